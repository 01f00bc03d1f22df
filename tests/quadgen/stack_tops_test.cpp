// Stack tops of every code attribute and the six stack counts of every block, for small methods
// whose stack-form code follows javac's or jasmin's bytecode (support/shape_methods.h). Expected
// values are worked out by hand from the stack-effect table: integer-class positions count int and
// reference as one and long as two, floating-point positions float and double as one each.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/block_graph.h"
#include "support/shape_methods.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

struct BlockExpect {
  uint32_t id;
  std::vector<sc_tops> tops;
  sc_counts counts;
};
struct Fixture {
  const char *name;
  sc_method method;
  std::vector<BlockExpect> blocks;
  std::vector<uint8_t> double_map = {};  // empty: all zero
};

const Fixture kFixtures[] = {
    {"add_II_I",
     kShapeAdd.method,
     {{1, {{-1, 0, -1, -1}, {0, 1, -1, -1}, {1, 0, -1, -1}, {0, 0, -1, -1}}, {0, 0, 0, 0, 2, 0}}}},

    {"sum_loop",
     kShapeSumLoop.method,
     {{1, {{-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}}, {0, 0, 0, 0, 1, 0}},
      {2, {{-1, 0, -1, -1}, {0, 1, -1, -1}, {1, 1, -1, -1}, {1, -1, -1, -1}}, {0, 0, 0, 0, 2, 0}},
      {3,
       {{-1, 0, -1, -1},
        {0, 1, -1, -1},
        {1, 2, -1, -1},
        {2, 1, -1, -1},
        {1, 0, -1, -1},
        {0, -1, -1, -1},
        {-1, -1, -1, -1},
        {-1, -1, -1, -1}},
       {0, 0, 0, 0, 3, 0}},
      {4, {{-1, 0, -1, -1}, {0, 0, -1, -1}}, {0, 0, 0, 0, 1, 0}}}},

    {"long_and_double",
     kShapeLongAndDouble.method,
     {{1,
       {{-1, 1, -1, -1},
        {1, 3, -1, -1},
        {3, 1, -1, -1},
        {1, 3, -1, -1},
        {3, 1, -1, -1},
        {1, -1, -1, 0},
        {-1, -1, 0, 1},
        {-1, -1, 1, 0},
        {-1, -1, 0, 0}},
       {0, 0, 0, 0, 4, 2}}},
     {1, 1, 0, 0}},

    {"mixed_int_float",
     kShapeMixedIntFloat.method,
     {{1,
       {{-1, 0, -1, -1},
        {0, -1, -1, 0},
        {-1, -1, 0, 1},
        {-1, -1, 1, 0},
        {-1, 0, 0, 0},
        {0, -1, 0, 1},
        {-1, -1, 1, 0},
        {-1, -1, 0, 0}},
       {0, 0, 0, 0, 1, 2}}}},

    // dup2 of a long adds two integer positions.
    {"dup2_long",
     kShapeDup2Long.method,
     {{1, {{-1, 1, -1, -1}, {1, 3, -1, -1}, {3, 1, -1, -1}, {1, 1, -1, -1}}, {0, 0, 0, 0, 4, 0}}}},

    // dup2 of a double adds one floating-point position, and marks it as a double position.
    {"dup2_double",
     kShapeDup2Double.method,
     {{1, {{-1, -1, -1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, 0}, {-1, -1, 0, 0}}, {0, 0, 0, 0, 0, 2}}},
     {1, 1, 0, 0}},

    // A throw and an any-invoke leave an empty stack; the any-invoke's tops are all -1.
    {"athrow",
     kShapeThrow.method,
     {{1, {{-1, 0, -1, -1}, {0, 1, -1, -1}, {1, -1, -1, -1}}, {0, 0, 0, 0, 2, 0}}}},
    {"anyinvoke",
     {"B1: return\nC1: iconst 1; fconst 0; aload 0; anyinvoke; return\n", 3, 1, "(Ljava/lang/Object;)V"},
     {{1, {{-1, 0, -1, -1}, {0, 0, -1, 0}, {0, 1, 0, 0}, {-1, -1, -1, -1}, {-1, -1, -1, -1}},
       {0, 0, 0, 0, 2, 1}}}},

    // The handler block starts with one reference entry (the exception).
    {"handler_entry",
     kShapeHandler.method,
     {{1, {{-1, 0, -1, -1}, {0, -1, -1, -1}}, {0, 0, 0, 0, 1, 0}},
      {2, {{-1, -1, -1, -1}}, {0, 0, 0, 0, 0, 0}},
      {3, {{0, -1, -1, -1}}, {1, 1, 0, 0, 1, 0}},
      {4, {{-1, -1, -1, -1}}, {0, 0, 0, 0, 0, 0}}}},

    // The transfer block of a transfer-entry compile starts with an empty stack.
    {"transfer_block",
     {"B1: fall\nB2: return\nxfer B2\nC1: iconst 1; istore 0\nC2: iload 0; pop; return\n", 1, 1},
     {{3, {{-1, -1, -1, -1}}, {0, 0, 0, 0, 0, 0}},
      {2, {{-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}}, {0, 0, 0, 0, 1, 0}}}},

    // An empty block writes its entry values as minimum and maxima.
    {"empty_block",
     {"B1: fall\nB2: fall\nB3: return\nC1: iconst 1\nC3: istore 0; return\n", 1, 1},
     {{2, {}, {1, 1, 0, 1, 1, 0}}, {3, {{0, -1, -1, -1}, {-1, -1, -1, -1}}, {1, 1, 0, 0, 1, 0}}}},
};

