// The small C helpers between compiled code and the VM: argument orders of the wrappers against a
// recording fake VM, the binding of natives, the profiler event records byte for byte, the
// ThreadDeath test, the newInstance helper and the VM query entries against our VM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiled_world.h"
#include "host/vamo.h"
#include "runtime/invokers.h"
#include "runtime/vm_entries.h"
#include "runtime/vm_helpers.h"
#include "vm_boot.h"

namespace {

// ---- A recording fake VM ------------------------------------------------------------------------

std::vector<std::string> calls;
// Flattens a call into one line, the name followed by each argument in decimal, so
// text("resolve2", {10, 11}) gives "resolve2 10 11". Comparing two such strings checks the callee,
// the number of arguments and their order at once.
std::string text(const char *fn, std::initializer_list<uint64_t> args) {
  std::string s = fn;
  for (uint64_t a : args) s += " " + std::to_string(a);
  return s;
}
// Turns a pointer into the integer that text() records; p() below goes the other way, so small
// made-up numbers can stand in for objects and class blocks that the fakes never dereference.
uint64_t u(const void *p) { return reinterpret_cast<uint64_t>(p); }
void *p(uint64_t v) { return reinterpret_cast<void *>(v); }

// Shared by the tests on the fake VM. SetUp zeroes it, so a pending exception or a context record
// pointer set by one test does not reach the next.
alignas(16) ExecEnv fake_ee;

// The globals the fake takes over, saved and put back around each test.
struct Saved {
  // The member initialisers do the saving: they read the globals when the fixture object is built,
  // which gtest does before SetUp installs the fakes. Filling these members any later would save
  // the fakes instead.
  int (*enter)(void *, void *) = vamo_monitorEnter2;
  int (*exit)(void *, void *) = vamo_monitorExit2;
  int (*flat)(void *, void *, void *) = vamo_monitorFlatExitForJIT;
  int (*resolve)(void *, int, void *, uint32_t, int) = vamo_ResolveClassConstant2;
  void *(*mkref)(void *, void *) = vamo_jni_mkRefLocal;
  int (*clinit)(void *, void *) = vamo_ExecuteStaticInitializers;
  vamo_invoker_fn jni = vamo_invokeJNINativeMethod;
  vamo_invoker_fn jni_sync = vamo_invokeJNISynchronizedNativeMethod;
  void *(*ee)() = vamo_EE;
  void *(*dyno)(void *, void *, char *) = vamo_dynoLink;
  void (*event)(void *) = vamo_jvmpi_generic_event;
  void *info = vamo_jvmpi_info;
  // Must name each global saved above; one left out would keep pointing at a fake, or at a dead
  // local array in the case of vamo_jvmpi_info, when the tests on the real VM run.
  void restore() const {
    vamo_monitorEnter2 = enter;
    vamo_monitorExit2 = exit;
    vamo_monitorFlatExitForJIT = flat;
    vamo_ResolveClassConstant2 = resolve;
    vamo_jni_mkRefLocal = mkref;
    vamo_ExecuteStaticInitializers = clinit;
    vamo_invokeJNINativeMethod = jni;
    vamo_invokeJNISynchronizedNativeMethod = jni_sync;
    vamo_EE = ee;
    vamo_dynoLink = dyno;
    vamo_jvmpi_generic_event = event;
    vamo_jvmpi_info = info;
  }
};

// Each fake logs its arguments in the order it received them and, apart from the initialiser fake,
// returns a number of its own from 21 to 27. A wrapper that calls the wrong entry or loses the
// result therefore shows up in the log or in the value.
class FakeVm : public ::testing::Test {
 protected:
  Saved saved;
  void SetUp() override {
    calls.clear();
    memset(static_cast<void *>(&fake_ee), 0, sizeof fake_ee);
    vamo_monitorEnter2 = [](void *ee, void *obj) { calls.push_back(text("enter2", {u(ee), u(obj)})); return 21; };
    vamo_monitorExit2 = [](void *ee, void *obj) { calls.push_back(text("exit2", {u(ee), u(obj)})); return 22; };
    vamo_monitorFlatExitForJIT = [](void *ee, void *obj, void *f) {
      calls.push_back(text("flatexit", {u(ee), u(obj), u(f)}));
      return 23;
    };
    vamo_ResolveClassConstant2 = [](void *cp, int i, void *ee, uint32_t mask, int init) {
      calls.push_back(text("resolve2", {u(cp), uint64_t(i), u(ee), mask, uint64_t(init)}));
      return 24;
    };
    vamo_jni_mkRefLocal = [](void *ee, void *obj) {
      calls.push_back(text("mkref", {u(ee), u(obj)}));
      return p(25);
    };
    // Returns 0 in both cases and reports failure through pending_exception alone, which becomes 1
    // for the class at address 2 and 0 for others. A wrapper that looked at the return value could
    // not tell the two apart.
    vamo_ExecuteStaticInitializers = [](void *cb, void *ee) {
      calls.push_back(text("clinit", {u(cb), u(ee)}));
      static_cast<ExecEnv *>(ee)->pending_exception = reinterpret_cast<uint64_t>(cb) == 2;
      return 0;
    };
    vamo_invokeJNINativeMethod = [](void *o, void *mb, int n, void *ee) {
      calls.push_back(text("jni", {u(o), u(mb), uint64_t(n), u(ee)}));
      return 26;
    };
    vamo_invokeJNISynchronizedNativeMethod = [](void *o, void *mb, int n, void *ee) {
      calls.push_back(text("jnisync", {u(o), u(mb), uint64_t(n), u(ee)}));
      return 27;
    };
    // Serves wrappers that get no ExecEnv argument and have to ask for the current one, as
    // _vamo_dynoLink does below.
    vamo_EE = []() -> void * { return &fake_ee; };
  }
  void TearDown() override { saved.restore(); }
};

TEST_F(FakeVm, WrappersPassTheirArgumentsInTheVmsOrder) {
  auto *ee = &fake_ee;
  struct Case {
    int result;
    std::string call;
  };
  // The wrappers run while this list is being built. Braced initialisers are evaluated left to
  // right, so calls[i] belongs to cases[i]; a new row has to make exactly one recorded call. In
  // the first row (1, ee, 3) must arrive as (ee, 1): the order is swapped and the third argument
  // does not reach the VM.
  std::vector<Case> cases = {
      {_jit_monitorEnterQuicker(p(1), ee, p(3)), text("enter2", {u(ee), 1})},
      {_jit_monitorExitQuicker(p(1), ee, p(3)), text("exit2", {u(ee), 1})},
      {_jit_sysMonitorEnterFromAsm(p(1), ee), text("enter2", {u(ee), 1})},
      {_jit_sysMonitorExitFromAsm(p(1), ee), text("exit2", {u(ee), 1})},
      {_vamo_monitorFlatExitForJIT(ee, p(2), p(3)), text("flatexit", {u(ee), 2, 3})},
      {_vamo_monitorEnter(p(1), ee), text("enter2", {u(ee), 1})},
      {_vamo_monitorExit(p(1), ee), text("exit2", {u(ee), 1})},
      {_vamo_ResolveClassConstant(p(0xa), 0xb, 0xc, reinterpret_cast<ExecEnv *>(0xd)),
       text("resolve2", {0xa, 0xb, 0xd, 0xc, 1})},
      {static_cast<int>(u(_vamo_jni_mkRefLocal(ee, p(9)))), text("mkref", {u(ee), 9})},
      {_vamo_invokeJNINativeMethod(p(1), reinterpret_cast<MethodBlock *>(2), 3, ee),
       text("jni", {1, 2, 3, u(ee)})},
      {_vamo_invokeJNISynchronizedNativeMethod(p(1), reinterpret_cast<MethodBlock *>(2), 3, ee),
       text("jnisync", {1, 2, 3, u(ee)})},
  };
  // One number per row, in row order, taken from the fake that the row reaches: both enter
  // wrappers and _vamo_monitorEnter give 21, for example. Adding a row means adding its number
  // here.
  const int results[] = {21, 22, 21, 22, 23, 21, 22, 24, 25, 26, 27};
  ASSERT_EQ(calls.size(), cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    EXPECT_EQ(calls[i], cases[i].call) << i;
    EXPECT_EQ(cases[i].result, results[i]) << i;
  }
}

// The answer is inverted from what the name may suggest: 1 means no exception is pending and 0
// means one is. The fake returns 0 for both classes, so the result has to come from
// pending_exception.
TEST_F(FakeVm, StaticInitializersAnswerWhetherAnExceptionIsPending) {
  EXPECT_EQ(_vamo_ExecuteStaticInitializers(reinterpret_cast<ClassBlock *>(1), &fake_ee), 1);
  EXPECT_EQ(_vamo_ExecuteStaticInitializers(reinterpret_cast<ClassBlock *>(2), &fake_ee), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{text("clinit", {1, u(&fake_ee)}), text("clinit", {2, u(&fake_ee)})}));
}

