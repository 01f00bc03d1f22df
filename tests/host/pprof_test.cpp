// The polling profiler: its settings, the polling hooks, ranking, marking and recompilation,
// decay, thread creation and the shutdown handshake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/pprof.h"
#include "host/registry.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// Each test starts from a fresh registry and with the profiler's three flags at zero. They are
// globals: ThreadPollsAndEndsAtExit leaves ack_shutdown at 1, so without the reset the outcome of
// a test would depend on which tests ran before it.
class PProf : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    init_register_committed_code_md();
    pprofilerActive = 0;
    jvm_shutdown = 0;
    ack_shutdown = 0;
  }
  void TearDown() override {
    // A test opens the history only if it wants the messages there, so the file pointer tells
    // whether there is anything to close.
    if (hist_fp) cc_history_close();
    // CollectionOverTheRegistry registers records that live in its own stack frame and does not
    // take them out again. Dropping the root keeps the next test from walking into that dead
    // frame.
    avl_tree_root = nullptr;
  }
};

// A method with `hits` in its sample word, compiled (installed) or not.
MethodBlock *method(const char *cls, const char *name, uint32_t sample, bool compiled) {
  // The sample word is written after cc_new_method_state, so the value given here is the one the
  // profiler sees. A method counts as compiled here when it has both the access flag and an entry
  // address; the tests never jump to that address.
  MethodBlock *mb = cc_method(cls, name, "()V");
  cc_new_method_state(mb);
  mb->sample_word = sample;
  if (compiled) {
    mb->access |= ACC_COMPILED;
    mb->compiled_entry = reinterpret_cast<void *>(0x12340000);
  }
  return mb;
}

// One row: the option string (null for no options), the value the field must hold afterwards, and
// the exact text expected on standard error, empty when the setting is accepted.
struct Setting {
  const char *options;
  int32_t value;
  const char *message;
};

TEST_F(PProf, SettingsKeepTheirDefaultsOnBadValues) {
  const Setting cases[] = {
      {nullptr, 10, ""},
      {"POLL_SLEEP(25)", 25, ""},
      {"POLL_SLEEP(0)", 10, "Polling option POLL_SLEEP specified with invalid value: 0\n"},
      {"POLL_SLEEP(-3)", 10, "Polling option POLL_SLEEP specified with invalid value: -3\n"},
      {"POLL_SLEEP(x)", 10, "Polling option POLL_SLEEP requires an integer suboption\n"},
      {"POLL_SLEEP", 10, "Polling option POLL_SLEEP requires an integer suboption\n"},
  };
  for (const Setting &c : cases) {
    SCOPED_TRACE(c.options ? c.options : "(none)");
    cc_set_options(c.options);
    // The field is loaded with the default before the call, so a rejected setting shows as an
    // untouched field: POLL_SLEEP(25) turns 10 into 25, while POLL_SLEEP(0) leaves 10 and prints
    // the message.
    int32_t field = 10;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();  // the option store's own warning of a non-integer
    initializeConfiguration(&field, "POLL_SLEEP");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(field, c.value);
  }
}

