// Floating-point register moves, loads and stores of single and double values in every addressing
// form, and floating-point constants (from a fixed address, from the method's data table, or +0.0
// from the thread's zero word at 584(r16)).
//
// Refusals (error word, nothing written): a base of r0 in a D form or its indexed fallback; an
// update with ra = r0; an absolute address through rtmp = r0.
#include "codegen/codegen_services.h"
#include "emit_operand.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/fp_words.h"
#include "ppc/mem_forms.h"

namespace {

// A D form (primary opcode) and its indexed counterpart (primary 31, extended xo), used beyond 16
// bits and by the indexed encoders.
struct FpForm {
  uint32_t d_po;
  uint32_t x_xo;
  bool store;
  bool update;
  uint32_t d_word(int fr, int ra, int64_t disp) const { return d_form(d_po, fr, ra, disp); }
  uint32_t d_key() const { return inst_key(d_po); }
  uint32_t x_word(int fr, int ra, int rb) const { return x_form(31, fr, ra, rb, x_xo); }
  uint32_t x_key() const { return inst_key(31, x_xo); }
};

const FpForm LFS{48, 535, false, false};
const FpForm LFD{50, 599, false, false};
const FpForm LFSU{49, 567, false, true};
const FpForm LFDU{51, 631, false, true};
const FpForm STFS{52, 663, true, false};
const FpForm STFD{54, 727, true, false};
const FpForm STFSU{53, 695, true, true};
const FpForm STFDU{55, 759, true, true};

// One word accessing FPR fr at ra + (rb, or disp), reporting `disp`.
void emit_fp_word(EmitContextT *ctx, const FpForm &f, uint32_t word, uint32_t key, int fr,
                  uint64_t gpr_use, int ra, uint32_t kind, int64_t disp) {
  uint64_t fpr = reg_bit(fr);
  emit_mem_word(ctx, word, key, gpr_use, f.update ? reg_bit(ra) : 0, f.store ? fpr : 0,
                f.store ? 0 : fpr, f.store ? kind | MEMK_STORE : kind, disp);
}

// Displacement forms: the D word, or r0 = disp and the indexed word (reporting the caller's disp).
void emit_fp_disp(EmitContextT *ctx, const FpForm &f, int fr, int ra, int64_t disp, uint32_t kind) {
  if (refuse_mem(ctx, ra == 0, f.update ? EMIT_ERR_BAD_OPERAND : EMIT_ERR_R0_CLOBBER)) return;
  if (fits_si16(disp))
    return emit_fp_word(ctx, f, f.d_word(fr, ra, disp), f.d_key(), fr, reg_bit(ra), ra, kind, disp);
  emit_move_gr_i8(ctx, 0, disp);
  emit_fp_word(ctx, f, f.x_word(fr, ra, 0), f.x_key(), fr, reg_bit(ra) | reg_bit(0), ra, kind,
               disp);
}

void emit_fp_update(EmitContextT *ctx, const FpForm &f, const FpForm &plain, int fr, int ra,
                    int64_t disp, uint32_t kind) {
  if (update_forms_split()) {
    if (refuse_mem(ctx, ra == 0, EMIT_ERR_BAD_OPERAND)) return;
    emit_rowan_base_add(ctx, ra, disp);
    return emit_fp_disp(ctx, plain, fr, ra, 0, kind);
  }
  emit_fp_disp(ctx, f, fr, ra, disp, kind);
}

void emit_fp_indexed(EmitContextT *ctx, const FpForm &f, int fr, int ra, int rb, uint32_t kind) {
  emit_fp_word(ctx, f, f.x_word(fr, ra, rb), f.x_key(), fr, reg_bit(ra) | reg_bit(rb), ra, kind,
               -1);
}

// Absolute address: rtmp = high part, D word at the low 16 bits; the full address is reported.
void emit_fp_abs(EmitContextT *ctx, const FpForm &f, int fr, int rtmp, uint64_t address,
                 uint32_t kind) {
  if (refuse_mem(ctx, rtmp == 0, EMIT_ERR_R0_CLOBBER)) return;
  emit_move_gr_i8(ctx, rtmp, static_cast<int64_t>(abs_high_part(address)));
  emit_fp_word(ctx, f, f.d_word(fr, rtmp, static_cast<int64_t>(address)), f.d_key(), fr,
               reg_bit(rtmp), rtmp, kind, static_cast<int64_t>(address));
}

constexpr int R_CONST_ADDR = 11;    // temporary for constant addresses

// The address the constant load is sized or emitted with. In the sizing pass the slot's final
// address is not known and may lie far from the constant (code memory), so the load is sized with
// the placeholder, whose high part takes the longest form any address can need.
uint64_t data_table_address(EmitContextT *ctx, int words, const void *pattern, int aligned) {
  if (ctx->pass == EMIT_PASS_SIZING) {
    mapDatatableSlot(ctx, words, pattern, aligned);
    return BRANCH_PLACEHOLDER;
  }
  return getDatatableSlot(ctx);
}

}  // namespace

