// The inliner's analysis of the method being compiled, at the start of bytecode traversal.
#include "frontend/call_sites.h"
#include "frontend/prescan.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

int analyze_root_method(MIsinfoT *mis, minfo *mi) {
  MIainfoT *mia = mi->miainfo;
  MethodBlock *mb = mi->mb;
  MImctT *root = &mia->_root_mct;
  root->depth = 0;
  root->maxstack = mb->maxstack;
  root->nlocals = mb->nlocals;
  root->call_context = mi->crinfo ? mi->crinfo->call_contexts : nullptr;

  if (prescan_bytecode(mi, mis, mia->_ee) != 0) return 1;

  mia->_n_root_code = mis->n_code;
  mia->_n_root_bb = mis->n_bb;
  mia->_n_root_maxstack = mb->maxstack;
  mia->_n_root_nlocals = mb->nlocals;

  // Without inlining candidates no block is cut after a call site, and the root call-site list
  // stays the summary's own; only the loop marks are needed.
  if (mis->callee && (mis->attr & MIS_LOOPS)) detect_invocations_within_loop(mis, mia);
  mis->attr |= MIS_PARAM_DONE;
  return 0;
}
