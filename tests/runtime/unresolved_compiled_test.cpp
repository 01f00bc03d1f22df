// Methods compiled with nothing resolved: pre-resolution is switched off (the request's flag that
// lets it resolve is cleared), so every field and static access of java/LateFields.java and every
// call of java/LateCalls.java compiles to an unresolved site and the class-initialisation site;
// the compiled methods run through their invokers and give what the accesses and calls mean, the
// classes initialised at the first execution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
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

int unresolved_entries(ClassBlock *cb, std::initializer_list<uint8_t> tags) {
  int n = 0;
  uint64_t *cp = cb->constantpool;
  for (uint64_t i = 1; i < cp_count(cp); i++)
    for (uint8_t t : tags)
      if ((cp_tags(cp)[i] & 0x7f) == t && (cp[i] & 1)) n++;
  return n;
}

int unresolved_fieldrefs(ClassBlock *cb) { return unresolved_entries(cb, {CONSTANT_Fieldref}); }
int unresolved_methodrefs(ClassBlock *cb) {
  return unresolved_entries(cb, {CONSTANT_Methodref, CONSTANT_InterfaceMethodref});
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

// The 4-byte slot of a field or static of cb (instance fields at obj + 16 + offset).
int32_t &slot(ClassBlock *cb, void *obj, const char *name) {
  for (int i = 0; i < cb->n_fields; i++) {
    const FieldBlock &f = cb->fields[i];
    if (std::strcmp(f.name, name) != 0) continue;
    auto *base = (f.access & ACC_STATIC) ? nullptr : static_cast<uint8_t *>(obj) + 16;
    return *reinterpret_cast<int32_t *>(base + f.offset);
  }
  ADD_FAILURE() << "no field " << name;
  static int32_t none;
  return none;
}

// Whole ints stored into byte, char, short and boolean fields and statics (one of each volatile)
// by unresolved sites (java/LateNarrow.j): the first execution resolves them, the later ones run
// the resolved words, and every slot holds the int narrowed as the interpreter stores it.
TEST(UnresolvedCompiled, NarrowFieldAndStaticStoresKeepTheNarrowedInt) {
  ASSERT_TRUE(boot());
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "LateNarrow", false);
    ASSERT_NE(cb, nullptr);
    MethodBlock *puts = method(ee, "LateNarrow", "puts", "(LLateNarrow;I)V");
    ASSERT_NE(puts, nullptr);
    EXPECT_EQ(unresolved_fieldrefs(cb), 10);
    EXPECT_EQ(_jit_fast_compile(puts, ee, nullptr, 0, 0, nullptr), 0);
    EXPECT_TRUE(puts->access & ACC_COMPILED);
    EXPECT_EQ(unresolved_fieldrefs(cb), 10) << "compiled without resolving";
    void *obj = vm_alloc_object(ee, cb);
    ASSERT_NE(obj, nullptr);
    struct Slot {
      const char *name;
      int32_t (*narrow)(int32_t);
    };
    const Slot slots[] = {
        {"b", [](int32_t v) { return int32_t(int8_t(v)); }},
        {"c", [](int32_t v) { return int32_t(uint16_t(v)); }},
        {"s", [](int32_t v) { return int32_t(int16_t(v)); }},
        {"z", [](int32_t v) { return v & 1; }},
        {"vb", [](int32_t v) { return int32_t(int8_t(v)); }},
        {"sb", [](int32_t v) { return int32_t(int8_t(v)); }},
        {"sc", [](int32_t v) { return int32_t(uint16_t(v)); }},
        {"ss", [](int32_t v) { return int32_t(int16_t(v)); }},
        {"sz", [](int32_t v) { return v & 1; }},
        {"svc", [](int32_t v) { return int32_t(uint16_t(v)); }},
    };
    for (int32_t v : {0x180, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000, 0x1ff81, -1, -0x81,
                      -0x8001, int32_t(0x80000000), 0x7fffffff, 0x12345678, 0}) {
      SCOPED_TRACE(v);
      call(ee, puts, {reinterpret_cast<uint64_t>(obj), uint64_t(int64_t(v))});
      EXPECT_EQ(vmtest::take_exception(ee), "");
      for (const Slot &f : slots) EXPECT_EQ(slot(cb, obj, f.name), f.narrow(v)) << f.name;
    }
    EXPECT_EQ(unresolved_fieldrefs(cb), 0) << "every site resolved its entry";
  });
}

