// The emitters of the allocation quadruples (new, newarray, anewarray, multianewarray). Three
// strategies, chosen per site: on the stack for objects the escape analysis proved not to escape
// (flag 0x400 of the flag halfword, with a stack-allocation area in the frame); in line through the
// allocation glue (bl with r3 = size, r4 = the first word, r5 = the word at 8, r6 = the clearing
// count); or a call of an allocation helper in a transition frame followed by the pending-exception
// check, for unresolved classes, classes the VM must allocate, NINLINENEW, and multi-dimensional
// arrays. The object ends in r3 and is moved to the destination.
//
// The quadruple words read: bit 31 of the first word (class unresolved); the sub-operation (the
// constant-pool index of the class, 0 when the class is carried in the target word; newarray: the
// element type code); the dimension count of multianewarray in the second sub-operation halfword;
// for a stack allocation the object's i32 offset in the stack-allocation area (word 52), the
// constant array length (halfword 124) and the no-clearing flag (0x100 of the second flag
// halfword: every field is written before it is read).
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;
struct ClassBlock;

// Flag words of an allocation quadruple.
constexpr uint16_t ALLOC_ON_STACK = 0x400;   // cattr::oflags
constexpr uint16_t ALLOC_NO_CLEAR = 0x100;   // cattr::cflags

void emit_new(EmitContextT *ctx, EmitOperandT *dst, cattr *q);
// new of an unresolved class through _jit_New (index, -, constant pool, thread, -).
void emit_resolve_new(EmitContextT *ctx, int index, EmitOperandT *dst, cattr *q);
void emit_newarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q);
void emit_anewarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q);
// One to three dimensions of a resolved class: _jit_1to3anewarray_quick with r6 the innermost
// count, r7 the one before, r8 the outermost of three (unused ones 0); otherwise
// emit_resolve_multianewarray.
void emit_multianewarray(EmitContextT *ctx, EmitOperandT *dst, cattr *q);
// The VM path: dimension k (0 the outermost) as a 32-bit word at r1 + 8k, r6 = r1 + 8n, then
// _jit_multianewarray (unresolved) or _jit_multianewarray_quick.
void emit_resolve_multianewarray(EmitContextT *ctx, int index, int dims, EmitOperandT *dst, cattr *q,
                                 bool unresolved);
// In-line fixed-size allocation: size s, first word a, word at 8 b, clearing wanted; a class with
// a finalizer (finalize) has the new object registered through fastCacheAllocFinal.
void emit_call_cache_alloc(EmitContextT *ctx, uint64_t s, uint64_t a, uint32_t b, bool clear,
                           bool finalize = false);
// In-line array of a variable (or out-of-range constant) length through the size prologue of the
// element type T; for T = 2 the element class is stored after the elements.
void emit_call_cache_array_alloc(EmitContextT *ctx, const EmitOperandT *length, int t,
                                 ClassBlock *element);
// Clears n bytes (rounded up to 4-byte words) of a stack-allocated object from r1 + o with r0
// (already 0); above 23 words a counted stdu loop through register x.
void initNonEscapedObj(EmitContextT *ctx, int x, uint32_t n, int64_t o);

// The four-character type name of an element type code ("NULL" for others).
const char *stackalloc_type_name(int t);
