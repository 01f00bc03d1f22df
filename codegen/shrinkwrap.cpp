// Shrink-wrapping of the callee-saved registers: per register class, anticipation (registers some
// later block on every path uses) and availability (registers saved on every path so far) over the
// blocks of the depth-first list, from which each edge gets the registers to save and to restore on
// it and each block the registers held in their save slots while it runs. After the emitting pass
// the blocks' ranges merge into the table that exception dispatch reads.
#include "codegen/shrinkwrap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/compiled_regs.h"
#include "host/compile_stages.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opcodes.h"

namespace {

uint32_t abs_id(int32_t id) { return uint32_t(id < 0 ? -id : id); }

bool pad(const bbattr *b) { return (b->flags & BB_DELETED) != 0; }

// fn(successor block) for the successors of b in order; the exit block's array lists its
// predecessors, so it has none here.
template <typename Fn>
void for_each_successor(bbattr **table, uint32_t n_bb, uint32_t b, Fn fn) {
  if (b + 1 >= n_bb || !table[b]) return;
  const bbattr *bb = table[b];
  for (uint32_t j = 0; j < bb->n_succ; j++) {
    const uint32_t s = abs_id(bb->succ[j]);
    if (s < n_bb && table[s]) fn(j, s);
  }
}

// Subroutine bodies are emitted after the depth-first blocks and are not solved.
bool has_subroutine_bodies(const minfo *mi) {
  for (uint32_t j = 0; j < mi->n_jsr; j++)
    if (mi->jsr[j].n_block) return true;
  return false;
}

// A register used anywhere in a loop counts as used in every block of it.
void widen_loops(minfo *mi) {
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo ? mi->linfo[l] : nullptr;
    if (!li) continue;
    const lattr *la = (li->level && li->n_level > 0) ? li->level[li->n_level - 1] : li->outermost;
    if (!la || !la->member) continue;
    uint32_t g = 0, f = 0, c = 0;
    auto member = [&](uint32_t k) -> bbattr * {
      bbattr *b = la->member[k];
      if (!b || b->id >= mi->n_bb || mi->bbattr[b->id] != b) {
#ifndef NDEBUG
        fprintf(stderr, "shrink-wrap: loop %u names a block outside the table\n", l);
        abort();
#endif
        return nullptr;
      }
      return b;
    };
    for (uint32_t k = 0; k < la->n_member; k++) {
      if (bbattr *b = member(k)) {
        g |= b->emit_word[BB_EMIT_GPR_TOUCHED];
        f |= b->emit_word[BB_EMIT_FPR_TOUCHED];
        c |= b->emit_word[BB_EMIT_HAS_CALL];
      }
    }
    for (uint32_t k = 0; k < la->n_member; k++) {
      if (bbattr *b = member(k)) {
        b->emit_word[BB_EMIT_GPR_TOUCHED] = g;
        b->emit_word[BB_EMIT_FPR_TOUCHED] = f;
        b->emit_word[BB_EMIT_HAS_CALL] = c;
      }
    }
  }
}

void give_up(minfo *mi) {
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++)
    if (mi->bbattr[i]) mi->bbattr[i]->sw_masks = nullptr;
}

}  // namespace

uint32_t reg_use_int_bb(const bbattr *b) { return b->emit_word[BB_EMIT_GPR_TOUCHED]; }
uint32_t reg_use_fp_bb(const bbattr *b) { return b->emit_word[BB_EMIT_FPR_TOUCHED]; }
uint32_t reg_use_lr_bb(const bbattr *b) { return b->emit_word[BB_EMIT_HAS_CALL]; }

