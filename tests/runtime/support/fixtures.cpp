// Hand-made compiled methods, emitted with the instruction encoders.
#include "fixtures.h"

#include <cstring>

#include "cond_code.h"
#include "emit_context.h"
#include "mem_kind.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "vmrecords.h"

namespace {

constexpr uint64_t kPoison = 0xdeadbeefdeadbeefull;

constexpr int R0 = 0, R1 = 1, R11 = 11, R12 = 12, R14 = 14, R15 = 15, R16 = 16;

int off(size_t field) { return static_cast<int>(field); }
#define PROBE(field) off(offsetof(Probe, field))

// Operands run source, base, displacement, while the encoder underneath takes the base first.
void std_(EmitContextT *c, int rs, int ra, int disp) { emit_move_memd_gr(c, ra, disp, rs, MEMK_FIELD); }
void ld_(EmitContextT *c, int rd, int ra, int disp) { emit_move_gr_memd(c, rd, ra, disp, MEMK_FIELD); }

// The sentinels' floating-point bit patterns, read by lfd from here.
uint64_t fpr_sentinels[32];

}  // namespace

// The register number enters twice, so swapped registers show up as well as lost values: r17 gives
// 0x5e7e110013579bd7.
uint64_t sentinel_gpr(int r) { return 0x5e7e000000000000ull | (uint64_t(r) << 40) | 0x1234567u * r; }
// The low word is nonzero for f14-f31, so a round trip through single precision would change the
// bits; f14 gives 0x4090000e07876536, a finite double just above 1024.
uint64_t sentinel_fpr(int f) { return 0x4090000000000000ull | (uint64_t(f) << 32) | 0x89abcdu * f; }

// Slots count down from the first argument, and each class draws on its own registers: a static
// method taking int, double, int gets r3, f1, r4 and slots 16, 8, 0.
std::vector<ArgPlace> arg_places(const MethodBlock *mb) {
  std::vector<ArgPlace> places;
  if (!(mb->access & ACC_STATIC)) places.push_back({TERSE_REF, false, 0, 0});
  for (const uint8_t *t = mb->terse_signature; *t != TERSE_END; t++)
    places.push_back({*t, *t == TERSE_DOUBLE || *t == TERSE_FLOAT, 0, 0});
  int gprs = 0, fprs = 0;
  int n = static_cast<int>(places.size());
  for (int i = 0; i < n; i++) {
    ArgPlace &p = places[i];
    int &used = p.fp ? fprs : gprs;
    // The ninth and later arguments of a class get -1; an argument in a register still owns a
    // slot.
    p.reg = used < 8 ? (p.fp ? 1 : 3) + used : -1;
    used++;
    p.slot = 8 * (n - 1 - i);
  }
  return places;
}

