// Hand-made methods for the bytecode-reader tests: classes with constant pools laid out as the VM
// lays them out (include/vmrecords.h), methods with bytecode behind a zeroed profile-trace area,
// the VM's constant-pool name callbacks over such pools, a compile context with the inliner's
// control block, and a text dump of a method's prescan summary.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/bytecode_tables.h"
#include "frontend/prescan.h"
#include "host/cp_query.h"
#include "host/support/fake_vm.h"
#include "host/work_pool.h"
#include "host/vamo.h"
#include "inliner.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "vmrecords.h"

namespace bct {

// The VM records hold bare char pointers, so the text needs a copy that outlives the std::string.
inline char *text(const std::string &s) { return strdup(s.c_str()); }

// ---- Classes and constant pools ----

inline ClassBlock *new_class(const std::string &name, uint16_t access = ACC_PUBLIC | ACC_SUPER,
                             ClassBlock *super = nullptr) {
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  cb->name = text(name);
  cb->access = access;
  cb->superclass = super;
  cb->super_name = super ? super->name : nullptr;
  cb->status = CLASS_LINKED | CLASS_PREPARED;
  return cb;
}

// A constant pool under construction; finish() lays it out and installs it in its class.
struct Pool {
  ClassBlock *owner;
  std::vector<uint8_t> tags{0};
  std::vector<uint64_t> slots{0};
  explicit Pool(ClassBlock *cb) : owner(cb) {}

  uint16_t add(uint8_t tag, uint64_t value) {
    tags.push_back(tag);
    slots.push_back(value);
    return uint16_t(slots.size() - 1);
  }
  uint16_t utf8(const std::string &s) {
    return add(CONSTANT_Utf8, reinterpret_cast<uint64_t>(text(s)));
  }
  // The value sits in the upper half of the slot: 5 is stored as 0x0000000500000000 and -1 as
  // 0xffffffff00000000.
  uint16_t integer(int32_t v) { return add(CONSTANT_Integer, uint64_t(uint32_t(v)) << 32); }
  // Copies the bit pattern instead of converting the number, then places it like an integer: 1.0f
  // becomes 0x3f80000000000000.
  uint16_t flt(float f) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    return add(CONSTANT_Float, uint64_t(bits) << 32);
  }
  // Takes two entries, as in the class file format. The index of the first is returned and the
  // second is an empty filler; in a new pool the long is entry 1 and the next constant is entry 3.
  uint16_t lng(int64_t v) {
    uint16_t i = add(CONSTANT_Long, uint64_t(v));
    add(CP_RESOLVED, 0);
    return i;
  }
  uint16_t dbl(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    uint16_t i = add(CONSTANT_Double, bits);
    add(CP_RESOLVED, 0);
    return i;
  }
  // A class constant, resolved when a class block is given.
  uint16_t klass(const std::string &name, ClassBlock *resolved = nullptr) {
    if (resolved) return add(CONSTANT_Class | CP_RESOLVED, reinterpret_cast<uint64_t>(resolved));
    uint16_t n = utf8(name);
    return add(CONSTANT_Class, (uint64_t(n) << 16) | 1);
  }
  uint16_t string(const std::string &s) {
    uint16_t n = utf8(s);
    return add(CONSTANT_String, (uint64_t(n) << 16) | 1);
  }
  // Name index in the top 16 bits, descriptor index in the next 16: entries 3 and 4 give
  // 0x0003000400000000.
  uint16_t nat(const std::string &name, const std::string &desc) {
    uint16_t n = utf8(name), d = utf8(desc);
    return add(CONSTANT_NameAndType, (uint64_t(n) << 48) | (uint64_t(d) << 32));
  }
  // The class and name entries are added even for a resolved member, so later indices do not
  // depend on resolution. In a new pool the class is entry 2, the name-and-type entry 5 and the
  // member entry 6. Its unresolved word is then 0x0002000000050001: class at bit 48, name-and-type
  // at bit 16, low bit set.
  uint16_t member(uint8_t tag, const std::string &cls, const std::string &name,
                  const std::string &desc, void *resolved) {
    uint16_t c = klass(cls), t = nat(name, desc);
    if (resolved) return add(tag | CP_RESOLVED, reinterpret_cast<uint64_t>(resolved));
    return add(tag, (uint64_t(c) << 48) | (uint64_t(t) << 16) | 1);
  }
  uint16_t field(const std::string &cls, const std::string &name, const std::string &desc,
                 FieldBlock *resolved = nullptr) {
    return member(CONSTANT_Fieldref, cls, name, desc, resolved);
  }
  uint16_t method(const std::string &cls, const std::string &name, const std::string &desc,
                  MethodBlock *resolved = nullptr) {
    return member(CONSTANT_Methodref, cls, name, desc, resolved);
  }
  uint16_t imethod(const std::string &cls, const std::string &name, const std::string &desc,
                   MethodBlock *resolved = nullptr) {
    return member(CONSTANT_InterfaceMethodref, cls, name, desc, resolved);
  }
  // A slot whose value the test sets itself (rewritten-form operands).
  uint16_t raw(uint8_t tag, uint64_t value) { return add(tag, value); }

