// The registry of installed code: one committed-code record (cc_info) per method body in code
// memory, all in one AVL tree ordered by code start, guarded by a spin-based read/write lock whose
// writer may re-enter. Frame walkers, trap and exception handlers, invoke emitters, the
// class-hierarchy database, delayed freeing and the profiler find code by pc here.
//
// The record layout is fixed: dump tools outside the program walk the tree from the root whose
// address the diagnostic record publishes, and the run time reads records by byte offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "host/atomic_lock.h"
#include "minfo.h"

struct MethodBlock;
struct ExecEnv;
struct SyncDepthRegionTable;
struct ShrinkWrapEntry;

// ---------------------------------------------------------------------------------------------
// Committed-code record: 168 bytes, native byte order, allocated zeroed by the installer.

constexpr uint64_t CC_DELAYED_FREE = 1ull << 63;  // flags: no longer valid
constexpr uint64_t CC_MARKED = 1ull << 62;        // flags: found on a stack

struct cc_info {
  cc_info *same_start_next;            // 0   next record with this start (chain), 0 at the end
  int32_t balance;                     // 8   height(right) - height(left)
  uint32_t r12;                        // 12
  uint64_t count;                      // 16  records with this start: the node and its chain
  cc_info *left;                       // 24  smaller starts
  cc_info *right;                      // 32  larger starts
  MethodBlock *mb;                     // 40
  uint64_t start;                      // 48  first byte of the body (the key, unsigned)
  uint64_t end;                        // 56  last address of the body (inclusive)
  uint64_t entry;                      // 64  entry that callers branch to
  uint64_t flags;                      // 72  CC_*; on an unmarked list: the next listed record
  void *cp2imf;                        // 80  call-site code-position-to-inlined-frame table
  void *exc_cp2imf;                    // 88  the same for exception sites
  void *handlers;                      // 96  catch-frame record (exception-handler table)
  SyncDepthRegionTable *sync_depth;    // 104 monitor-depth region table, 0 until emitted
  uint64_t sync_nesting;               // 112 nesting figure of the compile context
  uint64_t r120;                       // 120 always 0
  uint32_t frame_word0;                // 128 frame size
  uint32_t frame_word1;                // 132 save-area offset from the stack pointer
  uint32_t gpr_mask;                   // 136 saved non-volatile general registers
  uint32_t fpr_mask;                   // 140 saved non-volatile floating-point registers
  uint8_t n_gpr;                       // 144
  uint8_t n_fpr;                       // 145
  uint16_t r146;                       // 146
  uint32_t code_flags;                 // 148 CCI_CODE_* (0x20000000 synchronized) and others
  uint32_t n_csr;                      // 152 shrink-wrap entries
  uint32_t r156;                       // 156
  ShrinkWrapEntry *csr_entries;        // 160 24 bytes each, 0 when none
};
static_assert(offsetof(cc_info, same_start_next) == 0);
static_assert(offsetof(cc_info, balance) == 8);
static_assert(offsetof(cc_info, count) == 16);
static_assert(offsetof(cc_info, left) == 24);
static_assert(offsetof(cc_info, right) == 32);
static_assert(offsetof(cc_info, mb) == 0x28);
static_assert(offsetof(cc_info, start) == 0x30);
static_assert(offsetof(cc_info, end) == 56);
static_assert(offsetof(cc_info, entry) == 0x40);
static_assert(offsetof(cc_info, flags) == 72);
static_assert(offsetof(cc_info, cp2imf) == 0x50);
static_assert(offsetof(cc_info, exc_cp2imf) == 0x58);
static_assert(offsetof(cc_info, handlers) == 0x60);
static_assert(offsetof(cc_info, sync_depth) == 0x68);
static_assert(offsetof(cc_info, sync_nesting) == 112);
static_assert(offsetof(cc_info, r120) == 120);
static_assert(offsetof(cc_info, frame_word0) == 0x80);
static_assert(offsetof(cc_info, frame_word1) == 0x84);
static_assert(offsetof(cc_info, gpr_mask) == 0x88);
static_assert(offsetof(cc_info, fpr_mask) == 0x8c);
static_assert(offsetof(cc_info, n_gpr) == 0x90);
static_assert(offsetof(cc_info, n_fpr) == 0x91);
static_assert(offsetof(cc_info, code_flags) == 0x94);
static_assert(offsetof(cc_info, n_csr) == 0x98);
static_assert(offsetof(cc_info, csr_entries) == 0xa0);
static_assert(sizeof(cc_info) == 168);

// ---------------------------------------------------------------------------------------------
// Lock state. Every change is made under the spin word cc_lockf (host/atomic_lock.h), except that
// the owning writer changes write_depth, state and owner without it.

enum : uint32_t {
  CC_STATE_WRITER = 0x1,   // a writer holds the lock
  CC_STATE_READERS = 0x2,  // readers hold it
};

