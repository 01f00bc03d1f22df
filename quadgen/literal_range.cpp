// Literal ranges of the quadruple operands and the regeneration of large constants.
#include "quadgen/literal_range.h"

#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "host/options.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "ppc/emit_protocol.h"
#include "quadgen/int_fold.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"

// ---------------------------------------------------------------------------------------------
// Literal ranges.

int IsLiteralRangeArchitecture(const cattr *q, int position) {
  // The answer is 1 when a constant may stay as an operand at this position and 0 when it must be
  // in a register. Positions count the operands from 1, so an array store accepts constants at 2
  // and 3 but not at 1.
  const unsigned op = cattr_opcode(q);
  const unsigned sub = q->subop_h0;
  switch (op) {
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD:
    case OPC_AGETFIELD:
      return 0;
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD:
    case OPC_EALOAD: case OPC_EASTORE: case OPC_EALOADU: case OPC_EASTOREU: case OPC_IPUTFIELD:
    case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD:
      return position == 2;
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE:
      return position == 2 || position == 3;
    case OPC_LOP2:
      return sub == OPB_DIV || sub == OPB_REM ? 0 : 1;
    case OPC_FOP2: case OPC_DOP2:
      // A floating-point division accepts a constant divisor but not a constant dividend, whereas
      // long division above accepts neither.
      return sub == OPB_DIV || sub == OPB_REM ? position == 2 : 1;
    default:
      return 1;
  }
}

// ---------------------------------------------------------------------------------------------
// Operands.

namespace {

constexpr uint32_t T_INT = 0x10, T_REF = 0x20, T_LONG = 0x30, T_DOUBLE = 0x40, T_FLOAT = 0x50,
                   T_WORD = 0x70;

uint8_t form_of(uint16_t kind) { return quad_kind_form(kind); }
// This is a range test, so it depends on the immediate and constant forms being consecutive, with
// QF_IMM first and QF_CONST2 last.
bool const_form(uint16_t kind) {
  const uint8_t f = form_of(kind);
  return f >= QF_IMM && f <= QF_CONST2;
}
// An XOperand points at the kind and register fields themselves, so a change made through it lands
// in the quadruple, or in the list node for node_op.
XOperand slot_op(cattr *q, int k) { return {&q->slot[k].kind, &q->slot[k].reg}; }
XOperand node_op(oprand_node *n) { return {&n->kind, &n->value}; }
unsigned nsrc(const cattr *q) { return q->oflags & OF_NSRC_MASK; }

// The cv value of a constant operand.
uint64_t cv_value(const cattr *q, XOperand op) {
  // A negative immediate yields its magnitude here, so 5 and -5 both give 5. The cv entries stay
  // distinct because they compare the form as well as the value.
  const uint8_t f = form_of(*op.kind);
  return f == QF_IMM || f == QF_NIMM ? *op.reg : q->constant;
}

uint64_t load64(uint64_t address) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}
uint32_t load32(uint64_t address) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), sizeof v);
  return v;
}

// The value of a constant operand as a 64-bit integer: ints sign-extended, longs from their
// constant-table entry, references and machine words the constant word itself.
int64_t value_of(const cattr *q, XOperand op) {
  const uint8_t f = form_of(*op.kind);
  if (f == QF_IMM) return *op.reg;
  if (f == QF_NIMM) return -(int64_t)*op.reg;
  switch (quad_kind_type(*op.kind)) {
    case QT_INT: case QT_EINT:
      // In the QF_CONST2 form the constant word is the address of a 32-bit value; otherwise the
      // int is the low half of the word itself. The cast sign-extends it.
      return (int32_t)(f == QF_CONST2 ? load32(q->constant) : (uint32_t)q->constant);
    case QT_LONG:
      // 0 and 1 (all ones) may stand in the word itself, as in the stack form.
      if (q->constant == 0 || q->constant == 1) return (int64_t)q->constant;
      // A word of all ones stands for the long 1, not -1. Like 0 and 1 it must be caught before
      // the load below, which treats the word as an address.
      if (q->constant == ~0ull) return 1;
      return (int64_t)load64(q->constant);
    default:
      return (int64_t)q->constant;
  }
}
int32_t int_value(const cattr *q, XOperand op) { return (int32_t)value_of(q, op); }

