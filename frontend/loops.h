// Loops of the block graph: the loop-nesting search over a fresh depth-first order (node graph
// with attributed edges, nest records forming a forest), the loop table built from it, the
// renumbering that makes every loop contiguous, the branch turning along the new order, and the
// transformation of every loop level into the bottom-tested shape with entry and exit pads.
//
// The node graph, the nest records and the forest live in minfo.wmem_pass and die when the caller
// clears that pool; the loop table (linfo, lattr and member tables) lives in minfo.wmem.
#pragma once

#include <cstdint>

#include "bbattr.h"

struct minfo;

// ---------------------------------------------------------------------------------------------
// Node graph and nesting search.

struct node_info;
struct loop_nest;

// Edge attribute bits.
enum : uint16_t {
  EDGE_BACK = 0x1,         // the source's depth-first position is not below the target's
  EDGE_REGIONS = 0x2,      // between two regions numbered 0 or more that differ
  EDGE_TO_EXIT = 0x4,      // into the exit pad
  EDGE_FROM_XFER = 0x8,    // from region -1 into another region
  EDGE_INTO_0x100 = 0x10,  // from a block without second-word bit 0x100 into one with it
  EDGE_INTO_RARE = 0x20,   // from a block off the rare path into one on it
};

// One copy of an edge: the outgoing copy sits in its source's array and names the target, the
// incoming copy sits on its target's list and names the source; both carry the same serial and
// attribute bits.
struct edge_info {
  node_info *node;
  uint16_t attr;
  uint32_t serial;
  edge_info *next;  // next incoming record of the same target
};

// Node flags.
enum : uint16_t {
  NODE_HEADER = 0x1,        // loop header
  NODE_MULTI_ENTRY = 0x2,   // (header) its loop is entered other than through it
  NODE_CROSS_REGION = 0x10, // entered across regions
  NODE_TRY = 0x20,          // contains a try-range block
  NODE_RESUME = 0x40,       // the block where compiled execution resumes after a transfer
  NODE_ABSORBED = 0x80,     // absorbed into a loop
  NODE_HAS_RESUME = 0x100,  // contains the transfer resume point
  NODE_INVOKE_PRED = 0x200, // has a predecessor holding an invocation
};

struct node_info {
  bbattr *block;
  uint16_t flags;
  edge_info *in;       // incoming edges (list)
  edge_info *out;      // outgoing edges (array of n_out)
  uint32_t n_out;
  uint32_t id;         // block id
  int32_t pos;         // depth-first position; -1 for blocks outside the list (subroutine bodies)
  int32_t region;      // region number
  int32_t loop;        // loop number of the innermost loop holding the node; 0 none
  node_info *parent;   // union parent: the header that absorbed the node; null for a representative
  loop_nest *nest;     // the nest record a header heads
  uint32_t mark;       // search stamp
};

// List nodes; the first word is the node.
struct node_list {
  node_info *node;
  node_list *next;
};

// Nest record flags.
enum : uint32_t {
  NEST_MULTI_CHILD = 0x1,     // more than one child (also set when a merge flattens the record)
  NEST_TOP = 0x2,             // not yet nested in another loop
  NEST_ROOT = 0x4,            // the method root
  NEST_TABLE = 0x8,           // heads a loop-table record
  NEST_CROSS_REGION = 0x10,   // entered across regions
  NEST_TRY = 0x20,            // contains a try-range block
  NEST_RESUME = 0x40,         // contains the transfer resume point
  NEST_LEFT_0x10 = 0x80,      // left by an edge of attribute 0x10
  NEST_SIDE_ENTRY = 0x100,    // entered other than through its header
  NEST_INVOKE_PRED = 0x200,   // has a predecessor holding an invocation
};

struct loop_nest {
  loop_nest *sibling;
  loop_nest *child;
  uint32_t flags;
  node_list *exits;        // exit sources, one entry per exit edge
  node_info *header;
  node_list *body;         // non-header nodes and the headers of merged inner loops
  int32_t n_body;
  int32_t level;           // level within its chain (0 innermost)
  int32_t depth;           // nesting depth in the forest before shrinking
  int32_t top, bottom;     // smallest and largest block id of header and body
  int32_t header_id, entry_id;
  int32_t n_exit;
  int32_t loop;            // loop number
  node_list *pre_entry;
  node_list *side_entry;   // nodes outside the loop that enter it other than through the header
  node_list *exit_dest;    // renumbering: nodes of this loop reached by edges leaving inner loops
};

struct loop_forest {
  loop_nest *root;          // record 0
  loop_nest *handler_list;  // top-level loops in handler regions
  loop_nest *xfer_list;     // top-level loops in the transfer region
  int32_t n_table;          // loop-table records to create
  int32_t level;
  int32_t index;            // current loop-table index
  linfo *enclosing;         // current enclosing flat record
  loop_nest *records;      // record 0 is the root
  uint32_t n_records;
  int32_t next_loop;        // next loop number
  node_info **stack;        // work list of the search
  uint32_t stack_cap;
  uint32_t stamp;           // set stamp of the current candidate
  uint32_t n_records_before;  // loop-table entries before the table is rebuilt
};

