// Definitions of the globals that hold the VM's callbacks and data addresses. All start as zero
// and are filled once by start-up from the link vectors.
#include "host/vamo.h"

extern "C" {

// Gives storage to a set of process-wide variables through which host code reaches the VM: plain
// values, addresses of VM data, and function pointers that are called with ordinary call syntax.
// Nothing here executes. A pointer is null until something assigns it, so code that may run
// earlier has to test it first, as current_ee and initialize_mcc_info_operation in
// host/versions.cpp do. Many parameters are plain void pointers, so the compiler cannot tell a
// class from an object or an execution environment; the parameter names in each declaration are
// the guide to the argument order.
int64_t vamo_compiler_version;
int64_t vamo_java_version;
int64_t vamo_java_minor_version;

int64_t vamo_os_type;
// The one variable here with a non-zero initial value: code that reads it before it is assigned
// sees one processor, not zero.
int64_t vamo_processor_num = 1;
int64_t vamo_processor_type;
void *vamo_interfaceJavaIoSerializable;
void *vamo_classSunMiscUnsafe;

uint64_t *vamo_CompileCodeLinkVector;
// The signatures mirror the C allocation functions, but the pointers may lead to a different heap,
// so a block obtained through this group belongs to vamo_free and not to the library's own free.
void *(*vamo_malloc)(size_t size);
void *(*vamo_calloc)(size_t count, size_t size);
void *(*vamo_realloc)(void *p, size_t size);
char *(*vamo_strdup)(const char *text);
void (*vamo_free)(void *p);
void **vamo_binclasses_p;
uint64_t *vamo_nbinclasses_p;
void *vamo_binclass_lock;
void *vamo_linkclass_lock;
// These have one more level of indirection than vamo_classSunMiscUnsafe, so the class pointer is
// *vamo_classJavaLangClass. Forgetting the star still compiles where a void * is expected, because
// void ** converts to it silently.
void **vamo_classJavaLangClass;
void **vamo_classJavaLangObject;
void **vamo_classJavaLangString;
void **vamo_classJavaLangThrowable;
void **vamo_classJavaLangException;
void **vamo_classJavaLangRuntimeException;
void **vamo_interfaceJavaLangCloneable;
void *(*vamo_EE)(void);
void (*vamo_SignalError)(void *ee, const char *class_name, const char *message);
void *(*vamo_exceptionInternalObject)(int which);
vamo_cp_text_fn vamo_GetClassConstantClassName;
void *(*vamo_FindClass)(void *ee, const char *name, int init);
void *(*vamo_FindClassFromClass)(void *ee, const char *name, int init, void *from);
int (*vamo_ExecuteStaticInitializers)(void *cb, void *ee);
// Takes the constant pool (cp) first, while the FromClass2 form below takes the class (cb) first.
// Both are void *, so passing the wrong one is not diagnosed.
int (*vamo_ResolveClassConstant2)(void *cp, int index, void *ee, uint32_t mask, int init);
int (*vamo_ResolveClassConstantFromClass2)(void *cb, int index, void *ee, uint32_t mask,
                                                  int init);
int (*vamo_VerifyClassAccess)(void *from, void *to, int classloader_only);
int (*vamo_VerifyFieldAccess)(void *from, void *field_class, int access,
                                     int classloader_only);
// Here the environment comes last, unlike in vamo_FindClass, where it comes first; a swapped
// argument would compile.
int (*vamo_is_subclass_of)(void *cb, void *super_cb, void *ee);
int (*vamo_is_instance_of)(void *obj, void *cb, void *ee);
char *(*vamo_classname2string)(const char *internal_name, char *buf, int size);
vamo_alloc_object_fn vamo_AllocObject;
vamo_alloc_array_fn vamo_AllocArray;
void *(*vamo_MultiArrayAlloc)(int dims, void *array_class, uint64_t *sizes);
long (*vamo_sizearray)(int type, int length);
void *(*vamo_dynoLink)(void *ee, void *mb, char *buf);
// Arguments after is_static get only the default C promotions: a float travels as a double, and a
// 64-bit value must already have a 64-bit type at the call, since no prototype converts a plain
// int.
long (*vamo_do_execute_java_method_vararg)(void *ee, void *obj_or_cb, const char *name,
                                                  const char *signature, void *mb, int is_static,
                                                  ...);
long (*vamo_execute_java_static_method)(void *ee, void *cb, const char *name,
                                               const char *signature, ...);
// The invokers share one function type, as do the Select forms further down, so the compiler
// accepts any of them in place of another; the choice rests wholly on the code that picks one.
vamo_invoker_fn vamo_invokeJavaMethod;
vamo_invoker_fn vamo_invokeSynchronizedJavaMethod;
vamo_invoker_fn vamo_invokeAbstractMethod;
vamo_invoker_fn vamo_invokeLazyNativeMethod;
vamo_invoker_fn vamo_invokeCompiledMethod;
vamo_invoker_fn vamo_invokeJNINativeMethod;
vamo_invoker_fn vamo_invokeJNISynchronizedNativeMethod;
int (*vamo_monitorEnter2)(void *ee, void *obj);
int (*vamo_monitorExit2)(void *ee, void *obj);
void (*vamo_monitorInit)(void *ee, void *mon, const char *name);
// A monitor's size is known only at run time. A user asks for it, allocates that many bytes and
// then calls vamo_monitorInit, as initialize_mcc_info_operation does.
long (*vamo_sysMonitorSizeof)(void);
vamo_sys_monitor_fn vamo_sysMonitorEnter;
vamo_sys_monitor_fn vamo_sysMonitorExit;
vamo_sys_monitor_test_fn vamo_sysMonitorEntered;
vamo_void_fn vamo_DumpThreads;
vamo_void_fn vamo_ExpandJavaStackForJNI;
vamo_void_fn vamo_ExpandJavaStack;
vamo_void_fn vamo_ExecuteJava;
vamo_void_fn vamo_now;
vamo_void_fn vamo_java_profiler_isOn;
vamo_void_fn vamo_java_profiler_log;
vamo_void_fn vamo_JavaStackSize;
int (*vamo_jio_snprintf)(char *buf, long size, const char *format, ...);
vamo_void_fn vamo_javaString2CString;
void *(*vamo_jni_mkRefLocal)(void *ee, void *obj);
vamo_void_fn vamo_javasoftcacheAlloc;
void *vamo_jvmpi_info;
vamo_void_fn vamo_getCustomInvoker;
// The lock word itself, 32 bits wide, so users pass its address. vamo_queue_lock and the locks at
// the end of the list are pointers to a lock instead.
uint32_t vamo_code_lock;
void (*vamo_jvmpi_method_entry)(void *ee, void *obj_or_cb, void *mb);
void (*vamo_jvmpi_method_exit)(void *ee, void *mb);
void (*vamo_jvmpi_load_compiled_method)(void *record);
void (*vamo_jvmpi_generic_event)(void *record);
int (*vamo_monitorWait2)(void *ee, void *obj, long millis);
int (*vamo_monitorNotify2)(void *ee, void *obj);
int (*vamo_monitorNotifyAll2)(void *ee, void *obj);
int (*vamo_sysMonitorWait)(void *sys, void *mon, long millis);
vamo_sys_monitor_fn vamo_sysMonitorNotify;
vamo_sys_monitor_fn vamo_sysMonitorNotifyAll;
void *vamo_queue_lock;
vamo_void_fn vamo_sysThreadSingle;
vamo_void_fn vamo_sysThreadMulti;
int (*vamo_sysThreadEnumerateOver)(vamo_thread_visit_fn visit, void *arg);

uint64_t *vamo_ZUKCompileCodeLinkVector;
uint64_t *vamo_FrameIntf;
uint64_t *vamo_AFrameIntf;
uint64_t *vamo_GCLinkVector;
const char *(*vamo_pc2string)(void *pc, int zero);
int (*vamo_isSpecialSuperCall)(void *caller_cb, void *target_mb);
long (*vamo_sysGetMilliTicks)(void);
char *(*vamo_Object2CString)(void *string_obj, char *buf, int length);
void (*vamo_ComputeTerseSignature)(void *ee, void *mb);
void (*vamo_fillInStackTrace)(void *throwable, void *ee);
void *(*vamo_makeJavaStringUTF)(const char *utf8);
void (*vamo_sysMonitorInit)(void *mon);
int (*vamo_sysMonitorInUse)(void *mon);
int (*vamo_monitorFlatExitForJIT)(void *ee, void *obj, void *frame);
// The registered function receives no argument, so whatever it needs must be reachable through
// globals.
void (*vamo_AtExit)(void (*fn)(void));
int (*vamo_LinkClass)(void *cb);
void (*vamo_EnumerateOverLoaderCache)(void *ee, vamo_class_visit_fn visit, void *arg);
void *(*vamo_sysThreadStackTop)(void *sys);
int (*vamo_sysThreadStackLimits)(void *sys, void **low, void **high);
void *(*vamo_sysThreadGetContext)(void *sys);
uint32_t (*vamo_xeGetState)(void *ee, int what);
void (*vamo_xeSetState)(void *ee, int what, uint32_t value);
// The context, middleware and transient allocators have the same types as vamo_AllocArray and
// vamo_AllocObject, so call sites can switch between them without changing arguments.
vamo_alloc_array_fn vamo_AllocContextArray;
vamo_alloc_object_fn vamo_AllocContextObject;
vamo_alloc_array_fn vamo_AllocMiddlewareArray;
vamo_alloc_object_fn vamo_AllocMiddlewareObject;
vamo_alloc_array_fn vamo_AllocTransientArray;
vamo_alloc_object_fn vamo_AllocTransientObject;
long (*vamo_sysTimeMillis)(void);
long (*vamo_sysRead)(int fd, void *buf, long n);
long (*vamo_sysWrite)(int fd, const void *buf, long n);
int (*vamo_iHashCode)(void *obj);
vamo_cp_text_fn vamo_GetClassConstantMethodName;
vamo_cp_names_fn vamo_GetClassConstantMethodNames;
vamo_cp_text_fn vamo_GetClassConstantMethodSignature;
vamo_cp_class_name_fn vamo_GetClassConstantMethodClassName;
vamo_cp_modifiers_fn vamo_GetClassConstantMethodModifiers;
vamo_cp_text_fn vamo_GetClassConstantFieldName;
vamo_cp_names_fn vamo_GetClassConstantFieldNames;
vamo_cp_text_fn vamo_GetClassConstantFieldSignature;
vamo_cp_class_name_fn vamo_GetClassConstantFieldClassName;
vamo_cp_modifiers_fn vamo_GetClassConstantFieldModifiers;
int (*vamo_isCardMarkingRequired)(void *ee);
// The bound in the parameter is not enforced, since an array parameter is just a pointer: the
// caller must supply room for four words.
void (*vamo_getGCModes)(uint32_t modes[4]);
vamo_void_fn vamo_verifyHeap;
// The key is a 32-bit number, not an object address, so a 64-bit pointer passed here would be cut
// to its low half. Enter takes a further int that exit does not.
void (*vamo_globalMonitorEnter)(void *ee, uint32_t key, int one);
void (*vamo_globalMonitorExit)(void *ee, uint32_t key);
int (*vamo_globalMonitorEntered)(void *ee, uint32_t key);
int (*vamo_globalMonitorInUse)(uint32_t key);
void *(*vamo_fastAllocObject)(long size, uint64_t first_word, uint32_t header_flags,
                                     void *ee);
int (*vamo_getInitialMMIThreshold)(void *ee, void *mb);
void (*vamo_pevXe_FillInErrmsg)(char *buf, int code);
long (*vamo_getDefaultStackSize)(void);
void (*vamo_COEMatch)(void *ee, const char *class_name);
// The results are 32-bit words, so the variables passed must be uint32_t; pointer-sized ones would
// have only half their bytes written.
void (*vamo_getHeapLimits)(void *ee, uint32_t *low, uint32_t *high);

int32_t vamo_mmijVersion;
int (*vamo_mmipJitInitialize)(void *ee, void *request);
// As with vamo_getGCModes, the bound is not checked; the caller provides two words.
void (*vamo_mmipGetInstructionAddressRange)(void *ee, uint32_t range[2]);
uint32_t vamo_mmipIARLow;
uint32_t vamo_mmipIARHigh;
int (*vamo_mmijPushJavaFrame)(void *ee, void *frame, void *mb, void *lock, int nlocals,
                                     int maxstack);
void (*vamo_mmijPopJavaFrame)(void *ee);
int (*vamo_mmijExecuteJavaFromJIT)(void *ee, void *mb);
vamo_invoker_fn vamo_invokeJavaMethodWithCatch;
vamo_invoker_fn vamo_invokeSynchronizedJavaMethodWithCatch;
vamo_invoker_fn vamo_SelectInvokeJavaMethod;
vamo_invoker_fn vamo_SelectInvokeSynchronizedJavaMethod;
vamo_invoker_fn vamo_SelectInvokeJavaMethodWithCatch;
vamo_invoker_fn vamo_SelectInvokeSynchronizedJavaMethodWithCatch;
vamo_invoker_fn vamo_SelectInvokeLazyNativeMethod;
vamo_invoker_fn vamo_SelectInvokeJNINativeMethod;
vamo_invoker_fn vamo_SelectInvokeJNISynchronizedNativeMethod;
void *(*vamo_mmijGetCustomSelectInvoker)(void *ee, void *mb, int synchronized_form);
vamo_void_fn vamo_mmipExceptionExecuteRestart;
vamo_void_fn vamo_mmipExceptionMethodHandler;
vamo_void_fn vamo_mmipExceptionReleaseMonitor;
vamo_void_fn vamo_mmipExceptionRestoreCallerContext;
vamo_void_fn vamo_mmijExceptionRegisterHandler;
vamo_void_fn vamo_mmijExceptionRegisterRaiser;
uint32_t vamo_mmiProfileTraceHistoryLength;
uint32_t vamo_mmiProfileTraceRegistryUnit;

// These three hold addresses of locks and are null until assigned, so they cannot be entered
// before then.
void *vamo_global_lock;
void *vamo_recompile_mb_update_lock;
void *vamo_cha_lock;

}  // extern "C"
