// The sync table of the lock optimisation, the pass's driver and its off switches, and the lock
// flow graph.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/lock_programs.h"
#include "support/quad_text.h"

namespace {

// Turns a position list into text: the block is in the high 16 bits and the index within it in the
// low 16, so 0x50003 prints as (5,3). inline_flag must belong to the list asked for, SE_ONE_ENTER
// for enters and SE_ONE_EXIT for exits, since it tells a single position from a longer list.
std::string positions(uint64_t list, uint32_t flags, uint32_t inline_flag) {
  uint32_t p[16];
  const uint32_t n = sync_positions(list, flags, inline_flag, p, 16);
  std::string out;
  for (uint32_t k = 0; k < n && k < 16; k++)
    out += (k ? " " : "") + std::string("(") + std::to_string(p[k] >> 16) + "," + std::to_string(p[k] & 0xffff) + ")";
  return out;
}

// r starts at -1, so a pass that gives no answer is not taken for success. DF_IN_PROGRESS must be
// clear after a run, also when the pass leaves early and changes nothing.
int run_pass(minfo *mi) {
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  int r = -1;
  EXPECT_EQ(bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); }), 0);
  EXPECT_EQ(df->flags & DF_IN_PROGRESS, 0u);
  return r;
}

TEST(SyncTable, PositionListsAscend) {
  minfo *mi = qt_build("B1: return\n  OTHERS/1\n");
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  uint64_t list = 0;
  uint32_t flags = 0;
  ASSERT_EQ(bg_guarded([&] {
              sync_add_position(mi, df, &list, &flags, SE_ONE_ENTER, varref_position(5, 3));
              EXPECT_EQ(flags & SE_ONE_ENTER, SE_ONE_ENTER);
              EXPECT_EQ(positions(list, flags, SE_ONE_ENTER), "(5,3)");
              sync_add_position(mi, df, &list, &flags, SE_ONE_ENTER, varref_position(2, 7));
              EXPECT_EQ(flags & SE_ONE_ENTER, 0u);
              EXPECT_EQ(positions(list, flags, SE_ONE_ENTER), "(2,7) (5,3)");
              // This one goes in front of both entries; the next call repeats (2,7), which must
              // not be listed twice, so four calls leave three positions.
              sync_add_position(mi, df, &list, &flags, SE_ONE_ENTER, varref_position(1, 0));
              sync_add_position(mi, df, &list, &flags, SE_ONE_ENTER, varref_position(2, 7));
            }),
            0);
  EXPECT_EQ(positions(list, flags, SE_ONE_ENTER), "(1,0) (2,7) (5,3)");
  qt_free(mi);
}

// Enters and exits met in a visiting order that is not ascending are listed ascending, each
// region's object recorded by its operand's kind.
TEST(SyncTable, RecordsEveryRegion) {
  // The dfs line puts B3 before B2, so in that order region 1's exit at (3,0) comes before its
  // enter at (2,1). Region 0 has two enters, (1,0) and (3,1), and one exit, (4,0).
  minfo *mi = qt_build(
      "method Test.s()V static\n"
      "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
      "B2: fall\n  IMOVE i:r4 i:#0\n  SYNCENTER/2 sub=1,3 n1 o0 i:r3 m:=const - c=64\n"
      "B3: fall\n  SYNCEXIT/2 sub=1,3 n2 o0 - i:r3 m:=const c=64\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
      "B4: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
      "dfs B0 B1 B3 B2 B4 B5\n");
  mi->n_sync = 2;
  static uint64_t constant_object = 0x1234;
  // Gives the constant operands an address to read. Region 0's SYNCENTER in B3 gets it too, but it
  // locks the register a:r0, so entry 0 must still end without SE_CONST.
  for (uint32_t b = 2; b <= 3; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++)
      if (cattr_opcode(mi->bbattr[b]->cattr[i]) != OPC_IMOVE)
        mi->bbattr[b]->cattr[i]->constant = reinterpret_cast<uint64_t>(&constant_object);
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  sync_global_info info;
  sync_entry storage[4];
  int64_t n = -1;
  ASSERT_EQ(bg_guarded([&] {
              ASSERT_EQ(init_sync_global_info(mi, &info, df, storage, 4), 0);
              n = create_sync_table(mi, &info);
            }),
            0);
  // Agrees with the number of enters, (1,0), (2,1) and (3,1), and not with the two ids that
  // info.count gives.
  EXPECT_EQ(n, 3);
  EXPECT_EQ(info.table, storage);
  EXPECT_EQ(info.count, 2);
  EXPECT_EQ(positions(info.table[0].enters, info.table[0].flags, SE_ONE_ENTER), "(1,0) (3,1)");
  EXPECT_EQ(positions(info.table[0].exits, info.table[0].flags, SE_ONE_EXIT), "(4,0)");
  EXPECT_EQ(info.table[0].key, 0u);
  EXPECT_EQ(info.table[0].enter_dst, 1u);
  EXPECT_EQ(info.table[0].flags & (SE_ONE_ENTER | SE_ONE_EXIT | SE_CONST), SE_ONE_EXIT);
  EXPECT_EQ(info.table[1].flags & (SE_ONE_ENTER | SE_ONE_EXIT | SE_CONST), SE_ONE_ENTER | SE_ONE_EXIT | SE_CONST);
  EXPECT_EQ(info.table[1].const_ref, reinterpret_cast<uint64_t>(&constant_object));
  // The key is the value stored at the constant's address; the address itself is in const_ref.
  EXPECT_EQ(info.table[1].key, 0x1234u);
  qt_free(mi);
}

