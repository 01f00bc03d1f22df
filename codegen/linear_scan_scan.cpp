// The scan of the linear-scan allocator: one walk over the quadruples in scan order that numbers
// them with points, builds every variable's lifetime from the live sets at block entries and the
// last-use marks of its sources, weighs its uses by loop depth, and records where the emitted code
// needs particular registers (fixed reservations), where calls destroy the volatile registers
// (call points) and which registers a value would rather have (preferences).
#include <cstring>

#include <initializer_list>

#include "alloc_word.h"
#include "codegen/linear_scan.h"
#include "codegen/parameters.h"
#include "emit_context.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"

namespace {

// ls_scan drives the work: it steps through the blocks, giving each quadruple slot a point 8 above
// the last, lets block_entry open and close lifetimes at block borders, and hands each remaining
// quadruple to scan_quad. There sources come first, the destination second and opcode_rules last,
// because the rules adjust spans that the earlier steps have just ended or opened at the same
// point. Variables, registers and calls all keep their spans in circular lists built by
// appendNewSpan, where the stored pointer is the tail and an end of 0 means still open. Running
// out of memory travels up as -1.
constexpr int GPR = 0, FPR = 1;

// Weight of a use or definition in block b.
int32_t block_weight(const LsState *st, const bbattr *b) {
  int32_t w = (b->flags2 & BB2_RARE) ? 1 : 7;
  if ((b->flags & BB_LOOP) && !(b->flags & (BB_LOOP_TOP | BB_LOOP_BOTTOM))) {
    int d = 1;
    if (!(b->flags & BB_FLAT_LOOP)) {
      const minfo *mi = st->mi;
      const linfo *li = b->loop_index >= 0 && uint32_t(b->loop_index) < mi->n_loop && mi->linfo
                            ? mi->linfo[b->loop_index]
                            : nullptr;
      if (li) {
        d = (st->currentNesting ? li->forest_depth : li->n_level) - b->level_index;
        // A level index above the loop's depth gives no usable distance, so the block counts as
        // one level deep. A difference of 0 is kept and still shifts by 2.
        if (d < 0) d = 1;
      }
    }
    // Each level multiplies the weight by 8: a normal block gets 7 << 5 = 224 at d = 1 and 7 << 8
    // = 1792 at d = 2. The cap applies from d = 7 and keeps the largest weight, 7 << 22 =
    // 29360128, within int32_t.
    const int shift = 3 * d + 2 < 22 ? 3 * d + 2 : 22;
    w <<= shift;
  }
  return w;
}

// Marks only accumulate: one 64-bit occurrence makes the variable 64-bit for good, and if it is
// spilled ls_assign_spill_slots then takes its slot from ls_slot8. Any type other than int, float
// or double falls into the 64-bit default.
void note_type(LsState *st, ScanVar &v, const void *o) {
  switch (op_kind(o) & OPND_TYPE_MASK) {
    case OPND_T_DOUBLE: v.flags |= SV_64BIT; v.fpMark = 1; break;
    case OPND_T_FLOAT: v.fpMark = 1; break;
    case OPND_T_INT: break;
    default: v.flags |= SV_64BIT; break;
  }
  if (v.fpMark) st->hasFloat = true;
}

// Null means the operand is no allocatable variable, either because it is not a register operand
// or because its number is st->n or above. Callers rely on this check before indexing vars.
ScanVar *var_of(LsState *st, const void *o) {
  if (!op_is_reg(o) || op_reg(o) >= st->n) return nullptr;
  return &st->vars[op_reg(o)];
}

// Callers append a variable only while it has no spans and give it one right after, so it enters
// the order once, at its first lifetime. A second append would link the list into a cycle.
void append_order(LsState *st, int32_t v) {
  st->vars[v].reg = REG_NONE;
  st->vars[st->orderTail].next = v;
  st->orderTail = v;
}

// Prefers register r for a register operand.
void prefer(LsState *st, const void *o, int r) {
  if (ScanVar *v = var_of(st, o)) v->prefMask |= 1u << r;
}

// Keeps a register source live until p+k: its span that ends between p and p+k ends at p+k.
void stretch(LsState *st, void *o, int32_t p, int32_t k, bool extend) {
  ScanVar *v = var_of(st, o);
  if (!v || !v->spans) return;
  Span *found = nullptr;
  // v->spans is the tail, so its next is the earliest span. Open spans (end 0) are passed over
  // because they already reach beyond p+k.
  Span *s = v->spans->next;
  do {
    if (s->start <= p && s->end != 0 && s->end >= p && s->end < p + k) found = s;
    s = s->next;
  } while (s != v->spans->next);
  if (found) found->end = p + k;
  // evalPoint adds this mark to the end of the operand's spilled-use span, so a reloaded value
  // also lasts until p+1.
  if (extend) useExtend(o) = 1;
}

// A register destination is defined at p+k.
void delay(LsState *st, void *o, int32_t p, int32_t k) {
  ScanVar *v = var_of(st, o);
  if (!v) return;
  // The delay is stored for evalPoint, which starts a spilled destination's use span at p+k. The
  // lifetime moves only if this definition opened it at p; one that was already open keeps its
  // earlier start.
  defDelay(o) = uint8_t(k);
  if (v->spans && v->spans->start == p) v->spans->start = p + k;
}

// The span has zero length and its owner field carries the call kind instead of a variable. Under
// the overlap test of findCheapestReg such a span meets only lifetimes that begin before the point
// and end after it, so an operand last used at the call does not cross it.
int call_point(LsState *st, int32_t point, int kind) {
  return appendNewSpan(st, &st->calls, point, point, kind);
}

// An argument node ends the open reservation its argument copy made.
void close_argument(LsState *st, int cls, int r, int32_t p) {
  RegClass *rc = cls == FPR ? &st->fpr : &st->gpr;
  Span *last = rc->lists[r];
  if (!last) return;
  // The copy reserved the register with end 0, and the latest such span is the one to close. For
  // argument 1 of integer class, copied at point 40 and passed at point 64, r4 ends up reserved
  // from 40 to 64.
  Span *open = nullptr;
  Span *s = last->next;
  do {
    if (s->end == 0 && s->owner == SPAN_FIXED) open = s;
    s = s->next;
  } while (s != last->next);
  if (open) open->end = p;
}

// An unresolved store whose value operand is a constant.
bool unresolved_constant_store(const cattr *c, void *value) {
  return (c->word0 & CA_UNRESOLVED) && !op_is_reg(value);
}

bool any_register_source(cattr *c) {
  bool any = false;
  ls_for_sources(c, true, [&](void *o) { any = any || op_is_reg(o); });
  return any;
}

// The first and last key of a lookup switch, from its instruction's pair table (big-endian words:
// default, pair count, then key/offset pairs). False when the table is not at hand.
bool lookup_keys(const cattr *c, uint32_t pairs, int64_t *first, int64_t *last) {
  // The first key sits at byte 8 and later ones follow every 8 bytes, so with 10 pairs the last
  // key is at byte 80. Lookup switch keys are sorted, which makes these two the smallest and
  // largest.
  const auto *w = reinterpret_cast<const uint8_t *>(c->second);
  if (!w || pairs == 0) return false;
  auto word = [](const uint8_t *b) {
    return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]);
  };
  *first = word(w + 8);
  *last = word(w + 8 + 8 * (pairs - 1));
  return true;
}

