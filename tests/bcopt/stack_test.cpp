// The abstract operand stack of the bytecode-level passes, for each of its five copies: every
// shuffle at the depths around its preconditions (the before/after patterns of the shuffle
// table), the marks on shuffled items, pops on empty stacks and on half items, the two PopN
// rules, PushDouble's second item, FlushStackLVAR, and each copy's own operations.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "bcopt/bc_stack.h"

namespace {

using namespace bcstack;

// What the tests need to know of a copy beyond its policy.
template <class P>
struct Copy;

template <>
struct Copy<ClassflowPolicy> {
  static constexpr bool kMarks = true;
  static bool marked(const ClassflowStackItemT &it) { return it.flags & 0x80000000u; }
  static int64_t result(ClassflowStackItemT *it) { return it ? int64_t(it->source) : -1; }
};
template <>
struct Copy<PrivatizePolicy> {
  static constexpr bool kMarks = true;
  static bool marked(const PrivatizeStackItemT &it) { return it.flags & 0x1; }
  static int64_t result(PrivatizeStackItemT *it) { return it ? it->source : -1; }
};
template <>
struct Copy<ArraycheckPolicy> {
  static constexpr bool kMarks = false;
  static bool marked(const ArraycheckStackItemT &) { return false; }
  static int64_t result(ArraycheckStackItemT *it) { return it ? it->source : -1; }
};
template <>
struct Copy<TypeflowPolicy> {
  static constexpr bool kMarks = true;
  static bool marked(const TypeflowStackItemT &it) { return it.flags & 0x20; }
  static int64_t result(TypeflowStackItemT *it) { return it ? it->source : -1; }
};
template <>
struct Copy<NullcheckPolicy> {
  static constexpr bool kMarks = true;
  static bool marked(const NullcheckStackItemT &it) { return it.flags & 0x1; }
  static int64_t result(int32_t r) { return r; }
};

template <class P>
class StackCopy : public testing::Test {
 protected:
  static constexpr int32_t kCap = 6;
  typename P::Item items[kCap + 4]{};
  Stack<P> s;
  void SetUp() override { Init(s, nullptr, items, kCap); }