// Zeroed memory for the build's intermediate records (minfo.wmem_pass) and for the loop table
// (minfo.wmem). Exhausted memory ends the compilation.
void *jit_lwcalloc_genlinfo(minfo *mi, uint64_t size);
void *jit_wcalloc_genlinfo(minfo *mi, uint64_t size);

// Builds the node graph: allocates the nodes (indexed by block id, null for deleted blocks) when
// *nodes is null, rebuilds the depth-first order when build_order is 1, makes the edges. Returns
// the number of back edges, or -1 when the order cannot be built.
int init_node_and_link(minfo *mi, node_info ***nodes, int build_order);
node_info *make_a_node_info(minfo *mi, bbattr *block);
// The nesting search: returns the nest records (record 0 the method root), or null when they
// cannot be allocated (then nothing was searched). The forest's lists are filled.
loop_nest *detect_scc(minfo *mi, node_info **nodes, int n_back_edges, loop_forest *root);
void targan_scc(minfo *mi, node_info **nodes, loop_forest *root);
void detect_a_scc(minfo *mi, node_info **nodes, node_info *w, loop_forest *root);
void put_attribute_on_lattr(minfo *mi, node_info **nodes, loop_forest *root);

// The representative of a node: its union parents followed to the top.
node_info *loop_representative(node_info *n);

// ---------------------------------------------------------------------------------------------
// Loop forest and loop table.

extern int useTreeLoopInfo;  // tree-shaped loop information; always off

// 0 on success or when loop construction is switched off, 1 on failure (the caller gives up).
int construct_loops(minfo *mi);
int construct_loops_bare(minfo *mi);
// Builds the forest and the loop table on straightened blocks. 1, or 0 when the depth-first order
// cannot be built or the nest records cannot be had (the loop table is then unchanged).
int construct_loop_structure(minfo *mi);
void merge_loop_with_ehandler(loop_forest *root);
void merge_loop_with_tp(loop_forest *root);
void set_orignest(loop_nest *rec, int depth);
void shrink_loop_forest(minfo *mi, loop_forest *root);
void merge_loop(minfo *mi, loop_nest *parent, loop_nest *child);
void collect_linfo(minfo *mi, loop_forest *root);
void collect_linfo_traverser(minfo *mi, loop_forest *root, loop_nest *rec);
void detect_top_bot_traverser(loop_nest *rec);
void detect_ent_preent_bwd_traverser(minfo *mi, loop_nest *rec);
void detect_exit_traverser(minfo *mi, loop_nest *rec, loop_forest *root);
int is_next_loop_entry(node_info *target, loop_nest *rec);
void register_linfo(minfo *mi, loop_forest *root);
void register_linfo_traverser(minfo *mi, loop_forest *root, loop_nest *rec);
linfo *construct_an_linfo(minfo *mi, loop_forest *root, loop_nest *top, int kind);
void construct_an_lattr(minfo *mi, linfo *li, loop_nest *rec, int kind);
void detect_loops_within_rare_path(minfo *mi);

// ---------------------------------------------------------------------------------------------
// Component renumbering and branch turning.

// 0 on success (minfo.wmem_pass is cleared), 1 when the depth-first order, the nest records or
// the renumbering table cannot be built. Work memory exhausted for the table itself ends the
// compilation with code -620.
int bb_straightening_basedon_scc(minfo *mi);
// Turns every two-way branch whose target is the next block along the depth-first list (and
// along each subroutine body) so that it falls through. Always 1.
int reverse_cond_along_dfs(minfo *mi);
int Is_swap_candidate(const bbattr *b);
void swapDestination(bbattr *b);
// The reversed condition code: 2/3, 4/7, 5/6, 9/12 and 10/11 swap; any other is its own reverse.
uint32_t reverse_jump_cond_common(uint32_t code);

// ---------------------------------------------------------------------------------------------
// Loop transformations and pads.

// 1, or 0 on failure (loop construction then fails).
int transform_loop_structure(minfo *mi);
// Keeps the block's last code attribute in step after successor `index` was re-pointed.
void set_jmp_dest_cattr(bbattr *b, uint32_t index, int32_t old_target, int32_t new_target);
void add_bbs_into_loop_bb_table(minfo *mi, linfo *li, int level, int32_t first, int32_t last);
void remove_bbs_from_loop_bb_table(minfo *mi, linfo *li, int level, int32_t first, int32_t last);
void add_bbs_into_loop_bb_table_if_outer_is_invalid(minfo *mi, linfo *li, int32_t first,
                                                    int32_t last);