// Returns from the enclosing function, so it fits only where that returns int. Inside the void
// callbacks of ls_for_sources a failure has to be carried out in a variable, as scan_quad does.
#define TRY(x) \
  do {         \
    if ((x) < 0) return -1; \
  } while (0)

int reserve_each(LsState *st, int cls, std::initializer_list<int> regs, int32_t a, int32_t b) {
  for (int r : regs) TRY(ls_reserve(st, cls, r, a, b));
  return 0;
}

bool stack_allocated(const LsState *st, const cattr *c) {
  return (c->oflags & 0x400) && st->mi->stack_alloc_size != 0;
}

// The rules of the opcode table: reservations, call points, preferences, stretches and delays.
int opcode_rules(LsState *st, cattr *c, int32_t p) {
  // A reservation from p-1 to p keeps a scratch register away from sources still live up to p,
  // while a destination that starts at p may take it, since spans that merely touch do not overlap
  // in findCheapestReg.
  void *d = &c->slot[0], *s1 = &c->slot[1], *s2 = &c->slot[2];
  const unsigned op = cattr_opcode(c);
  const unsigned sub = c->subop_h0;
  switch (op) {
    case OPC_LOP1:
      if ((sub == OPU_NEG || sub == OPU_ABS) && op_is_reg(s1) &&
          (op_kind(s1) & OPND_TYPE_MASK) == OPND_T_LONG) {
        stretch(st, s1, p, 1, false);
        delay(st, d, p, 1);
      }
      return 0;
    case OPC_FOP2: case OPC_DOP2:
      if (sub == OPB_MAX || sub == OPB_MIN) {
        if (op_is_reg(s2)) TRY(reserve_each(st, GPR, {11, 10}, p - 1, p));
      } else if (sub == OPB_POW || sub == OPB_REM) {
        TRY(call_point(st, p + 1, 1));
        prefer(st, s1, 1);
        if (op_is_reg(s2)) {
          prefer(st, s2, 2);
          // The first operand is wanted in f1, so the second must not be there. With p = 80, f1 is
          // reserved from 80 to 81 and the stretched operand lives until 81; the two overlap and
          // f1 is ruled out for it.
          stretch(st, s2, p, 1, true);
          TRY(ls_reserve(st, FPR, 1, p, p + 1));
        }
        if (op == OPC_DOP2) prefer(st, d, 1);
      }
      return 0;
    case OPC_FOP1: case OPC_DOP1:
      if (sub == OPU_SIN || sub == OPU_COS) {
        TRY(call_point(st, p, 1));
        prefer(st, s1, 1);
        if (op == OPC_DOP1) prefer(st, d, 1);
      }
      return 0;
    case OPC_IRETURN: case OPC_LRETURN: case OPC_ARETURN:
      prefer(st, s1, 3);
      return 0;
    case OPC_FRETURN: case OPC_DRETURN:
      prefer(st, s1, 1);
      return 0;
    case OPC_SWITCH: {
      if (sub == 0) return ls_reserve(st, GPR, 11, p - 1, p);
      const uint32_t pairs = uint32_t(c->target);
      // A compare chain loads a constant key into r11.
      if (pairs <= 7) return op_is_reg(s1) ? 0 : ls_reserve(st, GPR, 11, p - 1, p);
      // Without a readable table the switch counts as sparse and gets the larger reservation. The
      // division truncates and the limit is strict: 10 keys from 1 to 14 give 71 and are dense,
      // from 1 to 15 they give 66 and are not. 64-bit arithmetic keeps the key range from
      // overflowing.
      int64_t first, last;
      const bool dense = lookup_keys(c, pairs, &first, &last) && last >= first &&
                         100 * int64_t(pairs) / (last - first + 1) > 66;
      if (dense) return ls_reserve(st, GPR, 11, p - 1, p);
      TRY(reserve_each(st, GPR, {9, 10, 11, 12}, p - 1, p));
      prefer(st, s1, 11);
      return 0;
    }
    case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC:
      return ls_reserve(st, GPR, 11, p - 1, p);
    // A constant stored by an unresolved site is loaded before the site's call of the resolver,
    // into a register the call keeps: r11 for a field, r12 for a static (r11 is its address).
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_APUTSTATIC:
      TRY(ls_reserve(st, GPR, 11, p - 1, p));
      return unresolved_constant_store(c, s1) ? ls_reserve(st, GPR, 12, p - 1, p) : 0;
    case OPC_IPUTFIELD: case OPC_LPUTFIELD:
      return unresolved_constant_store(c, s2) ? ls_reserve(st, GPR, 11, p - 1, p) : 0;
    case OPC_APUTFIELD:
      return AASTORE_WB_REQUIRED || unresolved_constant_store(c, s2) ? ls_reserve(st, GPR, 11, p - 1, p) : 0;
    case OPC_AASTORE:
      return AASTORE_WB_REQUIRED ? ls_reserve(st, GPR, 11, p - 1, p) : 0;
    case OPC_EASTORE: case OPC_EASTOREU:
      return AASTORE_WB_REQUIRED && cattr_kind(c) == 2 ? ls_reserve(st, GPR, 11, p - 1, p) : 0;
    case OPC_AMEMSTORE:
      if (AASTORE_WB_REQUIRED) return ls_reserve(st, GPR, 11, p - 1, p);
      [[fallthrough]];
    case OPC_SIZECHECK: case OPC_FMEMLOAD: case OPC_DMEMLOAD: case OPC_IMEMSTORE:
    case OPC_LMEMSTORE: case OPC_FMEMSTORE: case OPC_DMEMSTORE:
      return any_register_source(c) ? 0 : ls_reserve(st, GPR, 11, p - 1, p);
    case OPC_SIZECHECK_RANGE:
      return op_is_reg(s2) ? 0 : ls_reserve(st, GPR, 11, p - 1, p);
    case OPC_MEMCOPY:
      return reserve_each(st, GPR, {9, 10, 11, 12}, p - 1, p);
    case OPC_MONITOR:
      // These reservations have zero length, so a lock operand whose last use is here may sit in
      // r9, as preferred, while values living across p are kept out of all three registers.
      TRY(reserve_each(st, GPR, {9, 11, 12}, p, p));
      prefer(st, s1, 9);
      return 0;
    case OPC_NEW:
      if (stack_allocated(st, c)) return 0;
      TRY(call_point(st, p, 1));
      prefer(st, d, 3);
      if (op_is_reg(d)) allocFlags(d) |= OPND_RESULT_REG;
      return 0;
    case OPC_NEWARRAY: case OPC_ANEWARRAY: {
      if (stack_allocated(st, c)) return 0;
      TRY(call_point(st, p, 1));
      // The length now lives past the call point at p, so it counts as live across the call.
      stretch(st, s1, p, 1, true);
      prefer(st, d, 3);
      if (ScanVar *v = var_of(st, d)) {
        allocFlags(d) |= OPND_RESULT_REG;
        if (v->spans && v->spans->start == p) v->spans->start = p + 1;
      }
      if (op == OPC_ANEWARRAY && ANEWARRAY_WB_REQUIRED) TRY(reserve_each(st, GPR, {11, 10}, p - 1, p));
      return 0;
    }
    case OPC_MULTIANEWARRAY: {
      const int dims = int16_t(c->subop_h1);
      TRY(call_point(st, p + 2, 1));
      // The outgoing area is only ever raised, to 8 bytes per dimension: four dimensions need at
      // least 32.
      if (dims > 0 && st->ctx->outarg_size < 8 * uint64_t(dims)) st->ctx->outarg_size = 8 * uint64_t(dims);
      // The operands are collected first because registers are handed out from the last dimension
      // backwards. A Java class file stores the dimension count in one byte, so 256 entries are
      // enough.
      void *dim[256];
      int nd = 0;
      ls_for_sources(c, true, [&](void *o) {
        if (nd < 256) dim[nd++] = o;
      });
      for (int i = 0; i < nd; i++) stretch(st, dim[i], p, i == 0 ? 2 : 1, false);
      // Up to three dimensions of a resolved class travel in r8, r7, r6 (the last one in r6).
      if (!(c->word0 & CA_UNRESOLVED) && nd >= 1 && nd <= 3) {
        // With three dimensions r6 is reserved from p, r7 from p+1, and r8 not at all; with two,
        // only r6 is reserved, from p+1. The first dimension lives until p+2, so these
        // reservations keep it out of the registers of the others.
        for (int i = nd - 1, r = 6; i >= 0; i--, r++) {
          prefer(st, dim[i], r);
          if (i > 0) TRY(ls_reserve(st, GPR, r, nd == 3 && r == 6 ? p : p + 1, p + 2));
        }
      }
      prefer(st, d, 3);
      if (op_is_reg(d)) allocFlags(d) |= OPND_RESULT_REG;
      delay(st, d, p, 2);
      return 0;
    }
    case OPC_CHECKCAST:
      TRY(call_point(st, p, 1));
      prefer(st, s1, 3);
      return 0;
    case OPC_INSTANCEOF:
      TRY(call_point(st, p, 1));
      prefer(st, s1, 3);
      prefer(st, d, 3);
      return 0;
    case OPC_CLASSTYPECHECK:
      TRY(call_point(st, p + 1, 1));
      // Same pattern as for pow: s1 lives until p+1 and so cannot be placed in r3, where s2 is
      // wanted.
      TRY(ls_reserve(st, GPR, 3, p, p + 1));
      stretch(st, s1, p, 1, true);
      prefer(st, s1, 4);
      prefer(st, s2, 3);
      return 0;
    case OPC_ATHROW:
      prefer(st, s1, 3);
      return call_point(st, p, 1);
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
    case OPC_VINVOKE: case OPC_ANYINVOKE: {
      if (op_is_reg(d)) {
        prefer(st, d, op_is_fp(d) ? 1 : 3);
        allocFlags(d) |= OPND_RESULT_REG;
      }
      const unsigned kind = cattr_kind(c);
      if ((kind == 6 || kind == 8 || kind == 9) && (c->oflags & OF_NSRC_MASK) == 3 && quad_oprand_head(c))
        prefer(st, quad_oprand_head(c), 12);
      TRY(call_point(st, p, 2));
      // Arguments beyond the eighth are computed straight into the outgoing-argument area.
      if (st->mi->n_outargs > 8 && (c->oflags & OF_NSRC_MASK) == 3) eval_args(st->mi, c);
      return 0;
    }
    case OPC_OBJECTLINK:
      prefer(st, d, 3);
      return call_point(st, p, 2);
    case OPC_JSR:
      return call_point(st, p, 2);
    case OPC_ILOCALCOPY: case OPC_LLOCALCOPY: case OPC_ALOCALCOPY:
    case OPC_FLOCALCOPY: case OPC_DLOCALCOPY: {
      // The parameter index is in the bits above the low eight. Index 2 arrives in r5 or f3;
      // indexes above 7 have no register and need no rule.
      const unsigned i = op_reg(s1) >> 8;
      if (i > 7) return 0;
      const bool fp = op == OPC_FLOCALCOPY || op == OPC_DLOCALCOPY;
      const int r = fp ? int(1 + i) : int(3 + i);
      // Reserved from point 0, since the incoming value must survive untouched until this copy.
      // The reservation ends where the destination starts, so the destination may stay in the same
      // register.
      TRY(ls_reserve(st, fp ? FPR : GPR, r, 0, p));
      prefer(st, d, r);
      return 0;
    }
    case OPC_IARGCOPY: case OPC_LARGCOPY: case OPC_AARGCOPY: case OPC_FARGCOPY: case OPC_DARGCOPY: {
      const unsigned i = op_reg(d) >> 8;
      if (i > 7) return 0;
      const bool fp = op == OPC_FARGCOPY || op == OPC_DARGCOPY;
      const int r = fp ? int(1 + i) : int(3 + i);
      // Left open with end 0; close_argument ends it when the quadruple that lists this argument
      // is scanned.
      TRY(ls_reserve(st, fp ? FPR : GPR, r, p, 0));
      prefer(st, s1, r);
      return 0;
    }
    case OPC_EALOADU:
      ls_for_sources(c, false, [&](void *o) { stretch(st, o, p, 1, true); });
      return 0;
    default:
      return 0;
  }
}

