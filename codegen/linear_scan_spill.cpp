// Spill choice, eviction and rescan. A variable that fits nowhere either takes a register from
// variables whose summed weight is below its own (they are evicted and placed again, last evicted
// first), or is spilled: it lives in a stack slot, and only its spilled-use spans (one per operand
// occurrence, found by rescanning the quadruples) occupy a register. After both class passes the
// spilled variables get stack slots; spilled variables whose lifetimes never meet share one.
#include "alloc_word.h"
#include "codegen/linear_scan.h"
#include "opcodes.h"

namespace {

int32_t var_cost(const ScanVar &w) { return ls_is_constant(w) ? w.weight >> 1 : w.weight; }

// The next search stamp. A stamp may not run past 0xffff: a stale stamp equal to a search stamp
// plus one would make evictSpans strip a variable without queueing it. Before that, every stamp
// is cleared and the count starts again at 2.
uint16_t next_stamp(LsState *st) {
  if (uint32_t(st->stamp) + 3 > 0xffff) {
    for (int32_t v = 0; v < st->n + 2; v++) st->vars[v].stamp = 0;
    st->stamp = 2;
  } else {
    st->stamp = uint16_t(st->stamp + 2);
  }
  return st->stamp;
}

void push_link(ScanVar *vars, int32_t head, int32_t v) {
  vars[v].link = vars[head].link;
  vars[head].link = v;
}

void append_span(Span **list, Span *s) {
  if (!*list) {
    s->next = s;
  } else {
    s->next = (*list)->next;
    (*list)->next = s;
  }
  *list = s;
}

int32_t active_last_end(const ActiveList *a) {
  int32_t e = 0;
  for (uint8_t i = a->e[0].next; i != ACTIVE_END; i = a->e[i].next)
    if (a->e[i].span->end > e) e = a->e[i].span->end;
  return e;
}

}  // namespace

bool ls_is_constant(const ScanVar &v) { return (v.flags & (SV_CONST | SV_NOT_CONST)) == SV_CONST; }

int ls_spill_or_evict(LsState *st, RegClass *rc, int32_t v) {
  ScanVar *vars = st->vars;
  const int32_t n = st->n;
  int32_t e = vars[v].spans->end;
  const int32_t ae = active_last_end(st->active);
  if (ae > e) e = ae;
  if (st->rescanState < e) {
    if (rescan(st, st->rescanState + 8, e) < 0) return -1;
    st->rescanState = e & ~7;
  }
  reinstateSpans(rc);
  vars[n].link = -1;
  for (int32_t u = v; u != -1;) {
    ScanVar &su = vars[u];
    int32_t limit = su.weight;
    if (su.weight != 1 && ls_is_constant(su)) limit >>= 1;
    const int start = su.callKind == 2 ? rc->start2 : su.callKind == 1 ? rc->start1 : 0;
    next_stamp(st);
    Span *last;
    uint8_t r = su.spans ? findCheapestReg(st, rc, start, su.spans, limit) : REG_NONE;
    if (r != REG_NONE) {
      last = mergeSpans(&su.spans, &rc->lists[r]);
    } else {
      next_stamp(st);
      r = findCheapestReg(st, rc, 0, su.useSpans, 0x7fffffff);
      if (r == REG_NONE) return -1;
      last = mergeSpans(&su.useSpans, &rc->lists[r]);
      su.flags |= SV_SPILLED;
      push_link(vars, n + 1, u);
    }
    su.reg = r;
    insertActive(rc, r, st->active, last);
    u = vars[n].link;
    if (u != -1) vars[n].link = vars[u].link;
  }
  return 0;
}

uint8_t findCheapestReg(LsState *st, RegClass *rc, int start, Span *v, int32_t limit) {
  const uint16_t stamp = st->stamp;
  uint8_t best = REG_NONE;
  for (int i = start; i < rc->orderLen; i++) {
    const int r = rc->order[i];
    Span *list = rc->lists[r];
    if (!list) return uint8_t(r);
    if (!v) {
      // Nothing of the variable conflicts: the first register costs nothing.
      if (best == REG_NONE) {
        best = uint8_t(r);
        limit = 0;
      }
      continue;
    }
    int32_t sum = 0;
    bool out = false;
    Span *vs = v->next;
    Span *rs = list->next;
    do {
      // The first variable span that ends after this register span starts.
      while (vs && vs->end <= rs->start) vs = vs == v ? nullptr : vs->next;
      if (!vs) break;
      if (vs->start < rs->end && vs->end > rs->start) {
        if (rs->owner < 0) {
          out = true;
          break;
        }
        ScanVar &w = st->vars[rs->owner];
        if (w.stamp != stamp) {
          w.stamp = stamp;
          sum = ls_sat_add(sum, var_cost(w));
          if (sum >= limit) {
            out = true;
            break;
          }
        }
      }
      rs = rs->next;
    } while (rs != list->next);
    if (!out && sum < limit) {
      best = uint8_t(r);
      limit = sum;
    }
  }
  if (best != REG_NONE && limit != 0) evictSpans(st, rc, best, stamp);
  return best;
}

