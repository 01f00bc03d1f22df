// The memory manager: block sizes, splitting and merging, buffer growth, fill patterns, the
// profiler event, exhaustion, giving back work buffers, and a multi-threaded stress run.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "host/memory.h"
#include "host/options.h"
#include "host/vamo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"

// Exercises the block allocator through its public calls and checks the result in the raw block
// headers, the shared globalAnchor and the byte totals. The fixture empties the option store and
// starts a new heap before a test, then has the whole heap checked after it, so a test must leave
// a consistent heap even where it looks at something else. Options and environment settings take
// effect at initialisation, hence the repeated mm_test_init calls. The exhaustion tests add an
// execution environment with a recovery point and send hist_fp to a memory stream, so that the
// logged text can be compared.
extern FILE *hist_fp;

namespace {

// Empties the store by hand: buckets, both set flags, the filter flag and the listing pointers.
// FillPatterns and the exhaustion tests set options that would otherwise reach later tests.
void clear_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

uint64_t block_size(void *p) { return jit_mem_block_size(p); }
// A block's header takes the 16 bytes before the user address, and its first word carries the flag
// bits. Another 16 bytes follow the user area, which makes the 32 bytes of overhead used in the
// sizes below.
uint64_t size_word(void *p) { return *reinterpret_cast<uint64_t *>(static_cast<char *>(p) - 16); }
bool is_free(void *p) { return !(size_word(p) & MBLOCK_IN_USE); }
// The user address of the block physically after the block at p.
char *after(void *p) { return static_cast<char *>(p) + block_size(p) + 32; }
// Reads the second word of the block's trailer, at size + 8, where the flag for the buffer's final
// block is kept.
bool last_in_buffer(void *p) {
  return *reinterpret_cast<uint64_t *>(static_cast<char *>(p) + block_size(p) + 8) & MBLOCK_LAST;
}

class Memory : public ::testing::Test {
 protected:
  // The variable has to be gone before the init, which reads the buffer size from it.
  void SetUp() override {
    fake_vm_install();
    clear_options();
    unsetenv("VAMO_BUFSIZE");
    ASSERT_EQ(mm_test_init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(mm_check_heap(), "");
    clear_options();
  }
};

TEST_F(Memory, SmallestBlocks) {
  EXPECT_EQ(jit_mem_alloc(0, 1), nullptr);
  void *p = jit_mem_alloc(1, 1);
  ASSERT_NE(p, nullptr);
  // Requests are rounded up to a multiple of 8 with a floor of 32: 1 gives 32, and 33 gives 40.
  EXPECT_EQ(block_size(p), 32u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  void *w = jit_mem_alloc(33, JIT_MEM_WORK);
  EXPECT_EQ(block_size(w), 40u);
  EXPECT_TRUE(size_word(w) & MBLOCK_WORK);
  EXPECT_FALSE(size_word(p) & MBLOCK_WORK);
  jit_mem_free(p);
  jit_mem_free(w);
  jit_mem_free(nullptr);
}

TEST_F(Memory, SplitOnlyWhenMoreThan63BytesRemain) {
  void *a = jit_mem_alloc(96, 1);
  // The guard lies directly behind a and stays in use, so a freed a cannot merge with the free
  // space beyond and keeps its 96 bytes.
  void *guard = jit_mem_alloc(8, 1);
  ASSERT_EQ(static_cast<char *>(guard), after(a));
  jit_mem_free(a);
  EXPECT_EQ(jit_mem_alloc(40, 1), a);  // 96 - 40 = 56: taken whole
  EXPECT_EQ(block_size(a), 96u);
  jit_mem_free(a);
  EXPECT_EQ(jit_mem_alloc(32, 1), a);  // 96 - 32 = 64: split into 32 and 32
  EXPECT_EQ(block_size(a), 32u);
  char *rest = after(a);
  EXPECT_TRUE(is_free(rest));
  // The 64 bytes left over pay 32 for the new block's own header and trailer, which leaves 32, the
  // smallest block.
  EXPECT_EQ(block_size(rest), 32u);
  EXPECT_EQ(after(rest), static_cast<char *>(guard));
  EXPECT_EQ(mm_check_heap(), "");
}

TEST_F(Memory, WorkRequestsSplitFromTheBackOfTheLastWorkBlock) {
  void *w1 = jit_mem_alloc(100, JIT_MEM_WORK);
  void *w2 = jit_mem_alloc(100, JIT_MEM_WORK);
  EXPECT_EQ(after(w2), static_cast<char *>(w1));  // the newer block lies in front
  EXPECT_TRUE(last_in_buffer(w1));  // the start-up work buffer ends with the first work block
  jit_mem_free(w1);
  jit_mem_free(w2);
}

TEST_F(Memory, AdjacentFreesMergeInEitherOrder) {
  for (int order = 0; order < 2; order++) {
    void *a = jit_mem_alloc(48, 1);
    void *b = jit_mem_alloc(80, 1);
    void *guard = jit_mem_alloc(8, 1);
    // Order 0 frees a first, so b merges with the block in front of it; order 1 frees b first, so
    // a merges with the block behind it.
    jit_mem_free(order ? b : a);
    jit_mem_free(order ? a : b);
    EXPECT_TRUE(is_free(a));
    // Merging also wins back the 32 bytes of overhead between the two: 48 + 80 + 32 = 160.
    EXPECT_EQ(block_size(a), 48u + 80u + 32u) << order;
    EXPECT_EQ(after(a), static_cast<char *>(guard));
    EXPECT_EQ(mm_check_heap(), "");
    jit_mem_free(guard);
  }
}

TEST_F(Memory, BlocksOfTwoBuffersNeverMerge) {
  // Fill the first code buffer exactly, then force a second one.
  uint64_t rest = block_size(reinterpret_cast<char *>(globalAnchor.free_head) + 16);
  // The request equals the free block's size, so nothing is split off and the next code request
  // has to get a new buffer.
  void *last_of_first = jit_mem_alloc(rest, 1);
  ASSERT_NE(last_of_first, nullptr);
  EXPECT_TRUE(last_in_buffer(last_of_first));
  void *first_of_second = jit_mem_alloc(64, 1);
  ASSERT_NE(first_of_second, nullptr);
  EXPECT_EQ(mm_stats().code_buffers, 2);
  jit_mem_free(last_of_first);
  jit_mem_free(first_of_second);
  EXPECT_EQ(block_size(last_of_first), rest);  // still separate
  EXPECT_EQ(mm_check_heap(), "");
}

TEST_F(Memory, PartialFree) {
  void *a = jit_mem_alloc(96, 1);
  void *guard = jit_mem_alloc(8, 1);
  jit_mem_partial_free(a, static_cast<char *>(a) + 40);  // would free 56 bytes: nothing
  EXPECT_EQ(block_size(a), 96u);
  // The end pointer marks the first byte to give up. Keeping 25 bytes rounds up to 32, and the 64
  // bytes behind become a free block of 32 after its overhead.
  jit_mem_partial_free(a, static_cast<char *>(a) + 25);  // 32 kept, 64 freed
  EXPECT_EQ(block_size(a), 32u);
  EXPECT_FALSE(is_free(a));
  char *tail = after(a);
  EXPECT_TRUE(is_free(tail));
  EXPECT_EQ(block_size(tail), 32u);
  EXPECT_EQ(after(tail), static_cast<char *>(guard));
  // A tail merges with free space behind it.
  jit_mem_free(guard);
  void *b = jit_mem_alloc(200, 1);
  // An end equal to the start asks to keep nothing, yet the block stays in use at the smallest
  // size.
  jit_mem_partial_free(b, b);
  EXPECT_EQ(block_size(b), 32u);
  EXPECT_TRUE(is_free(after(b)));
  EXPECT_EQ(mm_check_heap(), "");
}

TEST_F(Memory, SizeTexts) {
  struct Case {
    const char *text;
    uint64_t value;
  };
  // The unit letter counts in either case and wherever it stands, so "k2" is 2 * 1024. Text
  // without a number, or with two points, gives 0.
  for (const Case &c : {Case{"256k", 262144}, Case{"1.5m", 1572864}, Case{"300m", 314572800},
                        Case{"100K", 102400}, Case{"4M", 4194304}, Case{"12", 12}, Case{"", 0},
                        Case{"abc", 0}, Case{"1.5.2", 0}, Case{"k2", 2048}, Case{"2.25k", 2304}})
    EXPECT_EQ(jit_atomi(c.text), c.value) << c.text;
}

TEST_F(Memory, BufferSizeFromTheEnvironment) {
  struct Case {
    const char *text;
    uint64_t code_bytes;
    bool message;
  };
  // The limits are tested on both sides: 300m is well formed but too large, 100k is too small.
  // Both fall back to 4 MiB with the same message as unreadable text.
  const Case cases[] = {{"256k", 262144, false}, {"1.5m", 1572864, false}, {"300m", 0x400000, true},
                        {"100k", 0x400000, true}, {"garbage", 0x400000, true}};
  for (const Case &c : cases) {
    setenv("VAMO_BUFSIZE", c.text, 1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(mm_test_init(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(_jit_get_current_code_memory_size(), c.code_bytes) << c.text;
    EXPECT_EQ(_jit_get_current_work_memory_size(), 0x800000u);
    std::string message =
        std::string("VAMO_BUFSIZE=") + c.text + " must be 256k to 256m inclusive, using default\n";
    EXPECT_EQ(err, c.message ? message : "") << c.text;
  }
  unsetenv("VAMO_BUFSIZE");
}

TEST_F(Memory, InitialisationOnlyAtEarlyStages) {
  mm_test_reset();
  fake_vm_set_stage(2);
  // At stage 2 the call reports success without doing anything, so the zero total below is what
  // tells it apart from a real start.
  EXPECT_EQ(jit_init_memory_manager(4096), 0);
  EXPECT_EQ(_jit_get_current_code_memory_size(), 0u);  // nothing was set up
  fake_vm_set_stage(1);
  EXPECT_EQ(jit_init_memory_manager(4096), 0);
  EXPECT_EQ(_jit_get_current_code_memory_size(), 0x400000u);
  fake_vm_set_stage(0);
  mm_test_reset();
  mm_fail_buffers(2);
  EXPECT_EQ(jit_init_memory_manager(4096), 1);  // neither buffer could be had
  // TearDown checks the heap, so a working one has to be in place again after the forced failure.
  ASSERT_EQ(mm_test_init(), 0);
}

TEST_F(Memory, ExtraWorkBuffers) {
  // Use up the start-up work buffer, then two requests add buffers of their own sizes.
  void *all = jit_mem_alloc(0x800000 - 48 - 32, JIT_MEM_WORK);
  ASSERT_NE(all, nullptr);
  // 600000 plus 80 bytes of overhead is more than the usual 0x80000, so the buffer is made to
  // measure and this block fills it. The next request of 1000 finds no room there and gets a
  // buffer of the usual size.
  void *big = jit_mem_alloc(600000, JIT_MEM_WORK);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(_jit_get_current_work_memory_size(), 0x800000u + 600080u);
  void *small = jit_mem_alloc(1000, JIT_MEM_WORK);
  EXPECT_EQ(_jit_get_current_work_memory_size(), 0x800000u + 600080u + 0x80000u);
  EXPECT_EQ(globalAnchor.extra_work_buffers, 2);
  EXPECT_EQ(mm_stats().work_buffers, 3);
  EXPECT_EQ(mm_check_heap(), "");
  jit_mem_free(big);
  jit_mem_free(small);
  // The return value is the number of bytes given back: 600080 + 524288 = 1124368. The start-up
  // buffer is not among them.
  EXPECT_EQ(remove_new_work_bufs(), 600080u + 0x80000u);
  EXPECT_EQ(globalAnchor.extra_work_buffers, 0);
  EXPECT_EQ(_jit_get_current_work_memory_size(), 0x800000u);
  jit_mem_free(all);
}

TEST_F(Memory, LargeCodeRequestsGetLargerBuffers) {
  struct Case {
    uint64_t r, buffer;
  };
  // A moderately large request gets r + 80 bytes. From 4194272 on the size is 2r - 0x400000 + 112;
  // at that point both rules give 4194352, so there is no jump between them. For 6000000 the
  // buffer is 7805808 bytes.
  const Case cases[] = {{4194272, 2 * 4194272ull - 0x400000 + 112},
                        {6000000, 2 * 6000000ull - 0x400000 + 112},
                        {4194232, 4194232 + 80},   // just past what 4 MiB holds
                        {4194224, 0x400000}};      // fits a 4 MiB buffer exactly
  for (const Case &c : cases) {
    ASSERT_EQ(mm_test_init(), 0);
    // Using up the first buffer forces the request under test into a new one, whose size is the
    // growth of the total.
    void *fill = jit_mem_alloc(block_size(reinterpret_cast<char *>(globalAnchor.free_head) + 16), 1);
    uint64_t before = _jit_get_current_code_memory_size();
    void *p = jit_mem_alloc(c.r, 1);
    ASSERT_NE(p, nullptr) << c.r;
    EXPECT_EQ(_jit_get_current_code_memory_size() - before, c.buffer) << c.r;
    EXPECT_GE(block_size(p), c.r);
    EXPECT_EQ(mm_check_heap(), "");
    jit_mem_free(p);
    jit_mem_free(fill);
  }
}

TEST_F(Memory, FillPatterns) {
  setDebugOptions("FIXB(set)");
  // The fill option is picked up at initialisation, so setting it has no effect on the heap that
  // SetUp made.
  ASSERT_EQ(mm_test_init(), 0);
  EXPECT_EQ(globalAnchor.fill_flag, 1u);
  auto *p = static_cast<uint8_t *>(jit_mem_alloc(100, 1));
  void *guard = jit_mem_alloc(8, 1);
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0xee) << i;
  jit_mem_free(p);
  uint64_t size = block_size(p);
  ASSERT_EQ(size, 104u);
  // The 100 bytes became a block of 104, so the range checked runs from 16 up to 88. The guard
  // keeps the block from merging, which would change its size.
  for (uint64_t i = 16; i < size - 16; i++) ASSERT_EQ(p[i], 0xed) << i;
  EXPECT_NE(p[size - 1], 0xed);  // the last 16 bytes are left alone
  jit_mem_free(guard);
  clear_options();
  ASSERT_EQ(mm_test_init(), 0);
  EXPECT_EQ(globalAnchor.fill_flag, 0u);
}

TEST_F(Memory, CodeBufferEventRecord) {
  // The profiler bit must be set before the init, because the record for the first code buffer is
  // sent from there.
  fake_vm_jvmpi().word1 = 1u << 23;
  fake_vm_clear_generic_events();
  ASSERT_EQ(mm_test_init(), 0);
  auto events = fake_vm_generic_events();
  ASSERT_EQ(events.size(), 1u);
  const std::vector<uint8_t> &b = events[0].bytes;
  // The record is a plain byte vector, so fields are copied out with memcpy instead of being read
  // through a cast pointer.
  auto word = [&](int at) {
    uint64_t v;
    memcpy(&v, &b[at], 8);
    return v;
  };
  auto half = [&](int at) {
    uint32_t v;
    memcpy(&v, &b[at], 4);
    return v;
  };
  EXPECT_EQ(half(0), 2023u);
  EXPECT_EQ(word(8), reinterpret_cast<uint64_t>(vamo_EE()));
  for (int i = 16; i < 48; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(word(48), reinterpret_cast<uint64_t>(globalAnchor.last_buffer));
  EXPECT_EQ(word(56), 0x400000u);
  EXPECT_EQ(half(64), 1u);
  EXPECT_EQ(half(68), 1u);
  EXPECT_EQ(word(72), 0u);
  EXPECT_EQ(word(80), 0u);
  // A new code buffer for compiled code is reported; one for other code memory is not.
  void *fill = jit_mem_alloc(block_size(reinterpret_cast<char *>(globalAnchor.free_head) + 16), 1);
  void *other = jit_mem_alloc(64, 1);  // a second code buffer, for type 1
  EXPECT_EQ(fake_vm_generic_events().size(), 1u);
  // A 4 MiB buffer holds one block of up to 4194224 bytes. The block of 64 with its overhead takes
  // 96 of them, leaving 4194128, and 0x3fff80 is 4194176.
  void *code = jit_mem_alloc(0x3fff80, JIT_MEM_CODE);  // does not fit the second: a third
  ASSERT_NE(code, nullptr);
  events = fake_vm_generic_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].type, 2023u);
  // The profiler word lives in the fake VM and would keep later tests sending events.
  fake_vm_jvmpi().word1 = 0;
  jit_mem_free(code);
  jit_mem_free(other);
  jit_mem_free(fill);
}

TEST_F(Memory, InsideCodeArea) {
  char *p = static_cast<char *>(jit_mem_alloc(64, 1));
  void *w = jit_mem_alloc(64, JIT_MEM_WORK);
  auto *buf = reinterpret_cast<char *>(globalAnchor.last_buffer);
  // Both ends are exclusive: the buffer's first address and the address just past it are outside,
  // and the last byte is inside.
  EXPECT_EQ(jit_inside_code_area(p), 1);
  EXPECT_EQ(jit_inside_code_area(buf), 0);  // the start itself is not inside
  EXPECT_EQ(jit_inside_code_area(buf + 0x400000 - 1), 1);
  EXPECT_EQ(jit_inside_code_area(buf + 0x400000), 0);
  EXPECT_EQ(jit_inside_code_area(w), 0);
  jit_mem_free(p);
  jit_mem_free(w);
}

// ---- Exhaustion ----

// The words of a compile chain record that the manager reads.
struct ChainRecord {
  void *next;
  // Where the manager jumps when a compiling thread runs out of memory; null means there is no
  // such point and the caller gets null.
  jmp_buf *recovery;
  jmp_buf *registration_recovery;
  void *pools;
  void *method;
};

class Exhaustion : public Memory {
 protected:
  // The base SetUp clears the options, so COMPILING goes in after it and the heap is started
  // again.
  void SetUp() override {
    Memory::SetUp();
    setCompileOptions("COMPILING");
    ASSERT_EQ(mm_test_init(), 0);
    history = open_memstream(&text, &length);
    hist_fp = history;
    if (!vamo_cha_lock) vamo_cha_lock = fake_vm_new_monitor("VAMO CHA lock");
    ee = fake_vm_ee();
  }
  // The ee outlives the test, so its mode and chain pointer are put back. hist_fp is cleared
  // before the stream closes, so that nothing writes to a closed stream, and the text is freed
  // last because the stream may still update it.
  void TearDown() override {
    ee->exec_mode = 0;
    ee->cci_head = nullptr;
    hist_fp = nullptr;
    fclose(history);
    free(text);
    Memory::TearDown();
  }
  std::string history_text() {
    // A memory stream brings text and length up to date at a flush, so reading them without one
    // could miss output.
    fflush(history);
    return std::string(text, length);
  }
  // Asks for more code memory than is free while the next buffer cannot be had.
  void *exhaust() {
    // 0x500000 bytes are more than the whole 4 MiB buffer, so a new buffer is needed, and one
    // failure is enough to exhaust the manager.
    mm_fail_buffers(1);
    return jit_mem_alloc(0x500000, 7);
  }
  FILE *history = nullptr;
  char *text = nullptr;
  size_t length = 0;
  ExecEnv *ee = nullptr;
};

TEST_F(Exhaustion, CompilingThreadWithRecoveryPointLeavesWithMinusOne) {
  static jmp_buf recovery;
  static ChainRecord record;
  record = {};
  record.recovery = &recovery;
  ee->cci_head = &record;
  ee->exec_mode = EXEC_COMPILING;
  // setjmp returns 0 when the point is set, then a second time with the value the manager jumps
  // with, here -1.
  volatile int code = setjmp(recovery);
  if (code == 0) {
    exhaust();
    FAIL() << "returned instead of leaving through the recovery point";
  }
  EXPECT_EQ(code, -1);
  char expected[200];
  snprintf(expected, sizeof expected,
           "Long Jump jit_mem_alloc execenv - 0x%llx size requested=%d type=%d\n",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ee)), 0x500000, 7);
  EXPECT_EQ(history_text(), expected);
}

TEST_F(Exhaustion, ClassRegistrationGetsNull) {
  static jmp_buf recovery;
  static ChainRecord record;
  record = {};
  record.recovery = &recovery;
  ee->cci_head = &record;
  ee->exec_mode = EXEC_COMPILING;
  void *sys = ee_sys(ee);
  // Holding both locks on this thread is what marks a class registration. The manager then returns
  // null and does not jump, and logs that it stayed.
  vamo_sysMonitorEnter(sys, vamo_binclass_lock);
  vamo_sysMonitorEnter(sys, vamo_cha_lock);
  if (setjmp(recovery) == 0) {
    EXPECT_EQ(exhaust(), nullptr);
  } else {
    ADD_FAILURE() << "left through the recovery point";
  }
  vamo_sysMonitorExit(sys, vamo_cha_lock);
  vamo_sysMonitorExit(sys, vamo_binclass_lock);
  char expected[200];
  snprintf(expected, sizeof expected,
           "Long Jump not taken with caller_doing_addClass=%d jit_mem_alloc execenv - 0x%llx "
           "size requested=%d type=%d\n",
           1, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(ee)), 0x500000, 7);
  EXPECT_EQ(history_text(), expected);
}

// The loaded-class lock alone is no class registration, even while another thread holds the
// class-hierarchy lock.
TEST_F(Exhaustion, RegistrationOnAnotherThreadDoesNotCount) {
  static jmp_buf recovery;
  static ChainRecord record;
  record = {};
  record.recovery = &recovery;
  ee->cci_head = &record;
  ee->exec_mode = EXEC_COMPILING;
  std::atomic<int> step{0};
  std::thread other([&] {
    void *s = ee_sys(fake_vm_ee());
    vamo_sysMonitorEnter(s, vamo_cha_lock);
    step = 1;
    while (step != 2) {
    }
    vamo_sysMonitorExit(s, vamo_cha_lock);
  });
  while (step != 1) {
  }
  void *sys = ee_sys(ee);
  vamo_sysMonitorEnter(sys, vamo_binclass_lock);
  volatile int code = setjmp(recovery);
  if (code == 0) exhaust();
  // A long jump releases no monitors, so the lock taken before setjmp is given back here on either
  // way out.
  vamo_sysMonitorExit(sys, vamo_binclass_lock);
  // The other thread keeps the class-hierarchy lock until the allocation has failed, so the two
  // holds do overlap.
  step = 2;
  other.join();
  EXPECT_EQ(code, -1);
}

TEST_F(Exhaustion, NotCompilingGetsNull) {
  static jmp_buf recovery;
  static ChainRecord record;
  record = {};
  record.recovery = &recovery;
  ee->cci_head = &record;
  ee->exec_mode = EXEC_COMPILED;
  // The recovery point is set, but the mode is not the compiling one: the caller gets null and
  // nothing is logged.
  if (setjmp(recovery) == 0) EXPECT_EQ(exhaust(), nullptr);
  else ADD_FAILURE() << "left through the recovery point";
  EXPECT_EQ(history_text(), "");
}

TEST_F(Exhaustion, CompilingWithoutRecoveryPointGetsNull) {
  static ChainRecord record;
  record = {};
  ee->exec_mode = EXEC_COMPILING;
  EXPECT_EQ(exhaust(), nullptr);  // no chain record
  ee->cci_head = &record;
  EXPECT_EQ(exhaust(), nullptr);  // a chain record without recovery point
}

// A request beyond what a block's 32-bit size word can describe is exhaustion, not a short
// block.
TEST_F(Exhaustion, RequestsBeyondThe32BitSizeWord) {
  uint64_t code_before = _jit_get_current_code_memory_size();
  EXPECT_EQ(jit_mem_alloc((uint64_t(1) << 32) - 64, 1), nullptr);
  // Cut down to 32 bits this request would be 8 bytes, and rounding up the largest 64-bit value
  // below would wrap to zero. Both must fail before any buffer is added.
  EXPECT_EQ(jit_mem_alloc((uint64_t(1) << 32) + 8, 1), nullptr);
  EXPECT_EQ(jit_mem_alloc(~uint64_t(0), JIT_MEM_WORK), nullptr);
  EXPECT_EQ(_jit_get_current_code_memory_size(), code_before);
  static jmp_buf recovery;
  static ChainRecord record;
  record = {};
  record.recovery = &recovery;
  ee->cci_head = &record;
  ee->exec_mode = EXEC_COMPILING;
  volatile int code = setjmp(recovery);
  if (code == 0) jit_mem_alloc((uint64_t(1) << 32), 1);
  EXPECT_EQ(code, -1);
}

// ---- Giving back work buffers ----

TEST_F(Memory, WorkBuffersInUseStay) {
  void *all = jit_mem_alloc(0x800000 - 48 - 32, JIT_MEM_WORK);
  // Three extra buffers: one holds another thread's block, one this thread's (an outer
  // compilation's chunk), one is empty again.
  void *others = nullptr;
  // The thread has ended by the time its block is looked at; the block stays in use until it is
  // freed explicitly.
  std::thread([&] { others = jit_mem_alloc(400000, JIT_MEM_WORK); }).join();
  auto *outer = static_cast<uint8_t *>(jit_mem_alloc(400000, JIT_MEM_WORK));
  // A 0x80000 buffer has about 124000 bytes left after one block of 400000, so the three requests
  // end up in three buffers.
  void *gone = jit_mem_alloc(400000, JIT_MEM_WORK);
  ASSERT_EQ(globalAnchor.extra_work_buffers, 3);
  memset(outer, 0x5a, 400000);
  jit_mem_free(gone);
  EXPECT_EQ(remove_new_work_bufs(), 0x80000u);
  EXPECT_EQ(globalAnchor.extra_work_buffers, 2);
  EXPECT_EQ(mm_stats().work_buffers, 3);
  // Giving back the empty buffer must leave the contents of the buffers still in use untouched.
  for (int i = 0; i < 400000; i++) ASSERT_EQ(outer[i], 0x5a) << i;
  EXPECT_EQ(mm_check_heap(), "");
  jit_mem_free(outer);
  jit_mem_free(others);
  EXPECT_EQ(remove_new_work_bufs(), 2 * 0x80000u);
  EXPECT_EQ(mm_stats().work_buffers, 1);
  jit_mem_free(all);
}

TEST_F(Memory, FreeAllOfOneThread) {
  void *mine = jit_mem_alloc(100, JIT_MEM_WORK);
  void *mine2 = jit_mem_alloc(200, JIT_MEM_WORK);
  void *code = jit_mem_alloc(100, 1);
  void *theirs = nullptr;
  std::thread([&] { theirs = jit_mem_alloc(100, JIT_MEM_WORK); }).join();
  // Work blocks are tied to the ee that asked for them. This frees the two of this thread in one
  // call and leaves the other thread's block alone.
  jit_mem_free_all(vamo_EE());
  EXPECT_TRUE(is_free(mine));
  EXPECT_TRUE(is_free(mine2));
  EXPECT_FALSE(is_free(code));  // only work blocks go
  EXPECT_FALSE(is_free(theirs));
  jit_mem_free(code);
  jit_mem_free(theirs);
}

// ---- Stress ----

TEST_F(Memory, StressEightThreads) {
  constexpr int kThreads = 8, kOps = 20000;
  std::atomic<int> failures{0};
  std::atomic<bool> stop_checker{false};
  std::string checker_error;
  // Checks the heap while the workers run, and keeps the first error, since later ones may just
  // follow from it.
  std::thread checker([&] {
    while (!stop_checker) {
      std::string e = mm_check_heap();
      if (!e.empty() && checker_error.empty()) checker_error = e;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      // A fixed seed per thread repeats the same series of operations on each run; how the threads
      // interleave still varies.
      std::mt19937 rng(1000 + t);
      struct Live {
        uint8_t *p;
        uint64_t n;
        uint8_t tag;
      };
      std::vector<Live> live;
      const int types[3] = {JIT_MEM_CODE, JIT_MEM_COMPILE, JIT_MEM_WORK};
      for (int i = 0; i < kOps; i++) {
        int op = rng() % 10;
        // Allocates about half the time, and must do so when nothing is live. At 48 live blocks it
        // turns to checking and freeing, which bounds memory use.
        if (live.size() < 48 && (op < 5 || live.empty())) {
          int type = types[rng() % 3];
          // About one request in 16 may reach 70000 bytes, the others stay within 600, so large
          // and small blocks mix.
          uint64_t n = 1 + rng() % (rng() % 16 == 0 ? 70000 : 600);
          auto *p = static_cast<uint8_t *>(jit_mem_alloc(n, type));
          if (!p) {
            failures++;
            continue;
          }
          uint8_t tag = uint8_t(rng());
          memset(p, tag, n);
          live.push_back({p, n, tag});
        } else {
          size_t k = rng() % live.size();
          Live l = live[k];
          // The block still has to hold its tag throughout. A different byte means that another
          // block or the manager wrote into it.
          for (uint64_t j = 0; j < l.n; j++)
            if (l.p[j] != l.tag) {
              failures++;
              break;
            }
          if (op == 9 && l.n > 80) {
            // Keeps between 1 byte and half of the block. The entry stays live with the shorter
            // length, so a later turn checks just the part that was kept.
            uint64_t keep = 1 + rng() % (l.n / 2);
            jit_mem_partial_free(l.p, l.p + keep);
            live[k].n = keep;
          } else {
            jit_mem_free(l.p);
            live.erase(live.begin() + long(k));
          }
        }
      }
      for (Live &l : live) jit_mem_free(l.p);
    });
  }
  for (auto &th : threads) th.join();
  // The checker stops after the workers are done, and its string is read after the join, so no
  // lock is needed for it.
  stop_checker = true;
  checker.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(checker_error, "");
  EXPECT_EQ(mm_check_heap(), "");
  remove_new_work_bufs();
  // The workers freed what they held, so a used block left here would be a leak in the manager's
  // own accounting.
  EXPECT_EQ(mm_stats().used_blocks, 0);
}

}  // namespace
