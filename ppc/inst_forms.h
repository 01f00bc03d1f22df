// PowerPC instruction formats: one packer per form, every field placed by its bit numbers in the
// ISA's numbering (bit 0 is the most significant bit of the word, bit 31 the least), and the range
// predicates of the immediate and displacement fields. Every encoder builds its words here.
//
// A packer cuts each operand to its field's width, so an out-of-range operand never spills into a
// neighbouring field; it does not check operands otherwise (the encoders' contracts say what each
// one refuses). Register and CR-field operands are the plain numbers (0-31, 0-7); immediates and
// displacements are given as the signed or unsigned value the instruction means, and the packer
// takes the bits its field holds.
#pragma once
#include <cstdint>

// v in ISA bits First..Last of a word, cut to the field's width.
template <int First, int Last>
constexpr uint32_t isa_field(int64_t v) {
  static_assert(0 <= First && First <= Last && Last <= 31, "ISA bit numbers of a 32-bit word");
  constexpr int width = Last - First + 1;
  constexpr uint64_t mask = (uint64_t(1) << width) - 1;
  return static_cast<uint32_t>((static_cast<uint64_t>(v) & mask) << (31 - Last));
}

// ---- Fields ----------------------------------------------------------------------------------

namespace isa {
constexpr uint32_t PO(uint32_t v) { return isa_field<0, 5>(v); }    // primary opcode
constexpr uint32_t RT(int v) { return isa_field<6, 10>(v); }        // RT RS FRT FRS BT BO TO
constexpr uint32_t BF(int v) { return isa_field<6, 8>(v); }         // target CR field
constexpr uint32_t L10(int v) { return isa_field<10, 10>(v); }      // L of the compares
constexpr uint32_t SYNC_L(int v) { return isa_field<9, 10>(v); }    // L of sync
constexpr uint32_t RA(int v) { return isa_field<11, 15>(v); }       // RA BA BI FRA
constexpr uint32_t BFA(int v) { return isa_field<11, 13>(v); }      // source CR or FPSCR field
constexpr uint32_t RB(int v) { return isa_field<16, 20>(v); }       // RB BB FRB SH(5)
constexpr uint32_t SI(int64_t v) { return isa_field<16, 31>(v); }   // D SI UI
constexpr uint32_t DS(int64_t v) { return isa_field<16, 29>(v >> 2); }  // byte displacement / 4
constexpr uint32_t DS_XO(uint32_t v) { return isa_field<30, 31>(v); }
constexpr uint32_t XO10(uint32_t v) { return isa_field<21, 30>(v); }    // X XL XFX
constexpr uint32_t OE(int v) { return isa_field<21, 21>(v != 0); }
constexpr uint32_t XO9(uint32_t v) { return isa_field<22, 30>(v); }     // XO
constexpr uint32_t XS_XO(uint32_t v) { return isa_field<21, 29>(v); }   // XS
constexpr uint32_t RC(int v) { return isa_field<31, 31>(v != 0); }      // Rc, also LK
constexpr uint32_t AA(int v) { return isa_field<30, 30>(v != 0); }
constexpr uint32_t FXM(int v) { return isa_field<12, 19>(v); }
// The SPR number of mfspr/mtspr: its low five bits in 11-15, its high five in 16-20.
constexpr uint32_t SPR(int v) { return isa_field<11, 15>(v) | isa_field<16, 20>(v >> 5); }
constexpr uint32_t MB5(int v) { return isa_field<21, 25>(v); }  // M form
constexpr uint32_t ME5(int v) { return isa_field<26, 30>(v); }
// A 6-bit shift of the MD and XS forms: its low five bits in 16-20, its high bit in 30.
constexpr uint32_t SH6(int v) { return isa_field<16, 20>(v) | isa_field<30, 30>(v >> 5); }
// A 6-bit mask bound of the MD and MDS forms: its low five bits in 21-25, its high bit in 26.
constexpr uint32_t MB6(int v) { return isa_field<21, 25>(v) | isa_field<26, 26>(v >> 5); }
constexpr uint32_t MD_XO(uint32_t v) { return isa_field<27, 29>(v); }
constexpr uint32_t MDS_XO(uint32_t v) { return isa_field<27, 30>(v); }
constexpr uint32_t FRC(int v) { return isa_field<21, 25>(v); }
constexpr uint32_t A_XO(uint32_t v) { return isa_field<26, 30>(v); }
constexpr uint32_t BD(int64_t v) { return isa_field<16, 29>(v >> 2); }  // byte distance / 4
constexpr uint32_t LI(int64_t v) { return isa_field<6, 29>(v >> 2); }   // byte distance / 4
}  // namespace isa

