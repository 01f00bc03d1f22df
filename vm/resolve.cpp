// Constant-pool resolution in place and class initialisation (JVMS 5.4.3, 5.5).
// A resolved slot is stored first and its tag bit 0x80 set after, both with release order, so a
// reader that sees the tag (or an even slot) also sees the block the slot points to.
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "vm/bytecodes.h"
#include "vm/exceptions.h"
#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm/loader.h"
#include "vm/verifier.h"

namespace {

// The value must have bit 0 clear, since an odd slot means unresolved. The tag keeps its kind in
// the low seven bits: CONSTANT_Class, 7, becomes 0x87.
void store_resolved(uint64_t *cp, int index, const void *value, uint8_t tag) {
  __atomic_store_n(&cp[index], reinterpret_cast<uint64_t>(value), __ATOMIC_RELEASE);
  __atomic_store_n(&cp_tags(cp)[index], static_cast<uint8_t>(tag | CP_RESOLVED), __ATOMIC_RELEASE);
}

// Gives the class of a Class entry, loading it when the slot is still odd. On failure the slot is
// left unresolved, so a later use of the entry tries again.
ClassBlock *resolve_class_entry(ExecEnv *ee, uint64_t *cp, int index) {
  uint64_t s = vm_load_published(&cp[index]);
  if (!(s & 1)) return reinterpret_cast<ClassBlock *>(s);
  const char *name = vm_cp_class_name(cp, index);
  ClassBlock *cb = vm_find_class(ee, name, false);
  if (!cb) return nullptr;
  ClassBlock *owner = cp_owner(cp);
  // Access is checked before anything is stored. Once the slot is even the early return above
  // skips this test, so a class that fails it must not reach the slot.
  if (!vm_class_accessible(owner, cb)) {
    vm_throwf(ee, "java/lang/IllegalAccessError", "failed to access class %s from class %s (%s%s%s)",
              vm_dotted_name(cb), vm_dotted_name(owner), vm_dotted_name(cb),
              vm_class_location(cb) == vm_class_location(owner) ? " and " : " is in ",
              vm_class_location(cb) == vm_class_location(owner) ? vm_dotted_name(owner) : vm_class_location(cb));
    return nullptr;
  }
  store_resolved(cp, index, cb, CONSTANT_Class);
  return cb;
}

void access_error(ExecEnv *ee, ClassBlock *from, const char *what, ClassBlock *decl, const char *name) {
  vm_throwf(ee, "java/lang/IllegalAccessError", "class %s tried to access %s %s.%s", vm_dotted_name(from), what,
            vm_dotted_name(decl), name);
}

const char *access_word(int access) {
  return (access & ACC_PRIVATE) ? "private" : (access & ACC_PROTECTED) ? "protected" : "package-private";
}

}  // namespace

