// Registration, removal, lookup, walks, the mark-and-list protocol and the dump line of the
// registry of installed code.
#include "host/registry.h"

#include <cstdio>

#include "runtime/committed_code_cache.h"
#include "runtime/invokers.h"
#include "host/vamo.h"
#include "vmrecords.h"

// Ties compiled method bodies to one global tree of records: installation fills a record and
// inserts it, removal sends the method back to the interpreter and takes the record out, and in
// between code is found by pc. Insertions and removals run under the write lock, lookups under the
// read lock, while some walks leave locking to the caller. Reclamation depends on its order: clear
// the marks, mark bodies by pc, then list the unmarked ones. Listing reuses the flags word as a
// link, so a listed record has lost its flags.
cc_info *avl_tree_root;

namespace {

ExecEnv *current_ee() { return static_cast<ExecEnv *>(vamo_EE()); }

uint64_t addr(void *p) { return reinterpret_cast<uint64_t>(p); }

// Flag words are changed by several threads under the read lock (marks) and without any lock
// (delayed free), so single bits are set and cleared atomically.
void flags_or(cc_info *r, uint64_t bits) { __atomic_fetch_or(&r->flags, bits, __ATOMIC_RELAXED); }
void flags_and(cc_info *r, uint64_t bits) { __atomic_fetch_and(&r->flags, bits, __ATOMIC_RELAXED); }
uint64_t flags_load(cc_info *r) { return __atomic_load_n(&r->flags, __ATOMIC_RELAXED); }

// The invoker that runs the method in the interpreter again.
void *interpreter_invoker(ExecEnv *ee, MethodBlock *mb) {
  bool sync = mb->access & ACC_SYNCHRONIZED;
  if (mb->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    if (sync) return reinterpret_cast<void *>(vamo_SelectInvokeJNISynchronizedNativeMethod);
    // Only unsynchronized methods reach the optional custom selector; when it is absent or answers
    // null, the plain native invoker is used.
    void *custom = vamo_mmijGetCustomSelectInvoker ? vamo_mmijGetCustomSelectInvoker(ee, mb, 1)
                                                   : nullptr;
    return custom ? custom : reinterpret_cast<void *>(vamo_SelectInvokeJNINativeMethod);
  }
  bool handlers = mb->exception_table_length != 0;
  // Two facts pick one of four invokers: whether the method has exception handlers and whether it
  // is synchronized.
  vamo_invoker_fn f = handlers ? (sync ? vamo_SelectInvokeSynchronizedJavaMethodWithCatch
                                       : vamo_SelectInvokeJavaMethodWithCatch)
                               : (sync ? vamo_SelectInvokeSynchronizedJavaMethod
                                       : vamo_SelectInvokeJavaMethod);
  return reinterpret_cast<void *>(f);
}

void back_to_interpreter(ExecEnv *ee, MethodBlock *mb) {
  if (mb->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    char scratch[256];
    if (vamo_dynoLink) vamo_dynoLink(ee, mb, scratch);
  }
  mb->access &= static_cast<uint16_t>(~ACC_COMPILED);
  mb->jit_flags &= ~MBJ_COMPILED;
  // From here on callers that go through compiled_entry no longer reach the body that is being
  // removed.
  mb->compiled_entry = invokerFromJIT_entry;
  mb->invoker = interpreter_invoker(ee, mb);
}

int unmark_one(cc_info *r, int, void *) {
  flags_and(r, ~CC_MARKED);
  return 0;
}

int list_one(cc_info *r, int, void *argument) {
  auto *head = static_cast<cc_info **>(argument);
  // Marked records may still be running and delayed-free ones are already given up, so both stay
  // off the list and keep their flags.
  if (flags_load(r) & (CC_MARKED | CC_DELAYED_FREE)) return 0;
  // The old head goes into the flags word, 0 ending the list. Visiting A, B, C in address order
  // therefore gives C, B, A.
  r->flags = addr(*head);
  *head = r;
  return 0;
}

int valid_filter(cc_info *r) { return check_cc_valid(r); }

}  // namespace

