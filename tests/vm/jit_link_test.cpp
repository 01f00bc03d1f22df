// The VM's side of the compiler link-up: the vectors and tables as the compiler finds them, the
// MMI exchanges, the counting invokers, and the compiler library attached for real (class loads,
// thread attachment before and after start-up).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "vm/invoke.h"
#include "vm/thread.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace {

// Checks the tables through which VM and compiler find each other, reading them as 8-byte words
// indexed by byte offset divided by 8, and casting a word to a pointer or function type before
// use. The MMI table is no separate object: it starts 240 bytes into ext_vector, at word 30, and
// offsets passed to it count from there. Each test boots the VM first. The tables, the invokers
// and the compile glue are shared by the whole process, so a test that swaps one saves the old
// value and puts it back.
uint64_t *mmi(VmLinkVectors *v) { return v->ext_vector + 240 / 8; }

TEST(JitLinkVectors, VersionWordsPointerVariablesAndSwitches) {
  ASSERT_TRUE(vmtest::boot_vm());
  VmLinkVectors *v = vm_link_vectors();
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(v->std_vector[0]), 0x062D0003u);
  // The same word read bytewise: 0x062D0003 gives 6, 45 (0x2D), 0, 3 only when the most
  // significant byte is stored first.
  auto *bytes = reinterpret_cast<uint8_t *>(v->std_vector[0]);
  EXPECT_EQ(bytes[0], 6);
  EXPECT_EQ(bytes[1], 45);
  EXPECT_EQ((bytes[2] << 8) | bytes[3], 3);
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(v->std_vector[152 / 8]), 1u);
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(v->ext_vector[0]), 0x02001001u);
  EXPECT_EQ(v->std_vector[920 / 8], reinterpret_cast<uint64_t>(v->ext_vector));
  EXPECT_EQ(v->std_vector[696 / 8] >> 32, 1u);  // the code lock's key
  for (int off : {24, 32, 40, 48, 72, 80, 88, 96, 120, 128, 136, 144, 752, 808, 816, 824, 872, 880}) {
    // Without this check a null variable and an empty slot would both be 0 and compare equal.
    ASSERT_NE(vm_std_pointer_variable(off), nullptr) << off;
    EXPECT_EQ(v->std_vector[off / 8], reinterpret_cast<uint64_t>(vm_std_pointer_variable(off)));
  }
  for (int off : {152, 160, 168, 176, 184})
    EXPECT_EQ(mmi(v)[off / 8], reinterpret_cast<uint64_t>(vm_mmi_pointer_variable(off))) << off;
  // The class globals point at VM variables holding the class blocks.
  EXPECT_EQ(*reinterpret_cast<ClassBlock **>(v->std_vector[240 / 8]), vm_class_Object);
  EXPECT_EQ(*reinterpret_cast<ClassBlock **>(v->std_vector[280 / 8]), vm_class_Cloneable);
  // Collector modes off, JVMPI record zero, heap limits, two 32-bit MMI words.
  uint32_t modes[4] = {9, 9, 9, 9};
  // The modes start at 9, so a function that left any of the four unwritten would fail the check.
  reinterpret_cast<void (*)(uint32_t *)>(v->ext_vector[640 / 8])(modes);
  for (uint32_t m : modes) EXPECT_EQ(m, 0u);
  EXPECT_EQ(v->jvmpi_record[0] | v->jvmpi_record[1], 0u);
  // Viewed as 32-bit words, offsets 192 and 196 are the two halves of one 8-byte slot.
  auto *mmi32 = reinterpret_cast<uint32_t *>(mmi(v));
  EXPECT_EQ(mmi32[192 / 4], 8u);
  EXPECT_EQ(mmi32[196 / 4], 3u);
}

