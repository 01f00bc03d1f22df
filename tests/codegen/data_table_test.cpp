// The method's data table: shared slots, the alignment hole, the reuse limit, growth without
// writing past the allocation, and a hole that a shared constant never covers; its placement in
// front of the code and a floating constant loaded from it by code that runs.
#include <gtest/gtest.h>

#include <cstring>

#include "codegen/codegen_services.h"
#include "codegen/data_table.h"
#include "exec_util.h"
#include "ppcrt.h"
#include "ppc/encoders.h"
#include "test_method.h"

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Maps `words` for quadruple `q` of block 0 in the sizing pass and answers the slot.
int map(TestMethod &m, int q, std::initializer_list<uint32_t> words, int aligned = 0) {
  m.at(0, q);
  std::vector<uint32_t> w(words);
  mapDatatableSlot(&m.c, static_cast<int>(w.size()), w.data(), aligned);
  return m.quad(0, q).data_slot;
}

const DataTableT &table(const TestMethod &m) { return *static_cast<const DataTableT *>(m.mi->emit_data); }

TEST(DataTable, EqualConstantsShareASlot) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  EXPECT_EQ(map(m, 0, {bits(1.5f)}), 0);
  EXPECT_EQ(map(m, 1, {bits(2.5f)}), 1);
  EXPECT_EQ(map(m, 2, {bits(1.5f)}), 0);
  EXPECT_EQ(table(m).used, 2);
  EXPECT_EQ(getDatatableLength(&m.c), 8u);
}

TEST(DataTable, ADoubleAfterAnOddCountLeavesAHoleThatASingleWordFills) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  EXPECT_EQ(map(m, 0, {bits(1.5f)}), 0);
  EXPECT_EQ(map(m, 1, {0x40091eb8, 0x51eb851f}, 1), 2);
  EXPECT_EQ(table(m).hole, 1);
  EXPECT_EQ(table(m).words[1], DATA_TABLE_FILLER);
  EXPECT_EQ(table(m).used, 4);
  EXPECT_EQ(table(m).aligned, 1u);
  EXPECT_EQ(getDatatableLength(&m.c), 4u * 5);
  EXPECT_EQ(map(m, 2, {bits(3.5f)}), 1);
  EXPECT_EQ(table(m).hole, DATA_TABLE_NO_HOLE);
  EXPECT_EQ(table(m).used, 4);
  // The same double again shares its slot; an aligned search looks at even words only.
  EXPECT_EQ(map(m, 3, {0x40091eb8, 0x51eb851f}, 1), 2);
  EXPECT_EQ(map(m, 4, {bits(3.5f), 0x40091eb8}, 1), 4);
}

TEST(DataTable, OnlyTheFirst64WordsAreSearched) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  for (int i = 0; i < 66; i++) {
    m.at(0, 0);
    uint32_t w = 0x1000 + i;
    mapDatatableSlot(&m.c, 1, &w, 0);
    ASSERT_EQ(m.quad(0, 0).data_slot, i);
  }
  EXPECT_EQ(map(m, 1, {0x1000 + 63}), 63);
  EXPECT_EQ(map(m, 2, {0x1000 + 64}), 66);
  EXPECT_EQ(table(m).used, 67);
}

// The capacity is the number of words allocated: filling the first allocation to the last word
// leaves the work memory after it alone, and growth keeps every slot.
TEST(DataTable, GrowthNeverWritesPastTheAllocation) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  EXPECT_EQ(map(m, 0, {0x100, 0x101}), 0);  // room for 2 + 16 words
  ASSERT_EQ(table(m).capacity, 18);
  auto *guard = static_cast<uint32_t *>(jit_wmem_alloc(1, m.mi->wmem, 64));
  ASSERT_EQ(guard, table(m).words + 18) << "the guard lies right after the table's words";
  for (int i = 0; i < 16; i++) guard[i] = 0xa5a5a5a5;
  for (uint32_t i = 2; i < 18; i++) {
    m.at(0, 1);
    uint32_t w = 0x100 + i;
    mapDatatableSlot(&m.c, 1, &w, 0);
  }
  EXPECT_EQ(table(m).used, 18);
  EXPECT_EQ(table(m).capacity, 18);
  for (int i = 0; i < 16; i++) EXPECT_EQ(guard[i], 0xa5a5a5a5u);
  EXPECT_EQ(map(m, 2, {0x999}), 18);
  EXPECT_GE(table(m).capacity, 19);
  for (int i = 0; i < 16; i++) EXPECT_EQ(guard[i], 0xa5a5a5a5u);
  for (uint32_t i = 0; i < 18; i++) EXPECT_EQ(table(m).words[i], 0x100 + i);
  EXPECT_EQ(table(m).words[18], 0x999u);
}

