// Constant-pool queries, the per-compilation record of unresolved references, and the class
// hierarchy helpers that go with them.
#include "host/cp_query.h"

#include <cstring>

#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Answers questions about field and method references in a class's constant pool while a method is
// compiled. A resolved slot yields its member block directly. For an unresolved one, the register
// functions ask the VM for the names and store them in the compilation's hash sets, keyed by slot
// address, and later queries that take a minfo read them back from there. The set must be
// initialized before the first registration, and freeing its pool ends the life of every record.
// The remaining helpers parse descriptors and walk superclass chains.
uint64_t *cp_of(ClassBlock *cb) { return cb->constantpool; }
// Keeps the low 16 bits, so an index sign-extended from a short still selects its slot: 0xffff8001
// becomes 0x8001.
int cp_index(int index) { return index & 0xffff; }

// The slot's address serves as the hash key, so equal indexes in the pools of different classes
// stay distinct.
uint64_t slot_address(ClassBlock *cb, int index) {
  return reinterpret_cast<uint64_t>(cp_of(cb) + cp_index(index));
}

// The resolved field or method block in the slot, or null when the entry is unresolved.
void *resolved_block(ClassBlock *cb, int index) {
  // The slot is read once, with acquire order, so the test and the returned pointer use the same
  // value even if another thread resolves the entry meanwhile.
  uint64_t v = __atomic_load_n(cp_of(cb) + cp_index(index), __ATOMIC_ACQUIRE);
  // A set low bit or a zero word marks an unresolved entry; anything else is taken as the block's
  // address.
  return (v & 1) || v == 0 ? nullptr : reinterpret_cast<void *>(v);
}

unresolved_entry_t *find(unresolved_entry_t *const *set, uint64_t slot) {
  for (unresolved_entry_t *e = set[unresolved_bucket(slot)]; e; e = e->next)
    if (e->slot == slot) return e;
  return nullptr;
}

// Returns null without a minfo or without a record set, so callers may pass a null mi and then
// learn about resolved entries only.
unresolved_entry_t *find_unresolved(minfo *mi, ClassBlock *cb, int index, bool method) {
  unresolved_info_t *info = mi ? mi->unresolved_info : nullptr;
  if (!info) return nullptr;
  return find(method ? info->method : info->field, slot_address(cb, index));
}

// Pushes a new record at the head of its bucket without looking for an existing one, so after a
// repeated registration find returns the latest. Only the string pointers are stored, so the
// strings must outlive the record. Null means that the pool or the record could not be allocated.
unresolved_entry_t *remember(ClassBlock *cb, int index, unresolved_info_t *info, bool method,
                             const char *class_name, const char *name, const char *signature) {
  // The pool is created on the first registration, so a compilation with no unresolved references
  // allocates none.
  if (!info->pool) info->pool = jit_wmem_init(0);
  if (!info->pool) return nullptr;
  auto *e = static_cast<unresolved_entry_t *>(jit_wmem_alloc(0, info->pool, sizeof(unresolved_entry_t)));
  if (!e) return nullptr;
  e->slot = slot_address(cb, index);
  e->class_name = class_name;
  e->name = name;
  e->signature = signature;
  unresolved_entry_t **bucket = &(method ? info->method : info->field)[unresolved_bucket(e->slot)];
  e->next = *bucket;
  *bucket = e;
  return e;
}

int8_t first_char(const char *text) { return text ? static_cast<int8_t>(text[0]) : 0; }

// Member blocks (field and method) begin with class, signature, name.
struct member_head {
  // resolved_block's result is cast to this view for fields and methods alike, so these three
  // members must keep the order and offsets of both block types.
  ClassBlock *clazz;
  const char *signature;
  const char *name;
};

