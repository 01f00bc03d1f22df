// Reaching definitions and the chains they leave: random programs against the reference solver
// (handlers, subroutines with returns, transfer entries, removed quadruples, both forms of the
// exceptional-use sets and none valid), the decline limits, the chain forms, the exceptional uses,
// subroutine calls and returns, and the off switch.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/duchain.h"
#include "dataflow/reachdef.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/chain_ref.h"
#include "support/dataflow_ref.h"
#include "support/quad_random.h"
#include "support/quad_text.h"

namespace {

constexpr uint32_t kNQREACHDEF = 0x800000;  // crinfo.options[1]

dfinfo *new_df(minfo *mi) {
  jit_quadruple_initialize();  // the opcode properties
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  mi->dfinfo = df;
  return df;
}

// A set of the dataflow control record over `width` variables: the word itself up to 64, else a
// vector from the chain arena.
uint64_t make_set(minfo *mi, dfinfo *df, const RefSet &s) {
  const int width = int(s.size());
  if (width <= 64) return ref_to_word(s);
  auto *v = static_cast<uint64_t *>(dataflow_chain_alloc(mi, df, uint64_t(dataflow_bv_words(width)) * 8));
  memset(v, 0, size_t(dataflow_bv_words(width)) * 8);
  ref_to_vector(s, v);
  return reinterpret_cast<uint64_t>(v);
}

// Exceptional-use sets as dead-store elimination leaves them, valid or not.
void set_exceptional_uses(minfo *mi, dfinfo *df, uint64_t &seed, bool valid) {
  const int width = mi->nlocals;
  df->euse_width = uint32_t(width);
  df->ehuse = make_set(mi, df, ref_random_set(width, seed, 40));
  df->jsruse = make_set(mi, df, ref_random_set(width, seed, 40));
  if (valid) df->flags |= DF_EUSE_VALID;
  else df->flags &= ~DF_EUSE_VALID;
}

oprand_node *nodes_of(cattr *q) { return quad_oprand_head(q); }

// Random programs made richer for the chains: some OPC_JSR get a return-address register, and a
// transfer-entry compile enters at a random block.
void enrich(minfo *mi, uint64_t seed) {
  RefRng rng{seed * 31 + 5};
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (cattr_opcode(q) == OPC_JSR && rng.percent(70)) {
        q->slot[0].kind = 0x21;
        q->slot[0].reg = uint16_t(rng.below(mi->nlocals));
      }
    }
  }
  if (rng.percent(30) && mi->n_bb > 3) {
    mi->flags |= MI_XFER;
    mi->xfer_bb = mi->bbattr[1 + rng.below(int(mi->n_bb) - 2)];
  }
}

struct RandomCase {
  uint64_t seed;
  int width, blocks, handlers, subroutines;
  int sets;  // 0 none, 1 valid, 2 invalid, 3 valid but for another numbering
};

void check_random(const RandomCase &c) {
  SCOPED_TRACE("seed " + std::to_string(c.seed) + " width " + std::to_string(c.width));
  RandomProgramOptions opt;
  opt.width = c.width;
  opt.removed = 15;
  opt.graph.body_blocks = c.blocks;
  opt.graph.handlers = c.handlers;
  opt.graph.subroutines = c.subroutines;
  opt.graph.pass_nothing = 10;
  RandomGraph g = rq_generate(c.seed, opt);
  minfo *mi = g.mi;
  enrich(mi, c.seed);
  dfinfo *df = new_df(mi);
  uint64_t seed = c.seed * 977 + 1;
  if (c.sets) set_exceptional_uses(mi, df, seed, c.sets != 2);
  if (c.sets == 3) df->euse_width = mi->nlocals - 1u;
  mi->flags |= MI_UD_STALE;

  ref_reachdef(mi, df);
  const std::string want = chains_text(mi);
  mi->flags |= MI_UD_STALE;
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0) << g.text;
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  EXPECT_EQ(chains_text(mi), want) << g.text;
  EXPECT_EQ(check_chains(mi), "") << g.text;
  // A second run clears the chains first and builds the same ones.
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(chains_text(mi), want);
  qt_free(mi);
}

