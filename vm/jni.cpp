// The JNI function table. References are handles: local references are slots pushed on the
// current frame's operand area (the native method's frame), global references are slots in C
// memory. Objects never move, so array and string element functions hand out direct pointers.
#include "vm/jni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "vm/exceptions.h"
#include "vm/heap.h"
#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm/loader.h"
#include "vm/natives.h"
#include "vm/strings.h"

// Gives native code its way into the VM: a table of functions that turn handles into objects, call
// the VM's own routines and turn results back into handles. Reference results pass through
// new_local, which pushes a slot on the current frame, while NewGlobalRef puts slots in a locked
// set that the exported functions at the end let the VM walk. The method-call variants funnel into
// call, which packs arguments into 64-bit words, and convert unpacks the result. Much of the table
// is stamped out by macros, and COMMA lets one macro argument carry two parameters.
#define COMMA ,

namespace {

// The JNIEnv pointer is the ExecEnv pointer under another type. Native code finds the function
// table through the first word behind its JNIEnv, so that word of ExecEnv has to stay the table
// pointer.
inline ExecEnv *EE(JNIEnv *env) { return reinterpret_cast<ExecEnv *>(env); }
// A null handle and a handle whose slot was zeroed by DeleteLocalRef both come out as null, so
// callers need one null test for both cases.
inline void *deref(jobject h) { return h ? *reinterpret_cast<void **>(h) : nullptr; }
// A class handle is a slot holding a ClassBlock pointer, stored by new_local like any object. The
// cast is unchecked, so the handle must really refer to a class.
inline ClassBlock *deref_class(jclass h) { return static_cast<ClassBlock *>(deref(h)); }

// Stores the object in the slot at the frame's top and returns the address of that slot as the
// handle, then moves top up by one. With top at slot 5, the object goes into slot 5, the handle is
// the address of slot 5 and top becomes slot 6. A null object yields a null handle and uses no
// slot, so callers can pass on a failed lookup or allocation unchanged.
jobject new_local(ExecEnv *ee, void *obj) {
  if (!obj) return nullptr;
  JavaFrame *f = ee->current_frame;
  // The room check must come before the store, which would otherwise write past the stack. Running
  // out ends the process, as this function has no way to tell its callers apart from a null
  // result.
  if (!vm_java_stack_room(ee, f->top, 1)) {
    fprintf(stderr, "vamovm: JNI local reference capacity exhausted\n");
    abort();
  }
  *f->top = reinterpret_cast<uint64_t>(obj);
  // The count goes up with each slot pushed, so it has to change together with top. DeleteLocalRef
  // changes neither of them.
  f->jni_refs++;
  return reinterpret_cast<jobject>(f->top++);
}

// Guards the set of global slots, including its creation on first use. The mutex is not recursive,
// so code that holds it must not call NewGlobalRef, DeleteGlobalRef or GetObjectRefType.
std::mutex global_lock;
// Stays null until the first global reference is made, so each reader tests the pointer before
// using the set. The set owns its slots, and DeleteGlobalRef frees them.
std::unordered_set<uint64_t *> *globals;

// Being noreturn, it lets table entries with a return type consist of this call alone, with no
// return statement.
[[noreturn]] void unimplemented(const char *what) {
  fprintf(stderr, "vamovm: JNI function %s is not implemented\n", what);
  abort();
}

// ---------------------------------------------------------------------------------------------

jint GetVersion(JNIEnv *) { return JNI_VERSION_1_8; }

jclass DefineClass(JNIEnv *, const char *, jobject, const jbyte *, jsize) { unimplemented("DefineClass"); }

jclass FindClass(JNIEnv *env, const char *name) {
  ClassBlock *cb = vm_find_class(EE(env), name, true);
  return new_local(EE(env), cb);
}

jmethodID FromReflectedMethod(JNIEnv *, jobject) { unimplemented("FromReflectedMethod"); }
jfieldID FromReflectedField(JNIEnv *, jobject) { unimplemented("FromReflectedField"); }
jobject ToReflectedMethod(JNIEnv *, jclass, jmethodID, jboolean) { unimplemented("ToReflectedMethod"); }
jobject ToReflectedField(JNIEnv *, jclass, jfieldID, jboolean) { unimplemented("ToReflectedField"); }

// Interfaces and primitive classes report no superclass, whatever their superclass field holds. A
// class whose field is null also gives a null handle, through new_local.
jclass GetSuperclass(JNIEnv *env, jclass sub) {
  ClassBlock *cb = deref_class(sub);
  if (vm_is_interface(cb) || cinfo(cb)->kind == KIND_PRIMITIVE) return nullptr;
  return new_local(EE(env), cb->superclass);
}

jboolean IsAssignableFrom(JNIEnv *, jclass sub, jclass sup) {
  return vm_is_subclass_of(deref_class(sub), deref_class(sup)) ? JNI_TRUE : JNI_FALSE;
}

// Control comes back to the native caller with JNI_OK. The caller has to return by itself, since
// nothing here unwinds its C frames.
jint Throw(JNIEnv *env, jthrowable obj) {
  vm_throw_object(EE(env), deref(obj));
  return JNI_OK;
}

jint ThrowNew(JNIEnv *env, jclass clazz, const char *msg) {
  vm_throw(EE(env), deref_class(clazz)->name, msg);
  return JNI_OK;
}

// Leaves the exception pending and pushes a fresh local slot per call, so polling in a loop uses
// up frame space. ExceptionCheck answers the yes or no question without a slot.
jthrowable ExceptionOccurred(JNIEnv *env) {
  ExecEnv *ee = EE(env);
  return ee->pending_exception ? new_local(ee, ee->pending_object) : nullptr;
}

void ExceptionDescribe(JNIEnv *env) {
  ExecEnv *ee = EE(env);
  if (!ee->pending_exception) return;
  // Taking the exception out before printing means that none is pending while the printing code
  // runs, and that this function also clears it for the caller.
  void *ex = vm_take_exception(ee);
  vm_print_uncaught(ee, ex);
}

void ExceptionClear(JNIEnv *env) { vm_take_exception(EE(env)); }

void FatalError(JNIEnv *, const char *msg) {
  fprintf(stderr, "FATAL ERROR in native method: %s\n", msg);
  abort();
}

jint PushLocalFrame(JNIEnv *, jint) { return JNI_OK; }
jobject PopLocalFrame(JNIEnv *env, jobject result) { return new_local(EE(env), deref(result)); }

// Copies the object pointer into a slot of its own in C memory, so the handle outlives the native
// frame that supplied the local one. The slot is registered under the lock, which makes the object
// visible to vm_for_each_jni_global. A null reference registers nothing.
jobject NewGlobalRef(JNIEnv *, jobject lobj) {
  void *o = deref(lobj);
  if (!o) return nullptr;
  auto *slot = new uint64_t(reinterpret_cast<uint64_t>(o));
  std::lock_guard<std::mutex> g(global_lock);
  if (!globals) globals = new std::unordered_set<uint64_t *>;
  globals->insert(slot);
  return reinterpret_cast<jobject>(slot);
}

void DeleteGlobalRef(JNIEnv *, jobject gref) {
  if (!gref) return;
  auto *slot = reinterpret_cast<uint64_t *>(gref);
  std::lock_guard<std::mutex> g(global_lock);
  // The slot is freed only if the erase really removed it. A handle that is not in the set, such
  // as a local one, is therefore ignored and not passed to delete.
  if (globals && globals->erase(slot)) delete slot;
}

// Zeroes the slot and leaves top alone, because later references may lie above it and their
// handles are slot addresses. The handle then reads as null, and the frame's slot is not given
// back.
void DeleteLocalRef(JNIEnv *, jobject obj) {
  if (obj) *reinterpret_cast<uint64_t *>(obj) = 0;
}

// Compares the objects and not the handles, since one object can sit behind several local and
// global slots. Two null references count as the same.
jboolean IsSameObject(JNIEnv *, jobject a, jobject b) { return deref(a) == deref(b) ? JNI_TRUE : JNI_FALSE; }
jobject NewLocalRef(JNIEnv *env, jobject ref) { return new_local(EE(env), deref(ref)); }
// Only tests for room and reserves nothing. new_local makes its own check for each reference
// pushed.
jint EnsureLocalCapacity(JNIEnv *env, jint capacity) {
  ExecEnv *ee = EE(env);
  return vm_java_stack_room(ee, ee->current_frame->top, capacity) ? JNI_OK : JNI_ERR;
}

// Refuses interfaces, abstract classes and kinds other than plain classes, then initializes the
// class before creating the instance. No constructor runs here; the NewObject variants add that
// step.
jobject AllocObject(JNIEnv *env, jclass clazz) {
  ExecEnv *ee = EE(env);
  ClassBlock *cb = deref_class(clazz);
  if (cb->access & (ACC_INTERFACE | ACC_ABSTRACT) || cinfo(cb)->kind != KIND_CLASS) {
    vm_throw(ee, "java/lang/InstantiationException", vm_dotted_name(cb));
    return nullptr;
  }
  if (!vm_initialize_class(ee, cb)) return nullptr;
  return new_local(ee, vm_new_object(ee, cb));
}

// ---------------------------------------------------------------------------------------------
// Method calls. Arguments come from a va_list or a jvalue array and are passed to vm_call_method
// as 64-bit words.

enum CallKind { CALL_VIRTUAL, CALL_NONVIRTUAL, CALL_STATIC };

// Where arguments are read from: array if it is set, otherwise ap. The list is held by pointer so
// that each read in next_arg moves the one list on, even though call receives this struct by
// value. Both may be null for a method without parameters, as nothing is read then.
struct ArgSource {
  va_list *ap;
  const jvalue *array;
};

// Fetches argument i, whose type is given by its first signature character, as one 64-bit word.
// Types narrower than int are widened to 32 bits with their sign and then zero-extended, so a byte
// of -1 becomes 0x00000000FFFFFFFF from either source. Floats and doubles keep their bit pattern:
// 1.0f becomes 0x3F800000. Objects and arrays take the default case and are passed as raw
// pointers, not handles.
uint64_t next_arg(ArgSource &src, char c, int i) {
  if (src.array) {
    const jvalue &v = src.array[i];
    switch (c) {
      case 'Z': return v.z;
      case 'B': return static_cast<uint32_t>(static_cast<int32_t>(v.b));
      case 'C': return v.c;
      case 'S': return static_cast<uint32_t>(static_cast<int32_t>(v.s));
      case 'I': return static_cast<uint32_t>(v.i);
      case 'J': return static_cast<uint64_t>(v.j);
      case 'F': { uint32_t b; memcpy(&b, &v.f, 4); return b; }
      case 'D': { uint64_t b; memcpy(&b, &v.d, 8); return b; }
      default: return reinterpret_cast<uint64_t>(deref(v.l));
    }
  }
  switch (c) {
    // C promotes small integers to int in variable arguments, so va_arg has to ask for int here;
    // asking for jbyte or jshort would be undefined.
    case 'Z': case 'B': case 'C': case 'S': case 'I': return static_cast<uint32_t>(va_arg(*src.ap, int));
    case 'J': return static_cast<uint64_t>(va_arg(*src.ap, jlong));
    // A float arrives promoted to double, so it must be read as double and narrowed before its 32
    // bits are taken.
    case 'F': { float f = static_cast<float>(va_arg(*src.ap, double)); uint32_t b; memcpy(&b, &f, 4); return b; }
    case 'D': { double d = va_arg(*src.ap, double); uint64_t b; memcpy(&b, &d, 8); return b; }
    default: return reinterpret_cast<uint64_t>(deref(va_arg(*src.ap, jobject)));
  }
}

// Returns the raw result word (see vm_call_method).
uint64_t call(JNIEnv *env, CallKind kind, jobject obj, jmethodID mid, ArgSource src) {
  ExecEnv *ee = EE(env);
  MethodBlock *mb = mid;
  uint64_t words[260];
  int n = 0;
  if (kind != CALL_STATIC) {
    void *o = deref(obj);
    if (!o) {
      vm_throw(ee, "java/lang/NullPointerException", nullptr);
      return 0;
    }
    // Only virtual calls look the method up again in the receiver's class. Nonvirtual calls,
    // constructors among them, run exactly the method that the ID names, as do methods without a
    // table index.
    if (kind == CALL_VIRTUAL && mb->mt_index != MT_INDEX_NONE) {
      mb = vm_select_method(ee, vm_class_of(o), mb);
      if (!mb) return 0;
    }
    words[n++] = reinterpret_cast<uint64_t>(o);
  } else if (!vm_initialize_class(ee, mb->clazz)) {
    return 0;
  }
  int i = 0;
  // p walks the signature while i counts parameters and n counts words; with a receiver in word 0,
  // n runs one ahead of i. For (I[JLjava/lang/String;)V, p stops at I, [ and L, reading arguments
  // 0, 1 and 2. The bound of 256 keeps n inside the words array.
  for (const char *p = mb->signature + 1; *p != ')' && n < 256; p++, i++) {
    // Must read the argument before p is moved, because the first character decides the type: [
    // marks a reference even when a primitive letter follows.
    words[n++] = next_arg(src, *p, i);
    // Leaves p on the last character of the parameter, and the loop's own step goes past it. For
    // [[Ljava/lang/String; the brackets are skipped first, so the next test sees L and jumps to
    // the semicolon.
    if (*p == '[') while (*p == '[') p++;
    if (*p == 'L') p = strchr(p, ';');
  }
  return vm_call_method(ee, mb, words, n);
}

// Turns the raw result word into the JNI type: integers keep their low bits, floating types are
// copied bit for bit, and references get a new local handle. After a failed call the word 0
// becomes zero, false or null.
template <typename T>
T convert(JNIEnv *env, uint64_t r);
template <> jobject convert<jobject>(JNIEnv *env, uint64_t r) { return new_local(EE(env), reinterpret_cast<void *>(r)); }
template <> jboolean convert<jboolean>(JNIEnv *, uint64_t r) { return static_cast<jboolean>(r != 0); }
template <> jbyte convert<jbyte>(JNIEnv *, uint64_t r) { return static_cast<jbyte>(r); }
template <> jchar convert<jchar>(JNIEnv *, uint64_t r) { return static_cast<jchar>(r); }
template <> jshort convert<jshort>(JNIEnv *, uint64_t r) { return static_cast<jshort>(r); }
template <> jint convert<jint>(JNIEnv *, uint64_t r) { return static_cast<jint>(r); }
template <> jlong convert<jlong>(JNIEnv *, uint64_t r) { return static_cast<jlong>(r); }
// A float sits in the low 32 bits of the word, so these are cut out first. Casting the word to
// float would convert the number 0x3F800000 instead of giving 1.0f.
template <> jfloat convert<jfloat>(JNIEnv *, uint64_t r) {
  uint32_t b = static_cast<uint32_t>(r);
  float f;
  memcpy(&f, &b, 4);
  return f;
}
template <> jdouble convert<jdouble>(JNIEnv *, uint64_t r) {
  double d;
  memcpy(&d, &r, 8);
  return d;
}

// Defines nine functions for one return type: virtual, nonvirtual and static, each taking variable
// arguments, a va_list or a jvalue array. The va_list forms work on a copy, which leaves the
// caller's list unread and gives a local whose address has the right type; where va_list is an
// array type, a parameter of it is really a pointer. The unnamed class parameters are ignored,
// since the method ID already identifies the target.
#define CALLS(Name, T)                                                                                      \
  T Call##Name##Method(JNIEnv *env, jobject obj, jmethodID m, ...) {                                        \
    va_list ap;                                                                                             \
    va_start(ap, m);                                                                                        \
    uint64_t r = call(env, CALL_VIRTUAL, obj, m, {&ap, nullptr});                                           \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T Call##Name##MethodV(JNIEnv *env, jobject obj, jmethodID m, va_list args) {                              \
    va_list ap;                                                                                             \
    va_copy(ap, args);                                                                                      \
    uint64_t r = call(env, CALL_VIRTUAL, obj, m, {&ap, nullptr});                                           \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T Call##Name##MethodA(JNIEnv *env, jobject obj, jmethodID m, const jvalue *args) {                        \
    return convert<T>(env, call(env, CALL_VIRTUAL, obj, m, {nullptr, args}));                               \
  }                                                                                                         \
  T CallNonvirtual##Name##Method(JNIEnv *env, jobject obj, jclass, jmethodID m, ...) {                      \
    va_list ap;                                                                                             \
    va_start(ap, m);                                                                                        \
    uint64_t r = call(env, CALL_NONVIRTUAL, obj, m, {&ap, nullptr});                                        \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T CallNonvirtual##Name##MethodV(JNIEnv *env, jobject obj, jclass, jmethodID m, va_list args) {            \
    va_list ap;                                                                                             \
    va_copy(ap, args);                                                                                      \
    uint64_t r = call(env, CALL_NONVIRTUAL, obj, m, {&ap, nullptr});                                        \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T CallNonvirtual##Name##MethodA(JNIEnv *env, jobject obj, jclass, jmethodID m, const jvalue *args) {      \
    return convert<T>(env, call(env, CALL_NONVIRTUAL, obj, m, {nullptr, args}));                            \
  }                                                                                                         \
  T CallStatic##Name##Method(JNIEnv *env, jclass, jmethodID m, ...) {                                       \
    va_list ap;                                                                                             \
    va_start(ap, m);                                                                                        \
    uint64_t r = call(env, CALL_STATIC, nullptr, m, {&ap, nullptr});                                        \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T CallStatic##Name##MethodV(JNIEnv *env, jclass, jmethodID m, va_list args) {                             \
    va_list ap;                                                                                             \
    va_copy(ap, args);                                                                                      \
    uint64_t r = call(env, CALL_STATIC, nullptr, m, {&ap, nullptr});                                        \
    va_end(ap);                                                                                             \
    return convert<T>(env, r);                                                                              \
  }                                                                                                         \
  T CallStatic##Name##MethodA(JNIEnv *env, jclass, jmethodID m, const jvalue *args) {                       \
    return convert<T>(env, call(env, CALL_STATIC, nullptr, m, {nullptr, args}));                            \
  }