// Turns one entry into a direct pointer. The mask holds one bit per permitted tag, so
// CONSTANT_Class, 7, is allowed by bit 0x80. After a true return the slot is even and callers may
// read it as a block pointer.
bool vm_resolve_cp(ExecEnv *ee, uint64_t *cp, int index, uint32_t mask, bool initialize) {
  // Entry 0 is never a usable constant. Rejecting zero and negative values first also makes the
  // unsigned comparison valid.
  if (index <= 0 || static_cast<uint64_t>(index) >= cp_count(cp)) {
    vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "Invalid constant pool index %d", index);
    return false;
  }
  // Dropping the resolved bit gives the same kind before and after resolution. It also keeps the
  // shift below in range, which a tag such as 0x87 would not.
  uint8_t t = __atomic_load_n(&cp_tags(cp)[index], __ATOMIC_ACQUIRE) & 0x7f;
  if (!((1u << t) & mask)) {
    vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "Unexpected constant pool entry %d (tag %d)", index, t);
    return false;
  }
  ClassBlock *owner = cp_owner(cp);
  // The slot is read once and decoded from that value: another thread may resolve the entry
  // meanwhile (both store the same result).
  uint64_t slot = __atomic_load_n(&cp[index], __ATOMIC_ACQUIRE);
  // An entry that is already resolved skips all lookups and goes straight to the optional
  // initialisation.
  if (slot & 1) {
    switch (t) {
      case CONSTANT_Class:
        if (!resolve_class_entry(ee, cp, index)) return false;
        break;
      case CONSTANT_String: {
        // An unresolved String slot carries the index of its UTF-8 entry in bits 16 to 31: 0x50001
        // is odd, hence unresolved, and names entry 5.
        const char *utf = vm_cp_utf8(cp, static_cast<int>(slot >> 16 & 0xffff));
        void *s = vm_new_string_utf(ee, utf);
        if (!s) return false;
        // Interning may return an older object with the same characters. That one must be stored,
        // not the new string, so that equal literals are the same object and racing threads store
        // the same pointer.
        s = vm_intern(ee, s);
        store_resolved(cp, index, s, CONSTANT_String);
        break;
      }
      case CONSTANT_Fieldref: {
        const char *name = nullptr, *sig = nullptr;
        vm_cp_member(cp, index, nullptr, &name, &sig);
        // The class goes through its own pool entry, which gets resolved too, so other members
        // naming that entry skip the class lookup.
        ClassBlock *cb = resolve_class_entry(ee, cp, cp_unresolved_member_class(slot));
        if (!cb) return false;
        FieldBlock *fb = vm_lookup_field(cb, name, sig);
        if (!fb) {
          vm_throw(ee, "java/lang/NoSuchFieldError", name);
          return false;
        }
        // The field may be inherited, so the check takes both the class that declares it and the
        // class named in the reference.
        if (!vm_member_accessible(owner, fb->clazz, fb->access, cb)) {
          access_error(ee, owner, (std::string(access_word(fb->access)) + " field").c_str(), fb->clazz, name);
          return false;
        }
        store_resolved(cp, index, fb, CONSTANT_Fieldref);
        break;
      }
      case CONSTANT_Methodref:
      case CONSTANT_InterfaceMethodref: {
        const char *name = nullptr, *sig = nullptr;
        vm_cp_member(cp, index, nullptr, &name, &sig);
        ClassBlock *cb = resolve_class_entry(ee, cp, cp_unresolved_member_class(slot));
        if (!cb) return false;
        bool iface = t == CONSTANT_InterfaceMethodref;
        // The kind of reference must match the kind of class before any lookup. A Methodref naming
        // an interface fails here with "Found interface X, but class was expected".
        if (vm_is_interface(cb) != iface) {
          vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "Found %s %s, but %s was expected",
                    iface ? "class" : "interface", vm_dotted_name(cb), iface ? "interface" : "class");
          return false;
        }
        MethodBlock *mb = iface ? vm_lookup_interface_method(cb, name, sig) : vm_lookup_method(cb, name, sig);
        if (!mb) {
          char text[600];
          vm_method_text(text, sizeof text, cb->name, name, sig);
          vm_throw(ee, "java/lang/NoSuchMethodError", text);
          return false;
        }
        if (!vm_member_accessible(owner, mb->clazz, mb->access, cb)) {
          access_error(ee, owner, (std::string(access_word(mb->access)) + " method").c_str(), mb->clazz, name);
          return false;
        }
        // Storing t keeps the two method kinds apart after resolution: 10 becomes 0x8a and 11
        // becomes 0x8b, so later mask checks still distinguish them.
        store_resolved(cp, index, mb, t);
        break;
      }
      default:
        vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "Unsupported constant pool entry %d (tag %d)", index, t);
        return false;
    }
  }
  if (initialize) {
    // For members it is the declaring class that gets initialised, which may be a superclass of
    // the one named. Methods are read through the FieldBlock cast as well, so clazz must sit at
    // the same offset in FieldBlock and MethodBlock.
    ClassBlock *cb = nullptr;
    if (t == CONSTANT_Class) cb = reinterpret_cast<ClassBlock *>(cp[index]);
    else if (t != CONSTANT_String) cb = reinterpret_cast<FieldBlock *>(cp[index])->clazz;
    if (cb && !vm_class_initialized(cb) && !vm_initialize_class(ee, cb)) return false;
  }
  return true;
}

// A resolved slot is returned without looking at its tag, so the index must be that of a Class
// entry.
ClassBlock *vm_resolve_class(ExecEnv *ee, uint64_t *cp, int index) {
  uint64_t s = vm_load_published(&cp[index]);
  if (!(s & 1)) return reinterpret_cast<ClassBlock *>(s);
  if (!vm_resolve_cp(ee, cp, index, CP_MASK_CLASS, false)) return nullptr;
  return reinterpret_cast<ClassBlock *>(cp[index]);
}

FieldBlock *vm_resolve_field(ExecEnv *ee, uint64_t *cp, int index, bool is_static) {
  uint64_t s = vm_load_published(&cp[index]);
  if (s & 1) {
    if (!vm_resolve_cp(ee, cp, index, CP_MASK_FIELD, false)) return nullptr;
    s = cp[index];
  }
  auto *fb = reinterpret_cast<FieldBlock *>(s);
  // This test stands outside the resolution step because one Fieldref can be shared by static and
  // instance instructions. Being resolved for one kind says nothing about the other.
  if (((fb->access & ACC_STATIC) != 0) != is_static) {
    vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "Expected %sstatic field %s.%s", is_static ? "" : "non-",
              vm_dotted_name(fb->clazz), fb->name);
    return nullptr;
  }
  return fb;
}

