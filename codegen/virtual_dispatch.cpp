// Virtual dispatch: the method-table and method-block loads and guard compares of split virtual
// calls, the call through a loaded method block, the virtual call with hierarchy binding that the
// run-time resolver writes, and calls of java/lang/Object methods whose receiver may be an array.
// Also the pieces the interface emitters share (codegen/interface_dispatch.cpp): the hierarchy
// lock hold, the guard words and their registration, and the direct call.
#include "codegen/virtual_dispatch.h"

#include <cstdlib>

#include "bbattr.h"
#include "codegen/array_emitters.h"
#include "codegen/back_patch.h"
#include "codegen/cha_patch.h"
#include "codegen/codegen_services.h"
#include "codegen/compile_glue_gen.h"
#include "codegen/dispatch_targets.h"
#include "codegen/operand_regs.h"
#include "codegen/operands.h"
#include "cond_code.h"
#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

// Builds PowerPC call sequences in two settings that share the same helpers: compile time, entered
// through emit_virtual_invoke, and run time, entered through the _rt forms, which write into a
// fixed area and must fit it. Sequences that may bind take the hierarchy hold first, collect their
// guard sites in a PendingGuards list while emitting, register them once the final length is
// settled, and only then release the hold. Forward branches go out as placeholders and are patched
// when code_ptr reaches their destination. Code whose addresses are recorded or patched is emitted
// with the emission window closed, and the window is reopened afterwards.
constexpr int R0 = 0, R12 = 12;
constexpr uint32_t kNop = 0x60000000u;
// The unconditional relative branch with a zero displacement and the link bit clear; the byte
// displacement is ORed in.
constexpr uint32_t kBranch = 0x48000000u;
constexpr int kEntryOffset = 136;     // the method block's compiled-entry word
constexpr int kSlotsOffset = 16;      // method-table slot 0
constexpr int kHeaderWord = 8;        // the object's header word
constexpr uint32_t kArrayBit = 0x2;   // in the header word

// While optionsSet[0] is zero the name is not looked up and the option counts as absent.
bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

// The register of a source operand, a spilled one reloaded into `into` when that is given.
int source_into(EmitContextT *ctx, EmitOperandT *op, int into) {
  // A negative `into` skips the explicit reload and leaves the register entirely to
  // emit_source_reg.
  if (into >= 0) reload_into(ctx, op, into);
  return emit_source_reg(ctx, op);
}

// r12 = the method block operand (register, or a constant), then its compiled entry and the call.
void call_through_r12(EmitContextT *ctx) {
  // The entry travels in r0 so that r12 still holds the method block at the callee, the same
  // register convention the compile glue's stub in dispatch_direct_call follows.
  emit_move_gr_memd(ctx, R0, R12, kEntryOffset, MEMK_FIELD);
  emit_call_gr(ctx, COND_ALWAYS, 0, R0);
}

// The plain dispatch: the method block of `index` in the method table (loaded from the receiver
// when table is -1), then the call through its entry word.
void dispatch(EmitContextT *ctx, int receiver, int table, unsigned index) {
  // r12 serves twice here: first as the method table, then overwritten by the method block loaded
  // through it. A table register passed in by the caller is only read.
  if (table < 0) {
    emit_move_gr_memd(ctx, R12, receiver, 0, MEMK_FIELD);
    table = R12;
  }
  // Slots are 8 bytes wide after a 16-byte start, so index 5 loads from offset 16 + 40 = 56. The
  // cast makes the product 64-bit before it becomes a displacement.
  emit_move_gr_memd(ctx, R12, table, kSlotsOffset + 8 * int64_t(index), MEMK_FIELD);
  call_through_r12(ctx);
}

int default_register_guard(EmitContextT *ctx, ClassBlock *cls, MethodBlock *method, void *site,
                           uint32_t word, MethodBlock *code_mb, void *code_start) {
  return RegistMethodOverrideCodePtr(ctx, cls, method, site, word, code_mb, code_start);
}

}  // namespace

// The initialisers follow the member order of DispatchHooks. dispatch_reset_hooks repeats the
// list, so a changed default has to be changed in both places.
DispatchHooks dispatch_hooks = {default_register_guard, malloc, RegistMethodUnloadCodePtr};
void dispatch_reset_hooks() {
  dispatch_hooks = DispatchHooks{default_register_guard, malloc, RegistMethodUnloadCodePtr};
}

