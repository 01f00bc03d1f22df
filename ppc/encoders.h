// The PowerPC instruction encoders of general-register code: moves and constants, compares,
// shifts and rotates, logical and add/subtract, condition-register, trap and barrier words, loads
// and stores. Every encoder takes the emission context first and follows the word protocol of
// emit_protocol.h, and builds its words with the form packers of inst_forms.h. Registers are
// numbers 0-31; encoders trust their operands except where they refuse (below).
//
// ---- Refusals and the error word ------------------------------------------------------------
// An encoder that knows the word it would write to be wrong writes nothing wrong: it records a
// reason in the context's error word (the first reason is kept) and returns. The emission driver
// fails the compilation when the word is set after a pass (the method stays interpreted); glue
// builders abort. Unless said otherwise a refusal happens before the first word, so nothing is
// counted or written, in either pass alike (the sizing pass refuses what the emitting pass would).
// - EMIT_ERR_BAD_CONDITION: a branch on condition 0, 13, 14 or above 16; a counted-loop branch
//   (emit_jmpctr) on condition 8; a trap (tw, twi, td, tdi) on a condition outside 1-12.
// - EMIT_ERR_R0_WIDE_ADD: add or subtract on r0 with a constant beyond 16 signed bits.
// - EMIT_ERR_DS_ALIGN: a DS-form access without range test (the s forms) at a displacement that
//   is not a multiple of 4.
// - EMIT_ERR_R0_CLOBBER: r0 is needed as the scratch register (a wide constant, a large
//   displacement, an indexed fallback, a divisor or mask) while it holds an operand; a D/DS base
//   of r0 (RA = 0 reads as zero); an absolute address through rtmp = r0, or a store's rtmp = rs.
// - EMIT_ERR_BAD_OPERAND: an operand the instruction cannot express: an update form with ra = r0
//   (or a load's rd = ra), lhau or an s form with a displacement beyond 16 signed bits, an unsigned
//   division by the constant 0, an arithmetic check of an unknown kind, emit_call_Cgr through r0
//   or r2.
// - EMIT_ERR_NO_ROUTINE: emit_rt_call or emit_rt_jmp of a runtime routine that is absent (no
//   routine table, or its entry is 0).
// - EMIT_ERR_PATCH_REACH: a type-check site beyond bl reach of its stub (emit_instanceof_C leaves
//   the site's placeholder word as it is).
// - EMIT_ERR_WINDOW_OPEN: a data word (emit_word, emit_addr) while the scheduling window is open:
//   the word is counted but not written.
// - EMIT_ERR_NO_SCHEDULER: a window found open without scheduler state: the window is closed and
//   the word written in place.
// - EMIT_ERR_NO_MODEL: no processor model answered for a scheduled word: it is scheduled as a
//   simple integer instruction of latency 1.
// - EMIT_ERR_NOT_BUILT: a stand-in of a later stage was called.
//
// ---- Int register invariant --------------------------------------------------------------------
// An int lives sign-extended in its 64-bit register. Each encoder's comment says whether its result
// keeps that ("keeps the invariant"), or which part of the result is meaningful; the int operation
// dispatchers restore it where an encoder does not. Callers of the encoders themselves must follow
// these with an extension (extsw, or extsh/extsb for narrow values) when they need the invariant:
// - loads: lwz (emit_move_gr_memw and its forms) of an int with bit 31 set; lhz and lbz (memh,
//   memb) of a signed halfword or byte (the sign-extending forms are lha/lwa, and lbz + extsb);
// - add, subf, addi, addic, a split addis/addi (emit_add_gr_i4, emit_sub_gr_i4) and the shift left
//   by one (add): the 64-bit sum, whose upper word is not the sign extension after an int overflow;
// - slw, srw, rlwinm, rlwnm (emit_shlw_*, emit_ushrw_gr_gr, emit_rotl_and_*): zero-extended, wrong
//   when bit 31 of the result is set;
// - ori/xori with the low half, oris/xoris with a half that sets bit 31, andi./andis./rlwinm
//   masks that keep bit 31, and masks through r0;
// - mullw, mulli and the rldic form of multiplication by 2^k (emit_mul_gr_gr, emit_mul_gr_i4):
//   the low word only; divw and divwu (emit_divw_gr_gr, emit_divwu_*, emit_div_gr_gr and the
//   constant divisions that end with divw): the upper word is undefined;
// - neg and abs of MIN_VALUE: +2^31.
//
// ---- The TOC immediate pool's reach -------------------------------------------------------------
// Every pool entry is loaded with one ld rd,offset(r2): the pool must lie within the signed 16-bit
// reach of the library's TOC pointer. As linked, the first entry is at r2-32480 and the last at
// r2-488 (tests/ppc/toc_reach_check.py measures and checks it in the built library; the pool's
// set-up re-checks the real offsets and leaves the pool unusable when they do not fit).
//
// ---- The scratch doubleword at -8(r1) -----------------------------------------------------------
// emit_rem_gr_gr, when no register is free for the quotient (rd is an operand and one of them is
// r0), and emit_rem_gr_i4, for a divisor beyond 16 bits when rd is r0 or the dividend's register,
// keep a register aside in the doubleword at -8(r1), below the stack pointer, with the
// window closed around the sequence, and set EMIT2_FRAME_USED. That slot lies in the area below
// the stack pointer that the ABI keeps from signal handlers (288 bytes; qemu keeps it too), so the
// trap handler, which runs during the zero and overflow checks, leaves it alone. Every other user of the stack below r1 (prologue
// saves before the frame is allocated, glue code) must not hold a value at -8(r1) across these
// sequences; should one need it, the slot moves to a frame slot that the frame's owner reserves.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct cattr;
struct EmitOperandT;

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
// rldicl rd,rs,0,n: rs with its n high bits cleared; rldicr rd,rs,0,63-n: its n low bits cleared.
void emit_clrld_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
void emit_clrrd_gr_i4(EmitContextT *ctx, int rd, int rs, int n, int rc);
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
// Traps on condition cond (1-12) between ra and rb or a signed 16-bit immediate. A check site may
// hand its inlined-frame record to the scheduler with the trap word.
void emit_trapw(EmitContextT *ctx, uint32_t cond, int ra, int rb, Cp2imfNodeT *imf = nullptr);
void emit_trapwi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf = nullptr);
void emit_trapd(EmitContextT *ctx, uint32_t cond, int ra, int rb, Cp2imfNodeT *imf = nullptr);
void emit_trapdi(EmitContextT *ctx, uint32_t cond, int ra, int64_t simm, Cp2imfNodeT *imf = nullptr);
void emit_sync(EmitContextT *ctx);    // unmovable
void emit_lwsync(EmitContextT *ctx);  // unmovable
void emit_isync(EmitContextT *ctx);   // unmovable