void register_committed_code0(cc_info *record, MethodBlock *mb, void *start, void *end,
                              void *entry, void *cp2imf, void *exc_cp2imf, void *handlers,
                              minfo *mi) {
  ExecEnv *ee = current_ee();
  record->mb = mb;
  record->start = addr(start);
  record->end = addr(end);
  record->entry = addr(entry);
  record->cp2imf = cp2imf;
  record->exc_cp2imf = exc_cp2imf;
  record->handlers = handlers;
  record->sync_nesting = mi ? mi->max_monitor_depth : 0;
  record->r120 = 0;
  // The frame data comes from the head of this thread's chain, so registration must run while the
  // compilation's own record is still pushed. Without a chain record these fields are zeroed.
  auto *cci = ee ? static_cast<CompiledCodeInfoT *>(ee->cci_head) : nullptr;
  if (cci) {
    record->frame_word0 = cci->frame_word0;
    record->frame_word1 = cci->frame_word1;
    record->gpr_mask = cci->gpr_mask;
    record->fpr_mask = cci->fpr_mask;
    record->n_gpr = cci->n_gpr;
    record->n_fpr = cci->n_fpr;
    record->code_flags = cci->code_flags;
    record->n_csr = cci->n_csr;
    // Only the pointer is taken, so the entries must live as long as the registered record uses
    // them.
    record->csr_entries = cci->csr_entries;
  } else {
    record->frame_word0 = record->frame_word1 = 0;
    record->gpr_mask = record->fpr_mask = 0;
    record->n_gpr = record->n_fpr = 0;
    record->code_flags = 0;
    record->n_csr = 0;
    record->csr_entries = nullptr;
  }
  // The record is complete, valid and unmarked before the insertion makes it visible to searches
  // on other threads.
  record->flags = 0;
  cc_write_lock_md(ee);
  avl_tree_add(record, &avl_tree_root);
  cc_write_unlock_md(ee);
}

void register_committed_code(cc_info *record, minfo *mi, void *start, void *end, void *entry,
                             void *cp2imf, void *exc_cp2imf, void *handlers) {
  register_committed_code0(record, mi->mb, start, end, entry, cp2imf, exc_cp2imf, handlers, mi);
}

void deregister_committed_code(cc_info **records, int n) {
  ExecEnv *ee = current_ee();
  if (!records) return;
  // One write hold covers the whole batch, so readers see either none or all of these removals.
  cc_write_lock_md(ee);
  for (int i = 0; i < n; i++) {
    cc_info *r = records[i];
    if (!r) continue;
    // The method is redirected only for a valid record with a non-empty body and a method. A
    // delayed-free record leaves the method's current entry and invoker alone, but is still taken
    // out of the tree below.
    if (!(flags_load(r) & CC_DELAYED_FREE) && r->start != r->end && r->mb)
      back_to_interpreter(ee, r->mb);
    avl_tree_delete(r, &avl_tree_root);
    invalidate_scc_cache(r);
  }
  cc_write_unlock_md(ee);
}

void set_cc_delayed_free(cc_info *record) { flags_or(record, CC_DELAYED_FREE); }

int check_cc_valid(cc_info *record) { return (flags_load(record) & CC_DELAYED_FREE) ? 0 : 1; }

cc_info *search_committed_code0(void *pc) {
  ExecEnv *ee = current_ee();
  cc_read_lock_md(ee);
  cc_info *r = avl_tree_search(avl_tree_root, addr(pc));
  // The hold protects the search, not later use of the record. A caller that needs the record to
  // stay registered must have its own read hold around the call; nested read holds are allowed.
  cc_read_unlock_md(ee);
  return r;
}

MethodBlock *search_committed_code(void *pc) {
  cc_info *r = search_committed_code0(pc);
  return r ? r->mb : nullptr;
}

