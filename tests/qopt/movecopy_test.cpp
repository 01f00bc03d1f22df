// The move-copy stage leaves a method exactly as it found it: on a method without quadruples and
// on one with many blocks, the result is 0 and the quadruple dump, the compile context, the
// dataflow control record and every block record are byte-identical before and after.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

struct Snapshot {
  std::string dump;
  std::vector<uint8_t> mi, df, blocks;
  Snapshot(minfo *m, dfinfo *d) : dump(qt_dump(m)) {
    auto bytes = [](const void *p, size_t n) {
      auto *b = static_cast<const uint8_t *>(p);
      return std::vector<uint8_t>(b, b + n);
    };
    mi = bytes(m, sizeof *m);
    df = bytes(d, sizeof *d);
    for (uint32_t i = 0; i < m->n_bb; i++) {
      std::vector<uint8_t> b = bytes(m->bbattr[i], sizeof(bbattr));
      blocks.insert(blocks.end(), b.begin(), b.end());
    }
  }
  bool operator==(const Snapshot &o) const {
    return dump == o.dump && mi == o.mi && df == o.df && blocks == o.blocks;
  }
};

void expect_untouched(minfo *mi) {
  dfinfo *df = ref_new_dfinfo(mi, 0x1000);
  df->flags |= DF_IN_PROGRESS;
  Snapshot before(mi, df);
  EXPECT_EQ(dataflow_Q_movecopy(mi, df), 0);
  Snapshot after(mi, df);
  EXPECT_EQ(after.dump, before.dump);
  EXPECT_TRUE(after == before);
}

TEST(MoveCopy, MethodWithoutQuadruples) {
  minfo *mi = bg_build("B1: return\n");
  ASSERT_EQ(mi->flags & MI_QUADS, 0u);
  expect_untouched(mi);
  bg_free(mi);
}

TEST(MoveCopy, MethodWithManyBlocks) {
  std::string text = "method Test.f(II)I static\nregisters 6\n";
  for (int b = 1; b <= 40; b++) {
    if (b % 3 == 0) {
      text += "B" + std::to_string(b) + ": if B" + std::to_string(b + 2) + "\n";
      text += "  IMOVE i:r2 i:r0\n  IOP2 sub=1 i:r3 i:r2 i:r1\n";
      text += "  ICMP2 sub=4 - i:r3 i:r1 ->B" + std::to_string(b + 2) + "\n";
    } else {
      text += "B" + std::to_string(b) + ": fall\n  IMOVE i:r4 i:r3\n  IOP2 sub=2 i:r5 i:r4 i:#1\n";
    }
  }
  text += "B41: fall\nB42: return\n  IRETURN ret i:r5\n";
  minfo *mi = qt_build(text);
  ASSERT_NE(mi->flags & MI_QUADS, 0u);
  ASSERT_GT(mi->n_bb, 40u);
  expect_untouched(mi);
  qt_free(mi);
}

}  // namespace
