// The quadruple null check: the first pass's rows, the fixed points against an independent solver
// of the equations on random graphs (one-word and multiword), goldens of the last step (checked by
// hand), the entry's switches and bounds, and two compilations at once.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/nullcheck.h"
#include "dataflow/nullcheck_sets.h"
#include "dataflow/nullcheck_variants.h"
#include "host/options.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"
#include "support/random_graph.h"
#include "vmrecords.h"

using qnullcheck::ginfo;
using qnullcheck::NullcheckBlockSets;

namespace {

dfinfo *new_df(minfo *mi) {
  jit_quadruple_initialize();
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  mi->dfinfo = df;
  return df;
}

// The method's blocks as the dump prints them (without its two header lines).
std::string blocks(minfo *mi) {
  std::string s = quad_dump_text(mi);
  size_t at = s.find('\n');
  at = s.find('\n', at + 1);
  return s.substr(at + 1);
}

uint32_t count_checks(minfo *mi) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      if (!(q->oflags & OF_REMOVED) && cattr_opcode(q) == OPC_NULLCHECK) n++;
    }
  return n;
}

// Builds the method, asks for the pass as copy propagation does, runs it.
struct Ran {
  minfo *mi;
  dfinfo *df;
  std::string before, after;
  int result;
};
Ran run(const std::string &text, void (*prepare)(minfo *) = nullptr) {
  minfo *mi = qt_build(text);
  if (prepare) prepare(mi);
  dfinfo *df = new_df(mi);
  Ran r{mi, df, blocks(mi), "", 0};
  df->flags |= DF_HAS_NULLCHECK;
  r.result = dataflow_Q_nullcheck(mi, df);
  r.after = blocks(mi);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  EXPECT_FALSE(df->flags & DF_HAS_NULLCHECK);
  EXPECT_EQ(check_block_graph(mi), "") << r.after;
  return r;
}

void golden(const char *name, const std::string &text, void (*prepare)(minfo *) = nullptr) {
  Ran r = run(text, prepare);
  EXPECT_EQ(r.result, 0);
  EXPECT_GOLDEN(name, "---- before\n" + r.before + "---- after\n" + r.after);
  qt_free(r.mi);
}

// The fake classes java/lang/String and java/lang/StringBuffer made final, as the class library's are
// (java/lang/StringJoiner stays as it is).
void final_string_classes(minfo *mi) {
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      if (cattr_opcode(q) != OPC_AINVOKE || !q->constant) continue;
      auto *m = reinterpret_cast<MethodBlock *>(q->constant);
      if (m->clazz && (!strcmp(m->clazz->name, "java/lang/String") || !strcmp(m->clazz->name, "java/lang/StringBuffer")))
        m->clazz->access |= ACC_FINAL;
    }
}
void static_method(minfo *mi) { mi->mb->access |= ACC_STATIC; }
void slot0_stored(minfo *mi) { mi->flags |= MI_NO_PRIVATIZE; }

// ---------------------------------------------------------------------------------------------
// The first pass: straight-line rows (one block, so the first pass does everything). Each row
// gives the code of B1 and the checks that remain.

struct Row {
  const char *name;
  const char *code;
  uint32_t checks_left;
  void (*prepare)(minfo *) = nullptr;
};

TEST(NullcheckFirstPass, StraightLineRows) {
  const Row rows[] = {
      {"a repeated check goes", "  NULLCHECK - a:r1\n  IGETFIELD i:r2 a:r1\n  NULLCHECK - a:r1\n  IGETFIELD i:r3 a:r1\n", 1},
      {"an assignment between keeps both",
       "  NULLCHECK - a:r1\n  AGETFIELD a:r1 a:r1\n  NULLCHECK - a:r1\n  IGETFIELD i:r3 a:r1\n", 2},
      {"a dereference makes its base known", "  IGETFIELD i:r2 a:r1\n  NULLCHECK - a:r1\n", 0},
      {"a new object is known", "  NEW a:r1 class=Foo\n  NULLCHECK - a:r1\n", 0},
      {"a new array is known", "  NEWARRAY a:r1 i:#5\n  NULLCHECK - a:r1\n", 0},
      {"a string constant is known", "  SCONST a:r1\n  NULLCHECK - a:r1\n", 0},
      {"a copy of a known register is known", "  NEW a:r1 class=Foo\n  AMOVE a:r2 a:r1\n  NULLCHECK - a:r2\n", 0},
      {"a copy of an unknown register is not", "  AMOVE a:r2 a:r1\n  NULLCHECK - a:r2\n", 1},
      {"the receiver is known", "  NULLCHECK - a:r0\n", 0},
      {"the receiver of a static method is not", "  NULLCHECK - a:r0\n", 1, static_method},
      {"the receiver when slot 0 is stored into is not", "  NULLCHECK - a:r0\n", 1, slot0_stored},
      {"a checked receiver slot is known", "  NULLCHECK - a:r0\n  NULLCHECK - a:r0\n", 1, slot0_stored},
      {"StringBuffer.toString gives a known result",
       "  AINVOKE/4 sub=0 cf=4 a:r4 [a:arg(0,0)] callee=java/lang/StringBuffer.toString()Ljava/lang/String;\n"
       "  NULLCHECK - a:r4\n",
       0, final_string_classes},
      {"String.valueOf(int) gives a known result",
       "  AINVOKE/1 sub=0 a:r4 [i:arg(0,0)] callee=java/lang/String.valueOf(I)Ljava/lang/String;\n  NULLCHECK - a:r4\n",
       0, final_string_classes},
      {"String.valueOf(Object) may give null",
       "  AINVOKE/1 sub=0 a:r4 [a:arg(0,0)] callee=java/lang/String.valueOf(Ljava/lang/Object;)Ljava/lang/String;\n"
       "  NULLCHECK - a:r4\n",
       1, final_string_classes},
      {"a method of a class that is not final gives nothing",
       "  AINVOKE/4 sub=0 a:r4 [a:arg(0,0)] callee=java/lang/StringJoiner.toString()Ljava/lang/String;\n"
       "  NULLCHECK - a:r4\n",
       1, final_string_classes},
      {"another method name gives nothing",
       "  AINVOKE/4 sub=0 a:r4 [a:arg(0,0)] callee=java/lang/String.intern()Ljava/lang/String;\n  NULLCHECK - a:r4\n",
       1, final_string_classes},
      {"an unresolved call gives nothing",
       "  AINVOKE/4 sub=0 a:r4 [a:arg(0,0)] callee=java/lang/String.toString()Ljava/lang/String; w0=0x80000000\n"
       "  NULLCHECK - a:r4\n",
       1, final_string_classes},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Ran x = run(std::string("method Test.m(Ljava/lang/Object;)V\nregisters 6\nB1: return\n") + r.code + "  OTHERS/1\n",
                r.prepare);
    EXPECT_EQ(count_checks(x.mi), r.checks_left) << x.after;
    EXPECT_EQ(x.result, 0);
    qt_free(x.mi);
  }
}

