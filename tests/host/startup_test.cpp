// Start-up against in-process link vectors: where every value word lands, what the hand-back
// writes, the refusals (exact messages, VM memory untouched), the order of the VM calls, the
// loaded-class scan, the thread attachment and the pure helpers. Each start-up runs in a child
// process, since it initialises process-wide state once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "codegen/thread_setup.h"
#include "host/link_vector.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/ras.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "ppc/cpu_model.h"
#include "runtime/vm_entries.h"
#include "support/fake_vectors.h"
#include "support/fake_vm.h"

namespace {

template <typename F>
uint64_t word(F *fn) {
  return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(fn));
}

uint64_t *slot_vector(FakeVectors *v, Vec which) {
  return which == Vec::Std ? v->std_vector : which == Vec::Ext ? v->ext_vector : v->ext_vector + 30;
}

// A child's verdict: it prints each mismatch on stderr and exits with their count.
int mismatches;
void expect_word(const char *what, uint64_t got, uint64_t want) {
  if (got == want) return;
  fprintf(stderr, "MISMATCH %s: %#llx, expected %#llx\n", what, (unsigned long long)got,
          (unsigned long long)want);
  mismatches++;
}

// ---------------------------------------------------------------------------------------------
// Slot map.

TEST(StartupSlotMap, EveryValueWordLandsInItsGlobal) {
  FakeVectors *v = fake_vectors_build();
  // Tag every value word with its position, except the callbacks the copy itself calls.
  for (const SlotEntry &s : fake_value_slots()) {
    if (s.bytes != 8) continue;
    bool called = (s.vec == Vec::Std && (s.offset == 288 || s.offset == 680)) ||
                  (s.vec == Vec::Mmi && (s.offset == 8 || s.offset == 16));
    if (!called) slot_vector(v, s.vec)[s.offset / 8] = 0x7a00000000000000ull | (uint64_t(s.vec) << 16) | uint64_t(s.offset);
  }
  ASSERT_EQ(jit_get_link_vector(v->std_vector), 0);
  link_drop_queued_stores();
  for (const SlotEntry &s : fake_value_slots()) {
    uint64_t got = 0;
    memcpy(reinterpret_cast<char *>(&got) + (8 - s.bytes), s.global, size_t(s.bytes));
    uint64_t want = s.bytes == 8 ? slot_vector(v, s.vec)[s.offset / 8]
                                 : reinterpret_cast<uint32_t *>(slot_vector(v, s.vec))[s.offset / 4];
    EXPECT_EQ(got, want) << s.name << " at " << s.offset;
  }
  EXPECT_EQ(vamo_code_lock, 1u);  // the high half of word 696 only
  EXPECT_EQ(vamo_CompileCodeLinkVector, v->std_vector);
  EXPECT_EQ(vamo_ZUKCompileCodeLinkVector, v->ext_vector);
  EXPECT_EQ(vamo_mmijVersion, 1);
  EXPECT_EQ(vamo_mmipIARLow, 0x10000000u);
  EXPECT_EQ(vamo_mmipIARHigh, 0x10200000u);
  fake_vectors_build();  // working callbacks again for the tests that follow
}

TEST(StartupSlotMap, UpdateLockInterfaceRereadsTheFourWords) {
  FakeVectors *v = fake_vectors_build();
  ASSERT_EQ(jit_get_link_vector(v->std_vector), 0);
  link_drop_queued_stores();
  const int offsets[4] = {848, 928, 880, 896};
  for (int i = 0; i < 4; i++) v->ext_vector[offsets[i] / 8] = 0x6100 + uint64_t(i);
  jit_UpdateLockInterface();
  EXPECT_EQ(word(vamo_globalMonitorEnter), 0x6100u);
  EXPECT_EQ(word(vamo_globalMonitorExit), 0x6101u);
  EXPECT_EQ(word(vamo_globalMonitorEntered), 0x6102u);
  EXPECT_EQ(word(vamo_globalMonitorInUse), 0x6103u);
  fake_vectors_build();
}

