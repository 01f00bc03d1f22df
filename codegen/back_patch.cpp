// Branch recording and back-patching, the branch decisions of block layout, and the jsr.
#include "codegen/back_patch.h"

#include <cstdio>
#include <cstring>

#include "codegen/codegen_services.h"
#include "frontend/catch_frames.h"
#include "host/compile_entry.h"
#include "host/options.h"
#include "host/startup_services.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t PO_B = 18;                 // primary opcode of b
constexpr uint32_t BD_MASK = 0x0000fffcu;     // displacement field of bc
constexpr uint32_t LI_MASK = 0x03fffffcu;     // displacement field of b
constexpr uint64_t TRAMPOLINE_BYTES = 12;     // the longest trampoline: bc +8; b back; b target
constexpr int JSR_RESERVED_WORDS = 5;         // the longest load of a 64-bit address

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

bool polling_applies(const EmitContextT *ctx) {
  return jit_pprof_active() && !isRecompiledMethod(ctx->mb);
}

// A condition reverse_cond turns into another one: a branch on it can be reversed.
bool reversible(uint32_t cond) { return (reverse_cond(cond) & COND_MASK) != (cond & COND_MASK); }

// Masking to bits 2-15 keeps the branch's condition fields and its two low flag bits and also
// truncates a negative displacement: d = -8 puts 0xfff8 in the field. No range check happens here,
// so the caller tests fits_bd first.
uint32_t with_bd(uint32_t word, int64_t d) {
  return (word & ~BD_MASK) | (static_cast<uint32_t>(d) & BD_MASK);
}
uint32_t with_li(uint32_t word, int64_t d) {
  return (word & ~LI_MASK) | (static_cast<uint32_t>(d) & LI_MASK);
}
uint32_t b_to(int64_t d) { return i_form(PO_B, d, 0, 0); }

uint32_t read_word(uint64_t a) { return *reinterpret_cast<const uint32_t *>(a); }
void write_word(uint64_t a, uint32_t w) { *reinterpret_cast<uint32_t *>(a) = w; }

// The -1 travels back through patch_entry and makes JITbackPatch stop at this entry.
int out_of_reach(const EmitContextT *ctx, uint64_t branch, uint64_t dest, int target) {
  const MethodBlock *mb = ctx->mb;
  const char *cls = mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "";
  const char *name = mb && mb->name ? mb->name : "";
  fprintf(stderr, "Out of relative distance (26bit)  %lx : dest=%lx, bb=%d at %s/%s\n",
          static_cast<unsigned long>(branch), static_cast<unsigned long>(dest), target, cls, name);
  return -1;
}

// One recorded entry; C is the code address where trampolines go.
int patch_entry(EmitContextT *ctx, const BackPatchEntryT &e) {
  minfo *mi = ctx->minfo;
  uint64_t c = ctx->code_ptr;
  // Both registrations are made at the would-be trampoline address for each entry, whether or not
  // a trampoline follows, so that code placed there carries the lock depth and try region of the
  // branch's source block.
  if (mi && mi->n_sync > 0 && !option("NCOARSENLOCKS"))
    regist_sync_depth_region(ctx, c, static_cast<int32_t>(e.syncDepth));
  if (mi && mi->n_ehandler > 0 && !option("NNEWTRYREGIST"))
    regist_try_region(ctx, c, ctx->bbtable[e.source]->try_region);
  uint64_t t = getTargetCP(ctx, e.source, e.target);

  uint64_t slot;
  // A slot still holding the 64-bit placeholder is an address constant, not a branch, and receives
  // the whole target address. This must be tested before the word at site - 4 is taken for an
  // instruction.
  std::memcpy(&slot, reinterpret_cast<const void *>(e.site - 8), 8);
  if (slot == BRANCH_PLACEHOLDER) {
    std::memcpy(reinterpret_cast<void *>(e.site - 8), &t, 8);
    return 0;
  }
  // A site is the address just after the branch, so the branch is one word back. Its word is read
  // before anything is overwritten, because a trampoline reuses its condition.
  uint64_t b = e.site - 4;
  uint32_t w = read_word(b);
  int64_t d = static_cast<int64_t>(t - b);
  if ((w >> 26) != PO_B && !fits_bd(d)) {
    // The conditional branch jumps to a trampoline that reaches the target.
    int64_t to_c = static_cast<int64_t>(c - b);
    if (!fits_li(to_c)) return out_of_reach(ctx, b, c, e.target);
    // The condition moves into the trampoline, so the original place becomes an unconditional b,
    // which reaches about 32 MB either way where bc reaches 32 KB.
    write_word(b, b_to(to_c));
    int64_t from_c = static_cast<int64_t>(t - c);
    // Short form: bc to the target, then b back to the site for the untaken case. from_c is
    // measured from c, where the bc itself lands; the b back is measured from code_ptr, which has
    // moved on by then.
    if (fits_bd(from_c)) {
      emit_word(ctx, with_bd(w, from_c), 1);
      emit_word(ctx, b_to(static_cast<int64_t>(e.site - ctx->code_ptr)), 1);
    } else {
      // Long form: a taken bc skips the b back and lands on the third word, the b to the target;
      // an untaken one falls into the b back.
      emit_word(ctx, with_bd(w, 8), 1);
      emit_word(ctx, b_to(static_cast<int64_t>(e.site - ctx->code_ptr)), 1);
      int64_t last = static_cast<int64_t>(t - ctx->code_ptr);
      if (!fits_li(last)) return out_of_reach(ctx, ctx->code_ptr, t, e.target);
      emit_word(ctx, b_to(last), 1);
    }
    return 0;
  }
  if (!fits_li(d)) return out_of_reach(ctx, b, t, e.target);
  write_word(b, (w >> 26) == PO_B ? with_li(w, d) : with_bd(w, d));
  return 0;
}

}  // namespace

