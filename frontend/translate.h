// From bytecode to the block graph: the front-end driver (blocks, pc2bb table, handler table, jsr
// table, transfer block), the per-block translation of bytecode into code attributes with its
// invocation rules and the String.indexOf expansion, and the int peephole offered to the
// translation of int arithmetic.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "inliner.h"

struct minfo;
struct ExecEnv;
struct MIsinfoT;
struct milist;
struct w_pool_ctrl;

// ---------------------------------------------------------------------------------------------
// Driver.

// Builds the block graph of the method being compiled: 0 done, 1 the attempt is given up.
int JITTraverseByteCode(minfo *mi, ExecEnv *ee);

// The pc2bb table of the method `mis` describes (code length + 1 entries, generated blocks
// numbered from first_bb), cached in the inliner's control block; pool serves when the cached
// table is too small.
pc2bb_entry *generate_pc2bb_table(minfo *mi, MIsinfoT *mis, uint32_t first_bb, w_pool_ctrl *pool);
// Adds delta to the code-attribute index at pc and at every later instruction start of its block.
void update_pc2bb_table(pc2bb_entry *table, void *ignored, uint32_t pc, int32_t delta,
                        MIsinfoT *mis);

// The argument record of an inlined call (per argument slot: a flag byte, 0x2 = the argument is
// a constant, and a 64-bit entry: the defining code attribute of a constant argument or the
// renumbered local index, negative for "locals base + entry + 1"). Index nargs holds the entry
// for the locals above the arguments.
struct bc_arg_record {
  uint32_t nargs;
  const uint8_t *flag;
  const int64_t *entry;
};

// Translates every generated block of the method `mis` describes; 0, or 1 when a block cannot be
// translated.
int generate_cattr_from_bytecode(minfo *mi, MIsinfoT *mis, uint32_t first_bb, int32_t *jsr_cursor,
                                 uint32_t *jsr_count_out, int32_t *ret_preds,
                                 uint32_t *ret_pred_count_out, uint32_t ret_block, int inlining,
                                 uint32_t cont_block, uint32_t callee_first_bb,
                                 pc2bb_entry *pc2bb, int32_t locals_base, int32_t jsr_base,
                                 const bc_arg_record *args, milist **sites,
                                 ClassBlock *class_const, int16_t frame_supplement,
                                 uint32_t *extra_stack_out, int32_t result_local);

int Is_pc_for_str_idx_invoke(MIsinfoT *mis, uint32_t pc);
void translate_exception_table(minfo *mi, pc2bb_entry *pc2bb);
int add_exception_handler_table(minfo *mi, MethodBlock *callee, int32_t call_try_region,
                                pc2bb_entry *callee_pc2bb, uint16_t frame_supplement);
void add_jsr_entry(minfo *mi, const int32_t *ids, uint32_t n);
void set_mmi2jit_transfer_point(minfo *mi, bbattr *xfer, pc2bb_entry *pc2bb);
void analyze_noret_jsr(minfo *mi, uint64_t *scratch);
int check_ret_for_jsr(minfo *mi, bbattr *block, uint64_t *visited);
void change_noret_jsr_forward_entry(minfo *mi);

// Raises minfo.nlocals and minfo.maxstack to what the blocks 1 .. n_bb - 2 need; never lowers
// them.
void update_maxstack_and_nlocals(minfo *mi, int ignored);

// ---------------------------------------------------------------------------------------------
// Per-block translation.

// What generate_cattr_from_bytecode hands the translation of each block of one method.
struct bc_method_ctx {
  MIsinfoT *mis;
  pc2bb_entry *pc2bb;
  int32_t *jsr_list;       // entry-pad successor slots of the subroutine entries
  uint32_t *jsr_count;     // their running count
  int32_t *ret_preds;      // predecessor list of the return block
  uint32_t *ret_pred_count;
  uint32_t ret_block;
  int inlining;
  uint32_t cont_block;
  uint32_t callee_first_bb;
  int32_t locals_base;
  int32_t jsr_base;
  const bc_arg_record *args;
  milist **sites;          // current position in the method's call-site records (pc order)
  ClassBlock *class_const;
  int16_t frame_supplement;
  void *psc_cursor;        // String-building pattern record at the cursor, or null
  int32_t result_local;
};

// Translates the `count` instructions of one block from start_pc into the block's table of
// `capacity` attribute pointers: 0, or 1 when the block cannot be translated. *extra_stack
// receives the block's extra operand-stack need, *max_local the largest renumbered local.
int gen_bb_cattr_from_bytecode(minfo *mi, bc_method_ctx *ctx, bbattr *block, uint32_t capacity,
                               cattr **table, uint32_t count, uint32_t start_pc,
                               uint32_t *extra_stack, int32_t *max_local);

// Clears a code attribute to the state the translation creates it in.
void init_cattr(cattr *ca);
// A constant attribute for the constant push at p (from minfo.cattr_free when possible).
int generate_xconst_from_bytecode(cattr **out, const uint8_t *p, minfo *mi);
// Local index read by the load at p, or -1.
int get_xload_index(const uint8_t *p);

// Arithmetic operation codes of OPC_IOP2 and friends.
enum : uint16_t {
  AOP_ADD = 1, AOP_SUB = 2, AOP_MUL = 3, AOP_AND = 4, AOP_OR = 5, AOP_XOR = 6, AOP_DIV = 12,
  AOP_REM = 13, AOP_SHL = 14, AOP_SHR = 15, AOP_USHR = 17, AOP_ROTL = 18, AOP_ROTR = 19,
  AOP_NEG = 24,
};
// Conditions of the compare-and-branch attributes.
enum : uint16_t { COND_EQ = 2, COND_NE = 3, COND_LT = 4, COND_LE = 5, COND_GT = 6, COND_GE = 7 };


// ---------------------------------------------------------------------------------------------
// Invocations.

// Translates the invocation at pc into one or more attributes starting at table[slot] (the slot
// of the current instruction); *written receives the number of attributes written. `room` is the
// number of slots from table[slot] on that the invocation may fill, one being left for each later
// instruction of the block: an in-place expansion that might need more stays a call.
// 0, or 1 when the block cannot be translated.
int translate_invocation(minfo *mi, bc_method_ctx *ctx, bbattr *block, cattr **table,
                         uint32_t slot, uint32_t room, uint32_t pc, const uint8_t *insn,
                         uint32_t *written, uint32_t *extra_stack);

// The String fields and the internal search method of the indexOf expansion are set at start-up
// by psc_initialization (frontend/string_pattern.h); while they are null no call is expanded.

// The pattern of a String.indexOf expansion.
struct indexof_pattern {
  uint32_t n;
  uint32_t mask;
  uint32_t shift;
  uint16_t last;
};
// 0 with the pattern of n characters filled; 1 when n is not 1 .. 20.
int make_indexof_pattern(const uint16_t *chars, uint32_t n, indexof_pattern *out);

// Copies the characters of a Java String into buffer (at most len - 1, then a zero); *length
// receives the String's length.
uint16_t *get_stringUTF_const(void *string, uint16_t *buffer, int32_t *length, int32_t len);

// ---------------------------------------------------------------------------------------------
// Peephole of int arithmetic: the number of attributes turned into removed ones (the current slot
// included), or 0 when no pattern applied.
int bytecode_pattern_matching(void *ignored, uint16_t op, cattr **current, int32_t n_before);
// Turns a code attribute into a removed one.
void set_removed_cattr(cattr *ca);
