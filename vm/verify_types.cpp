// Verification types and the class-hierarchy questions the verifier asks: assignability and the
// merge of two reference types. Classes are loaded on demand without being initialised; the
// loader bounds the depth of a hierarchy and reports cycles, so no question recurses without end.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "vm/classfile.h"
#include "vm/loader.h"
#include "vm/verifier.h"

namespace {

// Guards subclass_cache. is_subclass holds it just around the lookup and the store, so class
// loading runs without it.
std::mutex cache_lock;
std::unordered_map<uint64_t, bool> subclass_cache;  // (name, ancestor) -> answer

// Packs both name pointers into one key, a in the high 32 bits and b in the low. This loses
// nothing only while names lie below 4 GiB, and the order matters: (a, b) and (b, a) are different
// questions.
uint64_t key_of(const char *a, const char *b) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(a)) << 32 | static_cast<uint32_t>(reinterpret_cast<uintptr_t>(b));
}

const char *sym_object() {
  static const char *s = vm_symbol("java/lang/Object");
  return s;
}

// The component type of an array type name ("[I" -> int, "[Ljava/lang/String;" -> String).
VType component_of(const char *array_name) {
  // Skipping one '[' leaves the component's descriptor, so "[[I" gives the reference type "[I"
  // while "[I" gives int. The length is not needed here.
  size_t n = 0;
  return vt_of_descriptor(array_name + 1, &n);
}

}  // namespace

VType vt_ref(const char *interned_name) {
  auto p = reinterpret_cast<uintptr_t>(interned_name);
  // A VType has 32 bits for its datum, so a higher pointer would be truncated into a wrong name;
  // stop instead.
  if (p >> 32) {
    fprintf(stderr, "Error: VM symbol above 4 GiB\n");
    abort();
  }
  return vt(VT_REF, static_cast<uint32_t>(p));
}

VType vt_of_descriptor(const char *d, size_t *len) {
  *len = 1;
  switch (d[0]) {
    // The narrow integer types and boolean have no tags of their own and become int.
    case 'Z': case 'B': case 'C': case 'S': case 'I': return vt(VT_INT);
    case 'F': return vt(VT_FLOAT);
    case 'J': return vt(VT_LONG);
    case 'D': return vt(VT_DOUBLE);
    case 'L': {
      const char *e = strchr(d, ';');
      if (!e) return vt(VT_TOP);
      *len = static_cast<size_t>(e - d) + 1;
      // The class name is interned without 'L' and ';': for "Ljava/lang/String;" *len is 18 and
      // the name has 16 characters.
      return vt_ref(vm_symbol(d + 1, static_cast<size_t>(e - d) - 1));
    }
    case '[': {
      size_t n = vm_parse_field_type(d, false);
      if (!n) return vt(VT_TOP);
      *len = n;
      // Unlike a class, an array keeps its whole descriptor as its name, so a leading '[' tells
      // the two apart later.
      return vt_ref(vm_symbol(d, n));
    }
    default:
      return vt(VT_TOP);
  }
}

std::string vt_text(VType t) {
  switch (t.tag) {
    case VT_TOP: return "top";
    case VT_INT: return "integer";
    case VT_FLOAT: return "float";
    case VT_LONG: return "long";
    case VT_DOUBLE: return "double";
    case VT_LONG2: return "long_2nd";
    case VT_DOUBLE2: return "double_2nd";
    case VT_NULL: return "null";
    case VT_UNINIT_THIS: return "uninitializedThis";
    case VT_UNINIT: return "uninitialized " + std::to_string(t.data);
    case VT_REF: return std::string("'") + vt_name(t) + "'";
    case VT_RETADDR: return "return address";
    default: return "?";
  }
}

ClassBlock *TypeQueries::load(const char *name) { return vm_find_class(ee, name, false); }

