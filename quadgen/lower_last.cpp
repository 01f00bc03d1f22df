// Last lowering stage: the forms the PowerPC emitters expect (shifts and adds for constant
// multiplications and divisions, unary conversions, no self-copies, widened long arguments,
// argument-slot dimensions of large multianewarrays, inline type checks); and the two routines of
// the stage's module that no stage calls (sweep_removed, ll2float2).
#include <cstring>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"

namespace {

constexpr uint8_t K_INT_REG = 0x11, K_INT_IMM = 0x13, K_LONG_REG = 0x31, K_LONG_ARG = 0x32;

bool removed(const cattr *c) { return (c->oflags & OF_REMOVED) != 0; }
uint8_t kind_byte(const opnd &o) { return (uint8_t)o.kind; }
bool is_reg(const opnd &o) { return quad_kind_form(o.kind) == QF_REG; }
unsigned nsrc(const cattr *c) { return c->oflags & OF_NSRC_MASK; }
bool wide_type(uint16_t kind) { return opc_table_type[quad_kind_type(kind) % OPC_TYPE_ROWS].wide != 0; }

// An operand written by the stage: the kind's low byte and the register (the flag byte stays).
void put(opnd &o, uint8_t kind, uint16_t reg) {
  o.kind = (uint16_t)((o.kind & 0xff00) | kind);
  o.reg = reg;
}
void put_none(opnd &o) {
  o.kind = 0;
  o.reg = OPND_REG_NONE;
  o.value = 0;
}
void set_sources(cattr *c, unsigned n) {
  c->oflags = (uint16_t)((c->oflags & ~(OF_REMOVED | OF_NSRC_MASK)) | n);
}

// The record of a new quadruple in an opened slot: everything clear, pc -1, no operands,
// exception kind 15 (raises nothing).
void new_quad(cattr *c, unsigned opcode, unsigned subop) {
  memset(static_cast<void *>(c), 0, sizeof *c);
  c->pc = -1;
  for (opnd &o : c->slot) put_none(o);
  c->word0 = opcode;
  c->subop_h0 = (uint16_t)subop;
  c->oflags = OF_EXC_NIBBLE;
}

// Clears a quadruple for an in-place rewrite: keeps the pc, the flag halfword and the operand
// slots with the chains of the destination and the first source.
void reset_quad(cattr *c) {
  c->word0 = 0;
  c->word1 = 0;
  c->target = 0;
  c->second = 0;
  c->subop = 0;
  c->ref = 0;
  c->word52 = 0;
  c->constant = 0;
  c->mb = nullptr;
  c->frame_supplement = 0;
  c->test_mark = c->h124 = c->h126 = 0;
  c->slot[2].value = 0;
  c->cflags |= CF_CONST_OPERAND;
}

// One operation x op y into d written into record c (new or reset): the shapes of the sequences.
void write_op2(cattr *c, unsigned opcode, unsigned subop, uint16_t d, const opnd &a, const opnd &b) {
  c->word0 = opcode;
  c->subop_h0 = (uint16_t)subop;
  put(c->slot[0], K_INT_REG, d);
  c->slot[1] = a;
  c->slot[2] = b;
  set_sources(c, 2);
}
void write_op1(cattr *c, unsigned opcode, unsigned subop, uint16_t d, const opnd &a) {
  c->word0 = opcode;
  c->subop_h0 = (uint16_t)subop;
  put(c->slot[0], K_INT_REG, d);
  c->slot[1] = a;
  put_none(c->slot[2]);
  set_sources(c, 1);
}
opnd int_reg(uint16_t r) {
  opnd o{};
  o.kind = K_INT_REG;
  o.reg = r;
  return o;
}
opnd int_imm(uint16_t v) {
  opnd o{};
  o.kind = K_INT_IMM;
  o.reg = v;
  return o;
}

struct Stage {
  minfo *mi;
  dfinfo *df;
  TypeCheckTemps temps;
  int32_t abs_temp = -1, widen_temp = -1, mul_temp[2] = {-1, -1};
  bool changed = false;
};

// A temporary of the stage, numbered from minfo.nlocals the first time it is asked for.
uint16_t temp(Stage &s, int32_t &t, unsigned numbers) {
  if (t < 0) {
    t = s.mi->nlocals;
    s.mi->nlocals = (uint16_t)(s.mi->nlocals + numbers);
  }
  return (uint16_t)t;
}

// Opens slots around position pos of the block. A position after the insertion point that a
// chain names no longer names the same quadruple, so the chains count as stale from the first
// insertion on (a later ChangeNOP must not unlink through them).
bool open_slots(Stage &s, bbattr *bb, int pos, unsigned before, unsigned after, uint32_t *shift) {
  uint32_t sh = 0;
  if (!jit_quad_passes.InsertNOP_codeattr(s.mi, bb->id, (uint64_t)pos, before, after, &sh)) return false;
  s.mi->flags |= MI_UD_STALE;
  if (shift) *shift = sh;
  return true;
}

// The value of a small-immediate operand (form 3 or 4), as 32 bits.
uint32_t small_value(const opnd &o) {
  return quad_kind_form(o.kind) == QF_IMM ? (uint32_t)o.reg : (uint32_t)(-(int32_t)o.reg);
}
bool small_imm(const opnd &o) {
  const uint8_t f = quad_kind_form(o.kind);
  return f == QF_IMM || f == QF_NIMM;
}

// x * 2^s (or x / 2^s with the non-negative mark), negated when g: in place, plus one slot after
// it for the negation. Returns false when the slot cannot be opened.
bool one_term(Stage &s, bbattr *bb, int i, const opnd &x, uint8_t shift, uint8_t g, unsigned shift_op) {
  cattr *c = bb->cattr[i];
  if (shift == 0 && g == 0) {
    c->word0 = (c->word0 & ~CA_OPCODE_MASK) | OPC_IMOVE;
    c->slot[1] = x;
    put(c->slot[1], (uint8_t)(quad_kind_type(x.kind) << 4 | QF_REG), x.reg);
    c->slot[2].kind &= (uint16_t)~OPND_FORM_MASK;
    c->slot[2].reg = OPND_REG_NONE;
    set_sources(c, 1);
    return true;
  }
  if (shift == 0) {
    reset_quad(c);
    write_op1(c, OPC_IOP1, OPU_NEG, c->slot[0].reg, x);
    return true;
  }
  if (g && !open_slots(s, bb, i, 0, 1, nullptr)) return false;
  c = bb->cattr[i];
  const uint16_t d = c->slot[0].reg;
  reset_quad(c);
  write_op2(c, OPC_IOP2, shift_op, d, x, int_imm(shift));
  if (g) {
    cattr *n = bb->cattr[i + 1];
    new_quad(n, OPC_IOP1, OPU_NEG);
    put(n->slot[0], K_INT_REG, d);
    put(n->slot[1], K_INT_REG, d);
    set_sources(n, 1);
  }
  return true;
}

// x * v for two terms, the second positive: d = A +/- B with A = x << s1 and B = x << s0 (either
// shift left out when its exponent is 0). Returns false when the slots cannot be opened.
bool two_terms(Stage &s, bbattr *bb, int i, const opnd &x, const uint8_t *shift, const uint8_t *sign) {
  cattr *c = bb->cattr[i];
  const uint16_t d = c->slot[0].reg;
  const uint8_t s1 = shift[1], s0 = shift[0], g0 = sign[0];
  const bool wide = wide_type(x.kind);

  // Registers of A and B.
  const bool a_emitted = s1 != 0;
  bool a_temp0 = false;
  uint16_t a = x.reg;
  if (a_emitted) {
    a_temp0 = x.reg == d || wide;
    a = a_temp0 ? temp(s, s.mul_temp[0], 1) : d;
  }
  const bool b_emitted = s0 != 0;
  uint16_t b = x.reg;
  if (b_emitted) {
    if (x.reg != d && a != d && !wide) b = d;
    else b = a_temp0 ? temp(s, s.mul_temp[1], 1) : temp(s, s.mul_temp[0], 1);
  }

  const unsigned opened = 1 + (a_emitted ? 1 : 0);
  if (!open_slots(s, bb, i, 0, opened, nullptr)) return false;
  cattr *seq[3] = {bb->cattr[i], bb->cattr[i + 1], opened > 1 ? bb->cattr[i + 2] : nullptr};
  int k = 0;
  if (a_emitted) {
    reset_quad(seq[0]);
    write_op2(seq[0], OPC_IOP2, OPB_SHL, a, x, int_imm(s1));
    k++;
  }
  if (b_emitted) {
    cattr *r = seq[k];
    if (k == 0) reset_quad(r);
    else new_quad(r, OPC_IOP2, OPB_SHL);
    write_op2(r, OPC_IOP2, OPB_SHL, b, x, int_imm(s0));
    k++;
  }
  cattr *r = seq[k];
  if (k == 0) reset_quad(r);
  else new_quad(r, OPC_IOP2, 0);
  write_op2(r, OPC_IOP2, g0 ? OPB_SUB : OPB_ADD, d, int_reg(a), int_reg(b));
  return true;
}

// Step B1 for OPC_IOP2: 1 rewritten, 0 left alone, -1 failed.
int lower_iop2(Stage &s, bbattr *bb, int i) {
  cattr *c = bb->cattr[i];
  uint8_t shift[33], sign[33];
  const opnd &s1 = c->slot[1], &s2 = c->slot[2];
  if (c->subop_h0 == OPB_DIV) {
    if (!(c->word0 & 0x200000) || !is_reg(s1) || !small_imm(s2)) return 0;
    const uint32_t v = small_value(s2);
    if (v == 0) return 0;
    if (split_shift_and_add(shift, sign, v) != 1) return 0;
    const opnd x = s1;
    return one_term(s, bb, i, x, shift[0], sign[0], OPB_SHR) ? 1 : -1;
  }
  if (c->subop_h0 != OPB_MUL) return 0;
  opnd x;
  uint32_t v;
  if (is_reg(s1) && small_imm(s2)) {
    x = s1;
    v = small_value(s2);
  } else if (is_reg(s2) && small_imm(s1)) {
    x = s2;
    v = small_value(s1);
  } else {
    return 0;
  }
  const int n = split_shift_and_add(shift, sign, v);
  if (n == 1) return one_term(s, bb, i, x, shift[0], sign[0], OPB_SHL) ? 1 : -1;
  if (n == 2 && sign[1] == 0) return two_terms(s, bb, i, x, shift, sign) ? 1 : -1;
  return 0;
}

// Step A3: the register dimensions of a multianewarray of d >= 4 dimensions go through argument
// slots 9 upwards (low byte: the dimension's place counted from the last). Returns false when the
// slots cannot be opened. Returns the quadruple's new index through *at.
bool dims_to_arg_slots(Stage &s, bbattr *bb, int *at) {
  const int i = *at;
  const unsigned d = bb->cattr[i]->subop_h1;
  uint32_t sh = 0;
  if (!open_slots(s, bb, i, d, 0, &sh)) return false;
  const int q = i + (int)sh;
  *at = q;
  cattr *c = bb->cattr[q];
  unsigned slot_no = 8, k = 0;
  for (oprand_node *n = quad_oprand_head(c); n && k < d; n = n->next, k++) {
    if (quad_kind_form(n->kind) != QF_REG) continue;
    if (++slot_no > 255) break;
    const uint8_t type = (uint8_t)(n->kind & OPND_TYPE_MASK);
    cattr *copy = bb->cattr[q - 1 - (int)k];
    new_quad(copy, OPC_IARGCOPY, 0);
    put(copy->slot[0], (uint8_t)(type | QF_ARG), (uint16_t)(slot_no << 8 | (d - 1 - k)));
    put(copy->slot[1], (uint8_t)(type | QF_REG), n->value);
    set_sources(copy, 1);
    n->kind = copy->slot[0].kind;
    n->value = copy->slot[0].reg;
    n->flag = 0;
    n->value64 = copy->slot[0].value;
  }
  return true;
}

// The first sweep, by opcode. Returns false on failure; *i follows the quadruple when slots were opened
// before it.
bool part_a(Stage &s, bbattr *bb, int *i, int *added) {
  cattr *c = bb->cattr[*i];
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_ILOCALCOPY: case OPC_FLOCALCOPY: case OPC_LLOCALCOPY: case OPC_DLOCALCOPY:
    case OPC_ALOCALCOPY: case OPC_OBJECTLINK: case OPC_SYNCEXIT:
      c->oflags |= OF_EXC_NIBBLE;
      return true;
    case OPC_CHECKCAST: case OPC_INSTANCEOF:
      if (!(c->word0 & CA_UNRESOLVED))
        jit_quad_passes.rewrite_type(s.mi, &s.temps, bb, *i,
                                     reinterpret_cast<ClassBlock *>(c->constant), added);
      return true;
    case OPC_CLASSTYPECHECK:
      jit_quad_passes.rewrite_type(s.mi, &s.temps, bb, *i, nullptr, added);
      return true;
    case OPC_MULTIANEWARRAY:
      if (c->subop_h1 >= 4 && nsrc(c) == 3) return dims_to_arg_slots(s, bb, i);
      return true;
    default:
      return true;
  }
}

