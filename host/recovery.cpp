// The chain of compile records and the non-local exits through their recovery points.
#include "host/recovery.h"

#include <cstdint>

#include "host/options.h"
#include "host/placeholders.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "vmrecords.h"

// Keeps the compile records of a thread as a stack linked through next, and leaves a failing
// compilation by longjmp through a point stored in the top record. A raise reads the head, picks a
// point and jumps; the handler there calls jit_recover_from_failure before it goes on. Pops must
// mirror pushes, since only the head can be popped.
void jit_push_chain_record(ExecEnv *ee, CompiledCodeInfoT *record) {
  record->next = static_cast<CompiledCodeInfoT *>(ee->cci_head);
  ee->cci_head = record;
}

int jit_pop_chain_record(ExecEnv *ee, CompiledCodeInfoT *record) {
  if (ee->cci_head != record) return 1;
  ee->cci_head = record->next;
  return 0;
}

CompiledCodeInfoT *jit_current_chain_record() {
  if (!vamo_EE) return nullptr;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  return ee ? static_cast<CompiledCodeInfoT *>(ee->cci_head) : nullptr;
}

void jit_raise_general(int code) {
  CompiledCodeInfoT *rec = jit_current_chain_record();
  if (rec && rec->recovery) longjmp(*rec->recovery, code);
}

void jit_raise_registration(int code) {
  CompiledCodeInfoT *rec = jit_current_chain_record();
  if (rec && rec->reg_recovery) longjmp(*rec->reg_recovery, code);
}

void jit_raise(int code) {
  CompiledCodeInfoT *rec = jit_current_chain_record();
  if (!rec) return;
  // A registration code with no reg_recovery set falls through to the general point: -201 then
  // lands where -5 would.
  if (jit_fail_is_registration(code) && rec->reg_recovery) longjmp(*rec->reg_recovery, code);
  if (rec->recovery) longjmp(*rec->recovery, code);
}

void jit_release_cha_holds(ExecEnv *ee) {
  if (optionsSet[0] && queryOption("NCHA")) return;
  if (!vamo_cha_lock || !vamo_sysMonitorEntered || !vamo_sysMonitorExit) return;
  void *sys = ee_sys(ee);
  while (vamo_sysMonitorEntered(sys, vamo_cha_lock)) {
    // The lock can be held several times, so each pass gives up one hold. The count drops before
    // the exit, while this thread still owns the lock.
    jitChaLockCount -= 1;
    vamo_sysMonitorExit(sys, vamo_cha_lock);
  }
}

int jit_recover_from_failure(ExecEnv *ee, int level) {
  jit_release_cha_holds(ee);
  jit_wmem_clean_after_compilation(ee);
  return level - 1;
}
