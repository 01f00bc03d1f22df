// Idiom patterns on bytecode-form diamonds laid out as javac lays them out: logical not,
// maximum and minimum, absolute value and conditional moves; the diamonds that must stay as they
// are (float and double, long values, a condition that is no idiom); joins; the offers to the
// bytecode-level optimiser; the walk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/idiom.h"
#include "host/options.h"
#include "minfo.h"
#include "op_codes.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

// The offers of the walk, counted on their way into the constant-table conversion and the
// short-circuit merge.
struct OfferLog {
  uint32_t switch_offers;
  uint32_t sceval_offers;
  uint32_t last_switch_block;
  uint32_t last_sceval_block;
};
static OfferLog bcopt_offers;

extern "C" int __real__Z29switch_to_ldctable_conversionP5minfoP6bbattrPjP16ideom_statistics(
    minfo *, bbattr *, uint32_t *, ideom_statistics *);
extern "C" int __wrap__Z29switch_to_ldctable_conversionP5minfoP6bbattrPjP16ideom_statistics(
    minfo *mi, bbattr *b, uint32_t *changed, ideom_statistics *stats) {
  bcopt_offers.switch_offers++;
  bcopt_offers.last_switch_block = b->id;
  return __real__Z29switch_to_ldctable_conversionP5minfoP6bbattrPjP16ideom_statistics(mi, b, changed,
                                                                                      stats);
}
extern "C" int __real__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(minfo *, bbattr *);
extern "C" int __wrap__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(minfo *mi,
                                                                                     bbattr *b) {
  bcopt_offers.sceval_offers++;
  bcopt_offers.last_sceval_block = b->id;
  return __real__Z44check_and_transform_short_circuit_evaluationP5minfoP6bbattr(mi, b);
}

namespace {

uint32_t live_code(const minfo *mi) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < mi->n_bb; i++)
    if (!(mi->bbattr[i]->flags & BB_DELETED)) n += mi->bbattr[i]->n_cattr;
  return n;
}

// The code of block `id` as "OPCODE/subop" words.
std::string code_of(const minfo *mi, uint32_t id) {
  std::string s;
  const bbattr *b = mi->bbattr[id];
  for (uint32_t i = 0; i < b->n_cattr; i++) {
    const cattr *c = b->cattr[i];
    if (!s.empty()) s += " ";
    s += std::string(OPC_names[cattr_opcode(c)]).substr(4);
    if (c->subop_h0) s += "/" + std::to_string(c->subop_h0);
    if (cattr_opcode(c) == OPC_ICONST || cattr_opcode(c) == OPC_LCONST) s += "=" + std::to_string((int64_t)c->constant);
  }
  return s;
}

struct Result {
  std::string b1;
  bool changed;
  bool joined;
};

