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
#include "host/vamo.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

// An empty slot prints as "-", so an expected line can tell an operand that was not set from
// register 0.
std::string reg(uint16_t r) { return r == OPND_REG_NONE ? "-" : std::to_string(r); }

// Slots are printed sources first: s1 is slot[1], s2 is slot[2] and d is slot[0], which comes last
// although it has the lowest index. Adding 4 to the opcode name skips its four-character prefix,
// so OPC_IOP2 prints as IOP2. The kind follows the slash, and cflags are in hex.
std::string line_of(const cattr *c) {
  char buf[160];
  std::string name = OPC_names[cattr_opcode(c)] + 4;
  snprintf(buf, sizeof buf, "%s/%u %s %s %s cf=%x", name.c_str(), cattr_kind(c), reg(c->slot[1].reg).c_str(),
           reg(c->slot[2].reg).c_str(), reg(c->slot[0].reg).c_str(), c->cflags);
  std::string s = buf;
  // The sub-operation appears for these three opcodes and no others. An expected line for an array
  // load or store therefore says nothing about its subop, and a test that cares must read subop_h0
  // itself, as the new-array test does.
  if (cattr_opcode(c) == OPC_IOP2 || cattr_opcode(c) == OPC_LOP2 || cattr_opcode(c) == OPC_LOP15)
    s += " sub=" + std::to_string(c->subop_h0);
  return s;
}

// Holds the block after expansion, with lines[k] being the text of recs[k]. The recs are raw
// pointers copied from the block's table, so a test must finish with them before it passes mi to
// sc_free, which is left to the caller.
struct expansion {
  minfo *mi;
  std::vector<std::string> lines;
  std::vector<cattr *> recs;
};

// Block 2 of "B1: fall / B2: return" holds `code`; its attribute `at` gets the tops t, r, ft, fo
// (the others keep what the code line gives) and `setup` runs before the expansion.
struct tops4 {
  // Stack tops around the operation: integer top before (t) and after (r), then floating-point top
  // before (ft) and after (fo). For iaload {5, 4, -1, -1} the index sits at 5, the array at 4, and
  // the loaded value ends at 4.
  int t, r, ft, fo;
};
// `at` indexes the block before the expansion. It is 0 for a single operation and 1 for "iconst n;
// newarray c", where the operation under test comes second. Afterwards the same index may hold a
// different record, because checks are inserted in front.
expansion expand(const std::string &code, tops4 tp, const std::function<void(minfo *, cattr *)> &setup = {},
                 uint32_t at = 0) {
  expansion e;
  e.mi = sc_build({"B1: fall\nB2: return\n", 8, 4});
  sc_code(e.mi, 2, code);
  bbattr *b = e.mi->bbattr[2];
  // Each record in the block starts with all four tops at -1. The record at `at` gets real values
  // just below, so any neighbour, such as the dup in "new; dup", goes into the expansion with -1.
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    cattr *c = b->cattr[k];
    cattr_itop_in(c) = cattr_itop_out(c) = cattr_ftop_in(c) = cattr_ftop_out(c) = -1;
  }
  cattr *op = b->cattr[at];
  cattr_itop_in(op) = (int16_t)tp.t;
  cattr_itop_out(op) = (int16_t)tp.r;
  cattr_ftop_in(op) = (int16_t)tp.ft;
  cattr_ftop_out(op) = (int16_t)tp.fo;
  // One above the incoming integer top, which is the first position free for temporaries. With t =
  // 5 this is 6, and the expected iaload lines follow from it: the size goes to 6, the base to 7
  // and the scaled index to 8.
  bb_stk_int_max(b) = (int16_t)(tp.t + 1);
  // Runs after the tops are filled in and before dup2copy, so a test can set marks, references or
  // compile options on the record, or override what was stored above.
  if (setup) setup(e.mi, op);
  // A non-fatal check, since gtest's ASSERT macros need a function returning void. After a failure
  // the table is still recorded as dup2copy left it.
  EXPECT_EQ(dup2copy(e.mi), 0);
  // The count is read again here because the expansion has changed the table: one iaload with no
  // marks becomes six records.
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    e.recs.push_back(b->cattr[k]);
    e.lines.push_back(line_of(b->cattr[k]));
  }
  return e;
}

