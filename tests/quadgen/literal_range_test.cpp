// Literal ranges and the regeneration of large constants: the operand table, the edge
// cases, a postcondition with the model machine over random quadruples, the cv table's reuse and
// its limits, and the exchange of a constant-first operand before the split.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "minfo.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "quadgen/literal_range.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "support/quad_phase.h"
#include "support/quad_text.h"

namespace {

// Tests that replace an entry of jit_quad_passes, as DeletionByTheCurrentIndex does, derive from
// this fixture. TearDown also runs after a failed ASSERT, so the replaced pass does not carry over
// into the next test.
class Regen : public ::testing::Test {
 protected:
  void TearDown() override { jit_reset_quad_passes(); }
};

// ---------------------------------------------------------------------------------------------
// IsLiteralRangeArchitecture against a table of architecture codes and their answers.

struct RangeRow {
  std::vector<unsigned> opcodes;
  // A value of 2 allows position 2 alone, 6 allows positions 2 and 3, and 7 allows all three.
  unsigned allowed;         // positions 1..3 as bits 0..2
  unsigned allowed_divrem;  // the same for OPB_DIV and OPB_REM
};

// An opcode that appears in no row is expected to take a literal in all three positions, so a new
// restriction in IsLiteralRangeArchitecture needs a row here. LOP2 and the float operations are
// the rows whose answer depends on the suboperation.
const RangeRow kRangeRows[] = {
    {{OPC_IGETFIELD, OPC_LGETFIELD, OPC_FGETFIELD, OPC_DGETFIELD, OPC_AGETFIELD}, 0, 0},
    {{OPC_IALOAD, OPC_LALOAD, OPC_FALOAD, OPC_DALOAD, OPC_AALOAD, OPC_EALOAD, OPC_EASTORE, OPC_EALOADU,
      OPC_EASTOREU, OPC_IPUTFIELD, OPC_LPUTFIELD, OPC_FPUTFIELD, OPC_DPUTFIELD, OPC_APUTFIELD},
     2, 2},
    {{OPC_IASTORE, OPC_LASTORE, OPC_FASTORE, OPC_DASTORE, OPC_AASTORE}, 6, 6},
    {{OPC_LOP2}, 7, 0},
    {{OPC_FOP2, OPC_DOP2}, 7, 2},
};

TEST(LiteralRange, EveryOpcodePositionAndSubOperation) {
  cattr q;
  for (unsigned op = 0; op < OPC_COUNT; op++) {
    // These defaults stand for the opcodes without a row.
    unsigned allowed = 7, allowed_divrem = 7;
    for (const RangeRow &r : kRangeRows)
      for (unsigned o : r.opcodes)
        if (o == op) {
          allowed = r.allowed;
          allowed_divrem = r.allowed_divrem;
        }
    // The casts give the braced list one element type, which the range-based for needs to deduce
    // it. Each suboperation is tried with every opcode, including opcodes whose row has the same
    // answer in both columns.
    for (unsigned sub : {0, (int)OPB_ADD, (int)OPB_MUL, (int)OPB_DIV, (int)OPB_REM, (int)OPB_SHL}) {
      // The quadruple is cleared each time, so the opcode, the suboperation and the position are
      // the only inputs that differ between checks.
      memset(&q, 0, sizeof q);
      q.word0 = op;
      q.subop_h0 = (uint16_t)sub;
      const unsigned want = (sub == OPB_DIV || sub == OPB_REM) ? allowed_divrem : allowed;
      // Position n is bit n-1 of the mask: with want = 6 the expected answers for positions 1, 2
      // and 3 are 0, 1 and 1.
      for (int pos = 1; pos <= 3; pos++)
        EXPECT_EQ(IsLiteralRangeArchitecture(&q, pos), (int)((want >> (pos - 1)) & 1))
            << OPC_names[op] << " sub " << sub << " position " << pos;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Edge cases: code in, code out, and the registers the run made.

struct Case {
  const char *name;
  const char *in;
  const char *out;
};

// In the operand text, r is a register, # an immediate and = a value in the quadruple's constant
// word. The methods are built with 4 registers, so r4 is the first one the run makes. When an
// addition is split, the low half counts as signed: 0x12348765 has the low half 0x8765, which is
// -30875, so the high part is rounded up to 0x12350000 (305463296) and the two still add up to
// 305432421.
const Case kCases[] = {
    {"an addition of 0x12348765 becomes two",
     "IOP2 sub=1 i:r2 i:r1 i:=305432421",
     "IOP2 sub=1 cf=8 i:r2 i:r1 i:=305463296; IOP2 sub=1 i:r2 i:r2 i:#-30875"},
    {"a constant-first addition of 0x12348765 is exchanged, then split",
     "IOP2 sub=1 i:r2 i:=305432421 i:r1",
     "IOP2 sub=1 cf=8 i:r2 i:r1 i:=305463296; IOP2 sub=1 i:r2 i:r2 i:#-30875"},
    {"additions of 0x70000 and of -5 stay", "IOP2 sub=1 cf=8 i:r2 i:r1 i:=458752; IOP2 sub=1 i:r3 i:r1 i:#-5",
     "IOP2 sub=1 cf=8 i:r2 i:r1 i:=458752; IOP2 sub=1 i:r3 i:r1 i:#-5"},
    {"or with 0x10001 becomes two", "IOP2 sub=5 i:r2 i:r1 i:=65537",
     "IOP2 sub=5 cf=8 i:r2 i:r1 i:=65536; IOP2 sub=5 i:r2 i:r2 i:#1"},
    {"or with 0x10000 stays", "IOP2 sub=5 i:r2 i:r1 i:=65536", "IOP2 sub=5 i:r2 i:r1 i:=65536"},
    {"xor with both halves becomes two", "IOP2 sub=6 i:r2 i:r1 i:=-65535",
     "IOP2 sub=6 cf=8 i:r2 i:r1 i:=-65536; IOP2 sub=6 i:r2 i:r2 i:#1"},
    {"and with 0x00ff00ff loads the mask", "IOP2 sub=4 i:r2 i:r1 i:=16711935",
     "IMOVE cf=8 i:r4 i:=16711935; IOP2 sub=4 i:r2 i:r1 i:r4"},
    {"and with one run of ones stays", "IOP2 sub=4 i:r2 i:r1 i:=268431360", "IOP2 sub=4 i:r2 i:r1 i:=268431360"},
    {"a shift by 33 shifts by 1", "IOP2 sub=14 i:r2 i:r1 i:#33", "IOP2 sub=14 i:r2 i:r1 i:#1"},
    {"a shift by a large count", "IOP2 sub=17 cf=8 i:r2 i:r1 i:=65567", "IOP2 sub=17 i:r2 i:r1 i:#31"},
    {"a shift of a constant loads it", "IOP2 sub=15 i:r2 i:#7 i:r1", "IMOVE i:r4 i:#7; IOP2 sub=15 i:r2 i:r4 i:r1"},
    {"division by 0 and by -1 loads the divisor", "IOP2 sub=12 i:r2 i:r1 i:#0; IOP2 sub=12 i:r3 i:r1 i:#-1",
     "IMOVE i:r4 i:#0; IOP2 sub=12 i:r2 i:r1 i:r4; IMOVE i:r5 i:#-1; IOP2 sub=12 i:r3 i:r1 i:r5"},
    {"division of a constant loads the dividend", "IOP2 sub=12 i:r2 i:#100 i:r1",
     "IMOVE i:r4 i:#100; IOP2 sub=12 i:r2 i:r4 i:r1"},
    {"remainder by 8 stays, by 6 loads", "IOP2 sub=13 i:r2 i:r1 i:#8; IOP2 sub=13 i:r3 i:r1 i:#6",
     "IOP2 sub=13 i:r2 i:r1 i:#8; IMOVE i:r4 i:#6; IOP2 sub=13 i:r3 i:r1 i:r4"},
    {"a multiplication by 100000 loads it, by 2^20 stays",
     "IOP2 sub=3 i:r2 i:r1 i:=100000; IOP2 sub=3 i:r3 i:r1 i:=1048576",
     "IMOVE cf=8 i:r4 i:=100000; IOP2 sub=3 i:r2 i:r1 i:r4; IOP2 sub=3 i:r3 i:r1 i:=1048576"},
    {"subtraction: either source that does not fit", "IOP2 sub=2 i:r2 i:#40000 i:r1; IOP2 sub=2 i:r3 i:r1 i:#40000; "
     "IOP2 sub=2 i:r3 i:#5 i:r1",
     "IMOVE i:r4 i:#40000; IOP2 sub=2 i:r2 i:r4 i:r1; IOP2 sub=2 i:r3 i:r1 i:r4; IOP2 sub=2 i:r3 i:#5 i:r1"},
    {"max and min", "IOP2 sub=7 i:r2 i:r1 i:#40000; IOP2 sub=8 i:r3 i:r1 i:#300",
     "IMOVE i:r4 i:#40000; IOP2 sub=7 i:r2 i:r1 i:r4; IOP2 sub=8 i:r3 i:r1 i:#300"},
    {"constant operations fold", "IOP2 sub=3 i:r2 i:#300 i:#400; IOP1 sub=24 i:r3 i:#5; IOP2 sub=12 i:r1 i:#5 i:#0",
     "IMOVE cf=8 i:r2 i:=120000; IMOVE i:r3 i:#-5; IMOVE i:r4 i:#0; IMOVE i:r5 i:#5; IOP2 sub=12 i:r1 i:r5 i:r4"},
    {"a long multiplication by 8 becomes a shift", "LOP2 sub=3 l:r2 l:r1 l:#8", "LOP15 sub=14 l:r2 l:r1 i:#3"},
    {"by 2^31 it loads the constant", "LOP2 sub=3 l:r2 l:r1 l:=0x80000000",
     "LMOVE cf=8 l:r4 l:=0x80000000; LOP2 sub=3 l:r2 l:r1 l:r4"},
    {"by 100000 it takes the int constant", "LOP2 sub=3 l:r2 l:r1 l:=100000",
     "LOP2 sub=3 cf=8 l:r2 l:r1 i:=100000"},
    {"a long division of a constant loads the dividend", "LOP2 sub=12 l:r2 l:#9 l:r1",
     "LMOVE l:r4 l:#9; LOP2 sub=12 l:r2 l:r4 l:r1"},
    {"compares: a constant that does not fit", "ICMP2 sub=4 - i:r1 i:=70000 ->B2; ICMP2 sub=4 - i:#5 i:r1 ->B2",
     "IMOVE cf=8 i:r4 i:=70000; ICMP2 sub=4 - i:r1 i:r4 ->B2; ICMP2 sub=4 - i:#5 i:r1 ->B2"},
    {"long compares split in halves", "LCMP2 i:r3 l:r1 l:=0x100000000; LCMP2 i:r3 l:r1 l:=0x10000ffff; "
     "LCMP2_JMP sub=2 - l:r1 l:#65535 ->B2; LCMP2_JMP sub=4 - l:r1 l:#65535 ->B2",
     "LCMP2 i:r3 l:r1 l:=0x100000000; LCMP2 i:r3 l:r1 l:=0x10000ffff; LMOVE l:r4 l:#65535; "
     "LCMP2_JMP sub=2 - l:r1 l:r4 ->B2; LCMP2_JMP sub=4 - l:r1 l:#65535 ->B2"},
    {"float constants are loaded", "FOP2 sub=1 f:r2 f:pool(0x40000000) f:r1; FCMP2 i:r3 f:pool(0x3f800000) f:r1",
     "FMOVE cf=8 f:r4 f:pool(0x40000000); FOP2 sub=1 f:r2 f:r1 f:r4; FMOVE cf=8 f:r5 f:pool(0x3f800000); "
     "FCMP2 i:r3 f:r5 f:r1"},
    {"stores of constants", "IPUTFIELD - a:r1 i:#5; APUTSTATIC - a:=const; LASTORE - [e:r1 l:r2 l:#7]",
     "IMOVE i:r4 i:#5; IPUTFIELD - a:r1 i:r4; AMOVE cf=8 a:r5 a:=const; APUTSTATIC - a:r5; LMOVE l:r6 l:#7; "
     "LASTORE - [e:r1 l:r2 l:r6]"},
    {"the length of a constant is 0", "ARRAYLENGTH i:r2 a:#0", "IMOVE i:r2 i:#0"},
    {"a copy from a constant address goes", "MEMCOPY - [a:#0 a:r1 i:r2]", "nop"},
    {"conditional moves: the node that does not fit", "ICMOVE_I i:r2 [i:r1 i:=70000 i:#3 i:r3]",
     "IMOVE cf=8 i:r4 i:=70000; ICMOVE_I i:r2 [i:r1 i:r4 i:#3 i:r3]"},
};


// Each case gets a method of its own, so neither remembered constants nor register numbers pass
// from one case to the next. The expected code is compared in its printed block form, and a
// mismatch does not stop the remaining cases.
TEST_F(Regen, EdgeCases) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qp_build(qp_method(c.in, 4));
    regen_xconst(mi);
    EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method(c.out, 4)));
    qp_free(mi);
  }
}

