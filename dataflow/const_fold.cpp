// Constant folding of one quadruple (CalculateConst): the tables by the kinds of the two sources,
// the conversions, the result stage that rewrites the quadruple into a constant move or a copy or
// brings it into its canonical form, the split of a division-with-remainder of constants, switch
// folding, and the folding of conditional moves (CalculateConstOplist).
#include <cstring>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/block_edge.h"
#include "quadgen/const_table.h"
#include "quadgen/int_fold.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_form.h"

namespace {

// First-word marks: the first and the second operand are known to be non-negative.
constexpr uint32_t W0_FIRST_NONNEG = 0x200000;
constexpr uint32_t W0_SECOND_NONNEG = 0x800000;
// First flag word of the surviving target of a folded switch.
constexpr uint32_t BB_SWITCH_TARGET_MARK = 0x10000000;
constexpr uint32_t BB_BRANCH_MARK = 0x08000000;
constexpr uint32_t BB2_BRANCH_MARKS = 0x8000 | 0x800000;
constexpr uint16_t OF_CANNOT_THROW = 0xf000;

// The source count shares oflags with other flags, so it is read and written only through the
// mask. A count of 3 marks a quadruple whose sources are in an operand list: CalculateConst turns
// it away and CalculateConstOplist accepts nothing else.
unsigned nsrc(const cattr *q) { return q->oflags & OF_NSRC_MASK; }
void set_nsrc(cattr *q, unsigned n) { q->oflags = (uint16_t)((q->oflags & ~OF_NSRC_MASK) | n); }
uint8_t type_of(const opnd &o) { return quad_kind_type(o.kind); }
uint8_t form_of(const opnd &o) { return quad_kind_form(o.kind); }
// Successor ids can be stored negated, so the sign has to be dropped before an id indexes
// mi->bbattr or is passed on as a block number.
int32_t abs_id(int32_t v) { return v < 0 ? -v : v; }

void clear_slot(opnd &o) {
  o.kind = 0;
  o.reg = OPND_REG_NONE;
  o.value = 0;
}
// A constant operand: the kind's flag byte without the chain mark, then type and form.
void put_const(opnd &o, uint8_t kind_byte, uint16_t reg) {
  // The high byte of the old kind survives except for the chain mark. The reg field carries the
  // magnitude of an immediate, or OPND_REG_NONE when the value is held in the quadruple's constant
  // word.
  o.kind = (uint16_t)((o.kind & 0xff00 & ~OPND_INLINE_CHAIN) | kind_byte);
  o.reg = reg;
  o.value = 0;
}

// The typed scratch result of a fold.
struct Folded {
  // QT_NONE means that nothing was folded, and the result stage tests exactly this. Each setter
  // fills only the field of its own type, so the others must not be read.
  uint8_t type = QT_NONE;  // QT_INT, QT_LONG, QT_FLOAT, QT_DOUBLE
  int32_t i = 0;
  int64_t l = 0;
  float f = 0;
  double d = 0;
  void set_int(int32_t v) { type = QT_INT, i = v; }
  void set_long(int64_t v) { type = QT_LONG, l = v; }
  void set_float(float v) { type = QT_FLOAT, f = v; }
  void set_double(double v) { type = QT_DOUBLE, d = v; }
};

// The constant-table entry of a float, long or double and its form (5 found in the pool table,
// 6 in the own table); null when the table cannot take it.
uint32_t *table_entry(minfo *mi, uint32_t tag, uint64_t bits, uint8_t *form) {
  // The table stores two 32-bit words, high word first for the 64-bit types: the long 0x100000002
  // becomes {1, 2}. A float uses the first word and leaves the second zero, so that equal floats
  // compare equal in a search.
  uint32_t words[2];
  if (tag == CT_FLOAT) {
    words[0] = (uint32_t)bits;
    words[1] = 0;
  } else {
    words[0] = (uint32_t)(bits >> 32);
    words[1] = (uint32_t)bits;
  }
  // The pool is searched first, and only a value missing there goes into the own table. The form
  // reported must match the table that holds the entry, because it becomes part of the operand's
  // kind.
  if (uint32_t *p = SearchConstTable(mi, &mi->consttab.pool, tag, words)) {
    *form = QF_CONST;
    return p;
  }
  *form = QF_CONST2;
  return AddConstTable(mi, &mi->consttab.own, tag, words);
}

// The common end of every rewrite into a one-source move: one source, raising nothing, the second
// source none.
void finish_move(cattr *q) {
  // This clears slot 2, so a caller that wants to keep the second operand must have moved it to
  // slot 1 before.
  set_nsrc(q, 1);
  q->oflags |= OF_CANNOT_THROW;
  clear_slot(q->slot[2]);
}

// Rewrites q into an int constant move of v (destination kept).
void int_constant_move(cattr *q, int32_t v) {
  df_clear_record(q);
  q->word0 = OPC_IMOVE;
  // An immediate has 16 bits plus a form that gives the sign: 5 is stored as QF_IMM with 5, -5 as
  // QF_NIMM with 5. 65536 no longer fits and goes into the constant word, sign-extended, with
  // CF_CONST_OPERAND set to say that the word is in use.
  if (v >= 0 && v <= 65535) {
    put_const(q->slot[1], quad_kind(QT_INT, QF_IMM), (uint16_t)v);
    q->cflags &= (uint16_t)~CF_CONST_OPERAND;
  } else if (v >= -65535 && v < 0) {
    put_const(q->slot[1], quad_kind(QT_INT, QF_NIMM), (uint16_t)-v);
    q->cflags &= (uint16_t)~CF_CONST_OPERAND;
  } else {
    put_const(q->slot[1], quad_kind(QT_INT, QF_CONST), OPND_REG_NONE);
    q->constant = (uint64_t)(int64_t)v;
    q->cflags |= CF_CONST_OPERAND;
  }
  finish_move(q);
}

// The constant move of the result that matches the destination's type. False when the
// destination has another type or the constant table cannot take the value.
bool constant_move(minfo *mi, cattr *q, const Folded &r) {
  // Every false return comes before the first write to the quadruple, so the caller can go on with
  // it as it was.
  if (form_of(q->slot[0]) != QF_REG) return false;
  const uint8_t dt = type_of(q->slot[0]);
  uint8_t form;
  switch (dt) {
    case QT_INT:
      // An int destination also takes a long result and keeps its low 32 bits: 0x100000005 gives
      // 5. The reverse does not hold, as a long destination refuses an int result.
      if (r.type != QT_INT && r.type != QT_LONG) return false;
      int_constant_move(q, r.type == QT_INT ? r.i : (int32_t)r.l);
      return true;
    case QT_LONG: {
      if (r.type != QT_LONG) return false;
      const int64_t v = r.l;
      // Small longs need no table entry. The immediate is typed int although the move is a long
      // one, so later folds can meet an int constant as the source of a long operation.
      if (v >= -65535 && v <= 65535) {
        // A small long: the opcode and the first source change, nothing else.
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_LMOVE;
        if (v >= 0) put_const(q->slot[1], quad_kind(QT_INT, QF_IMM), (uint16_t)v);
        else put_const(q->slot[1], quad_kind(QT_INT, QF_NIMM), (uint16_t)-v);
        finish_move(q);
        // The constant word no longer belongs to a source.
        q->constant = 0;
        q->cflags &= (uint16_t)~CF_CONST_OPERAND;
        return true;
      }
      // The table entry is fetched before the record is cleared, because a full table must leave
      // the quadruple intact. The constant word then holds a pointer to the entry, not the value,
      // unlike the int case.
      uint32_t *e = table_entry(mi, CT_LONG, (uint64_t)v, &form);
      if (!e) return false;
      df_clear_record(q);
      q->word0 = OPC_LMOVE;
      put_const(q->slot[1], quad_kind(QT_LONG, form), OPND_REG_NONE);
      q->constant = reinterpret_cast<uint64_t>(e);
      q->cflags |= CF_CONST_OPERAND;
      finish_move(q);
      return true;
    }
    case QT_DOUBLE: case QT_FLOAT: {
      const bool dbl = dt == QT_DOUBLE;
      if (r.type != dt) return false;
      uint64_t bits;
      // The bit pattern is copied rather than converted, so that the sign of zero and every other
      // bit of the value reach the table unchanged.
      if (dbl) memcpy(&bits, &r.d, sizeof bits);
      else bits = F2HEX(r.f);
      uint32_t *e = table_entry(mi, dbl ? CT_DOUBLE : CT_FLOAT, bits, &form);
      if (!e) return false;
      df_clear_record(q);
      q->word0 = dbl ? OPC_DMOVE : OPC_FMOVE;
      put_const(q->slot[1], quad_kind(dt, form), OPND_REG_NONE);
      q->constant = reinterpret_cast<uint64_t>(e);
      q->cflags |= CF_CONST_OPERAND;
      finish_move(q);
      return true;
    }
    default:
      return false;
  }
}

// x op c or c op x equal to x: a move of the other operand.
bool copy_move(cattr *q, bool known_first) {
  const uint8_t dt = type_of(q->slot[0]);
  // The remainder keeps the row index inside the table whatever the type is. A move opcode of 0
  // means the type has no move, and the quadruple is then left alone.
  const uint8_t move = opc_table_type[dt % OPC_TYPE_ROWS].move;
  if (move == 0 || form_of(q->slot[0]) != QF_REG) return false;
  // With the first operand known, as in 0 + x, the survivor is the second one. It must be moved to
  // slot 1 before finish_move clears slot 2.
  if (known_first) q->slot[1] = q->slot[2];
  q->word0 = (q->word0 & ~CA_OPCODE_MASK) | move;
  q->subop_h0 = 0;
  finish_move(q);
  // The constant word may have belonged to the operand just dropped. It is kept only if the
  // surviving source itself refers to it.
  const uint8_t f1 = form_of(q->slot[1]);
  if (f1 != QF_CONST && f1 != QF_CONST2) {
    q->constant = 0;
    q->cflags &= (uint16_t)~CF_CONST_OPERAND;
  }
  return true;
}

bool commutative(unsigned sub) {
  switch (sub) {
    case OPB_ADD: case OPB_MUL: case OPB_AND: case OPB_OR: case OPB_XOR: case OPB_MAX: case OPB_MIN:
      return true;
    default:
      return false;
  }
}

// Canonical forms: x - c as x + (-c), and commutative operands register first, lower number first.
void canonical_forms(cattr *q) {
  // Changes the form of the quadruple but not its value, so that equal expressions written
  // differently end up alike. Only quadruples with exactly two sources are handled.
  const unsigned op = cattr_opcode(q);
  if (nsrc(q) != 2) return;
  if (op == OPC_IOP2 && q->subop_h0 == OPB_SUB) {
    opnd &b = q->slot[2];
    // Only the form changes and the stored magnitude stays, so the negation cannot overflow. x - 5
    // becomes x + (-5) and loses the non-negative mark of the second operand; x - (-5) becomes x +
    // 5 and gains it. Constants held in the constant word are left as a subtraction.
    if (form_of(b) == QF_IMM) {
      q->subop_h0 = OPB_ADD;
      b.kind = (uint16_t)((b.kind & ~OPND_FORM_MASK) | QF_NIMM);
      q->word0 &= ~W0_SECOND_NONNEG;
    } else if (form_of(b) == QF_NIMM) {
      q->subop_h0 = OPB_ADD;
      b.kind = (uint16_t)((b.kind & ~OPND_FORM_MASK) | QF_IMM);
      q->word0 |= W0_SECOND_NONNEG;
    }
  }
  if ((op == OPC_IOP2 || op == OPC_LOP2 || op == OPC_FOP2 || op == OPC_DOP2) && commutative(q->subop_h0)) {
    const opnd &a = q->slot[1], &b = q->slot[2];
    const bool ra = form_of(a) == QF_REG, rb = form_of(b) == QF_REG;
    // A constant goes second, and of two registers the lower number goes first: r7 + r3 becomes r3
    // + r7. Equal registers are not swapped, so running this again changes nothing.
    if ((rb && !ra) || (ra && rb && a.reg > b.reg)) {
      const opnd t = q->slot[1];
      q->slot[1] = q->slot[2];
      q->slot[2] = t;
      // The non-negative marks describe positions, so they have to change places together with the
      // operands. Both are read before either is cleared.
      const uint32_t m1 = q->word0 & W0_FIRST_NONNEG, m2 = q->word0 & W0_SECOND_NONNEG;
      q->word0 &= ~(W0_FIRST_NONNEG | W0_SECOND_NONNEG);
      if (m1) q->word0 |= W0_SECOND_NONNEG;
      if (m2) q->word0 |= W0_FIRST_NONNEG;
    }
  }
}

// Must follow every change of edges made here, since the cached data flow results were computed
// for the old graph.
void graph_changed(dfinfo *df) {
  df->flags |= DF_GRAPH_CHANGED;
  dfinfo_drop_caches(df);
}

// The slot must point into this block's own cattr array, otherwise the pointer difference has no
// meaning.
int index_of(const bbattr *bb, cattr **slot) { return (int)(slot - bb->cattr); }

// ---- Switch folding ----

int32_t be32(const uint8_t *p) {
  return (int32_t)((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3]);
}

// The successor position that selector a takes: 0 the default; -1 not folded.
int64_t switch_successor(const cattr *q, int32_t a) {
  // The dense form keeps its bounds in target and second. With low 3 and high 7, selector 5 gives
  // position 3, and 8 gives the default at position 0. The subtraction is done in 64 bits because
  // high - low can exceed the int range.
  if (q->subop_h0 == 0) {
    const int32_t low = (int32_t)(uint32_t)q->target, high = (int32_t)(uint32_t)q->second;
    if (a < low || a > high) return 0;
    return (int64_t)a - low + 1;
  }
  if (q->subop_h0 != 1) return -1;
  // The sparse form has n pairs of 8 bytes with a big-endian key in the first four. Pair 0 holds
  // no key to compare, so the keys run from 1 to n and the pair number is also the successor
  // position.
  const int32_t n = (int32_t)(uint32_t)q->target;
  const auto *pairs = reinterpret_cast<const uint8_t *>(q->second);
  if (n <= 0) return 0;
  if (a < be32(pairs + 8) || a > be32(pairs + 8 * (size_t)n)) return 0;
  for (int32_t i = 1; i <= n; i++) {
    const int32_t key = be32(pairs + 8 * (size_t)i);
    // The early exit relies on keys in ascending order, as does the range test above, which looks
    // only at the first and last key.
    if (key > a) break;
    if (key == a) return i;
  }
  return 0;
}

void fold_switch(minfo *mi, dfinfo *df, bbattr *bb, cattr **slot, int32_t a) {
  cattr *q = *slot;
  const int64_t k = switch_successor(q, a);
  if (k < 0 || k >= (int64_t)bb->n_succ) return;
  // The chosen id is read before the successor list is cut down to one entry. Every other edge is
  // given up separately, even when it leads to the same block as the chosen one.
  const uint32_t s = (uint32_t)abs_id(bb->succ[k]);
  for (int64_t j = (int64_t)bb->n_succ - 1; j >= 0; j--)
    if (j != k) DecrementBackward(mi, bb->id, (uint32_t)abs_id(bb->succ[j]));
  bb->n_succ = 1;
  bb->succ[0] = (int32_t)s;
  bb->flags &= ~BB_BRANCH_MARK;
  bb->flags2 &= ~BB2_BRANCH_MARKS;
  mi->bbattr[s]->flags &= ~BB_SWITCH_TARGET_MARK;
  // The block now runs into s unconditionally, so if the block itself is not rare, s cannot stay
  // on a rare path.
  if (!(bb->flags2 & BB2_RARE)) ClearRarePath(mi, s);
  ChangeNOP(mi, bb->id, index_of(bb, slot));
  df_make_goto(q, s);
  graph_changed(df);
}

// ---- Division with remainder of two constants ----

// Answers 1 once the slot is opened (whether or not the moves could be made).
int split_div_rem(minfo *mi, bbattr *bb, cattr **slot, int32_t a, int32_t b, uint32_t *shift) {
  // The index is taken before the insertion, and the new record is then looked up through
  // bb->cattr again instead of through the old slot pointer.
  const int index = index_of(bb, slot);
  cattr *q = *slot;
  if (!InsertNOP_codeattr(mi, bb->id, (uint64_t)index, 0, 1, shift)) return 0;
  if (form_of(q->slot[0]) != QF_REG) return 1;
  int32_t quot, rem;
  // Both results are computed before anything is written, so a failure leaves the division whole.
  // The answer is still 1, because the records behind it have already moved.
  if (!df_calc_op2(mi, OPB_DIV, a, b, &quot) || !df_calc_op2(mi, OPB_REM, a, b, &rem)) return 1;
  // The register pair is fixed: the remainder goes to d and the quotient to d + 1. For 17 and 5, d
  // + 1 gets 3 and d gets 2. The number is saved here because the loop overwrites the destination
  // of q.
  const uint16_t d = q->slot[0].reg;
  // The inserted record starts as a copy of the division (pc, method, frame words), not removed.
  cattr *m = bb->cattr[index + 1];
  memcpy(static_cast<void *>(m), q, sizeof *m);
  m->oflags &= (uint16_t)~OF_REMOVED;
  cattr *const moves[2] = {q, m};
  for (cattr *c : moves) {
    int_constant_move(c, c == q ? quot : rem);
    c->slot[0].kind = (uint16_t)((c->slot[0].kind & 0xff00) | quad_kind(QT_INT, QF_REG));
    c->slot[0].reg = (uint16_t)(c == q ? d + 1 : d);
  }
  m->slot[0].value = 0;
  return 1;
}

// ---- The conversion table (a source constant by pointer) ----

int32_t double_to_int(double d) {
  // Values outside the int range saturate, as Java requires, where a plain C++ cast would be
  // undefined: 3e9 gives 2147483647. A NaN would pass both tests, so it must be screened out by
  // the caller.
  if (d >= 2147483647.0) return INT32_MAX;
  if (d < -2147483648.0) return INT32_MIN;
  return (int32_t)d;
}
int32_t float_to_int(float f) {
  // The bound is 2^31 because 2147483647 has no exact float; the nearest one is 2147483648.
  if (f >= 2147483648.0f) return INT32_MAX;
  if (f < -2147483648.0f) return INT32_MIN;
  return (int32_t)f;
}

bool convert(const cattr *q, int k1, uint64_t v1, Folded *r) {
  const unsigned op = cattr_opcode(q);
  const uint8_t st = type_of(q->slot[1]), dt = type_of(q->slot[0]);
  switch (st) {
    case QT_LONG: {
      int64_t v;
      if (!df_desc_long(q, 1, k1, v1, &v)) return false;
      // An int destination also covers the narrowing conversions, told apart by the sub-operation.
      // Only the plain one is folded, by keeping the low 32 bits.
      if (dt == QT_INT && q->subop_h0 == OPU_x2I) r->set_int((int32_t)v);
      else if (dt == QT_DOUBLE) r->set_double((double)v);
      else if (dt == QT_FLOAT) r->set_float(ll2float2(v));
      else return false;
      return true;
    }
    case QT_DOUBLE: {
      double d;
      memcpy(&d, reinterpret_cast<const void *>(v1), sizeof d);
      if (!df_double_foldable(d)) return false;
      if (dt == QT_INT && q->subop_h0 == OPU_x2I) r->set_int(double_to_int(d));
      else if (dt == QT_FLOAT) r->set_float((float)d);  // an overflow gives an infinity, as in Java
      else return false;
      return true;
    }
    case QT_FLOAT: {
      float f;
      memcpy(&f, reinterpret_cast<const void *>(v1), sizeof f);
      if (!df_float_foldable(f)) return false;
      if (dt == QT_INT && op == OPC_F2I && q->subop_h0 == OPU_x2I) r->set_int(float_to_int(f));
      else if (dt == QT_DOUBLE) r->set_double((double)f);
      else return false;
      return true;
    }
    default:
      return false;
  }
}

// Relies on the conversion opcodes being numbered without a gap from OPC_I2L to OPC_D2F.
bool is_conversion(unsigned op) { return op >= OPC_I2L && op <= OPC_D2F; }

// A conversion of the int constant a (the source given by value).
bool convert_int(const cattr *q, int32_t a, Folded *r) {
  // The opcode's source type is ignored on purpose: a small long is stored as an int immediate by
  // constant_move, so a long conversion can arrive here with a source given by value.
  switch (cattr_opcode(q)) {
    case OPC_I2D: case OPC_L2D: case OPC_F2D: r->set_double((double)a); return true;
    case OPC_L2I: case OPC_F2I: case OPC_D2I:
      if (q->subop_h0 != OPU_x2I) return false;  // a narrowing conversion folds only as plain int
      r->set_int(a);
      return true;
    case OPC_I2L: case OPC_F2L: case OPC_D2L: r->set_long(a); return true;
    case OPC_I2F: case OPC_L2F: case OPC_D2F: r->set_float((float)(double)a); return true;
    default: return false;
  }
}

bool unresolved(const cattr *q) { return (q->word0 & CA_UNRESOLVED) != 0; }

// The float and double jumps are left out because this test also decides x against x, and a NaN is
// not equal to itself.
bool is_compare_jump(unsigned op) {
  return op == OPC_ICMP2 || op == OPC_ACMP2 || op == OPC_LCMP2_JMP || op == OPC_SCMP2;
}

}  // namespace

