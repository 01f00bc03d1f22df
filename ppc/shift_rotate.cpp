// Shifts by a register and by a constant, the rotate-and-mask words, and genmask.
//
// Int invariant per encoder (an int sign-extended in its 64-bit register):
// - slw, srw, rlwinm, rlwnm: the 32-bit result zero-extended; kept only when bit 31 is clear
//   (srw/rlwinm by n >= 1 always clear it, so the logical right shifts by a constant keep it);
// - add (shift left by 1): upper word = the 64-bit sum, only the low word is meaningful;
// - sraw, srawi: sign-extended, kept;
// - the doubleword forms act on all 64 bits (long values).
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// A shift, rotate or mask word writing rd from the registers in `uses`; `word` is without its Rc
// bit, and `key` is that of the plain form.
void emit_shift_word(EmitContextT *ctx, uint32_t word, uint32_t key, int rd, uint64_t uses, int rc,
                     bool sets_carry) {
  InstWord w = inst_word(word | isa::RC(rc), key + (rc ? KEY_RC : 0), uses, reg_bit(rd));
  w.cr_def = (rc ? INSTCR_CR0 : 0) | (sets_carry ? INSTCR_XER : 0);
  if (rc) {
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

// The key of an algebraic shift (primary 31, extended xo), without the record variant: the record
// form's key also carries the carry variant (0x1400000 in all), the plain form's does not.
constexpr uint32_t algebraic_key(uint32_t xo, int rc) {
  return inst_key(31, xo, rc ? uint32_t(KEYV_CARRY) : 0u);
}

// X-form shift by a register (primary 31): rd in RA, source in RS.
void emit_shift_x(EmitContextT *ctx, uint32_t xo, int rd, int rs, int rb, int rc,
                  bool sets_carry) {
  uint32_t key = sets_carry ? algebraic_key(xo, rc) : inst_key(31, xo);
  emit_shift_word(ctx, x_form(31, rs, rd, rb, xo), key, rd, reg_bit(rs) | reg_bit(rb), rc,
                  sets_carry);
}

// MD-form rotate (primary 30; rldicl 0, rldicr 1, rldic 2, rldimi 3), keyed by its XO.
void emit_md(EmitContextT *ctx, uint32_t xo, int rd, int rs, int sh, int mbe, uint64_t uses,
             int rc) {
  emit_shift_word(ctx, md_form(30, rs, rd, sh, mbe, xo, 0), inst_key(30, xo), rd, uses, rc, false);
}

// M-form rotate (rlwimi 20, rlwinm 21, rlwnm 23 with rb_sh a register).
void emit_m(EmitContextT *ctx, uint32_t po, int rd, int rs, int rb_sh, int mb, int me,
            uint64_t uses, int rc) {
  emit_shift_word(ctx, m_form(po, rs, rd, rb_sh, mb, me, 0), inst_key(po), rd, uses, rc, false);
}

// add[.] rd,rs,rs: the shift left by one.
void emit_double(EmitContextT *ctx, int rd, int rs, int rc) {
  emit_shift_word(ctx, xo_form(31, rd, rs, rs, 0, 266, 0), inst_key(31, 266), rd, reg_bit(rs), rc,
                  false);
}

// The register form of the unsigned right shifts: no Rc bit ever, yet described as a record form
// to the model and the scheduler when rc is given; the compare-elision fields are left alone.
void emit_unsigned_shift_gr(EmitContextT *ctx, uint32_t xo, int rd, int rs, int rb, int rc) {
  InstWord w = inst_word(x_form(31, rs, rd, rb, xo), inst_key(31, xo) + (rc ? KEY_RC : 0),
                         reg_bit(rs) | reg_bit(rb), reg_bit(rd));
  w.cr_def = rc ? INSTCR_CR0 : 0;
  emit_inst(ctx, w);
}

}  // namespace

void emit_shlw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_shift_x(ctx, 24, rd, rs, rb, rc, false); }
void emit_shld_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_shift_x(ctx, 27, rd, rs, rb, rc, false); }
// The algebraic shifts set the carry.
void emit_shrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_shift_x(ctx, 792, rd, rs, rb, rc, true); }
void emit_shrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_shift_x(ctx, 794, rd, rs, rb, rc, true); }
void emit_ushrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_unsigned_shift_gr(ctx, 536, rd, rs, rb, rc); }
void emit_ushrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) { emit_unsigned_shift_gr(ctx, 539, rd, rs, rb, rc); }

void emit_shlw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (n == 1) return emit_double(ctx, rd, rs, rc);
  emit_m(ctx, 21, rd, rs, n, 0, 31 - n, reg_bit(rs), rc);
}

void emit_shld_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (n == 1) return emit_double(ctx, rd, rs, rc);
  // n = 64 (from the constant loader) gives rldicr rd,rs,0,63: rd = rs.
  emit_md(ctx, 1, rd, rs, n, 63 - n, reg_bit(rs), rc);
}

// srawi rd,rs,n (X form, n in the RB field).
void emit_shrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_shift_word(ctx, x_form(31, rs, rd, n, 824), algebraic_key(824, rc), rd, reg_bit(rs),
                  rc, true);
}

// sradi rd,rs,n (XS form, keyed by its XO 413).
void emit_shrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_shift_word(ctx, xs_form(31, rs, rd, n, 413, 0), algebraic_key(413, rc), rd,
                  reg_bit(rs), rc, true);
}

void emit_ushrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_m(ctx, 21, rd, rs, 32 - n, n, 31, reg_bit(rs), rc);
}

void emit_ushrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_md(ctx, 0, rd, rs, 64 - n, n, reg_bit(rs), rc);
}

void emit_rotld_clear_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  emit_md(ctx, 2, rd, rs, n, 32 - n, reg_bit(rs), rc);
}

void emit_clrld_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  emit_md(ctx, 0, rd, rs, 0, n, reg_bit(rs), rc);
}

void emit_clrrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  emit_md(ctx, 1, rd, rs, 0, 63 - n, reg_bit(rs), rc);
}

void emit_rotl_and_gr(EmitContextT *ctx, int rd, int rs, int rb, int mb, int me, int rc) {
  emit_m(ctx, 23, rd, rs, rb, mb, me, reg_bit(rs) | reg_bit(rb), rc);
}

void emit_rotl_and_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc) {
  emit_m(ctx, 21, rd, rs, sh, mb, me, reg_bit(rs), rc);
}

void emit_rotl_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc) {
  emit_m(ctx, 20, rd, rs, sh, mb, me, reg_bit(rs) | reg_bit(rd), rc);
}

void emit_rotld_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int rc) {
  emit_md(ctx, 3, rd, rs, sh, mb, reg_bit(rs) | reg_bit(rd), rc);
}

int genmask(uint32_t m, int *me) {
  uint32_t a = (m << 1) & ~m;  // the bit above the top of each run
  int mb = a == 0 ? 0 : (cntlz(a) + 1) & 31;
  uint32_t b = m & ~(m << 1);  // the lowest bit of each run
  *me = cntlz(b);
  return mb;
}
