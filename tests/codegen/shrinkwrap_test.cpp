// Shrink-wrapping: the edge records and block masks of the solver on the edge cases, the cases that
// give it up, the merge of block ranges, and random graphs against a path simulator that walks
// every path from the entry to the exit applying the edge records.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/shrinkwrap.h"
#include "emit_context.h"
#include "host/compile_stages.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/fail_alloc.h"
#include "support/random_graph.h"

namespace {

// What one block is made to use, as register bit masks with bit k for register k. A nonzero call
// marks the block as clobbering LR.
struct Use {
  uint32_t block;
  uint32_t gprs, fprs, call;
};

constexpr uint32_t R(int r) { return 1u << r; }

// ORs into the emit words, so several entries for one block add up and words already set in the
// graph survive.
void set_uses(minfo *mi, const std::vector<Use> &uses) {
  for (const Use &u : uses) {
    bbattr *b = mi->bbattr[u.block];
    b->emit_word[BB_EMIT_GPR_TOUCHED] |= u.gprs;
    b->emit_word[BB_EMIT_FPR_TOUCHED] |= u.fprs;
    b->emit_word[BB_EMIT_HAS_CALL] |= u.call;
  }
}

// The context of a sizing pass whose written masks are the union of the uses.
EmitContextT sized_context(const minfo *mi) {
  EmitContextT ctx{};
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    ctx.gpr_written |= mi->bbattr[b]->emit_word[BB_EMIT_GPR_TOUCHED];
    ctx.fpr_written |= mi->bbattr[b]->emit_word[BB_EMIT_FPR_TOUCHED];
  }
  // Bits 18 to 31 are the callee-saved GPRs and, on the next line, bits 14 to 31 the callee-saved
  // FPRs. The written masks above stay uncut, so a volatile register such as r3 is in gpr_written
  // but not in gpr_save.
  ctx.gpr_save = ctx.gpr_written & 0xfffc0000u;
  ctx.fpr_save = ctx.fpr_written & 0xffffc000u;
  return ctx;
}

// Registers in ascending order, each with its class letter: R(22) | R(31) with 'r' gives
// "r22,r31". An empty mask gives an empty string, so callers test the mask before adding a sign or
// a space.
std::string reg_list(char c, uint32_t m) {
  std::string s;
  for (int r = 0; r < 32; r++)
    if (m & R(r)) s += (s.empty() ? "" : ",") + std::string(1, c) + std::to_string(r);
  return s;
}

// A successor entry can be negative; the block id is its absolute value.
uint32_t target_of(const bbattr *b, uint32_t j) { return uint32_t(b->succ[j] < 0 ? -b->succ[j] : b->succ[j]); }

// "1>2 +r20 +f14; 2>4 -r20 lr": the edges whose record is not empty.
std::string edges_text(const minfo *mi) {
  std::string s;
  // Stops before the last block, the exit pad, whose successor array does not describe outgoing
  // edges.
  for (uint32_t b = 0; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    // One record per successor, in the order of succ, so index j picks both the edge's target and
    // its masks. A null pointer means the block has no records.
    const auto *m = static_cast<const SaveRestoreMasks *>(bb->sw_masks);
    if (!m) continue;
    for (uint32_t j = 0; j < bb->n_succ; j++) {
      std::string e;
      if (m[j].gpr_save) e += " +" + reg_list('r', m[j].gpr_save);
      if (m[j].fpr_save) e += " +" + reg_list('f', m[j].fpr_save);
      if (m[j].gpr_restore) e += " -" + reg_list('r', m[j].gpr_restore);
      if (m[j].fpr_restore) e += " -" + reg_list('f', m[j].fpr_restore);
      if (m[j].reload_lr) e += " lr";
      if (e.empty()) continue;
      s += (s.empty() ? "" : "; ") + std::to_string(b) + ">" + std::to_string(target_of(bb, j)) + e;
    }
  }
  return s;
}

// "B2 r20 f14; B3 r20": the blocks whose range masks are not empty.
std::string masks_text(const minfo *mi, const std::vector<ShrinkWrapEntry> &ranges) {
  std::string s;
  for (uint32_t b = 0; b + 1 < mi->n_bb; b++) {
    // Start and end play no part here: the masks are looked up by block id, the way the solver
    // fills them before code offsets are known.
    const uint32_t g = sw_range_gprs(ranges[b].masks), f = sw_range_fprs(ranges[b].masks);
    if (!g && !f) continue;
    s += (s.empty() ? "" : "; ") + std::string("B") + std::to_string(b);
    if (g) s += " " + reg_list('r', g);
    if (f) s += " " + reg_list('f', f);
  }
  return s;
}

