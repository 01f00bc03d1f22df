// The emission driver and the two passes over a method.
#include "codegen/emit_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/back_patch.h"
#include "codegen/block_walk.h"
#include "codegen/codegen_start.h"
#include "codegen/data_table.h"
#include "codegen/dispatch_targets.h"
#include "codegen/frame.h"
#include "codegen/inlined_frame_maps.h"
#include "frontend/catch_frames.h"
#include "host/code_map.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/startup_services.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/invokers.h"
#include "runtime/unresolved_sites.h"
#include "vmrecords.h"
#include "xfer_point.h"

namespace {

constexpr uint32_t kPatchAreaWord = 0xfeedface;
constexpr int kPatchAreaWords = 20;
constexpr uint32_t kTrailerWord = 0xcccccccc;
// crinfo.options[1]: entry 36 of crSaveOptions, NSCHEDULE.
constexpr uint32_t CRO1_NSCHEDULE = 1u << (36 - 32);
// mb.jit_flags: the inliner's mark of a method that calls itself.
constexpr uint64_t MBJ_RECURSIVE = 0x800;

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

const char *class_name_of(const MethodBlock *mb) {
  return mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}
const char *method_name_of(const MethodBlock *mb) { return mb && mb->name ? mb->name : ""; }

// Both passes and the driver ask this question, so the answer must not change during a compile: a
// polling call that appears only in the emitting pass was never counted in the size.
bool polling_applies(MethodBlock *mb) { return jit_pprof_active() && !isRecompiledMethod(mb); }

// The transfer point's record of the method (the re-JIT record's word at byte 8), or null.
XferPointInfo *xfer_point_info(const minfo *mi) {
  if (!mi->rejit) return nullptr;
  XferPointInfo *info;
  std::memcpy(&info, static_cast<const char *>(mi->rejit) + 8, sizeof info);
  return info;
}

// Only a method with a loop or one marked as calling itself is scheduled, and NSCHEDULE overrides
// both. A null crinfo counts as the option not being set.
bool scheduled_method(const minfo *mi) {
  bool nschedule = mi->crinfo && (mi->crinfo->options[1] & CRO1_NSCHEDULE);
  return !nschedule && (mi->n_loop > 0 || (mi->mb->jit_flags & MBJ_RECURSIVE));
}

// The words each quadruple may take in the emitting pass: what it took in the sizing pass.
EmitPassChecks *new_pass_checks(minfo *mi) {
  // These counts come from wmem and not from wmem_pass, because emitCodePass resets wmem_pass when
  // the sizing pass ends and the emitting pass still has to compare against them.
  auto *c = static_cast<EmitPassChecks *>(jit_wmem_alloc(0, mi->wmem, sizeof(EmitPassChecks)));
  if (!c) return nullptr;
  c->n_bb = mi->n_bb;
  c->sized = static_cast<uint32_t **>(jit_wmem_alloc(0, mi->wmem, sizeof(uint32_t *) * mi->n_bb));
  if (!c->sized && mi->n_bb) return nullptr;
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    uint32_t n = b ? b->n_cattr : 0;
    c->sized[i] = n ? static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(uint32_t) * n)) : nullptr;
    if (n && !c->sized[i]) return nullptr;
    if (n) std::memset(c->sized[i], 0, sizeof(uint32_t) * n);
  }
  return c;
}

// mi->slow_paths points at a local variable of emitCodePass, so it is cleared before that frame
// goes away. The reset also gives up bb_addr and the type-check sites.
int fail_pass(minfo *mi) {
  mi->slow_paths = nullptr;
  jit_wmem_reset(mi->wmem_pass);
  return -1;
}

uint32_t bit_count(uint32_t v) { return static_cast<uint32_t>(__builtin_popcount(v)); }

}  // namespace

CodeBufferOverflowFn code_buffer_overflow = code_buffer_overflow_exit;

