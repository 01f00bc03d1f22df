// Loading and linking of classes: class-path search, superclass and interfaces first, instance and
// static field layout, method tables (vtables), interface tables, array and primitive classes, the
// loaded-class table; subclass tests and member lookup.
//
// One recursive lock guards loading and linking. It is never held while Java code runs: failures
// are collected in a ClassError and raised after the lock is released.
#include "vm/loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vm/invoke.h"

char vm_app_loader_token;
// Called by run_pending_hooks once per published class, with load_lock released. A nonzero result
// prints a warning and the class stays loaded.
int (*vm_class_load_hook)(ClassBlock *cb) = nullptr;

ClassBlock *vm_class_Object, *vm_class_Class, *vm_class_String, *vm_class_Throwable,
    *vm_class_Exception, *vm_class_RuntimeException, *vm_class_Cloneable, *vm_class_Serializable,
    *vm_class_Thread;

namespace {

std::recursive_mutex load_lock;
// Lookups compare pointers, so a name must have gone through vm_symbol before it is used as a key.
// Classes enter in publish, after linking, so a hit can be used without further checks.
std::unordered_map<const char *, ClassBlock *> class_table;  // keyed by symbol
// A name is in this set just while link_class runs for it. The set's size is therefore also the
// current nesting depth, which load_locked compares with MAX_LOAD_DEPTH.
std::unordered_set<const char *> loading;                    // names being loaded (circularity)
constexpr size_t MAX_LOAD_DEPTH = 1000;
// Load-order list, chained through ClassInfo::next and appended to by publish. Superclasses,
// interfaces and array components are published before the classes that depend on them, so they
// come first in the list.
ClassBlock *first_class = nullptr, *last_class = nullptr;
std::vector<ClassBlock *> pending_hook;                       // linked, hook not yet called

std::vector<std::string> boot_path, app_path;

ClassBlock *prim_classes[9];       // by index in prim_chars
// Slots below T_BOOLEAN stay null. vm_bootstrap fills the rest through prim_types, and T_LONG is
// the highest code accepted as an index.
ClassBlock *prim_array_classes[12];  // by element type code
// This string, prim_names, prim_types and prim_classes share one index: 'I' is at 4, and so are
// "int", T_INT and the int class. 'V' has to stay last, because loops that run to 8 rely on that
// to leave out void.
const char prim_chars[] = "ZBCSIJFDV";
const char *const prim_names[] = {"boolean", "byte", "char", "short", "int", "long", "float", "double", "void"};
const int prim_types[] = {T_BOOLEAN, T_BYTE, T_CHAR, T_SHORT, T_INT, T_LONG, T_FLOAT, T_DOUBLE, 0};

// Shared method map for the two interfaces of array classes. It has to be non-null, since
// vm_select_method takes a null map to mean that the receiver class is itself an interface.
uint16_t empty_map[1];

// Replaces the previous contents of out and drops empty elements: "a::b:" gives "a" and "b". A
// null path gives an empty list.
void split_path(const char *p, std::vector<std::string> &out) {
  out.clear();
  if (!p) return;
  std::string cur;
  for (const char *c = p;; c++) {
    if (*c == ':' || *c == 0) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
      if (*c == 0) break;
    } else {
      cur += *c;
    }
  }
}

// Internal names that may be turned into file names: identifiers separated by single '/', no '.'
// (so no "..") and no leading '/'.
bool safe_class_file_name(const char *name) {
  if (!*name || *name == '/') return false;
  for (const char *p = name; *p; p++) {
    // The ban on '.' also means that a dotted name such as java.lang.String is refused; callers
    // must pass the internal form with slashes. ';' and '[' belong to descriptors, which
    // load_locked has already sent to load_array_locked.
    if (*p == '.' || *p == '\\' || *p == ';' || *p == '[') return false;
    // Refuses an empty component, as in "java//X", and a trailing slash, as in "java/".
    if (*p == '/' && (p[1] == '/' || p[1] == 0)) return false;
  }
  return true;
}

bool read_file(const std::string &path, std::vector<uint8_t> &out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Opening a directory for reading can succeed, so the file type is tested as well. The size
  // limit of 256 MiB bounds the buffer that is allocated from st_size below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (256 << 20)) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // Cuts the buffer to the bytes that really arrived, so that the parser is not given a tail of
  // zeros if the file became shorter after fstat.
  out.resize(got);
  return true;
}

// The result is interned, so the caller can keep the pointer. Array names keep their descriptor
// form: "[Ljava/lang/String;" becomes "[Ljava.lang.String;".
const char *make_dotted(const char *name) {
  std::string s(name);
  for (auto &c : s)
    if (c == '/') c = '.';
  return vm_symbol(s.c_str());
}

ClassInfo *new_info() { return static_cast<ClassInfo *>(vm_meta_alloc(sizeof(ClassInfo), 8)); }

// The first 8 bytes of the allocation hold its size and the ClassBlock starts right after them, so
// the returned pointer is not the start of the allocation.
ClassBlock *new_class_block() {
  auto *mem = static_cast<uint8_t *>(vm_meta_alloc(CLASSBLOCK_ALLOC_SIZE, 16));
  *reinterpret_cast<uint64_t *>(mem) = CLASSBLOCK_ALLOC_SIZE;
  return reinterpret_cast<ClassBlock *>(mem + 8);
}

// Adds a fully linked class to the table and the load-order list.
void publish(ClassBlock *cb) {
  // Classes published before java/lang/Class is known skip this step; vm_bootstrap gives them
  // their header afterwards.
  if (vm_class_Class) cb->header = vm_class_Class->methodtable;
  class_table[cb->name] = cb;
  ClassInfo *ci = cinfo(cb);
  ci->next = nullptr;
  // vm_for_each_class follows these links without the lock. The release store makes the contents
  // of cb visible before the link to it, and cb's own next was cleared above, so a walker finds a
  // proper end.
  if (last_class) __atomic_store_n(&cinfo(last_class)->next, cb, __ATOMIC_RELEASE);
  else first_class = cb;
  last_class = cb;
  pending_hook.push_back(cb);
}

void set_resolved_class(ClassBlock *cb, int index, ClassBlock *target) {
  uint64_t *cp = cb->constantpool;
  // The pointer is stored before the tag. A reader that sees CP_RESOLVED in the tag can then rely
  // on the slot holding a ClassBlock and no longer the unresolved entry.
  __atomic_store_n(&cp[index], reinterpret_cast<uint64_t>(target), __ATOMIC_RELEASE);
  __atomic_store_n(&cp_tags(cp)[index], static_cast<uint8_t>(CONSTANT_Class | CP_RESOLVED), __ATOMIC_RELEASE);
}

Itable *new_itable(uint32_t count) {
  // A count word of 8 bytes is followed by 16 bytes per entry, so two entries take 40 bytes. An
  // empty table still gets room for one entry.
  auto *it = static_cast<Itable *>(vm_meta_alloc(8 + 16ull * (count ? count : 1), 8));
  it->count = count;
  return it;
}

