// The callbacks the VM hands to the compiler through its link vectors. Each value word of the
// vectors is one of these: a working callback over the VM's own functions, or, for an entry no
// part of the compiler calls yet, a function that stops the VM naming the entry.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "vm/classfile.h"
#include "vm/exceptions.h"
#include "vm/heap.h"
#include "vm/interp.h"
#include "vm/invoke.h"
#include "vm/lifecycle.h"
#include "vm/loader.h"
#include "vm/natives.h"
#include "vm/strings.h"
#include "vm/sys_monitor.h"
#include "vm/thread.h"
#include "vm/vamo_callbacks.h"
#include "vm/xfer.h"

// Adapts calls coming from the compiler to the VM's own functions and stores the adapters'
// addresses at fixed byte offsets in two tables. An adapter typically drops arguments the VM has
// no use for, finds the current thread where none is passed, and turns a bool or a pending
// exception into an int. The mixed-mode set-up call runs both ways: one request kind hands out the
// frame functions, another takes in two words kept in globals. Compiled code that wants a method
// interpreted pushes a frame, executes on that frame, then pops it. Besides those two words, the
// quickstart word is the state held here.
void vm_fill_callback_words(uint64_t *std_vector, uint64_t *ext_vector);  // vm/link_vectors.cpp
extern "C" char __executable_start[], etext[];  // the linker's bounds of the VM's text

namespace {

// Goes through void * to turn a function address into a table word. The signature is lost here, so
// the compiler does not check that an entry matches the way its caller calls it; changing a
// callback's parameters means checking the calling side by hand.
template <typename F>
uint64_t word(F *fn) {
  return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(fn));
}

// ---- Entries not used by any built part: stop with the entry's name ----
#define NOT_BUILT(name)                                    \
  void vm_cb_##name() {                                    \
    fprintf(stderr, "vamo_" #name " not implemented\n");   \
    abort();                                               \
  }
// The generated functions take no parameters and do not return, so the real entry's signature does
// not matter. To build one of these entries, delete its line here and define vm_cb_ plus the name
// with the proper parameters; the put that installs it can stay as it is.
NOT_BUILT(DumpThreads)
NOT_BUILT(ExpandJavaStackForJNI)
NOT_BUILT(ExpandJavaStack)
NOT_BUILT(ExecuteJava)
NOT_BUILT(now)
NOT_BUILT(java_profiler_isOn)
NOT_BUILT(java_profiler_log)
NOT_BUILT(JavaStackSize)
NOT_BUILT(javaString2CString)
NOT_BUILT(javasoftcacheAlloc)
NOT_BUILT(sysThreadSingle)
NOT_BUILT(sysThreadMulti)
NOT_BUILT(AllocContextArray)
NOT_BUILT(AllocContextObject)
NOT_BUILT(AllocMiddlewareArray)
NOT_BUILT(AllocMiddlewareObject)
NOT_BUILT(AllocTransientArray)
NOT_BUILT(AllocTransientObject)
NOT_BUILT(verifyHeap)
NOT_BUILT(mmipExceptionExecuteRestart)
NOT_BUILT(mmipExceptionMethodHandler)
NOT_BUILT(mmipExceptionReleaseMonitor)
NOT_BUILT(mmipExceptionRestoreCallerContext)
NOT_BUILT(mmijExceptionRegisterHandler)
NOT_BUILT(mmijExceptionRegisterRaiser)
NOT_BUILT(execute_java_static_method)
NOT_BUILT(invokeCompiledMethod)
NOT_BUILT(ComputeTerseSignature)
#undef NOT_BUILT

// ---- Threads and memory ----
void *vm_cb_EE() { return vm_current_ee(); }
// The handle is the thread's ExecEnv, and "top" here means the low end of the stack, the same
// address that vm_cb_sysThreadStackLimits stores in low.
void *vm_cb_sysThreadStackTop(void *p) { return vm_thread_stack_low(static_cast<ExecEnv *>(p)); }
// Either out pointer may be null when the caller wants only one bound. The result is 0 in each
// case.
int vm_cb_sysThreadStackLimits(void *sys, void **low, void **high) {
  if (low) *low = vm_thread_stack_low(static_cast<ExecEnv *>(sys));
  if (high) *high = vm_thread_stack_high(static_cast<ExecEnv *>(sys));
  return 0;
}
void *vm_cb_sysThreadGetContext(void *sys) { return vm_thread_context(sys); }
int vm_cb_sysThreadEnumerateOver(int (*fn)(void *, void *), void *arg) {
  return vm_for_each_thread(fn, arg);
}
// 0 means nothing has been set, in which case the environment decides; see vm_cb_xeGetState.
uint32_t quickstart_state;
// Only selector 3 has a value, and the others read as 0. A nonzero stored state wins; otherwise
// the answer is 1 if the environment variable is exactly "1", else 0. So with the variable at "1",
// storing 2 makes this return 2, and storing 0 makes it return 1 again.
uint32_t vm_cb_xeGetState(void *, int what) {
  if (what != 3) return 0;
  const char *q = getenv("STANDIN_QUICKSTART");
  return quickstart_state ? quickstart_state : (q && strcmp(q, "1") == 0 ? 1u : 0u);
}
// Values for selectors other than 3 are dropped, matching the 0 that vm_cb_xeGetState gives for
// them.
void vm_cb_xeSetState(void *, int what, uint32_t v) {
  if (what == 3) quickstart_state = v;
}
void vm_cb_AtExit(void (*fn)()) { vm_at_exit(fn); }
long vm_cb_getDefaultStackSize() { return long(THREAD_NATIVE_STACK_SIZE); }

