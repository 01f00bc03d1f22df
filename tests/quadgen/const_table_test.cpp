// The per-compilation constant table: search and add on bit patterns, the own table's growing
// word array, and the seeding from the constant pools of the method's class and inlined classes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/const_table.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

struct ctx {
  minfo *mi = sc_build({"B1: fall\nB2: fall\nB3: return\n", 1, 1});
  ctx() { memset(&mi->consttab, 0, sizeof mi->consttab); }
  ~ctx() { sc_free(mi); }
  ConstHashTable *own() { return &mi->consttab.own; }
  ConstHashTable *pool() { return &mi->consttab.pool; }
};

TEST(ConstTable, SearchAndAdd) {
  ctx c;
  uint32_t one[1] = {0x3f800000};
  EXPECT_EQ(SearchConstTable(c.mi, c.own(), CT_FLOAT, one), nullptr);
  uint32_t *p = AddConstTable(c.mi, c.own(), CT_FLOAT, one);
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p, one) << "the own table copies";
  EXPECT_EQ(AddConstTable(c.mi, c.own(), CT_FLOAT, one), p);
  EXPECT_EQ(c.own()->count, 1);
  EXPECT_EQ(c.own()->capacity, 16);
  EXPECT_EQ(SearchConstTable(c.mi, c.own(), CT_FLOAT, one), p);
  // 0.0 and -0.0 differ; a long and a double of the same bits differ.
  uint32_t zero[1] = {0}, negzero[1] = {0x80000000u};
  EXPECT_NE(AddConstTable(c.mi, c.own(), CT_FLOAT, zero), AddConstTable(c.mi, c.own(), CT_FLOAT, negzero));
  uint32_t bits[2] = {0x40000000u, 0x1u};
  uint32_t *l = AddConstTable(c.mi, c.own(), CT_LONG, bits), *d = AddConstTable(c.mi, c.own(), CT_DOUBLE, bits);
  EXPECT_NE(l, d);
  EXPECT_EQ(c.own()->count, 7);
  EXPECT_EQ(l[0], 0x40000000u);
  EXPECT_EQ(l[1], 0x1u);
  EXPECT_EQ(GetHashkey(CT_LONG, bits), (5u << 10) ^ 0x40000001u);
  EXPECT_EQ(GetHashkey(7, bits), 7u << 10);
}

// The first addition allocates 16 words; the 17th word allocates 32 and copies 16; words handed
// out before keep their values.
TEST(ConstTable, OwnTableGrowth) {
  ctx c;
  uint32_t *first = nullptr;
  for (uint32_t k = 0; k < 16; k++) {
    uint32_t w[1] = {k + 1};
    uint32_t *p = AddConstTable(c.mi, c.own(), CT_FLOAT, w);
    if (k == 0) first = p;
  }
  EXPECT_EQ(c.own()->capacity, 16);
  uint32_t *old_values = c.own()->values;
  uint32_t w[1] = {100};
  uint32_t *p = AddConstTable(c.mi, c.own(), CT_FLOAT, w);
  EXPECT_EQ(c.own()->capacity, 32);
  EXPECT_EQ(c.own()->count, 17);
  EXPECT_NE(c.own()->values, old_values);
  EXPECT_EQ(*first, 1u);
  EXPECT_EQ(c.own()->values[0], 1u);
  EXPECT_EQ(*p, 100u);
  uint32_t again[1] = {1};
  EXPECT_EQ(AddConstTable(c.mi, c.own(), CT_FLOAT, again), first) << "the entry keeps its first address";
}

// The 16-bit word count cannot pass 32768 words: the addition that would need more fails.
TEST(ConstTable, OwnTableLimit) {
  ctx c;
  static uint32_t words[32768];
  c.own()->values = words;
  c.own()->count = 32768 - 1;
  c.own()->capacity = 32768;
  uint32_t w[2] = {1, 2};
  EXPECT_EQ(AddConstTable(c.mi, c.own(), CT_DOUBLE, w), nullptr);
  uint32_t f[1] = {3};
  EXPECT_NE(AddConstTable(c.mi, c.own(), CT_FLOAT, f), nullptr);
}

