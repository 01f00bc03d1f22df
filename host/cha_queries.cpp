// The compile-time side of the class-hierarchy database: whether a virtual or interface call binds
// directly, the candidate targets of a virtual call, and the registration of the code sites (and
// compiled methods) that rely on an answer, with the compile context's records of them.
//
// A record that is not registered yet (made only as some class's superclass or interface record,
// or whose class ran out of memory while it was added) is treated like an open one: no walk grants
// direct binding through it.
#include <cstring>

#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "emit_context.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Starting capacities. add_entry and add_codeinfo_table grow by `capacity * 3 / 2` in integer
// arithmetic, so a start of 1 would stay at 1 for ever; keep each of these at 2 or more. The sets
// go 8, 12, 18, 27 and the per-class tables 2, 3, 4, 6.
constexpr uint64_t kInitialSetEntries = 8;
constexpr uint64_t kInitialClassEntries = 2;
constexpr uint32_t kFirstPatchTable = 12;

ExecEnv *current_ee() { return static_cast<ExecEnv *>(vamo_EE()); }

// Returns the ExecEnv so that the caller releases the hold with the same one. The hold must nest:
// RegistMethodPreexistence keeps it while _IsDirectBind or _IsDirectBindIntf takes it again.
ExecEnv *lock_cha() {
  ExecEnv *ee = current_ee();
  jit_take_cha_hold(ee);
  return ee;
}

bool is_interface(const ClassBlock *cb) { return (cb->access & ACC_INTERFACE) != 0; }

cha_t *record_of(const ClassBlock *cb) { return cb ? static_cast<cha_t *>(cb->cha) : nullptr; }

// Compares by text and ignores the class. That is enough for the set searches, which look only at
// the list on the record of the method's own class.
bool same_method(const MethodBlock *a, const MethodBlock *b) {
  return strcmp(a->name, b->name) == 0 && strcmp(a->signature, b->signature) == 0;
}

minfo *context_of(EmitContextT *ectx) { return ectx ? ectx->minfo : nullptr; }

// Leaves the compilation through the emission recovery point; returns only without one.
void registration_failed(ExecEnv *ee, int code) {
  // The release below is reached only if the raise returns. Callers then return 1 straight away
  // and must not release the hold a second time.
  jit_raise_registration(code);
  jit_release_cha_hold(ee);
}

// Pushes an assumption on the context's list for compile control to verify; false without memory.
bool push_assumption(minfo *mi, ClassBlock *cls, MethodBlock *method, uint64_t site,
                     uint32_t word) {
  // Compile-lifetime memory, unlike the codeinfo entries, which live in the class database and
  // outlast the compilation.
  auto *a = static_cast<cha_assumption *>(jit_mem_alloc(sizeof(cha_assumption), JIT_MEM_COMPILE));
  if (!a) return false;
  memset(a, 0, sizeof *a);
  a->cls = cls;
  a->method = method;
  a->site = reinterpret_cast<void *>(site);
  a->word = word;
  a->next = static_cast<cha_assumption *>(mi->cha_assumptions);
  mi->cha_assumptions = a;
  return true;
}

// Appends an entry to one of the database's codeinfo tables, growing it (first to `first`, then
// by half) and redirecting the context's pointers into the old table.
int add_entry(minfo *mi, codeinfo **table, uint64_t *capacity, uint64_t *count, uint64_t first,
              void *patch_addr, uint32_t word, MethodBlock *code_mb, void *code_start) {
  // On failure to grow, the old table, its capacity and its count are untouched. A capacity of 0
  // with a null table is a valid start and takes `first` entries.
  if (*count == *capacity) {
    uint64_t grown = *capacity ? *capacity * 3 / 2 : first;
    auto *t = static_cast<codeinfo *>(cha_alloc(grown * sizeof(codeinfo)));
    if (!t) return 1;
    if (*count) memcpy(t, *table, *count * sizeof(codeinfo));
    // The context holds raw pointers to entries, so they must move to the same index in the new
    // table before the old block is freed.
    fix_codeinfo_table(mi, *table, *count, t);
    cha_free(*table);
    *table = t;
    *capacity = grown;
  }
  codeinfo *e = &(*table)[*count];
  e->patch_addr = reinterpret_cast<uint64_t>(patch_addr);
  e->patch_word = word;
  e->pad = 0;
  e->code_mb = code_mb;
  e->code_start = reinterpret_cast<uint64_t>(code_start);
  *count += 1;
  // The entry is already counted here. A nonzero result from this call therefore leaves it in the
  // table, though the context has no pointer to it.
  return add_codeinfo_table(mi, e);
}