TEST(JitLinkVectors, MmiVersionAddressRangeAndExchanges) {
  ASSERT_TRUE(vmtest::boot_vm());
  VmLinkVectors *v = vm_link_vectors();
  EXPECT_EQ(reinterpret_cast<int (*)()>(mmi(v)[0])(), 1);
  uint32_t range[2] = {0, 0};
  reinterpret_cast<void (*)(void *, uint32_t *)>(mmi(v)[16 / 8])(nullptr, range);
  EXPECT_NE(range[0], 0u);
  EXPECT_LT(range[0], range[1]);  // the interpreter's code lies below 4 GiB
  // One entry serves both exchanges, chosen by kind: with 1 the VM fills in words 0 to 2, with 2
  // it takes values from the caller.
  auto init = reinterpret_cast<int (*)(void *, void *)>(mmi(v)[8 / 8]);
  struct {
    uint32_t kind, pad;
    uint64_t word[4];
  } req = {1, 0, {0, 0, 0, 0}};
  EXPECT_EQ(init(nullptr, &req), 0);
  EXPECT_NE(req.word[0], 0u);
  EXPECT_NE(req.word[1], 0u);
  EXPECT_NE(req.word[2], 0u);
  // The second request overwrites these two variables with numbers that are no code addresses, so
  // the old values are restored below.
  uint64_t q = vm_mmi_invoker_query, x = vm_mmi_xfer_glue;
  req = {2, 0, {0x1111, 0, 0, 0x4444}};
  EXPECT_EQ(init(nullptr, &req), 0);
  EXPECT_EQ(vm_mmi_invoker_query, 0x1111u);  // words 0 and 3 are kept
  EXPECT_EQ(vm_mmi_xfer_glue, 0x4444u);
  vm_mmi_invoker_query = q;
  vm_mmi_xfer_glue = x;
}

int glue_calls;
// Stands in for the compile glue: counts the call, then runs the method in the ordinary way, so
// the caller still gets its result.
int counting_glue(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  glue_calls++;
  return vm_invokeJavaMethod(obj, mb, argsize, ee);
}

TEST(JitLinkInvokers, CountingInvokerLowersTheCountAndCallsTheGlueAtZero) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_NE(cb, nullptr);
    MethodBlock *mb = vm_declared_method(cb, "inc", "(I)I");
    ASSERT_NE(mb, nullptr);
    Invoker saved_glue = vm_compile_glue_java;
    void *saved_invoker = mb->invoker;
    vm_compile_glue_java = counting_glue;
    mb->invoker = reinterpret_cast<void *>(vm_SelectInvokeJavaMethod);
    // Starting at 2, the first two calls lower the count to 1 and 0 without the glue; the third
    // finds 0 and goes to the glue, which leaves it at 0.
    mb->invocation_count = 2;
    glue_calls = 0;
    uint64_t arg = 41;
    EXPECT_EQ(vm_call_method(ee, mb, &arg, 1), 42u);
    EXPECT_EQ(mb->invocation_count, 1);
    EXPECT_EQ(vm_call_method(ee, mb, &arg, 1), 42u);
    EXPECT_EQ(mb->invocation_count, 0);
    EXPECT_EQ(glue_calls, 0);
    EXPECT_EQ(vm_call_method(ee, mb, &arg, 1), 42u);  // at 0: the glue runs it
    EXPECT_EQ(glue_calls, 1);
    EXPECT_EQ(mb->invocation_count, 0);
    mb->invocation_count = 0xffff;  // given up: never lowered, no glue
    EXPECT_EQ(vm_call_method(ee, mb, &arg, 1), 42u);
    EXPECT_EQ(mb->invocation_count, 0xffff);
    EXPECT_EQ(glue_calls, 1);
    mb->invoker = saved_invoker;
    vm_compile_glue_java = saved_glue;
  });
}

// At namespace scope because the recorders are lambdas without captures and can't reach a local.
std::string gc_calls;

struct ThreadResult {
  uint64_t limit, expected, zero;
  bool done;
};
ThreadResult later_thread;
// Runs on the new thread and takes the limit there. The expected value is 18432 (0x4800) bytes
// above the low end of the stack: a low end of 0x10000 gives 0x14800. The release store to done
// comes last, so a reader that sees it set also sees the other fields.
void later_entry(void *) {
  ExecEnv *ee = vm_current_ee();
  later_thread.limit = ee->stack_limit;
  later_thread.expected = reinterpret_cast<uint64_t>(vm_thread_stack_low(ee)) + 18432;
  later_thread.zero = ee->zero_doubleword;
  __atomic_store_n(&later_thread.done, true, __ATOMIC_RELEASE);
}

