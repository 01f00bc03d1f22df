// Subroutines (jsr/ret) in the operand-stack simulation: a subroutine is traced once, at its first
// call, with that call's stack shape; every call takes the exit state it recorded. The graphs are
// the shapes jasmin's jsr/ret code gives (support/shape_methods.h).
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/shape_methods.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

TEST(Subroutines, TracedOnceFromTwoCallSites) {
  minfo *mi = sc_build(kShapeTwoCallSites.method);
  ASSERT_EQ(mi->n_jsr, 1u);
  ASSERT_EQ(mi->jsr[0].n_block, 1u);
  ASSERT_EQ(sc_regalloc(mi), 0);
  jsr_entry *j = &mi->jsr[0];
  EXPECT_EQ(jsr_traced(j), 1);
  EXPECT_EQ(jsr_popped_depth(j), 1);  // the return address
  EXPECT_EQ(jsr_exit_depth(j), 1);
  EXPECT_EQ(jsr_exit_int(j), 1);
  EXPECT_EQ(jsr_exit_fp(j), 0);
  ASSERT_NE(jsr_exit_stack(j), nullptr);
  EXPECT_EQ(jsr_exit_stack(j)[0].kind, (uint32_t)STK_INT);
  // The subroutine's first block starts from the caller's shape, kinds only.
  bbattr *s = mi->bbattr[4];
  EXPECT_EQ(sc_counts_of(s), (sc_counts{2, 2, 0, 1, 2, 0}));
  const stk_entry *saved = bb_stk_saved(s);
  EXPECT_EQ(saved[0].kind, (uint32_t)STK_INT);
  EXPECT_EQ(saved[0].origin, -1);
  EXPECT_EQ(saved[0].producer, nullptr);
  EXPECT_EQ(saved[1].kind, (uint32_t)STK_REF);
  EXPECT_EQ(sc_block_tops(mi, 4), (std::vector<sc_tops>{{1, 0, -1, -1}, {0, 0, -1, -1}, {0, 0, -1, -1}}));
  // Both calls leave the caller's int and take the exit state.
  EXPECT_EQ(sc_block_tops(mi, 1), (std::vector<sc_tops>{{-1, 0, -1, -1}, {0, 0, -1, -1}}));
  EXPECT_EQ(sc_block_tops(mi, 2), (std::vector<sc_tops>{{0, -1, -1, -1}, {-1, 0, -1, -1}, {0, 0, -1, -1}}));
  EXPECT_EQ(sc_counts_of(mi->bbattr[3]), (sc_counts{1, 1, 0, 0, 1, 0}));
  // The subroutine's invocation is counted once.
  EXPECT_EQ(mi->n_invoke, 1u);
  EXPECT_EQ(s->n_invoke, 1u);
  sc_free(mi);
}

// Entries the subroutine leaves above the caller's part become ints made by the jsr.
TEST(Subroutines, EntriesPushedByTheSubroutine) {
  minfo *mi = sc_build(kShapeSubroutinePushes.method);
  ASSERT_EQ(sc_regalloc(mi), 0);
  jsr_entry *j = &mi->jsr[0];
  EXPECT_EQ(jsr_popped_depth(j), 1);
  EXPECT_EQ(jsr_exit_depth(j), 1);
  auto *map = reinterpret_cast<stack_map *>(sc_attr(mi, 2, 0)->target);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 1u);
  EXPECT_EQ(map->rec[0].kind, (uint64_t)STK_INT);
  EXPECT_EQ(map->rec[0].producer, (uint64_t)&mi->bbattr[1]->cattr[0]);
  EXPECT_EQ(sc_tops_of(sc_attr(mi, 1, 0)), (sc_tops{-1, 0, -1, -1}));
  sc_free(mi);
}

// A subroutine whose entry the ordinary flow reaches as well (jsr entry flag 0x4) is traced as
// ordinary blocks; its jsr only pushes the return address.
TEST(Subroutines, EntryReachedElsewhereOnlyPushes) {
  minfo *mi = sc_build(kShapeEntryReachedElsewhere.method);
  ASSERT_TRUE(mi->jsr[0].flags & JSR_ELSEWHERE);
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_EQ(jsr_traced(&mi->jsr[0]), 0);
  EXPECT_EQ(sc_tops_of(sc_attr(mi, 1, 0)), (sc_tops{-1, 0, -1, -1}));
  EXPECT_EQ(sc_counts_of(mi->bbattr[2]), (sc_counts{1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(sc_counts_of(mi->bbattr[3]), (sc_counts{0, 0, 0, 0, 0, 0}));
  sc_free(mi);
}

// Invocation counts without a simulation walk each subroutine once.
TEST(Subroutines, CountedOnceWithoutSimulation) {
  minfo *mi = sc_build(kShapeTwoCallSites.method);
  EXPECT_EQ(count_n_invoke(mi), 0);
  EXPECT_EQ(mi->n_invoke, 1u);
  EXPECT_EQ(mi->n_invoke_hot, 1u);
  sc_free(mi);
}

// n call sites of n subroutines: S_k: astore_0 ; ret 0.
std::string many_subroutines(int n) {
  std::string t;
  for (int k = 1; k <= n; k++) t += "B" + std::to_string(k) + ": jsr B" + std::to_string(n + 1 + k) + "\n";
  t += "B" + std::to_string(n + 1) + ": return\n";
  for (int k = 1; k <= n; k++) {
    t += "B" + std::to_string(n + 1 + k) + ": ret\n";
    t += "C" + std::to_string(n + 1 + k) + ": astore 0; ret 0\n";
  }
  return t;
}

// At most 100 subroutines are simulated; with 101 the attempt gives up before the simulation.
TEST(Subroutines, LimitOfOneHundred) {
  for (int n : {100, 101}) {
    SCOPED_TRACE(n);
    std::string text = many_subroutines(n);
    minfo *mi = sc_build({text.c_str(), 1, 1});
    ASSERT_EQ(mi->n_jsr, (uint32_t)n);
    uint32_t result = method_regalloc(mi);
    if (n == 100) {
      EXPECT_EQ(result, 0u);
      EXPECT_NE(mi->double_map, nullptr);
      for (int k = 0; k < n; k++) EXPECT_EQ(jsr_traced(&mi->jsr[k]), 1) << k;
    } else {
      EXPECT_EQ(result, 1u);
      EXPECT_EQ(mi->double_map, nullptr);
      EXPECT_EQ(jsr_traced(&mi->jsr[0]), 0);
    }
    sc_free(mi);
  }
}

}  // namespace
