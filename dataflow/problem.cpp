// Dataflow problems: the dispatchers that pick the one-word or multiword callbacks by the width,
// the allocation of the multiword, list and value-array sets from the scratch arena, and the
// callbacks and walks that do nothing.
#include <cstdlib>
#include <cstring>

#include "dataflow.h"
#include "minfo.h"

namespace {

// Up to 64 bits, each of a record's `in`, `out`, `gen` and `kill` words is the set itself; from 65
// bits on, each holds the address of an array of words. Every bit-vector dispatcher decides
// through this one test, so the width must not cross 64 between allocation and the final step, or
// a callback would take an address for bits.
inline bool one_word(const DataFlowProblemT *p) { return p->width <= 64; }
inline int32_t alloc_width(const DataFlowProblemT *p) { return int32_t(uint32_t(p->width)); }

// Every user sets the pass-in-progress bit (and resets the arena) before it allocates.
inline void check_in_progress(const dfinfo *df) {
#ifndef NDEBUG
  if (!(df->flags & DF_IN_PROGRESS)) abort();
#else
  (void)df;
#endif
}

// Carves `sets` sets of `size` bytes for every record (in, out, gen, kill in that order), each
// filled by `fill`. 0 when the pool fails; the records then hold what was carved so far.
template <typename Fill>
uint64_t carve(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, uint32_t size, int sets,
               Fill fill) {
  for (int64_t b = 0; b < nbb; b++) {
    // The order matters to callers asking for three sets: `kill` comes last, so it is the word
    // left untouched.
    uint64_t *slot[4] = {&r[b].in, &r[b].out, &r[b].gen, &r[b].kill};
    for (int k = 0; k < sets; k++) {
      void *set = dataflow_arena_alloc(mi, df, size);
      if (!set) return 0;
      fill(set);
      *slot[k] = reinterpret_cast<uint64_t>(set);
    }
  }
  return 1;
}

// Each set is an array of `width` list heads, one pointer of 8 bytes per entry, and zero filling
// makes every list empty. With width 10 and three sets, a block takes 3 * 80 = 240 bytes.
uint64_t alloc_heads(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, int32_t width, int sets) {
  // No entries counts as success: the records keep their old words, which walks bounded by the
  // width never follow.
  if (width <= 0) return 1;
  const uint32_t size = 8 * uint32_t(width);
  return carve(mi, df, r, nbb, size, sets, [size](void *s) { memset(s, 0, size); });
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dispatchers.

uint64_t Alloc_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  check_in_progress(df);
  // Nothing is carved or cleared here for one-word sets, so the record words keep their contents
  // until something else, such as the `Init_B` callback, sets them.
  if (one_word(p)) return 1;
  return ALLOC_ALL_BITVECS_FLOW(mi, df, r, nbb, alloc_width(p));
}

uint64_t Init_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return one_word(p) ? p->Init_B(mi, df, r, nbb, p) : p->Init_V(mi, df, r, nbb, p);
}

uint64_t Iter_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return one_word(p) ? p->Iter_B(mi, df, r, nbb, p) : p->Iter_V(mi, df, r, nbb, p);
}

uint64_t Final_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return one_word(p) ? p->Final_B(mi, df, r, nbb, p) : p->Final_V(mi, df, r, nbb, p);
}

// The sets live in the scratch arena and go when it is reset, so there is nothing to release one
// by one.
uint64_t Free_DataFlow(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return 0; }

// Lists have no one-word form: even width 1 needs an array of heads. Only `in`, `out` and `gen`
// are carved, so a callback must not follow `kill` as a list array.
uint64_t Alloc_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  check_in_progress(df);
  return ALLOC_SOME_VARREFS_FLOW(mi, df, r, nbb, alloc_width(p));
}

// Unlike `Alloc_DataFlow_R`, this also carves `kill` and applies no size limit, so here 0 means
// only that the pool failed.
uint64_t Arg_Alloc_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                              DataFlowProblemT *p) {
  check_in_progress(df);
  return Arg_ALLOC_ALL_VARREFS_FLOW(mi, df, r, nbb, alloc_width(p));
}

// List problems keep their callbacks in the `_B` slots whatever the width; the `_V` slots are not
// consulted.
uint64_t Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return p->Init_B(mi, df, r, nbb, p);
}

uint64_t Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return p->Iter_B(mi, df, r, nbb, p);
}

uint64_t Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  return p->Final_B(mi, df, r, nbb, p);
}

uint64_t Free_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) { return 0; }

uint64_t Alloc_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                          uint16_t initial) {
  check_in_progress(df);
  const int32_t width = alloc_width(p);
  if (width <= 0) return 1;
  // Two bytes per value, rounded up to a multiple of 8. Width 5 gives (10 + 7) & ~7 = 16 bytes,
  // room for 8 values; the fill below covers the three spare ones too.
  const uint32_t size = (2 * uint32_t(width) + 7) & ~7u;
  return carve(mi, df, r, nbb, size, 4, [size, initial](void *s) {
    auto *v = static_cast<uint16_t *>(s);
    for (uint32_t k = 0; k < size / 2; k++) v[k] = initial;
  });
}

