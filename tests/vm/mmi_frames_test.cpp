// The VM's side of calls between compiled code and the interpreter: the Java frame of a compiled
// activation (push and pop), a method run in the interpreter for compiled code, and JNI local
// references made for compiled code. The test plays the compiler: it takes the callbacks from the
// MMI exchange and the standard vector as the compiler does, and stands in for the compiled caller
// (a last-compiled-frame record on the thread, execution mode 1).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vm/heap.h"
#include "vm/invoke.h"
#include "vm/natives.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace {

typedef int (*PushFn)(ExecEnv *, JavaFrame *, MethodBlock *, void *, int, int);
typedef void (*PopFn)(ExecEnv *);
typedef int (*ExecuteFn)(ExecEnv *, MethodBlock *);
typedef void *(*MkRefFn)(ExecEnv *, void *);

struct MmiCalls {
  PushFn push;
  PopFn pop;
  ExecuteFn execute;
};

MmiCalls mmi_calls() {
  VmLinkVectors *v = vm_link_vectors();
  auto init = reinterpret_cast<int (*)(void *, void *)>(v->ext_vector[(240 + 8) / 8]);
  struct {
    uint32_t kind, pad;
    uint64_t word[4];
  } req = {1, 0, {0, 0, 0, 0}};
  init(nullptr, &req);
  return {reinterpret_cast<PushFn>(req.word[0]), reinterpret_cast<PopFn>(req.word[1]),
          reinterpret_cast<ExecuteFn>(req.word[2])};
}

// What the probe native saw: the thread's mode and the link word of the nearest method-less frame.
struct ProbeSeen {
  int calls;
  uint32_t mode;
  uint64_t profinfo;
};
ProbeSeen seen;

uint64_t double_bits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

TEST(MmiFrames, PushLaysAMethodLessFrameAboveTheTopAndPopRemovesIt) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    MmiCalls mmi = mmi_calls();
    JavaFrame *caller = ee->current_frame;
    uint64_t *top = caller->top;
    caller->top = top + 3;  // arguments of the compiled callee, as the compiler raises the top
    ASSERT_NE(mmi.push(ee, caller, nullptr, nullptr, 1, 256), 0);
    JavaFrame *f = ee->current_frame;
    EXPECT_EQ(reinterpret_cast<uint64_t *>(f), top + 3);
    EXPECT_EQ(f->prev, caller);
    EXPECT_EQ(f->mb, nullptr);
    EXPECT_EQ(f->lock, nullptr);
    EXPECT_EQ(f->profinfo, 0u);
    EXPECT_EQ(f->locals, reinterpret_cast<uint64_t *>(f + 1));
    EXPECT_EQ(f->locals[0], 0u);
    EXPECT_EQ(f->stack_base, f->locals + 1);
    EXPECT_EQ(f->top, f->stack_base);
    EXPECT_EQ(f->stack_limit - f->stack_base, 256);
    EXPECT_EQ(caller->top, top + 3);
    mmi.pop(ee);
    EXPECT_EQ(ee->current_frame, caller);
    caller->top = top;
  });
}

TEST(MmiFrames, PushWithoutRoomLeavesStackOverflowErrorAndPushesNothing) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    MmiCalls mmi = mmi_calls();
    JavaFrame *caller = ee->current_frame;
    uint64_t *top = caller->top;
    caller->top = ee_java(ee)->stack_limit - 100;
    EXPECT_EQ(mmi.push(ee, caller, nullptr, nullptr, 1, 256), 0);
    EXPECT_EQ(ee->current_frame, caller);
    EXPECT_EQ(caller->top, ee_java(ee)->stack_limit - 100);
    EXPECT_EQ(vmtest::take_exception(ee).rfind("java/lang/StackOverflowError", 0), 0u);
    caller->top = top;
    // Room again: the next push works.
    ASSERT_NE(mmi.push(ee, caller, nullptr, nullptr, 1, 256), 0);
    mmi.pop(ee);
    EXPECT_EQ(ee->current_frame, caller);
  });
}

struct ExecuteCase {
  const char *name, *sig;
  std::vector<uint64_t> args;  // operand-stack slots, receiver first
  int result_slots;            // -1: ends with an exception
  uint64_t result;             // first result slot
};