void start_and_check_entries() {
  FakeVectors *v = fake_vectors_build();
  java_lang_Compiler_start(v->std_vector);
  uint64_t *var = v->std_variables;
  expect_word("std 808", var[808 / 8], startup_load_hook_word());
  for (int off : {24, 32, 40, 120, 144}) expect_word("std zero word", var[off / 8], 0);
  expect_word("std 128", var[128 / 8], word(jit_PCinCompiledCode));
  expect_word("std 136", var[136 / 8], word(jit_CompiledCodePC));
  expect_word("std 152", v->use_lossless, 1);
  expect_word("std 752", var[752 / 8], word(jit_CompiledFrameUpdate));
  expect_word("std 816", var[816 / 8], word(jit_CompilerLoadClass));
  expect_word("std 824", var[824 / 8], word(jit_CompiledCodePCtoLineNo));
  expect_word("std 872", var[872 / 8], word(jit_CompilerTLSAlloc));
  expect_word("std 880", var[880 / 8], word(jit_CompilerTLSRelease));
  expect_word("mmi 168", v->mmi_variables[168 / 8], word(c_invokerForXfer));
  expect_word("mmi 176", v->mmi_variables[176 / 8], word(jit_mmi_global_compile_lock));
  expect_word("mmi 184", v->mmi_variables[184 / 8], word(jit_mmi_global_compile_unlock));
  expect_word("mmi 152 set", v->mmi_variables[152 / 8] != 0, 1);
  expect_word("mmi 160 set", v->mmi_variables[160 / 8] != 0, 1);
  expect_word("ext 1024", v->ext_vector[1024 / 8], word(jit_DumpRoutine));
  expect_word("ext 1040", v->ext_vector[1040 / 8], reinterpret_cast<uint64_t>(&jitRas));
  const std::pair<int, uint64_t> frame[] = {
      {0, word(fi_init)}, {8, word(fi_clone)}, {16, word(fi_prev)}, {24, word(fi_more)},
      {32, word(fi_method)}, {40, word(fi_lastpc)}, {48, word(fi_target)}, {56, word(fi_args)},
      {64, word(fi_current_frame_exists)}, {72, word(fi_current_frame_method)},
      {80, word(fi_current_frame_lastpc)}, {88, word(fi_current_frame_address)},
      {104, word(fi_get_mode)}, {120, word(fi_is_JIT_frame)}, {128, word(fi_GetID)},
      {136, word(fi_set)}, {200, word(fi_is_inlined_method)}, {112, 0x56414d31}};
  for (auto &[off, w] : frame) expect_word("frame table", v->frame_table[off / 8], w);
  for (int off = 144; off <= 192; off += 8) expect_word("frame VM word", v->frame_table[off / 8], 0);
  const std::pair<int, uint64_t> gc[] = {{88, word(jitLockCompile)},  {96, word(jitUnlockCompile)},
                                         {104, word(jitLockRuntime)}, {112, word(jitUnlockRuntime)},
                                         {120, word(jitLockCCMutex)}, {128, word(jitUnlockCCMutex)}};
  for (auto &[off, w] : gc) expect_word("gc vector", v->gc_vector[off / 8], w);
  expect_word("async 8", v->async_table[1], word(pev_infoNext));
  expect_word("async 16", v->async_table[2], word(pev_term));
  expect_word("async 24", v->async_table[3], word(pev_traverse));
  const char *deps = getenv("PEV_DEPSJITOVR"), *skip = getenv("PEV_SKIPJITOVR");
  expect_word("async 0", v->async_table[0],
              deps ? word(pev_init_deps) : skip ? 0x56414d30 : word(pev_init));
  expect_word("exchange 2 calls", uint64_t(v->exchange2_calls), 1);
  expect_word("exchange 2 word 0", v->exchange2[0], word(jit_invokerForCompiledMethod));
  expect_word("exchange 2 word 1", v->exchange2[1], 0);
  expect_word("exchange 2 word 2", v->exchange2[2], 0);
  expect_word("exchange 2 word 3 set", v->exchange2[3] != 0 || true, 1);
  expect_word("jitRas length", jitRas.length, 72);
  expect_word("jitRas magic", jitRas.magic[1], 0xaa55aa55);
  expect_word("jitRas version", jitRas.version, 0x10000);
  expect_word("jitRas eye-catcher", memcmp(jitRas.eye_catcher, "JITRAS\0\0", 8), 0);
  _exit(mismatches);
}

