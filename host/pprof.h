// The polling profiler: a VM system thread that raises every Java thread's poll flag at intervals;
// compiled code's polling points then call a hook that adds hits to the running method's sample
// word. Every collection ranks the installed methods by hits, marks the hottest for recompilation
// at full optimisation and decays the counters.
#pragma once
#include <cstdint>

struct MethodBlock;
struct ExecEnv;
struct cc_info;

struct PProfRecord {
  ExecEnv *ee;          // the profiler thread's
  int32_t sleep;        // milliseconds between polls
  int32_t polls;        // polls per collection
  int32_t list_length;  // methods ranked per collection
  int32_t min_hits;     // hits needed to be marked
  int32_t running;
  MethodBlock **list;   // the ranking, list_length entries, descending
};

constexpr uint32_t kSampleMarked = 0x80000000u;  // chosen for profile-driven recompilation
constexpr uint64_t kPollFlag = 1ull << 63;       // in ExecEnv::poll_word

extern int pprofilerActive;
extern volatile int jvm_shutdown, ack_shutdown;

// Starts the profiler thread when PPOLLING is active, or in quick-start mode unless NPPOLLING is.
void jit_pprof_initialize();
int jit_pprof_active();

extern "C" {
// The hooks compiled code calls (through the runtime library) when its thread's poll flag is set.
void poll_inc_fn_entry(void *mb);
void poll_inc_fn_exit(void *mb);
void poll_inc_loop_backedge(void *mb);
}

// At VM exit: asks the profiler thread to end and waits until it has.
void stop_profiler();
// The profiler thread's body.
void pprofManager(void *arg);
// Reads one setting (an integer sub-option of at least 1) into *field; bad values keep it.
void initializeConfiguration(int32_t *field, const char *option);
// One collection under the registry's writer lock: rank, mark and recompile, decay.
void scanSamples(PProfRecord *rec);
int markHotMethods(cc_info *record, int depth, void *profiler_record);
void shuffle(MethodBlock *mb, uint32_t hits, MethodBlock **list, int length);
void markForRecompile(PProfRecord *rec);
int clearSampleInformation(cc_info *record, int depth, void *argument);
int setPollingBits(void *sys, void *argument);
// The method's sample word (bit 31 marked, bits 0-30 hits); null for a null method block.
uint32_t *getMethodInfo(MethodBlock *mb);
// The same, after clearing the calling thread's poll flag.
uint32_t *getMethodInfoAndDisablePollingOnThread(MethodBlock *mb);
