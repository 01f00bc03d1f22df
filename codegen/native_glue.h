// The code of native and abstract methods: for an abstract method a throw sequence, for a native
// method the glue that compiled callers enter with the compiled-code convention. The glue builds
// a small frame, links a last-frame record so that the stack stays walkable, makes sure the method
// is bound to its C function (through the process-wide dynamic-link glue on the first call), takes
// the monitor of a synchronized method, converts the arguments to the JNI form
// (codegen/native_args.h), calls the C function, converts the result and checks for a pending
// exception. Object.hashCode, FileInputStream.read() and FileOutputStream.write(int) have quick
// paths that avoid the JNI call.
//
// Glue frame, F = 216 + 8N + 8S bytes (N Java arguments, the receiver included; S the saved
// registers r(32-S)..r31), offsets from the glue's stack pointer:
//   0            the class block of a static method (its JNI class reference points here)
//   0-47         linkage area of the C call; 48 + 8p parameter position p
//   120 + 8N     save area (the context's save_off = F - 8S - 96)
//   F-96, F-88, F-80   words 40, 16 and 96 of the thread's current interpreter frame
//   F-64, F-56   the last-frame record: previous chain head | 1, position (r15 - 24)
//   F-40, F-32   the glue's pc and r15, read by frame walkers at position - 16 and - 8
//   F-16, F-8    return address and the caller's r15
#pragma once
#include <cstdint>

#include "emit_context.h"

struct MethodBlock;
struct minfo;

// Address of the dynamic-link glue (0 until start-up has built it). Entered with r31 = method
// block and LR = the return address; returns r31 = 0 when the method is now bound, non-zero when
// no C function was found; r3-r12 and f1-f13 keep their values.
extern uint64_t dynolinkPtr;

// Generates the code of a native or abstract method into code memory and fills the thread's head
// compilation record. 0: done (or nothing to do: the method is compiled already); 1: no code or
// work memory, or a sequence that cannot be generated (the method keeps the VM's invoker).
int JITGenNativeCode_glue(MethodBlock *mb, minfo **mi);
// One pass (1 sizing, 2 emitting) from *cursor; returns the size in bytes. The emitting pass
// writes nothing beyond `allocated` bytes and ends the process when more were needed.
uint64_t JITGenNativeCode_glue_core(EmitContextT *ctx, minfo *mi, int pass, uint64_t *cursor,
                                    uint64_t allocated);
// The glue of ctx->mb.
void emit_JNInativemethod_glue(EmitContextT *ctx);
// Object.hashCode()I through the VM's hash callback, without a last-frame record: 1 when it
// emitted the rest of the method, else 0 and nothing.
int emit_JNInativemethod_glue_quick_path_no_jit_last_frame(EmitContextT *ctx, MethodBlock *mb,
                                                           int64_t frame);
// FileInputStream.read()I and FileOutputStream.write(I)V of one byte through the VM's read and
// write callbacks; the general glue that follows is its slow path. Always 0.
int emit_JNInativemethod_glue_quick_path(EmitContextT *ctx, MethodBlock *mb, int64_t frame);
// Save (restore) words 96, 16 and 40 of the thread's current interpreter frame at F-80, F-88 and
// F-96; rf receives the interpreter frame's address (rt plays no part). The setup clears word 96.
void emit_setup_javastack(EmitContextT *ctx, int rf, int rt, int unused, int64_t frame);
void emit_restore_javastack(EmitContextT *ctx, int rf, int64_t frame);
// Start-up: builds the dynamic-link glue.
void emit_nmglue();