// The graph stays allocated for the checks, so whoever receives this must pass mi to bg_free.
struct Solved {
  minfo *mi;
  std::vector<ShrinkWrapEntry> ranges;
  bool in_force;
};

// The graph with the depth-first order of the front end, which lists the transfer block too.
minfo *graph(const std::string &text) {
  minfo *mi = bg_build(text);
  rg_set_dfs(mi);
  const bbattr *entry = mi->bbattr[0];
  // The transfer block is the entry's last successor. It goes in just before the final list
  // element: with B3 as that block, "0 1 2 4" becomes "0 1 2 3 4". The last element has to be
  // copied up first, or the insertion would overwrite it.
  if ((mi->flags & MI_XFER) && entry->n_succ > 1) {
    mi->dfs[mi->n_dfs] = mi->dfs[mi->n_dfs - 1];
    mi->dfs[mi->n_dfs - 1] = uint32_t(entry->succ[entry->n_succ - 1]);
    mi->n_dfs++;
  }
  return mi;
}

// Order matters: the uses go in first, then the optional edit, and only then is the context
// derived from the emit words, so it matches whatever the edit left behind.
Solved solve(const std::string &text, const std::vector<Use> &uses, void (*edit)(minfo *) = nullptr) {
  Solved s{graph(text), {}, false};
  set_uses(s.mi, uses);
  if (edit) edit(s.mi);
  // Filled with junk rather than zeros, so the check that start and end come back as 0 proves that
  // the solver writes them.
  s.ranges.assign(s.mi->n_bb - 1, ShrinkWrapEntry{0x1234, 1, 2});
  EmitContextT ctx = sized_context(s.mi);
  dataflow_shrinkwrap(s.mi, s.ranges.data(), &ctx);
  // The solver signals that shrink-wrapping applies through the entry block's records; a null
  // pointer there means the saves stay in the prologue.
  s.in_force = s.mi->bbattr[0]->sw_masks != nullptr;
  return s;
}

// A null edit means no change to the graph. The edges and masks strings are compared only when
// in_force is true, so rows that expect the solver to give up leave them empty.
struct SolverCase {
  const char *name;
  const char *graph;
  std::vector<Use> uses;
  void (*edit)(minfo *);
  bool in_force;
  const char *edges;
  const char *masks;
};

// Block 0 is the entry and the block after the last listed one is the exit, here B5. B1 goes to B2
// or B3, and both reach B4, which returns.
const char *kDiamond = "B1: if B3\nB2: goto B4\nB3: fall\nB4: return\n";

