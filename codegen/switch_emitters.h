// Multi-way branches and constant-table loads. An OPC_SWITCH ends its block; its successor list
// holds the default block first, then one block per case (tableswitch: low, low + 1, ... high;
// lookupswitch: the pairs in table order). Each switch becomes one of three shapes: a chain of
// compares on the CR fields 0, 1, 2, 3, 5, 6, 7; an inline jump table of absolute block addresses
// (entries recorded as back-patch slots); or, for a sparse lookupswitch, a call of the runtime
// library's binary search (routine 0) followed by the default's and every pair's block address.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"

struct cattr;

// The switch quadruple: subop_h0 0 tableswitch (target = low, second = high, as i64), 1
// lookupswitch (target = pair count n, second = the address of the switch's operand words in the
// method's bytecode: {default offset, n}, then n pairs {match, offset}, big-endian, keys
// ascending). Both return 1, emitting nothing, when their scratch work pool cannot be opened
// (the block fails); else 0. emit_lookupswitch hands a tableswitch to emit_tableswitch.
int emit_tableswitch(EmitContextT *ctx, EmitOperandT *key, int next, cattr *q);
int emit_lookupswitch(EmitContextT *ctx, EmitOperandT *key, int next, cattr *q);

// The shapes, with the key operand and the block laid out next. Cases whose block is the default
// produce no compare in chains of two or more cases.
int emit_table_sequential_search(EmitContextT *ctx, int64_t low, int64_t high, int64_t n,
                                 EmitOperandT *key, int next);
int emit_table_lookupjmp(EmitContextT *ctx, void *pool, int64_t low, int64_t high, int64_t n,
                         EmitOperandT *key);
int emit_lookup_sequential_search(EmitContextT *ctx, const uint8_t *pairs, int64_t n,
                                  EmitOperandT *key, int next);
int emit_lookup_lookupjmp(EmitContextT *ctx, const uint8_t *pairs, int64_t last, int64_t first,
                          int64_t n, EmitOperandT *key);
int emit_lookup_runtime(EmitContextT *ctx, void *pool, const uint8_t *pairs, int64_t n,
                        EmitOperandT *key);

// The load of a jump table's address into r0, written over the words reserved at `reserved`
// (the table follows them and the ldx; mtctr; bctr): the smallest count r in 3..5 such that the
// shift sequence of the immediate loader for the table address behind r words needs at most r
// words. Fills words[0..r) with the load (from the TOC immediate pool unless `no_pool`, else the
// shift sequence), the rest of the r words with nops, and returns r; the table address in *table.
int jump_table_address_load(uint64_t reserved, bool no_pool, uint32_t words[5], uint64_t *table);

// OPC_LDCTABLE: element type 6 float, 7 double, 10 int, 11 long; q->target the table's words,
// q->subop_h0 the entry count; the index a byte offset (register or constant). The table lives in
// the method's data table (equal tables share a slot). Ints load sign-extended.
void emit_ldctable(EmitContextT *ctx, int element_type, EmitOperandT *dst, EmitOperandT *index,
                   cattr *q);
