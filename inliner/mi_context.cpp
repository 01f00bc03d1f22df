// Call-context profiles and the context rules of call sites.
#include "inliner/context.h"

#include <cstring>

#include "host/cha.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/versions.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

uint64_t mb_flags(const MethodBlock *m) { return m ? __atomic_load_n(&m->jit_flags, __ATOMIC_RELAXED) : 0; }
void set_mb_flag(MethodBlock *m, uint64_t f) {
  // A null method is ignored, so the recursion marks can be set without knowing whether a
  // containing summary exists.
  if (m) __atomic_fetch_or(&m->jit_flags, f, __ATOMIC_RELAXED);
}

uint32_t saved(const crinfo *request, int word) { return request ? request->options[word] : 0; }

// queryOption is asked only when options were given at all.
bool option_on(const char *name) { return optionsSet[0] && queryOption(name); }

mccinfo *active(const crinfo *request) {
  return request ? static_cast<mccinfo *>(request->active_call_contexts) : nullptr;
}

bool has_handlers(const MethodBlock *m) { return m && m->exception_table_length != 0; }
bool is_sync(const MethodBlock *m) { return m && (m->access & ACC_SYNCHRONIZED); }
// A method of a final class counts as final too, because it cannot be overridden. Unlike its
// neighbours this test needs a non-null method.
bool is_final(const MethodBlock *m) {
  return (m->access & ACC_FINAL) || (m->clazz && (m->clazz->access & ACC_FINAL));
}

// The thread's allocation-class mode.
bool alloc_mode_on() {
  // A host without the vamo_EE entry, or without an environment, counts as having the mode off.
  auto *ee = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  return ee && ee->mode_word != 0;
}

bool different_alloc_types(const ClassBlock *a, const ClassBlock *b) {
  // The order of the arguments matters: type 3 is exempt only as the second one. Types 1 and 3 are
  // compatible, while 3 and 1 are not, so the caller's class goes first.
  return a && b && a->alloc_type != b->alloc_type && b->alloc_type != 3;
}

int initial_threshold(MethodBlock *m) {
  // Without the host entry the result is -1, which keeps the comparisons with 0 below from
  // succeeding.
  return vamo_getInitialMMIThreshold ? vamo_getInitialMMIThreshold(vamo_EE ? vamo_EE() : nullptr, m) : -1;
}

// Refusing clears the candidate mark; dropping also the tiny and trivial marks and the expansion
// mark.
void refuse(milist *r, uint32_t e) {
  r->flags &= ~MIL_CANDIDATE;
  milist_explain(r, e);
}
// Stronger than refuse: the callee may not be expanded as a tiny or trivial method either. The
// bindable mark is untouched, so the call can still be bound to its target.
void drop(milist *r, uint32_t e) {
  r->flags &= ~(MIL_CANDIDATE | MIL_TINY_BY_FLAG | MIL_TRIVIAL);
  r->flags2 &= ~MIL2_REWRITTEN;
  milist_explain(r, e);
}

bool in_try(const milist *r) { return r->flags2 & MIL2_IN_TRY; }
bool in_loop(const milist *r) { return r->flags & MIL_IN_LOOP; }
bool in_sync(const milist *r) { return r->flags2 & MIL2_IN_SYNC; }

MethodBlock *root_method(const MIainfoT *mia) {
  return mia->_crinfo && mia->_crinfo->mb ? mia->_crinfo->mb : mia->_method_info->mb;
}

}  // namespace

// ---- Profile entries ----

mccinfo *search_mb_from_mccinfo(MethodBlock *mb, int32_t pc, mccinfo *first) {
  // An entry with a negative site stands for the method at whatever pc it is called. For pc 12,
  // entries with site 12 or -1 match and one with site 20 does not; the first match in list order
  // wins.
  for (mccinfo *e = first; e; e = e->next)
    if (e->mb == mb && (e->site == pc || e->site < 0)) return e;
  return nullptr;
}

