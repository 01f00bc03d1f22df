// Compiled frames: decisions, prologue, save area, profiling hooks, epilogue and returns.
#include "codegen/frame.h"

#include <cstdio>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/codegen_start.h"
#include "codegen/compiled_regs.h"
#include "cond_code.h"
#include "emit_operand.h"
#include "host/compile_entry.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/startup_services.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

bool pass_sizing(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_SIZING; }

uint16_t method_access(const EmitContextT *ctx) { return ctx->mb ? ctx->mb->access : 0; }

uint32_t hook_count(const EmitContextT *ctx) { return ctx->minfo ? ctx->minfo->n_jvmpi_hooks : 0; }

bool jvmpi_hooks_on() { return (jit_jvmpi_internal_flags & 1) != 0; }

bool polling_applies(const EmitContextT *ctx) {
  return jit_pprof_active() && !isRecompiledMethod(ctx->mb);
}

bool sized_call_in_a_block(const EmitContextT *ctx) {
  const minfo *mi = ctx->minfo;
  if (!mi || !ctx->bbtable) return false;
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    const bbattr *b = ctx->bbtable[i];
    if (b && b->emit_word[BB_EMIT_HAS_CALL]) return true;
  }
  return false;
}

// Shrink-wrapping placed the saves and restores on edges instead of the prologue and epilogue.
bool saves_shrinkwrapped(const EmitContextT *ctx) {
  if (ctx->flags2 & EMIT2_NATIVE_GLUE) return false;
  const minfo *mi = ctx->minfo;
  return mi && mi->n_bb > 0 && ctx->bbtable && ctx->bbtable[0] && ctx->bbtable[0]->sw_masks;
}

// The crash points of the "crash" debug option.
bool crash_option() { return optionsSet[1] && queryOption("crash"); }
bool crash_matches(const char *word) { return crash_option() && querySubOptionMatch("crash", word); }
bool crash_at_entry() {
  const char *sub = nullptr;
  return crash_option() && (!querySubOptionStr("crash", &sub) || crash_matches("entry"));
}

// Counts n words in the sizing pass (nothing is chosen there).
void count_words(EmitContextT *ctx, uint32_t n) {
  ctx->nwords += n;
  ctx->code_ptr += 4 * uint64_t(n);
}

int lowest_register(uint32_t set) { return set ? __builtin_ctz(set) : 32; }

// The save area's layout: FPR slots from the lowest saved FPR to f31, then one slot per saved GPR.
// The layout is the context's save sets'; the given sets (normally among them) also get slots.
uint32_t layout_fprs(const EmitContextT *ctx, uint32_t given) {
  return (ctx->fpr_save | given) & kSavableFprs;
}
uint32_t layout_gprs(const EmitContextT *ctx, uint32_t given) {
  return (ctx->gpr_save | given) & kSavableGprs;
}

bool needs_index_form(int64_t off) { return off + 0x8000 > 0xffff; }

enum class SaveDir { store, load };

void move_fpr(EmitContextT *ctx, SaveDir dir, int k, int64_t off) {
  if (needs_index_form(off)) {
    emit_move_gr_i8(ctx, REG_SCRATCH, off);
    if (dir == SaveDir::store) emit_move_memx_fr8(ctx, REG_SP, REG_SCRATCH, k, MEMK_STACK);
    else emit_move_fr8_memx(ctx, k, REG_SP, REG_SCRATCH, MEMK_STACK);
  } else if (dir == SaveDir::store) {
    emit_move_mem_fr8(ctx, REG_SP, off, k, MEMK_STACK);
  } else {
    emit_move_fr8_mem(ctx, k, REG_SP, off, MEMK_STACK);
  }
}

