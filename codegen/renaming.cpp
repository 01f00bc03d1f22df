// Live-range renaming before register allocation: every symbolic register is split into the pieces
// that liveness across block edges ties together, each piece with a number of its own, and the
// block live sets are rewritten to the new numbering (live variables need not run again).
//
// A piece keeps the variable's own number while that number is free, else it takes the next number
// above all existing ones. Within one block every occurrence of a variable belongs to one piece.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/renaming.h"
#include "host/compile_stages.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

constexpr uint16_t NO_NAME = 0xffff;
constexpr uint32_t MAX_NAMES = 0xffff;  // names 0 .. 0xfffe; 0xffff means none
constexpr uint32_t MAX_REGISTERS = 1048;
constexpr uint32_t MAX_BLOCKS = 512;

bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }

// A block live set of `width` variables: the word in the slot, or the vector it addresses.
uint64_t *set_words(uint64_t &slot, uint32_t width) {
  return width <= 64 ? &slot : reinterpret_cast<uint64_t *>(slot);
}
constexpr uint64_t bit_of(uint32_t v) { return 0x8000000000000000ull >> (v & 63); }

template <typename Fn>
void for_each_member(uint64_t &slot, uint32_t width, Fn fn) {
  const uint64_t *s = set_words(slot, width);
  if (!s) return;
  const uint32_t words = (width + 63) / 64;
  for (uint32_t w = 0; w < words; w++) {
    uint64_t bits = s[w];
    while (bits) {
      const int j = __builtin_clzll(bits);
      bits &= ~(0x8000000000000000ull >> j);
      const uint32_t v = w * 64 + uint32_t(j);
      if (v < width) fn(v);
    }
  }
}

bool has_member(uint64_t &slot, uint32_t width, uint32_t v) {
  const uint64_t *s = set_words(slot, width);
  return s && v < width && (s[v >> 6] & bit_of(v));
}

// fn(register halfword) for each register source of q: the source slots, or the nodes of its
// operand list.
template <typename Fn>
void for_each_source(cattr *q, Fn fn) {
  const unsigned n = q->oflags & OF_NSRC_MASK;
  if (n == 3) {
    for (oprand_node *node = quad_oprand_head(q); node; node = node->next)
      if (is_register(node->kind)) fn(node->value);
    return;
  }
  if (n >= 1 && is_register(q->slot[1].kind)) fn(q->slot[1].reg);
  if (n >= 2 && is_register(q->slot[2].kind)) fn(q->slot[2].reg);
}

template <typename Fn>
void for_each_register(cattr *q, Fn fn) {
  for_each_source(q, fn);
  if (is_register(q->slot[0].kind)) fn(q->slot[0].reg);
}

struct Renamer {
  minfo *mi;
  w_pool_ctrl *pool;
  uint32_t n;         // symbolic registers on entry
  uint32_t width;     // variables of the live sets on entry
  uint32_t n_blocks;  // blocks with names: 0 .. n_bb - 2
  uint32_t arg_slots;
  uint16_t *name;     // name[b * n + v]
  uint64_t *taken;    // one bit per number
  uint16_t *alias;    // union-find over names, made at the first merge
  uint32_t next;
  bool overflow;      // more names than 16 bits hold

  uint16_t &name_at(uint32_t b, uint32_t v) { return name[uint64_t(b) * n + v]; }
  bool is_taken(uint32_t x) const { return (taken[x >> 6] >> (x & 63)) & 1; }
  void take(uint32_t x) { taken[x >> 6] |= 1ull << (x & 63); }
  // An argument beyond the eighth lives in the caller's frame by its number; once a method has
  // such arguments the register allocator gives every argument slot its word there as its home,
  // so that then every argument slot keeps its number.
  bool frame_argument(uint32_t v) const { return arg_slots > 8 && v < arg_slots; }

  uint16_t fresh() {
    if (next >= MAX_NAMES) {
      overflow = true;
      return 0;
    }
    return uint16_t(next++);
  }
  // The number of a new piece of v: v itself while free, else the next number.
  uint16_t new_name(uint32_t v) {
    if (!is_taken(v)) {
      take(v);
      return uint16_t(v);
    }
    return fresh();
  }

