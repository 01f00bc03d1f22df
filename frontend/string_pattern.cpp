// String-building chains compiled as one String constructor call: the start-up lookups, the
// prescan's recognition, the check of a candidate chain and its registration.
#include "frontend/string_pattern.h"

#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/stack_effect.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

MethodBlock *java_lang_String_init_SI, *java_lang_String_init_SC, *java_lang_String_init_SS,
    *java_lang_String_init_SSS;
MethodBlock *java_lang_String_indexOf_aCIIaCIIIIC;
void *java_lang_String_value, *java_lang_String_offset, *java_lang_String_count;
void *psc_cache_classloader;
int is_psc_initialized;
ClassBlock *psc_cache_StringBuffer_cb;
MethodBlock *psc_cache_StringBuffer_init_mb, *psc_cache_StringBuffer_append_String_mb,
    *psc_cache_StringBuffer_append_I_mb, *psc_cache_StringBuffer_append_C_mb,
    *psc_cache_StringBuffer_toString_mb;

namespace {

// The leading L is left out because callers test that letter separately before comparing these 17
// characters.
constexpr const char kString[] = "java/lang/String;";  // 17 characters
constexpr const char kAppendString[] = "(Ljava/lang/String;)Ljava/lang/StringBuffer;";
constexpr const char kAppendInt[] = "(I)Ljava/lang/StringBuffer;";
constexpr const char kAppendChar[] = "(C)Ljava/lang/StringBuffer;";
constexpr uint32_t kExplainStringPattern = 47;

// When the first two elements of optionsSet are both zero, the option counts as absent without a
// lookup.
bool option(const char *name) { return (optionsSet[0] || optionsSet[1]) && queryOption(name); }

template <typename T>
void cache(T **slot, T *value) {
  // The first value stays, and a null never replaces anything.
  if (!*slot && value) *slot = value;
}

// The method an invocation at pc names: its method block when resolved, and its name, signature
// and class name either way. False when the entry cannot be read.
struct Callee {
  MethodBlock *mb = nullptr;
  const char *name = nullptr, *signature = nullptr, *class_name = nullptr;
};
bool callee_at(MIsinfoT *mis, uint32_t pc, minfo *mi, void *ee, Callee *out) {
  MethodBlock *m = mis->mb;
  ClassBlock *cb = m->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  if (!cp) return false;
  // The opcode may be in its plain form or already rewritten to a quick one; both have to be
  // understood.
  bc_word w = jit_read_bytecode(m->code, pc, m->code_length, ee);
  unsigned op = w.op();
  unsigned index;
  switch (op) {
    case opc_invokevirtual: case opc_invokespecial: case opc_invokestatic:
    case opc_invokenonvirtual_quick: case opc_invokestatic_quick: case opc_invokevirtual_quick_w:
      index = bc_u16(w.b + 1);
      break;
    // This form is read with a one-byte index, taken from its second operand byte.
    case opc_invokevirtual_quick: index = w.b[2]; break;
    default: return false;
  }
  // Index 0 is not a usable constant pool entry.
  if (index < 1 || index >= cp_count(cp)) return false;
  // The entry may be resolved by another thread meanwhile; the acquire load makes the method
  // block's contents visible along with its pointer. Zero or a set low bit counts as unresolved.
  uint64_t slot = __atomic_load_n(cp + index, __ATOMIC_ACQUIRE);
  if (slot && !(slot & 1)) {
    out->mb = reinterpret_cast<MethodBlock *>(slot);
    out->name = out->mb->name;
    out->signature = out->mb->signature;
    out->class_name = out->mb->clazz ? out->mb->clazz->name : nullptr;
    return out->name && out->signature;
  }
  // For an unresolved entry mb stays null and the names come from the constant pool. Only name and
  // signature are guaranteed on success, so users of class_name have to test it.
  return get_method_name_sig_and_clname(cb, int(index), mi, nullptr, &out->name, &out->signature,
                                        &out->class_name) == 0 &&
         out->name && out->signature;
}

// The type letter of the one value the instructions [start, end) push; 0 when they push none,
// -1 on anything else.
int pushed_type(MIsinfoT *mis, uint32_t start, uint32_t end, minfo *mi, void *ee) {
  // An empty range is a valid answer, not an error: it is how a constructor without arguments is
  // told apart from one with a String.
  if (start >= end) return 0;
  int type = 0;
  if (get_data_type_by_bytecode_traversal(mis, start, end, &type, mi, ee)) return -1;
  return type;
}

// Whether a method descriptor's parameters include an object (or an array of objects).
bool has_object_parameter(const char *descriptor) {
  // The scan starts after the opening parenthesis and ends at the closing one, so the return type
  // does not count. "([C)Ljava/lang/String;" gives false, "(Ljava/lang/Object;)Ljava/lang/String;"
  // gives true.
  for (const char *p = descriptor + 1; *p && *p != ')'; p++)
    if (*p == 'L') return true;
  return false;
}

// A constructor argument must be a String that cannot be null: one ldc of a String, or code that
// ends in a String.valueOf of primitive or char[] arguments. (A null argument would throw in
// StringBuffer's constructor but read "null" in the String constructor.) valueOf(Object) returns
// the object's toString(), which may be null.
bool never_null_string(MIsinfoT *mis, uint32_t start, uint32_t end, minfo *mi, void *ee) {
  MethodBlock *m = mis->mb;
  uint64_t *cp = m->clazz ? m->clazz->constantpool : nullptr;
  if (!cp) return false;
  bc_word w = jit_read_bytecode(m->code, start, m->code_length, ee);
  unsigned op = w.op();
  unsigned index = 0;
  // The length tests make sure that the load is the whole argument: ldc takes 2 bytes, ldc_w takes
  // 3.
  if ((op == opc_ldc || op == opc_ldc_quick) && start + 2 == end) index = w.b[1];
  if ((op == opc_ldc_w || op == opc_ldc_w_quick) && start + 3 == end) index = bc_u16(w.b + 1);
  // ldc can load numbers as well, so the entry's tag decides. Its top bit is masked off before the
  // comparison.
  if (index) return index < cp_count(cp) && (cp_tags(cp)[index] & 0x7f) == CONSTANT_String;
  // invokestatic takes 3 bytes. The instruction bitmap confirms that one starts at end - 3, since
  // the byte there might otherwise be an operand of a longer instruction.
  if (end < start + 3 || !mis_bit(mis->insns, end - 3)) return false;
  unsigned last = jit_read_bytecode(m->code, end - 3, m->code_length, ee).op();
  if (last != opc_invokestatic && last != opc_invokestatic_quick) return false;
  Callee c;
  return callee_at(mis, end - 3, mi, ee, &c) && c.class_name &&
         !strcmp(c.class_name, "java/lang/String") && !strcmp(c.name, "valueOf") &&
         !strcmp(get_method_return_signature(c.signature), "Ljava/lang/String;") &&
         !has_object_parameter(c.signature);
}

// These types are all pushed as an int, so the pushed type alone does not tell which append is
// called.
bool is_int_like(int type) {
  return type == 'B' || type == 'C' || type == 'I' || type == 'S' || type == 'Z';
}

}  // namespace

