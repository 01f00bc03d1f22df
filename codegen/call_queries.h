// Whether the code the emitters produce for a quadruple calls out. Both predicates look only at
// the quadruple: its opcode, sub-operation, the types and forms of its operands and the
// unresolved mark (bit 31 of its first word).
#pragma once

#include <cstdint>

struct minfo;
struct cattr;

// 1 when the quadruple's code calls out (a Java method, a runtime routine, a C function), else 0.
// Live variables marks the blocks that call with it.
int NeedCall(cattr **pp);

// Clears both flags, then sets at most one: *first when the code calls a runtime-library or math
// routine, *second when it calls into the resolution or exception machinery of the VM (an
// unresolved site, a throw, a class initialisation). A resolved invocation sets neither.
void NeedCCall(minfo *mi, cattr **pp, uint32_t *first, uint32_t *second);