// Global because the fake below must be a lambda without captures to convert to a plain function
// pointer; each case sets it before the call.
void *bound_code;
// The class's context_slot picks the table: slot 0 means the class's own native_table, another
// slot means the native_table of that entry in the thread's ctx_class_records. The method's
// native_index then picks the entry. The result is 0 when code was found and 1 when the lookup
// gave null.
TEST_F(FakeVm, DynoLinkStoresTheBindingInTheClassOrItsContextRecord) {
  vamo_dynoLink = [](void *ee, void *mb, char *buffer) {
    calls.push_back(text("dyno", {u(ee), u(mb)}));
    EXPECT_NE(buffer, nullptr);
    return bound_code;
  };
  static ClassBlock cb;
  static ClassBlock records[3];
  static NativeBinding own[4], context[4];
  memset(static_cast<void *>(&cb), 0, sizeof cb);
  memset(static_cast<void *>(records), 0, sizeof records);
  memset(own, 0, sizeof own);
  memset(context, 0, sizeof context);
  cb.native_table = own;
  records[2].native_table = context;
  fake_ee.ctx_class_records = records;
  MethodBlock mb{};
  mb.clazz = &cb;
  // Index 3 is the last entry of the four-element tables, so a larger index here needs larger
  // arrays.
  mb.native_index = 3;
  struct Case {
    uint32_t slot;
    void *code;
    int result;
    NativeBinding *table;
  };
  // Both tables are tried with a found and a missing native. In the missing case null is still
  // stored, replacing the old entry.
  for (const Case &c : {Case{0, p(0x1000), 0, own}, Case{0, nullptr, 1, own}, Case{2, p(0x2000), 0, context},
                        Case{2, nullptr, 1, context}}) {
    SCOPED_TRACE(c.slot);
    cb.context_slot = c.slot;
    bound_code = c.code;
    // The marker goes into both tables before each call, so a store of null is visible in the
    // chosen table and a stray store is visible in the other.
    own[3].function = context[3].function = p(0x77);
    EXPECT_EQ(_vamo_dynoLink(&mb), c.result);
    EXPECT_EQ(c.table[3].function, c.code);
    NativeBinding *other = c.table == own ? context : own;
    EXPECT_EQ(other[3].function, p(0x77));
  }
  EXPECT_EQ(calls.back(), text("dyno", {u(&fake_ee), u(&mb)}));
}

