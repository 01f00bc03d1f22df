// The allocation helpers of compiled code.
#include "runtime/alloc_helpers.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/memory.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

namespace {

constexpr const char *kOutOfMemory = "java/lang/OutOfMemoryError";
constexpr const char *kNegativeSize = "java/lang/NegativeArraySizeException";
constexpr int kSizeBufferEntries = 32;

bool pending(const ExecEnv *ee) { return ee->pending_exception != 0; }

// NegativeArraySizeException with the length as its message, as the interpreter raises it.
void negative_size(ExecEnv *ee, int length) {
  char text[16];
  snprintf(text, sizeof text, "%d", length);
  vamo_SignalError(ee, kNegativeSize, text);
}
bool resolved(const uint64_t *cp, int index) { return (cp_tags(cp)[index] & CP_RESOLVED) != 0; }

// Resolves a class entry whose tag lacks the resolved bit (init: run class initialisers, as new
// does): false with an exception pending when that fails.
bool resolve_class(uint64_t *cp, int index, ExecEnv *ee, int init) {
  if (resolved(cp, index)) return true;
  vamo_ResolveClassConstant2(cp, index, ee, CP_MASK_CLASS, init);
  return !pending(ee);
}

// The card of a reference array whose element class (or an element) was just stored.
void mark_card(ExecEnv *ee, const void *array) {
  uint64_t a = reinterpret_cast<uint64_t>(array);
  ee->wb_card_table_start[(a & ee->wb_heap_addr_mask) >> 9] = 1;
}

// The word after the last element of a reference array: its element class.
ClassBlock **element_class_slot(void *array) {
  uint64_t length = static_cast<ArrayHeader *>(array)->length;
  return reinterpret_cast<ClassBlock **>(static_cast<uint8_t *>(array) + ARRAY_DATA_OFFSET +
                                         8 * length);
}

// Stores the element class of a new reference array and publishes it before the array escapes.
void set_element_class(ExecEnv *ee, void *array, ClassBlock *element) {
  *element_class_slot(array) = element;
  __atomic_thread_fence(__ATOMIC_RELEASE);
  if (ANEWARRAY_WB_REQUIRED) mark_card(ee, array);
}

// The 32-bit value in the first 4 bytes of an 8-byte slot.
int32_t slot_int(uint64_t slot) { return static_cast<int32_t>(slot >> 32); }

// Resolves the innermost element class of an array class (slot 3 of its constant pool) when its
// elements are references and the entry is not resolved yet: false with an exception pending
// when that fails.
bool resolve_element_class(ClassBlock *array_class, ExecEnv *ee) {
  uint64_t *acp = array_class->constantpool;
  if (slot_int(acp[ARRAYCP_ELEM_TYPE]) != T_REFERENCE || resolved(acp, ARRAYCP_ELEM_CLASS)) return true;
  vamo_ResolveClassConstantFromClass2(array_class, ARRAYCP_ELEM_CLASS, ee, CP_MASK_CLASS, 0);
  return !pending(ee);
}

}  // namespace

bool ensure_array_class(ClassBlock *element, ExecEnv *ee) {
  std::string name = element->name[0] == '[' ? std::string("[") + element->name
                                             : std::string("[L") + element->name + ";";
  return vamo_FindClassFromClass(ee, name.c_str(), 0, element) != nullptr;
}

