// Operations on one-word sets and multiword bit vectors (include/dataflow.h). The framework's sets
// number items from the most significant bit of each word; Isnot_same_bitvector and the debugging
// formatter work on the dominator rows, numbered from the least significant bit.

#include "dataflow.h"

namespace {

// The n most significant bits of a word, 1 <= n <= 63.
inline uint64_t high_mask(int64_t n) { return ~uint64_t(0) << (64 - n); }

}  // namespace

uint64_t SAME_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n) {
  const int64_t words = (n + 63) / 64;
  if (words <= 0) return 1;
  const int64_t full = n / 64;
  for (int64_t k = 0; k < full; k++)
    if (a[k] != b[k]) return 0;
  if (full == words) return 1;
  const uint64_t mask = high_mask(n - 64 * full);
  return (a[full] & mask) == (b[full] & mask) ? 1 : 0;
}

// The zero tests scan from the last word down and stop at the first non-zero combination.
uint64_t IS_ZERO_BITVEC(const BitvectorT *a, int64_t n) {
  for (int64_t k = dataflow_bv_words(n) - 1; k >= 0; k--)
    if (a[k]) return 0;
  return 1;
}

uint64_t IS_ZERO_AND_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n) {
  for (int64_t k = dataflow_bv_words(n) - 1; k >= 0; k--)
    if (a[k] & b[k]) return 0;
  return 1;
}

uint64_t IS_ZERO_NAND_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n) {
  for (int64_t k = dataflow_bv_words(n) - 1; k >= 0; k--)
    if (a[k] & ~b[k]) return 0;
  return 1;
}

uint64_t IS_ZERO_MASK_AND_BITVEC(const BitvectorT *a, const BitvectorT *b, const BitvectorT *c,
                                 int64_t n) {
  for (int64_t k = dataflow_bv_words(n) - 1; k >= 0; k--)
    if (a[k] & b[k] & c[k]) return 0;
  return 1;
}

uint64_t IS_ZERO_MASK_NAND_BITVEC(const BitvectorT *a, const BitvectorT *b, const BitvectorT *c,
                                  int64_t n) {
  for (int64_t k = dataflow_bv_words(n) - 1; k >= 0; k--)
    if (a[k] & b[k] & ~c[k]) return 0;
  return 1;
}

uint64_t NSETS_BASE(uint64_t w, int64_t n) {
  if (n <= 0) return 0;
  if (n >= 64) return uint64_t(__builtin_popcountll(w));
  return uint64_t(__builtin_popcountll(w >> (64 - n)));
}

uint64_t NSETS_BITVEC(const BitvectorT *a, int64_t n) {
  if (n <= 0) return 0;
  const int64_t full = n / 64;
  uint64_t count = 0;
  for (int64_t k = 0; k < full; k++) count += NSETS_BASE(a[k], 64);
  if (n > 64 * full) count += NSETS_BASE(a[full], n - 64 * full);
  return count;
}

uint64_t Isnot_same_bitvector(const BitvectorT *a, const BitvectorT *b, int64_t n) {
  const int32_t words = int32_t(uint32_t(n) + 63u) >> 6;
  for (int32_t k = 0; k < words; k++)
    if (a[k] != b[k]) return 1;
  return 0;
}

size_t jit_format_BitvectorT_word(char *buf, uint64_t word, int32_t bits) {
  if (bits > 64) bits = 64;
  size_t len = 0;
  for (int32_t i = 0; i < bits; i++) {
    buf[len++] = (word >> i) & 1 ? '1' : '0';
    if ((i & 3) == 3) buf[len++] = ' ';
  }
  buf[len] = '\0';
  return len;
}

void jit_show_BitvectorT(const BitvectorT *v, int64_t n) {
  // The text of each word is formatted into this buffer and given to no stream; the routine keeps
  // the formatting of a debugging aid that prints nothing.
  char buffer[96];
  const int32_t total = int32_t(n);
  const int32_t words = int32_t(uint32_t(n) + 63u) >> 6;
  for (int32_t k = 0; k < words; k++) {
    int32_t left = total - 64 * k;
    jit_format_BitvectorT_word(buffer, v[k], left < 64 ? left : 64);
  }
}