// Comparing one string instead of two vectors lets gtest show a mismatch as a line-by-line
// difference of the whole expansion.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &l : v) s += l + "\n";
  return s;
}

// One row of the rule table. In the array rows the s2 of the scaling LOP15 follows the element
// size: 0 for byte and boolean, 1 for short and char, 2 for int and float, 3 for long, double and
// reference elements. For a store the array lies below the value, so iastore with t = 5 has its
// index at 4 and its array at 3, while lastore has them at 3 and 2.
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

// The marks remove checks without renumbering temporaries. A tested base drops NULLCHECK, and a
// tested index drops SIZECHECK and normally SIZELOAD, yet the base of iaload still goes to 7 when
// nothing is written to 6. In aastore a tested index alone keeps SIZELOAD, because the type check
// uses the scaled length to reach the target type; SIZELOAD goes once the type is marked as tested
// too.
TEST(ExpandChecks, Rules) {
  for (const rule_case &c : kRules) {
    SCOPED_TRACE(std::string(c.code) + " marks " + std::to_string(c.w0));
    // The marks are ORed in so that the bits word0 already holds for the parsed operation survive.
    expansion e = expand(c.code, c.tp, [&](minfo *, cattr *op) { op->word0 |= c.w0; });
    // The whole listing is compared, so an extra, missing or reordered record fails the row as
    // surely as a wrong operand does.
    EXPECT_EQ(joined(e.lines), joined(c.want));
    sc_free(e.mi);
  }
}

// ---------------------------------------------------------------------------------------------
// Class-initialisation checks, field null checks and allocation splits, with fake class blocks.

struct fake_classes {
  // The blocks a class check looks at, with field.clazz pointing at a sibling member. Pass it by
  // reference: a copy's field would still point into the original object.
  ClassBlock own{}, other{}, super{};
  FieldBlock field{};
  // Everything starts out initialised, and the field belongs to a class other than the method's
  // own. A test that wants a class-initialisation check has to change one of these conditions
  // itself.
  fake_classes() {
    own.name = "Own";
    other.name = "Other";
    super.name = "Super";
    own.status = other.status = super.status = CLASS_INITIALIZED;
    field.clazz = &other;
    field.signature = "I";
    field.name = "f";
  }
  // The compiled method's block (owned by the context) becomes a method of `own`.
  void attach(minfo *mi) { mi->mb->clazz = &own; }
};

// Returns how many class-initialisation checks were written and stores the constant of the last
// one. With no check, *constant is left as it was, so the caller sets it beforehand.
int clinit_count(const expansion &e, uint64_t *constant) {
  int n = 0;
  for (cattr *c : e.recs)
    if (cattr_opcode(c) == OPC_CLSINITIALIZE) {
      n++;
      *constant = c->constant;
    }
  return n;
}

