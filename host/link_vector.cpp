// Reading the VM's link vectors into the vamo_* globals, the interface check, the hand-back of the
// compiler's entries, and the lock hooks of the collector.
#include "host/link_vector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <initializer_list>

#include "codegen/thread_setup.h"
#include "host/class_hooks.h"
#include "host/options.h"
#include "host/placeholders.h"  // jitChaLockCount
#include "host/ras.h"
#include "host/registry.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "runtime/compile_glue.h"
#include "runtime/vm_entries.h"
#include "vmrecords.h"

extern "C" {
// Connects the compiler to the VM in two phases. jit_check_java_vm compares versions and has
// jit_get_link_vector copy the VM's services from the standard and extended vectors into the
// vamo_* globals; replacements for words in VM tables are only queued meanwhile.
// jit_set_link_vector then publishes the compiler's entries, flushes the queue and makes the
// second exchange with the interpreter, while link_drop_queued_stores abandons both. The last part
// holds the lock hooks that the collector and interpreter call through the words installed this
// way.
uint32_t P_clearTLH;
uint32_t jit_jvmpi_internal_flags;
uint32_t jit_jvmpi_interpretted_method_events;
}

namespace {

// ---- Queued stores into VM memory ----
struct QueuedStore {
  // Address in VM memory; a null one may be queued and is passed over at the flush.
  void *where;
  uint64_t value;
  // 4 stores the low 32 bits of value; any other size stores all 64.
  int bytes;
};
// Reading the vectors queues at most 31 words: 18 frame-table entries, 4 in vamo_AFrameIntf, 6
// collector hooks, 2 compile-lock hooks and the dump routine.
constexpr int kMaxQueued = 64;
QueuedStore queued[kMaxQueued];
int n_queued;
// Set once exchange 1 is done, and cleared when exchange 2 is made or dropped.
bool exchange2_pending;

template <typename T>
uint64_t word_of(T *fn) {
  return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(fn));
}

// Offsets are in bytes and must be multiples of 8 here: offset 48 reads x[6].
uint64_t ext_word(uint64_t *x, int offset) { return x[offset / 8]; }
// For 32-bit fields, whose byte offset need not be a multiple of 8.
uint32_t ext_u32(uint64_t *x, int offset) {
  return *reinterpret_cast<uint32_t *>(reinterpret_cast<char *>(x) + offset);
}

// Moves the raw bits, so one helper fills function pointers and data pointers of any type. It
// writes 8 bytes, so G must be 8 bytes wide. A null word in the vector simply becomes a null
// global.
template <typename G>
void copy(G &global, uint64_t *x, int offset) {
  uint64_t w = ext_word(x, offset);
  memcpy(&global, &w, sizeof w);
}

// ---- The VM's entries as the collector and interpreter see them ----

// Frame-interface table words the compiler fills (the VM's own words 112 and 144-192 stay).
struct TableEntry {
  int offset;
  // A getter instead of the word itself, because a function address converted to an integer is not
  // a constant expression; a lambda without captures can still sit in a constant table.
  uint64_t (*value)();
};
#define ENTRY(off, fn) {off, [] { return word_of(fn); }}
const TableEntry kFrameEntries[] = {
    ENTRY(0, fi_init),
    ENTRY(8, fi_clone),
    ENTRY(16, fi_prev),
    ENTRY(24, fi_more),
    ENTRY(32, fi_method),
    ENTRY(40, fi_lastpc),
    ENTRY(48, fi_target),
    ENTRY(56, fi_args),
    ENTRY(64, fi_current_frame_exists),
    ENTRY(72, fi_current_frame_method),
    ENTRY(80, fi_current_frame_lastpc),
    ENTRY(88, fi_current_frame_address),
    ENTRY(96, fi_set_mode),
    ENTRY(104, fi_get_mode),
    ENTRY(120, fi_is_JIT_frame),
    ENTRY(128, fi_GetID),
    ENTRY(136, fi_set),
    ENTRY(200, fi_is_inlined_method),
};
const TableEntry kGcEntries[] = {
    ENTRY(88, jitLockCompile),   ENTRY(96, jitUnlockCompile), ENTRY(104, jitLockRuntime),
    ENTRY(112, jitUnlockRuntime), ENTRY(120, jitLockCCMutex), ENTRY(128, jitUnlockCCMutex),
};
#undef ENTRY

