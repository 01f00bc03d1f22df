// In-process link vectors built from fake_vm's callbacks, with a call log.
#include "support/fake_vectors.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "host/vamo.h"
#include "support/fake_vm.h"

namespace {

// The single instance behind every pointer handed out here. A build assigns over it in place, so
// addresses into it stay valid but their contents start afresh.
FakeVectors vectors;
// Guards call_log alone. The other containers are unguarded and should be filled before threads
// use the callbacks.
std::mutex log_mutex;
std::vector<std::string> call_log;
// Keyed by monitor address. A build does not empty it; a monitor initialised again at the same
// address takes the new name.
std::map<void *, std::string> monitor_names;
// This list, the threads and the properties are what the enumerating callbacks serve. A build
// empties them, so set them after it.
std::vector<ClassBlock *> loader_cache;
std::vector<ExecEnv *> thread_list;
std::vector<std::pair<std::string, std::string>> properties;
// Holds the trace words whole, without splitting off an id.
std::vector<uint32_t> trace_words;

// The fake_vm callbacks the logging wrappers forward to.
void (*real_monitorInit)(void *, void *, const char *);
// Filled in by fake_vectors_build before the wrappers are installed; the wrappers call through
// them without a null check.
vamo_sys_monitor_fn real_enter, real_exit;

void log_call(const std::string &s) {
  std::lock_guard<std::mutex> g(log_mutex);
  call_log.push_back(s);
}
// Uses find so that looking up an unknown monitor adds no entry; such a monitor is logged as "?".
std::string name_of(void *mon) {
  auto it = monitor_names.find(mon);
  return it == monitor_names.end() ? "?" : it->second;
}

// A null name is logged as empty text but passed on as null. The name is stored first, so later
// enter and exit entries can show it.
void log_monitorInit(void *ee, void *mon, const char *name) {
  monitor_names[mon] = name ? name : "";
  log_call(std::string("monitorInit ") + (name ? name : ""));
  real_monitorInit(ee, mon, name);
}
// Logged before the monitor is taken, so under contention the entry marks the attempt, not the
// moment of ownership.
void log_enter(void *sys, void *mon) {
  log_call("enter " + name_of(mon));
  real_enter(sys, mon);
}
// Logged while the monitor is still held, so the exit entry precedes the actual release.
void log_exit(void *sys, void *mon) {
  log_call("exit " + name_of(mon));
  real_exit(sys, mon);
}
// A nonzero answer from the visitor ends the walk; the value itself is lost because the callback
// returns nothing.
void enumerate_classes(void *, vamo_class_visit_fn fn, void *arg) {
  log_call("enumerateClasses");
  for (ClassBlock *cb : loader_cache)
    if (fn(cb, arg)) return;
}
// Visitors get the system thread of each ExecEnv, not the ExecEnv. The first nonzero answer stops
// the walk and is passed back; 0 means all threads were visited.
int enumerate_threads(vamo_thread_visit_fn fn, void *arg) {
  log_call("enumerateThreads");
  for (ExecEnv *ee : thread_list)
    if (int r = fn(ee_sys(ee), arg)) return r;
  return 0;
}
int card_marking(void *) { return 0; }
void gc_modes(uint32_t m[4]) { m[0] = m[1] = m[2] = m[3] = 0; }
// Its parity decides which version the next call answers, so a build sets it back to 0.
int mmi_calls;
// Calls 1, 3, 5 answer the first version and calls 2, 4, 6 the second. A test that sets the two
// apart can see how the caller handles a version that changes between two reads; a build makes
// them equal.
int mmi_version() {
  return mmi_calls++ % 2 == 0 ? vectors.mmi_version_first : vectors.mmi_version_second;
}
// The exchange record as this fake reads it: two 32-bit fields, then four 64-bit words, 40 bytes
// together.
struct Req {
  uint32_t kind, pad;
  uint64_t word[4];
};
// These three have empty bodies; what counts is that their addresses can be handed to the caller.
void push_frame() {}
void pop_frame() {}
void execute_from_jit() {}
// Kind 1 is answered with three function addresses, leaving word 3 as it was. Every other kind is
// taken as input: its four words are copied into exchange2 and the call is counted. The answer is
// 0 either way.
int jit_initialize(void *, Req *r) {
  if (r->kind == 1) {
    r->word[0] = reinterpret_cast<uint64_t>(push_frame);
    r->word[1] = reinterpret_cast<uint64_t>(pop_frame);
    r->word[2] = reinterpret_cast<uint64_t>(execute_from_jit);
  } else {
    memcpy(vectors.exchange2, r->word, sizeof r->word);
    vectors.exchange2_calls++;
  }
  return 0;
}
// A made-up range spanning 0x200000 bytes, or 2 MiB.
void address_range(void *, uint32_t r[2]) {
  r[0] = 0x10000000;
  r[1] = 0x10200000;
}
uint32_t clear_tlh() { return 0; }
typedef void (*TraceFn)(void *, uint32_t, const char *, ...);
void trace(void *, uint32_t word, const char *, ...) { trace_words.push_back(word); }
// Plants the recorder as the module's trace function, so calls made through that record end up in
// trace_words. The module record must have at least 40 bytes: offset 0x20 plus an 8-byte pointer.
int register_module(void *, uint8_t *module) {
  TraceFn f = trace;
  memcpy(module + 0x20, &f, sizeof f);
  return 0;
}
// Sized so that the slot a build fills is the last one: byte 24 is word 3 here, and byte 16 is
// word 2 of the record below.
uint64_t trace_table[4];
uint64_t trace_record[3];
// The iterator is a 1-based position dressed up as a pointer, so that null can mean the end. With
// two properties, first answers 1, next(1) answers 2 and next(2) answers null.
void *prop_first(void *) { return properties.empty() ? nullptr : reinterpret_cast<void *>(1); }
void *prop_next(void *, void *it) {
  auto i = reinterpret_cast<uintptr_t>(it);
  return i < properties.size() ? reinterpret_cast<void *>(i + 1) : nullptr;
}
// Takes 1 off to get back to the index, so the iterator must not be null. The text belongs to the
// property list and is valid until that list is replaced or cleared.
const char *prop_key(void *, void *it) {
  return properties[reinterpret_cast<uintptr_t>(it) - 1].first.c_str();
}
const char *prop_value(void *, void *it) {
  return properties[reinterpret_cast<uintptr_t>(it) - 1].second.c_str();
}
// The Object class has a variable of its own while six other well-known classes share
// no_class_var, so a value stored through one of the six shows in all of them but not here.
void *class_object_var;
void *no_class_var;

// Copies the bytes of a pointer to data or to a function into a vector word without a cast between
// the two kinds. T may be at most 8 bytes; a smaller one leaves the remaining bytes zero.
template <typename T>
uint64_t word_of(T v) {
  uint64_t w = 0;
  memcpy(&w, &v, sizeof v);
  return w;
}

}  // namespace

