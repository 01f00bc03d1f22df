// Object monitors: thin locks in the object's lock word, inflated monitors in a side table, and
// Object.wait/notify/notifyAll.
#include "vm/monitor.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "vm/sys_monitor.h"
#include "vm/thread.h"

namespace {

const char kNotOwner[] = "current thread is not owner";

// A thread in a monitor's wait set; it lives on the waiting thread's stack.
struct Waiter {
  Waiter *next;
  ExecEnv *ee;
  pthread_cond_t cond;
  bool notified;
};

// The side-table entry of an object: the place where threads wait for a thin lock held by another
// thread, and, once the lock word is inflated, the monitor itself. All fields but `pins` are
// guarded by `mutex`; `owner` and `count` are meaningful only while the lock word is inflated.
// `pins` counts the threads using the entry (from their lookup to their last touch of it).
struct ObjMonitor {
  void *obj;
  ObjMonitor *next;          // hash chain
  int pins;
  pthread_mutex_t mutex;
  pthread_cond_t enter_cond;  // threads blocked entering the inflated monitor
  pthread_cond_t flat_cond;   // threads waiting for a thin lock to be released
  ExecEnv *owner;
  uint32_t count;
  int enter_waiters;
  int flat_waiters;
  int nwaiters;
  Waiter *wait_head, *wait_tail;  // wait set, in arrival order
};

constexpr int kBuckets = 1 << 14;
ObjMonitor *g_buckets[kBuckets];
pthread_mutex_t g_insert = PTHREAD_MUTEX_INITIALIZER;

unsigned bucket_of(void *obj) {
  uint64_t a = reinterpret_cast<uint64_t>(obj) >> 3;
  return static_cast<unsigned>(a ^ (a >> 14) ^ (a >> 28)) & (kBuckets - 1);
}

// Entries are added at a chain's head with a release store, so lookups need no lock. They are
// removed only by a collection, with every other thread stopped outside a lookup: a thread marks
// its lookups in the VM-private ee word 0x30, which the collector does not stop in, and pins the
// entry it found before the mark is cleared.
inline uint64_t *lookup_word(ExecEnv *ee) { return &ee->vm_020[2]; }

ObjMonitor *find_monitor(void *obj) {
  for (ObjMonitor *m = __atomic_load_n(&g_buckets[bucket_of(obj)], __ATOMIC_ACQUIRE); m; m = m->next)
    if (m->obj == obj) return m;
  return nullptr;
}

ObjMonitor *find_or_insert_monitor(void *obj) {
  if (ObjMonitor *m = find_monitor(obj)) return m;
  pthread_mutex_lock(&g_insert);
  ObjMonitor *m = find_monitor(obj);
  if (!m) {
    m = static_cast<ObjMonitor *>(std::calloc(1, sizeof(ObjMonitor)));
    if (!m) {
      std::fprintf(stderr, "vamovm: out of memory for an object monitor\n");
      std::abort();
    }
    m->obj = obj;
    pthread_mutex_init(&m->mutex, nullptr);
    pthread_cond_init(&m->enter_cond, nullptr);
    pthread_cond_init(&m->flat_cond, nullptr);
    unsigned b = bucket_of(obj);
    m->next = g_buckets[b];
    __atomic_store_n(&g_buckets[b], m, __ATOMIC_RELEASE);
  }
  pthread_mutex_unlock(&g_insert);
  return m;
}

// obj's entry, pinned (made first when `create`), or 0. ee is the calling thread's (0 only on a
// thread that is not the VM's, where no collection can run meanwhile).
ObjMonitor *pin_monitor(ExecEnv *ee, void *obj, bool create) {
  if (ee) {
    __atomic_store_n(lookup_word(ee), 1, __ATOMIC_SEQ_CST);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  }
  ObjMonitor *m = create ? find_or_insert_monitor(obj) : find_monitor(obj);
  if (m) __atomic_fetch_add(&m->pins, 1, __ATOMIC_SEQ_CST);
  if (ee) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(lookup_word(ee), 0, __ATOMIC_RELEASE);
  }
  return m;
}

// The caller's last touch of m.
inline void unpin(ObjMonitor *m) { __atomic_fetch_sub(&m->pins, 1, __ATOMIC_RELEASE); }

// Unlocks m and unpins it.
inline void release(ObjMonitor *m) {
  pthread_mutex_unlock(&m->mutex);
  unpin(m);
}

uint32_t load_word(void *obj) { return __atomic_load_n(obj_lock_word(obj), __ATOMIC_ACQUIRE); }
void store_word(void *obj, uint32_t w) { __atomic_store_n(obj_lock_word(obj), w, __ATOMIC_RELEASE); }
bool cas_word(void *obj, uint32_t &expected, uint32_t desired) {
  return __atomic_compare_exchange_n(obj_lock_word(obj), &expected, desired, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED);
}

