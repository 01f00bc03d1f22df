// The inlined System.arraycopy: an OPC_MEMCOPY quadruple (dataflow/memcopy.h) copied in line.
//
// The range checks come first, as traps against the arrays' lengths loaded into r0 (each length
// at most once; the same array shares one load): the length and the source position against the
// source length, their sum against it, the destination position and the sum with the length
// against the destination length. A constant length of 0 copies nothing. With both positions the
// constant 0 the copy runs forward in doublewords, then the rest; otherwise it runs backward in
// line, from the ends of both ranges down (right for disjoint ranges and for a destination above
// the source), and only a source above the destination within the destination's range goes to
// the runtime library's forward routine for the element size (13, 15, 17, 21: r9 source, r10
// destination, r11 bytes). Reference copies mark the destination's card when the collector asks.
//
// A negative constant position or length still raises the index error: the constant is loaded
// into r12 and checked against the loaded length, a trap that fires whenever it runs, and nothing
// is copied.
//
// The code uses r0, r9-r12, CTR, cr0-cr2 and f0; the register allocator keeps r9-r12 free across
// the quadruple. Forward branches are emitted with the placeholder target and resolved into their
// low 16 bits once their target is reached (emitting pass).
#include <cstdio>

#include "bbattr.h"
#include "codegen/array_emitters.h"
#include "codegen/arraycopy_info.h"
#include "codegen/dispatch_targets.h"
#include "codegen/exception_checks.h"
#include "codegen/operand_regs.h"
#include "host/startup.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

constexpr int R0 = 0, R9 = 9, R10 = 10, R11 = 11, R12 = 12, F0 = 0;
constexpr int CR0 = 0, CR1 = 1, CR2 = 2;
constexpr int FORWARD_ROUTINE[4] = {13, 15, 17, 21};  // by log2 of the element size
constexpr uint32_t EQ_NOT_TAKEN = COND_EQ | COND_HINT_NOT_TAKEN;

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

// Forward branches to one resolution point.
struct Label {
  uint64_t sites[6] = {};
  int n = 0;
};

void jump(EmitContextT *ctx, Label &to, uint32_t cond, int crf) {
  const uint64_t at = ctx->code_ptr;
  emit_jmpcr(ctx, cond, crf, BRANCH_PLACEHOLDER);
  if (to.n < 6) to.sites[to.n++] = at;
  else emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
}

