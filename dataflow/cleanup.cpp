// The chain-driven clean-up (cleanup.h): the driver, the mark walk, the deletion of new arrays,
// the sweep and loop deletion.
#include "dataflow/cleanup.h"

#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/memcopy.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/block_edge.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "runtime/xfer.h"

namespace {

constexpr uint32_t kSavedNQUD_DU = 1u << 17;  // crinfo.options[1]
constexpr uint32_t kRootProperties = OPI_WRITES_MEMORY | OPI_LEAVES_METHOD | OPI_TRANSFER | OPI_ARG_COPY |
                                     OPI_BOUNDARY_COPY | OPI_MONITOR;  // 0x880078
constexpr uint32_t kLoopEffects = OPI_WRITES_MEMORY | OPI_LEAVES_METHOD | OPI_ARG_COPY | OPI_BOUNDARY_COPY;  // 0x80058
static_assert(kRootProperties == 0x880078 && kLoopEffects == 0x80058);

bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
bool is_pad(const bbattr *bb) { return (bb->flags & BB_DELETED) != 0; }
bool is_register(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }
bool is_small_imm(uint16_t kind) { return quad_kind_form(kind) == QF_IMM; }
uint32_t inline_position(uint64_t chain) { return uint32_t(chain >> 32); }
uint32_t pos_block(uint32_t p) { return p >> 16; }
uint32_t pos_index(uint32_t p) { return p & 0xffff; }
oprand_node *operand_list(const cattr *q) {
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}
// The quadruple at a position (null for block 0, a position outside the tables, a pad block).
cattr *quad_at(minfo *mi, uint32_t p, bbattr **bb_out = nullptr) {
  const uint32_t b = pos_block(p), i = pos_index(p);
  if (b == 0 || b >= mi->n_bb) return nullptr;
  bbattr *bb = mi->bbattr[b];
  if (!bb || is_pad(bb) || i >= bb->n_cattr) return nullptr;
  if (bb_out) *bb_out = bb;
  return bb->cattr[i];
}

// fn(position) for each position of a chain word.
template <typename Fn>
void each_position(uint64_t chain, bool is_inline, Fn fn) {
  if (chain == 0) return;
  if (is_inline) {
    fn(inline_position(chain));
    return;
  }
  for (const VARREF *n = reinterpret_cast<const VARREF *>(chain); n; n = n->next) fn(n->position);
}

// fn(chain word, inline) for the UD chain of each source of q by its source count (the second
// source before the first).
template <typename Fn>
void each_source_chain(const cattr *q, Fn fn) {
  switch (q->oflags & OF_NSRC_MASK) {
    case 1:
      fn(q->slot[1].value, (q->slot[1].kind & OPND_INLINE_CHAIN) != 0);
      break;
    case 2:
      fn(q->slot[2].value, (q->slot[2].kind & OPND_INLINE_CHAIN) != 0);
      fn(q->slot[1].value, (q->slot[1].kind & OPND_INLINE_CHAIN) != 0);
      break;
    case 3:
      for (const oprand_node *n = operand_list(q); n; n = n->next) fn(n->value64, (n->kind & OPND_INLINE_CHAIN) != 0);
      break;
    default:
      break;
  }
}

// The one quadruple-table entry of a use-def chain (inline, from a block other than 0).
cattr **definition(minfo *mi, uint16_t kind, uint64_t chain, bbattr **bb_out = nullptr) {
  if (!(kind & OPND_INLINE_CHAIN) || chain == 0) return nullptr;
  const uint32_t p = inline_position(chain);
  bbattr *bb;
  if (!quad_at(mi, p, &bb)) return nullptr;
  if (bb_out) *bb_out = bb;
  return &bb->cattr[pos_index(p)];
}

// The block a successor id names.
uint32_t succ_id(int32_t s) { return uint32_t(s < 0 ? -s : s); }

// ---------------------------------------------------------------------------------------------
// The run.

struct Run {
  minfo *mi;
  dfinfo *df;
  CleanupMarksT marks;
  uint32_t n_marks;      // mark bytes in all
  uint64_t *candidates;  // per loop: bit 1 << (63 - level) while nothing at that level is needed outside
  uint32_t n_candidates;
  uint32_t n_order;
  uint32_t *order;
  bool handlers;

