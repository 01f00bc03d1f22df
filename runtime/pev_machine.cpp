// The machine part of the asynchronous frame inspection: the stopped thread's registers, where a
// pc lies in the shapes of compiled code (before the entry, prologue, epilogue, body, methods that
// keep their return address in LR or build no frame, replaced library methods, the allocation
// fast paths), and the last-compiled-frame record pushed to describe the stopped method.
#include <cstdio>

#include "host/registry.h"
#include "minfo.h"
#include "runtime/alloc_glue.h"
#include "runtime/pev.h"

namespace {

const PevContextT *ctx(const void *context) { return static_cast<const PevContextT *>(context); }

uint64_t word_at(uint64_t address) { return *reinterpret_cast<const uint64_t *>(address); }
uint32_t code_word(uint64_t address) { return *reinterpret_cast<const uint32_t *>(address); }

constexpr uint32_t kMflrR11 = 0x7d6802a6;     // mflr r11: the prologue stores the return address
constexpr uint32_t kStdR15 = 0xf9e1fff8;      // std r15,-8(r1): a frame that keeps LR
constexpr uint32_t kLdR15 = 0xe9effff8;       // ld r15,-8(r15)
constexpr uint32_t kBlr = 0x4e800020;
constexpr uint32_t kBctrl = 0x4e800421;

// How a method's prologue treats its frame, read from the code at its entry.
enum class Shape { kSavesLink, kKeepsLink, kNoFrame };

Shape shape_of(const cc_info *record) {
  uint32_t first = code_word(record->entry);
  if (first == kMflrR11) return Shape::kSavesLink;
  if (first == kStdR15) return Shape::kKeepsLink;
  return Shape::kNoFrame;
}

// The pseudo frame F2 of the fix-up record: return address and caller's frame pointer.
uint64_t set_f2(PevFixupT *fix, uint64_t return_address, uint64_t caller_frame) {
  fix->f2_pc = return_address;
  fix->f2_frame = caller_frame;
  return reinterpret_cast<uint64_t>(&fix->f2);
}

const char *const kUnsafe[] = {"unsafe JITed region - prolog", "unsafe JITed region - epilog",
                               "unsafe JITed region - sleaf", "unsafe JITed region - intrinsic"};
const char *const kSafe[] = {"safe JITed region - prolog",        "safe JITed region - epilog",
                             "safe JITed region - sleaf",         "safe JITed region - before prolog",
                             "safe JITed region - body",          "safe JITRT region - cache_alloc"};

}  // namespace

const char *pevJitmd_unsafe_text(int code) {
  int i = code - PEV_MD_PROLOG;
  return i >= 0 && i < int(sizeof kUnsafe / sizeof *kUnsafe) ? kUnsafe[i] : nullptr;
}
const char *pevJitmd_safe_text(int code) {
  int i = code - PEV_MD_PROLOG;
  return i >= 0 && i < int(sizeof kSafe / sizeof *kSafe) ? kSafe[i] : nullptr;
}

uint64_t pevJitmd_getPCfromContext(const void *context) { return ctx(context)->nip; }
uint64_t pevJitmd_getSPfromContext(const void *context) { return ctx(context)->gpr[1]; }

void pevJitmd_printContext(const void *context, FILE *stream) {
  const PevContextT *c = ctx(context);
  using ull = unsigned long long;
  const char *names[32] = {"$r0",  "$stkp", "$toc", "$r3",  "$r4",  "$r5",  "$r6",  "$r7",
                           "$r8",  "$r9",   "$r10", "$r11", "$r12", "$r13", "$r14", "$r15",
                           "$r16", "$r17",  "$r18", "$r19", "$r20", "$r21", "$r22", "$r23",
                           "$r24", "$r25",  "$r26", "$r27", "$r28", "$r29", "$r30", "$r31"};
  for (int n = 0; n < 32; n += 4)
    fprintf(stream, "%5s 0x%016llx%7s 0x%016llx%6s 0x%016llx%7s 0x%016llx\n", names[n], ull(c->gpr[n]),
            names[n + 1], ull(c->gpr[n + 1]), names[n + 2], ull(c->gpr[n + 2]), names[n + 3],
            ull(c->gpr[n + 3]));
  fprintf(stream, " $iar 0x%016llx   $ctr 0x%016llx  $link 0x%016llx\n--\n", ull(c->nip), ull(c->ctr),
          ull(c->lr));
}

