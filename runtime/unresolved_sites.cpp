// Unresolved-site records and their stubs: the record each emitter registers at a site whose
// constant-pool entry is not resolved (or whose class may still need its initialiser), and after
// the method body one stub per record that calls the resolution routine with the site's data.
#include "runtime/unresolved_sites.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/dispatch_targets.h"
#include "frontend/catch_frames.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"

namespace {

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

constexpr uint32_t kB = 0x48000000u, kLink = 1;

uint32_t branch_word(int64_t d, uint32_t link) {
  return kB | (static_cast<uint32_t>(d) & 0x03fffffcu) | link;
}

ModifyQuickRecordT **list_head(EmitContextT *ctx) {
  return ctx->minfo ? reinterpret_cast<ModifyQuickRecordT **>(&ctx->minfo->unresolved_sites)
                    : nullptr;
}

bbattr *block_of(const EmitContextT *ctx, int64_t bb) {
  const minfo *mi = ctx->minfo;
  if (!mi || !ctx->bbtable || bb < 0 || static_cast<uint64_t>(bb) >= mi->n_bb) return nullptr;
  return ctx->bbtable[bb];
}

// The inlined frame of the site's quadruple (the current block and quadruple), or null.
void *site_frame(const EmitContextT *ctx) {
  const minfo *mi = ctx->minfo;
  const cattr *q = emit_current_quad(ctx);
  if (!q || !mi || !mi->sfs || q->frame_supplement == 0 || q->frame_supplement >= mi->n_sfs)
    return nullptr;
  return static_cast<sfs_entry *>(mi->sfs) + q->frame_supplement;
}

}  // namespace

int mq_reserved_words(int kind) {
  static constexpr int8_t words[MQ_LAST_KIND + 1] = {0, 6, 7, 6, 7, 6, 6, 6, 6, 6, 6, 6, 5, 5,
                                                     5, 5, 5, 5, 5, 5, 5, 5, 7, 7, 14, 29, 29};
  return kind >= 0 && kind <= MQ_LAST_KIND ? words[kind] : -1;
}

int mq_invokevirtual_reserved(const char *class_name) {
  return !class_name || class_name[0] == '[' || std::strncmp(class_name, "java/lang/Object", 16) == 0
             ? 25
             : 14;
}

void init_gen_modify_quick(EmitContextT *ctx) {
  if (ModifyQuickRecordT **head = list_head(ctx)) *head = nullptr;
}

void register_gen_modify_quick(EmitContextT *ctx, int kind, int cp_index, int reg1, int reg2, int,
                               uint32_t gprs_written, uint32_t gprs_read, uint32_t fprs_written,
                               uint32_t fprs_read, MethodBlock *holder, void *cp,
                               int no_destination, int) {
  // 1. The site word is never reordered.
  const bool was_open = emit_window_close(ctx);
  // 2.
  minfo *mi = ctx->minfo;
  auto *r = mi ? static_cast<ModifyQuickRecordT *>(
                     jit_wmem_alloc(0, mi->wmem, sizeof(ModifyQuickRecordT)))
               : nullptr;
  if (!r) {
    // Without a compile context no stub can follow: the site is counted, and emitting it fails.
    if (mi || ctx->pass == EMIT_PASS_EMITTING) emit_set_error(ctx, mi ? EMIT_ERR_NO_MEMORY : EMIT_ERR_BAD_OPERAND);
    emit_word(ctx, 0, 1);
    emit_window_reopen(ctx, was_open);
    return;
  }
  // 3. The resolution is a call: the block calls, and the registers the resolved code writes are
  // the method's.
  if (ctx->pass == EMIT_PASS_SIZING) {
    mark_block_call(ctx);
    ctx->gpr_written |= gprs_written;
    ctx->gpr_save |= gprs_written;
    ctx->fpr_written |= fprs_written;
    ctx->fpr_save |= fprs_written;
  }
  // 4. The call clobbers r0 and the condition register.
  ctx->flags &= ~EMIT_R0_KNOWN;
  ctx->cr0_valid = 0;
  ctx->cr0_result = 0;
  ctx->cr0_reg = -1;
  // 5.
  if (ctx->cur_bb >= 0) mark_block_regs(ctx, gprs_written | gprs_read, fprs_written | fprs_read);
  // 6.
  r->site = ctx->code_ptr;
  r->reg_a = static_cast<uint8_t>(reg1 & 31);
  r->reg_b = static_cast<uint8_t>(reg2 & 31);
  r->first = reinterpret_cast<uint64_t>(holder);
  r->second = reinterpret_cast<uint64_t>(cp);
  r->cp_index = static_cast<uint32_t>(cp_index) & 0xffffu;
  r->bb = ctx->cur_bb;
  r->quad = ctx->cur_quad;
  r->kind = static_cast<uint16_t>(kind);
  r->no_result = no_destination ? 1u : 0u;
  r->sync_depth = ctx->sync_depth;
  ModifyQuickRecordT **head = list_head(ctx);
  r->next = *head;
  *head = r;
  // 7.
  emit_word(ctx, 0, 1);
  emit_window_reopen(ctx, was_open);
}

