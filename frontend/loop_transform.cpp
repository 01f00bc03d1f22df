// Loop transformations right after the loop table is built: a loop level tested at its top gets
// its controlling tests copied behind its bottom (the first test stays in front as the guard), and
// every transformed level gets an entry pad through which all outside predecessors enter and an
// exit pad through which it is left. New blocks take free slots behind the old blocks, are
// registered with insertion requests and put in place by one renumbering at the end.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "frontend/straighten.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

// Level kind from a level's position in its record: 3 only level, 2 outermost of several,
// 1 middle, 0 innermost.
int level_kind(const linfo *li, int k) {
  if (li->n_level == 1) return 3;
  if (k == li->n_level - 1) return 2;
  return k == 0 ? 0 : 1;
}
uint32_t member_marks(int kind) {
  uint32_t f = BB_LOOP;
  if (kind == 0 || kind == 3) f |= BB_INNER_MEMBER;
  if (kind == 0 || kind == 1) f |= BB_NEST_MEMBER;
  return f;
}
uint32_t entry_marks(int kind) {
  uint32_t f = BB_LOOP_ENTRY;
  if (kind == 0 || kind == 3) f |= BB_INNER_ENTRY;
  if (kind == 0 || kind == 1) f |= BB_NEST_ENTRY;
  return f;
}
uint32_t exit_marks(int kind) {
  uint32_t f = BB_LOOP_EXIT;
  if (kind == 0 || kind == 3) f |= BB_INNER_EXIT;
  if (kind == 0 || kind == 1) f |= BB_NEST_EXIT;
  return f;
}
constexpr uint32_t kMemberMarks = BB_LOOP | BB_FLAT_LOOP | BB_NEST_MEMBER | BB_INNER_MEMBER;
constexpr uint32_t kEntryMarks = BB_LOOP_ENTRY | BB_NEST_ENTRY | BB_INNER_ENTRY;
constexpr uint32_t kExitMarks = BB_LOOP_EXIT | BB_NEST_EXIT | BB_INNER_EXIT;
constexpr uint32_t kLoopMarks = kMemberMarks | kEntryMarks | kExitMarks | BB_LOOP_TOP |
                                BB_LOOP_BOTTOM | BB_ALIGN_HEADER;
// Bits a pad does not take over from the block it is made from.
constexpr uint32_t kPadDrops = BB_LOOP_ENTRY | BB_LOOP_EXIT | BB_LOOP_BOTTOM | BB_NEST_ENTRY |
                               BB_NEST_EXIT | BB_INNER_ENTRY | BB_INNER_EXIT | BB_INNER_MEMBER |
                               BB_ALIGN_HEADER;

bool is_member(const lattr *la, const bbattr *b) {
  for (uint32_t i = 0; i < la->n_member; i++)
    if (la->member[i] == b) return true;
  return false;
}

bool rare_loop(const linfo *li) { return (li->flags & LI_RARE) != 0; }

lattr *level_of(linfo *li, int k) {
  if ((li->flags & LI_FLAT) || !li->level) return li->outermost;
  return li->level[k];
}
int n_levels(const linfo *li) { return ((li->flags & LI_FLAT) || !li->level) ? 1 : li->n_level; }

// Appends one block to a member table, growing it when the reserved room is used up.
void append_member(minfo *mi, lattr *la, bbattr *b) {
  if (is_member(la, b)) return;
  if (la->n_member >= la->member_capacity) {
    uint32_t cap = la->n_member + 8;
    bbattr **t = (bbattr **)bb_table_alloc(mi->wmem, sizeof(bbattr *) * cap);
    if (la->n_member) memcpy(t, la->member, sizeof(bbattr *) * la->n_member);
    la->member = t;
    la->member_capacity = cap;
  }
  la->member[la->n_member++] = b;
}

// A free slot for a new block: the exit pad's, which moves one slot up.
int32_t take_slot(minfo *mi) {
  if (mi->n_bb >= mi->bb_capacity) return -1;
  uint32_t id = mi->n_bb - 1;
  relink_terminal_link(mi, mi->bbattr[id], mi->n_bb);
  mi->n_bb++;
  return (int32_t)id;
}

// The request that placed new block `id`, or null for an old block.
cins_info *request_of(minfo *mi, int32_t id) {
  for (cins_info *c = mi->cins; c; c = c->next)
    if (c->first <= id && id <= c->last) return c;
  return nullptr;
}

