// Interface calls: a call bound to the interface method's single implementation behind a guard
// word, the call through an inline cache (a record outside the code that runtime routine 2 owns),
// or, with NPIC, the call of runtime routine 1 with the interface method block behind it. A method
// that no loaded class implements yet gets an unresolved site that the run-time resolver fills.
#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "codegen/virtual_dispatch.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"

namespace {

constexpr int R3 = 3, R11 = 11, R12 = 12, R17 = 17;
constexpr int kNoImplementationSite = 26;
// A method block's compiled-entry word is 136 bytes into it; 136 - 16 puts routine 2 (the table's
// third entry) under an empty entry's method block.
constexpr uint64_t kEmptyEntryBias = 136 - 8 * RT_INVOKEINTERFACE_PIC;

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }
bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

PicRecord *new_record(MethodBlock *imethod) {
  auto *r = static_cast<PicRecord *>(dispatch_hooks.alloc_record(sizeof(PicRecord)));
  if (!r) return nullptr;
  memset(r, 0, sizeof *r);
  for (PicRecord::Entry &e : r->entry) e.mb = get_rt_lib_table() - kEmptyEntryBias;
  r->iface = imethod->clazz;
  r->fill = 0;
  r->index2 = 2u * imethod->mt_index;
  PicRecord *head = __atomic_load_n(&picAnchor, __ATOMIC_ACQUIRE);
  do {
    r->next = head;
  } while (!__atomic_compare_exchange_n(&picAnchor, &head, r, true, __ATOMIC_RELEASE,
                                        __ATOMIC_ACQUIRE));
  return r;
}

// The cache call with a record made already (null: make one in the emitting pass).
void pic_call(EmitContextT *ctx, MethodBlock *imethod, PicRecord **record) {
  uint64_t address = BRANCH_PLACEHOLDER;
  if (emitting(ctx)) {
    if (!*record) *record = new_record(imethod);
    if (!*record) return emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
    address = reinterpret_cast<uint64_t>(*record);
  }
  emit_move_gr_i8(ctx, R17, static_cast<int64_t>(address));
  emit_move_gr_memd(ctx, R11, R3, 0, MEMK_FIELD);
  emit_move_gr_memd(ctx, R12, R17, 0, MEMK_FIELD);
  emit_rt_call(ctx, RT_INVOKEINTERFACE_PIC);
}

// The cache call of the core: routine 1 with its data words under NPIC, else the inline cache.
void cache_call(EmitContextT *ctx, int nargs, MethodBlock *imethod, int runtime,
                PicRecord **record) {
  if (compile_option("NPIC")) {
    emit_rt_call(ctx, RT_INVOKEINTERFACE_QUICK);
    // A raise in the routine reports the call's own return address.
    dispatch_call_site(ctx, runtime);
    emit_addr(ctx, reinterpret_cast<uint64_t>(imethod));
    emit_word(ctx, static_cast<uint32_t>(nargs), 1);
  } else {
    pic_call(ctx, imethod, record);
  }
  dispatch_call_site(ctx, runtime);
}

// Sizing pass: an implementation that needs the longest bound call (not final, the largest
// method-table index, an entry out of reach).
MethodBlock *sizing_implementation(MethodBlock *imethod, MethodBlock *storage) {
  memset(storage, 0, sizeof *storage);
  storage->clazz = imethod->clazz;
  storage->name = imethod->name;
  storage->signature = imethod->signature;
  storage->mt_index = 0xffff;
  return storage;
}

bool is_final(const MethodBlock *impl) {
  return (impl->access & ACC_FINAL) || (impl->clazz && (impl->clazz->access & ACC_FINAL));
}

