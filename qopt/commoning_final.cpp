// Commoning's final walk: every block once, with the sets the equations left, deciding for each
// occurrence whether it stays, reads the temporary or saves its value into it, and which
// computations the block's end must add; then the block's commands are sorted and executed. And
// the exclude table that later runs of a series consult.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/commoning.h"
#include "qopt/commoning_effects.h"

namespace commoning {

int DoLocalCommoning(minfo *mi, ginfo *g, int e, int store, bbattr *bb, int32_t pos, int32_t *codeidx,
                     int32_t *codeidx_put, bool delayable) {
  const COMMONING_BB &R = g->exprsets[bb->id];
  COMMONING_BB &P = g->putsets[bb->id];
  const uint64_t b = ebit(e);
  const bool w3 = R.w[KILLAV] & b, w16 = R.w[INSERT] & b, w18 = R.w[INSAVIN] & b, w21 = R.w[SPECOUT] & b;
  auto replace = [&]() {
    GetLVAR(mi, g, e);
    if (codeidx[e] >= 0) {
      ADD_COMMONING_CMD(mi, g, CMD_SAVE, e, 0, bb, codeidx[e]);
      codeidx[e] = -1;
    }
    ADD_COMMONING_CMD(mi, g, CMD_REUSE, e, 0, bb, pos);
  };
  auto save_here = [&](int flags) {
    GetLVAR(mi, g, e);
    ADD_COMMONING_CMD(mi, g, CMD_SAVE, e, flags, bb, pos);
  };
  if (!store) {
    if (w18) replace();
    else if (!w3 && w16) save_here(w21 ? CMDF_SPECIALIZED : 0);
    else codeidx[e] = pos;
    return 1;
  }
  // The pending store: when the location is written back on every path from here, this store
  // (or the block's previous one, which this one overwrites) keeps its value in the temporary
  // only; otherwise the previous store is dropped for this one, written back here.
  bool captured = false;
  if (delayable) {
    const int32_t p = codeidx_put[e];
    if (P.w[18] & b) {
      const int32_t q = p == -2 ? pos : p;
      if (q >= 0) {
        GetLVAR(mi, g, e);
        ADD_COMMONING_CMD(mi, g, CMD_CAPTURE, e, 0, bb, q);
        captured = true;
      }
    } else if (p >= 0) {
      GetLVAR(mi, g, e);
      ADD_COMMONING_CMD(mi, g, CMD_CAPTURE, e, 0, bb, p);
      P.w[16] |= b;
      captured = true;
    }
  }
  if (w3) {
    codeidx[e] = pos;
  } else if (captured) {
    if (w16) {
      save_here(0);
      codeidx[e] = -1;
    }
  } else if (w18 || w16) {
    save_here(0);
    codeidx[e] = -1;
  } else {
    codeidx[e] = pos;
  }
  return 1;
}

namespace {

struct FinalWalk {
  minfo *mi;
  ginfo *g;
  int32_t codeidx[kMaxExpr];
  int32_t codeidx_put[kMaxExpr];
};

}  // namespace

int64_t Commoning_Final_Dataflow_B(minfo *mi, ginfo *g) {
  void *ee = vamo_EE ? vamo_EE() : nullptr;
  FinalWalk fw{mi, g, {}, {}};
  Fresh f;
  f.escape = g->nescapeinfo != nullptr;
  f.v = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * g->reg_words));
  const uint32_t nbb = mi->n_bb;
  auto *visited = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * ((nbb + 63) >> 6)));
  int64_t result = 0;
  const bool noput = option("NQCOMMONING_PUT");
  for (int k = 0; k + 1 < g->ndfs; k++) {
    const uint32_t b = g->dfs[k];
    bbattr *bb = mi->bbattr[b];
    // A block without quadruples still takes the computations due at its end.
    if (!bb || block_is_pad(bb) || rv_test(visited, b)) continue;
    if (!bb->n_cattr && !g->exprsets[b].w[INSERT] && !g->putsets[b].w[16]) continue;
    rv_set(visited, b);
    COMMONING_BB &R = g->exprsets[b];
    COMMONING_BB &P = g->putsets[b];
    for (int e = 0; e < kMaxExpr; e++) fw.codeidx[e] = fw.codeidx_put[e] = -2;
    g->ncmd = 0;
    g->onlyreuse = 1;
    g->newcode_need = int32_t(bb->n_cattr);
    // A pending store of e is written back: right after the block's last store of it, or at the
    // block's start when it comes pending on every path from the predecessors. A write-back due
    // for a store that comes later in the block waits for it.
    auto write_back = [&](int e) {
      const uint64_t eb = ebit(e);
      const int32_t p = fw.codeidx_put[e];
      GetLVAR(mi, g, e);
      if (p >= 0) {
        ADD_COMMONING_CMD(mi, g, CMD_CAPTURE, e, 0, bb, p);
        ADD_COMMONING_CMD(mi, g, CMD_PUT, e, 0, bb, p);
        return true;
      }
      if (p == -2 && (P.w[4] & eb)) {
        ADD_COMMONING_CMD(mi, g, CMD_PUT, e, 0, bb, CMD_POS_START);
        return true;
      }
      return false;
    };
    auto settle = [&](uint64_t m) {
      for (int e = 0; e < g->nexpr; e++) {
        const uint64_t eb = ebit(e);
        if (!(m & eb)) continue;
        if ((P.w[16] & eb) && write_back(e)) P.w[16] &= ~eb;
        P.w[18] &= ~eb;
        fw.codeidx_put[e] = -1;
      }
    };
    auto kill = [&](uint64_t m, bool memory = true) {
      if (!m) return;
      R.w[INSAVIN] &= ~m;
      if (memory) R.w[SPECIN] &= ~m;
      for (int e = 0; e < g->nexpr; e++)
        if (m & ebit(e)) fw.codeidx[e] = -1;
      settle(m);
    };
    if (bb->flags & BB_HANDLER_ENTRY) kill(~0ull);
    if (put_barrier_block(mi, bb)) settle(~0ull);
    if (f.escape) memcpy(f.v, g->nescapeinfo[4 * b + 2], 8ull * g->reg_words);
    else memset(f.v, 0, 8ull * g->reg_words);
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      if (!quad_live(bb->cattr[i])) continue;
      QEffect x;
      classify(mi, g, bb, i, f, ee, &x);
      if (x.kill_all) kill(~0ull);
      if (x.settle_all) settle(~0ull);
      if (x.delete_it) {
        ChangeNOP(mi, b, int32_t(i));
        continue;
      }
      kill(x.kill | x.pre_kill);
      settle(x.settle);
      if (x.own >= 0) {
        const int s = x.own_kind == OWN_STORE;
        // A field load that no store since the method's entry killed is specialised.
        COMMONING_EXPR *oe = &g->exprs[x.own];
        const uint32_t prop = opc_info_quadruple[cattr_opcode(bb->cattr[i])];
        if (!s && (oe->cls == EC_FIELD || oe->cls == EC_STATIC) && (prop & (OPI_FIELD_LOAD | OPI_STATIC_LOAD)) &&
            (R.w[SPECIN] & ebit(x.own)) && !(bb->cattr[i]->word0 & CA_FIELD_SPECIALISED)) {
          bb->cattr[i]->word0 |= CA_FIELD_SPECIALISED;
          RegistSpecializeInfo(mi, &bb->cattr[i], oe);
        }
        const bool delayable = s && x.delayable && !noput;
        // A load that no store of the block precedes reads memory: a store still pending
        // is written back first. A store that is not delayed writes the location itself.
        if (!s ? fw.codeidx_put[x.own] < 0 : !delayable) settle(ebit(x.own));
        DoLocalCommoning(mi, g, x.own, s, bb, int32_t(i), fw.codeidx, fw.codeidx_put, delayable);
        R.w[INSAVIN] |= ebit(x.own);
        if (s) fw.codeidx_put[x.own] = delayable ? int32_t(i) : -1;
      }
      kill(x.post_kill, !argument_copy(mi, bb, bb->cattr[i]));
    }
    if (leaves_method(mi, bb)) settle(~0ull);
    // End of the block.
    for (int e = g->nexpr - 1; e >= 0; e--) {
      const uint64_t eb = ebit(e);
      if ((R.w[INSERT] & eb) && !(R.w[INSAVIN] & eb)) {
        GetLVAR(mi, g, e);
        ADD_COMMONING_CMD(mi, g, CMD_SAVE, e, (R.w[SPECOUT] & eb) ? CMDF_SPECIALIZED : 0, bb, CMD_POS_END);
      }
      if (fw.codeidx[e] >= 0 && (R.w[KILLAV] & eb) && (R.w[INSERT] & eb)) {
        GetLVAR(mi, g, e);
        ADD_COMMONING_CMD(mi, g, CMD_SAVE, e, 0, bb, fw.codeidx[e]);
      }
      // Stores: the last one continues pending into the successors, or is written back here;
      // otherwise, where the location is written back elsewhere, its value follows it in the
      // temporary.
      const int32_t p = fw.codeidx_put[e];
      bool done = false;
      if (p >= 0 && ((P.w[18] | P.w[19]) & eb)) {
        GetLVAR(mi, g, e);
        ADD_COMMONING_CMD(mi, g, CMD_CAPTURE, e, 0, bb, p);
        done = true;
      }
      if (P.w[16] & eb) {
        write_back(e);
        done = true;
      }
      if (!done && (g->putinsert & eb)) {
        GetLVAR(mi, g, e);
        if (p >= 0) ADD_COMMONING_CMD(mi, g, CMD_SAVE, e, 0, bb, p);
      }
    }
    if (g->ncmd > 0) {
      SortCOMMONING_CMD(g);
      DumpCOMMONING_CMD(mi, g, bb);
      result |= ExecuteCOMMONING_CMD(mi, g, bb);
    }
  }
  return result;
}

