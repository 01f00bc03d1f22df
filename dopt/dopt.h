// The DAG optimiser: its context DoptT, its four bump areas, its driver and phase sequence.
//
// dag_optimization_driver is the only entry. The quadruple phase calls it once per full
// compilation (unless the request's saved options NDOPT or NSHRINKLVAR are set); it decides
// whether the method is worth rebuilding as a dependence graph, builds the graph's control level
// (dopt/dopt_quad2dag.h) and value level, runs the phase sequence (do_dag_optimization), writes
// the graph back as blocks and quadruples and repairs the block-level information. When the graph
// cannot be built for a structural reason (a give-up bit of DoptT.flags) it falls back to marking
// rare paths only, and the method compiles from its unchanged quadruples.
//
// Results: the driver and every operation of the optimiser return 1 on success and 0 on failure;
// the driver's 0 is the quadruple phase's failure reason 25. Give-ups are status bits, never
// failures.
//
// Every phase, and every step of the graph build, is called through the table jit_dopt_phases,
// so that a test can swap any entry for its own; jit_reset_dopt_phases() puts the defaults back
// (the phase itself, or its stand-in in dopt/placeholders.cpp while it is not built: a stand-in
// behaves as its phase switched off).
#pragma once

#include <cstdint>

#include "dopt/dopt_common.h"

struct minfo;
struct w_pool_ctrl;

// ---------------------------------------------------------------------------------------------
// Bump areas. A record of n bytes is taken from the current chunk when (cursor + n + 7), its low
// three bits cleared, lies strictly below the end; otherwise the chunk size is raised to n if it
// is smaller (for good), a new chunk of the chunk size is taken from the backing pool and the
// record starts it. New perm and quadruple chunks are zero-filled over their whole size, temp
// chunks are not. When the backing pool gives nothing the cursor becomes 0 and the allocation
// answers null, which fails the operation and with it the run.
struct dopt_area {
  w_pool_ctrl *pool;  // backing work pool
  uint64_t chunk;     // chunk size
  char *cur;          // bump cursor; 0 = no current chunk
  char *end;          // end of the current chunk
};

// ---------------------------------------------------------------------------------------------
// Status word DoptT.flags.
enum : uint32_t {
  DOPT_BLOCKS_REWRITTEN = 0x1,  // write-back renumbered blocks: loops and try regions to rebuild
  DOPT_GRAPH_CHANGED = 0x4,     // pdg-level tables must be regenerated before the next phase
  DOPT_FAST_PATH = 0x8,         // check elimination built a guarded fast version of a loop
  DOPT_TP_MOVED = 0x20,         // transfer-point motion gave a transfer its own copy of a loop
  DOPT_GIVEUP_SSA = 0x200,      // give up: SSA form cannot be entered
  DOPT_GIVEUP_JSR = 0x400,      // give up: the method contains a subroutine call
  DOPT_GIVEUP_UNDEF = 0x800,    // give up: a use without a reaching definition
  DOPT_GIVEUP_TWO_WORD = 0x8000,  // give up: a two-word value whose halves disagree
  DOPT_WANT_COPYPROPA = 0x80000,  // copy propagation is wanted after the optimiser
  DOPT_IN_SSA = 0x100000,       // the value level is in SSA form
  // Marks of single phases: 0x40 striding,
  // 0x80 induction-variable removal, 0x100 the scheduler rewrote dag-node tables, 0x2000 the
  // juggling ban relinked a value, 0x4000 a dead node was removed, 0x40000 array-access
  // elimination, 0x1000000 the scheduler exceeded a register budget.
};
// The give-ups after the graph build that send the method to the fallback.
constexpr uint32_t DOPT_GIVEUP_BUILD = DOPT_GIVEUP_JSR | DOPT_GIVEUP_UNDEF | DOPT_GIVEUP_TWO_WORD;

// The expression-term stack of the value analyses: base, capacity, top and growth step (entries).
struct dopt_term_stack {
  void *base;
  uint64_t capacity;
  uint64_t top;
  uint64_t grow;
};

// A hash table of the optimiser (term tables, assertion table, expression memo): the bucket count
// and the buckets, each a chain of nodes {item, value, next}; dopt/dopt_dag.h has its operations.
struct dopt_hash_node {
  void *item;
  uint64_t value;
  dopt_hash_node *next;
};
struct dopt_hash_table {
  uint64_t n_buckets;
  dopt_hash_node **buckets;
};