TEST(StackTops, Fixtures) {
  for (const Fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    minfo *mi = sc_build(f.method);
    ASSERT_EQ(sc_regalloc(mi), 0);
    for (const BlockExpect &b : f.blocks) {
      SCOPED_TRACE("B" + std::to_string(b.id));
      EXPECT_EQ(sc_block_tops(mi, b.id), b.tops);
      EXPECT_EQ(sc_counts_of(mi->bbattr[b.id]), b.counts);
    }
    ASSERT_NE(mi->double_map, nullptr);
    EXPECT_EQ(mi->double_map_len, f.method.maxstack);
    std::vector<uint8_t> map(mi->double_map, mi->double_map + mi->double_map_len);
    std::vector<uint8_t> want = f.double_map.empty() ? std::vector<uint8_t>(f.method.maxstack, 0) : f.double_map;
    EXPECT_EQ(map, want);
    sc_free(mi);
  }
}

// After the simulation the pipeline takes the entry counts from the first attribute's tops and the
// largest block maxima as the stack-register counts.
TEST(StackTops, RegisterTotalsAfterTheSimulation) {
  minfo *mi = sc_build(kFixtures[3].method);  // mixed_int_float
  ASSERT_EQ(sc_regalloc(mi), 0);
  bb_stk_int_in(mi->bbattr[1]) = 7;  // overwritten from the first attribute
  set_stack_register_totals(mi);
  EXPECT_EQ(bb_stk_int_in(mi->bbattr[1]), 0);
  EXPECT_EQ(bb_stk_fp_in(mi->bbattr[1]), 0);
  EXPECT_EQ(mi->n_int_stack, 1);
  EXPECT_EQ(mi->n_fp_stack, 2);
  sc_free(mi);

  mi = sc_build(kFixtures[1].method);  // sum_loop: the loop body holds three ints
  ASSERT_EQ(sc_regalloc(mi), 0);
  set_stack_register_totals(mi);
  EXPECT_EQ(mi->n_int_stack, 3);
  EXPECT_EQ(mi->n_fp_stack, 0);
  sc_free(mi);
}

// A method with maxstack 0 is not simulated: the pipeline's step gives every attribute 0xffff
// tops, and the stack-register counts are 0 whatever the front end left in the stack words.
TEST(StackTops, MaxstackZeroIsNotSimulated) {
  minfo *mi = sc_build({"B1: return\nC1: vinvoke nargs=0; vinvoke/10 nargs=0; return\n", 0, 0});
  bb_stk_fp_max(mi->bbattr[1]) = 5;  // the front end's stack size word
  set_unsimulated_stack_tops(mi);
  for (const sc_tops &t : sc_block_tops(mi, 1)) EXPECT_EQ(t, (sc_tops{-1, -1, -1, -1}));
  for (uint32_t k = 0; k < 3; k++) {
    cattr *c = sc_attr(mi, 1, k);
    EXPECT_EQ((uint16_t)cattr_itop_in(c), 0xffff);
    EXPECT_EQ((uint16_t)cattr_ftop_out(c), 0xffff);
  }
  EXPECT_EQ(BB_stack_regalloc(mi, mi->n_bb, mi->n_dfs, mi->dfs, mi->bbattr, sc_method_table(mi)), 0);
  EXPECT_EQ(mi->double_map, nullptr);
  set_stack_register_totals(mi);
  EXPECT_EQ(mi->n_int_stack, 0);
  EXPECT_EQ(mi->n_fp_stack, 0);
  EXPECT_EQ((uint16_t)cattr_itop_in(sc_attr(mi, 1, 0)), 0xffff);
  sc_free(mi);
}