// Places block `id` right behind block `after` (after-request) or right in front of the block
// following it (before-request at after + 1). Behind a new block, the run joins that block's own
// request: requests of one kind at one position keep the order of their first ids.
int place_behind(minfo *mi, int32_t after, int32_t first, int32_t last, bool as_after) {
  if (cins_info *r = request_of(mi, after)) return gen_cins_info(mi, r->position, first, last, r->kind);
  return as_after ? gen_cins_info(mi, after, first, last, CINS_AFTER)
                  : gen_cins_info(mi, after + 1, first, last, CINS_BEFORE);
}
int place_in_front(minfo *mi, int32_t before, int32_t first, int32_t last) {
  if (cins_info *r = request_of(mi, before)) return gen_cins_info(mi, r->position, first, last, r->kind);
  return gen_cins_info(mi, before, first, last, CINS_BEFORE);
}

bblist *remove_from_bblist(bblist *list, const bbattr *b) {
  bblist **pp = &list;
  while (*pp) {
    if ((*pp)->block == b) *pp = (*pp)->next;
    else pp = &(*pp)->next;
  }
  return list;
}

// A block record for a pad or a copy: zeroed, no try region, no inlined method.
bbattr *new_block(minfo *mi, int32_t id, uint32_t n_succ) {
  bbattr *b = (bbattr *)bb_table_alloc(mi->wmem, sizeof(bbattr));
  memset(b, 0, sizeof(bbattr));
  b->id = (uint32_t)id;
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  b->n_succ = n_succ;
  b->succ = (int32_t *)bb_table_alloc(mi->wmem, sizeof(int32_t) * (n_succ + 1));
  memset(b->succ, 0, sizeof(int32_t) * (n_succ + 1));
  return b;
}

// Moves a successor-order mark to the other side of a branch whose successors were swapped.
void flip_order_mark(bbattr *b) {
  if (!(b->flags & BB_TAKEN) && !(b->flags2 & BB2_NOT_TAKEN)) return;
  if (!(b->flags & BB_TAKEN)) {
    b->flags |= BB_TAKEN;
    b->flags2 &= ~BB2_NOT_TAKEN;
  } else {
    b->flags &= ~BB_TAKEN;
  }
}

// Entry and exit marks of a block from the levels of its record that hold it.
void reset_entry_exit(minfo *mi, linfo *li, bbattr *b) {
  b->flags &= ~(kEntryMarks | kExitMarks);
  if (!(b->flags & BB_LOOP)) return;
  for (int k = 0; k < n_levels(li); k++) {
    lattr *la = level_of(li, k);
    if (!la || !is_member(la, b)) continue;
    int kind = (li->flags & LI_FLAT) ? 3 : level_kind(li, k);
    if (la->entry == (int32_t)b->id) b->flags |= entry_marks(kind);
    for (uint32_t s = 0; s < b->n_succ; s++) {
      int32_t v = b->succ[s];
      if (v < 0 || (uint32_t)v >= mi->n_bb) continue;
      if (!is_member(la, mi->bbattr[v])) {
        b->flags |= exit_marks(kind);
        break;
      }
    }
  }
}

