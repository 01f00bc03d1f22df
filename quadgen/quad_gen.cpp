// Quadruple generation. Every code attribute of blocks 1 .. n_bb - 2 is rewritten by the rule of its
// opcode family: local loads and stores become moves between local and stack registers, constants
// become moves of immediates or of constant-table entries, arithmetic gets its register sources,
// operations with more than two sources get operand-node lists, and a value compare followed by a
// branch is fused into one compare-and-branch. A few peepholes remove the moves the stack form
// leaves behind.
//
// Register names of one attribute (L = minfo.nlocals on entry, T = minfo.n_int_stack, F =
// minfo.n_fp_stack): t = L + itop_in, r = L + itop_out, ft = L + T + widened ftop_in, ft1 the
// position below it, fr = L + T + widened ftop_out. Floating-point positions are widened by the
// positions below them that hold a double (minfo.double_map).
#include "quadgen/quad_gen.h"

#include <cstring>

#include "bbattr.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/trace.h"
#include "minfo.h"
#include "opcodes.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_form.h"
#include "stack_regs.h"
#include "vmrecords.h"

namespace {

// Operation codes of OPC_IOP2 / OPC_LOP2 / OPC_LOP15 / OPC_IOP1 that the rules look at.
enum : uint16_t {
  OP_ADD = 1,
  OP_SHL = 14,
  OP_AND = 4,
  OP_DIV = 12,
  OP_REM = 13,
  OP_USHL = 16,
  // The rules replace the two immediate codes by OP_SHL, OP_AND or OP_USHL once the immediate sits
  // in slot 2, where the operand kind alone tells it from a register.
  OP_SHL_IMM = 22,
  OP_AND_IMM = 23,
  OP_NOT_BOOL = 26,  // x ^ 1 on a boolean
  OP_NOT_BOOL_B = 40,
  OP_BOOL_SELF = 48,
};

// Halfword of a slot without an operand. It cannot clash with a local or stack register, because
// generate_quadruple refuses more than 65535 of them, which makes 65534 the highest number.
constexpr uint16_t NONE = 0xffff;
// OPC_CLSINITIALIZE of the final class java/lang/Integer (its initialisation has no side effects
// that compiled code can observe).
constexpr uint16_t CF_FINAL_INTEGER = 0x4;
constexpr uint8_t K_NONE = 0x00;

// State handed to the rules. generate_quadruple sets mi, L, T, X and marked once, bb and table per
// block, and i with the five registers per attribute. L is a copy because minfo.nlocals is
// replaced by the total register count at the end. With L = 4, T = 3, itop_in = 1 and ftop_in = 0,
// t is register 5 and ft is register 7.
struct gen {
  minfo *mi;
  bbattr *bb;
  cattr **table;
  uint32_t i;          // index of the attribute in the block
  uint32_t L, T;
  uint8_t X;           // array-index kind: 0x31 long register, 0x11 int register (NLAINDEX)
  bool marked;         // some floating-point position holds a double
  int t, r, ft, ft1, fr;
};

// Maps a floating-point position to its widened one. The map is consulted only up to its length,
// and positions past its end move by the shift reached there. With a map of 1, 0, 0, position 2
// becomes 3 and position 5 becomes 4 + 2 = 6. Positions of 0 or less stay as they are, so the
// caller may ask for the position below a nearly empty stack.
int widen(const gen &g, int q) {
  if (!g.marked || q <= 0) return q;
  const int len = (int)g.mi->double_map_len;
  const int inside = q < len ? q : len;
  return double_index(g.mi, g.mi->double_map, inside) + (q - inside);
}
// The same arithmetic for a block's stack maximum. It does not look at whether the method has any
// double marked, so the caller asks only when g.marked holds.
int widen_bb(const minfo *mi, int q) {
  const int len = (int)mi->double_map_len;
  const int inside = q < len ? q : len;
  return double_index_BB(mi, mi->double_map, inside) + (q - inside);
}

int fp_reg(const gen &g, int pos) { return (int)(g.L + g.T) + widen(g, pos); }

// Rewrites the low byte of a slot's kind (its high byte, the last-use and chain flags, stays).
void put(cattr *c, int k, uint8_t kind, int reg) {
  c->slot[k].kind = (uint16_t)((c->slot[k].kind & 0xff00) | kind);
  c->slot[k].reg = (uint16_t)reg;
}
void none(cattr *c, int k) { put(c, k, K_NONE, NONE); }
void no_operands(cattr *c) { none(c, 0); none(c, 1); none(c, 2); }
// n is 0, 1 or 2 for sources held in the slots, and 3 for an operand list, whatever the number of
// its nodes.
void sources(cattr *c, int n) { c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | n); }
// The end_ helpers settle the four top bits of oflags. This one sets all four, end_or adds the
// given bits and keeps those already set, end_clear removes all four, and end_resolved chooses
// between all and none by whether the reference is resolved.
void end_f(cattr *c) { c->oflags |= 0xf000; }
void end_or(cattr *c, uint16_t bits) { c->oflags |= bits; }
void end_clear(cattr *c) { c->oflags &= (uint16_t)~0xf000; }
void end_resolved(cattr *c) {
  if (c->word0 & CA_UNRESOLVED) end_clear(c);
  else end_f(c);
}
// Used for unresolved static accesses, unresolved allocations and class initialisations. Besides
// clearing this attribute's bits it raises MI2_CLINIT_CHECKS for the method as a whole, and
// nothing here takes that flag back.
void end_init(gen &g, cattr *c) {
  g.mi->flags2 |= MI2_CLINIT_CHECKS;
  end_clear(c);
}
// Only the opcode bits change, so the TM_ marks and CA_UNRESOLVED can still be tested after the
// opcode has been rewritten.
void set_op(cattr *c, uint8_t opc) { c->word0 = (c->word0 & ~CA_OPCODE_MASK) | opc; }
// Reads a stack position out of the slot, so it is valid only before put overwrites that slot; on
// a converted slot it would add L a second time.
uint32_t reg_plus_l(const gen &g, const cattr *c, int k) { return c->slot[k].reg + g.L; }

// Starts an operand list in slot 1 (its first 64 bits hold the head).
void start_list(cattr *c) { quad_oprand_head(c) = nullptr; }
// Turns Set_OPRAND's 0 for success into true, so that rules can chain appends. A chain runs from
// left to right, which fixes the order of the nodes, and stops at the first append that fails.
bool add(gen &g, cattr **ref, uint8_t kind, int value) {
  return Set_OPRAND(kind, (uint16_t)value, ref, g.mi) == 0;
}

// A float or double constant's entry: searched in the pool table, else entered in the own table.
// Answers the entry's address and its form (5 pool table, 6 own table); null on failure.
uint32_t *const_entry(gen &g, uint32_t tag, uint32_t w0, uint32_t w1, uint8_t *form) {
  // The pool table is only searched here, while a miss adds to the own table. The form must follow
  // that choice, since it is what tells the two tables apart in the operand kind.
  uint32_t words[2] = {w0, w1};
  if (uint32_t *p = SearchConstTable(g.mi, &g.mi->consttab.pool, tag, words)) {
    *form = QF_CONST;
    return p;
  }
  *form = QF_CONST2;
  return AddConstTable(g.mi, &g.mi->consttab.own, tag, words);
}

// Places v in slot k when its magnitude fits a halfword: 5 becomes kind 0x13 with 5, and -5
// becomes kind 0x14 with 5. Zero takes the first branch, so the negated form does not carry it. On
// the answer 0 the slot is untouched and the caller has to name the constant field instead.
int small_imm(cattr *c, int k, int64_t v) {
  if (v >= 0 && v <= 65535) {
    put(c, k, 0x13, (int)v);
    return 1;
  }
  if (v >= -65535 && v <= -1) {
    put(c, k, 0x14, (int)-v);
    return 1;
  }
  return 0;
}

// The move opcode and register kind of each type family, by the order I, L, F, D, A, E.
struct fam {
  uint8_t move, kind;
};
// The index is the family number f of the rules: 0 int, 1 long, 2 float, 3 double, 4 reference, 5
// the internal E type. The opcode groups below keep this order, except that entry 5 of INVOKES is
// the call without a result and that MEMLOADS and MEMSTORES begin with the reference.
constexpr fam FAM[6] = {{OPC_IMOVE, 0x11}, {OPC_LMOVE, 0x31}, {OPC_FMOVE, 0x51},
                        {OPC_DMOVE, 0x41}, {OPC_AMOVE, 0x21}, {OPC_EMOVE, 0x61}};
