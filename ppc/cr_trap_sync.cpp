// Condition-register moves and logic, the trap words of compiled code's checks, and the memory
// barriers (which, like mcrfs, are unmovable).
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

void emit_mfcr(EmitContextT *ctx, int rt) {
  InstWord w = inst_word(0x7c000026u | rt << 21, inst_key(31, 19), 0, reg_bit(rt));
  w.cr_use = INSTCR_CR;
  emit_inst(ctx, w);
}

void emit_mtcrf(EmitContextT *ctx, int rs, int fxm) {
  InstWord w = inst_word(0x7c000120u | rs << 21 | (fxm & 0xff) << 12,
                         inst_key(31, 144, KEYV_MTCRF), reg_bit(rs), 0);
  w.cr_def = INSTCR_CR;
  w.cr0 = CR0_CLOBBER;
  emit_inst(ctx, w);
}

static void emit_crlogic(EmitContextT *ctx, uint32_t base, uint32_t xo, int bt, int ba, int bb) {
  InstWord w = inst_word(base | bt << 21 | ba << 16 | bb << 11, inst_key(19, xo), 0, 0);
  w.cr_use = INSTCR_CR;
  w.cr_def = INSTCR_CR;
  w.cr0 = CR0_CLOBBER;  // may change field 0 behind the back of compare elision
  emit_inst(ctx, w);
}

void emit_creqv(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000242u, 289, bt, ba, bb); }
void emit_cror(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000382u, 449, bt, ba, bb); }
void emit_crand(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000202u, 257, bt, ba, bb); }
void emit_crandc(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000102u, 129, bt, ba, bb); }
void emit_crxor(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000182u, 193, bt, ba, bb); }
void emit_crnor(EmitContextT *ctx, int bt, int ba, int bb) { emit_crlogic(ctx, 0x4c000042u, 33, bt, ba, bb); }
void emit_crset(EmitContextT *ctx, int bt) { emit_creqv(ctx, bt, bt, bt); }
void emit_crreset(EmitContextT *ctx, int bt) { emit_crxor(ctx, bt, bt, bt); }

void emit_mcrfs(EmitContextT *ctx, int bf, int bfa) {
  InstWord w = inst_word(0xfc000080u | bf << 23 | bfa << 18, inst_key(63, 64), 0, 0);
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

void emit_trapw(EmitContextT *ctx, uint32_t cond, int ra, int rb) {
  emit_trap(ctx, 0x7c000008u | trap_to(cond) << 21 | ra << 16 | rb << 11, inst_key(31, 4),
            reg_bit(ra) | reg_bit(rb));
}

void emit_trapwi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf) {
  emit_trap(ctx, 0x0c000000u | trap_to(cond) << 21 | ra << 16 | (static_cast<uint32_t>(simm) & 0xffff),
            inst_key(3), reg_bit(ra), imf);
}

void emit_trapd(EmitContextT *ctx, uint32_t cond, int ra, int rb) {
  emit_trap(ctx, 0x7c000088u | trap_to(cond) << 21 | ra << 16 | rb << 11, inst_key(31, 68),
            reg_bit(ra) | reg_bit(rb));
}

void emit_trapdi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf) {
  emit_trap(ctx, 0x08000000u | trap_to(cond) << 21 | ra << 16 | (static_cast<uint32_t>(simm) & 0xffff),
            inst_key(2), reg_bit(ra), imf);
}

static void emit_barrier(EmitContextT *ctx, uint32_t word) {
  emit_inst_unmovable(ctx, inst_word(word, inst_key(31, 598), 0, 0));
}

void emit_sync(EmitContextT *ctx) { emit_barrier(ctx, 0x7c0004acu); }
void emit_lwsync(EmitContextT *ctx) { emit_barrier(ctx, 0x7c2004acu); }
void emit_isync(EmitContextT *ctx) { emit_barrier(ctx, 0x4c00012cu); }
