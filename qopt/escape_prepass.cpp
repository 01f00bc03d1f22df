// The escape analysis's prepass: one walk over the method's quadruples numbering the allocation,
// load and call sites the model needs, fetching the summaries of statically bound callees,
// forcing allocation sites onto the heap, deleting allocations nothing reads, finding the blocks
// whose transfer is the identity, and sizing the node space; and the clean-up after a run.
#include <cstring>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "host/cha.h"
#include "host/cp_query.h"
#include "host/memory.h"
#include "host/pdata.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "minfo.h"
#include "qopt/escape.h"
#include "vmrecords.h"

// Runs once per completed walk, after the sites are counted but before nodes are sized, so
// allocation sites still carry site numbers at that point.
void (*fsea_prepass_hook)(fsea_ctx *c) = nullptr;

// ---- Persistent summaries ---------------------------------------------------------------------

ea_summary *fsea_stored_summary(MethodBlock *mb, bool *found) {
  *found = false;
  // The result has three cases: no entry (found is false), an entry with a summary, and an entry
  // holding a null pointer, where found is true and null is returned.
  if (!mb) return nullptr;
  void *payload = getPdata_impl(mb, FSEA_PDATA_KIND);
  if (!payload) return nullptr;
  *found = true;
  ea_summary *s;
  // The payload holds the bytes of a pointer, not the summary itself; memcpy reads it without
  // assuming alignment.
  memcpy(&s, payload, sizeof s);
  return s;
}

// Stores just the pointer behind a cleared header, so the summary must live as long as the
// method's entry does.
void fsea_push_summary(MethodBlock *mb, ea_summary *summary) {
  auto *raw = static_cast<char *>(jit_mem_alloc(PDATA_HEADER_BYTES + sizeof(void *), JIT_MEM_PERSISTENT));
  if (!raw) jit_raise(JIT_FAIL_SUMMARY_LIMIT);
  // Covers the case where jit_raise returns to its caller.
  if (!raw) return;
  memset(raw, 0, PDATA_HEADER_BYTES);
  memcpy(raw + PDATA_HEADER_BYTES, &summary, sizeof summary);
  if (!addPdata_impl(mb, FSEA_PDATA_KIND, raw + PDATA_HEADER_BYTES)) {
    // The block was not taken over, so it is freed before raising, since control may not come back
    // from jit_raise.
    jit_mem_free(raw);
    jit_raise(JIT_FAIL_SUMMARY_LIMIT);
  }
}

// Tries the sources in order: the stored entry, an analysis of the callee one level deeper, then
// the database.
ea_summary *get_callee_summary_resolved(fsea_ctx *c, MethodBlock *callee, minfo *mi, int depth) {
  if (!callee) return nullptr;
  bool found;
  ea_summary *s = fsea_stored_summary(callee, &found);
  // An entry that holds null is an answer too: it is returned as it is, and the callee is not
  // analysed again.
  if (found) return s;
  dataflow_bc_fsescape(c->pool, mi, callee, vamo_EE ? vamo_EE() : nullptr, depth + 1);
  // The analysis hands back no result here; what it stored on the callee is read through the same
  // lookup as before.
  s = fsea_stored_summary(callee, &found);
  if (found) return s;
  const char *cls = callee->clazz ? callee->clazz->name : nullptr;
  s = lookUpResultsInDatabase(cls, callee->name, callee->signature);
  if (!s) return nullptr;
  // Keeps the database result on the method, so the next call site finds it at the first step. A
  // failed lookup stores nothing and is repeated.
  fsea_push_summary(callee, s);
  return s;
}

// Without a method block there is nothing to analyse and nowhere to store a result, so only the
// database is asked, by class, name and signature.
ea_summary *get_callee_summary_unresolved(ClassBlock *owner, int index, minfo *mi) {
  const char *name = nullptr, *sig = nullptr, *cls = nullptr;
  if (!owner || get_method_name_sig_and_clname(owner, index, mi, nullptr, &name, &sig, &cls) == 1)
    return nullptr;
  return lookUpResultsInDatabase(cls, name, sig);
}

