// Local-variable characteristics (which variables hold the bytecode locals, which are short-lived
// compiler variables) and type splitting (a compiler variable used as a reference and as another
// type gets a new number for its reference occurrences).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/copypropa.h"
#include "host/options.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

struct Method {
  minfo *mi;
  dfinfo *df;
  explicit Method(const std::string &text, uint16_t locals) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    df = ref_new_dfinfo(mi, 0x10000);
    mi->dfinfo = df;
    mi->mb->nlocals = locals;
  }
  ~Method() { qt_free(mi); }
  std::string set(const uint64_t *s, uint32_t width) {
    std::string t = "{";
    for (uint32_t v = 0; v < width; v++)
      if (lvar_in_set(s, width, v)) t += (t.size() > 1 ? "," : "") + std::to_string(v);
    return t + "}";
  }
  std::string orig() { return set(df->orig_lvars, df->orig_lvars_width); }
  std::string shorts() { return set(df->short_lvars, df->short_lvars_width); }
};

// Locals 0 and 1 are parameters (entry copies in block 1, the second into variable 4 from argument
// 1); variables 0 .. 6.
const char *kEntry =
    "method Test.m(II)V static\nregisters 7\n"
    "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r4 i:arg(1,1)\n  IMOVE i:r6 i:r4\n  OTHERS/1\n";

TEST(LvarChars, WithoutALocalVariableMap) {
  Method m(kEntry, 3);
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.df->orig_lvars_width, 7u);
  EXPECT_EQ(m.orig(), "{0,1,2,4}");  // 0 .. min(W, a)-1 and the entry copies' destinations
  EXPECT_EQ(m.shorts(), "{1,2,3,5,6}");  // all from the base 0, less the entry copies'
  m.mi->short_lvar_base = 3;
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.shorts(), "{3,5,6}");
}

TEST(LvarChars, ThroughTheLocalVariableMap) {
  Method m(kEntry, 3);
  m.mi->short_lvar_base = 3;
  Initialize_lvar_characteristics(m.mi, m.df);  // the previous short set {3,5,6}
  // Bytecode local k is variable map[k] now (negative: gone).
  uint32_t map[7] = {0, 2, uint32_t(-1), 5, 6, 3, 1};
  m.mi->lvar_map = map;
  m.mi->lvar_map_count = 7;
  m.df->flags |= DF_LVAR_MAP;
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.orig(), "{0,2,4}");         // map[0..2] and the entry copy into 4
  EXPECT_EQ(m.shorts(), "{3,5,6}");       // the entries the previous set holds (4 is an entry copy)
  // A map shorter than the variables serves the bytecode locals but not the short set.
  m.mi->lvar_map_count = 3;
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.orig(), "{0,2,4}");
  EXPECT_EQ(m.shorts(), "{3,5,6}");
  // NSHRINKLVAR saved by the request: the map is not consulted.
  crinfo cr{};
  cr.options[1] = 1u << 5;
  m.mi->crinfo = &cr;
  m.mi->lvar_map_count = 7;
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.orig(), "{0,1,2,4}");
  m.mi->crinfo = nullptr;
}

TEST(LvarChars, NoVariables) {
  Method m("method Test.m()V static\nregisters 0\nB1: return\n  OTHERS/1\n", 0);
  Initialize_lvar_characteristics(m.mi, m.df);
  EXPECT_EQ(m.df->orig_lvars_width, 0u);
  EXPECT_EQ(m.df->short_lvars, nullptr);
  EXPECT_EQ(m.df->short_lvars_width, 0u);
}

// ---- Type splitting ----

// A compiler variable `v` (above the two bytecode locals) used as an int and as the reference first
// source of a move (the property-0x1 opcode), among `w` variables.
std::string mixed(int w, int v) {
  const std::string r = "r" + std::to_string(v);
  return "method Test.m(I)I static\nregisters " + std::to_string(w) + "\n"
         "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IOP2 sub=OPB_ADD i:" + r + " i:r0 i:#1\n"
         "  IMOVE i:r1 i:" + r + "\n"
         "B2: return\n  NEW a:" + r + "\n  AMOVE a:r1 a:" + r + "\n  IRETURN ret i:r0\n";
}