// Leaves the table itself unchanged. The entry at offset 200, for example, queues a store to
// &table[25].
void queue_table(uint64_t *table, const TableEntry *entries, size_t n) {
  for (size_t i = 0; i < n; i++) link_queue_store(&table[entries[i].offset / 8], entries[i].value(), 8);
}

// ---- Hand-back of the standard vector's pointer words ----
void store_through(uint64_t *vector, int offset, uint64_t value) {
  // The vector word holds the address of a VM variable, so the store goes to that variable and the
  // vector stays as it is. A null word is skipped.
  auto *var = reinterpret_cast<uint64_t *>(vector[offset / 8]);
  if (var) *var = value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void link_queue_store(void *where, uint64_t value, int bytes) {
  // Keeps one entry per target: queueing the same word again replaces its value, so reading the
  // vectors twice neither fills the queue nor writes a word twice.
  for (int i = 0; i < n_queued; i++)
    if (queued[i].where == where) {
      queued[i].value = value;
      queued[i].bytes = bytes;
      return;
    }
  if (n_queued == kMaxQueued) abort();  // a fixed set of words: more is a programming error
  queued[n_queued++] = {where, value, bytes};
}

int link_queued_stores() { return n_queued; }

// For giving up before the hand-back: the queued VM words keep their present contents and exchange
// 2 is not made. Globals already copied from the vectors are not restored.
void link_drop_queued_stores() {
  n_queued = 0;
  exchange2_pending = false;
}

// Bit 0 of word1 decides which word counts. With it set, bits 1, 2 and 3 add flags 0x1, 0x4 and
// 0x8, so word1 = 0x7 adds 0x5. Without it, a negative word0 adds 0xd, which is all three. Flags
// are only ORed in, so another call does not clear earlier ones.
void jit_derive_jvmpi_flags(int32_t word0, uint32_t word1) {
  if (word1 & 0x1) {
    if (word1 & 0x2) jit_jvmpi_internal_flags |= 0x1;
    if (word1 & 0x4) jit_jvmpi_internal_flags |= 0x4;
    if (word1 & 0x8) jit_jvmpi_internal_flags |= 0x8;
    jit_jvmpi_interpretted_method_events = 1;
  } else if (word0 < 0) {
    jit_jvmpi_interpretted_method_events = 1;
    jit_jvmpi_internal_flags |= 0xd;
  }
}

namespace {

// Reads the extended vector and answers 1 at the first failed test. Globals set and stores queued
// before that point remain, so a caller that gives up has to drop the queue itself.
int jit_get_zuk_link_vector(uint64_t *x) {
  // The interpreter's sub-table lies inside the extended vector, so its address is computed from x
  // and not loaded from a word of it.
  auto mmi = reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(x) + lv::kMmi);
  auto version = reinterpret_cast<int (*)()>(mmi[lv::kMmiVersion / 8]);
  // The mixed-mode interpreter must be there.
  if (version() == 0) {
    fputs("The MMI JIT cannot be attached to this non-MMI JVM.\n", stderr);
    fflush(stderr);
    return 1;
  }
  // The extended vector and its version.
  vamo_ZUKCompileCodeLinkVector = x;
  // The word points to a 32-bit version number. It must match exactly before the other offsets are
  // used, because they are fixed for one layout of the vector.
  auto ext_version = reinterpret_cast<uint32_t *>(x[lv::kExtVersion / 8]);
  if (!ext_version || *ext_version != lv::kExtVersionValue) return 1;
  // The frame tables: read now, filled at hand-back.
  vamo_FrameIntf = reinterpret_cast<uint64_t *>(x[lv::kFrameIntf / 8]);
  vamo_AFrameIntf = reinterpret_cast<uint64_t *>(x[lv::kAFrameIntf / 8]);
  queue_table(vamo_FrameIntf, kFrameEntries, sizeof kFrameEntries / sizeof kFrameEntries[0]);
  // Chooses who fills word 0: PEV_DEPSJITOVR selects pev_init_deps and wins if both variables are
  // set; PEV_SKIPJITOVR alone leaves the VM's own word in place; with neither it becomes pev_init.
  if (getenv("PEV_DEPSJITOVR")) link_queue_store(&vamo_AFrameIntf[0], word_of(pev_init_deps), 8);
  else if (!getenv("PEV_SKIPJITOVR")) link_queue_store(&vamo_AFrameIntf[0], word_of(pev_init), 8);
  link_queue_store(&vamo_AFrameIntf[1], word_of(pev_infoNext), 8);
  link_queue_store(&vamo_AFrameIntf[2], word_of(pev_term), 8);
  link_queue_store(&vamo_AFrameIntf[3], word_of(pev_traverse), 8);
  // The VM services of the extended vector.
  copy(vamo_pc2string, x, 40);
  copy(vamo_isSpecialSuperCall, x, 48);
  copy(vamo_sysGetMilliTicks, x, 56);
  copy(vamo_Object2CString, x, 64);
  copy(vamo_ComputeTerseSignature, x, 72);
  // Must be loaded before the collector's lock hooks are queued further down, since their target
  // addresses are computed from it.
  copy(vamo_GCLinkVector, x, 120);
  copy(vamo_fillInStackTrace, x, 128);
  copy(vamo_makeJavaStringUTF, x, 136);
  copy(vamo_sysMonitorInit, x, 144);
  copy(vamo_sysMonitorInUse, x, 152);
  copy(vamo_monitorFlatExitForJIT, x, 160);
  copy(vamo_AtExit, x, 168);
  copy(vamo_LinkClass, x, 176);
  copy(vamo_EnumerateOverLoaderCache, x, 184);
  copy(vamo_sysThreadStackTop, x, 192);
  copy(vamo_sysThreadStackLimits, x, 200);
  copy(vamo_sysThreadGetContext, x, 208);
  // Second version query.
  vamo_mmijVersion = version();
  if (vamo_mmijVersion <= 0) return 1;
  // Exchange 1 now; exchange 2 hands entries over, so it waits for the hand-back.
  copy(vamo_mmipJitInitialize, mmi, lv::kMmiJitInitialize);
  // Zeroed first, so reply words that the interpreter leaves alone read as null.
  MmiJitRequest req{};
  req.kind = 1;
  // Calls vamo_EE, which comes from the standard vector; that is why jit_get_link_vector copies
  // its own words before it calls this function.
  vamo_mmipJitInitialize(vamo_EE(), &req);
  memcpy(&vamo_mmijPushJavaFrame, &req.word[0], 8);
  memcpy(&vamo_mmijPopJavaFrame, &req.word[1], 8);
  memcpy(&vamo_mmijExecuteJavaFromJIT, &req.word[2], 8);
  exchange2_pending = true;
  // The interpreter's code range (32-bit bounds).
  copy(vamo_mmipGetInstructionAddressRange, mmi, lv::kMmiAddressRange);
  // Starts as an empty range, which is what remains if the call stores nothing.
  uint32_t range[2] = {0, 0};
  vamo_mmipGetInstructionAddressRange(vamo_EE(), range);
  vamo_mmipIARLow = range[0];
  vamo_mmipIARHigh = range[1];
  // The interpreter's invokers and exception services, and the compile-lock hooks it calls.
  copy(vamo_invokeJavaMethodWithCatch, mmi, 24);
  copy(vamo_invokeSynchronizedJavaMethodWithCatch, mmi, 32);
  copy(vamo_SelectInvokeJavaMethod, mmi, 40);
  copy(vamo_SelectInvokeSynchronizedJavaMethod, mmi, 48);
  copy(vamo_SelectInvokeJavaMethodWithCatch, mmi, 56);
  copy(vamo_SelectInvokeSynchronizedJavaMethodWithCatch, mmi, 64);
  copy(vamo_SelectInvokeLazyNativeMethod, mmi, 72);
  copy(vamo_SelectInvokeJNINativeMethod, mmi, 80);
  copy(vamo_SelectInvokeJNISynchronizedNativeMethod, mmi, 88);
  copy(vamo_mmijGetCustomSelectInvoker, mmi, 96);
  copy(vamo_mmipExceptionExecuteRestart, mmi, 104);
  copy(vamo_mmipExceptionMethodHandler, mmi, 112);
  copy(vamo_mmipExceptionReleaseMonitor, mmi, 120);
  copy(vamo_mmipExceptionRestoreCallerContext, mmi, 128);
  copy(vamo_mmijExceptionRegisterHandler, mmi, 136);
  copy(vamo_mmijExceptionRegisterRaiser, mmi, 144);
  // The sub-table word is itself the address of the hook variable, so it is queued as the target.
  // This differs from the frame tables, where the table's own word is replaced.
  link_queue_store(reinterpret_cast<void *>(mmi[lv::kMmiCompileLock / 8]),
                   word_of(jit_mmi_global_compile_lock), 8);
  link_queue_store(reinterpret_cast<void *>(mmi[lv::kMmiCompileUnlock / 8]),
                   word_of(jit_mmi_global_compile_unlock), 8);
  vamo_mmiProfileTraceHistoryLength = ext_u32(mmi, lv::kMmiHistoryLength);
  vamo_mmiProfileTraceRegistryUnit = ext_u32(mmi, lv::kMmiRegistryUnit);
  // The collector's lock hooks.
  queue_table(vamo_GCLinkVector, kGcEntries, sizeof kGcEntries / sizeof kGcEntries[0]);
  // Transfer state, allocation and the remaining services.
  copy(vamo_xeGetState, x, 216);
  copy(vamo_xeSetState, x, 224);
  copy(vamo_fastAllocObject, x, 976);
  copy(vamo_AllocContextArray, x, 472);
  copy(vamo_AllocContextObject, x, 480);
  copy(vamo_AllocMiddlewareArray, x, 488);
  copy(vamo_AllocMiddlewareObject, x, 496);
  copy(vamo_AllocTransientArray, x, 504);
  copy(vamo_AllocTransientObject, x, 512);
  copy(vamo_sysTimeMillis, x, 520);
  copy(vamo_sysRead, x, 528);
  copy(vamo_sysWrite, x, 536);
  copy(vamo_iHashCode, x, 544);
  copy(vamo_verifyHeap, x, 648);
  copy(vamo_isCardMarkingRequired, x, 632);
  copy(vamo_getGCModes, x, 640);
  copy(vamo_GetClassConstantMethodName, x, 552);
  copy(vamo_GetClassConstantMethodNames, x, 560);
  copy(vamo_GetClassConstantMethodSignature, x, 568);
  copy(vamo_GetClassConstantMethodClassName, x, 576);
  copy(vamo_GetClassConstantMethodModifiers, x, 584);
  copy(vamo_GetClassConstantFieldName, x, 592);
  copy(vamo_GetClassConstantFieldNames, x, 600);
  copy(vamo_GetClassConstantFieldSignature, x, 608);
  copy(vamo_GetClassConstantFieldClassName, x, 616);
  copy(vamo_GetClassConstantFieldModifiers, x, 624);
  // Works from vamo_ZUKCompileCodeLinkVector, which was set above; without it the call would
  // return with nothing loaded.
  jit_UpdateLockInterface();
  copy(vamo_getInitialMMIThreshold, x, 1016);
  copy(vamo_pevXe_FillInErrmsg, x, 1032);
  copy(vamo_getDefaultStackSize, x, 1048);
  // Replaces the word in the extended vector itself, hence &x[...] and not the pointer stored
  // there.
  link_queue_store(&x[lv::kDumpRoutine / 8], word_of(jit_DumpRoutine), 8);
  auto clear_tlh = reinterpret_cast<uint32_t (*)()>(x[lv::kClearTlh / 8]);
  // The routine is optional. Its answer is fetched once here and kept, with 0 standing for a
  // missing routine.
  P_clearTLH = clear_tlh ? clear_tlh() : 0;
  copy(vamo_COEMatch, x, 1072);
  copy(vamo_getHeapLimits, x, 1088);
  return 0;
}

}  // namespace

