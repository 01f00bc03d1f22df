// The asynchronous frame inspection: starting a walk of a stopped thread (is the stop point safe,
// and which fix-up makes it walkable), reporting its frames, ending it, the one-call walk of
// pev_traverse, the reasons with their texts and counts, the settings, the trace, the traceback
// dump, the summary at exit and the self-test start routine.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/options.h"
#include "host/ras.h"  // jit_pid_fopen
#include "host/registry.h"
#include "host/vamo.h"
#include "runtime/frame_iterator.h"
#include "runtime/pev.h"
#include "runtime/vm_entries.h"

extern "C" {
// Starts on different threads update these counters concurrently, so they change through atomic
// adds; the summary at exit reads them as plain values.
PevStatsT pevStats;
int pev_traceLvl;
int pev_dumpStats;
int pev_dumpStatsZero;
int pev_dumpTBs;
int pev_recNullMBs;
FILE *pev_ofile;
}

namespace {

// Indexed by code - 101, so the order is fixed: entry 0 is PEV_CONTEXT and the eighth is
// PEV_OBSOLETE_JLF (108). A text inserted in the middle would shift the reasons after it.
const char *const kUnsafe[] = {
    "Unsafe context           - no context available (parm/hpi) and current!=target thread",
    "Unsafe cc_lock           - cc chain already locked: target execmode==BYTE",
    "Unsafe cc_lock           - cc chain already locked: target execmode==COMPILING",
    "Unsafe cc_lock           - cc chain already locked: target execmode==JITED",
    "Unsafe Bytecode mode  ",
    "Unsafe Compiling mode    - compiling is unsafe state for intel",
    "Unsafe JITed mode     ",
    "Unsafe Runtime/User code - obsolete jlf (unrecorded jited frames possibly present)",
};
// Same indexing as kUnsafe, but the codes mean other things here: 103 is a busy registry when
// unsafe and an interpreting thread when safe. The table ends at 107.
const char *const kSafe[] = {
    "Safe Synch-style         - no context but current==target thread: skip asynch check",
    "Safe Java-less thread    - Bytecode mode & current_frame is root -ie: prev==0",
    "Safe Bytecode mode",
    "Safe Compiling mode",
    "Safe JITed mode",
    "Safe Runtime/User code   - valid last_frame: JITed mode, not JITed code",
    "Safe Runtime/User code   - fixup last_frame: JITed mode, not JITed code",
};

// Code 108 gives index 7, the last of the eight unsafe texts, but null for the seven safe ones.
// Codes below 101 give a negative index and null as well.
const char *table_text(const char *const *table, size_t n, int code) {
  int i = code - 101;
  return i >= 0 && i < int(n) ? table[i] : nullptr;
}

// Appends to a NUL-terminated text of `size` bytes, never past its end.
void append(char *text, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
void append(char *text, size_t size, const char *format, ...) {
  size_t used = strnlen(text, size);
  // With no room for a further character the text stays as it is. Otherwise vsnprintf gets the
  // remaining bytes including the NUL: with size 16 and 10 used, at most five characters are
  // added.
  if (used + 1 >= size) return;
  va_list ap;
  va_start(ap, format);
  vsnprintf(text + used, size - used, format, ap);
  va_end(ap);
}

void count(uint32_t *counts, int code) {
  // The code may come from outside this component, such as a veto word, so one that would index
  // past the array is dropped. Relaxed order is enough because no other data is published through
  // the counters.
  if (code >= 0 && code <= PEV_MAX_CODE) __atomic_fetch_add(&counts[code], 1, __ATOMIC_RELAXED);
}

// The settings are read on the first start of the process.
void read_settings_once() {
  // A function-local static is initialised once even when several threads arrive together; the
  // others wait until the settings are complete.
  static const bool read = (setDumpTraceOpts(), true);
  (void)read;
}

// A null at any step of the chain gives "?", so the result can go to printf and strcmp without a
// test.
const char *class_name_of(const MethodBlock *mb) {
  return mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "?";
}

}  // namespace

FILE *pev_stream() { return pev_ofile ? pev_ofile : stderr; }

void TR_pev(int level, const char *format, ...) {
  // Levels are cumulative: at setting 2 the messages of levels 1 and 2 appear, and those of level
  // 3 do not.
  if (pev_traceLvl < level) return;
  FILE *out = pev_stream();
  fputs("PEV TRACE: ", out);
  va_list ap;
  va_start(ap, format);
  vfprintf(out, format, ap);
  va_end(ap);
  fflush(stdout);
}

void setDumpTraceOpts() {
  // The option is looked up only when one of the first two optionsSet entries is nonzero;
  // otherwise it counts as absent.
  auto present = [](const char *name) { return optionsSet[0] || optionsSet[1] ? queryOption(name) : 0; };
  auto sub = [&](const char *name) -> const char * {
    // Null covers both an option that is absent and one given without a value, so callers below
    // need a single test.
    const char *text = nullptr;
    return present(name) && querySubOptionStr(name, &text) ? text : nullptr;
  };
  // A missing or unrecognised level leaves tracing off.
  pev_traceLvl = 0;
  if (const char *level = sub("PEV_TRACELVL")) {
    if (strcmp(level, "UNSAFE") == 0) pev_traceLvl = 1;
    else if (strcmp(level, "SAFE") == 0) pev_traceLvl = 2;
    else if (strcmp(level, "DETAIL") == 0) pev_traceLvl = 3;
  }
  pev_dumpStats = present("PEV_DUMPSTATS");
  const char *z = sub("PEV_DUMPSTATS");
  // "Z" makes the summary list reasons with a zero count too; it has no effect unless the summary
  // itself is on.
  pev_dumpStatsZero = pev_dumpStats && z && strcmp(z, "Z") == 0;
  pev_dumpTBs = present("PEV_DUMPTBS");
  pev_recNullMBs = present("PEV_RECNULLMBS");
  // Null stands for standard error. The name "stderr", an absent option and a file that could not
  // be opened all leave it null, and pev_stream makes the substitution.
  FILE *out = nullptr;
  if (const char *name = sub("PEV_OFILE")) {
    if (strcmp(name, "stdout") == 0) out = stdout;
    else if (strcmp(name, "stderr") != 0) out = jit_pid_fopen(name, "w");
  }
  if (pev_ofile && pev_ofile != stdout && pev_ofile != out) fclose(pev_ofile);
  pev_ofile = out;
  // Registration happens at most once, so reading the settings again does not print the summary
  // twice.
  static bool at_exit = false;
  if (pev_dumpStats && !at_exit && vamo_AtExit) {
    at_exit = true;
    vamo_AtExit(dumpSafetyStats);
  }
}

// The code's range picks the source of the text: 201 and above the machine part, 101 to 200 the
// table here, 1 to 100 the VM. A code below 1 leaves the buffer untouched, so callers pass one
// that already holds a string.
void pevJit_FillInErrmsg(char *buffer, int code) {
  if (code >= PEV_MD_PROLOG) {
    const char *text = pevJitmd_unsafe_text(code);
    snprintf(buffer, PEV_MSG_SIZE, "PEV JITpfm %3.3d: %s", code, text ? text : "");
  } else if (code >= 101) {
    const char *text = table_text(kUnsafe, sizeof kUnsafe / sizeof *kUnsafe, code);
    snprintf(buffer, PEV_MSG_SIZE, "PEV JITkiv %3.3d: %s", code, text ? text : "");
  } else if (code >= 1) {
    // The buffer is made an empty string first for the case where the VM offers no text routine,
    // and its last byte is cleared afterwards to bound whatever that routine wrote.
    buffer[0] = '\0';
    if (vamo_pevXe_FillInErrmsg) vamo_pevXe_FillInErrmsg(buffer, code);
    buffer[PEV_MSG_SIZE - 1] = '\0';
  }
}

const char *getSafeStr(int code) {
  if (code >= PEV_MD_PROLOG) return pevJitmd_safe_text(code);
  return table_text(kSafe, sizeof kSafe / sizeof *kSafe, code);
}

void pevJit_FillInOKmsg(char *buffer, int code) {
  // The VM's range has no safe texts, so the buffer keeps what the caller put there.
  if (code < 101) return;
  const char *text = getSafeStr(code);
  snprintf(buffer, PEV_MSG_SIZE, code >= PEV_MD_PROLOG ? "PEV JITpfm %3.3d: %s" : "PEV JITkiv %3.3d: %s", code,
           text ? text : "");
}

void pevJit_register_safe(PevTraversalT *t, int code) {
  // Verdict 1 is what makes pev_init set up the iterator and pev_infoNext hand out frames.
  t->verdict = 1;
  count(pevStats.safe, code);
  // The text serves the trace alone, so it is not built at lower levels; the unsafe counterpart
  // always builds its message.
  if (pev_traceLvl >= 2) {
    char text[PEV_MSG_SIZE] = "";
    pevJit_FillInOKmsg(text, code);
    TR_pev(2, "%s\n%s\n", text, t->trace ? t->trace : "");
  }
}

void pevJit_register_unsafe(PevTraversalT *t, int code) {
  t->verdict = 0;
  count(pevStats.unsafe, code);
  t->error_code = uint32_t(code);
  char reason[PEV_MSG_SIZE] = "";
  pevJit_FillInErrmsg(reason, code);
  // The message is stored whatever the trace level, because pev_traverse copies it into the
  // caller's record. The reason comes first, so truncation at PEV_MSG_SIZE cuts the trace line
  // before it.
  snprintf(t->message, PEV_MSG_SIZE, "%s\n%s", reason, t->trace ? t->trace : "");
  TR_pev(1, "%s\n", t->message);
}

extern "C" {

// Returns 0 when the walk may begin and 2 when it is refused; t->target must be set beforehand.
// After a 0 the registry's read lock may still be held, so the caller has to reach pev_term,
// directly or by running pev_infoNext to its end.
int pev_init(PevTraversalT *t, void *context) {
  ExecEnv *target = t->target;
  JavaFrame *current = target->current_frame;
  const uint32_t mode = target->exec_mode;
  void *head = target->jlf_head;
  ExecEnv *self = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  char trace[PEV_TRACE_SIZE] = "";
  // The state is reset field by field because the same traversal may be reused; a stale flag would
  // make pev_term undo a fix-up or release a lock that this start never took.
  t->error_code = 0;
  t->message[0] = '\0';
  t->verdict = 0;
  t->terminated = 0;
  t->runtime_fixup = 0;
  t->jited_fixup = 0;
  t->glue_checked = 0;
  t->lock_held = 0;
  t->frame_count = 0;
  t->fix.flags = 0;
  // Points at a buffer on this stack frame, so the register functions can quote the trace line; it
  // must be cleared again before returning.
  t->trace = trace;
  uint32_t start = __atomic_add_fetch(&pevStats.starts, 1, __ATOMIC_RELAXED);
  read_settings_once();
  if (pev_traceLvl > 0)
    append(trace, sizeof trace, "Trace #%6d targetee=%p, exec_mode=%2X, current_frame=%p, jit_last_frame=%p, pc=",
           int(start), static_cast<void *>(target), mode, static_cast<void *>(current), head);

  // A context passed by the caller takes precedence; the VM is asked only when there is none.
  if (!context && vamo_sysThreadGetContext) context = vamo_sysThreadGetContext(ee_sys(target));
  if (!context) {
    if (pev_traceLvl > 0) append(trace, sizeof trace, "     n/a");
    // A thread walking itself is not stopped at an arbitrary instruction, so it needs neither the
    // context nor the lock. Another thread without a context cannot be judged.
    if (target == self) pevJit_register_safe(t, PEV_CONTEXT);
    else pevJit_register_unsafe(t, PEV_CONTEXT);
  } else {
    const uint64_t pc = pevJitmd_getPCfromContext(context);
    if (pev_traceLvl > 0) append(trace, sizeof trace, "%p", reinterpret_cast<void *>(pc));
    // The lock is tried, not waited for: if it is busy the start is refused, with the reason
    // chosen by the target's mode.
    if (!cc_try_read_lock_md(self)) {
      pevJit_register_unsafe(t, mode == EXEC_INTERPRETING ? PEV_LOCK_BYTE
                                : mode == EXEC_COMPILING  ? PEV_LOCK_COMPILING
                                                          : PEV_LOCK_JITED);
    } else {
      t->lock_held = 1;
      // The veto is tested before the mode, so it overrides every mode, and its nonzero value is
      // itself the reason code.
      if (uint32_t veto = pevJit_checkAndFixup_gluecode(t, context)) {
        pevJit_register_unsafe(t, int(veto));
      } else if (mode == EXEC_INTERPRETING) {
        // With no current frame, or a root frame without a predecessor, the thread has no Java
        // frames to report and 102 is recorded; otherwise 103.
        pevJit_register_safe(t, current && current->prev ? PEV_LOCK_COMPILING : PEV_LOCK_BYTE);
      } else if (mode == EXEC_COMPILING) {
        pevJit_register_safe(t, PEV_LOCK_JITED);
      } else if (mode == EXEC_COMPILED) {
        // The lookup relies on the read lock taken above. A hit means the thread stopped inside
        // committed compiled code, whose frame may be half built or half removed at that pc.
        if (cc_info *record = search_committed_code0(reinterpret_cast<void *>(pc))) {
          // Set before the attempt, so that pev_term calls the matching undo even if this start
          // turns out unsafe.
          t->jited_fixup = 1;
          if (pevJitmd_checkAndFixup_jitedcode(t, context, record) == 2) pevJit_register_unsafe(t, PEV_FIXUP_RUNTIME);
          else pevJit_register_safe(t, PEV_JITED);
        } else if (head != target->mmi_jlf) {
          // c_invokerFromMMI stores the list head in mmi_jlf when the interpreter enters compiled
          // code. A different head now means a record was added since, and the walk can start from
          // it.
          pevJit_register_safe(t, PEV_OWN_JLF);
        } else {
          // The head is unchanged since that entry, so no record describes the compiled frames and
          // one has to be supplied; if that fails they would be missed, and the start is unsafe.
          t->runtime_fixup = 1;
          if (pevJitmd_fixup_runtime(t, context)) pevJit_register_safe(t, PEV_FIXUP_RUNTIME);
          else pevJit_register_unsafe(t, PEV_OBSOLETE_JLF);
        }
      }
      // Set for every mode once the check has run, so pev_term pairs it with its undo.
      t->glue_checked = 1;
    }
  }

  // Refusal is the default, which also covers a mode that none of the branches above recognises.
  int result = 2;
  if (t->verdict == 1) {
    // The iterator is set up after the fix-ups because they may push the temporary record it
    // starts from.
    fi_init(target, &t->it);
    if (pev_dumpTBs) dumpTracebackHdr(t);
    result = 0;
  } else if (t->lock_held) {
    // A refused start leaves nothing applied or held.
    cc_read_unlock_md(self);
    t->lock_held = 0;
  }
  // The buffer dies with this call.
  t->trace = nullptr;
  return result;
}

// May be called more than once: the terminated flag guards the dump and the undo calls, and
// lock_held guards the release. The undo calls come before the release, so they run while the
// registry is still locked.
void pev_term(PevTraversalT *t) {
  if (!t->terminated) {
    t->terminated = 1;
    if (pev_dumpTBs) dumpTracebackEnd(t);
    if (t->runtime_fixup) pevJitmd_undoAnyFixups_runtime(t);
    if (t->jited_fixup) pevJitmd_undoAnyFixups_jitedcode(t);
    if (t->glue_checked) pevJit_undoAnyFixups_gluecode(t);
    TR_pev(3, ">>>>> frameCount=%2d\n", int(t->frame_count));
  }
  if (t->lock_held) {
    // The lock is released in the name of the calling thread, so a walk has to end on the thread
    // that started it.
    cc_read_unlock_md(vamo_EE ? vamo_EE() : nullptr);
    t->lock_held = 0;
  }
}

// Returns 0 with a frame in mb, pc and compiled, 1 at the end and 2 when the start was not safe.
// Reaching the end terminates the walk itself, and further calls keep returning 1.
int pev_infoNext(PevTraversalT *t) {
  if (t->verdict != 1) return 2;
  if (t->terminated) return 1;
  if (!fi_more(&t->it)) {
    pev_term(t);
    return 1;
  }
  t->mb = fi_method(&t->it);
  t->pc = fi_lastpc(&t->it);
  t->compiled = uint32_t(fi_is_JIT_frame(&t->it));
  // Counted before the dump, which prints the count as the frame's number, so the newest frame is
  // 1.
  t->frame_count++;
  if (pev_dumpTBs) dumpTracebackFrame(t);
  // The iterator advances last, since the dump above still reads the current frame from it.
  fi_prev(&t->it);
  return 0;
}

// Returns 0 for a complete walk, 1 when the entries ran out and 2 when the start was refused, with
// the error code and message copied. No context is passed, so pev_init has to obtain it from the
// VM.
int pev_traverse(PevTraverseT *record) {
  record->count = 0;
  record->error_code = 0;
  PevTraversalT t{};
  t.target = record->target;
  if (pev_init(&t, nullptr) != 0) {
    record->error_code = t.error_code;
    memcpy(record->message, t.message, PEV_MSG_SIZE);
    // Needed after a refusal too: pev_init released the lock but left its fix-up flags set, and
    // the undo calls are made here.
    pev_term(&t);
    return 2;
  }
  int r;
  while ((r = pev_infoNext(&t)) == 0) {
    // Frames without a method are neither stored nor counted unless the setting asks for them.
    if (!t.mb && !pev_recNullMBs) continue;
    // Capacity 0 asks for the number of frames, which lets a caller size the record before a
    // second call.
    if (record->capacity == 0) {
      record->count++;
      continue;
    }
    // Tested when a further frame exists, not when the last entry is filled: with capacity 2, two
    // frames return 0, and a third returns 1 with two entries stored.
    if (record->count >= record->capacity) {
      pev_term(&t);
      return 1;
    }
    PevFrameEntry &e = pev_entries(record)[record->count++];
    e.mb = t.mb;
    e.pc = t.pc;
    e.compiled = t.compiled;
  }
  pev_term(&t);
  return r == 1 ? 0 : 2;
}

}  // extern "C"

// ---- The traceback dump --------------------------------------------------------------------------

void dumpTracebackHdr(PevTraversalT *t) {
  FILE *out = pev_stream();
  const char *const *md = pevJitmd_getFtFieldHdrs();
  fprintf(out, "=== Traceback start: targetee = %16p\n", static_cast<void *>(t->target));
  fprintf(out, "   NB: in following traceback, lowest numbered frame is newest\n");
  fprintf(out, "   nn) method name\n");
  fprintf(out, "       kiv :%16.16s %16.16s %16.16s %16.16s %16.16s\n", "frame_type", "frame_id", "last__pc",
          "mb_addr", "ft__addr");
  // Names the second row of each frame; the 16-character columns match those dumpTracebackFrame
  // prints.
  fprintf(out, "       ftmd:%16.16s %16.16s %16.16s %16.16s\n", md[0], md[1], md[2], md[3]);
}

void dumpTracebackFrame(PevTraversalT *t) {
  FILE *out = pev_stream();
  const MethodBlock *mb = t->mb;
  if (mb) fprintf(out, "   %2d) %s.%s\n", int(t->frame_count), class_name_of(mb), mb->name);
  else fprintf(out, "   %2d) **dummy/pseudo**\n", int(t->frame_count));
  // The row shows the iterator's address under ft__addr, and must be printed before pev_infoNext
  // moves on.
  fprintf(out, "            %16.16s %16p %16p %16p %16p\n", pevJitmd_getFtFrameType(&t->it),
          reinterpret_cast<void *>(fi_GetID(&t->it)), t->pc, static_cast<const void *>(mb),
          static_cast<void *>(&t->it));
  uint64_t f[4];
  pevJitmd_getFtFields(&t->it, f);
  fprintf(out, "            %16p %16p %16p %16p\n", reinterpret_cast<void *>(f[0]), reinterpret_cast<void *>(f[1]),
          reinterpret_cast<void *>(f[2]), reinterpret_cast<void *>(f[3]));
}

void dumpTracebackEnd(PevTraversalT *t) {
  FILE *out = pev_stream();
  fprintf(out, "=== Traceback end\n");
  fprintf(out, "   - frameCount = %16d  errcode       =%3d\n", int(t->frame_count), int(t->error_code));
  // A refused start that is ended through pev_term also gets here, and then the reason is printed.
  if (t->error_code) fprintf(out, "   - errmsg     = %s\n", t->message);
}

// ---- The summary at exit -------------------------------------------------------------------------

namespace {

// A zero base gives 0 instead of a division by zero, as when no walk was ever started.
float percent(uint32_t n, uint32_t base) { return base ? float(n) * 100.0f / float(base) : 0.0f; }

// These are the codes the summary prints; others are still counted, and those up to 108 enter the
// total.
bool listed_unsafe(int code) {
  return (code >= 1 && code <= 4) || (code >= 101 && code <= 108) || (code >= 201 && code <= 204);
}
bool listed_safe(int code) { return (code >= 101 && code <= 107) || (code >= 201 && code <= 206); }

// One half of the summary: the listed codes with a count (or every one with "Z"), the total
// after the last code of this component and then the machine part's codes.
void print_reason_counts(FILE *out, const char *kind, const uint32_t *counts, bool (*listed)(int),
                         void (*text_of)(char *, int), int last_own, uint32_t total) {
  fprintf(out, "\n=== PEV Summary: %s traversal starts ====\n", kind);
  char text[PEV_MSG_SIZE];
  for (int c = 0; c <= PEV_MAX_CODE; c++) {
    if (!listed(c)) continue;
    if (counts[c] || pev_dumpStatsZero) {
      // Cleared for each code, because a text routine may leave the buffer untouched and the
      // previous reason would be repeated.
      text[0] = '\0';
      text_of(text, c);
      fprintf(out, "%8d/%5.1f%% times => %s\n", int(counts[c]), double(percent(counts[c], pevStats.starts)), text);
    }
    // Stands outside the count test, so the total line appears even when the last code never
    // occurred; that code must be a listed one.
    if (c == last_own) {
      fprintf(out, "%8d* Total (excluding supplemental/pfm)\n", int(total));
      fprintf(out, "------ supplemental/pfm %s stats (if any): jited/runtime cases\n", kind);
    }
  }
}

}  // namespace

void dumpSafetyStats() {
  FILE *out = pev_stream();
  const PevStatsT &s = pevStats;
  uint32_t safe_total = 0, unsafe_total = 0;
  // The sums stop before the machine part's codes, which the summary treats as supplemental to the
  // reasons counted here.
  for (int c = 0; c <= 107; c++) safe_total += s.safe[c];
  for (int c = 0; c <= 108; c++) unsafe_total += s.unsafe[c];
  print_reason_counts(out, "unsafe", s.unsafe, listed_unsafe, pevJit_FillInErrmsg, 108, unsafe_total);
  print_reason_counts(out, "safe  ", s.safe, listed_safe, pevJit_FillInOKmsg, 107, safe_total);
  fprintf(out, "\n=== PEV Summary: Overall safety\n");
  fprintf(out, "%8d/%8d safe vs total attempts (%5.1f%%)\n", int(safe_total), int(s.starts),
          double(percent(safe_total, s.starts)));
  // Self-walks (101) and threads without Java frames (102) are left out. With 10 safe starts, two
  // of 101, one of 102, and 3 unsafe, real is 7 and the line shows 7 of 10, 70.0%.
  uint32_t real = safe_total - s.safe[101] - s.safe[102];
  fprintf(out, "%8d/%8d safe vs real  attempts (%5.1f%%) -ie: excl. java-less & synch-style\n\n", int(real),
          int(real + unsafe_total), double(percent(real, real + unsafe_total)));
  fflush(out);
}

// ---- The self-test start routine -----------------------------------------------------------------
// Installed in place of pev_init for two test programs: a parent thread in pevDeps.trial and a
// child in adBeCounted.waitToBeCounted (suspend scenario) or .abend / .divByZero (abend scenario),
// each stopped with a marker word on its stack near the stack pointer.

namespace {

constexpr uint32_t kStackMarker = 0xafafdeed;
// Counted in 32-bit words, so the search covers 4096 bytes upward from the stack pointer.
constexpr int kMarkerWords = 1024;

// Gathers what separate starts have observed, since parent and child are inspected in different
// calls. Flags are set and never cleared; passed keeps the success line from being printed twice.
struct DepsState {
  bool child_seen, parent_seen, abend, passed;
};
DepsState deps;

// The stopped method: 0 unrecognised, 1 the parent, 2 the child of the suspend scenario, 3 the
// child of the abend scenario.
int recognise(const MethodBlock *mb) {
  const char *cls = class_name_of(mb);
  // An empty name stands in for a missing one, so the comparisons below simply fail.
  const char *name = mb && mb->name ? mb->name : "";
  if (strcmp(cls, "pevDeps") == 0 && strcmp(name, "trial") == 0) return 1;
  if (strcmp(cls, "adBeCounted") == 0) {
    if (strcmp(name, "waitToBeCounted") == 0) return 2;
    if (strcmp(name, "abend") == 0 || strcmp(name, "divByZero") == 0) return 3;
  }
  return 0;
}

}  // namespace

// Checks that the stop context is good but never starts a walk: each path returns 2, as a refused
// pev_init does.
extern "C" int pev_init_deps(PevTraversalT *t, void *context) {
  static const bool first = [] {
    read_settings_once();
    if (vamo_AtExit) vamo_AtExit(check_pevDep);
    return true;
  }();
  (void)first;
  FILE *out = pev_stream();
  ExecEnv *target = t->target;
  ExecEnv *self = static_cast<ExecEnv *>(vamo_EE ? vamo_EE() : nullptr);
  t->verdict = 0;
  // Marked as already ended, with no lock held, so a pev_term by the caller does nothing.
  t->terminated = 1;
  t->lock_held = 0;
  t->frame_count = 0;
  uint32_t start = __atomic_add_fetch(&pevStats.starts, 1, __ATOMIC_RELAXED);
  if (!context && vamo_sysThreadGetContext) context = vamo_sysThreadGetContext(ee_sys(target));
  TR_pev(3, "Start pev_init_deps\n");
  if (pev_traceLvl >= 3) {
    fprintf(out, "Trace #%6d targetee=%p, exec_mode=%2X, current_frame=%p, jit_last_frame=%p, pc/sp=", int(start),
            static_cast<void *>(target), target->exec_mode, static_cast<void *>(target->current_frame),
            target->jlf_head);
    if (context) {
      fprintf(out, "%p/%p\n", reinterpret_cast<void *>(pevJitmd_getPCfromContext(context)),
              reinterpret_cast<void *>(pevJitmd_getSPfromContext(context)));
      pevJitmd_printContext(context, out);
    } else {
      fprintf(out, "%p/%p\n", nullptr, nullptr);
    }
  }
  if (!context) {
    fprintf(out, "\nNull context returned from hpi\n");
    return 2;
  }
  if (!cc_try_read_lock_md(self)) {
    fprintf(out, "CC_READ_LOCK is *NOT* AVAILABLE()\n");
    return 2;
  }
  const uint64_t pc = pevJitmd_getPCfromContext(context);
  cc_info *record = search_committed_code0(reinterpret_cast<void *>(pc));
  // The method is taken from the record while the lock is held; after the release the record is
  // only compared with null.
  MethodBlock *mb = record ? record->mb : nullptr;
  cc_read_unlock_md(self);
  if (!record) {
    fprintf(out, "PC does not match any jitted code\n");
    return 2;
  }
  fprintf(out, "Class.Method = %s.%s\n", class_name_of(mb), mb && mb->name ? mb->name : "?");
  int who = recognise(mb);
  if (who == 0) {
    fprintf(out, "PC does not match expected jitted code.\n");
    return 2;
  }
  const auto *sp = reinterpret_cast<const uint32_t *>(pevJitmd_getSPfromContext(context));
  // Distance 0 is a valid hit at the stack pointer itself, so -1 marks a failed search.
  int distance = -1;
  for (int i = 0; i < kMarkerWords; i++) {
    if (sp[i] == kStackMarker) {
      distance = i;
      break;
    }
  }
  if (distance < 0) {
    fprintf(out, "Marker missing from stack (checked first 1024 words from SP).\n");
    return 2;
  }
  fprintf(out, "Valid suspend: spMarker distance=%d (words from SP)\n", distance);
  if (who == 1) {
    deps.parent_seen = true;
  } else {
    deps.child_seen = true;
    if (who == 3) deps.abend = true;
  }
  // The abend scenario needs both threads seen, in either order, so the test runs after each valid
  // stop and succeeds at the one that completes the pair.
  if (deps.abend && deps.child_seen && deps.parent_seen && !deps.passed) {
    deps.passed = true;
    if (pev_traceLvl > 0) {
      fprintf(out, "pevDeps: Child and Parent traced in abend/signal scenario with good context\n");
      fprintf(out, "pevDeps: -- good context: PC in correct method; stack marker near SP\n");
    }
    fprintf(out, "pevDeps: Testcase PASS! (abend)\n");
  }
  fflush(out);
  return 2;
}

// Runs at exit because the suspend scenario passes when the child was seen and the parent was not,
// and that absence is certain only at the end.
void check_pevDep() {
  FILE *out = pev_stream();
  // The abend success was already reported when it happened.
  if (deps.passed) return;
  if (!deps.abend && deps.child_seen && !deps.parent_seen) {
    fprintf(out, "pevDeps: Child and not parent traced in suspend scenario with good context\n");
    fprintf(out, "pevDeps: -- good context: PC in correct method; stack marker near SP\n");
    fprintf(out, "pevDeps: Testcase PASS! (suspend)\n");
  } else {
    if (pev_traceLvl > 0) {
      const char *why = deps.abend ? (deps.child_seen ? "Abend/signal scenario & parent not suspended"
                                                      : "Abend/signal scenario & child not interrupted")
                                   : (deps.child_seen ? "Suspend scenario & parent unexpectedly suspended"
                                                      : "Suspend scenario & child not suspended");
      fprintf(out, "%s\n", why);
    }
    fprintf(out, "Testcase FAIL!\n");
  }
  fflush(out);
}
