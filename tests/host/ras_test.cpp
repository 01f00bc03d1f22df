// The diagnostic record, the dump entry, per-process file names and the thread attach hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "codegen/thread_setup.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/ras.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "runtime/invokers.h"
#include "support/fake_vectors.h"
#include "support/fake_vm.h"

namespace {

TEST(Ras, RecordLayoutAndHandOverThroughTheExtendedVector) {
  static_assert(offsetof(JitRasRecord, magic) == 8);
  static_assert(offsetof(JitRasRecord, length) == 16);
  static_assert(offsetof(JitRasRecord, version) == 20);
  static_assert(offsetof(JitRasRecord, tree_root) == 24);
  static_assert(offsetof(JitRasRecord, callpoint) == 32);
  // The vector is 1096 bytes, or 137 doublewords, and starts as zeros, so a nonzero doubleword
  // 1040 / 8 = 130 would reveal an early write.
  uint64_t ext[1096 / 8] = {};
  // Emptied first, so that the count of 1 below belongs to jit_ras_init alone.
  link_drop_queued_stores();
  jit_ras_init(ext);
  EXPECT_EQ(memcmp(jitRas.eye_catcher, "JITRAS\0\0", 8), 0);
  EXPECT_EQ(jitRas.magic[0], 0xaa55aa55u);
  EXPECT_EQ(jitRas.magic[1], 0xaa55aa55u);
  EXPECT_EQ(jitRas.length, 72u);
  EXPECT_EQ(jitRas.version, 0x10000u);
  EXPECT_EQ(jitRas.tree_root, reinterpret_cast<uint64_t>(get_avl_tree_root_addr()));
  EXPECT_EQ(jitRas.callpoint, reinterpret_cast<uint64_t>(invokerFromMMI_callpoint));
  EXPECT_NE(jitRas.callpoint, 0u);
  for (uint8_t b : jitRas.zero) EXPECT_EQ(b, 0);
  // Queued, not written: the word appears only when the compiler attaches.
  EXPECT_EQ(ext[1040 / 8], 0u);
  EXPECT_EQ(link_queued_stores(), 1);
  // The vector is a local of this test, so the queued store must not outlive it.
  link_drop_queued_stores();
}

std::string printed;
void *print_context;
void print(void *context, const char *tag, const char *text) {
  print_context = context;
  printed = std::string(tag) + "|" + text;
}

TEST(Ras, DumpRoutineReportsThroughThePrintRoutine) {
  int context;
  jit_DumpRoutine(nullptr, nullptr, nullptr, nullptr, print, nullptr, &context);
  EXPECT_EQ(print_context, &context);
  // Only the text after the first bar is compared; the tag is left open.
  EXPECT_EQ(printed.substr(printed.find('|') + 1), "JIT dump routine is not yet implemented.\n");
}

// Runs in a child process, so the install and the option do not leak into other tests. Its
// findings are printed as 0 or 1 on standard error, which the parent compares.
void timestamped_files() {
  fake_vm_install();
  setCompileOptions("FTIMESTAMP");
  FILE *f = jit_pid_fopen("/tmp/ras_test_file", "w");
  std::string suffix = jit_pid_suffix();
  std::string full = "/tmp/ras_test_file" + suffix;
  // The suffix is a dot, the process id, and 16 more characters of which the first is a dot. For
  // process id 1234 that makes 1 + 4 + 16 = 21 characters. rfind from position 0 tests for a
  // prefix.
  fprintf(stderr, "opened %d suffix_ok %d exists %d\n", f != nullptr,
          suffix.rfind("." + std::to_string(getpid()) + ".", 0) == 0 && suffix.size() == 1 +
              std::to_string(getpid()).size() + 16,
          access(full.c_str(), F_OK) == 0);
  if (f) fclose(f);
  // A name that already carries the suffix is kept.
  FILE *g = jit_pid_fopen(full.c_str(), "a");
  std::string twice = full + suffix;
  fprintf(stderr, "kept %d\n", g && access(twice.c_str(), F_OK) != 0);
  if (g) fclose(g);
  unlink(full.c_str());
}

TEST(Ras, TimestampOptionGivesEveryFileTheSameSuffix) {
  std::string err;
  ASSERT_EQ(run_in_child(timestamped_files, &err), 0) << err;
  EXPECT_EQ(err, "opened 1 suffix_ok 1 exists 1\nkept 1\n");
}

uint8_t fake_stack[64];
void *stack_top_of(void *sys) {
  // Only the system-thread part is accepted.
  return *static_cast<uint64_t *>(sys) == 0x5359535448524421ull ? fake_stack : nullptr;
}

TEST(ThreadSetup, AttachSetsTheStackLimitAndTheZeroDoubleword) {
  fake_vm_install();
  auto saved = vamo_sysThreadStackTop;
  vamo_sysThreadStackTop = stack_top_of;
  alignas(16) static uint8_t mem[EE_SIZE];
  // The fill makes sure that the zero doubleword checked below was really written and was not zero
  // from the start.
  memset(mem, 0x77, sizeof mem);
  auto *ee = reinterpret_cast<ExecEnv *>(mem);
  // stack_top_of answers only if this value is the first thing it reads, so the test fails if the
  // hook passes some other address.
  ee->sys[0] = 0x5359535448524421ull;
  EXPECT_EQ(jit_CompilerTLSAlloc(ee), 0);
  EXPECT_EQ(ee->stack_limit, reinterpret_cast<uint64_t>(fake_stack) + 18432);
  EXPECT_EQ(ee->zero_doubleword, 0u);
  EXPECT_EQ(jit_CompilerTLSRelease(ee), 0);
  vamo_sysThreadStackTop = saved;
}

}  // namespace
