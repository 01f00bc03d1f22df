// Natives of java/lang/Thread and the monitor natives of java/lang/Object.
//
// References arrive as handles (addresses of slots holding the object, 0 for null); int-class
// arguments arrive unextended, so only their low bits are used.
#include <sched.h>

#include "vm/exceptions.h"
#include "vm/jni.h"
#include "vm/monitor.h"
#include "vm/thread.h"
#include "vm/vm.h"

namespace {

ExecEnv *env_ee(JNIEnv *env) { return reinterpret_cast<ExecEnv *>(env); }

void *deref(jobject handle) { return handle ? *reinterpret_cast<void **>(handle) : nullptr; }

// The VM's record of the thread running Thread object `obj`, or 0 (not started, or gone).
VmThread *thread_of(ExecEnv *ee, void *obj) {
  if (obj && obj == ee->current_thread) return ee_thread(ee);
  return vm_thread_of_object(ee, obj);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// java/lang/Thread

JNIEXPORT jobject JNICALL Java_java_lang_Thread_currentThread(JNIEnv *env, jclass) {
  ExecEnv *ee = env_ee(env);
  // ee+0x110 is itself a slot holding the Thread object, so its address is a valid handle.
  return ee->current_thread ? reinterpret_cast<jobject>(&ee->current_thread) : nullptr;
}

JNIEXPORT void JNICALL Java_java_lang_Thread_start0(JNIEnv *env, jobject self) {
  vm_thread_start(env_ee(env), deref(self));
}

JNIEXPORT void JNICALL Java_java_lang_Thread_sleep0(JNIEnv *env, jclass, jlong millis) {
  vm_thread_sleep(env_ee(env), millis);
}

JNIEXPORT void JNICALL Java_java_lang_Thread_yield(JNIEnv *, jclass) { sched_yield(); }

JNIEXPORT void JNICALL Java_java_lang_Thread_interrupt0(JNIEnv *env, jobject self) {
  if (VmThread *t = thread_of(env_ee(env), deref(self))) vm_thread_interrupt(t);
}

JNIEXPORT jboolean JNICALL Java_java_lang_Thread_isInterrupted0(JNIEnv *env, jobject self,
                                                                jboolean clear) {
  VmThread *t = thread_of(env_ee(env), deref(self));
  return t && vm_thread_interrupted(t, (clear & 0xff) != 0) ? JNI_TRUE : JNI_FALSE;
}

// The stack of this (another, running) thread, into the throwable's backtrace.
JNIEXPORT jboolean JNICALL Java_java_lang_Thread_otherStackTrace0(JNIEnv *env, jobject self, jobject throwable) {
  return vm_fill_in_other_stack_trace(env_ee(env), deref(throwable), deref(self)) ? 1 : 0;
}

JNIEXPORT jboolean JNICALL Java_java_lang_Thread_holdsLock(JNIEnv *env, jclass, jobject obj) {
  ExecEnv *ee = env_ee(env);
  void *o = deref(obj);
  if (!o) {
    vm_throw(ee, "java/lang/NullPointerException", nullptr);
    return JNI_FALSE;
  }
  return vm_monitor_owned_by(ee, o) ? JNI_TRUE : JNI_FALSE;
}

// ---------------------------------------------------------------------------------------------
// java/lang/Object

JNIEXPORT void JNICALL Java_java_lang_Object_wait0(JNIEnv *env, jobject self, jlong millis) {
  vm_monitor_wait(env_ee(env), deref(self), millis);
}

JNIEXPORT void JNICALL Java_java_lang_Object_notify(JNIEnv *env, jobject self) {
  vm_monitor_notify(env_ee(env), deref(self));
}

JNIEXPORT void JNICALL Java_java_lang_Object_notifyAll(JNIEnv *env, jobject self) {
  vm_monitor_notify_all(env_ee(env), deref(self));
}