// This is the signed 16-bit range, narrower than what encode_int_operand can hold in an operand:
// 40000 is encoded as an immediate but does not fit here.
bool fits(int64_t v) { return v >= -32768 && v <= 32767; }
bool positive_power_of_two(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }
bool both_halves(uint32_t c) { return (c & 0xffff) != 0 && (c & 0xffff0000u) != 0; }

unsigned move_opcode(uint32_t type) {
  switch (type) {
    case T_INT: return OPC_IMOVE;
    case T_LONG: return OPC_LMOVE;
    case T_DOUBLE: return OPC_DMOVE;
    case T_FLOAT: return OPC_FMOVE;
    default: return OPC_AMOVE;  // references and machine words
  }
}

}  // namespace

// Picks the smallest form for c: 0 to 65535 is an immediate, -65535 to -1 a negative immediate
// holding the magnitude, and the rest goes to the constant word. So -5 becomes QF_NIMM with 5,
// while -65536 and 70000 use the word. The high byte of the kind is kept in each case.
void encode_int_operand(cattr *q, int k, int32_t c) {
  opnd &o = q->slot[k];
  // This has to be read before the kind is overwritten, since it tells whether the operand was
  // using the quadruple's constant word.
  const bool held = const_form(o.kind) && form_of(o.kind) >= QF_CONST;
  const uint32_t u = (uint32_t)c;
  if (u <= 65535) {
    o.kind = (uint16_t)((o.kind & 0xff00) | T_INT | QF_IMM);
    o.reg = (uint16_t)u;
  } else if (c >= -65535 && c <= -1) {
    o.kind = (uint16_t)((o.kind & 0xff00) | T_INT | QF_NIMM);
    o.reg = (uint16_t)-c;
  } else {
    o.kind = (uint16_t)((o.kind & 0xff00) | T_INT | QF_CONST);
    o.reg = OPND_REG_NONE;
    q->constant = (uint64_t)(int64_t)c;
    q->cflags |= CF_CONST_OPERAND;
    return;
  }
  // The constant word no longer holds this operand.
  if (held) {
    q->constant = 0;
    q->cflags &= (uint16_t)~CF_CONST_OPERAND;
  }
}

// Turns the operand into a register of the given type and keeps the high byte of its kind. The old
// form and value are lost, so the constant must already have been copied or found elsewhere.
void modify_src(XOperand op, uint32_t type, uint32_t reg) {
  *op.kind = (uint16_t)((*op.kind & 0xff00) | type | QF_REG);
  *op.reg = (uint16_t)reg;
}

// Returns the register that already holds this constant, or -1. On a miss it records new_reg as
// the holder at once, so the caller must then load the constant into new_reg. Type, form and value
// must all agree for a hit.
int lookup_cv_table(CvTable *cv, uint32_t new_reg, const cattr *q, XOperand op, uint32_t type) {
  if (optionsSet[0] && queryOption("NREUSE_XCONST")) return -1;
  const uint32_t form = form_of(*op.kind);
  const uint64_t value = cv_value(q, op);
  for (uint32_t k = 0; k < cv->count; k++) {
    const CvEntry &e = cv->entry[k];
    if (e.type == type && e.form == form && e.value == value) return (int)e.reg;
  }
  // A full table is no error: the constant is simply not remembered, and a later use loads it
  // again.
  if (cv->count < CV_ENTRIES) cv->entry[cv->count++] = {new_reg, type, form, value};
  return -1;
}

