// Live variables over quadruples: random programs against the reference solver, the edge cases,
// the counts and marks the pass leaves, and its refusals.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>

#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/livevar.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/chain_ref.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/livevar_ref.h"
#include "support/quad_random.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// The pointers are plain ones with no destructor, so copying a PassRun shares the method and
// dropping one frees nothing. Livevar::run records mi for release; a direct caller of run_text has
// to free it.
struct PassRun {
  minfo *mi = nullptr;
  dfinfo *df = nullptr;
  uint64_t result = 0;
  std::string err;  // what the pass wrote on stderr
};

// Builds the method and runs the pass on it with dfinfo flags `df_flags`.
PassRun run_text(const std::string &text, uint32_t df_flags = 0) {
  PassRun r;
  r.mi = qt_build(text);
  r.df = ref_new_dfinfo(r.mi, 0x10000);
  // The flags go in before the pass starts, because it is the pass that reads them to choose how
  // handler sets are formed.
  r.df->flags = df_flags;
  // Capture begins after the method is built, so err holds what the pass printed and nothing from
  // the text reader. Googletest permits one stderr capture at a time, so this function must not be
  // called while another is open.
  testing::internal::CaptureStderr();
  // The result is stored and not asserted, because some tests expect a refusal (1) and others
  // success (0).
  r.result = dataflow_Q_livevar(r.mi, r.df);
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

// The fixture owns the methods listed in made. A test that calls qt_build itself has to push the
// method there, and doing so right after building means a failed ASSERT still leaves it to be
// freed in TearDown.
class Livevar : public ::testing::Test {
 protected:
  void TearDown() override {
    // An armed allocation failure is lifted before the methods are freed. TearDown also runs after
    // a failed ASSERT, so a failure that was armed and never reached does not carry over to the
    // next test.
    fa_reset();
    for (minfo *mi : made) qt_free(mi);
  }
  PassRun run(const std::string &text, uint32_t df_flags = 0) {
    PassRun r = run_text(text, df_flags);
    made.push_back(r.mi);
    return r;
  }
  std::vector<minfo *> made;
};

// Gives the in-set, the out-set and the peak in one string, so a test can compare all three at
// once: "{0,1} {3} 3" means variables 0 and 1 live on entry, 3 live on exit, and at most three
// live together.
std::string live(const PassRun &r, uint32_t b) {
  const bbattr *bb = r.mi->bbattr[b];
  return qt_live_text(r.mi, bb->live_in) + " " + qt_live_text(r.mi, bb->live_out) + " " +
         std::to_string(bb->live_peak);
}
bool marked(const opnd &o) { return (o.kind & OPND_LAST_USE) != 0; }

// ---------------------------------------------------------------------------------------------
// Random programs.

struct RandomCase {
  int width;
  int handlers;
  int subroutines;
  uint32_t df_flags;
};

// Derives the whole program from the seed and the case, so the seed and width in a failure message
// are enough to repeat it. The block count runs from 6 to 14: seed 40 gives 6 + 40 % 9 = 10. Bad
// regions are requested on seeds divisible by 4, and then only if the case has handlers.
void check_random(uint64_t seed, const RandomCase &rc) {
  RandomProgramOptions opt;
  opt.width = rc.width;
  opt.graph.body_blocks = 6 + int(seed % 9);
  opt.graph.handlers = rc.handlers;
  opt.graph.subroutines = rc.subroutines;
  opt.graph.pass_nothing = 10;
  opt.graph.negate = 10;
  opt.graph.bad_region = rc.handlers && seed % 4 == 0;
  opt.all_try_change = (rc.df_flags & DF_REGION_HANDLER_SETS) != 0;
  RandomGraph g = rq_generate(seed, opt);
  minfo *mi = g.mi;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  df->flags = rc.df_flags;
  testing::internal::CaptureStderr();
  ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u) << g.text;
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  // The results are read out of the method after the pass, and the reference solver then works on
  // the same method, so both describe the same quadruples and variable numbers.
  const RefLive got = ref_livevar_results(mi);
  const RefLive exact = ref_livevar(mi);
  const std::string where = "seed " + std::to_string(seed) + " width " + std::to_string(rc.width) +
                            "\n" + g.text + qt_dump(mi);
  // Without handlers and subroutines the pass must match the exact solution. With them it may keep
  // more variables live than strictly needed, so the exact sets are only a lower bound, and the
  // last argument switches the comparison to containment. The equality check against
  // ref_livevar_rewalk then pins down how much larger the sets may be.
  if (!rc.handlers && !rc.subroutines) {
    EXPECT_EQ(ref_live_diff(got, exact), "") << where;
  } else {
    EXPECT_EQ(ref_live_diff(got, exact, true), "") << where;
    EXPECT_EQ(ref_live_diff(got, ref_livevar_rewalk(mi, df)), "") << where;
  }
  bg_free(mi);
}

