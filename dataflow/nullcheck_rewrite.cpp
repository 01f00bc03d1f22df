// The last step of the quadruple null check and the pass entry (nullcheck.h): deletions, moves of
// checks within their block, new checks at block ends, the object-tested mark on casts and type
// tests, the null cast, and the folding of compares with null.
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/nullcheck.h"
#include "dataflow/nullcheck_sets.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/block_edge.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

using namespace qnullcheck;

namespace {

constexpr uint16_t kNewCheckFlags = 0xd001;  // exception nibble 0xD (may raise a null-pointer
                                             // exception), one source
constexpr uint16_t kRefRegister = 0x21;
constexpr uint32_t kBiasMark = BB_TAKEN;
constexpr uint32_t kBiasMarks2 = BB2_PROFILED | BB2_NOT_TAKEN;

// The rewriting walk over either set form.
struct Final {
  minfo *mi;
  ginfo *g;
  Sets S;
  int32_t *positions = nullptr;  // per variable: latest index that assigned it or was a barrier

  NullcheckBlockSets &rec(uint32_t b) { return g->blocks[b]; }
  BitvectorT *avail_in(uint32_t b) { return S.at(rec(b).avail_in); }
  BitvectorT *insert(uint32_t b) { return S.at(rec(b).insert); }

  void reset_positions() {
    for (uint32_t v = 0; v < g->nvars; v++) positions[v] = -1;
  }
  void set_all_positions(int32_t i) {
    for (uint32_t v = 0; v < g->nvars; v++) positions[v] = i;
  }
  void move_up(bbattr *bb, uint32_t k, uint32_t v, int32_t p);
  void fold(bbattr *bb, uint32_t i, cattr *q);
  cattr *new_check(uint32_t v);
  bool add_checks(bbattr *bb, BitvectorT *A, BitvectorT *N);
  void walk(bbattr *bb);
  void run();
};

// The check at index k (of variable v) goes to just after position p, or in front of a cast of v
// standing at p (which is then marked as tested).
void Final::move_up(bbattr *bb, uint32_t k, uint32_t v, int32_t p) {
  cattr *at_p = bb->cattr[p];
  uint32_t q;
  if (cattr_opcode(at_p) == OPC_CHECKCAST && is_register(at_p->slot[1].kind) && at_p->slot[1].reg == v) {
    at_p->word0 |= TM_OBJECT_BASE_TESTED;
    q = uint32_t(p);
  } else {
    q = uint32_t(p) + 1;
    if (q >= k) return;
  }
  cattr *check = bb->cattr[k];
  for (uint32_t j = k; j > q; j--) bb->cattr[j] = bb->cattr[j - 1];
  bb->cattr[q] = check;
  for (uint32_t u = 0; u < g->nvars; u++)
    if (positions[u] >= int32_t(q) && positions[u] < int32_t(k)) positions[u]++;
  // Positions in the block moved: the use-def chains no longer name them.
  mi->flags |= MI_UD_STALE;
}

// A compare with null of a register known non-null: the branch when null goes, the branch when
// non-null becomes a goto, and the block loses the dead edge.
void Final::fold(bbattr *bb, uint32_t i, cattr *q) {
  const unsigned code = q->subop_h0;
  if ((code != 2 && code != 3) || bb->n_succ < 2) return;
  const uint32_t target = uint32_t(q->target);
  const bool first_is_target = succ_of(bb, 0) == target;
  uint32_t gone;
  if (code == 2) {
    ChangeNOP(mi, bb->id, int32_t(i));
    gone = target;
    if (first_is_target) bb->succ[0] = bb->succ[1];
  } else {
    gone = first_is_target ? succ_of(bb, 1) : succ_of(bb, 0);
    q->word0 = OPC_GOTO;
    q->target = target;
    q->second = 0;
    q->subop = 0;
    q->word52 = 0;
    q->constant = 0;
    q->slot[2].value = 0;
    q->mb = nullptr;
    q->h124 = 0;
    q->h126 = 0;
    q->slot[1].kind = 0;
    q->slot[1].reg = OPND_REG_NONE;
    q->oflags &= ~OF_NSRC_MASK;
    q->cflags |= 0x8;
    if (!first_is_target) bb->succ[0] = bb->succ[1];
  }
  bb->n_succ--;
  bb->flags &= ~kBiasMark;
  bb->flags2 &= ~kBiasMarks2;
  if (!(bb->flags2 & BB2_RARE)) ClearRarePath(mi, succ_of(bb, 0));
  DecrementBackward(mi, bb->id, gone);
  g->df->flags |= DF_GRAPH_CHANGED;
  g->df->dfs_cache = nullptr;
}

// A new null check of register v: a recycled record or one from the main pool.
cattr *Final::new_check(uint32_t v) {
  cattr *c = mi->cattr_free;
  if (c) mi->cattr_free = *reinterpret_cast<cattr **>(c);
  else c = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  if (!c) return nullptr;
  memset(c, 0, sizeof(cattr));
  c->word0 = OPC_NULLCHECK;
  c->pc = -1;
  c->oflags = kNewCheckFlags;
  c->slot[0].reg = OPND_REG_NONE;
  c->slot[1].kind = kRefRegister;
  c->slot[1].reg = uint16_t(v);
  c->slot[2].reg = OPND_REG_NONE;
  return c;
}

// The table of n + c pointers from the long-lived arena of dfinfo (chunks from the main pool).
cattr **new_table(minfo *mi, dfinfo *df, uint64_t entries) {
  const uint64_t size = entries * sizeof(cattr *);
  df_arena &a = df->chain_arena;
  if (a.top < size || !a.base) {
    if (size <= DF_ARENA_UNIT) {
      auto *chunk = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem, DF_ARENA_UNIT));
      if (!chunk) return nullptr;
      a.base = chunk;
      a.size = DF_ARENA_UNIT;
      a.top = uint32_t(DF_ARENA_UNIT - size);
      return reinterpret_cast<cattr **>(chunk + a.top);
    }
    return static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, size));
  }
  a.top -= uint32_t(size);
  return reinterpret_cast<cattr **>(a.base + a.top);
}