// Records that a copy has put a constant into reg. The result 1 means reg already held that very
// constant, so the copy is redundant; 0 means it is needed. Registers beyond the map are not
// tracked.
int add_cv_table(CvTable *cv, CvRegMap *map, uint32_t reg, uint32_t type, const cattr *q, XOperand op) {
  if (reg >= map->count) return 0;
  const CvEntry e{reg, type, form_of(*op.kind), cv_value(q, op)};
  // The map gives each register's position in the entry table, with 0xff for none. Positions are
  // stored in a byte, so CV_ENTRIES may not exceed 255.
  const uint8_t k = map->index[reg];
  if (k != 0xff) {
    CvEntry &old = cv->entry[k];
    if (old.type == e.type && old.form == e.form && old.value == e.value) return 1;
    // The register now holds another constant, so its entry is overwritten in place and its map
    // position stays valid.
    old = e;
    return 0;
  }
  if (cv->count < CV_ENTRIES) {
    map->index[reg] = (uint8_t)cv->count;
    cv->entry[cv->count++] = e;
  }
  return 0;
}

// Builds the move that loads the constant of op into reg; the caller places it ahead of q. It
// reads the operand as it stands, so it must run before modify_src turns that operand into a
// register.
cattr *insert_const(minfo *mi, const cattr *q, XOperand op, unsigned opcode, uint32_t reg, uint32_t type) {
  auto *m = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
  memset(static_cast<void *>(m), 0, sizeof *m);
  m->word0 = opcode;
  m->pc = -1;  // made by a pass, not by a bytecode
  m->slot[0].kind = (uint16_t)(type | QF_REG);
  m->slot[0].reg = (uint16_t)reg;
  m->slot[1].kind = *op.kind;
  m->slot[1].reg = *op.reg;
  // Immediates carry their value in the operand. The other constant forms need the constant word,
  // which is copied from q.
  if (form_of(*op.kind) >= QF_CONST) {
    m->constant = q->constant;
    m->cflags |= CF_CONST_OPERAND;
  }
  m->slot[2].kind = 0;
  m->slot[2].reg = OPND_REG_NONE;
  m->oflags = OF_EXC_NIBBLE | 1;
  return m;
}

// Rewrites q in place as a move of c into its unchanged destination, slot 0. Assigning word0 whole
// also drops the mark bits that shared it with the opcode.
void create_iconst(cattr *q, int32_t c) {
  q->word0 = OPC_IMOVE;
  q->subop = 0;
  q->target = 0;
  q->second = 0;
  q->ref = 0;
  q->constant = 0;
  q->cflags &= (uint16_t)~CF_CONST_OPERAND;
  // Clearing the old form first keeps encode_int_operand from taking the operand for one that
  // still occupies the constant word.
  q->slot[1].kind = (uint16_t)(q->slot[1].kind & 0xff00);
  encode_int_operand(q, 1, c);
  q->slot[1].value = 0;
  q->slot[2].kind = 0;
  q->slot[2].reg = OPND_REG_NONE;
  q->slot[2].value = 0;
  q->oflags = (uint16_t)((q->oflags & ~(OF_NSRC_MASK | OF_REMOVED)) | OF_EXC_NIBBLE | 1);
}

// Splits d = s op K into d = s op c1, returned as a new quadruple, and d = d op c2, left in q. The
// caller must place the new one directly before q, because q now reads the intermediate value from
// d. Slot 1 must be a register on entry.
cattr *split_IIK(minfo *mi, cattr *q, unsigned subop, int32_t c1, int32_t c2) {
  const uint16_t d = q->slot[0].reg, s = q->slot[1].reg;
  auto *n = static_cast<cattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr)));
  memset(static_cast<void *>(n), 0, sizeof *n);
  n->word0 = OPC_IOP2;
  n->subop_h0 = (uint16_t)subop;
  n->pc = -1;
  n->slot[0].kind = T_INT | QF_REG;
  n->slot[0].reg = d;
  n->slot[1].kind = T_INT | QF_REG;
  n->slot[1].reg = s;
  encode_int_operand(n, 2, c1);
  n->oflags = OF_EXC_NIBBLE | 2;
  q->slot[1].kind = (uint16_t)((q->slot[1].kind & 0xff00) | T_INT | QF_REG);
  q->slot[1].reg = d;
  encode_int_operand(q, 2, c2);
  return n;
}

// ---------------------------------------------------------------------------------------------
// The walk.