TEST(LivevarRandom, WithoutHandlersEqualsTheReference) {
  // Widths 64 and 65 lie on either side of the change from one-word sets to vectors, and 130 needs
  // a third 64-bit word.
  for (int width : {8, 40, 64, 65, 130})
    for (uint64_t seed = 1; seed <= 40; seed++) check_random(seed, {width, 0, 0, 0});
}

TEST(LivevarRandom, WithHandlersContainsTheExactSets) {
  // Each seed runs twice with the same one to three handlers, first with the common handler set
  // and then with a set for each region, so both ways of treating a raising quadruple are covered.
  for (int width : {12, 64, 70})
    for (uint64_t seed = 1; seed <= 40; seed++) {
      check_random(seed, {width, 1 + int(seed % 3), 0, 0});
      check_random(seed, {width, 1 + int(seed % 3), 0, DF_REGION_HANDLER_SETS});
    }
}

TEST(LivevarRandom, WithSubroutinesContainsTheExactSets) {
  for (int width : {12, 80})
    for (uint64_t seed = 1; seed <= 40; seed++) {
      check_random(seed, {width, 0, 1 + int(seed % 2), 0});
      // Odd seeds combine one handler with two subroutines, while even seeds have one subroutine
      // and no handler. A raise inside a subroutine is therefore tried as well as subroutines
      // alone.
      check_random(seed, {width, int(seed % 2), 1 + int(seed % 2), DF_REGION_HANDLER_SETS});
    }
}

// One unused variable more moves the method to the multiword form without changing the sets or the
// marks.
TEST(LivevarRandom, Width64And65Agree) {
  for (uint64_t seed = 1; seed <= 30; seed++) {
    RefLive res[2];
    for (int unused = 0; unused < 2; unused++) {
      RandomProgramOptions opt;
      opt.width = 64;
      opt.unused = unused;
      opt.graph.handlers = int(seed % 3);
      opt.graph.subroutines = int(seed % 2);
      RandomGraph g = rq_generate(seed, opt);
      dfinfo *df = ref_new_dfinfo(g.mi, 0x10000);
      ASSERT_EQ(dataflow_Q_livevar(g.mi, df), 0u);
      // Confirms that the extra variable really crosses the limit: 64 variables stay in one word
      // and 65 do not. Without this check the two runs could use the same form and agree
      // trivially.
      EXPECT_EQ((g.mi->nlocals > 64), unused == 1);
      res[unused] = ref_livevar_results(g.mi);
      // The wider run has a bit for variable 64 that the narrower one lacks. Cutting the sets to
      // 64 entries gives both the same size and drops that bit, which a subroutine return may have
      // set.
      for (auto *sets : {&res[unused].in, &res[unused].out})
        for (RefSet &s : *sets) s.resize(64);
      // A subroutine return makes every variable live, the unused one too: the peaks differ.
      if (opt.graph.subroutines)
        for (int &p : res[unused].peak) p = 0;
      bg_free(g.mi);
    }
    EXPECT_EQ(ref_live_diff(res[0], res[1]), "") << "seed " << seed;
  }
}

// The methods of the quadruple-generation goldens (javac fixtures through the front end), read
// back from their dumps: real operand shapes, loops, calls, checks.
TEST(LivevarRandom, GoldenMethodsEqualTheReference) {
  // The directory is found relative to the path the compiler recorded for this source file, so the
  // source tree must still be reachable under that path when the test runs.
  const std::string dir = std::string(__FILE__).substr(0, std::string(__FILE__).rfind('/')) +
                          "/../quadgen/golden";
  DIR *d = opendir(dir.c_str());
  ASSERT_NE(d, nullptr);
  int checked = 0;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    // The length test comes first because size() - 4 is unsigned: a name such as ".." would wrap
    // round to a huge position and make substr throw.
    if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
    std::ifstream in(dir + "/" + name);
    std::string line, dump;
    bool plain = true;
    // Reading stops at the first line that begins with "after", so only the part of the dump
    // before it is rebuilt into a method.
    while (std::getline(in, line) && line.rfind("after", 0) != 0) {
      // A method whose entry block has any successor besides block 1 is skipped, since this test
      // demands equality with the exact solver and not mere containment.
      if (line.rfind("B0: succ", 0) == 0) plain = line == "B0: succ 1";
      dump += line + "\n";
    }
    if (!plain) continue;
    minfo *mi = qt_build(dump);
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u) << name;
    EXPECT_EQ(ref_live_diff(ref_livevar_results(mi), ref_livevar(mi)), "") << name << "\n" << qt_dump(mi);
    qt_free(mi);
    checked++;
  }
  closedir(d);
  // The lower bound keeps the test from passing without having compared anything, for example when
  // the directory is empty or the filter skips too much.
  EXPECT_GE(checked, 20);
}

// ---------------------------------------------------------------------------------------------
// The edge cases.