// ---- Monitors ----
void vm_cb_monitorInit(void *, void *mon, const char *name) { vm_sysmon_init(mon, name); }
void vm_cb_sysMonitorInit(void *mon) { vm_sysmon_init(mon, nullptr); }
long vm_cb_sysMonitorSizeof() { return SYS_MONITOR_SIZE; }
int vm_cb_monitorEnter2(ExecEnv *ee, void *obj) {
  vm_monitor_enter(ee, obj);
  return 0;
}
int vm_cb_monitorExit2(ExecEnv *ee, void *obj) { return vm_monitor_exit(ee, obj); }
int vm_cb_monitorFlatExitForJIT(ExecEnv *ee, void *obj, void *) {
  vm_monitor_flat_exit(ee, obj);
  return 0;
}
// The wait reports failure through the thread's pending exception, which is turned into 1 here, or
// 0 if there is none. The test looks at the thread's state after the call, so an exception already
// pending beforehand would also give 1. The two notify callbacks below work the same way.
int vm_cb_monitorWait2(ExecEnv *ee, void *obj, long millis) {
  vm_monitor_wait(ee, obj, millis);
  return vm_exception_pending(ee) ? 1 : 0;
}
int vm_cb_monitorNotify2(ExecEnv *ee, void *obj) {
  vm_monitor_notify(ee, obj);
  return vm_exception_pending(ee) ? 1 : 0;
}
int vm_cb_monitorNotifyAll2(ExecEnv *ee, void *obj) {
  vm_monitor_notify_all(ee, obj);
  return vm_exception_pending(ee) ? 1 : 0;
}
int vm_cb_sysMonitorWait(void *sys, void *mon, long millis) { return vm_sysmon_wait(sys, mon, millis); }
void vm_cb_globalMonitorEnter(ExecEnv *ee, uint32_t key, int) { vm_global_monitor_enter(ee, key); }