TEST_F(Regen, NothingWithoutQuadruples) {
  minfo *mi = qp_build(qp_method("IOP2 sub=4 i:r2 i:r1 i:=16711935", 4));
  // With the flag set this mask would be loaded into a register, as the edge case for 0x00ff00ff
  // shows, so unchanged code can only come from the cleared flag.
  mi->flags &= ~MI_QUADS;
  const std::string before = qp_blocks(mi);
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi), before);
  qp_free(mi);
}

// Counts: new registers from minfo.nlocals (two numbers for a long or double), minfo.n_code, the
// chains stale once a table is written back.
TEST_F(Regen, CountsAndChains) {
  // B1 has one nop and two constants that must be loaded: the mask takes r4, and the double takes
  // the numbers 5 and 6. The or with 5 stays as it is. B2 needs no load at all.
  minfo *mi = qp_build(
      "registers 4\n"
      "B1: succ 2\n  IOP2 sub=4 i:r2 i:r1 i:=16711935\n  nop\n  DOP2 sub=3 d:r3 d:r3 d:pool(0x4000000000000000)\n"
      "  IOP2 sub=5 i:r2 i:r1 i:#5\n"
      "B2: succ 3\n  nop\n  IOP2 sub=1 i:r2 i:r1 i:#1\n");
  // The flag is cleared first, so finding it set afterwards shows that this run set it.
  mi->flags &= ~MI_UD_STALE;
  const uint32_t code = mi->n_code;
  regen_xconst(mi);
  EXPECT_EQ(mi->nlocals, 4 + 1 + 2);
  EXPECT_EQ(mi->n_code, code + 2 - 1);  // two moves in, B1's removed quadruple out
  // Four quadruples, less the nop, plus two moves.
  EXPECT_EQ(mi->bbattr[1]->n_cattr, 5u);
  EXPECT_EQ(mi->bbattr[2]->n_cattr, 2u);  // no insertion: the removed quadruple stays
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  qp_free(mi);

  mi = qp_build(qp_method("IOP2 sub=5 i:r2 i:r1 i:#5", 4));
  mi->flags &= ~MI_UD_STALE;
  regen_xconst(mi);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);  // nothing written back: the chains stay valid
  qp_free(mi);
}