// `site` matters only at run time. The result is 0 when there is no address to look up or no
// committed code covers it.
uint64_t dispatch_code_start(EmitContextT *ctx, uint64_t site, int runtime) {
  uint64_t at = site;
  if (!runtime) {
    if (ctx->code_start) return ctx->code_start;
    at = ctx->entry;
  }
  cc_info *cc = at ? search_committed_code0(reinterpret_cast<void *>(at)) : nullptr;
  return cc ? cc->start : 0;
}

// ---------------------------------------------------------------------------------------------
// Shared pieces.

bool dispatch_binding_off() { return compile_option("NCHA") || compile_option("NCHAPATCH"); }

namespace {
// Yields null while vamo_EE is unset; the hold functions are then called with that null.
ExecEnv *current_ee() { return vamo_EE ? static_cast<ExecEnv *>(vamo_EE()) : nullptr; }
}  // namespace

// `held` is also the permission to bind: with binding switched off it stays false, and
// dispatch_virtual_core then emits the plain dispatch.
ChaHold dispatch_take_hold() {
  ChaHold h;
  if (dispatch_binding_off()) return h;
  jit_take_cha_hold(current_ee());
  h.held = true;
  return h;
}

void dispatch_release_hold(ChaHold &hold) {
  if (!hold.held) return;
  // Cleared before the release, so a second call with the same object does nothing. A copy of the
  // hold would carry its own flag and must not be released as well.
  hold.held = false;
  jit_release_cha_hold(current_ee());
}

void PendingGuards::add(ClassBlock *cls, MethodBlock *method, uint64_t site) {
  // The virtual core adds at most one guard per run, and a rewrite empties the list first, so the
  // callers here stay well below the four places.
  if (n < 4) guard[n++] = Guard{cls, method, site};
}

void PendingGuards::register_all(EmitContextT *ctx, int runtime) {
  MethodBlock *code_mb = ctx->mb;
  for (int i = 0; i < n; i++) {
    const Guard &g = guard[i];
    MethodBlock *owner = code_mb;
    // A run-time form writes into code that is already committed, so the owning method is looked
    // up from the guard's address rather than taken from the context.
    if (runtime) {
      cc_info *cc = search_committed_code0(reinterpret_cast<void *>(g.site));
      owner = cc ? cc->mb : nullptr;
    }
    // kNop is the word to be written over the guard branch when the binding breaks, which lets
    // execution fall through into the dispatch.
    dispatch_hooks.register_guard(ctx, g.cls, g.method, reinterpret_cast<void *>(g.site), kNop,
                                  owner,
                                  reinterpret_cast<void *>(dispatch_code_start(ctx, g.site, runtime)));
  }
  n = 0;
}

uint64_t dispatch_branch_placeholder(EmitContextT *ctx) {
  // Taken before the emission, which advances code_ptr; callers keep this address for the later
  // patch.
  uint64_t site = ctx->code_ptr;
  emit_jmpcr(ctx, COND_ALWAYS, 0, BRANCH_PLACEHOLDER);
  return site;
}

void dispatch_patch_branch(EmitContextT *ctx, uint64_t site) {
  if (!emitting(ctx)) return;
  // The mask keeps the 26-bit byte displacement and clears the low two bits, which are the
  // absolute and link flags. With the site at 0x1000 and code_ptr at 0x1018, d is 0x18 and the
  // stored word is 0x48000018.
  const uint32_t d = static_cast<uint32_t>(ctx->code_ptr - site) & 0x03fffffcu;
  emit_store_code_word(ctx, site, kBranch | d);
}

uint64_t dispatch_entry_of(const EmitContextT *ctx, const MethodBlock *target) {
  if (!target) return 0;
  // Tested before the compiled flag, so a self call goes to the code now being emitted, whatever
  // entry the method block records.
  if (target == ctx->mb) return ctx->entry;
  if (target->access & ACC_COMPILED) return reinterpret_cast<uint64_t>(target->compiled_entry);
  return 0;
}