// A join takes only the kinds of the entries (origin -1, no producer); a single predecessor hands
// its entries on whole. B1 leaves a reference loaded from local 0 on the stack; B2 (one
// predecessor) and B3 (two) make stack maps of it.
TEST(StackTops, JoinKeepsOnlyKinds) {
  minfo *mi = sc_build({"B1: if B3\nB2: fall\nB3: return\n"
                        "C1: aload 0; iload 1; icmp1 B3 h0=2\n"
                        "C2: iconst 5; vinvoke nargs=1\n"
                        "C3: iconst 6; vinvoke nargs=1; return\n",
                        2, 2, "(Ljava/lang/Object;I)V"});
  ASSERT_EQ(sc_regalloc(mi), 0);
  cattr **aload = &mi->bbattr[1]->cattr[0];
  auto *m2 = reinterpret_cast<stack_map *>(sc_attr(mi, 2, 1)->target);
  auto *m3 = reinterpret_cast<stack_map *>(sc_attr(mi, 3, 1)->target);
  ASSERT_NE(m2, nullptr);
  ASSERT_NE(m3, nullptr);
  ASSERT_EQ(m2->count, 2u);
  ASSERT_EQ(m3->count, 2u);
  EXPECT_EQ(m2->rec[0].producer, (uint64_t)aload);  // one predecessor: whole entry
  EXPECT_EQ(m3->rec[0].producer, 0u);               // join: kind only
  EXPECT_EQ(m3->rec[0].kind, (uint64_t)STK_REF);
  // The working stack (block 0's slice) after the last block traced (B3) still holds B3's entry.
  const stk_entry *work = bb_stk_saved(mi->bbattr[0]);
  EXPECT_EQ(work[0].kind, (uint32_t)STK_REF);
  EXPECT_EQ(work[0].origin, -1);
  EXPECT_EQ(work[0].producer, nullptr);
  EXPECT_EQ(sc_counts_of(mi->bbattr[3]), (sc_counts{1, 1, 0, 1, 2, 0}));
  sc_free(mi);
}

// Stack maps of an invocation: one record per entry from the bottom up, with range records for an
// int constant and a ranged int load only (not for a load whose range is all ints).
TEST(StackTops, InvocationStackMapAndPops) {
  //   iload 6; iload 6 (ranged 0..100); h(7, l, f, d, o): static h(IJFDLjava/lang/Object;)V
  minfo *mi = sc_build({"B1: return\n"
                        "C1: iload 6 range=-2147483648:2147483647; iload 6 range=0:100; iconst 7; lload 0; "
                        "fload 2; dload 3; aload 5; "
                        "vinvoke nargs=7; istore 6; istore 6; return\n",
                        9, 7, "(JFDLjava/lang/Object;I)V"});
  ASSERT_EQ(sc_regalloc(mi), 0);
  bbattr *b = mi->bbattr[1];
  cattr *call = b->cattr[7];
  auto *map = reinterpret_cast<stack_map *>(call->target);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 9u);
  const uint32_t kinds[9] = {STK_INT, STK_INT, STK_INT, STK_LONG_LO, STK_LONG_HI, STK_FLOAT, STK_DOUBLE_LO,
                             STK_DOUBLE_HI, STK_REF};
  const int producer[9] = {0, 1, 2, 3, 3, 4, 5, 5, 6};
  for (int k = 0; k < 9; k++) {
    SCOPED_TRACE(k);
    EXPECT_EQ(map->rec[k].kind, kinds[k]);
    EXPECT_EQ(map->rec[k].producer, (uint64_t)&b->cattr[producer[k]]);
    if (k == 1 || k == 2) {
      auto *r = reinterpret_cast<range_record *>(map->rec[k].range);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->zero, 0);
      EXPECT_EQ(r->tag, 3);
      EXPECT_EQ(r->low, k == 1 ? 0 : 7);
      EXPECT_EQ(r->high, k == 1 ? 100 : 7);
    } else {
      EXPECT_EQ(map->rec[k].range, 0u);
    }
  }
  EXPECT_EQ(sc_tops_of(call), (sc_tops{5, 1, 1, -1}));
  // The reference argument's producer is Array_Type_Tested; the others are not.
  EXPECT_TRUE(b->cattr[6]->word0 & TM_ARRAY_TYPE_TESTED);
  EXPECT_FALSE(b->cattr[2]->word0 & TM_ARRAY_TYPE_TESTED);
  EXPECT_EQ(mi->n_invoke, 1u);
  EXPECT_EQ(b->n_invoke, 1u);
  EXPECT_EQ(sc_counts_of(b), (sc_counts{0, 0, 0, 0, 6, 2}));
  sc_free(mi);
}