// Fills the globals from the standard vector, then from the extended one, and answers 0 on success
// or 1 when the extended reader refuses. The numbers are byte offsets into v, which copy divides
// by 8.
int jit_get_link_vector(uint64_t *v) {
  vamo_CompileCodeLinkVector = v;
  copy(vamo_malloc, v, 160);
  copy(vamo_calloc, v, 168);
  copy(vamo_realloc, v, 176);
  copy(vamo_strdup, v, 184);
  copy(vamo_free, v, 192);
  copy(vamo_binclasses_p, v, 200);
  copy(vamo_nbinclasses_p, v, 208);
  copy(vamo_binclass_lock, v, 216);
  copy(vamo_linkclass_lock, v, 224);
  copy(vamo_classJavaLangClass, v, 232);
  copy(vamo_classJavaLangObject, v, 240);
  copy(vamo_classJavaLangString, v, 248);
  copy(vamo_classJavaLangThrowable, v, 256);
  copy(vamo_classJavaLangException, v, 264);
  copy(vamo_classJavaLangRuntimeException, v, 272);
  copy(vamo_interfaceJavaLangCloneable, v, 280);
  copy(vamo_EE, v, 288);
  copy(vamo_SignalError, v, 296);
  copy(vamo_exceptionInternalObject, v, 304);
  copy(vamo_GetClassConstantClassName, v, 312);
  copy(vamo_FindClass, v, 320);
  copy(vamo_FindClassFromClass, v, 328);
  copy(vamo_ExecuteStaticInitializers, v, 336);
  copy(vamo_ResolveClassConstant2, v, 344);
  copy(vamo_ResolveClassConstantFromClass2, v, 352);
  copy(vamo_VerifyClassAccess, v, 360);
  copy(vamo_VerifyFieldAccess, v, 368);
  copy(vamo_is_subclass_of, v, 376);
  copy(vamo_is_instance_of, v, 384);
  copy(vamo_classname2string, v, 392);
  copy(vamo_AllocObject, v, 400);
  copy(vamo_AllocArray, v, 408);
  copy(vamo_MultiArrayAlloc, v, 416);
  copy(vamo_sizearray, v, 424);
  copy(vamo_dynoLink, v, 432);
  copy(vamo_do_execute_java_method_vararg, v, 440);
  copy(vamo_execute_java_static_method, v, 448);
  copy(vamo_invokeJavaMethod, v, 456);
  copy(vamo_invokeSynchronizedJavaMethod, v, 464);
  copy(vamo_invokeAbstractMethod, v, 472);
  copy(vamo_invokeLazyNativeMethod, v, 480);
  copy(vamo_invokeCompiledMethod, v, 496);
  copy(vamo_invokeJNINativeMethod, v, 512);
  copy(vamo_invokeJNISynchronizedNativeMethod, v, 520);
  copy(vamo_monitorEnter2, v, 528);
  copy(vamo_monitorExit2, v, 536);
  copy(vamo_monitorInit, v, 544);
  copy(vamo_sysMonitorSizeof, v, 552);
  copy(vamo_sysMonitorEnter, v, 560);
  copy(vamo_sysMonitorExit, v, 568);
  copy(vamo_sysMonitorEntered, v, 576);
  copy(vamo_DumpThreads, v, 584);
  copy(vamo_ExpandJavaStackForJNI, v, 592);
  copy(vamo_ExpandJavaStack, v, 600);
  copy(vamo_ExecuteJava, v, 608);
  copy(vamo_now, v, 616);
  copy(vamo_java_profiler_isOn, v, 624);
  copy(vamo_java_profiler_log, v, 632);
  copy(vamo_JavaStackSize, v, 640);
  copy(vamo_jio_snprintf, v, 648);
  copy(vamo_javaString2CString, v, 656);
  copy(vamo_jni_mkRefLocal, v, 664);
  copy(vamo_javasoftcacheAlloc, v, 672);
  copy(vamo_jvmpi_info, v, 680);
  copy(vamo_getCustomInvoker, v, 688);
  vamo_code_lock = static_cast<uint32_t>(v[696 / 8] >> 32);  // the first (high) half only
  copy(vamo_jvmpi_method_entry, v, 712);
  copy(vamo_jvmpi_method_exit, v, 720);
  copy(vamo_jvmpi_load_compiled_method, v, 728);
  copy(vamo_jvmpi_generic_event, v, 744);
  copy(vamo_monitorWait2, v, 760);
  copy(vamo_monitorNotify2, v, 768);
  copy(vamo_monitorNotifyAll2, v, 776);
  copy(vamo_sysMonitorWait, v, 784);
  copy(vamo_sysMonitorNotify, v, 792);
  copy(vamo_sysMonitorNotifyAll, v, 800);
  copy(vamo_queue_lock, v, 832);
  copy(vamo_sysThreadSingle, v, 840);
  copy(vamo_sysThreadMulti, v, 848);
  copy(vamo_sysThreadEnumerateOver, v, 856);
  if (jit_get_zuk_link_vector(reinterpret_cast<uint64_t *>(v[lv::kExtended / 8]))) return 1;
  // Without this record the profiling flags keep the values they had.
  if (vamo_jvmpi_info) {
    auto *r = static_cast<uint32_t *>(vamo_jvmpi_info);
    jit_derive_jvmpi_flags(static_cast<int32_t>(r[0]), r[1]);
  }
  return 0;
}

