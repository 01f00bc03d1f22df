// Loading, linking and initialisation: the parts of the loader other VM files use beyond vm/vm.h.
#pragma once

#include <cstddef>

#include "vm/classfile.h"
#include "vm/vm.h"

// Directories searched for class files, ':'-separated: the boot class path (defining loader 0)
// first, then the application class path (classes defined by the application loader).
void vm_set_class_path(const char *boot, const char *app);
extern char vm_app_loader_token;  // cb.loader of application classes
inline void *vm_app_loader() { return &vm_app_loader_token; }

// Loads the classes the VM needs before any Java code runs and checks the layouts it relies on.
// False (with a message on stderr) when the class library is unusable.
bool vm_bootstrap(ExecEnv *ee);

// A class already loaded, or 0. Internal names; array names allowed.
ClassBlock *vm_loaded_class(const char *name);
// The class block of a primitive type by descriptor character ('I', 'V', ...) or by name ("int").
ClassBlock *vm_primitive_class(char c);
ClassBlock *vm_primitive_class_named(const char *name);
// The array class of a primitive element type code (T_INT...), created at bootstrap.
ClassBlock *vm_prim_array_class(int elem_type);

// Reads a pointer (or constant-pool slot) published with a release store. Readers only
// dereference what they read, so the processor's ordering of dependent loads suffices: a plain
// load, no acquire barrier (on PowerPC an acquire load ends in isync, which is slow under qemu).
template <typename T>
inline T vm_load_published(T *p) {
  return __atomic_load_n(p, __ATOMIC_RELAXED);
}

inline bool vm_is_interface(const ClassBlock *cb) { return (cb->access & ACC_INTERFACE) != 0; }
inline bool vm_is_array_class(const ClassBlock *cb) { return cinfo(cb)->kind == KIND_ARRAY; }
inline bool vm_class_initialized(const ClassBlock *cb) {
  if (__atomic_load_n(&cb->flags, __ATOMIC_RELAXED) & CB_FLAGS_INITIALIZED) {
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    return true;
  }
  return false;
}

// Method and field resolution (JVMS 5.4.3.2-5.4.3.4). Return 0 when not found (no
// exception raised).
MethodBlock *vm_lookup_method(ClassBlock *cb, const char *name, const char *sig);       // class chain, then superinterfaces
MethodBlock *vm_lookup_interface_method(ClassBlock *cb, const char *name, const char *sig);
MethodBlock *vm_declared_method(ClassBlock *cb, const char *name, const char *sig);     // own methods only
FieldBlock *vm_lookup_field(ClassBlock *cb, const char *name, const char *sig);
// Selects the method a virtual or interface call of `resolved` runs on an object of class rc.
// 0 with IncompatibleClassChangeError pending when rc does not implement the interface.
MethodBlock *vm_select_method(ExecEnv *ee, ClassBlock *rc, MethodBlock *resolved);
// Method table used for calls on objects of class rc (arrays use Object's).
MethodTable *vm_dispatch_table(ClassBlock *rc);

// Whether `from` may access class `to` / a member with `access` declared in `decl`.
bool vm_class_accessible(ClassBlock *from, ClassBlock *to);
bool vm_member_accessible(ClassBlock *from, ClassBlock *decl, int access, ClassBlock *ref_class);

// Java's names: "java.lang.String", "[I", "int" (binary name with dots).
const char *vm_dotted_name(ClassBlock *cb);
// "module java.base of loader 'bootstrap'" or "unnamed module of loader 'app'".
const char *vm_class_location(ClassBlock *cb);
// The host JVM's ClassCastException message for casting an object of class from to class to.
void vm_cast_message(char *buf, size_t size, ClassBlock *from, ClassBlock *to);

// Raises the exception described by err.
void vm_throw_class_error(ExecEnv *ee, const ClassError *err);

// Called once for every class after it is linked and before it is initialised or any of its
// methods runs (0 until the compiler is attached).
extern int (*vm_class_load_hook)(ClassBlock *cb);
