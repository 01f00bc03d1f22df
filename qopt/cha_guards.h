// Chains of class-hierarchy guards. After guarded devirtualisation a call stands behind a guard
// block ending in OPC_CHA_PATCH (a `nop` that a class load breaking the assumption turns into a
// branch to the guard's slow target): the fast side runs the bound or inlined code, the slow side
// the real call, and the two meet again in a merge block (BB2_JOIN). Calls in a row make chains:
// the merge block of one guard is the guard block of the next. cha_opt
//   1. drops interface guards whose fast side class flow cut off,
//   2. walks every chain from its first guard, finding each guard's merge block along its slow
//      side and the blocks of its fast side,
//   3. where the fast side holds memory accesses, copies the code between two guards onto both
//      incoming sides so that a slow side runs straight into the next guard's slow side (and
//      duplicates a final merge block that branches to further guards),
//   4. renumbers the blocks, rebuilds the depth-first order and marks each guard block's preferred
//      successor for the rare-path search and the code layout.
// The quadruple phase calls it after the first lowering (reason 16 on failure); NCHAOPT, saved in
// the request, switches it off.
//
// Guard sub-operation (subop_h0): bits 0-3 the direction (1: successor 0 is the fast side and
// successor 1 the slow one; 2: the other way round; any other direction gives no sides, and every
// step leaves such a guard alone), bits 4-7 the guard kind (5: an interface call), 0x100 a guard
// that never chains. The halfword after it (subop_h1) is the slow target's block id.
#pragma once

#include <cstdint>

#include "bbattr.h"

constexpr unsigned CHA_KIND_INTERFACE = 5;
constexpr uint16_t CHA_NO_CHAIN = 0x100;
constexpr uint32_t CHA_VISITED = 0x20000000;  // first flag word: visited by the current search
// First flag word of the block before a merge block: either mark forbids rearranging there.
constexpr uint32_t CHA_NO_REARRANGE_BEFORE = 0x8 | 0x400;
// Most quadruples a merge block and a guarded successor's leading code may hold together for
// the merge block to be duplicated.
constexpr uint32_t CHA_MERGE_IF_LIMIT = 20;

// The blocks of a guard's fast side, last reached first; depth is the guard nesting at which the
// block was reached.
struct ChaFastPath {
  bbattr *block;
  int64_t depth;
  ChaFastPath *next;
};

// A pair of consecutive guards to rearrange: guard block G, its merge block M (the next guard
// block), and the blocks through which G's fast and slow sides enter M.
struct ChaChain {
  bbattr *guard;
  bbattr *merge;
  bbattr *fast_pred;
  bbattr *slow_pred;
  ChaChain *next;
};

// The memory accesses (array, field and static loads and stores): opcode k is a member when bit
// k % 32 of word k / 32 is set. A constant table, so concurrent compilations share nothing they
// write.
extern const uint64_t effective_instr[7];

// The native-stack query the searches make before each level (availableStackSpace: nonzero when
// that many bytes remain); a test may put a fake in its place.
extern int (*cha_stack_space)(uint64_t bytes);

int cha_opt(minfo *mi);

// The guard block's OPC_CHA_PATCH with direction 1 or 2, or null.
cattr *cha_guard_of(const bbattr *b);
// The successor indices of a guard's fast and slow sides (direction 1 or 2).
inline unsigned cha_fast_index(const cattr *g) { return (g->subop_h0 & 0xf) == 1 ? 0 : 1; }
inline unsigned cha_slow_index(const cattr *g) { return (g->subop_h0 & 0xf) == 1 ? 1 : 0; }

// Removes each interface guard whose fast successor carries BB2_GUARD_CUT: the guard becomes a
// no-operation (ChangeNOP), its block keeps only the slow successor and loses its layout marks,
// the fast successor a predecessor, the slow successor its slow-side marks. Sets both flags when
// it removed one.
void remove_redundant_cha_patch_for_invoke_interface(minfo *mi, int *dfs_rebuild, int *renumber);
// effective_instr is constant: nothing is left to set.
void set_effective_instr(minfo *mi);
// Follows the chain from guard block `first`: answers 0 with the chain records (pairs worth
// rearranging), the last guard, its merge block and whether that merge block is worth duplicating
// (merge_if); 1 when the compilation must be abandoned (a slow side without a merge block, a merge
// block entered from both sides by one block, memory, native stack).
int search_cand_cha_for_optimization(minfo *mi, bbattr *first, bbattr **last_merge, ChaChain **chain,
                                     int *merge_if, bbattr **last_guard);
// Depth first from *current along every unvisited successor to the first merge block: 1 with
// *current that block and *pred the block the search entered it from; 0 when none is reached
// (both restored); -1 when the native stack runs short.
int dfs_search_cha_merge_along_slow_path(minfo *mi, bbattr **current, bbattr **pred);
// Depth first from `block` along a guard's fast side towards merge block `merge_id`, listing the
// blocks reached; nested guards are followed along their fast sides only. *found says whether the
// merge block was reached (then *pred is the block that entered it). 1 on failure (native stack,
// memory), else 0.
int generate_fast_path_list_with_dfs_search(minfo *mi, bbattr *block, uint32_t merge_id, int64_t *depth,
                                            ChaFastPath **list, bbattr **pred, int *found);
// 1 when a block of the list's leading part (up to the first block nested deeper than one
// guard) holds a member of effective_instr.
int check_effective_instr(minfo *mi, const ChaFastPath *list);
// Layout marks of every guard block in the depth-first order: BB2_NOT_TAKEN for direction 1,
// BB_TAKEN for direction 2.
void set_prioritized_flag(minfo *mi);
// The fast-side counterpart of the slow-side search; nothing calls it. 1 when `block` leads to
// the merge block `merge_id` (then *pred entered it), 0 when it does not or leaves the method.
int dfs_search_cha_merge_along_fast_path(minfo *mi, uint32_t merge_id, bbattr *block, bbattr **pred);

// ---------------------------------------------------------------------------------------------
// The rearrangements (cha_rearrange.cpp). New blocks go between the last old block and the exit
// pad, each with an insertion request for the renumbering that cha_opt runs afterwards.

// For each chain record: M's leading code is copied into X1 on the fast side (PF -> X1 -> M) and
// into a rare X2 on the slow side (PS -> X2 -> the slow target of M's guard), then deleted from M;
// M's guard gets its rare goto block. Sets both flags. 0, or 1 when memory runs out.
int rearrange_code_for_cha_optimization(minfo *mi, ChaChain *chain, bbattr *merge, int *renumber,
                                        int *dfs_rebuild);
// M, the merge block of the chain's last guard G, ends in a branch whose targets begin with
// guards: a rare duplicate N of M takes G's slow side and branches straight to those guards' slow
// sides. ORs 1 into both flags when it changes anything. 0, or 1 when memory runs out.
int rearrange_code_for_merge_if(minfo *mi, bbattr *guard, bbattr *merge, int *renumber, int *dfs_rebuild);
// Copies the first n quadruples of `src` into fresh records (dst[0..n-1]); with `deep` a
// quadruple's operand-node list is copied too (else shared). Calls raise the invocation counts.
// 0, or 1 when memory runs out.
int copy_code_for_new_bb(minfo *mi, uint32_t n, const bbattr *src, cattr **dst, int deep);
// Makes block `nb` a member of the loop levels of `ref`.
void set_bb_loop_info(minfo *mi, bbattr *nb, const bbattr *ref);