  void mark_walk();
  void new_array(bbattr *bb, uint32_t i);
  void sweep();
  bool loop_bookkeeping(bbattr *bb, uint32_t i, int32_t loop, int32_t level);
  void fold(bbattr *bb, uint32_t i);
  void size_check(bbattr *bb, uint32_t i);
  bool delete_a_loop();
};

bool root(const Run &r, const cattr *q, unsigned op_before) {
  return r.handlers || quad_may_raise(q) || (opc_info_quadruple[op_before] & kRootProperties) ||
         op_before == OPC_PINDOWN || op_before == OPC_IMOVE;
}

void Run::mark_walk() {
  for (uint32_t k = n_order; k-- > 0;) {
    const uint32_t b = order[k];
    if (b >= mi->n_bb || !marks.table[b]) continue;
    bbattr *bb = mi->bbattr[b];
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      switch (op) {
        case OPC_NEWARRAY: case OPC_ANEWARRAY:
          new_array(bb, i);
          break;
        case OPC_VINVOKE:
          if (is_System_arraycopy_call(mi, q)) TransformMEMCOPY(mi, bb, &bb->cattr[i]);
          else cleanup_rewrite(mi, df, bb, i);
          break;
        case OPC_MEMCOPY:
          AnalyzeMEMCOPY_ArgsDifferent(mi, bb, &bb->cattr[i]);
          AnalyzeMEMCOPY_ArgsPositive(mi, bb, &bb->cattr[i]);
          break;
        case OPC_LOP15: case OPC_IOP1: case OPC_IASTORE: case OPC_EASTORE: case OPC_CHECKCAST:
        case OPC_ARRAYLENGTH: case OPC_CLASSTYPECHECK: case OPC_ICMOVE_A: case OPC_ICMOVE_I:
          cleanup_rewrite(mi, df, bb, i);
          break;
        default:
          break;
      }
      if (i >= bb->n_cattr) continue;
      q = bb->cattr[i];
      if (removed(q) || marks.table[b][i]) continue;
      if (root(*this, q, op)) PropagateLiveInfo(mi, &marks, b, i, 1);
    }
  }
}

// A new array of a constant length goes with its uses when every one of them can.
void Run::new_array(bbattr *bb, uint32_t i) {
  cattr **slot = &bb->cattr[i];
  cattr *q = *slot;
  if (!is_small_imm(q->slot[1].kind) || (q->word0 & CA_UNRESOLVED)) return;
  const uint32_t length = q->slot[1].reg;
  const opnd &d = q->slot[0];
  if (d.value != 0) {
    bool all = true;
    if (d.kind & OPND_INLINE_CHAIN) {
      const uint32_t use = inline_position(d.value);
      all = IsDeleteNewarrayUse(mi, &use, length, slot) != 0;
    } else {
      for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n && all; n = n->next)
        all = IsDeleteNewarrayUse(mi, &n->position, length, slot) != 0;
    }
    if (!all) return;
    // The chain changes while its uses go: walk a copy of its positions.
    uint32_t uses[64];
    uint32_t n_uses = 0;
    bool many = false;
    each_position(d.value, (d.kind & OPND_INLINE_CHAIN) != 0, [&](uint32_t p) {
      if (n_uses < 64) uses[n_uses++] = p;
      else many = true;
    });
    if (many) return;
    for (uint32_t k = 0; k < n_uses; k++) DeleteNewarrayUse(mi, &uses[k], length, slot);
  }
  ChangeNOP(mi, bb->id, int32_t(i));
}

// ---------------------------------------------------------------------------------------------
// The sweep.

// The loop bookkeeping of q (loop number `loop`, level `level`, the bit still set). False when q
// was deleted.
bool Run::loop_bookkeeping(bbattr *bb, uint32_t i, int32_t loop, int32_t level) {
  cattr *q = bb->cattr[i];
  uint64_t &set = candidates[loop];
  const uint64_t bit = uint64_t(1) << (63 - level);
  const unsigned op = cattr_opcode(q);
  if (quad_may_raise(q) || (opc_info_quadruple[op] & kLoopEffects)) {
    set &= ~bit;
    return true;
  }
  opnd &d = q->slot[0];
  if (!is_register(d.kind) || d.value == 0) return true;
  auto inside = [&](uint32_t p) {
    const uint32_t b = pos_block(p);
    if (b >= mi->n_bb) return false;
    const bbattr *u = mi->bbattr[b];
    return (u->flags & BB_LOOP) && u->loop_index == loop && u->level_index <= level;
  };
  auto in_pad = [&](uint32_t p) {
    const uint32_t b = pos_block(p);
    return b < mi->n_bb && is_pad(mi->bbattr[b]);
  };
  if (d.kind & OPND_INLINE_CHAIN) {
    const uint32_t use = inline_position(d.value);
    if (in_pad(use)) {
      // The one use is gone with its block.
      if (opc_info_quadruple[op] & kRootProperties) {
        d.kind &= 0xff00;
        d.reg = OPND_REG_NONE;
        d.value = 0;
        return true;
      }
      ChangeNOP(mi, bb->id, int32_t(i));
      return false;
    }
    if (!inside(use)) set &= ~bit;
    return true;
  }
  // A list: entries in pad blocks are unlinked as the walk goes.
  VARREF **link = reinterpret_cast<VARREF **>(&d.value);
  while (*link) {
    VARREF *n = *link;
    if (in_pad(n->position)) {
      *link = n->next;
      continue;
    }
    if (!inside(n->position)) {
      set &= ~bit;
      break;
    }
    link = &n->next;
  }
  if (d.value && !reinterpret_cast<VARREF *>(d.value)->next) {
    // A list left with one node takes the inline form.
    const uint32_t p = reinterpret_cast<VARREF *>(d.value)->position;
    d.value = uint64_t(p) << 32;
    d.kind |= OPND_INLINE_CHAIN;
  }
  return true;
}