// In the first row only B2 uses r20 and f14, so they are saved on 1>2 and restored on 2>4, and the
// path through B3 pays nothing. When both arms use r21, the save moves up to 0>1 and the restore
// down to 4>5, which leaves r21 in the masks of all four blocks.
const std::vector<SolverCase> kSolverCases = {
    {"one_arm", kDiamond, {{2, R(20), R(14), 0}}, nullptr, true, "1>2 +r20 +f14; 2>4 -r20 -f14", "B2 r20 f14"},
    {"call_on_one_arm_reloads_after_it", kDiamond, {{3, 0, 0, 1}}, nullptr, true, "3>4 lr", ""},
    {"both_arms_save_on_each_arm", kDiamond, {{2, R(21), 0, 0}, {3, R(21), 0, 0}}, nullptr, true,
     "0>1 +r21; 4>5 -r21", "B1 r21; B2 r21; B3 r21; B4 r21"},
    {"first_block_saves_in_the_entry_record", "B1: fall\nB2: return\n", {{1, R(22) | R(31), 0, 0}}, nullptr,
     true, "0>1 +r22,r31; 1>2 -r22,r31", "B1 r22,r31"},
    {"every_return_restores_on_its_edge", "B1: if B3\nB2: return\nB3: return\n",
     {{2, R(25), 0, 1}, {3, R(25), 0, 1}}, nullptr, true, "0>1 +r25; 2>4 -r25 lr; 3>4 -r25 lr",
     "B1 r25; B2 r25; B3 r25"},
    {"chain_of_single_entry_returns_restores_after_the_use", "B1: if B3\nB2: return\nB3: return\n",
     {{1, R(25), 0, 1}}, nullptr, true, "0>1 +r25; 1>2 -r25 lr; 1>3 -r25 lr", "B1 r25"},
    // B3 alone uses r24, but the loop B2-B3 counts it in both: saved before the loop, restored
    // after it, never on the loop's own edges.
    {"loop_use_in_one_block",
     "B1: fall\nB2: if B4\nB3: goto B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 exits=B4\n",
     {{3, R(24), 0, 0}}, nullptr, true, "0>1 +r24; 2>4 -r24", "B1 r24; B2 r24; B3 r24"},
    {"chain_restores_after_the_last_use", "B1: fall\nB2: fall\nB3: fall\nB4: return\n", {{2, R(19), 0, 0}}, nullptr,
     true, "0>1 +r19; 2>3 -r19", "B1 r19; B2 r19"},
    // The pad is in no list: its sets keep their start and it gets no edge records.
    {"pad_block_gets_nothing", "B1: if B3\nB2: deleted fall\nB3: return\n", {{1, R(20), 0, 0}}, nullptr, true,
     "0>1 +r20; 1>3 -r20", "B1 r20"},
    {"two_successors_of_the_entry", "B1: return\nB2: return\neh B1 B2 -> B2\n", {{1, R(20), 0, 0}}, nullptr, false,
     "", ""},
    {"transfer_entry_allows_two", "B1: fall\nB2: return\nxfer B2\n", {{2, R(20), 0, 0}}, nullptr, true,
     "0>1 +r20; 0>3 +r20; 2>4 -r20", "B1 r20; B2 r20; B3 r20"},
    {"transfer_entry_with_a_handler_gives_up", "B1: fall\nB2: return\nB3: return\neh B1 B2 -> B3\nxfer B2\n",
     {{2, R(20), 0, 0}}, nullptr, false, "", ""},
    {"entry_use_moves_to_a_single_entry_block", "B1: fall\nB2: return\n", {{0, R(18), 0, 0}}, nullptr, true,
     "0>1 +r18; 1>2 -r18", "B1 r18"},
    {"entry_use_before_a_join_gives_up", "B1: if B1\nB2: return\n", {{0, R(18), 0, 0}}, nullptr, false, "", ""},
    {"monitors_give_up", kDiamond, {{2, R(20), 0, 0}}, [](minfo *mi) { mi->n_sync = 1; }, false, "", ""},
};

class Solver : public ::testing::TestWithParam<SolverCase> {};

TEST_P(Solver, EdgeRecordsAndBlockMasks) {
  const SolverCase &c = GetParam();
  Solved s = solve(c.graph, c.uses, c.edit);
  EXPECT_EQ(s.in_force, c.in_force);
  // After a give-up neither the records nor the ranges have a defined content to compare.
  if (c.in_force) {
    EXPECT_EQ(edges_text(s.mi), c.edges);
    EXPECT_EQ(masks_text(s.mi, s.ranges), c.masks);
    for (const ShrinkWrapEntry &e : s.ranges) EXPECT_TRUE(e.start == 0 && e.end == 0);
  }
  bg_free(s.mi);
}

INSTANTIATE_TEST_SUITE_P(Cases, Solver, ::testing::ValuesIn(kSolverCases),
                         [](const testing::TestParamInfo<SolverCase> &i) { return std::string(i.param.name); });