// In these rows a class access (static field, new, string constant) needs the check when init_word
// is set, the ee bit is set or the class is not initialised. An instance field access needs it in
// just one row: ee bit set, the method's class in state 2, and the target a different class.
// Changing `same` alone turns that one off.
TEST(ExpandChecks, ClassInitialisationConditions) {
  struct row {
    bool init_word, ee, initialised, state2, same;
    bool for_class, for_member;
  };
  const row rows[] = {
      {false, false, true, false, false, false, false}, {true, false, true, false, false, true, false},
      {false, true, true, false, false, true, false},   {false, false, false, false, false, true, false},
      {false, true, true, true, false, true, true},     {false, true, true, true, true, true, false},
      {false, false, true, true, false, false, false},  {false, true, true, false, true, true, false},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(testing::Message() << r.init_word << r.ee << r.initialised << r.state2 << r.same);
    for (const char *code : {"igetstatic", "aputstatic", "igetfield", "new", "sconst"}) {
      SCOPED_TRACE(code);
      fake_classes fc;
      ClassBlock *target = r.same ? &fc.own : &fc.other;
      fc.field.clazz = target;
      // A non-null pointer value is all the row needs; no ExecEnv object stands behind it.
      ExecEnv *someone = reinterpret_cast<ExecEnv *>(0x100);
      target->init_word = r.init_word ? someone : nullptr;
      target->status = r.initialised ? (uint32_t)CLASS_INITIALIZED : 0u;
      // The state belongs to the class of the compiled method, not to the target. The two coincide
      // when r.same is set.
      fc.own.state = r.state2 ? 2 : 0;
      // vamo_classJavaLangString is a pointer to a class pointer, so the fake class needs a
      // variable of its own to point at. That variable ends with this iteration, which is why the
      // saved global must be put back before then.
      void *string_class = target;
      void **saved = vamo_classJavaLangString;
      vamo_classJavaLangString = &string_class;
      expansion e = expand(code, {3, 3, -1, -1}, [&](minfo *mi, cattr *op) {
        fc.attach(mi);
        mi->ee_bits = r.ee ? MI_EE_BIT0 : 0;
        // `new` names its class directly in target, and the other operations get the field in ref.
        // For sconst both the fake string class and the field's class are `target`, so the
        // constant expected below is the same for all five codes.
        if (cattr_opcode(op) == OPC_NEW) op->target = reinterpret_cast<uint64_t>(target);
        else op->ref = reinterpret_cast<uint64_t>(&fc.field);
        // Marking the object as tested keeps igetfield's null check out of the table, so the class
        // check can be expected in recs[0].
        op->word0 |= TM_OBJECT_BASE_TESTED;
      });
      vamo_classJavaLangString = saved;
      uint64_t constant = 0;
      const bool member = std::string(code) == "igetfield";
      const bool want = member ? r.for_member : r.for_class;
      // An exact count, so a duplicated check fails as well as a missing one.
      EXPECT_EQ(clinit_count(e, &constant), want ? 1 : 0);
      if (want) {
        EXPECT_EQ(constant, reinterpret_cast<uint64_t>(target));
        EXPECT_EQ(cattr_opcode(e.recs[0]), OPC_CLSINITIALIZE) << "the check comes first";
      }
      sc_free(e.mi);
    }
  }
}

// Status 0 on the field's class would normally call for an initialisation check, as the fourth row
// of the conditions test shows. CA_UNRESOLVED takes precedence, and the record comes out alone.
TEST(ExpandChecks, UnresolvedStaticIsLeftAlone) {
  fake_classes fc;
  fc.other.status = 0;
  expansion e = expand("igetstatic", {3, 4, -1, -1}, [&](minfo *mi, cattr *op) {
    fc.attach(mi);
    op->ref = reinterpret_cast<uint64_t>(&fc.field);
    op->word0 |= CA_UNRESOLVED;
  });
  EXPECT_EQ(joined(e.lines), "IGETSTATIC/0 - - - cf=0\n");
  sc_free(e.mi);
}

// The object's position depends on what lies above it on the integer stack, whose top is 5. A get
// has the object on top, at 5. An int or reference value puts it at 4, and a long, taking two
// positions, at 3. Float and double values live on the other stack, so the object is at 5 again.
TEST(ExpandChecks, FieldNullChecksByObjectPosition) {
  const struct {
    const char *code;
    int object;
  } cases[] = {{"igetfield", 5}, {"lgetfield", 5}, {"fgetfield", 5}, {"dgetfield", 5}, {"agetfield", 5},
               {"iputfield", 4}, {"aputfield", 4}, {"lputfield", 3}, {"fputfield", 5}, {"dputfield", 5}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.code);
    fake_classes fc;
    expansion e = expand(c.code, {5, 4, 1, 1}, [&](minfo *mi, cattr *op) {
      fc.attach(mi);
      op->ref = reinterpret_cast<uint64_t>(&fc.field);
    });
    // Fatal, because lines[0] is read next. Two records means the null check plus the access
    // itself; the fake classes are all initialised, so no class check joins them.
    ASSERT_EQ(e.lines.size(), 2u);
    EXPECT_EQ(e.lines[0], "NULLCHECK/0 " + std::to_string(c.object) + " - - cf=1");
    sc_free(e.mi);
    // The same access with its object marked as tested must shrink to the single field record.
    expansion tested = expand(c.code, {5, 4, 1, 1}, [&](minfo *mi, cattr *op) {
      fc.attach(mi);
      op->ref = reinterpret_cast<uint64_t>(&fc.field);
      op->word0 |= TM_OBJECT_BASE_TESTED;
    });
    EXPECT_EQ(tested.lines.size(), 1u);
    sc_free(tested.mi);
  }
}

struct field_spec {
  const char *sig;
  uint16_t access;
};