// The first argument is pasted into the function names, so it must match the spelling that CALL3
// and CALL_FAMILY use when they build the table.
CALLS(Object, jobject)
CALLS(Boolean, jboolean)
CALLS(Byte, jbyte)
CALLS(Char, jchar)
CALLS(Short, jshort)
CALLS(Int, jint)
CALLS(Long, jlong)
CALLS(Float, jfloat)
CALLS(Double, jdouble)

#define VOID_CALLS(Prefix, Kind, Recv, ObjArg)                                                              \
  void Call##Prefix##VoidMethod(JNIEnv *env, Recv, jmethodID m, ...) {                                      \
    va_list ap;                                                                                             \
    va_start(ap, m);                                                                                        \
    call(env, Kind, ObjArg, m, {&ap, nullptr});                                                             \
    va_end(ap);                                                                                             \
  }                                                                                                         \
  void Call##Prefix##VoidMethodV(JNIEnv *env, Recv, jmethodID m, va_list args) {                            \
    va_list ap;                                                                                             \
    va_copy(ap, args);                                                                                      \
    call(env, Kind, ObjArg, m, {&ap, nullptr});                                                             \
    va_end(ap);                                                                                             \
  }                                                                                                         \
  void Call##Prefix##VoidMethodA(JNIEnv *env, Recv, jmethodID m, const jvalue *args) {                      \
    call(env, Kind, ObjArg, m, {nullptr, args});                                                            \
  }