namespace {

// What a rule asks for: nothing, or one constant operand to load into a register of the type.
struct Named {
  bool valid = false;
  XOperand op{};
  uint32_t type = 0;
};
Named name(XOperand op, uint32_t type) { return {true, op, type}; }
Named none() { return {}; }

struct Walk {
  minfo *mi;
  CvTable cv;
  CvRegMap map;
  uint8_t local_map[128];
  cattr **scratch;
  uint32_t capacity, used;
  // Next free register number. It starts at the method's nlocals, so registers made by the walk
  // lie outside the map and forget ignores them; the walk writes each of them just once, by its
  // load.
  uint32_t next_reg;
  bool inserted;
};

// Only the map positions named by live entries are reset, which leaves the whole map at 0xff
// without refilling it for each block.
void clear_cv(Walk &w) {
  for (uint32_t k = 0; k < w.cv.count; k++)
    if (w.cv.entry[k].reg < w.map.count) w.map.index[w.cv.entry[k].reg] = 0xff;
  w.cv.count = 0;
}

// The destination register is written: its entry goes (the last entry takes its place).
void forget(Walk &w, uint32_t reg) {
  if (reg >= w.map.count) return;
  const uint8_t k = w.map.index[reg];
  if (k == 0xff) return;
  const uint32_t last = w.cv.count - 1;
  if (k != last) {
    // The last entry fills the hole so that the table stays dense. If that entry belongs to a
    // tracked register, its map position must follow; with entries 0 to 4, dropping 1 moves entry
    // 4 to 1.
    w.cv.entry[k] = w.cv.entry[last];
    if (w.cv.entry[k].reg < w.map.count) w.map.index[w.cv.entry[k].reg] = k;
  }
  w.cv.count--;
  w.map.index[reg] = 0xff;
}

// At least 4 free slots in the scratch table, doubling it as often as needed.
void make_room(Walk &w) {
  // append does not check the capacity. One round of handle appends at most two quadruples, so
  // four free slots at its start are enough.
  if (w.capacity - w.used >= 4) return;
  uint32_t cap = w.capacity;
  while (cap - w.used < 4) cap *= 2;
  auto *t = static_cast<cattr **>(jit_wmem_alloc(1, w.mi->wmem_pass, sizeof(cattr *) * cap));
  memcpy(t, w.scratch, sizeof(cattr *) * w.used);
  w.scratch = t;
  w.capacity = cap;
}

void append(Walk &w, cattr *c) { w.scratch[w.used++] = c; }

// The first source, else the second, that is a constant and does not fit 16 signed bits.
Named first_unfit(cattr *q, uint32_t type) {
  for (int k = 1; k <= 2; k++)
    if (const_form(q->slot[k].kind) && !fits(value_of(q, slot_op(q, k)))) return name(slot_op(q, k), type);
  return none();
}
Named const_source(cattr *q, int k, uint32_t type) {
  return const_form(q->slot[k].kind) ? name(slot_op(q, k), type) : none();
}
oprand_node *node_at(cattr *q, int k) {
  // The operand list is consulted only when the source count is 3. A list shorter than k gives
  // null, which the callers test for.
  if (nsrc(q) != 3) return nullptr;
  oprand_node *n = quad_oprand_head(q);
  for (int j = 0; n && j < k; j++) n = n->next;
  return n;
}

Named rule_iop2(minfo *mi, cattr *q) {
  const bool c1 = const_form(q->slot[1].kind);
  if (c1 && const_form(q->slot[2].kind)) {
    int32_t r;
    // Folding fails for cases such as division by zero. The quadruple then goes on through the
    // rules below with both sources still constant.
    if (df_calc_op2(mi, q->subop_h0, int_value(q, slot_op(q, 1)), int_value(q, slot_op(q, 2)), &r)) {
      create_iconst(q, r);
      return none();
    }
  }
  quad_order_commutative(q);
  // The sources as they stand after the exchange.
  const bool k1 = const_form(q->slot[1].kind), k2 = const_form(q->slot[2].kind);
  const int32_t c = k2 ? int_value(q, slot_op(q, 2)) : 0;
  const Named second = name(slot_op(q, 2), T_INT), first = name(slot_op(q, 1), T_INT);
  switch (q->subop_h0) {
    case OPB_ADD: case OPB_OR: case OPB_XOR:
      return none();  // split into two operations by split_iop2
    case OPB_SUB:
      if (k2 && !fits(c)) return second;
      if (k1 && !fits(int_value(q, slot_op(q, 1)))) return first;
      return none();
    case OPB_MUL:
      // A large multiplier that is a power of two stays in place: 65536 is kept, while 70000 is
      // loaded into a register.
      if (k2 && !fits(c) && !positive_power_of_two(c)) return second;
      return none();
    case OPB_AND:
      // A mask with bits in just one half stays in place, such as 0xffff or 0x12340000. One with
      // bits in both halves stays only if contiguous accepts it.
      if (k2 && !contiguous(c) && both_halves((uint32_t)c)) return second;
      return none();
    case OPB_MAX: case OPB_MIN:
      if (k2 && !fits(c)) return second;
      return none();
    case OPB_DIV:
      // Zero must raise its exception at run time, and -1 overflows with the minimum int as
      // dividend, so both divisors go to a register. If the dividend is constant too, the next
      // round of handle names it.
      if (k2 && (c == 0 || c == -1)) return second;
      if (k1) return first;
      return none();
    case OPB_REM:
      if (k2 && !positive_power_of_two(c)) return second;
      if (k1) return first;
      return none();
    case OPB_SHL: case OPB_SHR: case OPB_USHR: case OPB_ROTL: case OPB_ROTR:
      // Java uses the low five bits of an int shift count, so 33 becomes 1 and -1 becomes 31.
      // Rotation by 32 changes nothing, so the same mask suits the rotates.
      if (k2 && (c < 0 || c > 31)) encode_int_operand(q, 2, c & 31);
      if (k1) return first;
      return none();
    default:
      return none();
  }
}

// The int additions and logical operations with constants in both halves become two operations.
bool split_iop2(Walk &w, cattr *q) {
  if (cattr_opcode(q) != OPC_IOP2 || !const_form(q->slot[2].kind) || form_of(q->slot[1].kind) != QF_REG)
    return false;
  const int32_t c = int_value(q, slot_op(q, 2));
  const uint32_t u = (uint32_t)c;
  cattr *n = nullptr;
  switch (q->subop_h0) {
    case OPB_ADD: {
      // One operation is enough when the constant fits 16 signed bits or has an empty low half.
      if (fits(c) || (u & 0xffff) == 0) return false;
      int32_t low = (int32_t)(u & 0xffff);
      uint32_t high = u & 0xffff0000u;
      // The low part is added as a signed number, so from 0x8000 up it turns negative and the high
      // part takes a carry. For 0x1ffff the parts are 0x20000 and -1. The high part is unsigned so
      // that the carry may wrap: 0x7fff8000 gives 0x80000000 and -32768, which add up correctly
      // modulo 2^32.
      if (low & 0x8000) {
        high += 0x10000;
        low -= 0x10000;
      }
      n = split_IIK(w.mi, q, OPB_ADD, (int32_t)high, low);
      break;
    }
    case OPB_OR: case OPB_XOR:
      // Logical operations carry nothing between halves, so these parts need no adjustment:
      // 0x12345678 gives 0x12340000 and 0x5678. The test looks at bits, not at the signed range,
      // so -5 is split as well.
      if (!both_halves(u)) return false;
      n = split_IIK(w.mi, q, q->subop_h0, (int32_t)(u & 0xffff0000u), (int32_t)(u & 0xffff));
      break;
    default:
      return false;
  }
  // Only the first operation is appended here. handle appends q after the rule returns, which
  // gives the order split_IIK needs.
  append(w, n);
  w.inserted = true;
  return true;
}

Named rule_lop2(cattr *q) {
  quad_order_commutative(q);
  const unsigned sub = q->subop_h0;
  if (const_form(q->slot[2].kind)) {
    const int64_t v = value_of(q, slot_op(q, 2));
    if (sub == OPB_MUL || sub == OPB_UMUL) {
      // A multiplier outside 0 to 0x7fffffff goes to a long register; the branches below may
      // therefore treat it as a non-negative int.
      if (v < 0 || v > 0x7fffffff) return name(slot_op(q, 2), T_LONG);
      if (positive_power_of_two(v)) {
        // Multiplying by a power of two becomes a shift. Its count is an int immediate although
        // the shifted source is long, so the type of slot 2 changes along with the opcode.
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_LOP15;
        q->subop_h0 = sub == OPB_MUL ? OPB_SHL : OPB_USHL;
        q->target = 0;
        q->second = 0;
        q->slot[2].kind = (uint16_t)((q->slot[2].kind & 0xff00) | T_INT | QF_IMM);
        q->slot[2].reg = (uint16_t)(31 - cntlz((uint64_t)v));
        // A constant first source (both sources were constants) may hold the constant word: it
        // keeps it, and is loaded as the shift's rule loads it.
        if (const_form(q->slot[1].kind)) {
          if (form_of(q->slot[1].kind) < QF_CONST) {
            q->constant = 0;
            q->cflags &= (uint16_t)~CF_CONST_OPERAND;
          }
          return name(slot_op(q, 1), T_LONG);
        }
        q->constant = 0;
        q->cflags &= (uint16_t)~CF_CONST_OPERAND;
      } else {
        // The multiplier is stored again as an int operand. If it needs the constant word, that
        // word now holds the value itself and no longer the address of a long table entry.
        encode_int_operand(q, 2, (int32_t)v);
      }
    } else if ((sub == OPB_MAX || sub == OPB_MIN) && !fits(v)) {
      return name(slot_op(q, 2), T_LONG);
    }
  }
  if ((sub == OPB_DIV || sub == OPB_REM) && const_form(q->slot[1].kind)) return name(slot_op(q, 1), T_LONG);
  return none();
}

// A long compare constant the emitters can split into two 32-bit compares.
Named rule_lcmp(cattr *q) {
  // One constant is examined per call, the first source before the second. If both are constant
  // and the first gets loaded, handle calls again and the second has its turn.
  int k = const_form(q->slot[1].kind) ? 1 : const_form(q->slot[2].kind) ? 2 : 0;
  if (!k) return none();
  const uint64_t v = (uint64_t)value_of(q, slot_op(q, k));
  const int32_t high = (int32_t)(v >> 32), low = (int32_t)(uint32_t)v;
  const bool eq = cattr_opcode(q) == OPC_LCMP2_JMP && (q->subop_h0 == 2 || q->subop_h0 == 3);
  // With sub-operation 2 or 3 of the jump form the low half must fit signed 16 bits, otherwise
  // unsigned 16 bits. So -1 passes in the former case but is loaded in the latter, where its low
  // half is 0xffffffff; 40000 is the reverse.
  const bool low_ok = eq ? fits(low) : (uint32_t)low <= 65535;
  if (fits(high) && low_ok) return none();
  return name(slot_op(q, k), T_LONG);
}

Named rule(Walk &w, cattr *q) {
  switch (cattr_opcode(q)) {
    case OPC_IOP1:
      if (const_form(q->slot[1].kind)) {
        int32_t r;
        if (df_calc_op1(w.mi, q->subop_h0, int_value(q, slot_op(q, 1)), &r)) create_iconst(q, r);
      }
      return none();
    case OPC_IOP2: {
      Named n = rule_iop2(w.mi, q);
      // Folding may have turned q into a move, so the opcode is tested again. The split also waits
      // until no constant is left to load.
      if (!n.valid && cattr_opcode(q) == OPC_IOP2) split_iop2(w, q);
      return n;
    }
    case OPC_ICMP2: return first_unfit(q, T_INT);
    case OPC_ACMP2: return first_unfit(q, T_REF);
    case OPC_SCMP2: return first_unfit(q, T_WORD);
    case OPC_LOP2: return rule_lop2(q);
    case OPC_FOP2: case OPC_DOP2: {
      const uint32_t type = cattr_opcode(q) == OPC_FOP2 ? T_FLOAT : T_DOUBLE;
      quad_order_commutative(q);
      // Each floating-point constant goes to a register whatever its value. One is named per call,
      // and handle comes back for the other.
      for (int k = 1; k <= 2; k++)
        if (const_form(q->slot[k].kind)) return name(slot_op(q, k), type);
      return none();
    }
    case OPC_LCMP2: case OPC_LCMP2_JMP: return rule_lcmp(q);
    case OPC_IPUTFIELD: return const_source(q, 2, T_INT);
    case OPC_LPUTFIELD: return const_source(q, 2, T_LONG);
    case OPC_FPUTFIELD: return const_source(q, 2, T_FLOAT);
    case OPC_DPUTFIELD: return const_source(q, 2, T_DOUBLE);
    case OPC_APUTFIELD: return const_source(q, 2, T_REF);
    case OPC_ICMP1: case OPC_IPUTSTATIC: return const_source(q, 1, T_INT);
    case OPC_LOP15: case OPC_LPUTSTATIC: return const_source(q, 1, T_LONG);
    case OPC_APUTSTATIC: return const_source(q, 1, T_REF);
    case OPC_FCMP2: case OPC_FPUTSTATIC: case OPC_FCMP2_JMP: return const_source(q, 1, T_FLOAT);
    case OPC_DCMP2: case OPC_DPUTSTATIC: case OPC_DCMP2_JMP: return const_source(q, 1, T_DOUBLE);
    case OPC_ARRAYLENGTH:
      if (const_form(q->slot[1].kind)) {
        q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_IMOVE;
        q->slot[1].kind = (uint16_t)((q->slot[1].kind & 0xff00) | T_INT | QF_IMM);
        q->slot[1].reg = 0;
        q->oflags = (uint16_t)((q->oflags & ~OF_NSRC_MASK) | 1);
      }
      return none();
    case OPC_IASTORE: case OPC_IMEMSTORE: case OPC_LASTORE: case OPC_LMEMSTORE: case OPC_FASTORE:
    case OPC_FMEMSTORE: case OPC_DASTORE: case OPC_DMEMSTORE: case OPC_AASTORE: case OPC_AMEMSTORE: {
      // The third list operand is the stored value, and the opcode decides the type of register it
      // needs.
      oprand_node *n = node_at(q, 2);
      if (!n || !const_form(n->kind)) return none();
      uint32_t type;
      switch (cattr_opcode(q)) {
        case OPC_IASTORE: case OPC_IMEMSTORE: type = T_INT; break;
        case OPC_LASTORE: case OPC_LMEMSTORE: type = T_LONG; break;
        case OPC_FASTORE: case OPC_FMEMSTORE: type = T_FLOAT; break;
        case OPC_DASTORE: case OPC_DMEMSTORE: type = T_DOUBLE; break;
        default: type = T_REF; break;
      }
      return name(node_op(n), type);
    }
    case OPC_MEMCOPY: {
      oprand_node *n = node_at(q, 0);
      // The quadruple is only flagged; handle still appends it in this round.
      if (n && form_of(n->kind) != QF_REG) q->oflags |= OF_REMOVED;
      return none();
    }
    case OPC_ICMOVE_A: case OPC_ACMOVE_A: case OPC_ICMOVE_S: case OPC_ACMOVE_I: case OPC_ICMOVE_I:
      for (oprand_node *n = node_at(q, 0); n; n = n->next)
        if (const_form(n->kind) && !fits(value_of(q, node_op(n)))) return name(node_op(n), T_INT);
      return none();
    default:
      return none();
  }
}

// One quadruple of block bid at index `index` of its current table.
void handle(Walk &w, uint32_t bid, uint32_t index, cattr *q) {
  // Each round moves one constant into a register and asks the rule again, since a quadruple can
  // have several. It ends because a replaced operand is a register and no longer matches the
  // rules.
  for (;;) {
    // A quadruple already removed is not appended, so it disappears if the block's table is
    // rewritten and stays where it was if not.
    if (q->oflags & OF_REMOVED) return;
    make_room(w);
    const Named n = rule(w, q);
    if (!n.valid) break;
    const int r = lookup_cv_table(&w.cv, w.next_reg, q, n.op, n.type);
    if (r >= 0) {
      modify_src(n.op, n.type, (uint32_t)r);
    } else {
      // The load is built from the operand before modify_src overwrites it, and it lands in the
      // scratch table ahead of q.
      append(w, insert_const(w.mi, q, n.op, move_opcode(n.type), w.next_reg, n.type));
      w.inserted = true;
      modify_src(n.op, n.type, w.next_reg);
      // Longs and doubles take two consecutive register numbers, the other types one.
      w.next_reg += n.type == T_LONG || n.type == T_DOUBLE ? 2 : 1;
    }
  }
  append(w, q);
  if (form_of(q->slot[0].kind) != QF_REG) return;
  const unsigned op = cattr_opcode(q);
  const uint32_t reg = q->slot[0].reg;
  // A copy of a constant makes its destination a holder that later uses can share. OPC_I2L is left
  // out because its destination is long while its constant is an int.
  if ((opc_info_quadruple[op] & OPI_COPY) && op != OPC_I2L && nsrc(q) != 3 && const_form(q->slot[1].kind)) {
    const uint32_t type = q->slot[0].kind & OPND_TYPE_MASK;
    // The index is a position in the block's own table, which stays unchanged until regen_xconst
    // copies the scratch table back after the last quadruple.
    if (add_cv_table(&w.cv, &w.map, reg, type, q, slot_op(q, 1)) == 1)
      jit_quad_passes.ChangeNOP(w.mi, bid, (int32_t)index);
    return;
  }
  // Any other write ends what was known about the register; keeping the entry would let a later
  // use read a wrong value.
  forget(w, reg);
}

}  // namespace

