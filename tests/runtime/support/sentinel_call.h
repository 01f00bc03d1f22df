// A C-callable trampoline that calls a function with sentinels in every callee-saved register
// (r14-r31, f14-f31) and in CR, and records what they hold afterwards (sentinel_call.S).
#pragma once
#include <cstddef>
#include <cstdint>

struct SentinelRecord {
  uint64_t in_gpr[32];   // r14-r31 used
  uint64_t in_fpr[32];   // f14-f31 used, raw bits
  uint32_t in_cr;
  uint32_t in_pad;
  uint64_t out_gpr[32];
  uint64_t out_fpr[32];
  uint32_t out_cr;
  uint32_t out_pad;
  uint64_t out_r2;
  uint64_t out_r13;
};
static_assert(offsetof(SentinelRecord, in_fpr) == 256 && offsetof(SentinelRecord, in_cr) == 512 &&
              offsetof(SentinelRecord, out_gpr) == 520 && offsetof(SentinelRecord, out_fpr) == 776 &&
              offsetof(SentinelRecord, out_cr) == 1032 && offsetof(SentinelRecord, out_r2) == 1040 &&
              offsetof(SentinelRecord, out_r13) == 1048);

extern "C" uint64_t sentinel_call(const void *descriptor, uint64_t a0, uint64_t a1, uint64_t a2,
                                  uint64_t a3, SentinelRecord *record);
