// The call sequences of resolved static, nonvirtual and super calls, in their compile-time forms
// and in the run-time forms the resolver of unresolved sites writes into a site's reserved words,
// the inline replacements of a few library calls, and the dispatch of invocation quadruples by
// their kind (emit_invoke and emit_return_register are declared with the other emitters).
#pragma once
#include <cstdint>

struct EmitContextT;
struct MethodBlock;
struct cattr;

// Resolved sites by invocation kind; unresolved sites (the reserved words of their kind).
int emit_optimized_invoke(EmitContextT *ctx, cattr *q, int receiver_reg, void *mt_operand, cattr *quad);
int emit_resolve_invoke(EmitContextT *ctx, cattr *q, int receiver_reg, void *operand_list);

// Compile time: with an entry, a call of it (the quadruple's inlined frame registered at the
// return address); without one, a `nop` recorded for back-patching. Return the words emitted.
int emit_invokestatic_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int is_self);
int emit_invokenonvirtual_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int is_self);
int emit_invokesuper_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int is_self);
// Run time, into a reserved area: with an entry, a call of it; without one, a stub written into
// `stub_area` (the site's 12-word reservation: r12 = target, then the compile glue's call-site
// entry) and a call of the stub. Return the words written at the site.
int emit_invokestatic_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry, uint64_t stub_area);
int emit_invokenonvirtual_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry,
                                   uint64_t stub_area);
int emit_invokesuper_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry, uint64_t stub_area);
// The one algorithm behind both forms (rt: the run-time form; is_self has no effect on the words).
int emit_invokestatic_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                 int is_self, uint64_t stub_area);
int emit_invokenonvirtual_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                     int is_self, uint64_t stub_area);
int emit_invokesuper_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                uint64_t stub_area);

// Inline replacements (none with the option NJVM_FASTPATH): 1 when the call was replaced.
// Static: System.currentTimeMillis and System.identityHashCode call the virtual machine's
// functions directly, Thread.currentThread loads the thread object; nonvirtual: Object.notify and
// notifyAll skip the call while the calling thread holds the object's thin lock.
int gen_special_JNI_static_call(EmitContextT *ctx, MethodBlock *target);
int gen_special_JNI_nonvirtual_call(EmitContextT *ctx, MethodBlock *target);
