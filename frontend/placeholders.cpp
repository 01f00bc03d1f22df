// Stand-ins for stages of the front end that compile control calls. Each is removed by the change
// that lands the real one; none pretends to succeed.
#include "frontend/translate.h"
#include "host/compile_stages.h"

// The short-circuit transformation the idiom walk offers blocks to: not built. It only notes the
// offer (bcopt_offers) and reports that nothing was done.
#include "frontend/idiom.h"

int check_and_transform_short_circuit_evaluation(minfo *, bbattr *b) {
  bcopt_offers.sceval_offers++;
  bcopt_offers.last_sceval_block = b->id;
  return 1;
}
