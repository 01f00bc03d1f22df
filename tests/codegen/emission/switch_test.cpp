// Switches compiled by the emission driver and run: compare chains, jump tables and the runtime
// search of lookupswitch, for tables of case shapes executed on every key around their range
// and the extreme keys; the words of each shape against the assembler's; the jump table's address
// load within its reserved words at high code addresses; constant-table loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/codegen_start.h"
#include "codegen/switch_emitters.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "exec_util.h"
#include "minfo.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "tests/support/block_graph.h"
#include "tests/support/fail_alloc.h"
#include "tests/support/quad_text.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

// A switch method m(key): block B1 switches; block B(2 + j) returns 100 + j. `targets` lists the
// default's block index j first, then each case's, in case order.
struct Shape {
  const char *name;
  bool table;                 // tableswitch (low..high) or lookupswitch (keys)
  int64_t low, high;          // tableswitch bounds
  std::vector<int32_t> keys;  // lookupswitch keys, ascending
  std::vector<int> targets;   // default first; -1 entries: "the case's own block"
};

struct SwitchBuild {
  Compiled c;
  std::vector<int> succ;          // block index j of the default, then of each case
  std::vector<uint8_t> operands;  // lookupswitch operand words (kept alive while the code runs)
};

void put_be32(std::vector<uint8_t> &v, int32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(uint8_t(uint32_t(x) >> s));
}

// The runtime library, whose routine 0 searches sparse lookupswitches.
void ensure_rt_lib() {
  bg_test_environment();
  static bool done = install_rt_lib(_init_rt_lib()) != 0;
  ASSERT_TRUE(done);
}

SwitchBuild build(const Shape &s, SwitchBuild *keep) {
  SwitchBuild b;
  const size_t ncases = s.table ? size_t(std::max<int64_t>(0, s.high - s.low + 1)) : s.keys.size();
  // Blocks: default plus one per case unless the shape says otherwise.
  b.succ.push_back(s.targets.empty() ? 0 : s.targets[0]);
  for (size_t i = 0; i < ncases; i++) {
    int t = i + 1 < s.targets.size() ? s.targets[i + 1] : -1;
    b.succ.push_back(t >= 0 ? t : int(i) + 1);
  }
  int nblocks = *std::max_element(b.succ.begin(), b.succ.end()) + 1;
  std::string text = "method Test.m(I)I static\nB1: switch";
  for (int j : b.succ) text += " B" + std::to_string(2 + j);
  text += "\n  SWITCH sub=" + std::string(s.table ? "0" : "1") + " - i:r0 t=" +
          std::to_string(s.table ? s.low : int64_t(s.keys.size())) + "\n";
  for (int j = 0; j < nblocks; j++)
    text += "B" + std::to_string(2 + j) + ": return\n  IRETURN ret i:#" + std::to_string(100 + j) + "\n";
  text += "alloc 0=r3\n";
  EmitFixture f = fixture_build(text);
  ensure_rt_lib();
  cattr *q = qt_at(f.mi, 1, 0);
  if (s.table) {
    q->target = uint64_t(s.low);
    q->second = uint64_t(s.high);
  } else {
    put_be32(b.operands, 0);
    put_be32(b.operands, int32_t(s.keys.size()));
    for (int32_t k : s.keys) {
      put_be32(b.operands, k);
      put_be32(b.operands, 0);
    }
    keep->operands = b.operands;
    q->second = reinterpret_cast<uint64_t>(keep->operands.data());
  }
  b.c = compile_fixture(f);
  fixture_free(f);
  return b;
}

// What Java's switch returns for `key`: 100 + the block index of the matching case, else the
// default's.
int64_t expected(const Shape &s, const SwitchBuild &b, int64_t key) {
  if (s.table) {
    if (key >= s.low && key <= s.high) return 100 + b.succ[size_t(key - s.low) + 1];
  } else {
    for (size_t i = 0; i < s.keys.size(); i++)
      if (s.keys[i] == key) return 100 + b.succ[i + 1];
  }
  return 100 + b.succ[0];
}

std::vector<int64_t> probe_keys(const Shape &s) {
  int64_t lo = s.table ? s.low : (s.keys.empty() ? 0 : s.keys.front());
  int64_t hi = s.table ? s.high : (s.keys.empty() ? 0 : s.keys.back());
  std::vector<int64_t> k = {INT_MIN, INT_MAX, -1, 0, INT_MIN + 1, INT_MAX - 1};
  if (hi - lo < 400) {
    for (int64_t v = lo - 2; v <= hi + 2; v++)
      if (v >= INT_MIN && v <= INT_MAX) k.push_back(v);
  } else {
    for (int32_t key : s.keys) {
      k.push_back(key);
      if (key > INT_MIN) k.push_back(int64_t(key) - 1);
      if (key < INT_MAX) k.push_back(int64_t(key) + 1);
    }
  }
  return k;
}

