// The monitor emitters (monitor_emit.h). An in-line enter is a compare-and-set of the lock word
// from 0 to the thread's id; an in-line exit a plain store of 0 when the word is exactly the id.
// Everything else (recursion, flags, inflated or foreign locks, contention) goes to the site's
// slow path after the method body, which handles the recursive counts in line and calls the
// runtime library's routines otherwise.
#include "codegen/monitor_emit.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/codegen_start.h"
#include "codegen/exception_checks.h"
#include "codegen/operands.h"
#include "frontend/catch_frames.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "alloc_word.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "vmrecords.h"

namespace {

constexpr int R0 = 0, SP = 1, R_LOCK = 9, R_ID = 11, R_WORD = 12, R_EE = 16;
constexpr int64_t EE_LOCK_ID = offsetof(ExecEnv, lock_id);  // 120
constexpr int64_t LOCK_WORD = 8, CONTENTION_WORD = -8;
constexpr int64_t MONITOR_SLOT_BELOW_TOP = 24;

// Reach of the in-line sequences' conditional branches into their slow paths: the enter's bne at
// A + 12, the exit's at A + 16 + 4k, which leaves the exit's second branch in reach too.
constexpr int64_t ENTER_REACH = 0x7fff, EXIT_REACH = 0x7fd6;

bool multiprocessor() { return archetype != 0; }
int barrier_words() { return multiprocessor() ? 1 : 0; }
bool no_coarsening() { return optionsSet[0] && queryOption("NCOARSENLOCKS"); }

int enter_routine() { return multiprocessor() ? RT_MONITORENTER_PPCMP : RT_MONITORENTER_PPC; }
int exit_routine() { return multiprocessor() ? RT_MONITOREXIT_MP : RT_MONITOREXIT_UP; }
int not_ours_routine() { return multiprocessor() ? RT_ENTERPPC_NOTOURS_MP : RT_ENTERPPC_NOTOURS_UP; }

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

// A conditional branch whose target is not known yet: bc with displacement 0; returns its address.
uint64_t branch_placeholder(EmitContextT *ctx, uint32_t cond, int crf) {
  uint64_t at = ctx->code_ptr;
  emit_jmp_cond_short(ctx, cond, crf, 0);
  return at;
}

// Aims the bc at `site` at `target` by its low 16 bits (emitting pass only).
void patch_bc(const EmitContextT *ctx, uint64_t site, uint64_t target) {
  if (!emitting(ctx)) return;
  auto *w = reinterpret_cast<uint32_t *>(site);
  *w = (*w & 0xffff0000u) | (static_cast<uint32_t>(target - site) & 0xfffcu);
}

// The slow path's regions: the site's try region and monitor depth hold there as well.
void reregister_regions(EmitContextT *ctx, const MonitorPathEntryT &e) {
  minfo *mi = ctx->minfo;
  if (mi->n_ehandler > 0) regist_try_region(ctx, ctx->code_ptr, e.try_region);
  if (mi->n_sync > 0 && !no_coarsening()) regist_sync_depth_region(ctx, ctx->code_ptr, e.depth);
}

void record_site(EmitContextT *ctx, MonitorPathEntryT *entries, uint32_t *count, int32_t try_region) {
  if (!emitting(ctx)) return;
  minfo *mi = ctx->minfo;
  MonitorPathEntryT &e = entries[(*count)++];
  e.try_region = mi->n_ehandler > 0 ? try_region : -1;
  e.depth = mi->n_sync > 0 && !no_coarsening() ? static_cast<int32_t>(ctx->sync_depth) : -1;
  e.address = ctx->code_ptr;
}

// Enter, near form (entered from the bne at A + 12 with r12 the reserved word, r11 the id).
void enter_slow_path(EmitContextT *ctx, uint64_t a) {
  const uint64_t c = a + 24 + 4 * barrier_words();
  emit_rotl_and_i4(ctx, R0, R_WORD, 0, 0, 16, 0);  // owner and count bit 7
  emit_cmp_gr_gr(ctx, 0, R_ID, R0);
  uint64_t to_call = branch_placeholder(ctx, COND_NE, 0);
  emit_add_gr_i4(ctx, R_ID, R_WORD, 256, 0);  // ours: one more entry
  emit_move_memw_gr(ctx, R_LOCK, 0, R_ID, MEMK_FIELD);
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
  patch_bc(ctx, to_call, ctx->code_ptr);
  emit_rt_call(ctx, not_ours_routine());
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
}

// Exit, near form (entered from the bne at A + 16 + 4k; r12 the word, r11 the id, r0 = 0).
void exit_slow_path(EmitContextT *ctx, uint64_t a) {
  const int k = barrier_words();
  const uint64_t c = a + 36 + 4 * k, release = a + 20 + 4 * k;
  emit_rotl_and_i4(ctx, R0, R_WORD, 0, 0, 15, 0);  // owner
  emit_cmp_gr_gr(ctx, 1, R_ID, R0);
  emit_andi_gr_i4(ctx, R0, R_WORD, 0xff00);  // recursion count
  uint64_t to_inflated = branch_placeholder(ctx, COND_NE, 1);
  emit_xor_gr_gr(ctx, R0, R_ID, R_WORD, 0);  // the word without the owner
  emit_jmpcr(ctx, COND_EQ, 0, release);      // count 0: release keeping the flags
  emit_add_gr_i4(ctx, R_WORD, R_WORD, -256, 0);
  emit_move_memw_gr(ctx, R_LOCK, LOCK_WORD, R_WORD, MEMK_FIELD);
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
  patch_bc(ctx, to_inflated, ctx->code_ptr);
  emit_rt_call(ctx, RT_EXIT_INFLATED);
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
  patch_bc(ctx, a + 32 + 4 * k, ctx->code_ptr);
  emit_rt_call(ctx, RT_EXIT_CONTENDED);
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
}

// Far form: the in-line sequence at A is skipped by a b at its first word; the full routine.
void far_path(EmitContextT *ctx, uint64_t a, uint64_t c, int routine) {
  *reinterpret_cast<uint32_t *>(a) = 0x48000000u | (static_cast<uint32_t>(ctx->code_ptr - a) & 0x03fffffcu);
  ctx->nwords += 1;
  emit_rt_call(ctx, routine);
  emit_jmpcr(ctx, COND_ALWAYS, 0, c);
}

// The in-line sequences suspend the context's knowledge of r0 and are kept in their order.
struct InlineFrame {
  EmitContextT *ctx;
  bool was_open;
  uint32_t r0_busy;
  explicit InlineFrame(EmitContextT *c) : ctx(c), was_open(emit_window_close(c)), r0_busy(c->flags & EMIT_R0_BUSY) {
    ctx->flags &= ~(EMIT_R0_KNOWN | EMIT_R0_BUSY);
  }
  ~InlineFrame() {
    ctx->flags = (ctx->flags & ~(EMIT_R0_KNOWN | EMIT_R0_BUSY)) | r0_busy;
    emit_window_reopen(ctx, was_open);
  }
};

// The object of a monitor operation in a register: a register operand (reloaded when spilled,
// into `into` when the reload register is free to choose), or a constant loaded into `into`.
int object_register(EmitContextT *ctx, const EmitOperandT *object, int into) {
  if (object->kind == EOP_REG && object->slot) {
    opnd *slot = object->slot;
    if (!(allocFlags(slot) & OPND_SPILLED)) return static_cast<int>(machReg(slot));
    if (allocFlags(slot) & OPND_RELOAD_REG_FIXED) return loadSpill(ctx, slot);
    uint8_t saved = machReg(slot);
    machReg(slot) = static_cast<uint8_t>(into);
    int r = loadSpill(ctx, slot);
    machReg(slot) = saved;
    return r;
  }
  if (object->kind == EOP_REG || object->kind == EOP_MACHREG) return static_cast<int>(object->value);
  emit_move_gr_addr(ctx, into, static_cast<uint64_t>(object->value));
  return into;
}

// The frame offset of a synchronized method's lock object; -1 (error word set) when it cannot be
// known. Depth d of an inlined method's monitor: the context's monitor depth outside the monitor
// (the block walk raises it after an enter and lowers it before an exit), or under NCOARSENLOCKS
// the frame's count of synchronized frames from the root (the method's own monitor included) less
// one.
int64_t lock_slot(EmitContextT *ctx, const cattr *q) {
  const int64_t top = static_cast<int64_t>(ctx->frame_size) - MONITOR_SLOT_BELOW_TOP;
  if (q->subop_h0 == 0) return top;
  int64_t depth;
  if (no_coarsening()) {
    minfo *mi = ctx->minfo;
    const bool own = ctx->mb && (ctx->mb->access & ACC_SYNCHRONIZED);
    if (!(mi->flags & MI_SFS) || !mi->sfs || q->frame_supplement == 0 || q->frame_supplement >= mi->n_sfs) {
      // Without the inlined frame the slot would be the method's own (or the return address):
      // the attempt fails instead.
      emit_set_error(ctx, EMIT_ERR_MONITOR_SLOT);
      return -1;
    }
    const auto *entry = static_cast<const sfs_entry *>(mi->sfs) + q->frame_supplement;
    depth = (own ? 1 : 0) + entry->monitors - 1;
  } else {
    depth = ctx->sync_depth;
  }
  if (depth < 0) {
    emit_set_error(ctx, EMIT_ERR_MONITOR_SLOT);
    return -1;
  }
  return top - 8 * depth;
}

bool guarded(const cattr *q) { return q->subop_h0 != 0 && (q->cflags & 0x1) != 0; }

// cmpdi cr0,reg,0; beq (aimed at the sequence's end by the caller), the window flushed first.
uint64_t null_guard(EmitContextT *ctx, int reg) {
  bool was_open = emit_window_close(ctx);
  emit_cmp_gr8_i8(ctx, 0, reg, 0);
  uint64_t at = branch_placeholder(ctx, COND_EQ, 0);
  emit_window_reopen(ctx, was_open);
  return at;
}

}  // namespace

