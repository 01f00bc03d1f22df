// Constant folding of single quadruples, beyond the JVM table (fold_table_test.cpp): the forms of
// the constant moves, one known operand, the canonical forms with their non-negative marks,
// strength reduction, the checks that constants prove, switch folding, the division-with-remainder
// split, conditional moves, the machine long shift, the Math operations, and the identities of
// df_calc_op2_const1. Each row folds one quadruple of a one-block method, with the operand
// descriptors copy propagation would pass, and compares the block's quadruples afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

// The descriptor copy propagation passes for source slot k of q.
void descriptor(const cattr *q, int k, int *kind, uint64_t *value) {
  // Slot 0 is the destination, so the sources are slots 1 and 2.
  const opnd &o = q->slot[k];
  *kind = CK_NONE;
  *value = 0;
  // The low bits of oflags hold the number of sources. A slot beyond that number keeps CK_NONE and
  // 0, whatever it may still contain.
  if ((q->oflags & OF_NSRC_MASK) < (unsigned)k) return;
  const uint8_t t = quad_kind_type(o.kind);
  switch (quad_kind_form(o.kind)) {
    case QF_REG: *kind = CK_REG, *value = o.reg; break;
    case QF_IMM: *kind = CK_INT, *value = o.reg; break;
    // A negated immediate stores its magnitude. It is widened before the negation so that the
    // result is negative in all 64 bits: 5 becomes 0xfffffffffffffffb.
    case QF_NIMM: *kind = CK_INT, *value = (uint64_t)-(int64_t)o.reg; break;
    case QF_CONST:
      // An int constant lies in the quadruple itself. Only its low 32 bits count, and they are
      // sign-extended, so 0x80000000 is passed as -2147483648.
      if (t == QT_INT) *kind = CK_INT, *value = (uint64_t)(int64_t)(int32_t)(uint32_t)q->constant;
      else *kind = CK_PTR5, *value = q->constant;
      // For the other types the constant field is passed on as an address, and the folder reads
      // the value from there.
      break;
    // Takes the same constant field as QF_CONST but reports the other pointer kind, with no
    // special case for int.
    case QF_CONST2: *kind = CK_PTR6, *value = q->constant; break;
    default: break;
  }
}

// The quadruples of a block, one line each without the index, ';' between them.
std::string block_text(minfo *mi, uint32_t id) {
  std::string s;
  bbattr *bb = mi->bbattr[id];
  // Quadruples that a fold has removed are listed as well; the rows for checks that disappear
  // expect the text "nop" for them.
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    if (!s.empty()) s += "; ";
    std::string l = quad_dump_attr(mi, bb->cattr[i]);
    // The pc and the flag halfwords' mention "of"/"cf" stay; only runs of blanks are squeezed.
    std::string t;
    // The dump pads its columns with blanks. Keeping one blank of each run lets the expected texts
    // be written without regard to the padding.
    for (char c : l)
      if (!(c == ' ' && !t.empty() && t.back() == ' ')) t += c;
    s += t;
  }
  return s;
}

// Owns mi and frees it in the destructor, so a Fixture serves one row and must not be copied. A
// fold rewrites the block in place, which is why each row needs a new one.
struct Fixture {
  minfo *mi;
  dfinfo *df;
  explicit Fixture(const std::string &text) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    df = ref_new_dfinfo(mi, 0x10000);
    // The dfinfo is attached to mi and is also handed to CalculateConst, so both routes lead to
    // the same one.
    mi->dfinfo = df;
  }
  ~Fixture() { qt_free(mi); }
  int fold(uint32_t block, uint32_t index, uint32_t *shift) {
    bbattr *bb = mi->bbattr[block];
    cattr *q = bb->cattr[index];
    int k1, k2;
    uint64_t v1, v2;
    descriptor(q, 1, &k1, &v1);
    descriptor(q, 2, &k2, &v2);
    return CalculateConst(mi, df, bb, &bb->cattr[index], k1, v1, k2, v2, shift);
  }
};

