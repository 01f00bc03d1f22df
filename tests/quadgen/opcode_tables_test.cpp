// The opcode property words against the per-bit lists, written independently of the grouped word
// table that fills them; the per-type rows; the names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "opc_tables.h"

namespace {

using ops = std::vector<uint8_t>;

// Both ends are included. The counter is an int, so a last opcode of 255 would still end the loop
// where a uint8_t counter would wrap. Lists built this way rely on the opcodes between the two
// names being numbered consecutively: an opcode inserted there joins the list unasked.
ops range(uint8_t first, uint8_t last) {
  ops r;
  for (int o = first; o <= last; o++) r.push_back((uint8_t)o);
  return r;
}
// Joins the parts in order and keeps duplicates, which do no harm because the members are only
// ORed into a word.
ops cat(std::initializer_list<ops> parts) {
  ops r;
  for (const ops &p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// The reference forms OPC_ALOAD and OPC_ASTORE are left out on purpose: they get the copy and
// register-operation bits by name below, but not the known-value and constant-source bits this
// list also feeds.
const ops kLocalLoadsStores = {OPC_ILOAD, OPC_ISTORE, OPC_LLOAD, OPC_LSTORE, OPC_FLOAD,
                               OPC_FSTORE, OPC_DLOAD,  OPC_DSTORE};
// OPC_AMOVE and OPC_EMOVE stay outside for the same reason, which is why their words are 0x201
// while OPC_IMOVE has 0x207.
const ops kMoves4 = {OPC_IMOVE, OPC_FMOVE, OPC_LMOVE, OPC_DMOVE};
const ops kLocalCopies = {OPC_ILOCALCOPY, OPC_FLOCALCOPY, OPC_LLOCALCOPY, OPC_DLOCALCOPY, OPC_ALOCALCOPY};
const ops kArgCopies = {OPC_IARGCOPY, OPC_FARGCOPY, OPC_LARGCOPY, OPC_DARGCOPY, OPC_AARGCOPY};
const ops kArith = {OPC_IOP2, OPC_IOP1, OPC_LOP2, OPC_LOP1, OPC_FOP2, OPC_FOP1, OPC_DOP2, OPC_DOP1};
// OPC_I2L and OPC_F2D lie in this range and are also named singly among the copies and known
// values, so they carry more bits than the other conversions.
const ops kConversions = range(OPC_I2L, OPC_D2F);
const ops kArrayLoads = {OPC_IALOAD, OPC_LALOAD, OPC_FALOAD, OPC_DALOAD, OPC_AALOAD, OPC_EALOAD, OPC_EALOADU};
const ops kArrayStores = {OPC_IASTORE, OPC_LASTORE, OPC_FASTORE, OPC_DASTORE, OPC_AASTORE, OPC_EASTORE,
                          OPC_EASTOREU};
const ops kGetField = {OPC_IGETFIELD, OPC_LGETFIELD, OPC_FGETFIELD, OPC_DGETFIELD, OPC_AGETFIELD};
// OPC_EGETFIELD dereferences and counts as a field load, but it is not among the memory readers.
// Hence two lists: use the shorter one only for OPI_READS_MEMORY.
const ops kGetFieldE = cat({kGetField, {OPC_EGETFIELD}});
const ops kPutField = {OPC_IPUTFIELD, OPC_LPUTFIELD, OPC_FPUTFIELD, OPC_DPUTFIELD, OPC_APUTFIELD, OPC_EPUTFIELD};
const ops kGetStatic = range(OPC_IGETSTATIC, OPC_AGETSTATIC);
const ops kPutStatic = range(OPC_IPUTSTATIC, OPC_APUTSTATIC);
const ops kInvokes = range(OPC_IINVOKE, OPC_VINVOKE);
const ops kReturns = range(OPC_IRETURN, OPC_ARETURN);
const ops kMemStores = range(OPC_AMEMSTORE, OPC_DMEMSTORE);
// Kept apart from kBranches because only these compare-and-jump opcodes take the constant-source
// bit. Both groups are transfers, register operations and expressions.
const ops kCmpJmp = {OPC_ICMP2, OPC_FCMP2_JMP, OPC_DCMP2_JMP, OPC_LCMP2_JMP};
const ops kBranches = {OPC_ICMP1, OPC_ACMP1, OPC_ACMP2};
const ops kCmoves = {OPC_ICMOVE_A, OPC_ACMOVE_A, OPC_ICMOVE_S, OPC_ACMOVE_I,
                     OPC_ICMOVE_I, OPC_LCMOVE_I, OPC_FCMOVE_I, OPC_DCMOVE_I};
const ops kConsts4 = {OPC_ICONST, OPC_LCONST, OPC_FCONST, OPC_DCONST, OPC_ACONST};

// One property bit with the opcodes that must have it. An opcode may appear in the lists of
// several bits, and its expected word is the OR of them.
struct bit_list {
  uint32_t bit;
  ops members;
};

// The prose of every bit, one list each.
std::vector<bit_list> bit_lists() {
  // Shared by two bits, so that each opcode with a known value is also a constant source.
  const ops known = cat({kConsts4, kLocalLoadsStores, kMoves4, {OPC_I2L, OPC_F2D}});
  return {
      {OPI_COPY, cat({kLocalLoadsStores, {OPC_ALOAD, OPC_ASTORE}, kMoves4, {OPC_AMOVE, OPC_EMOVE}, kLocalCopies,
                      {OPC_STLD, OPC_ELOAD, OPC_ESTORE, OPC_I2L, OPC_F2D}})},
      {OPI_KNOWN_VALUE, known},
      {OPI_CONST_SOURCE, cat({known, kArith, {OPC_LCMP2, OPC_FCMP2, OPC_DCMP2}, kConversions, kArgCopies, kCmpJmp})},
      {OPI_WRITES_MEMORY, cat({kArrayStores, kPutField, kPutStatic, kInvokes,
                               {OPC_MEMSET, OPC_MEMCOPY, OPC_XOP2_FIELD, OPC_XOP2_STATIC, OPC_XOP2_ARRAY},
                               kMemStores, {OPC_CLSINITIALIZE, OPC_LOOP_INIT}})},
      {OPI_LEAVES_METHOD, cat({kReturns, {OPC_ATHROW, OPC_THROW}})},
      {OPI_TRANSFER, cat({kBranches, kCmpJmp, {OPC_SWITCH}, kReturns, {OPC_ATHROW, OPC_THROW},
                          {OPC_JSR, OPC_GOTO, OPC_JMP, OPC_LOOP_JMP, OPC_CHA_PATCH, OPC_SCMP2, OPC_MBCMP_JMP,
                           OPC_MTCMP_JMP, OPC_ARRAYTEST_JMP, OPC_OTHERS}})},
      {OPI_ARG_COPY, kArgCopies},
      {OPI_DEREFERENCE, cat({kArrayLoads, kArrayStores, kGetFieldE, kPutField, kInvokes,
                             {OPC_MONITOR, OPC_SYNCENTER, OPC_ARRAYLENGTH, OPC_POPN, OPC_NULLCHECK, OPC_SIZELOAD,
                              OPC_METHODTABLELOAD}})},
      {OPI_READS_MEMORY, cat({kArrayLoads, kGetField, kGetStatic,
                              {OPC_LCONST, OPC_FCONST, OPC_DCONST, OPC_SCONST, OPC_ARRAYLENGTH, OPC_SIZELOAD,
                               OPC_TARGETTYPELOAD, OPC_METHODBLOCKLOAD, OPC_METHODTABLELOAD, OPC_FMOVE, OPC_LMOVE,
                               OPC_DMOVE}})},
      {OPI_REGISTER_OP,
       cat({kLocalLoadsStores, {OPC_ALOAD, OPC_ASTORE, OPC_ELOAD, OPC_ESTORE, OPC_STLD}, kMoves4,
            {OPC_AMOVE, OPC_EMOVE}, kArith, {OPC_LCMP2, OPC_FCMP2, OPC_DCMP2}, kBranches, kCmpJmp, kConversions,
            kReturns, {OPC_ATHROW, OPC_THROW, OPC_SWITCH}, kArgCopies,
            {OPC_SIZECHECK, OPC_SIZECHECK_RANGE, OPC_CLASSTYPECHECK, OPC_MBCMP_JMP, OPC_MTCMP_JMP}})},
      {OPI_CALL, cat({kInvokes, {OPC_ANYINVOKE, OPC_CLSINITIALIZE}})},
      {OPI_FIELD_LOAD, kGetFieldE},
      {OPI_FIELD_STORE, kPutField},
      {OPI_STATIC_LOAD, kGetStatic},
      {OPI_STATIC_STORE, kPutStatic},
      {OPI_EXPRESSION,
       cat({kArith, {OPC_LCMP2, OPC_FCMP2, OPC_DCMP2}, kBranches, kCmpJmp, kConversions,
            {OPC_SWITCH, OPC_CHECKCAST, OPC_INSTANCEOF, OPC_SIZECHECK, OPC_SIZECHECK_RANGE, OPC_CLASSTYPECHECK},
            kCmoves, {OPC_DIV_REM, OPC_LOP15}})},
      {OPI_LOCAL_COPY, kLocalCopies},
      {OPI_ARRAY_LOAD, kArrayLoads},
      {OPI_ARRAY_STORE, kArrayStores},
      {OPI_BOUNDARY_COPY, {OPC_PROLOG, OPC_EPILOG, OPC_IRETCOPY, OPC_LRETCOPY, OPC_FRETCOPY, OPC_DRETCOPY,
                           OPC_ARETCOPY, OPC_JSR}},
      {OPI_INT_LOCAL_COPY, {OPC_ILOCALCOPY, OPC_LLOCALCOPY, OPC_ALOCALCOPY}},
      {OPI_MONITOR, {OPC_MONITOR, OPC_SYNCENTER, OPC_SYNCEXIT}},
  };
}

// The tables are globals, filled once before the first test of the suite. The tests read them
// without changing them, except the last, which runs the initialisation again.
class OpcodeTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { jit_quadruple_initialize(); }
};

// Turns the lists, which go from bit to opcodes, into one expected word per opcode. Comparing
// whole words catches a surplus bit as well as a missing one, and an opcode found in no list must
// have the word 0.
TEST_F(OpcodeTables, EveryWordIsTheUnionOfItsBitLists) {
  uint32_t expect[OPC_COUNT] = {};
  for (const bit_list &b : bit_lists()) {
    // A list may name an opcode twice where the prose does (the constant-source bit names the
    // known values and then all twelve conversions).
    for (uint8_t op : b.members) expect[op] |= b.bit;
  }
  for (int op = 0; op < OPC_COUNT; op++)
    EXPECT_EQ(opc_info_quadruple[op], expect[op]) << OPC_names[op] << std::hex << " word 0x" << opc_info_quadruple[op]
                                                  << " bits 0x" << expect[op];
}

// Literal words pin the numeric values of the bits too, which the test above cannot do because
// both of its sides use the OPI_ constants. For example OPC_ILOCALCOPY is copy 0x1, local copy
// 0x10000 and integer local copy 0x400000, together 0x410001; OPC_FLOCALCOPY lacks the last and
// gives 0x10001.
TEST_F(OpcodeTables, EdgeWords) {
  struct { uint8_t op; uint32_t word; } cases[] = {
      {OPC_IINC, 0}, {OPC_OTHERS, 0x20}, {OPC_I2L, 0x8207}, {OPC_F2D, 0x8207}, {OPC_I2F, 0x8204},
      {OPC_FMOVE, 0x307}, {OPC_LMOVE, 0x307}, {OPC_DMOVE, 0x307}, {OPC_IMOVE, 0x207}, {OPC_AMOVE, 0x201},
      {OPC_EMOVE, 0x201}, {OPC_ICMP1, 0x8220}, {OPC_ICMP2, 0x8224}, {OPC_FLOCALCOPY, 0x10001},
      {OPC_DLOCALCOPY, 0x10001}, {OPC_ILOCALCOPY, 0x410001}, {OPC_ALOCALCOPY, 0x410001}, {OPC_IOP2_JMP, 0},
  };
  for (auto &c : cases) EXPECT_EQ(opc_info_quadruple[c.op], c.word) << OPC_names[c.op];
  // The operand-stack opcodes from OPC_POP to OPC_SWAP have no property at all.
  for (int op = OPC_POP; op <= OPC_SWAP; op++) EXPECT_EQ(opc_info_quadruple[op], 0u) << OPC_names[op];
}

TEST_F(OpcodeTables, TypeRows) {
  // The entries are positional, so their order must follow the member order of opc_type_row. The
  // ninth value is the row number shifted left by four, 0x10 for row 1 up to 0x80 for row 8. Rows
  // 6 to 8 have no field or static opcodes and repeat their move opcode in the constant column;
  // row 8 has no array opcodes either.
  const opc_type_row expect[OPC_TYPE_ROWS] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0},
      {OPC_IMOVE, OPC_IGETFIELD, OPC_IPUTFIELD, OPC_IGETSTATIC, OPC_IPUTSTATIC, OPC_ICONST, OPC_IALOAD, OPC_IASTORE, 0x10, 0},
      {OPC_AMOVE, OPC_AGETFIELD, OPC_APUTFIELD, OPC_AGETSTATIC, OPC_APUTSTATIC, OPC_ACONST, OPC_AALOAD, OPC_AASTORE, 0x20, 0},
      {OPC_LMOVE, OPC_LGETFIELD, OPC_LPUTFIELD, OPC_LGETSTATIC, OPC_LPUTSTATIC, OPC_LCONST, OPC_LALOAD, OPC_LASTORE, 0x30, 0},
      {OPC_DMOVE, OPC_DGETFIELD, OPC_DPUTFIELD, OPC_DGETSTATIC, OPC_DPUTSTATIC, OPC_DCONST, OPC_DALOAD, OPC_DASTORE, 0x40, 0},
      {OPC_FMOVE, OPC_FGETFIELD, OPC_FPUTFIELD, OPC_FGETSTATIC, OPC_FPUTSTATIC, OPC_FCONST, OPC_FALOAD, OPC_FASTORE, 0x50, 0},
      {OPC_EMOVE, 0, 0, 0, 0, OPC_EMOVE, OPC_EALOAD, OPC_EASTORE, 0x60, 0},
      {OPC_AMOVE, 0, 0, 0, 0, OPC_AMOVE, OPC_EALOAD, OPC_EASTORE, 0x70, 0},
      {OPC_IMOVE, 0, 0, 0, 0, OPC_IMOVE, 0, 0, 0x80, 0},
  };
  // Rows are compared as raw bytes, so a member added to the row type is covered without a change
  // here. Padding in that type would be compared as well, and an initialiser need not set it.
  for (int t = 0; t < OPC_TYPE_ROWS; t++)
    EXPECT_EQ(memcmp(&opc_table_type[t], &expect[t], sizeof expect[t]), 0) << "type " << t;
  // Reading by member name ties two columns to their names. The byte comparison cannot see two
  // members of equal type swapped in the declaration, since both sides would move together.
  EXPECT_EQ(opc_table_type[8].move, OPC_IMOVE);
  EXPECT_EQ(opc_table_type[8].constant, OPC_IMOVE);
}