void evictSpans(LsState *st, RegClass *rc, int reg, uint16_t stamp) {
  Span *list = rc->lists[reg];
  if (!list) return;
  Span *s = list->next;
  list->next = nullptr;
  Span *kept = nullptr;
  ScanVar *vars = st->vars;
  while (s) {
    Span *next = s->next;
    if (s->owner >= 0 && (vars[s->owner].stamp == stamp || vars[s->owner].stamp == uint16_t(stamp + 1))) {
      ScanVar &w = vars[s->owner];
      if (w.stamp == stamp) {
        w.stamp = uint16_t(stamp + 1);
        push_link(vars, st->n, s->owner);
      }
      append_span(&w.spans, s);
    } else {
      append_span(&kept, s);
    }
    s = next;
  }
  rc->lists[reg] = kept;
}

int evalPoint(LsState *st, void *o, int32_t p, bool dest) {
  if (!op_is_reg(o) || op_reg(o) >= st->n) return 0;
  ScanVar &v = st->vars[op_reg(o)];
  if (dest) return appendNewSpan(st, &v.useSpans, p + defDelay(o), p + 5, SPAN_USE);
  return appendNewSpan(st, &v.useSpans, p - 1, p + useExtend(o), SPAN_USE);
}

int rescan(LsState *st, int32_t from, int32_t to) {
  for (uint32_t k = 0; k < st->n_order; k++) {
    bbattr *b = ls_block(st, k);
    const int32_t p0 = st->orderPoint[k];
    if (b->n_cattr == 0 || p0 + 8 * int32_t(b->n_cattr - 1) < from) continue;
    uint32_t i = from > p0 ? uint32_t(from - p0) / 8 : 0;
    for (int32_t p = p0 + 8 * int32_t(i); i < b->n_cattr; i++, p += 8) {
      if (p > to) return 0;
      cattr *c = b->cattr[i];
      if (!c || (c->oflags & OF_REMOVED)) continue;
      int rc = 0;
      ls_for_sources(c, false, [&](void *o) {
        if (rc == 0) rc = evalPoint(st, o, p, false);
      });
      if (rc < 0) return -1;
      void *d = &c->slot[0];
      if (!op_is_reg(d) || op_reg(d) >= st->n) continue;
      if (evalPoint(st, d, p, true) < 0) return -1;
      ScanVar &v = st->vars[op_reg(d)];
      if (v.flags & SV_NOT_CONST) continue;
      const unsigned op = cattr_opcode(c);
      const unsigned form = c->slot[1].kind & OPND_FORM_MASK;
      if ((op == OPC_ICONST || op == OPC_ISTORE) && (form == QF_IMM || form == QF_NIMM)) {
        const int32_t value = form == QF_IMM ? int32_t(c->slot[1].reg) : -int32_t(c->slot[1].reg);
        if (value >= -32768 && value <= 32767 && (!(v.flags & SV_CONST) || v.constValue == value)) {
          v.constValue = int16_t(value);
          v.flags |= SV_CONST;
          continue;
        }
      }
      v.flags |= SV_NOT_CONST;
    }
  }
  return 0;
}

void ls_assign_spill_slots(LsState *st, int32_t *off, int32_t *hole) {
  ScanVar *vars = st->vars;
  const int32_t spill_head = vars[st->n + 1].link;
  auto owns_none = [&](const ScanVar &v) { return (v.flags & SV_XFER_SLOT) || ls_is_constant(v); };
  // Packing: a variable shares the slot of an earlier-spilled owner whose lifetime (with those of
  // its sharers) leaves holes where the variable lives.
  int budget = 1000;
  for (int32_t v = spill_head; v != -1; v = vars[v].link) {
    ScanVar &sv = vars[v];
    if (owns_none(sv)) continue;
    sv.next = -1;
    if (budget < 0 || !sv.spans) continue;
    FitCandidate cand{REG_NONE, 0, 0};
    for (int32_t u = spill_head; u != v; u = vars[u].link) {
      ScanVar &su = vars[u];
      if (owns_none(su) || su.next != -1) continue;
      const uint8_t before_reg = cand.reg;
      const int32_t before_fill = cand.fill, before_gap = cand.gap;
      const bool fits = fitList(su.spans, sv.spans, &cand, 1);
      const bool improved = fits && (before_reg == REG_NONE || cand.fill != before_fill || cand.gap != before_gap);
      if (improved) {
        sv.next = u;
        if (budget <= 499) break;
      }
      budget--;
    }
    if (sv.next != -1) {
      ScanVar &owner = vars[sv.next];
      mergeSpans(&sv.spans, &owner.spans);
      if (sv.flags & SV_64BIT) owner.flags |= SV_64BIT;
    }
  }
  // Assignment, in spill-list order: owners come before their sharers.
  for (int32_t v = spill_head; v != -1; v = vars[v].link) {
    ScanVar &sv = vars[v];
    sv.weight = 0;
    if (sv.flags & SV_XFER_SLOT) continue;
    if (ls_is_constant(sv)) {
      st->stackSlot[v] = int32_t(0xffff0000u | uint16_t(sv.constValue));
    } else if (sv.next == -1) {
      st->stackSlot[v] = (sv.flags & SV_64BIT) ? ls_slot8(off, hole) : ls_slot4(off, hole);
    } else {
      st->stackSlot[v] = st->stackSlot[sv.next];
    }
  }
}
