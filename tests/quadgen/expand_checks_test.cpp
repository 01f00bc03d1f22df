// The check and allocation expansion: for each rule the records dup2copy writes, as (opcode, s1, s2,
// d, cflags) lines in table order, for one operation with given stack tops.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/options.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

std::string reg(uint16_t r) { return r == OPND_REG_NONE ? "-" : std::to_string(r); }

std::string line_of(const cattr *c) {
  char buf[160];
  std::string name = OPC_names[cattr_opcode(c)] + 4;
  snprintf(buf, sizeof buf, "%s/%u %s %s %s cf=%x", name.c_str(), cattr_kind(c), reg(c->slot[1].reg).c_str(),
           reg(c->slot[2].reg).c_str(), reg(c->slot[0].reg).c_str(), c->cflags);
  std::string s = buf;
  if (cattr_opcode(c) == OPC_IOP2 || cattr_opcode(c) == OPC_LOP2 || cattr_opcode(c) == OPC_LOP15)
    s += " sub=" + std::to_string(c->subop_h0);
  return s;
}

struct expansion {
  minfo *mi;
  std::vector<std::string> lines;
  std::vector<cattr *> recs;
};

// Block 2 of "B1: fall / B2: return" holds `code`; its attribute `at` gets the tops t, r, ft, fo
// (the others keep what the code line gives) and `setup` runs before the expansion.
struct tops4 {
  int t, r, ft, fo;
};
expansion expand(const std::string &code, tops4 tp, const std::function<void(minfo *, cattr *)> &setup = {},
                 uint32_t at = 0) {
  expansion e;
  e.mi = sc_build({"B1: fall\nB2: return\n", 8, 4});
  sc_code(e.mi, 2, code);
  bbattr *b = e.mi->bbattr[2];
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    cattr *c = b->cattr[k];
    cattr_itop_in(c) = cattr_itop_out(c) = cattr_ftop_in(c) = cattr_ftop_out(c) = -1;
  }
  cattr *op = b->cattr[at];
  cattr_itop_in(op) = (int16_t)tp.t;
  cattr_itop_out(op) = (int16_t)tp.r;
  cattr_ftop_in(op) = (int16_t)tp.ft;
  cattr_ftop_out(op) = (int16_t)tp.fo;
  bb_stk_int_max(b) = (int16_t)(tp.t + 1);
  if (setup) setup(e.mi, op);
  EXPECT_EQ(dup2copy(e.mi), 0);
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    e.recs.push_back(b->cattr[k]);
    e.lines.push_back(line_of(b->cattr[k]));
  }
  return e;
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &l : v) s += l + "\n";
  return s;
}

struct rule_case {
  const char *code;
  tops4 tp;
  uint32_t w0;  // TestedMarks and other word0 bits
  std::vector<std::string> want;
};

