// Helpers for the tests of compile control; see compile_support.h.
#include "support/compile_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/placeholders.h"
#include "host/recovery.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"

// The history helpers below own this stream while it is open. The set-up only nulls the pointer,
// so a test that opened a history has to close it before the next set-up.
extern FILE *hist_fp;

// The trace module's activity bytes and module record. Weak: start-up's own definitions take
// their place once they exist (same layout: the trace function at byte 0x20 of the record).
extern "C" {
// The set-up and cc_trace_active write the first 64 of these 256 bytes and leave the rest alone.
__attribute__((weak)) uint8_t JIT_UtActive[256];
__attribute__((weak)) uint8_t JIT_UtModuleInfo[64];
}

namespace {

// Held while a trace or patch call is recorded and while traces are read. cc_patch_calls hands out
// its vector without it, so read that list when no other thread is recording.
std::mutex g_mutex;
std::vector<uint32_t> g_traces;
std::vector<PatchCall> g_patches;
// Set by cc_emit and kept across cc_test_setup, so it means something only after an emission in
// the current test.
void *g_last_body;
char *g_history_buf;
size_t g_history_len;

// The low 8 bits of the trace word are dropped and the upper 24 kept as the id: 0x00012305 is
// stored as 0x000123.
void record_trace(void *, uint32_t word, const char *, ...) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_traces.push_back(word >> 8);
}

// Each N yields a separate function, and the differing return value keeps the bodies distinct, so
// a test can tell the slots apart by address.
template <int N>
int fake_invoker(void *, void *, int, void *) {
  return N;
}

struct InvokerSlot {
  const char *name;
  vamo_invoker_fn fn;
};
// cc_test_setup picks entries by position, so the order is fixed. "custom" and "compiled" at 13
// and 14 belong to no VM global, which is why the abstract invoker is at 15. Append new entries at
// the end.
const InvokerSlot kInvokers[] = {
    {"vamo_invokeJavaMethod", fake_invoker<1>},
    {"vamo_invokeSynchronizedJavaMethod", fake_invoker<2>},
    {"vamo_invokeJavaMethodWithCatch", fake_invoker<3>},
    {"vamo_invokeSynchronizedJavaMethodWithCatch", fake_invoker<4>},
    {"vamo_SelectInvokeJavaMethod", fake_invoker<5>},
    {"vamo_SelectInvokeSynchronizedJavaMethod", fake_invoker<6>},
    {"vamo_SelectInvokeJavaMethodWithCatch", fake_invoker<7>},
    {"vamo_SelectInvokeSynchronizedJavaMethodWithCatch", fake_invoker<8>},
    {"vamo_invokeLazyNativeMethod", fake_invoker<9>},
    {"vamo_SelectInvokeLazyNativeMethod", fake_invoker<10>},
    {"vamo_invokeJNINativeMethod", fake_invoker<11>},
    {"vamo_invokeJNISynchronizedNativeMethod", fake_invoker<12>},
    {"vamo_SelectInvokeJNINativeMethod", fake_invoker<13>},
    {"custom", fake_invoker<14>},
    {"compiled", fake_invoker<15>},
    {"vamo_invokeAbstractMethod", fake_invoker<16>},
    {"vamo_SelectInvokeJNISynchronizedNativeMethod", fake_invoker<17>},
};

void *no_custom_invoker(void *, void *, int) { return nullptr; }

// The meaning of a, b and n depends on the stage: a gate patch puts the method in b, while an
// invalidation leaves b null and puts the instruction word in n.
void record_patch(const char *what, void *a, void *b, uint64_t n) {
  std::lock_guard<std::mutex> g(g_mutex);
  g_patches.push_back({what, a, b, n});
}
void rec_back_patch(MethodBlock *mb, void *ret, int patch) {
  record_patch("InvokeBackPatch", mb, ret, uint64_t(patch));
}
void rec_to_recompiled(void *old_entry, void *new_entry) {
  record_patch("PatchCodeToRecompiledCode", old_entry, new_entry, 0);
}
void rec_to_gate(void *entry, MethodBlock *mb) { record_patch("PatchCompiledCodeToGate", entry, mb, 0); }
void rec_invalidate(void *address, uint32_t word) {
  record_patch("CallBackInvalidateCode", address, nullptr, word);
}
void rec_sync(void *address, uint64_t n) { record_patch("sync_buffer", address, nullptr, n); }

void no_op_minfo(minfo *) {}
void no_free(minfo *, uint32_t, bbattr **) {}
void no_resolve(MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *) {}

}  // namespace

// An unknown name aborts the test program, so a misspelt slot cannot pass as a null invoker in a
// comparison.
void *cc_invoker(const char *slot) {
  for (const auto &i : kInvokers)
    if (strcmp(i.name, slot) == 0) return reinterpret_cast<void *>(i.fn);
  fprintf(stderr, "cc_invoker: no slot %s\n", slot);
  abort();
}

