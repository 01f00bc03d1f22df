// Operand descriptors: every form of integer and floating operands, the operand-node list with
// more descriptors than nodes and over a caller's uninitialised array, and the address literal
// that ends the process.
#include <gtest/gtest.h>

#include <cstring>

#include "codegen/operands.h"
#include "quadgen/quad_form.h"

namespace {

opnd slot_of(uint8_t type, uint8_t form, uint16_t reg) {
  opnd s{};
  s.kind = quad_kind(type, form);
  s.reg = reg;
  return s;
}

struct Row {
  const char *what;
  uint8_t type, form;
  uint16_t reg;
  uint64_t constant;  // the quadruple's constant field
  char kind;
  int64_t value;
};

TEST(Operands, IntegerForms) {
  static const int64_t long_value = 0x123456789abcdefll;
  static const int32_t int_in_memory = -77;
  static const int64_t long_in_memory = INT64_MIN;
  const Row rows[] = {
      {"none", QT_INT, QF_NONE, 0xffff, 0, EOP_NONE, -1},
      {"int register", QT_INT, QF_REG, 12, 0, EOP_REG, 12},
      {"reference register", QT_REF, QF_REG, 12, 0, EOP_REG, 12},
      {"internal register", QT_E, QF_REG, 12, 0, EOP_REG, 12},
      {"internal reference register", QT_EREF, QF_REG, 12, 0, EOP_REG, 12},
      {"long register", QT_LONG, QF_REG, 12, 0, EOP_REG, 13},
      {"argument", QT_INT, QF_ARG, 0x0102, 0, EOP_REG, 0x0102},
      {"small immediate", QT_INT, QF_IMM, 0xffff, 0, EOP_CONST, 0xffff},
      {"negated immediate 5", QT_INT, QF_NIMM, 5, 0, EOP_CONST, -5},
      {"int constant", QT_INT, QF_CONST, 0xffff, 0xffffffff80000000ull, EOP_CONST, INT32_MIN},
      // The int invariant: only the low 32 bits count, sign-extended.
      {"int constant upper bits", QT_INT, QF_CONST, 0xffff, 0x00000001fffffffeull, EOP_CONST, -2},
      {"reference constant", QT_REF, QF_CONST, 0xffff, 0x7fff12345678ull, EOP_CONST, 0x7fff12345678ll},
      {"long constant", QT_LONG, QF_CONST, 0xffff, reinterpret_cast<uint64_t>(&long_value), EOP_CONST, long_value},
      {"int in memory", QT_INT, QF_CONST2, 0xffff, reinterpret_cast<uint64_t>(&int_in_memory), EOP_CONST, -77},
      {"long in memory", QT_LONG, QF_CONST2, 0xffff, reinterpret_cast<uint64_t>(&long_in_memory), EOP_CONST, INT64_MIN},
      {"form 7", QT_INT, 7, 9, 0, EOP_MACHREG, 9},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    cattr q{};
    q.constant = r.constant;
    q.slot[1] = slot_of(r.type, r.form, r.reg);
    EmitOperandT d{'?', '?', 42, nullptr};
    emit_ioperand(nullptr, &q, &d, &q.slot[1]);
    EXPECT_EQ(d.kind, r.kind);
    EXPECT_EQ(d.value, r.value);
    EXPECT_EQ(d.type, r.kind == EOP_NONE ? 0 : 'I');
    EXPECT_EQ(d.slot, r.kind == EOP_NONE ? nullptr : &q.slot[1]);
  }
  // Forms above 7 leave the descriptor as it was.
  cattr q{};
  q.slot[0] = slot_of(QT_INT, QF_RETVAL, 3);
  EmitOperandT d{'?', '?', 42, nullptr};
  emit_ioperand(nullptr, &q, &d, &q.slot[0]);
  EXPECT_EQ(d.kind, '?');
  EXPECT_EQ(d.value, 42);
}

TEST(Operands, FloatingForms) {
  cattr q{};
  q.constant = 0x4009000000000000ull;
  struct {
    uint8_t type, form;
    char kind, cls;
    int64_t value;
  } rows[] = {
      {QT_FLOAT, QF_REG, EOP_REG, 'F', 7},
      {QT_DOUBLE, QF_ARG, EOP_REG, 'D', 7},
      {QT_FLOAT, QF_CONST, EOP_FCONST, 'F', 0x4009000000000000ll},
      {QT_DOUBLE, QF_CONST2, EOP_FTABLE, 'D', 0x4009000000000000ll},
      {QT_DOUBLE, QF_NONE, EOP_NONE, 0, -1},
  };
  for (const auto &r : rows) {
    q.slot[2] = slot_of(r.type, r.form, 7);
    EmitOperandT d{};
    emit_foperand(nullptr, &q, &d, &q.slot[2]);
    EXPECT_EQ(d.kind, r.kind);
    EXPECT_EQ(d.type, r.cls);
    EXPECT_EQ(d.value, r.value);
  }
  for (uint8_t form : {QF_IMM, QF_NIMM, QF_RETVAL}) {
    q.slot[2] = slot_of(QT_FLOAT, form, 7);
    EmitOperandT d{'?', '?', 42, nullptr};
    emit_foperand(nullptr, &q, &d, &q.slot[2]);
    EXPECT_EQ(d.kind, '?');
  }
}

TEST(Operands, ThreeAtOnceSkipANullDescriptor) {
  cattr q{};
  q.slot[0] = slot_of(QT_LONG, QF_REG, 20);
  q.slot[1] = slot_of(QT_LONG, QF_IMM, 3);
  q.slot[2] = slot_of(QT_INT, QF_REG, 4);
  EmitOperandT d, a;
  emit_3ioperands(nullptr, &q, &d, &a, nullptr);
  EXPECT_EQ(d.value, 21);
  EXPECT_EQ(a.kind, EOP_CONST);
  q.slot[0] = slot_of(QT_DOUBLE, QF_REG, 2);
  EmitOperandT f[3];
  emit_3foperands(nullptr, &q, &f[0], nullptr, &f[2]);
  EXPECT_EQ(f[0].type, 'D');
  EXPECT_EQ(f[2].type, 'D');  // an int slot read as floating: not a float, so 'D'
}

// Operand nodes: one per list entry, pointers to the nodes; descriptors beyond the list, of a
// long that is last in a longer request, or of a type the list does not describe, are none even
// when the caller's array held something.
TEST(Operands, ListFillsEveryDescriptor) {
  oprand_node n[3] = {};
  n[0].kind = quad_kind(QT_REF, QF_REG);
  n[0].value = 5;
  n[0].next = &n[1];
  n[1].kind = quad_kind(QT_DOUBLE, QF_REG);
  n[1].value = 6;
  cattr q{};
  quad_oprand_head(&q) = n;
  EmitOperandT d[3];
  std::memset(d, 0x5a, sizeof d);  // what an uninitialised array may hold
  emit_operand_list(nullptr, &q, d, 3);
  EXPECT_EQ(d[0].kind, EOP_REG);
  EXPECT_EQ(d[0].slot, reinterpret_cast<opnd *>(&n[0]));
  EXPECT_EQ(d[1].type, 'D');
  EXPECT_EQ(d[2].kind, EOP_NONE);
  EXPECT_EQ(d[2].value, -1);
  EXPECT_EQ(d[2].slot, nullptr);

  // A long as the last node with descriptors still wanted.
  n[1].kind = quad_kind(QT_LONG, QF_REG);
  std::memset(d, 0x5a, sizeof d);
  emit_operand_list(nullptr, &q, d, 3);
  EXPECT_EQ(d[1].kind, EOP_NONE);
  std::memset(d, 0x5a, sizeof d);
  emit_operand_list(nullptr, &q, d, 2);
  EXPECT_EQ(d[1].kind, EOP_REG);
  EXPECT_EQ(d[1].value, 7);
  // A node of the internal int type is not described.
  n[0].kind = quad_kind(QT_EINT, QF_REG);
  std::memset(d, 0x5a, sizeof d);
  emit_operand_list(nullptr, &q, d, 1);
  EXPECT_EQ(d[0].kind, EOP_NONE);
}

TEST(OperandsDeathTest, AnAddressLiteralEndsTheProcess) {
  cattr q{};
  static const int64_t v = 1;
  q.constant = reinterpret_cast<uint64_t>(&v);
  q.slot[1] = slot_of(QT_REF, QF_CONST2, 0xffff);
  EmitOperandT d{};
  EXPECT_EXIT(emit_ioperand(nullptr, &q, &d, &q.slot[1]), testing::ExitedWithCode(255),
              "^TODO64: dont' know how to handle compiler generated address literal\n$");
}

}  // namespace