// Array accesses (array at t + a, a = -1, -2 or -3), element addresses, constant-table loads, the
// int and long arithmetic rules, reference-compare guards, multiple pops and reference checks.
const rule_case kRules[] = {
    {"iaload 1", {5, 4, -1, -1}, 0,
     {"NULLCHECK/0 4 - - cf=0", "SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 1", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED,
     {"SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 1", {5, 4, -1, -1}, TM_ARRAY_INDEX_TESTED,
     {"NULLCHECK/0 4 - - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 1", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    // baload, saload, caload (subop 3, 4, 5; 6 is the boolean load), long, double, reference, float.
    {"iaload 3", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 0 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 4", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 1 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 5", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 1 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"iaload 6", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 0 8 cf=0 sub=22", "IALOAD/0 - - - cf=0"}},
    {"laload", {5, 5, -1, -1}, TM_ARRAY_INDEX_TESTED,
     {"NULLCHECK/0 4 - - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 3 8 cf=0 sub=22", "LALOAD/0 - - - cf=0"}},
    {"daload", {5, 3, -1, 0}, TM_ARRAY_BASE_TESTED,
     {"SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 3 8 cf=0 sub=22", "DALOAD/0 - - - cf=0"}},
    {"aaload", {5, 4, -1, -1}, 0,
     {"NULLCHECK/0 4 - - cf=0", "SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 3 8 cf=0 sub=22", "AALOAD/0 - - - cf=0"}},
    {"faload", {5, 3, -1, 0}, TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "FALOAD/0 - - - cf=0"}},
    {"iastore 1", {5, 2, -1, -1}, 0,
     {"NULLCHECK/0 3 - - cf=0", "SIZELOAD/0 3 - 6 cf=0", "SIZECHECK/0 4 6 - cf=0", "BASELOAD/0 3 16 7 cf=0", "LOP15/0 4 2 8 cf=0 sub=22", "IASTORE/0 - - - cf=0"}},
    {"lastore", {5, 1, -1, -1}, 0,
     {"NULLCHECK/0 2 - - cf=0", "SIZELOAD/0 2 - 6 cf=0", "SIZECHECK/0 3 6 - cf=0", "BASELOAD/0 2 16 7 cf=0", "LOP15/0 3 3 8 cf=0 sub=22", "LASTORE/0 - - - cf=0"}},
    {"fastore", {5, 3, 2, 1}, 0,
     {"NULLCHECK/0 4 - - cf=0", "SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 2 8 cf=0 sub=22", "FASTORE/0 - - - cf=0"}},
    {"dastore", {5, 3, 2, 1}, 0,
     {"NULLCHECK/0 4 - - cf=0", "SIZELOAD/0 4 - 6 cf=0", "SIZECHECK/0 5 6 - cf=0", "BASELOAD/0 4 16 7 cf=0", "LOP15/0 5 3 8 cf=0 sub=22", "DASTORE/0 - - - cf=0"}},
    {"aastore", {5, 2, -1, -1}, 0,
     {"NULLCHECK/0 3 - - cf=0", "SIZELOAD/0 3 - 6 cf=0", "SIZECHECK/0 4 6 - cf=0", "BASELOAD/0 3 16 8 cf=0", "LOP15/0 6 3 7 cf=0 sub=22", "TARGETTYPELOAD/0 8 7 9 cf=0", "CLASSTYPECHECK/0 9 5 - cf=0", "LOP15/0 4 3 10 cf=0 sub=22", "AASTORE/0 - - - cf=0"}},
    {"aastore", {5, 2, -1, -1}, TM_ARRAY_INDEX_TESTED,
     {"NULLCHECK/0 3 - - cf=0", "SIZELOAD/0 3 - 6 cf=0", "BASELOAD/0 3 16 8 cf=0", "LOP15/0 6 3 7 cf=0 sub=22", "TARGETTYPELOAD/0 8 7 9 cf=0", "CLASSTYPECHECK/0 9 5 - cf=0", "LOP15/0 4 3 10 cf=0 sub=22", "AASTORE/0 - - - cf=0"}},
    {"aastore", {5, 2, -1, -1}, TM_ARRAY_INDEX_TESTED|TM_ARRAY_BASE_TESTED|TM_ARRAY_TYPE_TESTED,
     {"BASELOAD/0 3 16 8 cf=0", "LOP15/0 4 3 10 cf=0 sub=22", "AASTORE/0 - - - cf=0"}},
    {"aastore", {5, 2, -1, -1}, TM_ARRAY_TYPE_TESTED,
     {"NULLCHECK/0 3 - - cf=0", "SIZELOAD/0 3 - 6 cf=0", "SIZECHECK/0 4 6 - cf=0", "BASELOAD/0 3 16 8 cf=0", "LOP15/0 4 3 10 cf=0 sub=22", "AASTORE/0 - - - cf=0"}},
    {"eaddr/2", {5, 4, -1, -1}, 0,
     {"NULLCHECK/2 4 - - cf=0", "SIZELOAD/2 4 - 6 cf=0", "SIZECHECK/2 5 6 - cf=0", "BASELOAD/2 4 16 7 cf=0", "LOP15/2 5 3 8 cf=0 sub=22", "EADDR/2 - - - cf=0"}},
    {"eaddr/5 t=1", {5, 4, -1, -1}, 0,
     {"NULLCHECK/5 4 - - cf=0", "SIZELOAD/5 4 - 6 cf=0", "SIZECHECK_RANGE/5 5 6 - cf=0", "BASELOAD/5 4 16 7 cf=0", "LOP15/5 5 1 8 cf=0 sub=22", "EADDR/5 - - - cf=0"}},
    {"eaddr/6", {5, 4, -1, -1}, TM_ARRAY_INDEX_TESTED,
     {"NULLCHECK/6 4 - - cf=0", "BASELOAD/6 4 16 7 cf=0", "LOP15/6 5 2 8 cf=0 sub=22", "EADDR/6 - - - cf=0"}},
    {"eaddr/8", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED,
     {"SIZELOAD/8 4 - 6 cf=0", "SIZECHECK/8 5 6 - cf=0", "BASELOAD/8 4 16 7 cf=0", "LOP15/8 5 0 8 cf=0 sub=22", "EADDR/8 - - - cf=0"}},
    {"eaddr/3", {5, 4, -1, -1}, TM_ARRAY_BASE_TESTED|TM_ARRAY_INDEX_TESTED,
     {"BASELOAD/3 4 16 7 cf=0", "LOP15/3 5 - 8 cf=0 sub=22", "EADDR/3 - - - cf=0"}},
    {"ldctable/6", {5, 5, -1, -1}, 0,
     {"LOP15/6 5 2 6 cf=0 sub=22", "LDCTABLE/6 6 - 5 cf=0"}},
    {"ldctable/7", {5, 5, -1, -1}, 0,
     {"LOP15/7 5 3 6 cf=0 sub=22", "LDCTABLE/7 6 - 5 cf=0"}},
    {"ldctable/10", {5, 5, -1, -1}, 0,
     {"LOP15/10 5 2 6 cf=0 sub=22", "LDCTABLE/10 6 - 5 cf=0"}},
    {"ldctable/11", {5, 5, -1, -1}, 0,
     {"LOP15/11 5 3 6 cf=0 sub=22", "LDCTABLE/11 6 - 5 cf=0"}},
    {"iop2 13", {5, 4, -1, -1}, 0,
     {"IOP2/0 4 5 6 cf=0 sub=12", "IOP2/0 6 5 6 cf=0 sub=3", "IOP2/0 4 6 4 cf=0 sub=2"}},
    {"iop2 14", {5, 4, -1, -1}, 0,
     {"IOP2/0 5 31 6 cf=0 sub=23", "IOP2/0 4 6 4 cf=0 sub=14"}},
    {"iop2 19", {5, 4, -1, -1}, 0,
     {"IOP2/0 5 31 6 cf=0 sub=23", "ICONST/0 - - 5 cf=8", "IOP2/0 5 6 5 cf=0 sub=2", "IOP2/0 5 31 5 cf=0 sub=23", "IOP2/0 4 5 4 cf=0 sub=18"}},
    {"iop2 1", {5, 4, -1, -1}, 0,
     {"IOP2/0 4 5 4 cf=0 sub=1"}},
    {"lop2 13", {5, 3, -1, -1}, 0,
     {"LOP2/0 3 5 7 cf=0 sub=12", "LOP2/0 7 5 7 cf=0 sub=3", "LOP2/0 3 7 3 cf=0 sub=2"}},
    {"lop2 1", {5, 3, -1, -1}, 0,
     {"LOP2/0 3 5 3 cf=0 sub=1"}},
    {"lop15 14", {4, 3, -1, -1}, 0,
     {"IOP2/0 4 63 5 cf=0 sub=23", "LOP15/0 2 5 - cf=0 sub=14"}},
    {"lop15 17", {4, 3, -1, -1}, 0,
     {"IOP2/0 4 63 5 cf=0 sub=23", "LOP15/0 2 5 - cf=0 sub=17"}},
    {"lop15 1", {4, 3, -1, -1}, 0,
     {"LOP15/0 - - - cf=0 sub=1"}},
    {"acmp1/1 B2", {5, 4, -1, -1}, 0,
     {"NULLCHECK/1 5 - - cf=0", "METHODTABLELOAD/1 5 - 6 cf=0", "METHODBLOCKLOAD/1 6 0 7 cf=0", "MBCMP_JMP/1 7 - - cf=0"}},
    {"acmp1/2 B2", {5, 4, -1, -1}, 0,
     {"NULLCHECK/2 5 - - cf=0", "METHODTABLELOAD/2 5 - 6 cf=0", "MTCMP_JMP/2 6 - - cf=0"}},
    {"acmp1/0 B2", {5, 4, -1, -1}, 0,
     {"ACMP1/0 - - - cf=0"}},
    {"popn/0 3", {5, 3, 2, 1}, 0,
     {"POP/0 - - - cf=0", "POP/0 - - - cf=0", "POP/0 - - - cf=0"}},
    {"popn/1 3", {5, 3, 2, 1}, 0,
     {"POP/1 - - - cf=0", "POP/1 - - - cf=0", "POPN/1 - - - cf=0"}},
    {"popn/1 0", {5, 3, 2, 1}, 0,
     {"POPN/1 - - - cf=0"}},
    {"monitor", {5, 4, -1, -1}, 0,
     {"NULLCHECK/0 5 - - cf=0", "MONITOR/0 - - - cf=0"}},
    {"arraylength", {5, 5, -1, -1}, 0,
     {"NULLCHECK/0 5 - - cf=0", "ARRAYLENGTH/0 - - - cf=0"}},
    {"athrow", {5, -1, -1, -1}, 0,
     {"NULLCHECK/0 5 - - cf=1", "ATHROW/0 - - - cf=0"}},
    {"athrow", {5, -1, -1, -1}, TM_OBJECT_BASE_TESTED,
     {"ATHROW/0 - - - cf=0"}},
    {"iconst 7", {5, 6, -1, -1}, 0,
     {"ICONST/0 - - 6 cf=0"}},
};

TEST(ExpandChecks, Rules) {
  for (const rule_case &c : kRules) {
    SCOPED_TRACE(std::string(c.code) + " marks " + std::to_string(c.w0));
    expansion e = expand(c.code, c.tp, [&](minfo *, cattr *op) { op->word0 |= c.w0; });
    EXPECT_EQ(joined(e.lines), joined(c.want));
    sc_free(e.mi);
  }
}

}  // namespace