// The scratch table: starts at no less than 8 entries and grows while fewer than 4 are free.
TEST_F(Regen, ScratchTableGrows) {
  std::string code;
  // The constants are 0x30013, 0x40014 and so on. The high and the low half both hold ones with
  // zeros between them, so no mask is a single run and each needs a load. No two are equal, so
  // none can reuse a register, and 40 operations become 80 quadruples.
  for (int k = 0; k < 40; k++) code += std::string(k ? "; " : "") + "IOP2 sub=4 i:r2 i:r1 i:=" + std::to_string(0x10001 * (k + 3) | 0x10);
  minfo *mi = qp_build(qp_method(code, 4));
  // With a count of 0 the smallest table size has to apply, and the table must then grow
  // repeatedly to hold 80 entries.
  mi->n_code = 0;  // 2 x 0 entries would be no room at all
  regen_xconst(mi);
  EXPECT_EQ(mi->bbattr[1]->n_cattr, 80u);
  qp_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The cv table.

TEST_F(Regen, TwoUsersOfOneConstantShareARegister) {
  // 100000 is neither a 16-bit value nor a power of two, so both multiplications need it in a
  // register.
  const char *in = "IOP2 sub=3 i:r2 i:r1 i:=100000; IOP2 sub=3 i:r3 i:r1 i:=100000";
  minfo *mi = qp_build(qp_method(in, 4));
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi),
            qp_blocks_of(qp_method("IMOVE cf=8 i:r4 i:=100000; IOP2 sub=3 i:r2 i:r1 i:r4; IOP2 sub=3 i:r3 i:r1 i:r4", 4)));
  // One new register for two users: 4 becomes 5.
  EXPECT_EQ(mi->nlocals, 5);
  qp_free(mi);

  // With this option on, the second user loads the constant again into r5 although r4 still holds
  // it.
  qp_set_option("NREUSE_XCONST", true);
  mi = qp_build(qp_method(in, 4));
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method("IMOVE cf=8 i:r4 i:=100000; IOP2 sub=3 i:r2 i:r1 i:r4; "
                                               "IMOVE cf=8 i:r5 i:=100000; IOP2 sub=3 i:r3 i:r1 i:r5", 4)));
  qp_free(mi);
  // TearDown does not touch options, so the test has to put this one back itself.
  qp_set_option("NREUSE_XCONST", false);
}

