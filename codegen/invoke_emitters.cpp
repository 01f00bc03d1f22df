// Invocations: the call sequence of an invocation quadruple and the move of its result. The
// arguments are already in their registers. A resolved static, nonvirtual, special or super call
// is a direct call: to the callee's entry (the method itself, or a method already compiled), or,
// for a callee without code, through a stub into the compile glue that is back-patched once the
// callee is compiled; virtual and interface calls go to codegen/virtual_dispatch.cpp. A site whose method is not resolved yet reserves the words the run-time
// resolver later fills with the `_rt` forms below. A few library methods are replaced in line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/call_patching.h"
#include "codegen/codegen_services.h"
#include "codegen/compile_glue_gen.h"
#include "codegen/dispatch_targets.h"
#include "codegen/invoke_emitters.h"
#include "codegen/operand_regs.h"
#include "codegen/virtual_dispatch.h"
#include "cond_code.h"
#include "frontend/call_sites.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"

namespace {

constexpr int R3 = 3, R4 = 4, R5 = 5, F1 = 1, R12 = 12, EE = 16;

MethodBlock *holder_of(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }

// The target of a resolved site: the method block given directly when the constant-pool index is
// 0; for a super call by slot (kind 5) the method-table entry `index` of the holder's superclass
// (two header words before the entries); else the resolved entry of the holder's constant pool.
MethodBlock *target_of(const EmitContextT *ctx, const cattr *q, unsigned kind) {
  unsigned index = q->subop_h0;
  if (index == 0) return reinterpret_cast<MethodBlock *>(q->constant);
  MethodBlock *holder = holder_of(ctx, q);
  if (!holder || !holder->clazz) return nullptr;
  if (kind == 5) {
    const ClassBlock *super = holder->clazz->superclass;
    if (!super || !super->methodtable || index >= super->methodtable->nslots) return nullptr;
    return super->methodtable->slots[index];
  }
  if (!holder->clazz->constantpool) return nullptr;
  return reinterpret_cast<MethodBlock *>(holder->clazz->constantpool[index]);
}

// The entry a direct call branches to: the method's own entry for a self call (in both passes),
// the compiled entry of a compiled callee, else 0.
uint64_t entry_of(const EmitContextT *ctx, const MethodBlock *target) {
  if (target == ctx->mb) return ctx->entry;
  if (target->access & ACC_COMPILED) return reinterpret_cast<uint64_t>(target->compiled_entry);
  return 0;
}

bool fast_paths_off() { return optionsSet[0] && queryOption("NJVM_FASTPATH"); }

bool names(const MethodBlock *m, const char *cls, const char *name, const char *sig) {
  return m->clazz && m->clazz->name && m->name && m->signature && strcmp(m->name, name) == 0 &&
         strcmp(m->signature, sig) == 0 && strcmp(m->clazz->name, cls) == 0;
}

}  // namespace

// ---- Direct calls ---------------------------------------------------------------------------

// The stub of a site resolved without an entry, written by the run-time form into the site's stub
// area: r12 = the target, then the compile glue's call-site entry.
static uint32_t write_rt_stub(uint64_t stub_area, MethodBlock *target) {
  return patch_code(stub_area, kSiteStubWords, [&](EmitContextT *c) {
    emit_move_gr_i8(c, R12, static_cast<int64_t>(reinterpret_cast<uint64_t>(target)));
    emit_jmp_uncond(c, get_CompilerEntry(target));
  });
}

static int direct_call_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                            uint64_t stub_area) {
  const uint64_t start = ctx->code_ptr;
  const bool was_open = emit_window_close(ctx);
  if (entry != 0) {
    emit_call_addr(ctx, COND_ALWAYS, 0, entry);
    if (!rt) register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  } else if (rt) {
    if (ctx->pass == EMIT_PASS_EMITTING) {
      const uint32_t e = write_rt_stub(stub_area, target);
      if (e != EMIT_OK) emit_set_error(ctx, e);
    }
    emit_call_addr(ctx, COND_ALWAYS, 0, stub_area);
  } else {
    register_invokestatic_backpatch(ctx, ctx->code_ptr, target, 0);
    emit_nop(ctx, 1);
  }
  emit_window_reopen(ctx, was_open);
  return static_cast<int>((ctx->code_ptr - start) / 4);
}

int emit_invokestatic_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                 int, uint64_t stub_area) {
  return direct_call_core(ctx, target, entry, rt, stub_area);
}
int emit_invokenonvirtual_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                     int, uint64_t stub_area) {
  return direct_call_core(ctx, target, entry, rt, stub_area);
}
int emit_invokesuper_quick_core(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int rt,
                                uint64_t stub_area) {
  return direct_call_core(ctx, target, entry, rt, stub_area);
}