VOID_CALLS(, CALL_VIRTUAL, jobject obj, obj)
VOID_CALLS(Nonvirtual, CALL_NONVIRTUAL, jobject obj COMMA jclass, obj)
VOID_CALLS(Static, CALL_STATIC, jclass, nullptr)

jobject NewObject(JNIEnv *env, jclass clazz, jmethodID m, ...) {
  // The new object is already held by a local slot while the constructor runs, and the same handle
  // serves as receiver and as result.
  jobject o = AllocObject(env, clazz);
  if (!o) return nullptr;
  va_list ap;
  va_start(ap, m);
  // The constructor is called nonvirtually so that exactly the one named by the ID runs. Its
  // result word means nothing and is dropped.
  call(env, CALL_NONVIRTUAL, o, m, {&ap, nullptr});
  va_end(ap);
  // A constructor that throws makes the result null, so native code does not receive the
  // half-built object. The slot pushed by AllocObject stays on the frame.
  return vm_exception_pending(EE(env)) ? nullptr : o;
}
jobject NewObjectV(JNIEnv *env, jclass clazz, jmethodID m, va_list args) {
  jobject o = AllocObject(env, clazz);
  if (!o) return nullptr;
  va_list ap;
  va_copy(ap, args);
  call(env, CALL_NONVIRTUAL, o, m, {&ap, nullptr});
  va_end(ap);
  return vm_exception_pending(EE(env)) ? nullptr : o;
}
jobject NewObjectA(JNIEnv *env, jclass clazz, jmethodID m, const jvalue *args) {
  jobject o = AllocObject(env, clazz);
  if (!o) return nullptr;
  call(env, CALL_NONVIRTUAL, o, m, {nullptr, args});
  return vm_exception_pending(EE(env)) ? nullptr : o;
}

