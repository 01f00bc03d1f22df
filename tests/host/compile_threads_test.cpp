// Compile requests from several threads at once, with recompilation requests on an installed
// method from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/method_setup.h"
#include "host/placeholders.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// Methods whose name ends in an odd digit fail in emission: they end refused.
int emit_even(minfo *mi) {
  // The last character decides the outcome, so the name must not be empty. "hot0" gives 0 and goes
  // on to cc_emit, while a name ending in 7 gives 1 and returns failure.
  const char *name = mi->mb->name;
  size_t n = strlen(name);
  if ((name[n - 1] - '0') % 2) return 1;
  return cc_emit(mi);
}
void gate(void *, MethodBlock *) {}
void no_back_patch(MethodBlock *, void *, int) {}

TEST(CompileThreads, RequestsAndRecompilationsDoNotDeadlock) {
  cc_test_setup();
  cc_stages_succeed();
  jit_compile_stages.emitCodeDriver = emit_even;
  jit_compile_stages.PatchCompiledCodeToGate = gate;
  jit_compile_stages.InvokeBackPatch = no_back_patch;
  jit_compile_stages.sync_buffer = [](void *, uint64_t) {};
  jit_compile_stages.PatchCodeToRecompiledCode = [](void *, void *) {};
  cc_trace_active(false);  // trace records are not the point here

  MethodBlock *hot = cc_method("T", "hot0", "()V");
  cc_new_method_state(hot);
  // The hot method has to be installed before any thread starts, because the recompiler thread
  // works on it from its first round.
  ASSERT_EQ(_jit_fast_compile(hot, fake_vm_ee(), nullptr, 0, 0, nullptr), 0);

  constexpr int kThreads = 4, kRounds = 1000;
  ClassBlock *classes[kThreads];
  for (int t = 0; t < kThreads; t++) {
    char name[16];
    snprintf(name, sizeof name, "T%d", t);
    classes[t] = cc_class(name, kRounds);
    for (int i = 0; i < kRounds; i++) cc_new_method_state(&classes[t]->methods[i]);
  }
  std::atomic<bool> stop{false};
  std::thread recompiler([&] {
    fake_vm_ee();
    for (int i = 0; i < kRounds; i++) recompile_mb_invoker_with_lock(nullptr, hot);
    stop = true;
  });
  std::vector<std::thread> workers;
  // Each worker compiles the methods of its own class, so workers meet only on the shared locks
  // and on the hot method.
  for (int t = 0; t < kThreads; t++) {
    workers.emplace_back([&, t] {
      ExecEnv *ee = fake_vm_ee();
      for (int i = 0; i < kRounds; i++) {
        MethodBlock *mb = &classes[t]->methods[i];
        _jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr);
        // Of 1000 rounds, 125 also request the hot method, so four workers make 500 such requests
        // while the recompiler makes its 1000.
        if (i % 8 == 0) _jit_fast_compile(hot, ee, nullptr, 0, 0, nullptr);
      }
    });
  }
  // A deadlock would show as a hang in these joins, not as a failed expectation. The checks below
  // read the flags without a lock, which relies on every thread having ended.
  for (auto &w : workers) w.join();
  recompiler.join();
  EXPECT_TRUE(stop);

  for (int t = 0; t < kThreads; t++) {
    for (int i = 0; i < kRounds; i++) {
      MethodBlock *mb = &classes[t]->methods[i];
      bool installed = mb->access & ACC_COMPILED;
      bool refused = mb->jit_flags & MBJ_REFUSED;
      // Comparing two bools for inequality demands exactly one of them: a method left neither
      // installed nor refused fails here too.
      EXPECT_NE(installed, refused) << mb->clazz->name << "." << mb->name;
      EXPECT_EQ(installed, i % 2 == 0) << mb->clazz->name << "." << mb->name;
    }
  }
  // The hot method stays installed (or was left for a newer request) and is never refused.
  EXPECT_FALSE(hot->jit_flags & MBJ_REFUSED);
  EXPECT_TRUE(hot->access & ACC_COMPILED);
  // With all threads joined, a monitor still in use or a nonzero count would mean that some path
  // left without releasing it.
  EXPECT_FALSE(vamo_sysMonitorInUse(vamo_global_lock));
  EXPECT_FALSE(vamo_sysMonitorInUse(vamo_recompile_mb_update_lock));
  EXPECT_FALSE(vamo_sysMonitorInUse(vamo_cha_lock));
  EXPECT_EQ(jitChaLockCount, 0u);
}

}  // namespace
