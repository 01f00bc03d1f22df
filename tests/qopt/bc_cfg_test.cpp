// Bytecode control-flow graphs over methods built by the test: block boundaries and successor
// orders, the refusals of malformed code (with the guard words around every record checked), try
// regions, subroutine return edges, entry depths, the block search, the counts, the re-read of an
// instruction being rewritten, and the constant-pool accessors.
#include <gtest/gtest.h>

#include "bc_cfg_support.h"
#include "bytecode_method.h"
#include "frontend/bytecode_tables.h"
#include "qopt/bc_analysis.h"
#include "support/block_graph.h"
#include "support/fail_alloc.h"

namespace {

using Code = std::vector<uint8_t>;

void env() { bct::environment(); }

ClassBlock *test_class() {
  static ClassBlock *cb = [] {
    ClassBlock *c = bct::new_class("CfgTest");
    bct::Pool p(c);
    p.finish();
    return c;
  }();
  return cb;
}

MethodBlock *method(const Code &code, const std::vector<ExceptionEntry> &handlers = {},
                    uint16_t maxstack = 4, uint16_t nlocals = 4, ClassBlock *cb = nullptr) {
  MethodBlock *mb = bct::new_method(cb ? cb : test_class(), "m", "()V", ACC_STATIC, code, nlocals,
                                    maxstack);
  if (!handlers.empty()) bct::set_handlers(mb, handlers);
  return mb;
}

Code s16(int v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Code s32(int64_t v) {
  uint32_t u = uint32_t(v);
  return {uint8_t(u >> 24), uint8_t(u >> 16), uint8_t(u >> 8), uint8_t(u)};
}
Code cat(std::initializer_list<Code> parts) {
  Code c;
  for (const Code &p : parts) c.insert(c.end(), p.begin(), p.end());
  return c;
}

// The graph of mb as text, or "fail" when it cannot be built; the watch must see no overrun and
// every compile record and work chunk given back once the graph is freed.
std::string graph(MethodBlock *mb, bc_counts *counts = nullptr) {
  env();
  int64_t records = bcg::held(JIT_MEM_COMPILE), work = bcg::held(JIT_MEM_WORK);
  uint64_t overruns = bcg::overruns();
  bc_cfg g;
  int r = compute_bc_cfg(mb, &g, counts);
  std::string text = r ? "fail" : bcg::dump(g);
  if (r) {
    EXPECT_EQ(g.blocks, nullptr);
    EXPECT_EQ(g.n_blocks, 0u);
  }
  free_bc_cfg(&g);
  EXPECT_EQ(bcg::held(JIT_MEM_COMPILE), records);
  EXPECT_EQ(bcg::held(JIT_MEM_WORK), work);
  EXPECT_EQ(bcg::overruns(), overruns);
  return text;
}

const uint8_t NOP = 0x00, ICONST_0 = 0x03, ICONST_1 = 0x04, ILOAD_0 = 0x1a, ISTORE_0 = 0x3b,
              ASTORE_1 = 0x4c, ASTORE_2 = 0x4d, POP = 0x57, IFEQ = 0x99, GOTO = 0xa7, JSR = 0xa8,
              RET = 0xa9, TABLESWITCH = 0xaa, LOOKUPSWITCH = 0xab, IRETURN = 0xac, RETURN = 0xb1,
              ATHROW = 0xbf, WIDE = 0xc4, GOTO_W = 0xc8, ACONST_NULL = 0x01, ILOAD = 0x15,
              IINC = 0x84;

TEST(BcCfg, BranchFreeMethodHasThreeRecords) {
  EXPECT_EQ(graph(method({ICONST_0, POP, RETURN})),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p2\n"
            "B2 0-2 f0 t-1 d0 s1 p0\n");
}

TEST(BcCfg, SuccessorOrders) {
  //  0 iload_0; 1 ifeq -> 9; 4 iconst_0; 5 pop; 6 goto -> 11; 9 iconst_1; 10 pop; 11 return;
  // 12 iconst_0; 13 ireturn (unreachable: a block without predecessors).
  Code c = cat({{ILOAD_0, IFEQ}, s16(8), {ICONST_0, POP, GOTO}, s16(5), {ICONST_1, POP, RETURN},
                {ICONST_0, IRETURN}});
  EXPECT_EQ(graph(method(c)),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p5,6\n"
            "B2 0-3 f0 t-1 d0 s3,4 p0\n"
            "B3 4-8 f0 t-1 d0 s5 p2\n"
            "B4 9-10 f0 t-1 d0 s5 p2\n"
            "B5 11-11 f0 t-1 d0 s1 p3,4\n"
            "B6 12-13 f0 t-1 d0 s1 p\n");
}

TEST(BcCfg, SwitchSuccessors) {
  //  0 iload_0; 1 tableswitch (operands at 4) default -> 24, 1 -> 25, 2 -> 24; 24 return;
  // 25 iload_0; 26 lookupswitch (operands at 28) default -> 53, -5 -> 52, 7 -> 53; 52 return;
  // 53 return.
  Code sw = cat({{ILOAD_0, TABLESWITCH, 0, 0}, s32(23), s32(1), s32(2), s32(24), s32(23),
                 {RETURN, ILOAD_0, LOOKUPSWITCH, 0}, s32(53 - 26), s32(2), s32(-5), s32(52 - 26),
                 s32(7), s32(53 - 26), {RETURN, RETURN}});
  EXPECT_EQ(graph(method(sw)),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p3,5,6\n"
            "B2 0-23 f0 t-1 d0 s3,4,3 p0\n"
            "B3 24-24 f0 t-1 d0 s1 p2,2\n"
            "B4 25-51 f0 t-1 d0 s6,5,6 p2\n"
            "B5 52-52 f0 t-1 d0 s1 p4\n"
            "B6 53-53 f0 t-1 d0 s1 p4,4\n");
}

TEST(BcCfg, InstructionLengths) {
  //  0 wide iload 300 (4 bytes); 4 pop; 5 wide iinc 300 by 5 (6 bytes); 11 0xff (1 byte); 12 pop;
  // 13 goto -> 16; 16 return.
  Code c = cat({{WIDE, ILOAD}, s16(300), {POP, WIDE, IINC}, s16(300), s16(5), {0xff, POP, GOTO},
                s16(3), {RETURN}});
  EXPECT_EQ(graph(method(c, {}, 4, 400)),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p3\n"
            "B2 0-15 f0 t-1 d0 s3 p0\n"
            "B3 16-16 f0 t-1 d0 s1 p2\n");
}

// Branch and switch targets outside the code, oversized switch tables and the other refusals.
TEST(BcCfg, MalformedCodeFails) {
  struct Case {
    const char *what;
    Code code;
    std::vector<ExceptionEntry> handlers;
  } cases[] = {
      {"negative branch offset", cat({{NOP, GOTO}, s16(-5)}), {}},
      {"branch to the code length", cat({{ICONST_0, IFEQ}, s16(4), {RETURN}}), {}},
      {"goto_w far beyond", cat({{GOTO_W}, s32(0x40000000)}), {}},
      {"tableswitch default past the end",
       cat({{ILOAD_0, TABLESWITCH, 0, 0}, s32(1000), s32(0), s32(0), s32(23), {RETURN}}), {}},
      {"tableswitch case negative",
       cat({{ILOAD_0, TABLESWITCH, 0, 0}, s32(19), s32(0), s32(0), s32(-100), {RETURN}}), {}},
      {"tableswitch over the whole int range",
       cat({{ILOAD_0, TABLESWITCH, 0, 0}, s32(19), s32(INT32_MIN), s32(INT32_MAX), s32(19), {RETURN}}),
       {}},
      {"tableswitch low above high",
       cat({{ILOAD_0, TABLESWITCH, 0, 0}, s32(19), s32(2), s32(1), s32(19), {RETURN}}), {}},
      {"lookupswitch target past the end",
       cat({{ILOAD_0, LOOKUPSWITCH, 0, 0}, s32(19), s32(1), s32(3), s32(5000), {RETURN}}), {}},
      {"lookupswitch default negative",
       cat({{ILOAD_0, LOOKUPSWITCH, 0, 0}, s32(-2), s32(1), s32(3), s32(19), {RETURN}}), {}},
      {"lookupswitch negative pair count",
       cat({{ILOAD_0, LOOKUPSWITCH, 0, 0}, s32(12), s32(-1), {RETURN}}), {}},
      {"invokedynamic", cat({{0xba}, s16(1), {0, 0, RETURN}}), {}},
      {"opcode without meaning", {0xf8, RETURN}, {}},
      {"instruction past the end", {ICONST_0, 0x11, 0}, {}},
      {"conditional branch falling off the code", cat({{ICONST_0, IFEQ}, s16(-1)}), {}},
      // 0 goto -> 6; 3 astore_1; 4 ret 1; 6 jsr -> 3.
      {"jsr in the last block", cat({{GOTO}, s16(6), {ASTORE_1, RET, 1, JSR}, s16(-3)}), {}},
      {"handler at the code length", {NOP, RETURN}, {{0, 1, 2, 0}}},
      {"range starting at the code length", {NOP, RETURN}, {{2, 2, 0, 0}}},
      {"range ending beyond the code", {NOP, RETURN}, {{0, 3, 1, 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(graph(method(c.code, c.handlers)), "fail");
  }
}

TEST(BcCfg, DepthsAndTheirRefusals) {
  // 0 iconst_0; 1 iconst_0; 2 ifeq -> 6; 5 iconst_1; 6 pop; 7 return: the join at 6 is entered
  // at depths 1 and 2.
  EXPECT_EQ(graph(method(cat({{ICONST_0, ICONST_0, IFEQ}, s16(4), {ICONST_1, POP, RETURN}}))), "fail");
  // 0 iload_0; 1 ifeq -> 8; 4 iconst_0; 5 goto -> 9; 8 iconst_1; 9 ireturn: both paths reach the
  // join at depth 1.
  EXPECT_EQ(graph(method(cat({{ILOAD_0, IFEQ}, s16(7), {ICONST_0, GOTO}, s16(4), {ICONST_1, IRETURN}}))),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p5\n"
            "B2 0-3 f0 t-1 d0 s3,4 p0\n"
            "B3 4-7 f0 t-1 d0 s5 p2\n"
            "B4 8-8 f0 t-1 d0 s5 p2\n"
            "B5 9-9 f0 t-1 d1 s1 p3,4\n");
  EXPECT_EQ(graph(method({POP, RETURN})), "fail");                    // below 0
  EXPECT_EQ(graph(method({ICONST_0, ICONST_0, POP, POP, RETURN}, {}, 1)), "fail");  // above max
  // A handler entered at depth 1, and one that the code also falls into at depth 0.
  EXPECT_EQ(graph(method({NOP, RETURN, POP, RETURN}, {{0, 1, 2, 0}})),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p3,4\n"
            "B2 0-0 f0 t0 d0 s3 p0\n"
            "B3 1-1 f0 t-1 d0 s1 p2\n"
            "B4 2-3 f8 t-1 d1 s1 p\n");
  EXPECT_EQ(graph(method({NOP, POP, RETURN}, {{0, 1, 1, 0}})), "fail");
  EXPECT_EQ(graph(method({NOP, RETURN}, {{0, 1, 0, 0}})), "fail");  // handler at block 2
}

// A method with a static call of each descriptor: 'V' among the arguments, an unterminated class
// name and a missing descriptor fail; a long argument and a double result count two words.
TEST(BcCfg, InvocationDescriptors) {
  ClassBlock *cb = bct::new_class("Calls");
  bct::Pool p(cb);
  uint16_t ok = p.method("Calls", "f", "(JI[JLjava/lang/String;)D");
  uint16_t v = p.method("Calls", "g", "(V)V");
  uint16_t open = p.method("Calls", "h", "(Ljava/lang/String)V");
  uint16_t field = p.field("Calls", "x", "J");
  p.finish();
  auto call = [&](uint16_t index, uint16_t maxstack) {
    return method(cat({{0x09, ICONST_0, ACONST_NULL, ACONST_NULL, 0xb8}, s16(index), {0x58, RETURN}}), {},
                  maxstack, 4, cb);
  };
  EXPECT_NE(graph(call(ok, 5)), "fail");
  EXPECT_EQ(graph(call(ok, 4)), "fail");  // lconst_0 iconst_0 aconst_null aconst_null: 5 words
  EXPECT_EQ(graph(call(v, 5)), "fail");
  EXPECT_EQ(graph(call(open, 5)), "fail");
  EXPECT_EQ(graph(call(0, 5)), "fail");
  // getstatic of a long: +2; the pop2 leaves 0.
  EXPECT_NE(graph(method(cat({{0xb2}, s16(field), {0x58, RETURN}}), {}, 2, 1, cb)), "fail");
  EXPECT_EQ(graph(method(cat({{0xb2}, s16(field), {0x58, RETURN}}), {}, 1, 1, cb)), "fail");
}

// Without a work pool for its temporary state the build fails and keeps nothing.
TEST(BcCfg, NoWorkPool) {
  Code c = cat({{JSR}, s16(4), {RETURN, ASTORE_1, RET, 1}});
  std::string want = graph(method(c));
  ASSERT_NE(want, "fail");
  fa_fail_init(1);
  EXPECT_EQ(graph(method(c)), "fail");
  fa_reset();
  EXPECT_EQ(graph(method(c)), want);
}

// ---- Try regions ----

// Code of `n` nops and a return, then one handler (pop; return) per entry.
MethodBlock *nop_sled(uint32_t n, const std::vector<std::pair<uint16_t, uint16_t>> &ranges) {
  Code c(n, NOP);
  c.push_back(RETURN);
  std::vector<ExceptionEntry> h;
  for (auto [s, e] : ranges) {
    h.push_back({s, e, uint16_t(c.size()), 0});
    c.push_back(POP);
    c.push_back(RETURN);
  }
  return method(c, h, 2, 1);
}

TEST(BcCfg, TryRegionsOfNestedAndOverlappingRanges) {
  env();
  struct Case {
    const char *what;
    uint32_t n;
    std::vector<std::pair<uint16_t, uint16_t>> ranges;
    uint32_t regions;
    std::vector<uint16_t> lengths;  // per region
  } cases[] = {
      // Entry 0 inside entry 1: 1 first gives [1] over 0-5, then 0 splits out [1,0] over 2-3.
      {"nested", 6, {{2, 4}, {0, 6}}, 2, {1, 2}},
      // Overlap: entry 1 over 3-7 gives [1]; entry 0 over 0-5 gives [0] on 0-2 and [1,0] on 3-4.
      {"overlapping", 8, {{0, 5}, {3, 8}}, 3, {1, 1, 2}},
      // A range that ends at the code length ends its region at the last block (the return).
      {"to the code length", 4, {{1, 7}}, 1, {1}},
      // Two entries with one range: [1] then [1,0].
      {"same range", 4, {{1, 3}, {1, 3}}, 2, {1, 2}},
      // Entry 2 gives [2] over 6-7; entry 1 over 0-8 meets three runs: [1] on 0-5, [2,1] on 6-7,
      // [1] on 8; entry 0 gives [1,0] on 3-4.
      {"split runs", 9, {{3, 5}, {0, 9}, {6, 8}}, 5, {1, 1, 2, 1, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MethodBlock *mb = nop_sled(c.n, c.ranges);
    bc_cfg g;
    ASSERT_EQ(compute_bc_cfg(mb, &g, nullptr), 0);
    EXPECT_EQ(bcg::check_regions(g, mb), "");
    EXPECT_EQ(g.n_regions, c.regions);
    std::vector<uint16_t> lengths(g.region_lengths, g.region_lengths + g.n_regions);
    EXPECT_EQ(lengths, c.lengths);
    for (uint32_t r = 0; r < g.n_regions; r++) {
      // Every list ends with the handler that comes first in the table among its members.
      uint32_t last = g.region_lists[r][g.region_lengths[r] - 1];
      for (uint32_t k = 0; k < g.region_lengths[r]; k++) EXPECT_LE(last, g.region_lists[r][k]);
    }
    free_bc_cfg(&g);
  }
  // The last-block case: the entry's last covered block is the return's.
  MethodBlock *mb = nop_sled(4, {{1, 7}});
  bc_cfg g;
  ASSERT_EQ(compute_bc_cfg(mb, &g, nullptr), 0);
  EXPECT_EQ(g.handlers[0].last_block, g.n_blocks - 1);
  EXPECT_EQ(g.blocks[g.n_blocks - 1].try_region, 0);
  free_bc_cfg(&g);
}

// 600 handlers: nested ranges (the innermost first, as javac orders them) fit the first attempt;
// ranges overlapping in steps need more regions than any attempt has room for. Either way the
// regions are right or the build fails, and no record is written past its end.
TEST(BcCfg, SixHundredHandlers) {
  env();
  std::vector<std::pair<uint16_t, uint16_t>> nested, stepped;
  for (uint16_t i = 0; i < 600; i++) {
    nested.push_back({uint16_t(599 - i), uint16_t(601 + i)});
    stepped.push_back({i, uint16_t(i + 600)});
  }
  for (auto *ranges : {&nested, &stepped}) {
    MethodBlock *mb = nop_sled(1200, *ranges);
    uint64_t overruns = bcg::overruns();
    int64_t held = bcg::held(JIT_MEM_COMPILE);
    bc_cfg g;
    int r = compute_bc_cfg(mb, &g, nullptr);
    EXPECT_EQ(r, ranges == &nested ? 0 : 1);
    if (r == 0) {
      EXPECT_EQ(bcg::check_regions(g, mb), "");
      EXPECT_EQ(g.n_regions, 600u);
    }
    free_bc_cfg(&g);
    EXPECT_EQ(bcg::overruns(), overruns);
    EXPECT_EQ(bcg::held(JIT_MEM_COMPILE), held);
  }
}

// ---- Subroutines ----

TEST(BcCfg, TwoJsrSitesGiveTheRetBlockTwoSuccessors) {
  //  0 jsr -> 9; 3 nop; 4 jsr -> 9; 7 return; 8 nop (falls into the subroutine); 9 astore_1;
  // 10 ret 1.
  Code c = cat({{JSR}, s16(9), {NOP, JSR}, s16(5), {RETURN, NOP, ASTORE_1, RET, 1}});
  EXPECT_EQ(graph(method(c)),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p4\n"
            "B2 0-2 f4 t-1 d0 s6 p0\n"
            "B3 3-6 f4 t-1 d0 s6 p6\n"
            "B4 7-7 f0 t-1 d0 s1 p6\n"
            "B5 8-8 f0 t-1 d0 s6 p\n"
            "B6 9-11 f3 t-1 d1 s3,4 p2,3,5\n");
}

TEST(BcCfg, SubroutineShapesTheEdgesCannotDescribeFail) {
  // Two ret blocks of one subroutine: 0 jsr -> 6; 3 return; 4 nop; 5 nop; 6 astore_1; 7 iload_0;
  // 8 ifeq -> 13; 11 ret 1; 13 ret 1.
  Code two_rets = cat({{JSR}, s16(6), {RETURN, NOP, NOP, ASTORE_1, ILOAD_0, IFEQ}, s16(5),
                       {RET, 1, RET, 1}});
  EXPECT_EQ(graph(method(two_rets)), "fail");
  // One ret block reached from two subroutines: 0 jsr -> 10; 3 jsr -> 14; 6 return; 7 nop x 3;
  // 10 astore_1; 11 goto -> 18; 14 astore_1; 15 goto -> 18; 18 ret 1.
  Code shared = cat({{JSR}, s16(10), {JSR}, s16(11), {RETURN, NOP, NOP, NOP, ASTORE_1, GOTO},
                     s16(7), {ASTORE_1, GOTO}, s16(3), {RET, 1}});
  EXPECT_EQ(graph(method(shared)), "fail");
  // A ret of a local beyond the method's locals.
  EXPECT_EQ(graph(method(cat({{JSR}, s16(4), {RETURN, ASTORE_1, RET, 9}}), {}, 4, 4)), "fail");
  // A ret through an inner subroutine to the outer subroutine's address: 0 jsr -> 4; 3 return;
  // 4 astore_1; 5 jsr -> 9; 8 nop; 9 astore_2; 10 ret 1.
  EXPECT_EQ(graph(method(cat({{JSR}, s16(4), {RETURN, ASTORE_1, JSR}, s16(4),
                              {NOP, ASTORE_2, RET, 1}}))),
            "fail");
  // The same with the outer address moved on the stack before it is stored: 4 iconst_0; 5 swap;
  // 6 astore_1; 7 pop; 8 jsr -> 12; 11 nop; 12 astore_2; 13 ret 1 (and with dup: 4 dup;
  // 5 astore_1; 6 astore_3; 7 nop; 8 jsr -> 12; ...; 13 ret 3).
  EXPECT_EQ(graph(method(cat({{JSR}, s16(4), {RETURN, ICONST_0, 0x5f, ASTORE_1, POP, JSR}, s16(4),
                              {NOP, ASTORE_2, RET, 1}}))),
            "fail");
  EXPECT_EQ(graph(method(cat({{JSR}, s16(4), {RETURN, 0x59, ASTORE_1, 0x4e, NOP, JSR}, s16(4),
                              {NOP, ASTORE_2, RET, 3}}))),
            "fail");
  // Stored through the dup, the inner subroutine's own address is fine.
  EXPECT_NE(graph(method(cat({{JSR}, s16(4), {RETURN, ASTORE_1, JSR}, s16(5),
                              {RET, 1, 0x59, ASTORE_2, 0x4e, RET, 3}}))),
            "fail");
}

TEST(BcCfg, NestedSubroutinesEachKeepTheirRet) {
  //  0 jsr -> 4; 3 return; 4 astore_1; 5 jsr -> 10; 8 ret 1; 10 astore_2; 11 ret 2: the inner
  // subroutine's exploration is over when the outer one meets its ret.
  Code c = cat({{JSR}, s16(4), {RETURN, ASTORE_1, JSR}, s16(5), {RET, 1, ASTORE_2, RET, 2}});
  EXPECT_EQ(graph(method(c)),
            "B0 -1--1 f0 t-1 d0 s2 p\n"
            "B1 -1--1 f0 t-1 d0 s p3\n"
            "B2 0-2 f4 t-1 d0 s4 p0\n"
            "B3 3-3 f0 t-1 d0 s1 p5\n"
            "B4 4-7 f5 t-1 d1 s6 p2\n"
            "B5 8-9 f2 t-1 d0 s3 p6\n"
            "B6 10-12 f3 t-1 d1 s5 p4\n");
}

// ---- The block search ----

TEST(BcCfg, FindBasicBlockIndex) {
  env();
  MethodBlock *mb = method(cat({{ILOAD_0, IFEQ}, s16(8), {ICONST_0, POP, GOTO}, s16(5),
                                {ICONST_1, POP, RETURN}}));
  bc_cfg g;
  ASSERT_EQ(compute_bc_cfg(mb, &g, nullptr), 0);
  // Blocks: B2 0-3, B3 4-8, B4 9-10, B5 11-11.
  struct Case {
    int32_t pc;
    uint32_t by_start, by_end;
  } cases[] = {{-1, 2, 2}, {0, 2, 2}, {2, 2, 2},  {3, 2, 2},  {4, 3, 2},  {6, 3, 2},
               {8, 3, 3},  {9, 4, 3}, {10, 4, 4}, {11, 5, 5}, {500, 5, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pc);
    EXPECT_EQ(find_basic_block_index(g.blocks, g.n_blocks, c.pc, 1), c.by_start);
    EXPECT_EQ(find_basic_block_index(g.blocks, g.n_blocks, c.pc, 0), c.by_end);
  }
  for (uint32_t n : {0u, 1u, 2u}) EXPECT_EQ(find_basic_block_index(g.blocks, n, 0, 1), (n - 1 + 2) / 2);
  free_bc_cfg(&g);
}

// ---- Counts ----

TEST(BcCfg, Counts) {
  ClassBlock *cb = bct::new_class("Counted");
  bct::Pool p(cb);
  uint16_t m = p.method("Counted", "f", "()V");
  uint16_t f = p.field("Counted", "o", "Ljava/lang/Object;");
  uint16_t k = p.klass("Counted");
  p.finish();
  //  0 invokestatic; 3 aconst_null; 4 getfield; 7 pop; 8 new; 11 pop; 12 iconst_1; 13 newarray;
  // 15 pop; 16 aconst_null; 17 iconst_0; 18 aaload; 19 pop; 20 jsr -> 27; 23 return;
  // 24 invokestatic (unreachable, counted too); 27 astore_1; 28 ret 1.
  Code c = cat({{0xb8}, s16(m), {ACONST_NULL, 0xb4}, s16(f), {POP, 0xbb}, s16(k),
                {POP, ICONST_1, 0xbc, 10, POP, ACONST_NULL, ICONST_0, 0x32, POP, JSR}, s16(7),
                {RETURN, 0xb8}, s16(m), {ASTORE_1, RET, 1}});
  bc_counts counts;
  EXPECT_NE(graph(method(c, {}, 4, 4, cb), &counts), "fail");
  EXPECT_EQ(counts.invocations, 2u);
  EXPECT_EQ(counts.jsrs, 1u);
  EXPECT_EQ(counts.allocations, 2u);
  EXPECT_EQ(counts.ref_loads, 2u);
}

// ---- An instruction being rewritten ----

// Each pass that meets 0xfe yields and reads the same pc again; the test puts the instruction
// back after a few yields, in the boundary pass and again in the depth pass.
TEST(BcCfg, RewrittenInstructionIsReadAgain) {
  env();
  Code c = cat({{ILOAD_0, IFEQ}, s16(5), {ICONST_0, POP, RETURN}});
  std::string want = graph(method(c));
  ASSERT_NE(want, "fail");
  for (uint32_t at : {1u, 4u}) {
    SCOPED_TRACE(at);
    MethodBlock *mb = method(c);
    uint8_t saved = mb->code[at];
    mb->code[at] = 0xfe;
    int yields = 0;
    bcg::on_sleep() = [&] {
      if (++yields == 3) mb->code[at] = saved;
    };
    EXPECT_EQ(graph(mb), want);
    bcg::on_sleep() = nullptr;
    EXPECT_EQ(yields, 3);
  }
}

// ---- Constant-pool accessors ----

TEST(BcCfg, ConstantPoolAccessors) {
  env();
  ClassBlock *cb = bct::new_class("Pool");
  ClassBlock *other = bct::new_class("Other");
  FieldBlock *fb = bct::new_field(other, "f", "I");
  MethodBlock *target = bct::new_method(other, "g", "(J)V", 0, {RETURN});
  MethodBlock *slot1 = bct::new_method(cb, "h", "()I", 0, {ICONST_0, IRETURN});
  bct::Pool p(cb);
  uint16_t rfield = p.field("Other", "f", "I", fb);
  uint16_t ufield = p.field("Other", "u", "[J");
  uint16_t rmethod = p.method("Other", "g", "(J)V", target);
  uint16_t umethod = p.method("Other", "v", "(I)Ljava/lang/String;");
  uint16_t rimethod = p.imethod("Other", "g", "(J)V", target);
  uint16_t uimethod = p.imethod("Other", "w", "()V");
  uint16_t rclass = p.klass("Other", other);
  uint16_t uclass = p.klass("Missing");
  uint16_t utf = p.utf8("text");
  // An unresolved method whose class entry names no Utf8 entry, and one whose name-and-type
  // entry's descriptor index is not a Utf8 entry.
  uint16_t badname = p.raw(CONSTANT_Class, (uint64_t(utf + 100) << 16) | 1);
  uint16_t nat = p.nat("x", "()V");
  uint16_t badclass = p.raw(CONSTANT_Methodref, (uint64_t(badname) << 48) | (uint64_t(nat) << 16) | 1);
  uint16_t badnat = p.raw(CONSTANT_NameAndType, (uint64_t(utf) << 48) | (uint64_t(rclass) << 32));
  uint16_t badsig = p.raw(CONSTANT_Methodref, (uint64_t(uclass) << 48) | (uint64_t(badnat) << 16) | 1);
  uint64_t *cp = p.finish();
  uint16_t count = uint16_t(cp_count(cp));
  bct::set_method_table(cb, {nullptr, slot1});

  auto insn = [](uint8_t op, uint16_t index) {
    static uint8_t b[4];
    b[0] = op;
    b[1] = uint8_t(index >> 8);
    b[2] = uint8_t(index);
    b[3] = 0;
    return b;
  };
  const uint8_t GETFIELD = 0xb4, INVOKEVIRTUAL = 0xb6, INVOKEINTERFACE = 0xb9, NEW = 0xbb;
  // Fields.
  EXPECT_EQ(getFieldBlock(cb, insn(GETFIELD, rfield)), fb);
  EXPECT_STREQ(getFieldSignature(cb, insn(GETFIELD, rfield)), "I");
  EXPECT_EQ(getFieldBlock(cb, insn(GETFIELD, ufield)), nullptr);
  EXPECT_STREQ(getFieldSignature(cb, insn(GETFIELD, ufield)), "[J");
  // Methods and interface methods.
  EXPECT_EQ(getMethodBlock(cb, insn(INVOKEVIRTUAL, rmethod)), target);
  EXPECT_STREQ(getMethodSignature(cb, insn(INVOKEVIRTUAL, rmethod)), "(J)V");
  EXPECT_EQ(getMethodBlock(cb, insn(INVOKEVIRTUAL, umethod)), nullptr);
  EXPECT_STREQ(getMethodSignature(cb, insn(INVOKEVIRTUAL, umethod)), "(I)Ljava/lang/String;");
  EXPECT_EQ(getMethodBlock(cb, insn(INVOKEINTERFACE, rimethod)), target);
  EXPECT_STREQ(getMethodSignature(cb, insn(INVOKEINTERFACE, uimethod)), "()V");
  EXPECT_EQ(getMethodSignature(cb, insn(INVOKEVIRTUAL, badclass)), nullptr);
  EXPECT_EQ(getMethodSignature(cb, insn(INVOKEVIRTUAL, badsig)), nullptr);
  // Classes.
  EXPECT_EQ(getTypeBlock(cb, insn(NEW, rclass)), other);
  EXPECT_STREQ(getTypeSignature(cb, insn(NEW, rclass)), "Other");
  EXPECT_EQ(getTypeBlock(cb, insn(NEW, uclass)), nullptr);
  EXPECT_STREQ(getTypeSignature(cb, insn(NEW, uclass)), "Missing");
  // Index 0, the count and beyond, and a wrong tag answer 0 from every accessor.
  for (uint16_t bad : {uint16_t(0), count, uint16_t(count + 5), utf}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(getFieldBlock(cb, insn(GETFIELD, bad)), nullptr);
    EXPECT_EQ(getFieldSignature(cb, insn(GETFIELD, bad)), nullptr);
    EXPECT_EQ(getMethodBlock(cb, insn(INVOKEVIRTUAL, bad)), nullptr);
    EXPECT_EQ(getMethodSignature(cb, insn(INVOKEVIRTUAL, bad)), nullptr);
    EXPECT_EQ(getTypeBlock(cb, insn(NEW, bad)), nullptr);
    EXPECT_EQ(getTypeSignature(cb, insn(NEW, bad)), nullptr);
  }
  EXPECT_EQ(getFieldBlock(cb, insn(GETFIELD, rmethod)), nullptr);
  EXPECT_EQ(getMethodBlock(cb, insn(INVOKEVIRTUAL, rfield)), nullptr);
  EXPECT_EQ(getTypeBlock(cb, insn(NEW, rfield)), nullptr);

  // The rewritten forms: 0xd6 and 0xdb, and the field forms 0xce .. 0xd1, take the second operand
  // byte alone (the first is something else); the other forms the two bytes.
  for (uint8_t op : {0xd6, 0xdb}) {
    uint8_t b[4] = {op, 0x77, uint8_t(rmethod), 0};
    EXPECT_EQ(getMethodBlock(cb, b), target) << int(op);
  }
  for (uint8_t op : {0xce, 0xcf, 0xd0, 0xd1}) {
    uint8_t b[4] = {op, 0x55, uint8_t(rfield), 0};
    EXPECT_EQ(getFieldBlock(cb, b), fb) << int(op);
  }
  for (uint8_t op : {0xd7, 0xd9, 0xda, 0xe2}) {
    EXPECT_EQ(getMethodBlock(cb, insn(op, rmethod)), target) << int(op);
    uint8_t b[4] = {op, 0x55, uint8_t(rmethod), 0};
    EXPECT_EQ(getMethodBlock(cb, b), nullptr) << int(op);
  }
  EXPECT_EQ(getFieldBlock(cb, insn(0xe3, rfield)), fb);
  // 0xd8 names a slot of the class's method table.
  EXPECT_EQ(getMethodBlock(cb, insn(0xd8, 1)), slot1);
  EXPECT_STREQ(getMethodSignature(cb, insn(0xd8, 1)), "()I");
  EXPECT_EQ(getMethodBlock(cb, insn(0xd8, 2)), nullptr);
  EXPECT_EQ(getMethodBlock(other, insn(0xd8, 0)), nullptr);  // no method table
}

}  // namespace
