// The front caches and the call tree. Call sites wait in front caches, one list per kind of site;
// the lists are processed breadth-first by kind, each under its own depth limit and size budget.
// Every candidate site gets a call-tree node for its callee, whose summary is made once per
// compilation and whose own sites are copied under the node. A second walk marks the methods that
// need no inlined frame of their own.
#include <cstring>

#include "frontend/call_sites.h"
#include "host/versions.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/context.h"
#include "inliner/ctree.h"
#include "inliner/params.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// The flags belong to the method, not to one compilation, and are read and set atomically so that
// concurrent updates are not lost. Relaxed order means a flag says nothing about other data
// written before it.
uint64_t mb_flags(const MethodBlock *m) { return __atomic_load_n(&m->jit_flags, __ATOMIC_RELAXED); }
void set_mb_flag(MethodBlock *m, uint64_t f) { __atomic_fetch_or(&m->jit_flags, f, __ATOMIC_RELAXED); }

MIfcnodeT *new_node(MIainfoT *mia) {
  // Recycled nodes come first. The free list's link is read before the memset wipes it, and the
  // memset removes the old site and parity.
  MIfcnodeT *n = mia->_fc_free;
  if (n) mia->_fc_free = n->next;
  else n = static_cast<MIfcnodeT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIfcnodeT)));
  memset(n, 0, sizeof *n);
  return n;
}

// The new node takes the list's current parity, so it is work for the sweep in progress and stays
// ahead of nodes that were put back.
void push_head(MIfcT *list, milist *r, MIainfoT *mia) {
  MIfcnodeT *n = new_node(mia);
  n->site = r;
  n->parity = list->parity;
  n->next = list->head;
  list->head = n;
  if (!list->tail) list->tail = n;
}

MIstackT *new_frame(MIainfoT *mia) {
  MIstackT *f = mia->_unused_queue_head;
  if (f) mia->_unused_queue_head = f->next;
  else f = static_cast<MIstackT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MIstackT)));
  memset(f, 0, sizeof *f);
  return f;
}

// The 64-bit parameters let callers multiply root sizes without overflow before the result is
// narrowed.
int32_t min32(int64_t a, int64_t b) { return int32_t(a < b ? a : b); }
int32_t max32(int64_t a, int64_t b) { return int32_t(a > b ? a : b); }

}  // namespace

// ---- Front caches ----

MIfcnodeT *register_a_milist_to_front_cache(milist *r, MIfcbundleT *b, MIainfoT *mia,
                                            int allow_wait) {
  MIfcT *list;
  // The order of the tests is the precedence: a profiled site that is also tiny and in a loop goes
  // to mcc. With allow_wait 0 a site that is not ready skips the waiting list.
  if (allow_wait && !(r->flags2 & MIL2_READY)) list = &b->waiting;
  else if (r->flags & MIL_SELF_RECURSIVE) list = &b->rec;
  else if (r->profile) list = &b->mcc;
  else if (r->flags & MIL_TINY) list = &b->tiny;
  else if (r->flags2 & MIL2_IN_TRY) list = &b->in_try;
  else if (r->flags & MIL_IN_LOOP) list = &b->in_loop;
  else list = &b->outof_loop;
  push_head(list, r, mia);
  return list->head;
}

void register_milist_to_front_cache(milist *list, MIfcbundleT *bundle, MIainfoT *mia,
                                    int allow_wait) {
  // Each site is pushed at the head, so sites of one list come out in reverse order.
  for (milist *r = list; r; r = r->next)
    if (r->flags & MIL_BINDABLE) register_a_milist_to_front_cache(r, bundle, mia, allow_wait);
}

// Returns null at the first node of the other parity as well as on an empty list. That ends a
// sweep even though sites put back during it are still queued.
milist *front_cache_take(MIfcT *list, MIainfoT *mia) {
  MIfcnodeT *n = list->head;
  if (!n || !n->site || n->parity != list->parity) return nullptr;
  milist *r = n->site;
  if (n == list->tail) {
    list->head = list->tail = nullptr;
  } else {
    list->head = n->next;
    n->next = mia->_fc_free;
    mia->_fc_free = n;
  }
  return r;
}

