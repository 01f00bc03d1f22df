// Branch, call and return encoders: returns and branches through LR and CTR, branches and calls by
// address, counted-loop branches, calls of the runtime library's routines by index, and calls of
// native functions under the function-descriptor convention. Every one of them is unmovable: it
// closes the scheduling window before its first word and reopens it after its last.
//
// Forms chosen by distance never need more words in the emitting pass than in the sizing pass:
// the calls of native functions and emit_call_addr count their long form and choose only when
// emitting; emit_rt_call, emit_rt_jmp and emit_jmp_uncond choose by distance in both passes, which
// holds because targets outside the method (code memory, the runtime library) lie above 64 MB
// while the sizing pass counts code addresses from 0.
#include <cassert>

#include "codegen/codegen_services.h"
#include "codegen/codegen_start.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppc/inst_forms.h"

namespace {

// Where code memory and the runtime library lie at the least (start-up refuses to compile below).
constexpr uint64_t OUTSIDE_CODE_FLOOR = 0x4000000;

constexpr int LK = 1;  // the link bit of branch words

// Distances are multiples of 4 here (code addresses).
bool fits_b(int64_t d) { return fits_li(d); }
bool fits_bc(int64_t d) { return fits_bd(d); }

int64_t displacement(const EmitContextT *ctx, uint64_t target) {
  return target == BRANCH_PLACEHOLDER ? 0 : static_cast<int64_t>(target - ctx->code_ptr);
}

// One branch word, written directly (the window is closed): CR, LR and CTR effects for the record.
void branch_word(EmitContextT *ctx, uint32_t word, uint32_t ext, uint64_t cr_use, uint64_t cr_def) {
  InstWord w = inst_word(word, inst_key(word >> 26, ext), 0, 0);
  w.cr_use = cr_use;
  w.cr_def = (word & LK) ? cr_def | INSTCR_LR : cr_def;
  emit_inst(ctx, w);
}

// b d / bl d.
void emit_b(EmitContextT *ctx, int64_t d, int lk) { branch_word(ctx, i_form(18, d, 0, lk), 0, 0, 0); }

// bc BO,BI,d / bcl.
void emit_bc(EmitContextT *ctx, const BranchFields &f, int64_t d, int lk) {
  uint32_t word = b_form(16, static_cast<int>(f.bo), static_cast<int>(f.bi), d, 0, lk);
  bool counts = (f.bo & 4) == 0;  // BO without its bit 2 decrements CTR
  branch_word(ctx, word, 0, INSTCR_CR | (counts ? INSTCR_CTR : 0), counts ? INSTCR_CTR : 0);
}

// bclr / bcctr with the fields of f (BO 20 for the unconditional forms blr, bctr, bctrl).
void emit_bxl(EmitContextT *ctx, const BranchFields &f, bool ctr, int lk) {
  uint32_t xo = ctr ? 528 : 16;
  uint32_t word = xl_form(19, static_cast<int>(f.bo), static_cast<int>(f.bi), 0, xo, lk);
  uint64_t uses = (ctr ? INSTCR_CTR : INSTCR_LR) | (f.kind == BRANCH_COND ? INSTCR_CR : 0);
  branch_word(ctx, word, xo, uses, 0);
}

const BranchFields ALWAYS_FIELDS{BRANCH_ALWAYS, 20, 0};

void note_call(EmitContextT *ctx) { mark_block_call(ctx); }

// r0-r12 and f0-f13 do not survive a native call.
void note_native_call(EmitContextT *ctx) {
  note_call(ctx);
  if (ctx->pass != EMIT_PASS_SIZING) return;
  ctx->gpr_written |= 0x1fff;
  ctx->gpr_save |= 0x1fff;
  ctx->fpr_written |= 0x3fff;
  ctx->fpr_save |= 0x3fff;
}

// In the sizing pass every target beyond the method (above OUTSIDE_CODE_FLOOR) takes the long form.
void check_sizing_choice(const EmitContextT *ctx, uint64_t target, bool long_form) {
  (void)ctx, (void)target, (void)long_form;
  assert(ctx->pass != EMIT_PASS_SIZING || target == BRANCH_PLACEHOLDER ||
         target < OUTSIDE_CODE_FLOOR || long_form);
}

// The call step shared by emit_call_addr and the native calls: bl or bcl when the target is in
// reach in the emitting pass (the bcl with the hint rule `bcl_rule`), else r0 = target; mtctr r0;
// bctrl or bcctrl. The sizing pass counts the long form with the address load of `sizing_value`.
void call_by_distance(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target,
                      BranchHintRule bcl_rule, uint64_t sizing_value) {
  BranchFields f = branch_fields(ctx, cond, crf, 0, BHINT_REGISTER);
  if (f.kind == BRANCH_NEVER || f.kind == BRANCH_INVALID) return;
  if (ctx->pass == EMIT_PASS_EMITTING) {
    int64_t d = displacement(ctx, target);
    if (f.kind == BRANCH_ALWAYS && fits_b(d)) return emit_b(ctx, d, LK);
    if (f.kind == BRANCH_COND && fits_bc(d))
      return emit_bc(ctx, branch_fields(ctx, cond, crf, d, bcl_rule), d, LK);
  }
  emit_move_gr_addr(ctx, 0, ctx->pass == EMIT_PASS_SIZING ? sizing_value : target);
  emit_call_gr(ctx, cond, crf, 0);
}

// The address of runtime routine `routine`, or 0 (error word set) when it is absent.
uint64_t routine_address(EmitContextT *ctx, int routine) {
  const uint64_t *table = reinterpret_cast<const uint64_t *>(_rt_lib_table);
  uint64_t a = table && routine >= 0 && routine < RT_ROUTINE_COUNT ? table[routine] : 0;
  if (a == 0) emit_set_error(ctx, EMIT_ERR_NO_ROUTINE);
  return a;
}

// A call of the athrow routine is attributed to the inlined method of the quadruple that throws.
void register_throw_site(EmitContextT *ctx, int routine) {
  if (routine == RT_ATHROW) register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
}

// The no-TOC-pooling flag while r2 holds another module's TOC; its previous value is restored, so
// that an enclosing sequence that set it keeps it.
uint32_t foreign_toc_begin(EmitContextT *ctx) {
  uint32_t saved = ctx->flags & EMIT_NO_TOC_POOL;
  ctx->flags |= EMIT_NO_TOC_POOL;
  return saved;
}
void foreign_toc_end(EmitContextT *ctx, uint32_t saved) {
  ctx->flags = (ctx->flags & ~EMIT_NO_TOC_POOL) | saved;
}

// Temporary frames of the native calls.
constexpr int64_t CALL_FRAME = 112, LR_FRAME = 120, LR_SLOT = 112;
constexpr int64_t TOC_SLOT = 40, R11_SLOT = 24;

void push_frame(EmitContextT *ctx, int64_t size) { emit_move_memdu_gr(ctx, 1, -size, 1, MEMK_STACK); }
void pop_frame(EmitContextT *ctx, int64_t size) { emit_add_gr_i4(ctx, 1, 1, size, 0); }

// mflr r0; stdu r1,-120(r1); std r0,112(r1). On rowan the update store becomes an add and a plain
// store of the old r1 through r0, so LR is read after it there.
void push_lr_frame(EmitContextT *ctx) {
  bool rowan = current_processor_type() == CPU_TYPE_ROWAN;
  if (!rowan) emit_move_gr_LR(ctx, 0);
  push_frame(ctx, LR_FRAME);
  if (rowan) emit_move_gr_LR(ctx, 0);
  emit_move_memds_gr(ctx, 1, LR_SLOT, 0, MEMK_STACK);
}

// ld r0,112(r1); addi r1,r1,120; mtlr r0.
void pop_lr_frame(EmitContextT *ctx) {
  emit_move_gr_memds(ctx, 0, 1, LR_SLOT, MEMK_STACK);
  pop_frame(ctx, LR_FRAME);
  emit_move_LR_gr(ctx, 0);
}

// The call of a function of this library: bl within reach in the emitting pass, else through CTR.
void cglue_call(EmitContextT *ctx, const FunctionDescriptorT *fd) {
  call_by_distance(ctx, COND_ALWAYS, 0, fd->entry, BHINT_NONE, fd->entry);
}

// The body of emit_call_COTHER.
void cother_body(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd) {
  emit_move_gr_addr(ctx, 11, fd->env);
  emit_move_memds_gr(ctx, 1, TOC_SLOT, 2, MEMK_STACK);
  emit_move_gr_addr(ctx, 2, fd->toc);
  uint32_t saved = foreign_toc_begin(ctx);
  call_by_distance(ctx, cond, crf, fd->entry, BHINT_NONE, fd->entry);
  emit_move_gr_memds(ctx, 2, 1, TOC_SLOT, MEMK_STACK);
  foreign_toc_end(ctx, saved);
}

// The call through the descriptor whose address is in reg, once r11 is saved at 24(r1): its entry
// into CTR, r2 saved and loaded, r11 loaded last (reg may be r11), the call, r2 and r11 reloaded.
void descriptor_call(EmitContextT *ctx, uint32_t cond, int crf, int reg) {
  emit_move_gr_memds(ctx, 0, reg, 0, MEMK_FIELD);
  emit_move_memds_gr(ctx, 1, TOC_SLOT, 2, MEMK_STACK);
  emit_move_CTR_gr(ctx, 0);
  emit_move_gr_memds(ctx, 2, reg, 8, MEMK_FIELD);
  uint32_t saved = foreign_toc_begin(ctx);
  emit_move_gr_memds(ctx, 11, reg, 16, MEMK_FIELD);
  emit_call_gr(ctx, cond, crf, -1);
  emit_move_gr_memds(ctx, 2, 1, TOC_SLOT, MEMK_STACK);
  foreign_toc_end(ctx, saved);
  emit_move_gr_memds(ctx, 11, 1, R11_SLOT, MEMK_STACK);
}

}  // namespace

