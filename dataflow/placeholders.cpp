// Stand-ins for the quadruple passes of the dataflow optimiser not built yet. Each behaves as its
// pass switched off by its own option: it changes nothing, answers what the switched-off pass
// answers and clears its own "wanted" flag. Each is removed by the change that lands the pass.
#include "minfo.h"
#include "quadgen/qopt_driver.h"

int dataflow_Q_copypropa(minfo *, dfinfo *df, int) {
  df->flags &= ~DF_WANT_COPYPROPA;
  return 0;
}
int dataflow_Q_bwd_copypropa(minfo *, dfinfo *) { return 0; }
void Initialize_lvar_characteristics(minfo *, dfinfo *) {}
int rename_local_variables(minfo *, dfinfo *) { return 0; }