int scan_quad(LsState *st, cattr *c, int32_t p, int32_t w) {
  const unsigned op = cattr_opcode(c);
  if (op == OPC_SYNCEXIT) {
    TRY(reserve_each(st, GPR, {9, 11, 12}, p, p + 1));
    // The lock variable may outlive its monitor (propagated copies, inlined synchronized
    // methods): its lifetime ends here only at its last use.
    void *src = &c->slot[1];
    // SYNCEXIT returns before evalSource would run, so its source is cleared here and adds no
    // weight.
    clearAllocWord(src);
    ScanVar *v = (c->oflags & OF_NSRC_MASK) ? var_of(st, src) : nullptr;
    if (v && (op_kind(src) & OPND_LAST_USE) && v->spans) v->spans->end = p;
    return 0;
  }
  int rc = 0;
  const bool list = (c->oflags & OF_NSRC_MASK) == 3;
  // Sources precede the destination so that x = x + 1 at point 80, with x marked as last used,
  // ends the old span at 80 before evalTarget opens a new one there. In the other order the last
  // use would end the new span.
  ls_for_sources(c, true, [&](void *o) {
    if (rc < 0) return;
    if (evalSource(st, o, p, w) < 0) rc = -1;
    if (list && (op_kind(o) & OPND_FORM_MASK) == QF_ARG) {
      const unsigned i = op_reg(o) >> 8;
      if (i <= 7) close_argument(st, op_is_fp(o) ? FPR : GPR, op_is_fp(o) ? int(1 + i) : int(3 + i), p);
    }
  });
  TRY(rc);
  if (op == OPC_SYNCENTER) return reserve_each(st, GPR, {9, 11, 12}, p, p + 1);
  void *d = &c->slot[0];
  clearAllocWord(d);
  if (ScanVar *v = var_of(st, d)) {
    note_type(st, *v, d);
    TRY(evalTarget(st, d, p, w));
  }
  return opcode_rules(st, c, p);
}

