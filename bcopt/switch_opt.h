// Switch conversion on the bytecode-level block graph, after inlining and the idiom walk and before
// loop construction:
//   - a switch with one case becomes a compare-and-branch, a table switch whose cases all lead to
//     one block an unsigned range check (switch_opt.cpp);
//   - a switch the interpreter has profiled becomes a chain of compare-and-branch blocks in the
//     order of its hot cases, with a smaller switch for the cold ones at the end: the decision
//     tree (switch_dtree.cpp) and the blocks made from it (switch_regen.cpp);
//   - a switch whose cases only store an int constant into one place becomes a range check and one
//     load from a table of the constants (switch_ldctable.cpp; the idiom walk offers it every
//     switch block).
//
// Memory: new blocks, code attributes, tables and constant tables come from minfo.wmem, the trees
// from minfo.wmem_pass, a switch's counters from a private pool; a regenerated lookup switch's
// match table lives in the compilation's code memory. Every allocation that cannot be served
// unwinds the compilation attempt (it is retried one level lower), so no block is ever left
// half-rewritten.
//
// Off switches: the saved option NSWOPT (switch_optimization is not called), the option NLDCTABLE
// (no constant tables; the switch-target marks are still set).
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "minfo.h"

struct w_pool_ctrl;
struct ideom_statistics;

// ---------------------------------------------------------------------------------------------
// Marks.
constexpr uint32_t BB_SWITCH_TARGET = 0x10000000;  // reached only from its switch (idiom walk)
constexpr uint32_t BB2_STRONG_BIAS = 0x8000;        // the branch bias is strong
// Unsigned compare conditions of OPC_ICMP2 (the signed ones are frontend/translate.h's).
constexpr uint16_t SW_COND_LEU = 10;
constexpr uint16_t SW_COND_GTU = 11;

// Kinds and marks of a decision-tree element (the low 13 bits of the flag word are the kind).
enum : uint32_t {
  DTE_CASE = 0x1,           // one case, index lo
  DTE_BELOW = 0x4,          // lookup switch: default values below key 1
  DTE_ABOVE = 0x10,         // lookup switch: default values above key n
  DTE_WIDE_LOW = 0x40,      // values below key hi + 1, inner tests for cases 1 .. hi
  DTE_WIDE_HIGH = 0x80,     // values above key lo, inner tests for cases lo + 1 .. hi
  DTE_BETWEEN = 0x100,      // default values strictly between key lo and key hi = lo + 1
  DTE_RUN = 0x200,          // cases lo .. hi with one target
  DTE_TABLE_DEFAULT = 0x400,  // table switch: values outside key 1 .. key n
  DTE_DEFAULT_SWITCH = 0x1000,  // the switch of the cases left, always last
  DTE_KIND_MASK = 0x1fff,
  DTE_VISITED = 0x4000,
  DTE_DROPPED = 0x8000,     // dropped; on the default switch: no case is left in it
  DTE_STOP = 0x10000,       // the creation walk stops here (the default switch)
  DTE_PROB_80 = 0x60000,    // probability above 0.8
  DTE_PROB_95 = 0xe0000,    // probability above 0.95 (with the two bits above)
  DTE_HAS_NEXT = 0x200000,  // `next` holds the next element; clear: the last, failing to `fail`
  DTE_CASE_ELEMENT = 0x400000,
  DTE_DEFAULT_ELEMENT = 0x800000,
};

struct decision_tree_element {
  decision_tree_element *link;  // while pruning: the previous element
  uint32_t flags;
  uint32_t count;               // profile count of what the test catches
  float prob;                   // count / total
  uint32_t compares;            // 1, or 2 for between-keys, runs and the table default
  uint32_t extra;               // widened range: 1 + the absorbed cases not yet tested
  float ppc;                    // probability per compare; -1 for the default switch
  uint32_t first_block;         // index of the element's first block among the switch's new ones
  int32_t lo, hi;               // indices; default switch: lo = the number of cases left in it
  uint32_t *case_list;          // default switch: entry 0 = 0, entries 1 .. lo the cases left
  uint32_t target;              // block the test branches to
  decision_tree_element *next;  // with DTE_HAS_NEXT
  uint32_t fail;                // without DTE_HAS_NEXT: the block reached when the test fails
};

struct converted_switch {
  converted_switch *link;
  uint16_t is_table;            // 1 table switch, 0 lookup switch
  uint32_t block_id;
  uint32_t n_blocks;            // blocks its regeneration makes
  int32_t *keys;                // key of each case index 0 .. n (0 for the default)
  int32_t *succ;                // the switch block's successors
  decision_tree_element *head;
  decision_tree_element *dflt;  // the default switch
};