// `a` and `b` pass through unchanged; their meaning belongs to the problem's callbacks.
uint64_t Init_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                         uint64_t a, uint64_t b) {
  return p->Init_I(mi, df, r, nbb, p, a, b);
}

uint64_t Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                         uint64_t a, uint64_t b) {
  return p->Iter_I(mi, df, r, nbb, p, a, b);
}

uint64_t Final_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                          uint64_t a, uint64_t b) {
  return p->Final_I(mi, df, r, nbb, p, a, b);
}

uint64_t Free_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *, uint64_t,
                         uint64_t) {
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Allocation.

uint64_t ALLOC_ALL_BITVECS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, int32_t width) {
  // Rounds up to whole words: 64 bits give 1, 65 give (65 + 63) / 64 = 2.
  const int64_t words = (int64_t(width) + 63) / 64;
  // The 32 is four sets of 8-byte words. Two words over 100 blocks come to 6400 bytes. The test
  // precedes any carving, so a refusal leaves the records unchanged, whereas a pool failure may
  // leave them partly filled.
  if (uint64_t(words) * uint64_t(nbb) * 32 > DF_BITVEC_LIMIT) return 0;
  if (words <= 0) return 1;
  const uint32_t size = 8 * uint32_t(words);
  return carve(mi, df, r, nbb, size, 4, [size](void *s) { memset(s, 0, size); });
}

// Counts three 8-byte heads per variable and block, not the list nodes added later: 100 blocks and
// 50 variables need 120000 bytes. A total equal to the scaled limit still passes.
uint64_t IS_ALLOCATE_VERREFS(double factor, int64_t nbb, int64_t width) {
  const uint32_t limit = uint32_t(factor * DF_VARREF_LIMIT);
  return uint64_t(nbb) * uint64_t(width) * 24 <= limit ? 1 : 0;
}

uint64_t ALLOC_SOME_VARREFS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                 int32_t width) {
  if (!IS_ALLOCATE_VERREFS(1.0, nbb, width)) return 0;
  return alloc_heads(mi, df, r, nbb, width, 3);
}

uint64_t Arg_ALLOC_ALL_VARREFS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    int32_t width) {
  return alloc_heads(mi, df, r, nbb, width, 4);
}

// ---------------------------------------------------------------------------------------------
// Callbacks and walks that do nothing.

uint64_t Dummy_Final_DataFlow_B(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  // `Final_DataFlow` calls its callback without testing for null, so a problem with no final step
  // still needs a function to put there.
  return 0;
}
uint64_t Dummy_Final_DataFlow_V(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
uint64_t Dummy_Final_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *) {
  return 0;
}
uint64_t Dummy_Final_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *,
                                uint64_t, uint64_t) {
  return 0;
}

void Dump_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  if (one_word(p)) Dump_DataFlow_B(mi, df, r, nbb, p);
  else Dump_DataFlow_V(mi, df, r, nbb, p);
}

// The walks read what a printing dump would print; nothing leaves them.
void Dump_DataFlow_B(minfo *, dfinfo *, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *) {
  // Folds the record words themselves, which are the sets only for widths up to 64.
  uint64_t seen = 0;
  for (int64_t b = 0; b < nbb; b++) seen ^= r[b].in ^ r[b].out ^ r[b].gen ^ r[b].kill;
  (void)seen;
}

void Dump_DataFlow_V(minfo *, dfinfo *, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  uint64_t seen = 0;
  // Here the record words are addresses, so all four sets must have been allocated before this
  // walk.
  const int64_t words = dataflow_bv_words(p->width);
  for (int64_t b = 0; b < nbb; b++) {
    const uint64_t sets[4] = {r[b].in, r[b].out, r[b].gen, r[b].kill};
    for (uint64_t s : sets)
      for (int64_t k = 0; k < words; k++) seen ^= dataflow_vec(s)[k];
  }
  (void)seen;
}

void Dump_DataFlow0_R(const VARREF *list) {
  uint64_t seen = 0;
  for (; list; list = list->next) seen ^= list->position;
  (void)seen;
}

void Dump_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  const int64_t width = p->width;
  for (int64_t b = 0; b < nbb; b++) {
    // `kill` is left out because `ALLOC_SOME_VARREFS_FLOW` never carves it, and its word may not
    // be an address.
    const uint64_t sets[3] = {r[b].in, r[b].out, r[b].gen};
    for (uint64_t s : sets)
      for (int64_t i = 0; i < width; i++) Dump_DataFlow0_R(dataflow_heads(s)[i]);
  }
}

void Dump_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p) {
  uint64_t seen = 0;
  const int64_t width = p->width;
  for (int64_t b = 0; b < nbb; b++) {
    const uint64_t sets[4] = {r[b].in, r[b].out, r[b].gen, r[b].kill};
    // Stops at the width, so the rounding values at the end of each array are not read.
    for (uint64_t s : sets)
      for (int64_t i = 0; i < width; i++) seen ^= reinterpret_cast<const uint16_t *>(s)[i];
  }
  (void)seen;
}