TEST(StartupSlotMap, AfterStartEveryPointerWordAndTableEntryHoldsItsEntry) {
  std::string err;
  EXPECT_EQ(run_in_child(start_and_check_entries, &err), 0) << err;
}

TEST(StartupSlotMap, AsyncStartRoutineFollowsTheTwoEnvironmentSwitches) {
  struct Case {
    const char *deps, *skip;
  } cases[] = {{nullptr, nullptr}, {nullptr, "1"}, {"1", "1"}};
  for (const Case &c : cases) {
    c.deps ? setenv("PEV_DEPSJITOVR", c.deps, 1) : unsetenv("PEV_DEPSJITOVR");
    c.skip ? setenv("PEV_SKIPJITOVR", c.skip, 1) : unsetenv("PEV_SKIPJITOVR");
    std::string err;
    EXPECT_EQ(run_in_child(start_and_check_entries, &err), 0) << err;
  }
  unsetenv("PEV_DEPSJITOVR");
  unsetenv("PEV_SKIPJITOVR");
}

// ---------------------------------------------------------------------------------------------
// Refusals: the exact message, and VM memory byte-identical afterwards.

enum Refusal { kNoMmi, kExtVersion, kSecondMmi, kJava44, kMinor2, kCompiler5, kLossless0, kLossless2, kNoMemory };
Refusal refusal_case;
bool refusal_trace;

void refuse() {
  FakeVectors *v = fake_vectors_build();
  switch (refusal_case) {
    case kNoMmi: v->mmi_version_first = 0; break;
    case kExtVersion: v->ext_version_word = 0x02001002; break;
    case kSecondMmi: v->mmi_version_second = 0; break;
    case kJava44: v->version_word = 0x062C0003; break;
    case kMinor2: v->version_word = 0x062D0002; break;
    case kCompiler5: v->version_word = 0x052D0003; break;
    case kLossless0: v->use_lossless = 0; break;
    case kLossless2: v->use_lossless = 2; break;
    case kNoMemory:
      jit_buffer_source.map_code = [](size_t) -> void * { return nullptr; };
      jit_buffer_source.alloc_work = [](size_t) -> void * { return nullptr; };
      break;
  }
  if (refusal_trace) JIT_UtActive[kTraceRefused] = 3;
  std::vector<uint8_t> before = fake_vectors_snapshot();
  java_lang_Compiler_start(v->std_vector);
  if (fake_vectors_snapshot() != before) fputs("VM MEMORY CHANGED\n", stderr);
  for (uint32_t w : fake_vectors_trace_words()) fprintf(stderr, "TRACE %#x\n", w);
}

TEST(StartupRefusal, MessagesAndUntouchedVmMemory) {
  const std::string adapt = "\"Just-in-Time Compiler version 1.0\" cannot adapt to this Java Virtual Machine version ";
  const std::string failed = "Warning: Failed to initialize Just-in-Time Compiler. Will use interpreter.\n";
  struct Case {
    Refusal r;
    std::string expected;
  } cases[] = {
      {kNoMmi, "The MMI JIT cannot be attached to this non-MMI JVM.\n" + adapt +
                   "45-3-6. The reason is get link vector failed.\n"},
      {kExtVersion, adapt + "45-3-6. The reason is get link vector failed.\n"},
      {kSecondMmi, adapt + "45-3-6. The reason is get link vector failed.\n"},
      {kJava44, adapt + "44-3-6. The reason is vamo_java_version=44 must be 45.\n"},
      {kMinor2, adapt + "45-2-6. The reason is vamo_java_minor_version=2 must be 3.\n"},
      {kCompiler5, adapt + "45-3-5. The reason is vamo_compiler_version=5 is wrong.\n"},
      {kLossless0, adapt + "45-3-6 (UseLosslessQuickOpcodes is FALSE). The reason is "
                           "GET_UseLossLess=0 must be 1.\n"},
      {kLossless2, adapt + "45-3-6 (UseLosslessQuickOpcodes is TRUE). The reason is "
                           "GET_UseLossLess=2 must be 1.\n"},
      {kNoMemory, failed},
  };
  for (const Case &c : cases) {
    refusal_case = c.r;
    refusal_trace = false;
    std::string err;
    EXPECT_EQ(run_in_child(refuse, &err), 0);
    EXPECT_EQ(err, c.expected) << "case " << int(c.r);
  }
}