// Holds copies of the records, taken inside the callback, so the checks do not depend on a record
// outliving the call that delivers it.
std::vector<std::vector<uint8_t>> events;
TEST_F(FakeVm, ProfilerEventRecordsAreByteExact) {
  vamo_jvmpi_generic_event = [](void *record) {
    auto *b = static_cast<uint8_t *>(record);
    events.emplace_back(b, b + 88);
  };
  uint32_t jvmpi[2] = {0, 0};
  vamo_jvmpi_info = jvmpi;
  events.clear();
  // Builds a full 88-byte record that is zero except for the listed fields, so a stray non-zero
  // byte in a gap fails the comparison as well.
  auto expect = [](std::initializer_list<std::pair<int, std::vector<uint8_t>>> fields) {
    std::vector<uint8_t> r(88, 0);
    for (auto &f : fields) memcpy(r.data() + f.first, f.second.data(), f.second.size());
    return r;
  };
  // Gives the lowest n bytes of v with the most significant first: be(2009, 4) is 00 00 07 d9,
  // since 2009 is 0x7d9.
  auto be = [](uint64_t v, int n) {
    std::vector<uint8_t> b(n);
    for (int i = 0; i < n; i++) b[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    return b;
  };
  // Sent while both words of jvmpi are zero, so this event does not depend on the flag that gates
  // the load event below. The object comes before the method in the arguments but after it in the
  // record.
  _vamo_jvmpi_builtin_method_entry(&fake_ee, p(0x1122334455667788), reinterpret_cast<MethodBlock *>(0xabc0));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], expect({{0, be(2009, 4)}, {0x10, be(0xabc0, 8)}, {0x18, be(0x1122334455667788, 8)},
                               {0x20, be(2, 8)}}));
  const char *name = "glue";
  _vamo_jvmpi_output_method_load2_event(name, p(0x5000), 0x123);
  EXPECT_EQ(events.size(), 1u);  // nothing while the flag is clear
  // This bit of the second word switches the load event on; the same call that was silent a moment
  // ago now adds one record.
  jvmpi[1] = 0x40000;
  _vamo_jvmpi_output_method_load2_event(name, p(0x5000), 0x123);
  ASSERT_EQ(events.size(), 2u);
  // The record carries the address of the name, not its characters, so the expected bytes hold the
  // pointer itself. The code address takes eight bytes and the last argument four.
  EXPECT_EQ(events[1], expect({{0, be(2018, 4)}, {0x28, be(u(name), 8)}, {0x30, be(1, 4)}, {0x34, be(1, 4)},
                               {0x38, be(0x5000, 8)}, {0x40, be(0x123, 4)}}));
}