// The exit pad's successor array lists its predecessors; counted or not, the records are the same.
TEST(SolverExit, PredecessorListOfTheExitPadChangesNothing) {
  const char *graph = "B1: if B3\nB2: return\nB3: if B5\nB4: return\nB5: return\n";
  const std::vector<Use> uses = {{2, R(20), 0, 1}, {3, R(21), R(15), 0}, {5, R(20), 0, 1}};
  Solved plain = solve(graph, uses);
  Solved counted = solve(graph, uses, [](minfo *mi) {
    // Makes the pad's array count as successors, which would mislead a solver that treated the pad
    // like an ordinary block.
    bbattr *x = mi->bbattr[mi->n_bb - 1];
    x->n_succ = x->n_pred;
  });
  EXPECT_EQ(edges_text(counted.mi), edges_text(plain.mi));
  EXPECT_EQ(masks_text(counted.mi, counted.ranges), masks_text(plain.mi, plain.ranges));
  // B2 and B5 each use r20 and make a call, so each saves it on the way in and restores it with LR
  // on the way to exit B6. B3 uses r21 and f15 and drops them on both of its edges; 3>5 drops them
  // and saves r20 in the same record.
  EXPECT_EQ(edges_text(plain.mi), "1>2 +r20; 1>3 +r21 +f15; 2>6 -r20 lr; 3>4 -r21 -f15; 3>5 +r20 -r21 -f15; 5>6 -r20 lr");
  bg_free(plain.mi);
  bg_free(counted.mi);
}

