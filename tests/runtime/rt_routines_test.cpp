// The runtime library's copy, time and profiling-hook routines, called in the installed copy with
// every register given and recorded (support/reg_call.h): the ten copies against memmove, the
// time routine against CLOCK_REALTIME over a systemcfg page in memory, and the hooks with
// counting polling-profiler counters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>
#include <thread>
#include <vector>

#include "codegen/codegen_start.h"
#include "compiled_world.h"
#include "ppcrt.h"
#include "reg_call.h"
#include "runtime/rt_lib_block.h"
#include "systemcfg_page.h"

// ---- Counting polling-profiler counters ----------------------------------------------------------
// Each records its value and the stack pointer it runs on, then clobbers every volatile register
// (CR fields 2-4 are the C caller's to keep).
namespace {
struct Counter {
  int calls;
  uint64_t value;
  uint64_t sp;
};
Counter entry_counter, exit_counter, backedge_counter;

void count(Counter &c, void *value) {
  c.calls++;
  c.value = reinterpret_cast<uint64_t>(value);
  uint64_t sp;
  asm volatile("mr %0,1" : "=r"(sp));
  c.sp = sp;
  asm volatile(
      "li 0,-1\n\tli 3,-1\n\tli 4,-1\n\tli 5,-1\n\tli 6,-1\n\tli 7,-1\n\tli 8,-1\n\t"
      "li 9,-1\n\tli 10,-1\n\tli 11,-1\n\tli 12,-1\n\tmtctr 3\n\tmtcrf 0xc7,3\n\t"
      "lfd 0,0(%0)\n\tfmr 1,0\n\tfmr 2,0\n\tfmr 3,0\n\tfmr 4,0\n\tfmr 5,0\n\tfmr 6,0\n\t"
      "fmr 7,0\n\tfmr 8,0\n\tfmr 9,0\n\tfmr 10,0\n\tfmr 11,0\n\tfmr 12,0\n\tfmr 13,0"
      :
      : "b"(&c.value)
      : "r0", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11", "r12", "ctr", "cr0",
        "cr1", "cr5", "cr6", "cr7", "fr0", "fr1", "fr2", "fr3", "fr4", "fr5", "fr6", "fr7", "fr8",
        "fr9", "fr10", "fr11", "fr12", "fr13", "memory");
}
}  // namespace
// The link wraps the runtime library's references to the profiler's hooks (CMakeLists.txt), so
// its routines call these.
extern "C" void __wrap_poll_inc_fn_entry(void *value) { count(entry_counter, value); }
extern "C" void __wrap_poll_inc_fn_exit(void *value) { count(exit_counter, value); }
extern "C" void __wrap_poll_inc_loop_backedge(void *value) { count(backedge_counter, value); }