TEST_F(PProf, HooksCountTwoAndClearOnlyTheCallingThreadsFlag) {
  MethodBlock *mb = method("C", "m", 0, true);
  ExecEnv *ee = fake_vm_ee();
  ExecEnv *other = nullptr;
  // The second environment is fetched on a thread of its own, because fake_vm_ee answers for the
  // calling thread. The pointer is used after that thread has ended, so the record must outlive
  // it.
  std::thread([&] { other = fake_vm_ee(); }).join();
  // The extra bits 0x5 show that a hook clears just the poll flag and leaves the rest of the word
  // alone.
  ee->poll_word = kPollFlag | 0x5;
  other->poll_word = kPollFlag;
  poll_inc_fn_entry(mb);
  EXPECT_EQ(mb->sample_word, 2u);
  EXPECT_EQ(ee->poll_word, 0x5u);
  EXPECT_EQ(other->poll_word, kPollFlag);
  poll_inc_fn_exit(mb);
  poll_inc_loop_backedge(mb);
  // Entry, exit and loop back-edge each add 2, so the three calls give 2 + 2 + 2 = 6.
  EXPECT_EQ(mb->sample_word, 6u);
  // The counter runs modulo 2^31; a marked method's counter no longer grows.
  mb->sample_word = 0x7ffffffe;
  // 0x7ffffffe + 2 would carry into bit 31, which is the mark. The carry has to be dropped, or a
  // long-running method would mark itself merely by overflowing.
  poll_inc_loop_backedge(mb);
  EXPECT_EQ(mb->sample_word, 0u);
  mb->sample_word = kSampleMarked | 7;
  poll_inc_fn_entry(mb);
  EXPECT_EQ(mb->sample_word, kSampleMarked | 7);
  poll_inc_fn_entry(nullptr);  // a null method block: only the flag
  EXPECT_EQ(getMethodInfo(nullptr), nullptr);
}

// Ranking: the methods' counters in visiting order, the list length, and the list afterwards (as
// indices into the visiting order, -1 for an empty entry).
struct Ranking {
  std::vector<uint32_t> hits;
  int length;
  std::vector<int> list;
};

// Feeds the records to markHotMethods one at a time and checks the list it builds by insertion. In
// the first case 5, 9, 7, 9, 1 arrive with room for three: the list goes from {0} to {1, 0} to {1,
// 2, 0}, the second 9 slots in below the first and pushes out the 5, giving {1, 3, 2}, and the 1
// finds no place.
TEST_F(PProf, RankingKeepsTheHottestInDescendingOrder) {
  const Ranking cases[] = {
      {{5, 9, 7, 9, 1}, 3, {1, 3, 2}},          // equal counters: the first visited ranks higher
      {{1, 2, 3, 4, 5}, 3, {4, 3, 2}},          // the list is capped
      {{4}, 3, {0, -1, -1}},                    // empty entries are passed over
      {{0, 3, 0}, 3, {1, -1, -1}},              // a counter of 0 never enters
      {{2, 2, 2}, 2, {0, 1}},                   // a tie with the last entry does not enter
      {{kSampleMarked | 6, 4}, 2, {0, 1}},      // the mark is not part of the counter
      {{3, 8}, 1, {1}},
  };
  for (const Ranking &c : cases) {
    std::vector<MethodBlock *> mbs;
    std::vector<cc_info> records(c.hits.size());
    PProfRecord rec{};
    // The list starts out all null, since an empty entry is what lets a method in without a
    // comparison against a ranked one. It is rebuilt for each case so that no ranking carries
    // over.
    std::vector<MethodBlock *> list(size_t(c.length), nullptr);
    rec.list = list.data();
    rec.list_length = c.length;
    for (size_t i = 0; i < c.hits.size(); i++) {
      mbs.push_back(method("R", ("m" + std::to_string(i)).c_str(), c.hits[i], true));
      records[i] = cc_info{};
      records[i].mb = mbs.back();
      markHotMethods(&records[i], 0, &rec);
    }
    for (int i = 0; i < c.length; i++) {
      MethodBlock *want = c.list[size_t(i)] < 0 ? nullptr : mbs[size_t(c.list[size_t(i)])];
      EXPECT_EQ(list[size_t(i)], want) << "entry " << i << " of case " << &c - cases;
    }
  }
  // A record without method is skipped.
  PProfRecord rec{};
  MethodBlock *slot = nullptr;
  rec.list = &slot;
  rec.list_length = 1;
  cc_info empty{};
  EXPECT_EQ(markHotMethods(&empty, 0, &rec), 0);
  EXPECT_EQ(slot, nullptr);
}