// Stack maps of a throw (bottom up) and of an any-invoke (top down, no range records).
TEST(StackTops, ThrowAndAnyInvokeStackMaps) {
  minfo *mi = sc_build(kFixtures[6].method);  // athrow: iconst 1; aload 0; athrow
  ASSERT_EQ(sc_regalloc(mi), 0);
  bbattr *b = mi->bbattr[1];
  auto *map = reinterpret_cast<stack_map *>(b->cattr[2]->target);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 2u);
  EXPECT_EQ(map->rec[0].kind, (uint64_t)STK_INT);
  EXPECT_NE(map->rec[0].range, 0u);
  EXPECT_EQ(map->rec[1].kind, (uint64_t)STK_REF);
  EXPECT_EQ(map->rec[1].producer, (uint64_t)&b->cattr[1]);
  EXPECT_EQ(mi->n_invoke, 0u);  // a throw is no invocation
  sc_free(mi);

  mi = sc_build(kFixtures[7].method);  // anyinvoke: iconst 1; fconst 0; aload 0; anyinvoke
  ASSERT_EQ(sc_regalloc(mi), 0);
  b = mi->bbattr[1];
  map = reinterpret_cast<stack_map *>(b->cattr[3]->target);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->count, 3u);
  const uint32_t kinds[3] = {STK_REF, STK_FLOAT, STK_INT};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(map->rec[k].kind, kinds[k]);
    EXPECT_EQ(map->rec[k].producer, (uint64_t)&b->cattr[2 - k]);
    EXPECT_EQ(map->rec[k].range, 0u);
  }
  EXPECT_EQ(mi->n_invoke, 1u);
  sc_free(mi);

  // An empty stack leaves a null target word.
  mi = sc_build({"B1: throw\nC1: athrow\n", 1, 1});
  sc_attr(mi, 1, 0)->target = 0x1234;
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_EQ(sc_attr(mi, 1, 0)->target, 0u);
  sc_free(mi);
}

// Invocation counts: all of them, those of kind 10 or 11, those outside rare blocks.
TEST(StackTops, InvocationCounts) {
  minfo *mi = sc_build({"B1: fall\nB2: return rare\n"
                        "C1: vinvoke nargs=0; vinvoke/10 nargs=0; iinvoke/11 nargs=0; pop\n"
                        "C2: vinvoke/10 nargs=0; return\n",
                        1, 1});
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_EQ(mi->n_invoke, 4u);
  EXPECT_EQ(mi->n_invoke_k, 3u);
  EXPECT_EQ(mi->n_invoke_hot, 3u);
  EXPECT_EQ(mi->bbattr[1]->n_invoke, 3u);
  EXPECT_EQ(mi->bbattr[2]->n_invoke, 1u);

  // The same counts without a simulation.
  mi->n_invoke = mi->n_invoke_k = mi->n_invoke_hot = 99;
  mi->bbattr[1]->n_invoke = 42;
  EXPECT_EQ(count_n_invoke(mi), 0);
  EXPECT_EQ(mi->n_invoke, 4u);
  EXPECT_EQ(mi->n_invoke_k, 3u);
  EXPECT_EQ(mi->n_invoke_hot, 3u);
  EXPECT_EQ(mi->bbattr[1]->n_invoke, 3u);
  sc_free(mi);
}