// ---- Loads -----------------------------------------------------------------------------------
// (rd, ra, disp, kind): base + displacement of any size; x: (rd, ra, rb, kind); i: (rd, rtmp,
// address, kind); u: with update of ra; a: sign-extending; s: displacement known to fit.

void emit_move_gr_memb(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memba(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_membai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_membu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_membx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_membax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memh(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memha(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memhu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memhau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memhx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memhax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memhi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_memhai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_memw(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memws(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memwi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_memwu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memwx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memwrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memwa(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memwas(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memwai(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_memwau(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memwax(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memd(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
// ld rd,disp(ra), no range test: a displacement that does not fit or is not a multiple of 4, or
// ra = r0, is refused (error word).
void emit_move_gr_memds(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t mem_kind);
void emit_move_gr_memdi(EmitContextT *ctx, int rd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_gr_memdu(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind);
void emit_move_gr_memdx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
void emit_move_gr_memdrx(EmitContextT *ctx, int rd, int ra, int rb, uint32_t kind);
// Load of 1, 2, 4 or 8 bytes (zero-extending); another size ends the process.
void emit_move_gr_memv(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind, int size);

// ---- Stores ----------------------------------------------------------------------------------
// (ra, disp, rs, kind); x, ux and rx: (ra, rb, rs, kind); i: (rtmp, address, rs, kind).

void emit_move_memb_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_membu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_membx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_membi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind);
void emit_move_memh_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memhu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memhx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_memhi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind);
void emit_move_memw_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memws_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memwi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind);
void emit_move_memwu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memwx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_memwux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_memwrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);  // stwcx.
void emit_move_memd_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memds_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memdi_gr(EmitContextT *ctx, int rtmp, uint64_t address, int rs, uint32_t kind);
void emit_move_memdu_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind);
void emit_move_memdx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_memdux_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);
void emit_move_memdrx_gr(EmitContextT *ctx, int ra, int rb, int rs, uint32_t kind);  // stdcx.
// Store of 1, 2, 4 or 8 bytes; another size ends the process.
void emit_move_memv_gr(EmitContextT *ctx, int ra, int64_t disp, int rs, uint32_t kind, int size);

// ---- Floating point: moves, loads, stores, constants -----------------------------------------
// Loads (fd, ra, disp | rb | rtmp+address, kind); stores (ra | rtmp, disp | rb | address, fs, kind).

void emit_move_fr_fr(EmitContextT *ctx, int fd, int fs);
void emit_move_fr4_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind);
void emit_move_fr8_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind);
void emit_move_fr4_memu(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind);
void emit_move_fr8_memu(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind);
void emit_move_fr4_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind);
void emit_move_fr8_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind);
void emit_move_fr4_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_fr8_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_mem_fr4(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind);
void emit_move_mem_fr8(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind);
void emit_move_memu_fr4(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind);
void emit_move_memu_fr8(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind);
void emit_move_memx_fr4(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind);
void emit_move_memx_fr8(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind);
void emit_move_memi_fr4(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind);
void emit_move_memi_fr8(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind);
void emit_move_fr_mem(EmitContextT *ctx, int fd, int ra, int64_t disp, uint32_t kind);
void emit_move_fr_memi(EmitContextT *ctx, int fd, int rtmp, uint64_t address, uint32_t kind);
void emit_move_fr_memx(EmitContextT *ctx, int fd, int ra, int rb, uint32_t kind);
void emit_move_mem_fr(EmitContextT *ctx, int ra, int64_t disp, int fs, uint32_t kind);
void emit_move_memx_fr(EmitContextT *ctx, int ra, int rb, int fs, uint32_t kind);
void emit_move_memi_fr(EmitContextT *ctx, int rtmp, uint64_t address, int fs, uint32_t kind);
// Constants: at a fixed address (through r11), or from the data table (+0.0 from 584(r16)).
void emit_move_fr4_imm(EmitContextT *ctx, int fd, uint64_t address);
void emit_move_fr8_imm(EmitContextT *ctx, int fd, uint64_t address);
void emit_move_fr4_genimm(EmitContextT *ctx, int fd, const void *pattern);
void emit_move_fr8_genimm(EmitContextT *ctx, int fd, const void *pattern);
void emit_float_const(EmitContextT *ctx, int fd, const EmitOperandT *op);

// ---- Floating point: conversions, stack-slot stores, arithmetic and compares -----------------
// The scratch registers of these sequences are r0 and f0; those that pass a value between the
// register files use the doubleword at -8(r1) (memory kind 2), always with the scheduling window
// closed between its store and its load, and set EMIT2_FRAME_USED. Every sequence that branches
// closes the window before its first branch and reopens it after its last word; its forward
// branches are patched in the emitting pass only, and the sizing pass counts exactly the words the
// emitting pass writes. FPSCR is assumed to round to nearest; no sequence reads it.
//
// Conversions (fd/rd, source): int and long to float and double through -8(r1), double to int and
// long by Java's rules (NaN gives 0, out-of-range values the nearest bound; the int comes back
// sign-extended, lwa), double to float (frsp). int to double overwrites r0; long to float is rounded
// once (the long is rounded to odd at bit 11 in r0, so that fcfid is exact, then frsp), clobbers
// r0, f0, cr1 and XER[CA], leaves cr0 alone, and refuses rs = r0 (error word, nothing emitted).
void emit_convert_int2double(EmitContextT *ctx, int fd, int rs);
void emit_convert_int2float(EmitContextT *ctx, int fd, int rs);
void emit_convert_long2double(EmitContextT *ctx, int fd, int rs);
void emit_convert_long2float(EmitContextT *ctx, int fd, int rs);
void emit_convert_double2int(EmitContextT *ctx, int rd, int fs);
void emit_convert_double2long(EmitContextT *ctx, int rd, int fs);
void emit_convert_double2float(EmitContextT *ctx, int fd, int fs);
// rd = rs (the long's low word is the int; no extension).
void emit_convert_long2int(EmitContextT *ctx, int rd, int unused, int rs);
// Stores into the outgoing-argument slot n (8 x n from r1): 32 and 64 bits, single and double.
void emit_move_stack_gr4(EmitContextT *ctx, int n, int rs);
void emit_move_stack_gr8(EmitContextT *ctx, int n, int rs);
void emit_move_stack_fr4(EmitContextT *ctx, int n, int fs);
void emit_move_stack_fr8(EmitContextT *ctx, int n, int fs);

// One-word arithmetic, fd = fa op fb (single: fadds, fsubs, fmuls, fdivs; double: fadd ...).
void emit_add_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_sub_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_mul_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_div_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_add_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
void emit_sub_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
void emit_mul_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
void emit_div_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
// fd = fa * fc + fb (fmadd) and fd = fb - fa * fc (fnmsub), double and single.
void emit_fmadd_fr8(EmitContextT *ctx, int fd, int fa, int fc, int fb);
void emit_fnmsub_fr8(EmitContextT *ctx, int fd, int fa, int fc, int fb);
void emit_fmadd_fr(EmitContextT *ctx, int fd, int fa, int fc, int fb);
void emit_fnmsub_fr(EmitContextT *ctx, int fd, int fa, int fc, int fb);
// fd = fa + fb * fc (kind 1) or fa - fb * fc (kind 2): a multiply and an add under strict_ieee
// (the product goes through f0, or f13 when fa is f0, when fd is fa), fused otherwise. Another kind
// prints "not support operation %d" and ends the process.
void emit_fma8(EmitContextT *ctx, int kind, int fd, int fa, int fb, int fc);
// Negation (a NaN keeps its bit pattern; CR7 is clobbered) and absolute value, both precisions.
void emit_neg_fr(EmitContextT *ctx, int fd, int fs);
void emit_abs_fr(EmitContextT *ctx, int fd, int fs);
// Calls of the strict sine and cosine, the C library's fmod and __ieee754_pow. The register
// arguments are ignored: the operands are in f1 (and f2), the result comes back in f1, and
// everything a native call may change is clobbered.
void emit_sin_fr(EmitContextT *ctx, int fd, int fs);
void emit_cos_fr(EmitContextT *ctx, int fd, int fs);
void emit_sin_fr8(EmitContextT *ctx, int fd, int fs);
void emit_cos_fr8(EmitContextT *ctx, int fd, int fs);
void emit_rem_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
void emit_pow_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
// The dispatchers' maximum and minimum: b when a < b (a > b) or b is NaN, else a (ties keep a).
// CR1 and CR7 are clobbered.
void emit_max_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_min_fr_fr(EmitContextT *ctx, int fd, int fa, int fb);
void emit_max_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
void emit_min_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb);
// Java's max and min (NaN and signed zeros); a constant b is already loaded into fb, a register
// other than fd and fa. With b in a register they clobber f0, r10, r11, CR0, CR1, CR7 and the
// scratch slot; with a constant b only CR1.
void emit_maxz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *q);
void emit_minz_fr_fr(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *q);
void emit_maxz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *q);
void emit_minz_fr8_fr8(EmitContextT *ctx, int fd, int fa, int fb, const EmitOperandT *b, cattr *q);
// fcmpu crf,fa,fb (CR0: no compare of a register with zero afterwards).
void emit_fcmp_fr_fr(EmitContextT *ctx, int crf, int fa, int fb);
// The compare for a conditional branch: an unordered result reads as greater with kind 6 (the
// condition code gt), as less with any other kind.
void emit_fcmpu_fr_fr(EmitContextT *ctx, int crf, uint32_t kind, int fa, int fb);
// rd = -1, 0 or 1 for less, equal or greater (CR7 clobbered); unordered gives 1 with kind 6, -1
// otherwise. Only the low 8 bits of rd are used.
void emit_fcmpu_gr_fr_fr(EmitContextT *ctx, int kind, int rd, int fa, int fb);
// Operation dispatch by sub-operation code, single (fr) and double (fr8) precision: fd = op(fs),
// fd = fa op fb. A code the dispatcher does not accept prints "not support operation %d" and ends
// the process.
void emit_op_fr(EmitContextT *ctx, int op, int fd, int fs);
void emit_op_fr8(EmitContextT *ctx, int op, int fd, int fs);
void emit_op_fr_fr(EmitContextT *ctx, int op, int fd, int fa, int fb);
void emit_op_fr8_fr8(EmitContextT *ctx, int op, int fd, int fa, int fb);

