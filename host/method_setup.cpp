// Invoker management: set-up of new methods, refusal for good, recompilation requests.
#include "host/method_setup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "runtime/compile_glue.h"
#include "vmrecords.h"

namespace {

// Moves a method between counting calls, compiled, asked to recompile and given up, by rewriting
// the words of its method block. At class loading jit_setup_methods resets each method through
// jit_setup_a_mb, or hands it to replace_a_method when a replacement is found. Later
// rewrite_mb_invoker returns a method to the interpreter for good, and recompile_mb_invoker
// re-arms a compiled one in one of two forms chosen by option. These later changes enter
// vamo_recompile_mb_update_lock; the set-up functions do not take it themselves.
const char *class_name_of(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

bool thread_safe_recompile_off() { return optionsSet[0] && queryOption("NTHREAD_SAFE_RECOMPILE"); }
bool recompilation_off() { return optionsSet[0] && queryOption("NRECOMPILATION"); }

ExecEnv *ee_or_current(ExecEnv *ee) {
  return ee ? ee : (vamo_EE ? static_cast<ExecEnv *>(vamo_EE()) : nullptr);
}

void *as_word(vamo_invoker_fn f) { return reinterpret_cast<void *>(f); }

// The interpreter's invoker for a Java method, by its two kinds: catch (handlers) and synchronized.
void *java_invoker(MethodBlock *mb, vamo_invoker_fn plain, vamo_invoker_fn sync,
                   vamo_invoker_fn with_catch, vamo_invoker_fn sync_with_catch) {
  bool handlers = mb->exception_table_length != 0;
  bool synchronized = mb->access & ACC_SYNCHRONIZED;
  if (handlers) return as_word(synchronized ? sync_with_catch : with_catch);
  return as_word(synchronized ? sync : plain);
}

bool has_bytecode(MethodBlock *mb) { return !(mb->access & (ACC_NATIVE | ACC_ABSTRACT)); }

}  // namespace

void setup_invoker(MethodBlock *mb) {
  if (!has_bytecode(mb)) return;
  mb->invoker = java_invoker(mb, vamo_SelectInvokeJavaMethod, vamo_SelectInvokeSynchronizedJavaMethod,
                             vamo_SelectInvokeJavaMethodWithCatch,
                             vamo_SelectInvokeSynchronizedJavaMethodWithCatch);
}

void jit_setup_a_mb(MethodBlock *mb) {
  // When either kept flag is set the whole word stays as it is, so a refusal recorded by
  // rewrite_mb_invoker outlives another set-up.
  if (!(mb->jit_flags & (MBJ_REFUSED | MBJ_KEEP_2000))) mb->jit_flags = 0;
  mb->access &= static_cast<uint16_t>(~ACC_COMPILED);
  mb->last_entry = nullptr;
  mb->compiled_entry = SelectInvokerFromJIT;
  if (!thread_safe_recompile_off()) mb->entry_copy = reinterpret_cast<uint64_t>(SelectInvokerFromJIT);
  // A method disabled for compiling keeps the invoker it already has; native and abstract methods
  // keep theirs too, because setup_invoker returns early for them.
  if (!isMethodDisabledFromBeingJITed(mb)) setup_invoker(mb);
  JITGenCode_glue(mb);
  jit_ComputeSigInfo(mb);
  if (optionsSet[0] &&
      queryOptionByMethod("FORCE", class_name_of(mb), mb->name, mb->signature)) {
    const char *sub = nullptr;
    queryOptionPresent("FORCE", &sub);
    // Missing or non-numeric text gives 0. The clamp keeps the value within the 16-bit counter: -5
    // becomes 0 and 70000 becomes 65535, where a bare cast would make 4464 of it.
    long value = sub ? strtol(sub, nullptr, 10) : 0;
    if (value < 0) value = 0;
    if (value > 0xffff) value = 0xffff;
    mb->invocation_count = static_cast<uint16_t>(value);
    fprintf(stderr, "force MMI=%d {%s}{%s}\n", static_cast<int>(value), class_name_of(mb), mb->name);
    fflush(stderr);
  }
  mb->recompile_requests = 0;
}

int jit_setup_methods(ClassBlock *cb) {
  int index = get_class_index_for_replacing(cb);
  MethodBlock *methods = cb->methods;
  for (int i = 0; methods && i < cb->n_methods; i++) {
    MethodBlock *mb = &methods[i];
    // -1 means the class has no replacements, so its methods skip the per-method lookup.
    if (index == -1) {
      jit_setup_a_mb(mb);
      continue;
    }
    activateOptions(cb->name ? cb->name : "", mb->name, mb->signature);
    jit_debug_control_fp();
    int r = is_method_replaced(index, mb);
    if (r == -1) jit_setup_a_mb(mb);
    else replace_a_method(mb, index, r);
  }
  for (int i = 0; cb->methods2 && i < cb->n_methods2; i++) jit_setup_a_mb(&cb->methods2[i]);
  search_bytecode_in_a_class(cb);
  return 1;
}

// Follows three links, each read at offset 8: record to transfer point, transfer point to local
// map, map to its pc. A null link ends the walk with null.
void *is_existence_of_transfer_point(MethodBlock *mb, uint64_t pc) {
  if (!(mb->access & ACC_COMPILED)) return nullptr;
  auto *record = static_cast<char *>(mb->rejit_info);
  if (!record) return nullptr;
  char *xfer;
  memcpy(&xfer, record + 8, sizeof xfer);
  if (!xfer) return nullptr;
  char *map;
  memcpy(&map, xfer + 8, sizeof map);
  if (!map) return nullptr;
  uint64_t map_pc;
  memcpy(&map_pc, map + 8, sizeof map_pc);
  return map_pc == pc ? xfer : nullptr;
}

void rewrite_mb_invoker(ExecEnv *ee, MethodBlock *mb) {
  ee = ee_or_current(ee);
  JIT_COMPILE_TRACE(9, TP_TO_INTERPRETER, "%p %p %s %s %s", static_cast<void *>(ee),
                    static_cast<void *>(mb), class_name_of(mb), mb->name, mb->signature);
  jit_monitor_enter(ee, vamo_recompile_mb_update_lock);
  mb->invocation_count = COUNT_GIVEN_UP;
  mb->access &= static_cast<uint16_t>(~ACC_COMPILED);
  if (has_bytecode(mb)) {
    mb->invoker = java_invoker(mb, vamo_invokeJavaMethod, vamo_invokeSynchronizedJavaMethod,
                               vamo_invokeJavaMethodWithCatch,
                               vamo_invokeSynchronizedJavaMethodWithCatch);
  } else if (mb->access & ACC_NATIVE) {
    // Tested before the synchronized bit, so a synchronized native method that still has the lazy
    // invoker gets the lazy replacement. An abstract method enters neither branch and keeps its
    // invoker.
    if (mb->invoker == as_word(vamo_SelectInvokeLazyNativeMethod)) {
      mb->invoker = as_word(vamo_invokeLazyNativeMethod);
    } else if (mb->access & ACC_SYNCHRONIZED) {
      mb->invoker = as_word(vamo_invokeJNISynchronizedNativeMethod);
    } else {
      void *custom = vamo_mmijGetCustomSelectInvoker ? vamo_mmijGetCustomSelectInvoker(ee, mb, 0)
                                                     : nullptr;
      mb->invoker = custom ? custom : as_word(vamo_invokeJNINativeMethod);
    }
  }
  mb->compiled_entry = invokerFromJIT;
  mb->jit_flags |= MBJ_REFUSED;
  mb->recompile_requests = 0;
  mb->last_entry = nullptr;
  jit_monitor_exit(ee, vamo_recompile_mb_update_lock);
}

void recompile_mb_invoker(ExecEnv *ee, MethodBlock *mb) {
  if (thread_safe_recompile_off()) recompile_mb_invoker_without_lock(ee, mb);
  else recompile_mb_invoker_with_lock(ee, mb);
}

void recompile_mb_invoker_with_lock(ExecEnv *ee, MethodBlock *mb) {
  ee = ee_or_current(ee);
  jit_monitor_enter(ee, vamo_recompile_mb_update_lock);
  // ACC_COMPILED stays set in this form, so a second request made before the recompilation passes
  // the test again and raises recompile_requests to 2.
  if ((mb->access & ACC_COMPILED) && !(mb->access & ACC_NO_RECOMPILE) && !recompilation_off()) {
    mb->jit_flags &= ~MBJ_COMPILED;
    mb->invocation_count = 0;
    mb->entry_copy = reinterpret_cast<uint64_t>(SelectInvokerFromJIT);
    jit_compile_stages.PatchCompiledCodeToGate(mb->compiled_entry, mb);
    mb->recompile_requests += 1;
  }
  jit_monitor_exit(ee, vamo_recompile_mb_update_lock);
}

void recompile_mb_invoker_without_lock(ExecEnv *ee, MethodBlock *mb) {
  ee = ee_or_current(ee);
  if ((mb->access & ACC_NO_RECOMPILE) || recompilation_off()) return;
  jit_monitor_enter(ee, vamo_recompile_mb_update_lock);
  bool compiled = mb->access & ACC_COMPILED;
  // Clearing the bit under the lock decides between racing threads: the first sees it set and
  // carries on, a later one finds it clear and returns. The steps after the unlock are thus run by
  // one thread per request.
  if (compiled) {
    mb->access &= static_cast<uint16_t>(~ACC_COMPILED);
    mb->jit_flags &= ~MBJ_COMPILED;
  }
  jit_monitor_exit(ee, vamo_recompile_mb_update_lock);
  if (!compiled) return;
  mb->invocation_count = 0;
  // Saved before the field is overwritten, because the patch must go into the old compiled code
  // and not into SelectInvokerFromJIT.
  void *old_entry = mb->compiled_entry;
  mb->compiled_entry = SelectInvokerFromJIT;
  setup_invoker(mb);
  jit_compile_stages.PatchCompiledCodeToGate(old_entry, mb);
}
