// Native calls: the ELFv1 call trampoline with arguments in registers and in the parameter save
// area, and JNI natives bound by name with handles, narrow argument types and results.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "vm/invoke.h"
#include "vm/natives.h"
#include "vm_boot.h"

namespace {

using namespace vmtest;

// The weights make most mix-ups visible in the sum. e, f, g and h are simply added, so a swap
// among those four would go unnoticed here; nc_ints covers integer order with a different weight
// for each position.
extern "C" double nc_mixed(long a, double b, long c, float d, long e, long f, long g, long h, long i,
                           double j, long k, float l) {
  return static_cast<double>(a) + b * 2 + static_cast<double>(c) * 3 + d * 4 + static_cast<double>(e + f + g + h) +
         static_cast<double>(i) * 5 + j * 6 + static_cast<double>(k) * 7 + l * 8;
}

extern "C" long nc_ints(long a, long b, long c, long d, long e, long f, long g, long h, long i, long j) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

TEST(NativeCall, RegistersAndStackParameters) {
  uint64_t words[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  double fprs[13] = {0};
  // Under ELFv1 the first eight doublewords travel in general registers, and the ninth and tenth
  // (i and j) lie in the parameter save area. The expected sum is 1 + 4 + 9 + ... + 100 = 385.
  NativeCall c{reinterpret_cast<void *>(nc_ints), 10, words, fprs, 0, 0};
  vm_native_call(&c);
  EXPECT_EQ(static_cast<long>(c.ret), nc_ints(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));

  // Floating-point parameters take their doubleword position but travel in f1-f13.
  double b = 1.5, j = -2.25;
  float d = 0.75f, l = 3.5f;
  // The zeros at indexes 1, 3, 9 and 11 hold the places of b, d, j and l, whose values are only in
  // f2, in order and widened to double. Leaving the places out would shift the integers after
  // them: i must stay at index 8 and k at index 10, both beyond the eight registers.
  uint64_t w2[12] = {10, 0, 20, 0, 30, 40, 50, 60, 70, 0, 80, 0};
  double f2[13] = {b, d, j, l};
  NativeCall c2{reinterpret_cast<void *>(nc_mixed), 12, w2, f2, 0, 0};
  vm_native_call(&c2);
  // Both sides are 1180.5. The inputs and partial sums are exact in binary, so comparing doubles
  // for equality is sound.
  EXPECT_EQ(c2.fret, nc_mixed(10, b, 20, d, 30, 40, 50, 60, 70, j, 80, l));
}

}  // namespace

// The natives of tests/vm/java/Calls.java, found by their JNI names. Narrow arguments come as
// full registers and are narrowed here.
JNIEXPORT jdouble Java_Calls_many(JNIEnv *env, jclass cls, jint_arg a, jlong b, jfloat c, jdouble d, jobject o,
                                  jint_arg e, jint_arg f, jint_arg g, jint_arg h, jdouble i, jfloat j, jint_arg k) {
  ClassBlock *cb = static_cast<ClassBlock *>(native_obj(cls));
  // Adds 0.5 only if the class handle leads to Calls and the current frame has a method, so the
  // caller can see both conditions in the returned number.
  double extra = (cb && strcmp(cb->name, "Calls") == 0 && native_ee(env)->current_frame->mb) ? 0.5 : 0;
  return arg_int(a) + static_cast<double>(b) + c + d + (native_obj(o) ? 1000 : 0) + static_cast<int8_t>(e) +
         static_cast<uint16_t>(f) + static_cast<int16_t>(g) + (arg_bool(h) ? 10000 : 0) + i + j + arg_int(k) + extra;
}

// Calls back into Java with the string it was given and 7, so "x" becomes "x7". A null receiver or
// a failed method lookup returns null instead.
JNIEXPORT jobject Java_Calls_self(JNIEnv *env, jobject self, jobject s) {
  ExecEnv *ee = native_ee(env);
  if (!native_obj(self)) return nullptr;
  const JNINativeInterface_ *jni = *env;
  jclass c = jni->GetObjectClass(env, self);
  jmethodID concat = jni->GetStaticMethodID(env, c, "concat", "(Ljava/lang/String;I)Ljava/lang/String;");
  if (!concat) return nullptr;
  jobject r = jni->CallStaticObjectMethod(env, c, concat, s, static_cast<jint>(7));
  (void)ee;
  return r;
}

namespace {

class Natives : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(boot_vm()) << "cannot boot the VM from " VM_TEST_CLASSLIB;
  }
};

TEST_F(Natives, JniNativesGetHandlesAndNarrowArguments) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_TRUE(cb);
    MethodBlock *many = vm_declared_method(cb, "many", "(IJFDLjava/lang/Object;BCSZDFI)D");
    ASSERT_TRUE(many);
    auto fbits = [](float f) { uint32_t b; memcpy(&b, &f, 4); return static_cast<uint64_t>(b); };
    auto dbits = [](double d) { uint64_t b; memcpy(&b, &d, 8); return b; };
    // One word per argument, in the order of the descriptor. Negative ints are zero-extended here,
    // so the native has to narrow them itself; 0xffff is a char and must arrive as 65535, not -1.
    uint64_t args[12] = {static_cast<uint32_t>(-3), 100, fbits(0.5f), dbits(0.25), reinterpret_cast<uint64_t>(cb),
                         static_cast<uint32_t>(-2), 0xffff, static_cast<uint32_t>(-7), 1, dbits(8.0), fbits(-1.0f), 40};
    uint64_t r = vm_call_method(ee, many, args, 12);
    ASSERT_FALSE(vm_exception_pending(ee)) << take_exception(ee);
    double d;
    memcpy(&d, &r, 8);
    // The total is 76671.25, again exact in binary. The final 0.5 is what the native adds for a
    // correct class handle and frame.
    EXPECT_EQ(d, -3 + 100 + 0.5 + 0.25 + 1000 - 2 + 65535 - 7 + 10000 + 8.0 - 1.0 + 40 + 0.5);
    // The call has left the function's address in the class's native table, at the index kept in
    // the method.
    EXPECT_NE(cb->native_table[many->native_index].function, nullptr);
    // An instance native calling back into Java through the JNI table.
    MethodBlock *self = vm_declared_method(cb, "self", "(Ljava/lang/String;)Ljava/lang/String;");
    void *obj = vm_alloc_object(ee, cb);
    uint64_t a2[2] = {reinterpret_cast<uint64_t>(obj), reinterpret_cast<uint64_t>(vm_new_string_utf(ee, "x"))};
    EXPECT_EQ(java_string(reinterpret_cast<void *>(vm_call_method(ee, self, a2, 2))), "x7") << take_exception(ee);
    EXPECT_EQ(ee->current_frame->top, ee->current_frame->stack_base);
  });
}

// depth(20000) must come back with 20000, so that many nested calls have to fit; if one of them
// raised an exception, its text is printed with the failure.
TEST_F(Natives, InterpretedRecursionIsBoundedByTheJavaStackOnly) {
  on_vm([](ExecEnv *ee) {
    ClassBlock *cb = vm_find_class(ee, "Calls", true);
    ASSERT_TRUE(cb);
    MethodBlock *depth = vm_declared_method(cb, "depth", "(I)I");
    uint64_t n = 20000;
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, depth, &n, 1)), 20000) << take_exception(ee);
  });
}

}  // namespace