jclass GetObjectClass(JNIEnv *env, jobject obj) { return new_local(EE(env), vm_class_of(deref(obj))); }
// A null reference counts as an instance of any class here, as JNI defines it. This differs from
// the Java instanceof operator, which gives false for null.
jboolean IsInstanceOf(JNIEnv *, jobject obj, jclass clazz) {
  void *o = deref(obj);
  return !o || vm_is_instance_of(o, deref_class(clazz)) ? JNI_TRUE : JNI_FALSE;
}

// Shared by the instance and static lookups. The class is initialized before the search, and the
// ID returned is the MethodBlock pointer itself, which call uses directly.
jmethodID method_id(JNIEnv *env, jclass clazz, const char *name, const char *sig, bool is_static) {
  ExecEnv *ee = EE(env);
  ClassBlock *cb = deref_class(clazz);
  if (!vm_initialize_class(ee, cb)) return nullptr;
  MethodBlock *mb = vm_find_method(cb, name, sig);
  // A method of the wrong kind is treated as missing. The mask result is first reduced to true or
  // false, because ACC_STATIC is 8 and comparing 8 with true would report a mismatch for a method
  // that is static.
  if (!mb || ((mb->access & ACC_STATIC) != 0) != is_static) {
    vm_throw(ee, "java/lang/NoSuchMethodError", name);
    return nullptr;
  }
  return mb;
}
jmethodID GetMethodID(JNIEnv *env, jclass c, const char *n, const char *s) { return method_id(env, c, n, s, false); }
jmethodID GetStaticMethodID(JNIEnv *env, jclass c, const char *n, const char *s) { return method_id(env, c, n, s, true); }

