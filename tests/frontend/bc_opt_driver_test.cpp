// The bytecode optimisation driver: the order and gates of its passes, seen through a log of the
// passes called, the compile-context and dataflow bits, the special entry block and the loop-table
// sort.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "frontend/bc_opt_driver.h"
#include "host/options.h"
#include "inliner.h"
#include "minfo.h"
#include "opcodes.h"
#include "support/block_graph.h"
#include "vmrecords.h"

namespace {
// Log of the wrapped passes in call order, with a space after each name, so expected strings end
// in a space too. make() empties it, so a case sees just what ran after its own setup.
std::string calls;
// Dataflow flags as they stood when the null check was last entered. make() does not reset this,
// so it means something only when the log shows that the null check ran.
uint32_t df_flags_at_nullcheck;
}  // namespace

// Relies on the linker's --wrap option: a call to the wrapped symbol lands in __wrap_, and __real_
// reaches the original. The C++ mangled names are spelled out under extern "C" so that they are
// not mangled a second time. The prototypes here must therefore match the real functions by hand.
// The void passes fit as well, since a void function may return a void call.
#define LOGGED(ret, mangled, name, params, args)         \
  extern "C" ret __real_##mangled params;                \
  extern "C" ret __wrap_##mangled params {               \
    calls += name " ";                                   \
    return __real_##mangled args;                        \
  }

LOGGED(int, _Z19switch_optimizationP5minfo, "switch", (minfo * m), (m))
LOGGED(int, _Z15construct_loopsP5minfo, "loops", (minfo * m), (m))
LOGGED(int, _Z18dataflow_classflowP5minfoP6dfinfoii, "classflow", (minfo * m, dfinfo *d, int a, int b),
       (m, d, a, b))
LOGGED(int, _Z17dataflow_typeflowP5minfoP6dfinfo, "typeflow", (minfo * m, dfinfo *d), (m, d))
LOGGED(int, _Z19dataflow_arraycheckP5minfoP6dfinfo, "arraycheck", (minfo * m, dfinfo *d), (m, d))
LOGGED(int, _Z18dataflow_privatizeP5minfoP6dfinfo, "privatize", (minfo * m, dfinfo *d), (m, d))
LOGGED(int, _Z22do_field_privatizationP5minfoPj, "fieldpriv", (minfo * m, uint32_t *c), (m, c))
LOGGED(void, _Z31check_and_replace_ideom_patternP5minfo, "idioms", (minfo * m), (m))
LOGGED(int, _Z38eliminate_unreachable_bb_by_dfs_searchP5minfo, "unreach", (minfo * m), (m))
LOGGED(void, _Z10remove_nopP5minfo, "remove_nop", (minfo * m), (m))
LOGGED(void, _Z17analyze_noret_jsrP5minfoPm, "noret", (minfo * m, uint64_t *s), (m, s))

extern "C" int __real__Z18dataflow_nullcheckP5minfoP6dfinfo(minfo *, dfinfo *);
// Written out instead of using LOGGED because the flags must be copied before the real pass runs
// and can change them.
extern "C" int __wrap__Z18dataflow_nullcheckP5minfoP6dfinfo(minfo *m, dfinfo *d) {
  calls += "nullcheck ";
  df_flags_at_nullcheck = d->flags;
  return __real__Z18dataflow_nullcheckP5minfoP6dfinfo(m, d);
}
// The inliner stand-in refuses; here it succeeds so that the rest of the sequence shows.
extern "C" int __wrap__Z10mi2_driverP5minfo(minfo *) {
  calls += "mi2 ";
  return 0;
}

