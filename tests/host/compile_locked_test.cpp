// The locked compilation: retry levels, installation, recompilation, newer requests, version
// registration failures and the class-hierarchy verification.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/placeholders.h"
#include "host/recovery.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/versions.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "vmrecords.h"

namespace {

// What the front end saw in each attempt.
struct Attempt {
  // The whole flag word on entry, before the script changes it, so a test can see whether a flag
  // set in one attempt was cleared for the next.
  uint32_t flags;
  uint32_t level_marks;  // MI_REDUCED_OPT | MI_LAST_CHANCE bits of minfo.flags
};
std::vector<Attempt> g_attempts;
int g_raise_first;      // the next that many front-end calls leave with -1
int g_fail_all;         // the front end fails (1)
uint32_t g_set_flags;   // flags the front end sets in minfo.flags on its first call
int g_resolve_calls;
int g_glue_calls;

void record_attempt(minfo *mi) {
  g_attempts.push_back({mi->flags, mi->flags & (MI_REDUCED_OPT | MI_LAST_CHANCE)});
}

// The attempt is recorded first, so a size of 1 identifies the first call and an attempt that
// raises is still counted. The raise counter drops before jit_raise because control does not come
// back here. Raising takes precedence over the ordinary result from g_fail_all.
int scripted_front_end(minfo *mi, ExecEnv *) {
  record_attempt(mi);
  if (g_attempts.size() == 1 && g_set_flags) mi->flags |= g_set_flags;
  if (g_raise_first > 0) {
    g_raise_first--;
    jit_raise(JIT_FAIL_NOMEM);
  }
  return g_fail_all ? 1 : 0;
}

void counting_resolve(MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *) { g_resolve_calls++; }

// Native methods are generated through this stage instead of the bytecode front end, so their
// attempts are counted here and g_attempts stays empty for them.
int failing_glue(MethodBlock *, minfo **) {
  g_glue_calls++;
  return 1;
}

void *g_stack_top_seen;
bool g_held_global;
int checking_front_end(minfo *mi, ExecEnv *ee) {
  g_held_global = jit_monitor_entered(ee, vamo_global_lock);
  g_stack_top_seen = reinterpret_cast<void *>(jit_compile_stack_top);
  return scripted_front_end(mi, ee);
}
// A very low address puts the stack limit far below the running frames, so the low-stack guard
// passes while the value is still easy to recognise.
void *stack_top_of_thread(void *) { return reinterpret_cast<void *>(0x10000); }

// Fixture for whole requests through _jit_fast_compile. Several tests call SetUp again between
// rows to get a fresh method and default stages, so stage replacements, options and method fields
// must be set after that call. The script variables for versions and assumptions further down are
// not reset here; a test that uses them sets them itself.
class Locked : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    cc_record_patching();
    ee = fake_vm_ee();
    g_attempts.clear();
    g_raise_first = 0;
    g_fail_all = 0;
    g_set_flags = 0;
    g_resolve_calls = 0;
    g_glue_calls = 0;
    jit_compile_stages.resolve_method_call_graph = counting_resolve;
    mb = cc_method("P", "m", "(I)I");
    cc_new_method_state(mb);
  }
  void TearDown() override { cc_history_close(); }
  // An ordinary request with transfer pc 0. The answer is 0 when the caller can enter compiled
  // code and 1 when the method has to be run another way.
  int request(MethodBlock *m = nullptr) {
    return _jit_fast_compile(m ? m : mb, ee, reinterpret_cast<void *>(0x40), 1, 0, nullptr);
  }
  ExecEnv *ee = nullptr;
  MethodBlock *mb = nullptr;
};