TEST(NullcheckFirstPass, NothingToUseRunsOnce) {
  Ran x = run("method Test.m(I)V static\nregisters 4\nB1: return\n  IOP2 sub=1 i:r1 i:r0 i:r0\n  OTHERS/1\n");
  EXPECT_TRUE(x.mi->flags & MI_NULLCHECK_RAN);
  // A check added afterwards is not looked at again in this compilation.
  qt_code(x.mi, 1, "NULLCHECK - a:r2; NULLCHECK - a:r2; OTHERS/1");
  x.df->flags |= DF_HAS_NULLCHECK;
  EXPECT_EQ(dataflow_Q_nullcheck(x.mi, x.df), 0);
  EXPECT_EQ(count_checks(x.mi), 2u);
  qt_free(x.mi);
}

TEST(NullcheckFirstPass, AReceiverAfterALoopThatStoresIntoIt) {
  // The loop body assigns r0; after the loop r0 is dereferenced. Slot 0 never stored into: every
  // join knows r0 and the check goes. Stored into: the check stays.
  const char *text =
      "method Test.m(I)V\nregisters 4\n"
      "B1: fall\n  IOP2 sub=1 i:r2 i:r1 i:r1\n"
      "B2: if B4\n  ICMP1 sub=2 - i:r2 ->B4\n"
      "B3: goto B2\n  AGETSTATIC a:r0 class=Test\n  IOP2 sub=2 i:r2 i:r2 i:#1\n  GOTO ->B2\n"
      "B4: return\n  NULLCHECK - a:r0\n  IGETFIELD i:r3 a:r0\n  OTHERS/1\n";
  Ran kept = run(text);
  EXPECT_EQ(count_checks(kept.mi), 0u) << kept.after;
  Ran stored = run(text, slot0_stored);
  EXPECT_EQ(count_checks(stored.mi), 1u) << stored.after;
  EXPECT_FALSE(stored.mi->bbattr[4]->cattr[0]->oflags & OF_REMOVED) << stored.after;
  qt_free(kept.mi);
  qt_free(stored.mi);
}

// ---------------------------------------------------------------------------------------------
// Goldens of the whole pass.

TEST(NullcheckGolden, CompareWithNullFolds) {
  // After a join, dereferenced before: "branch when null" goes (and the edge to B5), "branch when
  // non-null" becomes a goto (and the kept successor loses its rare-path mark).
  golden("nullcheck_fold_delete",
         "method Test.m(Ljava/lang/Object;I)V static\nregisters 4\n"
         "B1: if B3\n  ICMP1 sub=2 - i:r1 ->B3\n"
         "B2: fall\n  IOP2 sub=1 i:r2 i:r1 i:r1\n"
         "B3: if:OPC_ACMP1/2 B5\n  IGETFIELD i:r2 a:r0\n  ACMP1 sub=2 - a:r0 ->B5\n"
         "B4: return\n  OTHERS/1\n"
         "B5: return\n  OTHERS/1\n");
  golden("nullcheck_fold_goto",
         "method Test.m(Ljava/lang/Object;I)V static\nregisters 4\n"
         "B1: if B3\n  ICMP1 sub=2 - i:r1 ->B3\n"
         "B2: fall\n  IOP2 sub=1 i:r2 i:r1 i:r1\n"
         "B3: if:OPC_ACMP1/3 B5\n  IGETFIELD i:r2 a:r0\n  ACMP1 sub=3 - a:r0 ->B5\n"
         "B4: return rare\n  OTHERS/1\n"
         "B5: return rare\n  OTHERS/1\n");
}

