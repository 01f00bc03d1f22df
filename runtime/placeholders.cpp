// Stand-ins for the run time's entries of parts not built yet. Each fails its stage or stops the
// process with a message; none pretends to succeed.

#include <cstdio>
#include <cstdlib>

// ---------------------------------------------------------------------------------------------
// C functions behind the runtime library's C-call stubs whose parts are not built: the run-time
// resolver of unresolved sites. No routine of the block calls it yet; reaching it stops the
// process.
namespace {
[[noreturn]] void stub_target_not_built(const char *name) {
  fprintf(stderr, "%s: not built\n", name);
  abort();
}
}  // namespace
extern "C" void *_vamo_modify_quick(void *, void *, void *) {
  stub_target_not_built("_vamo_modify_quick");
}

// ---------------------------------------------------------------------------------------------
// Unresolved sites: the stubs and the resolver are not built. No site is recorded, so there are
// no stubs; a site is sized like the real one (its first word, its registers and a call), and
// emitting it fails the compilation: no installed code reaches the resolver.
#include "bbattr.h"
#include "ppc/emit_protocol.h"
#include "runtime/unresolved_sites.h"

void init_gen_modify_quick(EmitContextT *) {}
void gen_call_modify_quick(EmitContextT *) {}
void register_gen_modify_quick(EmitContextT *ctx, int, int, int, int, int, uint32_t gprs_written,
                               uint32_t gprs_read, uint32_t fprs_written, uint32_t fprs_read,
                               MethodBlock *, void *, int, int) {
  if (ctx->pass != EMIT_PASS_SIZING) return emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  emit_word(ctx, 0, 1);
  mark_block_call(ctx);
  ctx->gpr_written |= gprs_written;
  ctx->gpr_save |= gprs_written;
  ctx->fpr_written |= fprs_written;
  ctx->fpr_save |= fprs_written;
  mark_block_regs(ctx, gprs_written | gprs_read, fprs_written | fprs_read);
}