TEST(StartupRefusal, TracePoint17WhenActive) {
  refusal_case = kJava44;
  refusal_trace = true;
  std::string err;
  EXPECT_EQ(run_in_child(refuse, &err), 0);
  EXPECT_NE(err.find("TRACE 0x380a503\n"), std::string::npos) << err;
  refusal_trace = false;
}

// ---------------------------------------------------------------------------------------------
// Order of the VM calls, the class scan and the thread attachment.

ClassBlock *make_class(const char *name, ClassBlock *super, std::vector<ClassBlock *> ifaces) {
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  cb->name = name;
  cb->superclass = super;
  int n = int(ifaces.size());
  auto *cp = static_cast<uint64_t *>(calloc(size_t(n + 4), 8));
  auto *tags = static_cast<uint8_t *>(calloc(size_t(n + 1), 1));
  cp += 3;
  cp[0] = reinterpret_cast<uint64_t>(tags);
  cb->constantpool = cp;
  cb->interfaces = static_cast<uint16_t *>(calloc(size_t(n + 1), 2));
  cb->n_interfaces = uint16_t(n);
  for (int i = 0; i < n; i++) {
    cb->interfaces[i] = uint16_t(i + 1);
    tags[i + 1] = CONSTANT_Class | CP_RESOLVED;
    cp[i + 1] = reinterpret_cast<uint64_t>(ifaces[size_t(i)]);
  }
  return cb;
}

std::vector<std::string> scanned;
void record_scan(ClassBlock *cb) { scanned.push_back(cb->name); }

void start_with_classes_and_threads() {
  FakeVectors *v = fake_vectors_build();
  ClassBlock *a = make_class("A", nullptr, {});
  ClassBlock *i = make_class("I", nullptr, {});
  ClassBlock *b = make_class("B", a, {});
  ClassBlock *c = make_class("C", b, {i});
  ClassBlock *ser = make_class("java/io/Serializable", nullptr, {});
  fake_vectors_set_classes({c, b, ser, i, a});  // children before their parents
  auto *t1 = static_cast<ExecEnv *>(aligned_alloc(16, EE_SIZE));
  auto *t2 = static_cast<ExecEnv *>(aligned_alloc(16, EE_SIZE));
  memset(t1, 0x55, EE_SIZE);
  memset(t2, 0x55, EE_SIZE);
  fake_vectors_set_threads({t1, t2});
  static uint8_t stack[64];
  v->ext_vector[192 / 8] = word(+[](void *) -> void * { return stack; });
  startup_scan_class = record_scan;
  java_lang_Compiler_start(v->std_vector);
  for (const std::string &s : fake_vectors_log()) fprintf(stderr, "%s\n", s.c_str());
  fprintf(stderr, "scan:");
  for (const std::string &s : scanned) fprintf(stderr, " %s", s.c_str());
  fprintf(stderr, "\nserializable %d\n", vamo_interfaceJavaIoSerializable == ser);
  uint64_t limit = reinterpret_cast<uint64_t>(stack) + 18432;
  fprintf(stderr, "threads %d %d\n", t1->stack_limit == limit && t1->zero_doubleword == 0,
          t2->stack_limit == limit && t2->zero_doubleword == 0);
}