TEST_F(Livevar, FewerThanThreeBlocksAnalysesNothing) {
  minfo *mi = qt_build("B1: return\n  IMOVE i:r0! i:#1\n");
  made.push_back(mi);
  mi->n_bb = 2;  // the entry and the exit pad only
  mi->n_dfs = 2;
  // The nonzero start value shows that the early exit still resets the call count. The "!" in the
  // text set a last-use mark beforehand, and that mark has to survive because no block is
  // examined.
  mi->n_invoke = 7;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  EXPECT_EQ(dataflow_Q_livevar(mi, df), 0u);
  EXPECT_EQ(mi->n_invoke, 0u);
  EXPECT_TRUE(marked(qt_at(mi, 1, 0)->slot[0]));
  EXPECT_EQ(mi->bbattr[1]->live_peak, 0);
}

TEST_F(Livevar, EdgeCases) {
  // Each expected text is searched for as a substring of the dump, so a row states just the lines
  // it is about. A "!" after an operand is the last-use mark. On a source it means the old value
  // dies there, and on a destination that the new value is never read. That is why x = x + 1 marks
  // its source in both of the first two rows, but its destination only when x is dead afterwards.
  struct Case {
    const char *name;
    const char *text;
    const char *dump;  // lines the extended dump must contain
  } cases[] = {
      {"x = x + 1, x read later",
       "B1: fall\n  IOP2 sub=1 i:r0 i:r0 i:#1\nB2: return\n  IRETURN ret i:r0\n",
       "  live-in {0} live-out {0} peak 1\n  0 pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r0 i:r0! i:#1\n"},
      {"x = x + 1, x dead after",
       "B1: return\n  IOP2 sub=1 i:r0 i:r0 i:#1\n",
       "  live-in {0} live-out {} peak 1\n  0 pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r0! i:r0! i:#1\n"},
      {"y = x * x: the second source carries the mark",
       "B1: fall\n  IOP2 sub=3 i:r1 i:r0 i:r0\nB2: return\n  IRETURN ret i:r1\n",
       "0 pc=-1 IOP2/0 sub=OPB_MUL,0 n2 of cf=0  i:r1 i:r0 i:r0!\n"},
      {"a dead definition",
       "B1: fall\n  IMOVE i:r1 i:#5\n  IMOVE i:r0 i:#6\nB2: return\n  IRETURN ret i:r0\n",
       "  live-in {} live-out {0} peak 1\n  0 pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1! i:#5 -\n"},
      {"a raising quadruple in a try range uses what the handler reads",
       "registers 4\n"
       "B1: fall\n  IMOVE i:r2 i:#1\n  IALOAD o2 i:r3 a:r0 i:r1\n  IMOVE i:r2 i:#2\n"
       "B2: return\n  IRETURN ret i:r3\n"
       "B3: return\n  IRETURN ret i:r2\n"
       "eh B1 B2 -> B3\n",
       "  live-in {0,1} live-out {3} peak 3\n  0 pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r2 i:#1 -\n"},
      {"one that cannot raise does not",
       "registers 4\n"
       "B1: fall\n  IMOVE i:r2 i:#1\n  IALOAD of i:r3 a:r0 i:r1\n  IMOVE i:r2 i:#2\n"
       "B2: return\n  IRETURN ret i:r3\n"
       "B3: return\n  IRETURN ret i:r2\n"
       "eh B1 B2 -> B3\n",
       "  live-in {0,1} live-out {3} peak 2\n  0 pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r2! i:#1 -\n"},
      {"a null check raises whatever its kind says",
       "registers 3\n"
       "B1: fall\n  IMOVE i:r2 i:#1\n  NULLCHECK - a:r0\n  IMOVE i:r2 i:#2\n"
       "B2: return\n  IRETURN ret i:r2\n"
       "B3: return\n  IRETURN ret i:r2\n"
       "eh B1 B2 -> B3\n",
       "  0 pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r2 i:#1 -\n"},
      {"a block ending in a jsr has the subroutine set as out-set",
       "registers 4\n"
       "B1: jsr B3\n  IMOVE i:r1 i:#1\n  JSR ->B3\n"
       "B2: return\n  IRETURN ret i:r2\n"
       "B3: ret\n  IMOVE i:r0 i:r3\n  OTHERS/2\n",
       "B1: succ 2\n  live-in {2,3} live-out {1,2,3} peak 3\n"},
  };
  // Two rows worked backwards. In the raising one, {3} is live at the end; the load defines r3,
  // reads r0 and r1, and may enter the handler that reads r2, giving {0,1,2} and a peak of 3. In
  // the jsr one, the subroutine's return makes {0,1,2,3} live, and its move removes r0 and reads
  // r3, leaving {1,2,3} as the caller's out-set. The caller defines r1, so its in-set is {2,3}.
  for (const Case &c : cases) {
    PassRun r = run(c.text);
    ASSERT_EQ(r.result, 0u) << c.name;
    std::string dump = qt_dump(r.mi);
    EXPECT_NE(dump.find(c.dump), std::string::npos) << c.name << "\n" << dump;
  }
}