// Ties each slot, given by vector and byte offset, to the global that should receive its value and
// to its width. A build walks the table twice, first to clear the globals and then to copy them
// into the vectors, so a row added here joins both steps.
const std::vector<SlotEntry> &fake_value_slots() {
  // Mmi offsets count from byte 240 of the extended vector: Mmi 24 is extended byte 264, or word
  // 33. The Mmi rows reach up to byte 439 of that vector, so an Ext row must stay out of 240 to
  // 439, as the present ones do.
  static const std::vector<SlotEntry> slots = {
      {Vec::Std, 160, &vamo_malloc, 8, "vamo_malloc"},
      {Vec::Std, 168, &vamo_calloc, 8, "vamo_calloc"},
      {Vec::Std, 176, &vamo_realloc, 8, "vamo_realloc"},
      {Vec::Std, 184, &vamo_strdup, 8, "vamo_strdup"},
      {Vec::Std, 192, &vamo_free, 8, "vamo_free"},
      {Vec::Std, 200, &vamo_binclasses_p, 8, "vamo_binclasses_p"},
      {Vec::Std, 208, &vamo_nbinclasses_p, 8, "vamo_nbinclasses_p"},
      {Vec::Std, 216, &vamo_binclass_lock, 8, "vamo_binclass_lock"},
      {Vec::Std, 224, &vamo_linkclass_lock, 8, "vamo_linkclass_lock"},
      {Vec::Std, 232, &vamo_classJavaLangClass, 8, "vamo_classJavaLangClass"},
      {Vec::Std, 240, &vamo_classJavaLangObject, 8, "vamo_classJavaLangObject"},
      {Vec::Std, 248, &vamo_classJavaLangString, 8, "vamo_classJavaLangString"},
      {Vec::Std, 256, &vamo_classJavaLangThrowable, 8, "vamo_classJavaLangThrowable"},
      {Vec::Std, 264, &vamo_classJavaLangException, 8, "vamo_classJavaLangException"},
      {Vec::Std, 272, &vamo_classJavaLangRuntimeException, 8, "vamo_classJavaLangRuntimeException"},
      {Vec::Std, 280, &vamo_interfaceJavaLangCloneable, 8, "vamo_interfaceJavaLangCloneable"},
      {Vec::Std, 288, &vamo_EE, 8, "vamo_EE"},
      {Vec::Std, 296, &vamo_SignalError, 8, "vamo_SignalError"},
      {Vec::Std, 304, &vamo_exceptionInternalObject, 8, "vamo_exceptionInternalObject"},
      {Vec::Std, 312, &vamo_GetClassConstantClassName, 8, "vamo_GetClassConstantClassName"},
      {Vec::Std, 320, &vamo_FindClass, 8, "vamo_FindClass"},
      {Vec::Std, 328, &vamo_FindClassFromClass, 8, "vamo_FindClassFromClass"},
      {Vec::Std, 336, &vamo_ExecuteStaticInitializers, 8, "vamo_ExecuteStaticInitializers"},
      {Vec::Std, 344, &vamo_ResolveClassConstant2, 8, "vamo_ResolveClassConstant2"},
      {Vec::Std, 352, &vamo_ResolveClassConstantFromClass2, 8, "vamo_ResolveClassConstantFromClass2"},
      {Vec::Std, 360, &vamo_VerifyClassAccess, 8, "vamo_VerifyClassAccess"},
      {Vec::Std, 368, &vamo_VerifyFieldAccess, 8, "vamo_VerifyFieldAccess"},
      {Vec::Std, 376, &vamo_is_subclass_of, 8, "vamo_is_subclass_of"},
      {Vec::Std, 384, &vamo_is_instance_of, 8, "vamo_is_instance_of"},
      {Vec::Std, 392, &vamo_classname2string, 8, "vamo_classname2string"},
      {Vec::Std, 400, &vamo_AllocObject, 8, "vamo_AllocObject"},
      {Vec::Std, 408, &vamo_AllocArray, 8, "vamo_AllocArray"},
      {Vec::Std, 416, &vamo_MultiArrayAlloc, 8, "vamo_MultiArrayAlloc"},
      {Vec::Std, 424, &vamo_sizearray, 8, "vamo_sizearray"},
      {Vec::Std, 432, &vamo_dynoLink, 8, "vamo_dynoLink"},
      {Vec::Std, 440, &vamo_do_execute_java_method_vararg, 8, "vamo_do_execute_java_method_vararg"},
      {Vec::Std, 448, &vamo_execute_java_static_method, 8, "vamo_execute_java_static_method"},
      {Vec::Std, 456, &vamo_invokeJavaMethod, 8, "vamo_invokeJavaMethod"},
      {Vec::Std, 464, &vamo_invokeSynchronizedJavaMethod, 8, "vamo_invokeSynchronizedJavaMethod"},
      {Vec::Std, 472, &vamo_invokeAbstractMethod, 8, "vamo_invokeAbstractMethod"},
      {Vec::Std, 480, &vamo_invokeLazyNativeMethod, 8, "vamo_invokeLazyNativeMethod"},
      {Vec::Std, 496, &vamo_invokeCompiledMethod, 8, "vamo_invokeCompiledMethod"},
      {Vec::Std, 512, &vamo_invokeJNINativeMethod, 8, "vamo_invokeJNINativeMethod"},
      {Vec::Std, 520, &vamo_invokeJNISynchronizedNativeMethod, 8, "vamo_invokeJNISynchronizedNativeMethod"},
      {Vec::Std, 528, &vamo_monitorEnter2, 8, "vamo_monitorEnter2"},
      {Vec::Std, 536, &vamo_monitorExit2, 8, "vamo_monitorExit2"},
      {Vec::Std, 544, &vamo_monitorInit, 8, "vamo_monitorInit"},
      {Vec::Std, 552, &vamo_sysMonitorSizeof, 8, "vamo_sysMonitorSizeof"},
      {Vec::Std, 560, &vamo_sysMonitorEnter, 8, "vamo_sysMonitorEnter"},
      {Vec::Std, 568, &vamo_sysMonitorExit, 8, "vamo_sysMonitorExit"},
      {Vec::Std, 576, &vamo_sysMonitorEntered, 8, "vamo_sysMonitorEntered"},
      {Vec::Std, 584, &vamo_DumpThreads, 8, "vamo_DumpThreads"},
      {Vec::Std, 592, &vamo_ExpandJavaStackForJNI, 8, "vamo_ExpandJavaStackForJNI"},
      {Vec::Std, 600, &vamo_ExpandJavaStack, 8, "vamo_ExpandJavaStack"},
      {Vec::Std, 608, &vamo_ExecuteJava, 8, "vamo_ExecuteJava"},
      {Vec::Std, 616, &vamo_now, 8, "vamo_now"},
      {Vec::Std, 624, &vamo_java_profiler_isOn, 8, "vamo_java_profiler_isOn"},
      {Vec::Std, 632, &vamo_java_profiler_log, 8, "vamo_java_profiler_log"},
      {Vec::Std, 640, &vamo_JavaStackSize, 8, "vamo_JavaStackSize"},
      {Vec::Std, 648, &vamo_jio_snprintf, 8, "vamo_jio_snprintf"},
      {Vec::Std, 656, &vamo_javaString2CString, 8, "vamo_javaString2CString"},
      {Vec::Std, 664, &vamo_jni_mkRefLocal, 8, "vamo_jni_mkRefLocal"},
      {Vec::Std, 672, &vamo_javasoftcacheAlloc, 8, "vamo_javasoftcacheAlloc"},
      {Vec::Std, 680, &vamo_jvmpi_info, 8, "vamo_jvmpi_info"},
      {Vec::Std, 688, &vamo_getCustomInvoker, 8, "vamo_getCustomInvoker"},
      {Vec::Std, 712, &vamo_jvmpi_method_entry, 8, "vamo_jvmpi_method_entry"},
      {Vec::Std, 720, &vamo_jvmpi_method_exit, 8, "vamo_jvmpi_method_exit"},
      {Vec::Std, 728, &vamo_jvmpi_load_compiled_method, 8, "vamo_jvmpi_load_compiled_method"},
      {Vec::Std, 744, &vamo_jvmpi_generic_event, 8, "vamo_jvmpi_generic_event"},
      {Vec::Std, 760, &vamo_monitorWait2, 8, "vamo_monitorWait2"},
      {Vec::Std, 768, &vamo_monitorNotify2, 8, "vamo_monitorNotify2"},
      {Vec::Std, 776, &vamo_monitorNotifyAll2, 8, "vamo_monitorNotifyAll2"},
      {Vec::Std, 784, &vamo_sysMonitorWait, 8, "vamo_sysMonitorWait"},
      {Vec::Std, 792, &vamo_sysMonitorNotify, 8, "vamo_sysMonitorNotify"},
      {Vec::Std, 800, &vamo_sysMonitorNotifyAll, 8, "vamo_sysMonitorNotifyAll"},
      {Vec::Std, 832, &vamo_queue_lock, 8, "vamo_queue_lock"},
      {Vec::Std, 840, &vamo_sysThreadSingle, 8, "vamo_sysThreadSingle"},
      {Vec::Std, 848, &vamo_sysThreadMulti, 8, "vamo_sysThreadMulti"},
      {Vec::Std, 856, &vamo_sysThreadEnumerateOver, 8, "vamo_sysThreadEnumerateOver"},
      {Vec::Ext, 24, &vamo_FrameIntf, 8, "vamo_FrameIntf"},
      {Vec::Ext, 32, &vamo_AFrameIntf, 8, "vamo_AFrameIntf"},
      {Vec::Ext, 40, &vamo_pc2string, 8, "vamo_pc2string"},
      {Vec::Ext, 48, &vamo_isSpecialSuperCall, 8, "vamo_isSpecialSuperCall"},
      {Vec::Ext, 56, &vamo_sysGetMilliTicks, 8, "vamo_sysGetMilliTicks"},
      {Vec::Ext, 64, &vamo_Object2CString, 8, "vamo_Object2CString"},
      {Vec::Ext, 72, &vamo_ComputeTerseSignature, 8, "vamo_ComputeTerseSignature"},
      {Vec::Ext, 120, &vamo_GCLinkVector, 8, "vamo_GCLinkVector"},
      {Vec::Ext, 128, &vamo_fillInStackTrace, 8, "vamo_fillInStackTrace"},
      {Vec::Ext, 136, &vamo_makeJavaStringUTF, 8, "vamo_makeJavaStringUTF"},
      {Vec::Ext, 144, &vamo_sysMonitorInit, 8, "vamo_sysMonitorInit"},
      {Vec::Ext, 152, &vamo_sysMonitorInUse, 8, "vamo_sysMonitorInUse"},
      {Vec::Ext, 160, &vamo_monitorFlatExitForJIT, 8, "vamo_monitorFlatExitForJIT"},
      {Vec::Ext, 168, &vamo_AtExit, 8, "vamo_AtExit"},
      {Vec::Ext, 176, &vamo_LinkClass, 8, "vamo_LinkClass"},
      {Vec::Ext, 184, &vamo_EnumerateOverLoaderCache, 8, "vamo_EnumerateOverLoaderCache"},
      {Vec::Ext, 192, &vamo_sysThreadStackTop, 8, "vamo_sysThreadStackTop"},
      {Vec::Ext, 200, &vamo_sysThreadStackLimits, 8, "vamo_sysThreadStackLimits"},
      {Vec::Ext, 208, &vamo_sysThreadGetContext, 8, "vamo_sysThreadGetContext"},
      {Vec::Ext, 216, &vamo_xeGetState, 8, "vamo_xeGetState"},
      {Vec::Ext, 224, &vamo_xeSetState, 8, "vamo_xeSetState"},
      {Vec::Ext, 472, &vamo_AllocContextArray, 8, "vamo_AllocContextArray"},
      {Vec::Ext, 480, &vamo_AllocContextObject, 8, "vamo_AllocContextObject"},
      {Vec::Ext, 488, &vamo_AllocMiddlewareArray, 8, "vamo_AllocMiddlewareArray"},
      {Vec::Ext, 496, &vamo_AllocMiddlewareObject, 8, "vamo_AllocMiddlewareObject"},
      {Vec::Ext, 504, &vamo_AllocTransientArray, 8, "vamo_AllocTransientArray"},
      {Vec::Ext, 512, &vamo_AllocTransientObject, 8, "vamo_AllocTransientObject"},
      {Vec::Ext, 520, &vamo_sysTimeMillis, 8, "vamo_sysTimeMillis"},
      {Vec::Ext, 528, &vamo_sysRead, 8, "vamo_sysRead"},
      {Vec::Ext, 536, &vamo_sysWrite, 8, "vamo_sysWrite"},
      {Vec::Ext, 544, &vamo_iHashCode, 8, "vamo_iHashCode"},
      {Vec::Ext, 552, &vamo_GetClassConstantMethodName, 8, "vamo_GetClassConstantMethodName"},
      {Vec::Ext, 560, &vamo_GetClassConstantMethodNames, 8, "vamo_GetClassConstantMethodNames"},
      {Vec::Ext, 568, &vamo_GetClassConstantMethodSignature, 8, "vamo_GetClassConstantMethodSignature"},
      {Vec::Ext, 576, &vamo_GetClassConstantMethodClassName, 8, "vamo_GetClassConstantMethodClassName"},
      {Vec::Ext, 584, &vamo_GetClassConstantMethodModifiers, 8, "vamo_GetClassConstantMethodModifiers"},
      {Vec::Ext, 592, &vamo_GetClassConstantFieldName, 8, "vamo_GetClassConstantFieldName"},
      {Vec::Ext, 600, &vamo_GetClassConstantFieldNames, 8, "vamo_GetClassConstantFieldNames"},
      {Vec::Ext, 608, &vamo_GetClassConstantFieldSignature, 8, "vamo_GetClassConstantFieldSignature"},
      {Vec::Ext, 616, &vamo_GetClassConstantFieldClassName, 8, "vamo_GetClassConstantFieldClassName"},
      {Vec::Ext, 624, &vamo_GetClassConstantFieldModifiers, 8, "vamo_GetClassConstantFieldModifiers"},
      {Vec::Ext, 632, &vamo_isCardMarkingRequired, 8, "vamo_isCardMarkingRequired"},
      {Vec::Ext, 640, &vamo_getGCModes, 8, "vamo_getGCModes"},
      {Vec::Ext, 648, &vamo_verifyHeap, 8, "vamo_verifyHeap"},
      {Vec::Ext, 848, &vamo_globalMonitorEnter, 8, "vamo_globalMonitorEnter"},
      {Vec::Ext, 928, &vamo_globalMonitorExit, 8, "vamo_globalMonitorExit"},
      {Vec::Ext, 880, &vamo_globalMonitorEntered, 8, "vamo_globalMonitorEntered"},
      {Vec::Ext, 896, &vamo_globalMonitorInUse, 8, "vamo_globalMonitorInUse"},
      {Vec::Ext, 976, &vamo_fastAllocObject, 8, "vamo_fastAllocObject"},
      {Vec::Ext, 1016, &vamo_getInitialMMIThreshold, 8, "vamo_getInitialMMIThreshold"},
      {Vec::Ext, 1032, &vamo_pevXe_FillInErrmsg, 8, "vamo_pevXe_FillInErrmsg"},
      {Vec::Ext, 1048, &vamo_getDefaultStackSize, 8, "vamo_getDefaultStackSize"},
      {Vec::Ext, 1072, &vamo_COEMatch, 8, "vamo_COEMatch"},
      {Vec::Ext, 1088, &vamo_getHeapLimits, 8, "vamo_getHeapLimits"},
      {Vec::Mmi, 8, &vamo_mmipJitInitialize, 8, "vamo_mmipJitInitialize"},
      {Vec::Mmi, 16, &vamo_mmipGetInstructionAddressRange, 8, "vamo_mmipGetInstructionAddressRange"},
      {Vec::Mmi, 24, &vamo_invokeJavaMethodWithCatch, 8, "vamo_invokeJavaMethodWithCatch"},
      {Vec::Mmi, 32, &vamo_invokeSynchronizedJavaMethodWithCatch, 8, "vamo_invokeSynchronizedJavaMethodWithCatch"},
      {Vec::Mmi, 40, &vamo_SelectInvokeJavaMethod, 8, "vamo_SelectInvokeJavaMethod"},
      {Vec::Mmi, 48, &vamo_SelectInvokeSynchronizedJavaMethod, 8, "vamo_SelectInvokeSynchronizedJavaMethod"},
      {Vec::Mmi, 56, &vamo_SelectInvokeJavaMethodWithCatch, 8, "vamo_SelectInvokeJavaMethodWithCatch"},
      {Vec::Mmi, 64, &vamo_SelectInvokeSynchronizedJavaMethodWithCatch, 8, "vamo_SelectInvokeSynchronizedJavaMethodWithCatch"},
      {Vec::Mmi, 72, &vamo_SelectInvokeLazyNativeMethod, 8, "vamo_SelectInvokeLazyNativeMethod"},
      {Vec::Mmi, 80, &vamo_SelectInvokeJNINativeMethod, 8, "vamo_SelectInvokeJNINativeMethod"},
      {Vec::Mmi, 88, &vamo_SelectInvokeJNISynchronizedNativeMethod, 8, "vamo_SelectInvokeJNISynchronizedNativeMethod"},
      {Vec::Mmi, 96, &vamo_mmijGetCustomSelectInvoker, 8, "vamo_mmijGetCustomSelectInvoker"},
      {Vec::Mmi, 104, &vamo_mmipExceptionExecuteRestart, 8, "vamo_mmipExceptionExecuteRestart"},
      {Vec::Mmi, 112, &vamo_mmipExceptionMethodHandler, 8, "vamo_mmipExceptionMethodHandler"},
      {Vec::Mmi, 120, &vamo_mmipExceptionReleaseMonitor, 8, "vamo_mmipExceptionReleaseMonitor"},
      {Vec::Mmi, 128, &vamo_mmipExceptionRestoreCallerContext, 8, "vamo_mmipExceptionRestoreCallerContext"},
      {Vec::Mmi, 136, &vamo_mmijExceptionRegisterHandler, 8, "vamo_mmijExceptionRegisterHandler"},
      {Vec::Mmi, 144, &vamo_mmijExceptionRegisterRaiser, 8, "vamo_mmijExceptionRegisterRaiser"},
      {Vec::Mmi, 192, &vamo_mmiProfileTraceHistoryLength, 4, "vamo_mmiProfileTraceHistoryLength"},
      {Vec::Mmi, 196, &vamo_mmiProfileTraceRegistryUnit, 4, "vamo_mmiProfileTraceRegistryUnit"},
  };
  return slots;
}