// A quick filter before the costlier search. An equal pc is enough by itself, whichever method the
// entry names. An entry without a pc is compared by name and signature but not by class, so an
// overriding method in a subclass passes as well.
int exist_mcc_by_pc_and_signature(int32_t pc, const char *name, const char *signature,
                                  mccinfo *first) {
  for (mccinfo *e = first; e; e = e->next) {
    if (e->site == pc) return 1;
    if (e->site < 0 && e->mb && e->mb->name && e->mb->signature && name && signature &&
        strcmp(e->mb->name, name) == 0 && strcmp(e->mb->signature, signature) == 0)
      return 1;
  }
  return 0;
}

// The entry stored in the site is the lasting effect: a site with a profile is later excused from
// the size limits, the recursion rules and several context rules.
int check_mcc_info(MethodBlock *mb, int32_t pc, milist *site, crinfo *request) {
  mccinfo *e = search_mb_from_mccinfo(mb, pc, active(request));
  if (!e) return 0;
  if (site) site->profile = e;
  return 1;
}

// The profile must single out one candidate. If two overriding methods both have a matching entry
// the choice is ambiguous, so the result is null and the site keeps its old profile.
MethodBlock *get_target_mb_on_mccinfo(void *candidates, int32_t pc, int *, crinfo *request,
                                      milist *site) {
  MethodBlock *found = nullptr;
  mccinfo *entry = nullptr;
  int n = 0;
  for (auto *c = static_cast<CHTravNode *>(candidates); c; c = c->next) {
    if (!c->method) continue;
    if (mccinfo *e = search_mb_from_mccinfo(c->method, pc, active(request))) {
      n++;
      found = c->method;
      entry = e;
    }
  }
  if (n != 1) return nullptr;
  if (site) site->profile = entry;
  return found;
}

// ---- Targets of virtual and interface calls ----

MethodBlock *get_half_devitrualized_target_method(MethodBlock *mb, int32_t pc, int *guard,
                                                  crinfo *request, w_pool_ctrl *pool, milist *site) {
  // 1.
  ClassBlock *cls = mb->clazz;
  // A guarded site may already know a more precise class than the one declaring the method.
  // Binding from that class can succeed where the declaring class would be too general.
  if (site && (site->flags & MIL_NEEDS_GUARD) && site->candidate) {
    if (site->flags2 & MIL2_ILG) {
      auto *g = static_cast<MIilgT *>(site->candidate);
      if (g->candidate) cls = static_cast<ClassBlock *>(g->candidate);
    } else {
      cls = static_cast<ClassBlock *>(site->candidate);
    }
  }
  MethodBlock *bound = jit_compile_stages.IsDirectBind(nullptr, cls, mb);
  const uint32_t opt0 = saved(request, 0);
  // 2.
  if (bound == mb) {
    if (mb->access & ACC_ABSTRACT) return nullptr;
    // A profile entry outweighs the wish for a guard: the method is returned even with *guard set,
    // whereas without an entry a set guard means null.
    if (!(opt0 & OPT0_NMI_USE_MCCINFO) && active(request)) {
      if (mccinfo *e = search_mb_from_mccinfo(mb, pc, active(request))) {
        if (site) site->profile = e;
        return mb;
      }
    }
    return *guard ? nullptr : mb;
  }
  // 3, 4.
  if ((opt0 & OPT0_NMI_HALFDEVIRTUAL) || !active(request)) return nullptr;
  // The node buffer lives on this stack frame, so the list must not be kept after the return.
  CHTravNode nodes[10];
  int status = 0;
  CHTravNode *list = CHTravInit(mb, pool, 10, nodes, 0, &status);
  if (!list) return nullptr;
  MethodBlock *t = nullptr;
  // If the profile names one overriding method, that becomes the target; with none or several, the
  // method itself is taken. Either way the choice is a guess about the receiver, so a guard is
  // required.
  if (!(opt0 & OPT0_NMI_USE_MCCINFO)) t = get_target_mb_on_mccinfo(list, pc, guard, request, site);
  if (!t) t = mb;
  *guard = 1;
  return t;
}

