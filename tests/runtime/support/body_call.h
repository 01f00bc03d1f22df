// Calls of the replacement bodies as compiled code makes them (body_call.S): arguments in r3-r5,
// the thread in r16, outgoing slots above r1, sentinels in the registers a body must keep.
#pragma once
#include <cstddef>
#include <cstdint>

struct BodyArgs {
  uint64_t r3, r4, r5;
  uint64_t ee;
  uint64_t slot[4];   // at r1 + 8k
  uint64_t nslots;    // unused by the harness (the slots are always there)
  uint64_t misalign;  // 8: r1 at 8 mod 16 at the call
  uint64_t changed;   // out: bit r for r14-r31 that came back changed, bit 1 for r1
  uint64_t sp;        // out: r1 at the call
};
static_assert(offsetof(BodyArgs, slot) == 32 && offsetof(BodyArgs, nslots) == 64 &&
              offsetof(BodyArgs, misalign) == 72 && offsetof(BodyArgs, changed) == 80);

extern "C" uint64_t body_call(uint64_t code, BodyArgs *args);
