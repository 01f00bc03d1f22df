// Exception dispatch over the compiled frames of a thread, and the raise sequence's C side.
#include "runtime/exception_dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/link_vector.h"  // jit_jvmpi_internal_flags
#include "host/registry.h"
#include "host/startup.h"  // JIT_UtActive, JIT_UtModuleInfo
#include "host/vamo.h"
#include "raise_context.h"
#include "runtime/catch_lookup.h"
#include "runtime/committed_code_cache.h"
#include "runtime/compile_glue.h"  // fi_set_mode
#include "runtime/exception_create.h"
#include "runtime/frame_iterator.h"
#include "runtime/invokers.h"
#include "runtime/trap_decode.h"
#include "runtime/trap_handler.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kSavedGprs = 0xfffc0000u;  // r18-r31
constexpr uint32_t kSavedFprs = 0xffffc000u;  // f14-f31

// Trace point of a dispatch that starts with a stack overflow in a prologue.
constexpr int kTraceStackOverflow = 22;
constexpr uint32_t kTraceStackOverflowId = 0x0380d8;
const char kTraceStackOverflowSpec[] = "\x08\x08";  // thread, exception class

bool has_save_slots(const cc_info *record) { return record->n_gpr != 0 || record->n_fpr != 0; }

uint64_t load64(uint64_t address) { return *reinterpret_cast<const uint64_t *>(address); }

void trace_stack_overflow(ExecEnv *ee, ClassBlock *cls) {
  const uint8_t active = JIT_UtActive[kTraceStackOverflow];
  if (!active || !JIT_UtModuleInfo.trace) return;
  JIT_UtModuleInfo.trace(nullptr, (kTraceStackOverflowId << 8) | active, kTraceStackOverflowSpec, ee, cls);
}

// A shrink-wrap entry of committed code: the registers held in their save slots over a code range.
struct ShrinkWrapRange {
  uint32_t gprs;
  uint32_t fprs;
  uint64_t start;
  uint64_t end;  // exclusive
};
static_assert(sizeof(ShrinkWrapRange) == 24);

// The shrink-wrap entry whose range holds pc, or null (entries sorted by address).
const ShrinkWrapRange *shrink_wrap_entry(const cc_info *record, uint64_t pc) {
  const auto *entries = reinterpret_cast<const ShrinkWrapRange *>(record->csr_entries);
  uint32_t low = 0, high = entries ? record->n_csr : 0;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    const ShrinkWrapRange &e = entries[mid];
    if (e.start > pc) high = mid;
    else if (pc >= e.end) low = mid + 1;
    else return &e;
  }
  return nullptr;
}

// The frame walk's view of the frame just left.
struct Previous {
  MethodBlock *mb;
  const cc_info *record;
  uint64_t frame_pointer;
  uint64_t pc;
  bool unstarted;
};

}  // namespace

void restore_callee_saved_regs_to_context(MethodBlock *, const cc_info *record, uint64_t fp, uint64_t pc,
                                          TrapRegs *signal_context, RaiseContextT *raise_context,
                                          uint64_t *mask) {
  if (record->code_flags & CCI_CODE_NO_FRAME) return;
  const uint32_t gprs = record->gpr_mask & kSavedGprs, fprs = record->fpr_mask & kSavedFprs;
  uint32_t copy_gprs = gprs, copy_fprs = fprs;
  if (const ShrinkWrapRange *e = shrink_wrap_entry(record, pc)) {
    copy_gprs = e->gprs & gprs;
    copy_fprs = e->fprs & fprs;
  }
  const int64_t offset = static_cast<int64_t>(record->frame_word1) - static_cast<int64_t>(record->frame_word0);
  const uint64_t base = fp + static_cast<uint64_t>(offset & ~int64_t(7));
  const int f_low = fprs ? __builtin_ctz(fprs) : 32;
  for (int n = f_low; n < 32; n++) {
    if (!(copy_fprs & (1u << n))) continue;
    const uint64_t value = load64(base + 8 * uint64_t(n - f_low));
    if (signal_context) signal_context->fpr[n] = value;
    else raise_context->fpr[n - 14] = value;
    *mask |= restore_mask_fpr(n);
  }
  const uint64_t gpr_base = base + 8 * uint64_t(32 - f_low);
  for (int n = 18; n < 32; n++) {
    if (!(copy_gprs & (1u << n))) continue;
    const uint64_t value = load64(gpr_base + 8 * uint64_t(__builtin_popcount(gprs & ((1u << n) - 1))));
    if (signal_context) signal_context->gpr[n] = value;
    else raise_context->gpr[n - 18] = value;
    *mask |= restore_mask_gpr(n);
  }
}

int Release_monitor(ExecEnv *ee, uint64_t fp, MethodBlock *, uint64_t pc, const cc_info *record,
                    uint32_t depth, int first) {
  if (!record) return 1;
  return release_nested_sync_on_a_frame(ee, fp - 16, first ? pc - 4 : pc, record, depth, first != 0);
}