// ---- Classes ----
int vm_cb_EnumerateOverLoaderCache(void *, int (*fn)(ClassBlock *, void *), void *arg) {
  vm_for_each_class(fn, arg);
  return 0;
}
void vm_cb_SignalError(ExecEnv *ee, const char *cls, const char *msg) { vm_throw(ee, cls, msg); }
ClassBlock *vm_cb_FindClass(ExecEnv *ee, const char *name, int init) {
  return vm_find_class(ee, name, init != 0);
}
ClassBlock *vm_cb_FindClassFromClass(ExecEnv *ee, const char *name, int init, ClassBlock *) {
  return vm_find_class(ee, name, init != 0);
}
// No thread is passed in, so the calling thread's ExecEnv is used. Here 1 means success, unlike
// the monitor callbacks above, where 1 means a pending exception.
int vm_cb_ExecuteStaticInitializers(ClassBlock *cb, void *) {
  ExecEnv *ee = vm_current_ee();
  return vm_initialize_class(ee, cb) ? 1 : 0;
}
int vm_cb_ResolveClassConstant2(uint64_t *cp, int index, ExecEnv *ee, uint32_t mask, int init) {
  return vm_resolve_cp(ee, cp, index, mask, init != 0) ? 1 : 0;
}
// Same as vm_cb_ResolveClassConstant2, except that the constant pool is taken from cb, which
// therefore must not be null.
int vm_cb_ResolveClassConstantFromClass2(ClassBlock *cb, int index, ExecEnv *ee, uint32_t mask,
                                         int init) {
  return vm_resolve_cp(ee, cb->constantpool, index, mask, init != 0) ? 1 : 0;
}
// A null from stands for a caller without a class and is granted access without a check;
// vm_cb_VerifyFieldAccess follows the same rule.
int vm_cb_VerifyClassAccess(ClassBlock *from, ClassBlock *to, int) {
  return !from || vm_class_accessible(from, to) ? 1 : 0;
}
int vm_cb_VerifyFieldAccess(ClassBlock *from, ClassBlock *decl, int access, int) {
  return !from || vm_member_accessible(from, decl, access, decl) ? 1 : 0;
}
// A null c is a subclass of nothing: the answer is 0 and the VM's test is not called.
int vm_cb_is_subclass_of(ClassBlock *c, ClassBlock *s, void *) {
  return c && vm_is_subclass_of(c, s) ? 1 : 0;
}
int vm_cb_is_instance_of(void *obj, ClassBlock *c, void *) { return vm_is_instance_of(obj, c) ? 1 : 0; }
// Turns slashes into dots and cuts the name to fit, keeping one byte for the terminator. With size
// 8, "java/lang" becomes "java.la" plus the zero byte. With a size of 0 or less the buffer is not
// touched, so it is not terminated either.
char *vm_cb_classname2string(const char *internal, char *buf, int size) {
  if (size <= 0) return buf;
  int i = 0;
  for (; internal[i] && i < size - 1; i++) buf[i] = internal[i] == '/' ? '.' : internal[i];
  buf[i] = 0;
  return buf;
}
int vm_cb_LinkClass(ClassBlock *) { return 1; }
void *vm_cb_dynoLink(ExecEnv *, MethodBlock *mb, char *) { return vm_find_native(mb); }
// Tells whether an invokespecial in caller has to select its method anew, starting from the
// superclass, instead of calling target directly. That applies only if caller has ACC_SUPER and
// target belongs to a proper superclass. Constructors and private methods are called exactly as
// named, so they answer 0, as do null arguments.
int vm_cb_isSpecialSuperCall(ClassBlock *caller, MethodBlock *target) {
  if (!caller || !target || !(caller->access & ACC_SUPER)) return 0;
  if (strcmp(target->name, "<init>") == 0 || (target->access & ACC_PRIVATE)) return 0;
  return target->clazz != caller && vm_is_subclass_of(caller, target->clazz) ? 1 : 0;
}
const char *vm_cb_pc2string(void *, int) { return nullptr; }

// ---- Constant-pool queries (resolved or not) ----
uint8_t tag_of(uint64_t *cp, int index) { return cp_tags(cp)[index]; }
// A resolved entry holds a ClassBlock pointer, an unresolved one holds an encoded reference to its
// name. The tag bit has to be tested first, since the slot alone does not tell which of the two it
// is.
const char *class_entry_name(uint64_t *cp, int index) {
  if (tag_of(cp, index) & CP_RESOLVED) return reinterpret_cast<ClassBlock *>(cp[index])->name;
  return vm_cp_utf8(cp, cp_unresolved_class_name(cp[index]));
}
// Name, signature and class name of a member entry.
bool member_names(uint64_t *cp, int index, const char **cls, const char **name, const char **sig) {
  // Only the low 16 bits are the index: 0x12340007 selects entry 7. The callbacks below rely on
  // this and pass their index through unchanged.
  index &= 0xffff;
  uint8_t tag = tag_of(cp, index);
  if (tag & CP_RESOLVED) {
    // Field and method blocks begin alike: class, signature, name.
    auto *m = reinterpret_cast<MethodBlock *>(cp[index]);
    if (cls) *cls = m->clazz->name;
    if (name) *name = m->name;
    if (sig) *sig = m->signature;
    return true;
  }
  uint64_t slot = cp[index];
  // An unresolved member takes two steps: its slot gives the index of a name-and-type entry, and
  // that entry gives the indexes of the two strings.
  uint64_t nat = cp[cp_unresolved_member_nat(slot)];
  // The class entry can already be resolved while the member is not, so its own tag is checked
  // again inside class_entry_name.
  if (cls) *cls = class_entry_name(cp, cp_unresolved_member_class(slot));
  if (name) *name = vm_cp_utf8(cp, cp_nat_name(nat));
  if (sig) *sig = vm_cp_utf8(cp, cp_nat_sig(nat));
  return true;
}
const char *vm_cb_GetClassConstantClassName(void *, uint64_t *cp, int index) {
  return class_entry_name(cp, index & 0xffff);
}
const char *vm_cb_MemberName(void *, uint64_t *cp, int index) {
  const char *n = nullptr;
  member_names(cp, index, nullptr, &n, nullptr);
  return n;
}
const char *vm_cb_MemberSignature(void *, uint64_t *cp, int index) {
  const char *s = nullptr;
  member_names(cp, index, nullptr, nullptr, &s);
  return s;
}
int vm_cb_MemberNames(void *, uint64_t *cp, int index, const char **cls, const char **name,
                      const char **sig) {
  return member_names(cp, index, cls, name, sig) ? 1 : 0;
}
// The name is returned and, if out is not null, stored there as well.
const char *vm_cb_MemberClassName(void *, uint64_t *cp, int index, const char **out) {
  const char *c = nullptr;
  member_names(cp, index, &c, nullptr, nullptr);
  if (out) *out = c;
  return c;
}
// An unresolved entry gives names but no access flags, hence -1. That keeps it apart from 0, which
// is a resolved member with no modifiers.
int vm_cb_MemberModifiers(void *, uint64_t *cp, int index) {
  index &= 0xffff;
  if (!(tag_of(cp, index) & CP_RESOLVED)) return -1;
  return reinterpret_cast<MethodBlock *>(cp[index])->access;
}

