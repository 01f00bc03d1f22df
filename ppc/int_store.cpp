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

uint32_t d_word(uint32_t op, int rs, int ra, int64_t disp) {
  return op | rs << 21 | ra << 16 | (static_cast<uint32_t>(disp) & 0xffff);
}
uint32_t ds_word(uint32_t op, int rs, int ra, int64_t disp) {
  return op | rs << 21 | ra << 16 | (static_cast<uint32_t>(disp) & 0xfffc);
}
uint32_t primary(uint32_t op) { return op >> 26; }
uint32_t xkey(uint32_t op) { return inst_key(31, (op >> 1) & 0x3ff); }

void emit_store_d(EmitContextT *ctx, uint32_t word, uint32_t key, int ra, int rs, int64_t disp,
                  uint32_t kind, bool update) {
  emit_mem_word(ctx, word, key, reg_bit(ra) | reg_bit(rs), update ? reg_bit(ra) : 0, 0, 0,
                kind | MEMK_STORE, disp);
}

void emit_store_x(EmitContextT *ctx, uint32_t op, int ra, int rb, int rs, uint32_t kind,
                  int64_t disp, bool update) {
  emit_mem_word(ctx, op | rs << 21 | ra << 16 | rb << 11, xkey(op),
                reg_bit(ra) | reg_bit(rb) | reg_bit(rs), update ? reg_bit(ra) : 0, 0, 0,
                kind | MEMK_STORE, disp);
}

// A large displacement goes to r0, which must then not hold the stored value or the base.
bool large_refused(EmitContextT *ctx, int ra, int rs) {
  return refuse_mem(ctx, ra == 0 || rs == 0, EMIT_ERR_R0_CLOBBER);
}

struct StoreForm {
  uint32_t d_op, x_op;    // plain D (or DS) word and its indexed form
  uint32_t u_op, ux_op;   // update word and indexed update word
  bool ds;
  void (*plain)(EmitContextT *, int ra, int64_t disp, int rs, uint32_t kind);
};

// b and h stores: the D form, or r0 = disp and the indexed word recording the real displacement.
void emit_store_bh(EmitContextT *ctx, const StoreForm &f, int ra, int64_t disp, int rs,
                   uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (disp_fits(disp))
    return emit_store_d(ctx, d_word(f.d_op, rs, ra, disp), primary(f.d_op), ra, rs, disp, kind, false);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_store_x(ctx, f.x_op, ra, 0, rs, kind, disp, false);
}

bool is_rowan() { return current_processor_type() == CPU_TYPE_ROWAN; }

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
  if (is_rowan()) return emit_rowan_update_store(ctx, f, ra, rs, kind, emit_rowan_base_add, disp);
  bool fits = f.ds ? ds_fits(disp) : disp_fits(disp);
  if (fits) {
    uint32_t word = f.ds ? ds_word(f.u_op, rs, ra, disp) : d_word(f.u_op, rs, ra, disp);
    uint32_t key = f.ds ? inst_key(primary(f.u_op), f.u_op & 3) : primary(f.u_op);
    return emit_store_d(ctx, word, key, ra, rs, disp, kind, true);
  }
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_store_x(ctx, f.ux_op, ra, 0, rs, kind, disp, true);
}

void add_index(EmitContextT *ctx, int ra, int64_t rb) {
  emit_add_gr_gr(ctx, ra, ra, static_cast<int>(rb), 0);
}

void emit_store_update_x(EmitContextT *ctx, const StoreForm &f, int ra, int rb, int rs,
                         uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_BAD_OPERAND)) return;
  if (is_rowan()) {
    // Keeping the old base in r0 must not overwrite an index in r0.
    if (refuse_mem(ctx, rs == ra && rb == 0, EMIT_ERR_R0_CLOBBER)) return;
    return emit_rowan_update_store(ctx, f, ra, rs, kind, add_index, rb);
  }
  emit_store_x(ctx, f.ux_op, ra, rb, rs, kind, -1, true);
}

// Absolute address: rtmp = the high part and the D-form store at the low 16 bits; the DS forms put
// the whole address in rtmp and store at 0. rtmp is recorded as written.
void emit_store_abs(EmitContextT *ctx, uint32_t d_op, uint32_t key, bool ds, int rtmp,
                    uint64_t address, int rs, uint32_t kind) {
  if (refuse_mem(ctx, rtmp == 0 || rtmp == rs, EMIT_ERR_R0_CLOBBER)) return;
  uint64_t base = ds ? address : abs_high_part(address);
  emit_move_gr_i8(ctx, rtmp, static_cast<int64_t>(base));
  uint32_t word = ds ? ds_word(d_op, rs, rtmp, 0) : d_word(d_op, rs, rtmp, address);
  emit_mem_word(ctx, word, key, reg_bit(rtmp) | reg_bit(rs), reg_bit(rtmp), 0, 0,
                kind | MEMK_STORE, static_cast<int64_t>(address & 0xffff));
}

