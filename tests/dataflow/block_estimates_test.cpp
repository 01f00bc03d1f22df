// Block execution estimates: the rows of the branch table and of the failures, the cache and the
// arena, and random graphs with exits against a double-precision dense solver with pivoting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/block_estimates.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/random_graph.h"

namespace {

// Solves for how often each block runs per method entry and checks the answers three ways. Small
// graphs go from text through estimate(), which keeps the method, its dfinfo, the returned array
// and the edge count together, and are compared with values worked out by hand. GaussElim is also
// called directly on 2x2 systems. Random graphs skip estimate(): their equations are built a
// second time and solved by dense_solve, and the two answers are compared. Each test releases its
// method with bg_free after its last look at the estimates.
struct Est {
  minfo *mi;
  dfinfo *df;
  float *x;
  uint32_t edges;
};
Est estimate(const std::string &text) {
  minfo *mi = bg_build(text);
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  // The edge count starts at 0, so the tests of declined graphs can tell that no count was
  // reported.
  Est e{mi, df, nullptr, 0};
  e.x = CreatePossibilityBBbyEquation(mi, df, &e.edges);
  return e;
}

// The wanted values include both pads. In the loop row x2 = 1 + x2 / 2, which gives 2. With two
// handlers the entry pad sends 127/128 to B1 and splits the remaining 1/128, 0.00390625 to each
// handler; the three returns add up to 1 again at the exit pad.
TEST(BlockEstimates, TableRows) {
  struct Row {
    const char *name, *text;
    std::vector<float> want;  // blocks 0 .. n_bb-1
  } rows[] = {
      {"straight line", "B1: fall\nB2: return\n", {1, 1, 1, 1}},
      {"unhinted diamond", "B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n", {1, 1, 0.5f, 0.5f, 1, 1}},
      {"the hint bit alone", "B1: if B3 flags2=0x8000\nB2: goto B4\nB3: fall\nB4: return\n", {1, 1, 0.5f, 0.5f, 1, 1}},
      {"first successor likely", "B1: if B3 flags2=0x8080\nB2: goto B4\nB3: fall\nB4: return\n",
       {1, 1, 0.875f, 0.125f, 1, 1}},
      {"second successor likely", "B1: if B3 flags2=0x8000 taken\nB2: goto B4\nB3: fall\nB4: return\n",
       {1, 1, 0.125f, 0.875f, 1, 1}},
      {"first wins over second", "B1: if B3 flags2=0x8080 taken\nB2: goto B4\nB3: fall\nB4: return\n",
       {1, 1, 0.875f, 0.125f, 1, 1}},
      {"a loop exit", "B1: if B3 flags2=0x8080 flags=0x10\nB2: goto B4\nB3: fall\nB4: return\n",
       {1, 1, 0.890625f, 0.109375f, 1, 1}},
      {"a class-hierarchy guard", "B1: cha B3 flags2=0x8180\nB2: goto B4\nB3: fall\nB4: return\n",
       {1, 1, 0.9921875f, 0.0078125f, 1, 1}},
      {"a loop header at 2.0", "B1: fall\nB2: if B2\nB3: return\n", {1, 1, 2, 1, 1}},
      {"two handlers", "B1: return\nB2: return\nB3: return\neh B1 B2 -> B2\neh B1 B2 -> B3\n",
       {1, 0.9921875f, 0.00390625f, 0.00390625f, 1}},
      {"a pad passes nothing", "B1: fall\nB2: fall deleted\nB3: return\n", {1, 1, 1, 0, 0}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Est e = estimate(r.text);
    ASSERT_NE(e.x, nullptr);
    // Must stop the test on a mismatch, because the loop below indexes the wanted values by block
    // number.
    ASSERT_EQ(e.mi->n_bb, r.want.size());
    for (uint32_t b = 0; b < e.mi->n_bb; b++) EXPECT_NEAR(e.x[b], r.want[b], 1e-6) << "block " << b;
    EXPECT_EQ(e.df->PossibilityBB, e.x);
    bg_free(e.mi);
  }
}

TEST(BlockEstimates, EdgesCacheAndArena) {
  Est e = estimate("B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n");
  ASSERT_NE(e.x, nullptr);
  // Block 0: 1; B1: 2; B2, B3: 1 each; B4: 1 (the exit pad lists its predecessors, but has no
  // successors).
  EXPECT_EQ(e.edges, 6u);
  EXPECT_EQ(e.df->arena.top, e.df->arena.size);  // matrix and profiles given back
  uint32_t again = 0;
  // The second call returns the same array from the cache and leaves the count at 0, so the edge
  // count is only of use from the call that solves.
  EXPECT_EQ(CreatePossibilityBBbyEquation(e.mi, e.df, &again), e.x);
  EXPECT_EQ(again, 0u);
  bg_free(e.mi);
}

TEST(BlockEstimates, Declined) {
  {  // a loop without exits: null, nothing cached, no edge count
    Est e = estimate("B1: fall\nB2: goto B2\nloop\nlevel B2 header=B2 entry=B2\n");
    EXPECT_EQ(e.x, nullptr);
    EXPECT_EQ(e.edges, 0u);
    EXPECT_EQ(e.df->PossibilityBB, nullptr);
    bg_free(e.mi);
  }
  {  // a zero pivot: the self-loop has no way out and no loop record
    // Here x2 = 1 + x2, so the diagonal entry is 1 - 1 = 0.
    Est e = estimate("B1: fall\nB2: goto B2\n");
    EXPECT_EQ(e.x, nullptr);
    EXPECT_EQ(e.df->PossibilityBB, nullptr);
    bg_free(e.mi);
  }
  for (int blocks : {508, 509}) {  // 510 blocks with the pads are taken, 511 are not
    std::string text;
    for (int b = 1; b < blocks; b++) text += "B" + std::to_string(b) + ": fall\n";
    text += "B" + std::to_string(blocks) + ": return\n";
    Est e = estimate(text);
    SCOPED_TRACE(e.mi->n_bb);
    if (e.mi->n_bb <= 510) {
      ASSERT_NE(e.x, nullptr);
      // In a chain every block runs once, so the exit pad at the far end must still come out as 1.
      EXPECT_NEAR(e.x[e.mi->n_bb - 1], 1.0f, 1e-6);
    } else {
      EXPECT_EQ(e.x, nullptr);
      EXPECT_EQ(e.edges, 0u);
    }
    bg_free(e.mi);
  }
}

TEST(BlockEstimates, AZeroLastPivotIsRefused) {
  // Adding row 0 to row 1 leaves 1 - 1 = 0 as the second pivot, which shows only after the
  // elimination step.
  float A[4] = {1, -1, -1, 1};
  float b[2] = {1, 0};
  const uint16_t colmax[2] = {1, 1}, rowmax[2] = {1, 1};
  EXPECT_EQ(GaussElim(A, b, 2, colmax, rowmax), 0u);
  // The second pivot is 2 - 1/2 = 1.5 and its right side 1 + 1/2 = 1.5, so x1 = 1 and x0 = (1 + 1)
  // / 2 = 1. The solution replaces the right side in b2.
  float A2[4] = {2, -1, -1, 2};
  float b2[2] = {1, 1};
  EXPECT_EQ(GaussElim(A2, b2, 2, colmax, rowmax), 1u);
  EXPECT_NEAR(b2[0], 1.0f, 1e-6);
  EXPECT_NEAR(b2[1], 1.0f, 1e-6);
}

// x = A⁻¹ b in double precision with partial pivoting, from the same equations.
std::vector<double> dense_solve(std::vector<std::vector<double>> A, std::vector<double> b) {
  // Both arguments are copies, so elimination may overwrite them. A singular matrix is not
  // detected here: the division by a zero pivot gives an infinity or NaN, which the caller filters
  // out.
  const size_t n = b.size();
  for (size_t i = 0; i < n; i++) {
    size_t piv = i;
    for (size_t r = i + 1; r < n; r++)
      if (std::fabs(A[r][i]) > std::fabs(A[piv][i])) piv = r;
    std::swap(A[i], A[piv]);
    // The right side has to follow its row, or the equations would be mixed up.
    std::swap(b[i], b[piv]);
    for (size_t r = i + 1; r < n; r++) {
      const double f = A[r][i] / A[i][i];
      for (size_t c = i; c < n; c++) A[r][c] -= f * A[i][c];
      b[r] -= f * b[i];
    }
  }
  std::vector<double> x(n);
  // Back substitution runs from the last unknown up; testing before the decrement lets the
  // unsigned index reach 0 without wrapping.
  for (size_t k = n; k-- > 0;) {
    double s = b[k];
    for (size_t c = k + 1; c < n; c++) s -= A[k][c] * x[c];
    x[k] = s / A[k][k];
  }
  return x;
}

TEST(BlockEstimates, RandomGraphsAgreeWithADenseSolver) {
  int compared = 0;
  for (uint64_t seed = 1; seed <= 120; seed++) {
    RandomGraphOptions opt;
    opt.body_blocks = 3 + int(seed % 20);
    opt.handlers = int(seed % 3);
    opt.no_successor = 10;
    RandomGraph rg = rg_generate(seed, opt);
    minfo *mi = rg.mi;
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    const uint32_t n = mi->n_bb;
    // The same equations, built apart: probabilities 1/k (no hints in these graphs), the entry pad
    // 127/128 to the first successor.
    std::vector<std::vector<double>> A(n, std::vector<double>(n));
    std::vector<double> b(n);
    bool hinted = false;
    for (uint32_t i = 0; i < n; i++) {
      A[i][i] = 1;
      const bbattr *bb = mi->bbattr[i];
      if (bb->flags2 & 0x8000) hinted = true;
      const uint32_t k = bb_n_succ(mi, bb);
      if (i == 0) {
        b[0] = 1;
        // The entry pad's shares go to the right side as constants, not into the matrix. With
        // three successors they are 127/128, 1/256 and 1/256.
        for (uint32_t s = 0; s < k; s++)
          b[std::abs(bb->succ[s])] += k == 1 ? 1.0 : s == 0 ? 0.9921875 : 0.0078125 / (k - 1);
        continue;
      }
      // A deleted block keeps its own equation but passes nothing on, as in the pad row of the
      // table.
      if (bb->flags & BB_DELETED) continue;
      // Row s, column i: the successor's count less its share of block i's count. Subtracting
      // instead of assigning lets repeated edges to one block add up, and a self-loop reduce its
      // own diagonal.
      for (uint32_t s = 0; s < k; s++) A[std::abs(bb->succ[s])][i] -= 1.0 / k;
    }
    float *x = CreatePossibilityBBbyEquation(mi, df, nullptr);
    bool exitless = false;
    for (uint32_t l = 0; l < mi->n_loop; l++)
      if (mi->linfo[l]->outermost && mi->linfo[l]->outermost->n_exit == 0) exitless = true;
    // Hinted branches do not split evenly as the reference assumes, and without a result there is
    // nothing to compare.
    if (hinted || exitless || !x) {
      bg_free(mi);
      continue;
    }
    const std::vector<double> ref = dense_solve(A, b);
    bool well = true;
    // Very large values mean a nearly singular system, where single precision cannot be held to
    // the tolerance below.
    for (double v : ref) well = well && std::isfinite(v) && std::fabs(v) < 1e4;
    if (well) {
      compared++;
      // The tolerance is absolute up to 1 and relative above it: 0.001 for 0.5, but 0.2 for 200.
      for (uint32_t i = 0; i < n; i++) EXPECT_NEAR(x[i], ref[i], 1e-3 * std::max(1.0, std::fabs(ref[i]))) << seed << " " << i;
    }
    bg_free(mi);
  }
  // Keeps the test from passing on skipped graphs alone: at least 61 of the 120 seeds must reach
  // the comparison.
  EXPECT_GT(compared, 60);
}

}  // namespace