int emit_invokestatic_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int is_self) {
  return emit_invokestatic_quick_core(ctx, target, entry, 0, is_self, 0);
}
int emit_invokenonvirtual_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int is_self) {
  return emit_invokenonvirtual_quick_core(ctx, target, entry, 0, is_self, 0);
}
int emit_invokesuper_quick(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int) {
  return emit_invokesuper_quick_core(ctx, target, entry, 0, 0);
}

int emit_invokestatic_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry, uint64_t stub_area) {
  return emit_invokestatic_quick_core(ctx, target, entry, 1, 0, stub_area);
}
int emit_invokenonvirtual_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry,
                                   uint64_t stub_area) {
  return emit_invokenonvirtual_quick_core(ctx, target, entry, 1, 0, stub_area);
}
int emit_invokesuper_quick_rt(EmitContextT *ctx, MethodBlock *target, uint64_t entry, uint64_t stub_area) {
  return emit_invokesuper_quick_core(ctx, target, entry, 1, stub_area);
}

// ---- Inline replacements of library calls ----------------------------------------------------

namespace {

// A function of the virtual machine called in a native-call frame; 0 when it offers none.
bool call_vm(EmitContextT *ctx, const void *fn) {
  if (!fn) return false;
  emit_call_COTHER_updateSP(ctx, COND_ALWAYS, 0, static_cast<const FunctionDescriptorT *>(fn));
  register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  return true;
}

}  // namespace

int gen_special_JNI_static_call(EmitContextT *ctx, MethodBlock *target) {
  if (fast_paths_off()) return 0;
  if (names(target, "java/lang/System", "currentTimeMillis", "()J"))
    return call_vm(ctx, reinterpret_cast<const void *>(vamo_sysTimeMillis)) ? 1 : 0;
  if (names(target, "java/lang/System", "identityHashCode", "(Ljava/lang/Object;)I"))
    return call_vm(ctx, reinterpret_cast<const void *>(vamo_iHashCode)) ? 1 : 0;
  if (names(target, "java/lang/Thread", "currentThread", "()Ljava/lang/Thread;")) {
    const bool was_open = emit_window_close(ctx);
    emit_move_gr_memd(ctx, R3, EE, static_cast<int64_t>(offsetof(ExecEnv, current_thread)), MEMK_FIELD);
    emit_window_reopen(ctx, was_open);
    return 1;
  }
  return 0;
}

int gen_special_JNI_nonvirtual_call(EmitContextT *ctx, MethodBlock *target) {
  if (fast_paths_off()) return 0;
  if (!names(target, "java/lang/Object", "notify", "()V") &&
      !names(target, "java/lang/Object", "notifyAll", "()V"))
    return 0;
  // The call is skipped when the lock word's owner field is this thread's owner id: a thin lock
  // the thread holds has no waiters (the virtual machine inflates a lock on every wait).
  const bool was_open = emit_window_close(ctx);
  emit_move_gr_memw(ctx, R5, R3, static_cast<int64_t>(offsetof(ObjectHeader, lock)), MEMK_FIELD);
  emit_and_gr_i4(ctx, R5, R5, 0xffff0000, 0);
  emit_move_gr_memw(ctx, R4, EE, static_cast<int64_t>(offsetof(ExecEnv, lock_id)), MEMK_FIELD);
  emit_cmp_gr_gr(ctx, 0, R4, R5);
  LocalBranch over = local_branch_begin(ctx, COND_EQ, 0);
  emit_invokenonvirtual_quick(ctx, target, entry_of(ctx, target), 0);
  local_branch_end(ctx, over);
  emit_window_reopen(ctx, was_open);
  return 1;
}

// ---- Dispatch -------------------------------------------------------------------------------

namespace {

[[noreturn]] void fatal_kind(const char *form, unsigned kind) {
  fprintf(stderr, "Incorrent %s INVOKE : op=%d !!\n", form, static_cast<int>(kind));
  exit(-1);
}

}  // namespace