// The set of (method, key), or of (method, any receiver), or a new one for any receiver.
applies2set_t *set_for_any_receiver(MethodBlock *method, ClassBlock *key) {
  // The set returned may be an old one whose valid is already 0, as the search does not filter on
  // it. RegistMethodPreexistence checks valid for this reason.
  applies2set_t *set = search_applies2set_t(method, key);
  if (!set && key) set = search_applies2set_t(method, nullptr);
  return set ? set : alloc_applies2set_t(nullptr, method, nullptr, 1);
}

// ---- Walks ----

// Candidate list of CHTravInit: nodes from the caller's array (from its last element down), then
// from the pool.
struct NodeList {
  w_pool_ctrl *pool;
  int n_free;
  CHTravNode *array;
  CHTravNode *head = nullptr, *tail = nullptr;
  bool append(MethodBlock *m) {
    // With n_free at 3 the nodes used are array[2], array[1], array[0], then pool nodes. n_free
    // ends as the number of array nodes still unused, which CHTravInit hands to its second list.
    CHTravNode *n = n_free > 0
                        ? &array[--n_free]
                        : static_cast<CHTravNode *>(jit_wmem_alloc(0, pool, sizeof(CHTravNode)));
    if (!n) return false;
    n->method = m;
    n->zero = 0;
    n->next = nullptr;
    if (tail) tail->next = n;
    else head = n;
    tail = n;
    return true;
  }
};

// Below cha: at each class, the method of its one direct subclass that overrides the slot, then
// each direct subclass in turn. Fails on an open class and on two overriding direct subclasses.
bool create_list_hierarchy(const cha_t *cha, uint32_t slot, NodeList *list) {
  if (!cha_closed(cha)) return false;
  const cha_t *over = nullptr;
  for (uint64_t i = 0; i < cha->n_subs; i++) {
    if (!cha_override_bit(cha->subs[i], slot)) continue;
    if (over) return false;
    over = cha->subs[i];
  }
  if (over && !list->append(cha_slot_method(over->cb, slot))) return false;
  for (uint64_t i = 0; i < cha->n_subs; i++)
    if (!create_list_hierarchy(cha->subs[i], slot, list)) return false;
  return true;
}

