// The trap protocol's decoding as a pure function of the words around a trap, the registers and the
// trap's address, and the completion of MIN / -1 on a saved register set. Where the glue range does
// not matter the answers are also checked against the independent reading of the protocol
// (tests/support/trap_protocol.h).
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/trap_decode.h"
#include "tests/support/trap_protocol.h"
#include "ppc_words.h"

namespace {

using namespace words;

constexpr uint64_t kNip = 0x10000100;
constexpr uint64_t kGlueStart = 0x10000000, kGlueEnd = 0x10001000;

struct DecodeCase {
  const char *what;
  uint32_t prev, word, next;
  uint64_t r0;
  int reg;         // a register to set (0: none besides r0)
  uint64_t value;
  bool divide_overflow;
  uint64_t code;
  int64_t p1;      // checked for codes 5 and 0x4002
};

const DecodeCase kCases[] = {
    {"null check", 0, tdi(4, 5, 0), kAdd, 77, 0, 0, false, 4, 0},
    {"null check biased by 16", 0, tdi(4, 5, 16), kAdd, 77, 0, 0, false, 4, 0},
    {"eq -1 before divw", 0, twi(4, 5, -1), divw(3, 4, 5), 77, 0, 0, true, 0, 0},
    {"eq -1 before divd", 0, tdi(4, 5, -1), divd(3, 4, 5), 77, 0, 0, true, 0, 0},
    {"eq -1 before divwo.", 0, twi(4, 5, -1), divwo_dot(3, 4, 5), 77, 0, 0, true, 0, 0},
    {"eq -1 before another word", 0, twi(4, 5, -1), kAdd, 77, 0, 0, false, 4, 0},
    {"bound immediate 7", 0, twi(6, 5, 7), 0, 77, 0, 0, false, 5, 7},
    {"bound immediate -1", 0, twi(6, 5, -1), 0, 77, 0, 0, false, 5, -1},
    {"bound immediate gtu", 0, twi(1, 5, 300), 0, 77, 0, 0, false, 5, 300},
    {"zero divisor", 0, twi(2, 5, 1), 0, 77, 0, 0, false, 3, 0},
    {"zero divisor 64", 0, tdi(2, 5, 1), 0, 77, 0, 0, false, 3, 0},
    {"allocation failed (r0)", li(0, 17), tdi(8, 5, 0), 0, 17, 0, 0, false, 17, 0},
    {"pending after a call (r0)", li(0, 9), tdi(8, 5, 0), 0, 9, 0, 0, false, 9, 0},
    {"bound register, negative index", 0, tw(6, 5, 6), 0, 77, 6, 0xffffffffull, false, 5, -1},
    {"bound register, index through r0", 0, tw(6, 5, 0), 0, 32768, 0, 0, false, 5, 32768},
    {"bound register, low word only", 0, tw(6, 5, 6), 0, 77, 6, 0x100000007ull, false, 5, 7},
    {"bound register gtu", 0, td(1, 5, 6), 0, 77, 6, 0x1234500000009ull, false, 5, 9},
    {"stack limit", 0, td(1, 14, 1), 0, 77, 0, 0, false, 16, 0},
    {"array store", li(0, 0), td(4, 5, 0), 0, 0, 0, 0, false, 8, 0},
    {"linkage check, full r12", li(0, 0x4002), td(28, 0, 0), 0, 0x4002, 12, 0x123456789abcull, false,
     0x4002, 0x123456789abc},
    {"unconditional td, r0", li(0, 2), td(28, 0, 0), 0, 2, 0, 0, false, 2, 0},
    {"abstract via the invoker", li(0, 0x7002), tw(31, 11, 0), 0, 0x7002, 0, 0, false, 0x7002, 0},
    {"unknown D-form TO", 0, twi(24, 5, 0), 0, 0x55, 0, 0, false, 0x55, 0},
    {"unknown X-form TO", 0, tw(16, 5, 6), 0, 0x56, 0, 0, false, 0x56, 0},
    {"not a trap word", 0, kAdd, 0, 0x57, 0, 0, false, 0x57, 0},
};

TEST(TrapDecode, EveryRowOfTheProtocol) {
  for (const DecodeCase &c : kCases) {
    SCOPED_TRACE(c.what);
    uint64_t gpr[32] = {};
    gpr[0] = c.r0;
    if (c.reg) gpr[c.reg] = c.value;
    const TrapSite site{c.prev, c.word, c.next, gpr, kNip};
    const TrapMeaning m = trap_decode(site, kGlueStart, kGlueEnd);
    EXPECT_EQ(m.divide_overflow, c.divide_overflow);
    if (!c.divide_overflow) { EXPECT_EQ(m.code, c.code); }
    if (c.code == 5 || c.code == 0x4002) { EXPECT_EQ(m.p1, c.p1); }
    // The independent reading agrees (it knows no glue range, and none of these rows needs one).
    const int64_t expected = trap_code(TrapSight{c.prev, c.word, c.next, c.r0});
    EXPECT_EQ(expected, c.divide_overflow ? TRAP_DIVIDE_OVERFLOW : static_cast<int64_t>(c.code));
  }
}

// The four li r0 codes before an eq trap belong to the allocation glue: inside its range they are
// its codes, elsewhere the trap is a null check (a bounds check's index loaded into r0 may sit
// right before a null check).
TEST(TrapDecode, GlueCodesOnlyInsideTheGlueRange) {
  const struct {
    uint32_t imm;
    uint64_t code;
  } rows[] = {{0x4004, 0x4004}, {0x6004, 0x6004}, {0x4011, 0x7011}, {0x4020, 0x7020}, {0x4012, 4}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.imm);
    uint64_t gpr[32] = {};
    gpr[0] = r.imm;
    const TrapSite inside{li(0, r.imm), tdi(4, 3, 0), kAdd, gpr, kNip};
    EXPECT_EQ(trap_decode(inside, kGlueStart, kGlueEnd).code, r.code);
    if (r.imm == 0x4020) {  // the negative length, in r4, becomes the message's number
      gpr[4] = uint64_t(int64_t(-7));
      EXPECT_EQ(trap_decode(inside, kGlueStart, kGlueEnd).p1, -7);
      gpr[4] = 0;
    }
    EXPECT_EQ(trap_decode(inside, kNip + 4, kGlueEnd).code, 4u);   // just below the range
    EXPECT_EQ(trap_decode(inside, kGlueStart, kNip).code, 4u);     // the end is exclusive
    EXPECT_EQ(trap_decode(inside, 0, 0).code, 4u);                 // no glue at all
  }
}