// t = a op b directly followed by the move x = t, t read nowhere else: a op b is written to x.
void Run::fold(bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  opnd &d = q->slot[0];
  const unsigned op = cattr_opcode(q);
  if (!is_register(d.kind) || !(d.kind & OPND_INLINE_CHAIN) || d.value == 0) return;
  if ((opc_info_quadruple[op] & OPI_LOCAL_COPY) || op == OPC_DIV_REM || op == OPC_JSR) return;
  const uint32_t use = inline_position(d.value);
  if (pos_block(use) != bb->id) return;
  cattr **next = i + 1 < bb->n_cattr ? SkipNopForward(&bb->cattr[i + 1], &bb->cattr[bb->n_cattr - 1]) : nullptr;
  if (!next || uint32_t(next - bb->cattr) != pos_index(use)) return;
  cattr *m = *next;
  const opnd &md = m->slot[0];
  if (!(opc_info_quadruple[cattr_opcode(m)] & OPI_COPY) || (m->oflags & OF_NSRC_MASK) != 1) return;
  if (!is_register(md.kind) || !is_register(m->slot[1].kind)) return;
  const uint8_t t = quad_kind_type(m->slot[1].kind);
  if (t != quad_kind_type(md.kind) || quad_kind_type(d.kind) != t) return;
  if (m->slot[1].reg != d.reg) return;
  const uint32_t mi_index = uint32_t(next - bb->cattr);
  d = md;
  MoveDUChainEntry(mi, &d.value, d.kind & OPND_INLINE_CHAIN, uint16_t(bb->id), uint16_t(mi_index),
                   uint16_t(bb->id), uint16_t(i));
  // The move's destination chain now belongs to q: the move is emptied without touching it.
  m->slot[0].value = 0;
  ChangeNOP(mi, bb->id, int32_t(mi_index));
}

// A size check that constants prove.
void Run::size_check(bbattr *bb, uint32_t i) {
  cattr *q = bb->cattr[i];
  const opnd &index = q->slot[1], &length = q->slot[2];
  if (!is_small_imm(length.kind)) return;
  const uint32_t n = length.reg;
  bool proven = false;
  if (is_small_imm(index.kind)) {
    proven = index.reg < n;
  } else if (is_register(index.kind)) {
    if (cattr **def = definition(mi, index.kind, index.value)) {
      const cattr *a = *def;
      proven = cattr_opcode(a) == OPC_IOP2 && a->subop_h0 == OPB_AND && (a->oflags & OF_NSRC_MASK) == 2 &&
               is_small_imm(a->slot[2].kind) && a->slot[2].reg < n;
    }
  }
  if (proven) ChangeNOP(mi, bb->id, int32_t(i));
}

void Run::sweep() {
  for (uint32_t l = 0; l < n_candidates; l++)
    candidates[l] = (mi->linfo[l]->flags & LI_FLAT) ? 0 : ~uint64_t(0);
  for (uint32_t b = mi->n_bb; b-- > 0;) {
    uint8_t *slice = marks.table[b];
    if (!slice) continue;
    bbattr *bb = mi->bbattr[b];
    const bool in_loop = (bb->flags & BB_LOOP) != 0;
    const int32_t loop = in_loop ? bb->loop_index : -1, level = in_loop ? bb->level_index : -1;
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      if (!slice[i]) {
        ChangeNOP(mi, b, int32_t(i));
        continue;
      }
      if (loop >= 0 && uint32_t(loop) < n_candidates && level >= 0 && level <= 63 &&
          (candidates[loop] & (uint64_t(1) << (63 - level))) && !loop_bookkeeping(bb, i, loop, level))
        continue;
      if (cattr_opcode(bb->cattr[i]) == OPC_SIZECHECK) size_check(bb, i);
      else fold(bb, i);
    }
  }
}

}  // namespace