// A subroutine entered inside a try range can raise into its handlers: the subroutine set takes
// the handlers' variables too.
TEST_F(Livevar, SubroutineInATryRangeTakesTheHandlerSet) {
  PassRun r = run("registers 4\n"
                  "B1: jsr B3\n  JSR ->B3\n"
                  "B2: return\n  IRETURN ret i:r0\n"
                  "B3: ret\n  IMOVE i:r1 i:r0\n  OTHERS/2\n"
                  "B4: return\n  IRETURN ret i:r1\n"
                  "eh B3 B4 -> B4\n");
  ASSERT_EQ(r.result, 0u);
  EXPECT_EQ(qt_live_text(r.mi, r.mi->ehuse_all), "{1}");
  // The return makes all four variables live, and the move into r1 would take r1 out again. The
  // handler reads r1, which puts it back, so the full set shows that the handler's variables were
  // added.
  EXPECT_EQ(qt_live_text(r.mi, r.mi->jsruse_all), "{0,1,2,3}");
  EXPECT_EQ(qt_live_text(r.mi, r.mi->bbattr[1]->live_out), "{0,1,2,3}");
}

TEST_F(Livevar, RegionSetsAgreeOnTheRaisingCase) {
  PassRun r = run("registers 4\n"
              "B1: fall\n  IMOVE i:r2 i:#1\n  IALOAD o2 i:r3 a:r0 i:r1\n  IMOVE i:r2 i:#2\n"
              "B2: return\n  IRETURN ret i:r3\n"
              "B3: return\n  IRETURN ret i:r2\n"
              "eh B1 B2 -> B3\n",
              DF_REGION_HANDLER_SETS);
  EXPECT_EQ(live(r, 1), "{0,1} {3} 3");
  // This has to be an ASSERT, because the next line indexes the array. With one-word sets an
  // element holds the set itself.
  ASSERT_NE(r.mi->ehuse_by_region, nullptr);
  EXPECT_EQ(qt_live_text(r.mi, r.mi->ehuse_by_region[0]), "{2}");
  EXPECT_EQ(qt_live_text(r.mi, r.mi->ehuse_all), "{2}");
}

// An inner try inside a loop inside an outer try: what only the outer handler reads stays live at
// every raising quadruple of the inner region.
TEST_F(Livevar, NestedHandlers) {
  // r5 is written in block 1 and read only in block 6, the outer handler. The inner region covers
  // blocks 2 and 3, and its own handler reads just r1. If the inner region's set left out the
  // outer handler, the write to r5 would be marked dead although a load in block 2 or 3 can still
  // lead to its reader.
  const char *text =
      "registers 6\n"
      "B1: fall\n  IMOVE i:r5 i:#7\n"
      "B2: fall\n  IALOAD o2 i:r3 a:r0 i:r1\n"
      "B3: if B2\n  IALOAD o2 i:r3 a:r0 i:r1\n  IOP2 sub=1 i:r1 i:r1 i:#1\n"
      "  ICMP2 sub=4 - i:r1 i:r4 ->B2\n"
      "B4: return\n  OTHERS/1\n"
      "B5: return\n  IRETURN ret i:r1\n"
      "B6: return\n  IRETURN ret i:r5\n"
      "eh B2 B4 -> B5\n"
      "eh B1 B5 -> B6\n";
  for (uint32_t flags : {0u, uint32_t(DF_REGION_HANDLER_SETS)}) {
    PassRun r = run(text, flags);
    ASSERT_EQ(r.result, 0u);
    EXPECT_FALSE(marked(qt_at(r.mi, 1, 0)->slot[0])) << flags;  // r5 is not dead
    for (uint32_t b : {2u, 3u}) {
      EXPECT_NE(live(r, b).find("5"), std::string::npos) << flags << " B" << b << " " << live(r, b);
    }
    // The last raising quadruple of the inner region still keeps r5 live after the loop's compare.
    EXPECT_NE(qt_live_text(r.mi, r.mi->bbattr[3]->live_out).find("5"), std::string::npos);
  }
}

TEST_F(Livevar, WideMethodsKeepVectorsInTheChainArena) {
  // Each method uses its highest variable, 63 or 64, so the last bit of a single word and the
  // first bit of a second word are both exercised.
  PassRun narrow = run("registers 64\nB1: fall\n  IMOVE i:r63 i:#1\nB2: return\n  IRETURN ret i:r63\n");
  PassRun wide = run("registers 65\nB1: fall\n  IMOVE i:r64 i:#1\nB2: return\n  IRETURN ret i:r64\n");
  EXPECT_EQ(narrow.mi->bbattr[1]->live_out, 1u);  // variable 63: the last bit
  EXPECT_EQ(live(narrow, 1), "{} {63} 1");
  EXPECT_EQ(live(wide, 1), "{} {64} 1");
  // Above 64 variables the same 64-bit field holds the address of a vector instead of the bits, so
  // it has to be interpreted according to the method's width. The vector must lie within the arena
  // for as long as the field is in use.
  const uint64_t v = wide.mi->bbattr[1]->live_out;
  const uint8_t *base = wide.df->chain_arena.base;
  EXPECT_TRUE(reinterpret_cast<const uint8_t *>(v) >= base &&
              reinterpret_cast<const uint8_t *>(v) < base + wide.df->chain_arena.size);
}

