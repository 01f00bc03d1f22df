// The compile entry: request set-up, skip rules (before pre-resolution), pre-resolution and the
// compilation.
#include "host/compile_entry.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/cp_query.h"
#include "host/debugger_hook.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/pdata.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/versions.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "runtime/compile_glue.h"
#include "vmrecords.h"

// Answers requests for compiled code, with 0 meaning that the caller can use it. _jit_fast_compile
// settles the cheap cases from the method's flags and the thread's state, and otherwise builds a
// request with a level and forced options. jit_compiler_entry then allocates the request's
// records, puts the thread into compiling mode, pre-resolves with the global lock released and
// repeats the decisive checks under that lock before compiling. Failures deep inside either step
// jump back through record->recovery into a small function here, so the mode, the chain record and
// the memory are still restored on the common exit path.
extern FILE *hist_fp;

uint32_t compilation_disabled_globally_and_forever = 0;
uint64_t jit_compile_stack_top = 0;
uint32_t disable_clinit = 1;
uint32_t disable_clinit_inited = 0;

// The position of a name is its bit number in the request, so entries must not be moved: NCHA is
// entry 32, bit 0 of options[1], and NQIMPACT is entry 34, bit 2, which is the 0x4 forced for a
// full compile.
const char *const crSaveOptions[kSavedOptions] = {
    "NINLINING",          "NMI_STATIC",           "NMI_NONVIRTUAL",      "NMI_VIRTUAL",
    "NMI_INTERFACE",      "NMI_EXTTAILREC",       "NMI_TAILREC",         "NMI_RECUNFOLD",
    "NMI_DVIRTUAL",       "NMI_DINTERFACE",       "NMI_DVIRTUAL_ONLY",   "NMI_DINTERFACE_ONLY",
    "NMI_VIRTUALRECURTION", "NMI_CHAPATCH",       "NMI_HALFDEVIRTUAL",   "NMI_TRIVIAL",
    "NMI_TINY",           "NMI_TRIVIAL_BY_CATTR", "NMI_SYNC",            "NMI_TRY",
    "NMI_JSR",            "NMI_LOOP",             "NMI_UNRESOLVED",      "NMI_IN_LOOP",
    "NMI_OUTOF_LOOP",     "NMI_IN_TRY",           "NMI_IN_SYNC",         "NMI_NESTEDVIRTUAL",
    "NMI_USE_MCCINFO",    "NMI_FRAMEINFO",        "NMI_CLASSFLOW",       "NTRIVINLINING",
    "NCHA",               "NQFSESCAPE",           "NQIMPACT",            "NINLINEJSR",
    "NSCHEDULE",          "NSHRINKLVAR",          "NCOLORQUAD",          "NCHAOPT",
    "NDOPT",              "NDOPT_COMMON",         "NDOPT_VERSION",       "NDOPT_REFORM",
    "NDOPT_TPREMOVE",     "NPREEXISTENCE",        "NINLINE_ATHROW",      "NDATAFLOW",
    "NSWOPT",             "NQUD_DU",              "NQSYNCOPT",           "NQNULLCHECK",
    "NQCLSINIT",          "NQDELAYEDINDEX",       "NQCONSTRAINTPROPA",   "NQREACHDEF",
    "NQLIVEVAR",          "NINLINENEW",           "NINLINECAST",         "NIPA",
    "NPRIVATIZE",         "ONEPASS_CODEGEN",
};

// ---------------------------------------------------------------------------------------------
// Trace points. The trace module belongs to start-up; until it is linked in, no point is active.
extern "C" {
// Being weak, these symbols have a null address when nothing defines them, which is what the first
// two tests in jit_compile_trace_active look for.
extern uint8_t JIT_UtActive[] __attribute__((weak, visibility("hidden")));
extern uint8_t JIT_UtModuleInfo[] __attribute__((weak, visibility("hidden")));
}

// Leaves *word unset when it answers null, so callers may read the word only with a function in
// hand. For TP_LOW_STACK and an activity byte of 1 the word is 0x03809301.
JitTraceFunction jit_compile_trace_active(int point, uint32_t id, uint32_t *word) {
  if (!JIT_UtActive || !JIT_UtModuleInfo || !JIT_UtActive[point]) return nullptr;
  JitTraceFunction f;
  memcpy(&f, JIT_UtModuleInfo + 0x20, sizeof f);
  if (!f) return nullptr;
  *word = (id << 8) | JIT_UtActive[point];
  return f;
}

