// Stand-ins for inliner services not built yet: the in-place expansion of trivial and empty callees
// on code attributes (off: calls of trivial methods are expanded at quadruple generation instead),
// the bytecode-level inliner and the recount of the monitors its inlined frames hold. Each is
// removed by the change that lands the real one; none pretends to succeed.
#include "inliner.h"
#include "minfo.h"

// The in-place expansion on code attributes is off, as under NMI_TRIVIAL_BY_CATTR.
int is_bytecode_inlinable_triv_method(milist *, MIainfoT *) { return 0; }

int set_cattr_as_empty_method(milist *, cattr ***, uint32_t *, minfo *) { return 1; }

int set_cattr_as_trivial_method(milist *, cattr ***, uint32_t *, uint32_t *, minfo *) { return 1; }

// The bytecode-level inliner: never reached without a call tree; refuses when called.
int mi2_driver(minfo *) { return 1; }

// ---------------------------------------------------------------------------------------------
// The inliner's report of its settings in the start-up banner: nothing to report yet.
#include <cstdio>
void show_method_inlining_setting_status(FILE *) {}

// The recount of inlined frames' monitors: nothing to recount while the compilation has no
// inlined-frame table (no compilation has one until the bytecode-level inliner exists); with one,
// the counts could not be made right, so the attempt leaves through its recovery point.
#include "host/recovery.h"
void reinit_n_syncentered(minfo *mi) {
  if (mi->flags & MI_SFS) jit_raise(JIT_FAIL_NOMEM);
}