std::vector<int32_t> range_keys(int32_t from, int32_t to, std::vector<int32_t> skip = {}) {
  std::vector<int32_t> k;
  for (int64_t v = from; v <= to; v++)
    if (std::find(skip.begin(), skip.end(), int32_t(v)) == skip.end()) k.push_back(int32_t(v));
  return k;
}

// The CR fields the compares of a body use, in order.
std::vector<int> compare_fields(const std::vector<uint32_t> &body) {
  std::vector<int> f;
  for (uint32_t w : body) {
    uint32_t po = w >> 26, xo = (w >> 1) & 0x3ff;
    if (po == 10 || po == 11 || (po == 31 && (xo == 0 || xo == 32))) f.push_back(int(w >> 23) & 7);
  }
  return f;
}
bool contains(const std::vector<uint32_t> &body, const std::vector<uint32_t> &seq) {
  return std::search(body.begin(), body.end(), seq.begin(), seq.end()) != body.end();
}
int count_of(const std::vector<uint32_t> &body, uint32_t w) {
  return int(std::count(body.begin(), body.end(), w));
}

enum Form { CHAIN, TABLE, RUNTIME, DEFAULT_ONLY };

struct Case {
  Shape shape;
  Form form;
  std::vector<int> fields;  // chains: the CR fields of the compares
  int entries;              // tables and the runtime search: address entries
};

const uint32_t kBctr = 0x4e800420, kMtctr0 = 0x7c0903a6;

TEST(Switches, ShapesRunAsJavaDoes) {
  const std::vector<Case> cases = {
      {{"table of 4: a chain", true, 0, 3, {}, {}}, CHAIN, {0, 1, 2, 3}, 0},
      {{"table of 5: a jump table", true, 0, 4, {}, {}}, TABLE, {}, 5},
      {{"table 10..14 rebased", true, 10, 14, {}, {}}, TABLE, {}, 5},
      {{"table -3..0 chain rebased", true, -3, 0, {}, {}}, CHAIN, {0, 1, 2, 3}, 0},
      {{"low outside 16 bits", true, 100000, 100006, {}, {}}, TABLE, {}, 7},
      {{"low = INT_MIN", true, INT_MIN, INT_MIN + 5, {}, {}}, TABLE, {}, 6},
      {{"high = INT_MAX chain", true, INT_MAX - 2, INT_MAX, {}, {}}, CHAIN, {0, 1, 2}, 0},
      {{"one case, block next", true, 7, 7, {}, {1, 0}}, CHAIN, {0}, 0},
      {{"one case, block not next", true, 7, 7, {}, {0, 2}}, CHAIN, {0}, 0},
      {{"one case equal to the default", true, 7, 7, {}, {1, 1}}, CHAIN, {0}, 0},
      {{"cases on the default dropped", true, 0, 3, {}, {0, 1, 0, 2, 0}}, CHAIN, {0, 1}, 0},
      {{"shared blocks", true, 0, 3, {}, {0, 1, 1, 2, 2}}, CHAIN, {0, 1, 2, 3}, 0},
      {{"table shared blocks", true, -2, 6, {}, {3, 1, 1, 2, 2, 3, 0, 0, 1, 1}}, TABLE, {}, 9},
      {{"lookup of 7: chain on 0,1,2,3,5,6,7", false, 0, 0, {-70000, -5, 0, 3, 9, 40000, INT_MAX}, {}},
       CHAIN, {0, 1, 2, 3, 5, 6, 7}, 0},
      {{"lookup of 0 pairs", false, 0, 0, {}, {}}, DEFAULT_ONLY, {}, 0},
      {{"lookup 8 keys over 0..11 (66): runtime", false, 0, 0, {0, 1, 3, 4, 6, 7, 9, 11}, {}}, RUNTIME, {}, 9},
      {{"lookup 8 keys over 0..10 (72): table of 11", false, 0, 0, {0, 1, 3, 4, 6, 7, 9, 10}, {}}, TABLE, {}, 11},
      {{"lookup dense with negatives", false, 0, 0, range_keys(-6, 5, {-1}), {}}, TABLE, {}, 12},
      {{"lookup sparse extremes", false, 0, 0, {INT_MIN, -65536, -1, 0, 1, 65536, 1 << 30, INT_MAX}, {}},
       RUNTIME, {}, 9},
      {{"lookup runtime, shared and default blocks", false, 0, 0, {-100, -50, 0, 50, 100, 150, 200, 250, 300},
        {2, 1, 2, 1, 0, 2, 1, 2, 1, 0}}, RUNTIME, {}, 10},
      {{"table of 2 with INT_MIN..", true, INT_MIN, INT_MIN + 1, {}, {}}, CHAIN, {0, 1}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.shape.name);
    SwitchBuild keep;
    SwitchBuild b = build(k.shape, &keep);
    ASSERT_EQ(b.c.result, 0);
    std::vector<uint32_t> body = b.c.body();
    std::vector<int> f = compare_fields(body);
    switch (k.form) {
      case CHAIN:
        EXPECT_EQ(f, k.fields) << hex_words(body);
        EXPECT_EQ(count_of(body, kBctr), 0);
        break;
      case TABLE: {
        EXPECT_TRUE(contains(body, ASM("ldx 0,11,0|mtctr 0|bctr"))) << hex_words(body);
        // The entries follow the bctr: absolute addresses inside the code.
        auto at = std::find(body.begin(), body.end(), kBctr) - body.begin();
        for (int e = 0; e < k.entries; e++) {
          uint64_t a = uint64_t(body[size_t(at) + 1 + 2 * e]) << 32 | body[size_t(at) + 2 + 2 * e];
          EXPECT_GE(a, b.c.start);
          EXPECT_LT(a, b.c.end);
        }
        EXPECT_EQ(f, std::vector<int>{0});
        break;
      }
      case RUNTIME:
        EXPECT_EQ(count_of(body, kMtctr0), 0);
        EXPECT_TRUE(f.empty());
        break;
      case DEFAULT_ONLY:
        EXPECT_TRUE(f.empty());
        break;
    }
    for (int64_t key : probe_keys(k.shape))
      ASSERT_EQ(int64_t(call_compiled(b.c.entry, uint64_t(key))), expected(k.shape, b, key)) << "key " << key;
  }
}