// ---- Forms -----------------------------------------------------------------------------------

// D: PO RT RA D (also RS for stores and logical immediates, TO for twi/tdi).
constexpr uint32_t d_form(uint32_t po, int rt, int ra, int64_t d) {
  return isa::PO(po) | isa::RT(rt) | isa::RA(ra) | isa::SI(d);
}
// D-form compare: PO BF L RA SI.
constexpr uint32_t d_cmp_form(uint32_t po, int bf, int l, int ra, int64_t si) {
  return isa::PO(po) | isa::BF(bf) | isa::L10(l) | isa::RA(ra) | isa::SI(si);
}
// DS: PO RT RA DS XO; ds is the byte displacement, whose low two bits the form drops.
constexpr uint32_t ds_form(uint32_t po, int rt, int ra, int64_t ds, uint32_t xo) {
  return isa::PO(po) | isa::RT(rt) | isa::RA(ra) | isa::DS(ds) | isa::DS_XO(xo);
}
// X: PO RT RA RB XO Rc.
constexpr uint32_t x_form(uint32_t po, int rt, int ra, int rb, uint32_t xo, int rc = 0) {
  return isa::PO(po) | isa::RT(rt) | isa::RA(ra) | isa::RB(rb) | isa::XO10(xo) | isa::RC(rc);
}
// X-form compare: PO BF L RA RB XO.
constexpr uint32_t x_cmp_form(uint32_t po, int bf, int l, int ra, int rb, uint32_t xo) {
  return isa::PO(po) | isa::BF(bf) | isa::L10(l) | isa::RA(ra) | isa::RB(rb) | isa::XO10(xo);
}
// X form with CR fields: PO BF BFA XO (mcrfs, and mcrxr with BFA 0).
constexpr uint32_t x_crf_form(uint32_t po, int bf, int bfa, uint32_t xo) {
  return isa::PO(po) | isa::BF(bf) | isa::BFA(bfa) | isa::XO10(xo);
}
// X-form sync: PO L XO.
constexpr uint32_t x_sync_form(uint32_t po, int l, uint32_t xo) {
  return isa::PO(po) | isa::SYNC_L(l) | isa::XO10(xo);
}
// XO: PO RT RA RB OE XO Rc.
constexpr uint32_t xo_form(uint32_t po, int rt, int ra, int rb, int oe, uint32_t xo, int rc) {
  return isa::PO(po) | isa::RT(rt) | isa::RA(ra) | isa::RB(rb) | isa::OE(oe) | isa::XO9(xo) |
         isa::RC(rc);
}
// XS: PO RS RA SH XO SH Rc (sradi).
constexpr uint32_t xs_form(uint32_t po, int rs, int ra, int sh, uint32_t xo, int rc) {
  return isa::PO(po) | isa::RT(rs) | isa::RA(ra) | isa::SH6(sh) | isa::XS_XO(xo) | isa::RC(rc);
}
// XL: PO BT/BO BA/BI BB XO LK.
constexpr uint32_t xl_form(uint32_t po, int bt, int ba, int bb, uint32_t xo, int lk = 0) {
  return isa::PO(po) | isa::RT(bt) | isa::RA(ba) | isa::RB(bb) | isa::XO10(xo) | isa::RC(lk);
}
// XFX with an SPR number (mfspr, mtspr): PO RT SPR XO.
constexpr uint32_t xfx_spr_form(uint32_t po, int rt, int spr, uint32_t xo) {
  return isa::PO(po) | isa::RT(rt) | isa::SPR(spr) | isa::XO10(xo);
}
// XFX with a field mask (mtcrf): PO RS FXM XO.
constexpr uint32_t xfx_fxm_form(uint32_t po, int rs, int fxm, uint32_t xo) {
  return isa::PO(po) | isa::RT(rs) | isa::FXM(fxm) | isa::XO10(xo);
}
// M: PO RS RA RB/SH MB ME Rc.
constexpr uint32_t m_form(uint32_t po, int rs, int ra, int rb_sh, int mb, int me, int rc) {
  return isa::PO(po) | isa::RT(rs) | isa::RA(ra) | isa::RB(rb_sh) | isa::MB5(mb) | isa::ME5(me) |
         isa::RC(rc);
}
// MD: PO RS RA SH(6) MB/ME(6) XO Rc.
constexpr uint32_t md_form(uint32_t po, int rs, int ra, int sh, int mbe, uint32_t xo, int rc) {
  return isa::PO(po) | isa::RT(rs) | isa::RA(ra) | isa::SH6(sh) | isa::MB6(mbe) | isa::MD_XO(xo) |
         isa::RC(rc);
}
// MDS: PO RS RA RB MB/ME(6) XO Rc.
constexpr uint32_t mds_form(uint32_t po, int rs, int ra, int rb, int mbe, uint32_t xo, int rc) {
  return isa::PO(po) | isa::RT(rs) | isa::RA(ra) | isa::RB(rb) | isa::MB6(mbe) | isa::MDS_XO(xo) |
         isa::RC(rc);
}
// A: PO FRT FRA FRB FRC XO Rc.
constexpr uint32_t a_form(uint32_t po, int frt, int fra, int frb, int frc, uint32_t xo, int rc) {
  return isa::PO(po) | isa::RT(frt) | isa::RA(fra) | isa::RB(frb) | isa::FRC(frc) | isa::A_XO(xo) |
         isa::RC(rc);
}
// B: PO BO BI BD AA LK; bd is the byte distance, whose low two bits the form drops.
constexpr uint32_t b_form(uint32_t po, int bo, int bi, int64_t bd, int aa, int lk) {
  return isa::PO(po) | isa::RT(bo) | isa::RA(bi) | isa::BD(bd) | isa::AA(aa) | isa::RC(lk);
}
// I: PO LI AA LK; li is the byte distance, whose low two bits the form drops.
constexpr uint32_t i_form(uint32_t po, int64_t li, int aa, int lk) {
  return isa::PO(po) | isa::LI(li) | isa::AA(aa) | isa::RC(lk);
}

