// Emission fixtures: quadruple methods with their allocation, compiled by the emission driver.
#include "emit_fixture.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "bbattr.h"
#include "codegen/emit_driver.h"
#include "emit_context.h"
#include "emit_operand.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "ppc/cpu_model.h"
#include "ppcrt.h"
#include "quadgen/quad_form.h"
#include "support/fake_vm.h"
#include "support/quad_text.h"
#include "vmrecords.h"

// Turns a textual method description into compiled machine code and runs it. The text is split in
// two: the allocation, frame and operand-flag lines are parsed here, and the rest goes to the
// quadruple builder. During a compilation the stage table is swapped so that the driver calls the
// fixture's allocator, which finds its fixture through one file-level pointer and its extra flag
// bits through a map keyed by the method. The order is build, compile, then free; calls go through
// an entry routine whose saved stack pointer and bailout label also let a trap hook abandon the
// running code.
extern "C" uint64_t compiled_call(uint64_t entry, void *ee, uint64_t a0, uint64_t a1, uint64_t a2,
                                  uint64_t a3, uint64_t a4, uint64_t a5);
extern "C" double compiled_call_d(uint64_t entry, void *ee, uint64_t a0, uint64_t a1, uint64_t a2,
                                  uint64_t a3, uint64_t a4, uint64_t a5);
extern "C" uint64_t compiled_call_sp;
// Declared as an array so that the bare name yields the label's address, which trap_hook writes
// into the saved nip.
extern "C" char compiled_call_bailout[];

namespace {

[[noreturn]] void bad(const std::string &line, const std::string &why) {
  fprintf(stderr, "emission fixture: %s: %s\n", why.c_str(), line.c_str());
  abort();
}

std::vector<std::string> words_of(const std::string &s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string x; in >> x;) w.push_back(x);
  return w;
}

// Base 0 accepts 48, -3 and 0x04 alike, but a leading zero means octal, so 010 reads as 8.
// Trailing characters abort rather than being dropped.
int64_t number(const std::string &s, const std::string &line) {
  char *end = nullptr;
  long long v = strtoll(s.c_str(), &end, 0);
  if (s.empty() || *end) bad(line, "number expected: " + s);
  return v;
}

// Splits "f20" into *fpr = true and 20. The text must keep the number within 0 to 31, because
// allocate_operand shifts a 32-bit mask by it.
int machine_reg(const std::string &s, bool *fpr, const std::string &line) {
  if (s.size() < 2 || (s[0] != 'r' && s[0] != 'f')) bad(line, "register expected: " + s);
  *fpr = s[0] == 'f';
  return static_cast<int>(number(s.substr(1), line));
}

struct OpFlag {
  int block, index;
  std::string which;
  uint8_t bits;
};

// The linearScan stage receives just the method and the context, so the fixture reaches it through
// this pointer. It is set around the driver call and null otherwise; fixture_linear_scan
// dereferences it unchecked.
EmitFixture *current = nullptr;
std::map<minfo *, std::vector<OpFlag>> pending_flags;

// Node numbers count from the list head, so n0 is the head and n2 is two links on. A list that is
// too short or an unknown name gives null, which fixture_build turns into an abort.
opnd *operand_of(cattr *q, const std::string &which) {
  if (which == "dst") return &q->slot[0];
  if (which == "src1") return &q->slot[1];
  if (which == "src2") return &q->slot[2];
  if (which.size() > 1 && which[0] == 'n') {
    int k = atoi(which.c_str() + 1);
    oprand_node *n = quad_oprand_head(q);
    for (; n && k > 0; k--) n = n->next;
    return reinterpret_cast<opnd *>(n);
  }
  return nullptr;
}

