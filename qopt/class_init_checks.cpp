// Class-initialisation check elimination: the class table and its hash, the walk shared by the
// initial and the final pass over the blocks, the fixed-point iteration in both set forms, and
// the pass's driver.
#include "qopt/class_init_checks.h"

#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "opc_tables.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t CRO1_NQCLSINIT = 0x100000;  // crinfo.options[1]

inline int64_t abs_id(int32_t s) { return s < 0 ? -int64_t(s) : int64_t(s); }
inline uint64_t fact_bit(int id) { return uint64_t(0x8000000000000000ull) >> (id & 63); }
inline uint32_t set_words(uint32_t facts) { return (facts + 63) / 64; }

void *arena(minfo *mi, ClsinitCtx *ctx, uint64_t bytes) {
  void *p = dataflow_arena_alloc(mi, ctx->df, uint32_t(bytes));
  if (!p) ctx->out_of_memory = true;
  return p;
}

// The running set of a walk: two words; the one-word form uses the first only.
struct Set {
  uint64_t w[2] = {0, 0};
  bool has(int id) const { return id >= 0 && (w[id >> 6] & fact_bit(id)); }
  void add(int id) {
    if (id >= 0) w[id >> 6] |= fact_bit(id);
  }
};

// The class of the method whose constant pool the quadruple's index belongs to.
ClassBlock *owner_class(const minfo *mi, const bbattr *b, const cattr *q) {
  const MethodBlock *mb = q->mb ? q->mb : b->mb ? b->mb : mi->mb;
  return mb ? mb->clazz : nullptr;
}

// The resolved field or method block in slot `index` of the class's pool, or null.
const MethodBlock *resolved_member(const ClassBlock *cb, uint32_t index) {
  if (!cb || !cb->constantpool || index == 0 || index >= cp_count(cb->constantpool)) return nullptr;
  const uint64_t v = __atomic_load_n(cb->constantpool + index, __ATOMIC_ACQUIRE);
  return (v & 1) || v == 0 ? nullptr : reinterpret_cast<const MethodBlock *>(v);
}

// Every predecessor edge of every block (successor entries and jsr call sites), counted from the
// graph itself: the chain test relies on a block having exactly one predecessor.
uint32_t *edge_counts(minfo *mi, ClsinitCtx *ctx) {
  auto *n = static_cast<uint32_t *>(arena(mi, ctx, 4 * uint64_t(mi->n_bb)));
  if (!n) return nullptr;
  memset(n, 0, 4 * size_t(mi->n_bb));
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    const bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < b->n_succ; k++) {
      const int64_t s = abs_id(b->succ[k]);
      if (s < int64_t(mi->n_bb)) n[s]++;
    }
    if (b->n_cattr && cattr_opcode(b->cattr[b->n_cattr - 1]) == OPC_JSR) {
      const uint64_t t = b->cattr[b->n_cattr - 1]->target;
      if (t < mi->n_bb) n[t]++;
    }
  }
  return n;
}

// The multiword form: every block gets its three two-word vectors (one allocation for all), its
// one-word gen set moving into the first word of its gen vector. False when memory gave out.
bool widen_records(minfo *mi, ClsinitCtx *ctx) {
  auto *v = static_cast<uint64_t *>(arena(mi, ctx, 48 * uint64_t(mi->n_bb)));
  if (!v) return false;
  memset(v, 0, 48 * size_t(mi->n_bb));
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    uint64_t *g = v + 6 * b;
    g[0] = ctx->bb[b].gen;
    ctx->bb[b].gen = reinterpret_cast<uint64_t>(g);
    ctx->bb[b].in = reinterpret_cast<uint64_t>(g + 2);
    ctx->bb[b].out = reinterpret_cast<uint64_t>(g + 4);
  }
  ctx->multiword = true;
  return true;
}

uint64_t *vec(uint64_t w) { return reinterpret_cast<uint64_t *>(w); }

bool empty_gen(const ClsinitCtx *ctx, uint32_t b) {
  return ctx->multiword ? Is_empty_BitVec(vec(ctx->bb[b].gen), ctx->count) != 0 : ctx->bb[b].gen == 0;
}
Set in_set(const ClsinitCtx *ctx, uint32_t b) {
  Set r;
  if (ctx->multiword) {
    r.w[0] = vec(ctx->bb[b].in)[0];
    r.w[1] = vec(ctx->bb[b].in)[1];
  } else {
    r.w[0] = ctx->bb[b].in;
  }
  return r;
}

