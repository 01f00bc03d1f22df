// Catch frames and try regions: the try-region number of every block, the catch frames built
// from the exception-handler table (across inlined methods), the try-region table recorded while
// the code is laid out, and the final run-time block: the table header and its finished entries,
// then the catch frames, whose handler records stay where they were made in code memory.
#include "frontend/catch_frames.h"

#include <cstring>

#include "emit_context.h"
#include "frontend/blockgraph.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// A zero size still yields an 8-byte block, so callers need no special case for methods without
// handlers or inlined calls.
void *zalloc(w_pool_ctrl *pool, uint64_t size) {
  void *p = bb_table_alloc(pool, size ? size : 8);
  memset(p, 0, size ? size : 8);
  return p;
}

// Raises JIT_FAIL_NOMEM instead of returning null, so callers use the result unchecked. The end
// handed to the partial free is n rounded up to 8: for n = 20 it is data + 24.
void *code_mem(minfo *mi, uint64_t n) {
  void *data = nullptr;
  jit_code_mem_alloc(&data, mi, n);
  if (!data) jit_raise(JIT_FAIL_NOMEM);
  jit_code_mem_partial_free(data, static_cast<char *>(data) + ((n + 7) & ~uint64_t(7)));
  memset(data, 0, n);
  return data;
}

// The pointer field is left out on purpose: entry 0 already holds the frame table's address there
// when entry 1 is compared with it.
bool same_entry(const ehandler_entry &a, const ehandler_entry &b) {
  return a.start == b.start && a.end == b.end && a.handler == b.handler &&
         a.catch_type == b.catch_type;
}

// True when either range contains the other, so the argument order does not matter and equal
// ranges nest.
bool nest(const ehandler_entry &a, const ehandler_entry &b) {
  return (a.start <= b.start && b.end <= a.end) || (b.start <= a.start && a.end <= b.end);
}

// Count of frame i over the handlers i + 1 .. last (the same method's).
int32_t own_count(const ehandler_entry *h, uint32_t i, uint32_t last) {
  // Only the directly preceding entry is tested for a duplicate. Otherwise the frame counts itself
  // plus each later nesting entry: for [2,5), [0,10), [12,14) the counts are 2, 1 and 1.
  if (i > 0 && same_entry(h[i], h[i - 1])) return -1;
  int32_t c = 1;
  for (uint32_t j = i + 1; j <= last; j++)
    if (nest(h[i], h[j])) c++;
  return c;
}

// n_bb must be at least 1, as n_bb - 1 would wrap at 0.
uint32_t clamp_block(uint32_t id, uint32_t n_bb) { return id < n_bb ? id : n_bb - 1; }

// The region table's entry storage grows by doubling.
TryRegionTable *grow_regions(minfo *mi, TryRegionTable *t) {
  // Doubling needs a nonzero count, which both init functions ensure for the tables they create.
  // The copied entries keep their indexes, so the cursor stays valid, and the zeroed upper half
  // reads as unopened slots.
  uint32_t c = t->count;
  auto *n = static_cast<TryRegionTable *>(
      zalloc(mi->wmem, sizeof(TryRegionTable) + sizeof(RegionEntryT) * 2 * c));
  memcpy(n, t, sizeof(TryRegionTable) + sizeof(RegionEntryT) * c);
  n->count = 2 * c;
  return n;
}

// Shared by both region tables: an open entry continues while the id stays, else it closes and a
// new one opens (id 0 of the monitor-depth table, -1 of the try table, only closes).
template <typename Table>
Table *regist(minfo *mi, Table *t, uint32_t *cursor, uint64_t address, int32_t id, int32_t none) {
  // The cursor names the open entry, or the next free slot when none is open; a nonzero start is
  // what marks an entry open. With calls (100, id 2), (120, id 2), (140, id 3), (160, none) the
  // table gets 2:[100,140) and 3:[140,160), and the cursor ends at 2.
  if (!t) return t;
  uint32_t k = *cursor, c = t->count;
  if (id == none) {
    if (k < c && t->entry[k].start != 0) {
      t->entry[k].end = address;
      *cursor = k + 1;
    }
    return t;
  }
  if (k < c && t->entry[k].start != 0) {
    if (t->entry[k].id == id) return t;
    t->entry[k].end = address;
    k += 1;
    *cursor = k;
  }
  // The cast relies on both table types sharing one layout. The table may move here, so callers
  // must store the returned pointer.
  if (k == c)
    t = reinterpret_cast<Table *>(grow_regions(mi, reinterpret_cast<TryRegionTable *>(t)));
  t->entry[k].id = id;
  t->entry[k].start = address;
  t->entry[k].end = 0;
  return t;
}

}  // namespace

