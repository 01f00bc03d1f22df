// Internal interface between the parts of our host VM. The records themselves (method and class
// blocks, objects, ee, frames) are in include/vmrecords.h.
//
// Components and their files:
//   class files, loading and linking, resolution, initialisation   vm/classfile.*, vm/loader.*
//   interpreter, invokers, exceptions, natives, strings, launcher  vm/interp.*, vm/invoke.*, vm/exceptions.*, vm/natives_*.cpp, vm/main.cpp
//   heap                                                           vm/heap.*
//   monitors (object, system, global), threads                     vm/monitor.*, vm/thread.*
#pragma once

#include <cstdarg>
#include <cstdint>

#include "vmrecords.h"

// ---------------------------------------------------------------------------------------------
// Heap (vm/heap.cpp). Non-moving; every block is zeroed; the pre-header word holds the block size.
// All return 0 when memory is exhausted (callers raise OutOfMemoryError).
void vm_heap_init(uint64_t max_bytes);
void *vm_alloc_object(ExecEnv *ee, ClassBlock *cb);
void *vm_alloc_array(ExecEnv *ee, int elem_type, int32_t length, ClassBlock *elem_class /* T_REFERENCE */);
void *vm_alloc_block(ExecEnv *ee, uint64_t size);  // size includes the 8-byte pre-header
// Metadata memory (class blocks, method blocks, constant pools, statics): non-moving, zeroed,
// never freed; below 4 GiB like the heap.
void *vm_meta_alloc(uint64_t size, uint64_t align = 8);

// ---------------------------------------------------------------------------------------------
// Classes (vm/loader.cpp). Names are internal ("java/lang/String", "[I", "[Ljava/lang/Object;").
// These return 0 with an exception pending on failure.
ClassBlock *vm_find_class(ExecEnv *ee, const char *name, bool initialize);
ClassBlock *vm_array_class_of(ExecEnv *ee, ClassBlock *elem_or_null, int elem_type);
bool vm_initialize_class(ExecEnv *ee, ClassBlock *cb);  // runs <clinit> once (JVMS 5.5)
bool vm_resolve_cp(ExecEnv *ee, uint64_t *cp, int index, uint32_t mask, bool initialize);
bool vm_is_subclass_of(ClassBlock *c, ClassBlock *s);   // c == 0 gives false
bool vm_is_instance_of(void *obj, ClassBlock *c);
ClassBlock *vm_class_of(void *obj);                     // objects and arrays
MethodBlock *vm_find_method(ClassBlock *cb, const char *name, const char *sig);  // incl. superclasses
FieldBlock *vm_find_field(ClassBlock *cb, const char *name, const char *sig);
// Every loaded class, array classes included, in load order.
void vm_for_each_class(int (*fn)(ClassBlock *, void *), void *arg);

// Well-known classes, loaded at start-up.
extern ClassBlock *vm_class_Object, *vm_class_Class, *vm_class_String, *vm_class_Throwable,
    *vm_class_Exception, *vm_class_RuntimeException, *vm_class_Cloneable, *vm_class_Serializable,
    *vm_class_Thread;

// ---------------------------------------------------------------------------------------------
// Invocation (vm/invoke.cpp, vm/interp.cpp). Arguments are 64-bit words (a 32-bit value, a float's
// bits or a reference each in one word; long and double take one word here). Returns the result
// (int/float bits in the low 32 bits); an exception stays pending (ee->pending_exception).
// vm_call_method: args include the receiver of an instance method (args[0]); nargs counts words.
// vm_call_virtual: selects name/sig by obj's class (virtual or interface dispatch); args exclude obj.
uint64_t vm_call_method(ExecEnv *ee, MethodBlock *mb, const uint64_t *args, int nargs);
uint64_t vm_call_virtual(ExecEnv *ee, void *obj, const char *name, const char *sig,
                         const uint64_t *args, int nargs);

