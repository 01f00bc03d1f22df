// Operand-node lists, the NOP form and the widening of floating-point stack positions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/fail_alloc.h"
#include "support/stack_code.h"

namespace {

// Follows the next links from the head and returns kind and value in list order. The flag and
// value64 are not included, so tests that care about them walk the list themselves.
std::vector<std::pair<uint16_t, uint16_t>> nodes_of(cattr *c) {
  std::vector<std::pair<uint16_t, uint16_t>> r;
  for (oprand_node *n = quad_oprand_head(c); n; n = n->next) r.push_back({n->kind, n->value});
  return r;
}

// The record stands alone and belongs to no block; the method built in SetUp supplies the work
// memory for the nodes. The tests pass &ref because Set_OPRAND takes the address of a record
// pointer.
class OperandNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    mi = sc_build({"B1: return\n", 1, 1});
    // A zeroed record has an empty operand list, the state the first append starts from.
    memset(&rec, 0, sizeof rec);
  }
  void TearDown() override {
    // Clears an allocation failure set by a test, so that it cannot reach the next one.
    fa_reset();
    sc_free(mi);
  }
  minfo *mi = nullptr;
  cattr rec;
  cattr *ref = &rec;
};

// New nodes go to the tail, so the list reads in call order. The value 65535 is the largest its 16
// bits hold.
TEST_F(OperandNodes, AppendToEmptyAndToThree) {
  ASSERT_EQ(Set_OPRAND(0x11, 7, &ref, mi), 0);
  EXPECT_EQ(nodes_of(&rec), (std::vector<std::pair<uint16_t, uint16_t>>{{0x11, 7}}));
  ASSERT_EQ(Set_OPRAND(0x13, 8, &ref, mi), 0);
  ASSERT_EQ(Set_OPRAND(0x53, 0, &ref, mi), 0);
  ASSERT_EQ(Set_OPRAND(0x61, 65535, &ref, mi), 0);
  EXPECT_EQ(nodes_of(&rec),
            (std::vector<std::pair<uint16_t, uint16_t>>{{0x11, 7}, {0x13, 8}, {0x53, 0}, {0x61, 65535}}));
  for (oprand_node *n = quad_oprand_head(&rec); n; n = n->next) {
    EXPECT_EQ(n->flag, 0);
    EXPECT_EQ(n->value64, 0u);
  }
}

TEST_F(OperandNodes, PoolExhaustionLeavesTheListUnchanged) {
  ASSERT_EQ(Set_OPRAND(0x11, 1, &ref, mi), 0);
  ASSERT_EQ(Set_OPRAND(0x11, 2, &ref, mi), 0);
  // Index 0 makes the very next allocation fail. It is set again before the Set_OPRAND_ARG call
  // below.
  fa_fail_alloc(mi->wmem, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Set_OPRAND(0x11, 3, &ref, mi), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not enough memory for making quadruple\n");
  EXPECT_EQ(nodes_of(&rec), (std::vector<std::pair<uint16_t, uint16_t>>{{0x11, 1}, {0x11, 2}}));
  fa_fail_alloc(mi->wmem, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Set_OPRAND_ARG(0x10, 1, 2, 0, 0, &ref, mi), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not enough memory for making quadruple\n");
  EXPECT_EQ(nodes_of(&rec).size(), 2u);
}

TEST_F(OperandNodes, ArgumentNodeBytes) {
  ASSERT_EQ(Set_OPRAND_ARG(0x30, /*index*/ 4, /*class position*/ 2, /*flag*/ 9, 12345, &ref, mi), 0);
  oprand_node *n = quad_oprand_head(&rec);
  ASSERT_NE(n, nullptr);
  // The class position goes into the low bits of the kind: 0x30 with position 2 gives 0x32.
  EXPECT_EQ(n->kind, 0x32);
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&n->value);
  EXPECT_EQ(bytes[0], 2);  // class position first
  EXPECT_EQ(bytes[1], 4);  // then the argument index
  EXPECT_EQ(n->flag, 9);
}

// Each position before q whose map byte is 1 takes one extra place. For q = 3 the bytes at 0 and 2
// are set, so the index is 3 + 2 = 5; the byte at q itself does not count.
TEST_F(OperandNodes, DoubleIndex) {
  const uint8_t map[] = {1, 0, 1, 0};
  const int want[] = {0, 2, 3, 5};
  for (int q = 0; q < 4; q++) {
    EXPECT_EQ(double_index(mi, map, q), want[q]) << q;
    EXPECT_EQ(double_index_BB(mi, map, q), want[q]) << q;
  }
  const uint8_t zeros[8] = {};
  for (int q = 0; q < 8; q++) EXPECT_EQ(double_index(mi, zeros, q), q);
  // Negative positions come back unchanged.
  EXPECT_EQ(double_index(mi, map, -1), -1);
  EXPECT_EQ(double_index(mi, map, -7), -7);
}

// Registers are numbered locals first, then integer stack, then floating-point stack. With 3
// locals and 4 integer positions the last group starts at 7, and its position 3 widens to 5,
// giving 12.
TEST_F(OperandNodes, StackRegisterNumbers) {
  const uint8_t map[] = {1, 0, 1, 0};
  mi->nlocals = 3;
  mi->n_int_stack = 4;
  mi->double_map = const_cast<uint8_t *>(map);
  EXPECT_EQ(quad_int_stack_reg(mi, 0), 3u);
  EXPECT_EQ(quad_int_stack_reg(mi, 3), 6u);
  EXPECT_EQ(quad_fp_stack_reg(mi, 0), 7u);
  EXPECT_EQ(quad_fp_stack_reg(mi, 1), 9u);
  EXPECT_EQ(quad_fp_stack_reg(mi, 3), 12u);
}

TEST_F(OperandNodes, NopForm) {
  // The non-zero fill makes a field that the NOP form fails to clear visible.
  memset(&rec, 0x5a, sizeof rec);
  rec.word0 = OPC_IOP2 | (3u << CA_KIND_SHIFT) | TM_ARRAY_BASE_TESTED;
  rec.pc = 17;
  rec.oflags = 0xf002;
  rec.cflags = 0x4000;
  for (opnd &s : rec.slot) s.kind = 0x0111;
  quad_make_nop(&rec);
  EXPECT_EQ(rec.word0, OPC_OTHERS | (5u << CA_KIND_SHIFT));
  EXPECT_EQ(rec.pc, 17);
  // The exception nibble stays 15, so the NOP does not count as raising, while the low bits change
  // from 0x002 to 0x100.
  EXPECT_EQ(rec.oflags, 0xf100);
  // The bit already set is kept and 0x8 is added.
  EXPECT_EQ(rec.cflags, 0x4008);
  EXPECT_EQ(rec.subop, 0u);
  EXPECT_EQ(rec.constant, 0u);
  EXPECT_EQ(rec.mb, nullptr);
  EXPECT_EQ(rec.target, 0u);
  EXPECT_EQ(rec.slot[2].value, 0u);
  for (opnd &s : rec.slot) {
    EXPECT_EQ(s.kind, 0x0100);  // flag byte kept, kind byte none
    EXPECT_EQ(s.reg, OPND_REG_NONE);
  }
}

}  // namespace