// Gives each block the index of the first table entry covering it, or -1, and flags handler entry
// blocks.
void setBBTryRegionNo(minfo *mi, bbattr **table, uint32_t n_bb, const pc2bb_entry *pc2bb,
                      const ExceptionEntry *exc, uint32_t n_exc, const MethodBlock *mb) {
  uint32_t len = mb->code_length;
  // Unreachable code at the end of the method maps past its last block: keep ids below the exit
  // pad (and the transfer block).
  if (mi && (mi->flags & MI_XFER) && n_bb > 2) n_bb -= 1;
  for (uint32_t b = 0; b < n_bb; b++) table[b]->try_region = -1;
  // An empty method must leave here, because len - 1 below would wrap.
  if (len == 0) return;
  // Walking backwards lets lower entries overwrite higher ones, matching the JVM rule that the
  // earliest matching entry wins. If entry 1 covers blocks 1-5 and entry 0 covers 2-3, blocks 2-3
  // end with 0 and the rest keep 1.
  for (uint32_t i = n_exc; i-- > 0;) {
    const ExceptionEntry &e = exc[i];
    uint32_t s = clamp_block(pc2bb[e.start_pc < len - 1 ? e.start_pc : len - 1].block, n_bb);
    // end_pc is exclusive and may equal the code length, so pc2bb needs len + 1 entries; start and
    // handler are held to len - 1.
    uint32_t en = clamp_block(pc2bb[e.end_pc < len ? e.end_pc : len].block, n_bb);
    for (uint32_t b = s; b < en; b++) table[b]->try_region = int32_t(i);
    uint32_t h = clamp_block(pc2bb[e.handler_pc < len - 1 ? e.handler_pc : len - 1].block, n_bb);
    table[h]->flags |= BB_HANDLER_ENTRY;
  }
}

// Flags the blocks where the try region can differ from that of a predecessor. It compares the
// numbers set by setBBTryRegionNo, which must run first.
void setBBSetTryRegionNo(minfo *mi, bbattr **table, uint32_t n_bb, uint32_t n_handler,
                         uint32_t n_jsr) {
  (void)mi;
  if (n_bb < 2) return;
  if (table[1]->try_region != table[0]->try_region) table[1]->flags |= BB_TRY_CHANGE;
  uint32_t exit = n_bb - 1;
  for (uint32_t i = 1; i + 1 < n_bb; i++) {
    bbattr *b = table[i];
    for (uint32_t k = 0; k < b->n_succ; k++) {
      int32_t s = b->succ[k];
      // Negative successors, the exit block and ids outside the table take no part in the
      // comparison.
      if (s < 0 || uint32_t(s) == exit || uint32_t(s) >= n_bb) continue;
      if (table[s]->try_region != b->try_region) table[s]->flags |= BB_TRY_CHANGE;
    }
  }
  bbattr *entry = table[0];
  for (uint32_t k = 0; k < n_jsr; k++) {
    // The entry block's successors are read as one leading slot, then n_handler handlers, then the
    // jsr targets: with two handlers the first jsr target is at index 3. These blocks are flagged
    // without comparing regions.
    uint32_t at = 1 + n_handler + k;
    if (!entry->succ || at >= entry->n_succ) break;
    int32_t s = entry->succ[at];
    if (s < 0) s = -s;
    if (uint32_t(s) < n_bb) table[s]->flags |= BB_TRY_CHANGE;
  }
}

// Returns 1 if two ranges overlap and the later entry does not contain the earlier one. [2,5)
// followed by [0,10) passes, the reverse order fails, and touching ranges such as [0,4) and [4,8)
// do not overlap.
int check_exception_table_nesting(const MethodBlock *mb) {
  const ExceptionEntry *e = mb->exception_table;
  for (uint32_t i = 0; i < mb->exception_table_length; i++)
    for (uint32_t j = i + 1; j < mb->exception_table_length; j++) {
      bool overlap = e[i].start_pc < e[j].end_pc && e[j].start_pc < e[i].end_pc;
      bool contains = e[j].start_pc <= e[i].start_pc && e[i].end_pc <= e[j].end_pc;
      if (overlap && !contains) return 1;
    }
  return 0;
}

