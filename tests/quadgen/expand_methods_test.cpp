// method_regalloc end to end on small methods whose stack-form code follows javac's or jasmin's
// bytecode (most of them from support/shape_methods.h): the simulation, the splitting of locals and
// the stack-copy expansion all succeed, no stack copy is left, every block's table is consistent,
// and the expansions stay within the stack heights.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/fail_alloc.h"
#include "support/shape_methods.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

struct method_case {
  const char *name;
  sc_method m;
};

const method_case kMethods[] = {
    {"add", kShapeAdd.method},
    {"sum_loop", kShapeSumLoop.method},
    {"long_and_double", kShapeLongAndDouble.method},
    {"dup2_long", kShapeDup2Long.method},
    {"dup2_double", kShapeDup2Double.method},
    // static int rem(int a, int b) { return (a % b) >>> ... rotate right emulation } and shifts.
    {"remainder_and_rotate",
     {"B1: return\nC1: iload 0; iload 1; iop2 13; iload 1; iop2 19; iload 1; iop2 14; ireturn\n", 3, 2, "(II)I"}},
    {"long_remainder_shift",
     {"B1: return\nC1: lload 0; lload 2; lop2 13; iload 4; lop15 17; lreturn\n", 5, 5, "(JJI)J"}},
    {"aastore", kShapeAastore.method},
    // Object o = new Object(); (class not resolved here, so no split)
    {"new_dup_init",
     {"B1: return\nC1: new; dup; vinvoke/5 nargs=1; astore 0; aload 0; areturn\n", 2, 1, "()Ljava/lang/Object;"}},
    {"synchronized_getfield", kShapeSynchronizedGetfield.method},
    {"swap_int_ref", kShapeSwapIntRef.method},
    // dup_x1 of an int over a reference: a.f = v and keep v.
    {"dupx1_int_over_ref",
     {"B1: return\nC1: aload 0; iload 1; dupx1; iputfield; ireturn\n", 3, 2, "(Ljava/lang/Object;I)I"}},
    {"float_param_reused", kShapeFloatParamReused.method},
    {"handler", kShapeHandler.method},
    {"transfer", {"B1: fall\nB2: return\nxfer B2\nC1: iconst 1; istore 0\nC2: iload 0; pop; return\n", 1, 1}},
    {"throw", kShapeThrow.method},
    {"anyinvoke", {"B1: return\nC1: iconst 1; fconst 0; aload 0; anyinvoke; return\n", 3, 1, "(Ljava/lang/Object;)V"}},
    {"anyinvoke_kind3",
     {"B1: return\nC1: iconst 1; fconst 0; aload 0; anyinvoke/3 nargs=3; return\n", 3, 1, "(Ljava/lang/Object;)V"}},
};

// OPC_ANYINVOKE flushes the stack (a top-down map, tops -1): no argument copies or receiver check
// are made from positions it does not have.
TEST(ExpandMethods, AnyInvokeIsPlacedAsItIs) {
  minfo *mi = sc_build({"B1: fall\nB2: return\nC1: iconst 1; istore 0\n"
                        "C2: iconst 1; fconst 0; aload 0; anyinvoke/3 nargs=3; return\n",
                        3, 1, "(Ljava/lang/Object;)V"});
  ASSERT_EQ(method_regalloc(mi), 0u);
  bbattr *b = mi->bbattr[2];
  ASSERT_EQ(b->n_cattr, 5u);
  EXPECT_EQ(cattr_opcode(b->cattr[3]), OPC_ANYINVOKE);
  EXPECT_EQ(mi->n_invoke, 1u);
  sc_free(mi);
}

TEST(ExpandMethods, MethodRegallocSucceeds) {
  for (const method_case &c : kMethods) {
    SCOPED_TRACE(c.name);
    minfo *mi = sc_build(c.m);
    const uint32_t code_before = mi->n_code;
    uint32_t attrs_before = 0;
    for (uint32_t id = 1; id + 1 < mi->n_bb; id++) attrs_before += mi->bbattr[id]->n_cattr;
    ASSERT_EQ(method_regalloc(mi), 0u);
    uint32_t attrs_after = 0;
    for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
      bbattr *b = mi->bbattr[id];
      attrs_after += b->n_cattr;
      EXPECT_LE(b->n_cattr, b->cattr_capacity == 0 ? b->n_cattr : b->cattr_capacity) << "B" << id;
      for (uint32_t k = 0; k < b->n_cattr; k++) {
        cattr *a = b->cattr[k];
        ASSERT_NE(a, nullptr) << "B" << id << " entry " << k;
        const unsigned op = cattr_opcode(a);
        EXPECT_FALSE(op >= OPC_DUP && op <= OPC_SWAP) << "B" << id << " " << OPC_names[op];
        if (op == OPC_IMOVE || op == OPC_AMOVE || op == OPC_LMOVE) {
          EXPECT_LT(a->slot[0].reg, bb_stk_int_max(b)) << "B" << id;
          EXPECT_LT(a->slot[1].reg, bb_stk_int_max(b)) << "B" << id;
        }
      }
    }
    EXPECT_EQ(mi->n_code, code_before + attrs_after - attrs_before);
    sc_free(mi);
  }
}

TEST(ExpandMethods, WorkMemoryFailureWhileGrowingATable) {
  minfo *mi = sc_build({"B1: fall\nB2: return\nC1: iconst 1; istore 0\nC2: iload 0; iload 0; iop2 13; ireturn\n", 2,
                        1, "()I"});
  ASSERT_EQ(sc_regalloc(mi), 0);
  // The first allocation is the record pool's first chunk, the second the first block's table
  // (it gets a prologue), the third block 2's grown table.
  fa_fail_alloc(mi->wmem, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dup2copy(mi), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "*** not enough memory\n");
  fa_reset();
  sc_free(mi);
}

}  // namespace
