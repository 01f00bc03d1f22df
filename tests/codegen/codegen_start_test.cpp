// The code generator's start: the runtime library's copy and its relocation from a fake block,
// the code ranges it reports, the processor word and multiprocessor flag, the floating-point
// strictness, the systemcfg page, the first pool entry, the cache flush, and the placement rule of
// code memory. Whole start-ups run in child processes, since they set process-wide state once.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "code_window.h"
#include "codegen/code_placement.h"
#include "codegen/codegen_start.h"
#include "host/code_map.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/memory.h"
#include "host/vamo.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "runtime/vm_entries.h"
#include "support/fake_vectors.h"
#include "support/code_range_events.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "ppcrt.h"

// ---- Recording stand-ins of the code-map stream and the profiling event ----------------------
struct RangeRecord {
  int kind;
  std::string name;
  // The range is half open: a routine's end is the start of the next distinct address, so
  // neighbouring records adjoin.
  uint64_t start, end;
};
static std::vector<RangeRecord> code_records;
// A null name is stored as an empty string, because building a std::string from null is undefined;
// the tests then check that no reported name is empty.
void record_code_range(int kind, const char *, const char *name, const char *, void *start,
                       void *end) {
  code_records.push_back({kind, name ? name : "", reinterpret_cast<uint64_t>(start),
                          reinterpret_cast<uint64_t>(end)});
}
// Installed before any test runs, so the records of start-up are seen too.
const bool code_range_hook_installed = (dbg_code_record_hook = record_code_range, true);
namespace {

// One call of the flush hook: the address of the first line, then line size and line count, once
// for the data cache and once for the instruction cache.
struct LineFlush {
  uint64_t first, dline, dcount, iline, icount;
};
std::vector<LineFlush> flushes;
// Stands in for sync_cache_lines and touches no memory, so a test may pass made-up addresses; code
// written while it is installed is not flushed and must not be run.
void record_flush(uint64_t first, uint64_t dline, uint64_t dcount, uint64_t iline,
                  uint64_t icount) {
  flushes.push_back({first, dline, dcount, iline, icount});
}

// A child's verdict: each mismatch is printed on stderr and counted in the exit status.
int mismatches;
void expect_true(bool ok, const char *what) {
  if (ok) return;
  fprintf(stderr, "MISMATCH %s\n", what);
  mismatches++;
}

// ---- A fake runtime library block --------------------------------------------------------------
constexpr uint64_t kBlockBytes = 0x400;
// Non-zero on purpose: had the installer added the block's or the copy's address to this slot, the
// value would differ afterwards.
constexpr uint64_t kUntouched = 0x1234567;

struct FakeBlock {
  alignas(64) uint64_t words[kBlockBytes / 8];
  uint64_t H() const { return reinterpret_cast<uint64_t>(words); }
  // Takes a byte offset, which must be a multiple of 8 and below kBlockBytes: 0x1c0 is word 56.
  uint64_t &at(int offset) { return words[offset / 8]; }
};

// Stubs: every third one absent. Routines: twenty absent, 27 and 28 at one address, the others in
// an order that is not their numbers', the end marker last.
void fill_block(FakeBlock &b) {
  // Zero means absent, so each table entry that the list below leaves out stays an absent routine.
  memset(b.words, 0, sizeof b.words);
  // The size word leaves out 8 bytes of the block: it holds 0x3f8 here, while the installer copies
  // and flushes 0x3f8 + 8 = 0x400 bytes.
  b.at(kRtLibSizeWord) = kBlockBytes - 8;
  // A non-zero processor word lets the copy test see that the installer clears it instead of
  // carrying it over.
  b.at(kRtLibCpuWord) = 0x77;
  // Stub 0 is absent, stub 1 is 0x9010, stub 2 is 0x9020, stub 3 is absent again. The offsets lie
  // beyond the 0x400 bytes of the block, so they make sense only relative to the original block
  // and not to the copy.
  for (int i = 0; i < kRtLibStubCount; i++) b.at(kRtLibStubs + 8 * i) = i % 3 == 0 ? 0 : 0x9000 + 16 * i;
  b.at(kRtLibUntouchedSlot) = kUntouched;
  // Thirteen entries with twelve distinct addresses, which gives eleven ranges. Routine 2 lies
  // before routine 1, so its range is 0x1d0 to 0x1e8; taking the table in number order would give
  // wrong ends.
  const std::pair<int, uint64_t> present[] = {{0, 0x1c0}, {2, 0x1d0}, {1, 0x1e8}, {3, 0x200},
                                              {4, 0x220}, {13, 0x240}, {21, 0x260}, {27, 0x280},
                                              {28, 0x280}, {30, 0x2a0}, {23, 0x2c0}, {24, 0x300},
                                              {33, 0x3f0}};
  for (auto &[r, off] : present) b.at(kRtLibTable + 8 * r) = off;
}

// Reads through the global _rt_lib_table, so it needs an installed library; the entries are
// absolute addresses by then, with 0 for an absent routine.
uint64_t table_entry(int r) { return reinterpret_cast<uint64_t *>(_rt_lib_table)[r]; }

class RtLibInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test installs a library without
    // working code memory. The records are cleared after this call, which drops whatever was
    // reported up to then.
    ASSERT_EQ(mm_test_init(), 0);
    code_records.clear();
    fake_vm_clear_generic_events();
    // Event numbers count from 2000 in this word: 2018 is bit 18, mask 0x40000. The event lists
    // the tests compare depend on it.
    fake_vm_jvmpi().word1 |= 1u << (2018 - 2000);  // the VM asks for code-range loads
    flushes.clear();
    sync_cache_lines = record_flush;
  }
  void TearDown() override {
    sync_cache_lines = saved_flush_;
    // The multiprocessor test leaves the count at 2; later tests expect a single processor.
    vamo_processor_num = 1;
    fake_vm_jvmpi().word1 = 0;
  }
  // This initializer runs when the fixture is constructed, before SetUp installs the recorder, so
  // it holds the function to put back.
  SyncCacheFn saved_flush_ = sync_cache_lines;
  FakeBlock block_;
};