// *guard is filled in before the helper runs because the helper reads it: a guard demanded here
// makes it refuse a bound method that has no profile. Afterwards *guard tells the caller whether
// the returned target needs a test. Null means that the call stays virtual.
MethodBlock *get_target_method_of_vinvoke(MethodBlock *mb, int32_t pc, int *guard, crinfo *request,
                                          w_pool_ctrl *pool, milist *site) {
  // 1.
  *guard = option_on("NCHA") || (saved(request, 0) & OPT0_NMI_CHAPATCH) ||
           (initial_threshold(mb) == 0 && is_mostly_ovverriden_method(mb));
  // 2.
  MethodBlock *t = get_half_devitrualized_target_method(mb, pc, guard, request, pool, site);
  // 3. A call of the root from itself stays the root, behind a test.
  if (!(site && site->profile) && t != mb && request && mb == request->mb) {
    t = mb;
    *guard = 1;
  }
  // 4.
  if (t && (t->access & ACC_STATIC)) {
    // Static and abstract results are turned into null here, so callers can use a non-null result
    // as a callable instance method.
    if (site) milist_explain(site, EXPLAIN_NOT_INLINABLE_KIND);
    t = nullptr;
  } else if (t && (t->access & ACC_ABSTRACT)) {
    t = nullptr;
  }
  if (!t && site) milist_explain(site, EXPLAIN_NOT_DEVIRTUALIZED);
  return t;
}

// Finds the one class method behind an interface method. The guard answer is set even when null is
// returned, so callers must look at the result first.
MethodBlock *get_implementing_virtual_method(MethodBlock *imethod, MethodBlock *caller, int *guard,
                                             milist *site, crinfo *request) {
  // 1, 2.
  const bool ncha = option_on("NCHA");
  *guard = ncha || (saved(request, 0) & OPT0_NMI_CHAPATCH) ||
           (initial_threshold(imethod) == 0 && is_mostory_multiple_implemented_interface_class_method(imethod));
  if (ncha) return nullptr;
  int count = 0;
  MethodBlock *impl = nullptr;
  jit_compile_stages.IsDirectBindIntf(nullptr, imethod, nullptr, &count, &impl);
  // 3.
  if (!alloc_mode_on()) {
    // With the allocation mode off, a unique implementation is required. With it on, the count is
    // not consulted and the result can be null although no explanation was recorded.
    if (count == 1 && impl) return impl;
    if (site) milist_explain(site, EXPLAIN_MULTIPLE_IMPLEMENTATIONS);
    return nullptr;
  }
  if (caller && different_alloc_types(caller->clazz, imethod->clazz)) {
    if (site) milist_explain(site, EXPLAIN_ALLOCATION_CLASS);
    return nullptr;
  }
  return impl;
}

