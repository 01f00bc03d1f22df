// Idiom patterns. A diamond: B1 ends in a two-way branch, its first successor B2 (taken when the
// condition is false) and its second B3 (taken when true) both lead to the join B4. Maximum,
// minimum and absolute value are recognised for int and long only: the float and double forms
// differ from the source for -0.0 and NaN (fcmpl and fcmpg order NaN differently, and the source
// keeps the sign of a zero), so those diamonds stay as they are.
#include "frontend/idiom.h"

#include <cstring>
#include <initializer_list>

#include "frontend/straighten.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"

namespace {

inline unsigned op_of(const cattr *c) { return cattr_opcode(c); }
inline cattr *last_of(const bbattr *b) { return b->n_cattr ? b->cattr[b->n_cattr - 1] : nullptr; }
inline int64_t const_value(const cattr *c) { return (int64_t)c->constant; }

bool option_on(const char *name) { return (optionsSet[0] || optionsSet[1]) && queryOption(name); }

// Same try region: inside a try range both are, with one region number; outside neither is.
bool same_try_region(const bbattr *a, const bbattr *b) {
  bool ta = (a->flags & BB_IN_TRY) != 0, tb = (b->flags & BB_IN_TRY) != 0;
  if (ta) return tb && a->try_region == b->try_region;
  return !tb;
}

// A new code attribute: zero but for its opcode, sub-operation, cflags 0x8, pc -1 and the oflags
// top nibble of a freshly translated attribute.
cattr *new_attr(minfo *mi, unsigned opcode, uint16_t subop) {
  cattr *c = take_cattr_record(mi);
  c->word0 = opcode;
  c->subop_h0 = subop;
  c->cflags = CF_CONST_OPERAND;
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE;
  return c;
}

bool is_load_of(const cattr *c, unsigned load, unsigned cnst) {
  unsigned op = op_of(c);
  return op == load || op == cnst;
}

// Two loads are the same with the same opcode and local, two constants with the same opcode and
// value.
bool same_value(const cattr *a, const cattr *b) {
  if (op_of(a) != op_of(b)) return false;
  switch (op_of(a)) {
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD:
      return a->subop_h0 == b->subop_h0;
    default:
      return a->constant == b->constant;
  }
}

void clear_expectations(bbattr *b) {
  b->flags &= ~BB_TAKEN;
  b->flags2 &= ~BB2_NOT_TAKEN;
}

uint32_t code_count(const bbattr *b) { return b->n_cattr; }

// Installs B1's new code: `keep` of its own attributes, then `n_new` new ones, then (joining)
// B4's. The table is as long as what it holds.
void install_code(minfo *mi, bbattr *b1, uint32_t keep, cattr *const *add, uint32_t n_new,
                  const bbattr *b4) {
  uint32_t tail = b4 ? b4->n_cattr : 0;
  uint32_t size = keep + n_new + tail;
  cattr **table = b1->cattr;
  if (size > b1->cattr_capacity) {
    table = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * (size ? size : 1));
    catbl_ncopy(table, b1->cattr, keep);
    b1->cattr_capacity = size;
  }
  for (uint32_t i = 0; i < n_new; i++) table[keep + i] = add[i];
  if (tail) catbl_ncopy(table + keep + n_new, b4->cattr, tail);
  b1->cattr = table;
  b1->n_cattr = size;
}

// The end of the maximum/minimum and absolute-value rewrites (and of not when it can join): B4
// joins B1 when only the diamond reaches it and it lies in B1's try region; otherwise B1 goes on
// to B4.
bool can_join(const bbattr *b1, const bbattr *b4) { return b4->n_pred == 2 && same_try_region(b1, b4); }