// Tries the resolved block first, then the record made at registration; it never asks the VM. When
// neither exists it returns 1 with all three outputs null.
int names_of(ClassBlock *cb, int index, minfo *mi, bool method, const char **name,
             const char **signature, const char **class_name) {
  if (auto *m = static_cast<member_head *>(resolved_block(cb, index))) {
    *name = m->name;
    *signature = m->signature;
    *class_name = m->clazz ? m->clazz->name : nullptr;
    return 0;
  }
  if (unresolved_entry_t *e = find_unresolved(mi, cb, index, method)) {
    *name = e->name;
    *signature = e->signature;
    *class_name = e->class_name;
    return 0;
  }
  *name = *signature = *class_name = nullptr;
  return 1;
}

}  // namespace

void initialize_method_unresolved_info(unresolved_info_t *info) { memset(info, 0, sizeof *info); }

// Frees all records at once with their pool; a second call finds no pool and does nothing. The
// bucket heads keep their old values, so the set must be initialized again before reuse.
int free_method_unresolved_info(unresolved_info_t *info) {
  if (!info->pool) return 0;
  jit_wmem_free(info->pool);
  info->pool = nullptr;
  return 0;
}

// The three names are handed out before the record is made, so they are set even when null is
// returned because memory ran out.
unresolved_entry_t *register_unresolved_field_signature_information(
    ClassBlock *cb, void *, int index, unresolved_info_t *info, const char **class_name,
    const char **name, const char **signature) {
  const char *c = nullptr, *n = nullptr, *s = nullptr;
  vamo_GetClassConstantFieldNames(nullptr, cp_of(cb), cp_index(index), &c, &n, &s);
  *class_name = c;
  *name = n;
  *signature = s;
  return remember(cb, index, info, false, c, n, s);
}

unresolved_entry_t *register_unresolved_method_signature_information(
    ClassBlock *cb, void *, int index, unresolved_info_t *info, const char **class_name,
    const char **name, const char **signature) {
  const char *c = nullptr, *n = nullptr, *s = nullptr;
  vamo_GetClassConstantMethodNames(nullptr, cp_of(cb), cp_index(index), &c, &n, &s);
  *class_name = c;
  *name = n;
  *signature = s;
  return remember(cb, index, info, true, c, n, s);
}

int get_field_name_sig_and_cbname_from_cp_with_lock(ClassBlock *cb, void *, int index,
                                                    const char **class_name, const char **name,
                                                    const char **signature) {
  return vamo_GetClassConstantFieldNames(nullptr, cp_of(cb), cp_index(index), class_name, name,
                                         signature);
}

int get_method_signature_from_cp_with_lock(ClassBlock *cb, void *, int index,
                                           const char **class_name, const char **name,
                                           const char **signature) {
  return vamo_GetClassConstantMethodNames(nullptr, cp_of(cb), cp_index(index), class_name, name,
                                          signature);
}

// The outputs come in the order name, signature, class, unlike the function above, and the result
// is 0 whatever the VM call returns.
int get_method_name_sig_and_clname_from_cp_with_lock(ClassBlock *cb, void *, int index,
                                                     const char **name, const char **signature,
                                                     const char **class_name) {
  vamo_GetClassConstantMethodNames(nullptr, cp_of(cb), cp_index(index), class_name, name,
                                   signature);
  return 0;
}

const char *get_field_signature_from_cp_with_lock(ClassBlock *cb, void *, int index) {
  return vamo_GetClassConstantFieldSignature(nullptr, cp_of(cb), cp_index(index));
}

int8_t get_field_signature_type_from_cp_with_lock(ClassBlock *cb, void *unused, int index) {
  return first_char(get_field_signature_from_cp_with_lock(cb, unused, index));
}

// The index must name a name-and-type entry: its word packs the pool index of the signature, which
// cp_nat_sig extracts for the second lookup.
const char *get_signature_from_cp_by_nat_with_lock(ClassBlock *cb, void *, int index) {
  uint64_t *cp = cp_of(cb);
  return reinterpret_cast<const char *>(cp[cp_nat_sig(cp[cp_index(index)])]);
}

