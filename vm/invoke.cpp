// Invokers, frames and calls from C into Java.
//
// Every method is called through mb.invoker (see vm/invoke.h for the convention). A Java method's
// frame sits on the thread's Java stack right above its caller's operand stack: its locals begin
// at the caller's top, where the arguments already are, then come the 0x70-byte frame header and
// the operand stack. Native methods get a frame too (for stack traces and JNI local references).
#include "vm/invoke.h"

#include <alloca.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vm/exceptions.h"
#include "vm/frame_monitors.h"
#include "vm/heap.h"
#include "vm/interp.h"
#include "vm/jni.h"
#include "vm/loader.h"

Invoker vm_compile_glue_java = nullptr;
Invoker vm_compile_glue_jni = nullptr;
Invoker vm_compiled_method_invoker = nullptr;

namespace {

// Dummies the compiler may read through the ee: an 8-byte card table for forced write barriers and
// one-entry per-context tables (every class has context slot 0).
alignas(16) uint8_t dummy_card_table[16];
alignas(16) uint8_t dummy_ctx_class_records[CLASSBLOCK_ALLOC_SIZE];
alignas(16) uint64_t dummy_ctx_statics[2];
alignas(16) uint32_t dummy_ctx_class_states[4] = {0, CB_FLAGS_INITIALIZED, 0, 0};

inline uint8_t *stack_pointer() { return static_cast<uint8_t *>(__builtin_frame_address(0)); }

uint16_t threshold_from_env(const char *name) {
  const char *v = getenv(name);
  if (!v || !*v) return 500;
  char *end;
  long n = strtol(v, &end, 10);
  if (*end || n < 0) return 500;
  return static_cast<uint16_t>(n > 0xfffe ? 0xfffe : n);
}

}  // namespace

// The VM block the ee points to (0x288); the compiler's start-up fills it.
alignas(16) uint8_t vm_vm_block[8192];

// ---------------------------------------------------------------------------------------------
// Threads' Java side.

