// The link vectors: the VM's tables of 64-bit words handed over at start-up. The compiler copies the
// VM's callbacks and data addresses out of the standard and extended vectors into the vamo_*
// globals (host/vamo.h), checks the interface versions, and hands its own entry points and lock
// hooks back.
//
// Nothing is written into VM memory before the compiler is sure to attach: the entries for the
// frame-interface, asynchronous and collector tables and for the words of the extended vector are
// queued while the vectors are read, and jit_set_link_vector applies them together with the
// standard vector's pointer words. A refused or failed start leaves every VM vector and table as
// the VM made it.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

// Byte offsets into the vectors.
namespace lv {
// Standard vector.
constexpr int kVersionWord = 0, kStartedHook = 24, kUseLossless = 152, kExtended = 920;
// Extended vector.
constexpr int kExtVersion = 0, kFrameIntf = 24, kAFrameIntf = 32, kGcLinkVector = 120;
constexpr int kMmi = 240, kTraceEngine = 960, kClearTlh = 1008, kDumpRoutine = 1024, kRas = 1040;
// MMI sub-interface, relative to kMmi.
constexpr int kMmiVersion = 0, kMmiJitInitialize = 8, kMmiAddressRange = 16, kMmiGlueJava = 152,
              kMmiGlueJni = 160, kMmiInvokerForXfer = 168, kMmiCompileLock = 176,
              kMmiCompileUnlock = 184, kMmiHistoryLength = 192, kMmiRegistryUnit = 196;
constexpr uint32_t kExtVersionValue = 0x02001001;
}  // namespace lv

// The request record of vamo_mmipJitInitialize: {u32 kind; u32 pad; u64 word[4]}. Kind 1: the
// interpreter answers its frame push, frame pop and execute-from-compiled-code entries in words
// 0-2. Kind 2: the compiler passes the compiled-method invoker query in word 0 and the transfer
// glue in word 3 (words 1 and 2 are 0).
struct MmiJitRequest {
  uint32_t kind;
  uint32_t pad;
  uint64_t word[4];
};
static_assert(sizeof(MmiJitRequest) == 40);

extern "C" {
// 32-bit copy of the VM's allocation-cache clearing answer (extended word 1008).
extern uint32_t P_clearTLH;
// JVMPI state derived from the VM's profiler record.
extern uint32_t jit_jvmpi_internal_flags;
extern uint32_t jit_jvmpi_interpretted_method_events;

// 0 on success; 1 when the extended vector is refused.
int jit_get_link_vector(uint64_t *vector);
// 0 when the VM fits (versions, vectors, lossless quick opcodes); 1 after printing why not.
int jit_check_java_vm(uint64_t *vector);
// Writes the compiler's entries into the VM's variables and tables; returns 0.
int jit_set_link_vector(uint64_t *vector);
// Re-reads the four global-monitor callbacks from the extended vector.
JIT_EXPORT void jit_UpdateLockInterface();
JIT_EXPORT const char *vamo_pc2string_stub(void *pc);
// 1 when the address lies in the VM's heap limits [low, high), else 0.
JIT_EXPORT int checkWithinHeapRange(void *ee, void *address);

// Lock hooks of the collector link vector.
JIT_EXPORT void jitLockCompile(void *ee);
JIT_EXPORT void jitUnlockCompile(void *ee);
JIT_EXPORT void jitLockRuntime(void *ee);
JIT_EXPORT void jitUnlockRuntime(void *ee);
JIT_EXPORT void jitLockCCMutex();
JIT_EXPORT void jitUnlockCCMutex();
// The global compile lock as lent to the interpreter.
JIT_EXPORT void jit_mmi_global_compile_lock(void *ee);
JIT_EXPORT void jit_mmi_global_compile_unlock(void *ee);
}

// Queues a store of `bytes` (4 or 8) bytes into VM memory, applied by jit_set_link_vector; a later
// store to the same address replaces an earlier one.
void link_queue_store(void *where, uint64_t value, int bytes);
// Number of stores queued and not yet applied (for tests).
int link_queued_stores();
// Forgets the queued stores (a refused start).
void link_drop_queued_stores();
// The JVMPI flag derivation from the record's two words (the tail of jit_get_link_vector).
void jit_derive_jvmpi_flags(int32_t word0, uint32_t word1);
