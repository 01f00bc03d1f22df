// Unreachable blocks and table repair: after a depth-first build every block the walk did not reach
// is deleted, and everything that named it is repaired: predecessor counts, the exit pad's
// predecessor list, the loop records, the jsr table with the entry pad's subroutine entries, and the
// handler, catch-frame and catch control-flow tables.
#include <cstring>

#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"

// ---------------------------------------------------------------------------------------------
// Loop records.

static bool remove_member(lattr *la, const bbattr *block) {
  // The last member fills the hole, so removal needs no shifting, but member order is not kept;
  // code that needs the smallest or largest id has to scan the list.
  for (uint32_t i = 0; i < la->n_member; i++)
    if (la->member[i] == block) {
      la->member[i] = la->member[la->n_member - 1];
      la->n_member--;
      return true;
    }
  return false;
}

// Expects `removed` to be out of the member list already, else the scan could pick it again. The
// new lowest and highest ids become top and bottom, and those two blocks inherit the matching
// marks from the removed block. With one member left, it becomes both. An empty list leaves the
// record as it was.
void delete_top_or_bot_bb(lattr *la, bbattr *removed) {
  if (la->n_member == 0) return;
  bbattr *top = la->member[0];
  bbattr *bot = la->member[0];
  for (uint32_t i = 1; i < la->n_member; i++) {
    if (la->member[i]->id < top->id) top = la->member[i];
    if (la->member[i]->id > bot->id) bot = la->member[i];
  }
  la->top = (int32_t)top->id;
  la->bottom = (int32_t)bot->id;
  top->flags |= removed->flags & BB_LOOP_TOP;
  bot->flags |= removed->flags & BB_LOOP_BOTTOM;
}

// The header takes over as entry and inherits the removed block's entry marks. If there is no
// header, or the header is itself the removed block, the entry and the marks stay as they are.
void delete_ent_or_entrypad_bb(lattr *la, bbattr *removed) {
  if (la->header && la->header != removed) {
    la->entry = (int32_t)la->header->id;
    la->header->flags |= removed->flags & (BB_LOOP_ENTRY | BB_NEST_ENTRY | BB_INNER_ENTRY);
  }
  // A deleted pad must not stay named: renumbering would map it onto a kept block.
  if (la->entry_pad == removed) la->entry_pad = nullptr;
}

// A null level or a block that is not a member is a no-op, so callers may offer a block to levels
// that do not hold it. The member is removed first because the search for a new top or bottom runs
// over the remaining members.
void delete_bb_from_bb_table_a_nest(lattr *la, bbattr *block) {
  if (!la || !remove_member(la, block)) return;
  if (la->n_member > 0 && ((int32_t)block->id == la->top || (int32_t)block->id == la->bottom))
    delete_top_or_bot_bb(la, block);
  if (la->entry_pad == block) delete_ent_or_entrypad_bb(la, block);
}

// A block belongs to its own level and to the levels that enclose it, so the walk starts at its
// level_index (0 when negative) and goes up. The outermost record is handled separately when the
// level array did not contain it, or when the loop is flat and has no usable levels.
void delete_bb_from_loop_bb_table(linfo *li, bbattr *block) {
  if ((li->flags & LI_FLAT) || !li->level) {
    delete_bb_from_bb_table_a_nest(li->outermost, block);
    return;
  }
  bool outer_done = false;
  for (int k = block->level_index < 0 ? 0 : block->level_index; k < li->n_level; k++) {
    delete_bb_from_bb_table_a_nest(li->level[k], block);
    if (li->level[k] == li->outermost) outer_done = true;
  }
  if (!outer_done) delete_bb_from_bb_table_a_nest(li->outermost, block);
}

