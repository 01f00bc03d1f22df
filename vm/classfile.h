// Class-file reader: a bounds-checked parser of class files (versions 45-52) into unlinked class
// blocks, plus the descriptor and symbol helpers the loader and interpreter share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/vm.h"

// A refused class file: the Java exception to raise (internal name) and its message.
struct ClassError {
  const char *cls = nullptr;
  char msg[600] = {0};
};
void vm_class_error(ClassError *err, const char *cls, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Interned, NUL-terminated, 8-aligned copies of names and descriptors in metadata memory. Equal
// texts give the same pointer, so names compare by address.
const char *vm_symbol(const char *s, size_t len);
const char *vm_symbol(const char *s);

// Descriptors. A field descriptor is one type; a method descriptor "(args)ret".
// Returns the length of the field type at s (0 if malformed); void is allowed when allow_void.
size_t vm_parse_field_type(const char *s, bool allow_void);
// Checks a method descriptor; fills the argument slot count (J and D count 2, no receiver).
bool vm_parse_method_descriptor(const char *s, int *arg_slots);
// Slots taken by a value of the type starting at s (0 for V, 2 for J/D, else 1).
inline int vm_type_slots(char c) { return c == 'V' ? 0 : (c == 'J' || c == 'D') ? 2 : 1; }
// The return type of a method descriptor (the text after ')').
const char *vm_return_type(const char *desc);
// Terse signature bytes of a method descriptor (metadata memory).
const uint8_t *vm_terse_signature(const char *desc);

// Constant-pool helpers for unresolved entries (also valid after resolution: the name and
// NameAndType slots are never rewritten).
const char *vm_cp_utf8(const uint64_t *cp, int index);  // 0 unless index names a Utf8 entry
const char *vm_cp_class_name(const uint64_t *cp, int index);  // Class entry (resolved or not)
// Member reference: class name, member name and descriptor of a Field/Method/InterfaceMethod ref.
bool vm_cp_member(const uint64_t *cp, int index, const char **cls, const char **name, const char **sig);

// The VM-private record of a class, reached from cb.vm_d0.
enum ClassState : uint8_t {
  CLS_LOADED = 0,      // parsed, not yet linked
  CLS_LINKED = 1,      // linked (status 0x3)
  CLS_INITIALIZING = 2,
  CLS_INITIALIZED = 3,
  CLS_ERRONEOUS = 4,   // <clinit> failed: later uses raise NoClassDefFoundError
};
enum ClassKind : uint8_t { KIND_CLASS = 0, KIND_ARRAY = 1, KIND_PRIMITIVE = 2 };

struct ClassInfo {
  ClassState state;
  ClassKind kind;
  char prim_char;            // primitive classes: descriptor character ('I', 'V', ...)
  uint8_t elem_type;         // array classes: type code of the component (T_REFERENCE for objects)
  uint16_t major_version;
  uint16_t dims;             // array classes: dimensions
  ClassBlock *component;     // array classes: the component class (one level down)
  ClassBlock *innermost;     // array classes: the innermost element class (0 for primitives)
  const char *dotted_name;   // "java.lang.String", "[I", "int"
  uint8_t *statics;          // static storage
  uint32_t statics_size;
  uint16_t n_natives;
  uint16_t n_vtable;
  uint16_t modifiers;        // Class.getModifiers: class-file flags (InnerClasses flags for a
                             // nested class) without ACC_SUPER
  MethodBlock *clinit;       // <clinit> or 0
  ClassBlock *next;          // all classes in load order
  bool is_throwable;         // java/lang/Throwable or a subclass
  bool has_defaults;         // an interface declaring non-abstract instance methods
  bool verified;             // the verifier has accepted the class (vm/verifier.cpp)
  const uint8_t **stack_maps;  // by method index: u4 length, then the StackMapTable; 0 if none
};
inline ClassInfo *cinfo(const ClassBlock *cb) { return reinterpret_cast<ClassInfo *>(cb->vm_d0); }

// Parses a class file. On success, an unlinked class block (state CLS_LOADED) in metadata memory;
// otherwise 0 with err filled (ClassFormatError, UnsupportedClassVersionError, VerifyError,
// NoClassDefFoundError for a wrong name).
ClassBlock *vm_parse_class(const uint8_t *data, size_t len, const char *expected_name,
                           ClassError *err);

// Structural checks of a method's bytecode (instruction boundaries, branch and handler targets,
// constant-pool operand tags, local indices, operand-stack depth within max_stack). False with a
// VerifyError or ClassFormatError in err.
bool vm_check_code(ClassBlock *cb, MethodBlock *mb, ClassError *err);

// Monitor instructions of a checked method (vm/lock_structure.cpp): whether it has any, whether
// its locking is structured on every path (always true without them), and the check made when a
// class is loaded, which keeps a method whose locking is not shown structured from compilation
// (it sets the compiler's refusal bit, which the compiler's method set-up keeps): such a method
// runs in the interpreter, which releases what a frame still holds at its end as the JVM does.
bool vm_has_monitor_instructions(const MethodBlock *mb);
bool vm_locking_structured(const MethodBlock *mb);
void vm_check_lock_structure(MethodBlock *mb);

// Opcode lengths (0 = invalid or variable: tableswitch, lookupswitch, wide).
extern const uint8_t vm_opcode_length[256];