// Result and operand registers of a family: r, r-1, fr, fr, r, r (and t likewise).
int res_reg(const gen &g, int f) { return f == 1 ? g.r - 1 : (f == 2 || f == 3) ? g.fr : g.r; }
// A long fills two integer stack positions and is named by the lower one, hence the minus 1. With
// L = 4 and a long in positions 0 and 1, itop_in is 1, t is 5 and the long's register is 4.
int top_reg(const gen &g, int f) { return f == 1 ? g.t - 1 : (f == 2 || f == 3) ? g.ft : g.t; }

// Families of the typed opcode groups in the order I, L, F, D, A.
int family_of(unsigned opc, const uint8_t *group, int n) {
  for (int k = 0; k < n; k++)
    if (group[k] == opc) return k;
  return -1;
}
constexpr uint8_t LOADS[6] = {OPC_ILOAD, OPC_LLOAD, OPC_FLOAD, OPC_DLOAD, OPC_ALOAD, OPC_ELOAD};
constexpr uint8_t STORES[6] = {OPC_ISTORE, OPC_LSTORE, OPC_FSTORE, OPC_DSTORE, OPC_ASTORE, OPC_ESTORE};
constexpr uint8_t RETURNS[5] = {OPC_IRETURN, OPC_LRETURN, OPC_FRETURN, OPC_DRETURN, OPC_ARETURN};
constexpr uint8_t INVOKES[6] = {OPC_IINVOKE, OPC_LINVOKE, OPC_FINVOKE, OPC_DINVOKE, OPC_AINVOKE, OPC_VINVOKE};
constexpr uint8_t ALOADS[5] = {OPC_IALOAD, OPC_LALOAD, OPC_FALOAD, OPC_DALOAD, OPC_AALOAD};
constexpr uint8_t ASTORES[4] = {OPC_IASTORE, OPC_LASTORE, OPC_FASTORE, OPC_DASTORE};
constexpr uint8_t GETFIELDS[5] = {OPC_IGETFIELD, OPC_LGETFIELD, OPC_FGETFIELD, OPC_DGETFIELD, OPC_AGETFIELD};
constexpr uint8_t PUTFIELDS[5] = {OPC_IPUTFIELD, OPC_LPUTFIELD, OPC_FPUTFIELD, OPC_DPUTFIELD, OPC_APUTFIELD};
constexpr uint8_t GETSTATICS[5] = {OPC_IGETSTATIC, OPC_LGETSTATIC, OPC_FGETSTATIC, OPC_DGETSTATIC,
                                   OPC_AGETSTATIC};
constexpr uint8_t PUTSTATICS[5] = {OPC_IPUTSTATIC, OPC_LPUTSTATIC, OPC_FPUTSTATIC, OPC_DPUTSTATIC,
                                   OPC_APUTSTATIC};
constexpr uint8_t MEMLOADS[5] = {OPC_AMEMLOAD, OPC_IMEMLOAD, OPC_LMEMLOAD, OPC_FMEMLOAD, OPC_DMEMLOAD};
constexpr uint8_t MEMSTORES[5] = {OPC_AMEMSTORE, OPC_IMEMSTORE, OPC_LMEMSTORE, OPC_FMEMSTORE,
                                  OPC_DMEMSTORE};

cattr *prev_attr(const gen &g) { return g.i > 0 ? g.table[g.i - 1] : nullptr; }
// Null at the end of the block. The next attribute has not been through convert yet, so the
// peepholes must look for its stack opcode, while the previous one is already in register form.
cattr *next_attr(const gen &g) { return g.i + 1 < g.bb->n_cattr ? g.table[g.i + 1] : nullptr; }

// P1: a store whose previous attribute is the move of its type into the store's source register
// takes that move's source; the move becomes a NOP.
void store_forwarding(gen &g, cattr *c, uint8_t move) {
  cattr *p = prev_attr(g);
  if (!p || cattr_opcode(p) != move) return;
  // With L = 4, loading local 2 and storing it to local 3 gives r4 = r2 and r3 = r4; the store
  // then reads r2 and the first move goes. Both sources must be registers, because a constant
  // source would also need the constant field, which this rule does not carry over.
  if (quad_kind_form(p->slot[1].kind) != QF_REG || quad_kind_form(c->slot[1].kind) != QF_REG) return;
  if (p->slot[0].reg != c->slot[1].reg) return;
  c->slot[1].reg = p->slot[1].reg;
  quad_make_nop(p);
}

// P2: an operation whose first source is the destination of the previous move reads that move's
// source (any form) instead; the move becomes a NOP.
void source_forwarding(gen &g, cattr *c, uint8_t move) {
  cattr *p = prev_attr(g);
  if (!p || cattr_opcode(p) != move) return;
  if (p->slot[0].reg != c->slot[1].reg) return;
  // The whole slot is copied, so immediates and constants pass as well as registers. A constant
  // lives in the constant field, so the field and its flag have to be taken over before
  // quad_make_nop clears the move.
  c->slot[1] = p->slot[1];
  if (p->cflags & CF_CONST_OPERAND) {
    c->constant = p->constant;
    c->cflags |= CF_CONST_OPERAND;
  }
  quad_make_nop(p);
}

// The method locals table's flag word of local n lacks LV_NOT_BOOL (the local holds 0 or 1 only).
bool boolean_local(const gen &g, uint32_t n) {
  bbattr *b0 = g.mi->bbattr ? g.mi->bbattr[0] : nullptr;
  lv_entry *lv = b0 ? bb_lvtab(b0) : nullptr;
  // Without a locals table, or for a number that is not a local, the answer is false, which merely
  // leaves the idiom as it is.
  if (!lv || n >= g.L) return false;
  return !(lv[n].flags & LV_NOT_BOOL);
}

// P3 (boolean idioms) then P2, after OPC_IOP1.
void iop1_peepholes(gen &g, cattr *c) {
  cattr *p = prev_attr(g), *n = next_attr(g);
  // The load has already become OPC_IMOVE while the store is still OPC_ISTORE, and both keep the
  // local's number in subop_h0. A load of local 2, OP_BOOL_SELF and a store to local 2 leave the
  // local unchanged, so all three become NOPs. The main loop still reaches the old store
  // afterwards and then treats it as OPC_OTHERS of kind 5.
  if (p && n && cattr_opcode(p) == OPC_IMOVE && cattr_opcode(n) == OPC_ISTORE) {
    const uint16_t a = p->subop_h0, b = n->subop_h0;
    if (c->subop_h0 == OP_BOOL_SELF && a == b && boolean_local(g, a)) {
      quad_make_nop(p);
      quad_make_nop(c);
      quad_make_nop(n);
      return;
    }
    // The special code needs both locals to be boolean. The load's move stays in place here and is
    // forwarded below like that of other operations.
    if (c->subop_h0 == OP_NOT_BOOL && boolean_local(g, a) && boolean_local(g, b))
      c->subop_h0 = OP_NOT_BOOL_B;
  }
  source_forwarding(g, c, OPC_IMOVE);
}

// P4: a value compare whose next attribute, the block's last, is an OPC_ICMP1 becomes one
// compare-and-branch; the OPC_ICMP1 leaves the block.
void compare_fusion(gen &g, cattr *c, uint8_t fused, bool nan_variant) {
  if (!prev_attr(g)) return;
  cattr *n = next_attr(g);
  // The branch has to be the block's last attribute, because it is removed simply by lowering the
  // count; an attribute behind it would be lost in its place.
  if (!n || g.i + 2 != g.bb->n_cattr || cattr_opcode(n) != OPC_ICMP1) return;
  set_op(c, fused);
  // The compare's own sub-operation moves to the second halfword before the next line overwrites
  // the first with the branch condition.
  if (nan_variant) c->subop_h1 = c->subop_h0;
  c->subop_h0 = n->subop_h0;
  c->target = (uint64_t)(int64_t)(int32_t)(uint32_t)n->target;
  none(c, 0);
  // The main loop reads the count anew at each step, so it ends after the fused compare and does
  // not convert the dropped branch. The method's total is lowered together with the block's.
  g.bb->n_cattr--;
  g.mi->n_code--;
}