void regen_xconst(minfo *mi) {
  if (!(mi->flags & MI_QUADS)) return;
  Walk w{};
  w.mi = mi;
  uint32_t cap = 2 * mi->n_code;
  if (cap > 512) cap = 512;
  // The lower bound also matters to make_room, whose doubling would never end from a capacity of
  // zero.
  if (cap < 8) cap = 8;
  w.capacity = cap;
  w.scratch = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem_pass, sizeof(cattr *) * cap));
  // The map covers the registers that existed on entry. Its index may point into w itself, so the
  // Walk must be passed by reference and not copied.
  w.map.count = mi->nlocals;
  w.map.index = w.map.count <= sizeof w.local_map
                    ? w.local_map
                    : static_cast<uint8_t *>(jit_wmem_alloc(1, mi->wmem_pass, w.map.count));
  memset(w.map.index, 0xff, w.map.count);
  w.next_reg = mi->nlocals;
  int64_t n_code = mi->n_code;
  int64_t expected = -1;
  for (uint32_t b = 1; b < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    // Known constants carry over only when the block has at most one predecessor and is the first
    // successor of the block walked just before it. On other paths the registers might not have
    // been loaded.
    if (bb->n_pred > 1 || (int64_t)b != expected) clear_cv(w);
    if (!(bb->flags & BB_DELETED)) {
      w.inserted = false;
      w.used = 0;
      for (uint32_t i = 0; i < bb->n_cattr; i++) handle(w, b, i, bb->cattr[i]);
      if (w.inserted) {
        // Positions after an insertion move: chains naming them are stale from here on.
        mi->flags |= MI_UD_STALE;
        // Dropped removed quadruples can offset the insertions, in which case the old table is
        // large enough and is reused.
        if (w.used > bb->n_cattr) {
          bb->cattr = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr *) * w.used));
          bb->cattr_capacity = w.used;
        }
        memcpy(bb->cattr, w.scratch, sizeof(cattr *) * w.used);
        // The difference can be negative, hence the signed 64-bit arithmetic. Quadruples made by
        // this walk are not counted anywhere else.
        n_code += (int64_t)w.used - (int64_t)bb->n_cattr;
        bb->n_cattr = w.used;
      }
    }
    expected = bb->n_succ > 0 ? bb->succ[0] : -1;
  }
  // The new registers become part of the method only here, after the walk; until then the map
  // keeps the size it had on entry.
  mi->nlocals = (uint16_t)w.next_reg;
  mi->n_code = (uint32_t)n_code;
}
