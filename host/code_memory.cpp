// Code pieces and the delayed freeing of code and blocks.
#include "host/code_memory.h"

#include <cstring>

#include "host/atomic_lock.h"
#include "host/compile_entry.h"
#include "host/memory.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Builds each compilation's chain of code pieces and frees such chains at once or through queues.
// Queued code moves from the filling queue to the ready queue by a commit; a completion then
// detaches the queue, looks up each code's record and hands the records over in batches, so that
// the registry forgets a body before its memory goes. Queue links are written into the dead memory
// itself, and pushes, commits and detachments run under the memory manager's lock.
inline void *piece_block(void *data) { return static_cast<char *>(data) - 8; }

// Completion waits for a later call while the caller holds a read hold of the registry (the
// completion takes its write lock) or the method-update lock (the profiler takes the registry's
// writer lock before that one).
bool completion_must_wait() {
  if (jit_cc_read_hold_depth() > 0) return true;
  if (vamo_recompile_mb_update_lock && vamo_EE && vamo_sysMonitorEntered) {
    auto *ee = static_cast<ExecEnv *>(vamo_EE());
    if (ee && vamo_sysMonitorEntered(ee_sys(ee), vamo_recompile_mb_update_lock)) return true;
  }
  return false;
}

}  // namespace

void *jit_code_mem_alloc(void **out, minfo *m, uint64_t size) {
  // Small sizes are raised to 16, the result is rounded up to 8 and the link is added: 5 gives 16
  // + 8 = 24, and 20 gives 24 + 8 = 32.
  uint64_t n = (((size < 16 ? 16 : size) + 7) & ~uint64_t(7)) + 8;
  auto **block = static_cast<void **>(jit_mem_alloc(n, JIT_MEM_CODE));
  // Once compilation is off (code memory broke the placement rule), no code is placed anywhere.
  if (block && compilation_disabled_globally_and_forever) {
    jit_mem_free(block);
    block = nullptr;
  }
  if (!block) {
    *out = nullptr;
    return nullptr;
  }
  auto **head = static_cast<void **>(m->code_pieces);
  if (!head) {
    block[0] = nullptr;
    m->code_pieces = block;
  } else {
    // The head stays first because the whole chain is later freed from its address: pieces A, B
    // and C allocated in turn end up linked A, C, B.
    block[0] = head[0];
    head[0] = block;
  }
  *out = block + 1;
  return block;
}

uint64_t jit_code_mem_free_method(void *address) {
  uint64_t freed = 0;
  // The address must be that of the first piece; from a later one, only that piece and those
  // linked after it would go.
  void *block = address ? piece_block(address) : nullptr;
  while (block) {
    void *next = *static_cast<void **>(block);
    freed += jit_mem_block_size(block);
    jit_mem_free(block);
    block = next;
  }
  return freed;
}

void jit_code_mem_partial_free(void *address, void *end) {
  char *keep = static_cast<char *>(address) + 16;
  if (static_cast<char *>(end) < keep) end = keep;
  jit_mem_partial_free(piece_block(address), end);
}

uint64_t deregister_and_free_methods(cc_info **records, int n) {
  if (!records || n <= 0) return 0;
  // Each record lies in the memory freed below, so the registry has to let go of it first.
  deregister_committed_code(records, n);
  uint64_t freed = 0;
  for (int i = 0; i < n; i++)
    if (records[i]) freed += jit_code_mem_free_method(records[i]);
  return freed;
}

void jit_init_delayed_free() {
  GlobalAnchor &a = globalAnchor;
  a.delayed_free_flag = 0;
  a.code_queue[0] = a.code_queue[1] = nullptr;
  a.block_queue[0] = a.block_queue[1] = nullptr;
  // Commits exchange these pointers and leave the queue heads where they are. A null code_ready
  // tells a completion that this set-up has not run.
  a.code_ready = &a.code_queue[0];
  a.code_filling = &a.code_queue[1];
  a.block_ready = &a.block_queue[0];
  a.block_filling = &a.block_queue[1];
}

void jit_mem_delayed_free1(void *code) {
  // The registry is asked before the lock is taken: the manager's lock is the innermost one.
  cc_info *record = search_committed_code0(code);
  if (record) set_cc_delayed_free(record);
  // The first 16 bytes of the code become the queue entry and its instructions there are lost, so
  // no thread may enter it from now on.
  auto **words = static_cast<void **>(code);
  jit_mem_lock();
  words[0] = *globalAnchor.code_filling;
  words[1] = record;
  *globalAnchor.code_filling = code;
  jit_mem_unlock();
}