// Exit counts of every level, and the outermost level's exit array: one entry per edge from a
// member to a block that is not a member.
void recount_exits(minfo *mi, linfo *li) {
  uint64_t words = (mi->n_bb + 63) / 64;
  uint64_t *in = (uint64_t *)bb_table_alloc(mi->wmem_pass, sizeof(uint64_t) * words);
  for (int k = 0; k < n_levels(li); k++) {
    lattr *la = level_of(li, k);
    if (!la) continue;
    memset(in, 0, sizeof(uint64_t) * words);
    for (uint32_t i = 0; i < la->n_member; i++) dfs_mark(in, la->member[i]->id);
    auto outside = [&](int32_t v) { return v >= 0 && (uint32_t)v < mi->n_bb && !dfs_visited(in, (uint32_t)v); };
    uint32_t edges = 0;
    for (uint32_t i = 0; i < la->n_member; i++) {
      const bbattr *m = la->member[i];
      for (uint32_t s = 0; s < m->n_succ; s++) edges += outside(m->succ[s]);
    }
    if (la == li->outermost) {
      la->exit = (uint32_t *)bb_table_alloc(mi->wmem, sizeof(uint32_t) * (edges + 1));
      uint32_t e = 0;
      for (uint32_t i = 0; i < la->n_member; i++) {
        const bbattr *m = la->member[i];
        for (uint32_t s = 0; s < m->n_succ; s++)
          if (outside(m->succ[s])) la->exit[e++] = m->id;
      }
    }
    la->n_exit = (int16_t)edges;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Services.

void set_jmp_dest_cattr(bbattr *b, uint32_t index, int32_t old_target, int32_t new_target) {
  (void)old_target;
  if (b->n_succ == 0 || b->n_cattr == 0) return;
  cattr *c = b->cattr[b->n_cattr - 1];
  switch (cattr_opcode(c)) {
    case OPC_GOTO:
      c->target = (uint64_t)new_target;
      break;
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_FCMP2:
    case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: case OPC_LCMP2_JMP:
      if (index == 1) c->target = (uint64_t)new_target;
      break;
    case OPC_CHA_PATCH:  // its guarded block is the taken side
      if (index == 1) c->subop_h1 = (uint16_t)new_target;
      break;
    default:
      break;
  }
}

void add_bbs_into_loop_bb_table(minfo *mi, linfo *li, int level, int32_t first, int32_t last) {
  int from = (li->flags & LI_FLAT) ? 0 : level;
  for (int k = from; k < n_levels(li); k++) {
    lattr *la = level_of(li, k);
    if (!la) continue;
    for (int32_t id = first; id <= last; id++) append_member(mi, la, mi->bbattr[id]);
  }
}

void remove_bbs_from_loop_bb_table(minfo *mi, linfo *li, int level, int32_t first, int32_t last) {
  (void)mi;
  lattr *la = level_of(li, (li->flags & LI_FLAT) ? 0 : level);
  if (!la) return;
  uint32_t k = 0;
  for (uint32_t i = 0; i < la->n_member; i++) {
    int32_t id = (int32_t)la->member[i]->id;
    if (id >= first && id <= last) continue;
    la->member[k++] = la->member[i];
  }
  uint32_t size = (uint32_t)(last - first + 1);
  la->n_member = k;
  la->member_capacity = la->member_capacity > size ? la->member_capacity - size : la->n_member;
  if (la->member_capacity < la->n_member) la->member_capacity = la->n_member;
}

void add_bbs_into_loop_bb_table_if_outer_is_invalid(minfo *mi, linfo *li, int32_t first,
                                                    int32_t last) {
  linfo *outer = li->outer;
  if (!outer || !outer->outermost) return;
  lattr *la = outer->outermost;
  for (int32_t id = first; id <= last; id++) {
    bbattr *b = mi->bbattr[id];
    append_member(mi, la, b);
    if (id < la->top) la->top = id;
    if (id > la->bottom) la->bottom = id;
    b->level_index = -1;
    b->flags = (b->flags & ~0xfffu & ~(BB_INNER_MEMBER | BB_JSR_BODY)) | BB_LOOP | BB_FLAT_LOOP;
    b->loop_index = (int16_t)outer->index;
  }
}

// ---------------------------------------------------------------------------------------------
// Pads.

namespace {

struct level_ctx {
  linfo *li;
  int k;        // level index
  int kind;
  lattr *la;
  bool outermost;
};

level_ctx make_ctx(linfo *li, int k) {
  level_ctx c;
  c.li = li;
  c.k = k;
  c.kind = level_kind(li, k);
  c.la = level_of(li, k);
  c.outermost = c.la == li->outermost;
  return c;
}

bbattr *make_pad(minfo *mi, const level_ctx &c, bbattr *from, int32_t id, bool entry_of_outermost) {
  bbattr *p = new_block(mi, id, 1);
  p->flags = from->flags & ~kPadDrops;
  if (entry_of_outermost) p->flags &= ~BB_NEST_MEMBER;
  if (rare_loop(c.li)) p->flags2 |= BB2_RARE;
  p->level_index = (int16_t)c.la->level_index;
  p->forest_depth = (int16_t)c.la->forest_depth;
  p->loop_index = (int16_t)c.li->index;
  p->mb = from->mb;
  p->n_pred = 0;
  cattr *nop = take_cattr_record(mi);
  nop->pc = -1;
  make_nop_cattr(nop);
  nop->oflags |= OF_EXC_NIBBLE;
  nop->mb = from->mb;
  p->cattr = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * 2);
  p->cattr[0] = nop;
  p->cattr[1] = nullptr;
  p->n_cattr = 1;
  p->cattr_capacity = 1;
  mi->n_code += 1;
  mi->bbattr[id] = p;
  return p;
}

}  // namespace

static int generate_entry_pad(minfo *mi, const level_ctx &c, bbattr *e, bbattr **out) {
  int32_t id = take_slot(mi);
  if (id < 0) return 0;
  bbattr *p = make_pad(mi, c, e, id, c.outermost);
  p->flags |= 0x4;
  p->try_region = e->try_region;
  p->succ[0] = (int32_t)e->id;
  *out = p;
  return 1;
}

static int deploy_entry_pad(minfo *mi, const level_ctx &c) {
  linfo *li = c.li;
  lattr *la = c.la;
  if (la->entry <= 0 || (uint32_t)la->entry >= mi->n_bb) return 1;
  bbattr *e = mi->bbattr[la->entry];
  bbattr *pad;
  if (!generate_entry_pad(mi, c, e, &pad)) return 0;
  int levels = n_levels(li);
  // 1. The inner levels that share the entry are entered from the pad.
  for (int k = c.k - 1; k >= 0; k--) {
    lattr *in = level_of(li, k);
    if (in && in->entry == (int32_t)e->id)
      in->pre_entry = append_a_bbattr_to_bblist(in->pre_entry, pad, mi->wmem);
  }
  // 2. Outside predecessors jump to the pad; latches stay.
  uint32_t moved = 0;
  for (bblist *q = la->pre_entry; q; q = q->next) {
    bbattr *p = q->block;
    if (p->flags2 & BB2_XFER_BLOCK2) continue;
    bool outside = (int32_t)p->id < la->top || (int32_t)p->id > la->bottom;
    if (outside) {
      for (uint32_t s = 0; s < p->n_succ; s++) {
        // The entry pad's other successors are handler, subroutine and transfer roots.
        if (p->id == 0 && s > 0) break;
        if (p->succ[s] != (int32_t)e->id) continue;
        p->succ[s] = (int32_t)pad->id;
        set_jmp_dest_cattr(p, s, (int32_t)e->id, (int32_t)pad->id);
        pad->n_pred++;
        moved++;
      }
      for (int k = c.k - 1; k >= 0; k--) {
        lattr *in = level_of(li, k);
        if (in && in->entry == (int32_t)e->id) in->pre_entry = remove_from_bblist(in->pre_entry, p);
      }
    } else {
      for (int k = c.k + 1; k < levels; k++) {
        lattr *out = level_of(li, k);
        if (!out || out->entry != (int32_t)e->id) break;
        out->pre_entry = remove_from_bblist(out->pre_entry, p);
      }
    }
  }
  e->n_pred = e->n_pred - moved + 1;
  // 3. Outer levels that share the entry take the pad as entry, top and header.
  for (int k = c.k + 1; k < levels; k++) {
    lattr *out = level_of(li, k);
    if (!out || out->entry != (int32_t)e->id) break;
    bbattr *old_header = out->header;
    out->entry = out->top = (int32_t)pad->id;
    out->header = pad;
    if (old_header) {
      int okind = level_kind(li, k);
      if (okind >= 2 && (old_header->flags & BB_LOOP_ENTRY)) pad->flags |= BB_LOOP_ENTRY;
      if (okind == 1 && (old_header->flags & BB_NEST_ENTRY)) pad->flags |= BB_NEST_ENTRY;
    }
  }
  // 4. The pad becomes the level's entry, in front of the loop.
  la->entry_pad = pad;
  la->entry = (int32_t)pad->id;
  add_bbs_into_loop_bb_table(mi, li, c.k, pad->id, pad->id);
  e->flags &= ~(BB_LOOP_ENTRY | BB_NEST_ENTRY | BB_INNER_ENTRY);
  pad->flags |= entry_marks(c.kind) | member_marks(c.kind);
  if (!place_in_front(mi, la->top, pad->id, pad->id)) return 0;
  la->top = (int32_t)pad->id;
  return 1;
}

static int generate_exit_pad(minfo *mi, const level_ctx &c, bbattr *b, int32_t x, bbattr **out) {
  int32_t id = take_slot(mi);
  if (id < 0) return 0;
  bbattr *p = make_pad(mi, c, b, id, false);
  p->flags |= b->flags & (kExitMarks | BB_LOOP | BB_NEST_MEMBER | BB_INNER_MEMBER);
  p->try_region = b->try_region;
  p->succ[0] = x;
  *out = p;
  return 1;
}

// `shared_bottom`: the bottom block is also the bottom of an outer level, whose own blocks go
// in front of the block that follows it; this level's blocks then go right behind the bottom.
static int deploy_exit_pad(minfo *mi, const level_ctx &c, bool shared_bottom) {
  linfo *li = c.li;
  lattr *la = c.la;
  if (la->bottom <= 0 || (uint32_t)la->bottom >= mi->n_bb) return 1;
  bbattr *b = mi->bbattr[la->bottom];
  if (!(b->flags & kExitMarks) || b->n_succ == 0 || b->succ[0] < 0) return 1;
  int32_t x = b->succ[0];
  // A pad on an edge that stays inside the level, or in front of the exit pad, would leave
  // nothing: such a bottom keeps its exits.
  if ((uint32_t)x >= mi->n_bb - 1 || is_member(la, mi->bbattr[x])) return 1;
  bbattr *xb = mi->bbattr[x];
  // 1. The bottom's branch expectation.
  bool marked = (b->flags & BB_TAKEN) || (b->flags2 & BB2_NOT_TAKEN);
  if (!((b->flags2 & BB2_PROFILED) && (b->n_succ != 2 || marked))) {
    b->flags |= BB_TAKEN;
    b->flags2 &= ~BB2_NOT_TAKEN;
    b->flags2 |= BB2_PROFILED;
  }
  // 2. The pad.
  bbattr *pad;
  if (!generate_exit_pad(mi, c, b, x, &pad)) return 0;
  // 3. The exits towards x go through the pad.
  uint32_t room = la->n_member + (la->n_exit > 0 ? (uint32_t)la->n_exit : 0) + 1;
  bbattr **moved = (bbattr **)bb_table_alloc(mi->wmem_pass, sizeof(bbattr *) * room);
  uint32_t n_moved = 0;
  auto repoint = [&](bbattr *e) {
    for (uint32_t j = 0; j < n_moved; j++)
      if (moved[j] == e) return;
    bool any = false;
    for (uint32_t s = 0; s < e->n_succ; s++) {
      if (e->succ[s] != x) continue;
      e->succ[s] = (int32_t)pad->id;
      set_jmp_dest_cattr(e, s, x, (int32_t)pad->id);
      if (e->n_succ == 2) {
        if (s == 1 && !(e->flags & BB_TAKEN)) e->flags2 |= BB2_NOT_TAKEN;
        if (s == 0 && !(e->flags2 & BB2_NOT_TAKEN)) e->flags |= BB_TAKEN;
      }
      if (xb->n_pred > 0) xb->n_pred--;
      pad->n_pred++;
      any = true;
    }
    if (!any) return;
    moved[n_moved++] = e;
    if ((xb->flags & BB_LOOP_ENTRY) && (xb->flags & BB_LOOP) && xb->loop_index >= 0 &&
        (uint32_t)xb->loop_index < mi->n_loop) {
      linfo *xl = mi->linfo[xb->loop_index];
      for (int k = 0; k < n_levels(xl); k++) {
        lattr *xa = level_of(xl, k);
        if (xa) xa->pre_entry = remove_from_bblist(xa->pre_entry, e);
      }
    }
  };
  if (c.outermost) {
    for (int16_t i = 0; la->exit && i < la->n_exit; i++) repoint(mi->bbattr[la->exit[i]]);
  } else {
    for (uint32_t i = 0; i < la->n_member; i++)
      if (la->member[i]->flags & kExitMarks) repoint(la->member[i]);
  }
  // 4. The pad leads to x.
  xb->n_pred++;
  if ((xb->flags & BB_LOOP_ENTRY) && (xb->flags & BB_LOOP) && xb->loop_index >= 0 &&
      (uint32_t)xb->loop_index < mi->n_loop) {
    linfo *xl = mi->linfo[xb->loop_index];
    for (int k = 0; k < n_levels(xl); k++) {
      lattr *xa = level_of(xl, k);
      if (xa && xa->entry == x) xa->pre_entry = append_a_bbattr_to_bblist(xa->pre_entry, pad, mi->wmem);
    }
  }
  add_bbs_into_loop_bb_table(mi, li, c.k, pad->id, pad->id);
  for (uint32_t j = 0; j < n_moved; j++) reset_entry_exit(mi, li, moved[j]);
  recount_exits(mi, li);
  int32_t old_bottom = la->bottom;
  la->bottom = (int32_t)pad->id;
  return place_behind(mi, old_bottom, pad->id, pad->id, shared_bottom);
}

// ---------------------------------------------------------------------------------------------
// Controller duplication.

static bool has_array_access(const bbattr *b) {
  for (uint32_t i = 0; i < b->n_cattr; i++) {
    switch (cattr_opcode(b->cattr[i])) {
      case OPC_IALOAD: case OPC_IASTORE: case OPC_LALOAD: case OPC_LASTORE: case OPC_FALOAD:
      case OPC_FASTORE: case OPC_DALOAD: case OPC_DASTORE: case OPC_AALOAD: case OPC_AASTORE:
        return true;
      default:
        break;
    }
  }
  return false;
}

// The run of tests from the entry: blocks of this level with two successors, the first the next
// block and the second leaving the level's range, ending in neither a guard nor a switch.
static int32_t detect_loop_controller(minfo *mi, const level_ctx &c, int32_t e) {
  lattr *la = c.la;
  int32_t id = e;
  while (id < la->bottom) {
    const bbattr *b = mi->bbattr[id];
    if (b->level_index != (int16_t)c.la->level_index || b->n_succ != 2 || b->n_cattr == 0) break;
    if (b->succ[0] != id + 1) break;
    int32_t s1 = b->succ[1];
    if (s1 >= la->top && s1 <= la->bottom) break;
    unsigned op = cattr_opcode(b->cattr[b->n_cattr - 1]);
    if (op == OPC_CHA_PATCH || op == OPC_SWITCH) break;
    id++;
  }
  return id;  // the block after the run
}

static bbattr *copy_controller(minfo *mi, const level_ctx &c, bbattr *src, int32_t id) {
  bbattr *b = (bbattr *)bb_table_alloc(mi->wmem, sizeof(bbattr));
  memcpy(b, src, sizeof(bbattr));
  b->id = (uint32_t)id;
  b->flags = src->flags & ~0xfffu & ~(BB_INNER_MEMBER | BB_JSR_BODY | BB_ALIGN_HEADER);
  src->flags &= ~BB_ALIGN_HEADER;
  b->n_pred = 1;
  b->succ = (int32_t *)bb_table_alloc(mi->wmem, sizeof(int32_t) * (src->n_succ + 1));
  memcpy(b->succ, src->succ, sizeof(int32_t) * src->n_succ);
  if (src->n_succ >= 2 && src->succ[1] >= 0 && (uint32_t)src->succ[1] < mi->n_bb)
    mi->bbattr[src->succ[1]]->n_pred++;
  b->cattr_capacity = src->n_cattr;
  b->cattr = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * (src->n_cattr + 1));
  for (uint32_t i = 0; i < src->n_cattr; i++) b->cattr[i] = take_cattr_record(mi);
  codeattr_ncopy(b->cattr, src->cattr, src->n_cattr);
  b->n_cattr = src->n_cattr;
  mi->n_code += src->n_cattr;
  b->w44 = b->w48 = 0;
  b->call = nullptr;
  (void)c;
  mi->bbattr[id] = b;
  return b;
}

