// Array bounds-check elimination: the table (rows of what each quadruple shape records, the
// numbering limits, the block lists and the budget), goldens of the placement and availability
// edge cases (the quadruples before and after, checked by hand), the three mends, and a property
// test: random array programs run by the plain run of tests/support/quad_sim.h before and after
// the pass give the same results, observations and exception, and after it no element access
// lies outside its array.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/arraycheck.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"
#include "support/random_segments.h"

namespace {

// A method whose blocks all hold array accesses.
minfo *build(const std::string &text) {
  minfo *mi = qt_build(text);
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]) mi->bbattr[b]->flags |= BB_HAS_ARRAY;
  return mi;
}
// Every size check that stays: its index, offsets and recorded array (the dump shows neither the
// offsets nor the array).
std::string checks(minfo *mi) {
  std::string s;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; bb && i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      const unsigned op = cattr_opcode(q);
      if ((q->oflags & OF_REMOVED) || (op != OPC_SIZECHECK && op != OPC_SIZECHECK_RANGE)) continue;
      const int lo = op == OPC_SIZECHECK_RANGE ? int8_t(q->target & 0xff) : 0;
      const int hi = op == OPC_SIZECHECK_RANGE ? int8_t((q->target >> 8) & 0xff) : 0;
      const unsigned form = q->slot[1].kind & 0xf;
      const std::string x = form == 1 ? "r" + std::to_string(q->slot[1].reg)
                            : form == 4 ? "#-" + std::to_string(q->slot[1].reg)
                                        : "#" + std::to_string(q->slot[1].reg);
      char buf[120];
      snprintf(buf, sizeof buf, "B%u.%u %s %d..%d a=r%u\n", b, i, x.c_str(), lo, hi, q->slot[0].reg);
      s += buf;
    }
  }
  return s;
}

// The table as the pass builds it (driver steps 3 to 5).
struct Table {
  minfo *mi;
  dfinfo *df;
  ArraycheckInfo info{};
  int result = 0;
};

Table table(const std::string &text) {
  Table t{build(text), nullptr};
  t.df = ref_new_pass_dfinfo(t.mi);
  t.df->arena.top = t.df->arena.size;
  t.info.df = t.df;
  t.info.first_summary = 1;
  t.info.length_temp = -1;
  EXPECT_EQ(CreateDFSforDFQuadruple(t.mi, t.df, &t.info.n_order, &t.info.order), 1);
  t.result = Arraycheck_Create_Table_Dataflow(t.mi, &t.info);
  return t;
}

std::string entry_text(const ARRAYINFO &e) {
  static const char *const kNames[] = {"check", "def", "jsr", "inc", "barrier", "mid", "dropped", "valid", "lencmp"};
  char buf[160];
  const unsigned k = ak_kind(e);
  std::string name = k < 9 ? kNames[k] : "?";
  if (e.kind & AK_INSERT) name += "+insert";
  if (e.aflags & AF_DERIVED) name += "+derived";
  std::string reg = (e.kind & AK_CONST) ? "#" + std::to_string(e.reg) : "r" + std::to_string(e.reg);
  switch (k) {
    case AK_CHECK: case AK_VALID:
      snprintf(buf, sizeof buf, "B%u.%d %s %s a=r%u %d..%d", e.block, e.index, name.c_str(), reg.c_str(), e.array,
               e.lo, e.hi);
      break;
    case AK_INC:
      snprintf(buf, sizeof buf, "B%u.%d %s r%u %+d", e.block, e.index, name.c_str(), e.reg, e.lo);
      break;
    case AK_LENCMP:
      snprintf(buf, sizeof buf, "B%u.%d %s r%u a=r%u succ %d", e.block, e.index, name.c_str(), e.reg, e.array, e.lo);
      break;
    case AK_MID:
      snprintf(buf, sizeof buf, "B%u.%d %s r%u = (r%d + r%d) / 2", e.block, e.index, name.c_str(), e.reg, e.lo, e.hi);
      break;
    case AK_DEF:
      snprintf(buf, sizeof buf, "B%u.%d %s r%u", e.block, e.index, name.c_str(), e.reg);
      break;
    default:
      snprintf(buf, sizeof buf, "B%u.%d %s", e.block, e.index, name.c_str());
      break;
  }
  return buf;
}

