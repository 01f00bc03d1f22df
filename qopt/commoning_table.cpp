// Commoning's expression table: one walk over the method collects the candidate expressions with
// their occurrences and block weights, keeps registers known non-null on straight-line paths
// (deleting null checks they make redundant) and the escape vectors of fresh objects; then the
// candidates are scored, sorted and cut to 64, and the run's masks, maps and lists are made.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "qopt/commoning.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace commoning {

namespace {

// Commoning_Create_Table walks the blocks in the run's order and gives each live quadruple to
// walk_quad, which updates the register facts, lets candidate describe the quadruple as a
// COMMONING_EXPR and has AddExpression merge it with an equal entry or append it. A store is
// described with the matching load opcode, so that loads and stores of one location can share an
// entry. Scoring, sorting and cutting come next, and they settle the indexes. Masks, exprmap, hash
// buckets and source lists are made only after that, because they hold those indexes or point at
// the entries.
constexpr uint32_t kSideEffects = 0x880078;

// The type code of an array opcode's elements, and its row type.
int array_type_of(unsigned op) {
  // A result of 0 marks an opcode that is no element access; type_has_move rejects it.
  switch (op) {
    case OPC_IALOAD: case OPC_IASTORE: return 1;
    case OPC_LALOAD: case OPC_LASTORE: return 3;
    case OPC_FALOAD: case OPC_FASTORE: return 5;
    case OPC_DALOAD: case OPC_DASTORE: return 4;
    case OPC_AALOAD: case OPC_AASTORE: return 2;
    case OPC_TARGETTYPELOAD: return 7;
    default: return 0;
  }
}

// The five opcodes of a group must be consecutive in the order int, long, float, double,
// reference: the long one is at distance 1 and gives type 3.
int field_type_of(unsigned op, unsigned first) { return (int[]){1, 3, 5, 4, 2}[op - first]; }

// Bit vectors of reg_words words each. nonnull holds at the current quadruple, and entry_nonnull
// is what a block starts from when it inherits nothing; tested and lencompared only gain bits over
// the whole method.
struct Walk {
  minfo *mi;
  ginfo *g;
  uint64_t *nonnull, *entry_nonnull, *tested, *lencompared;
  bool nq_nullcheck;
};

// Encodes a source for an expression operand: false when it cannot be one.
bool encode(const cattr *q, const opnd &s, int64_t *value, uint16_t *flags, uint16_t constbit) {
  // The constant bit keeps register 5 and constant 5 apart, since both yield the value 5. Form 4
  // stores a magnitude, so 5 there becomes -5. Form 5 is taken only for type 1, whose value fits
  // the 32 bits read here.
  switch (slot_form(s)) {
    case 1: *value = s.reg; return true;
    case 3: *value = s.reg; *flags |= constbit; return true;
    case 4: *value = -int64_t(s.reg); *flags |= constbit; return true;
    case 5:
      if (slot_type(s) != 1) return false;
      *value = int32_t(uint32_t(q->constant));
      *flags |= constbit;
      return true;
    default: return false;
  }
}

bool type_has_move(int type) { return type > 0 && type < OPC_TYPE_ROWS && opc_table_type[type].move != 0; }

// Adds the candidate c (occurrence at block b, index i).
void AddExpression(minfo *mi, ginfo *g, bbattr *bb, COMMONING_EXPR *c, cattr **slot, int copy) {
  // The block id goes in the upper 16 bits and the index in the lower 16: block 3, index 5 gives
  // 0x30005. The slot must therefore point into bb->cattr, and Commoning_Create_Table unpacks the
  // same layout when it fills exprmap.
  const uint32_t pos = bb->id << 16 | uint32_t(slot - bb->cattr);
  c->hash = expr_key(c);
  // The hash must be set first, because it picks the bucket and same_expr compares it. A match
  // leaves before anything is recorded, so an expression excluded by an earlier run gets neither
  // weight nor occurrences in this one.
  if (auto *ex = static_cast<Exclude_Table *>(g->df->exclude_table)) {
    const ExcludeBucket &b = ex->bucket[c->hash % kBuckets];
    if (b.first && same_expr(b.first, c)) return;
    for (ListNode *n = b.overflow; n; n = n->next)
      if (same_expr(n->expr, c)) return;
  }
  const int32_t w = GetMagnitudeBB(mi, g->mag_bb, bb);
  const bool putw = (opc_info_quadruple[cattr_opcode(*slot)] & (OPI_FIELD_STORE | OPI_STATIC_STORE)) != 0;
  auto *node = static_cast<OccNode *>(run_alloc(mi, g, sizeof(OccNode)));
  node->position = pos;
  // Equal expressions share one entry, with the newest occurrence at the head of its list. Store
  // and load weights are summed apart, as Update_Exclude_Table looks at putweight alone.
  for (int k = 0; k < g->nexpr; k++) {
    COMMONING_EXPR *e = &g->exprs[k];
    if (!same_expr(e, c)) continue;
    node->next = e->occurrences;
    e->occurrences = node;
    if (putw) e->putweight += w;
    else e->weight += w;
    // A computing occurrence replaces the template, so an entry first made by a store ends up with
    // a load as its template once one is met.
    if (copy) e->templ = **slot;
    return;
  }
  // Growing moves the array, which makes earlier pointers into g->exprs stale. That is why the
  // lists that point at entries are built only after the walk.
  if (g->nexpr == g->maxexpr) {
    auto *t = static_cast<COMMONING_EXPR *>(
        jit_wmem_alloc(0, mi->wmem_pass, sizeof(COMMONING_EXPR) * 2 * g->maxexpr));
    memcpy(t, g->exprs, sizeof(COMMONING_EXPR) * g->nexpr);
    g->exprs = t;
    g->maxexpr *= 2;
  }
  COMMONING_EXPR *e = &g->exprs[g->nexpr++];
  *e = *c;
  node->next = nullptr;
  e->occurrences = node;
  e->weight = putw ? 0 : w;
  e->putweight = putw ? w : 0;
  // A temp of -1 means that no temporary has been given to the expression yet.
  e->temp = -1;
  e->templ = **slot;
}

// The candidate of quadruple q, or false. *copy: a computing occurrence.
bool candidate(Walk &wk, bbattr *bb, cattr **slot, COMMONING_EXPR *c, int *copy) {
  minfo *mi = wk.mi;
  cattr *q = *slot;
  const unsigned op = cattr_opcode(q);
  const opnd &d = q->slot[0], &s1 = q->slot[1], &s2 = q->slot[2];
  memset(c, 0, sizeof *c);
  c->opcode = int16_t(op);
  // For an expression with one operand this stays -1 without a constant bit. The source lists and
  // the movability check both skip negative registers, so it never counts as a dependency.
  c->op2 = -1;
  *copy = 1;
  const bool dreg = slot_is_reg(d);
  // Only a quadruple without any destination is dead (an argument slot or the return register is
  // a destination too).
  auto dead_result = [&]() {
    // The lambda returns false whether or not it deletes the quadruple, so walk_quad has to test
    // quad_live again after calling candidate.
    if (slot_form(d) == 0 && !(opc_info_quadruple[op] & kSideEffects) && !quad_may_raise(q))
      ChangeNOP(mi, bb->id, int32_t(slot - bb->cattr));
    return false;
  };
  switch (op) {
    case OPC_IOP2: case OPC_LOP2: case OPC_LOP15: case OPC_FOP2: case OPC_DOP2: case OPC_EOP2:
    case OPC_SOP2: case OPC_DIV_REM: {
      if (!dreg) return dead_result();
      if (op != OPC_DIV_REM && q->subop_h0 == OPB_SHLADD) return false;  // a hidden shift operand
      c->cls = EC_ARITH;
      switch (op) {
        case OPC_IOP2: c->type = 1; break;
        case OPC_LOP2: case OPC_LOP15: case OPC_DIV_REM: c->type = 3; break;
        case OPC_FOP2: c->type = 5; break;
        case OPC_DOP2: c->type = 4; break;
        case OPC_EOP2: c->type = 6; break;
        default: c->type = 7; break;
      }
      // OPC_DIV_REM gets the fixed subop 12, which lies in the range whose score score_expr
      // doubles.
      c->subop = op == OPC_DIV_REM ? 12 : int16_t(q->subop_h0);
      // Operands keep their places, so a + b and b + a become two entries.
      if (!encode(q, s1, &c->op1, &c->flags, EF_OP1_CONST) || !encode(q, s2, &c->op2, &c->flags, EF_OP2_CONST))
        return false;
      // The flag is part of the key, which keeps strict and non-strict computations of the same
      // operands apart.
      if ((op == OPC_FOP2 || op == OPC_DOP2) && (q->word0 & CA_STRICTFP)) c->flags |= EF_STRICT;
      return true;
    }
    case OPC_IOP1:
      if (!dreg || !slot_is_reg(s1)) return false;
      c->cls = EC_UNARY, c->type = 1, c->subop = int16_t(q->subop_h0), c->op1 = s1.reg;
      return true;
    case OPC_I2L: case OPC_I2F: case OPC_I2D: case OPC_L2I: case OPC_L2F: case OPC_L2D:
    case OPC_F2I: case OPC_F2L: case OPC_F2D: case OPC_D2I: case OPC_D2L: case OPC_D2F:
    case OPC_METHODTABLELOAD: case OPC_ARRAYLENGTH: {
      if (op == OPC_ARRAYLENGTH && !(wk.g->df->flags & DF_ARRAY_LENGTHS)) return false;
      if (!dreg || !slot_is_reg(s1)) return false;
      // Result types in opcode order from OPC_I2L: OPC_L2I is at distance 3 and gives type 1. The
      // twelve conversion opcodes must stay consecutive for this to hold.
      static const int8_t conv[12] = {3, 5, 4, 1, 5, 4, 1, 3, 4, 1, 3, 5};
      c->cls = EC_UNARY;
      c->type = op == OPC_METHODTABLELOAD ? int8_t(slot_type(d)) : op == OPC_ARRAYLENGTH ? 1 : conv[op - OPC_I2L];
      c->op1 = s1.reg;
      return true;
    }
    case OPC_SCONST:
      if (!dreg || (q->word0 & CA_UNRESOLVED)) return false;
      if (slot_form(s1) < 3 || slot_form(s1) > 6) return false;
      c->cls = EC_UNARY, c->type = int8_t(slot_type(d)), c->flags = EF_OP1_CONST;
      c->op1 = int64_t(q->constant);
      return true;
    case OPC_INSTANCEOF: {
      // A test that may raise is refused. The class index is checked against the pool of the
      // quadruple's own method block, or of the compiled method if it has none: it must be
      // nonzero, below cp_count and tagged as a class once the tag's top bit is masked off.
      if (!dreg || quad_may_raise(q) || !slot_is_reg(s1)) return false;
      const MethodBlock *m = q->mb ? q->mb : mi->mb;
      const ClassBlock *cls = m ? m->clazz : nullptr;
      if (!cls || !cls->constantpool || q->subop_h0 == 0 || q->subop_h0 >= cls->cp_count) return false;
      if ((cp_tags(cls->constantpool)[q->subop_h0] & 0x7f) != CONSTANT_Class) return false;
      c->cls = EC_TYPE, c->type = 1, c->op1 = s1.reg, c->op2 = int64_t(q->constant);
      c->flags = EF_OP2_CONST;
      return true;
    }
    case OPC_BASELOAD: case OPC_METHODBLOCKLOAD:
      if (!dreg) return dead_result();
      if (!slot_is_reg(s1)) return false;
      c->cls = EC_TYPE, c->type = int8_t(slot_type(d)), c->op1 = s1.reg;
      if (!encode(q, s2, &c->op2, &c->flags, EF_OP2_CONST)) return false;
      return true;
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD:
    case OPC_TARGETTYPELOAD:
      if (!dreg) return dead_result();
      if (!slot_is_reg(s1)) return false;
      c->cls = EC_ARRAY, c->type = int8_t(array_type_of(op));
      c->subop = int16_t(array_elem_kind(op, q->subop_h0, true));
      c->op1 = s1.reg;
      if (!encode(q, s2, &c->op2, &c->flags, EF_OP2_CONST)) return false;
      return true;
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE: {
      // Element stores keep their operands on a list: array, index, value. Only array and index
      // enter the key; the value is what the store gives the location.
      if (quad_nsrc(q) != 3) return false;
      const oprand_node *a = quad_oprand_head(q), *ix = a ? a->next : nullptr;
      if (!a || !ix || (a->kind & 0xf) != 1) return false;
      c->cls = EC_ARRAY, c->type = int8_t(array_type_of(op));
      // Taking the load opcode of the same type is what lets same_expr match this store with loads
      // of the element.
      c->opcode = int16_t(opc_table_type[c->type].array_load);
      c->subop = int16_t(array_elem_kind(op, q->subop_h0, false));
      c->op1 = a->value;
      if ((ix->kind & 0xf) == 1) c->op2 = ix->value;
      else if ((ix->kind & 0xf) == 3) c->op2 = ix->value, c->flags |= EF_OP2_CONST;
      else return false;
      *copy = 0;
      return true;
    }
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD: case OPC_AGETFIELD:
    case OPC_IPUTFIELD: case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD: {
      // The case labels admit only the get and put opcodes, and the gets come first, so one
      // comparison tells them apart.
      const bool get = op <= OPC_AGETFIELD;
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      if (get && !dreg) return false;
      // A volatile field is never a candidate, since each access to it has to reach memory.
      if (!slot_is_reg(s1) || (q->word0 & CA_UNRESOLVED) || !fb || (fb->access & ACC_VOLATILE)) return false;
      c->cls = EC_FIELD, c->type = int8_t(field_type_of(op, get ? OPC_IGETFIELD : OPC_IPUTFIELD));
      c->opcode = int16_t(opc_table_type[c->type].field_load);
      // The low four bits of this hash are the field's type code, which CreateOneExpressionMask
      // reads back to choose the alias bits.
      c->subop = int16_t(field_hash(fb->name, fb->signature));
      c->op1 = s1.reg, c->op2 = int64_t(fb->offset), c->flags = EF_OP2_CONST;
      if (IS_FINAL_FB(fb)) c->flags |= EF_FINAL;
      *copy = get;
      return true;
    }
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_AGETSTATIC:
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC: {
      const bool get = op <= OPC_AGETSTATIC;
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      if (get && !dreg) return false;
      if ((q->word0 & CA_UNRESOLVED) || !fb || (fb->access & ACC_VOLATILE)) return false;
      c->cls = EC_STATIC, c->type = int8_t(field_type_of(op, get ? OPC_IGETSTATIC : OPC_IPUTSTATIC));
      c->opcode = int16_t(opc_table_type[c->type].static_load);
      c->subop = int16_t(field_hash(fb->name, fb->signature));
      // A static has no base register, so op2 carries the field block's address. Both operands are
      // marked constant, which keeps the expression off the source lists.
      c->op1 = 0, c->op2 = int64_t(reinterpret_cast<uintptr_t>(fb)), c->flags = EF_OP1_CONST | EF_OP2_CONST;
      if (IS_FINAL_FB(fb)) c->flags |= EF_FINAL;
      *copy = get;
      return true;
    }
    default:
      return false;
  }
}

// Register r escapes in block b.
void escape(ginfo *g, uint32_t b, const opnd &s) {
  // Clearing vector 0 cancels an allocation made earlier in the block, and setting vector 1 stops
  // a fresh object arriving from predecessors. A later allocation into the register sets vector 0
  // again and wins, because exit = (entry & ~escaped) | fresh.
  if (!g->nescapeinfo || !slot_is_reg(s) || s.reg >= (g->reg_words << 6)) return;
  rv_clear(g->nescapeinfo[4 * b], s.reg);
  rv_set(g->nescapeinfo[4 * b + 1], s.reg);
}
// The same update for operands that come from an operand list as bare register numbers.
void escape_reg(ginfo *g, uint32_t b, uint32_t r) {
  if (!g->nescapeinfo || r >= (g->reg_words << 6)) return;
  rv_clear(g->nescapeinfo[4 * b], r);
  rv_set(g->nescapeinfo[4 * b + 1], r);
}

// Guards the bit vectors: with one word only registers 0 to 63 can be recorded.
bool reg_ok(const ginfo *g, const opnd &s) { return slot_is_reg(s) && s.reg < (g->reg_words << 6); }

// The facts and candidates of one quadruple.
void walk_quad(Walk &wk, bbattr *bb, cattr **slot) {
  ginfo *g = wk.g;
  minfo *mi = wk.mi;
  cattr *q = *slot;
  const unsigned op = cattr_opcode(q);
  const uint32_t prop = opc_info_quadruple[op];
  const opnd &d = q->slot[0], &s1 = q->slot[1];
  const uint32_t b = bb->id;
  // A write ends what was known of the old value. A copy passes the source's non-null state on,
  // but both registers count as escaped, since two names now reach one object. This has to come
  // before the switch, where an allocation marks its destination as fresh.
  if (reg_ok(g, d)) {
    escape(g, b, d);
    if ((prop & OPI_COPY) && reg_ok(g, s1)) {
      if (rv_test(wk.nonnull, s1.reg)) rv_set(wk.nonnull, d.reg);
      else rv_clear(wk.nonnull, d.reg);
      escape(g, b, s1);
    } else {
      rv_clear(wk.nonnull, d.reg);
    }
  }
  COMMONING_EXPR c;
  int copy = 1;
  // Constants moved into registers are collected only while constant propagation has not run, and
  // not for type 1. The table row must also supply both a move and a constant opcode.
  if (!(g->df->flags & DF_CONST_PROPAGATED) && (prop & (OPI_COPY | OPI_KNOWN_VALUE)) &&
      slot_form(s1) >= 3 && slot_form(s1) <= 6 && slot_is_reg(d) && slot_type(d) != 1 &&
      type_has_move(slot_type(d)) && opc_table_type[slot_type(d)].constant) {
    memset(&c, 0, sizeof c);
    c.cls = EC_UNARY;
    c.type = int8_t(slot_type(d));
    c.opcode = int16_t(opc_table_type[c.type].constant);
    c.op1 = slot_form(s1) == 4 ? -int64_t(s1.reg) : slot_form(s1) == 3 ? int64_t(s1.reg) : int64_t(q->constant);
    c.op2 = -1;
    c.flags = EF_OP1_CONST;
    AddExpression(mi, g, bb, &c, slot, 1);
  } else if (candidate(wk, bb, slot, &c, &copy)) {
    // The type is tested after candidate has run, so a dead quadruple is deleted even when its
    // type could not be collected.
    if (type_has_move(c.type)) AddExpression(mi, g, bb, &c, slot, copy);
  }
  if (!quad_live(q)) return;  // deleted as a dead result
  switch (op) {
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE:
      // Only a reference store lets an object escape, and it is the third operand, the stored
      // value, that does.
      if (op == OPC_AASTORE && quad_nsrc(q) == 3) {
        const oprand_node *a = quad_oprand_head(q);
        const oprand_node *v = a && a->next ? a->next->next : nullptr;
        if (v && (v->kind & 0xf) == 1) escape_reg(g, b, v->value);
      }
      break;
    case OPC_APUTFIELD: escape(g, b, q->slot[2]); break;
    case OPC_APUTSTATIC: escape(g, b, s1); break;
    case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
      if (reg_ok(g, d)) {
        // An allocation yields a non-null object that nothing else refers to yet.
        rv_set(wk.nonnull, d.reg);
        if (g->nescapeinfo) rv_set(g->nescapeinfo[4 * b], d.reg);
      }
      break;
    case OPC_NULLCHECK:
      if (reg_ok(g, s1)) {
        // A check on a register already known to be non-null is deleted unless NQNULLCHECK is set.
        // A check that stays proves the register non-null for the quadruples after it.
        if (rv_test(wk.nonnull, s1.reg) && !wk.nq_nullcheck) {
          ChangeNOP(mi, b, int32_t(slot - bb->cattr));
          return;
        }
        rv_set(wk.nonnull, s1.reg);
      }
      break;
    case OPC_AARGCOPY: escape(g, b, s1); break;
    case OPC_ACMOVE_A: case OPC_ACMOVE_I:
      // The operands are on a list here too; those at positions 2 and 3, counted from 0, escape.
      if (quad_nsrc(q) == 3) {
        const oprand_node *n = quad_oprand_head(q);
        for (int k = 0; n; n = n->next, k++)
          if ((k == 2 || k == 3) && (n->kind & 0xf) == 1) escape_reg(g, b, n->value);
      }
      break;
    case OPC_ICMP1: {
      const uint32_t i = uint32_t(slot - bb->cattr);
      // Only an OPC_INSTANCEOF directly before the comparison counts, and it is the object it
      // tested that is marked, not its result.
      if (i > 0) {
        const cattr *p = bb->cattr[i - 1];
        if (quad_live(p) && cattr_opcode(p) == OPC_INSTANCEOF && reg_ok(g, p->slot[1])) rv_set(wk.tested, p->slot[1].reg);
      }
      break;
    }
    case OPC_ACMP1:
      if (reg_ok(g, s1)) rv_set(wk.tested, s1.reg);
      break;
    case OPC_ICMP2: {
      const uint32_t i = uint32_t(slot - bb->cattr);
      // Looks for an index compared with a length loaded just before. If OPC_ARRAYLENGTH writes
      // register 5 and the comparison takes registers 3 and 5, in either order, then 3 is marked.
      if (!(q->word0 & TM_ARRAY_INDEX_TARGET) || i == 0) break;
      const cattr *p = bb->cattr[i - 1];
      if (!quad_live(p) || cattr_opcode(p) != OPC_ARRAYLENGTH || !slot_is_reg(p->slot[1])) break;
      const opnd &ld = p->slot[0], &a = q->slot[1], &c2 = q->slot[2];
      auto same = [](const opnd &x, const opnd &y) { return (x.kind & 0xff) == (y.kind & 0xff) && x.reg == y.reg; };
      if (same(ld, c2) && reg_ok(g, a)) rv_set(wk.lencompared, a.reg);
      else if (same(ld, a) && reg_ok(g, c2)) rv_set(wk.lencompared, c2.reg);
      break;
    }
    default:
      break;
  }
  // Execution passes a dereference only if its base was not null. The base is set before the
  // destination is cleared, so a load that overwrites its own base, such as r3 = r3.f, leaves r3
  // unknown.
  if ((prop & OPI_DEREFERENCE) && quad_nsrc(q) != 3 && reg_ok(g, s1) && (s1.kind & 0xff) == 0x21) {
    rv_set(wk.nonnull, s1.reg);
    if (reg_ok(g, d)) rv_clear(wk.nonnull, d.reg);
  }
}

// Sums the characters in pairs, the first times 128 plus the second: "ab" gives 97 * 128 + 98 =
// 12514, and folding in the value shifted right by 5 gives 12645. Null gives 0.
int32_t hstring(const char *s) {
  int32_t h = 0;
  if (!s) return 0;
  for (size_t i = 0; s[i]; i += 2) {
    const int32_t c1 = int8_t(s[i]);
    const int32_t c2 = s[i + 1] ? int8_t(s[i + 1]) : 0;
    h = int32_t(uint32_t(h) + (uint32_t(c1) << 7) + uint32_t(c2));
    // With an odd length the pair's second half is the terminator; stopping here keeps i += 2 from
    // stepping past it.
    if (!s[i + 1]) break;
  }
  return (h >> 5) ^ h;
}

}  // namespace