// ---- Objects ----
void *vm_cb_exceptionInternalObject(int n) { return vm_exception_internal_object(n); }
void *vm_cb_AllocObject(ExecEnv *ee, ClassBlock *cb, long) { return vm_alloc_object(ee, cb); }
void *vm_cb_AllocArray(ExecEnv *ee, int type, int len) {
  return vm_alloc_array(ee, type, len, nullptr);
}
// Size of the elements alone, without a header. The cast comes before the multiplication so that
// the product is 64 bits wide: 300000000 elements of 8 bytes give 2400000000, which an int could
// not hold.
long vm_cb_sizearray(int type, int len) { return long(elem_size(type)) * len; }
// sizes[j]: the 32-bit size of dimension j (0 the outermost) in the first 4 bytes of its 8-byte
// entry. A negative size raises NegativeArraySizeException as multianewarray does.
void *vm_cb_MultiArrayAlloc(int dims, ClassBlock *array_class, uint64_t *sizes) {
  ExecEnv *ee = vm_current_ee();
  int32_t counts[256];
  // This check has to come before the loop, because it keeps the writes within counts. 255 is also
  // the most dimensions a Java array type can have.
  if (dims < 1 || dims > 255) {
    vm_throw(ee, "java/lang/OutOfMemoryError", "Requested array size exceeds VM limit");
    return nullptr;
  }
  // The machine is big-endian, so the first 4 bytes of an entry are its high half.
  // 0x0000000500000000 gives 5, and 0xffffffff00000000 gives -1, which stays negative for the size
  // check in the allocation.
  for (int j = 0; j < dims; j++) counts[j] = static_cast<int32_t>(sizes[j] >> 32);
  return vm_new_multi_array(ee, array_class, dims, counts);
}
long vm_cb_do_execute_java_method_vararg(ExecEnv *ee, void *, const char *, const char *,
                                         MethodBlock *mb, int is_static, ...) {
  va_list ap;
  va_start(ap, is_static);
  uint64_t args[16];
  int n = mb->args_size;
  for (int i = 0; i < n && i < 16; i++) args[i] = va_arg(ap, uint64_t);
  va_end(ap);
  return long(vm_call_method(ee, mb, args, n));
}
// Returns what vsnprintf returns, the length of the full text and not of the part stored. Printing
// "abcdef" with size 4 stores "abc" and returns 6, so a result of size or more means the text was
// cut.
int vm_cb_jio_snprintf(char *buf, long size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = vsnprintf(buf, size_t(size), fmt, ap);
  va_end(ap);
  return r;
}
void *vm_cb_jni_mkRefLocal(ExecEnv *ee, void *obj) { return vm_local_ref(ee, obj); }
void *vm_cb_makeJavaStringUTF(const char *utf8) { return vm_new_string_utf(vm_current_ee(), utf8); }
void vm_cb_fillInStackTrace(void *obj, ExecEnv *ee) { vm_fill_in_stack_trace(ee, obj); }
char *vm_cb_Object2CString(void *str, char *buf, int len) { return vm_string_utf(str, buf, len); }
// Derived from the address: the low three bits are dropped and the mask keeps the result from
// being negative. An object at 0x10018 gives 0x2003.
int vm_cb_iHashCode(void *obj) { return int((reinterpret_cast<uint64_t>(obj) >> 3) & 0x7fffffff); }
void *vm_cb_fastAllocObject(long size, uint64_t first, uint32_t flags, ExecEnv *ee) {
  return vm_fast_alloc(uint64_t(size), first, flags, ee);
}
void vm_cb_COEMatch(void *, const char *) {}
void *vm_cb_getCustomInvoker(void *) { return nullptr; }

