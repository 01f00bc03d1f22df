// Stand-ins for inliner services not built yet. Each behaves as its pass switched off and is removed
// by the change that lands the real one; none pretends to succeed.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "host/recovery.h"
#include "inliner.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "minfo.h"

// ---- Normal-invocation inlining ----
namespace {

// Every site the classification chose to inline or devirtualise, and every tiny site that is not
// expanded as a trivial method, is left a call.
void leave_calls(milist *list) {
  for (milist *r = list; r; r = r->next) {
    const uint32_t c = milist_class(r);
    if (c == MIC_INLINE || c == MIC_DEVIRTUALIZE || (c == MIC_TINY && !(r->flags & MIL_TRIVIAL))) {
      milist_set_class(r, MIC_NOT_INLINED);
      milist_explain(r, EXPLAIN_RESTRICTION);
    }
    if (r->param) leave_calls(r->param->callees);
  }
}

}  // namespace

int do_normal_invocation_inlining(MIainfoT *mia) {
  leave_calls(mia->_root_mct.callees);
  MIfcbundleT &b = mia->_inline_fcb;
  for (MIfcT *l : {&b.mcc, &b.in_loop, &b.outof_loop, &b.in_try, &b.tiny, &b.rec, &b.waiting})
    *l = MIfcT{};
  return 0;
}

void calculate_expansion_buffer_size_for_normal_invocatoin_inlining(MIainfoT *mia) {
  mia->_n_inc_bb = mia->_n_inc_jsr_entry = mia->_n_inc_handler_entry = mia->_n_inc_terminal_link = 0;
}

// ---- Devirtualisation: every cached site stays undecided, as under NMI_DVIRTUAL ----
namespace {

void settle_undecided(MIainfoT *mia) {
  MIfcT &cache = mia->_unsolved_vinvoke_cache;
  for (MIfcnodeT *n = cache.head; n; n = n->next) {
    if (!n->site || (n->site->flags & MIL_DONE)) continue;
    n->site->flags &= ~MIL_INLINABLE_MARKS;
    milist_explain(n->site, EXPLAIN_NOT_DEVIRTUALIZED);
  }
  cache = MIfcT{};
}

}  // namespace

void analyze_virtual_method_invocation(MIainfoT *mia) { settle_undecided(mia); }

void devirtualize_by_using_resolved_mb(MIainfoT *mia, int) { settle_undecided(mia); }

int is_preexistence_invocation(milist *, MIainfoT *) { return 0; }

// ---- Recursion and specialisation by receiver ----
// Recursive sites stay unclassified; specialisation is never possible.
int mi2_driver_for_recursive_invocaitons(MIainfoT *) { return 0; }

int prepare_method_specialization_by_this(MIainfoT *) { return 1; }