TEST(Switches, WordsOfEachShape) {
  SwitchBuild keep;
  // A chain of a table rebased by low: addi r11,r3,-10, then the compares on r11.
  SwitchBuild chain = build({"", true, 10, 12, {}, {}}, &keep);
  ASSERT_EQ(chain.c.result, 0);
  EXPECT_TRUE(contains(chain.c.body(), ASM("addi 11,3,-10|cmpwi 0,11,0|cmpwi 1,11,1|cmpwi 2,11,2")))
      << hex_words(chain.c.body());
  // Wide lows and keys go through r0.
  SwitchBuild wide = build({"", true, 100000, 100002, {}, {}}, &keep);
  ASSERT_EQ(wide.c.result, 0);
  EXPECT_TRUE(contains(wide.c.body(), ASM("lis 0,1|ori 0,0,34464|subf 11,0,3|cmpwi 0,11,0")))
      << hex_words(wide.c.body());
  SwitchBuild lookup = build({"", false, 0, 0, {-70000, 5}, {}}, &keep);
  ASSERT_EQ(lookup.c.result, 0);
  EXPECT_TRUE(contains(lookup.c.body(), ASM("lis 0,-2|ori 0,0,61072|cmpw 0,3,0|cmpwi 1,3,5")))
      << hex_words(lookup.c.body());
  // The jump table: unsigned range check, scaled index, bgt to the default.
  SwitchBuild table = build({"", true, 0, 9, {}, {}}, &keep);
  ASSERT_EQ(table.c.result, 0);
  std::vector<uint32_t> tb = table.c.body();
  EXPECT_TRUE(contains(tb, ASM("cmplwi 0,3,9|mulli 11,3,8"))) << hex_words(tb);
  auto bgt = std::find_if(tb.begin(), tb.end(), [](uint32_t w) { return (w & 0xffff0003u) == 0x41810000u; });
  EXPECT_NE(bgt, tb.end()) << "bgt cr0 to the default: " << hex_words(tb);
  // The runtime search: r11 = key, r9 = the operand words, r10 = n, then the call.
  SwitchBuild rt = build({"", false, 0, 0, {0, 10, 20, 30, 40, 50, 60, 70}, {}}, &keep);
  ASSERT_EQ(rt.c.result, 0);
  EXPECT_TRUE(contains(rt.c.body(), ASM("addi 11,3,0"))) << hex_words(rt.c.body());
  EXPECT_TRUE(contains(rt.c.body(), ASM("li 10,8")));
}