  // Pushes items of the local kind with sources 10, 11, ... (one-word each).
  void fill(int32_t depth) {
    Reset(s);
    for (int32_t k = 0; k < depth; k++) PushSingle(s, uint32_t(k), P::kLocal, typename P::Source(10 + k));
  }
  // The stack bottom to top: source numbers, a '*' after a marked item.
  std::string text() const {
    std::string t;
    for (int32_t k = 0; k < s.depth; k++) {
      t += (k ? " " : "") + std::to_string(int64_t(s.items[k].source));
      if (Copy<P>::marked(s.items[k])) t += "*";
    }
    return t;
  }
};

using Copies = testing::Types<ClassflowPolicy, PrivatizePolicy, ArraycheckPolicy, TypeflowPolicy,
                              NullcheckPolicy>;
TYPED_TEST_SUITE(StackCopy, Copies);

// The shuffle table: the items taking part (top `take`), the growth, and the pattern over the
// taken items' letters (a = the top item).
struct ShuffleRow {
  const char *name;
  void (*op)(void *);
  int32_t take, grow;
  const char *before, *after;
};

template <class P>
std::vector<ShuffleRow> shuffles() {
  return {
      {"Dup", [](void *s) { Dup(*static_cast<Stack<P> *>(s)); }, 1, 1, "a", "a a"},
      {"Dupx1", [](void *s) { Dupx1(*static_cast<Stack<P> *>(s)); }, 2, 1, "b a", "a b a"},
      {"Dupx2", [](void *s) { Dupx2(*static_cast<Stack<P> *>(s)); }, 3, 1, "c b a", "a c b a"},
      {"Dup2", [](void *s) { Dup2(*static_cast<Stack<P> *>(s)); }, 2, 2, "b a", "b a b a"},
      {"Dup2x1", [](void *s) { Dup2x1(*static_cast<Stack<P> *>(s)); }, 3, 2, "c b a", "b a c b a"},
      {"Dup2x2", [](void *s) { Dup2x2(*static_cast<Stack<P> *>(s)); }, 4, 2, "d c b a",
       "b a d c b a"},
      {"Swap", [](void *s) { Swap(*static_cast<Stack<P> *>(s)); }, 2, 0, "b a", "a b"},
  };
}

// The expected stack text after a shuffle of the row at `depth`, from its pattern: the taken
// items are lettered from the top (a = depth - 1), the others keep their place.
std::string expected_shuffle(const ShuffleRow &r, int32_t depth, int32_t cap, bool marks) {
  const bool ok = depth >= r.take && depth + r.grow <= cap;
  if (!ok) return "";
  std::string t;
  for (int32_t k = 0; k < depth - r.take; k++) t += (t.empty() ? "" : " ") + std::to_string(10 + k);
  for (const char *p = r.after; *p; p++) {
    if (*p == ' ') continue;
    const int32_t from_top = *p - 'a';
    t += (t.empty() ? "" : " ") + std::to_string(10 + depth - 1 - from_top) + (marks ? "*" : "");
  }
  return t;
}

TYPED_TEST(StackCopy, ShufflesAroundTheirPreconditions) {
  using P = TypeParam;
  const int32_t cap = this->kCap;
  for (const ShuffleRow &r : shuffles<P>()) {
    for (int32_t depth : {0, 1, 2, 3, 4, cap - 1, cap}) {
      SCOPED_TRACE(std::string(r.name) + " at depth " + std::to_string(depth));
      this->fill(depth);
      r.op(&this->s);
      EXPECT_EQ(this->text(), expected_shuffle(r, depth, cap, Copy<P>::kMarks));
      // Nothing beyond the capacity is ever written.
      EXPECT_EQ(this->items[cap].kind, 0u);
      EXPECT_EQ(this->items[cap].source, typename P::Source(0));
    }
  }
}

TYPED_TEST(StackCopy, PopsOnEmptyStacks) {
  using P = TypeParam;
  EXPECT_EQ(Copy<P>::result(PopSingle(this->s)), -1);
  EXPECT_EQ(this->s.depth, 0);
  EXPECT_EQ(Copy<P>::result(PopDouble(this->s)), -1);
  EXPECT_EQ(this->s.depth, 0);
  this->fill(1);
  EXPECT_EQ(Copy<P>::result(PopDouble(this->s)), -1);  // one item: reset
  EXPECT_EQ(this->s.depth, 0);
}

TYPED_TEST(StackCopy, PopSingleOfAHalfItem) {
  using P = TypeParam;
  this->fill(1);
  PushDouble(this->s, 5, P::kLocal, typename P::Source(20));
  ASSERT_EQ(this->s.depth, 3);
  EXPECT_EQ(this->s.items[1].half, 1u);
  EXPECT_EQ(this->s.items[2].half, 1u);
  // The second word: a copy of the first, or source 0.
  EXPECT_EQ(int64_t(this->s.items[2].source), P::kDoubleCopiesFirst ? 20 : 0);
  EXPECT_EQ(Copy<P>::result(PopSingle(this->s)), -1);
  // The null check pops the half item alone; every other copy forgets its stack.
  EXPECT_EQ(this->s.depth, P::kHalfPopResets ? 0 : 2);
}

TYPED_TEST(StackCopy, PopDoubleAnswersTheLowerItem) {
  using P = TypeParam;
  this->fill(1);
  PushDouble(this->s, 5, P::kLocal, typename P::Source(20));
  EXPECT_EQ(Copy<P>::result(PopDouble(this->s)), 20);
  EXPECT_EQ(this->s.depth, 1);
  PushDouble(this->s, 5, P::kLocal, typename P::Source(20));
  this->s.items[1].half = 0;  // not a two-word value after all
  const int64_t r = Copy<P>::result(PopDouble(this->s));
  // The null check asks for the half mark; the others answer the item whatever it holds.
  const int64_t want = std::is_same_v<P, NullcheckPolicy> ? -1 : 20;
  EXPECT_EQ(r, want);
}

TYPED_TEST(StackCopy, PopN) {
  using P = TypeParam;
  const bool deepest = P::kPopN == PopNRule::kDeepest;
  this->fill(4);
  EXPECT_EQ(Copy<P>::result(PopN(this->s, 0)), -1);
  EXPECT_EQ(this->s.depth, 4);
  EXPECT_EQ(Copy<P>::result(PopN(this->s, 3)), deepest ? 11 : -1);
  EXPECT_EQ(this->s.depth, 1);
  EXPECT_EQ(Copy<P>::result(PopN(this->s, 2)), -1);
  EXPECT_EQ(this->s.depth, 0);  // too few: reset, or lowered to 0
  // A half item as the deepest popped: none, without a reset.
  this->fill(1);
  PushDouble(this->s, 5, P::kLocal, typename P::Source(20));
  PushSingle(this->s, 6, P::kLocal, typename P::Source(21));
  EXPECT_EQ(Copy<P>::result(PopN(this->s, 2)), -1);
  EXPECT_EQ(this->s.depth, 2);
}

TYPED_TEST(StackCopy, PushesNeverPassTheCapacity) {
  using P = TypeParam;
  const int32_t cap = this->kCap;
  this->fill(cap);
  EXPECT_EQ(this->s.depth, cap);
  PushSingle(this->s, 9, P::kLocal, typename P::Source(99));
  EXPECT_EQ(this->s.depth, 0);
  this->fill(cap - 1);
  PushDouble(this->s, 9, P::kPlain, typename P::Source(-1));
  EXPECT_EQ(this->s.depth, 0);
  this->fill(cap - 2);
  PushDouble(this->s, 9, P::kPlain, typename P::Source(-1));
  EXPECT_EQ(this->s.depth, cap);
  EXPECT_EQ(this->items[cap].kind, 0u);
}

TYPED_TEST(StackCopy, FlushStackLVAR) {
  using P = TypeParam;
  if constexpr (P::kFlush) {
    this->fill(3);
    PushSingle(this->s, 3, P::kLocal, typename P::Source(11));
    FlushStackLVAR(this->s, typename P::Source(11));
    for (int32_t k = 0; k < 4; k++) {
      const bool flushed = k == 1 || k == 3;
      EXPECT_EQ(this->s.items[k].kind, flushed ? P::kPlain : P::kLocal) << k;
      EXPECT_EQ(int64_t(this->s.items[k].source), flushed ? -1 : 10 + k) << k;
    }
  } else {
    // Dataflow privatisation keeps no FlushStackLVAR: its items keep naming their locals.
    const bool privatize = std::is_same_v<P, PrivatizePolicy>;
    EXPECT_TRUE(privatize);
  }
}

// ---- The operations of single copies ----

TEST(StackCopyOwn, NullCheckPopForACMP1) {
  NullcheckStackItemT items[4]{};
  NullcheckStackT s;
  Init(s, nullptr, items, 4);
  PushSingle(s, 7, NullcheckPolicy::kLocal, 3);
  int64_t position = -1;
  EXPECT_EQ(PopSingleForACMP1(s, &position), 3);
  EXPECT_EQ(position, 7);
  PushSingle(s, 7, NullcheckPolicy::kLocal, 3);
  Dup(s);
  position = 5;
  EXPECT_EQ(PopSingleForACMP1(s, &position), 3);
  EXPECT_EQ(position, -1);  // shuffled: no producer position
  PushSingle(s, 8, NullcheckPolicy::kPlain, -1);
  position = 5;
  EXPECT_EQ(PopSingleForACMP1(s, &position), -1);
  EXPECT_EQ(position, 5);  // nothing usable: left alone
  PushSingle(s, 9, NullcheckPolicy::kLocal, NullcheckPolicy::kFresh);
  EXPECT_EQ(PopSingleForACMP1(s, &position), -100);
  EXPECT_EQ(position, 9);
}

TEST(StackCopyOwn, PushSingleWithOffset) {
  ArraycheckStackItemT items[3]{};
  ArraycheckStackT s;
  Init(s, nullptr, items, 2);
  PushSingleWithOffset(s, 1, ArraycheckPolicy::kLocal, 4, -128);
  PushSingleWithOffset(s, 2, ArraycheckPolicy::kLocal, 4, 128);  // no byte holds it: plain
  EXPECT_EQ(s.items[0].offset, -128);
  EXPECT_EQ(s.items[1].kind, ArraycheckPolicy::kPlain);
  EXPECT_EQ(s.items[1].source, -1);
  PushSingleWithOffset(s, 3, ArraycheckPolicy::kLocal, 4, 1);  // full: reset
  EXPECT_EQ(s.depth, 0);
  EXPECT_EQ(items[2].kind, 0u);
  // The null check's copy has no offsets, but the same checked push.
  NullcheckStackItemT nitems[2]{};
  NullcheckStackT n;
  Init(n, nullptr, nitems, 1);
  PushSingleWithOffset(n, 1, NullcheckPolicy::kLocal, 4, 9);
  PushSingleWithOffset(n, 2, NullcheckPolicy::kLocal, 5, 9);
  EXPECT_EQ(n.depth, 0);
  EXPECT_EQ(nitems[1].kind, 0u);
}

TEST(StackCopyOwn, ModifyTosLvarOffset) {
  ArraycheckStackItemT items[4]{};
  ArraycheckStackT s;
  Init(s, nullptr, items, 4);
  PushSingleWithOffset(s, 1, ArraycheckPolicy::kLocal, 4, 127);
  PushSingleWithOffset(s, 2, ArraycheckPolicy::kLocal, 5, 3);
  PushSingleWithOffset(s, 3, ArraycheckPolicy::kLocal, 4, -2);
  ModifyTosLvarOffset(s, 4, 1);
  EXPECT_EQ(s.items[0].offset, -128);  // 8-bit wrap
  EXPECT_EQ(s.items[1].offset, 3);
  EXPECT_EQ(s.items[2].offset, -1);
}

TEST(StackCopyOwn, PushDoubleTosItemAndTheUsedMark) {
  ClassflowStackItemT items[5]{};
  ClassflowStackT s;
  Init(s, nullptr, items, 5);
  s.block = 7;
  PushDouble(s, 2, ClassflowPolicy::kLocal, 30);
  EXPECT_EQ(s.items[1].block, 7);
  EXPECT_EQ(s.items[1].index, 2u);
  PushDoubleTosItem(s, &s.items[0]);
  ASSERT_EQ(s.depth, 4);
  EXPECT_EQ(s.items[3].source, 30u);
  EXPECT_EQ(s.items[3].half, 1u);
  PushDoubleTosItem(s, &s.items[0]);  // 4 = capacity - 1: reset
  EXPECT_EQ(s.depth, 0);
  SetUSEDAttrTosTop(s);  // no top: nothing
  PushSingle(s, 3, ClassflowPolicy::kLocal, 31);
  SetUSEDAttrTosTop(s);
  EXPECT_TRUE(s.items[0].flags & 0x80000000u);
  // The privatisation's copy has PushDoubleTosItem too.
  PrivatizeStackItemT pitems[4]{};
  PrivatizeStackT p;
  Init(p, nullptr, pitems, 4);
  PushDouble(p, 1, 2, 6);
  PushDoubleTosItem(p, &p.items[0]);
  EXPECT_EQ(p.depth, 4);
  EXPECT_EQ(p.items[2].source, 6);
  EXPECT_EQ(p.items[3].source, 0);
}

TEST(StackCopyOwn, GetTosTopAndTheTypeCode) {
  TypeflowStackItemT items[4]{};
  TypeflowStackT s;
  Init(s, nullptr, items, 4);
  EXPECT_EQ(GetTosTop(s), nullptr);
  PushSingle(s, 1, TypeflowPolicy::kLocal, 3);
  EXPECT_EQ(GetTosTop(s), &s.items[0]);
  EXPECT_EQ(s.items[0].min, INT32_MIN);
  EXPECT_EQ(s.items[0].max, INT32_MAX);
  PushDouble(s, 2, TypeflowPolicy::kPlain, -1);
  EXPECT_EQ(GetTosTop(s), &s.items[1]);
  s.items[1].half = 0;  // a half word above a one-word item: none
  EXPECT_EQ(GetTosTop(s), nullptr);
  // FlushStackLVAR clears the type code and keeps the other flags.
  Reset(s);
  PushSingle(s, 1, TypeflowPolicy::kLocal, 3);
  s.items[0].flags = 0x20 | 18;
  FlushStackLVAR(s, 3);
  EXPECT_EQ(s.items[0].kind, TypeflowPolicy::kPlain);
  EXPECT_EQ(s.items[0].flags, 0x20u);
}

}  // namespace