namespace {

uint64_t routine(int r) { return reinterpret_cast<const uint64_t *>(_rt_lib_table)[r]; }

class RtRoutines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

// Registers with distinct values, floating-point ones signalling NaNs with payloads.
RegFile sentinels() {
  RegFile in{};
  for (int r = 0; r < 32; r++) in.gpr[r] = 0x4000000000000000ull | uint64_t(r) << 40 | 0x1111u * r;
  for (int f = 0; f < 32; f++) in.fpr[f] = 0x7ff4000000000000ull | uint64_t(f) << 8 | 0x5a;
  in.cr = 0x2468ace1;
  in.ctr = 0xc7c7c7c7c7c7c7c7ull;
  in.xer = 0x20000000;  // CA set
  return in;
}

// What a routine may change: general and floating-point registers by mask (bit r for register
// r), CR fields by mask (bit 7 - i for field i, as mtcrf counts them), CTR.
struct Changes {
  uint32_t gprs;
  uint32_t fprs;
  uint32_t cr_fields;
  bool ctr;
};

void expect_kept(const RegFile &in, const RegFile &out, const Changes &may, const char *what) {
  for (int r = 0; r < 32; r++) {
    if (r == 1 || r == 2 || r == 13 || r == 31 || (may.gprs >> r & 1)) continue;
    EXPECT_EQ(out.gpr[r], in.gpr[r]) << what << ": r" << r;
  }
  for (int f = 0; f < 32; f++) {
    if (!(may.fprs >> f & 1)) {
      EXPECT_EQ(out.fpr[f], in.fpr[f]) << what << ": f" << f;
    }
  }
  for (int field = 0; field < 8; field++) {
    if (may.cr_fields >> (7 - field) & 1) continue;
    uint32_t mask = 0xf0000000u >> (4 * field);
    EXPECT_EQ(out.cr & mask, in.cr & mask) << what << ": cr" << field;
  }
  if (!may.ctr) {
    EXPECT_EQ(out.ctr, in.ctr) << what << ": ctr";
  }
}

// ---- _init_rt_lib ---------------------------------------------------------------------------------

TEST_F(RtRoutines, InitRtLibAnswersTheBlockStartAndKeepsEveryOtherRegister) {
  uint64_t H = _init_rt_lib();
  RegFile in = sentinels(), out{};
  reg_call(H - 8, &in, &out, 0);  // its entry, 8 bytes before H
  EXPECT_EQ(out.gpr[3], H);
  EXPECT_EQ(out.gpr[4], out.lr) << "LR's value passes through r4";
  expect_kept(in, out, Changes{1u << 3 | 1u << 4, 0, 0, false}, "_init_rt_lib");
  EXPECT_EQ(out.xer, in.xer);
}

// ---- Copies --------------------------------------------------------------------------------------

struct CopyForm {
  int routine;
  int element;
  bool descending;
  const char *name;
};
const CopyForm kCopies[] = {
    {RT_MEMCOPY_1BYTE, 1, false, "1byte"},
    {RT_MEMCOPY_1BYTE_R, 1, true, "1byte_r"},
    {RT_MEMCOPY_2BYTE, 2, false, "2byte"},
    {RT_MEMCOPY_2BYTE_R, 2, true, "2byte_r"},
    {RT_MEMCOPY_4BYTE, 4, false, "4byte"},
    {RT_MEMCOPY_4BYTE_R, 4, true, "4byte_r"},
    {RT_MEMCOPY_4BYTE_POINTER, 4, false, "4byte_pointer"},
    {RT_MEMCOPY_4BYTE_POINTER_R, 4, true, "4byte_pointer_r"},
    {RT_MEMCOPY_8BYTE, 8, false, "8byte"},
    {RT_MEMCOPY_8BYTE_R, 8, true, "8byte_r"},
};
constexpr uint32_t kCopyRegs = 1u << 0 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 12;

// Copies `bytes` from src to dst through the routine, checking the registers it keeps.
void routine_copy(const CopyForm &form, const uint8_t *src, uint8_t *dst, int32_t bytes,
                  const char *what) {
  RegFile in = sentinels(), out{};
  in.gpr[9] = reinterpret_cast<uint64_t>(src);
  in.gpr[10] = reinterpret_cast<uint64_t>(dst);
  in.gpr[11] = uint64_t(int64_t(bytes));
  reg_call(routine(form.routine), &in, &out, 0);
  bool uses_f0 = form.routine == RT_MEMCOPY_4BYTE || form.routine == RT_MEMCOPY_4BYTE_R;
  Changes may{kCopyRegs, uses_f0 ? 1u : 0u, form.element <= 2 ? 0xc0u : 0x80u, true};
  expect_kept(in, out, may, what);
  EXPECT_EQ(out.xer, in.xer) << what << ": xer";
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto &b : v) b = static_cast<uint8_t>(gen());
  return v;
}

constexpr size_t kGuard = 64;

TEST_F(RtRoutines, CopiesMatchMemmoveOnGuardedBuffers) {
  std::vector<int> units;
  for (int k = 0; k <= 17; k++) units.push_back(k);
  units.push_back(64);
  units.push_back(1000);
  for (const CopyForm &form : kCopies) {
    int offsets = form.element <= 2 ? 4 : 1;
    for (int units_n : units) {
      int32_t bytes = units_n * form.element;
      for (int so = 0; so < offsets; so++)
        for (int d_o = 0; d_o < offsets; d_o++) {
          // 16-aligned buffers, the ranges at the offsets inside them.
          size_t n = bytes + 2 * kGuard + 8;
          std::vector<uint8_t> src = random_bytes(n + 16, bytes * 31 + so),
                               dst = random_bytes(n + 16, bytes * 37 + d_o + 1);
          uint8_t *s = src.data() + (16 - reinterpret_cast<uint64_t>(src.data()) % 16) + kGuard + so;
          uint8_t *d = dst.data() + (16 - reinterpret_cast<uint64_t>(dst.data()) % 16) + kGuard + d_o;
          std::vector<uint8_t> want = dst, src_before = src;
          memmove(want.data() + (d - dst.data()), s, bytes);
          char what[96];
          snprintf(what, sizeof what, "%s %d bytes, offsets %d/%d", form.name, bytes, so, d_o);
          routine_copy(form, s, d, bytes, what);
          EXPECT_EQ(dst, want) << what;
          EXPECT_EQ(src, src_before) << what << ": the source";
        }
    }
  }
}