// A constant whose bits equal the filler (the float -6.2598534e18f) never shares the hole: the
// hole is later filled by another constant.
TEST(DataTable, AConstantNeverSharesTheHole) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  map(m, 0, {bits(1.5f)});
  map(m, 1, {0x40091eb8, 0x51eb851f}, 1);
  ASSERT_EQ(table(m).hole, 1);
  int filler_like = map(m, 2, {0xdeadbeef});
  int other = map(m, 3, {bits(7.0f)});
  EXPECT_NE(filler_like, other);
  EXPECT_EQ(table(m).words[filler_like], 0xdeadbeefu);
  EXPECT_EQ(table(m).words[other], bits(7.0f));
}

TEST(DataTable, PlacedInFrontOfTheCodeAligned) {
  for (int misaligned : {0, 1}) {
    SCOPED_TRACE(misaligned);
    TestMethod m;
    m.start(EMIT_PASS_SIZING, nullptr);
    map(m, 0, {bits(1.5f)});
    map(m, 1, {0x40091eb8, 0x51eb851f}, 1);
    alignas(8) static uint32_t code[16];
    std::memset(code, 0, sizeof code);
    m.start(EMIT_PASS_EMITTING, code + misaligned);
    emit_datatable(&m.c);
    uint32_t *first = code + misaligned + misaligned;
    EXPECT_EQ(m.c.nwords, 4u + misaligned);
    if (misaligned) {
      EXPECT_EQ(code[1], DATA_TABLE_FILLER);
    }
    EXPECT_EQ(first[0], bits(1.5f));
    EXPECT_EQ(first[1], DATA_TABLE_FILLER);
    EXPECT_EQ(first[2], 0x40091eb8u);
    EXPECT_EQ(reinterpret_cast<uint64_t>(first) & 7, 0u);
    m.at(0, 1);
    EXPECT_EQ(getDatatableSlot(&m.c), reinterpret_cast<uint64_t>(first + 2));
    EXPECT_LE(4 * m.c.nwords, getDatatableLength(&m.c) + 0u);
  }
}

TEST(DataTable, WithoutAQuadrupleOrBeforeThePlacementTheErrorWordIsSet) {
  TestMethod m;
  m.start(EMIT_PASS_SIZING, nullptr);
  m.c.cur_bb = -1;
  uint32_t w = 1;
  mapDatatableSlot(&m.c, 1, &w, 0);
  EXPECT_EQ(m.c.error, uint32_t(EMIT_ERR_BAD_OPERAND));
  TestMethod n;
  map(n, 0, {1});
  n.start(EMIT_PASS_EMITTING, nullptr);
  EXPECT_EQ(getDatatableSlot(&n.c), 0u);
  EXPECT_EQ(n.c.error, uint32_t(EMIT_ERR_BAD_OPERAND));
}

// The floating-constant loads map their slot while sizing and load from it in the emitted code.
TEST(DataTable, FloatingConstantsLoadedFromTheTableRun) {
  static const double d = 2.718281828459045;
  static const float f = -0.375f;
  TestMethod m;
  auto body = [&](EmitContextT *c) {
    m.at(0, 0);
    emit_move_fr8_genimm(c, 1, &d);
    m.at(0, 1);
    emit_move_fr4_genimm(c, 2, &f);
    emit_move_memx_fr8(c, 3, 0, 1, 0);  // the results to the words r3 points at (r0 = 0, 8)
  };
  m.start(EMIT_PASS_SIZING, nullptr);
  body(&m.c);
  uint32_t sized = m.c.nwords;
  ASSERT_EQ(m.c.error, 0u);
  ppcrt::CodeBuffer buf = ppcrt::code_alloc(256);
  m.start(EMIT_PASS_EMITTING, buf.words);
  emit_datatable(&m.c);
  uint64_t entry = m.c.code_ptr;
  uint32_t table_words = m.c.nwords;
  emit_move_gr_i2(&m.c, 0, 0);
  body(&m.c);
  emit_move_gr_i2(&m.c, 0, 8);
  emit_move_memx_fr8(&m.c, 3, 0, 2, 0);
  EXPECT_LE(m.c.nwords - table_words - 3, sized);
  emit_ret(&m.c);
  ASSERT_EQ(m.c.error, 0u);
  ppcrt::code_flush(buf.words, 4 * m.c.nwords);
  double out[2] = {};
  ppcrt::call_code(reinterpret_cast<void *>(entry), reinterpret_cast<uint64_t>(out));
  EXPECT_EQ(out[0], d);
  EXPECT_EQ(out[1], double(f));
  ppcrt::code_free(buf);
}

}  // namespace
