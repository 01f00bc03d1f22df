// The abstract operand stack of the bytecode-level passes. Each pass follows the JVM operand stack
// through a block with a stack of items, one item per 32-bit word (a long or double takes two
// items, both with half = 1). There is one implementation, parameterised by a policy that gives
// the item record and the few points where the passes' stacks differ; the five policies at the
// end of this file are those of class flow, dataflow privatisation, the array check, type flow
// and the null check.
//
// Item records begin with three 32-bit fields (class flow: the third is a 64-bit value):
//   kind    what the pass knows of the value: each policy names a plain kind (nothing known) and a
//           local kind (the value is the content of the local `source`, or has a special identity)
//   half    0 a one-word value; 1 either word of a two-word value
//   source  for the local kind the local-variable slot; -1 none (the null check also uses -100
//           for a fresh object or string constant)
// followed by the policy's own fields (producing block and index, flags, ranges, offsets).
//
// The stack (Stack<P>): depth, items (room for capacity items, from the pass's pool), capacity
// (minfo.maxstack), the compile context and the id of the block being walked, which pushes
// stamp into items that record their producing block. Resetting means depth := 0: on overflow or
// underflow a pass forgets what it knew instead of failing. Nothing here ever writes past the
// capacity: a one-word push on a full stack resets it (the passes' bytecode-exact stack effects
// never reach that).
//
// Operations (all in namespace bcstack, taking the stack first; P::Result is what pops return:
// the popped item, or for the null check a source number, see NullcheckPolicy):
//   PushSingle(s, index, kind, source)   one item; index = producing code attribute's position
//   PushDouble(s, index, kind, source)   needs depth < capacity - 1, else resets; two items with
//                                        half 1, the second a copy of the first or with source 0
//   PopSingle(s)                         empty: none, stack unchanged; a half item: reset and
//                                        none, or (null check) none without a reset
//   PopDouble(s)                         needs depth >= 2, else resets and answers none; answers
//                                        the lower item (half not tested)
//   PopN(s, n)                           deepest rule: n <= 0 none; depth < n reset, none; else
//                                        the deepest popped item (none when it is a half item);
//                                        lower-only rule: depth := max(depth - n, 0), none
//   FlushStackLVAR(s, slot)              after a store into slot: items of the local kind naming
//                                        it lose their identity (policy's flush)
//   Dup Dupx1 Dupx2 Dup2 Dup2x1 Dup2x2 Swap   the JVM shuffles (table at their definitions);
//                                        every item taking part is marked (policy's mark) first
// and the operations only some copies have (a static_assert refuses them elsewhere):
//   PushSingleWithOffset(s, index, kind, source, offset)   checked push (reset when full); the
//                                        array check keeps the offset, the null check has none
//   PopSingleForACMP1(s, &position)      null check: PopSingle, and the producing index of a
//                                        usable item (-1 when it took part in a shuffle)
//   PushDoubleTosItem(s, item)           class flow, privatisation: copies of the two items at
//                                        item, when depth < capacity - 1 (else reset)
//   SetUSEDAttrTosTop(s)                 class flow: marks the top item used
//   ModifyTosLvarOffset(s, slot, delta)  array check: adds delta (8-bit wrap) to the offset of
//                                        every local-kind item of slot
//   GetTosTop(s)                         type flow: the top one-word item, or the lower item of a
//                                        two-word top, else none
#pragma once

#include <cstdint>

struct minfo;