// Each failing result lowers the level by one: no marks at level 2, MI_REDUCED_OPT at 1, and both
// marks at 0. After the third failure the method is refused and gets the plain invoker that
// matches its selecting one.
TEST_F(Locked, StandInsRunLevelsTwoOneZeroThenTheMethodIsInterpreted) {
  struct Row {
    uint16_t access;
    uint16_t handlers;
    const char *start_invoker;
    bool custom;
    const char *plain;
  } rows[] = {
      {ACC_STATIC, 0, "vamo_SelectInvokeJavaMethod", false, "vamo_invokeJavaMethod"},
      {ACC_STATIC | ACC_SYNCHRONIZED, 0, "vamo_SelectInvokeSynchronizedJavaMethod", false,
       "vamo_invokeSynchronizedJavaMethod"},
      {ACC_STATIC, 2, "vamo_SelectInvokeJavaMethodWithCatch", false, "vamo_invokeJavaMethodWithCatch"},
      {ACC_STATIC | ACC_SYNCHRONIZED, 1, "vamo_SelectInvokeSynchronizedJavaMethodWithCatch", false,
       "vamo_invokeSynchronizedJavaMethodWithCatch"},
      {ACC_STATIC | ACC_NATIVE, 0, "vamo_SelectInvokeLazyNativeMethod", false,
       "vamo_invokeLazyNativeMethod"},
      {ACC_STATIC | ACC_NATIVE | ACC_SYNCHRONIZED, 0, "vamo_SelectInvokeJNISynchronizedNativeMethod",
       false, "vamo_invokeJNISynchronizedNativeMethod"},
      {ACC_STATIC | ACC_NATIVE, 0, "vamo_SelectInvokeJNINativeMethod", true, "custom"},
      {ACC_STATIC | ACC_NATIVE, 0, "vamo_SelectInvokeJNINativeMethod", false,
       "vamo_invokeJNINativeMethod"},
  };
  for (const Row &r : rows) {
    SetUp();
    jit_compile_stages.JITTraverseByteCode = scripted_front_end;
    jit_compile_stages.JITGenNativeCode_glue = failing_glue;
    g_fail_all = 1;
    if (r.custom)
      vamo_mmijGetCustomSelectInvoker = [](void *, void *, int) { return cc_invoker("custom"); };
    mb->access = r.access;
    mb->exception_table_length = r.handlers;
    // The starting invoker matters as well as the access bits: the lazy and the JNI native rows
    // have equal access and handlers, yet must end with different plain invokers.
    mb->invoker = cc_invoker(r.start_invoker);
    // Taken after the method and its state exist, so the comparison below covers just the blocks
    // the request itself took and gave back.
    MmStats before = mm_stats();
    EXPECT_EQ(request(), 1);
    if (r.access & ACC_NATIVE) {
      EXPECT_EQ(g_glue_calls, 3) << r.plain;  // a glue result of 1 lowers the level
      EXPECT_EQ(g_resolve_calls, 0);
    } else {
      ASSERT_EQ(g_attempts.size(), 3u) << r.plain;
      EXPECT_EQ(g_attempts[0].level_marks, 0u);
      EXPECT_EQ(g_attempts[1].level_marks, MI_REDUCED_OPT);
      EXPECT_EQ(g_attempts[2].level_marks, MI_REDUCED_OPT | MI_LAST_CHANCE);
      // An ordinary failure result keeps the pre-resolution done before the first attempt, so
      // three attempts still mean one call. A non-local return makes it run again, as the next
      // test shows.
      EXPECT_EQ(g_resolve_calls, 1);
    }
    EXPECT_EQ(mb->invocation_count, 0xffff);
    EXPECT_FALSE(mb->access & ACC_COMPILED);
    EXPECT_EQ(mb->invoker, cc_invoker(r.plain));
    EXPECT_EQ(mb->compiled_entry, static_cast<void *>(invokerFromJIT));
    EXPECT_TRUE(mb->jit_flags & MBJ_REFUSED);
    EXPECT_EQ(cc_trace_count(TP_GEN_FAILED), 3);
    EXPECT_TRUE(cc_traced(TP_COMPILE_FAILED));
    // Everything the request made went back (the code pieces of the failed attempts included).
    MmStats after = mm_stats();
    EXPECT_EQ(after.used_blocks, before.used_blocks) << r.plain;
    EXPECT_EQ(avl_tree_root, nullptr);
    EXPECT_EQ(ee->cci_head, nullptr);
    EXPECT_EQ(ee->exec_mode, 0u);
    EXPECT_FALSE(jit_monitor_entered(ee, vamo_global_lock));
  }
}

