// Loading the compiler library and attaching it: the VM builds its vectors, calls the library's
// start-up entry once on the calling thread, and, when the compiler attached (the class-load hook
// variable is set), routes class loading, thread start and end and the counting invokers' compile
// requests to the entries the compiler handed back.
#include <dlfcn.h>

#include <cstdio>

#include "vm/invoke.h"
#include "vm/loader.h"
#include "vm/vamo_callbacks.h"
#include "vm/xfer.h"

namespace {

typedef int (*ClassHook)(ClassBlock *cb);
typedef int (*ThreadHook)(ExecEnv *ee);

bool attached = false;

uint64_t pointer_value(int std_offset) {
  uint64_t *v = vm_std_pointer_variable(std_offset);
  return v ? __atomic_load_n(v, __ATOMIC_ACQUIRE) : 0;
}

// The class-load hook runs with the bootstrap-class lock held, as the compiler's class scan does.
int class_loaded(ClassBlock *cb) {
  auto hook = reinterpret_cast<ClassHook>(pointer_value(808));
  if (!hook) return 0;
  void *lock = reinterpret_cast<void *>(vm_link_vectors()->std_vector[216 / 8]);
  void *sys = ee_sys(vm_current_ee());
  vm_sysmon_enter(sys, lock);
  int r = hook(cb);
  vm_sysmon_exit(sys, lock);
  return r;
}

int thread_attached(ExecEnv *ee) {
  auto hook = reinterpret_cast<ThreadHook>(pointer_value(872));
  return hook ? hook(ee) : 0;
}

int thread_detached(ExecEnv *ee) {
  auto hook = reinterpret_cast<ThreadHook>(pointer_value(880));
  return hook ? hook(ee) : 0;
}

}  // namespace

bool vm_compiler_attached() { return attached; }

namespace {

// The compiler's lock hooks, which it stores into the collector's link vector when it attaches
// (all six words, or none after a refusal): compile lock (88/96), run-time lock (104/112: the
// class-hierarchy lock and the code-registry writer lock), code-registry mutex (120/128).
struct LockHooks {
  void (*lock_compile)(ExecEnv *), (*unlock_compile)(ExecEnv *);
  void (*lock_runtime)(ExecEnv *), (*unlock_runtime)(ExecEnv *);
  void (*lock_cc)(), (*unlock_cc)();
};

bool lock_hooks(LockHooks *h) {
  const uint64_t *v = vm_link_vectors()->gc_vector;
  uint64_t w[6];
  for (int i = 0; i < 6; i++) w[i] = __atomic_load_n(&v[(88 + 8 * i) / 8], __ATOMIC_ACQUIRE);
  for (uint64_t x : w)
    if (!x) return false;
  h->lock_compile = reinterpret_cast<void (*)(ExecEnv *)>(w[0]);
  h->unlock_compile = reinterpret_cast<void (*)(ExecEnv *)>(w[1]);
  h->lock_runtime = reinterpret_cast<void (*)(ExecEnv *)>(w[2]);
  h->unlock_runtime = reinterpret_cast<void (*)(ExecEnv *)>(w[3]);
  h->lock_cc = reinterpret_cast<void (*)()>(w[4]);
  h->unlock_cc = reinterpret_cast<void (*)()>(w[5]);
  return true;
}

// A thread that is compiling collects without the hooks: it may already hold the registry's locks.
bool compiling(ExecEnv *ee) { return ee->compiling_flag || ee->exec_mode == EXEC_COMPILING; }

}  // namespace

bool vm_collection_lock_compiler(ExecEnv *ee) {
  LockHooks h;
  if (compiling(ee) || !lock_hooks(&h)) return false;
  h.lock_compile(ee);
  h.lock_runtime(ee);
  h.lock_cc();
  return true;
}

void vm_collection_unlock_compiler(ExecEnv *ee) {
  LockHooks h;
  if (!lock_hooks(&h)) return;
  h.unlock_cc();
  h.unlock_runtime(ee);
  h.unlock_compile(ee);
}

bool vm_start_compiler(ExecEnv *ee, const char *library) {
  static bool started = false;
  if (started) return attached;
  started = true;
  void *h = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    fprintf(stderr, "Warning: cannot load the compiler library %s: %s\n", library, dlerror());
    return false;
  }
  auto start = reinterpret_cast<void (*)(uint64_t *)>(dlsym(h, "java_lang_Compiler_start"));
  if (!start) {
    fprintf(stderr, "Warning: %s has no java_lang_Compiler_start\n", library);
    return false;
  }
  VmLinkVectors *v = vm_link_vectors();
  // Classes loaded so far reach the compiler through its own scan of the loader cache, not through
  // the hook: let the loader settle its list of classes awaiting the hook while there is none.
  vm_find_class(ee, "java/lang/Object", false);
  // The hooks read the compiler's entries from the pointer-word variables, which stay 0 until the
  // compiler hands them back: threads started and classes loaded while start-up runs (a profiler
  // thread, a class its scan loads) then get them too, and nothing at all after a refusal.
  vm_thread_detach_hook = thread_detached;
  vm_thread_attach_hook = thread_attached;
  vm_class_load_hook = class_loaded;
  start(v->std_vector);
  if (!pointer_value(808)) {  // refused: the VM keeps its plain invokers
    vm_class_load_hook = nullptr;
    vm_thread_attach_hook = nullptr;
    vm_thread_detach_hook = nullptr;
    return false;
  }
  attached = true;
  vm_compile_glue_java = reinterpret_cast<Invoker>(*vm_mmi_pointer_variable(152));
  vm_compile_glue_jni = reinterpret_cast<Invoker>(*vm_mmi_pointer_variable(160));
  vm_xfer_glue = reinterpret_cast<XferEntry>(vm_mmi_xfer_glue);
  vm_xfer_invoker = reinterpret_cast<XferEntry>(*vm_mmi_pointer_variable(168));
  if (vm_mmi_invoker_query) {
    auto query = reinterpret_cast<void *(*)()>(vm_mmi_invoker_query);
    vm_compiled_method_invoker = reinterpret_cast<Invoker>(query());
  }
  return true;
}
