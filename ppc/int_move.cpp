// Integer moves and constants, LR/CTR moves, and the TOC immediate pool from which 64-bit
// constants are loaded with one word.
#include "host/atomic_lock.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/toc_access.h"

uint64_t *tocStart;
uint64_t *tocFree;
uint64_t *tocEnd;
uint64_t trueToc;
uint32_t toc_lock;

static constexpr uint32_t KEY_OR = inst_key(31, 444);

void emit_move_gr_gr(EmitContextT *ctx, int rd, int rs) {
  if (rd == rs) return;
  // addi reads register 0 as the number zero, so a copy from r0 is an or.
  uint32_t word = rs != 0 ? d_form(14, rd, rs, 0) : x_form(31, 0, rd, 0, 444);
  emit_inst(ctx, inst_word(word, KEY_OR, reg_bit(rs), reg_bit(rd)));
}

void emit_move_gr_gr_RC(EmitContextT *ctx, int rd, int rs, int rc) {
  if (rc) emit_or_gr_gr(ctx, rd, rs, rs, 1);
  else emit_move_gr_gr(ctx, rd, rs);
}

void emit_xchg_gr_gr(EmitContextT *ctx, int ra, int rb) {
  emit_move_gr_gr(ctx, 0, rb);
  emit_move_gr_gr(ctx, rb, ra);
  emit_move_gr_gr(ctx, ra, 0);
}

void emit_move_gr_i2(EmitContextT *ctx, int rd, int64_t simm) {
  emit_inst(ctx, inst_word(d_form(14, rd, 0, simm), inst_key(14), 0, reg_bit(rd)));
}

void emit_moves_gr_i2(EmitContextT *ctx, int rd, int64_t imm) {
  emit_inst(ctx, inst_word(d_form(15, rd, 0, imm), inst_key(15), 0, reg_bit(rd)));
}

void emit_move_gr_i4(EmitContextT *ctx, int rd, int64_t v) {
  if (fits_si16(v)) {
    emit_move_gr_i2(ctx, rd, v);
    return;
  }
  // lis sign-extends bit 31, so the register holds the low word of v sign-extended.
  emit_moves_gr_i2(ctx, rd, (v >> 16) & 0xffff);
  uint32_t lo = static_cast<uint32_t>(v) & 0xffff;
  if (lo != 0) emit_ori_gr_i4(ctx, rd, rd, lo);
}

void emit_move_gr_i8(EmitContextT *ctx, int rd, int64_t v) {
  // 1. Within the signed 32-bit range except its minimum: one or two words.
  if (fits_si32_but_min(v)) {
    emit_move_gr_i4(ctx, rd, v);
    return;
  }
  // 2. One load from the pool. The sizing pass never pools, so it counts the longer form below.
  if (ctx->pass == EMIT_PASS_EMITTING && !(ctx->flags & EMIT_NO_TOC_POOL)) {
    int32_t p = defineImmedInToc(static_cast<uint64_t>(v));
    if (p != -1) {
      bool was_open = emit_window_close(ctx);
      emit_move_gr_memds(ctx, rd, 2, p, 0);
      emit_window_reopen(ctx, was_open);
      return;
    }
  }
  // 3. Shift sequence: a value of at most 32 significant bits shifted into place, then the low
  // word ORed in. Both cases take the whole 64-bit value shifted arithmetically.
  uint64_t u = static_cast<uint64_t>(v);
  int z = __builtin_clzll(u);
  int t = __builtin_ctzll(u);
  int64_t first;
  int shift;
  uint32_t low;
  if (z + t <= 32) {
    int32_t h = static_cast<int32_t>(u >> 32);
    int s = h != 0 ? __builtin_ctz(static_cast<uint32_t>(h)) : 32;
    first = h != 0 ? (h >> s) : 0;
    shift = 32 + s;
    low = static_cast<uint32_t>(u);
  } else {
    first = v >> t;  // fits a signed 32-bit value: fewer than 32 significant bits
    shift = t;
    low = 0;
  }
  emit_move_gr_i4(ctx, rd, first);
  emit_shld_gr_i4(ctx, rd, rd, shift, 0);
  if (low != 0) emit_or_gr_i4(ctx, rd, rd, low);
}