// The first two attempts leave through jit_raise at levels 2 and 1, and the third returns 0 at
// level 0 and is installed. Each raise therefore costs a level just as a failing result does, and
// the printed line names the level that failed, not the one tried next.
TEST_F(Locked, LongjmpsTwiceThenInstalledAtLevelZero) {
  cc_stages_succeed();
  jit_compile_stages.JITTraverseByteCode = scripted_front_end;
  g_raise_first = 2;
  cc_set_options("COMPILING");
  testing::internal::CaptureStdout();
  EXPECT_EQ(request(), 0);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(g_attempts.size(), 3u);
  EXPECT_EQ(g_attempts[2].level_marks, MI_REDUCED_OPT | MI_LAST_CHANCE);
  char line[200];
  snprintf(line, sizeof line, "Failed longjmp=-1, optlevel=2, by Thread EE=%p {P/m}\n",
           static_cast<void *>(ee));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  snprintf(line, sizeof line, "Failed longjmp=-1, optlevel=1, by Thread EE=%p {P/m}\n",
           static_cast<void *>(ee));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_EQ(g_resolve_calls, 3);  // once before the first attempt, again after each return
  EXPECT_EQ(cc_trace_count(TP_LONGJMP), 2);
  EXPECT_TRUE(mb->access & ACC_COMPILED);
  EXPECT_EQ(mb->compiled_entry, cc_last_body());
}

// The first attempt sets the retry flag and fails, so the second runs at level 2 again with the
// flag cleared. The script sets it only once, so the later failures step down as usual: levels 2,
// 2, 1, 0, four attempts instead of three.
TEST_F(Locked, FailedSubroutineInliningKeepsTheLevelOnce) {
  jit_compile_stages.JITTraverseByteCode = scripted_front_end;
  g_fail_all = 1;
  g_set_flags = MI_RETRY_NOJSRINLINE;
  EXPECT_EQ(request(), 1);
  ASSERT_EQ(g_attempts.size(), 4u);
  EXPECT_EQ(g_attempts[0].level_marks, 0u);
  EXPECT_EQ(g_attempts[1].level_marks, 0u);
  EXPECT_FALSE(g_attempts[1].flags & MI_RETRY_NOJSRINLINE);
  EXPECT_EQ(g_attempts[2].level_marks, MI_REDUCED_OPT);
  EXPECT_EQ(g_attempts[3].level_marks, MI_REDUCED_OPT | MI_LAST_CHANCE);
}

// MI_GAVE_UP overrides the retry ladder: a single failed attempt is enough to refuse the method,
// without trying levels 1 and 0.
TEST_F(Locked, APassThatGaveUpStopsAtOnce) {
  jit_compile_stages.JITTraverseByteCode = scripted_front_end;
  g_fail_all = 1;
  g_set_flags = MI_GAVE_UP;
  EXPECT_EQ(request(), 1);
  EXPECT_EQ(g_attempts.size(), 1u);
  EXPECT_TRUE(mb->jit_flags & MBJ_REFUSED);
}

TEST_F(Locked, OnlyTheHolderOfTheGlobalLockCompiles) {
  jit_compile_stages.JITTraverseByteCode = checking_front_end;
  vamo_sysThreadStackTop = stack_top_of_thread;
  g_fail_all = 1;
  EXPECT_EQ(request(), 1);
  EXPECT_TRUE(g_held_global);
  EXPECT_EQ(g_stack_top_seen, reinterpret_cast<void *>(0x10000));
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_global_lock));
}

// A request made by a stage of another compilation on the same thread (the design allows it; our
// pre-resolution runs no Java code, so nothing makes one yet) compiles and leaves the outer
// compilation's records as they were.
MethodBlock *g_inner;
// Doubles as the nesting state: -1 before the inner request, -2 while it runs, then its result.
// Without the -2 the inner compile's front end would start another request, and so on without end.
int g_inner_result = -1;
CompiledCodeInfoT *g_outer_record;
int nesting_front_end(minfo *mi, ExecEnv *ee) {
  if (g_inner_result == -1) {
    g_outer_record = static_cast<CompiledCodeInfoT *>(ee->cci_head);
    g_inner_result = -2;  // the inner compilation's own front end does not nest again
    g_inner_result = _jit_fast_compile(g_inner, ee, nullptr, 0, 0, nullptr);
    // The inner compile pushes and pops its own record on the thread's chain. The outer record
    // must be the head again, the mode must still be compiling, and the outer work memory must
    // still be attached, since the outer attempt goes on using them.
    EXPECT_EQ(ee->cci_head, g_outer_record);
    EXPECT_EQ(ee->exec_mode, EXEC_COMPILING);
    EXPECT_NE(mi->wmem, nullptr);
  }
  return 0;
}