TEST(NullcheckGolden, CompareEdgesMakeTheirSideKnown) {
  // if (x == null) goto B3; B2 knows x. if (o instanceof T) B5 knows o.
  golden("nullcheck_edges",
         "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)V static\nregisters 4\n"
         "B1: if:OPC_ACMP1/2 B3\n  ACMP1 sub=2 - a:r0 ->B3\n"
         "B2: fall\n  NULLCHECK - a:r0\n  IGETFIELD i:r2 a:r0\n"
         "B3: if B5\n  NULLCHECK - a:r0\n  INSTANCEOF i:r3 a:r1 class=Foo\n  ICMP1 sub=3 - i:r3 ->B5\n"
         "B4: return\n  OTHERS/1\n"
         "B5: return\n  NULLCHECK - a:r1\n  IGETFIELD i:r2 a:r1\n  OTHERS/1\n");
}

TEST(NullcheckGolden, MovesStopAtTheLatestAssignmentOrBarrier) {
  // The check of r1 moves to just after the field store (the later of the assignment and the
  // store); the check of r2 goes in front of the cast of r2, which gets the mark.
  golden("nullcheck_moves",
         "method Test.m(Ljava/lang/Object;)V static\nregisters 6\n"
         "B1: if B3\n  ICMP1 sub=2 - i:r3 ->B3\n"
         "B2: fall\n  IGETFIELD i:r5 a:r1\n"
         "B3: return\n"
         "  AGETSTATIC a:r1 class=Test\n  IPUTSTATIC - i:r3 class=Test\n  IOP2 sub=1 i:r4 i:r3 i:r3\n"
         "  NULLCHECK - a:r1\n  IGETFIELD i:r5 a:r1\n"
         "  CHECKCAST o3 - a:r2 class=Foo\n  IOP2 sub=1 i:r4 i:r3 i:r3\n  NULLCHECK - a:r2\n  IGETFIELD i:r5 a:r2\n"
         "  OTHERS/1\n");
}

TEST(NullcheckGolden, NoMoveInATryRange) {
  golden("nullcheck_try",
         "method Test.m(Ljava/lang/Object;)V static\nregisters 6\n"
         "B1: fall\n  IPUTSTATIC - i:r3 class=Test\n  IOP2 sub=1 i:r4 i:r3 i:r3\n  NULLCHECK - a:r1\n  IGETFIELD i:r5 a:r1\n"
         "B2: return\n  OTHERS/1\n"
         "B3: return\n  OTHERS/1\n"
         "eh B1 B2 -> B3\n");
}

TEST(NullcheckGolden, CastsAndTypeTests) {
  // A cast of null goes; instanceof and a cast of a known register get the mark, those of a
  // register not known do not.
  golden("nullcheck_casts",
         "method Test.m(Ljava/lang/Object;Ljava/lang/Object;)V static\nregisters 6\n"
         "B1: if B3\n  ICMP1 sub=2 - i:r3 ->B3\n"
         "B2: fall\n  NULLCHECK - a:r1\n  IGETFIELD i:r5 a:r1\n"
         "B3: return\n  CHECKCAST o3 - a:#0 class=Foo\n  IGETFIELD i:r5 a:r1\n"
         "  INSTANCEOF i:r4 a:r1 class=Foo\n  CHECKCAST o3 - a:r1 class=Foo\n"
         "  INSTANCEOF i:r4 a:r2 class=Foo\n  CHECKCAST o3 - a:r2 class=Foo\n  OTHERS/1\n");
}

TEST(NullcheckGolden, ChecksNeededOnEveryPathAreAdded) {
  // Both arms check r1 first: the check is added at the end of B1, before its branch, and both
  // arms' checks go.
  golden("nullcheck_insert",
         "method Test.m(Ljava/lang/Object;I)V static\nregisters 6\n"
         "B1: if B3\n  IOP2 sub=1 i:r4 i:r2 i:r2\n  ICMP1 sub=2 - i:r4 ->B3\n"
         "B2: goto B4\n  NULLCHECK - a:r1\n  IGETFIELD i:r5 a:r1\n  GOTO ->B4\n"
         "B3: fall\n  NULLCHECK - a:r1\n  IGETFIELD i:r3 a:r1\n"
         "B4: return\n  OTHERS/1\n");
}

TEST(NullcheckGolden, AddedChecksGoBeforeAFusedCompare) {
  // The block ends in a long compare-and-branch followed by the removed compare that fusion left:
  // the new check goes before the branch.
  golden("nullcheck_insert_fused",
         "method Test.m(Ljava/lang/Object;JJ)V static\nregisters 8\n"
         "B1: if:OPC_LCMP2_JMP B3\n  IOP2 sub=1 i:r6 i:r6 i:r6\n  LCMP2_JMP sub=2 - l:r2 l:r4 ->B3\n  nop\n"
         "B2: goto B4\n  NULLCHECK - a:r1\n  IGETFIELD i:r6 a:r1\n  GOTO ->B4\n"
         "B3: fall\n  NULLCHECK - a:r1\n  IGETFIELD i:r7 a:r1\n"
         "B4: return\n  OTHERS/1\n");
}

