// Save masks of compiled frames, shared by the tests of the prologue and epilogue, of the register
// saves and restores along shrink-wrap edges and of the unwinder, with the slot rule they all
// follow: with f_low the lowest register of fpr_save, fk has the slot save_off + 8 * (k - f_low)
// for every k from f_low to 31, whether fk is saved or not; then each register of gpr_save, in
// ascending order, takes the next 8-byte slot.
#pragma once
#include <cstdint>

struct SaveAreaCase {
  const char *name;
  uint32_t gpr_save;  // bit n: rn (r18-r31)
  uint32_t fpr_save;  // bit n: fn (f14-f31)
};

constexpr uint32_t save_mask_range(int first, int last) {
  uint32_t m = 0;
  for (int k = first; k <= last; k++) m |= 1u << k;
  return m;
}

inline constexpr SaveAreaCase kSaveAreaCases[] = {
    {"r18_r31", (1u << 18) | (1u << 31), 0},
    {"f20_f31", 0, (1u << 20) | (1u << 31)},
    {"r18_to_r31", save_mask_range(18, 31), 0},
    {"f14_to_f31", 0, save_mask_range(14, 31)},
    {"empty", 0, 0},
    {"r31", 1u << 31, 0},
    {"f31", 0, 1u << 31},
    {"r20_r25_f22_f30", (1u << 20) | (1u << 25), (1u << 22) | (1u << 30)},
};

// The allocator's counts for a case: GPRs in the set, and FPR slots (from the lowest saved FPR to
// f31).
constexpr int save_case_ngpr(const SaveAreaCase &c) { return __builtin_popcount(c.gpr_save); }
constexpr int save_case_nfpr(const SaveAreaCase &c) {
  return c.fpr_save ? 32 - __builtin_ctz(c.fpr_save) : 0;
}
// Offsets of fk and rk from save_off; -1 for a register without a slot.
constexpr int save_case_fpr_slot(const SaveAreaCase &c, int k) {
  if (!c.fpr_save) return -1;
  int low = __builtin_ctz(c.fpr_save);
  return k >= low && k <= 31 ? 8 * (k - low) : -1;
}
constexpr int save_case_gpr_slot(const SaveAreaCase &c, int k) {
  if (k < 0 || k > 31 || !(c.gpr_save & (1u << k))) return -1;
  return 8 * (save_case_nfpr(c) + __builtin_popcount(c.gpr_save & ((1u << k) - 1)));
}
