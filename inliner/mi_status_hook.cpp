// The inliner's hook at the end of the bytecode optimisation. Callees expanded in place while the
// bytecode was translated may have numbered inlined frames although the inliner's driver did not
// run (inlining off, reduced optimisation): their table is built here, so that the code attributes
// naming those frames find their entries. After a driver run the count is cleared.
#include "frontend/bc_opt_driver.h"
#include "inliner.h"
#include "inliner/ctree.h"
#include "minfo.h"

void set_compile_status_for_method_inlining(minfo *mi) {
  MIainfoT *mia = mi->miainfo;
  if (!(mi->flags & MI_SFS) && mia && mia->_method_info == mi && mia->_n_sf_supplement_info > 0)
    generate_runtime_sf_supplementation_info(mia);
}