// Call this before any other helper changes the stage table or the options: it puts both back to
// their defaults and would undo cc_stages_succeed, cc_record_patching or cc_set_options.
void cc_test_setup() {
  fake_vm_install();
  // The registry's records of earlier tests lie in the buffers the reset gives back.
  avl_tree_root = nullptr;
  mm_test_init();
  // The three monitors are made on the first set-up only and serve every later test in the
  // process.
  static bool monitors = false;
  if (!monitors) {
    vamo_global_lock = fake_vm_new_monitor("VAMO Global_Compile lock");
    vamo_recompile_mb_update_lock = fake_vm_new_monitor("VAMO MB UPDATE lock");
    vamo_cha_lock = fake_vm_new_monitor("VAMO CHA lock");
    monitors = true;
  }
  vamo_invokeJavaMethod = kInvokers[0].fn;
  vamo_invokeSynchronizedJavaMethod = kInvokers[1].fn;
  vamo_invokeJavaMethodWithCatch = kInvokers[2].fn;
  vamo_invokeSynchronizedJavaMethodWithCatch = kInvokers[3].fn;
  vamo_SelectInvokeJavaMethod = kInvokers[4].fn;
  vamo_SelectInvokeSynchronizedJavaMethod = kInvokers[5].fn;
  vamo_SelectInvokeJavaMethodWithCatch = kInvokers[6].fn;
  vamo_SelectInvokeSynchronizedJavaMethodWithCatch = kInvokers[7].fn;
  vamo_invokeLazyNativeMethod = kInvokers[8].fn;
  vamo_SelectInvokeLazyNativeMethod = kInvokers[9].fn;
  vamo_invokeJNINativeMethod = kInvokers[10].fn;
  vamo_invokeJNISynchronizedNativeMethod = kInvokers[11].fn;
  vamo_SelectInvokeJNINativeMethod = kInvokers[12].fn;
  vamo_invokeAbstractMethod = kInvokers[15].fn;
  vamo_SelectInvokeJNISynchronizedNativeMethod = kInvokers[16].fn;
  vamo_mmijGetCustomSelectInvoker = no_custom_invoker;
  vamo_getInitialMMIThreshold = nullptr;
  cc_set_options(nullptr);
  jit_reset_compile_stages();
  // Replaces just this one stage of the default table, so call graph resolution does nothing
  // unless a test installs its own.
  jit_compile_stages.resolve_method_call_graph = no_resolve;
  hist_fp = nullptr;
  compilation_disabled_globally_and_forever = 0;
  jitChaLockCount = 0;
  cha_all_records = nullptr;  // the database's records lay in the memory the reset gave back
  // Drops what an earlier test may have left on this thread, such as a chain record or a pending
  // exception.
  ExecEnv *ee = fake_vm_ee();
  ee->cci_head = nullptr;
  ee->pending_exception = 0;
  ee->exec_mode = 0;
  ee->jlf_head = nullptr;
  ee->compiling_flag = 0;
  fake_vm_set_stage(0);
  JitTraceFunction f = record_trace;
  memset(JIT_UtActive, 1, 64);
  memcpy(JIT_UtModuleInfo + 0x20, &f, sizeof f);
  // Both logs are emptied last, so nothing recorded during the set-up shows up in the test.
  cc_trace_clear();
  cc_patch_calls().clear();
}

// Wipes the whole option store first, so options do not add up over calls. The compile text is
// applied before the debug text, and null skips either one.
void cc_set_options(const char *compile, const char *debug) {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
  if (compile) setCompileOptions(compile);
  if (debug) setDebugOptions(debug);
}

// The class block starts 8 bytes into a 16-byte aligned allocation, so the returned pointer must
// not be passed to free. Nothing here releases these fixtures. n_methods has to fit in 16 bits;
// with 0 the method table stays null.
ClassBlock *cc_class(const char *name, int n_methods) {
  auto *raw = static_cast<char *>(aligned_alloc(16, CLASSBLOCK_ALLOC_SIZE));
  memset(raw, 0, CLASSBLOCK_ALLOC_SIZE);
  auto *cb = reinterpret_cast<ClassBlock *>(raw + 8);
  cb->name = strdup(name);
  cb->status = CLASS_LINKED | CLASS_PREPARED;
  cb->n_methods = static_cast<uint16_t>(n_methods);
  if (n_methods > 0) {
    cb->methods = static_cast<MethodBlock *>(calloc(n_methods, sizeof(MethodBlock)));
    for (int i = 0; i < n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      mb->clazz = cb;
      mb->name = strdup(("m" + std::to_string(i)).c_str());
      mb->signature = "()V";
      mb->access = ACC_STATIC;
      mb->code_length = 8;
    }
  }
  return cb;
}