// The first of target, raise and result_arg that is set decides the body; with none of them, r3
// and f1 return as they came. The code before that body leaves r3-r10 and f1-f8 alone, so the
// arguments are still in place to be forwarded or returned.
FixtureCode emit_fixture(void *code, const MethodBlock *self, const FixtureOptions &o) {
  // The emitted code loads from this table by absolute address when it runs, so the table has
  // static storage and must be filled by then.
  for (int f = 14; f < 32; f++) fpr_sentinels[f] = sentinel_fpr(f);
  EmitContextT ctx;
  BackPatchBlockT bp;
  emit_context_init_oneoff(&ctx, code, &bp);
  EmitContextT *c = &ctx;
  std::vector<ArgPlace> args = arg_places(self);
  int n = static_cast<int>(args.size());
  FixtureCode out;
  out.entry = reinterpret_cast<uint64_t>(code);

  // Entry: what the caller handed over.
  if (o.probe) {
    emit_move_gr_addr(c, R11, reinterpret_cast<uint64_t>(o.probe));
    emit_move_gr_LR(c, R0);
    std_(c, R0, R11, PROBE(lr));
    // r12 has to be stored here, before it becomes a scratch register below; r0 and r11 are
    // already overwritten and go unrecorded.
    for (int r : {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 15, 16}) std_(c, r, R11, PROBE(gpr) + 8 * r);
    for (int f = 1; f <= 8; f++) {
      emit_move_mem_fr8(c, R11, PROBE(fpr) + 8 * f, f, MEMK_FIELD);
      emit_move_mem_fr4(c, R11, PROBE(fpr_single) + 8 * f, f, MEMK_FIELD);
    }
    // r1 is still the caller's, so its slots sit at their plain offsets; 20 is the length of
    // Probe::slots.
    for (int i = 0; i < n && i < 20; i++) {
      ld_(c, R0, R1, 8 * i);
      std_(c, R0, R11, PROBE(slots) + 8 * i);
    }
    ld_(c, R0, R16, 0x280);
    std_(c, R0, R11, PROBE(mmi_jlf));
    ld_(c, R0, R16, 0x230);
    std_(c, R0, R11, PROBE(jlf));
    emit_move_gr_memw(c, R0, R16, 0x228, MEMK_FIELD);
    std_(c, R0, R11, PROBE(mode));
    ld_(c, R12, R16, 0x108);
    ld_(c, R12, R12, 0x10);
    std_(c, R12, R11, PROBE(frame_top));
    ld_(c, R12, R11, PROBE(calls));
    emit_add_gr_i4(c, R12, R12, 1, 0);
    std_(c, R12, R11, PROBE(calls));
  }

  // Prologue: outgoing slots, then r17-r31 and f14-f31, then the return address and the caller's
  // r15 at r15-16 and r15-8; r1 rounded down to 16 (and moved to 8 mod 16 when asked), so the
  // frame is left through r15.
  const int save_gpr = 8 * n;
  const int save_fpr = save_gpr + 8 * 15;
  // With three arguments save_gpr is 24, save_fpr is 144 and the frame is 304, which leaves
  // exactly the 16 bytes at r15-16 for the return address and the old r15.
  const int frame = (save_fpr + 8 * 18 + 16 + 15) & ~15;
  emit_move_gr_LR(c, R0);
  std_(c, R0, R1, -16);
  std_(c, R15, R1, -8);
  emit_move_gr_gr(c, R15, R1);
  emit_add_gr_i4(c, R1, R1, -frame, 0);
  // The caller's r1 may itself be at 8 mod 16. Rounding only lowers r1, so the save areas stay
  // clear of the two words below r15.
  emit_andi_gr_i4(c, R0, R1, 15);
  emit_sub_gr_gr(c, R1, R1, R0, 0);
  if (o.misalign) emit_add_gr_i4(c, R1, R1, -o.misalign, 0);
  emit_trapd(c, COND_GTU, R14, R1);

  if (o.target) {
    if (o.sentinels) {
      // The caller's own values must reach the frame before the sentinels replace them.
      for (int r = 17; r < 32; r++) std_(c, r, R1, save_gpr + 8 * (r - 17));
      for (int f = 14; f < 32; f++) emit_move_mem_fr8(c, R1, save_fpr + 8 * (f - 14), f, MEMK_STACK);
      for (int r = 17; r < 32; r++) emit_move_gr_i8(c, r, static_cast<int64_t>(sentinel_gpr(r)));
      for (int f = 14; f < 32; f++)
        emit_move_fr8_memi(c, f, R11, reinterpret_cast<uint64_t>(&fpr_sentinels[f]), MEMK_FIELD);
      // CR is set last because the andi in the prologue changes it; only moves, loads and stores
      // follow before the call.
      emit_move_gr_i4(c, R0, static_cast<int32_t>(kSentinelCr));
      emit_mtcrf(c, R0, 0xff);
    }
    // Every outgoing slot gets poison first: only arguments without a register may be read.
    emit_move_gr_i8(c, R11, static_cast<int64_t>(kPoison));
    for (int i = 0; i < n; i++) std_(c, R11, R1, 8 * i);
    for (const ArgPlace &a : args) {
      // Offsets match on both sides because the target has the same argument layout. Of nine
      // static int arguments only the ninth is copied, from r15+0 to r1+0.
      if (a.reg >= 0) continue;
      ld_(c, R0, R15, a.slot);
      std_(c, R0, R1, a.slot);
    }
    emit_move_gr_addr(c, R12, reinterpret_cast<uint64_t>(o.target));
    // The entry is loaded on each run, so the call follows whatever mb+0x88 holds at that moment.
    ld_(c, R0, R12, 0x88);
    emit_call_gr(c, COND_ALWAYS, 0, R0);
    out.call_return = c->code_ptr;
    if (o.probe) {
      // r11 does not survive the call, so the probe address is loaded again and r11 itself is left
      // out of the record.
      emit_move_gr_addr(c, R11, reinterpret_cast<uint64_t>(o.probe));
      for (int r = 1; r < 32; r++)
        if (r != R11) std_(c, r, R11, PROBE(after_gpr) + 8 * r);
      emit_move_mem_fr8(c, R11, PROBE(after_fpr) + 8, 1, MEMK_FIELD);
      emit_move_mem_fr4(c, R11, PROBE(after_f1_single), 1, MEMK_FIELD);
      for (int f = 14; f < 32; f++) emit_move_mem_fr8(c, R11, PROBE(after_fpr) + 8 * f, f, MEMK_FIELD);
      emit_mfcr(c, R0);
      std_(c, R0, R11, PROBE(after_cr));
      ld_(c, R12, R16, 0x230);
      std_(c, R12, R11, PROBE(after_jlf));
      emit_move_gr_memw(c, R12, R16, 0x228, MEMK_FIELD);
      std_(c, R12, R11, PROBE(after_mode));
    }
    if (o.sentinels) {
      // Reloading comes after the probe has stored these registers, or it would record the
      // restored values instead of what the target left.
      for (int r = 17; r < 32; r++) ld_(c, r, R1, save_gpr + 8 * (r - 17));
      for (int f = 14; f < 32; f++) emit_move_fr8_mem(c, f, R1, save_fpr + 8 * (f - 14), MEMK_STACK);
    }
  } else if (o.raise) {
    emit_move_gr_addr(c, R11, reinterpret_cast<uint64_t>(o.raise));
    // The object is fetched through the pointer at run time, so *raise may be filled in after
    // emission.
    ld_(c, R11, R11, 0);
    std_(c, R11, R16, 0x118);
    emit_move_gr_i4(c, R0, 1);
    emit_move_memb_gr(c, R16, 0x70, R0, MEMK_FIELD);
    emit_move_gr_i4(c, 3, 0x5a5a);
  } else if (o.result_arg >= 0) {
    const ArgPlace &a = args.at(o.result_arg);
    if (a.fp) {
      if (a.reg >= 0) emit_move_fr_fr(c, 1, a.reg);
      else if (a.code == TERSE_FLOAT) emit_move_fr4_mem(c, 1, R15, a.slot, MEMK_STACK);
      else emit_move_fr8_mem(c, 1, R15, a.slot, MEMK_STACK);
    } else if (a.reg >= 0) {
      emit_move_gr_gr(c, 3, a.reg);
    } else if (a.code == TERSE_REF || a.code == TERSE_LONG) {
      ld_(c, 3, R15, a.slot);
    } else {
      emit_move_gr_memwa(c, 3, R15, a.slot, MEMK_STACK);
    }
  }

  // Epilogue.
  ld_(c, R0, R15, -16);
  emit_move_LR_gr(c, R0);
  emit_move_gr_gr(c, R1, R15);
  ld_(c, R15, R1, -8);
  emit_ret(c);
  out.end = c->code_ptr;
  out.error = c->error;
  // PowerPC does not keep the instruction cache in step with stores, so new code must be flushed
  // before it runs.
  ppcrt::code_flush(code, out.end - out.entry);
  return out;
}