// Element operations push, pop or keep values by their kind code; conditional moves and the
// table load have their fixed effects.
struct EffectCase {
  const char *code;
  std::vector<stk_entry> entry;
  int depth, n_int, n_fp;
};
const EffectCase kEffects[] = {
    {"eaload/5 0", {}, 1, 1, 0},   {"eaload/11 0", {}, 2, 2, 0}, {"eaload/6 0", {}, 1, 0, 1},
    {"eaload/7 0", {}, 2, 0, 1},   {"eaload/2 0", {}, 1, 1, 0},  {"eaload/3 0", {}, 0, 0, 0},
    {"eastore/12 0", {sc_entry(STK_INT)}, 0, 0, 0},
    {"stld/6 0", {sc_entry(STK_FLOAT)}, 1, 0, 1},
    {"ldctable/7", {sc_entry(STK_INT)}, 2, 0, 1},
    {"ldctable/11", {sc_entry(STK_INT)}, 2, 2, 0},
    {"ldctable/3", {sc_entry(STK_INT)}, 0, 0, 0},
    {"icmove_f", {sc_entry(STK_FLOAT), sc_entry(STK_FLOAT), sc_entry(STK_INT), sc_entry(STK_INT)}, 1, 1, 0},
    {"dcmove_i",
     {sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI), sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI),
      sc_entry(STK_INT), sc_entry(STK_INT)},
     2, 0, 1},
    {"icmove_l",
     {sc_entry(STK_LONG_LO), sc_entry(STK_LONG_HI), sc_entry(STK_LONG_LO), sc_entry(STK_LONG_HI),
      sc_entry(STK_INT), sc_entry(STK_INT)},
     1, 1, 0},
    {"multianewarray 1 h1=3", {sc_entry(STK_INT), sc_entry(STK_INT), sc_entry(STK_INT)}, 1, 1, 0},
    {"pop2", {sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI)}, 0, 0, 0},
    {"pop2", {sc_entry(STK_FLOAT), sc_entry(STK_INT)}, 0, 0, 0},
    {"popn 3", {sc_entry(STK_LONG_LO), sc_entry(STK_LONG_HI), sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI)},
     1, 1, 0},
    {"i2d; d2l", {sc_entry(STK_INT)}, 2, 2, 0},
};

TEST(StackTops, EffectsByKindCode) {
  for (const EffectCase &e : kEffects) {
    SCOPED_TRACE(e.code);
    minfo *mi = sc_build({"B1: return\n", 6, 2});
    sc_code(mi, 1, e.code);
    sc_trace_result r = sc_trace(mi, 1, e.entry);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.depth, e.depth);
    EXPECT_EQ(r.n_int, e.n_int);
    EXPECT_EQ(r.n_fp, e.n_fp);
    sc_free(mi);
  }
}

// Inlined returns reset the stack to the entry values of the callee's first block, then push the
// returned value by their kind.
TEST(StackTops, InlinedReturnGoto) {
  const struct {
    int kind;
    int depth, n_int, n_fp;
  } cases[] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 2, 1, 1}, {5, 3, 1, 1}, {6, 2, 2, 0}, {0, 4, 4, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    minfo *mi = sc_build({"B1: fall\nB2: igoto 0 B3 B2\nB3: return\n", 6, 1});
    sc_code(mi, 2, "iconst 1; iconst 2; iconst 3; goto/" + std::to_string(c.kind) + " B3 sub=1");
    bbattr *callee = mi->bbattr[1];  // its entry values: one int
    bb_stk_depth_in(callee) = 1;
    bb_stk_int_in(callee) = 1;
    bb_stk_fp_in(callee) = 0;
    sc_trace_result r = sc_trace(mi, 2, {sc_entry(STK_INT)});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.depth, c.depth);
    EXPECT_EQ(r.n_int, c.n_int);
    EXPECT_EQ(r.n_fp, c.n_fp);
    sc_free(mi);
  }
}

// A class-hierarchy guard of a call counts its integer-class argument entries.
TEST(StackTops, ChaPatchArgumentCount) {
  minfo *mi = sc_build({"B1: return\nC1: cha_patch h0=0x2000 t=4; cha_patch h0=0x1000 t=4\n", 6, 1});
  sc_trace_result r = sc_trace(mi, 1, {sc_entry(STK_REF), sc_entry(STK_FLOAT), sc_entry(STK_DOUBLE_LO),
                                       sc_entry(STK_DOUBLE_HI), sc_entry(STK_INT)});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(sc_attr(mi, 1, 0)->target, 1u);  // the top four: I, D (2 entries), F
  EXPECT_EQ(sc_attr(mi, 1, 1)->target, 4u);  // other guards keep their word
  sc_free(mi);
}