// Returns 0 when the field is neither resolved nor recorded, so callers must allow for a type that
// is not known.
int8_t get_field_signature_type(ClassBlock *cb, int index, minfo *mi) {
  if (auto *fb = static_cast<FieldBlock *>(resolved_block(cb, index)))
    return first_char(fb->signature);
  if (unresolved_entry_t *e = find_unresolved(mi, cb, index, false)) return first_char(e->signature);
  return 0;
}

const char *get_field_signature(ClassBlock *cb, int index, minfo *mi) {
  if (auto *fb = static_cast<FieldBlock *>(resolved_block(cb, index))) return fb->signature;
  if (unresolved_entry_t *e = find_unresolved(mi, cb, index, false)) return e->signature;
  return nullptr;
}

int get_field_name_sig_and_clname(ClassBlock *cb, int index, minfo *mi, void *, const char **name,
                                  const char **signature, const char **class_name) {
  return names_of(cb, index, mi, false, name, signature, class_name);
}

int get_method_name_sig_and_clname(ClassBlock *cb, int index, minfo *mi, void *,
                                   const char **name, const char **signature,
                                   const char **class_name) {
  return names_of(cb, index, mi, true, name, signature, class_name);
}

// The VM call also receives out, but its return value is stored last and decides the result.
int get_invocation_clname_from_cp(uint64_t *cp, void *, int index, const char **out) {
  *out = nullptr;
  const char *name = vamo_GetClassConstantMethodClassName(nullptr, cp, cp_index(index), out);
  *out = name;
  return 0;
}

uint16_t get_method_args_size(void *, const char *descriptor) {
  if (!descriptor) return 0;
  const char *p = descriptor;
  if (*p == '(') p++;
  unsigned words = 0;
  while (*p && *p != ')') {
    char c = *p;
    if (c == 'J' || c == 'D') {
      words += 2;
      p++;
    } else if (c == 'V') {
      p++;
    } else if (c == '[') {
      // An array is one reference whatever its depth or element type, so "[[J" adds 1, not 2. The
      // brackets and the element type are skipped together.
      words += 1;
      while (*p == '[') p++;
      if (*p == 'L')
        while (*p && *p != ';') p++;
      if (*p) p++;
    } else if (c == 'L') {
      words += 1;
      while (*p && *p != ';') p++;
      if (*p) p++;
    } else {
      words += 1;
      p++;
    }
  }
  return static_cast<uint16_t>(words);
}

// Returns a pointer into the descriptor itself, just past the parenthesis: "(I)V" gives "V". Text
// without a closing parenthesis gives null.
const char *get_method_return_signature(const char *descriptor) {
  const char *close = descriptor ? strchr(descriptor, ')') : nullptr;
  return close ? close + 1 : nullptr;
}

int8_t get_method_return_type(const char *descriptor) {
  return first_char(get_method_return_signature(descriptor));
}

int check_is_volatile(ClassBlock *cb, int index) {
  auto *fb = static_cast<FieldBlock *>(resolved_block(cb, index));
  // An unresolved field is reported as volatile, the cautious answer, since its access flags
  // cannot be read yet.
  if (!fb) return 1;
  return (fb->access & ACC_VOLATILE) ? 1 : 0;
}

// A class counts as its own superclass. Only superclass links are followed, so an interface that
// cls implements is not found.
int is_superclass(ClassBlock *super, ClassBlock *cls) {
  if (super == cls) return 1;
  if (!cls || !cls->super_name || !cls->superclass) return 0;
  for (ClassBlock *c = cls->superclass; c; c = c->superclass) {
    if (c == super) return 1;
    // Stops the walk if the chain leads back to cls, which would otherwise loop forever.
    if (c == cls) return 0;
  }
  return 0;
}

