// The PowerPC instruction encoders of general-register code: moves and constants, compares,
// shifts and rotates, logical and add/subtract, condition-register, trap and barrier words, loads
// and stores. Every encoder takes the emission context first and follows the word protocol of
// emit_protocol.h. Registers are numbers 0-31; encoders trust their operands except where a
// comment says that they refuse (set the context's error word).
//
// Int register invariant: an int lives sign-extended in its 64-bit register. Each encoder's
// comment says whether its result keeps that ("keeps the invariant"), or which part of the result
// is meaningful; the int operation dispatchers restore it where an encoder does not.
#pragma once
#include <cstdint>

#include "emit_context.h"


// ---- Moves, constants and the TOC immediate pool ---------------------------------------------

// rd = rs (nothing when rd = rs; `or rd,r0,r0` for rs = r0). Keeps whatever rs holds.
void emit_move_gr_gr(EmitContextT *ctx, int rd, int rs);
// The copy with the record form `or. rd,rs,rs` when rc is set (CR0 from all 64 bits).
void emit_move_gr_gr_RC(EmitContextT *ctx, int rd, int rs, int rc);
// Exchanges ra and rb through r0.
void emit_xchg_gr_gr(EmitContextT *ctx, int ra, int rb);
// li rd,simm: the 16-bit value sign-extended (keeps the invariant).
void emit_move_gr_i2(EmitContextT *ctx, int rd, int64_t simm);
// lis rd,imm: imm << 16 sign-extended from bit 31.
void emit_moves_gr_i2(EmitContextT *ctx, int rd, int64_t imm);
// rd = the low 32 bits of v, sign-extended (keeps the invariant): li, or lis and ori.
void emit_move_gr_i4(EmitContextT *ctx, int rd, int64_t v);
// rd = v, any 64-bit value: as emit_move_gr_i4, one pooled load, or a shift sequence.
void emit_move_gr_i8(EmitContextT *ctx, int rd, int64_t v);
// rd = address (emit_move_gr_i8 with the register taken as an 8-bit number).
void emit_move_gr_addr(EmitContextT *ctx, int rd, uint64_t address);
// rd = 0: li rd,0, or andi. rd,rd,0 with rc (CR0 EQ set). Keeps the invariant.
void emit_move_gr_imm_zero(EmitContextT *ctx, int rd, int rc);
void emit_move_gr_LR(EmitContextT *ctx, int rd);   // mflr rd
void emit_move_gr_CTR(EmitContextT *ctx, int rd);  // mfctr rd
void emit_move_LR_gr(EmitContextT *ctx, int rs);   // mtlr rs
void emit_move_CTR_gr(EmitContextT *ctx, int rs);  // mtctr rs

// The pool offset (from trueToc) of an entry holding v, appending one when needed; -1 when the pool
// is full or another thread holds toc_lock. Never waits.
int32_t defineImmedInToc(uint64_t v);

// The TOC immediate pool: 32,000 bytes inside this library's TOC, reached through r2.
enum { TOC_POOL_BYTES = 32000 };
extern "C" uint8_t TOCspace[TOC_POOL_BYTES];
extern uint64_t *tocStart;  // first entry
extern uint64_t *tocFree;   // next free entry
extern uint64_t *tocEnd;    // tocStart + 32000 bytes
extern uint64_t trueToc;    // the TOC pointer (r2) pool offsets are taken from
extern uint32_t toc_lock;   // guards appends (_check_lock / _clear_lock)

// Sets the pool up from __getTocOffset and __returnToc. Returns 0, or -1 (pool left unusable) when
// some entry would lie outside the signed 16-bit reach of r2 or off an 8-byte boundary.
int toc_pool_initialize();
// The offset from r2 of the first pool entry (valid after toc_pool_initialize).
int64_t toc_pool_first_offset();

// ---- Compares --------------------------------------------------------------------------------

void emit_cmp_gr_gr(EmitContextT *ctx, int crf, int ra, int rb);    // cmpw
void emit_cmpl_gr_gr(EmitContextT *ctx, int crf, int ra, int rb);   // cmplw
void emit_cmp_gr_i4(EmitContextT *ctx, int crf, int ra, int64_t simm);    // cmpwi (16 bits)
void emit_cmpl_gr_i4(EmitContextT *ctx, int crf, int ra, uint64_t uimm);  // cmplwi (16 bits)
void emit_cmp_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb);   // cmpd
void emit_cmpl_gr8_gr8(EmitContextT *ctx, int crf, int ra, int rb);  // cmpld
// cmpdi, or the value through r0 and cmpd beyond 16 signed bits.
void emit_cmp_gr8_i8(EmitContextT *ctx, int crf, int ra, int64_t value);
void emit_cmpl_gr8_i8(EmitContextT *ctx, int crf, int ra, uint64_t uimm);  // cmpldi (16 bits)
// cntlzw rd,rs: 0-32, keeps the invariant.
void emit_cntlzw(EmitContextT *ctx, int rd, int rs);

// ---- Shifts, rotates and masks ---------------------------------------------------------------