TEST_F(RtLibInstall, CopyRelocatesStubsByTheBlockAndRoutinesByTheCopy) {
  fill_block(block_);
  // Taken before the install: it proves the block unchanged and supplies the unrelocated offsets
  // for the expected values below.
  FakeBlock original = block_;
  uint64_t copy = install_rt_lib(block_.H());
  ASSERT_NE(copy, 0u);
  EXPECT_NE(copy, block_.H());
  EXPECT_EQ(memcmp(block_.words, original.words, sizeof block_.words), 0) << "the block is not changed";
  auto copy_word = [&](int off) { return *reinterpret_cast<uint64_t *>(copy + off); };
  // The globals hold addresses inside the copy, not the values stored there. The start-up cases
  // below rely on this when they find the copy as _rt_lib_size - kRtLibSizeWord.
  EXPECT_EQ(_rt_lib_size, copy + 0x10);
  EXPECT_EQ(_rt_lib_cpu, copy + 0x18);
  EXPECT_EQ(_rt_lib_const, copy + 0x20);
  EXPECT_EQ(_rt_lib_table, copy + 0xb0);
  EXPECT_EQ(get_rt_lib_table(), copy + 0xb0);
  EXPECT_EQ(copy_word(kRtLibSizeWord), kBlockBytes - 8);
  EXPECT_EQ(copy_word(kRtLibCpuWord), 0u) << "the processor word is get_cpu_type's";
  for (int i = 0; i < kRtLibStubCount; i++) {
    uint64_t given = original.at(kRtLibStubs + 8 * i);
    // Stub 1 becomes the block's address + 0x9010. A zero must stay zero, or an absent stub would
    // look like a present one at the block's start.
    EXPECT_EQ(copy_word(kRtLibStubs + 8 * i), given ? given + block_.H() : 0) << "stub " << i;
  }
  EXPECT_EQ(copy_word(kRtLibUntouchedSlot), kUntouched) << "the slot before the table is kept";
  for (int r = 0; r < kRtLibRoutines; r++) {
    uint64_t given = original.at(kRtLibTable + 8 * r);
    // Routines move with the copy: routine 2 becomes copy + 0x1d0, whereas the stubs above keep
    // pointing relative to the block.
    EXPECT_EQ(table_entry(r), given ? given + copy : 0) << "routine " << r;
  }
  EXPECT_EQ(_lltoc, copy + kRtLibUntouchedSlot);
  EXPECT_EQ(save_LLTOC, _lltoc);
  // The routines' bytes came along.
  EXPECT_EQ(memcmp(reinterpret_cast<void *>(copy + kRtLibTable + 8 * kRtLibRoutines),
                   &original.words[(kRtLibTable + 8 * kRtLibRoutines) / 8],
                   kBlockBytes - 8 - kRtLibTable - 8 * kRtLibRoutines),
            0);
  // The copy (size + 8 bytes) is flushed, 32-byte lines.
  ASSERT_EQ(flushes.size(), 1u);
  // The last line is the one holding the last byte, hence the - 1. A copy on a 32-byte boundary
  // spans 0x400 / 32 = 32 lines; one that starts 8 bytes later spans 33.
  uint64_t first = copy & ~uint64_t(31), last = (copy + kBlockBytes - 1) & ~uint64_t(31);
  EXPECT_EQ(flushes[0].first, first);
  EXPECT_EQ(flushes[0].dline, 32u);
  EXPECT_EQ(flushes[0].dcount, (last - first) / 32 + 1);
  EXPECT_EQ(flushes[0].icount, flushes[0].dcount);
}