TEST_F(PProf, MarkingRecompilesCompiledMethodsAndReportsTheOthers) {
  cc_set_options("POLLING:SKIPRECOMP{S}{skipped}");
  cc_history_open();
  cc_record_patching();
  MethodBlock *hot = method("H", "hot", 12, true);
  MethodBlock *cold = method("H", "cold", 9, true);
  MethodBlock *interp = method("I", "interp", 15, false);
  MethodBlock *skipped = method("S", "skipped", 20, true);
  MethodBlock *marked = method("M", "marked", kSampleMarked | 30, true);
  // Every entry takes a different way through the marking: excluded by option, not compiled,
  // recompiled, already marked, under the minimum of 10 hits, and empty. The method already marked
  // stands before the cold one, so passing over it must not end the loop early.
  MethodBlock *list[] = {skipped, interp, hot, marked, cold, nullptr};
  // The fourth value is the list length, 6 here because the empty last entry is counted too.
  PProfRecord rec{fake_vm_ee(), 10, 100, 6, 10, 1, list};
  markForRecompile(&rec);
  // The whole history is compared, so this also proves that the marked method, the cold method and
  // the empty entry produce no line, although the marked one has the most hits.
  EXPECT_EQ(cc_history(),
            "POLL: 20 hits for: {S}{skipped}.()V. This method will -not- be recompiled because "
            "SKIPRECOMP was specified for it.\n"
            "POLL: 15 hits for: {I}{interp}.()V. This method is not currently compiled so it will "
            "not be recompiled at this point.\n"
            "POLL: 12 hits for: {H}{hot}.()V : recompiling\n");
  // The mark is added on top of the hits and does not replace them. It is also set on the two
  // methods that were reported but not recompiled; since marked methods are passed over, each of
  // them is reported just once.
  EXPECT_EQ(hot->sample_word, kSampleMarked | 12);
  EXPECT_EQ(interp->sample_word, kSampleMarked | 15);
  EXPECT_EQ(skipped->sample_word, kSampleMarked | 20);
  EXPECT_EQ(cold->sample_word, 9u);
  // Only the hot compiled method went to the gate, with the words a recompile request sets.
  std::vector<PatchCall> gates;
  for (const PatchCall &p : cc_patch_calls())
    if (p.what == "PatchCompiledCodeToGate") gates.push_back(p);
  ASSERT_EQ(gates.size(), 1u);
  EXPECT_EQ(gates[0].b, hot);
  EXPECT_EQ(hot->invocation_count, 0);
  EXPECT_EQ(hot->recompile_requests, 1);
  EXPECT_EQ(skipped->recompile_requests, 0);
  EXPECT_EQ(marked->recompile_requests, 0);
}

TEST_F(PProf, WithoutPollingNoLinesGoToStandardError) {
  cc_record_patching();
  MethodBlock *hot = method("H", "hot", 12, false);
  // An uncompiled method is enough here, because it takes the reporting branch and needs no
  // patching.
  MethodBlock *list[] = {hot};
  PProfRecord rec{fake_vm_ee(), 10, 100, 1, 10, 1, list};
  testing::internal::CaptureStderr();
  markForRecompile(&rec);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  cc_set_options("POLLING");
  // The first call has marked the method, and a marked method is passed over. Writing a plain 11
  // removes the mark so that the second call has something to report.
  hot->sample_word = 11;
  testing::internal::CaptureStderr();
  markForRecompile(&rec);
  // No history is open in this test, so with POLLING set the line goes to standard error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "POLL: 11 hits for: {H}{hot}.()V. This method is not currently compiled so it will "
            "not be recompiled at this point.\n");
}

