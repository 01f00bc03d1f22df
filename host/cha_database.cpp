// The class-hierarchy database: registration of loaded classes with their override bits, the
// invalidation of the dependency sets a new class breaks, and the removal of freed classes.
#include <cstring>

#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "vmrecords.h"

uint32_t jitChaLockCount = 0;
cha_t *cha_all_records = nullptr;

namespace {

constexpr uint32_t kVmBlockStageWord = 5400;  // u32 initialisation-stage word of the VM block
constexpr uint64_t kInitialSubs = 4;

ExecEnv *current_ee() { return static_cast<ExecEnv *>(vamo_EE()); }

bool is_interface(const ClassBlock *cb) { return (cb->access & ACC_INTERFACE) != 0; }

// The k-th direct interface of cb: its resolved constant-pool entry, or 0.
ClassBlock *direct_interface(const ClassBlock *cb, int k) {
  uint64_t *cp = cb->constantpool;
  if (!cp || !cb->interfaces) return nullptr;
  uint16_t index = cb->interfaces[k];
  if (!(cp_tags(cp)[index] & CP_RESOLVED)) return nullptr;
  return reinterpret_cast<ClassBlock *>(cp[index]);
}

// A new record for cb (all zero but the class and an empty subs array of 4), linked into the list
// of all records and published in cb.cha.
cha_t *alloc_cha_t(ClassBlock *cb) {
  void *record, *subs;
  if (!cha_alloc2(&record, sizeof(cha_t), &subs, kInitialSubs * sizeof(cha_t *))) return nullptr;
  auto *cha = static_cast<cha_t *>(record);
  memset(cha, 0, sizeof *cha);
  cha->cb = cb;
  cha->subs_capacity = kInitialSubs;
  cha->subs = static_cast<cha_t **>(subs);
  cha->all_next = cha_all_records;
  if (cha_all_records) cha_all_records->all_prev = cha;
  cha_all_records = cha;
  cb->cha = cha;
  return cha;
}

// The override bits, one per method-table slot, all clear. 1 without memory.
int set_cha_t(cha_t *cha) {
  uint64_t words = (uint64_t(cha->cb->methodtable_size) + 31) / 32;
  if (cha->override_bits && cha->n_bits_words != words) {
    cha_free(cha->override_bits);
    cha->override_bits = nullptr;
    cha->n_bits_words = 0;
  }
  if (words && !cha->override_bits) {
    cha->override_bits = static_cast<uint32_t *>(cha_alloc(words * 4));
    if (!cha->override_bits) return 1;
  }
  cha->n_bits_words = words;
  if (words) memset(cha->override_bits, 0, words * 4);
  return 0;
}

bool listed(const cha_t *in, const cha_t *cha) {
  for (uint64_t i = 0; i < in->n_subs; i++)
    if (in->subs[i] == cha) return true;
  return false;
}

// Appends cha to into.subs, growing the array by half when it is full. A record that existed
// before its class was added (a retry, or a record made for a superclass) may be listed already.
int add_subcp(cha_t *into, cha_t *cha, bool may_be_listed) {
  if (may_be_listed && listed(into, cha)) return 0;
  if (into->n_subs == into->subs_capacity) {
    uint64_t capacity = into->subs_capacity ? into->subs_capacity * 3 / 2 : kInitialSubs;
    auto *subs = static_cast<cha_t **>(cha_alloc(capacity * sizeof(cha_t *)));
    if (!subs) return 1;
    if (into->n_subs) memcpy(subs, into->subs, into->n_subs * sizeof(cha_t *));
    cha_free(into->subs);
    into->subs = subs;
    into->subs_capacity = capacity;
  }
  into->subs[into->n_subs++] = cha;
  return 0;
}

// Removes cha from from.subs when it is listed there: the last entry takes its place.
void remove_sub(cha_t *from, const cha_t *cha) {
  for (uint64_t i = 0; i < from->n_subs; i++) {
    if (from->subs[i] != cha) continue;
    from->subs[i] = from->subs[--from->n_subs];
    from->subs[from->n_subs] = nullptr;
    return;
  }
}

// cha joins the subs of the record of each direct interface of its class (made when missing).
int add_implcp(cha_t *cha, bool may_be_listed) {
  ClassBlock *cb = cha->cb;
  for (int k = 0; k < cb->n_interfaces; k++) {
    ClassBlock *ic = direct_interface(cb, k);
    if (!ic) continue;
    auto *icha = static_cast<cha_t *>(ic->cha);
    if (!icha && !(icha = alloc_cha_t(ic))) return 1;
    if (add_subcp(icha, cha, may_be_listed)) return 1;
  }
  return 0;
}

// Every interface the class implements (its interface table, its own entry skipped) counts one
// implementor more; an interface with a second implementor loses its dependency sets.
void check_implcp(cha_t *cha) {
  ClassBlock *cb = cha->cb;
  Itable *it = cb->itable;
  for (uint32_t i = 0; it && i < it->count; i++) {
    ClassBlock *ic = it->entries[i].iface;
    if (!ic || ic == cb) continue;
    auto *icha = static_cast<cha_t *>(ic->cha);
    if (!icha) continue;
    icha->n_implementors += 1;
    if (icha->n_implementors > 1)
      while (icha->applies) invalidate_applies2set(ic, icha->applies);
  }
}

bool breaks(ClassBlock *cls, const applies2set_t *set, ExecEnv *ee) {
  if (!set->key) return true;
  if (vamo_is_subclass_of) return vamo_is_subclass_of(cls, set->key, ee) != 0;
  return is_subclass(set->key, cls) != 0;
}

// The sets of ancestor a that the new class breaks: those about a slot it overrides, for any
// receiver or for receivers of a class above it.
void check_applies2set(cha_t *cha, ClassBlock *a, ExecEnv *ee) {
  auto *acha = static_cast<cha_t *>(a->cha);
  if (!acha) return;
  if (cha->n_subs) invalidate_classoverrideset_codeinfo(cha);
  for (applies2set_t *set = acha->applies; set;) {
    if (cha_override_bit(cha, set->method->mt_index) && breaks(cha->cb, set, ee))
      set = invalidate_applies2set(a, set);
    else
      set = set->next;
  }
}

// A class that could not be added (memory ran out) must still break what it may break: every set
// of its ancestors it could affect is invalidated as if it overrode every slot, it counts as an
// implementor of its interfaces, and, unless its record is listed with its superclass's (where
// the walks see it as not registered), the superclass's record stops granting direct binding.
void add_failed(ClassBlock *cb) {
  ExecEnv *ee = current_ee();
  for (ClassBlock *a = cb->superclass; a; a = a->superclass) {
    auto *acha = static_cast<cha_t *>(a->cha);
    for (applies2set_t *set = acha ? acha->applies : nullptr; set;)
      set = breaks(cb, set, ee) ? invalidate_applies2set(a, set) : set->next;
  }
  auto *cha = static_cast<cha_t *>(cb->cha);
  if (cha) check_implcp(cha);
  ClassBlock *s = cb->superclass;
  auto *scha = s ? static_cast<cha_t *>(s->cha) : nullptr;
  if (scha && !is_interface(cb) && !(cha && listed(scha, cha))) scha->open = 1;
}

// Writes the entry's word when its site still lies in the body that registered it. The registry
// stays read-locked from the lookup through the write, so the body cannot be freed between them.
bool patch_if_live(const codeinfo *e) {
  void *ee = current_ee();
  cc_read_lock_md(ee);
  bool live = cha_mb_match(e) != nullptr;
  if (live)
    jit_compile_stages.CallBackInvalidateCode(reinterpret_cast<void *>(e->patch_addr),
                                              e->patch_word);
  cc_read_unlock_md(ee);
  return live;
}

void patch_table(codeinfo *table, uint64_t n) {
  for (uint64_t i = 0; i < n; i++)
    if (table[i].code_mb) patch_if_live(&table[i]);
}

uint32_t init_stage() {
  ExecEnv *ee = current_ee();
  if (!ee || !ee->vm_block) return 0;
  uint32_t stage;
  memcpy(&stage, static_cast<char *>(ee->vm_block) + kVmBlockStageWord, 4);
  return stage;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers.

bool cha_disabled() { return optionsSet[0] && queryOption("NCHA"); }

bool cha_closed(const cha_t *cha) { return cha && cha->registered && !cha->open; }

bool cha_override_bit(const cha_t *cha, uint32_t slot) {
  if (!cha->override_bits || slot / 32 >= cha->n_bits_words) return false;
  return (cha->override_bits[slot / 32] & (0x80000000u >> (slot % 32))) != 0;
}

MethodBlock *cha_slot_method(const ClassBlock *cb, uint32_t slot) {
  const MethodTable *mt = cb->methodtable;
  return mt && slot < mt->nslots ? mt->slots[slot] : nullptr;
}

void *cha_alloc(uint64_t bytes) { return jit_mem_alloc(bytes, JIT_MEM_CHA); }

void cha_free(void *block) {
  if (block) jit_mem_free(block);
}

bool cha_alloc2(void **a, uint64_t a_bytes, void **b, uint64_t b_bytes) {
  *a = cha_alloc(a_bytes);
  *b = cha_alloc(b_bytes);
  if (*a && *b) return true;
  cha_free(*a);
  cha_free(*b);
  *a = *b = nullptr;
  return false;
}

cha_t *search_cha_t(ClassBlock *cb) { return static_cast<cha_t *>(cb->cha); }

int FindLoadedClassName(ClassBlock *cb) { return init_stage() != 0 && cb->loader_index == 0; }

int is_subclass(ClassBlock *super, ClassBlock *cls) {
  for (ClassBlock *c = cls; c; c = c->superclass)
    if (c == super) return 1;
  return 0;
}

void jit_terminate_cha() {}

// ---------------------------------------------------------------------------------------------
// Adding a class.

int AddClass(ClassBlock *cb, int, int, int check_status, int binclass_held) {
  if (cha_disabled()) return 0;
  if (check_status && !(__atomic_load_n(&cb->status, __ATOMIC_RELAXED) & CLASS_LINKED)) return 0;
  ExecEnv *ee = current_ee();
  if (!binclass_held) jit_monitor_enter(ee, vamo_binclass_lock);
  jit_take_cha_hold(ee);
  int r = Locked_AddClass(cb);
  jit_release_cha_hold(ee);
  if (!binclass_held) jit_monitor_exit(ee, vamo_binclass_lock);
  return r;
}

int Locked_AddClass(ClassBlock *cb) {
  ExecEnv *ee = current_ee();
  jit_take_cha_hold(ee);
  int r = AllocateClass(cb);
  if (r == 0) RegistClass(cb);
  else add_failed(cb);
  jit_release_cha_hold(ee);
  return r;
}

int AllocateClass(ClassBlock *cb) {
  auto *cha = static_cast<cha_t *>(cb->cha);
  if (cha && cha->registered) return 0;
  bool existed = cha != nullptr;
  if (!cha && !(cha = alloc_cha_t(cb))) return 1;
  if (set_cha_t(cha)) return 1;
  ClassBlock *s = cb->superclass;
  if (!s) return 0;
  auto *scha = static_cast<cha_t *>(s->cha);
  if (!scha && !(scha = alloc_cha_t(s))) return 1;
  if (!is_interface(cb) && add_subcp(scha, cha, existed)) return 1;
  return add_implcp(cha, existed);
}

int RegistClass(ClassBlock *cb) {
  auto *cha = static_cast<cha_t *>(cb->cha);
  if (!cha || cha->registered) return 0;
  cha->registered = 1;
  if (ClassBlock *s = cb->superclass) {
    check_implcp(cha);
    if (is_interface(cb)) {
      if (FindLoadedClassName(cb)) cha->open = 1;
      return 0;
    }
    // A slot is the class's own when it holds a non-abstract method that its superclass's slot
    // does not hold, or a slot the superclass does not have (an empty one included). The bits
    // come from the VM's method tables, whether or not the superclass is registered yet.
    uint32_t inherited = s->methodtable ? s->methodtable_size : 0;
    for (uint32_t i = 0; i < cb->methodtable_size && i / 32 < cha->n_bits_words; i++) {
      MethodBlock *m = cha_slot_method(cb, i);
      bool own = i < inherited ? m && m != cha_slot_method(s, i) && !(m->access & ACC_ABSTRACT)
                               : !m || !(m->access & ACC_ABSTRACT);
      uint32_t bit = 0x80000000u >> (i % 32);
      if (own) cha->override_bits[i / 32] |= bit;
      else cha->override_bits[i / 32] &= ~bit;
    }
    ExecEnv *ee = current_ee();
    for (ClassBlock *a = s; a; a = a->superclass) check_applies2set(cha, a, ee);
  }
  if (FindLoadedClassName(cb)) cha->open = 1;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Invalidation.

applies2set_t *invalidate_applies2set(ClassBlock *cb, applies2set_t *set) {
  auto *cha = static_cast<cha_t *>(cb->cha);
  if (!cha) return nullptr;
  applies2set_t **p = &cha->applies;
  while (*p && *p != set) p = &(*p)->next;
  if (!*p) return nullptr;
  applies2set_t *next = set->next;
  *p = next;
  invalidate_applies2set_codeinfo(set);
  cha_free(set);
  return next;
}

void invalidate_applies2set_codeinfo(applies2set_t *set) {
  for (uint64_t i = 0; i < set->count; i++) {
    codeinfo *e = &set->table[i];
    if (!e->code_mb) continue;
    if (e->patch_addr) {
      if (patch_if_live(e)) e->code_mb = nullptr;
    } else if (cha_codemb_match(e)) {
      MethodBlock *mb = e->code_mb;
      e->code_mb = nullptr;
      recompile_mb_invoker(nullptr, mb);
    }
  }
  cha_free(set->table);
  set->table = nullptr;
  set->count = set->capacity = 0;
}

void invalidate_unloadset_codeinfo(cha_t *, unloadset_t *set) {
  patch_table(set->table, set->count);
}

void invalidate_classoverrideset_codeinfo(cha_t *cha) {
  patch_table(cha->classoverride, cha->n_classoverride);
}

void invalidate_classunloadset_codeinfo(cha_t *cha) {
  patch_table(cha->classunload, cha->n_classunload);
}

MethodBlock *cha_mb_match(const codeinfo *e) {
  cc_info *r = search_committed_code0(reinterpret_cast<void *>(e->patch_addr));
  return r && r->mb == e->code_mb && r->start == e->code_start ? r->mb : nullptr;
}

int cha_codemb_match(const codeinfo *e) {
  cc_info *r = search_committed_code0(e->code_mb->compiled_entry);
  return r && r->start == e->code_start ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Removing a class.

void DeleteClass(ClassBlock *cb) {
  if (cha_disabled()) return;
  ExecEnv *ee = current_ee();
  jit_take_cha_hold(ee);
  Locked_DeleteClass(cb);
  jit_release_cha_hold(ee);
}

void Locked_DeleteClass(ClassBlock *cb) {
  if (cha_disabled() || !cb->cha) return;
  ExecEnv *ee = current_ee();
  jit_take_cha_hold(ee);
  auto *cha = static_cast<cha_t *>(cb->cha);
  // The class's own sets go unpatched: no receiver of the class can exist any more.
  while (applies2set_t *set = cha->applies) {
    cha->applies = set->next;
    cha_free(set->table);
    cha_free(set);
  }
  // Code that depends on the class staying loaded is patched.
  invalidate_classunloadset_codeinfo(cha);
  while (unloadset_t *set = cha->unloads) {
    cha->unloads = set->next;
    invalidate_unloadset_codeinfo(cha, set);
    cha_free(set->table);
    cha_free(set);
  }
  cha_free(cha->classoverride);
  cha_free(cha->classunload);
  // Out of the records that list it: only where it is listed, only records that exist.
  ClassBlock *s = cb->superclass;
  if (!is_interface(cb) && s && s->cha) remove_sub(static_cast<cha_t *>(s->cha), cha);
  for (int k = 0; k < cb->n_interfaces; k++) {
    ClassBlock *ic = direct_interface(cb, k);
    if (ic && is_interface(ic) && ic->cha) remove_sub(static_cast<cha_t *>(ic->cha), cha);
  }
  if (cha->all_prev) cha->all_prev->all_next = cha->all_next;
  else cha_all_records = cha->all_next;
  if (cha->all_next) cha->all_next->all_prev = cha->all_prev;
  cha_free(cha->subs);
  cha_free(cha->override_bits);
  cha_free(cha);
  cb->cha = nullptr;
  jit_release_cha_hold(ee);
}

// ---------------------------------------------------------------------------------------------
// Entries of a body that will never run.

void cha_disable_body_entries(MethodBlock *mb, void *code_start) {
  if (cha_disabled()) return;
  ExecEnv *ee = current_ee();
  jit_take_cha_hold(ee);
  uint64_t start = reinterpret_cast<uint64_t>(code_start);
  auto disable = [&](codeinfo *table, uint64_t n) {
    for (uint64_t i = 0; i < n; i++)
      if (table[i].code_mb == mb && table[i].code_start == start) table[i].code_mb = nullptr;
  };
  for (cha_t *r = cha_all_records; r; r = r->all_next) {
    for (applies2set_t *s = r->applies; s; s = s->next) disable(s->table, s->count);
    for (unloadset_t *s = r->unloads; s; s = s->next) disable(s->table, s->count);
    disable(r->classoverride, r->n_classoverride);
    disable(r->classunload, r->n_classunload);
  }
  jit_release_cha_hold(ee);
}
