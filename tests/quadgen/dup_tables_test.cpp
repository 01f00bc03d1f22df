// The duplication tables: every shape's key finds its own move list, absent keys are answered in
// bounded time, and every move list, carried out on a model of the two register files, leaves the
// stack that the duplication opcode defines.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "quadgen/dup_tables.h"

namespace {

const char *kOpName[] = {"dup", "dup2", "dup_x1", "dup2_x1", "dup_x2", "dup2_x2"};

std::string shape_name(const dup_shape &s) {
  static const char cls[] = "IAFLD";
  std::string n = kOpName[s.opcode - OPC_DUP];
  n += " [";
  for (int v = 0; v < s.n_skip; v++) n += cls[s.skip[v]];
  n += "|";
  for (int v = 0; v < s.n_dup; v++) n += cls[s.dup[v]];
  return n + "]";
}

TEST(DupShapes, CountsPerOpcode) {
  int per_op[6] = {};
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) per_op[DUP_shapes[i].opcode - OPC_DUP]++;
  // dup, dup2, dup_x1, dup2_x1, dup_x2, dup2_x2
  const int expected[6] = {3, 11, 9, 33, 33, 121};
  for (int k = 0; k < 6; k++) EXPECT_EQ(per_op[k], expected[k]) << kOpName[k];
}

// Keys worked out by hand from the duplicate and skip codes (int 0x40, reference 0x80, float 0xc0,
// long lower 0x100, double lower 0x200, upper halves 0; skip codes sixteen times as much).
struct KeyCase {
  uint8_t opcode;
  std::vector<uint8_t> skip, dup;  // bottom first
  uint16_t key;
  int pattern;  // -1: not fixed
};
const KeyCase kKeys[] = {
    {OPC_DUP, {}, {DUPC_INT}, 0x41, 1},
    {OPC_DUP, {}, {DUPC_REF}, 0x81, 0},
    {OPC_DUP, {}, {DUPC_FLOAT}, 0xc8, 2},
    {OPC_DUP2, {}, {DUPC_LONG}, 0x102, 0x46},
    {OPC_DUP2, {}, {DUPC_DOUBLE}, 0x208, 0x47},
    // dup_x1 int over int: 0x40 + 0x400 + 2 ints.
    {OPC_DUPX1, {DUPC_INT}, {DUPC_INT}, 0x442, 4},
    // dup_x1 int over a reference: 0x40 + 0x800 + 2.
    {OPC_DUPX1, {DUPC_REF}, {DUPC_INT}, 0x842, 412},
    // dup_x2 int over int, int: skip from the top down: (0x400 * 4 | 0x400) = 0x1400; + 0x40 + 3.
    {OPC_DUPX2, {DUPC_INT, DUPC_INT}, {DUPC_INT}, 0x1443, 22},
    // dup2_x1 long over int: upper 0 then lower 0x100: 0x100; + 0x400 + 3.
    {OPC_DUP2X1, {DUPC_INT}, {DUPC_LONG}, 0x503, 64},
    // dup2 of float over int (top float): (0xc0 * 4 | 0x40) = 0x340; 1 int, 1 float.
    {OPC_DUP2, {}, {DUPC_INT, DUPC_FLOAT}, 0x349, -1},
};

const dup_shape *find_shape(const KeyCase &k) {
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    const dup_shape &s = DUP_shapes[i];
    if (s.opcode != k.opcode || s.n_dup != k.dup.size() || s.n_skip != k.skip.size()) continue;
    bool same = true;
    for (size_t v = 0; v < k.dup.size(); v++) same = same && s.dup[v] == k.dup[v];
    for (size_t v = 0; v < k.skip.size(); v++) same = same && s.skip[v] == k.skip[v];
    if (same) return &s;
  }
  return nullptr;
}

TEST(DupShapes, TellingKeysAndPatterns) {
  for (const KeyCase &k : kKeys) {
    const dup_shape *s = find_shape(k);
    ASSERT_NE(s, nullptr);
    SCOPED_TRACE(shape_name(*s));
    EXPECT_EQ(s->key, k.key);
    const dup_hash_slot *h = DUPhash_bytecode(k.key);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pattern, s->pattern);
    if (k.pattern >= 0) {
      EXPECT_EQ(s->pattern, k.pattern);
    }
  }
}

TEST(DupHash, EveryShapeFindsItsOwnListAndAbsentKeysEnd) {
  std::set<uint32_t> keys;
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    const dup_shape &s = DUP_shapes[i];
    EXPECT_TRUE(keys.insert(s.key).second) << "two shapes share key " << s.key;
    const dup_hash_slot *h = DUPhash_bytecode(s.key);
    ASSERT_NE(h, nullptr) << shape_name(s);
    EXPECT_EQ(h->key, s.key);
    EXPECT_EQ(h->pattern, s.pattern) << shape_name(s);
  }
  EXPECT_EQ(DUPhash_bytecode(0x40), nullptr);  // dup over an entry of kind 0
  EXPECT_EQ(DUPhash_bytecode(0), nullptr);
  int absent = 0;
  for (uint32_t k = 0; k < 0x20000; k++)
    if (!keys.count(k)) absent += DUPhash_bytecode(k) == nullptr;
  EXPECT_EQ(absent, 0x20000 - DUP_SHAPE_COUNT);
}

