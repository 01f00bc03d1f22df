// Live variables over the quadruples (livevar.h): the driver, the problem's Init and Final.
#include "dataflow/livevar.h"

#include <cstdio>
#include <cstring>

#include "codegen/call_queries.h"
#include "dataflow/livevar_sets.h"
#include "host/work_pool.h"
#include "vmrecords.h"

using namespace livevar;

namespace {

bool in_try_range(const minfo *mi, const bbattr *bb) {
  // The block flag alone is not enough: a method without handlers has nothing for a raise to keep
  // live.
  return (bb->flags & BB_IN_TRY) && mi->n_ehandler != 0;
}

// The variables a quadruple of block `b` that may raise uses for its handlers: the set of the
// block's try region when per-region sets are wanted, else (and for a region number outside the
// catch frames, whose handlers are unknown) the variables live at any handler entry. `report`
// names an out-of-range region on stderr (once per quadruple: Final reports, Init does not).
BitvectorT *exceptional_set(minfo *mi, dfinfo *df, const Sets &S, const bbattr *bb, uint32_t index,
                            bool report) {
  if (df->flags & DF_REGION_HANDLER_SETS) {
    const int32_t region = bb->try_region;
    // The unsigned compare also rejects negative regions, since -1 becomes 4294967295, so the
    // table is indexed only below n_catchframe.
    if (uint32_t(region) < mi->n_catchframe && mi->ehuse_by_region)
      return S.at(mi->ehuse_by_region[region]);
    if (S.multi && report)
      fprintf(stderr, "bb=%d, idx=%d, _ehidx=%d, ntry_minfo=%d\n", int(bb->id), int(index),
              int(region), int(mi->n_catchframe));
  }
  return S.at(df->ehuse);
}

// Builds each block's gen (read before any write in the block) and kill (written first) by walking
// its quadruples backwards. Every step that adds to one set takes the same variables from the
// other, so the two stay disjoint.
uint64_t init(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, const Sets &S) {
  uint32_t n_invoke = 0;
  bool may_raise = false;
  for (int64_t b = 1; b <= nbb - 2; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    BitvectorT *in = S.at(r[b].in), *gen = S.at(r[b].gen), *kill = S.at(r[b].kill);
    S.clear(in);
    S.clear(gen);
    S.clear(kill);
    auto use = [&](uint32_t v) {
      if (!S.has(v)) return;
      dataflow_bv_set(gen, v);
      dataflow_bv_reset(kill, v);
    };
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr **slot = &bb->cattr[i];
      cattr *q = *slot;
      if (q->oflags & OF_REMOVED) continue;
      const unsigned op = cattr_opcode(q);
      // Counts and marks.
      if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) n_invoke++;
      if (NeedCall(slot)) bb->flags2 |= BB2_CALLS;
      uint32_t rt_call, vm_call;
      NeedCCall(mi, slot, &rt_call, &vm_call);
      if (rt_call || vm_call) mi->n_jvmpi_hooks++;
      const bool raises = quad_may_raise(q);
      may_raise |= raises;
      // Uses and definitions, last quadruple first.
      if (op == OPC_JSR) {
        // Added before this quadruple's own destination is handled: if the subroutine needs
        // variable 3 and the OPC_JSR defines it, the steps below move 3 from gen to kill, so it is
        // not wanted on entry to the quadruple.
        const BitvectorT *j = S.at(df->jsruse);
        S.unite(gen, j);
        S.remove(kill, j);
      }
      if (is_subroutine_return(q)) {
        S.fill(gen);
        S.clear(kill);
      }
      // The definition must come before the sources. For v5 = v5 + 1 it puts 5 in kill, then the
      // use moves 5 to gen, since the old value is read; the reverse order would lose that use.
      if (is_register(q->slot[0].kind) && S.has(q->slot[0].reg)) {
        dataflow_bv_set(kill, q->slot[0].reg);
        dataflow_bv_reset(gen, q->slot[0].reg);
      }
      for_each_source_register(q, [&](uint16_t &, uint16_t v) { use(v); });
      // Handler uses come last, after the definition, because a raise may leave the destination
      // unwritten: a variable that the quadruple defines and a handler reads must still be live
      // before it.
      if (raises && in_try_range(mi, bb)) {
        const BitvectorT *e = exceptional_set(mi, df, S, bb, i, false);
        S.unite(gen, e);
        S.remove(kill, e);
      }
    }
  }
  // Assigned rather than added, so running Init again replaces the count instead of doubling it.
  mi->n_invoke = n_invoke;
  // Compile control and the inliner update the same word from other threads.
  if (may_raise && mi->mb) __atomic_fetch_or(&mi->mb->jit_flags, MBJ_MAY_RAISE, __ATOMIC_SEQ_CST);
  return 0;
}

