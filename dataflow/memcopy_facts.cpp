// What the memory-copy rewrite knows of an array value (memcopy.h): the callee of a call, the
// signature of the value's definition, whether a use is the first that counts, and the
// descriptors of the method's parameters.
#include <cstring>

#include "bbattr.h"
#include "codegen/call_queries.h"
#include "dataflow.h"
#include "dataflow/memcopy.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "vmrecords.h"

namespace {

inline uint32_t position_of(uint32_t block, uint32_t index) { return block << 16 | index; }

// The class that owns the quadruple's method (the method whose code holds it).
ClassBlock *owner_class(minfo *mi, const cattr *q) {
  const MethodBlock *mb = q->mb ? q->mb : mi->mb;
  return mb ? mb->clazz : nullptr;
}

// Entry `index` of the owning class's constant pool when it is resolved (a pointer, not a slot
// of the unresolved forms with bit 0 set), or 0.
uint64_t pool_entry(minfo *mi, const cattr *q, uint32_t index) {
  ClassBlock *cls = owner_class(mi, q);
  if (!cls || !cls->constantpool || index == 0 || index >= cls->cp_count) return 0;
  const uint64_t entry = cls->constantpool[index];
  return (entry & 1) ? 0 : entry;
}

// A new NUL-terminated string of `n` characters of `text` (after `prefix`, before `suffix`).
char *new_string(minfo *mi, const char *prefix, const char *text, size_t n, const char *suffix) {
  const size_t lp = strlen(prefix), ls = strlen(suffix);
  auto *s = static_cast<char *>(jit_wmem_alloc(0, mi->wmem_pass, lp + n + ls + 1));
  if (!s) return nullptr;
  memcpy(s, prefix, lp);
  memcpy(s + lp, text, n);
  memcpy(s + lp + n, suffix, ls);
  s[lp + n + ls] = 0;
  return s;
}

// Length of the one type descriptor at s (0 when none is there).
size_t descriptor_length(const char *s) {
  const char *p = s;
  while (*p == '[') p++;
  if (*p == 'L') {
    const char *end = strchr(p, ';');
    return end ? size_t(end + 1 - s) : 0;
  }
  return *p && *p != ')' ? size_t(p + 1 - s) : 0;
}

// The letter of a newarray element type code 4 .. 11, or 0.
char element_letter(uint32_t code) {
  static const char kLetters[] = "ZCFDBSIJ";
  return code >= 4 && code <= 11 ? kLetters[code - 4] : 0;
}

bool unresolved(const cattr *q) { return (q->word0 & CA_UNRESOLVED) != 0; }

// The field block of a field access, resolved or null.
const FieldBlock *field_of(const cattr *q) {
  return unresolved(q) ? nullptr : reinterpret_cast<const FieldBlock *>(q->ref);
}

// A quadruple between a passed-over field store and the use that may read the stored array
// back: a load of a field that may be the same one, or anything that runs code of its own (a
// call, a monitor, code that calls out).
bool may_read_back(minfo *mi, cattr *q, const FieldBlock *stored) {
  if (q->oflags & OF_REMOVED) return false;
  const unsigned op = cattr_opcode(q);
  if (op == OPC_AGETFIELD) {
    const FieldBlock *f = field_of(q);
    return unresolved(q) || !q->ref || f == stored || uint32_t(f->offset) == uint32_t(stored->offset);
  }
  if ((op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) || op == OPC_MONITOR || op == OPC_SYNCENTER ||
      op == OPC_SYNCEXIT)
    return true;
  if (NeedCall(&q)) return true;
  uint32_t first = 0, second = 0;
  NeedCCall(mi, &q, &first, &second);
  return first != 0 || second != 0;
}

// Whether a move's value is read after it (index `at`) and at or before index `u` of `block`.
bool move_read_before(const cattr *move, uint32_t block, uint32_t at, uint32_t u) {
  const opnd &d = move->slot[0];
  auto within = [&](uint32_t p) {
    return (p >> 16) == block && (p & 0xffff) > at && (p & 0xffff) <= u;
  };
  if (d.value == 0) return false;
  if (d.kind & OPND_INLINE_CHAIN) return within(uint32_t(d.value >> 32));
  for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n; n = n->next)
    if (within(n->position)) return true;
  return false;
}

}  // namespace

bool memcopy_quad_at(minfo *mi, uint32_t position, bbattr **bb, cattr ***slot) {
  const uint32_t b = position >> 16, i = position & 0xffff;
  if (b == 0 || b >= mi->n_bb || !mi->bbattr[b] || i >= mi->bbattr[b]->n_cattr) return false;
  *bb = mi->bbattr[b];
  *slot = &mi->bbattr[b]->cattr[i];
  return true;
}

MethodBlock *memcopy_callee(minfo *mi, const cattr *call) {
  const uint32_t index = call->subop_h0;
  if (index == 0) return reinterpret_cast<MethodBlock *>(call->constant);
  if (cattr_kind(call) == 5) {
    ClassBlock *cls = owner_class(mi, call);
    ClassBlock *super = cls ? cls->superclass : nullptr;
    MethodTable *mt = super ? super->methodtable : nullptr;
    return mt && index < mt->nslots ? mt->slots[index] : nullptr;
  }
  return reinterpret_cast<MethodBlock *>(pool_entry(mi, call, index));
}

