// Lock coarsening's object table and the helpers its extension passes share.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/lock_fixtures.h"
#include "support/quad_text.h"

namespace {

// "n_obj 2 multi 1 const {} no_extend {1} | 0: 0 2 | 1: 1"
std::string objects(const sync_global_info &info) {
  // Turns a 64-bit set into ascending object numbers in braces. A comma goes in front of a number
  // only once `out` is longer than the opening brace, so an empty set gives "{}" and objects 0 and
  // 2 give "{0,2}".
  auto set = [&](uint64_t s) {
    std::string out = "{";
    for (uint32_t k = 0; k < 64; k++)
      if (s & sync_bit(k)) out += (out.size() > 1 ? "," : "") + std::to_string(k);
    return out + "}";
  };
  std::string out = "n_obj " + std::to_string(info.n_obj) + " multi " + std::to_string(info.n_multi) + " const " +
                    set(info.const_objs) + " no_extend " + set(info.no_extend);
  // At most four objects are listed, which keeps the 64-object case readable; n_obj in the heading
  // still shows the full count.
  for (int32_t j = 0; j < info.n_obj && j < 4; j++) {
    out += " | " + std::to_string(j) + ":";
    // Regions appear in table order, not sorted: a case that expects "0: 1 0 2" checks which
    // region stands at place 0.
    for (int32_t k = 0; k < info.obj_nregion[j]; k++) out += " " + std::to_string(info.obj_regions[j][k]);
  }
  return out;
}

struct Case {
  const char *name;
  std::string text;
  // Copied into the method before the passes run. It has to equal the number of different region
  // ids in the text, which run from 0 to n_sync - 1.
  uint32_t n_sync;
  const char *want;
  // Runs on the built method before its dataflow information is made, so flags and definitions set
  // here are seen by the passes. Null when the text alone is enough.
  std::function<void(minfo *)> setup = nullptr;
};

// Emits exactly two quadruples, an enter and its exit, tied together by the same id and the same
// `saved` register. In a block made only of such pairs the enter of the k-th pair is therefore at
// index 2k, which is why the setups below define objects at 0, 2 and 4.
std::string region(int id, int saved, const char *object) {
  return "  SYNCENTER/1 sub=" + std::to_string(id) + "," + std::to_string(saved) + " n1 o0 i:r" +
         std::to_string(saved) + " " + object + " -\n  SYNCEXIT/1 sub=" + std::to_string(id) + "," +
         std::to_string(saved) + " n1 o0 - i:r" + std::to_string(saved) + " -\n";
}

TEST(CoarsenObjects, Table) {
  // 66 regions on 66 different registers, two more than the table holds. The saved registers start
  // at 100, clear of the object registers r0 to r65.
  std::string many = "B1: return\n";
  for (int k = 0; k < 66; k++) many += region(k, 100 + k, ("a:r" + std::to_string(k)).c_str());
  many += "  OTHERS/1\n";
  const Case cases[] = {
      {"two regions on one register are one object",
       "B1: return\n" + region(0, 10, "a:r0") + region(1, 11, "a:r2") + region(2, 12, "a:r0") + "  OTHERS/1\n", 3,
       "n_obj 2 multi 1 const {} no_extend {} | 0: 0 2 | 1: 1",
       [](minfo *mi) {
         // Regions 0 and 2 get one definition and region 1 another, so object 0 collects two
         // regions and is the single one counted by "multi".
         define_object(mi, 1, 0, 0x10000);
         define_object(mi, 1, 2, 0x10001);
         define_object(mi, 1, 4, 0x10000);
       }},
      {"the same register from two definitions is two objects",
       "B1: return\n" + region(0, 10, "a:r0") + region(1, 11, "a:r0") + "  OTHERS/1\n", 2,
       "n_obj 2 multi 0 const {} no_extend {} | 0: 0 | 1: 1",
       [](minfo *mi) {
         // Both enters read r0, but the differing definitions split them: a matching register is
         // not sufficient while the chains are valid.
         define_object(mi, 1, 0, 0x10000);
         define_object(mi, 1, 2, 0x10001);
       }},
      {"with stale chains the register decides",
       "B1: return\n" + region(0, 10, "a:r0") + region(1, 11, "a:r0") + "  OTHERS/1\n", 2,
       "n_obj 1 multi 1 const {} no_extend {} | 0: 0 1",
       [](minfo *mi) {
         define_object(mi, 1, 0, 0x10000);
         define_object(mi, 1, 2, 0x10001);
         // The definitions are the same two that gave separate objects in the previous case; with
         // this flag they are disregarded and r0 alone joins both regions.
         mi->flags |= MI_UD_STALE;
       }},
      {"enters of one region reading two definitions make the object non-extendable",
       "B1: if B3\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n  ICMP2 sub=4 i:r4 i:#0 ->B3\n"
       "B2: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  OTHERS/1\n"
       "B3: return\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  OTHERS/1\n",
       1, "n_obj 1 multi 0 const {} no_extend {0} | 0: 0",
       [](minfo *mi) {
         // Both enters belong to region 0, so there is still one object with one region. The
         // conflict between the two definitions shows only in no_extend.
         define_object(mi, 1, 0, 0x10000);
         define_object(mi, 3, 0, 0x10001);
       }},
      {"a value the interpreter handed over agrees with any definition",
       "B1: if B3\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n  ICMP2 sub=4 i:r4 i:#0 ->B3\n"
       "B2: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  OTHERS/1\n"
       "B3: return\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n"
       "  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  OTHERS/1\n",
       1, "n_obj 1 multi 0 const {} no_extend {} | 0: 0",
       [](minfo *mi) {
         // 0xfffe and 0x10001 differ just as the pair in the previous case does, yet no_extend
         // stays empty.
         define_object(mi, 1, 0, 0xfffe);
         define_object(mi, 3, 0, 0x10001);
       }},
      // The argument words' pseudo-definition at entry stands for every parameter at once.
      {"two parameters read from the entry's definition are two objects",
       "B1: return\n" + region(0, 10, "a:r0") + region(1, 11, "a:r1") + region(2, 12, "a:r1") + "  OTHERS/1\n", 3,
       "n_obj 2 multi 1 const {} no_extend {} | 0: 0 | 1: 1 2",
       [](minfo *mi) {
         // All three definitions are equal, so only the register can tell the parameters apart: r0
         // gives object 0, and r1 gives object 1 with regions 1 and 2.
         define_object(mi, 1, 0, 0xffff);
         define_object(mi, 1, 2, 0xffff);
         define_object(mi, 1, 4, 0xffff);
       }},
      {"constant objects by key",
       "method Test.s()V static\nB1: return\n" + region(0, 10, "m:#0") + region(1, 11, "m:#0") + "  OTHERS/1\n", 2,
       "n_obj 1 multi 1 const {0} no_extend {} | 0: 0 1"},
      {"objects past the 64th take no part", many, 66, "n_obj 64 multi 0 const {} no_extend {} | 0: 0 | 1: 1 | 2: 2 | 3: 3",
       [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
      {"a region with an enter goes to place 0",
       "method Test.m()V synchronized\nB1: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n" + region(1, 11, "a:r0") +
           region(2, 12, "a:r0") + "  OTHERS/1\n",
       3, "n_obj 1 multi 1 const {} no_extend {} | 0: 1 0 2", [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
      {"two regions, the first without an enter, count as one",
       "method Test.m()V synchronized\nB1: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n" + region(1, 11, "a:r0") +
           "  OTHERS/1\n",
       2, "n_obj 1 multi 0 const {} no_extend {} | 0: 1", [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(c.text);
    mi->n_sync = c.n_sync;
    if (c.setup) c.setup(mi);
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    sync_global_info info;
    ASSERT_EQ(bg_guarded([&] {
                // The order matters: info is initialised first, then the region table is built in
                // it, and the objects are identified from that. The outer check for 0 also shows
                // that the passes did not leave through the recovery point.
                ASSERT_EQ(init_sync_global_info(mi, &info, df, nullptr, 0), 0);
                create_sync_table(mi, &info);
                ASSERT_EQ(identify_synchronized_objects(mi, &info), 0);
              }),
              0);
    // A mismatch is recorded without ending the test, so the method is still freed and the
    // remaining cases run.
    EXPECT_EQ(objects(info), c.want);
    qt_free(mi);
  }
}

TEST(CoarsenObjects, Helpers) {
  // The definition number is held in the upper 32 bits and counts only together with the
  // inline-chain flag. 0x1fffe has the same low 16 bits as 0xfffe and must be refused, so the
  // comparison has to cover more than those bits.
  EXPECT_EQ(is_mmi_def(uint64_t(0xfffe) << 32, OPND_INLINE_CHAIN), 1);
  EXPECT_EQ(is_mmi_def(uint64_t(0xfffe) << 32, 0), 0);
  EXPECT_EQ(is_mmi_def(uint64_t(0x1fffe) << 32, OPND_INLINE_CHAIN), 0);
  // The excluded set passed to every row: object 2 alone.
  const uint64_t x = sync_bit(2);
  const struct {
    uint64_t a;
    // Only objects numbered below n count. Objects 1 and 3 are two with n = 4, but with n = 3 just
    // object 1 is left and the answer is 0.
    int32_t n;
    int want;
  } sets[] = {
      {sync_bit(0) | sync_bit(1), 4, 0},                // object 0 does not count
      {sync_bit(1) | sync_bit(3), 4, 1},
      {sync_bit(1) | sync_bit(2), 4, 0},                // 2 is excluded
      {sync_bit(1) | sync_bit(3), 3, 0},                // 3 is past n
  };
  for (const auto &s : sets) EXPECT_EQ(more_than_one_object(&s.a, &x, s.n), s.want);

  // One region with a single enter and an exit on each arm. The IMOVE puts the enter at index 1 of
  // B1, leaving a position ahead of it for the dominance checks.
  minfo *mi = qt_build(
      "B1: if B3\n  IMOVE i:r4 i:#0\n  SYNCENTER/1 sub=0,10 n1 o0 i:r10 a:r0 -\n  ICMP2 sub=4 i:r4 i:#0 ->B3\n"
      "B2: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  IRETURN ret i:r4\n"
      "B3: return\n  SYNCEXIT/1 sub=0,10 n1 o0 - i:r10 -\n  OTHERS/1\n");
  mi->n_sync = 1;
  EXPECT_EQ(block_ends_in_return(mi->bbattr[1]), 0);
  EXPECT_EQ(block_ends_in_return(mi->bbattr[2]), 1);
  EXPECT_EQ(block_ends_in_return(mi->bbattr[3]), 1);  // a void return too
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  sync_global_info info;
  ASSERT_EQ(bg_guarded([&] {
              ASSERT_EQ(init_sync_global_info(mi, &info, df, nullptr, 0), 0);
              create_sync_table(mi, &info);
              // The dominator sets are filled in separately after initialisation; they are checked
              // for null before the dominance queries that receive info.
              info.dom = create_dominator_bv(mi, df);
            }),
            0);
  ASSERT_NE(info.dom, nullptr);
  // The result is the address of the slot in the block's quadruple array, not the quadruple
  // itself.
  EXPECT_EQ(find_syncenter_cattr(mi, &info.table[0]), &mi->bbattr[1]->cattr[1]);
  EXPECT_EQ(region_has_an_enter(&info.table[0]), 1);
  // Every enter and exit lies after (B1, 0), which dominates them; not after the enter itself.
  EXPECT_EQ(region_dominated_by_block(mi, &info, 0, 1, 0), 1);
  // Position 1 is the enter's own, and a position does not count as lying before itself.
  EXPECT_EQ(region_dominated_by_block(mi, &info, 0, 1, 1), 0);
  EXPECT_EQ(region_dominated_by_block(mi, &info, 0, 2, 0), 0);  // B2 does not dominate B3
  qt_free(mi);
}

}  // namespace