// The two register files as position arrays; a value is its name, a long two positions.
struct Cell {
  std::string value;
  int half = 0;  // long: 0 lower, 1 upper
  bool operator==(const Cell &) const = default;
};
constexpr int kBelow = 8;  // positions below the stack region, which no move may touch

bool fp_class(uint8_t c) { return c == DUPC_FLOAT || c == DUPC_DOUBLE; }

void lay(std::vector<Cell> &file, uint8_t cls, const std::string &name) {
  file.push_back({name, 0});
  if (cls == DUPC_LONG) file.push_back({name, 1});
}

unsigned move_for(uint8_t cls) {
  switch (cls) {
    case DUPC_INT: return OPC_IMOVE;
    case DUPC_REF: return OPC_AMOVE;
    case DUPC_FLOAT: return OPC_FMOVE;
    case DUPC_LONG: return OPC_LMOVE;
    default: return OPC_DMOVE;
  }
}

TEST(DupMoves, EveryListLeavesTheDuplicatedStack) {
  ASSERT_LE(DUP_MOVE_count, 512u);
  for (int i = 0; i < DUP_SHAPE_COUNT; i++) {
    const dup_shape &s = DUP_shapes[i];
    SCOPED_TRACE(shape_name(s));
    std::vector<Cell> before[2], after[2];
    std::vector<std::pair<std::string, uint8_t>> skip, dup;
    for (int v = 0; v < s.n_skip; v++) skip.push_back({"s" + std::to_string(v), s.skip[v]});
    for (int v = 0; v < s.n_dup; v++) dup.push_back({"d" + std::to_string(v), s.dup[v]});
    for (int f = 0; f < 2; f++) {
      for (int k = 0; k < kBelow; k++) before[f].push_back({"below" + std::to_string(k), 0});
      after[f] = before[f];
    }
    for (auto &v : skip) lay(before[fp_class(v.second)], v.second, v.first);
    for (auto &v : dup) lay(before[fp_class(v.second)], v.second, v.first);
    for (auto &v : dup) lay(after[fp_class(v.second)], v.second, v.first);
    for (auto &v : skip) lay(after[fp_class(v.second)], v.second, v.first);
    for (auto &v : dup) lay(after[fp_class(v.second)], v.second, v.first);
    std::map<std::string, uint8_t> cls;
    for (auto &v : skip) cls[v.first] = v.second;
    for (auto &v : dup) cls[v.first] = v.second;

    const int itop_in = (int)before[0].size() - 1, itop_out = (int)after[0].size() - 1;
    const int ftop_in = (int)before[1].size() - 1;
    std::vector<Cell> file[2] = {before[0], before[1]};
    for (auto &f : file) f.resize(f.size() + 8);  // room above the top for the saved copies
    const int base_pos[3] = {itop_in, itop_out, ftop_in};

    const dup_move &first = DUP_MOVE_table[s.pattern];
    ASSERT_GE(first.count, 1);
    ASSERT_LE(first.count, 6);
    ASSERT_LE(s.pattern + first.count, DUP_MOVE_count);
    for (int j = 0; j < first.count; j++) {
      const dup_move &m = DUP_MOVE_table[s.pattern + j];
      EXPECT_EQ(m.count, first.count - j);
      EXPECT_EQ(m.copy, j + 1 < first.count ? 1u : 0u);
      ASSERT_LE(m.src_base, 2u);
      ASSERT_LE(m.dst_base, 2u);
      const bool fp = m.opcode == OPC_FMOVE || m.opcode == OPC_DMOVE;
      EXPECT_EQ(fp, m.src_base == DUP_BASE_FTOP_IN);
      EXPECT_EQ(fp, m.dst_base == DUP_BASE_FTOP_IN);
      std::vector<Cell> &r = file[fp ? 1 : 0];
      int src = base_pos[m.src_base] + m.src_offset, dst = base_pos[m.dst_base] + m.dst_offset;
      int width = m.opcode == OPC_LMOVE ? 2 : 1;
      ASSERT_GE(dst, kBelow) << "move " << j << " writes below the stack region";
      ASSERT_GE(src, 0);
      ASSERT_LE(dst + width, (int)r.size());
      const Cell moved = r[src];
      ASSERT_TRUE(cls.count(moved.value)) << "move " << j << " reads " << moved.value;
      EXPECT_EQ(m.opcode, move_for(cls[moved.value])) << "move " << j;
      EXPECT_EQ(moved.half, 0) << "move " << j << " is not addressed by the lower position";
      const std::vector<Cell> value(r.begin() + src, r.begin() + src + width);  // one move reads, then writes
      for (int w = 0; w < width; w++) r[dst + w] = value[w];
    }
    for (int f = 0; f < 2; f++) {
      std::vector<Cell> got(file[f].begin(), file[f].begin() + after[f].size());
      EXPECT_EQ(got.size(), after[f].size());
      for (size_t p = 0; p < after[f].size(); p++)
        EXPECT_EQ(got[p].value + "/" + std::to_string(got[p].half),
                  after[f][p].value + "/" + std::to_string(after[f][p].half))
            << (f ? "fp" : "int") << " position " << p;
    }
  }
}

}  // namespace
