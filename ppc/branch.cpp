// Conditional and unconditional branches to a code address (unmovable words).
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

// b d, or bc BO,BI,d on CR field crf, to `target` (the placeholder encodes displacement 0). A
// branch that never branches (condition 8) is a nop of the same size.
void emit_jmpcr(EmitContextT *ctx, uint32_t cond, int crf, uint64_t target) {
  bool was_open = emit_window_close(ctx);
  int64_t d = target == BRANCH_PLACEHOLDER ? 0 : static_cast<int64_t>(target - ctx->code_ptr);
  BranchFields f = branch_fields(ctx, cond, crf, d, BHINT_DISPLACEMENT);
  uint32_t word;
  switch (f.kind) {
    case BRANCH_ALWAYS: word = i_form(18, d, 0, 0); break;
    case BRANCH_COND: word = b_form(16, static_cast<int>(f.bo), static_cast<int>(f.bi), d, 0, 0); break;
    case BRANCH_NEVER: word = NOP_WORD; break;
    default: return emit_window_reopen(ctx, was_open);  // refused: the error word is set
  }
  InstWord w = inst_word(word, inst_key(word >> 26), 0, 0);
  if (f.kind == BRANCH_COND) w.cr_use = INSTCR_CR;
  emit_inst(ctx, w);
  emit_window_reopen(ctx, was_open);
}
