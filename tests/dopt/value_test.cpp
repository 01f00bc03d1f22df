// The value level: the effect word of every opcode group and its edge cases (expected words typed
// by hand), and the linking on small quadruple methods with golden dumps of the graph (checked by
// hand once): operands and forms, a subroutine call, a diamond, loop merges, handler uses around
// an exception point, a transfer block's external definitions, and the give-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_dag.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Effect words.

struct EffectCase {
  const char *name;
  unsigned op;
  unsigned kind;      // the kind nibble of the first word
  unsigned sub;       // sub-operation halfword
  unsigned nibble;    // exception nibble of the flags halfword
  uint32_t w0_extra;  // bits ORed into the first word
  uint16_t field_access;  // access flags of the field record (0: no record)
  uint32_t expect;
};

TEST(EffectWord, Table) {
  jit_quadruple_initialize();
  const EffectCase kCases[] = {
      {"add cannot raise", OPC_IOP2, 0, OPB_ADD, 0xf, 0, 0, 0},
      {"add of a raising kind gets the general bit", OPC_IOP2, 0, OPB_ADD, 1, 0, 0, 0x40},
      {"division of kind 3", OPC_IOP2, 0, OPB_DIV, 3, 0, 0, 0x8},
      {"division with the top nibble 0xf", OPC_IOP2, 0, OPB_DIV, 0xf, 0, 0, 0},
      {"long remainder of kind 0", OPC_LOP2, 0, OPB_REM, 0, 0, 0, 0x48},
      {"divide-and-remainder", OPC_DIV_REM, 0, 0, 3, 0, 0, 0x8},
      {"move", OPC_IMOVE, 0, 0, 0xf, 0, 0, 0},
      {"int field load", OPC_IGETFIELD, 0, 0, 1, 0, 0x1, 0x52000141},
      {"volatile int field load", OPC_IGETFIELD, 0, 0, 1, 0, ACC_VOLATILE, 0x5203ffff},
      {"int field store", OPC_IPUTFIELD, 0, 0, 1, 0, 0x1, 0x52000143},
      {"static int load", OPC_IGETSTATIC, 0, 0, 0xf, 0, 0x1, 0x53000001},
      {"unresolved static reference load", OPC_AGETSTATIC, 0, 0, 0, CA_UNRESOLVED, 0, 0x9303ffff},
      {"long static store", OPC_LPUTSTATIC, 0, 0, 0xf, 0, 0x1, 0x63000003},
      {"short element load", OPC_IALOAD, 0, 4, 1, 0, 0, 0x41000141},
      {"reference element load has no type", OPC_IALOAD, 0, 2, 1, 0, 0, 0x01000141},
      {"byte element store", OPC_IASTORE, 0, 3, 1, 0, 0, 0x11000143},
      {"char element load", OPC_IALOAD, 0, 5, 0xf, 0, 0, 0x31000101},
      {"boolean element load", OPC_IALOAD, 0, 6, 0xf, 0, 0, 0x21000101},
      {"double element load", OPC_DALOAD, 0, 0, 0xf, 0, 0, 0x81000101},
      {"array length", OPC_ARRAYLENGTH, 0, 0, 0xf, 0, 0, 0x100},
      {"extended load of kind 8", OPC_EALOAD, 8, 0, 0xf, 0, 0, 0x11000101},
      {"extended store of kind 2", OPC_EASTORE, 2, 0, 0xf, 0, 0, 0x91000103},
      {"extended load of kind 3 has no type", OPC_EALOAD, 3, 0, 0xf, 0, 0, 0x01000101},
      {"extended field load of int", OPC_EGETFIELD, 0, 10, 0xf, 0, 0x1, 0x52000101},
      {"memory copy of longs", OPC_MEMCOPY, 11, 0, 0xf, 0, 0, 0x61000073},
      {"raw int load", OPC_IMEMLOAD, 0, 0, 0xf, 0, 0, 0x54000101},
      {"specialisation check", OPC_SPEC_CHK, 0, 0, 0xf, 0, 0, 0xa4000501},
      {"monitor exit that may raise", OPC_SYNCEXIT, 0, 0, 1, 0, 0, 0xac0},
      {"monitor exit", OPC_SYNCEXIT, 0, 0, 0xf, 0, 0, 0xa80},
      {"monitor entry", OPC_SYNCENTER, 0, 0, 0xf, 0, 0, 0xa00},
      {"monitor entry that may raise", OPC_SYNCENTER, 0, 0, 1, 0, 0, 0xa40},
      {"monitorexit", OPC_MONITOR, 0, 1, 0xf, 0, 0, 0xa80},
      {"monitorenter", OPC_MONITOR, 0, 0, 0xf, 0, 0, 0xa00},
      {"exception object link", OPC_OBJECTLINK, 0, 0, 0, 0, 0, 0},
      {"throw", OPC_ATHROW, 0, 0, 0, 0, 0, 0xfc},
      {"explicit null check", OPC_NULLCHECK, 0, 0, 0xf, 0, 0, 0x40},
      {"size check", OPC_SIZECHECK, 0, 0, 2, 0, 0, 0x60},
      {"range check", OPC_SIZECHECK_RANGE, 0, 0, 2, 0, 0, 0x60},
      {"invocation", OPC_IINVOKE, 1, 0, 0, 0, 0, 0x3ffff},
      {"allocation", OPC_NEW, 0, 0, 0, 0, 0, 0x3ffff},
      {"cast", OPC_CHECKCAST, 0, 0, 1, 0, 0, 0x3ffff},
      {"class initialisation", OPC_CLSINITIALIZE, 0, 0, 0, 0, 0, 0x3ffff},
      {"argument copy", OPC_IARGCOPY, 0, 0, 0xf, 0, 0, 0x800},
      {"return copy", OPC_IRETCOPY, 0, 0, 0xf, 0, 0, 0x800},
      {"prologue", OPC_PROLOG, 0, 0, 0xf, 0, 0, 0x800},
      {"goto", OPC_GOTO, 0, 0, 0xf, 0, 0, 0x4},
      {"compare and branch", OPC_ICMP2, 0, 4, 0xf, 0, 0, 0x4},
      {"switch", OPC_SWITCH, 0, 0, 0xf, 0, 0, 0x4},
      {"return", OPC_IRETURN, 0, 0, 0xf, 0, 0, 0x4},
      {"void return", OPC_OTHERS, OTHERS_RETURN, 0, 0xf, 0, 0, 0x4},
      {"loop count", OPC_LOOP_INIT, 0, 0, 0xf, 0, 0, 0x2},
  };
  for (const EffectCase &k : kCases) {
    SCOPED_TRACE(k.name);
    cattr c;
    memset(&c, 0, sizeof c);
    FieldBlock f;
    memset(&f, 0, sizeof f);
    c.word0 = k.op | (k.kind << CA_KIND_SHIFT) | k.w0_extra;
    c.subop_h0 = uint16_t(k.sub);
    c.oflags = uint16_t(k.nibble << 12);
    if (k.field_access) {
      f.access = k.field_access;
      c.ref = reinterpret_cast<uint64_t>(&f);
    }
    EXPECT_EQ(dopt_quad_effect(&c), k.expect) << std::hex << dopt_quad_effect(&c);
  }
  cattr removed;
  memset(&removed, 0, sizeof removed);
  removed.word0 = OPC_IINVOKE;
  removed.oflags = OF_REMOVED;
  EXPECT_EQ(dopt_quad_effect(&removed), 0u) << "a removed quadruple has no effect";
}

