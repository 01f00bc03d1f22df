// Lock optimisation on quadruples: the sync table of a method's monitor regions, the lock flow
// graph, the monitor depths the code generator emits by, coarsening of regions on one object
// (the default mode), removal of nested regions and hoisting of locks out of loops
// (NCOARSENLOCKS), and the held-lock sets that the exception-to-branch conversion of class flow
// asks.
//
// Monitor regions. Every OPC_SYNCENTER and OPC_SYNCEXIT carries a sync id in its first sub-
// operation halfword: the region it belongs to (id 0 is a synchronized method's own monitor). The
// second halfword names the local that holds the locked object for the exits; the enter's first
// source is the object (a register, or a constant: the class of a static method). minfo.n_sync
// counts the ids.
//
// Positions are (block id << 16) | index of the quadruple in its block, compared unsigned; every
// list of positions is ascending. One-word sets over sync ids and over locked objects number
// their members from the most significant bit (member k is 0x8000000000000000 >> k).
//
// Results: 0 done, skipped or given up quietly; 1 failed. Once the quadruples or blocks have been
// changed, a failure leaves the compilation through its recovery point instead (code -1), so that
// no half-built region (an enter without its exit on some path) reaches the code generator.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "dataflow.h"
#include "host/options.h"

struct minfo;
struct dfinfo;
struct w_pool_ctrl;

// ---------------------------------------------------------------------------------------------
// Sync table.

// A node of a position list (from the chain arena of dfinfo, like the use-def chain nodes).
struct sync_pos {
  uint32_t position;
  sync_pos *next;
};

enum : uint32_t {
  SE_ONE_ENTER = 0x80000000,      // `enters` holds one position inline
  SE_ONE_EXIT = 0x40000000,       // `exits` holds one position inline
  SE_ONE_NULLCHECK = 0x20000000,  // `null_checks` holds one position inline
  SE_REMOVED = 0x10000000,        // the region was removed
  SE_CONST = 0x8000000,           // the object is a constant
  SE_NULLCHECKS = 0x4000000,      // null checks of the object were recorded
  SE_THREAD_LOCAL = 0x2000000,    // escape analysis proved the object local to its thread
};
constexpr uint64_t SE_KEY_REMOVED = 0xffffffffu;

// One entry per sync id.
struct sync_entry {
  uint64_t key;          // the object: its register, or the constant itself; 0 for an immediate
  uint64_t const_ref;    // a constant held by pointer: the pointer; else 0
  uint32_t flags;        // SE_*
  uint64_t enters;       // an inline position (SE_ONE_ENTER), or 0 / a sync_pos list
  uint64_t exits;        // the same (SE_ONE_EXIT)
  uint64_t null_checks;  // null checks that hoisting made redundant (SE_ONE_NULLCHECK)
  uint32_t enter_dst;    // the register of the (last recorded) enter's destination
};

// A monitor operation inside a loop, for hoisting.
struct sync_loop_ref {
  sync_loop_ref *next;
  bbattr *block;
  cattr **slot;  // the quadruple's slot in the block's table
  sync_entry *entry;
};

// A quadruple met by the extension passes of coarsening.
struct sync_met {
  cattr **slot;
  int32_t object;
  uint32_t block;
  sync_met *next;
};

// The record of one run of the lock optimisation (and of class flow's held-lock information).
struct sync_global_info {
  sync_entry *table;
  int32_t count;
  sync_loop_ref **loop_enters;  // per loop index: the enters inside it (null until the first)
  sync_loop_ref **loop_exits;
  dfinfo *df;
  uint32_t n_dfs;
  uint32_t *dfs;  // the visiting order of the quadruple passes

  // Loop hoisting: per block, sets over sync ids.
  uint64_t *bwd_enters;
  uint64_t *fwd_exits;
  uint64_t *rare_kill;

  DominatorBvT dom;
  DominatorBvT postdom;

