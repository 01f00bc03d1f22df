// Runtime-interface sequences: the shared stubs of the type-check slow paths and the patching of
// their call sites, the transition frame that records where compiled code left for native code
// (the thread's last-frame record, jlf), the saving of the registers native calls do not keep, the
// loading of CTR for counted loops, and the card-marking write barrier.
#include <cstddef>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "emit_operand.h"
#include "frontend/catch_frames.h"
#include "host/options.h"
#include "host/startup.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/type_checks.h"
#include "vmrecords.h"

namespace {

// The transition frame, from the new r1: the record {previous record, caller's r1, return
// address, r15} at 112..151; the words below are the C callee's linkage and parameter area.
constexpr int64_t JLF_FRAME = 152;
constexpr int64_t JLF_LINK = 112, JLF_CALLER_SP = 120, JLF_RETURN = 136, JLF_R15 = 144;
constexpr int64_t JLF_HEAD = offsetof(ExecEnv, jlf_head);  // the thread's record head, off r16
constexpr int EE_REG = 16;

constexpr int HOW_LR = 4;  // how: the return address is LR

constexpr uint32_t TC_KINDS = 3;  // checkcast, instanceof, array store

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

// The try region of a site's block (-1 when the block is unknown).
int32_t site_try_region(const EmitContextT *ctx, const TypeCheckSiteT &s) {
  if (ctx->bbtable == nullptr || s.bb_id == static_cast<uint32_t>(-1)) return -1;
  return ctx->bbtable[s.bb_id]->try_region;
}

// One stub per kind: the slow path called with LR pointing back at the site.
void emit_type_check_stub(EmitContextT *ctx, uint32_t kind) {
  if (kind == 1) {
    emit_call_CGLUE_saveLR(ctx, descriptor_of(_jit_is_instance_of_quick));
  } else if (kind == 2) {
    emit_call_CGLUE_saveLR(ctx, descriptor_of(_jit_aastore_is_instance_of));
  } else {
    // checkcast may raise: the transition frame records the site (the address after its bl).
    emit_set_jit_last_frame(ctx, 1);
    emit_move_gr_LR(ctx, 0);
    emit_move_memds_gr(ctx, 1, JLF_RETURN, 0, MEMK_STACK);
    emit_call_CGLUE(ctx, descriptor_of(_jit_checkcast_quick));
    emit_move_gr_memds(ctx, 0, 1, JLF_RETURN, MEMK_STACK);
    emit_move_LR_gr(ctx, 0);
    emit_set_unjit_last_frame(ctx, 1);
  }
  emit_ret(ctx);
}

}  // namespace

// ---- Type-check stubs ------------------------------------------------------------------------

void emit_regist_addr_instanceof_C(EmitContextT *ctx, uint32_t kind) {
  bool was_open = emit_window_close(ctx);
  mark_block_call(ctx);
  *ctx->tc_next++ = TypeCheckSiteT{ctx->code_ptr, kind, ctx->sync_depth,
                                   static_cast<uint32_t>(ctx->cur_bb)};
  emit_word(ctx, 0, 1);
  emit_window_reopen(ctx, was_open);
}

void emit_instanceof_C(EmitContextT *ctx) {
  if (ctx->tc_sites == nullptr || ctx->tc_next == ctx->tc_sites) return;
  bool was_open = emit_window_close(ctx);
  bool emitting = ctx->pass == EMIT_PASS_EMITTING;
  minfo *mi = ctx->minfo;
  bool sync_regions = emitting && mi && mi->n_sync > 0 && !option("NCOARSENLOCKS");
  bool try_regions = emitting && mi && mi->n_ehandler > 0 && !option("NNEWTRYREGIST");
  uint64_t stub[TC_KINDS] = {};
  // From the last site to the first: the stubs run in the regions of the sites that reach them.
  for (TypeCheckSiteT *s = ctx->tc_next; s-- != ctx->tc_sites;) {
    if (sync_regions) regist_sync_depth_region(ctx, ctx->code_ptr, static_cast<int32_t>(s->sync_depth));
    if (try_regions) regist_try_region(ctx, ctx->code_ptr, site_try_region(ctx, *s));
    if (s->kind < TC_KINDS && stub[s->kind] == 0) {
      stub[s->kind] = ctx->code_ptr;
      emit_type_check_stub(ctx, s->kind);
    }
  }
  if (emitting) {
    for (TypeCheckSiteT *s = ctx->tc_sites; s != ctx->tc_next; s++) {
      if (s->kind >= TC_KINDS) continue;
      int64_t d = static_cast<int64_t>(stub[s->kind] - s->site);
      if (d < -0x2000000 || d >= 0x2000000) {
        // The site has room for one word only: no long form there.
        emit_set_error(ctx, EMIT_ERR_PATCH_REACH);
        continue;
      }
      EmitContextT patch;
      emit_context_init_oneoff(&patch, reinterpret_cast<void *>(s->site), nullptr);
      emit_call_addr(&patch, COND_ALWAYS, 0, stub[s->kind]);
    }
  }
  emit_window_reopen(ctx, was_open);
}

