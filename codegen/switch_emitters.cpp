// Switch emitters (compare chains, jump tables, the runtime search) and constant-table loads.
#include "codegen/switch_emitters.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/back_patch.h"
#include "codegen/codegen_services.h"
#include "codegen/operand_regs.h"
#include "host/work_pool.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

constexpr int R0 = 0, R9 = 9, R10 = 10, R11 = 11;
// The CR fields compare chains use in turn (field 4 never).
constexpr int P_CR[7] = {0, 1, 2, 3, 5, 6, 7};
constexpr int RT_LOOKUPSWITCH = 0;
constexpr int TABLE_RESERVE_MAX = 5;

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

// mulli rd,rs,simm: the table index scaled to its 8-byte entries (always this one word, which the
// multiplication dispatcher would turn into a shift).
void emit_mulli(EmitContextT *ctx, int rd, int rs, int64_t simm) {
  emit_inst(ctx, inst_word(d_form(7, rd, rs, simm), inst_key(7), reg_bit(rs), reg_bit(rd)));
}

const bbattr *current_block(const EmitContextT *ctx) { return ctx->bbtable[ctx->cur_bb]; }
int default_block(const EmitContextT *ctx) { return current_block(ctx)->succ[0]; }
// Successor of case i (0-based).
int case_block(const EmitContextT *ctx, int64_t i) {
  return current_block(ctx)->succ[static_cast<size_t>(i) + 1];
}

int32_t be32(const uint8_t *p) {
  return static_cast<int32_t>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                              uint32_t(p[3]));
}
// The match key of pair i (1-based, as the operand words number them).
int64_t pair_key(const uint8_t *pairs, int64_t i) { return be32(pairs + 8 * i); }

// The key's register: a register operand (reloaded when spilled); a constant, or a key that lives
// in r0 (which the sequences need as scratch), goes to r11.
int key_register(EmitContextT *ctx, const EmitOperandT *key) {
  if (key->kind == EOP_CONST) {
    emit_move_gr_i4(ctx, R11, key->value);
    return R11;
  }
  int r = emit_source_reg(ctx, key);
  if (r == R0) {
    emit_move_gr_gr(ctx, R11, R0);
    return R11;
  }
  return r;
}

// r11 := rK - first (nothing when first is 0); returns the register holding the rebased key.
int rebase_key(EmitContextT *ctx, int rk, int64_t first) {
  if (first == 0) return rk;
  if (fits_si16(-first)) {
    emit_add_gr_i4(ctx, R11, rk, -first, 0);
  } else {
    emit_move_gr_i4(ctx, R0, first);
    emit_sub_gr_gr(ctx, R11, rk, R0, 0);
  }
  return R11;
}

// cmpwi crf,rk,value, or through r0 and cmpw beyond 16 signed bits.
void compare_key(EmitContextT *ctx, int crf, int rk, int64_t value) {
  if (fits_si16(value)) {
    emit_cmp_gr_i4(ctx, crf, rk, value);
  } else {
    emit_move_gr_i4(ctx, R0, value);
    emit_cmp_gr_gr(ctx, crf, rk, R0);
  }
}

// A conditional branch to a block. The block laid out next is never named, so the branch is
// never turned around (that would rewrite the switch's successor list).
void branch_cond(EmitContextT *ctx, uint32_t cond, int crf, int target) {
  emit_jmpcr_and_patch(ctx, cond, crf, target, ctx->cur_bb, -1, 0);
}
// The closing branch to the default block, left out in the emitting pass when it is the next.
void branch_default(EmitContextT *ctx, int next) {
  emit_jmp_and_patch(ctx, COND_ALWAYS, default_block(ctx), ctx->cur_bb, next, emitting(ctx) ? 1 : 0);
}

// One 64-bit block address after the code: the placeholder, completed by the back-patching.
void address_entry(EmitContextT *ctx, int target) {
  emit_addr(ctx, BRANCH_PLACEHOLDER);
  nextBackPatch(ctx, ctx->code_ptr, ctx->cur_bb, target);
}

// A compare chain over `n` case values (value(i) for case i) against the key in rk.
template <class Value>
void compare_chain(EmitContextT *ctx, int rk, int64_t n, Value value, int next) {
  const int def = default_block(ctx);
  int fields[7], targets[7], k = 0;
  for (int64_t i = 0; i < n && k < 7; i++) {
    int t = case_block(ctx, i);
    if (t == def) continue;
    compare_key(ctx, P_CR[k], rk, value(i));
    fields[k] = P_CR[k];
    targets[k] = t;
    k++;
  }
  bool was_open = emit_window_close(ctx);
  for (int j = 0; j < k; j++) branch_cond(ctx, COND_EQ, fields[j], targets[j]);
  branch_default(ctx, next);
  emit_window_reopen(ctx, was_open);
}

