// Reaching definitions of the outgoing-argument slots (arg_reachdef.h): the driver, the problem's
// Init, Visit and Final, and the check of a call's chains.
#include "dataflow/arg_reachdef.h"

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "dataflow/duchain.h"
#include "dataflow/reachdef.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

namespace {

constexpr uint32_t kHandlerSlotPseudo = 0xfffe;  // a slot at a handler entry, in block 0
constexpr uint32_t kPositionLimit = 65535;       // blocks and indices that fit a position half
constexpr uint32_t kFrameRecords = 64;           // blocks whose records live in the pass's frame

bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }

bool is_arg_call(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_VINVOKE; }
bool is_slot(uint16_t kind) { return quad_kind_form(kind) == QF_ARG; }
uint32_t slot_of(uint16_t reg) { return reg & 0xff; }

// The definition a quadruple makes of a slot, or -1.
int32_t defined_slot(const cattr *q) {
  return is_argument_copy(cattr_opcode(q)) && is_slot(q->slot[0].kind) ? int32_t(slot_of(q->slot[0].reg))
                                                                  : -1;
}

// The head of a call's operand-node list, or null when the call has none. The head is read as
// bytes: its slot is also an operand.
oprand_node *call_nodes(const cattr *q) {
  if (!is_arg_call(cattr_opcode(q)) || (q->oflags & OF_NSRC_MASK) != 3) return nullptr;
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}

template <typename Fn>
void for_each_quad(minfo *mi, Fn fn) {
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (!removed(bb->cattr[i])) fn(b, i, bb->cattr[i]);
  }
}

// Every slot a copy defines or a call reads lies below the width.
bool slots_in_range(minfo *mi) {
  const uint32_t width = mi->n_outargs;
  bool ok = true;
  for_each_quad(mi, [&](uint32_t, uint32_t, cattr *q) {
    const int32_t v = defined_slot(q);
    if (v >= 0 && uint32_t(v) >= width) ok = false;
    for (oprand_node *n = call_nodes(q); n; n = n->next)
      if (is_slot(n->kind) && slot_of(n->value) >= width) ok = false;
  });
  return ok;
}

}  // namespace

uint64_t Arg_ReachDef_Q_Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t,
                                        DataFlowProblemT *p) {
  const int64_t width = p->width;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    VARREF **gen = dataflow_heads(r[b].gen), **out = dataflow_heads(r[b].out);
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      duchain_clear_quad(q);
      const int32_t v = defined_slot(q);
      if (v < 0) continue;
      duchain_set_single(mi, df, gen, v, b, i);
      q->slot[0].kind &= uint16_t(~OPND_INLINE_CHAIN);
    }
    for (int64_t v = 0; v < width; v++)
      if (gen[v]) out[v] = gen[v];
  }
  return 0;
}

uint64_t Arg_ReachDef_Q_Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t,
                                         DataFlowProblemT *p) {
  const int64_t width = p->width;
  VARREF **cur = width > 0 ? static_cast<VARREF **>(
                                 dataflow_arena_alloc(mi, df, uint32_t(8 * width)))
                           : nullptr;
  if (width > 0 && !cur) return 1;
  bool failed = false;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    VARREF **in = dataflow_heads(r[b].in);
    for (int64_t v = 0; v < width; v++) cur[v] = in[v];
    if (bb->flags & BB_FROM_HANDLER)
      for (int64_t v = 0; v < width; v++)
        if (!cur[v]) duchain_set_single(mi, df, cur, v, 0, kHandlerSlotPseudo);
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      if (oprand_node *head = call_nodes(q)) {
        for (oprand_node *n = head; n; n = n->next) {
          if (!is_slot(n->kind)) continue;
          const VARREF *defs = cur[slot_of(n->value)];
          if (!defs) continue;
          n->value64 = duchain_copy_list(mi, df, defs, &failed);
          if (Set_DUCHAIN(mi, df, defs, uint16_t(b), uint16_t(i))) failed = true;
        }
        continue;
      }
      const int32_t v = defined_slot(q);
      if (v >= 0) duchain_set_single(mi, df, cur, v, b, i);
    }
  }
  return failed ? 1 : 0;
}

