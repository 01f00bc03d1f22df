// Virtual and interface dispatch: calls through the receiver's method table, calls of
// java/lang/Object methods whose receiver may be an array, interface calls through an inline cache
// (a record outside the code that the runtime routine fills), and the direct calls that the
// class-hierarchy database allows behind a guard word it can turn into `nop`.
//
// Sequences (rR the receiver, rM its method table, index the method-table index of the target):
//   dispatch     [ld r12,0(rR)] ld r12,16+8*index(rM); ld r0,136(r12); mtctr r0; bctrl
//   bound        G1: b L1; dispatch; G2: b L2; L1: direct call; L2:
//   Object       lwz r0,8(rR); andi. r0,r0,2; beq+ V; call of Object's method; b E;
//                V: dispatch (or bound); E:
//   interface    [G1: b L1;] r17 = cache record; ld r11,0(r3); ld r12,0(r17); bl routine 2
//                [; G2: b L2; L1: direct call; L2:]
// A guard word is registered with the database, which writes `nop` over it when a class load
// breaks the binding; execution then falls into the dispatch next to it.
//
// Hierarchy lock: an emitter that may bind takes vamo_cha_lock once (jit_take_cha_hold) unless
// NCHA or NCHAPATCH is given, and releases it exactly once, only when it took it, after its guard
// registrations.
//
// Run-time forms (the resolver's, into an unresolved site's reserved area): they write at most the
// context's code limit (set by the caller, else the kind's reserve: 14, 25 or 29 words). A bound
// form that does not fit is rewritten unbound, and its guards are registered only once the whole
// sequence has fitted.
#pragma once
#include <cstdint>

#include "emit_context.h"
#include "emit_operand.h"
#include "pic_record.h"

struct cattr;
struct ClassBlock;
struct MethodBlock;

// Reserved words of the unresolved sites the run-time forms fill.
constexpr int kVirtualSiteWords = 14;
constexpr int kObjectSiteWords = 25;
constexpr int kInterfaceSiteWords = 29;

// Seams for the tests: the registrations of guard words with the class-hierarchy database and
// the allocator of inline-cache records (defaults: RegistMethodOverrideCodePtr, malloc and
// RegistMethodUnloadCodePtr).
struct DispatchHooks {
  int (*register_guard)(EmitContextT *ctx, ClassBlock *cls, MethodBlock *method, void *site,
                        uint32_t word, MethodBlock *code_mb, void *code_start);
  void *(*alloc_record)(uint64_t bytes);
  int (*register_unload)(EmitContextT *ctx, MethodBlock *method, void *site, uint32_t word,
                         MethodBlock *code_mb, void *code_start);
};
extern DispatchHooks dispatch_hooks;
void dispatch_reset_hooks();

// ---- Quadruple emitters ----------------------------------------------------------------------
// OPC_METHODTABLELOAD, OPC_METHODBLOCKLOAD, OPC_MTCMP_JMP and OPC_MBCMP_JMP are declared with the
// block walk's targets (codegen/dispatch_targets.h).

// The virtual and interface kinds (6, 8, 9, 10, 11) of a resolved invocation quadruple.
void emit_virtual_invoke(EmitContextT *ctx, cattr *q, MethodBlock *target);

// ---- Call sequences ----------------------------------------------------------------------------
// `entry` is the target's entry for a direct call (0: none); `stub` the run-time forms' 12-word
// stub area for a call of a target without compiled code.

int emit_invokevirtual_quick(EmitContextT *ctx, MethodBlock *target, EmitOperandT *method,
                             uint64_t entry, int is_self);
int emit_invokevirtual_quick_rt(EmitContextT *ctx, MethodBlock *target, int receiver, int table,
                                uint64_t entry, int no_direct, void *stub);
int emit_invokevirtual_quick_core(EmitContextT *ctx, MethodBlock *target, int receiver, int table,
                                  uint64_t entry, int runtime, int is_self, int no_direct,
                                  void *stub);