// The machine register and spill bits of one register operand (slot or list node, which keep the
// allocator word at the same place).
void allocate_operand(const EmitFixture &f, uint16_t kind, uint16_t reg, uint8_t *flags,
                      uint8_t *machreg, uint32_t *gprs, uint32_t *fprs) {
  uint8_t form = quad_kind_form(kind);
  if (form != QF_REG && form != QF_ARG) return;
  auto it = f.regs.find(reg);
  // A symbolic register without an alloc entry keeps whatever its operand already holds and adds
  // nothing to the masks.
  if (it == f.regs.end()) return;
  const FixtureReg &r = it->second;
  *flags = static_cast<uint8_t>((*flags & ~OPND_SPILLED) | (r.spilled ? OPND_SPILLED : 0));
  // A spilled register given without a reload register has reg = -1: its spill bit is set, but the
  // machine register byte stays as it was.
  if (r.reg >= 0) {
    *machreg = static_cast<uint8_t>(r.reg);
    if (r.fpr) *fprs |= 1u << r.reg;
    else *gprs |= 1u << r.reg;
  }
}

}  // namespace

EmitFixture fixture_build(const std::string &text) {
  EmitFixture f;
  std::vector<OpFlag> flags;
  std::string rest;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = words_of(line);
    if (w.empty() || (w[0] != "alloc" && w[0] != "frame" && w[0] != "opflag")) {
      rest += line + "\n";
      continue;
    }
    if (w[0] == "alloc") {
      for (size_t i = 1; i < w.size(); i++) {
        size_t eq = w[i].find('=');
        if (eq == std::string::npos) bad(line, "V=register expected");
        int v = static_cast<int>(number(w[i].substr(0, eq), line));
        std::string what = w[i].substr(eq + 1);
        FixtureReg r;
        if (what.rfind("spill(", 0) == 0 || what.rfind("const(", 0) == 0) {
          size_t close = what.find(')');
          if (close == std::string::npos) bad(line, "')' expected");
          // Both prefixes are six characters long, so the number starts at index 6 either way. In
          // "spill(48):r9" the parenthesis closes at 8, the number is "48" and the register name
          // starts at 10.
          int64_t x = number(what.substr(6, close - 6), line);
          r.spilled = true;
          // A constant keeps its low 16 bits under an upper half of ones: const(-3) becomes
          // 0xfffffffd and const(5) becomes 0xffff0005.
          r.slot = what[0] == 's' ? static_cast<int32_t>(x)
                                  : static_cast<int32_t>(0xffff0000u | (static_cast<uint32_t>(x) & 0xffff));
          if (close + 1 < what.size()) {
            if (what[close + 1] != ':') bad(line, "':' and the reload register expected");
            r.reg = machine_reg(what.substr(close + 2), &r.fpr, line);
          }
        } else {
          r.reg = machine_reg(what, &r.fpr, line);
        }
        f.regs[v] = r;
      }
    } else if (w[0] == "frame") {
      for (size_t i = 1; i < w.size(); i++) {
        if (w[i].rfind("size=", 0) == 0) f.frame_size = static_cast<uint32_t>(number(w[i].substr(5), line));
        else if (w[i].rfind("save=", 0) == 0) f.save_off = static_cast<uint32_t>(number(w[i].substr(5), line));
        else bad(line, "size= or save= expected");
      }
    } else {
      if (w.size() != 3) bad(line, "opflag B<b>.<i>.<operand> bits");
      std::string at = w[1];
      // For "B1.0.dst" the dots are at 2 and 4, giving block 1, quadruple 0 and operand "dst".
      size_t d1 = at.find('.'), d2 = at.find('.', d1 + 1);
      if (at[0] != 'B' || d1 == std::string::npos || d2 == std::string::npos) bad(line, "B<b>.<i>.<operand>");
      OpFlag o{static_cast<int>(number(at.substr(1, d1 - 1), line)),
               static_cast<int>(number(at.substr(d1 + 1, d2 - d1 - 1), line)), at.substr(d2 + 1),
               static_cast<uint8_t>(number(w[2], line))};
      flags.push_back(o);
    }
  }
  f.mi = qt_build(rest);
  // Positions can be checked only once the method is built, so a wrong one aborts here and not in
  // the middle of a compilation.
  for (const OpFlag &o : flags) {
    cattr *q = qt_at(f.mi, static_cast<uint32_t>(o.block), static_cast<uint32_t>(o.index));
    if (!q || !operand_of(q, o.which)) bad(o.which, "no such operand");
  }
  pending_flags[f.mi] = flags;
  return f;
}