// The class of an OPC_NEW: the resolved class in the target word, or the constant-pool entry
// named by the first sub-operation halfword of the block's method's class.
ClassBlock *new_class(const gen &g, const cattr *c) {
  if (c->subop_h0 == 0) return reinterpret_cast<ClassBlock *>(c->target);
  MethodBlock *mb = g.bb->mb ? g.bb->mb : g.mi->mb;
  if (!mb || !mb->clazz || !mb->clazz->constantpool) return nullptr;
  // The entry is taken as a class address without a look at its tag, so the caller must have ruled
  // out CA_UNRESOLVED first, as the rule of OPC_NEW does.
  return reinterpret_cast<ClassBlock *>(mb->clazz->constantpool[c->subop_h0]);
}

// Invocations: the result slot, the argument operand list, the trivial expansion. Answers 0, 1 on
// failure; *skip receives the number of attributes the trivial expansion placed behind.
int invocation(gen &g, cattr *c, int f, uint32_t *skip) {
  if (f == 5) none(c, 0);
  else put(c, 0, FAM[f].kind, res_reg(g, f));
  if (c->word0 & CA_UNRESOLVED) g.mi->flags2 |= MI2_CLINIT_CHECKS;
  const uint32_t n = c->subop_h1 & 0xff;
  const auto *types = reinterpret_cast<const stack_map *>(c->target);
  const unsigned kind = cattr_kind(c);
  const bool indirect = kind >= 6 && kind <= 9;
  const uint16_t target_reg = c->slot[1].reg;
  start_list(c);
  cattr **ref = &g.table[g.i];
  // Kinds 6 to 9 take the call target from a register, whose number becomes the first node, ahead
  // of the arguments. Such a call without arguments is reported as a failure below.
  if (indirect && !add(g, ref, 0x71, target_reg + (int)g.L)) return 1;
  if (n == 0) {
    if (indirect) return 1;
    none(c, 1);
    none(c, 2);
    sources(c, 0);
  } else {
    // The arguments are the last n records of the stack map: with 6 records and n = 4 the walk
    // starts at record 2. With no map, or one shorter than n, it starts at 0, and indexes beyond
    // the records yield no node.
    uint32_t first = types && types->count >= n ? (uint32_t)types->count - n : 0;
    // Integer and floating-point arguments count their positions separately, while k counts every
    // record. A reference, the low half of a double, a record of another kind and an int give
    // arg(0,0), arg(0,1), nothing and arg(1,3).
    uint32_t int_pos = 0, fp_pos = 0;
    for (uint32_t k = 0; k < n; k++) {
      const uint64_t code = types && first + k < types->count ? types->rec[first + k].kind : 0;
      uint8_t tk = 0, pos = 0;
      switch (code) {
        case STK_INT: tk = 0x10; pos = (uint8_t)int_pos++; break;
        case STK_REF: case STK_NEWOBJ: case STK_NEWARRAY: tk = 0x20; pos = (uint8_t)int_pos++; break;
        case STK_LONG_LO: tk = 0x30; pos = (uint8_t)int_pos++; break;
        case STK_FLOAT: tk = 0x50; pos = (uint8_t)fp_pos++; break;
        case STK_DOUBLE_LO: tk = 0x40; pos = (uint8_t)fp_pos++; break;
        default: continue;  // counts as an argument index, appends nothing
      }
      if (Set_OPRAND_ARG(tk, (uint8_t)k, pos, 0, 0, ref, g.mi)) return 1;
    }
    // The value 3 announces the list even if it has only one or two nodes.
    sources(c, 3);
  }
  if (indirect) sources(c, 3);
  end_or(c, 0x3000);
  const bool triv_off = g.mi->crinfo && (g.mi->crinfo->options[0] & CRO0_NTRIVINLINING);
  // The expansion is given the first register number above the locals and both stacks. Its count
  // goes to *skip so that the main loop passes over the attributes it placed; converting those
  // would treat their register numbers as stack positions. A negative answer is a failure.
  if (!triv_off && (c->word0 & CA_INVOKE_MILIST)) {
    const int m = trivGenerateQuadruple(g.mi, ref, g.bb, g.L + g.T + g.mi->n_fp_stack, 0);
    if (m < 0) return 1;
    *skip = (uint32_t)m;
  }
  return 0;
}

// Zero float or double for a prepared store: the constant's entry and the kind that names it.
int zero_constant(gen &g, cattr *c, bool dbl, uint8_t *kind) {
  // A float or double store gets a table entry where an int store would carry the immediate 0. The
  // entry's address takes the attribute's only constant field, so the attribute cannot hold
  // another constant.
  uint8_t form;
  uint32_t *p = const_entry(g, dbl ? CT_DOUBLE : CT_FLOAT, 0, 0, &form);
  if (!p) return 1;
  *kind = (uint8_t)((dbl ? 0x40 : 0x50) | form);
  c->constant = reinterpret_cast<uint64_t>(p);
  c->cflags |= CF_CONST_OPERAND;
  return 0;
}

int memory_access(gen &g, cattr *c, bool store, int f) {
  const bool final_ops = c->cflags & CF_FINAL_OPERANDS;
  // The base is an E register, unless final operands come with a target whose low halfword is not
  // 1; then it is a long register.
  const uint8_t bkind = (final_ops && (c->target & 0xffff) != 1) ? 0x31 : 0x61;
  const int base = (int)reg_plus_l(g, c, 1);
  const uint16_t offset = c->slot[2].reg;
  // With final operands the constant field is borrowed for the stack position of one more
  // reference, with ~0 meaning that there is none. Since it is then no constant, CF_CONST_OPERAND
  // is cleared below.
  const bool indexed = final_ops && c->constant != ~0ull;
  const int index = (int)((uint32_t)c->constant + g.L);
  cattr **ref = &g.table[g.i];
  // Ordered like MEMLOADS and MEMSTORES: reference, int, long, float, double.
  static constexpr uint8_t kinds[5] = {0x21, 0x11, 0x31, 0x51, 0x41};
  if (!store) {
    const int dest = f >= 3 ? (int)(c->slot[0].reg + g.L + g.T) : (int)reg_plus_l(g, c, 0);
    if (indexed) {
      start_list(c);
      if (!add(g, ref, bkind, base) || !add(g, ref, 0x13, offset) || !add(g, ref, 0x21, index)) return 1;
      sources(c, 3);
    } else {
      put(c, 1, bkind, base);
      put(c, 2, 0x13, offset);
      sources(c, 2);
    }
    put(c, 0, kinds[f], dest);
    c->cflags &= (uint16_t)~CF_CONST_OPERAND;
  } else {
    // Translates that order into family numbers for top_reg: entry 0, the reference, is family 4,
    // and entry 2, the long, is family 1.
    static constexpr int fam_of[5] = {4, 0, 1, 2, 3};
    start_list(c);
    // The stored value comes third and the additional reference last, whereas an indexed load,
    // which has no value operand, puts that reference third.
    if (!add(g, ref, bkind, base) || !add(g, ref, 0x13, offset) ||
        !add(g, ref, kinds[f], top_reg(g, fam_of[f])))
      return 1;
    if (indexed && !add(g, ref, 0x21, index)) return 1;
    none(c, 0);
    sources(c, 3);
    if (final_ops) c->cflags &= (uint16_t)~CF_CONST_OPERAND;
  }
  end_f(c);
  return 0;
}