void emit_move_gr_addr(EmitContextT *ctx, int rd, uint64_t address) {
  emit_move_gr_i8(ctx, static_cast<uint8_t>(rd), static_cast<int64_t>(address));
}

void emit_move_gr_imm_zero(EmitContextT *ctx, int rd, int rc) {
  if (rc) emit_andi_gr_i4(ctx, rd, rd, 0);
  else emit_move_gr_i2(ctx, rd, 0);
}

// mfspr / mtspr of LR (SPR 8) and CTR (SPR 9).
static constexpr int SPR_LR = 8, SPR_CTR = 9;

static void emit_move_from_spr(EmitContextT *ctx, int rd, int spr, uint64_t cr_use) {
  InstWord w = inst_word(xfx_spr_form(31, rd, spr, 339), inst_key(31, 339), 0, reg_bit(rd));
  w.cr_use = cr_use;
  emit_inst(ctx, w);
}

static void emit_move_to_spr(EmitContextT *ctx, int rs, int spr, uint64_t cr_def) {
  InstWord w = inst_word(xfx_spr_form(31, rs, spr, 467), inst_key(31, 467), reg_bit(rs), 0);
  w.cr_def = cr_def;
  emit_inst(ctx, w);
}

void emit_move_gr_LR(EmitContextT *ctx, int rd) { emit_move_from_spr(ctx, rd, SPR_LR, INSTCR_LR); }
void emit_move_gr_CTR(EmitContextT *ctx, int rd) { emit_move_from_spr(ctx, rd, SPR_CTR, INSTCR_CTR); }
void emit_move_LR_gr(EmitContextT *ctx, int rs) { emit_move_to_spr(ctx, rs, SPR_LR, INSTCR_LR); }
void emit_move_CTR_gr(EmitContextT *ctx, int rs) { emit_move_to_spr(ctx, rs, SPR_CTR, INSTCR_CTR); }

// ---------------------------------------------------------------------------------------------
// The pool. Lookups run without the lock and see only entries below the tocFree they read; an
// entry is stored before tocFree moves past it (release), so a matching lookup saw the whole value.

static int32_t pool_offset(const uint64_t *entry) {
  return static_cast<int32_t>(reinterpret_cast<uint64_t>(entry) - trueToc);
}

int32_t defineImmedInToc(uint64_t v) {
  uint64_t *p = tocStart;
  if (p == nullptr) return -1;
  uint64_t *free_now = __atomic_load_n(&tocFree, __ATOMIC_ACQUIRE);
  for (; p < free_now; p++)
    if (*p == v) return pool_offset(p);
  if (_check_lock(&toc_lock, 0, 1) != 0) return -1;  // busy: the caller builds v another way
  free_now = __atomic_load_n(&tocFree, __ATOMIC_ACQUIRE);
  for (; p < free_now; p++) {
    if (*p == v) {
      _clear_lock(&toc_lock, 0);
      return pool_offset(p);
    }
  }
  if (p >= tocEnd) {
    _clear_lock(&toc_lock, 0);
    return -1;
  }
  *p = v;
  __atomic_store_n(&tocFree, p + 1, __ATOMIC_RELEASE);
  _clear_lock(&toc_lock, 0);
  return pool_offset(p);
}

int toc_pool_initialize() {
  static int result = 1;  // 1: not set up yet
  if (result != 1) return result;  // set up once: entries handed out stay valid
  uint64_t start = __getTocOffset();
  trueToc = __returnToc();
  int64_t first = static_cast<int64_t>(start - trueToc);
  int64_t last = first + TOC_POOL_BYTES - 8;
  tocStart = reinterpret_cast<uint64_t *>(start);
  if (!fits_si16(first) || !fits_si16(last) || (first & 7) != 0) {
    // Out of reach of a single ld from r2: leave the pool full so that nothing is ever pooled.
    tocFree = tocEnd = tocStart;
    return result = -1;
  }
  tocEnd = tocStart + TOC_POOL_BYTES / 8;
  __atomic_store_n(&tocFree, tocStart, __ATOMIC_RELEASE);
  return result = 0;
}

int64_t toc_pool_first_offset() {
  return static_cast<int64_t>(reinterpret_cast<uint64_t>(tocStart) - trueToc);
}