  uint16_t find(uint16_t x) const {
    if (!alias) return x;
    while (alias[x] != x) x = alias[x];
    return x;
  }
  // Joins the groups of two names; the smaller representative stands for both.
  bool merge(uint16_t a, uint16_t b) {
    if (!alias) {
      alias = static_cast<uint16_t *>(jit_wmem_alloc(0, pool, sizeof(uint16_t) * (MAX_NAMES + 1)));
      if (!alias) return false;
      for (uint32_t x = 0; x <= MAX_NAMES; x++) alias[x] = uint16_t(x);
    }
    const uint16_t ra = find(a), rb = find(b);
    if (ra < rb) alias[rb] = ra;
    else if (rb < ra) alias[ra] = rb;
    return true;
  }

  // Variable v is live across the edge from block b into block s.
  bool link(uint32_t b, uint32_t s, uint32_t v) {
    uint16_t &a = name_at(b, v);
    uint16_t &c = name_at(s, v);
    if (frame_argument(v)) {
      take(v);
      a = c = uint16_t(v);
      return true;
    }
    if (a == NO_NAME && c == NO_NAME) {
      a = c = new_name(v);
    } else if (a == NO_NAME) {
      a = c;
    } else if (c == NO_NAME) {
      c = a;
    } else if (a != c) {
      const uint16_t low = a < c ? a : c, high = a < c ? c : a;
      a = c = low;
      if (!merge(low, high)) return false;
    }
    return true;
  }
};

// Blocks without code stay in the graph: liveness passes through them.
bbattr *block_at(const minfo *mi, int64_t id) {
  if (id <= 0 || uint64_t(id) >= mi->n_bb) return nullptr;
  return mi->bbattr[id];
}

// The catch frame of a try region; a frame with a negative count repeats the one before it.
const CatchFrameT *region_frame(const minfo *mi, int32_t region) {
  if (!mi->catchframe || region < 0 || uint32_t(region) >= mi->n_catchframe) return nullptr;
  while (region > 0 && mi->catchframe[region].count < 0) region--;
  return &mi->catchframe[region];
}

// fn(handler block id) for the handlers an exception in block b reaches, as live variables took
// them: the handlers of b's catch frame, from the last to the first, when it kept sets per try
// region, else every handler (a record naming no handler entry also stands for every handler).
template <typename Fn>
bool for_each_handler(const minfo *mi, const bbattr *b, Fn fn) {
  auto all = [&] {
    for (uint32_t k = mi->n_ehandler; k-- > 0;)
      if (!fn(mi->ehandler[k].handler)) return false;
    return true;
  };
  const CatchFrameT *f = mi->ehuse_by_region ? region_frame(mi, b->try_region) : nullptr;
  if (!f) return all();
  for (int32_t k = f->count; k-- > 0;) {
    const uint64_t h = f->records[k].handler;
    if (h < mi->n_ehandler) {
      if (!fn(mi->ehandler[h].handler)) return false;
    } else if (!all()) {
      return false;
    }
  }
  return true;
}

// Blocks of the depth-first order that renaming rewrites: from the second entry to the one before
// last.
template <typename Fn>
bool for_each_listed_block(const minfo *mi, Fn fn) {
  for (uint32_t k = 1; k + 1 < mi->n_dfs; k++) {
    const uint32_t id = mi->dfs[k];
    bbattr *b = block_at(mi, id);
    if (b && id + 1 < mi->n_bb && !fn(id, b)) return false;
  }
  return true;
}

bool skipped(const minfo *mi) {
  const uint32_t n = mi->nlocals;
  if (mi->n_jsr > 0 || n == 0 || n > MAX_REGISTERS || mi->n_bb > MAX_BLOCKS || mi->n_bb < 2) return true;
  // Every register operand of the rewritten blocks must name a variable of the live sets.
  bool outside = false;
  for_each_listed_block(mi, [&](uint32_t, bbattr *b) {
    for (uint32_t i = 0; i < b->n_cattr && !outside; i++) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      for_each_register(q, [&](uint16_t r) { outside |= r >= n; });
    }
    return !outside;
  });
  return outside;
}

// 1. In a transfer-entry compile the variables live at the transfer block keep their numbers.
void keep_transfer_block(Renamer &R) {
  minfo *mi = R.mi;
  if (!(mi->flags & MI_XFER) || mi->n_bb < 2) return;
  const bbattr *entry = mi->bbattr[0];
  for (uint32_t j = 0; entry && j < entry->n_succ; j++) {
    bbattr *t = block_at(mi, entry->succ[j]);
    if (!t || !(t->flags2 & BB2_XFER_BLOCK) || t->id + 1 >= mi->n_bb) continue;
    for_each_member(t->live_in, R.width, [&](uint32_t v) {
      R.take(v);
      R.name_at(t->id, v) = uint16_t(v);
    });
    bbattr *after = t->n_succ ? block_at(mi, t->succ[0]) : nullptr;
    for_each_member(t->live_out, R.width, [&](uint32_t v) {
      R.take(v);
      R.name_at(t->id, v) = uint16_t(v);
      if (after && after->id + 1 < mi->n_bb) R.name_at(after->id, v) = uint16_t(v);
    });
    return;
  }
}