TEST(Reachdef, RandomProgramsAgainstTheReference) {
  for (uint64_t s = 1; s <= 60; s++)
    check_random({s, 6 + int(s % 10), 5 + int(s % 12), int(s % 3), int(s % 4 == 0), int(s % 4)});
}

TEST(Reachdef, RandomProgramsWithSubroutinesAndManyVariables) {
  // Above 64 variables the exceptional-use sets are vectors.
  for (uint64_t s = 100; s < 130; s++)
    check_random({s, s % 2 ? 70 : 12, 8 + int(s % 6), int(s % 2), 1 + int(s % 2), 1 + int(s % 3)});
}

// ---------------------------------------------------------------------------------------------
// The chain forms.

std::string chain_of(uint16_t kind, uint64_t word) {
  if (word == 0) return "-";
  auto pos = [](uint32_t p) { return std::to_string(p >> 16) + "." + std::to_string(p & 0xffff); };
  if (kind & OPND_INLINE_CHAIN) return "inline " + pos(uint32_t(word >> 32));
  std::string s = "list";
  for (const VARREF *n = reinterpret_cast<const VARREF *>(word); n; n = n->next) s += " " + pos(n->position);
  return s;
}
std::string dchain(minfo *mi, uint32_t b, uint32_t i) {
  const opnd &o = qt_at(mi, b, i)->slot[0];
  return chain_of(o.kind, o.value);
}
std::string schain(minfo *mi, uint32_t b, uint32_t i, int s) {
  const opnd &o = qt_at(mi, b, i)->slot[s];
  return chain_of(o.kind, o.value);
}

class ReachdefCase : public ::testing::Test {
 protected:
  void TearDown() override {
    for (minfo *mi : made) qt_free(mi);
  }
  minfo *run(const std::string &text, int expect = 0) {
    minfo *mi = qt_build(text);
    made.push_back(mi);
    df = new_df(mi);
    mi->flags |= MI_UD_STALE;
    EXPECT_EQ(dataflow_Q_reachdef(mi, df), expect) << text;
    return mi;
  }
  std::vector<minfo *> made;
  dfinfo *df = nullptr;
};

TEST_F(ReachdefCase, InlineListAndEmptyChains) {
  minfo *mi = run(
      "method Test.f(I)I static\n"
      "B1: if B3\n"
      "  IMOVE i:r1 i:#1\n"               // 1.0
      "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"  // 1.1 reads the parameter
      "B2: fall\n"
      "  IMOVE i:r1 i:#2\n"               // 2.0
      "B3: return\n"
      "  IOP2 sub=3 i:r2 i:r1 i:r1\n"     // 3.0: y = x * x, two definitions reach
      "  IOP2 sub=1 i:r3 i:r4 i:r2\n"     // 3.1: r4 is defined nowhere
      "  IRETURN ret i:r3\n");            // 3.2
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  EXPECT_EQ(schain(mi, 1, 1, 1), "inline 0.65535");  // a parameter read before any assignment
  EXPECT_EQ(schain(mi, 3, 0, 1), "list 1.0 2.0");
  EXPECT_EQ(schain(mi, 3, 0, 2), "list 1.0 2.0");
  EXPECT_EQ(dchain(mi, 1, 0), "inline 3.0");  // both sources register the use once
  EXPECT_EQ(dchain(mi, 2, 0), "inline 3.0");
  EXPECT_EQ(schain(mi, 3, 1, 1), "-");
  EXPECT_EQ(schain(mi, 3, 1, 2), "inline 3.0");
  EXPECT_EQ(dchain(mi, 3, 1), "inline 3.2");
  EXPECT_EQ(check_chains(mi), "");
}

TEST_F(ReachdefCase, ArgumentsAndTheirWords) {
  // An instance method's receiver and a long take three words: r0 .. r2 are parameters, r3 is not.
  minfo *mi = run(
      "method Test.f(J)V\n"
      "B1: return\n"
      "  IMOVE i:r4 i:r0\n"
      "  IMOVE i:r4 i:r2\n"
      "  IMOVE i:r4 i:r3\n"
      "  OTHERS/1\n");
  EXPECT_EQ(Get_NArgs(mi), 3u);
  EXPECT_EQ(schain(mi, 1, 0, 1), "inline 0.65535");
  EXPECT_EQ(schain(mi, 1, 1, 1), "inline 0.65535");
  EXPECT_EQ(schain(mi, 1, 2, 1), "-");
  minfo *st = run("method Test.g(IJ)V static args=5\nB1: return\n  OTHERS/1\n");
  EXPECT_EQ(Get_NArgs(st), 5u);  // the method block's count when it has one
}