// Tells whether a method in class cb may replace sm in the vtable. Package access needs the same
// loader as well as the same package name, since equal names under different loaders are different
// packages.
bool overridable(MethodBlock *sm, ClassBlock *cb) {
  if (sm->access & (ACC_PUBLIC | ACC_PROTECTED)) return true;
  if (sm->access & ACC_PRIVATE) return false;
  return sm->clazz->package == cb->package && sm->clazz->loader == cb->loader;
}

// The test for '<' keeps constructors and class initialisers out of the vtable; static and private
// methods are not dispatched on the receiver either.
bool in_vtable(const MethodBlock *m) {
  return !(m->access & (ACC_STATIC | ACC_PRIVATE)) && m->name[0] != '<';
}

ClassBlock *load_locked(const char *name, ClassError *err);

bool link_class(ClassBlock *cb, ClassError *err);

// Array class for a component class (or primitive element type when component is primitive).
ClassBlock *make_array_class(ClassBlock *component) {
  ClassInfo *cc = cinfo(component);
  // Makes the function idempotent under load_lock: callers that raced for the same component get
  // the one class. Type tests depend on this, because they compare ClassBlock pointers.
  if (component->vm_array_class) return component->vm_array_class;
  ClassBlock *cb = new_class_block();
  ClassInfo *ci = new_info();
  cb->vm_d0 = reinterpret_cast<uint64_t>(ci);
  ci->kind = KIND_ARRAY;
  ci->component = component;
  // Builds the descriptor from the component: int gives "[I", "[I" gives "[[I", and
  // java/lang/String gives "[Ljava/lang/String;".
  std::string name = "[";
  if (cc->kind == KIND_PRIMITIVE) {
    name += cc->prim_char;
    for (int i = 0; i < 8; i++)
      if (prim_chars[i] == cc->prim_char) ci->elem_type = static_cast<uint8_t>(prim_types[i]);
    ci->dims = 1;
    ci->innermost = nullptr;
  } else {
    if (cc->kind == KIND_ARRAY) name += component->name;
    else name += std::string("L") + component->name + ";";
    ci->elem_type = T_REFERENCE;
    // For int[][] the component is int[] with dims 1, so dims becomes 2 and the null innermost of
    // the primitive array is passed on. For String[][] innermost stays String.
    ci->dims = static_cast<uint16_t>(cc->kind == KIND_ARRAY ? cc->dims + 1 : 1);
    ci->innermost = cc->kind == KIND_ARRAY ? cc->innermost : component;
  }
  cb->name = vm_symbol(name.c_str());
  ci->dotted_name = make_dotted(cb->name);
  ci->major_version = 52;
  // These modifiers take their visibility from the direct component, while cb->access below
  // depends on whether the innermost class is public.
  ci->modifiers = static_cast<uint16_t>((cc->modifiers & (ACC_PUBLIC | ACC_PRIVATE | ACC_PROTECTED)) | ACC_ABSTRACT | ACC_FINAL);
  cb->super_name = vm_class_Object->name;
  cb->superclass = vm_class_Object;
  cb->access = ACC_PUBLIC | ACC_FINAL | ACC_ABSTRACT;
  ClassBlock *inner = ci->innermost;
  if (inner) {
    cb->loader = inner->loader;
    cb->package = inner->package;
    if (!(inner->access & ACC_PUBLIC)) cb->access &= static_cast<uint16_t>(~ACC_PUBLIC);
  } else {
    cb->package = vm_symbol("java/lang");
  }
  // The array-type record: dimensions, innermost element type and class, its name.
  auto *raw = static_cast<uint64_t *>(vm_meta_alloc(8ull * (ARRAYCP_COUNT + 3), 8));
  // Three words precede the pool: cp[-3] is the owning class and cp[-1] the entry count. cp[0]
  // holds the pointer to the tag bytes, so real entries start at index 1.
  uint64_t *cp = raw + 3;
  auto *tags = static_cast<uint8_t *>(vm_meta_alloc(ARRAYCP_COUNT, 8));
  cp[-3] = reinterpret_cast<uint64_t>(cb);
  cp[-1] = ARRAYCP_COUNT;
  cp[0] = reinterpret_cast<uint64_t>(tags);
  // A 32-bit constant sits in the upper half of its 64-bit slot, so dims 2 is stored as
  // 0x200000000. layout_fields reads such values back with v >> 32.
  cp[ARRAYCP_DIMENSIONS] = static_cast<uint64_t>(ci->dims) << 32;
  tags[ARRAYCP_DIMENSIONS] = CONSTANT_Integer | CP_RESOLVED;
  int inner_type = inner ? static_cast<int>(T_REFERENCE) : static_cast<int>(ci->elem_type);
  if (!inner) {
    // A multi-dimensional primitive array: the innermost type is that of the innermost component.
    ClassBlock *c = component;
    while (cinfo(c)->kind == KIND_ARRAY) c = cinfo(c)->component;
    // ci->elem_type cannot be used for this: for "[[I" it is T_REFERENCE, because the direct
    // component is an array. The walk above ends at the int class, which gives T_INT.
    for (int i = 0; i < 8; i++)
      if (prim_chars[i] == cinfo(c)->prim_char) inner_type = prim_types[i];
    cp[ARRAYCP_ELEM_NAME] = reinterpret_cast<uint64_t>(c->name);
  } else {
    cp[ARRAYCP_ELEM_CLASS] = reinterpret_cast<uint64_t>(inner);
    tags[ARRAYCP_ELEM_CLASS] = CONSTANT_Class | CP_RESOLVED;
    cp[ARRAYCP_ELEM_NAME] = reinterpret_cast<uint64_t>(inner->name);
  }
  cp[ARRAYCP_ELEM_TYPE] = static_cast<uint64_t>(static_cast<uint32_t>(inner_type)) << 32;
  tags[ARRAYCP_ELEM_TYPE] = CONSTANT_Integer | CP_RESOLVED;
  tags[ARRAYCP_ELEM_NAME] = CONSTANT_Utf8;
  cb->constantpool = cp;
  cb->cp_count = ARRAYCP_COUNT;
  // One-element tables keep these pointers non-null, although an array class declares no members
  // of its own.
  cb->fields = static_cast<FieldBlock *>(vm_meta_alloc(sizeof(FieldBlock), 8));
  cb->methods = static_cast<MethodBlock *>(vm_meta_alloc(sizeof(MethodBlock), 64));
  cb->interfaces = static_cast<uint16_t *>(vm_meta_alloc(8, 8));
  cb->native_table = static_cast<NativeBinding *>(vm_meta_alloc(sizeof(NativeBinding), 8));
  Itable *it = new_itable(2);
  // Both interface pointers must already be set, which is why vm_bootstrap loads Cloneable and
  // Serializable before it makes the first array class.
  it->entries[0] = {vm_class_Cloneable, empty_map};
  it->entries[1] = {vm_class_Serializable, empty_map};
  cb->itable = it;
  // An array class has no initialiser to run, so it starts out in the initialised state. It gets
  // no method table; vm_dispatch_table uses Object's instead.
  cb->status = CLASS_LINKED | CLASS_PREPARED | CLASS_INITIALIZED;
  cb->flags = CB_FLAGS_INITIALIZED;
  ci->state = CLS_INITIALIZED;
  publish(cb);
  // vm_array_class_of reads this field without the lock. Storing it last, with release order,
  // keeps a half-built class out of its sight.
  __atomic_store_n(&component->vm_array_class, cb, __ATOMIC_RELEASE);
  return cb;
}