// The kind serves as subop in the key and selects the alias bits. An int load with subop 6 gets
// kind 10, which a store with that subop does not, so these two never share an entry.
int array_elem_kind(unsigned op, unsigned subop, bool load) {
  switch (op) {
    case OPC_IALOAD: case OPC_IASTORE: return load && subop == 6 ? 10 : int(subop);
    case OPC_LALOAD: case OPC_LASTORE: return 0;
    case OPC_FALOAD: case OPC_FASTORE: return 6;
    case OPC_DALOAD: case OPC_DASTORE: return 7;
    case OPC_AALOAD: case OPC_AASTORE: return 9;
    case OPC_TARGETTYPELOAD: return 4;
    default: return -1;
  }
}
int array_type(unsigned op) { return array_type_of(op); }

bool occurrence_raises(const cattr *q) { return quad_may_raise(q); }

// Name and signature are mixed, then the low four bits are replaced by a type code taken from the
// signature's first character: 'I' ends in 1, '[' in 9, and an unknown or missing signature in 10.
// The result is cut to 16 bits.
uint16_t field_hash(const char *name, const char *signature) {
  const uint32_t hn = uint32_t(hstring(name)), hs = uint32_t(hstring(signature));
  int code = 10;
  switch (signature ? signature[0] : 0) {
    case 'B': code = 3; break;
    case 'C': code = 5; break;
    case 'D': code = 7; break;
    case 'F': code = 6; break;
    case 'I': code = 1; break;
    case 'J': code = 0; break;
    case 'L': code = 8; break;
    case 'S': code = 4; break;
    case 'Z': code = 2; break;
    case '[': code = 9; break;
    default: break;
  }
  return uint16_t(((hn ^ hs ^ (hn >> 16) ^ (hs >> 16)) & ~15u) | uint32_t(code));
}

