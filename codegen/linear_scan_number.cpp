// Register numbering after allocation: one more walk over the quadruples in scan order that writes
// each register operand's machine register, decides for every occurrence of a spilled variable
// whether it needs a reload or a store, and drops work the allocation made unnecessary (moves into
// the register that already holds the value, reloads of a value still in a register, stores that a
// later definition in the block overwrites, definitions of spilled constants). It also marks
// compares with zero that the defining instruction's record form can prove.
//
// Register contents are trusted only inside a region: an extended basic block of the walk (a new
// one starts at a block with several predecessors or one that is not the first successor of the
// block walked before it).
#include <initializer_list>

#include "alloc_word.h"
#include "codegen/linear_scan.h"
#include "host/options.h"
#include "minfo.h"
#include "opc_tables.h"

namespace {

struct Numbering {
  LsState *st;
  int32_t regionStart;
  int32_t blockStart;
  int32_t barrier;        // earliest point a record-form definition may lie at for a compare
  Span *cursor;           // first call point at or after the region start
  bbattr *block;
  uint32_t writtenBefore[2];  // the written masks when the quadruple's numbering began
  bool nravn, nrecord;
};

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

RegClass *class_of(Numbering &nb, const void *o) { return ls_class_of(nb.st, o); }

int32_t var_of(Numbering &nb, const void *o) {
  return op_is_reg(o) && op_reg(o) < nb.st->n ? int32_t(op_reg(o)) : -1;
}

bool imm_zero(const void *o) {
  const unsigned form = op_kind(o) & OPND_FORM_MASK;
  return (form == QF_IMM || form == QF_NIMM) && op_reg(o) == 0;
}

// A call point strictly between a and b.
bool call_between(Numbering &nb, int32_t a, int32_t b) {
  for (Span *c = nb.cursor; c && c->start < b; c = c->next)
    if (c->start > a) return true;
  return false;
}

}  // namespace

// Whether register R still holds what was put there at `last`, at `now`.
static bool valIntact(Numbering &nb, RegClass *rc, int R, int32_t last, int32_t now, bool consume) {
  if (R < 0 || R >= 32) return false;
  if (call_between(nb, last, now)) return false;
  if (nb.nravn) return false;
  Span *&list = rc->lists[R];
  while (list && list->next->end < nb.regionStart) {
    if (list->next == list) list = nullptr;
    else list->next = list->next->next;
  }
  if (!list) return true;
  Span *s = list->next;
  do {
    if (s->start > last && s->owner != SPAN_USE_CONSUMED) {
      if (s->start > now) return true;
      if (consume && s->owner == SPAN_USE && s->start == now) {
        s->owner = SPAN_USE_CONSUMED;
        return true;
      }
      return false;
    }
    s = s->next;
  } while (s != list->next);
  return true;
}

// Whether register R of the class is written at `point` itself: a span starting there (a
// reservation, a definition, a reload or store register) or a call point there.
static bool writtenAt(Numbering &nb, RegClass *rc, int R, int32_t point) {
  if (call_between(nb, point - 1, point + 1)) return true;
  Span *list = rc->lists[R];
  if (!list) return false;
  Span *s = list->next;
  do {
    if (s->start > point) return false;
    if (s->start == point && s->owner != SPAN_USE_CONSUMED) return true;
    s = s->next;
  } while (s != list->next);
  return false;
}

// 0 when another register operand of the quadruple has register `reg`, else 1.
static int isRegReused(Numbering &nb, cattr *c, int reg, void *operand, void *const *done, int ndone) {
  RegClass *rc = class_of(nb, operand);
  int result = 1;
  auto check = [&](void *o) {
    if (o == operand || !op_is_reg(o) || class_of(nb, o) != rc) return;
    const int32_t v = var_of(nb, o);
    if (v >= 0 && nb.st->vars[v].reg == reg) result = 0;
  };
  ls_for_sources(c, false, check);
  check(&c->slot[0]);
  for (int i = 0; i < ndone; i++)
    if (done[i] != operand && class_of(nb, done[i]) == rc && machReg(done[i]) == reg) result = 0;
  return result;
}

// Marks the definition or reload of variable v at `point` as relied on by a later use.
static void setDepend(Numbering &nb, int32_t v, int32_t point) {
  cattr *q = ls_quad_at(nb.st, (point + 7) & ~7, nullptr);
  if (!q) return;
  void *d = &q->slot[0];
  if (point % 8 == 0 && var_of(nb, d) == v) {
    allocFlags(d) |= OPND_RELOAD_REG_FIXED;
    return;
  }
  ls_for_sources(q, false, [&](void *o) {
    if (var_of(nb, o) == v && (allocFlags(o) & OPND_SPILLED)) allocFlags(o) |= OPND_RELOAD_REG_FIXED;
  });
}

