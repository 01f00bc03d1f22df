// linearScan: gives every symbolic register of a method a machine register or a stack slot, then
// lays out the frame and numbers the operands.
//
//   set-up      the variable records, the stack-offset table, the frame fields of the emission
//               context, the two register classes and the scan order
//   scan        lifetimes, reservations, call points, preferences and weights (linear_scan_scan)
//   passes      the floating-point class, then the general class (linear_scan_fit), spilling and
//               eviction where nothing fits (linear_scan_spill)
//   masks       used and saved registers of both classes
//   frame       save area, transfer-point record, stack-allocation area, transfer slots, spill
//               slots, frame size
//   numbering   machine registers and spill decisions into the operands (linear_scan_number)
#include "codegen/linear_scan.h"
#include "codegen/renaming.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "codegen/parameters.h"
#include "emit_context.h"
#include "host/code_memory.h"
#include "host/cp_query.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"
#include "xfer_point.h"

extern FILE *hist_fp;

LinearScanTestHooks linear_scan_test_hooks;

namespace {

// Allocation orders: the volatile registers first (r3 last among the arguments, so that results
// and first arguments keep it free longest), then r12 and r17, then the callee-saved registers from
// the top down, so that the saved sets stay contiguous below r31 and f31.
constexpr uint8_t orderGPR[25] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 12, 17, 31, 30,
                                  29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18};
constexpr uint8_t orderFPR[31] = {13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 31, 30, 29,
                                  28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14};

void init_class(RegClass *rc, int id) {
  memset(rc, 0, sizeof *rc);
  rc->classId = uint8_t(id);
  if (id == 0) {
    rc->mask2 = 0xfffdc000u;
    rc->mask1 = 0xffffe000u;
    rc->orderLen = sizeof orderGPR;
    rc->start1 = 10;
    rc->start2 = 11;
    memcpy(rc->order, orderGPR, sizeof orderGPR);
  } else {
    rc->mask2 = 0xffffc000u;
    rc->mask1 = 0xffffc000u;
    rc->orderLen = sizeof orderFPR;
    rc->start1 = 13;
    rc->start2 = 13;
    memcpy(rc->order, orderFPR, sizeof orderFPR);
  }
}

bool option(const char *name) { return optionsSet[0] && queryOption(name); }

uint32_t argument_slots(const MethodBlock *mb) {
  if (!mb) return 0;
  if (mb->args_size) return mb->args_size;
  const uint32_t words = mb->signature ? get_method_args_size(nullptr, mb->signature) : 0;
  return words + ((mb->access & ACC_STATIC) ? 0 : 1);
}

// The scan order: the depth-first list without its first and last entries, then the block list
// of every subroutine.
int build_order(LsState *st) {
  minfo *mi = st->mi;
  uint32_t count = mi->n_dfs > 2 ? mi->n_dfs - 2 : 0;
  for (uint32_t j = 0; j < mi->n_jsr; j++) count += mi->jsr[j].n_block;
  st->order = static_cast<uint32_t *>(jit_wmem_alloc(0, st->spans.pool, 4 * (count ? count : 1)));
  st->orderPoint = static_cast<int32_t *>(jit_wmem_alloc(0, st->spans.pool, 4 * (count ? count : 1)));
  if (!st->order || !st->orderPoint) return -1;
  uint32_t k = 0;
  for (uint32_t i = 1; i + 1 < mi->n_dfs; i++) st->order[k++] = mi->dfs[i];
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    for (uint32_t b = 0; b < mi->jsr[j].n_block; b++) st->order[k++] = mi->jsr[j].block[b];
  st->n_order = k;
  return 0;
}

// The floating-point variables leave the order list for the list of sentinel n+1.
void split_classes(LsState *st) {
  ScanVar *vars = st->vars;
  const int32_t n = st->n;
  int32_t gtail = n, ftail = n + 1;
  int32_t v = vars[n].next;
  vars[n].next = vars[n + 1].next = -1;
  while (v != -1) {
    const int32_t next = vars[v].next;
    vars[v].next = -1;
    if (st->hasFloat && vars[v].fpMark) {
      vars[v].fpMark = 0;
      vars[ftail].next = v;
      ftail = v;
    } else {
      vars[gtail].next = v;
      gtail = v;
    }
    v = next;
  }
}

