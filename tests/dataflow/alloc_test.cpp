// Dataflow problems: dispatch by width, the allocation routines and their bounds, the carving of
// sets from the scratch arena (refill, short top, missing base, pool failures) and the chain arena.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "dataflow_fixture.h"

namespace {

// Checks how the dataflow allocators hand out sets and what they leave behind when they refuse or
// fail, and which callback a problem's width selects. A test usually puts the scratch arena in a
// known state, builds a zeroed problem of a given width, runs an allocator over an array of block
// records, then looks at the arena's base, size and top and at the handles in the records. Sets
// are carved downward from the arena's top, so a lower top means space was taken. Pool failures
// are armed just before the call that should meet them.
class Alloc : public DataflowTest {
 protected:
  // Leaves the arena full, with top equal to size. The 0xee fill makes a carved set that was not
  // cleared show up as non-zero; size 0 gives a null base and nothing to carve.
  void set_arena(uint32_t size) {
    df->arena.base = size ? static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_df, size)) : nullptr;
    df->arena.size = df->arena.top = size;
    if (size) memset(df->arena.base, 0xee, size);
  }
  // Everything but the width is zero, callback slots included, so a test that dispatches must fill
  // the slots it reaches.
  DataFlowProblemT problem(int64_t width) {
    DataFlowProblemT p;
    memset(&p, 0, sizeof p);
    p.width = width;
    return p;
  }
};

struct ArenaState {
  uint8_t *base;
  uint32_t size, top;
  bool operator==(const ArenaState &o) const { return base == o.base && size == o.size && top == o.top; }
};
// Copies only the base, size and top, so equal states mean nothing was carved or refilled; the
// arena's contents are not compared.
ArenaState state(const dfinfo *df) { return {df->arena.base, df->arena.size, df->arena.top}; }

TEST_F(Alloc, OneWordProblemsAllocateNothing) {
  // Up to 64 bits a set fits in the record's own field, so no handle is needed. Zero and negative
  // widths take the same path and still answer 1.
  for (int64_t w : {64, 1, 0, -1, -100}) {
    DataFlowProblemT p = problem(w);
    std::vector<DataFlowBBT> r(4, DataFlowBBT{});
    ArenaState before = state(df);
    EXPECT_EQ(Alloc_DataFlow(mi, df, r.data(), 4, &p), 1u) << w;
    EXPECT_TRUE(state(df) == before);
    for (auto &rec : r) EXPECT_EQ(rec.in | rec.out | rec.gen | rec.kill, 0u);
  }
}

#ifndef NDEBUG
TEST_F(Alloc, AllocationOutsideAPassAborts) {
  // The abort is expected only in builds without NDEBUG. EXPECT_DEATH runs the call in a child
  // process, so the test program itself goes on.
  df->flags &= ~DF_IN_PROGRESS;
  DataFlowProblemT p = problem(8);
  EXPECT_DEATH(Alloc_DataFlow(mi, df, nullptr, 0, &p), "");
}
#endif