TEST(NullcheckGolden, NothingMovesAboveALoopThatMayNotEnd) {
  // while (flag == 0) {} r1.f: the loop checks nothing, so the check stays after it.
  golden("nullcheck_spin_loop",
         "method Test.m(Ljava/lang/Object;)V static\nregisters 6\n"
         "B1: fall\n  IOP2 sub=1 i:r4 i:r2 i:r2\n"
         "B2: if B2\n  IGETSTATIC i:r3 class=Test\n  ICMP1 sub=2 - i:r3 ->B2\n"
         "B3: return\n  NULLCHECK - a:r1\n  IGETFIELD i:r5 a:r1\n  OTHERS/1\n");
}

TEST(NullcheckGolden, ReturnsAnticipateNothingFromTheExit) {
  // if (c) { x = v.val; v = pool[0]; return x } if (d) w.f = 1; return v.val: the exit pad lists
  // its predecessors, which are no successors: no check of v is added after v is assigned.
  golden("nullcheck_exit_pad",
         "method Test.m(Ljava/lang/Object;II)I static\nregisters 8\n"
         "B1: if B3\n  ICMP1 sub=2 - i:r1 ->B3\n"
         "B2: return\n  NULLCHECK - a:r0\n  IGETFIELD i:r4 a:r0\n  AGETSTATIC a:r0 class=Test\n"
         "  APUTSTATIC - a:r0 class=Test\n  IRETURN ret i:r4\n"
         "B3: if B5\n  ICMP1 sub=2 - i:r2 ->B5\n"
         "B4: fall\n  NULLCHECK - a:r3\n  IPUTFIELD - a:r3 i:r2\n"
         "B5: return\n  NULLCHECK - a:r0\n  IGETFIELD i:r4 a:r0\n  IRETURN ret i:r4\n");
}

// ---------------------------------------------------------------------------------------------
// The entry.

TEST(NullcheckEntry, SwitchesAndBounds) {
  const char *text =
      "method Test.m(Ljava/lang/Object;)V static\nregisters 4\nB1: return\n"
      "  NULLCHECK - a:r1\n  NULLCHECK - a:r1\n  OTHERS/1\n";
  {  // not asked for: nothing
    minfo *mi = qt_build(text);
    dfinfo *df = new_df(mi);
    EXPECT_EQ(dataflow_Q_nullcheck(mi, df), 0);
    EXPECT_EQ(count_checks(mi), 2u);
    qt_free(mi);
  }
  {  // NQNULLCHECK
    minfo *mi = qt_build(text);
    dfinfo *df = new_df(mi);
    df->flags |= DF_HAS_NULLCHECK;
    bg_set_option("NQNULLCHECK", true);
    EXPECT_EQ(dataflow_Q_nullcheck(mi, df), 0);
    bg_set_option("NQNULLCHECK", false);
    EXPECT_EQ(count_checks(mi), 2u);
    qt_free(mi);
  }
  {  // asked for: the repeated check goes
    Ran x = run(text);
    EXPECT_EQ(count_checks(x.mi), 1u);
    qt_free(x.mi);
  }
}

// A chain of n blocks, each checking r1 after assigning nothing: with the receiver register r1 known
// nowhere, a join in the middle makes the fixed points run.
std::string many_blocks(int n, int registers) {
  std::string s = "method Test.m(Ljava/lang/Object;I)V static\nregisters " + std::to_string(registers) + "\n";
  s += "B1: if B3\n  ICMP1 sub=2 - i:r0 ->B3\n";
  s += "B2: fall\n  NULLCHECK - a:r1\n  IGETFIELD i:r2 a:r1\n";
  for (int b = 3; b < n; b++) s += "B" + std::to_string(b) + ": fall\n  NULLCHECK - a:r1\n  IGETFIELD i:r2 a:r1\n";
  s += "B" + std::to_string(n) + ": return\n  NULLCHECK - a:r1\n  OTHERS/1\n";
  return s;
}

TEST(NullcheckEntry, BlockCountsAndWidths) {
  struct Case {
    int blocks, registers;
    uint32_t checks_left;
  } cases[] = {
      {126, 8, 1},    // 128 blocks with the pads: the frame's buffer
      {127, 8, 1},    // 129: records from the arena
      {40, 100, 1},   // multiword sets
      {4097, 70, 4096},  // 65 to 128 registers and 4,099 blocks: sets above 512 KiB, skipped
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blocks);
    Ran x = run(many_blocks(c.blocks, c.registers));
    EXPECT_EQ(x.mi->n_bb, uint32_t(c.blocks + 2));
    // The check is added to B1 (before its branch) and every later one goes.
    EXPECT_EQ(count_checks(x.mi), c.checks_left) << (c.blocks < 200 ? x.after : "");
    qt_free(x.mi);
  }
}

TEST(NullcheckEntry, TwoCompilationsAtOnce) {
  const std::string text = many_blocks(60, 8), wide = many_blocks(30, 90);
  minfo *a = qt_build(text), *b = qt_build(wide);
  dfinfo *da = new_df(a), *db = new_df(b);
  for (int round = 0; round < 20; round++) {
    da->flags |= DF_HAS_NULLCHECK;
    db->flags |= DF_HAS_NULLCHECK;
    a->flags &= ~MI_NULLCHECK_RAN;
    b->flags &= ~MI_NULLCHECK_RAN;
    std::thread t1([&] { EXPECT_EQ(dataflow_Q_nullcheck(a, da), 0); });
    std::thread t2([&] { EXPECT_EQ(dataflow_Q_nullcheck(b, db), 0); });
    t1.join();
    t2.join();
    EXPECT_EQ(count_checks(a), 1u);
    EXPECT_EQ(count_checks(b), 1u);
  }
  qt_free(a);
  qt_free(b);
}

