// The type-test helpers of compiled code.
#include "runtime/type_checks.h"

#include "host/vamo.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kNoCacheFlags = 0xf8;  // header flag bits 3-7

bool pending(const ExecEnv *ee) { return ee->pending_exception != 0; }
uint32_t header_flags(const void *obj) { return static_cast<const ObjectHeader *>(obj)->lock & 0xff; }
ClassBlock *class_of(const void *obj) { return type_test_class_of(obj); }
bool caches(const void *obj) { return type_test_caches(obj); }
// The caches are compared by this key, the method table if the class block has one and otherwise
// the block itself, so whatever fills or reads them must use the same form.
void *key_of(ClassBlock *cb) {
  return cb->methodtable ? static_cast<void *>(cb->methodtable) : static_cast<void *>(cb);
}

// The class of entry index, resolved first when needed: null with the exception pending.
ClassBlock *resolved_class(uint64_t *cp, int index, ExecEnv *ee) {
  if (!(cp_tags(cp)[index] & CP_RESOLVED)) {
    vamo_ResolveClassConstant2(cp, index, ee, CP_MASK_CLASS, 0);
    // After a failed resolution cp[index] must not be read as a class block.
    if (pending(ee)) return nullptr;
  }
  return reinterpret_cast<ClassBlock *>(cp[index]);
}

}  // namespace

ClassBlock *type_test_class_of(const void *obj) {
  return static_cast<const MethodTable *>(static_cast<const ObjectHeader *>(obj)->methodtable)
      ->clazz;
}

bool type_test_caches(const void *obj) {
  // A low header byte of 0x07 gives 0x07 & 0xf8 = 0 and allows caching, while 0x08 forbids it;
  // null is ruled out before the header is read.
  return obj != nullptr && (header_flags(obj) & kNoCacheFlags) == 0;
}

int type_test_instance_of(void *obj, ClassBlock *cb, ExecEnv *ee) {
  void *key = key_of(cb);
  bool cached = caches(obj);
  // The cache holds a single key, so a hit skips the full test, and a later failure against
  // another class replaces it.
  if (cached && class_of(obj)->instanceof_fail_cache == key) return 0;
  int result = vamo_is_instance_of(obj, cb, ee);
  if (cached) {
    if (result) class_of(obj)->instanceof_pass_cache = key;
    else class_of(obj)->instanceof_fail_cache = key;
  }
  return result;
}

int type_test_checkcast(void *obj, ClassBlock *cb, ExecEnv *ee) {
  if (vamo_is_instance_of(obj, cb, ee)) {
    if (caches(obj)) class_of(obj)->checkcast_pass_cache = key_of(cb);
    return 1;
  }
  // For an array the message names the class behind vamo_classJavaLangObject instead of the one
  // its header leads to.
  ClassBlock *named = (header_flags(obj) & OBJ_FLAG_ARRAY)
                          ? static_cast<ClassBlock *>(*vamo_classJavaLangObject)
                          : class_of(obj);
  char text[255];
  vamo_classname2string(named->name, text, sizeof text);
  vamo_SignalError(ee, "java/lang/ClassCastException", text);
  return 0;
}

extern "C" {

int _jit_checkcast(void *obj, int index, uint64_t *cp, ExecEnv *ee) {
  if (obj == nullptr) return 1;
  ClassBlock *cb = resolved_class(cp, index, ee);
  return cb ? type_test_checkcast(obj, cb, ee) : 0;
}

int _jit_is_instance_of(void *obj, int index, uint64_t *cp, ExecEnv *ee) {
  if (obj == nullptr) return 0;
  ClassBlock *cb = resolved_class(cp, index, ee);
  // Failed resolution also gives 0, so only the pending exception tells it from a plain negative
  // answer.
  return cb && type_test_instance_of(obj, cb, ee) ? 1 : 0;
}

int _jit_is_instance_of_for_precompiled(void *obj, ClassBlock *cb, ExecEnv *ee) {
  return type_test_instance_of(obj, cb, ee);
}

}  // extern "C"