// Applies the rule of the attribute's opcode. Answers 0, or 1 on failure; *skip receives the number
// of following attributes the rule consumed or placed.
int convert(gen &g, cattr *c, uint32_t *skip) {
  // The typed opcode groups are tried first and the remaining opcodes go through the switch. Slots
  // that arrive with stack positions leave with register numbers, so an attribute must pass
  // through here only once. A rule that returns early without touching the slots leaves the
  // attribute in its stack form.
  const unsigned opc = cattr_opcode(c);
  const unsigned kind = cattr_kind(c);
  cattr **ref = &g.table[g.i];
  const int t = g.t, r = g.r, ft = g.ft, ft1 = g.ft1, fr = g.fr;
  int f;

  if ((f = family_of(opc, LOADS, 6)) >= 0) {
    set_op(c, FAM[f].move);
    put(c, 0, FAM[f].kind, res_reg(g, f));
    // Locals are registers 0 to L - 1, so the local's number serves as it stands. With L = 4 and
    // itop_out = 0, loading local 3 becomes r4 = r3.
    put(c, 1, FAM[f].kind, c->subop_h0);
    none(c, 2);
    sources(c, 1);
    end_f(c);
    return 0;
  }
  if ((f = family_of(opc, STORES, 6)) >= 0) {
    set_op(c, FAM[f].move);
    put(c, 0, FAM[f].kind, c->subop_h0);
    put(c, 1, FAM[f].kind, top_reg(g, f));
    none(c, 2);
    sources(c, 1);
    end_f(c);
    if (f != 5) store_forwarding(g, c, FAM[f].move);
    return 0;
  }
  if ((f = family_of(opc, RETURNS, 5)) >= 0) {
    static constexpr int fam_of[5] = {0, 1, 2, 3, 4};
    // Kind 0x19 with halfword 0 names the return-value register for each family; the type of the
    // returned value shows only in slot 1.
    put(c, 0, 0x19, 0);
    put(c, 1, FAM[fam_of[f]].kind, top_reg(g, f));
    none(c, 2);
    sources(c, 1);
    end_f(c);
    return 0;
  }
  if ((f = family_of(opc, INVOKES, 6)) >= 0) return invocation(g, c, f, skip);
  if ((f = family_of(opc, ALOADS, 5)) >= 0) {
    put(c, 0, FAM[f].kind, res_reg(g, f));
    // The base and the index operand are read from registers above the stack top, which attributes
    // ahead of this one must have filled; the array reference and the plain index on the stack are
    // not used here.
    put(c, 1, 0x61, t + 2);
    put(c, 2, g.X, t + 3);
    sources(c, 2);
    end_f(c);
    return 0;
  }
  if ((f = family_of(opc, ASTORES, 4)) >= 0) {
    if (c->cflags & CF_PREPARED_STORE) {
      oprand_node *n0 = quad_oprand_head(c);
      // The list was built earlier with a stack position in its first node, so L is added there
      // and nowhere else. The third node is the value: an immediate zero stays for int and long,
      // while for float and double it is replaced by a table entry.
      if (n0) n0->value = (uint16_t)(n0->value + g.L);
      oprand_node *n2 = n0 && n0->next ? n0->next->next : nullptr;
      if ((f == 2 || f == 3) && n2 && quad_kind_form(n2->kind) == QF_IMM) {
        uint8_t k;
        if (zero_constant(g, c, f == 3, &k)) return 1;
        n2->kind = (uint16_t)((n2->kind & 0xff00) | k);
        n2->value = NONE;
      }
    } else {
      start_list(c);
      if (!add(g, ref, 0x61, t + 2) || !add(g, ref, g.X, t + 3) || !add(g, ref, FAM[f].kind, top_reg(g, f)))
        return 1;
    }
    none(c, 0);
    sources(c, 3);
    end_f(c);
    return 0;
  }
  if ((f = family_of(opc, GETFIELDS, 5)) >= 0) {
    put(c, 0, FAM[f].kind, res_reg(g, f));
    put(c, 1, 0x21, t);
    none(c, 2);
    sources(c, 1);
    end_resolved(c);
    // Only int and reference loads take over the source of a preceding reference move; for the
    // other families the move stays.
    if (f == 0) source_forwarding(g, c, OPC_AMOVE);
    if (f == 4) source_forwarding(g, c, OPC_AMOVE);
    return 0;
  }
  if ((f = family_of(opc, PUTFIELDS, 5)) >= 0) {
    none(c, 0);
    if (c->cflags & CF_PREPARED_STORE) {
      put(c, 1, 0x21, reg_plus_l(g, c, 1));
      if (f == 2 || f == 3) {
        uint8_t k;
        if (zero_constant(g, c, f == 3, &k)) return 1;
        put(c, 2, k, NONE);
      } else {
        put(c, 2, 0x13, c->slot[2].reg);
      }
    } else {
      // Distance from the top integer position to the object: 1 below an int or reference, 2 below
      // a long. A float or double value lies on the floating-point stack, so the object itself is
      // on top.
      static constexpr int obj_off[5] = {-1, -2, 0, 0, -1};
      put(c, 1, 0x21, t + obj_off[f]);
      put(c, 2, FAM[f].kind, top_reg(g, f));
    }
    sources(c, 2);
    end_resolved(c);
    return 0;
  }
  if ((f = family_of(opc, GETSTATICS, 5)) >= 0 || family_of(opc, PUTSTATICS, 5) >= 0) {
    if (f >= 0) {
      put(c, 0, FAM[f].kind, res_reg(g, f));
      none(c, 1);
      sources(c, 0);
    } else {
      f = family_of(opc, PUTSTATICS, 5);
      none(c, 0);
      put(c, 1, FAM[f].kind, top_reg(g, f));
      sources(c, 1);
    }
    none(c, 2);
    if (c->word0 & CA_UNRESOLVED) end_init(g, c);
    else end_f(c);
    return 0;
  }
  if ((f = family_of(opc, MEMLOADS, 5)) >= 0) return memory_access(g, c, false, f);
  if ((f = family_of(opc, MEMSTORES, 5)) >= 0) return memory_access(g, c, true, f);

  switch (opc) {
    case OPC_ICONST: {
      set_op(c, OPC_IMOVE);
      put(c, 0, 0x11, reg_plus_l(g, c, 0));
      const int64_t v = (int64_t)(int32_t)(uint32_t)c->constant;
      // 5 and -5 become immediates, while 100000 is outside the range and stays in the constant
      // field, which kind 0x15 then names.
      if (!small_imm(c, 1, v)) {
        put(c, 1, 0x15, NONE);
        c->cflags |= CF_CONST_OPERAND;
      }
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_LCONST: {
      set_op(c, OPC_LMOVE);
      put(c, 0, 0x31, r - 1);
      uint64_t v;
      // The field holds a marker for 1, zero itself, or the address of the 64-bit value, so the
      // two special cases must be taken before the read.
      if (c->constant == ~0ull) v = 1;
      else if (c->constant == 0) v = 0;
      else v = *reinterpret_cast<const uint64_t *>(c->constant);
      const uint32_t hi = (uint32_t)(v >> 32), lo = (uint32_t)v;
      // Both halves have to be tested. -5 has the halves 0xffffffff and 0xfffffffb and becomes
      // kind 0x14 with 5, while 0x100000005 has a low half of 5 and must still stay in the
      // constant table.
      if (hi == 0 && lo <= 65535) {
        put(c, 1, 0x13, (int)lo);
      } else if (hi == 0xffffffffu && (int32_t)lo >= -65535 && (int32_t)lo <= -1) {
        put(c, 1, 0x14, -(int32_t)lo);
      } else {
        put(c, 1, 0x35, NONE);
        c->cflags |= CF_CONST_OPERAND;
      }
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_FCONST:
    case OPC_DCONST: {
      const bool dbl = opc == OPC_DCONST;
      set_op(c, dbl ? OPC_DMOVE : OPC_FMOVE);
      put(c, 0, dbl ? 0x41 : 0x51, fr);
      const int64_t k = (int64_t)c->constant;
      uint8_t form = QF_CONST;
      // Small literals arrive as codes: -1 for 1.0, 0 for 0.0 and, for float only, -2 for 2.0.
      // They need a table entry, whose address replaces the code. Any other value is taken as the
      // address of an entry already in the pool table, which is why form starts as QF_CONST.
      const bool literal = k == -1 || k == 0 || (!dbl && k == -2);
      if (literal) {
        uint32_t w0;
        if (dbl) w0 = k == -1 ? 0x3ff00000u : 0;
        else w0 = k == -1 ? 0x3f800000u : k == -2 ? 0x40000000u : 0;
        uint32_t *p = const_entry(g, dbl ? CT_DOUBLE : CT_FLOAT, w0, 0, &form);
        if (!p) return 1;
        c->constant = reinterpret_cast<uint64_t>(p);
      }
      put(c, 1, (uint8_t)((dbl ? 0x40 : 0x50) | form), NONE);
      c->cflags |= CF_CONST_OPERAND;
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_ACONST:
      // With a first halfword of 0 the constant field is the reference itself. Otherwise it is a
      // base address, and the reference is loaded from there at the offset kept in slot 2's
      // flag_rest.
      if (c->subop_h0 == 0) {
        set_op(c, OPC_AMOVE);
        put(c, 0, 0x21, r);
        if (c->constant == 0) {
          put(c, 1, 0x23, 0);
        } else {
          put(c, 1, 0x25, NONE);
          c->cflags |= CF_CONST_OPERAND;
        }
        none(c, 2);
        sources(c, 1);
      } else {
        set_op(c, OPC_AMEMLOAD);
        c->subop_h0 = 4;
        put(c, 0, 0x21, r);
        put(c, 1, 0x75, 0);
        c->cflags |= CF_CONST_OPERAND;
        put(c, 2, 0x13, c->slot[2].flag_rest);
        sources(c, 2);
      }
      end_f(c);
      return 0;
    case OPC_SCONST:
      put(c, 0, 0x21, r);
      put(c, 1, 0x25, NONE);
      c->cflags |= CF_CONST_OPERAND;
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_STLD: {
      const uint16_t n = c->subop_h0;
      if (c->subop_h1 & 0x1) {
        set_op(c, OPC_PINDOWN);
        put(c, 0, 0x21, n);
        put(c, 1, 0x21, t);
        none(c, 2);
        sources(c, 1);
        return 0;
      }
      int fk;
      // 2 stands for a reference, 5, 8, 9 and 10 for int values, 6 for float, 7 for double and 11
      // for long. With another kind the opcode remains OPC_STLD, which the dump flags as !stack.
      switch (kind) {
        case 2: fk = 4; break;
        case 5: case 8: case 9: case 10: fk = 0; break;
        case 6: fk = 2; break;
        case 7: fk = 3; break;
        case 11: fk = 1; break;
        default: return 0;
      }
      set_op(c, FAM[fk].move);
      put(c, 0, FAM[fk].kind, n);
      put(c, 1, FAM[fk].kind, top_reg(g, fk));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_IMOVE: case OPC_LMOVE: case OPC_AMOVE: {
      const uint8_t k = opc == OPC_IMOVE ? 0x11 : opc == OPC_LMOVE ? 0x31 : 0x21;
      // Both slots hold stack positions here, unlike in the moves made from local loads and
      // stores. A long is already named by its lower position, so nothing is subtracted.
      put(c, 0, k, reg_plus_l(g, c, 0));
      put(c, 1, k, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_FMOVE: case OPC_DMOVE: {
      const uint8_t k = opc == OPC_FMOVE ? 0x51 : 0x41;
      put(c, 0, k, fp_reg(g, c->slot[0].reg));
      put(c, 1, k, fp_reg(g, c->slot[1].reg));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_ILOCALCOPY: case OPC_LLOCALCOPY: case OPC_FLOCALCOPY: case OPC_DLOCALCOPY:
    case OPC_ALOCALCOPY: {
      const uint8_t k = opc == OPC_ILOCALCOPY ? 0x11 : opc == OPC_LLOCALCOPY ? 0x31
                      : opc == OPC_FLOCALCOPY ? 0x51 : opc == OPC_DLOCALCOPY ? 0x41 : 0x21;
      // Slot 0 names a local, so L is not added; slot 1 keeps the operand it came with.
      put(c, 0, k, c->slot[0].reg);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_IARGCOPY: case OPC_LARGCOPY: case OPC_AARGCOPY: case OPC_FARGCOPY: case OPC_DARGCOPY: {
      const uint8_t type = opc == OPC_IARGCOPY ? 0x10 : opc == OPC_LARGCOPY ? 0x30
                         : opc == OPC_AARGCOPY ? 0x20 : opc == OPC_FARGCOPY ? 0x50 : 0x40;
      put(c, 0, (uint8_t)(type | QF_ARG), c->slot[0].reg);
      if (type == 0x50 || type == 0x40) put(c, 1, (uint8_t)(type | QF_REG), fp_reg(g, c->slot[1].reg));
      else put(c, 1, (uint8_t)(type | QF_REG), reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      if ((c->slot[0].reg >> 8) > 7) g.mi->flags |= MI_QGEN_1000;  // class position beyond r3-r10
      return 0;
    }
    case OPC_GOTO: {
      if (kind > 6) return 0;
      if (kind >= 2) {
        static constexpr int fam_of[5] = {0, 1, 2, 3, 4};
        const int fk = fam_of[kind - 2];
        const int d = res_reg(g, fk), s = top_reg(g, fk);
        // Kinds 2 to 6 carry a value of family kind - 2 across the goto. If its position changes,
        // the attribute turns into the move: an int with L = 4, itop_in = 2 and itop_out = 0 gives
        // r4 = r6. If the registers are equal nothing has to move, and the goto stays without
        // operands.
        if (d != s) {
          set_op(c, FAM[fk].move);
          put(c, 0, FAM[fk].kind, d);
          put(c, 1, FAM[fk].kind, s);
          none(c, 2);
          sources(c, 1);
          end_f(c);
          return 0;
        }
      }
      no_operands(c);
      sources(c, 0);
      end_f(c);
      return 0;
    }
    case OPC_EXTRACT_DIV: case OPC_EXTRACT_REM:
      set_op(c, OPC_IMOVE);
      put(c, 0, 0x11, r);
      // The results of a combined division lie above the stack top, the remainder in t + 1 and the
      // quotient in t + 2.
      put(c, 1, 0x11, opc == OPC_EXTRACT_DIV ? t + 2 : t + 1);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_IOP2:
      put(c, 0, 0x11, reg_plus_l(g, c, 0));
      put(c, 1, 0x11, reg_plus_l(g, c, 1));
      // Slot 2 holds a value here and not a position, so L must not be added. The kind is set
      // before the code is rewritten, because afterwards nothing but the kind says that the
      // operand is an immediate.
      if (c->subop_h0 == OP_SHL_IMM || c->subop_h0 == OP_AND_IMM) {
        put(c, 2, 0x13, c->slot[2].reg);
        c->subop_h0 = c->subop_h0 == OP_SHL_IMM ? OP_SHL : OP_AND;
        c->word0 = (c->word0 & ~TM_ARRAY_BASE_TARGET) | TM_ARRAY_BASE_TESTED;
      } else {
        put(c, 2, 0x11, reg_plus_l(g, c, 2));
      }
      sources(c, 2);
      if (c->subop_h0 == OP_DIV || c->subop_h0 == OP_REM) end_or(c, 0x3000);
      else end_f(c);
      return 0;
    case OPC_LOP2:
      // The slots arrive with the upper position of each long, while a long register is named by
      // the lower one.
      put(c, 0, 0x31, (int)reg_plus_l(g, c, 0) - 1);
      put(c, 1, 0x31, (int)reg_plus_l(g, c, 1) - 1);
      put(c, 2, 0x31, (int)reg_plus_l(g, c, 2) - 1);
      sources(c, 2);
      if (c->subop_h0 == OP_DIV || c->subop_h0 == OP_REM) end_or(c, 0x3000);
      else end_f(c);
      return 0;
    case OPC_LOP15:
      if (c->subop_h0 == OP_SHL_IMM) {
        // Index scaling inserted by the check expansion: its source is the int index (or length)
        // position in slot 1, its destination in slot 0. The unsigned shift of the emitter shifts
        // the low word zero-extended, so an int source is exact.
        c->subop_h0 = OP_USHL;
        put(c, 0, 0x31, reg_plus_l(g, c, 0));
        put(c, 1, 0x11, reg_plus_l(g, c, 1));
        put(c, 2, 0x13, c->slot[2].reg);
      } else {
        put(c, 0, 0x31, c->subop_h0 == OP_USHL ? (int)reg_plus_l(g, c, 0) : r - 1);
        // The int shift count lies on top of the long, so the long fills t - 2 and t - 1 and is
        // named by t - 2.
        put(c, 1, 0x31, t - 2);
        put(c, 2, 0x11, reg_plus_l(g, c, 2));
      }
      sources(c, 2);
      end_f(c);
      return 0;
    case OPC_FOP2: case OPC_DOP2: {
      const uint8_t k = opc == OPC_FOP2 ? 0x51 : 0x41;
      put(c, 0, k, fr);
      put(c, 1, k, ft1);
      put(c, 2, k, ft);
      sources(c, 2);
      end_f(c);
      return 0;
    }
    case OPC_IOP1:
      put(c, 0, 0x11, r);
      put(c, 1, 0x11, t);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      iop1_peepholes(g, c);
      return 0;
    case OPC_LOP1:
      put(c, 0, 0x31, r - 1);
      put(c, 1, 0x31, t - 1);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_FOP1: case OPC_DOP1: {
      const uint8_t k = opc == OPC_FOP1 ? 0x51 : 0x41;
      put(c, 0, k, fr);
      put(c, 1, k, ft);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_I2L: case OPC_L2I: {
      const bool i2l = opc == OPC_I2L;
      const bool fixed = c->cflags & CF_FINAL_OPERANDS;
      // Without final operands the registers follow from the stack tops. An int in position p
      // widens to a long in p and p + 1, so r - 1 and t are the same number, and narrowing
      // likewise stays in the lower register.
      const int d = fixed ? (int)reg_plus_l(g, c, 0) : i2l ? r - 1 : r;
      const int s = fixed ? (int)reg_plus_l(g, c, 1) : i2l ? t : t - 1;
      put(c, 0, i2l ? 0x31 : 0x11, d);
      put(c, 1, i2l ? 0x11 : 0x31, s);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    }
    case OPC_I2F: case OPC_I2D: case OPC_L2F: case OPC_L2D:
      put(c, 0, (opc == OPC_I2F || opc == OPC_L2F) ? 0x51 : 0x41, fr);
      if (opc == OPC_I2F || opc == OPC_I2D) put(c, 1, 0x11, t);
      else put(c, 1, 0x31, t - 1);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_F2I: case OPC_D2I: case OPC_F2L: case OPC_D2L:
      if (opc == OPC_F2I || opc == OPC_D2I) put(c, 0, 0x11, r);
      else put(c, 0, 0x31, r - 1);
      put(c, 1, (opc == OPC_F2I || opc == OPC_F2L) ? 0x51 : 0x41, ft);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_F2D: case OPC_D2F:
      put(c, 0, opc == OPC_F2D ? 0x41 : 0x51, fr);
      put(c, 1, opc == OPC_F2D ? 0x51 : 0x41, ft);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_IINC: {
      // Both halfwords are read before subop_h0 becomes OP_ADD. A 16-bit increment fits
      // small_imm's range, so its answer needs no check. Adding -1 to local 3 gives r3 = r3 with
      // kind 0x14 and halfword 1 as the second source.
      const int16_t v = (int16_t)c->subop_h1;
      const uint16_t n = c->subop_h0;
      set_op(c, OPC_IOP2);
      c->subop_h0 = OP_ADD;
      put(c, 0, 0x11, n);
      put(c, 1, 0x11, n);
      small_imm(c, 2, v);
      sources(c, 2);
      end_f(c);
      return 0;
    }
    case OPC_DIV_REM:
      // The result takes a long kind from t + 1 on, so it overwrites neither the dividend in t - 1
      // nor the divisor in t.
      put(c, 0, 0x31, t + 1);
      put(c, 1, 0x11, t - 1);
      put(c, 2, 0x11, t);
      sources(c, 2);
      end_or(c, 0x3000);
      return 0;
    case OPC_ICMP1: case OPC_SWITCH: case OPC_ACMP1:
      none(c, 0);
      put(c, 1, opc == OPC_ACMP1 ? 0x21 : 0x11, t);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_ICMP2: case OPC_ACMP2: {
      const uint8_t k = opc == OPC_ACMP2 ? 0x21 : 0x11;
      none(c, 0);
      put(c, 1, k, t - 1);
      put(c, 2, k, t);
      sources(c, 2);
      end_f(c);
      return 0;
    }
    case OPC_LCMP2:
      put(c, 0, 0x11, r);
      // Two longs fill four positions, the first operand being the deeper one. The operands are
      // placed before the fusion, which changes only the opcode, the sub-operation, the target and
      // slot 0.
      put(c, 1, 0x31, t - 3);
      put(c, 2, 0x31, t - 1);
      sources(c, 2);
      end_f(c);
      compare_fusion(g, c, OPC_LCMP2_JMP, false);
      return 0;
    case OPC_FCMP2: case OPC_DCMP2: {
      const uint8_t k = opc == OPC_FCMP2 ? 0x51 : 0x41;
      put(c, 0, 0x11, r);
      put(c, 1, k, ft1);
      put(c, 2, k, ft);
      sources(c, 2);
      end_f(c);
      compare_fusion(g, c, opc == OPC_FCMP2 ? OPC_FCMP2_JMP : OPC_DCMP2_JMP, true);
      return 0;
    }
    case OPC_NEW: {
      put(c, 0, 0x21, r);
      none(c, 1);
      none(c, 2);
      sources(c, 0);
      if (c->word0 & CA_UNRESOLVED) {
        end_init(g, c);
        return 0;
      }
      // The allocated class joins the class-hierarchy database (if it is not in it yet).
      ClassBlock *cb = new_class(g, c);
      if (cb) AddClass(cb, 0, 1, 1, 0);
      if (cb && cb->alloc_word != 0) end_clear(c);
      else end_f(c);
      return 0;
    }
    case OPC_NEWARRAY: {
      put(c, 0, 0x21, r);
      cattr *p = prev_attr(g);
      // When explicit zero stores follow, the length comes as an immediate from the constant of
      // the previous attribute instead of from the stack.
      if ((c->cflags & CF_ZERO_INIT) && p) put(c, 1, 0x13, (uint16_t)p->constant);
      else put(c, 1, 0x11, t);
      none(c, 2);
      sources(c, 1);
      end_or(c, 0x3000);
      return 0;
    }
    case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY: {
      put(c, 0, 0x21, r);
      if (opc == OPC_ANEWARRAY) {
        put(c, 1, 0x11, t);
        none(c, 2);
        sources(c, 1);
      } else {
        // One or two dimensions fit in the slots; otherwise they go to a list, deepest first, so d
        // = 3 gives t - 2, t - 1, t.
        const int d = (int16_t)c->subop_h1;
        if (d == 1) {
          put(c, 1, 0x11, t);
          none(c, 2);
          sources(c, 1);
        } else if (d == 2) {
          put(c, 1, 0x11, t - 1);
          put(c, 2, 0x11, t);
          sources(c, 2);
        } else {
          start_list(c);
          for (int k = d - 1; k >= 0; k--)
            if (!add(g, ref, 0x11, t - k)) return 1;
          none(c, 2);
          sources(c, 3);
        }
      }
      if (c->word0 & CA_UNRESOLVED) end_clear(c);
      else end_or(c, 0x3000);
      return 0;
    }
    case OPC_ARRAYLENGTH:
      put(c, 0, 0x11, r);
      put(c, 1, 0x21, t);
      none(c, 2);
      sources(c, 1);
      end_f(c);
      source_forwarding(g, c, OPC_AMOVE);
      return 0;
    case OPC_SIZELOAD:
      set_op(c, OPC_ARRAYLENGTH);
      put(c, 0, 0x11, reg_plus_l(g, c, 0));
      put(c, 1, 0x21, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_AASTORE:
      start_list(c);
      // The value is on top of the stack. The base and the index operand come from registers above
      // it, at other distances than in the remaining array stores, so the code that fills them
      // must agree with this rule.
      if (!add(g, ref, 0x61, t + 3) || !add(g, ref, g.X, t + 5) || !add(g, ref, 0x21, t)) return 1;
      none(c, 0);
      sources(c, 3);
      end_f(c);
      return 0;
    case OPC_EGETFIELD: {
      // The low five bits choose the result's family by the same numbers as the kinds of OPC_STLD;
      // for another number slot 0 stays as it was.
      switch (c->subop_h0 & 0x1f) {
        case 2: put(c, 0, 0x21, r); break;
        case 6: put(c, 0, 0x51, fr); break;
        case 7: put(c, 0, 0x41, fr); break;
        case 10: put(c, 0, 0x11, r); break;
        case 11: put(c, 0, 0x31, r - 1); break;
        default: break;
      }
      put(c, 1, 0x61, t + 1);
      put(c, 2, 0x21, t);
      sources(c, 2);
      end_f(c);
      return 0;
    }
    case OPC_EPUTFIELD: {
      // Taken from slot 1 before the list head overwrites it. The list order is address, value,
      // object. A prepared store finds the object just below a and uses an immediate zero of the
      // field's type; otherwise the object lies under the value, at t - 1, at t - 2 below a long,
      // or at t when the value is on the floating-point stack.
      const int a = (int)reg_plus_l(g, c, 1);
      const unsigned code = c->subop_h0 & 0x1f;
      start_list(c);
      if (c->cflags & CF_PREPARED_STORE) {
        uint8_t zero = 0;
        switch (code) {
          case 2: zero = 0x23; break;
          case 6: zero = 0x53; break;
          case 7: zero = 0x43; break;
          case 10: zero = 0x13; break;
          case 11: zero = 0x33; break;
          default: break;
        }
        if (!add(g, ref, 0x61, a) || (zero && !add(g, ref, zero, 0)) || !add(g, ref, 0x21, a - 1)) return 1;
      } else {
        bool ok = true;
        switch (code) {
          case 2: ok = add(g, ref, 0x61, t + 1) && add(g, ref, 0x21, t) && add(g, ref, 0x21, t - 1); break;
          case 6: ok = add(g, ref, 0x61, t + 1) && add(g, ref, 0x51, ft) && add(g, ref, 0x21, t); break;
          case 7: ok = add(g, ref, 0x61, t + 1) && add(g, ref, 0x41, ft) && add(g, ref, 0x21, t); break;
          case 10: ok = add(g, ref, 0x61, t + 1) && add(g, ref, 0x11, t) && add(g, ref, 0x21, t - 1); break;
          case 11: ok = add(g, ref, 0x61, t + 1) && add(g, ref, 0x31, t - 1) && add(g, ref, 0x21, t - 2); break;
          default: break;
        }
        if (!ok) return 1;
      }
      none(c, 0);
      sources(c, 3);
      end_f(c);
      return 0;
    }
    case OPC_CHECKCAST:
      none(c, 0);
      put(c, 1, 0x21, t);
      none(c, 2);
      sources(c, 1);
      // Asked before the marks are cleared two lines below, so that it sees them unchanged. The
      // bits add up to 0x3000 for a tested reference and to 0x1000 otherwise.
      if (_Is_Object_Base_Tested(ref)) end_or(c, 0x2000);
      end_or(c, 0x1000);
      c->word0 &= ~(TM_ARRAY_INDEX_TARGET | TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED);
      return 0;
    case OPC_INSTANCEOF:
      put(c, 0, 0x11, r);
      put(c, 1, 0x21, t);
      none(c, 2);
      sources(c, 1);
      end_resolved(c);
      c->word0 &= ~(TM_ARRAY_INDEX_TARGET | TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED);
      source_forwarding(g, c, OPC_AMOVE);
      return 0;
    case OPC_CLASSTYPECHECK:
      none(c, 0);
      put(c, 1, 0x71, reg_plus_l(g, c, 1));
      put(c, 2, 0x21, reg_plus_l(g, c, 2));
      sources(c, 2);
      end_or(c, 0x3000);
      c->word0 &= ~(TM_ARRAY_INDEX_TARGET | TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED);
      return 0;
    case OPC_NULLCHECK:
      none(c, 0);
      put(c, 1, 0x21, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_SIZECHECK: case OPC_SIZECHECK_RANGE:
      // Kind 0x20 has the reference type but no form, so slot 0 names no register, although its
      // low byte is not zero as in an empty slot.
      put(c, 0, 0x20, NONE);
      put(c, 1, 0x11, reg_plus_l(g, c, 1));
      put(c, 2, 0x11, reg_plus_l(g, c, 2));
      sources(c, 2);
      end_or(c, 0x2000);
      return 0;
    case OPC_TARGETTYPELOAD:
      put(c, 0, 0x71, reg_plus_l(g, c, 0));
      put(c, 1, 0x61, reg_plus_l(g, c, 1));
      put(c, 2, g.X, reg_plus_l(g, c, 2));
      sources(c, 2);
      end_f(c);
      return 0;
    case OPC_BASELOAD: case OPC_METHODBLOCKLOAD:
      put(c, 0, opc == OPC_BASELOAD ? 0x61 : 0x71, reg_plus_l(g, c, 0));
      put(c, 1, opc == OPC_BASELOAD ? 0x21 : 0x71, reg_plus_l(g, c, 1));
      put(c, 2, 0x13, c->slot[2].reg);
      sources(c, 2);
      end_f(c);
      return 0;
    case OPC_METHODTABLELOAD:
      put(c, 0, 0x71, reg_plus_l(g, c, 0));
      put(c, 1, 0x21, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_EOP2:
      // The flags decide what slot 2 holds: an immediate in a prepared operation, a long
      // register's position with final operands. With neither flag the attribute is left
      // unconverted.
      if (c->cflags & CF_PREPARED_STORE) {
        put(c, 0, 0x61, reg_plus_l(g, c, 0));
        put(c, 1, 0x21, reg_plus_l(g, c, 1));
        put(c, 2, 0x13, c->slot[2].reg);
      } else if (c->cflags & CF_FINAL_OPERANDS) {
        put(c, 0, 0x61, reg_plus_l(g, c, 0));
        put(c, 1, 0x61, reg_plus_l(g, c, 1));
        put(c, 2, 0x31, reg_plus_l(g, c, 2));
      } else {
        return 0;
      }
      sources(c, 2);
      end_f(c);
      return 0;
    case OPC_SOP2:
      if (!(c->cflags & CF_PREPARED_STORE)) return 0;
      put(c, 0, 0x71, reg_plus_l(g, c, 0));
      put(c, 1, 0x71, reg_plus_l(g, c, 1));
      put(c, 2, 0x73, c->slot[2].reg);
      sources(c, 2);
      end_f(c);
      return 0;
    case OPC_MEMSET: {
      start_list(c);
      if (!add(g, ref, 0x21, t - 2) || !add(g, ref, 0x11, t - 1) || !add(g, ref, 0x11, t)) return 1;
      none(c, 0);
      sources(c, 3);
      // With the base tested, both target marks give all four bits and fewer give 0x2000; with the
      // base not tested, both marks give 0x1000 and fewer add nothing.
      const bool both = (c->word0 & TM_ARRAY_BASE_TARGET) && (c->word0 & TM_ARRAY_INDEX_TARGET);
      if (c->word0 & TM_ARRAY_BASE_TESTED) {
        if (both) end_f(c);
        else end_or(c, 0x2000);
      } else if (both) {
        end_or(c, 0x1000);
      }
      return 0;
    }
    case OPC_MEMCOPY:
      start_list(c);
      // Five operands, deepest first: a reference and an int, a second reference and int, and a
      // last int on top.
      if (!add(g, ref, 0x21, t - 4) || !add(g, ref, 0x11, t - 3) || !add(g, ref, 0x21, t - 2) ||
          !add(g, ref, 0x11, t - 1) || !add(g, ref, 0x11, t))
        return 1;
      none(c, 0);
      sources(c, 3);
      end_clear(c);
      return 0;
    case OPC_OBJECTLINK:
      put(c, 0, 0x21, t);
      none(c, 1);
      none(c, 2);
      sources(c, 0);
      end_clear(c);
      return 0;
    case OPC_MONITOR: case OPC_ATHROW:
      none(c, 0);
      put(c, 1, 0x21, t);
      none(c, 2);
      sources(c, 1);
      end_or(c, 0x3000);
      return 0;
    case OPC_SYNCENTER:
      put(c, 0, 0x11, c->subop_h1);
      if (kind == 1) {
        // For kind 1 the target word is the register number of a local reference, used without
        // adding L. For kind 2 it is a constant, which has to move to the constant field because
        // kind 0x75 refers to that field.
        put(c, 1, 0x21, (uint16_t)(uint32_t)c->target);
      } else if (kind == 2) {
        put(c, 1, 0x75, NONE);
        c->constant = c->target;
        c->cflags |= CF_CONST_OPERAND;
      }
      none(c, 2);
      sources(c, 1);
      end_clear(c);
      return 0;
    case OPC_SYNCEXIT:
      none(c, 0);
      put(c, 1, 0x11, c->subop_h1);
      if (kind == 1) {
        none(c, 2);
        sources(c, 1);
      } else if (kind == 2) {
        put(c, 2, 0x75, NONE);
        c->constant = c->target;
        c->cflags |= CF_CONST_OPERAND;
        sources(c, 2);
      }
      end_clear(c);
      return 0;
    case OPC_CLSINITIALIZE: {
      const auto *cb = reinterpret_cast<const ClassBlock *>(c->constant);
      if (cb && (cb->access & 0x10) && cb->name && strcmp(cb->name, "java/lang/Integer") == 0)
        c->cflags |= CF_FINAL_INTEGER;
      no_operands(c);
      sources(c, 0);
      end_init(g, c);
      return 0;
    }
    case OPC_CHA_PATCH: {
      none(c, 0);
      none(c, 2);
      // The two selector bits say how target names the reference: 0x1000 as a register number,
      // 0x2000 as a depth below r, so r = 9 and a target of 2 give register 7. In the default case
      // there is no operand.
      switch (c->subop_h0 & 0x3000) {
        case 0x1000: put(c, 1, 0x21, (uint16_t)(uint32_t)c->target); sources(c, 1); break;
        case 0x2000: put(c, 1, 0x21, r - (int)(c->target & 0xffff)); sources(c, 1); break;
        default: none(c, 1); sources(c, 0); break;
      }
      end_f(c);
      return 0;
    }
    case OPC_MBCMP_JMP: case OPC_MTCMP_JMP:
      none(c, 0);
      put(c, 1, 0x71, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_JSR:
      put(c, 0, 0x21, t + 1);
      none(c, 1);
      none(c, 2);
      sources(c, 0);
      end_f(c);
      return 0;
    case OPC_POP: case OPC_POP2:
      quad_make_nop(c);
      return 0;
    case OPC_POPN:
      // If the top does not fall, the attribute is left alone. Otherwise the pop itself needs no
      // code, but the reference on top still needs its null check unless it was tested already, so
      // the attribute becomes a NOP or an explicit OPC_NULLCHECK.
      if (t <= r) return 0;
      if (_Is_Object_Base_Tested(ref)) {
        quad_make_nop(c);
        return 0;
      }
      set_op(c, OPC_NULLCHECK);
      none(c, 0);
      put(c, 1, 0x21, t);
      none(c, 2);
      sources(c, 1);
      c->cflags |= CF_NULLCHECK_EXPLICIT;
      end_or(c, 0x1000);
      return 0;
    case OPC_LDCTABLE:
      switch (kind) {
        case 6: put(c, 0, 0x51, fr); break;
        case 7: put(c, 0, 0x41, fr); break;
        case 10: put(c, 0, 0x11, r); break;
        case 11: put(c, 0, 0x31, r - 1); break;
        default: break;
      }
      // The index is the byte offset the check expansion's scaling wrote: of the array-index kind.
      put(c, 1, g.X, reg_plus_l(g, c, 1));
      none(c, 2);
      sources(c, 1);
      end_f(c);
      return 0;
    case OPC_ICMOVE_I: case OPC_ICMOVE_A: case OPC_ACMOVE_I: case OPC_ACMOVE_A: {
      // The two values compared lie below the two values to choose from. Only the second pair
      // decides the result's kind, so a reference compare may select ints and the other way round.
      const bool aval = opc == OPC_ACMOVE_I || opc == OPC_ACMOVE_A;
      const bool acmp = opc == OPC_ICMOVE_A || opc == OPC_ACMOVE_A;
      const uint8_t vk = aval ? 0x21 : 0x11, ck = acmp ? 0x21 : 0x11;
      put(c, 0, vk, r);
      start_list(c);
      if (!add(g, ref, ck, t - 3) || !add(g, ref, ck, t - 2) || !add(g, ref, vk, t - 1) || !add(g, ref, vk, t))
        return 1;
      none(c, 2);
      sources(c, 3);
      end_f(c);
      return 0;
    }
    case OPC_LCMOVE_I:
      put(c, 0, 0x31, r - 1);
      start_list(c);
      // The choices are longs of two positions each, at t - 3 and t - 1, which puts the compared
      // ints at t - 5 and t - 4.
      if (!add(g, ref, 0x11, t - 5) || !add(g, ref, 0x11, t - 4) || !add(g, ref, 0x31, t - 3) ||
          !add(g, ref, 0x31, t - 1))
        return 1;
      none(c, 2);
      sources(c, 3);
      end_f(c);
      return 0;
    case OPC_FCMOVE_I: case OPC_DCMOVE_I: {
      const uint8_t k = opc == OPC_FCMOVE_I ? 0x51 : 0x41;
      put(c, 0, k, fr);
      start_list(c);
      // The compared ints are the top two of the integer stack, while the choices come from the
      // floating-point stack.
      if (!add(g, ref, 0x11, t - 1) || !add(g, ref, 0x11, t) || !add(g, ref, k, ft1) || !add(g, ref, k, ft))
        return 1;
      none(c, 2);
      sources(c, 3);
      end_f(c);
      return 0;
    }
    case OPC_PROLOG:
      no_operands(c);
      sources(c, 0);
      end_f(c);
      return 0;
    case OPC_OTHERS:
      switch (kind) {
        case 1: case 4:
          no_operands(c);
          sources(c, 0);
          end_f(c);
          return 0;
        case 2:
          none(c, 0);
          put(c, 1, 0x21, c->subop_h0);
          none(c, 2);
          sources(c, 1);
          end_f(c);
          return 0;
        case 3:
          set_op(c, OPC_CLSINITIALIZE);
          // The subop word is the address of a cell that holds the class block, so one more read
          // is needed than for an OPC_CLSINITIALIZE that arrives as such.
          c->constant = c->subop ? *reinterpret_cast<const uint64_t *>(c->subop) : 0;
          no_operands(c);
          sources(c, 0);
          end_init(g, c);
          return 0;
        case 5:
          no_operands(c);
          c->oflags |= OF_REMOVED;
          sources(c, 0);
          end_f(c);
          return 0;
        default:
          return 0;
      }
    default:
      return 0;  // unchanged
  }
}

}  // namespace

int generate_quadruple(minfo *mi) {
  gen g{};
  g.mi = mi;
  // Positions that hold a double widen the floating-point stack.
  uint32_t marked = 0;
  if (mi->double_map)
    for (uint32_t k = 0; k < mi->double_map_len; k++)
      if (mi->double_map[k]) marked++;
  // The unwidened count is saved before it grows. With 5 positions, 2 of them marked, n_fp_stack
  // becomes 7 and the saved count stays 5.
  mi->n_fp_stack_saved = mi->n_fp_stack;
  if (marked) mi->n_fp_stack = (uint16_t)(mi->n_fp_stack + marked);
  g.marked = marked != 0;
  g.X = (optionsSet[0] && queryOption("NLAINDEX")) ? 0x11 : 0x31;
  g.L = mi->nlocals;
  g.T = mi->n_int_stack;
  // Register numbers are stored in halfwords, and 0xFFFF is taken for an empty slot. The test
  // comes after the widening so that the additional registers are counted.
  if (g.L + g.T + mi->n_fp_stack > 65535) return 1;
  mi->n_extra_temps[0] = mi->n_extra_temps[1] = 0;

  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || bb->n_cattr == 0 || (bb->flags & BB_DELETED)) continue;
    g.bb = bb;
    g.table = bb->cattr;
    if (g.marked) {
      const int old = bb_stk_fp_max(bb);
      const int wide = widen_bb(mi, old);
      bb_stk_fp_max(bb) = (int16_t)wide;
      if (wide > mi->maxstack) mi->maxstack = (uint16_t)(mi->maxstack + (wide - old));
    }
    for (g.i = 0; g.i < bb->n_cattr; g.i++) {
      cattr *c = g.table[g.i];
      const int itop_in = cattr_itop_in(c), itop_out = cattr_itop_out(c);
      const int ftop_in = cattr_ftop_in(c), ftop_out = cattr_ftop_out(c);
      g.t = (int)g.L + itop_in;
      g.r = (int)g.L + itop_out;
      g.ft = fp_reg(g, ftop_in);
      // With fewer than two floating-point values on the stack this number names no real operand;
      // it is computed all the same and matters only to rules that take two floating-point
      // operands.
      g.ft1 = fp_reg(g, ftop_in - 1);
      g.fr = fp_reg(g, ftop_out);
      c->mb = bb->mb;
      if (cattr_opcode(c) >= OPC_COUNT) continue;
      uint32_t skip = 0;
      // A failure returns at once: attributes converted so far stay converted, while MI_QUADS is
      // not set and nlocals keeps its old value.
      if (convert(g, c, &skip)) return 1;
      // Passes over attributes that were placed already in register form behind an expanded call.
      g.i += skip;
    }
  }
  // The number of real locals is kept here because the next line gives nlocals a new meaning, the
  // count of all registers. With L = 4, T = 3, two floating-point positions and no additional
  // temporaries it becomes 9: r0 to r3 are locals, r4 to r6 the integer stack, r7 and r8 the
  // floating-point stack.
  mi->n_own_locals = (uint16_t)g.L;
  mi->nlocals = (uint16_t)(g.L + g.T + mi->n_fp_stack + mi->n_extra_temps[0] + mi->n_extra_temps[1]);
  mi->flags |= MI_QUADS;
  jit_trace_quadruples(mi, "after generation");
  return 0;
}
