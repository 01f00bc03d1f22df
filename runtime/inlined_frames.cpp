// Inlined frames at a pc: the bisection of a code-position-to-inlined-frame table.
#include "runtime/inlined_frames.h"

#include "cp2imf.h"
#include "host/registry.h"

namespace {

// Entry i of the offset column, as a non-negative value.
int64_t offset_at(const uint8_t *column, uint64_t width, uint64_t i) {
  uint64_t v = 0;
  for (uint64_t k = 0; k < width; k++) v = v << 8 | column[i * width + k];
  return static_cast<int64_t>(v);
}

}  // namespace

void *search_inlined_method_frame_info(const void *table, const cc_info *record, uint64_t pc) {
  const auto *t = static_cast<const Cp2imfInfoT *>(table);
  // 1. The code position of pc in instruction words; before the code start it is negative.
  int64_t key = static_cast<int64_t>(pc - record->start) >> 2;
  // 2. Only the width's low byte is read.
  uint64_t width = t->width & 0xff;
  if (width != 1 && width != 2 && width != 4) return nullptr;
  if (t->count == 0) return nullptr;
  // 3.
  const uint8_t *column = t->offsets;
  uint64_t lo = 0, hi = t->count - 1;
  if (key < offset_at(column, width, lo) || key > offset_at(column, width, hi)) return nullptr;
  // 4.
  while (hi - lo > 1) {
    uint64_t mid = (lo + hi) >> 1;
    int64_t at = offset_at(column, width, mid);
    if (at < key) lo = mid + 1;
    else if (key < at) hi = mid - 1;
    else return t->frames[mid];
  }
  // 5.
  if (offset_at(column, width, hi) == key) return t->frames[hi];
  if (offset_at(column, width, lo) == key) return t->frames[lo];
  return nullptr;
}