void PropagateLiveInfo(minfo *mi, CleanupMarksT *marks, uint32_t block, uint32_t index, uint8_t mark) {
  uint32_t top = 0;
  auto reach = [&](uint32_t p) {
    const uint32_t b = pos_block(p), i = pos_index(p);
    if (b == 0 || b >= mi->n_bb) return;
    uint8_t *slice = marks->table[b];
    if (!slice || i >= mi->bbattr[b]->n_cattr || slice[i] || removed(mi->bbattr[b]->cattr[i])) return;
    slice[i] = mark;
    marks->stack[top++] = p;
  };
  reach(varref_position(block, index));
  while (top) {
    const uint32_t p = marks->stack[--top];
    const cattr *q = mi->bbattr[pos_block(p)]->cattr[pos_index(p)];
    each_source_chain(q, [&](uint64_t chain, bool is_inline) { each_position(chain, is_inline, reach); });
  }
}

// ---------------------------------------------------------------------------------------------
// New arrays.

namespace {

// Whether an operand names the destination of *alloc (same type-and-form byte and register).
bool names(const uint16_t kind, uint16_t reg, const cattr *alloc) {
  return (kind & 0xff) == (alloc->slot[0].kind & 0xff) && reg == alloc->slot[0].reg;
}

// The n-th operand node, or null.
oprand_node *node_at(const cattr *q, int n) {
  if ((q->oflags & OF_NSRC_MASK) != 3) return nullptr;
  oprand_node *x = operand_list(q);
  for (; x && n > 0; n--) x = x->next;
  return x;
}

bool is_array_store(unsigned op) {
  return op == OPC_IASTORE || op == OPC_LASTORE || op == OPC_FASTORE || op == OPC_DASTORE || op == OPC_AASTORE;
}

// The copy of the reference at *use, when it takes the allocation's value: its first source (or,
// when that names something else, its second) names it with an inline chain.
bool copies_reference(const cattr *u, const cattr *alloc) {
  const unsigned op = cattr_opcode(u);
  if (op != OPC_BASELOAD && op != OPC_AMOVE) return false;
  const opnd &s1 = u->slot[1], &s2 = u->slot[2];
  if (names(s1.kind, s1.reg, alloc)) return (s1.kind & OPND_INLINE_CHAIN) != 0;
  return (u->oflags & OF_NSRC_MASK) >= 2 && names(s2.kind, s2.reg, alloc) && (s2.kind & OPND_INLINE_CHAIN);
}

}  // namespace

int IsDeleteNewarrayUse(minfo *mi, const uint32_t *use, uint32_t length, cattr **alloc) {
  const uint32_t b = pos_block(*use);
  if (b == 0 || b >= mi->n_bb) return 0;
  bbattr *bb = mi->bbattr[b];
  if (is_pad(bb)) return 1;
  if (pos_index(*use) >= bb->n_cattr) return 0;
  cattr **slot = &bb->cattr[pos_index(*use)];
  const cattr *u = *slot;
  if (removed(u)) return 1;
  const cattr *a = *alloc;
  const unsigned op = cattr_opcode(u);
  if (is_array_store(op)) {
    const oprand_node *array = node_at(u, 0);
    return array && names(array->kind, array->value, a) && (array->kind & OPND_INLINE_CHAIN) ? 1 : 0;
  }
  if (op == OPC_ARRAYLENGTH) return (u->slot[1].kind & OPND_INLINE_CHAIN) && u->slot[1].value ? 1 : 0;
  if (op == OPC_MEMCOPY) {
    const oprand_node *src = node_at(u, 0), *dst = node_at(u, 2), *dpos = node_at(u, 3), *len = node_at(u, 4);
    if (!src || !dst || !dpos || !len || !is_small_imm(len->kind)) return 0;
    int ok = 0;
    if (names(dst->kind, dst->value, a) && (dst->kind & OPND_INLINE_CHAIN) && is_small_imm(dpos->kind))
      ok = uint64_t(dpos->value) + len->value < uint64_t(length) + 1 ? 1 : 0;  // p + n - 1 < L
    if (names(src->kind, src->value, a)) ok = 0;
    return ok;
  }
  if (op == OPC_BASELOAD || op == OPC_AMOVE) {
    if (!copies_reference(u, a)) return 0;
    const opnd &d = u->slot[0];
    if (d.value == 0) return 1;
    if (d.kind & OPND_INLINE_CHAIN) {
      const uint32_t p = inline_position(d.value);
      return IsDeleteNewarrayUse(mi, &p, length, slot);
    }
    for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n; n = n->next)
      if (!IsDeleteNewarrayUse(mi, &n->position, length, slot)) return 0;
    return 1;
  }
  return 0;
}

