// Test natives of Natives.java, built twice: for our VM (powerpc64, against vm/jni.h) and for the
// host JVM (against its jni.h, with HOST_JNI defined). Most natives describe their arguments in a
// string that Java prints, so that both sides print the same; int-like arguments are also summed
// as 64-bit values, which goes wrong when a caller leaves them unextended.
#ifdef HOST_JNI
#include <jni.h>
#else
#include "vm/jni.h"
#endif

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#ifdef HOST_JNI
#define JNI(env) ((env)->functions)
#else
#define JNI(env) (*(env))
#endif

namespace {

struct Text {
  char buf[2048];
  size_t used = 0;
  void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf + used, sizeof buf - used, format, ap);
    va_end(ap);
    if (n > 0) used += size_t(n) < sizeof buf - used ? size_t(n) : sizeof buf - used - 1;
  }
};

uint32_t bits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}
uint64_t bits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}

jstring str(JNIEnv *env, const Text &t) { return JNI(env)->NewStringUTF(env, t.buf); }

void add_string(JNIEnv *env, Text &t, jstring s) {
  if (!s) return t.add(" null");
  const char *c = JNI(env)->GetStringUTFChars(env, s, nullptr);
  t.add(" \"%s\"", c);
  JNI(env)->ReleaseStringUTFChars(env, s, c);
}