// Gives access to the current instance without rebuilding it, for instance to read exchange2 after
// a start-up.
FakeVectors *fake_vectors() { return &vectors; }

// Call this first in a test, then adjust the result: it discards earlier settings, lists and logs.
// Globals are prepared before the vectors are filled, because the vectors take their values from
// the globals.
FakeVectors *fake_vectors_build() {
  // Callbacks fake_vm does not provide stay null, whatever an earlier test left in them.
  // (fake_vm makes its two VM monitors once: keep them.)
  fake_vm_install();
  // Read on the first build only. The clearing loop wipes these two globals along with the others,
  // and they are put back after the second install.
  static void *binclass = vamo_binclass_lock, *queue = vamo_queue_lock;
  // Uses the width of each row, since the last two rows are 4-byte integers and clearing 8 bytes
  // would run past them.
  for (const SlotEntry &s : fake_value_slots()) memset(s.global, 0, size_t(s.bytes));
  // Brings back the callbacks that the loop has just cleared.
  fake_vm_install();
  vamo_binclass_lock = binclass;
  vamo_queue_lock = queue;
  // Also resets the version words and the exchange log, so the defaults have to be written after
  // this line.
  vectors = FakeVectors{};
  vectors.mmi_version_first = vectors.mmi_version_second = 1;
  vectors.version_word = 0x062D0003;
  vectors.ext_version_word = 0x02001001;
  vectors.use_lossless = 1;
  fake_vm_set_stage(0);
  // The fake VM's working callbacks, plus the start-up's own needs, logged where it matters.
  if (vamo_monitorInit != log_monitorInit) real_monitorInit = vamo_monitorInit;
  // The test against the wrapper matters: saving the wrapper as the real function would make it
  // call itself without end.
  if (vamo_sysMonitorEnter != log_enter) real_enter = vamo_sysMonitorEnter;
  if (vamo_sysMonitorExit != log_exit) real_exit = vamo_sysMonitorExit;
  mmi_calls = 0;
  // These two monitors are not initialised through the logging wrapper during a build, so they are
  // named by hand; otherwise the log could show them as "?".
  monitor_names[vamo_binclass_lock] = "binclass";
  monitor_names[vamo_queue_lock] = "queue";
  // The wrappers have to be in the globals before the copy loop below, because the vectors must
  // carry the logging versions.
  vamo_monitorInit = log_monitorInit;
  vamo_sysMonitorEnter = log_enter;
  vamo_sysMonitorExit = log_exit;
  vamo_EnumerateOverLoaderCache = enumerate_classes;
  vamo_sysThreadEnumerateOver = enumerate_threads;
  vamo_isCardMarkingRequired = card_marking;
  vamo_getGCModes = gc_modes;
  vamo_mmipJitInitialize = reinterpret_cast<int (*)(void *, void *)>(jit_initialize);
  vamo_mmipGetInstructionAddressRange = address_range;
  vamo_classJavaLangObject = &class_object_var;
  // Each of the globals is a pointer to a class variable, so the loop goes over their addresses
  // and points all six at the shared variable.
  for (void ***c : {&vamo_classJavaLangClass, &vamo_classJavaLangString,
                    &vamo_classJavaLangThrowable, &vamo_classJavaLangException,
                    &vamo_classJavaLangRuntimeException, &vamo_interfaceJavaLangCloneable})
    *c = &no_class_var;
  // This and the next three point into the static instance itself, so they stay good after the
  // build returns.
  vamo_jvmpi_info = vectors.jvmpi_record;
  vamo_FrameIntf = vectors.frame_table;
  vamo_AFrameIntf = vectors.async_table;
  vamo_GCLinkVector = vectors.gc_vector;
  // Takes a snapshot of the globals: a global changed after this loop no longer affects the
  // vectors.
  for (const SlotEntry &s : fake_value_slots()) {
    uint64_t *v = s.vec == Vec::Std ? vectors.std_vector
                  : s.vec == Vec::Ext ? vectors.ext_vector
                                      : vectors.ext_vector + 240 / 8;
    // Offsets are in bytes, hence the char pointer. The two 4-byte rows are skipped here and
    // written directly below.
    if (s.bytes == 8) memcpy(reinterpret_cast<char *>(v) + s.offset, s.global, 8);
  }
  uint64_t *mmi = vectors.ext_vector + 240 / 8;
  auto *mmi32 = reinterpret_cast<uint32_t *>(mmi);
  // Written through a 32-bit view: byte 192 is index 48 and byte 196 is index 49. Both lie in one
  // 64-bit word of the vector.
  mmi32[192 / 4] = 8;
  mmi32[196 / 4] = 3;
  // Slot 0 of this part holds a function to call, whereas slot 0 of the standard and extended
  // vectors holds the address of a version word.
  mmi[0] = word_of(mmi_version);
  vectors.std_vector[0] = word_of(&vectors.version_word);
  // These slots have no row in the table. Each holds the address of the variable with the same
  // index, so slot 24 points to std_variables[3], and a write through the slot shows up there in a
  // snapshot.
  for (int off : {24, 32, 40, 48, 72, 80, 88, 96, 120, 128, 136, 144, 752, 808, 816, 824, 872, 880})
    vectors.std_vector[off / 8] = word_of(&vectors.std_variables[off / 8]);
  // The slot holds the address of the switch, not its value, so a test can change use_lossless
  // after the build.
  vectors.std_vector[152 / 8] = word_of(&vectors.use_lossless);
  // The upper 32 bits of the word are 1 and the lower 32 bits are 0.
  vectors.std_vector[696 / 8] = uint64_t(1) << 32;
  // The standard vector leads to the extended one, which contains the Mmi part, so a reader needs
  // only the standard vector to reach everything.
  vectors.std_vector[920 / 8] = word_of(vectors.ext_vector);
  vectors.ext_vector[0] = word_of(&vectors.ext_version_word);
  // The same scheme as for the standard variables: offsets 152 to 184 give indices 19 to 23.
  for (int off : {152, 160, 168, 176, 184}) mmi[off / 8] = word_of(&vectors.mmi_variables[off / 8]);
  // The registration function is reached in three hops: extended slot 960 leads to trace_record,
  // its byte 16 to trace_table, and byte 24 of that to register_module.
  trace_table[24 / 8] = word_of(register_module);
  trace_record[16 / 8] = word_of(trace_table);
  vectors.ext_vector[960 / 8] = word_of(trace_record);
  vectors.ext_vector[1008 / 8] = word_of(clear_tlh);
  vectors.async_table[0] = 0x5641'4d30;  // the VM's own start routine (a recognisable word)
  // Differs by one from the word in the async table, so a test can tell which table a value came
  // from.
  vectors.frame_table[112 / 8] = 0x5641'4d31;
  // The VM block's property iterator.
  auto *vmb = static_cast<char *>(fake_vm_ee()->vm_block);
  // The order of the four functions is part of the layout: first, next, key, value. They fill 32
  // bytes from offset 5184 of the VM block.
  uint64_t w[4] = {word_of(prop_first), word_of(prop_next), word_of(prop_key), word_of(prop_value)};
  memcpy(vmb + 5184, w, sizeof w);
  // Cleared at the end of the build, which is why the setters below must be called after it.
  loader_cache.clear();
  thread_list.clear();
  properties.clear();
  trace_words.clear();
  fake_vectors_clear_log();
  return &vectors;
}