int dataflow_Q_arg_reachdef(minfo *mi, dfinfo *df) {
  // Chains that cannot be built leave eval_args with stale ones: every refusal is a failure.
  if (mi->maxstack == 0 || mi->n_bb > kPositionLimit || mi->n_code > kPositionLimit) return 1;
  if (!slots_in_range(mi)) return 1;

  const int64_t nbb = mi->n_bb;
  DataFlowBBT frame[kFrameRecords];
  DataFlowBBT *r = frame;
  if (nbb > int64_t(kFrameRecords)) {
    r = static_cast<DataFlowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(DataFlowBBT) * uint64_t(nbb)));
    if (!r) {
      mi->flags |= MI_UD_STALE;
      return 1;
    }
  }
  memset(r, 0, sizeof(DataFlowBBT) * uint64_t(nbb));

  DataFlowProblemT p{};
  p.width = mi->n_outargs;
  p.Init_B = Arg_ReachDef_Q_Init_DataFlow_R;
  p.Iter_B = DFS_Iter_DataFlow_R;
  p.Visit_B = ReachDef_Q_Fwd_Visit_DataFlow_R;  // the same forward merge
  p.Final_B = Arg_ReachDef_Q_Final_DataFlow_R;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;

  if (!Alloc_DataFlow_R(mi, df, r, nbb, &p)) {
    mi->flags |= MI_UD_STALE;
    df->flags &= ~DF_IN_PROGRESS;
    return 1;
  }
  Init_DataFlow_R(mi, df, r, nbb, &p);
  Iter_DataFlow_R(mi, df, r, nbb, &p);
  const uint64_t failed = Final_DataFlow_R(mi, df, r, nbb, &p);
  Free_DataFlow_R(mi, df, r, nbb, &p);
  df->flags &= ~DF_IN_PROGRESS;
  if (failed) {
    mi->flags |= MI_UD_STALE;
    return 1;
  }
#ifndef NDEBUG
  // Argument copies lie in front of their calls in the same block, so every slot a call reads
  // has its copy (a memory-passed argument without one would be left unplaced).
  for_each_quad(mi, [&](uint32_t, uint32_t, cattr *q) {
    if (call_nodes(q) && arg_chain_faults(mi, q) != 0) abort();
  });
#endif
  return 0;
}

uint32_t arg_chain_faults(minfo *mi, cattr *call) {
  if ((call->oflags & OF_NSRC_MASK) != 3) return 0;
  oprand_node *head;
  memcpy(&head, &call->slot[1], sizeof head);
  const unsigned kind = cattr_kind(call);
  oprand_node *args = kind >= 6 && kind <= 9 && head ? head->next : head;  // past the dispatch target
  uint32_t count = 0;
  for (oprand_node *n = args; n; n = n->next) count++;
  uint32_t faults = 0;
  for (oprand_node *n = head; n; n = n->next) {
    if (!is_slot(n->kind)) continue;
    const uint32_t slot = slot_of(n->value), ordinal = n->value >> 8;
    const bool in_memory = ordinal > 7 || ((n->kind & OPND_TYPE_MASK) == OPND_T_LONG && ordinal >= 7);
    if (n->value64 == 0) {
      if (in_memory && count > 8 && is_arg_call(cattr_opcode(call))) faults |= ARGCHAIN_MISSING;
      continue;
    }
    auto names_copy = [&](uint32_t position) {
      const uint32_t b = position >> 16, i = position & 0xffff;
      if (b == 0) return true;
      if (b >= mi->n_bb || !mi->bbattr[b] || i >= mi->bbattr[b]->n_cattr) return false;
      const cattr *def = mi->bbattr[b]->cattr[i];
      return !removed(def) && defined_slot(def) == int32_t(slot);
    };
    if (n->kind & OPND_INLINE_CHAIN) {
      if (!names_copy(uint32_t(n->value64 >> 32))) faults |= ARGCHAIN_NOT_A_COPY;
    } else {
      for (const VARREF *c = reinterpret_cast<const VARREF *>(n->value64); c; c = c->next)
        if (!names_copy(c->position)) faults |= ARGCHAIN_NOT_A_COPY;
    }
  }
  return faults;
}