TEST_F(ReachdefCase, CallsAndArgumentSlots) {
  minfo *mi = run(
      "method Test.f()V static\n"
      "registers 2 outargs 2\n"
      "B1: return\n"
      "  IMOVE i:r0 i:#5\n"
      "  IARGCOPY i:arg(0,0) i:r0\n"
      "  IARGCOPY i:arg(1,1) i:#1\n"
      "  VINVOKE/1 o3 - [i:arg(0,0) i:arg(1,1) i:r0] callee=Test.g(II)V\n"
      "  OTHERS/1\n");
  const cattr *call = qt_at(mi, 1, 3);
  std::vector<std::string> nodes;
  for (oprand_node *n = nodes_of(const_cast<cattr *>(call)); n; n = n->next)
    nodes.push_back(chain_of(n->kind, n->value64));
  EXPECT_EQ(nodes, (std::vector<std::string>{"inline 1.1", "inline 1.2", "inline 1.0"}));
  EXPECT_EQ(dchain(mi, 1, 0), "list 1.1 1.3");
  EXPECT_EQ(dchain(mi, 1, 1), "inline 1.3");
  EXPECT_EQ(check_chains(mi), "");
}

// In a try range a quadruple that may raise uses the variables its handlers need; one that cannot
// raise does not.
const char *kTryMethod =
    "method Test.f(I)I static\n"
    "registers 3\n"
    "B1: fall\n"
    "  IMOVE i:r1 i:#1\n"                // 1.0
    "  IMOVE i:r2 i:#2\n"                // 1.1
    "B2: fall\n"
    "  IOP2 sub=1 i:r0 i:r0 i:#1\n"      // 2.0 cannot raise
    "  IOP2 sub=12 o1 i:r0 i:r0 i:r1\n"  // 2.1 may raise (a division)
    "  NULLCHECK - a:r2\n"               // 2.2 an explicit check: raises whatever its nibble says
    "B3: return\n"
    "  IRETURN ret i:r0\n"
    "B4: return\n"
    "  IRETURN ret i:r1\n"
    "eh B2 B3 -> B4\n";

TEST_F(ReachdefCase, RaisingQuadruplesInATryRangeUseTheHandlersVariables) {
  minfo *mi = qt_build(kTryMethod);
  made.push_back(mi);
  df = new_df(mi);
  df->euse_width = 3;
  df->ehuse = ref_to_word({false, true, false});  // r1
  df->jsruse = 0;
  df->flags |= DF_EUSE_VALID;
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(dchain(mi, 1, 0), "list 2.1 2.2");  // r1: the division reads it, the check raises
  EXPECT_EQ(dchain(mi, 1, 1), "inline 2.2");    // r2: only the check reads it
  EXPECT_EQ(dchain(mi, 2, 1), "inline 3.0");    // the quotient is not live in the handler
  EXPECT_EQ(check_chains(mi), "");
  // Without valid sets every variable counts at each raising quadruple.
  df->flags &= ~DF_EUSE_VALID;
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(dchain(mi, 1, 0), "list 2.1 2.2");
  EXPECT_EQ(dchain(mi, 1, 1), "list 2.1 2.2");  // r2 now counts at the division too
  EXPECT_EQ(dchain(mi, 2, 1), "list 2.2 3.0");  // the quotient at the check and the return
  EXPECT_EQ(check_chains(mi), "");
  // Sets of another numbering are not valid either.
  df->flags |= DF_EUSE_VALID;
  df->euse_width = 2;
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(dchain(mi, 2, 1), "list 2.2 3.0");
}