// Enters the inflated monitor m (m->mutex held).
void inflated_enter_locked(ObjMonitor *m, ExecEnv *ee) {
  if (m->owner == ee) {
    m->count++;
    return;
  }
  while (m->owner) {
    m->enter_waiters++;
    pthread_cond_wait(&m->enter_cond, &m->mutex);
    m->enter_waiters--;
  }
  m->owner = ee;
  m->count = 1;
}

// Gives up every level of m (m->mutex held, the caller the owner); returns the count it had.
uint32_t inflated_release_all_locked(ObjMonitor *m) {
  uint32_t saved = m->count;
  m->owner = nullptr;
  m->count = 0;
  if (m->enter_waiters) pthread_cond_signal(&m->enter_cond);
  return saved;
}

// The caller owns obj's thin lock, whose word is w: turn it into the inflated monitor m (m->mutex
// held). Only the owner inflates, so nothing else can change the word meanwhile.
void inflate_owned_locked(ObjMonitor *m, ExecEnv *ee, void *obj, uint32_t w) {
  m->owner = ee;
  m->count = ((w & LOCK_COUNT_MASK) >> 8) + 1;
  store_word(obj, LOCK_INFLATED | (w & LOCK_FLAGS_MASK));
  // Threads waiting for the thin lock now queue on the monitor instead.
  if (m->flat_waiters) pthread_cond_broadcast(&m->flat_cond);
}

// A thread stops waiting for the thin lock; the last one clears the contention bit.
void leave_flat_locked(ObjMonitor *m, void *obj) {
  if (--m->flat_waiters == 0)
    __atomic_fetch_and(obj_contention_word(obj), ~OBJ_CONTENTION_BIT, __ATOMIC_SEQ_CST);
}

// obj's thin lock is held by another thread: announce contention and wait until it is released
// (then take it and inflate) or inflated (then queue on the monitor). The owner's release only
// wakes us when it sees the contention bit, and compiled code tests the bit without a fence, so
// the waits are timed.
void contended_enter(ExecEnv *ee, void *obj) {
  ObjMonitor *m = pin_monitor(ee, obj, true);
  pthread_mutex_lock(&m->mutex);
  m->flat_waiters++;
  __atomic_fetch_or(obj_contention_word(obj), OBJ_CONTENTION_BIT, __ATOMIC_SEQ_CST);
  int64_t backoff_ms = 1;
  for (;;) {
    uint32_t w = __atomic_load_n(obj_lock_word(obj), __ATOMIC_SEQ_CST);
    uint32_t owner = w & LOCK_OWNER_MASK;
    if (owner == LOCK_INFLATED) {
      leave_flat_locked(m, obj);
      inflated_enter_locked(m, ee);
      break;
    }
    if (owner == 0) {
      uint32_t mine = ee->lock_id | (w & LOCK_FLAGS_MASK);
      if (cas_word(obj, w, mine)) {
        leave_flat_locked(m, obj);
        inflate_owned_locked(m, ee, obj, mine);
        break;
      }
      continue;
    }
    struct timespec deadline = vm_deadline_after_millis(backoff_ms);
    pthread_cond_clockwait(&m->flat_cond, &m->mutex, CLOCK_MONOTONIC, &deadline);
    if (backoff_ms < 10) backoff_ms = backoff_ms * 2 > 10 ? 10 : backoff_ms * 2;
  }
  release(m);
}

// Wakes the threads waiting for obj's thin lock (its word has just been released).
void wake_flat_waiters(ExecEnv *ee, void *obj) {
  ObjMonitor *m = pin_monitor(ee, obj, false);
  if (!m) return;
  pthread_mutex_lock(&m->mutex);
  if (m->flat_waiters) pthread_cond_broadcast(&m->flat_cond);
  release(m);
}

// For wait/notify: the inflated monitor of obj, pinned and with its mutex held, when ee owns obj
// (inflating a thin lock ee holds); otherwise 0 with IllegalMonitorStateException pending. *thin
// is set when ee holds obj's thin lock and `inflate` is false (then nothing is locked and 0 is
// returned).
ObjMonitor *owned_monitor_locked(ExecEnv *ee, void *obj, bool inflate, bool *thin) {
  *thin = false;
  uint32_t w = load_word(obj);
  uint32_t owner = w & LOCK_OWNER_MASK;
  if (owner == ee->lock_id && owner != 0) {
    if (!inflate) {
      *thin = true;
      return nullptr;
    }
    ObjMonitor *m = pin_monitor(ee, obj, true);
    pthread_mutex_lock(&m->mutex);
    inflate_owned_locked(m, ee, obj, w);
    return m;
  }
  if (owner == LOCK_INFLATED) {
    ObjMonitor *m = pin_monitor(ee, obj, true);
    pthread_mutex_lock(&m->mutex);
    if (m->owner == ee) return m;
    release(m);
  }
  vm_throw(ee, "java/lang/IllegalMonitorStateException", kNotOwner);
  return nullptr;
}