// ---------------------------------------------------------------------------------------------
// The fixed points against an independent solver of the equations, from the local sets the first
// pass leaves.

using Set = std::vector<bool>;

struct RefSolver {
  minfo *mi;
  ginfo *g;
  uint32_t W;
  bool xfer_full;
  std::vector<Set> exposed, barrier, gen, def, ant_in, ant_out, insert, avail_in, avail_out;

  Set get(uint64_t &slot) const {
    Set s(W);
    const uint64_t *p = W > 64 ? reinterpret_cast<const uint64_t *>(slot) : &slot;
    for (uint32_t v = 0; v < W; v++) s[v] = (p[v / 64] >> (63 - v % 64)) & 1;
    return s;
  }
  std::vector<uint32_t> succs(uint32_t b) const {
    std::vector<uint32_t> r;
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++) r.push_back(uint32_t(std::abs(bb->succ[k])));
    return r;
  }
  void solve(const std::vector<bool> &pinned) {
    const uint32_t n = mi->n_bb;
    auto sets = [&](int k) {
      std::vector<Set> r(n, Set(W));
      for (uint32_t b = 0; b < n; b++) r[b] = get((&g->blocks[b].exposed)[k]);
      return r;
    };
    exposed = sets(0);
    barrier = sets(1);
    gen = sets(5);
    def = sets(6);
    std::vector<uint32_t> list(g->list + 1, g->list + g->count);
    // Least fixed point of the anticipation.
    ant_in.assign(n, Set(W));
    ant_out.assign(n, Set(W));
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t b : list) {
        const auto ss = succs(b);
        Set o(W, !ss.empty());
        for (uint32_t s : ss)
          for (uint32_t v = 0; v < W; v++) o[v] = o[v] && ant_in[s][v];
        if (!ss.empty()) ant_out[b] = o;
        Set in(W);
        if (!pinned[b])
          for (uint32_t v = 0; v < W; v++) in[v] = exposed[b][v] || (ant_out[b][v] && !barrier[b][v]);
        if (in != ant_in[b]) ant_in[b] = in, changed = true;
      }
    }
    // Earliest points.
    insert.assign(n, Set(W));
    for (uint32_t s : succs(0)) insert[s] = Set(W, true);
    for (uint32_t b : list)
      for (uint32_t s : succs(b))
        for (uint32_t v = 0; v < W; v++) insert[s][v] = insert[s][v] || !ant_out[b][v];
    std::vector<Set> gen2 = gen;
    for (uint32_t b : list)
      for (uint32_t v = 0; v < W; v++) {
        insert[b][v] = insert[b][v] && ant_out[b][v] && !gen[b][v] && !(mi->bbattr[b]->flags & BB_DELETED);
        gen2[b][v] = gen[b][v] || insert[b][v];
      }
    // Availability: the greatest fixed point below the starting sets.
    std::vector<Set> start(n, Set(W, true));
    for (uint32_t b : list) {
      const auto ss = succs(b);
      if (ss.size() == 1 && ss[0] == b) start[b] = Set(W);
    }
    const auto entry = succs(0);
    for (uint32_t s : entry) start[s] = Set(W);
    if (!entry.empty() && !(mi->mb->access & ACC_STATIC)) start[entry[0]][0] = true;
    avail_in = start;
    avail_out.assign(n, Set(W, true));
    for (bool changed = true; changed;) {
      changed = false;
      for (uint32_t b : list) {
        const bbattr *bb = mi->bbattr[b];
        const bool full = xfer_full && (bb->flags2 & 0x2000) && !(bb->flags2 & 0x100000);
        Set o(W);
        for (uint32_t v = 0; v < W; v++) o[v] = gen2[b][v] || ((full || avail_in[b][v]) && !def[b][v]);
        if (o != avail_out[b]) avail_out[b] = o, changed = true;
      }
      std::vector<Set> in = start;
      for (uint32_t b : list) {
        const qnullcheck::NullEdgeT e = g->edges ? g->edges[b] : qnullcheck::NullEdgeT{0, 0};
        for (uint32_t s : succs(b))
          for (uint32_t v = 0; v < W; v++)
            in[s][v] = in[s][v] && (avail_out[b][v] || (e.target && s == e.target && v == e.var));
      }
      if (in != avail_in) avail_in = in, changed = true;
    }
    bool candidates = false;
    for (uint32_t b : list)
      for (uint32_t v = 0; v < W; v++) candidates = candidates || insert[b][v];
    if (!candidates) return;
    for (uint32_t b : list) {
      Set any(W);
      for (uint32_t s : succs(b))
        for (uint32_t v = 0; v < W; v++) any[v] = any[v] || avail_in[s][v];
      for (uint32_t v = 0; v < W; v++) insert[b][v] = insert[b][v] && (def[b][v] || !avail_in[b][v]) && any[v];
    }
  }
};