// Covers the fields that same_expr compares. Weights, type and template stay out, so they may
// change without moving the entry to another bucket.
uint32_t expr_key(const COMMONING_EXPR *e) {
  return (uint32_t(e->flags) << 16) ^ uint32_t(e->op1) ^ uint32_t(e->op2) ^
         ((uint32_t(int32_t(e->opcode)) << 20) | (uint32_t(int32_t(e->subop)) << 4) | uint32_t(int32_t(e->cls)));
}

// Comparing the hash first rejects most pairs cheaply, but it requires that expr_key has been
// stored in both. Equal hashes alone prove nothing, so the fields are compared as well.
bool same_expr(const COMMONING_EXPR *a, const COMMONING_EXPR *b) {
  return a->hash == b->hash && a->op1 == b->op1 && a->op2 == b->op2 && a->opcode == b->opcode &&
         a->subop == b->subop && a->flags == b->flags && a->cls == b->cls;
}

int IS_FINAL_FB(const FieldBlock *fb) {
  if (!fb || !(fb->access & ACC_FINAL)) return 0;
  // System.in, out and err are declared final, yet setIn, setOut and setErr replace them, so they
  // must not be treated as unchanging.
  if ((fb->access & ACC_STATIC) && fb->name && fb->clazz && fb->clazz->name &&
      !strcmp(fb->clazz->name, "java/lang/System") && (fb->clazz->access & ACC_FINAL) &&
      (!strcmp(fb->name, "in") || !strcmp(fb->name, "out") || !strcmp(fb->name, "err")))
    return 0;
  return 1;
}