void finish_diamond(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4, uint32_t keep,
                    cattr *const *add, uint32_t n_new, bool is_not) {
  if (can_join(b1, b4)) {
    // The new table: B1's kept attributes, the idiom's, then B4's.
    uint32_t size = keep + n_new + b4->n_cattr;
    cattr **table = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * (size ? size : 1));
    catbl_ncopy(table, b1->cattr, keep);
    b1->cattr = table;
    b1->cattr_capacity = size;
    install_code(mi, b1, keep, add, n_new, b4);
    bbattr_merge(mi, b1, b4);
    set_unreachable(b2);
    set_unreachable(b3);
    set_unreachable(b4);
    clear_expectations(b1);
    if (is_not) b1->flags |= BB_BOOLNOT;
    return;
  }
  install_code(mi, b1, keep, add, n_new, nullptr);
  b1->n_succ = 1;
  b1->succ[0] = (int32_t)b4->id;
  if (b4->n_pred > 0) b4->n_pred--;
  set_unreachable(b2);
  set_unreachable(b3);
  clear_expectations(b1);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Block helpers.

void set_unreachable(bbattr *b) {
  b->flags |= BB_DELETED;
  b->n_pred = 0;
  b->n_succ = 0;
  b->succ = nullptr;
  b->n_cattr = 0;
  b->cattr = nullptr;
  b->cattr_capacity = 0;
}

void bbattr_merge(minfo *mi, bbattr *b1, bbattr *b4) {
  b1->flags = (b1->flags | b4->flags) & ~BB_DELETED;
  b1->n_succ = b4->n_succ;
  b1->succ = b4->succ;
  uint32_t exit = mi->n_bb - 1;
  bool to_exit = false;
  for (uint32_t i = 0; i < b4->n_succ; i++) to_exit |= b4->succ[i] == (int32_t)exit;
  b4->n_succ = 0;
  b4->succ = nullptr;
  if (to_exit) {
    bbattr *x = mi->bbattr[exit];
    for (uint32_t i = 0; i < x->n_pred; i++)
      if (x->succ[i] == (int32_t)b4->id) x->succ[i] = (int32_t)b1->id;
  }
  if (!(b4->flags & BB_LOOP) || b4->loop_index < 0 || (uint32_t)b4->loop_index >= mi->n_loop) return;
  linfo *li = mi->linfo[b4->loop_index];
  auto fix = [&](lattr *la) {
    if (!la) return;
    bool has_b1 = false;
    for (uint32_t i = 0; i < la->n_member; i++) has_b1 |= la->member[i] == b1;
    for (uint32_t i = 0; i < la->n_member; i++) {
      if (la->member[i] != b4) continue;
      if (has_b1) {
        la->member[i] = la->member[--la->n_member];
        i--;
      } else {
        la->member[i] = b1;
        has_b1 = true;
      }
    }
    for (int16_t i = 0; la->exit && i < la->n_exit; i++)
      if (la->exit[i] == b4->id) la->exit[i] = b1->id;
    if (la->entry == (int32_t)b4->id) la->entry = (int32_t)b1->id;
    if (la->header == b4) la->header = b1;
  };
  if ((li->flags & LI_FLAT) || !li->level) {
    fix(li->outermost);
  } else {
    for (int k = 0; k < li->n_level; k++) fix(li->level[k]);
  }
}

// ---------------------------------------------------------------------------------------------
// Logical not: an int 1 when x is 0, else 0. The branch tests x == 0 with 0 on the fall-through
// and 1 on the taken side, or x != 0 with 1 on the fall-through and 0 on the taken side (the shape
// javac gives to x == 0 ? 1 : 0).

static bool not_shape(const bbattr *b1, const bbattr *b2, const bbattr *b3) {
  const cattr *br = last_of(b1);
  if (!br || op_of(br) != OPC_ICMP1) return false;
  if (b2->n_cattr != 2 || b3->n_cattr != 1) return false;
  const cattr *v2 = b2->cattr[0], *g = b2->cattr[1], *v3 = b3->cattr[0];
  if (op_of(v2) != OPC_ICONST || op_of(g) != OPC_GOTO || op_of(v3) != OPC_ICONST) return false;
  int64_t a = const_value(v2), b = const_value(v3);
  if (br->subop_h0 == 2) return a == 0 && b == 1;
  if (br->subop_h0 == 3) return a == 1 && b == 0;
  return false;
}

