// Class flow's class table and the queries on its class sets (include/classflow.h): registering
// and looking up classes, naming the one class of a set, and asking whether a local holds exactly
// one known class or a non-null object.
#include <atomic>
#include <cstring>

#include "classflow.h"
#include "dataflow.h"
#include "host/class_utils.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "minfo.h"
#include "vmrecords.h"

uint32_t JitBadFirstBit = 0;

namespace {

constexpr char kObjectName[] = "java/lang/Object";
constexpr char kStringName[] = "java/lang/String";
constexpr char kClassName[] = "java/lang/Class";

// Names compare equal when the lengths and the last bytes are equal and the rest compares equal;
// the last byte differs most often, so it is tested first.
bool same_name(const char *a, int32_t la, const char *b, int32_t lb) {
  if (la != lb) return false;
  if (la <= 0) return true;
  if (!a || !b) return false;
  if (a[la - 1] != b[lb - 1]) return false;
  return memcmp(a, b, size_t(la - 1)) == 0;
}

bool is_array_name(const ClassTableEntry *e) { return e->length > 0 && e->name && e->name[0] == '['; }

bool final_class(const ClassBlock *cb) { return cb && (cb->access & ACC_FINAL); }

// Exactness replaces the declared-type fact.
void set_exact(uint32_t &flags) { flags = (flags | CF_EXACT) & ~CF_DECLARED; }

// The preloaded class block of the VM variable `var`, or null.
ClassBlock *preloaded(void **var) { return var ? static_cast<ClassBlock *>(*var) : nullptr; }

// Step 1: the three classes served from the VM's preloaded class blocks. True when the key named
// one of them (the key then holds the preloaded class block and the constant name).
bool preloaded_key(ClassTableEntry *key) {
  if (key->length == 16 && key->name[10] == 'O' && same_name(key->name, 16, kObjectName, 16)) {
    key->cb = preloaded(vamo_classJavaLangObject);
    key->name = kObjectName;
    return true;
  }
  if (key->length == 16 && key->name[10] == 'S' && key->name[15] == 'g' &&
      same_name(key->name, 16, kStringName, 16)) {
    key->cb = preloaded(vamo_classJavaLangString);
    key->name = kStringName;
    set_exact(key->flags);
    return true;
  }
  if (key->length == 15 && key->name[10] == 'C' && same_name(key->name, 15, kClassName, 15)) {
    key->cb = preloaded(vamo_classJavaLangClass);
    key->name = kClassName;
    set_exact(key->flags);
    return true;
  }
  return false;
}

void *arena(minfo *mi, dfinfo *df, uint32_t size) {
  void *p = dataflow_arena_alloc(mi, df, size);
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

uint64_t add_entry(minfo *mi, ClassTable *t, const ClassTableEntry *key, dfinfo *df) {
  if (t->count >= t->capacity && t->capacity != 0) return 0;
  if (t->capacity == 0) {
    auto *e = static_cast<ClassTableEntry *>(arena(mi, df, CLASS_TABLE_IDS * sizeof(ClassTableEntry)));
    if (t->count < 2) {
      memset(&e[0], 0, sizeof(e[0]));
    } else if (t->entries) {
      memcpy(e, t->entries, size_t(t->count) * sizeof(e[0]));
    }
    t->entries = e;
    t->capacity = CLASS_TABLE_IDS;
    if (t->count < 1) t->count = 1;
  }
  const int32_t id = t->count;
  t->entries[id] = *key;
  t->entries[id].blocks = nullptr;
  t->count++;
  if (key->cb) RegisterSig2Class(mi, key->cb);
  return uint64_t(id);
}

bool member(ClassSet set, int32_t id) { return (set & classset_of(uint64_t(id))) != 0; }

// The first id of the set's first non-empty byte.
int32_t first_scanned(ClassSet set) { return (__builtin_clzll(set) / 8) * 8; }

bool no_preexistence(const minfo *mi) {
  // The saved request option NPREEXISTENCE (entry 45 of the option snapshot).
  return mi && mi->crinfo && (mi->crinfo->options[1] & 0x2000);
}

// The running set of the local in the block, or 0 when the local is untracked.
ClassSet local_set(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local) {
  if (!ctx || !ctx->var_of_local || (mi && local >= mi->nlocals)) return 0;
  const int16_t v = ctx->var_of_local[local];
  if (v < 0 || !ctx->blocks || !ctx->blocks[block].sets) return 0;
  return *classflow_in(ctx, block, v);
}

}  // namespace

uint64_t GetID_ClassTable(minfo *mi, ClassTable *t, ClassTableEntry *key, dfinfo *df) {
  const bool array = is_array_name(key);
  if (!array && key->name && preloaded_key(key)) {
    for (int32_t i = t->count - 1; i >= 1; i--) {
      const ClassTableEntry &e = t->entries[i];
      if (e.cb == key->cb && e.flags == key->flags) return uint64_t(i);
    }
    return add_entry(mi, t, key, df);
  }
  if (!(key->flags & CF_EXACT)) {
    bool exact;
    if (!array)
      exact = final_class(key->cb) || (key->length > 0 && Is_Final_Class(key->name, uint32_t(key->length)));
    else
      exact = Is_Final_Object(key->name, uint32_t(key->length)) != 0;
    if (exact) set_exact(key->flags);
  }
  for (int32_t i = t->count - 1; i >= 1; i--) {
    ClassTableEntry &e = t->entries[i];
    const bool names = same_name(key->name, key->length, e.name, e.length);
    if (!key->cb) {
      if (!names) continue;
      if (e.cb) {
        key->cb = e.cb;
        if (!array && final_class(e.cb)) set_exact(key->flags);
      }
      if (e.flags == key->flags) return uint64_t(i);
    } else if (key->cb == e.cb) {
      if (e.flags == key->flags) return uint64_t(i);
    } else if (names) {
      e.cb = key->cb;
      if (!array && final_class(key->cb)) set_exact(e.flags);
      if (e.flags == key->flags) return uint64_t(i);
    }
  }
  return add_entry(mi, t, key, df);
}

uint64_t GetFirstBit(minfo *, ClassflowInfoT *ctx, ClassSet set) {
  if (!classset_usable(set) || !ctx || !ctx->table || !ctx->table->entries) return 0;
  const ClassTableEntry *e = ctx->table->entries;
  int32_t first = -1, prev = -1;
  for (int32_t id = first_scanned(set); id < 64; id++) {
    if ((id & 7) == 0 && ((set << id) >> 56) == 0) {
      id += 7;  // a byte without members
      continue;
    }
    if (!member(set, id)) continue;
    if (first < 0) {
      first = id;
    } else if (!same_name(e[prev].name, e[prev].length, e[id].name, e[id].length)) {
      __atomic_fetch_add(&JitBadFirstBit, 1u, __ATOMIC_RELAXED);
      return 0;
    }
    prev = id;
  }
  return first < 0 ? 0 : uint64_t(first);
}

namespace {

// The choice of one representative among members that all name one class: its id, or -1.
// `nonnull` adds the non-null conditions: every member must carry the non-null flag (one member
// without it makes the object possibly null whichever member stands for the class).
int64_t representative(const minfo *mi, const ClassTableEntry *e, ClassSet set, int32_t first,
                       int32_t end, int exact, int single, bool nonnull) {
  if (single && no_preexistence(mi)) return -1;
  if (end > 64) end = 64;
  int32_t r = -1;
  for (int32_t id = first < 1 ? 1 : first; id < end; id++) {
    if (!member(set, id)) continue;
    const ClassTableEntry &n = e[id];
    if (nonnull && !(n.flags & CF_NONNULL)) return -1;
    if (r < 0) {
      r = id;
      continue;
    }
    const ClassTableEntry &R = e[r];
    if (single) return -1;
    if (!same_name(R.name, R.length, n.name, n.length)) return -1;
    if (exact && !((R.flags & CF_EXACT) && (n.flags & CF_EXACT))) return -1;
    const bool rt = R.flags & CF_TESTED, nt = n.flags & CF_TESTED;
    if (rt && nt) return -1;
    if (nt) continue;
    if (rt) {
      r = id;
      continue;
    }
    if (R.flags & CF_EXACT) {
      if ((n.flags & CF_EXACT) && n.cb) r = id;
    } else if ((n.flags & CF_EXACT) || (R.flags & CF_NONNULL)) {
      r = id;
    }
  }
  if (r < 0) return -1;
  if (single && !(e[r].flags & CF_PREEXIST)) return -1;
  return r;
}

}  // namespace

int64_t CheckReachableClass(minfo *mi, const ClassTableEntry *entries, ClassSet set, int32_t first,
                            int32_t end, int exact, int single) {
  return representative(mi, entries, set, first, end, exact, single, false);
}

uint64_t CheckNonNullClass(minfo *mi, const ClassTableEntry *entries, ClassSet set, int32_t first,
                           int32_t end, int exact, int single) {
  return representative(mi, entries, set, first, end, exact, single, true) >= 1 ? 1 : 0;
}

ClassTableEntry *IsOnlyOneClass(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local,
                                int exact, int single) {
  const ClassSet set = local_set(mi, ctx, block, local);
  if (!classset_usable(set) || !ctx->table->entries) return nullptr;
  const int64_t r = CheckReachableClass(mi, ctx->table->entries, set, first_scanned(set),
                                        ctx->table->count, exact, single);
  return r < 1 ? nullptr : &ctx->table->entries[r];
}

uint64_t IsOnlyNonNull(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local, int exact,
                       int single) {
  const ClassSet set = local_set(mi, ctx, block, local);
  if (!classset_usable(set) || !ctx->table->entries) return 0;
  return CheckNonNullClass(mi, ctx->table->entries, set, first_scanned(set), ctx->table->count,
                           exact, single);
}

void Dump_Init_Dataflow(minfo *, ClassflowInfoT *, int) {}
void Dump_Final_Dataflow(minfo *, ClassflowInfoT *, int) {}
void show_flowfunc() {}
void set_specialized_info(minfo *, ClassflowInfoT *) {}

const char *Conv_bit_base(int64_t n, uint64_t word) {
  static char buf[80];
  char *p = buf;
  if (n > 64) n = 64;
  for (int64_t i = 0; i < n; i++) {
    if (i > 0 && (i & 7) == 0) *p++ = ' ';
    *p++ = ((word >> (63 - i)) & 1) ? '1' : '0';
  }
  *p = 0;
  return buf;
}

const char *Conv_bit_bitvector(int64_t n, const uint64_t *words) {
  static char buf[512];
  char *p = buf;
  if (n > 455) n = 455;  // what the buffer holds
  for (int64_t i = 0; i < n; i++) {
    if (i > 0 && (i & 7) == 0) *p++ = ' ';
    *p++ = ((words[i / 64] >> (i % 64)) & 1) ? '1' : '0';
  }
  *p = 0;
  return buf;
}
