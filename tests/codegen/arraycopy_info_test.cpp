// The element facts of an inlined System.arraycopy: a table over the element kinds, the forms of
// the positions and the length, and the sub-operation, with every field of the record; a property
// over positions and lengths of one array; and the alignments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/arraycopy_info.h"
#include "quadgen/quad_form.h"

namespace {

// The forms a position or length takes: a small immediate (a known constant, 'C' >= 0), a
// negative constant ('C' < 0), and a register with or without its TestedMarks bit.
enum Form { kConst, kNegative, kMarkedReg, kReg };

struct Copy {
  oprand_node nodes[5] = {};
  cattr q{};
};

// A memory copy of element kind `kind` and sub-operation `subop`; positions and length by form,
// constants taken from `values`.
void make(Copy &c, unsigned kind, uint16_t subop, const Form forms[3], const int values[3]) {
  static const uint32_t kMarks[3] = {TM_MEMCOPY_SRC_POS, TM_MEMCOPY_DST_POS, TM_MEMCOPY_LENGTH};
  c = Copy{};
  c.q.word0 = OPC_MEMCOPY;
  cattr_set_kind(&c.q, kind);
  c.q.subop_h0 = subop;
  c.q.oflags = 3;
  c.nodes[0].kind = quad_kind(QT_REF, QF_REG);
  c.nodes[0].value = 20;
  c.nodes[2].kind = quad_kind(QT_REF, QF_REG);
  c.nodes[2].value = 21;
  const int at[3] = {1, 3, 4};
  for (int k = 0; k < 3; k++) {
    oprand_node &n = c.nodes[at[k]];
    switch (forms[k]) {
      case kConst:
        n.kind = quad_kind(QT_INT, QF_IMM);
        n.value = uint16_t(values[k]);
        break;
      case kNegative:
        n.kind = quad_kind(QT_INT, QF_NIMM);
        n.value = uint16_t(values[k]);  // the magnitude
        break;
      case kMarkedReg:
        c.q.word0 |= kMarks[k];
        [[fallthrough]];
      case kReg:
        n.kind = quad_kind(QT_INT, QF_REG);
        n.value = uint16_t(10 + k);
        break;
    }
  }
  for (int k = 0; k < 4; k++) c.nodes[k].next = &c.nodes[k + 1];
  quad_oprand_head(&c.q) = &c.nodes[0];
}

ArraycopyElementInfoT info_of(Copy &c) {
  ArraycopyElementInfoT info;
  std::memset(&info, 0x5a, sizeof info);  // what the caller's storage may hold
  EXPECT_EQ(get_System_arraycopy_element_info(nullptr, &c.q, &info), 0);
  return info;
}

TEST(ArraycopyInfo, EveryFieldByKindFormAndSubOperation) {
  const unsigned kinds[] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
  const uint64_t log2_of[] = {3, 0, 1, 2, 3, 0, 1, 2, 3};
  const int values[3] = {3, 5, 2};
  int rows = 0;
  for (size_t ki = 0; ki < sizeof kinds / sizeof kinds[0]; ki++)
    for (int f = 0; f < 4 * 4 * 4; f++)
      for (uint16_t subop : {uint16_t(0), uint16_t(1)}) {
        const Form forms[3] = {Form(f & 3), Form((f >> 2) & 3), Form(f >> 4)};
        SCOPED_TRACE("kind " + std::to_string(kinds[ki]) + " forms " + std::to_string(f) + " subop " +
                     std::to_string(subop));
        Copy c;
        make(c, kinds[ki], subop, forms, values);
        const ArraycopyElementInfoT info = info_of(c);
        rows++;
        EXPECT_EQ(info.elem_type, kinds[ki]);
        EXPECT_EQ(info.log2_size, log2_of[ki]);
        EXPECT_EQ(info.caller_flag, 0);
        // The descriptors, in node order.
        EXPECT_EQ(info.operands[ARRAYCOPY_OP_SRC].kind, EOP_REG);
        EXPECT_EQ(info.operands[ARRAYCOPY_OP_SRC].value, 20);
        EXPECT_EQ(info.operands[ARRAYCOPY_OP_DST].kind, EOP_REG);
        EXPECT_EQ(info.operands[ARRAYCOPY_OP_DST].value, 21);
        const int op_at[3] = {ARRAYCOPY_OP_SRC_POS, ARRAYCOPY_OP_DST_POS, ARRAYCOPY_OP_LENGTH};
        bool known[3];
        for (int k = 0; k < 3; k++) {
          const EmitOperandT &d = info.operands[op_at[k]];
          const ArraycopyPositionT &p = info.pos[k];
          known[k] = forms[k] == kConst;
          EXPECT_EQ(d.slot, reinterpret_cast<opnd *>(&c.nodes[op_at[k]]));
          switch (forms[k]) {
            case kConst:
              EXPECT_EQ(d.kind, EOP_CONST);
              EXPECT_EQ(p.is_const, 1);
              EXPECT_EQ(p.needs_check, 0u);
              EXPECT_EQ(p.value, values[k]);
              break;
            case kNegative:
              EXPECT_EQ(d.kind, EOP_CONST);
              EXPECT_EQ(p.is_const, 0);
              EXPECT_EQ(p.needs_check, ARRAYCOPY_CHECK_NEGATIVE);
              break;
            case kMarkedReg:
              EXPECT_EQ(d.kind, EOP_REG);
              EXPECT_EQ(p.is_const, 0);
              EXPECT_EQ(p.needs_check, 0u);
              EXPECT_EQ(p.value, 0);
              break;
            case kReg:
              EXPECT_EQ(d.kind, EOP_REG);
              EXPECT_EQ(p.is_const, 0);
              EXPECT_EQ(p.needs_check, ARRAYCOPY_CHECK_NEGATIVE);
              break;
          }
        }
        // s = 3, d = 5, n = 2: the destination lies above the source and the ranges [3, 5) and
        // [5, 7) only touch, so only a known length rules the backward copy out.
        const bool backward = subop != 1 && !(known[0] && known[1] && known[2]);
        EXPECT_EQ(info.may_overlap, backward ? 1 : 0);
        const uint32_t e = 1u << log2_of[ki];
        const uint32_t want_src = e >= 4 ? 0 : known[0] ? (3 * e) % 4 : 4;
        const uint32_t want_dst = e >= 4 ? 0 : known[1] ? (5 * e) % 4 : 4;
        EXPECT_EQ(info.src_align, want_src);
        EXPECT_EQ(info.dst_align, want_dst);
      }
  EXPECT_EQ(rows, 9 * 64 * 2);
}

// With sub-operation 0 on one array: whenever the backward flag is 0 and both positions are
// known, copying element by element upwards gives what memmove gives.
TEST(ArraycopyInfo, ForwardCopyWithoutTheFlagIsAMemmove) {
  const Form all_const[3] = {kConst, kConst, kConst};
  const Form reg_length[3] = {kConst, kConst, kReg};
  int forward = 0, flagged = 0;
  for (const Form *forms : {all_const, reg_length})
    for (int s = 0; s <= 9; s++)
      for (int d = 0; d <= 9; d++)
        for (int n = 0; n <= 9; n++) {
          if (s + n > 10 || d + n > 10) continue;
          Copy c;
          const int values[3] = {s, d, n};
          make(c, 10, 0, forms, values);
          const ArraycopyElementInfoT info = info_of(c);
          if (info.may_overlap) {
            flagged++;
            continue;
          }
          forward++;
          std::vector<int> a(10), b(10);
          for (int k = 0; k < 10; k++) a[size_t(k)] = b[size_t(k)] = 100 + k;
          for (int k = 0; k < n; k++) a[size_t(d + k)] = a[size_t(s + k)];
          std::memmove(&b[size_t(d)], &b[size_t(s)], sizeof(int) * size_t(n));
          EXPECT_EQ(a, b) << "s " << s << " d " << d << " n " << n;
        }
  EXPECT_GT(forward, 100);
  EXPECT_GT(flagged, 50);
}

// The documented cases: 1-byte elements copied one place up are flagged, one place down not;
// the arrays proven different never are.
TEST(ArraycopyInfo, EdgeCases) {
  const Form consts[3] = {kConst, kConst, kConst};
  Copy c;
  const int up[3] = {0, 1, 4};
  make(c, 8, 0, consts, up);
  ArraycopyElementInfoT info = info_of(c);
  EXPECT_EQ(info.may_overlap, 1);
  EXPECT_EQ(info.src_align, 0u);
  EXPECT_EQ(info.dst_align, 1u);
  const int down[3] = {1, 0, 4};
  make(c, 8, 0, consts, down);
  info = info_of(c);
  EXPECT_EQ(info.may_overlap, 0);
  EXPECT_EQ(info.src_align, 1u);
  EXPECT_EQ(info.dst_align, 0u);
  make(c, 8, 1, consts, up);
  EXPECT_EQ(info_of(c).may_overlap, 0) << "different arrays";
  // A char copy from position 1: (1 x 2) mod 4.
  make(c, 5, 0, consts, down);
  EXPECT_EQ(info_of(c).src_align, 2u);
  // Source position plus length is summed in 64 bits: 1 + 0x7fffffff does not wrap below the
  // destination position 2.
  const int near[3] = {1, 2, 0};
  make(c, 10, 0, consts, near);
  c.nodes[4].kind = quad_kind(QT_INT, QF_CONST);
  c.q.constant = 0x7fffffff;
  info = info_of(c);
  EXPECT_EQ(info.pos[ARRAYCOPY_LENGTH].is_const, 1);
  EXPECT_EQ(info.pos[ARRAYCOPY_LENGTH].value, 0x7fffffff);
  EXPECT_EQ(info.may_overlap, 1);
}

}  // namespace
