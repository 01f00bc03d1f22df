// Helpers of the floating-point encoders: the descriptor of a register-only floating-point word,
// the scratch registers and the scratch doubleword below the stack pointer.
#pragma once
#include <cstdint>

#include "ppc/emit_protocol.h"

constexpr int FP_SCRATCH = 0;       // f0, the floating scratch register
constexpr int FP_SCRATCH2 = 13;     // f13, the second one
constexpr int SCRATCH_SLOT = -8;    // the doubleword at -8(r1): its high word; the low word at -4
constexpr int SCRATCH_LOW = -4;
constexpr int R_EE = 16;            // the thread's execution environment in compiled code
constexpr int64_t EE_ZERO_WORD = 584;  // a doubleword of zero there

// A floating-point word that reads the registers `fpr_use` and writes `fpr_def`, without memory
// access or condition-register effect.
inline InstWord fp_inst_word(uint32_t word, uint32_t key, uint64_t fpr_use, uint64_t fpr_def) {
  InstWord w = inst_word(word, key, 0, 0);
  w.fpr_use = fpr_use;
  w.fpr_def = fpr_def;
  return w;
}

// X form of primary 63 with FRT and FRB (fabs, fneg, frsp, fctiwz, fctidz, fcfid): its word and key.
constexpr uint32_t fp_unary_word(uint32_t xo, int fd, int fs) { return x_form(63, fd, 0, fs, xo); }
constexpr uint32_t fp_unary_key(uint32_t xo) { return inst_key(63, xo); }
inline void emit_fp_unary(EmitContextT *ctx, uint32_t xo, int fd, int fs) {
  emit_inst(ctx, fp_inst_word(fp_unary_word(xo, fd, fs), fp_unary_key(xo), reg_bit(fs), reg_bit(fd)));
}