TEST_F(Alloc, BitvectorBound) {
  set_arena(0x80000);
  // The cost is 4 sets * 8 bytes * words * blocks, with 0x80000 (524288) as the last accepted
  // value. For 3 words, 5461 blocks need 524256 bytes and pass, while 5462 need 524352 and are
  // refused.
  struct Case {
    int64_t width, nbb;
    uint64_t result;
  } cases[] = {
      {65, 8192, 1},   // 2 words: exactly 0x80000 bytes
      {65, 8193, 0},
      {128, 8192, 1},
      {129, 5462, 0},  // 3 words
      {129, 5461, 1},
  };
  for (const Case &c : cases) {
    // An accepted case uses up nearly the whole arena, so the next one needs a fresh one, again
    // filled with 0xee.
    set_arena(0x80000);
    DataFlowProblemT p = problem(c.width);
    std::vector<DataFlowBBT> r(c.nbb, DataFlowBBT{});
    ArenaState before = state(df);
    EXPECT_EQ(Alloc_DataFlow(mi, df, r.data(), c.nbb, &p), c.result) << c.width << " " << c.nbb;
    if (!c.result) {
      EXPECT_TRUE(state(df) == before);
      EXPECT_EQ(r[0].in | r[c.nbb - 1].kill, 0u);
      continue;
    }
    // Rounds up to whole words: 65 bits give 2, 129 give 3. The first, middle and last blocks
    // stand for the rest.
    const int64_t words = (c.width + 63) / 64;
    for (int64_t b : {int64_t(0), c.nbb / 2, c.nbb - 1}) {
      for (uint64_t s : {r[b].in, r[b].out, r[b].gen, r[b].kill}) {
        ASSERT_NE(s, 0u);
        for (int64_t k = 0; k < words; k++) EXPECT_EQ(dataflow_vec(s)[k], 0u);
      }
    }
    EXPECT_NE(r[0].in, r[0].out);
  }
  // One word per set: 16384 blocks are the bound.
  std::vector<DataFlowBBT> r(16385, DataFlowBBT{});
  // Called directly because Alloc_DataFlow gives widths up to 64 no arrays. 16384 blocks * 4 sets
  // * 8 bytes is exactly 0x80000; one more block goes 32 bytes over. A width of 1 still costs a
  // full word.
  EXPECT_EQ(ALLOC_ALL_BITVECS_FLOW(mi, df, r.data(), 16385, 64), 0u);
  EXPECT_EQ(ALLOC_ALL_BITVECS_FLOW(mi, df, r.data(), 16384, 1), 1u);
}

TEST_F(Alloc, VarrefBound) {
  // At width 256 the three sets of 128 blocks take 3 * 128 * 256 * 8 = 0xc0000 bytes of list
  // heads, which fits in this arena.
  set_arena(0x100000);
  DataFlowProblemT ok = problem(256), over = problem(257);
  std::vector<DataFlowBBT> r(128, DataFlowBBT{});
  for (auto &rec : r) rec.kill = 0x1234;
  // The results fit a limit of 32768 list heads per set kind, scaled by the first argument: 128 *
  // 256 is just allowed at 1.0, and 64 * 256 = 16384 at 0.5.
  EXPECT_EQ(IS_ALLOCATE_VERREFS(1.0, 128, 256), 1u);
  EXPECT_EQ(IS_ALLOCATE_VERREFS(1.0, 128, 257), 0u);
  EXPECT_EQ(IS_ALLOCATE_VERREFS(0.5, 64, 256), 1u);
  EXPECT_EQ(IS_ALLOCATE_VERREFS(0.5, 65, 256), 0u);
  ArenaState before = state(df);
  EXPECT_EQ(Alloc_DataFlow_R(mi, df, r.data(), 128, &over), 0u);
  EXPECT_TRUE(state(df) == before);
  EXPECT_EQ(r[0].in, 0u);
  EXPECT_EQ(Alloc_DataFlow_R(mi, df, r.data(), 128, &ok), 1u);
  for (auto &rec : r) {
    EXPECT_EQ(rec.kill, 0x1234u);  // left as the caller set it
    for (uint64_t s : {rec.in, rec.out, rec.gen})
      for (int i = 0; i < 256; i++) ASSERT_EQ(dataflow_heads(s)[i], nullptr);
  }
  // The argument form allocates all four without a bound.
  std::vector<DataFlowBBT> a(128, DataFlowBBT{});
  // The same 257-wide problem that Alloc_DataFlow_R refused above; here kill receives cleared list
  // heads too.
  EXPECT_EQ(Arg_Alloc_DataFlow_R(mi, df, a.data(), 128, &over), 1u);
  for (auto &rec : a) {
    ASSERT_NE(rec.kill, 0u);
    for (int i = 0; i < 257; i++) ASSERT_EQ(dataflow_heads(rec.kill)[i], nullptr);
  }
}

