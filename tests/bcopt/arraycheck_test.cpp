// The array bound-check elimination on hand-built methods, run after the null check that collects
// its local sets: which accesses each rule marks, joins, the multiword form, the stack on the
// frame or in the pool, range annotations, the load and increment swap, and the mends: handler
// entries, offsets that do not fit a byte, stores through OPC_STLD, parts that are not iterated,
// and the diagnostic on standard error.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "bcopt/arraycheck.h"
#include "bcopt/nullcheck.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "minfo.h"
#include "support/bc_graph.h"

namespace {

// The null check's first step collects the sets the array check needs.
int arraycheck(BcGraph &g) {
  g.df->flags |= BCDF_NULLCHECK_ON | BCDF_ENABLED;
  g.run([&] { return dataflow_nullcheck(g.mi, g.df); });
  return g.run([&] { return dataflow_arraycheck(g.mi, g.df); });
}

std::string marks(const BcGraph &g) { return bc_marks(g.mi, TM_ARRAY_INDEX_TESTED); }

// Code of one access: a load of a[i + off] (slot 1 the array, slot 2 the index) and a pop; or of
// a[k] for a constant k.
std::string at(int off) {
  std::string s = " op:OPC_ALOAD/1 op:OPC_ILOAD/2";
  if (off) s += " op:OPC_ICONST=" + std::to_string(off) + " op:OPC_IOP2/1";
  return s + " op:OPC_IALOAD op:OPC_POP";
}
std::string at_const(int k) { return " op:OPC_ALOAD/1 op:OPC_ICONST=" + std::to_string(k) + " op:OPC_IALOAD op:OPC_POP"; }

TEST(ArrayCheck, Rows) {
  struct {
    const char *what;
    std::string text;
    const char *marks;
  } rows[] = {
      {"two stores a[i] = 0, a[i] = 1",
       "B1: op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_ICONST=0 op:OPC_IASTORE op:OPC_ALOAD/1 op:OPC_ILOAD/2 "
       "op:OPC_ICONST=1 op:OPC_IASTORE\nB2: return",
       "B1#7"},
      {"after a[i - 1] and a[i + 2]: a[i], a[i + 1], not a[i + 3]",
       "B1:" + at(-1) + at(2) + at(0) + at(1) + at(3) + "\nB2: return", "B1#14 B1#20"},
      {"after a[5]: a[3] and a[5], not a[6]",
       "B1:" + at_const(5) + at_const(3) + at_const(5) + at_const(6) + "\nB2: return", "B1#6 B1#10"},
      {"a new array of length 10: a[9], not a[10]",
       "B1: op:OPC_ICONST=10 op:OPC_NEWARRAY op:OPC_ASTORE/1" + at_const(9) + at_const(10) + "\nB2: return",
       "B1#5"},
      {"a[i], i++, a[i]", "B1:" + at(0) + " op:OPC_IINC/2" + at(0) + "\nB2: return", ""},
      {"a[i], a := b, a[i]", "B1:" + at(0) + " op:OPC_ALOAD/3 op:OPC_ASTORE/1" + at(0) + "\nB2: return", ""},
      {"a[5], a := b, a[3]", "B1:" + at_const(5) + " op:OPC_ALOAD/3 op:OPC_ASTORE/1" + at_const(3) + "\nB2: return",
       ""},
      {"a pair holds into the next block", "B1:" + at(0) + "\nB2:" + at(0) + "\nB3: return", "B2#2"},
      {"a pair at a join: the intersection of the intervals",
       "B1: op:OPC_ILOAD/4 if:OPC_ICMP1/2 B3\nB2:" + at(0) + at(2) + " goto B4\nB3:" + at(1) + at(3) +
           "\nB4:" + at(1) + at(2) + at(0) + " return",
       "B4#4 B4#10"},
      {"a pair on one edge only",
       "B1: op:OPC_ILOAD/4 if:OPC_ICMP1/2 B3\nB2:" + at(0) + " goto B4\nB3: fall\nB4:" + at(0) + " return", ""},
      {"the largest known index at a join is the smaller",
       "B1: op:OPC_ILOAD/4 if:OPC_ICMP1/2 B3\nB2:" + at_const(5) + " goto B4\nB3:" + at_const(7) + "\nB4:" +
           at_const(6) + at_const(5) + " return",
       "B4#6"},
      // Offsets: a sum that a byte cannot hold is no pair; sums that fit add up.
      {"a[i + 1000] proves nothing of a[i + 127]", "B1:" + at(1000) + at(127) + "\nB2: return", ""},
      {"a[(i + 100) - 50] after a[i + 50]",
       "B1:" + at(50) +
           " op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_ICONST=100 op:OPC_IOP2/1 op:OPC_ICONST=50 op:OPC_IOP2/2 "
           "op:OPC_IALOAD op:OPC_POP\nB2: return",
       "B1#12"},
      {"a[(i + 100) + 100] is no pair",
       "B1: op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_ICONST=100 op:OPC_IOP2/1 op:OPC_ICONST=100 op:OPC_IOP2/1 "
       "op:OPC_IALOAD op:OPC_POP op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_ICONST=-56 op:OPC_IOP2/1 op:OPC_IALOAD "
       "op:OPC_POP\nB2: return",
       ""},
      // A store through OPC_STLD into the array local kills its facts.
      {"a[5], a := b through OPC_STLD, a[3]",
       "B1:" + at_const(5) + " op:OPC_ALOAD/3 op:OPC_STLD/1 op:OPC_POP" + at_const(3) + "\nB2: return", ""},
      {"a[i], i := through OPC_STLD, a[i]",
       "B1:" + at(0) + " op:OPC_ILOAD/4 op:OPC_STLD/2 op:OPC_POP" + at(0) + "\nB2: return", ""},
      // A new array still on the stack, indexed by a constant.
      {"new int[4][3] and [4]",
       "B1: op:OPC_ICONST=4 op:OPC_NEWARRAY op:OPC_ICONST=3 op:OPC_IALOAD op:OPC_POP op:OPC_ICONST=4 "
       "op:OPC_NEWARRAY op:OPC_ICONST=4 op:OPC_IALOAD op:OPC_POP" + at_const(0) + at_const(0) + "\nB2: return",
       "B1#3 B1#16"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    BcGraph g(r.text, 4, 5, true);
    for (uint32_t b = 1; b + 1 < g.mi->n_bb; b++)
      for (uint32_t i = 0; i < g.block(b)->n_cattr; i++)
        if (cattr_opcode(g.at(b, i)) == OPC_IINC) g.at(b, i)->subop_h1 = 1;
    arraycheck(g);
    EXPECT_EQ(marks(g), r.marks);
  }
}

// The same with the stack in the scratch pool: 65 items.
TEST(ArrayCheck, LargeStack) {
  BcGraph g("B1:" + at(-1) + at(2) + at(0) + "\nB2: return", 65, 5, true);
  arraycheck(g);
  EXPECT_EQ(marks(g), "B1#14");
}

// More than 64 array locals: only the marks of new arrays still on the stack.
TEST(ArrayCheck, ManyArrayLocals) {
  std::string text = "B1:";
  for (int s = 1; s <= 65; s++) text += " op:OPC_ALOAD/" + std::to_string(s) + " op:OPC_ICONST=0 op:OPC_IALOAD op:OPC_POP";
  text += " op:OPC_ALOAD/1 op:OPC_ICONST=0 op:OPC_IALOAD op:OPC_POP";
  text += " op:OPC_ICONST=4 op:OPC_NEWARRAY op:OPC_ICONST=1 op:OPC_IALOAD op:OPC_POP\nB2: return";
  BcGraph g(text, 4, 70, true);
  EXPECT_EQ(arraycheck(g), 0);
  EXPECT_EQ(marks(g), "B1#267");
}

// An index whose range the type flow annotated: [0, 9] into an array known to hold 0 to 9 is
// marked, [-1, 9] is not.
TEST(ArrayCheck, RangeAnnotations) {
  for (int lo : {0, -1}) {
    SCOPED_TRACE(lo);
    BcGraph g("B1: op:OPC_ICONST=10 op:OPC_NEWARRAY op:OPC_ASTORE/1\nB2:" + at(0) + "\nB3: return", 4, 5, true);
    cattr *load = g.at(2, 1);
    load->word0 |= TF_RANGE_ANNOTATED;
    load->target = uint64_t(uint32_t(lo)) << 32;
    load->ref = uint64_t(9) << 32;
    arraycheck(g);
    EXPECT_EQ(marks(g), lo == 0 ? "B2#2" : "");
  }
}

// A handler entry starts with nothing known, whatever its try body checked.
TEST(ArrayCheck, HandlerEntryKnowsNothing) {
  BcGraph g("B1:" + at(0) + at_const(5) + "\nB2:" + at(0) + at_const(3) + " goto B4\nB3:" + at(0) + at_const(3) +
                "\nB4: return\neh B1 B3 -> B3 type 0",
            4, 5, true);
  arraycheck(g);
  EXPECT_EQ(marks(g), "B2#2 B2#6");
}

// The load and increment swap outside try regions, and a part the first step never counted: in
// "iinc j; iinc i; iaload" with j the index the first step sees no pair; the last step, finding
// the load behind the first increment, meets one, and must not take it as known.
TEST(ArrayCheck, SwapAndUncountedPairs) {
  {
    BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_IINC/2 op:OPC_IALOAD op:OPC_POP" + at_const(0) + "\nB2: return",
              4, 5, true);
    g.at(1, 2)->subop_h1 = 1;
    arraycheck(g);
    EXPECT_EQ(std::string(OPC_names[cattr_opcode(g.at(1, 2))]), "OPC_IALOAD");
    EXPECT_EQ(std::string(OPC_names[cattr_opcode(g.at(1, 3))]), "OPC_IINC");
  }
  {
    BcGraph g("B1: op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_IINC/2 op:OPC_IALOAD op:OPC_POP" + at_const(0) +
                  "\nB2: return\neh B1 B2 -> B2 type 0",
              4, 5, true);
    g.at(1, 2)->subop_h1 = 1;
    arraycheck(g);
    EXPECT_EQ(std::string(OPC_names[cattr_opcode(g.at(1, 2))]), "OPC_IINC");
  }
  {
    BcGraph g("B1:" + at_const(0) + "\nB2: op:OPC_ALOAD/1 op:OPC_ILOAD/3 op:OPC_IINC/3 op:OPC_IINC/2 op:OPC_IALOAD "
              "op:OPC_POP\nB3: return",
              4, 5, true);
    g.at(2, 2)->subop_h1 = 1;
    g.at(2, 3)->subop_h1 = 1;
    arraycheck(g);
    EXPECT_EQ(marks(g), "");
  }
}

// An opcode the walk does not know: its number goes to standard error, never into the program's
// output, and the stack is forgotten.
TEST(ArrayCheck, UnknownOpcodeOnStandardError) {
  BcGraph g("B1:" + at(0) + " op:OPC_ALOAD/1 op:OPC_ILOAD/2 op:OPC_MEMSET op:OPC_IALOAD op:OPC_POP\nB2: return", 4, 5,
            true);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  arraycheck(g);
  const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find(std::to_string(OPC_MEMSET) + "\n"), std::string::npos);
  EXPECT_EQ(marks(g), "");
}