// Works like method_id, but the ID is a FieldBlock pointer. The static check matters for the
// accessors, which read the field's offset in two different ways.
jfieldID field_id(JNIEnv *env, jclass clazz, const char *name, const char *sig, bool is_static) {
  ExecEnv *ee = EE(env);
  ClassBlock *cb = deref_class(clazz);
  if (!vm_initialize_class(ee, cb)) return nullptr;
  FieldBlock *fb = vm_lookup_field(cb, name, sig);
  if (!fb || ((fb->access & ACC_STATIC) != 0) != is_static) {
    vm_throw(ee, "java/lang/NoSuchFieldError", name);
    return nullptr;
  }
  return fb;
}
jfieldID GetFieldID(JNIEnv *env, jclass c, const char *n, const char *s) { return field_id(env, c, n, s, false); }
jfieldID GetStaticFieldID(JNIEnv *env, jclass c, const char *n, const char *s) { return field_id(env, c, n, s, true); }

// For an instance field, offset counts bytes from the start of the object's field area. The object
// must not be null, as no test is made here.
inline uint8_t *field_addr(jobject obj, jfieldID f) {
  return static_cast<uint8_t *>(deref(obj)) + OBJ_FIELDS_OFFSET + static_cast<uint32_t>(f->offset);
}
// For a static field, offset is the address of the value itself. An instance field ID must not get
// here, since its small offset would be taken for an address.
inline uint8_t *static_addr(jfieldID f) { return reinterpret_cast<uint8_t *>(f->offset); }

// int-class fields are 4-byte slots holding the 32-bit value.
#define FIELD_ACCESS(Name, T, Load, Store)                                                      \
  T Get##Name##Field(JNIEnv *env, jobject obj, jfieldID f) {                                    \
    (void)env;                                                                                  \
    uint8_t *a = field_addr(obj, f);                                                            \
    return Load;                                                                                \
  }                                                                                             \
  void Set##Name##Field(JNIEnv *, jobject obj, jfieldID f, T val) {                             \
    uint8_t *a = field_addr(obj, f);                                                            \
    Store;                                                                                      \
  }                                                                                             \
  T GetStatic##Name##Field(JNIEnv *env, jclass, jfieldID f) {                                   \
    (void)env;                                                                                  \
    uint8_t *a = static_addr(f);                                                                \
    return Load;                                                                                \
  }                                                                                             \
  void SetStatic##Name##Field(JNIEnv *, jclass, jfieldID f, T val) {                            \
    uint8_t *a = static_addr(f);                                                                \
    Store;                                                                                      \
  }
// Each use makes an instance and a static getter and setter, with a standing for the slot address.
// The object setter stores the pointer and then marks the card, so the collector can notice the
// changed reference; the outer parentheses keep both steps in one macro argument. Boolean setters
// store only 0 or 1, so a value of 2 is written as 1, and the small integer types fill the whole
// 4-byte slot.
FIELD_ACCESS(Object, jobject, new_local(EE(env), *reinterpret_cast<void **>(a)),
             (*reinterpret_cast<void **>(a) = deref(val), vm_card_mark(a)))
FIELD_ACCESS(Boolean, jboolean, static_cast<jboolean>(*reinterpret_cast<int32_t *>(a) != 0), *reinterpret_cast<int32_t *>(a) = val ? 1 : 0)
FIELD_ACCESS(Byte, jbyte, static_cast<jbyte>(*reinterpret_cast<int32_t *>(a)), *reinterpret_cast<int32_t *>(a) = val)
FIELD_ACCESS(Char, jchar, static_cast<jchar>(*reinterpret_cast<int32_t *>(a)), *reinterpret_cast<int32_t *>(a) = val)
FIELD_ACCESS(Short, jshort, static_cast<jshort>(*reinterpret_cast<int32_t *>(a)), *reinterpret_cast<int32_t *>(a) = val)
FIELD_ACCESS(Int, jint, *reinterpret_cast<int32_t *>(a), *reinterpret_cast<int32_t *>(a) = val)
FIELD_ACCESS(Long, jlong, *reinterpret_cast<int64_t *>(a), *reinterpret_cast<int64_t *>(a) = val)
FIELD_ACCESS(Float, jfloat, *reinterpret_cast<float *>(a), *reinterpret_cast<float *>(a) = val)
FIELD_ACCESS(Double, jdouble, *reinterpret_cast<double *>(a), *reinterpret_cast<double *>(a) = val)

// ---------------------------------------------------------------------------------------------
// Strings.

