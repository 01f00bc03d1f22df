// Constant folding against the JVM: every row of the table that the machine's java computed at
// build time (ref/FoldReference.java) is folded as a quadruple of constants. A row folds exactly
// when the folding rules allow it (Java's exceptions, the refused division cases, the foldable
// floating-point values), and a folded row gives the JVM's bits, written in the constant-move
// form its destination type asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow/const_fold.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_form.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

// One line of the table. The operands and the result are raw bit patterns, so floats and doubles
// are compared bit for bit and NaN or -0.0 needs no special case. `b` stays 0 when the row is
// unary, and `r` stays 0 when Java threw.
struct Row {
  std::string op;
  uint64_t a = 0, b = 0, r = 0;
  bool unary = false, throws = false;
};

// Each line holds four fields separated by blanks: operation, first operand, second operand,
// result, with the numbers in hex. A blank or malformed line makes `stoull` throw instead of being
// skipped. A file that can't be opened gives an empty list, which the row count at the top of the
// test catches.
std::vector<Row> load_rows() {
  std::vector<Row> rows;
  std::ifstream in(FOLD_TABLE);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Row r;
    std::string a, b, res;
    s >> r.op >> a >> b >> res;
    r.a = std::stoull(a, nullptr, 16);
    // A "-" in the second column marks a one-operand operation; it must be tested before parsing,
    // since `stoull` rejects it.
    r.unary = b == "-";
    if (!r.unary) r.b = std::stoull(b, nullptr, 16);
    r.throws = res == "throw";
    if (!r.throws) r.r = std::stoull(res, nullptr, 16);
    rows.push_back(r);
  }
  return rows;
}

// The table is parsed once, on the first call, and lives until the program ends, so references to
// its rows stay valid.
const std::vector<Row> &rows() {
  static const std::vector<Row> r = load_rows();
  return r;
}

// The bits are copied, not converted: 0x3f800000 becomes 1.0f, not the number 1065353216.
bool ffold(uint32_t bits) {
  float f;
  memcpy(&f, &bits, 4);
  return df_float_foldable(f);
}
bool dfold(uint64_t bits) {
  double d;
  memcpy(&d, &bits, 8);
  return df_double_foldable(d);
}

// What an operation of the table becomes: opcode, sub-operation, the operands' and the result's
// types, and whether its source count is one.
struct Shape {
  uint8_t opc;
  uint16_t sub;
  // `t2` is 0 for a one-operand operation; `make` reads that as "no second source" and sets the
  // source count to 1.
  uint8_t t1, t2, td;
};