TEST_F(Alloc, ValueArrays) {
  DataFlowProblemT p = problem(5);
  std::vector<DataFlowBBT> r(3, DataFlowBBT{});
  EXPECT_EQ(Alloc_DataFlow_I(mi, df, r.data(), 3, &p, 0xabcd), 1u);
  for (auto &rec : r)
    for (uint64_t s : {rec.in, rec.out, rec.gen, rec.kill}) {
      ASSERT_TRUE(in_arena(s));
      for (int i = 0; i < 5; i++) EXPECT_EQ(reinterpret_cast<uint16_t *>(s)[i], 0xabcd);
    }
  // The second set lies below the first, so the unsigned difference wraps round to the value of
  // -16.
  EXPECT_EQ(r[0].out - r[0].in, uint64_t(-16));  // 10 bytes taken up to 16
}

TEST_F(Alloc, ASetLargerThanTheArenaRefillsIt) {
  set_arena(4096);
  // 513 words are 8 bytes more than the whole 4096-byte arena, so no top could hold the set and a
  // refill is forced. The new size is the next multiple of 4096. One set leaves 4088 bytes there,
  // 16 too few for another.
  const int64_t width = 64 * 513;  // 4104 bytes a set
  DataFlowProblemT p = problem(width);
  DataFlowBBT r[1] = {};
  EXPECT_EQ(Alloc_DataFlow(mi, df, r, 1, &p), 1u);
  EXPECT_EQ(df->arena.size, 8192u);
  EXPECT_EQ(df->arena.top, 8192u - 4104u);
  EXPECT_TRUE(in_arena(r[0].in));
  // The arena's top is now short: the other three are blocks of their own.
  EXPECT_FALSE(in_arena(r[0].out));
  EXPECT_FALSE(in_arena(r[0].gen));
  EXPECT_FALSE(in_arena(r[0].kill));
  for (uint64_t s : {r[0].in, r[0].out, r[0].gen, r[0].kill})
    EXPECT_EQ(IS_ZERO_BITVEC(dataflow_vec(s), width), 1u);
}

TEST_F(Alloc, AShortTopTakesBlocksFromThePool) {
  set_arena(4096);
  // Room for one 16-byte set, which leaves 8. The arena's size would hold a set, so a short top
  // alone does not cause a refill and the remaining sets come from the pool.
  df->arena.top = 24;
  DataFlowProblemT p = problem(65);
  DataFlowBBT r[2] = {};
  EXPECT_EQ(Alloc_DataFlow(mi, df, r, 2, &p), 1u);
  EXPECT_EQ(df->arena.size, 4096u);
  EXPECT_EQ(df->arena.top, 8u);
  EXPECT_TRUE(in_arena(r[0].in));
  for (uint64_t s : {r[0].out, r[0].gen, r[0].kill, r[1].in, r[1].kill}) EXPECT_FALSE(in_arena(s));
}

TEST_F(Alloc, AnArenaWithoutBaseIsRefilled) {
  // The pipeline takes the arena's base without unwinding: it can be null with a size set.
  df->arena.base = nullptr;
  // The size and top alone would suggest ample room, so the allocator has to look at the base as
  // well. Afterwards 2 blocks * 4 sets * 16 bytes have been carved from a new 4096-byte arena.
  df->arena.size = df->arena.top = 0x10000;
  DataFlowProblemT p = problem(65);
  DataFlowBBT r[2] = {};
  EXPECT_EQ(Alloc_DataFlow(mi, df, r, 2, &p), 1u);
  ASSERT_NE(df->arena.base, nullptr);
  EXPECT_EQ(df->arena.size, 4096u);
  EXPECT_EQ(df->arena.top, 4096u - 8 * 16);
  for (uint64_t s : {r[0].in, r[1].kill}) EXPECT_TRUE(in_arena(s));
}

TEST_F(Alloc, NoBlocks) {
  DataFlowProblemT p = problem(200);
  // With a count of 0 the record array may be null, and neither form touches the arena.
  ArenaState before = state(df);
  EXPECT_EQ(Alloc_DataFlow(mi, df, nullptr, 0, &p), 1u);
  EXPECT_EQ(Alloc_DataFlow_R(mi, df, nullptr, 0, &p), 1u);
  EXPECT_TRUE(state(df) == before);
}

