// The stack-copy expansion: record pool, table growth, stack heights, the duplication and swap
// rules and the walk over every block (dup2copy).
#include <cstdio>
#include <cstring>

#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/dup_tables.h"
#include "quadgen/expand.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "vmrecords.h"

// ---------------------------------------------------------------------------------------------
// Record pool.

namespace {
// One pool per thread, whatever minfo is passed. Its pointers lead into the wmem of the method
// that last set it up, so dup2copy sets it up anew before it takes any record.
thread_local cattr_pool pool_of_thread;
}  // namespace

cattr_pool *cattr_pool_of(minfo *) { return &pool_of_thread; }

// The sign of n selects the action: negative sets the chunk size to -n records and takes a first
// chunk, zero forgets the chunk, positive hands out n adjacent records. Null is the normal answer
// of the first two and means failure only for a positive n. Records come uninitialised.
cattr *alloc_codeattr(minfo *mi, int64_t n) {
  cattr_pool *p = cattr_pool_of(mi);
  if (n < 0) {
    p->size = (uint64_t)-n;
    p->chunk = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, CATTR_POOL_FIRST_CHUNK_BYTES));
    p->next = p->chunk;
    p->last = p->chunk ? p->chunk + (p->size - 1) : nullptr;
    return nullptr;
  }
  if (n == 0) {
    p->chunk = p->next = p->last = nullptr;
    return nullptr;
  }
  // The last record of a chunk stays unused: with a size of 50, last is chunk + 49, so 49 single
  // records fit. What is left of the old chunk is abandoned, and n must stay below the chunk size
  // because the new chunk is not checked again.
  if (!p->next || p->next + n > p->last) {
    auto *c = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, p->size * sizeof(cattr)));
    if (!c) return nullptr;
    p->chunk = p->next = c;
    p->last = c + (p->size - 1);
  }
  cattr *r = p->next;
  p->next += n;
  return r;
}

// The copy is shallow: whatever the record points to is shared with the original.
int CopyCattr(cattr **dst, cattr **src, minfo *mi) {
  cattr *r = alloc_codeattr(mi, 1);
  if (!r) return 1;
  memcpy(r, *src, sizeof(cattr));
  *dst = r;
  return 0;
}

void replaceCattr(cattr **dst, cattr **src) { *dst = *src; }

// ---------------------------------------------------------------------------------------------
// Table growth.

int ensure_space(minfo *mi, cattr ***cursor, rebuild_state *st, uint64_t n) {
  const uint64_t written = (uint64_t)(*cursor - st->table);
  // Counts the attributes not yet consumed, including the current one, so that each still has a
  // slot after the n new ones.
  const uint64_t pending = st->n_old - *st->position;
  // While own is set the output overwrites the block's own table, so any request moves it to a new
  // one, whatever the capacity says. The old table stays intact, which lets callers go on reading
  // the original through op after the move.
  if (!st->own && written + n + pending <= st->capacity) return 0;
  // For a block of 10 attributes without extras the capacity starts at 20, and a first request for
  // 3 gives 20 + 3 + 20 = 43 slots. Later growth adds just n.
  const uint64_t cap = st->capacity + n + (st->own ? st->capacity : 0);
  auto *t = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, cap * sizeof(cattr *)));
  if (!t) {
    fputs("*** not enough memory\n", stderr);
    return 1;
  }
  uint64_t keep = written + 1;
  if (keep > st->capacity) keep = st->capacity;
  memcpy(t, st->table, keep * sizeof(cattr *));
  *cursor = t + written;
  st->table = t;
  st->capacity = cap;
  st->own = 0;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Stack heights.

void maintain_maxstack_value_int(bbattr *b, int p, minfo *mi) {
  // Here p is a position, so the height needed is p + 1. With a block maximum of 3, p = 4 and
  // maxstack 3, the block gets 5 and maxstack 3 + 2 = 5.
  const int h = bb_stk_int_max(b);
  if (h > p) return;
  bb_stk_int_max(b) = (int16_t)(p + 1);
  if (mi->maxstack < p + 1) mi->maxstack = (uint16_t)(mi->maxstack + (p + 1 - h));
}

// Unlike the int version, q is already a height, not a position.
void maintain_maxstack_value_fp(bbattr *b, int q, minfo *mi) {
  const int h = bb_stk_fp_max(b);
  if (h >= q) return;
  bb_stk_fp_max(b) = (int16_t)q;
  if (mi->maxstack < q) mi->maxstack = (uint16_t)(mi->maxstack + (q - h));
}