// Only the emitting pass advances the entry pointer and chains a new block when one is full. The
// sizing pass overwrites a single entry but still counts, so its count is the number of recorded
// branches and may exceed the block's capacity.
void nextBackPatch(EmitContextT *ctx, uint64_t site, int source, int target) {
  BackPatchBlockT *blk = ctx->bp_block;
  if (ctx->pass == EMIT_PASS_EMITTING && blk->count >= BACKPATCH_BLOCK_ENTRIES) {
    auto *next = static_cast<BackPatchBlockT *>(
        jit_wmem_alloc(1, ctx->minfo->wmem_pass, sizeof(BackPatchBlockT)));
    std::memset(next, 0, sizeof *next);
    next->prev = blk;
    ctx->bp_block = blk = next;
    ctx->bp_entry = next->entries;
  }
  *ctx->bp_entry = BackPatchEntryT{site, target, source, static_cast<uint64_t>(ctx->sync_depth)};
  if (ctx->pass == EMIT_PASS_EMITTING) ctx->bp_entry++;
  blk->count++;
}

int _emit_jmp_and_patch(EmitContextT *ctx, uint32_t cond, int crf, int target, int current,
                        int next, int fallthrough, int /*sce_mode*/, int is_jsr, int form) {
  // No block has number -1, so a jsr is neither dropped as a jump to the next block nor reversed.
  if (is_jsr) next = -1;
  bool plain = form == 1;
  if (plain && (cond & COND_MASK) == COND_ALWAYS) {
    if (fallthrough && target == next) return 0;
    // The target's address is already known, so the jump is final and needs no entry.
    if (ctx->bbtable[target]->flags & BB_EMITTED) {
      emit_jmp_uncond(ctx, getTargetCP(ctx, current, target));
      return 0;
    }
    emit_jmpcr(ctx, COND_ALWAYS, 0, BRANCH_PLACEHOLDER);
    nextBackPatch(ctx, ctx->code_ptr, current, target);
    return 0;
  }
  // A taken edge to the next block can simply fall through. If block 4 branches to 5 and otherwise
  // goes to 9, it becomes the reversed branch to 9. Conditions that reverse_cond leaves unchanged
  // stay as they are.
  if (ctx->pass == EMIT_PASS_SIZING && plain && target == next && reversible(cond)) {
    cond = reverse_jump_cond(ctx, cond, current, next);
    target = ctx->bbtable[current]->succ[1];
  }
  // Tested after the reversal, so it judges the final target. A block branching to itself counts
  // as a back edge, and the poll precedes the branch so that it runs on each iteration.
  if (target <= current && polling_applies(ctx)) emit_ppolling_loop_backedge_point(ctx);
  if (plain) emit_jmpcr(ctx, cond, crf, BRANCH_PLACEHOLDER);
  else emit_jmpctr(ctx, static_cast<uint32_t>(form), cond, crf, BRANCH_PLACEHOLDER);
  nextBackPatch(ctx, ctx->code_ptr, current, target);
  return 0;
}

int emit_jmp_and_patch(EmitContextT *ctx, uint32_t cond, int target, int current, int next,
                       int fallthrough) {
  return _emit_jmp_and_patch(ctx, cond, 0, target, current, next, fallthrough, 0, 0, 1);
}