  // Held-lock sets.
  int32_t n_enter;
  uint16_t *enter_pos;  // per enter number: block id, quadruple index
  uint64_t *entered;    // per block n_enter bits (least significant first)
  uint64_t *exited;

  int32_t n_multi;  // objects locked by more than one region

  // The lock flow graph.
  uint32_t **succ;
  uint32_t *n_succ;
  uint32_t **pred;
  uint32_t *n_pred;

  uint32_t *order;
  uint32_t n_order;

  // Objects of coarsening.
  int32_t n_obj;
  uint64_t *obj_key;
  uint64_t *obj_const;
  uint64_t const_objs;
  int32_t *obj_nregion;
  int32_t **obj_regions;
  int32_t *entry_obj;

  // Extension sets of coarsening, per block.
  uint64_t *fwd_in;
  uint64_t *fwd_out;
  uint64_t *bwd_in;
  uint64_t *bwd_out;
  uint64_t *throw_held;
  uint64_t no_extend;
  uint64_t *nonnull;
  sync_met *absorbable;
  sync_met *other;

  int32_t consistent;

  // Filled by this build beside the record's own fields.
  uint32_t xfer;          // the transfer block of a transfer-entry compile, else 0
  uint32_t n_bb;          // blocks the graph was built for
  uint32_t *obj_chain_flag;  // per object: the inline flag of its first enter's object chain
  int32_t *fwd_count;     // coarsening: nesting counts per block and object at block entry
  int32_t *bwd_count;
  uint8_t *bwd_state;     // backward pass: 1 processed, 2 complete
  bool changed;           // a quadruple or block was changed in this run
};

// The table of a run: zeroes `info`, stores df, sets `consistent` 1 and `count` = minfo.n_sync;
// the table goes into `storage` when it has room for `capacity` entries, else comes from the
// per-stage pool; the visiting order is the quadruple passes' one. 1 when the order or the table
// cannot be had.
int init_sync_global_info(minfo *mi, sync_global_info *info, dfinfo *df, sync_entry *storage,
                          int32_t capacity);
// Records every live enter and exit of the blocks of the visiting order in the table, then
// removes the single-enter, single-exit regions on thread-local objects. Answers the enters
// recorded less the entries removed; 1 also when a per-loop array cannot be had.
int64_t create_sync_table(minfo *mi, sync_global_info *info);
// Gives the live entries dense ids (their quadruples rewritten) and sets count, minfo.n_sync and
// minfo.next_monitor.
int renumber_sync(minfo *mi, sync_global_info *info);
uint64_t sizeof_sync_global_info();
int64_t get_n_sync_table(sync_global_info *info);

// Work memory of the pass: on a failed allocation the compilation leaves through its recovery
// point (the pass's own while the pass runs); null only when the thread has none.
void *sync_alloc(minfo *mi, w_pool_ctrl *pool, uint64_t bytes);

// Position lists.
void sync_add_position(minfo *mi, dfinfo *df, uint64_t *list, uint32_t *flags, uint32_t inline_flag,
                       uint32_t position);
// The positions of a list in order (at most `room`); answers how many there are.
uint32_t sync_positions(uint64_t list, uint32_t flags, uint32_t inline_flag, uint32_t *out,
                        uint32_t room);
uint32_t sync_first_position(uint64_t list, uint32_t flags, uint32_t inline_flag, bool *any);
inline uint32_t sync_pos_block(uint32_t p) { return p >> 16; }
inline uint32_t sync_pos_index(uint32_t p) { return p & 0xffff; }
// The quadruple's slot at a position.
cattr **sync_slot_at(minfo *mi, uint32_t position);
// Removes region e: its enter and exit become no-operations, the inlined frame that owned the
// monitor no longer counts it, the entry is marked removed.
void sync_remove_region(minfo *mi, sync_global_info *info, sync_entry *e);
// A per-loop record pushed on the list of loop `loop` (the head array made on first use): false
// when the pool fails.
bool sync_push_loop_ref(minfo *mi, sync_loop_ref ***heads, uint32_t loop, bbattr *b, cattr **slot,
                        sync_entry *e);