namespace bcstack {

enum class PopNRule {
  kDeepest,    // pops n items and answers the deepest
  kLowerOnly,  // only lowers the depth
};

template <class P>
struct Stack {
  int32_t depth = 0;
  typename P::Item *items = nullptr;
  int32_t capacity = 0;
  minfo *mi = nullptr;
  int32_t block = 0;
};

template <class P>
void Init(Stack<P> &s, minfo *mi, typename P::Item *items, int32_t capacity) {
  s.depth = 0;
  s.items = items;
  s.capacity = capacity;
  s.mi = mi;
  s.block = 0;
}

template <class P>
void Reset(Stack<P> &s) {
  s.depth = 0;
}

template <class P>
typename P::Item *Top(Stack<P> &s) {
  return s.depth > 0 ? &s.items[s.depth - 1] : nullptr;
}

// ---- Pushes ----

// Pushes a ready item; a full stack is reset instead. The pushed item, or null.
template <class P>
typename P::Item *PushItem(Stack<P> &s, const typename P::Item &it) {
  if (s.depth < 0 || s.depth >= s.capacity) {
    Reset(s);
    return nullptr;
  }
  s.items[s.depth] = it;
  return &s.items[s.depth++];
}

template <class P>
typename P::Item MakeItem(const Stack<P> &s, uint32_t index, uint32_t kind,
                          typename P::Source source, uint32_t half) {
  typename P::Item it{};
  it.kind = kind;
  it.half = half;
  it.source = source;
  P::stamp(it, s.block, index);
  return it;
}

template <class P>
typename P::Item *PushSingle(Stack<P> &s, uint32_t index, uint32_t kind, typename P::Source source) {
  return PushItem(s, MakeItem(s, index, kind, source, 0));
}

template <class P>
void PushDouble(Stack<P> &s, uint32_t index, uint32_t kind, typename P::Source source) {
  if (s.depth < 0 || s.depth >= s.capacity - 1) {
    Reset(s);
    return;
  }
  typename P::Item lo = MakeItem(s, index, kind, source, 1);
  typename P::Item hi = lo;
  if (!P::kDoubleCopiesFirst) hi.source = 0;
  s.items[s.depth] = lo;
  s.items[s.depth + 1] = hi;
  s.depth += 2;
}

template <class P>
typename P::Item *PushSingleWithOffset(Stack<P> &s, uint32_t index, uint32_t kind,
                                       typename P::Source source, int32_t offset) {
  static_assert(P::kOffsetPush, "this stack has no PushSingleWithOffset");
  if (s.depth < 0 || s.depth >= s.capacity) {
    Reset(s);
    return nullptr;
  }
  typename P::Item it = MakeItem(s, index, kind, source, 0);
  P::set_offset(it, offset);
  s.items[s.depth] = it;
  return &s.items[s.depth++];
}

template <class P>
void PushDoubleTosItem(Stack<P> &s, const typename P::Item *item) {
  static_assert(P::kTosItem, "this stack has no PushDoubleTosItem");
  if (!item || s.depth < 0 || s.depth >= s.capacity - 1) {
    Reset(s);
    return;
  }
  const typename P::Item lo = item[0], hi = item[1];
  s.items[s.depth] = lo;
  s.items[s.depth + 1] = hi;
  s.depth += 2;
}

// ---- Pops ----

template <class P>
typename P::Result PopSingle(Stack<P> &s) {
  if (s.depth <= 0) return P::none();
  typename P::Item *it = &s.items[--s.depth];
  if (it->half && P::kHalfPopResets) {
    Reset(s);
    return P::none();
  }
  return P::single(it);
}

template <class P>
typename P::Result PopDouble(Stack<P> &s) {
  if (s.depth < 2) {
    Reset(s);
    return P::none();
  }
  s.depth -= 2;
  return P::lower(&s.items[s.depth]);
}

template <class P>
typename P::Result PopN(Stack<P> &s, int64_t n) {
  if constexpr (P::kPopN == PopNRule::kLowerOnly) {
    if (n > 0) s.depth = n >= s.depth ? 0 : s.depth - int32_t(n);
    return P::none();
  } else {
    if (n <= 0) return P::none();
    if (s.depth < n) {
      Reset(s);
      return P::none();
    }
    s.depth -= int32_t(n);
    typename P::Item *it = &s.items[s.depth];
    return it->half ? P::none() : P::single(it);
  }
}

// The null check's pop of a compare with null: PopSingle, and through `position` the producing
// index of an item that gives a usable source, or -1 when the item took part in a shuffle (its
// position no longer locates its producer). `position` is left alone otherwise.
template <class P>
typename P::Result PopSingleForACMP1(Stack<P> &s, int64_t *position) {
  static_assert(P::kAcmp1Pop, "this stack has no PopSingleForACMP1");
  if (s.depth <= 0) return P::none();
  typename P::Item *it = &s.items[s.depth - 1];
  typename P::Result r = PopSingle(s);
  if (P::usable(r)) *position = P::shuffled(*it) ? -1 : int64_t(it->index);
  return r;
}

// ---- Items in place ----

template <class P>
void FlushStackLVAR(Stack<P> &s, typename P::Source slot) {
  static_assert(P::kFlush, "this stack has no FlushStackLVAR");
  for (int32_t k = 0; k < s.depth; k++) {
    typename P::Item &it = s.items[k];
    if (it.kind == P::kLocal && it.source == slot) P::flush(it);
  }
}

template <class P>
void SetUSEDAttrTosTop(Stack<P> &s) {
  static_assert(P::kUsedMark, "this stack has no SetUSEDAttrTosTop");
  if (typename P::Item *t = Top(s)) P::mark(*t);
}

template <class P>
void ModifyTosLvarOffset(Stack<P> &s, typename P::Source slot, int32_t delta) {
  static_assert(P::kOffsetItems, "this stack has no ModifyTosLvarOffset");
  for (int32_t k = 0; k < s.depth; k++) {
    typename P::Item &it = s.items[k];
    if (it.kind == P::kLocal && it.source == slot) it.offset = int8_t(uint8_t(it.offset) + uint8_t(delta));
  }
}

template <class P>
typename P::Item *GetTosTop(Stack<P> &s) {
  static_assert(P::kTosTop, "this stack has no GetTosTop");
  if (s.depth <= 0) return nullptr;
  typename P::Item *t = &s.items[s.depth - 1];
  if (!t->half) return t;
  if (s.depth >= 2 && s.items[s.depth - 2].half) return &s.items[s.depth - 2];
  return nullptr;
}

// ---- Shuffles, top of the stack on the right, one letter per item ----
//
//   operation  precondition (else reset)      before    after         depth
//   Dup        1 <= depth < capacity          a         a a           +1
//   Dupx1      2 <= depth < capacity          b a       a b a         +1
//   Dupx2      3 <= depth < capacity          c b a     a c b a       +1
//   Dup2       2 <= depth < capacity - 1      b a       b a b a       +2
//   Dup2x1     3 <= depth < capacity - 1      c b a     b a c b a     +2
//   Dup2x2     4 <= depth < capacity - 1      d c b a   b a d c b a   +2
//   Swap       depth >= 2                     b a       a b           0

// Rewrites the top `take` items into `out` (positions into the old top, 0 = deepest), marking the
// items taken part first. False (after a reset) when the precondition fails.
template <class P>
bool Shuffle(Stack<P> &s, int32_t take, int32_t grow, const int32_t *out) {
  const int32_t d = s.depth;
  if (d < take || (grow > 0 && d >= s.capacity - (grow - 1))) {
    Reset(s);
    return false;
  }
  typename P::Item *base = &s.items[d - take];
  typename P::Item old[4];
  for (int32_t k = 0; k < take; k++) {
    P::mark(base[k]);
    old[k] = base[k];
  }
  for (int32_t k = 0; k < take + grow; k++) base[k] = old[out[k]];
  s.depth = d + grow;
  return true;
}

template <class P>
void Dup(Stack<P> &s) {
  static const int32_t out[] = {0, 0};
  Shuffle(s, 1, 1, out);
}
template <class P>
void Dupx1(Stack<P> &s) {
  static const int32_t out[] = {1, 0, 1};
  Shuffle(s, 2, 1, out);
}
template <class P>
void Dupx2(Stack<P> &s) {
  static const int32_t out[] = {2, 0, 1, 2};
  Shuffle(s, 3, 1, out);
}
template <class P>
void Dup2(Stack<P> &s) {
  static const int32_t out[] = {0, 1, 0, 1};
  Shuffle(s, 2, 2, out);
}
template <class P>
void Dup2x1(Stack<P> &s) {
  static const int32_t out[] = {1, 2, 0, 1, 2};
  Shuffle(s, 3, 2, out);
}
template <class P>
void Dup2x2(Stack<P> &s) {
  static const int32_t out[] = {2, 3, 0, 1, 2, 3};
  Shuffle(s, 4, 2, out);
}
template <class P>
void Swap(Stack<P> &s) {
  static const int32_t out[] = {1, 0};
  Shuffle(s, 2, 0, out);
}

}  // namespace bcstack

