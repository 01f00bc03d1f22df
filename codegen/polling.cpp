// Polling points of the sampling profiler and their stubs (polling.h).
#include "codegen/polling.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_start.h"
#include "host/compile_locked.h"
#include "host/memory.h"
#include "host/vamo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

uint64_t patch_ppolling_entry = 0;
uint64_t *patch_ppolling_loop_backedge = nullptr;
int32_t num_loop_backedge_patches_used = -1;
int32_t num_loop_backedge_patches = -1;
uint64_t *patch_ppolling_exit = nullptr;
int32_t num_method_exit_patches_used = -1;
int32_t num_method_exit_patches = -1;
uint32_t offset_to_runtime_call = 0;

namespace {

constexpr int R0 = 0, R1 = 1, R11 = 11, R16 = 16;
constexpr int POLL_WORD = 528;
constexpr int POLL_CR = 3;
constexpr int RT_PROFILE_ON_ENTRY = 28, RT_PROFILE_ON_BACKEDGE = 30, RT_PROFILE_ON_EXIT = 32;
constexpr uint32_t BD_FIELD = 0x0000fffcu, LI_FIELD = 0x03fffffcu;
constexpr uint32_t BLRL = 0x4e800021;

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

void check_serialised() {
#ifndef NDEBUG
  // The bookkeeping is shared: only an emission under the global compile lock may use it.
  void *ee = vamo_EE ? vamo_EE() : nullptr;
  if (vamo_global_lock && ee && !jit_monitor_entered(static_cast<ExecEnv *>(ee), vamo_global_lock)) {
    fprintf(stderr, "polling point emitted without the global compile lock\n");
    abort();
  }
#endif
}

// Appends a site to one of the arrays, growing it by `growth` entries when full. When the growth
// cannot be had the old array stays, the attempt fails through the error word, and the counters
// are left as they were.
void record_site(EmitContextT *ctx, uint64_t **array, int32_t *used, int32_t *capacity,
                 int32_t growth, uint64_t site) {
  if (*used >= *capacity) {
    const int32_t n = *capacity + 1 + growth;  // entries of the grown array
    auto *grown = static_cast<uint64_t *>(jit_mem_alloc(uint64_t(n) * sizeof(uint64_t), 1));
    if (grown == nullptr) {
      emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
      return;
    }
    if (*array) {
      std::memcpy(grown, *array, size_t(*capacity + 1) * sizeof(uint64_t));
      jit_mem_free(*array);
    }
    *array = grown;
    *capacity = n - 1;
  }
  (*array)[++*used] = site;
}

// A conditional branch word on cr3 with displacement `disp` (the link bit for the calls, whose
// displacement 4 is the placeholder the stub patching replaces).
void cond_word(EmitContextT *ctx, uint32_t cond, int64_t disp, int link) {
  BranchFields f = branch_fields(ctx, cond, POLL_CR, disp, BHINT_DISPLACEMENT);
  emit_word(ctx, b_form(16, int(f.bo), int(f.bi), disp, 0, link), 1);
}

enum Kind { ENTRY, BACKEDGE, EXIT };

void polling_point(EmitContextT *ctx, Kind kind) {
  check_serialised();
  bool was_open = emit_window_close(ctx);
  emit_move_gr_memw(ctx, R0, R16, POLL_WORD, MEMK_FIELD);
  emit_cmp_gr8_i8(ctx, POLL_CR, R0, 0);
  const bool near = emitting(ctx) &&
                    uint32_t(4 * (offset_to_runtime_call - ctx->nwords)) <= 0x7fff;
  if (!near) cond_word(ctx, COND_EQ | COND_HINT_TAKEN, 8, 0);  // beq+ cr3,+8 over the call
  const uint64_t site = ctx->code_ptr;
  if (near) cond_word(ctx, COND_NE | COND_HINT_NOT_TAKEN, 4, 1);  // bnel- cr3,stub
  else emit_word(ctx, i_form(18, 4, 0, 1), 1);                   // bl stub
  switch (kind) {
    case ENTRY: patch_ppolling_entry = site; break;
    case BACKEDGE:
      record_site(ctx, &patch_ppolling_loop_backedge, &num_loop_backedge_patches_used,
                  &num_loop_backedge_patches, PPOLL_BACKEDGE_GROWTH, site);
      break;
    case EXIT:
      record_site(ctx, &patch_ppolling_exit, &num_method_exit_patches_used,
                  &num_method_exit_patches, PPOLL_EXIT_GROWTH, site);
      break;
  }
  emit_window_reopen(ctx, was_open);
}

// Points the call word at `site` to `stub` (emitting pass): within 16 bits the displacement
// field of bc, which also holds a bl's displacement below 0x8000 (its placeholder is 4); else the
// 26-bit field of the bl.
void patch_site(EmitContextT *ctx, uint64_t site, uint64_t stub) {
  if (!emitting(ctx) || site == 0) return;
  const uint64_t d = stub - site;
  uint32_t w = *reinterpret_cast<uint32_t *>(site);
  if (d < 0x8000) w = (w & ~BD_FIELD) | (uint32_t(d) & BD_FIELD);
  else w = (w & ~LI_FIELD) | (uint32_t(d) & LI_FIELD);
  emit_store_code_word(ctx, site, w);
}

void patch_all(EmitContextT *ctx, uint64_t *array, int32_t *used, uint64_t stub) {
  for (; *used >= 0; --*used) patch_site(ctx, array[*used], stub);
}

uint64_t routine(int index) {
  const auto *table = reinterpret_cast<const uint64_t *>(get_rt_lib_table());
  return table ? table[index] : 0;
}

}  // namespace

