// Shrink-wrapping of the callee-saved registers (dataflow_shrinkwrap and reduce_csr_entries are
// stages of host/compile_stages.h): the saves and restores of r18-r31, f14-f31 and the reload of
// the link register move from the prologue and the epilogues onto the control-flow edges that need
// them, from the registers the sizing pass saw each block use.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct bbattr;
struct minfo;

// The solution of one register class in one block (low 32 bits: a register mask; the link
// register's class is 0 or 1).
struct ShrinkWrapSets {
  uint64_t antIn;
  uint64_t antOut;
  uint64_t avIn;
  uint64_t avOut;
};

// A block's use of one class: the sizing pass's use words of the block record.
using RegUseFn = uint32_t (*)(const bbattr *b);
uint32_t reg_use_int_bb(const bbattr *b);
uint32_t reg_use_fp_bb(const bbattr *b);
uint32_t reg_use_lr_bb(const bbattr *b);

// Solves one class over the blocks of the depth-first list: anticipation backwards, availability
// forwards, then the trimming of availability in chains of single-entry blocks. The exit block
// (the table's last) counts as having no successors.
void shrinkwrap_iterate(ShrinkWrapSets *sets, bbattr **table, uint32_t n_bb, const uint32_t *dfs,
                        uint32_t n_dfs, uint64_t universe, RegUseFn use);

// The register-set word of a block range: the GPR mask in the high half, the FPR mask in the low
// half (the order of the two u32 fields of the range record in memory).
constexpr uint64_t sw_range_masks(uint32_t gprs, uint32_t fprs) { return uint64_t(gprs) << 32 | fprs; }
constexpr uint32_t sw_range_gprs(uint64_t masks) { return uint32_t(masks >> 32); }
constexpr uint32_t sw_range_fprs(uint64_t masks) { return uint32_t(masks); }