// ---------------------------------------------------------------------------------------------
// Helpers of the expansions.

bool fresh_local_ok(const expand_walk &w) {
  if (w.fresh >= FRESH_LOCAL_LIMIT) return false;
  if (w.quick) {
    // At this level a method gets at most six fresh locals, and none while locals plus maxstack
    // lie in 62 to 64: 40 + 22 is refused, 40 + 25 is not.
    if (w.fresh > 5) return false;
    const unsigned s = (unsigned)w.mi->nlocals + w.mi->maxstack;
    if (s >= 62 && s <= 64) return false;
  }
  return true;
}

// The old nlocals is the new local's number. Ask fresh_local_ok first; no limit is checked here.
uint16_t make_fresh_local(expand_walk &w) {
  w.fresh++;
  return w.mi->nlocals++;
}

int room(expand_walk &w, uint64_t n) {
  if (ensure_space(w.mi, &w.cursor, &w.st, n)) {
    w.failed = true;
    return 1;
  }
  return 0;
}

// Writes at the cursor without checking space, so room must have been called for it. That call
// also moves the output off the original table; otherwise the first record could overwrite the
// slot op points to.
cattr *new_record(expand_walk &w, cattr **op, uint8_t opc) {
  if (CopyCattr(w.cursor, op, w.mi)) {
    w.failed = true;
    return nullptr;
  }
  cattr *c = *w.cursor++;
  set_opcode(c, opc);
  return c;
}