// ---- Multiply, divide, remainder -------------------------------------------------------------

void emit_mul_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);     // mullw
void emit_mul_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc);   // mulld
void emit_divw_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc);
void emit_divd_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc);
void emit_divwu_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc);
void emit_divdu_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int oe, int rc);
void emit_mulh_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_mulhu_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_mulh_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_mulhu_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_mcrxr(EmitContextT *ctx, int crf);
// rd = rs * c for a 32-bit c (the low word is Java's product).
void emit_mul_gr_i4(EmitContextT *ctx, int rd, int rs, int64_t c, int rc);
// Guarded divisions: zero check, overflow check, divide (adjacent, unmovable).
void emit_div_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_div_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc);
// rd = ra / d for a 32-bit d other than 0; nonneg: the dividend is known not to be negative.
void emit_div_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int nonneg, int rc);
// rd = the low word of ra / the low word of d, unsigned, for d other than 0.
void emit_divwu_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int rc);
void emit_rem_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc);
void emit_rem_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t d, int nonneg, int rc);
// Whether the constant forms above end with a divw quotient for this constant.
bool div_i4_uses_divw(int64_t d);
bool rem_i4_uses_divw(int64_t d);

// ---- Integer dispatch and composite sequences ------------------------------------------------

// Operation dispatch by sub-operation code (an unknown code prints "unsupported operation %d"
// and ends the process). qref: pointer to the pointer to the quadruple, or null.
void emit_op_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int rc, int code);
void emit_op_gr_imm(EmitContextT *ctx, int rd, int ra, int64_t imm, int rc, int code, cattr **qref);
void emit_op_gr(EmitContextT *ctx, int rd, int rs, int rc, int code);
void emit_op_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb, int rc, int code);
void emit_op_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc, int code);
void emit_op_gr8(EmitContextT *ctx, int rd, int rs, int code);
void emit_opaddr_gr_gr(EmitContextT *ctx, int rd, int ra, int rb, int code, int rc);
void emit_opaddr_gr_imm(EmitContextT *ctx, int rd, int ra, int64_t imm, int code, cattr **qref, int rc);
[[noreturn]] void emit_unsupported_operation(int code);

