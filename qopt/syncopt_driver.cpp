// The lock optimisation pass: builds the sync table of the method's monitor regions, removes lock
// pairs on thread-local objects, then by default coarsens the regions of objects locked more than
// once (extends them over harmless code and merges them), or under NCOARSENLOCKS removes regions
// nested in a region on the same object and, on a machine with one processor, hoists locks out of
// counted loops; and renumbers the sync ids densely.
//
// Failures. A failure before anything changed answers 1 (the quadruple phase goes on with the
// method as it was). Once a quadruple or block has changed, a failure leaves the compilation
// through its recovery point (code -1, retried one level lower), so that no half-made region
// reaches the code generator. The pass installs a recovery point of its own while it runs, so
// that exhausted work memory deep inside it comes here first.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/memory.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t CRO1_NQSYNCOPT = 0x40000;  // crinfo.options[1]
constexpr int32_t kDefaultEntries = 128;
constexpr int kMemRecord = 7;

// Every live monitor quadruple names a sync id below minfo.n_sync.
bool ids_in_range(const minfo *mi) {
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if ((op == OPC_SYNCENTER || op == OPC_SYNCEXIT) && q->subop_h0 >= mi->n_sync) return false;
    }
  }
  return true;
}

struct Run {
  minfo *mi;
  dfinfo *df;
  sync_entry *storage;
  sync_global_info *info;
  CompiledCodeInfoT *rec;
  jmp_buf *outer;
};

// Leaves the pass: the in-progress bit, the long-lived blocks and the recovery point.
void finish(Run &r) {
  r.df->flags &= ~DF_IN_PROGRESS;
  if (r.rec) r.rec->recovery = r.outer;
  jit_mem_free(r.storage);
  jit_mem_free(r.info);
}

// A failure: 1 while nothing changed, else the compilation leaves through its recovery point.
int fail(Run &r) {
  const bool changed = r.info->changed;
  finish(r);
  if (!changed) return 1;
  if (sync_option("VERBOSE") && r.mi->mb) {
    const MethodBlock *mb = r.mi->mb;
    fprintf(stderr, "Lock optimisation of {%s}{%s}{%s} failed after changing the method: retry\n",
            mb->clazz && mb->clazz->name ? mb->clazz->name : "?", mb->name ? mb->name : "?",
            mb->signature ? mb->signature : "?");
    fflush(stderr);
  }
  jit_raise(JIT_FAIL_NOMEM);
  return 1;
}

enum class Step { Next, Failed, EndQuietly };

// Coarsening: the objects, the lock flow graph and its two orders, the extension passes and the
// merged regions; then the table again, describing the new regions.
Step coarsen(Run &r) {
  minfo *mi = r.mi;
  sync_global_info *info = r.info;
  if (identify_synchronized_objects(mi, info) != 0) return Step::Failed;
  if (info->n_multi < 1) return Step::Next;
  lock_graph g;
  build_lock_graph(mi, &g);
  info->succ = g.succ;
  info->n_succ = g.n_succ;
  info->pred = g.pred;
  info->n_pred = g.n_pred;
  info->n_bb = g.n_bb;
  info->xfer = g.xfer;
  if (!info->dom) info->dom = create_dominator_bv(mi, r.df);
  if (!info->dom) return Step::Failed;
  const uint32_t n = g.n_bb, words = (n + 63) / 64;
  auto *forward = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * words));
  auto *backward = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * words));
  memset(forward, 0, sizeof(uint64_t) * words);
  memset(backward, 0, sizeof(uint64_t) * words);
  info->order = static_cast<uint32_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint32_t) * n));
  info->n_order = lock_graph_order(mi, g.succ, g.n_succ, n, 0, forward, info->order);
  if (extend_sync_regions_fwd_B(mi, info) != 0) return Step::Failed;
  info->n_order = lock_graph_order(mi, g.pred, g.n_pred, n, n - 1, backward, info->order);
  // A block that cannot reach the exit (an endless loop): nothing changes.
  for (uint32_t w = 0; w < words; w++)
    if (forward[w] & ~backward[w]) return Step::EndQuietly;
  if (extend_sync_regions_bwd_B(mi, info) != 0) return Step::Failed;
  if (compute_new_sync_regions(mi, info) != 0) return Step::Failed;
  if (!info->changed) return Step::Next;
  if (jit_quad_passes.regenerate_dfs_list(mi) == 0) return Step::Failed;
  dfinfo_drop_caches(r.df);
  if (init_sync_global_info(mi, info, r.df, r.storage, kDefaultEntries) != 0) return Step::Failed;
  info->changed = true;
  create_sync_table(mi, info);
  // The regions merged into a coarsened one carry its id now: their ids go in the renumbering.
  for (int32_t s = 0; s < info->count; s++) {
    sync_entry &e = info->table[s];
    if (!(e.flags & (SE_ONE_ENTER | SE_ONE_EXIT)) && !e.enters && !e.exits) {
      e.flags |= SE_REMOVED;
      e.key = SE_KEY_REMOVED;
    }
  }
  return Step::Next;
}

}  // namespace

int dataflow_Q_syncopt(minfo *mi, dfinfo *df) {
  if (mi->n_sync < 1 || mi->n_code > 65535) return 0;
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NQSYNCOPT)) return 0;
  if (!ids_in_range(mi)) return 0;

  Run r{mi, df, nullptr, nullptr, nullptr, nullptr};
  r.storage = static_cast<sync_entry *>(jit_mem_alloc(sizeof(sync_entry) * kDefaultEntries, kMemRecord));
  r.info = static_cast<sync_global_info *>(jit_mem_alloc(sizeof(sync_global_info), kMemRecord));
  if (!r.storage || !r.info) {
    jit_mem_free(r.storage);
    jit_mem_free(r.info);
    return 1;
  }
  memset(r.info, 0, sizeof *r.info);
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;

  jmp_buf point;
  r.rec = jit_current_chain_record();
  r.outer = r.rec ? r.rec->recovery : nullptr;
  if (r.rec) r.rec->recovery = &point;
  if (setjmp(point) != 0) return fail(r);

  sync_global_info *info = r.info;
  if (init_sync_global_info(mi, info, df, r.storage, kDefaultEntries) != 0) return fail(r);
  info->dom = info->postdom = nullptr;
  create_sync_table(mi, info);
  for (uint32_t b = 0; b < mi->n_bb; b++)
    if (mi->bbattr[b]) mi->bbattr[b]->sync_depth[1] = 0;

  if (sync_option("NCOARSENLOCKS")) {
    if (remove_nested_sync(mi, info) == 1) return fail(r);
    if (vamo_processor_num == 1 && loop_optimize_sync(mi, info) == 1) return fail(r);
  } else {
    switch (coarsen(r)) {
      case Step::Failed:
        return fail(r);
      case Step::EndQuietly:
        finish(r);
        return 0;
      case Step::Next:
        break;
    }
  }

  renumber_sync(mi, info);
  if (mi->cins) {
    if (jit_quad_passes.bb_renumbering(mi, 1) == 0) return fail(r);
    df->flags |= DF_GRAPH_CHANGED;
    mi->flags |= MI_UD_STALE;
  }
  finish(r);
  return 0;
}