// The signature pointer is stored as given, so its text must outlive the block. The string
// literals used in this file do.
FieldBlock make_field(ClassBlock *cb, const field_spec &f) {
  FieldBlock b{};
  b.clazz = cb;
  b.signature = f.sig;
  b.name = "f";
  b.access = f.access;
  return b;
}

// A class of `own` fields over a superclass of `inherited` fields.
struct class_pair {
  // These vectors own the field arrays that the class blocks point into, and each field points
  // back at sub or super. Hand a class_pair around by reference or pointer, since a copy would
  // keep pointing into the original.
  std::vector<FieldBlock> sub_fields, super_fields;
  ClassBlock sub{}, super{};
  class_pair(const std::vector<field_spec> &own, const std::vector<field_spec> &inherited) {
    for (auto &f : own) sub_fields.push_back(make_field(&sub, f));
    for (auto &f : inherited) super_fields.push_back(make_field(&super, f));
    // Taken after the loops are done, because push_back can move a vector's storage and leave an
    // earlier data() pointer dangling.
    sub.fields = sub_fields.data();
    sub.n_fields = (uint16_t)sub_fields.size();
    super.fields = super_fields.data();
    super.n_fields = (uint16_t)super_fields.size();
    sub.superclass = &super;
    sub.status = super.status = CLASS_INITIALIZED;
  }
};

// Expands an allocation on an empty stack: the integer top goes from -1 to 0, so the new object is
// at position 0. That is why the zero stores in the expected lines have 0 as s1.
expansion expand_new(class_pair &cp, const char *code, bool quick) {
  static crinfo cr;
  // The options object is static and shared by all calls, so it is cleared before the level for
  // this call is set.
  cr = crinfo{};
  cr.optlevel = quick ? CR_LEVEL_QUICK : CR_LEVEL_FULL;
  fake_classes *fc = new fake_classes;
  expansion e = expand(code, {-1, 0, -1, -1}, [&](minfo *mi, cattr *op) {
    fc->attach(mi);
    mi->crinfo = &cr;
    op->target = reinterpret_cast<uint64_t>(&cp.sub);
  });
  // The returned context must not keep a pointer to the shared static options, which the next call
  // overwrites.
  e.mi->crinfo = nullptr;
  delete fc;
  return e;
}

// A split allocation stores zero into each instance field: the class's own fields first, then the
// inherited ones, each group in table order. NEW then carries flag 100 and the stores 180. A
// following dup or astore also brings an STLD of a fresh local between NEW and the stores; a
// following iconst does not.
TEST(ExpandChecks, NewSplitIntoZeroStores) {
  // 5 own fields (one static, skipped) and 4 inherited: 8 instance fields, all primitive.
  class_pair cp({{"I", 0}, {"J", 0}, {"Z", ACC_STATIC}, {"D", 0}, {"F", 0}}, {{"B", 0}, {"C", 0}, {"S", 0}, {"Z", 0}});
  expansion e = expand_new(cp, "new; dup", false);
  const std::vector<std::string> want = {
      "NEW/0 - - - cf=100",          "STLD/2 - - - cf=8",           "IPUTFIELD/0 0 0 - cf=180",
      "LPUTFIELD/0 0 0 - cf=180",    "DPUTFIELD/0 0 0 - cf=180",    "FPUTFIELD/0 0 0 - cf=180",
      "IPUTFIELD/0 0 0 - cf=180",    "IPUTFIELD/0 0 0 - cf=180",    "IPUTFIELD/0 0 0 - cf=180",
      "IPUTFIELD/0 0 0 - cf=180",
      // The dup itself (a reference dup: its own fresh local and move; its tops are not set here).
      "STLD/2 - - - cf=8",           "AMOVE/0 - - 0 cf=0",
  };
  EXPECT_EQ(joined(e.lines), joined(want));
  const FieldBlock *order[] = {&cp.sub_fields[0], &cp.sub_fields[1], &cp.sub_fields[3], &cp.sub_fields[4],
                               &cp.super_fields[0], &cp.super_fields[1], &cp.super_fields[2], &cp.super_fields[3]};
  // The stores begin at index 2, after NEW and STLD. Each ref must be the matching field block,
  // with the static field at sub_fields[2] passed over.
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(e.recs[2 + k]->ref, reinterpret_cast<uint64_t>(order[k])) << k;
    EXPECT_EQ(e.recs[2 + k]->target, 0u);
  }
  EXPECT_EQ(e.recs[1]->subop_h0, 4) << "the fresh local";
  // The method starts with 4 locals, numbered 0 to 3. The allocation takes local 4 and the dup
  // takes local 5, which makes 6.
  EXPECT_EQ(e.mi->nlocals, 6);
  sc_free(e.mi);

  expansion a = expand_new(cp, "new; astore 1", false);
  EXPECT_EQ(cattr_opcode(a.recs[1]), OPC_STLD);
  sc_free(a.mi);
  expansion other = expand_new(cp, "new; iconst 1", false);
  EXPECT_EQ(cattr_opcode(other.recs[1]), OPC_IPUTFIELD) << "no fresh local before other operations";
  sc_free(other.mi);
}

