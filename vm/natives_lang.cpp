// Natives of java.lang: Object, Class, System, Runtime, Throwable, String and the bit conversions
// of Float and Double (Thread and the monitor natives live with the thread code).
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm/exceptions.h"
#include "vm/heap.h"
#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm/lifecycle.h"
#include "vm/loader.h"
#include "vm/natives.h"
#include "vm/properties.h"
#include "vm/strings.h"

namespace {

inline uint8_t *array_data(void *a) { return static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET; }
inline int32_t array_length(void *a) { return static_cast<int32_t>(static_cast<ArrayHeader *>(a)->length); }

// Derives the hash from the address, so it stays the same for the object's life because the heap
// does not move. The shift drops the low three bits and the mask keeps the result non-negative:
// address 0x1000 gives 0x200. Distinct objects may share a hash.
jint identity_hash(void *o) { return static_cast<jint>((reinterpret_cast<uint64_t>(o) >> 3) & 0x7fffffff); }

jstring new_string(JNIEnv *env, const char *s) {
  ExecEnv *ee = native_ee(env);
  return vm_local_ref(ee, vm_new_string_utf(ee, s));
}

// The buffer gets one byte more than the text for a terminator, which the final resize cuts off
// again. Null becomes an empty string, so a caller that must tell the two apart has to test for
// null first.
std::string java_string(void *s) {
  if (!s) return std::string();
  int n = vm_string_utf_length(s);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  vm_string_utf(s, out.data(), n + 1);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// java.lang.Object

JNIEXPORT jclass Java_java_lang_Object_getClass(JNIEnv *env, jobject self) {
  return vm_local_ref(native_ee(env), vm_class_of(native_obj(self)));
}

JNIEXPORT jint Java_java_lang_Object_hashCode(JNIEnv *, jobject self) { return identity_hash(native_obj(self)); }

JNIEXPORT jobject Java_java_lang_Object_clone(JNIEnv *env, jobject self) {
  ExecEnv *ee = native_ee(env);
  void *o = native_obj(self);
  ClassBlock *cb = vm_class_of(o);
  void *copy;
  if (obj_is_array(o)) {
    auto *a = static_cast<ArrayHeader *>(o);
    int t = static_cast<int>(array_elem_type(a));
    int32_t n = array_length(o);
    // A reference array keeps its element class in the 8-byte slot just after the last element:
    // with 3 elements it is 24 bytes past the start of the data. For primitive arrays the slot is
    // not read and elem stays null.
    ClassBlock *elem = t == T_REFERENCE ? *reinterpret_cast<ClassBlock **>(array_data(o) + 8ull * static_cast<uint64_t>(n)) : nullptr;
    copy = vm_alloc_array(ee, t, n, elem);
    if (!copy) {
      vm_throw_oom(ee);
      return nullptr;
    }
    // A shallow copy of the n elements. The element-class slot lies beyond these bytes, which is
    // why elem is handed to the allocator instead.
    memcpy(array_data(copy), array_data(o), static_cast<size_t>(elem_size(t)) * static_cast<size_t>(n));
  } else {
    // Arrays never reach this test; they can be cloned whatever their element type.
    if (!vm_is_subclass_of(cb, vm_class_Cloneable)) {
      vm_throw(ee, "java/lang/CloneNotSupportedException", vm_dotted_name(cb));
      return nullptr;
    }
    copy = vm_alloc_object(ee, cb);
    if (!copy) {
      vm_throw_oom(ee);
      return nullptr;
    }
    // Starts at the fields, not at the object's start, so the header that holds the lock word is
    // not copied and the clone does not inherit the original's monitor state.
    memcpy(static_cast<uint8_t *>(copy) + OBJ_FIELDS_OFFSET, static_cast<uint8_t *>(o) + OBJ_FIELDS_OFFSET, cb->instance_size);
  }
  return vm_local_ref(ee, copy);
}

// ---------------------------------------------------------------------------------------------
// java.lang.Class (the class block is the Class object)

static ClassBlock *self_class(jobject self) { return static_cast<ClassBlock *>(native_obj(self)); }

JNIEXPORT jstring Java_java_lang_Class_getName0(JNIEnv *env, jobject self) {
  return new_string(env, vm_dotted_name(self_class(self)));
}

JNIEXPORT jboolean Java_java_lang_Class_isInstance(JNIEnv *, jobject self, jobject obj) {
  void *o = native_obj(obj);
  return o && vm_is_instance_of(o, self_class(self));
}

JNIEXPORT jboolean Java_java_lang_Class_isAssignableFrom(JNIEnv *env, jobject self, jobject other) {
  ClassBlock *c = static_cast<ClassBlock *>(native_obj(other));
  if (!c) {
    vm_throw(native_ee(env), "java/lang/NullPointerException", nullptr);
    return 0;
  }
  // The argument is the candidate subclass and the receiver the target:
  // Object.class.isAssignableFrom(String.class) asks whether String is a subclass of Object.
  return vm_is_subclass_of(c, self_class(self));
}

JNIEXPORT jboolean Java_java_lang_Class_isInterface(JNIEnv *, jobject self) { return vm_is_interface(self_class(self)); }
JNIEXPORT jboolean Java_java_lang_Class_isArray(JNIEnv *, jobject self) { return cinfo(self_class(self))->kind == KIND_ARRAY; }
JNIEXPORT jboolean Java_java_lang_Class_isPrimitive(JNIEnv *, jobject self) {
  return cinfo(self_class(self))->kind == KIND_PRIMITIVE;
}

JNIEXPORT jclass Java_java_lang_Class_getSuperclass(JNIEnv *env, jobject self) {
  ClassBlock *cb = self_class(self);
  // Interfaces and primitives are answered here without looking at their superclass field. For a
  // class whose superclass is null, vm_local_ref turns that into a null reference.
  if (vm_is_interface(cb) || cinfo(cb)->kind == KIND_PRIMITIVE) return nullptr;
  return vm_local_ref(native_ee(env), cb->superclass);
}

JNIEXPORT jclass Java_java_lang_Class_getComponentType(JNIEnv *env, jobject self) {
  ClassInfo *ci = cinfo(self_class(self));
  return ci->kind == KIND_ARRAY ? vm_local_ref(native_ee(env), ci->component) : nullptr;
}

// As the host JVM: the class-file flags (a nested class's from its InnerClasses entry) without
// ACC_SUPER; ACC_ENUM marks enum classes.
JNIEXPORT jint Java_java_lang_Class_getModifiers(JNIEnv *, jobject self) { return cinfo(self_class(self))->modifiers; }

JNIEXPORT jclass Java_java_lang_Class_getPrimitiveClass(JNIEnv *env, jclass, jstring name) {
  void *s = native_obj(name);
  if (!s) return nullptr;
  return vm_local_ref(native_ee(env), vm_primitive_class_named(java_string(s).c_str()));
}

// Class.forName takes binary names ("java.lang.String", "[Ljava.lang.String;", "[I"), as the JVM
// does: a name with '/' is not found, nor are primitive type names, and a well-formed array name
// whose element class is missing reports that element class as not found.
namespace {

// Takes the name by value because it rewrites the slashes to dots in place: a/b/C is reported as
// a.b.C.
void throw_not_found(ExecEnv *ee, std::string name) {
  for (auto &c : name)
    if (c == '/') c = '.';
  vm_throw(ee, "java/lang/ClassNotFoundException", name.c_str());
}

// The class named `internal` (slashes), or 0 with ClassNotFoundException pending when there is no
// such class file; other linkage errors stay pending as they are.
ClassBlock *find_named_class(ExecEnv *ee, const std::string &internal) {
  ClassBlock *cb = vm_find_class(ee, internal.c_str(), false);
  if (cb && cinfo(cb)->kind == KIND_PRIMITIVE) {
    throw_not_found(ee, internal);
    return nullptr;
  }
  if (!cb) {
    // The error is converted when its message is exactly the requested name. If loading a/B fails
    // because a/C is missing, the message names a/C and the NoClassDefFoundError stays. The old
    // exception is taken off the thread before the new one is thrown.
    void *ex = ee->pending_object;
    void *msg = ex ? obj_at<void *>(ex, THROWABLE_DETAIL_MESSAGE) : nullptr;
    if (ex && vm_class_of(ex) == vm_loaded_class("java/lang/NoClassDefFoundError") && msg &&
        vm_string_equals_ascii(msg, internal.c_str())) {
      vm_take_exception(ee);
      throw_not_found(ee, internal);
    }
  }
  return cb;
}

}  // namespace

JNIEXPORT jclass Java_java_lang_Class_forName0(JNIEnv *env, jclass, jstring jname, jint_arg initialize, jclass) {
  ExecEnv *ee = native_ee(env);
  void *s = native_obj(jname);
  if (!s) {
    vm_throw(ee, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  std::string name = java_string(s);
  // The slash test must come before the dots are replaced; afterwards "a/B" and "a.B" would look
  // the same and the slashed form would be accepted.
  if (name.empty() || name.find('/') != std::string::npos) {
    vm_throw(ee, "java/lang/ClassNotFoundException", name.c_str());
    return nullptr;
  }
  std::string internal = name;
  for (auto &c : internal)
    if (c == '.') c = '/';
  // No class is named with a ';' (such as a descriptor, "Ljava.lang.String;"): the JVM reports the
  // name with slashes, as for a malformed array name.
  if (internal[0] != '[' && internal.find(';') != std::string::npos) {
    vm_throw(ee, "java/lang/ClassNotFoundException", internal.c_str());
    return nullptr;
  }
  if (internal[0] == '[') {
    // A malformed array name is reported as written with slashes, as the JVM does.
    if (vm_parse_field_type(internal.c_str(), false) != internal.size()) {
      vm_throw(ee, "java/lang/ClassNotFoundException", internal.c_str());
      return nullptr;
    }
    // Cuts the element class out of the descriptor. For "[[Ljava/lang/String;" dims is 2 and the
    // size 20, so the name starts at 3 and is 16 characters long, without the 'L' and the ';'. The
    // parse above guarantees that both are there. Looking the element up first makes the exception
    // name it and not the array.
    size_t dims = internal.find_first_not_of('[');
    if (internal[dims] == 'L' && !find_named_class(ee, internal.substr(dims + 1, internal.size() - dims - 2)))
      return nullptr;
  }
  ClassBlock *cb = find_named_class(ee, internal);
  if (!cb) return nullptr;
  if (arg_bool(initialize) && !vm_initialize_class(ee, cb)) return nullptr;
  return vm_local_ref(ee, cb);
}

// Class.newInstance: the checks of the JVM's reflection, in its order, against the class of the
// method that called newInstance.
namespace {

// The class of the innermost Java method on ee's stack outside java.lang.Class (whose natives and
// methods are on top while a Class method works), or 0.
ClassBlock *calling_class(ExecEnv *ee) { return vm_calling_class(ee, vm_class_Class); }

// The modifier words of java.lang.reflect.Modifier.toString, in its order.
std::string modifier_text(int access) {
  // The table's order is the order of the words in the result, whatever the bit values are. With
  // none of these bits set the result is empty, and the access message then ends in empty quotes.
  static const struct {
    int bit;
    const char *word;
  } words[] = {{ACC_PUBLIC, "public"},     {ACC_PROTECTED, "protected"}, {ACC_PRIVATE, "private"},
               {ACC_ABSTRACT, "abstract"}, {ACC_STATIC, "static"},       {ACC_FINAL, "final"},
               {ACC_TRANSIENT, "transient"}, {ACC_VOLATILE, "volatile"}, {ACC_SYNCHRONIZED, "synchronized"},
               {ACC_NATIVE, "native"},     {ACC_STRICT, "strictfp"},     {ACC_INTERFACE, "interface"}};
  std::string out;
  for (const auto &w : words)
    if (access & w.bit) {
      if (!out.empty()) out += ' ';
      out += w.word;
    }
  return out;
}

// "class X" or "interface X", with the module of the class library's classes, as the JVM's
// access messages name a class.
std::string class_text(ClassBlock *cb) {
  std::string t = vm_is_interface(cb) ? "interface " : "class ";
  t += vm_dotted_name(cb);
  if (!cb->loader) t += " (in module java.base)";
  return t;
}

// Reflective access of `from` to a constructor of cb with these access flags: the bytecode rules,
// and a protected constructor of another package only for instances of from's own subclasses.
bool constructor_accessible(ClassBlock *from, ClassBlock *cb, int access) {
  if (!vm_class_accessible(from, cb) || !vm_member_accessible(from, cb, access, cb)) return false;
  // The loader is part of a package's identity: classes with equal package names but different
  // loaders do not share package access.
  bool same_package = from->package == cb->package && from->loader == cb->loader;
  return from == cb || !(access & ACC_PROTECTED) || same_package || vm_is_subclass_of(cb, from);
}

}  // namespace

namespace {

// The checks of Class.newInstance of cb for code of class `from` (none: unchecked access), with
// the JVM's exceptions and texts: the no-argument constructor, or 0 with the exception thrown.
MethodBlock *new_instance_checks(ExecEnv *ee, ClassBlock *cb, ClassBlock *from) {
  if (cb == vm_class_Class) {
    vm_throw(ee, "java/lang/IllegalAccessException", "Can not call newInstance() on the Class for java.lang.Class");
    return nullptr;
  }
  // Arrays, primitives and interfaces get no constructor lookup, so they end in the same
  // InstantiationException as a class that declares no "()V" constructor.
  MethodBlock *ctor = cinfo(cb)->kind == KIND_CLASS && !vm_is_interface(cb) ? vm_declared_method(cb, "<init>", "()V") : nullptr;
  if (!ctor) {
    vm_throw(ee, "java/lang/InstantiationException", vm_dotted_name(cb));
    return nullptr;
  }
  int access = ctor->access & ACC_CLASSFILE_MASK;
  // Access is judged before abstractness, so an abstract class with an inaccessible constructor
  // reports IllegalAccessException. The later InstantiationException for abstract classes carries
  // no message, unlike the one for a missing constructor.
  if (from && !constructor_accessible(from, cb, access)) {
    vm_throwf(ee, "java/lang/IllegalAccessException", "%s cannot access a member of %s with modifiers \"%s\"",
              class_text(from).c_str(), class_text(cb).c_str(), modifier_text(access).c_str());
    return nullptr;
  }
  if (cb->access & ACC_ABSTRACT) {
    vm_throw(ee, "java/lang/InstantiationException", nullptr);
    return nullptr;
  }
  return ctor;
}

}  // namespace

// Class.newInstance's checks against the class calling it, made before newInstance2, whose
// replacement body checks access only against the caller class it is given.
JNIEXPORT void Java_java_lang_Class_checkNewInstance(JNIEnv *env, jobject self) {
  ExecEnv *ee = native_ee(env);
  // The returned constructor is dropped: what matters to the Java caller is whether an exception
  // is now pending.
  new_instance_checks(ee, self_class(self), calling_class(ee));
}

JNIEXPORT jobject Java_java_lang_Class_newInstance2(JNIEnv *env, jobject self, jclass caller) {
  ExecEnv *ee = native_ee(env);
  ClassBlock *cb = self_class(self);
  // Without a caller handle the class is found by walking the stack. If that gives none either,
  // from is null and the checks skip the access test.
  ClassBlock *from = caller ? static_cast<ClassBlock *>(native_obj(caller)) : calling_class(ee);
  MethodBlock *ctor = new_instance_checks(ee, cb, from);
  if (!ctor) return nullptr;
  // Initialization runs Java code, so it waits until the checks have passed; a refused call does
  // not trigger the class's static initializer.
  if (!vm_initialize_class(ee, cb)) return nullptr;
  void *o = vm_new_object(ee, cb);
  if (!o) return nullptr;
  // The handle is made before the constructor runs, because that is Java code during which a
  // collection can happen, and the bare pointer o is no reference the frame knows of. The
  // constructor gets the object as its single argument word, and if it throws, the half-built
  // object is not returned.
  jobject ref = vm_local_ref(ee, o);
  uint64_t arg = reinterpret_cast<uint64_t>(o);
  vm_call_method(ee, ctor, &arg, 1);
  return vm_exception_pending(ee) ? nullptr : ref;
}

JNIEXPORT jobject Java_java_lang_Class_enumConstants0(JNIEnv *env, jobject self) {
  ExecEnv *ee = native_ee(env);
  ClassBlock *cb = self_class(self);
  // Requires Enum as the direct superclass. The class of a constant with its own body extends the
  // enum class instead, so it gets null here.
  if (cinfo(cb)->kind != KIND_CLASS || !cb->superclass || strcmp(cb->superclass->name, "java/lang/Enum") != 0) return nullptr;
  // For a/Color this builds "()[La/Color;", the descriptor of the static values() method.
  // Including the return type keeps another no-argument method called values from matching.
  std::string sig = std::string("()[L") + cb->name + ";";
  MethodBlock *values = vm_declared_method(cb, "values", sig.c_str());
  // A class without a suitable values() yields null with no exception thrown here.
  if (!values || !(values->access & ACC_STATIC)) return nullptr;
  if (!vm_initialize_class(ee, cb)) return nullptr;
  uint64_t r = vm_call_method(ee, values, nullptr, 0);
  return vm_exception_pending(ee) ? nullptr : vm_local_ref(ee, reinterpret_cast<void *>(r));
}

// ---------------------------------------------------------------------------------------------
// java.lang.System

namespace {

// "int[10]" / "object array[10]" as the host JVM names arrays in arraycopy messages.
std::string array_desc(void *a, bool with_length) {
  // The element type code is the index into names: code 10 is "int", giving "int[10]" for ten
  // elements with the length and "int[]" without. The null slots are codes no array may carry, as
  // a std::string cannot be built from null.
  int t = static_cast<int>(array_elem_type(static_cast<ArrayHeader *>(a)));
  static const char *const names[12] = {nullptr, nullptr, "object array", nullptr, "boolean", "char", "float", "double", "byte", "short", "int", "long"};
  std::string s = names[t];
  s += "[";
  if (with_length) s += std::to_string(array_length(a));
  s += "]";
  return s;
}

}  // namespace

JNIEXPORT void Java_java_lang_System_arraycopy(JNIEnv *env, jclass, jobject jsrc, jint_arg jsp, jobject jdst, jint_arg jdp,
                                               jint_arg jlen) {
  ExecEnv *ee = native_ee(env);
  void *src = native_obj(jsrc), *dst = native_obj(jdst);
  int32_t sp = arg_int(jsp), dp = arg_int(jdp), len = arg_int(jlen);
  if (!src || !dst) {
    vm_throw(ee, "java/lang/NullPointerException", nullptr);
    return;
  }
  if (!obj_is_array(src)) {
    vm_throwf(ee, "java/lang/ArrayStoreException", "arraycopy: source type %s is not an array", vm_dotted_name(vm_class_of(src)));
    return;
  }
  if (!obj_is_array(dst)) {
    vm_throwf(ee, "java/lang/ArrayStoreException", "arraycopy: destination type %s is not an array",
              vm_dotted_name(vm_class_of(dst)));
    return;
  }
  int st = static_cast<int>(array_elem_type(static_cast<ArrayHeader *>(src)));
  int dt = static_cast<int>(array_elem_type(static_cast<ArrayHeader *>(dst)));
  // Element types are compared before indexes, so a mismatch such as int[] into long[] is reported
  // even when the range is bad too. Two reference arrays pass here and have their element classes
  // compared further down.
  if (st != dt) {
    vm_throwf(ee, "java/lang/ArrayStoreException", "arraycopy: type mismatch: can not copy %s into %s",
              array_desc(src, false).c_str(), array_desc(dst, false).c_str());
    return;
  }
  // The range tests run in a fixed order and the first failure picks the message, the number shown
  // and the array named. End positions are summed in 64 bits: 2147483647 plus 1 stays 2147483648
  // and is refused, where a 32-bit sum would turn negative and pass. An index equal to the length
  // is fine when len is 0.
  int32_t sl = array_length(src), dl = array_length(dst);
  const char *fmt = nullptr;
  int64_t shown = 0;
  bool dest_side = false;
  if (sp < 0) fmt = "arraycopy: source index %lld out of bounds for %s", shown = sp;
  else if (dp < 0) fmt = "arraycopy: destination index %lld out of bounds for %s", shown = dp, dest_side = true;
  else if (len < 0) {
    vm_throwf(ee, "java/lang/ArrayIndexOutOfBoundsException", "arraycopy: length %d is negative", len);
    return;
  } else if (static_cast<int64_t>(sp) + len > sl) fmt = "arraycopy: last source index %lld out of bounds for %s", shown = static_cast<int64_t>(sp) + len;
  else if (static_cast<int64_t>(dp) + len > dl)
    fmt = "arraycopy: last destination index %lld out of bounds for %s", shown = static_cast<int64_t>(dp) + len, dest_side = true;
  if (fmt) {
    vm_throwf(ee, "java/lang/ArrayIndexOutOfBoundsException", fmt, static_cast<long long>(shown),
              array_desc(dest_side ? dst : src, true).c_str());
    return;
  }
  // An empty copy ends after all checks on the arguments but before the card mark and the element
  // classes.
  if (len == 0) return;
  int es = elem_size(st);
  uint8_t *s = array_data(src) + static_cast<size_t>(es) * static_cast<size_t>(sp);
  uint8_t *d = array_data(dst) + static_cast<size_t>(es) * static_cast<size_t>(dp);
  if (st != T_REFERENCE) {
    // memmove, because source and destination may be overlapping ranges of one array.
    memmove(d, s, static_cast<size_t>(es) * static_cast<size_t>(len));
    return;
  }
  // Done once ahead of the stores, so it covers both the block copy and the loop, including a loop
  // that stops early with an exception.
  vm_card_mark(dst);
  ClassBlock *se = *reinterpret_cast<ClassBlock **>(array_data(src) + 8ull * static_cast<uint64_t>(sl));
  ClassBlock *de = *reinterpret_cast<ClassBlock **>(array_data(dst) + 8ull * static_cast<uint64_t>(dl));
  // In these cases no element can fail the store check, so the block is moved whole: String[] into
  // Object[] qualifies, Object[] into String[] does not.
  if (src == dst || se == de || vm_is_subclass_of(se, de)) {
    memmove(d, s, 8ull * static_cast<size_t>(len));
    return;
  }
  auto **sv = reinterpret_cast<void **>(s);
  auto **dv = reinterpret_cast<void **>(d);
  // Each non-null element is checked just before it is stored, and those before a failing one stay
  // copied. Copying {"a", "b", an Integer} from Object[] to String[] stores two strings and then
  // throws. Nulls need no check. The arrays are distinct here, so going forward cannot overwrite
  // unread elements.
  for (int32_t i = 0; i < len; i++) {
    void *v = sv[i];
    if (v && !vm_is_instance_of(v, de)) {
      // Chooses the text: if the destination's element class is not a subclass of the source's,
      // the array types are blamed as a whole; otherwise the single element is.
      if (!vm_is_subclass_of(de, se))
        vm_throwf(ee, "java/lang/ArrayStoreException", "arraycopy: type mismatch: can not copy %s[] into %s[]", vm_dotted_name(se),
                  vm_dotted_name(de));
      else
        vm_throwf(ee, "java/lang/ArrayStoreException",
                  "arraycopy: element type mismatch: can not cast one of the elements of %s[] to the type of the "
                  "destination array, %s",
                  vm_dotted_name(se), vm_dotted_name(de));
      return;
    }
    dv[i] = v;
  }
}

JNIEXPORT jlong Java_java_lang_System_currentTimeMillis(JNIEnv *, jclass) {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  // The cast comes first so that the product is computed in 64 bits. Nanoseconds are cut, not
  // rounded: 5 s and 1999999 ns give 5001.
  return static_cast<jlong>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

JNIEXPORT jlong Java_java_lang_System_nanoTime(JNIEnv *, jclass) {
  struct timespec ts;
  // The monotonic clock is not moved by changes to the system time, so differences between two
  // calls are meaningful, but a value is no time of day.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<jlong>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

JNIEXPORT jint Java_java_lang_System_identityHashCode(JNIEnv *, jclass, jobject obj) {
  void *o = native_obj(obj);
  // Uses the same function as Object.hashCode, so the two agree for a class that does not override
  // it. Null hashes to 0.
  return o ? identity_hash(o) : 0;
}

JNIEXPORT jstring Java_java_lang_System_getProperty0(JNIEnv *env, jclass, jstring key) {
  void *k = native_obj(key);
  // A null key and an unset property both return null, with no exception from here.
  if (!k) return nullptr;
  const char *v = vm_get_property(java_string(k).c_str());
  return v ? new_string(env, v) : nullptr;
}

JNIEXPORT jstring Java_java_lang_System_getenv0(JNIEnv *env, jclass, jstring key) {
  void *k = native_obj(key);
  if (!k) return nullptr;
  const char *v = getenv(java_string(k).c_str());
  return v ? new_string(env, v) : nullptr;
}

// The library lib<name>.so from the first folder of java.library.path (the start-up property)
// that has it, opened with its symbols global, so that the binding of natives finds them.
JNIEXPORT void Java_java_lang_System_loadLibrary0(JNIEnv *env, jclass, jstring jname) {
  ExecEnv *ee = native_ee(env);
  std::string name = java_string(native_obj(jname));
  if (name.find('/') != std::string::npos) {
    vm_throw(ee, "java/lang/UnsatisfiedLinkError",
             ("Directory separator should not appear in library name: " + name).c_str());
    return;
  }
  const char *path = vm_get_property("java.library.path");
  std::string folders = path ? path : "";
  // Walks the colon-separated folders. The last one has no colon, so colon becomes the string's
  // size and at ends one past it, which stops the loop. Empty parts are skipped: "/a::/b" tries /a
  // and then /b.
  for (size_t at = 0; at <= folders.size();) {
    size_t colon = folders.find(':', at);
    if (colon == std::string::npos) colon = folders.size();
    std::string folder = folders.substr(at, colon - at);
    at = colon + 1;
    if (folder.empty()) continue;
    std::string file = folder + "/lib" + name + ".so";
    // A folder without the file passes the search on, but a file that exists and fails to load
    // ends it with an error; later folders are not tried. RTLD_NOW makes unresolved functions fail
    // here and not at their first call.
    if (access(file.c_str(), F_OK) != 0) continue;
    if (dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL)) return;
    vm_throw(ee, "java/lang/UnsatisfiedLinkError", ("Can't load library: " + file).c_str());
    return;
  }
  vm_throw(ee, "java/lang/UnsatisfiedLinkError",
           ("no " + name + " in java.library.path: " + folders).c_str());
}

// ---------------------------------------------------------------------------------------------
// java.lang.Runtime

JNIEXPORT void Java_java_lang_Runtime_exit0(JNIEnv *, jobject, jint_arg status) { vm_exit(arg_int(status)); }
JNIEXPORT void Java_java_lang_Runtime_gc(JNIEnv *env, jobject) { vm_gc_collect(native_ee(env)); }
JNIEXPORT void Java_java_lang_Runtime_runFinalization(JNIEnv *env, jobject) { vm_run_finalization(native_ee(env)); }
JNIEXPORT jlong Java_java_lang_Runtime_freeMemory(JNIEnv *, jobject) {
  uint64_t total = vm_heap_committed(), used = vm_heap_used();
  // The two figures are read one after the other and may not match; the comparison keeps an
  // unsigned difference from wrapping to a huge value.
  return static_cast<jlong>(total > used ? total - used : 0);
}
JNIEXPORT jlong Java_java_lang_Runtime_totalMemory(JNIEnv *, jobject) { return static_cast<jlong>(vm_heap_committed()); }
JNIEXPORT jlong Java_java_lang_Runtime_maxMemory(JNIEnv *, jobject) { return static_cast<jlong>(vm_heap_capacity()); }
JNIEXPORT jint Java_java_lang_Runtime_availableProcessors(JNIEnv *, jobject) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when it cannot tell, and the result must be at least 1.
  return n >= 1 ? static_cast<jint>(n) : 1;
}

// ---------------------------------------------------------------------------------------------
// java.lang.Throwable

JNIEXPORT jobject Java_java_lang_Throwable_fillInStackTrace(JNIEnv *env, jobject self) {
  vm_fill_in_stack_trace(native_ee(env), native_obj(self));
  // Hands back the handle it was given, so Java receives the same throwable and no new reference
  // is made.
  return self;
}

JNIEXPORT jstring Java_java_lang_Throwable_stackTraceLine0(JNIEnv *env, jobject self, jint_arg i) {
  char line[1000];
  // When there is no line for index i the result is null, with no exception thrown here. The local
  // buffer limits the text of one line.
  if (!vm_backtrace_line(native_obj(self), arg_int(i), line, sizeof line)) return nullptr;
  return new_string(env, line);
}

// ---------------------------------------------------------------------------------------------
// java.lang.String, Float, Double

JNIEXPORT jstring Java_java_lang_String_intern(JNIEnv *env, jobject self) {
  ExecEnv *ee = native_ee(env);
  return vm_local_ref(ee, vm_intern(ee, native_obj(self)));
}

JNIEXPORT jint Java_java_lang_Float_floatToRawIntBits(JNIEnv *, jclass, jfloat f) {
  jint b;
  // Copies the bits unchanged, so NaN payloads survive: 1.0f gives 0x3f800000.
  memcpy(&b, &f, 4);
  return b;
}

JNIEXPORT jfloat Java_java_lang_Float_intBitsToFloat(JNIEnv *, jclass, jint_arg bits) {
  // Through memory, so that a signalling NaN keeps its bits (no conversion through double).
  uint32_t b = static_cast<uint32_t>(bits);
  float f;
  memcpy(&f, &b, 4);
  return f;
}

JNIEXPORT jlong Java_java_lang_Double_doubleToRawLongBits(JNIEnv *, jclass, jdouble d) {
  jlong b;
  memcpy(&b, &d, 8);
  return b;
}

JNIEXPORT jdouble Java_java_lang_Double_longBitsToDouble(JNIEnv *, jclass, jlong bits) {
  jdouble d;
  memcpy(&d, &bits, 8);
  return d;
}

// ---------------------------------------------------------------------------------------------
// java.lang.reflect.Array

JNIEXPORT jobject Java_java_lang_reflect_Array_newArray(JNIEnv *env, jclass, jobject component, jint_arg jlen) {
  ExecEnv *ee = native_ee(env);
  auto *cb = static_cast<ClassBlock *>(native_obj(component));
  int32_t len = arg_int(jlen);
  if (!cb) {
    vm_throw(ee, "java/lang/NullPointerException", nullptr);
    return nullptr;
  }
  ClassInfo *ci = cinfo(cb);
  void *a;
  if (ci->kind == KIND_PRIMITIVE) {
    // void is a primitive class but has no arrays, so 'V' leaves ac null and ends in
    // IllegalArgumentException.
    ClassBlock *ac = ci->prim_char == 'V' ? nullptr : vm_array_class_of(ee, nullptr, T_BOOLEAN);
    if (!ac) {
      vm_throw(ee, "java/lang/IllegalArgumentException", nullptr);
      return nullptr;
    }
    static const char chars[] = "ZCFDBSIJ";
    // The position in chars follows the order of the type codes, starting at T_BOOLEAN: 'Z' is
    // T_BOOLEAN itself and 'I', at position 6, is T_BOOLEAN + 6. 'V' is not in the string and must
    // have been turned away above, or strchr would return null.
    int t = static_cast<int>(strchr(chars, ci->prim_char) - chars) + T_BOOLEAN;
    a = vm_new_array(ee, t, len);
  } else {
    // An array type may have at most 255 dimensions and the new array has one more than its
    // component, so a component of 254 is the largest accepted.
    if (ci->kind == KIND_ARRAY && ci->dims >= 255) {
      vm_throw(ee, "java/lang/IllegalArgumentException", nullptr);
      return nullptr;
    }
    a = vm_new_object_array(ee, cb, len);
  }
  return a ? vm_local_ref(ee, a) : nullptr;
}