// A method with more sync ids than the default table holds takes its table from the per-stage
// pool.
TEST(SyncTable, MoreIdsThanTheDefaultTable) {
  std::string text = "B1: return\n";
  for (int s = 0; s < 130; s++)
    text += "  SYNCENTER/1 sub=" + std::to_string(s) + ",1 n1 o0 i:r1 a:r0 -\n  SYNCEXIT/1 sub=" + std::to_string(s) +
            ",1 n1 o0 - i:r1 -\n";
  text += "  OTHERS/1\n";
  minfo *mi = qt_build(text);
  mi->n_sync = 130;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  sync_global_info info;
  sync_entry storage[128];
  ASSERT_EQ(bg_guarded([&] {
              ASSERT_EQ(init_sync_global_info(mi, &info, df, storage, 128), 0);
              EXPECT_EQ(create_sync_table(mi, &info), 130);
            }),
            0);
  EXPECT_NE(info.table, storage);
  EXPECT_EQ(info.count, 130);
  // Id s enters at index 2s of B1 and exits at 2s + 1, so id 129 enters at 258.
  EXPECT_EQ(positions(info.table[129].enters, info.table[129].flags, SE_ONE_ENTER), "(1,258)");
  EXPECT_EQ(get_n_sync_table(&info), 130);
  EXPECT_EQ(sizeof_sync_global_info(), sizeof(sync_global_info));
  qt_free(mi);
}

// Regions 1 and 2 lie one after the other inside region 0. Only the enter of region 1 carries
// cf=800, the mark that lets its pair go.
const char *kThreadLocalMiddle =
    "B1: return\n"
    "  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
    "  SYNCENTER/1 sub=1,3 n1 o0 cf=800 i:r3 a:r2 -\n"
    "  SYNCEXIT/1 sub=1,3 n1 o0 - i:r3 -\n"
    "  SYNCENTER/1 sub=2,5 n1 o0 i:r5 a:r4 -\n"
    "  SYNCEXIT/1 sub=2,5 n1 o0 - i:r5 -\n"
    "  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n"
    "  OTHERS/1\n";

// A pair on an object that escape analysis proved thread-local goes; the ids close up.
TEST(SyncOpt, ThreadLocalPairGoesAndIdsCloseUp) {
  minfo *mi = qt_build(kThreadLocalMiddle);
  mi->n_sync = 3;
  mi->next_monitor = 3;
  EXPECT_EQ(run_pass(mi), 0);
  // The old region 1 is gone and the old region 2 now bears id 1, so the ids stay dense below
  // n_sync.
  EXPECT_EQ(lp_monitor_ids(mi), "B1:e0 B1:e1 B1:x1 B1:x0");
  EXPECT_EQ(mi->n_sync, 2u);
  EXPECT_EQ(mi->next_monitor, 2u);
  // The removed enter is replaced in place: had it been taken out of the block, index 1 would hold
  // the enter of the next region.
  EXPECT_EQ(cattr_opcode(qt_at(mi, 1, 1)), OPC_OTHERS);
  qt_free(mi);
}

