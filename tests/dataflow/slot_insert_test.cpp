// Opening NOP slots around a quadruple: where the slots appear, the records they get, the counts,
// the free list, memory failures, and that chains are left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "support/chain_ref.h"
#include "support/fail_alloc.h"
#include "support/quad_text.h"

namespace {

const char *kThree =
    "B1: return\n"
    "  IMOVE i:r0 i:#1\n"
    "  IOP2 sub=1 i:r1 i:r0 i:#2\n"
    "  IRETURN ret i:r1\n";

class SlotInsert : public ::testing::Test {
 protected:
  void SetUp() override { mi = qt_build(kThree); }
  void TearDown() override {
    fa_reset();
    qt_free(mi);
  }
  bbattr *b1() { return mi->bbattr[1]; }
  std::vector<cattr *> table(uint32_t b = 1) {
    return std::vector<cattr *>(mi->bbattr[b]->cattr, mi->bbattr[b]->cattr + mi->bbattr[b]->n_cattr);
  }
  // The pattern of a NOP slot: the names below are what the pattern compares.
  static bool is_slot_nop(const cattr *c) {
    return c->word0 == 0x00050000 && c->pc == -1 && c->oflags == 0xf100 && c->cflags == 0 &&
           c->slot[0].reg == OPND_REG_NONE && c->slot[1].kind == 0 && c->slot[2].value == 0;
  }
  minfo *mi = nullptr;
};

TEST_F(SlotInsert, NothingAskedChangesNothing) {
  std::vector<cattr *> before = table();
  cattr **old = b1()->cattr;
  const uint32_t n_code = mi->n_code;
  uint32_t shift = 9;
  EXPECT_EQ(InsertNOP_codeattr(mi, 1, 1, 0, 0, &shift), 1u);
  EXPECT_EQ(shift, 0u);
  EXPECT_EQ(b1()->cattr, old);
  EXPECT_EQ(table(), before);
  EXPECT_EQ(mi->n_code, n_code);
}

TEST_F(SlotInsert, TwoBeforeOneAfterTheFirst) {
  std::vector<cattr *> q = table();
  cattr **old = b1()->cattr;
  const uint32_t n_code = mi->n_code;
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 0, 2, 1, &shift), 1u);
  EXPECT_EQ(shift, 2u);
  EXPECT_NE(b1()->cattr, old);
  EXPECT_EQ(b1()->n_cattr, 6u);
  EXPECT_EQ(b1()->cattr_capacity, 6u);
  EXPECT_EQ(mi->n_code, n_code + 3);
  std::vector<cattr *> t = table();
  EXPECT_TRUE(is_slot_nop(t[0]));
  EXPECT_TRUE(is_slot_nop(t[1]));
  EXPECT_EQ(t[2], q[0]);  // the records themselves, not copies
  EXPECT_TRUE(is_slot_nop(t[3]));
  EXPECT_EQ(t[4], q[1]);
  EXPECT_EQ(t[5], q[2]);
  // One run of fresh records, taken from the highest slot down.
  EXPECT_EQ(t[1], t[3] + 1);
  EXPECT_EQ(t[0], t[3] + 2);
  // The old table is untouched.
  for (int k = 0; k < 3; k++) EXPECT_EQ(old[k], q[k]);
}

TEST_F(SlotInsert, AfterTheLast) {
  std::vector<cattr *> q = table();
  uint32_t shift = 7;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 2, 0, 1, &shift), 1u);
  EXPECT_EQ(shift, 0u);
  std::vector<cattr *> t = table();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], q[0]);
  EXPECT_EQ(t[1], q[1]);
  EXPECT_EQ(t[2], q[2]);
  EXPECT_TRUE(is_slot_nop(t[3]));
}

TEST_F(SlotInsert, InTheMiddle) {
  std::vector<cattr *> q = table();
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 1, 1, 2, &shift), 1u);
  std::vector<cattr *> t = table();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0], q[0]);
  EXPECT_TRUE(is_slot_nop(t[1]));
  EXPECT_EQ(t[1 + shift], q[1]);
  EXPECT_TRUE(is_slot_nop(t[3]));
  EXPECT_TRUE(is_slot_nop(t[4]));
  EXPECT_EQ(t[5], q[2]);
}

// A position with nothing at it (an empty block, or past the end) appends all the slots.
TEST_F(SlotInsert, PositionAtOrPastTheCount) {
  minfo *e = qt_build("B1: fall\nB2: return\n  IRETURN ret i:r0\n");
  ASSERT_EQ(e->bbattr[1]->n_cattr, 0u);
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(e, 1, 0, 1, 2, &shift), 1u);
  EXPECT_EQ(shift, 1u);
  ASSERT_EQ(e->bbattr[1]->n_cattr, 3u);
  for (uint32_t k = 0; k < 3; k++) EXPECT_TRUE(is_slot_nop(e->bbattr[1]->cattr[k])) << k;
  qt_free(e);

  std::vector<cattr *> q = table();
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 7, 2, 0, &shift), 1u);
  EXPECT_EQ(shift, 2u);
  std::vector<cattr *> t = table();
  ASSERT_EQ(t.size(), 5u);
  for (int k = 0; k < 3; k++) EXPECT_EQ(t[k], q[k]);
  EXPECT_TRUE(is_slot_nop(t[3]));
  EXPECT_TRUE(is_slot_nop(t[4]));
}