TEST_F(Alloc, APoolFailureGivesZeroAndKeepsTheArena) {
  // A refill the pool cannot give.
  set_arena(4096);
  DataFlowProblemT big = problem(64 * 513);
  DataFlowBBT r[2] = {};
  ArenaState before = state(df);
  fa_fail_alloc(mi->wmem_df, 0);
  EXPECT_EQ(Alloc_DataFlow(mi, df, r, 1, &big), 0u);
  EXPECT_TRUE(state(df) == before);
  // A block of its own that the pool cannot give, after two sets were carved.
  df->arena.top = 40;
  // Two 16-byte sets bring the top from 40 to 8 and the third has to ask the pool. The failure
  // does not give the carved space back: base and size stay, but the top remains at 8.
  DataFlowProblemT p = problem(65);
  fa_fail_alloc(mi->wmem_df, 0);
  EXPECT_EQ(Alloc_DataFlow(mi, df, r, 2, &p), 0u);
  EXPECT_EQ(df->arena.base, before.base);
  EXPECT_EQ(df->arena.size, 4096u);
  EXPECT_EQ(df->arena.top, 8u);
  // The same for the list and value-array forms.
  df->arena.top = 0;
  // With the top at 0 nothing can be carved, and the sets are smaller than the arena, so there is
  // no refill either: the requests go to the pool, where the failure is armed.
  fa_fail_alloc(mi->wmem_df, 1);
  EXPECT_EQ(Alloc_DataFlow_R(mi, df, r, 2, &p), 0u);
  fa_fail_alloc(mi->wmem_df, 0);
  EXPECT_EQ(Alloc_DataFlow_I(mi, df, r, 2, &p, 0), 0u);
  EXPECT_EQ(df->arena.base, before.base);
}

TEST_F(Alloc, ChainArena) {
  // The pipeline leaves it zeroed; chunks of DF_ARENA_UNIT come from the main pool.
  EXPECT_EQ(df->chain_arena.base, nullptr);
  fa_fail_alloc(mi->wmem, 0);
  // A failed chunk leaves the chain arena empty and usable: the same request, repeated next,
  // succeeds.
  EXPECT_EQ(dataflow_chain_alloc(mi, df, 24), nullptr);
  EXPECT_EQ(df->chain_arena.base, nullptr);
  auto *a = static_cast<uint8_t *>(dataflow_chain_alloc(mi, df, 24));
  ASSERT_NE(a, nullptr);
  uint8_t *base = df->chain_arena.base;
  EXPECT_EQ(df->chain_arena.size, DF_ARENA_UNIT);
  EXPECT_EQ(a, base + DF_ARENA_UNIT - 24);
  auto *b = static_cast<uint8_t *>(dataflow_chain_alloc(mi, df, 5));
  // 5 bytes are taken up to 8, directly below the previous piece.
  EXPECT_EQ(b, a - 8);
  // Larger than a chunk: a block of its own; the chunk stays.
  auto *big = static_cast<uint8_t *>(dataflow_chain_alloc(mi, df, DF_ARENA_UNIT + 8));
  ASSERT_NE(big, nullptr);
  EXPECT_TRUE(big < base || big >= base + DF_ARENA_UNIT);
  EXPECT_EQ(df->chain_arena.base, base);
  // A chunk that is used up is replaced.
  EXPECT_NE(dataflow_chain_alloc(mi, df, DF_ARENA_UNIT - 16), nullptr);
  EXPECT_NE(df->chain_arena.base, base);
}