void throw_new(JNIEnv *env, const char *cls, const char *msg) {
  JNI(env)->ThrowNew(env, JNI(env)->FindClass(env, cls), msg);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_Natives_s0(JNIEnv *env, jclass) {
  Text t;
  t.add("s0");
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_i0(JNIEnv *env, jobject self) {
  jclass c = JNI(env)->GetObjectClass(env, self);
  jfieldID f = JNI(env)->GetFieldID(env, c, "tag", "I");
  Text t;
  t.add("i0 tag=%d", JNI(env)->GetIntField(env, self, f));
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_ints(JNIEnv *env, jclass, jint i, jshort s, jbyte b, jchar c,
                                            jboolean z, jint lo, jint hi) {
  long sum = long(i) + s + b + c + z + lo + hi;
  Text t;
  t.add("ints %d %d %d %u %u %d %d sum=%ld", i, s, b, unsigned(c), unsigned(z), lo, hi, sum);
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_longs(JNIEnv *env, jclass, jlong a, jlong b, jlong c) {
  Text t;
  t.add("longs %lld %lld %lld", (long long)a, (long long)b, (long long)c);
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_fps(JNIEnv *env, jclass, jfloat f, jdouble d, jfloat nf,
                                           jdouble nd, jfloat mz, jdouble dz) {
  Text t;
  t.add("fps %08x %016llx %08x %016llx %08x %016llx", bits(f), (unsigned long long)bits(d),
        bits(nf), (unsigned long long)bits(nd), bits(mz), (unsigned long long)bits(dz));
  return str(env, t);
}

// Fourteen floats and fourteen doubles: beyond f8 (the last Java register), f13 (the last C
// register) and r10 (the last parameter register).
JNIEXPORT jstring JNICALL Java_Natives_floats14(JNIEnv *env, jclass, jfloat a1, jfloat a2, jfloat a3,
                                                jfloat a4, jfloat a5, jfloat a6, jfloat a7, jfloat a8,
                                                jfloat a9, jfloat a10, jfloat a11, jfloat a12,
                                                jfloat a13, jfloat a14) {
  float v[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14};
  Text t;
  t.add("floats14");
  for (float x : v) t.add(" %08x", bits(x));
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_doubles14(JNIEnv *env, jclass, jdouble a1, jdouble a2,
                                                 jdouble a3, jdouble a4, jdouble a5, jdouble a6,
                                                 jdouble a7, jdouble a8, jdouble a9, jdouble a10,
                                                 jdouble a11, jdouble a12, jdouble a13, jdouble a14) {
  double v[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14};
  Text t;
  t.add("doubles14");
  for (double x : v) t.add(" %.17g", x);
  return str(env, t);
}

// An instance method of nine ints: the receiver and eight ints fill r3-r10 on the Java side; the
// ninth comes from its argument slot, and the C side has the last three in the parameter area.
JNIEXPORT jstring JNICALL Java_Natives_nine(JNIEnv *env, jobject, jint a1, jint a2, jint a3, jint a4,
                                            jint a5, jint a6, jint a7, jint a8, jint a9) {
  long sum = long(a1) + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9;
  Text t;
  t.add("nine %d %d %d %d %d %d %d %d %d sum=%ld", a1, a2, a3, a4, a5, a6, a7, a8, a9, sum);
  return str(env, t);
}

// Fourteen parameters of every kind, interleaved.
JNIEXPORT jstring JNICALL Java_Natives_mixed(JNIEnv *env, jclass, jint i1, jlong j2, jfloat f3,
                                             jdouble d4, jstring s5, jshort s6, jbyte b7, jchar c8,
                                             jboolean z9, jobject o10, jint i11, jfloat f12,
                                             jlong j13, jdouble d14) {
  Text t;
  t.add("mixed %d %lld %08x %.17g", i1, (long long)j2, bits(f3), d4);
  add_string(env, t, s5);
  t.add(" %d %d %u %u %s %d %08x %lld %.17g sum=%ld", s6, b7, unsigned(c8), unsigned(z9),
        o10 ? "obj" : "null", i11, bits(f12), (long long)j13, d14, long(i1) + s6 + b7 + c8 + z9 + i11);
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_refs(JNIEnv *env, jclass, jstring a, jobject b, jintArray c,
                                            jstring nul) {
  Text t;
  t.add("refs");
  add_string(env, t, a);
  t.add(" %s", b ? "obj" : "null");
  t.add(" len=%d", c ? int(JNI(env)->GetArrayLength(env, c)) : -1);
  add_string(env, t, nul);
  return str(env, t);
}

JNIEXPORT jstring JNICALL Java_Natives_echo(JNIEnv *, jclass, jstring s) { return s; }
JNIEXPORT jobject JNICALL Java_Natives_nothing(JNIEnv *, jclass) { return nullptr; }

JNIEXPORT jintArray JNICALL Java_Natives_squares(JNIEnv *env, jclass, jint n) {
  jintArray a = JNI(env)->NewIntArray(env, n);
  for (jint i = 0; i < n; i++) {
    jint v = i * i;
    JNI(env)->SetIntArrayRegion(env, a, i, 1, &v);
  }
  return a;
}

JNIEXPORT jboolean JNICALL Java_Natives_retZ(JNIEnv *, jclass, jint x) { return x != 0; }
JNIEXPORT jbyte JNICALL Java_Natives_retB(JNIEnv *, jclass, jint x) { return jbyte(x); }
JNIEXPORT jchar JNICALL Java_Natives_retC(JNIEnv *, jclass, jint x) { return jchar(x); }
JNIEXPORT jshort JNICALL Java_Natives_retS(JNIEnv *, jclass, jint x) { return jshort(x); }
JNIEXPORT jint JNICALL Java_Natives_retI(JNIEnv *, jclass, jint x) { return x * 3; }
JNIEXPORT jlong JNICALL Java_Natives_retJ(JNIEnv *, jclass, jlong x) { return x * 3; }
JNIEXPORT jfloat JNICALL Java_Natives_retF(JNIEnv *, jclass, jfloat x) { return x * 3; }
JNIEXPORT jdouble JNICALL Java_Natives_retD(JNIEnv *, jclass, jdouble x) { return x * 3; }
JNIEXPORT void JNICALL Java_Natives_retV(JNIEnv *env, jclass c) {
  jfieldID f = JNI(env)->GetStaticFieldID(env, c, "counter", "I");
  JNI(env)->SetStaticIntField(env, c, f, JNI(env)->GetStaticIntField(env, c, f) + 1);
}

JNIEXPORT void JNICALL Java_Natives_thrower(JNIEnv *env, jclass, jstring msg) {
  const char *c = JNI(env)->GetStringUTFChars(env, msg, nullptr);
  throw_new(env, "java/lang/IllegalStateException", c);
  JNI(env)->ReleaseStringUTFChars(env, msg, c);
}

// Synchronized natives of seven parameters: the seventh Java argument of the static one and the
// sixth of the instance one arrive in r9, which the monitor enter uses.
JNIEXPORT jlong JNICALL Java_Natives_syncStatic(JNIEnv *, jclass, jint a1, jint a2, jint a3, jint a4,
                                                jint a5, jint a6, jint a7) {
  return long(a1) + 10L * a2 + 100L * a3 + 1000L * a4 + 10000L * a5 + 100000L * a6 + 1000000L * a7;
}
JNIEXPORT jlong JNICALL Java_Natives_syncInstance(JNIEnv *, jobject, jint a1, jint a2, jint a3,
                                                  jint a4, jint a5, jint a6, jint a7) {
  return long(a1) + 10L * a2 + 100L * a3 + 1000L * a4 + 10000L * a5 + 100000L * a6 + 1000000L * a7;
}
JNIEXPORT void JNICALL Java_Natives_syncThrow(JNIEnv *env, jobject) {
  throw_new(env, "java/lang/IllegalArgumentException", "from a synchronized native");
}

// Calls Natives.back(), which prints the method names of its stack trace.
JNIEXPORT void JNICALL Java_Natives_callback(JNIEnv *env, jclass c) {
  jmethodID m = JNI(env)->GetStaticMethodID(env, c, "back", "()V");
  JNI(env)->CallStaticVoidMethod(env, c, m);
}

// Even and odd numbers of Java arguments: the frame of the caller may be 16-byte aligned or not;
// the natives compute right either way.
JNIEXPORT jdouble JNICALL Java_Natives_even(JNIEnv *, jclass, jdouble a, jdouble b) {
  volatile double scratch[3] = {a, b, a * b};
  return scratch[0] + scratch[1] + scratch[2];
}
JNIEXPORT jdouble JNICALL Java_Natives_odd(JNIEnv *, jclass, jdouble a, jdouble b, jdouble c) {
  volatile double scratch[3] = {a, b, c};
  return scratch[0] * scratch[1] + scratch[2];
}

}  // extern "C"
