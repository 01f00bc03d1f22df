// Monitor, JNI, class-constant, profiler and reflection helpers.
#include "runtime/vm_helpers.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "host/vamo.h"
#include "vmrecords.h"

// Adapts calls from compiled code to the VM's functions, reordering arguments where the two sides
// differ, and adds profiler records and reflective instantiation. Per-context class data is found
// through the class's context slot: zero selects the class block itself, any other value indexes a
// table held by the thread. Instantiation initialises the class, finds its constructor, checks
// access and allocates, in that order. Its failures meet in the thread's pending exception, which
// is tested once before the result pair is written.
ClassBlock *context_record(ExecEnv *ee, ClassBlock *cb) {
  if (cb->context_slot == 0) return cb;
  return reinterpret_cast<ClassBlock *>(static_cast<char *>(ee->ctx_class_records) +
                                        size_t{cb->context_slot} * sizeof(ClassBlock));
}

bool class_initialized(ExecEnv *ee, ClassBlock *cb) {
  if (cb->context_slot == 0) return cb->flags & CB_FLAGS_INITIALIZED;
  auto *states = static_cast<uint32_t *>(ee->ctx_class_states);
  // A state entry is four 32-bit words with the flags in the second, so slot 3 reads word 13.
  return states[4 * cb->context_slot + 1] & CB_FLAGS_INITIALIZED;
}

namespace {

// The loader must match too: packages of the same name under two loaders are different packages.
bool same_package(ClassBlock *a, ClassBlock *b) { return a->loader == b->loader && a->package == b->package; }

void signal_with_class_name(ExecEnv *ee, const char *exception, ClassBlock *cb) {
  char name[512];
  vamo_classname2string(cb->name, name, sizeof name);
  vamo_SignalError(ee, exception, name);
}

// The profiler's event-flag word (the second word of its record).
uint32_t jvmpi_event_flags() {
  if (!vamo_jvmpi_info) return 0;
  uint32_t w;
  memcpy(&w, static_cast<char *>(vamo_jvmpi_info) + 4, 4);
  return w;
}

template <typename T>
void put(uint8_t *record, int offset, T value) {
  memcpy(record + offset, &value, sizeof value);
}

}  // namespace

// Compiled code passes the object first while the VM takes the thread first; the frame argument is
// not used.
int _jit_monitorEnterQuicker(void *obj, ExecEnv *ee, void *) { return vamo_monitorEnter2(ee, obj); }
int _jit_monitorExitQuicker(void *obj, ExecEnv *ee, void *) { return vamo_monitorExit2(ee, obj); }
int _jit_sysMonitorEnterFromAsm(void *obj, ExecEnv *ee) { return vamo_monitorEnter2(ee, obj); }
int _jit_sysMonitorExitFromAsm(void *obj, ExecEnv *ee) { return vamo_monitorExit2(ee, obj); }
int _vamo_monitorFlatExitForJIT(ExecEnv *ee, void *obj, void *frame) {
  return vamo_monitorFlatExitForJIT(ee, obj, frame);
}
int _vamo_monitorEnter(void *obj, ExecEnv *ee) { return vamo_monitorEnter2(ee, obj); }
int _vamo_monitorExit(void *obj, ExecEnv *ee) { return vamo_monitorExit2(ee, obj); }

int _vamo_ResolveClassConstant(void *cp, int index, uint32_t mask, ExecEnv *ee) {
  return vamo_ResolveClassConstant2(cp, index, ee, mask, 1);
}

void *_vamo_jni_mkRefLocal(ExecEnv *ee, void *obj) { return vamo_jni_mkRefLocal(ee, obj); }

int _vamo_ExecuteStaticInitializers(ClassBlock *cb, ExecEnv *ee) {
  vamo_ExecuteStaticInitializers(cb, ee);
  // Success is judged by the pending exception alone, so one already pending on entry also gives
  // 0.
  return ee->pending_exception ? 0 : 1;
}

int _vamo_invokeJNINativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  return vamo_invokeJNINativeMethod(obj, mb, argsize, ee);
}
int _vamo_invokeJNISynchronizedNativeMethod(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  return vamo_invokeJNISynchronizedNativeMethod(obj, mb, argsize, ee);
}

int _vamo_dynoLink(MethodBlock *mb) {
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  char buffer[1024];
  void *code = vamo_dynoLink(ee, mb, buffer);
  // The binding goes into the table of the current context's class record, so a class held per
  // context is bound separately in each. A failed lookup stores null there and answers 1.
  NativeBinding *table = context_record(ee, mb->clazz)->native_table;
  table[mb->native_index].function = code;
  return code ? 0 : 1;
}

void _vamo_jvmpi_builtin_method_entry(ExecEnv *, void *receiver, MethodBlock *mb) {
  alignas(8) uint8_t record[88] = {};
  put<uint32_t>(record, 0, 2009);
  put(record, 0x10, mb);
  put(record, 0x18, receiver);
  put<uint64_t>(record, 0x20, 2);
  if (vamo_jvmpi_generic_event) vamo_jvmpi_generic_event(record);
}

