// The compile entry: request rows, skip rules, the option snapshot, class initialisers, the stack
// guard and the allocation failures of the request's records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "runtime/compile_glue.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

// jit_mem_alloc is wrapped in this test program (tests/host/CMakeLists.txt) so that a chosen call
// fails: after `g_alloc_skip` more calls, the next one answers null.
extern "C" void *__real__Z13jit_mem_allocmi(uint64_t size, int type);
namespace {
int g_alloc_skip = -1;
}
extern "C" void *__wrap__Z13jit_mem_allocmi(uint64_t size, int type) {
  if (g_alloc_skip == 0) {
    g_alloc_skip = -1;
    return nullptr;
  }
  if (g_alloc_skip > 0) g_alloc_skip--;
  return __real__Z13jit_mem_allocmi(size, type);
}

namespace {

crinfo g_seen;       // the request as the front end saw it
minfo g_seen_mi;
int g_front_end_calls;

int g_preresolve_calls;
void counting_preresolve(MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *) {
  g_preresolve_calls++;
}

int capture_front_end(minfo *mi, ExecEnv *) {
  g_seen = *mi->crinfo;
  g_seen_mi = *mi;
  g_front_end_calls++;
  return 1;
}

uint64_t g_stack_top;
void *fake_stack_top(void *) { return reinterpret_cast<void *>(g_stack_top); }
uint32_t quick_start(void *, int what) { return what == 3 ? 1 : 0; }

// A thread whose stack has about 4000 bytes left above its limit.
__attribute__((noinline)) void set_low_stack() {
  volatile char here = 0;
  g_stack_top = reinterpret_cast<uint64_t>(&here) - kStackReserve - 4000;
}

class CompileEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    cc_record_patching();
    ee = fake_vm_ee();
    jit_compile_stages.JITTraverseByteCode = capture_front_end;
    jit_compile_stages.resolve_method_call_graph = counting_preresolve;
    memset(&g_seen, 0, sizeof g_seen);
    g_front_end_calls = 0;
    g_preresolve_calls = 0;
    mb = cc_method("C", "m", "(I)I");
    cc_new_method_state(mb);
  }
  void TearDown() override {
    cc_history_close();
    g_alloc_skip = -1;
    unsetenv("VAMO_COMPILECLINIT");
  }
  static void expect_refused(MethodBlock *m, void *plain) {
    EXPECT_EQ(m->invocation_count, 0xffff);
    EXPECT_FALSE(m->access & ACC_COMPILED);
    EXPECT_TRUE(m->jit_flags & MBJ_REFUSED);
    EXPECT_EQ(m->compiled_entry, static_cast<void *>(invokerFromJIT));
    EXPECT_EQ(m->invoker, plain);
    EXPECT_EQ(m->last_entry, nullptr);
  }
  // A method that has compiled code (as installation leaves it).
  void make_compiled(MethodBlock *m) {
    static uint32_t body[4];
    m->access |= ACC_COMPILED;
    m->jit_flags |= MBJ_COMPILED;
    m->compiled_entry = body;
    m->last_entry = body;
    m->invoker = cc_invoker("compiled");
  }
  int request(uint64_t xpc = 0) {
    return _jit_fast_compile(mb, ee, reinterpret_cast<void *>(0x1234), 1, xpc, nullptr);
  }
  ExecEnv *ee = nullptr;
  MethodBlock *mb = nullptr;
};

TEST_F(CompileEntry, PendingExceptionNeverCompiles) {
  struct Row {
    bool compiled;
    uint64_t xpc;
    int result;
    bool refused;
  } rows[] = {
      {false, 0, 1, true},    // refused for good
      {false, 12, 1, false},  // a transfer request leaves the method alone
      {true, 0, 0, false},    // the existing code is entered (and the call site patched)
      {true, 12, 1, false},
  };
  for (const Row &r : rows) {
    SetUp();
    if (r.compiled) make_compiled(mb);
    ee->pending_exception = 1;
    EXPECT_EQ(request(r.xpc), r.result) << r.compiled << " " << r.xpc;
    ee->pending_exception = 0;
    EXPECT_EQ(g_front_end_calls, 0);
    if (r.refused) {
      expect_refused(mb, cc_invoker("vamo_invokeJavaMethod"));
      EXPECT_TRUE(cc_traced(TP_TO_INTERPRETER));
    } else {
      EXPECT_FALSE(mb->jit_flags & MBJ_REFUSED);
      EXPECT_EQ(mb->access & ACC_COMPILED, r.compiled ? ACC_COMPILED : 0);
    }
    bool patched = !cc_patch_calls().empty() && cc_patch_calls()[0].what == "InvokeBackPatch";
    EXPECT_EQ(patched, r.result == 0);
  }
}