int invoke_without_references(ClassBlock *owner, const uint8_t *code) {
  switch (code[0]) {
    case 0xb6: case 0xb7: case 0xb8: case 0xb9: case 0xd9:  // invoke*, invokestatic_quick
      break;
    default:
      return 0;
  }
  // The index is stored high byte first: bytes 1 and 2 holding 0x01 and 0x02 give 258.
  const int index = (code[1] << 8) | code[2];
  const char *name = nullptr, *sig = nullptr, *cls = nullptr;
  if (!owner || get_method_name_sig_and_clname(owner, index, nullptr, nullptr, &name, &sig, &cls) == 1 ||
      !sig)
    return 0;
  const char *p = sig;
  if (*p == '(') p++;
  for (; *p && *p != ')'; p++)
    if (*p == 'L' || *p == '[') return 0;
  if (*p != ')') return 0;
  // Checks the return type after the closing parenthesis. "(IJ)V" gives 1, while "(I)[B" gives 0
  // because the result is an array.
  return (p[1] == 'L' || p[1] == '[') ? 0 : 1;
}

ea_summary *prepass_visit_invoke(fsea_ctx *c, minfo *mi, ClassBlock *owner, const uint8_t *code,
                                 int depth) {
  // A call that passes and returns no references yields null without clearing summary_exact,
  // unlike a missing summary below.
  if (invoke_without_references(owner, code)) return nullptr;
  const int index = (code[1] << 8) | code[2];
  ea_summary *s = nullptr;
  const uint64_t *cp = owner ? owner->constantpool : nullptr;
  // The entry is used as a method pointer only when its tag says resolved and its low bit is
  // clear; otherwise the callee is looked up by name.
  if (cp && index > 0 && index < owner->cp_count && (cp_tags(cp)[index] & CP_RESOLVED) && !(cp[index] & 1))
    s = get_callee_summary_resolved(c, reinterpret_cast<MethodBlock *>(cp[index]), mi, depth);
  else
    s = get_callee_summary_unresolved(owner, index, mi);
  if (!s) c->summary_exact = 0;
  return s;
}

int get_targets(const cattr *call, MethodBlock **out, int capacity) {
  auto *mb = reinterpret_cast<MethodBlock *>(call->constant);
  if (!mb || (call->word0 & CA_UNRESOLVED)) return 0;
  return GetVCallTargetMethods(mb, out, capacity);
}

// ---- The walk ---------------------------------------------------------------------------------

namespace {

// A quadruple may carry its own method; constant-pool indexes must be read against that method's
// class, not the one being compiled.
MethodBlock *quad_method(const fsea_ctx *c, const cattr *q) { return q->mb ? q->mb : c->method; }

// The class an OPC_NEW allocates: the resolved entry of its constant-pool index, or the class it
// carries when it names no entry.
ClassBlock *new_class(const fsea_ctx *c, const cattr *q) {
  if (q->subop_h0 == 0) return reinterpret_cast<ClassBlock *>(q->target);
  const MethodBlock *m = quad_method(c, q);
  const ClassBlock *owner = m ? m->clazz : nullptr;
  if (!owner || !owner->constantpool || q->subop_h0 >= owner->cp_count) return nullptr;
  const uint64_t *cp = owner->constantpool;
  if (!(cp_tags(cp)[q->subop_h0] & CP_RESOLVED) || (cp[q->subop_h0] & 1)) return nullptr;
  return reinterpret_cast<ClassBlock *>(cp[q->subop_h0]);
}

bool has_finalizer(const ClassBlock *cb) { return cb->finalizer || (cb->flags2 & 0x80); }

// State that lasts for one walk. prepass reads forced and the two callee totals afterwards to size
// and number the nodes.
struct Walk {
  fsea_ctx *c;
  minfo *mi;
  ClassBlock *reference_class = nullptr;  // java/lang/ref/Reference, looked up once
  bool reference_looked_up = false;
  // Indexed by site number because node numbers are not known yet; site 70 is bit 6 of word 1.
  uint64_t forced[2] = {0, 0};            // allocation sites forced onto the heap
  uint32_t callee_outside = 0, callee_allocs = 0;

