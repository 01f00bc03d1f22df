// The checks of compiled code as trap instructions: the pending-exception check after calls into
// the VM, the divide checks, array bounds, null, array-store and stack checks, the unconditional
// traps of method glue, and the frame word of a synchronized method's lock object. The trap
// handler reads the trap word, r0 and r12 (see exception_checks.h for what each check leaves).
#include "codegen/exception_checks.h"

#include <cstddef>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "host/pipeline.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

constexpr int R0 = 0, SP = 1, R_METHOD = 12, R_STACK_LIMIT = 14, R_EE = 16;
constexpr int64_t EE_PENDING = offsetof(ExecEnv, pending_exception);
constexpr int64_t MONITOR_SLOT_BELOW_TOP = 24;  // the lock object of a synchronized method

// Exception codes the handler reads from r0.
constexpr int64_t CODE_PENDING = 9, CODE_LINK = 1, CODE_ABSTRACT = 2, CODE_ACCESS = 18;

enum TrapForm { TWI, TDI, TW, TD };

// One trap word of a check. In a block covered by an exception handler the trap keeps its place
// among the block's words: the window is flushed before it and reopened after it. The site is
// recorded with the inlined frame of the quadruple; while the window stays open the record rides
// on the trap's scheduler slot and follows it when the scheduler places it.
void emit_check_trap(EmitContextT *ctx, TrapForm form, uint32_t cond, int ra, int64_t b) {
  bool guarded = (current_block_flags(ctx) & BB_IN_TRY) != 0;
  bool was_open = guarded && emit_window_close(ctx);
  Cp2imfNodeT *site = register_quad_site(ctx, ctx->code_ptr, &ctx->imf_exc_list);
  Cp2imfNodeT *imf = ctx->flags & EMIT_SCHED_OPEN ? site : nullptr;
  switch (form) {
    case TWI: emit_trapwi(ctx, cond, ra, b, imf); break;
    case TDI: emit_trapdi(ctx, cond, ra, b, imf); break;
    case TW: emit_trapw(ctx, cond, ra, static_cast<int>(b), imf); break;
    case TD: emit_trapd(ctx, cond, ra, static_cast<int>(b), imf); break;
  }
  if (guarded) emit_window_reopen(ctx, was_open);
}

// r0 := value for the trap handler. r0 is busy until r0_done, and holds no known value after it.
uint32_t r0_load(EmitContextT *ctx, int64_t value) {
  uint32_t busy = ctx->flags & EMIT_R0_BUSY;
  ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
  emit_move_gr_i8(ctx, R0, value);
  return busy;
}

void r0_done(EmitContextT *ctx, uint32_t busy) {
  ctx->flags = (ctx->flags & ~(EMIT_R0_BUSY | EMIT_R0_KNOWN)) | busy;
}

void emit_zero_check(EmitContextT *ctx, TrapForm form, int kind, int64_t value, int reg) {
  // Kind 2: trap when reg is logically less than the value 1, that is when it is 0.
  if (kind != 2) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  emit_check_trap(ctx, form, COND_LTU, reg, value);
}

// A bounds check against a register or a constant: the immediate form within 16 signed bits, else
// the constant through r0.
void emit_bound_trap(EmitContextT *ctx, uint32_t cond, int reg, int64_t b, int b_is_const) {
  if (!b_is_const) return emit_check_trap(ctx, TW, cond, reg, b);
  if (fits_si16(b)) return emit_check_trap(ctx, TWI, cond, reg, b);
  uint32_t busy = r0_load(ctx, b);
  emit_check_trap(ctx, TW, cond, reg, R0);
  r0_done(ctx, busy);
}

// li r0,code; r12 := the method block; td 28,r0,r0 (always).
void emit_method_error(EmitContextT *ctx, int64_t code) {
  uint32_t busy = r0_load(ctx, code);
  emit_move_gr_addr(ctx, R_METHOD, reinterpret_cast<uint64_t>(ctx->mb));
  emit_check_trap(ctx, TD, COND_ALWAYS, R0, R0);
  r0_done(ctx, busy);
}

int64_t monitor_slot(const EmitContextT *ctx) {
  return static_cast<int64_t>(ctx->frame_size) - MONITOR_SLOT_BELOW_TOP;
}

}  // namespace

