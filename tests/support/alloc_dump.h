// Test-only dumps of register allocation: the allocator's records (variables with their spans,
// registers with their assignments, call points, the active set) and the allocated method (each
// quadruple with its operands' machine registers and allocator flags, then the frame layout).
#pragma once

#include <string>

struct minfo;
struct EmitContextT;
struct LsState;

// Variables, register lists of both classes, call points and, during a class pass, the active set.
std::string ls_dump_state(const LsState *st);

// One line per quadruple of the scan order, "B1.3 p32 IOP2 i:r5=r11 i:r3=r10! i:#1" with the operand's
// machine register after '=' and its allocator flags after it: '*' reload or store (0x01), '+' the
// register is relied on (0x02), 'R' record form (0x04), '@' the call result register (0x08);
// "(removed)" for quadruples the allocation removed; then the frame layout and the masks.
std::string alloc_result_text(minfo *mi, const EmitContextT *ctx);
// Only the frame layout, the masks and the non-zero stack-offset entries (the golden files).
std::string alloc_frame_text(const minfo *mi, const EmitContextT *ctx);
