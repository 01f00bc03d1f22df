// Floating-point local splitting: a local used as a float or double and as an int-class value
// gets a new number for its floating-point uses; the locals tables follow, the floating-point
// loads and stores are renumbered.
#include <gtest/gtest.h>

#include <vector>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/regalloc.h"
#include "support/fail_alloc.h"
#include "support/stack_code.h"

namespace {

struct SplitFixture : ::testing::Test {
  minfo *mi = nullptr;
  lv_entry *method = nullptr;
  void TearDown() override {
    fa_reset();
    sc_free(mi);
  }
  // A method of nlocals locals whose method table has the given flag words; block 1 holds `code`.
  void make(uint16_t nlocals, std::vector<uint32_t> flags, const std::string &code,
            const char *extra_blocks = "") {
    std::string text = std::string("B1: fall\nB2: return ") + extra_blocks + "\n";
    mi = sc_build({text.c_str(), 2, nlocals});
    sc_code(mi, 1, code);
    method = sc_method_table(mi);
    for (size_t l = 0; l < flags.size(); l++) method[l].flags = flags[l];
    mi->bbattr[0]->lvtab = method;
  }
  uint16_t local_of(uint32_t block, uint32_t index) { return sc_attr(mi, block, index)->subop_h0; }
};

TEST_F(SplitFixture, NoFloatingPointLocals) {
  make(3, {LV_INT, LV_REF, LV_LONG}, "iload 0; istore 0; lload 2; lstore 2");
  ASSERT_EQ(regenerate_locals_tbl(mi), 0);
  EXPECT_EQ(mi->fp_split_map, nullptr);
  EXPECT_EQ(mi->lvar_alias, nullptr);
  EXPECT_EQ(mi->nlocals, 3);
  EXPECT_EQ(mi->bbattr[0]->lvtab, method);
  EXPECT_EQ(local_of(1, 2), 2);
}

// A float-only local keeps its number; its entries take word 2 from word 3.
TEST_F(SplitFixture, FloatOnlyLocalKeepsItsNumber) {
  make(3, {LV_INT, LV_FLOAT, 0}, "fload 1; fstore 1; iload 0; istore 0");
  method[1].w2 = 1;
  method[1].w3 = 7;
  method[0].w2 = 5;
  method[0].w3 = 6;
  mi->flags |= MI_LAST_CHANCE;
  lv_entry *b1 = sc_attach_block_table(mi, 1);
  b1[1].flags = LV_FLOAT;
  b1[1].w3 = 9;
  lv_entry *b2 = sc_attach_block_table(mi, 2);  // a block without code: left alone
  mi->bbattr[2]->n_cattr = 0;
  b2[1].flags = LV_FLOAT;
  b2[1].w3 = 4;
  ASSERT_EQ(regenerate_locals_tbl(mi), 0);
  ASSERT_NE(mi->fp_split_map, nullptr);
  EXPECT_EQ(mi->fp_split_map[0], 0);
  EXPECT_EQ(mi->fp_split_map[1], 1);
  EXPECT_EQ(mi->lvar_alias, nullptr);  // nothing split: every slot's values stay in its local
  EXPECT_EQ(mi->nlocals, 3);
  EXPECT_EQ(mi->bbattr[0]->lvtab, method);
  EXPECT_EQ(method[1].w2, 7u);
  EXPECT_EQ(method[0].w2, 5u);  // no floating-point use
  EXPECT_EQ(b1[1].w2, 9u);
  EXPECT_EQ(b2[1].w2, 0u);
  EXPECT_EQ(local_of(1, 0), 1);
}

// A local used as float and as int: the float uses take the new local minfo.nlocals; the tables are
// rebuilt with one more entry, the block tables in a fresh pool that becomes minfo.wmem_aux.
TEST_F(SplitFixture, FloatAndIntLocalIsSplit) {
  make(3, {LV_INT, LV_LOADED | LV_STORED | LV_FLOAT | LV_INT | LV_NOT_BOOL, LV_REF},
       "fload 1; fstore 1; iload 1; istore 1; aload 2; astore 2");
  method[1].w0 = 11;
  method[1].w2 = 3;
  method[1].w3 = 12;
  mi->flags |= MI_LAST_CHANCE;
  lv_entry *b1 = sc_attach_block_table(mi, 1);
  b1[1] = {21, LV_FIRST_LOAD | LV_FLOAT | LV_INT, 22, 23};
  w_pool_ctrl *old_aux = mi->wmem_aux;
  ASSERT_EQ(regenerate_locals_tbl(mi), 0);
  ASSERT_NE(mi->fp_split_map, nullptr);
  EXPECT_EQ(mi->fp_split_map[1], 3);
  EXPECT_EQ(mi->fp_split_map[0], 0);
  EXPECT_EQ(mi->fp_split_map[2], 2);
  // The transfer's local map fills the split local from slot 1 too.
  EXPECT_EQ(mi->lvar_alias, mi->fp_split_map);
  EXPECT_EQ(mi->nlocals, 4);
  lv_entry *m = bb_lvtab(mi->bbattr[0]);
  ASSERT_NE(m, method);
  EXPECT_EQ(m[0].flags, (uint32_t)LV_INT);
  EXPECT_EQ(m[1].flags, LV_LOADED | LV_STORED | LV_INT | LV_NOT_BOOL);  // the float use moved away
  EXPECT_EQ(m[1].w0, 11u);
  EXPECT_EQ(m[1].w2, 3u);
  EXPECT_EQ(m[3].flags, LV_LOADED | LV_STORED | LV_FLOAT | LV_NOT_BOOL);  // without 0x6f
  EXPECT_EQ(m[3].w0, 11u);
  EXPECT_EQ(m[3].w2, 12u);
  EXPECT_EQ(m[3].w3, 0u);
  EXPECT_EQ(m[2].flags, (uint32_t)LV_REF);
  lv_entry *nb = bb_lvtab(mi->bbattr[1]);
  ASSERT_NE(nb, b1);
  EXPECT_EQ(nb[1].flags, LV_FIRST_LOAD | LV_INT);
  EXPECT_EQ(nb[3].flags, LV_FIRST_LOAD | LV_FLOAT);
  EXPECT_EQ(nb[3].w0, 21u);
  EXPECT_EQ(nb[3].w2, 23u);
  EXPECT_NE(mi->wmem_aux, old_aux);
  EXPECT_NE(mi->wmem_aux, nullptr);
  // Float loads and stores use the new number, the int ones the old.
  EXPECT_EQ(local_of(1, 0), 3);
  EXPECT_EQ(local_of(1, 1), 3);
  EXPECT_EQ(local_of(1, 2), 1);
  EXPECT_EQ(local_of(1, 3), 1);
  EXPECT_EQ(local_of(1, 4), 2);
}

// Two split locals get consecutive numbers in local order; stack-form stores by kind follow.
TEST_F(SplitFixture, TwoSplitsAndStoresByKind) {
  make(3, {LV_DOUBLE | LV_INT, LV_FLOAT, LV_FLOAT | LV_REF},
       "dload 0; dstore 0; fload 2; fstore 2; fload 1; stld/6 2; stld/7 0; stld/2 0; stld/10 2; iload 0",
       "");
  ASSERT_EQ(regenerate_locals_tbl(mi), 0);
  ASSERT_NE(mi->fp_split_map, nullptr);
  EXPECT_EQ(mi->fp_split_map[0], 3);
  EXPECT_EQ(mi->fp_split_map[1], 1);
  EXPECT_EQ(mi->fp_split_map[2], 4);
  EXPECT_EQ(mi->nlocals, 5);
  const uint16_t want[] = {3, 3, 4, 4, 1, 4, 3, 0, 2, 0};
  for (uint32_t k = 0; k < 10; k++) EXPECT_EQ(local_of(1, k), want[k]) << "attribute " << k;
}

// With a split map the 32-bit targets of monitor operations of kind 1 and of some class-hierarchy
// guards are sign-extended; deleted blocks are left alone.
TEST_F(SplitFixture, TargetsSignExtended) {
  make(2, {LV_FLOAT, 0},
       "syncenter/1 t=0xffffffff; syncexit/1 t=0x7fffffff; syncenter/2 t=0xffffffff; "
       "cha_patch h0=0x1000 t=0x80000000; cha_patch h0=0x2000 t=0x80000000; fload 0",
       "");
  mi->bbattr[2]->flags |= BB_DELETED;
  sc_code(mi, 2, "syncenter/1 t=0xffffffff");
  ASSERT_EQ(regenerate_locals_tbl(mi), 0);
  EXPECT_EQ(sc_attr(mi, 1, 0)->target, 0xffffffffffffffffull);
  EXPECT_EQ(sc_attr(mi, 1, 1)->target, 0x7fffffffull);
  EXPECT_EQ(sc_attr(mi, 1, 2)->target, 0xffffffffull);
  EXPECT_EQ(sc_attr(mi, 1, 3)->target, 0xffffffff80000000ull);
  EXPECT_EQ(sc_attr(mi, 1, 4)->target, 0x80000000ull);
  EXPECT_EQ(sc_attr(mi, 2, 0)->target, 0xffffffffull);
}

TEST_F(SplitFixture, NullMapRewritesNothing) {
  make(2, {LV_INT, 0}, "syncenter/1 t=0xffffffff; fload 1");
  rewrite_instructions(mi, nullptr);
  EXPECT_EQ(sc_attr(mi, 1, 0)->target, 0xffffffffull);
  EXPECT_EQ(local_of(1, 1), 1);
}

// Work memory that cannot serve the map, the new pool or a new table gives up; a new pool is
// freed and minfo.wmem_aux stays.
TEST_F(SplitFixture, Failures) {
  const struct {
    const char *name;
    int init_failures;
    bool any_pool;
    int alloc;
  } cases[] = {
      {"map", 0, false, 0},
      {"pool", 1, false, -1},
      {"method table", 0, false, 1},
      {"block table", 0, true, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    make(2, {LV_FLOAT | LV_INT, 0}, "fload 0; fstore 0");
    mi->flags |= MI_LAST_CHANCE;
    sc_attach_block_table(mi, 1)[0].flags = LV_FLOAT | LV_INT;
    w_pool_ctrl *aux = mi->wmem_aux;
    fa_fail_init(c.init_failures);
    if (c.alloc >= 0) fa_fail_alloc(c.any_pool ? nullptr : mi->wmem, c.alloc);
    EXPECT_EQ(regenerate_locals_tbl(mi), 1);
    fa_reset();
    EXPECT_EQ(mi->wmem_aux, aux);
    sc_free(mi);
    mi = nullptr;
  }
}

}  // namespace