TEST(SolverMemory, RefusedSetsOrArraysLeaveTheSavesInTheProlog) {
  for (int n : {0, 1, 3}) {
    minfo *mi = graph(kDiamond);
    set_uses(mi, {{2, R(20), 0, 0}});
    std::vector<ShrinkWrapEntry> ranges(mi->n_bb - 1);
    EmitContextT ctx = sized_context(mi);
    // Armed only after the graph, the uses and the context exist, so the refusal hits the solver's
    // own requests. It is reset before the check, so that it cannot leak into the next round.
    fa_fail_alloc(mi->wmem, n);
    dataflow_shrinkwrap(mi, ranges.data(), &ctx);
    fa_reset();
    EXPECT_EQ(mi->bbattr[0]->sw_masks, nullptr) << n;
    bg_free(mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Block ranges into shrink-wrap ranges.

TEST(ReduceRanges, MergesTouchingEqualRangesAndKeepsGaps) {
  minfo *mi = graph("B1: fall\nB2: fall\nB3: fall\nB4: fall\nB5: fall\nB6: return\n");
  const uint64_t a = sw_range_masks(R(20), 0), b = sw_range_masks(R(20), R(14));
  // Block ids in layout order: the depth-first list; B4 has no code, B5 starts where B3 ended.
  std::vector<ShrinkWrapEntry> ranges = {{0, 0, 0},          {a, 100, 120}, {a, 120, 140}, {b, 140, 160},
                                         {b, 0, 0},          {b, 160, 200}, {a, 200, 220}};
  ShrinkWrapEntry *p = ranges.data();
  const int n = reduce_csr_entries(mi, &p);
  // B1 and B2 touch at 120 with equal masks and become 100-140. B3 ends at 160 where B5 starts,
  // and the empty B4 between them does not break the run, giving 140-200. B6 has other masks and
  // stays 200-220.
  ASSERT_EQ(n, 3);
  // The result is a new array and the pointer is redirected to it, which is why p is set back to
  // the input before the second call.
  EXPECT_NE(p, ranges.data());
  EXPECT_EQ(p[0].masks, a);
  EXPECT_EQ(p[0].start, 100u);
  EXPECT_EQ(p[0].end, 140u);
  EXPECT_EQ(p[1].masks, b);
  EXPECT_EQ(p[1].start, 140u);
  EXPECT_EQ(p[1].end, 200u);
  EXPECT_EQ(p[2].start, 200u);
  EXPECT_EQ(p[2].end, 220u);
  // A gap between equal masks keeps two entries.
  ranges[3] = {a, 150, 160};
  // B3 now ends at 160 and B5 starts at 170, so they stay apart although their masks agree, while
  // B5 and B6 touch at 200 and merge into 170-220.
  ranges[5] = {a, 170, 200};
  p = ranges.data();
  EXPECT_EQ(reduce_csr_entries(mi, &p), 3);
  EXPECT_EQ(p[0].end, 140u);
  EXPECT_EQ(p[1].start, 150u);
  EXPECT_EQ(p[1].end, 160u);
  EXPECT_EQ(p[2].start, 170u);
  EXPECT_EQ(p[2].end, 220u);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Random graphs against the path simulator.

struct Walk {
  // State shared by the whole recursion. The first error is kept and ends the walk; visits counts
  // how often each block is on the current path, not in total.
  const minfo *mi;
  const std::vector<ShrinkWrapEntry> *ranges;
  std::vector<int> visits;
  std::string error;
  int paths = 0;
};

uint32_t use_of(const bbattr *b, int cls) { return b->emit_word[cls]; }

// Walks on from block b entered with `saved` registers and LR clobbered or not.
void walk(Walk &w, uint32_t b, uint32_t sg, uint32_t sf, bool lr_dirty, const std::string &path) {
  // The path limit bounds the time on graphs with many branches; beyond it the remaining paths go
  // unchecked.
  if (!w.error.empty() || w.paths > 4000) return;
  const minfo *mi = w.mi;
  const uint32_t x = mi->n_bb - 1;
  const std::string here = path + " B" + std::to_string(b);
  if (b == x) {
    w.paths++;
    if (sg || sf) w.error = "registers still saved at the exit: " + reg_list('r', sg) + reg_list('f', sf) + " on" + here;
    else if (lr_dirty) w.error = "LR not reloaded before the return on" + here;
    return;
  }
  const bbattr *bb = mi->bbattr[b];
  if (b != 0) {
    const ShrinkWrapEntry &e = (*w.ranges)[b];
    // The masks must equal the saved set exactly: a register too many is as wrong as one too few.
    // The entry is exempt, since its saves happen on its outgoing edges.
    if (sw_range_gprs(e.masks) != sg || sw_range_fprs(e.masks) != sf) {
      w.error = "block mask " + reg_list('r', sw_range_gprs(e.masks)) + "/" + reg_list('f', sw_range_fprs(e.masks)) +
                " but saved " + reg_list('r', sg) + "/" + reg_list('f', sf) + " on" + here;
      return;
    }
  }
  // Reads the emit words as the solver left them, so a volatile bit such as r3 still present would
  // be reported here, because no edge ever saves it.
  if ((use_of(bb, BB_EMIT_GPR_TOUCHED) & ~sg) || (use_of(bb, BB_EMIT_FPR_TOUCHED) & ~sf)) {
    w.error = "use before its save on" + here;
    return;
  }
  if (use_of(bb, BB_EMIT_HAS_CALL)) lr_dirty = true;
  // A block without successors never returns, so registers may still be saved and LR dirty there.
  if (bb->n_succ == 0) {
    w.paths++;
    return;
  }
  const auto *m = static_cast<const SaveRestoreMasks *>(bb->sw_masks);
  for (uint32_t j = 0; j < bb->n_succ; j++) {
    const uint32_t s = target_of(bb, j);
    // A block may be entered twice on one path, enough to go round a loop once and re-enter it
    // with the state left by its back edge, while the recursion still ends. The exit is exempt so
    // that no path is cut off just before its final check.
    if (w.visits[s] >= 2 && s != x) continue;
    uint32_t g = sg, f = sf;
    bool lr = lr_dirty;
    if (m) {
      if ((m[j].gpr_save & g) || (m[j].fpr_save & f)) {
        w.error = "second save on" + here + " > B" + std::to_string(s);
        return;
      }
      // Checked against the set before this edge's saves, so together with the check above no
      // record can save and restore the same register.
      if ((m[j].gpr_restore & ~g) || (m[j].fpr_restore & ~f)) {
        w.error = "restore without a save on" + here + " > B" + std::to_string(s);
        return;
      }
      g = (g | m[j].gpr_save) & ~m[j].gpr_restore;
      f = (f | m[j].fpr_save) & ~m[j].fpr_restore;
      if (m[j].reload_lr) lr = false;
    }
    w.visits[s]++;
    walk(w, s, g, f, lr, here);
    // Undone on the way back, so that sibling paths start with their own counts.
    w.visits[s]--;
  }
}

// A xorshift generator: the same seed gives the same uses, so a reported seed can be replayed. The
// state must not be zero, since zero would repeat forever.
struct Rng {
  uint64_t s;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  uint32_t below(uint32_t n) { return uint32_t(next() % n); }
};

TEST(SolverOracle, EveryPathSavesBeforeUseAndRestoresBeforeReturn) {
  int wrapped = 0, with_saves = 0;
  for (uint64_t seed = 1; seed <= 300; seed++) {
    RandomGraphOptions opt;
    // Between 3 and 14 body blocks: seed 12 gives 3, seed 11 gives 14.
    opt.body_blocks = 3 + int(seed % 12);
    opt.no_successor = seed % 3 == 0 ? 10 : 0;
    RandomGraph g = rg_generate(seed, opt);
    minfo *mi = g.mi;
    Rng rng{seed * 0x9e3779b97f4a7c15ull + 1};
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
      bbattr *bb = mi->bbattr[b];
      // About one block in three uses a register from r18 to r31, and one in four of those also
      // gets r31, so that blocks often share a register.
      if (rng.below(3) == 0) bb->emit_word[BB_EMIT_GPR_TOUCHED] = R(18 + int(rng.below(14))) | (rng.below(4) ? 0 : R(31));
      if (rng.below(4) == 0) bb->emit_word[BB_EMIT_FPR_TOUCHED] = R(14 + int(rng.below(18)));
      if (rng.below(4) == 0) bb->emit_word[BB_EMIT_HAS_CALL] = 1;
      bb->emit_word[BB_EMIT_GPR_TOUCHED] |= rng.below(2) ? R(3) : 0;  // volatile bits are cut
    }
    // A third of the graphs get a loop record over random blocks: wider use words only save
    // earlier and restore later.
    linfo loop{};
    lattr level{};
    std::vector<bbattr *> members;
    linfo *loops[1] = {&loop};
    linfo **const own_loops = mi->linfo;
    const uint32_t own_count = mi->n_loop;
    if (seed % 3 == 1 && mi->n_bb > 3) {
      for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
        if (rng.below(3) == 0) members.push_back(mi->bbattr[b]);
      // Taken after the vector is complete, because growing it could move its storage.
      level.n_member = uint32_t(members.size());
      level.member = members.data();
      loop.outermost = &level;
      loop.flags = LI_FLAT;
      mi->linfo = loops;
      mi->n_loop = 1;
    }
    std::vector<ShrinkWrapEntry> ranges(mi->n_bb - 1);
    EmitContextT ctx = sized_context(mi);
    dataflow_shrinkwrap(mi, ranges.data(), &ctx);
    // The loop record and its member list are locals of this iteration, so the graph gets its own
    // loop table back before it is freed on either way out.
    mi->linfo = own_loops;
    mi->n_loop = own_count;
    if (!mi->bbattr[0]->sw_masks) {
      bg_free(mi);
      continue;
    }
    wrapped++;
    if (!edges_text(mi).empty()) with_saves++;
    // Starts at the entry with nothing saved and LR intact.
    Walk w{mi, &ranges, std::vector<int>(mi->n_bb, 0), "", 0};
    walk(w, 0, 0, 0, false, "");
    EXPECT_EQ(w.error, "") << "seed " << seed << "\n" << g.text;
    // The solution's own invariants, class by class.
    std::vector<ShrinkWrapSets> sets(mi->n_bb);
    const RegUseFn fns[3] = {reg_use_int_bb, reg_use_fp_bb, reg_use_lr_bb};
    // One universe for each class, in the order of fns: callee-saved GPRs, callee-saved FPRs, and
    // a single bit for LR.
    const uint64_t universes[3] = {ctx.gpr_written & 0xfffc0000u, ctx.fpr_written & 0xffffc000u, 1};
    for (int c = 0; c < 3; c++) {
      // Solves each class again into local sets, because dataflow_shrinkwrap hands back only
      // records and masks. Only blocks in the depth-first list are checked afterwards.
      shrinkwrap_iterate(sets.data(), mi->bbattr, mi->n_bb, mi->dfs, mi->n_dfs, universes[c], fns[c]);
      for (uint32_t k = 0; k < mi->n_dfs; k++) {
        const uint32_t b = mi->dfs[k];
        // What is available on entry to a block must still be available on leaving it, and a
        // register the block uses must be anticipated at its start.
        EXPECT_EQ(sets[b].avIn & ~sets[b].avOut, 0u) << "seed " << seed << " B" << b;
        if (b != 0) {
          EXPECT_EQ(fns[c](mi->bbattr[b]) & ~sets[b].antIn, 0u) << "seed " << seed << " B" << b;
        }
      }
    }
    bg_free(mi);
    // Stops at the first bad seed to keep the output short, after the graph has been freed.
    if (HasFailure()) return;
  }
  // Guards against an empty success: if the solver gave up on most graphs, or wrapped them without
  // any edge work, the loop above would pass while checking almost nothing.
  EXPECT_GT(wrapped, 150);
  EXPECT_GT(with_saves, 100);
}

}  // namespace