void gen_not_without_bbfusion(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  (void)mi;
  cattr *br = last_of(b1);
  br->word0 = (br->word0 & ~CA_OPCODE_MASK) | OPC_IOP1;
  br->subop_h0 = OPU_NOT;
  b1->n_succ = 1;
  b1->succ[0] = (int32_t)b2->id;
  for (bbattr *b : {b2, b3})
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      memset(c, 0, sizeof(cattr));
      c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
      c->cflags = CF_CONST_OPERAND;
    }
  b2->succ[0] = (int32_t)b3->id;
  if (b4->n_pred > 0) b4->n_pred--;
}

int is_opc_not_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  if (!not_shape(b1, b2, b3)) return 0;
  if (!can_join(b1, b4)) {
    gen_not_without_bbfusion(mi, b1, b2, b3, b4);
    return 1;
  }
  cattr *br = last_of(b1);
  br->word0 = (br->word0 & ~CA_OPCODE_MASK) | OPC_IOP1;
  br->subop_h0 = OPU_NOT;
  cattr *add[1] = {br};
  finish_diamond(mi, b1, b2, b3, b4, b1->n_cattr - 1, add, 1, true);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Maximum and minimum.

// 7 maximum, 8 minimum, 0 neither: with condition 4 or 5 (less) B2 choosing x and B3 y is the
// maximum, the other way round the minimum; with 6 or 7 (greater) the two swap.
static int maxmin_kind(uint16_t cond, const cattr *x, const cattr *y, const cattr *l2, const cattr *l3) {
  bool x2y3 = same_value(l2, x) && same_value(l3, y);
  bool y2x3 = same_value(l2, y) && same_value(l3, x);
  if (cond == 4 || cond == 5) return x2y3 ? OPB_MAX : y2x3 ? OPB_MIN : 0;
  if (cond == 6 || cond == 7) return y2x3 ? OPB_MAX : x2y3 ? OPB_MIN : 0;
  return 0;
}