// The Java side of a thread (vm/invoke.cpp). The thread code calls vm_ee_init on every new thread,
// the main one included, after it has zeroed the ee and set lock_id, the sys part and the native
// stack bounds (vm_thread_stack_low/high must answer for it), and before any Java code runs. It
// sets the JNI function table, the dummy tables, the VM block and the thread's Java stack with its
// root frame (ee->current_frame). False when memory is exhausted (nothing to release then).
// vm_ee_release frees the Java stack at thread end, after the thread's last Java code.
// ee words owned by this part: 0x120-0x15f (ExecEnv::vm_120[0..7]); the monitor and thread part
// uses other VM-private words.
bool vm_ee_init(ExecEnv *ee);
void vm_ee_release(ExecEnv *ee);

// ---------------------------------------------------------------------------------------------
// Exceptions (vm/exceptions.cpp).
void vm_throw(ExecEnv *ee, const char *class_name, const char *message /* or 0 */);
void vm_throw_object(ExecEnv *ee, void *throwable);
inline bool vm_exception_pending(ExecEnv *ee) { return ee->pending_exception != 0; }
void *vm_take_exception(ExecEnv *ee);  // returns the pending object and clears the pending state
void vm_fill_in_stack_trace(ExecEnv *ee, void *throwable);
void vm_print_uncaught(ExecEnv *ee, void *throwable);  // "Exception in thread ..." + "\tat ..." lines

// ---------------------------------------------------------------------------------------------
// Strings (vm/strings.cpp). Java strings are java/lang/String objects {char[] value, offset, count}.
void *vm_new_string_utf(ExecEnv *ee, const char *modified_utf8);
void *vm_new_string_chars(ExecEnv *ee, const uint16_t *chars, int32_t n);
void *vm_intern(ExecEnv *ee, void *str);
// Writes the string as (modified) UTF-8 into buf (NUL-terminated, truncated to size); returns buf.
char *vm_string_utf(void *str, char *buf, int size);

// ---------------------------------------------------------------------------------------------
// Monitors (vm/monitor.cpp). Object monitors use the thin-lock word at obj+8 exactly as compiled
// code does; contention sets bit 0x40000000 of the u32 at obj-8; wait always inflates.
void vm_monitor_enter(ExecEnv *ee, void *obj);
// Nonzero, with IllegalMonitorStateException pending, when ee does not own obj.
int vm_monitor_exit(ExecEnv *ee, void *obj);
// The lock word was already released by compiled code: wake the contenders of obj.
void vm_monitor_flat_exit(ExecEnv *ee, void *obj);
// millis 0 = no limit. Raise IllegalMonitorStateException / InterruptedException as Java does.
void vm_monitor_wait(ExecEnv *ee, void *obj, int64_t millis);
void vm_monitor_notify(ExecEnv *ee, void *obj);
void vm_monitor_notify_all(ExecEnv *ee, void *obj);

// System monitors: re-entrant, with wait/notify; they may lie in zeroed memory of any origin once
// initialised. The owner is the system-thread part (ee + 0x368) passed by callers.
constexpr int SYS_MONITOR_SIZE = 128;
void vm_sysmon_init(void *mon, const char *name /* or 0 */);
void vm_sysmon_enter(void *sys, void *mon);
void vm_sysmon_exit(void *sys, void *mon);
int vm_sysmon_entered(void *sys, void *mon);
int vm_sysmon_in_use(void *mon);
int vm_sysmon_wait(void *sys, void *mon, int64_t millis /* -1: no limit */);
void vm_sysmon_notify(void *sys, void *mon);
void vm_sysmon_notify_all(void *sys, void *mon);

// Global monitors keyed by a 32-bit value (re-entrant, one per key).
void vm_global_monitor_enter(ExecEnv *ee, uint32_t key);
void vm_global_monitor_exit(ExecEnv *ee, uint32_t key);
int vm_global_monitor_entered(ExecEnv *ee, uint32_t key);
int vm_global_monitor_in_use(uint32_t key);