const char **init_arg_sigs(minfo *mi, const char ***table) {
  const MethodBlock *mb = mi->mb;
  const uint32_t n = mb ? mb->args_size : 0;
  auto **t = static_cast<const char **>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(char *) * (n + 1)));
  *table = t;
  if (!t) return nullptr;
  for (uint32_t k = 0; k <= n; k++) t[k] = nullptr;
  const char *s = mb && mb->signature ? strchr(mb->signature, '(') : nullptr;
  if (s) s++;
  uint32_t i = (mb && (mb->access & ACC_STATIC)) ? 0 : 1;
  while (s && i < n && *s && *s != ')') {
    t[i] = s;
    switch (*s) {
      case 'D': case 'J':  // two slots, neither looked up: both entries stay null
        t[i] = nullptr;
        s++;
        i += 2;
        continue;
      case 'L':
        s = strchr(s, ';');
        if (s) s++;
        break;
      case '[':
        while (*s == '[') s++;
        if (*s == 'L') {
          s = strchr(s, ';');
          if (s) s++;
        } else if (*s) {
          s++;
        }
        break;
      default:
        s++;
        break;
    }
    i++;
  }
  if (s && i <= n) t[i] = s;
  return t;
}

const char *memcopy_param_signature(minfo *mi, uint32_t slot) {
  const char **table;
  if (!mi->mb || slot >= mi->mb->args_size || !init_arg_sigs(mi, &table)) return nullptr;
  const char *entry = table[slot];
  if (!entry) return nullptr;
  const size_t n = descriptor_length(entry);
  return n ? new_string(mi, "", entry, n, "") : nullptr;
}

const char *GetSignatureFromCattr(minfo *mi, bbattr *def_bb, cattr **def_slot, bbattr *use_bb,
                                  cattr **use_slot, int *fresh, int *first_use) {
  cattr *q = *def_slot;
  const char *sig = nullptr;
  *fresh = 0;
  *first_use = 0;
  switch (cattr_opcode(q)) {
    case OPC_AINVOKE: {
      if (unresolved(q)) break;
      const MethodBlock *callee = memcopy_callee(mi, q);
      const char *close = callee && callee->signature ? strchr(callee->signature, ')') : nullptr;
      sig = close ? close + 1 : nullptr;
      break;
    }
    case OPC_AGETFIELD: case OPC_AGETSTATIC: case OPC_EGETFIELD:
      if (q->ref) sig = reinterpret_cast<const FieldBlock *>(q->ref)->signature;
      break;
    case OPC_NEWARRAY: {
      const char letter = unresolved(q) ? 0 : element_letter(q->subop_h0);
      if (!letter) break;
      sig = new_string(mi, "[", &letter, 1, "");
      *fresh = 1;
      break;
    }
    case OPC_ANEWARRAY: {
      if (unresolved(q)) break;
      const uint64_t entry = q->subop_h0 ? pool_entry(mi, q, q->subop_h0) : q->constant;
      const auto *element = reinterpret_cast<const ClassBlock *>(entry);
      if (!element || !element->name) break;
      sig = new_string(mi, "[L", element->name, strlen(element->name), ";");
      *fresh = 1;
      break;
    }
    case OPC_MULTIANEWARRAY: {
      if (unresolved(q)) break;
      const uint64_t entry = q->subop_h0 ? pool_entry(mi, q, q->subop_h0) : q->constant;
      const auto *array_class = reinterpret_cast<const ClassBlock *>(entry);
      if (!array_class) break;
      sig = array_class->name;
      *fresh = 1;
      break;
    }
    case OPC_ALOCALCOPY:
      sig = memcopy_param_signature(mi, q->slot[1].reg & 0xff);
      break;
    default:
      break;
  }
  if (*fresh) *first_use = CheckFirstUse(mi, def_bb, def_slot, use_bb, use_slot, 1);
  return sig;
}

int CheckFirstUse(minfo *mi, bbattr *def_bb, cattr **def_slot, bbattr *use_bb, cattr **use_slot,
                  int skip_null_checks) {
  const opnd &d = (*def_slot)->slot[0];
  const uint32_t block = use_bb->id;
  const uint32_t u = uint32_t(use_slot - use_bb->cattr);
  if (d.kind & OPND_INLINE_CHAIN) return d.value != 0 && uint32_t(d.value >> 32) == position_of(block, u);
  if (def_bb != use_bb || d.value == 0) return 0;

  bool store_seen = false;  // the one field store that may be passed over was met
  uint32_t smallest = UINT32_MAX;
  for (const VARREF *e = reinterpret_cast<const VARREF *>(d.value); e; e = e->next) {
    const uint32_t i = e->position & 0xffff;
    if ((e->position >> 16) != block || i > u || i >= use_bb->n_cattr) continue;
    cattr *q = use_bb->cattr[i];
    bool counts = true;
    if (i == u) {
      counts = true;
    } else if (cattr_opcode(q) == OPC_NULLCHECK && skip_null_checks) {
      counts = false;
    } else if (opc_info_quadruple[cattr_opcode(q)] & OPI_COPY) {
      counts = move_read_before(q, block, i, u);
    } else if (cattr_opcode(q) == OPC_APUTFIELD && !store_seen && field_of(q)) {
      store_seen = true;
      const FieldBlock *f = field_of(q);
      bool read_back = (f->access & ACC_VOLATILE) != 0;
      for (uint32_t k = i + 1; k < u && !read_back; k++) read_back = may_read_back(mi, use_bb->cattr[k], f);
      counts = read_back;
    }
    if (counts && i < smallest) smallest = i;
  }
  return smallest == u ? 1 : 0;
}