jstring NewString(JNIEnv *env, const jchar *unicode, jsize len) {
  return new_local(EE(env), vm_new_string_chars(EE(env), unicode, len));
}
jsize GetStringLength(JNIEnv *, jstring str) { return vm_string_length(deref(str)); }
// The pointer leads straight to the string's own characters, hence isCopy is false and the release
// function has nothing to do. Writing through it would change the string itself.
const jchar *GetStringChars(JNIEnv *, jstring str, jboolean *isCopy) {
  if (isCopy) *isCopy = JNI_FALSE;
  return vm_string_chars(deref(str));
}
void ReleaseStringChars(JNIEnv *, jstring, const jchar *) {}
jstring NewStringUTF(JNIEnv *env, const char *utf) {
  if (!utf) return nullptr;
  return new_local(EE(env), vm_new_string_utf(EE(env), utf));
}
jsize GetStringUTFLength(JNIEnv *, jstring str) { return vm_string_utf_length(deref(str)); }
const char *GetStringUTFChars(JNIEnv *, jstring str, jboolean *isCopy) {
  void *s = deref(str);
  int n = vm_string_utf_length(s);
  // One extra byte holds the terminator. The buffer belongs to the native caller until
  // ReleaseStringUTFChars hands it to free, so the two must keep using the same allocator.
  char *buf = static_cast<char *>(malloc(static_cast<size_t>(n) + 1));
  vm_string_utf(s, buf, n + 1);
  if (isCopy) *isCopy = JNI_TRUE;
  return buf;
}
void ReleaseStringUTFChars(JNIEnv *, jstring, const char *chars) { free(const_cast<char *>(chars)); }
void GetStringRegion(JNIEnv *env, jstring str, jsize start, jsize len, jchar *buf) {
  void *s = deref(str);
  int n = vm_string_length(s);
  // Subtracting avoids the overflow that start + len could cause. With n 10, start 5 and len
  // 2147483647, n - len is -2147483637, and 5 is greater, so the request is refused. An empty
  // region at start equal to n is allowed.
  if (start < 0 || len < 0 || start > n - len) {
    vm_throw(EE(env), "java/lang/StringIndexOutOfBoundsException", nullptr);
    return;
  }
  memcpy(buf, vm_string_chars(s) + start, 2ull * static_cast<size_t>(len));
}
void GetStringUTFRegion(JNIEnv *env, jstring str, jsize start, jsize len, char *buf) {
  void *s = deref(str);
  int n = vm_string_length(s);
  if (start < 0 || len < 0 || start > n - len) {
    vm_throw(EE(env), "java/lang/StringIndexOutOfBoundsException", nullptr);
    return;
  }
  // start and len count UTF-16 units, while the output is in encoded bytes. The caller's buffer
  // size is not known here: the last argument is worked out from len alone, 21 for a len of 5, so
  // buf must have room for the encoded text.
  vm_utf_from_chars(vm_string_chars(s) + start, len, buf, 4 * len + 1);
}
const jchar *GetStringCritical(JNIEnv *env, jstring s, jboolean *isCopy) { return GetStringChars(env, s, isCopy); }
void ReleaseStringCritical(JNIEnv *, jstring, const jchar *) {}

// ---------------------------------------------------------------------------------------------
// Arrays.

inline uint8_t *array_data(void *a) { return static_cast<uint8_t *>(a) + ARRAY_DATA_OFFSET; }
inline jsize array_length(void *a) { return static_cast<jsize>(static_cast<ArrayHeader *>(a)->length); }

jsize GetArrayLength(JNIEnv *, jarray array) { return array_length(deref(array)); }

jobjectArray NewObjectArray(JNIEnv *env, jsize len, jclass clazz, jobject init) {
  ExecEnv *ee = EE(env);
  void *a = vm_new_object_array(ee, deref_class(clazz), len);
  if (!a) return nullptr;
  void *v = deref(init);
  // With a null initial value the loop ends at once and the array stays as vm_new_object_array
  // made it. Otherwise every element receives the same object pointer, not a copy of the object.
  for (jsize i = 0; v && i < len; i++) reinterpret_cast<void **>(array_data(a))[i] = v;
  return new_local(ee, a);
}

// Throws and returns false for a bad index, so callers must return without touching the array. For
// length 3, the indexes 0 to 2 pass.
bool check_index(ExecEnv *ee, void *a, jsize i) {
  if (i < 0 || i >= array_length(a)) {
    vm_throwf(ee, "java/lang/ArrayIndexOutOfBoundsException", "Index %d out of bounds for length %d", i, array_length(a));
    return false;
  }
  return true;
}

jobject GetObjectArrayElement(JNIEnv *env, jobjectArray array, jsize index) {
  void *a = deref(array);
  if (!check_index(EE(env), a, index)) return nullptr;
  return new_local(EE(env), reinterpret_cast<void **>(array_data(a))[index]);
}

void SetObjectArrayElement(JNIEnv *env, jobjectArray array, jsize index, jobject val) {
  void *a = deref(array);
  if (!check_index(EE(env), a, index)) return;
  void *v = deref(val);
  // An object array keeps its element class in the 8-byte word just after the last element. For
  // length 3 that is 24 bytes into the data, so the position depends on the length, and the layout
  // must agree with the allocator's.
  ClassBlock *ec = *reinterpret_cast<ClassBlock **>(array_data(a) + 8 * static_cast<ArrayHeader *>(a)->length);
  // Null may be stored in any object array, so only real objects are checked. The test precedes
  // the store, which leaves the array unchanged when the exception is thrown.
  if (v && !vm_is_instance_of(v, ec)) {
    vm_throw(EE(env), "java/lang/ArrayStoreException", vm_dotted_name(vm_class_of(v)));
    return;
  }
  reinterpret_cast<void **>(array_data(a))[index] = v;
  vm_card_mark(a);
}