bool vm_ee_init(ExecEnv *ee) {
  ee->jni_functions = vm_jni_function_table();
  // Card marks go to the dummy byte (mask 0) unless card marking is on.
  bool cards = vm_gc_card_marking();
  ee->wb_heap_addr_mask = cards ? VM_CARD_MASK : 0;
  ee->wb_card_table_start = cards ? vm_card_table : dummy_card_table;
  ee->ctx_class_records = dummy_ctx_class_records;
  ee->ctx_statics = dummy_ctx_statics;
  ee->ctx_class_states = dummy_ctx_class_states;
  ee->vm_block = vm_vm_block;
  void *p = mmap(nullptr, VM_JAVA_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  EeJava *j = ee_java(ee);
  j->stack_base = static_cast<uint64_t *>(p);
  j->stack_end = j->stack_base + VM_JAVA_STACK_SIZE / 8;
  j->stack_limit = j->stack_end - VM_JAVA_STACK_RESERVE / 8;
  auto *low = static_cast<uint8_t *>(vm_thread_stack_low(ee));
  j->native_low = low ? low + VM_NATIVE_STACK_MARGIN : nullptr;
  j->raising_overflow = 0;
  auto *root = reinterpret_cast<JavaFrame *>(j->stack_base);
  memset(root, 0, sizeof *root);
  root->vm_kind = FRAME_ROOT;
  root->locals = reinterpret_cast<uint64_t *>(root + 1);
  root->stack_base = root->locals;
  root->top = root->locals;
  root->stack_limit = j->stack_end;
  j->root = root;
  VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
  ee->current_frame = root;
  return true;
}

void vm_ee_release(ExecEnv *ee) {
  EeJava *j = ee_java(ee);
  if (j->stack_base) munmap(j->stack_base, VM_JAVA_STACK_SIZE);
  j->stack_base = j->stack_limit = j->stack_end = nullptr;
  j->root = nullptr;
  vm_frame_monitors_free(ee);
  VmWalkVeto veto(ee, VM_VETO_FRAME_POP);
  ee->current_frame = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Frames.

bool vm_java_stack_room(ExecEnv *ee, uint64_t *top, int slots) {
  EeJava *j = ee_java(ee);
  return top + slots <= (j->raising_overflow ? j->stack_end : j->stack_limit);
}

static bool native_stack_ok(ExecEnv *ee) {
  EeJava *j = ee_java(ee);
  if (!j->native_low) return true;
  uint8_t *limit = j->raising_overflow ? j->native_low - VM_NATIVE_STACK_MARGIN + VM_NATIVE_STACK_RESERVE : j->native_low;
  return stack_pointer() > limit;
}

void vm_throw_stack_overflow(ExecEnv *ee) {
  EeJava *j = ee_java(ee);
  if (j->raising_overflow) {
    // No room even for building the error: raise the one made at start-up.
    void *pre = vm_exception_internal_object(3);
    if (pre) vm_throw_object(ee, pre);
    else vm_throw_oom(ee);
    return;
  }
  j->raising_overflow = 1;
  vm_throw(ee, "java/lang/StackOverflowError", nullptr);
  j->raising_overflow = 0;
}

JavaFrame *vm_push_java_frame(ExecEnv *ee, MethodBlock *mb, uint64_t *locals) {
  auto *f = reinterpret_cast<JavaFrame *>(locals + mb->nlocals);
  uint64_t *stack = reinterpret_cast<uint64_t *>(f + 1);
  if (!vm_java_stack_room(ee, stack, mb->maxstack + 2) || !native_stack_ok(ee)) {
    vm_throw_stack_overflow(ee);
    return nullptr;
  }
  for (int i = mb->args_size; i < mb->nlocals; i++) locals[i] = 0;
  f->vm_kind = FRAME_JAVA;
  f->fp = 0;
  f->top = stack;
  f->locals = locals;
  f->prev = ee->current_frame;
  f->jni_mark = 0;
  f->lastpc = mb->code;
  f->mb = mb;
  f->lock = nullptr;
  f->profinfo = 0;
  f->stack_base = stack;
  f->stack_limit = stack + mb->maxstack;
  f->jni_refs = 0;
  f->vm_flags = 0;
  VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
  ee->current_frame = f;
  return f;
}

JavaFrame *vm_push_call_frame(ExecEnv *ee, int slots) {
  JavaFrame *cur = ee->current_frame;
  auto *f = reinterpret_cast<JavaFrame *>(cur->top);
  uint64_t *stack = reinterpret_cast<uint64_t *>(f + 1);
  if (!vm_java_stack_room(ee, stack, slots + 1)) {
    vm_throw_stack_overflow(ee);
    return nullptr;
  }
  memset(f, 0, sizeof *f);
  f->vm_kind = FRAME_CALL;
  f->locals = stack;
  f->stack_base = stack;
  f->top = stack;
  f->stack_limit = stack + slots;
  f->prev = cur;
  VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
  ee->current_frame = f;
  return f;
}

// ---------------------------------------------------------------------------------------------
// Java invokers.

namespace {

inline int run_java(void *, MethodBlock *mb, ExecEnv *ee) {
  JavaFrame *caller = ee->current_frame;
  uint64_t *args = caller->top;
  // From compiled code the new frame and interpreter mode appear together.
  uint32_t mode = ee->exec_mode;
  JavaFrame *f;
  {
    VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
    f = vm_push_java_frame(ee, mb, args);
    if (!f) return 0;
    if (mode) ee->exec_mode = EXEC_INTERPRETING;
  }
  vm_clear_stack_below(ee);  // where the activation's frames go: see vm_clear_stack_below
  int r = vm_interpret(ee, f);
  {
    VmWalkVeto veto(ee, VM_VETO_FRAME_POP);
    if (mode) ee->exec_mode = mode;
    ee->current_frame = caller;
  }
  if (r < 0) {
    caller->top = args;
    return 0;
  }
  caller->top = args + r;
  return 1;
}

int run_java_synchronized(void *, MethodBlock *mb, ExecEnv *ee) {
  JavaFrame *caller = ee->current_frame;
  uint64_t *args = caller->top;
  void *lock = (mb->access & ACC_STATIC) ? static_cast<void *>(mb->clazz) : reinterpret_cast<void *>(args[0]);
  JavaFrame *f = vm_push_java_frame(ee, mb, args);
  if (!f) return 0;
  f->lock = lock;
  bool entered = vm_frame_method_lock_enter(ee, f, lock);
  vm_clear_stack_below(ee);
  int r = entered ? vm_interpret(ee, f) : -1;
  {
    VmWalkVeto veto(ee, VM_VETO_FRAME_POP);
    ee->current_frame = caller;
  }
  // An activation that moved into compiled code has no lock any more: the compiled frame held the
  // monitor and released it.
  if (!f->lock) {
    caller->top = args + (r < 0 ? 0 : r);
    return r < 0 ? 0 : 1;
  }
  // The lock is the frame's unless a monitorexit released it (then the end of the frame has
  // raised IllegalMonitorStateException already).
  caller->top = args;
  if (!vm_frame_method_lock_take(ee, f)) {
    if (r < 0) return 0;
    caller->top = args + r;
    return 1;
  }
  // Keep the result aside: the release may run Java code above `args`.
  uint64_t r0 = args[0], r1 = args[1];
  void *pending = vm_exception_pending(ee) ? vm_take_exception(ee) : nullptr;
  if (vm_monitor_exit(ee, lock) != 0) return 0;
  if (pending) vm_throw_object(ee, pending);
  if (r < 0) return 0;
  args[0] = r0;
  args[1] = r1;
  caller->top = args + r;
  return 1;
}

}  // namespace

int vm_invokeJavaMethod(void *obj, MethodBlock *mb, int, ExecEnv *ee) { return run_java(obj, mb, ee); }
int vm_invokeJavaMethodWithCatch(void *obj, MethodBlock *mb, int, ExecEnv *ee) { return run_java(obj, mb, ee); }
int vm_invokeSynchronizedJavaMethod(void *obj, MethodBlock *mb, int, ExecEnv *ee) {
  return run_java_synchronized(obj, mb, ee);
}
int vm_invokeSynchronizedJavaMethodWithCatch(void *obj, MethodBlock *mb, int, ExecEnv *ee) {
  return run_java_synchronized(obj, mb, ee);
}

namespace {

// True when an interface cb implements (or cb itself) has a default method.
bool has_default_methods(ClassBlock *cb) {
  Itable *it = cb->itable;
  for (uint32_t i = 0; it && i < it->count; i++) {
    ClassBlock *ic = it->entries[i].iface;
    for (int k = 0; k < ic->n_methods; k++)
      if (!(ic->methods[k].access & (ACC_ABSTRACT | ACC_STATIC)) && ic->methods[k].name[0] != '<') return true;
  }
  return false;
}

// The interface method a VM-made (Miranda) method stands for; other methods stand for themselves.
MethodBlock *declared_method(MethodBlock *mb) {
  if (!(mb->access & ACC_MIRANDA)) return mb;
  MethodBlock *im = vm_lookup_interface_method(mb->clazz, mb->name, mb->signature);
  return im ? im : mb;
}

// "'abstract int k(int, java.lang.String)'", with "Class." before the name when `with_class`.
std::string method_words(MethodBlock *mb, bool with_class) {
  char text[600];
  vm_method_text(text, sizeof text, with_class ? mb->clazz->name : nullptr, mb->name, mb->signature);
  std::string t = text;
  if (mb->access & ACC_ABSTRACT) t.insert(1, "abstract ");
  return t;
}

}  // namespace

void vm_throw_abstract_method_error(ExecEnv *ee, ClassBlock *rc, MethodBlock *resolved, MethodBlock *selected) {
  // Where a class's interfaces have default methods, the JVM gives each interface method the class
  // inherits without a body a method of its own that raises the error; a call that resolves to it
  // (a virtual call naming the class) gets its words.
  if ((resolved->access & ACC_MIRANDA) && has_default_methods(resolved->clazz)) {
    vm_throwf(ee, "java/lang/AbstractMethodError", "Method %s.%s%s is abstract", resolved->clazz->name, resolved->name,
              resolved->signature);
    return;
  }
  resolved = declared_method(resolved);
  selected = declared_method(selected);
  ClassBlock *rk = resolved->clazz;
  const char *kind = vm_is_interface(rk) ? "interface" : (rk->access & ACC_ABSTRACT) ? "abstract class" : "class";
  std::string msg = std::string("Receiver class ") + vm_dotted_name(rc) +
                    " does not define or inherit an implementation of the resolved method " + method_words(resolved, false) +
                    " of " + kind + " " + vm_dotted_name(rk) + ".";
  if (selected != resolved) msg += " Selected method is " + method_words(selected, true) + ".";
  vm_throw(ee, "java/lang/AbstractMethodError", msg.c_str());
}

int vm_invokeAbstractMethod(void *obj, MethodBlock *mb, int, ExecEnv *ee) {
  ClassBlock *rc = obj && !(mb->access & ACC_STATIC) ? vm_class_of(obj) : mb->clazz;
  // An interface method called on a receiver (compiled code's interface call whose receiver has
  // no implementation): the receiver's class selects the method the error names beside it.
  MethodBlock *selected = mb;
  if (obj && !(mb->access & ACC_STATIC) && vm_is_interface(mb->clazz)) {
    selected = vm_select_method(ee, rc, mb);
    if (!selected) return 0;
  }
  vm_throw_abstract_method_error(ee, rc, mb, selected);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Native invokers: JNI calling convention (env = ee, the receiver or class as a handle, reference
// arguments as handles, others as C values), with a native frame for traces and local refs.

namespace {

constexpr int NATIVE_FRAME_SLOTS = 32;  // class handle and local references made by natives

// Single <-> double register images done on the bits, so that NaN payloads (signalling NaNs
// included) pass unchanged: rounding instructions would quiet them.
double float_image(uint32_t b) {
  if ((b & 0x7f800000u) == 0x7f800000u && (b & 0x7fffffu)) {
    uint64_t d = static_cast<uint64_t>(b & 0x80000000u) << 32 | 0x7ff0000000000000ull |
                 static_cast<uint64_t>(b & 0x7fffffu) << 29;
    double r;
    memcpy(&r, &d, 8);
    return r;
  }
  float f;
  memcpy(&f, &b, 4);
  return f;
}

uint32_t float_bits_of_image(double v) {
  uint64_t d;
  memcpy(&d, &v, 8);
  if ((d & 0x7ff0000000000000ull) == 0x7ff0000000000000ull && (d & 0xfffffffffffffull))
    return static_cast<uint32_t>(d >> 32 & 0x80000000u) | 0x7f800000u | static_cast<uint32_t>((d >> 29) & 0x7fffffu) |
           ((d & 0xfffffffffffffull) >> 29 == 0 ? 1u : 0u);
  float f = static_cast<float>(v);
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// Out of line, so that its message buffer is no part of every native call's frame.
__attribute__((noinline, cold)) void throw_unsatisfied_link(ExecEnv *ee, MethodBlock *mb) {
  char text[600];
  vm_method_text(text, sizeof text, mb->clazz->name, mb->name, mb->signature);
  vm_throw(ee, "java/lang/UnsatisfiedLinkError", text);
}

// The collector scans native stacks conservatively, so a native call's frame holds no unwritten
// buffer: its parameter doublewords are exactly as many as the method needs (at least the eight
// that go in registers), all written.
int run_native(MethodBlock *mb, ExecEnv *ee, bool sync) {
  JavaFrame *caller = ee->current_frame;
  uint64_t *args = caller->top;
  NativeBinding *nb = &mb->clazz->native_table[mb->native_index];
  void *fn = vm_load_published(&nb->function);
  if (!fn) {
    fn = vm_find_native(mb);
    if (!fn) {
      throw_unsatisfied_link(ee, mb);
      return 0;
    }
    __atomic_store_n(&nb->function, fn, __ATOMIC_RELEASE);
  }
  auto *f = reinterpret_cast<JavaFrame *>(args + mb->args_size);
  uint64_t *stack = reinterpret_cast<uint64_t *>(f + 1);
  if (!vm_java_stack_room(ee, stack, NATIVE_FRAME_SLOTS) || !native_stack_ok(ee)) {
    vm_throw_stack_overflow(ee);
    return 0;
  }
  memset(f, 0, sizeof *f);
  f->vm_kind = FRAME_NATIVE;
  f->locals = args;
  f->prev = caller;
  f->mb = mb;
  f->stack_base = stack;
  f->stack_limit = stack + NATIVE_FRAME_SLOTS;
  f->top = stack;
  bool is_static = mb->access & ACC_STATIC;
  if (is_static) *f->top++ = reinterpret_cast<uint64_t>(mb->clazz);
  {
    VmWalkVeto veto(ee, VM_VETO_FRAME_PUSH);
    ee->current_frame = f;
  }
  void *lock = nullptr;
  if (sync) {
    lock = is_static ? static_cast<void *>(mb->clazz) : reinterpret_cast<void *>(args[0]);
    f->lock = lock;
    vm_monitor_enter(ee, lock);
  }

  // ee, the receiver or class, then one doubleword per argument (at most one per argument slot).
  int nwords = 2 + mb->args_size;
  if (nwords < 8) nwords = 8;
  auto *words = static_cast<uint64_t *>(alloca(sizeof(uint64_t) * static_cast<size_t>(nwords)));
  double fprs[13] = {0};
  int n = 0, nf = 0;
  words[n++] = reinterpret_cast<uint64_t>(ee);
  words[n++] = reinterpret_cast<uint64_t>(is_static ? stack : args);
  int k = is_static ? 0 : 1;
  const char *sig = mb->signature + 1;
  while (*sig != ')') {
    char c = *sig;
    switch (c) {
      case 'L': case '[':
        words[n++] = args[k] ? reinterpret_cast<uint64_t>(&args[k]) : 0;
        k++;
        while (*sig == '[') sig++;
        if (*sig == 'L') sig = strchr(sig, ';');
        break;
      case 'J':
        words[n++] = args[k];
        k += 2;
        break;
      case 'D': {
        double d;
        memcpy(&d, &args[k], 8);
        if (nf < 13) fprs[nf++] = d;
        words[n++] = args[k];
        k += 2;
        break;
      }
      case 'F': {
        uint32_t b = static_cast<uint32_t>(args[k] >> 32);
        if (nf < 13) fprs[nf++] = float_image(b);
        // In the parameter area a float lies in the second word of its doubleword, where the
        // callee reads one that came after f13.
        words[n++] = b;
        k++;
        break;
      }
      default:  // int-class values are passed extended to 64 bits, as the ABI expects
        words[n++] = static_cast<uint64_t>(static_cast<int64_t>(slot_to_int(args[k])));
        k++;
        break;
    }
    sig++;
  }
  for (int i = n; i < nwords; i++) words[i] = 0;
  NativeCall call{fn, static_cast<uint64_t>(n), words, fprs, 0, 0.0};
  vm_native_call(&call);
  // The result, normalised to its Java type (a returned reference is a handle).
  uint64_t r0 = 0;
  char rt = sig[1];
  switch (rt) {
    case 'V': break;
    case 'Z': r0 = slot_int((call.ret & 0xff) != 0); break;
    case 'B': r0 = slot_int(static_cast<int8_t>(call.ret)); break;
    case 'C': r0 = slot_int(static_cast<uint16_t>(call.ret)); break;
    case 'S': r0 = slot_int(static_cast<int16_t>(call.ret)); break;
    case 'I': r0 = slot_int(static_cast<int32_t>(call.ret)); break;
    case 'J': r0 = call.ret; break;
    case 'F': r0 = static_cast<uint64_t>(float_bits_of_image(call.fret)) << 32; break;
    case 'D': memcpy(&r0, &call.fret, 8); break;
    default: r0 = call.ret ? *reinterpret_cast<uint64_t *>(call.ret) : 0; break;
  }
  if (sync) {
    void *pending = vm_exception_pending(ee) ? vm_take_exception(ee) : nullptr;
    if (vm_monitor_exit(ee, lock) == 0 && pending) vm_throw_object(ee, pending);
  }
  {
    VmWalkVeto veto(ee, VM_VETO_FRAME_POP);
    ee->current_frame = caller;
  }
  if (vm_exception_pending(ee)) {
    caller->top = args;
    return 0;
  }
  args[0] = r0;
  if (rt == 'J' || rt == 'D') args[1] = 0;
  caller->top = args + (rt == 'V' ? 0 : (rt == 'J' || rt == 'D') ? 2 : 1);
  return 1;
}

}  // namespace

int vm_invokeLazyNativeMethod(void *, MethodBlock *mb, int, ExecEnv *ee) {
  return run_native(mb, ee, (mb->access & ACC_SYNCHRONIZED) != 0);
}
int vm_invokeJNINativeMethod(void *, MethodBlock *mb, int, ExecEnv *ee) { return run_native(mb, ee, false); }
int vm_invokeJNISynchronizedNativeMethod(void *, MethodBlock *mb, int, ExecEnv *ee) {
  return run_native(mb, ee, true);
}

// ---------------------------------------------------------------------------------------------
// Counting invokers.

namespace {

inline int select_call(void *obj, MethodBlock *mb, int argsize, ExecEnv *ee, Invoker plain, bool native) {
  uint16_t count = mb->invocation_count;
  if ((mb->access & ACC_COMPILED) || count == COUNT_GIVEN_UP) {
    if (!native && (mb->access & ACC_COMPILED) && vm_compiled_method_invoker)
      return vm_compiled_method_invoker(obj, mb, argsize, ee);
    return plain(obj, mb, argsize, ee);
  }
  if (count == 0) {
    Invoker glue = native ? vm_compile_glue_jni : vm_compile_glue_java;
    if (glue && !vm_exception_pending(ee)) return glue(obj, mb, argsize, ee);
    return plain(obj, mb, argsize, ee);
  }
  mb->invocation_count = static_cast<uint16_t>(count - 1);
  return plain(obj, mb, argsize, ee);
}

}  // namespace

int vm_SelectInvokeJavaMethod(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeJavaMethod, false);
}
int vm_SelectInvokeSynchronizedJavaMethod(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeSynchronizedJavaMethod, false);
}
int vm_SelectInvokeJavaMethodWithCatch(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeJavaMethodWithCatch, false);
}
int vm_SelectInvokeSynchronizedJavaMethodWithCatch(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeSynchronizedJavaMethodWithCatch, false);
}
int vm_SelectInvokeLazyNativeMethod(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeLazyNativeMethod, true);
}
int vm_SelectInvokeJNINativeMethod(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeJNINativeMethod, true);
}
int vm_SelectInvokeJNISynchronizedNativeMethod(void *o, MethodBlock *mb, int a, ExecEnv *ee) {
  return select_call(o, mb, a, ee, vm_invokeJNISynchronizedNativeMethod, true);
}