void fixture_free(EmitFixture &f) {
  pending_flags.erase(f.mi);
  qt_free(f.mi);
  f.mi = nullptr;
}

int fixture_linear_scan(minfo *mi, EmitContextT *ctx) {
  const EmitFixture &f = *current;
  uint32_t gprs = 0, fprs = 0;
  uint32_t n = mi->nlocals;
  // At least one entry is requested even when the method has no locals. Zeroing leaves slot 0 for
  // registers that are not spilled, and alloc numbers outside the table are skipped.
  ctx->spill_slot = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem, 4 * (n ? n : 1)));
  std::memset(ctx->spill_slot, 0, 4 * (n ? n : 1));
  for (const auto &kv : f.regs)
    if (kv.second.spilled && kv.first >= 0 && uint32_t(kv.first) < n) ctx->spill_slot[kv.first] = kv.second.slot;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    bbattr *blk = mi->bbattr[b];
    if (!blk) continue;
    for (uint32_t i = 0; i < blk->n_cattr; i++) {
      cattr *q = blk->cattr[i];
      bool has_list = (q->oflags & OF_NSRC_MASK) == 3;
      for (int s = 0; s < 3; s++) {
        // With an operand list, slot 0 is the only slot treated as an operand; the sources are
        // allocated by the walk over the nodes below.
        if (s == 1 && has_list) continue;
        if (s == 2 && has_list) continue;
        opnd &o = q->slot[s];
        allocate_operand(f, o.kind, o.reg, &o.flag0, &o.flag1, &gprs, &fprs);
      }
      if (has_list)
        for (oprand_node *nd = quad_oprand_head(q); nd; nd = nd->next)
          allocate_operand(f, nd->kind, nd->value, &nd->flag, &nd->pad[0], &gprs, &fprs);
    }
  }
  // The extra bits go in after the allocation because allocate_operand rewrites the spill bit and
  // would clear one requested by an opflag line.
  auto it = pending_flags.find(mi);
  if (it != pending_flags.end())
    for (const OpFlag &o : it->second) {
      cattr *q = qt_at(mi, static_cast<uint32_t>(o.block), static_cast<uint32_t>(o.index));
      opnd *op = operand_of(q, o.which);
      op->flag0 = static_cast<uint8_t>(op->flag0 | o.bits);
    }
  ctx->frame_size = f.frame_size;
  ctx->save_off = f.save_off;
  ctx->outarg_size = 8 * uint64_t(mi->n_outargs);
  ctx->gpr_written = gprs;
  ctx->fpr_written = fprs;
  // Bit n stands for register n, so the masks keep r18-r31 and f14-f31.
  ctx->gpr_save = gprs & 0xfffc0000u;
  ctx->fpr_save = fprs & 0xffffc000u;
  ctx->nsave_gpr = static_cast<uint8_t>(__builtin_popcount(ctx->gpr_save));
  // GPRs are counted individually, FPRs as a span up to f31: r20 and r25 give 2, while f20 alone
  // gives 32 - 20 = 12. The test for zero is needed because __builtin_ctz(0) is undefined.
  ctx->nsave_fpr = static_cast<uint8_t>(ctx->fpr_save ? 32 - __builtin_ctz(ctx->fpr_save) : 0);
  ctx->minfo = mi;
  // Runs last so that a test can override any field derived above.
  if (f.adjust) f.adjust(ctx);
  return 0;
}

void use_processor_type(int64_t type) {
  vamo_processor_type = type;
  set_get_execute_info(type);
}