// The jump table over first..last: the range check, the dispatch through CTR and one entry per
// value, entry(v) naming the block of value first + v.
template <class Entry>
void jump_table(EmitContextT *ctx, int rk, int64_t first, int64_t last, Entry entry) {
  int r = rebase_key(ctx, rk, first);
  const uint64_t range = static_cast<uint64_t>(last - first);
  if (range <= 32767) {
    emit_cmpl_gr_i4(ctx, 0, r, range);
  } else {
    emit_move_gr_i4(ctx, R0, static_cast<int64_t>(range));
    emit_cmpl_gr_gr(ctx, 0, r, R0);
  }
  emit_mulli(ctx, R11, r, 8);
  bool was_open = emit_window_close(ctx);
  // Unsigned: a key below first wraps to a large value.
  branch_cond(ctx, COND_GTU, 0, default_block(ctx));
  const uint64_t reserved = ctx->code_ptr;
  uint32_t load[TABLE_RESERVE_MAX];
  uint64_t table = 0;
  int words = TABLE_RESERVE_MAX;
  if (emitting(ctx))
    words = jump_table_address_load(reserved, (ctx->flags & EMIT_NO_TOC_POOL) != 0, load, &table);
  emit_nop(ctx, words);
  emit_move_gr_memdx(ctx, R0, R11, R0, MEMK_CODE_DATA);
  emit_jmp_gr(ctx, COND_ALWAYS, 0, R0);
  if (emitting(ctx)) {
    if (ctx->code_ptr != table) emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    for (int i = 0; i < words; i++) emit_store_code_word(ctx, reserved + 4 * uint64_t(i), load[i]);
  }
  for (uint64_t v = 0; v <= range; v++) address_entry(ctx, entry(v));
  emit_window_reopen(ctx, was_open);
}

// Words of the shift sequence that loads v (the immediate loader's sizing count, which never
// uses the pool).
int shift_sequence_words(uint64_t v) {
  EmitContextT c;
  emit_context_init_oneoff(&c, nullptr, nullptr);
  c.pass = EMIT_PASS_SIZING;
  emit_move_gr_i8(&c, R0, static_cast<int64_t>(v));
  return static_cast<int>(c.nwords);
}

// Opens the scratch pool both switch emitters hold while they emit.
w_pool_ctrl *open_scratch() { return jit_wmem_init(0); }

}  // namespace

int jump_table_address_load(uint64_t reserved, bool no_pool, uint32_t words[5], uint64_t *table) {
  int r = 3;
  while (r < TABLE_RESERVE_MAX &&
         shift_sequence_words(reserved + 4 * uint64_t(r) + 12) > r)
    r++;
  const uint64_t t = reserved + 4 * uint64_t(r) + 12;
  *table = t;
  uint32_t buf[16];
  EmitContextT fill;
  emit_context_init_oneoff(&fill, buf, nullptr);
  if (no_pool) fill.flags |= EMIT_NO_TOC_POOL;
  emit_move_gr_addr(&fill, R0, t);
  for (int i = 0; i < r; i++) words[i] = static_cast<uint32_t>(i) < fill.nwords ? buf[i] : NOP_WORD;
  return r;
}

int emit_table_sequential_search(EmitContextT *ctx, int64_t low, int64_t high, int64_t n,
                                 EmitOperandT *key, int next) {
  if (n < 1 || high < low) {
    bool was_open = emit_window_close(ctx);
    branch_default(ctx, next);
    emit_window_reopen(ctx, was_open);
    return 0;
  }
  int rk = key_register(ctx, key);
  if (n == 1) {
    // One case keeps its compare even when its block is the default.
    compare_key(ctx, 0, rk, low);
    bool was_open = emit_window_close(ctx);
    const int t = case_block(ctx, 0);
    if (t == next) {
      branch_cond(ctx, COND_NE, 0, default_block(ctx));
    } else {
      branch_cond(ctx, COND_EQ, 0, t);
      branch_default(ctx, next);
    }
    emit_window_reopen(ctx, was_open);
    return 0;
  }
  rk = rebase_key(ctx, rk, low);
  compare_chain(ctx, rk, n, [](int64_t i) { return i; }, next);
  return 0;
}

int emit_table_lookupjmp(EmitContextT *ctx, void *, int64_t low, int64_t high, int64_t,
                         EmitOperandT *key) {
  int rk = key_register(ctx, key);
  jump_table(ctx, rk, low, high, [ctx](uint64_t v) { return case_block(ctx, int64_t(v)); });
  return 0;
}

int emit_lookup_sequential_search(EmitContextT *ctx, const uint8_t *pairs, int64_t n,
                                  EmitOperandT *key, int next) {
  if (n < 1) {
    bool was_open = emit_window_close(ctx);
    branch_default(ctx, next);
    emit_window_reopen(ctx, was_open);
    return 0;
  }
  int rk = key_register(ctx, key);
  compare_chain(ctx, rk, n, [pairs](int64_t i) { return pair_key(pairs, i + 1); }, next);
  return 0;
}

int emit_lookup_lookupjmp(EmitContextT *ctx, const uint8_t *pairs, int64_t last, int64_t first,
                          int64_t n, EmitOperandT *key) {
  int rk = key_register(ctx, key);
  int64_t pair = 1;  // the next pair not yet given its entry
  const int def = default_block(ctx);
  jump_table(ctx, rk, first, last, [&](uint64_t v) {
    if (pair <= n && pair_key(pairs, pair) == first + int64_t(v)) return case_block(ctx, pair++ - 1);
    return def;
  });
  return 0;
}