  bool is_reference_subclass(ClassBlock *cb) {
    // Set before the lookup, so a failed lookup is not tried again for each allocation.
    if (!reference_looked_up) {
      reference_looked_up = true;
      auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
      if (ee && vamo_FindClassFromClass) {
        // The lookup may raise in the execution environment; the pending exception is saved and
        // put back so the compiled thread does not see it.
        const uint8_t flag = ee->pending_exception;
        void *const obj = ee->pending_object;
        reference_class =
            static_cast<ClassBlock *>(vamo_FindClassFromClass(ee, "java/lang/ref/Reference", 0, nullptr));
        ee->pending_exception = flag;
        ee->pending_object = obj;
      }
    }
    if (!reference_class || !vamo_is_subclass_of) return false;
    return vamo_is_subclass_of(cb, reference_class, vamo_EE ? vamo_EE() : nullptr) != 0;
  }

  // Records an allocation site (or leaves it unmodelled beyond the 128th).
  void alloc_site(cattr **slot, bool forced_heap) {
    cattr *q = *slot;
    if (c->n_alloc_sites >= FSEA_MAX_ALLOC_SITES) {
      fsea_scratch(q) = 0;
      c->summary_exact = 0;
      return;
    }
    const uint32_t k = c->n_alloc_sites++;
    // Keeps the address of the slot and not the quadruple, so later steps see whatever the slot
    // holds by then.
    c->alloc_site_table.q[k] = slot;
    // For now this is the site number. The node number depends on the count of outside nodes, so
    // prepass overwrites it after sizing.
    fsea_scratch(q) = k;
    if (forced_heap) forced[k >> 6] |= uint64_t(1) << (k & 63);
  }

  // 0, or -1: a 513th load site.
  int load_site(cattr **slot) {
    if (c->n_load_sites >= FSEA_MAX_LOAD_SITES) return -1;
    c->load_site_table.q[c->n_load_sites] = slot;
    // Load nodes directly follow the parameters, so their numbers are final at once: with 2
    // parameters the first load site is node 3.
    fsea_scratch(*slot) = uint32_t(c->n_params) + c->n_load_sites + 1;
    c->n_load_sites++;
    return 0;
  }

  void call_site(cattr **slot) {
    cattr *q = *slot;
    const unsigned kind = cattr_kind(q);
    ea_summary *s = nullptr;
    // Other kinds leave s null and so end up as calls without a summary.
    if (kind >= 1 && kind <= 5) {
      MethodBlock *m = quad_method(c, q);
      ClassBlock *owner = m ? m->clazz : nullptr;
      if (isInvokeResolved(owner, q))
        s = get_callee_summary_resolved(c, getInvokeMethodBlock(owner, q), mi, 0);
      else
        s = get_callee_summary_unresolved(owner, q->subop_h0, mi);
    }
    // n_invoke bounds the recorded call sites. A call beyond it, or one without a summary, gets
    // the NONE mark and makes this method's own summary inexact.
    if (!s || c->n_call_sites >= c->n_invoke) {
      fsea_scratch(q) = FSEA_SCRATCH_NONE;
      c->summary_exact = 0;
      return;
    }
    const uint32_t i = c->n_call_sites++;
    c->call_site_table.q[i] = slot;
    c->call_summary[i] = s;
    fsea_scratch(q) = i;
    if (!s->exact) c->summary_exact = 0;
    // These totals reserve nodes for the objects the callees bring in; calls rejected above add
    // nothing.
    callee_outside += s->n_outside;
    callee_allocs += s->n_allocs;
  }

