// Stack traces of other running threads without the compiler: the thread is stopped, its
// interpreter frames are walked and it is resumed; while its walk-veto word is set the walk is
// asked again, and given up after a bound.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vm/exceptions.h"
#include "vm/thread.h"
#include "vm_boot.h"

namespace {

// The text lines of a throwable's backtrace.
std::vector<std::string> lines(void *throwable) {
  std::vector<std::string> out;
  char buf[1000];
  for (int i = 0; vm_backtrace_line(throwable, i, buf, sizeof buf); i++) out.push_back(buf);
  return out;
}

TEST(VmOtherStacks, TheInterpreterFramesOfAStoppedThreadAndTheVeto) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    // This thread's own Thread object, as the launcher makes the main thread's.
    ASSERT_TRUE(vm_initialize_class(ee, vm_class_Thread));
    void *self = vm_alloc_object(ee, vm_class_Thread);
    ASSERT_NE(self, nullptr);
    ee->current_thread = self;
    uint64_t ctor_args[2] = {reinterpret_cast<uint64_t>(self), reinterpret_cast<uint64_t>(vm_new_string_utf(ee, "test"))};
    vm_call_method(ee, vm_declared_method(vm_class_Thread, "<init>", "(Ljava/lang/String;)V"), ctor_args, 2);
    ASSERT_FALSE(vm_exception_pending(ee));
    ClassBlock *cb = vm_find_class(ee, "Stacks", true);
    ASSERT_NE(cb, nullptr);
    MethodBlock *start = vm_declared_method(cb, "startSpinner", "()Ljava/lang/Thread;");
    MethodBlock *stop = vm_declared_method(cb, "stopSpinner", "(Ljava/lang/Thread;)V");
    ASSERT_TRUE(start && stop);
    void *thread = reinterpret_cast<void *>(vm_call_method(ee, start, nullptr, 0));
    ASSERT_FALSE(vm_exception_pending(ee)) << vm_class_of(ee->pending_object)->name;
    ASSERT_NE(thread, nullptr);
    VmThread *t = vm_thread_of_object(ee, thread);
    ASSERT_NE(t, nullptr);
    void *throwable = vm_alloc_object(ee, vm_class_Throwable);
    ASSERT_NE(throwable, nullptr);

    // Innermost first, ending at run() (the VM's thread entry is not shown).
    ASSERT_TRUE(vm_fill_in_other_stack_trace(ee, throwable, thread));
    std::vector<std::string> frames = lines(throwable);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].rfind("Stacks.spin(", 0), 0u) << frames[0];
    EXPECT_EQ(frames[1].rfind("Stacks.outer(", 0), 0u) << frames[1];
    EXPECT_EQ(frames[2].rfind("Stacks$1.run(", 0), 0u) << frames[2];

    // A veto that stays: every attempt is refused and the backtrace is left alone.
    void *other = vm_alloc_object(ee, vm_class_Throwable);
    __atomic_store_n(&t->ee->walk_veto, uint32_t(VM_VETO_FRAME_PUSH), __ATOMIC_RELEASE);
    EXPECT_FALSE(vm_fill_in_other_stack_trace(ee, other, thread));
    EXPECT_TRUE(lines(other).empty());
    // One that ends while the walk is asked again.
    std::thread clear([&] {
      usleep(50000);
      __atomic_store_n(&t->ee->walk_veto, 0u, __ATOMIC_RELEASE);
    });
    EXPECT_TRUE(vm_fill_in_other_stack_trace(ee, other, thread));
    clear.join();
    EXPECT_EQ(lines(other), frames);

    // The caller itself, and a thread that has ended, are not walked this way.
    EXPECT_FALSE(vm_fill_in_other_stack_trace(ee, other, ee->current_thread));
    uint64_t arg = reinterpret_cast<uint64_t>(thread);
    vm_call_method(ee, stop, &arg, 1);
    EXPECT_FALSE(vm_exception_pending(ee));
    EXPECT_FALSE(vm_fill_in_other_stack_trace(ee, other, thread));
  });
}

}  // namespace