// Every kind of call site compiled unresolved: static calls (into a class not yet initialised,
// and to a callee compiled already), a constructor, private and super calls, virtual calls of an
// override, of java/lang/Object's methods through an Object reference (an array receiver among
// them) and of a default method through a class, interface calls, one of them of a method of
// java/lang/Object. Each method runs twice: through the resolution, then through the rewritten
// sites.
TEST(UnresolvedCompiled, CallSitesResolveAtTheirFirstExecutionAndCallTheirMethods) {
  ASSERT_TRUE(boot());
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "LateCalls", false);
    ClassBlock *box = vm_find_class(ee, "LateCallsBox", false);
    ASSERT_TRUE(cb && box);
    MethodBlock *statics = method(ee, "LateCalls", "statics", "(I)I");
    MethodBlock *specials = method(ee, "LateCalls", "specials", "(I)I");
    MethodBlock *virtuals =
        method(ee, "LateCalls", "virtuals",
               "(LLateCallsBase;Ljava/lang/Object;LLateCallsShape;LLateCallsShape;LLateCallsSquare;)I");
    MethodBlock *via_private = method(ee, "LateCallsBox", "viaPrivate", "()I");
    MethodBlock *via_super = method(ee, "LateCallsBox", "viaSuper", "()I");
    MethodBlock *compiled = method(ee, "LateCallsStatics", "compiled", "(I)I");
    MethodBlock *value = method(ee, "LateCalls", "value", "(LLateCallsBase;)I");
    MethodBlock *equal = method(ee, "LateCalls", "equal", "(Ljava/lang/Object;Ljava/lang/Object;)I");
    MethodBlock *areas = method(ee, "LateCalls", "areas", "(LLateCallsShape;LLateCallsShape;)I");
    MethodBlock *hash = method(ee, "LateCalls", "hash", "(LLateCallsShape;)I");
    MethodBlock *extra = method(ee, "LateCalls", "extra", "(LLateCallsSquare;)I");
    MethodBlock *on_array = method(ee, "LateCallsMaker", "virtualsOnAnArray", "()I");
    MethodBlock *on_object = method(ee, "LateCallsMaker", "virtualsOnOneObject", "()I");
    ASSERT_TRUE(statics && specials && virtuals && via_private && via_super && compiled && on_array &&
                on_object && value && equal && areas && hash && extra);
    const int before = unresolved_methodrefs(cb) + unresolved_methodrefs(box);
    EXPECT_GE(before, 12);
    for (MethodBlock *m : {compiled, statics, specials, virtuals, via_private, via_super, value, equal,
                           areas, hash, extra}) {
      EXPECT_EQ(_jit_fast_compile(m, ee, nullptr, 0, 0, nullptr), 0) << m->name;
      EXPECT_TRUE(m->access & ACC_COMPILED) << m->name;
    }
    EXPECT_EQ(unresolved_methodrefs(cb) + unresolved_methodrefs(box), before)
        << "compiled without resolving";
    ClassBlock *late_statics = vm_find_class(ee, "LateCallsStatics", false);
    ASSERT_NE(late_statics, nullptr);
    EXPECT_FALSE(late_statics->flags & CB_FLAGS_INITIALIZED) << "not initialised by the compiler";
    for (int round = 0; round < 2; round++) {
      SCOPED_TRACE(round);
      // 2v + (v + 1) + the initialiser's 1000.
      EXPECT_EQ(int32_t(call(ee, statics, {5})), 10 + 6 + 1000);
      EXPECT_EQ(vmtest::take_exception(ee), "");
      // viaPrivate 10v; viaSuper: the parent's who() 3 * 100 + the override's 5.
      EXPECT_EQ(int32_t(call(ee, specials, {4})), 40 + 305);
      EXPECT_EQ(vmtest::take_exception(ee), "");
      // value() 2; the array equals itself (10), not the object (0); areas 3 + 9; the square's
      // hashCode 77 (1000); the default method 40000.
      EXPECT_EQ(int32_t(call(ee, on_array, {})), 2 + 10 + 3 + 9 + 1000 + 40000);
      EXPECT_EQ(vmtest::take_exception(ee), "");
      // value() 1; the object equals itself twice (10 + 100); areas 4 + 4.
      EXPECT_EQ(int32_t(call(ee, on_object, {})), 1 + 10 + 100 + 4 + 4 + 1000 + 40000);
      EXPECT_EQ(vmtest::take_exception(ee), "");
    }
    // Left: Object.<init>, called by LateCalls' own constructor (which never runs), and the two
    // methods of java/lang/Object (equals, hashCode) that the compiler calls by their method
    // blocks, found by name.
    EXPECT_EQ(unresolved_methodrefs(cb) + unresolved_methodrefs(box), 3)
        << "every site resolved its entry";
    EXPECT_TRUE(statics->access & ACC_COMPILED) << "still compiled";
  });
}

}  // namespace