// Closes the gaps that emptied levels leave in the nest. The outermost record stays even when
// empty. With levels 0, 1, 2 and level 1 empty, level 2 moves to slot 1 and its blocks'
// level_index goes from 2 to 1.
void check_nest_deletion(linfo *li, minfo *mi) {
  (void)mi;
  if (!li->level) return;
  int k = 0;
  while (k < li->n_level) {
    lattr *la = li->level[k];
    if (!la || la->n_member > 0 || la == li->outermost) {
      k++;
      continue;
    }
    // k is not advanced after a removal, since the slot now holds the next level, which may be
    // empty too.
    for (int j = k; j + 1 < li->n_level; j++) {
      li->level[j] = li->level[j + 1];
      li->level[j]->level_index = (uint16_t)j;
    }
    li->n_level--;
    lattr *o = li->outermost;
    for (uint32_t i = 0; o && i < o->n_member; i++) {
      bbattr *b = o->member[i];
      if (!(b->flags & BB_DELETED) && b->level_index >= k) b->level_index--;
    }
  }
}

// Removes every occurrence of the id, not just the first: an exit table built per leaving edge
// lists a block once for each such edge. After a swap k stays put, so the entry moved in is tested
// as well.
static void remove_exit_id(lattr *o, uint32_t id) {
  int k = 0;
  while (k < o->n_exit) {
    if (o->exit[k] == id) {
      o->exit[k] = o->exit[o->n_exit - 1];
      o->n_exit--;
    } else {
      k++;
    }
  }
}

void delete_bb_from_loop_exit_table(linfo *li, bbattr *block) {
  if (li->outermost && li->outermost->exit) remove_exit_id(li->outermost, block->id);
}

// The last loop moves into the freed slot, so its index and the loop_index of its members must
// follow. Deleting loop 1 of 4 puts loop 3 into slot 1 and leaves n_loop at 3. Indices of other
// loops held elsewhere stay valid, except that of the moved one.
void delete_loop_from_loop_table(minfo *mi, linfo *li) {
  uint32_t idx = li->index;
  uint32_t last = mi->n_loop - 1;
  if (idx != last) {
    linfo *moved = mi->linfo[last];
    mi->linfo[idx] = moved;
    moved->index = idx;
    lattr *o = moved->outermost;
    for (uint32_t i = 0; o && i < o->n_member; i++) o->member[i]->loop_index = (int16_t)idx;
  }
  mi->n_loop--;
}