int emit_jmpcr_and_patch(EmitContextT *ctx, uint32_t cond, int crf, int target, int current,
                         int next, int fallthrough) {
  return _emit_jmp_and_patch(ctx, cond, crf, target, current, next, fallthrough, 0, 0, 1);
}

// A form other than 1 bypasses the shortcuts for unconditional jumps: the branch is emitted even
// to the next block, because it also steps CTR.
int emit_jmpctr_and_patch(EmitContextT *ctx, int form, int target, int current, int next,
                          int fallthrough) {
  return _emit_jmp_and_patch(ctx, COND_ALWAYS, 0, target, current, next, fallthrough, 0, 0, form);
}

int emit_jsr_and_patch(EmitContextT *ctx, uint32_t cond, int target, int current, int next,
                       int fallthrough) {
  return _emit_jmp_and_patch(ctx, cond, 0, target, current, next, fallthrough, 0, 1, 1);
}

uint64_t getTargetCP(EmitContextT *ctx, int source, int target) {
  const bbattr *b = ctx->bbtable[target];
  if (ctx->sw_edges != nullptr) {
    // Index 0 ends the list, so edge 0 can't be a real edge. An edge with a stub for this source
    // is entered through the stub, others at the block's own address.
    for (uint32_t i = b->sw_first_edge; i != 0; i = static_cast<uint32_t>(ctx->sw_edges[i].next))
      if (ctx->sw_edges[i].source == source) return ctx->sw_edges[i].stub_addr;
  }
  return ctx->bb_addr[target];
}

// Runs after the blocks are emitted, since it needs their addresses and appends trampolines at
// code_ptr. A failure leaves earlier entries patched.
int JITbackPatch(EmitContextT *ctx) {
  // The blocks run newest first; within a block the entries in the order they were recorded.
  for (BackPatchBlockT *blk = ctx->bp_block; blk != nullptr; blk = blk->prev) {
    for (uint32_t i = 0; i < blk->count && i < BACKPATCH_BLOCK_ENTRIES; i++) {
      const BackPatchEntryT &e = blk->entries[i];
      if (e.site == 0) continue;
      if (patch_entry(ctx, e) != 0) return -1;
    }
  }
  return 0;
}

uint64_t backpatch_trampoline_room(const EmitContextT *ctx, uint64_t size) {
  // Up to 32767 bytes, bc reaches everything and no room is needed. Beyond that, each recorded
  // branch is assumed to need the longest trampoline: 40000 bytes with 100 branches give 1200.
  // Only the current block's count is read, which is the total only while everything is counted in
  // one block, as in the sizing pass.
  if (size + 32768 <= 65535 || ctx->bp_block == nullptr) return 0;
  return TRAMPOLINE_BYTES * ctx->bp_block->count;
}

void emit_jsr(EmitContextT *ctx, EmitOperandT *dst, int sub_block, int next) {
  // The window stays closed until the end, so that the reserved words and the branch keep their
  // places.
  bool was_open = emit_window_close(ctx);
  opnd *slot = dst->slot;
  int reg = (slot->flag0 & OPND_SPILLED) ? pushSpill(ctx, slot) : slot->flag1;
  // Room for the return address, filled once it is known. However the address is loaded (the
  // immediate pool, or a shift sequence when the pool is full or busy), it fits in five words.
  uint64_t reserved = ctx->code_ptr;
  emit_nop(ctx, JSR_RESERVED_WORDS);
  popSpill(ctx);
  emit_jsr_and_patch(ctx, COND_ALWAYS, sub_block, ctx->cur_bb, next, 0);
  if (ctx->pass == EMIT_PASS_EMITTING) {
    // The load is position-independent: built aside, then copied over the reserved words.
    uint32_t load[16];
    EmitContextT fill;
    emit_context_init_oneoff(&fill, load, nullptr);
    fill.flags = ctx->flags & EMIT_NO_TOC_POOL;
    // code_ptr now stands just past the jsr's branch, which is the return address. A load shorter
    // than five words leaves nops behind it.
    emit_move_gr_addr(&fill, reg, ctx->code_ptr);
    // The buffer is larger than the reserved room, so a load of six or more words is reported here
    // instead of overwriting the branch.
    if (fill.nwords > JSR_RESERVED_WORDS || fill.error != EMIT_OK)
      emit_set_error(ctx, fill.error != EMIT_OK ? fill.error : uint32_t(EMIT_ERR_BAD_OPERAND));
    else
      std::memcpy(reinterpret_cast<void *>(reserved), load, 4 * size_t(fill.nwords));
  }
  emit_window_reopen(ctx, was_open);
}
