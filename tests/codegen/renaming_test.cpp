// Live-range renaming: the numbers each block's operands get and the rewritten live sets on the
// edge cases, the methods it leaves alone (compared byte for byte), the two variable counts it
// leaves for the allocator, and random programs: live variables recomputed on the renamed code
// gives exactly the rewritten sets and marks, and executable methods renamed and allocated compute
// what the original computes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alloc_fixture.h"
#include "codegen/renaming.h"
#include "host/compile_stages.h"
#include "quadgen/quad_dump.h"
#include "support/fail_alloc.h"
#include "support/livevar_ref.h"
#include "support/quad_random.h"
#include "support/sim_programs.h"

namespace {

bool is_reg(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }

// The register operands of block b, quadruple by quadruple ("1 1 | 1"): destination, then the
// sources or operand nodes.
std::string regs_of(minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    cattr *q = bb->cattr[i];
    if (q->oflags & OF_REMOVED) continue;
    std::string one;
    auto add = [&](uint16_t r) { one += (one.empty() ? "" : " ") + std::to_string(r); };
    if (is_reg(q->slot[0].kind)) add(q->slot[0].reg);
    const unsigned n = q->oflags & OF_NSRC_MASK;
    if (n == 3) {
      for (oprand_node *node = quad_oprand_head(q); node; node = node->next)
        if (is_reg(node->kind)) add(node->value);
    } else {
      if (n >= 1 && is_reg(q->slot[1].kind)) add(q->slot[1].reg);
      if (n >= 2 && is_reg(q->slot[2].kind)) add(q->slot[2].reg);
    }
    if (one.empty()) continue;
    s += (s.empty() ? "" : " | ") + one;
  }
  return s;
}

std::set<uint32_t> members(uint64_t slot, uint32_t width) {
  std::set<uint32_t> out;
  const uint64_t *w = width <= 64 ? &slot : reinterpret_cast<const uint64_t *>(slot);
  if (!w) return out;
  for (uint32_t v = 0; v < width; v++)
    if (w[v >> 6] & (0x8000000000000000ull >> (v & 63))) out.insert(v);
  return out;
}

std::string set_text(const std::set<uint32_t> &s) {
  std::string t = "{";
  for (uint32_t v : s) t += (t.size() > 1 ? "," : "") + std::to_string(v);
  return t + "}";
}

// The quadruples, then the live sets of each block under the width renaming left (the quadruple
// dump reads them in the form of minfo.nlocals, which renaming may have lifted above it).
std::string dump_renamed(minfo *mi);

// "in out" of block b under the live-set width renaming left.
std::string sets_of(minfo *mi, uint32_t b) {
  const uint32_t w = live_set_width(mi);
  return set_text(members(mi->bbattr[b]->live_in, w)) + " " + set_text(members(mi->bbattr[b]->live_out, w));
}

// Builds the method, runs live variables unless the text gives the live sets, sets the live-set
// count as the emission driver does, and renames.
minfo *renamed(const std::string &text, bool run_livevar = true) {
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  if (run_livevar) {
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    EXPECT_EQ(dataflow_Q_livevar(mi, df), 0u) << text;
  }
  mi->live_vars = mi->nlocals;
  renaming(mi);
  return mi;
}

std::string dump_renamed(minfo *mi) {
  std::string s = quad_dump_text(mi);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) s += "B" + std::to_string(b) + " " + sets_of(mi, b) + "\n";
  return s;
}

struct BlockExpect {
  uint32_t block;
  const char *regs;
  const char *sets;  // null: not checked
};

struct RenameCase {
  const char *name;
  const char *text;
  bool livevar;
  uint32_t nlocals, live_vars;  // after renaming
  std::vector<BlockExpect> blocks;
};

// Two pieces of r1, first named separately and joined when B5's edge into B4 is walked.
const char *kJoinedLater = R"(method Test.m(I)I static args=1
B1: succ 2 3
  ILOCALCOPY i:r0 i:arg(0,0)
  ICMP2 sub=4 - i:r0 i:#0 ->B3
