// The class passes of the linear-scan allocator: the variables of one register class, in the order
// their lifetimes start, each fitted into a register whose own assignment leaves holes where the
// variable lives. The active set keeps the registers in use ordered by where their assignment ends;
// registers whose assignment lies behind the scan position leave it, and their spans are moved
// aside so that fitting walks only what is still ahead.
#include "codegen/linear_scan.h"

namespace {

// Moves the prefix of register r's list up to and including `upto` to its retired list.
void retire(RegClass *rc, int r, Span *upto) {
  // A span list is a ring named by its last span, so last->next is the earliest one. The same
  // shape holds for the retired list.
  Span *last = rc->lists[r];
  if (!last || !upto) return;
  Span *first = last->next;
  Span *p = first;
  while (p != upto && p != last) p = p->next;
  // A span that is not in the ring leaves both lists untouched.
  if (p != upto) return;
  if (upto == last) {
    rc->lists[r] = nullptr;
  } else {
    last->next = upto->next;
  }
  // The prefix goes behind the spans retired earlier, which keeps the retired ring in scan order
  // with upto as its new tail.
  Span *rl = rc->retired[r];
  if (!rl) {
    upto->next = first;
  } else {
    upto->next = rl->next;
    rl->next = first;
  }
  rc->retired[r] = upto;
}

// The free chain reuses next, so callers must unlink the entry before calling this.
void free_entry(ActiveList *a, uint8_t i) {
  a->e[i].next = a->freeHead;
  a->freeHead = i;
}

// Stops at the first entry that ends too late, which is right only while the active list is sorted
// by end. The limit is rounded down to a multiple of 8: with s = 21 it is 16, so a register ending
// at 18 stays active.
void expire(RegClass *rc, ActiveList *a, int32_t s) {
  const int32_t limit = s & ~7;
  for (uint8_t i = a->e[0].next; i != ACTIVE_END && a->e[i].span->end <= limit; i = a->e[0].next) {
    const int r = a->e[i].reg;
    rc->inUse &= ~(1u << r);
    a->e[0].next = a->e[i].next;
    Span *span = a->e[i].span;
    free_entry(a, i);
    retire(rc, r, span);
  }
}

// The strongest call kind a lifetime crosses, with the registers and order start it leaves.
void crossings(LsState *st, ScanVar &v, Span *&cursor, RegClass *rc, uint32_t *allowed, int *start) {
  *allowed = 0xffffffffu;
  *start = 0;
  v.callKind = 0;
  // The cursor advances for good, which works because variables arrive in order of their start.
  const int32_t s = v.spans->next->start;
  while (cursor && cursor->start <= s) cursor = cursor->next;
  Span *sp = v.spans->next;
  Span *c = cursor;
  while (sp && c) {
    // A call counts only strictly inside a span: for a span from 10 to 30, calls at 10 and 30 are
    // not crossed, one at 17 is.
    if (c->start <= sp->start) {
      c = c->next;
    } else if (c->start >= sp->end) {
      sp = sp == v.spans ? nullptr : sp->next;
    } else if (c->owner == 2) {
      // Kind 2 ends the search at once; kind 1 keeps looking, since a later call may still be of
      // kind 2.
      v.callKind = 2;
      *allowed = rc->mask2;
      *start = rc->start2;
      return;
    } else {
      v.callKind = 1;
      *allowed = rc->mask1;
      *start = rc->start1;
      c = c->next;
    }
  }
  (void)st;
}

}  // namespace

// Returns false on overlap and leaves cand alone. Fill is the register's occupied length inside
// the variable's holes, gap the distance to its next span. Variable spans 8-16 and 40-48 against
// register spans 20-30 and 60-64 give fill 10 and gap 60 - 48 = 12.
bool fitList(Span *list, Span *v, FitCandidate *cand, uint8_t regByte) {
  int32_t fill = 0, gap;
  Span *vfirst = v->next;
  const int32_t s = vfirst->start;
  if (!list || list->end <= s) {
    gap = 0x7fffffff;
  } else {
    Span *first = list->next;
    Span *r = first;
    bool left = true;
    while (r->end <= s) {
      r = r->next;
      if (r == first) {
        left = false;
        break;
      }
    }
    // Stops before the variable's last span, whose overlap shows up below as a negative gap.
    for (Span *vs = vfirst; left && vs != v; vs = vs->next) {
      if (r->start < vs->end) return false;
      const int32_t next_start = vs->next->start;
      while (r->end <= next_start) {
        fill += r->end - r->start;
        r = r->next;
        if (r == first) {
          left = false;
          break;
        }
      }
    }
    if (!left) {
      // The register's spans ran out inside a hole, so nothing later can collide.
      gap = 0;
    } else {
      gap = r->start - v->end;
      if (gap < 0) return false;
    }
  }
  // Either measure suffices: fill 0 with gap 8 replaces fill 16 with gap 40, so the order in which
  // registers are tried matters.
  if (cand->reg == REG_NONE || fill > cand->fill || gap < cand->gap) {
    cand->reg = regByte;
    cand->fill = fill;
    cand->gap = gap;
  }
  return true;
}

void fitReg(RegClass *rc, int reg, Span *v, FitCandidate *cand) {
  fitList(rc->lists[reg], v, cand, uint8_t(reg));
}

