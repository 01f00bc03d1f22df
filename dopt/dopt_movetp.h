// Transfer-point motion. A compilation for a transfer from the interpreter has an extra entry block
// that jumps into a loop, to the block holding the transfer point. The loop is copied as a rare path,
// the transfer's edge moves to the copy of that block, the transfer record and the block flag follow
// it, and placeholder tests in front of the loop and the loops inside it keep the copy a reachable
// loop until they are removed; the loop itself keeps its normal entry only.
//
// Results: 1 on success, 0 when cloning, linking or guarding fails.
#pragma once

#include "dopt/dopt.h"

int dopt_move_transfer_point(DoptT *d);
int dopt_move_transfer_point_itvl(itvl *v, DoptT *d);