uint64_t CreateOneExpressionMask(COMMONING_EXPR *e, ginfo *) {
  // Sets bits k, k + 10 and k + 20, and each class then keeps its own group of ten: fields 0 to 9,
  // statics 10 to 19, arrays 20 to 29. Kind 1 gives mask 0x2 for a field and 0x800 for a static. A
  // kind outside 0 to 31 gives no bits.
  auto spread = [](int k) -> uint32_t { return k >= 32 || k < 0 ? 0 : 0x100401u << k; };
  uint64_t m = 0;
  switch (e->cls) {
    case EC_FIELD: m = spread(e->subop & 15) & 0x3ff; break;
    case EC_STATIC: m = spread(e->subop & 15) & 0xffc00; break;
    case EC_ARRAY: {
      const int k = e->subop;
      if (e->opcode == OPC_TARGETTYPELOAD) m = 0;
      else if (k == 2 || k == 3) m = (1u << 22) | (1u << 23);
      else if (k == 8 || k == 9) m = (1u << 28) | (1u << 29);
      else if (k == 10) m = 1u << 23;
      else m = spread(k) & 0x3ff00000;
      break;
    }
    default: break;
  }
  e->mask = m;
  return m;
}

uint64_t CreateAllExpressionMask(minfo *, ginfo *g) {
  uint64_t m = 0;
  for (int i = 0; i < g->nexpr; i++) m |= CreateOneExpressionMask(&g->exprs[i], g);
  return m;
}

