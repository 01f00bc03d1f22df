// Call-graph pre-resolution: the walk over the root method and the callees the inliner may inline,
// resolving every constant-pool entry the compiled code will use. Everything the walk allocates
// lives in a pool of its own, freed at its end; it writes outside only the resolved constant-pool
// entries (through the VM), the unresolved-entry records and the marks of malformed methods.
#include "frontend/preresolve.h"

#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/call_sites.h"
#include "frontend/prescan.h"
#include "host/compile_stages.h"
#include "host/cp_query.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// Walks the bytecode of a root method and, depth first, of the callees that pass the inlining
// tests, asking the VM to resolve the constant-pool entries the reached code names.
// resolve_method_call_graph owns the pool, the explicit stack and the visited list;
// resolve_a_method scans one method and queues its callees on that method's stack entry. All
// methods share one group of bit sets, so a method must be scanned to its end before the next one
// starts. A pending ThreadDeath stops further resolution, but the walk itself goes on.
constexpr uint32_t OPT0_NINLINING = 0x1;

uint32_t words_for(uint32_t bits) { return (bits + 63) / 64; }
bool bit(const uint64_t *set, uint32_t i) { return (set[i >> 6] >> (i & 63)) & 1; }

// The atomic OR keeps flag bits that another thread sets at the same moment; relaxed order
// promises nothing about other memory.
void mark_method(MethodBlock *m) {
  __atomic_fetch_or(&m->jit_flags, uint64_t(MBJ_NOT_INLINABLE), __ATOMIC_RELAXED);
}

bool is_thread_death(void *obj) {
  if (!obj) return false;
  auto *mt = static_cast<MethodTable *>(static_cast<ObjectHeader *>(obj)->methodtable);
  ClassBlock *cb = mt ? mt->clazz : nullptr;
  return cb && cb->name && std::strcmp(cb->name, "java/lang/ThreadDeath") == 0;
}

// Asks the VM to resolve entry `index` of cb's pool with mask 1 << tag. An exception the VM leaves
// pending is discarded, except ThreadDeath, which stays pending and stops further resolution.
void vm_resolve(cg_context *ctx, ClassBlock *cb, int index, unsigned tag) {
  ExecEnv *ee = ctx->ee;
  if (!ctx->resolve || ctx->stopped || !ee || !vamo_ResolveClassConstantFromClass2) return;
  // An exception that was pending before the call belongs to someone else, so it must not reach
  // the clearing code below.
  if (ee->pending_exception) return;
  // The outcome is not returned: callers read the entry's tag again to learn whether it is now
  // resolved. The mask for a String entry, tag 8, is 0x100.
  vamo_ResolveClassConstantFromClass2(cb, index, ee, 1u << tag, 0);
  if (!ee->pending_exception) return;
  if (is_thread_death(ee->pending_object)) {
    ctx->stopped = 1;
    return;
  }
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
}

// The resolved bit is tested first because only then is the slot read as a ClassBlock pointer. A
// resolved class that is not yet linked and prepared still counts as unusable, so
// resolve_class_entry asks the VM again.
bool class_entry_usable(const uint64_t *cp, int index) {
  if (!(cp_tags(cp)[index] & CP_RESOLVED)) return false;
  auto *c = reinterpret_cast<const ClassBlock *>(cp[index]);
  return c && (c->status & CLASS_LINKED) && (c->status & CLASS_PREPARED);
}

void resolve_class_entry(cg_context *ctx, ClassBlock *cb, uint64_t *cp, int index) {
  if (!class_entry_usable(cp, index)) vm_resolve(ctx, cb, index, CONSTANT_Class);
}

void push_callee(cg_context *ctx, cg_entry *entry, MethodBlock *t, uint32_t flag) {
  // Lists of other stack entries are not searched, so a method can still be queued twice; the main
  // walk catches that. New nodes go to the front, so the callee found last is walked first.
  for (cg_node *n = ctx->visited; n; n = n->next)
    if (n->mb == t) return;
  for (cg_node *n = entry->callees; n; n = n->next)
    if (n->mb == t) return;
  auto *node = static_cast<cg_node *>(jit_wmem_alloc(0, ctx->pool, sizeof(cg_node)));
  // Without memory the callee is just dropped: its entries stay unresolved and the walk continues.
  if (!node) return;
  node->mb = t;
  node->flag = flag;
  node->next = entry->callees;
  entry->callees = node;
}