ClassBlock *make_primitive_class(int i) {
  ClassBlock *cb = new_class_block();
  ClassInfo *ci = new_info();
  cb->vm_d0 = reinterpret_cast<uint64_t>(ci);
  ci->kind = KIND_PRIMITIVE;
  ci->prim_char = prim_chars[i];
  cb->name = vm_symbol(prim_names[i]);
  ci->dotted_name = cb->name;
  cb->access = ACC_PUBLIC | ACC_FINAL | ACC_ABSTRACT;
  ci->modifiers = cb->access;
  cb->package = vm_symbol("java/lang");
  // Three leading words and cp[0], laid out as for array classes; the pool has no further entries.
  auto *raw = static_cast<uint64_t *>(vm_meta_alloc(8ull * 4, 8));
  uint64_t *cp = raw + 3;
  auto *tags = static_cast<uint8_t *>(vm_meta_alloc(8, 8));
  cp[-3] = reinterpret_cast<uint64_t>(cb);
  cp[-1] = 1;
  cp[0] = reinterpret_cast<uint64_t>(tags);
  cb->constantpool = cp;
  cb->cp_count = 1;
  cb->fields = static_cast<FieldBlock *>(vm_meta_alloc(sizeof(FieldBlock), 8));
  cb->methods = static_cast<MethodBlock *>(vm_meta_alloc(sizeof(MethodBlock), 64));
  cb->interfaces = static_cast<uint16_t *>(vm_meta_alloc(8, 8));
  cb->native_table = static_cast<NativeBinding *>(vm_meta_alloc(sizeof(NativeBinding), 8));
  cb->itable = new_itable(0);
  cb->status = CLASS_LINKED | CLASS_PREPARED | CLASS_INITIALIZED;
  cb->flags = CB_FLAGS_INITIALIZED;
  ci->state = CLS_INITIALIZED;
  // This enters the plain name, such as "int", in the class table, so looking up "int" finds the
  // primitive class. load_array_locked has to refuse "[Lint;" for that reason.
  publish(cb);
  return cb;
}

// Loads an array class by descriptor name ("[I", "[[Ljava/lang/String;").
ClassBlock *load_array_locked(const char *name, ClassError *err) {
  const char *comp = name + 1;
  ClassBlock *component;
  if (comp[0] == '[') {
    component = load_locked(vm_symbol(comp), err);
  } else if (comp[0] == 'L') {
    size_t n = strlen(comp);
    if (n < 3 || comp[n - 1] != ';') {
      vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", name);
      return nullptr;
    }
    // Strips the 'L' and the ';'. For "Ljava/lang/String;" n is 18, and the 16 characters after
    // the 'L' are the class name.
    component = load_locked(vm_symbol(comp + 1, n - 2), err);
    if (component && cinfo(component)->kind == KIND_PRIMITIVE) {  // "[Lint;" names no class
      vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", component->name);
      return nullptr;
    }
  } else {
    const char *p = comp[1] == 0 ? strchr(prim_chars, comp[0]) : nullptr;
    if (!p || comp[0] == 'V' || comp[0] == 0) {
      vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", name);
      return nullptr;
    }
    // The offset of the letter in prim_chars is the class index: 'I' is at offset 4.
    component = prim_classes[p - prim_chars];
  }
  if (!component) return nullptr;
  // 255 dimensions is the limit of the class-file format, so a component that already has 255
  // cannot be wrapped again.
  if (cinfo(component)->dims >= 255) {
    vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", name);
    return nullptr;
  }
  return make_array_class(component);
}

