// The slow paths that the shared type-check stubs after a method's body call.
#include "host/vamo.h"
#include "runtime/type_checks.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

extern "C" {

// The entry's resolved tag is not tested here: cp[index] is used as a class block directly, so the
// caller must pass an entry that is already resolved.
int _jit_checkcast_quick(void *obj, int index, uint64_t *cp, ExecEnv *ee) {
  if (obj == nullptr) return 1;
  return type_test_checkcast(obj, reinterpret_cast<ClassBlock *>(cp[index]), ee);
}

int _jit_is_instance_of_quick(void *obj, int index, uint64_t *cp, ExecEnv *ee) {
  if (obj == nullptr) return 0;
  return type_test_instance_of(obj, reinterpret_cast<ClassBlock *>(cp[index]), ee) ? 1 : 0;
}

int _jit_aastore_is_instance_of(void *obj, ClassBlock *element, ExecEnv *ee) {
  if (obj == nullptr) return 1;
  int result = vamo_is_instance_of(obj, element, ee);
  // Only a positive answer is cached, in the record for this context and the object's class; a
  // failed test leaves the earlier element class there.
  if (result && type_test_caches(obj))
    context_record(ee, type_test_class_of(obj))->aastore_cache = element;
  return result;
}

}  // extern "C"