// ---------------------------------------------------------------------------------------------
// Objects whose class has a finalizer.

ClassBlock *finalized_class(const char *name) {
  ClassBlock *cb = bg_method(std::string(name) + ".m()V")->clazz;
  // The value 1 only makes the pointer non-null, which is what the test needs. It is not the
  // address of a function and must not be called.
  cb->finalizer = reinterpret_cast<void *>(1);
  return cb;
}

// The two allocations name their classes differently: the first directly as Fin, the second
// through constant pool entry 2, which the test fills in. The closing move reads r3, which has
// nothing to do with either object, so its mark must remain in each row.
const char *kFinalizer =
    "B1: fall\n"
    "  NEW a:r0 class=Fin\n"
    "  VINVOKE/4 o3 - [a:r0]\n"
    "B2: return\n"
    "  NEW sub=2 a:r1\n"
    "  VINVOKE/4 o3 - [a:r1]\n"
    "  IMOVE i:r2 i:r3\n";

TEST_F(Livevar, FinalizerKeepsUsesFromBeingLast) {
  finalized_class("Fin");
  ClassBlock *other = finalized_class("Fin2");
  struct Row {
    const char *name;
    bool stale;
    bool finalizer;
    bool first_marked, second_marked;
  } rows[] = {
      {"valid chains", false, true, false, false},
      {"stale chains: the marks stay, later allocations are not examined", true, true, true, true},
      {"no finalizer", false, false, true, true},
  };
  for (const Row &row : rows) {
    minfo *mi = qt_build(kFinalizer);
    made.push_back(mi);
    uint64_t *cp = mi->mb->clazz->constantpool;
    cp[2] = reinterpret_cast<uint64_t>(other);
    other->finalizer = row.finalizer ? reinterpret_cast<void *>(1) : nullptr;
    bg_method("Fin.m()V")->clazz->finalizer = other->finalizer;
    // The chains must exist before the pass runs, because it follows them from an allocation to
    // the uses of the object. Setting the stale flag afterwards leaves the chains in place but
    // tells the pass not to rely on them.
    ref_reachdef(mi);
    if (row.stale) mi->flags |= MI_UD_STALE;
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
    EXPECT_EQ(marked(*reinterpret_cast<const opnd *>(quad_oprand_head(qt_at(mi, 1, 1)))),
              row.first_marked)
        << row.name;
    EXPECT_EQ((quad_oprand_head(qt_at(mi, 2, 1))->kind & OPND_LAST_USE) != 0, row.second_marked)
        << row.name;
    EXPECT_TRUE(marked(qt_at(mi, 2, 2)->slot[1])) << row.name;  // other uses keep theirs
    cp[2] = 0;
  }
  // The last row removed Fin's finalizer. Class blocks are looked up by name, so it is put back
  // here for later users of that name.
  finalized_class("Fin");
}

