// The method's first code attribute when it is a real instruction (no entry no-op in front of it):
// the local copies of the arguments are made from a cleared copy of it, and the attribute itself
// keeps its pc and the stack registers of its operands, so a load of an argument as the first
// instruction moves into the stack register (L + position), not into the cleared register 0.
#include <gtest/gtest.h>

#include <string>

#include "minfo.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_gen.h"
#include "quadgen/regalloc.h"
#include "support/stack_code.h"

namespace {

struct first_case {
  const char *name;
  sc_method method;
  const char *copy;   // the local copy of the first argument
  const char *first;  // the first instruction's quadruple
};

const first_case kCases[] = {
    {"long", {"B1: return\nC1: lload 0; lreturn\n", 2, 2, "(J)J"},
     "LLOCALCOPY/0 sub=0,0 n1 of cf=0  l:r0 l:arg(0,0) -", "pc=0 LMOVE/0 sub=0,0 n1 of cf=0  l:r2 l:r0 -"},
    {"int", {"B1: return\nC1: iload 0; ireturn\n", 1, 1, "(I)I"},
     "ILOCALCOPY/0 sub=0,0 n1 of cf=0  i:r0 i:arg(0,0) -", "pc=0 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:r0 -"},
    {"long second", {"B1: return\nC1: lload 2; lreturn\n", 2, 4, "(JJ)J"},
     "LLOCALCOPY/0 sub=2,0 n1 of cf=0  l:r2 l:arg(1,2) -", "pc=0 LMOVE/0 sub=2,0 n1 of cf=0  l:r4 l:r2 -"},
    {"synchronized long", {"B1: return\nC1: lload 0; lreturn\n", 2, 2, "(J)J", 0x0028},
     "LLOCALCOPY/0 sub=0,0 n1 of cf=0  l:r0 l:arg(0,0) -", "pc=0 LMOVE/0 sub=0,0 n1 of cf=0  l:r3 l:r0 -"},
};

TEST(FirstAttribute, KeepsItsOperands) {
  for (const first_case &c : kCases) {
    SCOPED_TRACE(c.name);
    minfo *mi = sc_build(c.method);
    ASSERT_EQ(method_regalloc(mi), 0u);
    set_stack_register_totals(mi);
    Initialize_const_table(mi);
    ASSERT_EQ(generate_quadruple(mi), 0);
    const std::string text = quad_dump_text(mi);
    EXPECT_NE(text.find(c.copy), std::string::npos) << text;
    EXPECT_NE(text.find(c.first), std::string::npos) << text;
    EXPECT_EQ(text.find("pc=-1 LMOVE"), std::string::npos) << text;
    EXPECT_EQ(text.find("pc=-1 IMOVE"), std::string::npos) << text;
    sc_free(mi);
  }
}

}  // namespace