// One class for each reason not to split: nine instance fields (5 + 4, one over the limit), a
// reference field, an array field, which is a reference too, and no instance field at all, as the
// one declared is static. NEW must then keep cflags 0 instead of 100.
TEST(ExpandChecks, NewNotSplit) {
  class_pair nine({{"I", 0}, {"I", 0}, {"I", 0}, {"I", 0}, {"I", 0}}, {{"I", 0}, {"I", 0}, {"I", 0}, {"I", 0}});
  class_pair ref({{"I", 0}, {"Ljava/lang/Object;", 0}}, {});
  class_pair array({{"[I", 0}}, {});
  class_pair none({{"I", ACC_STATIC}}, {});
  class_pair eight({{"I", 0}, {"I", 0}, {"I", 0}, {"I", 0}}, {{"I", 0}, {"I", 0}, {"I", 0}, {"I", 0}});
  for (auto *cp : {&nine, &ref, &array, &none}) {
    expansion e = expand_new(*cp, "new", false);
    EXPECT_EQ(joined(e.lines), "NEW/0 - - - cf=0\n");
    sc_free(e.mi);
  }
  // `eight` sits exactly at the limit and holds just int fields, so the optimisation level is what
  // prevents this split.
  expansion q = expand_new(eight, "new", true);
  EXPECT_EQ(joined(q.lines), "NEW/0 - - - cf=0\n") << "not at the quick level";
  sc_free(q.mi);
}

TEST(ExpandChecks, NewArraySplitIntoZeroStores) {
  struct elem {
    uint16_t code;
    unsigned opcode;
    uint16_t subop;  // 0: not checked
    uint32_t size;
    uint16_t zero_kind;
  };
  // The codes are the JVM's newarray element types, from 4 for boolean to 11 for long. Boolean and
  // byte share the store subop 3, while char (5) and short (4) differ although both take 2 bytes.
  const elem elems[] = {{4, OPC_IASTORE, 3, 1, 0x13}, {5, OPC_IASTORE, 5, 2, 0x13}, {6, OPC_FASTORE, 0, 4, 0x53},
                        {7, OPC_DASTORE, 0, 8, 0x43}, {8, OPC_IASTORE, 3, 1, 0x13}, {9, OPC_IASTORE, 4, 2, 0x13},
                        {10, OPC_IASTORE, 1, 4, 0x13}, {11, OPC_LASTORE, 0, 8, 0x33}};
  for (const elem &el : elems)
    for (int n = 0; n <= 9; n++) {
      SCOPED_TRACE(testing::Message() << "code " << el.code << " length " << n);
      // The split needs a known length, which comes from the iconst just before. Lengths 0 to 9
      // cover both limits: 1 to 8 are split, while 0 and 9 are not.
      std::string code = "iconst " + std::to_string(n) + "; newarray " + std::to_string(el.code);
      static crinfo cr;
      cr = crinfo{};
      cr.optlevel = CR_LEVEL_FULL;
      expansion e = expand(code, {3, 3, -1, -1}, [&](minfo *mi, cattr *) { mi->crinfo = &cr; }, 1);
      e.mi->crinfo = nullptr;
      const bool split = n >= 1 && n <= 8;
      // A split leaves iconst, newarray and one BASELOAD, followed by n stores, hence 3 + n. The
      // check is fatal because the indexes below rely on that count.
      ASSERT_EQ(e.recs.size(), split ? 3u + n : 2u);
      EXPECT_EQ(e.recs[1]->cflags, split ? 0x100 : 0);
      if (split) {
        // The array replaces the length at position 3, so the first free position, 4, receives the
        // element base.
        EXPECT_EQ(e.lines[2], "BASELOAD/0 3 16 4 cf=0");
        for (int k = 0; k < n; k++) {
          cattr *s = e.recs[3 + k];
          EXPECT_EQ(cattr_opcode(s), el.opcode);
          if (el.subop) {
            EXPECT_EQ(s->subop_h0, el.subop);
          }
          EXPECT_EQ(s->cflags, 0x80);
          // The stores are checked through their operand lists: the base register 4 written by
          // BASELOAD, the byte offset k * size, and a zero of the kind that suits the element. The
          // third double (k = 2, size 8) must be at offset 16.
          std::vector<std::pair<uint16_t, uint16_t>> nodes;
          for (oprand_node *o = quad_oprand_head(s); o; o = o->next) nodes.push_back({o->kind, o->value});
          const std::vector<std::pair<uint16_t, uint16_t>> want = {
              {0x61, 4}, {0x13, (uint16_t)(k * el.size)}, {el.zero_kind, 0}};
          EXPECT_EQ(nodes, want) << k;
        }
      }
      sc_free(e.mi);
    }
}

