// Argument conversion of the native-method glue: the Java arguments, where compiled callers put
// them (r3-r10, f1-f8, the caller's argument slots), moved to where a C function of the 64-bit
// ELF convention expects them, with the JNI environment first (r3, loaded by the glue itself), the
// receiver or the class second, and every reference replaced by a JNI reference (the address of
// a slot holding the object, or null).
//
// Int-like arguments reach C sign-extended (I, S, B) or zero-extended (C, Z) to 64 bits, as the
// ELF convention has the caller do; a float in the parameter area lies in the second word of its
// 8-byte position, where a C callee reads it.
#pragma once
#include <cstdint>

#include "emit_context.h"

// One planned move of the argument conversion.
struct NativeArgMoveT {
  uint32_t type;         // NATIVE_ARG_INT ... NATIVE_ARG_DOUBLE
  uint32_t kind;         // NATIVE_MOVE_REG_REG ... NATIVE_MOVE_SLOT_AREA
  uint64_t source;       // register (general or floating by type), constant, or slot ordinal
  uint64_t destination;  // register, or byte offset 48 + 8p in the glue frame
  uint64_t ordinal;      // the argument's ordinal k (receiver 0)
  uint32_t jchar;        // the descriptor character (B C I S Z for int-like: its extension)
};

enum : uint32_t {
  NATIVE_ARG_INT = 0,   // B C I S Z
  NATIVE_ARG_LONG = 1,  // J
  NATIVE_ARG_REF = 3,   // L [
  NATIVE_ARG_FLOAT = 4,
  NATIVE_ARG_DOUBLE = 5,
};

enum : uint32_t {
  NATIVE_MOVE_REG_REG = 0,
  NATIVE_MOVE_CONST_REG = 1,
  NATIVE_MOVE_SLOT_REG = 2,
  NATIVE_MOVE_REG_AREA = 3,
  NATIVE_MOVE_SLOT_AREA = 4,
};

// n - 1 for the glue being generated (n: Java arguments, receiver included); set by planning.
// One per thread: threads generate glue at the same time.
extern thread_local uint64_t arg_count_m1;

// Byte offset of argument slot k from the glue's stack pointer: frame size + 8 * arg_count_m1 - 8k.
int64_t convert_lmoffset(const EmitContextT *ctx, uint64_t k);

// Plans the moves of ctx->mb's arguments into `moves` (room for two per argument slot) and emits
// them from the last to the first. The glue passes (4, 1, 48). An unknown descriptor character
// prints "Unknown SIGNATURE for nativemethod !!" to standard error, sets the error word and emits
// nothing; the glue generation then fails. Returns the number of planned moves.
uint32_t emit_nativemethod_argument(EmitContextT *ctx, NativeArgMoveT *moves, int first_gr,
                                    int first_fr, int64_t area_base);