// ---------------------------------------------------------------------------------------------
// The optimiser's context: on the driver's stack for one run, zeroed by init_dopt. Phases that
// need state of their own add their words here, documented with the phase that owns them.
struct DoptT {
  uint32_t flags;          // status word above
  struct minfo *minfo;     // the compile context
  bbattr **region;         // the blocks being optimised: block table entries 1 .. n_bb-2 (perm)
  uint64_t n_region;       // n_bb - 2
  uint64_t *new_bbidx;     // write-back: new block number of each pdg node that has a block
  uint64_t *old_to_new;    // write-back: new numbers of the old entry and exit blocks
  uint64_t n_new_bb;       // block count after write-back
  uint64_t next_dagn_id;   // id of the next dag node = dag nodes ever created
  uint64_t next_dagl_id;   // id of the next dag-link pair
  uint64_t next_pdgn_id;   // id of the next pdg node = width of every bit set over pdg nodes
  uint64_t next_pdgl_id;   // id of the next pdg-link pair (control flow and dependence share it)
  uint64_t next_itvl_id;   // id of the next interval
  pdgn *entry;             // the entry node (kind 4)
  pdgn *exit;              // the exit node (kind 5)
  uint64_t n_rpo;          // nodes reachable from entry,
  pdgn **rpo;              //   in reverse post-order
  uint64_t n_back_edges;   // control-flow link pairs marked back by the last forward traversal
  uint64_t n_rrpo;         // nodes that reach exit,
  pdgn **rrpo;             //   in reverse post-order of the reversed graph
  uint64_t n_itvl;         // intervals in creation order, inner before the loops containing them
  itvl **itvls;
  uint64_t n_fwd_itvl;     // intervals in order of first appearance along rpo, outer before inner
  itvl **fwd_itvl;
  uint64_t n_bwd_itvl;     // the same along rrpo
  itvl **bwd_itvl;
  // Per pdg-node id, one bit set each (rows of nodes not reached stay empty).
  dopt_bits **fwd_reach;   // x and the nodes reaching x along links forward in rpo
  dopt_bits **bwd_reach;   // x and the nodes x reaches along links backward in rrpo
  dopt_bits **dom;         // dominators
  dopt_bits **pdom;        // post-dominators
  dopt_bits **dom_no_tp;   // dominators without the links leaving the transfer block
  dopt_term_stack terms;   // the expression-term stack (the driver sets its growth step)
  dopt_area temp;          // scratch of one analysis, cleared on its entry and exit
  dopt_area perm;          // the graph itself; cleared only after a successful write-back
  dopt_area eter;          // made and freed with the others; nothing allocates from it
  dagl *dagl_free;         // recycled dag-link records
  dopt_area quad;          // quadruple area in minfo.wmem: what write-back leaves to the compile
  uint64_t int_reg_budget; // registers the scheduler and local allocation may keep busy (low 32
  uint64_t fp_reg_budget;  //   bits read)
  // The value level's linking creates these, each with next_dagn_id buckets (perm): the two
  // expression-term tables, the assertion table and the expression memo.
  dopt_hash_table term_table[2];
  dopt_hash_table assert_table;
  dopt_hash_table exp_memo;
  // Reach sets of SSA exit and the measures (dopt/dopt_rename.h), by dag-node id: a bit set over
  // the positions of its pdg node's table, and the node's position; the largest table.
  uint32_t **reach;
  uint64_t *reach_pos;
  uint64_t reach_width;
  // The local-variable allocator (dopt/dopt_rename.h): its free list (appended at the tail), the
  // locals it made and the connected components, each by class (integer, floating point).
  struct dopt_local *free_head;
  struct dopt_local *free_tail;
  uint64_t n_int_locals;
  uint64_t n_fp_locals;
  uint64_t n_int_components;
  uint64_t n_fp_components;
  // Terms (dopt/dopt_value.h): the serial of the next term; the open list of no-wrap conditions
  // of dopt_darg_to_exp (perm, grown by doubling). Loop-variable records: the next record id.
  uint64_t next_exp_serial;
  struct DoptExp **nowrap;
  uint64_t n_nowrap;
  uint64_t nowrap_cap;
  uint64_t exp_budget;      // look-throughs left to the current dopt_darg_to_exp
  uint64_t next_lvinfo_id;
  // Regeneration (dopt/dopt_dag.h): the connected components of the last one (perm) and the
  // registration table, darg -> component number (created by the first regeneration).
  struct dopt_cc **cc;
  uint64_t n_cc;
  dopt_hash_table cc_table;
};

