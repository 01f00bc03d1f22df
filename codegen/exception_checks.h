// The checks of compiled code as trap instructions. Each check is one conditional trap, often
// preceded by li r0,code; the trap handler decodes the trap word (and r0, r12) into the Java
// exception. The arithmetic checks of divisions are declared in codegen_services.h.
#pragma once
#include <cstdint>

#include "emit_context.h"

// lbz reg,112(r16); li r0,9; tdi 8,reg,0: the exception left pending by a call into the VM.
void emit_exception_check_direct(EmitContextT *ctx, int reg);
// Array bounds: traps when length <= index (unsigned, so a negative index traps too). A constant
// index within 16 signed bits is the immediate form; others go through r0.
void emit_outofbound_check(EmitContextT *ctx, int length_reg, int64_t index, int index_is_const);
// Traps when a > b (unsigned), b a register or a constant (immediate, or through r0).
void emit_outofbound_check2(EmitContextT *ctx, int a, int64_t b, int b_is_const);
// tdi 4,reg,0: reg is null.
void emit_explicit_nullpointer_check(EmitContextT *ctx, int reg);
// tdi 4,reg,16: reg holds an object address plus its 16-byte header, and the object is null.
void emit_nullpointer_object_check(EmitContextT *ctx, int reg);
// li r0,0; td 4,reg,r0: the array-store type test's result in reg is 0.
void emit_arraystore_check(EmitContextT *ctx, int reg);
// td 1,r14,r1: the stack limit in r14 lies above the stack pointer (unsigned).
void emit_stackoverflow_check(EmitContextT *ctx);
// Unconditional traps of native and abstract methods' glue, with the method block in r12: li r0,1
// (UnsatisfiedLinkError), 2 (AbstractMethodError), 18 (IllegalAccessError); td 28,r0,r0.
void emit_except_linkerror(EmitContextT *ctx);
void emit_except_abstractmethod(EmitContextT *ctx);
void emit_except_illeagalaccess(EmitContextT *ctx);
// The lock object of a synchronized method in its frame word at (frame size - 24)(r1).
void emit_method_monitor_enter(EmitContextT *ctx, int reg);
void emit_method_monitor_exit(EmitContextT *ctx, int reg);