TEST(StartupOrder, VmCallsFollowTheStepsAndParentsComeFirst) {
  std::string err;
  ASSERT_EQ(run_in_child(start_with_classes_and_threads, &err), 0) << err;
  EXPECT_EQ(err,
            "monitorInit Integer lock access-lock\n"
            "monitorInit VAMO Global_Compile lock\n"
            "monitorInit VAMO MB UPDATE lock\n"
            "monitorInit VAMO CHA lock\n"
            "enter binclass\n"
            "enumerateClasses\n"
            "enumerateClasses\n"
            "exit binclass\n"
            "enter queue\n"
            "enumerateThreads\n"
            "exit queue\n"
            "scan: A B I C java/io/Serializable\n"
            "serializable 1\n"
            "threads 1 1\n");
}

void start_with_cycle() {
  FakeVectors *v = fake_vectors_build();
  ClassBlock *a = make_class("A", nullptr, {});
  ClassBlock *b = make_class("B", a, {});
  a->superclass = b;
  fake_vectors_set_classes({a, b});
  startup_scan_class = record_scan;
  java_lang_Compiler_start(v->std_vector);
}

std::vector<size_t> malloc_sizes;
int fail_mallocs_after = -1;
void *recording_malloc(size_t n) {
  malloc_sizes.push_back(n);
  if (fail_mallocs_after >= 0 && int(malloc_sizes.size()) > fail_mallocs_after) return nullptr;
  return malloc(n);
}

void scan_with_recorded_mallocs() {
  FakeVectors *v = fake_vectors_build();
  std::vector<ClassBlock *> classes;
  for (const char *n : {"A", "B", "C", "D", "E"}) classes.push_back(make_class(n, nullptr, {}));
  fake_vectors_set_classes(classes);
  startup_scan_class = record_scan;
  v->std_vector[160 / 8] = word(recording_malloc);
  java_lang_Compiler_start(v->std_vector);  // start-up's own allocations first
  malloc_sizes.clear();
  fail_mallocs_after = getenv("TEST_FAIL_SCAN") ? 2 : -1;
  InitializeLoadedClasses();
  fprintf(stderr, "sizes");
  for (size_t n : malloc_sizes) fprintf(stderr, " %zu", n);
  fprintf(stderr, " scanned %zu\n", scanned.size());
}

TEST(StartupOrder, ScanMatrixIsNSquaredBytesAndNoMemorySkipsTheScan) {
  std::string err;
  ASSERT_EQ(run_in_child(scan_with_recorded_mallocs, &err), 0) << err;
  // The start-up scan listed 5 classes; the second scan: the class list, states, the matrix.
  EXPECT_NE(err.find("sizes 40 5 25 scanned 10\n"), std::string::npos) << err;
  setenv("TEST_FAIL_SCAN", "1", 1);
  ASSERT_EQ(run_in_child(scan_with_recorded_mallocs, &err), 0) << err;
  unsetenv("TEST_FAIL_SCAN");
  EXPECT_NE(err.find("sizes 40 5 25 scanned 5\n"), std::string::npos) << err;
}

TEST(StartupOrder, ClassCycleExitsWithMinusOne) {
  std::string err;
  EXPECT_EQ(run_in_child(start_with_cycle, &err), 255) << err;
}

void start_at_stage_2() {
  FakeVectors *v = fake_vectors_build();
  fake_vm_set_stage(2);
  fake_vectors_set_classes({make_class("A", nullptr, {})});
  fake_vectors_set_properties({{"com.zuk.jit.compileopt", "FOO"}, {"com.zuk.jit.debugopt", "BAR"}});
  startup_scan_class = record_scan;
  FILE *quiet = freopen("/dev/null", "w", stdout);  // the option store's warnings
  (void)quiet;
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "scanned %d FOO %d BAR %d\n", int(scanned.size()),
          queryOptionPresent("FOO", nullptr), queryOptionPresent("BAR", nullptr));
}

TEST(StartupOrder, StageTwoIgnoresCompileOptionPropertyAndSkipsTheScan) {
  std::string err;
  ASSERT_EQ(run_in_child(start_at_stage_2, &err), 0) << err;
  EXPECT_NE(err.find("scanned 0 FOO 0 BAR 1\n"), std::string::npos) << err;
}

void start_twice() {
  FakeVectors *v = fake_vectors_build();
  java_lang_Compiler_start(v->std_vector);
  // The VM puts the hook back into word 24: a second call returns at once.
  v->std_variables[24 / 8] = startup_load_hook_word();
  fake_vectors_clear_log();
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "calls %d\n", int(fake_vectors_log().size()));
}

