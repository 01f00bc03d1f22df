// Maximum and minimum of floating-point values: the dispatchers' forms (b when a < b or b is NaN,
// else a; ties keep the first operand) and Java's Math.max/Math.min (NaN when either operand is
// NaN, +0.0 above -0.0).
//
// The minimum is the maximum's mirror throughout: greater and less exchange, and so do the zero
// that wins a tie of zeros (+0.0 for the maximum, -0.0 for the minimum). Each sequence is an idiom
// whose words stay adjacent: the compares and the first move are ordinary words, the window closes
// before the first branch and reopens after the last word; forward branches go to the placeholder
// and are patched when their target is reached, in the emitting pass only.
#include <cstring>

#include "emit_operand.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/fp_words.h"

namespace {

// CR bit numbers within a field.
constexpr int LT = 0, GT = 1, EQ = 2, SO = 3;
constexpr int crbit(int field, int bit) { return 4 * field + bit; }

struct Mirror {
  bool max;
  // The bit that reads "b is the result" after the compare of a with b (LT for the maximum).
  int b_wins() const { return max ? LT : GT; }
  // Branch conditions: "a stays" (bge for the maximum) and "b is the result" (blt).
  uint32_t keep_a() const { return max ? COND_GE : COND_LE; }
  uint32_t take_b() const { return max ? COND_LT : COND_GT; }
  // The branch on the sign word shifted to 0 or 1 (sradi.): taken when the operand is the zero that
  // wins (+0.0, EQ, for the maximum; -0.0, NE, for the minimum).
  uint32_t winning_zero() const { return max ? COND_EQ : COND_NE; }
};

// ---- Dispatcher maximum and minimum ----------------------------------------------------------

// fcmpu cr1,fb,fb; fcmpu cr7,fa,fb; cror: CR7's "b wins" bit also when b is NaN; then a branch
// over the one move that puts the loser's opposite in fd.
void emit_dispatch_select(EmitContextT *ctx, Mirror m, int fd, int fa, int fb) {
  emit_fcmp_fr_fr(ctx, 1, fb, fb);
  emit_fcmp_fr_fr(ctx, 7, fa, fb);
  emit_cror(ctx, crbit(7, m.b_wins()), crbit(7, m.b_wins()), crbit(1, SO));
  if (fd == fa && fd == fb) return;  // the result is in place
  if (fd != fb) {
    emit_move_fr_fr(ctx, fd, fa);
    bool was_open = emit_window_close(ctx);
    emit_jmp_cond_short(ctx, m.keep_a(), 7, 8);
    emit_move_fr_fr(ctx, fd, fb);
    return emit_window_reopen(ctx, was_open);
  }
  bool was_open = emit_window_close(ctx);
  emit_jmp_cond_short(ctx, m.take_b(), 7, 8);
  emit_move_fr_fr(ctx, fd, fa);
  emit_window_reopen(ctx, was_open);
}

// ---- Java maximum and minimum ----------------------------------------------------------------

enum ConstClass { NOT_CONST, CONST_NAN, CONST_ZERO_PLUS, CONST_ZERO_MINUS, CONST_OTHER };

// The class of operand b when it is a constant, read at compile time: for Y the bit pattern the
// value points at, for C and X the pattern at the address in the value, except that the address
// values 0 (+0.0) and 1 and 2 (single) or 1 (double), ordinary values, read no memory.
ConstClass classify(const EmitOperandT *b, bool dbl) {
  if (b == nullptr || (b->kind != EOP_CONST && b->kind != EOP_FCONST && b->kind != EOP_FTABLE))
    return NOT_CONST;
  const void *at = reinterpret_cast<const void *>(b->value);
  if (b->kind != EOP_FTABLE) {
    if (b->value == 0) return CONST_ZERO_PLUS;
    if (b->value == 1 || (!dbl && b->value == 2)) return CONST_OTHER;
  }
  if (!dbl) {
    uint32_t p;
    std::memcpy(&p, at, 4);
    uint32_t mag = p & 0x7fffffffu;
    if (mag > 0x7f800000u) return CONST_NAN;
    if (mag == 0) return p == 0 ? CONST_ZERO_PLUS : CONST_ZERO_MINUS;
    return CONST_OTHER;
  }
  uint32_t hl[2];
  std::memcpy(hl, at, 8);  // big-endian: the high word first
  uint32_t h = hl[0], l = hl[1];
  uint32_t mag = (h & 0x7fffffffu) | (l != 0 ? 1u : 0u);
  if (mag > 0x7ff00000u) return CONST_NAN;
  if (mag == 0) return h == 0 && l == 0 ? CONST_ZERO_PLUS : CONST_ZERO_MINUS;
  return CONST_OTHER;
}

// A label ahead: the branches to it are patched when it is bound (emitting pass only).
struct ForwardLabel {
  LocalBranch sites[3];
  int n = 0;
  void branch(EmitContextT *ctx, uint32_t cond, int crf) { sites[n++] = local_branch_begin(ctx, cond, crf); }
  void bind(EmitContextT *ctx) {
    for (int i = 0; i < n; i++) local_branch_end(ctx, sites[i]);
    n = 0;
  }
};

// b is a constant other than NaN, already in fb (which is neither fd nor fa).
void emit_java_select_const(EmitContextT *ctx, Mirror m, int fd, int fa, int fb, ConstClass k) {
  emit_fcmp_fr_fr(ctx, 1, fa, fb);
  emit_move_fr_fr(ctx, fd, fa);
  bool was_open = emit_window_close(ctx);
  ForwardLabel move, end;
  if (k == CONST_ZERO_PLUS || k == CONST_ZERO_MINUS) {
    bool b_wins_tie = (k == CONST_ZERO_PLUS) == m.max;
    (b_wins_tie ? move : end).branch(ctx, COND_EQ, 1);
  }
  end.branch(ctx, m.keep_a(), 1);  // also taken for a NaN a, which fd already holds
  move.bind(ctx);
  emit_move_fr_fr(ctx, fd, fb);
  end.bind(ctx);
  emit_window_reopen(ctx, was_open);
}

// b in a register: the dispatcher's choice, with CR1's "b wins" bit also set when b is NaN, and
// before it the tie of two zeros decided by their sign bits (r11 for a, r10 for b, through the
// scratch slot).
void emit_java_select_reg(EmitContextT *ctx, Mirror m, bool dbl, int fd, int fa, int fb) {
  emit_fcmp_fr_fr(ctx, 7, fb, fb);
  emit_fcmp_fr_fr(ctx, 1, fa, fb);
  emit_cror(ctx, crbit(1, m.b_wins()), crbit(1, m.b_wins()), crbit(7, SO));
  if (fd != fa && fd != fb) emit_move_fr_fr(ctx, fd, fa);
  bool was_open = emit_window_close(ctx);
  ForwardLabel l1, keep_a, take_b, end;
  // Equal operands that are zeros: the sign bits decide.
  l1.branch(ctx, COND_NE, 1);
  emit_move_fr4_mem(ctx, FP_SCRATCH, R_EE, EE_ZERO_WORD, MEMK_CODE_DATA);
  emit_fcmp_fr_fr(ctx, 7, fa, FP_SCRATCH);
  l1.branch(ctx, COND_NE, 7);
  const int slot = dbl ? SCRATCH_SLOT : SCRATCH_LOW;  // the word that carries the sign
  const int a_sign = 11, b_sign = 10;
  for (int pass = 0; pass < 2; pass++) {
    int fr = pass == 0 ? fb : fa, r = pass == 0 ? b_sign : a_sign;
    if (dbl) emit_move_mem_fr8(ctx, 1, slot, fr, MEMK_CODE_DATA);
    else emit_move_mem_fr4(ctx, 1, slot, fr, MEMK_CODE_DATA);
    emit_move_gr_memw(ctx, r, 1, slot, MEMK_CODE_DATA);
  }
  ctx->flags2 |= EMIT2_FRAME_USED;
  emit_shrd_gr_i4(ctx, a_sign, a_sign, 31, 1);  // 0 for +0.0, 1 for -0.0
  keep_a.branch(ctx, m.winning_zero(), 0);
  emit_shrd_gr_i4(ctx, b_sign, b_sign, 31, 1);
  take_b.branch(ctx, m.winning_zero(), 0);
  end.branch(ctx, COND_ALWAYS, 0);  // the same zero twice
  l1.bind(ctx);
  if (fd != fb) {
    // fd holds a.
    end.branch(ctx, m.keep_a(), 1);
    take_b.bind(ctx);
    emit_move_fr_fr(ctx, fd, fb);
    keep_a.bind(ctx);
  } else {
    // fd holds b.
    end.branch(ctx, m.take_b(), 1);
    keep_a.bind(ctx);
    emit_move_fr_fr(ctx, fd, fa);
    take_b.bind(ctx);
  }
  end.bind(ctx);
  emit_window_reopen(ctx, was_open);
}

void emit_java_select(EmitContextT *ctx, Mirror m, bool dbl, int fd, int fa, int fb,
                      const EmitOperandT *b) {
  ConstClass k = classify(b, dbl);
  if (k == CONST_NAN) return emit_move_fr_fr(ctx, fd, fb);
  if (k != NOT_CONST) return emit_java_select_const(ctx, m, fd, fa, fb, k);
  emit_java_select_reg(ctx, m, dbl, fd, fa, fb);
}

constexpr Mirror MAX{true}, MIN{false};

}  // namespace

void emit_max_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_dispatch_select(ctx, MAX, fd, fa, fb); }
void emit_min_fr_fr(EmitContextT *ctx, int fd, int fa, int fb) { emit_dispatch_select(ctx, MIN, fd, fa, fb); }
void emit_max_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_dispatch_select(ctx, MAX, fd, fa, fb); }
void emit_min_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb) { emit_dispatch_select(ctx, MIN, fd, fa, fb); }

void emit_maxz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *) { emit_java_select(ctx, MAX, false, fd, fa, fb, b); }
void emit_minz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *) { emit_java_select(ctx, MIN, false, fd, fa, fb, b); }
void emit_maxz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *) { emit_java_select(ctx, MAX, true, fd, fa, fb, b); }
void emit_minz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *) { emit_java_select(ctx, MIN, true, fd, fa, fb, b); }
