// The invoker tests' world: VM, compiler, swapped stages, fixtures.
#include "compiled_world.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/code_memory.h"
#include "host/recovery.h"
#include "minfo.h"
#include "runtime/vm_entries.h"
#include "vm/invoke.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace rt {
namespace {

// One lock covers both maps. Tests put options in fixtures, the emission stage turns them into
// machine code during a compile, and codes keeps the result for tests to read back.
std::mutex fixtures_lock;
std::map<MethodBlock *, FixtureOptions> fixtures;
std::map<MethodBlock *, FixtureCode> codes;
StageSeen seen;

// The emission stage: the fixture registered for the method, in code memory of the compilation.
int emit_registered_fixture(minfo *mi) {
  auto *ee = vm_current_ee();
  std::lock_guard<std::mutex> hold(fixtures_lock);
  // Recorded before the lookup, so a compile that fails for want of a fixture still counts and
  // still shows the thread's state.
  seen.calls++;
  seen.mb = mi->mb;
  seen.compiling_flag = ee->compiling_flag;
  seen.jlf_head = ee->jlf_head;
  seen.mode = ee->exec_mode;
  auto it = fixtures.find(mi->mb);
  if (it == fixtures.end()) return 1;
  void *body = nullptr;
  if (!jit_code_mem_alloc(&body, mi, kFixtureBytes)) return 1;
  FixtureCode code = emit_fixture(body, mi->mb, it->second);
  if (code.error) return 1;
  // Reached only after a successful emission, so a failed recompile leaves the previous entry in
  // place.
  codes[mi->mb] = code;
  CompiledCodeInfoT *rec = jit_current_chain_record();
  // The chain record tells the runtime which address range belongs to this method and how to enter
  // it; here the entry is the first byte of the body.
  rec->code_start = body;
  rec->code_end = reinterpret_cast<void *>(code.end);
  rec->entry = body;
  rec->invoker = jit_invokerForCompiledMethod();
  return 0;
}

// The stages before emission do nothing and succeed: the fixture stands for their work.
void install_stages() {
  CompileStages &s = jit_compile_stages;
  s.resolve_method_call_graph = [](MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *) {};
  s.JITTraverseByteCode = [](minfo *, ExecEnv *) { return 0; };
  s.bytecode_optimization = [](minfo *) { return 0; };
  s.set_unsimulated_stack_tops = [](minfo *) {};
  s.method_regalloc = [](minfo *) -> uint32_t { return 0; };
  s.set_stack_register_totals = [](minfo *) {};
  s.free_BB_stack_regalloc = [](minfo *, uint32_t, bbattr **) {};
  s.quadruple_optimization = [](minfo *, int *) { return 0; };
  s.emitCodeDriver = emit_registered_fixture;
}

}  // namespace

bool boot() {
  static int state = 0;  // 0 not yet, 1 booted, 2 failed
  if (state == 0) {
    // Marked failed up front, so an early exit from any step below sticks: later calls return
    // false and do not boot a second time.
    state = 2;
    // Set ahead of boot_vm so that the thresholds are in the environment when the VM starts.
    setenv("ZUK_MIXED_MODE_THRESHOLD", "60000", 1);
    setenv("ZUK_MIXED_MODE_THRESHOLD_NATIVE", "60000", 1);
    if (vmtest::boot_vm()) {
      bool attached = false;
      vmtest::on_vm([&](ExecEnv *ee) { attached = vm_start_compiler(ee, nullptr); });
      if (attached) {
        install_stages();
        state = 1;
      }
    }
  }
  return state == 1;
}

ClassBlock *find_class(ExecEnv *ee, const char *name) { return vm_find_class(ee, name, true); }

MethodBlock *find_method(ExecEnv *ee, const char *cls, const char *name, const char *sig) {
  ClassBlock *cb = find_class(ee, cls);
  // Null when the class is not found, without attempting the method lookup.
  return cb ? vm_declared_method(cb, name, sig) : nullptr;
}

void set_fixture(MethodBlock *mb, const FixtureOptions &options) {
  std::lock_guard<std::mutex> hold(fixtures_lock);
  // Replaces any earlier options for mb; they take effect at its next compile.
  fixtures[mb] = options;
}

FixtureCode fixture_code(MethodBlock *mb) {
  std::lock_guard<std::mutex> hold(fixtures_lock);
  auto it = codes.find(mb);
  // A method with no successful emission yields a value-initialised FixtureCode.
  return it == codes.end() ? FixtureCode{} : it->second;
}

bool compile(ExecEnv *ee, MethodBlock *mb) { return _jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr) == 0; }

StageSeen &stage_seen() { return seen; }

Call invoke(ExecEnv *ee, MethodBlock *mb, const std::vector<uint64_t> &slots) {
  JavaFrame *f = ee->current_frame;
  uint64_t *base = f->top;
  // Arguments go in from the current top upwards and top itself is not advanced before the call.
  for (size_t i = 0; i < slots.size(); i++) base[i] = slots[i];
  // A static method gets its class as the object and slots holds arguments alone; otherwise slot 0
  // is the receiver, and at() throws if slots is empty.
  void *obj = (mb->access & ACC_STATIC) ? static_cast<void *>(mb->clazz) : reinterpret_cast<void *>(slots.at(0));
  Call r{};
  r.ok = reinterpret_cast<Invoker>(mb->invoker)(obj, mb, mb->args_size, ee);
  // Pointer subtraction counts slots, not bytes: a top left 16 bytes above base gives 2.
  r.top_delta = f->top - base;
  // Both slots are copied whatever top_delta says, so the caller uses it to tell which hold a
  // result.
  r.slot[0] = base[0];
  r.slot[1] = base[1];
  // Dropping the results restores the frame, so successive calls start from the same top.
  f->top = base;
  return r;
}

}  // namespace rt
