// A world for the class-hierarchy tests: our VM booted in-process with the class library and a
// directory of fixture classes, the compile-control fakes of compile_support.h (fake VM callbacks,
// a fresh memory manager, recording patch stages), the class-hierarchy database filled by the
// start-up scan of the classes loaded so far, and the VM's class-load hook calling AddClass as the
// compiler's load hook does (under the loaded-class lock). Header-only: only the tests that link
// the VM (vm_link_whole) include it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/registry.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "support/vm_world.h"
#include "vm_boot.h"

inline int cw_is_subclass_of(void *cb, void *super, void *) {
  return vm_is_subclass_of(static_cast<ClassBlock *>(cb), static_cast<ClassBlock *>(super));
}

inline void cw_enumerate(void *, vamo_class_visit_fn visit, void *arg) {
  vm_for_each_class(reinterpret_cast<int (*)(ClassBlock *, void *)>(visit), arg);
}

inline int cw_load_hook(ClassBlock *cb) {
  ExecEnv *ee = fake_vm_ee();
  jit_monitor_enter(ee, vamo_binclass_lock);
  int r = jit_compile_stages.AddClass(cb, 1, 0, 0, 0);
  jit_monitor_exit(ee, vamo_binclass_lock);
  return r;
}

inline int cw_forget_record(ClassBlock *cb, void *) {
  cb->cha = nullptr;
  return 0;
}

// Boots the VM (once; extra_dir joins the application class path) and starts a fresh world.
inline bool cw_setup(const std::string &extra_dir = "") {
  if (!vmtest::boot_vm(extra_dir)) return false;
  vm_class_load_hook = nullptr;
  // The records of an earlier test lie in memory that the set-up gives back.
  vm_for_each_class(cw_forget_record, nullptr);
  cc_test_setup();
  cc_record_patching();
  vmworld_set_compiler_view(nullptr);
  vamo_is_subclass_of = cw_is_subclass_of;
  vamo_EnumerateOverLoaderCache = cw_enumerate;
  startup_scan_class = [](ClassBlock *cb) { AddClass(cb, 0, 1, 1, 1); };
  InitializeLoadedClasses();
  vm_class_load_hook = cw_load_hook;
  return true;
}

// Loads classes by internal name on a VM thread, in order; the load hook runs for each class the
// VM links. Answers the class blocks (0 for a class that did not load).
inline std::vector<ClassBlock *> cw_load_all(const std::vector<std::string> &names) {
  std::vector<ClassBlock *> out;
  vmtest::on_vm([&](ExecEnv *ee) {
    for (const std::string &n : names) {
      ClassBlock *cb = vm_find_class(ee, n.c_str(), false);
      if (!cb) vmtest::take_exception(ee);
      out.push_back(cb);
    }
  });
  return out;
}
inline ClassBlock *cw_load(const std::string &name) { return cw_load_all({name})[0]; }

// Loads without the hook: the database does not see these classes.
inline ClassBlock *cw_load_unseen(const std::string &name) {
  auto hook = vm_class_load_hook;
  vm_class_load_hook = nullptr;
  ClassBlock *cb = cw_load(name);
  vm_class_load_hook = hook;
  return cb;
}

inline MethodBlock *cw_method(ClassBlock *cb, const char *name, const char *sig = "()I") {
  for (int i = 0; cb && i < cb->n_methods; i++)
    if (strcmp(cb->methods[i].name, name) == 0 && strcmp(cb->methods[i].signature, sig) == 0)
      return &cb->methods[i];
  return nullptr;
}

// A compiled body of a method of its own, registered as committed code: sites are its words.
struct CwBody {
  MethodBlock *mb;
  uint32_t *code;
  cc_info *record;
  void *site(int k) const { return code + k; }
};
inline CwBody cw_body(const char *name, int words = 64) {
  MethodBlock *mb = cc_method("Compiled", name, "()V", 0);
  auto *code = static_cast<uint32_t *>(jit_mem_alloc(4ull * words, JIT_MEM_CODE));
  auto *record = static_cast<cc_info *>(jit_mem_alloc(sizeof(cc_info), JIT_MEM_CODE));
  memset(code, 0, 4ull * words);
  memset(record, 0, sizeof(cc_info));
  register_committed_code0(record, mb, code, reinterpret_cast<char *>(code) + 4 * words - 1, code,
                           nullptr, nullptr, nullptr, nullptr);
  mb->compiled_entry = code;
  mb->last_entry = code;
  mb->access |= ACC_COMPILED;
  return {mb, code, record};
}

// Recorded calls of one patching stage.
inline std::vector<PatchCall> cw_calls(const char *what) {
  std::vector<PatchCall> out;
  for (const PatchCall &c : cc_patch_calls())
    if (c.what == what) out.push_back(c);
  return out;
}
inline std::vector<PatchCall> cw_invalidations() { return cw_calls("CallBackInvalidateCode"); }
inline std::vector<PatchCall> cw_gates() { return cw_calls("PatchCompiledCodeToGate"); }