// ---------------------------------------------------------------------------------------------
// Areas.
void *dopt_area_alloc(dopt_area *a, uint64_t n, bool zero);
inline void *dopt_alloc_temp(DoptT *d, uint64_t n) { return dopt_area_alloc(&d->temp, n, false); }
inline void *dopt_alloc_perm(DoptT *d, uint64_t n) { return dopt_area_alloc(&d->perm, n, true); }
inline void *dopt_alloc_quad(DoptT *d, uint64_t n) { return dopt_area_alloc(&d->quad, n, true); }
// Zeroed scratch: temp memory is not cleared by the area.
void *dopt_alloc_temp_zero(DoptT *d, uint64_t n);

// Create the backing pool with the area's chunk size (1, or 0 when it cannot be made), empty it,
// and release it; clear and free answer 1.
int dopt_init_temp(DoptT *d);
int dopt_init_perm(DoptT *d);
int dopt_init_eter(DoptT *d);
int dopt_clear_temp(DoptT *d);
int dopt_clear_perm(DoptT *d);
int dopt_clear_eter(DoptT *d);
int dopt_free_temp(DoptT *d);
int dopt_free_perm(DoptT *d);
int dopt_free_eter(DoptT *d);

// A zeroed bit set over pdg nodes (next_pdgn_id bits) from the temp or perm area.
dopt_bits *dopt_new_bits_temp(DoptT *d);
dopt_bits *dopt_new_bits_perm(DoptT *d);

// ---------------------------------------------------------------------------------------------
// The driver.

// 1 when the compilation may go on (the optimiser ran, declined or fell back), 0 on failure.
int dag_optimization_driver(minfo *mi);
// The whole graph: 1 (also after a give-up bit), 0 on failure.
int dopt_quad_to_dag(DoptT *d);
// The phase sequence: 1, or 0 as soon as a phase fails.
int do_dag_optimization(DoptT *d);
int init_dopt(DoptT *d, minfo *mi);  // zeroes the context and stores minfo; 1
// The context of a run: init_dopt, the chunk sizes, growth step and register budgets below, the
// quadruple area in minfo.wmem and the three private areas; 0 when an area cannot be made.
int dopt_open_context(DoptT *d, minfo *mi);
int clear_dopt(DoptT *d);            // next_pdgn_id and next_dagn_id back to 0; 1
// region = block table entries 1 .. n_bb-2 (nothing for n_bb <= 2); 0 when the area is exhausted.
int dopt_set_region_from_minfo(DoptT *d, minfo *mi);

// Chunk sizes, growth step and register budgets the driver sets.
constexpr uint64_t DOPT_QUAD_CHUNK = 1024;
constexpr uint64_t DOPT_ETER_CHUNK = 4096;
constexpr uint64_t DOPT_TEMP_CHUNK = 4096;
constexpr uint64_t DOPT_PERM_CHUNK = 4096;
constexpr uint64_t DOPT_TERM_GROW = 128;
constexpr uint64_t DOPT_INT_REG_BUDGET = 25;
constexpr uint64_t DOPT_FP_REG_BUDGET = 32;
constexpr uint64_t DOPT_STAGE_POOL_CHUNK = 4096;  // first chunk of the private stage pool
// Methods larger than this are not optimised (the fallback runs).
constexpr uint32_t DOPT_MAX_BLOCKS = 1000;
constexpr uint32_t DOPT_MAX_CODE = 2000;

// The request's saved per-method option bits the sequence reads (crinfo.options[1]).
enum : uint32_t {
  DOPT_OPT_NCOMMON = 0x200,    // NDOPT_COMMON: no array-access elimination
  DOPT_OPT_NVERSION = 0x400,   // NDOPT_VERSION: no check elimination (neither form)
  DOPT_OPT_NREFORM = 0x800,    // NDOPT_REFORM: no nested do-loop reform
  DOPT_OPT_NTPREMOVE = 0x1000, // NDOPT_TPREMOVE: no transfer-point motion
};

