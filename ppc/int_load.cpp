// Integer loads into general registers: byte, halfword, word and doubleword, zero- or
// sign-extending, with a displacement of any size (large ones through r0 and the indexed form),
// with update, indexed, from an absolute address, and load-and-reserve.
//
// Refusals (error word, nothing written): a base of r0 in a D/DS form or its indexed fallback
// (RA = 0 reads as zero); an update with ra = r0 or rd = ra (invalid forms); a DS displacement
// that is not a multiple of 4, or any displacement that does not fit, in the forms without a range
// test; an absolute address through rtmp = r0.
//
// Int invariant: lwa, lha and the byte loads followed by extsb sign-extend (keep it); lwz, lhz,
// lbz zero-extend (an int loaded with lwz is not sign-extended when bit 31 is set).
#include <cstdio>
#include <cstdlib>

#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/mem_forms.h"

// ---------------------------------------------------------------------------------------------
// Shared by the load, store and floating-point memory encoders.

bool refuse_mem(EmitContextT *ctx, bool bad, uint32_t reason) {
  if (bad) emit_set_error(ctx, reason);
  return bad;
}

uint64_t abs_high_part(uint64_t address) {
  return ((address >> 16) + ((address >> 15) & 1)) << 16;
}

void emit_mem_word(EmitContextT *ctx, uint32_t word, uint32_t key, uint64_t gpr_use,
                   uint64_t gpr_def, uint64_t fpr_use, uint64_t fpr_def, uint32_t kind,
                   int64_t disp) {
  InstWord w = inst_word(word, key, gpr_use, gpr_def);
  w.fpr_use = fpr_use;
  w.fpr_def = fpr_def;
  w.mem_kind = complete_mem_kind(ctx, kind);
  w.disp = disp;
  emit_inst(ctx, w);
}

void emit_rowan_base_add(EmitContextT *ctx, int ra, int64_t disp) {
  emit_add_gr_i4(ctx, ra, ra, static_cast<int32_t>(disp), 0);
}

bool update_forms_split() { return current_processor_type() == CPU_TYPE_ROWAN; }

uint32_t mem_form_word(const MemForm &f, int rt, int ra, int64_t disp) {
  return f.ds_xo < 0 ? d_form(f.po, rt, ra, disp)
                     : ds_form(f.po, rt, ra, disp, static_cast<uint32_t>(f.ds_xo));
}

uint32_t mem_form_key(const MemForm &f) {
  return f.ds_xo < 0 ? inst_key(f.po) : inst_key(f.po, static_cast<uint32_t>(f.ds_xo));
}

bool mem_form_fits(const MemForm &f, int64_t disp) {
  return f.ds_xo < 0 ? fits_si16(disp) : fits_ds(disp);
}

// ---------------------------------------------------------------------------------------------

namespace {

// D/DS word loading rd from disp(ra); `update` also writes ra.
void emit_load_d(EmitContextT *ctx, const MemForm &f, int rd, int ra, int64_t disp, uint32_t kind,
                 bool update) {
  emit_mem_word(ctx, mem_form_word(f, rd, ra, disp), mem_form_key(f), reg_bit(ra),
                reg_bit(rd) | (update ? reg_bit(ra) : 0), 0, 0, kind, disp);
}

// Indexed word (primary 31, extended xo) loading rd from ra + rb, recording `disp`.
void emit_load_x(EmitContextT *ctx, uint32_t xo, int rd, int ra, int rb, uint32_t kind,
                 int64_t disp, bool update) {
  emit_mem_word(ctx, x_form(31, rd, ra, rb, xo), inst_key(31, xo), reg_bit(ra) | reg_bit(rb),
                reg_bit(rd) | (update ? reg_bit(ra) : 0), 0, 0, kind, disp);
}

// One load: its D (or DS) form and its indexed counterpart.
struct LoadForm {
  MemForm d;
  uint32_t x_xo;
};

// b and h loads: the D form, or r0 = disp and the indexed word recording the real displacement.
void emit_load_bh(EmitContextT *ctx, const LoadForm &f, int rd, int ra, int64_t disp,
                  uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (fits_si16(disp)) return emit_load_d(ctx, f.d, rd, ra, disp, kind, false);
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, f.x_xo, rd, ra, 0, kind, disp, false);
}

// The update forms: on rowan an add to the base and the plain load at 0; otherwise the update
// word, or r0 = disp and the indexed update word.
bool update_refused(EmitContextT *ctx, int rd, int ra) {
  return refuse_mem(ctx, ra == 0 || rd == ra, EMIT_ERR_BAD_OPERAND);
}

void emit_load_update(EmitContextT *ctx, const LoadForm &u, int rd, int ra, int64_t disp,
                      uint32_t kind) {
  if (mem_form_fits(u.d, disp)) return emit_load_d(ctx, u.d, rd, ra, disp, kind, true);
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, u.x_xo, rd, ra, 0, kind, disp, true);
}