// Block entry at point p: lifetimes end where a variable stops being live and start (again) where
// it becomes live.
int block_entry(LsState *st, const bbattr *b, const uint64_t *prev, int32_t p) {
  const int32_t n = st->live_n;
  const uint32_t words = uint32_t(n + 63) / 64;
  // Up to 64 variables the field holds the bits themselves, beyond that a pointer to the words. A
  // null pointer reads as nothing live.
  const uint64_t *in = n <= 64 ? &b->live_in : reinterpret_cast<const uint64_t *>(b->live_in);
  for (uint32_t wi = 0; wi < words; wi++) {
    const uint64_t now = in ? in[wi] : 0;
    uint64_t diff = prev[wi] ^ now;
    // Variable 0 is the top bit, so the last word is masked from the top: with n = 70 it keeps its
    // upper 6 bits. A multiple of 64 skips the mask, as a shift by 64 is undefined.
    if (wi == words - 1 && (n & 63)) diff &= ~0ull << (64 - (n & 63));
    while (diff) {
      const int j = __builtin_clzll(diff);
      diff &= ~(0x8000000000000000ull >> j);
      const int32_t v = int32_t(wi * 64 + j);
      ScanVar &sv = st->vars[v];
      if (prev[wi] & (0x8000000000000000ull >> j)) {
        // p-2 lies between the last point of the previous block and p-1, where reservations for
        // this block's first quadruple can begin.
        if (sv.spans) sv.spans->end = p - 2;
      } else if (!sv.spans) {
        append_order(st, v);
        TRY(appendNewSpan(st, &sv.spans, p - 2, 0, v));
      } else if (sv.spans->end != 0) {
        TRY(appendNewSpan(st, &sv.spans, p - 2, 0, v));
      }
    }
  }
  return 0;
}

}  // namespace

