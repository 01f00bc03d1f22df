// The locked compilation: an accepted compile request becomes installed code. Under the global
// compile lock it creates the compile context, writes the compile history, runs the pipeline (or
// the native-method glue generator) in a retry loop that lowers the optimisation level after each
// failure, re-checks the class-hierarchy assumptions under the class-hierarchy lock, registers the
// code, records the version and points the method block at the new code.
//
// Retry: every request starts at level 2; a non-local return lowers the level by one, a stage
// failure lowers it in the pipeline driver (or keeps it once after a subroutine-inlining failure),
// a broken assumption without a patch site retries at the same level; below 0 the method stays
// interpreted (the compile entry then calls rewrite_mb_invoker).
//
// Locks, in order: the global compile lock (held by the caller), the class-hierarchy lock (taken
// after generation, counted in jitChaLockCount), the method-update lock (from the final
// request-word check through installation), the registry's writer lock (inside registration).
#pragma once
#include <cstdint>

struct MethodBlock;
struct ClassBlock;
struct ExecEnv;
struct minfo;
struct crinfo;
struct unresolved_info_t;

// ---- Process-wide state ----
extern uint64_t jit_Edo_compile;        // 1 while compiling a throw/catch-profiled method
extern uint32_t probeForStackOverflow;  // STACKPROBE set and NSTACKPROBE not
extern const char *const jit_opt_level_names[5];  // by crinfo.optlevel

// A class-hierarchy assumption recorded during a compilation (minfo.cha_assumptions; memory kind
// 7): the code relies on `method` being bound directly for receivers of class `cls` (null or an
// interface: through the interface's single implementation). With a patch site the code can be
// patched when the assumption breaks; without one the compilation must not be installed.
struct cha_assumption {
  ClassBlock *cls;
  MethodBlock *method;
  void *site;         // patch address, or null
  uint32_t word;      // instruction word written at the site when the assumption breaks
  uint32_t pad;
  cha_assumption *next;
};

// 0 when the code is installed, or left in favour of a newer request; 1 otherwise.
int jit_compile_a_method_locked(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *request,
                                ExecEnv *ee, void *xinfo, uint64_t xpc);
// 1 when every recorded assumption still holds (broken ones with a site are patched); frees the
// records and clears the list.
int verify_cha_assumptions(minfo *mi);

// Word k of the VM's profiler-interface record (0 without one), and a generic profiler event
// {u32 type, the thread's ee, the method block} posted through vamo_jvmpi_generic_event.
uint32_t jit_jvmpi_word(int k);
void jit_post_method_event(uint32_t type, ExecEnv *ee, MethodBlock *mb);

// Releases one hold of the class-hierarchy lock when the calling thread has it (not under NCHA).
void jit_release_cha_hold(ExecEnv *ee);
// Takes one counted hold of the class-hierarchy lock (not under NCHA).
void jit_take_cha_hold(ExecEnv *ee);

// ---- The VM monitors of compile control (each call skips a monitor that does not exist) ----
void jit_monitor_enter(ExecEnv *ee, void *monitor);
void jit_monitor_exit(ExecEnv *ee, void *monitor);
int jit_monitor_entered(ExecEnv *ee, void *monitor);