bool pc_within_jited_prolog(const cc_info *record, uint64_t pc) { return pc <= record->entry + 12; }

bool pc_within_jited_epilog(uint64_t pc) { return code_word(pc) == kBlr && code_word(pc - 4) == kLdR15; }

bool pc_within_jited_leaf_method(const cc_info *record) { return shape_of(record) != Shape::kSavesLink; }

void register_jlf(ExecEnv *thread, PevFixupT *fix, uint64_t pc, uint64_t frame) {
  auto *head = static_cast<JitLastFrame *>(thread->jlf_head);
  if (head && reinterpret_cast<uint64_t>(head) > 1 && head->position > 1 &&
      word_at(head->position - 8) == frame) {
    TR_pev(3, ">> using current jlf(%lX)\n", reinterpret_cast<unsigned long>(head));
    return;
  }
  fix->flags |= PEV_FIX_PUSHED;
  fix->jlf.link = head;
  fix->jlf.position = reinterpret_cast<uint64_t>(&fix->f1);
  fix->f1_pc = pc;
  fix->f1_frame = frame;
  thread->jlf_head = &fix->jlf;
  TR_pev(3, ">> construct new jlf(%lX)\n", reinterpret_cast<unsigned long>(&fix->jlf));
}

void undoAnyFixups(PevFixupT *fix, ExecEnv *thread) {
  TR_pev(3, "Start pevJitmd undoAnyFixups\n");
  if (fix->flags & PEV_FIX_PUSHED) {
    thread->jlf_head = fix->jlf.link;
    fix->flags = 0;
    TR_pev(3, ">> restore prev jlf (%lX)\n", reinterpret_cast<unsigned long>(fix->jlf.link));
  }
  TR_pev(3, "End   pevJitmd undoAnyFixups -- OK\n");
}

void pevJitmd_undoAnyFixups_jitedcode(PevTraversalT *t) { undoAnyFixups(&t->fix, t->target); }
void pevJitmd_undoAnyFixups_runtime(PevTraversalT *t) { undoAnyFixups(&t->fix, t->target); }

int pevJitmd_checkAndFixup_jitedcode(PevTraversalT *t, const void *context, const cc_info *record) {
  TR_pev(3, "Start pevJitmd_checkAndFixup_jitedcode\n");
  const PevContextT *c = ctx(context);
  const uint64_t pc = c->nip, r15 = c->gpr[15], lr = c->lr, E = record->entry;
  PevFixupT *fix = &t->fix;
  fix->flags = 0;
  auto done = [&](int code, bool safe) {
    if (safe) pevJit_register_safe(t, code);
    else pevJit_register_unsafe(t, code);
    TR_pev(3, "End   pevJitmd_checkAndFixup_jitedcode -- %s\n", safe ? "OK" : "Fail");
    return safe ? 0 : 2;
  };
  // A replaced library method's body follows none of the shapes below.
  if (record->mb && (record->mb->access & ACC_NO_RECOMPILE)) return done(PEV_MD_INTRINSIC, false);
  if (pc < E) {
    register_jlf(t->target, fix, pc, set_f2(fix, lr, r15));
    return done(PEV_MD_INTRINSIC, true);
  }
  const Shape shape = shape_of(record);
  if (shape != Shape::kSavesLink) {
    // The return address stays in LR. A frame that keeps LR is linked once `mr r15,r1` has run
    // (from E + 8) and unlinked again by the `ld r15,-8(r15)` before the final blr.
    uint64_t caller_frame = r15;
    if (shape == Shape::kKeepsLink) {
      TR_pev(3, ">> safe in 'LR not saved' method\n");
      bool linked = pc >= E + 8 && !pc_within_jited_epilog(pc);
      if (linked) caller_frame = word_at(r15 - 8);
    } else {
      TR_pev(3, ">> safe in jited leaf method\n");
    }
    uint64_t f2 = set_f2(fix, lr, caller_frame);
    // Just after a call LR holds the callee's return point, not this method's.
    for (int k = 1; k <= 5; k++)
      if (pc - 4 * k >= record->start && code_word(pc - 4 * k) == kBctrl) return done(PEV_MD_LEAF, false);
    register_jlf(t->target, fix, pc, f2);
    return done(PEV_MD_LEAF, true);
  }
  if (pc_within_jited_prolog(record, pc)) {
    uint64_t caller_frame = r15;
    if (pc <= E + 8) {
      TR_pev(3, ">> safe in prolog (Type1)\n");
    } else {
      TR_pev(3, ">> safe in prolog (type2)\n");
      caller_frame = word_at(r15 - 8);
    }
    register_jlf(t->target, fix, pc, set_f2(fix, lr, caller_frame));
    return done(PEV_MD_PROLOG, true);
  }
  if (pc_within_jited_epilog(pc)) {
    TR_pev(3, ">> safe in epilog\n");
    register_jlf(t->target, fix, pc, c->gpr[1]);
    return done(PEV_MD_EPILOG, true);
  }
  TR_pev(3, ">> safe in std jited code\n");
  register_jlf(t->target, fix, pc, r15);
  return done(PEV_MD_BODY, true);
}