// The switched-off pass, and the methods it leaves alone, change nothing.
TEST(SyncOpt, LeftAlone) {
  struct Row {
    const char *name;
    std::function<void(minfo *)> setup;
  };
  crinfo request{};
  const Row rows[] = {
      {"NQSYNCOPT", [&](minfo *mi) {
         // The rows share request, but only this one attaches it to its mi, so the bit set here
         // does not reach the other rows.
         request.options[1] = 0x40000;
         mi->crinfo = &request;
       }},
      {"more than 65535 quadruples", [](minfo *mi) { mi->n_code = 65536; }},
      {"no monitor counted", [](minfo *mi) { mi->n_sync = 0; }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    minfo *mi = qt_build(kThreadLocalMiddle);
    mi->n_sync = 3;
    r.setup(mi);
    // Read after setup, since the last row sets the count to 0 and the pass must leave that 0 as
    // well.
    const uint32_t n_sync = mi->n_sync;
    EXPECT_EQ(run_pass(mi), 0);
    EXPECT_EQ(lp_monitor_ids(mi), "B1:e0 B1:e1 B1:x1 B1:e2 B1:x2 B1:x0");
    EXPECT_EQ(mi->n_sync, n_sync);
    mi->crinfo = nullptr;
    qt_free(mi);
  }
}

// The lock flow graph: a call's edge into its subroutine and the return into each return point,
// the handlers of a block's try region in catch-frame order (innermost first) behind its own
// successors, and the transfer block in front of the entry's list; predecessors in decreasing
// order.
TEST(LockGraph, HandListOfEdges) {
  minfo *mi = qt_build(
      "B1: fall\n  IMOVE i:r0 i:#0\n"
      "B2: jsr B6\n  JSR ->B6 sub=0\n"
      "B3: if B3\n  ICMP2 sub=4 i:r0 i:#0 ->B3\n"
      "B4: jsr B6\n  JSR ->B6 sub=0\n"
      "B5: return\n  OTHERS/1\n"
      "B6: ret\n  IMOVE i:r1 i:#1\n  OTHERS/2 t=0\n"
      "B7: return\n  OTHERS/1\n"
      "B8: return\n  OTHERS/1\n"
      "jsr-entry B6 body=B6\n"
      "eh B3 B4 -> B7\n"
      "eh B2 B5 -> B8\n"
      "xfer B3\n");
  lock_graph g;
  ASSERT_EQ(bg_guarded([&] { build_lock_graph(mi, &g); }), 0);
  auto list = [](uint32_t *const *l, const uint32_t *n, uint32_t b) {
    std::string out;
    for (uint32_t k = 0; k < n[b]; k++) out += (k ? " " : "") + std::to_string(l[b][k]);
    return out;
  };
  ASSERT_EQ(g.n_bb, 11u);  // the transfer block 9, the exit 10
  EXPECT_EQ(g.xfer, 9u);
  // B6 returns to B3 and B5, the blocks after the two calls. Range ends are excluded: B3 B4 covers
  // B3 alone and B2 B5 covers B2 to B4, so B3 lists its own 4 and 3, then 7 and 8, while B4 gets
  // only 8. A call block has no edge to its return point: the predecessors of B3 are 9, 6 and 3,
  // not 2.
  const char *succ[] = {"9 1", "2", "6 8", "4 3 7 8", "6 8", "10", "3 5", "10", "10", "3", ""};
  const char *pred[] = {"", "0", "1", "9 6 3", "3", "6", "4 2", "3", "4 3 2", "0", "8 7 5"};
  for (uint32_t b = 0; b < g.n_bb; b++) {
    SCOPED_TRACE("B" + std::to_string(b));
    EXPECT_EQ(list(g.succ, g.n_succ, b), succ[b]);
    EXPECT_EQ(list(g.pred, g.n_pred, b), pred[b]);
  }
  EXPECT_EQ(is_exceptional_edge(mi, mi->bbattr[3], 7), 1);
  EXPECT_EQ(is_exceptional_edge(mi, mi->bbattr[3], 8), 1);
  EXPECT_EQ(is_exceptional_edge(mi, mi->bbattr[2], 7), 0);
  EXPECT_EQ(is_exceptional_edge(mi, mi->bbattr[1], 8), 0);
  // The forward order: a reverse post-order from the entry.
  uint32_t order[11];
  uint64_t seen[1] = {0};
  uint32_t n = 0;
  ASSERT_EQ(bg_guarded([&] { n = lock_graph_order(mi, g.succ, g.n_succ, g.n_bb, 0, seen, order); }), 0);
  std::string got;
  for (uint32_t k = 0; k < n; k++) got += (k ? " " : "") + std::to_string(order[k]);
  // The edges run forward in this order except the two that close cycles, 3 to 3 and 6 to 3. So
  // the transfer block 9 comes before 3, and the exit 10, reached from 5, 7 and 8, is last.
  EXPECT_EQ(got, "0 1 2 9 3 4 6 5 7 8 10");
  qt_free(mi);
}

}  // namespace