// The variables live into the method's first block are the incoming arguments, which the register
// allocator finds by their numbers: they keep them there.
void keep_arguments(Renamer &R) {
  minfo *mi = R.mi;
  const bbattr *entry = mi->bbattr[0];
  bbattr *first = entry && entry->n_succ ? block_at(mi, entry->succ[0]) : nullptr;
  if (!first || first->id + 1 >= mi->n_bb) return;
  for_each_member(first->live_in, R.width, [&](uint32_t v) {
    R.take(v);
    R.name_at(first->id, v) = uint16_t(v);
  });
}

// 2. Pieces are linked along successor edges and exception edges into handlers.
bool link_pieces(Renamer &R) {
  minfo *mi = R.mi;
  return for_each_listed_block(mi, [&](uint32_t id, bbattr *b) {
    for (uint32_t j = 0; j < b->n_succ; j++) {
      bbattr *s = block_at(mi, b->succ[j]);
      if (!s || s->id + 1 >= mi->n_bb) continue;
      bool ok = true;
      for_each_member(b->live_out, R.width, [&](uint32_t v) {
        if (ok && has_member(s->live_in, R.width, v)) ok = R.link(id, s->id, v);
      });
      if (!ok) return false;
    }
    if ((b->flags & BB_IN_TRY) && mi->n_ehandler) {
      return for_each_handler(mi, b, [&](uint32_t h) {
        bbattr *hb = block_at(mi, h);
        if (!hb || h + 1 >= mi->n_bb) return true;
        bool ok = true;
        for_each_member(hb->live_in, R.width, [&](uint32_t v) {
          if (ok) ok = R.link(id, h, v);
        });
        return ok;
      });
    }
    return !R.overflow;
  });
}

// Variables live in a block that no linked edge named (the block is reached only from the entry
// pad, or from nothing that is emitted) and sources read before any definition in their block get
// a name as a new piece, so that no operand or live-set member is left without one.
void name_unlinked(Renamer &R, uint32_t *defined_in) {
  minfo *mi = R.mi;
  for_each_listed_block(mi, [&](uint32_t id, bbattr *b) {
    auto name_member = [&](uint32_t v) {
      if (v >= R.n) return;
      uint16_t &x = R.name_at(id, v);
      if (x != NO_NAME) return;
      if (R.frame_argument(v)) {
        R.take(v);
        x = uint16_t(v);
      } else {
        x = R.new_name(v);
      }
    };
    for_each_member(b->live_in, R.width, name_member);
    for_each_member(b->live_out, R.width, name_member);
    const uint32_t stamp = id + 1;
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      for_each_source(q, [&](uint16_t r) {
        if (defined_in[r] != stamp) name_member(r);
      });
      if (is_register(q->slot[0].kind)) defined_in[q->slot[0].reg] = stamp;
    }
    return true;
  });
}

// 3a. A block's live set under the new numbering.
void rebuild_set(Renamer &R, uint32_t id, uint64_t &slot, uint64_t *fresh_vector, uint32_t width) {
  uint64_t word = 0;
  uint64_t *out = width <= 64 ? &word : fresh_vector;
  for_each_member(slot, R.width, [&](uint32_t v) {
    const uint16_t x = R.find(R.name_at(id, v));
    out[x >> 6] |= bit_of(x);
  });
  slot = width <= 64 ? word : reinterpret_cast<uint64_t>(fresh_vector);
}

// 3b. The block's quadruples under the new numbering.
void rewrite_block(Renamer &R, uint32_t id, bbattr *b) {
  for (uint32_t i = 0; i < b->n_cattr; i++) {
    cattr *q = b->cattr[i];
    if (!q || (q->oflags & OF_REMOVED)) continue;
    auto source = [&](uint16_t &r) { r = R.find(R.name_at(id, r)); };
    const unsigned n = q->oflags & OF_NSRC_MASK;
    if (n == 3) {
      for (oprand_node *node = quad_oprand_head(q); node; node = node->next)
        if (is_register(node->kind)) source(node->value);
    } else {
      if (n >= 1 && is_register(q->slot[1].kind)) source(q->slot[1].reg);
      if (n >= 2 && is_register(q->slot[2].kind)) source(q->slot[2].reg);
    }
    opnd &d = q->slot[0];
    if (!is_register(d.kind)) continue;
    uint16_t &x = R.name_at(id, d.reg);
    if (x == NO_NAME) {
      if (R.frame_argument(d.reg)) {
        R.take(d.reg);
        x = d.reg;
      } else if (!R.is_taken(d.reg)) {
        R.take(d.reg);
        x = d.reg;
      } else if (R.next >= MAX_NAMES) {
        x = d.reg;
      } else {
        x = uint16_t(R.next++);
      }
    }
    d.reg = R.find(x);
  }
}

