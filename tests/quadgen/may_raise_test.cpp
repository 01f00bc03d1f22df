// Whether a quadruple may raise: the shapes quadruple generation and the check expansions give,
// each with its opcode and exception kind (top nibble of oflags), against quad_may_raise. The
// explicit checks raise even where their kind reads 15.
#include <gtest/gtest.h>

#include <cstring>

#include "bbattr.h"

namespace {

struct shape {
  const char *what;
  unsigned opcode;
  unsigned kind;  // exception nibble
  bool raises;
};

const shape kShapes[] = {
    // Explicit checks: kind 15 from generation, or the bits their rules OR in.
    {"null check of a field access", OPC_NULLCHECK, 0xf, true},
    {"null check of a popped receiver", OPC_NULLCHECK, 0x1, true},
    {"null check made by the null-check pass", OPC_NULLCHECK, 0xd, true},
    {"bounds check", OPC_SIZECHECK, 0x2, true},
    {"bounds check, kind 15", OPC_SIZECHECK, 0xf, true},
    {"range bounds check", OPC_SIZECHECK_RANGE, 0x2, true},
    {"range bounds check, kind 15", OPC_SIZECHECK_RANGE, 0xf, true},
    {"array-store check", OPC_CLASSTYPECHECK, 0x3, true},
    {"array-store check, kind 15", OPC_CLASSTYPECHECK, 0xf, true},
    {"cast", OPC_CHECKCAST, 0x1, true},
    {"cast of a tested object", OPC_CHECKCAST, 0x3, true},
    {"cast, kind 15", OPC_CHECKCAST, 0xf, true},
    // Operations that raise by their kind.
    {"int division", OPC_IOP2, 0x3, true},
    {"long remainder", OPC_LOP2, 0x3, true},
    {"division with remainder", OPC_DIV_REM, 0x3, true},
    {"array allocation", OPC_NEWARRAY, 0x3, true},
    {"allocation of a class to initialise", OPC_NEW, 0x0, true},
    {"unresolved field load", OPC_IGETFIELD, 0x0, true},
    {"unresolved static store", OPC_APUTSTATIC, 0x0, true},
    {"monitor", OPC_MONITOR, 0x3, true},
    {"throw", OPC_ATHROW, 0x3, true},
    {"invocation", OPC_VINVOKE, 0x0, true},
    {"class initialisation", OPC_CLSINITIALIZE, 0x0, true},
    {"block copy", OPC_MEMCOPY, 0x0, true},
    // Operations that raise nothing: kind 15 and no check opcode.
    {"resolved field load after its null check", OPC_IGETFIELD, 0xf, false},
    {"resolved field store after its null check", OPC_APUTFIELD, 0xf, false},
    {"array load after its checks", OPC_IALOAD, 0xf, false},
    {"reference array store after its checks", OPC_AASTORE, 0xf, false},
    {"array length", OPC_ARRAYLENGTH, 0xf, false},
    {"int addition", OPC_IOP2, 0xf, false},
    {"move", OPC_IMOVE, 0xf, false},
    {"compare and branch", OPC_ICMP2, 0xf, false},
    {"return", OPC_IRETURN, 0xf, false},
    {"instance test", OPC_INSTANCEOF, 0xf, false},
    {"no operation", OPC_OTHERS, 0xf, false},
};

TEST(QuadMayRaise, EveryShape) {
  for (const shape &s : kShapes) {
    cattr c;
    memset(&c, 0, sizeof c);
    c.word0 = s.opcode;
    c.oflags = (uint16_t)(s.kind << 12 | 1);
    EXPECT_EQ(quad_exc_kind(&c), s.kind) << s.what;
    EXPECT_EQ(quad_may_raise(&c), s.raises) << s.what;
  }
}

// The check opcodes are exactly the five explicit checks.
TEST(QuadMayRaise, CheckOpcodes) {
  int checks = 0;
  for (unsigned op = 0; op < OPC_COUNT; op++) checks += quad_is_check(op);
  EXPECT_EQ(checks, 5);
  for (unsigned op : {OPC_NULLCHECK, OPC_SIZECHECK, OPC_SIZECHECK_RANGE, OPC_CLASSTYPECHECK, OPC_CHECKCAST})
    EXPECT_TRUE(quad_is_check(op)) << OPC_names[op];
}

}  // namespace
