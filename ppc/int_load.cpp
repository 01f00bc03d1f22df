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

#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/mem_forms.h"

// ---------------------------------------------------------------------------------------------
// Shared by the load, store and floating-point memory encoders.

bool disp_fits(int64_t disp) { return static_cast<uint64_t>(disp) + 0x8000 <= 0xffff; }
bool ds_fits(int64_t disp) { return disp_fits(disp) && (disp & 3) == 0; }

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

// ---------------------------------------------------------------------------------------------

namespace {

uint32_t d_word(uint32_t op, int rt, int ra, int64_t disp) {
  return op | rt << 21 | ra << 16 | (static_cast<uint32_t>(disp) & 0xffff);
}
uint32_t ds_word(uint32_t op, int rt, int ra, int64_t disp) {
  return op | rt << 21 | ra << 16 | (static_cast<uint32_t>(disp) & 0xfffc);
}
uint32_t x_word(uint32_t op, int rt, int ra, int rb) { return op | rt << 21 | ra << 16 | rb << 11; }
uint32_t primary(uint32_t op) { return op >> 26; }
uint32_t xkey(uint32_t op) { return inst_key(31, (op >> 1) & 0x3ff); }

// One load form: the D-form word (or DS-form word), its indexed counterpart and their keys.
struct LoadForm {
  uint32_t d_op;
  uint32_t x_op;
};

// D/DS word loading rd from disp(ra); `update` also writes ra.
void emit_load_d(EmitContextT *ctx, uint32_t word, uint32_t key, int rd, int ra, int64_t disp,
                 uint32_t kind, bool update) {
  emit_mem_word(ctx, word, key, reg_bit(ra), reg_bit(rd) | (update ? reg_bit(ra) : 0), 0, 0, kind,
                disp);
}

// Indexed word loading rd from ra + rb, recording `disp`.
void emit_load_x(EmitContextT *ctx, uint32_t op, int rd, int ra, int rb, uint32_t kind,
                 int64_t disp, bool update) {
  emit_mem_word(ctx, x_word(op, rd, ra, rb), xkey(op), reg_bit(ra) | reg_bit(rb),
                reg_bit(rd) | (update ? reg_bit(ra) : 0), 0, 0, kind, disp);
}

// b and h loads: the D form, or r0 = disp and the indexed word recording the real displacement.
void emit_load_bh(EmitContextT *ctx, const LoadForm &f, int rd, int ra, int64_t disp,
                  uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (disp_fits(disp)) return emit_load_d(ctx, d_word(f.d_op, rd, ra, disp), primary(f.d_op), rd, ra, disp, kind, false);
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, f.x_op, rd, ra, 0, kind, disp, false);
}

// The update forms: on rowan an add to the base and the plain load at 0; otherwise the update
// word, or r0 = disp and the indexed update word.
bool update_refused(EmitContextT *ctx, int rd, int ra) {
  return refuse_mem(ctx, ra == 0 || rd == ra, EMIT_ERR_BAD_OPERAND);
}

void emit_load_update(EmitContextT *ctx, uint32_t d_op, uint32_t x_op, bool ds, int rd, int ra,
                      int64_t disp, uint32_t kind) {
  bool fits = ds ? ds_fits(disp) : disp_fits(disp);
  if (fits) {
    uint32_t word = ds ? ds_word(d_op, rd, ra, disp) : d_word(d_op, rd, ra, disp);
    uint32_t key = ds ? inst_key(primary(d_op), d_op & 3) : primary(d_op);
    return emit_load_d(ctx, word, key, rd, ra, disp, kind, true);
  }
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, x_op, rd, ra, 0, kind, disp, true);
}

// Absolute address: rtmp = the high part, then the D-form word at the low 16 bits. The DS forms put
// the whole address in rtmp and load at 0, since their field drops the low two bits.
void emit_load_abs(EmitContextT *ctx, uint32_t d_op, uint32_t key, bool ds, int rd, int rtmp,
                   uint64_t address, uint32_t kind) {
  if (refuse_mem(ctx, rtmp == 0, EMIT_ERR_R0_CLOBBER)) return;
  uint64_t base = ds ? address : abs_high_part(address);
  emit_move_gr_i8(ctx, rtmp, static_cast<int64_t>(base));
  uint32_t word = ds ? ds_word(d_op, rd, rtmp, 0) : d_word(d_op, rd, rtmp, address);
  emit_mem_word(ctx, word, key, reg_bit(rtmp), reg_bit(rd) | (ds ? reg_bit(rtmp) : 0), 0, 0, kind,
                static_cast<int64_t>(address & 0xffff));
}