Result run(const char *graph) {
  minfo *mi = bg_build(graph);
  uint32_t n_bb = mi->n_bb;
  std::string before = dump_block_graph(mi);
  EXPECT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  Result r;
  r.b1 = code_of(mi, 1);
  r.changed = dump_block_graph(mi) != before;
  r.joined = n_bb >= 5 && (mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(mi->n_code, live_code(mi)) << graph;
  EXPECT_EQ(check_block_graph(mi), "") << graph;
  bg_free(mi);
  return r;
}

struct IdiomCase {
  const char *name;
  const char *graph;  // B1 the test, B2 the fall-through arm, B3 the taken arm, B4 the join
  const char *b1;     // B1's code afterwards
  bool joined;
};

const IdiomCase kIdioms[] = {
    // x == 0 ? 1 : 0 as javac lays it out (ifne over the 1), and the branch-to-the-1 form.
    {"not_javac", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/3 B3\nB2: op:OPC_ICONST=1 goto B4\nB3: op:OPC_ICONST=0\n"
                  "B4: op:OPC_ISTORE/2 return\n",
     "ILOAD/1 IOP1/26 ISTORE/2 OTHERS", true},
    {"not_taken_one", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3\nB2: op:OPC_ICONST=0 goto B4\nB3: op:OPC_ICONST=1\n"
                      "B4: op:OPC_ISTORE/2 return\n",
     "ILOAD/1 IOP1/26 ISTORE/2 OTHERS", true},
    // x != 0 ? 1 : 0 is no logical not (nor any other idiom: it moves constants).
    {"not_equal_is_no_not", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3\nB2: op:OPC_ICONST=1 goto B4\nB3: op:OPC_ICONST=0\n"
                            "B4: op:OPC_ISTORE/2 return\n",
     "ILOAD/1 ICONST=0 ICONST=0 ICONST=1 ICMOVE_I/2 GOTO", false},
    // a < b ? b : a and a < b ? a : b (javac: if_icmpge over the first arm).
    {"int_max", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/2 goto B4\n"
                "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 ILOAD/2 IOP2/7 IRETURN", true},
    {"int_min", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/1 goto B4\n"
                "B3: op:OPC_ILOAD/2\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 ILOAD/2 IOP2/8 IRETURN", true},
    {"int_max_less", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/4 B3\nB2: op:OPC_ILOAD/1 goto B4\n"
                     "B3: op:OPC_ILOAD/2\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 ILOAD/2 IOP2/7 IRETURN", true},
    {"int_min_constant", "B1: op:OPC_ILOAD/1 op:OPC_ICONST=9 if:OPC_ICMP2/6 B3\nB2: op:OPC_ILOAD/1 goto B4\n"
                         "B3: op:OPC_ICONST=9\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 ICONST=9 IOP2/8 IRETURN", true},
    // if (a < b) m = b; else m = a;
    {"int_max_stored", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\n"
                       "B2: op:OPC_ILOAD/2 op:OPC_ISTORE/3 goto B4\nB3: op:OPC_ILOAD/1 op:OPC_ISTORE/3\n"
                       "B4: op:OPC_ILOAD/3 op:OPC_IRETURN\n",
     "ILOAD/1 ILOAD/2 IOP2/7 ISTORE/3 ILOAD/3 IRETURN", true},
    // x < 0 ? -x : x (the negate in B2) and x >= 0 ? x : -x (in B3).
    {"int_abs_negate_first", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/7 B3\nB2: op:OPC_ILOAD/1 op:OPC_IOP1/24 goto B4\n"
                             "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 IOP1/25 IRETURN", true},
    {"int_abs_negate_second", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/4 B3\nB2: op:OPC_ILOAD/1 goto B4\n"
                              "B3: op:OPC_ILOAD/1 op:OPC_IOP1/24\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 IOP1/25 IRETURN", true},
    {"int_abs_wrong_side", "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/4 B3\nB2: op:OPC_ILOAD/1 op:OPC_IOP1/24 goto B4\n"
                           "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\n",
     "ILOAD/1 ICMP1/4", false},
    // Longs: x < 0L ? -x : x with the 0 second, 0L > x ? -x : x with the 0 first, a < b ? b : a.
    {"long_abs_zero_second", "B1: op:OPC_LLOAD/1 op:OPC_LCONST=0 op:OPC_LCMP2 if:OPC_ICMP1/7 B3\n"
                             "B2: op:OPC_LLOAD/1 op:OPC_LOP1/24 goto B4\nB3: op:OPC_LLOAD/1\nB4: op:OPC_LRETURN\n",
     "LLOAD/1 LOP1/25 LRETURN", true},
    {"long_abs_zero_first", "B1: op:OPC_LCONST=0 op:OPC_LLOAD/1 op:OPC_LCMP2 if:OPC_ICMP1/5 B3\n"
                            "B2: op:OPC_LLOAD/1 op:OPC_LOP1/24 goto B4\nB3: op:OPC_LLOAD/1\nB4: op:OPC_LRETURN\n",
     "LLOAD/1 LOP1/25 LRETURN", true},
    {"long_max", "B1: op:OPC_LLOAD/1 op:OPC_LLOAD/3 op:OPC_LCMP2 if:OPC_ICMP1/7 B3\n"
                 "B2: op:OPC_LLOAD/3 goto B4\nB3: op:OPC_LLOAD/1\nB4: op:OPC_LRETURN\n",
     "LLOAD/1 LLOAD/3 LOP2/7 LRETURN", true},
    // Floats and doubles stay: abs and max/min differ from the source for -0.0 and NaN.
    {"float_abs_stays", "B1: op:OPC_FLOAD/1 op:OPC_FCONST=0 op:OPC_FCMP2/6 if:OPC_ICMP1/7 B3\n"
                        "B2: op:OPC_FLOAD/1 op:OPC_FOP1/24 goto B4\nB3: op:OPC_FLOAD/1\nB4: op:OPC_FRETURN\n",
     "FLOAD/1 FCONST FCMP2/6 ICMP1/7", false},
    {"float_max_g_stays", "B1: op:OPC_FLOAD/1 op:OPC_FLOAD/2 op:OPC_FCMP2/6 if:OPC_ICMP1/7 B3\n"
                          "B2: op:OPC_FLOAD/2 goto B4\nB3: op:OPC_FLOAD/1\nB4: op:OPC_FRETURN\n",
     "FLOAD/1 FLOAD/2 FCMP2/6 ICMP1/7", false},
    {"float_max_l_stays", "B1: op:OPC_FLOAD/1 op:OPC_FLOAD/2 op:OPC_FCMP2/4 if:OPC_ICMP1/5 B3\n"
                          "B2: op:OPC_FLOAD/1 goto B4\nB3: op:OPC_FLOAD/2\nB4: op:OPC_FRETURN\n",
     "FLOAD/1 FLOAD/2 FCMP2/4 ICMP1/5", false},
    {"double_abs_stays", "B1: op:OPC_DLOAD/1 op:OPC_DCONST=0 op:OPC_DCMP2/6 if:OPC_ICMP1/7 B3\n"
                         "B2: op:OPC_DLOAD/1 op:OPC_DOP1/24 goto B4\nB3: op:OPC_DLOAD/1\nB4: op:OPC_DRETURN\n",
     "DLOAD/1 DCONST DCMP2/6 ICMP1/7", false},
    {"double_min_stays", "B1: op:OPC_DLOAD/1 op:OPC_DLOAD/3 op:OPC_DCMP2/6 if:OPC_ICMP1/7 B3\n"
                         "B2: op:OPC_DLOAD/1 goto B4\nB3: op:OPC_DLOAD/3\nB4: op:OPC_DRETURN\n",
     "DLOAD/1 DLOAD/3 DCMP2/6 ICMP1/7", false},
    // Conditional moves: references by an int compare, ints with a store, a reference by a null
    // test (the implied null operand); long values stay.
    {"ref_cmove_int_compare", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ALOAD/3 goto B4\n"
                              "B3: op:OPC_ALOAD/4\nB4: op:OPC_ARETURN\n",
     "ILOAD/1 ILOAD/2 ALOAD/4 ALOAD/3 ACMOVE_I/7 GOTO", false},
    {"int_cmove_stored", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\n"
                         "B2: op:OPC_ICONST=1 op:OPC_ISTORE/5 goto B4\nB3: op:OPC_ICONST=2 op:OPC_ISTORE/5\n"
                         "B4: op:OPC_ILOAD/5 op:OPC_IRETURN\n",
     "ILOAD/1 ILOAD/2 ICONST=2 ICONST=1 ICMOVE_I/7 ISTORE/5 GOTO", false},
    {"ref_cmove_null_test", "B1: op:OPC_ALOAD/1 if:OPC_ACMP1/3 B3\nB2: op:OPC_ALOAD/2 goto B4\n"
                            "B3: op:OPC_ALOAD/1\nB4: op:OPC_ARETURN\n",
     "ALOAD/1 ACONST ALOAD/1 ALOAD/2 ACMOVE_A/3 GOTO", false},
    {"long_cmove_stays", "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_LLOAD/3 goto B4\n"
                         "B3: op:OPC_LLOAD/5\nB4: op:OPC_LRETURN\n",
     "ILOAD/1 ILOAD/2 ICMP2/7", false},
};

TEST(Idiom, Diamonds) {
  for (const IdiomCase &c : kIdioms) {
    SCOPED_TRACE(c.name);
    Result r = run(c.graph);
    EXPECT_EQ(r.b1, c.b1);
    EXPECT_EQ(r.joined, c.joined);
  }
}

TEST(Idiom, GoldenRewrites) {
  for (const char *name : {"not_javac", "int_max_stored", "long_abs_zero_first", "ref_cmove_null_test"}) {
    SCOPED_TRACE(name);
    const IdiomCase *c = nullptr;
    for (const IdiomCase &k : kIdioms)
      if (strcmp(k.name, name) == 0) c = &k;
    ASSERT_NE(c, nullptr);
    minfo *mi = bg_build(c->graph);
    ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
    std::string dump = dump_block_graph(mi);
    EXPECT_GOLDEN(std::string("idiom_") + name, dump);
    bg_free(mi);
  }
}

TEST(Idiom, JoinedTablesHoldWhatTheyNeed) {
  // A stored maximum joined with a four-attribute B4: B1 keeps its two loads, gains the maximum
  // and the store, then B4's four.
  minfo *mi = bg_build(
      "B1: op:OPC_IINC op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\n"
      "B2: op:OPC_ILOAD/2 op:OPC_ISTORE/3 goto B4\nB3: op:OPC_ILOAD/1 op:OPC_ISTORE/3\n"
      "B4: op:OPC_IINC op:OPC_ILOAD/3 op:OPC_POP op:OPC_IRETURN\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  bbattr *b1 = mi->bbattr[1];
  EXPECT_EQ(b1->n_cattr, 4u - 1 + 2 + 4);
  EXPECT_EQ(b1->cattr_capacity, b1->n_cattr);
  for (uint32_t i = 0; i < b1->n_cattr; i++) ASSERT_NE(b1->cattr[i], nullptr) << i;
  EXPECT_EQ(code_of(mi, 1), "IINC ILOAD/1 ILOAD/2 IOP2/7 ISTORE/3 IINC ILOAD/3 POP IRETURN");
  // The new store: pc -1, constant-in-field bit, the translator's oflags nibble.
  const cattr *st = b1->cattr[4];
  EXPECT_EQ(st->pc, -1);
  EXPECT_EQ(st->cflags, CF_CONST_OPERAND);
  EXPECT_EQ(st->oflags, OF_EXC_NIBBLE);
  EXPECT_EQ(mi->n_code, live_code(mi));
  bg_free(mi);
}

TEST(Idiom, JoinWithAThirdPredecessor) {
  // B5 reaches the join B4 as well: B1 goes on to B4, which stays.
  minfo *mi = bg_build(
      "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/2 goto B4\n"
      "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\nB5: op:OPC_ICONST=3 goto B4\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(code_of(mi, 1), "ILOAD/1 ILOAD/2 IOP2/7");
  EXPECT_EQ(mi->bbattr[1]->n_succ, 1u);
  EXPECT_EQ(mi->bbattr[1]->succ[0], 4);
  EXPECT_FALSE(mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(mi->bbattr[4]->n_pred, 2u);
  EXPECT_TRUE(mi->bbattr[2]->flags & BB_DELETED);
  EXPECT_TRUE(mi->bbattr[3]->flags & BB_DELETED);
  EXPECT_EQ(mi->n_code, live_code(mi));
  bg_free(mi);
}

TEST(Idiom, NotWithAThirdPredecessorIsRewrittenInPlace) {
  minfo *mi = bg_build(
      "B1: op:OPC_ILOAD/1 if:OPC_ICMP1/2 B3\nB2: op:OPC_ICONST=0 goto B4\nB3: op:OPC_ICONST=1\n"
      "B4: op:OPC_IRETURN\nB5: op:OPC_ICONST=3 goto B4\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(code_of(mi, 1), "ILOAD/1 IOP1/26");
  EXPECT_EQ(mi->bbattr[1]->succ[0], 2);
  EXPECT_EQ(code_of(mi, 2), "OTHERS OTHERS");
  EXPECT_EQ(code_of(mi, 3), "OTHERS");
  EXPECT_TRUE(cattr_is_nop(mi->bbattr[2]->cattr[1]));
  EXPECT_EQ(mi->bbattr[2]->succ[0], 3);
  EXPECT_EQ(mi->bbattr[4]->n_pred, 2u);
  EXPECT_FALSE(mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(check_block_graph(mi), "");
  bg_free(mi);
}

TEST(Idiom, JoinOutsideTheTryRegion) {
  // The diamond lies in a try range, the join does not: not joined.
  minfo *mi = bg_build(
      "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/2 goto B4\n"
      "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\nB5: op:OPC_ATHROW\neh B1 B4 -> B5\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(code_of(mi, 1), "ILOAD/1 ILOAD/2 IOP2/7");
  EXPECT_FALSE(mi->bbattr[4]->flags & BB_DELETED);
  EXPECT_EQ(mi->bbattr[1]->succ[0], 4);
  bg_free(mi);
}

TEST(Idiom, ArmsInAnotherTryRegionAreNoDiamond) {
  minfo *mi = bg_build(
      "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/2 goto B4\n"
      "B3: op:OPC_ILOAD/1\nB4: op:OPC_IRETURN\nB5: op:OPC_ATHROW\neh B2 B3 -> B5\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(code_of(mi, 1), "ILOAD/1 ILOAD/2 ICMP2/7");
  bg_free(mi);
}

TEST(Idiom, AJoinCanExposeAnotherDiamond) {
  // After the inner maximum joins B4 into B1, B1 ends in B4's branch: the abs diamond of B5..B7.
  minfo *mi = bg_build(
      "B1: op:OPC_ILOAD/1 op:OPC_ILOAD/2 if:OPC_ICMP2/7 B3\nB2: op:OPC_ILOAD/2 goto B4\n"
      "B3: op:OPC_ILOAD/1\nB4: op:OPC_ISTORE/3 op:OPC_ILOAD/3 if:OPC_ICMP1/7 B6\n"
      "B5: op:OPC_ILOAD/3 op:OPC_IOP1/24 goto B7\nB6: op:OPC_ILOAD/3\nB7: op:OPC_IRETURN\n");
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(code_of(mi, 1), "ILOAD/1 ILOAD/2 IOP2/7 ISTORE/3 ILOAD/3 IOP1/25 IRETURN");
  EXPECT_EQ(mi->n_code, live_code(mi));
  EXPECT_EQ(check_block_graph(mi), "");
  // A second walk finds nothing more.
  std::string once = dump_block_graph(mi);
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(dump_block_graph(mi), once);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Offers to the bytecode-level optimiser and the walk.

void set_option(const char *name, bool on) {
  if (on) {
    ASSERT_EQ(addOption(name, (int)strlen(name)), 1);
    return;
  }
  for (OptionRecord *bucket : hashTbl)
    for (OptionRecord *r = bucket; r; r = r->next)
      if (strcmp(r->name, name) == 0) r->active = 0;
}

// B1 and B3 end in switches, B3 is reached from B1 twice and from B2; B4 starts an and-chain
// (its second successor is one of B5's).
const char *kOffers =
    "B1: switch B2 B3 B3\nB2: switch B3 B4 B4\nB3: switch B4 B7 B7\nB4: if B7\nB5: if B7\nB6: fall\n"
    "B7: return\n";

TEST(IdiomWalk, OffersEachBlockOnce) {
  bg_test_environment();
  struct Case {
    const char *option;
    uint32_t flags;
    uint32_t switches, sceval;
  };
  const Case cases[] = {
      {nullptr, 0, 3, 1},
      {"NPSEUDOOP", 0, 0, 1},
      {"NSCEVAL", 0, 3, 0},
      {nullptr, MI_REDUCED_OPT, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option ? c.option : c.flags ? "reduced" : "none");
    if (c.option) set_option(c.option, true);
    minfo *mi = bg_build(kOffers);
    mi->flags |= c.flags;
    bcopt_offers = OfferLog{};
    ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
    EXPECT_EQ(bcopt_offers.switch_offers, c.switches);
    EXPECT_EQ(bcopt_offers.sceval_offers, c.sceval);
    if (c.sceval) {
      EXPECT_EQ(bcopt_offers.last_sceval_block, 4u);
    }
    EXPECT_EQ(mi->nlocals, 0u);  // nothing converted: no locals added
    bg_free(mi);
    if (c.option) set_option(c.option, false);
  }
}

TEST(IdiomWalk, ReachesHandlersAndSubroutines) {
  minfo *mi = bg_build(
      "B1: jsr B5\nB2: return\nB3: switch B2 B4\nB4: return\nB5: switch B6 B7\nB6: fall\nB7: ret\n"
      "eh B1 B2 -> B3\n");
  bcopt_offers = OfferLog{};
  ASSERT_EQ(bg_guarded([&] { check_and_replace_ideom_pattern(mi); }), 0);
  EXPECT_EQ(bcopt_offers.switch_offers, 2u);  // the handler's and the subroutine's
  bg_free(mi);
}

}  // namespace