// Answers 0 when compiler and VM fit, otherwise prints one reason to stderr and answers 1. The
// three version globals must be set beforehand. They are compared before any vector word is read,
// and the first mismatch supplies the reason and ends the chain.
int jit_check_java_vm(uint64_t *v) {
  char reason[128];
  const char *version = jit_version_string();
  uint32_t lossless = 0;
  bool lossless_form = false;
  if (vamo_java_version != 45) {
    snprintf(reason, sizeof reason, "vamo_java_version=%d must be 45", int(vamo_java_version));
  } else if (vamo_java_minor_version != 3) {
    snprintf(reason, sizeof reason, "vamo_java_minor_version=%d must be 3",
             int(vamo_java_minor_version));
  } else if (vamo_compiler_version != 6) {
    snprintf(reason, sizeof reason, "vamo_compiler_version=%d is wrong", int(vamo_compiler_version));
  } else if (jit_get_link_vector(v) != 0) {
    snprintf(reason, sizeof reason, "get link vector failed");
  } else {
    // The vector holds the address of a 32-bit flag. A null address counts as 0 and is refused, as
    // is any value other than 1.
    auto *word = reinterpret_cast<uint32_t *>(v[lv::kUseLossless / 8]);
    lossless = word ? *word : 0;
    if (lossless == 1) return 0;
    snprintf(reason, sizeof reason, "GET_UseLossLess=%d must be %d", int(lossless), 1);
    lossless_form = true;
  }
  if (lossless_form)
    fprintf(stderr,
            "\"Just-in-Time Compiler version %s\" cannot adapt to this Java Virtual Machine version "
            "%d-%d-%d (UseLosslessQuickOpcodes is %s). The reason is %s.\n",
            version, int(vamo_java_version), int(vamo_java_minor_version),
            int(vamo_compiler_version), lossless ? "TRUE" : "FALSE", reason);
  else
    fprintf(stderr,
            "\"Just-in-Time Compiler version %s\" cannot adapt to this Java Virtual Machine version "
            "%d-%d-%d. The reason is %s.\n",
            version, int(vamo_java_version), int(vamo_java_minor_version),
            int(vamo_compiler_version), reason);
  return 1;
}