TEST_F(Locked, NestedRequestOnTheSameThread) {
  cc_stages_succeed();
  jit_compile_stages.JITTraverseByteCode = nesting_front_end;
  g_inner = cc_method("Q", "inner", "()V");
  cc_new_method_state(g_inner);
  g_inner_result = -1;
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_inner_result, 0);
  EXPECT_TRUE(g_inner->access & ACC_COMPILED);
  EXPECT_TRUE(mb->access & ACC_COMPILED);
  EXPECT_NE(mb->compiled_entry, g_inner->compiled_entry);
  EXPECT_EQ(ee->cci_head, nullptr);
  EXPECT_EQ(ee->exec_mode, 0u);
  // The inner request enters the global lock while this thread already holds it, so both entries
  // need their own exit before the lock counts as free.
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_global_lock));
}

// ---------------------------------------------------------------------------------------------
// Installation.

// An address as the history must print it: one "0x", lower-case digits.
std::string hex(const void *p) {
  char b[40];
  // Formatted from an integer because the text that %p produces is left to the C library, and the
  // history is compared character by character.
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return b;
}

TEST_F(Locked, InstallsTheBody) {
  cc_stages_succeed();
  cc_set_options("COMPILING");
  cc_history_open();
  mb->clazz->status = 0;
  EXPECT_EQ(request(), 0);
  void *body = cc_last_body();
  // Looked up by an address four bytes into the body: a record must be found for addresses inside
  // its code, not just for the entry.
  cc_info *record = search_committed_code0(static_cast<char *>(body) + 4);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mb, mb);
  EXPECT_EQ(record->entry, reinterpret_cast<uint64_t>(body));
  EXPECT_EQ(check_cc_valid(record), 1);
  EXPECT_EQ(mb->compiled_entry, body);
  // The entry is held in several places that must agree after installation: the two method fields,
  // entry_copy and the current version. last_entry is the one a later recompilation redirects
  // from.
  EXPECT_EQ(mb->last_entry, body);
  EXPECT_EQ(mb->entry_copy, reinterpret_cast<uint64_t>(body));
  EXPECT_EQ(mb->invoker, cc_invoker("compiled"));
  EXPECT_TRUE(mb->jit_flags & MBJ_COMPILED);
  EXPECT_TRUE(mb->jit_flags & MBJ_LEVEL4);
  EXPECT_TRUE(mb->jit_flags & MBJ_NO_XFER);  // no transfer points
  EXPECT_TRUE(mb->access & ACC_COMPILED);
  EXPECT_EQ(mb->clazz->status, 0x1u);  // the class has compiled code
  EXPECT_EQ(mb->recompile_requests, 0);
  cvinfo *v = jit_current_version(mb);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->entry, reinterpret_cast<uint64_t>(body));
  EXPECT_EQ(v->first_entry, reinterpret_cast<uint64_t>(body));
  EXPECT_EQ(v->level, 4u);
  // The call site of the request is patched to the new code.
  ASSERT_FALSE(cc_patch_calls().empty());
  EXPECT_EQ(cc_patch_calls().back().what, "InvokeBackPatch");
  EXPECT_EQ(cc_history(), "Compiling\t{P}{m} Full-compile \n" + hex(body) + "  \t{P}{m}\n\n");
  // Installation works under the class-hierarchy and method-update locks, and both have to be
  // released by the time the request answers.
  EXPECT_EQ(jitChaLockCount, 0u);
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_cha_lock));
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_recompile_mb_update_lock));
}

// The success line of COMPILING(verbose): the code range, the memory sizes and the method block,
// each address with one "0x".
TEST_F(Locked, VerboseHistoryLine) {
  cc_stages_succeed();
  cc_set_options("COMPILING(verbose)");
  cc_history_open();
  EXPECT_EQ(request(), 0);
  void *body = cc_last_body();
  std::string h = cc_history();
  std::string head = "Compiling\t{P}{m} Full-compile \n" + hex(body) + ":0x";
  std::string tail = ", mb : " + hex(mb) + "\t{P}{m}\n\n";
  ASSERT_EQ(h.substr(0, head.size()), head) << h;
  // Checked before the tail is cut off: with a shorter text the unsigned subtractions below would
  // wrap round and substr would throw.
  ASSERT_GE(h.size(), head.size() + tail.size());
  EXPECT_EQ(h.substr(h.size() - tail.size()), tail) << h;
  // The middle: the code end's digits, then the two memory sizes.
  std::string middle = h.substr(head.size(), h.size() - head.size() - tail.size());
  unsigned long long code_end = 0;
  int c = -1, w = -1, n = 0;
  // The head already ends in 0x, so the middle starts with bare hex digits. %n stores the number
  // of characters read but does not count as a conversion, hence 3. Comparing n with the size then
  // proves that nothing follows the second memory size.
  EXPECT_EQ(sscanf(middle.c_str(), "%llx, c: %d, w: %d%n", &code_end, &c, &w, &n), 3) << middle;
  EXPECT_EQ(size_t(n), middle.size()) << middle;
  EXPECT_GT(code_end, reinterpret_cast<uintptr_t>(body));
  EXPECT_GT(c, 0);
  EXPECT_GE(w, 0);
}