TEST_F(CompileEntry, RefusedAndNoTransferFlags) {
  // No further transfer requests: a transfer request answers 1 at once.
  mb->jit_flags |= MBJ_NO_XFER;
  EXPECT_EQ(request(20), 1);
  EXPECT_EQ(g_front_end_calls, 0);
  EXPECT_EQ(mb->compiled_entry, static_cast<void *>(SelectInvokerFromJIT));
  EXPECT_TRUE(cc_traces().empty());
  // A refused method: back to the interpreter, for ordinary and transfer requests alike.
  mb->jit_flags = MBJ_REFUSED;
  EXPECT_EQ(request(), 1);
  expect_refused(mb, cc_invoker("vamo_invokeJavaMethod"));
  EXPECT_EQ(g_front_end_calls, 0);
}

TEST_F(CompileEntry, LowStackAsksAgainLater) {
  vamo_sysThreadStackTop = fake_stack_top;
  set_low_stack();
  mb->invocation_count = 0;
  EXPECT_EQ(request(), 1);
  EXPECT_EQ(mb->invocation_count, 10);
  EXPECT_FALSE(mb->jit_flags & MBJ_REFUSED);
  EXPECT_EQ(g_front_end_calls, 0);
}

TEST_F(CompileEntry, LowStackInsideTheLockedPartRefusesForGood) {
  crinfo cr{};
  cr.mb = mb;
  cr.kind = CR_KIND_ORDINARY;
  cr.flags = CR_FLAG_FIRST | CR_FLAG_ALWAYS;
  vamo_sysThreadStackTop = fake_stack_top;
  set_low_stack();
  EXPECT_EQ(jit_compiler_entry(mb, ee, &cr, 0, nullptr), 1);
  EXPECT_TRUE(cc_traced(TP_LOW_STACK));
  EXPECT_TRUE(cc_traced(TP_COMPILE_FAILED));
  expect_refused(mb, cc_invoker("vamo_invokeJavaMethod"));
  EXPECT_EQ(ee->cci_head, nullptr);
  EXPECT_EQ(ee->exec_mode, 0u);
}

TEST_F(CompileEntry, CompiledMethodsAndRecompileRequests) {
  make_compiled(mb);
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_front_end_calls, 0);
  ASSERT_EQ(cc_patch_calls().size(), 1u);
  EXPECT_EQ(cc_patch_calls()[0].b, reinterpret_cast<void *>(0x1234));
  EXPECT_EQ(cc_patch_calls()[0].n, 1u);
  // A transfer request needs a transfer point at its pc.
  EXPECT_EQ(request(44), 1);
  // With a recompile request the method is compiled again.
  mb->recompile_requests = 1;
  EXPECT_EQ(request(), 1);  // every stage stands in: the compilation fails
  EXPECT_EQ(g_front_end_calls, 3);
  EXPECT_EQ(g_seen.flags, CR_FLAG_ALWAYS);  // not a first compilation
  EXPECT_TRUE(cc_traced(TP_COMPILE_FAILED));
  // ... unless recompilation is thread-unsafe by option.
  SetUp();
  cc_set_options("NTHREAD_SAFE_RECOMPILE");
  make_compiled(mb);
  mb->recompile_requests = 1;
  EXPECT_EQ(request(), 0);
  EXPECT_EQ(g_front_end_calls, 0);
}

TEST_F(CompileEntry, LevelsAndForcedOptions) {
  struct Row {
    bool quick;
    bool recompiled;
    const char *options;
    uint32_t level;
  } rows[] = {
      {true, false, nullptr, 2},
      {true, true, nullptr, 4},
      {true, false, "NQUICKCOMPILE", 4},
      {false, false, nullptr, 4},
  };
  for (const Row &r : rows) {
    SetUp();
    cc_set_options(r.options);
    if (r.quick) vamo_xeGetState = quick_start;
    if (r.recompiled) mb->sample_word = 0x80000000u;
    EXPECT_EQ(request(), 1);
    ASSERT_EQ(g_front_end_calls, 3);
    EXPECT_EQ(g_seen.optlevel, r.level);
    EXPECT_EQ(g_seen.kind, CR_KIND_ORDINARY);
    if (r.level == 2) {
      EXPECT_EQ(g_seen.options[0], kQuickForcedOptions0);
      EXPECT_EQ(g_seen.options[1], kQuickForcedOptions1);
    } else {
      EXPECT_EQ(g_seen.options[0] & kQuickForcedOptions0, 0u);
      EXPECT_EQ(g_seen.options[1] & kFullForcedOptions1, kFullForcedOptions1);
    }
  }
}