void move_gpr(EmitContextT *ctx, SaveDir dir, int k, int64_t off) {
  if (needs_index_form(off)) {
    emit_move_gr_i8(ctx, REG_SCRATCH, off);
    if (dir == SaveDir::store) emit_move_memdx_gr(ctx, REG_SP, REG_SCRATCH, k, MEMK_STACK);
    else emit_move_gr_memdx(ctx, k, REG_SP, REG_SCRATCH, MEMK_STACK);
  } else if (dir == SaveDir::store) {
    emit_move_memd_gr(ctx, REG_SP, off, k, MEMK_STACK);
  } else {
    emit_move_gr_memd(ctx, k, REG_SP, off, MEMK_STACK);
  }
}

void walk_save_area(EmitContextT *ctx, SaveDir dir, uint32_t gprs, uint32_t fprs) {
  if (pass_sizing(ctx)) {
    uint32_t slots = uint32_t(ctx->nsave_fpr) + ctx->nsave_gpr;
    uint64_t end = ctx->save_off + 8 * uint64_t(slots);
    count_words(ctx, end + 0x8000 <= 0xffff ? slots : 3 * slots);
    return;
  }
  fprs &= kSavableFprs;
  gprs &= kSavableGprs;
  int64_t off = ctx->save_off;
  uint32_t flayout = layout_fprs(ctx, fprs);
  for (int k = lowest_register(flayout); k < 32; k++, off += 8)
    if (fprs & (1u << k)) move_fpr(ctx, dir, k, off);
  uint32_t glayout = layout_gprs(ctx, gprs);
  for (int k = lowest_register(glayout); k < 32; k++) {
    if (!(glayout & (1u << k))) continue;
    if (gprs & (1u << k)) move_gpr(ctx, dir, k, off);
    off += 8;
  }
}

// The reloads of the shrink-wrap edge record from the current block into the exit block.
void restore_along_edge(EmitContextT *ctx) {
  const minfo *mi = ctx->minfo;
  const bbattr *exit_block = ctx->bbtable[mi->n_bb - 1];
  if (!ctx->sw_edges || !exit_block) return;
  for (uint32_t i = exit_block->sw_first_edge; i != 0; i = uint32_t(ctx->sw_edges[i].next)) {
    const EdgeCompRecordT &r = ctx->sw_edges[i];
    if (r.source == ctx->cur_bb) return emit_save_rstr_regs(ctx, r.masks);
  }
}

// ---- The profiling interface's hooks ----

// ld r0,flags(r2); lwzx r0,0,r0; andis. r0,r0,event; beq+ over the call: the VM's event-flag word
// decides at run time. The call runs with f1-f13 and r3-r12 saved in a 184-byte area and a last-frame
// record pushed, so that the VM can walk the thread; the C callee sees r1 as aligned as the method's
// own (184 + 152 bytes below it). LR is kept in the record and reloaded.
void emit_jvmpi_hook(EmitContextT *ctx, uint32_t event, bool entry) {
  if (!jvmpi_hooks_on()) return;
  auto callee = entry ? reinterpret_cast<void *>(vamo_jvmpi_method_entry)
                      : reinterpret_cast<void *>(vamo_jvmpi_method_exit);
  if (!callee) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  constexpr int kVolatileArea = 184;
  constexpr int kRecordReturn = 136;  // the transition frame's return-address word
  bool was_open = emit_window_close(ctx);
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_TOC, int32_t(vamo_jvmpi_info_flags_ofs), MEMK_FIELD);
  emit_move_gr_memwx(ctx, REG_SCRATCH, 0, REG_SCRATCH, MEMK_FIELD);
  emit_andis_gr_i4(ctx, REG_SCRATCH, REG_SCRATCH, int64_t(event) << 16);
  LocalBranch skip = local_branch_begin(ctx, COND_EQ | COND_HINT_TAKEN, 0);
  emit_add_gr_i4(ctx, REG_SP, REG_SP, -kVolatileArea, 0);
  emit_save_kill_regC(ctx, 0);
  emit_set_jit_last_frame(ctx, 4);
  MethodBlock *mb = ctx->mb;
  if (entry) {
    emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(mb));
    if (method_access(ctx) & ACC_STATIC)
      emit_move_gr_addr(ctx, 4, reinterpret_cast<uint64_t>(mb ? mb->clazz : nullptr));
    else
      emit_mr(ctx, 4, REG_ARG0);
  } else {
    emit_move_gr_addr(ctx, 4, reinterpret_cast<uint64_t>(mb));
  }
  emit_mr(ctx, REG_ARG0, REG_EE);
  emit_call_COTHER(ctx, COND_ALWAYS, 0, static_cast<const FunctionDescriptorT *>(callee));
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_SP, kRecordReturn, MEMK_STACK);
  emit_move_LR_gr(ctx, REG_SCRATCH);
  emit_set_unjit_last_frame(ctx, 4);
  emit_restore_kill_regC(ctx, 0);
  emit_add_gr_i4(ctx, REG_SP, REG_SP, kVolatileArea, 0);
  if (ctx->minfo) ctx->minfo->n_jvmpi_hooks += 1;
  local_branch_end(ctx, skip);
  emit_window_reopen(ctx, was_open);
}