Cp2imfNodeT *register_quad_site(EmitContextT *ctx, uint64_t address, Cp2imfNodeT **head) {
  if (ctx->pass != EMIT_PASS_EMITTING) return nullptr;
  minfo *mi = ctx->minfo;
  if (mi == nullptr || !(mi->flags & MI_SFS)) return nullptr;
  cattr *q = emit_current_quad(ctx);
  if (q == nullptr || !(quad_may_raise(q) || cattr_opcode(q) == OPC_OBJECTLINK)) return nullptr;
  void *sfs = nullptr;
  if (q->frame_supplement != 0 && mi->sfs != nullptr && q->frame_supplement < mi->n_sfs)
    sfs = static_cast<sfs_entry *>(mi->sfs) + q->frame_supplement;
  return register_inlined_method_frame(ctx, sfs, address, head);
}

// ---- Division --------------------------------------------------------------------------------
// The guarded divisions keep the window closed around the zero check, the overflow check and the
// divide (the handler finds the divide right after the overflow trap), so these never reopen it.

void emit_arithmetic_check(EmitContextT *ctx, int kind, int64_t value, int reg) {
  emit_zero_check(ctx, TWI, kind, value, reg);
}

void emit_arithmetic_check_gr8(EmitContextT *ctx, int kind, int64_t value, int reg) {
  emit_zero_check(ctx, TDI, kind, value, reg);
}

void emit_arithmetic_overflow_check(EmitContextT *ctx, int reg) {
  emit_check_trap(ctx, TWI, COND_EQ, reg, -1);
}

void emit_arithmetic_overflow_check_gr8(EmitContextT *ctx, int reg) {
  emit_check_trap(ctx, TDI, COND_EQ, reg, -1);
}

// ---- Checks of the Java body -----------------------------------------------------------------

void emit_exception_check_direct(EmitContextT *ctx, int reg) {
  emit_move_gr_memb(ctx, reg, R_EE, EE_PENDING, MEMK_FIELD);
  uint32_t busy = r0_load(ctx, CODE_PENDING);
  emit_check_trap(ctx, TDI, COND_GT, reg, 0);
  r0_done(ctx, busy);
}

void emit_outofbound_check(EmitContextT *ctx, int length_reg, int64_t index, int index_is_const) {
  emit_bound_trap(ctx, COND_LEU, length_reg, index, index_is_const);
}

void emit_outofbound_check2(EmitContextT *ctx, int a, int64_t b, int b_is_const) {
  emit_bound_trap(ctx, COND_GTU, a, b, b_is_const);
}

void emit_explicit_nullpointer_check(EmitContextT *ctx, int reg) {
  emit_check_trap(ctx, TDI, COND_EQ, reg, 0);
}

void emit_nullpointer_object_check(EmitContextT *ctx, int reg) {
  emit_check_trap(ctx, TDI, COND_EQ, reg, 16);
}

void emit_arraystore_check(EmitContextT *ctx, int reg) {
  uint32_t busy = r0_load(ctx, 0);
  emit_check_trap(ctx, TD, COND_EQ, reg, R0);
  r0_done(ctx, busy);
}

void emit_stackoverflow_check(EmitContextT *ctx) { emit_trapd(ctx, COND_GTU, R_STACK_LIMIT, SP); }

// ---- Glue traps and the monitor slot ---------------------------------------------------------

void emit_except_linkerror(EmitContextT *ctx) { emit_method_error(ctx, CODE_LINK); }
void emit_except_abstractmethod(EmitContextT *ctx) { emit_method_error(ctx, CODE_ABSTRACT); }
void emit_except_illeagalaccess(EmitContextT *ctx) { emit_method_error(ctx, CODE_ACCESS); }

void emit_method_monitor_enter(EmitContextT *ctx, int reg) {
  emit_move_memd_gr(ctx, SP, monitor_slot(ctx), reg, MEMK_STACK);
  if (!fits_si16(monitor_slot(ctx))) ctx->flags &= ~EMIT_R0_KNOWN;
}

void emit_method_monitor_exit(EmitContextT *ctx, int reg) {
  emit_move_gr_memd(ctx, reg, SP, monitor_slot(ctx), MEMK_STACK);
  if (!fits_si16(monitor_slot(ctx))) ctx->flags &= ~EMIT_R0_KNOWN;
}
