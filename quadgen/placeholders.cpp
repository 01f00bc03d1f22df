// Stand-ins for functions of parts not built yet. Each is removed by the change that lands the
// real one. They never pretend to succeed.
#include "quadgen/placeholders.h"

#include "host/pipeline.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_gen.h"

// Quadruple optimiser: only its first step is built. The constant table is seeded and the
// quadruples are generated (a failure there reports generation's sub-code); then the attempt fails
// before the passes, the lowering and the register numbering, which are not built (the sub-code
// stays 47, "before qopt").
int quadruple_optimization(minfo *mi, int *sub_code) {
  if (!Initialize_const_table(mi) || generate_quadruple(mi) != 0) {
    *sub_code = SUB_GENERATE_QUADRUPLE;
    return 1;
  }
  return 1;
}
