// The call queries of quadruples (call_queries.h).
#include "codegen/call_queries.h"

#include "bbattr.h"
#include "opcodes.h"
#include "quadgen/quad_form.h"

namespace {

// Sub-operations that the emitters do out of line.
enum : uint16_t {
  SUB_DIV = 12,
  SUB_REM = 13,
  SUB_POW = 11,
  SUB_SIN = 27,
  SUB_COS = 28,
  SUB_LOOKUPSWITCH = 1,
};

// Relies on the invoke opcodes being numbered contiguously from OPC_IINVOKE to OPC_ANYINVOKE; an
// opcode inserted between them counts as an invocation in both queries.
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }
bool is_field_access(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC; }
bool is_type_check(unsigned op) {
  return op == OPC_CHECKCAST || op == OPC_INSTANCEOF || op == OPC_CLASSTYPECHECK;
}

bool int_value(const opnd &o) { return quad_kind_type(o.kind) == QT_INT; }
// A source that is not an int value, among the two source slots.
bool non_int_source(const cattr *c) { return !int_value(c->slot[1]) || !int_value(c->slot[2]); }

// The second source is the immediate 0 (the type check needs no class test call then).
bool second_is_zero(const cattr *c) {
  // The form has to be tested as well, because reg == 0 alone would also match an operand that is
  // not an immediate.
  const uint8_t form = quad_kind_form(c->slot[2].kind);
  return (form == QF_IMM || form == QF_NIMM) && c->slot[2].reg == 0;
}

bool div_or_rem(const cattr *c) { return c->subop_h0 == SUB_DIV || c->subop_h0 == SUB_REM; }

}  // namespace

int NeedCall(cattr **pp) {
  const cattr *c = *pp;
  const unsigned op = cattr_opcode(c);
  const uint16_t sub = c->subop_h0;
  // The unresolved mark is not consulted here, so a resolved invocation counts too, whereas
  // NeedCCall leaves both flags clear for it.
  if (is_invoke(op)) return 1;
  switch (op) {
    case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
    case OPC_F2L: case OPC_D2L:
      return 1;
    // Floating-point division is absent on purpose of the test: sub-operation 12 gives 0, while 11
    // and 13 give 1.
    case OPC_FOP2: case OPC_DOP2:
      return sub == SUB_POW || sub == SUB_REM;
    case OPC_FOP1: case OPC_DOP1:
      return sub == SUB_SIN || sub == SUB_COS;
    // One source of another type is enough: sub-operation 12 with an int and a non-int source
    // gives 1, with two int sources 0.
    case OPC_LOP2:
      return div_or_rem(c) && non_int_source(c);
    case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_CLASSTYPECHECK:
      // With the immediate 0 only the division rule of OPC_LOP2 applies, as the emitters do.
      if (!second_is_zero(c)) return 1;
      return div_or_rem(c) && non_int_source(c);
    default:
      return 0;
  }
}

void NeedCCall(minfo *, cattr **pp, uint32_t *first, uint32_t *second) {
  const cattr *c = *pp;
  const unsigned op = cattr_opcode(c);
  const uint16_t sub = c->subop_h0;
  *first = 0;
  *second = 0;
  const bool unresolved = (c->word0 & CA_UNRESOLVED) != 0;
  // Tested before the opcode switch and left by return, which keeps the two flags exclusive. A
  // resolved invocation or field access matches no later case and ends in the default with both
  // flags clear.
  if ((is_invoke(op) || is_field_access(op) || op == OPC_SCONST) && unresolved) {
    *second = 1;
    return;
  }
  // Returns even when the second source is the immediate 0, so the division rule that NeedCall
  // applies to that form is not reached here.
  if (is_type_check(op)) {
    if (!second_is_zero(c)) *first = 1;
    return;
  }
  switch (op) {
    case OPC_NEW: case OPC_MONITOR: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
    case OPC_F2L: case OPC_D2L: case OPC_MEMCOPY: case OPC_SYNCENTER: case OPC_SYNCEXIT:
      *first = 1;
      return;
    case OPC_LOP2:
      if (div_or_rem(c) && non_int_source(c)) *first = 1;
      return;
    case OPC_FOP2: case OPC_DOP2:
      if (sub == SUB_POW || sub == SUB_REM) *first = 1;
      return;
    case OPC_FOP1: case OPC_DOP1:
      if (sub == SUB_SIN || sub == SUB_COS) *first = 1;
      return;
    // Other switch sub-operations leave both flags clear.
    case OPC_SWITCH:
      if (sub == SUB_LOOKUPSWITCH) *first = 1;
      return;
    case OPC_ATHROW: case OPC_CLSINITIALIZE:
      *second = 1;
      return;
    default:
      return;
  }
}