TEST_F(Regen, ARedundantReloadGoes) {
  // The addition only reads r2, so r2 still holds 5 at the second load and that load goes. The
  // load of 6 has the same target but another value and must stay.
  minfo *mi = qp_build(qp_method("IMOVE i:r2 i:#5; IOP2 sub=1 i:r3 i:r2 i:#1; IMOVE i:r2 i:#5; IMOVE i:r2 i:#6", 4));
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method("IMOVE i:r2 i:#5; IOP2 sub=1 i:r3 i:r2 i:#1; nop; IMOVE i:r2 i:#6", 4)));
  qp_free(mi);
  // A write in between keeps the reload.
  mi = qp_build(qp_method("IMOVE i:r2 i:#5; IOP2 sub=1 i:r2 i:r2 i:#1; IMOVE i:r2 i:#5", 4));
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method("IMOVE i:r2 i:#5; IOP2 sub=1 i:r2 i:r2 i:#1; IMOVE i:r2 i:#5", 4)));
  qp_free(mi);
  // A materialised constant found in a register: the user reads that register.
  mi = qp_build(qp_method("IMOVE cf=8 i:r2 i:=100000; IOP2 sub=3 i:r3 i:r1 i:=100000", 4));
  regen_xconst(mi);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method("IMOVE cf=8 i:r2 i:=100000; IOP2 sub=3 i:r3 i:r1 i:r2", 4)));
  qp_free(mi);
}

