// Helpers for the tests of compile control (compile entry, locked compilation, pipeline driver,
// class hooks, persistent data):
//   cc_test_setup(): the fake VM, a fresh memory manager, the compile monitors (global compile
//     lock, method-update lock, class-hierarchy lock), distinct fake invokers in every invoker
//     slot, an empty option store, the default stage table, no history stream, trace points on
//     and recorded, and no chain record on the calling thread;
//   fake classes and methods; options from text; the recorded trace points; stages that succeed,
//     including an emission stage that puts a `blr` into code memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vmrecords.h"

struct minfo;

void cc_test_setup();
// Builds the option store from a compile and a debug option text (null: none).
void cc_set_options(const char *compile, const char *debug = nullptr);

// A class with n zeroed methods "m0", "m1", ... of signature "()V", static.
ClassBlock *cc_class(const char *name, int n_methods);
// A method of its own class.
MethodBlock *cc_method(const char *class_name, const char *name, const char *signature,
                       uint16_t access = ACC_STATIC);
// Sets a method up as the class-load hook would leave it (counting invoker, compile glue).
void cc_new_method_state(MethodBlock *mb);

// The fake invokers: one distinct function per slot.
void *cc_invoker(const char *slot);  // e.g. "vamo_invokeJavaMethod", "custom", "compiled"

// Trace points recorded since the last cc_test_setup or cc_trace_clear: their 24-bit ids.
std::vector<uint32_t> cc_traces();
bool cc_traced(uint32_t id);
int cc_trace_count(uint32_t id);
void cc_trace_clear();
// Switches every trace point on (the default after cc_test_setup) or off.
void cc_trace_active(bool on);

// A history stream in memory: hist_fp points to it; cc_history() answers what was written.
void cc_history_open();
std::string cc_history();
void cc_history_close();

// Stages that succeed: the front end makes an empty block table, the optimisers and register
// assignment do nothing, and emission puts a 16-byte body (blr first) into code memory and fills
// the thread's chain record (code start, end, entry, invoker cc_invoker("compiled")).
void cc_stages_succeed();
// The code start of the last body cc_emit made.
void *cc_last_body();
int cc_emit(minfo *mi);
int cc_ok(minfo *mi);
int cc_traverse_ok(minfo *mi, ExecEnv *ee);
uint32_t cc_regalloc_ok(minfo *mi);
int cc_qopt_ok(minfo *mi, int *sub_code);

// Recorders of the patching stages.
struct PatchCall {
  std::string what;
  void *a;
  void *b;
  uint64_t n;
};
std::vector<PatchCall> &cc_patch_calls();
void cc_record_patching();  // swaps the five patching stages for recorders