std::string one_block(const std::string &code) {
  std::string s = "B1: succ 2\n";
  size_t at = 0;
  // The test is <= and not <, so that the last piece, which has no ';' after it, is handled like
  // the others and then ends the loop. For "a;b" of size 3, at goes 0, 2, 4 and two lines come
  // out. A ';' at the end would add an empty line.
  while (at <= code.size()) {
    size_t end = code.find(';', at);
    if (end == std::string::npos) end = code.size();
    s += "  " + code.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return s;
}

// One fold and its outcome. The expected text is compared exactly, so it pins the flags, the
// sub-operation and the number of sources as well as the operands.
struct Row {
  const char *what;
  std::string code;  // the block's quadruples; the last one is folded
  std::string want;  // block_text afterwards
  // Descriptors given instead of those the operands make (kind -1: from the operand).
  int k1 = -1;
  // Used only when k1 is given; v2 depends on k2 in the same way. The range check that must not
  // wrap uses this to pass constants for operands written as registers.
  uint64_t v1 = 0;
  int k2 = -1;
  uint64_t v2 = 0;
};

// Runs each row in a block of its own. The call must return 0, so only folds that leave the number
// of quadruples alone fit here; the division-with-remainder split, which returns 1, does not.
void check_rows(const std::vector<Row> &rows) {
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Fixture f(one_block(r.code));
    uint32_t shift = 0;
    bbattr *bb = f.mi->bbattr[1];
    // The last quadruple is the one folded, so a row can put others before it. The block must hold
    // at least one.
    const uint32_t last = bb->n_cattr - 1;
    cattr *q = bb->cattr[last];
    int k1, k2;
    uint64_t v1, v2;
    descriptor(q, 1, &k1, &v1);
    descriptor(q, 2, &k2, &v2);
    // The given kind and value replace the derived ones together, so a kind is not paired with the
    // value of a different operand.
    if (r.k1 >= 0) k1 = r.k1, v1 = r.v1;
    if (r.k2 >= 0) k2 = r.k2, v2 = r.v2;
    EXPECT_EQ(CalculateConst(f.mi, f.df, bb, &bb->cattr[last], k1, v1, k2, v2, &shift), 0);
    EXPECT_EQ(block_text(f.mi, 1), r.want);
  }
}