// Covers both places an operand can sit: the fixed slots of a quadruple and the linked list of a
// call. Matching goes by register and not by operand type, since r4 is allocated as a: and still
// loses its marks where it is read as i:.
TEST(LivevarFinalizer, AnalyzeCattrClearsOnlyTheAllocatedRegister) {
  minfo *mi = qt_build("B1: return\n");
  cattr *alloc = qt_quad(mi, "NEW a:r4");
  cattr *use = qt_quad(mi, "IOP2 i:r5 i:r4! i:r4!");
  cattr *other = qt_quad(mi, "IOP2 i:r4! i:r6! a:#4");
  cattr *list = qt_quad(mi, "VINVOKE - [a:r4! a:r7! a:arg(0,4)]");
  analyzeCattr(&use, &alloc);
  analyzeCattr(&other, &alloc);
  analyzeCattr(&list, &alloc);
  EXPECT_FALSE(use->slot[1].kind & OPND_LAST_USE);
  EXPECT_FALSE(use->slot[2].kind & OPND_LAST_USE);
  EXPECT_TRUE(other->slot[0].kind & OPND_LAST_USE);  // the destination is not touched
  EXPECT_TRUE(other->slot[1].kind & OPND_LAST_USE);
  oprand_node *n = quad_oprand_head(list);
  EXPECT_FALSE(n->kind & OPND_LAST_USE);
  EXPECT_TRUE(n->next->kind & OPND_LAST_USE);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Counts, marks and refusals.

TEST_F(Livevar, CountsAndCallMarks) {
  const char *text =
      "B1: fall\n"
      "  IINVOKE i:r0 []\n"
      "  VINVOKE - [i:r0]\n"
      "  nop\n"
      "B2: fall\n"
      "  LOP2 sub=12 l:r1 l:r1 l:r2\n"   // a long division calls a routine
      "  IGETFIELD i:r3 a:r4 w0=0x80000000\n"  // unresolved: a VM call
      "B3: return\n"
      "  IOP2 sub=1 i:r3 i:r3 i:#1\n";
  minfo *mi = qt_build(text);
  made.push_back(mi);
  cattr *removed = qt_quad(mi, "VINVOKE - []");
  removed->oflags |= OF_REMOVED;
  // The removed call takes the place of the nop, the third quadruple of block 1. Were it counted,
  // n_invoke would be 3 instead of 2.
  mi->bbattr[1]->cattr[2] = removed;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  // Starting from 5 separates adding from overwriting: two VM calls give 7 after the first run and
  // 9 after the second, whereas n_invoke is computed afresh and stays at 2.
  mi->n_jvmpi_hooks = 5;
  ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
  EXPECT_EQ(mi->n_invoke, 2u);
  EXPECT_EQ(mi->n_jvmpi_hooks, 7u);  // the division and the unresolved access, added
  EXPECT_TRUE(mi->bbattr[1]->flags2 & BB2_CALLS);
  // Block 2 contains no invoke at all, so the mark must come from the division and the unresolved
  // field access.
  EXPECT_TRUE(mi->bbattr[2]->flags2 & BB2_CALLS);
  EXPECT_FALSE(mi->bbattr[3]->flags2 & BB2_CALLS);
  ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
  EXPECT_EQ(mi->n_invoke, 2u);
  EXPECT_EQ(mi->n_jvmpi_hooks, 9u);  // accumulates over runs
}

TEST_F(Livevar, MayRaiseMarkIsSetOnlyWhenSomeQuadrupleMayRaise) {
  PassRun quiet = run("B1: return\n  IOP2 i:r0 i:r0 i:#1\n");
  EXPECT_FALSE(quiet.mi->mb->jit_flags & MBJ_MAY_RAISE);
  PassRun loud = run("B1: return\n  IALOAD o2 i:r0 a:r1 i:r2\n");
  EXPECT_TRUE(loud.mi->mb->jit_flags & MBJ_MAY_RAISE);
  PassRun check = run("B1: return\n  NULLCHECK - a:r1\n");
  EXPECT_TRUE(check.mi->mb->jit_flags & MBJ_MAY_RAISE);
  // Never cleared: a second run over code that cannot raise keeps it.
  quiet.mi->mb->jit_flags |= MBJ_MAY_RAISE | MBJ_COMPILED;
  // The second bit, MBJ_COMPILED, shows that the pass leaves the other flags in the word alone.
  EXPECT_EQ(dataflow_Q_livevar(quiet.mi, quiet.df), 0u);
  EXPECT_EQ(quiet.mi->mb->jit_flags & (MBJ_MAY_RAISE | MBJ_COMPILED), MBJ_MAY_RAISE | MBJ_COMPILED);
}

// Makes n blocks in a row; the entry and exit pads bring n_bb to n + 2. The 4096 registers need 64
// words for each set, and the move to r4095 uses the highest of them.
std::string chain_of_blocks(int n) {
  std::string t = "registers 4096\n";
  for (int b = 1; b < n; b++) t += "B" + std::to_string(b) + ": fall\n";
  t += "B" + std::to_string(n) + ": return\n  IMOVE i:r4095 i:#1\n";
  return t;
}

TEST_F(Livevar, WideSetsBeyondTheBoundAreRefused) {
  // 64 words x n_bb x 32 bytes: 256 blocks fit 524,288 exactly, 257 do not.
  PassRun fits = run(chain_of_blocks(254));
  EXPECT_EQ(fits.mi->n_bb, 256u);
  EXPECT_EQ(fits.result, 0u);
  EXPECT_FALSE(fits.mi->flags & MI_LIVEVAR_GAVE_UP);
  PassRun refused = run(chain_of_blocks(255));
  // The block count is checked so that the test stays exactly at the limit: 257 blocks need 64 x
  // 257 x 32 = 526,336 bytes, one block's worth too many.
  EXPECT_EQ(refused.mi->n_bb, 257u);
  EXPECT_EQ(refused.result, 1u);
  EXPECT_TRUE(refused.mi->flags & MI_LIVEVAR_GAVE_UP);
  EXPECT_FALSE(refused.df->flags & DF_IN_PROGRESS);
}

TEST_F(Livevar, FailedRecordsChangeNothing) {
  minfo *mi = qt_build("B1: return\n  IINVOKE i:r0! []\n");
  made.push_back(mi);
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  mi->n_invoke = 9;
  // The second argument is how many allocations still succeed first, so 0 makes the very next one
  // fail. The pass must obtain its records before it touches the method: the old count of 9, the
  // last-use mark and the block flags all stay as they were, and the gave-up flag is not set.
  fa_fail_alloc(mi->wmem_pass, 0);
  EXPECT_EQ(dataflow_Q_livevar(mi, df), 1u);
  EXPECT_EQ(mi->n_invoke, 9u);
  EXPECT_FALSE(mi->flags & MI_LIVEVAR_GAVE_UP);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  EXPECT_TRUE(marked(qt_at(mi, 1, 0)->slot[0]));
  EXPECT_FALSE(mi->bbattr[1]->flags2 & BB2_CALLS);
}

TEST_F(Livevar, HandlerSetMemoryFailureGivesUp) {
  const char *text =
      "registers 3\n"
      "B1: fall\n  IALOAD o2 i:r2 a:r0 i:r1\n"
      "B2: return\n"
      "B3: return\n  IRETURN ret i:r2\n"
      "eh B1 B2 -> B3\n";
  // The per-region array from the main pool.
  minfo *mi = qt_build(text);
  made.push_back(mi);
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  // The array of region sets is needed only with this flag, so without it the failure armed below
  // would not hit the intended allocation.
  df->flags = DF_REGION_HANDLER_SETS;
  fa_fail_alloc(mi->wmem, 0);
  EXPECT_EQ(dataflow_Q_livevar(mi, df), 1u);
  EXPECT_TRUE(mi->flags & MI_LIVEVAR_GAVE_UP);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  // The multiword form: the regions' vectors from the chain arena (the main pool's second piece).
  std::string wide = std::string("registers 70\n") + (text + 12);
  // The offset of 12 skips "registers 3\n", so the same program can be built with 70 variables and
  // thus with vectors.
  minfo *mw = qt_build(wide);
  made.push_back(mw);
  dfinfo *dw = ref_new_dfinfo(mw, 0x10000);
  dw->flags = DF_REGION_HANDLER_SETS;
  // One allocation from the main pool succeeds, the array for the regions, and the next one fails,
  // which is the one that backs their vectors.
  fa_fail_alloc(mw->wmem, 1);
  EXPECT_EQ(dataflow_Q_livevar(mw, dw), 1u);
  EXPECT_TRUE(mw->flags & MI_LIVEVAR_GAVE_UP);
  EXPECT_FALSE(dw->flags & DF_IN_PROGRESS);
}

// ---------------------------------------------------------------------------------------------
// The sets of regions outside the catch frames, of regions that list no handler, and of blocks
// without quadruples.

const char *kRegions =
    "registers 4\n"
    "B1: fall\n  IALOAD o2 i:r3 a:r0 i:r1\n"
    "B2: return\n  IRETURN ret i:r3\n"
    "B3: return\n  IRETURN ret i:r2\n"
    "eh B1 B2 -> B3\n";

// A try-region number outside the catch frames takes the variables of every handler entry.
TEST_F(Livevar, RegionOutsideTheCatchFramesTakesEveryHandler) {
  for (const char *width : {"registers 4\n", "registers 70\n"}) {
    minfo *mi = qt_build(std::string(width) + (kRegions + 12));
    made.push_back(mi);
    // The method has a single catch frame, so region 5 matches none. Block 1 then keeps r2, which
    // the only handler reads, next to the r0 and r1 of its load, giving {0,1,2}.
    mi->bbattr[1]->try_region = 5;
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    df->flags = DF_REGION_HANDLER_SETS;
    testing::internal::CaptureStderr();
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qt_live_text(mi, mi->bbattr[1]->live_in), "{0,1,2}") << width;
    // Only the multiword form reports the unknown region. The message gives the block, the
    // quadruple's index, the region number and the number of catch frames; the one-word form takes
    // the same set silently.
    EXPECT_EQ(err, mi->nlocals > 64 ? "bb=1, idx=0, _ehidx=5, ntry_minfo=1\n" : "");
  }
}