int is_opc_maxmin_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  uint32_t n = b1->n_cattr;
  cattr *br = last_of(b1);
  if (!br || n < 3) return 0;
  unsigned bop = op_of(br);
  uint16_t cond = br->subop_h0;
  if (cond < 4 || cond > 7) return 0;
  if (bop == OPC_ICMP2) {
    cattr *x = b1->cattr[n - 3], *y = b1->cattr[n - 2];
    if (!is_load_of(x, OPC_ILOAD, OPC_ICONST) || !is_load_of(y, OPC_ILOAD, OPC_ICONST)) return 0;
    bool stored = b2->n_cattr == 3;
    if (stored) {
      if (b3->n_cattr != 2) return 0;
      const cattr *s2 = b2->cattr[1], *s3 = b3->cattr[1];
      if (op_of(s2) != OPC_ISTORE || op_of(s3) != OPC_ISTORE || s2->subop_h0 != s3->subop_h0) return 0;
    } else if (b2->n_cattr != 2 || b3->n_cattr != 1) {
      return 0;
    }
    const cattr *l2 = b2->cattr[0], *l3 = b3->cattr[0];
    if (op_of(b2->cattr[b2->n_cattr - 1]) != OPC_GOTO) return 0;
    if (!is_load_of(l2, OPC_ILOAD, OPC_ICONST) || !is_load_of(l3, OPC_ILOAD, OPC_ICONST)) return 0;
    int kind = maxmin_kind(cond, x, y, l2, l3);
    if (!kind) return 0;
    uint16_t local = stored ? b2->cattr[1]->subop_h0 : 0;
    br->word0 = (br->word0 & ~CA_OPCODE_MASK) | OPC_IOP2;
    br->subop_h0 = (uint16_t)kind;
    cattr *add[2] = {br, nullptr};
    uint32_t n_new = 1;
    if (stored) add[n_new++] = new_attr(mi, OPC_ISTORE, local);
    finish_diamond(mi, b1, b2, b3, b4, n - 1, add, n_new, false);
    return 1;
  }
  if (bop == OPC_ICMP1 && n >= 4 && op_of(b1->cattr[n - 2]) == OPC_LCMP2) {
    cattr *x = b1->cattr[n - 4], *y = b1->cattr[n - 3], *cmp = b1->cattr[n - 2];
    if (!is_load_of(x, OPC_LLOAD, OPC_LCONST) || !is_load_of(y, OPC_LLOAD, OPC_LCONST)) return 0;
    if (b2->n_cattr != 2 || b3->n_cattr != 1 || op_of(b2->cattr[1]) != OPC_GOTO) return 0;
    const cattr *l2 = b2->cattr[0], *l3 = b3->cattr[0];
    if (!is_load_of(l2, OPC_LLOAD, OPC_LCONST) || !is_load_of(l3, OPC_LLOAD, OPC_LCONST)) return 0;
    int kind = maxmin_kind(cond, x, y, l2, l3);
    if (!kind) return 0;
    cmp->word0 = (cmp->word0 & ~CA_OPCODE_MASK) | OPC_LOP2;
    cmp->subop_h0 = (uint16_t)kind;
    cattr *add[1] = {cmp};
    finish_diamond(mi, b1, b2, b3, b4, n - 2, add, 1, false);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Absolute value.

// B2 and B3 load v, one of them then negates it; `neg_in_b2` says which one must.
static bool abs_arms(const bbattr *b2, const bbattr *b3, unsigned load, unsigned unary,
                     uint16_t local, bool neg_in_b2) {
  auto is_v = [&](const cattr *c) { return op_of(c) == load && c->subop_h0 == local; };
  auto is_neg = [&](const cattr *c) { return op_of(c) == unary && c->subop_h0 == OPU_NEG; };
  if (neg_in_b2) {
    return b2->n_cattr == 3 && is_v(b2->cattr[0]) && is_neg(b2->cattr[1]) &&
           op_of(b2->cattr[2]) == OPC_GOTO && b3->n_cattr == 1 && is_v(b3->cattr[0]);
  }
  return b2->n_cattr == 2 && is_v(b2->cattr[0]) && op_of(b2->cattr[1]) == OPC_GOTO &&
         b3->n_cattr == 2 && is_v(b3->cattr[0]) && is_neg(b3->cattr[1]);
}

int is_opc_abs_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  uint32_t n = b1->n_cattr;
  cattr *br = last_of(b1);
  if (!br || op_of(br) != OPC_ICMP1 || n < 2) return 0;
  uint16_t cond = br->subop_h0;
  if (cond < 4 || cond > 7) return 0;
  bool greater = cond == 6 || cond == 7;  // v > 0 or v >= 0 with v first: the negate is in B2
  if (op_of(b1->cattr[n - 2]) == OPC_ILOAD) {
    uint16_t v = b1->cattr[n - 2]->subop_h0;
    if (!abs_arms(b2, b3, OPC_ILOAD, OPC_IOP1, v, greater)) return 0;
    br->word0 = (br->word0 & ~CA_OPCODE_MASK) | OPC_IOP1;
    br->subop_h0 = OPU_ABS;
    cattr *add[1] = {br};
    finish_diamond(mi, b1, b2, b3, b4, n - 1, add, 1, false);
    return 1;
  }
  if (n < 4 || op_of(b1->cattr[n - 2]) != OPC_LCMP2) return 0;
  cattr *a = b1->cattr[n - 4], *b = b1->cattr[n - 3], *cmp = b1->cattr[n - 2];
  bool v_first = op_of(a) == OPC_LLOAD && op_of(b) == OPC_LCONST && b->constant == 0;
  bool zero_first = op_of(a) == OPC_LCONST && a->constant == 0 && op_of(b) == OPC_LLOAD;
  if (!v_first && !zero_first) return 0;
  uint16_t v = v_first ? a->subop_h0 : b->subop_h0;
  if (!abs_arms(b2, b3, OPC_LLOAD, OPC_LOP1, v, v_first ? greater : !greater)) return 0;
  if (zero_first) {
    // The constant's record becomes the load of v; the load itself is dropped.
    a->word0 = (a->word0 & ~(CA_OPCODE_MASK | CA_LCONST_FITS_INT)) | OPC_LLOAD;
    a->subop_h0 = v;
    a->constant = 0;
    a->pc = -1;
  }
  cmp->word0 = (cmp->word0 & ~CA_OPCODE_MASK) | OPC_LOP1;
  cmp->subop_h0 = OPU_ABS;
  cattr *add[1] = {cmp};
  finish_diamond(mi, b1, b2, b3, b4, n - 3, add, 1, false);
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Conditional moves.

namespace {

enum value_class { V_NONE, V_INT, V_REF, V_OTHER };

bool is_store(unsigned op) {
  return op == OPC_ISTORE || op == OPC_LSTORE || op == OPC_FSTORE || op == OPC_DSTORE ||
         op == OPC_ASTORE;
}

// The kind of a value attribute, V_NONE when it is no constant or load (or an unresolved
// constant of another method's code).
value_class value_of(const bbattr *b1, const bbattr *bx, const cattr *c) {
  unsigned op = op_of(c);
  switch (op) {
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: case OPC_ACONST:
    case OPC_SCONST:
      if ((c->word0 & CA_UNRESOLVED) && b1->mb != bx->mb) return V_NONE;
      break;
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD:
      break;
    default:
      return V_NONE;
  }
  if (op == OPC_ILOAD || op == OPC_ICONST) return V_INT;
  if (op == OPC_ALOAD || op == OPC_ACONST) return V_REF;
  return V_OTHER;
}

bool same_goto(const cattr *a, const cattr *b) {
  return op_of(a) == OPC_GOTO && op_of(b) == OPC_GOTO && cattr_kind(a) == cattr_kind(b) &&
         a->target == b->target;
}

bool same_store(const cattr *a, const cattr *b) {
  return op_of(a) == op_of(b) && a->subop_h0 == b->subop_h0;
}

}  // namespace

int generate_xcmovei(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  uint32_t n = b1->n_cattr;
  cattr *br = last_of(b1);
  unsigned bop = op_of(br);
  cattr *v2 = b2->cattr[0], *v3 = b3->cattr[0];
  cattr *s2 = b2->n_cattr == 3 ? b2->cattr[1] : nullptr;
  cattr *g2 = b2->cattr[b2->n_cattr - 1];
  value_class k = value_of(b1, b2, v2);
  if (k != V_INT && k != V_REF) return 1;
  bool int_compare = bop == OPC_ICMP1 || bop == OPC_ICMP2;
  unsigned move = k == V_INT ? (int_compare ? OPC_ICMOVE_I : OPC_ICMOVE_A)
                             : (int_compare ? OPC_ACMOVE_I : OPC_ACMOVE_A);
  cattr *add[6];
  uint32_t n_new = 0;
  bool implied = false;
  if (bop == OPC_ICMP1) {
    add[n_new++] = new_attr(mi, OPC_ICONST, 0);
    implied = true;
  } else if (bop == OPC_ACMP1) {
    add[n_new++] = new_attr(mi, OPC_ACONST, 0);
    implied = true;
  }
  add[n_new++] = v3;
  add[n_new++] = v2;
  add[n_new++] = new_attr(mi, move, br->subop_h0);
  if (s2) add[n_new++] = s2;
  add[n_new++] = g2;
  // Room for the old count and six more.
  cattr **table = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * (n + 6));
  catbl_ncopy(table, b1->cattr, n - 1);
  for (uint32_t i = 0; i < n_new; i++) table[n - 1 + i] = add[i];
  b1->cattr = table;
  b1->cattr_capacity = n + 6;
  b1->n_cattr = n - 1 + n_new;
  mi->maxstack = (uint16_t)(mi->maxstack + (implied ? 3 : 2));
  b1->n_succ = 1;
  b1->succ[0] = (int32_t)b4->id;
  if (b4->n_pred > 0) b4->n_pred--;
  set_unreachable(b2);
  set_unreachable(b3);
  clear_expectations(b1);
  return 0;
}

