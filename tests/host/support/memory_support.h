// Helpers for host tests that use the memory manager.
//   mm_test_init(): tears the manager down (see mm_test_reset) and sets it up again from scratch
//     with the real buffer source; tests that only need working memory call it once in SetUp.
//   mm_test_reset(): gives every buffer back and zeroes the manager's global record.
//   mm_check_heap(): checks every invariant of buffers, blocks and the free list under the
//     manager's lock; answers "" or a description of the first fault found.
//   mm_fail_buffers(n): the next n buffer creations (mapping or malloc) fail.
#pragma once
#include <cstdint>
#include <string>

void mm_test_reset();
int mm_test_init();
std::string mm_check_heap();
void mm_fail_buffers(int n);
// Statistics of the current heap (taken under the lock).
struct MmStats {
  int code_buffers, work_buffers;
  int free_blocks, used_blocks;
};
MmStats mm_stats();