void DeleteNewarrayUse(minfo *mi, const uint32_t *use, uint32_t length, cattr **alloc) {
  const uint32_t b = pos_block(*use);
  if (b == 0 || b >= mi->n_bb) return;
  bbattr *bb = mi->bbattr[b];
  if (is_pad(bb) || pos_index(*use) >= bb->n_cattr) return;
  cattr **slot = &bb->cattr[pos_index(*use)];
  cattr *u = *slot;
  if (removed(u)) return;
  const cattr *a = *alloc;
  const unsigned op = cattr_opcode(u);
  if (is_array_store(op)) {
    ChangeNOP(mi, b, int32_t(pos_index(*use)));
    return;
  }
  if (op == OPC_ARRAYLENGTH) {
    // The length read becomes a move of the constant.
    u->word0 = (u->word0 & ~CA_OPCODE_MASK) | OPC_IMOVE;
    u->slot[1].kind = uint16_t((u->slot[1].kind & 0xff00) | quad_kind(QT_INT, QF_IMM));
    u->slot[1].reg = uint16_t(length);
    return;
  }
  if (op == OPC_MEMCOPY) {
    oprand_node *src = node_at(u, 0), *spos = node_at(u, 1), *dst = node_at(u, 2), *dpos = node_at(u, 3),
                *len = node_at(u, 4);
    if (!src || !spos || !dst || !dpos || !len || !is_small_imm(len->kind) || !names(dst->kind, dst->value, a) ||
        !is_small_imm(dpos->kind))
      return;
    // A copy that writes nothing new: its checks on the source array remain.
    memcpy(static_cast<void *>(dst), src, sizeof(opnd));
    memcpy(static_cast<void *>(dpos), spos, sizeof(opnd));
    u->subop_h0 = 0;
    if (u->word0 & TM_MEMCOPY_SRC_POS) u->word0 |= TM_MEMCOPY_DST_POS;
    else u->word0 &= ~TM_MEMCOPY_DST_POS;
    return;
  }
  if (op == OPC_BASELOAD || op == OPC_AMOVE) {
    const opnd &d = u->slot[0];
    uint32_t uses[64];
    uint32_t n = 0;
    each_position(d.value, (d.kind & OPND_INLINE_CHAIN) != 0, [&](uint32_t p) {
      if (n < 64) uses[n++] = p;
    });
    for (uint32_t k = 0; k < n; k++) DeleteNewarrayUse(mi, &uses[k], length, slot);
    ChangeNOP(mi, b, int32_t(pos_index(*use)));
  }
}

// ---------------------------------------------------------------------------------------------
// Loop deletion.

