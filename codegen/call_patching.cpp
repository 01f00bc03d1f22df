// Changes of compiled code after its emission. Call back-patching: a call of a method that has
// no compiled code yet is a `nop` at compile time; after the method body each such site gets a
// stub (r12 = the callee's method block, then the compile glue's call-site entry) and the site
// becomes `bl` to it; when the glue has compiled the callee, InvokeBackPatch rewrites the site to
// call the new code directly. Installed bodies are gated (sent back into the compile glue) and
// redirected to a recompiled body through the patch area in front of their entry, and single
// words are replaced for the class-hierarchy database. Every write into installed code goes
// through patch_code.
#include "codegen/call_patching.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/compile_glue_gen.h"
#include "codegen/compiled_regs.h"
#include "codegen/dispatch_targets.h"
#include "frontend/catch_frames.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

struct InvokeBackpatchT {
  uint64_t flag;  // 0: a call site; 1: a reservation of an unresolved-site stub
  InvokeBackpatchT *next;
  uint64_t bb, quad;
  uint64_t site;
  MethodBlock *target;
  uint64_t sync_depth;
};

namespace {

constexpr uint32_t kBl = 0x48000001u, kBranchMask = 0xfc000003u;
constexpr uint32_t kReservationFiller = 0xdeadbeafu;

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool in_reach(int64_t d) { return d >= -0x2000000 && d <= 0x1ffffff; }
uint32_t bl_word(int64_t d) { return kBl | (static_cast<uint32_t>(d) & 0x03fffffcu); }
uint64_t address_of(const void *p) { return reinterpret_cast<uint64_t>(p); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Writing installed code.

uint32_t patch_code_words(uint64_t at, uint32_t max_words, void (*write)(EmitContextT *, void *),
                          void *arg) {
  BackPatchBlockT bp;
  EmitContextT ctx;
  // Counted first, with the limit at the first word so that nothing is stored.
  emit_context_init_oneoff(&ctx, reinterpret_cast<void *>(at), &bp);
  ctx.flags |= EMIT_NO_TOC_POOL;
  ctx.code_limit = at;
  write(&ctx, arg);
  if (ctx.error != EMIT_OK) return ctx.error;
  if (ctx.nwords > max_words) return EMIT_ERR_PATCH_LIMIT;
  emit_context_init_oneoff(&ctx, reinterpret_cast<void *>(at), &bp);
  ctx.flags |= EMIT_NO_TOC_POOL;
  ctx.code_limit = at + 4 * uint64_t(max_words);
  write(&ctx, arg);
  if (ctx.nwords > 0)
    jit_compile_stages.sync_buffer(reinterpret_cast<void *>(at), 4 * uint64_t(ctx.nwords));
  return ctx.error;
}

namespace {

// r12 = the method block (when given), r0 = target; mtctr r0; bctr.
void emit_far_jump(EmitContextT *ctx, const MethodBlock *mb, uint64_t target) {
  if (mb) emit_move_gr_i8(ctx, REG_METHOD, static_cast<int64_t>(address_of(mb)));
  emit_move_gr_i8(ctx, REG_SCRATCH, static_cast<int64_t>(target));
  emit_jmp_gr(ctx, COND_ALWAYS, 0, REG_SCRATCH);
}

// The entry's first word becomes `b` to a sequence of the patch area, once that is written.
void branch_entry_to(uint64_t entry, uint64_t sequence) {
  patch_code(entry, 1, [&](EmitContextT *c) { emit_jmp_uncond(c, sequence); });
}

}  // namespace

// Callers of the old body enter the compile glue at its plain entry with r12 = the method block
// and their own return address in LR, as a call through the method block does.
void PatchCompiledCodeToGate(void *entry, MethodBlock *mb) {
  const uint64_t e = address_of(entry);
  const uint64_t gate = compile_option("NTHREAD_SAFE_RECOMPILE") ? address_of(mb->compiled_entry)
                                                                 : mb->entry_copy;
  if (patch_code(e + kGateOffset, kGateWords, [&](EmitContextT *c) { emit_far_jump(c, mb, gate); }) ==
      EMIT_OK)
    branch_entry_to(e, e + kGateOffset);
}

void PatchCodeToRecompiledCode(void *old_entry, void *new_entry) {
  const uint64_t e = address_of(old_entry);
  if (patch_code(e + kRedirectOffset, kRedirectWords,
                 [&](EmitContextT *c) { emit_far_jump(c, nullptr, address_of(new_entry)); }) == EMIT_OK)
    branch_entry_to(e, e + kRedirectOffset);
}

void CallBackInvalidateCode(void *address, uint32_t word) {
  patch_code(address_of(address), 1, [&](EmitContextT *c) { emit_word(c, word, 1); });
}

// ---------------------------------------------------------------------------------------------
// Call back-patching.

void register_invokestatic_backpatch(EmitContextT *ctx, uint64_t site, MethodBlock *target,
                                     int flag) {
  minfo *mi = ctx->minfo;
  auto *r = static_cast<InvokeBackpatchT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(InvokeBackpatchT)));
  if (!r) return emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
  if (ctx->pass == EMIT_PASS_SIZING && ctx->cur_bb >= 0) mark_block_call(ctx);
  r->flag = static_cast<uint64_t>(flag);
  r->site = site;
  r->target = target;
  r->bb = static_cast<uint64_t>(static_cast<int64_t>(ctx->cur_bb));
  r->quad = static_cast<uint64_t>(static_cast<int64_t>(ctx->cur_quad));
  r->sync_depth = static_cast<uint64_t>(ctx->sync_depth);
  r->next = ctx->ib_list;
  ctx->ib_list = r;
  if (flag == 0) register_quad_site(ctx, site + 4, &ctx->imf_list);
}