namespace {

// The tests fill this with designated initialisers, which must follow the order of the fields
// here. A field left out keeps its default, so a case names just what differs.
struct DriverSetup {
  const char *name = "m";
  uint16_t access = 0;
  int blocks = 2;        // B1..Bn
  uint32_t n_code = 0;   // 0: as built
  uint16_t nlocals = 2;
  uint32_t options0 = 0, options1 = 0;
  uint32_t flags = 0;
  uint32_t n_invoke = 0;
  bool loop = false;
  bool work = false;     // the inliner has work: the root call-site list is not empty
};

// Everything the minfo points to besides its graph. The minfo holds addresses of these members, so
// the object is made on the heap, is not moved, and must outlive the minfo.
struct Ctx {
  minfo *mi;
  MethodBlock mb;
  crinfo cr{};
  dfinfo df{};
  MIainfoT *mia = nullptr;
  milist site{};
};

// Without a loop, blocks = 2 gives "B1: nop, B2: return". With a loop, B2 branches to itself and
// the return goes into an extra block: blocks = 4 gives B1 to B4 plus the return in B5. A loop
// needs blocks to be at least 2, or B2 would be defined twice.
std::string text_of(const DriverSetup &s) {
  std::string t;
  if (s.loop) {
    t = "B1: nop\nB2: nop if B2\n";
    for (int i = 3; i <= s.blocks; i++) t += "B" + std::to_string(i) + ": nop\n";
    t += "B" + std::to_string(s.blocks + 1) + ": return\nloop\nlevel B2 header=B2 entry=B2\n";
    return t;
  }
  for (int i = 1; i < s.blocks; i++) t += "B" + std::to_string(i) + ": nop\n";
  t += "B" + std::to_string(s.blocks) + ": return\n";
  return t;
}

Ctx *make(const DriverSetup &s) {
  bg_test_environment();
  auto *c = new Ctx;
  c->mi = bg_build(text_of(s));
  // Name and access are changed on a copy, which leaves the method block that came with the built
  // graph as it was.
  c->mb = *c->mi->mb;
  c->mb.name = s.name;
  c->mb.access = s.access;
  c->mi->mb = &c->mb;
  c->cr.mb = &c->mb;
  c->cr.options[0] = s.options0;
  c->cr.options[1] = s.options1;
  c->mi->crinfo = &c->cr;
  c->mi->dfinfo = &c->df;
  c->mi->nlocals = s.nlocals;
  // Added to the flags the graph builder set, not put in their place.
  c->mi->flags |= s.flags;
  c->mi->n_invoke = s.n_invoke;
  // Zero means "leave the count as built", so a test that wants a count of zero has to store it
  // after make().
  if (s.n_code) c->mi->n_code = s.n_code;
  if (s.work) {
    c->mia = new MIainfoT{};
    // The record itself is all zeroes; a non-null list head is what stands for work.
    c->mia->_root_mct.callees = &c->site;  // a root call-site list
    c->mi->miainfo = c->mia;
  }
  // Cleared last, so nothing logged while the graph was being built counts.
  calls.clear();
  return c;
}

// The minfo goes first, while the method block and contexts it points to still exist. mia is null
// unless the setup asked for work, and deleting null does nothing.
void done(Ctx *c) {
  bg_free(c->mi);
  delete c->mia;
  delete c;
}

// Bits for the second option word, options1.
constexpr uint32_t NDATAFLOW = 0x8000, NSWOPT = 0x10000, NPRIVATIZE = 0x10000000;
// The full dataflow sequence in its usual order.
const char *const kPasses = "classflow typeflow nullcheck arraycheck ";

// The labels count two blocks more than .blocks, so .blocks = 1 reads "3 blocks". The first three
// cases pin the size gate from both sides: at 3 blocks, 50 attributes skip the passes and 51 run
// them, while at 4 blocks even 2 attributes are enough.
TEST(BcOptDriver, DataflowGates) {
  struct Case {
    const char *what;
    DriverSetup s;
    std::string expect;
  } cases[] = {
      {"3 blocks, 50 attributes", {.blocks = 1, .n_code = 50}, ""},
      {"4 blocks", {.blocks = 2, .n_code = 2}, kPasses},
      {"3 blocks, 51 attributes", {.blocks = 1, .n_code = 51}, kPasses},
      {"<clinit>", {.name = "<clinit>", .blocks = 4}, ""},
      {"NDATAFLOW", {.blocks = 4, .options1 = NDATAFLOW}, ""},
      {"no locals", {.blocks = 4, .nlocals = 0}, "classflow "},
      {"instance method with a loop", {.blocks = 4, .loop = true},
       std::string("fieldpriv ") + kPasses},
      {"static method with a loop", {.access = ACC_STATIC, .blocks = 4, .loop = true}, kPasses},
      {"a call in the loop", {.blocks = 4, .n_invoke = 1, .loop = true}, kPasses},
      {"NPRIVATIZE", {.blocks = 4, .options1 = NPRIVATIZE, .loop = true}, kPasses},
      {"privatisation off", {.blocks = 4, .flags = MI_NO_PRIVATIZE, .loop = true}, kPasses},
  };
  for (const Case &k : cases) {
    Ctx *c = make(k.s);
    EXPECT_EQ(bytecode_optimization_driver(c->mi), 0) << k.what;
    EXPECT_EQ(calls, k.expect) << k.what;
    // Expected in every case, including those where no pass ran.
    EXPECT_TRUE(c->mi->flags & MI_BCOPT_DF) << k.what;
    if (!k.expect.empty()) {
      // All the bits of the mask must be set, not just some of them. This also covers the case
      // without locals, where classflow alone runs and n_vars is 0.
      EXPECT_EQ(c->df.flags & 0x247u, 0x247u) << k.what;
      EXPECT_EQ(c->df.n_vars, k.s.nlocals) << k.what;
    }
    // Decided by the null check and not by an empty log: the case without locals logs classflow
    // and still belongs in the else branch.
    if (k.expect.find("nullcheck") != std::string::npos) {
      EXPECT_EQ(df_flags_at_nullcheck & 0x8u, 0u) << k.what;
      EXPECT_FALSE(c->mi->flags & MI_BCOPT_NULLCHECK) << k.what;
    } else {
      // The bit is the reverse of what the log shows: set when the null check was skipped, clear
      // when it ran.
      EXPECT_TRUE(c->mi->flags & MI_BCOPT_NULLCHECK) << k.what;
    }
    done(c);
  }
}

TEST(BcOptDriver, MultiwordFlagFollowsTheLocalCount) {
  for (uint16_t n : {64, 65}) {
    // Each count starts with the flag in the wrong state: set for 64 and clear for 65. The driver
    // must therefore both clear it and set it, and 64 is the last count without it.
    Ctx *c = make({.blocks = 2, .nlocals = n, .flags = n == 64 ? MI_MULTIWORD : 0u});
    EXPECT_EQ(bytecode_optimization_driver(c->mi), 0);
    EXPECT_EQ((c->mi->flags & MI_MULTIWORD) != 0, n > 64) << n;
    done(c);
  }
}

TEST(BcOptDriver, DfPrivatizeWithoutSubroutines) {
  Ctx *c = make({.blocks = 4});
  setCompileOptions("DFPRIVATIZE");
  EXPECT_EQ(bytecode_optimization_driver(c->mi), 0);
  // Compared with kPasses, typeflow moves behind privatize, and the null check runs twice, once
  // before privatisation and once after typeflow.
  EXPECT_EQ(calls, "classflow nullcheck privatize typeflow nullcheck arraycheck ");
  done(c);
}

// The gates of the front half, over the whole driver.
TEST(BcOptDriver, PassGates) {
  // Together the expected strings give the order mi2, unreach, idioms, switch, loops. Reduced
  // optimisation and the 3-block method both leave just the loop construction. When the graph
  // already has a loop, construction is skipped and field privatisation shows up instead.
  struct Case {
    const char *what;
    DriverSetup s;
    std::string expect;
  } cases[] = {
      {"inliner with work", {.blocks = 2, .work = true}, "mi2 unreach idioms loops "},
      {"no work", {.blocks = 2}, "unreach idioms loops "},
      {"NINLINING", {.blocks = 2, .options0 = 0x1, .work = true}, "unreach idioms loops "},
      {"reduced", {.blocks = 2, .flags = MI_REDUCED_OPT, .work = true}, "loops "},
      {"switch", {.blocks = 2, .flags = MI_SWITCH}, "unreach idioms switch loops "},
      {"NSWOPT", {.blocks = 2, .options1 = NSWOPT, .flags = MI_SWITCH}, "unreach idioms loops "},
      {"switch, reduced", {.blocks = 2, .flags = MI_SWITCH | MI_REDUCED_OPT}, "loops "},
      {"3 blocks", {.blocks = 1}, "loops "},
      {"loops exist", {.blocks = 2, .loop = true}, "unreach idioms fieldpriv "},
  };
  for (const Case &k : cases) {
    Ctx *c = make(k.s);
    c->mi->n_code = 0;  // no dataflow passes
    c->mi->dfinfo = nullptr;
    EXPECT_EQ(bytecode_optimization(c->mi), 0) << k.what;
    EXPECT_EQ(calls, k.expect) << k.what;
    // The checker answers in text, and an empty string means it found nothing to report.
    EXPECT_EQ(check_block_graph(c->mi), "") << k.what;
    done(c);
  }
}

// NPSEUDOOP gates the idioms, then NBBDFSSORT the loops as well (options stay on once set).
TEST(BcOptDriver, OptionGates) {
  Ctx *c = make({.blocks = 3});
  setCompileOptions("NPSEUDOOP");
  c->mi->dfinfo = nullptr;
  EXPECT_EQ(bytecode_optimization(c->mi), 0);
  // The search for unreachable blocks disappears along with the idioms.
  EXPECT_EQ(calls, "loops ");
  done(c);
  c = make({.blocks = 3});
  setCompileOptions("NBBDFSSORT");
  c->mi->dfinfo = nullptr;
  EXPECT_EQ(bytecode_optimization(c->mi), 0);
  EXPECT_EQ(calls, "");
  done(c);
}

// The special entry block becomes block 1: one no-op, one predecessor (the entry pad).
TEST(BcOptDriver, SpecialEntryBlock) {
  Ctx *c = make({.blocks = 3});
  // Taken before the call, since the insertion changes both counts.
  uint32_t n = c->mi->n_bb, code = c->mi->n_code;
  ASSERT_EQ(alloc_a_special_entry_bbattr(c->mi), 0);
  minfo *mi = c->mi;
  EXPECT_EQ(mi->n_bb, n + 1);
  EXPECT_EQ(mi->n_code, code + 1);
  bbattr *b = mi->bbattr[1];
  EXPECT_EQ(mi->bbattr[0]->succ[0], 1);
  ASSERT_EQ(b->n_cattr, 1u);
  EXPECT_TRUE(cattr_is_nop(b->cattr[0]));
  EXPECT_EQ(b->cattr[0]->oflags & 0x100, 0x100);
  EXPECT_EQ(b->cattr[0]->cflags & 0x8, 0x8);
  EXPECT_EQ(b->n_pred, 1u);
  EXPECT_EQ(b->n_succ, 1u);
  // The former first block has moved up by one and is now block 2.
  EXPECT_EQ(b->succ[0], 2);
  EXPECT_EQ(b->frame_supplement, -2);
  EXPECT_EQ(b->try_region, -1);
  EXPECT_EQ(b->inline_index, -1);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_GOLDEN("bcopt_special_entry", dump_block_graph(mi));
  done(c);
}

// A loop that starts at the first block gets the special entry block as its pre-entry.
TEST(BcOptDriver, SpecialEntryBlockIsTheLoopsPreEntry) {
  bg_test_environment();
  // The loop header is the first block, so before the insertion the entry pad B0 serves as
  // pre-entry. Afterwards the header is block 2 and the pre-entry must be the new block 1.
  minfo *mi = bg_build("B1: nop if B1\nB2: return\nloop\nlevel B1 header=B1 entry=B1 pre=B0\n");
  ASSERT_EQ(mi->n_loop, 1u);
  ASSERT_EQ(alloc_a_special_entry_bbattr(mi), 0);
  lattr *l = mi->linfo[0]->outermost;
  ASSERT_NE(l->pre_entry, nullptr);
  EXPECT_EQ(l->pre_entry->block, mi->bbattr[1]);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_GOLDEN("bcopt_special_entry_loop", dump_block_graph(mi));
  bg_free(mi);
}

// Three loops out of order: sorted by top, re-indexed, exit-link words cleared, flat members
// marked.
TEST(BcOptDriver, SortLoopTable) {
  bg_test_environment();
  minfo *mi = bg_build(
      "B1: nop if B1\nB2: nop if B2\nB3: nop if B3\nB4: return\n"
      "loop flat\nlevel B3 header=B3 entry=B3\n"
      "loop flat\nlevel B1 header=B1 entry=B1\n"
      "loop\nlevel B2 header=B2 entry=B2\n");
  ASSERT_EQ(mi->n_loop, 3u);
  for (int i = 1; i <= 3; i++) {
    // A non-zero mark, so that the zero checked below can only come from the sort.
    mi->bbattr[i]->exit_link = 7;
    // Both bits are removed first, so any found afterwards were set by the sort.
    mi->bbattr[i]->flags &= ~(BB_LOOP | BB_FLAT_LOOP);
  }
  jit_sort_loop_table(mi);
  for (uint32_t i = 0; i < 3; i++) {
    // The table was built with tops 3, 1, 2 and must come out as 1, 2, 3, which puts the loop of
    // block i + 1 at index i.
    EXPECT_EQ(mi->linfo[i]->outermost->top, int32_t(i + 1));
    EXPECT_EQ(mi->linfo[i]->index, i);
    EXPECT_EQ(mi->bbattr[i + 1]->loop_index, int16_t(i));
    EXPECT_EQ(mi->bbattr[i + 1]->exit_link, 0u);
  }
  EXPECT_EQ(mi->bbattr[1]->flags & 3u, 3u);
  EXPECT_EQ(mi->bbattr[3]->flags & 3u, 3u);
  // The loop at B2 is not flat, so the sort leaves its bits as they were cleared above.
  EXPECT_EQ(mi->bbattr[2]->flags & 3u, 0u);
  bg_free(mi);
}

// Without loops neither the sort nor the loop-record repair runs.
TEST(BcOptDriver, NoLoopsNoSort) {
  Ctx *c = make({.blocks = 2});
  c->mi->n_dfs = 1;  // would make the repair run if loops existed
  EXPECT_EQ(bytecode_optimization_driver(c->mi), 0);
  EXPECT_EQ(c->mi->n_loop, 0u);
  done(c);
}

}  // namespace
