// The replacement bodies of library methods called as compiled code calls them (support/
// body_call.S), on objects laid out as our VM lays them out: the results against the host JVM's
// (ref/ReplacedReference.java, run at build time), the stack-argument entry with int arguments,
// the registers a body keeps, the profiling forms' events, and StringBuffer.append's copies and
// monitor without expansion. Expansion, traps and Class.newInstance2 run end to end
// (tests/java/replaced) where the VM allocates and dispatches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "body_call.h"
#include "codegen/codegen_start.h"
#include "host/replaced_methods.h"
#include "host/vamo.h"
#include "java_replaced_cases.h"
#include "replaced_body_symbols.h"
#include "vmrecords.h"


namespace {

uint64_t code(void (*f)()) { return reinterpret_cast<uint64_t>(replaced_body_code(reinterpret_cast<const void *>(f))); }
uint64_t u(const void *p) { return reinterpret_cast<uint64_t>(p); }

// The profiling event-flag word the profiling forms test: all events off unless a test sets it.
uint32_t no_events = 0;
struct EventWord {
  EventWord() { vamo_jvmpi_info_flags = u(&no_events); }
} event_word;

// A thread as far as the bodies read it.
struct FakeThread {
  alignas(16) uint8_t bytes[sizeof(ExecEnv)] = {};
  uint64_t addr() { return u(bytes); }
  uint32_t mode() { uint32_t m; memcpy(&m, bytes + 0x228, 4); return m; }
  uint64_t jlf() { uint64_t j; memcpy(&j, bytes + 0x230, 8); return j; }
  void set_lock_id(uint32_t id) { memcpy(bytes + 0x78, &id, 4); }
};

// Objects with their pre-header word, laid out as our VM lays them out.
struct Heap {
  std::vector<std::vector<uint64_t>> blocks;
  uint8_t *alloc(size_t bytes) {
    blocks.emplace_back((bytes + 15) / 8 + 1, 0);
    return reinterpret_cast<uint8_t *>(blocks.back().data() + 1);
  }
  template <typename T> static void put(uint8_t *o, int off, T v) { memcpy(o + off, &v, sizeof v); }
  template <typename T> static T get(const uint8_t *o, int off) { T v; memcpy(&v, o + off, sizeof v); return v; }
  uint8_t *object(uint64_t mt, size_t fields) {
    uint8_t *o = alloc(16 + fields);
    put<uint64_t>(o, 0, mt);
    return o;
  }
  uint8_t *chars(const std::vector<uint16_t> &c) {
    uint8_t *a = alloc(16 + 2 * c.size());
    put<uint64_t>(a, 0, c.size());
    put<uint32_t>(a, 8, (T_CHAR << 3) | 2);
    for (size_t i = 0; i < c.size(); i++) put<uint16_t>(a, 16 + 2 * int(i), c[i]);
    return a;
  }
  uint8_t *string(uint8_t *array, int offset, int count) {
    uint8_t *s = object(kStringMt, 16);
    put<uint64_t>(s, STRING_VALUE, u(array));
    put<int32_t>(s, STRING_OFFSET, offset);
    put<int32_t>(s, STRING_COUNT, count);
    return s;
  }
  static constexpr uint64_t kStringMt = 0x5100, kIntegerMt = 0x5200, kLongMt = 0x5300,
                            kRandomMt = 0x5400, kBufferMt = 0x5500, kObjectMt = 0x5600;
};

// Calls a body at its compiled entry (registers) or at its stack-argument entry (slots).
struct Caller {
  FakeThread thread;
  BodyArgs last{};
  uint64_t at_entry(void (*body)(), int offset, uint64_t r3, uint64_t r4, uint64_t r5 = 0) {
    last = BodyArgs{};
    last.r3 = r3, last.r4 = r4, last.r5 = r5, last.ee = thread.addr();
    last.r3 = r3;
    uint64_t r = body_call(code(body) + 4 * offset, &last);
    EXPECT_EQ(last.changed, 0u) << "registers a body keeps";
    return r;
  }
  // Slots as the caller writes them: a reference in the whole slot, an int in the first 4 bytes
  // with garbage after it.
  uint64_t from_slots(void (*body)(), std::vector<uint64_t> slots, uint64_t misalign = 0) {
    last = BodyArgs{};
    last.ee = thread.addr();
    last.r3 = last.r4 = last.r5 = 0xbad;
    for (size_t i = 0; i < slots.size(); i++) last.slot[i] = slots[i];
    last.misalign = misalign;
    uint64_t r = body_call(code(body), &last);
    EXPECT_EQ(last.changed, 0u) << "registers a body keeps";
    return r;
  }
};
uint64_t int_slot(int32_t v) { return (uint64_t(uint32_t(v)) << 32) | 0xdeadbeefu; }

// Each pair of the host JVM's table at every pair of offsets 0-3 of one shared array.
TEST(ReplacedBodies, StringsAgainstTheJvm) {
  Caller c;
  int n = 0;
  for (const StringPair &p : kStringPairs) {
    for (int oa = 0; oa < 4; oa++) {
      for (int ob = 0; ob < 4; ob++) {
        Heap h;
        std::vector<uint16_t> all(oa, 0x2e);
        all.insert(all.end(), p.a, p.a + p.na);
        all.insert(all.end(), ob, 0x2e);
        all.insert(all.end(), p.b, p.b + p.nb);
        uint8_t *array = h.chars(all);
        uint8_t *a = h.string(array, oa, p.na), *b = h.string(array, oa + p.na + ob, p.nb);
        SCOPED_TRACE(::testing::Message() << "pair " << (&p - kStringPairs) << " offsets " << oa << "," << ob);
        EXPECT_EQ(int64_t(c.at_entry(STR(equals_Ljava_lang_Object_2), 4, u(a), u(b))), p.equals);
        EXPECT_EQ(int64_t(c.at_entry(STR(compareTo_Ljava_lang_String), 4, u(a), u(b))), p.compare);
        EXPECT_EQ(int64_t(c.at_entry(STR(indexOf_Ljava_lang_String), 4, u(a), u(b))), p.index);
        for (size_t f = 0; f < sizeof kFroms / sizeof kFroms[0]; f++)
          EXPECT_EQ(int64_t(c.at_entry(STR(indexOf_Ljava_lang_String_int), 5, u(a), u(b),
                                       uint64_t(int64_t(kFroms[f])))), p.from[f]) << kFroms[f];
        EXPECT_EQ(int64_t(c.at_entry(STR(equals_Ljava_lang_Object_2), 4, u(a), u(a))), 1);
        EXPECT_EQ(int64_t(c.at_entry(STR(compareTo_Ljava_lang_String), 4, u(a), u(a))), 0);
        n++;
      }
    }
  }
  EXPECT_GT(n, 3000);
}

// equals answers 0 for null, an array, and an object of another class with the same fields.
TEST(ReplacedBodies, EqualsOfOtherObjects) {
  Caller c;
  Heap h;
  uint8_t *array = h.chars({'a', 'b'});
  uint8_t *s = h.string(array, 0, 2);
  uint8_t *other = h.string(array, 0, 2);
  Heap::put<uint64_t>(other, 0, Heap::kObjectMt);
  uint8_t *arr = h.chars({'a', 'b'});
  for (uint64_t o : {uint64_t(0), u(other), u(arr)}) {
    EXPECT_EQ(c.at_entry(STR(equals_Ljava_lang_Object_2), 4, u(s), o), 0u) << o;
    EXPECT_EQ(c.at_entry(STR(equals_Ljava_lang_Object_2_jvmpi), 4, u(s), o), 0u) << o;
  }
}

TEST(ReplacedBodies, IntegerEquals) {
  Caller c;
  Heap h;
  auto integer = [&](uint64_t mt, int32_t v) {
    uint8_t *o = h.object(mt, 8);
    Heap::put<int32_t>(o, INTEGER_VALUE, v);
    return u(o);
  };
  uint64_t seven = integer(Heap::kIntegerMt, 7);
  uint8_t *arr = h.chars({0, 7});
  struct Case { uint64_t other; uint64_t want; } cases[] = {
      {integer(Heap::kIntegerMt, 7), 1}, {seven, 1}, {integer(Heap::kIntegerMt, -7), 0},
      {integer(Heap::kIntegerMt, 7 + (1 << 16)), 0}, {integer(Heap::kLongMt, 7), 0}, {u(arr), 0}, {0, 0}};
  for (const Case &k : cases) {
    EXPECT_EQ(c.at_entry(_vamo_java_lang_Integer_equals_Ljava_lang_Object_2, 4, seven, k.other), k.want);
    EXPECT_EQ(c.at_entry(_vamo_java_lang_Integer_equals_Ljava_lang_Object_2_jvmpi, 4, seven, k.other), k.want);
    EXPECT_EQ(c.from_slots(_vamo_java_lang_Integer_equals_Ljava_lang_Object_2, {k.other, seven}), k.want);
  }
}

uint64_t scrambled(int64_t seed) { return (uint64_t(seed) ^ 0x5DEECE66Dull) & ((1ull << 48) - 1); }

// 20 seeds x 100 steps of next(1 .. 32) against the JVM, sign-extended: in registers and from the
// caller's slots (the bits in the first 4 bytes of their slot), plain and profiling.
TEST(ReplacedBodies, RandomNextAgainstTheJvm) {
  Caller c;
  Heap h;
  for (const RandomRun &run : kRandomRuns) {
    for (int form = 0; form < 3; form++) {
      uint8_t *r = h.object(Heap::kRandomMt, 24);
      Heap::put<uint64_t>(r, RANDOM_SEED, scrambled(run.seed));
      for (int step = 0; step < 100; step++) {
        int bits = 1 + step % 32;
        uint64_t got = form == 0 ? c.at_entry(_vamo_java_util_Random_next_int_PPC, 4, u(r), uint64_t(bits))
                     : form == 1 ? c.at_entry(_vamo_java_util_Random_next_int_PPC_jvmpi, 4, u(r), uint64_t(bits))
                                 : c.from_slots(_vamo_java_util_Random_next_int_PPC, {int_slot(bits), u(r)}, step & 8);
        ASSERT_EQ(int64_t(got), int64_t(run.next[step])) << run.seed << " step " << step << " form " << form;
      }
    }
  }
}

// Two threads x 10,000 calls of next(32) on one generator obtain together exactly the sequence's
// first 20,000 results.
TEST(ReplacedBodies, RandomNextFromTwoThreads) {
  Heap h;
  uint8_t *r = h.object(Heap::kRandomMt, 24);
  Heap::put<uint64_t>(r, RANDOM_SEED, scrambled(42));
  std::vector<uint32_t> got[2];
  auto run = [&](int t) {
    Caller c;
    for (int i = 0; i < 10000; i++) {
      int64_t v = int64_t(c.at_entry(_vamo_java_util_Random_next_int_PPC, 4, u(r), 32));
      EXPECT_EQ(v, int64_t(int32_t(v)));
      got[t].push_back(uint32_t(v));
    }
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  uint64_t sum = 0;
  uint32_t x = 0;
  for (auto &g : got)
    for (uint32_t v : g) sum += v, x ^= v;
  EXPECT_EQ(sum, kNext32Sum);
  EXPECT_EQ(x, kNext32Xor);
}

// The stack-argument entry: ints from the first 4 bytes of their slot (−5, 0, 7, 31), references
// from the whole slot, the execution mode set to 1; also at r1 = 8 mod 16.
TEST(ReplacedBodies, StackArgumentEntry) {
  Caller c;
  Heap h;
  uint8_t *array = h.chars({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'd'});
  uint8_t *s = h.string(array, 0, 10), *ab = h.string(array, 0, 2);
  struct Case { int32_t from; int64_t want; } cases[] = {{-5, 0}, {0, 0}, {7, -1}, {31, -1}, {3, 3}, {4, 6}};
  for (const Case &k : cases) {
    for (uint64_t mis : {0, 8}) {
      EXPECT_EQ(int64_t(c.from_slots(STR(indexOf_Ljava_lang_String_int), {int_slot(k.from), u(ab), u(s)}, mis)), k.want)
          << k.from;
      EXPECT_EQ(c.thread.mode(), 1u);
      memset(c.thread.bytes + 0x228, 0, 4);
    }
  }
  uint8_t *r = h.object(Heap::kRandomMt, 24);
  for (int32_t bits : {-5, 0, 7, 31}) {
    Heap::put<uint64_t>(r, RANDOM_SEED, scrambled(7));
    uint64_t seed2 = (scrambled(7) * 0x5DEECE66Dull + 0xB) & ((1ull << 48) - 1);
    int64_t want = int64_t(int32_t(uint32_t(seed2 >> ((48 - bits) & 63))));
    EXPECT_EQ(int64_t(c.from_slots(_vamo_java_util_Random_next_int_PPC, {int_slot(bits), u(r)})), want) << bits;
  }
  EXPECT_EQ(c.from_slots(STR(indexOf_Ljava_lang_String), {u(ab), u(s)}), 0u);
  EXPECT_EQ(int64_t(c.from_slots(STR(compareTo_Ljava_lang_String), {u(ab), u(s)})), 8);
  EXPECT_EQ(c.from_slots(STR(equals_Ljava_lang_Object_2), {u(s), u(s)}), 1u);
}

// Events seen by the VM's callbacks.
struct Event {
  uint32_t number;
  uint64_t mb, receiver, jlf, position, return_address;
};
std::vector<Event> events;
FakeThread *event_thread;
void record_event(const Event &e0) {
  Event e = e0;
  e.jlf = event_thread->jlf();
  uint64_t rec[2];
  memcpy(rec, reinterpret_cast<void *>(e.jlf), sizeof rec);
  e.position = rec[1];
  memcpy(&e.return_address, reinterpret_cast<void *>(e.position - 16), 8);
  events.push_back(e);
}
void generic_event(void *record) {
  Event e{};
  memcpy(&e.number, record, 4);
  memcpy(&e.mb, static_cast<char *>(record) + 0x10, 8);
  memcpy(&e.receiver, static_cast<char *>(record) + 0x18, 8);
  record_event(e);
}
void method_exit(void *, void *mb) { record_event(Event{1, u(mb), 0, 0, 0, 0}); }

// The profiling forms: with both bits clear the plain results and no event; 0x80000000 one entry
// event per call with the method-block word and the receiver; 0x40000000 one exit event per
// normal return; the jlf head during an event describes the caller (the stack pointer at the call).
TEST(ReplacedBodies, ProfilingForms) {
  uint32_t flags = 0;
  uint64_t saved_flags = vamo_jvmpi_info_flags;
  vamo_jvmpi_info_flags = u(&flags);
  vamo_jvmpi_generic_event = generic_event;
  vamo_jvmpi_method_exit = method_exit;
  static Caller c;
  event_thread = &c.thread;
  Heap h;
  uint8_t *array = h.chars({'x', 'a', 'b'});
  uint8_t *s = h.string(array, 0, 3), *ab = h.string(array, 1, 2);
  uint8_t *r = h.object(Heap::kRandomMt, 24);
  STR(equals_Ljava_lang_Object_2_mb) = 0x1111;
  _vamo_java_util_Random_next_int_mb = 0x2222;
  struct Form { void (*body)(); int offset; uint64_t r3, r4, r5; uint64_t mb; } forms[] = {
      {STR(equals_Ljava_lang_Object_2_jvmpi), 4, u(s), u(ab), 0, 0x1111},
      {STR(indexOf_Ljava_lang_String_jvmpi), 4, u(s), u(ab), 0, 0},
      {STR(indexOf_Ljava_lang_String_int_jvmpi), 5, u(s), u(ab), 0, 0},
      {STR(compareTo_Ljava_lang_String_jvmpi), 4, u(s), u(ab), 0, 0},
      {_vamo_java_util_Random_next_int_PPC_jvmpi, 4, u(r), 32, 0, 0x2222},
  };
  void (*plain[])() = {STR(equals_Ljava_lang_Object_2), STR(indexOf_Ljava_lang_String),
                       STR(indexOf_Ljava_lang_String_int), STR(compareTo_Ljava_lang_String),
                       _vamo_java_util_Random_next_int_PPC};
  for (size_t i = 0; i < sizeof forms / sizeof forms[0]; i++) {
    const Form &f = forms[i];
    for (uint32_t bits : {0u, 0x80000000u, 0x40000000u, 0xc0000000u}) {
      SCOPED_TRACE(::testing::Message() << "form " << i << " bits " << std::hex << bits);
      flags = bits;
      events.clear();
      Heap::put<uint64_t>(r, RANDOM_SEED, 99);
      uint64_t got = c.at_entry(f.body, f.offset, f.r3, f.r4, f.r5);
      uint64_t sp = c.last.sp;
      Heap::put<uint64_t>(r, RANDOM_SEED, 99);
      flags = 0;
      EXPECT_EQ(got, c.at_entry(plain[i], f.offset, f.r3, f.r4, f.r5));
      size_t want = (bits & 0x80000000u ? 1 : 0) + (bits & 0x40000000u ? 1 : 0);
      ASSERT_EQ(events.size(), want);
      size_t k = 0;
      if (bits & 0x80000000u) {
        EXPECT_EQ(events[k].number, 2009u);
        EXPECT_EQ(events[k].receiver, f.r3);
        if (f.mb) {
          EXPECT_EQ(events[k].mb, f.mb);
        }
        EXPECT_EQ(events[k].position, sp);
        k++;
      }
      if (bits & 0x40000000u) {
        EXPECT_EQ(events[k].number, 1u);
        if (f.mb) {
          EXPECT_EQ(events[k].mb, f.mb);
        }
        EXPECT_EQ(events[k].position, sp);
      }
      EXPECT_EQ(c.thread.jlf(), 0u);
    }
  }
  vamo_jvmpi_info_flags = saved_flags;
  event_thread = nullptr;
}

// StringBuffer.append without expansion, all eight forms: count mod 4 x source length 0-9 x
// source offset, the "null" source; the monitor taken and free afterwards; count and characters.
TEST(ReplacedBodies, StringBufferAppendInPlace) {
  uint32_t flags = 0xc0000000u;
  uint64_t saved_flags = vamo_jvmpi_info_flags;
  vamo_jvmpi_info_flags = u(&flags);
  vamo_jvmpi_generic_event = generic_event;
  vamo_jvmpi_method_exit = method_exit;
  void (*forms[])() = {SB(PPC), SB(PPC_jvmpi), SB(PPC_wb), SB(PPC_jvmpi_wb),
                       SB(PPCMP), SB(PPCMP_jvmpi), SB(PPCMP_wb), SB(PPCMP_jvmpi_wb)};
  static Caller c;
  event_thread = &c.thread;
  c.thread.set_lock_id(0x00070000);
  for (int form = 0; form < 8; form++) {
    for (int count = 0; count < 4; count++) {
      for (int len = -1; len <= 9; len++) {  // -1: null
        for (int off = 0; off < 4; off++) {
          SCOPED_TRACE(::testing::Message() << "form " << form << " count " << count << " len " << len << " off " << off);
          Heap h;
          std::vector<uint16_t> src;
          for (int i = 0; i < off + 9; i++) src.push_back(uint16_t(0x8000 + 17 * i));
          uint8_t *str = len < 0 ? nullptr : h.string(h.chars(src), off, len);
          std::vector<uint16_t> value(24, 0x2e);
          uint8_t *array = h.chars(value);
          uint8_t *sb = h.object(Heap::kBufferMt, 16);
          Heap::put<uint64_t>(sb, STRINGBUFFER_VALUE, u(array));
          Heap::put<int32_t>(sb, STRINGBUFFER_COUNT, count);
          Heap::put<uint32_t>(sb, STRINGBUFFER_SHARED, 1);
          events.clear();
          EXPECT_EQ(c.at_entry(forms[form], 4, u(sb), u(str)), u(sb));
          int n = len < 0 ? 4 : len;
          EXPECT_EQ(Heap::get<int32_t>(sb, STRINGBUFFER_COUNT), count + n);
          EXPECT_EQ(Heap::get<uint64_t>(sb, STRINGBUFFER_VALUE), u(array));
          EXPECT_EQ(Heap::get<uint32_t>(sb, STRINGBUFFER_SHARED), 1u);  // no new array
          EXPECT_EQ(Heap::get<uint32_t>(sb, 8), 0u);                    // the monitor is free
          for (int i = 0; i < 24; i++) {
            uint16_t want = 0x2e;
            if (i >= count && i < count + n) want = len < 0 ? uint16_t("null"[i - count]) : src[off + i - count];
            EXPECT_EQ(Heap::get<uint16_t>(array, 16 + 2 * i), want) << i;
          }
          EXPECT_EQ(events.size(), form & 1 ? 2u : 0u);
          EXPECT_EQ(c.thread.jlf(), 0u);
        }
      }
    }
  }
  vamo_jvmpi_info_flags = saved_flags;
  event_thread = nullptr;
}

// Every trap of a body lies in [entry, entry + size), the range its committed-code record covers;
// the words in front of the entry hold none.
TEST(ReplacedBodies, TrapsLieInTheRecordedRange) {
  struct Body { void (*body)(); int offset; const uint32_t *size; int traps; } bodies[] = {
      {STR(indexOf_Ljava_lang_String), 4, &STR(indexOf_Ljava_lang_String_size), 1},
      {STR(indexOf_Ljava_lang_String_int), 5, &STR(indexOf_Ljava_lang_String_int_size), 1},
      {STR(compareTo_Ljava_lang_String), 4, &STR(compareTo_Ljava_lang_String_size), 1},
      {STR(indexOf_Ljava_lang_String_jvmpi), 4, &STR(indexOf_Ljava_lang_String_jvmpi_size), 1},
      {STR(indexOf_Ljava_lang_String_int_jvmpi), 5, &STR(indexOf_Ljava_lang_String_int_jvmpi_size), 1},
      {STR(compareTo_Ljava_lang_String_jvmpi), 4, &STR(compareTo_Ljava_lang_String_jvmpi_size), 1},
      {_vamo_java_lang_Class_newInstance2_I_2, 4, &_vamo_java_lang_Class_newInstance2_I_2_size, 1},
      {SB(PPC), 4, &SB(size), 0},
      {SB(PPC_jvmpi_wb), 4, &SB(jvmpi_wb_size), 0},
  };
  auto is_trap = [](uint32_t w) {
    uint32_t op = w >> 26, xo = (w >> 1) & 0x3ff;
    return op == 2 || op == 3 || (op == 31 && (xo == 4 || xo == 68));
  };
  for (const Body &b : bodies) {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(code(b.body));
    for (int i = 0; i < b.offset; i++) EXPECT_FALSE(is_trap(w[i]));
    int traps = 0;
    for (uint32_t i = b.offset; i < b.offset + *b.size / 4; i++) traps += is_trap(w[i]);
    EXPECT_EQ(traps, b.traps);
    EXPECT_EQ(*b.size % 4, 0u);
  }
  // The null traps are the first word at the compiled entry of the plain forms.
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(code(STR(indexOf_Ljava_lang_String)))[4], 0x08840000u);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(code(STR(indexOf_Ljava_lang_String_int)))[5], 0x08840000u);
  EXPECT_EQ(reinterpret_cast<const uint32_t *>(code(STR(compareTo_Ljava_lang_String)))[4], 0x08840000u);
}

}  // namespace