// ---------------------------------------------------------------------------------------------
// The table of the driver's steps and phases. Every entry takes the context last and answers 1
// on success, 0 on failure.
struct DoptPhases {
  // The control level (dopt/dopt_quad2dag.h).
  int (*dopt_generate_cfg)(DoptT *d);
  int (*dopt_generate_cfgn_rpo)(DoptT *d);
  int (*dopt_generate_rcfgn_rpo)(DoptT *d);
  int (*dopt_generate_fwd_reach_table)(DoptT *d);
  int (*dopt_generate_bwd_reach_table)(DoptT *d);
  int (*dopt_generate_dom_table)(DoptT *d);
  int (*dopt_generate_pdom_table)(DoptT *d);
  int (*dopt_generate_cdg)(DoptT *d);
  int (*dopt_generate_interval)(DoptT *d);
  int (*dopt_check_special_loop)(DoptT *d);
  int (*dopt_sort_pdgn_in_itvl)(DoptT *d);
  int (*dopt_generate_fwd_itvl_list)(DoptT *d);
  int (*dopt_generate_bwd_itvl_list)(DoptT *d);
  int (*dopt_generate_df_domain)(DoptT *d);
  int (*dopt_generate_pdf_domain)(DoptT *d);
  // The value level and SSA form.
  int (*dopt_generate_dag_nodes_from_cattr)(DoptT *d);
  int (*dopt_generate_dag)(DoptT *d);
  int (*dopt_enssa_dag)(DoptT *d);
  // The phase sequence.
  int (*set_opt_dopt)(DoptT *d);
  int (*dopt_move_transfer_point)(DoptT *d);
  int (*dopt_reform_nested_do_loop)(DoptT *d);
  int (*dopt_insert_assertion)(DoptT *d);
  int (*dopt_analyze_loop_variable)(DoptT *d);
  int (*dopt_do_simplification)(int *changed, DoptT *d);
  int (*dopt_eliminate_check)(int mode, DoptT *d);
  int (*dopt_validate_outer)(DoptT *d);
  int (*dopt_eliminate_array_access)(DoptT *d);
  int (*dopt_remove_dummy_guard)(DoptT *d);
  int (*dopt_do_striding)(DoptT *d);
  int (*dopt_do_count_down_loops)(DoptT *d);
  int (*dopt_eliminate_deadstore)(DoptT *d);
  int (*dopt_remove_induction)(DoptT *d);
  int (*dopt_ban_juggling)(DoptT *d);
  int (*dopt_relax_ordering_constraint)(DoptT *d);
  int (*dopt_calc_path_dag)(DoptT *d);
  int (*dopt_dessa_dag)(DoptT *d);
  int (*dopt_schedule_dag)(DoptT *d);
  int (*dopt_shrink_dag)(DoptT *d, int pack, int shrink);
  int (*dopt_branch_optimization)(DoptT *d, int mode);
  int (*dopt_regenerate_pdg)(DoptT *d);
  int (*dopt_regenerate_cfg)(DoptT *d);
  // Write-back, then the block-level repairs of the front end (their own result conventions:
  // straightening 1 failed, loop structure 0 failed).
  int (*dopt_dag_to_quad)(DoptT *d);
  int (*bb_straightening_basedon_scc)(minfo *mi);
  int (*construct_loop_structure)(minfo *mi);
  void (*setBBSetTryRegionNo)(minfo *mi, bbattr **table, uint32_t n_bb, uint32_t n_handler,
                              uint32_t n_jsr);
};

extern DoptPhases jit_dopt_phases;
void jit_reset_dopt_phases();

// ---------------------------------------------------------------------------------------------
// The phases of later parts, as the table's defaults name them (dopt/placeholders.cpp holds the
// stand-ins of those not built yet).
int dopt_generate_dag_nodes_from_cattr(DoptT *d);
int dopt_generate_dag(DoptT *d);
int dopt_enssa_dag(DoptT *d);
int dopt_calc_path_dag(DoptT *d);
int dopt_dessa_dag(DoptT *d);
int dopt_dag_to_quad(DoptT *d);
int dopt_insert_assertion(DoptT *d);
int dopt_analyze_loop_variable(DoptT *d);
int dopt_regenerate_pdg(DoptT *d);
int dopt_regenerate_cfg(DoptT *d);
int dopt_move_transfer_point(DoptT *d);
int dopt_eliminate_check(int mode, DoptT *d);
int dopt_validate_outer(DoptT *d);
int dopt_eliminate_array_access(DoptT *d);
int dopt_remove_dummy_guard(DoptT *d);
int dopt_eliminate_deadstore(DoptT *d);
int dopt_ban_juggling(DoptT *d);
int dopt_relax_ordering_constraint(DoptT *d);
int dopt_schedule_dag(DoptT *d);
int dopt_shrink_dag(DoptT *d, int pack, int shrink);
int dopt_branch_optimization(DoptT *d, int mode);
int dopt_reform_nested_do_loop(DoptT *d);
int dopt_do_simplification(int *changed, DoptT *d);
int dopt_do_striding(DoptT *d);
int dopt_do_count_down_loops(DoptT *d);
int dopt_remove_induction(DoptT *d);