Compiled compile_fixture(EmitFixture &f) {
  // Start-up identifies the processor before anything is compiled (qemu reads as maple).
  if (vamo_processor_type == 0) use_processor_type(CPU_TYPE_MAPLE);
  Compiled c;
  ExecEnv *ee = fake_vm_ee();
  CompiledCodeInfoT *rec = &c.rec;
  std::memset(rec, 0, sizeof *rec);
  // Static storage keeps the recovery pointer in the returned record pointing at a live object
  // after this function ends.
  static jmp_buf recovery;
  rec->recovery = &recovery;
  rec->method = f.mi->mb;
  jit_push_chain_record(ee, rec);
  // The whole table is saved and put back after the driver, so the replaced stages do not leak
  // into later compilations.
  CompileStages saved = jit_compile_stages;
  jit_compile_stages.linearScan = fixture_linear_scan;
  // The fixture allocates the symbolic registers as its text names them: no renaming.
  jit_compile_stages.renaming = [](minfo *) {};
  current = &f;
  // A longjmp to this buffer makes setjmp return nonzero, which skips the assignment: the result
  // stays -1 and the cleanup below still runs.
  if (setjmp(recovery) == 0) c.result = emitCodeDriver(f.mi);
  current = nullptr;
  jit_compile_stages = saved;
  jit_pop_chain_record(ee, rec);
  // After a failure the addresses stay 0 and the code vector stays empty, so callers check the
  // result before using them.
  if (c.result == 0) {
    c.start = reinterpret_cast<uint64_t>(rec->code_start);
    c.end = reinterpret_cast<uint64_t>(rec->code_end);
    c.entry = reinterpret_cast<uint64_t>(rec->entry);
    const auto *w = reinterpret_cast<const uint32_t *>(c.start);
    c.code.assign(w, w + (c.end - c.start) / 4);
    c.block_bytes = jit_mem_block_size(reinterpret_cast<char *>(c.start) - 8);
  }
  return c;
}

std::vector<uint32_t> Compiled::words(uint64_t from, size_t n) const {
  // Converts a byte address to a word index: start + 8 gives index 2. The range must lie inside
  // the copied code, as nothing checks it here.
  size_t i = (from - start) / 4;
  return std::vector<uint32_t>(code.begin() + static_cast<long>(i), code.begin() + static_cast<long>(i + n));
}

// Needs a successful compilation, since size() - 5 would wrap around on an empty vector. With 40
// words the last one returned is at index 34.
std::vector<uint32_t> Compiled::body() const {
  // The trailer: 0xcccccccc and four address words.
  size_t i = (entry - start) / 4;
  size_t last = code.size() - 5;
  return std::vector<uint32_t>(code.begin() + static_cast<long>(i), code.begin() + static_cast<long>(last));
}

uint64_t call_compiled(uint64_t entry, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                       uint64_t a4, uint64_t a5) {
  return compiled_call(entry, fake_vm_ee(), a0, a1, a2, a3, a4, a5);
}

double call_compiled_d(uint64_t entry, uint64_t a0, uint64_t a1) {
  return compiled_call_d(entry, fake_vm_ee(), a0, a1, 0, 0, 0, 0);
}

namespace {

// Records the trap, then edits the saved registers so that execution resumes at the bailout label
// instead of the trapping word. Restoring r1 discards the compiled method's frame, and r3 carries
// the return value.
void trap_hook(uint64_t address, ppcrt::SavedRegs regs, void *cookie) {
  auto *t = static_cast<TrapCatcher *>(cookie);
  t->address = address;
  t->word = *reinterpret_cast<const uint32_t *>(address);
  t->count++;
  // Back to call_compiled with the stack pointer it had, which returns kTrapped.
  regs.gpr(1) = compiled_call_sp;
  regs.gpr(3) = kTrapped;
  regs.nip() = reinterpret_cast<uint64_t>(compiled_call_bailout);
}

}  // namespace

// The hook keeps this object's address as its cookie, so the catcher must stay in place while
// installed; the destructor removes the hook before that address goes stale.
TrapCatcher::TrapCatcher() { ppcrt::set_trap_hook(trap_hook, this); }
TrapCatcher::~TrapCatcher() { ppcrt::clear_trap_hook(); }