void gen_call_modify_quick(EmitContextT *ctx) {
  ModifyQuickRecordT **head = list_head(ctx);
  if (!head || !*head) return;
  minfo *mi = ctx->minfo;
  const bool emitting = ctx->pass == EMIT_PASS_EMITTING;
  const bool was_open = emit_window_close(ctx);
  const int32_t saved_bb = ctx->cur_bb, saved_quad = ctx->cur_quad;
  for (ModifyQuickRecordT *r = *head; r; r = r->next) {
    // 1.
    ctx->cur_bb = static_cast<int32_t>(r->bb);
    ctx->cur_quad = static_cast<int32_t>(r->quad);
    const uint64_t S = ctx->code_ptr;
    // 2-3. The stub shares its site's monitor depth and try region.
    if (emitting && !compile_option("NCOARSENLOCKS") && mi->n_sync)
      regist_sync_depth_region(ctx, S, static_cast<int32_t>(r->sync_depth));
    if (emitting && !compile_option("NNEWTRYREGIST") && mi->n_ehandler) {
      if (const bbattr *b = block_of(ctx, r->bb)) regist_try_region(ctx, S, b->try_region);
    }
    // 4.
    emit_rt_jmp(ctx, RT_MODIFYQUICK, 1);
    // 5. The routine's return address belongs to the site's inlined frame.
    const uint64_t R = ctx->code_ptr;
    if (emitting && (mi->flags & MI_SFS))
      register_inlined_method_frame(ctx, site_frame(ctx), R, &ctx->imf_list);
    // 6.
    emit_word(ctx, branch_word(static_cast<int64_t>(r->site + 4 - R), 0), 1);
    emit_addr(ctx, r->site);
    if (r->kind == MQ_CLINIT) {
      emit_word(ctx, 0, 1);
      emit_addr(ctx, r->first);
    } else if (r->kind <= MQ_PUTSTATIC_D) {
      emit_word(ctx, mq_descriptor(r->kind, r->reg_a, r->reg_b, r->no_result, r->cp_index), 1);
      emit_addr(ctx, r->first);
      emit_addr(ctx, r->second);
    } else if (r->kind <= MQ_LAST_KIND) {
      emit_word(ctx, mq_descriptor(r->kind, r->reg_a, r->reg_b, r->no_result, r->cp_index), 1);
      emit_addr(ctx, r->first);
      emit_addr(ctx, r->second);
      // The call area is reserved among the invoke back-patch stubs, which write its distance
      // from this word here.
      register_invokestatic_backpatch(ctx, ctx->code_ptr, nullptr, 1);
      emit_word(ctx, 0, 1);
    }
    // 7. The site calls its stub.
    if (emitting) {
      EmitContextT patch;
      emit_context_init_oneoff(&patch, reinterpret_cast<void *>(r->site), nullptr);
      emit_word(&patch, branch_word(static_cast<int64_t>(S - r->site), kLink), 1);
    }
  }
  ctx->cur_bb = saved_bb;
  ctx->cur_quad = saved_quad;
  emit_window_reopen(ctx, was_open);
}

int skip_extra_codespace(EmitContextT *ctx, int used, int reserved) {
  const int k = reserved - used;
  if (k > 1 && vamo_processor_type != CPU_TYPE_MAPLE) {
    const bool was_open = emit_window_close(ctx);
    emit_word(ctx, branch_word(4 * int64_t(k), 0), 1);
    emit_window_reopen(ctx, was_open);
    emit_nop(ctx, k - 1);
  } else if (k > 0) {
    emit_nop(ctx, k);
  }
  return reserved;
}
