// The locked compilation: retry loop, verification and installation.
#include "host/compile_locked.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/cp_query.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/pdata.h"
#include "host/pipeline.h"
#include "host/placeholders.h"
#include "host/recovery.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/versions.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

extern FILE *hist_fp;

uint64_t jit_Edo_compile = 0;
uint32_t probeForStackOverflow = 0;
const char *const jit_opt_level_names[5] = {"Opt level not set", "Base-compile", "Quick-compile",
                                            "Normal-compile", "Full-compile"};

// ---------------------------------------------------------------------------------------------
// Monitors.

void jit_monitor_enter(ExecEnv *ee, void *monitor) {
  if (monitor && vamo_sysMonitorEnter) vamo_sysMonitorEnter(ee_sys(ee), monitor);
}

void jit_monitor_exit(ExecEnv *ee, void *monitor) {
  if (monitor && vamo_sysMonitorExit) vamo_sysMonitorExit(ee_sys(ee), monitor);
}

int jit_monitor_entered(ExecEnv *ee, void *monitor) {
  return monitor && vamo_sysMonitorEntered && vamo_sysMonitorEntered(ee_sys(ee), monitor);
}

namespace {

// Bit of the class flag word: the class has compiled code (the VM sets the same bit when it links
// the class, so the free hook always tries to revoke).
constexpr uint32_t kClassHasCompiledCode = 0x1;

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool cha_off() { return compile_option("NCHA"); }
bool thread_safe_recompile_off() { return compile_option("NTHREAD_SAFE_RECOMPILE"); }

}  // namespace

void jit_take_cha_hold(ExecEnv *ee) {
  if (cha_off() || !vamo_cha_lock) return;
  jit_monitor_enter(ee, vamo_cha_lock);
  jitChaLockCount += 1;
}

void jit_release_cha_hold(ExecEnv *ee) {
  if (cha_off()) return;
  if (jit_monitor_entered(ee, vamo_cha_lock)) {
    jitChaLockCount -= 1;
    jit_monitor_exit(ee, vamo_cha_lock);
  }
}

// ---------------------------------------------------------------------------------------------
// Verification.

int verify_cha_assumptions(minfo *mi) {
  int result = 1;
  auto *a = static_cast<cha_assumption *>(mi->cha_assumptions);
  for (cha_assumption *r = a; r; r = r->next) {
    bool holds;
    if (r->cls && !(r->cls->access & ACC_INTERFACE)) {
      holds = jit_compile_stages.IsDirectBind(nullptr, r->cls, r->method) != nullptr;
    } else {
      int kind = 0;
      MethodBlock *other = nullptr;
      holds = jit_compile_stages.IsDirectBindIntf(nullptr, r->method, r->cls, &kind, &other) !=
                  nullptr &&
              kind == 1;
    }
    if (holds) continue;
    if (r->site) jit_compile_stages.CallBackInvalidateCode(r->site, r->word);
    else result = 0;
  }
  while (a) {
    cha_assumption *next = a->next;
    jit_mem_free(a);
    a = next;
  }
  mi->cha_assumptions = nullptr;
  return result;
}