// ---------------------------------------------------------------------------------------------
// The value level on quadruple methods.

struct Value {
  minfo *mi;
  DoptT d;
  int built = 0;
  explicit Value(const std::string &text) {
    bg_test_environment();
    jit_quadruple_initialize();
    mi = qt_build(text);
    EXPECT_TRUE(dg_init(&d, mi));
    EXPECT_EQ(dg_build_control(&d), 1);
  }
  ~Value() {
    dg_free(&d);
    qt_free(mi);
  }
  int build() {
    if (!jit_dopt_phases.dopt_generate_dag_nodes_from_cattr(&d)) return 0;
    if (d.flags & DOPT_GIVEUP_JSR) return 1;
    return jit_dopt_phases.dopt_generate_dag(&d);
  }
  std::string dump() {
    std::string s = dg_dump_dag(&d);
    char buf[32];
    snprintf(buf, sizeof buf, "flags 0x%x\n", d.flags);
    return s + buf;
  }
};

struct Shape {
  const char *name;
  const char *text;
  uint32_t giveup;  // the status bits expected
};

const Shape kShapes[] = {
    {"value_operands",
     // An empty block, a removed quadruple, a five-argument invocation, a form-13 destination and
     // an immediate source.
     "method Test.m(IIIII)I static\nregisters 8 outargs 5\n"
     "B1: fall\n"
     "  ILOCALCOPY i:r1 i:arg(0,1)\n  ILOCALCOPY i:r2 i:arg(0,2)\n  ILOCALCOPY i:r3 i:arg(0,3)\n"
     "  ILOCALCOPY i:r4 i:arg(0,4)\n  IMOVE i:r0 i:#7\n"
     "  nop\n"
     "  IINVOKE/1 o0 i:r5 [i:r0 i:r1 i:r2 i:r3 i:r4]\n"
     "B2: fall\n"
     "B3: return\n"
     "  IMOVE i:form13(1) i:r5\n"
     "  IRETURN ret i:r5\n",
     0},
    {"value_jsr_in_third_block",
     "method Test.m()V static\nregisters 2\n"
     "B1: fall\n  IMOVE i:r0 i:#1\n"
     "B2: fall\n  IMOVE i:r1 i:r0\n"
     "B3: jsr B5\n"
     "B4: return\n  IMOVE i:r1 i:#2\n"
     "B5: ret\n",
     DOPT_GIVEUP_JSR},
    {"value_diamond",
     "method Test.m(I)I static\nregisters 3\n"
     "B1: if B3\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:r0\n  ICMP2 sub=2 - i:r1 i:#0 ->B3\n"
     "B2: goto B4\n  IMOVE i:r2 i:#1\n  GOTO ->B4\n"
     "B3: fall\n  IMOVE i:r2 i:#2\n"
     "B4: return\n  IRETURN ret i:r2\n",
     0},
    {"value_loop_header",
     // i = 0; do { i = i + 1; call } while (i < n): a header merge for i whose back-edge use is
     // carried, and a side-effect merge at the header for the call.
     "method Test.m(I)I static\nregisters 3\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1\n  VINVOKE/1 o0 - [i:r1]\n"
     "  ICMP2 sub=4 - i:r1 i:r0 ->B2\n"
     "B3: return\n  IRETURN ret i:r1\n",
     0},
    {"value_handler_use",
     // x = 1 before a division and x = 2 after it, in a try range whose handler returns x.
     "method Test.m(II)I static\nregisters 4\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  IMOVE i:r2 i:#0\n"
     "B2: fall\n  IMOVE i:r2 i:#1\n  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n  IMOVE i:r2 i:#2\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "B4: return\n  IRETURN ret i:r2\n"
     "eh B2 B3 -> B4 type 0\n",
     0},
    {"value_null_check_in_try",
     // An explicit null check is an exception point: the handler's value is ordered around it.
     "method Test.m(Ljava/lang/Object;)I static\nregisters 3\n"
     "B1: fall\n  ALOCALCOPY a:r0 a:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: fall\n  IMOVE i:r1 i:#1\n  NULLCHECK - a:r0\n  ARRAYLENGTH i:r2 a:r0\n  IMOVE i:r1 i:#2\n"
     "B3: return\n  IRETURN ret i:r2\n"
     "B4: return\n  IRETURN ret i:r1\n"
     "eh B2 B3 -> B4 type 0\n",
     0},
    {"value_transfer_entry",
     "method Test.m(I)I static\nregisters 3\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r0\n  ICMP2 sub=4 - i:r1 i:#100 ->B2\n"
     "B3: return\n  IRETURN ret i:r1\n"
     "xfer B2\n",
     0},
    {"value_handler_value_undefined",
     // r2 is live at the handler but not yet defined at the exception point.
     "method Test.m(II)I static\nregisters 4\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n"
     "B2: fall\n  IMOVE i:r2 i:#1\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "B4: return\n  IRETURN ret i:r2\n"
     "eh B1 B2 -> B4 type 0\n",
     DOPT_GIVEUP_UNDEF},
};

TEST(ValueLevel, Shapes) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    Value v(s.text);
    ASSERT_EQ(v.build(), 1);
    EXPECT_EQ(v.d.flags & DOPT_GIVEUP_BUILD, s.giveup);
    EXPECT_EQ(dg_check_dag(&v.d), "");
    if (!s.giveup) {
      EXPECT_EQ(dopt_count_unlinked_uses(&v.d), 0u);
    }
    EXPECT_GOLDEN(s.name, v.dump());
  }
}

}  // namespace
