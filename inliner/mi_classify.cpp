// Classification of call sites and the block cuts after them. Every site that the call tree reached
// gets a classification (inline, inline as a tiny method, devirtualise only, or leave the call),
// under the depth limits and size budgets of the tree construction, after its context and the
// compile options are checked again and guards that became unnecessary are dropped. The sites to
// inline or devirtualise end their block and are queued for the inlining phase.
#include "bbattr.h"
#include "frontend/call_sites.h"
#include "host/class_utils.h"
#include "host/options.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/context.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

uint64_t mb_flags(const MethodBlock *m) { return m ? __atomic_load_n(&m->jit_flags, __ATOMIC_RELAXED) : 0; }

uint32_t saved(const MIainfoT *mia, int word) { return mia->_crinfo ? mia->_crinfo->options[word] : 0; }

// Clears the named first-word bits and records code e (while the code may still be replaced).
void refuse(milist *r, uint32_t bits, uint32_t e) {
  // The choice of bits decides what remains possible: clearing only MIL_CANDIDATE leaves
  // MIL_BINDABLE in place, so a guarded site can still end as MIC_DEVIRTUALIZE.
  r->flags &= ~bits;
  milist_explain(r, e);
}

// The invocation attribute of a site located by its block, or null.
cattr *invocation_of(const milist *r, const minfo *mi) {
  // Block and position are meaningful only for sites not located by pc. Both are range-checked, so
  // a site without a usable attribute gives null, which callers must expect.
  if (r->flags & MIL_BY_PC) return nullptr;
  if (r->block < 0 || uint32_t(r->block) >= mi->n_bb) return nullptr;
  const bbattr *b = mi->bbattr[r->block];
  if (!b || r->position < 0 || uint32_t(r->position) >= b->n_cattr) return nullptr;
  return b->cattr[r->position];
}

bool receiver_loader_in_block(const milist *r) {
  const MIparamT *p = r->param;
  // The position is read as a signed 16-bit number, so 0xffff is -1 and means that the receiver
  // has no loader in the block.
  return p && p->np > 0 && int16_t(p->locations[0].position) >= 0;
}

// The candidate class of a devirtualised site, through its interlocking-guard record.
ClassBlock *candidate_class(const milist *r) {
  // The candidate field holds either a class or a guard record, and MIL2_ILG alone tells which.
  // Casting without testing the bit would read one type as the other.
  if (r->flags2 & MIL2_ILG) {
    const auto *g = static_cast<const MIilgT *>(r->candidate);
    return g ? static_cast<ClassBlock *>(g->candidate) : nullptr;
  }
  return static_cast<ClassBlock *>(r->candidate);
}

// The site becomes a direct call of its target: kind 4, non-virtual, the other status bits kept
// within 0xfe800000 and 0xffff0; the attribute follows.
void make_direct(milist *r, MIainfoT *mia) {
  // The flags are written before the attribute because the rewrite reads MIL_TRIVIAL from them.
  r->flags = (r->flags & (0xfe800000u | 0xffff0u)) | INVOKE_DIRECT | MIL_CLASS_NONVIRTUAL;
  rewrite_invocation_to_direct_call(r, mia);
}

// The preexistence rewrite: the guard is dropped because the receiver existed before the call.
void preexistence_rewrite(milist *r, MIainfoT *mia) {
  // The target and its candidate class are registered with the method before the guard goes. The
  // explanation is reset so that an earlier refusal does not stay on a site that is now bound.
  MethodBlock *t = milist_target_mb(r);
  regist_preexistence_method(mia->_method_info, t, candidate_class(r));
  r->explanation = 0;
  make_direct(r, mia);
  r->flags2 |= MIL2_REWRITTEN;
}

}  // namespace

// Without an attribute or a target nothing is changed here, so a site located by pc keeps just the
// new flags its caller gave it.
void rewrite_invocation_to_direct_call(milist *r, MIainfoT *mia) {
  cattr *ca = invocation_of(r, mia->_method_info);
  MethodBlock *t = milist_target_mb(r);
  if (!ca || !t) return;
  ca->constant = reinterpret_cast<uint64_t>(t);
  ca->ref = reinterpret_cast<uint64_t>(t->clazz);
  ca->subop_h0 = 0;
  cattr_set_kind(ca, INVOKE_DIRECT);
  if (r->flags & MIL_TRIVIAL) ca->word0 |= CA_INVOKE_MILIST;
}

