// The raise context: the record the runtime library's raise sequence builds on its stack before it
// asks exception dispatch where to continue, and reloads afterwards. The machine code addresses
// it by byte offset.
//
//   0x000-0x068  r18 to r31 (r n at 8(n - 18)): the values the sequence reloads
//   0x070-0x0f8  f14 to f31 (f n at 8n)
//   0x100        out: r3 at the resume point (the exception object, or 0)
//   0x108        in: the frame pointer of the pseudo frame the sequence pushed; out: r15 there
//   0x110        out: r1 at the resume point
//   0x118        in: 0x128; out: the resume address
//   0x120        in: the raiser's return address (the throw position is this address - 4)
//
// The restore mask handed back with it: bit n (0-31) says that fn was written into the record,
// bit 32 + n the same for rn.
#pragma once
#include <cstddef>
#include <cstdint>

struct RaiseContextT {
  uint64_t gpr[14];        // 0x000 r18-r31
  uint64_t fpr[18];        // 0x070 f14-f31
  uint64_t result;         // 0x100
  uint64_t frame_pointer;  // 0x108
  uint64_t stack_pointer;  // 0x110
  uint64_t resume;         // 0x118
  uint64_t return_address; // 0x120
};
static_assert(offsetof(RaiseContextT, gpr) == 0x000);
static_assert(offsetof(RaiseContextT, fpr) == 0x070);
static_assert(offsetof(RaiseContextT, result) == 0x100);
static_assert(offsetof(RaiseContextT, frame_pointer) == 0x108);
static_assert(offsetof(RaiseContextT, stack_pointer) == 0x110);
static_assert(offsetof(RaiseContextT, resume) == 0x118);
static_assert(offsetof(RaiseContextT, return_address) == 0x120);
static_assert(sizeof(RaiseContextT) == 296);

// Byte offsets of the saved registers: r n (18-31) and f n (14-31).
constexpr int raise_context_gpr_offset(int n) { return 8 * (n - 18); }
constexpr int raise_context_fpr_offset(int n) { return 8 * n; }
static_assert(raise_context_fpr_offset(14) == 0x70 && raise_context_fpr_offset(31) == 0xf8);

// Restore-mask bits.
constexpr uint64_t restore_mask_fpr(int n) { return uint64_t(1) << n; }
constexpr uint64_t restore_mask_gpr(int n) { return uint64_t(1) << (32 + n); }