TEST_F(ReachdefCase, SubroutineCallsAndReturns) {
  // B2 calls the subroutine B4 (t = a + b; x = t; ret), B3 reads t after the return point.
  minfo *mi = qt_build(
      "method Test.f(II)I static\n"
      "registers 5\n"
      "B1: fall\n"
      "  IMOVE i:r2 i:#7\n"          // 1.0 a definition of r2 outside the subroutine
      "B2: jsr B4\n"
      "  JSR a:r4\n"                 // 2.0
      "B3: return\n"
      "  IOP2 sub=1 i:r3 i:r2 i:r3\n"  // 3.0 reads t and x
      "  IRETURN ret i:r3\n"
      "B4: ret\n"
      "  IOP2 sub=1 i:r2 i:r0 i:r1\n"  // 4.0 t = a + b
      "  IMOVE i:r3 i:r2\n"            // 4.1 x = t
      "  OTHERS/2 sub=4\n");           // 4.2 ret
  made.push_back(mi);
  df = new_df(mi);
  df->euse_width = 5;
  df->jsruse = ref_to_word({true, true, true, false, false});
  df->flags |= DF_EUSE_VALID;
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  // After the call every variable is the pseudo-definition of the subroutine call.
  EXPECT_EQ(schain(mi, 3, 0, 1), "inline 0.65532");
  EXPECT_EQ(schain(mi, 3, 0, 2), "inline 0.65532");
  // The call uses what the subroutine may read (r0 .. r2): the definition of r2 outside reaches it.
  EXPECT_EQ(dchain(mi, 1, 0), "inline 2.0");
  // t and x, defined inside, are read after the return point: the ret stands for those reads.
  EXPECT_EQ(dchain(mi, 4, 0), "list 4.1 4.2");
  EXPECT_EQ(dchain(mi, 4, 1), "inline 4.2");
  EXPECT_EQ(check_chains(mi), "");
  ref_reachdef(mi, df);
  const std::string want = chains_text(mi);
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(chains_text(mi), want);
}