// Needs load_lock and an interned name. It tries the table, then arrays, then the class files, and
// returns a published class or null with err filled in. It does not run hooks, throw or
// initialise; callers do that after releasing the lock.
ClassBlock *load_locked(const char *name, ClassError *err) {
  auto it = class_table.find(name);
  if (it != class_table.end()) return it->second;
  if (name[0] == '[') return load_array_locked(name, err);
  // The name is still being linked further up the call chain. If A extends B and B extends A,
  // linking B asks for A again and ends here.
  if (loading.count(name)) {
    vm_class_error(err, "java/lang/ClassCircularityError", "%s", name);
    return nullptr;
  }
  // Loading recurses through superclasses and interfaces; bound it well within the native stack.
  if (loading.size() >= MAX_LOAD_DEPTH) {
    vm_class_error(err, "java/lang/StackOverflowError", "class hierarchy deeper than %zu while loading %s", MAX_LOAD_DEPTH, name);
    return nullptr;
  }
  if (!safe_class_file_name(name)) {
    vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", name);
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  void *loader = nullptr;
  bool found = false;
  // The boot path is searched first, so a class found there hides one of the same name on the
  // application path. Within a path the first readable file wins; if it fails to parse, later
  // directories are not tried.
  for (auto &d : boot_path)
    if (read_file(d + "/" + name + ".class", bytes)) {
      found = true;
      break;
    }
  if (!found)
    for (auto &d : app_path)
      if (read_file(d + "/" + name + ".class", bytes)) {
        found = true;
        loader = vm_app_loader();
        break;
      }
  if (!found) {
    vm_class_error(err, "java/lang/NoClassDefFoundError", "%s", name);
    return nullptr;
  }
  ClassBlock *cb = vm_parse_class(bytes.data(), bytes.size(), name, err);
  if (!cb) return nullptr;
  // Must be set before link_class, because the access and override tests there compare loaders.
  // Null stands for the boot path.
  cb->loader = loader;
  loading.insert(name);
  bool ok = link_class(cb, err);
  // Removed after a failure too; otherwise the next request for this name would report a
  // circularity that does not exist.
  loading.erase(name);
  // Nothing is recorded about the failure, so a later request reads and links the file again.
  if (!ok) return nullptr;
  publish(cb);
  return cb;
}

// Instance and static field layout: every int-class field and every float takes a 4-byte slot,
// long, double and references 8 bytes aligned to 8; superclass fields first, then the class's own
// in declaration order.
void layout_fields(ClassBlock *cb) {
  // The superclass size is already rounded up to 8, so the first field of this class starts on an
  // 8-byte boundary.
  uint32_t inst = cb->superclass ? cb->superclass->instance_size : 0;
  uint32_t stat = 0;
  for (int i = 0; i < cb->n_fields; i++) {
    FieldBlock *fb = &cb->fields[i];
    char c = fb->signature[0];
    uint32_t size = (c == 'J' || c == 'D' || c == 'L' || c == '[') ? 8 : 4;
    uint32_t &cur = (fb->access & ACC_STATIC) ? stat : inst;
    // Rounds up to a multiple of size, which works because size is 4 or 8. With fields int, long,
    // byte, the int goes to 0, the long moves from 4 to 8, the byte goes to 16, and the instance
    // size becomes 24.
    cur = (cur + size - 1) & ~(size - 1);
    fb->offset = cur;
    cur += size;
  }
  cb->instance_size = (inst + 7) & ~7u;
  ClassInfo *ci = cinfo(cb);
  ci->statics_size = (stat + 7) & ~7u;
  // At least 8 bytes are allocated, so a class without static fields still gets a block of its
  // own.
  ci->statics = static_cast<uint8_t *>(vm_meta_alloc(ci->statics_size ? ci->statics_size : 8, 8));
  cb->vm_statics = ci->statics;
  for (int i = 0; i < cb->n_fields; i++) {
    FieldBlock *fb = &cb->fields[i];
    if (!(fb->access & ACC_STATIC)) continue;
    uint8_t *addr = ci->statics + fb->offset;
    // From here on the offset of a static field is an absolute address, while that of an instance
    // field stays relative to the start of the object's fields.
    fb->offset = reinterpret_cast<uint64_t>(addr);
    // Used as the constant-pool index of the field's initial value; 0 means that there is none.
    if (!fb->vm_1a) continue;
    // Numeric constant values are stored now; String constants when the class is initialised.
    uint64_t v = cb->constantpool[fb->vm_1a];
    // Types narrower than int are widened to fill their 4-byte slot: a byte 0xFF is stored as -1,
    // while a char is zero-extended. long and double use the whole pool slot, the others its upper
    // half.
    switch (fb->signature[0]) {
      case 'J': case 'D': *reinterpret_cast<uint64_t *>(addr) = v; break;
      case 'B': *reinterpret_cast<int32_t *>(addr) = static_cast<int8_t>(v >> 32); break;
      case 'S': *reinterpret_cast<int32_t *>(addr) = static_cast<int16_t>(v >> 32); break;
      case 'C': *reinterpret_cast<int32_t *>(addr) = static_cast<uint16_t>(v >> 32); break;
      case 'Z': *reinterpret_cast<int32_t *>(addr) = static_cast<int32_t>(v >> 32) & 1; break;
      case 'I': case 'F': *reinterpret_cast<uint32_t *>(addr) = static_cast<uint32_t>(v >> 32); break;
      default: break;
    }
  }
}

// Collects the interfaces of cb in itable order: the superclass's first, then each direct
// interface followed by the interfaces it lists.
void collect_interfaces(ClassBlock *cb, std::vector<ClassBlock *> &out) {
  // Skips an interface that is already listed, so it keeps its first position. One reached by two
  // routes gets a single itable entry.
  auto add = [&](ClassBlock *i) {
    for (auto *x : out)
      if (x == i) return;
    out.push_back(i);
  };
  // An interface lists itself first. Copying the itable of a direct interface below therefore adds
  // that interface along with its superinterfaces, and subtype tests need no special case.
  if (vm_is_interface(cb)) add(cb);
  else if (cb->superclass)
    for (uint32_t i = 0; i < cb->superclass->itable->count; i++) add(cb->superclass->itable->entries[i].iface);
  for (int i = 0; i < cb->n_interfaces; i++) {
    // Reads the pool slot as a ClassBlock pointer, so link_class must have resolved the direct
    // interfaces before this runs.
    auto *ic = reinterpret_cast<ClassBlock *>(cb->constantpool[cb->interfaces[i]]);
    for (uint32_t k = 0; k < ic->itable->count; k++) add(ic->itable->entries[k].iface);
  }
}

// The interface's own methods callable through invokeinterface, numbered in declaration order.
bool interface_method(const MethodBlock *m) { return !(m->access & (ACC_STATIC | ACC_PRIVATE)) && m->name[0] != '<'; }

// Needs the superclass and the interfaces linked, since it copies the vtable of the one and the
// itables of the others. Interfaces get numbered methods and an itable without maps; classes get a
// vtable and, per interface, a map from method number to vtable slot.
bool build_tables(ClassBlock *cb, ClassError *err) {
  ClassInfo *ci = cinfo(cb);
  std::vector<ClassBlock *> ifaces;
  collect_interfaces(cb, ifaces);
  if (vm_is_interface(cb)) {
    uint16_t k = 0;
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *m = &cb->methods[i];
      if (interface_method(m)) {
        // For an interface method, mt_index is its number within the interface and an index into
        // the maps. For a class method it is a vtable slot.
        m->mt_index = k++;
        if (!(m->access & ACC_ABSTRACT)) ci->has_defaults = true;
      }
    }
    ci->n_vtable = k;
    Itable *it = new_itable(static_cast<uint32_t>(ifaces.size()));
    // The null map marks the owner as an interface, which vm_select_method checks before it uses a
    // map.
    for (size_t i = 0; i < ifaces.size(); i++) it->entries[i] = {ifaces[i], nullptr};
    cb->itable = it;
    return true;
  }

  std::vector<MethodBlock *> vt;
  if (cb->superclass) {
    MethodTable *smt = cb->superclass->methodtable;
    // Inherited slots keep their numbers, so a call compiled against a superclass method finds its
    // override at the same index.
    vt.assign(smt->slots, smt->slots + smt->nslots);
  }
  for (int i = 0; i < cb->n_methods; i++) {
    MethodBlock *m = &cb->methods[i];
    if (!in_vtable(m)) continue;
    bool placed = false;
    // The loop goes on after a match, because one method can override several slots:
    // package-private methods of the same name from different packages have separate ones.
    // mt_index records the first.
    for (size_t s = 0; s < vt.size(); s++) {
      MethodBlock *sm = vt[s];
      if (sm->name != m->name || sm->signature != m->signature || !overridable(sm, cb)) continue;
      if ((sm->access & ACC_FINAL) && sm->clazz != cb) {
        vm_class_error(err, "java/lang/VerifyError", "class %s overrides final method %s.%s%s",
                       make_dotted(cb->name), sm->clazz->name, sm->name, sm->signature);
        return false;
      }
      vt[s] = m;
      if (!placed) m->mt_index = static_cast<uint16_t>(s);
      placed = true;
    }
    if (!placed) {
      m->mt_index = static_cast<uint16_t>(vt.size());
      vt.push_back(m);
    }
  }
  // Interface methods: the class's own or inherited method, else the most specific default
  // method, else a VM-made abstract ("Miranda") method.
  struct Miranda { size_t slot; MethodBlock *imb; };
  std::vector<Miranda> mirandas;
  std::vector<uint16_t *> maps(ifaces.size());
  for (size_t j = 0; j < ifaces.size(); j++) {
    ClassBlock *ic = ifaces[j];
    // The interface's n_vtable counts its callable methods, which is just the range of mt_index
    // used to fill the map.
    uint16_t n = cinfo(ic)->n_vtable;
    uint16_t *map = static_cast<uint16_t *>(vm_meta_alloc(2ull * (n ? n : 1), 8));
    maps[j] = map;
    for (int i = 0; i < ic->n_methods; i++) {
      MethodBlock *im = &ic->methods[i];
      if (!interface_method(im)) continue;
      // vt.size() stands for "not found" and is also the index a new slot would get.
      size_t slot = vt.size();
      for (size_t s = 0; s < vt.size(); s++)
        if (vt[s]->name == im->name && vt[s]->signature == im->signature) {
          slot = s;
          break;
        }
      // A slot that only holds an inherited default or Miranda method is open to a more specific
      // default method; a method of the class hierarchy (abstract or not) always wins.
      bool from_interface = slot < vt.size() && (vm_is_interface(vt[slot]->clazz) || (vt[slot]->access & ACC_MIRANDA));
      if (slot == vt.size() || from_interface) {
        MethodBlock *best = nullptr;
        for (auto *cand_if : ifaces) {
          MethodBlock *d = vm_declared_method(cand_if, im->name, im->signature);
          if (!d || (d->access & (ACC_ABSTRACT | ACC_STATIC | ACC_PRIVATE))) continue;
          if (!best || vm_is_subclass_of(d->clazz, best->clazz)) best = d;
        }
        if (slot == vt.size()) {
          vt.push_back(best ? best : im);
          // The interface method is only a placeholder here. A second interface with the same
          // method finds this slot and maps to it, so both share one Miranda method.
          if (!best) mirandas.push_back({slot, im});
        } else if (best) {
          vt[slot] = best;
        }
      }
      // Example: if the method is number 1 in its interface and sits in vtable slot 7, map[1] is
      // 7. A slot number too large for 16 bits does no harm, since the size check below then
      // refuses the class.
      map[im->mt_index] = static_cast<uint16_t>(slot);
    }
  }
  if (!mirandas.empty()) {
    cb->n_methods2 = static_cast<uint16_t>(mirandas.size());
    // Allocated after the scan, when the number of entries is known, because the vtable is going
    // to hold pointers into this array.
    cb->methods2 = static_cast<MethodBlock *>(vm_meta_alloc(sizeof(MethodBlock) * mirandas.size(), 64));
    for (size_t i = 0; i < mirandas.size(); i++) {
      MethodBlock *m = &cb->methods2[i];
      MethodBlock *im = mirandas[i].imb;
      m->clazz = cb;
      m->name = im->name;
      m->signature = im->signature;
      m->access = ACC_MIRANDA | ACC_ABSTRACT;
      m->terse_signature = im->terse_signature;
      m->args_size = im->args_size;
      m->nlocals = im->args_size;
      m->mt_index = static_cast<uint16_t>(mirandas[i].slot);
      m->vm_method_index = static_cast<uint16_t>(i);
      m->exception_table = im->exception_table;
      vm_set_initial_invoker(m);
      // Replaces the placeholder, so the slot now belongs to a method whose clazz is this class
      // and not the interface.
      vt[mirandas[i].slot] = m;
    }
  }
  if (vt.size() > 0xfffe) {
    vm_class_error(err, "java/lang/ClassFormatError", "Too many virtual methods in class %s", cb->name);
    return false;
  }
  // A 16-byte header and 8 bytes per slot; an empty table still gets room for one.
  auto *mt = static_cast<MethodTable *>(vm_meta_alloc(16 + 8 * (vt.size() ? vt.size() : 1), 16));
  mt->nslots = vt.size();
  mt->clazz = cb;
  for (size_t s = 0; s < vt.size(); s++) mt->slots[s] = vt[s];
  cb->methodtable = mt;
  cb->methodtable_size = static_cast<uint32_t>(vt.size());
  ci->n_vtable = static_cast<uint16_t>(vt.size());
  Itable *it = new_itable(static_cast<uint32_t>(ifaces.size()));
  for (size_t j = 0; j < ifaces.size(); j++) it->entries[j] = {ifaces[j], maps[j]};
  cb->itable = it;
  return true;
}