// ---- Start-up ----

void psc_initialization() {
  // Everything is cleared first, so a lookup that stops early leaves null pointers and recognition
  // switched off.
  java_lang_String_init_SI = java_lang_String_init_SC = nullptr;
  java_lang_String_init_SS = java_lang_String_init_SSS = nullptr;
  java_lang_String_indexOf_aCIIaCIIIIC = nullptr;
  java_lang_String_value = java_lang_String_offset = java_lang_String_count = nullptr;
  is_psc_initialized = 0;
  ClassBlock *s = vamo_classJavaLangString ? static_cast<ClassBlock *>(*vamo_classJavaLangString)
                                           : nullptr;
  if (!s) return;
  // The option leaves only the indexOf method and the three fields unset; the constructors are
  // looked up regardless.
  bool no_indexof = option("NREPLACE_STRINDXOF");
  for (uint32_t i = 0; i < s->n_methods; i++) {
    MethodBlock *m = &s->methods[i];
    if (!m->name || !m->signature) continue;
    const char *sig = m->signature;
    if (!strcmp(m->name, "<init>") && sig[0] && sig[1] == 'L' && !strncmp(sig + 2, kString, 17)) {
      // The parenthesis, the L and the 17 characters take 19 positions, so rest begins at the
      // second parameter. For "(Ljava/lang/String;I)V" it is "I)V".
      const char *rest = sig + 19;
      if (!strcmp(rest, "I)V")) java_lang_String_init_SI = m;
      else if (!strcmp(rest, "C)V")) java_lang_String_init_SC = m;
      else if (rest[0] == 'L' && !strncmp(rest + 1, kString, 17)) {
        // A second String takes another 18 characters, after which the list either ends or names
        // exactly one more String.
        if (!strcmp(rest + 18, ")V")) java_lang_String_init_SS = m;
        else if (!strcmp(rest + 18, "Ljava/lang/String;)V")) java_lang_String_init_SSS = m;
      }
    }
    if (!no_indexof && !strcmp(m->name, "indexOf") && !strcmp(sig, "([CII[CIIIIC)I"))
      java_lang_String_indexOf_aCIIaCIIIIC = m;
  }
  if (!no_indexof) {
    for (uint32_t i = 0; i < s->n_fields; i++) {
      FieldBlock *f = &s->fields[i];
      // Static fields of these names are passed over, because the fields wanted belong to each
      // String object.
      if (!f->name || (f->access & ACC_STATIC)) continue;
      if (!strcmp(f->name, "value")) java_lang_String_value = f;
      if (!strcmp(f->name, "offset")) java_lang_String_offset = f;
      if (!strcmp(f->name, "count")) java_lang_String_count = f;
    }
  }
  // Recognition is enabled only with all four constructors present, so a match never ends in a
  // null constructor. The loader is kept so that psc_scan_new can tell the StringBuffer that
  // belongs with this String.
  if (java_lang_String_init_SI && java_lang_String_init_SC && java_lang_String_init_SS &&
      java_lang_String_init_SSS) {
    psc_cache_classloader = s->loader;
    is_psc_initialized = 1;
  }
}

