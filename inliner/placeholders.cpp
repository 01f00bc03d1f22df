// Stand-ins for inliner services that no call-site record reaches while the inliner makes no
// candidates: no site is trivial, empty, Math or reflective. Each is removed by the change that
// lands the real one; none pretends to succeed.
#include "host/recovery.h"
#include "inliner.h"
#include "minfo.h"
#include "quadgen/expand_calls.h"
#include "quadgen/quad_gen.h"

int is_bytecode_inlinable_triv_method(milist *, MIainfoT *) { return 0; }

int set_cattr_as_empty_method(milist *, cattr ***, uint32_t *, minfo *) { return 1; }

int set_cattr_as_trivial_method(milist *, cattr ***, uint32_t *, uint32_t *, minfo *) { return 1; }

MethodBlock *get_forName0() { return nullptr; }

MethodBlock *get_newInstance1() { return nullptr; }

// Has no result to fail with: the compilation leaves through its recovery point.
void set_cattr_as_Math_class_method_invocation(cattr **, int) { jit_raise(JIT_FAIL_NOMEM); }

// The bytecode-level inliner: never reached without candidates; refuses when called.
int mi2_driver(minfo *) { return 1; }

// Trivial-method recognition of a loaded class: no method is recognised.
int trivJudgeTrivialInvokers(ClassBlock *) { return 0; }

// Spare code attributes behind a call whose trivial callee may be expanded in place: not available
// (negative), so that a marked call fails the stack-copy expansion. The front end's stand-in never
// marks a call.
int trivCountMargin(minfo *, cattr **, bbattr *) { return -1; }

// In-place expansion of a trivial callee during quadruple generation: not available; the
// generation of a call the front end marked as expandable fails.
int trivGenerateQuadruple(minfo *, cattr **, bbattr *, uint32_t, int) { return -1; }

// ---------------------------------------------------------------------------------------------
// The inliner's report of its settings in the start-up banner: nothing to report yet.
#include <cstdio>
void show_method_inlining_setting_status(FILE *) {}
