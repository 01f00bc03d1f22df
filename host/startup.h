// Start-up: the one entry through which the VM attaches the compiler, the machine facts it
// detects, the compile history stream and the trace module registered with the VM's trace engine.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstdio>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct ClassBlock;
struct MethodBlock;
struct ExecEnv;

// The trace module handed to the VM's trace engine. The engine stores its trace function at +0x20;
// point n is emitted only while JIT_UtActive[n] is nonzero, with the word (id << 8) | that byte.
typedef void (*JitTraceFunction)(void *thread, uint32_t word, const char *spec, ...);
struct JitUtModule {
  const char *name;        // the module name, "JIT"
  uint64_t point_count;    // entries of JIT_UtActive
  uint8_t *active;         // JIT_UtActive
  uint64_t reserved;
  JitTraceFunction trace;  // filled by the engine
};
static_assert(sizeof(JitUtModule) == 0x28);
constexpr int kTracePoints = 256;
constexpr int kTraceRefused = 17;            // start-up refused by the interface check
constexpr uint32_t kTraceRefusedId = 0x0380a5;

// VM block words (the record at ee+0x288).
constexpr int kVmBlockThreadCreate = 2016;
constexpr int kVmBlockPropFirst = 5184, kVmBlockPropNext = 5192, kVmBlockPropKey = 5200,
              kVmBlockPropValue = 5208, kVmBlockStage = 5400;

extern "C" {
// ---- Start-up's globals ----
extern void *classJavaLangObject;
extern int64_t jit_page_size;
extern int32_t commonKrnlVer;
extern int32_t kernelversion;
extern uint32_t IS_CARD_MARKING_REQUIRED, AASTORE_WB_REQUIRED, PUTFIELD_WB_REQUIRED,
    ANEWARRAY_WB_REQUIRED;
extern uint64_t wb_heap_addr_mask, wb_card_table_start;
extern uint64_t jit_prof_throwcatch;
extern FILE *hist_fp;
// The loaded-class enumeration of the start-up scan and of the class lookup by loader, used only
// under vamo_binclass_lock: the count, the array and the next free slot.
extern uint64_t jit_nbinclasses;
extern ClassBlock **jit_binclasses;
extern ClassBlock **jit_binclasses_ptr;
extern uint8_t JIT_UtActive[kTracePoints];
extern JitUtModule JIT_UtModuleInfo;

// The VM's entry: attaches the compiler or leaves the VM interpreting.
JIT_EXPORT void java_lang_Compiler_start(uint64_t *vector);
// Copies the version string into buf (cut at length - 1 characters); returns buf.
JIT_EXPORT char *jit_CompilerVersion(char *buf, int length);
// Thread-enumeration callback: attaches the thread whose system-thread part is sys; returns 0.
int jit_attachThread(void *sys, void *arg);
}

// The build's version string.
const char *jit_version_string();
void jit_hist_initialize(const char *name);
void jit_initialize_properties();
void InitializeLoadedClasses();
void InitializeAttachedThreads();
// The class-load hook of the start-up scan: the compiler's load hook for a class (nothing when
// the class is null).
int InitializeClassforJIT(ClassBlock *cb, int startup);
// What the start-up scan does for each class, parents first (InitializeClassforJIT, then the
// class-hierarchy registration); tests watch the order through it.
extern void (*startup_scan_class)(ClassBlock *cb);

// The word start-up stores for the class-load hook (and compares with at re-entry).
uint64_t startup_load_hook_word();

// ---- Pure helpers ----
// Kernel release text ("6.1.0-13-amd64") to the two-digit number of its characters 0 and 2.
int32_t kernel_release_number(const char *release);
// 22 for a release beginning "2.2", 24 for "2.4", else `current`.
int32_t kernel_version_of(const char *release, int32_t current);
// The processor type code selected by the text of VAMO_PROCESSOR_TYPE (decimal). Values 1 to 5
// name rows without a model: the 32-bit family's mark plus the row.
int64_t processor_type_from_text(const char *text);
// Why a type the code generator does not serve (cpu_type_served) leaves compilation off: the text
// names the override value when the type came from VAMO_PROCESSOR_TYPE (override_text), else the
// detected processor.
void processor_type_refusal(char *why, size_t size, int64_t type, const char *override_text);