// Writes (here - site) into the low 16 bits of the branch word at `site`.
void resolve(EmitContextT *ctx, uint64_t site) {
  if (!emitting(ctx)) return;
  if (site == 0) {
    fputs("addr = null\n", stderr);
    return;
  }
  const int64_t d = static_cast<int64_t>(ctx->code_ptr - site);
  if (!fits_si16(d)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  uint32_t w = *reinterpret_cast<const uint32_t *>(site);
  emit_store_code_word(ctx, site, (w & 0xffff0000u) | (static_cast<uint32_t>(d) & 0xffffu));
}

void bind(EmitContextT *ctx, Label &l) {
  for (int i = 0; i < l.n; i++) resolve(ctx, l.sites[i]);
  l.n = 0;
}

// A copy loop's head, aligned like a block's loop head: the sizing pass counts `reserve` words;
// the emitting pass fills to the next 32-byte boundary when fewer than `room` bytes are left
// before it (a branch over the fill of more than two words, except on maple).
uint64_t loop_head(EmitContextT *ctx, int reserve, uint64_t room) {
  if (!emitting(ctx)) {
    emit_nop(ctx, reserve);
    return ctx->code_ptr;
  }
  const uint64_t mod = ctx->code_ptr % 32;
  if (mod > 32 - room) {
    const int n = static_cast<int>((32 - mod) / 4);
    if (current_processor_type() != CPU_TYPE_MAPLE && n > 2) {
      emit_jmp_uncond(ctx, ctx->code_ptr + 4 * uint64_t(n));
      emit_nop(ctx, n - 1);
    } else {
      emit_nop(ctx, n);
    }
  }
  return ctx->code_ptr;
}
// The three-word loops (two moves and the branch) and the five-word one.
uint64_t loop_head3(EmitContextT *ctx) { return loop_head(ctx, 2, 8); }
uint64_t loop_head5(EmitContextT *ctx) { return loop_head(ctx, 4, 16); }
void loop_end(EmitContextT *ctx, uint64_t head) { emit_jmpctr(ctx, 1, COND_ALWAYS, 0, head); }

// CTR := count; an aligned loop moving one byte, halfword or doubleword (log2 0, 1, 3) through r0
// from r9 to r10, both updated by `step`.
void counted_loop(EmitContextT *ctx, int count, int log2, int64_t step) {
  emit_move_CTR_gr(ctx, count);
  const uint64_t head = loop_head3(ctx);
  if (log2 == 0) {
    emit_move_gr_membu(ctx, R0, R9, step, MEMK_ARRAY);
    emit_move_membu_gr(ctx, R10, step, R0, MEMK_ARRAY);
  } else if (log2 == 1) {
    emit_move_gr_memhu(ctx, R0, R9, step, MEMK_ARRAY);
    emit_move_memhu_gr(ctx, R10, step, R0, MEMK_ARRAY);
  } else {
    emit_move_gr_memdu(ctx, R0, R9, step, MEMK_ARRAY);
    emit_move_memdu_gr(ctx, R10, step, R0, MEMK_ARRAY);
  }
  loop_end(ctx, head);
}

// A position or the length: a non-negative constant, a negative constant, or a register.
struct Value {
  bool is_const = false;
  bool negative = false;  // a negative constant
  int64_t value = 0;
  int reg = -1;
  bool needs_check = false;
};

Value value_of(EmitContextT *ctx, const EmitOperandT &op, const ArraycopyPositionT &p) {
  Value v;
  if (op.kind == EOP_CONST) {
    v.value = static_cast<int32_t>(static_cast<uint32_t>(op.value));
    v.is_const = p.is_const != 0;
    v.negative = !v.is_const;
    v.needs_check = v.negative;
    return v;
  }
  v.reg = emit_source_reg(ctx, &op);
  v.needs_check = p.needs_check != 0;
  return v;
}

bool same_operand(const EmitOperandT &a, const EmitOperandT &b) {
  if (a.kind != b.kind || a.type != b.type) return false;
  if (a.kind == EOP_REG && a.slot && b.slot)
    return a.slot->reg == b.slot->reg && (a.slot->kind & OPND_TYPE_MASK) == (b.slot->kind & OPND_TYPE_MASK);
  return a.value == b.value;
}

struct Copy {
  EmitContextT *ctx;
  ArrayCopyInfoT info;
  int src = -1, dst = -1;  // the array registers
  Value spos, dpos, len;
  int log2 = 0;
  int64_t size = 1;
  bool same_array = false;
  int64_t total_bytes = 0;
  enum { NONE, SRC, DST } r0_holds = NONE;
  bool always_traps = false;
};

void load_length(Copy &c, bool source) {
  if (source) {
    if (c.r0_holds == Copy::SRC) return;
    emit_unhand_size(c.ctx, R0, c.src);
    c.r0_holds = Copy::SRC;
  } else {
    if (c.r0_holds == Copy::DST || (c.same_array && c.r0_holds == Copy::SRC)) return;
    emit_unhand_size(c.ctx, R0, c.dst);
    c.r0_holds = Copy::DST;
  }
}

// The register holding v for a check: a negative constant goes to r12 (its check always traps).
int check_reg(Copy &c, const Value &v) {
  if (!v.negative) return v.reg;
  emit_move_gr_i4(c.ctx, R12, v.value);
  c.always_traps = true;
  return R12;
}

// Traps when reg > the length in r0 (unsigned).
void check(Copy &c, int reg) { emit_outofbound_check2(c.ctx, reg, R0, 0); }

// r12 := length + position, checked against the length in r0.
void check_sum(Copy &c, const Value &pos) {
  if (pos.is_const) emit_add_gr_i4(c.ctx, R12, c.len.reg, pos.value, 0);
  else emit_add_gr_gr(c.ctx, R12, c.len.reg, pos.reg, 0);
  check(c, R12);
}

bool const_zero(const Value &v) { return v.is_const && v.value == 0; }

// The range checks, in their order. False when a check always traps (nothing to copy).
bool range_checks(Copy &c) {
  bool length_checked = false;
  if (c.len.needs_check) {
    load_length(c, true);
    check(c, check_reg(c, c.len));
    length_checked = true;
    if (c.always_traps) return false;
  }
  if (c.spos.needs_check) {
    load_length(c, true);
    check(c, check_reg(c, c.spos));
    if (c.always_traps) return false;
  }
  if (!(const_zero(c.spos) && c.len.is_const && c.len.value <= 0)) {
    load_length(c, true);
    if (const_zero(c.spos)) {
      if (!length_checked) check(c, c.len.reg);
    } else {
      check_sum(c, c.spos);
    }
  }
  if (c.dpos.needs_check) {
    load_length(c, false);
    check(c, check_reg(c, c.dpos));
    if (c.always_traps) return false;
  }
  if (const_zero(c.dpos) && c.len.is_const && c.len.value <= 0) return true;
  load_length(c, false);
  if (const_zero(c.dpos)) check(c, c.len.reg);
  else check_sum(c, c.dpos);
  return true;
}

// Both positions 0: r9 and r10 run 8 bytes behind, so the update forms start at element 0.
void fast_path(Copy &c, Label &end) {
  EmitContextT *ctx = c.ctx;
  const int n = c.len.reg;
  emit_add_gr_i4(ctx, R9, c.src, 8, 0);
  emit_add_gr_i4(ctx, R10, c.dst, 8, 0);
  if (c.log2 == 3) {
    emit_cmp_gr_i4(ctx, CR1, n, 0);
    jump(ctx, end, EQ_NOT_TAKEN, CR1);
    counted_loop(ctx, n, 3, 8);
    return;
  }
  const int s = 3 - c.log2;  // elements per doubleword: 2^s
  emit_and_gr_i4(ctx, R12, n, (1 << s) - 1, 0);
  emit_shrw_gr_i4(ctx, R0, n, s, 1);
  emit_cmp_gr_i4(ctx, CR1, R12, 1);
  Label no_doublewords;
  jump(ctx, no_doublewords, COND_EQ, CR0);
  counted_loop(ctx, R0, 3, 8);
  bind(ctx, no_doublewords);
  jump(ctx, end, COND_LT, CR1);  // no rest
  if (c.log2 == 0) {
    emit_add_gr_i4(ctx, R9, R9, 7, 0);
    emit_add_gr_i4(ctx, R10, R10, 7, 0);
    counted_loop(ctx, R12, 0, 1);
  } else if (c.log2 == 2) {
    emit_move_gr_memw(ctx, R0, R9, 8, MEMK_ARRAY);
    emit_move_memw_gr(ctx, R10, 8, R0, MEMK_ARRAY);
  } else {
    Label halfword;
    jump(ctx, halfword, COND_EQ, CR1);  // rest 1
    emit_cmp_gr_i4(ctx, CR1, R12, 3);
    emit_move_gr_memw(ctx, R0, R9, 8, MEMK_ARRAY);
    emit_move_memw_gr(ctx, R10, 8, R0, MEMK_ARRAY);
    jump(ctx, end, COND_NE, CR1);  // rest 2
    emit_add_gr_i4(ctx, R9, R9, 4, 0);
    emit_add_gr_i4(ctx, R10, R10, 4, 0);
    bind(ctx, halfword);
    emit_move_gr_memh(ctx, R0, R9, 8, MEMK_ARRAY);
    emit_move_memh_gr(ctx, R10, 8, R0, MEMK_ARRAY);
  }
}

// rd := array + 16 + position x size.
void element_address(Copy &c, int rd, int array, const Value &pos) {
  EmitContextT *ctx = c.ctx;
  if (pos.is_const) {
    emit_add_gr_i4(ctx, rd, array, 16 + pos.value * c.size, 0);
    return;
  }
  if (c.log2 == 0) {
    emit_extsw(ctx, pos.reg, pos.reg, 0);  // in place: the int as it is
    emit_add_gr_gr(ctx, rd, array, pos.reg, 0);
  } else {
    emit_rotld_clear_gr_i4(ctx, R0, pos.reg, c.log2, 0);
    emit_add_gr_gr(ctx, rd, array, R0, 0);
  }
  emit_add_gr_i4(ctx, rd, rd, 16, 0);
}

void forward_routine(Copy &c) { emit_rt_call(c.ctx, FORWARD_ROUTINE[c.log2]); }

// From one past the last bytes of both ranges down to the first.
void backward_copy(Copy &c, Label &end) {
  EmitContextT *ctx = c.ctx;
  emit_add_gr_gr(ctx, R9, R9, R11, 0);
  emit_add_gr_gr(ctx, R10, R10, R11, 0);
  Label rest;
  if (c.log2 <= 1) {
    // The source end aligned to 4 bytes.
    Label aligned;
    emit_andi_gr_i4(ctx, R0, R9, 3);
    jump(ctx, aligned, COND_EQ, CR0);
    if (c.log2 == 0) {
      c.total_bytes -= 3;
      if (c.total_bytes < 0) {
        emit_cmp_gr8_i8(ctx, CR1, R11, 3);
        jump(ctx, rest, COND_LT, CR1);
      }
      emit_sub_gr_gr(ctx, R11, R11, R0, 0);
      counted_loop(ctx, R0, 0, -1);
    } else {
      if (!c.len.is_const) {
        emit_cmp_gr8_i8(ctx, CR1, R11, 0);
        jump(ctx, end, EQ_NOT_TAKEN, CR1);
      }
      emit_add_gr_i4(ctx, R11, R11, -2, 0);
      emit_move_gr_memhu(ctx, R0, R9, -2, MEMK_ARRAY);
      c.total_bytes -= 2;
      emit_move_memhu_gr(ctx, R10, -2, R0, MEMK_ARRAY);
    }
    bind(ctx, aligned);
  }
  // Doublewords.
  Label no_doublewords;
  const bool test = c.total_bytes <= 7;
  emit_shrd_gr_i4(ctx, R0, R11, 3, test ? 1 : 0);
  if (test) jump(ctx, no_doublewords, COND_LE, CR0);
  emit_move_CTR_gr(ctx, R0);
  if (c.log2 == 3) {
    uint64_t head = loop_head3(ctx);
    emit_move_fr8_memu(ctx, F0, R9, -8, MEMK_ARRAY);
    emit_move_memu_fr8(ctx, R10, -8, F0, MEMK_ARRAY);
    loop_end(ctx, head);
  } else {
    uint64_t head = loop_head5(ctx);
    emit_move_gr_memw(ctx, R0, R9, -4, MEMK_ARRAY);
    emit_move_gr_memwu(ctx, R12, R9, -8, MEMK_ARRAY);
    emit_move_memw_gr(ctx, R10, -4, R0, MEMK_ARRAY);
    emit_move_memwu_gr(ctx, R10, -8, R12, MEMK_ARRAY);
    loop_end(ctx, head);
  }
  bind(ctx, no_doublewords);
  bind(ctx, rest);
  // The rest below a doubleword.
  if (c.log2 == 1) {
    emit_rotl_and_i4(ctx, R0, R11, 31, 30, 31, 1);  // (r11 >> 1) & 3
    jump(ctx, end, COND_EQ, CR0);
    counted_loop(ctx, R0, 1, -2);
  } else if (c.log2 == 2) {
    emit_andi_gr_i4(ctx, R0, R11, 7);
    jump(ctx, end, COND_EQ, CR0);
    emit_move_gr_memw(ctx, R0, R9, -4, MEMK_ARRAY);
    emit_move_memw_gr(ctx, R10, -4, R0, MEMK_ARRAY);
  } else if (c.log2 == 0) {
    emit_andi_gr_i4(ctx, R0, R11, 7);
    jump(ctx, end, COND_EQ, CR0);
    counted_loop(ctx, R0, 0, -1);
  }
}

void general_path(Copy &c, Label &end) {
  EmitContextT *ctx = c.ctx;
  element_address(c, R9, c.src, c.spos);
  element_address(c, R10, c.dst, c.dpos);
  if (c.log2 == 0) {
    emit_move_gr_gr(ctx, R11, c.len.reg);
  } else {
    emit_rotld_clear_gr_i4(ctx, R11, c.len.reg, c.log2, 0);
  }
  const bool both_const = c.spos.is_const && c.dpos.is_const;
  const int64_t S = 16 + c.spos.value * c.size, D = 16 + c.dpos.value * c.size;
  const bool forward_possible =
      !both_const || (S > D && (!c.len.is_const || S < D + c.len.value * c.size));
  if (forward_possible) {
    Label backward;
    if (!c.same_array) {
      emit_cmp_gr8_gr8(ctx, CR1, c.src, c.dst);
      jump(ctx, backward, COND_NE, CR1);
    }
    if (!both_const) {
      emit_cmp_gr8_gr8(ctx, CR2, R9, R10);
      jump(ctx, backward, COND_LE, CR2);
    }
    if (!both_const || !c.len.is_const) {
      emit_add_gr_gr(ctx, R0, R10, R11, 0);
      emit_cmp_gr8_gr8(ctx, CR2, R9, R0);
      jump(ctx, backward, COND_GE, CR2);
    }
    forward_routine(c);
    jump(ctx, end, COND_ALWAYS, 0);
    bind(ctx, backward);
  } else if (!c.info.may_overlap && c.same_array && both_const && D < S) {
    forward_routine(c);
    return;
  }
  backward_copy(c, end);
}

}  // namespace

