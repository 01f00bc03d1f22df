// The block-graph library: the one place where the block table, the depth-first list, the loop
// table, the handler, catch control-flow and jsr tables grow; where new blocks are slotted into the
// numbering; where code-attribute tables are copied; the depth-first orders of a method; and the
// deletion of unreachable blocks with the repair of every table that named them.
//
// Editing protocol: a pass that inserts blocks calls table_expansion once with the totals, puts its
// new blocks between the last old block and the exit pad, moves the exit pad to the new last slot
// with relink_terminal_link, records each run with gen_cins_info and finishes with one
// bb_renumbering. bb_renumbering clears minfo.wmem_pass: nothing may be kept there across it.
// After any change of the block graph the depth-first list is rebuilt with regenerate_dfs_list.
#pragma once

#include <cstdint>

#include "bbattr.h"

struct minfo;
struct w_pool_ctrl;

// ---------------------------------------------------------------------------------------------
// Code-attribute tables.
void catbl_ncopy(cattr **dst, cattr **src, int64_t n);
void codeattr_ncopy(cattr **dst, cattr **src, int64_t n);
void catbl_ncopy_with_allocation(cattr **dst, cattr **src, int64_t n, minfo *mi);

// Insertion and renumbering. Results: 1 done, 0 out of work memory (nothing changed).
int gen_cins_info(minfo *mi, int32_t position, int32_t first, int32_t last, uint32_t kind);
int bb_renumbering(minfo *mi, int with_dfs);
void bb_renumbering_renumber_index(minfo *mi, int with_dfs);
void relink_terminal_link(minfo *mi, bbattr *exit_block, uint32_t new_id);
void table_expansion(minfo *mi, int32_t add_blocks, int32_t add_handlers, int32_t add_loops,
                     int32_t add_exit_preds, int32_t add_jsrs, int32_t add_entry_succs,
                     int grow_loop_members, int *dfs_reset_out);
linfo *search_outer_invalid_loop_id(minfo *mi, uint32_t block_id);

// The largest block table a compilation may have: handler entries and OPC_CHA_PATCH hold block ids
// in 16 bits. check_bb_table_limit leaves the compilation as exhausted work memory does (code -1)
// when a table of `total` blocks would pass the limit. The limit is a variable only so that tests
// can lower it.
extern uint32_t jit_bb_table_limit;
void check_bb_table_limit(minfo *mi, uint64_t total);
// Work memory for the tables; exhausted memory ends the compilation (code -1).
void *bb_table_alloc(w_pool_ctrl *pool, uint64_t size);

// Block lists and pre-entry links.
bblist *append_a_bbattr_to_bblist(bblist *list, bbattr *block, w_pool_ctrl *pool);
bblist *append_bblist(bblist *dst, bblist *src, w_pool_ctrl *pool);
void relink_loop_pre_entry_links(linfo *li, bbattr *entry_block, bbattr *new_block,
                                 bbattr *old_block);

// ---------------------------------------------------------------------------------------------
// Depth-first orders. Results: 1 built, 0 the order could not be built (the caller gives up the
// compilation or its transformation).
int generate_dfs_list(minfo *mi);
int regenerate_dfs_list(minfo *mi);
int generate_dfs_list_with_precise_ehandler(minfo *mi);
int generate_dfs_list_traditional(minfo *mi);
int generate_dfs_list_without_care_of_exception(minfo *mi);
int eliminate_unreachable_bb_by_dfs_search(minfo *mi);

// Search orders of new_dfs_search.
enum : int { DFS_PREORDER = 0, DFS_POSTORDER = 1, DFS_RPO = 2 };

// One frame of the search stack.
struct dfs_frame {
  int64_t block;
  int64_t next;   // next successor index to try
  int64_t phase;  // 1 preferred successors, 2 the rest
};

// The general depth-first search. start may be negated; stop is entered but never marked, emitted
// or searched through; visited holds one bit per block id (bit i of word i / 64 is block i); stack
// may be null (then n frames come from minfo.wmem_pass). backwards = 0 writes upwards from out[0],
// 1 downwards from out[0]; either way the ids read in the requested order in ascending memory.
void new_dfs_search(minfo *mi, int64_t start, int64_t stop, uint64_t *visited, int64_t n,
                    uint32_t *out, uint32_t *out_count, dfs_frame *stack, int order, int backwards);
int dfs_search_next_path(minfo *mi, dfs_frame *frame, const uint64_t *visited, int64_t stop);
int generate_dfs_for_jsr(minfo *mi, int64_t root, uint64_t *visited, uint32_t *buffer);

inline bool dfs_visited(const uint64_t *v, uint64_t id) { return (v[id >> 6] >> (id & 63)) & 1; }
inline void dfs_mark(uint64_t *v, uint64_t id) { v[id >> 6] |= uint64_t(1) << (id & 63); }
inline void dfs_unmark(uint64_t *v, uint64_t id) { v[id >> 6] &= ~(uint64_t(1) << (id & 63)); }

// ---------------------------------------------------------------------------------------------
// Unreachable blocks and table repair.
int remove_unreachable_from_dfs(minfo *mi, uint64_t *visited, int traditional);
void delete_bb_from_loop_bb_table(linfo *li, bbattr *block);
void delete_bb_from_bb_table_a_nest(lattr *la, bbattr *block);
void delete_top_or_bot_bb(lattr *la, bbattr *removed);
void delete_ent_or_entrypad_bb(lattr *la, bbattr *removed);
void check_nest_deletion(linfo *li, minfo *mi);
void delete_bb_from_loop_exit_table(linfo *li, bbattr *block);
void delete_loop_from_loop_table(minfo *mi, linfo *li);
void check_loop_exits(minfo *mi);
void remove_jsr_if_callsite_is_removed(minfo *mi);
void remove_handler_if_handler_is_removed(minfo *mi);
void set_unreachable_for_handler(minfo *mi, uint32_t handler_block);
int eliminate_unreachable_bb_from_loop_table(minfo *mi);