// Builds the frames for a method without inlined calls: one pass counts the records, a second
// carves each frame's share out of a single block. Duplicate entries keep count -1 and get no
// records.
void allocateCatchFrame(minfo *mi, uint64_t *cp, ehandler_entry *h, uint32_t n) {
  auto *frames = static_cast<CatchFrameT *>(zalloc(mi->wmem, sizeof(CatchFrameT) * n));
  mi->catchframe = frames;
  if (n > 0) h[0].pointer = reinterpret_cast<uint64_t>(frames);
  mi->try_regions = nullptr;
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; i++) {
    frames[i].count = own_count(h, i, n - 1);
    if (frames[i].count > 0) total += uint64_t(frames[i].count);
  }
  auto *recs = static_cast<CatchRecordT *>(code_mem(mi, sizeof(CatchRecordT) * total));
  for (uint32_t i = 0; i < n; i++) {
    if (frames[i].count <= 0) continue;
    frames[i].records = recs;
    uint32_t k = 0;
    // This selection must match own_count exactly, or the records would run into the next frame's
    // share.
    for (uint32_t j = i; j < n; j++) {
      if (j != i && !nest(h[i], h[j])) continue;
      // The handler field holds a table index for now; updateCatchFrame replaces it with a code
      // address.
      recs[k].handler = j;
      recs[k].cp = reinterpret_cast<uint64_t>(cp);
      recs[k].catch_type = h[j].catch_type;
      k++;
    }
    recs += frames[i].count;
  }
}

// Builds the frames when methods were inlined: a frame lists its own method's nesting handlers,
// then those of the try region around the inlined call. The enclosing fields must be set
// beforehand. Returns 1 if the scratch pool cannot be created.
int _generate_ccf(minfo *mi) {
  uint32_t h = mi->n_ehandler, R = mi->n_inlined_method;
  ehandler_entry *eh = mi->ehandler;
  inlined_method *rec = mi->inlined_methods;
  mi->n_catchframe = h;
  auto *frames = static_cast<CatchFrameT *>(zalloc(mi->wmem, sizeof(CatchFrameT) * (h ? h : 1)));
  w_pool_ctrl *pool = jit_wmem_init(0);
  if (!pool) return 1;
  auto *owner = static_cast<int32_t *>(zalloc(pool, sizeof(int32_t) * (h + 1)));
  auto *inherited = static_cast<int32_t *>(zalloc(pool, sizeof(int32_t) * (R + 1)));
  for (uint32_t x = 0; x < h; x++) owner[x] = 0;
  for (uint32_t r = 0; r < R; r++)
    for (int32_t x = rec[r].first; x >= 0 && x <= rec[r].last && uint32_t(x) < h; x++)
      owner[x] = int32_t(r);
  mi->catchframe = frames;
  if (h > 0) eh[0].pointer = reinterpret_cast<uint64_t>(frames);
  mi->try_regions = nullptr;
  for (uint32_t i = 0; i < h; i++)
    frames[i].count = own_count(eh, i, uint32_t(rec[owner[i]].last));
  // A duplicate frame repeats the nearest earlier frame with records.
  auto resolve = [&](int32_t t) {
    while (t > 0 && frames[t].count == -1) t--;
    return t;
  };
  // Sums the own counts along the chain of enclosing calls. If method 1 sits in a region with 2
  // records and method 2 in a region of method 1 with 1 own record, method 1 inherits 2 and method
  // 2 inherits 3. This must precede the additions below, which would make outer records count
  // twice.
  for (uint32_t r = 0; r < R; r++) {
    int32_t sum = 0;
    for (int32_t cur = int32_t(r); cur >= 0 && rec[cur].enclosing != -1; cur = rec[cur].enclosing) {
      int32_t t = rec[cur].try_region;
      if (t >= 0 && uint32_t(t) < h) {
        int32_t c = frames[resolve(t)].count;
        if (c > 0) sum += c;
      }
    }
    inherited[r] = sum;
  }
  // Own counts first (copied frames need the full count of their source), then the inherited.
  auto *own = static_cast<int32_t *>(zalloc(pool, sizeof(int32_t) * (h + 1)));
  // Keeps the counts from before inheritance, since fill needs to know where a frame's own records
  // stop.
  for (uint32_t i = 0; i < h; i++) own[i] = frames[i].count;
  for (uint32_t r = 0; r < R; r++)
    for (int32_t x = rec[r].first; x >= 0 && x <= rec[r].last && uint32_t(x) < h; x++)
      if (owner[x] == int32_t(r) && frames[x].count != -1) frames[x].count += inherited[r];
  uint64_t total = 0;
  for (uint32_t i = 0; i < h; i++)
    if (frames[i].count > 0) total += uint64_t(frames[i].count);
  auto *recs = static_cast<CatchRecordT *>(code_mem(mi, sizeof(CatchRecordT) * total));
  for (uint32_t i = 0; i < h; i++) {
    if (frames[i].count > 0) {
      frames[i].records = recs;
      recs += frames[i].count;
    }
  }
  // Fill enclosing methods' frames before the frames that copy them.
  auto *filled = static_cast<uint8_t *>(zalloc(pool, h + 1));
  auto fill = [&](auto &&self, uint32_t i) -> void {
    if (filled[i] || frames[i].count <= 0) return;
    filled[i] = 1;
    const inlined_method &o = rec[owner[i]];
    // Catch types are indexes into the constant pool of the method that declares the handler, so
    // each record carries that pool, and copied records keep theirs.
    uint64_t cp = reinterpret_cast<uint64_t>(o.mb && o.mb->clazz ? o.mb->clazz->constantpool
                                                                  : nullptr);
    CatchRecordT *out = frames[i].records;
    uint32_t k = 0;
    for (uint32_t j = i; j <= uint32_t(o.last) && k < uint32_t(own[i]); j++) {
      if (j != i && !nest(eh[i], eh[j])) continue;
      out[k].handler = j;
      out[k].cp = cp;
      out[k].catch_type = eh[j].catch_type;
      k++;
    }
    int32_t t = o.try_region;
    if (t >= 0 && uint32_t(t) < h) {
      uint32_t src = uint32_t(resolve(t));
      // The source must be complete before it is copied. As it already contains what it inherited
      // itself, one copy brings in the whole outer chain.
      self(self, src);
      for (int32_t q = 0; q < frames[src].count && k < uint32_t(frames[i].count); q++)
        out[k++] = frames[src].records[q];
    }
  };
  for (uint32_t i = 0; i < h; i++) fill(fill, i);
  // Only the scratch arrays go with this pool; the frames live in mi->wmem and the records in code
  // memory.
  jit_wmem_free(pool);
  return 0;
}

