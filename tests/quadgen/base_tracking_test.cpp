// Base and index tracking of the operand-stack simulation: the marks on the loads that produce
// array and object bases, the array-use counters of locals, the check-elision marks of repeated
// accesses through one local (with block tables attached by the test, as a last-chance compile
// would keep them), the load-modify-store of one element, and the folding of a null check whose
// object is known.
#include <gtest/gtest.h>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kElementBase = 0x0c000000;  // producer of an element access's base
constexpr uint32_t kObjectBase = 0x04000000;   // producer of an arraylength, memset or field base

uint32_t word0(minfo *mi, uint32_t block, uint32_t index) { return sc_attr(mi, block, index)->word0; }

TEST(BaseTracking, ProducerMarksAndArrayUseCounters) {
  minfo *mi = sc_build({"B1: return\n"
                        "C1: aload 0; arraylength; pop; "                               // 0-2
                        "aload 0; iconst 0; iaload 1 w0=0x1000000; pop; "               // 3-6: index tested
                        "aload 0; iconst 1; aconst; aastore w0=0x1000000; "             // 7-10
                        "aload 0; iconst 0; iconst 5; memset; "                         // 11-14
                        "aload 1; igetfield; pop; return\n",                            // 15-18
                        3, 2, "([Ljava/lang/Object;Ljava/lang/Object;)V"});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  EXPECT_EQ(word0(mi, 1, 0) & kElementBase, kObjectBase);
  EXPECT_EQ(word0(mi, 1, 3) & kElementBase, kElementBase);
  EXPECT_EQ(word0(mi, 1, 7) & kElementBase, kElementBase);
  EXPECT_EQ(word0(mi, 1, 11) & kElementBase, kObjectBase);
  EXPECT_EQ(word0(mi, 1, 15) & kElementBase, kObjectBase);
  // Four array uses through local 0; three of them not known in bounds (the aastore counts always).
  EXPECT_TRUE(t[0].flags & LV_ARRAY);
  EXPECT_EQ(t[2 + 0].flags, (uint32_t)LV_ARRAY);
  EXPECT_EQ(t[2 + 0].w2, 4u);
  EXPECT_EQ(t[2 + 0].w3, 3u);
  // A field access is no array use.
  EXPECT_FALSE(t[1].flags & LV_ARRAY);
  EXPECT_EQ(t[2 + 1].w2, 0u);
  // The element load marks its base and index producers as targets.
  EXPECT_TRUE(word0(mi, 1, 3) & TM_ARRAY_BASE_TARGET);
  EXPECT_TRUE(word0(mi, 1, 4) & TM_ARRAY_INDEX_TARGET);
  // An aastore marks no targets.
  EXPECT_FALSE(word0(mi, 1, 7) & TM_ARRAY_BASE_TARGET);
  sc_free(mi);
}

// A base whose producer lies in another block loses its origin and producer: no marks, no counts.
TEST(BaseTracking, BaseFromAnotherBlock) {
  minfo *mi = sc_build({"B1: fall\nB2: return\nC1: aload 0\nC2: arraylength; pop; return\n", 1, 1, "([I)V"});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  EXPECT_EQ(word0(mi, 1, 0) & kElementBase, 0u);
  EXPECT_FALSE(t[0].flags & LV_ARRAY);
  EXPECT_EQ(t[1].w2, 0u);
  sc_free(mi);
}

// a[i] += 1:  aload_0 iload_1 dup2 iaload iconst_1 iadd iastore
TEST(BaseTracking, LoadModifyStoreOfOneElement) {
  minfo *mi = sc_build({"B1: return\nC1: aload 0; iload 1; dup2; iaload 1; iconst 1; iop2 1; iastore 1; return\n",
                        4, 2, "([II)V"});
  lv_entry *t = nullptr;
  ASSERT_EQ(sc_regalloc(mi, &t), 0);
  EXPECT_TRUE(word0(mi, 1, 0) & TM_ARRAY_BASE_TARGET);
  EXPECT_TRUE(word0(mi, 1, 1) & TM_ARRAY_INDEX_TARGET);
  EXPECT_EQ(word0(mi, 1, 6) & (TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED),
            TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED);
  EXPECT_FALSE(word0(mi, 1, 3) & TM_ARRAY_BASE_TESTED);  // the load keeps its checks
  // The duplicated reference no longer names local 0, so no local fact follows from the accesses.
  EXPECT_EQ(word0(mi, 1, 0) & kElementBase, 0u);
  EXPECT_FALSE(t[0].flags & LV_ARRAY);
  sc_free(mi);

  // x = a[i]; a[i] = 5: the store's base and index come from other loads: it keeps its checks.
  mi = sc_build({"B1: return\nC1: aload 0; iload 1; iaload 1; pop; aload 0; iload 1; iconst 5; iastore 1; return\n",
                 3, 2, "([II)V"});
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_TRUE(word0(mi, 1, 0) & TM_ARRAY_BASE_TARGET);
  EXPECT_EQ(word0(mi, 1, 7) & (TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED), 0u);
  sc_free(mi);
}

