// Work-pool failures on demand. A test program that links `jitfailalloc` wraps jit_wmem_alloc and
// jit_wmem_init at link time (the library's link options); by default the wrappers pass every call
// through.
#pragma once

struct w_pool_ctrl;

// The allocation number `n` (0 = the next one) from `pool` (null: from any pool) answers null, as
// a pool does when work memory is short and no recovery point is set. Counting stops after it.
void fa_fail_alloc(w_pool_ctrl *pool, int n);
// The next `n` pool creations answer null.
void fa_fail_init(int n);
// Disarms both.
void fa_reset();