namespace {

// Nothing is queried unless optionsSet[0] is on, so without options every such test is false.
bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

// Never answers null, so the result can go straight into "%s" and the option matching.
const char *class_name_of(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

bool has_code(MethodBlock *mb) { return mb->access & ACC_COMPILED; }

const char *first_text(const crinfo *request) {
  return (request->flags & CR_FLAG_FIRST) ? "No" : "Yes";
}

// Neither native nor abstract: the method has bytecode.
bool has_bytecode(MethodBlock *mb) { return !(mb->access & (ACC_NATIVE | ACC_ABSTRACT)); }

// A compiled method whose transfer points include one at xpc.
bool transfer_point_at(MethodBlock *mb, uint64_t xpc) {
  // The flag comes first and saves the lookup for a method without registered transfer points.
  return (mb->jit_flags & MBJ_XFER_REGISTERED) && is_existence_of_transfer_point(mb, xpc);
}

// The request's records, kept in memory (not in registers) across the non-local returns.
struct EntryState {
  unresolved_info_t *unresolved;
  jmp_buf *recovery;
  CompiledCodeInfoT *record;
  int result;
};

// Pre-resolution of the call graph under its own recovery point. Answers 0, or 1 when it
// ended in a non-local return.
__attribute__((noinline)) int preresolve(EntryState *st, MethodBlock *mb, crinfo *request,
                                         ExecEnv *ee) {
  st->record->recovery = st->recovery;
  // The jump target is valid only while this function is active, which is why recovery is cleared
  // on both ways out.
  int code = setjmp(*st->recovery);
  if (code == 0) {
    initialize_method_unresolved_info(st->unresolved);
    jit_compile_stages.resolve_method_call_graph(mb, st->unresolved, request, ee);
    st->record->recovery = nullptr;
    return 0;
  }
  st->record->recovery = nullptr;
  if (compile_option("COMPILING")) {
    printf("Failed preresolve longjmp=%d, by Thread EE=%p {%s/%s}\n", code,
           static_cast<void *>(ee), class_name_of(mb), mb->name);
    fflush(stdout);
    if (querySubOptionMatch("COMPILING", "THRESHOLD") && hist_fp) {
      fprintf(hist_fp, "\t\tthreshold : %d\n",
              vamo_getInitialMMIThreshold ? vamo_getInitialMMIThreshold(ee, mb) : 0);
      fflush(hist_fp);
    }
  }
  JIT_COMPILE_TRACE(10, TP_PRERESOLVE, "%p %p", static_cast<void *>(ee), static_cast<void *>(mb));
  rewrite_mb_invoker(ee, mb);
  // The caller skips its whole locked part after this failure, including the clean-up there, so
  // the work memory is released here.
  jit_wmem_clean_after_compilation(ee);
  return 1;
}

// The locked compilation under the request's recovery point.
__attribute__((noinline)) int compile_locked(EntryState *st, MethodBlock *mb, crinfo *request,
                                             ExecEnv *ee, uint64_t xpc, void *xinfo) {
  memset(st->recovery, 0, sizeof(jmp_buf));
  st->record->recovery = st->recovery;
  int code = setjmp(*st->recovery);
  if (code == 0) {
    // The global lock is held by the caller. A jump out of this call lands in this function, so
    // the caller still reaches its single matching exit.
    int r = jit_compile_a_method_locked(mb, st->unresolved, request, ee, xinfo, xpc);
    st->record->recovery = nullptr;
    return r;
  }
  st->record->recovery = nullptr;
  // The caller's outcome step rewrites the invoker only for ordinary requests; this also covers a
  // transfer request whose method has no code.
  if (!has_code(mb)) rewrite_mb_invoker(ee, mb);
  if (compile_option("COMPILING")) {
    printf("Compilation of locked method failed longjmp=%d,  by Thread EE=%p {%s/%s}\n", code,
           static_cast<void *>(ee), class_name_of(mb), mb->name);
    fflush(stdout);
  }
  return 1;
}

// The skip rules; true when one applies.
bool skipped(MethodBlock *mb, uint64_t xpc) {
  if (optionsSet[0]) {
    if (queryOption("SKIP") && !queryOption("SKIP_OVERRIDE")) {
      if (hist_fp && !querySubOptionMatch("SKIP", "quiet")) {
        fprintf(hist_fp, "Skipped Compiling {%s}{%s}\n", class_name_of(mb), mb->name);
        fflush(hist_fp);
      }
      return true;
    }
    // The limit is on the product of code length and exception table length, 0x100000 = 1048576:
    // 60000 bytes with 17 entries (1020000) pass, with 18 (1080000) they are skipped. The factors
    // are widened first so that the product cannot overflow 32 bits.
    if (queryOption("SKIPLARGE") &&
        uint64_t(mb->code_length) * uint64_t(mb->exception_table_length) > 0x100000) {
      if (!querySubOptionMatch("SKIPLARGE", "quiet")) {
        printf("Skipped Compiling Large Method {%s}{%s}\n", class_name_of(mb), mb->name);
        fflush(stdout);
      }
      return true;
    }
    // Only transfer requests are turned away here; an ordinary request for the same method goes on
    // to the next rule.
    if (xpc != 0 && queryOption("NMMI2JIT")) {
      JIT_COMPILE_TRACE(11, TP_NMMI2JIT, "%p %p", vamo_EE ? vamo_EE() : nullptr,
                        static_cast<void *>(mb));
      mb->invocation_count = COUNT_GIVEN_UP;
      return true;
    }
  }
  // Applies even with no options set. Native and abstract methods are exempt, since what is
  // compiled for them is a glue and not their bytecode.
  if ((mb->jit_flags & MBJ_REFUSED) && has_bytecode(mb)) {
    JIT_COMPILE_TRACE(12, TP_REFUSED, "%p %p", vamo_EE ? vamo_EE() : nullptr,
                      static_cast<void *>(mb));
    return true;
  }
  return false;
}

bool thread_safe_recompile_off() { return compile_option("NTHREAD_SAFE_RECOMPILE"); }

}  // namespace

// Bits are only added, so the forced options of the level survive, and calling this twice for one
// request is harmless: an option seen on either call stays recorded.
void jit_save_request_options(crinfo *request) {
  for (int k = 0; k < kSavedOptions; k++)
    if (queryOption(crSaveOptions[k])) request->options[k / 32] |= 1u << (k % 32);
}

uint32_t is_quickstart_mode(ExecEnv *ee) { return vamo_xeGetState ? vamo_xeGetState(ee, 3) : 0; }

int isRecompiledMethod(MethodBlock *mb) { return mb && (mb->sample_word & 0x80000000u) ? 1 : 0; }

int isMethodDisabledFromBeingJITed(MethodBlock *mb) {
  // Other methods leave at once, so the environment is read on the first class initialiser asked
  // about. The answer is then kept for the process, and later changes of the variable have no
  // effect.
  if (!mb->name || strcmp(mb->name, "<clinit>") != 0) return 0;
  if (!disable_clinit_inited) {
    const char *v = getenv("VAMO_COMPILECLINIT");
    if (v && strcmp(v, "YES") == 0) disable_clinit = 0;
    disable_clinit_inited = 1;
  }
  return disable_clinit ? 1 : 0;
}

int availableStackSpace(uint64_t n) {
  volatile char here = 0;
  // The address of a local stands for the current stack position, with the stack growing down
  // towards the limit. With the limit at 0x10000 and the local at 0x12000, 8192 bytes are left, so
  // a request for 5000 answers 1. The locked compilation must have set the limit for this thread
  // beforehand.
  uint64_t position = reinterpret_cast<uint64_t>(&here);
  return position - jit_compile_stack_top > n ? 1 : 0;
}

// Each pointer is cleared after its pool is freed, so a second call on the same context frees
// nothing twice.
void jit_fast_compile_free_workspace(minfo *mi) {
  if (mi->wmem_aux) {
    jit_wmem_free(mi->wmem_aux);
    mi->wmem_aux = nullptr;
  }
  if (mi->wmem) {
    jit_wmem_free(mi->wmem);
    mi->wmem = nullptr;
  }
}

void break_before(MethodBlock *mb) {
  printf("---> In break_before\n");
  fflush(stdout);
  setup_debugger(mb, 1);
  jit_before_compile(mb);
}

int _jit_fast_compile(MethodBlock *mb, ExecEnv *ee, void *return_address, int patch, uint64_t xpc,
                      void *xinfo) {
  // Stays 1 in the branches below that merely turn the request away, so the caller goes on without
  // compiled code.
  int result = 1;
  crinfo request;
  memset(&request, 0, sizeof request);
  request.mb = mb;
  request.kind = CR_KIND_ORDINARY;

  // Quick start, unless NQUICKCOMPILE is on for the method.
  bool quick = is_quickstart_mode(ee) != 0;
  if (optionsSet[0] &&
      queryOptionByMethod("NQUICKCOMPILE", class_name_of(mb), mb->name, mb->signature))
    quick = false;

  if (ee->pending_exception) {
    // A pending exception never compiles; existing code is still entered.
    if (has_code(mb)) {
      // For a transfer request the answer stays 1 even with code present, because a plain entry
      // cannot resume at xpc.
      if (xpc == 0) result = 0;
    } else if (xpc == 0) {
      rewrite_mb_invoker(ee, mb);
    }
  } else if (xpc != 0 && (mb->jit_flags & MBJ_NO_XFER)) {
    // No further transfer requests.
  } else if (mb->jit_flags & MBJ_REFUSED) {
    rewrite_mb_invoker(ee, mb);
  } else if (remaining_stack(ee) <= 5000) {
    // Too little stack on this thread: ask again a little later.
    mb->invocation_count = 10;
  } else if (has_code(mb) && (thread_safe_recompile_off() || mb->recompile_requests == 0)) {
    // Compiled and no recompilation asked for.
    if (xpc == 0) result = 0;
    else result = transfer_point_at(mb, xpc) ? 0 : 1;
  } else {
    // Level, forced options and request flags.
    if (quick && !isRecompiledMethod(mb)) {
      request.optlevel = CR_LEVEL_QUICK;
      request.options[0] |= kQuickForcedOptions0;
      request.options[1] |= kQuickForcedOptions1;
    } else {
      request.optlevel = CR_LEVEL_FULL;
      request.options[1] |= kFullForcedOptions1;
    }
    if (xpc != 0) request.flags |= CR_FLAG_XFER;
    // Installation sets last_entry, so null means that no body has been installed for this method
    // yet.
    if (mb->last_entry == nullptr) request.flags |= CR_FLAG_FIRST;
    request.flags |= CR_FLAG_ALWAYS;
    // The request proper.
    result = jit_compiler_entry(mb, ee, &request, xpc, xinfo);
  }
  // A compiled callee: the call site that asked is patched to call it directly.
  if (result == 0) jit_compile_stages.InvokeBackPatch(mb, return_address, patch);
  return result;
}

int jit_compiler_entry(MethodBlock *mb, ExecEnv *ee, crinfo *request, uint64_t xpc, void *xinfo) {
  const char *cname = class_name_of(mb);

  // The request's records.
  jit_monitor_enter(ee, vamo_global_lock);
  // All three records are requested before any is tested, so the failure branch has to cope with
  // any mix of null and allocated ones.
  auto *unresolved =
      static_cast<unresolved_info_t *>(jit_mem_alloc(sizeof(unresolved_info_t), JIT_MEM_COMPILE));
  auto *recovery = static_cast<jmp_buf *>(jit_mem_alloc(sizeof(jmp_buf), JIT_MEM_COMPILE));
  auto *record =
      static_cast<CompiledCodeInfoT *>(jit_mem_alloc(sizeof(CompiledCodeInfoT), JIT_MEM_COMPILE));
  if (!unresolved || !recovery || !record) {
    if (!record)
      JIT_COMPILE_TRACE(42, TP_NO_REQUEST_MEMORY, "%p %p", static_cast<void *>(ee),
                        static_cast<void *>(mb));
    // The chain record is not pushed and the mode not changed yet, so freeing what was obtained
    // and leaving the lock undoes everything.
    if (unresolved) jit_mem_free(unresolved);
    if (recovery) jit_mem_free(recovery);
    if (record) jit_mem_free(record);
    mb->invocation_count = 2000;
    jit_monitor_exit(ee, vamo_global_lock);
    return 1;
  }
  // Zeroing leaves the recovery point null, so the record carries no stale jump target when it
  // joins the thread's chain.
  memset(record, 0, sizeof *record);
  memset(unresolved, 0, sizeof *unresolved);

  // The method's call contexts.
  if (auto *head = static_cast<pdata *>(mb->pdata)) {
    auto *root = static_cast<mccinfo *>(head->call_contexts);
    if (root) {
      // The request takes the contexts below the root, while the path count comes from the root
      // itself. Without a root both fields stay as the caller set them.
      if (root->sub) request->call_contexts = root->sub;
      request->n_paths = root->age;
    }
  }

  // The chain record and the compiling mode.
  jit_push_chain_record(ee, record);
  jit_monitor_exit(ee, vamo_global_lock);
  record->method = mb;
  uint32_t old_mode = fi_set_mode(ee, EXEC_COMPILING);

  EntryState st{unresolved, recovery, record, 1};
  int result = 1;

  if (compilation_disabled_globally_and_forever) {
    // Compilation is off for good: the method keeps its interpreter invoker.
    rewrite_mb_invoker(ee, mb);
    // Makes _jit_fast_compile turn away later transfer requests for this method before they get
    // this far.
    mb->jit_flags |= MBJ_NO_XFER;
  } else {
    // Options of the method, and the skip rules: a method they keep interpreted is not
    // pre-resolved either, so that it runs exactly as the interpreter runs it (pre-resolution
    // resolves entries of the method and its callees ahead of their execution).
    jit_monitor_enter(ee, vamo_global_lock);
    activateOptions(cname, mb->name, mb->signature);
    jit_debug_control_fp();
    if (optionsSet[0]) jit_save_request_options(request);
    // Decided once and kept for the locked part, since evaluating the rules again would print
    // their messages twice.
    const bool skip = skipped(mb, xpc);
    jit_monitor_exit(ee, vamo_global_lock);

    // Pre-resolution.
    bool preresolved = true;
    // If pre-resolution fails, the whole locked part is passed over and the result stays 1.
    if (!skip && has_bytecode(mb)) preresolved = preresolve(&st, mb, request, ee) == 0;

    if (preresolved) {
      // The locked part, under the global compile lock.
      jit_monitor_enter(ee, vamo_global_lock);
      bool go_on = true;
      // Asked again because compilation may have been switched off while the lock was released.
      if (compilation_disabled_globally_and_forever) {
        rewrite_mb_invoker(ee, mb);
        mb->jit_flags |= MBJ_NO_XFER;
        go_on = false;
      } else {
        // The options in force are shared, and another request may have activated those of its own
        // method during pre-resolution, so they are set anew.
        activateOptions(cname, mb->name, mb->signature);
        jit_debug_control_fp();
        if (optionsSet[1] && queryOption("break_before")) break_before(mb);
        if (optionsSet[0]) jit_save_request_options(request);
        request->entry_copy = mb->compiled_entry;
      }
      if (go_on) {
        // A skipped method still runs through the outcome step below, which restores its invoker
        // or stops its transfer requests.
        if (skip) {
          // A skip rule applies.
          result = 1;
        } else if (has_code(mb) && (thread_safe_recompile_off() || mb->recompile_requests <= 0)) {
          // Another thread compiled it meanwhile.
          if (xpc == 0) {
            result = 0;
          } else if (transfer_point_at(mb, xpc)) {
            result = 0;
          } else {
            JIT_COMPILE_TRACE(14, TP_NO_XFER_POINT, "%p %p", static_cast<void *>(ee),
                              static_cast<void *>(mb));
            result = 1;
          }
        } else if (remaining_stack(ee) <= 5000) {
          // Too little stack to compile.
          JIT_COMPILE_TRACE(13, TP_LOW_STACK, "%p %p", static_cast<void *>(ee),
                            static_cast<void *>(mb));
          result = 1;
          if (!has_code(mb)) rewrite_mb_invoker(ee, mb);
        } else {
          result = compile_locked(&st, mb, request, ee, xpc, xinfo);
        }
        // Outcome.
        if (result == 0 && !(mb->jit_flags & MBJ_XFER_REGISTERED)) {
          // The body has no transfer points, so later transfer requests could not succeed. This is
          // the usual end of a first ordinary compile, as installation registers transfer points
          // only for a transfer compile.
          mb->jit_flags |= MBJ_NO_XFER;
        } else if (result != 0 && xpc == 0) {
          JIT_COMPILE_TRACE(16, TP_COMPILE_FAILED, "%p %p %s", static_cast<void *>(ee),
                            static_cast<void *>(mb), first_text(request));
          rewrite_mb_invoker(ee, mb);
        } else if (result != 0 && !has_code(mb)) {
          JIT_COMPILE_TRACE(15, TP_XFER_FAILED, "%p %p %s", static_cast<void *>(ee),
                            static_cast<void *>(mb), first_text(request));
          // Reached only for transfer requests, the ordinary ones having been handled above.
          // Further transfers are stopped, but an ordinary call may still get the method compiled.
          mb->jit_flags |= MBJ_NO_XFER;
        }
        if (optionsSet[1] && queryOption("break_after")) {
          setup_debugger(mb, 0);
          jit_after_compile(ee, mb, result);
        }
      }
      // The work memory of the request goes.
      jit_wmem_clean_after_compilation(ee);
      remove_new_work_bufs();
      jit_monitor_exit(ee, vamo_global_lock);
    }
  }

  // The thread leaves compiling mode and drops its chain record.
  fi_set_mode(ee, old_mode);
  record->recovery = nullptr;
  // The thread's chain still points at the record, so it must be taken off before the memory is
  // freed.
  jit_pop_chain_record(ee, record);
  jit_mem_free(record);
  jit_mem_free(recovery);
  jit_mem_free(unresolved);
  return result;
}