TEST_F(PProf, CountersDecayByAQuarterKeepingTheMark) {
  // The new counter is (3 * n + 3) / 4, which rounds up: 10 gives 33 / 4 = 8 and 100 gives 303 / 4
  // = 75. Because of the rounding, counters of 1, 2 and 3 stay where they are. For 0x7fffffff the
  // product no longer fits in 32 bits, so that row fails if the arithmetic is done in 32 bits. The
  // mark is kept apart from the sum and put back.
  const uint32_t cases[][2] = {{10, 8},
                               {2, 2},
                               {1, 1},
                               {0, 0},
                               {100, 75},
                               {kSampleMarked | 10, kSampleMarked | 8},
                               {kSampleMarked, kSampleMarked},
                               {0x7fffffff, 0x60000000}};
  for (const auto &c : cases) {
    MethodBlock *mb = method("D", "m", c[0], true);
    cc_info r{};
    r.mb = mb;
    clearSampleInformation(&r, 0, nullptr);
    EXPECT_EQ(mb->sample_word, c[1]) << std::hex << c[0];
  }
  cc_info none{};
  EXPECT_EQ(clearSampleInformation(&none, 0, nullptr), 0);
}

// A collection over the registry: rank, mark, recompile, decay, once per installed record.
TEST_F(PProf, CollectionOverTheRegistry) {
  cc_set_options(nullptr);
  cc_record_patching();
  MethodBlock *hot = method("H", "hot", 12, true);
  MethodBlock *warm = method("H", "warm", 6, true);
  cc_info records[2] = {};
  register_committed_code0(&records[0], hot, reinterpret_cast<void *>(0x100000),
                           reinterpret_cast<void *>(0x1000ff), reinterpret_cast<void *>(0x100010),
                           nullptr, nullptr, nullptr, nullptr);
  register_committed_code0(&records[1], warm, reinterpret_cast<void *>(0x200000),
                           reinterpret_cast<void *>(0x2000ff), reinterpret_cast<void *>(0x200010),
                           nullptr, nullptr, nullptr, nullptr);
  MethodBlock *list[10] = {};
  PProfRecord rec{fake_vm_ee(), 10, 100, 10, 10, 1, list};
  // Decay has to come after marking: 12 hits decay to 9, which is under the minimum of 10, so in
  // the other order the hot method would never be recompiled.
  scanSamples(&rec);
  EXPECT_EQ(list[0], hot);
  // Ranking applies no minimum, so a method with 6 hits still enters the list; the minimum counts
  // only when marking. Its counter then decays to (3 * 6 + 3) / 4 = 5.
  EXPECT_EQ(list[1], warm);
  EXPECT_EQ(hot->sample_word, kSampleMarked | 9);  // marked at 12, then (3 * 12 + 3) / 4
  EXPECT_EQ(warm->sample_word, 5u);
  EXPECT_EQ(hot->recompile_requests, 1);
  EXPECT_EQ(warm->recompile_requests, 0);
}

// ---- The thread ----

ExecEnv *created_ee;
std::vector<std::string> created;
// Takes the place of the VM's thread creation. It starts no thread, but joins the arguments into
// one string so that a test can compare them all at once.
ExecEnv *fake_create(ExecEnv *ee, const char *name, int priority, long stack, void (*entry)(void *),
                     void *arg, int kind) {
  created.push_back(std::string(name) + "|" + std::to_string(priority) + "|" +
                    std::to_string(stack) + "|" + (entry == pprofManager ? "pprofManager" : "?") +
                    "|" + std::to_string(reinterpret_cast<uintptr_t>(arg)) + "|" +
                    std::to_string(kind));
  return created_ee ? ee : nullptr;
}

// The VM block is addressed by byte offset, so the function pointer is copied in as raw bytes. The
// block is shared by the tests, and whoever sets the entry must set it back to null.
void set_thread_creation(void *fn) {
  memcpy(static_cast<char *>(fake_vm_ee()->vm_block) + kVmBlockThreadCreate, &fn, sizeof fn);
}