extern "C" {

void *_vamo_ObjAlloc(ClassBlock *cb, ExecEnv *ee, long extra) {
  void *obj = vamo_AllocObject(ee, cb, extra);
  if (obj == nullptr) {
    char name[128];
    vamo_classname2string(cb->name, name, sizeof name);
    vamo_SignalError(ee, kOutOfMemory, name);
  }
  return obj;
}

void *_jit_New(int index, void *, uint64_t *cp, ExecEnv *ee, long extra) {
  // A class entry resolved while its class's resolution is not complete is resolved again.
  bool complete = resolved(cp, index) &&
                  (reinterpret_cast<ClassBlock *>(cp[index])->status & CLASS_LINKED);
  if (!complete) {
    vamo_ResolveClassConstant2(cp, index, ee, CP_MASK_CLASS, 1);
    if (pending(ee)) return nullptr;
  }
  auto *cb = reinterpret_cast<ClassBlock *>(cp[index]);
  if (cb->access & (ACC_INTERFACE | ACC_ABSTRACT)) {
    vamo_SignalError(ee, "java/lang/InstantiationError", cb->name);
    return nullptr;
  }
  if (!class_initialized(static_cast<ExecEnv *>(vamo_EE()), cb)) {
    vamo_ExecuteStaticInitializers(cb, ee);
    if (pending(ee)) return nullptr;
  }
  return _vamo_ObjAlloc(cb, ee, extra);
}

void *_jit_newarray(int type, int length, ExecEnv *ee) {
  if (length < 0) {
    negative_size(ee, length);
    return nullptr;
  }
  void *a = vamo_AllocArray(ee, type, length);
  if (a == nullptr) vamo_SignalError(ee, kOutOfMemory, nullptr);
  return a;
}

void *_jit_anewarray(int index, int length, uint64_t *cp, ExecEnv *ee) {
  if (!resolve_class(cp, index, ee, 0)) return nullptr;
  return _jit_anewarray_quick(index, length, cp, ee);
}

void *_jit_anewarray_quick(int index, int length, uint64_t *cp, ExecEnv *ee) {
  auto *element = reinterpret_cast<ClassBlock *>(cp[index]);
  if (!ensure_array_class(element, ee)) return nullptr;
  if (length < 0) {
    negative_size(ee, length);
    return nullptr;
  }
  void *a = vamo_AllocArray(ee, T_REFERENCE, length);
  if (a == nullptr) {
    vamo_SignalError(ee, kOutOfMemory, nullptr);
    return nullptr;
  }
  set_element_class(ee, a, element);
  return a;
}

void *_jit_multianewarray(int index, int dims, uint64_t *cp, uint64_t *sizes, ExecEnv *ee) {
  if (!resolve_class(cp, index, ee, 0)) return nullptr;
  return _jit_multianewarray_quick(index, dims, cp, sizes, ee);
}

void *_jit_multianewarray_quick(int index, int dims, uint64_t *cp, uint64_t *sizes, ExecEnv *ee) {
  auto *cb = reinterpret_cast<ClassBlock *>(cp[index]);
  // Size i lies at sizes - 8(i + 1): size 0 is the innermost dimension. The outermost negative
  // size is the message.
  for (int i = dims - 1; i >= 0; i--)
    if (slot_int(sizes[-(i + 1)]) < 0) {
      negative_size(ee, slot_int(sizes[-(i + 1)]));
      return nullptr;
    }
  uint64_t local[kSizeBufferEntries];
  uint64_t *buffer = local;
  if (dims > kSizeBufferEntries) {
    buffer = static_cast<uint64_t *>(jit_mem_alloc(8 * uint64_t(dims), JIT_MEM_REPORT));
    if (buffer == nullptr) {
      vamo_SignalError(ee, kOutOfMemory, nullptr);
      return nullptr;
    }
  }
  // The VM takes the outermost dimension first.
  for (int j = 0; j < dims; j++) buffer[j] = sizes[-(dims - j)];
  void *a = vamo_MultiArrayAlloc(dims, cb, buffer);
  if (buffer != local) jit_mem_free(buffer);
  if (a == nullptr && !pending(ee)) vamo_SignalError(ee, kOutOfMemory, nullptr);
  return a;
}

void *_jit_1to3anewarray(int index, int dims, uint64_t *cp, int d1, int d2, int d3, ExecEnv *ee) {
  if (!resolve_class(cp, index, ee, 0)) return nullptr;
  return _jit_1to3anewarray_quick(index, dims, cp, d1, d2, d3, ee);
}

void *_jit_1to3anewarray_quick(int index, int dims, uint64_t *cp, int d1, int d2, int d3,
                               ExecEnv *ee) {
  auto *cb = reinterpret_cast<ClassBlock *>(cp[index]);
  if (!resolve_element_class(cb, ee)) return nullptr;
  if (d1 < 0 || d2 < 0 || d3 < 0) {
    // The outermost negative size is the message: d_dims is the outermost one.
    const int d[3] = {d1, d2, d3};
    int k = (dims >= 1 && dims <= 3 ? dims : 3) - 1;
    while (k >= 0 && d[k] >= 0) k--;
    if (k < 0)  // only a size beyond the dimensions is negative
      for (k = 2; d[k] >= 0; k--) {}
    negative_size(ee, d[k]);
    return nullptr;
  }
  void *a = _jit_MultiArrayAlloc(dims, cb, d1, d2, d3, ee);
  if (a == nullptr && !pending(ee)) vamo_SignalError(ee, kOutOfMemory, nullptr);
  return a;
}

void *_jit_MultiArrayAlloc(int dims, ClassBlock *array_class, int d1, int d2, int d3, ExecEnv *ee) {
  const uint64_t *acp = array_class->constantpool;
  int depth = slot_int(acp[ARRAYCP_DIMENSIONS]);
  int t = slot_int(acp[ARRAYCP_ELEM_TYPE]);
  ClassBlock *table[3] = {};
  ClassBlock *last = array_class;
  for (int l = 1; l <= dims && l <= 3; l++) {
    if (l < depth) {
      // The array class of the remaining levels: the name without its first l characters.
      last = static_cast<ClassBlock *>(vamo_FindClassFromClass(ee, array_class->name + l, 0,
                                                               array_class));
      if (last == nullptr) return nullptr;
      table[l - 1] = last;
    } else {
      // The innermost level: its element class when the elements are references.
      uint64_t *lcp = last->constantpool;
      if (!resolve_element_class(last, ee)) return nullptr;
      t = slot_int(lcp[ARRAYCP_ELEM_TYPE]);
      table[l - 1] = t == T_REFERENCE ? reinterpret_cast<ClassBlock *>(lcp[ARRAYCP_ELEM_CLASS])
                                      : nullptr;
      break;
    }
  }
  return _jit_MultiArrayAlloc2(dims, table, t, d1, d2, d3, ee);
}

void *_jit_MultiArrayAlloc2(int k, ClassBlock **table, int t, int d1, int d2, int d3, ExecEnv *ee) {
  int length = k == 1 ? d1 : k == 2 ? d2 : d3;
  if (table[0] == nullptr) return vamo_AllocArray(ee, t, length);
  void *a = vamo_AllocArray(ee, T_REFERENCE, length);
  if (a == nullptr) return nullptr;
  *element_class_slot(a) = table[0];
  __atomic_thread_fence(__ATOMIC_RELEASE);
  if (k > 1) {
    auto **elements = reinterpret_cast<void **>(static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET);
    for (int i = 0; i < length; i++) {
      void *sub = _jit_MultiArrayAlloc2(k - 1, table + 1, t, d1, d2, d3, ee);
      if (sub == nullptr) return nullptr;
      elements[i] = sub;
      if (AASTORE_WB_REQUIRED) mark_card(ee, a);
    }
  }
  return a;
}

}  // extern "C"
