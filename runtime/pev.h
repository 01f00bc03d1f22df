// The asynchronous frame inspection: whether a thread stopped at an arbitrary instruction can be
// walked, the temporary last-compiled-frame record that makes its compiled frames walkable, and
// the walk itself (the VM's asynchronous-frame table: pev_init, pev_infoNext, pev_term,
// pev_traverse). The machine part (runtime/pev_machine.cpp) knows the shapes of compiled code.
#pragma once
#include <cstdint>
#include <cstdio>

#include "host/atomic_lock.h"  // JIT_EXPORT
#include "pev_records.h"
#include "runtime/vm_entries.h"  // the table's entries

struct cc_info;

// Reasons: 1-100 the VM's, 101-200 the inspection's, 201 and above the machine part's.
enum : int {
  PEV_CONTEXT = 101,          // unsafe: no context of another thread; safe: the caller itself
  PEV_LOCK_BYTE = 102,        // unsafe: the registry is busy (mode 0); safe: a Java-less thread
  PEV_LOCK_COMPILING = 103,   // unsafe: busy (mode 2); safe: interpreting
  PEV_LOCK_JITED = 104,       // unsafe: busy (mode 1); safe: compiling
  PEV_JITED = 105,            // safe: stopped in compiled code
  PEV_OWN_JLF = 106,          // safe: outside compiled code with a record of its own
  PEV_FIXUP_RUNTIME = 107,    // safe: the runtime fix-up; unsafe: compiled code not walkable
  PEV_OBSOLETE_JLF = 108,     // unsafe: outside compiled code without a record
  PEV_MD_PROLOG = 201,
  PEV_MD_EPILOG = 202,
  PEV_MD_LEAF = 203,          // also: a method that keeps its return address in LR
  PEV_MD_INTRINSIC = 204,     // unsafe: a replaced library method; safe: before the entry
  PEV_MD_BODY = 205,
  PEV_MD_CACHE_ALLOC = 206,
  PEV_MAX_CODE = 300,
};

// Start counts by reason, and the number of starts.
struct PevStatsT {
  uint32_t safe[PEV_MAX_CODE + 1];
  uint32_t unsafe[PEV_MAX_CODE + 1];
  uint32_t starts;
};

extern "C" {
JIT_EXPORT extern PevStatsT pevStats;
// Settings (read once, on the first start, by setDumpTraceOpts).
JIT_EXPORT extern int pev_traceLvl;  // 0 none, 1 unsafe reasons, 2 safe reasons, 3 detail
JIT_EXPORT extern int pev_dumpStats;
JIT_EXPORT extern int pev_dumpStatsZero;
JIT_EXPORT extern int pev_dumpTBs;
JIT_EXPORT extern int pev_recNullMBs;
JIT_EXPORT extern FILE *pev_ofile;  // null: standard error
}

void setDumpTraceOpts();
void TR_pev(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
FILE *pev_stream();
void dumpTracebackHdr(PevTraversalT *t);
void dumpTracebackFrame(PevTraversalT *t);
void dumpTracebackEnd(PevTraversalT *t);
void dumpSafetyStats();
void check_pevDep();
// The reason texts; buffer holds PEV_MSG_SIZE bytes.
void pevJit_FillInErrmsg(char *buffer, int code);
void pevJit_FillInOKmsg(char *buffer, int code);
const char *getSafeStr(int code);
void pevJit_register_safe(PevTraversalT *t, int code);
void pevJit_register_unsafe(PevTraversalT *t, int code);

// ---- The machine part ----
uint64_t pevJitmd_getPCfromContext(const void *context);
uint64_t pevJitmd_getSPfromContext(const void *context);
void pevJitmd_printContext(const void *context, FILE *stream);
// 0 safe (a record may be pushed), 2 unsafe.
int pevJitmd_checkAndFixup_jitedcode(PevTraversalT *t, const void *context, const cc_info *record);
void pevJitmd_undoAnyFixups_jitedcode(PevTraversalT *t);
void pevJitmd_undoAnyFixups_runtime(PevTraversalT *t);
// 1 when stopped in the allocation fast paths (record pushed, safe 206), else 0.
int pevJitmd_fixup_runtime(PevTraversalT *t, const void *context);
// The thread's walk-veto word (0: no objection).
uint32_t pevJit_checkAndFixup_gluecode(PevTraversalT *t, const void *context);
void pevJit_undoAnyFixups_gluecode(PevTraversalT *t);
void register_jlf(ExecEnv *thread, PevFixupT *fix, uint64_t pc, uint64_t frame);
void undoAnyFixups(PevFixupT *fix, ExecEnv *thread);
bool pc_within_jited_prolog(const cc_info *record, uint64_t pc);
bool pc_within_jited_epilog(uint64_t pc);
bool pc_within_jited_leaf_method(const cc_info *record);
// The traceback dump's machine columns.
const char *pevJitmd_getFtFrameType(const FrameIteratorT *it);
const char *const *pevJitmd_getFtFieldHdrs();
void pevJitmd_getFtFields(const FrameIteratorT *it, uint64_t fields[4]);
// The machine part's texts (codes 201 and above; null outside the tables).
const char *pevJitmd_unsafe_text(int code);
const char *pevJitmd_safe_text(int code);