namespace {

// Level `level` of the loop: the level table's entry, the outermost record of a flat loop.
lattr *level_record(const linfo *L, int level) {
  if (!L) return nullptr;
  if ((L->flags & LI_FLAT) || !L->level) return level == 0 ? L->outermost : nullptr;
  return level < L->n_level ? L->level[level] : nullptr;
}

// A level's blocks are the ids first .. last; P enters them at `entry` (the level's entry pad or
// its header), the back edge leads to `header`.
struct LoopShape {
  lattr *R;
  int32_t first, last, entry, header;
  bbattr *P, *B;
  int32_t exit;  // X
};

int32_t header_of(const lattr *R) { return R->header ? int32_t(R->header->id) : R->entry; }
int32_t entry_of(const lattr *R) { return R->entry > 0 ? R->entry : header_of(R); }

bool within(const LoopShape &s, int64_t id) { return id >= s.first && id <= s.last; }

// Steps 1-3 and the block-graph conditions; false when the loop cannot be bypassed.
bool find_shape(minfo *mi, linfo *L, int level, LoopShape *s) {
  if (mi->flags & MI_UD_STALE) return false;
  s->R = level_record(L, level);
  lattr *R = s->R;
  if (!R || (L->flags & LI_FLAT) || R->shape != 1) return false;
  s->first = R->top;
  s->last = R->bottom;
  s->entry = entry_of(R);
  s->header = header_of(R);
  if (s->first <= 0 || s->last < s->first || uint32_t(s->last) + 1 >= mi->n_bb) return false;
  // Exactly one pre-entry block outside the loop, at least one inside (the last is B).
  s->P = s->B = nullptr;
  int outside = 0;
  for (const bblist *n = R->pre_entry; n; n = n->next) {
    if (!n->block) continue;
    if (within(*s, n->block->id)) {
      s->B = n->block;
    } else {
      outside++;
      s->P = n->block;
    }
  }
  if (outside != 1 || !s->B) return false;
  // The exit: the last block's first successor outside the loop, scanning from its last one.
  const bbattr *last = mi->bbattr[s->last];
  s->exit = -1;
  for (uint32_t k = bb_n_succ(mi, last); k-- > 0;)
    if (!within(*s, succ_id(last->succ[k]))) {
      if (last->succ[k] <= 0) return false;
      s->exit = last->succ[k];
      break;
    }
  if (s->exit < 0) return false;
  // The loop's blocks form one region with a single entry, P -> entry, the lowest id; inside,
  // every edge leads to a higher id but B's back edge into the header, so that every turn passes
  // through B; every edge out leads to the exit.
  if (s->entry != s->first || s->header < s->entry || s->header > s->last) return false;
  int entries = 0;
  for (uint32_t b = 0; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (b != 0 && is_pad(bb) && !within(*s, b))) continue;
    const bool in = within(*s, b);
    for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++) {
      const uint32_t t = succ_id(bb->succ[k]);
      if (!in) {
        if (!within(*s, t)) continue;
        if (bb != s->P || int32_t(t) != s->entry || ++entries > 1) return false;
      } else if (within(*s, t)) {
        if (t <= b && !(int32_t(t) == s->header && bb == s->B)) return false;
      } else if (int32_t(t) != s->exit) {
        return false;
      }
    }
  }
  if (entries != 1) return false;
  // P reaches the header by falling through or by a branch, its last entry, that DeleteLoopQuad
  // can redirect.
  for (uint32_t i = s->P->n_cattr; i-- > 0;) {
    const cattr *end = s->P->cattr[i];
    if (removed(end)) continue;
    const unsigned op = cattr_opcode(end);
    if (!(opc_info_quadruple[op] & OPI_TRANSFER)) break;
    if (i + 1 != s->P->n_cattr) return false;
    switch (op) {
      case OPC_GOTO: case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_LCMP2_JMP:
      case OPC_FCMP2_JMP: case OPC_DCMP2_JMP:
        break;
      default:
        return false;
    }
    break;
  }
  return true;
}

bool in_loop(const LoopShape &s, uint32_t p) {
  return pos_block(p) != 0 && int64_t(pos_block(p)) >= s.first && int64_t(pos_block(p)) <= s.last;
}

// The definition a value comes from: through register moves inside the loop whose source has one
// definition (inline chain), the quadruple where that stops; its position.
bool origin_in(minfo *mi, uint16_t kind, uint64_t chain, uint32_t *at, const cattr **q) {
  for (uint32_t steps = 0; steps <= mi->n_code; steps++) {
    if (!(kind & OPND_INLINE_CHAIN) || chain == 0) return false;
    const uint32_t p = inline_position(chain);
    const cattr *d = quad_at(mi, p);
    if (!d) return false;
    *at = p;
    *q = d;
    if (!(opc_info_quadruple[cattr_opcode(d)] & OPI_COPY) || (d->oflags & OF_NSRC_MASK) != 1 ||
        !is_register(d->slot[1].kind))
      return true;
    kind = d->slot[1].kind;
    chain = d->slot[1].value;
  }
  return false;
}

// Whether a register's value is the same on every turn of the loop: every definition reaching it
// lies outside the loop, or is a register move inside it of such a value. An empty chain says
// nothing.
bool invariant(minfo *mi, const LoopShape &s, uint16_t kind, uint64_t chain, int depth) {
  if (chain == 0 || depth > 8) return false;
  bool all = true;
  each_position(chain, (kind & OPND_INLINE_CHAIN) != 0, [&](uint32_t p) {
    if (!all || !in_loop(s, p)) return;
    const cattr *d = quad_at(mi, p);
    all = d && (opc_info_quadruple[cattr_opcode(d)] & OPI_COPY) && (d->oflags & OF_NSRC_MASK) == 1 &&
          is_register(d->slot[1].kind) && invariant(mi, s, d->slot[1].kind, d->slot[1].value, depth + 1);
  });
  return all;
}