void end_of_scan(LsState *st) {
  // Reservations no argument node closed last to the end.
  for (RegClass *rc : {&st->gpr, &st->fpr})
    for (Span *list : rc->lists) {
      if (!list) continue;
      Span *s = list;
      do {
        if (s->end == 0) s->end = st->endPoint;
        s = s->next;
      } while (s != list);
    }
  if (st->calls) {
    Span *first = st->calls->next;
    st->calls->next = nullptr;
    st->calls = first;
  }
  st->vars[st->orderTail].next = -1;
  st->vars[st->n].link = st->vars[st->n + 1].link = -1;
  split_classes(st);
}

bool contiguous_from_top(uint32_t mask) {
  if (!mask) return true;
  const int low = __builtin_ctz(mask);
  const uint32_t run = low == 0 ? 0xffffffffu : ~((1u << low) - 1);
  return mask == run;
}

void report_failure(const minfo *mi) {
  if (!hist_fp || !option("COMPILING") || !mi->mb) return;
  const MethodBlock *mb = mi->mb;
  fprintf(hist_fp, "Compilation of {%s}{%s}%s failed during register allocation\n",
          mb->clazz && mb->clazz->name ? mb->clazz->name : "", mb->name ? mb->name : "",
          mb->signature ? mb->signature : "");
  fflush(hist_fp);
}

// The frame layout after both class passes; the offsets count from the outgoing-argument area.
int lay_out_frame(LsState *st) {
  minfo *mi = st->mi;
  EmitContextT *ctx = st->ctx;
  int32_t off = int32_t(ctx->outarg_size);
  int32_t hole = -1;
  ctx->save_off = uint32_t(off);
  off += 8 * (ctx->nsave_fpr + ctx->nsave_gpr);

  // The transfer-point record, in code memory, named by the re-JIT record's word at byte 8.
  void *mem = nullptr;
  if (!jit_code_mem_alloc(&mem, mi, sizeof(XferPointInfo)) || !mem) return -1;
  jit_code_mem_partial_free(mem, static_cast<char *>(mem) + sizeof(XferPointInfo));
  auto *xinfo = static_cast<XferPointInfo *>(mem);
  memset(xinfo, 0, sizeof *xinfo);
  if (mi->rejit) memcpy(static_cast<char *>(mi->rejit) + 8, &xinfo, sizeof xinfo);
  if (st->xferBlock) {
    const uint64_t live_in = st->xferBlock->live_in;
    if (!mapLocalsForMMI(mi, st->vars, xinfo, live_in)) return -1;
  }

  if (mi->stack_alloc_size) {
    if (mi->stack_alloc_size > 16 && (off & 4)) {
      hole = off;
      off += 4;
    }
    ctx->stackobj_off = uint32_t(off);
    off += (mi->stack_alloc_size + 3) & ~3;
  }
  if (st->xferBlock) {
    for (int32_t v = 0; v < st->n; v++) {
      ScanVar &sv = st->vars[v];
      if (!(sv.flags & SV_XFER_LIVE)) continue;
      sv.flags |= SV_XFER_SLOT;
      st->stackSlot[v] = (sv.flags & SV_64BIT) ? ls_slot8(&off, &hole) : ls_slot4(&off, &hole);
    }
  }
  ls_assign_spill_slots(st, &off, &hole);
  // The frame keeps r1 16-byte aligned for C callees: the padding lies between the slots and the
  // words at the frame's top, so every offset from r1 and from the frame pointer stays.
  ctx->frame_size = (ctx->frame_size + uint32_t(off) + 15) & ~15u;
  return 0;
}

void set_masks(LsState *st, int64_t fmask, int64_t gmask) {
  EmitContextT *ctx = st->ctx;
  ctx->fpr_used = uint32_t(fmask);
  ctx->fpr_save = uint32_t(fmask) & 0xffffc000u;
  // One slot for every register from the lowest saved one up to f31, saved or not: the prologue
  // stores fk at save_off + 8 * (k - lowest).
  ctx->nsave_fpr = ctx->fpr_save ? uint8_t(32 - __builtin_ctz(ctx->fpr_save)) : 0;
  ctx->gpr_used = uint32_t(gmask);
  ctx->gpr_save = uint32_t(gmask) & 0xfffdc000u;
  ctx->nsave_gpr = uint8_t(__builtin_popcount(ctx->gpr_save));
  ctx->gpr_written = ctx->gpr_used;
  ctx->fpr_written = ctx->fpr_used;
  if (!contiguous_from_top(ctx->fpr_save)) linear_scan_stats.noncontiguous_masks++;
  if (!contiguous_from_top(ctx->gpr_save)) linear_scan_stats.noncontiguous_masks++;
}

