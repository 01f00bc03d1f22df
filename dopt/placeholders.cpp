// Stand-ins for the DAG optimiser's phases that are not built yet. Each behaves as its phase
// switched off and is removed by the change that lands the real one.
#include "dopt/dopt.h"

// Transfer-point motion, check and array-access elimination, dummy guards.
int dopt_eliminate_array_access(DoptT *) { return 1; }

// Dead stores, the juggling ban, ordering relaxation (every ordering link kept), scheduling,
// shrinking and branch optimisation.
int dopt_eliminate_deadstore(DoptT *) { return 1; }
int dopt_ban_juggling(DoptT *) { return 1; }
int dopt_relax_ordering_constraint(DoptT *) { return 1; }
int dopt_schedule_dag(DoptT *) { return 1; }
int dopt_shrink_dag(DoptT *, int, int) { return 1; }
int dopt_branch_optimization(DoptT *, int) { return 1; }

// Loop transformations.
int dopt_reform_nested_do_loop(DoptT *) { return 1; }
int dopt_do_simplification(int *changed, DoptT *) {
  *changed = 0;
  return 1;
}
int dopt_do_striding(DoptT *) { return 1; }
int dopt_do_count_down_loops(DoptT *) { return 1; }
int dopt_remove_induction(DoptT *) { return 1; }