// Makes the allocation, element access and region copy functions for one primitive type. Element
// pointers lead into the array itself, so writes take effect at once and the release function
// ignores its mode. Region copies check their bounds by subtraction, as the string regions do, and
// copy sizeof(T) bytes per element: 24 for three longs.
#define PRIM_ARRAY(Name, T, Code)                                                                        \
  j##Name##Array New##Name##Array(JNIEnv *env, jsize len) {                                              \
    return new_local(EE(env), vm_new_array(EE(env), Code, len));                                         \
  }                                                                                                      \
  T *Get##Name##ArrayElements(JNIEnv *, j##Name##Array array, jboolean *isCopy) {                        \
    if (isCopy) *isCopy = JNI_FALSE;                                                                     \
    return reinterpret_cast<T *>(array_data(deref(array)));                                              \
  }                                                                                                      \
  void Release##Name##ArrayElements(JNIEnv *, j##Name##Array, T *, jint) {}                              \
  void Get##Name##ArrayRegion(JNIEnv *env, j##Name##Array array, jsize start, jsize len, T *buf) {       \
    void *a = deref(array);                                                                              \
    if (start < 0 || len < 0 || start > array_length(a) - len) {                                         \
      vm_throw(EE(env), "java/lang/ArrayIndexOutOfBoundsException", nullptr);                            \
      return;                                                                                            \
    }                                                                                                    \
    memcpy(buf, reinterpret_cast<T *>(array_data(a)) + start, sizeof(T) * static_cast<size_t>(len));     \
  }                                                                                                      \
  void Set##Name##ArrayRegion(JNIEnv *env, j##Name##Array array, jsize start, jsize len, const T *buf) { \
    void *a = deref(array);                                                                              \
    if (start < 0 || len < 0 || start > array_length(a) - len) {                                         \
      vm_throw(EE(env), "java/lang/ArrayIndexOutOfBoundsException", nullptr);                            \
      return;                                                                                            \
    }                                                                                                    \
    memcpy(reinterpret_cast<T *>(array_data(a)) + start, buf, sizeof(T) * static_cast<size_t>(len));     \
  }
// PRIM_ARRAY pastes j, the capitalized name and Array together, giving jBooleanArray, while the
// JNI type is jbooleanArray. The pasted token is scanned again for macros, so these aliases map it
// to the real type.
#define jBooleanArray jbooleanArray
#define jByteArray jbyteArray
#define jCharArray jcharArray
#define jShortArray jshortArray
#define jIntArray jintArray
#define jLongArray jlongArray
#define jFloatArray jfloatArray
#define jDoubleArray jdoubleArray
PRIM_ARRAY(Boolean, jboolean, T_BOOLEAN)
PRIM_ARRAY(Byte, jbyte, T_BYTE)
PRIM_ARRAY(Char, jchar, T_CHAR)
PRIM_ARRAY(Short, jshort, T_SHORT)
PRIM_ARRAY(Int, jint, T_INT)
PRIM_ARRAY(Long, jlong, T_LONG)
PRIM_ARRAY(Float, jfloat, T_FLOAT)
PRIM_ARRAY(Double, jdouble, T_DOUBLE)

void *GetPrimitiveArrayCritical(JNIEnv *, jarray array, jboolean *isCopy) {
  if (isCopy) *isCopy = JNI_FALSE;
  return array_data(deref(array));
}
void ReleasePrimitiveArrayCritical(JNIEnv *, jarray, void *, jint) {}

// ---------------------------------------------------------------------------------------------

jint RegisterNatives(JNIEnv *env, jclass clazz, const JNINativeMethod *methods, jint n) {
  ClassBlock *cb = deref_class(clazz);
  for (jint i = 0; i < n; i++) {
    MethodBlock *mb = vm_declared_method(cb, methods[i].name, methods[i].signature);
    if (!mb || !(mb->access & ACC_NATIVE)) {
      vm_throw(EE(env), "java/lang/NoSuchMethodError", methods[i].name);
      return JNI_ERR;
    }
    // The atomic release store lets other threads read the slot while it is being changed: they
    // see the old or the new pointer whole, together with writes made before it if they load with
    // acquire.
    __atomic_store_n(&cb->native_table[mb->native_index].function, methods[i].fnPtr, __ATOMIC_RELEASE);
  }
  return JNI_OK;
}

jint UnregisterNatives(JNIEnv *, jclass clazz) {
  ClassBlock *cb = deref_class(clazz);
  for (int i = 0; i < cinfo(cb)->n_natives; i++) __atomic_store_n(&cb->native_table[i].function, nullptr, __ATOMIC_RELEASE);
  return JNI_OK;
}

jint MonitorEnter(JNIEnv *env, jobject obj) {
  vm_monitor_enter(EE(env), deref(obj));
  return JNI_OK;
}
jint MonitorExit(JNIEnv *env, jobject obj) { return vm_monitor_exit(EE(env), deref(obj)) == 0 ? JNI_OK : JNI_ERR; }
jint GetJavaVM(JNIEnv *, void **) { unimplemented("GetJavaVM"); }
jweak NewWeakGlobalRef(JNIEnv *env, jobject obj) { return NewGlobalRef(env, obj); }
void DeleteWeakGlobalRef(JNIEnv *env, jweak ref) { DeleteGlobalRef(env, ref); }
jboolean ExceptionCheck(JNIEnv *env) { return EE(env)->pending_exception ? JNI_TRUE : JNI_FALSE; }
jobject NewDirectByteBuffer(JNIEnv *, void *, jlong) { unimplemented("NewDirectByteBuffer"); }
void *GetDirectBufferAddress(JNIEnv *, jobject) { unimplemented("GetDirectBufferAddress"); }
jlong GetDirectBufferCapacity(JNIEnv *, jobject) { unimplemented("GetDirectBufferCapacity"); }
// Global handles are recognized by looking the handle's address up in the set. Any other handle
// that is not null is reported as local, without a search of the frame.
jobjectRefType GetObjectRefType(JNIEnv *, jobject obj) {
  if (!obj) return JNIInvalidRefType;
  std::lock_guard<std::mutex> g(global_lock);
  if (globals && globals->count(reinterpret_cast<uint64_t *>(obj))) return JNIGlobalRefType;
  return JNILocalRefType;
}