// The second sweep. Returns false on failure; *i follows the quadruple when a slot was opened before it, so
// that the walk visits the new quadruple next.
bool part_b(Stage &s, bbattr *bb, int *i) {
  cattr *c = bb->cattr[*i];
  if (removed(c)) return true;
  const unsigned op = cattr_opcode(c);
  opnd &dst = c->slot[0];
  if (!is_reg(dst)) {
    // B4: a long outgoing argument taken from an int register is widened first.
    if (kind_byte(dst) == K_LONG_ARG && nsrc(c) != 3 && kind_byte(c->slot[1]) == K_INT_REG) {
      uint32_t sh = 0;
      if (!open_slots(s, bb, *i, 1, 0, &sh)) return false;
      const uint16_t t = temp(s, s.widen_temp, 2);
      cattr *w = bb->cattr[*i];
      c = bb->cattr[*i + 1];
      new_quad(w, OPC_I2L, OPU_x2L);
      put(w->slot[0], K_LONG_REG, t);
      w->slot[1] = c->slot[1];
      set_sources(w, 1);
      put(c->slot[1], K_LONG_REG, t);
      *i += (int)sh;
      s.changed = true;
    }
    return true;
  }
  switch (op) {
    case OPC_IOP2: {
      const int r = lower_iop2(s, bb, *i);
      if (r < 0) return false;
      if (r > 0) s.changed = true;
      return true;
    }
    case OPC_IOP1: {
      // B2: abs(x) into x reads a copy of x.
      if (c->subop_h0 != OPU_ABS || !is_reg(c->slot[1]) || c->slot[1].reg != dst.reg) return true;
      uint32_t sh = 0;
      if (!open_slots(s, bb, *i, 1, 0, &sh)) return false;
      const uint16_t t = temp(s, s.abs_temp, 1);
      cattr *m = bb->cattr[*i];
      c = bb->cattr[*i + 1];
      const uint8_t type = quad_kind_type(c->slot[1].kind);
      new_quad(m, opc_table_type[type % OPC_TYPE_ROWS].move, 0);
      put(m->slot[0], (uint8_t)(type << 4 | QF_REG), t);
      m->slot[1] = c->slot[1];
      set_sources(m, 1);
      c->slot[1].reg = t;
      *i += (int)sh;
      s.changed = true;
      return true;
    }
    case OPC_I2L:
      // B3: int/long conversions become unary operations.
      c->word0 = (c->word0 & ~CA_OPCODE_MASK) | OPC_LOP1;
      c->subop_h0 = OPU_x2L;
      return true;
    case OPC_L2I:
      c->word0 = (c->word0 & ~CA_OPCODE_MASK) | OPC_IOP1;
      c->subop_h0 = OPU_x2I;
      return true;
    case OPC_LOP2: case OPC_FOP2: case OPC_DOP2: case OPC_EOP2:
      return true;
    default:
      break;
  }
  // B5: a plain copy of a register onto itself goes.
  if (nsrc(c) != 3 && (opc_info_quadruple[op] & OPI_COPY) && kind_byte(dst) == kind_byte(c->slot[1]) &&
      dst.reg == c->slot[1].reg) {
    jit_quad_passes.ChangeNOP(s.mi, bb->id, *i);
    s.changed = true;
  }
  return true;
}

}  // namespace

