// The frame iterator: interpreter frames, compiled frames and inlined-method pseudo frames as one
// sequence, and the thread queries of the newest frame.
#include "runtime/frame_iterator.h"

#include <cassert>

#include "host/pipeline.h"  // sfs_entry: the inlined-frame records
#include "host/registry.h"
#include "minfo.h"
#include "runtime/committed_code_cache.h"
#include "runtime/inlined_frames.h"
#include "runtime/invokers.h"

namespace {

uint64_t word_at(uint64_t address) { return *reinterpret_cast<const uint64_t *>(address); }

// The pc of the method at compiled position F, and that method's own frame pointer.
uint64_t pc_at(uint64_t F) { return word_at(F - 16); }
uint64_t frame_pointer_at(uint64_t F) { return word_at(F - 8); }

cc_info *code_at(uint64_t pc) { return search_cached_committed_code0(reinterpret_cast<void *>(pc)); }

// The innermost inlined method recorded at call site pc of `record`, or null.
sfs_entry *inlined_at_call(const cc_info *record, uint64_t pc) {
  // A null record, or one without an inlined-method table, means there is nothing to look up, so
  // the call site counts as belonging to the compiled method itself.
  if (record == nullptr || record->cp2imf == nullptr) return nullptr;
  return static_cast<sfs_entry *>(search_inlined_method_frame_info(record->cp2imf, record, pc));
}

// Writes every field except the thread, so the one fi_init set survives all later steps; the
// FI_COMPILING case below still reads it.
void store(FrameIteratorT *it, uint64_t kind, JavaFrame *jf, uint64_t F, void *record,
           void *imf) {
  it->kind = kind;
  it->frame = jf;
  it->position = F;
  it->cc = record;
  it->inlined = imf;
}

bool on_compiled_position(const FrameIteratorT *it) {
  return it->kind == FI_COMPILED || it->kind == FI_INLINED;
}

JitLastFrame *jlf_head(const ExecEnv *ee) { return static_cast<JitLastFrame *>(ee->jlf_head); }

}  // namespace

