// Commoning: the scoring rows, block weights, masks and movable sets as tables; placements as
// goldens of the quadruples before and after a run; the guards of the faults the pass mends
// (loads that raise are not hoisted, temporaries past 0xFFFE fail the run, a failed block rewrite
// fails the pass); the off switch.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "bbattr.h"
#include "dataflow.h"
#include "host/class_utils.h"
#include "minfo.h"
#include "opc_tables.h"
#include "op_codes.h"
#include "qopt/commoning.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/random_segments.h"
#include "support/quad_text.h"
#include "vmrecords.h"

using namespace commoning;

namespace {

const char *const kHeader = "method Test.f(II)I static\nregisters 16\n";

struct Ran {
  minfo *mi;
  std::string before, after;
  int result;
};

Ran run(const std::string &text, void (*prepare)(minfo *) = nullptr) {
  minfo *mi = qt_build(text);
  if (prepare) prepare(mi);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  Ran r{mi, qt_blocks(mi), "", 0};
  r.result = dataflow_Q_commoning(mi, df);
  r.after = qt_blocks(mi);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  EXPECT_EQ(check_block_graph(mi), "");
  return r;
}

void golden(const char *name, const std::string &text, void (*prepare)(minfo *) = nullptr) {
  Ran r = run(text, prepare);
  EXPECT_EQ(r.result, 0);
  EXPECT_GOLDEN(name, "---- before\n" + r.before + "---- after\n" + r.after);
  qt_free(r.mi);
}

COMMONING_EXPR expr(int8_t cls, int8_t type, int16_t opcode, int16_t subop, uint16_t flags, int w, int pw = 0) {
  COMMONING_EXPR e;
  memset(&e, 0, sizeof e);
  e.cls = cls, e.type = type, e.opcode = opcode, e.subop = subop, e.flags = flags;
  e.weight = w, e.putweight = pw;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Scoring.

TEST(CommoningTable, ScoringRows) {
  ginfo g;
  memset(&g, 0, sizeof g);
  for (int t = 1; t <= 8; t++) g.minscore[t] = 2;
  struct Row {
    COMMONING_EXPR e;
    uint32_t specialize;
    int32_t score;
  } rows[] = {
      // 2.0, 2.25 (both registers), 2.7 (int), 2.16 (arithmetic): kept.
      {expr(EC_ARITH, 1, OPC_IOP2, OPB_ADD, 0, 2), 0, 2},
      // 2.0, 2.25, no type factor, 1.8 (long), 1.44: below the minimum.
      {expr(EC_ARITH, 3, OPC_LOP2, OPB_ADD, 0, 2), 0, 0},
      // A multiplication counts twice: 4.0, 4.5, 5.4, 4.32.
      {expr(EC_ARITH, 1, OPC_IOP2, OPB_MUL, 0, 2), 0, 4},
      // One occurrence: 1, dropped unless a specialised int or reference field.
      {expr(EC_FIELD, 1, OPC_IGETFIELD, 0x11, EF_OP2_CONST, 1), 0, 0},
      {expr(EC_FIELD, 1, OPC_IGETFIELD, 0x11, EF_OP2_CONST, 1), 1, 1},
      {expr(EC_STATIC, 4, OPC_DGETSTATIC, 0x17, 0xC000, 1), 1, 0},
      // A store and a load of one field: weight + putweight; 2.0 * 1.2.
      {expr(EC_FIELD, 1, OPC_IGETFIELD, 0x11, EF_OP2_CONST, 1, 1), 0, 2},
      // A type test: 2 * 1.5 = 3, * 1.125 (both registers? op2 is a class: no), * 1.2 = 3.6.
      {expr(EC_TYPE, 1, OPC_INSTANCEOF, 0, EF_OP2_CONST, 2), 0, 3},
      // A reference: * 4/3.
      {expr(EC_FIELD, 2, OPC_AGETFIELD, 0x18, EF_OP2_CONST, 3), 0, 4},
  };
  for (auto &r : rows) {
    g.specialize = r.specialize;
    score_expr(&g, &r.e);
    EXPECT_EQ(r.e.score, r.score) << "opcode " << r.e.opcode << " specialize " << r.specialize;
  }
}

TEST(CommoningTable, IdentityIgnoresTypeAndElementKindsMerge) {
  // An int-array load of sub-operation 6 and one of 10 are one expression.
  EXPECT_EQ(array_elem_kind(OPC_IALOAD, 6, true), 10);
  EXPECT_EQ(array_elem_kind(OPC_IALOAD, 10, true), 10);
  EXPECT_EQ(array_elem_kind(OPC_IASTORE, 3, false), 3);
  COMMONING_EXPR a = expr(EC_ARITH, 1, OPC_IOP2, OPB_ADD, 0, 1), b = a;
  a.op1 = b.op1 = 3, a.op2 = b.op2 = 4;
  b.type = 8;
  a.hash = expr_key(&a), b.hash = expr_key(&b);
  EXPECT_TRUE(same_expr(&a, &b));
  b.op2 = 5;
  b.hash = expr_key(&b);
  EXPECT_FALSE(same_expr(&a, &b));
}

TEST(CommoningTable, SortIsStableByScoreThenFirstOperand) {
  COMMONING_EXPR a = expr(EC_ARITH, 1, OPC_IOP2, 1, 0, 1), b = a, c = a;
  a.score = 5, a.op1 = 9;
  b.score = 5, b.op1 = 2;
  c.score = 7, c.op1 = 100;
  EXPECT_LT(comp_expr(&c, &a), 0);
  EXPECT_LT(comp_expr(&b, &a), 0);
  EXPECT_GT(comp_expr(&a, &b), 0);
  b.op1 = 9;
  EXPECT_EQ(comp_expr(&a, &b), 0);
}

// An independent form of the field hash: pairs of signed characters, folded, then mixed.
uint16_t reference_hash(const std::string &name, const std::string &sig) {
  auto h = [](const std::string &s) {
    uint32_t v = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
      const int c1 = (signed char)s[i], c2 = i + 1 < s.size() ? (signed char)s[i + 1] : 0;
      v += uint32_t(c1 * 128 + c2);
    }
    return uint32_t(int32_t(v) >> 5) ^ v;
  };
  const std::string codes = "JIZBSCFDL[";
  const size_t at = codes.find(sig[0]);
  const uint32_t code = at == std::string::npos ? 10 : uint32_t(at);
  const uint32_t hn = h(name), hs = h(sig);
  return uint16_t(((hn ^ hs ^ (hn >> 16) ^ (hs >> 16)) & ~15u) | code);
}

TEST(CommoningTable, FieldHash) {
  const char *const cases[][2] = {{"count", "I"},     {"next", "LCommoning$Node;"}, {"x", "D"},
                                  {"val", "J"},       {"flag", "Z"},                {"b", "B"},
                                  {"ch", "C"},        {"s", "S"},                   {"f", "F"},
                                  {"arr", "[I"},      {"\xe9t\xe9", "I"},           {"", "I"}};
  for (auto &c : cases) EXPECT_EQ(field_hash(c[0], c[1]), reference_hash(c[0], c[1])) << c[0];
  EXPECT_EQ(field_hash("count", "I") & 15, 1);
  EXPECT_EQ(field_hash("flag", "Z") & 15, 2);
}

TEST(CommoningTable, MemoryKindMasks) {
  ginfo g;
  memset(&g, 0, sizeof g);
  struct Row {
    COMMONING_EXPR e;
    uint64_t mask;
  } rows[] = {
      {expr(EC_FIELD, 1, OPC_IGETFIELD, 0x1231, 0, 1), 1u << 1},
      {expr(EC_FIELD, 2, OPC_AGETFIELD, 0x123a, 0, 1), 0},
      {expr(EC_STATIC, 1, OPC_IGETSTATIC, 0x1231, 0, 1), 1u << 11},
      {expr(EC_STATIC, 2, OPC_AGETSTATIC, 0x123a, 0, 1), 1u << 10},
      {expr(EC_ARRAY, 1, OPC_IALOAD, 1, 0, 1), 1u << 21},
      {expr(EC_ARRAY, 1, OPC_IALOAD, 3, 0, 1), (1u << 22) | (1u << 23)},
      {expr(EC_ARRAY, 1, OPC_IALOAD, 10, 0, 1), 1u << 23},
      {expr(EC_ARRAY, 2, OPC_AALOAD, 9, 0, 1), (1u << 28) | (1u << 29)},
      {expr(EC_ARRAY, 7, OPC_TARGETTYPELOAD, 4, 0, 1), 0},
      {expr(EC_ARITH, 1, OPC_IOP2, 1, 0, 1), 0},
  };
  for (auto &r : rows) EXPECT_EQ(CreateOneExpressionMask(&r.e, &g), r.mask) << r.e.opcode << " " << r.e.subop;
}

TEST(CommoningTable, MovableSets) {
  jit_quadruple_initialize();
  ginfo g;
  memset(&g, 0, sizeof g);
  g.reg_words = 1;
  uint64_t none[1] = {0}, tested[1] = {1u << 3};
  struct Row {
    int16_t opcode;
    int8_t cls;
    unsigned exc;
    bool cost, movable;
    const uint64_t *tested;
  } rows[] = {
      {OPC_IOP2, EC_ARITH, 15, false, true, none},
      {OPC_IOP2, EC_ARITH, 3, false, false, none},  // may raise
      {OPC_IGETFIELD, EC_FIELD, 15, false, false, none},
      {OPC_IALOAD, EC_ARRAY, 15, true, false, none},
      // A length dereferences its array: never movable, with or without the filter.
      {OPC_ARRAYLENGTH, EC_UNARY, 15, false, false, none},
      {OPC_ARRAYLENGTH, EC_UNARY, 15, true, false, none},
      {OPC_INSTANCEOF, EC_TYPE, 15, true, true, none},
      {OPC_I2L, EC_UNARY, 15, true, true, tested},
  };
  for (auto &r : rows) {
    g.nexpr = 1;
    COMMONING_EXPR e = expr(r.cls, 1, r.opcode, 0, EF_OP2_CONST, 2);
    e.op1 = 3;
    e.templ.word0 = uint8_t(r.opcode);
    e.templ.oflags = uint16_t(r.exc << 12);
    g.exprs = &e;
    g.cost_benefit = r.cost;
    EXPECT_EQ(CreateMovableMaskFallthrough(nullptr, &g, r.tested, none) != 0, r.movable)
        << OPC_names[r.opcode] << " cost " << r.cost;
  }
}

// ---------------------------------------------------------------------------------------------
// Block weights.

TEST(CommoningWeights, ByLoopDepthAndRarity) {
  minfo *mi = qt_build(std::string(kHeader) + "B1: fall\n  IMOVE i:r1 i:#0\nB2: return\n  IRETURN ret i:r1\n");
  bbattr *bb = mi->bbattr[1];
  lattr levels[9];
  lattr *table[9];
  memset(levels, 0, sizeof levels);
  for (int k = 0; k < 9; k++) table[k] = &levels[k];
  linfo li;
  memset(&li, 0, sizeof li);
  li.level = table;
  linfo *loops[1] = {&li};
  linfo **saved = mi->linfo;
  mi->linfo = loops;
  struct Row {
    uint32_t flags, flags2, loop_flags;
    int16_t n_level, level_index;
    bool header, rare;
    int32_t weight;
  } rows[] = {
      {0, 0, 0, 0, 0, false, false, 1},
      {0, BB2_RARE, 0, 0, 0, false, true, 0},
      {BB_LOOP, 0, 0, 3, 0, false, false, 343},
      {BB_LOOP, 0, 0, 3, 0, true, false, 49},
      {BB_LOOP, 0, LI_FLAT, 3, 0, false, false, 7},
      {BB_LOOP, 0, 0, 6, 0, false, false, 16807},
      {BB_LOOP, BB2_RARE, 0, 5, 0, false, true, 2401},
  };
  for (auto &r : rows) {
    int16_t cache[4];
    InitMagnitudeBB(cache, sizeof cache);
    EXPECT_EQ(cache[1], -1);
    bb->flags = r.flags;
    bb->flags2 = r.flags2;
    bb->loop_index = 0;
    bb->level_index = r.level_index;
    li.flags = r.loop_flags;
    li.n_level = r.n_level;
    levels[0].header = r.header ? bb : nullptr;
    EXPECT_EQ(GetMagnitudeBB(mi, cache, bb), r.weight) << r.n_level << (r.header ? " header" : "");
    EXPECT_EQ(cache[1], r.weight);
  }
  mi->linfo = saved;
  bb->flags = bb->flags2 = 0;
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Placement.

TEST(CommoningGolden, OneBlockSavesThenReuses) {
  // x := a * b; y := a * b: the first computes into the temporary, the second copies it; a
  // redefinition of a ends it (the third stays).
  golden("commoning_one_block", std::string(kHeader) +
                                    "B1: return\n"
                                    "  IOP2 sub=3 i:r2 i:r0 i:r1\n"
                                    "  IOP2 sub=3 i:r3 i:r0 i:r1\n"
                                    "  IOP2 sub=1 i:r0 i:r0 i:#1\n"
                                    "  IOP2 sub=3 i:r4 i:r0 i:r1\n"
                                    "  IOP2 sub=1 i:r5 i:r2 i:r3\n"
                                    "  IOP2 sub=1 i:r5 i:r5 i:r4\n"
                                    "  IRETURN ret i:r5\n");
}

const char *const kDoWhile =
    "B1: fall\n"
    "  IMOVE i:r5 i:#0\n"
    "B2: if B2\n"
    "%BODY%"
    "  IOP2 sub=1 i:r5 i:r5 i:#1\n"
    "  ICMP2 sub=7 - i:r5 i:r1 ->B2\n"
    "B3: return\n"
    "  IRETURN ret i:r7\n"
    "loop\n"
    "level B2 header=B2 entry=B2 exits=B2 pre=B1\n";

std::string do_while(const std::string &body) {
  std::string s = kDoWhile;
  s.replace(s.find("%BODY%"), 6, body);
  return std::string(kHeader) + s;
}

TEST(CommoningGolden, LoopInvariantMovesToThePreEntryBlock) {
  // r0 * r1 twice in the body (a loop header weighs 1): computed once before the loop.
  golden("commoning_invariant", do_while("  IOP2 sub=3 i:r6 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"
                                         "  IOP2 sub=3 i:r9 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r9\n"));
}

FieldBlock g_field{nullptr, "I", "x", 0, 0, 0, 16};

void set_field(minfo *mi) {
  for (uint32_t b = 1; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      if (cattr_opcode(q) == OPC_IGETFIELD || cattr_opcode(q) == OPC_IPUTFIELD) q->ref = uint64_t(&g_field);
    }
}

TEST(CommoningGolden, InvariantFieldLoadThatCannotRaiseMoves) {
  golden("commoning_field_moves", do_while("  IGETFIELD i:r6 a:r8\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"), set_field);
}

TEST(CommoningMend, ALoadThatMayRaiseIsNotHoisted) {
  // The same loop with the load's own null check folded into it (exception kind 0xd): nothing is
  // placed in the pre-entry block, and the body keeps its load.
  Ran r = run(do_while("  IGETFIELD od i:r6 a:r8\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"), set_field);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.after, r.before);
  qt_free(r.mi);
}

TEST(CommoningHazard, NoElementLoadAheadOfTheArraysNullCheck) {
  // a[2] of an invariant array in a loop, its bounds check gone: the element load names the base,
  // which the null check of a does not kill, yet nothing moves above the check.
  Ran r = run(do_while("  NULLCHECK - a:r4\n  BASELOAD e:r10 a:r4 i:#16\n  IALOAD sub=1 i:r12 e:r10 l:#8\n"
                       "  IOP2 sub=1 i:r7 i:r7 i:r12\n  IALOAD sub=1 i:r13 e:r10 l:#8\n  IOP2 sub=1 i:r7 i:r7 i:r13\n"));
  EXPECT_EQ(r.result, 0);
  const size_t b2 = r.after.find("B2:");
  ASSERT_NE(b2, std::string::npos);
  EXPECT_EQ(r.after.substr(0, b2).find("IALOAD"), std::string::npos) << r.after;
  qt_free(r.mi);
}

TEST(CommoningGolden, StoreThenLoadReadsTheStoredValue) {
  // o.x := v; ... := o.x: the stored value is saved into the temporary, the load copies it.
  golden("commoning_store_load", std::string(kHeader) +
                                     "B1: return\n"
                                     "  IPUTFIELD - a:r8 i:r2\n"
                                     "  IGETFIELD i:r3 a:r8\n"
                                     "  IGETFIELD i:r4 a:r8\n"
                                     "  IOP2 sub=1 i:r5 i:r3 i:r4\n"
                                     "  IRETURN ret i:r5\n",
         set_field);
}

TEST(CommoningGolden, CallKillsFieldLoads) {
  // An unknown call between two loads of o.x: both stay.
  Ran r = run(std::string(kHeader) +
                  "B1: return\n"
                  "  IGETFIELD i:r3 a:r8\n"
                  "  VINVOKE/1 - - w0=0x80000000\n"
                  "  IGETFIELD i:r4 a:r8\n"
                  "  IOP2 sub=1 i:r5 i:r3 i:r4\n"
                  "  IRETURN ret i:r5\n",
              set_field);
  EXPECT_EQ(r.after, r.before);
  qt_free(r.mi);
}

// ---------------------------------------------------------------------------------------------
// Specialised loads: a field load that no store since the method's entry killed is marked, and
// recorded against the argument its object came from (a static field as such).

FieldBlock g_static{nullptr, "I", "s", ACC_STATIC, 0, 0, 0};

void set_fields_and_statics(minfo *mi) {
  set_field(mi);
  for (uint32_t b = 1; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      if (cattr_opcode(q) == OPC_IGETSTATIC || cattr_opcode(q) == OPC_IPUTSTATIC) q->ref = uint64_t(&g_static);
    }
}

int marked(const bbattr *bb, uint32_t i) { return (bb->cattr[i]->word0 & CA_FIELD_SPECIALISED) != 0; }

TEST(CommoningSpecialise, LoadsUnkilledSinceTheEntryAreMarkedAndRecorded) {
  // B1 loads o.x (o the first argument), p.x and S; B3 stores o.x and S on one path; B4 loads
  // all three again: only the loads of B1 are unkilled on every path from the entry.
  const std::string text =
      "method Test.g(Ljava/lang/Object;Ljava/lang/Object;I)I static args=3\nregisters 16\n"
      "B1: if B4\n"
      "  ALOCALCOPY a:r8 a:arg(0,0)\n  ALOCALCOPY a:r9 a:arg(1,1)\n"
      "  IGETFIELD i:r3 a:r8\n  IGETFIELD i:r4 a:r9\n  IGETSTATIC i:r5 -\n"
      "  ICMP2 sub=2 - i:r2 i:#0 ->B4\n"
      "B2: fall\n"
      "  IPUTFIELD - a:r8 i:r2\n  IPUTSTATIC - i:r2\n"
      "B3: fall\n"
      "  IOP2 sub=1 i:r6 i:r3 i:r4\n"
      "B4: return\n"
      "  IGETFIELD i:r10 a:r8\n  IGETFIELD i:r11 a:r9\n  IGETSTATIC i:r12 -\n"
      "  IOP2 sub=1 i:r6 i:r10 i:r11\n  IOP2 sub=1 i:r6 i:r6 i:r12\n  IOP2 sub=1 i:r6 i:r6 i:r5\n"
      "  IRETURN ret i:r6\n";
  Ran r = run(text, set_fields_and_statics);
  ASSERT_EQ(r.result, 0);
  // The loads of B1 are marked; those the walk left or placed in B3 and B4 are not.
  for (uint32_t b = 1; b <= 4; b++) {
    int loads = 0, marks = 0;
    const bbattr *bb = r.mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (opc_info_quadruple[cattr_opcode(bb->cattr[i])] & (OPI_FIELD_LOAD | OPI_STATIC_LOAD)) loads++, marks += marked(bb, i);
    EXPECT_EQ(marks, b == 1 ? 3 : 0) << "B" << b << "\n" << r.after;
    if (b == 1) {
      EXPECT_EQ(loads, 3) << r.after;
    }
  }
  // o.x against argument slot 0 and S against slot 0 as a static; p.x came from an argument too
  // (slot 1).
  auto **lists = static_cast<spec_info_entry **>(r.mi->specialized_info);
  ASSERT_NE(lists, nullptr);
  int field0 = 0, static0 = 0, field1 = 0;
  for (const spec_info_entry *e = lists[0]; e; e = e->next) {
    field0 += e->kind == SPEC_INSTANCE_FIELD && e->value == &g_field;
    static0 += e->kind == SPEC_STATIC_FIELD && e->value == &g_static;
  }
  for (const spec_info_entry *e = lists[1]; e; e = e->next) field1 += e->kind == SPEC_INSTANCE_FIELD && e->value == &g_field;
  EXPECT_EQ(field0, 1);
  EXPECT_EQ(static0, 1);
  EXPECT_EQ(field1, 1);
  qt_free(r.mi);
}

TEST(CommoningSpecialise, AStoreInTheFirstBlockEndsIt) {
  // The first block stores S before its loop: the loop reads the stored value and no load is
  // marked. Without the store the loop's load, moved before the loop, is.
  for (bool store : {true, false}) {
    const std::string body = "  IGETSTATIC i:r6 -\n  IOP2 sub=1 i:r7 i:r7 i:r6\n";
    std::string text = do_while(body);
    if (store) text.replace(text.find("  IMOVE i:r5 i:#0\n"), 0, "  IPUTSTATIC - i:r1\n");
    Ran r = run(text, set_fields_and_statics);
    ASSERT_EQ(r.result, 0);
    int loads = 0, marks = 0;
    for (uint32_t b = 1; b < r.mi->n_bb; b++)
      for (uint32_t i = 0; i < r.mi->bbattr[b]->n_cattr; i++)
        if (cattr_opcode(r.mi->bbattr[b]->cattr[i]) == OPC_IGETSTATIC) loads++, marks += marked(r.mi->bbattr[b], i);
    EXPECT_EQ(loads, store ? 0 : 1) << r.after;
    EXPECT_EQ(marks, store ? 0 : 1) << "store " << store << "\n" << r.after;
    qt_free(r.mi);
  }
}

TEST(CommoningSpecialise, NotWithTheSavedImpactOption) {
  // With NQIMPACT saved and no specialisation record asking for it, nothing is marked.
  static crinfo request;
  memset(&request, 0, sizeof request);
  request.options[1] = 1u << 2;  // the saved NQIMPACT bit
  Ran r = run(do_while("  IGETSTATIC i:r6 -\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"),
              [](minfo *mi) {
                set_fields_and_statics(mi);
                mi->crinfo = &request;
              });
  ASSERT_EQ(r.result, 0);
  for (uint32_t b = 1; b < r.mi->n_bb; b++)
    for (uint32_t i = 0; i < r.mi->bbattr[b]->n_cattr; i++) EXPECT_FALSE(marked(r.mi->bbattr[b], i)) << r.after;
  EXPECT_EQ(r.mi->specialized_info, nullptr);
  qt_free(r.mi);
}

// ---------------------------------------------------------------------------------------------
// The full optimisation level, where the run's cost-benefit switch is on.

crinfo g_request;

void full_level(minfo *mi) {
  memset(&g_request, 0, sizeof g_request);
  g_request.optlevel = CR_LEVEL_FULL;
  mi->crinfo = &g_request;
}

const char *const kArmLoop =
    "B1: fall\n"
    "  IMOVE i:r5 i:#0\n"
    "B2: if B4\n"
    "  ICMP2 sub=2 - i:r3 i:#0 ->B4\n"
    "B3: fall\n"
    "  IOP2 sub=3 i:r6 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"
    "  IOP2 sub=3 i:r9 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r9\n"
    "B4: if B2\n"
    "  IOP2 sub=1 i:r5 i:r5 i:#1\n"
    "  ICMP2 sub=7 - i:r5 i:r1 ->B2\n"
    "B5: return\n"
    "  IRETURN ret i:r7\n"
    "loop\n"
    "level B2 B3 B4 header=B2 entry=B2 exits=B4 pre=B1\n";

void quick_level(minfo *mi) {
  full_level(mi);
  g_request.optlevel = CR_LEVEL_QUICK;
}

// A product on one arm of a loop body with unhinted branches: the header runs twice per entry and
// the arm once, and the cheapest cut covering the arm (the header's edge into it) costs as much as
// the arm itself, so nothing moves.
TEST(CommoningCostBenefit, ArmOfALoopBodyStays) {
  golden("commoning_cost_arm", std::string(kHeader) + kArmLoop, full_level);
}

// The same loop with its latch's back edge expected taken: the header runs eight times per entry
// and the arm four, so one product on the edge into the loop (weight 1) beats the arm's four; the
// product moves to the pre-entry block and both occurrences read its temporary.
const char *const kArmLoopHinted =
    "B1: fall\n"
    "  IMOVE i:r5 i:#0\n"
    "B2: if B4\n"
    "  ICMP2 sub=2 - i:r3 i:#0 ->B4\n"
    "B3: fall\n"
    "  IOP2 sub=3 i:r6 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r6\n"
    "  IOP2 sub=3 i:r9 i:r0 i:r1\n  IOP2 sub=1 i:r7 i:r7 i:r9\n"
    "B4: if B2 taken flags2=0x8000\n"
    "  IOP2 sub=1 i:r5 i:r5 i:#1\n"
    "  ICMP2 sub=7 - i:r5 i:r1 ->B2\n"
    "B5: return\n"
    "  IRETURN ret i:r7\n"
    "loop\n"
    "level B2 B3 B4 header=B2 entry=B2 exits=B4 pre=B1\n";

TEST(CommoningCostBenefit, HotArmMovesToThePreEntryBlock) {
  golden("commoning_cost_hot_arm", std::string(kHeader) + kArmLoopHinted, full_level);
  // Without the filter the equations leave the product on its arm.
  bg_set_option("NQCOMMONING_COSTBENEFIT", true);
  Ran off = run(std::string(kHeader) + kArmLoopHinted, full_level);
  bg_set_option("NQCOMMONING_COSTBENEFIT", false);
  const size_t b2 = off.after.find("B2:");
  ASSERT_NE(b2, std::string::npos);
  EXPECT_EQ(off.after.substr(0, b2).find("IOP2"), std::string::npos) << off.after;
  qt_free(off.mi);
}

TEST(CommoningCostBenefit, CandidateFilterByOpcodeNumberAndScore) {
  ginfo g;
  memset(&g, 0, sizeof g);
  dfinfo df;
  memset(&df, 0, sizeof df);
  g.df = &df;
  COMMONING_EXPR table[kMaxExpr];
  g.exprs = table;
  struct Row {
    int16_t opcode;
    int number, score;
    bool kept;
  } rows[] = {
      {OPC_IOP2, 40, 2, true},         {OPC_DOP2, 0, 50, false},       {OPC_INSTANCEOF, 0, 50, false},
      {OPC_AALOAD, 15, 16, true},      {OPC_AALOAD, 16, 16, false},    {OPC_AALOAD, 15, 15, false},
      {OPC_IGETFIELD, 29, 8, true},    {OPC_IGETFIELD, 30, 8, false},  {OPC_IGETFIELD, 29, 7, false},
      {OPC_FGETFIELD, 16, 5, true},    {OPC_FGETFIELD, 17, 5, false},  {OPC_AGETSTATIC, 61, 5, true},
      {OPC_AGETFIELD, 62, 5, false},   {OPC_AGETFIELD, 61, 4, false},  {OPC_IALOAD, 4, 10, true},
      {OPC_IALOAD, 5, 10, false},      {OPC_IGETSTATIC, 4, 9, false},  {OPC_LGETSTATIC, 17, 13, true},
      {OPC_LGETSTATIC, 17, 12, false}, {OPC_ARRAYLENGTH, 50, 1, true},
  };
  for (const Row &r : rows) {
    table[r.number] = expr(EC_ARITH, 1, r.opcode, 0, 0, 2);
    table[r.number].score = r.score;
    bool seen = false;
    EXPECT_EQ(cost_candidate_kept(&g, r.number, &seen, true), r.kept)
        << "opcode " << r.opcode << " number " << r.number << " score " << r.score;
  }
  // With many quadruples and the array-length mark, only the first length met, numbered up to 9.
  df.flags |= DF_ARRAY_LENGTHS;
  table[9] = expr(EC_UNARY, 1, OPC_ARRAYLENGTH, 0, 0, 2);
  table[10] = table[9];
  bool seen = false;
  EXPECT_FALSE(cost_candidate_kept(&g, 10, &seen, true));
  EXPECT_FALSE(cost_candidate_kept(&g, 9, &seen, true));
  seen = false;
  EXPECT_TRUE(cost_candidate_kept(&g, 9, &seen, true));
  seen = false;
  EXPECT_TRUE(cost_candidate_kept(&g, 10, &seen, false));
}

TEST(CommoningCostBenefit, NoEffectAtLevelTwoOrWithTheOption) {
  Ran on = run(std::string(kHeader) + kArmLoopHinted, full_level);
  Ran quick = run(std::string(kHeader) + kArmLoopHinted, quick_level);
  bg_set_option("NQCOMMONING_COSTBENEFIT", true);
  Ran off = run(std::string(kHeader) + kArmLoopHinted, full_level);
  bg_set_option("NQCOMMONING_COSTBENEFIT", false);
  EXPECT_EQ(quick.after, off.after);
  EXPECT_NE(on.after, off.after);
  qt_free(on.mi);
  qt_free(quick.mi);
  qt_free(off.mi);
}

// ---------------------------------------------------------------------------------------------
// Semantics on random programs: arithmetic over a few registers (some redefined, divisions that
// may raise), element loads and stores of two arrays through their base and scaled index, size
// checks, diamonds, counted loops and try ranges; before and after the pass, the plain run gives
// the same result, exception, observations and stored elements.

struct Gen {
  std::mt19937 rng;
  std::string text = {};
  int next_block = 1;
  int r(int n) { return int(rng() % unsigned(n)); }
  std::string reg(int k) { return "i:r" + std::to_string(k); }

