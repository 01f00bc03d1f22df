// An independent reading of the trap protocol of compiled code, for the tests of the check
// emitters and of the trap handler: the exception code that a trapping word means, from the word,
// its neighbours and the registers the handler reads. Written from the protocol's tables, not from
// either side's code, so that both can be checked against it on the same inputs.
#pragma once
#include <cstdint>

// What the handler sees at a trap.
struct TrapSight {
  uint32_t prev;  // the word before the trap
  uint32_t word;  // the trap
  uint32_t next;  // the word after it
  uint64_t r0;
};

// The divide-overflow check: no exception, the handler completes the division.
constexpr int64_t TRAP_DIVIDE_OVERFLOW = -1;

inline int64_t trap_code(const TrapSight &t) {
  const uint32_t po = t.word >> 26, to = (t.word >> 21) & 31, ra = (t.word >> 16) & 31,
                 rb = (t.word >> 11) & 31;
  if (po == 3 || po == 2) {  // twi, tdi
    const int16_t si = static_cast<int16_t>(t.word & 0xffff);
    if (to == 4) {
      const uint32_t next_xo = (t.next >> 1) & 0x1ff;
      if (si == -1 && (t.next >> 26) == 31 && (next_xo == 491 || next_xo == 489))
        return TRAP_DIVIDE_OVERFLOW;
      // li r0,imm: addi with RT 0 and RA 0.
      if ((t.prev & 0xffff0000u) == 0x38000000u) {
        switch (t.prev & 0xffff) {
          case 0x4004: return 0x4004;
          case 0x6004: return 0x6004;
          case 0x4011: return 0x7011;
          case 0x4020: return 0x7020;
        }
      }
      return 4;
    }
    if (to == 6 || to == 1) return 5;
    if (to == 2) return 3;
    return static_cast<int64_t>(t.r0);
  }
  const uint32_t xo = (t.word >> 1) & 0x3ff;
  if (po == 31 && (xo == 4 || xo == 68)) {  // tw, td
    if (to == 6) return 5;
    if (to == 1) return ra == 14 && rb == 1 ? 16 : 5;
    if (to == 4) return 8;
    if (to == 28 && t.r0 == 0x4002) return 0x4002;
    return static_cast<int64_t>(t.r0);
  }
  return static_cast<int64_t>(t.r0);
}