void unlink_waiter_locked(ObjMonitor *m, Waiter *w) {
  Waiter **p = &m->wait_head;
  Waiter *prev = nullptr;
  while (*p && *p != w) {
    prev = *p;
    p = &(*p)->next;
  }
  if (!*p) return;
  *p = w->next;
  if (m->wait_tail == w) m->wait_tail = prev;
  m->nwaiters--;
}

}  // namespace

void vm_monitor_enter(ExecEnv *ee, void *obj) {
  uint32_t id = ee->lock_id;
  for (;;) {
    uint32_t w = __atomic_load_n(obj_lock_word(obj), __ATOMIC_RELAXED);
    uint32_t owner = w & LOCK_OWNER_MASK;
    if (owner == 0) {
      if (cas_word(obj, w, id | (w & LOCK_FLAGS_MASK))) return;
      continue;
    }
    if (owner == id) {
      if ((w & LOCK_COUNT_MASK) != LOCK_COUNT_MASK) {
        __atomic_store_n(obj_lock_word(obj), w + LOCK_COUNT_UNIT, __ATOMIC_RELAXED);
        return;
      }
      // The count field is full: continue in the inflated monitor.
      ObjMonitor *m = pin_monitor(ee, obj, true);
      pthread_mutex_lock(&m->mutex);
      inflate_owned_locked(m, ee, obj, w);
      m->count++;
      release(m);
      return;
    }
    if (owner == LOCK_INFLATED) {
      ObjMonitor *m = pin_monitor(ee, obj, true);
      pthread_mutex_lock(&m->mutex);
      inflated_enter_locked(m, ee);
      release(m);
      return;
    }
    contended_enter(ee, obj);
    return;
  }
}

int vm_monitor_exit(ExecEnv *ee, void *obj) {
  uint32_t id = ee->lock_id;
  uint32_t w = load_word(obj);
  uint32_t owner = w & LOCK_OWNER_MASK;
  if (owner == id && id != 0) {
    if (w & LOCK_COUNT_MASK) {
      store_word(obj, w - LOCK_COUNT_UNIT);
      return 0;
    }
    store_word(obj, w & LOCK_FLAGS_MASK);
    // The release must be visible before the contention bit is read: a contender sets the bit
    // and then re-reads the word.
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    if (__atomic_load_n(obj_contention_word(obj), __ATOMIC_RELAXED) & OBJ_CONTENTION_BIT)
      wake_flat_waiters(ee, obj);
    return 0;
  }
  if (owner == LOCK_INFLATED) {
    ObjMonitor *m = pin_monitor(ee, obj, true);
    pthread_mutex_lock(&m->mutex);
    if (m->owner == ee) {
      if (--m->count == 0) inflated_release_all_locked(m);
      release(m);
      return 0;
    }
    release(m);
  }
  vm_throw(ee, "java/lang/IllegalMonitorStateException", nullptr);
  return 1;
}

void vm_monitor_flat_exit(ExecEnv *ee, void *obj) { wake_flat_waiters(ee, obj); }