  std::string element() {
    const std::string arr = r(2) ? "a:r4" : "a:r5";
    std::string index = r(3) ? reg(2 + r(2)) : "i:#" + std::to_string(r(6));
    std::string s;
    if (r(3)) s += "  ARRAYLENGTH i:r8 " + arr + "\n  SIZECHECK o2 a:none " + index + " i:r8\n";
    if (index[2] == '#') {
      s += "  IMOVE i:r13 " + index + "\n";
      index = "i:r13";
    }
    s += "  BASELOAD e:r10 " + arr + " i:#16\n  LOP15 sub=OPB_USHL l:r11 " + index + " i:#2\n";
    if (r(4) == 0) s += "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n";
    else s += "  IALOAD sub=1 i:r12 e:r10 l:r11\n  IOP2 sub=1 i:r7 i:r7 i:r12\n";
    return s;
  }
  std::string arith() {
    static const int ops[] = {1, 2, 3, 4, 5, 6, 14};
    const std::string a = reg(r(4)), b = r(3) ? reg(r(4)) : "i:#" + std::to_string(r(5));
    return "  IOP2 sub=" + std::to_string(ops[r(7)]) + " i:r12 " + a + " " + b + "\n  IOP2 sub=1 i:r7 i:r7 i:r12\n";
  }
  std::string body() {
    std::string s;
    const int n = 1 + r(4);
    for (int k = 0; k < n; k++) {
      switch (r(9)) {
        case 0: s += "  IOP2 sub=" + std::to_string(r(2) ? 1 : 2) + " i:r2 i:r2 i:#1\n"; break;
        case 1: s += "  IOP2 sub=4 i:r3 i:r1 i:#" + std::to_string(1 + r(9)) + "\n"; break;
        case 2: s += "  IOP2 sub=12 o3 i:r12 i:r7 " + reg(r(4)) + "\n  IOP2 sub=1 i:r7 i:r7 i:r12\n"; break;
        case 3: case 4: case 5: s += arith(); break;
        default: s += element(); break;
      }
    }
    return s;
  }
  std::string block(const std::string &term, const std::string &code) {
    return "B" + std::to_string(next_block++) + ": " + term + "\n" + code;
  }
  std::string program() { return random_segment_program(*this, kHeader, false); }
};

// The plain runs of `before` and `mi` agree for 24 inputs.
void expect_same_runs(minfo *before, minfo *mi, const std::string &after) {
  for (uint64_t n : {uint64_t(0), uint64_t(3), uint64_t(9), uint64_t(15)})
    for (uint64_t k : {uint64_t(0), uint64_t(2), uint64_t(7), uint64_t(13), uint64_t(0x3f), ~uint64_t(0)}) {
      const QsResult want = qs_eval(before, {n, k}, 20000);
      const QsResult got = qs_eval(mi, {n, k}, 20000);
      ASSERT_TRUE(want.ok) << want.error;
      ASSERT_TRUE(got.ok) << got.error << "\n" << after;
      EXPECT_EQ(got.exception, want.exception) << "n=" << n << " k=" << k << "\n" << after;
      EXPECT_EQ(got.ret, want.ret) << "n=" << n << " k=" << k << "\n" << after;
      EXPECT_EQ(got.trace, want.trace) << "n=" << n << " k=" << k;
      EXPECT_EQ(got.memory, want.memory) << "n=" << n << " k=" << k << "\n" << after;
    }
}

TEST(CommoningProperty, RandomProgramsKeepTheirMeaning) {
  int reused = 0;
  for (unsigned seed = 1; seed <= 200; seed++) {
    Gen g{std::mt19937(seed)};
    const std::string text = g.program();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *before = qt_build(text);
    // Odd seeds at the full level (these shapes have no loop records, so the cost-benefit filter
    // stays off; the loop shapes below are its own).
    minfo *mi = qt_build(text);
    if (seed & 1) full_level(mi);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    ASSERT_EQ(dataflow_Q_commoning(mi, df), 0);
    mi->crinfo = nullptr;
    EXPECT_EQ(check_block_graph(mi), "");
    const std::string after = qt_blocks(mi);
    if (after != qt_blocks(before)) reused++;
    expect_same_runs(before, mi, after);
    qt_free(before);
    qt_free(mi);
  }
  EXPECT_GT(reused, 100);  // the pass did change most of them
}

// Loops for the cost-benefit filter: the entry block, a loop header with random code branching
// over an arm (its branch hinted either way or not at all), the arm, a latch counting r14 up to a
// bound with its back edge hinted taken or not hinted, and the return; the loop record names the
// three loop blocks. A second loop of the same shape follows in half of the programs.
std::string hot_loop_program(Gen &g) {
  g.text = kHeader;
  g.text += g.block("fall",
                    "  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(1,1)\n"
                    "  IOP2 sub=4 i:r6 i:r0 i:#15\n  NEWARRAY/0 sub=10 o3 a:r4 i:r6\n  NEWARRAY/0 sub=10 o3 a:r5 i:#6\n"
                    "  IMOVE i:r7 i:#0\n  IOP2 sub=4 i:r2 i:r1 i:#7\n  IOP2 sub=15 i:r3 i:r1 i:#3\n");
  std::string loops;
  static const char *const hints[] = {"", " taken flags2=0x8000", " nottaken flags2=0x8000"};
  const int nloops = 1 + g.r(2);
  for (int l = 0; l < nloops; l++) {
    const int pre = g.next_block;
    g.text += g.block("fall", "  IMOVE i:r14 i:#0\n");
    const int h = g.next_block, arm = h + 1, latch = h + 2;
    g.text += g.block(std::string("if B") + std::to_string(latch) + hints[g.r(3)],
                      g.body() + "  ICMP2 sub=6 - i:r1 i:#" + std::to_string(g.r(16)) + " ->B" + std::to_string(latch) + "\n");
    std::string a = g.body();
    for (int k = g.r(3); k > 0; k--) a += g.body();
    g.text += g.block("fall", a);
    g.text += g.block(std::string("if B") + std::to_string(h) + (g.r(3) ? " taken flags2=0x8000" : ""),
                      g.body() + "  IOP2 sub=1 i:r14 i:r14 i:#1\n  ICMP2 sub=4 - i:r14 i:#" +
                          std::to_string(1 + g.r(12)) + " ->B" + std::to_string(h) + "\n");
    loops += "loop\nlevel B" + std::to_string(h) + " B" + std::to_string(arm) + " B" + std::to_string(latch) +
             " header=B" + std::to_string(h) + " entry=B" + std::to_string(h) + " exits=B" + std::to_string(latch) +
             " pre=B" + std::to_string(pre) + "\n";
  }
  g.text += g.block("return", "  IRETURN ret i:r7\n");
  return g.text + loops;
}

TEST(CommoningProperty, CostBenefitPlacementsKeepTheMeaning) {
  int moved = 0;
  for (unsigned seed = 1; seed <= 200; seed++) {
    Gen g{std::mt19937(seed)};
    const std::string text = hot_loop_program(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *before = qt_build(text);
    minfo *mi = qt_build(text);
    full_level(mi);
    ASSERT_EQ(dataflow_Q_commoning(mi, ref_new_pass_dfinfo(mi)), 0);
    mi->crinfo = nullptr;
    EXPECT_EQ(check_block_graph(mi), "");
    const std::string after = qt_blocks(mi);
    minfo *plain = qt_build(text);
    full_level(plain);
    bg_set_option("NQCOMMONING_COSTBENEFIT", true);
    ASSERT_EQ(dataflow_Q_commoning(plain, ref_new_pass_dfinfo(plain)), 0);
    bg_set_option("NQCOMMONING_COSTBENEFIT", false);
    if (qt_blocks(plain) != after) moved++;
    expect_same_runs(before, mi, after);
    qt_free(before);
    qt_free(mi);
    qt_free(plain);
  }
  EXPECT_GT(moved, 100);  // the filter placed computations in most of them
}

// Loops for delayed stores: an element of r5 whose base and index the entry block sets up is
// stored, loaded and stored again in the loops' blocks among arithmetic, remainders that may
// raise, accesses of other elements of r5 and redefinitions of r2; some loops lie in a try range
// whose handler returns -1. The stored elements are compared with the plain run's.
std::string put_loop_program(Gen &g) {
  auto body = [&g]() {
    std::string s;
    for (int k = 1 + g.r(4); k > 0; k--) {
      switch (g.r(16)) {
        case 0: case 1: case 2: case 3: s += "  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n"; break;
        case 4: s += "  IASTORE sub=1 - [e:r10 l:r11 i:r0]\n"; break;
        case 5: case 6: s += "  IALOAD sub=1 i:r12 e:r10 l:r11\n  IOP2 sub=1 i:r7 i:r7 i:r12\n"; break;
        case 7: case 8: s += g.arith(); break;
        case 9: s += "  IOP2 sub=12 o3 i:r12 i:r7 i:r2\n  IOP2 sub=1 i:r7 i:r7 i:r12\n"; break;
        case 10: case 11: {
          s += "  BASELOAD e:r8 a:r5 i:#16\n  IMOVE i:r6 i:#" + std::to_string(g.r(6)) +
               "\n  LOP15 sub=OPB_USHL l:r9 i:r6 i:#2\n";
          s += g.r(2) ? "  IASTORE sub=1 - [e:r8 l:r9 i:r0]\n" : "  IALOAD sub=1 i:r12 e:r8 l:r9\n  IOP2 sub=1 i:r7 i:r7 i:r12\n";
          break;
        }
        case 12: s += "  IOP2 sub=1 i:r2 i:r2 i:#1\n"; break;
        default: s += "  IOP2 sub=1 i:r7 i:r7 i:r1\n"; break;
      }
    }
    return s;
  };
  g.text = kHeader;
  g.text += g.block("fall",
                    "  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(1,1)\n"
                    "  NEWARRAY/0 sub=10 o3 a:r5 i:#6\n  IMOVE i:r7 i:#0\n  IOP2 sub=4 i:r2 i:r1 i:#7\n  IOP2 sub=15 i:r3 i:r1 i:#3\n"
                    "  IMOVE i:r13 i:#" + std::to_string(g.r(6)) + "\n  BASELOAD e:r10 a:r5 i:#16\n"
                    "  LOP15 sub=OPB_USHL l:r11 i:r13 i:#2\n");
  std::string loops, eh;
  static const char *const hints[] = {"", " taken flags2=0x8000", " nottaken flags2=0x8000"};
  for (int l = 1 + g.r(2); l > 0; l--) {
    const int pre = g.next_block;
    g.text += g.block("fall", "  IMOVE i:r14 i:#0\n" + body());
    const int h = g.next_block, latch = h + 2;
    g.text += g.block(std::string("if B") + std::to_string(latch) + hints[g.r(3)],
                      body() + "  ICMP2 sub=6 - i:r1 i:#" + std::to_string(g.r(16)) + " ->B" + std::to_string(latch) + "\n");
    g.text += g.block("fall", body());
    g.text += g.block(std::string("if B") + std::to_string(h) + (g.r(2) ? " taken flags2=0x8000" : ""),
                      body() + "  IOP2 sub=1 i:r14 i:r14 i:#1\n  ICMP2 sub=4 - i:r14 i:#" +
                          std::to_string(1 + g.r(6)) + " ->B" + std::to_string(h) + "\n");
    g.text += g.block("fall", body());
    loops += "loop\nlevel B" + std::to_string(h) + " B" + std::to_string(h + 1) + " B" + std::to_string(latch) +
             " header=B" + std::to_string(h) + " entry=B" + std::to_string(h) + " exits=B" + std::to_string(latch) +
             " pre=B" + std::to_string(pre) + "\n";
    if (g.r(3) == 0) eh += "eh B" + std::to_string(h) + " B" + std::to_string(g.next_block) + " -> HANDLER\n";
  }
  g.text += g.block("return", "  IRETURN ret i:r7\n");
  if (!eh.empty()) {
    const std::string h = "B" + std::to_string(g.next_block);
    g.text += g.block("return", "  IRETURN ret i:#-1\n");
    for (size_t at; (at = eh.find("HANDLER")) != std::string::npos;) eh.replace(at, 7, h);
  }
  return g.text + eh + loops;
}

TEST(CommoningProperty, DelayedStoresKeepTheMeaning) {
  int delayed = 0;
  for (unsigned seed = 1; seed <= 300; seed++) {
    Gen g{std::mt19937(seed)};
    const std::string text = put_loop_program(g);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *before = qt_build(text);
    minfo *mi = qt_build(text);
    if (seed & 1) full_level(mi);
    ASSERT_EQ(dataflow_Q_commoning(mi, ref_new_pass_dfinfo(mi)), 0);
    mi->crinfo = nullptr;
    EXPECT_EQ(check_block_graph(mi), "");
    const std::string after = qt_blocks(mi);
    minfo *plain = qt_build(text);
    if (seed & 1) full_level(plain);
    bg_set_option("NQCOMMONING_PUT", true);
    ASSERT_EQ(dataflow_Q_commoning(plain, ref_new_pass_dfinfo(plain)), 0);
    bg_set_option("NQCOMMONING_PUT", false);
    plain->crinfo = nullptr;
    if (qt_blocks(plain) != after) delayed++;
    expect_same_runs(before, mi, after);
    expect_same_runs(before, plain, qt_blocks(plain));
    qt_free(before);
    qt_free(mi);
    qt_free(plain);
  }
  EXPECT_GT(delayed, 20);  // stores were delayed in many of them
}

TEST(CommoningGolden, StoresOverwrittenOnEveryPathAreWrittenBackOnce) {
  // a[k] := x, then a[k] := x + 1 on one arm and a[k] := y on the other, nothing reading memory
  // before the return: the first store, overwritten on both paths before anything can observe
  // it, only puts its value into the temporary; each arm's store stays where it is.
  const std::string setup =
      "  NEWARRAY/0 sub=10 o3 a:r4 i:#6\n  BASELOAD e:r10 a:r4 i:#16\n  IMOVE i:r13 i:#3\n"
      "  LOP15 sub=OPB_USHL l:r11 i:r13 i:#2\n";
  golden("commoning_put_join", std::string(kHeader) +
                                   "B1: if B3\n" + setup +
                                   "  IASTORE sub=1 - [e:r10 l:r11 i:r0]\n  ICMP2 sub=2 - i:r1 i:#0 ->B3\n"
                                   "B2: goto B4\n"
                                   "  IOP2 sub=1 i:r7 i:r0 i:#1\n  IASTORE sub=1 - [e:r10 l:r11 i:r7]\n  GOTO ->B4\n"
                                   "B3: fall\n"
                                   "  IASTORE sub=1 - [e:r10 l:r11 i:r1]\n"
                                   "B4: return\n"
                                   "  IRETURN ret i:r7\n");
}

// ---------------------------------------------------------------------------------------------
// Failures and the switch.

TEST(CommoningMend, TemporariesPastTheLimitFailTheRun) {
  auto at_limit = [](minfo *mi) { mi->nlocals = 65533; };
  // Two temporaries: 65533 and 65534 fit.
  const std::string two = std::string(kHeader) +
                          "B1: return\n"
                          "  IOP2 sub=3 i:r2 i:r0 i:r1\n  IOP2 sub=3 i:r3 i:r0 i:r1\n"
                          "  IOP2 sub=2 i:r4 i:r0 i:r1\n  IOP2 sub=2 i:r6 i:r0 i:r1\n"
                          "  IRETURN ret i:r5\n";
  Ran r = run(two, at_limit);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.mi->nlocals, 65535);
  qt_free(r.mi);
  // A third would be 65535: the run fails.
  r = run(std::string(kHeader) +
              "B1: return\n"
              "  IOP2 sub=3 i:r2 i:r0 i:r1\n  IOP2 sub=3 i:r3 i:r0 i:r1\n"
              "  IOP2 sub=2 i:r4 i:r0 i:r1\n  IOP2 sub=2 i:r6 i:r0 i:r1\n"
              "  IOP2 sub=4 i:r4 i:r0 i:r1\n  IOP2 sub=4 i:r6 i:r0 i:r1\n"
              "  IRETURN ret i:r5\n",
          at_limit);
  EXPECT_EQ(r.result, 1);
  qt_free(r.mi);
}

TEST(CommoningMend, AFailedRewriteFailsThePass) {
  commoning_execute_hook = [](minfo *, ginfo *, bbattr *) { return 1; };
  Ran r = run(std::string(kHeader) + "B1: return\n  IOP2 sub=3 i:r2 i:r0 i:r1\n  IOP2 sub=3 i:r3 i:r0 i:r1\n  IRETURN ret i:r3\n");
  commoning_execute_hook = nullptr;
  EXPECT_EQ(r.result, 1);
  qt_free(r.mi);
}

TEST(CommoningSwitch, OffChangesNothing) {
  bg_set_option("NQCOMMONING", true);
  Ran r = run(std::string(kHeader) + "B1: return\n  IOP2 sub=3 i:r2 i:r0 i:r1\n  IOP2 sub=3 i:r3 i:r0 i:r1\n  IRETURN ret i:r3\n");
  EXPECT_EQ(r.result, 0);
  bg_set_option("NQCOMMONING", false);
  EXPECT_EQ(r.after, r.before);
  qt_free(r.mi);
}

}  // namespace
