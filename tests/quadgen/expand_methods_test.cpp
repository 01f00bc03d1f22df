// method_regalloc end to end on small methods whose stack-form code follows javac's bytecode: the
// simulation, the splitting of locals and the stack-copy expansion all succeed, no stack copy is
// left, every block's table is consistent, and the expansions stay within the stack heights.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/fail_alloc.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

struct method_case {
  const char *name;
  sc_method m;
};

const method_case kMethods[] = {
    // static int add(int a, int b) { return a + b; }
    {"add", {"B1: return\nC1: iload 0; iload 1; iop2 1; ireturn\n", 2, 2, "(II)I"}},
    // static int sum(int[] a) { int s = 0; for (int i = 0; i < a.length; i++) s += a[i]; return s; }
    {"sum_loop",
     {"B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
      "C1: iconst 0; istore 1; iconst 0; istore 2\n"
      "C2: iload 2; aload 0; arraylength; icmp2/0 B4 h0=7\n"
      "C3: iload 1; aload 0; iload 2; iaload 1; iop2 1; istore 1; iinc 2 h1=1; goto B2\n"
      "C4: iload 1; ireturn\n",
      3, 3, "([I)I"}},
    // static double la(long a, double b) { return (a * 2L + 1) * b; }
    {"long_and_double",
     {"B1: return\nC1: lload 0; lconst 2; lop2 3; lconst -1; lop2 1; l2d; dload 2; dop2 3; dreturn\n", 4, 4,
      "(JD)D"}},
    // static long dup2(long a) { return a + a; } with dup2; and a double the same way.
    {"dup2_long", {"B1: return\nC1: lload 0; dup2; lop2 1; lreturn\n", 4, 2, "(J)J"}},
    {"dup2_double", {"B1: return\nC1: dload 0; dup2; dop2 3; dreturn\n", 4, 2, "(D)D"}},
    // static int rem(int a, int b) { return (a % b) >>> ... rotate right emulation } and shifts.
    {"remainder_and_rotate",
     {"B1: return\nC1: iload 0; iload 1; iop2 13; iload 1; iop2 19; iload 1; iop2 14; ireturn\n", 3, 2, "(II)I"}},
    {"long_remainder_shift",
     {"B1: return\nC1: lload 0; lload 2; lop2 13; iload 4; lop15 17; lreturn\n", 5, 5, "(JJI)J"}},
    // static void st(Object[] a, Object o) { a[0] = o; }
    {"aastore", {"B1: return\nC1: aload 0; iconst 0; aload 1; aastore; return\n", 3, 2, "([Ljava/lang/Object;Ljava/lang/Object;)V"}},
    // Object o = new Object(); (class not resolved here, so no split)
    {"new_dup_init",
     {"B1: return\nC1: new; dup; vinvoke/5 nargs=1; astore 0; aload 0; areturn\n", 2, 1, "()Ljava/lang/Object;"}},
    // synchronized int get() { return this.f; }
    {"synchronized_getfield",
     {"B1: return\nC1: aload 0; igetfield; ireturn\n", 1, 1, "()I", ACC_SYNCHRONIZED}},
    // x = a; a = b; b = x through swap of an int under a reference, then pops.
    {"swap_int_ref", {"B1: return\nC1: iload 0; aload 1; swap; pop; pop; return\n", 2, 2, "(ILjava/lang/Object;)V"}},
    // dup_x1 of an int over a reference: a.f = v and keep v.
    {"dupx1_int_over_ref",
     {"B1: return\nC1: aload 0; iload 1; dupx1; iputfield; ireturn\n", 3, 2, "(Ljava/lang/Object;I)I"}},
    // A float parameter reused as an int local.
    {"float_param_reused", {"B1: return\nC1: fload 0; f2i; istore 0; iload 0; ireturn\n", 1, 1, "(F)I"}},
    // try { a = 1; } catch (Throwable t) { x = t; }
    {"handler",
     {"B1: goto B3\nB2: goto B3\nB3: return\neh B1 B2 -> B2\n"
      "C1: iconst 1; istore 0; goto B3\nC2: astore 1; goto B3\nC3: return\n",
      1, 2}},
    {"transfer", {"B1: fall\nB2: return\nxfer B2\nC1: iconst 1; istore 0\nC2: iload 0; pop; return\n", 1, 1}},
    {"throw", {"B1: throw\nC1: iconst 1; aload 0; athrow\n", 2, 1, "(Ljava/lang/Object;)V"}},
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