// The callee step for an invocation at pc with the known target t.
void callee_step(cg_context *ctx, cg_entry *entry, unsigned op, MethodBlock *t, uint32_t pc) {
  MethodBlock *m = entry->mb;
  if (!ctx->inline_ok || !t) return;
  int resolved = 1, mt_index = 0;
  int kind = get_invoke_op(op, &resolved, m, &t, &mt_index);
  if (!resolved || !t) return;
  uint32_t d = entry->depth;
  if (d >= uint32_t(CG_MAX_DEPTH)) return;
  // From depth 4 on, only callees shorter than the tiny-method limit are followed, which curbs the
  // growth of deep chains.
  if (d >= 4 && t->code_length >= uint32_t(micntr_info[MI2P_TINY_NBYTE])) return;
  if (t == m || t == ctx->crinfo->mb) return;
  uint32_t flag = 0;
  if (!is_inlinable_method_invocation(m, &t, pc, kind, entry->flag, &flag, ctx->pool,
                                      ctx->crinfo))
    return;
  // The recursion test is repeated because is_inlinable_method_invocation receives the address of
  // t and may have put another method there.
  if (!t || t == m || t == ctx->crinfo->mb) return;
  // Only code that fits the walk's bit sets can be walked.
  if (!t->code || t->code_length == 0 || uint32_t(t->code_length) + 1 > ctx->n_bits) return;
  push_callee(ctx, entry, t, flag);
}

// Resolves an invocation's reference at `index` (tag Methodref or InterfaceMethodref) and answers
// its target: the resolved block, or a preloaded java/lang method found by name; else null.
MethodBlock *invocation_target(cg_context *ctx, ClassBlock *cb, uint64_t *cp, int index,
                               unsigned tag) {
  if (!(cp_tags(cp)[index] & CP_RESOLVED)) vm_resolve(ctx, cb, index, tag);
  // The tag is read afresh, since vm_resolve may have just changed it. If the entry is still
  // unresolved, the reference is recorded and only the lookup by name can supply a target.
  if (cp_tags(cp)[index] & CP_RESOLVED) return reinterpret_cast<MethodBlock *>(cp[index]);
  const char *class_name = nullptr, *name = nullptr, *signature = nullptr;
  if (!register_unresolved_method_signature_information(cb, nullptr, index, ctx->unresolved,
                                                        &class_name, &name, &signature))
    return nullptr;
  if (!class_name || !name || !signature) return nullptr;
  int i = index;
  return get_mb_under_java_lang(cb, &i, class_name, name, signature);
}

}  // namespace