// Replays each block backwards from its solved out-set, in the same order of steps as init, to
// place the last-use marks and find the peak. It may return 1 part way, with earlier blocks
// already updated.
uint64_t final(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, const Sets &S) {
  BitvectorT one = 0;
  BitvectorT *live = &one;
  if (S.multi) {
    live = static_cast<BitvectorT *>(dataflow_arena_alloc(mi, df, uint32_t(S.words * 8)));
    if (!live) return 1;
  }
  for (int64_t b = 1; b <= nbb - 2; b++) {
    bbattr *bb = mi->bbattr[b];
    const BitvectorT *out = S.at(r[b].out);
    const bool walk = analysed(bb);
    // A block without quadruples (or a pad) passes its out-set through.
    const BitvectorT *in = walk ? S.at(r[b].in) : out;
    const uint64_t in_copy = lasting_copy(mi, df, S, in);
    const uint64_t out_copy = lasting_copy(mi, df, S, out);
    // Zero means failure only in the multiword form, where it is a null address; in the one-word
    // form it is a valid empty set.
    if (S.multi && (!in_copy || !out_copy)) return 1;
    bb->live_in = in_copy;
    bb->live_out = out_copy;
    S.copy(live, out);
    uint64_t peak = S.count(live);
    if (walk) {
      for (uint32_t i = bb->n_cattr; i-- > 0;) {
        cattr *q = bb->cattr[i];
        if (q->oflags & OF_REMOVED) continue;
        if (cattr_opcode(q) == OPC_JSR) S.unite(live, S.at(df->jsruse));
        if (is_subroutine_return(q)) S.fill(live);
        opnd &d = q->slot[0];
        // A destination not live afterwards is marked as never read. The other branch clears the
        // flag, so a mark left on the operand earlier cannot survive.
        if (is_register(d.kind) && S.has(d.reg)) {
          if (dataflow_bv_test(live, d.reg)) {
            dataflow_bv_reset(live, d.reg);
            d.kind &= uint16_t(~OPND_LAST_USE);
          } else {
            d.kind |= OPND_LAST_USE;
          }
        }
        for_each_source_register(q, [&](uint16_t &kind, uint16_t v) {
          if (!S.has(v)) return;
          // The first operand met takes the mark and makes the variable live, so for v4 + v4 only
          // the second source, visited first, is marked; the first source then finds v4 live.
          if (!dataflow_bv_test(live, v)) {
            kind |= OPND_LAST_USE;
            dataflow_bv_set(live, v);
          } else {
            kind &= uint16_t(~OPND_LAST_USE);
          }
        });
        if (quad_may_raise(q) && in_try_range(mi, bb))
          S.unite(live, exceptional_set(mi, df, S, bb, i, true));
        // The peak compares the out-set with the set before each quadruple: an out-set of 2
        // followed by counts of 3 and 1 gives 3.
        const uint64_t n = S.count(live);
        if (n > peak) peak = n;
      }
    }
    bb->live_peak = uint16_t(peak);
  }
  return 0;
}

}  // namespace

uint64_t LiveVar_Q_Init_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p) {
  return init(mi, df, r, nbb, one_word(p));
}
uint64_t LiveVar_Q_Init_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p) {
  return init(mi, df, r, nbb, multiword(p));
}
uint64_t LiveVar_Q_Final_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p) {
  return final(mi, df, r, nbb, one_word(p));
}
uint64_t LiveVar_Q_Final_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p) {
  return final(mi, df, r, nbb, multiword(p));
}

uint64_t dataflow_Q_livevar(minfo *mi, dfinfo *df) {
  const int64_t nbb = mi->n_bb;
  // At least one record is requested, so the size is never zero even without blocks.
  const uint64_t bytes = uint64_t(nbb > 0 ? nbb : 1) * sizeof(DataFlowBBT);
  auto *r = static_cast<DataFlowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, bytes));
  if (!r) return 1;
  memset(r, 0, bytes);

  // Handler entries join the in-sets of their try ranges through the exception visits only
  // until the exceptional uses are known.
  const bool exception_visits = (df->flags & DF_REGION_HANDLER_SETS) && mi->n_ehandler != 0;
  DataFlowProblemT p{};
  p.width = mi->nlocals;
  p.Init_B = LiveVar_Q_Init_DataFlow_B;
  p.Iter_B = RDFS_Iter_DataFlow_B;
  p.Visit_B = exception_visits ? Bwd_Visit_DataFlow_Exception_B : Bwd_Visit_DataFlow_B;
  p.Final_B = LiveVar_Q_Final_DataFlow_B;
  p.Init_V = LiveVar_Q_Init_DataFlow_V;
  p.Iter_V = RDFS_Iter_DataFlow_V;
  p.Visit_V = exception_visits ? Bwd_Visit_DataFlow_Exception_V : Bwd_Visit_DataFlow_V;
  p.Final_V = LiveVar_Q_Final_DataFlow_V;

  df->flags |= DF_IN_PROGRESS;
  // Sets the arena back to its full size before the problem allocates from it, so nothing kept
  // there by an earlier pass may still be needed. Sets that must outlast this pass are copied by
  // lasting_copy instead.
  df->arena.top = df->arena.size;
  bool ok = Alloc_DataFlow(mi, df, r, nbb, &p) != 0;
  if (ok && (mi->n_ehandler != 0 || int32_t(mi->n_jsr) > 0)) {
    ok = CreateExceptionalUSEInfo(mi, df, r, nbb, &p) != 0;
    if (ok) {
      // From here init puts the handlers' needs into gen at each quadruple that may raise, so the
      // plain visits suffice for the main solution.
      p.Visit_B = Bwd_Visit_DataFlow_B;
      p.Visit_V = Bwd_Visit_DataFlow_V;
    }
  }
  if (ok) {
    // Init has to follow the exceptional-use step because it reads ehuse and jsruse, and Final
    // needs the out-sets that Iter settled.
    Init_DataFlow(mi, df, r, nbb, &p);
    Iter_DataFlow(mi, df, r, nbb, &p);
    ok = Final_DataFlow(mi, df, r, nbb, &p) == 0;
  }
  if (!ok) {
    mi->flags |= MI_LIVEVAR_GAVE_UP;
    df->flags &= ~DF_IN_PROGRESS;
    return 1;
  }
  // Must follow Final, which rewrites every mark it reaches and would put back those withdrawn
  // here.
  ComputeFinalizeInfo(mi);
  Free_DataFlow(mi, df, r, nbb, &p);
  df->flags &= ~DF_IN_PROGRESS;
  return 0;
}