// The deletion names the quadruple by its index in the block's current table, not in the scratch
// table (which holds an inserted move before it).
std::vector<int32_t> g_deleted;
// Stands in for ChangeNOP in the pass table: it notes the call and then forwards it, so the code
// is still changed. The block number goes in the upper 16 bits and the index in the lower 16, so
// block 1, index 2 is recorded as 0x10002.
void recording_changenop(minfo *mi, uint32_t block, int32_t index) {
  g_deleted.push_back((int32_t)(block << 16) | index);
  ChangeNOP(mi, block, index);
}

TEST_F(Regen, DeletionByTheCurrentIndex) {
  jit_quad_passes.ChangeNOP = recording_changenop;
  // The list is global and keeps its entries between runs in one process.
  g_deleted.clear();
  minfo *mi = qp_build(qp_method("IMOVE i:r2 i:#5; IOP2 sub=4 i:r3 i:r1 i:=16711935; IMOVE i:r2 i:#5", 4));
  regen_xconst(mi);
  ASSERT_EQ(g_deleted.size(), 1u);
  // The second load of 5 is entry 2 of the current table. The mask's move is inserted before it,
  // so an index into the scratch table would have been 3.
  EXPECT_EQ(g_deleted[0], (1 << 16) | 2);
  EXPECT_EQ(qp_blocks(mi), qp_blocks_of(qp_method("IMOVE i:r2 i:#5; IMOVE cf=8 i:r4 i:=16711935; "
                                               "IOP2 sub=4 i:r3 i:r1 i:r4; nop", 4)));
  qp_free(mi);
}

TEST_F(Regen, SixteenConstantsAreRemembered) {
  std::string code;
  // Seventeen different factors, 100000 to 100016, none of them a power of two, so each needs a
  // load. They all write r2, which leaves the registers holding the constants untouched.
  for (int k = 0; k < 17; k++) code += "IOP2 sub=3 i:r2 i:r1 i:=" + std::to_string(100000 + k) + "; ";
  code += "IOP2 sub=3 i:r2 i:r1 i:=100000; IOP2 sub=3 i:r2 i:r1 i:=100016";
  minfo *mi = qp_build(qp_method(code, 4));
  regen_xconst(mi);
  const bbattr *b = mi->bbattr[1];
  int moves = 0;
  for (uint32_t i = 0; i < b->n_cattr; i++) moves += cattr_opcode(b->cattr[i]) == OPC_IMOVE;
  EXPECT_EQ(moves, 17 + 1);  // the 17th was not remembered and is loaded again
  // The block ends with the multiplication by 100000, the reload of 100016 and its multiplication,
  // so the third entry from the end is the one that reuses r4.
  EXPECT_EQ(qt_at(mi, 1, b->n_cattr - 3)->slot[2].reg, 4);  // 100000 reuses the first register
  qp_free(mi);
}