  // Copies the vectors, so entries added later need another finish(). The returned pointer lies
  // three words into the allocation: the owner is at -3, the count, entry 0 included, at -1, and
  // the address of the tag bytes at 0. Because of that last word the copy of the slots starts at
  // 1. The callbacks below need this layout.
  uint64_t *finish() {
    size_t n = slots.size();
    auto *mem = static_cast<uint64_t *>(calloc(n + 3, sizeof(uint64_t)));
    uint64_t *cp = mem + 3;
    auto *t = static_cast<uint8_t *>(calloc(n, 1));
    memcpy(t, tags.data(), n);
    for (size_t i = 1; i < n; i++) cp[i] = slots[i];
    cp[0] = reinterpret_cast<uint64_t>(t);
    cp[-1] = n;
    cp[-3] = reinterpret_cast<uint64_t>(owner);
    owner->constantpool = cp;
    owner->cp_count = uint16_t(n);
    return cp;
  }
};

// The field points to its class, but the class is not changed and does not list the field.
inline FieldBlock *new_field(ClassBlock *cb, const std::string &name, const std::string &desc,
                             uint16_t access = 0) {
  auto *fb = static_cast<FieldBlock *>(calloc(1, sizeof(FieldBlock)));
  fb->clazz = cb;
  fb->name = text(name);
  fb->signature = text(desc);
  fb->access = access;
  return fb;
}

// Argument words of a descriptor, the receiver included unless static.
inline uint16_t args_size(const std::string &desc, bool is_static) {
  // A long or double takes two words, so "(IJ)V" gives 3 for a static method and 4 for an instance
  // method.
  return uint16_t(get_method_args_size(nullptr, desc.c_str()) + (is_static ? 0 : 1));
}

constexpr size_t kTraceRoom = 512;  // zeroed bytes before code[0]

// A method of cb with the given code (8-aligned, kTraceRoom zeroed bytes before it).
inline MethodBlock *new_method(ClassBlock *cb, const std::string &name, const std::string &desc,
                               uint16_t access, const std::vector<uint8_t> &code,
                               uint16_t nlocals = 8, uint16_t maxstack = 8) {
  auto *mb = static_cast<MethodBlock *>(calloc(1, sizeof(MethodBlock)));
  mb->clazz = cb;
  mb->name = text(name);
  mb->signature = text(desc);
  mb->access = access;
  mb->args_size = args_size(desc, access & ACC_STATIC);
  mb->nlocals = nlocals;
  mb->maxstack = maxstack;
  // No slot yet; set_method_table fills it in.
  mb->mt_index = MT_INDEX_NONE;
  auto *buf = static_cast<uint8_t *>(aligned_alloc(8, kTraceRoom + code.size() + 16));
  // aligned_alloc does not clear memory, and the area before the code has to read as zero. The 16
  // bytes after the code are cleared too.
  memset(buf, 0, kTraceRoom + code.size() + 16);
  // kTraceRoom is a multiple of 8, so the code keeps the alignment of the buffer.
  mb->code = buf + kTraceRoom;
  if (!code.empty()) memcpy(mb->code, code.data(), code.size());
  mb->code_length = uint16_t(code.size());
  return mb;
}