// ---- Block cuts ----

void set_bb_mark_and_update_misinfo(milist *r, MIsinfoT *S) {
  // The new block starts right after the call instruction: an interface call takes 5 bytes and the
  // others 3, so a call at pc 10 cuts at 15 or 13. A position that is already a leader is left
  // alone, which keeps n_bb from counting a block twice.
  const uint32_t p = r->pc + ((r->flags2 & MIL2_INTERFACE) ? 5 : 3);
  if (!S || !S->leaders || p > S->mb->code_length || mis_bit(S->leaders, p)) return;
  mis_set_bit(S->leaders, p);
  mis_set_bit(S->reached, p);
  S->n_bb++;
}

void cut_bb_after_inlining_candidate_invocations_by_misinfo(MIsinfoT *S) {
  for (milist *r = S->callee; r; r = r->next)
    if (r->flags & MIL_CUT_AT_PRESCAN) set_bb_mark_and_update_misinfo(r, S);
}

void cut_bb_after_inlining_candidate_invocations(milist *list) {
  for (milist *r = list; r; r = r->next) {
    if (!(r->flags & MIL_BINDABLE)) continue;
    // Trivial and tiny-by-flag callees are expanded in place and need no cut of their own. A guard
    // brings blocks with it, so a guarded site is cut even when its callee is one of these.
    const bool body = (r->flags & MIL_CANDIDATE) && !(r->flags & (MIL_TINY_BY_FLAG | MIL_TRIVIAL));
    if ((body || (r->flags & MIL_NEEDS_GUARD)) && r->node)
      set_bb_mark_and_update_misinfo(r, r->node->summary);
  }
}

void cut_bb_after_invocation(MIfcT *list, MIainfoT *) {
  for (MIfcnodeT *n = list->head; n; n = n->next)
    if (n->site && (n->site->flags & MIL_BINDABLE) && n->site->node)
      set_bb_mark_and_update_misinfo(n->site, n->site->node->summary);
}

// One guard block that is still alive is enough for 0. A missing record or an empty block list
// counts as fully eliminated.
int are_all_the_interlocking_guards_eliminated(milist *r, MIainfoT *) {
  const auto *g = static_cast<const MIilgT *>(r->candidate);
  if (!g) return 1;
  for (const MIilg_node *n = g->blocks; n; n = n->next)
    if (n->block && !(n->block->flags & BB_DELETED)) return 0;
  return 1;
}

// ---- Classification ----

int classify_normal_invocations(MIainfoT *mia) {
  // The five lists are visited in fixed order, profiled sites first and tiny ones last, and the
  // round repeats until none has work. One pass is not enough, because classifying a site can
  // register the call sites inside its callee in these same lists.
  MIfcbundleT *b = &mia->_classify_fcb;
  // 1, 2.
  start_estimates(mia);
  MIfcT *lists[5] = {&b->mcc, &b->in_loop, &b->outof_loop, &b->in_try, &b->tiny};
  const MIlist kinds[5] = {MIlist::mcc, MIlist::in_loop, MIlist::outof_loop, MIlist::in_try, MIlist::tiny};
  for (MIfcT *l : lists) front_cache_sync_parity(l);
  check_waiting_cache(b, mia);
  // 3.
  int found = 0;
  for (;;) {
    bool any = false;
    for (int k = 0; k < 5; k++) {
      MIfcT *list = lists[k];
      if (!front_cache_has_work(list)) continue;
      any = true;
      // The limits are switched before the size test, so the estimates are judged by those of the
      // list about to be processed. A list that is already too large is stopped first, and what is
      // left in it is still taken.
      set_limits_for_list(mia, kinds[k]);
      if (estimates_over_limits(mia)) stop_inlining_for_size_limitation(list, mia);
      found |= classify_normal_invocations_of_front_cache(list, mia, 1);
    }
    if (!any) break;
  }
  // 4.
  if (b->rec.head) cut_bb_after_invocation(&b->rec, mia);
  return found;
}