// The NOP form byte by byte: a recycled record filled with a pattern, and what must be left of it.
TEST_F(SlotInsert, RecycledRecordInTheNopForm) {
  alignas(8) unsigned char rec[sizeof(cattr)];
  memset(rec, 0xab, sizeof rec);
  cattr *c = reinterpret_cast<cattr *>(rec);
  *reinterpret_cast<cattr **>(c) = nullptr;  // the free list's link: the last record
  mi->cattr_free = c;
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 1, 1, 0, &shift), 1u);
  EXPECT_EQ(mi->cattr_free, nullptr);
  EXPECT_EQ(b1()->cattr[1], c);

  unsigned char want[sizeof(cattr)];
  memset(want, 0xab, sizeof want);
  auto put = [&](size_t at, std::initializer_list<int> bytes) {
    for (int v : bytes) want[at++] = (unsigned char)v;
  };
  put(0, {0x00, 0x05, 0x00, 0x00});                 // first word: OTHERS of kind 5
  put(4, {0, 0, 0, 0});                             // the rest of the link doubleword (null)
  memset(want + 8, 0, 24);                          // target, second, sub-operation words
  memset(want + 32, 0xff, 8);                       // pc -1
  memset(want + 40, 0, 8);                          // the word after the pc
  put(48, {0xf1, 0x00});                            // cannot raise, removed, no sources
  put(50, {0x00, 0x00});                            // second flag halfword
  memset(want + 56, 0, 8);                          // constant word
  for (int s = 0; s < 3; s++) {
    const size_t at = 64 + 16 * s;
    put(at, {0x00, 0x00, 0xff, 0xff, 0x00, 0x00});  // kind, register none, flag bytes
    memset(want + at + 8, 0, 8);                    // chain word
  }
  memset(want + 112, 0, 8);                         // method block
  put(120, {0, 0});
  put(124, {0, 0});
  for (size_t k = 0; k < sizeof rec; k++) EXPECT_EQ(rec[k], want[k]) << "byte " << k;
}

TEST_F(SlotInsert, FreeListServesSingleSlotsOnly) {
  cattr *a = qt_quad(mi, "nop"), *b = qt_quad(mi, "nop");
  *reinterpret_cast<cattr **>(a) = b;
  *reinterpret_cast<cattr **>(b) = nullptr;
  mi->cattr_free = a;
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 0, 0, 2, &shift), 1u);  // two slots: a fresh run
  EXPECT_EQ(mi->cattr_free, a);
  EXPECT_NE(b1()->cattr[1], a);
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 0, 1, 0, &shift), 1u);
  EXPECT_EQ(mi->cattr_free, b);
  EXPECT_EQ(b1()->cattr[0], a);
  EXPECT_TRUE(is_slot_nop(a));
}

TEST_F(SlotInsert, MemoryFailureLeavesTheBlock) {
  std::vector<cattr *> q = table();
  cattr **old = b1()->cattr;
  const uint32_t n_code = mi->n_code;
  for (int fail_at : {0, 1}) {  // the table, then the records
    fa_fail_alloc(mi->wmem, fail_at);
    uint32_t shift = 5;
    EXPECT_EQ(InsertNOP_codeattr(mi, 1, 1, 1, 1, &shift), 0u) << fail_at;
    EXPECT_EQ(shift, 0u);
    EXPECT_EQ(b1()->cattr, old);
    EXPECT_EQ(table(), q);
    EXPECT_EQ(b1()->n_cattr, 3u);
    EXPECT_EQ(mi->n_code, n_code);
    fa_reset();
  }
}

// Chains hold positions: after an insertion the positions at or after the insertion point name
// other quadruples, until the caller marks the chains stale or moves the entries.
TEST_F(SlotInsert, ChainsAreNotTouched) {
  ref_reachdef(mi);
  ASSERT_EQ(check_chains(mi), "");
  const std::string before = chains_text(mi);
  uint32_t shift = 0;
  ASSERT_EQ(InsertNOP_codeattr(mi, 1, 1, 1, 0, &shift), 1u);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  // The chain words are the same bits; what they name has moved.
  const cattr *def = b1()->cattr[0];
  EXPECT_EQ(def->slot[0].value >> 32, 0x10001u);  // still names B1.1, now a NOP slot
  EXPECT_NE(check_chains(mi), "");
  ref_reachdef(mi);
  EXPECT_EQ(check_chains(mi), "");
  EXPECT_NE(chains_text(mi), before);
}

}  // namespace