int emit_invokevirtualobject_quick(EmitContextT *ctx, MethodBlock *target, int receiver,
                                   EmitOperandT *table, uint64_t entry);
int emit_invokevirtualobject_quick_rt(EmitContextT *ctx, MethodBlock *target, int receiver,
                                      int table, uint64_t entry, int no_direct, void *stub);
int emit_invokevirtualobject_quick_core(EmitContextT *ctx, MethodBlock *target, int receiver,
                                        int table, uint64_t entry, int runtime, int no_direct,
                                        void *stub);

int emit_invokeinterface_quick(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                               ClassBlock *hint);
int emit_invokeinterface_quick_rt(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                                  ClassBlock *hint, void *stub);
int emit_invokeinterface_quick_core(EmitContextT *ctx, int nargs, MethodBlock *imethod,
                                    ClassBlock *hint, int runtime, void *stub);
void emit_invokeinterface_pic(EmitContextT *ctx, MethodBlock *imethod);

// ---- Shared by the two dispatch files ----------------------------------------------------------

// One emitter's hold of the hierarchy lock.
struct ChaHold {
  bool held = false;
};
bool dispatch_binding_off();  // NCHA or NCHAPATCH
ChaHold dispatch_take_hold();
void dispatch_release_hold(ChaHold &hold);

// Guard words waiting for their registration.
struct PendingGuards {
  struct Guard {
    ClassBlock *cls;
    MethodBlock *method;
    uint64_t site;
  } guard[4];
  int n = 0;
  void add(ClassBlock *cls, MethodBlock *method, uint64_t site);
  // Registers them all (emitting pass; run-time forms with the code start of the code around
  // the site) and empties the list.
  void register_all(EmitContextT *ctx, int runtime);
};

// The virtual core under the caller's hold, its guards collected in `pending` for the caller to
// register: the dispatch, or (when the hold allows binding, the sizing pass or the database binds
// the target, and no_direct is 0) the bound form. Returns the words emitted.
int dispatch_virtual_core(EmitContextT *ctx, MethodBlock *target, int receiver, int table,
                          uint64_t entry, int runtime, int no_direct, void *stub,
                          const ChaHold &hold, PendingGuards &pending);
// `b` with a placeholder displacement (window already closed); its address.
uint64_t dispatch_branch_placeholder(EmitContextT *ctx);
// Points the `b` at `site` to the current address (emitting pass, within the code limit).
void dispatch_patch_branch(EmitContextT *ctx, uint64_t site);
// The direct call of a target (the nonvirtual form): to its entry; without one, at compile time
// a back-patched `nop`, at run time `bl` to a stub written into `stub` that enters the compile
// glue with r12 = the target. Registers the return address's inlined frame at compile time.
void dispatch_direct_call(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int runtime,
                          void *stub);
// The code start a guard registration names: at compile time the context's, else (and at run
// time) the start of the committed code holding the entry (or the site).
uint64_t dispatch_code_start(EmitContextT *ctx, uint64_t site, int runtime);
// The entry a direct call of the target branches to: the method's own for a self call, the
// compiled entry of a compiled target, else 0.
uint64_t dispatch_entry_of(const EmitContextT *ctx, const MethodBlock *target);
// Registers the return address of a call just emitted with the quadruple's inlined frame.
void dispatch_call_site(EmitContextT *ctx, int runtime);
// The words a run-time form may write from `start`: up to the context's code limit, else
// `reserve` words.
uint64_t dispatch_limit(const EmitContextT *ctx, uint64_t start, int reserve);
// Puts the context back to `start` (a run-time form that is rewritten).
void dispatch_rewind(EmitContextT *ctx, uint64_t start, uint32_t nwords);
// After a rewrite: the words a longer attempt left between the new end and `high` (within the
// code limit) become nops, so execution runs on to the end of the area.
void dispatch_clear_after(EmitContextT *ctx, uint64_t high);