int TransformForArchitecture_last(minfo *mi, dfinfo *df) {
  Stage s{mi, df, {}};
  memset(&s.temps, 0, sizeof s.temps);
  const int64_t n_bb = mi->n_bb;
  for (int64_t b = n_bb - 1; b >= 0; b--) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || bb->n_cattr == 0 || (bb->flags & BB_DELETED)) continue;
    int added = 0;
    for (int i = (int)bb->n_cattr - 1; i >= 0; i--) {
      if (removed(bb->cattr[i])) continue;
      if (!part_a(s, bb, &i, &added)) return 1;
      // An inline type check may have moved the quadruple and those after it out of the block.
      if (i >= (int)bb->n_cattr) continue;
      if (!part_b(s, bb, &i)) return 1;
    }
    if (added > 0 && !jit_quad_passes.gen_cins_info(mi, (int32_t)bb->id, (int32_t)mi->n_bb - added - 1,
                                                    (int32_t)mi->n_bb - 2, CINS_AFTER))
      return 1;
  }
  if (mi->cins) {
    jit_quad_passes.bb_renumbering(mi, 0);
    mi->flags |= MI_UD_STALE;
    df->flags |= DF_GRAPH_CHANGED;
    s.changed = true;
  }
  if (s.temps.count) {
    df->flags |= DF_WANT_COPYPROPA;
    mi->nlocals = (uint16_t)(mi->nlocals + s.temps.count);
  }
  if (df->flags & DF_GRAPH_CHANGED) {
    df->flags &= ~DF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    jit_quad_passes.regenerate_dfs_list(mi);
  }
  if (s.changed) mi->flags |= MI_UD_STALE;
  return 0;
}

