// Stand-ins for the entries of the quadruple optimiser II that compile control and the quadruple
// phase call. Each quadruple pass behaves as its pass switched off by its own option: it changes
// nothing and reports success. Each is removed by the change that lands the real one.
#include <cstdio>
#include <cstdlib>

#include "bbattr.h"
#include "host/compile_stages.h"
#include "minfo.h"
#include "qopt/escape.h"
#include "quadgen/qopt_driver.h"

// Escape summaries are never made, so no record of the kind this frees can exist.
void fsea_pdata_free(void *) {
  fprintf(stderr, "escape summaries not built\n");
  abort();
}

int dataflow_Q_classflow(minfo *, dfinfo *) { return 0; }

// Escape analysis: the decisions on its results (scalar replacement, stack allocation, lock
// removal, the summary of the method) come later; until then a run changes nothing and stores no
// summary, as with NQFSEA_SCALAR_REPLACE, NQFSEA_ELIM_SYNC, NQFSEA_STACK_ALLOC and NQFSEA_SAVE.
int final_pass(fsea_ctx *, fsea_state *, minfo *, dfinfo *) { return 0; }
int all_escaping_final_pass(fsea_ctx *) { return 0; }
// Its checks and rewriting of scalar-replaced objects: nothing is ever replaced.
void check_local_for_multiple_objects(fsea_ctx *, fsea_state *, uint32_t) {}
void check_local_for_multiple_objects_and_array_bounds(fsea_ctx *, fsea_state *, uint32_t, int32_t) {}
int only_scalar_replaced(fsea_ctx *, const uint64_t *) { return 0; }
int is_scalar_replaced(fsea_ctx *, uint32_t) { return 0; }
void scalar_replace_load(fsea_ctx *, minfo *, fsea_state *, cattr *, uint32_t, uint32_t, int32_t,
                         const void *) {}
void scalar_replace_store(fsea_ctx *, minfo *, fsea_state *, cattr *, uint32_t, int32_t, const void *) {}
void scalar_replace_obj_load(fsea_ctx *, minfo *, fsea_state *, cattr *, uint32_t, uint32_t, uint32_t,
                             int32_t, const void *) {}
void scalar_replace_obj_store(fsea_ctx *, minfo *, fsea_state *, cattr *, uint32_t, int32_t,
                              const void *) {}
void replace_arraylength(fsea_ctx *, minfo *, fsea_state *, cattr *) {}
// The built-in summaries of library methods: none (as NQFSEA_DB).
ea_summary *lookUpResultsInDatabase(const char *, const char *, const char *) { return nullptr; }
// Summaries of callees from their bytecode: none computed (as without QFSEA_IPA).
int dataflow_bc_fsescape(w_pool_ctrl *, minfo *, MethodBlock *, void *, int) { return 0; }
