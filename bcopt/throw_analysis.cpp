// Throw analysis: marks on the blocks' second flag word for the stages that lay out code.
//   BB2_ALL_THROW  every path from the block ends in an athrow that leaves the method;
//   BB2_ALL_CALLS  every path from the block reaches a block whose second word has BB2_CALLS.
// A backward "must" problem over the block graph with one record per block and sweeps in reverse
// depth-first order. The marks are layout hints only: the entry block always gets both, an athrow
// caught inside the method counts as leaving it, and nothing may take a mark as proof.
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/qopt_driver.h"

namespace {

constexpr uint64_t kThrowBit = 0x8000000000000000ull;
constexpr uint64_t kCallsBit = 0x4000000000000000ull;

struct AthrowBBT {
  uint64_t gen;   // facts the block establishes itself
  uint64_t out;   // facts at the block's entry on every path onward; starts as all ones
  uint64_t meet;  // AND of the successors' out words
};
static_assert(sizeof(AthrowBBT) == 24);

uint32_t succ_id(const bbattr *b, uint32_t k) {
  const int32_t s = b->succ[k];
  return uint32_t(s < 0 ? -s : s);
}

}  // namespace

int dataflow_athrow(minfo *mi, dfinfo *) {
  const uint32_t n = mi->n_bb;
  if (n == 0) return 0;
  auto *rec = static_cast<AthrowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(n) * sizeof(AthrowBBT)));
  if (!rec) return 1;
  for (uint32_t i = 0; i < n; i++) rec[i] = AthrowBBT{0, ~uint64_t(0), 0};

  // Throw sources: the exit pad's predecessors that end in an athrow.
  const uint32_t exit = n - 1;
  const bbattr *x = mi->bbattr[exit];
  for (int64_t k = int64_t(x->n_pred) - 1; k >= 0; k--) {
    const uint32_t p = succ_id(x, uint32_t(k));
    if (p >= n) continue;
    const bbattr *pb = mi->bbattr[p];
    if (pb->n_cattr > 0 && cattr_opcode(pb->cattr[pb->n_cattr - 1]) == OPC_ATHROW) rec[p].gen |= kThrowBit;
  }
  // Call sources.
  for (int64_t k = int64_t(mi->n_dfs) - 1; k >= 0; k--) {
    const uint32_t b = mi->dfs[k];
    if (mi->bbattr[b]->flags2 & BB2_CALLS) rec[b].gen |= kCallsBit;
  }
  rec[exit].meet = 0;

  // Sweeps in reverse depth-first order; the entry block (index 0) is not visited. The exit pad
  // has no successors (its array lists its predecessors), so its meet stays 0.
  if (mi->n_dfs >= 2) {
    bool changed;
    do {
      changed = false;
      for (uint32_t k = mi->n_dfs - 1; k >= 1; k--) {
        const uint32_t b = mi->dfs[k];
        const bbattr *bb = mi->bbattr[b];
        const uint32_t ns = bb_n_succ(mi, bb);
        if (ns > 0) {
          uint64_t m = ~uint64_t(0);
          for (uint32_t s = 0; s < ns; s++) m &= rec[succ_id(bb, s)].out;
          rec[b].meet = m;
        }
        const uint64_t v = rec[b].gen | rec[b].meet;
        if (v != rec[b].out) {
          rec[b].out = v;
          changed = true;
        }
      }
    } while (changed);
  }

  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const uint32_t b = mi->dfs[k];
    bbattr *bb = mi->bbattr[b];
    if (rec[b].out & kThrowBit) bb->flags2 |= BB2_ALL_THROW;
    if (rec[b].out & kCallsBit) bb->flags2 |= BB2_ALL_CALLS;
  }
  return 0;
}
