// The bytecode verifier: proves, before a class is initialised, that its methods use every value
// as what it is (ints as ints, references of the right classes, initialised objects, return
// addresses only for ret), so that the interpreter and the compiler can trust operand types.
//
// Class files of version 50 and later are checked against their StackMapTable frames (version 50
// files without usable frames fall back to inference, as the JVM does); older class files are
// verified by data-flow inference, subroutines (jsr/ret) included.
#pragma once

#include <cstdint>
#include <string>

#include "vm/vm.h"

// Which classes are verified, as the JVM's -Xverify options choose: by default (remote) every
// class but those of the boot class path, which are trusted; all of them; or none.
enum VmVerifyMode { VM_VERIFY_NONE, VM_VERIFY_REMOTE, VM_VERIFY_ALL };
extern VmVerifyMode vm_verify_mode;

// Verifies cb once (its superclass and superinterfaces first), unless the mode trusts it. False
// with the exception pending: VerifyError, or the error of loading a class the checks needed
// (NoClassDefFoundError...). Classes that failed are verified again at the next attempt, as the
// JVM does.
bool vm_verify_class(ExecEnv *ee, ClassBlock *cb);

// ---------------------------------------------------------------------------------------------
// Verification types, shared by the verifier's files. A type is two words: a tag and its datum
// (the interned name of a reference type, the offset of the `new` of an uninitialised object,
// or the entry of the subroutine a return address returns from).
enum VTag : uint32_t {
  VT_TOP = 0,      // unusable (unset local, the merge of unrelated types)
  VT_INT,
  VT_FLOAT,
  VT_LONG,         // first slot of a long; the second holds VT_LONG2
  VT_DOUBLE,
  VT_LONG2,
  VT_DOUBLE2,
  VT_NULL,
  VT_UNINIT_THIS,  // `this` in a constructor before the superclass constructor has run
  VT_UNINIT,       // an object made by the `new` at offset `data`, not yet initialised
  VT_REF,          // a class or array type: data is its interned name ("java/lang/String", "[I")
  VT_RETADDR,      // a return address of the subroutine entered at offset `data`
};

struct VType {
  uint32_t tag, data;
  bool operator==(const VType &o) const { return tag == o.tag && data == o.data; }
  bool operator!=(const VType &o) const { return !(*this == o); }
};

inline VType vt(VTag t, uint32_t d = 0) { return VType{t, d}; }
inline const char *vt_name(VType t) { return reinterpret_cast<const char *>(static_cast<uintptr_t>(t.data)); }
inline bool vt_is_reference(VType t) { return t.tag >= VT_NULL && t.tag <= VT_REF; }
inline bool vt_is_second_half(VType t) { return t.tag == VT_LONG2 || t.tag == VT_DOUBLE2; }
// A reference type by interned name (names live in metadata memory, below 4 GiB).
VType vt_ref(const char *interned_name);
// The type of a field descriptor (or a method's return type), 0-tag TOP for V; *len gets its length.
VType vt_of_descriptor(const char *desc, size_t *len);

// The class hierarchy as the checks see it. Classes are loaded (never initialised) on demand;
// answers are cached across classes. Each returns false with an exception pending when a class
// could not be loaded.
struct TypeQueries {
  ExecEnv *ee;
  // *result: whether a value of type `from` may be used where `to` is expected (JVMS
  // assignability: interfaces count as Object; arrays by their components).
  bool assignable(VType from, VType to, bool *result);
  // The merge of two types at a join of control flow (inference): the least common superclass of
  // two classes, TOP when they have none.
  bool merge(VType a, VType b, VType *result);
  // Whether class `name` is `ancestor` or a subclass of it (both class names).
  bool is_subclass(const char *name, const char *ancestor, bool *result);
  ClassBlock *load(const char *name);  // 0 with an exception pending
};

// Text of a type for messages: "integer", "'java/lang/String'", "uninitialized 'this'".
std::string vt_text(VType t);
