// Work-pool and code-memory failures on demand. A test program that links `jitfailalloc` wraps
// jit_wmem_alloc, jit_wmem_init and jit_code_mem_alloc at link time (the library's link options); by
// default the wrappers pass every call through.
#pragma once
#include <cstdint>

struct w_pool_ctrl;

// The allocation number `n` (0 = the next one) from `pool` (null: from any pool) answers null, as
// a pool does when work memory is short and no recovery point is set. Counting stops after it.
void fa_fail_alloc(w_pool_ctrl *pool, int n);
// The next `n` pool creations answer null.
void fa_fail_init(int n);
// The pool creation number `n` (0 = the next one) answers null; the others before it succeed.
void fa_fail_init_at(int n);
// The code-memory request number `n` (0 = the next one) answers null, as when code memory is
// exhausted. Counting stops after it.
void fa_fail_code_memory(int n);
// Code-memory requests made so far, and the size asked by the last one.
int fa_code_memory_requests();
uint64_t fa_last_code_memory_size();
// Disarms every failure.
void fa_reset();