void front_cache_put_back(MIfcT *list, milist *r, MIainfoT *mia) {
  MIfcnodeT *n = new_node(mia);
  n->site = r;
  // The flipped parity and the place at the tail keep the site out of the current sweep. With
  // parity 0 and sites A, not ready, and B, A returns as parity 1, B is taken, and the next take
  // sees A and stops.
  n->parity = uint16_t((list->parity ^ 1) & 1);
  if (list->tail) list->tail->next = n;
  else list->head = n;
  list->tail = n;
}

void front_cache_push(MIfcT *list, milist *r, MIainfoT *mia) { push_head(list, r, mia); }

// Starts a new sweep by adopting the head's parity, which makes sites put back earlier takeable
// again.
void front_cache_sync_parity(MIfcT *list) { list->parity = list->head ? list->head->parity : 0; }

bool front_cache_has_work(const MIfcT *list) {
  return list->head && list->head->site && list->head->parity == list->parity;
}

// Makes one pass over the waiting sites. Those now ready and bindable move to the list of their
// kind; the rest go back with the other parity, which is what ends the loop.
void check_waiting_cache(MIfcbundleT *b, MIainfoT *mia) {
  front_cache_sync_parity(&b->waiting);
  while (milist *r = front_cache_take(&b->waiting, mia)) {
    if ((r->flags2 & MIL2_READY) && (r->flags & MIL_BINDABLE))
      register_a_milist_to_front_cache(r, b, mia, 0);
    else
      front_cache_put_back(&b->waiting, r, mia);
  }
}

// ---- Limits and estimates ----

void start_estimates(MIainfoT *mia) {
  // Estimates start from the root's own size and then grow across all lists, while the limits are
  // set anew for each list.
  const minfo *mi = mia->_method_info;
  mia->_n_estimated_code = int32_t(mi->n_code);
  mia->_n_estimated_bb = int32_t(mi->n_bb);
  mia->_n_estimated_maxstack = mi->maxstack;
  mia->_n_estimated_nlocals = mi->nlocals;
}

// Sets the budget and depth limit that apply until the next call. Profiled and tiny sites get the
// larger of twice the root's size and the total; the other kinds get the smaller of a multiple of
// the root's size and the total.
void set_limits_for_list(MIainfoT *mia, MIlist kind) {
  const int32_t *v = micntr_info;
  auto totals = [&] {
    mia->_n_code_maximum = v[MI2P_TOTAL_CODE];
    mia->_n_bb_maximum = v[MI2P_TOTAL_BB];
    mia->_n_maxstack_maximum = v[MI2P_TOTAL_MAXSTACK];
    mia->_n_nlocals_maximum = v[MI2P_TOTAL_NLOCALS];
  };
  if (kind == MIlist::mcc || kind == MIlist::tiny) {
    // With the default total of 4096, a root of 3000 gives a limit of 6000, and a root of 500
    // gives 4096.
    mia->_n_code_maximum = max32(2 * int64_t(mia->_n_root_code), v[MI2P_TOTAL_CODE]);
    mia->_n_bb_maximum = max32(2 * int64_t(mia->_n_root_bb), v[MI2P_TOTAL_BB]);
    mia->_n_maxstack_maximum = max32(2 * int64_t(mia->_n_root_maxstack), v[MI2P_TOTAL_MAXSTACK]);
    mia->_n_nlocals_maximum = max32(2 * int64_t(mia->_n_root_nlocals), v[MI2P_TOTAL_NLOCALS]);
    mia->_depth_limit = v[kind == MIlist::mcc ? MI2P_DEPTH_MCC : MI2P_DEPTH_TINY];
    return;
  }
  int factor, depth;
  switch (kind) {
    case MIlist::in_loop: factor = v[MI2P_SFACT_ILOOP]; depth = v[MI2P_DEPTH_ILOOP]; break;
    case MIlist::outof_loop: factor = v[MI2P_SFACT_OLOOP]; depth = v[MI2P_DEPTH_OLOOP]; break;
    default: factor = v[MI2P_SFACT_TRY]; depth = v[MI2P_DEPTH_TRY]; break;
  }
  if (factor < 1) {
    totals();
  } else {
    // With the defaults for in_loop, factor 10 and total 4096, a root of 300 gives 3000, while a
    // root of 500 would give 5000 and is held to 4096.
    mia->_n_code_maximum = min32(int64_t(mia->_n_root_code) * factor, v[MI2P_TOTAL_CODE]);
    // Blocks get three more multiples than code: 20 root blocks with factor 2 allow 100.
    mia->_n_bb_maximum = min32(int64_t(mia->_n_root_bb) * (factor + 3), v[MI2P_TOTAL_BB]);
    mia->_n_maxstack_maximum = min32(int64_t(mia->_n_root_maxstack) * factor, v[MI2P_TOTAL_MAXSTACK]);
    mia->_n_nlocals_maximum = min32(int64_t(mia->_n_root_nlocals) * factor, v[MI2P_TOTAL_NLOCALS]);
  }
  mia->_depth_limit = depth;
}