// Pre-order over cha's subtree: the classes that define the slot themselves. False on an open
// class.
bool count_overriders(const cha_t *cha, uint32_t slot, bool self, MethodBlock **array, int capacity,
                      int *count) {
  if (!cha_closed(cha)) return false;
  if (self && cha_override_bit(cha, slot)) {
    if (*count < capacity) array[*count] = cha_slot_method(cha->cb, slot);
    *count += 1;
  }
  for (uint64_t i = 0; i < cha->n_subs; i++)
    if (!count_overriders(cha->subs[i], slot, true, array, capacity, count)) return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Virtual calls.

MethodBlock *search_override_method(cha_t *cha, uint32_t slot) {
  if (!cha_closed(cha)) return nullptr;
  for (uint64_t i = 0; i < cha->n_subs; i++) {
    cha_t *s = cha->subs[i];
    if (cha_override_bit(s, slot) || !search_override_method(s, slot)) return nullptr;
  }
  return cha_slot_method(cha->cb, slot);
}

// The set pointer is dropped, but the set stays on the record of the bound method's class. A later
// RegistMethodOverrideCodePtr with that method and the same key finds it there.
MethodBlock *IsDirectBind(void *unused, ClassBlock *cls, MethodBlock *method) {
  applies2set_t *set = nullptr;
  return _IsDirectBind(unused, cls, method, &set);
}

MethodBlock *_IsDirectBind(void *, ClassBlock *cls, MethodBlock *method, applies2set_t **set) {
  *set = nullptr;
  if (cha_disabled() || !cls || !method) return nullptr;
  // An interface method's index is no method-table slot. A default method found in the slot
  // belongs to an interface, whose sets no class load revisits.
  if (!method->clazz || is_interface(method->clazz)) return nullptr;
  uint32_t slot = method->mt_index;
  // The slot is read from the receiver class, not from the class that declares the method. If Base
  // declares f and Derived overrides it, asking for Base.f on Derived gives Derived.f, and the set
  // is filed on Derived's record.
  MethodBlock *m = cha_slot_method(cls, slot);
  if (!m || is_interface(m->clazz)) return nullptr;
  ExecEnv *ee = lock_cha();
  MethodBlock *answer = nullptr;
  // An existing set settles the answer without a walk. One that has been voided keeps refusing
  // direct binding, and *set still points to it although the answer is null.
  if ((*set = search_applies2set_t(m, cls))) {
    answer = (*set)->valid == 1 ? m : nullptr;
  } else if (cha_t *cha = record_of(cls)) {
    MethodBlock *r = search_override_method(cha, slot);
    // No answer is given without a set, because code sites that rely on the answer are registered
    // in it. Running out of memory therefore only costs the direct binding.
    if (r && (*set = alloc_applies2set_t(nullptr, r, cls, 1))) answer = r;
  }
  jit_release_cha_hold(ee);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Interface calls.

MethodBlock *search_implemetation_method(cha_t *icha, MethodBlock *imethod, ClassBlock *cls,
                                         uint32_t *slot, int *status) {
  // Down the interface records to the one class that implements the method for cls.
  const cha_t *node = icha;
  ClassBlock *taken = nullptr;
  while (!taken) {
    const cha_t *selected = nullptr;
    // Stops at the first usable subrecord. Say the interface has subinterfaces J with no
    // implementors and K with one: J is passed over, K is selected, and the next round looks at
    // K's subrecords for the class.
    for (uint64_t i = 0; i < node->n_subs && !taken && !selected; i++) {
      const cha_t *r = node->subs[i];
      if (!is_interface(r->cb)) {
        // Without a receiver class the first implementing class is taken. With one, an implementor
        // that passes the is_subclass test leads to cls itself, so the tables searched below are
        // those of the receiver.
        if (!cls) taken = r->cb;
        else if (is_subclass(r->cb, cls)) taken = cls;
        continue;
      }
      if (r->n_implementors > 1 || !cha_closed(r)) {
        *status = 2;
        return nullptr;
      }
      if (r->n_implementors == 1) selected = r;
    }
    if (taken) break;
    if (!selected) {
      *status = 0;
      return nullptr;
    }
    node = selected;
  }
  // The class's interface table, searched from its last entry.
  Itable *it = taken->itable;
  ClassBlock *iface = imethod->clazz;
  // A class without an interface table gives a count of 0 and skips the loop. The method's
  // mt_index is a position in the entry's map, and the map holds the method-table slot: with
  // mt_index 2 and map[2] equal to 17, the method comes from slot 17.
  for (uint32_t i = it ? it->count : 0; i-- > 0;) {
    if (it->entries[i].iface != iface) continue;
    if (!it->entries[i].map) break;
    *slot = it->entries[i].map[imethod->mt_index];
    *status = 1;
    return cha_slot_method(taken, *slot);
  }
  *status = 0;
  return nullptr;
}

MethodBlock *IsDirectBindIntf(void *unused, MethodBlock *imethod, ClassBlock *cls, int *status,
                              MethodBlock **impl) {
  applies2set_t *set = nullptr;
  return _IsDirectBindIntf(unused, imethod, cls, status, impl, &set);
}

MethodBlock *_IsDirectBindIntf(void *, MethodBlock *imethod, ClassBlock *cls, int *status,
                               MethodBlock **impl, applies2set_t **set) {
  *impl = nullptr;
  *set = nullptr;
  if (cha_disabled()) {
    *status = 2;
    return nullptr;
  }
  ExecEnv *ee = lock_cha();
  MethodBlock *answer = nullptr;
  cha_t *icha = record_of(imethod->clazz);
  // With a receiver class, any nonzero number of implementors starts the search with status 1.
  // Without one, status is the count itself, capped to fit an int, so three implementors give
  // status 3 and no answer, and only a single implementor is searched.
  uint64_t n = icha ? icha->n_implementors : 0;
  *status = n && cls ? 1 : static_cast<int>(n > 0x7fffffff ? 0x7fffffff : n);
  // Only a starting value: this is the index within the interface. The search replaces it with the
  // method-table slot before the override walk uses it.
  uint32_t slot = imethod->mt_index;
  if (*status == 1 && (*impl = search_implemetation_method(icha, imethod, cls, &slot, status))) {
    MethodBlock *r = nullptr;
    applies2set_t *rset = nullptr;
    bool ok = true;
    if (is_interface((*impl)->clazz)) {
      // A default method: its class is an interface, whose subtree says nothing about the slot.
      *status = 2;
      ok = false;
    } else if ((r = search_override_method(record_of((*impl)->clazz), slot))) {
      // Two facts support the answer: no subclass overrides the implementation, and the interface
      // method still leads to it. Each gets its own set, the first on the implementing class's
      // record and the second on the interface's.
      ok = (rset = set_for_any_receiver(r, cls)) != nullptr;
    }
    // Also runs when the override walk found no method. *set can then be filled in while the
    // answer is null, so callers must test the answer and not the set alone.
    if (ok && !(*set = set_for_any_receiver(imethod, cls))) {
      // Half a pair is not kept usable. Once voided, the first set makes _IsDirectBind refuse
      // whenever it finds it.
      if (rset) rset->valid = 0;
      ok = false;
    }
    if (ok) answer = r;
  }
  jit_release_cha_hold(ee);
  return answer;
}

// ---------------------------------------------------------------------------------------------
// Candidate targets and counts.

CHTravNode *CHTravInit(MethodBlock *method, w_pool_ctrl *pool, int n_nodes, CHTravNode *nodes,
                       int skip, int *status) {
  *status = 0;
  if (cha_disabled() || skip) return nullptr;
  uint32_t slot = method->mt_index;
  ExecEnv *ee = lock_cha();
  cha_t *cha = record_of(method->clazz);  // none: the walk fails
  NodeList overrides{pool, n_nodes, nodes};
  CHTravNode *answer = nullptr;
  if (create_list_hierarchy(cha, slot, &overrides)) {
    *status = 1;
    if (overrides.head) {
      // Starts from the array nodes the first list left over, so no node is used twice. With two
      // nodes and one overrider, the overrider takes nodes[1] and the own method nodes[0].
      NodeList own{pool, overrides.n_free, nodes};
      if (own.append(cha_slot_method(cha->cb, slot))) {
        own.head->next = overrides.head;
        answer = own.head;
      } else {
        *status = 0;
      }
    }
  }
  jit_release_cha_hold(ee);
  return answer;
}

// Counts the method's own class too when its override bit for the slot is set, whereas
// CountOverriddenMethod leaves it out. If only one subclass overrides such a method, this returns
// 2 and the other 1. The result may exceed capacity, so limit it before reading the array. -1
// means unknown, not zero.
int GetVCallTargetMethods(MethodBlock *method, MethodBlock **array, int capacity) {
  if (cha_disabled()) return -1;
  ExecEnv *ee = lock_cha();
  cha_t *cha = record_of(method->clazz);  // none: the walk fails
  int count = 0;
  bool closed = count_overriders(cha, method->mt_index, true, array, capacity, &count);
  jit_release_cha_hold(ee);
  return closed ? count : -1;
}

int CountOverriddenMethod(void *, MethodBlock *method) {
  if (cha_disabled()) return -1;
  ExecEnv *ee = lock_cha();
  cha_t *cha = record_of(method->clazz);  // none: the walk fails
  int count = 0;
  bool closed = count_overriders(cha, method->mt_index, false, nullptr, 0, &count);
  jit_release_cha_hold(ee);
  return closed ? count : -1;
}

// Counts direct subclasses only, not the whole subtree. A class without a record gives 0, just
// like one without subclasses.
int CountOverriddenClass(void *, ClassBlock *cb) {
  cha_t *cha = record_of(cb);
  return cha_disabled() || !cha ? 0 : static_cast<int>(cha->n_subs);
}

// ---------------------------------------------------------------------------------------------
// Dependency registration.

int RegistMethodOverrideCodePtr(EmitContextT *ectx, ClassBlock *key, MethodBlock *method,
                                void *patch_addr, uint32_t word, MethodBlock *code_mb,
                                void *code_start) {
  if (cha_disabled()) return 0;
  ExecEnv *ee = lock_cha();
  minfo *mi = context_of(ectx);
  applies2set_t *set = search_applies2set_t(method, key);
  if (!set || add_applies2set_codeinfo(mi, set, patch_addr, word, code_mb, code_start) ||
      (mi && !push_assumption(mi, key, method, reinterpret_cast<uint64_t>(patch_addr), word))) {
    registration_failed(ee, JIT_FAIL_CHA_OVERRIDE);
    return 1;
  }
  jit_release_cha_hold(ee);
  return 0;
}

// Creates the set on demand and pushes no assumption, unlike the override registration. With the
// database disabled it returns 1, where that one returns 0.
int RegistMethodUnloadCodePtr(EmitContextT *ectx, MethodBlock *method, void *patch_addr,
                              uint32_t word, MethodBlock *code_mb, void *code_start) {
  if (cha_disabled()) return 1;
  ExecEnv *ee = lock_cha();
  unloadset_t *set = search_unloadset_t(method);
  if (!set && !(set = alloc_unloadset_t(nullptr, method))) {
    registration_failed(ee, JIT_FAIL_CHA_UNLOAD_SET);
    return 1;
  }
  if (add_unloadset_codeinfo(context_of(ectx), set, patch_addr, word, code_mb, code_start)) {
    registration_failed(ee, JIT_FAIL_CHA_UNLOAD_ENTRY);
    return 1;
  }
  jit_release_cha_hold(ee);
  return 0;
}

// Asks the direct-bind question again and ties the whole compiled method to the answer. Returns 0
// when registered or when the database is disabled, and 1 when there is no usable answer. The
// context must not be null, because push_assumption writes to it.
int RegistMethodPreexistence(minfo *mi, ClassBlock *cls, MethodBlock *method,
                             MethodBlock *compiled) {
  if (cha_disabled()) return 0;
  ExecEnv *ee = lock_cha();
  applies2set_t *set = nullptr;
  MethodBlock *answer;
  if (cls && is_interface(cls)) {
    int status = 0;
    MethodBlock *impl = nullptr;
    answer = _IsDirectBindIntf(nullptr, method, cls, &status, &impl, &set);
  } else {
    answer = _IsDirectBind(nullptr, cls, method, &set);
  }
  int result = 1;
  // The entry has no patch address, word or code start, since it stands for a method and not a
  // call site. Prolog_RegistCodeInfo fills in the start later. Failing to add the entry only
  // yields 1, while failing to push the assumption raises a registration failure.
  if (answer && set && set->valid &&
      add_applies2set_codeinfo(mi, set, nullptr, 0, compiled, nullptr) == 0) {
    if (!push_assumption(mi, cls, method, 0, 0)) {
      registration_failed(ee, JIT_FAIL_CHA_OVERRIDE);
      return 1;
    }
    result = 0;
  }
  jit_release_cha_hold(ee);
  return result;
}

// Call it once mi->code_start is known. Entries registered with a start of their own keep it.
// Resetting the count makes a later UnRegistCodeInfo do nothing to these entries, while the
// pointer array stays for reuse.
int Prolog_RegistCodeInfo(minfo *mi) {
  auto *t = static_cast<cha_patch_table *>(mi->cha_patches);
  if (!t) return 0;
  ExecEnv *ee = lock_cha();
  uint64_t start = reinterpret_cast<uint64_t>(mi->code_start);
  for (uint32_t i = 0; i < t->count; i++)
    if (!t->entries[i]->code_start) t->entries[i]->code_start = start;
  t->count = 0;
  jit_release_cha_hold(ee);
  return 0;
}

int UnRegistCodeInfo(minfo *mi) {
  auto *t = static_cast<cha_patch_table *>(mi->cha_patches);
  if (!t) return 0;
  ExecEnv *ee = lock_cha();
  // The entry stays in its table with code_mb cleared. Removing it would shift the entries behind
  // it, and the contexts' pointers to those would go wrong.
  for (uint32_t i = 0; i < t->count; i++) t->entries[i]->code_mb = nullptr;
  t->count = 0;
  jit_release_cha_hold(ee);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sets and entry tables.

namespace {

// A new set of either kind for method, with a table of 8 entries; not listed yet.
template <typename Set>
Set *new_set(const cha_t *cha, MethodBlock *method) {
  void *set, *table;
  // The set and its table come from one call, but add_entry frees the table alone when it first
  // grows, so the table must be a block that cha_free accepts by itself.
  if (!cha || !cha_alloc2(&set, sizeof(Set), &table, kInitialSetEntries * sizeof(codeinfo)))
    return nullptr;
  auto *s = static_cast<Set *>(set);
  memset(s, 0, sizeof *s);
  s->method = method;
  s->capacity = kInitialSetEntries;
  s->table = static_cast<codeinfo *>(table);
  return s;
}

}  // namespace

// Does not look for an existing set, so search first to avoid duplicates. The new set goes to the
// head of the list on the record of the method's class, and callers hold the database while this
// runs.
applies2set_t *alloc_applies2set_t(void *, MethodBlock *method, ClassBlock *key, uint32_t valid) {
  cha_t *cha = record_of(method->clazz);
  auto *set = new_set<applies2set_t>(cha, method);
  if (!set) return nullptr;
  set->valid = valid;
  set->key = key;
  set->next = cha->applies;
  cha->applies = set;
  return set;
}

applies2set_t *search_applies2set_t(MethodBlock *method, ClassBlock *key) {
  cha_t *cha = record_of(method->clazz);
  for (applies2set_t *s = cha ? cha->applies : nullptr; s; s = s->next) {
    // A null key is a value of its own, meaning any receiver, and not a wildcard: a search for a
    // class does not find the null-key set, nor the reverse.
    if (s->key != key || !same_method(s->method, method)) continue;
    // Searching has a side effect: a set found on an open record is voided on the spot, so whoever
    // reads valid afterwards sees 0.
    if (cha->open) s->valid = 0;
    return s;
  }
  return nullptr;
}

unloadset_t *alloc_unloadset_t(void *, MethodBlock *method) {
  cha_t *cha = record_of(method->clazz);
  auto *set = new_set<unloadset_t>(cha, method);
  if (!set) return nullptr;
  set->next = cha->unloads;
  cha->unloads = set;
  return set;
}

// Unload sets have no key or valid flag, so a method has a single set whatever the receiver, and
// an open record does not affect it.
unloadset_t *search_unloadset_t(MethodBlock *method) {
  cha_t *cha = record_of(method->clazz);
  for (unloadset_t *s = cha ? cha->unloads : nullptr; s; s = s->next)
    if (same_method(s->method, method)) return s;
  return nullptr;
}

int add_applies2set_codeinfo(minfo *mi, applies2set_t *set, void *patch_addr, uint32_t word,
                             MethodBlock *code_mb, void *code_start) {
  // new_set already supplied 8 entries, so the first growth goes to 12.
  return add_entry(mi, &set->table, &set->capacity, &set->count, kInitialSetEntries, patch_addr,
                   word, code_mb, code_start);
}

int add_unloadset_codeinfo(minfo *mi, unloadset_t *set, void *patch_addr, uint32_t word,
                           MethodBlock *code_mb, void *code_start) {
  return add_entry(mi, &set->table, &set->capacity, &set->count, kInitialSetEntries, patch_addr,
                   word, code_mb, code_start);
}

int add_classoverride_codeinfo(minfo *mi, cha_t *cha, void *patch_addr, uint32_t word,
                               MethodBlock *code_mb, void *code_start) {
  // These tables belong to the class record itself and have no set around them. One with capacity
  // 0 gets its first 2 entries here.
  return add_entry(mi, &cha->classoverride, &cha->classoverride_capacity, &cha->n_classoverride,
                   kInitialClassEntries, patch_addr, word, code_mb, code_start);
}

int add_classunload_codeinfo(minfo *mi, cha_t *cha, void *patch_addr, uint32_t word,
                             MethodBlock *code_mb, void *code_start) {
  return add_entry(mi, &cha->classunload, &cha->classunload_capacity, &cha->n_classunload,
                   kInitialClassEntries, patch_addr, word, code_mb, code_start);
}

// Remembers which database entries this compilation made, so that Prolog_RegistCodeInfo can
// complete them or UnRegistCodeInfo can disown them. Without a context there is nothing to
// remember, and that counts as success.
int add_codeinfo_table(minfo *mi, codeinfo *entry) {
  if (!mi) return 0;
  auto *t = static_cast<cha_patch_table *>(mi->cha_patches);
  if (!t) {
    t = static_cast<cha_patch_table *>(jit_wmem_alloc(0, mi->wmem, sizeof(cha_patch_table)));
    if (!t) return 1;
    memset(t, 0, sizeof *t);
    mi->cha_patches = t;
  }
  if (t->count == t->capacity) {
    uint32_t grown = t->capacity ? t->capacity * 3 / 2 : kFirstPatchTable;
    auto *e = static_cast<codeinfo **>(jit_wmem_alloc(0, mi->wmem, grown * sizeof(codeinfo *)));
    if (!e) return 1;
    if (t->count) memcpy(e, t->entries, t->count * sizeof(codeinfo *));
    // The old array is not freed here; it came from the context's work memory, as does the new
    // one.
    t->entries = e;
    t->capacity = grown;
  }
  t->entries[t->count++] = entry;
  return 0;
}

// Moves pointers by index: one to old_table + 5 becomes new_table + 5. Pointers outside the old
// range belong to other tables and are left alone. Only addresses are compared, and a null old
// table, as on first growth, changes nothing.
void fix_codeinfo_table(minfo *mi, codeinfo *old_table, uint64_t n, codeinfo *new_table) {
  auto *t = mi ? static_cast<cha_patch_table *>(mi->cha_patches) : nullptr;
  for (uint32_t i = 0; t && old_table && i < t->count; i++)
    if (t->entries[i] >= old_table && t->entries[i] < old_table + n)
      t->entries[i] = new_table + (t->entries[i] - old_table);
}
