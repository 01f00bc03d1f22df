// The bytecode optimisation driver. Passes belong elsewhere; this file fixes their order, the gates
// under which each runs, the compile-context and dataflow bits set and tested on the way, and the
// failure results. A result of 1 ends the attempt without undoing what the passes changed.
#include "frontend/bc_opt_driver.h"

#include <cstring>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/catch_frames.h"
#include "frontend/idiom.h"
#include "frontend/loops.h"
#include "frontend/straighten.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t OPT0_NINLINING = 0x1;
constexpr uint32_t OPT1_NDATAFLOW = 0x8000;
constexpr uint32_t OPT1_NSWOPT = 0x10000;
constexpr uint32_t OPT1_NPRIVATIZE = 0x10000000;
constexpr uint32_t DF_ENABLE_PASSES = 0x247;
constexpr uint32_t DF_NULLCHECK_CLEAR = 0x8;
constexpr uint32_t DF_NOPS_LEFT = 0x80;

uint32_t request_options(const minfo *mi, int word) {
  return mi->crinfo ? mi->crinfo->options[word] : 0;
}

bool option_on(const char *name) { return optionsSet[0] && queryOption(name); }

bool reduced(const minfo *mi) { return (mi->flags & MI_REDUCED_OPT) != 0; }

// The inliner has work for the method when the root call-site list is not empty.
bool inliner_has_work(const minfo *mi) {
  return mi->miainfo && mi->miainfo->_root_mct.callees != nullptr;
}

bool has_locals(const minfo *mi) { return mi->nlocals > 0; }

}  // namespace

int bytecode_optimization(minfo *mi) {
  // 1. Inlining, with the try-region numbers and catch control flow of the inserted blocks.
  if (!(request_options(mi, 0) & OPT0_NINLINING) && !reduced(mi) && inliner_has_work(mi)) {
    if (mi2_driver(mi) != 0) return 1;
    setBBSetTryRegionNo(mi, mi->bbattr, mi->n_bb, mi->n_ehandler, mi->n_jsr);
    if (mi->n_inlined_method) generate_ccf(mi);
  }
  // 2. Subroutines that never return.
  if (mi->n_jsr) {
    uint64_t words = (uint64_t(mi->n_bb) + 63) / 64;
    auto *set = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, words * 8));
    if (!set) return 1;
    std::memset(set, 0, words * 8);
    analyze_noret_jsr(mi, set);
  }
  // 3. Unreachable blocks and idioms.
  if (!option_on("NPSEUDOOP") && !reduced(mi) && mi->n_bb > 3) {
    eliminate_unreachable_bb_by_dfs_search(mi);
    check_and_replace_ideom_pattern(mi);
  }
  // 4. Switches.
  if (!(request_options(mi, 1) & OPT1_NSWOPT) && (mi->flags & MI_SWITCH) && !reduced(mi))
    switch_optimization(mi);
  // 5. Loops.
  if (!option_on("NBBDFSSORT") && mi->n_loop == 0 && construct_loops(mi) != 0) return 1;
  // 6.-8.
  if (bytecode_optimization_driver(mi) != 0) return 1;
  if (alloc_a_special_entry_bbattr(mi) != 0) return 1;
  set_compile_status_for_method_inlining(mi);
  return 0;
}

int bytecode_optimization_driver(minfo *mi) {
  uint32_t changed = 0;
  const MethodBlock *mb = mi->mb;
  // 1. Field privatisation: instance methods with loops and no calls.
  if (!(request_options(mi, 1) & OPT1_NPRIVATIZE) && mi->n_loop > 0 && mi->n_invoke == 0 &&
      !(mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE)) {
    if (do_field_privatization(mi, &changed) == 0) return 1;
  }
  // 2.
  mi->flags |= MI_BCOPT_DF | MI_BCOPT_NULLCHECK;
  if (mi->nlocals > 64) mi->flags |= MI_MULTIWORD;
  else mi->flags &= ~MI_MULTIWORD;
  // 3. The bytecode dataflow passes, for methods of some size that are not class initialisers.
  dfinfo *df = mi->dfinfo;
  if (!(request_options(mi, 1) & OPT1_NDATAFLOW) && df && std::strcmp(mb->name, "<clinit>") != 0 &&
      (mi->n_bb > 3 || mi->n_code > 50)) {
    if (changed && generate_dfs_list(mi) == 0) return 1;
    uint64_t nlocals = mi->nlocals;
    update_maxstack_and_nlocals(mi, 0);
    df->n_vars = nlocals;
    df->flags |= DF_ENABLE_PASSES;
    dataflow_classflow(mi, df, 0, 0);
    if (option_on("DFPRIVATIZE") && mi->n_jsr == 0) {
      if (has_locals(mi)) {
        mi->flags &= ~MI_BCOPT_NULLCHECK;
        dataflow_nullcheck(mi, df);
      }
      dataflow_privatize(mi, df);
    }
    if (has_locals(mi)) {
      dataflow_typeflow(mi, df);
      mi->flags &= ~MI_BCOPT_NULLCHECK;
      df->flags &= ~DF_NULLCHECK_CLEAR;
      dataflow_nullcheck(mi, df);
      dataflow_arraycheck(mi, df);
    }
    changed |= df->flags & DF_GRAPH_CHANGED;
    if (df->flags & DF_NOPS_LEFT) remove_nop(mi);
  }
  // 4.-7.
  update_maxstack_and_nlocals(mi, 0);
  if (!useTreeLoopInfo && mi->n_loop > 0) jit_sort_loop_table(mi);
  if (changed && generate_dfs_list(mi) == 0) return 1;
  if (mi->n_loop > 0 && mi->n_bb != mi->n_dfs) eliminate_unreachable_bb_from_loop_table(mi);
  return 0;
}