TEST_F(PProf, ThreadCreationThroughTheVmBlock) {
  set_thread_creation(reinterpret_cast<void *>(fake_create));
  struct Case {
    const char *options;
    bool succeed;
    bool asked;
    const char *message;
  };
  const Case cases[] = {
      {nullptr, true, false, ""},
      {"PPOLLING", true, true, ""},
      {"PPOLLING", false, true, "Unable to create thread\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options ? c.options : "(none)");
    cc_set_options(c.options);
    created.clear();
    created_ee = c.succeed ? fake_vm_ee() : nullptr;
    // The second case leaves the profiler active and the third expects it inactive after a failed
    // creation, so the flag is cleared for every case.
    pprofilerActive = 0;
    testing::internal::CaptureStderr();
    jit_pprof_initialize();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(created.size(), c.asked ? 1u : 0u);
    if (c.asked) {
      // In order: thread name, priority 5, stack size 0, the entry routine, a null argument and
      // kind 3.
      EXPECT_EQ(created[0], "JIT PProfiler thread|5|0|pprofManager|0|3");
    }
    EXPECT_EQ(jit_pprof_active(), c.asked && c.succeed ? 1 : 0);
  }
  set_thread_creation(nullptr);
}

std::vector<void (*)()> exit_hooks;
void record_exit_hook(void (*fn)()) { exit_hooks.push_back(fn); }

TEST_F(PProf, StageOneWithoutMastprofReturnsAtOnce) {
  exit_hooks.clear();
  auto saved = vamo_AtExit;
  vamo_AtExit = record_exit_hook;
  fake_vm_set_stage(1);
  // Called on the test's own thread, so the return itself is part of the check: if the manager
  // went on to its polling loop, the test would hang here. No exit hook may be registered on this
  // path either.
  pprofManager(nullptr);
  EXPECT_TRUE(exit_hooks.empty());
  fake_vm_set_stage(0);
  vamo_AtExit = saved;
}

std::vector<ExecEnv *> polled_threads;
// Replaces the VM's thread enumeration with a fixed list. The visitor receives the system-thread
// part of each environment, not the environment itself, and a nonzero answer from it ends the
// walk.
int enumerate(vamo_thread_visit_fn visit, void *arg) {
  for (ExecEnv *ee : polled_threads)
    if (visit(ee_sys(ee), arg)) break;
  return 0;
}

// The thread polls every thread, collects, registers its exit hook, and ends within a poll of the
// exit hook's request.
TEST_F(PProf, ThreadPollsAndEndsAtExit) {
  // A poll every 100 ms and a collection after 2 polls make one collection about every 200 ms, so
  // the 300 ms sleep further down reaches past one.
  cc_set_options("POLLING:POLL_SLEEP(100):POLL_COLLECTION(2)");
  cc_history_open();
  exit_hooks.clear();
  auto saved_atexit = vamo_AtExit;
  auto saved_enum = vamo_sysThreadEnumerateOver;
  vamo_AtExit = record_exit_hook;
  vamo_sysThreadEnumerateOver = enumerate;
  ExecEnv *java_thread = nullptr;
  std::thread([&] { java_thread = fake_vm_ee(); }).join();
  polled_threads = {java_thread};
  // Cleared before the profiler starts, so a flag seen later can only come from a poll.
  java_thread->poll_word = 0;
  std::atomic<bool> ended{false};
  std::thread profiler([&] {
    pprofManager(nullptr);
    ended = true;
  });
  while (exit_hooks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The profiler sets the flag from its own thread, so the word is read atomically; a plain read
  // could be hoisted out of the loop.
  while (!(__atomic_load_n(&java_thread->poll_word, __ATOMIC_RELAXED) & kPollFlag))
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(exit_hooks.size(), 1u);
  EXPECT_EQ(exit_hooks[0], stop_profiler);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // past a collection
  auto start = std::chrono::steady_clock::now();
  exit_hooks[0]();
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  profiler.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(ack_shutdown, 1);
  // Two poll periods of 0.1 s plus one second of slack for a loaded machine.
  EXPECT_LT(seconds, 2 * 0.1 + 1.0);
  // The settings not given in the options appear with their default of 10. There is no second
  // line, because the registry is empty and the collection finds nothing to recompile.
  EXPECT_EQ(cc_history(),
            "POLL: Polling Manager Started. Sample rate: 100ms. Polls before Collection:2, Max "
            "recompiled methods 10, Min hits 10\n");
  vamo_AtExit = saved_atexit;
  vamo_sysThreadEnumerateOver = saved_enum;
}

// Lock order under load: the profiler ranks and recompiles under the registry's writer lock (the
// method-update lock inside it) while four threads compile, install and recompile methods.
TEST_F(PProf, CollectionsWhileThreadsCompileDoNotDeadlock) {
  cc_stages_succeed();
  // The patching stages become empty functions, so the load falls on the locks, the counters and
  // the compile bookkeeping, and no code is really patched.
  jit_compile_stages.PatchCompiledCodeToGate = [](void *, MethodBlock *) {};
  jit_compile_stages.InvokeBackPatch = [](MethodBlock *, void *, int) {};
  jit_compile_stages.sync_buffer = [](void *, uint64_t) {};
  jit_compile_stages.PatchCodeToRecompiledCode = [](void *, void *) {};
  cc_trace_active(false);
  cc_set_options("POLL_SLEEP(1):POLL_COLLECTION(2):POLL_MINHITS(4):POLL_MAXRECOMPILE(8)");
  exit_hooks.clear();
  auto saved_atexit = vamo_AtExit;
  auto saved_enum = vamo_sysThreadEnumerateOver;
  vamo_AtExit = record_exit_hook;
  vamo_sysThreadEnumerateOver = enumerate;
  // With no threads listed, a poll sets no flags. None are needed, since the workers call the
  // entry hook themselves.
  polled_threads.clear();

  constexpr int kThreads = 4, kMethods = 200, kRounds = 40;
  ClassBlock *classes[kThreads];
  for (int t = 0; t < kThreads; t++) {
    char name[16];
    snprintf(name, sizeof name, "P%d", t);
    // Each worker has a class of its own, so no two workers compile the same method; they meet
    // each other and the profiler only at the shared locks.
    classes[t] = cc_class(name, kMethods);
    for (int i = 0; i < kMethods; i++) cc_new_method_state(&classes[t]->methods[i]);
  }
  std::thread profiler([] { pprofManager(nullptr); });
  while (exit_hooks.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++) {
    workers.emplace_back([&, t] {
      ExecEnv *ee = fake_vm_ee();
      for (int round = 0; round < kRounds; round++) {
        for (int i = 0; i < kMethods; i++) {
          MethodBlock *mb = &classes[t]->methods[i];
          // Compiles, or recompiles a method the profiler sent back to its gate.
          _jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr);
          // Three calls add 6 hits, which is over the minimum of 4, so one round is enough to make
          // a method eligible for marking.
          for (int k = 0; k < 3; k++) poll_inc_fn_entry(mb);
          // Every sixteenth method is also sent back directly, 13 of the 200 in each round, so
          // recompile requests come from the workers as well as from the profiler.
          if (i % 16 == 0) recompile_mb_invoker(ee, mb);
        }
      }
    });
  }
  for (auto &w : workers) w.join();
  // The profiler is stopped only after the workers have been joined, so collections go on for as
  // long as there is compile load.
  exit_hooks[0]();
  profiler.join();
  int marked = 0, requests = 0;
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kMethods; i++) {
      MethodBlock *mb = &classes[t]->methods[i];
      if (mb->sample_word & kSampleMarked) marked++;
      requests += mb->recompile_requests;
    }
  // How many methods get marked depends on scheduling, so the test asks only that some were. The
  // main check is that the joins above return at all.
  EXPECT_GT(marked, 0);
  EXPECT_GT(requests, 0);
  vamo_AtExit = saved_atexit;
  vamo_sysThreadEnumerateOver = saved_enum;
}

}  // namespace