bool estimates_over_limits(const MIainfoT *mia) {
  // An estimate equal to its maximum still fits.
  return mia->_n_estimated_code > mia->_n_code_maximum || mia->_n_estimated_bb > mia->_n_bb_maximum ||
         mia->_n_estimated_maxstack > mia->_n_maxstack_maximum ||
         mia->_n_estimated_nlocals > mia->_n_nlocals_maximum;
}

// Charges only the blocks of the guard test, not a callee body: 3 for an interface call, 2 for
// others.
void add_guard_blocks_to_estimates(MIainfoT *mia, const milist *r) {
  mia->_n_estimated_bb += (r->flags & MIL_CLASS_MASK) == MIL_CLASS_INTERFACE ? 3 : 2;
  if (mia->_n_estimated_maxstack < 0) mia->_n_estimated_maxstack = 0;
  if (mia->_n_estimated_nlocals < 0) mia->_n_estimated_nlocals = 0;
}

// Withdraws every site still in the list from inlining, put-back ones included. The nodes stay
// queued, so the caller still takes each site, and the traversal then returns early because
// MIL_CANDIDATE is gone.
void stop_inlining_for_size_limitation(MIfcT *list, MIainfoT *mia) {
  bool overflowed = false;
  for (MIfcnodeT *n = list->head; n; n = n->next) {
    milist *r = n->site;
    if (!r) continue;
    // 1.
    r->flags &= ~MIL_CANDIDATE;
    // 2. Guarded calls stay devirtualised while their guard blocks fit.
    if (r->flags & MIL_BINDABLE) {
      if (!(r->flags & MIL_NEEDS_GUARD)) {
        r->flags &= ~MIL_BINDABLE;
      } else if (overflowed || mia->_n_estimated_bb > mia->_n_bb_maximum) {
        // Once one guard fails to fit, all later ones lose their binding too. The test comes
        // before the charge, so the estimate may pass the maximum: at 1023 of 1024 an interface
        // site is kept, giving 1026, and the next one is refused.
        overflowed = true;
        r->flags &= ~MIL_BINDABLE;
      } else {
        add_guard_blocks_to_estimates(mia, r);
      }
    }
    // 3.
    milist_explain(r, EXPLAIN_TOTAL_SIZE);
  }
}

void analyze_ctree_front_cache(MIfcT *list, MIainfoT *mia, int size_check) {
  bool stopped = false;
  while (milist *r = front_cache_take(list, mia)) {
    // A site not yet ready keeps its place for a later sweep; the flipped parity prevents it from
    // being taken again here.
    if (!(r->flags2 & MIL2_READY)) {
      front_cache_put_back(list, r, mia);
      continue;
    }
    check_and_traverse_invocations_to_make_ctree(r, mia);
    // The check follows the traversal, so the site that crosses the limit is itself kept. The stop
    // runs once per call, and the loop then drains the remaining sites.
    if (size_check && !stopped && estimates_over_limits(mia)) {
      stopped = true;
      stop_inlining_for_size_limitation(list, mia);
    }
  }
}