// ---------------------------------------------------------------------------------------------
// Threads (vm/thread.cpp). Every Java thread runs on an mmap'd stack with a guard page; its ee is
// allocated zeroed and never moved.
ExecEnv *vm_current_ee();  // 0 on a thread the VM does not know
// Runs fn(arg) on a new "main" Java thread (8 MiB stack) and returns its result after it ends.
int vm_run_main_thread(int (*fn)(ExecEnv *ee, void *arg), void *arg);
// Starts java/lang/Thread object `thread` (calls its run() on a new thread).
bool vm_thread_start(ExecEnv *ee, void *thread);
// Creates an attached daemon system thread with its own ee that calls entry(arg); 0 on failure.
ExecEnv *vm_system_thread_create(const char *name, void (*entry)(void *), void *arg);
// The thread list, guarded by the queue lock (a system monitor).
extern void *vm_queue_lock;
int vm_for_each_thread(int (*fn)(void *sys, void *arg), void *arg);  // caller holds vm_queue_lock
// Native stack bounds of a thread: the lowest usable address (real base + 64 KiB reserve) and
// the highest address. Either an ee or its system-thread part (ee + 0x368) may be passed.
void *vm_thread_stack_low(ExecEnv *ee);
void *vm_thread_stack_high(ExecEnv *ee);
// Hooks called on each new thread before any Java code, and at its end (set once the compiler
// is attached).
extern int (*vm_thread_attach_hook)(ExecEnv *ee);
extern int (*vm_thread_detach_hook)(ExecEnv *ee);
// Waits until every non-daemon Java thread other than the caller has ended.
void vm_wait_for_non_daemon_threads(ExecEnv *ee);
// Suspension for context capture (a collector, frame inspection). vm_thread_suspend stops another
// attached thread (SIGUSR2; its handler saves the registers and parks) and returns once it is
// stopped; false if it cannot (the caller itself, a thread not yet running, already suspended).
// The caller holds vm_queue_lock (as for vm_for_each_thread) so that the target cannot end.
// vm_thread_context(ee or sys) is the stopped thread's system-thread part, whose words are the
// saved context: gpr n at 8+8n, nip 0x108, LR 0x110, CTR 0x118, CR 0x120, XER 0x128; 0 when the
// thread is not stopped. It stays valid until vm_thread_resume.
bool vm_thread_suspend(ExecEnv *target);
void vm_thread_resume(ExecEnv *target);
void *vm_thread_context(void *ee_or_sys);

// The walk-veto word (ee+0x320): while a thread pushes or pops an interpreter frame, or switches
// between interpreted and compiled execution, it holds one of these codes there, and a walk of
// the thread stopped meanwhile is refused (and asked again). Only the thread itself writes it;
// the compiler fences keep the frame stores inside the vetoed stretch for a signal that stops the
// thread between two instructions.
enum : uint32_t {
  VM_VETO_FRAME_PUSH = 1,
  VM_VETO_FRAME_POP = 2,
  VM_VETO_MODE_SWITCH = 3,
};
struct VmWalkVeto {
  ExecEnv *ee;
  uint32_t outer;
  VmWalkVeto(ExecEnv *e, uint32_t code) : ee(e), outer(e->walk_veto) { set(code); }
  ~VmWalkVeto() { set(outer); }
  void set(uint32_t code) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    __atomic_store_n(&ee->walk_veto, code, __ATOMIC_RELAXED);
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
  }
};
inline void vm_set_current_frame(ExecEnv *ee, JavaFrame *f, uint32_t code) {
  VmWalkVeto veto(ee, code);
  ee->current_frame = f;
}
// The VM's text of a veto code (the compiler's vamo_pevXe_FillInErrmsg), within 356 bytes.
void vm_walk_veto_text(char *buffer, int code);

// ---------------------------------------------------------------------------------------------
// Natives (vm/natives_*.cpp): every native method is an exported C function with its JNI name and
// signature, looked up by name. Returns the function's descriptor address, or 0.
void *vm_find_native(MethodBlock *mb);