// Closes the scheduling window before a return, so that the epilogue is never reordered.
void close_window_for_return(EmitContextT *ctx) {
  if (ctx->pass == EMIT_PASS_EMITTING && ctx->mb && (ctx->flags & EMIT_SCHED_OPEN) &&
      !(ctx->flags & EMIT_SCHED_OFF))
    emit_window_close(ctx);
}

// The machine register of a register operand: its slot's register byte (the operand's value is
// the symbolic register).
int result_register(const EmitOperandT *op) { return op->slot ? op->slot->flag1 : int(op->value); }

bool reload_into(EmitContextT *ctx, const EmitOperandT *op, int reg) {
  opnd *s = op->slot;
  if (!s || !(s->flag0 & OPND_SPILLED)) return false;
  if (ctx->pass == EMIT_PASS_EMITTING && !(s->flag0 & OPND_RELOAD_REG_FIXED)) s->flag1 = uint8_t(reg);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void emit_mr(EmitContextT *ctx, int rd, int rs) {
  if (rd != rs) emit_or_gr_gr(ctx, rd, rs, rs, 0);
}

bool method_makes_calls(const EmitContextT *ctx) {
  const minfo *mi = ctx->minfo;
  if (mi && mi->n_invoke) return true;
  return ctx->pass == EMIT_PASS_EMITTING && sized_call_in_a_block(ctx);
}

FrameShape frame_shape(const EmitContextT *ctx, bool prologue) {
  FrameShape s;
  s.polling = polling_applies(ctx);
  bool calls = method_makes_calls(ctx);
  bool hooks = hook_count(ctx) != 0;
  bool sync = (method_access(ctx) & ACC_SYNCHRONIZED) != 0;
  s.link_save = pass_sizing(ctx) || calls || hooks || sync || s.polling ||
                (prologue && jvmpi_hooks_on());
  bool handlers = ctx->mb && ctx->mb->exception_table_length != 0;
  bool xfer = ctx->minfo && (ctx->minfo->flags & MI_XFER);
  s.frame = s.link_save || (ctx->flags2 & EMIT2_FRAME_USED) || handlers || ctx->gpr_save != 0 ||
            ctx->fpr_save != 0 || xfer;
  return s;
}

void emit_prolog(EmitContextT *ctx) {
  ctx->gpr_save &= kSavableGprs;
  ctx->fpr_save &= kSavableFprs;
  emit_frame_allocate(ctx);
  emit_jvmpi_method_entry_hook(ctx, 0);
  emit_save_killed(ctx, ctx->gpr_save, ctx->fpr_save);
}

void emit_frame_allocate(EmitContextT *ctx) {
  FrameShape s = frame_shape(ctx, true);
#ifndef NDEBUG
  // The counts should have seen every call the sizing pass found.
  if (ctx->pass == EMIT_PASS_EMITTING && ctx->minfo && ctx->minfo->n_invoke == 0 &&
      hook_count(ctx) == 0 && sized_call_in_a_block(ctx) && ctx->mb)
    fprintf(stderr, "frame: %s.%s%s calls from its code with no invocation or hook counted\n",
            ctx->mb->clazz ? ctx->mb->clazz->name : "?", ctx->mb->name, ctx->mb->signature);
#endif
  // With "crash:prolog" the frame pointer is never set: the store to 0 takes its place.
  auto set_frame_pointer = [&] {
    if (crash_matches("prolog")) emit_word(ctx, kCrashWord, 1);
    else emit_mr(ctx, REG_FP, REG_SP);
  };
  if (s.link_save) {
    emit_move_gr_LR(ctx, REG_CALL_SCRATCH);
    emit_move_memd_gr(ctx, REG_SP, kFrameLinkSlot, REG_FP, MEMK_STACK);
    set_frame_pointer();
    emit_move_memd_gr(ctx, REG_SP, kFrameReturnSlot, REG_CALL_SCRATCH, MEMK_STACK);
  } else if (s.frame) {
    emit_move_memd_gr(ctx, REG_SP, kFrameLinkSlot, REG_FP, MEMK_STACK);
    set_frame_pointer();
  }
  if (s.link_save || s.frame) {
    emit_add_gr_i4(ctx, REG_SP, REG_SP, -int64_t(ctx->frame_size), 0);
    emit_stackoverflow_check(ctx);
  }
  if (crash_at_entry()) emit_word(ctx, kCrashWord, 1);
  if (s.polling) emit_ppolling_entry_point(ctx);
}

void emit_save_killed(EmitContextT *ctx, uint32_t gprs, uint32_t fprs) {
  if (!pass_sizing(ctx) && saves_shrinkwrapped(ctx)) return;
  walk_save_area(ctx, SaveDir::store, gprs, fprs);
}

void emit_restore_killed(EmitContextT *ctx, uint32_t gprs, uint32_t fprs) {
  if (!pass_sizing(ctx) && saves_shrinkwrapped(ctx)) return restore_along_edge(ctx);
  walk_save_area(ctx, SaveDir::load, gprs, fprs);
}

uint32_t lr_reload_words(const EmitContextT *ctx) {
  return fits_si16(int64_t(ctx->frame_size) + kFrameReturnSlot) ? 1 : 3;
}

int64_t save_slot_fpr(const EmitContextT *ctx, int k) {
  uint32_t layout = layout_fprs(ctx, 0);
  int low = lowest_register(layout);
  if (k < low || k > 31) return -1;
  return int64_t(ctx->save_off) + 8 * (k - low);
}

int64_t save_slot_gpr(const EmitContextT *ctx, int k) {
  uint32_t layout = layout_gprs(ctx, 0);
  if (k < 0 || k > 31 || !(layout & (1u << k))) return -1;
  int64_t off = int64_t(ctx->save_off) + 8 * (32 - lowest_register(layout_fprs(ctx, 0)));
  return off + 8 * __builtin_popcount(layout & ((1u << k) - 1));
}

void emit_jvmpi_method_entry_hook(EmitContextT *ctx, int) { emit_jvmpi_hook(ctx, 0x8000, true); }
void emit_jvmpi_method_exit_hook(EmitContextT *ctx, int) { emit_jvmpi_hook(ctx, 0x4000, false); }

void emit_frame_deallocate(EmitContextT *ctx) {
  FrameShape s = frame_shape(ctx, false);
  if (s.polling) emit_ppolling_exit_point(ctx);
  if (crash_matches("exit") || crash_matches("epilog")) emit_word(ctx, kCrashWord, 1);
  emit_restore_killed(ctx, ctx->gpr_save, ctx->fpr_save);
  emit_jvmpi_method_exit_hook(ctx, 0);
  if (!pass_sizing(ctx) && saves_shrinkwrapped(ctx)) {
    // The shrink-wrap code has reloaded LR already.
    if (s.frame) {
      emit_mr(ctx, REG_SP, REG_FP);
      emit_move_gr_memd(ctx, REG_FP, REG_FP, kFrameLinkSlot, MEMK_STACK);
    }
  } else if (s.link_save) {
    emit_move_gr_memd(ctx, REG_SCRATCH, REG_FP, kFrameReturnSlot, MEMK_STACK);
    emit_mr(ctx, REG_SP, REG_FP);
    emit_move_LR_gr(ctx, REG_SCRATCH);
    emit_move_gr_memd(ctx, REG_FP, REG_FP, kFrameLinkSlot, MEMK_STACK);
    // Shrink-wrapping (decided after this pass) may turn this return into its edge's reloads,
    // whose return-address load reads r1 + frame size - 16: beyond a 16-bit displacement that
    // load takes r0 and the indexed form, two words more than the ld from r15 counted here.
    if (pass_sizing(ctx)) count_words(ctx, lr_reload_words(ctx) - 1);
  } else if (s.frame) {
    emit_mr(ctx, REG_SP, REG_FP);
    emit_move_gr_memd(ctx, REG_FP, REG_FP, kFrameLinkSlot, MEMK_STACK);
  }
  emit_ret(ctx);
}

void emit_method_return(EmitContextT *ctx) {
  close_window_for_return(ctx);
  emit_frame_deallocate(ctx);
}

void emit_method_ireturn(EmitContextT *ctx, const EmitOperandT *result) {
  close_window_for_return(ctx);
  if (result->kind == EOP_REG) {
    if (reload_into(ctx, result, REG_ARG0)) {
      int reg = loadSpill(ctx, result->slot);
      emit_mr(ctx, REG_ARG0, reg);
    } else {
      emit_mr(ctx, REG_ARG0, result_register(result));
    }
  } else if (result->kind == EOP_CONST) {
    bool int_typed = result->slot && (result->slot->kind & OPND_TYPE_MASK) == OPND_T_INT;
    if (int_typed) emit_move_gr_i4(ctx, REG_ARG0, int64_t(int32_t(result->value)));
    else emit_move_gr_i8(ctx, REG_ARG0, result->value);
  }
  emit_frame_deallocate(ctx);
}

namespace {
void emit_floating_return(EmitContextT *ctx, const EmitOperandT *result) {
  close_window_for_return(ctx);
  if (result->kind == EOP_REG) {
    if (reload_into(ctx, result, FREG_ARG0)) {
      int reg = loadSpill(ctx, result->slot);
      emit_move_fr_fr(ctx, FREG_ARG0, reg);
    } else {
      emit_move_fr_fr(ctx, FREG_ARG0, result_register(result));
    }
  } else if (result->kind == EOP_CONST || result->kind == EOP_FCONST ||
             result->kind == EOP_FTABLE) {
    emit_float_const(ctx, FREG_ARG0, result);
  }
  emit_frame_deallocate(ctx);
}
}  // namespace

void emit_method_freturn(EmitContextT *ctx, const EmitOperandT *result) {
  emit_floating_return(ctx, result);
}
void emit_method_dreturn(EmitContextT *ctx, const EmitOperandT *result) {
  emit_floating_return(ctx, result);
}

void printfenter(MethodBlock *mb, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5) {
  fprintf(stderr, ">ENTER METHOD: %s/%s %s, Arg1=%x, Arg2=%x, Arg3=%x, Arg4=%x, Arg5=%x\n",
          mb->clazz->name, mb->name, mb->signature, unsigned(a1), unsigned(a2), unsigned(a3),
          unsigned(a4), unsigned(a5));
}

void printfexit(MethodBlock *mb) {
  fprintf(stderr, "<EXIT  METHOD: %s/%s %s\n", mb->clazz->name, mb->name, mb->signature);
}