Invoker vm_plain_invoker(MethodBlock *mb) {
  uint16_t a = mb->access;
  if (a & ACC_ABSTRACT) return vm_invokeAbstractMethod;
  if (a & ACC_NATIVE) return (a & ACC_SYNCHRONIZED) ? vm_invokeJNISynchronizedNativeMethod : vm_invokeJNINativeMethod;
  bool with_catch = mb->exception_table_length != 0;
  if (a & ACC_SYNCHRONIZED) return with_catch ? vm_invokeSynchronizedJavaMethodWithCatch : vm_invokeSynchronizedJavaMethod;
  return with_catch ? vm_invokeJavaMethodWithCatch : vm_invokeJavaMethod;
}

uint16_t vm_initial_invocation_count(MethodBlock *mb) {
  static uint16_t java_count = threshold_from_env("ZUK_MIXED_MODE_THRESHOLD");
  static uint16_t native_count = threshold_from_env("ZUK_MIXED_MODE_THRESHOLD_NATIVE");
  return (mb->access & ACC_NATIVE) ? native_count : java_count;
}

void vm_set_initial_invoker(MethodBlock *mb) {
  uint16_t a = mb->access;
  Invoker inv;
  if (a & ACC_ABSTRACT) inv = vm_invokeAbstractMethod;
  else if (a & ACC_NATIVE) inv = (a & ACC_SYNCHRONIZED) ? vm_SelectInvokeJNISynchronizedNativeMethod : vm_SelectInvokeJNINativeMethod;
  else inv = vm_plain_invoker(mb);
  mb->invoker = reinterpret_cast<void *>(inv);
  mb->invocation_count = vm_initial_invocation_count(mb);
}