TEST(ExpandChecks, MultiplePopTops) {
  expansion e = expand("popn/1 3", {5, 3, 2, 1});
  ASSERT_EQ(e.recs.size(), 3u);
  // One floating-point pop, then the integer positions from the top down; the deepest keeps the
  // multiple pop itself.
  const int want[3][4] = {{5, 5, 2, 1}, {5, 4, 1, 1}, {4, 3, 1, 1}};
  // Each record must start from the tops the previous one left. The floating-point pop moves that
  // top from 2 to 1 and leaves the integer top at 5, then two integer pops go 5 to 4 and 4 to 3,
  // ending at the operation's own final tops.
  for (int k = 0; k < 3; k++) {
    cattr *c = e.recs[k];
    EXPECT_EQ((int)cattr_itop_in(c), want[k][0]) << k;
    EXPECT_EQ((int)cattr_itop_out(c), want[k][1]) << k;
    EXPECT_EQ((int)cattr_ftop_in(c), want[k][2]) << k;
    EXPECT_EQ((int)cattr_ftop_out(c), want[k][3]) << k;
  }
  sc_free(e.mi);
}

// x % y for ints is x - (x / y) * y: run the three records on a model with Java's int semantics
// (the divide's own traps for a zero divisor and MIN / -1 belong to code generation).
TEST(ExpandChecks, IntRemainderSequenceComputesJavaRemainder) {
  // The dividend is at position 0, the divisor at 1, and the temporary at 2, the first free
  // position. The result replaces the dividend.
  expansion e = expand("iop2 13", {1, 0, -1, -1});
  ASSERT_EQ(e.recs.size(), 3u);
  const int32_t xs[] = {7, -7, 7, -7, 0, 123456789, INT32_MIN + 1};
  const int32_t ys[] = {3, 3, -3, -3, 5, 1000, 7};
  for (int i = 0; i < 7; i++) {
    // The model's registers, indexed by the slot numbers of the records. For 7 % -3 the divide
    // puts -2 in position 2, the multiply turns it into 6, and the subtract leaves 7 - 6 = 1 in
    // position 0.
    int64_t pos[4] = {xs[i], ys[i], 0, 0};
    for (cattr *c : e.recs) {
      // Both sources are read before the destination is written, since the multiply reads and
      // writes the same temporary. Division truncates toward zero in C++ as in Java, and the
      // unsigned multiply and subtract wrap without undefined behaviour.
      int64_t a = pos[c->slot[1].reg], b = pos[c->slot[2].reg];
      int32_t r;
      switch (c->subop_h0) {
        case 12: r = (int32_t)(a / b); break;
        case 3: r = (int32_t)((uint32_t)a * (uint32_t)b); break;
        default: r = (int32_t)((uint32_t)a - (uint32_t)b); break;
      }
      pos[c->slot[0].reg] = r;
    }
    EXPECT_EQ(pos[0], xs[i] % ys[i]) << xs[i] << " % " << ys[i];
  }
  sc_free(e.mi);
}

}  // namespace
