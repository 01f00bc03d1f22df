// The explicit-check transformation: its guards, the block estimates, the graph it leaves (checked
// for consistency, predecessor counts included), the rare throwing blocks that keep the checks, and
// the compares evaluated at the bounds of the index against Java's bounds rule; and Conv_bit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "cond_code.h"
#include "dataflow.h"
#include "minfo.h"
#include "opcodes.h"
#include "quadgen/exception_check_xform.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"

namespace {

class ExceptionCheckXformTest : public ::testing::Test {
 protected:
  void TearDown() override {
    qp_set_option("NEXCEPTION_CHK_XFORM", false);
    jit_reset_quad_passes();
  }
};

// B2 loops on itself with two null checks, a size check and a range check.
std::string loop_method(const std::string &loop_lines = "loop flat\nlevel B2 header=B2\n") {
  return "registers 8\n"
         "B1: succ 2\n  IMOVE i:r5 i:#0\n"
         "B2: succ 3 2\n"
         "  NULLCHECK - a:r1\n"
         "  ARRAYLENGTH i:r3 a:r1\n"
         "  SIZECHECK a:none i:r5 i:r3\n"
         "  NULLCHECK - a:r2\n"
         "  SIZECHECK_RANGE a:none i:r5 i:r3 t=0x03ff\n"
         "  IOP2 sub=1 i:r5 i:r5 i:#1\n"
         "  ICMP2 sub=4 - i:r5 i:r6 ->B2\n"
         "B3: return\n" +
         loop_lines;
}

TEST_F(ExceptionCheckXformTest, Guards) {
  auto unchanged = [](minfo *mi) {
    const std::string before = qp_blocks(mi);
    int changed = 7;
    EXPECT_EQ(TransformExceptionCheck(mi, mi->dfinfo, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(qp_blocks(mi), before);
    EXPECT_FALSE(mi->dfinfo->flags & DF_IN_PROGRESS);
    qp_free(mi);
  };
  unchanged(qp_build(loop_method("")));  // no loops
  qp_set_option("NEXCEPTION_CHK_XFORM", true);
  unchanged(qp_build(loop_method()));
  qp_set_option("NEXCEPTION_CHK_XFORM", false);
  minfo *mi = qp_build(loop_method());
  mi->flags &= ~MI_QUADS;
  unchanged(mi);
  // A loop on a rare path is left alone.
  mi = qp_build(loop_method());
  mi->linfo[0]->flags |= LI_RARE;
  unchanged(mi);
}

TEST_F(ExceptionCheckXformTest, Estimates) {
  minfo *mi = qp_build(loop_method() + "B4: return\n");
  ExceptionCheckXform x;
  memset(&x, 0, sizeof x);
  x.mi = mi;
  bbattr *b2 = mi->bbattr[2], *b3 = mi->bbattr[3];
  EXPECT_EQ(estimate_add_bb_nullcheck(&x, b2), 2u);  // the throwing block and the continuation
  EXPECT_EQ(estimate_add_bb_nullcheck(&x, b2), 1u);  // the throwing block is shared
  b3->try_region = 0;  // another try region: a throwing block of its own
  EXPECT_EQ(estimate_add_bb_nullcheck(&x, b3), 2u);
  EXPECT_EQ(estimate_add_bb_nullcheck(&x, b3), 1u);
  EXPECT_EQ(estimate_add_bb_sizecheck(b2->cattr[2]), 2u);
  EXPECT_EQ(estimate_add_bb_sizecheck(b2->cattr[4]), 3u);
  cattr *same = qt_quad(mi, "SIZECHECK_RANGE a:none i:r5 i:r3 t=0x0202");
  EXPECT_EQ(estimate_add_bb_sizecheck(same), 2u);
  cattr *constant = qt_quad(mi, "SIZECHECK a:none i:#3 i:r3");
  EXPECT_EQ(estimate_add_bb_sizecheck(constant), 0u);  // left as it is
  qp_free(mi);
}

TEST_F(ExceptionCheckXformTest, GraphAndThrowers) {
  minfo *mi = qp_build(loop_method());
  const uint32_t n_bb = mi->n_bb;
  int changed = 0;
  EXPECT_EQ(TransformExceptionCheck(mi, mi->dfinfo, &changed), 0);
  EXPECT_EQ(changed, 1);
  // 2 + 1 for the null checks, 2 for the size check, 3 for the range check.
  EXPECT_EQ(mi->n_bb, n_bb + 8);
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_FALSE(mi->dfinfo->flags & DF_IN_PROGRESS);
  // The throwing blocks are rare, keep their checks and leave the method.
  int throwers = 0;
  for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
    const bbattr *b = mi->bbattr[id];
    bool has_check = false;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const unsigned op = cattr_opcode(b->cattr[i]);
      has_check |= op == OPC_NULLCHECK || op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE;
    }
    if (!has_check) continue;
    throwers++;
    EXPECT_TRUE(b->flags2 & BB2_RARE) << id;
    ASSERT_EQ(b->n_succ, 1u);
    EXPECT_EQ(b->succ[0], (int32_t)mi->n_bb - 1);
    EXPECT_EQ(b->n_cattr, 1u);
  }
  EXPECT_EQ(throwers, 3);
  EXPECT_GOLDEN("exception_check_xform", quad_dump_text(mi));  // a dump that reads back
  // The new blocks belong to the loop.
  EXPECT_EQ(mi->linfo[0]->outermost->n_member, 9u);
  qp_free(mi);
}

// Runs the compare chain from B2 with r5 = index, r3 = length: true when it reaches the block
// that raises.
bool reaches_thrower(minfo *mi, int32_t index, int32_t length) {
  QuadRegs regs;
  regs[5] = index;
  regs[3] = length;
  uint32_t at = 2;
  for (int steps = 0; steps < 8; steps++) {
    const bbattr *b = mi->bbattr[at];
    uint32_t next = (uint32_t)b->succ[0];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const cattr *c = b->cattr[i];
      const unsigned op = cattr_opcode(c);
      if (op == OPC_SIZECHECK || op == OPC_SIZECHECK_RANGE) return true;
      if (op == OPC_ICMP2) {
        EXPECT_EQ(c->subop_h0, (uint16_t)COND_GEU);
        const uint32_t a = (uint32_t)regs[c->slot[1].reg], l = (uint32_t)regs[c->slot[2].reg];
        if (a >= l) next = (uint32_t)c->target;
        continue;
      }
      if (op == OPC_IMOVE) return false;  // the continuation
      std::string why;
      EXPECT_TRUE(qp_eval_quad(c, regs, &why)) << why;
    }
    at = next;
  }
  ADD_FAILURE() << "no end";
  return false;
}