// Runs under load_lock on a parsed class. Supertypes are loaded first, since the field layout
// starts from the superclass size and the tables are built from theirs. On failure it returns
// false with err set, and load_locked does not publish the class.
bool link_class(ClassBlock *cb, ClassError *err) {
  ClassInfo *ci = cinfo(cb);
  ci->dotted_name = make_dotted(cb->name);
  uint64_t *cp = cb->constantpool;
  if (cb->super_name) {
    // The super_class cp entry: find its index again (the parser checked it).
    ClassBlock *sc = load_locked(cb->super_name, err);
    if (!sc) return false;
    if (vm_is_interface(sc)) {
      vm_class_error(err, "java/lang/IncompatibleClassChangeError", "class %s has interface %s as super class",
                     ci->dotted_name, vm_dotted_name(sc));
      return false;
    }
    if (sc->access & ACC_FINAL) {
      vm_class_error(err, "java/lang/VerifyError", "Cannot inherit from final class");
      return false;
    }
    if (!vm_class_accessible(cb, sc)) {
      vm_class_error(err, "java/lang/IllegalAccessError", "class %s cannot access its superclass %s",
                     ci->dotted_name, vm_dotted_name(sc));
      return false;
    }
    cb->superclass = sc;
    // The mark spreads from java/lang/Throwable, set by name below, to its subclasses as they are
    // linked.
    ci->is_throwable = cinfo(sc)->is_throwable;
    // Several pool entries can name the superclass, so the loop does not stop at the first. The
    // exact tag comparison passes over entries that are already resolved.
    for (int i = 1; i < cb->cp_count; i++)
      if (cp_tags(cp)[i] == CONSTANT_Class && vm_cp_class_name(cp, i) == cb->super_name) set_resolved_class(cb, i, sc);
  }
  if (strcmp(cb->name, "java/lang/Throwable") == 0) ci->is_throwable = true;
  for (int i = 0; i < cb->n_interfaces; i++) {
    int idx = cb->interfaces[i];
    ClassBlock *ic;
    // A resolved slot holds a class pointer and no longer a name, so it must not go through
    // vm_cp_class_name again.
    if (cp_tags(cp)[idx] & CP_RESOLVED) {
      ic = reinterpret_cast<ClassBlock *>(cp[idx]);
    } else {
      ic = load_locked(vm_cp_class_name(cp, idx), err);
      if (!ic) return false;
    }
    if (!vm_is_interface(ic)) {
      vm_class_error(err, "java/lang/IncompatibleClassChangeError", "class %s can not implement %s, because it is not an interface",
                     ci->dotted_name, vm_dotted_name(ic));
      return false;
    }
    if (!vm_class_accessible(cb, ic)) {
      vm_class_error(err, "java/lang/IllegalAccessError", "class %s cannot access its superinterface %s",
                     ci->dotted_name, vm_dotted_name(ic));
      return false;
    }
    set_resolved_class(cb, idx, ic);
  }
  layout_fields(cb);
  for (int i = 0; i < cb->n_methods; i++) vm_set_initial_invoker(&cb->methods[i]);
  if (!build_tables(cb, err)) return false;
  // Set after the last step that can fail.
  cb->status = CLASS_LINKED | CLASS_PREPARED;
  ci->state = CLS_LINKED;
  return true;
}