bool TypeQueries::is_subclass(const char *name, const char *ancestor, bool *result) {
  // Names are interned, so comparing pointers is enough. Object is answered without loading
  // anything.
  if (name == ancestor || ancestor == sym_object()) {
    *result = true;
    return true;
  }
  uint64_t key = key_of(name, ancestor);
  {
    std::lock_guard<std::mutex> g(cache_lock);
    auto it = subclass_cache.find(key);
    if (it != subclass_cache.end()) {
      *result = it->second;
      return true;
    }
  }
  ClassBlock *c = load(name);
  // A failed load is not cached, so a later question tries the load again.
  if (!c) return false;
  bool r = false;
  // Only superclasses are followed, not interfaces; the class itself was compared above.
  for (ClassBlock *k = c->superclass; k; k = k->superclass)
    if (k->name == ancestor) r = true;
  std::lock_guard<std::mutex> g(cache_lock);
  subclass_cache[key] = r;
  *result = r;
  return true;
}

bool TypeQueries::assignable(VType from, VType to, bool *result) {
  *result = true;
  // The return value says whether the question could be answered; the answer itself goes to
  // *result.
  if (from == to || to.tag == VT_TOP) return true;
  *result = false;
  if (to.tag != VT_REF) return true;  // primitives, uninitialised types and addresses match exactly
  if (from.tag == VT_NULL) {
    *result = true;
    return true;
  }
  if (from.tag != VT_REF) return true;
  const char *f = vt_name(from), *t = vt_name(to);
  // Tested before arrays and interfaces, so any reference, arrays included, fits Object without a
  // load.
  if (t == sym_object()) {
    *result = true;
    return true;
  }
  if (t[0] == '[') {
    if (f[0] != '[') return true;
    VType fc = component_of(f), tc = component_of(t);
    if (fc.tag != VT_REF || tc.tag != VT_REF) {
      *result = fc == tc;
      return true;
    }
    // Peels one dimension per call: "[[Ljava/lang/String;" to "[Ljava/lang/Object;" becomes
    // "[Ljava/lang/String;" to Object, which holds.
    return assignable(fc, tc, result);
  }
  if (f[0] == '[') {
    *result = strcmp(t, "java/lang/Cloneable") == 0 || strcmp(t, "java/io/Serializable") == 0;
    return true;
  }
  ClassBlock *tcb = load(t);
  if (!tcb) return false;
  // Any class is accepted for an interface, so the source class is not loaded here.
  if (vm_is_interface(tcb)) {
    *result = true;
    return true;
  }
  return is_subclass(f, t, result);
}

bool TypeQueries::merge(VType a, VType b, VType *result) {
  *result = a;
  if (a == b) return true;
  *result = vt(VT_TOP);
  if (a.tag == VT_NULL && (b.tag == VT_REF)) {
    *result = b;
    return true;
  }
  if (b.tag == VT_NULL && (a.tag == VT_REF)) {
    *result = a;
    return true;
  }
  if (a.tag != VT_REF || b.tag != VT_REF) return true;
  // From here on both are references, and each early return of true leaves Object as the merge.
  const char *x = vt_name(a), *y = vt_name(b);
  *result = vt_ref(sym_object());
  if (x[0] == '[' || y[0] == '[') {
    if (x[0] != '[' || y[0] != '[') return true;
    VType xc = component_of(x), yc = component_of(y);
    if (xc.tag != VT_REF || yc.tag != VT_REF) return true;
    VType m;
    if (!merge(xc, yc, &m)) return false;
    if (m.tag != VT_REF) return true;
    const char *mn = vt_name(m);
    // Turns the merged component back into an array name: Integer[] and Long[] merge to Number,
    // giving "[Ljava/lang/Number;". A component that is itself an array just gets one more '['.
    std::string arr = mn[0] == '[' ? std::string("[") + mn : std::string("[L") + mn + ";";
    *result = vt_ref(vm_symbol(arr.c_str()));
    return true;
  }
  ClassBlock *xc = load(x);
  if (!xc) return false;
  ClassBlock *yc = load(y);
  if (!yc) return false;
  // Object loses nothing against an interface, since assignable accepts any reference to a class
  // where an interface is expected.
  if (vm_is_interface(xc) || vm_is_interface(yc)) return true;
  // The first superclass of y (y included) that is x or one of x's superclasses.
  for (ClassBlock *k = yc; k; k = k->superclass)
    for (ClassBlock *j = xc; j; j = j->superclass)
      if (j == k) {
        *result = vt_ref(k->name);
        return true;
      }
  return true;
}