// The checks the fixed points chose for this block and that are not known at its end go before
// the block's closing control transfers (removed quadruples behind them are passed over).
bool Final::add_checks(bbattr *bb, BitvectorT *A, BitvectorT *N) {
  uint32_t c = 0;
  for (uint32_t v = 0; v < g->nvars; v++)
    if (S.test(N, v)) c++;
  const uint32_t n = bb->n_cattr;
  uint32_t prefix = n;
  while (prefix > 0 && bb->cattr[prefix - 1] && removed(bb->cattr[prefix - 1])) prefix--;
  while (prefix > 0 && bb->cattr[prefix - 1] && !removed(bb->cattr[prefix - 1]) &&
         (opc_info_quadruple[cattr_opcode(bb->cattr[prefix - 1])] & OPI_TRANSFER))
    prefix--;
  cattr **table = new_table(mi, g->df, uint64_t(n) + c);
  if (!table) return false;
  cattr *fresh[64];
  cattr **made = c <= 64 ? fresh : static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(c) * sizeof(cattr *)));
  if (!made) return false;
  uint32_t m = 0;
  for (uint32_t v = 0; v < g->nvars; v++)
    if (S.test(N, v) && !(made[m++] = new_check(v))) return false;
  for (uint32_t k = 0; k < prefix; k++) table[k] = bb->cattr[k];
  cattr **old = bb->cattr;
  bb->cattr = table;
  uint32_t k = prefix;
  m = 0;
  for (uint32_t v = 0; v < g->nvars; v++) {
    if (!S.test(N, v)) continue;
    table[k] = made[m++];
    const int32_t p = positions[v];
    if (p >= 0 && uint32_t(p) < prefix) move_up(bb, k, v, p);
    k++;
  }
  for (uint32_t j = prefix; j < n; j++) table[k++] = old[j];
  bb->n_cattr = n + c;
  bb->cattr_capacity = n + c;
  mi->n_code += c;
  S.unite(A, N);
  mi->flags |= MI_UD_STALE;
  return true;
}

void Final::walk(bbattr *bb) {
  const uint32_t b = bb->id;
  BitvectorT *A = avail_in(b);
  const bool T = in_try(bb);
  reset_positions();
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    cattr *q = bb->cattr[i];
    if (!q || removed(q)) continue;
    const unsigned op = cattr_opcode(q);
    const uint32_t info = opc_info_quadruple[op];
    if (op == OPC_NULLCHECK) {
      const int64_t v = checked_register(q);
      if (v < 0) continue;
      if (S.test(A, uint32_t(v))) {
        ChangeNOP(mi, b, int32_t(i));
        continue;
      }
      const int32_t p = S.has(uint32_t(v)) ? positions[v] : -1;
      if (p >= 0 && !T) move_up(bb, i, uint32_t(v), p);
      S.add(A, uint32_t(v));
      continue;
    }
    switch (op) {
      case OPC_INSTANCEOF:
      case OPC_CHECKCAST:
        if (is_register(q->slot[1].kind) && S.test(A, q->slot[1].reg)) q->word0 |= TM_OBJECT_BASE_TESTED;
        if (op == OPC_CHECKCAST && quad_kind_form(q->slot[1].kind) == QF_IMM && q->slot[1].reg == 0) {
          ChangeNOP(mi, b, int32_t(i));
          continue;
        }
        break;
      case OPC_CLASSTYPECHECK:
        if (is_register(q->slot[2].kind) && S.test(A, q->slot[2].reg)) q->word0 |= TM_OBJECT_BASE_TESTED;
        break;
      default:
        if (info & OPI_DEREFERENCE) {
          const int64_t base = dereferenced_base(q);
          if (base >= 0) S.add(A, uint32_t(base));
        }
    }
    const opnd &d = q->slot[0];
    if (is_register(d.kind)) {
      const bool copy_of_known = (info & OPI_COPY) && n_sources(q) != 3 && is_register(q->slot[1].kind) &&
                                 S.test(A, q->slot[1].reg);
      for (uint32_t k = 0; k < (wide(d.kind) ? 2u : 1u); k++) {
        S.drop(A, d.reg + k);
        if (S.has(d.reg + k)) positions[d.reg + k] = int32_t(i);
      }
      switch (op) {
        case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY: case OPC_SCONST:
          S.add(A, d.reg);
          break;
        default:
          if ((op == OPC_AINVOKE && nullcheck_string_result(mi, q)) || copy_of_known) S.add(A, d.reg);
      }
    } else if (op == OPC_ACMP1 && n_sources(q) != 3 && is_register(q->slot[1].kind) && S.test(A, q->slot[1].reg)) {
      fold(bb, i, q);
      if (removed(q)) continue;
    }
    if (barrier_quad(q)) set_all_positions(int32_t(i));
  }
  BitvectorT *N = insert(b);
  S.remove(N, A);
  if (!S.empty(N)) add_checks(bb, A, N);
}