int split_shift_and_add(uint8_t *shift, uint8_t *sign, uint32_t v) {
  int n = 0, r = 0;
  bool prev = false;
  auto append = [&](int e) {
    shift[n] = (uint8_t)e;
    sign[n] = 0;
    n++;
  };
  int i = 0;
  for (; i < 32 && (v >> i) != 0; i++) {
    const bool bit = (v >> i) & 1;
    if (bit) {
      if (!prev) {
        append(i);
        r = 0;
      } else {
        r++;
      }
    } else if (prev) {
      if (r == 1) {
        append(i - 1);
      } else if (r >= 2) {
        sign[n - 1] = 1;
        append(i);
      }
      r = 0;
    }
    prev = bit;
  }
  if (prev) {
    if (r == 1) {
      append(i - 1);
    } else if (r >= 2) {
      sign[n - 1] = 1;
      if (i <= 31) {
        append(i);
      } else if (n >= 2) {
        // 2^32 drops out (modulo 2^32): the nearest added term before the last changes places
        // with it, so that the sequence ends with an added term.
        for (int k = n - 2; k >= 0; k--) {
          if (sign[k] == 0) {
            const uint8_t e = shift[k];
            shift[k] = shift[n - 1];
            sign[k] = 1;
            shift[n - 1] = e;
            sign[n - 1] = 0;
            break;
          }
        }
      }
    }
  }
  return n;
}

