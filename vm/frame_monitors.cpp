// The monitors each interpreted activation holds (see vm/frame_monitors.h).
#include "vm/frame_monitors.h"

#include <cstdlib>
#include <cstring>

#include "vm/exceptions.h"

namespace {

// Room for one more record. A collection may stop the thread anywhere and read its records: a
// larger array is filled before it is published, and the old one freed after.
bool reserve(ExecEnv *ee) {
  FrameMonitors *m = vm_frame_monitors(ee);
  if (m && m->n < m->cap) return true;
  uint32_t cap = m ? m->cap * 2 : 8;
  auto *grown = static_cast<FrameMonitors *>(malloc(sizeof(FrameMonitors) + sizeof(FrameMonitor) * (cap - 1)));
  if (!grown) return false;
  grown->cap = cap;
  grown->n = m ? m->n : 0;
  if (m) memcpy(grown->e, m->e, sizeof(FrameMonitor) * m->n);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  vm_frame_monitors(ee) = grown;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  free(m);
  return true;
}

// Records obj (entered already) for frame; false, with the monitor released and
// OutOfMemoryError pending, when there is no room for the record.
bool record(ExecEnv *ee, JavaFrame *frame, void *obj, bool method_lock) {
  if (!reserve(ee)) {
    vm_monitor_exit(ee, obj);
    vm_throw_oom(ee);
    return false;
  }
  FrameMonitors *m = vm_frame_monitors(ee);
  m->e[m->n] = FrameMonitor{frame, obj, method_lock ? 1u : 0u};
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  m->n++;
  return true;
}

// Removes record i.
void remove_at(FrameMonitors *m, uint32_t i) {
  memmove(&m->e[i], &m->e[i + 1], sizeof(FrameMonitor) * (m->n - i - 1));
  m->n--;
}

}  // namespace

bool vm_frame_monitor_enter(ExecEnv *ee, JavaFrame *frame, void *obj) {
  vm_monitor_enter(ee, obj);
  if (vm_exception_pending(ee)) return false;
  return record(ee, frame, obj, false);
}

bool vm_frame_monitor_exit(ExecEnv *ee, JavaFrame *frame, void *obj) {
  FrameMonitors *m = vm_frame_monitors(ee);
  for (uint32_t i = m ? m->n : 0; i-- > 0 && m->e[i].frame == frame;) {
    if (m->e[i].obj != obj) continue;
    remove_at(m, i);
    return vm_monitor_exit(ee, obj) == 0;
  }
  vm_throw(ee, "java/lang/IllegalMonitorStateException", nullptr);
  return false;
}

bool vm_frame_method_lock_enter(ExecEnv *ee, JavaFrame *frame, void *lock) {
  vm_monitor_enter(ee, lock);
  if (vm_exception_pending(ee)) return false;
  return record(ee, frame, lock, true);
}

bool vm_frame_method_lock_take(ExecEnv *ee, JavaFrame *frame) {
  FrameMonitors *m = vm_frame_monitors(ee);
  for (uint32_t i = m ? m->n : 0; i-- > 0 && m->e[i].frame == frame;) {
    if (!m->e[i].method_lock) continue;
    remove_at(m, i);
    return true;
  }
  return false;
}

void vm_frame_monitors_release(ExecEnv *ee, JavaFrame *frame) {
  FrameMonitors *m = vm_frame_monitors(ee);
  for (uint32_t i = m ? m->n : 0; i-- > 0 && m->e[i].frame == frame;) {
    if (m->e[i].method_lock) continue;
    void *obj = m->e[i].obj;
    remove_at(m, i);
    vm_monitor_exit(ee, obj);
  }
}

void vm_frame_monitors_forget(ExecEnv *ee, JavaFrame *frame) {
  FrameMonitors *m = vm_frame_monitors(ee);
  while (m && m->n && m->e[m->n - 1].frame == frame) m->n--;
}

void vm_frame_monitors_free(ExecEnv *ee) {
  FrameMonitors *m = vm_frame_monitors(ee);
  vm_frame_monitors(ee) = nullptr;
  free(m);
}