B2: succ 4
  ICONST i:r1 i:#1
B3: succ 5
  ICONST i:r1 i:#2
B4: succ 6
  IRETURN ret i:r1
B5: succ 4
  IOP2 sub=1 i:r1 i:r1 i:#3
dfs B0 B1 B2 B3 B5 B4 B6
)";

// Five pieces of r0: B1-B2 named 0, then B3-B4 1, B5-B6 2, B9-B7 3 and B10-B8 4; the edges of B4,
// B6 and B7 then merge 1 with 3, 2 with 4 and 3 with 4: B3 .. B10 must end with one number.
const char *kMergeOrder = R"(method Test.m()I static
registers 1
B1: succ 2
  live-in {} live-out {0} peak 1
B2: succ 11
  live-in {0} live-out {} peak 1
B3: succ 4
  live-in {} live-out {0} peak 1
B4: succ 9
  live-in {0} live-out {0} peak 1
B5: succ 6
  live-in {} live-out {0} peak 1
B6: succ 10
  live-in {0} live-out {0} peak 1
B7: succ 8
  live-in {0} live-out {0} peak 1
B8: succ 11
  live-in {0} live-out {} peak 1
B9: succ 7
  live-in {0} live-out {0} peak 1
B10: succ 8
  live-in {0} live-out {0} peak 1
dfs B0 B1 B3 B5 B9 B10 B4 B6 B7 B2 B8 B11
)";

const char *kTenthArgument = R"(method Test.m(IIIIIIIIII)I static args=10
B1: succ 2
  IOP2 sub=1 i:r10 i:r9 i:#0
B2: succ 3
  ICONST i:r9 i:#0
B3: succ 4 3
  IOP2 sub=1 i:r9 i:r9 i:r10
  ICMP2 sub=4 - i:r9 i:#40 ->B3
B4: succ 5
  IRETURN ret i:r9
)";
const std::string kTenthAsLocal =
    std::string("method Test.m(I)I static args=1\n") + (strchr(kTenthArgument, '\n') + 1);