static void evalSpilledSrc(Numbering &nb, void *o, int32_t v, int32_t p, cattr *c, void *const *done,
                           int ndone) {
  ScanVar &sv = nb.st->vars[v];
  RegClass *rc = class_of(nb, o);
  const int cur = sv.curReg;
  // A source read again after its point (useExtend) needs the register unchanged through the
  // quadruple's own point too: its sequence may load that register before the second read.
  if (sv.lastPoint >= nb.regionStart && cur < 32 && int32_t(rc->lastWrite[cur]) <= sv.lastPoint &&
      isRegReused(nb, c, cur, o, done, ndone) == 1 && !(useExtend(o) && writtenAt(nb, rc, cur, p)) &&
      valIntact(nb, rc, cur, sv.lastPoint, p - 1, true)) {
    machReg(o) = uint8_t(cur);
    setDepend(nb, v, sv.lastPoint);
    return;
  }
  const int r = sv.reg;
  if (r < 32) {
    rc->lastWrite[r] = uint32_t(p - 1);
    rc->holder[r] = uint8_t(r);
  }
  sv.lastPoint = p - 1;
  sv.curReg = uint8_t(r);
  sv.flags |= SV_CLEAN;
  allocFlags(o) |= OPND_SPILLED;
}

static void evalSpilledTrg(Numbering &nb, void *o, int32_t v, int32_t p) {
  ScanVar &sv = nb.st->vars[v];
  if (!(nb.block->flags & BB_IN_TRY) && sv.lastPoint >= nb.blockStart && sv.lastPoint > 0 &&
      sv.lastPoint % 2 == 0 && !(sv.flags & SV_CLEAN)) {
    // The earlier definition in this block is overwritten before anything reads memory.
    cattr *q = ls_quad_at(nb.st, sv.lastPoint, nullptr);
    if (q && var_of(nb, &q->slot[0]) == v) allocFlags(&q->slot[0]) &= uint8_t(~OPND_SPILLED);
  }
  sv.lastPoint = p;
  sv.flags &= uint8_t(~SV_CLEAN);
  sv.curReg = machReg(o);
  allocFlags(o) |= OPND_SPILLED;
}

// A compare with zero whose operand the record form of its defining instruction can prove.
static void evalRecord(Numbering &nb, void *o, int32_t p) {
  if (nb.nrecord || !op_is_reg(o)) return;
  RegClass *rc = class_of(nb, o);
  const int R = machReg(o);
  if (R >= 32) return;
  const int32_t w = int32_t(rc->lastWrite[R]);
  if (w < nb.barrier || w % 8 != 0 || w <= 0 || call_between(nb, w, p)) return;
  cattr *q = ls_quad_at(nb.st, w, nullptr);
  if (!q) return;
  void *qd = &q->slot[0];
  const unsigned type = op_kind(qd) & OPND_TYPE_MASK;
  if (!op_is_reg(qd) || machReg(qd) != R || type == OPND_T_INT || type == 0x80) return;
  allocFlags(qd) |= OPND_RECORD_FORM;
  allocFlags(o) |= OPND_RECORD_FORM;
  nb.barrier = p;
}

static void record_form(Numbering &nb, cattr *c, int32_t p) {
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_ICMP1: case OPC_ACMP1:
      evalRecord(nb, &c->slot[1], p);
      return;
    case OPC_ICMP2: case OPC_LCMP2: case OPC_ACMP2: case OPC_LCMP2_JMP: case OPC_SCMP2:
      if ((c->oflags & OF_NSRC_MASK) != 2) return;
      if (imm_zero(&c->slot[2])) evalRecord(nb, &c->slot[1], p);
      else if (imm_zero(&c->slot[1])) evalRecord(nb, &c->slot[2], p);
      return;
    case OPC_ICMOVE_A: case OPC_ACMOVE_A: case OPC_ACMOVE_I: case OPC_ICMOVE_I: {
      if ((c->oflags & OF_NSRC_MASK) != 3) return;
      oprand_node *a = quad_oprand_head(c);
      oprand_node *b = a ? a->next : nullptr;
      if (a && b) {
        if (imm_zero(b)) evalRecord(nb, a, p);
        else if (imm_zero(a)) evalRecord(nb, b, p);
      }
      // Reloads inside a conditional move may not happen: its values are not trusted afterwards.
      ls_for_sources(c, false, [&](void *o) {
        const int32_t v = var_of(nb, o);
        if (v >= 0 && (allocFlags(o) & OPND_SPILLED)) nb.st->vars[v].lastPoint = nb.regionStart - 1;
      });
      return;
    }
    default:
      return;
  }
}

