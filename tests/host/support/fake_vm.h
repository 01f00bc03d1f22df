// An in-process stand-in for the virtual machine, for host unit tests that run without the VM.
//
// fake_vm_install() fills the vamo_* globals (host/vamo.h) with working fakes:
//   - vamo_EE: one zeroed execution environment per thread (0x600 bytes, created on first use),
//     with the system-thread part at ee+0x368 (it starts with the VM's sys magic), the VM block at
//     ee+0x288, the CompiledCodeInfoT chain head at ee+0x238 and the execution-mode word at
//     ee+0x228 (both 0 at creation);
//   - vamo_malloc/calloc/realloc/strdup/free: the C heap, with a switch that makes the next calls
//     fail (fake_vm_fail_heap);
//   - system monitors (vamo_monitorInit, vamo_sysMonitorInit/Enter/Exit/Entered/InUse/Wait/Notify/
//     NotifyAll, vamo_sysMonitorSizeof): re-entrant monitors on a pthread recursive mutex and a
//     condition variable, owned by a sys part; every vamo_monitorInit name is recorded;
//   - vamo_binclass_lock and vamo_queue_lock: monitors made at install;
//   - vamo_jvmpi_info: a zeroed profiler record whose words tests may set; vamo_jvmpi_generic_event
//     records a copy of each event record;
//   - vamo_sysThreadStackTop, vamo_xeGetState, vamo_getHeapLimits: plain answers.
// Callbacks not listed stay null. Installing again keeps the monitors, threads and records already
// made, so every test may call it from SetUp. Helpers that need more fakes add them here, with a
// line in the list above.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vmrecords.h"

constexpr uint64_t kVmBlockStageWord = 5400;  // u32 initialisation-stage word of the VM block

void fake_vm_install();

// The calling thread's execution environment (made on first use; never freed). Its words are
// those of ExecEnv (include/vmrecords.h): exec_mode, cci_head, vm_block, sys.
ExecEnv *fake_vm_ee();

// The VM block shared by all fake threads, and its initialisation-stage word (0 at install).
void fake_vm_set_stage(uint32_t stage);

// A new named system monitor, as the VM would create one.
void *fake_vm_new_monitor(const char *name);
// Names passed to vamo_monitorInit, in call order.
std::vector<std::string> fake_vm_monitor_names();

// Makes C-heap calls fail: the next `skip` succeed, then `count` fail (return null).
void fake_vm_fail_heap(int skip, int count);

// Profiler interface: the record behind vamo_jvmpi_info and the generic events posted so far.
struct FakeJvmpiRecord {
  int32_t word0;
  uint32_t word1;  // event-flag word: bit (n - 2000) asks for extended event n (23: new code buffer)
};
FakeJvmpiRecord &fake_vm_jvmpi();
struct FakeGenericEvent {
  uint32_t type;
  std::vector<uint8_t> bytes;  // the first 88 bytes of the record
};
std::vector<FakeGenericEvent> fake_vm_generic_events();
void fake_vm_clear_generic_events();
