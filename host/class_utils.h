// Class utilities for the optimisers: the built-in table of final library classes, the
// per-compilation signature-to-class table, the constant-pool search for a class entry, and the
// compile assumptions a compilation records in its context (the preexistence list, registered with
// the class-hierarchy database before emission, and the specialised-information table).
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

struct ClassBlock;
struct MethodBlock;
struct minfo;
struct cattr;

// ---- Final library classes ----
struct final_class_entry {
  uint32_t hash;
  uint32_t length;
  const char *name;
};
constexpr int kFinalClasses = 125;
// Sorted by hash, then by name bytes.
extern const std::array<final_class_entry, kFinalClasses> FINAL_CLASS_DATABASE;

// The class-name hash: ((n << 21) ^ (c[n/3] << 14) ^ (c[2n/3] << 7) ^ c[n-1]) mod 2^32, each byte
// a signed 8-bit value. The length sits in the high bits, so the hash orders by length first.
constexpr uint32_t class_name_hash(const char *c, uint32_t n) {
  auto at = [&](uint32_t i) { return static_cast<uint32_t>(static_cast<signed char>(c[i])); };
  return (n << 21) ^ (at(n / 3) << 14) ^ (at(2 * n / 3) << 7) ^ at(n - 1);
}

// 1 when the class name (length bytes, not NUL-terminated) is a final library class.
int Is_Final_Class(const char *name, uint32_t length);
// The same for an object of that class; for an array class, whether its element type is
// primitive or a final class.
int Is_Final_Object(const char *name, uint32_t length);

// ---- Signature-to-class table (minfo.sig2class: 101 buckets of entries, work memory) ----
constexpr int kSig2ClassBuckets = 101;
struct sig2class_entry {
  uint32_t hash;
  uint32_t length;
  const char *name;  // the class block's own name
  ClassBlock *cb;
  sig2class_entry *next;
};

// The class block of a class name, or 0.
ClassBlock *SearchClass(minfo *mi, const char *name, uint32_t length);
// Adds cb under its own name without looking first; the entry, or 0 without memory.
sig2class_entry *RegisterSig2ClassWOCheck(minfo *mi, ClassBlock *cb);
// Adds cb unless its name is found already (then answers mi itself).
void *RegisterSig2Class(minfo *mi, ClassBlock *cb);
void DumpSig2Class(minfo *mi, FILE *stream);
// The class of that name defined by cb's class loader, looked up in the table and then among the
// VM's loaded classes (under vamo_binclass_lock; never called while holding the CHA lock).
ClassBlock *FindClassFromSignature(minfo *mi, const char *name, uint32_t length, ClassBlock *cb);
// The index of the first resolved class entry of cb's constant pool that holds target, or -1.
int SearchCPindex(ClassBlock *cb, ClassBlock *target);

// Enumeration callbacks of the VM's loader-cache walk over jit_nbinclasses / jit_binclasses_ptr
// (host/startup.h). set_binclass's argument is the end of the array: it stores nothing beyond.
int count_nbinclass(void *cb, void *arg);
int set_binclass(void *cb, void *end);

// ---- Preexistence list (minfo.preexistence) ----
struct preexistence_pair {
  ClassBlock *cb;
  MethodBlock *mb;
};
struct preexistence_list {
  uint32_t capacity;
  uint32_t count;
  preexistence_pair pairs[];
};
constexpr uint32_t kFirstPreexistence = 6;
// Adds {cls, method} unless an equal pair is listed. regist_preexistence_cha, which registers
// every pair with the database, is declared with the stage table (host/compile_stages.h).
void regist_preexistence_method(minfo *mi, MethodBlock *method, ClassBlock *cls);

// ---- Specialised information (minfo.specialized_info: one list per argument slot) ----
enum : uint32_t {
  SPEC_CHA = 1,             // a class-hierarchy assumption on a method
  SPEC_STATIC_FIELD = 2,    // a static field
  SPEC_INSTANCE_FIELD = 3,  // an instance field reached through the argument
};
struct spec_info_entry {
  spec_info_entry *next;
  void *value;  // method block or field block
  uint32_t kind;
};
// The slot's entry with that value and kind, or a new one pushed at the head of its list; 0 when
// the slot is outside the method's argument slots or memory is exhausted.
spec_info_entry *regist_specialized_info_classvar(minfo *mi, uint32_t slot, uint32_t kind,
                                                  void *value);
spec_info_entry *regist_specialized_info_for_cha(minfo *mi, uint32_t slot, void *value);
// Records the field block of a field access (unless the request has NQIMPACT); answers the entry,
// or mi when nothing is recorded.
void *process_specialized_info_classvar(minfo *mi, const cattr *c, uint32_t slot, uint32_t kind);
void dump_specialized_info(minfo *mi, FILE *stream);