// ---- Time and I/O ----
long vm_cb_sysGetMilliTicks() { return long(vm_monotonic_nanos() / 1000000); }
long vm_cb_sysTimeMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return long(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
// The count is passed on as read gives it: it may be less than n, 0 means end of input, and -1
// means an error with the reason in errno. vm_cb_sysWrite likewise may write less than n.
long vm_cb_sysRead(int fd, void *buf, long n) { return long(read(fd, buf, size_t(n))); }
long vm_cb_sysWrite(int fd, const void *buf, long n) { return long(write(fd, buf, size_t(n))); }

// ---- Collector, heap limits, profiler interface ----
int vm_cb_isCardMarkingRequired(void *) { return vm_gc_card_marking() ? 1 : 0; }
// All four words are cleared first, since the code below only ever turns words on.
void vm_cb_getGCModes(uint32_t modes[4]) {
  for (int i = 0; i < 4; i++) modes[i] = 0;
  // Card-marking mode: stores into fields and arrays and new reference arrays mark cards.
  if (vm_gc_card_marking()) modes[0] = 1;
  // A test switch: VAMO_TEST_GCMODES=<word index> turns that word on.
  if (const char *t = getenv("VAMO_TEST_GCMODES")) {
    // The range check keeps the write inside modes, so an index such as 4 or -1 changes nothing.
    // Text that is not a number reads as 0 and turns on word 0.
    int k = atoi(t);
    if (k >= 0 && k < 4) modes[k] = 1;
  }
}
// Reports the whole 32-bit range and not the bounds of the actual heap, so a range test against
// these limits accepts every 32-bit address.
void vm_cb_getHeapLimits(void *, uint32_t *low, uint32_t *high) {
  *low = 0;
  *high = 0xffffffffu;
}
int vm_cb_getInitialMMIThreshold(void *, MethodBlock *mb) { return vm_initial_invocation_count(mb); }
void vm_cb_pevXe_FillInErrmsg(char *buf, int code) { vm_walk_veto_text(buf, code); }
uint32_t vm_cb_clearTLH() { return 0; }
void vm_cb_jvmpi_method_entry(void *, void *, void *) {}
void vm_cb_jvmpi_method_exit(void *, void *) {}
void vm_cb_jvmpi_event(void *) {}

// ---- Mixed-mode interpreter ----
int vm_cb_mmiVersion() { return 1; }
void vm_cb_mmipGetInstructionAddressRange(void *, uint32_t range[2]) {
  // The interpreter's code lies below 4 GiB (a non-PIE link): its text bounds fit 32 bits.
  auto lo = reinterpret_cast<uint64_t>(__executable_start);
  auto hi = reinterpret_cast<uint64_t>(etext);
  // If the end does not fit in 32 bits, both words become 0, an empty range that matches no
  // address, instead of a truncated one that could match wrong ones. Testing the end is enough, as
  // the start lies below it.
  range[0] = hi >> 32 ? 0 : uint32_t(lo);
  range[1] = hi >> 32 ? 0 : uint32_t(hi);
}
// The message of vm_cb_mmipJitInitialize. kind sets the direction: for 1 the VM writes the first
// three words, for 2 it reads words 0 and 3.
struct MmiRequest {
  uint32_t kind;
  uint32_t pad;
  uint64_t word[4];
};
// ---- Compiled activations on the Java stack ----
// The frame of a compiled activation that the interpreter enters: method-less (mb and lock as given,
// 0 from the compiler), above `frame`'s operand-stack top, with `nlocals` local slots and
// `maxstack` operand slots (the compiler asks for 1 and 256); prev = frame. It becomes the current
// frame. 0 with StackOverflowError pending, and nothing pushed, when the Java stack has no room.
int vm_cb_mmijPushJavaFrame(ExecEnv *ee, JavaFrame *frame, MethodBlock *mb, void *lock, int nlocals,
                            int maxstack) {
  // The new frame is laid out in one piece from the caller's operand-stack top: header, locals,
  // operand stack. With 1 local and 256 operand slots, the stack begins 8 bytes after locals and
  // its limit lies 2048 bytes further on.
  auto *f = reinterpret_cast<JavaFrame *>(frame->top);
  uint64_t *locals = reinterpret_cast<uint64_t *>(f + 1);
  uint64_t *stack = locals + nlocals;
  // The room check comes before the first write to f, because the space above the caller's top may
  // not be there. vm_xfer_fail_push forces this failure path once and is cleared on the way, so
  // the next push is judged by room alone.
  if (!vm_java_stack_room(ee, stack, maxstack) || vm_xfer_fail_push) {
    vm_xfer_fail_push = false;
    vm_throw_stack_overflow(ee);
    return 0;
  }
  memset(f, 0, sizeof *f);
  f->vm_kind = FRAME_CALL;
  for (int i = 0; i < nlocals; i++) locals[i] = 0;
  f->locals = locals;
  f->stack_base = stack;
  f->top = stack;
  f->stack_limit = stack + maxstack;
  f->prev = frame;
  f->mb = mb;
  f->lock = lock;
  // The frame is complete before it is published. Moving the store to current_frame above the
  // initialisation would let a reader of the frame chain find stale fields. The veto object lives
  // until the return and so spans the store.
  VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
  ee->current_frame = f;
  return 1;
}

// Only the link moves back and nothing is cleared. The current frame must be the one
// vm_cb_mmijPushJavaFrame made; a later push from the same caller frame starts at the same top and
// reuses the space.
void vm_cb_mmijPopJavaFrame(ExecEnv *ee) {
  VmWalkVeto veto(ee, VM_VETO_FRAME_POP);
  ee->current_frame = ee->current_frame->prev;
}

// Runs mb in the interpreter for compiled code: its arguments lie at the current (method-less)
// frame's operand-stack top. While it runs, the frame links to the compiled caller (profinfo = the
// position of the newest last-compiled-frame record | 1, so that walks go on into compiled
// frames) and the thread interprets. The method runs through the plain invoker of its kind, not
// through mb.invoker, which would count the call a second time. 0: the result is pushed at the
// frame's top; nonzero: an exception is pending and the top is at the argument base.
int vm_cb_mmijExecuteJavaFromJIT(ExecEnv *ee, MethodBlock *mb) {
  JavaFrame *f = ee->current_frame;
  // Both values are kept in locals, so nested calls from compiled code into the interpreter each
  // put back their own.
  uint64_t old_profinfo = f->profinfo;
  uint32_t old_mode = ee->exec_mode;
  {
    // The inner block ends this veto before the method runs. It covers only the two stores, so
    // that frame link and thread mode change together; a second veto covers the way back.
    VmWalkVeto veto(ee, VM_VETO_MODE_SWITCH);
    auto *head = static_cast<JitLastFrame *>(ee->jlf_head);
    // The low bit marks the link as set even when there is no record: a position of 0x2000 gives
    // 0x2001, and no record gives 1.
    f->profinfo = (head ? head->position : 0) | 1;
    ee->exec_mode = EXEC_INTERPRETING;
  }
  // A static method gets its class block as the object. For an instance method the receiver is the
  // first argument word, which lies at the frame's top.
  void *obj = (mb->access & ACC_STATIC) ? static_cast<void *>(mb->clazz) : reinterpret_cast<void *>(f->top[0]);
  int ok = vm_plain_invoker(mb)(obj, mb, mb->args_size, ee);
  // Restoring happens whether or not the method succeeded, so the caller's frame and mode are back
  // in place before it looks at an exception.
  VmWalkVeto veto(ee, VM_VETO_MODE_SWITCH);
  f->profinfo = old_profinfo;
  ee->exec_mode = old_mode;
  return ok ? 0 : 1;
}

// Kind 1 gives the compiler the push, pop and execute functions, in that order. Kind 2 stores the
// compiler's two words in the globals. Other kinds change nothing and still answer 0.
int vm_cb_mmipJitInitialize(void *, MmiRequest *req) {
  if (req->kind == 1) {
    req->word[0] = word(vm_cb_mmijPushJavaFrame);
    req->word[1] = word(vm_cb_mmijPopJavaFrame);
    req->word[2] = word(vm_cb_mmijExecuteJavaFromJIT);
  } else if (req->kind == 2) {
    vm_mmi_invoker_query = req->word[0];
    vm_mmi_xfer_glue = req->word[3];
  }
  return 0;
}
void *vm_cb_mmijGetCustomSelectInvoker(void *, void *, int) { return nullptr; }

}  // namespace