void jit_mem_delayed_free2(void *block) {
  jit_mem_lock();
  *static_cast<void **>(block) = *globalAnchor.block_filling;
  *globalAnchor.block_filling = block;
  jit_mem_unlock();
}

void jit_commit_delayed_free() {
  GlobalAnchor &a = globalAnchor;
  jit_mem_lock();
  // If X is still in the ready queue, code A in the filling queue stays there until a later commit
  // finds the ready queue empty. Code and block queues are exchanged independently.
  if (!*a.code_ready && *a.code_filling) {
    void **t = a.code_ready;
    a.code_ready = a.code_filling;
    a.code_filling = t;
  }
  if (!*a.block_ready && *a.block_filling) {
    void **t = a.block_ready;
    a.block_ready = a.block_filling;
    a.block_filling = t;
  }
  jit_mem_unlock();
}

uint64_t jit_mem_complete_delayed_free() { return jit_mem_complete_delayed_free_core(0); }

uint64_t jit_mem_complete_delayed_free_core(int k) {
  GlobalAnchor &a = globalAnchor;
  if (!a.code_ready) return 0;  // the manager is not set up
  if (completion_must_wait()) return 0;
  uint32_t zero = 0;
  if (!compare_and_swap(&a.delayed_free_flag, &zero, 1)) return 0;  // another thread completes
  // Detach the queues under the lock; walk them outside it.
  jit_mem_lock();
  void **code_cell = k == 0 ? a.code_ready : a.code_filling;
  void **block_cell = k == 0 ? a.block_ready : a.block_filling;
  void *code = *code_cell;
  void *blocks = *block_cell;
  *code_cell = nullptr;
  *block_cell = nullptr;
  // The detached lists now belong to this thread alone, and the registry may be called again,
  // which is not allowed inside the manager's lock.
  jit_mem_unlock();

  uint64_t freed = 0;
  cc_info *batch[kDelayedFreeBatch];
  int n = 0;
  for (void *c = code; c;) {
    // The link is read first, because a full batch may free the memory c lies in.
    void *next = static_cast<void **>(c)[0];
    if (cc_info *record = search_committed_code0(c)) {
      batch[n++] = record;
      // With 20 records found, 16 are freed here and the other 4 after the loop.
      if (n == kDelayedFreeBatch) {
        freed += deregister_and_free_methods(batch, n);
        n = 0;
      }
    }
    c = next;
  }
  if (n) freed += deregister_and_free_methods(batch, n);
  for (void *b = blocks; b;) {
    void *next = *static_cast<void **>(b);
    freed += jit_mem_block_size(b);
    jit_mem_free(b);
    b = next;
  }
  _clear_lock(&a.delayed_free_flag, 0);
  return freed;
}

uint64_t free_unloaded_code_areas() {
  return jit_mem_complete_delayed_free_core(0) + jit_mem_complete_delayed_free_core(1);
}

uint64_t free_unmarked_code_areas() {
  uint64_t freed = 0;
  cc_info *record = list_unmarked_committed_code();
  while (record) {
    // The record goes away with its own code memory, so its successor is fetched beforehand.
    cc_info *next = get_unmarked_cc_next(record);
    freed += deregister_and_free_methods(&record, 1);
    record = next;
  }
  return freed;
}

void prolog_rejit_info(minfo *m, int reuse) {
  if (reuse) {
    m->rejit = m->mb->rejit_info;
    // Zero makes both epilog functions leave the method's existing record alone.
    m->rejit_new = 0;
    return;
  }
  auto *r = static_cast<rejit_info *>(jit_wmem_alloc(1, m->wmem, sizeof(rejit_info)));
  if (r) memset(r, 0, sizeof *r);
  m->rejit = r;
  m->rejit_new = r ? 1 : 0;
}

void epilog_rejit_info(minfo *m) {
  if (!m->rejit_new) return;
  void *copy;
  if (!jit_code_mem_alloc(&copy, m, sizeof(rejit_info))) {
    // Without code memory no record outlives the pools: nothing is installed.
    m->rejit = nullptr;
    m->rejit_new = 0;
    return;
  }
  memcpy(copy, m->rejit, sizeof(rejit_info));
  static_cast<rejit_info *>(copy)->link = 0;
  m->rejit = copy;
}

void epilog_rejit_info_set(minfo *m) {
  // Called during installation, so a body that is never installed leaves the method's earlier
  // record in place.
  if (m->rejit_new) m->mb->rejit_info = m->rejit;
}