TEST_F(ExceptionCheckXformTest, ComparesThrowExactlyWhenJavaThrows) {
  struct Case {
    const char *check;
    int lo, hi;
  };
  const Case kCases[] = {
      {"SIZECHECK a:none i:r5 i:r3", 0, 0},
      {"SIZECHECK_RANGE a:none i:r5 i:r3 t=0x0000", 0, 0},
      {"SIZECHECK_RANGE a:none i:r5 i:r3 t=0x0202", 2, 2},
      {"SIZECHECK_RANGE a:none i:r5 i:r3 t=0x03ff", -1, 3},
      {"SIZECHECK_RANGE a:none i:r5 i:r3 t=0xfefd", -3, -2},
  };
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.check);
    minfo *mi = qp_build(std::string("registers 8\nB1: succ 2\n  IMOVE i:r5 i:#0\nB2: succ 3 2\n  ") + k.check +
                         "\n  IMOVE i:r7 i:#1\n  ICMP2 sub=4 - i:r5 i:r6 ->B2\nB3: return\n"
                         "loop flat\nlevel B2 header=B2\n");
    int changed = 0;
    TransformExceptionCheck(mi, mi->dfinfo, &changed);
    ASSERT_EQ(changed, 1);
    EXPECT_EQ(check_block_graph(mi), "");
    EXPECT_EQ(check_pred_counts(mi), "");
    for (int32_t length : {0, 1, 5}) {
      for (int32_t base : {-1, 0, length - 1, length, 0x7fffffff}) {
        for (int32_t index : {(int32_t)((uint32_t)base - (uint32_t)k.lo), (int32_t)((uint32_t)base - (uint32_t)k.hi), base}) {
          bool java = false;
          for (int o = k.lo; o <= k.hi; o++) {
            const int64_t at = (int64_t)(int32_t)((uint32_t)index + (uint32_t)o);
            java |= at < 0 || at >= length;
          }
          EXPECT_EQ(reaches_thrower(mi, index, length), java) << "index " << index << " length " << length;
        }
      }
    }
    qp_free(mi);
  }
}

TEST(ConvBit, BlankEveryGroup) {
  BitvectorT v[2] = {0, 0};
  for (uint32_t i : {0u, 2u, 8u, 9u, 64u}) dataflow_bv_set(v, i);
  char buf[128];
  EXPECT_STREQ(Conv_bit(buf, v, 10, 4), "1010 0000 11");
  EXPECT_STREQ(Conv_bit(buf, v, 8, 4), "1010 0000");
  EXPECT_STREQ(Conv_bit(buf, v, 66, 64), std::string(std::string("1010000011") + std::string(54, '0') + " 10").c_str());
  EXPECT_STREQ(Conv_bit(buf, v, 0, 4), "");
}

}  // namespace
