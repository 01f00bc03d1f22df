// The in-process fake VM for host unit tests; see fake_vm.h.
#include "support/fake_vm.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/vamo.h"

namespace {

// A re-entrant system monitor: fits the 128 bytes vamo_sysMonitorSizeof reports.
struct FakeMonitor {
  pthread_mutex_t mutex;  // recursive
  pthread_cond_t cond;
  // Atomic because the Entered and InUse fakes read it without holding the mutex; count is plain,
  // as enter, exit and wait touch it only under the mutex.
  std::atomic<void *> owner;  // the owning sys part, null when free
  int32_t count;
  const char *name;
};
// Monitors get 128 bytes whatever this type needs, so a larger record would write past its memory.
static_assert(sizeof(FakeMonitor) <= 128);

std::mutex g_mutex;  // guards the records below
std::vector<std::string> g_monitor_names;
std::vector<FakeGenericEvent> g_events;
std::atomic<int> g_heap_skip{0}, g_heap_fail{0};
FakeJvmpiRecord g_jvmpi;
alignas(16) uint8_t g_vm_block[5408];
std::atomic<uint32_t> g_next_thread_id{1};
thread_local ExecEnv *t_ee;

// The four allocating fakes share these counters. With skip 2 and count 1, the first two calls
// lower g_heap_skip to 0 and succeed, the third lowers g_heap_fail to 0 and returns null, and the
// fourth succeeds. While g_heap_fail is 0, calls do not use up the skip count.
bool heap_call_fails() {
  if (g_heap_fail.load() == 0) return false;
  if (g_heap_skip.load() > 0) {
    g_heap_skip--;
    return false;
  }
  if (g_heap_fail.load() > 0) {
    g_heap_fail--;
    return true;
  }
  return false;
}

void *fake_malloc(size_t n) { return heap_call_fails() ? nullptr : malloc(n); }
void *fake_calloc(size_t c, size_t n) { return heap_call_fails() ? nullptr : calloc(c, n); }
void *fake_realloc(void *p, size_t n) { return heap_call_fails() ? nullptr : realloc(p, n); }
char *fake_strdup(const char *s) { return heap_call_fails() ? nullptr : strdup(s); }
void fake_free(void *p) { free(p); }

void *fake_EE() { return fake_vm_ee(); }

void monitor_setup(void *mon, const char *name) {
  auto *m = static_cast<FakeMonitor *>(mon);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&m->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  pthread_cond_init(&m->cond, nullptr);
  m->owner.store(nullptr);
  m->count = 0;
  m->name = name;
}

// A null name is recorded as an empty string. This takes g_mutex, which is not recursive, so a
// caller must not already hold it.
void fake_monitorInit(void *, void *mon, const char *name) {
  monitor_setup(mon, name);
  std::lock_guard<std::mutex> g(g_mutex);
  g_monitor_names.push_back(name ? name : "");
}
void fake_sysMonitorInit(void *mon) { monitor_setup(mon, nullptr); }
long fake_sysMonitorSizeof() { return 128; }

void fake_sysMonitorEnter(void *sys, void *mon) {
  auto *m = static_cast<FakeMonitor *>(mon);
  pthread_mutex_lock(&m->mutex);
  m->owner.store(sys);
  m->count++;
}
void fake_sysMonitorExit(void *, void *mon) {
  auto *m = static_cast<FakeMonitor *>(mon);
  // Only the outermost exit clears the owner, and it does so before the unlock; cleared
  // afterwards, it could wipe out the owner that the next thread had just stored.
  if (--m->count == 0) m->owner.store(nullptr);
  pthread_mutex_unlock(&m->mutex);
}
int fake_sysMonitorEntered(void *sys, void *mon) {
  return static_cast<FakeMonitor *>(mon)->owner.load() == sys;
}
int fake_sysMonitorInUse(void *mon) { return static_cast<FakeMonitor *>(mon)->owner.load() != nullptr; }

// Releases every recursion level while waiting and restores them afterwards.
int fake_sysMonitorWait(void *sys, void *mon, long millis) {
  auto *m = static_cast<FakeMonitor *>(mon);
  // The caller must own the monitor. pthread_cond_wait gives up one level only, so with a count of
  // 3 two unlocks come first and the wait releases the third; after waking, two locks bring the
  // mutex back to 3. Otherwise no other thread could enter to notify.
  int levels = m->count;
  for (int i = 1; i < levels; i++) pthread_mutex_unlock(&m->mutex);
  m->count = 0;
  m->owner.store(nullptr);
  int rc;
  if (millis < 0) {
    rc = pthread_cond_wait(&m->cond, &m->mutex);
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += millis / 1000;
    ts.tv_nsec += (millis % 1000) * 1000000;
    // pthread_cond_timedwait refuses a nanosecond field of a full second or more. A wait of 1500
    // ms from 700000000 ns adds 1 s and reaches 1200000000 ns, which becomes another second and
    // 200000000 ns.
    if (ts.tv_nsec >= 1000000000) {
      ts.tv_sec++;
      ts.tv_nsec -= 1000000000;
    }
    rc = pthread_cond_timedwait(&m->cond, &m->mutex, &ts);
  }
  m->owner.store(sys);
  m->count = levels;
  for (int i = 1; i < levels; i++) pthread_mutex_lock(&m->mutex);
  // A timeout returns 0 like a notification; other errors give -1.
  return rc == 0 || rc == ETIMEDOUT ? 0 : -1;
}
void fake_sysMonitorNotify(void *, void *mon) {
  pthread_cond_signal(&static_cast<FakeMonitor *>(mon)->cond);
}
void fake_sysMonitorNotifyAll(void *, void *mon) {
  pthread_cond_broadcast(&static_cast<FakeMonitor *>(mon)->cond);
}

// Reads 88 bytes whatever the type, so the record must be at least that long.
void fake_generic_event(void *record) {
  FakeGenericEvent e;
  memcpy(&e.type, record, 4);
  auto *b = static_cast<uint8_t *>(record);
  e.bytes.assign(b, b + 88);
  std::lock_guard<std::mutex> g(g_mutex);
  g_events.push_back(e);
}

void *fake_sysThreadStackTop(void *) { return nullptr; }
uint32_t fake_xeGetState(void *, int) { return 0; }
void fake_getHeapLimits(void *, uint32_t *lo, uint32_t *hi) {
  *lo = 0;
  *hi = 0xffffffffu;
}

}  // namespace

