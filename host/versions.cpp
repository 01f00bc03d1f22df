// Version records, call contexts and the freeing of a method's persistent compile data.
#include "host/versions.h"

#include <cstring>

#include "host/code_memory.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/pdata.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

// Keeps, per method, a list of compiled versions and a tree of call contexts, both hanging from
// the element at mb->pdata, and answers from them whether a compilation request is already
// satisfied. New records are filled completely and then linked at the front with a release store,
// so a reader that starts with an acquire load sees finished records. Changes to the context tree
// run under mcc_pdata_lock_key, which initialize_mcc_info_operation must have set up before.
// free_pdata takes everything apart again, mostly through delayed freeing. The last part derives
// parameter layouts from a method's signature into memory of the compilation's work pool.
void *mcc_pdata_lock_key = nullptr;
uint32_t _mcc_info_age = 0;

namespace {

// Only looks: a method without an element gives null and none is made, so the queries and freeing
// routines leave untouched methods as they are.
pdata *head_of(MethodBlock *mb) {
  return static_cast<pdata *>(__atomic_load_n(&mb->pdata, __ATOMIC_ACQUIRE));
}

ExecEnv *current_ee() { return vamo_EE ? static_cast<ExecEnv *>(vamo_EE()) : nullptr; }

// Copies n entries to dst; an entry that owns a constant copy gets the next one from *consts.
void copy_entries(cvspec_entry *dst, const cvspec_entry *const *src, int n, bool copy_all_constants,
                  cvspec_const **consts) {
  // The constant cursor is passed by address, so successive calls for the three entry arrays carve
  // their copies from one shared run of constants without overlap.
  for (int i = 0; i < n; i++) {
    // An entry that gets no copy keeps the source's constant pointer as it stands.
    dst[i] = *src[i];
    if (copy_all_constants || src[i]->kind == CVSPEC_KIND_CONST) {
      cvspec_const *c = (*consts)++;
      // Zeroed first, so an entry with a null constant still ends up pointing at a valid, all-zero
      // copy.
      memset(c, 0, sizeof *c);
      if (src[i]->constant) *c = *static_cast<const cvspec_const *>(src[i]->constant);
      dst[i].constant = c;
    }
  }
}

// A chain of n new records (one allocation) for pairs[0..n): each record's sub-list word is the
// next record. Null without memory.
mccinfo *new_chain(const mcsinfo *pairs, int n, int flags) {
  auto *r = static_cast<mccinfo *>(jit_mem_alloc(sizeof(mccinfo) * n, JIT_MEM_PERSISTENT));
  if (!r) return nullptr;
  for (int j = 0; j < n; j++) {
    r[j].sub = j + 1 < n ? &r[j + 1] : nullptr;
    r[j].mb = pairs[j].mb;
    r[j].site = pairs[j].site;
    // The caller's own MCC_FIRST bit is masked out and the bit set on record 0 alone, since
    // free_mcc_info frees exactly the records that carry it. With n = 3, records 0, 1 and 2 form
    // three levels, and freeing record 0 returns all of them.
    r[j].flags = static_cast<uint16_t>((flags & ~MCC_FIRST) | (j == 0 ? MCC_FIRST : 0));
    r[j].age = static_cast<uint16_t>(_mcc_info_age);
    r[j].next = nullptr;
  }
  return r;
}

// Adds the path below `level` (the walk starts at pairs[0] under level's children). Answers 1 when
// something was added.
int add_below(mccinfo *level, const mcsinfo *pairs, int n, int flags) {
  // Follows the existing levels as far as they match and adds only the rest. If the path is A, B,
  // C and A and B are present, i stops at 2 and one record for C goes below B. A result of 0 can
  // still have changed the tree, because get_same_call_site may widen a record's site on the way.
  int i = 0;
  while (i < n) {
    mcsinfo pair = pairs[i];
    mccinfo *found = get_same_call_site(level->sub, &pair);
    if (!found) break;
    level = found;
    i++;
  }
  if (i == n) return 0;
  mccinfo *chain = new_chain(pairs + i, n - i, flags);
  if (!chain) return 0;
  // The older siblings must be attached before the store publishes the chain, or a concurrent
  // reader would lose them.
  chain->next = level->sub;
  __atomic_store_n(&level->sub, chain, __ATOMIC_RELEASE);
  return 1;
}

// The method's root record, made (age 0) with its element when missing; null without memory.
mccinfo *root_for(MethodBlock *mb, int site, int flags, bool *made) {
  *made = false;
  pdata *head = pdata_head_for(mb);
  if (!head) return nullptr;
  auto *root = static_cast<mccinfo *>(head->call_contexts);
  if (root) return root;
  mcsinfo self{mb, site, 0};
  root = new_chain(&self, 1, flags);
  if (!root) return nullptr;
  // Replaces the age stamp from new_chain: on a root this field is a counter, which the callers
  // raise.
  root->age = 0;
  __atomic_store_n(&head->call_contexts, root, __ATOMIC_RELEASE);
  *made = true;
  return root;
}

int register_path(const mcsinfo *pairs, int n, int flags) {
  if (!pairs || n <= 0 || !pairs[0].mb) return 0;
  bool made;
  mccinfo *root = root_for(pairs[0].mb, pairs[0].site, flags, &made);
  if (!root) return 0;
  // The root stands for pairs[0], so the walk starts with the second pair.
  int added = add_below(root, pairs + 1, n - 1, flags);
  // A new root counts as one path even if the path names only the method. For example, the first
  // path gives age 1, a second different one age 2, and repeating it leaves 2 and answers 0.
  if (made) {
    root->age = 1;
    return 1;
  }
  if (added) root->age++;
  return added;
}

// Copies the records of `list` (and their levels) below `level` where they are missing.
int merge_into(mccinfo *level, mccinfo *list, int flags) {
  int added = 0;
  for (mccinfo *s = list; s; s = s->next) {
    mcsinfo pair{s->mb, s->site, 0};
    mccinfo *d = get_same_call_site(level->sub, &pair);
    if (!d) {
      // Each missing record is its own allocation and carries MCC_FIRST, so it is freed
      // separately. If memory runs out, what is already linked stays and is counted.
      d = new_chain(&pair, 1, flags);
      if (!d) return added;
      d->next = level->sub;
      __atomic_store_n(&level->sub, d, __ATOMIC_RELEASE);
      added++;
    }
    added += merge_into(d, s->sub, flags);
  }
  return added;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Version records.

int register_a_version_info_to_manager(minfo *mi) {
  crinfo *cr = mi->crinfo;
  MethodBlock *mb = mi->mb;
  auto *spec = static_cast<const cvspec_entry *>(cr->spec);
  auto *spec2 = static_cast<const cvspec_entry *>(cr->spec2);
  int c1 = cr->n_spec > 0 && spec ? cr->n_spec : 0;
  int c2 = cr->n_spec2 > 0 && spec2 ? cr->n_spec2 : 0;

  // The three arrays, as pointers into the request's lists.
  int n1 = 0, n2 = 0, n3 = 0, n_const = 0;
  // A specialised request splits its first list by CVSPEC_SECOND and takes the second list as the
  // third array; any other kind has just the third array, filled from the first list.
  if (cr->kind == CR_KIND_SPECIALIZED) {
    for (int i = 0; i < c1; i++) {
      if (spec[i].flags & CVSPEC_SECOND) n2++;
      else n1++;
      if (spec[i].kind == CVSPEC_KIND_CONST) n_const++;
    }
    n3 = c2;
  } else {
    n3 = c1;
  }
  // Must equal the number of copies copy_entries will take, as the block has no slack. With three
  // specialisation entries, one in the second array and one constant, plus two in spec2, there are
  // 5 entries and 3 constants: 5 * 40 + 3 * 16 = 248 bytes after the record.
  n_const += n3;
  uint64_t size = sizeof(cvinfo) + uint64_t(n1 + n2 + n3) * sizeof(cvspec_entry) +
                  uint64_t(n_const) * sizeof(cvspec_const);
  auto *v = static_cast<cvinfo *>(jit_mem_alloc(size, JIT_MEM_PERSISTENT));
  if (!v) return 1;
  memset(v, 0, sizeof *v);
  v->kind = cr->kind;
  v->level = cr->optlevel;
  v->options[0] = cr->options[0];
  v->options[1] = cr->options[1];
  v->n_contexts = cr->n_paths;
  v->flags = static_cast<int16_t>(cr->flags & 0xffff);
  v->entry = reinterpret_cast<uint64_t>(cr->latest_entry);
  v->first_entry = reinterpret_cast<uint64_t>(cr->first_entry);
  v->third = reinterpret_cast<uint64_t>(cr->entry_copy);

  auto *arrays = reinterpret_cast<cvspec_entry *>(v + 1);
  auto *consts = reinterpret_cast<cvspec_const *>(arrays + n1 + n2 + n3);
  // The extra element keeps each array's length above zero when its list is empty.
  const cvspec_entry *src1[n1 + 1], *src2[n2 + 1], *src3[n3 + 1];
  int k1 = 0, k2 = 0;
  const cvspec_entry *third = cr->kind == CR_KIND_SPECIALIZED ? spec2 : spec;
  if (cr->kind == CR_KIND_SPECIALIZED)
    for (int i = 0; i < c1; i++) {
      if (spec[i].flags & CVSPEC_SECOND) src2[k2++] = &spec[i];
      else src1[k1++] = &spec[i];
    }
  for (int i = 0; i < n3; i++) src3[i] = &third[i];
  v->n_spec = static_cast<int16_t>(n1);
  v->spec = n1 ? arrays : nullptr;
  v->n_spec2 = static_cast<int16_t>(n2);
  v->spec2 = n2 ? arrays + n1 : nullptr;
  v->n_params = static_cast<int16_t>(n3);
  v->params = n3 ? arrays + n1 + n2 : nullptr;
  copy_entries(arrays, src1, n1, false, &consts);
  copy_entries(arrays + n1, src2, n2, false, &consts);
  copy_entries(arrays + n1 + n2, src3, n3, true, &consts);

  pdata *head = pdata_head_for(mb);
  if (!head) {
    // No other thread can have seen the record yet, so it is freed at once and not through delayed
    // freeing.
    jit_mem_free(v);
    return 1;
  }
  // The list head is read and then stored without a compare-and-swap, so two registrations for the
  // same method must not overlap, or one record would drop out.
  v->next = static_cast<cvinfo *>(head->version_list);
  __atomic_store_n(&head->version_list, v, __ATOMIC_RELEASE);
  return 0;
}

cvinfo *jit_current_version(MethodBlock *mb) {
  pdata *head = head_of(mb);
  return head ? static_cast<cvinfo *>(__atomic_load_n(&head->version_list, __ATOMIC_ACQUIRE))
              : nullptr;
}

// The flags test compares the whole field, not a bit: a record with flags 8 is passed over, one
// with flags 9 is accepted.
cvinfo *get_last_specialized_cvinfo(MethodBlock *mb) {
  for (cvinfo *v = jit_current_version(mb); v; v = v->next)
    if (v->kind == CR_KIND_SPECIALIZED && v->level == CR_LEVEL_FULL && v->flags != 8) return v;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Freeing.

namespace {

// Impact-analysis record: link, kind word; a kind-4 record owns the block in its third word.
struct impact_record {
  impact_record *next;
  uint32_t kind;
  uint32_t pad;
  void *owned;
};
constexpr uint32_t IMPACT_OWNS_BLOCK = 4;
constexpr uint8_t SUMMARY_ESCAPE = 5;
constexpr uint8_t SUMMARY_OWNED = 8;

}  // namespace

void free_impact_from_pdata(MethodBlock *mb) {
  pdata *head = head_of(mb);
  if (!head) return;
  auto *r = static_cast<impact_record *>(head->impact_list);
  head->impact_list = nullptr;
  while (r) {
    // The link is read before the record is handed to the freeing routine, and the owned block
    // goes before the record that points to it.
    impact_record *next = r->next;
    if (r->kind == IMPACT_OWNS_BLOCK && r->owned) jit_mem_delayed_free2(r->owned);
    jit_mem_delayed_free2(r);
    r = next;
  }
}

void free_ll_from_padata(MethodBlock *mb) {
  pdata *head = head_of(mb);
  if (!head) return;
  pdata_elem *e = head->summary_list;
  head->summary_list = nullptr;
  while (e) {
    pdata_elem *next = e->next;
    // The payload's contents are released first, while the element holding them is still intact.
    // Elements of kinds other than these two are only unlinked here.
    if (e->kind == SUMMARY_ESCAPE) fsea_pdata_free(pdata_payload_of(e));
    if (e->kind == SUMMARY_ESCAPE || e->kind == SUMMARY_OWNED) jit_mem_delayed_free2(e);
    e = next;
  }
}

void free_cvinfo_from_pdata(MethodBlock *mb) {
  pdata *head = head_of(mb);
  if (!head) return;
  auto *v = static_cast<cvinfo *>(head->version_list);
  head->version_list = nullptr;
  while (v) {
    cvinfo *next = v->next;
    // The code that mb->compiled_entry still points to is left alone; only the record describing
    // it goes.
    if (v->entry && v->entry != reinterpret_cast<uint64_t>(mb->compiled_entry))
      jit_mem_delayed_free1(reinterpret_cast<void *>(v->entry));
    jit_mem_delayed_free2(v);
    v = next;
  }
}

void free_mcc_info(mccinfo *record) {
  while (record) {
    // All three fields are read before anything is freed. The deeper levels go first because they
    // may lie in the same block as this record, and a record without MCC_FIRST goes with the block
    // of the record above it. Recursion is only as deep as the tree; siblings are handled by the
    // loop.
    mccinfo *next = record->next;
    mccinfo *sub = record->sub;
    bool first = record->flags & MCC_FIRST;
    free_mcc_info(sub);
    if (first) jit_mem_delayed_free2(record);
    record = next;
  }
}

int free_pdata(MethodBlock *mb) {
  pdata *head = head_of(mb);
  if (!head) return 0;
  // These helpers find the element again through mb->pdata, so that pointer may be cleared only
  // after they have run.
  free_impact_from_pdata(mb);
  free_ll_from_padata(mb);
  free_cvinfo_from_pdata(mb);
  auto *root = static_cast<mccinfo *>(head->call_contexts);
  head->call_contexts = nullptr;
  free_mcc_info(root);
  if (head->extra_block) {
    jit_mem_free(head->extra_block);
    head->extra_block = nullptr;
  }
  __atomic_store_n(&mb->pdata, nullptr, __ATOMIC_RELEASE);
  jit_mem_delayed_free2(head);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Call contexts.

void initialize_mcc_info_operation() {
  long size = vamo_sysMonitorSizeof ? vamo_sysMonitorSizeof() : 0;
  if (size <= 0) return;
  void *mon = jit_mem_alloc(uint64_t(size), JIT_MEM_REPORT);
  if (!mon) return;
  memset(mon, 0, uint64_t(size));
  if (vamo_monitorInit) vamo_monitorInit(current_ee(), mon, "VAMO MCC_PDATA lock");
  // Set last, so the key stays null if the size is unavailable or the allocation fails, and never
  // names an uninitialised block.
  mcc_pdata_lock_key = mon;
}

mccinfo *get_same_call_site(mccinfo *list, mcsinfo *pair) {
  for (mccinfo *r = list; r; r = r->next) {
    if (r->mb != pair->mb) continue;
    if (r->site == pair->site || r->site < 0 || pair->site < 0) {
      // Widening is permanent: a record for site 5 met by a pair with site -1 becomes -1 and from
      // then on matches every site of that method. Because a lookup can write, the callers here
      // hold the context lock.
      if (pair->site < 0 && r->site >= 0) r->site = pair->site;
      return r;
    }
  }
  return nullptr;
}

mccinfo *search_mccinfo(MethodBlock *key, mccinfo *record) {
  if (!record) return nullptr;
  // Compares the method only, so with several call sites of one method the first in the list is
  // returned; unlike get_same_call_site it changes nothing.
  for (mccinfo *c = record->sub; c; c = c->next)
    if (c->mb == key) return c;
  return nullptr;
}

int register_a_mcsinfo_list_to_mcc_pdata(mcsinfo *pairs, int n, int flags) {
  ExecEnv *ee = current_ee();
  jit_monitor_enter(ee, mcc_pdata_lock_key);
  int added = register_path(pairs, n, flags);
  jit_monitor_exit(ee, mcc_pdata_lock_key);
  return added;
}

int register_a_mcsinfo_pair_to_mcc_pdata(MethodBlock *mb, mcsinfo *pair, int flags, int) {
  if (!mb || !pair) return 0;
  // The method is put in front as the root's pair, with site -1, which makes this a path of length
  // two.
  mcsinfo path[2] = {{mb, -1, 0}, *pair};
  ExecEnv *ee = current_ee();
  jit_monitor_enter(ee, mcc_pdata_lock_key);
  int added = register_path(path, 2, flags);
  jit_monitor_exit(ee, mcc_pdata_lock_key);
  return added;
}

int merge_mcc_with_same_age(MethodBlock *mb, int age) {
  ExecEnv *ee = current_ee();
  jit_monitor_enter(ee, mcc_pdata_lock_key);
  pdata *head = head_of(mb);
  auto *root = head ? static_cast<mccinfo *>(head->call_contexts) : nullptr;
  int added = 0;
  // Each child of the root is a caller of mb, and what lies below it describes that caller's own
  // callers. If mb's tree holds A with B below it, B is added below the root of A. The age filter
  // applies to this first level only.
  for (mccinfo *c = root ? root->sub : nullptr; c; c = c->next) {
    if (age != 0 && c->age != age) continue;
    // A recursive method would otherwise have its tree merged into itself while it is being
    // walked.
    if (!c->mb || c->mb == mb) continue;
    bool made;
    mccinfo *caller_root = root_for(c->mb, -1, 0, &made);
    if (!caller_root) continue;
    int n = merge_into(caller_root, c->sub, 0);
    // The root's counter rises by one for each merge that added something, however many records
    // that was.
    if (made) caller_root->age = n ? 1 : 0;
    else if (n) caller_root->age++;
    added += n;
  }
  jit_monitor_exit(ee, mcc_pdata_lock_key);
  return added;
}

// ---------------------------------------------------------------------------------------------
// Version tests.

int Is_connotative_coptinfo(cvinfo *version, crinfo *request) {
  for (int i = 0; i < 2; i++)
    if (version->options[i] & ~request->options[i]) return 0;
  return 1;
}

int is_connotative_specinfo(cvinfo *, crinfo *request) {
  // The version is not consulted: a request with any specialisation entries is never covered by an
  // existing version, so the specialised case below matches general requests only.
  return request->n_spec > 0 && request->spec ? 0 : 1;
}

int is_connotative_condition(cvinfo *v, crinfo *req) {
  // An existing version covers an ordinary request if it is at least as optimised and was built
  // with at least as many contexts. Request kinds other than the two handled here answer 0.
  if (req->kind == CR_KIND_ORDINARY) {
    return v->kind == CR_KIND_ORDINARY && v->level >= req->optlevel &&
           v->n_contexts >= req->n_paths && Is_connotative_coptinfo(v, req);
  }
  if (req->kind == CR_KIND_SPECIALIZED) {
    if (v->kind != CR_KIND_SPECIALIZED) return 0;
    if (!is_connotative_specinfo(v, req)) return 0;
    return v->n_spec == 0 && v->n_spec2 == 0 && v->level >= req->optlevel &&
           Is_connotative_coptinfo(v, req);
  }
  return 0;
}

int has_existed_the_target_version(MethodBlock *mb, crinfo *request) {
  for (cvinfo *v = jit_current_version(mb); v; v = v->next)
    if (is_connotative_condition(v, request)) return 1;
  return 0;
}

int is_full_optimized_code(cc_info *record) {
  MethodBlock *mb = record->mb;
  if (!mb) return 0;
  // A method barred from recompilation counts as finished, whatever its level.
  if (mb->access & ACC_NO_RECOMPILE) return 1;
  for (cvinfo *v = jit_current_version(mb); v; v = v->next)
    if (v->entry >= record->start && v->entry <= record->end) return v->level == CR_LEVEL_FULL;
  return 0;
}

int cascade_if_specialized(void *, int on, crinfo *request) {
  if (!on) return 0;
  auto *spec = static_cast<const cvspec_entry *>(request->spec);
  for (int i = 0; spec && i < request->n_spec; i++)
    if (!(spec[i].flags & CVSPEC_SECOND) && spec[i].value == 32) return 1;
  return 0;
}

int have_efficiency_for_the_current_compilation_request() { return 1; }

// ---------------------------------------------------------------------------------------------
// Parameter information.

namespace {

// The end of the field descriptor at p (one past its last character).
const char *descriptor_end(const char *p) {
  while (*p == '[') p++;
  if (*p == 'L') {
    while (*p && *p != ';') p++;
    return *p ? p + 1 : p;
  }
  return *p ? p + 1 : p;
}

char *pool_copy(minfo *mi, const char *first, const char *last, const char *prefix,
                const char *suffix) {
  size_t np = strlen(prefix), ns = strlen(suffix), n = size_t(last - first);
  auto *s = static_cast<char *>(jit_wmem_alloc(1, mi->wmem, np + n + ns + 1));
  memcpy(s, prefix, np);
  memcpy(s + np, first, n);
  memcpy(s + np + n, suffix, ns);
  s[np + n + ns] = 0;
  return s;
}

// Argument slots and parameters of a method (the receiver of an instance method first).
void count_parameters(MethodBlock *mb, int *n_params, int *n_slots) {
  // For an instance method with signature "(IJ[D)V" this gives 4 parameters and 5 slots: receiver
  // 1, I 1, J 2, array 1. An array of D takes one slot because its first character is the bracket.
  int params = (mb->access & ACC_STATIC) ? 0 : 1, slots = params;
  const char *p = mb->signature ? mb->signature : "()V";
  if (*p == '(') p++;
  while (*p && *p != ')') {
    slots += (*p == 'J' || *p == 'D') ? 2 : 1;
    params++;
    p = descriptor_end(p);
  }
  *n_params = params;
  *n_slots = slots;
}

}  // namespace

char *setup_param_sig_type(minfo *mi) {
  MethodBlock *mb = mi->mb;
  int n_params, n_slots;
  count_parameters(mb, &n_params, &n_slots);
  // The size relies on count_parameters using the same slot rules as the loop below. "(IJ[D)V" on
  // an instance method yields "LIJJ[", five letters and the zero.
  auto *s = static_cast<char *>(jit_wmem_alloc(1, mi->wmem, uint64_t(n_slots) + 1));
  int k = 0;
  if (!(mb->access & ACC_STATIC)) s[k++] = 'L';
  const char *p = mb->signature ? mb->signature : "()V";
  if (*p == '(') p++;
  while (*p && *p != ')') {
    s[k++] = *p;
    if (*p == 'J' || *p == 'D') s[k++] = *p;
    p = descriptor_end(p);
  }
  s[k] = 0;
  return s;
}

int set_paraminfo_to_crinfo(minfo *mi) {
  MethodBlock *mb = mi->mb;
  crinfo *cr = mi->crinfo;
  int n_params, n_slots;
  count_parameters(mb, &n_params, &n_slots);
  // param_index maps a parameter to its first slot, and param_types has one string per slot. For
  // an instance method with "(IJ[D)V" the index is 0, 1, 2, 4.
  auto *index = static_cast<uint16_t *>(jit_wmem_alloc(1, mi->wmem, sizeof(uint16_t) * (n_params + 1)));
  auto *types = static_cast<const char **>(
      jit_wmem_alloc(1, mi->wmem, sizeof(const char *) * (n_slots + 1)));
  int param = 0, slot = 0;
  if (!(mb->access & ACC_STATIC)) {
    const char *cls = mb->clazz && mb->clazz->name ? mb->clazz->name : "";
    index[param++] = 0;
    // The class name has no descriptor form of its own, so it is wrapped: x/Y becomes "Lx/Y;".
    types[slot++] = pool_copy(mi, cls, cls + strlen(cls), "L", ";");
  }
  const char *p = mb->signature ? mb->signature : "()V";
  if (*p == '(') p++;
  while (*p && *p != ')') {
    const char *end = descriptor_end(p);
    index[param++] = static_cast<uint16_t>(slot);
    if (*p == 'L' || *p == '[') {
      types[slot++] = pool_copy(mi, p, end, "", "");
    } else {
      // Points straight into the signature, so only the first character is the type, and the text
      // must outlive the request's use of it. Both slots of a J or D share the pointer.
      types[slot++] = p;
      if (*p == 'J' || *p == 'D') types[slot++] = p;
    }
    p = end;
  }
  cr->n_params = static_cast<uint16_t>(n_params);
  cr->param_index = index;
  cr->param_types = types;
  return 0;
}
