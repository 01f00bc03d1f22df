// Opening NOP slots around a quadruple (quad_edit.h).
#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"

namespace {

// The form of a freshly opened slot; fields it does not name keep what the memory held.
void init_slot_nop(cattr *c) {
  c->word0 = uint32_t(OTHERS_NOP) << CA_KIND_SHIFT;
  c->target = 0;
  c->second = 0;
  c->subop = 0;
  c->pc = -1;
  c->ref = 0;
  c->oflags = uint16_t(OF_EXC_NIBBLE | OF_REMOVED);
  c->cflags = 0;
  c->constant = 0;
  for (opnd &s : c->slot) {
    s.kind = 0;
    s.reg = OPND_REG_NONE;
    s.flag0 = 0;
    s.flag1 = 0;
    s.value = 0;
  }
  c->mb = nullptr;
  c->frame_supplement = 0;
  c->h124 = 0;
}

// `n` records for new slots: one from the free list when a single one is asked and the list
// holds one, else a run of fresh records from the main pool. Null when the pool fails.
cattr *take_records(minfo *mi, uint64_t n) {
  if (n == 1 && mi->cattr_free) {
    cattr *c = mi->cattr_free;
    mi->cattr_free = *reinterpret_cast<cattr **>(c);
    return c;
  }
  return static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, n * sizeof(cattr)));
}

}  // namespace

uint64_t InsertNOP_codeattr(minfo *mi, uint64_t block, uint64_t position, uint64_t n_before,
                            uint64_t n_after, uint32_t *shift) {
  *shift = 0;
  if (int64_t(n_before) < 0 || int64_t(n_after) < 0) return 1;
  bbattr *bb = mi->bbattr[block];
  const uint64_t n = bb->n_cattr;
  const uint64_t added = n_before + n_after;
  const uint64_t m = n + added;
  if (n >= m) return 1;

  auto **table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, m * sizeof(cattr *)));
  if (!table) return 0;
  cattr *run = take_records(mi, added);
  if (!run) return 0;

  cattr **old = bb->cattr;
  *shift = uint32_t(n_before);
  bb->n_cattr = uint32_t(m);
  bb->cattr_capacity = uint32_t(m);
  bb->cattr = table;
  mi->n_code += uint32_t(added);

  // The new slots take the run's records from the highest index down: the slots after the
  // quadruple first, then those before it.
  uint64_t next = 0;
  auto fill = [&](uint64_t slot) {
    cattr *c = &run[next++];
    init_slot_nop(c);
    table[slot] = c;
  };
  if (position >= n) {
    // Nothing stands at the position (an empty block, an insertion past the end): every new
    // slot follows the existing entries.
    catbl_ncopy(table, old, int64_t(n));
    for (uint64_t k = m; k-- > n;) fill(k);
    return 1;
  }
  catbl_ncopy(table + position + 1 + added, old + position + 1, int64_t(n - position - 1));
  for (uint64_t k = position + n_before + n_after; k > position + n_before; k--) fill(k);
  table[position + n_before] = old[position];
  for (uint64_t k = position + n_before; k-- > position;) fill(k);
  catbl_ncopy(table, old, int64_t(position));
  return 1;
}