int emit_inlined_System_arraycopy(EmitContextT *ctx, cattr *q) {
  Copy c;
  c.ctx = ctx;
  get_System_arraycopy_element_info(ctx, q, &c.info);
  const EmitOperandT *op = c.info.operands;
  c.log2 = static_cast<int>(c.info.log2_size);
  c.size = int64_t(1) << c.log2;
  c.same_array = same_operand(op[ARRAYCOPY_OP_SRC], op[ARRAYCOPY_OP_DST]);

  // 1. The operands; a constant length goes to r11.
  c.src = emit_source_reg(ctx, &op[ARRAYCOPY_OP_SRC]);
  c.dst = emit_source_reg(ctx, &op[ARRAYCOPY_OP_DST]);
  c.spos = value_of(ctx, op[ARRAYCOPY_OP_SRC_POS], c.info.pos[ARRAYCOPY_SRC_POS]);
  c.dpos = value_of(ctx, op[ARRAYCOPY_OP_DST_POS], c.info.pos[ARRAYCOPY_DST_POS]);
  c.len = value_of(ctx, op[ARRAYCOPY_OP_LENGTH], c.info.pos[ARRAYCOPY_LENGTH]);
  if (c.len.is_const) {
    emit_move_gr_i4(ctx, R11, c.len.value);
    c.len.reg = R11;
    c.total_bytes = c.len.value * c.size;
  }

  // 2-3. The checks; nothing to copy after a check that always traps, or for a length of 0.
  if (!range_checks(c)) return 0;
  if (c.len.is_const && c.len.value == 0) return 0;

  // 4. The copy is never scheduled.
  const bool was_open = emit_window_close(ctx);
  Label end;
  if (const_zero(c.spos) && const_zero(c.dpos)) fast_path(c, end);
  else general_path(c, end);

  // 9. The end.
  bind(ctx, end);
  // CR0 no longer compares a register with zero.
  ctx->cr0_valid = 1;
  ctx->cr0_reg = -1;
  ctx->cr0_result = 0;
  ctx->cr0_end = 0;
  emit_window_reopen(ctx, was_open);
  if (AASTORE_WB_REQUIRED && c.info.elem_type == 2) emit_write_barrier(ctx, R11, c.dst);
  return 0;
}
