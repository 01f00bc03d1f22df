// Methods compiled with nothing resolved: pre-resolution is switched off (the request's flag that
// lets it resolve is cleared), so every field and static access of java/LateFields.java compiles
// to an unresolved site and the class-initialisation site; the compiled methods run through their
// invokers and give what the accesses mean, the classes initialised at the first execution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "minfo.h"
#include "vm/invoke.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"
#include "vmrecords.h"

namespace {

void (*real_preresolve)(MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *);
void no_preresolution(MethodBlock *mb, unresolved_info_t *u, crinfo *request, ExecEnv *ee) {
  request->flags &= ~uint32_t(CR_FLAG_ALWAYS);
  real_preresolve(mb, u, request, ee);
}

bool boot() {
  static int state = 0;
  if (state == 0) {
    state = 2;
    setenv("ZUK_MIXED_MODE_THRESHOLD", "60000", 1);
    if (vmtest::boot_vm()) {
      bool attached = false;
      vmtest::on_vm([&](ExecEnv *ee) { attached = vm_start_compiler(ee, nullptr); });
      if (attached) {
        real_preresolve = jit_compile_stages.resolve_method_call_graph;
        jit_compile_stages.resolve_method_call_graph = no_preresolution;
        state = 1;
      }
    }
  }
  return state == 1;
}

MethodBlock *method(ExecEnv *ee, const char *cls, const char *name, const char *sig) {
  ClassBlock *cb = vm_find_class(ee, cls, false);
  return cb ? vm_declared_method(cb, name, sig) : nullptr;
}

// A call of mb (through its invoker) with these argument slots; the result.
uint64_t call(ExecEnv *ee, MethodBlock *mb, const std::vector<uint64_t> &slots) {
  return vm_call_method(ee, mb, slots.data(), int(slots.size()));
}

int unresolved_fieldrefs(ClassBlock *cb) {
  int n = 0;
  uint64_t *cp = cb->constantpool;
  for (uint64_t i = 1; i < cp_count(cp); i++)
    if ((cp_tags(cp)[i] & 0x7f) == CONSTANT_Fieldref && (cp[i] & 1)) n++;
  return n;
}

TEST(UnresolvedCompiled, FieldAndStaticSitesResolveAtTheirFirstExecutionAndGiveTheValues) {
  ASSERT_TRUE(boot());
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "LateFields", false);
    ASSERT_NE(cb, nullptr);
    MethodBlock *puts = method(ee, "LateFields", "puts", "(LLateFieldsData;I)I");
    MethodBlock *gets = method(ee, "LateFields", "gets", "(LLateFieldsData;)J");
    MethodBlock *unused = method(ee, "LateFields", "unused", "(LLateFieldsData;)I");
    MethodBlock *null_read = method(ee, "LateFields", "nullRead", "(LLateFieldsData;)I");
    ASSERT_TRUE(puts && gets && unused && null_read);
    const int before = unresolved_fieldrefs(cb);
    EXPECT_GE(before, 14);
    for (MethodBlock *m : {puts, gets, unused, null_read}) {
      EXPECT_EQ(_jit_fast_compile(m, ee, nullptr, 0, 0, nullptr), 0) << m->name;
      EXPECT_TRUE(m->access & ACC_COMPILED) << m->name;
    }
    EXPECT_EQ(unresolved_fieldrefs(cb), before) << "compiled without resolving";
    ClassBlock *statics = vm_find_class(ee, "LateFieldsStatics", false);
    ASSERT_NE(statics, nullptr);
    EXPECT_FALSE(statics->flags & CB_FLAGS_INITIALIZED) << "not initialised by the compiler";

    ClassBlock *data_class = vm_find_class(ee, "LateFieldsData", false);
    void *d = vm_alloc_object(ee, data_class);
    ASSERT_NE(d, nullptr);
    const uint64_t obj = reinterpret_cast<uint64_t>(d);
    for (int round = 0; round < 2; round++) {
      SCOPED_TRACE(round);
      call(ee, puts, {obj, uint64_t(int64_t(-7))});
      EXPECT_EQ(vmtest::take_exception(ee), "");
      EXPECT_TRUE(statics->flags & CB_FLAGS_INITIALIZED);
      const int64_t r = int64_t(call(ee, gets, {obj}));
      EXPECT_EQ(vmtest::take_exception(ee), "");
      // i -7, l -3, f*4 6, d*4 -9, a 1000, vi 7, b -7; si -11, sl -7e9, sf*8 -4, sd 8, sa 100000,
      // svl >> 20 = 2^20.
      const int64_t want = -7 - 3 + 6 - 9 + 1000 + 7 - 7 - 11 - 7000000000LL - 4 + 8 + 100000 +
                           (int64_t(1) << 20);
      EXPECT_EQ(r, want);
      EXPECT_EQ(int32_t(call(ee, unused, {obj})), 1) << "the initialiser ran once";
      EXPECT_EQ(vmtest::take_exception(ee), "");
    }
    EXPECT_EQ(unresolved_fieldrefs(cb), 0) << "every site resolved its entry";
    // A null object raises NullPointerException at the resolved site, every time.
    for (int round = 0; round < 2; round++) {
      call(ee, null_read, {0});
      EXPECT_EQ(vmtest::take_exception(ee).substr(0, 30), "java/lang/NullPointerException");
    }
  });
}

}  // namespace
