// The monitors each interpreted activation holds, as the JVM keeps them (structured locking): the
// ones its monitorenter instructions entered, and a synchronized method's own lock, which its
// invoker entered. A monitorexit releases one the frame holds, and raises
// IllegalMonitorStateException for an object it does not hold, even one the thread holds through
// another frame. At the frame's end whatever it still holds is released: a return then raises
// IllegalMonitorStateException (past the frame's own handlers), an exception leaving the frame is
// replaced by one (a ThreadDeath goes on); so does the end of a synchronized method whose own
// lock a monitorexit released.
//
// The records are a stack per thread, in entering order: a frame's records lie above those of
// the frames below it, so the current frame's are on top.
#pragma once

#include <cstdint>

#include "vm/invoke.h"
#include "vm/vm.h"

struct FrameMonitor {
  JavaFrame *frame;
  void *obj;
  uint64_t method_lock;  // nonzero: the synchronized method's own lock
};
struct FrameMonitors {
  uint32_t n, cap;
  FrameMonitor e[1];  // cap entries
};
inline FrameMonitors *&vm_frame_monitors(ExecEnv *ee) {
  return reinterpret_cast<FrameMonitors *&>(ee_java(ee)->frame_monitors);
}

// monitorenter in `frame`: enters obj's monitor and records it; false with an exception pending.
bool vm_frame_monitor_enter(ExecEnv *ee, JavaFrame *frame, void *obj);
// monitorexit in `frame`: releases the newest record of obj the frame holds; false with
// IllegalMonitorStateException pending when it holds none.
bool vm_frame_monitor_exit(ExecEnv *ee, JavaFrame *frame, void *obj);
// The lock of synchronized method frame, entered by its invoker: recorded, and taken back (true
// while the frame still held it) when the invoker releases it at the end.
bool vm_frame_method_lock_enter(ExecEnv *ee, JavaFrame *frame, void *lock);
bool vm_frame_method_lock_take(ExecEnv *ee, JavaFrame *frame);

// True when the end of `frame` (a synchronized method's when `synchronized_method`) has to do
// more than return: the frame still holds a monitor it entered, or no longer holds its method's
// lock.
inline bool vm_frame_monitors_unbalanced(ExecEnv *ee, JavaFrame *frame, bool synchronized_method) {
  FrameMonitors *m = vm_frame_monitors(ee);
  const FrameMonitor *top = m && m->n ? &m->e[m->n - 1] : nullptr;
  bool own = top && top->frame == frame;
  return synchronized_method ? !(own && top->method_lock) : own;
}
// Releases the monitors the frame's monitorenter instructions entered and it still holds (the
// method's lock stays recorded for its invoker).
void vm_frame_monitors_release(ExecEnv *ee, JavaFrame *frame);
// Drops the frame's records without releasing anything: compiled code took the activation over,
// with its monitors, and has released them.
void vm_frame_monitors_forget(ExecEnv *ee, JavaFrame *frame);
// Frees the thread's records (at its end).
void vm_frame_monitors_free(ExecEnv *ee);