// Replaces the target of a site by what the call-context profile saw there, and then judges the
// new target afresh. A guarded site is looked up by its resolved method, not by its present
// target, so an earlier devirtualisation does not narrow the search.
void check_target_method_using_mcc_information(milist *r, MIainfoT *mia, crinfo *request) {
  // 1, 2.
  MethodBlock *C = (r->flags & MIL_NEEDS_GUARD) ? r->resolved : milist_target_mb(r);
  if (!C) return;
  MethodBlock *caller = r->node && r->node->summary ? r->node->summary->mb : nullptr;
  mccinfo *a = active(request);
  if (!a || !exist_mcc_by_pc_and_signature(int32_t(r->pc), C->name, C->signature, a)) return;
  const uint32_t opt0 = saved(request, 0);
  const int kind = int(r->flags & MIL_KIND_MASK);
  const int32_t pc = int32_t(r->pc);
  // 3. Static and non-virtual calls.
  if (kind == 1 || kind == 2 || kind == 4 || kind == 5) {
    const bool special = (kind <= 2) ? (r->flags2 & (MIL2_FORNAME | MIL2_CALLER_LOADER | MIL2_MATH_INDEX))
                                     : (r->flags2 & MIL2_NEWINSTANCE);
    // The profile has to be attached before the restriction check, since that check accepts a
    // profiled site before it reaches the size limits.
    if (!special && check_mcc_info(C, pc, r, request) &&
        check_common_info_and_restriction_using_mb(C, caller, r, request, mia)) {
      r->flags |= MIL_INLINABLE_MARKS;
      r->flags2 |= MIL2_READY;
    }
    return;
  }
  MethodBlock *T = nullptr;
  int guard = 0;
  if (kind == 6 || kind == 8 || kind == 9) {
    // 4.
    if (opt0 & OPT0_NMI_DVIRTUAL) return;
    T = get_target_method_of_vinvoke(C, pc, &guard, request, mia->_pool, r);
    // Without a profile the target found is no better than the present one. The same target with
    // its marks complete needs no second pass.
    if (!T || !r->profile || (T == r->target && (r->flags & MIL_INLINABLE_MARKS) == MIL_INLINABLE_MARKS))
      return;
    r->target = T;
    r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MB;
    r->flags2 |= MIL2_READY;
    if (guard) r->flags |= MIL_HALF_DEVIRT;
    else r->flags &= ~MIL_HALF_DEVIRT;
  } else if (kind == 10 || kind == 11) {
    // 5.
    if (opt0 & OPT0_NMI_DINTERFACE) return;
    int g1 = 0;
    // An interface call is resolved in two steps: first to the implementing class method, then
    // from there like a virtual call, where the profile can pick an overriding method.
    MethodBlock *I = get_implementing_virtual_method(C, caller, &g1, r, request);
    if (!I) return;
    T = get_target_method_of_vinvoke(I, pc, &guard, request, mia->_pool, r);
    if (!T || !r->profile || (T == r->target && (r->flags & MIL_INLINABLE_MARKS) == MIL_INLINABLE_MARKS))
      return;
    if ((r->flags & MIL_CLASS_MASK) == MIL_CLASS_INTERFACE && (r->flags & MIL_TARGET_MASK))
      r->implementation = I;
    r->target = T;
    r->flags = (r->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MB;
    r->flags2 |= MIL2_READY;
    // Both marks described the previous target. The final mark is worked out again from the new
    // one.
    r->flags &= ~(MIL_HALF_DEVIRT | MIL_FINAL_TARGET);
    if (is_final(T)) r->flags |= MIL_FINAL_TARGET;
  } else {
    return;
  }
  // 6.
  check_target_is_tiny_method(r, T, mia->_method_info);
  if (T->access & (ACC_NATIVE | ACC_ABSTRACT)) {
    r->flags &= ~MIL_CANDIDATE;
    r->flags2 |= MIL2_SPECIAL;
    milist_explain(r, (T->access & ACC_NATIVE) ? EXPLAIN_NATIVE : EXPLAIN_ABSTRACT);
  } else if (check_common_info_and_restriction_using_mb(T, caller, r, request, mia)) {
    r->flags |= MIL_DEVIRTUALIZABLE | MIL_INLINABLE_MARKS;
  }
  // 7. Bound without inlining.
  if (!(r->flags & MIL_CANDIDATE) && !option_on("NCHA") && !(opt0 & OPT0_NMI_CHAPATCH) &&
      !(opt0 & OPT0_NMI_DVIRTUAL_ONLY))
    r->flags |= MIL_DEVIRTUALIZABLE | MIL_BINDABLE;
}

// ---- Context rules ----

void set_context_specific_info_of_invocation_using_mb(milist *first, MIsinfoT *summary,
                                                      void *call_contexts, MIainfoT *mia) {
  crinfo *request = mia->_crinfo;
  // 1.
  bool profiles = false;
  if (!(saved(request, 0) & OPT0_NMI_USE_MCCINFO) && call_contexts && request) {
    // The contexts are stored in the request because the profile lookups read them from there and
    // get no argument for them.
    request->active_call_contexts = call_contexts;
    profiles = true;
  }
  // 2.
  for (milist *r = first; r; r = r->next) {
    const uint32_t kind = r->flags & MIL_TARGET_MASK;
    if ((kind != MIL_TARGET_MB && kind != MIL_TARGET_MISINFO) || !r->target) continue;
    if (profiles) check_target_method_using_mcc_information(r, mia, request);
    // Sites that are not ready or not bindable yet are passed over without the context mark, so
    // classification can still apply the rules to them later.
    if ((r->flags2 & MIL2_READY) && (r->flags & MIL_BINDABLE))
      set_a_context_specific_info_of_invocation_using_mb(r, milist_target_mb(r), summary, mia);
  }
}

// Applies the rules that need only the callee's method block, not its summary. It also copies the
// try, loop and synchronized state to the site, which the summary-based rules read, so it has to
// run before them.
void set_a_context_specific_info_of_invocation_using_mb(milist *r, MethodBlock *callee,
                                                        MIsinfoT *summary, MIainfoT *mia) {
  const uint32_t opt0 = saved(mia->_crinfo, 0);
  const uint32_t *cf = mia->_control_flags;
  const MImctT *node = r->node;
  MethodBlock *root = root_method(mia);
  MethodBlock *containing = summary ? summary->mb : nullptr;
  // Taken on entry, so a site that never was a candidate gets no new explanation from the rules
  // using inlinable(). After a first refusal those rules are silent too, while the ones calling
  // drop without that test still apply.
  const bool was_candidate = (r->flags & MIL_CANDIDATE) != 0;
  auto inlinable = [&] { return was_candidate && (r->flags & MIL_CANDIDATE); };
  // 1.
  r->flags2 |= MIL2_CONTEXT_MB;
  // The state belongs to the whole node, so a site in straight code still counts as inside a loop
  // when the call that led to its method is in one.
  if (node) {
    if (node->flags & MCT_IN_TRY) r->flags2 |= MIL2_IN_TRY;
    if (node->flags & MCT_IN_LOOP) r->flags |= MIL_IN_LOOP;
    if (node->flags & MCT_IN_SYNC) r->flags2 |= MIL2_IN_SYNC;
  }
  if (is_sync(callee)) r->flags |= MIL_SYNCHRONIZED;
  if (has_handlers(callee)) r->flags2 |= MIL2_CALLEE_HANDLERS;
  // 2. Recursion.
  if (!r->profile && callee) {
    // A call back to the root is not refused for its recursion unless it is switched off for that
    // method. Other recursive callees are refused below.
    if (callee == root) {
      r->flags |= MIL_SELF_RECURSIVE;
      set_mb_flag(callee, MBJ_RECURSIVE);
      set_mb_flag(containing, MBJ_RECURSIVE);
      set_mb_flag(root, MBJ_RECURSIVE);
      if (mb_flags(callee) & MBJ_RECURSION_OFF) {
        drop(r, EXPLAIN_RECURSION_DISABLED);
      } else if (r->flags & MIL_NEEDS_GUARD) {
        mia->_attr = (mia->_attr | MIA_SPEC_CANDIDATE) & ~MIA_SPEC_UNSET;
      }
    } else if (callee == containing ||
               ((mb_flags(callee) & MBJ_RECURSIVE) && !(mb_flags(containing) & MBJ_RECURSIVE))) {
      // Covers a method calling itself, and entering a recursive method from one that is not
      // marked so. If both carry the mark, the search through the ancestors decides.
      refuse(r, EXPLAIN_RECURSIVE);
    } else if (is_relative_recursive_invocation(const_cast<MImctT *>(node), callee)) {
      refuse(r, EXPLAIN_RELATIVE_RECURSIVE);
    }
  }
  // 3 - 8. Loops, try regions, synchronized regions.
  if (inlinable() && in_loop(r) && (opt0 & OPT0_NMI_IN_LOOP)) refuse(r, EXPLAIN_OPTION);
  if (is_sync(callee) && in_try(r) && mi2_flag_set(cf, MI2C_NMI_SYNC_INTO_TRY)) drop(r, EXPLAIN_SYNC_INTO_TRY);
  if (inlinable() && in_try(r) && (opt0 & OPT0_NMI_IN_TRY)) refuse(r, EXPLAIN_IN_TRY);
  if (has_handlers(callee) && in_loop(r) && !r->profile && mi2_flag_set(cf, MI2C_NMI_TRY_INTO_LOOP_AT_ALL))
    drop(r, EXPLAIN_TRY_INTO_LOOP);
  if (inlinable() && (is_sync(callee) || in_sync(r)) && (opt0 & OPT0_NMI_IN_SYNC)) refuse(r, EXPLAIN_OPTION);
  if (has_handlers(callee) && (is_sync(callee) || in_sync(r)) && mi2_flag_set(cf, MI2C_NMI_TRY_INTO_SYNC))
    drop(r, EXPLAIN_TRY_INTO_SYNC);
  // 9. Nested virtual calls.
  if ((opt0 & OPT0_NMI_NESTEDVIRTUAL) && (r->flags & MIL_CANDIDATE) && !(r->flags & MIL_SELF_RECURSIVE)) {
    // Nesting shows up in two ways: the callee itself contains virtual calls, or a guarded site
    // lies below a node that was already entered through a guard.
    if ((mb_flags(callee) & MBJ_VIRTUAL_CALLS) ||
        ((r->flags & MIL_NEEDS_GUARD) && node && (node->flags & MCT_GUARDED)))
      drop(r, EXPLAIN_NESTED_VIRTUAL_OPTION);
  }
  // 10.
  if (callee && alloc_mode_on() && different_alloc_types(root ? root->clazz : nullptr, callee->clazz))
    drop(r, EXPLAIN_ALLOCATION_CLASS);
  // 11. Virtual and interface sites that are not inlined.
  if (r->flags & MIL_NEEDS_GUARD) {
    // This comes last because it depends on whether the candidate mark survived the rules above.
    if ((r->flags & MIL_CLASS_MASK) == MIL_CLASS_INTERFACE && !(r->flags & MIL_CANDIDATE)) {
      r->flags &= ~0xf000u;
      r->flags2 &= ~MIL2_REWRITTEN;
      milist_explain(r, EXPLAIN_RESTRICTION);
    }
    if ((r->flags & MIL_HALF_DEVIRT) && !(r->flags & MIL_CANDIDATE)) {
      r->flags &= ~MIL_INLINABLE_MARKS;
      milist_explain(r, EXPLAIN_HALF_DEVIRTUALIZATION);
    }
  }
}

// Applies the rules that need the callee's summary, such as its size, loops and subroutines.
// Several rules of the earlier pass are repeated because their options also cover sites that get
// here by another path or with a changed state.
void check_context_specific_info_of_normal_invocation_using_misinfo(milist *r, MIsinfoT *S,
                                                                    MIainfoT *mia) {
  const uint32_t opt0 = saved(mia->_crinfo, 0);
  const uint32_t *cf = mia->_control_flags;
  MethodBlock *callee = S->mb;
  const bool was_candidate = (r->flags & MIL_CANDIDATE) != 0;
  auto inlinable = [&] { return was_candidate && (r->flags & MIL_CANDIDATE); };
  const bool loops = S->attr & MIS_LOOPS;
  // 1.
  r->flags2 |= MIL2_CONTEXT_MISINFO;
  if (loops) r->flags2 |= MIL2_CALLEE_LOOPS;
  if (is_sync(callee)) r->flags |= MIL_SYNCHRONIZED;
  if (has_handlers(callee)) r->flags2 |= MIL2_CALLEE_HANDLERS;
  // 2.
  const MIsinfoT *holder = r->node ? r->node->summary : nullptr;
  // If the holder keeps no instruction map, the site is taken to be in context; otherwise its pc
  // must be set in the map.
  if (!holder || !holder->insns || mis_bit(holder->insns, r->pc)) r->flags2 |= MIL2_IN_CONTEXT;
  // 3.
  if ((opt0 & OPT0_NMI_NESTEDVIRTUAL) && (mb_flags(callee) & MBJ_VIRTUAL_CALLS))
    drop(r, EXPLAIN_NESTED_VIRTUAL_OPTION);
  // 4. The callee's size against the limits of the site's context.
  if (inlinable() && !r->profile) {
    // The extra counts of the callee's own tiny sites are included: 40 + 5 + 3 gives 48, which
    // passes a limit of 48 and fails one of 47. The sum is made in 64 bits so that it cannot
    // overflow.
    const int64_t code = int64_t(S->n_code) + S->n_code_ext[0] + S->n_code_ext[1];
    int code_limit, bb_limit;
    // Try outranks loop: a site inside both is measured by the try limits only.
    if (in_try(r)) {
      code_limit = micntr_info[MI2P_CSIZE_CODE_TRY];
      bb_limit = micntr_info[MI2P_CSIZE_BB_TRY];
    } else if (in_loop(r)) {
      code_limit = micntr_info[MI2P_CSIZE_CODE_ILOOP];
      bb_limit = micntr_info[MI2P_CSIZE_BB_ILOOP];
    } else {
      code_limit = micntr_info[MI2P_CSIZE_CODE_OLOOP];
      bb_limit = micntr_info[MI2P_CSIZE_BB_OLOOP];
    }
    if (code > code_limit || S->n_bb > bb_limit) refuse(r, EXPLAIN_CONTEXT_SIZE);
  }
  // 5 - 7.
  if (inlinable() && (S->attr & MIS_MONITOR) && mi2_flag_set(cf, MI2C_NMI_MONITOR)) refuse(r, EXPLAIN_OPTION);
  if (inlinable() && !r->profile && !mi2_flag_set(cf, MI2C_INLINE_NORET) && (mb_flags(callee) & MBJ_NO_RETURN)) {
    r->flags2 |= MIL2_NO_RETURN;
    refuse(r, EXPLAIN_NO_RETURN);
  }
  // The two options complement each other: one refuses callees with loops, the other those
  // without. With both set, no unprofiled or profiled candidate gets past this line.
  if (inlinable() && ((loops && (opt0 & OPT0_NMI_LOOP)) || (!loops && (opt0 & OPT0_NMI_OUTOF_LOOP))))
    refuse(r, EXPLAIN_OPTION);
  // 8 - 14.
  if (has_handlers(callee) && (opt0 & OPT0_NMI_TRY)) drop(r, EXPLAIN_TRY);
  // A callee with subroutines is dropped whatever the options say, and a profile does not help.
  if (S->n_jsr > 0) drop(r, EXPLAIN_JSR);
  if (is_sync(callee) && in_try(r) && mi2_flag_set(cf, MI2C_NMI_SYNC_INTO_TRY)) drop(r, EXPLAIN_SYNC_INTO_TRY);
  // A profile lifts only the first ban. The at-all flag has no such exemption, so it also drops
  // profiled sites and those for which loops in try regions were allowed.
  if (loops && in_try(r)) {
    if (!mi2_flag_set(cf, MI2C_INLINING_LOOP_INTO_TRY) && !r->profile) drop(r, EXPLAIN_LOOP_INTO_TRY);
    else if (mi2_flag_set(cf, MI2C_NMI_LOOP_INTO_TRY_AT_ALL)) drop(r, EXPLAIN_LOOP_INTO_TRY);
  }
  if (has_handlers(callee) && in_loop(r) && !r->profile && mi2_flag_set(cf, MI2C_NMI_TRY_INTO_LOOP_AT_ALL))
    drop(r, EXPLAIN_TRY_INTO_LOOP);
  if (has_handlers(callee) && (is_sync(callee) || in_sync(r)) && mi2_flag_set(cf, MI2C_NMI_TRY_INTO_SYNC))
    drop(r, EXPLAIN_TRY_INTO_SYNC);
  // Callees from the root's own class are exempt. Without a known root the site is dropped.
  if ((S->attr & MIS_UNRESOLVED_STRING) && (opt0 & OPT0_NMI_UNRESOLVED)) {
    const MethodBlock *root = root_method(mia);
    if (!root || callee->clazz != root->clazz) drop(r, EXPLAIN_UNRESOLVED_ACCESS);
  }
}
