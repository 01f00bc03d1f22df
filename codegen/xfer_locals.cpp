// The local layout of a transfer-entry compile: the map of the Java locals that are live at the
// transfer block, built during register allocation, and the words of its header that the emission
// driver writes once the code is complete.
//
// The interpreter's local slot L is carried by a chain of variables: the slot's first variable
// (through the local-variable map, the identity without one), then the variables split from it,
// linked through the register-naming map. Every variable of the chain that is live at the transfer
// block gets an entry {variable, L, 64-bit}; the allocator gives each a stack slot of its own, the
// transfer entry reloads the registers from those slots, and the run time copies the interpreter's
// locals into them.
#include <cstring>

#include "codegen/dispatch_targets.h"
#include "codegen/linear_scan.h"
#include "codegen/renaming.h"
#include "host/code_memory.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/renumber_by_type.h"
#include "vmrecords.h"
#include "xfer_point.h"

namespace {

// Type codes of the naming map whose values take 64 bits.
bool wide_type(uint8_t type) { return type == 0x20 || type == 0x30 || type == 0x40; }

struct MapBuilder {
  minfo *mi;
  ScanVar *vars;
  rnn_alias *naming;  // may be null: every chain is then its first variable
  const uint64_t *live;
  int32_t nvars;
  XferLocalEntry *entries;
  int32_t count;
  int32_t capacity;

  bool is_live(int32_t v) const {
    return (live[v >> 6] & (0x8000000000000000ull >> (v & 63))) != 0;
  }

  // The first variable of local slot L, or -1.
  int32_t first_of(uint32_t slot) const {
    if (!mi->lvar_map) return int32_t(slot);
    if (slot >= mi->lvar_map_count) return -1;
    return int32_t(mi->lvar_map[slot]);
  }

  bool grow() {
    int32_t cap = capacity * 2 + 8;
    auto *e = static_cast<XferLocalEntry *>(
        jit_wmem_alloc(0, mi->wmem, sizeof(XferLocalEntry) * uint64_t(cap)));
    if (!e) return false;
    if (count) std::memcpy(e, entries, sizeof(XferLocalEntry) * uint64_t(count));
    entries = e;
    capacity = cap;
    return true;
  }

  // Every live variable of the chain from v, recorded for slot L; false when memory runs out.
  bool chain(int32_t v, uint16_t slot) {
    // A chain longer than the variables would be a cycle; the walk stops there.
    for (int32_t steps = 0; v >= 0 && v < nvars && steps < nvars; steps++) {
      if (is_live(v)) {
        if (count == capacity && !grow()) return false;
        ScanVar &sv = vars[v];
        bool wide = naming ? wide_type(naming[v].type) : (sv.flags & SV_64BIT) != 0;
        entries[count++] = XferLocalEntry{v, slot, 0, wide ? 1u : 0u};
        sv.flags |= SV_XFER_LIVE;
        if (naming) naming[v].spare = (sv.flags & SV_SPILLED) ? REG_NONE : sv.reg;
      }
      if (!naming || naming[v].next == 0) break;
      v = int32_t(naming[v].next);
    }
    return true;
  }
};

}  // namespace

void *mapLocalsForMMI(minfo *mi, ScanVar *vars, XferPointInfo *info, uint64_t live_in) {
  // The live sets are over the variables as they were before renaming, which keeps the numbers of
  // the variables live at the transfer block; the pieces it numbers after them are local to their
  // blocks.
  const int32_t width = int32_t(live_set_width(mi));
  const int32_t nvars = width < mi->nlocals ? width : mi->nlocals;
  const uint32_t nslots = mi->mb ? mi->mb->nlocals : 0;
  MapBuilder m{};
  m.mi = mi;
  m.vars = vars;
  m.naming = static_cast<rnn_alias *>(mi->rnn_map);
  m.live = width <= 64 ? &live_in : reinterpret_cast<const uint64_t *>(live_in);
  m.nvars = m.live ? nvars : 0;
  for (uint32_t slot = 0; slot < nslots && m.nvars > 0; slot++) {
    int32_t first = m.first_of(slot);
    if (first < 0) continue;
    if (!m.chain(first, uint16_t(slot))) return nullptr;
    if (mi->lvar_alias && mi->lvar_alias[slot] != slot) {
      int32_t other = m.first_of(mi->lvar_alias[slot]);
      if (other >= 0 && !m.chain(other, uint16_t(slot))) return nullptr;
    }
  }

  const uint64_t bytes = xfer_local_map_bytes(m.count);
  void *mem = nullptr;
  if (!jit_code_mem_alloc(&mem, mi, bytes) || !mem) return nullptr;
  jit_code_mem_partial_free(mem, static_cast<char *>(mem) + bytes);
  std::memset(mem, 0, bytes);
  auto *map = static_cast<XferLocalMap *>(mem);
  map->count = m.count;
  if (m.count) std::memcpy(map->entries, m.entries, sizeof(XferLocalEntry) * uint64_t(m.count));
  info->map = map;
  return map->entries;
}

int write_xfer_entry_words(minfo *mi) {
  XferPointInfo *info = nullptr;
  if (mi->rejit) std::memcpy(&info, static_cast<const char *>(mi->rejit) + 8, sizeof info);
  // Without a transfer block the code serves calls only; nothing is written.
  if (!info || !info->map) return 0;
  XferLocalMap *map = info->map;
  map->pc = mi->xfer_pc;
  map->byte = mi->xfer_byte;
  // The resume address last: a map with a resume address is complete.
  __atomic_store_n(&map->resume, reinterpret_cast<uint64_t>(mi->xfer_code), __ATOMIC_RELEASE);
  return 0;
}
