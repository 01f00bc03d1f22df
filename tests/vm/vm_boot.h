// Booting the VM once per test program, with the class library on the boot class path and the
// tests' classes (plus an optional extra directory) on the application class path, and running
// code on a VM thread.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "vm/exceptions.h"
#include "vm/heap.h"
#include "vm/loader.h"
#include "vm/properties.h"
#include "vm/strings.h"
#include "vm/vm.h"

namespace vmtest {

// Runs f on a new VM thread (its own ee, stacks and root frame) and waits for it.
inline void on_vm(std::function<void(ExecEnv *)> f) {
  vm_run_main_thread(
      [](ExecEnv *ee, void *arg) {
        (*static_cast<std::function<void(ExecEnv *)> *>(arg))(ee);
        return 0;
      },
      &f);
}

// Boots the VM the first time it is called; extra_dir is added to the application class path.
inline bool boot_vm(const std::string &extra_dir = "") {
  static int state = 0;  // 0 not yet, 1 booted, 2 failed
  if (state == 0) {
    vm_heap_init(256ull << 20);
    std::string app = VM_TEST_CLASSES;
    if (!extra_dir.empty()) app += ":" + extra_dir;
    vm_set_class_path(VM_TEST_CLASSLIB, app.c_str());
    vm_default_properties(app.c_str());
    bool ok = false;
    on_vm([&](ExecEnv *ee) {
      ok = vm_bootstrap(ee);
      if (ok) vm_preallocate_exceptions(ee);
    });
    state = ok ? 1 : 2;
  }
  return state == 1;
}

// "<internal class name>: <message>" of the pending exception, which is cleared; "" when none.
inline std::string take_exception(ExecEnv *ee) {
  if (!vm_exception_pending(ee)) return "";
  void *ex = vm_take_exception(ee);
  if (!ex) return "?";
  std::string r = vm_class_of(ex)->name;
  void *msg = *reinterpret_cast<void **>(static_cast<uint8_t *>(ex) + THROWABLE_DETAIL_MESSAGE);
  if (msg) {
    char buf[600];
    r += std::string(": ") + vm_string_utf(msg, buf, sizeof buf);
  }
  return r;
}

// The compiler library the build made (build/libvamojit.so for a test at build/tests/vm/<exe>).
inline std::string compiler_library() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string path(exe, size_t(n > 0 ? n : 0));
  for (int i = 0; i < 3; i++) path = path.substr(0, path.rfind('/'));
  return path + "/libvamojit.so";
}

inline std::string java_string(void *s) {
  char buf[600];
  return s ? vm_string_utf(s, buf, sizeof buf) : "(null)";
}

}  // namespace vmtest