void shrinkwrap_iterate(ShrinkWrapSets *sets, bbattr **table, uint32_t n_bb, const uint32_t *dfs,
                        uint32_t n_dfs, uint64_t universe, RegUseFn use) {
  if (n_bb == 0) return;
  const uint32_t x = n_bb - 1;
  auto use_of = [&](uint32_t b) -> uint64_t { return table[b] ? use(table[b]) : 0; };
  // 1.
  for (uint32_t b = 0; b < n_bb; b++) sets[b] = ShrinkWrapSets{universe, 0, universe, universe};
  sets[0].avIn = sets[x].avIn = sets[0].antIn = 0;
  // 2. Anticipation, backwards over the list without its first entry.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t k = n_dfs; k-- > 1;) {
      const uint32_t b = dfs[k];
      if (b >= n_bb) continue;
      bool any = false;
      uint64_t out = 0;
      for_each_successor(table, n_bb, b, [&](uint32_t, uint32_t s) {
        out = any ? out & sets[s].antIn : sets[s].antIn;
        any = true;
      });
      if (any) sets[b].antOut = out;
      const uint64_t in = use_of(b) | sets[b].antOut;
      if (in != sets[b].antIn) changed = true;
      sets[b].antIn = in;
    }
  }
  // 3. Availability, forwards over the whole list.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t k = 0; k < n_dfs; k++) {
      const uint32_t b = dfs[k];
      if (b >= n_bb) continue;
      for_each_successor(table, n_bb, b, [&](uint32_t, uint32_t s) {
        if (s == x) return;
        const uint64_t in = sets[s].avIn & sets[b].avOut;
        if (in != sets[s].avIn) changed = true;
        sets[s].avIn = in;
      });
      const uint64_t out = use_of(b) | sets[b].avIn;
      if (out != sets[b].avOut) changed = true;
      sets[b].avOut = out;
    }
  }
  // 4. Trimming: in a chain of single-entry blocks availability ends after the last use.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t b = 1; b + 1 < n_bb; b++) {
      const bbattr *bb = table[b];
      if (!bb || pad(bb) || sets[b].avIn == 0 || bb->n_pred > 1) continue;
      bool alone = true;
      uint64_t v = 0;
      for_each_successor(table, n_bb, b, [&](uint32_t, uint32_t s) {
        if (s == x) return;
        if (table[s]->n_pred > 1) alone = false;
        v |= sets[s].avIn;
      });
      if (!alone) continue;
      v |= use_of(b);
      if ((sets[b].avIn & v) != sets[b].avIn) {
        sets[b].avIn &= v;
        sets[b].avOut &= v;
        changed = true;
      }
    }
  }
}