// Random quadruples before each block's terminator: checks, dereferences, assignments of fresh,
// copied and loaded references, field stores, casts and calls.
void add_random_code(minfo *mi, std::mt19937_64 &rng, uint32_t vars) {
  auto r = [&](uint32_t n) { return uint32_t(rng() % n); };
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_DELETED) continue;
    std::vector<cattr *> code;
    const uint32_t n = r(6);
    for (uint32_t k = 0; k < n; k++) {
      const std::string v = std::to_string(r(vars)), u = std::to_string(r(vars));
      std::string line;
      switch (r(9)) {
        case 0: case 1: case 2: line = "NULLCHECK - a:r" + v; break;
        case 3: line = "IGETFIELD i:r" + std::to_string(vars) + " a:r" + v; break;
        case 4: line = "AMOVE a:r" + v + " a:r" + u; break;
        case 5: line = "NEW a:r" + v + " class=Foo"; break;
        case 6: line = "IPUTFIELD - a:r" + v + " i:r" + std::to_string(vars); break;
        case 7: line = "CHECKCAST o3 - a:r" + v + " class=Foo"; break;
        default: line = "AGETSTATIC a:r" + v + " class=Test"; break;
      }
      code.push_back(qt_quad(mi, line));
    }
    for (uint32_t i = 0; i < bb->n_cattr; i++) code.push_back(bb->cattr[i]);
    auto **t = static_cast<cattr **>(calloc(code.size() + 1, sizeof(cattr *)));
    for (size_t i = 0; i < code.size(); i++) t[i] = code[i];
    bb->cattr = t;
    bb->n_cattr = bb->cattr_capacity = uint32_t(code.size());
  }
}

void fixed_points_agree(uint64_t seed, uint32_t vars, uint32_t width) {
  RandomGraphOptions opt;
  opt.body_blocks = 4 + int(seed % 14);
  opt.handlers = int(seed % 3);
  opt.pass_nothing = 10;
  RandomGraph rg = rg_generate(seed, opt);
  minfo *mi = rg.mi;
  mi->nlocals = uint16_t(width);
  std::mt19937_64 rng(seed);
  add_random_code(mi, rng, vars);
  if (seed % 2) mi->mb->access |= ACC_STATIC;
  dfinfo *df = new_df(mi);
  ginfo g{};
  g.df = df;
  g.nvars = width;
  df->arena.top = df->arena.size;
  std::vector<NullcheckBlockSets> recs(mi->n_bb);
  g.blocks = recs.data();
  const uint32_t W = (width + 63) / 64;
  std::vector<uint64_t> area(width > 64 ? size_t(W) * 8 * mi->n_bb : 0);
  for (uint32_t b = 0; width > 64 && b < mi->n_bb; b++)
    for (int k = 0; k < 8; k++) (&recs[b].exposed)[k] = reinterpret_cast<uint64_t>(&area[(size_t(b) * 8 + k) * W]);
  ASSERT_TRUE(CreateDFSforDFQuadruple(mi, df, &g.count, &g.list));
  const bool multi = width > 64;
  const uint32_t go = multi ? Nullcheck_Init_Dataflow_V(mi, &g) : Nullcheck_Init_Dataflow_B(mi, &g);
  if (!go) {
    bg_free(mi);
    return;
  }
  std::vector<bool> pinned(mi->n_bb);
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const lattr *m = mi->linfo[l]->outermost;
    if (m && m->n_exit == 0)
      for (uint32_t k = 0; k < m->n_member; k++) pinned[m->member[k]->id] = true;
  }
  RefSolver ref{mi, &g, width, !multi, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  ref.solve(pinned);
  if (multi) Nullcheck_Iter_Dataflow_V(mi, &g);
  else Nullcheck_Iter_Dataflow_B(mi, &g);
  for (uint32_t e = 1; e < g.count; e++) {
    const uint32_t b = g.list[e];
    SCOPED_TRACE("block " + std::to_string(b));
    EXPECT_EQ(ref.get(recs[b].ant_in), ref.ant_in[b]);
    EXPECT_EQ(ref.get(recs[b].avail_in), ref.avail_in[b]);
    EXPECT_EQ(ref.get(recs[b].out), ref.avail_out[b]);
    EXPECT_EQ(ref.get(recs[b].insert), ref.insert[b]);
  }
  bg_free(mi);
}

TEST(NullcheckFixedPoints, AgreeWithTheEquationsOneWord) {
  for (uint64_t seed = 1; seed <= 150; seed++) {
    SCOPED_TRACE(seed);
    fixed_points_agree(seed, 6, 8);
  }
}

TEST(NullcheckFixedPoints, AgreeWithTheEquationsMultiword) {
  for (uint64_t seed = 1; seed <= 60; seed++) {
    SCOPED_TRACE(seed);
    fixed_points_agree(seed * 7919, 6, 100);
  }
}

// ---------------------------------------------------------------------------------------------
// The variants no stage calls: a check is handed over only to a later dereference of its register
// in its block, with no barrier or redefinition between.

struct Record {
  ginfo g{};
  std::vector<NullcheckBlockSets> recs;
  std::vector<uint64_t> area;
};
void prepare_record(minfo *mi, dfinfo *df, Record &r) {
  r.g.df = df;
  r.g.nvars = mi->nlocals;
  df->arena.top = df->arena.size;
  r.recs.assign(mi->n_bb, NullcheckBlockSets{});
  r.g.blocks = r.recs.data();
  const uint32_t W = (mi->nlocals + 63) / 64;
  if (mi->nlocals > 64) {
    r.area.assign(size_t(W) * 8 * mi->n_bb, 0);
    for (uint32_t b = 0; b < mi->n_bb; b++)
      for (int k = 0; k < 8; k++) (&r.recs[b].exposed)[k] = reinterpret_cast<uint64_t>(&r.area[(size_t(b) * 8 + k) * W]);
  }
  ASSERT_TRUE(CreateDFSforDFQuadruple(mi, df, &r.g.count, &r.g.list));
}