// ---- Against our VM -----------------------------------------------------------------------------

class WithVm : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the bodies can rely on a booted
  // VM.
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

TEST_F(WithVm, LocalReferenceReadsBackAsTheObject) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, rt::find_class(ee, "NewInstance"));
    // Remembered so that the frame can be put back at the end; the new reference would otherwise
    // stay on a frame that outlives this test.
    uint64_t *top = ee->current_frame->top;
    void *h = _vamo_jni_mkRefLocal(ee, obj);
    ASSERT_NE(h, nullptr);
    // The handle is the address of a slot that holds the object, so one load gives the object
    // back. A null object gets a null handle rather than a slot holding null.
    EXPECT_EQ(*static_cast<void **>(h), obj);
    EXPECT_EQ(_vamo_jni_mkRefLocal(ee, nullptr), nullptr);
    ee->current_frame->top = top;
    ee->current_frame->jni_refs = 0;
  });
}

TEST_F(WithVm, ThreadDeathIsToldFromOtherErrors) {
  vmtest::on_vm([](ExecEnv *ee) {
    struct Case {
      const char *cls;
      int result;
    };
    for (const Case &c : {Case{"java/lang/ThreadDeath", 1}, Case{"java/lang/Error", 0}, Case{"MyDeath", 0}}) {
      // The object is placed in the thread directly, without a throw, because the test function
      // looks at pending_object.
      ee->pending_object = vm_alloc_object(ee, rt::find_class(ee, c.cls));
      EXPECT_EQ(jit_isExcThreadDeathError(ee), c.result) << c.cls;
    }
    // With no pending object the answer is 0. Clearing the field also keeps the last error from
    // staying pending in a thread that later tests use.
    ee->pending_object = nullptr;
    EXPECT_EQ(jit_isExcThreadDeathError(ee), 0);
  });
}

