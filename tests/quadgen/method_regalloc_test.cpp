// method_regalloc as the pipeline calls it: the branch for methods without operand stack, the
// simulated branch, its limits and its failures, and whole runs. The stack-copy expansion
// (dup2copy) runs last and rewrites the blocks' tables, so the tests look at the records the
// simulation saw (kept by pointer).
#include <gtest/gtest.h>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/fail_alloc.h"
#include "support/shape_methods.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

struct Regalloc : ::testing::Test {
  minfo *mi = nullptr;
  void TearDown() override {
    fa_reset();
    sc_free(mi);
  }
};

// No operand stack: no simulation; a synchronized instance method gets a locals table whose
// local 0 is loaded as a reference (the monitor object).
TEST_F(Regalloc, MaxstackZero) {
  const struct {
    uint16_t access;
    bool table;
  } cases[] = {{ACC_SYNCHRONIZED, true}, {0, false}, {ACC_SYNCHRONIZED | ACC_STATIC, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.access);
    mi = sc_build({"B1: return\nC1: vinvoke nargs=0; vinvoke/10 nargs=0; return\n", 0, 0, "()V", c.access});
    EXPECT_EQ(method_regalloc(mi), 0u);
    EXPECT_GE(mi->nlocals, 1);  // raised from 0 (the expansion after it may add locals)
    EXPECT_EQ(mi->double_map, nullptr);
    // Invocations are counted without a simulation.
    EXPECT_EQ(mi->n_invoke, 2u);
    EXPECT_EQ(mi->n_invoke_k, 1u);
    EXPECT_EQ(mi->n_invoke_hot, 2u);
    lv_entry *t = bb_lvtab(mi->bbattr[0]);
    EXPECT_EQ(t != nullptr, c.table);
    if (t) {
      EXPECT_EQ(t[0].flags, LV_LOADED | LV_REF);
    }
    sc_free(mi);
    mi = nullptr;
  }
}

// The simulated branch: the method locals table on block 0 (twice nlocals entries, parameters
// marked), stack tops, double map; minfo.nlocals 0 runs with one local.
TEST_F(Regalloc, SimulatedBranch) {
  mi = sc_build({"B1: return\nC1: iconst 1; i2d; dstore 0; return\n", 2, 0, "()V"});
  cattr *i2d = sc_attr(mi, 1, 1);
  method_regalloc(mi);
  EXPECT_GE(mi->nlocals, 1);
  lv_entry *t = bb_lvtab(mi->bbattr[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[0].flags, LV_STORED | LV_DOUBLE);
  EXPECT_EQ(t[1].flags, 0u);  // the array-use entry of local 0
  ASSERT_NE(mi->double_map, nullptr);
  EXPECT_EQ(mi->double_map[0], 1);
  EXPECT_EQ(sc_tops_of(i2d), (sc_tops{0, -1, -1, 0}));
  // The double-only local was given word 2 from word 3 by the splitting step (a map exists).
  ASSERT_NE(mi->fp_split_map, nullptr);
  EXPECT_EQ(mi->fp_split_map[0], 0);
}

TEST_F(Regalloc, ParametersMarkedBeforeTheSimulation) {
  mi = sc_build({"B1: return\nC1: iload 1; istore 2; return\n", 1, 3, "(ZI)V", ACC_STATIC});
  method_regalloc(mi);
  lv_entry *t = bb_lvtab(mi->bbattr[0]);
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t[0].flags & LV_NOT_BOOL);
  EXPECT_TRUE(t[1].flags & LV_NOT_BOOL);
  EXPECT_TRUE(t[2].flags & LV_NOT_BOOL);  // a copy of an int parameter
}