// Each source comes as a kind and a value: CK_INT with the number itself, CK_REG, or CK_PTR5 and
// CK_PTR6 with a pointer to the constant. The answer is 1 only when the division split has
// inserted a record, so the caller's position in the block has shifted; every other path, folded
// or not, answers 0.
int CalculateConst(minfo *mi, dfinfo *df, bbattr *bb, cattr **slot, int k1, uint64_t v1, int k2,
                   uint64_t v2, uint32_t *shift) {
  cattr *q = *slot;
  if (nsrc(q) == 0 || nsrc(q) == 3 || df_disable_calc_const()) return 0;
  const unsigned op = cattr_opcode(q);
  const unsigned sub = q->subop_h0;
  // These are the low 32 bits and have a meaning only where the matching kind is CK_INT.
  const int32_t a = (int32_t)v1, b = (int32_t)v2;
  Folded r;
  bool copy = false, copy_known_first = false;
  // A decided compare leaves nothing for the result stage.
  auto decided = [&](int changed) {
    if (changed) graph_changed(df);
    return changed != 0;
  };

  if (k1 == CK_INT && k2 == CK_INT) {
    if (op == OPC_SIZECHECK) {
      // A check that would fail is kept, since it has to raise its exception at run time. Index 2
      // with size 5 is removed, index 5 with size 5 stays.
      if (a >= 0 && a < b) {
        ChangeNOP(mi, bb->id, index_of(bb, slot));
        return 0;
      }
    } else if (op == OPC_SIZECHECK_RANGE) {
      // Both ends of the range, without 32-bit wrap.
      const int64_t lo = (int8_t)(q->target & 0xff), hi = (int8_t)((q->target >> 8) & 0xff);
      // The two offsets are signed bytes packed into target. For target 0x02ff they are -1 and 2,
      // so index 1 covers 0 to 3 and the check goes away for size 4 but stays for size 3.
      const int64_t x = (int64_t)a + lo, y = (int64_t)a + hi;
      if (x >= 0 && x < b && y >= 0 && y < b) {
        ChangeNOP(mi, bb->id, index_of(bb, slot));
        return 0;
      }
    } else if (is_compare_jump(op)) {
      if (decided(ResolveCompareConst(mi, bb, slot, &a, &b))) return 0;
    } else if (op == OPC_IOP2 && sub == OPB_SHLADD) {
      // Computes (a << s) + b with the count taken from second: 3, 2 and 5 give 17. Counts of 32
      // and more are handled apart because C++ leaves such a shift undefined, and unsigned
      // arithmetic gives the wrap that Java expects.
      const uint32_t s = (uint32_t)(q->second & 63);
      const uint32_t shifted = s >= 32 ? 0 : (uint32_t)a << s;
      r.set_int((int32_t)(shifted + (uint32_t)b));
    } else if (op == OPC_IOP2) {
      int32_t x;
      if (df_calc_op2(mi, sub, a, b, &x)) r.set_int(x);
    } else if (op == OPC_LCMP2) {
      const int64_t x = (int64_t)v1, y = (int64_t)v2;
      r.set_int(x < y ? -1 : x == y ? 0 : 1);
    } else if (op == OPC_DIV_REM) {
      // A zero divisor is left in place so that the exception is still raised at run time. This
      // path returns at once, as the split has already written both moves.
      return b != 0 ? split_div_rem(mi, bb, slot, a, b, shift) : 0;
    }
  } else if (k1 == CK_INT) {
    switch (op) {
      case OPC_IOP1: {
        int32_t x;
        if (df_calc_op1(mi, sub, a, &x)) r.set_int(x);
        break;
      }
      case OPC_IOP2: {
        int32_t x, c;
        // There are two good outcomes: a nonzero return gives a constant whatever the other
        // operand is, while c says that the result equals the other operand, which becomes a copy.
        if (df_calc_op2_const1(mi, sub, &c, &a, nullptr, &x)) r.set_int(x);
        else if (c) copy = copy_known_first = true;
        break;
      }
      case OPC_ICMP1: case OPC_ACMP1:
        if (decided(ResolveCompareConst(mi, bb, slot, &a, nullptr))) return 0;
        break;
      case OPC_SWITCH:
        fold_switch(mi, df, bb, slot, a);
        return 0;
      case OPC_CHECKCAST:
        // The int constant 0 stands for the null reference, which passes any cast. An unresolved
        // class keeps the check, because resolving it can itself raise an error.
        if (!unresolved(q) && a == 0) {
          ChangeNOP(mi, bb->id, index_of(bb, slot));
          return 0;
        }
        break;
      case OPC_INSTANCEOF:
        // Null is an instance of nothing, so the answer is 0 once the class is resolved.
        if (!unresolved(q) && a == 0) r.set_int(0);
        break;
      default:
        if (is_conversion(op)) convert_int(q, a, &r);
        break;
    }
  } else if (k2 == CK_INT) {
    switch (op) {
      case OPC_ICMP2:
        // A compare with zero has a one-source opcode of its own. The jump is not decided here,
        // only shortened, and any other constant leaves the compare as it is.
        if (b == 0) {
          q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_ICMP1;
          clear_slot(q->slot[2]);
          set_nsrc(q, 1);
        }
        return 0;
      case OPC_ACMP2:
        if (b == 0) {
          q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_ACMP1;
          cattr_set_kind(q, 0);
          clear_slot(q->slot[2]);
          set_nsrc(q, 1);
        }
        return 0;
      case OPC_IOP2: {
        int32_t x, c;
        if (df_calc_op2_const1(mi, sub, &c, nullptr, &b, &x)) r.set_int(x);
        else if (c) copy = true;
        break;
      }
      case OPC_CLASSTYPECHECK:
        if (b == 0) {
          ChangeNOP(mi, bb->id, index_of(bb, slot));
          return 0;
        }
        break;
      default:
        break;
    }
  } else if (k1 == k2 && (k1 == CK_REG || k1 == CK_PTR5 || k1 == CK_PTR6) && v1 == v2) {
    // Both sources are the same register or the same constant.
    if (is_compare_jump(op)) {
      // The value is unknown but the same on both sides, so comparing 0 with 0 gives the right
      // outcome for each condition.
      const int32_t x = 0;
      if (decided(ResolveCompareConst(mi, bb, slot, &x, &x))) return 0;
    } else if (op == OPC_LCMP2) {
      r.set_int(0);
    }
  }

  // Handles constants given by pointer and mixed pairs. One register is allowed for the arithmetic
  // cases, since an identity may still apply; the compares need both values and test no_reg.
  if (r.type == QT_NONE && !copy && !(k1 == CK_REG && k2 == CK_REG)) {
    const bool no_reg = k1 != CK_REG && k2 != CK_REG;
    switch (op) {
      case OPC_IOP1:
        if (k1 == CK_PTR5 || k1 == CK_PTR6) {
          int64_t v;
          int32_t x;
          if (df_desc_long(q, 1, k1, v1, &v) && df_calc_op1(mi, sub, (int32_t)v, &x)) r.set_int(x);
        }
        break;
      case OPC_LOP2: case OPC_LOP15: case OPC_LOP1: {
        int64_t x;
        const int ok = op == OPC_LOP2    ? df_calc_lop2(mi, slot, k1, v1, k2, v2, &x)
                       : op == OPC_LOP15 ? df_calc_lop15(mi, slot, k1, v1, k2, v2, &x)
                                         : df_calc_lop1(mi, slot, k1, v1, &x);
        if (ok) r.set_long(x);
        break;
      }
      case OPC_LCMP2: case OPC_FCMP2: case OPC_DCMP2: {
        int32_t x;
        if (!no_reg) break;
        const int ok = op == OPC_LCMP2   ? df_calc_lcmp2(mi, slot, k1, v1, k2, v2, &x)
                       : op == OPC_FCMP2 ? df_calc_fcmp2(mi, slot, k1, v1, k2, v2, &x)
                                         : df_calc_dcmp2(mi, slot, k1, v1, k2, v2, &x);
        if (ok) r.set_int(x);
        break;
      }
      case OPC_FOP2: case OPC_FOP1: {
        float x;
        const int ok = op == OPC_FOP2 ? df_calc_fop2(mi, slot, k1, v1, k2, v2, &x)
                                      : df_calc_fop1(mi, slot, k1, v1, &x);
        if (ok) r.set_float(x);
        break;
      }
      case OPC_DOP2: case OPC_DOP1: {
        double x;
        const int ok = op == OPC_DOP2 ? df_calc_dop2(mi, slot, k1, v1, k2, v2, &x)
                                      : df_calc_dop1(mi, slot, k1, v1, &x);
        if (ok) r.set_double(x);
        break;
      }
      case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: case OPC_LCMP2_JMP:
        if (no_reg && decided(ResolveCompareConstAddr(mi, bb, slot, k1, v1, k2, v2))) return 0;
        break;
      default:
        if (is_conversion(op) && (k1 == CK_PTR5 || k1 == CK_PTR6)) convert(q, k1, v1, &r);
        break;
    }
  }

  // The result stage. The quadruple may have been rewritten by strength reduction.
  q = *slot;
  // A nonzero int constant as second operand rules out a division by zero, so the operation can no
  // longer raise anything. This holds even if no fold succeeds below.
  if (op == OPC_IOP2 && k2 == CK_INT && (uint32_t)v2 != 0) q->oflags |= OF_CANNOT_THROW;
  // The order matters: a constant is better than a copy, and the canonical form is only for what
  // remains an operation. A result that cannot be stored falls through to the later steps.
  if (r.type != QT_NONE && constant_move(mi, q, r)) return 0;
  // The opcode is compared with the one read at the start, because the copy was decided for the
  // old operation and would be wrong for a rewritten one.
  if (copy && cattr_opcode(q) == op && copy_move(q, copy_known_first)) return 0;
  canonical_forms(q);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Conditional moves.

namespace {

bool node_value(const cattr *q, const oprand_node *n, int32_t *v) {
  switch (quad_kind_form(n->kind)) {
    case QF_IMM: *v = n->value; return true;
    // The list node holds only the magnitude, and the form supplies the sign.
    case QF_NIMM: *v = -(int32_t)n->value; return true;
    case QF_CONST:
      // The constant word belongs to the quadruple, not to the node, and holds a plain value only
      // for ints; other types keep a pointer there. Registers are refused as well.
      if (quad_kind_type(n->kind) != QT_INT) return false;
      *v = (int32_t)(uint32_t)q->constant;
      return true;
    default:
      return false;
  }
}

}  // namespace

void CalculateConstOplist(minfo *, dfinfo *, bbattr *, cattr **slot) {
  cattr *q = *slot;
  if (nsrc(q) != 3 || df_disable_calc_const()) return;
  switch (cattr_opcode(q)) {
    case OPC_ICMOVE_A: case OPC_ACMOVE_A: case OPC_ICMOVE_S: case OPC_ACMOVE_I: case OPC_ICMOVE_I:
    case OPC_LCMOVE_I: case OPC_FCMOVE_I: case OPC_DCMOVE_I:
      break;
    default:
      return;
  }
  oprand_node *n[4];
  oprand_node *p = quad_oprand_head(q);
  for (int i = 0; i < 4; i++) {
    // The list must have four nodes: the two compared values, the value taken when the condition
    // holds, and the value taken otherwise. A shorter list leaves the quadruple untouched.
    if (!p) return;
    n[i] = p;
    p = p->next;
  }
  const oprand_node *chosen = nullptr;
  int32_t a, b;
  if (node_value(q, n[0], &a) && node_value(q, n[1], &b)) {
    // Conditions 9 to 12 compare unsigned. For -1 and 1, condition 4 holds, but condition 9 does
    // not, as -1 counts as 4294967295. A condition not listed leaves holds at -1 and decides
    // nothing.
    const uint32_t ua = (uint32_t)a, ub = (uint32_t)b;
    int holds = -1;
    switch (q->subop_h0) {
      case 2: holds = a == b; break;
      case 3: holds = a != b; break;
      case 4: holds = a < b; break;
      case 5: holds = a <= b; break;
      case 6: holds = a > b; break;
      case 7: holds = a >= b; break;
      case 9: holds = ua < ub; break;
      case 10: holds = ua <= ub; break;
      case 11: holds = ua > ub; break;
      case 12: holds = ua >= ub; break;
      default: break;
    }
    if (holds >= 0) chosen = holds ? n[2] : n[3];
  }
  // When both arms are the same operand, the condition no longer matters, even if it is unknown.
  // Only the low byte of the kind, type and form, is compared, so differing flag bytes do not
  // prevent the fold.
  if (!chosen && n[2]->value == n[3]->value && (uint8_t)n[2]->kind == (uint8_t)n[3]->kind) chosen = n[2];
  if (!chosen) return;
  const uint8_t move = opc_table_type[type_of(q->slot[0]) % OPC_TYPE_ROWS].move;
  if (move == 0) return;
  // The node starts with the same layout as an operand slot, so its leading bytes are copied as
  // one. The local copy is complete before the quadruple is changed.
  opnd first;
  memcpy(&first, chosen, sizeof first);
  // The condition has no meaning for a move, so the kind bits are cleared with the opcode and the
  // sub-operation after them. finish_move then lowers the count from 3 to 1, which makes the slots
  // valid again in place of the list.
  q->word0 = (q->word0 & ~CA_OPCODE_MASK & ~CA_KIND_MASK) | move;
  q->subop_h0 = 0;
  q->slot[1] = first;
  finish_move(q);
}