// Fills the array from cls up to its root and returns the length. A chain longer than capacity
// gives 0 rather than a truncated list, so the last element counted is always the root.
int set_class_hierarchy_to_array(ClassBlock *cls, ClassBlock **array, int capacity) {
  if (!cls) return 0;
  int n = 0;
  for (ClassBlock *c = cls; c; c = c->superclass) {
    if (n >= capacity) return 0;
    array[n++] = c;
  }
  return n;
}

// Compares both chains from the root downwards and keeps the last match. For chains {A, B, Object}
// and {C, B, Object}, the answer starts as Object, moves to B, and stops where A differs from C.
// If one class is an ancestor of the other, that ancestor is returned.
ClassBlock *get_immediate_common_super_class(ClassBlock *a, ClassBlock *b) {
  ClassBlock *ca[COMMON_SUPER_CAPACITY], *cb[COMMON_SUPER_CAPACITY];
  int la = set_class_hierarchy_to_array(a, ca, COMMON_SUPER_CAPACITY);
  int lb = set_class_hierarchy_to_array(b, cb, COMMON_SUPER_CAPACITY);
  if (la == 0 || lb == 0) return nullptr;
  if (ca[la - 1] != cb[lb - 1]) return nullptr;
  ClassBlock *answer = ca[la - 1];
  // The root has already been compared, so the shorter chain has one step fewer than its length.
  // Testing k first keeps i and j from being used below 0.
  int steps = (la < lb ? la : lb) - 1;
  for (int k = 0, i = la - 2, j = lb - 2; k < steps && ca[i] == cb[j]; k++, i--, j--)
    answer = ca[i];
  return answer;
}

ClassBlock *get_primitive_class_under_java_lang_from_name(const char *name) {
  if (!name) return nullptr;
  // strncmp stops at a shorter name's terminator, so nothing past it is read.
  if (name[0] != 'j' || strncmp(name, "java/lang/", 10) != 0) return nullptr;
  const char *full;
  void **var;
  // The character after the prefix picks one candidate, and the full comparison below confirms it:
  // "java/lang/System" reaches the String case and is then rejected.
  switch (name[10]) {
    case 'C': full = "java/lang/Class", var = vamo_classJavaLangClass; break;
    case 'E': full = "java/lang/Exception", var = vamo_classJavaLangException; break;
    case 'O': full = "java/lang/Object", var = vamo_classJavaLangObject; break;
    case 'R': full = "java/lang/RuntimeException", var = vamo_classJavaLangRuntimeException; break;
    case 'S': full = "java/lang/String", var = vamo_classJavaLangString; break;
    case 'T': full = "java/lang/Throwable", var = vamo_classJavaLangThrowable; break;
    default: return nullptr;
  }
  if (strcmp(name, full) != 0 || !var) return nullptr;
  return static_cast<ClassBlock *>(*var);
}

// Returns the resolved method if there is one; otherwise searches the few well-known classes by
// name and signature. Superclass methods are not searched. A match by name sets *index to 0, which
// tells it apart from a method taken from the slot, where *index is unchanged.
MethodBlock *get_mb_under_java_lang(ClassBlock *cb, int *index, const char *class_name,
                                    const char *method_name, const char *signature) {
  uint64_t *cp = cp_of(cb);
  if ((cp_tags(cp)[cp_index(*index)] & 0x7f) != CONSTANT_Methodref) return nullptr;
  if (auto *mb = static_cast<MethodBlock *>(resolved_block(cb, *index))) return mb;
  ClassBlock *cls = get_primitive_class_under_java_lang_from_name(class_name);
  if (!cls || !method_name || !signature) return nullptr;
  for (int i = 0; i < cls->n_methods; i++) {
    MethodBlock *m = &cls->methods[i];
    if (!m->name || !m->signature) continue;
    if (m->name[0] != method_name[0] || m->signature[0] != signature[0]) continue;
    if (strcmp(m->name, method_name) == 0 && strcmp(m->signature, signature) == 0) {
      *index = 0;
      return m;
    }
  }
  return nullptr;
}
