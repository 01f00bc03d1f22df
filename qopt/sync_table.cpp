// The sync table: one entry per sync id with the positions of its enters and exits and the object
// it locks; the removal of regions on thread-local objects and the dense renumbering of the ids.
#include <cstring>

#include "host/pipeline.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "dataflow/quad_edit.h"
#include "host/recovery.h"

namespace {

// A failed allocation is raised as a no-memory failure. The null answer covers a raise that
// returns, and sync_add_position tests it before linking anything.
sync_pos *new_node(minfo *mi, dfinfo *df, uint32_t position, sync_pos *next) {
  auto *n = static_cast<sync_pos *>(dataflow_chain_alloc(mi, df, sizeof(sync_pos)));
  if (!n) jit_raise(JIT_FAIL_NOMEM);
  if (!n) return nullptr;
  n->position = position;
  n->next = next;
  return n;
}

}  // namespace

// A request of zero bytes is raised to 8, so a null answer means failure and not an empty request.
// Callers that need cleared memory clear it themselves.
void *sync_alloc(minfo *, w_pool_ctrl *pool, uint64_t bytes) {
  void *p = jit_wmem_alloc(0, pool, bytes ? bytes : 8);
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// ---------------------------------------------------------------------------------------------
// Position lists.

void sync_add_position(minfo *mi, dfinfo *df, uint64_t *list, uint32_t *flags, uint32_t inline_flag,
                       uint32_t position) {
  // The word holds either one position, with inline_flag set, or the head of a list sorted in
  // ascending order. A second, different position turns the first form into the second: a word
  // holding 9 that receives 4 becomes the list 4, 9.
  if (*flags & inline_flag) {
    const uint32_t old = uint32_t(*list);
    if (old == position) return;
    const uint32_t lo = old < position ? old : position, hi = old < position ? position : old;
    // Both nodes are made before the word or the flag changes, so a failed allocation leaves the
    // old single position readable.
    sync_pos *second = new_node(mi, df, hi, nullptr);
    sync_pos *first = second ? new_node(mi, df, lo, second) : nullptr;
    if (!first) return;
    *list = reinterpret_cast<uint64_t>(first);
    *flags &= ~inline_flag;
    return;
  }
  // The flag, not the word, tells a stored position 0 from an empty list. Both have a zero word,
  // so every reader must test the flag first.
  if (*list == 0) {
    *list = position;
    *flags |= inline_flag;
    return;
  }
  // Walking the links rather than the nodes lets one assignment insert at the head, in the middle
  // or at the end. A position already present is dropped, so adding it again does no harm.
  auto **link = reinterpret_cast<sync_pos **>(list);
  while (*link && (*link)->position < position) link = &(*link)->next;
  if (*link && (*link)->position == position) return;
  if (sync_pos *n = new_node(mi, df, position, *link)) *link = n;
}

uint32_t sync_positions(uint64_t list, uint32_t flags, uint32_t inline_flag, uint32_t *out,
                        uint32_t room) {
  // The answer is the full number of positions even when it exceeds room. Only the first room
  // positions are written, so a caller has to compare the two before reading out.
  if (flags & inline_flag) {
    if (room > 0) out[0] = uint32_t(list);
    return 1;
  }
  uint32_t n = 0;
  for (auto *p = reinterpret_cast<const sync_pos *>(list); p; p = p->next) {
    if (n < room) out[n] = p->position;
    n++;
  }
  return n;
}

// Lists are ascending, so the head is the lowest position. The answer 0 is also a possible
// position, which is why any reports separately whether there was one.
uint32_t sync_first_position(uint64_t list, uint32_t flags, uint32_t inline_flag, bool *any) {
  if (flags & inline_flag) {
    *any = true;
    return uint32_t(list);
  }
  const auto *p = reinterpret_cast<const sync_pos *>(list);
  *any = p != nullptr;
  return p ? p->position : 0;
}

// Answers the address of the block's slot, or null when the block is missing or the index lies
// beyond its quadruples.
cattr **sync_slot_at(minfo *mi, uint32_t position) {
  const uint32_t b = sync_pos_block(position), i = sync_pos_index(position);
  if (b >= mi->n_bb || !mi->bbattr[b] || i >= mi->bbattr[b]->n_cattr) return nullptr;
  return &mi->bbattr[b]->cattr[i];
}

// ---------------------------------------------------------------------------------------------
// Per-loop records.

int32_t sync_block_loop(minfo *mi, const bbattr *b) {
  // A loop number is given only to a block flagged BB_LOOP at level_index 0 whose loop record
  // exists and is not LI_FLAT. Every other block answers -1, and create_sync_table then keeps no
  // loop record for it.
  if (!(b->flags & BB_LOOP) || b->level_index != 0) return -1;
  if (b->loop_index < 0 || uint32_t(b->loop_index) >= mi->n_loop) return -1;
  const linfo *l = mi->linfo[b->loop_index];
  if (!l || (l->flags & LI_FLAT)) return -1;
  return b->loop_index;
}

// The array of list heads is made and cleared at the first push, so it stays null for a method
// without monitors in such loops. New records go to the front, which leaves each list in reverse
// order of the walk. The loop must be below n_loop, as sync_block_loop ensures.
bool sync_push_loop_ref(minfo *mi, sync_loop_ref ***heads, uint32_t loop, bbattr *b, cattr **slot,
                        sync_entry *e) {
  if (!*heads) {
    const uint64_t bytes = sizeof(sync_loop_ref *) * uint64_t(mi->n_loop);
    *heads = static_cast<sync_loop_ref **>(sync_alloc(mi, mi->wmem_pass, bytes));
    if (!*heads) return false;
    memset(*heads, 0, bytes);
  }
  auto *r = static_cast<sync_loop_ref *>(sync_alloc(mi, mi->wmem_pass, sizeof(sync_loop_ref)));
  if (!r) return false;
  r->next = (*heads)[loop];
  r->block = b;
  r->slot = slot;
  r->entry = e;
  (*heads)[loop] = r;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The table.

uint64_t sizeof_sync_global_info() { return sizeof(sync_global_info); }

int64_t get_n_sync_table(sync_global_info *info) { return int64_t(info->count); }

// Clears the whole record, including the changed flag and the graph pointers. A caller that runs
// it again after editing the method must set changed again, as the coarsening step does.
int init_sync_global_info(minfo *mi, sync_global_info *info, dfinfo *df, sync_entry *storage,
                          int32_t capacity) {
  memset(info, 0, sizeof *info);
  info->df = df;
  info->consistent = 1;
  info->count = int32_t(mi->n_sync);
  const uint64_t n = info->count > 0 ? uint64_t(info->count) : 0;
  // The caller's storage serves while the ids fit: with room for 128 entries, 128 ids use it and
  // 129 take a table from the pass's pool.
  if (storage && n <= uint64_t(capacity > 0 ? capacity : 0)) {
    info->table = storage;
  } else if (n > 0) {
    info->table = static_cast<sync_entry *>(sync_alloc(mi, mi->wmem_pass, sizeof(sync_entry) * n));
    if (!info->table) return 1;
  }
  if (info->table && n > 0) memset(info->table, 0, sizeof(sync_entry) * n);
  if (!CreateDFSforDFQuadruple(mi, df, &info->n_dfs, &info->dfs)) return 1;
  return 0;
}

// The inlined frame that owned a removed monitor no longer counts it.
static void forget_frame_monitor(minfo *mi, const cattr *enter) {
  if (!mi->sfs || !(mi->flags & MI_SFS)) return;
  // Supplement 0 and numbers from n_sfs upwards are passed over, so only entries 1 to n_sfs - 1
  // are ever changed.
  const uint32_t i = enter->frame_supplement;
  if (i < 1 || i >= mi->n_sfs) return;
  auto *entry = static_cast<sfs_entry *>(mi->sfs) + i;
  entry->flags &= ~SFS_SYNCHRONIZED;
  if (entry->monitors > 0) entry->monitors--;
}

// Every enter and exit position of e, in order.
static void change_all(minfo *mi, uint64_t list, uint32_t flags, uint32_t inline_flag) {
  if (flags & inline_flag) {
    const uint32_t p = uint32_t(list);
    ChangeNOP(mi, sync_pos_block(p), int32_t(sync_pos_index(p)));
    return;
  }
  for (auto *n = reinterpret_cast<const sync_pos *>(list); n; n = n->next)
    ChangeNOP(mi, sync_pos_block(n->position), int32_t(sync_pos_index(n->position)));
}

// The enter's frame is looked up before the quadruples are handed to ChangeNOP, while the enter
// still describes its frame. The entry stays in the table under its old index, marked removed,
// until renumber_sync closes the gap. Setting changed makes a later failure abandon the
// compilation attempt instead of going on with the edited method.
void sync_remove_region(minfo *mi, sync_global_info *info, sync_entry *e) {
  bool any = false;
  const uint32_t p = sync_first_position(e->enters, e->flags, SE_ONE_ENTER, &any);
  if (any) {
    if (cattr **slot = sync_slot_at(mi, p)) forget_frame_monitor(mi, *slot);
  }
  change_all(mi, e->enters, e->flags, SE_ONE_ENTER);
  change_all(mi, e->exits, e->flags, SE_ONE_EXIT);
  e->flags |= SE_REMOVED;
  e->key = SE_KEY_REMOVED;
  info->changed = true;
}

// Fills the entries from the live monitor quadruples in depth-first block order, then removes the
// simple thread-local regions. The table must have been cleared by init_sync_global_info, since
// positions and flags are added to what is there.
int64_t create_sync_table(minfo *mi, sync_global_info *info) {
  dfinfo *df = info->df;
  const uint32_t words = (mi->n_bb + 63) / 64;
  auto *seen = static_cast<uint64_t *>(sync_alloc(mi, mi->wmem_pass, sizeof(uint64_t) * (words ? words : 1)));
  if (!seen) return 1;
  memset(seen, 0, sizeof(uint64_t) * (words ? words : 1));
  int64_t recorded = 0;
  uint32_t largest = 0;
  bool thread_local_seen = false;
  for (uint32_t k = 0; k < info->n_dfs; k++) {
    const uint32_t id = info->dfs[k];
    // A block is handled once even if the list names it again. Repeated positions would be dropped
    // anyway, but the loop records and the count of enters would double.
    if (id >= mi->n_bb || sync_visited(seen, id)) continue;
    sync_visit(seen, id);
    bbattr *b = mi->bbattr[id];
    if (!b || b->n_cattr == 0 || (b->flags & BB_DELETED)) continue;
    const int32_t loop = sync_block_loop(mi, b);
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *q = b->cattr[i];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op != OPC_SYNCENTER && op != OPC_SYNCEXIT) continue;
      const uint32_t s = q->subop_h0;
      if (int64_t(s) >= int64_t(info->count)) continue;
      sync_entry *e = &info->table[s];
      const uint32_t p = varref_position(id, i);
      if (op == OPC_SYNCENTER) {
        sync_add_position(mi, df, &e->enters, &e->flags, SE_ONE_ENTER, p);
        // The key identifies the locked object: 0 for an immediate, the eight bytes the constant
        // pointer refers to (0 if it is null) for a constant, the register number for a register.
        // SE_CONST keeps a constant's key apart from an equal register number.
        const opnd &obj = q->slot[1];
        const unsigned form = obj.kind & OPND_FORM_MASK;
        if (form == OPND_F_IMM) {
          e->key = 0;
          e->const_ref = 0;
          e->flags |= SE_CONST;
        } else if (form == OPND_F_CONST || form == 6) {
          e->flags |= SE_CONST;
          e->const_ref = q->constant;
          e->key = q->constant ? *reinterpret_cast<const uint64_t *>(q->constant) : 0;
        } else if (form == OPND_F_REG) {
          e->key = obj.reg;
          if (q->cflags & CF_SYNC_NO_ESCAPE) {
            e->flags |= SE_THREAD_LOCAL;
            thread_local_seen = true;
          }
        }
        e->enter_dst = q->slot[0].reg;
        if (loop >= 0 && !sync_push_loop_ref(mi, &info->loop_enters, uint32_t(loop), b, &b->cattr[i], e))
          return 1;
        recorded++;
        if (s > largest) largest = s;
      } else {
        sync_add_position(mi, df, &e->exits, &e->flags, SE_ONE_EXIT, p);
        if (loop >= 0 && !sync_push_loop_ref(mi, &info->loop_exits, uint32_t(loop), b, &b->cattr[i], e))
          return 1;
      }
    }
  }
  // The table is cut after the highest id that has an enter: with a count of 5 and enters only for
  // ids 0 and 2, the count becomes 3.
  if (int64_t(largest) + 1 < int64_t(info->count)) info->count = int32_t(largest + 1);
  if (thread_local_seen) {
    // All three bits are required. An id with a second enter or exit has lost its single-position
    // bit, so only a region with exactly one enter and one exit is removed here.
    constexpr uint32_t single_local = SE_ONE_ENTER | SE_ONE_EXIT | SE_THREAD_LOCAL;
    for (int32_t s = 0; s < info->count; s++) {
      sync_entry *e = &info->table[s];
      if ((e->flags & single_local) != single_local || (e->flags & SE_REMOVED)) continue;
      sync_remove_region(mi, info, e);
      recorded--;
    }
  }
  return recorded;
}