int is_opc_xcmove_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  uint32_t n = b1->n_cattr;
  cattr *br = last_of(b1);
  if (!br) return 0;
  unsigned bop = op_of(br);
  if (bop != OPC_ICMP1 && bop != OPC_ICMP2 && bop != OPC_ACMP1 && bop != OPC_ACMP2) return 0;
  if (n >= 2) {
    unsigned prev = op_of(b1->cattr[n - 2]);
    if (prev == OPC_LCMP2 || prev == OPC_FCMP2 || prev == OPC_DCMP2) return 0;
  }
  if (b2->n_cattr < 2 || b2->n_cattr > 3 || b3->n_cattr < 1 || b3->n_cattr > 3) return 0;
  const cattr *g2 = b2->cattr[b2->n_cattr - 1];
  if (op_of(g2) != OPC_GOTO) return 0;
  const cattr *s2 = nullptr;
  if (b2->n_cattr == 3) {
    s2 = b2->cattr[1];
    if (!is_store(op_of(s2))) return 0;
  }
  value_class k2 = value_of(b1, b2, b2->cattr[0]);
  value_class k3 = value_of(b1, b3, b3->cattr[0]);
  if (k2 == V_NONE || k3 == V_NONE) return 0;
  switch (b3->n_cattr) {
    case 1:
      if (s2) return 0;
      break;
    case 2:
      if (s2 ? !same_store(b3->cattr[1], s2) : !same_goto(b3->cattr[1], g2)) return 0;
      break;
    case 3:
      if (!s2 || !same_store(b3->cattr[1], s2) || !same_goto(b3->cattr[2], g2)) return 0;
      break;
  }
  // Only int and reference values move; both sides carry the same kind.
  if (k2 != k3 || (k2 != V_INT && k2 != V_REF)) return 0;
  return generate_xcmovei(mi, b1, b2, b3, b4) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// The walk.

