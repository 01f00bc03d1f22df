// The SIGTRAP handler's signal-context phases: decoding, the divide-overflow completion, the trap
// record and the resume (runtime/trap_handler.h).
#include "runtime/trap_handler.h"

#include <asm/ptrace.h>
#include <ucontext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/code_placement.h"
#include "host/startup.h"  // kernelversion
#include "runtime/rt_lib_block.h"
#include "runtime/trap_decode.h"
#include "runtime/vm_entries.h"

// The kernel's layout as glibc declares it: the user context holds the machine context at 168;
// its word at 0x38 points at the general registers, which the floating-point ones follow.
static_assert(offsetof(ucontext_t, uc_mcontext) == 168);
static_assert(offsetof(mcontext_t, regs) == 0x38);
static_assert(sizeof(gregset_t) == 48 * 8);
static_assert(offsetof(mcontext_t, fp_regs) - offsetof(mcontext_t, gp_regs) == 0x180);
static_assert(PT_NIP * 8 == offsetof(TrapRegs, nip) && PT_CTR * 8 == offsetof(TrapRegs, ctr) &&
              PT_LNK * 8 == offsetof(TrapRegs, lr) && PT_XER * 8 == offsetof(TrapRegs, xer) &&
              PT_CCR * 8 == offsetof(TrapRegs, ccr) && PT_FPR0 * 8 == offsetof(TrapRegs, fpr) &&
              PT_FPSCR * 8 == offsetof(TrapRegs, fpscr));

extern "C" {
// The first and last addresses of the invokers' text (runtime/invokers.S) and of the replacement
// bodies (runtime/replaced_bodies.S).
extern char __invokers_text_start[], __invokers_text_end[];
extern char __replaced_text_start[], __replaced_text_end[];
}

namespace {

// The runtime library block in the library's text: its C-call stubs and routines run there or in
// its copy in code memory.
uint64_t rt_block_start, rt_block_end;

uint32_t load_word(uint64_t address) { return *reinterpret_cast<const uint32_t *>(address); }

bool in(uint64_t pc, uint64_t start, uint64_t end) { return pc >= start && pc < end; }

uint64_t address(const void *p) { return reinterpret_cast<uint64_t>(p); }

// Phase 3: the record the dispatch finished lies just above the resume trap's stack pointer.
void resume_from_record(TrapRegs *regs) {
  auto *record = reinterpret_cast<TrapRecord *>(regs->gpr[1] + kTrapAbiFrame);
  if (record->magic != kTrapRecordMagic) unexpected_trap(regs->nip, load_word(regs->nip));
  record->magic = 0;
  const TrapRegs &r = record->regs;
  memcpy(regs->gpr, r.gpr, sizeof r.gpr);
  regs->nip = r.nip;
  regs->ctr = r.ctr;
  regs->lr = r.lr;
  regs->xer = r.xer;
  regs->ccr = r.ccr;
  memcpy(regs->fpr, r.fpr, sizeof r.fpr);
  regs->fpscr = r.fpscr;
}

// Phase 1 for a check: the record goes into this handler's own frame, which lies below the signal
// frame; once the handler has returned, both frames are free and the record stays where it is,
// between the trapping code's stack and the dispatch's.
void enter_dispatch(TrapRegs *regs, const TrapMeaning &meaning) {
  alignas(16) TrapRecord record;
  memcpy(&record.regs, regs, sizeof record.regs);
  record.magic = kTrapRecordMagic;
  record.code = meaning.code;
  record.p1 = meaning.p1;
  const auto *descriptor = reinterpret_cast<const uint64_t *>(&__trap_dispatch_);
  regs->nip = descriptor[0];
  regs->gpr[2] = descriptor[1];
  regs->gpr[1] = address(&record) - kTrapAbiFrame;
  regs->gpr[3] = address(&record);
  // The record is read after this frame is gone: its stores must stay.
  asm volatile("" : : "r"(&record) : "memory");
}

}  // namespace

TrapRegs *signal_registers(siginfo_t *info, void *context) {
  char *block = kernelversion == 22 ? reinterpret_cast<char *>(info)
                                    : static_cast<char *>(context) + offsetof(ucontext_t, uc_mcontext);
  return *reinterpret_cast<TrapRegs **>(block + offsetof(mcontext_t, regs));
}

bool trap_text_contains(uint64_t pc) {
  return in(pc, code_placement_low(), code_placement_high()) ||
         in(pc, address(__invokers_text_start), address(__invokers_text_end)) ||
         in(pc, address(__replaced_text_start), address(__replaced_text_end)) ||
         in(pc, rt_block_start, rt_block_end);
}

void unexpected_trap(uint64_t pc, uint32_t word) {
  fprintf(stderr, "unexpected SIGTRAP at %p (word %08x)\n", reinterpret_cast<void *>(pc), word);
  abort();
}

void replace_sigtrap_handler() {
  rt_block_start = _init_rt_lib();
  rt_block_end = rt_block_start + *reinterpret_cast<const uint64_t *>(rt_block_start + kRtLibSizeWord);
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = JITSigTrapHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, nullptr);
}

extern "C" {

void JITSigTrapHandler(int, siginfo_t *info, void *context) {
  TrapRegs *regs = signal_registers(info, context);
  const uint64_t nip = regs->nip;
  if (nip == address(__trap_resume_)) return resume_from_record(regs);
  // A signal sent by kill or raise has no trap behind it; a trap elsewhere than in compiled code
  // and its glue is a fault of ours (GCC's __builtin_trap among them), with r0 meaning nothing.
  const bool sent = kernelversion != 22 && info->si_code <= 0;
  if (sent || !trap_text_contains(nip)) unexpected_trap(nip, load_word(nip));
  TrapSite site{0, load_word(nip), 0, regs->gpr, nip};
  if (trap_text_contains(nip - 4)) site.prev = load_word(nip - 4);
  if (trap_text_contains(nip + 4)) site.next = load_word(nip + 4);
  const TrapMeaning meaning = trap_decode(site, cache_alloc_rt_start, cache_alloc_rt_end);
  if (meaning.divide_overflow) {
    regs->nip = complete_divide_overflow(site.next, regs->gpr, &regs->ccr, nip);
    return;
  }
  enter_dispatch(regs, meaning);
}

void JITSigSegvHandler(int, siginfo_t *, void *) {}

}  // extern "C"
