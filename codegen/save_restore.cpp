// Saves and restores of callee-saved registers in the register save area (its slots: frame.h), for
// the shrink-wrap stubs and the returns along shrink-wrap edges.
#include "codegen/frame.h"

#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

constexpr int R0 = 0, SP = 1;
constexpr uint32_t SAVABLE_GPRS = 0xfffc0000u;  // r18-r31
constexpr uint32_t SAVABLE_FPRS = 0xffffc000u;  // f14-f31
constexpr int64_t RETURN_SLOT_BELOW_TOP = 16;   // the caller's LR, at r15 - 16

bool has(uint32_t set, int k) { return (set >> k) & 1; }

enum class Dir { store, load };

void move_fpr(EmitContextT *ctx, Dir dir, int k, int64_t off) {
  if (dir == Dir::store) emit_move_mem_fr8(ctx, SP, off, k, MEMK_STACK);
  else emit_move_fr8_mem(ctx, k, SP, off, MEMK_STACK);
}

void move_gpr(EmitContextT *ctx, Dir dir, int k, int64_t off) {
  if (dir == Dir::store) emit_move_memd_gr(ctx, SP, off, k, MEMK_STACK);
  else emit_move_gr_memd(ctx, k, SP, off, MEMK_STACK);
}

// The registers of the two sets in save-area order, each with its slot; `each` returns whether to
// go on.
template <class F>
void walk(const EmitContextT *ctx, uint32_t gprs, uint32_t fprs, F each) {
  for (int k = 14; k < 32; k++)
    if (has(fprs & SAVABLE_FPRS, k) && !each(true, k, save_slot_fpr(ctx, k))) return;
  for (int k = 18; k < 32; k++)
    if (has(gprs & SAVABLE_GPRS, k) && !each(false, k, save_slot_gpr(ctx, k))) return;
}

}  // namespace

void emit_save_rstr_regs(EmitContextT *ctx, const SaveRestoreMasks *m) {
  walk(ctx, m->gpr_save, m->fpr_save, [&](bool fpr, int k, int64_t off) {
    if (off >= 0) fpr ? move_fpr(ctx, Dir::store, k, off) : move_gpr(ctx, Dir::store, k, off);
    return true;
  });
  bool lr_pending = m->reload_lr != 0;
  if (lr_pending) {
    emit_move_gr_memd(ctx, R0, SP, int64_t(ctx->frame_size) - RETURN_SLOT_BELOW_TOP, MEMK_STACK);
    // The first restore would take r0 for its offset: move LR before it.
    bool first_uses_r0 = false;
    walk(ctx, m->gpr_restore, m->fpr_restore, [&](bool, int, int64_t off) {
      first_uses_r0 = off >= 0 && !fits_si16(off);
      return false;
    });
    if (first_uses_r0) {
      emit_move_LR_gr(ctx, R0);
      lr_pending = false;
    }
  }
  walk(ctx, m->gpr_restore, m->fpr_restore, [&](bool fpr, int k, int64_t off) {
    if (off >= 0) fpr ? move_fpr(ctx, Dir::load, k, off) : move_gpr(ctx, Dir::load, k, off);
    if (lr_pending) {
      emit_move_LR_gr(ctx, R0);
      lr_pending = false;
    }
    return true;
  });
  if (lr_pending) emit_move_LR_gr(ctx, R0);
  ctx->flags &= ~EMIT_R0_KNOWN;
}