// Runs `words` followed by blr; returns r3.
uint64_t run_words(const std::vector<uint32_t> &words) {
  Built b = build_code([&](EmitContextT *c) {
    for (uint32_t w : words) emit_word(c, w, 1);
  }, ASM("blr").at(0));
  return call_built(b);
}

TEST(Switches, JumpTableAddressFitsItsReservedWords) {
  // The table lies 12 bytes after the r reserved words; the count follows the table address.
  struct At {
    uint64_t reserved;
    int words;
  } at[] = {
      {0x10000000, 3},                 // a 32-bit address: lis; ori (3 reserved, one nop)
      {0x212345674 - 24, 4},           // li 1; sldi 33; oris; ori: 4 words
      {0x800156781234 - 24, 5},        // lis; ori; sldi 32; oris; ori: 5 words
      {0x2ffffffff - 40, 4},
      {0xfffeffffffff - 40, 4},         // 0xfffefffffff3: li; sldi 33; oris; ori
  };
  for (const At &a : at) {
    for (bool no_pool : {true, false}) {
      SCOPED_TRACE(std::to_string(a.reserved) + (no_pool ? " shift sequence" : " pool"));
      uint32_t words[5];
      uint64_t table = 0;
      int r = jump_table_address_load(a.reserved, no_pool, words, &table);
      EXPECT_EQ(r, a.words);
      EXPECT_EQ(table, a.reserved + 4 * uint64_t(r) + 12);
      // Run the words (they load r0 wherever they lie) and read r0 back.
      std::vector<uint32_t> seq(words, words + r);
      std::vector<uint32_t> tail = ASM("mr 3,0|blr");
      seq.insert(seq.end(), tail.begin(), tail.end());
      EXPECT_EQ(run_words(seq), table) << hex_words(seq);
      // Unused words are nops.
      int used = r;
      while (used > 0 && words[used - 1] == NOP_WORD) used--;
      for (int i = used; i < r; i++) EXPECT_EQ(words[i], NOP_WORD);
    }
  }
}

TEST(Switches, AScratchPoolThatCannotBeOpenedFailsTheBlock) {
  bg_test_environment();
  uint32_t buf[16];
  EmitContextT ctx;
  emit_context_init_oneoff(&ctx, buf, nullptr);
  cattr q{};
  q.target = 0;
  q.second = 9;
  EmitOperandT key{EOP_CONST, 'I', 3, nullptr};
  for (uint16_t kind : {0, 1}) {
    q.subop_h0 = kind;
    fa_fail_init(1);
    EXPECT_EQ(emit_lookupswitch(&ctx, &key, 0, &q), 1);
    EXPECT_EQ(ctx.nwords, 0u);
    EXPECT_EQ(ctx.error, 0u);
  }
  fa_reset();
}

// ---- Constant tables ---------------------------------------------------------------------------

// Tables of big-endian words as the bytecode optimiser leaves them.
const uint32_t kInts[] = {7, 0xffffffffu, 0x80000000u, 0x7fffffffu};
const uint32_t kInts2[] = {7, 0xffffffffu, 0x80000000u, 0x7fffffffu};  // equal contents
const uint32_t kLongs[] = {0xffffffffu, 0xfffffffeu, 0x12345678u, 0x9abcdef0u};
const uint32_t kFloats[] = {0x3fc00000u, 0xc0200000u};                   // 1.5f, -2.5f
const uint32_t kDoubles[] = {0x400921fbu, 0x54442d18u, 0xbff00000u, 0};  // pi, -1.0

Compiled compile_ldc(const std::string &quads, const char *desc, const char *alloc) {
  EmitFixture f = fixture_build(std::string("method Test.m") + desc + " static\nB1: return\n" + quads + alloc);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}
std::string table_line(int kind, const char *dst, const char *index, const void *table, int count) {
  return "  LDCTABLE/" + std::to_string(kind) + " sub=" + std::to_string(count) + " " + dst + " " + index +
         " t=" + std::to_string(reinterpret_cast<uint64_t>(table)) + "\n";
}

double as_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

