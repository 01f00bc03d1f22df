// Floating-point arithmetic: the one-word operations of both precisions and the fused forms,
// negation and absolute value, the calls of the math library for sine, cosine, remainder and
// power, the compares for branches and for the three-way fcmpl/fcmpg results, and the operation
// dispatchers.
//
// Sine and cosine call the strict functions (strict_sin, strict_cos), which Java's Math and
// StrictMath give here, so compiled and interpreted results agree bit for bit; remainder calls the
// C library's fmod, which the interpreter's % uses and which is exact; power calls __ieee754_pow,
// the one that Math.pow and StrictMath.pow use.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "codegen/codegen_start.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/fp_words.h"
#include "strictmath/strict_math.h"

namespace {

// A-form arithmetic of primary 59 (single) or 63 (double): fd = fa op fb; multiplications take fb
// in the FRC field.
void emit_fp_arith(EmitContextT *ctx, uint32_t po, uint32_t xo, int fd, int fa, int fb) {
  bool mul = xo == 25;
  uint32_t word = a_form(po, fd, fa, mul ? 0 : fb, mul ? fb : 0, xo, 0);
  emit_inst(ctx, fp_inst_word(word, inst_key(po, xo), reg_bit(fa) | reg_bit(fb), reg_bit(fd)));
}

// fd = fa * fc + fb (fmadd, xo 29) or fb - fa * fc (fnmsub, xo 30).
void emit_fp_fused(EmitContextT *ctx, uint32_t po, uint32_t xo, int fd, int fa, int fc, int fb) {
  uint32_t word = a_form(po, fd, fa, fb, fc, xo, 0);
  emit_inst(ctx, fp_inst_word(word, inst_key(po, xo), reg_bit(fa) | reg_bit(fb) | reg_bit(fc),
                              reg_bit(fd)));
}

[[noreturn]] void not_supported(int code) {
  fprintf(stderr, "not support operation %d\n", code);
  exit(-1);
}

void call_math(EmitContextT *ctx, const FunctionDescriptorT *fn) {
  emit_call_COTHER_updateSP(ctx, COND_ALWAYS, 0, fn);
}

double (*const c_fmod)(double, double) = ::fmod;

constexpr uint32_t XO_FABS = 264, XO_FNEG = 40;

}  // namespace

void emit_add_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 59, 21, fd, fa, fb); }
void emit_sub_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 59, 20, fd, fa, fb); }
void emit_mul_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 59, 25, fd, fa, fb); }
void emit_div_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 59, 18, fd, fa, fb); }
void emit_add_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 63, 21, fd, fa, fb); }
void emit_sub_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 63, 20, fd, fa, fb); }
void emit_mul_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 63, 25, fd, fa, fb); }
void emit_div_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_fp_arith(ctx, 63, 18, fd, fa, fb); }

void emit_fmadd_fr8(EmitContextT *ctx, int fd, int fa, int fc, int fb) { emit_fp_fused(ctx, 63, 29, fd, fa, fc, fb); }
void emit_fnmsub_fr8(EmitContextT *ctx, int fd, int fa, int fc, int fb) { emit_fp_fused(ctx, 63, 30, fd, fa, fc, fb); }
void emit_fmadd_fr(EmitContextT *ctx, int fd, int fa, int fc, int fb) { emit_fp_fused(ctx, 59, 29, fd, fa, fc, fb); }
void emit_fnmsub_fr(EmitContextT *ctx, int fd, int fa, int fc, int fb) { emit_fp_fused(ctx, 59, 30, fd, fa, fc, fb); }

void emit_fma8(EmitContextT *ctx, int kind, int fd, int fa, int fb, int fc) {
  if (kind != 1 && kind != 2) not_supported(kind);
  if (!strict_ieee) {
    if (kind == 1) return emit_fmadd_fr8(ctx, fd, fb, fc, fa);
    return emit_fnmsub_fr8(ctx, fd, fb, fc, fa);
  }
  // The product must not overwrite fa before the sum reads it.
  int p = fd != fa ? fd : fa != FP_SCRATCH ? FP_SCRATCH : FP_SCRATCH2;
  emit_mul_fr8_fr8(ctx, p, fb, fc);
  if (kind == 1) emit_add_fr8_fr8(ctx, fd, fa, p);
  else emit_sub_fr8_fr8(ctx, fd, fa, p);
}

// ---- Negation and absolute value -------------------------------------------------------------

// fd = fs, then fneg unless fs is NaN (a NaN is copied with its sign bit as it is). The words
// stay together: fneg is written in place with the window closed.
void emit_neg_fr(EmitContextT *ctx, int fd, int fs) {
  bool was_open = emit_window_close(ctx);
  emit_fcmp_fr_fr(ctx, 7, fs, fs);
  emit_move_fr_fr(ctx, fd, fs);
  emit_jmp_cond_short(ctx, COND_UNORDERED, 7, 8);
  emit_inst(ctx, fp_inst_word(fp_unary_word(XO_FNEG, fd, fs), fp_unary_key(XO_FNEG), reg_bit(fs),
                              reg_bit(fd)));
  emit_window_reopen(ctx, was_open);
}