struct cc_lock_state {
  uint32_t state;        // CC_STATE_*
  uint32_t readers;      // counted read holds
  uint32_t write_depth;  // nested write holds of the owner
  uint32_t pad;
  uint64_t owner;        // ee of the writer, 0 when none
};
static_assert(offsetof(cc_lock_state, write_depth) == 8);
static_assert(offsetof(cc_lock_state, owner) == 16);
static_assert(sizeof(cc_lock_state) == 24);

extern "C" {
JIT_EXPORT extern cc_info *avl_tree_root;  // 0 when the registry is empty
JIT_EXPORT extern cc_lock_state cc_locks;

JIT_EXPORT void jit_cc_read_lock();
JIT_EXPORT void jit_cc_read_unlock();
JIT_EXPORT void jit_cc_write_lock();
JIT_EXPORT void jit_cc_write_unlock();
JIT_EXPORT void cc_read_lock_md(void *ee);
JIT_EXPORT void cc_read_unlock_md(void *ee);
JIT_EXPORT void cc_write_lock_md(void *ee);
JIT_EXPORT void cc_write_unlock_md(void *ee);
// 1 when the read hold was obtained (also for the writer itself, uncounted), 0 when the registry
// is busy: two attempts at the spin word with one sched_yield between them.
JIT_EXPORT int cc_try_read_lock_md(void *ee);
// Take and release the spin word itself (the collector's freeze of the registry). While it is
// held elsewhere only the current writer's nested write lock, its unlock and its reads proceed.
JIT_EXPORT void cc_acquire_mutex_md();
JIT_EXPORT void cc_release_mutex_md();
}

// Read holds of the registry lock that the calling thread has now (read locks and successful
// try-reads minus read unlocks). A thread with a read hold must not ask for the write lock.
int jit_cc_read_hold_depth();

// Start-up.
int jit_init_register_committed_code();
int init_register_committed_code_md();
void jit_init_memory_locks_md();
void jit_init_class_unloading_locks_md();

// ---------------------------------------------------------------------------------------------
// Registration and removal.

// Fills `record` (mb from the context) and inserts it; the frame, mask, flag and shrink-wrap words
// come from the calling thread's current chain record.
void register_committed_code(cc_info *record, minfo *mi, void *start, void *end, void *entry,
                             void *cp2imf, void *exc_cp2imf, void *handlers);
void register_committed_code0(cc_info *record, MethodBlock *mb, void *start, void *end,
                              void *entry, void *cp2imf, void *exc_cp2imf, void *handlers,
                              minfo *mi);
// Removes the n records (null entries skipped) and puts the methods of the valid ones back to
// interpreted execution.
void deregister_committed_code(cc_info **records, int n);
void set_cc_delayed_free(cc_info *record);
int check_cc_valid(cc_info *record);

// ---------------------------------------------------------------------------------------------
// Lookup (under the read lock).
cc_info *search_committed_code0(void *pc);
MethodBlock *search_committed_code(void *pc);
cc_info *search_committed_codearea(void *pc, void **start, void **end);

// Walks in address order over tree nodes (not chained records) whose start differs from their
// end; the callback gets the record, its depth (root 0) and the argument. `extra` has no effect.
typedef int (*cc_walk_fn)(cc_info *record, int depth, void *argument);
void walk_committed_code(cc_walk_fn callback, void *argument, void *extra);
void walk_committed_code_external(cc_walk_fn callback, void *argument, void *extra);
// Without taking the lock (the caller holds it); answer the tree height, 0 when empty.
int walk_committed_code_assumed_lock(cc_walk_fn callback, void *argument, void *extra);
int walk_committed_code_assumed_lock_external(cc_walk_fn callback, void *argument, void *extra);

// ---------------------------------------------------------------------------------------------
// Code-memory reclamation: unmark, mark every pc found in a compiled frame, list the rest.
void unmark_committed_code();
void mark_committed_code_by_pc(void *pc);
cc_info *list_unmarked_committed_code();
cc_info *get_unmarked_cc_next(cc_info *record);

// ---------------------------------------------------------------------------------------------
// Diagnostics.

// The longest line dump_cc_info writes, terminator included; buffers must hold this many bytes.
constexpr int CC_DUMP_LINE_MAX = 1024;
// "[%c%d]%p-%p (size=%d bytes, cnt=%d) %s.%s%s": balance letter, depth, start, end, size, count,
// class name, method name, signature. Answers the number of characters written.
int dump_cc_info(char *buffer, cc_info *record, int depth, int size);
cc_info **get_avl_tree_root_addr();

// ---------------------------------------------------------------------------------------------
// The tree itself (the registry's functions call these under the lock).
cc_info *avl_tree_search(cc_info *node, uint64_t pc);
int avl_tree_add(cc_info *record, cc_info **slot);
int avl_tree_delete(cc_info *record, cc_info **slot);
int replace_by_right_most_node(cc_info **slot, cc_info **taken);
void avl_rotate_left(cc_info **slot);
void avl_rotate_right(cc_info **slot);
int avl_tree_walk(cc_info *node, int depth, cc_walk_fn callback, void *argument,
                  int (*filter)(cc_info *));