// B ends with a compare taken back into the header while it holds, of the value the step S makes
// (an int add or subtract of 1 in B, of the register it defines, which no other quadruple of the
// loop defines), against zero (a signed condition) or strictly against a bound the loop does not
// change: stepping by one through every value ends it. The compared value and the bound may reach
// the compare through register moves.
bool counts(minfo *mi, const LoopShape &s) {
  const bbattr *B = s.B;
  if (B->n_cattr < 2) return false;
  const cattr *cmp = B->cattr[B->n_cattr - 1];
  if (removed(cmp)) return false;
  const unsigned op = cattr_opcode(cmp);
  if (int64_t(cmp->target) != s.header || (cmp->word0 & CA_UNRESOLVED)) return false;
  if (op == OPC_ICMP1) {
    if (cmp->subop_h0 < 2 || cmp->subop_h0 > 7) return false;
  } else if (op != OPC_ICMP2 || (cmp->subop_h0 != 4 && cmp->subop_h0 != 6)) {
    return false;
  }
  // The step.
  const opnd &c1 = cmp->slot[1];
  uint32_t at;
  const cattr *S;
  if (!is_register(c1.kind) || !origin_in(mi, c1.kind, c1.value, &at, &S) || pos_block(at) != B->id) return false;
  if (cattr_opcode(S) != OPC_IOP2 || (S->subop_h0 != OPB_ADD && S->subop_h0 != OPB_SUB)) return false;
  const opnd &d = S->slot[0], &x = S->slot[1], &one = S->slot[2];
  if (!is_register(d.kind) || !is_register(x.kind) || d.reg != x.reg) return false;
  const uint8_t form = quad_kind_form(one.kind);
  if ((form != QF_IMM && form != QF_NIMM) || one.reg != 1) return false;
  // Inside the loop only S itself defines what it steps.
  if ((x.kind & OPND_INLINE_CHAIN) || x.value == 0) return false;
  for (const VARREF *n = reinterpret_cast<const VARREF *>(x.value); n; n = n->next)
    if (in_loop(s, n->position) && n->position != at) return false;
  // The bound.
  if (op == OPC_ICMP2) {
    const opnd &bound = cmp->slot[2];
    const uint8_t bf = quad_kind_form(bound.kind);
    if (bf == QF_REG) return invariant(mi, s, bound.kind, bound.value, 0);
    return bf == QF_IMM || bf == QF_NIMM || bf == QF_CONST;
  }
  return true;
}

}  // namespace

int CheckDeleteLoopQuad(minfo *mi, linfo *loop, int level) {
  LoopShape s;
  if (!find_shape(mi, loop, level, &s)) return 0;
  const bbattr *B = s.B;
  const bool counted = B->n_cattr && !removed(B->cattr[B->n_cattr - 1]) &&
                       cattr_opcode(B->cattr[B->n_cattr - 1]) == OPC_LOOP_JMP;
  if (!counted && !counts(mi, s)) return 0;
  for (uint32_t k = 0; k < bb_n_succ(mi, s.P); k++)
    if (int32_t(succ_id(s.P->succ[k])) == s.entry) return 1;
  return 0;
}

int DeleteLoopQuad(minfo *mi, linfo *loop, int level) {
  if (mi->flags & MI_UD_STALE) return 0;
  const lattr *R = level_record(loop, level);
  if (!R || !R->pre_entry) return 0;
  const int32_t first = R->top, last = R->bottom;
  const int32_t header = entry_of(R);  // where P enters the loop
  bbattr *P = nullptr;
  for (const bblist *n = R->pre_entry; n && !P; n = n->next)
    if (n->block && (int32_t(n->block->id) < first || int32_t(n->block->id) > last)) P = n->block;
  if (!P || last <= 0 || uint32_t(last) >= mi->n_bb) return 0;
  const bbattr *L = mi->bbattr[last];
  int32_t X = -1;
  for (uint32_t k = bb_n_succ(mi, L); k-- > 0;) {
    const int32_t t = int32_t(succ_id(L->succ[k]));
    if (t < first || t > last) {
      X = t;
      break;
    }
  }
  if (X < 0) return 0;
  int32_t replaced = -1;
  for (uint32_t k = bb_n_succ(mi, P); k-- > 0;)
    if (int32_t(succ_id(P->succ[k])) == header) {
      replaced = int32_t(k);
      break;
    }
  if (replaced < 0) return 0;
  P->succ[replaced] = X;
  mi->bbattr[X]->n_pred++;
  DecrementBackward(mi, P->id, uint32_t(header));
  // The branch of P follows its successor: the emitter takes targets from the quadruple.
  set_jmp_dest_cattr(P, uint32_t(replaced), header, X);
  cattr *end = P->n_cattr ? P->cattr[P->n_cattr - 1] : nullptr;
  const unsigned op = end && !removed(end) ? cattr_opcode(end) : unsigned(OPC_OTHERS);
  if (bb_n_succ(mi, P) == 2 && P->succ[0] == P->succ[1] && (op == OPC_ICMP1 || op == OPC_ICMP2)) {
    ChangeNOP(mi, P->id, int32_t(P->n_cattr - 1));
    P->n_succ = 1;
    if (mi->bbattr[X]->n_pred) mi->bbattr[X]->n_pred--;
  } else if (bb_n_succ(mi, P) == 1 && op == OPC_LOOP_INIT) {
    ChangeNOP(mi, P->id, int32_t(P->n_cattr - 1));
  }
  return 1;
}

