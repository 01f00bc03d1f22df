// The allocation glue, generated into code memory and executed under qemu against a fake thread
// whose cache is pre-filled with 0xEE: the header words and exactly the cleared words of every
// allocator, the free count and the allocation-in-progress word, the sizes and clearing counts of
// the array prologues, the slow path's arguments and stack alignment, the traps of the failures
// (caught by the test's hook, which reads r0 as the trap handler does), the finalizer wrapper, and
// the pieces left out when the VM hands out cleared caches.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "emit_util.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "runtime/alloc_glue.h"
#include "support/glue_call.h"
#include "vmrecords.h"

namespace {

constexpr uint8_t kFill = 0xEE;
constexpr size_t kCache = 8192;
constexpr uint32_t kFree = 4096;  // the block comes from [cache, cache + kFree)
constexpr uint64_t kWord0 = 0x1111222233334444ull;
constexpr uint32_t kFlags = 0x55;
constexpr uint64_t kTrapSentinel = 0x7ab0000000000000ull;
constexpr uint64_t kSlowObject = 0x5100000;

// The slow path's callee: records its arguments and the caller's r1 (its frame's back chain).
struct SlowSeen {
  int calls;
  uint64_t size, word0, flags, ee, sp, jlf;
};
SlowSeen slow_seen;
void *slow_answer;
__attribute__((noinline)) void *slow_alloc(long size, uint64_t word0, uint32_t flags, ExecEnv *ee) {
  slow_seen.calls++;
  slow_seen.size = static_cast<uint64_t>(size);
  slow_seen.word0 = word0;
  slow_seen.flags = flags;
  slow_seen.ee = reinterpret_cast<uint64_t>(ee);
  slow_seen.sp = *static_cast<uint64_t *>(__builtin_frame_address(0));
  slow_seen.jlf = reinterpret_cast<uint64_t>(ee->jlf_head);
  return slow_answer;
}

struct FinalSeen {
  int calls;
  uint64_t obj, ee;
};
FinalSeen final_seen;
void finalize(void *obj, ExecEnv *ee) {
  final_seen.calls++;
  final_seen.obj = reinterpret_cast<uint64_t>(obj);
  final_seen.ee = reinterpret_cast<uint64_t>(ee);
}

// Traps: the code in r0, r3 at the trap, and whether LR is the caller's return address (the word
// before it is glue_call's bctrl); execution resumes there with a sentinel in r3.
struct TrapSeen {
  int traps;
  uint64_t r0, r3;
  bool lr_is_return;
};
TrapSeen trap_seen;
void on_trap(uint64_t, ppcrt::SavedRegs regs, void *) {
  trap_seen.traps++;
  trap_seen.r0 = regs.gpr(0);
  trap_seen.r3 = regs.gpr(3);
  trap_seen.lr_is_return = *reinterpret_cast<const uint32_t *>(regs.lr() - 4) == 0x4e800421u;
  regs.gpr(3) = kTrapSentinel;
  regs.nip() = regs.lr();
}

struct Glue {
  void *buf = nullptr;
  CacheAllocAddrs a{};
  uint32_t error = 0;
};
Glue build(bool cleared, bool mp) {
  Glue g;
  g.buf = mmap(nullptr, kCacheAllocBytes, PROT_READ | PROT_WRITE | PROT_EXEC,
               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  CacheAllocConfig c{cleared, mp, descriptor_of(slow_alloc), descriptor_of(finalize)};
  g.error = build_cache_alloc(g.buf, c, &g.a);
  return g;
}
const Glue &glue() {
  static Glue g = build(false, true);
  return g;
}

alignas(16) ExecEnv ee;
alignas(16) uint8_t cache[kCache];

struct GlueRun {
  uint64_t r3;
  uint8_t *block;  // where the block must be
};
// Calls the entry with r3-r6 and r16 = the fake thread, the cache filled and kFree bytes free.
GlueRun run(uint64_t entry, uint64_t r3, uint64_t r4, uint64_t r5, uint64_t r6, uint32_t free = kFree) {
  memset(&ee, 0, sizeof ee);
  memset(cache, kFill, sizeof cache);
  ee.tlh_base = cache;
  ee.tlh_free = free;
  ee.jlf_head = reinterpret_cast<void *>(0x4a1f0000);
  slow_seen = {};
  trap_seen = {};
  final_seen = {};
  GlueRegs regs{};
  regs.in_gpr[3] = r3;
  regs.in_gpr[4] = r4;
  regs.in_gpr[5] = r5;
  regs.in_gpr[6] = r6;
  regs.in_gpr[15] = 0x15151515;
  regs.in_gpr[16] = reinterpret_cast<uint64_t>(&ee);
  ppcrt::set_trap_hook(on_trap, nullptr);
  uint64_t out = glue_call(entry, &regs);
  ppcrt::clear_trap_hook();
  return {out, cache + free - r3};
}

uint64_t u64(const uint8_t *p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}
uint32_t u32(const uint8_t *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
// Whether [p, p + n) holds only `b`.
bool all(const uint8_t *p, size_t n, uint8_t b) {
  for (size_t i = 0; i < n; i++)
    if (p[i] != b) return false;
  return true;
}

// A block allocated in the cache: its words, the cleared bytes, what lies around it untouched.
void expect_block(const GlueRun &r, uint64_t size, uint64_t word0, uint32_t flags, size_t cleared,
                  uint32_t free = kFree) {
  EXPECT_EQ(r.r3, reinterpret_cast<uint64_t>(r.block) + 8);
  EXPECT_EQ(u64(r.block), size);
  EXPECT_EQ(u64(r.block + 8), word0);
  EXPECT_EQ(u32(r.block + 16), flags);
  EXPECT_TRUE(all(r.block + 20, 4, kFill)) << "the pad at object + 12 is left as it was";
  EXPECT_TRUE(all(r.block + 24, cleared, 0)) << "cleared " << cleared;
  EXPECT_TRUE(all(r.block + 24 + cleared, size - 24 - cleared, kFill)) << "not cleared beyond";
  EXPECT_TRUE(all(cache, r.block - cache, kFill)) << "below the block";
  EXPECT_TRUE(all(r.block + size, kCache - (r.block + size - cache), kFill)) << "above the block";
  EXPECT_EQ(ee.tlh_free, free - size);
  EXPECT_EQ(ee.alloc_in_progress, 0u);
  EXPECT_EQ(slow_seen.calls, 0);
}

TEST(AllocGlue, GeneratesWithinItsBufferInTheOrderOfItsPieces) {
  const Glue &g = glue();
  ASSERT_EQ(g.error, 0u);
  const CacheAllocAddrs &a = g.a;
  uint64_t start = reinterpret_cast<uint64_t>(g.buf);
  EXPECT_EQ(a.final_entry, start);
  std::vector<uint64_t> order = {a.final_entry, a.array_1, a.array_class, a.array_8,
                                 a.array_4, a.array_2, a.small, a.even, a.odd,
                                 a.woinit, a.slow_path, a.length_check, a.end};
  for (size_t i = 1; i < order.size(); i++) EXPECT_LT(order[i - 1], order[i]) << i;
  EXPECT_EQ(a.final_end, a.array_1);
  EXPECT_EQ(a.prologues_end, a.small) << "the prologues' tail falls into Small";
  // Twice the generated length is flushed and announced; it must stay inside the buffer.
  EXPECT_LE(2 * (a.end - start), kCacheAllocBytes);
  RecordProperty("glue_bytes", static_cast<int>(a.end - start));
  printf("allocation glue: %d bytes\n", static_cast<int>(a.end - start));
}

TEST(AllocGlue, FastAllocatorsWriteTheHeaderAndClearExactlyTheirWords) {
  const CacheAllocAddrs &a = glue().a;
  struct Variant {
    const char *name;
    uint64_t entry;
    int per_iteration;  // doublewords cleared per iteration (0: none)
    bool odd;
  };
  const Variant variants[] = {{"Small", a.small, 1, false}, {"Even", a.even, 2, false},
                              {"Odd", a.odd, 2, true}, {"WoInit", a.woinit, 0, false}};
  for (uint64_t size : {24u, 32u, 40u, 48u, 56u, 1040u}) {
    uint64_t f = size - 24;
    for (const Variant &v : variants) {
      // The clearing count a caller passes for this variant (at least 1), or skip.
      uint64_t count = 0;
      if (v.per_iteration == 1) count = f >> 3;
      if (v.per_iteration == 2) {
        bool odd_words = (f & 8) != 0;
        if (odd_words != v.odd || f < (v.odd ? 24u : 16u)) continue;
        count = f >> 4;
      }
      if (v.per_iteration && count == 0) continue;
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(size));
      GlueRun r = run(v.entry, size, kWord0, kFlags, count);
      expect_block(r, size, kWord0, kFlags, v.per_iteration ? f : 0);
    }
  }
}

TEST(AllocGlue, ExactFitStaysFastAndOneWordShortTakesTheSlowPath) {
  const CacheAllocAddrs &a = glue().a;
  GlueRun r = run(a.small, 48, kWord0, kFlags, 3, 48);
  expect_block(r, 48, kWord0, kFlags, 24, 48);
  EXPECT_EQ(ee.tlh_free, 0u);

  slow_answer = reinterpret_cast<void *>(kSlowObject);
  for (uint64_t entry : {a.small, a.even, a.odd, a.woinit}) {
    r = run(entry, 48, kWord0, kFlags, 1, 40);
    EXPECT_EQ(r.r3, kSlowObject);
    EXPECT_EQ(slow_seen.calls, 1);
    EXPECT_EQ(slow_seen.size, 48u);
    EXPECT_EQ(slow_seen.word0, kWord0);
    EXPECT_EQ(slow_seen.flags, kFlags);
    EXPECT_EQ(slow_seen.ee, reinterpret_cast<uint64_t>(&ee));
    EXPECT_EQ(slow_seen.sp % 16, 8u) << "the 152-byte transition frame";
    EXPECT_NE(slow_seen.jlf, 0x4a1f0000u) << "linked as the thread's last frame";
    EXPECT_EQ(reinterpret_cast<uint64_t>(ee.jlf_head), 0x4a1f0000u) << "and unlinked";
    EXPECT_EQ(ee.alloc_in_progress, 0u);
    EXPECT_EQ(ee.tlh_free, 40u);
    EXPECT_TRUE(all(cache, kCache, kFill));
  }
}

TEST(AllocGlue, SlowPathFailureTrapsOutOfMemoryAtTheCallersReturn) {
  slow_answer = nullptr;
  GlueRun r = run(glue().a.woinit, 48, kWord0, kFlags, 0, 8);
  EXPECT_EQ(slow_seen.calls, 1);
  EXPECT_EQ(trap_seen.traps, 1);
  EXPECT_EQ(trap_seen.r0, 0x4011u);
  EXPECT_EQ(trap_seen.r3, 0u);
  EXPECT_TRUE(trap_seen.lr_is_return);
  EXPECT_EQ(r.r3, kTrapSentinel);
}

TEST(AllocGlue, ArrayProloguesSizeCountAndCheckTheLength) {
  const CacheAllocAddrs &a = glue().a;
  struct Prologue {
    const char *name;
    uint64_t entry;
    int t;          // element type code
    bool top4;      // lengths of 2^28 and more fail
  };
  const Prologue prologues[] = {{"1", a.array_1, T_BYTE, false}, {"2", a.array_2, T_CHAR, true},
                                {"4", a.array_4, T_INT, true}, {"8", a.array_8, T_LONG, true},
                                {"Class", a.array_class, T_REFERENCE, true}};
  auto expected_size = [](int t, int64_t len) -> uint64_t {
    if (t == T_REFERENCE) return 8 * len + 32;
    if (t == T_LONG) return 8 * len + 24;
    return (elem_size(t) * len + 31) & ~int64_t(7);
  };
  slow_answer = reinterpret_cast<void *>(kSlowObject);
  for (const Prologue &p : prologues) {
    uint32_t type = (uint32_t(p.t) << 3) | 2;
    for (int64_t len : {int64_t(0), int64_t(1), int64_t(7), int64_t(8), int64_t(9),
                        int64_t((1 << 28) - 1), int64_t(1) << 28, int64_t(-1), int64_t(INT_MIN)}) {
      SCOPED_TRACE(std::string(p.name) + " length " + std::to_string(len));
      GlueRun r = run(p.entry, 0, static_cast<uint64_t>(len), type, 0);
      if (len < 0) {
        EXPECT_EQ(trap_seen.traps, 1);
        EXPECT_EQ(trap_seen.r0, 0x4020u) << "NegativeArraySizeException";
        EXPECT_EQ(trap_seen.r3, 0u);
        EXPECT_TRUE(trap_seen.lr_is_return);
        EXPECT_EQ(slow_seen.calls, 0);
        continue;
      }
      if (p.top4 && len >= (int64_t(1) << 28)) {
        EXPECT_EQ(trap_seen.traps, 1);
        EXPECT_EQ(trap_seen.r0, 0x4011u) << "OutOfMemoryError without the allocator";
        EXPECT_EQ(slow_seen.calls, 0);
        continue;
      }
      uint64_t size = expected_size(p.t, len);
      EXPECT_EQ(trap_seen.traps, 0);
      if (size > kFree) {
        EXPECT_EQ(slow_seen.calls, 1);
        EXPECT_EQ(slow_seen.size, size);
        EXPECT_EQ(slow_seen.word0, static_cast<uint64_t>(len));
        EXPECT_EQ(slow_seen.flags, type);
        EXPECT_EQ(r.r3, kSlowObject);
        continue;
      }
      // The whole body is cleared: the elements rounded up to doublewords (and the element-class
      // word of a reference array).
      r.block = cache + kFree - size;
      expect_block(r, size, static_cast<uint64_t>(len), type, size - 24);
    }
  }
}

TEST(AllocGlue, FinalizerWrapperRegistersAndReturnsTheObject) {
  GlueRun r = run(glue().a.final_entry, 0x6600010, 0, 0, 0);
  EXPECT_EQ(r.r3, 0x6600010u);
  EXPECT_EQ(final_seen.calls, 1);
  EXPECT_EQ(final_seen.obj, 0x6600010u);
  EXPECT_EQ(final_seen.ee, reinterpret_cast<uint64_t>(&ee));
}

TEST(AllocGlue, ClearedCachesLeaveOutTheClearingAllocators) {
  Glue g = build(true, false);
  ASSERT_EQ(g.error, 0u);
  EXPECT_EQ(g.a.small, 0u);
  EXPECT_EQ(g.a.even, 0u);
  EXPECT_EQ(g.a.odd, 0u);
  EXPECT_EQ(g.a.prologues_end, g.a.woinit) << "the tail falls into WoInit";
  // Length 8 through each prologue: the header written, nothing cleared.
  struct Case {
    uint64_t entry, size;
  };
  for (const Case &c : {Case{g.a.array_1, 32}, Case{g.a.array_2, 40}, Case{g.a.array_4, 56},
                        Case{g.a.array_8, 88}, Case{g.a.array_class, 96}}) {
    SCOPED_TRACE(c.size);
    GlueRun r = run(c.entry, 0, 8, 0x52, 0);
    r.block = cache + kFree - c.size;
    expect_block(r, c.size, 8, 0x52, 0);
  }
}

TEST(AllocGlue, FastAllocatorsEndWithLwsyncOnAMultiprocessorOnly) {
  uint32_t lwsync = oracle_words(oracle, oracle_count, "lwsync").at(0);
  uint32_t blr = oracle_words(oracle, oracle_count, "blr").at(0);
  for (bool mp : {true, false}) {
    Glue g = build(false, mp);
    ASSERT_EQ(g.error, 0u);
    for (uint64_t end : {g.a.small_end, g.a.even_end, g.a.odd_end, g.a.woinit_end}) {
      const uint32_t *w = reinterpret_cast<const uint32_t *>(end);
      EXPECT_EQ(w[-1], blr);
      EXPECT_EQ(w[-2] == lwsync, mp);
    }
    int count = 0;
    for (auto *w = static_cast<const uint32_t *>(g.buf); w < reinterpret_cast<const uint32_t *>(g.a.end); w++)
      count += *w == lwsync;
    EXPECT_EQ(count, mp ? 4 : 0);
  }
}

// The allocator without initialisation, word by word against the assembler (its branch to the
// slow path aside, which is checked by its target).
TEST(AllocGlue, WithoutInitializationAgainstTheAssembler) {
  const Glue &g = glue();
  std::vector<uint32_t> want = oracle_words(
      oracle, oracle_count,
      "li 0,1|stw 0,16(16)|lwz 6,20(16)|subf. 7,3,6|ld 0,24(16)|add 6,7,0|std 3,0(6)|std 4,8(6)|"
      "li 0,0|stw 5,16(6)|addi 3,6,8|stw 7,20(16)|stw 0,16(16)|lwsync|blr");
  const uint32_t *w = reinterpret_cast<const uint32_t *>(g.a.woinit);
  std::vector<uint32_t> got(w, reinterpret_cast<const uint32_t *>(g.a.woinit_end));
  ASSERT_EQ(got.size(), want.size() + 1);
  uint32_t blt = got[4];
  got.erase(got.begin() + 4);
  EXPECT_EQ(hex_words(got), hex_words(want));
  EXPECT_EQ(blt >> 26, 16u) << "bc";
  EXPECT_EQ(g.a.woinit + 16 + (blt & 0xfffc), g.a.slow_path);
  // The byte-array prologue's length test tests the sign only, the others the top four bits.
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(g.a.array_1),
            oracle_words(oracle, oracle_count, "andis. 0,4,0x8000").at(0));
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(g.a.array_2),
            oracle_words(oracle, oracle_count, "andis. 0,4,0xf000").at(0));
}

}  // namespace