uint64_t _vamo_catch_exception(ExecEnv *ee, ClassBlock *cls, uint64_t *stack_pointer,
                               uint64_t *frame_pointer, uint32_t *first, uint32_t *compiled,
                               uint32_t *needs_object, uint32_t *clear_pending, TrapRegs *signal_context,
                               RaiseContextT *raise_context, uint64_t *mask, uint64_t *code) {
  // 1. The throw position: the trap, or the call of the raise sequence. With code 0x2000 the trap
  // path has made it LR - 1, so the word is read unaligned.
  const uint64_t pc0 = signal_context ? signal_context->nip : raise_context->return_address - 4;
  *first = 1;
  *needs_object = 1;
  *clear_pending = 0;
  FrameIteratorT it;
  fi_init(ee, &it);
  // 2. A stack overflow in a prologue: the half-built frame is neither searched, nor unlocked, nor
  // restored from.
  uint32_t word0;
  memcpy(&word0, reinterpret_cast<const void *>(pc0), sizeof word0);
  bool unstarted = word0 == kStackCheckWord;
  if (unstarted) trace_stack_overflow(ee, cls);
  Previous prev{};
  // 3. The compiled frames, innermost first.
  while (fi_more(&it)) {
    MethodBlock *mb = fi_method(&it);
    if (!mb) break;
    if (fi_is_inlined_method(&it)) {  // a.
      fi_prev(&it);
      continue;
    }
    const uint64_t lastpc = reinterpret_cast<uint64_t>(fi_lastpc(&it));
    const cc_info *record = search_cached_committed_code0(reinterpret_cast<void *>(lastpc));  // b.
    // Only compiled frames are searched; their walk ends at the invoker (j).
    if ((fi_GetID(&it) & 3) != 1 || !record) break;
    if (!*first && !prev.unstarted && has_save_slots(prev.record))  // c.
      restore_callee_saved_regs_to_context(prev.mb, prev.record, prev.frame_pointer, prev.pc,
                                           signal_context, raise_context, mask);
    const uint64_t pc = lastpc - 4;  // d.
    const uint64_t frame = fi_getframe(&it);
    *frame_pointer = frame;
    bool released = true, replaced = false, found = false;
    if (!unstarted && record->handlers) {  // e.
      const int32_t try_id = getTryID(pc, record->handlers);
      if (try_id >= 0) {
        void *before = ee->pending_object;
        uint64_t depth = 0;
        const uint64_t handler = testCatcher(ee, try_id, record->handlers, 0, cls, needs_object, &depth);
        if (handler != CATCH_NONE) {  // f.
          found = true;
          *clear_pending = 1;
          *stack_pointer = frame + (-static_cast<uint64_t>(record->frame_word0) & ~uint64_t(7));
          *compiled = 1;
          const int f = exception_index(*code) == EXC_PENDING_AFTER_CALL ? 0 : static_cast<int>(*first);
          if (Release_monitor(ee, frame, mb, lastpc, record, static_cast<uint32_t>(depth), f)) return handler;
          // The exit replaced the exception: this frame is unwound after all. The levels above the
          // handler's depth have been exited; the ones below it go too.
          release_levels(ee, frame - 16, static_cast<uint32_t>(depth), static_cast<uint32_t>(depth));
          released = false;
          *needs_object = 1;
          *clear_pending = 0;
        } else {
          // A catch class that could not be loaded left its error pending in place of the
          // exception: that error is what is dispatched on from here.
          replaced = ee->pending_object != before;
        }
      }
    }
    if (!unstarted && !found && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT)))  // g.
      released = Release_monitor(ee, frame, mb, lastpc, record, 0, static_cast<int>(*first)) && released;
    if (!released || replaced) {  // h.
      *code = EXC_PENDING;
      cls = createExceptionClass(EXC_PENDING, ee, nullptr, pc);
    }
    if (jit_jvmpi_internal_flags & 0x1) vamo_jvmpi_method_exit(ee, mb);  // i.
    if (fi_is_caller_invokerFromMMI(&it)) {  // j.
      if (!unstarted && has_save_slots(record))
        restore_callee_saved_regs_to_context(mb, record, frame, pc, signal_context, raise_context, mask);
      *compiled = 0;
      *stack_pointer = frame;
      *frame_pointer = load64(frame - 8);
      return reinterpret_cast<uint64_t>(invokerFromMMI_callpoint);
    }
    prev = Previous{mb, record, frame, pc, unstarted};  // k.
    unstarted = false;
    fi_prev(&it);
    *first = 0;
  }
  // 4. Every compiled activation is entered through the invoker, whose return point ends the walk;
  // a walk that runs out without it has nowhere to resume.
  fprintf(stderr, "exception dispatch: no resume point (pc %p)\n", reinterpret_cast<void *>(pc0));
  abort();
}

extern "C" uint64_t JITRaiseException(RaiseContextT *context, ExecEnv *ee, uint64_t code, uint64_t p1,
                                      uint64_t p2, uint64_t p3) {
  uint64_t mask = 0;
  ClassBlock *cls = createExceptionClass(code, ee, nullptr, 0);
  uint64_t sp = 0, fp = 0;
  uint32_t first = 0, compiled = 0, needs_object = 0, clear_pending = 0;
  const uint64_t resume = _vamo_catch_exception(ee, cls, &sp, &fp, &first, &compiled, &needs_object,
                                                &clear_pending, nullptr, context, &mask, &code);
  uint64_t result = 0;
  if (needs_object) {
    createExceptionDetailMsg(static_cast<uint32_t>(code), ee, cls, nullptr, static_cast<int64_t>(p1),
                             static_cast<int64_t>(p2), static_cast<int64_t>(p3));
    result = reinterpret_cast<uint64_t>(ee->pending_object);
  }
  if (clear_pending) ee->pending_exception = 0;
  context->result = result;
  context->resume = resume;
  context->stack_pointer = sp;
  context->frame_pointer = fp;
  fi_set_mode(ee, compiled);
  return mask | 0x100000000ull;
}