void _vamo_jvmpi_output_method_load2_event(const char *name, void *start, uint32_t size) {
  // Event numbers count from 2000, so event 2018 is tested as bit 18, mask 0x40000.
  if (!(jvmpi_event_flags() & (1u << (2018 - 2000)))) return;
  alignas(8) uint8_t record[88] = {};
  put<uint32_t>(record, 0, 2018);
  put(record, 0x28, name);
  put<uint32_t>(record, 0x30, 1);
  put<uint32_t>(record, 0x34, 1);
  put(record, 0x38, start);
  put<uint32_t>(record, 0x40, size);
  if (vamo_jvmpi_generic_event) vamo_jvmpi_generic_event(record);
}

MethodBlock *_vamo_clFindDeclaredMethod(ExecEnv *, ClassBlock *cb, const char *name, const char *signature) {
  // A class with a null method table ends the loop at once and gives null.
  for (int i = 0; cb->methods && i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    if (strcmp(mb->name, name) == 0 && strcmp(mb->signature, signature) == 0) return mb;
  }
  return nullptr;
}

int _vamo_clVerifyClassAccess(ExecEnv *, ClassBlock *caller, ClassBlock *cb) {
  return !caller || caller == cb || (cb->access & ACC_PUBLIC) || same_package(caller, cb) ? 1 : 0;
}

int _vamo_clVerifyMemberAccess2(ExecEnv *, ClassBlock *caller, ClassBlock *cb, int access) {
  if (!caller || caller == cb || (access & ACC_PUBLIC)) return 1;
  // The class itself has already passed above, so private refuses every other caller, even one in
  // the same package. What remains, protected or default access, needs the same package.
  if (access & ACC_PRIVATE) return 0;
  return same_package(caller, cb) ? 1 : 0;
}

void *_vamo_newInstanceHelper(void *result, ClassBlock *cb, ClassBlock *caller, ExecEnv *ee) {
  void *object = nullptr;
  MethodBlock *constructor = nullptr;
  if (cb->access & (ACC_INTERFACE | ACC_ABSTRACT)) {
    signal_with_class_name(ee, "java/lang/InstantiationException", cb);
  } else if (!class_initialized(ee, cb) && (vamo_ExecuteStaticInitializers(cb, ee), ee->pending_exception)) {
    // The initialiser's exception stays pending.
  } else if (!(constructor = _vamo_clFindDeclaredMethod(ee, cb, "<init>", "()V"))) {
    signal_with_class_name(ee, "java/lang/InstantiationException", cb);
  } else if (!_vamo_clVerifyClassAccess(ee, caller, cb) ||
             !_vamo_clVerifyMemberAccess2(ee, caller, cb, constructor->access)) {
    signal_with_class_name(ee, "java/lang/IllegalAccessException", cb);
  } else {
    if (ee->mode_word != 0 && cb->vm_1c9 == 1) {
      static const char message[] = "_vamo_newInstanceHelper: NOT SUPPORTED!!!!\n";
      ssize_t written = write(2, message, sizeof message - 1);
      (void)written;
      exit(1);
    }
    // The collector's fast allocator for small instances of classes without finalizers, when
    // the collector has one.
    uint64_t fast = vamo_GCLinkVector ? vamo_GCLinkVector[3] : 0;
    if (fast && !(cb->flags2 & CB_FLAGS2_FINALIZER) && cb->alloc_word == 0 && cb->instance_size <= 0x1ff) {
      auto alloc = reinterpret_cast<void *(*)(ExecEnv *, uint64_t, uint64_t, uint64_t)>(fast);
      // The size is rounded up to a multiple of 8 with 24 bytes added: an instance size of 20
      // gives 51, masked to 48.
      object = alloc(ee, reinterpret_cast<uint64_t>(cb->methodtable), 0, (uint64_t{cb->instance_size} + 31) & ~uint64_t{7});
    }
    // Reached with null both when the fast allocator was not eligible and when it returned
    // nothing, so the VM's allocator serves as the fallback for either case.
    if (!object) {
      object = vamo_AllocObject(ee, cb, 0);
      if (!object) vamo_SignalError(ee, "java/lang/OutOfMemoryError", nullptr);
    }
  }
  // The constructor may already be set when the access check or the allocation fails; clearing
  // both keeps the pair from being half filled.
  if (ee->pending_exception) {
    object = nullptr;
    constructor = nullptr;
  }
  // The result must have room for two 64-bit words, and both are written on failure as well.
  auto *pair = static_cast<uint64_t *>(result);
  pair[0] = reinterpret_cast<uint64_t>(object);
  pair[1] = reinterpret_cast<uint64_t>(constructor);
  return result;
}