// Run this after jit_get_link_vector has succeeded: it dereferences the saved extended vector and
// calls vamo_mmipJitInitialize, both set there.
int jit_set_link_vector(uint64_t *v) {
  // Word 24 (the "already started" test) is cleared; the class-load hook goes to word 808.
  for (int off : {24, 32, 40, 120, 144}) store_through(v, off, 0);
  store_through(v, 48, word_of(vamo_CompilerFreeClass));
  store_through(v, 72, word_of(vamo_CompilerCompileClass));
  store_through(v, 80, word_of(vamo_CompilerCompileClasses));
  store_through(v, 88, word_of(vamo_CompilerEnable));
  store_through(v, 96, word_of(vamo_CompilerDisable));
  store_through(v, 128, word_of(jit_PCinCompiledCode));
  store_through(v, 136, word_of(jit_CompiledCodePC));
  // Written as 32 bits; store_through would write 8 bytes and overwrite whatever follows the flag.
  if (auto *lossless = reinterpret_cast<uint32_t *>(v[lv::kUseLossless / 8])) *lossless = 1;
  store_through(v, 752, word_of(jit_CompiledFrameUpdate));
  store_through(v, 808, word_of(vamo_InitializeForCompiler));
  store_through(v, 816, word_of(jit_CompilerLoadClass));
  store_through(v, 824, word_of(jit_CompiledCodePCtoLineNo));
  store_through(v, 872, word_of(jit_CompilerTLSAlloc));
  store_through(v, 880, word_of(jit_CompilerTLSRelease));
  // The MMI sub-interface: the compile glues and the transfer invoker.
  uint64_t *x = vamo_ZUKCompileCodeLinkVector;
  auto mmi = reinterpret_cast<uint64_t *>(reinterpret_cast<char *>(x) + lv::kMmi);
  // These sub-table words are addresses of interpreter variables, like those of the standard
  // vector, so they can go through store_through without being queued.
  store_through(mmi, lv::kMmiGlueJava, word_of(jit_CompileGlueJava));
  store_through(mmi, lv::kMmiGlueJni, word_of(jit_CompileGlueJni));
  store_through(mmi, lv::kMmiInvokerForXfer, word_of(c_invokerForXfer));
  // The queued table entries and extended-vector words.
  for (int i = 0; i < n_queued; i++) {
    // A compile-lock word of the sub-table can be null, and its queued target is then null as
    // well.
    if (!queued[i].where) continue;
    if (queued[i].bytes == 4) *static_cast<uint32_t *>(queued[i].where) = uint32_t(queued[i].value);
    else *static_cast<uint64_t *>(queued[i].where) = queued[i].value;
  }
  // Emptied so that another hand-back does not repeat these stores.
  n_queued = 0;
  // Exchange 2: the compiled-method invoker query and the transfer glue.
  if (exchange2_pending) {
    // Words 0 and 3 carry the entries, and the rest stay zero. The exchange follows the stores
    // above, so the tables are already filled when the interpreter receives them.
    MmiJitRequest req{};
    req.kind = 2;
    req.word[0] = word_of(jit_invokerForCompiledMethod);
    req.word[3] = word_of(jit_CompileGlueXfer);
    vamo_mmipJitInitialize(vamo_EE(), &req);
    exchange2_pending = false;
  }
  return 0;
}