void vm_monitor_wait(ExecEnv *ee, void *obj, int64_t millis) {
  bool thin;
  ObjMonitor *m = owned_monitor_locked(ee, obj, true, &thin);
  if (!m) return;
  VmThread *t = ee_thread(ee);
  Waiter w{};
  w.ee = ee;
  pthread_cond_init(&w.cond, nullptr);
  if (t) {
    vm_thread_block_begin(t, &m->mutex, &w.cond);
    if (vm_thread_interrupted(t, true)) {
      vm_thread_block_end(t);
      release(m);
      pthread_cond_destroy(&w.cond);
      vm_throw(ee, "java/lang/InterruptedException", nullptr);
      return;
    }
  }
  if (m->wait_tail)
    m->wait_tail->next = &w;
  else
    m->wait_head = &w;
  m->wait_tail = &w;
  m->nwaiters++;
  uint32_t saved = inflated_release_all_locked(m);

  struct timespec deadline;
  if (millis > 0) deadline = vm_deadline_after_millis(millis);
  bool interrupted = false;
  while (!w.notified) {
    if (t && __atomic_load_n(&t->interrupted, __ATOMIC_SEQ_CST)) {
      interrupted = true;
      break;
    }
    if (millis > 0) {
      if (pthread_cond_clockwait(&w.cond, &m->mutex, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
    } else {
      pthread_cond_wait(&w.cond, &m->mutex);
    }
  }
  if (!w.notified) unlink_waiter_locked(m, &w);
  if (t) vm_thread_block_end(t);
  // Take the monitor back with every level it had.
  while (m->owner) {
    m->enter_waiters++;
    pthread_cond_wait(&m->enter_cond, &m->mutex);
    m->enter_waiters--;
  }
  m->owner = ee;
  m->count = saved;
  release(m);
  pthread_cond_destroy(&w.cond);
  // A notified thread returns normally (keeping any interrupt for later), so no notification is
  // lost to an interrupt.
  if (interrupted && !w.notified && vm_thread_interrupted(t, true))
    vm_throw(ee, "java/lang/InterruptedException", nullptr);
}

static void notify(ExecEnv *ee, void *obj, bool all) {
  bool thin;
  ObjMonitor *m = owned_monitor_locked(ee, obj, false, &thin);
  if (!m) return;  // a thin lock has no waiters: wait always inflates
  while (Waiter *w = m->wait_head) {
    m->wait_head = w->next;
    if (!m->wait_head) m->wait_tail = nullptr;
    m->nwaiters--;
    w->notified = true;
    pthread_cond_signal(&w->cond);
    if (!all) break;
  }
  release(m);
}

void vm_monitor_notify(ExecEnv *ee, void *obj) { notify(ee, obj, false); }

void vm_monitor_notify_all(ExecEnv *ee, void *obj) { notify(ee, obj, true); }

bool vm_monitor_owned_by(ExecEnv *ee, void *obj) {
  uint32_t w = load_word(obj);
  uint32_t owner = w & LOCK_OWNER_MASK;
  if (owner == LOCK_INFLATED) {
    ObjMonitor *m = pin_monitor(ee, obj, true);
    pthread_mutex_lock(&m->mutex);
    bool mine = m->owner == ee;
    release(m);
    return mine;
  }
  return owner != 0 && owner == ee->lock_id;
}

MonitorInfo vm_monitor_info(void *obj) {
  MonitorInfo info{};
  info.inflated = (load_word(obj) & LOCK_OWNER_MASK) == LOCK_INFLATED;
  ObjMonitor *m = pin_monitor(vm_current_ee(), obj, false);
  if (!m) return info;
  info.has_entry = true;
  pthread_mutex_lock(&m->mutex);
  info.owner = m->owner;
  info.count = m->count;
  info.waiters = m->nwaiters;
  info.entry_waiters = m->enter_waiters;
  info.flat_waiters = m->flat_waiters;
  release(m);
  return info;
}

// ---------------------------------------------------------------------------------------------
// For the collector, with every other thread stopped outside a lookup.

bool vm_monitor_table_busy(ExecEnv *ee) { return __atomic_load_n(lookup_word(ee), __ATOMIC_ACQUIRE) != 0; }

namespace {

// True when a thread uses m: pinned, locked, owned or waited on. The world is stopped, so what is
// read here cannot change until it runs again.
bool in_use(ObjMonitor *m) {
  if (__atomic_load_n(&m->pins, __ATOMIC_ACQUIRE) != 0) return true;
  if (pthread_mutex_trylock(&m->mutex) != 0) return true;
  bool used = m->owner || m->nwaiters || m->enter_waiters || m->flat_waiters;
  pthread_mutex_unlock(&m->mutex);
  return used;
}

}  // namespace

void vm_for_each_busy_monitor(int (*fn)(void *obj, void *arg), void *arg) {
  for (int b = 0; b < kBuckets; b++)
    for (ObjMonitor *m = g_buckets[b]; m; m = m->next)
      if (in_use(m) && fn(m->obj, arg)) return;
}

void *vm_unlink_dead_monitors(bool (*live)(void *obj, void *arg), void *arg) {
  ObjMonitor *dead = nullptr;
  for (int b = 0; b < kBuckets; b++) {
    ObjMonitor **pp = &g_buckets[b];
    while (ObjMonitor *m = *pp) {
      if (live(m->obj, arg) || in_use(m)) {
        pp = &m->next;
        continue;
      }
      *pp = m->next;
      m->next = dead;
      dead = m;
    }
  }
  return dead;
}

void vm_free_monitors(void *list) {
  for (auto *m = static_cast<ObjMonitor *>(list); m;) {
    ObjMonitor *next = m->next;
    pthread_mutex_destroy(&m->mutex);
    pthread_cond_destroy(&m->enter_cond);
    pthread_cond_destroy(&m->flat_cond);
    std::free(m);
    m = next;
  }
}