void emit_move_fr_fr(EmitContextT *ctx, int fd, int fs) {
  if (fd == fs) return;
  InstWord w = inst_word(x_form(63, fd, 0, fs, 72), inst_key(63, 72), 0, 0);
  w.fpr_use = reg_bit(fs);
  w.fpr_def = reg_bit(fd);
  emit_inst(ctx, w);
}

void emit_move_fr4_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind) { emit_fp_disp(ctx, LFS, fd, ra, disp, kind); }
void emit_move_fr8_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind) { emit_fp_disp(ctx, LFD, fd, ra, disp, kind); }
void emit_move_fr4_memu(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind) { emit_fp_update(ctx, LFSU, LFS, fd, ra, disp, kind); }
void emit_move_fr8_memu(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind) { emit_fp_update(ctx, LFDU, LFD, fd, ra, disp, kind); }
void emit_move_fr4_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind) { emit_fp_indexed(ctx, LFS, fd, ra, rb, kind); }
void emit_move_fr8_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind) { emit_fp_indexed(ctx, LFD, fd, ra, rb, kind); }
void emit_move_fr4_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind) { emit_fp_abs(ctx, LFS, fd, rtmp, address, kind); }
void emit_move_fr8_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind) { emit_fp_abs(ctx, LFD, fd, rtmp, address, kind); }

void emit_move_mem_fr4(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind) { emit_fp_disp(ctx, STFS, fs, ra, disp, kind); }
void emit_move_mem_fr8(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind) { emit_fp_disp(ctx, STFD, fs, ra, disp, kind); }
void emit_move_memu_fr4(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind) { emit_fp_update(ctx, STFSU, STFS, fs, ra, disp, kind); }
void emit_move_memu_fr8(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind) { emit_fp_update(ctx, STFDU, STFD, fs, ra, disp, kind); }
void emit_move_memx_fr4(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind) { emit_fp_indexed(ctx, STFS, fs, ra, rb, kind); }
void emit_move_memx_fr8(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind) { emit_fp_indexed(ctx, STFD, fs, ra, rb, kind); }
void emit_move_memi_fr4(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind) { emit_fp_abs(ctx, STFS, fs, rtmp, address, kind); }
void emit_move_memi_fr8(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind) { emit_fp_abs(ctx, STFD, fs, rtmp, address, kind); }

// The single-precision aliases.
void emit_move_fr_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind) { emit_move_fr4_mem(ctx, fd, ra, disp, kind); }
void emit_move_fr_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind) { emit_move_fr4_memi(ctx, fd, rtmp, address, kind); }
void emit_move_fr_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind) { emit_move_fr4_memx(ctx, fd, ra, rb, kind); }
void emit_move_mem_fr(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind) { emit_move_mem_fr4(ctx, ra, disp, fs, kind); }
void emit_move_memx_fr(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind) { emit_move_memx_fr4(ctx, ra, rb, fs, kind); }
void emit_move_memi_fr(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind) { emit_move_memi_fr4(ctx, rtmp, address, fs, kind); }

// ---- Constants -------------------------------------------------------------------------------

void emit_move_fr4_imm(EmitContextT *ctx, int fd, uint64_t address) {
  emit_move_fr4_memi(ctx, fd, R_CONST_ADDR, address, MEMK_CODE_DATA);
}

void emit_move_fr8_imm(EmitContextT *ctx, int fd, uint64_t address) {
  emit_move_fr8_memi(ctx, fd, R_CONST_ADDR, address, MEMK_CODE_DATA);
}

void emit_move_fr4_genimm(EmitContextT *ctx, int fd, const void *pattern) {
  if (*static_cast<const uint32_t *>(pattern) == 0)  // +0.0 (-0.0 is not zero here)
    return emit_move_fr4_mem(ctx, fd, R_EE, EE_ZERO_WORD, MEMK_CODE_DATA);
  emit_move_fr4_memi(ctx, fd, R_CONST_ADDR, data_table_address(ctx, 1, pattern, 0), MEMK_CODE_DATA);
}

void emit_move_fr8_genimm(EmitContextT *ctx, int fd, const void *pattern) {
  // The single-precision load of the zero word gives +0.0 in double format too.
  if (*static_cast<const uint64_t *>(pattern) == 0)
    return emit_move_fr4_mem(ctx, fd, R_EE, EE_ZERO_WORD, MEMK_CODE_DATA);
  emit_move_fr8_memi(ctx, fd, R_CONST_ADDR, data_table_address(ctx, 2, pattern, 1), MEMK_CODE_DATA);
}

void emit_float_const(EmitContextT *ctx, int fd, const EmitOperandT *op) {
  bool dbl = op->type == 'D';
  if (op->kind == 'Y') {
    const void *pattern = reinterpret_cast<const void *>(op->value);
    return dbl ? emit_move_fr8_genimm(ctx, fd, pattern) : emit_move_fr4_genimm(ctx, fd, pattern);
  }
  uint64_t address = static_cast<uint64_t>(op->value);
  dbl ? emit_move_fr8_imm(ctx, fd, address) : emit_move_fr4_imm(ctx, fd, address);
}