TEST_F(ReachdefCase, TheOffSwitchAndMethodsWithoutQuadruples) {
  minfo *mi = qt_build("B1: return\n  IMOVE i:r0 i:#1\n  IRETURN ret i:r0\n");
  made.push_back(mi);
  df = new_df(mi);
  crinfo request{};
  request.options[1] = kNQREACHDEF;
  mi->crinfo = &request;
  for (uint32_t stale : {0u, uint32_t(MI_UD_STALE)}) {
    mi->flags = (mi->flags & ~MI_UD_STALE) | stale;
    EXPECT_EQ(dataflow_Q_reachdef(mi, df), 0);
    EXPECT_EQ(mi->flags & MI_UD_STALE, stale);  // not even marked stale
    EXPECT_EQ(dchain(mi, 1, 0), "-");
  }
  request.options[1] = 0;
  mi->flags &= ~MI_QUADS;
  mi->flags |= MI_UD_STALE;
  EXPECT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_EQ(dchain(mi, 1, 0), "-");
  mi->flags |= MI_QUADS;
  EXPECT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_EQ(dchain(mi, 1, 0), "inline 1.1");
  mi->crinfo = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The decline limits.

struct LimitRun {
  uint64_t result;
  bool stale;
  bool built;  // the chains were written
};

LimitRun run_limits(minfo *mi) {
  dfinfo *df = new_df(mi);
  mi->flags |= MI_UD_STALE;
  // A first chain word that no run of the pass leaves: a pass that proceeds clears it.
  cattr *first = nullptr;
  for (uint32_t b = 1; b + 1 < mi->n_bb && !first; b++)
    if (mi->bbattr[b]->n_cattr) first = mi->bbattr[b]->cattr[0];
  if (first) first->slot[0].value = 0x1234;
  LimitRun r{uint64_t(dataflow_Q_reachdef(mi, df)), (mi->flags & MI_UD_STALE) != 0, false};
  r.built = first && first->slot[0].value != 0x1234;
  return r;
}

TEST(ReachdefLimits, OperandStackDepthZeroDeclines) {
  minfo *mi = qt_build("B1: return\n  IMOVE i:r0 i:#1\n  IRETURN ret i:r0\n");
  mi->maxstack = 0;
  LimitRun r = run_limits(mi);
  EXPECT_EQ(r.result, 0u);
  EXPECT_TRUE(r.stale);
  EXPECT_FALSE(r.built);
  qt_free(mi);
}

TEST(ReachdefLimits, QuadrupleCounts) {
  const std::string plain = "B1: return\n  IMOVE i:r0 i:#1\n  IRETURN ret i:r0\n";
  const std::string handler = "B1: fall\n  IMOVE i:r0 i:#1\nB2: return\n  IRETURN ret i:r0\n"
                              "B3: return\n  IRETURN ret i:r0\neh B1 B2 -> B3\n";
  struct Row {
    const std::string *text;
    uint32_t n_code;
    bool declines;
  } rows[] = {
      {&plain, 10000, false},
      {&plain, 10001, true},
      {&handler, 2500, false},  // counted four times: 10,000
      {&handler, 2501, true},   // 10,004
  };
  for (const Row &row : rows) {
    minfo *mi = qt_build(*row.text);
    mi->n_code = row.n_code;  // the count is only read for the limit
    LimitRun r = run_limits(mi);
    EXPECT_EQ(r.result, 0u) << row.n_code;
    EXPECT_EQ(r.stale, row.declines) << row.n_code;
    EXPECT_EQ(r.built, !row.declines) << row.n_code;
    qt_free(mi);
  }
}

// A method of n blocks B1 .. Bn (the last returns); the first `wide` of them are switches to 43
// successors (B2 .. B44, the same ones), the others fall through.
std::string blocks_text(int n, int wide, int fan = 43) {
  std::string t = "registers 1\n";
  for (int b = 1; b <= n; b++) {
    t += "B" + std::to_string(b) + ": ";
    if (b == n) {
      t += "return\n  IMOVE i:r0 i:#1\n";
    } else if (b <= wide) {
      t += "switch";
      for (int s = 0; s < fan; s++) t += " B" + std::to_string(2 + s);
      t += "\n  SWITCH - i:r0\n";
    } else {
      t += "fall\n";
    }
  }
  return t;
}

TEST(ReachdefLimits, ManyBlocksWithManySuccessors) {
  // 501 blocks (499 of the body and the two pads) with 42 or 43 wide blocks; 500 blocks with 43.
  struct Row {
    int body, wide, fan;
    bool declines;
  } rows[] = {
      {499, 42, 43, false},
      {499, 43, 43, true},
      {499, 43, 42, false},  // 42 successors are not more than 42
      {498, 43, 43, false},  // 500 blocks are not more than 500
  };
  for (const Row &row : rows) {
    minfo *mi = qt_build(blocks_text(row.body, row.wide, row.fan));
    ASSERT_EQ(mi->n_bb, uint32_t(row.body + 2));
    LimitRun r = run_limits(mi);
    EXPECT_EQ(r.result, 0u) << row.body << " " << row.wide;
    EXPECT_EQ(r.stale, row.declines) << row.body << " " << row.wide;
    if (!row.declines) {
      EXPECT_EQ(check_chains(mi), "");
    }
    qt_free(mi);
  }
}

TEST(ReachdefLimits, BlockCountsAroundTheWidthOfAPosition) {
  // The block table grows to 65,535 or 65,536 entries, all but the first ones copies of one empty
  // pad. 65,536 declines; 65,535 passes the limits and then finds the lists too large (1).
  for (uint32_t n : {65535u, 65536u}) {
    minfo *mi = qt_build("B1: return\n  IMOVE i:r0 i:#1\n  IRETURN ret i:r0\n");
    auto **table = static_cast<bbattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(bbattr *) * n));
    auto *pad = static_cast<bbattr *>(jit_wmem_alloc(1, mi->wmem, sizeof(bbattr)));
    memset(pad, 0, sizeof *pad);
    pad->flags = BB_DELETED;
    for (uint32_t b = 0; b < n; b++) table[b] = b < mi->n_bb - 1 ? mi->bbattr[b] : pad;
    mi->bbattr = table;
    mi->n_bb = n;
    LimitRun r = run_limits(mi);
    EXPECT_EQ(r.result, n == 65535 ? 1u : 0u) << n;
    EXPECT_TRUE(r.stale) << n;
    EXPECT_FALSE(r.built) << n;
    qt_free(mi);
  }
}

}  // namespace