int pevJitmd_fixup_runtime(PevTraversalT *t, const void *context) {
  TR_pev(3, "Start pevJitmd_checkAndFixup_runtime\n");
  const PevContextT *c = ctx(context);
  PevFixupT *fix = &t->fix;
  fix->flags = 0;
  bool in_alloc = cache_alloc_rt_start <= c->nip && c->nip < cache_alloc_rt_end;
  if (in_alloc) {
    // The fast paths build no frame: the compiled caller is at LR with its own r15.
    TR_pev(3, ">> safe in cache_alloc\n");
    register_jlf(t->target, fix, c->lr, c->gpr[15]);
    pevJit_register_safe(t, PEV_MD_CACHE_ALLOC);
  }
  TR_pev(3, "End   pevJitmd_checkAndFixup_runtime -- %s\n", in_alloc ? "TRUE" : "FALSE");
  return in_alloc ? 1 : 0;
}

uint32_t pevJit_checkAndFixup_gluecode(PevTraversalT *t, const void *) {
  TR_pev(3, "Start pevJit_checkAndFixup_gluecode\n");
  uint32_t veto = __atomic_load_n(&t->target->walk_veto, __ATOMIC_ACQUIRE);
  TR_pev(3, veto ? "End   pevJit_checkAndFixup_gluecode -- Fail\n" : "End   pevJit_checkAndFixup_gluecode -- OK\n");
  return veto;
}

void pevJit_undoAnyFixups_gluecode(PevTraversalT *) {
  TR_pev(3, "Start pevJit_undoAnyFixups_gluecode\n");
  TR_pev(3, "End   pevJit_undoAnyFixups_gluecode -- OK\n");
}

const char *pevJitmd_getFtFrameType(const FrameIteratorT *it) {
  switch (it->kind) {
    case FI_INTERPRETED: return "ftJava";
    case FI_COMPILED: return "ftJITed";
    case FI_INLINED: return "ftInlined";
    case FI_COMPILING: return "ftJITing";
    default: return "ftERROR";
  }
}

const char *const *pevJitmd_getFtFieldHdrs() {
  static const char *const headers[4] = {"cc", "prev ptr", "imf", "profinfo"};
  return headers;
}

void pevJitmd_getFtFields(const FrameIteratorT *it, uint64_t fields[4]) {
  const bool interpreted = it->kind == FI_INTERPRETED;
  fields[0] = reinterpret_cast<uint64_t>(it->cc);
  if (interpreted) fields[1] = it->frame ? reinterpret_cast<uint64_t>(it->frame->prev) : 0;
  else fields[1] = it->position ? word_at(it->position - 8) : 0;
  fields[2] = reinterpret_cast<uint64_t>(it->inlined);
  fields[3] = interpreted && it->frame ? it->frame->profinfo : 0;
}