namespace {

// Frees the context's assumption records.
void free_assumptions(minfo *mi) {
  auto *a = static_cast<cha_assumption *>(mi->cha_assumptions);
  while (a) {
    cha_assumption *next = a->next;
    jit_mem_free(a);
    a = next;
  }
  mi->cha_assumptions = nullptr;
}

const char *class_name_of(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

bool has_bytecode(MethodBlock *mb) { return !(mb->access & (ACC_NATIVE | ACC_ABSTRACT)); }

const char *level_name(uint32_t level) { return level < 5 ? jit_opt_level_names[level] : ""; }

void clear_retry_word(MethodBlock *mb) {
  if (auto *head = static_cast<pdata *>(mb->pdata)) head->retry_word = 0;
}

void time_text(char *buf, size_t n) {
  buf[0] = 0;
  if (!querySubOptionMatch("COMPILING", "TIME")) return;
  time_t now = time(nullptr);
  struct tm tmv;
  localtime_r(&now, &tmv);
  strftime(buf, n, "%H:%M:%S", &tmv);
}

int threshold_of(ExecEnv *ee, MethodBlock *mb) {
  return vamo_getInitialMMIThreshold ? vamo_getInitialMMIThreshold(ee, mb) : 0;
}

}  // namespace

// Profiler-interface events: a generic event record names the thread and the method.
uint32_t jit_jvmpi_word(int k) {
  if (!vamo_jvmpi_info) return 0;
  uint32_t w;
  memcpy(&w, static_cast<char *>(vamo_jvmpi_info) + 4 * k, 4);
  return w;
}

void jit_post_method_event(uint32_t type, ExecEnv *ee, MethodBlock *mb) {
  if (!vamo_jvmpi_generic_event) return;
  alignas(8) uint8_t record[88] = {};
  memcpy(record, &type, 4);
  memcpy(record + 8, &ee, 8);
  memcpy(record + 16, &mb, 8);
  vamo_jvmpi_generic_event(record);
}

namespace {

struct LoadEventRecord {
  ExecEnv *ee;
  void *start;
  uint64_t size;
  uint64_t zero1, zero2;
  MethodBlock *mb;
};

// ---- The history lines ----

void history_start(MethodBlock *mb, crinfo *cr, ExecEnv *ee, uint64_t xpc) {
  if (!hist_fp || !optionsSet[0]) return;
  const char *cname = class_name_of(mb);
  if (queryOption("RECOMPILING_SPEC") && cr->kind == CR_KIND_SPECIALIZED) {
    fprintf(hist_fp, "Recompiling SPEC {%s}{%s}\n", cname, mb->name);
  } else if (queryOption("RECOMPILING") && !(cr->flags & CR_FLAG_FIRST)) {
    fprintf(hist_fp, "Recompiling {%s}{%s}{%s}\n", cname, mb->name, mb->signature);
  } else if (queryOption("COMPILING")) {
    char t[32];
    time_text(t, sizeof t);
    const char *sig = querySubOptionMatch("COMPILING", "SIGNATURE") ? mb->signature : "";
    fprintf(hist_fp, "Compiling\t%s{%s}{%s%s} ", t, cname, mb->name, sig);
    if (cr->flags & CR_FLAG_XFER)
      fprintf(hist_fp, "MMI2JIT PCADDR=%p %s ", reinterpret_cast<void *>(xpc),
              level_name(cr->optlevel));
    else
      fprintf(hist_fp, "%s ", level_name(cr->optlevel));
    if (querySubOptionMatch("COMPILING", "THRESHOLD"))
      fprintf(hist_fp, "\n\t\tthreshold : %d ", threshold_of(ee, mb));
    fprintf(hist_fp, "\n");
  }
  fflush(hist_fp);
}

void history_end(MethodBlock *mb, crinfo *cr, minfo *mi, CompiledCodeInfoT *rec, ExecEnv *ee,
                 int result) {
  if (!hist_fp || !optionsSet[0]) return;
  const char *cname = class_name_of(mb);
  cvinfo *v = jit_current_version(mb);
  char s = v && v->n_spec > 0 ? 'S' : ' ';
  char p = v && v->n_params > 0 ? 'P' : ' ';
  if (queryOption("RECOMPILING_SPEC") && cr->kind == CR_KIND_SPECIALIZED) {
    fprintf(hist_fp, "%p %s %c%c {%s}{%s}\n", mb->compiled_entry, result == 0 ? "" : "Failed", s,
            p, cname, mb->name);
  } else if (queryOption("RECOMPILING") && !(cr->flags & CR_FLAG_FIRST)) {
    fprintf(hist_fp, "%p %c%c%c {%s}{%s}{%s}\n", mb->compiled_entry, s, p, v ? ' ' : 'N', cname,
            mb->name, mb->signature);
  } else if (queryOption("COMPILING")) {
    bool verbose = querySubOptionMatch("COMPILING", "verbose");
    int c = int(_jit_get_current_code_memory_size());
    int w = int(_jit_get_current_work_memory_size());
    // An address prints with one "0x" ("%p" writes its own, so "0x%p" would write two).
    if (result == 0) {
      if (verbose)
        fprintf(hist_fp, "%p:%p, c: %d, w: %d, mb : %p", rec->code_start, rec->code_end, c, w,
                static_cast<void *>(mb));
      else
        fprintf(hist_fp, "%p  ", rec->code_start);
    } else {
      // The null code address prints as "0x(nil)", which the history's readers look for.
      fprintf(hist_fp, "0x%p Failed", static_cast<void *>(nullptr));
      if (verbose) fprintf(hist_fp, " c: %d, w: %d, mb : %p,", c, w, static_cast<void *>(mb));
    }
    char t[32];
    time_text(t, sizeof t);
    if (cr->flags & CR_FLAG_XFER)
      fprintf(hist_fp, "\t%s{%s}{%s} MMI2JIT XFRADR=%p\n\n", t, cname, mb->name, mi->xfer_code);
    else
      fprintf(hist_fp, "\t%s{%s}{%s}\n\n", t, cname, mb->name);
    if (querySubOptionMatch("COMPILING", "THRESHOLD"))
      fprintf(hist_fp, "\t\tthreshold : %d\n", threshold_of(ee, mb));
  }
  fflush(hist_fp);
}

// ---- One compile request's state, kept in memory across non-local returns ----

struct LockedState {
  MethodBlock *mb;
  unresolved_info_t *unresolved;
  crinfo *cr;
  ExecEnv *ee;
  void *xinfo;
  CompiledCodeInfoT *rec;
  minfo *mi;        // the context as the pipeline sees it; cleared when it gave the context up
  minfo *context;   // the context allocated here, freed at the end
  int level;
  int result;
  int32_t r0;       // the request word at the start
  bool leave;       // leave the retry loop
  bool registered;  // the current body is in the registry
  bool installed;   // the current body is the method's code
  bool mb_lock_held;
  jmp_buf point;
};

// A committed-code record for the next body, trimmed to the record's size, as the first code
// piece of the context. Memory exhaustion here answers null instead of leaving the compilation.
cc_info *new_cc_record(LockedState *st) {
  jmp_buf *saved = st->rec->recovery;
  st->rec->recovery = nullptr;
  void *data = nullptr;
  jit_code_mem_alloc(&data, st->context, sizeof(cc_info));
  st->rec->recovery = saved;
  if (!data) return nullptr;
  memset(data, 0, sizeof(cc_info));
  jit_code_mem_partial_free(data, static_cast<char *>(data) + sizeof(cc_info));
  return static_cast<cc_info *>(data);
}

// A body that was registered but will never be installed: nobody can be running it, so it is
// queued for delayed freeing with its record (marked invalid) and the code pieces chained to it;
// the dependency entries that name it are disabled first.
void retire_uninstalled_body(LockedState *st) {
  cc_info *record = st->context->cc_info;
  jit_compile_stages.cha_disable_body_entries(st->mb, reinterpret_cast<void *>(record->start));
  jit_mem_delayed_free1(reinterpret_cast<void *>(record->entry));
  jit_commit_delayed_free();
  st->registered = false;
}

void leave_mb_update_lock(LockedState *st) {
  if (!st->mb_lock_held) return;
  st->mb_lock_held = false;
  jit_monitor_exit(st->ee, vamo_recompile_mb_update_lock);
}

// Installation of a body generated and verified under the class-hierarchy hold.
void install(LockedState *st) {
  MethodBlock *mb = st->mb;
  minfo *mi = st->mi;
  CompiledCodeInfoT *rec = st->rec;
  ExecEnv *ee = st->ee;
  crinfo *cr = st->cr;

  // Registration by address range.
  if (mi->n_ehandler == 0 && mi->ehandler) {
    mi->ehandler = nullptr;
    mi->ehandler_capacity = 0;
  }
  rec->handlers = mi->ehandler;
  register_committed_code(mi->cc_info, mi, rec->code_start, rec->code_end, rec->entry, rec->cp2imf,
                          rec->exc_cp2imf, rec->handlers);
  st->registered = true;
  if (mi->flags & MI_XFER) mb->jit_flags |= MBJ_XFER_REGISTERED;

  // Load event for profilers.
  uint32_t w0 = jit_jvmpi_word(0), w1 = jit_jvmpi_word(1);
  if (w0 != 0 && (w0 & 0x80) && vamo_jvmpi_load_compiled_method) {
    char *start = static_cast<char *>((w1 & 0x40000) ? rec->entry : rec->code_start);
    LoadEventRecord r{ee, start, uint64_t(static_cast<char *>(rec->code_end) - start), 0, 0, mb};
    vamo_jvmpi_load_compiled_method(&r);
    if (w1 & 0x40000)
      _vamo_jvmpi_method_load2_event(
          mb, "@mbHeader", rec->code_start,
          uint32_t(static_cast<char *>(rec->entry) - static_cast<char *>(rec->code_start)));
  }

  // A newer request keeps the old code.
  if (!thread_safe_recompile_off()) {
    jit_monitor_enter(ee, vamo_recompile_mb_update_lock);
    st->mb_lock_held = true;
    if (mb->recompile_requests > st->r0) {
      mb->recompile_requests = 1;
      leave_mb_update_lock(st);
      jit_release_cha_hold(ee);
      st->leave = true;
      return;
    }
  }

  // Version record and the old entry.
  if (has_bytecode(mb)) {
    get_last_specialized_cvinfo(mb);
    if (!cr->first_entry) cr->first_entry = rec->entry;
    cr->latest_entry = rec->entry;
    if (jit_compile_stages.register_a_version_info_to_manager(mi) != 0) {
      JIT_COMPILE_TRACE(2, TP_VERSION_FAILED, "%p %p %p %p", static_cast<void *>(ee),
                        static_cast<void *>(mb), static_cast<void *>(mi), static_cast<void *>(cr));
      st->result = 1;
      if (mi->flags & MI_XFER) mb->jit_flags &= ~MBJ_XFER_REGISTERED;
      jit_release_cha_hold(ee);
      leave_mb_update_lock(st);
      st->leave = true;
      return;
    }
    if (void *old = mb->last_entry) {
      int64_t disp = static_cast<char *>(rec->entry) - static_cast<char *>(old);
      if (disp < 0x7fffff && disp > -0x7fffff) {
        uint32_t word = 0x48000000u | (uint32_t(disp) & 0x3fffffcu);
        __atomic_store_n(static_cast<uint32_t *>(old), word, __ATOMIC_RELEASE);
        jit_compile_stages.sync_buffer(old, 4);
      } else {
        jit_compile_stages.PatchCodeToRecompiledCode(old, rec->entry);
      }
    }
    if (cr->optlevel == CR_LEVEL_FULL) mb->jit_flags |= MBJ_LEVEL4;
  }

  // The method's words.
  mb->compiled_entry = rec->entry;
  mb->last_entry = rec->entry;
  if (!thread_safe_recompile_off()) mb->entry_copy = reinterpret_cast<uint64_t>(rec->entry);
  mb->jit_flags |= MBJ_COMPILED;
  mb->invoker = rec->invoker;
  epilog_rejit_info_set(mi);
  mb->access |= ACC_COMPILED;
  // The class now has compiled code: its free hook revokes it.
  if (mb->clazz) __atomic_fetch_or(&mb->clazz->status, kClassHasCompiledCode, __ATOMIC_RELAXED);
  st->installed = true;

  // The holds are released: the code is in place.
  jit_release_cha_hold(ee);
  if (!thread_safe_recompile_off()) mb->recompile_requests = 0;
  leave_mb_update_lock(st);
}

// One attempt of the retry loop, under its recovery point.
__attribute__((noinline)) void attempt(LockedState *st) {
  MethodBlock *mb = st->mb;
  ExecEnv *ee = st->ee;
  st->mi->cattr_free = nullptr;
  st->rec->recovery = &st->point;
  int code = setjmp(st->point);
  if (code == 0) {
    // Generation.
    int r;
    if (!has_bytecode(mb)) {
      st->mi->ehandler = nullptr;
      st->mi->n_ehandler = 0;
      r = jit_compile_stages.JITGenNativeCode_glue(mb, &st->mi);
      // A glue that cannot be made (memory short) must not be retried at the same level for ever.
      if (r != 0) st->level -= 1;
    } else {
      r = JITGenNativeCode(mb, &st->mi, &st->level, st->xinfo);
    }
    minfo *mi = st->mi;
    if (r == 0) {
      // Verification under the class-hierarchy hold.
      jit_take_cha_hold(ee);
      if (!verify_cha_assumptions(mi)) {
        jit_release_cha_hold(ee);
        r = 1;
      }
    } else if (mi) {
      // A failed attempt drops the assumptions it recorded.
      free_assumptions(mi);
    }
    st->result = r;
    if (r == 0) {
      install(st);
      if (st->result == 0) st->leave = true;
      return;
    }
    // Generation failed: retry lower, or give up when the context is gone or a pass gave up.
    JIT_COMPILE_TRACE(3, TP_GEN_FAILED, "%p %p", static_cast<void *>(ee), static_cast<void *>(mb));
    if (!mi) {
      JIT_COMPILE_TRACE(3, TP_GEN_FAILED, "%p %p", static_cast<void *>(ee),
                        static_cast<void *>(mb));
      st->level = -1;
      st->leave = true;
      return;
    }
    clear_retry_word(mb);
    if (mi->flags & MI_GAVE_UP) st->level = -1;
    return;
  }

  // A non-local return from any depth.
  JIT_COMPILE_TRACE(5, TP_LONGJMP, "%p %p", static_cast<void *>(ee), static_cast<void *>(mb));
  if (compile_option("COMPILING")) {
    printf("Failed longjmp=%d, optlevel=%d, by Thread EE=%p {%s/%s}\n", code, st->level,
           static_cast<void *>(ee), class_name_of(mb), mb->name);
    fflush(stdout);
    if (querySubOptionMatch("COMPILING", "THRESHOLD") && hist_fp) {
      fprintf(hist_fp, "\t\tthreshold : %d\n", threshold_of(ee, mb));
      fflush(hist_fp);
    }
  }
  jit_release_cha_holds(ee);
  // The method-update lock is not left held when the return came from inside installation.
  if (st->mb_lock_held && jit_monitor_entered(ee, vamo_recompile_mb_update_lock))
    leave_mb_update_lock(st);
  st->mb_lock_held = false;
  st->result = 1;
  bool gave_up = st->mi == nullptr;
  if (st->mi) free_assumptions(st->mi);
  jit_wmem_clean_after_compilation(ee);
  if (gave_up) {
    JIT_COMPILE_TRACE(6, TP_CONTEXT_LOST, "%p %p", static_cast<void *>(ee),
                      static_cast<void *>(mb));
    st->level = -1;
    st->leave = true;
    return;
  }
  if (st->installed) {
    // The code is the method's already (the return came after installation): nothing to retry.
    st->result = 0;
    st->leave = true;
    return;
  }
  if (st->registered) {
    // A registered body cannot take part in the next attempt: it is retired, and the next body
    // gets a record (and a chain of code pieces) of its own.
    retire_uninstalled_body(st);
    st->context->code_pieces = nullptr;
    st->context->cc_info = new_cc_record(st);
    if (!st->context->cc_info) {
      JIT_COMPILE_TRACE(7, TP_NO_CC_MEMORY, "%p %p", static_cast<void *>(ee),
                        static_cast<void *>(mb));
      st->level = -1;
      st->leave = true;
      return;
    }
  }
  clear_retry_word(mb);
  st->level -= 1;
  if (st->level >= 0) {
    initialize_method_unresolved_info(st->unresolved);
    jit_compile_stages.resolve_method_call_graph(mb, st->unresolved, st->cr, ee);
  }
}

}  // namespace

int jit_compile_a_method_locked(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *cr,
                                ExecEnv *ee, void *xinfo, uint64_t xpc) {
  auto *rec = static_cast<CompiledCodeInfoT *>(ee->cci_head);
  jmp_buf *caller_point = rec->recovery;

  // The context (memory exhaustion answers 1 here).
  jit_compile_stack_top = reinterpret_cast<uint64_t>(
      vamo_sysThreadStackTop ? vamo_sysThreadStackTop(ee_sys(ee)) : nullptr);
  rec->recovery = nullptr;
  auto *context = static_cast<minfo *>(jit_mem_alloc(sizeof(minfo), JIT_MEM_COMPILE));
  rec->recovery = caller_point;
  if (!context) return 1;
  if (!availableStackSpace(5000)) {
    jit_mem_free(context);
    return 1;
  }
  memset(static_cast<void *>(context), 0, sizeof(minfo));
  context->mb = mb;
  context->unresolved_info = unresolved;
  context->crinfo = cr;
  if (vamo_EE) {
    auto *current = static_cast<ExecEnv *>(vamo_EE());
    if (current && current->mode_word) context->ee_bits |= MI_EE_BIT0;
  }

  LockedState state{};
  LockedState *st = &state;
  st->mb = mb;
  st->unresolved = unresolved;
  st->cr = cr;
  st->ee = ee;
  st->xinfo = xinfo;
  st->rec = rec;
  st->mi = context;
  st->context = context;
  st->level = 2;
  st->result = 1;

  // Throw/catch profiling of the method, and the recompile-request word at the start.
  jit_Edo_compile = (jit_prof_throwcatch && (mb->jit_flags & MBJ_EDO)) ? 1 : 0;
  if (!thread_safe_recompile_off()) {
    jit_monitor_enter(ee, vamo_recompile_mb_update_lock);
    st->r0 = mb->recompile_requests;
    jit_monitor_exit(ee, vamo_recompile_mb_update_lock);
  }
  // The compile history line.
  history_start(mb, cr, ee, xpc);
  // Stack probes in the prologue.
  probeForStackOverflow =
      (!optionsSet[0] || !queryOption("NSTACKPROBE")) && compile_option("STACKPROBE") ? 1 : 0;
  // Compile-start event for profilers.
  if ((jit_jvmpi_word(1) & 0x2000)) jit_post_method_event(2013, ee, mb);
  // A transfer-entry compile.
  context->xfer_pc = xpc;
  if (xpc != 0) context->flags |= MI_XFER;

  // The committed-code record.
  context->cc_info = new_cc_record(st);
  if (!context->cc_info) {
    JIT_COMPILE_TRACE(7, TP_NO_CC_MEMORY, "%p %p", static_cast<void *>(ee),
                      static_cast<void *>(mb));
    st->result = 1;
  } else {
    // Retry loop.
    while (st->result == 1 && st->level >= 0 && !st->leave) attempt(st);

    // The workspace of a successful compile, and the compile-end event.
    if (st->result == 0 && has_bytecode(mb) && st->mi) jit_fast_compile_free_workspace(st->mi);
    if (jit_jvmpi_word(1) & 0x4000) jit_post_method_event(2014, ee, mb);
  }

  // History line at the end.
  if (st->mi) {
    history_end(mb, cr, st->mi, rec, ee, st->result);
  } else if (compile_option("COMPILING") && querySubOptionMatch("COMPILING", "verbose")) {
    printf("Memory Failure\n");
    fflush(stdout);
  }

  // Code memory of a body that is not the method's code goes back: a body that was never
  // registered at once, one that was registered through delayed freeing.
  if (context->cc_info && !st->installed) {
    if (st->registered) retire_uninstalled_body(st);
    else jit_code_mem_free_method(context->cc_info);
    context->cc_info = nullptr;
  }
  jit_mem_free(context);
  rec->recovery = caller_point;
  return st->result;
}