int emit_optimized_invoke(EmitContextT *ctx, cattr *q, int, void *, cattr *) {
  const unsigned kind = cattr_kind(q);
  if (kind == 0 || kind == 7 || kind > 11) fatal_kind("optimized", kind);
  MethodBlock *target = target_of(ctx, q, kind);
  if (!target) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    return 0;
  }
  // Virtual and interface calls (codegen/virtual_dispatch.cpp).
  if (kind >= 6 && kind != 7) {
    emit_virtual_invoke(ctx, q, target);
    return 0;
  }
  switch (kind) {
    case 1: case 2:  // static
      if (gen_special_JNI_static_call(ctx, target)) return 0;
      emit_invokestatic_quick(ctx, target, entry_of(ctx, target), target == ctx->mb);
      return 0;
    case 3:  // special: possibly a super call
      target = JIT_quickSelectionSuperMethod(holder_of(ctx, q), target);
      if (!target) {
        emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
        return 0;
      }
      [[fallthrough]];
    case 4:  // nonvirtual: private methods and constructors
      if (gen_special_JNI_nonvirtual_call(ctx, target)) return 0;
      emit_invokenonvirtual_quick(ctx, target, entry_of(ctx, target), target == ctx->mb);
      return 0;
    case 5:  // super call by method-table slot
      emit_invokesuper_quick(ctx, target, entry_of(ctx, target), target == ctx->mb);
      return 0;
    default:  // virtual and interface calls are dispatched above
      emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      return 0;
  }
}

// An unresolved site: the record for the run-time resolver (its first word), then the reserved
// words the resolver overwrites with the resolved call sequence: 7 for static and special calls
// (the longest direct call: a far entry's address load, mtctr and bctrl), 14 for virtual calls
// (25 when the receiver may be an array: a method of java/lang/Object), 29 for interface calls.
// A virtual site keeps the receiver's argument register in its record (register B 0: the
// resolved call loads the method table from the receiver), and its flag bit says that it has 25
// words. The receiver's null test is the resolver's, after the resolution. A site the front end
// left unresolved although its entry is resolved (a resolved method that does not suit the call,
// such as one whose static-ness changed since the caller was compiled) is a site as well: the
// resolver's checks raise the error each time it runs.
int emit_resolve_invoke(EmitContextT *ctx, cattr *q, int receiver, void *) {
  const unsigned kind = cattr_kind(q);
  MethodBlock *holder = holder_of(ctx, q);
  uint64_t *cp = holder && holder->clazz ? holder->clazz->constantpool : nullptr;
  int site = 0, words = 0, reg_a = 0, wide = 0;
  switch (kind) {
    case 1: site = MQ_INVOKESTATIC; break;
    case 3: site = MQ_INVOKESPECIAL; break;
    case 6: site = MQ_INVOKEVIRTUAL; break;
    case 10: site = MQ_INVOKEINTERFACE; break;
    default: fatal_kind("resolve", kind);
  }
  if (!cp || q->subop_h0 == 0) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    return 0;
  }
  words = mq_reserved_words(site);
  if (site == MQ_INVOKEVIRTUAL) {
    reg_a = receiver;
    const char *name = nullptr;
    get_invocation_clname_from_cp(cp, vamo_EE ? vamo_EE() : nullptr, q->subop_h0, &name);
    words = mq_invokevirtual_reserved(name);
    wide = words > mq_reserved_words(site) ? 1 : 0;
  }
  const uint32_t used = site == MQ_INVOKEVIRTUAL ? 1u << reg_a : 0;
  register_gen_modify_quick(ctx, site, q->subop_h0, reg_a, 0, 0, 0, used, 0, 0, holder, cp, wide,
                            0);
  const bool was_open = emit_window_close(ctx);
  // Whichever reserved word ends up as the call's return address maps to the quadruple's frame.
  const uint64_t first = ctx->code_ptr;
  for (int k = 1; k <= words; k++) register_quad_site(ctx, first + 4 * uint64_t(k), &ctx->imf_list);
  emit_word(ctx, 0, static_cast<uint32_t>(words));
  emit_window_reopen(ctx, was_open);
  return 0;
}

int emit_invoke(EmitContextT *ctx, cattr *q, int receiver, void *operands) {
  if (q->word0 & CA_UNRESOLVED) {
    const bool was_open = emit_window_close(ctx);
    emit_resolve_invoke(ctx, q, receiver & 0xff, operands);
    emit_window_reopen(ctx, was_open);
    return 0;
  }
  return emit_optimized_invoke(ctx, q, receiver, nullptr, q);
}

void emit_return_register(EmitContextT *ctx, cattr *q, EmitOperandT *dst, EmitOperandT *, int rc) {
  if (dst->kind == EOP_NONE) return;
  const unsigned op = cattr_opcode(q);
  if (op == OPC_VINVOKE || op == OPC_ANYINVOKE) return;
  if (op == OPC_FINVOKE || op == OPC_DINVOKE) {
    reload_into(ctx, dst, F1);
    const int fd = emit_fdest_reg(ctx, dst);
    if (fd != F1) emit_move_fr_fr(ctx, fd, F1);
    return;
  }
  reload_into(ctx, dst, R3);
  const int rd = emit_dest_reg(ctx, dst);
  if (rc) emit_move_gr_gr_RC(ctx, rd, R3, 1);
  else if (rd != R3) emit_move_gr_gr(ctx, rd, R3);
}