// Overrides name, signature and access of method 0; the code length of 8 and the link back to the
// class stay as cc_class set them.
MethodBlock *cc_method(const char *class_name, const char *name, const char *signature,
                       uint16_t access) {
  ClassBlock *cb = cc_class(class_name, 1);
  MethodBlock *mb = &cb->methods[0];
  mb->name = strdup(name);
  mb->signature = strdup(signature);
  mb->access = access;
  return mb;
}

// The same glue address goes into both entry fields, once as a pointer and once as an integer.
void cc_new_method_state(MethodBlock *mb) {
  mb->compiled_entry = SelectInvokerFromJIT;
  mb->entry_copy = reinterpret_cast<uint64_t>(SelectInvokerFromJIT);
  mb->invoker = cc_invoker("vamo_SelectInvokeJavaMethod");
  mb->invocation_count = 0;
}

std::vector<uint32_t> cc_traces() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_traces;
}
bool cc_traced(uint32_t id) { return cc_trace_count(id) > 0; }
// Takes the lock itself, and the mutex is not recursive, so a caller such as cc_traced must not
// hold it.
int cc_trace_count(uint32_t id) {
  std::lock_guard<std::mutex> g(g_mutex);
  int n = 0;
  for (uint32_t t : g_traces) n += t == id;
  return n;
}
// The recorder does not look at these bytes; switching off works only where the code under test
// checks them before it traces.
void cc_trace_active(bool on) { memset(JIT_UtActive, on ? 1 : 0, 64); }

void cc_trace_clear() {
  std::lock_guard<std::mutex> g(g_mutex);
  g_traces.clear();
}

void cc_history_open() {
  g_history_buf = nullptr;
  g_history_len = 0;
  hist_fp = open_memstream(&g_history_buf, &g_history_len);
}
// A memory stream updates its buffer and length only on a flush or close, hence the flush first.
// Without a buffer the answer is empty.
std::string cc_history() {
  if (hist_fp) fflush(hist_fp);
  return g_history_buf ? std::string(g_history_buf, g_history_len) : std::string();
}
// The stream is closed before the buffer is freed because closing still writes to it. A second
// call does no harm.
void cc_history_close() {
  if (hist_fp) fclose(hist_fp);
  hist_fp = nullptr;
  free(g_history_buf);
  g_history_buf = nullptr;
  g_history_len = 0;
}

// Zero is the success answer for this and the next three stages.
int cc_ok(minfo *) { return 0; }
int cc_traverse_ok(minfo *, ExecEnv *) { return 0; }
uint32_t cc_regalloc_ok(minfo *) { return 0; }
int cc_qopt_ok(minfo *, int *) { return 0; }

void *cc_last_body() { return g_last_body; }

// Needs a chain record on the current thread, since the record is filled in without a null check.
// Answers 1 if code memory cannot be allocated, and then leaves the record and the last body
// unchanged.
int cc_emit(minfo *mi) {
  void *body = nullptr;
  if (!jit_code_mem_alloc(&body, mi, 16)) return 1;
  uint32_t words[4] = {0x4e800020, 0x60000000, 0x60000000, 0x60000000};  // blr; nop x3
  memcpy(body, words, sizeof words);
  CompiledCodeInfoT *rec = jit_current_chain_record();
  rec->code_start = body;
  // The end is inclusive: a 16-byte body at 0x1000 ends at 0x100f.
  rec->code_end = static_cast<char *>(body) + 15;
  rec->entry = body;
  rec->invoker = cc_invoker("compiled");
  g_last_body = body;
  return 0;
}

// Replaces eight entries of the stage table and leaves the others, including any patch recorders,
// as they are.
void cc_stages_succeed() {
  CompileStages &s = jit_compile_stages;
  s.JITTraverseByteCode = cc_traverse_ok;
  s.bytecode_optimization = cc_ok;
  s.set_unsimulated_stack_tops = no_op_minfo;
  s.method_regalloc = cc_regalloc_ok;
  s.set_stack_register_totals = no_op_minfo;
  s.free_BB_stack_regalloc = no_free;
  s.quadruple_optimization = cc_qopt_ok;
  s.emitCodeDriver = cc_emit;
}

// Answers the live list, not a copy, which lets the set-up and the tests clear it.
std::vector<PatchCall> &cc_patch_calls() { return g_patches; }

void cc_record_patching() {
  CompileStages &s = jit_compile_stages;
  s.InvokeBackPatch = rec_back_patch;
  s.PatchCodeToRecompiledCode = rec_to_recompiled;
  s.PatchCompiledCodeToGate = rec_to_gate;
  s.CallBackInvalidateCode = rec_invalidate;
  s.sync_buffer = rec_sync;
}