// The collector's fast allocator as word 3 of its link vector: records its arguments and makes the
// object the general way.
struct FastSeen {
  int calls;
  uint64_t key, zero, size;
};
FastSeen fast_seen;
// Returns a real object so that the helper can carry on with it. It must not be made through
// vamo_AllocObject, which the test counts: the fast case expects general_calls to stay 0.
void *fast_allocator(ExecEnv *ee, uint64_t key, uint64_t zero, uint64_t size) {
  fast_seen.calls++;
  fast_seen.key = key;
  fast_seen.zero = zero;
  fast_seen.size = size;
  return vm_alloc_object(ee, rt::find_class(ee, "NewInstance"));
}
int general_calls;
// The real allocator, kept here so that the counting lambda, which cannot capture, can forward to
// it and the test can put it back.
vamo_alloc_object_fn vm_alloc;

// The helper fills a pair, the new object first and its no-argument constructor's method block
// second, and returns the pair's address even when it raises an exception. It does not run the
// constructor here; the caller gets what it needs to do so.
TEST_F(WithVm, NewInstanceHelperChecksTheClassAndTheConstructorAndAllocates) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *plain = rt::find_class(ee, "NewInstance");
    struct Case {
      const char *cls;
      const char *caller;
      std::string exception;  // "" none
    };
    // The three PrivateCtor rows show the access rule: another class is refused, while the class
    // itself and a null caller are allowed. The last row needs the helper to initialise the class,
    // because the lookup below does not.
    const Case cases[] = {
        {"NewInstance", "Kernels", ""},
        {"OnlyArgs", "Kernels", "java/lang/InstantiationException: OnlyArgs"},
        {"AbstractKind", "Kernels", "java/lang/InstantiationException: AbstractKind"},
        {"InterfaceKind", "Kernels", "java/lang/InstantiationException: InterfaceKind"},
        {"PrivateCtor", "Kernels", "java/lang/IllegalAccessException: PrivateCtor"},
        {"PrivateCtor", "PrivateCtor", ""},
        {"PrivateCtor", nullptr, ""},
        {"FailingInit", "Kernels", "java/lang/ExceptionInInitializerError"},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.cls) + " from " + (c.caller ? c.caller : "null"));
      ClassBlock *cb = vm_find_class(ee, c.cls, false);  // not initialised by the lookup
      ASSERT_NE(cb, nullptr);
      // Starts as non-zero so that the failing cases prove the helper writes both zeros itself.
      uint64_t pair[2] = {1, 1};
      EXPECT_EQ(_vamo_newInstanceHelper(pair, cb, c.caller ? rt::find_class(ee, c.caller) : nullptr, ee), pair);
      std::string ex = vmtest::take_exception(ee);
      // When no exception is expected the whole string is compared, so an unexpected one fails.
      // Otherwise the comparison stops at the length of the expected text, which lets a row leave
      // out whatever follows it.
      EXPECT_EQ(ex.substr(0, c.exception.empty() ? std::string::npos : c.exception.size()), c.exception);
      if (c.exception.empty()) {
        ASSERT_NE(pair[0], 0u);
        EXPECT_EQ(vm_class_of(reinterpret_cast<void *>(pair[0])), cb);
        EXPECT_EQ(pair[1], reinterpret_cast<uint64_t>(vm_declared_method(cb, "<init>", "()V")));
      } else {
        EXPECT_EQ(pair[0], 0u);
        EXPECT_EQ(pair[1], 0u);
      }
    }

    // The allocator by instance size: the collector's fast one up to 511 bytes, the general one
    // from 512 and whenever the collector has none (word 3 of its vector is 0).
    uint64_t saved_word = vamo_GCLinkVector[3];
    // The test edits the size in the live class block to steer the helper, so the true value has
    // to return before anything else allocates this class.
    uint32_t saved_size = plain->instance_size;
    vm_alloc = vamo_AllocObject;
    vamo_AllocObject = [](void *e, void *cb, long extra) {
      general_calls++;
      return vm_alloc(e, cb, extra);
    };
    struct SizeCase {
      uint32_t size;
      bool collector_has_one;
      bool fast;
    };
    // The sizes 511 and 512 sit on either side of the limit. The third row is well under it but
    // has no fast allocator, so size alone does not decide.
    for (const SizeCase &s : {SizeCase{511, true, true}, SizeCase{512, true, false}, SizeCase{16, false, false}}) {
      SCOPED_TRACE(s.size);
      vamo_GCLinkVector[3] = s.collector_has_one ? reinterpret_cast<uint64_t>(fast_allocator) : 0;
      plain->instance_size = s.size;
      fast_seen = {};
      general_calls = 0;
      uint64_t pair[2] = {0, 0};
      _vamo_newInstanceHelper(pair, plain, nullptr, ee);
      EXPECT_NE(pair[0], 0u);
      EXPECT_EQ(fast_seen.calls, s.fast ? 1 : 0);
      EXPECT_EQ(general_calls, s.fast ? 0 : 1);
      if (s.fast) {
        EXPECT_EQ(fast_seen.key, reinterpret_cast<uint64_t>(plain->methodtable));
        EXPECT_EQ(fast_seen.zero, 0u);
        // The requested size is the instance size plus 24, rounded up to a multiple of 8: 511 + 31
        // is 542, and clearing the low three bits gives 536.
        EXPECT_EQ(fast_seen.size, (511u + 31) & ~7u);
      }
    }
    // The checks in the loop are EXPECTs, which do not leave the function, so these three restores
    // are reached even after a failure. An ASSERT in the loop would skip them.
    plain->instance_size = saved_size;
    vamo_GCLinkVector[3] = saved_word;
    vamo_AllocObject = vm_alloc;
  });
}