// Two field loads through one local in one block: the second one's null check is known to pass;
// not when another reference was stored into the local in between, nor without block tables.
TEST(BaseTracking, RepeatedAccessThroughOneLocal) {
  const struct {
    const char *name;
    const char *signature;
    uint16_t access;
    const char *code;
    bool table;
    uint32_t first, second;  // the two accesses
    bool first_tested, second_tested;
  } cases[] = {
      // static int two(F o) { return o.f + o.g; }
      {"two field loads", "(LF;)I", ACC_STATIC, "aload 0; igetfield; aload 0; igetfield; iop2 1; ireturn", true, 1,
       3, false, true},
      {"no block table", "(LF;)I", ACC_STATIC, "aload 0; igetfield; aload 0; igetfield; iop2 1; ireturn", false, 1,
       3, false, false},
      {"store in between", "(LF;LF;)I", ACC_STATIC,
       "aload 0; igetfield; aload 1; astore 0; aload 0; igetfield; iop2 1; ireturn", true, 1, 5, false, false},
      // int two() { return f + g; }: the receiver of an instance method is known from the start.
      {"receiver", "()I", 0, "aload 0; igetfield; aload 0; igetfield; iop2 1; ireturn", true, 1, 3, true, true},
      // An element access after a field access through the same local.
      {"array after length", "([I)I", ACC_STATIC, "aload 0; arraylength; aload 0; iconst 0; iaload 1; iop2 1; ireturn",
       true, 1, 4, false, true},
      // Invocation receivers: static calls (kind 1) are not checked.
      {"receivers of calls", "(LF;)V", ACC_STATIC,
       "aload 0; vinvoke/5 nargs=1; aload 0; vinvoke/5 nargs=1; return", true, 1, 3, false, true},
      {"static calls", "(LF;)V", ACC_STATIC,
       "aload 0; vinvoke/1 nargs=1; aload 0; vinvoke/1 nargs=1; return", true, 1, 3, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = sc_build({"B1: return\n", 3, 2, c.signature, c.access});
    sc_code(mi, 1, c.code);
    mi->flags |= MI_LAST_CHANCE;
    lv_entry *b = c.table ? sc_attach_block_table(mi, 1) : nullptr;
    ASSERT_EQ(sc_regalloc(mi), 0);
    EXPECT_EQ((word0(mi, 1, c.first) & TM_ARRAY_BASE_TESTED) != 0, c.first_tested);
    EXPECT_EQ((word0(mi, 1, c.second) & TM_ARRAY_BASE_TESTED) != 0, c.second_tested);
    if (b && c.second_tested) {
      EXPECT_TRUE(b[0].flags & LV_NONNULL);
    }
    sc_free(mi);
  }
}

// A null check (OPC_POPN with a kind) of an object known non-null, directly after the load that
// pushed it, becomes two removed no-operations.
TEST(BaseTracking, KnownNullCheckFolds) {
  minfo *mi = sc_build({"B1: return\n", 2, 1, "(LF;)V", ACC_STATIC});
  sc_code(mi, 1, "aload 0; igetfield; pop; aload 0; popn/1 1; return");
  mi->flags |= MI_LAST_CHANCE;
  sc_attach_block_table(mi, 1);
  ASSERT_EQ(sc_regalloc(mi), 0);
  for (uint32_t k : {3u, 4u}) {
    SCOPED_TRACE(k);
    cattr *c = sc_attr(mi, 1, k);
    EXPECT_EQ(c->word0, (uint32_t)OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT));
    EXPECT_TRUE(c->oflags & OF_REMOVED);
    EXPECT_TRUE(c->cflags & CF_CONST_OPERAND);
    EXPECT_EQ(c->subop, 0u);
    EXPECT_EQ(c->target, 0u);
    EXPECT_EQ(c->constant, 0u);
    for (const opnd &s : c->slot) {
      EXPECT_EQ(s.reg, OPND_REG_NONE);
      EXPECT_EQ(s.kind, 0);
    }
    // A no-operation changes no stack top.
    EXPECT_EQ(sc_tops_of(c), (sc_tops{-1, -1, -1, -1}));
  }
  EXPECT_EQ(sc_counts_of(mi->bbattr[1]), (sc_counts{0, 0, 0, 0, 1, 0}));
  sc_free(mi);

  // Checks that stay: not known non-null; two entries; an entry pushed earlier.
  const char *stays[] = {"aload 0; popn/1 1; return", "aload 0; aload 0; popn/1 2 w0=0x800000; return",
                         "aload 0; iconst 1; pop; popn/1 1 w0=0x800000; return"};
  for (const char *code : stays) {
    SCOPED_TRACE(code);
    mi = sc_build({"B1: return\n", 2, 1, "(LF;)V", ACC_STATIC});
    sc_code(mi, 1, code);
    ASSERT_EQ(sc_regalloc(mi), 0);
    EXPECT_EQ(cattr_opcode(sc_attr(mi, 1, 0)), OPC_ALOAD);
    sc_free(mi);
  }

  // Already marked by an earlier stage: it folds without block tables.
  mi = sc_build({"B1: return\n", 2, 1, "(LF;)V", ACC_STATIC});
  sc_code(mi, 1, "iconst 1; aload 0; popn/1 1 w0=0x800000; pop; return");
  ASSERT_EQ(sc_regalloc(mi), 0);
  EXPECT_TRUE(cattr_is_nop(sc_attr(mi, 1, 1)));
  EXPECT_TRUE(cattr_is_nop(sc_attr(mi, 1, 2)));
  EXPECT_EQ(sc_tops_of(sc_attr(mi, 1, 1)), (sc_tops{0, 0, -1, -1}));
  EXPECT_EQ(sc_tops_of(sc_attr(mi, 1, 2)), (sc_tops{0, 0, -1, -1}));
  EXPECT_EQ(sc_tops_of(sc_attr(mi, 1, 3)), (sc_tops{0, -1, -1, -1}));
  sc_free(mi);
}

}  // namespace