void code_buffer_overflow_exit(EmitContextT *ctx, uint64_t allocated, uint64_t needed) {
  fprintf(stderr, "Code buffer is not enough at %s/%s. Allocated=%x, Needed=%x\n",
          class_name_of(ctx->mb), method_name_of(ctx->mb), static_cast<unsigned>(allocated),
          static_cast<unsigned>(needed));
  fflush(stderr);
  exit(-1);
}

void emit_invariant_broken(EmitContextT *ctx, const char *what) {
  fprintf(stderr, "Emission invariant broken at %s/%s: %s\n", class_name_of(ctx->mb),
          method_name_of(ctx->mb), what);
  fflush(stderr);
  abort();
}

void emit_check_position(EmitContextT *ctx, const char *where) {
  if (ctx->flags & EMIT_SCHED_OPEN) return;
  if (ctx->code_ptr - ctx->code_start != 4 * uint64_t(ctx->nwords)) emit_invariant_broken(ctx, where);
}

// Taking fewer words than sized is allowed, since the code only has to fit. The index is not
// checked against n_cattr here, so the caller must pass one that belongs to the block.
void emit_check_quad_words(EmitContextT *ctx, uint32_t block, uint32_t index, uint32_t words) {
  EmitPassChecks *c = ctx->checks;
  if (!c || block >= c->n_bb || !c->sized[block]) return;
  uint32_t &sized = c->sized[block][index];
  if (ctx->pass == EMIT_PASS_SIZING) sized = words;
  else if (words > sized) emit_invariant_broken(ctx, "a quadruple took more words than it was sized");
}

// Counts successors first for an upper bound on the records, then fills them in. Numbering starts
// at 1 because 0 ends a chain. Each record is pushed at the front of its target's chain: if blocks
// 2 and 5 both lead to block 7 and get records 1 and 2, sw_first_edge of block 7 is 2, record 2
// has next 1 and record 1 has next 0.
EdgeCompRecordT *build_sw_edges(minfo *mi) {
  bbattr **table = mi->bbattr;
  uint32_t n = 1;
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    if (table[i]) n += table[i]->n_succ;
  }
  auto *edges = static_cast<EdgeCompRecordT *>(jit_wmem_alloc(0, mi->wmem, sizeof(EdgeCompRecordT) * n));
  if (!edges) return nullptr;
  std::memset(edges, 0, sizeof(EdgeCompRecordT) * n);
  for (uint32_t i = 0; i < mi->n_bb; i++)
    if (table[i]) table[i]->sw_first_edge = 0;
  uint32_t next = 1;
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    bbattr *b = table[i];
    if (!b || (b->flags & BB_DELETED) || !b->sw_masks) continue;
    auto *masks = static_cast<SaveRestoreMasks *>(b->sw_masks);
    for (uint32_t j = 0; j < b->n_succ; j++) {
      const SaveRestoreMasks &m = masks[j];
      // An edge that saves, restores and reloads nothing needs no compensation code and gets no
      // record.
      if (!(m.gpr_save | m.gpr_restore | m.fpr_save | m.fpr_restore | m.reload_lr)) continue;
      // A successor may be stored negated, and the block id is its magnitude: -5 and 5 both mean
      // block 5.
      int32_t t = b->succ[j] < 0 ? -b->succ[j] : b->succ[j];
      if (t < 0 || uint32_t(t) >= mi->n_bb || !table[t]) continue;
      EdgeCompRecordT &e = edges[next];
      e.masks = &masks[j];
      e.source = static_cast<int32_t>(i);
      e.next = static_cast<int32_t>(table[t]->sw_first_edge);
      table[t]->sw_first_edge = next++;
    }
  }
  return edges;
}

