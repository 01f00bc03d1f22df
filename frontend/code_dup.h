// Copies of callee blocks for the inliner: each callee block is duplicated into the caller's
// numbering (block ids, locals, jsr-table indices, monitor ids, stack-frame supplement indices),
// and the callee's returns become jumps to the continuation block. Also the helper that turns a
// run of code attributes into no-operations.
#pragma once

#include <cstdint>

#include "bbattr.h"

struct minfo;

// The continuation block of an inlined call and its predecessor counter.
struct inline_return_record {
  int32_t block;
  uint32_t n_pred;
};

// The caller's exit pad, its predecessor counter and the list of block ids that leave the method
// (the inliner provides the room).
struct inline_exit_record {
  int32_t block;
  uint32_t n_pred;
  int32_t *preds;
};

bbattr *duplicate_a_bbattr_for_inlining(uint32_t new_id, bbattr *callee_block, int32_t bb_shift,
                                        int32_t locals_shift, int32_t jsr_shift,
                                        int32_t monitor_shift, int32_t sfs_shift,
                                        const uint32_t *callsite_flags,
                                        inline_return_record *ret, inline_exit_record *exit,
                                        int32_t callee_exit_id, minfo *mi);
void duplicate_codeattr_for_inlining(cattr **dst, bbattr *new_block, cattr **src, uint32_t count,
                                     int32_t bb_shift, int32_t locals_shift, int32_t jsr_shift,
                                     bbattr *src_block, int32_t callee_exit_id,
                                     inline_return_record *ret, int32_t monitor_shift,
                                     int32_t sfs_shift, minfo *mi);
// Code attributes first..last of the block become no-operations.
void fill_nop_in_bb(bbattr *b, uint32_t first, uint32_t last);