TEST_F(CompileEntry, RequestFlags) {
  EXPECT_EQ(request(), 1);
  EXPECT_EQ(g_seen.flags, CR_FLAG_FIRST | CR_FLAG_ALWAYS);
  EXPECT_EQ(g_seen.entry_copy, static_cast<void *>(SelectInvokerFromJIT));
  SetUp();
  EXPECT_EQ(request(8), 1);
  EXPECT_EQ(g_seen.flags, CR_FLAG_FIRST | CR_FLAG_ALWAYS | CR_FLAG_XFER);
  EXPECT_EQ(g_seen_mi.flags & MI_XFER, MI_XFER);
  EXPECT_EQ(g_seen_mi.xfer_pc, 8u);
  // A failed transfer compile of a method without code: no further transfer requests.
  EXPECT_TRUE(cc_traced(TP_XFER_FAILED));
  EXPECT_TRUE(mb->jit_flags & MBJ_NO_XFER);
  EXPECT_FALSE(mb->jit_flags & MBJ_REFUSED);
}

TEST_F(CompileEntry, RecordsOfTheRequestMissing) {
  // The unresolved-entry table, the recovery buffer and the chain record are the request's first
  // three allocations; the chain record alone has a trace point.
  for (int k = 0; k < 3; k++) {
    SetUp();
    g_alloc_skip = k;
    EXPECT_EQ(request(), 1) << k;
    EXPECT_EQ(mb->invocation_count, 2000) << k;
    EXPECT_EQ(cc_traced(TP_NO_REQUEST_MEMORY), k == 2) << k;
    EXPECT_EQ(g_front_end_calls, 0);
    EXPECT_FALSE(mb->jit_flags & MBJ_REFUSED);
    EXPECT_EQ(ee->cci_head, nullptr);
    EXPECT_FALSE(jit_monitor_entered(ee, vamo_global_lock));
  }
}

TEST_F(CompileEntry, SkipRules) {
  struct Row {
    const char *options;
    uint16_t code_length, handlers;
    uint64_t xpc;
    bool compiled;  // the pipeline ran
    const char *history;
    const char *out;
  } rows[] = {
      {"SKIP", 8, 0, 0, false, "Skipped Compiling {C}{m}\n", ""},
      {"SKIP:SKIP_OVERRIDE", 8, 0, 0, true, "", ""},
      {"SKIP(quiet)", 8, 0, 0, false, "", ""},
      {"SKIPLARGE", 2048, 513, 0, false, "", "Skipped Compiling Large Method {C}{m}\n"},
      {"SKIPLARGE", 2048, 512, 0, true, "", ""},
      {"SKIPLARGE(quiet)", 2048, 513, 0, false, "", ""},
  };
  for (const Row &r : rows) {
    SetUp();
    cc_set_options(r.options);
    cc_history_open();
    mb->code_length = r.code_length;
    mb->exception_table_length = r.handlers;
    testing::internal::CaptureStdout();
    EXPECT_EQ(request(r.xpc), 1) << r.options;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_front_end_calls > 0, r.compiled) << r.options;
    // A skipped method is not pre-resolved either: it runs as the interpreter runs it.
    EXPECT_EQ(g_preresolve_calls, r.compiled ? 1 : 0) << r.options;
    EXPECT_EQ(cc_history().find("Skipped"), std::string(r.history).empty() ? std::string::npos : 0)
        << r.options;
    if (*r.history) {
      EXPECT_EQ(cc_history(), r.history);
    }
    EXPECT_EQ(out, r.out) << r.options;
    expect_refused(mb, mb->exception_table_length ? cc_invoker("vamo_invokeJavaMethodWithCatch")
                                                  : cc_invoker("vamo_invokeJavaMethod"));
    cc_history_close();
  }
}

TEST_F(CompileEntry, TransferRefusedByNMMI2JIT) {
  cc_set_options("NMMI2JIT");
  EXPECT_EQ(request(16), 1);
  EXPECT_EQ(mb->invocation_count, 0xffff);
  EXPECT_TRUE(cc_traced(TP_NMMI2JIT));
  EXPECT_TRUE(cc_traced(TP_XFER_FAILED));
  EXPECT_TRUE(mb->jit_flags & MBJ_NO_XFER);
  EXPECT_EQ(g_front_end_calls, 0);
  EXPECT_EQ(g_preresolve_calls, 0);
}

TEST_F(CompileEntry, RefusedFlagInTheLockedPart) {
  // Set while the request waited for the lock (the entry test of step 4 passed before).
  crinfo cr{};
  cr.mb = mb;
  mb->jit_flags |= MBJ_REFUSED;
  EXPECT_EQ(jit_compiler_entry(mb, ee, &cr, 0, nullptr), 1);
  EXPECT_TRUE(cc_traced(TP_REFUSED));
  EXPECT_EQ(g_front_end_calls, 0);
  EXPECT_EQ(g_preresolve_calls, 0);
}