// Decides whether the method accessor may write fb. Non-final fields pass at once; for final ones
// the writer must belong to the declaring class, and in class files below version 53 that is
// enough.
bool vm_check_final_store(ExecEnv *ee, const FieldBlock *fb, const MethodBlock *accessor) {
  if (!(fb->access & ACC_FINAL)) return true;
  const char *kind = (fb->access & ACC_STATIC) ? "static" : "non-static";
  // The permitted initialiser depends on the kind of field: under the stricter rule, storing a
  // static final from <init> fails just as it would from an ordinary method.
  const char *initializer = (fb->access & ACC_STATIC) ? "<clinit>" : "<init>";
  ClassBlock *from = accessor->clazz;
  if (from != fb->clazz) {
    vm_throwf(ee, "java/lang/IllegalAccessError",
              "Update to %s final field %s.%s attempted from a different class (%s) than the field's declaring class",
              kind, vm_dotted_name(fb->clazz), fb->name, vm_dotted_name(from));
    return false;
  }
  // From class-file version 53 on, only the class's initializer may store.
  if (cinfo(from)->major_version >= 53 && strcmp(accessor->name, initializer) != 0) {
    vm_throwf(ee, "java/lang/IllegalAccessError",
              "Update to %s final field %s.%s attempted from a different method (%s) than the initializer method %s ",
              kind, vm_dotted_name(fb->clazz), fb->name, accessor->name, initializer);
    return false;
  }
  return true;
}

MethodBlock *vm_resolve_method(ExecEnv *ee, uint64_t *cp, int index, int opcode) {
  uint64_t s = vm_load_published(&cp[index]);
  if (s & 1) {
    // Interface calls need an InterfaceMethodref and virtual calls a Methodref. The remaining
    // opcodes accept both, since static and special calls may target methods declared in
    // interfaces.
    uint32_t mask = opcode == bc::INVOKEINTERFACE ? CP_MASK_IMETHOD
                  : opcode == bc::INVOKEVIRTUAL   ? CP_MASK_METHOD
                                                  : (CP_MASK_METHOD | CP_MASK_IMETHOD);
    if (!vm_resolve_cp(ee, cp, index, mask, false)) return nullptr;
    s = cp[index];
  }
  auto *mb = reinterpret_cast<MethodBlock *>(s);
  bool is_static = (mb->access & ACC_STATIC) != 0;
  // Checked on every call, resolved or not, because the same entry can be used by invokestatic and
  // by other opcodes.
  if (is_static != (opcode == bc::INVOKESTATIC)) {
    char text[600];
    vm_method_text(text, sizeof text, mb->clazz->name, mb->name, mb->signature);
    vm_throwf(ee, "java/lang/IncompatibleClassChangeError", "%s %s",
              is_static ? "Expecting non-static method" : "Expected static method", text);
    return nullptr;
  }
  return mb;
}

// ---------------------------------------------------------------------------------------------
// Initialisation (JVMS 5.5). One lock and condition for every class: waits are rare
// and short.

namespace {
// Guards each class's state and init_word. It is not recursive, so it must be released before
// running Java code or initialising another class, either of which can come back to
// vm_initialize_class.
std::mutex init_lock;
std::condition_variable init_done;

// Release order makes the static values written during initialisation visible to a thread that
// reads either bit with acquire order and then skips the lock.
void set_initialized(ClassBlock *cb) {
  __atomic_fetch_or(&cb->status, CLASS_INITIALIZED, __ATOMIC_RELEASE);
  __atomic_fetch_or(&cb->flags, CB_FLAGS_INITIALIZED, __ATOMIC_RELEASE);
}

// Stores the String constant values of cb's static final fields.
bool init_string_constants(ExecEnv *ee, ClassBlock *cb) {
  for (int i = 0; i < cb->n_fields; i++) {
    FieldBlock *fb = &cb->fields[i];
    // For a static field vm_1a is used as the pool index of its constant, with 0 meaning none.
    // Only object signatures are handled here. The field's offset is then used as the address of
    // its storage.
    if (!(fb->access & ACC_STATIC) || !fb->vm_1a || fb->signature[0] != 'L') continue;
    if (!vm_resolve_cp(ee, cb->constantpool, fb->vm_1a, CP_MASK_STRING, false)) return false;
    *reinterpret_cast<uint64_t *>(fb->offset) = cb->constantpool[fb->vm_1a];
  }
  return true;
}

// Waiting threads wake, find CLS_ERRONEOUS and throw NoClassDefFoundError. The caller must not
// hold init_lock.
void mark_failed(ClassBlock *cb) {
  std::lock_guard<std::mutex> g(init_lock);
  cinfo(cb)->state = CLS_ERRONEOUS;
  cb->init_word = nullptr;
  init_done.notify_all();
}
}  // namespace