int try_to_gen_extend_bytecode(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4) {
  if (b2->n_succ > 0 && b2->succ[0] == (int32_t)b3->id) return 0;
  uint32_t before = code_count(b1) + code_count(b2) + code_count(b3) + code_count(b4);
  int done = is_opc_not_sequence(mi, b1, b2, b3, b4) || is_opc_maxmin_sequence(mi, b1, b2, b3, b4) ||
             is_opc_abs_sequence(mi, b1, b2, b3, b4) || is_opc_xcmove_sequence(mi, b1, b2, b3, b4);
  if (!done) return 0;
  uint32_t after = code_count(b1) + code_count(b2) + code_count(b3) + code_count(b4);
  mi->n_code -= before - after;
  return 1;
}

// The next block of the walk (its own rule, not the depth-first builds'): in mode 1 the successors
// are looked at from the last to the first for an unvisited one that is preferred (one that leaves
// the block's loop; the first successor of a block whose branch is expected taken; otherwise one
// whose own first successor is the exit pad), else the last unvisited one is taken in mode 2; in
// mode 2 the last unvisited one below the given index.
static int dfs_search_next_path(minfo *mi, const uint64_t *visited, bbattr *b, int64_t index,
                                int64_t mode, bbattr **out, int64_t *out_index, int64_t *out_mode) {
  uint32_t exit = mi->n_bb - 1;
  auto succ_id = [&](int64_t i) -> uint32_t {
    int32_t v = b->succ[i];
    return (uint32_t)(v < 0 ? -v : v);
  };
  auto usable = [&](uint32_t id) { return id < mi->n_bb && !dfs_visited(visited, id); };
  int64_t n = (int64_t)b->n_succ;
  if (mode == 1) {
    for (int64_t i = n - 1; i >= 0; i--) {
      uint32_t id = succ_id(i);
      if (!usable(id)) continue;
      const bbattr *s = mi->bbattr[id];
      bool preferred;
      if ((b->flags & BB_LOOP) && !(b->flags & BB_FLAT_LOOP))
        preferred = !(s->flags & BB_LOOP) || s->loop_index != b->loop_index;
      else if (b->flags & BB_TAKEN)
        preferred = i == 0;
      else
        preferred = s->n_succ > 0 && s->succ[0] == (int32_t)exit;
      if (preferred) {
        *out = mi->bbattr[id];
        *out_index = i;
        *out_mode = 1;
        return 1;
      }
    }
    index = n;
  }
  if (index > n) index = n;
  for (int64_t i = index - 1; i >= 0; i--) {
    uint32_t id = succ_id(i);
    if (!usable(id)) continue;
    *out = mi->bbattr[id];
    *out_index = i;
    *out_mode = 2;
    return 1;
  }
  return 0;
}