// The entry's skips.
TEST(ArrayCheck, Skips) {
  const std::string text = "B1:" + at(0) + at(0) + "\nB2: return";
  {
    SCOPED_TRACE("no work from the null check");
    BcGraph g(text, 4, 5, true);
    EXPECT_EQ(g.run([&] { return dataflow_arraycheck(g.mi, g.df); }), 0);
    EXPECT_EQ(marks(g), "");
  }
  {
    SCOPED_TRACE("a subroutine");
    BcGraph g(text, 4, 5, true);
    g.df->flags |= BCDF_NULLCHECK_ON;
    g.run([&] { return dataflow_nullcheck(g.mi, g.df); });
    g.mi->n_jsr = 1;  // seen by the array check only
    EXPECT_EQ(g.run([&] { return dataflow_arraycheck(g.mi, g.df); }), 0);
    EXPECT_EQ(marks(g), "");
  }
  {
    SCOPED_TRACE("DISABLE_ARRAYCHECK");
    bc_env_arraycheck.word.store(-1);
    setenv("DISABLE_ARRAYCHECK", "1", 1);
    BcGraph g(text, 4, 5, true);
    EXPECT_EQ(arraycheck(g), 0);
    EXPECT_EQ(marks(g), "");
    unsetenv("DISABLE_ARRAYCHECK");
    bc_env_arraycheck.word.store(-1);
  }
  {
    SCOPED_TRACE("runs");
    BcGraph g(text, 4, 5, true);
    EXPECT_EQ(arraycheck(g), 0);
    EXPECT_EQ(marks(g), "B1#6");
  }
}

}  // namespace