void dispatch_call_site(EmitContextT *ctx, int runtime) {
  // Has to follow the call instruction directly, since code_ptr is taken as the return address.
  if (!runtime) register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
}

void dispatch_direct_call(EmitContextT *ctx, MethodBlock *target, uint64_t entry, int runtime,
                          void *stub) {
  const bool was_open = emit_window_close(ctx);
  // Three outcomes: a known entry is called directly; at run time a missing one goes through a
  // stub; at compile time it leaves a word to be patched later.
  if (entry != 0) {
    emit_call_addr(ctx, COND_ALWAYS, 0, entry);
    dispatch_call_site(ctx, runtime);
  } else if (runtime) {
    // The stub: r12 = the target, then the compile glue's call-site entry.
    EmitContextT s;
    emit_context_init_oneoff(&s, stub, nullptr);
    // The stub has its own one-off context, limited to its 12 words (48 bytes), so its emission
    // leaves the caller's position and word count alone.
    s.code_limit = reinterpret_cast<uint64_t>(stub) + 12 * 4;
    emit_move_gr_i8(&s, R12, static_cast<int64_t>(reinterpret_cast<uint64_t>(target)));
    emit_jmp_uncond(&s, get_CompilerEntry(target));
    // Only the bytes actually written are handed over, and this happens before the call that leads
    // to the stub is emitted.
    jit_compile_stages.sync_buffer(stub, s.code_ptr - reinterpret_cast<uint64_t>(stub));
    emit_call_addr(ctx, COND_ALWAYS, 0, reinterpret_cast<uint64_t>(stub));
  } else {
    // Recorded before the nop goes out, so the registered address is that of the nop itself and
    // not of the word after it.
    register_invokestatic_backpatch(ctx, ctx->code_ptr, target, 0);
    emit_nop(ctx, 1);
  }
  emit_window_reopen(ctx, was_open);
}

uint64_t dispatch_limit(const EmitContextT *ctx, uint64_t start, int reserve) {
  // The limit is the address just past the area: 14 reserved words give start + 56, and a sequence
  // ending exactly there still fits.
  return ctx->code_limit ? ctx->code_limit : start + 4 * uint64_t(reserve);
}

void dispatch_rewind(EmitContextT *ctx, uint64_t start, uint32_t nwords) {
  // Only position and word count go back. Run-time forms register no call sites, and their callers
  // empty the pending guards themselves.
  ctx->code_ptr = start;
  ctx->nwords = nwords;
}

void dispatch_clear_after(EmitContextT *ctx, uint64_t high) {
  // An attempt that overran leaves `high` beyond the area, so it is clamped. If the area ends at
  // start + 56, the first attempt reached start + 68 and the rewrite ended at start + 20, nine
  // nops fill start + 20 up to start + 56. code_ptr itself does not move.
  if (ctx->code_limit && high > ctx->code_limit) high = ctx->code_limit;
  for (uint64_t a = ctx->code_ptr; a < high; a += 4) emit_store_code_word(ctx, a, kNop);
}

// ---------------------------------------------------------------------------------------------
// Quadruple emitters.

void emit_methodtableload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *obj) {
  // The method table pointer is the object's word at offset 0, so a load with a constant zero
  // index fetches it.
  EmitOperandT zero{EOP_CONST, 'I', 0, nullptr};
  emit_smemload(ctx, dst, obj, &zero);
}

void emit_methodblockload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *table,
                          EmitOperandT *index) {
  const int rt = emit_source_reg(ctx, table);
  const int rd = emit_dest_reg(ctx, dst);
  // The index is read straight from the operand's value, so it must be a constant. The slot
  // formula is the one in `dispatch`.
  emit_move_gr_memd(ctx, rd, rt, kSlotsOffset + 8 * index->value, MEMK_FIELD);
}

namespace {

// Compares the register with the expected value on CR field 7: cmpdi, or the value through r0 and
// cmpd beyond 16 signed bits.
void guard_compare(EmitContextT *ctx, EmitOperandT *op, uint64_t expected) {
  const int r = emit_source_reg(ctx, op);
  const int64_t v = static_cast<int64_t>(expected);
  // The range of the compare's signed 16-bit immediate. An expected value of 0 takes the short
  // form; a typical pointer lies outside and is built in r0, so r0 must not hold the operand.
  if (v >= -32768 && v <= 32767) {
    emit_cmp_gr8_i8(ctx, 7, r, v);
  } else {
    emit_move_gr_i8(ctx, R0, v);
    emit_cmp_gr8_gr8(ctx, 7, r, R0);
  }
}

}  // namespace