// Absolute address: rtmp = the high part, then the D-form word at the low 16 bits. The DS forms put
// the whole address in rtmp and load at 0, since their field drops the low two bits.
void emit_load_abs(EmitContextT *ctx, const MemForm &f, uint32_t key, int rd, int rtmp,
                   uint64_t address, uint32_t kind) {
  if (refuse_mem(ctx, rtmp == 0, EMIT_ERR_R0_CLOBBER)) return;
  bool ds = f.ds_xo >= 0;
  uint64_t base = ds ? address : abs_high_part(address);
  emit_move_gr_i8(ctx, rtmp, static_cast<int64_t>(base));
  uint32_t word = mem_form_word(f, rd, rtmp, ds ? 0 : static_cast<int64_t>(address));
  emit_mem_word(ctx, word, key, reg_bit(rtmp), reg_bit(rd) | (ds ? reg_bit(rtmp) : 0), 0, 0, kind,
                static_cast<int64_t>(address & 0xffff));
}

// The forms by primary and extended opcode; DS forms name their DS extended opcode.
const LoadForm LBZ{{34}, 87}, LBZU{{35}, 119};
const LoadForm LHZ{{40}, 279}, LHZU{{41}, 311};
const LoadForm LHA{{42}, 343};
const MemForm LHAU{43};
const MemForm LWZ{32};
const LoadForm LWZU{{33}, 55};
const MemForm LWA{58, 2};
const MemForm LD{58, 0};
const LoadForm LDU{{58, 1}, 53};
constexpr uint32_t LWZX = 23, LWARX = 20, LWAX = 341, LWAUX = 373, LDX = 21, LDARX = 84;

}  // namespace

// ---- Bytes -----------------------------------------------------------------------------------

void emit_move_gr_memb(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  emit_load_bh(ctx, LBZ, rd, ra, disp, kind);
}

void emit_move_gr_memba(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  uint32_t before = ctx->error;
  emit_move_gr_memb(ctx, rd, ra, disp, kind);
  if (ctx->error == before) emit_convert_int2bytea(ctx, rd, rd);
}

void emit_move_gr_membai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  uint32_t before = ctx->error;
  emit_load_abs(ctx, LBZ.d, inst_key(40), rd, rtmp, address, kind);
  if (ctx->error == before) emit_convert_int2bytea(ctx, rd, rd);
}

void emit_move_gr_membu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memb(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, LBZU, rd, ra, disp, kind);
}

void emit_move_gr_membx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LBZ.x_xo, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_membax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_move_gr_membx(ctx, rd, ra, rb, kind);
  emit_convert_int2bytea(ctx, rd, rd);
}

// ---- Halfwords -------------------------------------------------------------------------------

void emit_move_gr_memh(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  emit_load_bh(ctx, LHZ, rd, ra, disp, kind);
}

void emit_move_gr_memha(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  emit_load_bh(ctx, LHA, rd, ra, disp, kind);
}

void emit_move_gr_memhu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memh(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, LHZU, rd, ra, disp, kind);
}

// lhau has no large form: a displacement beyond 16 bits is refused.
void emit_move_gr_memhau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memha(ctx, rd, ra, 0, kind);
  }
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, LHAU, rd, ra, disp, kind, true);
}

void emit_move_gr_memhx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LHZ.x_xo, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memhax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LHA.x_xo, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memhi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LHZ.d, inst_key(40), rd, rtmp, address, kind);
}

void emit_move_gr_memhai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LHA.d, inst_key(40), rd, rtmp, address, kind);
}

// ---- Words -----------------------------------------------------------------------------------

void emit_move_gr_memw(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (fits_si16(disp)) return emit_move_gr_memws(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memwx(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memws(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, LWZ, rd, ra, disp, kind, false);
}

void emit_move_gr_memwi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LWZ, mem_form_key(LWZ), rd, rtmp, address, kind);
}

void emit_move_gr_memwu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memw(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, LWZU, rd, ra, disp, kind);
}

void emit_move_gr_memwx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LWZX, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memwrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LWARX, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memwa(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (fits_ds(disp)) return emit_move_gr_memwas(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memwax(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memwas(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, LWA, rd, ra, disp, kind, false);
}

void emit_move_gr_memwai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LWA, mem_form_key(LWA), rd, rtmp, address, kind);
}

// There is no lwa with update in D form: always r0 = disp and lwaux.
void emit_move_gr_memwau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memwa(ctx, rd, ra, 0, kind);
  }
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, LWAUX, rd, ra, 0, kind, disp, true);
}

void emit_move_gr_memwax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LWAX, rd, ra, rb, kind, -1, false);
}

// ---- Doublewords -----------------------------------------------------------------------------

void emit_move_gr_memd(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (fits_ds(disp)) return emit_move_gr_memds(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memdx(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memds(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, LD, rd, ra, disp, kind, false);
}

void emit_move_gr_memdi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LD, mem_form_key(LD), rd, rtmp, address, kind);
}

void emit_move_gr_memdu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (update_forms_split()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memd(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, LDU, rd, ra, disp, kind);
}

void emit_move_gr_memdx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LDX, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memdrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LDARX, rd, ra, rb, kind, -1, false);
}

// ---- By size ---------------------------------------------------------------------------------

void emit_move_gr_memv(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind, int size) {
  switch (size) {
    case 1: return emit_move_gr_memb(ctx, rd, ra, disp, kind);
    case 2: return emit_move_gr_memh(ctx, rd, ra, disp, kind);
    case 4: return emit_move_gr_memw(ctx, rd, ra, disp, kind);
    case 8: return emit_move_gr_memd(ctx, rd, ra, disp, kind);
  }
  fprintf(stderr, "unsupported size for emit_move_gr_memv %d\n", size);
  exit(-1);
}