TEST_F(RtLibInstall, EachRoutineAddressIsReportedOnceAndAbsentOnesAndTheEndNever) {
  fill_block(block_);
  uint64_t copy = install_rt_lib(block_.H());
  ASSERT_NE(copy, 0u);
  // Expected: the distinct non-zero addresses in order, each up to the next one; the end marker's
  // address closes the last range.
  std::vector<uint64_t> addresses;
  for (int r = 0; r < kRtLibRoutines; r++)
    if (table_entry(r)) addresses.push_back(table_entry(r));
  std::sort(addresses.begin(), addresses.end());
  // std::unique removes only adjacent duplicates, so the sort must come first. It merges routines
  // 27 and 28, which share 0x280.
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  std::vector<CodeRangeEvent> events = code_range_events();
  // Both size checks are fatal because the loop below indexes the two lists by i.
  ASSERT_EQ(code_records.size(), addresses.size() - 1);
  ASSERT_EQ(events.size(), addresses.size() - 1);
  for (size_t i = 0; i + 1 < addresses.size(); i++) {
    const RangeRecord &c = code_records[i];
    EXPECT_EQ(c.kind, 22);
    EXPECT_EQ(c.start, addresses[i]);
    EXPECT_EQ(c.end, addresses[i + 1]);
    EXPECT_NE(c.start, 0u);
    // The name is one of the routines at that address.
    bool named = false;
    // Routines 27 and 28 share an address, and either name is accepted, since the order of equal
    // addresses is left open.
    for (int r = 0; r < kRtLibRoutines; r++)
      if (table_entry(r) == c.start && c.name == rt_opnames[r]) named = true;
    EXPECT_TRUE(named) << c.name << " at " << std::hex << c.start;
    EXPECT_NE(c.name, "") << "the end marker is never reported";
    EXPECT_EQ(events[i].name, c.name);
    EXPECT_EQ(events[i].start, c.start);
    EXPECT_EQ(events[i].size, c.end - c.start);
  }
}

TEST_F(RtLibInstall, SortEndsWithTwentyAbsentRoutinesAndOrdersByAddress) {
  fill_block(block_);
  ASSERT_NE(install_rt_lib(block_.H()), 0u);
  int order[kRtLibRoutines];
  get_sorted_lib_table(order);
  std::vector<int> seen(order, order + kRtLibRoutines);
  std::sort(seen.begin(), seen.end());
  // After sorting, position i must hold i; a routine dropped or listed twice by the sort breaks
  // this.
  for (int i = 0; i < kRtLibRoutines; i++) EXPECT_EQ(seen[i], i) << "a permutation";
  for (int i = 0; i + 1 < kRtLibRoutines; i++)
    EXPECT_LE(table_entry(order[i]), table_entry(order[i + 1])) << i;
  // A table of nothing but absent routines.
  uint64_t saved = _rt_lib_table;
  uint64_t zeros[kRtLibRoutines] = {};
  _rt_lib_table = reinterpret_cast<uint64_t>(zeros);
  get_sorted_lib_table(order);
  // Put back before the checks, which read only the order array; the global must not keep pointing
  // at a local array.
  _rt_lib_table = saved;
  seen.assign(order, order + kRtLibRoutines);
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kRtLibRoutines; i++) EXPECT_EQ(seen[i], i);
}