// Every region's set starts empty, also for a frame that lists no handler.
TEST_F(Livevar, RegionsWithoutHandlersHaveEmptySets) {
  const char *text =
      "B1: fall\n  IALOAD o2 i:r3 a:r0 i:r1\n"
      "B2: fall\n  IALOAD o2 i:r3 a:r0 i:r1\n"
      "B3: return\n  IRETURN ret i:r3\n"
      "B4: return\n  IRETURN ret i:r2\n"
      "B5: return\n  IRETURN ret i:r4\n"
      "eh B2 B3 -> B4\n"
      "eh B1 B2 -> B5\n";
  for (const char *width : {"registers 5\n", "registers 70\n"}) {
    minfo *mi = qt_build(std::string(width) + text);
    made.push_back(mi);
    ASSERT_EQ(mi->n_catchframe, 2u);
    // Emptying the frame after building leaves block 5 a handler entry that no region lists. Its
    // r4 therefore still counts in ehuse_all, {2,4}, but must not show up in region 1's set or in
    // block 1's in-set.
    mi->catchframe[1].count = 0;  // region 1 (block 1) lists no handler
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    df->flags = DF_REGION_HANDLER_SETS;
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
    ASSERT_NE(mi->ehuse_by_region, nullptr);
    // In the multiword form a zero element would mean that no vector exists. An empty region still
    // needs a real vector with no bits set, so the address is checked before it is read.
    if (mi->nlocals > 64) {
      ASSERT_NE(mi->ehuse_by_region[1], 0u);
    }
    EXPECT_EQ(qt_live_text(mi, mi->ehuse_by_region[1]), "{}") << width;
    EXPECT_EQ(qt_live_text(mi, mi->ehuse_by_region[0]), "{2}") << width;
    EXPECT_EQ(qt_live_text(mi, mi->ehuse_all), "{2,4}") << width;
    // B1 needs what B2's handler reads (B1 falls into B2), not what its own unlisted one does.
    EXPECT_EQ(qt_live_text(mi, mi->bbattr[1]->live_in), "{0,1,2}") << width;
  }
}