void dataflow_shrinkwrap(minfo *mi, ShrinkWrapEntry *ranges, EmitContextT *ctx) {
  const uint32_t n = mi->n_bb;
  if (n < 2 || !mi->bbattr[0]) return;
  bbattr **table = mi->bbattr;
  bbattr *entry = table[0];
  // 1-2.
  entry->sw_masks = nullptr;
  if (entry->n_succ > ((mi->flags & MI_XFER) ? 2u : 1u)) return;
  // Monitor sites get slow paths after the body, outside every block range (a routine called there
  // may raise with a return address in no range); subroutine bodies are not solved.
  if (method_has_monitors(mi) || has_subroutine_bodies(mi)) return;
  // 3.
  auto *sets = static_cast<ShrinkWrapSets *>(jit_wmem_alloc(0, mi->wmem, sizeof(ShrinkWrapSets) * n));
  if (!sets) return;
  // 4.
  for (uint32_t b = 0; b < n; b++) {
    if (!table[b]) continue;
    table[b]->emit_word[BB_EMIT_GPR_TOUCHED] &= kSavableGprs;
    table[b]->emit_word[BB_EMIT_FPR_TOUCHED] &= kSavableFprs;
  }
  // 5. The entry pad's own use moves to its only successor.
  uint32_t *entry_use = entry->emit_word;
  if (entry_use[BB_EMIT_GPR_TOUCHED] | entry_use[BB_EMIT_FPR_TOUCHED]) {
    bbattr *first = entry->n_succ ? table[abs_id(entry->succ[0])] : nullptr;
    if (!first || first->n_pred != 1) return;
    first->emit_word[BB_EMIT_GPR_TOUCHED] |= entry_use[BB_EMIT_GPR_TOUCHED];
    first->emit_word[BB_EMIT_FPR_TOUCHED] |= entry_use[BB_EMIT_FPR_TOUCHED];
    entry_use[BB_EMIT_GPR_TOUCHED] = entry_use[BB_EMIT_FPR_TOUCHED] = 0;
  }
  // 6.
  widen_loops(mi);
  // 7. Edge records of every block with code; an array that cannot be had gives up.
  for (uint32_t b = 0; b + 1 < n; b++) {
    if (ranges) ranges[b] = ShrinkWrapEntry{0, 0, 0};
    bbattr *bb = table[b];
    if (!bb) continue;
    bb->sw_masks = nullptr;
    if (pad(bb) || bb->n_succ == 0) continue;
    auto *m = static_cast<SaveRestoreMasks *>(jit_wmem_alloc(0, mi->wmem, sizeof(SaveRestoreMasks) * bb->n_succ));
    if (!m) return give_up(mi);
    memset(m, 0, sizeof(SaveRestoreMasks) * bb->n_succ);
    bb->sw_masks = m;
  }
  if (!entry->sw_masks) return;
#ifndef NDEBUG
  const uint32_t gpr_u = ctx->gpr_written & kSavableGprs, fpr_u = ctx->fpr_written & kSavableFprs;
  if ((gpr_u & ~(ctx->gpr_save & kSavableGprs)) || (fpr_u & ~(ctx->fpr_save & kSavableFprs))) {
    fprintf(stderr, "shrink-wrap: registers written outside the save masks\n");
    abort();
  }
#endif
  // 8-10. One class after the other.
  struct ClassPlan {
    uint64_t universe;
    RegUseFn use;
    int cls;  // 0 GPR, 1 FPR, 2 link register
  };
  const ClassPlan plan[3] = {{ctx->gpr_written & kSavableGprs, reg_use_int_bb, 0},
                             {ctx->fpr_written & kSavableFprs, reg_use_fp_bb, 1},
                             {1, reg_use_lr_bb, 2}};
  for (const ClassPlan &c : plan) {
    shrinkwrap_iterate(sets, table, n, mi->dfs, mi->n_dfs, c.universe, c.use);
    for (uint32_t b = 0; b + 1 < n; b++) {
      bbattr *bb = table[b];
      if (!bb || pad(bb)) continue;
      auto *m = static_cast<SaveRestoreMasks *>(bb->sw_masks);
      for_each_successor(table, n, b, [&](uint32_t j, uint32_t s) {
        const uint32_t save = uint32_t(sets[s].antIn & ~sets[b].avOut & ~sets[b].antIn);
        const uint32_t restore = uint32_t(sets[b].avOut & ~sets[s].antIn & ~sets[s].avOut);
        if (!m) return;
        if (c.cls == 0) {
          m[j].gpr_save = save;
          m[j].gpr_restore = restore;
        } else if (c.cls == 1) {
          m[j].fpr_save = save;
          m[j].fpr_restore = restore;
        } else {
          m[j].reload_lr = restore;
        }
      });
      if (ranges && c.cls < 2) {
        const uint32_t held = uint32_t(sets[b].antIn | sets[b].avOut);
        const uint64_t before = ranges[b].masks;
        ranges[b].masks = c.cls == 0 ? sw_range_masks(held, 0) : sw_range_masks(sw_range_gprs(before), held);
      }
    }
  }
}

int reduce_csr_entries(minfo *mi, ShrinkWrapEntry **ranges) {
  const ShrinkWrapEntry *in = *ranges;
  if (!in || mi->n_bb < 2) return 0;
  auto *out = static_cast<ShrinkWrapEntry *>(jit_wmem_alloc(0, mi->wmem, sizeof(ShrinkWrapEntry) * (mi->n_bb - 1)));
  if (!out) return 0;
  int count = 0;
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const uint32_t b = mi->dfs[k];
    if (b + 1 >= mi->n_bb) continue;
    const ShrinkWrapEntry &e = in[b];
    if (e.start == 0 || e.end == 0) continue;
    if (count > 0 && out[count - 1].masks == e.masks && out[count - 1].end == e.start) {
      out[count - 1].end = e.end;
      continue;
    }
    out[count++] = e;
  }
#ifndef NDEBUG
  for (int i = 0; i < count; i++) {
    if (out[i].start > out[i].end || (i > 0 && out[i - 1].end > out[i].start)) {
      fprintf(stderr, "shrink-wrap: ranges out of order at entry %d\n", i);
      abort();
    }
  }
#endif
  *ranges = out;
  return count;
}