int64_t emitCodePass(EmitContextT *ctx, minfo *mi, int pass, uint64_t *code, uint64_t allowed,
                     ShrinkWrapEntry *ranges) {
  const bool emitting = pass == EMIT_PASS_EMITTING;
  MethodBlock *mb = mi->mb;
  const bool coarsen = !compile_option("NCOARSENLOCKS");

  // 1-2. The pass's monitor slow paths; block addresses and type-check sites from the stage pool.
  void *slow_paths = nullptr;
  // The list head is a local of this pass, so every way out has to clear mi->slow_paths again,
  // here through fail_pass or at the normal end.
  mi->slow_paths = &slow_paths;
  auto *bb_addr = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, 8 * uint64_t(mi->n_bb)));
  auto *sites = static_cast<TypeCheckSiteT *>(
      jit_wmem_alloc(0, mi->wmem_pass, sizeof(TypeCheckSiteT) * uint64_t(mi->n_code)));
  // A null result counts as a failure only when something was asked for, as a method may have a
  // count of zero.
  if ((!bb_addr && mi->n_bb) || (!sites && mi->n_code)) return fail_pass(mi);
  if (bb_addr) std::memset(bb_addr, 0, 8 * uint64_t(mi->n_bb));

  // 3. The pass-level fields.
  ClinitSeenT clinit{-1, {}};
  // Fields not reset here, such as gpr_save, fpr_save and error, carry what earlier steps left in
  // them into this pass.
  ctx->flags = 0;
  ctx->nwords = 0;
  ctx->dt_words = 0;
  ctx->cur_bb = -1;
  ctx->mb = mb;
  ctx->minfo = mi;
  ctx->bbtable = mi->bbattr;
  ctx->tc_sites = ctx->tc_next = sites;
  ctx->clinit_seen = &clinit;
  ctx->bb_addr = bb_addr;
  ctx->imf_list = ctx->imf_exc_list = nullptr;
  ctx->ib_list = nullptr;
  ctx->entry = *code;
  ctx->code_limit = emitting ? *code + allowed : 0;
  // Both passes use the same back-patch block, so the entries recorded while sizing must be gone
  // before the emitting pass records its own.
  std::memset(ctx->bp_block, 0, sizeof *ctx->bp_block);
  ctx->bp_entry = ctx->bp_block->entries;
  ctx->cr0_valid = ctx->cr0_result = 0;
  ctx->cr0_reg = -1;

  // 4. Region tables, emitting pass only.
  if (emitting) {
    if (mi->n_ehandler) init_try_region(ctx);
    if (coarsen) {
      mi->sync_regions = nullptr;
      mi->sync_region_cursor = 0;
      if (mi->n_sync) init_sync_depth_region(ctx);
    }
  }

  // 5-8. The pass, scheduling, the site lists, the scheduler.
  ctx->pass = static_cast<int16_t>(pass);
  const bool scheduled = scheduled_method(mi);
  if (!scheduled) {
    ctx->flags |= EMIT_SCHED_OFF;
    ctx->flags &= ~EMIT_SCHED_OPEN;
  }
  init_emit_cha_patch(ctx);
  init_gen_modify_quick(ctx);
  // The scheduler is set up only for the emitting pass. A return of 1 switches it off for the
  // whole pass, and the same flag then skips cs_method_finalize at the end.
  if (emitting && mb && scheduled && cs_method_initialize(ctx) == 1) ctx->flags |= EMIT_SCHED_OFF;

  // 9. No block is emitted yet in this pass.
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++)
    if (mi->bbattr[i]) mi->bbattr[i]->flags &= ~BB_EMITTED;

  // 10-12. Data table, patch area, prologue.
  ctx->code_ptr = ctx->code_start = *code;
  // Slots are still being given out while sizing, so the table is complete only now. It has to be
  // placed before any block is emitted, because getDatatableSlot fails while the table's address
  // is 0.
  if (emitting && mi->emit_data) {
    emit_datatable(ctx);
    ctx->dt_words = ctx->nwords;
  }
  emit_word(ctx, kPatchAreaWord, kPatchAreaWords);
  // The entry lies behind the table and the patch area. With a start of 0x1000, a table of three
  // words and no filler, it is 0x1000 + 12 + 80 = 0x105c.
  ctx->entry = ctx->code_ptr;
  emit_prolog(ctx);
  emit_check_position(ctx, "prologue");

  // 13. The blocks in depth-first order without the pads, then every jsr subroutine.
  int n_blocks = mi->n_dfs >= 2 ? static_cast<int>(mi->n_dfs) - 2 : 0;
  // The first and last entries of dfs are left out: with n_dfs = 6, the four blocks dfs[1] to
  // dfs[4] are emitted.
  if (n_blocks > 0 && emit_code(ctx, mi->dfs + 1, n_blocks, ranges) == 1) return fail_pass(mi);
  for (uint32_t j = 0; j < mi->n_jsr; j++) {
    const jsr_entry &s = mi->jsr[j];
    if (s.n_block && emit_code(ctx, s.block, static_cast<int>(s.n_block), ranges) == 1)
      return fail_pass(mi);
  }

  // 14-15. Monitor slow paths; the open regions end here.
  if (emitting && slow_paths) emit_finalMonitorPaths(ctx, &slow_paths);
  if (emitting) {
    if (mi->n_ehandler) regist_try_region(ctx, ctx->code_ptr, -1);
    if (coarsen && mi->n_sync) regist_sync_depth_region(ctx, ctx->code_ptr, 0);
  }

  // 16-18. Type-check stubs, back-patching, the sites completed after the body.
  ctx->cur_bb = -1;
  // From here on cur_bb is -1, so emit_current_quad returns null and the stubs are not attributed
  // to the last quadruple of the body.
  emit_instanceof_C(ctx);
  if (emitting && JITbackPatch(ctx) != 0) return fail_pass(mi);
  emit_cha_patch(ctx);
  gen_call_modify_quick(ctx);
  emit_invoke_backpatch(ctx);
  if (polling_applies(mb)) emit_ppolling_runtime_call(ctx);

  // 19. Trailer.
  emit_word(ctx, kTrailerWord, 1);
  // The marker word and two 64-bit addresses make the trailer five words, or 20 bytes.
  emit_addr(ctx, reinterpret_cast<uint64_t>(mb));
  emit_addr(ctx, reinterpret_cast<uint64_t>(mi->cc_info));
  emit_check_position(ctx, "end of the method");

  // 20-21. The code range, its tables and the tail.
  if (emitting) {
    // The start is kept because *code is about to be overwritten with the end address, and both
    // are needed for the length and for freeing the tail.
    uint64_t start = *code;
    *code = ctx->code_ptr;
    create_cp2imf_info(ctx, mi);
    create_exc_cp2imf_info(ctx, mi);
    uint64_t used = ctx->code_ptr - start;
    // code_ptr keeps counting past the limit, so used is the size really needed. The test must
    // precede the partial free, which would otherwise get an end address beyond the allocation.
    if (used > allowed) {
      code_buffer_overflow(ctx, allowed, used);
      return fail_pass(mi);
    }
    jit_code_mem_partial_free(reinterpret_cast<void *>(start), reinterpret_cast<void *>(ctx->code_ptr));
    // bb_addr lives in wmem_pass, so the catch frames have to be set before the reset at the end
    // of the pass.
    if (mi->n_ehandler && mi->ehandler) JITsetCatchFrame(mi, bb_addr);
    if (coarsen) updateSyncDepthOnCC(mi);
    if (mb && scheduled && !(ctx->flags & EMIT_SCHED_OFF)) cs_method_finalize(ctx);
  }
  ctx->code_limit = 0;
  mi->slow_paths = nullptr;

  // 22.
  jit_wmem_reset(mi->wmem_pass);
  return 4 * int64_t(ctx->nwords);
}