// An expression whose opcode dereferences is never movable: computed on a path where it was not
// computed before, it could fault on a null reference at a pc without a null-check record.
uint64_t CreateMovableMaskFallthrough(minfo *, ginfo *g, const uint64_t *tested, const uint64_t *lencompared) {
  uint64_t mv = 0;
  for (int i = 0; i < g->nexpr; i++) {
    const COMMONING_EXPR *e = &g->exprs[i];
    const uint32_t prop = opc_info_quadruple[uint8_t(e->opcode)];
    // The template is asked whether it may raise, because it is a real quadruple with its operands
    // while the entry holds only the key.
    if (quad_may_raise(&e->templ) || (prop & OPI_DEREFERENCE)) continue;
    if (!g->cost_benefit) {
      if (!(prop & 0x20880)) mv |= ebit(i);
      continue;
    }
    // With cost_benefit set, expressions of classes 1 to 3 are not movable whatever their
    // properties.
    if (e->cls == 1 || e->cls == 2 || e->cls == 3) continue;
    if (!(prop & 0x20880)) {
      mv |= ebit(i);
      continue;
    }
    // The remaining expressions lose movability if a register operand was tested or compared with
    // an array length anywhere in the method; the two vectors do not record where that happened.
    bool ok = true;
    auto check = [&](int64_t v, uint16_t cbit) {
      if (e->flags & cbit || v < 0 || uint64_t(v) >= (uint64_t(g->reg_words) << 6)) return;
      if (rv_test(tested, uint32_t(v)) || rv_test(lencompared, uint32_t(v))) ok = false;
    };
    check(e->op1, EF_OP1_CONST);
    check(e->op2, EF_OP2_CONST);
    if (ok) mv |= ebit(i);
  }
  return mv;
}