void resolve_a_method(cg_entry *entry, cg_context *ctx) {
  MethodBlock *m = entry->mb;
  ClassBlock *cb = m->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  if (!cp || !cp_tags(cp)) return;
  const uint64_t count = cp_count(cp);
  const uint8_t *tags = cp_tags(cp);

  uint32_t words = words_for(ctx->n_bits);
  // One memset clears all four sets, which works only because the caller carved them out of one
  // block in the order leaders, reached, instructions, scratch. Bits left from the previous method
  // would otherwise show up here.
  std::memset(ctx->leaders, 0, 4ull * words * sizeof(uint64_t));
  if (analyze_reachable_bb(m, ctx->n_bits, ctx->leaders, ctx->reached, ctx->instructions,
                           ctx->scratch, ctx->offsets)) {
    mark_method(m);
    return;
  }

  // Exception classes of the handlers.
  for (unsigned i = 0; i < m->exception_table_length; i++) {
    uint16_t ct = m->exception_table[i].catch_type;
    // Catch type 0 means catch everything and names no class. An index beyond the pool is skipped
    // here, not treated as malformed.
    if (ct > 0 && ct < count) resolve_class_entry(ctx, cb, cp, ct);
  }

  const uint32_t length = m->code_length;
  uint32_t pc = 0;
  while (pc < length) {
    // An unreached block is skipped bytewise to the next reached address, never decoded. If leader
    // 10 is unreached and the next reached bit is 24, scanning resumes at 24, so entries used only
    // by dead code are not resolved.
    if (bit(ctx->leaders, pc) && !bit(ctx->reached, pc)) {
      while (pc < length && !bit(ctx->reached, pc)) pc++;
      if (pc >= length) return;
      continue;
    }
    bc_word w = jit_read_bytecode(m->code, pc, length, ctx->ee);
    unsigned op = w.op();
    unsigned u16 = bc_u16(w.b + 1);
    // This must be tested before tag_of, which indexes the tag array without a check. Entry 0 is
    // never a valid constant.
    auto bad = [&](unsigned index) { return index == 0 || index >= count; };
    auto tag_of = [&](unsigned index) { return unsigned(tags[index] & 0x7f); };
    switch (op) {
      case opc_ldc:
      case opc_ldc_w: {
        unsigned index = op == opc_ldc ? w.b[1] : u16;
        // Returning here ends the scan but leaves entry->callees alone, so callees queued before
        // the malformed instruction are still walked.
        if (bad(index)) return mark_method(m);
        // Other constants, such as ints, floats and classes, pass without being resolved or
        // marked.
        if (tag_of(index) == CONSTANT_String && !(tags[index] & CP_RESOLVED))
          vm_resolve(ctx, cb, int(index), CONSTANT_String);
        break;
      }
      case opc_getstatic:
      case opc_putstatic:
      case opc_getfield:
      case opc_putfield: {
        if (bad(u16) || tag_of(u16) != CONSTANT_Fieldref) return mark_method(m);
        if (!(tags[u16] & CP_RESOLVED)) vm_resolve(ctx, cb, int(u16), CONSTANT_Fieldref);
        // Only a field the VM could not or was not allowed to resolve gets an unresolved-entry
        // record.
        if (!(tags[u16] & CP_RESOLVED)) {
          const char *c = nullptr, *n = nullptr, *s = nullptr;
          register_unresolved_field_signature_information(cb, nullptr, int(u16), ctx->unresolved,
                                                          &c, &n, &s);
        }
        break;
      }
      case opc_invokevirtual:
      case opc_invokespecial:
      case opc_invokestatic:
      case opc_invokeinterface: {
        if (bad(u16)) return mark_method(m);
        unsigned tag = tag_of(u16);
        // invokespecial and invokestatic may name an interface method (JVMS 4.9.1, version 52).
        bool ok = op == opc_invokeinterface ? tag == CONSTANT_InterfaceMethodref
                  : op == opc_invokevirtual ? tag == CONSTANT_Methodref
                                            : (tag == CONSTANT_Methodref ||
                                               tag == CONSTANT_InterfaceMethodref);
        if (!ok) return mark_method(m);
        MethodBlock *t = invocation_target(ctx, cb, cp, int(u16), tag);
        callee_step(ctx, entry, op, t, pc);
        break;
      }
      case opc_new:
      case opc_anewarray:
      case opc_checkcast:
      case opc_instanceof:
      case opc_multianewarray:
        if (bad(u16) || tag_of(u16) != CONSTANT_Class) return mark_method(m);
        resolve_class_entry(ctx, cb, cp, int(u16));
        break;
      case opc_new_quick:
      case opc_anewarray_quick:
      case opc_multianewarray_quick:
        // Rewritten by the VM: the entry is taken as it is.
        if (!bad(u16) && tag_of(u16) == CONSTANT_Class) resolve_class_entry(ctx, cb, cp, int(u16));
        break;
      case opc_invokesuper_quick: {
        ClassBlock *super = cb->superclass;
        MethodTable *mt = super ? super->methodtable : nullptr;
        // The operand is a slot number in the superclass's method table, not a pool index, so it
        // is checked against nslots. A null target makes callee_step do nothing.
        MethodBlock *t = (mt && u16 < mt->nslots) ? mt->slots[u16] : nullptr;
        callee_step(ctx, entry, op, t, pc);
        break;
      }
      case opc_invokevirtual_quick:
      case opc_invokevirtualobject_quick:
      case opc_invokenonvirtual_quick:
      case opc_invokestatic_quick:
      case opc_invokeinterface_quick:
      case opc_invokevirtual_quick_w: {
        // The first two forms carry their pool index in the second operand byte alone; the rest
        // use both bytes. These entries are never sent to the VM: an unresolved or out-of-range
        // one merely gives no target.
        unsigned index =
            (op == opc_invokevirtual_quick || op == opc_invokevirtualobject_quick) ? w.b[2] : u16;
        MethodBlock *t = nullptr;
        if (index > 0 && index < count && (tags[index] & CP_RESOLVED))
          t = reinterpret_cast<MethodBlock *>(cp[index]);
        callee_step(ctx, entry, op, t, pc);
        break;
      }
      default:
        break;
    }
    uint32_t size = bc_insn_length(m->code, pc, length, op);
    // A length of 0 would keep pc in place forever, so the scan ends, without marking the method.
    if (size == 0) return;
    pc += size;
  }
}

