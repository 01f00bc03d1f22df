// Stand-ins for stages of the front end that compile control calls. Each is removed by the change
// that lands the real one; none pretends to succeed.
#include "frontend/translate.h"
#include "host/compile_stages.h"

// Services of the bytecode-level optimiser that the idiom walk offers blocks to: not built. They
// only note the offer (bcopt_offers) and report that nothing was done.
#include "frontend/idiom.h"

int switch_to_ldctable_conversion(minfo *, bbattr *b, uint32_t *, ideom_statistics *) {
  bcopt_offers.switch_offers++;
  bcopt_offers.last_switch_block = b->id;
  return 1;
}

int check_and_transform_short_circuit_evaluation(minfo *, bbattr *b) {
  bcopt_offers.sceval_offers++;
  bcopt_offers.last_sceval_block = b->id;
  return 1;
}