struct DivideCase {
  const char *what;
  uint32_t divide;
  uint64_t dividend;
  bool completed;
  uint64_t result;
};

// MIN / -1 is finished in place: RT := MIN sign-extended, past the divide; any other dividend
// runs the divide. qemu's divw would give 0x0000000080000000, the handler's value differs.
TEST(TrapDecode, DivideOverflowCompletion) {
  const DivideCase cases[] = {
      {"divw MIN", divw(3, 4, 5), 0x80000000ull, true, 0xffffffff80000000ull},
      {"divw MIN, upper word ignored", divw(3, 4, 5), 0x1234567880000000ull, true, 0xffffffff80000000ull},
      {"divw MIN sign-extended", divw(3, 4, 5), 0xffffffff80000000ull, true, 0xffffffff80000000ull},
      {"divd MIN", divd(7, 8, 9), 0x8000000000000000ull, true, 0x8000000000000000ull},
      {"divd of the int MIN runs", divd(7, 8, 9), 0x80000000ull, false, 0},
      {"divw of 5 runs", divw(3, 4, 5), 5, false, 0},
      {"divd of -1 runs", divd(7, 8, 9), ~0ull, false, 0},
  };
  for (const DivideCase &c : cases) {
    SCOPED_TRACE(c.what);
    const DivideWord d = divide_word(c.divide);
    uint64_t gpr[32];
    for (int i = 0; i < 32; i++) gpr[i] = 0x1111 * uint64_t(i);
    gpr[d.ra] = c.dividend;
    uint64_t before[32];
    for (int i = 0; i < 32; i++) before[i] = gpr[i];
    uint64_t ccr = 0x12345678;
    const uint64_t next = complete_divide_overflow(c.divide, gpr, &ccr, kNip);
    EXPECT_EQ(next, c.completed ? kNip + 8 : kNip + 4);
    EXPECT_EQ(ccr, 0x12345678u);  // no record form
    for (int i = 0; i < 32; i++) {
      EXPECT_EQ(gpr[i], c.completed && i == d.rt ? c.result : before[i]) << "r" << i;
    }
  }
}

// The record form sets CR0 to "less than" and keeps SO; the other fields stay.
TEST(TrapDecode, RecordFormSetsLessThanKeepingSummaryOverflow) {
  const struct {
    uint64_t ccr, expected;
  } rows[] = {{0x7fffffff, 0x9fffffff}, {0x20000000, 0x80000000}, {0x00000000, 0x80000000},
              {0xf0abcdef, 0x90abcdef}};
  for (const auto &r : rows) {
    uint64_t gpr[32] = {};
    gpr[4] = 0x80000000;
    uint64_t ccr = r.ccr;
    EXPECT_EQ(complete_divide_overflow(divwo_dot(3, 4, 5), gpr, &ccr, kNip), kNip + 8);
    EXPECT_EQ(ccr, r.expected) << std::hex << r.ccr;
    EXPECT_EQ(gpr[3], 0xffffffff80000000ull);
  }
}

TEST(TrapDecode, DivideWords) {
  const DivideWord w = divide_word(divwo_dot(3, 4, 5));
  EXPECT_TRUE(w.is_divide && w.record && !w.doubleword);
  EXPECT_EQ(w.rt, 3);
  EXPECT_EQ(w.ra, 4);
  EXPECT_TRUE(divide_word(divd(7, 8, 9)).doubleword);
  EXPECT_FALSE(divide_word(kAdd).is_divide);
  EXPECT_FALSE(divide_word(divide(459, 3, 4, 5, false, false)).is_divide);  // divwu
}

}  // namespace
