// The loads and stores of array elements and of lowered memory accesses, the array length, the
// element address arithmetic and the explicit null, bound and array-store type checks. An access
// is a base register plus a byte offset: a register (the indexed form), a constant (the
// displacement form; the encoders go through r0 when it does not fit 16 bits), a constant with
// update of the base (the U quadruples), or, for the memory accesses, an absolute address (base
// and offset both constant). Every access is handed to the scheduler as an array-element access.
//
// Array layout: the length is a u32 at byte 4 of the array object, the first element at byte 16.
// An int is loaded sign-extended (lwa), so that it keeps the int register invariant.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

constexpr int ARRAY_LENGTH_OFFSET_BYTES = 4;
constexpr int ARRAY_DATA_OFFSET_BYTES = 16;

// Element codes of emit_iaload / emit_iastore: 1 int, 3 byte (signed), 4 short, 5 char,
// 6 boolean (loads: unsigned byte); stores: 1 word, 3 byte, 4 and 5 halfword.
enum : int {
  ELEM_INT = 1,
  ELEM_BYTE = 3,
  ELEM_SHORT = 4,
  ELEM_CHAR = 5,
  ELEM_BOOLEAN = 6,
};
// Size codes of emit_imemload / emit_imemstore: 1 word, 2 byte, 3 signed halfword, 4 unsigned
// halfword.
enum : int {
  MEMSIZE_WORD = 1,
  MEMSIZE_BYTE = 2,
  MEMSIZE_HALF = 3,
  MEMSIZE_UHALF = 4,
};

void emit_iaload(EmitContextT *ctx, int code, EmitOperandT *dst, EmitOperandT *base,
                 EmitOperandT *offset, int update);
void emit_iastore(EmitContextT *ctx, int code, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update);
// bastore: the array at `base` (its first element's address) may be a byte[] or a boolean[], which
// keeps only the value's low bit. The element type is read from the array's type word at run time
// (a constant base's at compile time) and the stored value masked with 1 for a boolean[].
void emit_bastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset, EmitOperandT *value);
// 64-bit elements: references and longs.
void emit_aaload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update);
void emit_aastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update);
void emit_faload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update);
void emit_fastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update);
void emit_daload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update);
void emit_dastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update);
// The element-kind dispatch of OPC_EALOAD(U) / OPC_EASTORE(U): 2 reference, 5 char, 6 float,
// 7 double, 8 byte, 9 short, 10 int, 11 long, 12 boolean (stored as a byte); others emit nothing.
void emit_eaload(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *base,
                 EmitOperandT *offset, int update);
void emit_eastore(EmitContextT *ctx, int kind, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update);

// The card mark after a reference store into the array at `base`.
void emit_wb_for_aastore(EmitContextT *ctx, EmitOperandT *base);
// The array-store type check of storing `value` into an array of element class `array`.
void emit_classtypecheck(EmitContextT *ctx, EmitOperandT *array, EmitOperandT *value, cattr *q);
void emit_unhand_base(EmitContextT *ctx, int dst, int array);
void emit_unhand_size(EmitContextT *ctx, int dst, int array);
void emit_arraylength(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *array);
void emit_eaddr(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b);
void emit_baseload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, EmitOperandT *offset,
                   cattr *q);

// Checks.
void emitQ_explicit_nullpointer_check(EmitContextT *ctx, EmitOperandT *obj);
void emit_sizecheck(EmitContextT *ctx, EmitOperandT *offset, EmitOperandT *length);
// The check of 0 <= offset + k < length for every k from lo to hi, the two signed bytes of the
// quadruple's target word (lo the low byte).
void emit_sizecheck_range(EmitContextT *ctx, EmitOperandT *offset, EmitOperandT *length, cattr *q);

// Lowered memory accesses.
void emit_amemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset);
void emit_smemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset);
void emit_imemload(EmitContextT *ctx, int code, EmitOperandT *dst, EmitOperandT *base,
                   EmitOperandT *offset);
void emit_fmemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset);
void emit_dmemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset);
void emit_amemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value, EmitOperandT *barrier);
void emit_imemstore(EmitContextT *ctx, int code, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value);
void emit_fmemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value);
void emit_dmemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value);

// Reloads a spilled operand; emits nothing else. No stage asks for it.
void emit_pindown(EmitContextT *ctx, EmitOperandT *op);
