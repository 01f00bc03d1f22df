// Call back-patching: a call of a method that has no compiled code yet is a `nop` at compile
// time; after the method body each such site gets a stub (r12 = the callee's method block, then
// the compile glue's call-site entry) and the site becomes `bl` to it. When the glue has compiled
// the callee, InvokeBackPatch rewrites the site to call the new code directly.
#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/compile_glue_gen.h"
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

constexpr int R12 = 12;
constexpr uint32_t kBl = 0x48000001u, kBranchMask = 0xfc000003u;

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool in_reach(int64_t d) { return d >= -0x2000000 && d <= 0x1ffffff; }
uint32_t bl_word(int64_t d) { return kBl | (static_cast<uint32_t>(d) & 0x03fffffcu); }

}  // namespace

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

void emit_invoke_backpatch(EmitContextT *ctx) {
  minfo *mi = ctx->minfo;
  const bool emitting = ctx->pass == EMIT_PASS_EMITTING;
  for (InvokeBackpatchT *r = ctx->ib_list; r; r = r->next) {
    const uint64_t s = ctx->code_ptr;
    const bbattr *b = mi && r->bb < mi->n_bb ? ctx->bbtable[r->bb] : nullptr;
    if (emitting && mi) {
      if (!compile_option("NCOARSENLOCKS") && mi->n_sync)
        regist_sync_depth_region(ctx, s, static_cast<int32_t>(r->sync_depth));
      if (!compile_option("NNEWTRYREGIST") && mi->n_ehandler && b)
        regist_try_region(ctx, s, b->try_region);
    }
    if (r->flag != 0) return emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
    // The site calls the stub.
    if (emitting) {
      int64_t d = static_cast<int64_t>(s - r->site);
      if (!in_reach(d)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      emit_store_code_word(ctx, r->site, bl_word(d));
    }
    // The stub: r12 = the callee, then the glue's call-site entry.
    emit_move_gr_i8(ctx, R12, static_cast<int64_t>(reinterpret_cast<uint64_t>(r->target)));
    emit_jmp_uncond(ctx, get_CompilerEntry(r->target));
  }
}

void InvokeBackPatch(MethodBlock *mb, void *return_address, int enable) {
  if (!enable || !mb || !return_address) return;
  auto site = reinterpret_cast<uint64_t>(return_address) - 4;
  auto *word = reinterpret_cast<uint32_t *>(site);
  // Only a call instruction is rewritten; anything else is left alone.
  if ((*word & kBranchMask) != kBl) return;
  auto entry = reinterpret_cast<uint64_t>(mb->compiled_entry);
  if (entry == 0) return;
  int64_t d = static_cast<int64_t>(entry - site);
  if (!in_reach(d)) return;
  __atomic_store_n(word, bl_word(d), __ATOMIC_RELEASE);
  jit_compile_stages.sync_buffer(word, 4);
}
