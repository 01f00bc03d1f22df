// Stand-ins for stages of the front end that compile control calls. Each is removed by the change
// that lands the real one; none pretends to succeed.
#include "frontend/translate.h"

// Subroutine inlining: not built. A method with jsr subroutines stays interpreted; the attempt is
// not marked for a retry without subroutine inlining.
int inline_jsr(minfo *, w_pool_ctrl *) { return 1; }