int emitCodeDriver(minfo *mi) {
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  MethodBlock *mb = mi->mb;
  // rec is null when there is no execution environment or its chain is empty. Each use below tests
  // it, and the compile then leaves its results in minfo alone.
  CompiledCodeInfoT *rec = ee ? static_cast<CompiledCodeInfoT *>(ee->cci_head) : nullptr;

  // 2. A compiled method is recompiled only while a recompile request stands.
  if ((mb->access & ACC_COMPILED) &&
      (compile_option("NTHREAD_SAFE_RECOMPILE") || mb->recompile_requests == 0))
    return 1;

  // 3-4. The live sets are over the method's locals; the register allocator reads that count.
  mi->live_vars = mi->nlocals;
  EmitContextT ctx;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.fpr_save = ctx.gpr_save = 0;
  ctx.flags2 = 0;
  ctx.cur_bb = -1;
  ctx.cr0_reg = -1;

  // 5-6. Renaming and register allocation.
  if (!compile_option("NRENAME")) jit_compile_stages.renaming(mi);
  if (jit_compile_stages.linearScan(mi, &ctx) != 0) {
    fprintf(stderr, "Compilation of {%s}{%s}%s failed during register allocation\n",
            class_name_of(mb), method_name_of(mb), mb->signature ? mb->signature : "");
    return 1;
  }

  // 7-8. The sizing pass.
  mi->emit_data = nullptr;
  BackPatchBlockT first_block;
  std::memset(&first_block, 0, sizeof first_block);
  ctx.bp_block = &first_block;
  // Allocated once, ahead of both passes: the sizing pass fills in the counts and the emitting
  // pass is held to them.
  ctx.checks = new_pass_checks(mi);
  if (!ctx.checks) return 1;
  uint64_t code = 0;
  // A pass can fail in two ways: by returning -1, or by an emitter setting ctx.error while the
  // pass runs on to its end. Both are therefore tested after each pass.
  int64_t size = emitCodePass(&ctx, mi, EMIT_PASS_SIZING, &code, 0, nullptr);
  // 11 (before the additions, which a failed pass must not reach), then 9-10.
  if (size < 0 || ctx.error != EMIT_OK) return 1;
  // JITbackPatch runs only in the emitting pass, so the sizing result does not include its
  // trampolines and their room is added here.
  size += static_cast<int64_t>(backpatch_trampoline_room(&ctx, static_cast<uint64_t>(size)));
  // The table is not emitted while sizing either. Three used words including an 8-byte slot
  // reserve (3 + 1) * 4 = 16 bytes; if the filler word turns out not to be needed, its room goes
  // back with the unused tail.
  if (mi->emit_data) size += getDatatableLength(&ctx);

  // 12. Block ranges.
  uint32_t n_ranges = mi->n_bb ? mi->n_bb - 1 : 0;
  auto *ranges = static_cast<ShrinkWrapEntry *>(
      jit_wmem_alloc(0, mi->wmem, sizeof(ShrinkWrapEntry) * uint64_t(n_ranges)));
  if (!ranges && n_ranges) return 1;
  if (ranges) std::memset(ranges, 0, sizeof(ShrinkWrapEntry) * n_ranges);

  // 13-14. Shrink-wrapping and its edge records.
  bbattr *entry_pad = mi->n_bb ? mi->bbattr[0] : nullptr;
  // The entry pad's sw_masks doubles as the signal that shrink-wrapping is in force, so switching
  // it off means clearing that pointer.
  if (compile_option("NSHRINKWRAP") || polling_applies(mb)) {
    if (entry_pad) entry_pad->sw_masks = nullptr;
  } else {
    jit_compile_stages.dataflow_shrinkwrap(mi, ranges, &ctx);
  }
  const bool shrinkwrapped = entry_pad && entry_pad->sw_masks;
  ctx.sw_edges = nullptr;
  if (shrinkwrapped) {
    ctx.sw_edges = build_sw_edges(mi);
    if (!ctx.sw_edges) return 1;
  }

  // 15-16. Code memory and the emitting pass.
  void *start = nullptr;
  // The sizing total is an upper bound on what the emitting pass may write; the pass gives back
  // the part it does not use.
  if (!jit_code_mem_alloc(&start, mi, static_cast<uint64_t>(size))) {
    jit_wmem_reset(mi->wmem);
    return 1;
  }
  mi->code_start = start;
  ctx.code_buf = code = reinterpret_cast<uint64_t>(start);
  if (emitCodePass(&ctx, mi, EMIT_PASS_EMITTING, &code, static_cast<uint64_t>(size), ranges) < 0 ||
      ctx.error != EMIT_OK) {
    jit_wmem_reset(mi->wmem);
    return 1;
  }

  // 17. The code range.
  uint64_t end = code;
  // Measured from the first word and not from the entry, so the table, the patch area and the
  // trailer are included.
  mi->code_length = static_cast<uint32_t>(end - reinterpret_cast<uint64_t>(start));
  if (rec) {
    rec->code_start = start;
    rec->code_end = reinterpret_cast<void *>(end);
  }
  jit_compile_stages.sync_buffer(start, mi->code_length);

  // 18-21. Frame and register results.
  if (XferPointInfo *xp = xfer_point_info(mi)) {
    xp->frame_size = static_cast<int32_t>(ctx.frame_size);
    xp->save_start = ctx.save_off;
  }
  uint32_t flags = 0;
  // The two frame flags exclude each other and are set only for a method that makes no invocations
  // and is marked MBJ_MAY_RAISE. Any other method gets neither, whatever its frame looks like.
  if (mi->n_invoke == 0 && (mb->jit_flags & MBJ_MAY_RAISE)) {
    FrameShape shape = frame_shape(&ctx, false);
    if (!shape.frame) flags |= CCI_CODE_NO_FRAME;
    else if (!shape.link_save) flags |= CCI_CODE_NO_LINK_SAVE;
  }
  if (mb->access & ACC_SYNCHRONIZED) flags |= CCI_CODE_SYNCHRONIZED;
  // Only bits 18 to 31 of the GPR mask and 14 to 31 of the FPR mask are reported, so the counts
  // reach at most 14 and 18. A gpr_save of 0xc0020000 becomes 0xc0000000, which counts as 2.
  uint32_t gprs = ctx.gpr_save & 0xfffc0000u, fprs = ctx.fpr_save & 0xffffc000u;
  if (rec) {
    rec->frame_word0 = ctx.frame_size;
    rec->frame_word1 = ctx.save_off;
    // The low 16 bits survive except CCI_CODE_NATIVE_GLUE. The upper bits are dropped, so flags of
    // an earlier result there do not mix with the new ones.
    rec->code_flags = (rec->code_flags & 0xffffu & ~CCI_CODE_NATIVE_GLUE) | flags;
    rec->gpr_mask = gprs;
    rec->fpr_mask = fprs;
    rec->n_gpr = static_cast<uint8_t>(bit_count(gprs));
    rec->n_fpr = static_cast<uint8_t>(bit_count(fprs));
  }

  // 22. Shrink-wrap ranges, copied into code memory of their own.
  uint32_t n_sw = 0;
  ShrinkWrapEntry *sw = nullptr;
  if (shrinkwrapped) {
    // The reduction receives the address of ranges and may change the pointer, so the copy below
    // must read ranges after this call. A result of 0 or less leaves the record without entries.
    int n = jit_compile_stages.reduce_csr_entries(mi, &ranges);
    if (n > 0) {
      void *copy = nullptr;
      uint64_t bytes = sizeof(ShrinkWrapEntry) * uint64_t(n);
      if (!jit_code_mem_alloc(&copy, mi, bytes)) return 1;
      std::memcpy(copy, ranges, bytes);
      jit_code_mem_partial_free(copy, static_cast<char *>(copy) + bytes);
      sw = static_cast<ShrinkWrapEntry *>(copy);
      n_sw = static_cast<uint32_t>(n);
    }
  }
  if (rec) {
    // Written even without shrink-wrapping, as 0 and null, so the record keeps no entries from
    // before.
    rec->n_csr = n_sw;
    rec->csr_entries = sw;
  }

  // 23. The transfer entry's words.
  if ((mi->flags & MI_XFER) && write_xfer_entry_words(mi) != 0) return 1;

  // 24.
  if (rec) {
    // The entry is stored after the last step that can fail, so a failed attempt does not set it.
    // It is the address behind the patch area, taken from the emitting pass, while code_start is
    // the first word of the range.
    rec->entry = reinterpret_cast<void *>(ctx.entry);
    rec->invoker = reinterpret_cast<void *>(c_invokerFromMMI);
  }
  dbg_code_record(1, class_name_of(mb), method_name_of(mb), mb->signature,
                  reinterpret_cast<void *>(ctx.entry), reinterpret_cast<void *>(end));
  return 0;
}