TEST(MmiFrames, ExecuteRunsTheMethodInterpretedWithTheFrameLinkedToTheCompiledCaller) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    MmiCalls mmi = mmi_calls();
    ClassBlock *cb = vm_find_class(ee, "FromJit", true);
    ASSERT_NE(cb, nullptr);
    void *receiver = vm_alloc_object(ee, cb);
    ASSERT_NE(receiver, nullptr);
    MethodBlock *init = vm_declared_method(cb, "<init>", "()V");
    uint64_t self = reinterpret_cast<uint64_t>(receiver);
    vm_call_method(ee, init, &self, 1);
    std::vector<ExecuteCase> cases = {
        {"add", "(II)I", {slot_int(3), slot_int(-4)}, 1, slot_int(-1)},
        {"wide", "(JID)J", {1ull << 40, 0, slot_int(-2), double_bits(2.75), 0}, 2, (1ull << 40)},
        {"half", "(D)D", {double_bits(5.0), 0}, 2, double_bits(2.5)},
        {"nothing", "()V", {}, 0, 0},
        {"plus", "(I)I", {self, slot_int(5)}, 1, slot_int(105)},
        {"twice", "(I)I", {slot_int(21)}, 1, slot_int(42)},
        {"fails", "(I)I", {slot_int(5)}, -1, 0},
    };
    for (const ExecuteCase &c : cases) {
      SCOPED_TRACE(c.name);
      MethodBlock *mb = vm_declared_method(cb, c.name, c.sig);
      ASSERT_NE(mb, nullptr);
      JavaFrame *caller = ee->current_frame;
      ASSERT_NE(mmi.push(ee, caller, nullptr, nullptr, 1, 256), 0);
      JavaFrame *f = ee->current_frame;
      // The compiled caller's last-frame record, as the invoker pushes it.
      alignas(16) uint64_t compiled_frame[6] = {0, 0, 0, 0, 0, 0};
      JitLastFrame record{nullptr, reinterpret_cast<uint64_t>(&compiled_frame[4])};
      ee->jlf_head = &record;
      ee->exec_mode = EXEC_COMPILED;
      uint64_t *base = f->top;
      for (size_t i = 0; i < c.args.size(); i++) base[i] = c.args[i];
      seen = {};
      int r = mmi.execute(ee, mb);
      EXPECT_EQ(ee->exec_mode, EXEC_COMPILED);
      EXPECT_EQ(f->profinfo, 0u);
      EXPECT_EQ(ee->current_frame, f);
      if (strcmp(c.name, "twice") != 0) {
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.mode, EXEC_INTERPRETING);
        EXPECT_EQ(seen.profinfo, record.position | 1);
      }
      if (c.result_slots < 0) {
        EXPECT_NE(r, 0);
        EXPECT_EQ(f->top, base);
        EXPECT_EQ(vmtest::take_exception(ee), "java/lang/IllegalStateException: fails 5");
      } else {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(f->top, base + c.result_slots);
        if (c.result_slots > 0) {
          EXPECT_EQ(base[0], c.result);
        }
        EXPECT_EQ(vmtest::take_exception(ee), "");
      }
      ee->jlf_head = nullptr;
      ee->exec_mode = EXEC_INTERPRETING;
      mmi.pop(ee);
      EXPECT_EQ(ee->current_frame, caller);
    }
    // A reference result.
    MethodBlock *name = vm_declared_method(cb, "name", "(Ljava/lang/Object;)Ljava/lang/String;");
    JavaFrame *caller = ee->current_frame;
    ASSERT_NE(mmi.push(ee, caller, nullptr, nullptr, 1, 256), 0);
    JavaFrame *f = ee->current_frame;
    f->top[0] = self;
    EXPECT_EQ(mmi.execute(ee, name), 0);
    EXPECT_EQ(vmtest::java_string(reinterpret_cast<void *>(f->top[-1])), "obj");
    f->top--;
    f->top[0] = 0;
    EXPECT_EQ(mmi.execute(ee, name), 0);
    EXPECT_EQ(vmtest::java_string(reinterpret_cast<void *>(f->top[-1])), "null");
    mmi.pop(ee);
  });
}

TEST(MmiFrames, LocalReferenceForCompiledCodeReadsBackAsTheObject) {
  ASSERT_TRUE(vmtest::boot_vm());
  vmtest::on_vm([](ExecEnv *ee) {
    auto mkref = reinterpret_cast<MkRefFn>(vm_link_vectors()->std_vector[664 / 8]);
    ClassBlock *cb = vm_find_class(ee, "FromJit", true);
    ASSERT_NE(cb, nullptr);
    void *obj = vm_alloc_object(ee, cb);
    JavaFrame *f = ee->current_frame;
    uint64_t *top = f->top;
    void *h = mkref(ee, obj);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(*static_cast<void **>(h), obj);
    EXPECT_EQ(h, static_cast<void *>(top));  // in the thread's current local frame
    EXPECT_EQ(f->top, top + 1);
    EXPECT_EQ(mkref(ee, nullptr), nullptr);
    EXPECT_EQ(f->top, top + 1);
    f->top = top;
    f->jni_refs = 0;
  });
}

}  // namespace

// The probe the FromJit methods call first.
JNIEXPORT void JNICALL Java_FromJit_probe(JNIEnv *env, jclass) {
  ExecEnv *ee = native_ee(env);
  JavaFrame *f = ee->current_frame;
  while (f && f->vm_kind != FRAME_CALL) f = f->prev;
  seen.calls++;
  seen.mode = ee->exec_mode;
  seen.profinfo = f ? f->profinfo : 0;
}

JNIEXPORT jint JNICALL Java_FromJit_twice(JNIEnv *, jclass, jint_arg x) { return 2 * arg_int(x); }