const std::vector<RenameCase> kCases = {
    {"two_loops_one_temporary",
     R"(method Test.m()I static
B1: succ 2
  ICONST i:r1 i:#0
B2: succ 3 2
  IOP2 sub=1 i:r1 i:r1 i:#1
  ICMP2 sub=4 - i:r1 i:#10 ->B2
B3: succ 4
  ICONST i:r1 i:#5
B4: succ 5 4
  IOP2 sub=1 i:r1 i:r1 i:#1
  ICMP2 sub=4 - i:r1 i:#20 ->B4
B5: succ 6
  IRETURN ret i:r1
)",
     true, 3, 3,
     {{1, "1", "{} {1}"}, {2, "1 1 | 1", "{1} {1}"}, {3, "2", "{} {2}"}, {4, "2 2 | 2", "{2} {2}"},
      {5, "2", "{2} {}"}}},
    {"live_through_a_loop_block_locals_last",
     R"(method Test.m(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
B2: succ 3 4
  IOP2 sub=1 i:r0 i:r0 i:#1
  ICMP2 sub=4 - i:r0 i:#100 ->B4
B3: succ 2
  IOP2 sub=1 i:r1 i:r0 i:#3
  IOP2 sub=1 i:r0 i:r1 i:#0
  GOTO ->B2
B4: succ 5
  IOP2 sub=1 i:r1 i:r0 i:#1
  IRETURN ret i:r1
)",
     true, 3, 2,
     {{1, "0", "{} {0}"}, {2, "0 0 | 0", "{0} {0}"}, {3, "1 0 | 0 1", "{0} {0}"}, {4, "2 0 | 2", "{0} {}"}}},
    {"two_pieces_joined_later", kJoinedLater, true, 3, 3,
     {{1, "0 | 0", "{} {}"}, {2, "1", "{} {1}"}, {3, "1", "{} {1}"}, {5, "1 1", "{1} {1}"}, {4, "1", "{1} {}"}}},
    {"merge_order_keeps_groups_whole", kMergeOrder, false, 5, 5,
     {{1, "", "{} {0}"}, {2, "", "{0} {}"}, {3, "", "{} {1}"}, {4, "", "{1} {1}"}, {5, "", "{} {1}"},
      {6, "", "{1} {1}"}, {7, "", "{1} {1}"}, {8, "", "{1} {}"}, {9, "", "{1} {1}"}, {10, "", "{1} {1}"}}},
    // r9 is the tenth argument: it dies in B1 and is redefined for a loop, and keeps its number in
    // both pieces; an ordinary variable in the same place splits.
    {"argument_beyond_the_eighth", kTenthArgument, true, 11, 11,
     {{1, "10 9", "{9} {10}"}, {2, "9", "{10} {9,10}"}, {3, "9 9 10 | 9", "{9,10} {9,10}"}, {4, "9", "{9} {}"}}},
    // (B1's r9 is live into the first block: an incoming argument, which keeps its number.)
    {"ordinary_variable_in_its_place", kTenthAsLocal.c_str(), true, 12, 12,
     {{1, "10 9", "{9} {10}"}, {2, "11", "{10} {10,11}"}, {3, "11 11 10 | 11", "{10,11} {10,11}"},
      {4, "11", "{11} {}"}}},
    // The transfer block (B6) enters the second loop: r1 keeps its number there, the first loop's
    // piece takes the next one.
    {"transfer_block_keeps_its_numbers",
     R"(method Test.m()I static
B1: fall
  ICONST i:r1 i:#0
B2: if B2
  IOP2 sub=1 i:r1 i:r1 i:#1
  ICMP2 sub=4 - i:r1 i:#10 ->B2
B3: fall
  ICONST i:r1 i:#5
B4: if B4
  IOP2 sub=1 i:r1 i:r1 i:#1
  ICMP2 sub=4 - i:r1 i:#20 ->B4
B5: return
  IRETURN ret i:r1
xfer B4
)",
     true, 3, 3,
     {{1, "2", "{} {2}"}, {2, "2 2 | 2", "{2} {2}"}, {3, "1", "{} {1}"}, {4, "1 1 | 1", "{1} {1}"},
      {6, "", "{1} {1}"}}},
};

class Renaming : public ::testing::TestWithParam<RenameCase> {};

TEST_P(Renaming, NumbersAndSetsPerBlock) {
  const RenameCase &c = GetParam();
  minfo *mi = renamed(c.text, c.livevar);

  EXPECT_EQ(mi->nlocals, c.nlocals) << dump_renamed(mi);
  EXPECT_EQ(live_set_width(mi), c.live_vars);
  for (const BlockExpect &e : c.blocks) {
    EXPECT_EQ(regs_of(mi, e.block), e.regs) << "B" << e.block << "\n" << dump_renamed(mi);
    if (e.sets) {
      EXPECT_EQ(sets_of(mi, e.block), e.sets) << "B" << e.block;
    }
  }
  qt_free(mi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Renaming, ::testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<RenameCase> &i) { return std::string(i.param.name); });

// The merges of the order above in every order of their three edges (B4, B6 and B7 visited in
// each permutation) leave one group.
TEST(RenamingMerges, EveryOrderOfTheJoiningEdges) {
  const char *orders[] = {"B4 B6 B7", "B4 B7 B6", "B6 B4 B7", "B6 B7 B4", "B7 B4 B6", "B7 B6 B4"};
  for (const char *order : orders) {
    std::string text = kMergeOrder;
    text.replace(text.find("B4 B6 B7"), 8, order);
    minfo *mi = renamed(text, false);
    const uint32_t w = live_set_width(mi);
    std::set<uint32_t> names;
    for (uint32_t b = 3; b <= 10; b++) {
      for (uint32_t v : members(mi->bbattr[b]->live_in, w)) names.insert(v);
      for (uint32_t v : members(mi->bbattr[b]->live_out, w)) names.insert(v);
    }
    EXPECT_EQ(set_text(names), "{1}") << order;
    qt_free(mi);
  }
}