std::string quads(minfo *mi) {
  std::string s;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) s += quad_dump_attr(mi, mi->bbattr[b]->cattr[i]) + "\n";
  return s;
}

TEST(TypeSplitting, AMixedCompilerVariableSplits) {
  Method m(mixed(8, 5), 2);
  EXPECT_EQ(rename_local_variables(m.mi, m.df), 1);
  EXPECT_EQ(m.mi->nlocals, 9);
  EXPECT_TRUE(m.df->flags & DF_WANT_COPYPROPA);
  EXPECT_FALSE(m.df->flags & DF_IN_PROGRESS);
  EXPECT_EQ(quads(m.mi),
            "pc=-1 ILOCALCOPY/5 sub=0,0 n1 of cf=0  i:r0 i:arg(0,0) -\n"
            "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r5 i:r0 i:#1\n"
            "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:r5 -\n"
            "pc=-1 NEW/0 sub=0,0 n0 of cf=0  a:r8 - - class ?\n"
            "pc=-1 AMOVE/0 sub=0,0 n1 of cf=0  a:r1 a:r8 -\n"
            "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n");
}

TEST(TypeSplitting, WhatIsNotSplit) {
  {
    SCOPED_TRACE("58 variables");
    Method m(mixed(58, 5), 2);
    EXPECT_EQ(rename_local_variables(m.mi, m.df), 0);
    EXPECT_EQ(m.mi->nlocals, 58);
  }
  {
    SCOPED_TRACE("a bytecode local");
    Method m(mixed(8, 1), 2);
    EXPECT_EQ(rename_local_variables(m.mi, m.df), 0);
  }
  {
    SCOPED_TRACE("mixed types, but never the reference source of a move");
    Method m("method Test.m(I)I static\nregisters 8\n"
             "B1: return\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IOP2 sub=OPB_ADD i:r5 i:r0 i:#1\n"
             "  NEW a:r5\n  NULLCHECK - a:r5\n  IRETURN ret i:r0\n",
             2);
    EXPECT_EQ(rename_local_variables(m.mi, m.df), 0);
    EXPECT_FALSE(m.df->flags & DF_WANT_COPYPROPA);
  }
  {
    SCOPED_TRACE("switched off");
    bg_test_environment();
    setCompileOptions(const_cast<char *>("NRENAMING"));
    Method m(mixed(8, 5), 2);
    EXPECT_EQ(rename_local_variables(m.mi, m.df), 0);
    for (OptionRecord *bucket : hashTbl)
      for (OptionRecord *r = bucket; r; r = r->next)
        if (std::string(r->name) == "NRENAMING") r->active = 0;
  }
}

TEST(TypeSplitting, FiftySevenVariablesSplitOnce) {
  // Two splittable variables among 57: the first gets 57, and the split stops there (58 would
  // leave the one-word sets).
  const std::string text =
      "method Test.m(I)I static\nregisters 57\n"
      "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  IOP2 sub=OPB_ADD i:r5 i:r0 i:#1\n  IOP2 sub=OPB_ADD i:r6 i:r5 i:#1\n"
      "  IMOVE i:r1 i:r6\n"
      "B2: return\n  NEW a:r5\n  AMOVE a:r1 a:r5\n  NEW a:r6\n  AMOVE a:r1 a:r6\n  IRETURN ret i:r0\n";
  Method m(text, 2);
  EXPECT_EQ(rename_local_variables(m.mi, m.df), 1);
  EXPECT_EQ(m.mi->nlocals, 58);
  const std::string q = quads(m.mi);
  EXPECT_NE(q.find("NEW/0 sub=0,0 n0 of cf=0  a:r57 - -"), std::string::npos) << q;
  EXPECT_NE(q.find("NEW/0 sub=0,0 n0 of cf=0  a:r6 - -"), std::string::npos) << q;
}

}  // namespace