// The walk. The initial one (final = false) counts every occurrence, empties the running set at
// each chain start and stores the blocks' gen sets; the final one starts each chain from its
// block's in-set and leaves the records alone. Answers 1 when some block started a new chain.
int walk(minfo *mi, ClsinitCtx *ctx, bool final) {
  const uint32_t *preds = edge_counts(mi, ctx);
  if (!preds) return 0;
  ClassBlock *own = mi->mb ? mi->mb->clazz : nullptr;
  const int count_flag = final ? 0 : 1;
  int new_chain = 0;
  Set r;
  if (final) r = in_set(ctx, 0);
  uint32_t prev = 0;
  for (uint32_t k = 0; k < ctx->n_order; k++) {
    const uint32_t id = ctx->order[k];
    bbattr *b = mi->bbattr[id];
    if (b->n_cattr == 0 || (b->flags & BB_DELETED)) continue;
    if (final && empty_gen(ctx, id)) continue;
    const bbattr *p = mi->bbattr[prev];
    const bool chain = preds[id] == 1 && b->n_pred == 1 && p->n_succ > 0 &&
                       (abs_id(p->succ[0]) == id || (p->n_succ >= 2 && abs_id(p->succ[1]) == id));
    if (!chain) {
      new_chain = 1;
      r = final ? in_set(ctx, id) : Set{};
    }
    r.add(GetID_CLASSINFO(mi, ctx, reinterpret_cast<uint64_t>(own), -1, 0));
    if (ctx->out_of_memory) return new_chain;
    prev = id;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *q = b->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_CLSINITIALIZE) {
        const int f = GetID_CLASSINFO(mi, ctx, q->constant, -1, count_flag);
        if (ctx->out_of_memory) return new_chain;
        if (f < 0) continue;
        if (r.has(f)) {
          ctx->table[f].count--;
          ChangeNOP(mi, id, int32_t(i));
        } else {
          r.add(f);
        }
        continue;
      }
      if (!(q->word0 & CA_UNRESOLVED)) continue;
      const uint32_t info = opc_info_quadruple[op];
      uint32_t index;
      if (info & (OPI_FIELD_LOAD | OPI_FIELD_STORE)) index = uint16_t(q->target);
      else if ((info & (OPI_STATIC_LOAD | OPI_STATIC_STORE | OPI_CALL)) || op == OPC_NEW) index = q->subop_h0;
      else continue;
      ClassBlock *owner = owner_class(mi, b, q);
      if (!final || !(q->word0 & CA_ENTRY_PASSED)) {
        const int f = GetID_CLASSINFO(mi, ctx, reinterpret_cast<uint64_t>(owner), int32_t(index), count_flag);
        if (ctx->out_of_memory) return new_chain;
        if (r.has(f)) {
          ctx->table[f].count--;
          q->word0 |= CA_ENTRY_PASSED;
        } else {
          r.add(f);
        }
      }
      if (final && (q->word0 & CA_CLASS_INITIALISED)) continue;
      if (op == OPC_NEW) {
        if (q->word0 & CA_ENTRY_PASSED) q->word0 |= CA_CLASS_INITIALISED;
        continue;
      }
      const MethodBlock *m = resolved_member(owner, index);
      if (!m || !m->clazz) continue;
      // An instance operation on an interface member (an interface call) initialises nothing: the
      // interface counts as initialised only when that was known already.
      const bool is_static = (info & (OPI_STATIC_LOAD | OPI_STATIC_STORE)) ||
                             ((info & OPI_CALL) && (m->access & ACC_STATIC));
      const bool establishes = is_static || !(m->clazz->access & ACC_INTERFACE);
      const int f = GetID_CLASSINFO(mi, ctx, reinterpret_cast<uint64_t>(m->clazz), -1, count_flag);
      if (ctx->out_of_memory) return new_chain;
      if (r.has(f)) {
        ctx->table[f].count--;
        q->word0 |= CA_CLASS_INITIALISED;
      } else if (establishes) {
        r.add(f);
      }
    }
    if (final) continue;
    // The block's facts at its end.
    if (!ctx->multiword && ctx->count > 64 && !widen_records(mi, ctx)) return new_chain;
    if (ctx->multiword) {
      uint64_t *g = vec(ctx->bb[id].gen);
      for (uint32_t w = 0; w < set_words(ctx->count); w++) g[w] = r.w[w];
    } else {
      ctx->bb[id].gen = r.w[0];
    }
  }
  return new_chain;
}