TEST_F(WithVm, QueryEntries) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *mb = rt::find_method(ee, "Kernels", "rZ", "()Z");
    MethodBlock *other = rt::find_method(ee, "Kernels", "rB", "()B");
    FixtureOptions o;
    rt::set_fixture(mb, o);
    ASSERT_TRUE(rt::compile(ee, mb));
    FixtureCode code = rt::fixture_code(mb);
    EXPECT_EQ(jit_PCinCompiledCode(reinterpret_cast<void *>(code.entry), mb), 1);
    // The end address is exclusive, so the last four-byte instruction starts at end - 4 and still
    // counts as inside.
    EXPECT_EQ(jit_PCinCompiledCode(reinterpret_cast<void *>(code.end - 4), mb), 1);
    // An address inside one method's code does not count for another method: the answer depends on
    // the pair, not on the address alone.
    EXPECT_EQ(jit_PCinCompiledCode(reinterpret_cast<void *>(code.entry), other), 0);
    EXPECT_EQ(jit_PCinCompiledCode(reinterpret_cast<void *>(SelectInvokerFromJIT), mb), 0);
    // The return address is read from word 6 of the frame, 48 bytes in; the other words are zero
    // so that reading a neighbour would give null.
    uint64_t frame[8] = {0, 0, 0, 0, 0, 0, 0x1234, 0};
    EXPECT_EQ(jit_CompiledCodePC(frame), reinterpret_cast<void *>(0x1234));
    // The line number is -1 even for an address that is inside compiled code, so callers get no
    // line from this entry.
    EXPECT_EQ(jit_CompiledCodePCtoLineNo(reinterpret_cast<void *>(code.entry)), -1);
    EXPECT_EQ(jit_CompiledFrameUpdate(frame), 0);
    // Neither call has a result to check; the test shows that they return for a loaded class.
    jit_CompilerLoadClass(mb->clazz);
    jit_CompilerLinkClass(mb->clazz);
  });
}

}  // namespace
