// The replacement bodies that raise, called from a hand-made compiled caller in our VM booted with
// the compiler: StringBuffer.append whose expansion fails (a failing array allocator) or whose new
// count passes 2^31 - 1 releases the buffer's monitor once, leaves count and array as they were
// and raises OutOfMemoryError at its caller, in all eight forms, with the exit event of the
// profiling forms; the String bodies' null traps raise NullPointerException at the caller;
// Class.newInstance2 raises what the VM's helper leaves pending (access checked
// against the caller class it is given) and runs the constructor otherwise. The same program runs
// again under NCOARSENLOCKS (CMakeLists.txt).
#include <gtest/gtest.h>

#include <string>

#include "codegen/codegen_start.h"
#include "compiled_world.h"
#include "host/registry.h"
#include "host/replaced_methods.h"
#include "host/vamo.h"
#include "replaced_body_symbols.h"
#include "trap_world.h"
#include "vm/interp.h"
#include "vm/vm.h"
#include "vm_boot.h"

namespace {
using namespace words;
using traps::Asm;

uint64_t u(const void *p) { return reinterpret_cast<uint64_t>(p); }
char *code(void (*f)()) {
  return const_cast<char *>(replaced_body_code(reinterpret_cast<const void *>(f)));
}
template <typename T> T field(void *o, int off) { return *reinterpret_cast<T *>(static_cast<uint8_t *>(o) + off); }
template <typename T> void set_field(void *o, int off, T v) { *reinterpret_cast<T *>(static_cast<uint8_t *>(o) + off) = v; }

void *failing_array_alloc(void *, int, int) { return nullptr; }

uint32_t exits;
void count_exit(void *, void *) { exits++; }

class ReplacedRaise : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(traps::boot()); }
};

// A compiled caller: result := callee(r3, r4) with both given; no handler, so an exception leaves
// through it to the invoker.
void call_with(Asm &a, MethodBlock *callee, uint64_t r3, uint64_t r4, uint64_t *result) {
  a.prologue();
  a.load64(3, r3);
  a.load64(4, r4);
  a.call(callee);
  a.load64(11, u(result));
  a.op(std_(3, 0, 11));
  a.op(li(3, 0));
  a.epilogue();
}

MethodBlock *method(ClassBlock *cb, const char *name, const char *sig) {
  for (int i = 0; i < cb->n_methods; i++)
    if (!strcmp(cb->methods[i].name, name) && !strcmp(cb->methods[i].signature, sig)) return &cb->methods[i];
  return nullptr;
}

TEST_F(ReplacedRaise, FailedStringBufferExpansionRaisesAtTheCallerWithTheMonitorFree) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *sbc = vm_find_class(ee, "java/lang/StringBuffer", true);
    ASSERT_NE(sbc, nullptr);
    MethodBlock *append = method(sbc, "append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;");
    ASSERT_NE(append, nullptr);
    ASSERT_TRUE(append->access & ACC_COMPILED) << "installed at class set-up";
    void *saved_entry = append->compiled_entry;
    uint32_t event_flags = 0x40000000u;
    uint64_t saved_flags = vamo_jvmpi_info_flags;
    auto saved_exit = vamo_jvmpi_method_exit;
    void (*forms[])() = {SB(PPC), SB(PPC_jvmpi), SB(PPC_wb), SB(PPC_jvmpi_wb),
                         SB(PPCMP), SB(PPCMP_jvmpi), SB(PPCMP_wb), SB(PPCMP_jvmpi_wb)};
    for (int form = 0; form < 8; form++) {
      for (int overflow = 0; overflow < 2; overflow++) {
        SCOPED_TRACE(::testing::Message() << "form " << form << (overflow ? " count overflow" : " allocation fails"));
        void *sb = vm_alloc_object(ee, sbc);
        void *value = vm_new_array(ee, T_CHAR, 2);
        void *str = vm_new_string_utf(ee, "abc");
        set_field<void *>(sb, STRINGBUFFER_VALUE, value);
        int32_t count = overflow ? 0x7ffffffe : 2;
        set_field<int32_t>(sb, STRINGBUFFER_COUNT, count);
        uint64_t result = 0x5555;
        MethodBlock *caller = traps::fresh_method(ee);
        ASSERT_TRUE(traps::install(ee, caller, [&](Asm &a, MethodBlock *) {
          call_with(a, append, u(sb), u(str), &result);
        }));
        append->compiled_entry = code(forms[form]) + 16;
        vamo_jvmpi_info_flags = u(&event_flags);
        vamo_jvmpi_method_exit = count_exit;
        exits = 0;
        void *jlf = ee->jlf_head;
        auto saved_alloc = vamo_AllocArray;
        if (!overflow) vamo_AllocArray = failing_array_alloc;
        bool ok = traps::call(ee, caller);
        vamo_AllocArray = saved_alloc;
        append->compiled_entry = saved_entry;
        vamo_jvmpi_info_flags = saved_flags;
        vamo_jvmpi_method_exit = saved_exit;
        EXPECT_FALSE(ok);
        std::string ex = vmtest::take_exception(ee);
        EXPECT_EQ(ex.substr(0, 26), "java/lang/OutOfMemoryError") << ex;
        EXPECT_EQ(result, 0x5555u) << "the caller's code after the call never ran";
        EXPECT_EQ(field<int32_t>(sb, STRINGBUFFER_COUNT), count);
        EXPECT_EQ(field<void *>(sb, STRINGBUFFER_VALUE), value);
        EXPECT_EQ(field<uint32_t>(sb, 8) & 0xffffff00u, 0u) << "the monitor is free";
        EXPECT_EQ(ee->jlf_head, jlf);
        EXPECT_EQ(exits, form & 1 ? 1u : 0u);
        // The buffer is usable afterwards: the plain path through the installed body.
        set_field<int32_t>(sb, STRINGBUFFER_COUNT, 0);
        MethodBlock *again = traps::fresh_method(ee);
        ASSERT_TRUE(traps::install(ee, again, [&](Asm &a, MethodBlock *) {
          call_with(a, append, u(sb), u(str), &result);
        }));
        EXPECT_TRUE(traps::call(ee, again));
        EXPECT_EQ(result, u(sb));
        EXPECT_EQ(field<int32_t>(sb, STRINGBUFFER_COUNT), 3);
        EXPECT_EQ(vmtest::take_exception(ee), "");
      }
    }
  });
}