std::string entries(const ArraycheckInfo &info) {
  std::string s;
  for (uint32_t k = 0; k < info.n_entries; k++) s += entry_text(info.table[k]) + "\n";
  return s;
}

// The pass on a method: blocks before and after, and the pass's result.
struct Ran {
  minfo *mi;
  dfinfo *df;
  std::string before, after;
  int result;
};

Ran run(const std::string &text, void (*prepare)(minfo *) = nullptr) {
  minfo *mi = build(text);
  if (prepare) prepare(mi);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  Ran r{mi, df, qt_blocks(mi), "", 0};
  r.result = dataflow_Q_arraycheck(mi, df);
  r.after = qt_blocks(mi);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  EXPECT_EQ(check_block_graph(mi), "");
  return r;
}

void golden(const char *name, const std::string &text, void (*prepare)(minfo *) = nullptr) {
  Ran r = run(text, prepare);
  EXPECT_EQ(r.result, 0);
  EXPECT_GOLDEN(name, "---- before\n" + r.before + "---- after\n" + r.after + "---- checks after\n" + checks(r.mi));
  qt_free(r.mi);
}

// One access a[x]: the length, the check, and a load into r12 added to r7.
std::string access(const std::string &array, const std::string &index, const std::string &check = "SIZECHECK",
                   const std::string &extra = "") {
  return "  ARRAYLENGTH i:r8 " + array + "\n  " + check + " o2 a:none " + index + " i:r8" + extra + "\n";
}

const char *const kHeader = "method Test.f(II)I static\nregisters 16\n";

// ---------------------------------------------------------------------------------------------
// The table.

TEST(ArraycheckTable, WhatEachShapeRecords) {
  Table t = table(std::string(kHeader) +
                  "B1: return\n"
                  "  IOP2 sub=1 i:r3 i:r2 i:#1\n"          // t = i + 1: tracked
                  + access("a:r4", "i:r3") +               // check t and the derived check of i
                  "  IOP2 sub=1 i:r5 i:r2 i:#200\n"        // t2 = i + 200
                  + access("a:r4", "i:r5") +               // no derived entry: 0 + 200 is no byte
                  "  IOP2 sub=1 i:r2 i:r2 i:#3\n"          // an increment of i
                  "  IOP2 sub=2 i:r2 i:r2 i:#-4\n"         // i - (-4): +4
                  "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n"  // three stores: one barrier
                  "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n"
                  "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n"
                  "  NEWARRAY/0 sub=10 o3 a:r6 i:#10\n"    // barrier (may raise), def, valid #9
                  "  IRETURN ret i:r7\n");
  ASSERT_EQ(t.result, 1);
  EXPECT_EQ(entries(t.info),
            "B1.0 def r3\n"
            "B1.2 check r3 a=r4 0..0\n"
            "B1.2 check+derived r2 a=r4 1..1\n"
            "B1.3 def r5\n"
            "B1.5 check r5 a=r4 0..0\n"
            "B1.6 inc r2 +3\n"
            "B1.7 inc r2 +4\n"
            "B1.11 barrier\n"
            "B1.11 def r6\n"
            "B1.11 valid #9 a=r6 0..0\n");
  // The checks record their array in the destination slot.
  EXPECT_EQ(qt_at(t.mi, 1, 2)->slot[0].reg, 4);
  EXPECT_EQ(t.info.n_reg_checks, 2u);
  // r2 is incremented: its ranges are tracked.
  const int i2 = t.info.g.index_map[2];
  ASSERT_GE(i2, 0);
  EXPECT_TRUE(ac_tracked(&t.info, i2));
  EXPECT_FALSE(ac_tracked(&t.info, t.info.g.index_map[3]));
  qt_free(t.mi);
}

TEST(ArraycheckTable, AnIncrementForgetsTheTrackedDefinition) {
  Table t = table(std::string(kHeader) +
                  "B1: return\n"
                  "  IOP2 sub=1 i:r3 i:r2 i:#1\n"
                  "  IOP2 sub=1 i:r2 i:r2 i:#1\n" + access("a:r4", "i:r3") +
                  "  IRETURN ret i:r7\n");
  // (r2 is no index, so its increment is not kept either.)
  EXPECT_EQ(entries(t.info), "B1.0 def r3\nB1.3 check r3 a=r4 0..0\n");
  qt_free(t.mi);
}

