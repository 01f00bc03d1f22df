// The word protocol of the instruction encoders, the condition tables, data words and nops, and
// the bit utilities.
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"

#include "host/vamo.h"

// TO field of traps, conditions 1-12: always, eq, ne, lt, le, gt, ge, never, ltu, leu, gtu, geu.
const uint8_t cond_to[12] = {28, 4, 24, 16, 20, 8, 12, 0, 2, 6, 1, 5};
// BO of conditional branches, conditions 2-16 (12 branch if the CR bit is set, 4 if it is clear).
const uint8_t cond_bo[15] = {12, 4, 12, 4, 12, 4, 0, 12, 4, 12, 4, 0, 0, 12, 4};
// CR bit within the field, conditions 2-16 (0 lt, 1 gt, 2 eq, 3 summary overflow).
const uint8_t cond_bi[15] = {2, 2, 0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 3, 3};

int64_t current_processor_type() { return vamo_processor_type; }

// ---------------------------------------------------------------------------------------------

uint32_t complete_mem_kind(const EmitContextT *ctx, uint32_t kind) {
  if ((kind & MEMK_STORE) && (current_block_flags(ctx) & 0x20000)) kind |= MEMK_HANDLER_STORE;
  return kind;
}

static bool window_open(const EmitContextT *ctx) {
  return ctx->pass == EMIT_PASS_EMITTING && (ctx->flags & EMIT_SCHED_OPEN);
}

void emit_inst(EmitContextT *ctx, const InstWord &w) {
  bool scheduled = window_open(ctx);
  if (scheduled && (ctx->cs == nullptr || ctx->cs->current == nullptr)) {
    // No scheduler holds the window: refuse to schedule and write the word in place.
    emit_set_error(ctx, EMIT_ERR_NO_SCHEDULER);
    ctx->flags &= ~EMIT_SCHED_OPEN;
    scheduled = false;
  }
  // 1-3: the word goes to the scheduler's current record or to the code buffer.
  if (scheduled) ctx->code_ptr = reinterpret_cast<uint64_t>(ctx->cs->current->words);
  if (ctx->pass == EMIT_PASS_EMITTING) {
    if (scheduled) *reinterpret_cast<uint32_t *>(ctx->code_ptr) = w.word;
    else emit_store_code_word(ctx, ctx->code_ptr, w.word);
  }
  ctx->nwords += 1;
  ctx->code_ptr += 4;

  // 4: compare-elision fields of CR field 0.
  if (w.cr0 == CR0_COMPARE) {
    ctx->cr0_valid = 1;
    ctx->cr0_result = 0;
    ctx->cr0_reg = w.cr0_reg;
    ctx->cr0_end = ctx->code_ptr;
  } else if (w.cr0 == CR0_CLOBBER) {
    ctx->cr0_valid = 1;
    ctx->cr0_result = 0;
    ctx->cr0_reg = -1;
    ctx->cr0_end = 0;
  }

  // 5: hand the record to the scheduler.
  if (scheduled) {
    inst_buf *r = ctx->cs->current;
    execute_info info{3, 1};
    if (get_execute_info == nullptr || get_execute_info(ctx, w.key, &info, sizeof info) != 1)
      emit_set_error(ctx, EMIT_ERR_NO_MODEL);
    r->gpr_use = w.gpr_use;
    r->gpr_def = w.gpr_def;
    r->fpr_use = w.fpr_use;
    r->fpr_def = w.fpr_def;
    r->cr_use = w.cr_use;
    r->cr_def = w.cr_def;
    r->unit = info.unit;
    r->latency = info.latency;
    r->mem_kind = w.mem_kind;
    r->disp = w.disp;
    r->nwords = 1;
    r->imf_fixup = w.imf;
    insert_inst(ctx);
    return;
  }
  // 6: killed-register masks, gathered in the sizing pass.
  if (ctx->pass == EMIT_PASS_SIZING) {
    ctx->gpr_written |= static_cast<uint32_t>(w.gpr_def);
    ctx->gpr_save |= static_cast<uint32_t>(w.gpr_def);
    ctx->fpr_written |= static_cast<uint32_t>(w.fpr_def);
    ctx->fpr_save |= static_cast<uint32_t>(w.fpr_def);
  }
  // 7: the block's touched-register masks.
  mark_block_regs(ctx, w.gpr_use | w.gpr_def, w.fpr_use | w.fpr_def);
}

bool emit_window_close(EmitContextT *ctx) {
  bool was_open = (ctx->flags & EMIT_SCHED_OPEN) != 0;
  if (ctx->pass == EMIT_PASS_EMITTING && ctx->mb != nullptr && was_open &&
      !(ctx->flags & EMIT_SCHED_OFF)) {
    ctx->flags &= ~EMIT_SCHED_OPEN;
    ctx->code_ptr = cs_bb_finalize(ctx);
  }
  return was_open;
}

