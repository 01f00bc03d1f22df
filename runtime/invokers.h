// The invokers between the interpreter and compiled code (runtime/invokers.S) and their C
// companions (runtime/invokers.cpp).
//
// How a call finds its way, by the state of the callee (compiled entry mb+0x88 / invoker mb+0x60):
//   not compiled   SelectInvokerFromJIT / the VM's counting invoker: compiled callers count down,
//                  run the call in the interpreter through invokerFromJIT and at zero compile
//                  through Compile_Glue and go on in the new code;
//   compiled       the code's entry / c_invokerFromMMI: the interpreter enters the code through
//                  invokerFromMMI;
//   interpreted    invokerFromJIT / the plain interpreter invoker (compilation given up).
#pragma once
#include <cstdint>

struct MethodBlock;
struct ExecEnv;

extern "C" {
// Machine-code entries, reached by address with compiled code's conventions (r12 = the method
// block, r16 = the thread, arguments in r3-r10, f1-f8 and the caller's slots, LR into the caller).
extern char SelectInvokerFromJIT[];  // counts a call of a method that is not compiled
extern char Compile_Glue[];          // compiles it, then continues in the new code
extern char invokerFromJIT[];        // runs the method in the interpreter for a compiled caller
extern char invokerFromJIT_entry[];  // the same routine
// Raises the thread's pending exception (code 0x4024) at the compiled call site in LR.
extern char _exception_thrown[];
// Where the compiled code that invokerFromMMI (or invokerForXfer) runs returns to.
extern char invokerFromMMI_callpoint[];
// Returns to its caller with LR = invokerFromMMI_callpoint.
extern char getAddr_invokerFromMMI_callpoint[];

// The interpreter calls a compiled method: the arguments lie at the current frame's operand-stack
// top. 1 with the result pushed on that frame, or 0 with an exception pending.
int invokerFromMMI(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
// Moves the running interpreted activation of mb into compiled code at its transfer point: as
// invokerFromMMI, or -1 when the compiled frame cannot be built.
int invokerForXfer(ExecEnv *ee, MethodBlock *mb, uint64_t pc, void *xinfo);

// The interpreter's invoker of compiled methods: invokerFromMMI with ee+0x280 set to the thread's
// last-compiled-frame head for the time of the call.
int c_invokerFromMMI(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee);
// Pushes the Java frame of a compiled activation above the arguments on the current frame;
// nonzero when pushed, 0 with an exception pending.
int jit_PrepareForInvokerFromMMI(ExecEnv *ee, MethodBlock *mb);
// The same for a transfer: once pushed, the transferred interpreter frame gives up its method,
// monitor and locals, and the transfer is reported to profilers. A push that fails leaves no
// exception pending and the interpreter frame as it was (0).
int jit_PrepareForInvokerForXfer(ExecEnv *ee, MethodBlock *mb);
// 1 when the pending exception is a java/lang/ThreadDeath, else 0.
int jit_isExcThreadDeathError(ExecEnv *ee);

// The interpreter-to-compiled transfer's frame builders and event (runtime/xfer.cpp).
void vamo_CalculateXferInfo(ExecEnv *ee, MethodBlock *mb, void *frame_base, void *area,
                            void *xinfo);
uint64_t vamo_CreateJitFrame(MethodBlock *mb, void *frame_base, void *sp, ExecEnv *ee,
                             uint64_t pc, void *return_address, void *xinfo);
void _vamo_jvmpi_transfer_event(ExecEnv *ee, int kind, MethodBlock *mb);
}
