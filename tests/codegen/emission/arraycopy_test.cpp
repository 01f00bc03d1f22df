// The inlined System.arraycopy compiled by the emission driver and run: a table of copy shapes
// (element sizes 1, 2, 4, 8 and references; constant and register lengths and positions; different
// arrays, the same array in one register, the same array only at run time) each executed on a
// set of positions and lengths that covers both overlap directions, misaligned ends and every
// range check trapping alone. The result is compared with Java's semantics over a snapshot (a
// copy through a temporary), and every byte around the destination range must stay as it was.
// Fake forward-copy routines stand in the routine table and count their calls: they are reached
// exactly where a source above the destination overlaps it. Then the edge cases of the emitter
// on their words, and the card mark of reference copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "host/startup.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "runtime/rt_lib_block.h"
#include "tests/support/block_graph.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

// Fake forward copies: count the call in fake_copy_calls[k] (k = 0..3 for routines 13, 15, 17,
// 21), then copy r11 bytes from r9 to r10 in ascending order, as the routines do. They change only
// r0, r9-r12, CTR, cr0 and the carry.
extern "C" uint64_t fake_copy_calls[4];
uint64_t fake_copy_calls[4];
extern "C" char fake_copy_0[], fake_copy_1[], fake_copy_2[], fake_copy_3[];
asm(R"(
        .section ".text"
        .macro FAKE_COPY k
        .globl fake_copy_\k
fake_copy_\k:
        mflr    0
        mtctr   0
        bl      1f
        .quad   fake_copy_calls + 8*\k
1:      mflr    12
        ld      12, 0(12)
        ld      0, 0(12)
        addic   0, 0, 1
        std     0, 0(12)
        mfctr   0
        mtlr    0
        cmpdi   11, 0
        beqlr
        mtctr   11
        addi    9, 9, -1
        addi    10, 10, -1
2:      lbzu    0, 1(9)
        stbu    0, 1(10)
        bdnz    2b
        blr
        .endm
        FAKE_COPY 0
        FAKE_COPY 1
        FAKE_COPY 2
        FAKE_COPY 3
        .previous
)");

