// System monitors and the global monitors keyed by a 32-bit value.
#include "vm/sys_monitor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

SysMonitor *as_mon(void *mon) { return static_cast<SysMonitor *>(mon); }

// A caller without a system-thread part (a thread the VM does not know) is identified by the
// address of a thread-local byte, which no system-thread part can equal.
thread_local char tls_anonymous_owner;

void *owner_key(void *sys) { return sys ? sys : &tls_anonymous_owner; }

void *load_owner(SysMonitor *m) { return __atomic_load_n(&m->owner, __ATOMIC_RELAXED); }
void store_owner(SysMonitor *m, void *v) { __atomic_store_n(&m->owner, v, __ATOMIC_RELAXED); }

}  // namespace

int64_t vm_monotonic_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct timespec vm_deadline_after_millis(int64_t millis) {
  // About 30 years is "forever" for any deadline; it keeps the arithmetic far from overflow.
  constexpr int64_t kMaxMillis = 1000ll * 3600 * 24 * 365 * 30;
  if (millis < 0) millis = 0;
  if (millis > kMaxMillis) millis = kMaxMillis;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += millis / 1000;
  ts.tv_nsec += (millis % 1000) * 1000000;
  if (ts.tv_nsec >= 1000000000) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000;
  }
  return ts;
}

void vm_sysmon_init(void *mon, const char *name) {
  SysMonitor *m = as_mon(mon);
  pthread_mutex_init(&m->mutex, nullptr);
  pthread_cond_init(&m->cond, nullptr);
  m->owner = nullptr;
  m->count = 0;
  m->name = name;
  m->magic = SYS_MONITOR_MAGIC;
}

void vm_sysmon_enter(void *sys, void *mon) {
  SysMonitor *m = as_mon(mon);
  void *me = owner_key(sys);
  if (load_owner(m) == me) {  // only this thread can have stored its own key
    m->count++;
    return;
  }
  pthread_mutex_lock(&m->mutex);
  store_owner(m, me);
  m->count = 1;
}

void vm_sysmon_exit(void *sys, void *mon) {
  SysMonitor *m = as_mon(mon);
  if (load_owner(m) != owner_key(sys) || m->count == 0) {
    std::fprintf(stderr, "vamovm: exit of system monitor %s not owned by the caller\n",
                 m->name ? m->name : "(unnamed)");
    return;
  }
  if (--m->count == 0) {
    store_owner(m, nullptr);
    pthread_mutex_unlock(&m->mutex);
  }
}

int vm_sysmon_entered(void *sys, void *mon) { return load_owner(as_mon(mon)) == owner_key(sys); }

int vm_sysmon_in_use(void *mon) { return load_owner(as_mon(mon)) != nullptr; }

int vm_sysmon_wait(void *sys, void *mon, int64_t millis) {
  SysMonitor *m = as_mon(mon);
  void *me = owner_key(sys);
  if (load_owner(m) != me) return SYSMON_NOT_OWNER;
  uint32_t saved = m->count;
  m->count = 0;
  store_owner(m, nullptr);
  if (millis < 0) {
    pthread_cond_wait(&m->cond, &m->mutex);
  } else {
    // The clock is given per call, so a monitor that was never initialised (zeroed memory, whose
    // condition variable defaults to the realtime clock) still waits on the monotonic clock.
    struct timespec deadline = vm_deadline_after_millis(millis);
    pthread_cond_clockwait(&m->cond, &m->mutex, CLOCK_MONOTONIC, &deadline);
  }
  store_owner(m, me);
  m->count = saved;
  return 0;
}

void vm_sysmon_notify(void *, void *mon) { pthread_cond_signal(&as_mon(mon)->cond); }

void vm_sysmon_notify_all(void *, void *mon) { pthread_cond_broadcast(&as_mon(mon)->cond); }

// ---------------------------------------------------------------------------------------------
// Global monitors: one system monitor per 32-bit key, created on first use and kept for the life
// of the process. Lookups walk a bucket's chain without locking (entries are only ever added at
// the head, published with a release store); insertions are serialised.

namespace {

struct GlobalMonitor {
  SysMonitor mon;
  uint32_t key;
  GlobalMonitor *next;
};

constexpr int kGlobalBuckets = 256;
GlobalMonitor *g_global_buckets[kGlobalBuckets];
pthread_mutex_t g_global_insert = PTHREAD_MUTEX_INITIALIZER;

unsigned global_bucket(uint32_t key) { return (key * 2654435761u) >> 24; }

GlobalMonitor *find_global(uint32_t key) {
  GlobalMonitor *g = __atomic_load_n(&g_global_buckets[global_bucket(key)], __ATOMIC_ACQUIRE);
  for (; g; g = g->next)
    if (g->key == key) return g;
  return nullptr;
}

SysMonitor *global_monitor(uint32_t key) {
  if (GlobalMonitor *g = find_global(key)) return &g->mon;
  pthread_mutex_lock(&g_global_insert);
  GlobalMonitor *g = find_global(key);
  if (!g) {
    g = static_cast<GlobalMonitor *>(std::calloc(1, sizeof(GlobalMonitor)));
    if (!g) {
      std::fprintf(stderr, "vamovm: out of memory for a global monitor\n");
      std::abort();
    }
    vm_sysmon_init(&g->mon, "global monitor");
    g->key = key;
    unsigned b = global_bucket(key);
    g->next = g_global_buckets[b];
    __atomic_store_n(&g_global_buckets[b], g, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&g_global_insert);
  return &g->mon;
}

void *ee_sys_or_null(ExecEnv *ee) { return ee ? ee_sys(ee) : nullptr; }

}  // namespace

void vm_global_monitor_enter(ExecEnv *ee, uint32_t key) {
  vm_sysmon_enter(ee_sys_or_null(ee), global_monitor(key));
}

void vm_global_monitor_exit(ExecEnv *ee, uint32_t key) {
  vm_sysmon_exit(ee_sys_or_null(ee), global_monitor(key));
}

int vm_global_monitor_entered(ExecEnv *ee, uint32_t key) {
  GlobalMonitor *g = find_global(key);
  return g && vm_sysmon_entered(ee_sys_or_null(ee), &g->mon);
}

int vm_global_monitor_in_use(uint32_t key) {
  GlobalMonitor *g = find_global(key);
  return g && vm_sysmon_in_use(&g->mon);
}