enum Which { FWD, BWD, EXPL };
void run_variant(minfo *mi, Which w) {
  dfinfo *df = new_df(mi);
  Record r;
  prepare_record(mi, df, r);
  const bool multi = mi->nlocals > 64;
  ginfo *g = &r.g;
  switch (w) {
    case FWD:
      multi ? (void)Nullcheck_Fwd_Propa_Init_Dataflow_V(mi, g) : (void)Nullcheck_Fwd_Propa_Init_Dataflow_B(mi, g);
      multi ? Nullcheck_Fwd_Propa_Iter_Dataflow_V(mi, g) : Nullcheck_Fwd_Propa_Iter_Dataflow_B(mi, g);
      multi ? Nullcheck_Fwd_Propa_Final_Dataflow_V(mi, g) : Nullcheck_Fwd_Propa_Final_Dataflow_B(mi, g);
      break;
    case BWD:
      multi ? (void)Nullcheck_Bwd_Explicit_Init_Dataflow_V(mi, g) : (void)Nullcheck_Bwd_Explicit_Init_Dataflow_B(mi, g);
      multi ? Nullcheck_Bwd_Explicit_Iter_Dataflow_V(mi, g) : Nullcheck_Bwd_Explicit_Iter_Dataflow_B(mi, g);
      multi ? Nullcheck_Bwd_Explicit_Final_Dataflow_V(mi, g) : Nullcheck_Bwd_Explicit_Final_Dataflow_B(mi, g);
      break;
    case EXPL:
      multi ? (void)Nullcheck_Explicit_Init_Dataflow_V(mi, g) : (void)Nullcheck_Explicit_Init_Dataflow_B(mi, g);
      multi ? Nullcheck_Explicit_Iter_Dataflow_V(mi, g) : Nullcheck_Explicit_Iter_Dataflow_B(mi, g);
      multi ? Nullcheck_Explicit_Final_Dataflow_V(mi, g) : Nullcheck_Explicit_Final_Dataflow_B(mi, g);
      break;
  }
}

TEST(NullcheckVariants, ChecksAreHandedOverOnlyWhereNothingCanTell) {
  struct VRow {
    const char *name, *code;
    bool handed;  // the check went and the dereference raises itself
    const char *second_block = "";
  } rows[] = {
      {"the next dereference", "NULLCHECK - a:r1\nIGETFIELD i:r2 a:r1\n", true},
      {"past a dereference of another register", "NULLCHECK - a:r1\nIGETFIELD i:r2 a:r3\nIGETFIELD i:r2 a:r1\n", true},
      {"past another check", "NULLCHECK - a:r1\nNULLCHECK - a:r3\nIGETFIELD i:r2 a:r1\n", true},
      {"not across a field store", "NULLCHECK - a:r1\nIPUTFIELD - a:r3 i:r2\nIGETFIELD i:r2 a:r1\n", false},
      {"not across a static store", "NULLCHECK - a:r1\nIPUTSTATIC - i:r2 class=Test\nIGETFIELD i:r2 a:r1\n", false},
      {"not across a quadruple that may raise", "NULLCHECK - a:r1\nIOP2 sub=12 o3 i:r2 i:r2 i:r2\nIGETFIELD i:r2 a:r1\n", false},
      {"not across a cast", "NULLCHECK - a:r1\nCHECKCAST o3 - a:r3 class=Foo\nIGETFIELD i:r2 a:r1\n", false},
      {"not across a redefinition", "NULLCHECK - a:r1\nAGETSTATIC a:r1 class=Test\nIGETFIELD i:r2 a:r1\n", false},
      {"not to an access that cannot test", "NULLCHECK - a:r1\nIGETFIELD cf=1 i:r2 a:r1\n", false},
      {"not an explicit check", "NULLCHECK cf=1 - a:r1\nIGETFIELD i:r2 a:r1\n", false},
      {"not to another block", "NULLCHECK - a:r1\n", false, "IGETFIELD i:r2 a:r1\n"},
      {"not without a dereference", "NULLCHECK - a:r1\nIOP2 sub=1 i:r2 i:r2 i:r2\n", false},
  };
  for (Which w : {FWD, BWD, EXPL})
    for (int width : {8, 80})
      for (const VRow &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " variant " + std::to_string(w) + " width " + std::to_string(width));
        std::string text = "method Test.m(Ljava/lang/Object;)V static\nregisters " + std::to_string(width) + "\n";
        std::string code = r.code;
        text += "B1: fall\n";
        for (size_t at = 0; at < code.size();) {
          const size_t end = code.find('\n', at);
          text += "  " + code.substr(at, end - at) + "\n";
          at = end + 1;
        }
        text += std::string("B2: return\n  ") + r.second_block + (*r.second_block ? "  " : "") + "OTHERS/1\n";
        minfo *mi = qt_build(text);
        run_variant(mi, w);
        const bbattr *bb = mi->bbattr[1];
        const cattr *check = bb->cattr[0];
        EXPECT_EQ((check->oflags & OF_REMOVED) != 0, r.handed);
        bool raises_itself = false;
        for (uint32_t b = 1; b <= 2; b++)
          for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
            const cattr *q = mi->bbattr[b]->cattr[i];
            if (cattr_opcode(q) == OPC_IGETFIELD && q->slot[1].reg == 1 && quad_exc_kind(q) == 0xd) raises_itself = true;
          }
        EXPECT_EQ(raises_itself, r.handed);
        qt_free(mi);
      }
}