TEST_F(Locked, FailedCompileHistory) {
  cc_set_options("COMPILING");
  cc_history_open();
  EXPECT_EQ(request(), 1);
  EXPECT_EQ(cc_history(), "Compiling\t{P}{m} Full-compile \n0x(nil) Failed\t{P}{m}\n\n");
}

TEST_F(Locked, RecompilationBranchesFromTheOldEntry) {
  cc_stages_succeed();
  EXPECT_EQ(request(), 0);
  auto *old = static_cast<uint32_t *>(cc_last_body());
  // Asks for a recompile: the old code is patched to its gate, the request is counted, the
  // invocation count restarts and MBJ_COMPILED is cleared. The old entry remains known, so the
  // next compile can redirect it.
  recompile_mb_invoker(nullptr, mb);
  ASSERT_FALSE(cc_patch_calls().empty());
  EXPECT_EQ(cc_patch_calls().back().what, "PatchCompiledCodeToGate");
  EXPECT_EQ(cc_patch_calls().back().a, old);
  EXPECT_EQ(mb->recompile_requests, 1);
  EXPECT_EQ(mb->invocation_count, 0);
  EXPECT_FALSE(mb->jit_flags & MBJ_COMPILED);
  // Drops the calls recorded so far, so that the checks below can be met only by the second
  // compile.
  cc_patch_calls().clear();
  EXPECT_EQ(request(), 0);
  auto *fresh = static_cast<uint32_t *>(cc_last_body());
  ASSERT_NE(fresh, old);
  int64_t disp = reinterpret_cast<char *>(fresh) - reinterpret_cast<char *>(old);
  ASSERT_LT(disp < 0 ? -disp : disp, 0x7fffff);
  // Expected word of a relative branch: the opcode bits plus the byte distance cut to the bits of
  // 0x3fffffc. A distance of 0x100 gives 0x48000100, and -0x100 gives 0x4bffff00. The limit
  // asserted above keeps the distance well inside what this field can hold.
  EXPECT_EQ(old[0], 0x48000000u | (uint32_t(disp) & 0x3fffffcu));
  // The replaced instruction is one word, so four bytes at the old entry must be synchronised;
  // otherwise a processor could go on running the stale instruction it had already fetched.
  bool synced = false;
  for (auto &c : cc_patch_calls()) synced |= c.what == "sync_buffer" && c.a == old && c.n == 4;
  EXPECT_TRUE(synced);
  EXPECT_EQ(mb->compiled_entry, fresh);
  EXPECT_EQ(mb->recompile_requests, 0);
  // Two versions, the newer first.
  cvinfo *v = jit_current_version(mb);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->next, nullptr);
  EXPECT_EQ(v->entry, reinterpret_cast<uint64_t>(fresh));
  EXPECT_EQ(v->first_entry, reinterpret_cast<uint64_t>(fresh));
  EXPECT_EQ(v->next->entry, reinterpret_cast<uint64_t>(old));

  // An old entry beyond a direct branch's reach is left to the patch routine.
  recompile_mb_invoker(nullptr, mb);
  // 256 MB away, more than a signed 26-bit displacement can span. The address is made up and
  // belongs to no code, so the test relies on the compile passing it to the recorded patch routine
  // and not storing a branch there itself.
  char *far = reinterpret_cast<char *>(fresh) + 0x10000000;
  mb->last_entry = far;
  cc_patch_calls().clear();
  EXPECT_EQ(request(), 0);
  bool patched = false;
  for (auto &c : cc_patch_calls())
    patched |= c.what == "PatchCodeToRecompiledCode" && c.a == far && c.b == cc_last_body();
  EXPECT_TRUE(patched);
}

