// Literal ranges and large-constant regeneration: which operands of a quadruple may be constants
// (IsLiteralRangeArchitecture, asked by copy propagation), and the walk that rewrites every
// constant no single PowerPC instruction can take (regen_xconst): it folds constant operations,
// splits additions and logical operations with 32-bit constants into two 16-bit halves, turns long
// multiplications by powers of two into shifts, masks constant shift counts, and loads every other
// awkward constant into a fresh register with a move just before its user. Within a block, and
// across a fall-through into a block with one predecessor, it remembers which register holds which
// constant (the cv table), reusing the register and deleting moves that reload what it holds.
#pragma once

#include <cstdint>

struct minfo;
struct cattr;

// 1 when the operand at `position` (1 first source, 2 second, 3 third) of q may be a constant, 0
// when it must be a register; decided by the opcode and sub-operation alone.
int IsLiteralRangeArchitecture(const cattr *q, int position);

// Rewrites the quadruples of every block; does nothing unless quadruples are present. Raises
// minfo.nlocals by the registers it creates and keeps minfo.n_code right. The chains count as
// stale from the first block whose table it rewrites.
void regen_xconst(minfo *mi);

// ---- The pieces of the walk ----

// A constant operand: an operand slot's or an operand node's kind and register halfwords (the
// value of forms 5 and 6 lives in the quadruple's constant word).
struct XOperand {
  uint16_t *kind;
  uint16_t *reg;
};

// Which register holds which constant at the current point of the walk: at most 16 entries.
struct CvEntry {
  uint32_t reg;
  uint32_t type;   // type code (type nibble << 4)
  uint32_t form;
  uint64_t value;  // the u16 field for forms 3 and 4, the quadruple's constant word otherwise
};
struct CvTable {
  uint32_t count;
  CvEntry entry[16];
};
constexpr uint32_t CV_ENTRIES = 16;
// Entry index (0xff: none) of every register below `count`, the register count the walk started
// with; registers the walk creates are never in it.
struct CvRegMap {
  uint8_t *index;
  uint32_t count;
};

// The register of an entry holding op's constant (same type, form and value); otherwise records
// that new_reg will hold it (while fewer than 16 entries exist) and answers -1. With the option
// NREUSE_XCONST: -1 at once, nothing recorded.
int lookup_cv_table(CvTable *cv, uint32_t new_reg, const cattr *q, XOperand op, uint32_t type);
// Records that `reg` now holds op's constant. 1 when the register's entry already held exactly
// that constant; 0 otherwise (the entry is overwritten, or a new one appended while fewer than 16
// exist).
int add_cv_table(CvTable *cv, CvRegMap *map, uint32_t reg, uint32_t type, const cattr *q, XOperand op);
// A new move (opcode) of op's constant into register `reg` of the type, from minfo.wmem; the
// caller places it.
cattr *insert_const(minfo *mi, const cattr *q, XOperand op, unsigned opcode, uint32_t reg, uint32_t type);
// Rewrites q into OPC_IMOVE of the int constant c, keeping its destination.
void create_iconst(cattr *q, int32_t c);
// For q computing d = s op k: answers a new OPC_IOP2 computing d = s op c1 (to be placed right
// before q) and rewrites q into d = d op c2.
cattr *split_IIK(minfo *mi, cattr *q, unsigned subop, int32_t c1, int32_t c2);
// Makes op the register `reg` of the type (form 1).
void modify_src(XOperand op, uint32_t type, uint32_t reg);
// Writes the int constant c into operand slot k of q: form 3 for 0..65535, form 4 for
// -65535..-1, else form 5 with c in the constant word and the constant-in-memory bit.
void encode_int_operand(cattr *q, int k, int32_t c);