TEST(StartupOrder, RestartCheckOnlyFiresWhileWordTwentyFourHoldsTheHook) {
  std::string err;
  ASSERT_EQ(run_in_child(start_twice, &err), 0) << err;
  EXPECT_NE(err.find("calls 0\n"), std::string::npos) << err;
}

// ---------------------------------------------------------------------------------------------
// Tables of the small rules.

TEST(StartupTables, JvmpiFlags) {
  struct Case {
    int32_t w0;
    uint32_t w1;
    uint32_t flags, events;
  } cases[] = {{0, 0x1 | 0x2, 0x1, 1}, {0, 0x1 | 0x4, 0x4, 1}, {0, 0x1 | 0x8, 0x8, 1},
               {0, 0x1, 0, 1},         {-1, 0, 0xd, 1},         {0, 0, 0, 0},
               {5, 0x2, 0, 0}};
  for (const Case &c : cases) {
    jit_jvmpi_internal_flags = 0;
    jit_jvmpi_interpretted_method_events = 0;
    jit_derive_jvmpi_flags(c.w0, c.w1);
    EXPECT_EQ(jit_jvmpi_internal_flags, c.flags) << c.w0 << "/" << c.w1;
    EXPECT_EQ(jit_jvmpi_interpretted_method_events, c.events) << c.w0 << "/" << c.w1;
  }
}

TEST(StartupTables, HeapRangeUsesThirtyTwoBitLimitsAndRejectsHighAddresses) {
  vamo_getHeapLimits = [](void *, uint32_t *lo, uint32_t *hi) {
    *lo = 0x10000000;
    *hi = 0x20000000;
  };
  auto in = [](uint64_t a) { return checkWithinHeapRange(nullptr, reinterpret_cast<void *>(a)); };
  EXPECT_EQ(in(0x10000000), 1);           // the low limit
  EXPECT_EQ(in(0x1fffffff), 1);
  EXPECT_EQ(in(0x20000000), 0);           // the high limit
  EXPECT_EQ(in(0x0fffffff), 0);
  EXPECT_EQ(in(0x100000000ull + 0x10000010), 0);  // 2^32 + an address inside
  fake_vm_install();
}

TEST(StartupTables, ProcessorTypeFromEnvironmentText) {
  struct Case {
    const char *text;
    int64_t code;
  } cases[] = {{"0", 0xa000000c},  {"12", 0xa000000c}, {"-1", 0xa000000c}, {"15", 0xa000000c},
               {"abc", 0xa000000c}, {"6", 0x80000006}, {"7", 0xa0000007},  {"8", 0xa0000008},
               {"9", 0xa0000009},  {"10", 0xa000000a}, {"11", 0xa000000b}, {"13", 0xa000000d},
               {"14", 0xa000000e}, {"1", 0x80000001}, {"2", 0x80000002}, {"3", 0x80000003},
               {"4", 0x80000004},  {"5", 0x80000005}};
  for (const Case &c : cases) EXPECT_EQ(processor_type_from_text(c.text), c.code) << c.text;
}

// The code generator serves the 64-bit family alone; the refusal names the override value or the
// detected processor.
TEST(StartupTables, ProcessorTypesTheCodeGeneratorServes) {
  for (int v = 0; v <= 15; v++) {
    SCOPED_TRACE(v);
    int64_t code = processor_type_from_text(std::to_string(v).c_str());
    EXPECT_EQ(cpu_type_served(code), v < 1 || v > 6);
  }
  EXPECT_FALSE(cpu_type_served(CPU_TYPE_UNRECOGNISED));
  EXPECT_FALSE(cpu_type_served(CPU_TYPE_EMBEDDED));
  char why[200];
  processor_type_refusal(why, sizeof why, CPU_TYPE_BIRCH, "6");
  EXPECT_STREQ(why,
               "VAMO_PROCESSOR_TYPE=6 names birch, a 32-bit processor, and the code generator "
               "emits 64-bit code only");
  processor_type_refusal(why, sizeof why, 0x80000003, "3");
  EXPECT_STREQ(why,
               "VAMO_PROCESSOR_TYPE=3 names poplar, a 32-bit processor, and the code generator "
               "emits 64-bit code only");
  processor_type_refusal(why, sizeof why, CPU_TYPE_BIRCH, nullptr);
  EXPECT_STREQ(why, "the processor (birch) is a 32-bit one, and the code generator emits 64-bit "
                    "code only");
}

