// The frame iterator the VM walks a thread's stack with (entries of its frame-interface table) and
// that exception dispatch and the asynchronous inspection use: one sequence of frames, innermost
// first, of interpreter frames, compiled frames and one pseudo frame per inlined method at a
// compiled frame's position.
//
// A position on a compiled frame is F, the frame pointer of what the method called: the method's
// pc there is the word at F - 16 and its own frame pointer the word at F - 8 (compiled code keeps
// its return address and its caller's frame pointer there). The thread's last-compiled-frame
// records (ee+0x230) give the newest position; a method-less interpreter frame whose profinfo has
// tag bits links interpreted code to the compiled frames below it.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT
#include "vmrecords.h"

// Kinds of an iterator's word 0.
enum : uint64_t {
  FI_INTERPRETED = 1,  // an interpreter frame (word 1)
  FI_COMPILED = 2,     // a compiled frame at position F (word 2) of the committed code (word 3)
  FI_INLINED = 3,      // an inlined-method pseudo frame (record in word 4) at a compiled position
  FI_COMPILING = 4,    // the frame of the method being compiled: a start request and identity tag
};

extern "C" {
// Positions it at the thread's newest frame by its execution mode (word 5 := thread).
JIT_EXPORT void fi_init(ExecEnv *ee, FrameIteratorT *it);
JIT_EXPORT void fi_clone(const FrameIteratorT *it, FrameIteratorT *copy);
// Steps to the caller.
JIT_EXPORT void fi_prev(FrameIteratorT *it);
// 1 while the walk has an interpreter frame below (word 1 not 0).
JIT_EXPORT int fi_more(const FrameIteratorT *it);
// The frame's method, its last pc (a bytecode address for interpreter frames, a code address
// otherwise), its first local slot (0 for compiled and inlined frames) and its local slot i (for
// compiled and inlined frames a value with 0x00facade in its upper half: not available).
JIT_EXPORT MethodBlock *fi_method(const FrameIteratorT *it);
JIT_EXPORT void *fi_lastpc(const FrameIteratorT *it);
JIT_EXPORT uint64_t fi_target(const FrameIteratorT *it);
JIT_EXPORT void fi_args(uint64_t *result, const FrameIteratorT *it, int i);
JIT_EXPORT int fi_is_JIT_frame(const FrameIteratorT *it);
JIT_EXPORT int fi_is_inlined_method(const FrameIteratorT *it);
// Frame identity: an interpreter frame's address; F | 1 for a compiled frame and its pseudo
// frames; F | 2 for the frame being compiled. fi_set positions it at an identity (low bits 3:
// nothing); a compiled identity leaves no interpreter frame below, so fi_more is false after it.
JIT_EXPORT uint64_t fi_GetID(const FrameIteratorT *it);
JIT_EXPORT void fi_set(FrameIteratorT *it, uint64_t id);
// The frame pointer of the method at a compiled position (the word at F - 8); word 1 otherwise.
JIT_EXPORT uint64_t fi_getframe(const FrameIteratorT *it);
// 1 when the method at the position was called by the interpreter's invoker.
JIT_EXPORT int fi_is_caller_invokerFromMMI(const FrameIteratorT *it);
// 1 when the word at F - 16 is invokerFromMMI_callpoint: the compiled frames end at F.
JIT_EXPORT int is_invoker_jitf(uint64_t F);
// The positioning step behind fi_init, fi_prev and fi_set.
JIT_EXPORT void fi_adjust_frame(FrameIteratorT *it, uint64_t kind, JavaFrame *jf, uint64_t F,
                                void *imf);
JIT_EXPORT void fi_init2();

// The thread's newest frame: whether it has an interpreter frame, the method, last pc and address
// of its newest frame by execution mode; 0 for a null thread.
JIT_EXPORT int fi_current_frame_exists(ExecEnv *ee);
JIT_EXPORT MethodBlock *fi_current_frame_method(ExecEnv *ee);
JIT_EXPORT void *fi_current_frame_lastpc(ExecEnv *ee);
JIT_EXPORT uint64_t fi_current_frame_address(ExecEnv *ee);
// The thread's execution mode (fi_set_mode in runtime/compile_glue.h stores it).
JIT_EXPORT uint32_t fi_get_mode(ExecEnv *ee);
}

// The upper half of fi_args for compiled and inlined frames.
constexpr uint64_t FI_NO_ARGUMENT = uint64_t(0x00facade) << 32;