inline void set_handlers(MethodBlock *mb, const std::vector<ExceptionEntry> &entries) {
  // The extra zeroed entry keeps the allocation from being empty when there are no handlers. The
  // order of the entries is kept, which matters because the VM takes the first handler that
  // matches.
  auto *t = static_cast<ExceptionEntry *>(calloc(entries.size() + 1, sizeof(ExceptionEntry)));
  for (size_t i = 0; i < entries.size(); i++) t[i] = entries[i];
  mb->exception_table = t;
  mb->exception_table_length = uint16_t(entries.size());
}

// The methods of a class as one contiguous array (as the VM keeps them); returns the copies.
inline MethodBlock *set_methods(ClassBlock *cb, const std::vector<MethodBlock *> &ms) {
  auto *arr = static_cast<MethodBlock *>(calloc(ms.size() + 1, sizeof(MethodBlock)));
  for (size_t i = 0; i < ms.size(); i++) {
    arr[i] = *ms[i];
    arr[i].clazz = cb;
  }
  cb->methods = arr;
  cb->n_methods = uint16_t(ms.size());
  return arr;
}

// A method table with the given slots; each method's mt_index is set to its slot.
inline void set_method_table(ClassBlock *cb, const std::vector<MethodBlock *> &slots) {
  auto *mt = static_cast<MethodTable *>(calloc(1, sizeof(MethodTable) + slots.size() * 8));
  mt->nslots = slots.size();
  mt->clazz = cb;
  for (size_t i = 0; i < slots.size(); i++) {
    mt->slots[i] = slots[i];
    // A slot may be null, and a method inherited from another class keeps the index it has there;
    // just the methods of cb itself are numbered.
    if (slots[i] && slots[i]->clazz == cb) slots[i]->mt_index = uint16_t(i);
  }
  cb->methodtable = mt;
  cb->methodtable_size = uint32_t(slots.size());
}

// ---- The VM's constant-pool name callbacks over such pools ----

inline const char *utf8_at(uint64_t *cp, unsigned i) { return reinterpret_cast<const char *>(cp[i]); }

// A resolved entry gives the name through its class block, an unresolved one through the index of
// its UTF-8 entry.
inline const char *class_name_at(uint64_t *cp, unsigned i) {
  uint8_t tag = cp_tags(cp)[i];
  if (tag & CP_RESOLVED) return reinterpret_cast<ClassBlock *>(cp[i])->name;
  return utf8_at(cp, cp_unresolved_class_name(cp[i]));
}

// Handles both forms of entry for fields and methods alike, so one function serves as the callback
// for both. The pool must have been through finish(), because the tags are found through it. The
// result is 0 on either path.
inline int member_names(void *, void *cpv, int index, const char **cls, const char **name,
                        const char **sig) {
  auto *cp = static_cast<uint64_t *>(cpv);
  // Just the low 16 bits of the index select the entry.
  unsigned i = unsigned(index) & 0xffff;
  uint64_t v = cp[i];
  if (cp_tags(cp)[i] & CP_RESOLVED) {
    auto *m = reinterpret_cast<FieldBlock *>(v);  // field and method blocks begin alike
    *cls = m->clazz ? m->clazz->name : nullptr;
    *name = m->name;
    *sig = m->signature;
    return 0;
  }
  // An unresolved word names two other entries: name and signature come from the name-and-type
  // entry, the class name from the class entry. That class entry may itself be resolved, which
  // class_name_at takes care of.
  uint64_t nat = cp[cp_unresolved_member_nat(v)];
  *cls = class_name_at(cp, cp_unresolved_member_class(v));
  *name = utf8_at(cp, cp_nat_name(nat));
  *sig = utf8_at(cp, cp_nat_sig(nat));
  return 0;
}
// This and the two functions below narrow member_names to the single string their callback
// returns.
inline const char *member_signature(void *z, void *cp, int index) {
  const char *c, *n, *s;
  member_names(z, cp, index, &c, &n, &s);
  return s;
}
inline const char *member_name(void *z, void *cp, int index) {
  const char *c, *n, *s;
  member_names(z, cp, index, &c, &n, &s);
  return n;
}
// Gives the class name both as the result and through out, which may be null.
inline const char *member_class(void *z, void *cp, int index, const char **out) {
  const char *c, *n, *s;
  member_names(z, cp, index, &c, &n, &s);
  if (out) *out = c;
  return c;
}

