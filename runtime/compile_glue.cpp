// The compile glues, the signature byte, the execution mode and the stack room.
#include "runtime/compile_glue.h"

#include "host/compile_entry.h"
#include "host/vamo.h"
#include "vmrecords.h"

namespace {

// The compile-glue mark on the thread's last-compiled-frame chain: {previous head, 1}, pushed for
// the time the compiler runs so that frame walks see a compile-glue frame; with it the compiling
// flag.
struct GlueMark {
  JitLastFrame record;
};

void glue_enter(ExecEnv *ee, GlueMark *mark) {
  mark->record.link = static_cast<JitLastFrame *>(ee->jlf_head);
  mark->record.position = 1;
  ee->jlf_head = &mark->record;
  ee->compiling_flag = 1;
}

void glue_leave(ExecEnv *ee, GlueMark *mark) {
  ee->compiling_flag = 0;
  ee->jlf_head = mark->record.link;
}

}  // namespace

int jit_CompileGlueJava(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  // The parameter save area of this frame (8 words from 48) is written only by the callees that
  // store their arguments there; words an earlier frame at this address left in it would
  // otherwise stay, for the whole of the compiled call, roots of the conservative stack scan.
  auto *frame = static_cast<uint64_t *>(__builtin_frame_address(0));
  for (int k = 6; k < 14; k++) __atomic_store_n(&frame[k], 0, __ATOMIC_RELAXED);
  GlueMark mark;
  glue_enter(ee, &mark);
  // The call's arguments lie at the caller's stack top, where the invoker takes them. The compile
  // can run Java code (the constructor of an error that pre-resolution meets, say), whose frames
  // would go there: they go above the arguments for that time.
  JavaFrame *caller = ee->current_frame;
  uint64_t *args = caller ? caller->top : nullptr;
  if (args && argsize > 0) caller->top = args + argsize;
  _jit_fast_compile(mb, ee, nullptr, 0, 0, nullptr);
  if (args) caller->top = args;
  glue_leave(ee, &mark);
  auto invoker = reinterpret_cast<vamo_invoker_fn>(mb->invoker);
  return invoker(obj, mb, argsize, ee);
}

int jit_CompileGlueJni(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee) {
  return jit_CompileGlueJava(obj, mb, argsize, ee);
}

int jit_CompileGlueXfer(ExecEnv *ee, MethodBlock *mb, uint64_t pc) {
  GlueMark mark;
  glue_enter(ee, &mark);
  int r = _jit_fast_compile(mb, ee, nullptr, 0, pc, nullptr);
  glue_leave(ee, &mark);
  return r == 0 ? 1 : 0;
}

void jit_ComputeSigInfo(MethodBlock *mb) {
  const uint8_t *sig = mb->terse_signature;
  if (!sig) return;
  int n = (mb->access & ACC_STATIC) ? 0 : 1;
  for (const uint8_t *p = sig; *p != TERSE_END; p++) n++;
  mb->n_long_args = static_cast<uint8_t>(static_cast<uint8_t>(mb->args_size) - n);
}

uint32_t fi_set_mode(ExecEnv *ee, uint32_t mode) {
  uint32_t old = ee->exec_mode;
  ee->exec_mode = mode;
  return old;
}

uint64_t get_stack_end(ExecEnv *ee) {
  void *top = vamo_sysThreadStackTop ? vamo_sysThreadStackTop(ee_sys(ee)) : nullptr;
  return reinterpret_cast<uint64_t>(top) + kStackReserve;
}

int64_t remaining_stack(ExecEnv *ee) {
  volatile char here = 0;
  return static_cast<int64_t>(reinterpret_cast<uint64_t>(&here) - get_stack_end(ee));
}