// A new chunk never moves older ones, so span pointers stay valid. Spans are not returned singly,
// and a pool without a chunk must have used equal to SPAN_CHUNK. Callers fill in every field.
Span *grabSpan(LsState *st) {
  SpanPool &sp = st->spans;
  if (sp.used == SPAN_CHUNK) {
    auto *chunk = static_cast<Span *>(jit_wmem_alloc(0, sp.pool, sizeof(Span) * SPAN_CHUNK));
    if (!chunk) return nullptr;
    sp.chunk = chunk;
    sp.used = 0;
  }
  return &sp.chunk[sp.used++];
}

LinearScanStats linear_scan_stats;

int appendNewSpan(LsState *st, Span **list, int32_t start, int32_t end, int32_t owner) {
  Span *s = grabSpan(st);
  if (!s) return -1;
  s->start = start;
  s->end = end;
  s->owner = owner;
  if (!*list) {
    s->next = s;
  } else {
    // Lists are expected in ascending start order, because findCheapestReg walks two of them side
    // by side. A span that breaks the order is counted but still appended at the tail.
    if ((*list)->start > start) linear_scan_stats.order_violations++;
    s->next = (*list)->next;
    (*list)->next = s;
  }
  *list = s;
  return 0;
}

int ls_reserve(LsState *st, int cls, int r, int32_t a, int32_t b) {
  RegClass *rc = cls == FPR ? &st->fpr : &st->gpr;
  return appendNewSpan(st, &rc->lists[r], a, b, SPAN_FIXED);
}