static int duplicate_loop_controllers(minfo *mi, const level_ctx &c, bool shared_bottom) {
  linfo *li = c.li;
  lattr *la = c.la;
  int32_t t = la->top, e = la->entry, bot = la->bottom;
  if (e <= 0 || e > bot) return 1;
  // 1. Where the copying stops.
  int32_t stop = bot + 1;
  if (!(li->flags & LI_XFER)) {
    for (int32_t id = e; id <= bot; id++)
      if (has_array_access(mi->bbattr[id])) {
        stop = id;
        break;
      }
  } else {
    for (int32_t id = e; id < bot; id++)
      if (mi->bbattr[id]->flags2 & BB2_XFER_RESUME) {
        stop = id;
        break;
      }
  }
  if (stop == e) return 1;
  int32_t run_end = detect_loop_controller(mi, c, e);
  int32_t end = run_end < stop ? run_end : stop;  // the range is [e, end)
  if (end <= e) return 1;
  int32_t n = end - e;
  // 2. The copies, in order, in the next free slots.
  int32_t first_copy = -1, last_copy = -1;
  for (int32_t i = 0; i < n; i++) {
    int32_t slot = take_slot(mi);
    if (slot < 0) return 0;
    bbattr *src = mi->bbattr[e + i];
    bbattr *cp = copy_controller(mi, c, src, slot);
    if (i == 0) first_copy = slot;
    last_copy = slot;
    cp->flags |= member_marks(c.kind);
    if (rare_loop(li)) cp->flags2 |= BB2_RARE;
    cp->level_index = (int16_t)la->level_index;
    cp->forest_depth = (int16_t)la->forest_depth;
    cp->loop_index = (int16_t)li->index;
    for (uint32_t s = 0; s < cp->n_succ; s++) {
      int32_t v = cp->succ[s];
      if (v < 0) continue;
      if (v < t || v > bot) cp->flags |= exit_marks(c.kind);
      bbattr *sb = mi->bbattr[v];
      if ((sb->flags & BB_LOOP_ENTRY) && (sb->flags & BB_LOOP) && !(sb->flags & BB_FLAT_LOOP) &&
          sb->loop_index >= 0 && (uint32_t)sb->loop_index < mi->n_loop) {
        linfo *sl = mi->linfo[sb->loop_index];
        for (int k = sb->level_index < 0 ? 0 : sb->level_index; k < n_levels(sl); k++) {
          lattr *sa = level_of(sl, k);
          if (!sa || sa->entry != v) break;
          sa->pre_entry = append_a_bbattr_to_bblist(sa->pre_entry, cp, mi->wmem);
        }
      }
    }
    if (i > 0) mi->bbattr[slot - 1]->succ[0] = slot;
  }
  // 3. The sources leave the level.
  bool xfer_pre = false;
  for (bblist *q = la->pre_entry; q; q = q->next) xfer_pre |= (q->block->flags2 & BB2_XFER_BLOCK2) != 0;
  bbattr *xfer_block = nullptr;
  if (xfer_pre)
    for (bblist *q = la->pre_entry; q; q = q->next)
      if (q->block->flags2 & BB2_XFER_BLOCK2) xfer_block = q->block;
  remove_bbs_from_loop_bb_table(mi, li, c.k, e, end - 1);
  if (c.outermost) {
    for (int32_t i = 0; i < n; i++) {
      bbattr *src = mi->bbattr[e + i];
      src->flags &= ~kLoopMarks;
      src->loop_index = -1;
      src->level_index = 0;
      src->forest_depth = 0;
      for (int16_t x = 0; x < la->n_exit; x++)
        if (la->exit && la->exit[x] == src->id) la->exit[x] = (uint32_t)(first_copy + i);
    }
    if (li->outer) add_bbs_into_loop_bb_table_if_outer_is_invalid(mi, li, e, end - 1);
  } else {
    lattr *next = level_of(li, c.k + 1);
    int nkind = level_kind(li, c.k + 1);
    for (int32_t i = 0; i < n; i++) {
      bbattr *src = mi->bbattr[e + i];
      src->level_index = (int16_t)next->level_index;
      src->forest_depth = (int16_t)next->forest_depth;
      src->flags = (src->flags & ~kMemberMarks) | member_marks(nkind);
    }
  }
  // 4. The latches go to the first copy.
  bbattr *f = mi->bbattr[end];
  bbattr *first = mi->bbattr[first_copy];
  f->n_pred++;
  uint32_t latches = 0;
  for (int32_t id = end; id <= bot; id++) {
    bbattr *b = mi->bbattr[id];
    for (uint32_t s = 0; s < b->n_succ; s++) {
      if (b->succ[s] != t) continue;
      b->succ[s] = first_copy;
      set_jmp_dest_cattr(b, s, t, first_copy);
      if (mi->bbattr[t]->n_pred > 0) mi->bbattr[t]->n_pred--;
      latches++;
    }
  }
  first->n_pred = latches;
  // 5. The last copy tests for staying in the loop and branches back to the first body block.
  bbattr *lc = mi->bbattr[last_copy];
  cattr *br = lc->cattr[lc->n_cattr - 1];
  br->subop_h0 = (uint16_t)reverse_jump_cond_common(br->subop_h0);
  br->target = (uint64_t)end;
  lc->succ[0] = lc->succ[1];
  lc->succ[1] = end;
  flip_order_mark(lc);
  // 6. The copies go right behind the bottom.
  if (!place_behind(mi, bot, first_copy, last_copy, shared_bottom)) return 0;
  // 7. Member tables, pre-entries, header, range.
  add_bbs_into_loop_bb_table(mi, li, c.k, first_copy, last_copy);
  bblist *pre = nullptr;
  if (xfer_block) pre = append_a_bbattr_to_bblist(pre, xfer_block, mi->wmem);
  pre = append_a_bbattr_to_bblist(pre, mi->bbattr[end - 1], mi->wmem);
  pre = append_a_bbattr_to_bblist(pre, lc, mi->wmem);
  la->pre_entry = pre;
  la->header = f;
  la->top = la->entry = end;
  la->bottom = last_copy;
  f->flags |= entry_marks(c.kind) | BB_ALIGN_HEADER;
  for (int32_t i = 0; i < n; i++) reset_entry_exit(mi, li, mi->bbattr[e + i]);
  for (int32_t id = first_copy; id <= last_copy; id++) reset_entry_exit(mi, li, mi->bbattr[id]);
  recount_exits(mi, li);
  li->flags |= 0x800;
  // 8. The guard in front of the loop expects to enter it.
  bbattr *g = mi->bbattr[end - 1];
  bool marked = (g->flags & BB_TAKEN) || (g->flags2 & BB2_NOT_TAKEN);
  if (!(marked && (g->flags2 & BB2_PROFILED))) {
    if (g->n_succ > 0 && g->succ[0] == end) {
      g->flags2 |= BB2_NOT_TAKEN | BB2_PROFILED;
      g->flags &= ~BB_TAKEN;
    } else {
      g->flags |= BB_TAKEN;
      g->flags2 &= ~BB2_NOT_TAKEN;
      g->flags2 |= BB2_PROFILED;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Loop shapes.

static bool is_a_dowhile_style_loop(minfo *mi, const level_ctx &c) {
  lattr *la = c.la;
  if (la->entry != la->top || la->bottom <= 0 || (uint32_t)la->bottom >= mi->n_bb) return false;
  const bbattr *b = mi->bbattr[la->bottom];
  if (b->level_index != (int16_t)la->level_index || b->n_succ != 2) return false;
  if (b->succ[0] != la->bottom + 1) return false;
  return b->succ[1] >= la->top && b->succ[1] <= la->bottom;
}

static bool is_a_while_style_loop(minfo *mi, const level_ctx &c, const bbattr *e) {
  lattr *la = c.la;
  if (e->n_succ != 2 || e->succ[0] != (int32_t)e->id + 1 || e->succ[1] <= la->bottom) return false;
  if (la->bottom <= 0 || (uint32_t)la->bottom >= mi->n_bb) return false;
  const bbattr *b = mi->bbattr[la->bottom];
  if (b->n_succ != 1) return false;
  if (e->n_cattr > 0 && cattr_opcode(e->cattr[e->n_cattr - 1]) == OPC_CHA_PATCH) return false;
  return (la->header && b->succ[0] == (int32_t)la->header->id) || la->level_index == 1;
}

// A level left as a bottom-tested loop entered through its pad has the shape the chain-driven
// clean-up may bypass (it checks the rest itself).
static int transform_a_dowhile_style_loop(minfo *mi, const level_ctx &c, bool shared_bottom) {
  if (!deploy_entry_pad(mi, c)) return 0;
  if (!deploy_exit_pad(mi, c, shared_bottom)) return 0;
  c.la->shape = 1;
  return 1;
}

static int transform_a_while_style_loop(minfo *mi, const level_ctx &c, bool shared_bottom) {
  if (!duplicate_loop_controllers(mi, c, shared_bottom)) return 0;
  if (!deploy_entry_pad(mi, c)) return 0;
  if (!deploy_exit_pad(mi, c, shared_bottom)) return 0;
  c.la->shape = 1;
  return 1;
}

static int do_dup_a_loop_controller(minfo *mi, linfo *li) {
  lattr *o = li->outermost;
  if (!o) return 1;
  int levels = n_levels(li);
  // The bottoms as built: a level whose bottom is also an outer level's places its blocks right
  // behind that bottom, in front of what the outer level places there.
  int32_t bottoms[64];
  for (int k = 0; k < levels && k < 64; k++) bottoms[k] = level_of(li, k)->bottom;
  if (o->top > 0 && (uint32_t)o->top < mi->n_bb) mi->bbattr[o->top]->flags &= ~BB_LOOP_TOP;
  if (o->bottom > 0 && (uint32_t)o->bottom < mi->n_bb) mi->bbattr[o->bottom]->flags &= ~BB_LOOP_BOTTOM;
  for (int k = levels - 1; k >= 0; k--) {
    level_ctx c = make_ctx(li, k);
    if (!c.la || c.la->entry <= 0 || (uint32_t)c.la->entry >= mi->n_bb) continue;
    bool shared = k < 64 && k + 1 < levels && k + 1 < 64 && bottoms[k] == bottoms[k + 1];
    bbattr *e = mi->bbattr[c.la->entry];
    if (is_a_dowhile_style_loop(mi, c)) {
      if (!transform_a_dowhile_style_loop(mi, c, shared)) return 0;
    } else if (e->level_index == (int16_t)c.la->level_index && is_a_while_style_loop(mi, c, e)) {
      if (!transform_a_while_style_loop(mi, c, shared)) return 0;
    } else {
      e->flags |= BB_ALIGN_HEADER;
    }
  }
  if (o->top > 0 && (uint32_t)o->top < mi->n_bb) mi->bbattr[o->top]->flags |= BB_LOOP_TOP;
  if (o->bottom > 0 && (uint32_t)o->bottom < mi->n_bb) mi->bbattr[o->bottom]->flags |= BB_LOOP_BOTTOM;
  return 1;
}

// Upper bounds of the blocks and member-table entries the transformations add.
static int32_t calc_bb_table_size_for_dup_loop_controller(minfo *mi, int32_t *levels_out) {
  int32_t total = 0, levels = 0;
  auto clamp = [](int64_t v) { return (int16_t)(v > 32767 ? 32767 : v); };
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    int32_t m = li->outermost ? (int32_t)li->outermost->n_member : 0;
    li->pending_growth = clamp(m + 2 * n_levels(li));
    levels += n_levels(li);
  }
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    int32_t m = li->outermost ? (int32_t)li->outermost->n_member : 0;
    int32_t k = m + li->pending_growth + 1;
    total += k;
    li->pending_growth = clamp((int64_t)li->pending_growth + k);
    if ((li->flags & LI_FLAT) && total > li->pending_growth) li->pending_growth = clamp(total);
  }
  *levels_out = levels;
  return total;
}

int transform_loop_structure(minfo *mi) {
  int32_t levels = 0;
  int32_t total = calc_bb_table_size_for_dup_loop_controller(mi, &levels);
  int reset = 0;
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  table_expansion(mi, total + 1, 0, levels, (int32_t)exit->n_pred, 0, 0, 1, &reset);
  if (!generate_dfs_list(mi)) return 0;
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    linfo *li = mi->linfo[l];
    if (li->flags & (LI_FLAT | LI_HAS_TRY)) continue;
    if (!do_dup_a_loop_controller(mi, li)) return 0;
  }
  if (mi->cins && !bb_renumbering(mi, 0)) return 0;
  if (!generate_dfs_list(mi)) return 0;
  return 1;
}