// A miss sets both bounds to null. The end is inclusive: start 0x1000 with end 0x10ff is a body of
// 0x100 bytes.
cc_info *search_committed_codearea(void *pc, void **start, void **end) {
  cc_info *r = search_committed_code0(pc);
  *start = r ? reinterpret_cast<void *>(r->start) : nullptr;
  *end = r ? reinterpret_cast<void *>(r->end) : nullptr;
  return r;
}

void walk_committed_code(cc_walk_fn callback, void *argument, void *) {
  ExecEnv *ee = current_ee();
  cc_read_lock_md(ee);
  // The callback runs inside the read hold, so it must not ask for the write lock: that would wait
  // for this thread's own hold to end.
  avl_tree_walk(avl_tree_root, 0, callback, argument, nullptr);
  cc_read_unlock_md(ee);
}

void walk_committed_code_external(cc_walk_fn callback, void *argument, void *) {
  ExecEnv *ee = current_ee();
  cc_read_lock_md(ee);
  // The filter leaves out delayed-free records; the test is made as each node is reached.
  avl_tree_walk(avl_tree_root, 0, callback, argument, valid_filter);
  cc_read_unlock_md(ee);
}

int walk_committed_code_assumed_lock(cc_walk_fn callback, void *argument, void *) {
  return avl_tree_walk(avl_tree_root, 0, callback, argument, nullptr);
}

int walk_committed_code_assumed_lock_external(cc_walk_fn callback, void *argument, void *) {
  return avl_tree_walk(avl_tree_root, 0, callback, argument, valid_filter);
}

void unmark_committed_code() {
  ExecEnv *ee = current_ee();
  cc_read_lock_md(ee);
  // A read hold is enough because the walk leaves the tree's shape alone and clears each bit
  // atomically.
  avl_tree_walk(avl_tree_root, 0, unmark_one, nullptr, nullptr);
  cc_read_unlock_md(ee);
}

void mark_committed_code_by_pc(void *pc) {
  ExecEnv *ee = current_ee();
  cc_read_lock_md(ee);
  // A pc outside every registered body marks nothing.
  if (cc_info *r = avl_tree_search(avl_tree_root, addr(pc))) flags_or(r, CC_MARKED);
  cc_read_unlock_md(ee);
}

// Takes no lock itself, so the caller must keep the tree from changing during the walk. Null means
// that nothing was left to list.
cc_info *list_unmarked_committed_code() {
  cc_info *head = nullptr;
  avl_tree_walk(avl_tree_root, 0, list_one, &head, nullptr);
  return head;
}

// Valid only for a record on the list. Read the link before the record is released or its flags
// are written, or the rest of the list is lost.
cc_info *get_unmarked_cc_next(cc_info *record) { return reinterpret_cast<cc_info *>(record->flags); }

int dump_cc_info(char *buffer, cc_info *record, int depth, int size) {
  // The question mark shows a balance outside -1 to 1, which the tree does not have between
  // operations.
  char letter = record->balance == -1 ? 'L' : record->balance == 1 ? 'R'
              : record->balance == 0  ? 'B' : '?';
  MethodBlock *mb = record->mb;
  const char *cls = mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "";
  const char *name = mb && mb->name ? mb->name : "";
  const char *sig = mb && mb->signature ? mb->signature : "";
  int n = snprintf(buffer, CC_DUMP_LINE_MAX, "[%c%d]%p-%p (size=%d bytes, cnt=%d) %s.%s%s", letter,
                   depth, reinterpret_cast<void *>(record->start),
                   reinterpret_cast<void *>(record->end), size, static_cast<int>(record->count),
                   cls, name, sig);
  // snprintf answers the length the full line would need, so a line of 1500 characters is reported
  // as the 1023 that were stored.
  return n < CC_DUMP_LINE_MAX ? n : CC_DUMP_LINE_MAX - 1;
}

cc_info **get_avl_tree_root_addr() { return &avl_tree_root; }
