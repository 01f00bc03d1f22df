// Helpers for the VM's native methods. A native receives env (the ee), a handle for the receiver
// or class, handles for reference arguments and C values for the others. Int-class arguments are
// declared as jint_arg (a full register) and narrowed with arg_int/arg_bool, because the caller
// may leave the upper half of the register unextended.
#pragma once

#include <cstdint>

#include "vm/jni.h"
#include "vm/vm.h"

typedef uint64_t jint_arg;
inline int32_t arg_int(jint_arg v) { return static_cast<int32_t>(v); }
inline bool arg_bool(jint_arg v) { return static_cast<uint8_t>(v) != 0; }

inline ExecEnv *native_ee(JNIEnv *env) { return reinterpret_cast<ExecEnv *>(env); }
inline void *native_obj(jobject h) { return h ? *reinterpret_cast<void **>(h) : nullptr; }
// A local reference to obj in the native method's frame (0 for null).
jobject vm_local_ref(ExecEnv *ee, void *obj);

inline uint8_t *obj_field(void *obj, int offset) { return static_cast<uint8_t *>(obj) + offset; }
template <typename T>
inline T &obj_at(void *obj, int offset) {
  return *reinterpret_cast<T *>(static_cast<uint8_t *>(obj) + offset);
}