void Update_Exclude_Table(minfo *mi, ginfo *g) {
  if (g->nexpr == 0) return;
  // The table and the records it names last the whole series of runs: main work memory, which no
  // pass between the runs resets.
  auto *ex = static_cast<Exclude_Table *>(g->df->exclude_table);
  if (!ex) {
    ex = static_cast<Exclude_Table *>(jit_wmem_alloc(0, mi->wmem, sizeof(Exclude_Table)));
    if (!ex) return;
    memset(ex, 0, sizeof *ex);
    g->df->exclude_table = ex;
  }
  for (int b = 0; b < kBuckets; b++)
    for (const ListNode *n = &g->hashtbl[b]; n; n = n->next) {
      const COMMONING_EXPR *e = n->expr;
      if (!e) continue;
      if (!((e->temp == -1 || mi->n_jsr != 0) && e->putweight <= 1)) continue;
      auto *copy = static_cast<COMMONING_EXPR *>(jit_wmem_alloc(0, mi->wmem, sizeof(COMMONING_EXPR)));
      *copy = *e;
      copy->occurrences = nullptr;
      ExcludeBucket &eb = ex->bucket[b];
      if (!eb.first) {
        eb.first = copy;
        continue;
      }
      auto *x = static_cast<ListNode *>(jit_wmem_alloc(0, mi->wmem, sizeof(ListNode)));
      x->expr = copy;
      x->next = eb.overflow;
      eb.overflow = x;
    }
}

}  // namespace commoning
