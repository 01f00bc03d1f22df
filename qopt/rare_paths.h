// Rare-path marks: which blocks the frequent paths of a method never reach. Every block carries
// the mark BB2_RARE in its second flag word; propagate_non_rare_path_with_dfs_search recomputes it
// for the whole method: a block stays frequent only when a path from a start block (a successor
// of the entry pad) reaches it without passing a rare block, leaving handler code, taking the slow
// side of a hierarchy guard or taking a branch side its branch marks rare. Code layout, register
// allocation and the later passes read the marks. The quadruple phase calls it late (with its
// reason 40 on failure) and the DAG optimiser whenever it declines a method.
#pragma once

#include <cstdint>

struct minfo;

// Recomputes every block's rare mark (flags only: no quadruple or edge changes). Answers 0, also
// when NSEPARATE_RARE_PATH switches it off (then nothing changes); 1 when its private work pool
// cannot be created or runs out.
int propagate_non_rare_path_with_dfs_search(minfo *mi);

// The search's next step from block `block`: the unvisited successor to descend into, scanning the
// successor indices below `count` from the top down. Mode 1 takes only a preferred successor (one
// that leaves the block's loop; successor 0 of a block marked BB_TAKEN; for other blocks one whose
// successor 0 is the exit pad) and, finding none, goes on in mode 2 over all successors; mode 2
// takes the first unvisited one. `visited` has one bit per block id, least significant first.
// Answers 1 with the successor's id, its index and the mode that found it; 0 when every successor
// is visited.
int dfs_search_next_path(minfo *mi, const uint64_t *visited, int64_t block, int64_t count,
                         int64_t mode, int64_t *next, int64_t *index, int64_t *next_mode);

// An older forward propagation of the marks, kept for comparison; no driver runs it. Nothing
// happens under NCHAOPT (saved in the request) or NSEPARATE_RARE_PATH.
void propagate_rare_path_fwd(minfo *mi);