// ---- A candidate chain ----

MethodBlock *psc_pattern_matching(MIsinfoT *mis, int32_t new_offset, int32_t init_offset,
                                  const int32_t *append_offsets, int n_append,
                                  int32_t tostring_offset, void *ee, minfo *mi) {
  MethodBlock *m = mis->mb;
  uint32_t len = m->code_length;
  // The cast turns a negative toString offset into a huge one, which fails the length test as
  // well.
  if (new_offset < 0 || init_offset < 0 || uint32_t(tostring_offset) >= len) return nullptr;
  // new takes 3 bytes and dup 1. What lies between the dup and <init> is the code of the
  // constructor's argument.
  uint32_t dup_pc = uint32_t(new_offset) + 3;
  if (dup_pc >= len || jit_read_bytecode(m->code, dup_pc, len, ee).op() != opc_dup) return nullptr;
  // The constructor's argument, if any, is the first part.
  int types[3];
  int parts = 0;
  uint32_t after_dup = dup_pc + 1, init = uint32_t(init_offset);
  int arg = pushed_type(mis, after_dup, init, mi, ee);
  if (arg < 0) return nullptr;
  if (arg && !never_null_string(mis, after_dup, init, mi, ee)) return nullptr;
  Callee c;
  // The scan accepts any StringBuffer constructor, so the signature is settled here: no argument
  // with "()V", or one String. A capacity argument, for example, ends the match.
  if (!callee_at(mis, init, mi, ee, &c) || strcmp(c.name, "<init>") != 0) return nullptr;
  if (!arg && strcmp(c.signature, "()V") != 0) return nullptr;
  if (arg && (arg != 'L' || strcmp(c.signature, "(Ljava/lang/String;)V") != 0)) return nullptr;
  if (arg) types[parts++] = 'L';
  // No constructor takes more than three parts, and the constructor's argument counts as one of
  // them.
  if (parts + n_append > 3) return nullptr;
  uint32_t previous = init;
  for (int i = 0; i < n_append; i++) {
    uint32_t at = uint32_t(append_offsets[i]);
    // The code between two calls must push exactly the argument of the next one. Each invocation
    // is taken as 3 bytes long, hence previous + 3.
    int type = pushed_type(mis, previous + 3, at, mi, ee);
    if (type <= 0) return nullptr;
    Callee a;
    if (!callee_at(mis, at, mi, ee, &a)) return nullptr;
    if (is_int_like(type)) {
      // A number or character is accepted only as the second part, directly after one String. This
      // also means that the first part is always a String.
      if (parts != 1) return nullptr;
      // The descriptor decides between character and number, because a char may be passed to
      // append(int). A byte given to append(int) becomes 'I'.
      if (!strcmp(a.signature, kAppendChar)) type = 'C';
      else if (!strcmp(a.signature, kAppendInt)) type = 'I';
      else return nullptr;
    } else if (type != 'L' || strcmp(a.signature, kAppendString) != 0) {
      return nullptr;
    }
    types[parts++] = type;
    previous = at;
  }
  // new StringBuffer().append(s).append(5) gives the parts L and I, hence the (String, int)
  // constructor. new StringBuffer("a").append(b).append(c) gives three Strings. A String, an int
  // and another String match none, and neither does a single part.
  if (parts == 2) {
    if (types[1] == 'I') return java_lang_String_init_SI;
    if (types[1] == 'L') return java_lang_String_init_SS;
    if (types[1] == 'C') return java_lang_String_init_SC;
    return nullptr;
  }
  if (parts == 3 && types[1] == 'L' && types[2] == 'L') return java_lang_String_init_SSS;
  return nullptr;
}