// Higher scores sort first, and ties go by the low 32 bits of op1, ascending. A result of 0 leaves
// two entries in the order they were found.
int comp_expr(const COMMONING_EXPR *a, const COMMONING_EXPR *b) {
  if (a->score != b->score) return a->score > b->score ? -1 : 1;
  const int32_t x = int32_t(uint32_t(a->op1)), y = int32_t(uint32_t(b->op1));
  return x < y ? -1 : x > y ? 1 : 0;
}

// Take an int addition with a summed weight of 14 and neither 0xC000 flag: 14 * 9 / 8 = 15.75,
// times 6 / 5 = 18.9, times 4 / 5 = 15.12, stored as 15. A sum below 2 skips the factors.
void score_expr(ginfo *g, COMMONING_EXPR *e) {
  double s = double(e->weight) + double(e->putweight);
  if (s >= 2.0) {
    if (e->cls == EC_ARITH && (e->subop == 3 || (e->subop >= 7 && e->subop <= 13))) s = s + s;
    if (e->opcode == OPC_INSTANCEOF) s = (s * 3.0) * 0.5;
    if (!(e->flags & 0xC000)) s = (s * 9.0) * 0.125;
    if (e->type == 2 || e->type == 6) s = (s * 4.0) / 3.0;
    else if (e->type == 1) s = (s * 6.0) / 5.0;
    if (e->cls == EC_ARITH) {
      if (e->type == 3 && e->opcode != OPC_DIV_REM) s = (s * 4.0) / 5.0;
      s = (s * 4.0) / 5.0;
    }
  }
  e->score = int32_t(s);
  // Fields and statics of type 1 or 2 are spared the minimum while specialisation is on, so a
  // single load of weight 1 keeps its score.
  const bool spec = g->specialize && (e->cls == EC_FIELD || e->cls == EC_STATIC) && (e->type == 1 || e->type == 2);
  const uint32_t t = uint32_t(e->type) < 9 ? uint32_t(e->type) : 0;
  if (!spec && uint32_t(e->score) < g->minscore[t]) e->score = 0;
}