// The long shifts take an int as second operand, unlike the other long operations, and the
// comparisons give an int whatever they compare. `must_fold` and the result check both depend on
// these differences.
const std::map<std::string, Shape> &shapes() {
  static const std::map<std::string, Shape> m = {
      {"iadd", {OPC_IOP2, OPB_ADD, QT_INT, QT_INT, QT_INT}},
      {"isub", {OPC_IOP2, OPB_SUB, QT_INT, QT_INT, QT_INT}},
      {"imul", {OPC_IOP2, OPB_MUL, QT_INT, QT_INT, QT_INT}},
      {"idiv", {OPC_IOP2, OPB_DIV, QT_INT, QT_INT, QT_INT}},
      {"irem", {OPC_IOP2, OPB_REM, QT_INT, QT_INT, QT_INT}},
      {"iand", {OPC_IOP2, OPB_AND, QT_INT, QT_INT, QT_INT}},
      {"ior", {OPC_IOP2, OPB_OR, QT_INT, QT_INT, QT_INT}},
      {"ixor", {OPC_IOP2, OPB_XOR, QT_INT, QT_INT, QT_INT}},
      {"ishl", {OPC_IOP2, OPB_SHL, QT_INT, QT_INT, QT_INT}},
      {"ishr", {OPC_IOP2, OPB_SHR, QT_INT, QT_INT, QT_INT}},
      {"iushr", {OPC_IOP2, OPB_USHR, QT_INT, QT_INT, QT_INT}},
      {"imax", {OPC_IOP2, OPB_MAX, QT_INT, QT_INT, QT_INT}},
      {"imin", {OPC_IOP2, OPB_MIN, QT_INT, QT_INT, QT_INT}},
      {"ladd", {OPC_LOP2, OPB_ADD, QT_LONG, QT_LONG, QT_LONG}},
      {"lsub", {OPC_LOP2, OPB_SUB, QT_LONG, QT_LONG, QT_LONG}},
      {"lmul", {OPC_LOP2, OPB_MUL, QT_LONG, QT_LONG, QT_LONG}},
      {"ldiv", {OPC_LOP2, OPB_DIV, QT_LONG, QT_LONG, QT_LONG}},
      {"lrem", {OPC_LOP2, OPB_REM, QT_LONG, QT_LONG, QT_LONG}},
      {"land", {OPC_LOP2, OPB_AND, QT_LONG, QT_LONG, QT_LONG}},
      {"lor", {OPC_LOP2, OPB_OR, QT_LONG, QT_LONG, QT_LONG}},
      {"lxor", {OPC_LOP2, OPB_XOR, QT_LONG, QT_LONG, QT_LONG}},
      {"lmax", {OPC_LOP2, OPB_MAX, QT_LONG, QT_LONG, QT_LONG}},
      {"lmin", {OPC_LOP2, OPB_MIN, QT_LONG, QT_LONG, QT_LONG}},
      {"lshl", {OPC_LOP15, OPB_SHL, QT_LONG, QT_INT, QT_LONG}},
      {"lshr", {OPC_LOP15, OPB_SHR, QT_LONG, QT_INT, QT_LONG}},
      {"lushr", {OPC_LOP15, OPB_USHR, QT_LONG, QT_INT, QT_LONG}},
      {"lcmp", {OPC_LCMP2, 0, QT_LONG, QT_LONG, QT_INT}},
      {"fadd", {OPC_FOP2, OPB_ADD, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"fsub", {OPC_FOP2, OPB_SUB, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"fmul", {OPC_FOP2, OPB_MUL, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"fdiv", {OPC_FOP2, OPB_DIV, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"fmax", {OPC_FOP2, OPB_MAX, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"fmin", {OPC_FOP2, OPB_MIN, QT_FLOAT, QT_FLOAT, QT_FLOAT}},
      {"dadd", {OPC_DOP2, OPB_ADD, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"dsub", {OPC_DOP2, OPB_SUB, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"dmul", {OPC_DOP2, OPB_MUL, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"ddiv", {OPC_DOP2, OPB_DIV, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"dmax", {OPC_DOP2, OPB_MAX, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"dmin", {OPC_DOP2, OPB_MIN, QT_DOUBLE, QT_DOUBLE, QT_DOUBLE}},
      {"fcmp", {OPC_FCMP2, 4, QT_FLOAT, QT_FLOAT, QT_INT}},
      {"dcmp", {OPC_DCMP2, 4, QT_DOUBLE, QT_DOUBLE, QT_INT}},
      {"fneg", {OPC_FOP1, OPU_NEG, QT_FLOAT, 0, QT_FLOAT}},
      {"fabs", {OPC_FOP1, OPU_ABS, QT_FLOAT, 0, QT_FLOAT}},
      {"dneg", {OPC_DOP1, OPU_NEG, QT_DOUBLE, 0, QT_DOUBLE}},
      {"dabs", {OPC_DOP1, OPU_ABS, QT_DOUBLE, 0, QT_DOUBLE}},
      {"dsqrt", {OPC_DOP1, OPU_SQRT, QT_DOUBLE, 0, QT_DOUBLE}},
      {"dceil", {OPC_DOP1, OPU_CEIL, QT_DOUBLE, 0, QT_DOUBLE}},
      {"dfloor", {OPC_DOP1, OPU_FLOOR, QT_DOUBLE, 0, QT_DOUBLE}},
      {"f2i", {OPC_F2I, OPU_x2I, QT_FLOAT, 0, QT_INT}},
      {"f2d", {OPC_F2D, OPU_x2D, QT_FLOAT, 0, QT_DOUBLE}},
      {"d2i", {OPC_D2I, OPU_x2I, QT_DOUBLE, 0, QT_INT}},
      {"d2f", {OPC_D2F, OPU_x2F, QT_DOUBLE, 0, QT_FLOAT}},
      {"i2l", {OPC_I2L, OPU_x2L, QT_INT, 0, QT_LONG}},
      {"i2f", {OPC_I2F, OPU_x2F, QT_INT, 0, QT_FLOAT}},
      {"i2d", {OPC_I2D, OPU_x2D, QT_INT, 0, QT_DOUBLE}},
      {"l2i", {OPC_L2I, OPU_x2I, QT_LONG, 0, QT_INT}},
      {"l2f", {OPC_L2F, OPU_x2F, QT_LONG, 0, QT_FLOAT}},
      {"l2d", {OPC_L2D, OPU_x2D, QT_LONG, 0, QT_DOUBLE}},
  };
  return m;
}

// Held as 64 bits; the int operands compared with it are cast to `int32_t` first, so 0x80000000 in
// a row matches.
constexpr int64_t kMinInt = INT32_MIN;

// Whether the rules fold the row.
bool must_fold(const Row &r) {
  // The order of the tests matters: the named operations must be settled before the general rules
  // on the first letter, which would otherwise take them.
  const std::string &o = r.op;
  if (r.throws) return false;
  const char k = o[0];
  // The smallest int is refused on either side, even where Java has a result: 0x80000000 / 2 stays
  // a division.
  if (o == "idiv" || o == "irem") return (int32_t)r.a != kMinInt && (int32_t)r.b != kMinInt && (int32_t)r.b != 0;
  if (o == "ldiv" || o == "lrem") return (int64_t)r.a != INT64_MIN && (int64_t)r.b != INT64_MIN && r.b != 0;
  // Whatever is left with an integer source folds, including conversions such as i2f and l2d,
  // whose floating-point result is not tested.
  if (k == 'i' || k == 'l') return true;
  // From here to d2f the result has another type than the operands, so only the operands are
  // tested; the last two rules would read an int or a float result as if it had the source type.
  if (o == "fcmp") return ffold((uint32_t)r.a) && ffold((uint32_t)r.b);
  if (o == "dcmp") return dfold(r.a) && dfold(r.b);
  if (o == "f2i" || o == "f2d") return ffold((uint32_t)r.a);
  if (o == "d2i" || o == "d2f") return dfold(r.a);
  // Either zero is accepted as operand even if `dfold` refuses it: clearing bit 63 turns
  // 0x8000000000000000 into 0. The result must still be foldable.
  if (o == "dabs") return (dfold(r.a) || (r.a & ~(uint64_t(1) << 63)) == 0) && dfold(r.r);
  if (k == 'f') return ffold((uint32_t)r.a) && (r.unary || ffold((uint32_t)r.b)) && ffold((uint32_t)r.r);
  return dfold(r.a) && (r.unary || dfold(r.b)) && dfold(r.r);
}

// All rows share one method and one quadruple, the first of block 1, which `make` rebuilds for
// each row.
class FoldTable : public ::testing::Test {
 protected:
  void SetUp() override {
    jit_quadruple_initialize();
    mi = qt_build("B1: return\n");
    df = ref_new_dfinfo(mi, 0x10000);
    bb = mi->bbattr[1];
  }
  void TearDown() override { qt_free(mi); }

  // A source operand of the given type holding the row's bits: an int by value (kind 2), a long
  // by value when it fits a small immediate and by pointer otherwise, a float or a double by
  // pointer (kind 3).
  void source(cattr *q, int k, uint8_t type, uint64_t bits, int *kind, uint64_t *value) {
    opnd &o = q->slot[k];
    o.reg = OPND_REG_NONE;
    o.kind = quad_kind(type, QF_CONST);
    // Every operand takes a cell, even one passed by value. The test sets `next_cell` back to 0
    // for each row, so at most two of the eight cells are used; without that the index would run
    // past the array.
    uint64_t *cell = &store[next_cell++];
    if (type == QT_INT) {
      *kind = CK_INT;
      *value = (uint64_t)(int64_t)(int32_t)(uint32_t)bits;
      return;
    }
    // The bounds are those `moved_value` applies to results: 65535 goes by value, 65536 through a
    // pointer.
    if (type == QT_LONG && (int64_t)bits >= -65535 && (int64_t)bits <= 65535) {
      *kind = CK_INT;
      *value = bits;
      return;
    }
    if (type == QT_FLOAT) {
      // Only the first four bytes of the cell are written; the others may still hold an earlier
      // row's operand.
      const uint32_t f = (uint32_t)bits;
      memcpy(cell, &f, 4);
    } else {
      *cell = bits;
    }
    *kind = CK_PTR5;
    *value = reinterpret_cast<uint64_t>(cell);
  }

  cattr *make(const Shape &s, const Row &r, int *k1, uint64_t *v1, int *k2, uint64_t *v2) {
    cattr *q = bb->cattr[0];
    // Clears what folding the previous row wrote, such as the constant and its flags.
    memset(static_cast<void *>(q), 0, sizeof *q);
    q->word0 = s.opc;
    q->subop_h0 = s.sub;
    // The pc 7 and the destination register 3 are markers: the test checks that a fold keeps both.
    q->pc = 7;
    q->slot[0].kind = quad_kind(s.td, QF_REG);
    q->slot[0].reg = 3;
    source(q, 1, s.t1, r.a, k1, v1);
    *k2 = CK_NONE;
    *v2 = 0;
    if (s.t2) source(q, 2, s.t2, r.b, k2, v2);
    else q->slot[2].reg = OPND_REG_NONE;
    // The low two bits hold the source count. The 0x3000 marks are the starting state: a fold must
    // leave 0xf000 with a count of 1, so 0x3002 has to become 0xf001 under the mask 0xf003.
    q->oflags = (uint16_t)((s.t2 ? 2 : 1) | 0x3000);
    return q;
  }

  minfo *mi = nullptr;
  dfinfo *df = nullptr;
  bbattr *bb = nullptr;
  uint64_t store[8] = {};
  int next_cell = 0;
};

// A four-byte value comes back zero-extended, which lets float results be compared with the row's
// low 32 bits.
uint64_t load(uint64_t address, int bytes) {
  if (bytes == 4) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(address), 4);
    return v;
  }
  uint64_t v;
  memcpy(&v, reinterpret_cast<const void *>(address), 8);
  return v;
}

// The value of a constant move and whether its form is the one its value asks for.
bool moved_value(const cattr *q, uint8_t td, uint64_t *bits, std::string *why) {
  // Indexed by the destination type; the zero entries belong to types that no shape has as its
  // result.
  static const uint8_t kMove[] = {0, OPC_IMOVE, 0, OPC_LMOVE, OPC_DMOVE, OPC_FMOVE};
  // The comma expression stores the reason in `why` and then returns false; the later checks do
  // the same.
  if (cattr_opcode(q) != kMove[td]) return *why = "not a move", false;
  if ((q->oflags & 0xf003) != 0xf001) return *why = "source count or marks", false;
  if ((uint8_t)q->slot[2].kind != 0 || q->slot[2].reg != OPND_REG_NONE) return *why = "second source", false;
  const opnd &s = q->slot[1];
  const uint8_t f = quad_kind_form(s.kind);
  if (td == QT_INT || td == QT_LONG) {
    int64_t v;
    // An immediate keeps its magnitude in `reg` and its sign in the form, so -5 is QF_NIMM with 5.
    // A larger int sits in `constant` itself, while for a long `constant` is the address of the
    // eight bytes.
    if (f == QF_IMM) v = s.reg;
    else if (f == QF_NIMM) v = -(int64_t)s.reg;
    else if (td == QT_INT && f == QF_CONST) v = (int32_t)(uint32_t)q->constant;
    else if (td == QT_LONG && (f == QF_CONST || f == QF_CONST2)) v = (int64_t)load(q->constant, 8);
    else return *why = "form", false;
    const bool small = v >= -65535 && v <= 65535;
    // Checked both ways: 65535 as a constant word fails, and so does 65536 as an immediate.
    if (small != (f == QF_IMM || f == QF_NIMM)) return *why = "small-value form", false;
    // A small immediate is typed QT_INT even when the destination is a long.
    if (small && (uint8_t)s.kind != quad_kind(QT_INT, f)) return *why = "immediate kind", false;
    if (!small && (uint8_t)s.kind != quad_kind(td, f)) return *why = "constant kind", false;
    *bits = td == QT_INT ? (uint64_t)(uint32_t)v : (uint64_t)v;
    return true;
  }
  if ((f != QF_CONST && f != QF_CONST2) || quad_kind_type(s.kind) != td || !(q->cflags & CF_CONST_OPERAND))
    return *why = "constant-word form", false;
  *bits = load(q->constant, td == QT_FLOAT ? 4 : 8);
  return true;
}

TEST_F(FoldTable, EveryRowFoldsAsTheJvmComputesOrIsRefused) {
  // Without this, a missing or cut-off table would let the loop pass with little or nothing
  // checked.
  ASSERT_GT(rows().size(), 30000u);
  size_t folded = 0, checked = 0;
  for (const Row &r : rows()) {
    auto it = shapes().find(r.op);
    ASSERT_NE(it, shapes().end()) << r.op;
    const Shape &s = it->second;
    int k1, k2;
    uint64_t v1, v2;
    next_cell = 0;
    cattr *q = make(s, r, &k1, &v1, &k2, &v2);
    uint32_t shift = 0;
    // The return value is 0 whether or not the row folds, so the outcome has to be read from the
    // quadruple.
    EXPECT_EQ(CalculateConst(mi, df, bb, &bb->cattr[0], k1, v1, k2, v2, &shift), 0);
    const std::string what = r.op + " " + std::to_string(r.a) + " " + std::to_string(r.b);
    const bool want = must_fold(r);
    // No shape uses a move opcode, so a changed opcode means the quadruple was rewritten.
    const bool is_move = cattr_opcode(q) != s.opc;
    ASSERT_EQ(is_move, want) << what;
    checked++;
    if (!want) {
      // Nothing is rewritten; a division by a constant other than 0 can no longer raise.
      const bool nonzero_divisor = s.opc == OPC_IOP2 && (uint32_t)r.b != 0;
      // The only refused rows with OPC_IOP2 are idiv and irem. Refused ldiv and lrem rows keep
      // 0x3000 even when the divisor is not 0.
      EXPECT_EQ(q->oflags & 0xf000, nonzero_divisor ? 0xf000 : 0x3000) << what;
      continue;
    }
    uint64_t bits = 0;
    std::string why;
    ASSERT_TRUE(moved_value(q, s.td, &bits, &why)) << what << ": " << why;
    // Int and float results are cut to 32 bits because `moved_value` returns them zero-extended:
    // an int -1 is compared as 0xffffffff.
    const uint64_t expect = s.td == QT_INT || s.td == QT_FLOAT ? (uint32_t)r.r : r.r;
    EXPECT_EQ(bits, expect) << what;
    EXPECT_EQ(q->slot[0].reg, 3) << what;
    EXPECT_EQ(q->pc, 7) << what;
    folded++;
  }
  // Guards against a run in which the rules and the folder agree only because nearly everything is
  // refused.
  EXPECT_GT(folded, checked / 2);
}

}  // namespace