RegClass *ls_class_of(LsState *st, const void *operand) {
  return op_is_fp(operand) ? &st->fpr : &st->gpr;
}

int evalSource(LsState *st, void *o, int32_t p, int32_t w) {
  clearAllocWord(o);
  const unsigned form = op_kind(o) & OPND_FORM_MASK;
  if (form != QF_REG) {
    // A floating-point constant is loaded through r11 and f13.
    if (op_is_fp(o) && form >= QF_IMM && form <= QF_CONST2) {
      TRY(ls_reserve(st, GPR, 11, p - 1, p));
      TRY(ls_reserve(st, FPR, 13, p - 1, p));
    }
    return 0;
  }
  ScanVar *v = var_of(st, o);
  if (!v) return 0;
  // Without the last-use mark the span stays open, to be ended by a later use or by block_entry.
  if ((op_kind(o) & OPND_LAST_USE) && v->spans) v->spans->end = p;
  v->weight = ls_sat_add(v->weight, w);
  note_type(st, *v, o);
  return 0;
}

int evalTarget(LsState *st, void *o, int32_t p, int32_t w) {
  ScanVar *v = var_of(st, o);
  if (!v) return 0;
  v->weight = ls_sat_add(v->weight, w);
  if (!v->spans) append_order(st, op_reg(o));
  // A redefinition while the lifetime is open just continues it; a closed one gets a further span,
  // leaving a hole between the two.
  if (!v->spans || v->spans->end != 0) TRY(appendNewSpan(st, &v->spans, p, 0, op_reg(o)));
  return 0;
}

