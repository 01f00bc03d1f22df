// Condition-register moves and logic, the trap words of compiled code's checks, and the memory
// barriers (which, like mcrfs, are unmovable).
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

// Builds at most one PowerPC word per call, describes in an InstWord what it reads and writes, and
// passes it on to be counted, stored or scheduled. Condition-register writers also tell compare
// elision when field 0 stops holding a known compare. Traps first turn their condition into a TO
// field and stay schedulable, while barriers close the window around themselves.
void emit_mfcr(EmitContextT *ctx, int rt) {
  InstWord w = inst_word(x_form(31, rt, 0, 0, 19), inst_key(31, 19), 0, reg_bit(rt));
  w.cr_use = INSTCR_CR;
  emit_inst(ctx, w);
}

void emit_mtcrf(EmitContextT *ctx, int rs, int fxm) {
  InstWord w = inst_word(xfx_fxm_form(31, rs, fxm, 144), inst_key(31, 144, KEYV_MTCRF),
                         reg_bit(rs), 0);
  // Declared as a write of all eight fields whatever fxm selects, so elision forgets field 0 even
  // when the mask leaves it alone.
  w.cr_def = INSTCR_CR;
  w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

static void emit_crlogic(EmitContextT *ctx, uint32_t xo, int bt, int ba, int bb) {
  InstWord w = inst_word(xl_form(19, bt, ba, bb, xo), inst_key(19, xo), 0, 0);
  // Only bit bt changes and the other bits survive, so the whole register counts as read as well
  // as written.
  w.cr_use = INSTCR_CR;
  w.cr_def = INSTCR_CR;
  w.cr0 = CR0_CLOBBER;  // may change field 0 behind the back of compare elision
  emit_inst(ctx, w);
}

void emit_creqv(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 289, bt, ba, bb); }
void emit_cror(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 449, bt, ba, bb); }
void emit_crand(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 257, bt, ba, bb); }
void emit_crandc(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 129, bt, ba, bb); }
void emit_crxor(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 193, bt, ba, bb); }
void emit_crnor(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 33, bt, ba, bb); }
// A bit equals itself, so the result is 1 whatever bt held; crxor below gives 0 the same way.
void emit_crset(EmitContextT *ctx, int bt) { emit_creqv(ctx, bt, bt, bt); }
void emit_crreset(EmitContextT *ctx, int bt) { emit_crxor(ctx, bt, bt, bt); }

void emit_mcrfs(EmitContextT *ctx, int bf, int bfa) {
  InstWord w = inst_word(x_crf_form(63, bf, bfa, 64), inst_key(63, 64), 0, 0);
  // For bf = 1 the record claims the whole register, yet the elision fields stay valid because
  // field 0 is untouched.
  w.cr_def = bf == 0 ? INSTCR_CR0 : INSTCR_CR;
  if (bf == 0) w.cr0 = CR0_CLOBBER;
  emit_inst_unmovable(ctx, w);
}

// Traps read r0 (trap information for the handler) and r1 besides their operands, and are ordered
// as checks by their memory kind.
static void emit_trap(EmitContextT *ctx, uint32_t word, uint32_t key, uint64_t uses,
                      Cp2imfNodeT *imf = nullptr) {
  InstWord w = inst_word(word, key, uses | reg_bit(0) | reg_bit(1), 0);
  w.mem_kind = MEMK_TRAP;
  w.imf = imf;
  emit_inst(ctx, w);
}

void emit_trapw(EmitContextT *ctx, uint32_t cond, int ra, int rb, Cp2imfNodeT *imf) {
  uint32_t to;
  // Condition 7 (ge) gives TO 12, that is 8 for greater plus 4 for equal. A refused condition
  // emits nothing in either pass, so the word counts agree.
  if (!trap_to(ctx, cond, &to)) return;
  emit_trap(ctx, x_form(31, to, ra, rb, 4), inst_key(31, 4), reg_bit(ra) | reg_bit(rb), imf);
}

void emit_trapwi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf) {
  uint32_t to;
  if (!trap_to(ctx, cond, &to)) return;
  emit_trap(ctx, d_form(3, to, ra, simm), inst_key(3), reg_bit(ra), imf);
}

void emit_trapd(EmitContextT *ctx, uint32_t cond, int ra, int rb, Cp2imfNodeT *imf) {
  uint32_t to;
  if (!trap_to(ctx, cond, &to)) return;
  emit_trap(ctx, x_form(31, to, ra, rb, 68), inst_key(31, 68), reg_bit(ra) | reg_bit(rb), imf);
}

// Compares all 64 bits, where the word forms see the low 32: 0x100000000 equals 0 for emit_trapwi
// but not here.
void emit_trapdi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf) {
  uint32_t to;
  if (!trap_to(ctx, cond, &to)) return;
  emit_trap(ctx, d_form(2, to, ra, simm), inst_key(2), reg_bit(ra), imf);
}

static void emit_barrier(EmitContextT *ctx, uint32_t word) {
  // The record names no registers or memory kind, so only the closed window keeps other words from
  // crossing the barrier.
  emit_inst_unmovable(ctx, inst_word(word, inst_key(31, 598), 0, 0));
}

void emit_sync(EmitContextT *ctx) { emit_barrier(ctx, x_sync_form(31, 0, 598)); }
void emit_lwsync(EmitContextT *ctx) { emit_barrier(ctx, x_sync_form(31, 1, 598)); }
void emit_isync(EmitContextT *ctx) { emit_barrier(ctx, xl_form(19, 0, 0, 0, 150)); }