// Store conditional: always with the record bit; CR0 gets the outcome, not a compare with zero.
void emit_store_conditional(EmitContextT *ctx, uint32_t op, uint32_t xo, int ra, int rb, int rs,
                            uint32_t kind) {
  InstWord w = inst_word(op | rs << 21 | ra << 16 | rb << 11, inst_key(31, xo),
                         reg_bit(ra) | reg_bit(rb) | reg_bit(rs), reg_bit(ra));
  w.cr_use = INSTCR_XER;
  w.cr_def = INSTCR_CR0;
  w.mem_kind = complete_mem_kind(ctx, kind | MEMK_STORE);
  w.disp = -1;
  w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

const StoreForm STB{0x98000000u, 0x7c0001aeu, 0x9c000000u, 0x7c0001eeu, false, emit_move_memb_gr};
const StoreForm STH{0xb0000000u, 0x7c00032eu, 0xb4000000u, 0x7c00036eu, false, emit_move_memh_gr};
const StoreForm STW{0x90000000u, 0x7c00012eu, 0x94000000u, 0x7c00016eu, false, emit_move_memw_gr};
const StoreForm STD{0xf8000000u, 0x7c00012au, 0xf8000001u, 0x7c00016au, true, emit_move_memd_gr};

}  // namespace

// ---- Bytes and halfwords ---------------------------------------------------------------------

void emit_move_memb_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_bh(ctx, STB, ra, disp, rs, kind);
}

void emit_move_membu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STB, ra, disp, rs, kind);
}

void emit_move_membx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STB.x_op, ra, rb, rs, kind, -1, false);
}

void emit_move_membi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STB.d_op, inst_key(36), false, rtmp, address, rs, kind);
}

void emit_move_memh_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_bh(ctx, STH, ra, disp, rs, kind);
}

void emit_move_memhu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STH, ra, disp, rs, kind);
}

void emit_move_memhx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STH.x_op, ra, rb, rs, kind, -1, false);
}

void emit_move_memhi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STH.d_op, inst_key(36), false, rtmp, address, rs, kind);
}

// ---- Words -----------------------------------------------------------------------------------

void emit_move_memw_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (disp_fits(disp)) return emit_move_memws_gr(ctx, ra, disp, rs, kind);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_memwx_gr(ctx, ra, 0, rs, kind);
}

void emit_move_memws_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_store_d(ctx, d_word(STW.d_op, rs, ra, disp), inst_key(36), ra, rs, disp, kind, false);
}

void emit_move_memwi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STW.d_op, inst_key(36), false, rtmp, address, rs, kind);
}

void emit_move_memwu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STW, ra, disp, rs, kind);
}

void emit_move_memwx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STW.x_op, ra, rb, rs, kind, -1, false);
}

void emit_move_memwux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_update_x(ctx, STW, ra, rb, rs, kind);
}

void emit_move_memwrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_conditional(ctx, 0x7c00012du, 150, ra, rb, rs, kind);
}

// ---- Doublewords -----------------------------------------------------------------------------

void emit_move_memd_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (ds_fits(disp)) return emit_move_memds_gr(ctx, ra, disp, rs, kind);
  if (large_refused(ctx, ra, rs)) return;
  emit_move_gr_i8(ctx, 0, disp);
  emit_move_memdx_gr(ctx, ra, 0, rs, kind);
}

void emit_move_memds_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, EMIT_ERR_R0_CLOBBER)) return;
  if (refuse_mem(ctx, (disp & 3) != 0, EMIT_ERR_DS_ALIGN)) return;
  if (refuse_mem(ctx, !disp_fits(disp), EMIT_ERR_BAD_OPERAND)) return;
  emit_store_d(ctx, ds_word(STD.d_op, rs, ra, disp), inst_key(62), ra, rs, disp, kind, false);
}

void emit_move_memdi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind) {
  emit_store_abs(ctx, STD.d_op, inst_key(62), true, rtmp, address, rs, kind);
}

void emit_move_memdu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind) {
  emit_store_update(ctx, STD, ra, disp, rs, kind);
}

void emit_move_memdx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_x(ctx, STD.x_op, ra, rb, rs, kind, -1, false);
}

void emit_move_memdux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_update_x(ctx, STD, ra, rb, rs, kind);
}

void emit_move_memdrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind) {
  emit_store_conditional(ctx, 0x7c0001adu, 214, ra, rb, rs, kind);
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