// A handler whose try range lost its blocks: nothing walked names r0 live into it, and it gets a
// number of its own (not the unnamed mark).
TEST(RenamingHandlers, LiveIntoAHandlerThatNoWalkedEdgeFeeds) {
  jit_quadruple_initialize();
  minfo *mi = qt_build(R"(method Test.m()I static
registers 2
B1: succ 3
  ICONST i:r1 i:#0
  live-in {0} live-out {0,1} peak 2
B2: succ 4
  IRETURN ret i:r0
  live-in {0} live-out {} peak 1
B3: succ 4
  IOP2 sub=1 i:r1 i:r1 i:r0
  IRETURN ret i:r1
  live-in {0,1} live-out {} peak 2
eh B1 B2 -> B2
)");
  mi->bbattr[1]->flags &= ~BB_IN_TRY;
  ASSERT_EQ(mi->bbattr[0]->n_succ, 2u);
  mi->live_vars = mi->nlocals;
  renaming(mi);
  EXPECT_EQ(mi->nlocals, 3u);
  EXPECT_EQ(regs_of(mi, 1), "1");
  EXPECT_EQ(sets_of(mi, 1), "{0} {0,1}");
  EXPECT_EQ(regs_of(mi, 2), "2");
  EXPECT_EQ(sets_of(mi, 2), "{2} {}");
  EXPECT_EQ(regs_of(mi, 3), "1 1 0 | 1");
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Methods left alone.

std::string whole_state(minfo *mi) {
  std::string s = qt_dump(mi) + "nlocals " + std::to_string(mi->nlocals) + "\n";
  for (uint32_t b = 0; b < mi->n_bb; b++)
    s += std::to_string(mi->bbattr[b]->live_in) + " " + std::to_string(mi->bbattr[b]->live_out) + "\n";
  return s;
}

std::string many_blocks(int n) {
  std::string t = "method Test.m()I static\n";
  for (int b = 1; b <= n; b++) t += "B" + std::to_string(b) + ": succ " + std::to_string(b + 1) + "\n  ICONST i:r0 i:#1\n";
  return t;
}

struct SkipCase {
  const char *name;
  std::string text;
  int fail_init;   // pool creations that fail
  int fail_alloc;  // the renaming pool's allocation that fails (-1 none)
};

class RenamingSkips : public ::testing::TestWithParam<SkipCase> {};

TEST_P(RenamingSkips, LeaveTheMethodUnchanged) {
  const SkipCase &c = GetParam();
  jit_quadruple_initialize();
  minfo *mi = qt_build(c.text);
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
  mi->live_vars = mi->nlocals;
  const std::string before = whole_state(mi);
  if (c.fail_init) fa_fail_init(c.fail_init);
  if (c.fail_alloc >= 0) fa_fail_alloc(nullptr, c.fail_alloc);
  renaming(mi);
  fa_reset();
  EXPECT_EQ(whole_state(mi), before);
  qt_free(mi);
}

const std::string kTwoLoops = kCases[0].text;

// The text with a "registers n" line after its method line.
std::string with_registers(const std::string &text, int n) {
  std::string t = text;
  t.insert(t.find('\n') + 1, "registers " + std::to_string(n) + "\n");
  return t;
}

INSTANTIATE_TEST_SUITE_P(
    Skips, RenamingSkips,
    ::testing::Values(SkipCase{"subroutine", "method Test.m()I static\nB1: jsr B3\n  ICONST i:r0 i:#1\nB2: return\nB3: ret\n", 0, -1},
                      SkipCase{"no_registers", "method Test.m()V static\nregisters 0\nB1: return\n", 0, -1},
                      SkipCase{"registers_1049", with_registers(kTwoLoops, 1049), 0, -1},
                      SkipCase{"blocks_513", many_blocks(511), 0, -1},
                      SkipCase{"pool_not_created", kTwoLoops, 1, -1},
                      SkipCase{"name_table_refused", kTwoLoops, 0, 0},
                      SkipCase{"alias_table_refused", kJoinedLater, 0, 3},
                      SkipCase{"vectors_refused", with_registers(kTwoLoops, 64), 0, 3}),
    [](const testing::TestParamInfo<SkipCase> &i) { return std::string(i.param.name); });

TEST(RenamingSkips, FiveHundredTwelveBlocksAreRenamed) {
  minfo *mi = renamed(many_blocks(510));
  EXPECT_EQ(mi->nlocals, 510u);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// 64 variables and one more.

TEST(RenamingWidth, SixtyFiveVariablesMakeVectors) {
  minfo *mi = renamed(with_registers(kTwoLoops, 64));
  EXPECT_EQ(live_set_width(mi), 65u);
  EXPECT_EQ(mi->nlocals, 65u);
  EXPECT_EQ(regs_of(mi, 4), "64 64 | 64");
  EXPECT_EQ(sets_of(mi, 4), "{64} {64}");
  EXPECT_EQ(sets_of(mi, 2), "{1} {1}");
  qt_free(mi);
}

// The allocation fixture's steps with renaming between the checker's snapshot and the allocator:
// the symbolic run keeps the original numbering. Whether renaming added variables.
bool allocate_renamed(Allocation &a, const std::string &text) {
  jit_quadruple_initialize();
  a.mi = qt_build(text);
  a.mi->rejit = jit_wmem_alloc(1, a.mi->wmem, 16);
  memset(a.mi->rejit, 0, 16);
  dfinfo *df = ref_new_dfinfo(a.mi, 0x10000);
  EXPECT_EQ(dataflow_Q_livevar(a.mi, df), 0u);
  a.snap = qs_snapshot(a.mi);
  const uint32_t before = a.mi->nlocals;
  a.mi->live_vars = a.mi->nlocals;
  renaming(a.mi);
  a.guarded = bg_guarded([&] { a.result = linearScan(a.mi, &a.ctx); });
  return a.mi->nlocals > before;
}

// Only block-local pieces pass 64: the live sets stay single words, the allocator sizes its tables
// by the larger count and computes the right result.
TEST(RenamingWidth, BlockLocalNamesLiftOnlyTheRegisterCount) {
  Allocation a;
  allocate_renamed(a, with_registers(kCases[1].text, 64));
  EXPECT_EQ(live_set_width(a.mi), 64u);
  EXPECT_EQ(a.mi->nlocals, 65u);
  ASSERT_EQ(a.guarded, 0);
  ASSERT_EQ(a.result, 0);
  QsResult r = a.check({7});
  ASSERT_TRUE(r.ok) << r.error << "\n" << dump_renamed(a.mi);
}

// ---------------------------------------------------------------------------------------------
// Random programs.

struct LiveRecord {
  std::vector<std::set<uint32_t>> in, out;
  std::vector<std::vector<bool>> marks;
};

LiveRecord record(minfo *mi) {
  LiveRecord r;
  const uint32_t w = live_set_width(mi);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    r.in.push_back(members(mi->bbattr[b]->live_in, w));
    r.out.push_back(members(mi->bbattr[b]->live_out, w));
    std::vector<bool> m;
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      for (const opnd &o : q->slot)
        if (is_reg(o.kind)) m.push_back(o.kind & OPND_LAST_USE);
      if ((q->oflags & OF_NSRC_MASK) == 3)
        for (oprand_node *node = quad_oprand_head(q); node; node = node->next)
          if (is_reg(node->kind)) m.push_back(node->kind & OPND_LAST_USE);
    }
    r.marks.push_back(m);
  }
  return r;
}