TEST(NullcheckVariants, TheirOwnExceptions) {
  // Forward propagation marks a check of the constant null explicit; backward removal gives a
  // throw no check.
  minfo *mi = qt_build("method Test.m()V static\nregisters 4\nB1: return\n  NULLCHECK - a:#0\n  OTHERS/1\n");
  run_variant(mi, FWD);
  EXPECT_EQ(mi->bbattr[1]->cattr[0]->cflags & 1, 1);
  EXPECT_FALSE(mi->bbattr[1]->cattr[0]->oflags & OF_REMOVED);
  qt_free(mi);
  mi = qt_build("method Test.m(Ljava/lang/Object;)V static\nregisters 4\nB1: throw\n  NULLCHECK - a:r1\n  ATHROW - a:r1\n");
  run_variant(mi, BWD);
  EXPECT_FALSE(mi->bbattr[1]->cattr[0]->oflags & OF_REMOVED);
  qt_free(mi);
}

TEST(NullcheckVariants, ExplicitPlacementAnticipatesNothingAtTheExit) {
  // r1 is checked on the only path and is available at the exit; nothing checks it after B1, so
  // after the anticipation neither the exit pad nor the returning block anticipates it (the
  // anticipation starts from the exit's out set, which the availability before it had filled).
  for (int width : {8, 80}) {
    SCOPED_TRACE("width " + std::to_string(width));
    minfo *mi = qt_build("method Test.m(Ljava/lang/Object;)I static\nregisters " + std::to_string(width) +
                         "\nB1: fall\n  NULLCHECK - a:r1\n  IOP2 sub=1 i:r2 i:r2 i:r2\n"
                         "B2: return\n  IOP2 sub=1 i:r2 i:r2 i:r2\n  IRETURN ret i:r2\n");
    dfinfo *df = new_df(mi);
    Record r;
    prepare_record(mi, df, r);
    ginfo *g = &r.g;
    const qnullcheck::Sets S = qnullcheck::sets_of(g);
    auto set = [&](uint32_t b, int k) { return S.at((&r.recs[b].exposed)[k]); };
    constexpr int kOut = 3, kAnt = 7;
    const bool multi = mi->nlocals > 64;
    multi ? (void)Nullcheck_Explicit_Init_Dataflow_V(mi, g) : (void)Nullcheck_Explicit_Init_Dataflow_B(mi, g);
    multi ? Nullcheck_Explicit_Iter_Dataflow_V(mi, g) : Nullcheck_Explicit_Iter_Dataflow_B(mi, g);
    const uint32_t exit = mi->n_bb - 1;
    EXPECT_TRUE(S.empty(set(exit, kAnt)));
    EXPECT_FALSE(S.test(set(2, kOut), 1));
    EXPECT_FALSE(S.test(set(2, kAnt), 1));
    EXPECT_TRUE(S.test(set(1, kAnt), 1));  // B1's own check
    qt_free(mi);
  }
}

TEST(NullcheckVariants, TransferPointChecks) {
  // B2 resumes after a transfer; a variable anticipated, available and inserted there gets an
  // explicit check in the transfer block, before its goto.
  minfo *mi = qt_build("method Test.m(Ljava/lang/Object;)V static\nregisters 4\nB1: fall\n  IOP2 sub=1 i:r2 i:r2 i:r2\n"
                       "B2: return resume\n  NULLCHECK - a:r1\n  OTHERS/1\nxfer B2\n");
  dfinfo *df = new_df(mi);
  Record r;
  prepare_record(mi, df, r);
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]->flags2 & BB2_XFER_BLOCK) mi->xfer_bb = mi->bbattr[b];
  ASSERT_NE(mi->xfer_bb, nullptr);
  const uint32_t n = mi->xfer_bb->n_cattr;
  const uint64_t bit = 0x8000000000000000ull >> 1;
  r.recs[2].ant_in = r.recs[2].avail_in = bit;
  r.g.inserted = bit;
  Nullcheck_AddCodeXferTable_B(mi, &r.g, 1);  // not a resume point: nothing
  EXPECT_EQ(mi->xfer_bb->n_cattr, n);
  Nullcheck_AddCodeXferTable_B(mi, &r.g, 2);
  ASSERT_EQ(mi->xfer_bb->n_cattr, n + 1);
  const cattr *last = mi->xfer_bb->cattr[n];
  const cattr *check = mi->xfer_bb->cattr[n - 1];
  EXPECT_EQ(cattr_opcode(last), unsigned(OPC_GOTO));
  EXPECT_EQ(cattr_opcode(check), unsigned(OPC_NULLCHECK));
  EXPECT_EQ(check->slot[1].reg, 1);
  EXPECT_EQ(check->cflags & 1, 1);
  qt_free(mi);
}

}  // namespace