TEST(ArraycheckTable, ConstantChecks) {
  struct Row {
    const char *what, *check, *after;
    bool entry;
  } rows[] = {
      {"3 over -5..2 always fails", "SIZECHECK_RANGE o2 a:none i:#3 i:r8 t=0x2fb", "SIZECHECK/0 sub=0,0 n2 o2 cf=0  a:none i:#-2 i:r8", false},
      {"3 over -1..2 checks 5", "SIZECHECK_RANGE o2 a:none i:#3 i:r8 t=0x2ff", "SIZECHECK/0 sub=0,0 n2 o2 cf=0  a:none i:#5 i:r8", true},
      // c + hi beyond the immediate: the check stays as it is and makes no entry.
      {"65500 over 0..100", "SIZECHECK_RANGE o2 a:none i:#65500 i:r8 t=0x6400", "SIZECHECK_RANGE/0 sub=0,0 n2 o2 cf=0  a:none i:#65500 i:r8", false},
      {"65435 over 0..100 checks 65535", "SIZECHECK_RANGE o2 a:none i:#65435 i:r8 t=0x6400", "SIZECHECK/0 sub=0,0 n2 o2 cf=0  a:none i:#65535 i:r8", true},
      {"4 against the length 10 goes", "SIZECHECK o2 a:none i:#4 i:#10", "nop", false},
      {"4 against the length 4 stays", "SIZECHECK o2 a:none i:#4 i:#4", "SIZECHECK/0 sub=0,0 n2 o2 cf=0  a:none i:#4 i:#4", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Table t = table(std::string(kHeader) + "B1: return\n  ARRAYLENGTH i:r8 a:r4\n  " + row.check + "\n  IRETURN ret i:r7\n");
    std::string q = quad_dump_attr(t.mi, qt_at(t.mi, 1, 1));
    const size_t sp = q.find(' ');
    if (q.rfind("pc=", 0) == 0) q = q.substr(sp + 1);
    EXPECT_EQ(q, row.after);
    EXPECT_EQ(t.info.n_entries > 0 && ak_kind(t.info.table[0]) == AK_CHECK, row.entry) << entries(t.info);
    qt_free(t.mi);
  }
}

TEST(ArraycheckTable, ChecksInTryRegionsStandBetweenBarriers) {
  Table t = table(std::string(kHeader) +
                  "B1: fall\n" + access("a:r4", "i:r2") + access("a:r4", "i:r3") +
                  "B2: return\n  IRETURN ret i:r7\n"
                  "B3: return\n  IRETURN ret i:r0\n"
                  "eh B1 B2 -> B3\n");
  EXPECT_EQ(entries(t.info),
            "B1.1 barrier\nB1.1 check r2 a=r4 0..0\nB1.1 barrier\n"
            "B1.3 barrier\nB1.3 check r3 a=r4 0..0\nB1.3 barrier\n");
  qt_free(t.mi);
}

TEST(ArraycheckTable, RemaindersAndLengthCompares) {
  // h % a.length with h known not negative (the mark set by hand) and its copy are valid
  // indexes; i < a.length (marked) is a fact on the taken edge. Without the marks neither is made.
  auto text = [](const std::string &mark) {
    return std::string(kHeader) +
           "B1: if B3\n"
           "  ARRAYLENGTH i:r8 a:r4\n"
           "  IOP2 sub=13 o3 i:r5 i:r1 i:r8" + mark + "\n"
           "  IMOVE i:r6 i:r5\n" + access("a:r4", "i:r6") +
           "  ARRAYLENGTH i:r9 a:r4\n"
           "  ICMP2 sub=4 - i:r2 i:r9 ->B3" + mark + "\n"
           "B2: return\n  IRETURN ret i:r7\n"
           "B3: return\n" + access("a:r4", "i:r2") + "  IRETURN ret i:r7\n";
  };
  Table t = table(text(" w0=0x200000"));
  EXPECT_EQ(entries(t.info),
            "B1.1 barrier\nB1.2 def r6\nB1.2 valid r6 a=r4 0..0\n"
            "B1.4 check r6 a=r4 0..0\nB1.6 lencmp r2 a=r4 succ 1\nB3.1 check r2 a=r4 0..0\n");
  EXPECT_TRUE(qt_at(t.mi, 1, 6)->word0 & TM_ARRAY_INDEX_TARGET);
  qt_free(t.mi);
  Table u = table(text(""));
  EXPECT_EQ(entries(u.info), "B1.1 barrier\nB1.2 def r6\nB1.4 check r6 a=r4 0..0\nB3.1 check r2 a=r4 0..0\n");
  EXPECT_FALSE(qt_at(u.mi, 1, 6)->word0 & TM_ARRAY_INDEX_TARGET);
  qt_free(u.mi);
}

TEST(ArraycheckTable, NothingToDoSetsTheMark) {
  // No block with an array access, or no size check: the mark; the next run does nothing.
  for (const char *text : {"B1: return\n  IRETURN ret i:r0\n", "B1: return\n  ARRAYLENGTH i:r8 a:r4\n  IRETURN ret i:r8\n"}) {
    minfo *mi = build(std::string(kHeader) + text);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    EXPECT_EQ(dataflow_Q_arraycheck(mi, df), 0);
    EXPECT_TRUE(mi->flags & MI_ARRAYCHECK_IDLE);
    qt_free(mi);
  }
  // With the mark set the pass does not look: the repeated check stays.
  const std::string twice = std::string(kHeader) + "B1: return\n" + access("a:r4", "i:r2") + access("a:r4", "i:r2") +
                            "  IRETURN ret i:r7\n";
  Ran r = run(twice, [](minfo *m) { m->flags |= MI_ARRAYCHECK_IDLE; });
  EXPECT_EQ(r.before, r.after);
  qt_free(r.mi);
  bg_set_option("NQARRAYCHECK", true);
  Ran off = run(twice);
  bg_set_option("NQARRAYCHECK", false);
  EXPECT_EQ(off.before, off.after);
  EXPECT_FALSE(off.mi->flags & MI_ARRAYCHECK_IDLE);
  qt_free(off.mi);
  Ran on = run(twice);
  EXPECT_NE(on.before, on.after);
  qt_free(on.mi);
}

TEST(ArraycheckTable, PairCapacity) {
  struct Row {
    uint32_t n, capacity;
  } rows[] = {{1, 55299}, {10, 4917}, {100, 321}, {500, 21}, {1123, 1}, {1124, 0}, {1515, 0}, {1516, 0}};
  for (const Row &row : rows) EXPECT_EQ(arraycheck_pair_capacity(row.n), row.capacity) << row.n;
}

// A method of n blocks in a chain whose first block checks `indexes` registers against one array.
std::string many_blocks(int n, int indexes) {
  std::string s = "method Test.f(II)I static\nregisters " + std::to_string(indexes + 20) + "\nB1: fall\n";
  for (int k = 0; k < indexes; k++) s += access("a:r4", "i:r" + std::to_string(10 + k));
  for (int b = 2; b < n; b++) s += "B" + std::to_string(b) + ": fall\n  nop\n";
  s += "B" + std::to_string(n) + ": return\n  IRETURN ret i:r7\n";
  return s;
}

TEST(ArraycheckTable, TheNumberingWindowAndTheBlockLimits) {
  // 500 blocks: 21 pairs; 30 index locals against one array take windows of 21.
  Table t = table(many_blocks(498, 30));
  ASSERT_EQ(t.info.n_order, 500u);
  ASSERT_EQ(t.result, 1);
  EXPECT_EQ(t.info.n_index, 21);
  EXPECT_EQ(t.info.g.index_inv[0], 10);
  EXPECT_EQ(t.df->arraycheck_offset, 21);
  // The next run skips the first window.
  t.df->arena.top = t.df->arena.size;
  ArraycheckInfo next{};
  next.df = t.df;
  next.order = t.info.order;
  next.n_order = t.info.n_order;
  EXPECT_EQ(Arraycheck_Create_Table_Dataflow(t.mi, &next), 1);
  EXPECT_EQ(next.n_index, 9);
  EXPECT_EQ(next.g.index_inv[0], 31);
  EXPECT_EQ(t.df->arraycheck_offset, 21);
  qt_free(t.mi);
  // 1,124 blocks: capacity 0, no array numbered; 1,516: nothing to do at all.
  for (int n : {1124, 1516}) {
    Table u = table(many_blocks(n - 2, 1));
    EXPECT_EQ(u.info.n_order, uint32_t(n));
    EXPECT_EQ(u.result, 0);
    EXPECT_EQ(u.info.n_array, 0);
    qt_free(u.mi);
  }
}

TEST(ArraycheckTable, BlockListsAndBudget) {
  Table t = table(std::string(kHeader) +
                  "B1: succ 3 3 4 4 4\n" + access("a:r4", "i:r2") +
                  "B2: return\n  IRETURN ret i:r7\n"
                  "B3: return\n  IRETURN ret i:r7\n"
                  "B4: return\n  IRETURN ret i:r7\n");
  ASSERT_EQ(t.result, 1);
  ASSERT_EQ(Arraycheck_Alloc_Dataflow_B(t.mi, &t.info), 1);
  Arraycheck_Create_BB_INFO(t.mi, &t.info);
  const BB_INFO &I = t.info.bbinfo[1];
  ASSERT_EQ(I.n_succ, 2);
  EXPECT_EQ(I.succ[0], 3u);
  EXPECT_EQ(I.succ[1], 4u);
  EXPECT_EQ(t.info.bbinfo[3].n_pred, 1);
  EXPECT_EQ(t.info.bbinfo[3].pred[0], 1u);
  EXPECT_EQ(t.info.bbinfo[2].n_pred, 0);
  // The budget: 152 per block id plus the sets of the ordered blocks.
  EXPECT_EQ(arraycheck_budget(10, 8, 3, 2), 152u * 10 + (32u * 2 + 64u * 3 + 13u * 8) * 8);
  t.info.n_index = 200;
  t.info.n_array = 64;
  EXPECT_EQ(Arraycheck_Alloc_Dataflow_B(t.mi, &t.info), 0);
  qt_free(t.mi);
}

// ---------------------------------------------------------------------------------------------
// Placement, availability and removal.

TEST(ArraycheckGolden, WithinOneBlock) {
  // a[i] twice with a store between: the second goes (barriers do not matter forwards).
  // a[i]; i = i + 1; a[i - 1]: the last goes. a[i]; a[i + 1]; a[1]: the first checks 0..1, the
  // other two go.
  golden("arraycheck_one_block",
         std::string(kHeader) +
             "B1: return\n" + access("a:r4", "i:r2") +
             "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n" + access("a:r4", "i:r2") +
             "  IOP2 sub=1 i:r2 i:r2 i:#1\n"
             "  IOP2 sub=2 i:r3 i:r2 i:#1\n" + access("a:r4", "i:r3") +
             access("a:r5", "i:r6") +
             "  IOP2 sub=1 i:r9 i:r6 i:#1\n" + access("a:r5", "i:r9") +
             access("a:r5", "i:#1") + "  IRETURN ret i:r7\n");
}

TEST(ArraycheckGolden, ConstantsAndKnownLengths) {
  // a[2]; a[5]: the first checks 5. new int[10]: a[9] goes, a[10] (after a store, so that a[9]
  // is not raised to it) stays. h % b.length (marked by hand) needs no check.
  golden("arraycheck_constants",
         std::string(kHeader) +
             "B1: return\n" + access("a:r4", "i:#2") + access("a:r4", "i:#5") +
             "  NEWARRAY/0 sub=10 o3 a:r6 i:#10\n" + access("a:r6", "i:#9") +
             "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n" + access("a:r6", "i:#10") +
             "  ARRAYLENGTH i:r8 a:r5\n"
             "  IOP2 sub=13 o3 i:r3 i:r1 i:r8 w0=0x200000\n"
             "  ARRAYLENGTH i:r8 a:r5\n"
             "  SIZECHECK o2 a:none i:r3 i:r8\n"
             "  IRETURN ret i:r7\n");
}

TEST(ArraycheckGolden, RangesNarrowAcrossBlocks) {
  // 0..3 available: 2..5 becomes 4..5; 0..5 available: 1..4 goes. Two predecessors of which one
  // tested the pair: the check stays. (The stores at the heads of B2 and B4 keep the checks
  // after them from being anticipated, so that nothing is placed.)
  golden("arraycheck_narrow",
         std::string(kHeader) +
             "B1: fall\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0x300") +
             access("a:r5", "i:r2", "SIZECHECK_RANGE", " t=0x500") +
             "B2: if B4\n  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0x502") +
             access("a:r5", "i:r2", "SIZECHECK_RANGE", " t=0x401") + "  ICMP2 sub=4 - i:r1 i:#3 ->B4\n"
             "B3: fall\n" + access("a:r4", "i:r3") +
             "B4: return\n  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n" + access("a:r4", "i:r3") + "  IRETURN ret i:r7\n");
}