// The loop index of a block for the per-loop lists, or -1.
int32_t sync_block_loop(minfo *mi, const bbattr *b);

// An option of the compile options (only asked while some were given).
inline bool sync_option(const char *name) { return optionsSet[0] && queryOption(name); }
inline bool sync_sub_option(const char *name, const char *word) {
  return optionsSet[0] && querySubOptionMatch(name, word);
}

// The chain word that SAME_CHAIN compares for an operand: an inline chain's one position (the
// word's high half), else the list.
inline uint64_t sync_chain_word(const opnd &o) { return (o.kind & OPND_INLINE_CHAIN) ? o.value >> 32 : o.value; }

// Set bits over sync ids and objects.
inline uint64_t sync_bit(uint32_t k) { return k < 64 ? (uint64_t(1) << 63) >> k : 0; }

// ---------------------------------------------------------------------------------------------
// Lock flow graph: the blocks' successors with the handlers of their try regions (in catch-frame
// order) behind them, a subroutine call's edge into the subroutine and its returns into the
// return points, and the transfer block of a transfer-entry compile in front of block 0's list.
// Predecessor lists hold each block's predecessors in decreasing block order.
struct lock_graph {
  uint32_t n_bb;
  uint32_t **succ;
  uint32_t *n_succ;
  uint32_t **pred;
  uint32_t *n_pred;
  uint32_t xfer;  // the transfer block, 0 when none
};
// From minfo.wmem_pass.
void build_lock_graph(minfo *mi, lock_graph *g);
// The handler blocks of a try region, in catch-frame order; answers their number.
uint32_t sync_region_handlers(const minfo *mi, int32_t region, uint32_t *out, uint32_t room);
uint32_t sync_region_handler_count(const minfo *mi, int32_t region);
// 1 when block p lies in a try region and b is the handler block of one of its catch frames.
int is_exceptional_edge(minfo *mi, const bbattr *p, uint32_t b);
// The depth-first walk of the visiting orders: marks `block`, walks its successors from the
// last to the first, then stores it at --*fill of `order` (a reverse post-order). An explicit
// stack: the depth may reach the block count.
void traverse_flows(minfo *mi, uint32_t *const *succ, const uint32_t *n_succ, uint32_t n_bb,
                    uint32_t block, uint64_t *visited, uint32_t *order, uint32_t *fill);
// A reverse post-order from `root` over `succ`: the blocks reached, `root` first; answers their
// number. `visited` (n_bb bits, least significant first) is set for every block reached.
uint32_t lock_graph_order(minfo *mi, uint32_t *const *succ, const uint32_t *n_succ, uint32_t n_bb,
                          uint32_t root, uint64_t *visited, uint32_t *order);
inline bool sync_visited(const uint64_t *v, uint32_t b) { return (v[b >> 6] >> (b & 63)) & 1; }
inline void sync_visit(uint64_t *v, uint32_t b) { v[b >> 6] |= uint64_t(1) << (b & 63); }

// ---------------------------------------------------------------------------------------------
// Monitor depths: every block's depth at entry (bbattr.sync_depth[0]), which the code generator
// emits by and the catch frames read. 1 when the depths do not agree (a join of different depths,
// an exit of a monitor not held, a return with a monitor held) or work memory fails: the attempt
// fails with reason 53.
int mark_sync_depths(minfo *mi);