void emit_mtaddresscheck(EmitContextT *ctx, EmitOperandT *table, int target, int block, int next,
                         cattr *q) {
  auto *mb = reinterpret_cast<MethodBlock *>(q->second);
  // q->second names a method block, and the comparison is against its class's method table. A
  // missing method or class makes the expected value 0.
  const uint64_t mt =
      mb && mb->clazz ? reinterpret_cast<uint64_t>(mb->clazz->methodtable) : 0;
  guard_compare(ctx, table, mt);
  emit_jmpcr_and_patch(ctx, q->subop_h0, 7, target, block, next, 1);
}

// OPC_MBCMP_JMP: the method-block register against the expected method block, then an unload
// guard word before the branch.
void emit_methodblockcheck(EmitContextT *ctx, EmitOperandT *method, int target, int block,
                           int next, cattr *q) {
  guard_compare(ctx, method, q->second);
  const bool was_open = emit_window_close(ctx);
  // Recorded ahead of the nop so that the current address is the guard word's. Unlike the guards
  // of bound calls, which start as a branch, this word starts as a nop; it leaves CR field 7
  // intact for the branch below.
  cha_patch_record(ctx, CHA_GUARD_UNLOAD, reinterpret_cast<MethodBlock *>(q->second),
                   reinterpret_cast<ClassBlock *>(q->ref), block, target,
                   static_cast<uint64_t>(static_cast<int64_t>(next)), 0);
  emit_nop(ctx, 1);
  emit_window_reopen(ctx, was_open);
  emit_jmpcr_and_patch(ctx, q->subop_h0, 7, target, block, next, 1);
}

// ---------------------------------------------------------------------------------------------
// Virtual calls.

int emit_invokevirtual_quick(EmitContextT *ctx, MethodBlock *, EmitOperandT *method, uint64_t,
                             int) {
  // The target, entry and self arguments are ignored because the call always goes through the
  // loaded method block. A spilled operand is reloaded directly into r12.
  if (method->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R12, method->value);
  } else {
    const int r = source_into(ctx, method, R12);
    emit_move_gr_gr(ctx, R12, r);
  }
  emit_move_gr_memd(ctx, R0, R12, kEntryOffset, MEMK_FIELD);
  const bool was_open = emit_window_close(ctx);
  emit_call_gr(ctx, COND_ALWAYS, 0, R0);
  dispatch_call_site(ctx, 0);
  emit_window_reopen(ctx, was_open);
  // Returns 0 rather than a word count, unlike the core forms.
  return 0;
}

int dispatch_virtual_core(EmitContextT *ctx, MethodBlock *target, int receiver, int table, uint64_t entry,
                 int runtime, int no_direct, void *stub, const ChaHold &hold,
                 PendingGuards &pending) {
  const uint64_t start = ctx->code_ptr;
  bool direct = false;
  if (!no_direct && hold.held) {
    // The database is asked only in the emitting pass. The sizing pass assumes the bound form, so
    // the space it counts covers either answer.
    direct = !emitting(ctx) ||
             jit_compile_stages.IsDirectBind(ctx, target->clazz, target) != nullptr;
  }
  const bool was_open = emit_window_close(ctx);
  uint64_t g1 = 0;
  if (direct) {
    // Added before the placeholder is emitted, while code_ptr is still the guard's own address.
    if (emitting(ctx)) pending.add(target->clazz, target, ctx->code_ptr);
    g1 = dispatch_branch_placeholder(ctx);
  }
  dispatch(ctx, receiver, table, target->mt_index);
  dispatch_call_site(ctx, runtime);
  if (direct) {
    // Reached only after the dispatch has returned: it skips the direct call, which would
    // otherwise invoke the method a second time. If every load takes one word and table is -1, G1
    // is at 0, the dispatch at 4 to 23, G2 at 24 and the direct call at 28, so G1 becomes
    // 0x4800001c and G2 0x48000008.
    const uint64_t g2 = dispatch_branch_placeholder(ctx);
    dispatch_patch_branch(ctx, g1);
    dispatch_direct_call(ctx, target, entry, runtime, stub);
    dispatch_patch_branch(ctx, g2);
  }
  emit_window_reopen(ctx, was_open);
  return static_cast<int>((ctx->code_ptr - start) / 4);
}

