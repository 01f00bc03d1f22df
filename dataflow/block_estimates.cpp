// Block execution estimates (block_estimates.h).
#include "dataflow/block_estimates.h"

#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opcodes.h"

namespace {

// Turns the block graph into linear equations, one per block: a block's count is its share of the
// entry plus, for each edge into it, the predecessor's count times that edge's probability.
// CreatePossibilityBBbyEquation puts the coefficients in A, the entry shares in x, and the reach
// of each row and column in colmax and rowmax; GaussElim then turns x into the counts in place.
// The matrix and the reach arrays are arena scratch, while x outlives them as the cached result.
constexpr uint64_t kMatrixLimit = 0x100000;  // bytes of the matrix, the result and the profiles
constexpr uint32_t kLoopExitBits = 0x910;    // BB_LOOP_EXIT | BB_NEST_EXIT | BB_INNER_EXIT
constexpr uint32_t kHinted = 0x8000;         // BB2_PROFILED: the branch expectation is known
constexpr uint32_t kFirstLikely = 0x80;      // second flag word: the first successor is likely
constexpr uint32_t kSecondLikely = 0x8000000;  // flag word: the second successor is likely
constexpr uint32_t kGuardBranch = 0x100;     // second flag word: a class-hierarchy guard

uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t(7); }
uint32_t succ_id(int32_t s) { return uint32_t(s < 0 ? -s : s); }

bool is_pad(const bbattr *bb) { return (bb->flags & BB_DELETED) != 0; }

// The probability of each of bb's successors.
void branch_probabilities(const minfo *mi, const bbattr *bb, uint32_t n, float *p) {
  // A hint counts only with two successors and at least one likely bit; when both bits are set,
  // the first successor wins. A plain hint gives 0.875 and 0.125.
  if (n == 2 && (bb->flags2 & kHinted) && ((bb->flags2 & kFirstLikely) || (bb->flags & kSecondLikely))) {
    const cattr *last = bb->n_cattr ? bb->cattr[bb->n_cattr - 1] : nullptr;
    float likely = 0.875f;
    if ((bb->flags2 & kGuardBranch) && last && cattr_opcode(last) == OPC_CHA_PATCH) likely = 0.9921875f;
    else if (bb->flags & kLoopExitBits) likely = 0.890625f;
    const float other = float(1.0 - double(likely));
    const bool first = (bb->flags2 & kFirstLikely) != 0;
    p[0] = first ? likely : other;
    p[1] = first ? other : likely;
    return;
  }
  (void)mi;
  // n is not 0 here, because the caller skips blocks without successors. An unhinted two-way
  // branch gets 0.5 on each side.
  const float share = float(1.0 / double(n));
  for (uint32_t k = 0; k < n; k++) p[k] = share;
}

}  // namespace

// Scales each pivot row so that its diagonal counts as 1, subtracts it from the rows below, then
// substitutes from the last row up. Cells below the diagonal keep old values, since the
// substitution never reads them. For rows (2 1) and (1 1) with b = (4, 3), b becomes (2, 1) and
// both remaining cells 0.5, so x = (1, 2).
uint32_t GaussElim(float *A, float *b, uint32_t n, const uint16_t *colmax, const uint16_t *rowmax) {
  auto at = [&](uint32_t r, uint32_t c) -> float & { return A[uint64_t(r) * n + c]; };
  for (uint32_t i = 0; i + 1 < n; i++) {
    const float p = at(i, i);
    if (p == 0.0f) return 0;
    if (p != 1.0f) {
      for (uint32_t j = i + 1; j <= colmax[i]; j++) at(i, j) = at(i, j) / p;
      b[i] = b[i] / p;
    }
    for (uint32_t k = i + 1; k <= rowmax[i]; k++) {
      const float f = at(k, i);
      if (f == 0.0f) continue;
      for (uint32_t j = i + 1; j <= colmax[i]; j++) {
        const float prod = f * at(i, j);
        at(k, j) = at(k, j) - prod;
      }
      const float prod = f * b[i];
      b[k] = b[k] - prod;
    }
  }
  // The last pivot is refused when zero too: a singular system has no estimate.
  if (at(n - 1, n - 1) == 0.0f) return 0;
  b[n - 1] = b[n - 1] / at(n - 1, n - 1);
  for (uint32_t k = n - 1; k-- > 0;) {
    // The sum is kept in double and rounded to single once, at the store.
    double s = b[k];
    for (uint32_t j = k + 1; j <= colmax[k]; j++) {
      const float prod = at(k, j) * b[j];
      s -= prod;
    }
    b[k] = float(s);
  }
  return 1;
}