namespace {

constexpr int kRoutine[4] = {13, 15, 17, 21};

void ensure_rt_lib() {
  bg_test_environment();
  static bool done = install_rt_lib(_init_rt_lib()) != 0;
  ASSERT_TRUE(done);
}

// The fake routines in the routine table while a test runs.
struct FakeRoutines {
  uint64_t saved[4];
  FakeRoutines() {
    ensure_rt_lib();
    auto *t = reinterpret_cast<uint64_t *>(get_rt_lib_table());
    char *fakes[4] = {fake_copy_0, fake_copy_1, fake_copy_2, fake_copy_3};
    for (int k = 0; k < 4; k++) {
      saved[k] = t[kRoutine[k]];
      t[kRoutine[k]] = reinterpret_cast<uint64_t>(fakes[k]);
    }
    std::memset(fake_copy_calls, 0, sizeof fake_copy_calls);
  }
  ~FakeRoutines() {
    auto *t = reinterpret_cast<uint64_t *>(get_rt_lib_table());
    for (int k = 0; k < 4; k++) t[kRoutine[k]] = saved[k];
  }
  uint64_t calls() const { return fake_copy_calls[0] + fake_copy_calls[1] + fake_copy_calls[2] + fake_copy_calls[3]; }
};

struct Elem {
  int kind;  // the memory copy's kind nibble
  int log2;
  const char *name;
};
const Elem kElems[] = {{8, 0, "byte"}, {9, 1, "short"}, {10, 2, "int"}, {11, 3, "long"}, {2, 3, "reference"}};

// An operand of the shape: a constant (>= 0, or negative) or a register argument.
struct Opnd {
  bool reg;
  int32_t value;  // the constant
};
std::string operand_text(const Opnd &o, int reg) {
  if (o.reg) return "i:r" + std::to_string(reg);
  if (o.value >= 0 && o.value < 65536) return "i:#" + std::to_string(o.value);
  return "i:=" + std::to_string(o.value);
}

enum Arrays { DIFFERENT_PROVEN, DIFFERENT, SAME_REG };

// m(src, sp, dst, dp, n): the copy, then return.
Compiled compile_copy(const Elem &e, Opnd sp, Opnd dp, Opnd n, Arrays arrays, uint32_t marks = 0) {
  std::string dst = arrays == SAME_REG ? "a:r0" : "a:r2";
  std::string text = "method Test.m(Ljava/lang/Object;ILjava/lang/Object;II)V static\nB1: return\n  MEMCOPY/" +
                     std::to_string(e.kind) + " sub=" + (arrays == DIFFERENT_PROVEN ? "1" : "0") + " - [a:r0 " +
                     operand_text(sp, 1) + " " + dst + " " + operand_text(dp, 3) + " " + operand_text(n, 4) + "]" +
                     (marks ? " w0=" + std::to_string(marks) : "") +
                     "\n  OTHERS/1\nalloc 0=r3 1=r4 2=r5 3=r6 4=r7\n";
  EmitFixture f = fixture_build(text);
  ensure_rt_lib();
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

// Two arrays of `len` elements inside guarded buffers: header words with the length at +4,
// elements from +16, 64 guard bytes after.
struct Arena {
  std::vector<uint8_t> buf;
  uint64_t a = 0, b = 0;
  Arena(int32_t len_a, int32_t len_b, int log2) {
    size_t bytes_a = 16 + (size_t(len_a) << log2), bytes_b = 16 + (size_t(len_b) << log2);
    buf.resize(64 + bytes_a + 64 + bytes_b + 64 + 16);
    for (size_t i = 0; i < buf.size(); i++) buf[i] = uint8_t(i * 7 + 3);
    uint64_t base = (reinterpret_cast<uint64_t>(buf.data()) + 15) & ~uint64_t(15);
    a = base + 64;
    b = a + ((bytes_a + 64 + 15) & ~size_t(15));
    std::memcpy(reinterpret_cast<void *>(a + 4), &len_a, 4);
    std::memcpy(reinterpret_cast<void *>(b + 4), &len_b, 4);
  }
};

// Java's System.arraycopy over the arena, applied to a snapshot: false when it throws (nothing is
// copied).
bool java_copy(std::vector<uint8_t> &mem, uint64_t base, uint64_t src, int64_t sp, uint64_t dst, int64_t dp,
               int64_t n, int log2) {
  int32_t ls, ld;
  std::memcpy(&ls, &mem[src + 4 - base], 4);
  std::memcpy(&ld, &mem[dst + 4 - base], 4);
  if (sp < 0 || dp < 0 || n < 0 || sp + n > ls || dp + n > ld) return false;
  std::vector<uint8_t> tmp(mem.begin() + long(src - base + 16 + (sp << log2)),
                           mem.begin() + long(src - base + 16 + ((sp + n) << log2)));
  std::copy(tmp.begin(), tmp.end(), mem.begin() + long(dst - base + 16 + (dp << log2)));
  return true;
}

// Runs one copy; compares the whole arena with the reference. Returns whether it copied (no trap).
bool run_one(const Compiled &c, const Elem &e, bool same, int64_t sp, int64_t dp, int64_t n, std::string *why) {
  Arena ar(110, 110, e.log2);
  uint64_t src = ar.a, dst = same ? ar.a : ar.b;
  uint64_t base = reinterpret_cast<uint64_t>(ar.buf.data());
  std::vector<uint8_t> want = ar.buf;
  bool copies = java_copy(want, base, src, sp, dst, dp, n, e.log2);
  TrapCatcher trap;
  uint64_t r = call_compiled(c.entry, src, uint64_t(sp), dst, uint64_t(dp), uint64_t(n));
  bool trapped = r == kTrapped;
  if (trapped == copies) {
    *why = trapped ? "trapped where Java copies" : "copied where Java throws";
    return copies;
  }
  if (ar.buf != want) {
    size_t i = 0;
    while (ar.buf[i] == want[i]) i++;
    *why = "memory differs at arena byte " + std::to_string(i);
  }
  return copies;
}

struct CopyRun {
  int64_t sp, dp, n;
};
// Positions and lengths at run time: both overlap directions, misaligned ends, each check alone.
const CopyRun kRuns[] = {
    {0, 0, 0},   {0, 0, 1},   {0, 0, 2},   {0, 0, 3},   {0, 0, 7},   {0, 0, 8},   {0, 0, 9},   {0, 0, 100},
    {3, 0, 8},   {0, 3, 8},   {1, 2, 9},   {2, 1, 9},   {5, 0, 100}, {0, 5, 100}, {1, 0, 3},   {0, 1, 3},
    {3, 3, 7},   {2, 0, 4},   {1, 3, 2},   {3, 1, 2},   {7, 2, 1},   {2, 7, 31},  {109, 0, 1}, {0, 109, 1},
    {0, 0, -1},  {-1, 0, 1},  {0, -1, 1},  {0, 0, 111}, {100, 0, 11}, {0, 100, 11}, {110, 0, 0}, {0, 110, 0},
    {111, 0, 0}, {0, 111, 0}, {INT32_MIN, 0, 1}, {0, 0, INT32_MAX}, {INT32_MAX, 0, 1},
};

// Whether a copy that runs (valid, n > 0) reaches the forward routine. Only a source above the
// destination in one array can: with positions or the length known only at run time, when the
// run-time tests find the ranges overlapping so; with all three constants, whenever the arrays are
// the same and the constant ranges overlap; and without a possible overlap, when one array is
// copied down between constant positions.
bool reaches_forward(const Elem &e, Opnd sp, Opnd dp, Opnd n, Arrays arrays, bool same, int64_t rsp,
                     int64_t rdp, int64_t rn) {
  const bool both_const = !sp.reg && !dp.reg;
  if (both_const && sp.value == 0 && dp.value == 0) return false;  // the forward copy in line
  const int64_t size = int64_t(1) << e.log2;
  const int64_t S = 16 + sp.value * size, D = 16 + dp.value * size;
  if (!both_const || (S > D && (n.reg || S < D + n.value * size))) {
    if (!same) return false;
    if (!both_const && rsp <= rdp) return false;
    if ((!both_const || n.reg) && rsp >= rdp + rn) return false;
    return true;
  }
  const bool may_overlap = arrays != DIFFERENT_PROVEN &&
                           !(dp.value <= sp.value || (!n.reg && sp.value + n.value <= dp.value));
  return !may_overlap && arrays == SAME_REG && D < S;
}

TEST(ArrayCopy, TableOfShapesRunsAsJavaDoes) {
  FakeRoutines fakes;
  const Opnd kPos[] = {{false, 0}, {false, 3}, {true, 0}};
  const Opnd kLen[] = {{false, 0}, {false, 1}, {false, 3}, {false, 8}, {false, 9}, {false, 100}, {true, 0}};
  int shapes = 0;
  for (const Elem &e : kElems) {
    for (const Opnd &sp : kPos) {
      for (const Opnd &dp : kPos) {
        for (const Opnd &n : kLen) {
          for (Arrays arrays : {DIFFERENT_PROVEN, DIFFERENT, SAME_REG}) {
            std::string name = std::string(e.name) + " sp=" + (sp.reg ? "r" : std::to_string(sp.value)) +
                               " dp=" + (dp.reg ? "r" : std::to_string(dp.value)) +
                               " n=" + (n.reg ? "r" : std::to_string(n.value)) + " arrays=" + std::to_string(arrays);
            SCOPED_TRACE(name);
            Compiled c = compile_copy(e, sp, dp, n, arrays);
            ASSERT_EQ(c.result, 0);
            shapes++;
            for (const CopyRun &r0 : kRuns) {
              CopyRun r = r0;
              if (!sp.reg) r.sp = sp.value;
              if (!dp.reg) r.dp = dp.value;
              if (!n.reg) r.n = n.value;
              for (bool same : {false, true}) {
                if (arrays == DIFFERENT_PROVEN && same) continue;
                if (arrays == SAME_REG && !same) continue;
                uint64_t before = fakes.calls();
                std::string why;
                bool copied = run_one(c, e, same, r.sp, r.dp, r.n, &why);
                ASSERT_EQ(why, "") << "sp=" << r.sp << " dp=" << r.dp << " n=" << r.n << " same=" << same;
                uint64_t called = fakes.calls() - before;
                bool forward = copied && r.n > 0 && reaches_forward(e, sp, dp, n, arrays, same, r.sp, r.dp, r.n);
                EXPECT_EQ(called, forward ? 1u : 0u)
                    << "forward routine: sp=" << r.sp << " dp=" << r.dp << " n=" << r.n << " same=" << same;
                if (called) {
                  EXPECT_GT(fake_copy_calls[e.log2], 0u) << "the routine of the element size";
                }
              }
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(shapes, 5 * 3 * 3 * 7 * 3);
}

// Placeholder branches left unresolved: a bc or b with displacement 0.
int unresolved(const std::vector<uint32_t> &w) {
  int n = 0;
  for (uint32_t x : w) n += (x >> 26 == 16 && (x & 0xfffc) == 0) || (x >> 26 == 18 && (x & 0x03fffffc) == 0);
  return n;
}
int count_op(const std::vector<uint32_t> &w, uint32_t mask, uint32_t value) {
  return int(std::count_if(w.begin(), w.end(), [&](uint32_t x) { return (x & mask) == value; }));
}
bool contains(const std::vector<uint32_t> &body, const std::vector<uint32_t> &seq) {
  return std::search(body.begin(), body.end(), seq.begin(), seq.end()) != body.end();
}
const uint32_t kTrapMask = 0xfc0007fe, kTw = 0x7c000008;  // tw (X form, XO 4)
const uint32_t kOpMask = 0xfc000000;

TEST(ArrayCopy, EdgeCasesOnTheirWords) {
  FakeRoutines fakes;
  const Elem &i4 = kElems[2], &b1 = kElems[0], &s2 = kElems[1];
  // (a, 0, b, 0, n) int, n in a register: the length against a's length, then against b's; the
  // fast path of doublewords and one word when n is odd.
  Compiled fast = compile_copy(i4, {false, 0}, {false, 0}, {true, 0}, DIFFERENT_PROVEN);
  ASSERT_EQ(fast.result, 0);
  std::vector<uint32_t> w = fast.body();
  EXPECT_TRUE(contains(w, ASM("lwz 0,4(3)|tw 1,7,0|lwz 0,4(5)|tw 1,7,0"))) << hex_words(w);
  EXPECT_EQ(count_op(w, kTrapMask, kTw), 2);
  EXPECT_TRUE(contains(w, ASM("ldu 0,8(9)|stdu 0,8(10)")));
  EXPECT_TRUE(contains(w, ASM("lwz 0,8(9)|stw 0,8(10)")));
  EXPECT_EQ(unresolved(w), 0) << hex_words(w);
  // A constant length 0: only the checks the positions need, and nothing else.
  Compiled zero = compile_copy(i4, {true, 0}, {true, 0}, {false, 0}, DIFFERENT);
  ASSERT_EQ(zero.result, 0);
  std::vector<uint32_t> z = zero.body();
  EXPECT_EQ(count_op(z, kTrapMask, kTw), 4) << hex_words(z);
  EXPECT_EQ(count_op(z, kOpMask, 0x48000000u), 0) << "no branch, no call";
  // Same array, 2 -> 0, length 4, int: routine 17 with no run-time test.
  Compiled fwd = compile_copy(i4, {false, 2}, {false, 0}, {false, 4}, SAME_REG);
  ASSERT_EQ(fwd.result, 0);
  std::vector<uint32_t> f = fwd.body();
  EXPECT_EQ(count_op(f, 0xfc0007fe, 0x7c000000u), 0) << "no cmpd of the arrays: " << hex_words(f);
  EXPECT_EQ(unresolved(f), 0);
  std::string why;
  uint64_t before = fake_copy_calls[2];
  run_one(fwd, i4, true, 2, 0, 4, &why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(fake_copy_calls[2], before + 1);
  // With two registers holding the same array only at run time, the compare of the arrays falls
  // through and the same routine is reached.
  Compiled two = compile_copy(i4, {false, 2}, {false, 0}, {false, 4}, DIFFERENT);
  ASSERT_EQ(two.result, 0);
  before = fake_copy_calls[2];
  run_one(two, i4, true, 2, 0, 4, &why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(fake_copy_calls[2], before + 1);
  run_one(two, i4, false, 2, 0, 4, &why);
  EXPECT_EQ(why, "");
  EXPECT_EQ(fake_copy_calls[2], before + 1) << "different arrays copy backward in line";
  // A 2-byte copy with a misaligned source end goes straight to the byte loop of the rest.
  Compiled two_bytes = compile_copy(b1, {false, 1}, {false, 5}, {false, 2}, DIFFERENT_PROVEN);
  ASSERT_EQ(two_bytes.result, 0);
  std::vector<uint32_t> tb = two_bytes.body();
  EXPECT_TRUE(contains(tb, ASM("cmpdi 1,11,3"))) << hex_words(tb);
  EXPECT_EQ(unresolved(tb), 0);
  run_one(two_bytes, b1, false, 1, 5, 2, &why);
  EXPECT_EQ(why, "");
  // Shorts backward with a misaligned end: one halfword first.
  Compiled shorts = compile_copy(s2, {true, 0}, {true, 0}, {true, 0}, DIFFERENT);
  ASSERT_EQ(shorts.result, 0);
  EXPECT_TRUE(contains(shorts.body(), ASM("lhzu 0,-2(9)|sthu 0,-2(10)"))) << hex_words(shorts.body());
  EXPECT_EQ(unresolved(shorts.body()), 0);
}

TEST(ArrayCopy, NegativeConstantsTrapAndCopyNothing) {
  FakeRoutines fakes;
  for (const Elem &e : {kElems[0], kElems[2], kElems[4]}) {
    struct {
      Opnd sp, dp, n;
    } shapes[] = {
        {{false, -1}, {false, 0}, {true, 0}},
        {{true, 0}, {false, -70000}, {true, 0}},
        {{true, 0}, {true, 0}, {false, -2}},
        {{false, 0}, {false, 0}, {false, -1}},
    };
    for (auto &s : shapes) {
      Compiled c = compile_copy(e, s.sp, s.dp, s.n, DIFFERENT);
      ASSERT_EQ(c.result, 0);
      for (const CopyRun &r : {CopyRun{0, 0, 1}, CopyRun{3, 3, 0}, CopyRun{1, 1, 100}}) {
        std::string why;
        EXPECT_FALSE(run_one(c, e, false, s.sp.reg ? r.sp : s.sp.value, s.dp.reg ? r.dp : s.dp.value,
                             s.n.reg ? r.n : s.n.value, &why));
        EXPECT_EQ(why, "");
      }
      EXPECT_EQ(fakes.calls(), 0u);
    }
  }
}

TEST(ArrayCopy, MarkedOperandsSkipTheirOwnChecks) {
  FakeRoutines fakes;
  // Source position, destination position and length proven non-negative: only the two sums.
  Compiled c = compile_copy(kElems[2], {true, 0}, {true, 0}, {true, 0}, DIFFERENT, 0x200000 | 0x400000 | 0x800000);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(count_op(c.body(), kTrapMask, kTw), 2) << hex_words(c.body());
  std::string why;
  EXPECT_TRUE(run_one(c, kElems[2], false, 3, 4, 50, &why));
  EXPECT_EQ(why, "");
  EXPECT_FALSE(run_one(c, kElems[2], false, 100, 4, 50, &why));
  EXPECT_EQ(why, "");
}

TEST(ArrayCopy, ReferenceCopiesMarkTheDestinationsCard) {
  FakeRoutines fakes;
  const uint32_t saved_wb = AASTORE_WB_REQUIRED;
  const uint64_t saved_mask = wb_heap_addr_mask, saved_table = wb_card_table_start;
  Arena ar(110, 110, 3);
  std::vector<uint8_t> cards(64, 0);
  AASTORE_WB_REQUIRED = 1;
  wb_heap_addr_mask = ~uint64_t(0);
  wb_card_table_start = reinterpret_cast<uint64_t>(cards.data()) + 32 - (ar.b >> 9);
  Compiled c = compile_copy(kElems[4], {true, 0}, {true, 0}, {true, 0}, DIFFERENT);
  Compiled zero = compile_copy(kElems[4], {true, 0}, {true, 0}, {false, 0}, DIFFERENT);
  Compiled ints = compile_copy(kElems[2], {true, 0}, {true, 0}, {true, 0}, DIFFERENT);
  AASTORE_WB_REQUIRED = saved_wb;
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(zero.result, 0);
  ASSERT_EQ(ints.result, 0);
  TrapCatcher trap;
  EXPECT_NE(call_compiled(ints.entry, ar.a, 0, ar.b, 0, 5), kTrapped);
  EXPECT_EQ(cards[32], 0) << "an int copy marks no card";
  EXPECT_NE(call_compiled(zero.entry, ar.a, 0, ar.b, 0, 0), kTrapped);
  EXPECT_EQ(cards[32], 0) << "a constant length of 0 copies nothing and marks nothing";
  EXPECT_NE(call_compiled(c.entry, ar.a, 1, ar.b, 2, 5), kTrapped);
  EXPECT_EQ(cards[32], 1);
  EXPECT_EQ(std::count(cards.begin(), cards.end(), 1), 1);
  wb_heap_addr_mask = saved_mask;
  wb_card_table_start = saved_table;
}

}  // namespace