// One attempt of the core; status 0 none implements the method, 1 bound to `impl`, else the cache.
void interface_sequence(EmitContextT *ctx, int nargs, MethodBlock *imethod, int status,
                        MethodBlock *impl, int runtime, void *stub, const ChaHold &hold,
                        PendingGuards &pending, PicRecord **record) {
  const bool was_open = emit_window_close(ctx);
  if (!runtime && (!emitting(ctx) || status == 0)) {
    // The resolver fills the 29 words once an implementation is loaded.
    register_gen_modify_quick(ctx, kNoImplementationSite, 0, 0, 0, 0, 0, 0, 0, 0, ctx->mb, imethod,
                              1, 0);
    emit_word(ctx, 0, kInterfaceSiteWords);
    if (emitting(ctx)) return emit_window_reopen(ctx, was_open);
  }
  uint64_t g1 = 0;
  if (status == 1) {
    if (emitting(ctx)) pending.add(nullptr, imethod, ctx->code_ptr);
    g1 = dispatch_branch_placeholder(ctx);
  }
  cache_call(ctx, nargs, imethod, runtime, record);
  if (status == 1) {
    const uint64_t g2 = dispatch_branch_placeholder(ctx);
    dispatch_patch_branch(ctx, g1);
    MethodBlock sizing;
    uint64_t entry = BRANCH_PLACEHOLDER;
    if (emitting(ctx)) entry = dispatch_entry_of(ctx, impl);
    else impl = sizing_implementation(imethod, &sizing);
    if (is_final(impl)) dispatch_direct_call(ctx, impl, entry, runtime, stub);
    else dispatch_virtual_core(ctx, impl, R3, -1, entry, runtime, 0, stub, hold, pending);
    dispatch_patch_branch(ctx, g2);
  }
  emit_window_reopen(ctx, was_open);
}

}  // namespace

void emit_invokeinterface_pic(EmitContextT *ctx, MethodBlock *imethod) {
  PicRecord *record = nullptr;
  pic_call(ctx, imethod, &record);
}

int emit_invokeinterface_quick_core(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                                    ClassBlock *hint, int runtime, void *stub) {
  const uint64_t start = ctx->code_ptr;
  const uint32_t nwords = ctx->nwords;
  const uint64_t limit = runtime ? dispatch_limit(ctx, start, kInterfaceSiteWords) : 0;
  const uint64_t saved_limit = ctx->code_limit;
  if (runtime) ctx->code_limit = limit;
  ChaHold hold = dispatch_take_hold();
  int status = hold.held ? 1 : 2;
  MethodBlock *impl = nullptr;
  if (hold.held && (emitting(ctx) || runtime)) {
    jit_compile_stages.IsDirectBindIntf(ctx, imethod, hint, &status, &impl);
    if (status == 1 && !impl) status = 2;
    // An implementation without a body is never bound: the cache routine raises its error,
    // naming the interface method as well.
    if (status == 1 && (impl->access & (ACC_ABSTRACT | ACC_MIRANDA))) status = 2;
    if (status > 1) status = 2;
  }
  // At run time a method nobody implements yet still gets the cache call, which raises.
  if (runtime && status == 0) status = 2;
  PendingGuards pending;
  PicRecord *record = nullptr;
  interface_sequence(ctx, nargs, imethod, status, impl, runtime, stub, hold, pending, &record);
  if (runtime && ctx->code_ptr > limit) {
    const uint64_t high = ctx->code_ptr;
    pending.n = 0;
    dispatch_rewind(ctx, start, nwords);
    interface_sequence(ctx, nargs, imethod, 2, nullptr, runtime, stub, hold, pending, &record);
    dispatch_clear_after(ctx, high);
  }
  pending.register_all(ctx, runtime);
  dispatch_release_hold(hold);
  ctx->code_limit = saved_limit;
  return static_cast<int>((ctx->code_ptr - start) / 4);
}

int emit_invokeinterface_quick(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                               ClassBlock *hint) {
  return emit_invokeinterface_quick_core(ctx, nargs, imethod, hint, 0, nullptr);
}

int emit_invokeinterface_quick_rt(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                                  ClassBlock *hint, void *stub) {
  return emit_invokeinterface_quick_core(ctx, nargs, imethod, hint, 1, stub);
}