bool is_rowan() { return current_processor_type() == CPU_TYPE_ROWAN; }

const LoadForm LBZ{0x88000000u, 0x7c0000aeu};
const LoadForm LHZ{0xa0000000u, 0x7c00022eu};
const LoadForm LHA{0xa8000000u, 0x7c0002aeu};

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
  emit_load_abs(ctx, LBZ.d_op, inst_key(40), false, rd, rtmp, address, kind);
  if (ctx->error == before) emit_convert_int2bytea(ctx, rd, rd);
}

void emit_move_gr_membu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memb(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, 0x8c000000u, 0x7c0000eeu, false, rd, ra, disp, kind);
}

void emit_move_gr_membx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LBZ.x_op, rd, ra, rb, kind, -1, false);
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
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memh(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, 0xa4000000u, 0x7c00026eu, false, rd, ra, disp, kind);
}

// lhau has no large form: a displacement beyond 16 bits is refused.
void emit_move_gr_memhau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memha(ctx, rd, ra, 0, kind);
  }
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, d_word(0xac000000u, rd, ra, disp), inst_key(43), rd, ra, disp, kind, true);
}

void emit_move_gr_memhx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LHZ.x_op, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memhax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, LHA.x_op, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memhi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LHZ.d_op, inst_key(40), false, rd, rtmp, address, kind);
}

void emit_move_gr_memhai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, LHA.d_op, inst_key(40), false, rd, rtmp, address, kind);
}

// ---- Words -----------------------------------------------------------------------------------

void emit_move_gr_memw(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (disp_fits(disp)) return emit_move_gr_memws(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memwx(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memws(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, d_word(0x80000000u, rd, ra, disp), inst_key(32), rd, ra, disp, kind, false);
}

void emit_move_gr_memwi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, 0x80000000u, inst_key(32), false, rd, rtmp, address, kind);
}

void emit_move_gr_memwu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memw(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, 0x84000000u, 0x7c00006eu, false, rd, ra, disp, kind);
}

void emit_move_gr_memwx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, 0x7c00002eu, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memwrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, 0x7c000028u, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memwa(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (ds_fits(disp)) return emit_move_gr_memwas(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memwax(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memwas(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, ds_word(0xe8000002u, rd, ra, disp), inst_key(58, 2), rd, ra, disp, kind, false);
}

void emit_move_gr_memwai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, 0xe8000002u, inst_key(58, 2), true, rd, rtmp, address, kind);
}

// There is no lwa with update in D form: always r0 = disp and lwaux.
void emit_move_gr_memwau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memwa(ctx, rd, ra, 0, kind);
  }
  emit_move_gr_i8(ctx, 0, disp);
  emit_load_x(ctx, 0x7c0002eau, rd, ra, 0, kind, disp, true);
}

void emit_move_gr_memwax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, 0x7c0002aau, rd, ra, rb, kind, -1, false);
}

// ---- Doublewords -----------------------------------------------------------------------------

void emit_move_gr_memd(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (ds_fits(disp)) return emit_move_gr_memds(ctx, rd, ra, disp, kind);
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_gr_memdx(ctx, rd, ra, 0, kind);
}

void emit_move_gr_memds(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_load_d(ctx, ds_word(0xe8000000u, rd, ra, disp), inst_key(58), rd, ra, disp, kind, false);
}

void emit_move_gr_memdi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind) {
  emit_load_abs(ctx, 0xe8000000u, inst_key(58), true, rd, rtmp, address, kind);
}

void emit_move_gr_memdu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  if (update_refused(ctx, rd, ra)) return;
  if (is_rowan()) {
    emit_rowan_base_add(ctx, ra, disp);
    return emit_move_gr_memd(ctx, rd, ra, 0, kind);
  }
  emit_load_update(ctx, 0xe8000001u, 0x7c00006au, true, rd, ra, disp, kind);
}

void emit_move_gr_memdx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, 0x7c00002au, rd, ra, rb, kind, -1, false);
}

void emit_move_gr_memdrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind) {
  emit_load_x(ctx, 0x7c0000a8u, rd, ra, rb, kind, -1, false);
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