MonitorPathTableT *monitor_paths(EmitContextT *ctx) {
  auto **anchor = static_cast<MonitorPathTableT **>(ctx->minfo->slow_paths);
  if (!*anchor) {
    *anchor = static_cast<MonitorPathTableT *>(jit_wmem_alloc(1, ctx->minfo->wmem_pass, sizeof(MonitorPathTableT)));
    memset(*anchor, 0, sizeof(MonitorPathTableT));
  }
  return *anchor;
}

void emit_syncenter_inline(EmitContextT *ctx, int32_t try_region) {
  InlineFrame frame(ctx);
  MonitorPathTableT *t = monitor_paths(ctx);
  record_site(ctx, t->enter, &t->n_enter, try_region);
  const uint64_t a = ctx->code_ptr;
  emit_move_gr_memw(ctx, R_ID, R_EE, EE_LOCK_ID, MEMK_FIELD);
  const uint64_t again = ctx->code_ptr;
  emit_move_gr_memwrx(ctx, R_WORD, 0, R_LOCK, MEMK_FIELD);
  emit_cmpl_gr_i4(ctx, 0, R_WORD, 0);
  branch_placeholder(ctx, COND_NE, 0);  // to the slow path
  emit_move_memwrx_gr(ctx, 0, R_LOCK, R_ID, MEMK_FIELD);
  emit_jmpcr(ctx, COND_NE | COND_HINT_NOT_TAKEN, 0, again);
  if (multiprocessor()) {
    if (vamo_processor_type == CPU_TYPE_LARCH) emit_sync(ctx);
    else emit_isync(ctx);
  }
  if (!emitting(ctx)) enter_slow_path(ctx, a);
}