// ---------------------------------------------------------------------------------------------
// Driver and simple conversions (switch_opt.cpp).
int switch_optimization(minfo *mi);
converted_switch *collect_converted_switch(minfo *mi, uint32_t *n_blocks);
void replace_single_case_switch_to_if(bbattr *b, minfo *mi);
int convert_same_target_tableswitch(bbattr *b, minfo *mi);
void execute_hot_sw_to_if(minfo *mi, converted_switch *list, uint32_t temp);
void unlink_switch(bbattr *b, minfo *mi);

// Leaves the compilation attempt as exhausted work memory does.
[[noreturn]] void switch_fail();
// Whether every block's locals lie below minfo.nlocals (what switch_assert_locals_covered asserts).
bool switch_locals_covered(const minfo *mi);
// A new code attribute: from minfo.cattr_free or minfo.wmem, cleared as the translator clears its
// records (bytecode pc -1, raises nothing) and marked 0x8 in the second flag half-word.
cattr *switch_new_cattr(minfo *mi, unsigned opcode);
// The method block whose bytecode holds the switch of block b.
const MethodBlock *switch_method(const minfo *mi, const bbattr *b);
// Branch-bias marks of a two-way block from its default count d of total t.
void switch_bias_marks(bbattr *b, uint32_t total, uint32_t d);
// Debug builds: no block's locals reach past minfo.nlocals (a new local numbered from it would
// overwrite a live one).
void switch_assert_locals_covered(const minfo *mi);

// ---------------------------------------------------------------------------------------------
// Decision trees (switch_dtree.cpp).
converted_switch *switch_decision_tree_creation(bbattr *b, uint32_t slot, w_pool_ctrl *pool,
                                                minfo *mi);
decision_tree_element *init_switch_dtree(decision_tree_element **dflt, uint32_t total,
                                         uint16_t *counts, decision_tree_element **elems,
                                         int32_t *index_table, int32_t *keys, bbattr *b,
                                         uint32_t slot, minfo *mi, w_pool_ctrl *pool);
void sort_index_table_by_count(int32_t *index_table, uint32_t m, const uint16_t *counts);
void sort_switch_decision_tree_by_cost_test(decision_tree_element **head);
int32_t get_default_cost_of_tableswitch(int32_t n);
int32_t get_default_cost_of_lookupswitch(int32_t n, int32_t lo, int32_t hi, const int32_t *keys);
void merge_decision_tree_element(decision_tree_element *e, int32_t lo, int32_t hi,
                                 decision_tree_element **elems, decision_tree_element *dflt);
void merge_decision_tree_element_including_default_range(decision_tree_element *e, int32_t lo,
                                                         int32_t hi, decision_tree_element **elems,
                                                         decision_tree_element *dflt);
void merge_a_test_to_default_switch(decision_tree_element *dflt, int32_t k);
void remove_invalidated_decision_tree_element(decision_tree_element **head, const int32_t *succ);
uint32_t decide_generatioal_order(decision_tree_element *head);

// ---------------------------------------------------------------------------------------------
// Regeneration (switch_regen.cpp).
void gencattr_from_decision_tree(minfo *mi, converted_switch *cs, bbattr *b, uint32_t slot,
                                 uint32_t temp, uint32_t *next);

// ---------------------------------------------------------------------------------------------
// Constant tables (switch_ldctable.cpp).
constexpr int32_t LDCTABLE_SENTINEL = 2147483647;
constexpr unsigned LDCTABLE_INT = 10;  // element type of an int table (the newarray code)

// The idiom walk's entry: *changed = 1 when the graph was rewritten; a new local counts in
// stats->locals_added (at least 1) and the conversion in stats->conversions. 0 when a work-memory
// request failed, else 1.
int switch_to_ldctable_conversion(minfo *mi, bbattr *b, uint32_t *changed, ideom_statistics *stats);
int is_suitable_for_constant_array_transformation(minfo *mi, bbattr *b, uint32_t *k,
                                                  uint32_t *with_default);
int is_same_constant_store_statement_pattern(cattr **body, uint32_t len, uint32_t allowed,
                                             uint32_t *pattern, uint32_t *k);
int is_same_constant_store_statement(cattr **first, cattr **body, uint32_t k, uint32_t len,
                                     uint32_t pattern);
int is_same_cattr(const cattr *a, const cattr *b);
int do_constant_array_transformation_with_default(minfo *mi, bbattr *b, uint32_t k, int32_t high,
                                                  int32_t low, uint32_t *changed,
                                                  uint64_t *new_locals);
int do_constant_array_transformation_without_default(minfo *mi, bbattr *b, uint32_t k,
                                                     int32_t high, int32_t low, uint32_t *changed,
                                                     uint64_t *new_locals);
