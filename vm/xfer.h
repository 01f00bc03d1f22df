// Transfer requests: an activation that runs long in one loop asks, at a taken backward branch,
// to move into compiled code there. The interpreter counts taken backward branches per method
// (mb+0x70); at the threshold, with an empty operand stack after the branch's pops, the method's
// "no more transfer requests" mark (jit_flags 0x8000000) clear and no exception pending, it calls
// the compiler's transfer glue with the address of the branch instruction and, when the glue has
// compiled code for it, the transfer invoker. The counter starts again after every request that
// leaves the activation in the interpreter.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// The threshold: STANDIN_XFER_THRESHOLD in the environment, then -XX:XferThreshold=<n>; default
// 10000.
extern uint32_t vm_xfer_threshold;
// A test switch (-XX:XferPushFailures=<n>): the Java frame push of the next n transfers fails as
// if the stack were full.
extern uint32_t vm_xfer_push_failures;
// Set while the push of the transfer in progress on this thread is to fail.
extern thread_local bool vm_xfer_fail_push;

// The compiler's entries (0 until it attaches): the transfer glue (1: compiled code is there, 0:
// not) and the transfer invoker (1: the activation finished with its result on the frame's operand
// stack, 0: it finished with an exception pending, -1: it stays in the interpreter).
typedef int (*XferEntry)(ExecEnv *ee, MethodBlock *mb, uint64_t pc);
extern XferEntry vm_xfer_glue;
extern XferEntry vm_xfer_invoker;

// mb.jit_flags: the compiler's mark that the method asks for no more transfers.
constexpr uint64_t MB_JIT_NO_XFER = 0x8000000;

enum XferOutcome {
  XFER_KEEP_INTERPRETING,  // go on at the branch target
  XFER_RETURNED,           // the activation returned: its result lies at its operand-stack base
  XFER_RAISED,             // the activation ended with the pending exception, its handlers done
};

// Reads the environment's threshold (at start-up, before the options).
void vm_xfer_init_from_env();

// The request at a taken backward branch at pc of the activation `frame` (its counter at the
// threshold, its operand stack empty, frame->top and frame->lastpc current). The counter starts
// again unless the activation ended.
XferOutcome vm_xfer_request(ExecEnv *ee, JavaFrame *frame, MethodBlock *mb, const uint8_t *pc);
