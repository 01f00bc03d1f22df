// The call queries of quadruples: one table over opcode, sub-operation, operand types and the
// unresolved bit, every row of both tables and the edge cases, the expected answers written from
// the emitters' rules.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "codegen/call_queries.h"
#include "opcodes.h"
#include "support/quad_text.h"

namespace {

enum Flag { NONE, FIRST, SECOND };

struct Row {
  std::string line;
  int need_call;
  Flag flag;
};

class CallQueries : public ::testing::Test {
 protected:
  void SetUp() override { mi = qt_build("B1: return\n"); }
  void TearDown() override { qt_free(mi); }
  void check(const Row &r) {
    cattr *c = qt_quad(mi, r.line);
    EXPECT_EQ(NeedCall(&c), r.need_call) << r.line;
    uint32_t first = 7, second = 7;
    NeedCCall(mi, &c, &first, &second);
    EXPECT_EQ(first, r.flag == FIRST ? 1u : 0u) << r.line;
    EXPECT_EQ(second, r.flag == SECOND ? 1u : 0u) << r.line;
  }
  minfo *mi = nullptr;
};

std::string name(int op) { return OPC_names[op] + 4; }

TEST_F(CallQueries, Table) {
  const std::string unresolved = " w0=0x80000000";
  std::vector<Row> rows = {
      // Allocations call whether resolved or not; the first flag either way.
      {"NEW a:r0", 1, FIRST},
      {"NEW a:r0" + unresolved, 1, FIRST},
      {"NEWARRAY/0 sub=10 a:r0 i:r1", 1, FIRST},
      {"ANEWARRAY a:r0 i:r1", 1, FIRST},
      {"MULTIANEWARRAY sub=3,2 a:r0 i:r1 i:r2", 1, FIRST},
      // Conversions to long from floating point go out of line.
      {"F2L l:r0 f:r1", 1, FIRST},
      {"D2L l:r0 d:r1", 1, FIRST},
      {"F2I i:r0 f:r1", 0, NONE},
      {"L2D d:r0 l:r1", 0, NONE},
      // pow and rem of float and double.
      {"FOP2 sub=11 f:r0 f:r1 f:r2", 1, FIRST},
      {"FOP2 sub=13 f:r0 f:r1 f:r2", 1, FIRST},
      {"FOP2 sub=3 f:r0 f:r1 f:r2", 0, NONE},
      {"DOP2 sub=11 d:r0 d:r1 d:r2", 1, FIRST},
      {"DOP2 sub=13 d:r0 d:r1 d:r2", 1, FIRST},
      {"DOP2 sub=12 d:r0 d:r1 d:r2", 0, NONE},
      // sine and cosine.
      {"FOP1 sub=27 f:r0 f:r1", 1, FIRST},
      {"FOP1 sub=28 f:r0 f:r1", 1, FIRST},
      {"FOP1 sub=29 f:r0 f:r1", 0, NONE},
      {"DOP1 sub=27 d:r0 d:r1", 1, FIRST},
      {"DOP1 sub=28 d:r0 d:r1", 1, FIRST},
      {"DOP1 sub=32 d:r0 d:r1", 0, NONE},
      // Long division and remainder, unless both sources are int values.
      {"LOP2 sub=12 l:r0 l:r1 l:r2", 1, FIRST},
      {"LOP2 sub=13 l:r0 l:r1 l:r2", 1, FIRST},
      {"LOP2 sub=12 l:r0 i:r1 l:r2", 1, FIRST},
      {"LOP2 sub=13 l:r0 l:r1 i:#7", 1, FIRST},
      {"LOP2 sub=12 l:r0 i:r1 i:r2", 0, NONE},
      {"LOP2 sub=13 l:r0 i:r1 i:#3", 0, NONE},
      {"LOP2 sub=1 l:r0 l:r1 l:r2", 0, NONE},
      {"LOP2 sub=3 l:r0 l:r1 l:r2", 0, NONE},
      // Type checks call unless the second source is the immediate 0.
      {"CHECKCAST a:r0 a:r1 a:r2", 1, FIRST},
      {"INSTANCEOF i:r0 a:r1 a:=const", 1, FIRST},
      {"CLASSTYPECHECK - a:r1 a:r2", 1, FIRST},
      {"CHECKCAST a:r0 a:r1 i:#0", 0, NONE},
      {"INSTANCEOF i:r0 a:r1 i:#0", 0, NONE},
      {"CLASSTYPECHECK - a:r1 i:#0", 0, NONE},
      {"CHECKCAST a:r0 a:r1 i:#1", 1, FIRST},
      // ... and with the immediate 0, only sub-operation 12 or 13 with a source that is not an int.
      {"CHECKCAST sub=12 a:r0 a:r1 i:#0", 1, NONE},
      {"INSTANCEOF sub=13 i:r0 a:r1 i:#0", 1, NONE},
      {"CLASSTYPECHECK sub=12 - i:r1 i:#0", 0, NONE},
      {"CHECKCAST sub=11 a:r0 a:r1 i:#0", 0, NONE},
      // Monitors call a routine but are no call for the blocks.
      {"MONITOR - a:r0", 0, FIRST},
      {"MEMCOPY - [a:r0 i:r1 a:r2 i:r3 i:r4]", 0, FIRST},
      {"SYNCENTER/2 - a:r0", 0, FIRST},
      {"SYNCEXIT/2 - a:r0", 0, FIRST},
      // Only a lookup switch searches out of line.
      {"SWITCH sub=1 - i:r0", 0, FIRST},
      {"SWITCH sub=0 - i:r0", 0, NONE},
      // The VM's resolution and exception machinery.
      {"ATHROW - a:r0", 0, SECOND},
      {"CLSINITIALIZE -", 0, SECOND},
      {"SCONST a:r0 a:=const", 0, NONE},
      {"SCONST a:r0 a:=const" + unresolved, 0, SECOND},
      // Plain arithmetic: a long addition, a float multiplication, an int division.
      {"LOP2 sub=1 l:r0 l:r0 l:r1", 0, NONE},
      {"FOP2 sub=3 f:r0 f:r1 f:r2", 0, NONE},
      {"IOP2 sub=12 i:r0 i:r1 i:r2", 0, NONE},
      {"IMOVE i:r0 i:r1", 0, NONE},
  };
  // Every invocation calls; unresolved it also asks the VM to resolve.
  for (int op = OPC_IINVOKE; op <= OPC_ANYINVOKE; op++) {
    rows.push_back({name(op) + " - [a:r1]", 1, NONE});
    rows.push_back({name(op) + " - [a:r1]" + unresolved, 1, SECOND});
  }
  // Field and static accesses: a call only while unresolved.
  for (int op = OPC_IGETFIELD; op <= OPC_APUTSTATIC; op++) {
    rows.push_back({name(op) + " i:r0 a:r1", 0, NONE});
    rows.push_back({name(op) + " i:r0 a:r1" + unresolved, 0, SECOND});
  }
  for (const Row &r : rows) check(r);
}

// Every opcode the tables do not name answers 0 and sets neither flag, resolved or not, whatever
// its sub-operation.
TEST_F(CallQueries, OtherOpcodesNeverCall) {
  auto named = [](int op) {
    return (op >= OPC_IINVOKE && op <= OPC_APUTSTATIC) || op == OPC_NEW || op == OPC_NEWARRAY ||
           op == OPC_ANEWARRAY || op == OPC_MULTIANEWARRAY || op == OPC_F2L || op == OPC_D2L ||
           op == OPC_FOP2 || op == OPC_DOP2 || op == OPC_FOP1 || op == OPC_DOP1 || op == OPC_LOP2 ||
           op == OPC_CHECKCAST || op == OPC_INSTANCEOF || op == OPC_CLASSTYPECHECK ||
           op == OPC_MONITOR || op == OPC_MEMCOPY || op == OPC_SYNCENTER || op == OPC_SYNCEXIT ||
           op == OPC_SWITCH || op == OPC_SCONST || op == OPC_ATHROW || op == OPC_CLSINITIALIZE;
  };
  for (int op = 0; op < OPC_COUNT; op++) {
    if (named(op)) continue;
    for (int sub : {0, 1, 11, 12, 13, 27, 28})
      for (const char *extra : {"", " w0=0x80000000"})
        check({name(op) + " sub=" + std::to_string(sub) + " l:r0 l:r1 l:r2" + extra, 0, NONE});
  }
}

}  // namespace