void emit_window_reopen(EmitContextT *ctx, bool was_open) {
  if (was_open && ctx->pass == EMIT_PASS_EMITTING && ctx->mb != nullptr &&
      !(ctx->flags & (EMIT_SCHED_OPEN | EMIT_SCHED_OFF))) {
    ctx->flags |= EMIT_SCHED_OPEN;
    cs_bb_initialize(ctx, ctx->code_ptr);
  }
}

void emit_inst_unmovable(EmitContextT *ctx, const InstWord &w) {
  bool was_open = emit_window_close(ctx);
  emit_inst(ctx, w);
  emit_window_reopen(ctx, was_open);
}

// ---------------------------------------------------------------------------------------------

int emit_word(EmitContextT *ctx, uint32_t word, int n) {
  if (n < 1) return n;
  bool refuse = window_open(ctx);
  if (refuse) emit_set_error(ctx, EMIT_ERR_WINDOW_OPEN);
  for (int i = 0; i < n; i++) {
    if (ctx->pass == EMIT_PASS_EMITTING && !refuse) emit_store_code_word(ctx, ctx->code_ptr, word);
    ctx->nwords += 1;
    ctx->code_ptr += 4;
  }
  return n;
}

void emit_addr(EmitContextT *ctx, uint64_t value) {
  emit_word(ctx, static_cast<uint32_t>(value >> 32), 1);
  emit_word(ctx, static_cast<uint32_t>(value), 1);
}

void emit_nop(EmitContextT *ctx, int n) {
  for (int i = 0; i < n; i++)
    emit_inst(ctx, inst_word(NOP_WORD, inst_key(24, 0, KEYV_NOP), reg_bit(0), reg_bit(0)));
}

// ---------------------------------------------------------------------------------------------

bool trap_to(EmitContextT *ctx, uint32_t cond, uint32_t *to) {
  uint32_t c = cond & COND_MASK;
  if (c < 1 || c > 12) {
    emit_set_error(ctx, EMIT_ERR_BAD_CONDITION);
    return false;
  }
  *to = cond_to[c - 1];
  return true;
}

uint32_t displacement_reversal_bit(uint32_t hint, int64_t disp) {
  // The older encoding predicts backward branches taken and forward ones not taken; the reversal
  // bit turns that round.
  uint32_t h = hint & COND_HINT_MASK;
  if (h == COND_HINT_TAKEN) return disp >= 0 ? 1 : 0;
  if (h == COND_HINT_NOT_TAKEN) return disp < 0 ? 1 : 0;
  return 0;
}

BranchFields branch_fields(EmitContextT *ctx, uint32_t cond, int crf, int64_t disp,
                           BranchHintRule rule) {
  uint32_t c = cond & COND_MASK;
  uint32_t h = cond & COND_HINT_MASK;
  BranchFields f{BRANCH_COND, 0, 0};
  if (c == COND_ALWAYS) {
    f.kind = BRANCH_ALWAYS;
    f.bo = 20;  // branch always
    return f;
  }
  if (c == COND_NEVER) {
    // The table gives BO 0 here, which would decrement CTR and branch on a CR bit.
    f.kind = BRANCH_NEVER;
    return f;
  }
  if (c < 2 || c > 16 || c == 13 || c == 14) {
    emit_set_error(ctx, EMIT_ERR_BAD_CONDITION);
    f.kind = BRANCH_INVALID;
    return f;
  }
  uint32_t x = 0;
  if (current_processor_type() == CPU_TYPE_MAPLE) {
    x = h >> 30;
  } else if (rule == BHINT_DISPLACEMENT) {
    x = displacement_reversal_bit(h, disp);
  } else if (rule == BHINT_REGISTER) {
    x = h == COND_HINT_TAKEN ? 1 : 0;
  }
  f.bo = cond_bo[c - 2] | x;
  f.bi = cond_bi[c - 2] + 4 * static_cast<uint32_t>(crf);
  return f;
}

// ---------------------------------------------------------------------------------------------

int cntlz(uint64_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int bit = 31; bit >= 0; bit--)
    if (v & (uint32_t(1) << bit)) return 31 - bit;
  return 32;
}

int cntlz_64(uint64_t value) {
  if (value > 0xffffffffull) return cntlz(value >> 32);
  return cntlz(value) + 32;
}

bool contiguous(int32_t value) {
  uint32_t x = static_cast<uint32_t>(value);
  if (value < 0) x = ~x;
  return (x & ((x | (x - 1)) + 1)) == 0;
}

bool contiguous_64(uint64_t x) { return (x & ((x | (x - 1)) + 1)) == 0; }

int count_number_of_bits(uint64_t value) {
  uint32_t x = static_cast<uint32_t>(value);
  x = (x & 0x55555555u) + ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x & 0x0f0f0f0fu) + ((x >> 4) & 0x0f0f0f0fu);
  return static_cast<int>((x * 0x01010101u) >> 24);
}