// ---------------------------------------------------------------------------------------------
// The five copies.

// Class flow: plain kind 0, local kind 1; the third field is a 64-bit value. Shuffles and
// SetUSEDAttrTosTop set the used mark (flags bit 31); pops answer the item, a half item popped as
// one word resets the stack; PopN answers the deepest item; PushDouble's two items are equal;
// FlushStackLVAR turns a local-kind item of the slot into kind 0 with value -1.
struct ClassflowStackItemT {
  uint32_t kind;
  uint32_t half;
  uint64_t source;  // the value: a local slot for kind 1
  int32_t block;    // producing block
  uint32_t index;   // producing code attribute
  uint32_t flags;   // bit 31: used
};

// Dataflow privatisation: kinds of its own (1 plain, 2 a local's copy, 3 constant, 4 known
// non-null); shuffles mark flags bit 0; pops as class flow; PushDouble's second item has source
// 0; no FlushStackLVAR.
struct PrivatizeStackItemT {
  uint32_t kind;
  uint32_t half;
  int32_t source;
  int32_t block;
  uint32_t index;
  uint32_t flags;  // bit 0: took part in a shuffle
};

// The array check: plain kind 1, local kind 2 with a signed offset from the local's value; no
// shuffle mark; PopSingle and PopDouble answer the item, a half item popped as one word resets;
// PopN only lowers the depth; PushDouble's second item has source 0.
struct ArraycheckStackItemT {
  uint32_t kind;
  uint32_t half;
  int32_t source;
  int32_t block;
  uint32_t index;
  int8_t offset;
};