// The iteration over the visiting order: in(s) := in(s) AND out(b) along every edge, out(b) :=
// gen(b) OR in(b); the first block keeps the empty in-set, every other starts full. A worklist
// (one bit per block id, least significant first) skips blocks whose inputs did not change; a
// transfer-entry block contributes to no successor.
template <int W>
void iterate(minfo *mi, ClsinitCtx *ctx) {
  const uint32_t words = W == 1 ? 1 : set_words(ctx->count);
  auto set = [&](uint64_t &field) -> uint64_t * { return W == 1 ? &field : vec(field); };
  const uint32_t nw = (mi->n_bb + 63) / 64;
  auto *work = static_cast<uint64_t *>(arena(mi, ctx, 8 * uint64_t(nw)));
  if (!work) return;
  memset(work, 0xff, 8 * size_t(nw));
  for (uint32_t k = 1; k < ctx->n_order; k++) {
    uint64_t *in = set(ctx->bb[ctx->order[k]].in);
    for (uint32_t w = 0; w < words; w++) in[w] = ~uint64_t(0);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (uint32_t k = 0; k < ctx->n_order; k++) {
      const uint32_t id = ctx->order[k];
      if (!((work[id >> 6] >> (id & 63)) & 1)) continue;
      work[id >> 6] &= ~(uint64_t(1) << (id & 63));
      ClsinitBB &r = ctx->bb[id];
      uint64_t *gen = set(r.gen), *in = set(r.in), *out = set(r.out);
      for (uint32_t w = 0; w < words; w++) {
        const uint64_t o = gen[w] | in[w];
        if (o != out[w]) {
          out[w] = o;
          changed = true;
        }
      }
      const bbattr *b = mi->bbattr[id];
      if ((b->flags2 & DF_BB2_PASS_NOTHING) && !(b->flags2 & DF_BB2_PASS_ANYWAY)) continue;
      for (int64_t j = int64_t(bb_n_succ(mi, b)) - 1; j >= 0; j--) {
        const int64_t s = abs_id(b->succ[j]);
        if (s >= int64_t(mi->n_bb)) continue;
        uint64_t *sin = set(ctx->bb[s].in);
        for (uint32_t w = 0; w < words; w++) {
          const uint64_t v = sin[w] & out[w];
          if (v != sin[w]) {
            sin[w] = v;
            changed = true;
          }
        }
        if (changed) work[s >> 6] |= uint64_t(1) << (s & 63);
      }
    }
  }
}

}  // namespace

int GetID_CLASSINFO(minfo *mi, ClsinitCtx *ctx, uint64_t key1, int32_t key2, int count_flag) {
  const uint32_t bucket = uint32_t((key1 ^ uint64_t(int64_t(key2))) % CLSINIT_BUCKETS);
  for (ClassInfoNode *n = ctx->hash[bucket]; n; n = n->next) {
    ClassInfoEntry *e = n->entry;
    if (e->key1 == key1 && uint32_t(e->key2) == uint32_t(key2)) {
      if (count_flag == 1) e->count++;
      return e->id;
    }
  }
  if (ctx->count == ctx->capacity) {
    if (ctx->capacity >= CLSINIT_TABLE_MAX) return -1;
    const uint32_t cap = ctx->capacity * 2;
    auto *grown = static_cast<ClassInfoEntry *>(arena(mi, ctx, sizeof(ClassInfoEntry) * cap));
    if (!grown) return -1;
    memcpy(grown, ctx->table, sizeof(ClassInfoEntry) * ctx->count);
    for (uint32_t k = 0; k < CLSINIT_BUCKETS; k++)
      for (ClassInfoNode *n = ctx->hash[k]; n; n = n->next) n->entry = grown + (n->entry - ctx->table);
    ctx->table = grown;
    ctx->capacity = cap;
  }
  auto *node = static_cast<ClassInfoNode *>(arena(mi, ctx, sizeof(ClassInfoNode)));
  if (!node) return -1;
  ClassInfoEntry *e = &ctx->table[ctx->count];
  e->key1 = key1;
  e->key2 = key2;
  e->count = 1;
  e->id = int16_t(ctx->count);
  ctx->count++;
  node->entry = e;
  node->next = ctx->hash[bucket];
  ctx->hash[bucket] = node;
  return e->id;
}

