// Register assignment of operand-stack values and locals: the step between the stack-form code
// attributes of the front end and quadruple generation.
//
// method_regalloc simulates the operand stack block by block in depth-first order (BB_stack_trace),
// recording in every code attribute its four stack tops, in every block its entry, lowest and
// highest stack counts, the positions that hold doubles, the stack maps of invocations and throws
// and the move pattern of every duplication; it gathers per-method facts about locals (types,
// loads, stores, boolean-ness, array use), counts invocations, splits every local used in both
// register files into two (regenerate_locals_tbl), and hands the method to the stack-copy
// expansion (dup2copy).
//
// Memory: the method locals table, the double map, the stack maps and range records live in
// minfo.wmem; the saved entry stacks in minfo.wmem_pass, which the caller resets right after.
#pragma once

#include <cstdint>

#include "stack_regs.h"

struct minfo;
struct bbattr;
struct cattr;
struct jsr_entry;

// ---------------------------------------------------------------------------------------------
// Method register assignment. Results: 0 done, 1 give up (the compile attempt fails).

uint32_t method_regalloc(minfo *mi);
// Marks the parameters that may hold an int other than 0 or 1 (every declared type but Z).
void bool_type_init_for_local_vars(minfo *mi, lv_entry *table);
int BB_stack_regalloc(minfo *mi, uint32_t n_bb, uint32_t n_dfs, const uint32_t *dfs, bbattr **table,
                      lv_entry *method_table);
// Traces a subroutine once, with the stack shape of its first call met.
int jsr_regalloc(minfo *mi, jsr_entry *jsr, stk_entry *caller, stk_entry *caller2, int16_t depth,
                 int16_t n_int, int16_t n_fp);
// jsr_regalloc, or 0 when the subroutine was traced before.
int pass_jsr_trace(minfo *mi, jsr_entry *table, uint32_t index, stk_entry *caller, stk_entry *caller2,
                   int16_t depth, int16_t n_int, int16_t n_fp);
// Invocation counts of a method that is not simulated.
int count_n_invoke(minfo *mi);
void count_n_invoke0(minfo *mi, const uint32_t *ids, uint32_t count, uint8_t *visited);
// Release hook of the pipeline's workspace release: nothing to free (the pools are reset).
void free_BB_stack_regalloc(minfo *mi, uint32_t n_bb, bbattr **table);

// The pipeline's steps around method_regalloc. Before it: a method with minfo.maxstack 0 gets
// 0xffff in the four stack tops of every code attribute. After it: the integer and floating-point
// entry counts of every block with code again from its first attribute's stack tops, and the
// largest counts of all blocks as minfo.n_int_stack and minfo.n_fp_stack.
void set_unsimulated_stack_tops(minfo *mi);
void set_stack_register_totals(minfo *mi);

// ---------------------------------------------------------------------------------------------
// Operand-stack simulation of one block.

// Simulates block `id` from the entry state in depth / n_int / n_fp and the working stack; leaves
// the exit state there. Returns 0, or 1 when a stack map cannot be allocated or the block's code
// does not fit its stack (an underflow, an overflow of minfo.maxstack, a duplication shape without
// move list, a local or table index out of range); then the block's fields are not written.
int BB_stack_trace(minfo *mi, bbattr **table, uint32_t id, int16_t *depth, int16_t *n_int, int16_t *n_fp,
                   uint8_t *scratch, stk_entry *stack);
// The stack map of an invocation or throw: `depth` records from the bottom up, with range records
// for int constants and ranged int loads. Depth 0 leaves a null target word.
int create_stack_save(minfo *mi, cattr **slot, const stk_entry *stack, int depth);
// A zeroed stack map of n records, hung on the attribute's target word; null when memory fails.
stack_map *AllocStackmap(minfo *mi, cattr **slot, uint64_t n);
// The stack map of OPC_ANYINVOKE: records from the top down, no range records; the attribute's
// entry stack tops become -1.
int flush_trace_stack(minfo *mi, const stk_entry *stack, int depth, int n_int, int n_fp, cattr **slot);
// Walks the n argument entries below the top from the deepest: answers the integer and
// floating-point positions they take, marks reference arguments' producers Array_Type_Tested and
// applies the receiver's null-check rule.
void pop_invoke_param(minfo *mi, cattr **slot, stk_entry *stack, int depth, int n, lv_entry *block_table,
                      int *n_int_out, int *n_fp_out);
// Hooks without effect.
int64_t put_const_tbl(minfo *mi, int64_t acc, int zero, uint32_t kind, int64_t constant, int one, uint32_t id);
void set_stop_over_mark(minfo *mi, cattr **slot);
void dump_trace_stack(minfo *mi, const stk_entry *stack, int depth);

// ---------------------------------------------------------------------------------------------
// Floating-point local splitting. Results: 0 done, 1 give up. The split map (minfo.fp_split_map)
// is also the local-alias table (minfo.lvar_alias) when a local was split.

int regenerate_locals_tbl(minfo *mi);
// Renumbers the floating-point loads and stores through the split map; nothing for a null map.
void rewrite_instructions(minfo *mi, const uint16_t *map);

// ---------------------------------------------------------------------------------------------
// Int copies between locals noted by the simulation: a store of local `stored` whose value was a
// load of local `loaded` counted as 0 or 1 because `loaded` had no LV_NOT_BOOL at that point of
// the trace. Once the whole method is traced, LV_NOT_BOOL is carried along these copies until
// nothing changes, so that a later store into `loaded` (a loop's back edge) reaches `stored`.
struct lv_copy_list {
  lv_copy_list *next;
  uint32_t count;
  uint16_t pair[60][2];  // {stored, loaded}
};
int note_bool_copy(minfo *mi, uint16_t stored, uint16_t loaded);
void propagate_bool_copies(minfo *mi, lv_entry *method_table);