// Code that does not fit its stack gives up the block instead of writing outside the stack.
TEST(StackTops, UnderflowAndOverflowFail) {
  const char *codes[] = {"iop2 1", "pop2", "fstore 0", "iconst 1; iconst 2; iconst 3", "dup2", "lstore 0",
                         "iload 9", "vinvoke nargs=3"};
  for (const char *code : codes) {
    SCOPED_TRACE(code);
    minfo *mi = sc_build({"B1: return\n", 2, 2});
    sc_code(mi, 1, code);
    bb_stk_depth_min(mi->bbattr[1]) = 77;
    sc_trace_result r = sc_trace(mi, 1, {sc_entry(STK_INT)});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(bb_stk_depth_min(mi->bbattr[1]), 77);  // the block's fields are not written
    sc_free(mi);
  }
  // A lone lower half of a double takes no floating-point position: popping it would go below 0.
  minfo *mi = sc_build({"B1: return\n", 2, 2});
  sc_code(mi, 1, "popn 1");
  EXPECT_EQ(sc_trace(mi, 1, {sc_entry(STK_DOUBLE_LO)}).rc, 1);
  sc_free(mi);
}

// The entry state of a block comes from the predecessor traced last: a loop header's saved stack
// ends up with what its back edge carries.
TEST(StackTops, LoopHeaderTakesTheLastTracedPredecessor) {
  minfo *mi = sc_build({"B1: fall\nB2: if B2\nB3: return\n"
                        "C1: iconst 0\n"
                        "C2: iconst 1; iop2 1; dup; icmp1 B2 h0=3\n"
                        "C3: pop; return\n",
                        2, 1});
  ASSERT_EQ(sc_regalloc(mi), 0);
  bbattr *header = mi->bbattr[2];
  EXPECT_EQ(sc_counts_of(header), (sc_counts{1, 1, 0, 0, 2, 0}));
  EXPECT_EQ(sc_block_tops(mi, 2), (std::vector<sc_tops>{{0, 1, -1, -1}, {1, 0, -1, -1}, {0, 1, -1, -1},
                                                        {1, 0, -1, -1}}));
  EXPECT_EQ(bb_stk_saved(header)[0].producer, &header->cattr[1]);  // the back edge's value
  EXPECT_EQ(bb_stk_saved(mi->bbattr[3])[0].producer, &header->cattr[1]);
  sc_free(mi);
}

// The first block of an inlined method traced with a non-empty stack gives the method's handlers,
// still in their initial state, its entry stack under the exception; once only.
TEST(StackTops, InlinedMethodHandlersTakeTheCallersStack) {
  minfo *mi = sc_build({"B1: fall\nB2: fall inline=1\nB3: goto B5 inline=1\nB4: goto B5 inline=1\nB5: return\n"
                        "eh B2 B4 -> B4\n"
                        "ccf -1 -1\n"
                        "ccf 0 0 mb=Callee.m()V\n"
                        "C1: iconst 7\n"
                        "C2: iconst 1; pop\n"
                        "C3: iconst 2; pop; goto B5\n"
                        "C4: astore 0; goto B5\n"
                        "C5: pop; return\n",
                        3, 1});
  ASSERT_EQ(sc_regalloc(mi), 0);
  bbattr *handler = mi->bbattr[4];
  EXPECT_EQ(sc_counts_of(handler), (sc_counts{2, 2, 0, 1, 2, 0}));
  const stk_entry *saved = bb_stk_saved(handler);
  EXPECT_EQ(saved[0].kind, (uint32_t)STK_INT);
  EXPECT_EQ(saved[0].origin, 7);
  EXPECT_EQ(saved[0].producer, &mi->bbattr[1]->cattr[0]);
  EXPECT_EQ(saved[1].kind, (uint32_t)STK_REF);
  EXPECT_EQ(saved[1].origin, -1);
  EXPECT_EQ(saved[1].producer, nullptr);
  EXPECT_EQ(sc_block_tops(mi, 4), (std::vector<sc_tops>{{1, 0, -1, -1}, {0, 0, -1, -1}}));
  sc_free(mi);
}

}  // namespace
