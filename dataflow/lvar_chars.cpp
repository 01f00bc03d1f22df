// Local-variable characteristics and type splitting: which variables hold the method's own
// bytecode locals and which are short-lived compiler variables (read by copy propagation), and the
// split of a compiler variable used as a reference and as a value of another type.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/copypropa.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t CRO1_NSHRINKLVAR = 1u << 5;  // crinfo.options[1]
constexpr uint8_t KIND_REF_REG = 0x21;
// Type splitting keeps every method within the one-word form of the dataflow passes.
constexpr uint32_t kSplitMaxVars = 57;
constexpr uint32_t kSplitLastNumber = 56;

uint32_t method_locals(const minfo *mi) { return mi->mb ? mi->mb->nlocals : 0; }
uint32_t words_of(uint32_t width) { return (width + 63) / 64; }

uint64_t *new_set(minfo *mi, uint32_t width) {
  if (width == 0) return nullptr;
  auto *s = static_cast<uint64_t *>(jit_wmem_alloc(1, mi->wmem, sizeof(uint64_t) * words_of(width)));
  memset(s, 0, sizeof(uint64_t) * words_of(width));
  return s;
}
void add(uint64_t *s, uint32_t width, uint32_t v) {
  if (s && v < width) s[v >> 6] |= uint64_t(1) << (v & 63);
}
void remove(uint64_t *s, uint32_t width, uint32_t v) {
  if (s && v < width) s[v >> 6] &= ~(uint64_t(1) << (v & 63));
}

// The local-variable map applies when it is in use, exists, covers `need` locals and the request
// did not save NSHRINKLVAR.
bool map_applies(const minfo *mi, const dfinfo *df, uint32_t need) {
  const bool nshrink = mi->crinfo && (mi->crinfo->options[1] & CRO1_NSHRINKLVAR);
  return (df->flags & DF_LVAR_MAP) && mi->lvar_map && mi->lvar_map_count >= need && !nshrink;
}

// Calls f(destination register) for every entry copy: a local copy in block 1 into a register from
// a source whose register halfword's low byte names a bytecode local.
template <typename F>
void for_entry_copies(minfo *mi, F f) {
  if (mi->n_bb < 2 || !mi->bbattr[1] || (mi->bbattr[1]->flags & BB_DELETED)) return;
  const uint32_t a = method_locals(mi);
  const bbattr *bb = mi->bbattr[1];
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *q = bb->cattr[i];
    if ((q->oflags & OF_REMOVED) || !(opc_info_quadruple[cattr_opcode(q)] & OPI_LOCAL_COPY)) continue;
    if (quad_kind_form(q->slot[0].kind) != QF_REG) continue;
    if ((uint32_t)(q->slot[1].reg & 0xff) < a) f(q->slot[0].reg);
  }
}

}  // namespace

bool lvar_in_set(const uint64_t *set, uint32_t width, uint32_t v) {
  return set && v < width && (set[v >> 6] >> (v & 63) & 1);
}

void Initialize_lvar_orig_bytecode(minfo *mi, dfinfo *df) {
  const uint32_t w = mi->nlocals;
  const uint32_t a = method_locals(mi);
  df->orig_lvars_width = w;
  df->orig_lvars = new_set(mi, w);
  if (w == 0) return;
  uint64_t *s = df->orig_lvars;
  if (map_applies(mi, df, a)) {
    for (int64_t k = (int64_t)a - 1; k >= 0; k--) {
      const int32_t e = (int32_t)mi->lvar_map[k];
      if (e >= 0) add(s, w, (uint32_t)e);
    }
  } else {
    for (uint32_t v = 0; v < w && v < a; v++) add(s, w, v);
  }
  for_entry_copies(mi, [&](uint32_t d) { add(s, w, d); });
}

void Initialize_short_lifetime_lvar(minfo *mi, dfinfo *df) {
  const uint32_t w = mi->nlocals;
  if (w < 1) {
    df->short_lvars = nullptr;
    df->short_lvars_width = w;
    return;
  }
  const uint64_t *prev = df->short_lvars;
  const uint32_t prev_width = df->short_lvars_width;
  uint64_t *s = new_set(mi, w);
  if (map_applies(mi, df, w)) {
    // The previous set carries over through the map.
    for (int64_t k = (int64_t)w - 1; k >= 0; k--) {
      const int32_t e = (int32_t)mi->lvar_map[k];
      if (e >= 0 && lvar_in_set(prev, prev_width, (uint32_t)e)) add(s, w, (uint32_t)e);
    }
  } else {
    for (uint32_t v = mi->short_lvar_base; v < w; v++) add(s, w, v);
  }
  for_entry_copies(mi, [&](uint32_t d) { remove(s, w, d); });
  df->short_lvars = s;
  df->short_lvars_width = w;
}

