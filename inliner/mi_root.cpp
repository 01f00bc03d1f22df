// The inliner's analysis of the method being compiled, at the start of bytecode traversal: the
// root's summary and call sites, the block cuts after the sites that may be inlined, the argument
// analysis of the sites, and the root call-site list that the translator and the driver work on.
#include "frontend/call_sites.h"
#include "frontend/prescan.h"
#include "inliner.h"
#include "inliner/context.h"
#include "inliner/ctree.h"
#include "inliner/params.h"
#include "minfo.h"
#include "vmrecords.h"

int analyze_root_method(MIsinfoT *mis, minfo *mi) {
  MIainfoT *mia = mi->miainfo;
  MethodBlock *mb = mi->mb;
  crinfo *request = mi->crinfo;
  // 1. The root node.
  MImctT *root = &mia->_root_mct;
  root->depth = 0;
  root->maxstack = mb->maxstack;
  root->nlocals = mb->nlocals;
  root->call_context = request ? request->call_contexts : nullptr;
  if (request) request->active_call_contexts = nullptr;
  // 2, 3.
  if (prescan_bytecode(mi, mis, mia->_ee) != 0) return 1;
  mia->_n_root_code = mis->n_code;
  mia->_n_root_bb = mis->n_bb;
  mia->_n_root_maxstack = mb->maxstack;
  mia->_n_root_nlocals = mb->nlocals;
  // 4.
  if (mis->callee) {
    cut_bb_after_inlining_candidate_invocations_by_misinfo(mis);
    if (mis->attr & MIS_LOOPS) detect_invocations_within_loop(mis, mia);
    parameter_analysis_on_bytecode_for_common_information(mis, mia);
    root->callees = duplicate_callee_list_to_milist(mis, root, mia);
    set_context_specific_info_of_invocation_using_mb(root->callees, mis,
                                                     request ? request->call_contexts : nullptr, mia);
    cut_bb_after_inlining_candidate_invocations(root->callees);
  }
  // 5.
  mis->attr |= MIS_PARAM_DONE;
  return 0;
}