void search_and_make_call_tree(MIainfoT *mia) {
  MIfcbundleT *b = &mia->_ctree_fcb;
  // 1, 2, 3.
  start_estimates(mia);
  MIfcT *lists[5] = {&b->mcc, &b->in_loop, &b->outof_loop, &b->in_try, &b->tiny};
  const MIlist kinds[5] = {MIlist::mcc, MIlist::in_loop, MIlist::outof_loop, MIlist::in_try, MIlist::tiny};
  // Parities must be aligned before the first take, or sites put back in an earlier run would look
  // like finished work.
  for (MIfcT *l : lists) front_cache_sync_parity(l);
  // Waiting sites are examined only here, before the sweeps. Copies that start waiting during the
  // sweeps stay there until the next run.
  check_waiting_cache(b, mia);
  // 4. Sweeps in kind order until no list has work of its parity.
  for (;;) {
    // Processing one list can push copied sites into any other, so the rounds repeat until a full
    // round finds no work.
    bool any = false;
    for (int k = 0; k < 5; k++) {
      MIfcT *list = lists[k];
      if (!front_cache_has_work(list)) continue;
      any = true;
      set_limits_for_list(mia, kinds[k]);
      if (kinds[k] == MIlist::mcc) {
        analyze_ctree_front_cache(list, mia, 1);
      } else if (kinds[k] == MIlist::tiny) {
        analyze_ctree_front_cache(list, mia, 0);  // tiny callees are never stopped for size
      } else {
        // Estimates carry over from lists with larger budgets, so this list's budget may be spent
        // before its first site is taken.
        if (estimates_over_limits(mia)) stop_inlining_for_size_limitation(list, mia);
        analyze_ctree_front_cache(list, mia, 1);
      }
    }
    if (!any) break;
  }
}