// Splices the variable's spans into the register's ring by start and empties *vlist, so the spans
// then belong to the register. Returns the last span that is not SPAN_FIXED, or null.
Span *mergeSpans(Span **vlist, Span **list) {
  Span *a = *vlist ? (*vlist)->next : nullptr;  // the variable's spans, linear
  Span *b = *list ? (*list)->next : nullptr;    // the register's
  // Both rings are cut open first, otherwise the merge would never reach an end.
  if (*vlist) (*vlist)->next = nullptr;
  if (*list) (*list)->next = nullptr;
  Span head{0, 0, 0, nullptr};
  Span *tail = &head;
  Span *lastVar = nullptr;
  while (a || b) {
    Span *take;
    // On equal starts the register's span goes first.
    if (a && (!b || b->start > a->start)) {
      take = a;
      a = a->next;
    } else {
      take = b;
      b = b->next;
    }
    if (take->start < tail->start && tail != &head) linear_scan_stats.order_violations++;
    tail->next = take;
    tail = take;
    if (take->owner != SPAN_FIXED) lastVar = take;
  }
  if (tail != &head) {
    tail->next = head.next;
    *list = tail;
  } else {
    *list = nullptr;
  }
  *vlist = nullptr;
  return lastVar;
}

void insertActive(RegClass *rc, int reg, ActiveList *a, Span *span) {
  // A register has at most one entry. The old one is removed because its end may have changed, and
  // the loop must break since free_entry overwrites next.
  for (uint8_t prev = 0, i = a->e[0].next; i != ACTIVE_END; prev = i, i = a->e[i].next) {
    if (a->e[i].reg != reg) continue;
    a->e[prev].next = a->e[i].next;
    free_entry(a, i);
    break;
  }
  rc->inUse &= ~(1u << reg);
  // Without a span the register simply stays out of use.
  if (!span) return;
  uint8_t i;
  if (a->freeHead != ACTIVE_END) {
    i = a->freeHead;
    a->freeHead = a->e[i].next;
  } else {
    i = a->fresh++;
  }
  a->e[i].span = span;
  a->e[i].reg = uint8_t(reg);
  uint8_t prev = 0;
  // Keeps the order by end that expire depends on.
  for (uint8_t j = a->e[0].next; j != ACTIVE_END && a->e[j].span->end < span->end; j = a->e[j].next) prev = j;
  a->e[i].next = a->e[prev].next;
  a->e[prev].next = i;
  rc->inUse |= 1u << reg;
}

void reinstateSpans(RegClass *rc) {
  for (int r = 0; r < 32; r++) {
    Span *rl = rc->retired[r];
    if (!rl) continue;
    Span *list = rc->lists[r];
    if (list) {
      // Retired spans precede the remaining ones, so they go in front and the tail stays the same.
      Span *retired_first = rl->next;
      rl->next = list->next;
      list->next = retired_first;
    } else {
      rc->lists[r] = rl;
    }
    rc->retired[r] = nullptr;
  }
}

// Returns the mask of registers handed out here, or -1 on failure; 64 bits keep a full mask
// distinct from -1.
int64_t allocateRegisters(LsState *st, int32_t first, RegClass *rc) {
  ActiveList active;
  active.e[0].next = ACTIVE_END;
  active.e[0].span = nullptr;
  active.freeHead = ACTIVE_END;
  active.fresh = 1;
  st->active = &active;
  st->stamp = linear_scan_test_hooks.first_stamp;
  rc->inUse = 0;
  uint32_t given = 0;
  Span *cursor = st->calls;
  int64_t result = 0;
  for (int32_t v = first; v != -1; v = st->vars[v].next) {
    ScanVar &sv = st->vars[v];
    if (sv.weight == 0 || !sv.spans) continue;
    // An end of 0 marks an open lifetime, which must be closed before crossings and fitting
    // compare against it.
    if (sv.spans->end == 0) sv.spans->end = st->endPoint;
    uint32_t allowed;
    int start;
    crossings(st, sv, cursor, rc, &allowed, &start);
    const int32_t s = sv.spans->next->start;
    // Must precede fitting, so that ended registers count as free and their old spans are out of
    // the way.
    expire(rc, &active, s);

    FitCandidate cand{REG_NONE, 0, 0};
    // Preferred registers are compared first, then the active ones, and last the unused ones in
    // order, where the first fit wins.
    const uint32_t pref = allowed & sv.prefMask;
    for (int r = 0; r < 32; r++)
      if (pref & (1u << r)) fitReg(rc, r, sv.spans, &cand);
    if (cand.reg == REG_NONE) {
      for (uint8_t i = active.e[0].next; i != ACTIVE_END; i = active.e[i].next)
        if (allowed & (1u << active.e[i].reg)) fitReg(rc, active.e[i].reg, sv.spans, &cand);
    }
    for (int i = start; cand.reg == REG_NONE && i < rc->orderLen; i++) {
      const int r = rc->order[i];
      if (!(rc->inUse & (1u << r))) fitReg(rc, r, sv.spans, &cand);
    }
    if (cand.reg != REG_NONE) {
      const int r = cand.reg;
      Span *last = mergeSpans(&sv.spans, &rc->lists[r]);
      given |= 1u << r;
      insertActive(rc, r, &active, last);
      sv.reg = uint8_t(r);
    } else if (ls_spill_or_evict(st, rc, v) < 0) {
      result = -1;
      break;
    }
  }
  if (linear_scan_test_hooks.after_class) linear_scan_test_hooks.after_class(st, rc);
  // Also reached after a failure, so the full lists are restored either way.
  reinstateSpans(rc);
  // The active list lives on this stack frame, so the pointer must not outlast the call.
  st->active = nullptr;
  return result < 0 ? -1 : int64_t(given);
}