TEST(ArraycheckGolden, ChecksOnEveryPathMoveUp) {
  // Both arms check a[i]: one check at the end of B1 (after the last definition of i) serves
  // both, and both go.
  golden("arraycheck_hoisted",
         std::string(kHeader) +
             "B1: if B3\n  IOP2 sub=4 i:r2 i:r1 i:#7\n  ICMP2 sub=4 - i:r1 i:#3 ->B3\n"
             "B2: goto B4\n" + access("a:r4", "i:r2") + "  GOTO ->B4\n"
             "B3: fall\n" + access("a:r4", "i:r2") +
             "B4: return\n  IRETURN ret i:r7\n");
}

TEST(ArraycheckGolden, NothingMovesAheadOfALoopThatDoesNotCheck) {
  // while (r0 == 0) { } a[i] = 1: the check stays after the loop.
  golden("arraycheck_spin_loop",
         std::string(kHeader) +
             "B1: fall\n  IOP2 sub=4 i:r2 i:r1 i:#7\n"
             "B2: if B2\n  ICMP2 sub=2 - i:r0 i:#0 ->B2\n"
             "B3: return\n" + access("a:r4", "i:r2") + "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n  IRETURN ret i:r7\n");
}

TEST(ArraycheckMend, NoCheckMovesIntoATryRegion) {
  // i = g(n) in a try region, a[i] after it: the check is not placed after the definition inside
  // the region, where the region's handler would catch it.
  golden("arraycheck_try",
         std::string(kHeader) +
             "B1: fall\n  IARGCOPY i:arg(0,0) i:r0\n  IINVOKE/1 i:r6 [i:arg(0,0)] callee=Test.g(I)I\n  IMOVE i:r2 i:r6\n"
             "B2: fall\n  IMOVE i:r3 i:r2\n"
             "B3: return\n" + access("a:r4", "i:r2") + "  IRETURN ret i:r7\n"
             "B4: return\n  IRETURN ret i:#-1\n"
             "eh B1 B3 -> B4\n");
}