// ---- The transition frame --------------------------------------------------------------------

uint64_t emit_set_jit_last_frame(EmitContextT *ctx, int how) {
  ctx->sched_saved = emit_window_close(ctx) ? uint32_t(EMIT_SCHED_OPEN) : 0u;
  emit_add_gr_i4(ctx, 1, 1, -JLF_FRAME, 0);
  uint64_t ret = 0;
  if (how & HOW_LR) {
    emit_move_gr_LR(ctx, 0);
  } else {
    // The address of this load's first word; the sizing pass counts the longest load.
    ret = ctx->code_ptr;
    emit_move_gr_addr(ctx, 0, ctx->pass == EMIT_PASS_SIZING ? BRANCH_PLACEHOLDER : ret);
  }
  emit_move_memds_gr(ctx, 1, JLF_R15, 15, MEMK_STACK);
  emit_move_memds_gr(ctx, 1, JLF_RETURN, 0, MEMK_STACK);
  emit_add_gr_i4(ctx, 0, 1, JLF_FRAME, 0);
  emit_move_memds_gr(ctx, 1, JLF_CALLER_SP, 0, MEMK_STACK);
  emit_move_gr_memds(ctx, 0, EE_REG, JLF_HEAD, MEMK_FIELD);
  emit_move_memds_gr(ctx, 1, JLF_LINK, 0, MEMK_STACK);
  emit_add_gr_i4(ctx, 0, 1, JLF_LINK, 0);
  emit_move_memds_gr(ctx, EE_REG, JLF_HEAD, 0, MEMK_FIELD);
  return ret;
}

void emit_set_unjit_last_frame(EmitContextT *ctx, int) {
  emit_move_gr_memds(ctx, 0, 1, JLF_LINK, MEMK_STACK);
  emit_move_memds_gr(ctx, EE_REG, JLF_HEAD, 0, MEMK_FIELD);
  emit_add_gr_i4(ctx, 1, 1, JLF_FRAME, 0);
  emit_window_reopen(ctx, ctx->sched_saved != 0);
}

// ---- Registers around native calls -----------------------------------------------------------

void emit_save_kill_regC(EmitContextT *ctx, int64_t offset) {
  for (int f = 1; f <= 13; f++, offset += 8) emit_move_mem_fr8(ctx, 1, offset, f, 0);
  for (int r = 3; r <= 12; r++, offset += 8) emit_move_memd_gr(ctx, 1, offset, r, 0);
}

void emit_restore_kill_regC(EmitContextT *ctx, int64_t offset) {
  for (int f = 1; f <= 13; f++, offset += 8) emit_move_fr8_mem(ctx, f, 1, offset, 0);
  for (int r = 3; r <= 12; r++, offset += 8) emit_move_gr_memd(ctx, r, 1, offset, 0);
}

// ---- Counted loops ---------------------------------------------------------------------------

void emit_loop_init_I(EmitContextT *ctx, const EmitOperandT *count) {
  if (count->kind == EOP_REG) {
    int reg = count->slot ? count->slot->flag1 : static_cast<int>(count->value);
    if (count->slot && (count->slot->flag0 & OPND_SPILLED)) reg = loadSpill(ctx, count->slot);
    if (count->type == 'I') emit_extsw(ctx, reg, reg, 0);
    emit_move_CTR_gr(ctx, reg);
  } else if (count->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, 0, count->value);
    emit_move_CTR_gr(ctx, 0);
  }
}

// ---- Write barrier ---------------------------------------------------------------------------

void emit_write_barrier(EmitContextT *ctx, int rt, int robj) {
  // Card = table + ((object & mask) >> 9): one card byte per 512 bytes of heap.
  emit_and_gr8_imm(ctx, rt, robj, static_cast<int64_t>(wb_heap_addr_mask), 0);
  emit_ushrd_gr_i4(ctx, rt, rt, 9, 0);
  emit_move_gr_addr(ctx, 0, wb_card_table_start);
  emit_add_gr_gr(ctx, rt, rt, 0, 0);
  emit_move_gr_i2(ctx, 0, 1);
  bool was_open = emit_window_close(ctx);
  emit_move_memb_gr(ctx, rt, 0, 0, 0);
  emit_window_reopen(ctx, was_open);
}