namespace {

// The call of the java/lang/Object method of `target`'s index on an array receiver: Object's own
// method table entry.
MethodBlock *object_method(const MethodBlock *target) {
  auto *object = vamo_classJavaLangObject ? static_cast<ClassBlock *>(*vamo_classJavaLangObject)
                                          : nullptr;
  MethodTable *mt = object ? object->methodtable : nullptr;
  // An index outside Object's table has no counterpart there; the null makes object_call report a
  // bad operand.
  if (!mt || target->mt_index >= mt->nslots) return nullptr;
  return mt->slots[target->mt_index];
}

// Object variant: the array test, the call of Object's method for arrays, then `rest` for the
// others (the plain dispatch or the bound virtual core).
template <typename Rest>
int object_call(EmitContextT *ctx, MethodBlock *target, int receiver, int runtime, void *stub,
                Rest rest) {
  const uint64_t start = ctx->code_ptr;
  MethodBlock *m = object_method(target);
  if (!m) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    return 0;
  }
  emit_move_gr_memw(ctx, R0, receiver, kHeaderWord, MEMK_FIELD);
  // The record form sets CR field 0. For a header word ending in 6 the result is 2, so the branch
  // below is not taken and the array path runs; a clear bit gives EQ and goes to the virtual path.
  emit_andi_gr_i4(ctx, R0, R0, kArrayBit);
  const bool was_open = emit_window_close(ctx);
  LocalBranch to_virtual = local_branch_begin(ctx, COND_EQ | COND_HINT_TAKEN, 0);
  const uint64_t entry = dispatch_entry_of(ctx, m);
  // At run time an array target without an entry is called through its method block, not through
  // the stub: there is a single stub area, and the bound core inside `rest` may need it.
  if (entry == 0 && runtime) {
    emit_move_gr_i8(ctx, R12, static_cast<int64_t>(reinterpret_cast<uint64_t>(m)));
    call_through_r12(ctx);
  } else {
    dispatch_direct_call(ctx, m, entry, runtime, stub);
  }
  // Takes the array path past `rest`; without it an array receiver would be dispatched a second
  // time.
  const uint64_t e = dispatch_branch_placeholder(ctx);
  local_branch_end(ctx, to_virtual);
  rest();
  dispatch_patch_branch(ctx, e);
  emit_window_reopen(ctx, was_open);
  return static_cast<int>((ctx->code_ptr - start) / 4);
}

}  // namespace

int emit_invokevirtual_quick_core(EmitContextT *ctx, MethodBlock *target, int receiver, int table,
                                  uint64_t entry, int runtime, int, int no_direct, void *stub) {
  // A run-time form writes the bound sequence when it fits the reserve, else the plain dispatch.
  const uint64_t start = ctx->code_ptr;
  const uint32_t nwords = ctx->nwords;
  const uint64_t limit = runtime ? dispatch_limit(ctx, start, kVirtualSiteWords) : 0;
  const uint64_t saved_limit = ctx->code_limit;
  // Installed for the duration of the attempts and restored at the end, so that stores are held to
  // the site's area.
  if (runtime) ctx->code_limit = limit;
  PendingGuards pending;
  ChaHold hold = dispatch_take_hold();
  int n = dispatch_virtual_core(ctx, target, receiver, table, entry, runtime, no_direct, stub, hold, pending);
  if (runtime && ctx->code_ptr > limit) {
    const uint64_t high = ctx->code_ptr;
    // The guards noted so far point at words about to be overwritten, so they must be forgotten
    // before the rewrite, which passes no_direct = 1 and adds none.
    pending.n = 0;
    dispatch_rewind(ctx, start, nwords);
    n = dispatch_virtual_core(ctx, target, receiver, table, entry, 1, 1, stub, hold, pending);
    dispatch_clear_after(ctx, high);
  }
  // Done while the hold is still in place, so the binding decision and its registration fall under
  // the same hold.
  pending.register_all(ctx, runtime);
  dispatch_release_hold(hold);
  ctx->code_limit = saved_limit;
  return n;
}

