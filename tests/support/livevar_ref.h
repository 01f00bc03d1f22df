// Reference live variables for the tests, written from the equations of the live-variable pass
// (dataflow/livevar.h) and independent of the framework: per-quadruple backward walks and a plain
// fixed point over sets of variables.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/dataflow_ref.h"

struct minfo;
struct dfinfo;

// What live variables leaves, by block id: the stored in- and out-sets, the peak, and per
// quadruple that is not removed the last-use flags of its register operands (destination, then the
// sources by source count, or the operand nodes in order). Blocks 1 .. n_bb-2 only.
struct RefLive {
  std::vector<RefSet> in, out;
  std::vector<int> peak;
  std::vector<std::vector<std::vector<bool>>> marks;
};

// The exact solution over the blocks the iterators visit: out(b) is the union of the successors'
// in-sets (none without successors), the in-set of the subroutine entry an OPC_JSR calls; walking
// a block backwards from its out-set, a subroutine return makes every variable live, a definition
// ends its variable's life, each source (second first, or the nodes in order) starts one, and a
// quadruple that may raise inside a try range uses the in-sets of every handler of its region
// (all handlers for a region outside the catch frames). Blocks not visited have empty sets;
// blocks without quadruples and pads pass their out-set through.
RefLive ref_livevar(const minfo *mi);

// The walks the pass's marks and peaks follow, from its own out-sets and the handler and
// subroutine sets it left (minfo.ehuse_by_region under DF_REGION_HANDLER_SETS, else
// minfo.ehuse_all; minfo.jsruse_all); `in` is where the walks end.
RefLive ref_livevar_rewalk(const minfo *mi, const dfinfo *df);

// The pass's results in the same form.
RefLive ref_livevar_results(const minfo *mi);

// Differences between two records: "" when equal. With `contain`, the sets of `big` need only
// contain those of `small` (peaks and marks are not compared).
std::string ref_live_diff(const RefLive &big, const RefLive &small, bool contain = false);