// Says yes only for a caller with ACC_SUPER and a target that is neither a constructor nor private
// and belongs to a proper superclass. The walk starts at the caller's superclass, so a method of
// the caller's own class gives 0.
inline int is_special_super_call(void *caller_cb, void *target_mb) {
  auto *caller = static_cast<ClassBlock *>(caller_cb);
  auto *target = static_cast<MethodBlock *>(target_mb);
  if (!(caller->access & ACC_SUPER)) return 0;
  if (strcmp(target->name, "<init>") == 0 || (target->access & ACC_PRIVATE)) return 0;
  for (ClassBlock *c = caller->superclass; c; c = c->superclass)
    if (c == target->clazz) return 1;
  return 0;
}

// Refuses just the classes that are not public and whose name starts with "hidden/". The accessing
// class is ignored, so a test blocks access by its choice of name.
inline int verify_class_access(void *, void *to, int) {
  auto *cb = static_cast<ClassBlock *>(to);
  return (cb->access & ACC_PUBLIC) || strncmp(cb->name, "hidden/", 7) != 0;
}

// A static inside an inline function is shared by all files that include this header. It is
// returned by reference, so a test can reset it; environment() does not.
inline uint32_t &monitor_enters() {
  static uint32_t n = 0;
  return n;
}
inline void global_monitor_enter(void *, uint32_t, int) { monitor_enters()++; }
inline void global_monitor_exit(void *, uint32_t) {}

// The fake VM, the memory manager and the callbacks above, with the inliner's tunables loaded
// on the calling thread.
inline void environment() {
  bg_test_environment();
  vamo_GetClassConstantFieldNames = member_names;
  vamo_GetClassConstantMethodNames = member_names;
  vamo_GetClassConstantFieldSignature = member_signature;
  vamo_GetClassConstantMethodSignature = member_signature;
  vamo_GetClassConstantFieldName = member_name;
  vamo_GetClassConstantMethodName = member_name;
  vamo_GetClassConstantFieldClassName = member_class;
  vamo_GetClassConstantMethodClassName = member_class;
  if (!vamo_isSpecialSuperCall) vamo_isSpecialSuperCall = is_special_super_call;
  if (!vamo_VerifyClassAccess) vamo_VerifyClassAccess = verify_class_access;
  vamo_globalMonitorEnter = global_monitor_enter;
  vamo_globalMonitorExit = global_monitor_exit;
  load_mi2_control_parameter_from_environment();
}

// ---- A compile context with the inliner's control block ----

struct Compile {
  minfo *mi = nullptr;
  MIainfoT *mia = nullptr;
  MIsinfoT *mis = nullptr;
  unresolved_info_t info{};

  explicit Compile(MethodBlock *mb) {
    // Comes first so that the callbacks and tunables are in place before anything is allocated.
    environment();
    mi = bg_new_minfo();
    mi->mb = mb;
    initialize_method_unresolved_info(&info);
    mi->unresolved_info = &info;
    // Called once the minfo has its method and its unresolved-name record, so both are there for
    // the allocation to see.
    mia = allocate_miainfo(mi, fake_vm_ee());
    mi->miainfo = mia;
    // Points into the control block, so it is not released separately.
    mis = &mia->_misinfo;
  }
  ~Compile() {
    // After close_miainfo the private pools are gone and _pool names the main pool.
    if (mia && mia->_pool && mia->_pool != mi->wmem) {
      jit_wmem_free(mia->_pool);
      if (mia->_pool2) jit_wmem_free(mia->_pool2);
    }
    free_method_unresolved_info(&info);
    bg_free(mi);
  }
  // The minfo keeps the address of this object's info, and the destructor frees the pools, so a
  // copy would release them twice.
  Compile(const Compile &) = delete;
  Compile &operator=(const Compile &) = delete;