// A register is fresh on entry to a block only if it is fresh at the end of the predecessors that
// pass their state on. Entry vectors therefore start with all bits set and only lose bits, which
// makes the loop end. The first block of the order is left out, so it does not start by assuming
// fresh objects.
void Iterate_nescapeinfo(minfo *mi, ginfo *g) {
  const uint32_t nbb = mi->n_bb, W = g->reg_words;
  const uint32_t bw = (nbb + 63) >> 6;
  if (!g->worklist) g->worklist = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * bw));
  memset(g->worklist, 0xff, 8ull * bw);
  auto vec = [&](uint32_t b, int k) { return g->nescapeinfo[4 * b + k]; };
  for (int k = 1; k < g->ndfs; k++) memset(vec(g->dfs[k], 2), 0xff, 8ull * W);
  bool changed = true;
  while (changed) {
    changed = false;
    for (int k = 0; k < g->ndfs; k++) {
      const uint32_t b = g->dfs[k];
      if (!rv_test(g->worklist, b)) continue;
      rv_clear(g->worklist, b);
      uint64_t *G = vec(b, 0), *K = vec(b, 1), *I = vec(b, 2), *O = vec(b, 3);
      for (uint32_t w = 0; w < W; w++) O[w] = (I[w] & ~K[w]) | G[w];
      bbattr *bb = mi->bbattr[b];
      if ((bb->flags2 & BB2_XFER_BLOCK2) && !(bb->flags2 & 0x100000)) continue;
      const uint32_t ns = bb_n_succ(mi, bb);
      for (uint32_t s = 0; s < ns; s++) {
        int32_t sid = bb->succ[s];
        // A successor may be stored negated; its magnitude is the block id.
        if (sid < 0) sid = -sid;
        if (uint32_t(sid) >= nbb) continue;
        uint64_t *SI = vec(uint32_t(sid), 2);
        bool ch = false;
        for (uint32_t w = 0; w < W; w++) {
          // With entry bits 110 and exit bits 011 the entry becomes 010. It has changed, so the
          // successor goes back on the worklist.
          const uint64_t n = SI[w] & O[w];
          if (n != SI[w]) SI[w] = n, ch = true;
        }
        if (ch) {
          rv_set(g->worklist, uint32_t(sid));
          changed = true;
        }
      }
    }
  }
}