void Initialize_lvar_characteristics(minfo *mi, dfinfo *df) {
  Initialize_lvar_orig_bytecode(mi, df);
  Initialize_short_lifetime_lvar(mi, df);
}

int IncludeSpecializedData(minfo *, CopypropaInfoT *) { return 0; }

// ---------------------------------------------------------------------------------------------
// Type splitting.

namespace {

struct RefUse {
  cattr **slot;
  RefUse *next;
};

struct Split {
  minfo *mi;
  dfinfo *df;
  uint32_t w, a;
  uint64_t *r, *n, *c;  // reference occurrences, other occurrences, reference first sources of moves
  RefUse **uses;        // per variable: the quadruples where it occurs with reference type
  cattr **at;           // the quadruple being scanned

  void occurrence(uint16_t kind, uint16_t reg) {
    if (quad_kind_form(kind) != QF_REG) return;
    const uint32_t v = reg;
    if (v < a || v >= w) return;
    if (quad_kind_type(kind) == QT_REF) {
      add(r, w, v);
      if (!uses[v] || uses[v]->slot != at) {
        auto *u = static_cast<RefUse *>(dataflow_arena_alloc(mi, df, sizeof(RefUse)));
        if (!u) u = static_cast<RefUse *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(RefUse)));
        u->slot = at;
        u->next = uses[v];
        uses[v] = u;
      }
    } else {
      add(n, w, v);
    }
  }
};

void renumber(cattr *q, uint32_t v, uint32_t nv) {
  auto fix = [&](uint16_t kind, uint16_t *reg) {
    if ((uint8_t)kind == KIND_REF_REG && *reg == v) *reg = (uint16_t)nv;
  };
  fix(q->slot[0].kind, &q->slot[0].reg);
  if ((q->oflags & OF_NSRC_MASK) == 3) {
    for (oprand_node *n = quad_oprand_head(q); n; n = n->next) fix(n->kind, &n->value);
  } else {
    fix(q->slot[1].kind, &q->slot[1].reg);
    fix(q->slot[2].kind, &q->slot[2].reg);
  }
}

}  // namespace

int rename_local_variables(minfo *mi, dfinfo *df) {
  const uint32_t w = mi->nlocals;
  if (w > kSplitMaxVars) return 0;
  if (optionsSet[0] && (queryOption("NQCOPYPROPA") || queryOption("NRENAMING"))) return 0;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  Split s{mi, df, w, method_locals(mi), new_set(mi, w), new_set(mi, w), new_set(mi, w), nullptr, nullptr};
  s.uses = static_cast<RefUse **>(jit_wmem_alloc(1, mi->wmem, sizeof(RefUse *) * (w ? w : 1)));
  memset(s.uses, 0, sizeof(RefUse *) * (w ? w : 1));

  for (int64_t b = (int64_t)mi->n_bb - 2; b >= 1; b--) {
    bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED) || bb->n_cattr == 0) continue;
    for (int64_t i = (int64_t)bb->n_cattr - 1; i >= 0; i--) {
      cattr *q = bb->cattr[i];
      if (q->oflags & OF_REMOVED) continue;
      s.at = &bb->cattr[i];
      s.occurrence(q->slot[0].kind, q->slot[0].reg);
      const unsigned ns = q->oflags & OF_NSRC_MASK;
      if (ns == 3) {
        for (oprand_node *n = quad_oprand_head(q); n; n = n->next) s.occurrence(n->kind, n->value);
        continue;
      }
      if (ns >= 1) s.occurrence(q->slot[1].kind, q->slot[1].reg);
      if ((opc_info_quadruple[cattr_opcode(q)] & OPI_COPY) && (uint8_t)q->slot[1].kind == KIND_REF_REG)
        add(s.c, w, q->slot[1].reg);
      if (ns >= 2) s.occurrence(q->slot[2].kind, q->slot[2].reg);
    }
  }

  uint32_t split = 0;
  for (uint32_t v = s.a; v < w; v++) {
    if (!(lvar_in_set(s.r, w, v) && lvar_in_set(s.n, w, v) && lvar_in_set(s.c, w, v))) continue;
    const uint32_t nv = w + split;
    split++;
    for (RefUse *u = s.uses[v]; u; u = u->next) renumber(*u->slot, v, nv);
    if (nv > kSplitLastNumber) break;
  }
  if (split) {
    mi->nlocals = (uint16_t)(w + split);
    df->flags |= DF_WANT_COPYPROPA;
  }
  df->flags &= ~DF_IN_PROGRESS;
  return (int)split;
}