TEST_F(RtLibInstall, MultiprocessorFlagFollowsTheProcessorCount) {
  fill_block(block_);
  // The count must be set before the install, which derives the flag from it. Installing twice in
  // one process shows that the flag is recomputed each time.
  vamo_processor_num = 1;
  ASSERT_NE(install_rt_lib(block_.H()), 0u);
  EXPECT_EQ(archetype, 0);
  vamo_processor_num = 2;
  ASSERT_NE(install_rt_lib(block_.H()), 0u);
  EXPECT_EQ(archetype, 1);
}

TEST_F(RtLibInstall, TheLibrarysOwnBlockEndsAtItsEndMarker) {
  uint64_t H = _init_rt_lib();
  uint64_t size = *reinterpret_cast<uint64_t *>(H + kRtLibSizeWord);
  uint64_t copy = install_rt_lib(H);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(table_entry(kRtLibRoutines - 1), copy + size - 4) << "the end marker's word is the last";
  for (int r = 0; r < kRtLibRoutines; r++) {
    if (table_entry(r)) {
      EXPECT_LT(table_entry(r), copy + size) << r;
    }
  }
  EXPECT_FALSE(code_records.empty());
}

// ---- sync_buffer ---------------------------------------------------------------------------------

TEST(SyncBuffer, FlushesTheLinesTheRangeTouches) {
  SyncCacheFn saved = sync_cache_lines;
  sync_cache_lines = record_flush;
  struct Case {
    // The expected count is that of the 32-byte lines holding at least one byte of the range. One
    // byte at 0x1001f touches one line, two bytes reach into 0x10020. From 0x10008, 100 bytes end
    // at 0x1006b, which touches the lines at 0x10000, 0x10020, 0x10040 and 0x10060.
    uint64_t address, length, lines;
  } cases[] = {{0x10000 + 31, 1, 1}, {0x10000 + 31, 2, 2}, {0x10000, 32, 1}, {0x10000, 33, 2},
               {0x10000 + 8, 100, 4}};
  for (const Case &c : cases) {
    flushes.clear();
    sync_buffer(reinterpret_cast<void *>(c.address), c.length);
    ASSERT_EQ(flushes.size(), 1u) << c.address << "+" << c.length;
    EXPECT_EQ(flushes[0].first, c.address & ~uint64_t(31));
    EXPECT_EQ(flushes[0].dline, 32u);
    EXPECT_EQ(flushes[0].iline, 32u);
    EXPECT_EQ(flushes[0].dcount, c.lines) << c.address << "+" << c.length;
    EXPECT_EQ(flushes[0].icount, c.lines);
  }
  flushes.clear();
  sync_buffer(reinterpret_cast<void *>(0x10000), 0);
  EXPECT_TRUE(flushes.empty()) << "a length of 0 flushes nothing";
  // The next test runs code it has just written and needs the real flush back.
  sync_cache_lines = saved;
}

TEST(SyncBuffer, RealFlushMakesWrittenCodeRun) {
  ppcrt::CodeBuffer buf = ppcrt::code_alloc(16);
  const uint32_t li_r3_1234 = 0x386004d2, blr = 0x4e800020;
  buf.words[0] = li_r3_1234;
  buf.words[1] = blr;
  // PowerPC does not keep the instruction cache coherent with stores, so without the flush the
  // call could fetch stale words. Two instructions make 8 bytes.
  sync_buffer(buf.words, 8);
  EXPECT_EQ(ppcrt::call_code(buf.words), 1234u);
  ppcrt::code_free(buf);
}

// ---- Whole start-ups ---------------------------------------------------------------------------

void start_code_generator() {
  // The placement state is reset first because setting up memory already judges the code buffer.
  // The statuses 90 and 91 stay apart from the small verdicts the cases return.
  code_placement_reset();
  if (mm_test_init() != 0) _exit(90);
  if (jit_InitializeCodeGen() != 0) _exit(91);
}

const char *java_float;  // the case's JAVA_FLOAT, or null
void strictness_case() {
  // The variable is removed for the null case, so a JAVA_FLOAT inherited from the shell cannot
  // change the result.
  java_float ? setenv("JAVA_FLOAT", java_float, 1) : unsetenv("JAVA_FLOAT");
  start_code_generator();
  _exit(strict_ieee);
}

