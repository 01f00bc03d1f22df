// Integer stores of general registers: byte, halfword, word and doubleword, with a displacement of
// any size (large ones through r0 and the indexed form), with update, indexed, indexed with update,
// to an absolute address, and store-conditional. Every store records its memory kind with the store
// bit, and with the handler bit in blocks covered by an exception handler.
//
// Refusals (error word, nothing written): a base of r0 in a D/DS form or its fallback; a large
// displacement while the stored register is r0 (r0 receives the displacement); an update with
// ra = r0; an absolute address through rtmp = r0 or rtmp = rs; a DS displacement that is not a
// multiple of 4, or any displacement that does not fit, in the forms without a range test.
//
// On rowan the update stores become an add to the base and the plain store at 0; a store of the
// base register itself goes through r0 so that, as with the update form, the value before the
// update is stored (the back chain of a frame allocated with stdu r1,-N(r1)).
#include <cstdio>
#include <cstdlib>

#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/mem_forms.h"

namespace {

// D/DS word storing rs at disp(ra); `update` also writes ra.
void emit_store_d(EmitContextT *ctx, const MemForm &f, int ra, int rs, int64_t disp,
                  uint32_t kind, bool update) {
  emit_mem_word(ctx, mem_form_word(f, rs, ra, disp), mem_form_key(f), reg_bit(ra) | reg_bit(rs),
                update ? reg_bit(ra) : 0, 0, 0, kind | MEMK_STORE, disp);
}

// Indexed word (primary 31, extended xo) storing rs at ra + rb, recording `disp`.
void emit_store_x(EmitContextT *ctx, uint32_t xo, int ra, int rb, int rs, uint32_t kind,
                  int64_t disp, bool update) {
  emit_mem_word(ctx, x_form(31, rs, ra, rb, xo), inst_key(31, xo),
                reg_bit(ra) | reg_bit(rb) | reg_bit(rs), update ? reg_bit(ra) : 0, 0, 0,
                kind | MEMK_STORE, disp);
}

// A large displacement goes to r0, which must then not hold the stored value or the base.
bool large_refused(EmitContextT *ctx, int ra, int rs) {
  return refuse_mem(ctx, ra == 0 || rs == 0, EMIT_ERR_R0_CLOBBER);
}

struct StoreForm {
  MemForm d;              // plain D (or DS) form
  uint32_t x_xo;          // its indexed form
  MemForm u;              // update form
  uint32_t ux_xo;         // indexed update form
  void (*plain)(EmitContextT *, int ra, int64_t disp, int rs, uint32_t kind);
};

// b and h stores: the D form, or r0 = disp and the indexed word recording the real displacement.
void emit_store_bh(EmitContextT *ctx, const StoreForm &f, int ra, int64_t disp, int rs,
                   uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (fits_si16(disp)) return emit_store_d(ctx, f.d, ra, rs, disp, kind, false);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_store_x(ctx, f.x_xo, ra, 0, rs, kind, disp, false);
}

// Rowan: the base is updated first, then the plain store at 0. Storing the base register itself
// stores its value from before the update, kept in r0.
void emit_rowan_update_store(EmitContextT *ctx, const StoreForm &f, int ra, int rs, uint32_t kind,
                             void (*update_base)(EmitContextT *, int ra, int64_t arg),
                             int64_t arg) {
  int src = rs;
  if (rs == ra) {
    emit_move_gr_gr(ctx, 0, ra);
    src = 0;
  }
  update_base(ctx, ra, arg);
  f.plain(ctx, ra, 0, src, kind);
}

void emit_store_update(EmitContextT *ctx, const StoreForm &f, int ra, int64_t disp, int rs,
                       uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_BAD_OPERAND)) return;
  if (update_forms_split())
    return emit_rowan_update_store(ctx, f, ra, rs, kind, emit_rowan_base_add, disp);
  if (mem_form_fits(f.u, disp)) return emit_store_d(ctx, f.u, ra, rs, disp, kind, true);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_store_x(ctx, f.ux_xo, ra, 0, rs, kind, disp, true);
}

void add_index(EmitContextT *ctx, int ra, int64_t rb) {
  emit_add_gr_gr(ctx, ra, ra, static_cast<int>(rb), 0);
}

void emit_store_update_x(EmitContextT *ctx, const StoreForm &f, int ra, int rb, int rs,
                         uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_BAD_OPERAND)) return;
  if (update_forms_split()) {
    // Keeping the old base in r0 must not overwrite an index in r0.
    if (refuse_mem(ctx, rs == ra && rb == 0, EMIT_ERR_R0_CLOBBER)) return;
    return emit_rowan_update_store(ctx, f, ra, rs, kind, add_index, rb);
  }
  emit_store_x(ctx, f.ux_xo, ra, rb, rs, kind, -1, true);
}

