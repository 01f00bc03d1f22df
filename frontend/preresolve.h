// Call-graph pre-resolution: before each compile attempt the method's bytecode, and that of the
// callees the inliner may later inline, is walked once; every constant-pool entry the compiled code
// will need is resolved through the VM where possible, and the names of the field and method
// references that stay unresolved are remembered in the compilation's unresolved-entry record.
#pragma once
#include <cstdint>

struct MethodBlock;
struct ExecEnv;
struct crinfo;
struct unresolved_info_t;
struct w_pool_ctrl;

struct cg_node {
  MethodBlock *mb;
  uint32_t flag;  // as returned by the inliner's admission test
  cg_node *next;
};

struct cg_entry {
  cg_node *callees;  // still to walk below this method
  MethodBlock *mb;
  uint32_t depth;    // 0 for the root
  uint32_t flag;     // this method or a caller was reached through a flagged call
};

constexpr int CG_MAX_DEPTH = 10;

struct cg_context {
  w_pool_ctrl *pool;
  ExecEnv *ee;
  unresolved_info_t *unresolved;
  cg_entry *top;
  cg_entry stack[CG_MAX_DEPTH + 1];
  cg_node *visited;
  uint32_t n_bits;
  uint64_t *leaders, *reached, *instructions, *scratch;
  uint32_t *offsets;
  uint32_t inline_ok;
  struct crinfo *crinfo;
  uint32_t resolve;
  uint32_t stopped;  // a ThreadDeath is pending: no further resolution
};

// Walks and resolves. Memory exhaustion leaves through the thread's recovery point.
void resolve_method_call_graph(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *request,
                               ExecEnv *ee);
// Resolves the entries entry->mb uses and collects its callees into entry->callees.
void resolve_a_method(cg_entry *entry, cg_context *ctx);

// The inliner's admission test for the walk: nonzero when the invocation of *target (kind from
// get_invoke_op) from caller at bytecode offset pc may be inlined. It may replace *target and sets
// *flag_out, which the walk carries down to the callee's callees. A call of the caller itself marks
// the caller recursive (jit_flags 0x800) and answers 0.
int is_inlinable_method_invocation(MethodBlock *caller, MethodBlock **target, uint32_t pc,
                                   int kind, uint32_t nesting, uint32_t *flag_out,
                                   w_pool_ctrl *pool, crinfo *request);
