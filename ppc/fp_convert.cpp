// Java's primitive conversions between int, long, float and double, and the stores into the
// frame's outgoing-argument slots.
//
// Integers reach the floating-point unit only through memory: the doubleword at -8(r1), below the
// stack pointer (inside the 288 bytes the ABI keeps from signal handlers). Every store into it and
// the load that reads it back are separated by a closed scheduling window, so the scheduler never
// reorders the pair. Double-to-integer conversions give 0 for NaN (a branch over the conversion on
// CR7's unordered bit) and saturate otherwise (fctiwz, fctidz). long to float is rounded once: the
// long is first rounded to odd at bit 11, which makes fcfid exact, so that frsp's rounding is the
// only one.
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/fp_words.h"

namespace {

constexpr uint32_t XO_FRSP = 12, XO_FCTIWZ = 15, XO_FCTIDZ = 815, XO_FCFID = 846;

void note_frame_used(EmitContextT *ctx) { ctx->flags2 |= EMIT2_FRAME_USED; }

// The load of the scratch doubleword into fd, written with the window closed (after the store
// that filled it), then fd = fcfid fd.
void load_scratch_and_convert(EmitContextT *ctx, int fd) {
  bool was_open = emit_window_close(ctx);
  emit_move_fr8_mem(ctx, fd, 1, SCRATCH_SLOT, MEMK_STACK);
  emit_window_reopen(ctx, was_open);
  emit_fp_unary(ctx, XO_FCFID, fd, fd);
  note_frame_used(ctx);
}

// The NaN test and the conversion of double to int (fctiwz, the int in the low word, read back
// sign-extended) or to long (fctidz), the window closed from the branch on. For the long the
// compare and the zero are ordinary words ahead of the close.
void convert_to_integer(EmitContextT *ctx, int rd, int fs, bool to_long) {
  bool was_open = to_long ? false : emit_window_close(ctx);
  emit_fcmp_fr_fr(ctx, 7, fs, fs);  // unordered only for NaN
  emit_move_gr_i8(ctx, rd, 0);
  if (to_long) was_open = emit_window_close(ctx);
  LocalBranch nan = local_branch_begin(ctx, COND_UNORDERED, 7);
  emit_fp_unary(ctx, to_long ? XO_FCTIDZ : XO_FCTIWZ, FP_SCRATCH, fs);
  emit_move_mem_fr8(ctx, 1, SCRATCH_SLOT, FP_SCRATCH, MEMK_STACK);
  if (to_long) emit_move_gr_memd(ctx, rd, 1, SCRATCH_SLOT, MEMK_STACK);
  else emit_move_gr_memwa(ctx, rd, 1, SCRATCH_LOW, MEMK_STACK);
  local_branch_end(ctx, nan);
  emit_window_reopen(ctx, was_open);
  note_frame_used(ctx);
}

}  // namespace

void emit_convert_int2double(EmitContextT *ctx, int fd, int rs) {
  emit_extsw(ctx, 0, rs, 0);
  emit_move_memd_gr(ctx, 1, SCRATCH_SLOT, 0, MEMK_STACK);
  load_scratch_and_convert(ctx, fd);
}

void emit_convert_int2float(EmitContextT *ctx, int fd, int rs) {
  emit_convert_int2double(ctx, fd, rs);
  emit_convert_double2float(ctx, fd, fd);
}

void emit_convert_long2double(EmitContextT *ctx, int fd, int rs) {
  emit_move_memd_gr(ctx, 1, SCRATCH_SLOT, rs, MEMK_STACK);
  load_scratch_and_convert(ctx, fd);
}

// Values in [-2^53, 2^53) convert to double exactly. Beyond, the long is rounded to odd at bit 11:
// its low 11 bits are cleared and bit 11 set when any of them was set ((v | 0x800) & ~0x7ff; v
// itself when they are all zero), which leaves at most 52 significant bits, so fcfid is exact and
// frsp rounds the exact value once. Thirteen words, the window closed throughout.
void emit_convert_long2float(EmitContextT *ctx, int fd, int rs) {
  if (rs == 0) return emit_set_error(ctx, EMIT_ERR_R0_CLOBBER);  // r0 is the scratch register
  bool was_open = emit_window_close(ctx);
  emit_shrd_gr_i4(ctx, 0, rs, 53, 0);        // -1 or 0 exactly inside the exact range
  emit_addc_gr_i4(ctx, 0, 0, 1, 0);          // 0 or 1 there
  emit_cmpl_gr8_i8(ctx, 1, 0, 1);
  emit_move_memd_gr(ctx, 1, SCRATCH_SLOT, rs, MEMK_STACK);
  emit_jmp_cond_short(ctx, COND_LE, 1, 24);  // exact: over the rounding to odd
  emit_clrld_gr_i4(ctx, 0, rs, 53, 0);       // the low 11 bits
  emit_addc_gr_i4(ctx, 0, 0, 0x7ff, 0);      // bit 11 set exactly when one of them is
  emit_or_gr_gr(ctx, 0, 0, rs, 0);
  emit_clrrd_gr_i4(ctx, 0, 0, 11, 0);
  emit_move_memd_gr(ctx, 1, SCRATCH_SLOT, 0, MEMK_STACK);
  emit_move_fr8_mem(ctx, FP_SCRATCH, 1, SCRATCH_SLOT, MEMK_STACK);
  emit_fp_unary(ctx, XO_FCFID, FP_SCRATCH, FP_SCRATCH);
  emit_convert_double2float(ctx, fd, FP_SCRATCH);
  emit_window_reopen(ctx, was_open);
  note_frame_used(ctx);
}

void emit_convert_double2int(EmitContextT *ctx, int rd, int fs) { convert_to_integer(ctx, rd, fs, false); }
void emit_convert_double2long(EmitContextT *ctx, int rd, int fs) { convert_to_integer(ctx, rd, fs, true); }

void emit_convert_double2float(EmitContextT *ctx, int fd, int fs) { emit_fp_unary(ctx, XO_FRSP, fd, fs); }

void emit_convert_long2int(EmitContextT *ctx, int rd, int, int rs) { emit_move_gr_gr(ctx, rd, rs); }

// ---- Outgoing-argument slots -----------------------------------------------------------------

namespace {
// 8 x n as a 32-bit signed value.
int64_t slot_offset(int n) { return static_cast<int32_t>(static_cast<uint32_t>(n) * 8u); }
}  // namespace

void emit_move_stack_gr4(EmitContextT *ctx, int n, int rs) { emit_move_memw_gr(ctx, 1, slot_offset(n), rs, MEMK_STACK); }
void emit_move_stack_gr8(EmitContextT *ctx, int n, int rs) { emit_move_memd_gr(ctx, 1, slot_offset(n), rs, MEMK_STACK); }
void emit_move_stack_fr4(EmitContextT *ctx, int n, int fs) { emit_move_mem_fr4(ctx, 1, slot_offset(n), fs, MEMK_STACK); }
void emit_move_stack_fr8(EmitContextT *ctx, int n, int fs) { emit_move_mem_fr8(ctx, 1, slot_offset(n), fs, MEMK_STACK); }