// Returns 1 if an exception table is not properly nested or the scratch pool fails, and 0 once the
// frames are built.
int generate_ccf(minfo *mi) {
  if (check_exception_table_nesting(mi->mb)) return 1;
  if (mi->n_inlined_method == 0) {
    allocateCatchFrame(mi, mi->mb->clazz->constantpool, mi->ehandler, mi->n_ehandler);
    return 0;
  }
  inlined_method *rec = mi->inlined_methods;
  for (uint32_t k = 1; k < mi->n_inlined_method; k++)
    if (rec[k].mb && check_exception_table_nesting(rec[k].mb)) return 1;
  rec[0].enclosing = -1;
  for (uint32_t k = 1; k < mi->n_inlined_method; k++) {
    rec[k].enclosing = -1;
    // The region is an index into the merged handler table, so the method whose first..last range
    // holds it is the enclosing one. With -1 the call lies in no region and inherits nothing.
    int32_t t = rec[k].try_region;
    if (t == -1) continue;
    for (uint32_t j = 0; j < mi->n_inlined_method; j++)
      if (rec[j].first <= t && t <= rec[j].last) {
        rec[k].enclosing = int32_t(j);
        break;
      }
  }
  return _generate_ccf(mi);
}

int JITallocateCatchFrame(minfo *mi) {
  allocateCatchFrame(mi, mi->mb->clazz->constantpool, mi->ehandler, mi->n_catchframe);
  return 0;
}

// Starts with room for one region per catch frame. Without frames the table stays null, which
// turns later registrations into no-ops.
void init_try_region(EmitContextT *ec) {
  minfo *mi = ec->minfo;
  uint32_t c = mi->n_catchframe;
  if (c > 0) {
    auto *t = static_cast<TryRegionTable *>(
        zalloc(mi->wmem, sizeof(TryRegionTable) + sizeof(RegionEntryT) * c));
    t->count = c;
    mi->try_regions = t;
  } else {
    mi->try_regions = nullptr;
  }
  mi->try_region_cursor = 0;
}

// Region -1 closes the open entry. A last call with -1 is needed after the final region, because
// the finished table takes only entries below the cursor.
void regist_try_region(EmitContextT *ec, uint64_t address, int32_t region) {
  minfo *mi = ec->minfo;
  mi->try_regions = regist(mi, mi->try_regions, &mi->try_region_cursor, address, region, -1);
}