std::set<uint32_t> ref_members(const RefSet &r) {
  std::set<uint32_t> out;
  for (uint32_t v = 0; v < r.size(); v++)
    if (r[v]) out.insert(v);
  return out;
}

bool contains(const std::set<uint32_t> &big, const std::set<uint32_t> &small) {
  for (uint32_t v : small)
    if (!big.count(v)) return false;
  return true;
}

// Without handlers, live variables recomputed on the renamed code gives exactly the rewritten sets
// and marks. With handlers (where live variables is conservative at raising quadruples) the
// rewritten sets hold the exact liveness of the renamed code, and every variable live across an
// edge or into a handler has the same number on both sides.
void check_recomputed(uint64_t seed, int width, int handlers, uint32_t df_flags) {
  RandomProgramOptions opt;
  opt.width = width;
  opt.graph.body_blocks = 6 + int(seed % 11);
  opt.graph.handlers = handlers;
  opt.graph.bad_region = handlers && seed % 4 == 0;
  opt.all_try_change = (df_flags & DF_REGION_HANDLER_SETS) != 0;
  RandomGraph g = rq_generate(seed, opt);
  minfo *mi = g.mi;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  df->flags = df_flags;
  testing::internal::CaptureStderr();
  ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
  mi->live_vars = mi->nlocals;
  const std::string before = qt_dump(mi);
  renaming(mi);
  const LiveRecord rewritten = record(mi);
  const std::string where = "seed " + std::to_string(seed) + " width " + std::to_string(width) + " handlers " +
                            std::to_string(handlers) + " flags " + std::to_string(df_flags) + "\n" + before +
                            dump_renamed(mi);
  if (handlers) {
    testing::internal::GetCapturedStderr();
    const RefLive exact = ref_livevar(mi);
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
      EXPECT_TRUE(contains(rewritten.in[b - 1], ref_members(exact.in[b]))) << "in B" << b << " " << where;
      EXPECT_TRUE(contains(rewritten.out[b - 1], ref_members(exact.out[b]))) << "out B" << b << " " << where;
    }
    bg_free(mi);
    return;
  }
  const uint32_t nlocals = mi->nlocals;
  dfinfo *again = ref_new_dfinfo(mi, 0x10000);
  again->flags = df_flags;
  ASSERT_EQ(dataflow_Q_livevar(mi, again), 0u);
  testing::internal::GetCapturedStderr();
  mi->live_vars = nlocals;
  const LiveRecord recomputed = record(mi);
  ASSERT_EQ(rewritten.in.size(), recomputed.in.size());
  for (size_t b = 0; b < rewritten.in.size(); b++) {
    EXPECT_EQ(set_text(rewritten.in[b]), set_text(recomputed.in[b])) << "in B" << b + 1 << " " << where;
    EXPECT_EQ(set_text(rewritten.out[b]), set_text(recomputed.out[b])) << "out B" << b + 1 << " " << where;
    EXPECT_EQ(rewritten.marks[b], recomputed.marks[b]) << "marks B" << b + 1 << " " << where;
  }
  bg_free(mi);
}

