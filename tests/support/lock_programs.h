// Random synchronized methods in quadruple text (quad_text.h) and a checker of the monitor
// balance that the lock optimisation and the monitor depths must keep.
//
// The programs are shaped as the front end shapes javac's monitors: every region enters its
// object (one of two object registers) into a saved local of its own, and leaves it at the end of
// its body and in a catch-all handler that rethrows; bodies hold arithmetic, points that may raise,
// branches, loops, nested regions (on the same object or the other one) and returns that leave
// every held region first. A synchronized method's own monitor is region 0 around the whole body.
// Some regions without a point that may raise have no handler (so one enter and one exit, as nested
// removal wants them), and half of those carry escape analysis's thread-local mark, so that the
// pass removes them.
#pragma once

#include <cstdint>
#include <string>

struct minfo;

struct LockProgram {
  std::string text;  // the builder's text
  uint32_t n_sync;   // regions made (minfo.n_sync)
  uint32_t thread_local_regions;
};

struct LockProgramOptions {
  int statements = 6;  // statements of the method body
  int max_depth = 3;   // nesting of regions, branches and loops
  bool synchronized = false;
};

LockProgram lp_generate(uint64_t seed, const LockProgramOptions &opt);

// Follows every path of the block graph from the entry with the stack of monitors held (each
// named by the saved local of its enter; enters and exits marked coarsened, 0x4000, do not count):
// an exit must leave the innermost held monitor, a return must hold none, and every block entered
// normally must carry that stack's height as its entry depth (bbattr.sync_depth[0]). At a point
// that may raise (quad_may_raise; monitor operations excluded, as for the depths) inside a try
// region, each handler its catch frame may choose (up to the first catch-all) is entered with the
// innermost monitors above its depth released: its depth must be no more than the height there.
// A throw out of the method may hold monitors. Answers "" when all holds, else the first
// violations, one per line.
std::string check_lock_balance(minfo *mi);

// The sync ids of the live monitor quadruples, block by block: "B2:e0 B3:x0".
std::string lp_monitor_ids(const minfo *mi);
