// The type-test helpers against a recording fake VM, each called as the type-check stubs call it
// (in the 120-byte frame that keeps LR, so that it runs with r1 at 8 mod 16): instanceof and
// checkcast through the class block's caches (hits, misses, no VM call on a cached failure),
// arrays and other flagged objects never touching the caches, null answered without a call,
// the array-store check and its cache, ClassCastException with the printable class name
// (java/lang/Object's for an array), and resolution of the unresolved forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "exec_util.h"
#include "host/vamo.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "runtime/type_checks.h"
#include "vmrecords.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// ---- The fake VM ------------------------------------------------------------------------------

std::vector<std::string> calls;
int vm_answer;
uint64_t vm_sp;
int fake_is_instance_of(void *obj, void *cb, void *) {
  calls.push_back("is_instance_of " + std::to_string(reinterpret_cast<uint64_t>(obj)) + " " +
                  static_cast<ClassBlock *>(cb)->name);
  vm_sp = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  return vm_answer;
}
void fake_signal(void *ee, const char *cls, const char *msg) {
  calls.push_back(std::string("signal ") + cls + ": " + (msg ? msg : "-"));
  static_cast<ExecEnv *>(ee)->pending_exception = 1;
}
int resolve_answer;
int fake_resolve(void *cp, int index, void *ee, uint32_t mask, int init) {
  calls.push_back("resolve " + std::to_string(index) + " " + std::to_string(mask) + " " +
                  std::to_string(init));
  if (resolve_answer) {
    cp_tags(static_cast<uint64_t *>(cp))[index] |= CP_RESOLVED;
  } else {
    static_cast<ExecEnv *>(ee)->pending_exception = 1;
  }
  return resolve_answer;
}
char *fake_name(const char *internal, char *buf, int size) {
  snprintf(buf, size_t(size), "%s", internal);
  for (char *p = buf; *p; p++)
    if (*p == '/') *p = '.';
  return buf;
}

// Classes: the tested class T (its key, a canonical block, at 0x128), an object class O and
// java/lang/Object; objects of O, an array.
ClassBlock t_cls, o_cls, object_cls, element_cls;
MethodTable t_mt, o_mt;
void *object_var = &object_cls;
ObjectHeader obj1, obj2, flagged;
ArrayHeader array;
alignas(16) ExecEnv ee;
uint8_t tags[3];
uint64_t cp[3];

class TypeTests : public ::testing::Test {
 protected:
  int (*is_instance_of)(void *, void *, void *) = vamo_is_instance_of;
  void (*signal)(void *, const char *, const char *) = vamo_SignalError;
  int (*resolve)(void *, int, void *, uint32_t, int) = vamo_ResolveClassConstant2;
  char *(*name)(const char *, char *, int) = vamo_classname2string;
  void **object = vamo_classJavaLangObject;
  void SetUp() override {
    vamo_is_instance_of = fake_is_instance_of;
    vamo_SignalError = fake_signal;
    vamo_ResolveClassConstant2 = fake_resolve;
    vamo_classname2string = fake_name;
    vamo_classJavaLangObject = &object_var;
    calls.clear();
    memset(&ee, 0, sizeof ee);
    for (ClassBlock *c : {&t_cls, &o_cls, &object_cls, &element_cls}) memset(c, 0, sizeof *c);
    t_cls.name = "pk/Tested";
    t_cls.methodtable = &t_mt;
    o_cls.name = "pk/Obj";
    o_cls.methodtable = &o_mt;
    object_cls.name = "java/lang/Object";
    element_cls.name = "pk/Element";
    o_mt.clazz = &o_cls;
    obj1 = obj2 = ObjectHeader{&o_mt, 0, 0};
    flagged = ObjectHeader{&o_mt, 0x08, 0};  // header bit 3
    array = ArrayHeader{4, (T_INT << 3) | 2, 0};
    tags[1] = CP_RESOLVED | CONSTANT_Class;
    tags[2] = CONSTANT_Class;
    cp[0] = reinterpret_cast<uint64_t>(tags);
    cp[1] = reinterpret_cast<uint64_t>(&t_cls);
    cp[2] = reinterpret_cast<uint64_t>(&t_cls);  // the resolver's result for entry 2
    resolve_answer = 1;
  }
  void TearDown() override {
    vamo_is_instance_of = is_instance_of;
    vamo_SignalError = signal;
    vamo_ResolveClassConstant2 = resolve;
    vamo_classname2string = name;
    vamo_classJavaLangObject = object;
  }
};

// The helper called as the type-check stubs call it: bl in a 120-byte frame.
template <class F>
uint64_t stub_call(F *fn, const void *obj, uint64_t a1, uint64_t a2) {
  static std::vector<std::pair<const void *, Built>> built;
  const void *key = reinterpret_cast<const void *>(fn);
  Built *b = nullptr;
  for (auto &e : built)
    if (e.first == key) b = &e.second;
  if (!b) {
    built.push_back({key, build_code([fn](EmitContextT *c) { emit_call_CGLUE_saveLR(c, descriptor_of(fn)); },
                                     blr())});
    b = &built.back().second;
  }
  return call_built(*b, reinterpret_cast<uint64_t>(obj), a1, a2, reinterpret_cast<uint64_t>(&ee));
}
uint64_t u(const void *p) { return reinterpret_cast<uint64_t>(p); }
std::string is_call(const void *obj, const char *name) {
  return "is_instance_of " + std::to_string(u(obj)) + " " + name;
}