// Blocks without quadruples and pads get their out-set as both sets, and a peak.
TEST_F(Livevar, EmptyBlocksAndPadsGetSets) {
  const char *text =
      "B1: fall\n  IMOVE i:r0 i:#1\n  IMOVE i:r1 i:#2\n"
      "B2: fall\n"
      "B3: return\n  IOP2 sub=1 i:r2 i:r0 i:r1\n"
      "B4: return deleted\n";
  for (const char *width : {"registers 3\n", "registers 66\n"}) {
    minfo *mi = qt_build(std::string(width) + text);
    made.push_back(mi);
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u);
    EXPECT_EQ(qt_live_text(mi, mi->bbattr[2]->live_in), "{0,1}");
    EXPECT_EQ(qt_live_text(mi, mi->bbattr[2]->live_out), "{0,1}");
    EXPECT_EQ(mi->bbattr[2]->live_peak, 2);
    // Looks at the raw field before it is decoded: a vector address must not be zero, and a
    // one-word set must not be all ones. The deleted block has to end up with a proper empty set
    // in both forms.
    EXPECT_NE(mi->bbattr[4]->live_in, mi->nlocals > 64 ? 0u : ~0ull);
    EXPECT_EQ(qt_live_text(mi, mi->bbattr[4]->live_in), "{}");
    EXPECT_EQ(mi->bbattr[4]->live_peak, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Visiting order: nested subroutines run over the framework's order, and a dropped cache is
// rebuilt by the next run.

TEST_F(Livevar, NestedSubroutinesOverTheVisitingOrder) {
  const char *text =
      "registers 5\n"
      "B1: jsr B3\n  IMOVE i:r0 i:#1\n  JSR ->B3\n"
      "B2: return\n  IRETURN ret i:r1\n"
      "B3: jsr B5\n  IMOVE i:r2 i:r0\n  JSR sub=1 ->B5\n"
      "B4: ret\n  OTHERS/2\n"
      "B5: ret\n  IMOVE i:r1 i:r2\n  OTHERS/2\n";
  PassRun r = run(text);
  ASSERT_EQ(r.result, 0u);
  uint32_t n = 0, *list = nullptr;
  ASSERT_EQ(CreateDFSforDFQuadruple(r.mi, r.df, &n, &list), 1);
  std::vector<bool> seen(r.mi->n_bb);
  for (uint32_t k = 0; k < n; k++) seen[list[k]] = true;
  const std::vector<bool> visited = ref_visited(r.mi);
  // The bounds leave out block 0 and the last block, the entry and exit pads. Blocks 3 to 5 are
  // entered through jsr, so this checks that the order also reaches subroutines called from
  // subroutines.
  for (uint32_t b = 1; b + 1 < r.mi->n_bb; b++) {
    EXPECT_TRUE(seen[b]) << "B" << b;
    EXPECT_TRUE(visited[b]) << "B" << b;
  }
  EXPECT_EQ(ref_live_diff(ref_livevar_results(r.mi), ref_livevar(r.mi), true), "");
  DfsCacheT *first = r.df->dfs_cache;
  r.df->dfs_cache = nullptr;  // the driver drops the cache when the block graph changes
  ASSERT_EQ(dataflow_Q_livevar(r.mi, r.df), 0u);
  uint32_t n2 = 0, *list2 = nullptr;
  ASSERT_EQ(CreateDFSforDFQuadruple(r.mi, r.df, &n2, &list2), 1);
  // A different pointer proves that the order was built anew. Since the block graph has not
  // changed, the new list must still agree with the old one entry by entry.
  EXPECT_NE(r.df->dfs_cache, first);
  ASSERT_EQ(n2, n);
  for (uint32_t k = 0; k < n; k++) EXPECT_EQ(list2[k], list[k]);
}

}  // namespace
