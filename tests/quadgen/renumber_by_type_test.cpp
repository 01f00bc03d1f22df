// Renumbering by type: registers used with one type keep their numbers, other types get new
// numbers in the visiting order, doubles take two, and the alias table links the splits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "quadgen/renumber_by_type.h"
#include "support/fail_alloc.h"
#include "support/stack_code.h"

namespace {

struct op {
  uint8_t dk;
  uint16_t d;
  uint8_t k1;
  uint16_t s1;
  uint8_t k2 = 0;
  uint16_t s2 = 0xffff;
  int n = -1;  // source count; -1: by the slots given
};

// Blocks 2 and 3 of "B1: fall / B2: fall / B3: return" hold the quadruples; nlocals = n.
struct method {
  minfo *mi;
  method(uint16_t n, const std::vector<op> &b2, const std::vector<op> &b3 = {}) {
    mi = sc_build({"B1: fall\nB2: fall\nB3: return\n", 2, 2});
    fill(2, b2);
    fill(3, b3);
    mi->nlocals = n;
  }
  ~method() { sc_free(mi); }
  void fill(uint32_t id, const std::vector<op> &ops) {
    std::string code;
    for (size_t k = 0; k < ops.size(); k++) code += k ? "; imove" : "imove";
    if (ops.empty()) code = "nop";
    sc_code(mi, id, code);
    for (size_t k = 0; k < ops.size(); k++) {
      cattr *c = mi->bbattr[id]->cattr[k];
      const op &o = ops[k];
      c->slot[0].kind = o.dk;
      c->slot[0].reg = o.d;
      c->slot[1].kind = o.k1;
      c->slot[1].reg = o.s1;
      c->slot[2].kind = o.k2;
      c->slot[2].reg = o.s2;
      int n = o.n >= 0 ? o.n : (o.k2 ? 2 : o.k1 ? 1 : 0);
      c->oflags = (uint16_t)(0xf000 | n);
    }
    if (ops.empty()) mi->bbattr[id]->cattr[0]->oflags = OF_REMOVED;
  }
  cattr *at(uint32_t id, uint32_t k) { return mi->bbattr[id]->cattr[k]; }
  const rnn_alias *map() { return static_cast<const rnn_alias *>(mi->rnn_map); }
};

TEST(Rnn, OneTypeKeepsItsNumber) {
  method m(6, {{0x11, 1, 0x11, 2}, {0x21, 3, 0x21, 4}});
  ASSERT_EQ(rnn(m.mi), 0);
  EXPECT_EQ(m.mi->nlocals, 6);
  EXPECT_EQ(m.at(2, 0)->slot[0].reg, 1);
  EXPECT_EQ(m.at(2, 1)->slot[1].reg, 4);
  ASSERT_NE(m.map(), nullptr);
  EXPECT_EQ(m.map()[1].type, 0x10);
  EXPECT_EQ(m.map()[3].type, 0x20);
  EXPECT_EQ(m.map()[0].type, 0);  // never used: zero entry
}

// int, reference, int: the reference uses get one new number; both int uses keep the old one.
TEST(Rnn, IntRefInt) {
  method m(5, {{0x11, 2, 0x13, 7}, {0x21, 2, 0x21, 1}, {0x21, 3, 0x21, 2}}, {{0x11, 4, 0x11, 2}});
  ASSERT_EQ(rnn(m.mi), 0);
  EXPECT_EQ(m.at(2, 0)->slot[0].reg, 2);
  EXPECT_EQ(m.at(2, 1)->slot[0].reg, 5);
  EXPECT_EQ(m.at(2, 2)->slot[1].reg, 5);
  EXPECT_EQ(m.at(3, 0)->slot[1].reg, 2);
  EXPECT_EQ(m.at(2, 0)->slot[1].reg, 7) << "immediates are not renumbered";
  EXPECT_EQ(m.mi->nlocals, 6);
  EXPECT_EQ(m.map()[2].next, 5u);
  EXPECT_EQ(m.map()[5].type, 0x20);
  EXPECT_EQ(m.map()[5].next, 0u);
}

// A double split off takes two numbers; the second entry is written too.
TEST(Rnn, DoubleTakesTwoNumbers) {
  method m(4, {{0x11, 1, 0x11, 0}, {0x41, 1, 0x41, 2}, {0x51, 1, 0x51, 3}});
  ASSERT_EQ(rnn(m.mi), 0);
  EXPECT_EQ(m.at(2, 1)->slot[0].reg, 4);
  EXPECT_EQ(m.at(2, 2)->slot[0].reg, 6);
  EXPECT_EQ(m.mi->nlocals, 7);
  EXPECT_EQ(m.map()[5].type, 0);
  EXPECT_EQ(m.map()[5].next, 0u);
  EXPECT_EQ(m.map()[4].next, 6u) << "the chain runs 1 -> 4 -> 6";
  EXPECT_EQ(m.map()[1].next, 4u);
}

// Sources are visited before the destination, operand lists in order, removed attributes not at
// all; the first use wins.
TEST(Rnn, VisitingOrder) {
  method m(4, {{0x21, 1, 0x11, 1}, {0, 0xffff, 0, 0xffff, 0, 0xffff, 3}, {0x31, 2, 0x31, 3}});
  cattr *list = m.at(2, 1);
  quad_oprand_head(list) = nullptr;
  cattr *ref = list;
  ASSERT_EQ(Set_OPRAND(0x21, 3, &ref, m.mi), 0);
  ASSERT_EQ(Set_OPRAND(0x11, 3, &ref, m.mi), 0);
  ASSERT_EQ(Set_OPRAND(0x13, 3, &ref, m.mi), 0);
  m.at(2, 2)->oflags |= OF_REMOVED;
  ASSERT_EQ(rnn(m.mi), 0);
  EXPECT_EQ(m.at(2, 0)->slot[1].reg, 1) << "the int source comes first";
  EXPECT_EQ(m.at(2, 0)->slot[0].reg, 4);
  oprand_node *n = quad_oprand_head(list);
  EXPECT_EQ(n->value, 3);
  EXPECT_EQ(n->next->value, 5);
  EXPECT_EQ(n->next->next->value, 3) << "immediate untouched";
  EXPECT_EQ(m.at(2, 2)->slot[0].reg, 2) << "removed attribute untouched";
  EXPECT_EQ(m.mi->nlocals, 6);
}

TEST(Rnn, NoRegisters) {
  method m(0, {{0x11, 1, 0x11, 2}});
  fa_fail_init(1);  // any pool creation would fail
  EXPECT_EQ(rnn(m.mi), 0);
  fa_reset();
  EXPECT_EQ(m.mi->rnn_map, nullptr);
  EXPECT_EQ(m.at(2, 0)->slot[0].reg, 1);
}

// The table grows by half plus 50 entries whenever two more numbers might not fit. With 4
// registers the capacity is 4 + 2 + 50 = 56: 51 single splits bring the next free number to 55,
// where a double needs 55 and 56, so the table grows first; every map entry is defined.
TEST(Rnn, DoubleSplitAtTheCapacityBoundary) {
  static const uint8_t singles[13] = {0x2, 0x3, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa, 0xb, 0xc, 0xd, 0xe, 0xf};
  std::vector<op> b2;
  std::vector<uint32_t> want_type(58, 0);
  uint32_t next = 4;
  for (uint16_t r = 0; r < 4; r++) {
    b2.push_back({0x11, r, 0, 0xffff});
    want_type[r] = 0x10;
    const int n = r < 3 ? 13 : 12;
    for (int k = 0; k < n; k++) {
      b2.push_back({(uint8_t)(singles[k] << 4 | 1), r, 0, 0xffff});
      want_type[next++] = singles[k] << 4;
    }
  }
  ASSERT_EQ(next, 55u);
  b2.push_back({0x41, 3, 0, 0xffff});
  want_type[55] = 0x40;
  b2.push_back({(uint8_t)(singles[12] << 4 | 1), 3, 0, 0xffff});
  want_type[57] = singles[12] << 4;
  method m(4, b2);
  ASSERT_EQ(rnn(m.mi), 0);
  ASSERT_EQ(m.mi->nlocals, 58);
  EXPECT_EQ(m.at(2, (uint32_t)b2.size() - 2)->slot[0].reg, 55);
  EXPECT_EQ(m.at(2, (uint32_t)b2.size() - 1)->slot[0].reg, 57);
  for (uint32_t k = 0; k < 58; k++) EXPECT_EQ(m.map()[k].type, want_type[k]) << k;
  EXPECT_EQ(m.map()[56].next, 0u);
  // Register 3's chain: 3 -> 43 .. 54 -> 55 -> 57.
  uint32_t n = 3, len = 0;
  while (m.map()[n].next) {
    n = m.map()[n].next;
    len++;
  }
  EXPECT_EQ(n, 57u);
  EXPECT_EQ(len, 14u);
}

// A table that has to grow fails when the pool cannot give the larger table; nlocals stays.
TEST(Rnn, AllocationFailures) {
  method m(3, {{0x11, 1, 0x21, 1}});
  fa_fail_init(1);
  EXPECT_EQ(rnn(m.mi), 1);
  fa_reset();
  EXPECT_EQ(m.mi->nlocals, 3);
  method a(3, {{0x11, 1, 0x21, 1}});
  fa_fail_alloc(nullptr, 0);  // the seen set
  EXPECT_EQ(rnn(a.mi), 1);
  fa_reset();
  EXPECT_EQ(a.mi->nlocals, 3);
}

// Register numbers end at 0xFFFE: a split that would pass it fails instead of wrapping.
TEST(Rnn, RegisterLimit) {
  method m(0xfffd, {{0x11, 1, 0x21, 1}, {0x11, 2, 0x51, 2}});
  ASSERT_EQ(rnn(m.mi), 0) << "numbers 0xfffd and 0xfffe fit";
  EXPECT_EQ(m.mi->nlocals, 0xffff);
  method d(0xfffd, {{0x11, 1, 0x21, 1}, {0x41, 2, 0x11, 2}});
  EXPECT_EQ(rnn(d.mi), 1) << "a double at 0xfffe would need 0xffff too";
  EXPECT_EQ(d.mi->nlocals, 0xfffd);
  method e(0xfffe, {{0x11, 1, 0x21, 1}, {0x11, 2, 0x51, 2}});
  EXPECT_EQ(rnn(e.mi), 1);
}

}  // namespace