TEST_F(RtRoutines, OverlappingCopiesInTheirDirection) {
  // Ascending forms with the destination below the source, descending ones above it: shifts by
  // one element and by a few, with counts across the block size.
  for (const CopyForm &form : kCopies)
    for (int shift_units : {1, 3, 5})
      for (int units_n : {1, 7, 17, 64}) {
        int32_t bytes = units_n * form.element;
        int shift = shift_units * form.element;
        std::vector<uint8_t> buffer = random_bytes(bytes + shift + 2 * kGuard, bytes + shift);
        uint8_t *low = buffer.data() + kGuard;
        uint8_t *src = form.descending ? low : low + shift;
        uint8_t *dst = form.descending ? low + shift : low;
        std::vector<uint8_t> want = buffer;
        memmove(want.data() + (dst - buffer.data()), want.data() + (src - buffer.data()), bytes);
        char what[96];
        snprintf(what, sizeof what, "%s %d bytes shifted by %d", form.name, bytes, shift);
        routine_copy(form, src, dst, bytes, what);
        EXPECT_EQ(buffer, want) << what;
      }
}

TEST_F(RtRoutines, CopiesMoveSignallingNanBitsUnchanged) {
  // Float and double signalling NaNs side by side, and a pair that makes one as a doubleword.
  const uint32_t words[] = {0x7f800001, 0xff800001, 0x7fa00000, 0x00000001,
                            0x7ff00000, 0x00000001, 0xfff00000, 0x0000dead};
  for (const CopyForm &form : kCopies) {
    if (form.element < 4) continue;
    alignas(8) uint32_t src[8], dst[8] = {};
    memcpy(src, words, sizeof src);
    routine_copy(form, reinterpret_cast<uint8_t *>(src), reinterpret_cast<uint8_t *>(dst),
                 sizeof src, form.name);
    EXPECT_EQ(memcmp(dst, words, sizeof dst), 0) << form.name;
  }
}

// ---- The time routine (23) -----------------------------------------------------------------------

class TimeRoutine : public RtRoutines {
 protected:
  void SetUp() override {
    RtRoutines::SetUp();
    fill_systemcfg_page(page_, calibrate_time_base(20));
    saved_ = timeBaseP;
    timeBaseP = reinterpret_cast<uint64_t>(page_);
    tbBootVal = inverseTB = systemTimeStamp = 0;
  }
  void TearDown() override { timeBaseP = saved_; }
  int64_t millis() {
    RegFile in = sentinels(), out{};
    reg_call(routine(RT_GETMILLIS), &in, &out, 0);
    Changes may{1u << 0 | 0x3f8u /* r3-r9 */, 0, 0x80u, false};
    expect_kept(in, out, may, "getMillis");
    return int64_t(out.gpr[3]);
  }
  alignas(4096) uint8_t page_[kScfgBytes];
  uint64_t saved_;
};

TEST_F(TimeRoutine, FollowsTheClockAndNeverGoesBack) {
  int64_t last = 0;
  for (int i = 0; i < 1000; i++) {
    int64_t before = realtime_ms();
    int64_t ms = millis();
    int64_t after = realtime_ms();
    ASSERT_GE(ms, before - 5) << i;
    ASSERT_LE(ms, after + 5) << i;
    ASSERT_GE(ms, last) << i;
    last = ms;
  }
  EXPECT_EQ(systemTimeStamp, scfg_word(page_, kScfgReferenceTime)) << "cached";
}