void emit_ppolling_entry_point(EmitContextT *ctx) { polling_point(ctx, ENTRY); }
void emit_ppolling_loop_backedge_point(EmitContextT *ctx) { polling_point(ctx, BACKEDGE); }
void emit_ppolling_exit_point(EmitContextT *ctx) { polling_point(ctx, EXIT); }

void emit_ppolling_runtime_call(EmitContextT *ctx) {
  check_serialised();
  bool was_open = emit_window_close(ctx);
  const uint64_t mb = reinterpret_cast<uint64_t>(ctx->mb);

  // Entry: r11 = the method block, on to routine 28.
  patch_site(ctx, patch_ppolling_entry, ctx->code_ptr);
  patch_ppolling_entry = 0;
  emit_move_gr_addr(ctx, R11, mb);
  emit_rt_jmp(ctx, RT_PROFILE_ON_ENTRY, 0);

  // Back edges: one stub with r0 = the method block. The hook returns through LR into the loop,
  // so a routine out of branch reach is called with LR kept below the stack pointer (the loop
  // may be counting in CTR).
  patch_all(ctx, patch_ppolling_loop_backedge, &num_loop_backedge_patches_used, ctx->code_ptr);
  const uint64_t r30 = routine(RT_PROFILE_ON_BACKEDGE);
  const int64_t d = int64_t(r30 - (ctx->code_ptr + 8));
  // (The margin covers the words of the method block's load in front of the branch.)
  if (emitting(ctx) && r30 != 0 && d >= -0x2000000 + 64 && d <= 0x1fffffc - 64) {
    emit_move_gr_addr(ctx, R0, mb);
    emit_rt_jmp(ctx, RT_PROFILE_ON_BACKEDGE, 0);
  } else {
    emit_add_gr_i4(ctx, R1, R1, -8, 0);
    emit_move_gr_LR(ctx, R0);
    emit_move_memd_gr(ctx, R1, 0, R0, MEMK_STACK);
    if (r30 == 0) emit_set_error(ctx, EMIT_ERR_NO_ROUTINE);
    emit_move_gr_addr(ctx, R0, r30);
    emit_move_LR_gr(ctx, R0);
    emit_move_gr_addr(ctx, R0, mb);
    emit_word(ctx, BLRL, 1);
    emit_move_gr_memd(ctx, R0, R1, 0, MEMK_STACK);
    emit_move_LR_gr(ctx, R0);
    emit_add_gr_i4(ctx, R1, R1, 8, 0);
    emit_ret(ctx);
  }

  // Exits: r11 = the method block, on to routine 32.
  patch_all(ctx, patch_ppolling_exit, &num_method_exit_patches_used, ctx->code_ptr);
  emit_move_gr_addr(ctx, R11, mb);
  emit_rt_jmp(ctx, RT_PROFILE_ON_EXIT, 0);

  offset_to_runtime_call = ctx->nwords;
  emit_window_reopen(ctx, was_open);
}