int ls_scan(LsState *st) {
  minfo *mi = st->mi;
  const uint32_t words = uint32_t(st->live_n + 63) / 64;
  uint64_t frame_set[8];
  uint64_t *prev = frame_set;
  if (words > 8) {
    prev = static_cast<uint64_t *>(jit_wmem_alloc(0, st->spans.pool, 8 * words));
    if (!prev) return -1;
  }
  // Nothing is live before the first block, so whatever is live on entry to it opens at point 6.
  memset(prev, 0, 8 * (words ? words : 1));
  // Starting at 8 keeps p-2 positive, which leaves 0 free to mark open spans.
  int32_t point = 8;
  for (uint32_t k = 0; k < st->n_order; k++) {
    bbattr *b = ls_block(st, k);
    st->orderPoint[k] = point;
    if (b->flags2 & BB2_XFER_BLOCK) st->xferBlock = b;
    const int32_t w = block_weight(st, b);
    if (words) TRY(block_entry(st, b, prev, point));
    // Removed and null quadruples still use up their point. rescan depends on this when it turns a
    // point back into an index: in a block starting at 40, point 56 is always entry 2.
    for (uint32_t i = 0; i < b->n_cattr; i++, point += 8) {
      cattr *c = b->cattr[i];
      if (!c || (c->oflags & OF_REMOVED)) continue;
      TRY(scan_quad(st, c, point, w));
    }
    if (words) {
      const uint64_t *out = st->live_n <= 64 ? &b->live_out : reinterpret_cast<const uint64_t *>(b->live_out);
      // The next block in scan order is compared with this block's exit set, whether or not
      // control flows between them.
      for (uint32_t wi = 0; wi < words; wi++) prev[wi] = out ? out[wi] : 0;
    }
  }
  st->endPoint = point;
  (void)mi;
  return 0;
}
