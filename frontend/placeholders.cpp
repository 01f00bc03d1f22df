// Stand-ins for stages of the front end that compile control calls. Each is removed by the change
// that lands the real one; none pretends to succeed.
#include "host/compile_stages.h"

// Call-graph pre-resolution: nothing to resolve while the front end below cannot translate.
void resolve_method_call_graph(MethodBlock *, unresolved_info_t *, crinfo *, ExecEnv *) {}
// Front end (sub-code 44) and bytecode optimiser (sub-code 45): not built.
int JITTraverseByteCode(minfo *, ExecEnv *) { return 1; }
int bytecode_optimization(minfo *) { return 1; }