void emit_syncexit_inline(EmitContextT *ctx, int32_t try_region) {
  InlineFrame frame(ctx);
  MonitorPathTableT *t = monitor_paths(ctx);
  record_site(ctx, t->exit, &t->n_exit, try_region);
  const uint64_t a = ctx->code_ptr;
  emit_move_gr_memw(ctx, R_WORD, R_LOCK, LOCK_WORD, MEMK_FIELD);
  emit_move_gr_memw(ctx, R_ID, R_EE, EE_LOCK_ID, MEMK_FIELD);
  if (multiprocessor()) emit_lwsync(ctx);
  emit_move_gr_i2(ctx, R0, 0);
  emit_cmp_gr_gr(ctx, 0, R_WORD, R_ID);
  branch_placeholder(ctx, COND_NE, 0);  // to the slow path
  emit_move_memw_gr(ctx, R_LOCK, LOCK_WORD, R0, MEMK_FIELD);  // the release
  emit_move_gr_memw(ctx, R_WORD, R_LOCK, CONTENTION_WORD, MEMK_FIELD);
  emit_andis_gr_i4(ctx, R_WORD, R_WORD, 0x40000000);
  branch_placeholder(ctx, COND_NE | COND_HINT_NOT_TAKEN, 0);  // to the wake-up
  if (!emitting(ctx)) exit_slow_path(ctx, a);
}

void emit_call_MonitorEnter(EmitContextT *ctx) {
  ctx->flags &= ~EMIT_R0_KNOWN;
  emit_rt_call(ctx, enter_routine());
}