static void visit_block(minfo *mi, bbattr *b, ideom_statistics *stats, bool pseudo_ops, bool sceval) {
  uint32_t exit = mi->n_bb - 1;
  if (pseudo_ops && !(mi->flags & MI_REDUCED_OPT) && b->n_succ > 1) {
    cattr *last = last_of(b);
    if (last && op_of(last) == OPC_SWITCH) {
      uint32_t changed = 0;
      switch_to_ldctable_conversion(mi, b, &changed, stats);
    }
    while (b->n_succ == 2 && b->succ[0] > 0 && b->succ[1] > 0) {
      bbattr *b2 = mi->bbattr[b->succ[0]];
      bbattr *b3 = mi->bbattr[b->succ[1]];
      if (b2 == b3 || b2->n_succ != 1 || b2->succ[0] < 0 || (uint32_t)b2->succ[0] == exit ||
          b2->n_pred != 1)
        break;
      bbattr *b4 = mi->bbattr[b2->succ[0]];
      if (b3 != b4 && (b3->n_pred != 1 || b3->n_succ != 1 || b3->succ[0] != b2->succ[0])) break;
      if (!same_try_region(b, b2) || !same_try_region(b, b3)) break;
      if (!try_to_gen_extend_bytecode(mi, b, b2, b3, b4)) break;
    }
  }
  if (sceval && b->n_succ == 2 && b->succ[0] > 0) {
    bbattr *s = mi->bbattr[b->succ[0]];
    if (s->n_succ == 2 && (b->succ[1] == s->succ[0] || b->succ[1] == s->succ[1]) &&
        same_try_region(b, s))
      check_and_transform_short_circuit_evaluation(mi, b);
  }
}

void check_and_replace_ideom_pattern_by_dfs_search(minfo *mi, bbattr *start, uint64_t *visited,
                                                   ideom_statistics *stats, dfs_frame *stack) {
  bool pseudo_ops = !option_on("NPSEUDOOP");
  bool sceval = !option_on("NSCEVAL");
  int64_t depth = 0;
  bbattr *b = start;
  for (;;) {
    dfs_mark(visited, b->id);
    visit_block(mi, b, stats, pseudo_ops, sceval);
    bbattr *next;
    int64_t idx, mode;
    if (dfs_search_next_path(mi, visited, b, (int64_t)b->n_succ, 1, &next, &idx, &mode)) {
      stack[depth++] = dfs_frame{(int64_t)b->id, idx, mode};
      b = next;
      continue;
    }
    // Back up to a frame with another successor left.
    bool resumed = false;
    while (depth > 0) {
      dfs_frame *f = &stack[depth - 1];
      bbattr *fb = mi->bbattr[f->block];
      if (dfs_search_next_path(mi, visited, fb, f->next, f->phase, &next, &idx, &mode)) {
        f->next = idx;
        f->phase = mode;
        b = next;
        resumed = true;
        break;
      }
      depth--;
    }
    if (!resumed) return;
  }
}

void check_and_replace_ideom_pattern(minfo *mi) {
  uint32_t n = mi->n_bb;
  uint64_t *visited = (uint64_t *)bb_table_alloc(mi->wmem_pass, sizeof(uint64_t) * ((n + 63) / 64));
  memset(visited, 0, sizeof(uint64_t) * ((n + 63) / 64));
  dfs_frame *stack = (dfs_frame *)bb_table_alloc(mi->wmem_pass, sizeof(dfs_frame) * (n + 1));
  dfs_mark(visited, 0);
  dfs_mark(visited, n - 1);
  ideom_statistics stats{0, 0};
  bbattr *entry = mi->bbattr[0];
  for (uint32_t i = 0; i < entry->n_succ; i++) {
    int32_t v = entry->succ[i];
    uint32_t id = (uint32_t)(v < 0 ? -v : v);
    if (id >= n || dfs_visited(visited, id)) continue;
    check_and_replace_ideom_pattern_by_dfs_search(mi, mi->bbattr[id], visited, &stats, stack);
  }
  if (stats.conversions >= 1) mi->nlocals = (uint16_t)(mi->nlocals + stats.locals_added);
}