// Absolute address: rtmp = the high part and the D-form store at the low 16 bits; the DS forms put
// the whole address in rtmp and store at 0. rtmp is recorded as written.
void emit_store_abs(EmitContextT *ctx, const MemForm &f, uint32_t key, int rtmp, uint64_t address,
                    int rs, uint32_t kind) {
  if (refuse_mem(ctx, rtmp == 0 || rtmp == rs, EMIT_ERR_R0_CLOBBER)) return;
  bool ds = f.ds_xo >= 0;
  uint64_t base = ds ? address : abs_high_part(address);
  emit_move_gr_i8(ctx, rtmp, static_cast<int64_t>(base));
  uint32_t word = mem_form_word(f, rs, rtmp, ds ? 0 : static_cast<int64_t>(address));
  emit_mem_word(ctx, word, key, reg_bit(rtmp) | reg_bit(rs), reg_bit(rtmp), 0, 0,
                kind | MEMK_STORE, static_cast<int64_t>(address & 0xffff));
}

// Store conditional: always with the record bit; CR0 gets the outcome, not a compare with zero.
void emit_store_conditional(EmitContextT *ctx, uint32_t xo, int ra, int rb, int rs, uint32_t kind) {
  InstWord w = inst_word(x_form(31, rs, ra, rb, xo, 1), inst_key(31, xo),
                         reg_bit(ra) | reg_bit(rb) | reg_bit(rs), reg_bit(ra));
  w.cr_use = INSTCR_XER;
  w.cr_def = INSTCR_CR0;
  w.mem_kind = complete_mem_kind(ctx, kind | MEMK_STORE);
  w.disp = -1;
  w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

// The forms by primary and extended opcode; DS forms name their DS extended opcode.
const StoreForm STB{{38}, 215, {39}, 247, emit_move_memb_gr};
const StoreForm STH{{44}, 407, {45}, 439, emit_move_memh_gr};
const StoreForm STW{{36}, 151, {37}, 183, emit_move_memw_gr};
const StoreForm STD{{62, 0}, 149, {62, 1}, 181, emit_move_memd_gr};
constexpr uint32_t STWCX = 150, STDCX = 214;

}  // namespace

// ---- Bytes and halfwords ---------------------------------------------------------------------

void emit_move_memb_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_bh(ctx, STB, ra, disp, rs, kind);
}

void emit_move_membu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STB, ra, disp, rs, kind);
}

void emit_move_membx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STB.x_xo, ra, rb, rs, kind, -1, false);
}

void emit_move_membi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STB.d, inst_key(36), rtmp, address, rs, kind);
}

void emit_move_memh_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_bh(ctx, STH, ra, disp, rs, kind);
}

void emit_move_memhu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STH, ra, disp, rs, kind);
}

void emit_move_memhx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STH.x_xo, ra, rb, rs, kind, -1, false);
}

void emit_move_memhi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STH.d, inst_key(36), rtmp, address, rs, kind);
}

// ---- Words -----------------------------------------------------------------------------------

void emit_move_memw_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (fits_si16(disp)) return emit_move_memws_gr(ctx, ra, disp, rs, kind);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_memwx_gr(ctx, ra, 0, rs, kind);
}

void emit_move_memws_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_store_d(ctx, STW.d, ra, rs, disp, kind, false);
}

void emit_move_memwi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STW.d, mem_form_key(STW.d), rtmp, address, rs, kind);
}

void emit_move_memwu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STW, ra, disp, rs, kind);
}

void emit_move_memwx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STW.x_xo, ra, rb, rs, kind, -1, false);
}

void emit_move_memwux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_update_x(ctx, STW, ra, rb, rs, kind);
}

void emit_move_memwrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_conditional(ctx, STWCX, ra, rb, rs, kind);
}

// ---- Doublewords -----------------------------------------------------------------------------

void emit_move_memd_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (fits_ds(disp)) return emit_move_memds_gr(ctx, ra, disp, rs, kind);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_memdx_gr(ctx, ra, 0, rs, kind);
}

void emit_move_memds_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !fits_si16(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_store_d(ctx, STD.d, ra, rs, disp, kind, false);
}

void emit_move_memdi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STD.d, mem_form_key(STD.d), rtmp, address, rs, kind);
}

void emit_move_memdu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STD, ra, disp, rs, kind);
}

void emit_move_memdx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STD.x_xo, ra, rb, rs, kind, -1, false);
}

void emit_move_memdux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_update_x(ctx, STD, ra, rb, rs, kind);
}

void emit_move_memdrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_conditional(ctx, STDCX, ra, rb, rs, kind);
}

// ---- By size ---------------------------------------------------------------------------------

void emit_move_memv_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind, int size) {
  switch (size) {
    case 1: return emit_move_memb_gr(ctx, ra, disp, rs, kind);
    case 2: return emit_move_memh_gr(ctx, ra, disp, rs, kind);
    case 4: return emit_move_memw_gr(ctx, ra, disp, rs, kind);
    case 8: return emit_move_memd_gr(ctx, ra, disp, rs, kind);
  }
  fprintf(stderr, "unsupported size for emit_move_memv_gr %d\n", size);
  exit(-1);
}