// By a register. Word forms: slw/srw give a zero-extended 32-bit result (invariant not kept for
// bit 31), sraw keeps it. Doubleword forms act on 64 bits. srw/srd never carry Rc.
void emit_shlw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_shld_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_shrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_shrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_ushrw_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_ushrd_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
// By a constant (0-31 word, 0-63 doubleword; 64 for emit_shld_gr_i4 leaves rd = rs).
// shlw: n = 1 is add (upper word = the 64-bit sum), other n rlwinm (zero-extended): only the low
// word is meaningful. shrw (srawi) keeps the invariant; ushrw (rlwinm) keeps it for n >= 1.
void emit_shlw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_shld_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_shrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_shrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_ushrw_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_ushrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
// rldic rd,rs,n,32-n: the low word of rs zero-extended, shifted left by n.
void emit_rotld_clear_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
// rlwnm / rlwinm / rlwimi: 32-bit rotate and mask (result zero-extended unless the mask wraps).
void emit_rotl_and_gr(EmitContextT *ctx, int rd, int rs, int rb, int mb, int me, int rc);
void emit_rotl_and_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc);
void emit_rotl_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int me, int rc);
// rldimi rd,rs,sh,mb.
void emit_rotld_insert_i4(EmitContextT *ctx, int rd, int rs, int sh, int mb, int rc);
// Mask-begin (returned) and mask-end of a contiguous, possibly wrapping, 32-bit mask.
int genmask(uint32_t mask, int *me);

// ---- Logical and add/subtract ----------------------------------------------------------------

// Register forms act on 64 bits: and/or/xor keep the invariant of int operands; add/subf give the
// 64-bit result, whose low word is the int result.
void emit_or_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_and_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_xor_gr_gr(EmitContextT *ctx, int rd, int rs, int rb, int rc);
void emit_add_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_sub_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);  // rd = ra - rb
// One-word immediates (the low 16 bits, or bits 16-31 for the shifted forms). ori/oris with a
// half that sets bit 31 breaks the invariant; andi./andis. always record and zero-extend.
void emit_ori_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm);
void emit_oris_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm);
void emit_andi_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm);
void emit_andis_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t imm);
// addic[.] rd,ra,simm and subfic rd,rs,simm (rd = simm - rs): set the carry; 64-bit results.
void emit_addc_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t simm, int rc);
void emit_subc_i4_gr(EmitContextT *ctx, int rd, int64_t simm, int rs);
// Carry forms.
void emit_adde_gr_gr(EmitContextT *ctx, int rd, int ra, int rb);    // adde rd,ra,rb
void emit_addze_gr_gr(EmitContextT *ctx, int rd, int ra, int rc);   // addze[.] rd,ra
void emit_subfe_gr_gr(EmitContextT *ctx, int rd, int rs, int ra);   // subfe rd,ra,rs = rs - ra - 1 + CA
void emit_addc_gr_gr(EmitContextT *ctx, int rd, int ra, int rb);    // addc rd,ra,rb
void emit_addme_gr_gr(EmitContextT *ctx, int rd, int ra);           // addme rd,ra
void emit_subfe_gr_zero(EmitContextT *ctx, int rd, int ra);         // subfze rd,ra
void emit_subfe_gr_neg1(EmitContextT *ctx, int rd, int ra);         // subfme rd,ra
// rd = rs | c, rs ^ c for the low 32 bits of c (ori/oris, xori/xoris halves).
void emit_or_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c);
void emit_xor_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c);
// rd = rs & c for c taken as a 32-bit mask.
void emit_and_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c, int rc);
// rd = ra + v, ra - v for a 32-bit v. The low word is the int result; a split addis/addi leaves the
// upper word as the 64-bit sum of the sign-extended parts. ra = r0 with v beyond 16 signed bits is
// refused (error word), since addic. encodes only 16 bits.
void emit_add_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t v, int rc);
void emit_sub_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t v, int rc);

// ---- Condition register, traps, barriers -----------------------------------------------------

void emit_mfcr(EmitContextT *ctx, int rt);
void emit_mtcrf(EmitContextT *ctx, int rs, int fxm);
void emit_creqv(EmitContextT *ctx, int bt, int ba, int bb);
void emit_cror(EmitContextT *ctx, int bt, int ba, int bb);
void emit_crand(EmitContextT *ctx, int bt, int ba, int bb);
void emit_crandc(EmitContextT *ctx, int bt, int ba, int bb);
void emit_crxor(EmitContextT *ctx, int bt, int ba, int bb);
void emit_crnor(EmitContextT *ctx, int bt, int ba, int bb);
void emit_crset(EmitContextT *ctx, int bt);    // creqv bt,bt,bt
void emit_crreset(EmitContextT *ctx, int bt);  // crxor bt,bt,bt
void emit_mcrfs(EmitContextT *ctx, int bf, int bfa);  // unmovable
// Traps on condition cond (1-12) between ra and rb or a signed 16-bit immediate.
void emit_trapw(EmitContextT *ctx, uint32_t cond, int ra, int rb);
// A check site may hand its inlined-frame record to the scheduler with the immediate traps.
void emit_trapwi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf = nullptr);
void emit_trapd(EmitContextT *ctx, uint32_t cond, int ra, int rb);
void emit_trapdi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf = nullptr);
void emit_sync(EmitContextT *ctx);    // unmovable
void emit_lwsync(EmitContextT *ctx);  // unmovable
void emit_isync(EmitContextT *ctx);   // unmovable

// ---- Loads -----------------------------------------------------------------------------------

// ld rd,disp(ra), no range test: a displacement that does not fit or is not a multiple of 4, or
// ra = r0, is refused (error word).
void emit_move_gr_memds(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t mem_kind);
