// The compiler's view of the virtual machine: one process-wide global per VM callback or VM datum,
// filled at start-up from the VM's link vectors, and the few VM monitors the compiler creates.
//
// A callback global holds the address of the VM's function descriptor (on 64-bit PowerPC ELFv1 a C
// function pointer is exactly that), so it is called like any function pointer. A datum global
// holds the address of the VM's variable. VM records (execution environment, method block, class
// block, constant pool, monitors) are passed as untyped addresses here; their layouts live in
// include/vmrecords.h. "sys" is the system-thread part of an execution environment (ee + 0x368),
// the argument of every system-monitor call.
#pragma once
#include <cstddef>
#include <cstdint>

extern "C" {

// ---- Signatures shared by several callbacks ----
typedef void (*vamo_void_fn)(void);  // slots the compiler only copies and never calls
// Interpreter and JNI invokers: (receiver or class, mb, argument words, ee) -> 1, or 0 with an
// exception pending.
typedef int (*vamo_invoker_fn)(void *obj, void *mb, int argsize, void *ee);
typedef void (*vamo_sys_monitor_fn)(void *sys, void *mon);       // enter, exit, notify, notifyAll
typedef int (*vamo_sys_monitor_test_fn)(void *sys, void *mon);   // entered
typedef void *(*vamo_alloc_object_fn)(void *ee, void *cb, long extra);
typedef void *(*vamo_alloc_array_fn)(void *ee, int type, int length);
typedef const char *(*vamo_cp_text_fn)(void *zero, void *cp, int index);
typedef int (*vamo_cp_names_fn)(void *zero, void *cp, int index, const char **class_name,
                                const char **name, const char **signature);
typedef const char *(*vamo_cp_class_name_fn)(void *zero, void *cp, int index, const char **out);
typedef int (*vamo_cp_modifiers_fn)(void *zero, void *cp, int index);
typedef int (*vamo_class_visit_fn)(void *cb, void *arg);     // 0 continues the enumeration
typedef int (*vamo_thread_visit_fn)(void *sys, void *arg);   // 0 continues the enumeration

// ---- Versions read from the standard vector's version word ----
extern int64_t vamo_compiler_version;
extern int64_t vamo_java_version;
extern int64_t vamo_java_minor_version;

// ---- Machine facts detected once at start-up ----
extern int64_t vamo_os_type;         // 10: Linux
extern int64_t vamo_processor_num;   // configured processors (1 until start-up has run)
extern int64_t vamo_processor_type;  // processor type code; selects the scheduling model
extern void *vamo_interfaceJavaIoSerializable;  // found by name in the class scan
extern void *vamo_classSunMiscUnsafe;

// ---- Standard link vector ----
extern uint64_t *vamo_CompileCodeLinkVector;
extern void *(*vamo_malloc)(size_t size);
extern void *(*vamo_calloc)(size_t count, size_t size);
extern void *(*vamo_realloc)(void *p, size_t size);
extern char *(*vamo_strdup)(const char *text);
extern void (*vamo_free)(void *p);
extern void **vamo_binclasses_p;      // the VM's table of bootstrap-loaded class blocks
extern uint64_t *vamo_nbinclasses_p;  // its count
extern void *vamo_binclass_lock;      // sys monitor guarding the bootstrap-class table
extern void *vamo_linkclass_lock;     // sys monitor guarding class linking
extern void **vamo_classJavaLangClass;  // each: address of the VM variable holding the class block
extern void **vamo_classJavaLangObject;
extern void **vamo_classJavaLangString;
extern void **vamo_classJavaLangThrowable;
extern void **vamo_classJavaLangException;
extern void **vamo_classJavaLangRuntimeException;
extern void **vamo_interfaceJavaLangCloneable;
extern void *(*vamo_EE)(void);
extern void (*vamo_SignalError)(void *ee, const char *class_name, const char *message);
extern void *(*vamo_exceptionInternalObject)(int which);
extern vamo_cp_text_fn vamo_GetClassConstantClassName;
extern void *(*vamo_FindClass)(void *ee, const char *name, int init);
extern void *(*vamo_FindClassFromClass)(void *ee, const char *name, int init, void *from);
extern int (*vamo_ExecuteStaticInitializers)(void *cb, void *ee);
extern int (*vamo_ResolveClassConstant2)(void *cp, int index, void *ee, uint32_t mask, int init);
extern int (*vamo_ResolveClassConstantFromClass2)(void *cb, int index, void *ee, uint32_t mask,
                                                  int init);
extern int (*vamo_VerifyClassAccess)(void *from, void *to, int classloader_only);
extern int (*vamo_VerifyFieldAccess)(void *from, void *field_class, int access,
                                     int classloader_only);
extern int (*vamo_is_subclass_of)(void *cb, void *super_cb, void *ee);
extern int (*vamo_is_instance_of)(void *obj, void *cb, void *ee);
extern char *(*vamo_classname2string)(const char *internal_name, char *buf, int size);
extern vamo_alloc_object_fn vamo_AllocObject;
extern vamo_alloc_array_fn vamo_AllocArray;
extern void *(*vamo_MultiArrayAlloc)(int dims, void *array_class, uint64_t *sizes);
extern long (*vamo_sizearray)(int type, int length);
extern void *(*vamo_dynoLink)(void *ee, void *mb, char *buf);
extern long (*vamo_do_execute_java_method_vararg)(void *ee, void *obj_or_cb, const char *name,
                                                  const char *signature, void *mb, int is_static,
                                                  ...);
extern long (*vamo_execute_java_static_method)(void *ee, void *cb, const char *name,
                                               const char *signature, ...);
extern vamo_invoker_fn vamo_invokeJavaMethod;
extern vamo_invoker_fn vamo_invokeSynchronizedJavaMethod;
extern vamo_invoker_fn vamo_invokeAbstractMethod;
extern vamo_invoker_fn vamo_invokeLazyNativeMethod;
extern vamo_invoker_fn vamo_invokeCompiledMethod;
extern vamo_invoker_fn vamo_invokeJNINativeMethod;
extern vamo_invoker_fn vamo_invokeJNISynchronizedNativeMethod;
extern int (*vamo_monitorEnter2)(void *ee, void *obj);
extern int (*vamo_monitorExit2)(void *ee, void *obj);
extern void (*vamo_monitorInit)(void *ee, void *mon, const char *name);
extern long (*vamo_sysMonitorSizeof)(void);
extern vamo_sys_monitor_fn vamo_sysMonitorEnter;
extern vamo_sys_monitor_fn vamo_sysMonitorExit;
extern vamo_sys_monitor_test_fn vamo_sysMonitorEntered;
extern vamo_void_fn vamo_DumpThreads;
extern vamo_void_fn vamo_ExpandJavaStackForJNI;
extern vamo_void_fn vamo_ExpandJavaStack;
extern vamo_void_fn vamo_ExecuteJava;
extern vamo_void_fn vamo_now;
extern vamo_void_fn vamo_java_profiler_isOn;
extern vamo_void_fn vamo_java_profiler_log;
extern vamo_void_fn vamo_JavaStackSize;
extern int (*vamo_jio_snprintf)(char *buf, long size, const char *format, ...);
extern vamo_void_fn vamo_javaString2CString;
extern void *(*vamo_jni_mkRefLocal)(void *ee, void *obj);
extern vamo_void_fn vamo_javasoftcacheAlloc;
extern void *vamo_jvmpi_info;  // the VM's profiler-interface record {i32 at 0, u32 bits at 4}
extern vamo_void_fn vamo_getCustomInvoker;
extern uint32_t vamo_code_lock;  // global-monitor key: the high half of standard word 696
extern void (*vamo_jvmpi_method_entry)(void *ee, void *obj_or_cb, void *mb);
extern void (*vamo_jvmpi_method_exit)(void *ee, void *mb);
extern void (*vamo_jvmpi_load_compiled_method)(void *record);
extern void (*vamo_jvmpi_generic_event)(void *record);
extern int (*vamo_monitorWait2)(void *ee, void *obj, long millis);
extern int (*vamo_monitorNotify2)(void *ee, void *obj);
extern int (*vamo_monitorNotifyAll2)(void *ee, void *obj);
extern int (*vamo_sysMonitorWait)(void *sys, void *mon, long millis);  // -1: no time limit
extern vamo_sys_monitor_fn vamo_sysMonitorNotify;
extern vamo_sys_monitor_fn vamo_sysMonitorNotifyAll;
extern void *vamo_queue_lock;  // sys monitor of the VM's thread list
extern vamo_void_fn vamo_sysThreadSingle;
extern vamo_void_fn vamo_sysThreadMulti;
extern int (*vamo_sysThreadEnumerateOver)(vamo_thread_visit_fn visit, void *arg);

// ---- Extended link vector ----
extern uint64_t *vamo_ZUKCompileCodeLinkVector;
extern uint64_t *vamo_FrameIntf;    // frame-interface table (filled by the compiler)
extern uint64_t *vamo_AFrameIntf;   // asynchronous frame-interface table
extern uint64_t *vamo_GCLinkVector; // collector link vector (receives the lock hooks)
extern const char *(*vamo_pc2string)(void *pc, int zero);
extern int (*vamo_isSpecialSuperCall)(void *caller_cb, void *target_mb);
extern long (*vamo_sysGetMilliTicks)(void);
extern char *(*vamo_Object2CString)(void *string_obj, char *buf, int length);
// Fills a method block's terse-signature word (mb+0x20).
extern void (*vamo_ComputeTerseSignature)(void *ee, void *mb);
extern void (*vamo_fillInStackTrace)(void *throwable, void *ee);
extern void *(*vamo_makeJavaStringUTF)(const char *utf8);
extern void (*vamo_sysMonitorInit)(void *mon);
extern int (*vamo_sysMonitorInUse)(void *mon);
extern int (*vamo_monitorFlatExitForJIT)(void *ee, void *obj, void *frame);
extern void (*vamo_AtExit)(void (*fn)(void));
extern int (*vamo_LinkClass)(void *cb);
extern void (*vamo_EnumerateOverLoaderCache)(void *ee, vamo_class_visit_fn visit, void *arg);
extern void *(*vamo_sysThreadStackTop)(void *sys);
extern int (*vamo_sysThreadStackLimits)(void *sys, void **low, void **high);
extern void *(*vamo_sysThreadGetContext)(void *sys);
extern uint32_t (*vamo_xeGetState)(void *ee, int what);
extern void (*vamo_xeSetState)(void *ee, int what, uint32_t value);
extern vamo_alloc_array_fn vamo_AllocContextArray;
extern vamo_alloc_object_fn vamo_AllocContextObject;
extern vamo_alloc_array_fn vamo_AllocMiddlewareArray;
extern vamo_alloc_object_fn vamo_AllocMiddlewareObject;
extern vamo_alloc_array_fn vamo_AllocTransientArray;
extern vamo_alloc_object_fn vamo_AllocTransientObject;
extern long (*vamo_sysTimeMillis)(void);
extern long (*vamo_sysRead)(int fd, void *buf, long n);
extern long (*vamo_sysWrite)(int fd, const void *buf, long n);
extern int (*vamo_iHashCode)(void *obj);
extern vamo_cp_text_fn vamo_GetClassConstantMethodName;
extern vamo_cp_names_fn vamo_GetClassConstantMethodNames;
extern vamo_cp_text_fn vamo_GetClassConstantMethodSignature;
extern vamo_cp_class_name_fn vamo_GetClassConstantMethodClassName;
extern vamo_cp_modifiers_fn vamo_GetClassConstantMethodModifiers;
extern vamo_cp_text_fn vamo_GetClassConstantFieldName;
extern vamo_cp_names_fn vamo_GetClassConstantFieldNames;
extern vamo_cp_text_fn vamo_GetClassConstantFieldSignature;
extern vamo_cp_class_name_fn vamo_GetClassConstantFieldClassName;
extern vamo_cp_modifiers_fn vamo_GetClassConstantFieldModifiers;
extern int (*vamo_isCardMarkingRequired)(void *ee);
extern void (*vamo_getGCModes)(uint32_t modes[4]);
extern vamo_void_fn vamo_verifyHeap;
extern void (*vamo_globalMonitorEnter)(void *ee, uint32_t key, int one);
extern void (*vamo_globalMonitorExit)(void *ee, uint32_t key);
extern int (*vamo_globalMonitorEntered)(void *ee, uint32_t key);
extern int (*vamo_globalMonitorInUse)(uint32_t key);
extern void *(*vamo_fastAllocObject)(long size, uint64_t first_word, uint32_t header_flags,
                                     void *ee);
extern int (*vamo_getInitialMMIThreshold)(void *ee, void *mb);
extern void (*vamo_pevXe_FillInErrmsg)(char *buf, int code);
extern long (*vamo_getDefaultStackSize)(void);
extern void (*vamo_COEMatch)(void *ee, const char *class_name);
extern void (*vamo_getHeapLimits)(void *ee, uint32_t *low, uint32_t *high);

// ---- Mixed-mode interpreter sub-interface (extended vector + 240) ----
extern int32_t vamo_mmijVersion;
extern int (*vamo_mmipJitInitialize)(void *ee, void *request);
extern void (*vamo_mmipGetInstructionAddressRange)(void *ee, uint32_t range[2]);
extern uint32_t vamo_mmipIARLow;
extern uint32_t vamo_mmipIARHigh;
extern int (*vamo_mmijPushJavaFrame)(void *ee, void *frame, void *mb, void *lock, int nlocals,
                                     int maxstack);
extern void (*vamo_mmijPopJavaFrame)(void *ee);
extern int (*vamo_mmijExecuteJavaFromJIT)(void *ee, void *mb);
extern vamo_invoker_fn vamo_invokeJavaMethodWithCatch;
extern vamo_invoker_fn vamo_invokeSynchronizedJavaMethodWithCatch;
extern vamo_invoker_fn vamo_SelectInvokeJavaMethod;
extern vamo_invoker_fn vamo_SelectInvokeSynchronizedJavaMethod;
extern vamo_invoker_fn vamo_SelectInvokeJavaMethodWithCatch;
extern vamo_invoker_fn vamo_SelectInvokeSynchronizedJavaMethodWithCatch;
extern vamo_invoker_fn vamo_SelectInvokeLazyNativeMethod;
extern vamo_invoker_fn vamo_SelectInvokeJNINativeMethod;
extern vamo_invoker_fn vamo_SelectInvokeJNISynchronizedNativeMethod;
extern void *(*vamo_mmijGetCustomSelectInvoker)(void *ee, void *mb, int synchronized_form);
extern vamo_void_fn vamo_mmipExceptionExecuteRestart;
extern vamo_void_fn vamo_mmipExceptionMethodHandler;
extern vamo_void_fn vamo_mmipExceptionReleaseMonitor;
extern vamo_void_fn vamo_mmipExceptionRestoreCallerContext;
extern vamo_void_fn vamo_mmijExceptionRegisterHandler;
extern vamo_void_fn vamo_mmijExceptionRegisterRaiser;
extern uint32_t vamo_mmiProfileTraceHistoryLength;
extern uint32_t vamo_mmiProfileTraceRegistryUnit;

// ---- VM monitors the compiler creates at start-up (null until created) ----
extern void *vamo_global_lock;               // the global compile lock
extern void *vamo_recompile_mb_update_lock;  // the method-update lock
extern void *vamo_cha_lock;                  // the class-hierarchy lock

}  // extern "C"

// The system-thread part of an execution environment, passed to every system-monitor call.
inline void *vamo_sys_of(void *ee) { return static_cast<char *>(ee) + 0x368; }