void sweep_removed(bbattr *bb, uint32_t pos, uint32_t *n_before, uint32_t *n_after) {
  cattr **t = bb->cattr;
  const uint32_t n = bb->n_cattr;
  uint32_t w = 0;
  for (uint32_t r = 0; r < pos; r++) {
    if (removed(t[r])) continue;
    if (w != r) memcpy(static_cast<void *>(t[w]), t[r], sizeof(cattr));
    w++;
  }
  for (uint32_t k = w; k < pos; k++) {
    new_quad(t[k], OPC_OTHERS, 0);
    cattr_set_kind(t[k], OTHERS_NOP);
    t[k]->oflags |= OF_REMOVED;
  }
  *n_before = pos - w;
  uint32_t e = n;
  for (uint32_t r = n; r-- > pos + 1;) {
    if (removed(t[r])) continue;
    e--;
    if (e != r) memcpy(static_cast<void *>(t[e]), t[r], sizeof(cattr));
  }
  for (uint32_t k = pos + 1; k < e; k++) {
    new_quad(t[k], OPC_OTHERS, 0);
    cattr_set_kind(t[k], OTHERS_NOP);
    t[k]->oflags |= OF_REMOVED;
  }
  *n_after = e - pos - 1;
}

float ll2float2(int64_t value) {
  // Outside +/-2^53 the conversion to double would round once and the conversion to float again.
  // Rounding to odd at bit 11 first (the low 11 bits collapse into bit 11 when any is set) keeps
  // every value exact in double, so that the one rounding to float is the correct one.
  int64_t v = value;
  if ((v < -(int64_t(1) << 53) || v >= (int64_t(1) << 53)) && (v & 0x7ff))
    v = (int64_t)(((uint64_t)v | 0x800) & ~uint64_t(0x7ff));
  return (float)(double)v;
}
