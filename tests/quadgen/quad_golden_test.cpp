// Quadruple listings of stack-form methods carried through register assignment, the constant
// table's seeding, quadruple generation and renumbering by type, compared with golden files
// (tests/quadgen/golden/quad_<name>.txt; ./test --update-golden rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "minfo.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_gen.h"
#include "quadgen/regalloc.h"
#include "quadgen/renumber_by_type.h"
#include "support/block_graph.h"
#include "support/stack_code.h"

namespace {

// Each table row becomes one method built from text and pushed through the quadruple stages in
// order, every stage working on the same minfo and relying on what the one before left there. The
// listing is taken twice, on either side of rnn, and both halves go into one text for a single
// comparison. A row is thus a complete test case, and its name also selects the golden file.
struct fixture {
  const char *name;
  sc_method method;
};

// The two numbers after the code are the stack depth and the local count, and arguments start at
// local 0 with long and double taking two. In call_arguments, (Object, J, I, F, Object) fills
// locals 0, 1-2, 3, 4 and 5, hence 6. The int_then_float_local row stores both types in local 0,
// which gives rnn a register to split.
const fixture kFixtures[] = {
    {"add", {"B1: return\nC1: iload 0; iload 1; iop2 1; ireturn\n", 2, 2, "(II)I"}},
    {"sum",
     {"B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
      "C1: iconst 0; istore 1; iconst 0; istore 2\n"
      "C2: iload 2; aload 0; arraylength; icmp2/0 B4 h0=7\n"
      "C3: iload 1; aload 0; iload 2; iaload 1; iop2 1; istore 1; iinc 2 h1=1; goto B2\n"
      "C4: iload 1; ireturn\n",
      3, 3, "([I)I"}},
    {"local_move", {"B1: return\nC1: iload 3; istore 5; return\n", 1, 6, "(IIII)V"}},
    {"lcmp_branch",
     {"B1: if B3\nB2: return\nB3: return\nC1: nop; lload 0; lload 2; lcmp2; icmp1 B3 h0=2\n", 4, 4, "(JJ)V"}},
    {"fcmp_branch",
     {"B1: if B3\nB2: return\nB3: return\nC1: fload 0; fload 1; fcmp2 1; icmp1 B3 h0=5\n", 2, 2, "(FF)V"}},
    {"long_double",
     {"B1: return\nC1: nop; lload 0; lconst -1; lop2 3; lconst 0; lop2 1; l2d; dload 2; dop2 3; dreturn\n", 4, 4,
      "(JD)D"}},
    {"float_two_twice", {"B1: return\nC1: fconst 0 c=-2; fconst 0 c=-2; fop2 1; freturn\n", 2, 0, "()F"}},
    {"rem_shift", {"B1: return\nC1: iload 0; iload 1; iop2 13; iload 1; iop2 14; ireturn\n", 3, 2, "(II)I"}},
    {"array_increment",
     {"B1: return\nC1: aload 0; iload 1; dup2; iaload 1; iconst 1; iop2 1; iastore 1; return\n", 4, 2, "([II)V"}},
    {"int_then_float_local",
     {"B1: return\nC1: iconst 1; istore 0; fconst 0; fstore 0; fload 0; freturn\n", 1, 1, "()F"}},
    {"static_synchronized", {"B1: return\nC1: iload 0; ireturn\n", 1, 1, "(I)I", 0x0028}},
    {"string_constant", {"B1: return\nC1: sconst 0; areturn\n", 1, 0, "()Ljava/lang/String;"}},
    {"call_arguments",
     {"B1: return\nC1: aload 0; lload 1; iload 3; fload 4; aload 5; vinvoke/3 0 nargs=6 h1=6; return\n", 6, 6,
      "(Ljava/lang/Object;JIFLjava/lang/Object;)V"}},
    {"handler",
     {"B1: fall\nB2: return\nB3: return\neh B1 B2 -> B3 type 0\nC1: iconst 0; istore 0\nC3: astore 0; return\n", 1, 1,
      "()V"}},
    {"loop_boolean",
     {"B1: fall\nB2: if B4\nB3: goto B2\nB4: return\n"
      "C1: iconst 1; istore 1\n"
      "C2: iload 1; icmp1 B4 h0=1\n"
      "C3: iload 1; iop1 48; istore 1; iinc 0 h1=-1; goto B2\n"
      "C4: return\n",
      1, 2, "(I)V"}},
};

TEST(QuadGolden, Fixtures) {
  for (const fixture &f : kFixtures) {
    SCOPED_TRACE(f.name);
    minfo *mi = sc_build(f.method);
    // A failed ASSERT leaves the whole test, so no later stage runs on a half-prepared method and
    // the remaining fixtures are skipped.
    ASSERT_EQ(method_regalloc(mi), 0u);
    set_stack_register_totals(mi);
    Initialize_const_table(mi);
    ASSERT_EQ(generate_quadruple(mi), 0);
    // Must be taken before rnn, which rewrites the register numbers in place.
    const std::string before = quad_dump_text(mi);
    ASSERT_EQ(rnn(mi), 0);
    const std::string text = before + "after renumbering by type:\n" + quad_dump_text(mi);
    // Checked apart from the golden text, so rewriting the golden files cannot make a leftover
    // marker pass.
    EXPECT_EQ(text.find("!stack"), std::string::npos) << "an attribute was not converted";
    // An empty result means a match; EXPECT lets the loop go on to the next fixture after a
    // mismatch.
    EXPECT_EQ(golden_compare(__FILE__, std::string("quad_") + f.name, text), "");
    sc_free(mi);
  }
}

}  // namespace
