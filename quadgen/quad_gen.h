// Quadruple generation: rewrites every code attribute of a method from the stack form into the
// register (quadruple) form, in place, in one pass over the blocks.
#pragma once

#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;

// 0 when every block is converted; 1 when the register budget (65535) is exceeded, an operand node
// or constant-table entry cannot be allocated, an indirect invocation has no arguments, a trivial
// expansion fails, or a class cannot be registered with the class-hierarchy database. After a
// failure the method is partly converted and must be dropped.
int generate_quadruple(minfo *mi);

// Expands in place, after the invocation *ref of block bb, the trivial callee that the front end
// marked; writes its attributes in quadruple form with registers from `first_free` on. Answers the
// number of attributes placed after the invocation, or a negative value on failure.
int trivGenerateQuadruple(minfo *mi, cattr **ref, bbattr *bb, uint32_t first_free, int flags);

// Saved request-option bits read here (bit k of crinfo.options[k / 32]).
constexpr uint32_t CRO0_NTRIVINLINING = 1u << 31;  // entry 31
constexpr uint32_t CRO1_NCHA = 1u << 0;            // entry 32
