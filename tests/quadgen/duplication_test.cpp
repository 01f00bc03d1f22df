// Duplication and swap in the operand-stack simulation: for every stack shape of the six
// duplication opcodes the simulation finds that shape's move list, rearranges the entries, raises
// the counts and marks the double positions; swaps record the classes of their two entries; a shape
// outside the tables gives up the block instead of looping.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/dup_tables.h"
#include "quadgen/regalloc.h"
#include "support/stack_code.h"

namespace {

std::string mnemonic(unsigned op) {
  std::string n = OPC_names[op] + 4;  // without "OPC_"
  for (char &ch : n) ch = (char)tolower((unsigned char)ch);
  return n;
}

// Entries of a value class, bottom first; references loaded from local 5, ints from local 3.
std::vector<stk_entry> entries_of(uint8_t cls, cattr **producer) {
  switch (cls) {
    case DUPC_INT: return {sc_entry(STK_INT, 3, producer)};
    case DUPC_REF: return {sc_entry(STK_REF, 5, producer)};
    case DUPC_FLOAT: return {sc_entry(STK_FLOAT, -1, producer)};
    case DUPC_LONG: return {sc_entry(STK_LONG_LO, -1, producer), sc_entry(STK_LONG_HI, -1, producer)};
    default: return {sc_entry(STK_DOUBLE_LO, -1, producer), sc_entry(STK_DOUBLE_HI, -1, producer)};
  }
}

bool same(const stk_entry &a, const stk_entry &b) {
  return a.kind == b.kind && a.origin == b.origin && a.producer == b.producer && a.aux == b.aux;
}

TEST(Duplication, EveryShape) {
  minfo *mi = sc_build({"B1: return\n", 12, 6});
  cattr **fake = reinterpret_cast<cattr **>(0x1000);  // producers are only compared here
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    const dup_shape &s = DUP_shapes[i];
    SCOPED_TRACE(mnemonic(s.opcode) + " shape " + std::to_string(i));
    // A float and a double below the duplicated region shift the floating-point positions.
    std::vector<stk_entry> below = {sc_entry(STK_FLOAT), sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI)};
    std::vector<std::vector<stk_entry>> skip, dup;
    for (int v = 0; v < s.n_skip; v++) skip.push_back(entries_of(s.skip[v], fake + 1 + v));
    for (int v = 0; v < s.n_dup; v++) dup.push_back(entries_of(s.dup[v], fake + 4 + v));
    std::vector<stk_entry> entry = below;
    for (auto &v : skip) entry.insert(entry.end(), v.begin(), v.end());
    for (auto &v : dup) entry.insert(entry.end(), v.begin(), v.end());

    sc_code(mi, 1, mnemonic(s.opcode));
    sc_trace_result r = sc_trace(mi, 1, entry);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(sc_attr(mi, 1, 0)->target, s.pattern);

    // Expected: below, dup, skip, dup; references lose their origin.
    std::vector<stk_entry> want = below;
    auto add = [&](const std::vector<std::vector<stk_entry>> &vals) {
      for (auto &v : vals)
        for (stk_entry e : v) {
          if (e.kind == STK_REF) e.origin = -1;
          want.push_back(e);
        }
    };
    add(dup);
    add(skip);
    add(dup);
    ASSERT_EQ(r.stack.size(), want.size());
    for (size_t k = 0; k < want.size(); k++) EXPECT_TRUE(same(r.stack[k], want[k])) << "entry " << k;

    int dup_words = 0, dup_int = 0, dup_fp = 0;
    for (auto &v : dup)
      for (auto &e : v) {
        dup_words++;
        dup_int += stk_int_positions(e.kind);
        dup_fp += stk_fp_positions(e.kind);
      }
    int in_int = 0, in_fp = 0;
    for (auto &e : entry) {
      in_int += stk_int_positions(e.kind);
      in_fp += stk_fp_positions(e.kind);
    }
    EXPECT_EQ(r.depth, (int)entry.size() + dup_words);
    EXPECT_EQ(r.n_int, in_int + dup_int);
    EXPECT_EQ(r.n_fp, in_fp + dup_fp);
    EXPECT_EQ(bb_stk_int_max(mi->bbattr[1]), in_int + dup_int);
    EXPECT_EQ(bb_stk_fp_max(mi->bbattr[1]), in_fp + dup_fp);

    // Double positions of the moved and copied entries are marked; the double below (position 1)
    // was not moved.
    std::vector<uint8_t> marks(mi->maxstack, 0);
    int q = 2;  // floating-point positions taken by the entries below
    for (size_t k = below.size(); k < want.size(); k++) {
      if (want[k].kind == STK_DOUBLE_LO) marks[q] = 1;
      q += stk_fp_positions(want[k].kind);
    }
    EXPECT_EQ(r.scratch, marks);
  }
  sc_free(mi);
}

// A shape without move list (a corrupted kind, an upper half duplicated alone) gives up the block;
// the lookup ends after a bounded number of probes.
TEST(Duplication, ShapeOutsideTheTablesFails) {
  const struct {
    const char *code;
    std::vector<stk_entry> entry;
  } cases[] = {
      {"dup", {sc_entry(0)}},
      {"dup", {sc_entry(STK_LONG_HI)}},
      {"dupx1", {sc_entry(STK_INT), sc_entry(0x8000)}},
      {"dup2", {sc_entry(STK_LONG_HI), sc_entry(STK_LONG_LO)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    minfo *mi = sc_build({"B1: return\n", 4, 1});
    sc_code(mi, 1, c.code);
    sc_trace_result r = sc_trace(mi, 1, c.entry);
    EXPECT_EQ(r.rc, 1);
    sc_free(mi);
  }
}

TEST(Swap, TargetsAndOrigins) {
  const struct {
    uint32_t lower, upper;
    uint64_t target;
  } cases[] = {
      {STK_INT, STK_INT, 0x110000},   {STK_INT, STK_FLOAT, 0x120000},    {STK_INT, STK_REF, 0x150000},
      {STK_FLOAT, STK_INT, 0x210000}, {STK_FLOAT, STK_FLOAT, 0x220000},  {STK_FLOAT, STK_REF, 0x250000},
      {STK_REF, STK_INT, 0x510000},   {STK_NEWOBJ, STK_FLOAT, 0x520000}, {STK_NEWARRAY, STK_REF, 0x550000},
  };
  minfo *mi = sc_build({"B1: return\n", 2, 6});
  cattr **p1 = reinterpret_cast<cattr **>(0x1000), **p2 = p1 + 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.target);
    sc_code(mi, 1, "swap");
    sc_trace_result r = sc_trace(mi, 1, {sc_entry(c.lower, 4, p1), sc_entry(c.upper, 5, p2)});
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(sc_attr(mi, 1, 0)->target, c.target);
    ASSERT_EQ(r.stack.size(), 2u);
    EXPECT_EQ(r.stack[0].kind, c.upper);
    EXPECT_EQ(r.stack[1].kind, c.lower);
    EXPECT_EQ(r.stack[0].producer, p2);
    EXPECT_EQ(r.stack[1].producer, p1);
    // Entries of kind 2 lose their origin; the others keep it.
    EXPECT_EQ(r.stack[0].origin, c.upper == STK_REF ? -1 : 5);
    EXPECT_EQ(r.stack[1].origin, c.lower == STK_REF ? -1 : 4);
    EXPECT_EQ(r.depth, 2);
  }
  sc_free(mi);
}

}  // namespace
