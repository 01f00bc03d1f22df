// Link-time wrappers of the work-pool allocator (see fail_alloc.h).
#include "support/fail_alloc.h"

#include <cstdint>

namespace {
// Null lets requests from any pool count.
w_pool_ctrl *fail_pool = nullptr;
int fail_at = -1;       // countdown; -1 disarmed
int init_failures = 0;
int init_fail_at = -1;  // countdown; -1 disarmed
int code_fail_at = -1;  // countdown; -1 disarmed
int code_requests = 0;
uint64_t code_last_size = 0;
}  // namespace

struct minfo;
// The linker's wrap option sends calls to __wrap_ and keeps the original as __real_. The rest is
// the mangled signature, so changing the function's parameters means changing these names.
extern "C" void *__real__Z18jit_code_mem_allocPPvP5minfom(void **out, minfo *m, uint64_t size);
extern "C" void *__wrap__Z18jit_code_mem_allocPPvP5minfom(void **out, minfo *m, uint64_t size) {
  code_requests++;
  code_last_size = size;
  // With n = 2 two requests pass, the third fails, and the countdown is disarmed.
  if (code_fail_at >= 0) {
    if (code_fail_at == 0) {
      code_fail_at = -1;
      *out = nullptr;
      return nullptr;
    }
    code_fail_at--;
  }
  return __real__Z18jit_code_mem_allocPPvP5minfom(out, m, size);
}

extern "C" void *__real__Z14jit_wmem_allociP11w_pool_ctrlm(int fail_mode, w_pool_ctrl *pool, uint64_t size);
extern "C" void *__wrap__Z14jit_wmem_allociP11w_pool_ctrlm(int fail_mode, w_pool_ctrl *pool, uint64_t size) {
  // Requests from other pools pass without moving the countdown.
  if (fail_at >= 0 && (!fail_pool || pool == fail_pool)) {
    if (fail_at == 0) {
      fail_at = -1;
      return nullptr;
    }
    fail_at--;
  }
  return __real__Z14jit_wmem_allociP11w_pool_ctrlm(fail_mode, pool, size);
}

extern "C" w_pool_ctrl *__real__Z13jit_wmem_initm(uint64_t size);
extern "C" w_pool_ctrl *__wrap__Z13jit_wmem_initm(uint64_t size) {
  if (init_failures > 0) {
    init_failures--;
    return nullptr;
  }
  // Creations refused by init_failures above do not reach this countdown. The decrement takes 0 to
  // -1, which disarms it.
  if (init_fail_at >= 0 && init_fail_at-- == 0) return nullptr;
  return __real__Z13jit_wmem_initm(size);
}

void fa_fail_alloc(w_pool_ctrl *pool, int n) {
  fail_pool = pool;
  fail_at = n;
}
void fa_fail_init(int n) { init_failures = n; }
void fa_fail_init_at(int n) { init_fail_at = n; }
void fa_fail_code_memory(int n) { code_fail_at = n; }
int fa_code_memory_requests() { return code_requests; }
uint64_t fa_last_code_memory_size() { return code_last_size; }
// The request count and last size are kept, so a test should compare counts before and after.
void fa_reset() {
  fail_pool = nullptr;
  fail_at = -1;
  init_failures = 0;
  init_fail_at = -1;
  code_fail_at = -1;
}