TEST(ConstantTables, EveryTypeByRegisterAndConstantIndex) {
  // Ints load sign-extended: -1 stays -1 as a long.
  Compiled ir = compile_ldc(table_line(10, "i:r1", "i:r0", kInts, 4) + "  IRETURN ret i:r1\n", "(I)J",
                            "alloc 0=r3 1=r4\n");
  ASSERT_EQ(ir.result, 0);
  EXPECT_TRUE(contains(ir.body(), ASM("lwax 4,3,0"))) << hex_words(ir.body());
  EXPECT_EQ(call_compiled(ir.entry, 0), 7u);
  EXPECT_EQ(call_compiled(ir.entry, 4), ~uint64_t(0));
  EXPECT_EQ(call_compiled(ir.entry, 8), 0xffffffff80000000ull);
  EXPECT_EQ(call_compiled(ir.entry, 12), 0x7fffffffull);
  Compiled ic = compile_ldc(table_line(10, "i:r1", "i:#4", kInts, 4) + "  IRETURN ret i:r1\n", "()J",
                            "alloc 1=r3\n");
  ASSERT_EQ(ic.result, 0);
  EXPECT_EQ(call_compiled(ic.entry), ~uint64_t(0));
  Compiled lr = compile_ldc(table_line(11, "l:r1", "i:r0", kLongs, 2) + "  IRETURN ret l:r1\n", "(I)J",
                            "alloc 0=r3 1=r4\n");
  ASSERT_EQ(lr.result, 0);
  EXPECT_EQ(call_compiled(lr.entry, 0), 0xfffffffffffffffeull);
  EXPECT_EQ(call_compiled(lr.entry, 8), 0x123456789abcdef0ull);
  Compiled lc = compile_ldc(table_line(11, "l:r1", "i:#8", kLongs, 2) + "  IRETURN ret l:r1\n", "()J",
                            "alloc 1=r3\n");
  ASSERT_EQ(lc.result, 0);
  EXPECT_EQ(call_compiled(lc.entry), 0x123456789abcdef0ull);
  Compiled fr = compile_ldc(table_line(6, "f:r1", "i:r0", kFloats, 2) + "  FRETURN ret f:r1\n", "(I)F",
                            "alloc 0=r3 1=f1\n");
  ASSERT_EQ(fr.result, 0);
  EXPECT_EQ(call_compiled_d(fr.entry, 4), -2.5);
  Compiled fc = compile_ldc(table_line(6, "f:r1", "i:#0", kFloats, 2) + "  FRETURN ret f:r1\n", "()F",
                            "alloc 1=f1\n");
  ASSERT_EQ(fc.result, 0);
  EXPECT_EQ(call_compiled_d(fc.entry), 1.5);
  Compiled dr = compile_ldc(table_line(7, "d:r1", "i:r0", kDoubles, 2) + "  DRETURN ret d:r1\n", "(I)D",
                            "alloc 0=r3 1=f1\n");
  ASSERT_EQ(dr.result, 0);
  EXPECT_EQ(call_compiled_d(dr.entry, 0), as_double(0x400921fb54442d18ull));
  EXPECT_EQ(call_compiled_d(dr.entry, 8), -1.0);
  Compiled dc = compile_ldc(table_line(7, "d:r1", "i:#8", kDoubles, 2) + "  DRETURN ret d:r1\n", "()D",
                            "alloc 1=f1\n");
  ASSERT_EQ(dc.result, 0);
  EXPECT_EQ(call_compiled_d(dc.entry), -1.0);
}

TEST(ConstantTables, EqualTablesShareOneSlot) {
  // Two loads of equal int tables and one of a long table: 4 + 4 data words (and a pad word at
  // most), not 12.
  std::string quads = table_line(10, "i:r1", "i:r0", kInts, 4) + table_line(10, "i:r2", "i:r0", kInts2, 4) +
                      table_line(11, "l:r3", "i:r0", kLongs, 2) +
                      "  IOP2 sub=OPB_ADD i:r4 i:r1 i:r2\n  LOP2 sub=1 l:r5 l:r3 l:r4\n  IRETURN ret l:r5\n";
  Compiled c = compile_ldc(quads, "(I)J", "alloc 0=r3 1=r4 2=r5 3=r6 4=r7 5=r3\n");
  ASSERT_EQ(c.result, 0);
  size_t words = 0;
  while (words < c.code.size() && c.code[words] != 0xfeedfaceu) words++;
  EXPECT_LE(words, 9u);
  EXPECT_GE(words, 8u);
  // 7 + 7 + 0xfffffffffffffffe (byte index 0: the first entry of each table).
  EXPECT_EQ(call_compiled(c.entry, 0), 12u);
}

}  // namespace
