// The inliner's decisions: the copies of call-site lists, the front caches that queue call sites by
// kind, the call tree grown below the method being compiled under depth and size limits, the walk
// that marks the methods that need no inlined frame of their own, the classification of every site
// with the block cuts after the calls to be inlined, and the driver that runs the phases in order.
//
// Everything here runs on the compiling thread and works on the records of one compilation: the
// compile context, the control block (MIainfoT) and the records of its first private pool.
#pragma once

#include <cstdint>

#include "inliner.h"

struct minfo;
struct MethodBlock;

// ---------------------------------------------------------------------------------------------
// Call-site records.

// Copies the records from first up to, not including, end (null: to the end of the list) into one
// fresh list whose records belong to node (null: each keeps its source's node); null when the range
// is empty. The copies get fresh numbers; parameter records are copied without their callees.
milist *duplicate_milist(milist *first, milist *end, MImctT *node, MIainfoT *mia);
milist *duplicate_callee_list_to_milist(MIsinfoT *summary, MImctT *node, MIainfoT *mia);

// The method block a site's target names: the target itself, or the method of the target summary;
// null for an unresolved target.
MethodBlock *milist_target_mb(const milist *r);
// The argument slots of the callee of a site with a parameter record (0 when no callee is known).
int milist_callee_args(const milist *r);

// ---------------------------------------------------------------------------------------------
// Front caches. A list is processed while its head has the list's parity; records put back get the
// other parity and wait for the next sweep.

MIfcnodeT *register_a_milist_to_front_cache(milist *r, MIfcbundleT *bundle, MIainfoT *mia,
                                            int allow_wait);
// Registers every record of the list whose target is decided (first word 0x1000).
void register_milist_to_front_cache(milist *list, MIfcbundleT *bundle, MIainfoT *mia,
                                    int allow_wait);
// The next record of the list to process, or null.
milist *front_cache_take(MIfcT *list, MIainfoT *mia);
// Appends r at the tail with the other parity.
void front_cache_put_back(MIfcT *list, milist *r, MIainfoT *mia);
// Pushes r at the head of a single list with the list's parity.
void front_cache_push(MIfcT *list, milist *r, MIainfoT *mia);
// The list's parity := its head's (0 when empty).
void front_cache_sync_parity(MIfcT *list);
bool front_cache_has_work(const MIfcT *list);
void check_waiting_cache(MIfcbundleT *bundle, MIainfoT *mia);

// ---------------------------------------------------------------------------------------------
// The call tree.

// The limits of one kind of list (the lists mcc, in_loop, outof_loop, in_try, tiny of a bundle).
enum class MIlist { mcc, in_loop, outof_loop, in_try, tiny };
void set_limits_for_list(MIainfoT *mia, MIlist kind);
// Any estimate above its maximum.
bool estimates_over_limits(const MIainfoT *mia);
// The estimates of a sweep start from the compile context's counts.
void start_estimates(MIainfoT *mia);
// A guarded call adds its guard blocks to the block estimate (3 for an interface call, else 2) and
// clamps negative stack and local estimates.
void add_guard_blocks_to_estimates(MIainfoT *mia, const milist *r);

void analyze_ctree_front_cache(MIfcT *list, MIainfoT *mia, int size_check);
void stop_inlining_for_size_limitation(MIfcT *list, MIainfoT *mia);
void search_and_make_call_tree(MIainfoT *mia);
void check_and_traverse_invocations_to_make_ctree(milist *r, MIainfoT *mia);
MImctT *allocate_mct_node(milist *r, MIsinfoT *summary, MImctT *parent, MIainfoT *mia);
void reflect_callee_info_in_the_caller(MIainfoT *mia);
void reflect_a_list_of_callee_info_in_the_caller(MImctT *node, MIainfoT *mia);

// ---------------------------------------------------------------------------------------------
// Classification and block cuts.

int classify_normal_invocations(MIainfoT *mia);
int classify_normal_invocations_of_front_cache(MIfcT *list, MIainfoT *mia, int size_check);
int classify_a_normal_invocations(milist *r, MIainfoT *mia);
void set_bb_mark_and_update_misinfo(milist *r, MIsinfoT *summary);
void cut_bb_after_inlining_candidate_invocations(milist *list);
void cut_bb_after_inlining_candidate_invocations_by_misinfo(MIsinfoT *summary);
void cut_bb_after_invocation(MIfcT *list, MIainfoT *mia);
int are_all_the_interlocking_guards_eliminated(milist *r, MIainfoT *mia);
// The invocation attribute becomes a direct call of the site's target (kind 4), with the trivial
// callee's mark when the site has one.
void rewrite_invocation_to_direct_call(milist *r, MIainfoT *mia);

// ---------------------------------------------------------------------------------------------
// The driver and its pieces.

int mi2_driver(minfo *mi);
int mi2_driver_for_normal_invocations(MIainfoT *mia);
void count_up_ncode_minfo(minfo *mi);
void generate_jvmpi_inlined_method_load_event(MIainfoT *mia);
// The depth-first pre-order table of the classified sites (entries of 48 bytes, big-endian fields:
// method, level, pc, classification); with table null only counts. Sites nested deeper than 10
// levels are left out with their callees.
int traverse_invocation_tree(milist *list, int level, int count, uint8_t *table);
// The classification of a site as the profiler table lists it: 1 inlined, 2 devirtualised only,
// 3 recursion unfolded, 4 tail recursion, else 0 (not listed).
int classify_inline(const milist *r);
constexpr int MI2_EVENT_INLINED_METHODS = 2024;
constexpr int MI2_EVENT_ENTRY_SIZE = 48;

// ---- The inlined-frame table (inliner/mi_supplement.cpp) ----
// Numbers the inlined body of site r (its parameter record's index, and the parent index of the
// sites inside it) and queues its entry; answers the index.
int set_suppl_index_to_mp(milist *r, MIainfoT *mia);
// Writes the table of the indices assigned so far into code memory (minfo.sfs, n_sfs, status
// 0x200); without code memory the compilation leaves with -619.
void generate_runtime_sf_supplementation_info(MIainfoT *mia);

// The monitor of a synchronized trivial callee expanded on code attributes: its id, lock kind
// (1 a local, 2 the callee's class), lock operand, first save local and inlined-frame index.
int prepare_synchronized_trivial_method_inlining(milist *r, uint32_t *mon_id, uint32_t *lock_kind,
                                                 uint64_t *lock_operand, uint32_t *save,
                                                 int32_t *sfs, minfo *mi);

// ---------------------------------------------------------------------------------------------
// Phases not built yet: each behaves as its pass switched off (inliner/placeholders.cpp).

// Normal-invocation inlining splices nothing: every site classified for inlining or
// devirtualisation, and every tiny site that is not expanded as a trivial method, is left a call.
int do_normal_invocation_inlining(MIainfoT *mia);
void calculate_expansion_buffer_size_for_normal_invocatoin_inlining(MIainfoT *mia);
// Devirtualisation settles every cached site as undecided.
void analyze_virtual_method_invocation(MIainfoT *mia);
void devirtualize_by_using_resolved_mb(MIainfoT *mia, int all);
int is_preexistence_invocation(milist *r, MIainfoT *mia);
// The recursive phase and specialisation by receiver.
int mi2_driver_for_recursive_invocaitons(MIainfoT *mia);
int prepare_method_specialization_by_this(MIainfoT *mia);