struct fake_pool {
  uint64_t slots[8];  // slots[0] = count, then the constant pool from slots[1]
  uint8_t tags[7];
  ClassBlock *cb;
  fake_pool(bool second_resolved) {
    memset(slots, 0, sizeof slots);
    slots[0] = 7;
    uint64_t *cp = &slots[1];
    cp[0] = reinterpret_cast<uint64_t>(tags);
    const uint8_t t[7] = {0, CONSTANT_Float | CP_RESOLVED, CONSTANT_Long | CP_RESOLVED,
                          (uint8_t)(second_resolved ? CP_RESOLVED : 0), CONSTANT_Float, CONSTANT_Double | CP_RESOLVED,
                          CP_RESOLVED};
    memcpy(tags, t, sizeof t);
    cp[1] = 0x40000000ull << 32;  // 2.0f
    cp[2] = 0x123456789ull;       // long
    cp[4] = 0x3f800000ull << 32;  // 1.0f, not resolved
    cp[5] = 0x3ff0000000000000ull;
    cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
    cb->constantpool = cp;
    cb->cp_count = 7;
  }
  ~fake_pool() { free(cb); }
};

TEST(ConstTable, SeedingFromTheMethodsClass) {
  ctx c;
  fake_pool a(true), b(false);
  ClassBlock *saved = c.mi->mb->clazz;
  c.mi->mb->clazz = a.cb;
  Initialize_const_table(c.mi);
  EXPECT_TRUE(c.pool()->mode & 0x80000000u);
  EXPECT_EQ(c.pool()->count, 1 + 2 + 2);
  uint32_t two[1] = {0x40000000u}, one[1] = {0x3f800000u};
  EXPECT_EQ(SearchConstTable(c.mi, c.pool(), CT_FLOAT, two), reinterpret_cast<uint32_t *>(&a.slots[2]))
      << "pool entries point at the slots";
  EXPECT_EQ(SearchConstTable(c.mi, c.pool(), CT_FLOAT, one), nullptr) << "unresolved";
  // A long whose second slot lacks the resolved bit is not entered.
  c.mi->mb->clazz = b.cb;
  Initialize_const_table(c.mi);
  EXPECT_EQ(c.pool()->count, 1 + 2);
  c.mi->mb->clazz = saved;
}

// Inlined code from classes A, B, A in depth-first order: A's pool is walked twice, its constants
// found the second time and not entered again.
TEST(ConstTable, SeedingFromInlinedClasses) {
  ctx c;
  fake_pool a(true), b(false);
  b.slots[2] = 0x40400000ull << 32;  // 3.0f; B's double 1.0 is A's constant already
  MethodBlock ma{}, mb{};
  ma.clazz = a.cb;
  mb.clazz = b.cb;
  c.mi->mb->clazz = nullptr;
  MethodBlock *order[3] = {&ma, &mb, &ma};
  sc_code(c.mi, 1, "nop");
  sc_code(c.mi, 2, "nop");
  ASSERT_GE(c.mi->n_dfs, 4u);
  uint32_t k = 0;
  for (uint32_t i = 0; i < c.mi->n_dfs && k < 3; i++) {
    bbattr *bb = c.mi->bbattr[c.mi->dfs[i]];
    if (bb->n_cattr == 0 || c.mi->dfs[i] == 0 || c.mi->dfs[i] + 1 == c.mi->n_bb) continue;
    bb->mb = order[k++];
  }
  ASSERT_EQ(k, 3u);
  Initialize_const_table(c.mi);
  EXPECT_EQ(c.pool()->count, (1 + 2 + 2) + 1);
  for (uint32_t i = 0; i < c.mi->n_bb; i++) c.mi->bbattr[i]->mb = nullptr;
}

}  // namespace