int emit_lookup_runtime(EmitContextT *ctx, void *, const uint8_t *pairs, int64_t n,
                        EmitOperandT *key) {
  if (key->kind == EOP_CONST) {
    emit_move_gr_i4(ctx, R11, key->value);
  } else {
    if (key->kind == EOP_REG && key->slot && (key->slot->flag0 & OPND_SPILLED))
      reload_into(ctx, key, R11);
    emit_move_gr_gr(ctx, R11, emit_source_reg(ctx, key));
  }
  emit_move_gr_addr(ctx, R9, reinterpret_cast<uint64_t>(pairs));
  emit_move_gr_i4(ctx, R10, n);
  bool was_open = emit_window_close(ctx);
  emit_rt_call(ctx, RT_LOOKUPSWITCH);
  // The routine branches through entry 0 (the default) or entry i (pair i); it never returns.
  address_entry(ctx, default_block(ctx));
  for (int64_t i = 0; i < n; i++) address_entry(ctx, case_block(ctx, i));
  emit_window_reopen(ctx, was_open);
  return 0;
}

int emit_tableswitch(EmitContextT *ctx, EmitOperandT *key, int next, cattr *q) {
  w_pool_ctrl *pool = open_scratch();
  if (!pool) return 1;
  const int64_t low = static_cast<int64_t>(q->target), high = static_cast<int64_t>(q->second);
  const int64_t n = high - low + 1;
  if (n <= 4) emit_table_sequential_search(ctx, low, high, n, key, next);
  else emit_table_lookupjmp(ctx, pool, low, high, n, key);
  jit_wmem_free(pool);
  return 0;
}

int emit_lookupswitch(EmitContextT *ctx, EmitOperandT *key, int next, cattr *q) {
  if (q->subop_h0 == 0) return emit_tableswitch(ctx, key, next, q);
  w_pool_ctrl *pool = open_scratch();
  if (!pool) return 1;
  const int64_t n = static_cast<int32_t>(static_cast<uint32_t>(q->target));
  const auto *pairs = reinterpret_cast<const uint8_t *>(q->second);
  if (n <= 7) {
    emit_lookup_sequential_search(ctx, pairs, n, key, next);
  } else {
    const int64_t first = pair_key(pairs, 1), last = pair_key(pairs, n);
    const int64_t density = (100 * n) / (last - first + 1);
    if (density <= 66) emit_lookup_runtime(ctx, pool, pairs, n, key);
    else emit_lookup_lookupjmp(ctx, pairs, last, first, n, key);
  }
  jit_wmem_free(pool);
  return 0;
}

void emit_ldctable(EmitContextT *ctx, int element_type, EmitOperandT *dst, EmitOperandT *index,
                   cattr *q) {
  const bool wide = element_type == 7 || element_type == 11;
  const bool fp = element_type == 6 || element_type == 7;
  if (!(fp || element_type == 10 || element_type == 11)) return;
  const int count = q->subop_h0;
  const auto *data = reinterpret_cast<const uint8_t *>(q->target);
  uint64_t table = BRANCH_PLACEHOLDER;
  if (emitting(ctx)) table = getDatatableSlot(ctx);
  else mapDatatableSlot(ctx, wide ? 2 * count : count, data, wide ? 1 : 0);
  const int rd = fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
  if (index->kind != EOP_CONST) {
    const int ri = emit_source_reg(ctx, index);
    emit_move_gr_addr(ctx, R0, table);
    switch (element_type) {
      case 6: emit_move_fr4_memx(ctx, rd, ri, R0, MEMK_CODE_DATA); break;
      case 7: emit_move_fr8_memx(ctx, rd, ri, R0, MEMK_CODE_DATA); break;
      case 10: emit_move_gr_memwax(ctx, rd, ri, R0, MEMK_CODE_DATA); break;
      default: emit_move_gr_memdx(ctx, rd, ri, R0, MEMK_CODE_DATA); break;
    }
    return;
  }
  const int64_t c = index->value;
  if (fp) {
    emit_move_gr_addr(ctx, R0, table + static_cast<uint64_t>(c));
    if (wide) emit_move_fr8_memx(ctx, rd, 0, R0, MEMK_CODE_DATA);
    else emit_move_fr4_memx(ctx, rd, 0, R0, MEMK_CODE_DATA);
    return;
  }
  // An int or long element is known now: an immediate, counted at the loader's longest sequence
  // for its type in the sizing pass.
  const uint32_t before = ctx->nwords;
  if (wide) {
    uint64_t v;
    std::memcpy(&v, data + c, 8);
    emit_move_gr_i8(ctx, rd, static_cast<int64_t>(v));
  } else {
    emit_move_gr_i4(ctx, rd, be32(data + c));
  }
  const int longest = wide ? 5 : 2;
  const int used = static_cast<int>(ctx->nwords - before);
  if (!emitting(ctx) && used < longest) emit_nop(ctx, longest - used);
}