// Returns the number of expressions kept; with 0 the masks, maps and lists are not made and run
// stops.
int64_t Commoning_Create_Table(minfo *mi, ginfo *g) {
  const uint32_t nbb = mi->n_bb, W = g->reg_words;
  uint32_t ncode = 0;
  for (uint32_t b = 0; b < nbb; b++)
    if (mi->bbattr[b]) ncode += mi->bbattr[b]->n_cattr;
  g->ncode = int32_t(ncode);
  g->exprmap = static_cast<int8_t **>(run_alloc(mi, g, sizeof(int8_t *) * nbb));
  // One byte per quadruple, where -1 means no expression. The extra byte keeps the array from
  // being empty.
  g->exprmapbase = static_cast<int8_t *>(run_alloc(mi, g, ncode + 1, false));
  memset(g->exprmapbase, 0xff, ncode + 1);
  for (uint32_t b = 0, at = 0; b < nbb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb) continue;
    // Pad blocks and empty blocks get no row, so users of exprmap must test the pointer. The
    // offset still advances past a pad block's quadruples.
    if (bb->n_cattr && !block_is_pad(bb)) g->exprmap[b] = g->exprmapbase + at;
    at += bb->n_cattr;
  }
  Walk wk{mi, g, nullptr, nullptr, nullptr, nullptr, option("NQNULLCHECK")};
  wk.tested = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * W));
  wk.lencompared = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * W));
  wk.nonnull = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * W));
  wk.entry_nonnull = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * W));
  // Local 0 of an instance method holds the receiver, which cannot be null on entry.
  if (mi->mb && !(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE)) rv_set(wk.entry_nonnull, 0);
  uint32_t prev = 0;
  for (int k = 0; k < g->ndfs; k++) {
    const uint32_t b = g->dfs[k];
    bbattr *bb = mi->bbattr[b];
    if (!bb || !bb->n_cattr || block_is_pad(bb)) continue;
    bool carry = false;
    // Non-null facts flow on only from the block walked just before, and only if it is the sole
    // predecessor and names this block among its first two successors. Elsewhere another path
    // could arrive with a null, so the entry vector is restored.
    if (bb->n_pred == 1 && prev) {
      bbattr *p = mi->bbattr[prev];
      const uint32_t ns = bb_n_succ(mi, p);
      carry = (ns >= 1 && uint32_t(p->succ[0]) == b) || (ns >= 2 && uint32_t(p->succ[1]) == b);
    }
    if (!carry) memcpy(wk.nonnull, wk.entry_nonnull, 8ull * W);
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (quad_live(bb->cattr[i])) walk_quad(wk, bb, &bb->cattr[i]);
    // Notes whether some object is still fresh at the end of its block; if there is none, run
    // skips the iteration.
    if (g->nescapeinfo)
      for (uint32_t w = 0; w < W; w++)
        if (g->nescapeinfo[4 * b][w]) g->escapeany = 1;
    prev = b;
  }
  // Scores, the stable sort and the cut.
  for (int i = 0; i < g->nexpr; i++) score_expr(g, &g->exprs[i]);
  // An insertion sort that moves whole entries, which is possible because nothing points at them
  // yet. The strict comparison keeps equal entries in order.
  for (int i = 1; i < g->nexpr; i++) {
    COMMONING_EXPR t = g->exprs[i];
    int j = i;
    for (; j > 0 && comp_expr(&t, &g->exprs[j - 1]) < 0; j--) g->exprs[j] = g->exprs[j - 1];
    g->exprs[j] = t;
  }
  // Entries are in falling order of score, so trimming the tail removes each one below the floor.
  // Specialisation lowers the floor to 1, which lets the fields spared by score_expr through.
  const int32_t floor = g->specialize ? 1 : 2;
  while (g->nexpr > 0 && g->exprs[g->nexpr - 1].score < floor) g->nexpr--;
  // Expression sets are 64-bit words with one bit per index, hence the limit.
  if (g->nexpr > kMaxExpr) g->nexpr = kMaxExpr;
  // Set before the early return; run sizes its set arrays by it.
  g->nrec = int32_t(nbb);
  if (g->nexpr == 0) return 0;
  g->allmask = CreateAllExpressionMask(mi, g);
  g->movable = CreateMovableMaskFallthrough(mi, g, wk.tested, wk.lencompared);
  // Collects the registers that receive an OPC_INSTANCEOF result.
  g->useinstanceof = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * W));
  for (uint32_t b = 1; b < nbb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || !bb->n_cattr || block_is_pad(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      if (quad_live(q) && cattr_opcode(q) == OPC_INSTANCEOF && reg_ok(g, q->slot[0])) rv_set(g->useinstanceof, q->slot[0].reg);
    }
  }
  // Occurrences of entries that were cut are never visited, so their quadruples keep -1.
  for (int e = g->nexpr - 1; e >= 0; e--)
    for (OccNode *n = g->exprs[e].occurrences; n; n = n->next) {
      const uint32_t b = n->position >> 16, i = n->position & 0xffff;
      if (g->exprmap[b]) g->exprmap[b][i] = int8_t(e);
    }
  memset(g->hashtbl, 0, sizeof g->hashtbl);
  g->srctable = static_cast<ListNode *>(run_alloc(mi, g, sizeof(ListNode) * (uint64_t(mi->nlocals) + 1)));
  g->nsrc = mi->nlocals;
  // Seeds the pool that new_list_node draws from; more source links than this make it fetch
  // further chunks.
  const int first = 2 * g->nexpr > 64 ? 2 * g->nexpr : 64;
  g->pool = static_cast<ListNode *>(run_alloc(mi, g, sizeof(ListNode) * first));
  g->pool_left = first;
  auto file = [&](ListNode *head, COMMONING_EXPR *e) {
    // A bucket's head holds the first expression itself, and later ones are linked in right behind
    // it.
    if (!head->expr) {
      head->expr = e;
      return;
    }
    ListNode *n = new_list_node(mi, g);
    n->expr = e;
    n->next = head->next;
    head->next = n;
  };
  auto src = [&](int64_t r, COMMONING_EXPR *e) {
    // Skips the -1 of a missing operand and registers outside the table. Unlike a bucket, a source
    // list leaves its head without an expression, so readers start at next.
    if (r < 0 || r >= mi->nlocals) return;
    ListNode *n = new_list_node(mi, g);
    n->expr = e;
    n->next = g->srctable[r].next;
    g->srctable[r].next = n;
  };
  for (int e = 0; e < g->nexpr; e++) {
    COMMONING_EXPR *x = &g->exprs[e];
    file(&g->hashtbl[x->hash % kBuckets], x);
    if (!(x->flags & EF_OP1_CONST)) {
      src(x->op1, x);
      // A pair occupies two registers, so the expression is listed under both and a write to
      // either half finds it.
      if (x->flags & EF_OP1_PAIR) src(x->op1 + 1, x);
    }
    if (!(x->flags & EF_OP2_CONST)) {
      src(x->op2, x);
      if (x->flags & EF_OP2_PAIR) src(x->op2 + 1, x);
    }
  }
  return g->nexpr;
}

}  // namespace commoning