void check_and_traverse_invocations_to_make_ctree(milist *r, MIainfoT *mia) {
  // Tests run before anything is built, and each refusal clears MIL_CANDIDATE and notes a reason.
  // N is the node of the method containing the site, and T is read before r->target is changed to
  // a summary.
  minfo *mi = mia->_method_info;
  MImctT *N = r->node;
  MethodBlock *T = milist_target_mb(r);
  // 1.
  if ((r->flags & MIL_BINDABLE) && !(r->flags2 & MIL2_CONTEXT_MB))
    set_a_context_specific_info_of_invocation_using_mb(r, T, N->summary, mia);
  // 2.
  if (!(r->flags & MIL_CANDIDATE) || !T) return;
  // 3. A call of the root itself is the recursive phase's.
  if (r->flags & MIL_SELF_RECURSIVE) {
    // Points at the root's embedded summary and adds no node, so recursion does not unroll into
    // the tree here.
    r->target = &mia->_misinfo;
    r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MISINFO;
    return;
  }
  // 4, 5, 6.
  const uint64_t tf = mb_flags(T);
  // A mostly overridden method is accepted only if the site has a profile.
  if ((tf & MBJ_INLINING_OFF) || (!r->profile && (tf & MBJ_MOSTLY_OVERRIDDEN))) {
    r->flags &= ~MIL_CANDIDATE;
    milist_explain(r, EXPLAIN_NOT_INLINABLE);
    return;
  }
  // These sites remain candidates but get no summary, node or charge to the estimates.
  if (r->flags & (MIL_TRIVIAL | MIL_TINY_BY_FLAG)) return;
  // The test is on the caller's depth, with the root at 0. Under a limit of 3, a caller at depth 3
  // may still add a callee at depth 4, whose own sites are then refused.
  if (N->depth > mia->_depth_limit) {
    r->flags &= ~MIL_CANDIDATE;
    milist_explain(r, EXPLAIN_DEPTH);
    return;
  }
  // 7. The callee's summary, made once per compilation.
  MIsinfoT *S = search_existing_misinfo(mi, T);
  if (!S) {
    if (mia->_crinfo) mia->_crinfo->active_call_contexts = nullptr;
    S = mi_prescan_a_method(mi, T, N->summary, N, mia->_ee);
    if (!S) {
      r->flags &= ~MIL_CANDIDATE;
      milist_explain(r, EXPLAIN_NO_SUMMARY);
      return;
    }
    // Done only for a summary just made, because later sites share the result.
    if (S->callee) cut_bb_after_inlining_candidate_invocations_by_misinfo(S);
  }
  // 8, 9.
  r->target = S;
  // These bits tell what r->target points to, so both must change together; a reader with the old
  // bits would misinterpret the pointer.
  r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MISINFO;
  check_context_specific_info_of_normal_invocation_using_misinfo(r, S, mia);
  // 10. The arguments' conversion table.
  if (!(r->flags2 & MIL2_PARAM_DONE) && (r->flags & (MIL_NEEDS_GUARD | MIL_CANDIDATE))) {
    // A guarded site gets its table even if it is no longer a candidate. MIL2_PARAM_DONE prevents
    // a second analysis.
    parameter_analysis_for_lvar_table(r, N->summary, mia);
    milist *E = N->site;
    // E is the call site through which the enclosing method was reached, and is null for the root.
    // If E is already done, r's table is updated with E's conversions.
    if ((r->flags & MIL_BINDABLE) && !(r->flags2 & MIL2_RENUMBERED) && E && (E->flags & MIL_DONE) &&
        E->param)
      update_a_convtbl_for_inlining(r, E, E->param->base, N->summary->mb->args_size,
                                    E->param->conv_flags, E->param->conv_values, 1);
  }
  // 11.
  if (!(r->flags & MIL_CANDIDATE)) {
    // The site lost its candidacy in the checks above but stays bound behind a guard, so only the
    // guard is charged.
    if ((r->flags & MIL_NEEDS_GUARD) && (r->flags & MIL_BINDABLE)) add_guard_blocks_to_estimates(mia, r);
    return;
  }
  // 12a. The callee's own sites below a new node.
  if (S->callee) {
    // The summary is shared by all sites calling this method, so this analysis runs on first use
    // only; copies made later start from its results.
    if (!(S->attr & MIS_PARAM_DONE)) {
      if (S->attr & MIS_LOOPS) detect_invocations_within_loop(S, mia);
      parameter_analysis_on_bytecode_for_common_information(S, mia);
      S->attr |= MIS_PARAM_DONE;
    }
    MImctT *M = allocate_mct_node(r, S, N, mia);
    milist *copies = duplicate_callee_list_to_milist(S, M, mia);
    // The frame-free walk descends through r->param->callees, so a site without param is not
    // entered there.
    if (r->param) r->param->callees = copies;
    M->callees = copies;
    M->call_context = r->profile;
    auto *entry = static_cast<mccinfo *>(r->profile);
    // The profile entry's sub-entries are handed down before registration, because the choice of
    // list reads each copy's flags and profile.
    set_context_specific_info_of_invocation_using_mb(copies, S, entry ? entry->sub : nullptr, mia);
    if (r->flags & MIL_CANDIDATE) register_milist_to_front_cache(copies, &mia->_ctree_fcb, mia, 1);
  }
  // 12b. Estimates.
  mia->_n_estimated_code += S->n_code;
  // Code and blocks add up over all inlined bodies, but stack and locals grow only to the largest
  // sum of caller and callee. If the caller needs 5 slots and two callees need 8 each, the
  // estimate is 13, not 21.
  mia->_n_estimated_bb += S->n_bb;
  mia->_n_estimated_maxstack = max32(mia->_n_estimated_maxstack, int64_t(T->maxstack) + N->maxstack);
  mia->_n_estimated_nlocals = max32(mia->_n_estimated_nlocals, int64_t(T->nlocals) + N->nlocals);
  if (r->flags & MIL_NEEDS_GUARD) add_guard_blocks_to_estimates(mia, r);
  // 12c.
  add_a_misinfo_to_caller_list(mi, N->summary, S);
}

// Links a node for S under N as its newest child. A guard or a synchronized method affects
// everything below it, so those two flags are inherited from N; the try and loop flags come from
// the site alone.
MImctT *allocate_mct_node(milist *r, MIsinfoT *S, MImctT *N, MIainfoT *mia) {
  auto *M = static_cast<MImctT *>(jit_wmem_alloc(1, mia->_pool, sizeof(MImctT)));
  memset(M, 0, sizeof *M);
  M->depth = int16_t(N->depth + 1);
  M->summary = S;
  M->maxstack = S->mb->maxstack;
  M->nlocals = S->mb->nlocals;
  M->site = r;
  M->parent = N;
  M->supplement = 0xfffe;
  uint16_t f = 0;
  if ((N->flags & MCT_GUARDED) || (r->flags & MIL_NEEDS_GUARD)) f |= MCT_GUARDED;
  if (r->flags2 & MIL2_IN_TRY) f |= MCT_IN_TRY;
  if (r->flags & MIL_IN_LOOP) f |= MCT_IN_LOOP;
  if ((N->flags & MCT_IN_SYNC) || (S->mb->access & ACC_SYNCHRONIZED)) f |= MCT_IN_SYNC;
  M->flags = f;
  M->next = N->children;
  N->children = M;
  return M;
}