void Final::run() {
  positions = static_cast<int32_t *>(scratch(mi, g, uint64_t(g->nvars) * 4));
  if (!positions && g->nvars) return;
  // A block without quadruples is walked too: the fixed points may have chosen it for a check
  // (an empty block on the way into a join), which then must be made there.
  for (uint32_t e = 0; e < g->count; e++) {
    const uint32_t b = g->list[e];
    if (b >= mi->n_bb || !mi->bbattr[b] || (mi->bbattr[b]->flags & BB_DELETED)) continue;
    walk(mi->bbattr[b]);
  }
}

// Debugging formatters.
[[maybe_unused]] const char *Conv_hex(minfo *, ginfo *, uint64_t value) {
  static char buf[17];
  snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}
[[maybe_unused]] const char *Conv_bit(minfo *, ginfo *g, uint64_t set) {
  static char buf[80];
  uint32_t n = 0;
  for (uint32_t v = 0; g && v < g->nvars && v < 64 && n + 2 < sizeof buf; v++) {
    if (v > 0 && v % 8 == 0) buf[n++] = ' ';
    buf[n++] = (set >> (63 - v)) & 1 ? '1' : '0';
  }
  buf[n] = 0;
  return buf;
}

}  // namespace

void Nullcheck_Final_Dataflow_B(minfo *mi, ginfo *g) { Final{mi, g, sets_of(g)}.run(); }
void Nullcheck_Final_Dataflow_V(minfo *mi, ginfo *g) { Final{mi, g, sets_of(g)}.run(); }
void Nullcheck_Dump_all_B(minfo *, ginfo *) {}
void Nullcheck_Dump_all_V(minfo *, ginfo *) {}

int dataflow_Q_nullcheck(minfo *mi, dfinfo *df) {
  if (optionsSet[0] && queryOption("NQNULLCHECK")) return 0;
  if (mi->flags & MI_NULLCHECK_RAN) return 0;
  if (!(df->flags & DF_HAS_NULLCHECK)) return 0;
  df->flags &= ~DF_HAS_NULLCHECK;
  // The pass record and the buffer of up to 128 blocks belong to this compilation.
  ginfo g{};
  NullcheckBlockSets local[kLocalBlocks];
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  g.df = df;
  g.nvars = mi->nlocals;
  const uint32_t nbb = mi->n_bb;
  int result = 0;
  do {
    if (nbb > kLocalBlocks) {
      g.blocks = static_cast<NullcheckBlockSets *>(scratch(mi, &g, uint64_t(nbb) * sizeof(NullcheckBlockSets)));
      if (!g.blocks) break;
    } else {
      g.blocks = local;
    }
    memset(g.blocks, 0, uint64_t(nbb) * sizeof(NullcheckBlockSets));
    if (!CreateDFSforDFQuadruple(mi, df, &g.count, &g.list)) break;
    if (mi->nlocals <= 64) {
      if (Nullcheck_Init_Dataflow_B(mi, &g)) {
        Nullcheck_Iter_Dataflow_B(mi, &g);
        Nullcheck_Final_Dataflow_B(mi, &g);
      }
      break;
    }
    const uint64_t W = (uint64_t(mi->nlocals) + 63) / 64;
    const uint64_t total = W * 8 * nbb * 8;
    if (total > DF_BITVEC_LIMIT) break;
    auto *area = static_cast<uint64_t *>(scratch(mi, &g, total));
    if (!area) break;
    memset(area, 0, total);
    // Handed out from the highest block id down, a block's eight sets consecutive.
    uint64_t *next = area;
    for (uint32_t b = nbb; b-- > 0;)
      for (int k = 0; k < 8; k++, next += W) (&g.blocks[b].exposed)[k] = reinterpret_cast<uint64_t>(next);
    if (Nullcheck_Init_Dataflow_V(mi, &g)) {
      Nullcheck_Iter_Dataflow_V(mi, &g);
      Nullcheck_Final_Dataflow_V(mi, &g);
    }
  } while (false);
  if (df->flags & DF_GRAPH_CHANGED) {
    df->flags = (df->flags & ~DF_GRAPH_CHANGED) | DF_ORDER_REBUILT;
    dfinfo_drop_caches(df);
    if (jit_quad_passes.regenerate_dfs_list(mi) == 0) result = 1;
  }
  df->flags &= ~DF_IN_PROGRESS;
  return result;
}
