// The polling profiler thread, its polling hooks and its collections.
#include "host/pprof.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "host/compile_entry.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "vmrecords.h"

// Finds hot compiled methods by sampling and has them recompiled. One thread sets a poll flag in
// the running threads at fixed intervals; a hook that compiled code then calls clears its own
// thread's flag and adds to the method's sample word. After a set number of polls the same thread
// ranks the registered methods by that word, marks and recompiles those above a threshold, and
// decays the counts. Hooks and collections share only the sample words, whose top bit stops
// further counting. Shutdown is a handshake through jvm_shutdown and ack_shutdown.
int pprofilerActive;
volatile int jvm_shutdown, ack_shutdown;

namespace {

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool polling_lines() { return compile_option("POLLING"); }
FILE *poll_stream() { return hist_fp ? hist_fp : stderr; }

uint32_t hits_of(MethodBlock *mb) {
  uint32_t *w = getMethodInfo(mb);
  return w ? *w & ~kSampleMarked : 0;
}

const char *class_name(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

ExecEnv *current_ee() { return vamo_EE ? static_cast<ExecEnv *>(vamo_EE()) : nullptr; }

// The flag is cleared even when the method is already marked or null. A hit adds 2, and the mask
// keeps an overflowing count out of the mark bit: 0x7ffffffe plus 2 becomes 0.
void poll_hit(void *value) {
  uint32_t *w = getMethodInfoAndDisablePollingOnThread(static_cast<MethodBlock *>(value));
  if (!w) return;
  uint32_t v = *w;
  if (!(v & kSampleMarked)) *w = (v + 2) & ~kSampleMarked;
}

typedef ExecEnv *(*thread_create_fn)(ExecEnv *ee, const char *name, int priority, long stack,
                                     void (*entry)(void *), void *arg, int kind);

}  // namespace

// ---- Start-up ----

void jit_pprof_initialize() {
  // PPOLLING alone is enough, even beside NPPOLLING, which only counters the quick-start default.
  // pprofilerActive is set only once the VM has returned a thread.
  ExecEnv *ee = current_ee();
  bool start = compile_option("PPOLLING");
  if (!start) start = ee && is_quickstart_mode(ee) && !compile_option("NPPOLLING");
  if (!start || !ee || !ee->vm_block) return;
  thread_create_fn create;
  memcpy(&create, static_cast<char *>(ee->vm_block) + kVmBlockThreadCreate, sizeof create);
  if (create && create(ee, "JIT PProfiler thread", 5, 0, pprofManager, nullptr, 3)) {
    pprofilerActive = 1;
  } else {
    fputs("Unable to create thread\n", stderr);
  }
}

int jit_pprof_active() { return pprofilerActive; }

// ---- Hooks ----

uint32_t *getMethodInfo(MethodBlock *mb) { return mb ? &mb->sample_word : nullptr; }

uint32_t *getMethodInfoAndDisablePollingOnThread(MethodBlock *mb) {
  // The profiler thread sets this bit from outside, so the clearing must be atomic too; a plain
  // read and write could lose a flag raised in between or other bits of the word.
  if (ExecEnv *ee = current_ee()) __atomic_and_fetch(&ee->poll_word, ~kPollFlag, __ATOMIC_RELAXED);
  return getMethodInfo(mb);
}

extern "C" void poll_inc_fn_entry(void *mb) { poll_hit(mb); }
extern "C" void poll_inc_fn_exit(void *mb) { poll_hit(mb); }
extern "C" void poll_inc_loop_backedge(void *mb) { poll_hit(mb); }

// ---- The thread ----

void stop_profiler() {
  // The request must be visible before the wait starts. The profiler looks at it only after a
  // sleep, so the wait can last one poll interval, plus a collection if one is under way.
  jvm_shutdown = 1;
  __sync_synchronize();
  while (!ack_shutdown) {
    usleep(1000);
    __sync_synchronize();
  }
}

// An absent option, a non-integer or a value below 1 leaves the caller's default in *field. The
// settings are thus at least 1, which the list allocation and the last-slot access in
// markHotMethods rely on.
void initializeConfiguration(int32_t *field, const char *option) {
  if (!compile_option(option)) return;
  int32_t value = 0;
  if (!querySubOptionInt(option, &value)) {
    fprintf(stderr, "Polling option %s requires an integer suboption\n", option);
  } else if (value < 1) {
    fprintf(stderr, "Polling option %s specified with invalid value: %d\n", option, value);
  } else {
    *field = value;
  }
}

int setPollingBits(void *sys, void *) {
  __atomic_or_fetch(&sys_ee(sys)->poll_word, kPollFlag, __ATOMIC_RELAXED);
  return 0;
}

void pprofManager(void *) {
  ExecEnv *ee = current_ee();
  if (!(optionsSet[1] && queryOption("mastprof")) && ee && ee->vm_block) {
    uint32_t stage;
    memcpy(&stage, static_cast<char *>(ee->vm_block) + kVmBlockStage, 4);
    if (stage == 1) return;
  }
  // Defaults: a poll every 10 ms and a collection after 100 polls, so about one a second, ranking
  // 10 methods. As a hit adds 2, the minimum of 10 is reached by five hits.
  PProfRecord rec = {ee, 10, 100, 10, 10, 1, nullptr};
  initializeConfiguration(&rec.sleep, "POLL_SLEEP");
  initializeConfiguration(&rec.polls, "POLL_COLLECTION");
  initializeConfiguration(&rec.list_length, "POLL_MAXRECOMPILE");
  initializeConfiguration(&rec.min_hits, "POLL_MINHITS");
  rec.list = static_cast<MethodBlock **>(
      jit_mem_alloc(sizeof(MethodBlock *) * size_t(rec.list_length), JIT_MEM_REPORT));
  if (!rec.list) return;
  // Registered only after the early returns above, because a thread that has already ended would
  // never acknowledge and VM exit would wait forever.
  if (vamo_AtExit) vamo_AtExit(stop_profiler);
  if (polling_lines()) {
    fprintf(poll_stream(),
            "POLL: Polling Manager Started. Sample rate: %dms. Polls before Collection:%d, Max "
            "recompiled methods %d, Min hits %d\n",
            rec.sleep, rec.polls, rec.list_length, rec.min_hits);
    fflush(poll_stream());
  }
  for (;;) {
    for (int i = 0; i < rec.polls; i++) {
      usleep(useconds_t(rec.sleep) * 1000);
      // Tested between the sleep and the walk over the threads, so that after the acknowledgement
      // this thread touches no other thread and starts no collection.
      if (jvm_shutdown == 1) {
        ack_shutdown = 1;
        __sync_synchronize();
        return;
      }
      void *sys = ee ? ee_sys(ee) : nullptr;
      vamo_sysMonitorEnter(sys, vamo_queue_lock);
      vamo_sysThreadEnumerateOver(setPollingBits, nullptr);
      vamo_sysMonitorExit(sys, vamo_queue_lock);
      __sync_synchronize();
    }
    scanSamples(&rec);
  }
}

// ---- Collections ----

void scanSamples(PProfRecord *rec) {
  // The lock is held from ranking to decay, as both walks expect their caller to own it. Marking
  // comes before decay, so the threshold is applied to the full counts.
  cc_write_lock_md(rec->ee);
  // Null means a free slot, so the previous ranking has to be wiped first.
  memset(rec->list, 0, sizeof(MethodBlock *) * size_t(rec->list_length));
  walk_committed_code_assumed_lock_external(markHotMethods, rec, nullptr);
  markForRecompile(rec);
  walk_committed_code_assumed_lock_external(clearSampleInformation, nullptr, nullptr);
  cc_write_unlock_md(rec->ee);
}

int markHotMethods(cc_info *record, int, void *profiler_record) {
  auto *rec = static_cast<PProfRecord *>(profiler_record);
  MethodBlock *mb = record->mb;
  if (!getMethodInfo(mb) || rec->list_length < 1) return 0;
  uint32_t hits = hits_of(mb);
  MethodBlock *last = rec->list[rec->list_length - 1];
  // A free last slot counts as 0 hits, so a method without hits never enters. In a full list a tie
  // with the last entry is not enough.
  if (hits > (last ? hits_of(last) : 0)) shuffle(mb, hits, rec->list, rec->list_length);
  return 0;
}

// Insertion from the tail: entries with fewer hits move down one place and free slots are passed
// over. Inserting 7 hits into {9, 5, free, free} moves 5 to slot 2 and gives {9, 7, 5, free}. In a
// full list the last entry drops out, and a newcomer goes behind its equals.
void shuffle(MethodBlock *mb, uint32_t hits, MethodBlock **list, int length) {
  int i = length - 2;
  for (; i >= 0; i--) {
    if (!list[i]) continue;
    if (hits_of(list[i]) >= hits) break;
    list[i + 1] = list[i];
  }
  list[i + 1] = mb;
}

void markForRecompile(PProfRecord *rec) {
  bool lines = polling_lines();
  for (int i = 0; i < rec->list_length; i++) {
    MethodBlock *mb = rec->list[i];
    uint32_t *w = getMethodInfo(mb);
    // Free slots give a null word. The mark test also keeps a method from being recompiled again
    // at each collection.
    if (!w || (*w & kSampleMarked)) continue;
    // The mark bit is known to be clear here, so the whole word is the count.
    uint32_t hits = *w;
    if (int64_t(hits) < rec->min_hits) continue;
    *w |= kSampleMarked;
    // The mark is already set at this point, so a method that is not compiled or is excluded by
    // SKIPRECOMP also stops collecting hits and is passed over while the bit stays set.
    if (mb->compiled_entry && (mb->access & ACC_COMPILED)) {
      if (optionsSet[0] && queryOptionPresent("SKIPRECOMP", nullptr) &&
          queryOptionByMethod("SKIPRECOMP", class_name(mb), mb->name, mb->signature) == 1) {
        if (lines)
          fprintf(poll_stream(),
                  "POLL: %2d hits for: {%s}{%s}.%s. This method will -not- be recompiled because "
                  "SKIPRECOMP was specified for it.\n",
                  int(hits), class_name(mb), mb->name, mb->signature);
      } else {
        if (lines)
          fprintf(poll_stream(), "POLL: %2d hits for: {%s}{%s}.%s : recompiling\n", int(hits),
                  class_name(mb), mb->name, mb->signature);
        recompile_mb_invoker(rec->ee, mb);
      }
    } else if (lines) {
      fprintf(poll_stream(),
              "POLL: %2d hits for: {%s}{%s}.%s. This method is not currently compiled so it will "
              "not be recompiled at this point.\n",
              int(hits), class_name(mb), mb->name, mb->signature);
    }
    if (lines) fflush(poll_stream());
  }
}

int clearSampleInformation(cc_info *record, int, void *) {
  uint32_t *w = getMethodInfo(record->mb);
  if (!w) return 0;
  // Keeps three quarters of the count, rounded up, and leaves the mark alone: 10 becomes 8 and 4
  // becomes 3, while 1, 2 and 3 stay as they are. The product needs 64 bits because three times a
  // 31-bit count can exceed 32.
  uint32_t c = *w & ~kSampleMarked;
  *w = (*w & kSampleMarked) | uint32_t((3 * uint64_t(c) + 3) / 4);
  return 0;
}