void register_psc_info_to_misinfo(MIsinfoT *mis, milist *tostring_site, int32_t new_offset,
                                  int32_t init_offset, const int32_t *append_offsets,
                                  int n_append, int32_t tostring_offset, minfo *mi) {
  // If this allocation fails, no record is added and no call site is marked.
  auto *r = static_cast<psc_record *>(jit_wmem_alloc(1, mi->miainfo->_pool, sizeof(psc_record)));
  if (!r) return;
  memset(r, 0, sizeof *r);
  r->new_offset = new_offset;
  r->init_offset = init_offset;
  for (int i = 0; i < n_append && i < 3; i++) r->append_offsets[i] = append_offsets[i];
  r->count = n_append + 1;
  r->tostring_offset = tostring_offset;
  // New records go to the end, which keeps the list in bytecode order.
  psc_record **tail = reinterpret_cast<psc_record **>(&mis->psc_info);
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  // The call sites of <init> and the appends: older records than the toString one.
  int32_t removed[4] = {init_offset};
  for (int i = 0; i < n_append && i < 3; i++) removed[i + 1] = append_offsets[i];
  for (int i = 0; i <= n_append && i < 4; i++) {
    // The search begins behind the toString site and stops at the first record with the wanted pc.
    // Clearing the marks keeps a removed call from being chosen for inlining.
    for (milist *s = tostring_site ? tostring_site->next : nullptr; s; s = s->next) {
      if (int32_t(s->pc) != removed[i]) continue;
      s->flags2 |= MIL2_REMOVED;
      s->flags &= ~MIL_INLINABLE_MARKS;
      milist_explain(s, kExplainStringPattern);
      break;
    }
  }
}

// ---- The prescan's recognition ----

void psc_scan_reset(psc_scan *s) {
  // A new_offset of -1 makes psc_scan_invoke ignore calls until the next StringBuffer is created.
  // Old append offsets may remain, since n_append bounds their use.
  s->new_offset = s->init_offset = -1;
  s->n_append = 0;
  s->tostring_seen = false;
}

void psc_scan_new(psc_scan *s, ClassBlock *cls, uint32_t pc) {
  if (is_psc_initialized != 1 || !cls || option("NMI_PSC4APPEND")) return;
  // Once the class is cached, comparing the pointer is enough. Before that, the name and the
  // loader of String must both match, so a class of the same name from another loader is not
  // taken.
  bool buffer = cls == psc_cache_StringBuffer_cb ||
                (cls->loader == psc_cache_classloader && cls->name &&
                 !strcmp(cls->name, "java/lang/StringBuffer"));
  if (!buffer) return;
  cache(&psc_cache_StringBuffer_cb, cls);
  // Another new StringBuffer drops an unfinished chain, so with nested chains only the inner one
  // is followed.
  psc_scan_reset(s);
  s->new_offset = int32_t(pc);
}