TEST(ArraycheckMend, NarrowedChecksKeepTheirPartner) {
  // The successors of B1 check (i, a) over 0..1 and -1..0; B1 plans 0..0 at its end and the two
  // checks narrow to 1..1 and -1..-1: nothing is removed, but the planned check is inserted.
  golden("arraycheck_narrowed_partner",
         std::string(kHeader) +
             "B1: if B3\n  IOP2 sub=4 i:r2 i:r1 i:#7\n  ICMP2 sub=4 - i:r1 i:#3 ->B3\n"
             "B2: goto B4\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0x100") + "  GOTO ->B4\n"
             "B3: fall\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0xff") +
             "B4: return\n  IRETURN ret i:r7\n");
  // Run: without the inserted check i = -1 passes the check of B2 narrowed to i + 1.
  const std::string text = std::string(kHeader) +
                           "B1: if B3\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(1,1)\n"
                           "  NEWARRAY/0 sub=10 o3 a:r4 i:#4\n  IMOVE i:r2 i:r1\n  ICMP2 sub=4 - i:r0 i:#3 ->B3\n"
                           "B2: goto B4\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0x100") + "  GOTO ->B4\n"
                           "B3: fall\n" + access("a:r4", "i:r2", "SIZECHECK_RANGE", " t=0xff") +
                           "B4: return\n  IRETURN ret i:r1\n";
  minfo *mi = build(text);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  EXPECT_EQ(dataflow_Q_arraycheck(mi, df), 0);
  for (int64_t c : {0, 5})
    for (int64_t i : {-1, 0, 1, 2, 3, 4}) {
      const QsResult r = qs_eval(mi, {uint64_t(c), uint64_t(i)}, 10000, true);
      EXPECT_TRUE(r.ok) << r.error;
      const bool passes = c < 3 ? (i >= 1 && i <= 3) : (i >= 0 && i <= 2);
      EXPECT_EQ(r.exception, passes ? "" : "java/lang/ArrayIndexOutOfBoundsException") << "c=" << c << " i=" << i;
    }
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// No unchecked access: random array programs before and after the pass.

