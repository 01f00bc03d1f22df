// The inliner's hook at the end of the bytecode optimisation: nothing to record.
#include "frontend/bc_opt_driver.h"

void set_compile_status_for_method_inlining(minfo *) {}