// One thread claims the class under the lock, runs the initialisers without it, then takes it
// again to publish success or failure. Other threads wait for that result. A false return normally
// leaves an exception pending.
bool vm_initialize_class(ExecEnv *ee, ClassBlock *cb) {
  if (vm_class_initialized(cb)) return true;
  ClassInfo *ci = cinfo(cb);
  // Linking ends with verification, before the first initialisation (outside every lock).
  if (!vm_verify_class(ee, cb)) return false;
  {
    std::unique_lock<std::mutex> lk(init_lock);
    // The condition is shared by all classes, so a wake-up may concern another one. The state is
    // therefore examined afresh after each wait.
    for (;;) {
      if (ci->state == CLS_INITIALIZED) return true;
      if (ci->state == CLS_ERRONEOUS) {
        lk.unlock();
        vm_throwf(ee, "java/lang/NoClassDefFoundError", "Could not initialize class %s", vm_dotted_name(cb));
        return false;
      }
      if (ci->state == CLS_INITIALIZING) {
        // Without this a cycle would wait for itself: if A's initialiser uses B and B's uses A,
        // the inner request for A succeeds and B sees A partly initialised.
        if (cb->init_word == ee) return true;  // recursive request by the initialising thread
        init_done.wait(lk);
        continue;
      }
      break;
    }
    // State and owner are set in the same locked section as the test, so only one thread can get
    // past this point for a class.
    ci->state = CLS_INITIALIZING;
    cb->init_word = ee;
  }
  // The superclass first, then superinterfaces that declare default methods.
  if (!vm_is_interface(cb)) {
    // Interfaces skip this whole block, as initialising one does not initialise its
    // superinterfaces. If a supertype fails, this class becomes erroneous too and the supertype's
    // exception stays pending.
    if (cb->superclass && !vm_initialize_class(ee, cb->superclass)) {
      mark_failed(cb);
      return false;
    }
    for (uint32_t i = 0; i < cb->itable->count; i++) {
      ClassBlock *ic = cb->itable->entries[i].iface;
      if (cinfo(ic)->has_defaults && !vm_initialize_class(ee, ic)) {
        mark_failed(cb);
        return false;
      }
    }
  }
  // Constants go in before <clinit> runs, so the initialiser and any code it calls already see
  // them.
  bool ok = init_string_constants(ee, cb);
  if (ok && ci->clinit) {
    vm_call_method(ee, ci->clinit, nullptr, 0);
    ok = !vm_exception_pending(ee);
  }
  if (!ok) {
    // The exception is taken off the thread first, so that the pending checks below concern only
    // the wrapper's own construction.
    void *ex = vm_take_exception(ee);
    static ClassBlock *error_class;
    if (!error_class) error_class = vm_find_class(ee, "java/lang/Error", false);
    // Only exceptions that are not Errors are wrapped: an ArithmeticException becomes the cause of
    // an ExceptionInInitializerError, while a NoSuchFieldError is passed on as it is. If the
    // wrapper can't be allocated, the original is thrown; if its constructor throws, that
    // exception replaces it.
    if (ex && error_class && !vm_is_instance_of(ex, error_class)) {
      ClassBlock *eiie = vm_find_class(ee, "java/lang/ExceptionInInitializerError", true);
      MethodBlock *ctor = eiie ? vm_declared_method(eiie, "<init>", "(Ljava/lang/Throwable;)V") : nullptr;
      void *w = ctor ? vm_alloc_object(ee, eiie) : nullptr;
      if (w) {
        // The receiver goes first, then the constructor's one parameter.
        uint64_t args[2] = {reinterpret_cast<uint64_t>(w), reinterpret_cast<uint64_t>(ex)};
        vm_call_method(ee, ctor, args, 2);
        if (!vm_exception_pending(ee)) ex = w;
        else ex = vm_take_exception(ee);
      }
    }
    mark_failed(cb);
    if (ex) vm_throw_object(ee, ex);
    return false;
  }
  {
    // The state changes and the notification happen under the lock, so a thread between its test
    // and its wait can't miss the wake-up.
    std::lock_guard<std::mutex> g(init_lock);
    ci->state = CLS_INITIALIZED;
    cb->init_word = nullptr;
    set_initialized(cb);
    init_done.notify_all();
  }
  return true;
}