// Moves the frames, preceded by the region table if there is one, into code memory and finishes
// the records. Block addresses must be settled by then.
void updateCatchFrame(minfo *mi, uint64_t *cp, ehandler_entry *h, uint32_t n,
                      const uint64_t *block_address) {
  (void)cp;
  TryRegionTable *t = mi->try_regions;
  CatchFrameT *frames = mi->catchframe;
  CatchFrameT *copy;
  if (!t) {
    copy = static_cast<CatchFrameT *>(code_mem(mi, sizeof(CatchFrameT) * n));
    memcpy(copy, frames, sizeof(CatchFrameT) * n);
    if (n > 0) h[0].pointer = reinterpret_cast<uint64_t>(copy);
  } else {
    uint32_t u = mi->try_region_cursor;
    uint64_t bytes = sizeof(TryRegionTable) + sizeof(RegionEntryT) * u + sizeof(CatchFrameT) * n;
    auto *block = static_cast<TryRegionTable *>(code_mem(mi, bytes));
    memcpy(block, t, sizeof(TryRegionTable));
    // The copied header still holds the capacity. The used count replaces it, and it also locates
    // the frames: with 3 regions they start at entry[3].
    block->count = u;
    memcpy(block->entry, t->entry, sizeof(RegionEntryT) * u);
    copy = reinterpret_cast<CatchFrameT *>(&block->entry[u]);
    memcpy(copy, frames, sizeof(CatchFrameT) * n);
    if (n > 0) h[0].pointer = reinterpret_cast<uint64_t>(block);
  }
  bool coarse = optionsSet[0] && queryOption("NCOARSENLOCKS");
  for (uint32_t i = 0; i < n; i++) {
    if (copy[i].count <= 0) continue;
    for (int32_t k = 0; k < copy[i].count; k++) {
      // The copied frames still point to the original records, so these are updated in place.
      CatchRecordT &r = copy[i].records[k];
      if (r.handler >= mi->n_ehandler) continue;  // already final
      // The handler table's handler field is used as a block number here, not as a bytecode
      // offset.
      bbattr *b = mi->bbattr[h[r.handler].handler];
      if (coarse) {
        // Without lock coarsening the handler holds only the method's own monitor. The inlined
        // frames' monitor depths are not recorded in this build's supplement table.
        r.sync_depth = (mi->mb->access & ACC_SYNCHRONIZED) ? 1 : 0;
      } else {
        // The low 16 bits are sign-extended, so 0xffff is stored as -1 in 64 bits.
        r.sync_depth = uint64_t(int64_t(int16_t(b->sync_depth[0])));
      }
      r.handler = block_address ? block_address[b->id] : 0;
      cattr *first = b->n_cattr ? b->cattr[0] : nullptr;
      // The flag is 0 only if the handler block begins with an OPC_OBJECTLINK whose first slot has
      // no form bits set; an empty block gives 1.
      r.flag = (first && cattr_opcode(first) == OPC_OBJECTLINK &&
                (first->slot[0].kind & OPND_FORM_MASK) == 0)
                   ? 0
                   : 1;
    }
  }
}

int JITsetCatchFrame(minfo *mi, const uint64_t *block_address) {
  updateCatchFrame(mi, mi->mb->clazz->constantpool, mi->ehandler, mi->n_catchframe,
                   block_address);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Monitor-depth regions.

void init_sync_depth_region(EmitContextT *ec) {
  minfo *mi = ec->minfo;
  // Two entries per n_sync plus one, so 3 gives 7; the count is never zero, as growth by doubling
  // requires.
  uint32_t c = 2 * mi->n_sync + 1;
  auto *t = static_cast<SyncDepthRegionTable *>(
      zalloc(mi->wmem, sizeof(SyncDepthRegionTable) + sizeof(RegionEntryT) * c));
  t->count = c;
  mi->sync_regions = t;
  mi->sync_region_cursor = 0;
}

void regist_sync_depth_region(EmitContextT *ec, uint64_t address, int32_t depth) {
  minfo *mi = ec->minfo;
  // Depth 0 closes the open entry, so stretches of code at depth 0 have no entry in the table.
  mi->sync_regions = regist(mi, mi->sync_regions, &mi->sync_region_cursor, address, depth, 0);
}

// Publishes the closed monitor-depth regions through cc_info, from a copy in code memory. An entry
// still open at this point is not included.
void updateSyncDepthOnCC(minfo *mi) {
  SyncDepthRegionTable *t = mi->sync_regions;
  if (!t) {
    if (mi->cc_info) mi->cc_info->sync_depth = nullptr;
    return;
  }
  uint32_t u = mi->sync_region_cursor;
  auto *copy = static_cast<SyncDepthRegionTable *>(
      code_mem(mi, sizeof(SyncDepthRegionTable) + sizeof(RegionEntryT) * u));
  memcpy(copy, t, sizeof(SyncDepthRegionTable));
  memcpy(copy->entry, t->entry, sizeof(RegionEntryT) * u);
  // Replaces the capacity copied with the header by the number of entries actually present.
  copy->count = u;
  if (mi->cc_info) mi->cc_info->sync_depth = copy;
}
