// A full TOC immediate pool: the 4,001st distinct value gets no entry and is built by the shift
// form. The pool is process-wide and never emptied, so this test has a process of its own.
#include <gtest/gtest.h>

#include "exec_util.h"
#include "oracle.h"
#include "ppc/encoders.h"

namespace {

TEST(TocPoolFull, ValueBeyondTheLastEntryGetsTheShiftForm) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  ASSERT_EQ(tocFree, tocStart);
  const int entries = TOC_POOL_BYTES / 8;
  for (int i = 0; i < entries; i++)
    ASSERT_NE(defineImmedInToc(0x4000000000000000ull + i), -1) << i;
  EXPECT_EQ(tocFree, tocEnd);
  const int64_t v = 0x4000000000000000ll + entries;
  EXPECT_EQ(defineImmedInToc(v), -1);
  // Values already in the pool are still found.
  EXPECT_NE(defineImmedInToc(0x4000000000000000ull + 17), -1);

  uint32_t blr_word = oracle_words(oracle, oracle_count, "blr").at(0);
  Built b = build_code([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, blr_word);
  EXPECT_EQ(static_cast<int64_t>(call_built(b)), v);
  EXPECT_EQ(b.nwords, emit_words([v](EmitContextT *c) { emit_move_gr_i8(c, 3, v); }, EMIT_NO_TOC_POOL).nwords);
  Built pooled = build_code([](EmitContextT *c) { emit_move_gr_i8(c, 3, 0x4000000000000011ll); }, blr_word);
  EXPECT_EQ(pooled.nwords, 1u);
  EXPECT_EQ(call_built(pooled), 0x4000000000000011ull);
}

}  // namespace