void emit_max_gr_gr(EmitContextT *ctx, int rd, int ra, int rb);
void emit_min_gr_gr(EmitContextT *ctx, int rd, int ra, int rb);
void emit_max_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb);
void emit_min_gr8_gr8(EmitContextT *ctx, int rd, int ra, int rb);
void emit_max_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t imm);
void emit_min_gr_i4(EmitContextT *ctx, int rd, int ra, int64_t imm);
void emit_max_gr_i8(EmitContextT *ctx, int rd, int ra, int64_t imm);
void emit_min_gr_i8(EmitContextT *ctx, int rd, int ra, int64_t imm);
// rd = cond ? a : b on CR field crf.
void emit_cond_move_gr_gr(EmitContextT *ctx, uint32_t cond, int crf, int rd, const EmitOperandT *a,
                          const EmitOperandT *b, int rc);
void emit_cond_move_gr_imm(EmitContextT *ctx, uint32_t cond, int crf, int rd, const EmitOperandT *a,
                           int64_t imm);
void emit_cond_move_imm_imm(EmitContextT *ctx, uint32_t cond, int crf, int rd, int64_t a, int64_t b);
void emit_extsw(EmitContextT *ctx, int rd, int rs, int rc);
void emit_neg_gr(EmitContextT *ctx, int rd, int rs, int rc);
void emit_convert_int2bytea(EmitContextT *ctx, int rd, int rs);  // extsb
void emit_convert_int2halfa(EmitContextT *ctx, int rd, int rs);  // extsh
void emit_abs_gr(EmitContextT *ctx, int rd, int rs);
void emit_abs_gr8(EmitContextT *ctx, int rd, int rs);
void emit_not_gr(EmitContextT *ctx, int rd, int rs);   // rd = (rs == 0)
void emit_i2z_gr(EmitContextT *ctx, int rd, int rs);   // rd = (rs != 0)
void emit_and_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc);
void emit_or_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc);
void emit_xor_gr8_imm(EmitContextT *ctx, int rd, int rs, int64_t imm, int rc);
void emit_subc_imm_gr8(EmitContextT *ctx, int rd, int64_t imm, int rs);  // rd = imm - rs
void emit_cmp_gr_gr_gr(EmitContextT *ctx, uint32_t cond, int rd, int ra, int rb);
void emit_cmp_gr_gr_imm(EmitContextT *ctx, uint32_t cond, int rd, int rs, int64_t imm);