// Block locals tables: blocks are made without them, and in a last-chance (level 0) attempt the
// simulation attaches none, so the block-level non-null facts stay inert.
TEST_F(Regalloc, BlockTablesStayNull) {
  for (bool last_chance : {true, false}) {
    SCOPED_TRACE(last_chance);
    mi = sc_build({"B1: if B3\nB2: goto B3\nB3: return\n"
                   "C1: aload 0; igetfield; aload 0; igetfield; iop2 1; icmp1 B3 h0=2\n"
                   "C2: aload 0; igetfield; pop; goto B3\nC3: return\n",
                   2, 1, "()V", 0});
    if (last_chance) mi->flags |= MI_LAST_CHANCE;
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) ASSERT_EQ(mi->bbattr[b]->lvtab, nullptr);
    cattr *fields[3] = {sc_attr(mi, 1, 1), sc_attr(mi, 1, 3), sc_attr(mi, 2, 1)};
    method_regalloc(mi);
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++) EXPECT_EQ(mi->bbattr[b]->lvtab, nullptr) << "B" << b;
    // No null check is elided without block tables.
    for (cattr *f : fields) EXPECT_FALSE(f->word0 & TM_ARRAY_BASE_TESTED);
    sc_free(mi);
    mi = nullptr;
  }
}

// Work memory that cannot serve the locals table, the double map, the saved stacks or a stack map
// gives up the attempt; nothing of the failing block is written.
TEST_F(Regalloc, AllocationFailures) {
  const struct {
    const char *name;
    bool pass_pool;
    int alloc;
    bool simulated_before;
  } cases[] = {
      {"locals table", false, 0, false},
      {"double map", false, 1, false},
      {"scratch map", false, 2, false},
      {"saved stacks", true, 0, false},
      {"stack map", false, 3, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mi = sc_build({"B1: return\nC1: iconst 1; vinvoke nargs=1; return\n", 1, 1});
    bb_stk_depth_min(mi->bbattr[1]) = 77;
    fa_fail_alloc(c.pass_pool ? mi->wmem_pass : mi->wmem, c.alloc);
    EXPECT_EQ(method_regalloc(mi), 1u);
    fa_reset();
    EXPECT_EQ(bb_stk_depth_min(mi->bbattr[1]), 77);
    EXPECT_EQ(mi->double_map != nullptr, c.simulated_before || c.pass_pool);
    sc_free(mi);
    mi = nullptr;
  }
}

// The invocation counts of a method without simulation need one visited byte per subroutine.
TEST_F(Regalloc, CountWithoutSimulationFails) {
  mi = sc_build({"B1: jsr B3\nB2: return\nB3: ret\nC1: jsr 0 t=B3\nC3: astore 0; ret 0\n", 0, 1});
  fa_fail_alloc(mi->wmem, 0);
  EXPECT_EQ(count_n_invoke(mi), 1);
}

// End to end: the simulation, the splitting and the stack-copy expansion succeed on the methods
// of the other tests (javac's and jasmin's shapes), and the pipeline's totals follow.
TEST_F(Regalloc, EndToEnd) {
  const struct {
    const char *name;
    sc_method method;
    uint16_t n_int_stack, n_fp_stack;
  } cases[] = {
      {"add", kShapeAdd.method, 2, 0},
      {"sum", kShapeSumLoop.method, 3, 0},
      {"long and double", kShapeLongAndDouble.method, 4, 2},
      {"mixed", kShapeMixedIntFloat.method, 1, 2},
      {"a[i] += 1", {"B1: return\nC1: aload 0; iload 1; dup2; iaload 1; iconst 1; iop2 1; iastore 1; return\n", 4, 2,
                     "([II)V"},
       4, 0},
      {"two fields", {"B1: return\nC1: aload 0; igetfield; aload 0; igetfield; iop2 1; ireturn\n", 2, 1, "()I", 0},
       2, 0},
      {"float and int local",
       {"B1: return\nC1: iconst 1; istore 0; fconst 0; fstore 0; fload 0; freturn\n", 1, 1, "()F"}, 1, 1},
      {"subroutine", kShapeTwoCallSites.method, 2, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    mi = sc_build(c.method);
    EXPECT_EQ(method_regalloc(mi), 0u);
    set_stack_register_totals(mi);
    EXPECT_GE(mi->n_int_stack, c.n_int_stack);
    EXPECT_GE(mi->n_fp_stack, c.n_fp_stack);
    sc_free(mi);
    mi = nullptr;
  }
}

}  // namespace