#ifndef NDEBUG
void check_no_unnamed(const minfo *mi) {
  for_each_listed_block(mi, [&](uint32_t, bbattr *b) {
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      for_each_register(q, [&](uint16_t r) {
        if (r == NO_NAME || r >= mi->nlocals) {
          fprintf(stderr, "renaming: block %u quadruple %u names register %u of %u\n", b->id, i,
                  unsigned(r), unsigned(mi->nlocals));
          abort();
        }
      });
    }
    return true;
  });
}
#endif

}  // namespace

uint32_t live_set_width(const minfo *mi) { return mi->live_vars ? mi->live_vars : mi->nlocals; }

void renaming(minfo *mi) {
  if (skipped(mi)) return;
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) return;
  Renamer R{};
  R.mi = mi;
  R.pool = pool;
  R.n = mi->nlocals;
  R.width = live_set_width(mi);
  R.n_blocks = mi->n_bb - 1;
  R.arg_slots = mi->mb ? mi->mb->args_size : 0;
  R.next = R.n;
  const uint64_t names = uint64_t(R.n_blocks) * R.n;
  R.name = static_cast<uint16_t *>(jit_wmem_alloc(0, pool, sizeof(uint16_t) * names));
  R.taken = static_cast<uint64_t *>(jit_wmem_alloc(0, pool, 8 * ((MAX_NAMES + 64) / 64)));
  auto *defined_in = static_cast<uint32_t *>(jit_wmem_alloc(0, pool, sizeof(uint32_t) * R.n));
  if (!R.name || !R.taken || !defined_in || R.width != R.n) {
    jit_wmem_free(pool);
    return;
  }
  memset(R.name, 0xff, sizeof(uint16_t) * names);
  memset(R.taken, 0, 8 * ((MAX_NAMES + 64) / 64));
  memset(defined_in, 0, sizeof(uint32_t) * R.n);

  keep_transfer_block(R);
  keep_arguments(R);
  if (!link_pieces(R) || R.overflow) {
    jit_wmem_free(pool);
    return;
  }
  name_unlinked(R, defined_in);
  if (R.overflow) {
    jit_wmem_free(pool);
    return;
  }

  // 3. Install: new live sets when the numbering grew, then the quadruples.
  const bool changed = R.next != R.n;
  const uint32_t width = R.next;
  uint64_t *vectors = nullptr;
  const uint32_t words = (width + 63) / 64;
  if (changed && width > 64) {
    const uint64_t bytes = 8 * uint64_t(words) * 2 * R.n_blocks;
    vectors = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem, bytes));
    if (!vectors) {
      jit_wmem_free(pool);
      return;
    }
    memset(vectors, 0, bytes);
  }
  if (changed) {
    // Blocks outside the rewritten list get empty sets of the new form.
    for (uint32_t id = 0; id < R.n_blocks; id++) {
      bbattr *b = mi->bbattr[id];
      if (!b) continue;
      bool listed = false;
      for (uint32_t k = 1; k + 1 < mi->n_dfs && !listed; k++) listed = mi->dfs[k] == id;
      if (listed && block_at(mi, id)) continue;
      b->live_in = width > 64 ? reinterpret_cast<uint64_t>(vectors + 2 * uint64_t(words) * id) : 0;
      b->live_out = width > 64 ? reinterpret_cast<uint64_t>(vectors + (2 * uint64_t(id) + 1) * words) : 0;
    }
  }
  mi->live_vars = width;
  for_each_listed_block(mi, [&](uint32_t id, bbattr *b) {
    if (changed) {
      rebuild_set(R, id, b->live_in, vectors ? vectors + 2 * uint64_t(words) * id : nullptr, width);
      rebuild_set(R, id, b->live_out, vectors ? vectors + (2 * uint64_t(id) + 1) * words : nullptr, width);
    }
    rewrite_block(R, id, b);
    return true;
  });
  mi->nlocals = uint16_t(R.next);
  jit_wmem_free(pool);
#ifndef NDEBUG
  check_no_unnamed(mi);
#endif
}