TEST_F(OpcodeTables, NamesAreDistinctAndInOrder) {
  std::set<std::string> names;
  for (int op = 0; op < OPC_COUNT; op++) {
    // This must stop the test, because building a std::string from a null pointer is undefined.
    ASSERT_NE(OPC_names[op], nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(OPC_names[op]).rfind("OPC_", 0), 0u);
    names.insert(OPC_names[op]);
  }
  // The set drops repeats, so a name used twice leaves it smaller than OPC_COUNT.
  EXPECT_EQ(names.size(), (size_t)OPC_COUNT);
  // Distinct names could still be shifted against the enumeration. These two lines check the order
  // at two points, the second with a literal opcode number.
  EXPECT_STREQ(OPC_names[OPC_IMOVE], "OPC_IMOVE");
  EXPECT_STREQ(OPC_names[211], "OPC_PROLOG");
}

// The suite set-up has already run the initialisation once. The copies are taken before the second
// run, so a fill that accumulated onto old contents, by adding for instance, would show as a
// difference.
TEST_F(OpcodeTables, SecondInitialisationGivesEqualTables) {
  uint32_t words[OPC_COUNT];
  opc_type_row rows[OPC_TYPE_ROWS];
  memcpy(words, opc_info_quadruple, sizeof words);
  memcpy(rows, opc_table_type, sizeof rows);
  jit_quadruple_initialize();
  EXPECT_EQ(memcmp(words, opc_info_quadruple, sizeof words), 0);
  EXPECT_EQ(memcmp(rows, opc_table_type, sizeof rows), 0);
}

}  // namespace