// Runs the class-load hook for the classes linked since the last call (outside the load lock).
void run_pending_hooks() {
  std::vector<ClassBlock *> todo;
  {
    std::lock_guard<std::recursive_mutex> g(load_lock);
    // Swapping the list out under the lock gives each class to one caller. A hook that loads
    // further classes adds them to the fresh list and does not disturb the loop below.
    todo.swap(pending_hook);
  }
  // The list has been emptied by now, so classes loaded while no hook is set are not reported to a
  // hook installed later.
  if (!vm_class_load_hook) return;
  for (auto *cb : todo) {
    int r = vm_class_load_hook(cb);
    if (r != 0) fprintf(stderr, "warning: class-load hook returned %d for %s\n", r, cb->name);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void vm_set_class_path(const char *boot, const char *app) {
  split_path(boot, boot_path);
  split_path(app, app_path);
}

// Looks in the table without loading anything; null means that the class has not been published.
ClassBlock *vm_loaded_class(const char *name) {
  const char *sym = vm_symbol(name);
  std::lock_guard<std::recursive_mutex> g(load_lock);
  auto it = class_table.find(sym);
  return it == class_table.end() ? nullptr : it->second;
}

// Main entry for loading by name: search or load under the lock, release it, run the hooks, then
// throw or initialise. The last three can run Java code or load more classes, so they have to stay
// outside the locked block.
ClassBlock *vm_find_class(ExecEnv *ee, const char *name, bool initialize) {
  const char *sym = vm_symbol(name);
  ClassError err;
  ClassBlock *cb;
  {
    std::lock_guard<std::recursive_mutex> g(load_lock);
    auto it = class_table.find(sym);
    cb = it != class_table.end() ? it->second : load_locked(sym, &err);
  }
  // Runs after a failed load too, because supertypes may have been linked and published before the
  // failure.
  run_pending_hooks();
  if (!cb) {
    vm_throw_class_error(ee, &err);
    return nullptr;
  }
  if (initialize && !vm_class_initialized(cb) && !vm_initialize_class(ee, cb)) return nullptr;
  return cb;
}

ClassBlock *vm_array_class_of(ExecEnv *ee, ClassBlock *elem_or_null, int elem_type) {
  (void)ee;
  // elem_type is used just for a null class, and then must be a primitive type code.
  if (!elem_or_null) return prim_array_classes[elem_type];
  // Fast path without the lock; it pairs with the release store at the end of make_array_class.
  ClassBlock *a = vm_load_published(&elem_or_null->vm_array_class);
  if (a) return a;
  // make_array_class does not check the limit itself. A reflective-style request fails with
  // IllegalArgumentException here, while the same type requested by name gives
  // NoClassDefFoundError.
  if (cinfo(elem_or_null)->kind == KIND_ARRAY && cinfo(elem_or_null)->dims >= 255) {
    vm_throw(ee, "java/lang/IllegalArgumentException", "array dimensions exceed 255");
    return nullptr;
  }
  {
    std::lock_guard<std::recursive_mutex> g(load_lock);
    // Another thread may have made the class since the check above; make_array_class looks again
    // under the lock and returns that one.
    a = make_array_class(elem_or_null);
  }
  run_pending_hooks();
  return a;
}

ClassBlock *vm_primitive_class(char c) {
  const char *p = strchr(prim_chars, c);
  // strchr also finds the terminating zero, at offset 9, which is one past the end of
  // prim_classes. The test of c keeps that case out.
  return p && c ? prim_classes[p - prim_chars] : nullptr;
}

ClassBlock *vm_primitive_class_named(const char *name) {
  for (int i = 0; i < 9; i++)
    if (strcmp(prim_names[i], name) == 0) return prim_classes[i];
  return nullptr;
}

ClassBlock *vm_prim_array_class(int elem_type) {
  return elem_type >= T_BOOLEAN && elem_type <= T_LONG ? prim_array_classes[elem_type] : nullptr;
}

// Visits classes in load order, array and primitive classes included, until fn returns nonzero. No
// lock is held during the callbacks, and a class appended before the walk ends is visited too.
void vm_for_each_class(int (*fn)(ClassBlock *, void *), void *arg) {
  for (ClassBlock *cb = first_class; cb; cb = vm_load_published(&cinfo(cb)->next))
    if (fn(cb, arg)) return;
}

const char *vm_dotted_name(ClassBlock *cb) { return cinfo(cb)->dotted_name; }

ClassBlock *vm_class_of(void *obj) {
  auto *h = static_cast<ObjectHeader *>(obj);
  // obj must not be null. The array flag is tested first, because the class of an array comes from
  // its element type and not from a method table.
  if (h->lock & OBJ_FLAG_ARRAY) {
    auto *a = static_cast<ArrayHeader *>(obj);
    int t = static_cast<int>(array_elem_type(a));
    if (t == T_REFERENCE) {
      // A reference array keeps its component class in the word after the last element: with
      // length 3 that is 24 bytes past the start of the data. The array class is then read from
      // the component.
      auto *elem = *reinterpret_cast<ClassBlock **>(static_cast<uint8_t *>(obj) + ARRAY_DATA_OFFSET + 8 * a->length);
      return elem->vm_array_class;
    }
    return prim_array_classes[t];
  }
  return static_cast<MethodTable *>(h->methodtable)->clazz;
}

// Works on linked classes of any kind and treats a class as its own subclass. A null on either
// side gives false.
bool vm_is_subclass_of(ClassBlock *c, ClassBlock *s) {
  if (!c || !s) return false;
  if (c == s) return true;
  ClassInfo *sc = cinfo(s), *cc = cinfo(c);
  if (sc->kind == KIND_PRIMITIVE || cc->kind == KIND_PRIMITIVE) return false;
  if (vm_is_interface(s)) {
    // The itable is already flat, with inherited interfaces included and an interface listing
    // itself, so one scan is enough and no superclass walk is needed.
    Itable *it = c->itable;
    for (uint32_t i = it->count; i-- > 0;)
      if (it->entries[i].iface == s) return true;
    return false;
  }
  if (sc->kind == KIND_ARRAY) {
    if (cc->kind != KIND_ARRAY) return false;
    ClassBlock *ce = cc->component, *se = sc->component;
    // Primitive components must be identical, so int[] is not an Object[]. For int[][] against
    // Object[] the components are int[] and Object, and the recursion finds Object as the
    // superclass of int[].
    if (cinfo(ce)->kind == KIND_PRIMITIVE || cinfo(se)->kind == KIND_PRIMITIVE) return ce == se;
    return vm_is_subclass_of(ce, se);
  }
  for (ClassBlock *k = c->superclass; k; k = k->superclass)
    if (k == s) return true;
  return false;
}

bool vm_is_instance_of(void *obj, ClassBlock *c) { return obj && vm_is_subclass_of(vm_class_of(obj), c); }

// Array, primitive and interface classes have no method table; calls on arrays therefore use
// Object's methods.
MethodTable *vm_dispatch_table(ClassBlock *rc) { return rc->methodtable ? rc->methodtable : vm_class_Object->methodtable; }

// Searches the methods declared in cb itself, without supertypes or Miranda methods. Interning the
// arguments first allows names to be compared as pointers.
MethodBlock *vm_declared_method(ClassBlock *cb, const char *name, const char *sig) {
  name = vm_symbol(name);
  sig = vm_symbol(sig);
  for (int i = 0; i < cb->n_methods; i++)
    if (cb->methods[i].name == name && cb->methods[i].signature == sig) return &cb->methods[i];
  return nullptr;
}

// Maximally specific superinterface method: a non-abstract one wins over abstract ones.
static MethodBlock *superinterface_method(ClassBlock *cb, const char *name, const char *sig) {
  MethodBlock *found = nullptr;
  Itable *it = cb->itable;
  for (uint32_t i = 0; i < it->count; i++) {
    ClassBlock *ic = it->entries[i].iface;
    for (int k = 0; k < ic->n_methods; k++) {
      MethodBlock *m = &ic->methods[k];
      if (m->name != name || m->signature != sig || (m->access & (ACC_STATIC | ACC_PRIVATE))) continue;
      // The first match is kept until a non-abstract method turns up that either replaces an
      // abstract one or comes from a subinterface of the current choice. An abstract method does
      // not displace an earlier match.
      if (!found || ((found->access & ACC_ABSTRACT) && !(m->access & ACC_ABSTRACT)) ||
          (!(m->access & ACC_ABSTRACT) && vm_is_subclass_of(m->clazz, found->clazz)))
        found = m;
    }
  }
  return found;
}

MethodBlock *vm_lookup_method(ClassBlock *cb, const char *name, const char *sig) {
  name = vm_symbol(name);
  sig = vm_symbol(sig);
  // The whole superclass chain is searched before interfaces, so an inherited class method wins
  // over a default. Should this find a superclass's Miranda method, dispatch still goes through
  // its slot, which a subclass may have filled with a default method.
  for (ClassBlock *c = cb; c; c = c->superclass) {
    for (int i = 0; i < c->n_methods; i++)
      if (c->methods[i].name == name && c->methods[i].signature == sig) return &c->methods[i];
    for (int i = 0; i < c->n_methods2; i++)
      if (c->methods2[i].name == name && c->methods2[i].signature == sig) return &c->methods2[i];
  }
  // One call on cb is enough, because its itable already includes the interfaces of its
  // superclasses.
  return superinterface_method(cb, name, sig);
}

MethodBlock *vm_lookup_interface_method(ClassBlock *cb, const char *name, const char *sig) {
  name = vm_symbol(name);
  sig = vm_symbol(sig);
  for (int i = 0; i < cb->n_methods; i++)
    if (cb->methods[i].name == name && cb->methods[i].signature == sig) return &cb->methods[i];
  MethodBlock *m = superinterface_method(cb, name, sig);
  if (m) return m;
  // Public instance methods of Object are members of every interface.
  ClassBlock *o = vm_class_Object;
  for (int i = 0; i < o->n_methods; i++) {
    MethodBlock *om = &o->methods[i];
    if (om->name == name && om->signature == sig && (om->access & ACC_PUBLIC) && !(om->access & ACC_STATIC)) return om;
  }
  return nullptr;
}

MethodBlock *vm_find_method(ClassBlock *cb, const char *name, const char *sig) {
  return vm_is_interface(cb) ? vm_lookup_interface_method(cb, name, sig) : vm_lookup_method(cb, name, sig);
}

// Searches the class's own fields, then its interfaces recursively, then the superclass, so an
// interface constant hides a superclass field of the same name and type. Names must be interned,
// and the classes linked, because the interface slots are read as pointers.
static FieldBlock *lookup_field(ClassBlock *cb, const char *name, const char *sig) {
  for (ClassBlock *c = cb; c; c = c->superclass) {
    for (int i = 0; i < c->n_fields; i++)
      if (c->fields[i].name == name && c->fields[i].signature == sig) return &c->fields[i];
    for (int i = 0; i < c->n_interfaces; i++) {
      auto *ic = reinterpret_cast<ClassBlock *>(c->constantpool[c->interfaces[i]]);
      FieldBlock *f = lookup_field(ic, name, sig);
      if (f) return f;
    }
  }
  return nullptr;
}

FieldBlock *vm_lookup_field(ClassBlock *cb, const char *name, const char *sig) {
  return lookup_field(cb, vm_symbol(name), vm_symbol(sig));
}

FieldBlock *vm_find_field(ClassBlock *cb, const char *name, const char *sig) { return vm_lookup_field(cb, name, sig); }

// Picks the method to run for a receiver of class rc. The result may be abstract, which the caller
// must handle; null means that an exception has been thrown.
MethodBlock *vm_select_method(ExecEnv *ee, ClassBlock *rc, MethodBlock *resolved) {
  ClassBlock *decl = resolved->clazz;
  // Such a method has no slot to dispatch through, so it is called as it was resolved.
  if (resolved->mt_index == MT_INDEX_NONE) return resolved;
  if (!vm_is_interface(decl)) {
    MethodTable *mt = vm_dispatch_table(rc);
    return mt->slots[resolved->mt_index];
  }
  Itable *it = rc->itable;
  for (uint32_t i = it->count; i-- > 0;) {
    if (it->entries[i].iface != decl) continue;
    if (!it->entries[i].map) return resolved;  // rc is itself an interface: no implementation
    // Two steps: the method's number in the interface gives a vtable slot, and the slot gives the
    // method. With number 1 and map[1] equal to 7, slot 7 of the receiver's table is used.
    uint16_t slot = it->entries[i].map[resolved->mt_index];
    return vm_dispatch_table(rc)->slots[slot];
  }
  if (cinfo(rc)->kind == KIND_ARRAY) return resolved;
  char msg[600];
  snprintf(msg, sizeof msg, "Class %s does not implement the requested interface %s", vm_dotted_name(rc),
           vm_dotted_name(decl));
  vm_throw(ee, "java/lang/IncompatibleClassChangeError", msg);
  return nullptr;
}

bool vm_class_accessible(ClassBlock *from, ClassBlock *to) {
  // A null from stands for a request without a calling class and is allowed.
  if (!from || from == to || (to->access & ACC_PUBLIC)) return true;
  // An array is as accessible as its innermost element class; arrays of primitives have none and
  // are open to everyone.
  if (cinfo(to)->kind == KIND_ARRAY) return !cinfo(to)->innermost || vm_class_accessible(from, cinfo(to)->innermost);
  if (cinfo(to)->kind == KIND_PRIMITIVE) return true;
  return from->package == to->package && from->loader == to->loader;
}

bool vm_member_accessible(ClassBlock *from, ClassBlock *decl, int access, ClassBlock *ref_class) {
  (void)ref_class;
  // As for classes, a null from passes. Private members are then open to the declaring class
  // alone.
  if (!from || from == decl || (access & ACC_PUBLIC)) return true;
  if (access & ACC_PRIVATE) return false;
  bool same_package = from->package == decl->package && from->loader == decl->loader;
  if (same_package) return true;
  // Reached just for a different package, where a protected member needs from to be a subclass of
  // the declaring class. ref_class plays no part in the decision.
  if (access & ACC_PROTECTED) return vm_is_subclass_of(from, decl);
  return false;
}

const char *vm_class_location(ClassBlock *cb) {
  ClassInfo *ci = cinfo(cb);
  // An array is reported at the place of its innermost element class. Primitive arrays have none
  // and count as bootstrap classes.
  ClassBlock *c = ci->kind == KIND_ARRAY ? ci->innermost : cb;
  if (c && c->loader) return "unnamed module of loader 'app'";
  return "module java.base of loader 'bootstrap'";
}

void vm_cast_message(char *buf, size_t size, ClassBlock *from, ClassBlock *to) {
  const char *a = vm_dotted_name(from), *b = vm_dotted_name(to);
  const char *la = vm_class_location(from), *lb = vm_class_location(to);
  // If both locations read the same, the message names the place once for the two classes.
  // snprintf cuts the text to the buffer size.
  if (strcmp(la, lb) == 0)
    snprintf(buf, size, "class %s cannot be cast to class %s (%s and %s are in %s)", a, b, a, b, la);
  else
    snprintf(buf, size, "class %s cannot be cast to class %s (%s is in %s; %s is in %s)", a, b, a, la, b, lb);
}

void vm_throw_class_error(ExecEnv *ee, const ClassError *err) {
  vm_throw(ee, err->cls ? err->cls : "java/lang/NoClassDefFoundError", err->msg);
}

// ---------------------------------------------------------------------------------------------
// Bootstrap.

namespace {

// Native code reaches these fields through fixed offsets, so a class library with another layout
// has to be refused at start-up. Field offsets start after the object header, hence the addition
// before comparing.
bool expect_field(ClassBlock *cb, const char *name, const char *sig, uint32_t offset) {
  FieldBlock *fb = vm_lookup_field(cb, name, sig);
  if (fb && !(fb->access & ACC_STATIC) && fb->offset + OBJ_FIELDS_OFFSET == offset) return true;
  fprintf(stderr, "Error: class library: %s.%s %s must be an instance field at offset 0x%x\n", cb->name, name, sig, offset);
  return false;
}

// Takes the pending exception off ee and prints its message if it has one, so a failed start ends
// with a readable line and no exception left pending.
ClassBlock *boot_class(ExecEnv *ee, const char *name) {
  ClassBlock *cb = vm_find_class(ee, name, false);
  if (!cb) {
    void *ex = vm_take_exception(ee);
    char msg[300] = "";
    if (ex) {
      void *m = *reinterpret_cast<void **>(static_cast<uint8_t *>(ex) + THROWABLE_DETAIL_MESSAGE);
      if (m) vm_string_utf(m, msg, sizeof msg);
    }
    fprintf(stderr, "Error: could not load the start-up class %s%s%s\n", name, msg[0] ? ": " : "", msg);
  }
  return cb;
}

}  // namespace

bool vm_bootstrap(ExecEnv *ee) {
  // Object and Class first; Class objects made before Class is linked get their header after.
  {
    std::lock_guard<std::recursive_mutex> g(load_lock);
    ClassError err;
    // Uses load_locked directly and reports err.msg as plain text, because no exception object can
    // be made before Object exists.
    vm_class_Object = load_locked(vm_symbol("java/lang/Object"), &err);
    if (!vm_class_Object) {
      fprintf(stderr, "Error: could not load java/lang/Object from the boot class path: %s\n", err.msg);
      return false;
    }
  }
  if (!(vm_class_Class = boot_class(ee, "java/lang/Class"))) return false;
  // publish could not set the header while vm_class_Class was null. This covers what was loaded up
  // to here, java/lang/Class included; later classes get it in publish.
  for (ClassBlock *cb = first_class; cb; cb = cinfo(cb)->next) cb->header = vm_class_Class->methodtable;
  // A ClassBlock carries Class's method table in its header and so acts as the Class object.
  // Instance fields declared in the library's Class would be laid over the block's own data.
  if (vm_class_Class->instance_size != 0) {
    fprintf(stderr, "Error: class library: java/lang/Class must declare no instance fields\n");
    return false;
  }
  if (!(vm_class_Cloneable = boot_class(ee, "java/lang/Cloneable"))) return false;
  if (!(vm_class_Serializable = boot_class(ee, "java/io/Serializable"))) return false;
  {
    std::lock_guard<std::recursive_mutex> g(load_lock);
    for (int i = 0; i < 9; i++) prim_classes[i] = make_primitive_class(i);
    // Goes to 8 to leave out void, and needs the primitive classes from the loop above as well as
    // the two interfaces loaded before it.
    for (int i = 0; i < 8; i++) prim_array_classes[prim_types[i]] = make_array_class(prim_classes[i]);
  }
  if (!(vm_class_String = boot_class(ee, "java/lang/String"))) return false;
  if (!(vm_class_Throwable = boot_class(ee, "java/lang/Throwable"))) return false;
  if (!(vm_class_Exception = boot_class(ee, "java/lang/Exception"))) return false;
  if (!(vm_class_RuntimeException = boot_class(ee, "java/lang/RuntimeException"))) return false;
  if (!(vm_class_Thread = boot_class(ee, "java/lang/Thread"))) return false;
  // Checks the fixed offsets of String and Throwable after both are linked, when the field offsets
  // are final.
  if (!expect_field(vm_class_String, "value", "[C", STRING_VALUE) ||
      !expect_field(vm_class_String, "offset", "I", STRING_OFFSET) ||
      !expect_field(vm_class_String, "count", "I", STRING_COUNT) ||
      !expect_field(vm_class_Throwable, "backtrace", "Ljava/lang/Object;", THROWABLE_BACKTRACE) ||
      !expect_field(vm_class_Throwable, "detailMessage", "Ljava/lang/String;", THROWABLE_DETAIL_MESSAGE))
    return false;
  static const char *const more[] = {
      "java/lang/Error", "java/lang/ThreadDeath", "java/lang/NullPointerException",
      "java/lang/ArithmeticException", "java/lang/ArrayIndexOutOfBoundsException",
      "java/lang/ArrayStoreException", "java/lang/ClassCastException",
      "java/lang/NegativeArraySizeException", "java/lang/IncompatibleClassChangeError",
      "java/lang/AbstractMethodError", "java/lang/IllegalAccessError", "java/lang/InstantiationError",
      "java/lang/UnsatisfiedLinkError", "java/lang/StackOverflowError", "java/lang/OutOfMemoryError",
      "java/lang/IllegalMonitorStateException", "java/lang/NoClassDefFoundError",
      "java/lang/ExceptionInInitializerError",
  };
  for (const char *n : more) {
    ClassBlock *cb = vm_find_class(ee, n, false);
    // Clears the exception of the failed load, so the loop can go on and start-up does not end
    // with one pending.
    if (!cb) vm_take_exception(ee);  // optional in a small library; raised by name when needed
  }
  return true;
}