// A value that arrived in r3 from a call serves a return or a type test from r3 directly.
static void result_register(Numbering &nb, cattr *c, int32_t p) {
  void *o = &c->slot[1];
  if ((c->oflags & OF_NSRC_MASK) == 0 || (c->oflags & OF_NSRC_MASK) == 3 || !op_is_reg(o)) return;
  RegClass *rc = &nb.st->gpr;
  const int R = machReg(o);
  if (R == 3 || R >= 32) return;
  const int32_t w = int32_t(rc->lastWrite[R]);
  if (w < nb.regionStart || w < int32_t(rc->lastWrite[3]) || w % 8 != 0 || w <= 0) return;
  cattr *q = ls_quad_at(nb.st, w, nullptr);
  if (!q) return;
  void *qd = &q->slot[0];
  if (!op_is_reg(qd) || machReg(qd) != R || !(allocFlags(qd) & OPND_RESULT_REG)) return;
  if (!valIntact(nb, rc, 3, w, p - 1, false)) return;
  machReg(o) = 3;
  if (w >= nb.blockStart && (op_kind(o) & OPND_LAST_USE) && !(nb.writtenBefore[0] & (1u << R)))
    machReg(qd) = 3;
}

// The move rules: a copy into the register that already holds the value is removed.
static void move_rules(Numbering &nb, cattr *c, int32_t p, void *src, void *dst) {
  ScanVar *vars = nb.st->vars;
  RegClass *rc = class_of(nb, dst);
  const int32_t sv = var_of(nb, src), dv = var_of(nb, dst);
  const bool src_reload = sv >= 0 && (allocFlags(src) & OPND_SPILLED);
  const bool dst_store = (allocFlags(dst) & OPND_SPILLED) != 0;
  int D = machReg(dst);
  if (src_reload) {  // reloaded straight into D
    machReg(src) = uint8_t(D);
    vars[sv].lastPoint = p;
    vars[sv].curReg = uint8_t(D);
  }
  const int S = machReg(src);
  if (dst_store && dv >= 0) {  // stored straight from S
    machReg(dst) = uint8_t(S);
    vars[dv].curReg = uint8_t(S);
    D = S;
  }
  if (S >= 32 || D >= 32) return;
  if (S == D && !src_reload && !dst_store) {
    c->oflags |= OF_REMOVED;
    return;
  }
  const int32_t ws = int32_t(rc->lastWrite[S]);
  if (S != D && ws >= nb.regionStart && ws > int32_t(rc->lastWrite[D])) {
    const int arg0 = rc == &nb.st->fpr ? 1 : 3;
    cattr *q = ws % 8 == 0 ? ls_quad_at(nb.st, ws, nullptr) : nullptr;
    if (D == arg0 && q && op_is_reg(&q->slot[0]) && (allocFlags(&q->slot[0]) & OPND_RESULT_REG) &&
        valIntact(nb, rc, D, ws, p - 1, false)) {
      // S was written from the call result that is still in D.
      c->oflags |= OF_REMOVED;
      const int cls = rc == &nb.st->fpr ? 1 : 0;
      if (ws >= nb.blockStart && (op_kind(src) & OPND_LAST_USE) && !(nb.writtenBefore[cls] & (1u << S)))
        machReg(&q->slot[0]) = uint8_t(D);
      return;
    }
    // S holds a copy of D made after D was last written, and D is unchanged since: D already has
    // the value. (A copy of S in D made before S was written again would be stale.)
    if (rc->holder[S] == D && valIntact(nb, rc, D, ws, p - 1, false)) {
      c->oflags |= OF_REMOVED;
      return;
    }
  }
  rc->lastWrite[D] = uint32_t(p);
  rc->holder[D] = uint8_t(S);
}