extern "C" {

int is_invoker_jitf(uint64_t F) {
  return pc_at(F) == reinterpret_cast<uint64_t>(invokerFromMMI_callpoint) ? 1 : 0;
}

// Each round either stores a position and returns, or changes kind, jf or F and goes round again.
// One step can thus cross several boundaries: from the invoker's return point to an interpreter
// frame, and, if that one is a tagged link, straight on to the next run of compiled frames.
void fi_adjust_frame(FrameIteratorT *it, uint64_t kind, JavaFrame *jf, uint64_t F, void *imf) {
  for (;;) {
    switch (kind) {
      case FI_COMPILED: {
        // The invoker's return point: the compiled frames end here, the interpreter frame that
        // called the invoker comes next (not the frame the invoker pushed).
        if (is_invoker_jitf(F)) {
          // jf has stayed the same through the whole compiled run, so its prev is the way out.
          // After fi_set to a compiled identity jf is null and stays null, which ends the walk.
          jf = jf ? jf->prev : nullptr;
          kind = FI_INTERPRETED;
          continue;
        }
        uint64_t pc = pc_at(F);
        cc_info *record = code_at(pc);
        // Every position a walk reaches holds a return address into registered code.
        assert(record != nullptr);
        sfs_entry *inner = inlined_at_call(record, pc);
        store(it, inner ? FI_INLINED : FI_COMPILED, jf, F, record, inner);
        return;
      }
      case FI_INTERPRETED:
        // A method-less frame tagged in profinfo links to compiled frames at F.
        if (jf && jf->mb == nullptr && (jf->profinfo & 3)) {
          // The two tag bits must go before the word serves as an address: 0x5001 becomes position
          // 0x5000. jf stays at the link frame, which is not reported itself; it is needed later
          // to leave the compiled run through its prev.
          F = jf->profinfo & ~uint64_t(3);
          kind = FI_COMPILED;
          continue;
        }
        // jf may be null here. That is the normal end of a walk, which fi_more reports as 0.
        store(it, FI_INTERPRETED, jf, 0, nullptr, nullptr);
        return;
      case FI_INLINED: {
        // imf encloses the pseudo frame just left: an inlined method while it has an enclosing
        // record itself, else the record of the compiled method.
        auto *outer = static_cast<sfs_entry *>(imf);
        // Pseudo frames share F with their compiled frame. With C inlined in B and B in A, a call
        // in C yields C, then B, then A: the record without a parent stands for A and is stored as
        // FI_COMPILED.
        if (outer && outer->parent) store(it, FI_INLINED, jf, F, it->cc, outer);
        else store(it, FI_COMPILED, jf, F, it->cc, nullptr);
        return;
      }
      case FI_COMPILING:
        // Inside the compiler F is only the compile glue's marker: the walk starts at the
        // interpreter frames.
        if (it->ee && it->ee->compiling_flag) {
          kind = FI_INTERPRETED;
          continue;
        }
        store(it, FI_COMPILED, jf, F, code_at(pc_at(F)), nullptr);
        return;
      default:
        return;
    }
  }
}

// A null thread is treated as interpreting with no frame, so the iterator is valid but fi_more is
// 0 at once.
void fi_init(ExecEnv *ee, FrameIteratorT *it) {
  it->ee = ee;
  JavaFrame *jf = ee ? ee->current_frame : nullptr;
  uint32_t mode = ee ? ee->exec_mode : EXEC_INTERPRETING;
  switch (mode) {
    case EXEC_COMPILED: {
      // Every path from compiled code into C pushes a record first.
      JitLastFrame *head = jlf_head(ee);
      assert(head != nullptr);
      if (head) fi_adjust_frame(it, FI_COMPILED, jf, head->position, nullptr);
      else fi_adjust_frame(it, FI_INTERPRETED, jf, 0, nullptr);
      return;
    }
    case EXEC_COMPILING:
      if (JitLastFrame *head = jlf_head(ee)) fi_adjust_frame(it, FI_COMPILING, jf, head->position, nullptr);
      else fi_adjust_frame(it, FI_INTERPRETED, jf, 0, nullptr);
      return;
    case EXEC_INTERPRETING:
      fi_adjust_frame(it, FI_INTERPRETED, jf, 0, nullptr);
      return;
    default:
      return;
  }
}

void fi_clone(const FrameIteratorT *it, FrameIteratorT *copy) { *copy = *it; }

void fi_prev(FrameIteratorT *it) {
  switch (it->kind) {
    case FI_INTERPRETED:
      fi_adjust_frame(it, FI_INTERPRETED, it->frame ? it->frame->prev : nullptr, 0, nullptr);
      return;
    case FI_COMPILED:
      // The method's own frame pointer is the position of its caller. With F = 0x1000 the word at
      // 0xff8 may hold 0x1080; that is the next F, and the caller's pc is then read at 0x1070.
      fi_adjust_frame(it, FI_COMPILED, it->frame, frame_pointer_at(it->position), nullptr);
      return;
    case FI_INLINED:
      fi_adjust_frame(it, FI_INLINED, it->frame, it->position,
                      static_cast<sfs_entry *>(it->inlined)->parent);
      return;
    default:
      return;
  }
}

int fi_more(const FrameIteratorT *it) { return it->frame != nullptr ? 1 : 0; }

// The result can be null for an interpreter frame without a method, so callers must test it even
// while fi_more is 1.
MethodBlock *fi_method(const FrameIteratorT *it) {
  switch (it->kind) {
    case FI_INTERPRETED:
      return it->frame ? it->frame->mb : nullptr;
    case FI_COMPILED:
    case FI_COMPILING:
      return it->cc ? static_cast<const cc_info *>(it->cc)->mb : nullptr;
    case FI_INLINED:
      return static_cast<const sfs_entry *>(it->inlined)->method;
    default:
      return nullptr;
  }
}

// For compiled code this is a return address, just after the call; exception dispatch subtracts 4
// before looking up its try range. Pseudo frames give the same pc as the compiled frame that holds
// them.
void *fi_lastpc(const FrameIteratorT *it) {
  if (it->kind == FI_INTERPRETED) return it->frame ? const_cast<uint8_t *>(it->frame->lastpc) : nullptr;
  if (on_compiled_position(it)) return reinterpret_cast<void *>(pc_at(it->position));
  return nullptr;
}

uint64_t fi_target(const FrameIteratorT *it) {
  if (it->kind == FI_INTERPRETED && it->frame) return it->frame->locals[0];
  return 0;
}

// The index is not checked against the method's locals, so the caller must keep it in range. With
// a null interpreter frame the result is left unwritten.
void fi_args(uint64_t *result, const FrameIteratorT *it, int i) {
  if (it->kind == FI_INTERPRETED && it->frame) *result = it->frame->locals[i];
  else if (on_compiled_position(it)) *result = FI_NO_ARGUMENT;
}

int fi_is_JIT_frame(const FrameIteratorT *it) {
  return it->kind == FI_COMPILED || it->kind == FI_INLINED || it->kind == FI_COMPILING ? 1 : 0;
}

int fi_is_inlined_method(const FrameIteratorT *it) { return it->kind == FI_INLINED ? 1 : 0; }

// The low two bits carry the kind, so F = 0x2000 gives 0x2001. Pseudo frames and their compiled
// frame share one identity and cannot be told apart by it.
uint64_t fi_GetID(const FrameIteratorT *it) {
  switch (it->kind) {
    case FI_INTERPRETED:
      return reinterpret_cast<uint64_t>(it->frame);
    case FI_COMPILED:
    case FI_INLINED:
      return it->position | 1;
    case FI_COMPILING:
      return it->position | 2;
    default:
      return 0;
  }
}

// Does not set the thread, which identity 2 needs to test the compiling flag, so run fi_init
// first. A compiled identity lands on the innermost inlined method at F, whichever frame it was
// taken from.
void fi_set(FrameIteratorT *it, uint64_t id) {
  uint64_t at = id & ~uint64_t(3);
  switch (id & 3) {
    case 0:
      fi_adjust_frame(it, FI_INTERPRETED, reinterpret_cast<JavaFrame *>(id), 0, nullptr);
      return;
    case 1:
      fi_adjust_frame(it, FI_COMPILED, nullptr, at, nullptr);
      return;
    case 2:
      fi_adjust_frame(it, FI_COMPILING, nullptr, at, nullptr);
      return;
    default:
      return;
  }
}

uint64_t fi_getframe(const FrameIteratorT *it) {
  if (on_compiled_position(it)) return frame_pointer_at(it->position);
  return reinterpret_cast<uint64_t>(it->frame);
}

// Looks one step ahead: the method's own frame pointer is where fi_prev would go, and the invoker
// test is made there. Call it only on compiled positions, since interpreter frames store position
// 0.
int fi_is_caller_invokerFromMMI(const FrameIteratorT *it) {
  return is_invoker_jitf(frame_pointer_at(it->position));
}

void fi_init2() {}

int fi_current_frame_exists(ExecEnv *ee) { return ee && ee->current_frame ? 1 : 0; }

MethodBlock *fi_current_frame_method(ExecEnv *ee) {
  if (ee == nullptr) return nullptr;
  switch (ee->exec_mode) {
    case EXEC_INTERPRETING:
      return ee->current_frame ? ee->current_frame->mb : nullptr;
    case EXEC_COMPILED: {
      JitLastFrame *head = jlf_head(ee);
      if (head == nullptr) return nullptr;
      uint64_t pc = pc_at(head->position);
      if (sfs_entry *inner = inlined_at_call(code_at(pc), pc)) return inner->method;
      return search_cached_committed_code(reinterpret_cast<void *>(pc));
    }
    // The method being compiled comes from the compiler's own record, because the last-frame
    // record is only a marker in this mode.
    case EXEC_COMPILING: {
      auto *rec = static_cast<const CompiledCodeInfoT *>(ee->cci_head);
      return rec ? rec->method : nullptr;
    }
    default:
      return nullptr;
  }
}

void *fi_current_frame_lastpc(ExecEnv *ee) {
  if (ee == nullptr) return nullptr;
  switch (ee->exec_mode) {
    case EXEC_INTERPRETING:
      return ee->current_frame ? const_cast<uint8_t *>(ee->current_frame->lastpc) : nullptr;
    case EXEC_COMPILED: {
      JitLastFrame *head = jlf_head(ee);
      return head ? reinterpret_cast<void *>(pc_at(head->position)) : nullptr;
    }
    default:
      return nullptr;
  }
}

// Gives the bare position without the tag bits of fi_GetID, so the two values do not compare equal
// for a compiled frame.
uint64_t fi_current_frame_address(ExecEnv *ee) {
  if (ee == nullptr) return 0;
  switch (ee->exec_mode) {
    case EXEC_INTERPRETING:
      return reinterpret_cast<uint64_t>(ee->current_frame);
    case EXEC_COMPILED:
    case EXEC_COMPILING: {
      JitLastFrame *head = jlf_head(ee);
      return head ? head->position : 0;
    }
    default:
      return 0;
  }
}

uint32_t fi_get_mode(ExecEnv *ee) { return ee ? ee->exec_mode : 0; }

}  // extern "C"