// ---- Branches --------------------------------------------------------------------------------

// Every branch, return and call is unmovable: it closes the scheduling window before its first word
// and reopens it after its last. Targets are absolute code addresses; the placeholder encodes
// displacement 0 (a back-patch site). Conditions carry their prediction hint; condition 1 gives
// the unconditional form, condition 8 (never) a nop for emit_jmpcr and nothing for the others
// (emit_jmpctr refuses it: the counter would not be decremented).

// b / bc to a code address; reach is the caller's concern (back-patching adds trampolines).
void emit_jmpcr(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target);
// b when -32 MB <= d < 32 MB (chosen by distance in both passes), else r0 = target; mtctr; bctr.
void emit_jmp_uncond(EmitContextT *ctx, uint64_t target);
// bc with the given displacement.
void emit_jmp_cond_short(EmitContextT *ctx, uint32_t cond, int crf, int64_t disp);
// Counted-loop branch on CTR: kind 1 branches while the decremented CTR is not zero, kind 2 when it
// reaches zero; the kind word's top two bits are the prediction hint. With a condition other than 1
// the branch also needs the CR bit true (or false).
void emit_jmpctr(EmitContextT *ctx, uint32_t kind, uint32_t cond, int crf, uint64_t target);

// blr; bclr on a condition.
void emit_ret(EmitContextT *ctx);
void emit_ret_cond(EmitContextT *ctx, uint32_t cond, int crf);
// mtctr reg (only for reg >= 0), then bctr / bcctr, or bctrl / bcctrl.
void emit_jmp_gr(EmitContextT *ctx, uint32_t cond, int crf, int reg);
void emit_call_gr(EmitContextT *ctx, uint32_t cond, int crf, int reg);
// A call of compiled code or a stub: bl (within 32 MB) or bcl (within 32 KB) in the emitting pass,
// else r0 = target; mtctr; bctrl / bcctrl. The sizing pass counts the long form.
void emit_call_addr(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target);

