// Conventions of the register (quadruple) form of a code attribute: operand kinds (type nibble |
// form nibble), the register numbering of locals and stack positions, the NOP form, the operand-node
// lists of operations with more than two sources, and the widening of floating-point stack positions
// by the positions below that hold a double.
#pragma once

#include <cstdint>

#include "bbattr.h"

struct minfo;

// Operand types (high nibble of an operand kind).
enum : uint8_t {
  QT_NONE = 0,
  QT_INT = 1,     // also boolean, byte, char and short values
  QT_REF = 2,
  QT_LONG = 3,
  QT_DOUBLE = 4,
  QT_FLOAT = 5,
  QT_E = 6,       // internal type moved with OPC_EMOVE, array access through OPC_EALOAD/OPC_EASTORE
  QT_EREF = 7,    // internal type moved with OPC_AMOVE, array access through OPC_EALOAD/OPC_EASTORE
  QT_EINT = 8,    // internal type moved with OPC_IMOVE
};

// Operand forms (low nibble): what the register halfword holds.
enum : uint8_t {
  QF_NONE = 0,    // no operand; the halfword is 0xFFFF
  QF_REG = 1,     // register number
  QF_ARG = 2,     // argument position: class position byte, then argument index byte
  QF_IMM = 3,     // small immediate 0 .. 65535
  QF_NIMM = 4,    // negated small immediate: the value is minus the halfword
  QF_CONST = 5,   // constant in the attribute's constant field (float/double: pointer to its entry)
  QF_CONST2 = 6,  // float or double constant in the second half of the constant table
  QF_RETVAL = 9,  // the method's return-value register
};

constexpr uint8_t quad_kind(uint8_t type, uint8_t form) { return (uint8_t)(type << 4 | form); }
constexpr uint8_t quad_kind_type(uint16_t kind) { return (uint8_t)((kind >> 4) & 0xf); }
constexpr uint8_t quad_kind_form(uint16_t kind) { return (uint8_t)(kind & 0xf); }

// cflags written by the expansions before quadruple generation.
enum : uint16_t {
  CF_NULLCHECK_EXPLICIT = 0x1,   // OPC_NULLCHECK: a check before a field access, a throw, a receiver
                                 // of call kinds 3 and 4 or an Unsafe object access
  CF_STRING_CALL = 0x4,          // a call of java/lang/String or java/lang/StringBuffer
  CF_PREPARED_STORE = 0x80,      // zero store: operand list and zero value already built
  CF_ZERO_INIT = 0x100,          // allocation followed by explicit zero stores
  CF_FINAL_OPERANDS = 0x4000,    // memory access: the operand positions in the slots are final
};

// Register numbers of stack positions: with L = minfo.nlocals and T = minfo.n_int_stack, integer
// stack position p is register L + p and floating-point position q is L + T + double_index(q).
uint32_t quad_int_stack_reg(const minfo *mi, int p);
uint32_t quad_fp_stack_reg(const minfo *mi, int q);

// Turns the attribute into a NOP: OPC_OTHERS of kind 5, every field but pc, oflags, cflags and the
// slots cleared (slot 2's value too), no sources, all three slots none, oflags 0x100, cflags 0x8.
void quad_make_nop(cattr *c);

// Operand node of an operand list (head in the first 64 bits of slot 1).
struct oprand_node {
  uint16_t kind;
  uint16_t value;   // register, immediate; argument node: class position byte, then index byte
  uint8_t flag;
  uint8_t pad[3];
  uint64_t value64;
  oprand_node *next;
};
static_assert(sizeof(oprand_node) == 24);

inline oprand_node *&quad_oprand_head(cattr *c) { return *reinterpret_cast<oprand_node **>(&c->slot[1]); }

// Appends a node {kind, value} to the operand list of the attribute *ref. 0, or 1 when the main
// work pool cannot give the node ("not enough memory for making quadruple\n" on stderr; the list
// is unchanged).
int Set_OPRAND(uint16_t kind, uint16_t value, cattr **ref, minfo *mi);
// Appends an argument node: kind = type_kind with form 2, value bytes (class position, index).
int Set_OPRAND_ARG(uint16_t type_kind, uint8_t arg_index, uint8_t class_pos, uint8_t flag, int unused,
                   cattr **ref, minfo *mi);

// q plus the sum of the signed bytes map[0] .. map[q-1]; q <= 0 is returned unchanged.
int double_index(const minfo *mi, const uint8_t *map, int q);
int double_index_BB(const minfo *mi, const uint8_t *map, int q);