// Class.newInstance2 (class, caller class): what the helper leaves pending is raised through the
// body's code-9 trap and passed to the caller; otherwise the constructor has run on the object.
TEST_F(ReplacedRaise, NewInstanceRaisesOrConstructs) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *ni = rt::find_class(ee, "NewInstance");
    ASSERT_NE(ni, nullptr);
    struct Case { const char *cls; const char *caller; const char *want; } cases[] = {
        {"NewInstance", "Traps", "NewInstance"},
        {"NewInstance", nullptr, "NewInstance"},
        {"AbstractKind", "Traps", "java/lang/InstantiationException: AbstractKind"},
        {"InterfaceKind", "Traps", "java/lang/InstantiationException: InterfaceKind"},
        {"OnlyArgs", "Traps", "java/lang/InstantiationException: OnlyArgs"},
        {"PrivateCtor", "Traps", "java/lang/IllegalAccessException: PrivateCtor"},
        {"FailingInit", "Traps", "java/lang/ExceptionInInitializerError"},
    };
    // A class whose initialiser failed once is erroneous afterwards.
    const char *failed_again = "java/lang/NoClassDefFoundError";
    MethodBlock *body = method(vm_find_class(ee, "java/lang/Class", true), "newInstance2",
                               "(Ljava/lang/Class;)Ljava/lang/Object;");
    ASSERT_NE(body, nullptr);
    void *saved_entry = body->compiled_entry;
    // The profiling form's range, registered as its installation would register it.
    char *profiling = code(_vamo_java_lang_Class_newInstance2_I_2_jvmpi) + 16;
    auto *record = static_cast<cc_info *>(calloc(1, sizeof(cc_info)));
    register_committed_code0(record, body, profiling, profiling + _vamo_java_lang_Class_newInstance2_I_2_jvmpi_size,
                             profiling, nullptr, nullptr, nullptr, nullptr);
    record->code_flags &= 0xffffu;
    for (int form = 0; form < 2; form++) {
      for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cls << " form " << form);
        ClassBlock *cb = vm_find_class(ee, c.cls, false);
        ASSERT_NE(cb, nullptr);
        ClassBlock *caller_cb = c.caller ? rt::find_class(ee, c.caller) : nullptr;
        uint64_t result = 0x5555;
        MethodBlock *caller = traps::fresh_method(ee);
        ASSERT_TRUE(traps::install(ee, caller, [&](Asm &a, MethodBlock *) {
          call_with(a, body, u(cb), u(caller_cb), &result);
        }));
        body->compiled_entry = form ? profiling : code(_vamo_java_lang_Class_newInstance2_I_2) + 16;
        bool ok = traps::call(ee, caller);
        body->compiled_entry = saved_entry;
        std::string ex = vmtest::take_exception(ee);
        if (ok) {
          ASSERT_NE(result, 0x5555u);
          EXPECT_EQ(std::string(vm_class_of(reinterpret_cast<void *>(result))->name), c.want);
        } else {
          const char *want = form && !strcmp(c.cls, "FailingInit") ? failed_again : c.want;
          EXPECT_EQ(ex.substr(0, strlen(want)), want);
          EXPECT_EQ(result, 0x5555u);
        }
      }
    }
  });
}

// The String bodies' null traps (code 4, the first word at the compiled entry, no frame of their
// own): java/lang/NullPointerException at a compiled caller, whose code after the call never runs.
TEST_F(ReplacedRaise, StringBodiesRaiseNullPointerExceptionForNull) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *sc = vm_find_class(ee, "java/lang/String", true);
    ASSERT_NE(sc, nullptr);
    const char *sigs[][2] = {{"indexOf", "(Ljava/lang/String;)I"},
                             {"indexOf", "(Ljava/lang/String;I)I"},
                             {"compareTo", "(Ljava/lang/String;)I"}};
    void *s = vm_new_string_utf(ee, "abc");
    for (const auto &sig : sigs) {
      SCOPED_TRACE(std::string(sig[0]) + sig[1]);
      MethodBlock *callee = method(sc, sig[0], sig[1]);
      ASSERT_NE(callee, nullptr);
      ASSERT_TRUE(callee->access & ACC_COMPILED) << "installed at class set-up";
      uint64_t result = 0x5555;
      MethodBlock *caller = traps::fresh_method(ee);
      ASSERT_TRUE(traps::install(ee, caller, [&](Asm &a, MethodBlock *) {
        call_with(a, callee, u(s), 0, &result);
      }));
      void *jlf = ee->jlf_head;
      EXPECT_FALSE(traps::call(ee, caller));
      EXPECT_EQ(vmtest::take_exception(ee).substr(0, 30), "java/lang/NullPointerException");
      EXPECT_EQ(result, 0x5555u);
      EXPECT_EQ(ee->jlf_head, jlf);
    }
  });
}

}  // namespace