// Gives the surviving entries the ids 0, 1, 2 and so on in table order. With entry 1 of three
// removed, 0 stays, 2 becomes 1 and the count ends at 2. Only the quadruples are rewritten and
// entries do not move, so afterwards a table index need not equal its id.
int renumber_sync(minfo *mi, sync_global_info *info) {
  uint32_t next = 0;
  for (int32_t s = 0; s < info->count; s++) {
    sync_entry *e = &info->table[s];
    if (e->flags & SE_REMOVED) continue;
    if (int32_t(next) != s) {
      uint32_t positions[2];
      for (int pass = 0; pass < 2; pass++) {
        const uint64_t list = pass == 0 ? e->enters : e->exits;
        const uint32_t flag = pass == 0 ? SE_ONE_ENTER : SE_ONE_EXIT;
        if (e->flags & flag) {
          positions[0] = uint32_t(list);
          if (cattr **slot = sync_slot_at(mi, positions[0])) (*slot)->subop_h0 = uint16_t(next);
          continue;
        }
        for (auto *n = reinterpret_cast<const sync_pos *>(list); n; n = n->next)
          if (cattr **slot = sync_slot_at(mi, n->position)) (*slot)->subop_h0 = uint16_t(next);
      }
    }
    next++;
  }
  if (info->count <= 0) next = 0;
  // The table count, the method's count and the next free monitor number must agree, so that an id
  // handed out later does not repeat a live one.
  info->count = int32_t(next);
  mi->n_sync = next;
  mi->next_monitor = next;
  return 0;
}