// The assembler runtime library's routines by index (routine i at _rt_lib_table[i]; 0 = absent).
enum { RT_ROUTINE_COUNT = 34, RT_ATHROW = 3 };
// bl to the routine within 32 MB, else r0 = address; mtctr; bctrl; chosen by distance in both
// passes. An absent routine sets the error word (the method stays interpreted). CR0 no longer holds
// a compare afterwards. The athrow routine's call site is recorded with its inlined frame.
void emit_rt_call(EmitContextT *ctx, int routine);
// b (bl when link is not 0) to the routine, else through CTR.
void emit_rt_jmp(EmitContextT *ctx, int routine, int link);

// A function descriptor of the calling convention: entry address, the callee's TOC, environment.
struct FunctionDescriptorT {
  uint64_t entry;
  uint64_t toc;
  uint64_t env;
};
// The descriptor of a C function of this library.
template <class F> const FunctionDescriptorT *descriptor_of(F *fn) {
  return reinterpret_cast<const FunctionDescriptorT *>(reinterpret_cast<const void *>(fn));
}

// Calls of native functions: r0-r12 and f0-f13 do not survive them (the sizing pass adds them to
// the killed masks, except for emit_call_CGLUE_saveLR, whose callers keep nothing live there).
// The bare forms (CGLUE, COTHER, Cgr) let the callee write 8, 16, 40 and 48-111(r1) of the current
// frame; their callers keep nothing there. The frames pushed here are 112 and 120 bytes: behind
// the 120-byte one the callee runs with r1 off 16-byte alignment by 8.
//
// A function of this library (same TOC): bl within 32 MB, else r0 = entry; mtctr; bctrl.
void emit_call_CGLUE(EmitContextT *ctx, const FunctionDescriptorT *fd);
void emit_call_CGLUE_updateSP(EmitContextT *ctx, const FunctionDescriptorT *fd);  // in a 112-byte frame
void emit_call_CGLUE_absolute(EmitContextT *ctx, const FunctionDescriptorT *fd);  // always through CTR
// In a 120-byte frame that keeps LR at 112.
void emit_call_CGLUE_saveLR(EmitContextT *ctx, const FunctionDescriptorT *fd);
// A function of another module: r11 = environment, r2 saved at 40(r1) and loaded with the callee's
// TOC, the call (bl / bcl when in reach, else through CTR), r2 reloaded. No pooled constant is
// loaded while r2 holds the foreign TOC.
void emit_call_COTHER(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd);
void emit_call_COTHER_updateSP(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd);
void emit_call_COTHER_wgpr0(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd);
void emit_call_COTHER_saveLR_wgpr0(EmitContextT *ctx, uint32_t cond, int crf,
                                   const FunctionDescriptorT *fd);