// The result decides the form of the move. An int of magnitude up to 65535 fits an immediate, with
// a negative one stored negated; from 65536 on it needs the constant word, and cf=8 marks that.
// 65534 + 1 and 65535 + 1 test both sides of the limit.
TEST(ConstFold, ConstantMoveForms) {
  // A small long result keeps its old sub fields, here 1,7, and its source prints as an int
  // immediate, while results in a constant entry show 0,0. In the floating rows 1.5 * 1.5 = 2.25
  // is 0x4002000000000000, and negating the float only flips its sign bit, 0x3fc00000 to
  // 0xbfc00000.
  check_rows({
      {"int 65535: a small immediate", "IOP2 sub=OPB_ADD o3 i:r1 i:#65534 i:#1",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#65535 -"},
      {"int 65536: the constant word", "IOP2 sub=OPB_ADD i:r1 i:#65535 i:#1",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=8 i:r1 i:=65536 -"},
      {"int -65535: a negated immediate", "IOP2 sub=OPB_SUB i:r1 i:#0 i:#65535",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#-65535 -"},
      {"int -65536: the constant word", "IOP2 sub=OPB_SUB i:r1 i:#-1 i:#65535",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=8 i:r1 i:=-65536 -"},
      {"long 5: only the opcode and the source change", "LOP2 sub=OPB_ADD,7 l:r2 l:#2 l:#3",
       "pc=-1 LMOVE/0 sub=1,7 n1 of cf=0 l:r2 i:#5 -"},
      {"long 65536: a constant-table entry", "LOP2 sub=OPB_MUL l:r2 l:#256 l:#256",
       "pc=-1 LMOVE/0 sub=0,0 n1 of cf=8 l:r2 l:=0x10000 -"},
      // Both sources name the one constant word: 1.5 * 1.5.
      {"double: a constant-table entry", "DOP2 sub=OPB_MUL d:r2 d:pool(0x3ff8000000000000) d:pool(0x3ff8000000000000)",
       "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x4002000000000000) -"},
      {"float: a constant-table entry", "FOP1 sub=OPU_NEG f:r2 f:pool(0x3fc00000)",
       "pc=-1 FMOVE/0 sub=0,0 n1 of cf=8 f:r2 f:own(0xbfc00000) -"},
  });
}

// With one constant the result is either fixed, as for x * 0, or equal to the other operand, as
// for x + 0; both become a plain move. Shifting by 32 is a move because an int shift uses the low
// five bits of its count, here 0.
TEST(ConstFold, OneKnownOperand) {
  // The exception mark is handled apart from the fold. A divisor known to be nonzero cannot raise,
  // so o3 turns into "of" even for x / 3, which stays a division. With divisor 0 both the
  // operation and its mark must stay, or the exception would be lost. MIN_VALUE / -1 is not
  // computed, since the quotient 2^31 does not fit an int, but it loses the mark as well because
  // its divisor is not 0.
  check_rows({
      {"x + 0: a move of x", "IOP2 sub=OPB_ADD i:r1 i:r2 i:#0", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"0 + x: a move of x", "IOP2 sub=OPB_ADD i:r1 i:#0 i:r2", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"x * 0: 0", "IOP2 sub=OPB_MUL i:r1 i:r2 i:#0", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#0 -"},
      {"1 * x: a move of x", "IOP2 sub=OPB_MUL i:r1 i:#1 i:r2", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"x & -1: a move of x", "IOP2 sub=OPB_AND i:r1 i:r2 i:#-1", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"-1 | x: -1", "IOP2 sub=OPB_OR i:r1 i:#-1 i:r2", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#-1 -"},
      {"x / 1: a move of x, raising nothing", "IOP2 sub=OPB_DIV o3 i:r1 i:r2 i:#1", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"x % 1: 0", "IOP2 sub=OPB_REM o3 i:r1 i:r2 i:#1", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#0 -"},
      {"x << 32: a move of x", "IOP2 sub=OPB_SHL i:r1 i:r2 i:#32", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:r2 -"},
      {"0 - x stays", "IOP2 sub=OPB_SUB i:r1 i:#0 i:r2", "pc=-1 IOP2/0 sub=OPB_SUB,0 n2 of cf=0 i:r1 i:#0 i:r2"},
      {"x / 3: not folded, raising nothing", "IOP2 sub=OPB_DIV o3 i:r1 i:r2 i:#3", "pc=-1 IOP2/0 sub=OPB_DIV,0 n2 of cf=0 i:r1 i:r2 i:#3"},
      {"7 / 0: not folded, still raising", "IOP2 sub=OPB_DIV o3 i:r1 i:#7 i:#0", "pc=-1 IOP2/0 sub=OPB_DIV,0 n2 o3 cf=0 i:r1 i:#7 i:#0"},
      {"7 % 0: not folded, still raising", "IOP2 sub=OPB_REM o3 i:r1 i:#7 i:#0", "pc=-1 IOP2/0 sub=OPB_REM,0 n2 o3 cf=0 i:r1 i:#7 i:#0"},
      {"MIN_VALUE / -1: refused", "IOP2 sub=OPB_DIV o3 i:r1 i:=-2147483648 i:#-1", "pc=-1 IOP2/0 sub=OPB_DIV,0 n2 of cf=0 i:r1 i:=-2147483648 i:#-1"},
  });
}

// Equal expressions written in different ways should end up as the same quadruple: a register
// comes before a constant, of two registers the lower number comes first, and subtracting a
// constant becomes adding its negation. Only operators that commute may be swapped, so r9 - r4
// keeps its order.
TEST(ConstFold, CanonicalForms) {
  // The marks [B] and [b] say that the first or the second operand is known to be non-negative, so
  // they have to move with the operands in a swap. They must also follow the new constant: 5
  // turned into -5 loses [b], and -5 turned into 5 gains it. A stale mark would state something
  // false about the operand.
  check_rows({
      {"x - 5 becomes x + (-5), the second operand no longer known non-negative",
       "IOP2 sub=OPB_SUB [b] i:r1 i:r2 i:#5", "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0 i:r1 i:r2 i:#-5"},
      {"x - (-5) becomes x + 5, known non-negative", "IOP2 sub=OPB_SUB i:r1 i:r2 i:#-5", "pc=-1 IOP2/0 sub=OPB_ADD,0 [b] n2 of cf=0 i:r1 i:r2 i:#5"},
      {"3 + x becomes x + 3, the marks follow", "IOP2 sub=OPB_ADD [B] i:r1 i:#3 i:r2", "pc=-1 IOP2/0 sub=OPB_ADD,0 [b] n2 of cf=0 i:r1 i:r2 i:#3"},
      {"r9 * r4 becomes r4 * r9", "IOP2 sub=OPB_MUL [b] i:r1 i:r9 i:r4", "pc=-1 IOP2/0 sub=OPB_MUL,0 [B] n2 of cf=0 i:r1 i:r4 i:r9"},
      {"long and: register first", "LOP2 sub=OPB_AND l:r1 l:=0x123456789 l:r2", "pc=-1 LOP2/0 sub=OPB_AND,0 n2 of cf=0 l:r1 l:r2 l:=0x123456789"},
      {"double max of registers: lower number first", "DOP2 sub=OPB_MAX d:r1 d:r5 d:r3", "pc=-1 DOP2/0 sub=OPB_MAX,0 n2 of cf=0 d:r1 d:r3 d:r5"},
      {"r9 - r4 stays", "IOP2 sub=OPB_SUB i:r1 i:r9 i:r4", "pc=-1 IOP2/0 sub=OPB_SUB,0 n2 of cf=0 i:r1 i:r9 i:r4"},
  });
}

// A division may become a multiplication only if the reciprocal is exact, or rounding could change
// the result. 1 / 0.25 = 4.0 is exact, but 1 / 3.0 is not. The reciprocal must also be finite:
// 2^-1074 would need 2^1074, beyond the range of a double, and 0.0 has none.
TEST(ConstFold, StrengthReduction) {
  // The steps combine: x / 0.5 is x * 2.0 and ends as x + x. Multiplying by 4.0 has no such single
  // cheaper form and stays. Where the constant is no longer used, cf goes from 8 to 0; where a new
  // one replaces it, as 4.0 does for 0.25, cf stays 8.
  check_rows({
      {"float x * 2.0 becomes x + x", "FOP2 sub=OPB_MUL cf=8 f:r1 f:r2 f:pool(0x40000000)", "pc=-1 FOP2/0 sub=OPB_ADD,0 n2 of cf=0 f:r1 f:r2 f:r2"},
      {"float x / 0.25 becomes x * 4.0", "FOP2 sub=OPB_DIV cf=8 f:r1 f:r2 f:pool(0x3e800000)", "pc=-1 FOP2/0 sub=OPB_MUL,0 n2 of cf=8 f:r1 f:r2 f:own(0x40800000)"},
      {"float x / 3.0 stays", "FOP2 sub=OPB_DIV cf=8 f:r1 f:r2 f:pool(0x40400000)", "pc=-1 FOP2/0 sub=OPB_DIV,0 n2 of cf=8 f:r1 f:r2 f:pool(0x40400000)"},
      {"float -1.0 * x becomes a negation", "FOP2 sub=OPB_MUL cf=8 f:r1 f:pool(0xbf800000) f:r2", "pc=-1 FOP1/0 sub=OPU_NEG,0 n1 of cf=0 f:r1 f:r2 -"},
      {"float 1.0 * x becomes a move", "FOP2 sub=OPB_MUL cf=8 f:r1 f:pool(0x3f800000) f:r2", "pc=-1 FMOVE/0 sub=0,0 n1 of cf=0 f:r1 f:r2 -"},
      {"double x / 0.5 becomes x + x", "DOP2 sub=OPB_DIV cf=8 d:r1 d:r2 d:pool(0x3fe0000000000000)", "pc=-1 DOP2/0 sub=OPB_ADD,0 n2 of cf=0 d:r1 d:r2 d:r2"},
      {"double x / -1.0 becomes a negation", "DOP2 sub=OPB_DIV cf=8 d:r1 d:r2 d:pool(0xbff0000000000000)", "pc=-1 DOP1/0 sub=OPU_NEG,0 n1 of cf=0 d:r1 d:r2 -"},
      {"double x / 0.0 stays", "DOP2 sub=OPB_DIV cf=8 d:r1 d:r2 d:pool(0x0000000000000000)", "pc=-1 DOP2/0 sub=OPB_DIV,0 n2 of cf=8 d:r1 d:r2 d:pool(0x0000000000000000)"},
      {"double x / 2^-1074 stays (its reciprocal overflows)", "DOP2 sub=OPB_DIV cf=8 d:r1 d:r2 d:pool(0x0000000000000001)", "pc=-1 DOP2/0 sub=OPB_DIV,0 n2 of cf=8 d:r1 d:r2 d:pool(0x0000000000000001)"},
      {"double x * 4.0 stays", "DOP2 sub=OPB_MUL cf=8 d:r1 d:r2 d:pool(0x4010000000000000)", "pc=-1 DOP2/0 sub=OPB_MUL,0 n2 of cf=8 d:r1 d:r2 d:pool(0x4010000000000000)"},
  });
}

// An index passes when 0 <= index < length, so 2 of 5 goes, while 5 and -1 stay and raise at run
// time. A compare with 0 or null drops its second operand and takes the one-operand opcode,
// keeping its condition and target.
TEST(ConstFold, ChecksTheConstantsProve) {
  // In the range rows t carries two signed byte offsets, the upper bound in the high byte and the
  // lower in the low byte. 0x01ff means +1 and -1, so index 3 covers 2..4, inside length 5; 0x01fc
  // means +1 and -4, and 3 - 4 = -1 fails. The sum 2147483647 + 1 must not be taken as a negative
  // index below the length. Null passes a cast or a store check, but an unresolved cast is kept.
  check_rows({
      {"index 2 of length 5: the check goes", "SIZECHECK o2 a:none i:#2 i:#5", "nop"},
      {"index 5 of length 5 stays", "SIZECHECK o2 a:none i:#5 i:#5", "pc=-1 SIZECHECK/0 sub=0,0 n2 o2 cf=0 a:none i:#5 i:#5"},
      {"index -1 stays", "SIZECHECK o2 a:none i:#-1 i:#5", "pc=-1 SIZECHECK/0 sub=0,0 n2 o2 cf=0 a:none i:#-1 i:#5"},
      {"range 3-1 .. 3+1 of length 5 goes", "SIZECHECK_RANGE o2 a:none i:#3 i:#5 t=0x01ff", "nop"},
      {"range 3-4 .. 3+1 stays", "SIZECHECK_RANGE o2 a:none i:#3 i:#5 t=0x01fc", "pc=-1 SIZECHECK_RANGE/0 sub=0,0 n2 o2 cf=0 a:none i:#3 i:#5"},
      {"2^31-1 + 1 does not wrap: stays", "SIZECHECK_RANGE o2 a:none i:r1 i:r2 t=0x0100", "pc=-1 SIZECHECK_RANGE/0 sub=0,0 n2 o2 cf=0 a:none i:r1 i:r2", CK_INT, 2147483647,
       CK_INT, 2147483647},
      {"checkcast of null goes", "CHECKCAST o3 - a:#0", "nop"},
      {"an unresolved checkcast of null stays", "CHECKCAST o3 - a:#0 w0=0x80000000", "pc=-1 CHECKCAST/0 sub=0,0 n1 o3 cf=0 - a:#0 -"},
      {"instanceof null is 0", "INSTANCEOF o3 i:r1 a:#0", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r1 i:#0 -"},
      {"storing null needs no store check", "CLASSTYPECHECK o3 - w:r1 a:#0", "nop"},
      {"a compare with 0 becomes a compare against zero", "ICMP2 sub=4 - i:r1 i:#0 ->B2", "pc=-1 ICMP1/0 sub=4,0 n1 of cf=0 - i:r1 - ->B2"},
      {"a reference compare with null too", "ACMP2/3 sub=2 - a:r1 a:#0 ->B2", "pc=-1 ACMP1/0 sub=2,0 n1 of cf=0 - a:r1 - ->B2"},
  });
}

// 16777217 is 2^24 + 1, one bit more than a float can hold. It lies halfway between two floats and
// rounds to the even one, 16777216, which is 0x4b800000.
TEST(ConstFold, ConversionsOfAnIntConstant) {
  // The two long shifts treat the count differently. LOP15 masks it to six bits, so 65 acts as 1
  // and 3 becomes 6; LOP2 does not, and 65 shifts everything out. Long division truncates toward
  // zero: 5 / -2 is -2 with remainder 1. Small long results keep the sub of the folded operation,
  // which is why moves with 49, 12, 13 or 14 are expected.
  check_rows({
      {"i2l of -5", "I2L sub=49 l:r2 i:#-5", "pc=-1 LMOVE/0 sub=49,0 n1 of cf=0 l:r2 i:#-5 -"},
      {"i2d of 3", "I2D sub=51 d:r2 i:#3", "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x4008000000000000) -"},
      {"i2f of 16777217 rounds", "I2F sub=50 f:r2 i:=16777217", "pc=-1 FMOVE/0 sub=0,0 n1 of cf=8 f:r2 f:own(0x4b800000) -"},
      {"l2i keeps the low bits", "L2I sub=42 i:r2 l:#7", "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0 i:r2 i:#7 -"},
      {"a narrowing f2i is not folded", "F2I sub=44 i:r2 f:pool(0x40400000)", "pc=-1 F2I/0 sub=44,0 n1 of cf=0 i:r2 f:pool(0x40400000) -"},
      {"long shift by 65 (Java's lshl) shifts by 1", "LOP15 sub=OPB_SHL l:r2 l:#3 i:#65", "pc=-1 LMOVE/0 sub=14,0 n1 of cf=0 l:r2 i:#6 -"},
      {"machine long shift by 65 gives 0", "LOP2 sub=OPB_SHL l:r2 l:#3 l:#65", "pc=-1 LMOVE/0 sub=14,0 n1 of cf=0 l:r2 i:#0 -"},
      {"machine long shift by 63", "LOP2 sub=OPB_SHL l:r2 l:#1 l:#63", "pc=-1 LMOVE/0 sub=0,0 n1 of cf=8 l:r2 l:=0x8000000000000000 -"},
      {"long MIN_VALUE / -1 is refused", "LOP2 sub=OPB_DIV l:r2 l:=-9223372036854775808 l:#-1", "pc=-1 LOP2/0 sub=OPB_DIV,0 n2 of cf=0 l:r2 l:=0x8000000000000000 l:#-1"},
      {"long 5 / -2", "LOP2 sub=OPB_DIV l:r2 l:#5 l:#-2", "pc=-1 LMOVE/0 sub=12,0 n1 of cf=0 l:r2 i:#-2 -"},
      {"long 5 % -2", "LOP2 sub=OPB_REM l:r2 l:#5 l:#-2", "pc=-1 LMOVE/0 sub=13,0 n1 of cf=0 l:r2 i:#1 -"},
  });
}

// A result that is NaN, infinite or -0.0 is left to run time: sqrt of -1.0, log of 0.0 and ceil of
// -0.5 show one each.
TEST(ConstFold, MathOperations) {
  // Zero signs are treated differently by type. The double abs of -0.0 is folded to +0.0, but the
  // float abs of -0.0 is refused although its result would be +0.0, and so is the float negation
  // of +0.0, whose result would be -0.0. The sin row compares all 64 bits, so it depends on the
  // last digit of the sine that the folder computes.
  check_rows({
      {"sqrt 4.0", "DOP1 sub=OPU_SQRT d:r2 d:pool(0x4010000000000000)", "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x4000000000000000) -"},
      {"sqrt -1.0 is not folded", "DOP1 sub=OPU_SQRT d:r2 d:pool(0xbff0000000000000)", "pc=-1 DOP1/0 sub=OPU_SQRT,0 n1 of cf=0 d:r2 d:pool(0xbff0000000000000) -"},
      {"log 0.0 is not folded", "DOP1 sub=OPU_LOG d:r2 d:pool(0x0000000000000000)", "pc=-1 DOP1/0 sub=OPU_LOG,0 n1 of cf=0 d:r2 d:pool(0x0000000000000000) -"},
      {"ceil -0.5 is -0.0: not folded", "DOP1 sub=OPU_CEIL d:r2 d:pool(0xbfe0000000000000)", "pc=-1 DOP1/0 sub=OPU_CEIL,0 n1 of cf=0 d:r2 d:pool(0xbfe0000000000000) -"},
      {"floor 2.5", "DOP1 sub=OPU_FLOOR d:r2 d:pool(0x4004000000000000)", "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x4000000000000000) -"},
      {"sin 1.0", "DOP1 sub=OPU_SIN d:r2 d:pool(0x3ff0000000000000)", "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x3feaed548f090cee) -"},
      {"double abs of -0.0 is +0.0", "DOP1 sub=OPU_ABS d:r2 d:pool(0x8000000000000000)", "pc=-1 DMOVE/0 sub=0,0 n1 of cf=8 d:r2 d:own(0x0000000000000000) -"},
      {"float abs of -0.0 is not folded", "FOP1 sub=OPU_ABS f:r2 f:pool(0x80000000)", "pc=-1 FOP1/0 sub=OPU_ABS,0 n1 of cf=0 f:r2 f:pool(0x80000000) -"},
      {"float negation of +0.0 is not folded", "FOP1 sub=OPU_NEG f:r2 f:pool(0x00000000)", "pc=-1 FOP1/0 sub=OPU_NEG,0 n1 of cf=0 f:r2 f:pool(0x00000000) -"},
  });
}

}  // namespace