TEST(CodegenStartup, StrictIeeeIsOffOnlyForExactlyNonieee) {
  struct Case {
    const char *value;
    int strict;
  } cases[] = {{nullptr, 1}, {"", 1}, {"NONIEEE", 0}, {"nonieee", 1}, {"NONIEEEX", 1}};
  for (const Case &c : cases) {
    java_float = c.value;
    std::string err;
    EXPECT_EQ(run_in_child(strictness_case, &err), c.strict) << (c.value ? c.value : "(unset)") << err;
  }
}

std::string systemcfg_file;
void systemcfg_case() {
  // Must be set before start-up, which maps the page. The path points into a global string, so it
  // stays valid for the whole child.
  cpu_systemcfg_path = systemcfg_file.c_str();
  start_code_generator();
  expect_true(timeBaseP == 0, "timeBaseP");
  if (scfg) {
    expect_true(reinterpret_cast<const uint8_t *>(scfg)[100] == 0xab, "the page's bytes");
    // Status 1 means mapped and 0 means not mapped; 2 reports a mismatch in either case, so a
    // failed check cannot pass for an outcome.
    _exit(mismatches ? 2 : 1);
  }
  _exit(mismatches ? 2 : 0);
}

// 1: the page is mapped, 0: it is not.
int systemcfg_outcome(int version) {
  char path[] = "/tmp/systemcfg_XXXXXX";
  int fd = mkstemp(path);
  std::vector<uint8_t> page(4096, 0);
  memcpy(&page[16], &version, 4);  // big-endian u32 at byte 16
  page[100] = 0xab;
  EXPECT_EQ(write(fd, page.data(), page.size()), 4096);
  close(fd);
  systemcfg_file = path;
  std::string err;
  // The child opens the file by name, so it may be unlinked only after the child has ended.
  int r = run_in_child(systemcfg_case, &err);
  unlink(path);
  EXPECT_TRUE(err.empty()) << err;
  return r;
}

TEST(CodegenStartup, SystemcfgPageKeptOnlyForVersionOne) {
  EXPECT_EQ(systemcfg_outcome(1), 1);
  EXPECT_EQ(systemcfg_outcome(2), 0);
  systemcfg_file = "/tmp/no_such_dir_here/systemcfg";
  EXPECT_EQ(run_in_child(systemcfg_case, nullptr), 0);
}

void first_pool_entry_case() {
  start_code_generator();
  uint64_t want = reinterpret_cast<uint64_t>(vamo_jvmpi_info) + 4;
  expect_true(vamo_jvmpi_info_flags == want, "vamo_jvmpi_info_flags");
  expect_true(*tocStart == want, "first pool entry");
  // The offset is narrowed to 32 bits and then sign-extended, so a negative distance compares
  // correctly: 0xffff8000 becomes -32768.
  expect_true(int64_t(int32_t(vamo_jvmpi_info_flags_ofs)) == toc_pool_first_offset(),
              "its offset from r2");
  expect_true(compilation_disabled_globally_and_forever == 0, "compilation stays on");
  _exit(mismatches);
}

TEST(CodegenStartup, FirstPoolEntryIsTheProfilingFlagWord) {
  std::string err;
  EXPECT_EQ(run_in_child(first_pool_entry_case, &err), 0) << err;
  EXPECT_TRUE(err.empty()) << err;
}

// ---- Code placement ----------------------------------------------------------------------------