void regist_stub_regions(EmitContextT *ctx, uint64_t at, int64_t sync_depth, int32_t block) {
  minfo *mi = ctx->minfo;
  if (ctx->pass != EMIT_PASS_EMITTING || !mi) return;
  if (!compile_option("NCOARSENLOCKS") && mi->n_sync)
    regist_sync_depth_region(ctx, at, static_cast<int32_t>(sync_depth));
  const bbattr *b =
      block >= 0 && static_cast<uint32_t>(block) < mi->n_bb ? ctx->bbtable[block] : nullptr;
  if (!compile_option("NNEWTRYREGIST") && mi->n_ehandler && b)
    regist_try_region(ctx, at, b->try_region);
}

void emit_invoke_backpatch(EmitContextT *ctx) {
  const bool emitting = ctx->pass == EMIT_PASS_EMITTING;
  for (InvokeBackpatchT *r = ctx->ib_list; r; r = r->next) {
    const uint64_t s = ctx->code_ptr;
    regist_stub_regions(ctx, s, static_cast<int64_t>(r->sync_depth),
                        static_cast<int32_t>(static_cast<int64_t>(r->bb)));
    if (r->flag == 0) {
      // The site calls the stub, which loads the callee and enters the glue's call-site entry.
      if (emitting) {
        const int64_t d = static_cast<int64_t>(s - r->site);
        if (!in_reach(d)) return emit_set_error(ctx, EMIT_ERR_PATCH_REACH);
        emit_store_code_word(ctx, r->site, bl_word(d));
      }
      emit_move_gr_i8(ctx, REG_METHOD, static_cast<int64_t>(address_of(r->target)));
      emit_jmp_uncond(ctx, get_CompilerEntry(r->target));
      continue;
    }
    // A reservation: the site's word holds the distance to its stub area, which the run-time
    // forms of the call emitters fill; each filler word may become the stub's return address.
    if (emitting) emit_store_code_word(ctx, r->site, static_cast<uint32_t>(s - r->site));
    const uint32_t before = ctx->nwords;
    emit_move_gr_i8(ctx, REG_METHOD, kReservationFiller);
    const int32_t bb = ctx->cur_bb, quad = ctx->cur_quad;
    ctx->cur_bb = static_cast<int32_t>(r->bb);
    ctx->cur_quad = static_cast<int32_t>(r->quad);
    while (ctx->nwords - before < kSiteStubWords) {
      emit_word(ctx, kReservationFiller, 1);
      register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
    }
    ctx->cur_bb = bb;
    ctx->cur_quad = quad;
  }
}

void InvokeBackPatch(MethodBlock *mb, void *return_address, int enable) {
  if (!enable || !mb || !return_address) return;
  const uint64_t site = address_of(return_address) - 4;
  // Only a call instruction is rewritten; anything else is left alone.
  if ((*reinterpret_cast<const uint32_t *>(site) & kBranchMask) != kBl) return;
  const uint64_t entry = address_of(mb->compiled_entry);
  if (entry == 0) return;
  // A callee beyond the reach of `bl` needs the long form, which does not fit: the site keeps
  // calling its stub, and the glue finds the callee compiled every time.
  patch_code(site, 1, [&](EmitContextT *c) { emit_call_addr(c, COND_ALWAYS, 0, entry); });
}