int Clsinit_Init_Dataflow(minfo *mi, ClsinitCtx *ctx) { return walk(mi, ctx, false); }
void Clsinit_Iter_Dataflow_B(minfo *mi, ClsinitCtx *ctx) { iterate<1>(mi, ctx); }
void Clsinit_Iter_Dataflow_V(minfo *mi, ClsinitCtx *ctx) { iterate<2>(mi, ctx); }
void Clsinit_Final_Dataflow_B(minfo *mi, ClsinitCtx *ctx) { walk(mi, ctx, true); }
void Clsinit_Final_Dataflow_V(minfo *mi, ClsinitCtx *ctx) { walk(mi, ctx, true); }
void Dump_Clsinit_Dataflow_B(minfo *, ClsinitCtx *) {}
void Dump_Clsinit_Dataflow_V(minfo *, ClsinitCtx *) {}

int Is_empty_BitVec(const uint64_t *v, uint32_t count) {
  if (!v) return 1;
  for (uint32_t w = 0; w < set_words(count); w++)
    if (v[w]) return 0;
  return 1;
}

const char *Conv_bit_BitVec(uint32_t bits, const uint64_t *v) {
  static char text[CLSINIT_TABLE_MAX + CLSINIT_TABLE_MAX / 8 + 1];
  if (bits > CLSINIT_TABLE_MAX) bits = CLSINIT_TABLE_MAX;
  size_t n = 0;
  for (uint32_t i = 0; i < bits; i++) {
    text[n++] = (v[i >> 6] & fact_bit(int(i))) ? '1' : '0';
    if (i % 8 == 7) text[n++] = ' ';
  }
  text[n] = 0;
  return text;
}

int dataflow_Q_clsinitialize(minfo *mi, dfinfo *df) {
  if (!(mi->flags2 & MI2_CLINIT_CHECKS)) return 0;
  if (mi->crinfo && (mi->crinfo->options[1] & CRO1_NQCLSINIT)) return 0;
  df->arena.top = df->arena.size;
  df->flags |= DF_IN_PROGRESS;
  ClsinitCtx ctx{};
  ctx.df = df;
  ctx.capacity = CLSINIT_TABLE_START;
  ctx.bb = static_cast<ClsinitBB *>(arena(mi, &ctx, sizeof(ClsinitBB) * uint64_t(mi->n_bb)));
  ctx.table = static_cast<ClassInfoEntry *>(arena(mi, &ctx, sizeof(ClassInfoEntry) * CLSINIT_TABLE_START));
  ctx.hash = static_cast<ClassInfoNode **>(arena(mi, &ctx, sizeof(ClassInfoNode *) * CLSINIT_BUCKETS));
  if (!ctx.out_of_memory && CreateDFSforDFQuadruple(mi, df, &ctx.n_order, &ctx.order) && ctx.n_order) {
    memset(ctx.bb, 0, sizeof(ClsinitBB) * size_t(mi->n_bb));
    memset(ctx.hash, 0, sizeof(ClassInfoNode *) * CLSINIT_BUCKETS);
    const int joins = Clsinit_Init_Dataflow(mi, &ctx);
    bool repeated = false;
    for (uint32_t k = ctx.count; k-- > 0 && !repeated;) repeated = ctx.table[k].count > 1;
    if (joins && repeated && !ctx.out_of_memory) {
      if (ctx.count > 64) {
        Clsinit_Iter_Dataflow_V(mi, &ctx);
        if (!ctx.out_of_memory) Clsinit_Final_Dataflow_V(mi, &ctx);
      } else {
        Clsinit_Iter_Dataflow_B(mi, &ctx);
        if (!ctx.out_of_memory) Clsinit_Final_Dataflow_B(mi, &ctx);
      }
    }
  }
  df->flags &= ~DF_IN_PROGRESS;
  return 0;
}
