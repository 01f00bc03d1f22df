// Held-lock sets: which enters are held at a quadruple, innermost first, for the conversion of a
// caught throw into a branch.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

struct Held {
  minfo *mi;
  dfinfo *df;
  sync_global_info info;
};

// Builds the sync table and the held sets of `text`.
void build(Held &h, const char *text, uint32_t n_sync) {
  h.mi = qt_build(text);
  h.mi->n_sync = n_sync;
  h.df = ref_new_dfinfo(h.mi, 0x10000);
  ASSERT_EQ(bg_guarded([&] {
              ASSERT_EQ(init_sync_global_info(h.mi, &h.info, h.df, nullptr, 0), 0);
              const int64_t n = create_sync_table(h.mi, &h.info);
              ASSERT_EQ(init_bb_sync_info(h.mi, &h.info, h.df, h.mi->wmem_pass, n), 0u);
            }),
            0);
}

// The enters held at quadruple `index` of block `block`: "(2,0) (1,0)".
std::string held_at(Held &h, uint32_t block, uint32_t index) {
  uint16_t out[2 * 16];
  const int64_t n = search_for_unexited_syncenter(h.mi, &h.info, index, block, out);
  std::string s;
  for (int64_t k = 0; k < n; k++)
    s += (k ? " " : "") + std::string("(") + std::to_string(out[2 * k]) + "," + std::to_string(out[2 * k + 1]) + ")";
  return s;
}

// A (id 0) entered in B1 and B (id 1) in B2 are held in B3, B listed first; C (id 3), entered in
// B2 and exited in B3, and D (id 2), entered in B3 at index 2, are not.
const char *kNested =
    "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
    "B2: fall\n  SYNCENTER/1 sub=1,3 n1 o0 i:r3 a:r2 -\n  SYNCENTER/1 sub=3,7 n1 o0 i:r7 a:r6 -\n"
    "B3: fall\n  IMOVE i:r4 i:#1\n  SYNCEXIT/1 sub=3,7 n1 o0 - i:r7 -\n"
    "  SYNCENTER/1 sub=2,5 n1 o0 i:r5 a:r0 -\n  SYNCEXIT/1 sub=2,5 n1 o0 - i:r5 -\n"
    "B4: return\n  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n";

TEST(HeldLocks, InnermostFirst) {
  Held h;
  build(h, kNested, 4);
  EXPECT_EQ(h.info.consistent, 1);
  EXPECT_EQ(h.info.n_enter, 4);
  EXPECT_EQ(held_at(h, 3, 0), "(2,0) (1,0)");
  EXPECT_EQ(held_at(h, 3, 3), "(2,0) (1,0)");
  EXPECT_EQ(held_at(h, 2, 1), "(2,0) (1,0)");
  EXPECT_EQ(held_at(h, 2, 0), "(1,0)");
  EXPECT_EQ(held_at(h, 4, 0), "");
  // The lookups by position and by id.
  EXPECT_EQ(search_for_syncenter(h.info.enter_pos, h.info.n_enter, 3, 2), 2);
  EXPECT_EQ(search_for_syncenter(h.info.enter_pos, h.info.n_enter, 3, 1), -1);
  const uint64_t all = ~uint64_t(0), none = 0;
  EXPECT_EQ(search_for_syncenter_by_id(h.info.enter_pos, h.info.n_enter, h.mi->bbattr, &all, 3), 3);
  EXPECT_EQ(search_for_syncenter_by_id(h.info.enter_pos, h.info.n_enter, h.mi->bbattr, &none, 3), -1);
  qt_free(h.mi);
}

TEST(HeldLocks, PathsThatDisagreeClearConsistent) {
  Held h;
  build(h,
        "B1: if B3\n  ICMP2 sub=4 i:r2 i:#0 ->B3\n"
        "B2: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
        "B3: throw\n  ATHROW - a:r3 -\n",
        1);
  EXPECT_EQ(h.info.consistent, 0);
  qt_free(h.mi);
}

// The interpreter holds a synchronized method's monitor when it enters the transfer block.
TEST(HeldLocks, TransferBlockHoldsTheMethodsMonitor) {
  Held h;
  build(h,
        "method Test.x()V synchronized\n"
        "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
        "B2: if B2\n  ICMP2 sub=4 i:r2 i:#0 ->B2\n"
        "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
        "xfer B2\n",
        1);
  EXPECT_EQ(h.info.consistent, 1);
  const uint32_t xfer = h.mi->n_bb - 2;
  ASSERT_TRUE(h.mi->bbattr[xfer]->flags2 & BB2_XFER_BLOCK);
  EXPECT_EQ(h.info.entered[xfer] & 1, 1u);
  EXPECT_EQ(held_at(h, 2, 0), "(1,0)");
  qt_free(h.mi);
}

// A 300-way switch inside a try region with handlers: every case block is reached once per round
// from the switch and from the region's handlers; no list holds a block twice.
TEST(HeldLocks, WideSwitchInATryRegion) {
  std::string text = "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\nB2: switch";
  const int cases = 300;
  for (int c = 0; c < cases; c++) text += " B" + std::to_string(3 + c);
  text += "\n";
  const int join = 3 + cases, h1 = join + 1, h2 = join + 2;
  for (int c = 0; c < cases; c++)
    text += "B" + std::to_string(3 + c) + ": goto B" + std::to_string(join) + "\n  NULLCHECK o0 - a:r2 -\n  GOTO ->B" +
            std::to_string(join) + "\n";
  text += "B" + std::to_string(join) + ": return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n";
  text += "B" + std::to_string(h1) + ": throw\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  ATHROW - a:r3 -\n";
  text += "B" + std::to_string(h2) + ": throw\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  ATHROW - a:r3 -\n";
  text += "eh B3 B" + std::to_string(join) + " -> B" + std::to_string(h1) + " type 3\n";
  text += "eh B3 B" + std::to_string(join) + " -> B" + std::to_string(h2) + "\n";
  Held h;
  build(h, text.c_str(), 1);
  EXPECT_EQ(h.info.consistent, 1);
  EXPECT_EQ(held_at(h, 3 + cases / 2, 0), "(1,0)");
  // The handlers hold the enter on entry and exit it.
  EXPECT_EQ(h.info.entered[h1] & 1, 1u);
  EXPECT_EQ(h.info.exited[h2] & 1, 1u);
  EXPECT_EQ(held_at(h, h1, 0), "");
  qt_free(h.mi);
}

}  // namespace