TEST(JitLinkAttach, CompilerAttachesAndThreadsBeforeAndAfterGetTheirStackLimit) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    // A nonzero mark, so that the zero found after start-up shows that attaching cleared the word.
    ee->zero_doubleword = 0x1234;
    ASSERT_TRUE(vm_start_compiler(ee, vmtest::compiler_library().c_str()));
    EXPECT_TRUE(vm_compiler_attached());
    EXPECT_NE(*vm_std_pointer_variable(808), 0u);
    EXPECT_NE(vm_class_load_hook, nullptr);
    EXPECT_NE(vm_compile_glue_java, nullptr);
    // This thread existed before start-up: the compiler attached it.
    EXPECT_EQ(ee->stack_limit, reinterpret_cast<uint64_t>(vm_thread_stack_low(ee)) + 18432);
    EXPECT_EQ(ee->zero_doubleword, 0u);
    // A thread made through the VM block after start-up.
    auto create = *reinterpret_cast<ExecEnv *(**)(ExecEnv *, const char *, int, long,
                                                   void (*)(void *), void *, int)>(
        static_cast<char *>(ee->vm_block) + 2016);
    ExecEnv *t = create(ee, "later", 5, 0, later_entry, nullptr, 3);
    // Must stop the test here: with no thread to set done, the loop below would never end.
    ASSERT_NE(t, nullptr);
    while (!__atomic_load_n(&later_thread.done, __ATOMIC_ACQUIRE)) usleep(1000);
    EXPECT_EQ(later_thread.limit, later_thread.expected);
    EXPECT_EQ(later_thread.zero, 0u);
    // Classes loaded afterwards still run.
    ClassBlock *cb = vm_find_class(ee, "Dispatch", true);
    EXPECT_NE(cb, nullptr);
    // The collection locks (what every collection takes first): taken and released for real,
    // then in order through recorders.
    ASSERT_TRUE(vm_collection_lock_compiler(ee));
    // Pairs with the real lock above, and must come before the hooks are replaced, or the
    // recorders would be called in place of the real release.
    vm_collection_unlock_compiler(ee);
    uint64_t *gc = vm_link_vectors()->gc_vector;
    uint64_t saved[6];
    // Six consecutive slots, byte offsets 88 to 128, which are words 11 to 16.
    for (int i = 0; i < 6; i++) saved[i] = gc[(88 + 8 * i) / 8];
    // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast can
    // convert to an integer.
    gc[88 / 8] = reinterpret_cast<uint64_t>(+[](ExecEnv *) { gc_calls += "LC "; });
    gc[96 / 8] = reinterpret_cast<uint64_t>(+[](ExecEnv *) { gc_calls += "UC "; });
    gc[104 / 8] = reinterpret_cast<uint64_t>(+[](ExecEnv *) { gc_calls += "LR "; });
    gc[112 / 8] = reinterpret_cast<uint64_t>(+[](ExecEnv *) { gc_calls += "UR "; });
    gc[120 / 8] = reinterpret_cast<uint64_t>(+[] { gc_calls += "LM "; });
    gc[128 / 8] = reinterpret_cast<uint64_t>(+[] { gc_calls += "UM "; });
    EXPECT_TRUE(vm_collection_lock_compiler(ee));
    vm_collection_unlock_compiler(ee);
    // The locks nest: they are released in the reverse of the order in which they were taken.
    EXPECT_EQ(gc_calls, "LC LR LM UM UR UC ");
    // The compiler stays attached after this test, so its own hooks must be back for any later
    // collection.
    for (int i = 0; i < 6; i++) gc[(88 + 8 * i) / 8] = saved[i];
  });
}

}  // namespace
