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

// A shift, rotate or mask word writing rd from the registers in `uses`.
void emit_shift_word(EmitContextT *ctx, uint32_t word, uint32_t key, int rd, uint64_t uses, int rc,
                     bool sets_carry) {
  InstWord w = inst_word(word | (rc ? 1u : 0u), key + (rc ? KEY_RC : 0), uses, reg_bit(rd));
  w.cr_def = (rc ? INSTCR_CR0 : 0) | (sets_carry ? INSTCR_XER : 0);
  if (rc) {
    w.cr0 = CR0_COMPARE;
    w.cr0_reg = rd;
  }
  emit_inst(ctx, w);
}

uint32_t xfields(int rs, int rd, int rb) { return rs << 21 | rd << 16 | rb << 11; }

// MD-form rotate (rldicl 0, rldicr 1, rldic 2, rldimi 3): 6-bit shift and 6-bit mask bound.
uint32_t md_word(int xo, int rs, int rd, int sh, int mbe) {
  return 0x78000000u | rs << 21 | rd << 16 | (sh & 31) << 11 | (mbe & 31) << 6 | (mbe & 32) |
         xo << 2 | ((sh & 32) ? 2 : 0);
}

// add[.] rd,rs,rs: the shift left by one.
void emit_double(EmitContextT *ctx, int rd, int rs, int rc) {
  emit_shift_word(ctx, 0x7c000214u | rd << 21 | rs << 16 | rs << 11, inst_key(31, 266), rd,
                  reg_bit(rs), rc, false);
}

// The register form of the unsigned right shifts: no Rc bit ever, yet described as a record form
// to the model and the scheduler when rc is given; the compare-elision fields are left alone.
void emit_unsigned_shift_gr(EmitContextT *ctx, uint32_t base, uint32_t key, int rd, int rs, int rb,
                            int rc) {
  InstWord w = inst_word(base | xfields(rs, rd, rb), key + (rc ? KEY_RC : 0),
                         reg_bit(rs) | reg_bit(rb), reg_bit(rd));
  w.cr_def = rc ? INSTCR_CR0 : 0;
  emit_inst(ctx, w);
}

}  // namespace

void emit_shlw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_shift_word(ctx, 0x7c000030u | xfields(rs, rd, rb), inst_key(31, 24), rd,
                  reg_bit(rs) | reg_bit(rb), rc, false);
}

void emit_shld_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_shift_word(ctx, 0x7c000036u | xfields(rs, rd, rb), inst_key(31, 27), rd,
                  reg_bit(rs) | reg_bit(rb), rc, false);
}

// The algebraic shifts' record keys carry the carry variant too (0x1400000).
void emit_shrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  uint32_t key = rc ? 0x14c601fu - KEY_RC : 0xc601fu;
  emit_shift_word(ctx, 0x7c000630u | xfields(rs, rd, rb), key, rd, reg_bit(rs) | reg_bit(rb), rc,
                  true);
}

void emit_shrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  uint32_t key = rc ? 0x14c681fu - KEY_RC : 0xc681fu;
  emit_shift_word(ctx, 0x7c000634u | xfields(rs, rd, rb), key, rd, reg_bit(rs) | reg_bit(rb), rc,
                  true);
}

void emit_ushrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_unsigned_shift_gr(ctx, 0x7c000430u, inst_key(31, 536), rd, rs, rb, rc);
}

void emit_ushrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc) {
  emit_unsigned_shift_gr(ctx, 0x7c000436u, inst_key(31, 539), rd, rs, rb, rc);
}

void emit_shlw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (n == 1) return emit_double(ctx, rd, rs, rc);
  emit_shift_word(ctx, 0x54000000u | rs << 21 | rd << 16 | n << 11 | (31 - n) << 1, inst_key(21),
                  rd, reg_bit(rs), rc, false);
}

void emit_shld_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  if (n == 1) return emit_double(ctx, rd, rs, rc);
  // n = 64 (from the constant loader) gives rldicr rd,rs,0,63: rd = rs.
  emit_shift_word(ctx, md_word(1, rs, rd, n, 63 - n), inst_key(30, 1), rd, reg_bit(rs), rc, false);
}

void emit_shrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  uint32_t key = rc ? 0x14ce01fu - KEY_RC : 0xce01fu;
  emit_shift_word(ctx, 0x7c000670u | rs << 21 | rd << 16 | n << 11, key, rd, reg_bit(rs), rc, true);
}

void emit_shrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  uint32_t key = rc ? 0x146741fu - KEY_RC : 0x6741fu;
  uint32_t word = 0x7c000674u | rs << 21 | rd << 16 | (n & 31) << 11 | ((n & 32) ? 2 : 0);
  emit_shift_word(ctx, word, key, rd, reg_bit(rs), rc, true);
}

void emit_ushrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_shift_word(ctx, 0x5400003eu | rs << 21 | rd << 16 | (32 - n) << 11 | n << 6, inst_key(21), rd,
                  reg_bit(rs), rc, false);
}

void emit_ushrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  if (n == 0) return emit_move_gr_gr_RC(ctx, rd, rs, rc);
  emit_shift_word(ctx, md_word(0, rs, rd, 64 - n, n), inst_key(30), rd, reg_bit(rs), rc, false);
}

void emit_rotld_clear_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc) {
  emit_shift_word(ctx, md_word(2, rs, rd, n, 32 - n), inst_key(30, 2), rd, reg_bit(rs), rc, false);
}

void emit_rotl_and_gr(EmitContextT *ctx, int rd, int rs, int rb, int mb, int me, int rc) {
  emit_shift_word(ctx, 0x5c000000u | xfields(rs, rd, rb) | mb << 6 | me << 1, inst_key(23), rd,
                  reg_bit(rs) | reg_bit(rb), rc, false);
}

void emit_rotl_and_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc) {
  emit_shift_word(ctx, 0x54000000u | rs << 21 | rd << 16 | sh << 11 | mb << 6 | me << 1,
                  inst_key(21), rd, reg_bit(rs), rc, false);
}

void emit_rotl_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc) {
  emit_shift_word(ctx, 0x50000000u | rs << 21 | rd << 16 | sh << 11 | mb << 6 | me << 1,
                  inst_key(20), rd, reg_bit(rs) | reg_bit(rd), rc, false);
}

void emit_rotld_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int rc) {
  emit_shift_word(ctx, md_word(3, rs, rd, sh, mb), inst_key(30, 3), rd, reg_bit(rs) | reg_bit(rd),
                  rc, false);
}

int genmask(uint32_t m, int *me) {
  uint32_t a = (m << 1) & ~m;  // the bit above the top of each run
  int mb = a == 0 ? 0 : (cntlz(a) + 1) & 31;
  uint32_t b = m & ~(m << 1);  // the lowest bit of each run
  *me = cntlz(b);
  return mb;
}