ExecEnv *fake_vm_ee() {
  if (!t_ee) {
    auto *ee = static_cast<ExecEnv *>(aligned_alloc(16, EE_SIZE));
    memset(static_cast<void *>(ee), 0, EE_SIZE);
    // Ids start at 1 and fill the bits above the low 16: the first thread gets 0x10000, the second
    // 0x20000.
    ee->lock_id = g_next_thread_id++ << 16;
    ee->vm_block = g_vm_block;
    ee->sys[0] = SYS_THREAD_MAGIC;
    t_ee = ee;
  }
  return t_ee;
}

void fake_vm_set_stage(uint32_t stage) { memcpy(g_vm_block + kVmBlockStageWord, &stage, 4); }

void *fake_vm_new_monitor(const char *name) {
  void *mon = aligned_alloc(16, 128);
  memset(mon, 0, 128);
  fake_monitorInit(nullptr, mon, name);
  return mon;
}

std::vector<std::string> fake_vm_monitor_names() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_monitor_names;
}

void fake_vm_fail_heap(int skip, int count) {
  g_heap_skip = skip;
  g_heap_fail = count;
}

FakeJvmpiRecord &fake_vm_jvmpi() { return g_jvmpi; }

std::vector<FakeGenericEvent> fake_vm_generic_events() {
  std::lock_guard<std::mutex> g(g_mutex);
  return g_events;
}
void fake_vm_clear_generic_events() {
  std::lock_guard<std::mutex> g(g_mutex);
  g_events.clear();
}

void fake_vm_install() {
  static std::once_flag once;
  std::call_once(once, [] {
    vamo_binclass_lock = fake_vm_new_monitor("binclass lock");
    vamo_queue_lock = fake_vm_new_monitor("queue lock");
    // Taken only after both monitors are made, because fake_monitorInit locks g_mutex itself. The
    // clear drops their two names, so tests see only the monitors made later.
    std::lock_guard<std::mutex> g(g_mutex);
    g_monitor_names.clear();
  });
  // Assigned again on each call, so a callback that a test replaced is back after the next
  // install.
  vamo_malloc = fake_malloc;
  vamo_calloc = fake_calloc;
  vamo_realloc = fake_realloc;
  vamo_strdup = fake_strdup;
  vamo_free = fake_free;
  vamo_EE = fake_EE;
  vamo_monitorInit = fake_monitorInit;
  vamo_sysMonitorInit = fake_sysMonitorInit;
  vamo_sysMonitorSizeof = fake_sysMonitorSizeof;
  vamo_sysMonitorEnter = fake_sysMonitorEnter;
  vamo_sysMonitorExit = fake_sysMonitorExit;
  vamo_sysMonitorEntered = fake_sysMonitorEntered;
  vamo_sysMonitorInUse = fake_sysMonitorInUse;
  vamo_sysMonitorWait = fake_sysMonitorWait;
  vamo_sysMonitorNotify = fake_sysMonitorNotify;
  vamo_sysMonitorNotifyAll = fake_sysMonitorNotifyAll;
  vamo_jvmpi_info = &g_jvmpi;
  vamo_jvmpi_generic_event = fake_generic_event;
  vamo_sysThreadStackTop = fake_sysThreadStackTop;
  vamo_xeGetState = fake_xeGetState;
  vamo_getHeapLimits = fake_getHeapLimits;
}
