// Commoning's cost-benefit filter for loop code: for cheap expressions that may be computed where
// they were not before (the movable set), it looks for a cut of control-flow edges on which one
// computation makes the value available to the blocks computing it, weighs the cut's execution
// estimate against the blocks', and when the cut is cheaper adds its insertion points to the
// placement's insertion sets.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/block_estimates.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/commoning.h"
#include "qopt/commoning_effects.h"

namespace commoning {

namespace {

// Stands for a cost no cut can reach: it marks the entry, blocks without entering edges, and exits
// where the value has been killed. Against it an edge's own weight wins.
constexpr float kHuge = 3.4e38f;

// An edge's index in the array is also its bit in the cut sets, and edges leaving one block are
// adjacent. Block numbers are held in 16 bits.
struct Edge {
  uint16_t from, to;
  float weight;
  uint64_t kill;
  Edge *next;  // next edge entering the same block
};

}  // namespace

bool cost_candidate_kept(const ginfo *g, int i, bool *length_seen, bool many_quads) {
  const COMMONING_EXPR &e = g->exprs[i];
  const int score = e.score;
  // Each limit joins the expression's number with its score. An int field load numbered 29 with
  // score 8 stays; number 30, or score 7, does not.
  switch (uint8_t(e.opcode)) {
    case OPC_LCONST: case OPC_LALOAD: case OPC_FCONST: case OPC_FOP2: case OPC_FALOAD: case OPC_DCONST:
    case OPC_DOP2: case OPC_DALOAD: case OPC_ACONST: case OPC_INSTANCEOF: case OPC_LGETFIELD:
    case OPC_DGETFIELD: case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_I2L: case OPC_I2D: case OPC_F2I:
    case OPC_D2I: case OPC_D2F: case OPC_SCONST: case OPC_TARGETTYPELOAD: case OPC_METHODBLOCKLOAD:
    case OPC_METHODTABLELOAD:
      return false;
    case OPC_AALOAD: return i <= 15 && score > 15;
    case OPC_IGETFIELD: return i <= 29 && score > 7;
    case OPC_FGETFIELD: return i <= 16 && score > 4;
    case OPC_AGETFIELD: case OPC_AGETSTATIC: return i <= 61 && score > 4;
    case OPC_IALOAD: case OPC_IGETSTATIC: return i <= 4 && score > 9;
    case OPC_LGETSTATIC: return i <= 17 && score > 12;
    case OPC_ARRAYLENGTH:
      if (!((g->df->flags & DF_ARRAY_LENGTHS) && many_quads)) return true;
      // At most one array length passes in a large method that has DF_ARRAY_LENGTHS. The caller
      // goes from high numbers to low, so the highest one takes the place, even if its number is
      // above 9 and it is then refused.
      if (*length_seen) return false;
      *length_seen = true;
      return i <= 9;
    default: return true;
  }
}

// Returns the index of the first nonzero word, or -1 if there is none; the filter below uses it
// only to ask whether a cut is empty.
int64_t NonZeroIndex_Bitvector(const uint64_t *v, int64_t words) {
  for (int64_t k = 0; k < words; k++)
    if (v[k]) return k;
  return -1;
}

// The kill sets of the two edges of a two-way block: expressions that must not be placed on an
// edge where the compare proves something about their operands (a null reference, a failed type
// test, an index outside the array).
void CreateKillEdge(minfo *mi, ginfo *g, bbattr *bb, void *edges) {
  // The caller passes two adjacent edges in successor order. Both sets are cleared first, so an
  // early return means that nothing is excluded.
  auto *x = static_cast<Edge *>(edges);
  x[0].kill = x[1].kill = 0;
  if (!bb->n_cattr) return;
  const uint32_t last = bb->n_cattr - 1;
  const cattr *q = bb->cattr[last];
  if (!quad_live(q)) return;
  const unsigned op = cattr_opcode(q), cond = q->subop_h0;
  int edge = -1;
  int64_t r = -1, arr = -1;
  auto regs = [&](uint32_t reg) {
    uint64_t m = 0;
    // Registers at or above nsrc have no list of expressions using them.
    if (reg >= g->nsrc) return m;
    for (const ListNode *n = g->srctable[reg].next; n; n = n->next) {
      const int i = int(n->expr - g->exprs);
      const COMMONING_EXPR &e = g->exprs[i];
      if (g->movable & ebit(i)) continue;
      // For an index test the expression must also use the array whose length was compared; use of
      // the index register alone is not enough.
      if (arr >= 0 && !((!(e.flags & EF_OP1_CONST) && e.op1 == arr) || (!(e.flags & EF_OP2_CONST) && e.op2 == arr)))
        continue;
      m |= ebit(i);
    }
    return m;
  };
  if (op == OPC_ACMP1 && slot_is_reg(q->slot[1])) {
    r = q->slot[1].reg;
    edge = cond == 2 ? 0 : cond == 3 ? 1 : -1;
  } else if (op == OPC_ICMP1 && slot_is_reg(q->slot[1]) && q->slot[1].reg < (g->reg_words << 6) &&
             rv_test(g->useinstanceof, q->slot[1].reg)) {
    // The compare tests a register recorded in useinstanceof, so one edge is closed to all
    // expressions, not just to those using that register.
    if (cond == 2) x[0].kill = ~0ull;
    if (cond == 3) x[1].kill = ~0ull;
    return;
  } else if (op == OPC_ICMP2 && (q->word0 & TM_ARRAY_INDEX_TARGET) && last > 0) {
    // The bound must come from the array length directly before the compare, otherwise the compare
    // says nothing about a known array.
    const cattr *p = bb->cattr[last - 1];
    if (!quad_live(p) || cattr_opcode(p) != OPC_ARRAYLENGTH || !slot_is_reg(p->slot[1])) return;
    arr = p->slot[1].reg;
    auto same = [](const opnd &a, const opnd &b) { return (a.kind & 0xff) == (b.kind & 0xff) && a.reg == b.reg; };
    if (same(p->slot[0], q->slot[2]) && slot_is_reg(q->slot[1])) {
      r = q->slot[1].reg;
      edge = (cond == 7 || cond == 12) ? 0 : (cond == 4 || cond == 9) ? 1 : -1;
    } else if (same(p->slot[0], q->slot[1]) && slot_is_reg(q->slot[2])) {
      // The length is now the first source, so the same condition points to the other edge:
      // condition 7 excludes edge 0 with the length second, but edge 1 here.
      r = q->slot[2].reg;
      edge = (cond == 7 || cond == 12) ? 1 : (cond == 4 || cond == 9) ? 0 : -1;
    }
  }
  (void)mi;
  if (edge >= 0 && r >= 0) x[edge].kill |= regs(uint32_t(r));
}

void CostBenefitAnalysis(minfo *mi, ginfo *g, int32_t count, const uint32_t *order) {
  if (!g->cost_benefit || !g->movable) return;
  const uint32_t n = mi->n_bb;
  if (n < 4) return;
  auto E = [&](uint32_t b) -> COMMONING_BB & { return g->exprsets[b]; };
  // Candidates.
  uint64_t cand = 0;
  // Blocks 0 and 1 and the last block give no candidates, and neither do rare blocks.
  for (uint32_t b = 2; b + 1 < n; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags2 & BB2_RARE)) continue;
    const bool loop = bb->flags & BB_LOOP;
    if (b == 2) {
      // Block 2 counts only as part of a loop.
      if (loop) cand |= E(b).w[ANTLOC] & ~E(b).w[KILL];
    } else {
      // Inside a loop the block must not kill the expression itself; outside one, being computed
      // there is enough.
      cand |= loop ? E(b).w[ANTLOC] & ~E(b).w[KILL] : E(b).w[ANTLOC];
    }
  }
  uint32_t nquads = 0;
  for (uint32_t b = 0; b < n; b++)
    if (mi->bbattr[b]) nquads += mi->bbattr[b]->n_cattr;
  bool length_seen = false;
  // The direction matters: cost_candidate_kept remembers the first array length it meets.
  for (int i = g->nexpr - 1; i >= 0; i--)
    if ((cand & ebit(i)) && !cost_candidate_kept(g, i, &length_seen, nquads > 99)) cand &= ~ebit(i);
  // Trim the tail of weak candidates.
  int last = -1;
  // Cuts weak candidates from the top until one has score above 2 and weight above 1. Weak ones
  // below it stay, and its number bounds the main loop.
  for (int i = g->nexpr - 1; i >= 0; i--) {
    if (!(cand & ebit(i))) continue;
    if (g->exprs[i].score > 2 && g->exprs[i].weight > 1) {
      last = i;
      break;
    }
    cand &= ~ebit(i);
  }
  if (last < 0 || !(cand & g->movable)) return;
  // Block estimates and the edges (rebuilt each run: their kill sets name this run's numbers).
  uint32_t nedge_hint = 0;
  const float *P = CreatePossibilityBBbyEquation(mi, g->df, &nedge_hint);
  if (!P) return;
  uint32_t nedges = 0;
  // An upper bound, since edges of skipped blocks and some edges to the last block are counted but
  // not added.
  for (int k = 0; k < count; k++) nedges += uint32_t(g->bbinf[order[k]].nsucc);
  auto *edges = static_cast<Edge *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(Edge) * (nedges + 2)));
  auto *out = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(int32_t) * n));
  auto *nout = static_cast<int32_t *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(int32_t) * n));
  auto *in = static_cast<Edge **>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(Edge *) * n));
  memset(nout, 0, sizeof(int32_t) * n);
  memset(in, 0, sizeof(Edge *) * n);
  for (uint32_t b = 0; b < n; b++) out[b] = -1;
  uint32_t ne = 0;
  for (int k = 1; k < count; k++) {
    const uint32_t b = order[k];
    if (b == n - 1) continue;
    const bbinfo &bi = g->bbinf[b];
    bbattr *bb = mi->bbattr[b];
    const float p = P[b];
    auto add = [&](uint32_t to, float w) {
      Edge &x = edges[ne];
      x.from = uint16_t(b), x.to = uint16_t(to), x.weight = w, x.kill = 0, x.next = nullptr;
      if (out[b] < 0) out[b] = int32_t(ne);
      nout[b]++;
      ne++;
    };
    if (bi.nsucc == 2) {
      float w0 = 0.5f * p, w1 = 0.5f * p;
      // Without usable profile data both sides get half. With it the favoured side gets the share
      // `q`: for an estimate of 8 and q = 0.875, BB2_NOT_TAKEN gives weights 7 and 1.
      if ((bb->flags2 & BB2_PROFILED) && ((bb->flags & BB_TAKEN) || (bb->flags2 & BB2_NOT_TAKEN))) {
        const bool cha = bb->n_cattr && cattr_opcode(bb->cattr[bb->n_cattr - 1]) == OPC_CHA_PATCH;
        const float q = (bb->flags2 & BB2_SLOW_SIDE) && cha ? 0.9921875f : (bb->flags & 0x910) ? 0.890625f : 0.875f;
        if (bb->flags2 & BB2_NOT_TAKEN) w0 = q * p, w1 = (1 - q) * p;
        else w0 = (1 - q) * p, w1 = q * p;
      }
      add(bi.succ[0], w0);
      add(bi.succ[1], w1);
      // The two edges just added lie at ne - 2 and ne - 1, in the order CreateKillEdge expects.
      CreateKillEdge(mi, g, bb, &edges[ne - 2]);
    } else if (bi.nsucc == 1) {
      if (bi.succ[0] != n - 1) add(bi.succ[0], p);
    } else {
      // Several successors share the estimate evenly, so 6 over three edges gives 2 each; a block
      // with none adds nothing.
      for (int s = 0; s < bi.nsucc; s++) add(bi.succ[s], p / float(bi.nsucc));
    }
  }
  // Entering lists, in edge order.
  for (int32_t x = int32_t(ne) - 1; x >= 0; x--) {
    // Each edge is pushed at the front, so going backwards leaves every list in rising edge order.
    edges[x].next = in[edges[x].to];
    in[edges[x].to] = &edges[x];
  }
  // The budget.
  const uint64_t E8 = ((uint64_t(ne) + 63) >> 6) * 8, B8 = ((uint64_t(n) + 63) >> 3) & ~uint64_t(7);
  // Past 512 KiB of estimated tables the filter gives up before allocating them and the insertion
  // sets stay as they were.
  if (24ull * n + (2ull * n - 3) * E8 + 2 * B8 > 0x80000) return;
  const uint32_t ew = uint32_t(E8 / 8);
  // `state` is 0 for a block the value passes through, 1 for one that kills it and 2 for one that
  // computes it. `cost` and `cut` describe the block's entry, `best` and `bestcut` its exit.
  auto *state = static_cast<uint8_t *>(run_alloc(mi, g, n));
  auto *cost = static_cast<float *>(run_alloc(mi, g, sizeof(float) * n));
  auto *best = static_cast<float *>(run_alloc(mi, g, sizeof(float) * n));
  auto *cut = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * ew * n));
  auto *bestcut = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * ew * n));
  auto *uni = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * ew));
  auto *marked = static_cast<uint8_t *>(run_alloc(mi, g, n));
  const uint32_t bw = (n + 63) >> 6;
  auto *work = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * bw));
  auto C = [&](uint64_t *base, uint32_t b) { return base + uint64_t(b) * ew; };
  auto in_set = [](const uint64_t *v, uint32_t x) { return (v[x >> 6] >> (x & 63)) & 1; };
  // Works on a set, so an edge shared by several paths is paid for once. Adding in double limits
  // rounding error.
  auto sum = [&](const uint64_t *v) {
    double s = 0;
    for (uint32_t x = 0; x < ne; x++)
      if (in_set(v, x)) s += edges[x].weight;
    return float(s);
  };
  for (int m = 0; m <= last; m++) {
    const uint64_t eb = ebit(m);
    if (!(cand & eb) || !(g->movable & eb)) continue;
    const COMMONING_EXPR &e = g->exprs[m];
    // Types 2 and 6 only need a cut cheaper than the blocks it serves, about 1.0 times their
    // estimate; the others ask for about a tenth less.
    const float factor = (e.type == 2 || e.type == 6) ? 0.9f + 0.1f : 0.8f + 0.1f;
    memset(state, 0, n);
    memset(cost, 0, sizeof(float) * n);
    memset(best, 0, sizeof(float) * n);
    memset(cut, 0, 8ull * ew * n);
    memset(bestcut, 0, 8ull * ew * n);
    memset(uni, 0, 8ull * ew);
    memset(marked, 0, n);
    for (uint32_t b = n - 2; b >= 1; b--) {
      // Computing is tested before killing. A computing block keeps `best` at zero, which tells
      // its successors that the value is available at its exit.
      if (E(b).w[COMP] & eb) state[b] = 2;
      else if (E(b).w[KILL] & eb) best[b] = kHuge, state[b] = 1;
    }
    memset(work, 0, 8ull * bw);
    for (int k = 1; k + 1 < count; k++) rv_set(work, order[k]);
    // Nothing is available on entry, so every path from block 1 needs a cut somewhere or a
    // computing block.
    cost[1] = kHuge;
    bool abandoned = false;
    int passes = 0;
    for (bool changed = true; changed && !abandoned;) {
      if (++passes > 4 * count + 8) {
        abandoned = true;  // cuts that keep changing at one cost: left as the equations placed it
        break;
      }
      changed = false;
      bool any = false;
      for (int k = 1; k + 1 < count && !abandoned; k++) {
        const uint32_t b = order[k];
        if (!rv_test(work, b)) continue;
        rv_clear(work, b);
        any = true;
        if (b != 1) {
          uint64_t *cb = C(cut, b);
          // The cut is rebuilt from the current predecessors each time, so edges from an earlier
          // visit do not linger.
          memset(cb, 0, 8ull * ew);
          float c;
          if (!in[b]) {
            c = kHuge;
          } else {
            for (Edge *x = in[b]; x; x = x->next) {
              const uint32_t p = x->from, xi = uint32_t(x - edges);
              // A predecessor at zero has the value at its exit, or has not been given a cost yet;
              // no edge is needed for it now, and a later rise puts this block back on the list.
              if (best[p] == 0) continue;
              // The cheaper place wins: an edge of weight 3 beats a predecessor's cut of 5, while
              // an edge of weight 5 is passed over for a cut of 2, whose edges are merged in.
              if (x->weight <= best[p]) cb[xi >> 6] |= 1ull << (xi & 63);
              else
                for (uint32_t w = 0; w < ew; w++) cb[w] |= C(bestcut, p)[w];
            }
            c = sum(cb);
          }
          if (c < cost[b]) {
            abandoned = true;  // costs must only rise
            break;
          }
          cost[b] = c;
        }
        // Computing and killing blocks have a fixed exit cost, so a change at their entry is not
        // passed on.
        if (state[b] == 0) {
          const bbinfo &bi = g->bbinf[b];
          bool rejoin = false;
          if (best[b] == cost[b]) {
            // Even at equal cost a different cut must reach the successors, because they copy its
            // edges and not only its weight.
            if (memcmp(C(bestcut, b), C(cut, b), 8ull * ew)) rejoin = true;
          } else {
            best[b] = cost[b];
            rejoin = true;
          }
          memcpy(C(bestcut, b), C(cut, b), 8ull * ew);
          if (rejoin) {
            changed = true;
            for (int s = 0; s < bi.nsucc; s++) rv_set(work, bi.succ[s]);
          }
        }
      }
      if (!any) break;
    }
    if (abandoned) continue;
    // Profit.
    float freq = 0, total = 0;
    int nmarked = 0;
    for (uint32_t b = n - 2; b >= 1; b--) {
      if (!(E(b).w[ANTLOC] & eb)) continue;
      uint64_t *cb = C(cut, b);
      // An empty cut means no edge would have to be paid for, so the block takes no part in the
      // balance.
      if (NonZeroIndex_Bitvector(cb, ew) < 0) continue;
      // Edges already bought for another block are free here. If a block of estimate 8 takes a cut
      // of 1, a second one of estimate 4 with the same cut adds 4 to `freq` and nothing to
      // `total`.
      for (uint32_t w = 0; w < ew; w++) cb[w] &= ~uni[w];
      const float c = sum(cb);
      // The small margin keeps a cut that only equals the block's estimate from counting as a gain
      // through rounding.
      if (c + 1.52587890625e-05f < P[b]) {
        total += c;
        freq += P[b];
        for (uint32_t w = 0; w < ew; w++) uni[w] |= cb[w];
        nmarked++;
        marked[b] = 1;
      }
    }
    const float threshold = freq * factor;
    // A cut that misses the threshold still goes ahead if it saves at least 1.0: with freq 100,
    // factor 0.9 and total 95 the saving of 5 is enough.
    if (nmarked == 0 || (total >= threshold && freq - total < 1.0f)) continue;
    // Placement.
    bool inserted = false, stopped = false;
    for (uint32_t xi = 0; xi < ne && !stopped; xi++) {
      if (!in_set(uni, xi)) continue;
      const Edge &x = edges[xi];
      const uint32_t f = x.from, t = x.to;
      const float w = x.weight;
      int32_t target = -1;
      // The destination block can take the insertion only if it neither computes the expression
      // nor has it in its KILLAV set.
      const bool t_clear = !((E(t).w[COMP] | E(t).w[KILLAV]) & eb);
      // Insertion sets belong to blocks, so each cut edge must be moved to one of its ends. An end
      // that already inserts the expression costs nothing more.
      if (E(f).w[INSERT] & eb) {
        target = int32_t(f);
      } else if (t_clear && (g->bbinf[t].npred == 1 || (E(t).w[INSERT] & eb))) {
        target = int32_t(t);
      } else {
        bool all = !(x.kill & eb);
        // If this edge and the later ones leaving the same block are all in the cut, one insertion
        // in that block serves them, and `xi` jumps to the last of them.
        for (uint32_t y = xi; all && y < uint32_t(out[f] + nout[f]); y++) all = in_set(uni, y);
        if (all) {
          target = int32_t(f);
          xi = uint32_t(out[f] + nout[f] - 1);
        } else if (t_clear && P[f] >= P[t] && total + (P[t] - w) < threshold) {
          // The whole block runs more often than the edge, so the difference is added to the
          // total; the threshold was tested with that addition.
          total += P[t] - w;
          target = int32_t(t);
        }
      }
      // The last choice is the block the edge leaves, unless the edge excludes the expression.
      // With an estimate of 6 and an edge weight of 2, the total would grow by 4 and must stay
      // below the threshold.
      if (target < 0 && !(x.kill & eb) && total + (P[f] - w) < threshold) {
        total += P[f] - w;
        target = int32_t(f);
      }
      // The first and the last block never receive code.
      if (target == 0 || target == int32_t(n - 1)) target = -1;
      if (target < 0) {
        // With a single block to serve, one edge without a place ends the placement; with more,
        // the remaining edges are still tried.
        if (nmarked < 2) stopped = true;
        continue;
      }
      if (!(E(uint32_t(target)).w[INSERT] & eb)) {
        E(uint32_t(target)).w[INSERT] |= eb;
        inserted = true;
      }
    }
    if (inserted) {
      // After a placement that ran to its end, the blocks computing the expression join its
      // insertion set as well; after a stopped one they do not.
      if (!stopped)
        for (uint32_t b = n - 2; b >= 1; b--)
          if (E(b).w[COMP] & eb) E(b).w[INSERT] |= eb;
      // Set only if some block newly received the expression, so an unchanged placement is not
      // reported.
      g->insertany |= eb;
    }
  }
}

}  // namespace commoning