std::thread::id g_compiling_thread;
MethodBlock *g_recompiled;
// Emits the body first and then lets a second thread file a newer request. The join makes sure
// that request is in place before installation begins. It also requires the method-update lock to
// be free during emission, since the other thread could not finish otherwise.
int emit_with_a_request_from_another_thread(minfo *mi) {
  int r = cc_emit(mi);
  std::thread other([] {
    fake_vm_ee();
    recompile_mb_invoker_with_lock(nullptr, g_recompiled);
  });
  other.join();
  return r;
}

TEST_F(Locked, ARequestDuringTheCompileKeepsTheOldCode) {
  cc_stages_succeed();
  EXPECT_EQ(request(), 0);
  void *old = cc_last_body();
  recompile_mb_invoker(nullptr, mb);
  g_recompiled = mb;
  jit_compile_stages.emitCodeDriver = emit_with_a_request_from_another_thread;
  // Answers 0 although the new body is dropped, because the old code is still there to enter. The
  // newer request stays pending, so the method can be compiled again later.
  EXPECT_EQ(request(), 0);
  void *fresh = cc_last_body();
  EXPECT_EQ(mb->compiled_entry, old);
  EXPECT_EQ(mb->recompile_requests, 1);
  EXPECT_EQ(jitChaLockCount, 0u);
  EXPECT_FALSE(jit_monitor_entered(ee, vamo_recompile_mb_update_lock));
  // The fresh body was queued as invalid (no thread can run it) and is gone once the delayed
  // frees complete, which the request's own last memory calls do; the old one stays.
  free_unloaded_code_areas();
  EXPECT_EQ(search_committed_code0(fresh), nullptr);
  cc_info *record = search_committed_code0(old);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(check_cc_valid(record), 1);
}

int failing_version(minfo *) { return 1; }
int g_version_raises;
// Leaves by a raise for the first g_version_raises calls and then does the real registration, so a
// test can fail one attempt and let the next succeed.
int raising_version(minfo *mi) {
  if (g_version_raises > 0) {
    g_version_raises--;
    jit_raise(JIT_FAIL_NOMEM);
  }
  return register_a_version_info_to_manager(mi);
}

// Another thread can take the method-update lock (within a generous time).
bool lock_is_free_for_others() {
  // The check needs a second thread: a thread that already holds a monitor can enter it again, so
  // trying from the test's own thread would prove nothing. launch::async forces a new thread
  // instead of a deferred call.
  auto f = std::async(std::launch::async, [] {
    ExecEnv *other = fake_vm_ee();
    jit_monitor_enter(other, vamo_recompile_mb_update_lock);
    jit_monitor_exit(other, vamo_recompile_mb_update_lock);
    return true;
  });
  return f.wait_for(std::chrono::seconds(20)) == std::future_status::ready && f.get();
}

// An ordinary failure result from the stage, in contrast to the raise in the next test. By then
// the body already has a committed record, so failing means undoing that record as well as
// releasing the lock and refusing the method.
TEST_F(Locked, FailedVersionRegistration) {
  cc_stages_succeed();
  jit_compile_stages.register_a_version_info_to_manager = failing_version;
  EXPECT_EQ(request(), 1);
  EXPECT_TRUE(cc_traced(TP_VERSION_FAILED));
  EXPECT_TRUE(lock_is_free_for_others());
  EXPECT_TRUE(mb->jit_flags & MBJ_REFUSED);
  // Registered, never installed: queued for delayed freeing and gone once that completes.
  free_unloaded_code_areas();
  EXPECT_EQ(search_committed_code0(cc_last_body()), nullptr);
  EXPECT_EQ(avl_tree_root, nullptr);
  EXPECT_EQ(jitChaLockCount, 0u);
}

TEST_F(Locked, NonLocalReturnDuringVersionRegistration) {
  cc_stages_succeed();
  jit_compile_stages.register_a_version_info_to_manager = raising_version;
  g_version_raises = 1;
  EXPECT_EQ(request(), 0);  // the next level installs
  void *installed = cc_last_body();
  EXPECT_TRUE(lock_is_free_for_others());
  EXPECT_EQ(mb->compiled_entry, installed);
  cc_info *record = search_committed_code0(installed);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(check_cc_valid(record), 1);
  EXPECT_EQ(record->mb, mb);
  // The body of the first attempt went to delayed freeing, with its own record.
  free_unloaded_code_areas();
  // The same record must still answer for the installed body after the delayed frees. Getting
  // another one, or none, would mean that cleaning up the first attempt had touched the second
  // attempt's code.
  EXPECT_EQ(search_committed_code0(installed), record);
  int valid = 0;
  walk_committed_code([](cc_info *, int, void *n) {
    ++*static_cast<int *>(n);
    return 0;
  }, &valid, nullptr);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(jitChaLockCount, 0u);
}