// ---- The frame-free walk ----

void reflect_callee_info_in_the_caller(MIainfoT *mia) {
  MImctT *root = &mia->_root_mct;
  // Without callees nothing is judged, and MIA_ROOT_FRAME is left as it was.
  if (!root->callees) return;
  // 1.
  MIstackT *top = new_frame(mia);
  // An explicit stack replaces recursion: each frame holds a node and the next site to visit. A
  // node is judged when its cursor runs out, so callees are settled before their callers.
  top->node = root;
  top->cursor = root->callees;
  mia->_mistack_queue_head = top;
  while ((top = mia->_mistack_queue_head)) {
    // 2.
    if (milist *r = top->cursor) {
      // The cursor moves on before a child frame is pushed, so the walk resumes after r instead of
      // entering it again.
      top->cursor = r->next;
      const MethodBlock *t = milist_target_mb(r);
      if (r->param && r->param->callees && t && !(mb_flags(t) & MBJ_FRAME_FREE)) {
        MIstackT *f = new_frame(mia);
        // All copies in one list share the callee's node, so the first one supplies it.
        f->node = r->param->callees->node;
        f->cursor = r->param->callees;
        f->next = top;
        mia->_mistack_queue_head = f;
        if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO)
          static_cast<MIsinfoT *>(r->target)->attr |= MIS_CTREE_REACHED;
      }
      continue;
    }
    // 3.
    MImctT *node = top->node;
    // The verdict belongs to the method, so a method that already carries either flag is not
    // judged again, even at another node.
    if (node && node->summary && !(mb_flags(node->summary->mb) & (MBJ_FRAME_FREE | MBJ_NEEDS_FRAMES)))
      reflect_a_list_of_callee_info_in_the_caller(node, mia);
    mia->_mistack_queue_head = top->next;
    // Frames are recycled through the unused list, so new allocations are bounded by the greatest
    // depth of the walk.
    top->next = mia->_unused_queue_head;
    mia->_unused_queue_head = top;
  }
  // 4.
  if (!(mb_flags(mia->_method_info->mb) & MBJ_FRAME_FREE)) mia->_attr |= MIA_ROOT_FRAME;
}

// Has three outcomes: needs frames, frame-free, or undecided with neither flag set. The undecided
// case arises when a callee has no verdict or an unresolved string is present but nothing demands
// a frame. A method without sites starts as free and is decided by its summary's attributes alone.
void reflect_a_list_of_callee_info_in_the_caller(MImctT *node, MIainfoT *mia) {
  (void)mia;
  bool free = true, needs = false;
  MethodBlock *own = node->summary->mb;
  for (milist *r = node->callees; r; r = r->next) {
    // A call of the root itself does not count against being free; it only marks the node.
    if (r->flags & MIL_SELF_RECURSIVE) {
      node->flags |= MCT_RECURSION;
      continue;
    }
    if (node->flags & MCT_RECURSION) set_mb_flag(own, MBJ_RECURSIVE);
    const MethodBlock *t = milist_target_mb(r);
    // An unknown target reads as no flags, so it blocks the free verdict without forcing frames.
    const uint64_t tf = t ? mb_flags(t) : 0;
    if (tf & MBJ_NEEDS_FRAMES) {
      r->flags |= MIL_NEEDS_FRAME;
      free = false;
      needs = true;
    } else if (!(tf & MBJ_FRAME_FREE)) {
      r->flags |= MIL_NEEDS_FRAME;
      free = false;
    }
  }
  const MIsinfoT *A = node->summary;
  if (A->attr & MIS_UNRESOLVED_STRING) free = false;
  if (A->attr & MIS_MAY_THROW) needs = true;
  // Needing frames wins over free: a method whose callees are all frame-free but which may throw
  // still gets MBJ_NEEDS_FRAMES.
  if (needs) set_mb_flag(own, MBJ_NEEDS_FRAMES);
  else if (free) set_mb_flag(own, MBJ_FRAME_FREE);
}
