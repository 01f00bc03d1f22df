// Helpers for tests of monitors and threads: the VM booted with the class library (so that the
// exceptions raised are real objects), running code on VM threads, bare test objects, and reading
// a pending exception.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "vm/loader.h"
#include "vm/sys_monitor.h"
#include "vm/thread.h"
#include "vm/vm.h"

#ifndef VM_TEST_CLASSLIB
#error "VM_TEST_CLASSLIB must name the compiled class library"
#endif

namespace vmtest {

// Runs f on a new VM thread (its own ee, mmap'd stack, root frame) and waits until it ends.
inline void on_vm_thread(std::function<void(ExecEnv *)> f) {
  vm_run_main_thread(
      [](ExecEnv *ee, void *arg) {
        (*static_cast<std::function<void(ExecEnv *)> *>(arg))(ee);
        return 0;
      },
      &f);
}

// Boots the VM once per test program: heap, boot class path, start-up classes.
struct VmBoot : ::testing::Environment {
  void SetUp() override {
    vm_heap_init(64ull << 20);
    vm_set_class_path(VM_TEST_CLASSLIB, "");
    bool ok = false;
    on_vm_thread([&](ExecEnv *ee) { ok = vm_bootstrap(ee); });
    ASSERT_TRUE(ok) << "cannot boot the VM from " VM_TEST_CLASSLIB;
  }
};
inline ::testing::Environment *const vm_boot_environment =
    ::testing::AddGlobalTestEnvironment(new VmBoot);

// A VM thread running f in the background; join() waits for it.
struct VmWorker {
  std::thread host;
  explicit VmWorker(std::function<void(ExecEnv *)> f)
      : host([f = std::move(f)] { on_vm_thread(f); }) {}
  void join() {
    if (host.joinable()) host.join();
  }
  ~VmWorker() { join(); }
};

// A zeroed object block outside the heap: pre-header word (size), header, lock word with the
// given flags byte, `field_words` 8-byte fields. Never freed (monitors keep their address).
inline void *new_test_object(uint32_t flags = 0, int field_words = 1) {
  size_t size = 8 + 16 + 8 * static_cast<size_t>(field_words);
  auto *block = static_cast<uint8_t *>(std::calloc(1, size));
  *reinterpret_cast<uint64_t *>(block) = size;
  void *obj = block + 8;
  *reinterpret_cast<uint32_t *>(block + 16) = flags;
  return obj;
}

inline uint32_t lock_word(void *obj) {
  return __atomic_load_n(reinterpret_cast<uint32_t *>(static_cast<char *>(obj) + 8),
                         __ATOMIC_ACQUIRE);
}
inline uint32_t contention_word(void *obj) {
  return __atomic_load_n(reinterpret_cast<uint32_t *>(static_cast<char *>(obj) - 8),
                         __ATOMIC_ACQUIRE);
}

// The internal class name and detail message of the pending exception ("" when none); clears it.
struct Pending {
  std::string cls, msg;
};
inline Pending take_pending(ExecEnv *ee) {
  Pending p;
  if (!vm_exception_pending(ee)) return p;
  void *exc = vm_take_exception(ee);
  if (!exc) return p;
  ClassBlock *cb = vm_class_of(exc);
  p.cls = cb && cb->name ? cb->name : "?";
  void *msg = *reinterpret_cast<void **>(static_cast<char *>(exc) + THROWABLE_DETAIL_MESSAGE);
  if (msg) {
    char buf[256];
    p.msg = vm_string_utf(msg, buf, sizeof buf);
  }
  return p;
}

// Polls cond (with short sleeps) for up to about 20 s; true once it holds.
inline bool eventually(const std::function<bool()> &cond) {
  for (int i = 0; i < 20000; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

inline int64_t now_ms() { return vm_monotonic_nanos() / 1000000; }

}  // namespace vmtest
