// Code memory of compilations and delayed freeing.
//
// A code piece is a code-memory block (type 2) whose first 8 bytes link it to the next piece of
// the same compilation; callers get the address behind the link. The pieces of one compilation
// hang off its first piece, so freeing from the first piece frees the method's whole code memory.
//
// Code and blocks that other threads may still use are queued for delayed freeing: pushes go to
// the filling queue, a commit makes it the ready queue when that is empty, and the next memory
// manager call of any thread frees the ready queue. Queue updates happen under the memory
// manager's lock; the completion itself runs outside it, one thread at a time.
#pragma once
#include <cstdint>

struct cc_info;
struct minfo;

// Allocates a piece of max(size, 16) bytes (raised to a multiple of 8) behind an 8-byte link and
// chains it into minfo.code_pieces: the first piece heads the chain, later ones go right after
// it. Stores the data address in *out and returns the block; null in both without memory or once
// compilation is off.
void *jit_code_mem_alloc(void **out, minfo *m, uint64_t size);
uint64_t jit_code_mem_free_method(void *address);
void jit_code_mem_partial_free(void *address, void *end);
uint64_t deregister_and_free_methods(cc_info **records, int n);

void jit_init_delayed_free();
void jit_mem_delayed_free1(void *code);
void jit_mem_delayed_free2(void *block);
void jit_commit_delayed_free();
uint64_t jit_mem_complete_delayed_free();
// k = 0 completes the ready queues, k = 1 the filling queues; answers the bytes freed.
uint64_t jit_mem_complete_delayed_free_core(int k);
uint64_t free_unloaded_code_areas();
uint64_t free_unmarked_code_areas();

constexpr int kDelayedFreeBatch = 16;

// The re-JIT record a compilation leaves in code memory for a later recompilation of the method.
struct rejit_info {
  uint64_t link;
  uint32_t first;
  uint32_t second;
};

void prolog_rejit_info(minfo *m, int reuse);
void epilog_rejit_info(minfo *m);
void epilog_rejit_info_set(minfo *m);