// Type flow: plain kind 1, local kind 2, with a range and flags (low 5 bits the type code, 0x20
// the shuffle mark); pops answer the item, a half item popped as one word resets; PopN only
// lowers the depth; PushDouble's two items are equal; FlushStackLVAR also clears the type code.
struct TypeflowStackItemT {
  uint32_t kind;
  uint32_t half;
  int32_t source;
  int32_t block;
  uint32_t index;
  int32_t min;
  int32_t max;
  uint32_t flags;
};

// The null check: plain kind 1, kind 2 an identity given by source (a local, -1 none, -100 fresh);
// shuffles mark flags bit 0; pops answer a source number: a one-word kind-2 item's source when it
// is a local or -100, else -1 (a half item popped as one word answers -1 without a reset);
// PopDouble answers the lower item's source when it is half, kind 2 and a local; PopN answers as
// PopSingle for the deepest item; PushDouble's second item has source 0.
struct NullcheckStackItemT {
  uint32_t kind;
  uint32_t half;
  int32_t source;
  uint32_t index;  // producing code attribute
  uint32_t flags;  // bit 0: took part in a shuffle
};

namespace bcstack {

// What the item-answering copies share.
template <class ItemT, uint32_t Plain, uint32_t Local>
struct ItemPolicy {
  using Item = ItemT;
  using Result = ItemT *;
  static constexpr uint32_t kPlain = Plain, kLocal = Local;
  static constexpr bool kHalfPopResets = true;
  static constexpr bool kOffsetPush = false, kOffsetItems = false, kAcmp1Pop = false;
  static constexpr bool kTosItem = false;
  static constexpr bool kUsedMark = false, kTosTop = false;
  static Result none() { return nullptr; }
  static Result single(Item *it) { return it; }
  static Result lower(Item *it) { return it; }
  static void stamp(Item &it, int32_t block, uint32_t index) {
    it.block = block;
    it.index = index;
  }
  static void flush(Item &it) {
    it.kind = kPlain;
    it.source = -1;
  }
};

struct ClassflowPolicy : ItemPolicy<ClassflowStackItemT, 0, 1> {
  using Source = uint64_t;
  static constexpr PopNRule kPopN = PopNRule::kDeepest;
  static constexpr bool kDoubleCopiesFirst = true, kFlush = true, kTosItem = true, kUsedMark = true;
  static void mark(Item &it) { it.flags |= 0x80000000u; }
  static void flush(Item &it) {
    it.kind = kPlain;
    it.source = ~uint64_t(0);
  }
};

struct PrivatizePolicy : ItemPolicy<PrivatizeStackItemT, 1, 2> {
  using Source = int32_t;
  static constexpr PopNRule kPopN = PopNRule::kDeepest;
  static constexpr bool kDoubleCopiesFirst = false, kFlush = false, kTosItem = true;
  static void mark(Item &it) { it.flags |= 0x1; }
};

struct ArraycheckPolicy : ItemPolicy<ArraycheckStackItemT, 1, 2> {
  using Source = int32_t;
  static constexpr PopNRule kPopN = PopNRule::kLowerOnly;
  static constexpr bool kDoubleCopiesFirst = false, kFlush = true, kOffsetPush = true;
  static constexpr bool kOffsetItems = true;
  static void mark(Item &) {}
  // An offset the item's byte cannot hold would make it stand for another value: the item is
  // then plain.
  static void set_offset(Item &it, int32_t offset) {
    if (offset < -128 || offset > 127) {
      it.kind = kPlain;
      it.source = -1;
      it.offset = 0;
    } else {
      it.offset = int8_t(offset);
    }
  }
};

struct TypeflowPolicy : ItemPolicy<TypeflowStackItemT, 1, 2> {
  using Source = int32_t;
  static constexpr PopNRule kPopN = PopNRule::kLowerOnly;
  static constexpr bool kDoubleCopiesFirst = true, kFlush = true, kTosTop = true;
  static void mark(Item &it) { it.flags |= 0x20; }
  static void stamp(Item &it, int32_t block, uint32_t index) {
    ItemPolicy::stamp(it, block, index);
    it.min = INT32_MIN;
    it.max = INT32_MAX;
  }
  static void flush(Item &it) {
    it.kind = kPlain;
    it.source = -1;
    it.flags &= ~0x1fu;
  }
};

struct NullcheckPolicy {
  using Item = NullcheckStackItemT;
  using Source = int32_t;
  using Result = int32_t;
  static constexpr uint32_t kPlain = 1, kLocal = 2;
  static constexpr int32_t kFresh = -100;
  static constexpr PopNRule kPopN = PopNRule::kDeepest;
  static constexpr bool kHalfPopResets = false, kDoubleCopiesFirst = false, kFlush = true;
  static constexpr bool kOffsetPush = true, kOffsetItems = false, kAcmp1Pop = true;
  static constexpr bool kTosItem = false;
  static constexpr bool kUsedMark = false, kTosTop = false;
  static Result none() { return -1; }
  static Result single(const Item *it) {
    return !it->half && it->kind == kLocal && (it->source >= 0 || it->source == kFresh) ? it->source
                                                                                       : -1;
  }
  static Result lower(const Item *it) {
    return it->half == 1 && it->kind == kLocal && it->source >= 0 ? it->source : -1;
  }
  static bool usable(Result r) { return r != -1; }
  static bool shuffled(const Item &it) { return (it.flags & 0x1) != 0; }
  static void mark(Item &it) { it.flags |= 0x1; }
  static void stamp(Item &it, int32_t, uint32_t index) { it.index = index; }
  static void set_offset(Item &, int32_t) {}
  static void flush(Item &it) {
    it.kind = kPlain;
    it.source = -1;
  }
};

}  // namespace bcstack

using ClassflowStackT = bcstack::Stack<bcstack::ClassflowPolicy>;
using PrivatizeStackT = bcstack::Stack<bcstack::PrivatizePolicy>;
using ArraycheckStackT = bcstack::Stack<bcstack::ArraycheckPolicy>;
using TypeflowStackT = bcstack::Stack<bcstack::TypeflowPolicy>;
using NullcheckStackT = bcstack::Stack<bcstack::NullcheckPolicy>;