// ---- Range predicates (on all 64 bits of the value) -------------------------------------------

// A signed 16-bit field: D, SI, and the displacement of the D forms.
constexpr bool fits_si16(int64_t v) { return static_cast<uint64_t>(v) + 0x8000 <= 0xffff; }
// An unsigned 16-bit field: UI.
constexpr bool fits_ui16(int64_t v) { return static_cast<uint64_t>(v) <= 0xffff; }
// The displacement of a DS form: a signed 16-bit value that is a multiple of 4.
constexpr bool fits_ds(int64_t v) { return fits_si16(v) && (v & 3) == 0; }
// The distance of a conditional branch (B form): signed 16 bits, a multiple of 4.
constexpr bool fits_bd(int64_t v) { return fits_si16(v) && (v & 3) == 0; }
// The distance of an unconditional branch (I form): signed 26 bits, a multiple of 4.
constexpr bool fits_li(int64_t v) {
  return static_cast<uint64_t>(v) + 0x2000000 <= 0x3ffffff && (v & 3) == 0;
}
// A signed 32-bit value other than its minimum, which li/lis/ori build in at most two words.
constexpr bool fits_si32_but_min(int64_t v) {
  return static_cast<uint64_t>(v) + 0x7fffffff <= 0xfffffffeull;
}