void jit_UpdateLockInterface() {
  uint64_t *x = vamo_ZUKCompileCodeLinkVector;
  // Before the extended vector has been read there is nothing to copy, and the four globals keep
  // their values. Afterwards the function can be called again to pick up changed words.
  if (!x) return;
  copy(vamo_globalMonitorEnter, x, 848);
  copy(vamo_globalMonitorExit, x, 928);
  copy(vamo_globalMonitorEntered, x, 880);
  copy(vamo_globalMonitorInUse, x, 896);
}

// One-argument form of vamo_pc2string, with the second argument fixed at 0.
const char *vamo_pc2string_stub(void *pc) { return vamo_pc2string(pc, 0); }

int checkWithinHeapRange(void *ee, void *address) {
  // If the call stores no limits, both stay 0 and every address is reported as outside.
  uint32_t low = 0, high = 0;
  vamo_getHeapLimits(ee, &low, &high);
  uint64_t a = reinterpret_cast<uint64_t>(address);
  // The limits are 32-bit: an address with any of its high 32 bits set lies outside them.
  if (a >> 32) return 0;
  uint32_t a32 = static_cast<uint32_t>(a);
  // The upper limit is exclusive: with limits 0x1000 and 0x2000, address 0x1fff gives 1 and 0x2000
  // gives 0.
  return low <= a32 && a32 < high ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Lock hooks.

namespace {
// Decides whether the runtime lock includes vamo_cha_lock. Lock and unlock each ask again, so the
// answer must not change between them.
bool ncha_set() { return optionsSet[0] && queryOption("NCHA"); }
}  // namespace

// Uses the same monitor as the interpreter's compile-lock hooks at the end, so a thread inside one
// pair keeps other threads out of both.
void jitLockCompile(void *ee) { vamo_sysMonitorEnter(vamo_sys_of(ee), vamo_global_lock); }
void jitUnlockCompile(void *ee) { vamo_sysMonitorExit(vamo_sys_of(ee), vamo_global_lock); }

// Takes vamo_cha_lock first and the write lock second. Code that needs both must keep this order,
// or two threads could each hold one and wait for the other.
void jitLockRuntime(void *ee) {
  if (!ncha_set()) {
    vamo_sysMonitorEnter(vamo_sys_of(ee), vamo_cha_lock);
    // Counted after the monitor is entered and uncounted before it is left, so the monitor
    // protects the counter.
    jitChaLockCount++;
  }
  cc_write_lock_md(ee);
}

void jitUnlockRuntime(void *ee) {
  // Released in the reverse order of jitLockRuntime.
  cc_write_unlock_md(ee);
  // The entered test keeps the counter and the monitor untouched when vamo_cha_lock is not
  // reported as held.
  if (!ncha_set() && vamo_sysMonitorEntered(vamo_sys_of(ee), vamo_cha_lock)) {
    jitChaLockCount--;
    vamo_sysMonitorExit(vamo_sys_of(ee), vamo_cha_lock);
  }
}

void jitLockCCMutex() { cc_acquire_mutex_md(); }
void jitUnlockCCMutex() { cc_release_mutex_md(); }

// Reaches the interpreter through the queued sub-table stores, so it takes effect only after
// jit_set_link_vector has run.
void jit_mmi_global_compile_lock(void *ee) {
  vamo_sysMonitorEnter(vamo_sys_of(ee), vamo_global_lock);
}
void jit_mmi_global_compile_unlock(void *ee) {
  vamo_sysMonitorExit(vamo_sys_of(ee), vamo_global_lock);
}