TEST_F(Regen, AcrossBlocks) {
  const char *text =
      "registers 4\n"
      "B1: succ 2\n  IOP2 sub=3 i:r2 i:r1 i:=100000\n"
      "B2: succ 3 4\n  IOP2 sub=3 i:r3 i:r1 i:=100000\n  ICMP2 sub=4 - i:r1 i:#0 ->B4\n"
      "B3: succ 4\n  IOP2 sub=3 i:r3 i:r1 i:=100000\n"
      "B4: succ 5\n  IOP2 sub=3 i:r3 i:r1 i:=100000\n";
  minfo *mi = qp_build(text);
  regen_xconst(mi);
  // B2 and B3 are the first successors of the blocks before them, with one predecessor each: they
  // reuse B1's register. B4 has two predecessors and loads again.
  EXPECT_EQ(qt_at(mi, 2, 0)->slot[2].reg, 4);
  EXPECT_EQ(qt_at(mi, 3, 0)->slot[2].reg, 4);
  // A move and the multiplication: B4 is reached from both B2 and B3, so it loads the constant
  // itself, into the next new register, r5.
  EXPECT_EQ(mi->bbattr[4]->n_cattr, 2u);
  EXPECT_EQ(qt_at(mi, 4, 1)->slot[2].reg, 5);
  qp_free(mi);
  // A block that is not the first successor of the block before it starts afresh.
  mi = qp_build(
      "registers 4\n"
      "B1: succ 3\n  IOP2 sub=3 i:r2 i:r1 i:=100000\n"
      "B2: succ 4\n  IOP2 sub=3 i:r3 i:r1 i:=100000\n"
      "B3: succ 2\n  IOP2 sub=3 i:r3 i:r1 i:=100000\n");
  regen_xconst(mi);
  // Control runs B1, B3, B2, B4, so the constant would already be in a register on entry to B3 and
  // B2. The reloads show that the table is carried over by block order, not by following the
  // edges.
  EXPECT_EQ(mi->bbattr[2]->n_cattr, 2u);
  EXPECT_EQ(mi->bbattr[3]->n_cattr, 2u);
  qp_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Random quadruples: every constant left is one the emitters take, and the code computes what it
// computed before.

bool fits(int64_t v) { return v >= -32768 && v <= 32767; }
// The sign test comes first so that 0 and INT32_MIN, which has a single bit set, do not count as
// powers of two.
bool pow2(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }
// True when both 16-bit halves have bits set, as in 0x10001; 0x10000 and 1 each need one half
// only.
bool halves(uint32_t c) { return (c & 0xffff) && (c & 0xffff0000u); }

// Call this only for an operand that is_const accepts. Immediates keep their value, or its
// magnitude for the negated form, in the register field. A long in the constant word is the value
// itself when the word is 0 or 1, and otherwise the address of the 64-bit value. An int is the low
// 32 bits, sign-extended.
int64_t const_of(const cattr *q, const opnd &o) {
  const uint8_t f = quad_kind_form(o.kind);
  if (f == QF_IMM) return o.reg;
  if (f == QF_NIMM) return -(int64_t)o.reg;
  if (quad_kind_type(o.kind) == QT_LONG) return q->constant <= 1 ? (int64_t)q->constant : *reinterpret_cast<int64_t *>(q->constant);
  return (int32_t)(uint32_t)q->constant;
}
bool is_const(const opnd &o) {
  // The test relies on the constant forms being numbered without a gap from QF_IMM to QF_CONST2.
  const uint8_t f = quad_kind_form(o.kind);
  return f >= QF_IMM && f <= QF_CONST2;
}

// What the emitters take; empty when the quadruple is fine.
std::string unacceptable(const cattr *q) {
  const unsigned op = cattr_opcode(q), sub = q->subop_h0;
  const bool k1 = is_const(q->slot[1]), k2 = is_const(q->slot[2]);
  // For a register operand the value stays 0 and carries no meaning, so the checks below look at
  // k1 and k2 before using it.
  const int64_t c1 = k1 ? const_of(q, q->slot[1]) : 0, c = k2 ? const_of(q, q->slot[2]) : 0;
  const int32_t ic = (int32_t)c;
  if (op == OPC_IOP2) {
    // Subtraction is the one int operation that may keep a constant on the left, and then only a
    // 16-bit one. For the others it must have been exchanged or loaded.
    if (k1 && !(sub == OPB_SUB && fits(c1))) return "constant first source";
    if (!k2) return "";
    bool ok;
    switch (sub) {
      // 0x70000 passes because its low half is 0; 0x12348765 fails and must have been split in
      // two.
      case OPB_ADD: ok = fits(ic) || (ic & 0xffff) == 0; break;
      case OPB_SUB: ok = fits(ic); break;
      case OPB_MUL: ok = fits(ic) || pow2(ic); break;
      // 0x0ffff000 passes as one run of ones and 0x10000 because its low half is empty; 0x00ff00ff
      // fails both tests.
      case OPB_AND: ok = contiguous(ic) || !halves((uint32_t)ic); break;
      case OPB_OR: case OPB_XOR: ok = !halves((uint32_t)ic); break;
      case OPB_MAX: case OPB_MIN: ok = fits(ic); break;
      // Divisors 0 and -1 must be in a register; any other constant may stay.
      case OPB_DIV: ok = ic != 0 && ic != -1; break;
      case OPB_REM: ok = pow2(ic); break;
      // Larger or negative counts must have been reduced to their low five bits, as 33 is to 1.
      case OPB_SHL: case OPB_SHR: case OPB_USHR: ok = ic >= 0 && ic <= 31; break;
      default: ok = true;
    }
    return ok ? "" : "second source";
  }
  if (op == OPC_LOP2) {
    if (k1 && (sub == OPB_DIV || sub == OPB_REM)) return "long dividend";
    if (!k2) return "";
    if (sub == OPB_MUL)
      return quad_kind_type(q->slot[2].kind) == QT_INT && c >= 0 && c <= 0x7fffffff && !pow2(c) ? "" : "long factor";
    if ((sub == OPB_MAX || sub == OPB_MIN) && !fits(c)) return "long bound";
    return "";
  }
  if (op == OPC_LOP15) return k1 ? "long shifted constant" : "";
  if (op == OPC_ICMP2) return (k1 && !fits(c1)) || (k2 && !fits(c)) ? "compare constant" : "";
  return "";
}

// Constants of every shape the rules tell apart.
int32_t random_int(std::mt19937 &rng) {
  // The list holds the neighbours of each limit tested above, such as 32767 and 32768 or -32768
  // and -32769, beside values with one or two non-empty halves, single runs of ones and powers of
  // two.
  static const int32_t kShapes[] = {0, 1, -1, 5, -5, 31, 32, 33, -33, 32767, 32768, -32768, -32769, 65535, -65535,
                                    65536, 0x70000, 0x10001, 0x12348765, 0x00ff00ff, 0x0ffff000, 100000, 1 << 20,
                                    INT32_MIN, INT32_MAX, 0x7fff8000, -0x10000, 6, 8, 1 << 30};
  // Two draws in three come from the list; plain random numbers would rarely hit a limit.
  if (rng() % 3) return kShapes[rng() % (sizeof kShapes / sizeof *kShapes)];
  return (int32_t)rng();
}
std::string int_operand(std::mt19937 &rng, int regs) {
  if (rng() % 2) return "i:r" + std::to_string(rng() % regs);
  const int32_t c = random_int(rng);
  // The unsigned comparison also rules out negative values. Those down to -65535 use the negated
  // immediate, so the negation there cannot overflow, and everything else, INT32_MIN included,
  // goes in the constant word.
  if ((uint32_t)c <= 65535) return "i:#" + std::to_string(c);
  if (c >= -65535 && c < 0) return "i:#-" + std::to_string(-c);
  return "i:=" + std::to_string(c);
}
std::string long_operand(std::mt19937 &rng) {
  // Longs live in r4 to r6 and ints in r0 to r3, so no register is used with both types.
  if (rng() % 2) return "l:r" + std::to_string(4 + rng() % 3);
  int64_t c = (int64_t)random_int(rng);
  if (rng() % 4 == 0) c = (int64_t)(((uint64_t)rng() << 32) | rng());
  // The later choice wins over the two before it. Exponents run from 0 to 39, so powers on both
  // sides of the int limit 2^31 occur.
  if (rng() % 4 == 0) c = (int64_t)1 << (rng() % 40);
  if (c >= 0 && c <= 65535) return "l:#" + std::to_string(c);
  char buf[40];
  // Negative values are printed as their 64-bit two's complement pattern in hexadecimal.
  snprintf(buf, sizeof buf, "l:=0x%llx", (unsigned long long)c);
  return buf;
}

std::string random_code(std::mt19937 &rng) {
  static const int kIntSubs[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX, OPB_MIN,
                                 OPB_DIV, OPB_REM, OPB_SHL, OPB_SHR, OPB_USHR};
  static const int kLongSubs[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_MAX, OPB_MIN, OPB_DIV, OPB_REM};
  std::string code;
  const int n = 4 + (int)(rng() % 10);
  for (int k = 0; k < n; k++) {
    // A quadruple has one constant word: at most one operand of form 5.
    std::string line;
    for (int tries = 0; tries < 20; tries++) {
      // Half of the draws are int operations with two sources, which have the most rules; moves,
      // one-source operations and long operations share the rest equally.
      switch (rng() % 6) {
        case 0: case 1: case 2:
          line = "IOP2 sub=" + std::to_string(kIntSubs[rng() % 13]) + " i:r" + std::to_string(rng() % 4) + " " +
                 int_operand(rng, 4) + " " + int_operand(rng, 4);
          break;
        case 3:
          line = "IMOVE i:r" + std::to_string(rng() % 4) + " " + int_operand(rng, 4);
          break;
        case 4:
          line = "IOP1 sub=" + std::to_string(rng() % 2 ? OPU_NEG : OPU_NOT) + " i:r" + std::to_string(rng() % 4) +
                 " " + int_operand(rng, 4);
          break;
        default:
          line = "LOP2 sub=" + std::to_string(kLongSubs[rng() % 9]) + " l:r" + std::to_string(4 + rng() % 3) + " " +
                 long_operand(rng) + " " + long_operand(rng);
          break;
      }
      // A line with a second operand in the constant word is drawn again, up to 20 times.
      size_t eq = line.find(":=");
      if (eq == std::string::npos || line.find(":=", eq + 1) == std::string::npos) break;
    }
    // The flag goes in after the opcode name, which ends at the first space: "IOP2 sub=1 ..."
    // becomes "IOP2 cf=8 sub=1 ...".
    if (line.find(":=") != std::string::npos) line.insert(line.find(' '), " cf=8");
    code += (k ? "; " : "") + line;
  }
  return code;
}

TEST_F(Regen, RandomQuadruplesKeepTheirValuesAndFitTheEmitters) {
  // The fixed seed lets a failure be repeated.
  std::mt19937 rng(205);
  int checked = 0;
  for (int round = 0; round < 400; round++) {
    const std::string text = qp_method(random_code(rng), 7);
    minfo *before = qp_build(text);
    // The run rewrites the method in place, so the same text is built twice to keep the original
    // code for comparison.
    minfo *after = qp_build(text);
    regen_xconst(after);
    const bbattr *b = after->bbattr[1];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      const std::string why = unacceptable(b->cattr[i]);
      ASSERT_EQ(why, "") << text << "\n" << qp_blocks(after);
    }
    QuadRegs start;
    // Int registers start with sign-extended 32-bit values and long registers with 64 random bits,
    // matching the types random_code gives them.
    for (uint32_t r = 0; r < 7; r++) start[r] = r < 4 ? (int64_t)(int32_t)rng() : (int64_t)(((uint64_t)rng() << 32) | rng());
    QuadRegs r0 = start, r1 = start;
    std::string why0, why1;
    // Only blocks whose original code the model machine can evaluate are compared. If the original
    // evaluates, the rewritten code must too.
    if (qp_eval_block(before, before->bbattr[1], r0, &why0)) {
      ASSERT_TRUE(qp_eval_block(after, b, r1, &why1)) << why1 << "\n" << text << "\n" << qp_blocks(after);
      // Only the seven original registers are compared; those from r7 up belong to the run and
      // have no counterpart in the original.
      for (uint32_t r = 0; r < 7; r++) ASSERT_EQ(r0[r], r1[r]) << "r" << r << "\n" << text << "\n" << qp_blocks(after);
      checked++;
    }
    qp_free(before);
    qp_free(after);
  }
  // Guards against a test that passes because nearly all rounds were skipped: more than half of
  // the 400 must have been compared.
  EXPECT_GT(checked, 200);
}

}  // namespace