// ---- Branches by address ---------------------------------------------------------------------

void emit_jmpcr(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target) {
  bool was_open = emit_window_close(ctx);
  int64_t d = displacement(ctx, target);
  BranchFields f = branch_fields(ctx, cond, crf, d, BHINT_DISPLACEMENT);
  if (f.kind == BRANCH_ALWAYS) emit_b(ctx, d, 0);
  else if (f.kind == BRANCH_COND) emit_bc(ctx, f, d, 0);
  else if (f.kind == BRANCH_NEVER) emit_inst(ctx, inst_word(NOP_WORD, inst_key(24, 0, KEYV_NOP), reg_bit(0), reg_bit(0)));
  emit_window_reopen(ctx, was_open);
}

void emit_jmp_uncond(EmitContextT *ctx, uint64_t target) {
  bool was_open = emit_window_close(ctx);
  int64_t d = displacement(ctx, target);
  check_sizing_choice(ctx, target, !fits_b(d));
  if (fits_b(d)) {
    emit_b(ctx, d, 0);
  } else {
    emit_move_gr_addr(ctx, 0, target);
    emit_jmp_gr(ctx, COND_ALWAYS, 0, 0);
  }
  emit_window_reopen(ctx, was_open);
}

void emit_jmp_cond_short(EmitContextT *ctx, uint32_t cond, int crf, int64_t disp) {
  bool was_open = emit_window_close(ctx);
  BranchFields f = branch_fields(ctx, cond, crf, disp, BHINT_DISPLACEMENT);
  if (f.kind == BRANCH_ALWAYS) emit_b(ctx, disp, 0);
  else if (f.kind == BRANCH_COND) emit_bc(ctx, f, disp, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_jmpctr(EmitContextT *ctx, uint32_t kind, uint32_t cond, int crf, uint64_t target) {
  bool was_open = emit_window_close(ctx);
  int64_t d = displacement(ctx, target);
  uint32_t hint = kind & COND_HINT_MASK;
  BranchFields f = branch_fields(ctx, cond, crf, d, BHINT_NONE);  // validates the condition
  if (f.kind == BRANCH_NEVER) emit_set_error(ctx, EMIT_ERR_BAD_CONDITION);
  if (f.kind == BRANCH_ALWAYS || f.kind == BRANCH_COND) {
    uint32_t c = cond & COND_MASK;
    // BO 16: decrement CTR and branch while it is not zero; with a condition the table's BO
    // without its "ignore CTR" bit: 8 (and the CR bit set) or 0 (and the CR bit clear).
    BranchFields g{BRANCH_COND, c == COND_ALWAYS ? 16u : cond_bo[c - 2] & 27u,
                   (c == COND_ALWAYS ? 0u : cond_bi[c - 2]) + 4 * static_cast<uint32_t>(crf)};
    if ((kind & COND_MASK) == 2) g.bo += 2;  // branch when CTR reaches zero
    if (current_processor_type() == CPU_TYPE_MAPLE) {
      // The two prediction bits of the counter forms exist only without a CR test.
      if (c == COND_ALWAYS) g.bo += (hint & 0x80000000u ? 8 : 0) + (hint & 0x40000000u ? 1 : 0);
    } else {
      g.bo |= displacement_reversal_bit(hint, d);
    }
    emit_bc(ctx, g, d, 0);
  }
  emit_window_reopen(ctx, was_open);
}

// ---- Returns and register branches -----------------------------------------------------------

void emit_ret(EmitContextT *ctx) {
  bool was_open = emit_window_close(ctx);
  emit_bxl(ctx, ALWAYS_FIELDS, false, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_ret_cond(EmitContextT *ctx, uint32_t cond, int crf) {
  bool was_open = emit_window_close(ctx);
  BranchFields f = branch_fields(ctx, cond, crf, 0, BHINT_REGISTER);
  if (f.kind == BRANCH_ALWAYS || f.kind == BRANCH_COND) emit_bxl(ctx, f, false, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_jmp_gr(EmitContextT *ctx, uint32_t cond, int crf, int reg) {
  bool was_open = emit_window_close(ctx);
  BranchFields f = branch_fields(ctx, cond, crf, 0, BHINT_REGISTER);
  if (reg >= 0 && f.kind != BRANCH_INVALID) emit_move_CTR_gr(ctx, reg);
  if (f.kind == BRANCH_ALWAYS || f.kind == BRANCH_COND) emit_bxl(ctx, f, true, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_call_gr(EmitContextT *ctx, uint32_t cond, int crf, int reg) {
  bool was_open = emit_window_close(ctx);
  BranchFields f = branch_fields(ctx, cond, crf, 0, BHINT_REGISTER);
  if (f.kind != BRANCH_INVALID) note_call(ctx);
  if (reg >= 0 && f.kind != BRANCH_INVALID) emit_move_CTR_gr(ctx, reg);
  if (f.kind == BRANCH_ALWAYS || f.kind == BRANCH_COND) emit_bxl(ctx, f, true, LK);
  emit_window_reopen(ctx, was_open);
}

// ---- Calls by address and of runtime routines ------------------------------------------------

void emit_call_addr(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target) {
  bool was_open = emit_window_close(ctx);
  note_call(ctx);
  // The sizing pass may see the target as an offset inside the method: count the longest load.
  call_by_distance(ctx, cond, crf, target, BHINT_REGISTER, BRANCH_PLACEHOLDER);
  emit_window_reopen(ctx, was_open);
}

void emit_rt_call(EmitContextT *ctx, int routine) {
  bool was_open = emit_window_close(ctx);
  uint64_t address = routine_address(ctx, routine);
  if (address != 0) {
    note_call(ctx);
    int64_t d = static_cast<int64_t>(address - ctx->code_ptr);
    bool near = d >= -0x2000000 && d <= 0x1ffffff;
    check_sizing_choice(ctx, address, !near);
    if (near) {
      register_throw_site(ctx, routine);
      emit_b(ctx, d, LK);
    } else {
      emit_move_gr_addr(ctx, 0, address);
      emit_move_CTR_gr(ctx, 0);
      register_throw_site(ctx, routine);
      emit_call_gr(ctx, COND_ALWAYS, 0, -1);
    }
    // The routines leave CR0 and r0 undefined.
    ctx->flags &= ~EMIT_R0_KNOWN;
    ctx->cr0_valid = 1;
    ctx->cr0_reg = -1;
    ctx->cr0_result = 0;
    ctx->cr0_end = 0;
  }
  emit_window_reopen(ctx, was_open);
}

void emit_rt_jmp(EmitContextT *ctx, int routine, int link) {
  bool was_open = emit_window_close(ctx);
  uint64_t address = routine_address(ctx, routine);
  if (address != 0) {
    note_call(ctx);
    int64_t d = static_cast<int64_t>(address - ctx->code_ptr);
    bool near = d >= -0x1fffff8 && d <= 0x1fffffc;
    check_sizing_choice(ctx, address, !near);
    if (near) {
      emit_b(ctx, d, link ? LK : 0);
    } else {
      emit_move_gr_addr(ctx, 0, address);
      if (link) emit_call_gr(ctx, COND_ALWAYS, 0, 0);
      else emit_jmp_gr(ctx, COND_ALWAYS, 0, 0);
    }
    ctx->flags &= ~EMIT_R0_KNOWN;
  }
  emit_window_reopen(ctx, was_open);
}

// ---- Calls of native functions ---------------------------------------------------------------

void emit_call_CGLUE(EmitContextT *ctx, const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  cglue_call(ctx, fd);
  emit_window_reopen(ctx, was_open);
}

void emit_call_CGLUE_updateSP(EmitContextT *ctx, const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  push_frame(ctx, CALL_FRAME);
  cglue_call(ctx, fd);
  pop_frame(ctx, CALL_FRAME);
  emit_window_reopen(ctx, was_open);
}

void emit_call_CGLUE_absolute(EmitContextT *ctx, const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  emit_move_gr_addr(ctx, 0, fd->entry);
  emit_call_gr(ctx, COND_ALWAYS, 0, 0);
  emit_window_reopen(ctx, was_open);
}

void emit_call_CGLUE_saveLR(EmitContextT *ctx, const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  push_lr_frame(ctx);
  cglue_call(ctx, fd);
  pop_lr_frame(ctx);
  emit_window_reopen(ctx, was_open);
}

void emit_call_COTHER(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  cother_body(ctx, cond, crf, fd);
  emit_window_reopen(ctx, was_open);
}

void emit_call_COTHER_updateSP(EmitContextT *ctx, uint32_t cond, int crf,
                               const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  push_frame(ctx, CALL_FRAME);
  cother_body(ctx, cond, crf, fd);
  pop_frame(ctx, CALL_FRAME);
  emit_window_reopen(ctx, was_open);
}

void emit_call_COTHER_wgpr0(EmitContextT *ctx, uint32_t cond, int crf, const FunctionDescriptorT *fd) {
  emit_call_COTHER_updateSP(ctx, cond, crf, fd);
}

void emit_call_COTHER_saveLR_wgpr0(EmitContextT *ctx, uint32_t cond, int crf,
                                   const FunctionDescriptorT *fd) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  push_lr_frame(ctx);
  cother_body(ctx, cond, crf, fd);
  pop_lr_frame(ctx);
  emit_window_reopen(ctx, was_open);
}

void emit_call_Cfdsc(EmitContextT *ctx, uint64_t descriptor_address) {
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  push_frame(ctx, CALL_FRAME);
  emit_move_memds_gr(ctx, 1, R11_SLOT, 11, MEMK_STACK);
  emit_move_gr_addr(ctx, 11, descriptor_address);
  descriptor_call(ctx, COND_ALWAYS, 0, 11);
  pop_frame(ctx, CALL_FRAME);
  emit_window_reopen(ctx, was_open);
}

void emit_call_Cgr(EmitContextT *ctx, uint32_t cond, int crf, int reg) {
  if (reg == 0 || reg == 2) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  bool was_open = emit_window_close(ctx);
  note_native_call(ctx);
  emit_move_memds_gr(ctx, 1, R11_SLOT, 11, MEMK_STACK);
  descriptor_call(ctx, cond, crf, reg);
  emit_window_reopen(ctx, was_open);
}