static void number_quad(Numbering &nb, cattr *c, int32_t p) {
  LsState *st = nb.st;
  ScanVar *vars = st->vars;
  const unsigned op = cattr_opcode(c);
  nb.writtenBefore[0] = st->gpr.written;
  nb.writtenBefore[1] = st->fpr.written;

  // 1. Sources.
  void *done[8];
  int ndone = 0;
  ls_for_sources(c, false, [&](void *o) {
    const int32_t v = var_of(nb, o);
    if (v < 0) return;
    RegClass *rc = class_of(nb, o);
    machReg(o) = vars[v].reg;
    if (vars[v].reg < 32) rc->written |= 1u << vars[v].reg;
    if (vars[v].flags & SV_SPILLED) {
      evalSpilledSrc(nb, o, v, p, c, done, ndone);
      if (machReg(o) < 32) rc->written |= 1u << machReg(o);
    }
    if (ndone < 8) done[ndone++] = o;
  });

  // 2. Record forms and the result register.
  switch (op) {
    case OPC_SYNCENTER: case OPC_SYNCEXIT: case OPC_MONITOR: case OPC_CLSINITIALIZE:
      nb.barrier = p;
      break;
    case OPC_IRETURN: case OPC_ARETURN: case OPC_CHECKCAST: case OPC_INSTANCEOF:
      result_register(nb, c, p);
      break;
    default:
      record_form(nb, c, p);
      break;
  }

  // 3. Destination.
  void *d = &c->slot[0];
  void *s = &c->slot[1];
  const unsigned dform = op_kind(d) & OPND_FORM_MASK;
  bool dest_reg = false;
  if (dform == QF_ARG) {
    const unsigned i = op_reg(d) >> 8;
    if (i < 8) {
      machReg(d) = uint8_t(op_is_fp(d) ? 1 + i : 3 + i);
      dest_reg = true;
    } else {
      allocFlags(d) |= OPND_SPILLED;
      machReg(d) = machReg(s);
    }
  } else if (const int32_t v = var_of(nb, d); v >= 0) {
    if ((vars[v].flags & SV_SPILLED) && ls_is_constant(vars[v])) {
      c->oflags |= OF_REMOVED;
      return;
    }
    RegClass *rc = class_of(nb, d);
    machReg(d) = vars[v].reg;
    if (vars[v].reg < 32) rc->written |= 1u << vars[v].reg;
    if (vars[v].flags & SV_SPILLED) evalSpilledTrg(nb, d, v, p);
    dest_reg = true;
  }

  // 4, 5. Moves and incoming-argument copies.
  const bool is_move = (opc_info_quadruple[op] & (OPI_COPY | OPI_ARG_COPY)) && op != OPC_I2L;
  const unsigned sform = op_kind(s) & OPND_FORM_MASK;
  bool moved = false;
  if (is_move && dest_reg && (c->oflags & OF_NSRC_MASK) == 1) {
    if (sform == QF_ARG && dform == QF_REG) {
      const unsigned i = op_reg(s) >> 8;
      const bool fp = op_is_fp(d);
      auto *slot = static_cast<opnd *>(s);
      slot->kind = uint16_t(op_kind(d) & 0xff);
      slot->reg = op_reg(d);
      const int32_t dv = var_of(nb, d);
      if (i < 8) {
        machReg(s) = uint8_t(fp ? 1 + i : 3 + i);
        move_rules(nb, c, p, s, d);
        moved = true;
      } else if (vars[dv].flags & SV_SPILLED) {
        // The value stays in the caller's frame, which is the variable's slot.
        c->oflags |= OF_REMOVED;
        vars[dv].lastPoint = fp ? 1 : 0;
        moved = true;
      } else {
        allocFlags(s) |= OPND_SPILLED;
        machReg(s) = machReg(d);
      }
    } else if (sform == QF_REG && var_of(nb, s) >= 0) {
      move_rules(nb, c, p, s, d);
      moved = true;
    }
  }
  if (!moved && dest_reg && machReg(d) < 32) {
    RegClass *rc = class_of(nb, d);
    rc->lastWrite[machReg(d)] = uint32_t(p);
    rc->holder[machReg(d)] = machReg(d);
  }
  if (dest_reg && (allocFlags(d) & OPND_RESULT_REG)) class_of(nb, d)->written = 0;
}

void reg_number(LsState *st) {
  Numbering nb{};
  nb.st = st;
  nb.nravn = option("NRAVN");
  nb.nrecord = option("NRECORD");
  nb.cursor = st->calls;
  for (RegClass *rc : {&st->gpr, &st->fpr}) {
    rc->written = 0;
    for (int r = 0; r < 32; r++) {
      rc->lastWrite[r] = 0;
      rc->holder[r] = uint8_t(r);
    }
  }
  const bbattr *prev = nullptr;
  for (uint32_t k = 0; k < st->n_order; k++) {
    bbattr *b = ls_block(st, k);
    const int32_t p0 = st->orderPoint[k];
    const bool first_succ = prev && prev->n_succ > 0 &&
                            uint32_t(prev->succ[0] < 0 ? -prev->succ[0] : prev->succ[0]) == b->id;
    nb.block = b;
    nb.blockStart = p0 - 1;
    if (!first_succ || b->n_pred > 1) {
      nb.regionStart = p0 - 1;
      nb.barrier = nb.blockStart;
      while (nb.cursor && nb.cursor->start < nb.regionStart) nb.cursor = nb.cursor->next;
    }
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      if (!c || (c->oflags & OF_REMOVED) || (c->cflags & 0x1000)) continue;
      number_quad(nb, c, p0 + 8 * int32_t(i));
    }
    prev = b;
  }
}