// Joins the listed parts byte by byte in a fixed order, so comparing snapshots from before and
// after a call shows whether it wrote to them. Pointers are compared as addresses and not
// followed. The version words and the exchange2 call count are left out.
std::vector<uint8_t> fake_vectors_snapshot() {
  std::vector<uint8_t> out;
  auto add = [&](const void *p, size_t n) {
    auto *b = static_cast<const uint8_t *>(p);
    out.insert(out.end(), b, b + n);
  };
  add(vectors.std_vector, sizeof vectors.std_vector);
  add(vectors.ext_vector, sizeof vectors.ext_vector);
  add(vectors.frame_table, sizeof vectors.frame_table);
  add(vectors.async_table, sizeof vectors.async_table);
  add(vectors.gc_vector, sizeof vectors.gc_vector);
  add(vectors.jvmpi_record, sizeof vectors.jvmpi_record);
  add(&vectors.use_lossless, sizeof vectors.use_lossless);
  add(vectors.std_variables, sizeof vectors.std_variables);
  add(vectors.mmi_variables, sizeof vectors.mmi_variables);
  add(vectors.exchange2, sizeof vectors.exchange2);
  return out;
}

// Copies the list of pointers, not the class blocks, which must outlive their use by the
// enumeration.
void fake_vectors_set_classes(const std::vector<ClassBlock *> &c) { loader_cache = c; }
void fake_vectors_set_threads(const std::vector<ExecEnv *> &t) { thread_list = t; }
void fake_vectors_set_properties(const std::vector<std::pair<std::string, std::string>> &p) {
  properties = p;
}
// Answers a copy made under the lock, so the caller can go through it while other threads keep
// logging.
std::vector<std::string> fake_vectors_log() {
  std::lock_guard<std::mutex> g(log_mutex);
  return call_log;
}
void fake_vectors_clear_log() {
  std::lock_guard<std::mutex> g(log_mutex);
  call_log.clear();
}
std::vector<uint32_t> fake_vectors_trace_words() { return trace_words; }