// Dispatch: the width picks the callbacks, results come back unchanged.
std::vector<std::string> g_calls;
uint64_t cb(const char *name, uint64_t result) {
  g_calls.push_back(name);
  return result;
}
// Within each family the results rise by one from Init to Iter to Final, so the dispatch test can
// tell from the numbers alone that the right step ran.
uint64_t init_b(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Init_B", 7); }
uint64_t iter_b(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Iter_B", 8); }
uint64_t final_b(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Final_B", 9); }
uint64_t init_v(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Init_V", 17); }
uint64_t iter_v(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Iter_V", 18); }
uint64_t final_v(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return cb("Final_V", 19); }
// Packs the block count and both extra arguments into decimal digits, so a swapped or lost
// argument changes the result: 3, 4, 5 gives 345.
uint64_t step_i(minfo *, dfinfo *, DataFlowBBT *, int64_t nbb, DataFlowProblemT *, uint64_t a, uint64_t b) {
  return cb("I", uint64_t(nbb) * 100 + a * 10 + b);
}

TEST_F(Alloc, DispatchByWidth) {
  DataFlowProblemT p = problem(0);
  p.Init_B = init_b;
  p.Iter_B = iter_b;
  p.Final_B = final_b;
  p.Init_V = init_v;
  p.Iter_V = iter_v;
  p.Final_V = final_v;
  struct Case {
    int64_t width;
    const char *init;
  } cases[] = {{-7, "Init_B"}, {0, "Init_B"}, {64, "Init_B"}, {65, "Init_V"}, {int64_t(1) << 40, "Init_V"}};
  // 64 and 65 sit on either side of the switch. 1 << 40 has zero low 32 bits, so a width cut to 32
  // bits would wrongly pick the one-word callbacks.
  for (const Case &c : cases) {
    p.width = c.width;
    g_calls.clear();
    uint64_t a = Init_DataFlow(mi, df, nullptr, 3, &p);
    uint64_t b = Iter_DataFlow(mi, df, nullptr, 3, &p);
    uint64_t f = Final_DataFlow(mi, df, nullptr, 3, &p);
    EXPECT_EQ(g_calls[0], c.init);
    EXPECT_EQ(a + 1, b);
    EXPECT_EQ(b + 1, f);
    EXPECT_EQ(Free_DataFlow(mi, df, nullptr, 3, &p), 0u);
  }
  p.width = 500;  // the list form always takes the one-word slots
  g_calls.clear();
  EXPECT_EQ(Init_DataFlow_R(mi, df, nullptr, 3, &p), 7u);
  EXPECT_EQ(Iter_DataFlow_R(mi, df, nullptr, 3, &p), 8u);
  EXPECT_EQ(Final_DataFlow_R(mi, df, nullptr, 3, &p), 9u);
  EXPECT_EQ(Free_DataFlow_R(mi, df, nullptr, 3, &p), 0u);
  p.Init_I = step_i;
  p.Iter_I = step_i;
  p.Final_I = step_i;
  EXPECT_EQ(Init_DataFlow_I(mi, df, nullptr, 3, &p, 4, 5), 345u);
  EXPECT_EQ(Iter_DataFlow_I(mi, df, nullptr, 2, &p, 1, 2), 212u);
  EXPECT_EQ(Final_DataFlow_I(mi, df, nullptr, 1, &p, 0, 9), 109u);
  EXPECT_EQ(Free_DataFlow_I(mi, df, nullptr, 1, &p, 0, 9), 0u);
}

TEST_F(Alloc, DummiesAndDumpsDoNothing) {
  set_arena(0x10000);
  DataFlowProblemT v = problem(70), r = problem(3), b = problem(8);
  // A problem of width 8 keeps its bits in the record itself, so rb needs no allocation; its
  // values let the last check see that the calls left the record alone.
  DataFlowBBT rv[3] = {}, rr[3] = {}, rb[3] = {{1, 2, 3, 4, 0}};
  ASSERT_EQ(Alloc_DataFlow(mi, df, rv, 3, &v), 1u);
  ASSERT_EQ(Alloc_DataFlow_R(mi, df, rr, 3, &r), 1u);
  // Gives one list an entry, so the list dump is also tried on a set that is not empty.
  ADD_VARREF(mi, df, dataflow_heads(rr[1].out), 2, 1, 1);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Dump_DataFlow(mi, df, rv, 3, &v);
  Dump_DataFlow(mi, df, rb, 3, &b);
  Dump_DataFlow_R(mi, df, rr, 3, &r);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Dummy_Final_DataFlow_B(mi, df, rb, 3, &b), 0u);
  EXPECT_EQ(Dummy_Final_DataFlow_V(mi, df, rv, 3, &v), 0u);
  EXPECT_EQ(Dummy_Final_DataFlow_R(mi, df, rr, 3, &r), 0u);
  EXPECT_EQ(Dummy_Final_DataFlow_I(mi, df, rr, 3, &r, 0, 0), 0u);
  EXPECT_EQ(rb[0].in, 1u);
}

}  // namespace
