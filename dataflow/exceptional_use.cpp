// The exceptional-use sets of live variables (livevar.h): what is live at exception-handler and
// subroutine entries, found by a first solution in which every variable counts as live at every
// subroutine entry.
#include "dataflow/livevar.h"
#include "dataflow/livevar_sets.h"
#include "host/work_pool.h"

using namespace livevar;

namespace {

// A set for the pass from the scratch arena (multiword form), or the word itself. Null when the
// arena cannot give one.
BitvectorT *scratch_set(minfo *mi, dfinfo *df, const Sets &S, uint64_t &slot) {
  if (!S.multi) return &slot;
  auto *v = static_cast<BitvectorT *>(dataflow_arena_alloc(mi, df, uint32_t(S.words * 8)));
  if (!v) return nullptr;
  slot = reinterpret_cast<uint64_t>(v);
  return v;
}

// The catch frame of a try region; a frame with a negative count repeats the one before it.
const CatchFrameT *region_frame(const minfo *mi, uint32_t region) {
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  return &mi->catchframe[region];
}

// set |= the in-sets of the handlers region's catch frame lists. An item that names no handler
// table entry stands for every handler.
void add_region_handlers(const minfo *mi, DataFlowBBT *r, const Sets &S, uint32_t region,
                         BitvectorT *set) {
  const CatchFrameT *f = region_frame(mi, region);
  for (int32_t k = 0; k < f->count; k++) {
    const uint64_t h = f->records[k].handler;
    if (h < mi->n_ehandler) {
      S.unite(set, S.at(r[mi->ehandler[h].handler].in));
      continue;
    }
    for (uint32_t all = 0; all < mi->n_ehandler; all++)
      S.unite(set, S.at(r[mi->ehandler[all].handler].in));
  }
}

void zero_records(DataFlowBBT *r, int64_t nbb, const Sets &S) {
  for (int64_t b = 0; b < nbb; b++) {
    if (S.multi) {
      S.clear(S.at(r[b].in));
      S.clear(S.at(r[b].out));
      S.clear(S.at(r[b].gen));
      S.clear(S.at(r[b].kill));
      r[b].initialised = 0;
    } else {
      r[b] = DataFlowBBT{};
    }
  }
}

}  // namespace

uint64_t CreateExceptionalUSEInfo(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                  DataFlowProblemT *p) {
  const Sets S = sets_of(p);
  const bool handlers = mi->n_ehandler != 0;

  // One set per try region, every one empty (a region whose frame lists no handler stays so).
  const bool per_region = (df->flags & DF_REGION_HANDLER_SETS) && handlers;
  uint64_t *regions = nullptr;
  if (per_region) {
    const uint32_t n = mi->n_catchframe;
    if (n && mi->catchframe) {
      regions = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem, uint64_t(n) * 8));
      if (!regions) return 0;
      for (uint32_t k = 0; k < n; k++) {
        regions[k] = 0;
        if (!S.multi) continue;
        auto *v = static_cast<BitvectorT *>(dataflow_chain_alloc(mi, df, uint64_t(S.words) * 8));
        if (!v) return 0;
        S.clear(v);
        regions[k] = reinterpret_cast<uint64_t>(v);
      }
    }
    mi->ehuse_by_region = regions;
  }
  BitvectorT *ehuse = nullptr;
  if (handlers) {
    ehuse = scratch_set(mi, df, S, df->ehuse);
    if (!ehuse) return 0;
    S.clear(ehuse);
  }
  // The sets now hold this pass's solution (from the scratch arena), no longer dead-store
  // elimination's.
  df->flags &= ~DF_EUSE_VALID;
  BitvectorT *jsruse = scratch_set(mi, df, S, df->jsruse);
  if (!jsruse) return 0;
  exceptional_uses_begin(S, ehuse, jsruse);

  // The first solution, with every variable live at subroutine entries.
  Init_DataFlow(mi, df, r, nbb, p);
  Iter_DataFlow(mi, df, r, nbb, p);
  exceptional_uses_collect(mi, S, ehuse, jsruse, [&](uint32_t b) { return S.at(r[b].in); });
  if (regions)
    for (uint32_t region = 0; region < mi->n_catchframe; region++)
      add_region_handlers(mi, r, S, region, S.at(regions[region]));

  zero_records(r, nbb, S);

  if (handlers) {
    const uint64_t e = lasting_copy(mi, df, S, ehuse);
    if (S.multi && !e) return 0;
    mi->ehuse_all = e;
  }
  const uint64_t j = lasting_copy(mi, df, S, jsruse);
  if (S.multi && !j) return 0;
  mi->jsruse_all = j;
  return 1;
}