cattr *fresh_record(expand_walk &w, uint8_t opc) {
  cattr *c = alloc_codeattr(w.mi, 1);
  if (!c) {
    w.failed = true;
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->pc = -1;
  c->cflags = CF_CONST_OPERAND;
  for (opnd &s : c->slot) s.reg = OPND_REG_NONE;
  c->word0 = opc;
  *w.cursor++ = c;
  return c;
}

// Needs no call of room: in place, one slot is written for one consumed, and in a moved table
// ensure_space has kept a slot for every pending attribute.
void place(expand_walk &w, cattr **op) {
  replaceCattr(w.cursor, op);
  w.cursor++;
}

MethodBlock *code_method(const expand_walk &w) { return w.bb->mb ? w.bb->mb : w.mi->mb; }

bool clinit_needed_for_class(const minfo *mi, const ClassBlock *cb) {
  return cb->init_word != nullptr || (mi->ee_bits & MI_EE_BIT0) || !(cb->status & CLASS_INITIALIZED);
}

bool clinit_needed_for_member(const minfo *mi, const ClassBlock *cb) {
  const ClassBlock *own = mi->mb ? mi->mb->clazz : nullptr;
  return (mi->ee_bits & MI_EE_BIT0) && own && own->state == 2 && cb != own;
}

// ---------------------------------------------------------------------------------------------
// Duplications and swaps.

int DUPgenerate_moves(uint32_t index, minfo *mi, cattr **op, cattr ***cursor, int base0, int base1, int base2,
                      rebuild_state *st) {
  // The index must be the first entry of a run, since only that entry's count gives the run's
  // length.
  if (index >= DUP_MOVE_count) return 1;
  const dup_move *e = &DUP_MOVE_table[index];
  const uint32_t c = e->count;
  if (ensure_space(mi, cursor, st, c)) return 1;
  const int base[3] = {base0, base1, base2};
  for (uint32_t k = 0; k < c; k++, e++) {
    if (e->copy) {
      if (CopyCattr(*cursor, op, mi)) return 1;
    } else {
      replaceCattr(*cursor, op);
    }
    cattr *m = **cursor;
    set_opcode(m, (uint8_t)e->opcode);
    // Registers are an offset from one of three bases: with base0 = 5, a source offset of -1 on
    // base 0 reads register 4.
    m->slot[1].reg = (uint16_t)(e->src_offset + base[e->src_base]);
    m->slot[0].reg = (uint16_t)(e->dst_offset + base[e->dst_base]);
    ++*cursor;
  }
  return 0;
}

namespace {

// The patterns of the two shapes whose duplicated value is also kept in a fresh local: dup of a
// reference, dup_x1 of an int over a reference.
struct fresh_patterns {
  // A shape missing from the table leaves -1, which no 16-bit pattern equals, so the extra store
  // is then skipped.
  int dup_ref = -1, dupx1_int_over_ref = -1;
};
fresh_patterns find_fresh_patterns() {
  fresh_patterns f;
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    const dup_shape &s = DUP_shapes[i];
    if (s.opcode == OPC_DUP && s.n_dup == 1 && s.dup[0] == DUPC_REF) f.dup_ref = s.pattern;
    if (s.opcode == OPC_DUPX1 && s.n_dup == 1 && s.dup[0] == DUPC_INT && s.n_skip == 1 && s.skip[0] == DUPC_REF)
      f.dupx1_int_over_ref = s.pattern;
  }
  return f;
}
const fresh_patterns kFresh = find_fresh_patterns();

int expand_dup(expand_walk &w, cattr **op, const tops &tp) {
  const unsigned opc = cattr_opcode(*op);
  const uint32_t pattern = (uint16_t)(*op)->target;
  const bool ref_dup = opc == OPC_DUP && (int)pattern == kFresh.dup_ref;
  const bool int_over_ref = opc == OPC_DUPX1 && (int)pattern == kFresh.dupx1_int_over_ref;
  // The fresh local is optional: when it is refused, the plain moves below still do the
  // duplication.
  if ((ref_dup || int_over_ref) && fresh_local_ok(w)) {
    if (pattern >= DUP_MOVE_count) return 1;
    // Reserves the store and all the moves together, so the check in DUPgenerate_moves finds the
    // space already there.
    if (room(w, 1 + DUP_MOVE_table[pattern].count)) return 1;
    if (CopyCattr(w.cursor, op, w.mi)) return 1;
    cattr *s = *w.cursor++;
    s->word0 = OPC_STLD | ((ref_dup ? 2u : 10u) << CA_KIND_SHIFT);
    s->word1 = 0;
    s->target = s->second = s->subop = s->ref = s->constant = 0;
    s->mb = nullptr;
    s->word52 = 0;
    s->cflags = CF_CONST_OPERAND;
    s->subop_h0 = make_fresh_local(w);
    s->subop_h1 &= ~1u;
  }
  if (DUPgenerate_moves(pattern, w.mi, op, &w.cursor, tp.t, tp.r, tp.ft, &w.st)) {
    w.failed = true;
    return 1;
  }
  return 0;
}

int expand_swap(expand_walk &w, cattr **op, const tops &tp) {
  const unsigned pair = (unsigned)((*op)->target >> 16) & 0xff;
  auto move_of = [](unsigned cls) -> uint8_t { return cls == 5 ? OPC_AMOVE : OPC_IMOVE; };
  switch (pair) {
    case 0x11: case 0x55: case 0x15: case 0x51: {
      // Second from top in the high nibble, top in the low nibble.
      const uint8_t top = move_of(pair & 0xf), second = move_of(pair >> 4);
      if (room(w, 3)) return 1;
      cattr *m;
      if (!(m = new_record(w, op, top))) return 1;
      // The top is parked one above the stack before its register is overwritten. For pair 0x51
      // and tp.t = 3: IMOVE 3 to 4, AMOVE 2 to 3, IMOVE 4 to 2.
      set_regs(m, tp.t, KEEP, tp.t + 1);
      if (!(m = new_record(w, op, second))) return 1;
      set_regs(m, tp.t - 1, KEEP, tp.t);
      if (!(m = new_record(w, op, top))) return 1;
      set_regs(m, tp.t + 1, KEEP, tp.t - 1);
      maintain_maxstack_value_int(w.bb, tp.t + 1, w.mi);
      return 0;
    }
    case 0x22: {
      if (room(w, 3)) return 1;
      cattr *m;
      if (!(m = new_record(w, op, OPC_FMOVE))) return 1;
      set_regs(m, tp.ft, KEEP, tp.ft + 1);
      if (!(m = new_record(w, op, OPC_FMOVE))) return 1;
      set_regs(m, tp.ft - 1, KEEP, tp.ft);
      if (!(m = new_record(w, op, OPC_FMOVE))) return 1;
      set_regs(m, tp.ft + 1, KEEP, tp.ft - 1);
      // The temporary at ftop_in + 1 needs a height of ftop_in + 2.
      maintain_maxstack_value_fp(w.bb, tp.ft + 2, w.mi);
      return 0;
    }
    // One value is in the int registers and the other in the floating-point ones, so changing
    // their order moves nothing; a no-op record takes the swap's place.
    case 0x12: case 0x21: case 0x25: case 0x52: {
      if (room(w, 1)) return 1;
      cattr *m = new_record(w, op, OPC_OTHERS);
      if (!m) return 1;
      cattr_set_kind(m, OTHERS_NOP);
      return 0;
    }
    default:
      fputs("Illegal SWAP!!\n", stderr);
      w.failed = true;
      return 1;
  }
}

int expand_one(expand_walk &w, cattr **op) {
  cattr *c = *op;
  // Cleared on the original before expansion, so that every copy made from it starts with empty
  // flags and operand kinds.
  c->oflags = 0;
  c->cflags = 0;
  for (opnd &s : c->slot) s.kind = 0;
  const tops tp{cattr_itop_in(c), cattr_itop_out(c), cattr_ftop_in(c), cattr_ftop_out(c)};
  const unsigned opc = cattr_opcode(c);
  switch (opc) {
    case OPC_DUP: case OPC_DUPX1: case OPC_DUP2: case OPC_DUP2X1: case OPC_DUPX2: case OPC_DUP2X2:
      return expand_dup(w, op, tp);
    case OPC_SWAP:
      return expand_swap(w, op, tp);
    default:
      break;
  }
  if (opc <= OPC_LDCTABLE) {
    // A negative answer means the expander did not take the attribute, and the next one is tried;
    // zero or more ends the matter.
    int r = expand_call(w, op, tp);
    if (r >= 0) return r;
    r = expand_check(w, op, tp);
    if (r >= 0) return r;
  }
  place(w, op);
  return 0;
}

}  // namespace