int run(LsState *st) {
  minfo *mi = st->mi;
  EmitContextT *ctx = st->ctx;
  if (build_order(st) < 0) return -1;
  if (ls_scan(st) < 0) return -1;
  end_of_scan(st);
  if (linear_scan_test_hooks.after_scan) linear_scan_test_hooks.after_scan(st);

  int64_t fmask = 0, gmask = 0;
  if (st->hasFloat) fmask = allocateRegisters(st, st->vars[st->n + 1].next, &st->fpr);
  if (fmask >= 0) gmask = allocateRegisters(st, st->vars[st->n].next, &st->gpr);
  if (fmask < 0 || gmask < 0) {
    report_failure(mi);
    return -1;
  }
  set_masks(st, fmask, gmask);
  if (lay_out_frame(st) < 0) return -1;
  // Parameters beyond the eighth stay where the caller put them: every parameter's home slot is
  // its word in the caller's frame.
  const uint32_t args = argument_slots(mi->mb);
  if (args > 8) {
    eval_parms(mi->mb, ctx);
    for (uint32_t v = 8; v < args && int32_t(v) < st->n; v++) st->vars[v].weight = 0;
  }
  if (linear_scan_test_hooks.after_allocation) linear_scan_test_hooks.after_allocation(st);
  reg_number(st);
  return 0;
}

}  // namespace

bbattr *ls_block(const LsState *st, uint32_t k) { return st->mi->bbattr[st->order[k]]; }

cattr *ls_quad_at(const LsState *st, int32_t p, uint32_t *block_out) {
  uint32_t lo = 0, hi = st->n_order;
  while (lo < hi) {  // the last block whose first point is at or below p
    const uint32_t mid = (lo + hi) / 2;
    if (st->orderPoint[mid] <= p) lo = mid + 1;
    else hi = mid;
  }
  while (lo > 0) {
    const uint32_t k = lo - 1;
    const bbattr *b = ls_block(st, k);
    const int32_t i = (p - st->orderPoint[k]) / 8;
    if (b->n_cattr > 0 && (p - st->orderPoint[k]) % 8 == 0 && i < int32_t(b->n_cattr)) {
      if (block_out) *block_out = k;
      return b->cattr[i];
    }
    // Blocks without quadruples share their first point with the next block.
    if (b->n_cattr != 0) return nullptr;
    lo--;
  }
  return nullptr;
}

int32_t ls_slot4(int32_t *off, int32_t *hole) {
  if (*hole >= 0) {
    const int32_t r = *hole;
    *hole = -1;
    return r;
  }
  const int32_t r = *off;
  *off += 4;
  return r;
}

int32_t ls_slot8(int32_t *off, int32_t *hole) {
  if (*off & 4) {
    *hole = *off;
    *off += 4;
  }
  const int32_t r = *off;
  *off += 8;
  return r;
}

int linearScan(minfo *mi, EmitContextT *ctx) {
  LsState st;
  memset(&st, 0, sizeof st);
  Span first_chunk[SPAN_CHUNK];
  ScanVar frame_vars[64];
  st.mi = mi;
  st.ctx = ctx;
  st.spans.chunk = first_chunk;
  st.spans.pool = jit_wmem_init(0);
  if (!st.spans.pool) return -1;

  const int32_t n = mi->nlocals;
  st.n = n;
  st.live_n = int32_t(live_set_width(mi));
  st.vars = n + 2 <= 64 ? frame_vars
                        : static_cast<ScanVar *>(jit_wmem_alloc(0, mi->wmem, sizeof(ScanVar) * (n + 2)));
  int32_t *offsets = n ? static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem, 4 * uint64_t(n))) : nullptr;
  int result = -1;
  if (st.vars && (offsets || !n)) {
    memset(st.vars, 0, sizeof(ScanVar) * (n + 2));
    for (int32_t v = 0; v < n + 2; v++) {
      st.vars[v].next = st.vars[v].link = -1;
      st.vars[v].reg = REG_NONE;
    }
    if (offsets) memset(offsets, 0, 4 * uint64_t(n));
    st.stackSlot = offsets;
    ctx->minfo = mi;
    ctx->spill_slot = offsets;
    ctx->outarg_size = 8 * uint64_t(mi->n_outargs);
    ctx->save_off = 0;
    ctx->stackobj_off = 0;
    ctx->frame_size = 24 + 8 * uint32_t(mi->max_monitor_depth);
    init_class(&st.gpr, 0);
    init_class(&st.fpr, 1);
    st.orderTail = n;
    st.currentNesting = option("NORIGNESTLVL");
    result = run(&st);
  }
  jit_wmem_free(st.spans.pool);
  return result;
}