// ---------------------------------------------------------------------------------------------
// Coarsening (default mode): the object table, the two extension passes (sets only; 1 when memory
// fails or every object became non-extendable) and the merged regions (new locals nlocals + k,
// edge blocks, absorbed enters and exits marked coarsened; nothing when the new locals would pass
// the register numbers).
int64_t identify_synchronized_objects(minfo *mi, sync_global_info *info);
uint64_t extend_sync_regions_fwd_B(minfo *mi, sync_global_info *info);
uint64_t extend_sync_regions_bwd_B(minfo *mi, sync_global_info *info);
uint64_t compute_new_sync_regions(minfo *mi, sync_global_info *info);
int verify_syncenters_have_same_defs(minfo *mi, sync_entry *e);
cattr **find_syncenter_cattr(minfo *mi, sync_entry *e);
int region_has_an_enter(const sync_entry *e);
int is_mmi_def(uint64_t chain, uint32_t inline_flag);
int region_dominated_by_block(minfo *mi, sync_global_info *info, int32_t e, uint32_t b, uint32_t i);
int more_than_one_object(const uint64_t *a, const uint64_t *x, int32_t n);
int block_ends_in_return(const bbattr *b);

// ---------------------------------------------------------------------------------------------
// Nested-region removal and loop hoisting (NCOARSENLOCKS). A region counts as enclosed only where
// the outer region's monitor is held on every path at its enter and exit. Hoisting takes a region
// out of a counted loop with one way in and one way out (the enter into the pre-entry block, the
// exit into a new block on the exit edge, recorded for the next renumbering); one region per run
// (afterwards the chains are stale, which the counted-loop test needs). linfo_optimize_sync_B
// answers 0 when the loop does not qualify, 2 when it hoisted, 1 when memory fails.
int64_t remove_nested_sync(minfo *mi, sync_global_info *info);
uint64_t loop_optimize_sync(minfo *mi, sync_global_info *info);
int linfo_optimize_sync_B(minfo *mi, sync_global_info *info, linfo *loop);
// The walks over the loop's blocks (`seg`, in the visiting order): the regions whose exit was
// passed without harm (merging an exit and a following enter on one object), and those whose enter
// is reached from the loop's top without harm; rare blocks record what their harmful code kills.
int linfo_fwd_optimize_sync_B(minfo *mi, sync_global_info *info, const uint32_t *seg, uint32_t n_seg);
int linfo_bwd_optimize_sync_B(minfo *mi, sync_global_info *info, const uint32_t *seg, uint32_t n_seg);
// Moves region e's enter to the end of `pre` (before its control transfer) and its exit into a new
// block on `from`'s successor edge `index`.
int MoveSyncOuterLoop(minfo *mi, sync_global_info *info, bbattr *pre, bbattr *from, uint32_t index, int32_t e);
int linfo_insert_exit_pad(minfo *mi, sync_global_info *info, bbattr *from, uint32_t index, bbattr **pad);
// A rare block whose harmful code killed a hoisted region: the lock is released at its start and
// taken again before its control transfer.
int InsertSyncPatchBB_B(minfo *mi, sync_global_info *info, bbattr *b, uint64_t candidates);

// ---------------------------------------------------------------------------------------------
// Held-lock sets (class flow's exception-to-branch conversion).
uint64_t init_bb_sync_info(minfo *mi, sync_global_info *info, dfinfo *df, w_pool_ctrl *pool,
                           int64_t n);
int64_t search_for_unexited_syncenter(minfo *mi, sync_global_info *info, uint32_t index,
                                      uint32_t block, uint16_t *out);
void insertSyncenterToUnexitArray(minfo *mi, sync_global_info *info, uint16_t *out, int64_t k,
                                  uint32_t enter_index, uint32_t enter_block, int64_t count);
int64_t search_for_syncenter(const uint16_t *pairs, int64_t n, uint32_t block, uint32_t index);
int64_t search_for_syncenter_by_id(const uint16_t *pairs, int64_t n, bbattr *const *blocks,
                                   const uint64_t *set, uint32_t id);

// Second flag halfword (cflags) of monitor operations.
constexpr uint16_t CF_SYNC_NULL_GUARDED = 0x1;  // the enter or exit tests its object for null
constexpr uint16_t CF_SYNC_NO_ESCAPE = 0x800;   // escape analysis: the object stays in its thread
constexpr uint16_t CF_SYNC_COARSENED = 0x4000;  // absorbed into a coarsened region: no depth change