// Through the descriptor at an address, in a 112-byte frame (r11 kept at 24(r1)).
void emit_call_Cfdsc(EmitContextT *ctx, uint64_t descriptor_address);
// Through the descriptor whose address is in reg (r11 kept at 24(r1) of the current frame). r0
// and r2 are refused (error word): the sequence overwrites both before its last use of reg.
void emit_call_Cgr(EmitContextT *ctx, uint32_t cond, int crf, int reg);

// A short forward branch over part of a sequence: begin closes the window and emits the branch to
// the placeholder; end patches its displacement (emitting pass) and reopens the window.
struct LocalBranch {
  uint64_t site;
  bool was_open;
  bool patch;
};
LocalBranch local_branch_begin(EmitContextT *ctx, uint32_t cond, int crf);
void local_branch_end(EmitContextT *ctx, const LocalBranch &b);

// ---- Runtime-interface sequences -------------------------------------------------------------

// A type-check site (kind 0 checkcast, 1 instanceof, 2 array-store check): records the site and
// emits one placeholder word, which becomes a bl to the kind's shared stub.
void emit_regist_addr_instanceof_C(EmitContextT *ctx, uint32_t kind);
// After the method body: one stub per kind met, then (emitting pass) every site patched to call
// its stub. A site out of bl reach of its stub sets the error word instead.
void emit_instanceof_C(EmitContextT *ctx);
// Pushes the 152-byte transition frame and links it as the thread's last-frame record (ee at r16):
// +112 the previous record, +120 the caller's r1, +136 the return address (how bit 4: LR; else the
// address of the word after the push, which is returned), +144 r15. The scheduling window stays
// closed until emit_set_unjit_last_frame, which unlinks and pops the frame.
uint64_t emit_set_jit_last_frame(EmitContextT *ctx, int how);
void emit_set_unjit_last_frame(EmitContextT *ctx, int how);
// f1-f13 then r3-r12 stored at (reloaded from) 23 doublewords from offset(r1).
void emit_save_kill_regC(EmitContextT *ctx, int64_t offset);
void emit_restore_kill_regC(EmitContextT *ctx, int64_t offset);
// CTR := the trip count of a loop: a register operand (reloaded if spilled, sign-extended in place
// when it is an int), or a constant through r0; other operands set nothing.
void emit_loop_init_I(EmitContextT *ctx, const EmitOperandT *count);
// Marks the card of the object in robj (rt and r0 are scratch).
void emit_write_barrier(EmitContextT *ctx, int rt, int robj);