TEST_F(TimeRoutine, AnOddCounterHoldsTheCallBackUntilTheNewFieldsAreComplete) {
  millis();
  std::atomic<uint64_t> &counter =
      *reinterpret_cast<std::atomic<uint64_t> *>(page_ + kScfgUpdateCount);
  counter.store(3);  // the kernel starts an update
  constexpr uint64_t kLater = 1000ull << 20;  // the new reference time: 1000 s on
  // The start is taken before the kernel thread starts its 20 ms: a busy machine may run the
  // thread's sleep before this thread reads the clock.
  int64_t start = realtime_ms();
  std::thread kernel([&] {
    usleep(20000);
    scfg_word(page_, kScfgReferenceTime) += kLater;
    counter.store(4);
  });
  int64_t ms = millis();
  int64_t end = realtime_ms();
  kernel.join();
  EXPECT_GE(end - start, 19) << "held back";
  EXPECT_GE(ms, start + 1000000 - 5) << "computed from the new fields";
  EXPECT_LE(ms, end + 1000000 + 5);
  EXPECT_EQ(systemTimeStamp, scfg_word(page_, kScfgReferenceTime));
}

TEST_F(TimeRoutine, AChangedReferenceTimeRefreshesTheCachedFields) {
  millis();
  EXPECT_EQ(tbBootVal, scfg_word(page_, kScfgTbReference));
  EXPECT_EQ(inverseTB, scfg_word(page_, kScfgTbInverse));
  // A new reference point, as the kernel publishes it after a clock step of 5 s.
  TimeFields t = calibrate_time_base(20);
  scfg_word(page_, kScfgUpdateCount) = 5;
  scfg_word(page_, kScfgTbReference) = t.tb_reference;
  scfg_word(page_, kScfgTbInverse) = t.tb_inverse;
  scfg_word(page_, kScfgReferenceTime) = t.reference_time + (5000ull << 20) / 1000;
  scfg_word(page_, kScfgUpdateCount) = 6;
  int64_t before = realtime_ms();
  int64_t ms = millis();
  EXPECT_EQ(tbBootVal, t.tb_reference);
  EXPECT_EQ(inverseTB, t.tb_inverse);
  EXPECT_EQ(systemTimeStamp, scfg_word(page_, kScfgReferenceTime));
  EXPECT_GE(ms, before + 5000 - 5);
  EXPECT_LE(ms, realtime_ms() + 5000 + 5);
}

// ---- Profiling hooks (27-32) ---------------------------------------------------------------------

struct Hook {
  int routine;
  Counter *counter;
  int value_reg;  // r11 or r0
  Changes may;
  const char *name;
};

TEST_F(RtRoutines, HooksPassTheValueKeepTheirRegistersAndReturnToLr) {
  // Entry and back edge keep r3-r12 and f0-f13, the back edge also CTR and CR; exit keeps r3, r4
  // and f1. CR fields 0, 1 and 5-7 are the C callee's to change (mtcrf mask 0xc7).
  const Hook hooks[] = {
      {RT_PROFILE_ON_ENTRY, &entry_counter, 11, {1u << 0, 0, 0xc7u, true}, "entry"},
      {RT_PROFILE_ON_BACKEDGE, &backedge_counter, 0, {1u << 0, 0, 0, false}, "backedge"},
      {RT_PROFILE_ON_EXIT, &exit_counter, 11, {0x1fe1u /* r0, r5-r12 */, 0x3ffdu /* f0, f2-f13 */, 0xc7u, true},
       "exit"},
  };
  for (const Hook &h : hooks)
    for (uint64_t misalign : {0u, 8u}) {
      RegFile in = sentinels(), out{};
      in.gpr[h.value_reg] = 0xfeed0000u + h.routine;
      *h.counter = Counter{};
      reg_call(routine(h.routine), &in, &out, misalign);
      char what[64];
      snprintf(what, sizeof what, "%s at r1 = 16n - %d", h.name, int(misalign));
      EXPECT_EQ(h.counter->calls, 1) << what;
      EXPECT_EQ(h.counter->value, in.gpr[h.value_reg]) << what;
      EXPECT_EQ(h.counter->sp % 16, 0u) << what << ": the C call's stack";
      expect_kept(in, out, h.may, what);
      EXPECT_EQ(out.gpr[1], out.gpr[31] - misalign) << what << ": r1 back";
      EXPECT_EQ(out.gpr[2], ppcrt::current_toc()) << what;
    }
  EXPECT_EQ(routine(RT_DIVU64), routine(RT_PROFILE_ON_ENTRY));
}

TEST_F(RtRoutines, TheNofpHooksReturnAtOnce) {
  for (int r : {RT_PROFILE_ON_ENTRY_NOFP, RT_PROFILE_ON_BACKEDGE_NOFP})
    EXPECT_EQ(*reinterpret_cast<const uint32_t *>(routine(r)), 0x4e800020u) << r;
}

}  // namespace