uint64_t next_fixed_map;  // where the test's buffer source maps next
void *map_at_fixed(size_t bytes) {
  // MAP_FIXED_NOREPLACE makes the call fail where something is already mapped, instead of
  // replacing it. The address does not advance, so a second request fails as well, and failure is
  // passed on as null.
  void *p = mmap(reinterpret_cast<void *>(next_fixed_map), bytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void low_buffer_case() {
  fake_vm_install();
  mm_test_reset();
  code_placement_reset();
  // 0x3000000 is 48 MB. The source has to be replaced before the memory manager starts, which is
  // why this case does not use start_code_generator.
  next_fixed_map = 0x3000000;  // below 64 MB
  jit_buffer_source.map_code = map_at_fixed;
  if (jit_init_memory_manager(4096) != 0) _exit(90);
  expect_true(compilation_disabled_globally_and_forever == 1, "compilation off");
  // Start-up goes on, and the buffer still serves records.
  expect_true(jit_InitializeCodeGen() == 0, "start-up goes on");
  expect_true(jit_mem_alloc(64, JIT_MEM_PERSISTENT) != nullptr, "records still allocate");
  _exit(mismatches);
}

void far_buffer_case() {
  start_code_generator();
  expect_true(compilation_disabled_globally_and_forever == 0, "on after start-up");
  uint64_t copy = _rt_lib_size - kRtLibSizeWord;
  // A further code buffer 33 MB above the copy.
  next_fixed_map = (copy + (33ull << 20) + 0xffff) & ~uint64_t(0xffff);
  jit_buffer_source.map_code = map_at_fixed;
  void *code = jit_mem_alloc(8ull << 20, JIT_MEM_CODE);
  // Shows that the request was not served from room left in the first buffer, in which case the
  // flag check below would say nothing about distance.
  expect_true(code != nullptr && reinterpret_cast<uint64_t>(code) >= next_fixed_map,
              "the far buffer is used for the request");
  expect_true(compilation_disabled_globally_and_forever == 1, "compilation off");
  // No compilation gets code memory any more.
  static minfo mi;
  // Starts out non-null, so finding null afterwards proves that the call cleared it.
  void *data = &mi;
  expect_true(jit_code_mem_alloc(&data, &mi, 64) == nullptr && data == nullptr, "no method code");
  _exit(mismatches);
}

void near_buffers_case() {
  start_code_generator();
  // Code memory grows right after the first buffer, as the default source maps it.
  for (int i = 0; i < 3; i++) jit_mem_alloc(3ull << 20, JIT_MEM_CODE);
  expect_true(compilation_disabled_globally_and_forever == 0, "compilation stays on");
  expect_true(code_placement_high() - code_placement_low() <= kCodeWindowBytes, "one window");
  expect_true(code_placement_low() >= kCodeLowest, "above 64 MB");
  expect_true(_rt_lib_size - kRtLibSizeWord >= code_placement_low() &&
                  _rt_lib_size < code_placement_high(),
              "the copy inside the window");
  _exit(mismatches);
}

void *no_mapping(size_t) { return nullptr; }
void no_code_memory_case() {
  fake_vm_install();
  mm_test_reset();
  code_placement_reset();
  jit_buffer_source.map_code = no_mapping;
  _rt_lib_table = 0;  // whatever earlier tests of this process installed
  // Starting the memory manager succeeds although no code can be mapped; the shortage shows only
  // when start-up needs room for the library's copy.
  if (jit_init_memory_manager(4096) != 0) _exit(90);
  expect_true(jit_InitializeCodeGen() == 0, "start-up goes on");
  expect_true(compilation_disabled_globally_and_forever == 1, "compilation off");
  expect_true(_rt_lib_table == 0, "no routine table");
  _exit(mismatches);
}

TEST(CodegenStartup, NoCodeMemoryForTheCopyTurnsCompilationOff) {
  std::string err;
  EXPECT_EQ(run_in_child(no_code_memory_case, &err), 0) << err;
  // The whole output is compared, so a second message or a MISMATCH line from the child fails the
  // test too.
  EXPECT_EQ(err, "JIT: no code memory for the runtime library; compilation is disabled\n");
}

TEST(CodePlacement, BufferBelow64MbTurnsCompilationOffWithOneLine) {
  std::string err;
  EXPECT_EQ(run_in_child(low_buffer_case, &err), 0) << err;
  EXPECT_NE(err.find("JIT: code buffer 0x3000000-"), std::string::npos) << err;
  EXPECT_NE(err.find("; compilation is disabled\n"), std::string::npos) << err;
  // A single newline means one message for the buffer and no mismatch lines.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(CodePlacement, BufferOutsideTheCopysWindowTurnsCompilationOff) {
  std::string err;
  EXPECT_EQ(run_in_child(far_buffer_case, &err), 0) << err;
  EXPECT_NE(err.find("compilation is disabled"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(CodePlacement, BuffersMappedOneAfterTheOtherShareTheWindow) {
  std::string err;
  EXPECT_EQ(run_in_child(near_buffers_case, &err), 0) << err;
  EXPECT_TRUE(err.empty()) << err;
}

}  // namespace