  // The rule of one quadruple: 1 relevant, 0 not, 2 deleted (relevant), -1 give up.
  int rule(bbattr *bb, uint32_t pos) {
    cattr **slot = &bb->cattr[pos];
    cattr *q = *slot;
    const unsigned op = cattr_opcode(q);
    // With no destination the new object cannot be read by later code, which is what makes
    // deletion possible below.
    const bool no_dest = (q->slot[0].kind & OPND_FORM_MASK) == 0;
    // A site in a loop may create many objects while the model has one node for it, so it is
    // forced onto the heap.
    const bool loop = (bb->flags & BB_LOOP) != 0;
    switch (op) {
      case OPC_NEW: {
        if (q->word0 & CA_UNRESOLVED) {
          fsea_scratch(q) = 0;
          c->summary_exact = 0;
          return 1;
        }
        ClassBlock *cb = new_class(c, q);
        if (!cb) {
          fsea_scratch(q) = 0;
          c->summary_exact = 0;
          return 1;
        }
        const bool special = has_finalizer(cb) || is_reference_subclass(cb);
        if (no_dest) {
          if (special) {
            // An object with a finalizer or a Reference subclass matters even if unread, so the
            // allocation stays, but it gets no site.
            fsea_scratch(q) = 0;
          } else if (cb->access & (ACC_INTERFACE | ACC_ABSTRACT)) {
            // Instantiating an interface or abstract class raises an error, so this allocation
            // must not be deleted.
            fsea_scratch(q) = 0;
            c->summary_exact = 0;
          } else {
            ChangeNOP(mi, bb->id, int32_t(pos));
            return 2;
          }
          return 1;
        }
        alloc_site(slot, loop || special);
        return 1;
      }
      case OPC_NEWARRAY: case OPC_ANEWARRAY: {
        // A length in a register might be negative and raise, so an unread array goes only if its
        // length is an immediate. ANEWARRAY must also have its class resolved, as resolving can
        // raise too.
        const bool imm = (q->slot[1].kind & OPND_FORM_MASK) == OPND_F_IMM;
        if (no_dest && imm && (op == OPC_NEWARRAY || !(q->word0 & CA_UNRESOLVED))) {
          ChangeNOP(mi, bb->id, int32_t(pos));
          return 2;
        }
        alloc_site(slot, loop || !isSmallConstant(q));
        return 1;
      }
      case OPC_MULTIANEWARRAY:
        alloc_site(slot, true);
        return 1;
      case OPC_AGETFIELD: case OPC_AALOAD:
        return load_site(slot) < 0 ? -1 : 1;
      case OPC_EALOAD:
        // Only kind 2 takes a load site here; other kinds are relevant but get no node.
        if (cattr_kind(q) == 2 && load_site(slot) < 0) return -1;
        return 1;
      case OPC_EGETFIELD:
        if ((q->subop_h0 & 0x1f) == 2 && load_site(slot) < 0) return -1;
        return 1;
      case OPC_MEMCOPY:
        if (cattr_kind(q) == 2 && fsea_memcopy_arrays_differ(q) && load_site(slot) < 0) return -1;
        return 1;
      case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
      case OPC_VINVOKE:
        call_site(slot);
        return 1;
      case OPC_JSR: case OPC_ANYINVOKE:
        // These operations end the analysis of the whole method, as prepass passes the -1 on.
        return -1;
      case OPC_OTHERS:
        return cattr_kind(q) == 2 ? -1 : 0;
      case OPC_APUTFIELD:
      case OPC_ALOAD: case OPC_ACONST: case OPC_ASTORE: case OPC_AASTORE: case OPC_ARETURN:
      case OPC_AGETSTATIC: case OPC_APUTSTATIC: case OPC_SCONST: case OPC_ATHROW: case OPC_EOP2:
      case OPC_ALOCALCOPY: case OPC_EMOVE: case OPC_AARGCOPY: case OPC_OBJECTLINK: case OPC_ARETCOPY:
      case OPC_BASELOAD: case OPC_AMOVE: case OPC_SYNCENTER: case OPC_SYNCEXIT: case OPC_SMEMLOAD:
      case OPC_ACMOVE_A: case OPC_ACMOVE_I:
      case OPC_IALOAD: case OPC_IASTORE: case OPC_LALOAD: case OPC_LASTORE: case OPC_FALOAD:
      case OPC_FASTORE: case OPC_DALOAD: case OPC_DASTORE: case OPC_ACMP1: case OPC_ACMP2:
      case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_MONITOR: case OPC_ARRAYLENGTH:
      case OPC_EASTORE: case OPC_NULLCHECK: case OPC_TARGETTYPELOAD: case OPC_CLASSTYPECHECK:
      case OPC_XOP2_FIELD: case OPC_XOP2_ARRAY: case OPC_CHA_PATCH: case OPC_METHODTABLELOAD:
      case OPC_EPUTFIELD: case OPC_ICMOVE_A:
        return 1;
      default:
        // The range tests rely on the opcodes of each family being numbered without gaps or
        // strangers between the two ends.
        if (op >= OPC_IGETFIELD && op <= OPC_DGETFIELD) return 1;
        if (op >= OPC_IPUTFIELD && op <= OPC_DPUTFIELD) return 1;
        if (op >= OPC_AMEMLOAD && op <= OPC_DMEMSTORE) return 1;
        return 0;
    }
  }
};

}  // namespace