float *CreatePossibilityBBbyEquation(minfo *mi, dfinfo *df, uint32_t *edge_count) {
  // On this path *edge_count is left as it was.
  if (df->PossibilityBB) return static_cast<float *>(df->PossibilityBB);
  // A loop without exits has no finite estimate. (The loop forest is never tree-shaped here: the
  // outermost level is the loop's record.)
  for (uint32_t l = mi->n_loop; l-- > 0;) {
    const linfo *L = mi->linfo ? mi->linfo[l] : nullptr;
    const lattr *a = L ? L->outermost : nullptr;
    if (a && a->n_exit == 0 && a->n_member >= 1) return nullptr;
  }
  const uint64_t n = mi->n_bb;
  // 510 blocks need 1044488 bytes and fit; 511 would need 1050624.
  if (2 * round8(2 * n) + (n + 1) * round8(4 * n) > kMatrixLimit || n < 2) {
    df->PossibilityBB = nullptr;
    return nullptr;
  }
  auto *x = static_cast<float *>(jit_wmem_alloc(0, mi->wmem_pass, n * sizeof(float)));
  if (!x) return nullptr;
  memset(x, 0, n * sizeof(float));
  uint8_t *const noted_base = df->arena.base;
  const uint32_t noted_top = df->arena.top;
  auto *A = static_cast<float *>(dataflow_arena_alloc(mi, df, uint32_t(n * round8(4 * n))));
  auto *colmax = static_cast<uint16_t *>(dataflow_arena_alloc(mi, df, uint32_t(round8(2 * n))));
  auto *rowmax = static_cast<uint16_t *>(dataflow_arena_alloc(mi, df, uint32_t(round8(2 * n))));
  if (!A || !colmax || !rowmax) return nullptr;
  memset(A, 0, n * n * sizeof(float));
  auto at = [&](uint64_t r, uint64_t c) -> float & { return A[r * n + c]; };
  for (uint32_t r = 0; r < n; r++) colmax[r] = rowmax[r] = uint16_t(r);
  x[0] = 1.0f;
  at(0, 0) = 1.0f;

  // The entry pad: the method's first block takes almost all, the handler and subroutine entries
  // share the rest.
  const bbattr *entry = mi->bbattr[0];
  uint32_t edges = entry->n_succ;
  if (entry->n_succ == 1) {
    x[succ_id(entry->succ[0])] = 1.0f;
  } else if (entry->n_succ > 1) {
    x[succ_id(entry->succ[0])] = 0.9921875f;
    const float rest = float(0.0078125 / double(entry->n_succ - 1));
    // Adding, not storing, lets a block listed twice collect both shares. With three successors,
    // each of the last two adds 0.00390625.
    for (uint32_t k = 1; k < entry->n_succ; k++) x[succ_id(entry->succ[k])] += rest;
  }
  float p[2];
  for (uint32_t i = 1; i < n; i++) {
    // Pads get the unit diagonal too, so their rows cannot yield a zero pivot.
    at(i, i) = 1.0f;
    const bbattr *bb = mi->bbattr[i];
    if (!bb || is_pad(bb)) continue;
    const uint32_t k_succ = bb_n_succ(mi, bb);
    edges += k_succ;
    if (k_succ == 0) continue;
    float *prob = p;
    float *many = nullptr;
    if (k_succ > 2) {
      many = static_cast<float *>(jit_wmem_alloc(0, mi->wmem_pass, k_succ * sizeof(float)));
      if (!many) return nullptr;
      prob = many;
    }
    branch_probabilities(mi, bb, k_succ, prob);
    for (uint32_t k = 0; k < k_succ; k++) {
      const uint32_t s = succ_id(bb->succ[k]);
      if (s >= n) continue;
      // Subtracting lets two edges to the same block add up. A block that branches to itself with
      // probability 0.5 keeps 0.5 on the diagonal, so one entry makes 2 executions.
      at(s, i) -= prob[k];
      if (s < i && colmax[s] < i) colmax[s] = uint16_t(i);
      if (rowmax[i] < s) rowmax[i] = uint16_t(s);
    }
  }
  if (edge_count) *edge_count = edges;
  // Elimination fills cells of later rows as far as the pivot row reaches, so the limits must not
  // decrease: if row 1 reaches column 5 and row 2 only column 2, row 2 is widened to 5.
  for (uint32_t r = 1; r + 1 < n; r++) {
    if (colmax[r + 1] < colmax[r]) colmax[r + 1] = colmax[r];
    if (rowmax[r + 1] < rowmax[r]) rowmax[r + 1] = rowmax[r];
  }
  if (!GaussElim(A, x, uint32_t(n), colmax, rowmax)) return nullptr;
  // The noted top has a meaning only in the same arena block, so nothing is wound back once the
  // base has changed.
  if (df->arena.base == noted_base) df->arena.top = noted_top;
  df->PossibilityBB = x;
  return x;
}