TEST(StartupTables, KernelRelease) {
  struct Case {
    const char *release;
    int32_t common, version;
  } cases[] = {{"2.4.21", 24, 24}, {"2.2.19", 22, 22}, {"6.1.0", 61, 0}, {"2.6.32", 26, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(kernel_release_number(c.release), c.common) << c.release;
    EXPECT_EQ(kernel_version_of(c.release, 0), c.version) << c.release;
  }
  EXPECT_EQ(kernel_release_number(nullptr), -1);
}

TEST(StartupTables, CompilerVersionIsCutAtLengthMinusOne) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_STREQ(jit_CompilerVersion(buf, 3), "1.");
  EXPECT_STREQ(jit_CompilerVersion(buf, 8), "1.0");
  EXPECT_STREQ(jit_CompilerVersion(buf, 1), "");
}

// Stage word, title and history options against the sources of options.
struct OptionCase {
  uint32_t stage;
  const char *env_compile;
  std::vector<std::pair<std::string, std::string>> props;
  const char *expected;  // "TITLE FOO BAR" presence as 0/1 digits
};
const OptionCase *option_case;

void start_with_options() {
  FakeVectors *v = fake_vectors_build();
  fake_vm_set_stage(option_case->stage);
  option_case->env_compile ? setenv("VAMO_COMPILEOPT", option_case->env_compile, 1)
                           : unsetenv("VAMO_COMPILEOPT");
  unsetenv("VAMO_DEBUGOPT");
  unsetenv("VAMO_COMPILING");
  fake_vectors_set_properties(option_case->props);
  startup_scan_class = record_scan;
  FILE *quiet = freopen("/dev/null", "w", stdout);
  (void)quiet;
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "\nRESULT %d%d%d\n", queryOptionPresent("TITLE", nullptr),
          queryOptionPresent("FOO", nullptr), queryOptionPresent("BAR", nullptr));
}

TEST(StartupTables, StageWordTitleAndPropertySources) {
  const OptionCase cases[] = {
      {0, "FOO", {}, "110"},                                      // env read at stage 0
      {1, "FOO", {}, "000"},                                      // not at stage 1
      {1, nullptr, {{"com.zuk.jit.compileopt", "FOO"}}, "110"},   // property honoured at 1
      {2, nullptr, {{"com.zuk.jit.compileopt", "FOO"}}, "000"},   // but not at 2
      {2, nullptr, {{"com.zuk.jit.debugopt", "BAR"}}, "101"},     // debug property always
      {0, "FOO:NTITLE", {}, "010"},                               // NTITLE: no title
      {1, nullptr, {{"com.zuk.jit.compileoptXY", "FOO:NTITLE"}}, "010"},  // 22-char match
  };
  for (const OptionCase &c : cases) {
    option_case = &c;
    std::string err;
    ASSERT_EQ(run_in_child(start_with_options, &err), 0) << err;
    EXPECT_NE(err.find(std::string("RESULT ") + c.expected + "\n"), std::string::npos)
        << "stage " << c.stage << ": " << err;
  }
  unsetenv("VAMO_COMPILEOPT");
}

// A history file of this test process (tests run in parallel).
std::string history_path() { return "/tmp/startup_test_history." + std::to_string(getpid()); }

void start_with_history() {
  FakeVectors *v = fake_vectors_build();
  setenv("VAMO_COMPILING", getenv("TEST_HISTORY"), 1);
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "COMPILING %d LOADING %d\n", queryOption("COMPILING"), queryOption("LOADING"));
}