int emit_invokevirtual_quick_rt(EmitContextT *ctx, MethodBlock *target, int receiver, int table,
                                uint64_t entry, int no_direct, void *stub) {
  return emit_invokevirtual_quick_core(ctx, target, receiver, table, entry, 1, 0, no_direct, stub);
}

int emit_invokevirtualobject_quick(EmitContextT *ctx, MethodBlock *target, int receiver,
                                   EmitOperandT *table, uint64_t) {
  // The table register is obtained before the array test, ahead of the branch. This form takes no
  // hold and adds no guards, so it never binds.
  const int rm = emit_source_reg(ctx, table);
  return object_call(ctx, target, receiver, 0, nullptr, [&] {
    dispatch(ctx, receiver, rm, target->mt_index);
    dispatch_call_site(ctx, 0);
  });
}

int emit_invokevirtualobject_quick_core(EmitContextT *ctx, MethodBlock *target, int receiver,
                                        int table, uint64_t entry, int runtime, int no_direct,
                                        void *stub) {
  const uint64_t start = ctx->code_ptr;
  const uint32_t nwords = ctx->nwords;
  const uint64_t limit = runtime ? dispatch_limit(ctx, start, kObjectSiteWords) : 0;
  const uint64_t saved_limit = ctx->code_limit;
  if (runtime) ctx->code_limit = limit;
  PendingGuards pending;
  ChaHold hold = dispatch_take_hold();
  // Both attempts share one hold and one pending list. `nd` affects only the virtual path; the
  // array path is emitted the same way each time.
  auto attempt = [&](int nd) {
    return object_call(ctx, target, receiver, runtime, stub, [&] {
      dispatch_virtual_core(ctx, target, receiver, table, entry, runtime, nd, stub, hold, pending);
    });
  };
  int n = attempt(no_direct);
  // The same fallback as in emit_invokevirtual_quick_core, measured over the whole sequence: an
  // overrun rewrites the array test and the array call too, not just the virtual part.
  if (runtime && ctx->code_ptr > limit) {
    const uint64_t high = ctx->code_ptr;
    pending.n = 0;
    dispatch_rewind(ctx, start, nwords);
    n = attempt(1);
    dispatch_clear_after(ctx, high);
  }
  pending.register_all(ctx, runtime);
  dispatch_release_hold(hold);
  ctx->code_limit = saved_limit;
  return n;
}

int emit_invokevirtualobject_quick_rt(EmitContextT *ctx, MethodBlock *target, int receiver,
                                      int table, uint64_t entry, int no_direct, void *stub) {
  return emit_invokevirtualobject_quick_core(ctx, target, receiver, table, entry, 1, no_direct,
                                             stub);
}

// ---------------------------------------------------------------------------------------------
// The hook of the invocation emitter.

void emit_virtual_invoke(EmitContextT *ctx, cattr *q, MethodBlock *target) {
  constexpr int R3 = 3;
  const unsigned kind = cattr_kind(q);
  EmitOperandT first[1];
  switch (kind) {
    case 6: case 8:
      emit_operand_list(ctx, q, first, 1);
      // Kinds 6 and 8 carry the method block, which may be a register or a constant, so only a
      // missing operand is refused.
      if (first[0].kind == EOP_NONE) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      emit_invokevirtual_quick(ctx, target, &first[0], dispatch_entry_of(ctx, target),
                               target == ctx->mb);
      return;
    case 9:
      emit_operand_list(ctx, q, first, 1);
      // Kind 9 carries the receiver's method table, which has to be in a register; the receiver
      // itself is taken from r3.
      if (first[0].kind != EOP_REG) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      emit_invokevirtualobject_quick(ctx, target, R3, &first[0], dispatch_entry_of(ctx, target));
      return;
    case 10: case 11:
      // The argument count is the low byte of subop_h1, and no class hint is given.
      emit_invokeinterface_quick(ctx, q->subop_h1 & 0xff, target, nullptr);
      return;
    default:
      return emit_set_error(ctx, EMIT_ERR_NOT_BUILT);
  }
}