// Runs fn in a forked process, so a test can watch code that exits or crashes. Answers the exit
// status, 0 when fn simply returns, or 128 plus the signal number: an abort with signal 6 gives
// 134. Changes fn makes to memory stay in the child.
int run_in_child(void (*fn)(), std::string *text) {
  // A writable array, because mkstemp replaces the X characters with the name it chose.
  char path[] = "/tmp/fake_vectors_XXXXXX";
  int fd = mkstemp(path);
  // Text still buffered at the fork would exist in both processes and could be written twice.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    // Error output goes to a file and not a pipe, so the child cannot block on a full pipe while
    // the parent waits. Standard output is not captured.
    dup2(fd, 2);
    fn();
    // _exit skips both the stdio flush and the exit handlers inherited from the parent, so the
    // text has to be flushed by hand.
    fflush(stderr);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::string s;
  char buf[4096];
  // The child's descriptor shares its file position with this one, so after the child has written,
  // the position is at the end and must be moved back before reading.
  lseek(fd, 0, SEEK_SET);
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, size_t(n));
  close(fd);
  unlink(path);
  // Pass null when only the exit status matters.
  if (text) *text = s;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Without options waitpid reports only ended children, so a child that did not exit was ended by
  // a signal.
  return 128 + WTERMSIG(status);
}