namespace {

bool Run::delete_a_loop() {
  for (uint32_t l = n_candidates; l-- > 0;) {
    linfo *L = mi->linfo[l];
    if (!(candidates[l] & (uint64_t(1) << 63)) || (L->flags & (LI_XFER | LI_XFER_MAY_DELETE)) == LI_XFER) continue;
    if (!CheckDeleteLoopQuad(mi, L, 0)) continue;
    if (L->flags & (LI_XFER | LI_XFER_BEFORE_TOP)) move_mmi_tp_to_succeeding_bb(mi, L, mi->xfer_info);
    DeleteLoopQuad(mi, L, 0);
    df->flags &= ~DF_GRAPH_CHANGED;
    dfinfo_drop_caches(df);
    jit_quad_passes.regenerate_dfs_list(mi);
    if (mi->n_loop < n_candidates) n_candidates = mi->n_loop;
    return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver.

int dataflow_Q_UD_DU(minfo *mi, dfinfo *df) {
  if ((mi->crinfo && (mi->crinfo->options[1] & kSavedNQUD_DU)) || (mi->flags & MI_UD_STALE)) return 0;
  df->flags |= DF_IN_PROGRESS;
  df->arena.top = df->arena.size;
  Run r{};
  r.mi = mi;
  r.df = df;
  r.handlers = mi->n_ehandler > 0 || int32_t(mi->n_jsr) > 0;
  // The mark table, the mark bytes (one per quadruple, in slices from the highest block id down),
  // the work stack of the marking and the loop candidate sets.
  const uint32_t nbb = mi->n_bb;
  uint64_t quads = 0;
  for (uint32_t b = 0; b < nbb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (bb && bb->n_cattr && !is_pad(bb)) quads += bb->n_cattr;
  }
  if (quads < mi->n_code) quads = mi->n_code;
  r.n_marks = uint32_t((quads + 7) & ~uint64_t(7));
  r.marks.table = static_cast<uint8_t **>(dataflow_arena_alloc(mi, df, 8 * nbb));
  auto *bytes = static_cast<uint8_t *>(dataflow_arena_alloc(mi, df, r.n_marks ? r.n_marks : 8));
  r.marks.stack = static_cast<uint32_t *>(dataflow_arena_alloc(mi, df, 4 * (r.n_marks ? r.n_marks : 2)));
  r.n_candidates = mi->n_loop;
  if (r.n_candidates) r.candidates = static_cast<uint64_t *>(dataflow_arena_alloc(mi, df, 8 * r.n_candidates));
  if (!r.marks.table || !bytes || !r.marks.stack || (r.n_candidates && !r.candidates)) {
    df->flags &= ~DF_IN_PROGRESS;
    return 0;
  }
  uint32_t at = 0;
  for (uint32_t b = nbb; b-- > 0;) {
    const bbattr *bb = mi->bbattr[b];
    r.marks.table[b] = nullptr;
    if (!bb || !bb->n_cattr || is_pad(bb)) continue;
    r.marks.table[b] = bytes + at;
    at += bb->n_cattr;
  }
  if (!CreateDFSforDFQuadruple(mi, df, &r.n_order, &r.order)) {
    df->flags &= ~DF_IN_PROGRESS;
    return 0;
  }
  for (bool again = true; again;) {
    memset(bytes, 0, r.n_marks);
    r.mark_walk();
    r.sweep();
    again = r.n_candidates && r.delete_a_loop();
  }
  df->flags &= ~DF_IN_PROGRESS;
  return 0;
}