void jit_sort_loop_table(minfo *mi) {
  linfo **t = mi->linfo;
  uint32_t n = mi->n_loop;
  if (!t || n == 0) return;
  auto top = [](const linfo *l) { return l->outermost ? l->outermost->top : 0; };
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (uint32_t i = 0; i + 1 < n; i++)
      if (top(t[i]) > top(t[i + 1])) {
        linfo *x = t[i];
        t[i] = t[i + 1];
        t[i + 1] = x;
        swapped = true;
      }
  }
  for (uint32_t i = 0; i < n; i++) {
    linfo *l = t[i];
    l->index = i;
    lattr *outer = l->outermost;
    if (!outer || outer->n_member == 0) continue;
    bool flat = (l->flags & LI_FLAT) != 0;
    bool in_place = outer->member[0]->loop_index == int16_t(i);
    for (uint32_t k = 0; k < outer->n_member; k++) {
      bbattr *b = outer->member[k];
      if (!in_place) {
        b->loop_index = int16_t(i);
        b->exit_link = 0;
        if (flat) b->flags |= BB_LOOP | BB_FLAT_LOOP;
      } else {
        b->exit_link = 0;
        if (flat) b->flags |= BB_LOOP | BB_FLAT_LOOP;
      }
    }
  }
}

int alloc_a_special_entry_bbattr(minfo *mi) {
  int dfs_reset = 0;
  table_expansion(mi, 1, 0, 0, 0, 0, 0, 0, &dfs_reset);
  bbattr *entry = mi->bbattr[0];
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  uint32_t id = mi->n_bb - 1;

  auto *b = static_cast<bbattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(bbattr)));
  auto *succ = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(int32_t)));
  auto **table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *)));
  auto *nop = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  if (!b || !succ || !table || !nop) return 1;
  std::memset(b, 0, sizeof *b);
  std::memset(nop, 0, sizeof *nop);
  b->id = id;
  b->frame_supplement = -2;
  b->try_region = -1;
  b->inline_index = -1;
  b->mb = mi->mb;
  // The entry pad precedes it, as it preceded the block it replaces as first block.
  b->n_pred = 1;
  int32_t first = entry->succ[0];
  succ[0] = first;
  b->succ = succ;
  b->n_succ = 1;
  make_nop_cattr(nop);
  nop->pc = -1;
  table[0] = nop;
  b->cattr = table;
  b->n_cattr = 1;
  b->cattr_capacity = 1;
  entry->succ[0] = int32_t(id);
  mi->n_code++;
  if (!gen_cins_info(mi, 0, int32_t(id), int32_t(id), CINS_AFTER)) return 1;

  // A multi-level loop that starts at the former first block gets the new block as pre-entry.
  bbattr *s = first >= 0 && uint32_t(first) < mi->n_bb ? mi->bbattr[first] : nullptr;
  if (s && (s->flags & BB_LOOP) && !(s->flags & BB_FLAT_LOOP) && s->loop_index >= 0 &&
      uint32_t(s->loop_index) < mi->n_loop) {
    linfo *l = mi->linfo[s->loop_index];
    for (int k = s->level_index; l->level && k >= 0 && k < l->n_level; k++) {
      for (bblist *p = l->level[k]->pre_entry; p; p = p->next)
        if (p->block == entry) {
          p->block = b;
          break;
        }
    }
  }

  relink_terminal_link(mi, exit, mi->n_bb);
  mi->bbattr[id] = b;
  mi->n_bb++;
  if (!bb_renumbering(mi, 0)) return 1;
  return generate_dfs_list(mi) ? 0 : 1;
}