TEST(RenamingRandom, RecomputedLivenessEqualsTheRewrittenSets) {
  for (int width : {6, 40, 64})
    for (uint64_t seed = 1; seed <= 30; seed++) {
      check_recomputed(seed, width, 0, 0);
      check_recomputed(seed, width, 1 + int(seed % 3), 0);
      check_recomputed(seed, width, 1 + int(seed % 3), DF_REGION_HANDLER_SETS);
      if (HasFatalFailure()) return;
    }
}

TEST(RenamingRandom, RenamedAndAllocatedMethodsComputeTheSame) {
  int grew = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    SimProgramOptions opt;
    opt.vars = 20 + int(seed % 5) * 20;
    opt.statements = 60 + int(seed % 4) * 40;
    if (seed % 6 == 0) opt.args = 9 + int(seed % 5);
    SimProgram p = sp_generate(seed, opt);
    Allocation a;
    grew += allocate_renamed(a, p.text);
    ASSERT_EQ(a.guarded, 0) << "seed " << seed;
    ASSERT_EQ(a.result, 0) << "seed " << seed << "\n" << p.text;
    QsResult r = a.check(p.args);
    ASSERT_TRUE(r.ok) << "seed " << seed << ": " << r.error << "\n" << p.text;
  }
  EXPECT_GT(grew, 20) << "renaming split too few programs to test it";
}

}  // namespace