void emit_call_MonitorExit(EmitContextT *ctx) {
  ctx->flags &= ~EMIT_R0_KNOWN;
  emit_rt_call(ctx, exit_routine());
}

void emit_call_OPC_MonitorEnter(EmitContextT *ctx, int32_t try_region) {
  if (monitor_paths(ctx)->n_enter < MONITOR_PATHS) return emit_syncenter_inline(ctx, try_region);
  emit_call_MonitorEnter(ctx);
}

void emit_call_OPC_MonitorExit(EmitContextT *ctx, int32_t try_region) {
  if (monitor_paths(ctx)->n_exit < MONITOR_PATHS) return emit_syncexit_inline(ctx, try_region);
  emit_call_MonitorExit(ctx);
}

void emit_monitor(EmitContextT *ctx, int direction, EmitOperandT *object, int32_t try_region) {
  if (direction == 0) {
    if (object->kind == EOP_CONST) {
      emit_move_gr_addr(ctx, R_LOCK, static_cast<uint64_t>(object->value) + LOCK_WORD);
    } else {
      emit_add_gr_i4(ctx, R_LOCK, object_register(ctx, object, R_LOCK), LOCK_WORD, 0);
    }
    return emit_call_OPC_MonitorEnter(ctx, try_region);
  }
  int reg = object_register(ctx, object, R_LOCK);
  if (reg != R_LOCK) emit_move_gr_gr(ctx, R_LOCK, reg);
  emit_call_OPC_MonitorExit(ctx, try_region);
}

void emit_syncenter(EmitContextT *ctx, cattr *q, int32_t try_region) {
  EmitOperandT object{};
  emit_3ioperands(ctx, q, nullptr, &object, nullptr);
  const int64_t slot = lock_slot(ctx, q);
  if (slot < 0) return;
  const int reg = object_register(ctx, &object, R_LOCK);
  // The slot is written first, null included, so that the guarded exit finds what was skipped.
  if (q->subop_h0 == 0) emit_method_monitor_enter(ctx, reg);
  else emit_move_memd_gr(ctx, SP, slot, reg, MEMK_STACK);
  const uint64_t guard = guarded(q) ? null_guard(ctx, reg) : 0;
  emit_add_gr_i4(ctx, R_LOCK, reg, LOCK_WORD, 0);
  emit_call_OPC_MonitorEnter(ctx, try_region);
  if (guard) patch_bc(ctx, guard, ctx->code_ptr);
}

void emit_syncexit(EmitContextT *ctx, cattr *q, int32_t try_region) {
  const int64_t slot = lock_slot(ctx, q);
  if (slot < 0) return;
  if (q->subop_h0 == 0) emit_method_monitor_exit(ctx, R_LOCK);
  else emit_move_gr_memd(ctx, R_LOCK, SP, slot, MEMK_STACK);
  const uint64_t guard = guarded(q) ? null_guard(ctx, R_LOCK) : 0;
  emit_call_OPC_MonitorExit(ctx, try_region);
  if (guard) patch_bc(ctx, guard, ctx->code_ptr);
}

void emit_finalMonitorPaths(EmitContextT *ctx, void *list) {
  MonitorPathTableT *table = list ? *static_cast<MonitorPathTableT **>(list) : nullptr;
  if (!emitting(ctx) || !table) return;
  bool was_open = emit_window_close(ctx);
  const int k = barrier_words();
  for (uint32_t i = 0; i < table->n_enter; i++) {
    const MonitorPathEntryT &e = table->enter[i];
    reregister_regions(ctx, e);
    const uint64_t branch = e.address + 12;
    if (static_cast<int64_t>(ctx->code_ptr - branch) <= ENTER_REACH) {
      patch_bc(ctx, branch, ctx->code_ptr);
      enter_slow_path(ctx, e.address);
    } else {
      far_path(ctx, e.address, e.address + 24 + 4 * k, enter_routine());
    }
  }
  for (uint32_t i = 0; i < table->n_exit; i++) {
    const MonitorPathEntryT &e = table->exit[i];
    reregister_regions(ctx, e);
    const uint64_t branch = e.address + 16 + 4 * k;
    if (static_cast<int64_t>(ctx->code_ptr - branch) <= EXIT_REACH) {
      patch_bc(ctx, branch, ctx->code_ptr);
      exit_slow_path(ctx, e.address);
    } else {
      far_path(ctx, e.address, e.address + 36 + 4 * k, exit_routine());
    }
  }
  emit_window_reopen(ctx, was_open);
}