  // Remembers the names of unresolved field or method entry `index` of the method's pool.
  void remember_field(int index) {
    const char *c, *n, *s;
    register_unresolved_field_signature_information(mi->mb->clazz, nullptr, index, &info, &c, &n,
                                                    &s);
  }
  void remember_method(int index) {
    const char *c, *n, *s;
    register_unresolved_method_signature_information(mi->mb->clazz, nullptr, index, &info, &c,
                                                     &n, &s);
  }

  // prescan_bytecode under a recovery point; -100 - code when the compilation left through it.
  int prescan() {
    int result = -1;
    // A recovery code of 3 comes back as -103. With code 0 the prescan's own result is passed on
    // unchanged.
    int code = bg_guarded([&] { result = prescan_bytecode(mi, mis, fake_vm_ee()); });
    return code ? -100 - code : result;
  }
};

// ---- Summary text ----

inline std::string pcs(const uint64_t *set, uint32_t nbits) {
  std::string s;
  if (!set) return "-";
  for (uint32_t k = 0; k < nbits; k++)
    if (mis_bit(set, k)) s += (s.empty() ? "" : " ") + std::to_string(k);
  return s.empty() ? "-" : s;
}

inline std::string hex(uint64_t v) {
  char b[32];
  snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(v));
  return b;
}

// Sets as pc lists, counts, attr, the flag bits the prescan writes and the call sites.
inline std::string summary_text(const MIsinfoT *mis, int result) {
  const MethodBlock *mb = mis->mb;
  // One more than the code length, so a bit for the position just past the last instruction is
  // printed too: 4 bytes of code cover bits 0 to 4.
  uint32_t nbits = uint32_t(mb->code_length) + 1;
  std::string s;
  s += std::string(mb->clazz->name) + "." + mb->name + mb->signature + "\n";
  s += "  result " + std::to_string(result) + "\n";
  s += "  n_code " + std::to_string(mis->n_code) + " n_bb " + std::to_string(mis->n_bb) +
       " n_new " + std::to_string(mis->n_new) + " n_invoke " + std::to_string(mis->n_invoke) +
       " n_term_link " + std::to_string(mis->n_term_link) + " n_jsr " +
       std::to_string(mis->n_jsr) + " n_jsr_body " + std::to_string(mis->n_jsr_body) +
       " return_point " + std::to_string(mis->return_point) + "\n";
  // Other bits of jit_flags are masked out, so the text does not change with state the prescan
  // does not write.
  const uint64_t prescan_bits = MBJ_PLAIN_CODE | MBJ_NOT_INLINABLE | MBJ_TINY | MBJ_NO_RETURN |
                                MBJ_LEAF | MBJ_VIRTUAL_CALLS;
  s += "  attr " + hex(mis->attr) + " jit_flags " + hex(mb->jit_flags & prescan_bits) + "\n";
  s += "  leaders " + pcs(mis->leaders, nbits) + "\n";
  s += "  reached " + pcs(mis->reached, nbits) + "\n";
  s += "  insns " + pcs(mis->insns, nbits) + "\n";
  // Numbered by argument word and not by pc, hence the different limit.
  s += "  arg_slots " + pcs(mis->arg_slots, mb->args_size) + "\n";
  for (const milist *r = mis->callee; r; r = r->next) {
    s += "  call pc " + std::to_string(r->pc) + " kind " + std::to_string(r->flags & 0xf) +
         " flags " + hex(r->flags) + " flags2 " + hex(r->flags2) + " explanation " +
         std::to_string(r->explanation);
    // The flags say what target points to: a method block, or otherwise the text of an unresolved
    // name. Reading it as the wrong type would follow a bad pointer, so the flags are tested
    // first; a null target that is not marked as a method block adds nothing.
    if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MB) {
      auto *t = static_cast<const MethodBlock *>(r->target);
      s += std::string(" -> ") + t->clazz->name + "." + t->name + t->signature;
    } else if (r->target) {
      s += std::string(" unresolved ") + static_cast<const char *>(r->target);
    }
    s += "\n";
  }
  return s;
}

}  // namespace bct