// These stand outside the unnamed namespace because the header declares them extern. Static
// storage starts them at 0, which readers can take to mean that the kind 2 exchange has not
// happened yet.
uint64_t vm_mmi_invoker_query;
uint64_t vm_mmi_xfer_glue;

// Value words of the standard and extended vectors (pointer words and tables: vm/link_vectors.cpp).
void vm_fill_callback_words(uint64_t *s, uint64_t *x) {
  // Offsets are in bytes and must be multiples of 8: 160 is element 20. Each put writes one whole
  // word and leaves the offsets not named here as they were.
  auto put = [](uint64_t *v, int off, uint64_t w) { v[off / 8] = w; };
  // Both sides share the C library's allocator, so a block allocated on one side can be released
  // on the other. These five have to be replaced together or not at all.
  put(s, 160, word(malloc));
  put(s, 168, word(calloc));
  put(s, 176, word(realloc));
  put(s, 184, word(strdup));
  put(s, 192, word(free));
  put(s, 288, word(vm_cb_EE));
  put(s, 296, word(vm_cb_SignalError));
  put(s, 304, word(vm_cb_exceptionInternalObject));
  put(s, 312, word(vm_cb_GetClassConstantClassName));
  put(s, 320, word(vm_cb_FindClass));
  put(s, 328, word(vm_cb_FindClassFromClass));
  put(s, 336, word(vm_cb_ExecuteStaticInitializers));
  put(s, 344, word(vm_cb_ResolveClassConstant2));
  put(s, 352, word(vm_cb_ResolveClassConstantFromClass2));
  put(s, 360, word(vm_cb_VerifyClassAccess));
  put(s, 368, word(vm_cb_VerifyFieldAccess));
  put(s, 376, word(vm_cb_is_subclass_of));
  put(s, 384, word(vm_cb_is_instance_of));
  put(s, 392, word(vm_cb_classname2string));
  put(s, 400, word(vm_cb_AllocObject));
  put(s, 408, word(vm_cb_AllocArray));
  put(s, 416, word(vm_cb_MultiArrayAlloc));
  put(s, 424, word(vm_cb_sizearray));
  put(s, 432, word(vm_cb_dynoLink));
  put(s, 440, word(vm_cb_do_execute_java_method_vararg));
  put(s, 448, word(vm_cb_execute_java_static_method));
  put(s, 456, word(vm_invokeJavaMethod));
  put(s, 464, word(vm_invokeSynchronizedJavaMethod));
  put(s, 472, word(vm_invokeAbstractMethod));
  put(s, 480, word(vm_invokeLazyNativeMethod));
  put(s, 496, word(vm_cb_invokeCompiledMethod));
  put(s, 512, word(vm_invokeJNINativeMethod));
  put(s, 520, word(vm_invokeJNISynchronizedNativeMethod));
  put(s, 528, word(vm_cb_monitorEnter2));
  put(s, 536, word(vm_cb_monitorExit2));
  put(s, 544, word(vm_cb_monitorInit));
  put(s, 552, word(vm_cb_sysMonitorSizeof));
  put(s, 560, word(vm_sysmon_enter));
  put(s, 568, word(vm_sysmon_exit));
  put(s, 576, word(vm_sysmon_entered));
  put(s, 584, word(vm_cb_DumpThreads));
  put(s, 592, word(vm_cb_ExpandJavaStackForJNI));
  put(s, 600, word(vm_cb_ExpandJavaStack));
  put(s, 608, word(vm_cb_ExecuteJava));
  put(s, 616, word(vm_cb_now));
  put(s, 624, word(vm_cb_java_profiler_isOn));
  put(s, 632, word(vm_cb_java_profiler_log));
  put(s, 640, word(vm_cb_JavaStackSize));
  put(s, 648, word(vm_cb_jio_snprintf));
  put(s, 656, word(vm_cb_javaString2CString));
  put(s, 664, word(vm_cb_jni_mkRefLocal));
  put(s, 672, word(vm_cb_javasoftcacheAlloc));
  put(s, 688, word(vm_cb_getCustomInvoker));
  // A number and not a function address. On this big-endian machine a 32-bit load at 696 reads 1
  // and one at 700 reads 0.
  put(s, 696, uint64_t(1) << 32);  // the code lock's global-monitor key, in the high half
  // The profiler hooks are empty functions and not aborting ones, so compiled code may call them
  // without harm. Offsets 728 and 744 share one function.
  put(s, 712, word(vm_cb_jvmpi_method_entry));
  put(s, 720, word(vm_cb_jvmpi_method_exit));
  put(s, 728, word(vm_cb_jvmpi_event));
  put(s, 744, word(vm_cb_jvmpi_event));
  put(s, 760, word(vm_cb_monitorWait2));
  put(s, 768, word(vm_cb_monitorNotify2));
  put(s, 776, word(vm_cb_monitorNotifyAll2));
  put(s, 784, word(vm_cb_sysMonitorWait));
  put(s, 792, word(vm_sysmon_notify));
  put(s, 800, word(vm_sysmon_notify_all));
  put(s, 840, word(vm_cb_sysThreadSingle));
  put(s, 848, word(vm_cb_sysThreadMulti));
  put(s, 856, word(vm_cb_sysThreadEnumerateOver));

  put(x, 40, word(vm_cb_pc2string));
  put(x, 48, word(vm_cb_isSpecialSuperCall));
  put(x, 56, word(vm_cb_sysGetMilliTicks));
  put(x, 64, word(vm_cb_Object2CString));
  put(x, 72, word(vm_cb_ComputeTerseSignature));
  put(x, 128, word(vm_cb_fillInStackTrace));
  put(x, 136, word(vm_cb_makeJavaStringUTF));
  put(x, 144, word(vm_cb_sysMonitorInit));
  put(x, 152, word(vm_sysmon_in_use));
  put(x, 160, word(vm_cb_monitorFlatExitForJIT));
  put(x, 168, word(vm_cb_AtExit));
  put(x, 176, word(vm_cb_LinkClass));
  put(x, 184, word(vm_cb_EnumerateOverLoaderCache));
  put(x, 192, word(vm_cb_sysThreadStackTop));
  put(x, 200, word(vm_cb_sysThreadStackLimits));
  put(x, 208, word(vm_cb_sysThreadGetContext));
  put(x, 216, word(vm_cb_xeGetState));
  put(x, 224, word(vm_cb_xeSetState));
  // A table inside the extended vector. The offsets below count from its start, so 8 here is byte
  // 248 of the vector.
  uint64_t *mmi = x + 240 / 8;
  put(mmi, 0, word(vm_cb_mmiVersion));
  put(mmi, 8, word(vm_cb_mmipJitInitialize));
  put(mmi, 16, word(vm_cb_mmipGetInstructionAddressRange));
  put(mmi, 24, word(vm_invokeJavaMethodWithCatch));
  put(mmi, 32, word(vm_invokeSynchronizedJavaMethodWithCatch));
  put(mmi, 40, word(vm_SelectInvokeJavaMethod));
  put(mmi, 48, word(vm_SelectInvokeSynchronizedJavaMethod));
  put(mmi, 56, word(vm_SelectInvokeJavaMethodWithCatch));
  put(mmi, 64, word(vm_SelectInvokeSynchronizedJavaMethodWithCatch));
  put(mmi, 72, word(vm_SelectInvokeLazyNativeMethod));
  put(mmi, 80, word(vm_SelectInvokeJNINativeMethod));
  put(mmi, 88, word(vm_SelectInvokeJNISynchronizedNativeMethod));
  put(mmi, 96, word(vm_cb_mmijGetCustomSelectInvoker));
  put(mmi, 104, word(vm_cb_mmipExceptionExecuteRestart));
  put(mmi, 112, word(vm_cb_mmipExceptionMethodHandler));
  put(mmi, 120, word(vm_cb_mmipExceptionReleaseMonitor));
  put(mmi, 128, word(vm_cb_mmipExceptionRestoreCallerContext));
  put(mmi, 136, word(vm_cb_mmijExceptionRegisterHandler));
  put(mmi, 144, word(vm_cb_mmijExceptionRegisterRaiser));
  // These two entries are 32 bits wide and share one 8-byte word, so put cannot write them. They
  // land at bytes 432 and 436 of the extended vector.
  auto *mmi32 = reinterpret_cast<uint32_t *>(mmi);
  mmi32[192 / 4] = 8;  // profile-trace history length
  mmi32[196 / 4] = 3;  // profile-trace registry unit
  put(x, 472, word(vm_cb_AllocContextArray));
  put(x, 480, word(vm_cb_AllocContextObject));
  put(x, 488, word(vm_cb_AllocMiddlewareArray));
  put(x, 496, word(vm_cb_AllocMiddlewareObject));
  put(x, 504, word(vm_cb_AllocTransientArray));
  put(x, 512, word(vm_cb_AllocTransientObject));
  put(x, 520, word(vm_cb_sysTimeMillis));
  put(x, 528, word(vm_cb_sysRead));
  put(x, 536, word(vm_cb_sysWrite));
  put(x, 544, word(vm_cb_iHashCode));
  put(x, 552, word(vm_cb_MemberName));
  put(x, 560, word(vm_cb_MemberNames));
  put(x, 568, word(vm_cb_MemberSignature));
  put(x, 576, word(vm_cb_MemberClassName));
  put(x, 584, word(vm_cb_MemberModifiers));
  // The same five functions as at 552 to 584, so a change to one of them shows at both offsets.
  put(x, 592, word(vm_cb_MemberName));
  put(x, 600, word(vm_cb_MemberNames));
  put(x, 608, word(vm_cb_MemberSignature));
  put(x, 616, word(vm_cb_MemberClassName));
  put(x, 624, word(vm_cb_MemberModifiers));
  put(x, 632, word(vm_cb_isCardMarkingRequired));
  put(x, 640, word(vm_cb_getGCModes));
  put(x, 648, word(vm_cb_verifyHeap));
  put(x, 848, word(vm_cb_globalMonitorEnter));
  put(x, 928, word(vm_global_monitor_exit));
  put(x, 880, word(vm_global_monitor_entered));
  put(x, 896, word(vm_global_monitor_in_use));
  put(x, 976, word(vm_cb_fastAllocObject));
  put(x, 1008, word(vm_cb_clearTLH));
  put(x, 1016, word(vm_cb_getInitialMMIThreshold));
  put(x, 1032, word(vm_cb_pevXe_FillInErrmsg));
  put(x, 1048, word(vm_cb_getDefaultStackSize));
  put(x, 1072, word(vm_cb_COEMatch));
  // The last word of the vector: 1088 plus 8 is exactly VM_EXT_VECTOR_SIZE, 1096. An entry beyond
  // it needs that constant raised first.
  put(x, 1088, word(vm_cb_getHeapLimits));
}