void emit_abs_fr(EmitContextT *ctx, int fd, int fs) { emit_fp_unary(ctx, XO_FABS, fd, fs); }

// ---- Library calls ---------------------------------------------------------------------------

void emit_sin_fr(EmitContextT *ctx, int, int) { call_math(ctx, descriptor_of(strict_sin)); }
void emit_cos_fr(EmitContextT *ctx, int, int) { call_math(ctx, descriptor_of(strict_cos)); }
void emit_sin_fr8(EmitContextT *ctx, int, int) { call_math(ctx, descriptor_of(strict_sin)); }
void emit_cos_fr8(EmitContextT *ctx, int, int) { call_math(ctx, descriptor_of(strict_cos)); }
void emit_rem_fr8_fr8(EmitContextT *ctx, int, int, int) { call_math(ctx, descriptor_of(c_fmod)); }
void emit_pow_fr8_fr8(EmitContextT *ctx, int, int, int) { call_math(ctx, descriptor_of(__ieee754_pow)); }

// ---- Compares --------------------------------------------------------------------------------

void emit_fcmp_fr_fr(EmitContextT *ctx, int crf, int fa, int fb) {
  InstWord w = inst_word(x_cmp_form(63, crf, 0, fa, fb, 0), inst_key(63, 0, KEYV_ALT), 0, 0);
  w.fpr_use = reg_bit(fa) | reg_bit(fb);
  w.cr_def = crf == 0 ? INSTCR_CR0 : INSTCR_CR;
  if (crf == 0) w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

void emit_fcmpu_fr_fr(EmitContextT *ctx, int crf, uint32_t kind, int fa, int fb) {
  emit_fcmp_fr_fr(ctx, crf, fa, fb);
  int b = 4 * crf + ((kind & COND_MASK) == COND_GT ? 1 : 0);  // GT, or LT
  emit_cror(ctx, b, b, 4 * crf + 3);
}

void emit_fcmpu_gr_fr_fr(EmitContextT *ctx, int kind, int rd, int fa, int fb) {
  rd &= 0xff;
  emit_fcmpu_fr_fr(ctx, 7, static_cast<uint32_t>(kind), fa, fb);
  bool was_open = emit_window_close(ctx);
  emit_move_gr_i8(ctx, rd, -1);
  emit_jmp_cond_short(ctx, COND_LT, 7, 16);
  emit_move_gr_i8(ctx, rd, 0);
  emit_jmp_cond_short(ctx, COND_EQ, 7, 8);
  emit_move_gr_i8(ctx, rd, 1);
  emit_window_reopen(ctx, was_open);
}

// ---- Dispatchers -----------------------------------------------------------------------------

namespace {
using BinaryFn = void (*)(EmitContextT *, int fd, int fa, int fb);

const BinaryFn single_binary[OPB_DIV + 1] = {
    nullptr, emit_add_fr_fr, emit_sub_fr_fr, emit_mul_fr_fr, nullptr, nullptr, nullptr,
    emit_max_fr_fr, emit_min_fr_fr, nullptr, nullptr, nullptr, emit_div_fr_fr,
};
const BinaryFn double_binary[OPB_REM + 1] = {
    nullptr, emit_add_fr8_fr8, emit_sub_fr8_fr8, emit_mul_fr8_fr8, nullptr, nullptr, nullptr,
    emit_max_fr8_fr8, emit_min_fr8_fr8, nullptr, nullptr, emit_pow_fr8_fr8, emit_div_fr8_fr8,
    emit_rem_fr8_fr8,
};

template <size_t N>
void dispatch_binary(EmitContextT *ctx, const BinaryFn (&table)[N], int op, int fd, int fa, int fb) {
  if (op < 0 || static_cast<size_t>(op) >= N || table[op] == nullptr) not_supported(op);
  table[op](ctx, fd, fa, fb);
}
}  // namespace

void emit_op_fr_fr(EmitContextT *ctx, int op, int fd, int fa, int fb) { dispatch_binary(ctx, single_binary, op, fd, fa, fb); }
void emit_op_fr8_fr8(EmitContextT *ctx, int op, int fd, int fa, int fb) { dispatch_binary(ctx, double_binary, op, fd, fa, fb); }

void emit_op_fr(EmitContextT *ctx, int op, int fd, int fs) {
  if (op == OPU_NEG) return emit_neg_fr(ctx, fd, fs);
  if (op == OPU_ABS) return emit_abs_fr(ctx, fd, fs);
  if (op == OPU_SIN) return emit_sin_fr(ctx, fd, fs);
  if (op == OPU_COS) return emit_cos_fr(ctx, fd, fs);
  not_supported(op);
}

void emit_op_fr8(EmitContextT *ctx, int op, int fd, int fs) {
  if (op == OPU_NEG) return emit_neg_fr(ctx, fd, fs);
  if (op == OPU_ABS) return emit_abs_fr(ctx, fd, fs);
  if (op == OPU_SIN) return emit_sin_fr8(ctx, fd, fs);
  if (op == OPU_COS) return emit_cos_fr8(ctx, fd, fs);
  not_supported(op);
}