// Assumption records the emission stage leaves.
int g_bind_failures;
// Stands for the check of a class-hierarchy assumption at installation. Null says the method no
// longer binds directly, so the assumption is broken; returning the method itself says it holds.
// Each broken answer uses up one failure.
MethodBlock *counting_bind(void *, ClassBlock *, MethodBlock *method) {
  if (g_bind_failures > 0) {
    g_bind_failures--;
    return nullptr;
  }
  return method;
}
uint32_t g_site_word;
bool g_with_site;
ClassBlock *g_assumed_class;
// Leaves one assumption per attempt, put at the head of the list in the minfo before the real
// emission. Attempts are recorded here because these tests keep the default front end. The site
// decides how a broken assumption is handled: with one the code is patched, without one the
// compile is repeated.
int emit_with_assumption(minfo *mi) {
  record_attempt(mi);
  auto *a = static_cast<cha_assumption *>(jit_mem_alloc(sizeof(cha_assumption), JIT_MEM_COMPILE));
  memset(a, 0, sizeof *a);
  a->cls = g_assumed_class;
  a->method = mi->mb;
  a->site = g_with_site ? &g_site_word : nullptr;
  a->word = 0x60000000;
  a->next = static_cast<cha_assumption *>(mi->cha_assumptions);
  mi->cha_assumptions = a;
  return cc_emit(mi);
}

// The site and its replacement word are enough to repair the code in place, so the patch routine
// receives both and the first attempt is installed without a retry.
TEST_F(Locked, BrokenAssumptionWithASiteIsPatched) {
  cc_stages_succeed();
  g_assumed_class = mb->clazz;
  g_with_site = true;
  g_bind_failures = 1;
  jit_compile_stages.emitCodeDriver = emit_with_assumption;
  jit_compile_stages.IsDirectBind = counting_bind;
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_attempts.size(), 1u);
  bool patched = false;
  for (auto &c : cc_patch_calls())
    patched |= c.what == "CallBackInvalidateCode" && c.a == &g_site_word && c.n == 0x60000000;
  EXPECT_TRUE(patched);
  EXPECT_TRUE(mb->access & ACC_COMPILED);
}

TEST_F(Locked, BrokenAssumptionWithoutASiteRetriesAtTheSameLevel) {
  cc_stages_succeed();
  g_assumed_class = mb->clazz;
  g_with_site = false;
  jit_compile_stages.emitCodeDriver = emit_with_assumption;
  jit_compile_stages.IsDirectBind = counting_bind;
  // One check is made per attempt, so 1 failure gives 2 attempts and 6 give 7. Seven attempts at
  // level 2 show that these retries do not use up the three levels.
  for (int failures : {1, 6}) {
    SetUp();
    cc_stages_succeed();
    jit_compile_stages.emitCodeDriver = emit_with_assumption;
    jit_compile_stages.IsDirectBind = counting_bind;
    g_bind_failures = failures;
    EXPECT_EQ(request(), 0);
    ASSERT_EQ(g_attempts.size(), size_t(failures + 1));
    for (auto &a : g_attempts) EXPECT_EQ(a.level_marks, 0u);  // always level 2
    EXPECT_TRUE(mb->access & ACC_COMPILED);
    EXPECT_EQ(jitChaLockCount, 0u);
  }
}

TEST_F(Locked, InterfaceAssumptionsAskForTheSingleImplementation) {
  cc_stages_succeed();
  g_assumed_class = nullptr;  // interface method: the stand-in answers "several" (status 2)
  g_with_site = false;
  jit_compile_stages.emitCodeDriver = emit_with_assumption;
  // A null class in the assumption leads to this check, where the status decides and not the
  // returned method, which is the same each time. With the counter at 2 the answers are 2, 2 and
  // 1, so the third attempt is installed.
  jit_compile_stages.IsDirectBindIntf = [](void *, MethodBlock *m, ClassBlock *, int *status,
                                           MethodBlock **) -> MethodBlock * {
    *status = g_bind_failures-- > 0 ? 2 : 1;
    return m;
  };
  g_bind_failures = 2;
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_attempts.size(), 3u);
}

}  // namespace
