// Clean-ups of the block graph run after passes have cut and rewired blocks: straightening of
// single-edge chains into one block, conditional moves for branches over a single local store,
// branch turning along the depth-first order, and no-operation removal. Also services of the
// quadruple optimiser, which runs them on quadruple-form blocks.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "cattr_forms.h"  // make_nop_cattr, the no-operation form

struct minfo;

// Merges chains. 0 on success, with *merged 1 whenever the method has at least 4 blocks (0
// otherwise); 1 after a message on standard error when work memory runs out (the graph may then
// be partly merged; callers give up). `mode` is 1 at every call.
int bb_straightening(minfo *mi, int mode, int *merged);
// One chain of block ids, merged into its first block: 1, or 0 after "not enough memory\n".
struct chain_node {
  uint32_t id;
  chain_node *next;
};
int bb_merge(minfo *mi, chain_node *chain);

// optim_set then the branch turning; 1 when the block graph changed (also when a rebuild after
// the change failed), 0 when nothing changed.
int bb_goto_elimination(minfo *mi);
int optim_set(minfo *mi);
void if2cmove_conversion(minfo *mi, bbattr *b, bbattr *s0, bbattr *s1);

// Two-way branches with equal targets become gotos; no-operation attributes are squeezed out of
// every block, the records left over go to minfo.cattr_free.
void remove_nop(minfo *mi);

// A code-attribute record for a pass that adds attributes: from minfo.cattr_free when it holds
// one, else new from minfo.wmem. Its contents are zeroed.
cattr *take_cattr_record(minfo *mi);