// Walks the blocks once to number the sites, then lays out the node space from the counts. Returns
// 0, or -1 when the method cannot be modelled.
int prepass(fsea_ctx *c, minfo *mi, bbattr **blocks, uint32_t n_bb) {
  c->n_call_sites = c->n_load_sites = c->n_alloc_sites = 0;
  c->always_ok_count = 0;
  c->summary_exact = 1;
  c->identity_blocks = static_cast<uint64_t *>(fsea_alloc(c, sizeof(uint64_t) * ((n_bb + 63) / 64)));
  if (!c->identity_blocks) {
    fsea_out_of_memory();
    return -1;
  }
  if (c->n_sync > int64_t(FSEA_MAX_MONITORS)) return -1;
  Walk w{c, mi};
  // The first and last blocks are left out of the walk, so they never get an identity bit.
  for (uint32_t b = 1; b + 1 < n_bb; b++) {
    bbattr *bb = blocks[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    if (fsea_ignore_rare_path && (bb->flags2 & BB2_RARE)) {
      // postpass reads this flag and then withdraws the receiver marks, because part of the method
      // was not seen.
      c->left_out_blocks = 1;
      continue;
    }
    bool identity = true;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      q->oflags &= uint16_t(~FSEA_OF_PASS_MARK);
      const int r = w.rule(bb, i);
      if (r < 0) return -1;
      if (r > 0) identity = false;
      // Inside a try region a quadruple that may raise passes the state to a handler, so the block
      // is not an identity even if the rule finds it irrelevant. A deleted quadruple is not asked.
      if (r != 2 && bb->try_region != -1 && quad_may_raise(q)) identity = false;
    }
    if (identity) fsea_add(c->identity_blocks, b);
  }
  if (fsea_prepass_hook) fsea_prepass_hook(c);

  // Sizing, from the summaries the walk recorded.
  if (c->n_call_sites) {
    c->call_outside_base = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * c->n_call_sites));
    c->call_alloc_base = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * c->n_call_sites));
    if (!c->call_outside_base || !c->call_alloc_base) {
      fsea_out_of_memory();
      return -1;
    }
  }
  const uint64_t outside = uint64_t(c->n_load_sites) + w.callee_outside;
  const uint64_t allocs = uint64_t(c->n_alloc_sites) + w.callee_allocs;
  // Node 0 comes first, then parameters, outside nodes and allocations. With 2 parameters, 4
  // outside nodes and 3 allocations there are 10 nodes: 1 to 2, 3 to 6 and 7 to 9 after node 0.
  const uint64_t nodes = uint64_t(c->n_params) + outside + allocs + 1;
  // Checked on the 64-bit sum, before the counts are narrowed to 16 bits.
  if (nodes > FSEA_MAX_NODES) return -1;
  c->n_outside = uint16_t(outside);
  c->n_allocs = uint16_t(allocs);
  c->n_nodes = uint16_t(nodes);
  c->n_words = uint16_t((nodes + 63) / 64);
  // One field index per outside node: the own load sites' now, the callee outside nodes' when a
  // call maps them.
  if (c->n_outside) {
    c->load_field = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * c->n_outside));
    if (!c->load_field) {
      fsea_out_of_memory();
      return -1;
    }
    for (uint32_t k = 0; k < c->n_load_sites; k++) {
      const cattr *q = *c->load_site_table.q[k];
      const unsigned op = cattr_opcode(q);
      if (op == OPC_AGETFIELD || (op == OPC_EGETFIELD && (q->subop_h0 & 0x1f) == 2))
        c->load_field[k] = uint16_t(getFieldIndex(c, nullptr, q, 0));
      else
        c->load_field[k] = 0;
    }
  }
  c->heap_alloc = fsea_new_set(c);
  if (!c->heap_alloc) {
    fsea_out_of_memory();
    return -1;
  }
  // Last node before the allocations; with 2 parameters and 4 outside nodes it is 6, so own site 0
  // becomes node 7.
  const uint32_t base = uint32_t(c->n_params) + c->n_outside;
  for (uint32_t k = 0; k < c->n_alloc_sites; k++) {
    const uint32_t node = base + k + 1;
    if ((w.forced[k >> 6] >> (k & 63)) & 1) fsea_add(c->heap_alloc, node);
    fsea_scratch(*c->alloc_site_table.q[k]) = node;
  }
  // Allocation nodes of callees follow the own ones and start out on the heap, as this method
  // cannot replace an object created in a callee.
  for (uint32_t n = base + c->n_alloc_sites + 1; n < c->n_nodes; n++) fsea_add(c->heap_alloc, n);
  uint32_t out_sum = 0, alloc_sum = 0;
  for (uint32_t i = 0; i < c->n_call_sites; i++) {
    // Running sums give each call its own range, relative to the start of the outside group. With
    // 3 own loads and callees bringing 2 and 1 nodes, the bases are 3 and 5.
    c->call_outside_base[i] = uint16_t(c->n_load_sites + out_sum);
    c->call_alloc_base[i] = uint16_t(c->n_alloc_sites + alloc_sum);
    out_sum += c->call_summary[i]->n_outside;
    alloc_sum += c->call_summary[i]->n_allocs;
  }
  return 0;
}

void postpass(fsea_ctx *c) {
  // Clears the scratch words of load and call sites; those of allocation sites keep their values.
  // The table pointers are tested because a run may end before they exist.
  for (uint32_t k = 0; k < c->n_load_sites && c->load_site_table.q; k++)
    fsea_scratch(*c->load_site_table.q[k]) = 0;
  for (uint32_t k = 0; k < c->n_call_sites && c->call_site_table.q; k++)
    fsea_scratch(*c->call_site_table.q[k]) = 0;
  // A run that did not reach its fixed point over the whole method proved nothing about the
  // receivers its passes marked.
  if (c->at_fixed_point && !c->left_out_blocks) return;
  minfo *mi = c->mi;
  if (!mi) return;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      const unsigned op = q ? cattr_opcode(q) : 0;
      // Clears just the receiver mark on calls and leaves the other flags; the test relies on the
      // invoke opcodes being contiguous.
      if (op >= OPC_IINVOKE && op <= OPC_VINVOKE) q->cflags &= uint16_t(~FSEA_CF_RECEIVER_LOCAL);
    }
  }
}
