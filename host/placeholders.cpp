// Stand-ins for functions and data of parts not built yet. Each is removed by the change that
// lands the real one. They never pretend to succeed: lookups find nothing, removals do nothing.
#include <cstdio>

#include "host/placeholders.h"

// Registry of installed code: no record is ever found, so delayed code stays queued.
cc_info *search_committed_code0(void *) { return nullptr; }
void deregister_committed_code(cc_info **, int) {}
void set_cc_delayed_free(cc_info *) {}
cc_info *list_unmarked_committed_code() { return nullptr; }
cc_info *get_unmarked_cc_next(cc_info *) { return nullptr; }
int jit_cc_read_hold_depth() { return 0; }

// Compile history stream of start-up: none until start-up opens it.
FILE *hist_fp = nullptr;