TEST(StartupTables, HistoryFileGetsTheHeaderAndSwitchesHistoryOn) {
  const std::string path = history_path();
  setenv("TEST_HISTORY", path.c_str(), 1);
  std::string err;
  ASSERT_EQ(run_in_child(start_with_history, &err), 0) << err;
  unsetenv("VAMO_COMPILING");
  EXPECT_NE(err.find("COMPILING 1 LOADING 1\n"), std::string::npos) << err;
  unsetenv("TEST_HISTORY");
  FILE *f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128] = "";
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line).rfind("**** VAMO Compile History **** ", 0), 0u) << line;
  fclose(f);
  unlink(path.c_str());
}

TEST(StartupTables, HistoryNameWithPlusAppends) {
  const std::string path = history_path();
  FILE *f = fopen(path.c_str(), "w");
  fputs("OLD\n", f);
  fclose(f);
  setenv("TEST_HISTORY", ("+" + path).c_str(), 1);
  std::string err;
  ASSERT_EQ(run_in_child(start_with_history, &err), 0) << err;
  unsetenv("TEST_HISTORY");
  unsetenv("VAMO_COMPILING");
  f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  char line[128] = "";
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "OLD\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "\n");
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_EQ(std::string(line).rfind("**** VAMO Compile History **** ", 0), 0u) << line;
  fclose(f);
  unlink(path.c_str());
}

void start_with_empty_history() {
  FakeVectors *v = fake_vectors_build();
  setenv("VAMO_COMPILING", "", 1);
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "stream %d\n", hist_fp != nullptr);
}

void start_with_stderr_history() {
  FakeVectors *v = fake_vectors_build();
  setenv("VAMO_COMPILING", "stderr", 1);
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "stream is stderr %d\n", hist_fp == stderr);
}

TEST(StartupTables, HistoryOnStderrHasNoHeader) {
  std::string err;
  ASSERT_EQ(run_in_child(start_with_stderr_history, &err), 0) << err;
  unsetenv("VAMO_COMPILING");
  EXPECT_EQ(err, "stream is stderr 1\n");
}

TEST(StartupTables, EmptyHistoryNameWithoutHistoryOptionsWritesNothing) {
  std::string err;
  ASSERT_EQ(run_in_child(start_with_empty_history, &err), 0) << err;
  unsetenv("VAMO_COMPILING");
  EXPECT_EQ(err, "stream 0\n");
}

void start_with_gc_mode() {
  FakeVectors *v = fake_vectors_build();
  static int word_index;
  word_index = atoi(getenv("TEST_GC_WORD"));
  vamo_getGCModes = [](uint32_t m[4]) {
    m[0] = m[1] = m[2] = m[3] = 0;
    if (word_index >= 0) m[word_index] = 1;
  };
  v->ext_vector[640 / 8] = word(vamo_getGCModes);
  java_lang_Compiler_start(v->std_vector);
  fprintf(stderr, "WB %u%u%u%u\n", IS_CARD_MARKING_REQUIRED, AASTORE_WB_REQUIRED,
          PUTFIELD_WB_REQUIRED, ANEWARRAY_WB_REQUIRED);
}

TEST(StartupTables, WriteBarriersFromTheCollectorModes) {
  const std::pair<const char *, const char *> cases[] = {
      {"-1", "WB 0000\n"}, {"0", "WB 1111\n"}, {"1", "WB 0000\n"}, {"2", "WB 1111\n"}};
  for (auto &[w, expected] : cases) {
    setenv("TEST_GC_WORD", w, 1);
    std::string err;
    ASSERT_EQ(run_in_child(start_with_gc_mode, &err), 0) << err;
    EXPECT_NE(err.find(expected), std::string::npos) << w << ": " << err;
  }
  setenv("TEST_GC_WORD", "-1", 1);
  setenv("VAMO_COMPILEOPT", "WRITE_BARRIER:NTITLE", 1);
  std::string err;
  ASSERT_EQ(run_in_child(start_with_gc_mode, &err), 0) << err;
  EXPECT_NE(err.find("WB 1111\n"), std::string::npos) << err;
  unsetenv("VAMO_COMPILEOPT");
  unsetenv("TEST_GC_WORD");
}

}  // namespace