// Drops exit entries of blocks that no longer leave the loop: those whose single successor carries
// this loop's index. A block with two or more successors keeps its entry without further checks.
void check_loop_exits(minfo *mi) {
  for (int64_t l = (int64_t)mi->n_loop - 1; l >= 0; l--) {
    linfo *li = mi->linfo[l];
    lattr *o = li ? li->outermost : nullptr;
    if (!o || !o->exit) continue;
    int k = 0;
    while (k < o->n_exit) {
      const bbattr *b = mi->bbattr[o->exit[k]];
      bool inside = false;
      if (b->n_succ == 1 && b->succ[0] >= 0 && (uint32_t)b->succ[0] < mi->n_bb) {
        const bbattr *s = mi->bbattr[b->succ[0]];
        inside = (s->flags & BB_LOOP) && s->loop_index == (int16_t)li->index;
      }
      if (inside) {
        o->exit[k] = o->exit[o->n_exit - 1];
        o->n_exit--;
      } else {
        k++;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Deleting unreachable blocks.

static void remove_from_exit_preds(bbattr *exit, uint32_t id) {
  // The exit pad's succ array serves as its predecessor list, n_pred entries long. One entry goes
  // per call, matching one edge of the caller's successor loop.
  for (uint32_t i = 0; i < exit->n_pred; i++)
    if ((uint32_t)exit->succ[i] == id) {
      exit->succ[i] = exit->succ[exit->n_pred - 1];
      exit->n_pred--;
      return;
    }
}

// Takes a deleted block out of its loop. While members remain, the nest and the exit table are
// repaired; once the last member is gone the whole loop leaves the table, which may renumber
// another loop.
static void leave_loop_records(minfo *mi, bbattr *b, int traditional) {
  if (b->loop_index < 0 || (uint32_t)b->loop_index >= mi->n_loop) return;
  linfo *li = mi->linfo[b->loop_index];
  if (!li) return;
  delete_bb_from_loop_bb_table(li, b);
  b->flags |= BB_LOOP_REMOVED;
  if (li->outermost && li->outermost->n_member > 0) {
    if (!(b->flags & BB_FLAT_LOOP)) {
      if (!traditional) check_nest_deletion(li, mi);
      if (b->flags & BB_LOOP_EXIT_MARKS) delete_bb_from_loop_exit_table(li, b);
    }
  } else {
    delete_loop_from_loop_table(mi, li);
  }
}

// Deletes the blocks between the entry pad (0) and the exit pad (n - 1) that are not marked in
// `visited`, and returns how many. The set is changed on the way: a reached block that loses its
// last predecessor is unmarked and then deleted too. With `traditional` set, successor lists are
// cleared and empty nest levels are left in place.
int remove_unreachable_from_dfs(minfo *mi, uint64_t *visited, int traditional) {
  uint32_t n = mi->n_bb;
  if (n < 2) return 0;
  uint32_t exit = n - 1;
  int removed = 0;
  bool again = true;
  while (again) {
    again = false;
    for (uint32_t id = 1; id + 1 < n; id++) {
      bbattr *b = mi->bbattr[id];
      // The deleted mark keeps later passes from subtracting the same block's attributes and edges
      // twice.
      if ((b->flags & BB_DELETED) || dfs_visited(visited, id)) continue;
      mi->n_code -= b->n_cattr;
      b->flags |= BB_DELETED;
      if (b->flags & BB_LOOP) leave_loop_records(mi, b, traditional);
      for (uint32_t i = 0; i < b->n_succ; i++) {
        int32_t v = b->succ[i];
        // Subroutine entries are stored as negated block ids, so the sign is dropped to find the
        // block.
        uint32_t s = (uint32_t)(v < 0 ? -v : v);
        if (s >= n) continue;
        if (s == exit) {
          // The exit pad holds a list of predecessors, not just a count, so the edge is removed by
          // id. It is left alone when exit_link is nonzero.
          if (b->exit_link == 0) remove_from_exit_preds(mi->bbattr[exit], id);
          continue;
        }
        bbattr *sb = mi->bbattr[s];
        if (sb->n_pred > 0) sb->n_pred--;
        // One remaining predecessor means control no longer merges here.
        if (sb->n_pred == 1) sb->flags2 &= ~BB2_JOIN;
        if (sb->n_pred == 0 && dfs_visited(visited, s)) {
          dfs_unmark(visited, s);
          // A newly unmarked block with a higher id is still ahead in this pass; one with a lower
          // id has been passed. If deleting block 7 orphans block 3, another pass is needed, while
          // block 9 is met in the same one.
          if (s < id) again = true;
        }
      }
      b->n_cattr = 0;
      b->w44 = 0;
      b->w48 = 0;
      if (traditional) b->n_succ = 0;
      removed++;
    }
  }
  return removed;
}

// ---------------------------------------------------------------------------------------------
// Subroutines whose call sites vanished.

void remove_jsr_if_callsite_is_removed(minfo *mi) {
  // The entry pad's successors hold a run of negated subroutine ids, and the position in that run
  // is the index into mi->jsr and the subop of JSR attributes. These three must stay in step when
  // an entry goes.
  bbattr *e = mi->bbattr[0];
  if (e->n_succ <= 1) return;
  uint32_t start = 0;
  while (start < e->n_succ && e->succ[start] >= 0) start++;
  uint32_t end = start;  // the run of negated ids is [start, end)
  while (end < e->n_succ && e->succ[end] < 0) end++;
  uint32_t p = start;
  while (p < end) {
    bbattr *sub = mi->bbattr[-e->succ[p]];
    if (!(sub->flags & BB_DELETED)) {
      p++;
      continue;
    }
    // For a run at slots 2 to 4 with the first one deleted, k is 0 and last_k is 2: slot 4 is
    // copied to slot 2, jsr[2] to jsr[0], and JSR attributes with subop 2 get 0.
    uint32_t k = p - start;             // jsr index of the removed subroutine
    uint32_t last_k = end - 1 - start;  // jsr index of the run's last entry
    e->succ[p] = e->succ[end - 1];
    // Successors behind the run, such as the transfer block, move down one slot in their old
    // order.
    for (uint32_t i = end; i < e->n_succ; i++) e->succ[i - 1] = e->succ[i];
    e->n_succ--;
    end--;
    if (k < mi->n_jsr && last_k < mi->n_jsr) mi->jsr[k] = mi->jsr[last_k];
    if (mi->n_jsr) mi->n_jsr--;
    // When the removed entry was the run's last, no other subroutine changed its index and no
    // attribute needs rewriting.
    if (k != last_k) {
      for (uint32_t id = 1; id + 1 < mi->n_bb; id++) {
        bbattr *b = mi->bbattr[id];
        if ((b->flags & BB_DELETED) || b->n_cattr == 0) continue;
        cattr *c = b->cattr[b->n_cattr - 1];
        if (cattr_opcode(c) == OPC_JSR && c->subop == last_k) c->subop = k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Handlers whose entry vanished.

void set_unreachable_for_handler(minfo *mi, uint32_t handler_block) {
  // 2. The handler's index, searched from the end of the table.
  int64_t h = (int64_t)mi->n_ehandler - 1;
  while (h >= 0 && mi->ehandler[h].handler != handler_block) h--;
  // A block that is no handler in the table changes nothing.
  if (h < 0) return;
  // 3. Its records leave every catch frame; frames left empty go.
  uint32_t nf = mi->n_catchframe;
  CatchFrameT *cf = mi->catchframe;
  uint32_t f = 0;
  while (cf && f < nf) {
    CatchFrameT *fr = &cf[f];
    if (fr->count > 0) {
      int32_t k = 0;
      while (k < fr->count) {
        if (fr->records[k].handler == (uint64_t)h) {
          // Records are shifted rather than swapped, so the remaining ones keep their order within
          // the frame.
          for (int32_t j = k + 1; j < fr->count; j++) fr->records[j - 1] = fr->records[j];
          fr->count--;
        } else {
          k++;
        }
      }
      if (fr->count == 0) {
        for (uint32_t j = f + 1; j < nf; j++) cf[j - 1] = cf[j];
        nf--;
        for (uint32_t id = 0; id < mi->n_bb; id++) {
          bbattr *b = mi->bbattr[id];
          if ((b->flags & BB_IN_TRY) && !(b->flags & BB_DELETED) && b->try_region > (int32_t)f)
            b->try_region--;
        }
        // Slot f now holds the following frame, so it is examined before f moves on.
        continue;
      }
    }
    f++;
  }
  // Handler indices above h drop by one to match the table entry removed below: with h = 2, a
  // record naming handler 3 names 2 afterwards. Records equal to h are already gone.
  for (f = 0; cf && f < nf; f++)
    for (int32_t k = 0; k < cf[f].count; k++)
      if (cf[f].records[k].handler > (uint64_t)h) cf[f].records[k].handler--;
  // 4. The table entry goes; entry 0 keeps the word that leads to the catch frames.
  uint64_t pointer0 = mi->ehandler[0].pointer;
  // When h is 0, this shift overwrites entry 0, which is why its pointer is saved before and put
  // back after.
  for (uint32_t j = (uint32_t)h + 1; j < mi->n_ehandler; j++) mi->ehandler[j - 1] = mi->ehandler[j];
  mi->n_ehandler--;
  if (mi->n_ehandler > 0) mi->ehandler[0].pointer = pointer0;
  mi->n_catchframe = nf;
  // 5. The catch control-flow ranges.
  bool found = false;
  // The first range that contains h shrinks, and ranges behind it slide down, which relies on
  // their being stored in ascending handler order. With ranges 0..2 and 3..4 and h = 1, the result
  // is 0..1 and 2..3. A range that held just h becomes -1..-1, the mark for empty.
  for (uint32_t r = 0; r < mi->n_inlined_method; r++) {
    inlined_method *im = &mi->inlined_methods[r];
    if (!found) {
      if (im->first >= 0 && im->first <= h && h <= im->last) {
        found = true;
        im->last--;
        if (im->last < im->first) im->first = im->last = -1;
      }
      continue;
    }
    if (im->first >= 0) im->first--;
    if (im->last >= 0) im->last--;
  }
  // 6. No handler left: no handler table.
  if (mi->n_ehandler == 0) {
    mi->ehandler = nullptr;
    mi->ehandler_capacity = 0;
  }
}

// Walks the handler entries of the entry pad from slot 1; slot 0 is not a handler entry.
// Successors are shifted in order, so the transfer block stays last, and i stays put to test the
// entry that moved in.
void remove_handler_if_handler_is_removed(minfo *mi) {
  bbattr *e = mi->bbattr[0];
  uint32_t limit = e->n_succ;
  if (mi->flags & MI_XFER) limit--;  // the transfer block is the last successor
  uint32_t i = 1;
  while (i < limit && mi->n_ehandler > 0) {
    int32_t v = e->succ[i];
    if (v <= 0) break;  // the subroutine entries follow the handler entries
    if (!(mi->bbattr[v]->flags & BB_DELETED)) {
      i++;
      continue;
    }
    for (uint32_t j = i + 1; j < e->n_succ; j++) e->succ[j - 1] = e->succ[j];
    e->n_succ--;
    limit--;
    set_unreachable_for_handler(mi, (uint32_t)v);
  }
}

// ---------------------------------------------------------------------------------------------
// Loop records after other passes deleted blocks.

int eliminate_unreachable_bb_from_loop_table(minfo *mi) {
  // One bit per loop records that it was repaired, so several deleted blocks of one loop trigger
  // the work once. Larger counts get heap words: 300 loops need (300 + 63) / 64 = 5. The function
  // returns 0 when an allocation fails, possibly with some loops already repaired, and 1
  // otherwise.
  uint64_t small[4] = {0, 0, 0, 0};  // up to 255 loops
  uint64_t *treated = small;
  if (mi->n_loop > 255) {
    uint64_t words = (mi->n_loop + 63) / 64;
    treated = (uint64_t *)jit_wmem_alloc(0, mi->wmem_pass, sizeof(uint64_t) * words);
    if (!treated) return 0;
    memset(treated, 0, sizeof(uint64_t) * words);
  }
  uint64_t *members = nullptr;  // member set of the level being counted
  uint64_t mwords = (mi->n_bb + 63) / 64;
  for (uint32_t id = 0; id < mi->n_bb; id++) {
    bbattr *blk = mi->bbattr[id];
    // Selects deleted blocks that still sit in loop records; BB_LOOP_REMOVED tells that a block
    // has already been taken out.
    if ((blk->flags & (BB_DELETED | BB_LOOP | BB_LOOP_REMOVED)) != (BB_DELETED | BB_LOOP)) continue;
    int32_t l = blk->loop_index;
    if (l < 0 || (uint32_t)l >= mi->n_loop || dfs_visited(treated, l)) continue;
    linfo *li = mi->linfo[l];
    dfs_mark(treated, l);
    if (!li) continue;
    auto drop_deleted = [&](lattr *la) {
      uint32_t i = 0;
      while (i < la->n_member) {
        bbattr *m = la->member[i];
        // The test is on BB_DELETED, not BB_LOOP_REMOVED, because a block marked while cleaning an
        // inner level must still be dropped from the enclosing ones.
        if (m->flags & BB_DELETED) {
          m->flags |= BB_LOOP_REMOVED;
          la->member[i] = la->member[la->n_member - 1];
          la->n_member--;
        } else {
          i++;
        }
      }
    };
    if ((li->flags & LI_FLAT) || !li->level) {
      if (li->outermost) drop_deleted(li->outermost);
      continue;
    }
    if (!members) {
      members = (uint64_t *)jit_wmem_alloc(0, mi->wmem_pass, sizeof(uint64_t) * mwords);
      if (!members) return 0;
    }
    for (int k = 0; k < li->n_level; k++) {
      lattr *la = li->level[k];
      if (!la) continue;
      drop_deleted(la);
      if (la->n_member == 0) continue;
      // The set is rebuilt per level, since an edge can leave an inner level and still stay inside
      // an outer one.
      memset(members, 0, sizeof(uint64_t) * mwords);
      int32_t top = (int32_t)la->member[0]->id, bottom = top;
      for (uint32_t i = 0; i < la->n_member; i++) {
        int32_t mid = (int32_t)la->member[i]->id;
        dfs_mark(members, mid);
        if (mid < top) top = mid;
        if (mid > bottom) bottom = mid;
      }
      la->top = top;
      la->bottom = bottom;
      if (la->entry > 0 && (uint32_t)la->entry < mi->n_bb &&
          (mi->bbattr[la->entry]->flags & BB_DELETED))
        la->entry = (int32_t)la->member[0]->id;
      // Edges are counted, not blocks: a member with two successors outside the level adds 2, and
      // its id then appears twice in the exit table.
      uint32_t edges = 0;
      for (uint32_t i = 0; i < la->n_member; i++) {
        bbattr *m = la->member[i];
        for (uint32_t s = 0; s < m->n_succ; s++) {
          int32_t v = m->succ[s];
          uint32_t sid = (uint32_t)(v < 0 ? -v : v);
          if (sid >= mi->n_bb || !dfs_visited(members, sid)) edges++;
        }
      }
      la->n_exit = (int16_t)edges;
      if (la == li->outermost) {
        // The table comes from mi->wmem because it stays in the loop record, while the bit sets
        // are scratch from wmem_pass. The filling loop uses the same test as the count, so it
        // writes exactly `edges` entries.
        la->exit = edges ? (uint32_t *)jit_wmem_alloc(0, mi->wmem, sizeof(uint32_t) * edges)
                         : nullptr;
        if (edges && !la->exit) return 0;
        uint32_t e = 0;
        for (uint32_t i = 0; i < la->n_member; i++) {
          bbattr *m = la->member[i];
          for (uint32_t s = 0; s < m->n_succ; s++) {
            int32_t v = m->succ[s];
            uint32_t sid = (uint32_t)(v < 0 ? -v : v);
            if (sid >= mi->n_bb || !dfs_visited(members, sid)) la->exit[e++] = m->id;
          }
        }
      } else {
        la->exit = nullptr;
      }
    }
    // Empty levels go; the others and their members are renumbered.
    int16_t map[256];
    int16_t *newidx = li->n_level <= 256 ? map
                                         : (int16_t *)jit_wmem_alloc(0, mi->wmem_pass,
                                                                     sizeof(int16_t) * li->n_level);
    if (!newidx) return 0;
    // Levels are compacted in place, which works because kept never exceeds k. With level 1 of
    // three empty, newidx becomes 0, -1, 1 and two levels are kept.
    int kept = 0;
    for (int k = 0; k < li->n_level; k++) {
      lattr *la = li->level[k];
      if (la && la->n_member == 0 && la != li->outermost) {
        newidx[k] = -1;
        continue;
      }
      newidx[k] = (int16_t)kept;
      li->level[kept] = la;
      if (la) la->level_index = (uint16_t)kept;
      kept++;
    }
    if (kept != li->n_level) {
      lattr *o = li->outermost;
      for (uint32_t i = 0; o && i < o->n_member; i++) {
        bbattr *m = o->member[i];
        // Compared with the old level count, so n_level may be lowered only after this loop.
        if (m->level_index >= 0 && m->level_index < li->n_level && newidx[m->level_index] >= 0)
          m->level_index = newidx[m->level_index];
      }
      li->n_level = (int16_t)kept;
    }
  }
  return 1;
}