// ---------------------------------------------------------------------------------------------
// Calls from C.

uint64_t vm_call_method(ExecEnv *ee, MethodBlock *mb, const uint64_t *args, int nargs) {
  JavaFrame *cur = ee->current_frame;
  uint64_t *base = cur->top;
  if (!vm_java_stack_room(ee, base, mb->args_size + 2)) {
    vm_throw_stack_overflow(ee);
    return 0;
  }
  // The argument slots, and the result's two, count as roots for a collection that stops this
  // thread meanwhile (they lie above the frame's top).
  EeJava *j = ee_java(ee);
  uint64_t *outer_args_end = j->call_args_end;
  __atomic_store_n(&j->call_args_end, base + mb->args_size + 2, __ATOMIC_RELAXED);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  int k = 0, a = 0;
  bool is_static = mb->access & ACC_STATIC;
  if (!is_static) base[k++] = a < nargs ? args[a++] : 0;
  for (const uint8_t *t = mb->terse_signature; *t != TERSE_END; t++) {
    uint64_t v = a < nargs ? args[a++] : 0;
    switch (*t) {
      case TERSE_REF: base[k++] = v; break;
      case TERSE_LONG: case TERSE_DOUBLE: base[k++] = v; base[k++] = 0; break;
      default: base[k++] = static_cast<uint64_t>(static_cast<uint32_t>(v)) << 32; break;
    }
  }
  void *obj = is_static ? static_cast<void *>(mb->clazz) : reinterpret_cast<void *>(base[0]);
  // A call made while compiled code is active: link the method-less current frame to the
  // compiled frames (the jlf head) for frame walks, and run in interpreter mode.
  uint32_t mode = ee->exec_mode;
  uint64_t old_profinfo = cur->profinfo;
  if (mode == EXEC_COMPILED) {
    VmWalkVeto veto(ee, VM_VETO_MODE_SWITCH);
    if (ee->jlf_head) cur->profinfo = static_cast<JitLastFrame *>(ee->jlf_head)->position | 1;
    ee->exec_mode = EXEC_INTERPRETING;
  }
  int ok = reinterpret_cast<Invoker>(mb->invoker)(obj, mb, mb->args_size, ee);
  if (mode == EXEC_COMPILED) {
    VmWalkVeto veto(ee, VM_VETO_MODE_SWITCH);
    cur->profinfo = old_profinfo;
    ee->exec_mode = mode;
  }
  uint64_t r = 0;
  if (ok) {
    switch (vm_result_slots(mb)) {
      case 0: break;
      case 1: {
        const uint8_t *t = mb->terse_signature;
        while (*t != TERSE_END) t++;
        r = t[1] == TERSE_REF ? base[0] : (base[0] >> 32);
        break;
      }
      case 2: r = base[0]; break;
    }
  }
  cur->top = base;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  __atomic_store_n(&j->call_args_end, outer_args_end, __ATOMIC_RELAXED);
  return r;
}

uint64_t vm_call_virtual(ExecEnv *ee, void *obj, const char *name, const char *sig, const uint64_t *args, int nargs) {
  if (!obj) {
    vm_throw(ee, "java/lang/NullPointerException", nullptr);
    return 0;
  }
  ClassBlock *rc = vm_class_of(obj);
  MethodBlock *mb = vm_lookup_method(rc, name, sig);
  if (mb && mb->mt_index != MT_INDEX_NONE && !(mb->access & ACC_STATIC)) {
    MethodBlock *sel = vm_select_method(ee, rc, mb);
    if (!sel) return 0;
    mb = sel;
  }
  if (!mb || (mb->access & ACC_STATIC)) {
    char text[600];
    vm_method_text(text, sizeof text, rc->name, name, sig);
    vm_throw(ee, "java/lang/NoSuchMethodError", text);
    return 0;
  }
  uint64_t buf[260];
  buf[0] = reinterpret_cast<uint64_t>(obj);
  int n = nargs < 255 ? nargs : 255;
  for (int i = 0; i < n; i++) buf[i + 1] = args[i];
  return vm_call_method(ee, mb, buf, n + 1);
}