void resolve_method_call_graph(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *request,
                               ExecEnv *ee) {
  if (!mb || !request) return;
  cg_context ctx;
  std::memset(&ctx, 0, sizeof ctx);
  uint32_t limit = uint32_t(micntr_info[MI2P_BSIZE_CODE] > 0 ? micntr_info[MI2P_BSIZE_CODE] : 0);
  // The root must fit even when it is longer than the size limit. The extra bit gives the address
  // just past the end a place in the sets.
  ctx.n_bits = (limit > mb->code_length ? limit : mb->code_length) + 1;
  uint32_t words = words_for(ctx.n_bits);
  // This equals the space for the sets and the offsets: 100 bits need 2 words per set, so 4 * (100
  // + 16) = 464 bytes, 64 for the sets and 400 for the offsets. Nodes are allocated on top of
  // that.
  ctx.pool = jit_wmem_init(4ull * (ctx.n_bits + 8ull * words));
  if (!ctx.pool) return;
  ctx.ee = ee;
  ctx.unresolved = unresolved;
  ctx.crinfo = request;
  ctx.inline_ok = !(request->options[0] & OPT0_NINLINING);
  // Without this flag vm_resolve returns at once, yet the walk still records unresolved entries
  // and follows callees already resolved.
  ctx.resolve = (request->flags & CR_FLAG_ALWAYS) != 0;

  auto *sets = static_cast<uint64_t *>(jit_wmem_alloc(0, ctx.pool, 4ull * 8 * words));
  ctx.offsets = static_cast<uint32_t *>(jit_wmem_alloc(0, ctx.pool, 4ull * ctx.n_bits));
  auto *root = static_cast<cg_node *>(jit_wmem_alloc(0, ctx.pool, sizeof(cg_node)));
  if (!sets || !ctx.offsets || !root) {
    jit_wmem_free(ctx.pool);
    return;
  }
  ctx.leaders = sets;
  ctx.reached = sets + words;
  ctx.instructions = sets + 2 * words;
  ctx.scratch = sets + 3 * words;
  *root = cg_node{mb, 0, nullptr};
  // Having the root in the visited list from the start keeps a callee that calls back into it from
  // queueing it again.
  ctx.visited = root;

  ctx.top = &ctx.stack[0];
  *ctx.top = cg_entry{nullptr, mb, 0, 0};
  resolve_a_method(ctx.top, &ctx);

  if (ctx.inline_ok) {
    int sp = 0;
    while (sp >= 0) {
      cg_entry *e = ctx.top = &ctx.stack[sp];
      // The stack index equals the entry's depth, so sp reaches CG_MAX_DEPTH at most and the stack
      // needs one entry more than that.
      if (!e->callees || sp == CG_MAX_DEPTH) {
        sp--;
        continue;
      }
      cg_node *n = e->callees;
      // The node is unlinked before its method is walked, because its next field is reused below
      // to chain it into the visited list.
      e->callees = n->next;
      // If A calls B then C, and C calls B, C is walked first and B beneath it; the B still queued
      // under A is then found visited and skipped.
      bool seen = false;
      for (cg_node *v = ctx.visited; v; v = v->next) seen |= v->mb == n->mb;
      if (seen) continue;  // queued in two places: walked once
      n->next = ctx.visited;
      ctx.visited = n;
      // The new entry takes over the caller's flags combined with the callee's own, so a flag set
      // once holds for the whole chain below it.
      cg_entry *next = &ctx.stack[++sp];
      *next = cg_entry{nullptr, n->mb, e->depth + 1, e->flag | n->flag};
      ctx.top = next;
      resolve_a_method(next, &ctx);
    }
  }
  // Releases the sets, offsets and nodes together; ctx and its stack are locals, so no pointer to
  // them may be kept.
  jit_wmem_free(ctx.pool);
}