struct Gen {
  std::mt19937 rng;
  std::string text = {};
  int next_block = 1;
  int r(int n) { return int(rng() % unsigned(n)); }
  std::string reg(int k) { return "i:r" + std::to_string(k); }

  // One access of an array (r4 of the argument's length, r5 of length 6) at a random index.
  std::string snippet() {
    const std::string arr = r(2) ? "a:r4" : "a:r5";
    std::string s;
    const int kind = r(10);
    std::string index;
    if (kind < 4) {
      index = reg(2 + r(2));
    } else if (kind < 7) {
      s += "  IOP2 sub=" + std::to_string(r(3) ? 1 : 2) + " i:r9 " + reg(2 + r(2)) + " i:#" + std::to_string(r(3)) + "\n";
      index = "i:r9";
    } else if (kind < 9) {
      index = "i:#" + std::to_string(r(8));
    } else {
      const int lo = r(3) - 1, hi = lo + r(3);
      s += "  ARRAYLENGTH i:r8 " + arr + "\n  SIZECHECK_RANGE o2 a:none " + reg(2 + r(2)) + " i:r8 t=" +
           std::to_string((lo & 0xff) | (hi & 0xff) << 8) + "\n";
      return s;
    }
    s += "  ARRAYLENGTH i:r8 " + arr + "\n  SIZECHECK o2 a:none " + index + " i:r8\n";
    if (index[2] == '#') {
      s += "  IMOVE i:r13 " + index + "\n";
      index = "i:r13";
    }
    s += "  BASELOAD e:r10 " + arr + " i:#16\n  LOP15 sub=OPB_USHL l:r11 " + index + " i:#2\n";
    if (r(4) == 0) s += "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n";
    else s += "  IALOAD sub=1 i:r12 e:r10 l:r11\n  IOP2 sub=1 i:r7 i:r7 i:r12\n";
    return s;
  }
  std::string body() {
    std::string s;
    const int n = 1 + r(3);
    for (int k = 0; k < n; k++) {
      switch (r(8)) {
        case 0: s += "  IOP2 sub=" + std::to_string(r(2) ? 1 : 2) + " i:r2 i:r2 i:#1\n"; break;
        case 1: s += "  IOP2 sub=4 i:r3 i:r1 i:#" + std::to_string(1 + r(9)) + "\n"; break;
        case 2: s += "  IOP2 sub=12 o3 i:r12 i:r7 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r12\n"; break;
        default: s += snippet(); break;
      }
    }
    return s;
  }
  std::string block(const std::string &term, const std::string &code) {
    return "B" + std::to_string(next_block++) + ": " + term + "\n" + code;
  }
  std::string program() { return random_segment_program(*this, "method Test.f(II)I static\nregisters 16\n", true); }
};