// Each of these list macros supplies its own trailing comma, so entries in the table stand side by
// side without one.
#define F(name) name,
#define CALL3(prefix, Name) Call##prefix##Name##Method, Call##prefix##Name##MethodV, Call##prefix##Name##MethodA,
#define CALL_FAMILY(prefix)                                                                                    \
  CALL3(prefix, Object) CALL3(prefix, Boolean) CALL3(prefix, Byte) CALL3(prefix, Char) CALL3(prefix, Short)    \
  CALL3(prefix, Int) CALL3(prefix, Long) CALL3(prefix, Float) CALL3(prefix, Double) CALL3(prefix, Void)
// Nine types for fields, which have no void form. TYPES8 also drops Object, because object arrays
// have separate functions with other signatures.
#define TYPES9(pre, post) pre##Object##post, pre##Boolean##post, pre##Byte##post, pre##Char##post, pre##Short##post, \
  pre##Int##post, pre##Long##post, pre##Float##post, pre##Double##post,
#define TYPES8(pre, post) pre##Boolean##post, pre##Byte##post, pre##Char##post, pre##Short##post, \
  pre##Int##post, pre##Long##post, pre##Float##post, pre##Double##post,

// The entries are matched to the structure's members by position alone, starting with four
// reserved slots. Keep the order exactly: GetFieldID and GetStaticFieldID, for example, have the
// same type, so swapping them would compile and native code would then call the wrong one.
const JNINativeInterface_ function_table = {
    nullptr, nullptr, nullptr, nullptr,
    F(GetVersion) F(DefineClass) F(FindClass) F(FromReflectedMethod) F(FromReflectedField)
    F(ToReflectedMethod) F(GetSuperclass) F(IsAssignableFrom) F(ToReflectedField) F(Throw) F(ThrowNew)
    F(ExceptionOccurred) F(ExceptionDescribe) F(ExceptionClear) F(FatalError) F(PushLocalFrame)
    F(PopLocalFrame) F(NewGlobalRef) F(DeleteGlobalRef) F(DeleteLocalRef) F(IsSameObject) F(NewLocalRef)
    F(EnsureLocalCapacity) F(AllocObject) F(NewObject) F(NewObjectV) F(NewObjectA) F(GetObjectClass)
    F(IsInstanceOf) F(GetMethodID)
    CALL_FAMILY()
    CALL_FAMILY(Nonvirtual)
    F(GetFieldID)
    TYPES9(Get, Field)
    TYPES9(Set, Field)
    F(GetStaticMethodID)
    CALL_FAMILY(Static)
    F(GetStaticFieldID)
    TYPES9(GetStatic, Field)
    TYPES9(SetStatic, Field)
    F(NewString) F(GetStringLength) F(GetStringChars) F(ReleaseStringChars) F(NewStringUTF)
    F(GetStringUTFLength) F(GetStringUTFChars) F(ReleaseStringUTFChars) F(GetArrayLength)
    F(NewObjectArray) F(GetObjectArrayElement) F(SetObjectArrayElement)
    TYPES8(New, Array)
    TYPES8(Get, ArrayElements)
    TYPES8(Release, ArrayElements)
    TYPES8(Get, ArrayRegion)
    TYPES8(Set, ArrayRegion)
    F(RegisterNatives) F(UnregisterNatives) F(MonitorEnter) F(MonitorExit) F(GetJavaVM) F(GetStringRegion)
    F(GetStringUTFRegion) F(GetPrimitiveArrayCritical) F(ReleasePrimitiveArrayCritical) F(GetStringCritical)
    F(ReleaseStringCritical) F(NewWeakGlobalRef) F(DeleteWeakGlobalRef) F(ExceptionCheck)
    F(NewDirectByteBuffer) F(GetDirectBufferAddress) F(GetDirectBufferCapacity) F(GetObjectRefType)
};

}  // namespace

const void *vm_jni_function_table() { return &function_table; }

// Gives code outside the anonymous namespace the same handles as JNI functions get. The slot goes
// on whichever frame is current in ee at the time of the call.
jobject vm_local_ref(ExecEnv *ee, void *obj) { return new_local(ee, obj); }

// Lets a caller hold the set still across a whole walk. Each lock needs its matching unlock, and
// meanwhile threads that create or delete global references wait.
void vm_jni_globals_lock() { global_lock.lock(); }
void vm_jni_globals_unlock() { global_lock.unlock(); }
// Takes no lock itself, so the caller should hold it through vm_jni_globals_lock; an insert or
// erase during the loop could invalidate the iterator. The callback gets the object, not the slot,
// and must not create or delete global references.
void vm_for_each_jni_global(void (*fn)(void *obj, void *arg), void *arg) {
  if (!globals) return;
  for (uint64_t *slot : *globals)
    if (*slot) fn(reinterpret_cast<void *>(*slot), arg);
}