TEST_F(TypeTests, InstanceofThroughTheCaches) {
  vm_answer = 1;
  EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &obj1, 1, u(cp)), 1u);
  EXPECT_EQ(calls, std::vector<std::string>{is_call(&obj1, "pk/Tested")});
  EXPECT_EQ(vm_sp % 16, 8u) << "the stubs' frame";
  EXPECT_EQ(o_cls.instanceof_pass_cache, &t_mt) << "keyed by the canonical block";
  EXPECT_EQ(o_cls.instanceof_fail_cache, nullptr);

  vm_answer = 0;
  calls.clear();
  EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &obj1, 1, u(cp)), 0u);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(o_cls.instanceof_fail_cache, &t_mt);
  // Another object of the same class: answered from the failure cache.
  vm_answer = 1;
  calls.clear();
  EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &obj2, 1, u(cp)), 0u);
  EXPECT_TRUE(calls.empty());
  // A class without a canonical block is its own key.
  t_cls.methodtable = nullptr;
  EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &obj2, 1, u(cp)), 1u);
  EXPECT_EQ(o_cls.instanceof_pass_cache, &t_cls);
  // null: 0 without a call.
  calls.clear();
  EXPECT_EQ(stub_call(_jit_is_instance_of_quick, nullptr, 1, u(cp)), 0u);
  EXPECT_EQ(_jit_is_instance_of(nullptr, 2, cp, &ee), 0);
  EXPECT_TRUE(calls.empty());
}

TEST_F(TypeTests, ArraysAndFlaggedObjectsNeverTouchTheCaches) {
  for (int answer : {1, 0, 0}) {
    vm_answer = answer;
    calls.clear();
    EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &array, 1, u(cp)), uint64_t(answer));
    EXPECT_EQ(stub_call(_jit_is_instance_of_quick, &flagged, 1, u(cp)), uint64_t(answer));
    EXPECT_EQ(stub_call(_jit_checkcast_quick, &flagged, 1, u(cp)), uint64_t(answer));
    ee.pending_exception = 0;
    EXPECT_EQ(calls.size(), answer ? 3u : 4u);  // each asked the VM (and a failed cast signalled)
  }
  EXPECT_EQ(o_cls.instanceof_pass_cache, nullptr);
  EXPECT_EQ(o_cls.instanceof_fail_cache, nullptr);
  EXPECT_EQ(o_cls.checkcast_pass_cache, nullptr);
}

TEST_F(TypeTests, CheckcastPassesNullAndCachesAndNamesTheFailedClass) {
  calls.clear();
  EXPECT_EQ(stub_call(_jit_checkcast_quick, nullptr, 1, u(cp)), 1u);
  EXPECT_EQ(_jit_checkcast(nullptr, 2, cp, &ee), 1) << "null before any resolution";
  EXPECT_TRUE(calls.empty());

  vm_answer = 1;
  EXPECT_EQ(stub_call(_jit_checkcast_quick, &obj1, 1, u(cp)), 1u);
  EXPECT_EQ(o_cls.checkcast_pass_cache, &t_mt);
  EXPECT_EQ(ee.pending_exception, 0);

  vm_answer = 0;
  calls.clear();
  EXPECT_EQ(stub_call(_jit_checkcast_quick, &obj1, 1, u(cp)), 0u);
  EXPECT_EQ(calls, (std::vector<std::string>{is_call(&obj1, "pk/Tested"),
                                             "signal java/lang/ClassCastException: pk.Obj"}));
  EXPECT_EQ(ee.pending_exception, 1);
  // An array (header flag 0x2) is named by java/lang/Object's class.
  calls.clear();
  EXPECT_EQ(stub_call(_jit_checkcast_quick, &array, 1, u(cp)), 0u);
  EXPECT_EQ(calls.at(1), "signal java/lang/ClassCastException: java.lang.Object");
}

TEST_F(TypeTests, ArrayStoreCheck) {
  calls.clear();
  EXPECT_EQ(stub_call(_jit_aastore_is_instance_of, nullptr, u(&element_cls), 0), 1u);
  EXPECT_TRUE(calls.empty());
  vm_answer = 0;
  EXPECT_EQ(stub_call(_jit_aastore_is_instance_of, &obj1, u(&element_cls), 0), 0u);
  EXPECT_EQ(o_cls.aastore_cache, nullptr);
  vm_answer = 1;
  EXPECT_EQ(stub_call(_jit_aastore_is_instance_of, &obj1, u(&element_cls), 0), 1u);
  EXPECT_EQ(o_cls.aastore_cache, &element_cls);
  EXPECT_EQ(calls, (std::vector<std::string>{is_call(&obj1, "pk/Element"), is_call(&obj1, "pk/Element")}));
}

TEST_F(TypeTests, UnresolvedFormsResolveFirst) {
  vm_answer = 1;
  EXPECT_EQ(_jit_is_instance_of(&obj1, 2, cp, &ee), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"resolve 2 128 0", is_call(&obj1, "pk/Tested")}));
  calls.clear();
  EXPECT_EQ(_jit_checkcast(&obj1, 2, cp, &ee), 1);
  EXPECT_EQ(calls, std::vector<std::string>{is_call(&obj1, "pk/Tested")}) << "now resolved";
  // A failed resolution answers 0 with its exception pending, without asking the VM.
  tags[2] = CONSTANT_Class;
  resolve_answer = 0;
  calls.clear();
  EXPECT_EQ(_jit_checkcast(&obj1, 2, cp, &ee), 0);
  EXPECT_EQ(calls, std::vector<std::string>{"resolve 2 128 0"});
  ee.pending_exception = 0;
  EXPECT_EQ(_jit_is_instance_of(&obj1, 2, cp, &ee), 0);
  EXPECT_EQ(ee.pending_exception, 1);
  // The precompiled form gives the VM's answer unchanged.
  vm_answer = 7;
  EXPECT_EQ(_jit_is_instance_of_for_precompiled(&obj2, &element_cls, &ee), 7);
}

}  // namespace