TEST(ArraycheckProperty, NoUncheckedAccess) {
  int removed_total = 0;
  for (unsigned seed = 1; seed <= 150; seed++) {
    Gen g{std::mt19937(seed)};
    const std::string text = g.program();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *before = build(text);
    minfo *mi = build(text);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    ASSERT_EQ(dataflow_Q_arraycheck(mi, df), 0);
    EXPECT_EQ(check_block_graph(mi), "");
    const std::string after = qt_blocks(mi);
    for (size_t at = 0; (at = after.find(" nop", at)) != std::string::npos; at++) removed_total++;
    for (uint64_t n : {uint64_t(0), uint64_t(3), uint64_t(9), uint64_t(15)})
      for (uint64_t k : {uint64_t(0), uint64_t(2), uint64_t(7), uint64_t(13), uint64_t(0x3f), ~uint64_t(0)}) {
        const QsResult want = qs_eval(before, {n, k}, 20000, true);
        const QsResult got = qs_eval(mi, {n, k}, 20000, true);
        ASSERT_TRUE(want.ok) << want.error;
        ASSERT_TRUE(got.ok) << got.error << "\n" << after;
        EXPECT_EQ(got.exception, want.exception) << "n=" << n << " k=" << k << "\n" << after;
        EXPECT_EQ(got.ret, want.ret) << "n=" << n << " k=" << k << "\n" << after;
        EXPECT_EQ(got.trace, want.trace) << "n=" << n << " k=" << k;
      }
    qt_free(before);
    qt_free(mi);
  }
  EXPECT_GT(removed_total, 50);  // the pass did remove checks
}

}  // namespace