int dup2copy(minfo *mi) {
  expand_walk w{};
  w.mi = mi;
  w.scale_op = (optionsSet[0] && queryOption("NLAINDEX")) ? OPC_IOP2 : OPC_LOP15;
  w.quick = mi->crinfo && mi->crinfo->optlevel == CR_LEVEL_QUICK;
  w.monitor_local = -1;
  int64_t net = 0;
  alloc_codeattr(mi, -50);
  // The method's first block goes first: its start makes the monitor local that every monitor exit
  // names, wherever the returns lie in the block order.
  const uint32_t first = mi->bbattr[0] && mi->bbattr[0]->n_succ > 0 ? (uint32_t)mi->bbattr[0]->succ[0] : 1;
  // With n_bb = 6 and first = 3 the blocks are visited as 3, 1, 2, 4; ids 0 and n_bb - 1 are left
  // out.
  for (uint32_t n = 0; n + 2 < mi->n_bb + 1; n++) {
    uint32_t id;
    if (n == 0) id = first;
    else if ((id = n) == first) continue;
    if (id == 0 || id + 1 >= mi->n_bb) continue;
    bbattr *b = mi->bbattr[id];
    if (!b || (b->flags & BB_DELETED) || b->n_cattr == 0 || !b->cattr) continue;
    w.bb = b;
    uint32_t i = 0;
    const uint32_t extras = block_start_extras(w, b);
    // The state points at i, so ensure_space sees the loop's progress; i must already be 0 when
    // the block-start records are written.
    w.st = rebuild_state{b->n_cattr, b->cattr, 2ull * b->n_cattr + extras, 1, 0, &i};
    w.cursor = b->cattr;
    // Records put before the first attribute would overwrite unread entries in place, so the
    // output starts in a separate table.
    if (extras > 0) {
      auto *t = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, w.st.capacity * sizeof(cattr *)));
      if (!t) {
        fputs("*** not enough memory\n", stderr);
        return 1;
      }
      w.st.table = w.cursor = t;
      w.st.own = 0;
      if (expand_block_start(w, b)) return 1;
    }
    // b->cattr is replaced only after the loop, so this remains the original list even when the
    // output has moved.
    cattr **old = b->cattr;
    for (i = 0; i < b->n_cattr; i++) {
      w.index = i;
      if (expand_one(w, &old[i]) || w.failed) return 1;
    }
    if (!w.st.own) {
      const uint32_t n = (uint32_t)(w.cursor - w.st.table);
      net += (int64_t)n - b->n_cattr;
      b->n_cattr = n;
      b->cattr_capacity = n;
      b->cattr = w.st.table;
    } else {
      // Rewritten in place: the count can only have shrunk (a dropped multiple pop).
      const uint32_t n = (uint32_t)(w.cursor - w.st.table);
      net += (int64_t)n - b->n_cattr;
      b->n_cattr = n;
    }
  }
  mi->n_invoke = w.n_invoke;
  mi->n_outargs = (uint16_t)w.max_args;
  // The net change is signed because a block may also shrink.
  mi->n_code = (uint32_t)((int64_t)mi->n_code + net);
  return 0;
}