TEST_F(CompileEntry, DisabledGloballyAndForever) {
  compilation_disabled_globally_and_forever = 1;
  EXPECT_EQ(request(), 1);
  compilation_disabled_globally_and_forever = 0;
  expect_refused(mb, cc_invoker("vamo_invokeJavaMethod"));
  EXPECT_TRUE(mb->jit_flags & MBJ_NO_XFER);
  EXPECT_EQ(g_front_end_calls, 0);
}

TEST_F(CompileEntry, ClassInitialisersStayInterpretedUnlessExactlyYES) {
  struct Row {
    const char *value;
    int disabled;
  } rows[] = {{"YES", 0}, {"yes", 1}, {"YESS", 1}, {nullptr, 1}};
  MethodBlock *clinit = cc_method("C", "<clinit>", "()V");
  for (const Row &r : rows) {
    disable_clinit = 1;
    disable_clinit_inited = 0;
    if (r.value) setenv("VAMO_COMPILECLINIT", r.value, 1);
    else unsetenv("VAMO_COMPILECLINIT");
    EXPECT_EQ(isMethodDisabledFromBeingJITed(mb), 0);  // not a class initialiser: never read
    EXPECT_EQ(disable_clinit_inited, 0u);
    EXPECT_EQ(isMethodDisabledFromBeingJITed(clinit), r.disabled) << (r.value ? r.value : "unset");
    // Read once per process.
    setenv("VAMO_COMPILECLINIT", r.disabled ? "YES" : "no", 1);
    EXPECT_EQ(isMethodDisabledFromBeingJITed(clinit), r.disabled);
  }
  disable_clinit = 1;
  disable_clinit_inited = 0;
}

TEST_F(CompileEntry, EachSavedOptionSetsExactlyItsBit) {
  ASSERT_STREQ(crSaveOptions[0], "NINLINING");
  ASSERT_STREQ(crSaveOptions[31], "NTRIVINLINING");
  ASSERT_STREQ(crSaveOptions[32], "NCHA");
  ASSERT_STREQ(crSaveOptions[61], "ONEPASS_CODEGEN");
  // One option on by itself (a group name in an option text would switch its members on too).
  for (int k = 0; k < kSavedOptions; k++) {
    cc_set_options(nullptr);
    addOption(crSaveOptions[k], int(strlen(crSaveOptions[k])));
    crinfo cr{};
    jit_save_request_options(&cr);
    uint32_t want[2] = {0, 0};
    want[k / 32] = 1u << (k % 32);
    EXPECT_EQ(cr.options[0], want[0]) << crSaveOptions[k];
    EXPECT_EQ(cr.options[1], want[1]) << crSaveOptions[k];
  }
  // The quick-start forced bits name the options of the table.
  const char *quick[] = {"NMI_STATIC", "NMI_NONVIRTUAL", "NMI_VIRTUAL", "NMI_INTERFACE",
                         "NMI_RECUNFOLD", "NMI_VIRTUALRECURTION", "NMI_TRIVIAL_BY_CATTR",
                         "NMI_CLASSFLOW", "NQFSESCAPE", "NQIMPACT", "NSCHEDULE", "NCHAOPT",
                         "NDOPT", "NPREEXISTENCE"};
  cc_set_options(nullptr);
  for (const char *q : quick) addOption(q, int(strlen(q)));
  crinfo cr{};
  jit_save_request_options(&cr);
  EXPECT_EQ(cr.options[0], kQuickForcedOptions0);
  EXPECT_EQ(cr.options[1], kQuickForcedOptions1);
}

TEST_F(CompileEntry, SnapshotIsTakenAfterTheMethodFilters) {
  cc_set_options("NMI_STATIC{C}{m}:NQFSESCAPE{D}{*}");
  EXPECT_EQ(request(), 1);
  EXPECT_EQ(g_seen.options[0] & 2u, 2u);
  EXPECT_EQ(g_seen.options[1] & 2u, 0u);
}

TEST_F(CompileEntry, StackSpaceAndRecompiledMarks) {
  jit_compile_stack_top = 0;
  EXPECT_EQ(availableStackSpace(5000), 1);
  volatile char here = 0;
  jit_compile_stack_top = reinterpret_cast<uint64_t>(&here) - 3000;
  EXPECT_EQ(availableStackSpace(5000), 0);
  jit_compile_stack_top = 0;
  EXPECT_EQ(isRecompiledMethod(nullptr), 0);
  mb->sample_word = 0x7fffffff;
  EXPECT_EQ(isRecompiledMethod(mb), 0);
  mb->sample_word = 0x80000000u;
  EXPECT_EQ(isRecompiledMethod(mb), 1);
}

}  // namespace