MethodBlock *psc_scan_invoke(psc_scan *s, unsigned op, MethodBlock *target, const char *name,
                             const char *signature, uint32_t pc, MIsinfoT *mis, minfo *mi,
                             void *ee) {
  if (s->new_offset < 0 || !name || !signature) return nullptr;
  ClassBlock *buffer = psc_cache_StringBuffer_cb;
  // Without a resolved target and a cached class this is false, and neither <init> nor toString is
  // then recognised.
  bool of_buffer = target && buffer && target->clazz == buffer;
  bool special = op == opc_invokespecial || op == opc_invokenonvirtual_quick;
  bool virtual_call = op == opc_invokevirtual || op == opc_invokevirtual_quick ||
                      op == opc_invokevirtual_quick_w;
  // Constructor calls of other classes, such as those in an argument, fall through and leave the
  // chain as it is.
  if (special && target &&
      (target == psc_cache_StringBuffer_init_mb || (of_buffer && !strcmp(name, "<init>")))) {
    cache(&psc_cache_StringBuffer_init_mb, target);
    s->init_offset = int32_t(pc);
    return nullptr;
  }
  if (virtual_call && s->init_offset >= 0 && !s->tostring_seen) {
    bool to_string = target && (target == psc_cache_StringBuffer_toString_mb ||
                                (of_buffer && !strcmp(name, "toString") &&
                                 !strcmp(signature, "()Ljava/lang/String;")));
    // Name and signature are enough for now, even for an unresolved call; the class is only needed
    // to fill the caches below.
    bool append = !strcmp(name, "append") &&
                  (!strcmp(signature, kAppendString) || !strcmp(signature, kAppendInt) ||
                   !strcmp(signature, kAppendChar));
    if (s->n_append >= 1 && to_string) {
      cache(&psc_cache_StringBuffer_toString_mb, target);
      // toString must follow the last append directly: after an append at 20 it has to be at 23.
      // Any code between would be lost when the chain is replaced.
      if (int32_t(pc) != s->append_offsets[s->n_append - 1] + 3) {
        psc_scan_reset(s);
        return nullptr;
      }
      s->tostring_seen = true;
    } else if (append) {
      if (of_buffer) {
        if (!strcmp(signature, kAppendString)) cache(&psc_cache_StringBuffer_append_String_mb, target);
        else if (!strcmp(signature, kAppendInt)) cache(&psc_cache_StringBuffer_append_I_mb, target);
        else cache(&psc_cache_StringBuffer_append_C_mb, target);
      }
      // A fourth append cannot fit a constructor and would overrun append_offsets, so the chain is
      // given up.
      if (s->n_append >= 3) {
        psc_scan_reset(s);
        return nullptr;
      }
      s->append_offsets[s->n_append++] = int32_t(pc);
      return nullptr;
    }
  }
  // Other calls between the parts, such as String.valueOf for an argument, end here and do not
  // disturb the scan.
  if (!s->tostring_seen) return nullptr;
  MethodBlock *ctor = psc_pattern_matching(mis, s->new_offset, s->init_offset, s->append_offsets,
                                           s->n_append, int32_t(pc), ee, mi);
  // On success the scan keeps its offsets for psc_scan_chain_registered, which has to run before
  // the next invocation is scanned, because tostring_seen is still set.
  if (!ctor) psc_scan_reset(s);
  return ctor;
}

void psc_scan_chain_registered(psc_scan *s, milist *site, MIsinfoT *mis, minfo *mi) {
  // The toString offset is not stored in the scan; it is recomputed from the last append, which
  // psc_scan_invoke has checked to be 3 bytes earlier. At least one append exists by then, so the
  // index is valid.
  register_psc_info_to_misinfo(mis, site, s->new_offset, s->init_offset, s->append_offsets,
                               s->n_append, s->append_offsets[s->n_append - 1] + 3, mi);
  psc_scan_reset(s);
}