// Returns 1 if at least one site was given a class other than MIC_NOT_INLINED. The estimates grow
// with the sites taken, so they are tested again after each classified or rejected one.
int classify_normal_invocations_of_front_cache(MIfcT *list, MIainfoT *mia, int size_check) {
  int result = 0;
  bool stopped = false;
  while (milist *r = front_cache_take(list, mia)) {
    if (!(r->flags2 & MIL2_READY)) {
      front_cache_put_back(list, r, mia);
      continue;
    }
    if (classify_a_normal_invocations(r, mia)) {
      result = 1;
      // Sites inside the callee enter the lists only once the callee's own site has been accepted,
      // so nothing below a rejected call is considered.
      if (r->param && r->param->callees)
        register_milist_to_front_cache(r->param->callees, &mia->_classify_fcb, mia, 1);
    }
    if (size_check && !stopped && estimates_over_limits(mia)) {
      // The flag limits the stop to once per run, although the estimates stay over the limit for
      // the sites that follow.
      stopped = true;
      stop_inlining_for_size_limitation(list, mia);
    }
  }
  return result;
}

// Returns 0 when the call is left as it is and 1 when it is inlined, expanded or devirtualised.
// The context rules come first because they can clear the candidate mark that the later steps
// read; the class is chosen only after the last rule that can change the flags.
int classify_a_normal_invocations(milist *r, MIainfoT *mia) {
  minfo *mi = mia->_method_info;
  MImctT *N = r->node;
  MethodBlock *t = milist_target_mb(r);
  const bool by_block = !(r->flags & MIL_BY_PC);
  // 1, 2. Context rules not applied yet.
  if ((r->flags & MIL_BINDABLE) && !(r->flags2 & MIL2_CONTEXT_MB))
    set_a_context_specific_info_of_invocation_using_mb(r, t, N ? N->summary : nullptr, mia);
  if ((r->flags & (MIL_BINDABLE | MIL_TARGET_MASK)) == (MIL_BINDABLE | MIL_TARGET_MISINFO) &&
      !(r->flags2 & MIL2_CONTEXT_MISINFO))
    check_context_specific_info_of_normal_invocation_using_misinfo(r, static_cast<MIsinfoT *>(r->target), mia);
  // 3. A guarded trivial expansion whose receiver preexists loses its guard.
  if ((r->flags2 & MIL2_TRIVIAL_ON_CATTR) && (r->flags & MIL_NEEDS_GUARD) && by_block &&
      is_preexistence_invocation(r, mia)) {
    // Done ahead of the guard rules so that the site keeps its trivial expansion. The same rewrite
    // in 8c takes that expansion away.
    preexistence_rewrite(r, mia);
    r->flags |= MIL_INLINABLE_MARKS;
  }
  // 4, 5.
  if (!(r->flags & MIL_BINDABLE)) {
    milist_set_class(r, MIC_NOT_INLINED);
    return 0;
  }
  if (by_block && r->block >= 0 && uint32_t(r->block) < mi->n_bb &&
      (mi->bbattr[r->block]->flags & BB_DELETED)) {
    milist_set_class(r, MIC_NOT_INLINED);
    refuse(r, MIL_INLINABLE_MARKS, EXPLAIN_UNREACHABLE);
    return 0;
  }
  // 6, 7.
  if (N && N->depth > mia->_depth_limit) refuse(r, MIL_CANDIDATE, EXPLAIN_DEPTH);
  const bool frame_free = (mb_flags(t) & MBJ_FRAME_FREE) != 0;
  if (!frame_free && (saved(mia, 0) & OPT0_NMI_FRAMEINFO)) refuse(r, MIL_CANDIDATE, EXPLAIN_OPTION);
  // 8a.
  if (r->flags & MIL_CANDIDATE) {
    if (!frame_free && (saved(mia, 0) & OPT0_NMI_NESTEDVIRTUAL)) {
      refuse(r, MIL_CANDIDATE, EXPLAIN_NESTED_VIRTUAL_OPTION);
    } else if (r->param && r->param->conv_flags && (r->flags & MIL_CLASS_MASK) &&
               (r->param->conv_flags[0] & CONV_CONSTANT)) {
      refuse(r, MIL_CANDIDATE, EXPLAIN_NULL_RECEIVER);
    }
  }
  // 8b.
  if ((r->flags & (MIL_CLASS_MASK | MIL_CANDIDATE)) == MIL_CLASS_INTERFACE &&
      mi2_flag_set(mia->_control_flags, MI2C_SW4A_DVIR_UNINLINED_INTERFACE))
    refuse(r, MIL_INLINABLE_MARKS, EXPLAIN_INTERFACE_NOT_INLINED);
  // 8c. Guards.
  if (r->flags & MIL_NEEDS_GUARD) {
    // In these three cases the guard examines the receiver, so its loader must be found in the
    // block. The branches exclude each other: a site refused for its receiver is not tried for
    // preexistence.
    const bool tests_receiver = (optionsSet[0] && queryOption("NCHA")) ||
                                (saved(mia, 0) & OPT0_NMI_CHAPATCH) || (r->flags & MIL_HALF_DEVIRT);
    if (tests_receiver && by_block && !receiver_loader_in_block(r)) {
      refuse(r, MIL_INLINABLE_MARKS, EXPLAIN_RECEIVER_ON_STACK);
    } else if ((r->flags & (MIL_HALF_DEVIRT | MIL_CLASS_MASK)) == (MIL_HALF_DEVIRT | MIL_CLASS_INTERFACE)) {
      refuse(r, MIL_INLINABLE_MARKS, EXPLAIN_INTERFACE_NOT_DEVIRTUALIZED);
    } else if (!(saved(mia, 0) & OPT0_NMI_CLASSFLOW) && !(saved(mia, 1) & OPT1_NPREEXISTENCE) &&
               by_block && is_preexistence_invocation(r, mia)) {
      preexistence_rewrite(r, mia);
      if (r->flags2 & MIL2_TRIVIAL_ON_CATTR) {
        // Without the trivial mark, 8d also drops the candidate mark, unless the target is a
        // summary or the callee is tiny by flag. The site then remains a plain direct call.
        r->flags = (r->flags & ~MIL_TRIVIAL) | MIL_INLINABLE_MARKS;
        r->flags2 &= ~MIL2_TRIVIAL_ON_CATTR;
      }
    } else if ((r->flags2 & MIL2_ILG) && are_all_the_interlocking_guards_eliminated(r, mia)) {
      make_direct(r, mia);
    }
  }
  // 8d. Only summaries are inlined as bodies; trivial and tiny-by-flag callees are expanded.
  if ((r->flags & MIL_CANDIDATE) && (r->flags & MIL_TARGET_MASK) != MIL_TARGET_MISINFO &&
      !(r->flags & (MIL_TINY_BY_FLAG | MIL_TRIVIAL)))
    r->flags &= ~MIL_CANDIDATE;
  // 8e.
  if (!(r->flags & MIL_BINDABLE)) {
    milist_set_class(r, MIC_NOT_INLINED);
    return 0;
  }
  uint32_t c;
  if (!(r->flags & MIL_CANDIDATE)) {
    // 8f.
    if (!(r->flags & MIL_NEEDS_GUARD)) {
      // With neither a body to inline nor a guard to place, the call already goes straight to its
      // target and there is nothing left to do.
      milist_set_class(r, MIC_NOT_INLINED);
      return 0;
    }
    c = MIC_DEVIRTUALIZE;
    add_guard_blocks_to_estimates(mia, r);
  } else if ((r->flags & MIL_TINY_EXTRA) && !(r->flags & MIL_NEEDS_GUARD)) {
    // 8g.
    c = MIC_TINY;
    milist_explain(r, EXPLAIN_INLINED);
  } else {
    c = MIC_INLINE;
    if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO) {
      const auto *S = static_cast<const MIsinfoT *>(r->target);
      mia->_n_estimated_code += S->n_code;
      mia->_n_estimated_bb += S->n_bb;
      // Code and blocks add up over all inlined sites, but stack and locals only need the deepest
      // chain. With 4 slots at the node and 3 in the callee the need is 7, which raises an
      // estimate of 5 and leaves one of 9 alone.
      const int64_t stack = int64_t(t->maxstack) + (N ? N->maxstack : 0);
      const int64_t locals = int64_t(t->nlocals) + (N ? N->nlocals : 0);
      if (stack > mia->_n_estimated_maxstack) mia->_n_estimated_maxstack = int32_t(stack);
      if (locals > mia->_n_estimated_nlocals) mia->_n_estimated_nlocals = int32_t(locals);
    }
    if (r->flags & MIL_NEEDS_GUARD) add_guard_blocks_to_estimates(mia, r);
    milist_explain(r, EXPLAIN_INLINED);
  }
  milist_set_class(r, c);
  // 9.
  if (c == MIC_INLINE || c == MIC_DEVIRTUALIZE) {
    // MIC_TINY sites are neither cut nor queued, since the inlining phase receives only bodies and
    // guarded calls through this queue.
    if (N) set_bb_mark_and_update_misinfo(r, N->summary);
    register_a_milist_to_front_cache(r, &mia->_inline_fcb, mia, 0);
  }
  return 1;
}
