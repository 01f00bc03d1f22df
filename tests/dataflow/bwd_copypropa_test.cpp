// Backward copy propagation: t := a + b; x := t becomes x := a + b; t := x when nothing between
// reads t or touches x; the barriers (subroutine calls, quadruples that may raise inside a try
// range, null checks among them) and the cases that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/copypropa.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

// Runs backward copy propagation over small methods, one per table row. The quadruples of a row
// become block B2 of a three-block method, and B2 is dumped before and after the pass. A row with
// a wanted text expects that dump, a request for dead store removal and chains marked stale; a row
// with none expects the same dump as before and neither flag. The stale flag is cleared right
// before the pass, so what is read afterwards is the pass's own doing.
struct Row {
  const char *what;
  std::string code;  // the quadruples of B2 (B1 copies the parameters into r0 .. r3)
  std::string want;  // B2 afterwards, one line per quadruple ("" = unchanged)
  bool in_try = false;
};

// Splits the row's code at each ';' into one quadruple line of B2. B3 serves as the target of the
// JSR row and as the handler of the try rows, so it exists in every method.
std::string method(const Row &r) {
  std::string s =
      "method Test.m(IIII)I static\nregisters 10\n"
      "B1: fall\n  ILOCALCOPY/5 i:r0 i:arg(0,0)\n  ILOCALCOPY/5 i:r1 i:arg(1,1)\n  ILOCALCOPY/5 i:r2 i:arg(2,2)\n"
      "  ILOCALCOPY/5 a:r3 a:arg(3,3)\n"
      "B2: return\n";
  size_t at = 0;
  // The last piece has no ';' after it: end becomes the length, at goes one past it, and the loop
  // stops.
  while (at <= r.code.size()) {
    size_t end = r.code.find(';', at);
    if (end == std::string::npos) end = r.code.size();
    s += "  " + r.code.substr(at, end - at) + "\n";
    at = end + 1;
  }
  s += "B3: return\n  IRETURN ret i:r0\n";
  if (r.in_try) s += "eh B2 B3 -> B3\n";
  return s;
}

// Slots marked removed are dumped too, so a row that wants no change also notices a quadruple
// turned into a NOP.
std::string block(minfo *mi, uint32_t id) {
  std::string s;
  for (uint32_t i = 0; i < mi->bbattr[id]->n_cattr; i++) s += quad_dump_attr(mi, mi->bbattr[id]->cattr[i]) + "\n";
  return s;
}

void check(const std::vector<Row> &rows) {
  jit_quadruple_initialize();
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    minfo *mi = qt_build(method(r));
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    mi->dfinfo = df;
    Initialize_lvar_characteristics(mi, df);
    // Taken after the variable set-up, so a difference from the later dump can only come from the
    // pass.
    const std::string before = block(mi, 2);
    mi->flags &= ~MI_UD_STALE;
    EXPECT_EQ(dataflow_Q_bwd_copypropa(mi, df), 0);
    const std::string after = block(mi, 2);
    // An unchanged block must also leave the chains valid and ask for no dead store removal;
    // otherwise later passes would do needless work.
    if (r.want.empty()) {
      EXPECT_EQ(after, before);
      EXPECT_FALSE(df->flags & DF_WANT_DEADSTORE);
      EXPECT_FALSE(mi->flags & MI_UD_STALE);
    } else {
      EXPECT_EQ(after, r.want);
      EXPECT_TRUE(df->flags & DF_WANT_DEADSTORE);
      EXPECT_TRUE(mi->flags & MI_UD_STALE);
    }
    // Holds for both kinds of row: the pass must clear its in-progress mark even when it finds
    // nothing to do.
    EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
    qt_free(mi);
  }
}

TEST(BwdCopypropa, Rows) {
  // In the first row r7 = r0 + r1; r4 = r7 turns into r4 = r0 + r1; r7 = r4. The reversed move
  // keeps r7 correct for a later reader, and dropping it is left to dead store removal.
  check({
      {"t := a + b; x := t", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IMOVE i:r4 i:r7;IRETURN ret i:r4",
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r4 i:r0 i:r1\n"
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r7 i:r4 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r4 -\n"},
      {"y := t reads t: nothing", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IMOVE i:r5 i:r7;IMOVE i:r4 i:r7;"
                                  "IOP2 sub=OPB_ADD i:r6 i:r4 i:r5;IRETURN ret i:r6",
       ""},
      {"x written in between: nothing", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IMOVE i:r4 i:#1;IMOVE i:r4 i:r7;IRETURN ret i:r4",
       ""},
      {"x read in between: nothing", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IMOVE i:r5 i:r4;IMOVE i:r4 i:r7;"
                                     "IOP2 sub=OPB_ADD i:r6 i:r4 i:r5;IRETURN ret i:r6",
       ""},
      {"a division in between, outside try ranges",
       "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IOP2 sub=OPB_DIV o3 i:r5 i:r0 i:r2;IMOVE i:r4 i:r7;"
       "IOP2 sub=OPB_ADD i:r6 i:r4 i:r5;IRETURN ret i:r6",
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r4 i:r0 i:r1\n"
       "pc=-1 IOP2/0 sub=OPB_DIV,0 n2 o3 cf=0  i:r5 i:r0 i:r2\n"
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r7 i:r4 -\n"
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r6 i:r4 i:r5\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r6 -\n"},
      {"a division in between, in a try range: nothing",
       "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;IOP2 sub=OPB_DIV o3 i:r5 i:r0 i:r2;IMOVE i:r4 i:r7;"
       "IOP2 sub=OPB_ADD i:r6 i:r4 i:r5;IRETURN ret i:r6",
       "", true},
      {"a null check in between, in a try range: nothing (a handler sees x)",
       "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;NULLCHECK - a:r3;IMOVE i:r4 i:r7;IRETURN ret i:r4", "", true},
      {"a subroutine call in between: nothing", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;JSR a:r8 ->B3;IMOVE i:r4 i:r7;IRETURN ret i:r4",
       ""},
      {"a conversion is retargeted like any definition", "I2L l:r7 i:r0;LMOVE l:r4 l:r7;IRETURN ret i:r0",
       "pc=-1 I2L/0 sub=0,0 n1 of cf=0  l:r4 i:r0 -\n"
       "pc=-1 LMOVE/0 sub=0,0 n1 of cf=0  l:r7 l:r4 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a move between types is never recorded", "IOP2 sub=OPB_ADD i:r7 i:r0 i:r1;I2L l:r4 i:r7;IRETURN ret i:r0", ""},
      {"the pair of a division with remainder is never retargeted",
       "DIV_REM o3 i:r7 i:r0 i:r1;IMOVE i:r4 i:r8;IRETURN ret i:r4", ""},
  });
}

}  // namespace
