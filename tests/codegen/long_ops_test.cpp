// The long emitters: the words of their shapes against the assembler, and every operation executed
// under qemu against the JVM's results (tests/codegen/ref/LongOpsReference.java) with its operands
// in registers, either one a constant, or both, the compares as lcmp and before branches, int-typed
// sources, the record-form shortcut, spilled sources and outgoing arguments in the stack.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/long_ops.h"
#include "cond_code.h"
#include "emit_util.h"
#include "exec_util.h"
#include "java_long_ops.h"
#include "java_trap_handler.h"
#include "op_codes.h"
#include "mem_kind.h"
#include "oracle.h"
#include "ppc/encoders.h"

namespace {

// The return instruction comes from the assembler's own words instead of a literal, and at(0)
// throws if the lookup yields none. The builds below hand it over as the closing word.
uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// An operand descriptor with its slot.
struct Operand {
  // For a register operand the descriptor points at this member, so the object must stay alive
  // while an emitter uses it.
  opnd slot{};
  // Default-constructed, this describes no operand at all; the word cases pass such an Operand
  // where an operation has no destination.
  EmitOperandT d{EOP_NONE, 0, -1, nullptr};
  Operand() = default;
  // A register operand in machine register r, of `type`, with allocator flags `flags`.
  Operand(int r, uint16_t type, uint8_t flags = 0, uint16_t var = 0) {
    // The machine register is stored twice, in flag1 and in the descriptor, and both must agree.
    // The variable number goes to slot.reg, which selects the spill entry: variable 9 with
    // spill_slot[9] = 40 reloads from 40(1).
    slot.kind = static_cast<uint16_t>(type | OPND_F_REG);
    slot.reg = var;
    slot.flag0 = flags;
    slot.flag1 = static_cast<uint8_t>(r);
    d = EmitOperandT{EOP_REG, 'I', r, &slot};
  }
  explicit Operand(int64_t constant) { d = EmitOperandT{EOP_CONST, 'I', constant, nullptr}; }
  // The descriptor points into its own object, so a plain memberwise copy would leave it aimed at
  // the source's slot, which dangles once a temporary from reg() is gone. Constants have a null
  // slot pointer and keep it.
  Operand(const Operand &o) : slot(o.slot), d(o.d) {
    if (d.slot) d.slot = &slot;
  }
  // Lets a test write &a where an emitter wants an EmitOperandT pointer. Taking the address of the
  // Operand itself would need std::addressof.
  EmitOperandT *operator&() { return &d; }
};

Operand reg(int r, uint16_t type = OPND_T_LONG, uint8_t flags = 0) { return Operand(r, type, flags); }
Operand konst(int64_t v) { return Operand(v); }

// The operands' forms of one build: register (r3 for the first, r4 for the second) or constant.
struct Shape {
  bool a_const, b_const;
};
const Shape kShapes[] = {{false, false}, {false, true}, {true, false}, {true, true}};

// The values sit on both sides of the signed 16-bit immediate range: 0x7fff and -0x8000 fit,
// 0x8000 and -0x8001 do not. 0 is also the zero divisor, 63 the largest shift count of a long, and
// INT64_MIN with -1 the quotient that overflows. A value added here needs its rows in
// long_bin_results, since the lookup throws on a missing key.
const int64_t kConsts[] = {-1, 0, 5, 63, 0x7fff, -0x8000, 0x8000, -0x8001, 0x123456789abcdefll, INT64_MIN};

// Keys each reference row by operation and both operands. The map holds pointers into
// long_bin_results and copies no rows; if two rows shared a key, the later would win.
std::map<std::tuple<int, int64_t, int64_t>, const LongBinResult *> bin_index() {
  std::map<std::tuple<int, int64_t, int64_t>, const LongBinResult *> m;
  for (const LongBinResult &r : long_bin_results) m[{r.op, r.a, r.b}] = &r;
  return m;
}

const int kBinOps[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX, OPB_MIN,
                       OPB_DIV, OPB_SHL, OPB_SHR, OPB_USHR};

// r3 := a op b through emit_op2_LLL with the destination r5.
Built binary(int op, const Shape &s, int64_t ka, int64_t kb) {
  // The result is built in r5, apart from the argument registers r3 and r4, and then moved to r3,
  // where the caller reads it. ka and kb matter only for the sides that the shape makes constant;
  // the emitted code then has no use for the argument passed in that register.
  return build_code([=](EmitContextT *c) {
    Operand d = reg(5), a = s.a_const ? konst(ka) : reg(3), b = s.b_const ? konst(kb) : reg(4);
    emit_op2_LLL(c, op, &d, &a, &b, 0);
    emit_move_gr_gr(c, 3, 5);
  }, blr());
}

TEST(LongOpsExecution, BinaryOperationsInEveryOperandShape) {
  auto index = bin_index();
  install_java_trap_handler();
  for (int op : kBinOps) {
    for (const Shape &s : kShapes) {
      SCOPED_TRACE(std::to_string(op) + (s.a_const ? " const" : " reg") + (s.b_const ? " const" : " reg"));
      // A shift count in a register comes reduced to its low six bits (the expansion of the
      // stack form masks it), as Java reduces it.
      bool shift = op == OPB_SHL || op == OPB_SHR || op == OPB_USHR;
      // The row is looked up with the unreduced operand while the code receives the reduced count:
      // a register shift by -1 uses the row for -1 but passes 63, and 0x8000 passes 0. A row
      // marked as throwing expects ARITH_SENTINEL in place of a result.
      auto expect = [&](const Built &b, int64_t a, int64_t v) {
        const LongBinResult *r = index.at({op, a, v});
        uint64_t count = shift && !s.b_const ? uint64_t(v) & 63 : uint64_t(v);
        uint64_t got = call_built(b, uint64_t(a), count);
        EXPECT_EQ(got, r->throws_ ? ARITH_SENTINEL : uint64_t(r->r)) << a << " op " << v;
      };
      if (!s.a_const && !s.b_const) {
        // With both operands in registers the code does not depend on their values, so one build
        // runs all pairs and the two zeros go unused.
        Built b = binary(op, s, 0, 0);
        ASSERT_EQ(b.error, 0u);
        for (int64_t a : long_operands)
          for (int64_t v : long_operands) expect(b, a, v);
        continue;
      }
      for (int64_t k : kConsts) {
        if (!s.a_const || !s.b_const) {
          // k is given for both sides, but just the constant side takes it. The other side varies
          // at run time, which is why expect gets k first or second according to the shape.
          Built b = binary(op, s, k, k);
          ASSERT_EQ(b.error, 0u) << k;
          for (int64_t x : long_operands) s.a_const ? expect(b, k, x) : expect(b, x, k);
          continue;
        }
        // Two constants are both fixed in the code, so each pair needs its own build.
        for (int64_t k2 : kConsts) {
          Built b = binary(op, s, k, k2);
          ASSERT_EQ(b.error, 0u) << k << " " << k2;
          expect(b, k, k2);
        }
      }
    }
  }
  // Traps that the handler counted as other would mean the code faulted in a way the reference
  // rows do not account for.
  EXPECT_EQ(java_traps.other, 0);
  remove_java_trap_handler();
}

TEST(LongOpsExecution, NegateAbsoluteValueAndExtension) {
  for (int op : {OPU_NEG, OPU_ABS}) {
    Built b = build_code([op](EmitContextT *c) {
      Operand d = reg(5), s = reg(3);
      emit_op1_LL(c, op, &d, &s);
      emit_move_gr_gr(c, 3, 5);
    }, blr());
    for (const LongUnResult &r : long_un_results)
      if (r.op == op) {
        EXPECT_EQ(int64_t(call_built(b, uint64_t(r.a))), r.r) << op << " " << r.a;
      }
  }
  Built ext = build_code([](EmitContextT *c) {
    Operand d = reg(5), s = reg(3, OPND_T_INT);
    emit_op1_LL(c, OPU_x2L, &d, &s);
    emit_move_gr_gr(c, 3, 5);
  }, blr());
  // The upper half of the argument is cleared on purpose. For -1 the code receives 0xffffffff and
  // must return -1; a plain register copy would give 4294967295.
  for (int64_t v : {int64_t(-1), int64_t(INT32_MIN), int64_t(7), int64_t(INT32_MAX)})
    EXPECT_EQ(int64_t(call_built(ext, uint64_t(v) & 0xffffffffull)), v);
}

TEST(LongOpsExecution, LcmpInEveryOperandShape) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(std::string(s.a_const ? "const" : "reg") + (s.b_const ? " const" : " reg"));
    for (const LcmpResult &r : lcmp_results) {
      // Shapes with a constant need a build for each row, so the rows are thinned by their first
      // operand to the extremes, the values around zero and two that miss the signed 16-bit range.
      // The second operand is not filtered.
      if ((s.a_const || s.b_const) && !(r.a == INT64_MIN || r.a == -1 || r.a == 0 || r.a == 1 ||
                                        r.a == INT64_MAX || r.a == 0x8000 || r.a == -0x8001))
        continue;
      Built b = build_code([&](EmitContextT *c) {
        Operand d = reg(5, OPND_T_INT), a = s.a_const ? konst(r.a) : reg(3), v = s.b_const ? konst(r.b) : reg(4);
        emit_cmp_ILL(c, &d, &a, &v);
        emit_move_gr_gr(c, 3, 5);
      }, blr());
      ASSERT_EQ(b.error, 0u);
      // The int result is compared as a full 64-bit register, so -1 must arrive sign-extended.
      EXPECT_EQ(int64_t(call_built(b, uint64_t(r.a), uint64_t(r.b))), r.r) << r.a << " lcmp " << r.b;
    }
  }
}

// The model the branches are checked against. Signed and unsigned codes part when the signs
// differ: for -1 and 1, COND_LT holds but COND_LTU does not, because -1 reads as the largest
// unsigned value. A code outside the list yields false.
bool holds(uint32_t c, int64_t a, int64_t b) {
  uint64_t ua = uint64_t(a), ub = uint64_t(b);
  switch (c) {
    case COND_EQ: return a == b;
    case COND_NE: return a != b;
    case COND_LT: return a < b;
    case COND_LE: return a <= b;
    case COND_GT: return a > b;
    case COND_GE: return a >= b;
    case COND_LTU: return ua < ub;
    case COND_LEU: return ua <= ub;
    case COND_GTU: return ua > ub;
    case COND_GEU: return ua >= ub;
  }
  return false;
}

TEST(LongOpsExecution, BranchComparesInEveryOperandShape) {
  // 0xffff and 0x10000 straddle the unsigned 16-bit immediate of cmpldi, as 0x8000 and -0x8001 lie
  // just outside the signed one of cmpdi.
  const int64_t values[] = {INT64_MIN, -0x8001, -1, 0, 1, 0x8000, 0xffff, 0x10000, INT64_MAX};
  for (uint32_t cond : {COND_EQ, COND_NE, COND_LT, COND_LE, COND_GT, COND_GE, COND_LTU, COND_LEU, COND_GTU, COND_GEU}) {
    for (const Shape &s : kShapes) {
      for (int64_t x : values)
        for (int64_t y : values) {
          if (!s.a_const && !s.b_const && x != values[0]) continue;  // one build serves every pair
          Built b = build_code([&](EmitContextT *c) {
            Operand a = s.a_const ? konst(x) : reg(3), v = s.b_const ? konst(y) : reg(4);
            // The same condition goes to the compare, which needs it to choose signed or unsigned,
            // and to the branch. The compare must therefore keep the operand order even with a
            // constant first. r5 is set to 1 before the branch, which does not disturb condition
            // field 6; a taken branch skips the 8 bytes of itself and the second load, so 1 means
            // the condition held.
            emit_cmp_LL(c, cond, 6, &a, &v);
            emit_move_gr_i2(c, 5, 1);
            emit_jmp_cond_short(c, cond, 6, 8);
            emit_move_gr_i2(c, 5, 0);
            emit_move_gr_gr(c, 3, 5);
          }, blr());
          ASSERT_EQ(b.error, 0u);
          if (!s.a_const && !s.b_const) {
            for (int64_t p : values)
              for (int64_t q : values)
                EXPECT_EQ(call_built(b, uint64_t(p), uint64_t(q)), holds(cond, p, q) ? 1u : 0u) << cond << ": " << p << " " << q;
          } else {
            EXPECT_EQ(call_built(b, uint64_t(x), uint64_t(y)), holds(cond, x, y) ? 1u : 0u) << cond << ": " << x << " " << y;
          }
        }
    }
  }
}

// An int-typed operand of a long operation is extended in its own register, which keeps its value
// under the int invariant.
TEST(LongOpsExecution, IntTypedSourceOfALongAdd) {
  Built sum = build_code([](EmitContextT *c) {
    Operand d = reg(5), a = reg(3, OPND_T_INT), b = konst(5);
    emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0);
    emit_move_gr_gr(c, 3, 5);
  }, blr());
  // This build leaves r3 alone after the add, so the call returns the source register itself and
  // not the sum. For -1 and 1 the sum in r5 would be 0, while r3 must still read -1.
  Built source = build_code([](EmitContextT *c) {
    Operand d = reg(5), a = reg(3, OPND_T_INT), b = reg(4);
    emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0);
  }, blr());
  EXPECT_EQ(int64_t(call_built(sum, uint64_t(-1))), 4);
  EXPECT_EQ(int64_t(call_built(sum, uint64_t(int64_t(INT32_MIN)))), int64_t(INT32_MIN) + 5);
  EXPECT_EQ(int64_t(call_built(source, uint64_t(-1), 1)), -1) << "the source register keeps -1";
}

// lcmp of a value just computed in record form against 0, in both orders: no compare, CR0 used.
TEST(LongOpsExecution, TheRecordFormShortcut) {
  for (bool zero_first : {false, true}) {
    Built b = build_code([zero_first](EmitContextT *c) {
      Operand d = reg(5, OPND_T_LONG, 0x04), x = reg(3), y = reg(4);
      // The last argument asks for the record form, so the subtraction itself sets CR0. Setting
      // cr0_result then tells the context that CR0 describes this result, and the compare that
      // follows relies on it.
      emit_op2_LLL(c, OPB_SUB, &d, &x, &y, 1);
      c->cr0_result = 1;
      uint32_t before = c->nwords;
      Operand r = reg(6, OPND_T_INT), v = reg(5, OPND_T_LONG, 0x04), zero = konst(0);
      zero_first ? emit_cmp_ILL(c, &r, &zero, &v) : emit_cmp_ILL(c, &r, &v, &zero);
      // An ordinary lcmp takes six words, as the word cases show; five means the compare was
      // dropped.
      EXPECT_EQ(c->nwords - before, 5u) << "li; b; li; b; li: no compare";
      emit_move_gr_gr(c, 3, 6);
    }, blr());
    ASSERT_EQ(b.error, 0u);
    for (int64_t p : {int64_t(-5), int64_t(0), int64_t(5), INT64_MIN})
      for (int64_t q : {int64_t(0), int64_t(3), INT64_MAX}) {
        // The difference is taken unsigned because signed overflow is undefined in C++, while the
        // machine wraps. INT64_MIN - 3 wraps to INT64_MAX - 2, so the expected answer is 1
        // although p is below q: what is compared with 0 is the wrapped difference.
        int64_t diff = static_cast<int64_t>(uint64_t(p) - uint64_t(q));
        int64_t want = diff < 0 ? -1 : diff > 0 ? 1 : 0;
        EXPECT_EQ(int64_t(call_built(b, uint64_t(p), uint64_t(q))), zero_first ? -want : want) << p << " " << q;
      }
  }
}

// A spilled source of a long move that nothing else needs is reloaded straight into the
// destination, in the frame of code that runs.
TEST(LongOpsExecution, ASpilledSourceReloadsIntoTheDestination) {
  static int32_t slots[16] = {};
  slots[9] = 40;
  for (bool relied_on : {false, true}) {
    Built b = build_framed([relied_on](EmitContextT *c) {
      c->spill_slot = slots;
      emit_move_memd_gr(c, 1, 40, 3, MEMK_STACK);
      // Clearing r9 after the store ensures that a move which skipped the reload and read the
      // register would return 0.
      emit_move_gr_i2(c, 9, 0);
      Operand d = reg(5), s(9, OPND_T_LONG, OPND_SPILLED | (relied_on ? OPND_RELOAD_REG_FIXED : 0), 9);
      uint32_t before = c->nwords;
      emit_move_LL(c, &d, &s, 0);
      // One word is the load straight into r5. When r9 is relied on later, the value must land
      // there first and then be copied, which takes two.
      EXPECT_EQ(c->nwords - before, relied_on ? 2u : 1u);
      emit_move_gr_gr(c, 3, 5);
    }, 112, blr());
    // The pattern has its top bit set and eight different bytes, so a reload that was too narrow
    // or extended wrongly would show.
    EXPECT_EQ(call_built(b, 0x8123456789abcdefull), 0x8123456789abcdefull);
  }
}

// ---------------------------------------------------------------------------------------------
// Words.

struct WordsCase {
  const char *what;
  // Instructions separated by bars, in the form oracle_words looks up; an empty string expects no
  // code at all.
  const char *words;
  EmitFn emit;
};

int32_t g_slots[16] = {};

TEST(LongOpsWords, ShapesAgainstTheAssembler) {
  g_slots[9] = 40;
  // A constant that fits 16 bits goes into the immediate form, with the operands swapped where the
  // operation commutes. 100000 does not fit and is built in r0 as 1 * 65536 + 34464. subfic has no
  // record form, so a following or. of the result with itself sets CR0. An operation without a
  // destination still runs for its condition and writes to r0.
  const WordsCase cases[] = {
      {"5 - x", "subfic 5,4,5", [](EmitContextT *c) { Operand d = reg(5), a = konst(5), b = reg(4); emit_op2_LLL(c, OPB_SUB, &d, &a, &b, 0); }},
      {"100000 - x", "lis 0,1|ori 0,0,34464|subf 5,4,0", [](EmitContextT *c) { Operand d = reg(5), a = konst(100000), b = reg(4); emit_op2_LLL(c, OPB_SUB, &d, &a, &b, 0); }},
      {"5 - x, record form", "subfic 5,4,5|or. 5,5,5", [](EmitContextT *c) { Operand d = reg(5), a = konst(5), b = reg(4); emit_op2_LLL(c, OPB_SUB, &d, &a, &b, 1); }},
      {"7 + x", "addi 5,4,7", [](EmitContextT *c) { Operand d = reg(5), a = konst(7), b = reg(4); emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0); }},
      {"7 * x", "mulli 5,4,7", [](EmitContextT *c) { Operand d = reg(5), a = konst(7), b = reg(4); emit_op2_LLL(c, OPB_MUL, &d, &a, &b, 0); }},
      {"x + y", "add 5,3,4", [](EmitContextT *c) { Operand d = reg(5), a = reg(3), b = reg(4); emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0); }},
      {"int x + y", "extsw 3,3|add 5,3,4", [](EmitContextT *c) { Operand d = reg(5), a = reg(3, OPND_T_INT), b = reg(4); emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0); }},
      {"x + y, no destination", "add. 0,3,4", [](EmitContextT *c) { Operand d, a = reg(3), b = reg(4); emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 1); }},
      {"5 + 7", "li 5,5|addi 5,5,7", [](EmitContextT *c) { Operand d = reg(5), a = konst(5), b = konst(7); emit_op2_LLL(c, OPB_ADD, &d, &a, &b, 0); }},
      {"move int-typed", "extsw 5,3", [](EmitContextT *c) { Operand d = reg(5), s = reg(3, OPND_T_INT); emit_move_LL(c, &d, &s, 0); }},
      {"move int-typed, record form", "extsw. 5,3", [](EmitContextT *c) { Operand d = reg(5), s = reg(3, OPND_T_INT); emit_move_LL(c, &d, &s, 1); }},
      {"move", "addi 5,3,0", [](EmitContextT *c) { Operand d = reg(5), s = reg(3); emit_move_LL(c, &d, &s, 0); }},
      {"move, record form", "or. 5,3,3", [](EmitContextT *c) { Operand d = reg(5), s = reg(3); emit_move_LL(c, &d, &s, 1); }},
      {"move to itself", "", [](EmitContextT *c) { Operand d = reg(5), s = reg(5); emit_move_LL(c, &d, &s, 0); }},
      {"move a constant, record form", "li 5,-3|or. 5,5,5", [](EmitContextT *c) { Operand d = reg(5), s = konst(-3); emit_move_LL(c, &d, &s, 1); }},
      {"spilled source into the destination", "ld 5,40(1)", [](EmitContextT *c) {
         c->spill_slot = g_slots;
         // The source's register is r9, yet it does not appear in the expected word: the load goes
         // directly to r5.
         Operand d = reg(5), s(9, OPND_T_LONG, OPND_SPILLED, 9);
         emit_move_LL(c, &d, &s, 0);
       }},
      {"spilled source relied on later", "ld 9,40(1)|addi 5,9,0", [](EmitContextT *c) {
         c->spill_slot = g_slots;
         Operand d = reg(5), s(9, OPND_T_LONG, OPND_SPILLED | OPND_RELOAD_REG_FIXED, 9);
         emit_move_LL(c, &d, &s, 0);
       }},
      {"no destination, source relied on", "ld 9,40(1)", [](EmitContextT *c) {
         c->spill_slot = g_slots;
         // Without a destination there is nothing to move, but the reload into r9 must still
         // happen because later code counts on it.
         Operand d, s(9, OPND_T_LONG, OPND_SPILLED | OPND_RELOAD_REG_FIXED, 9);
         emit_move_LL(c, &d, &s, 0);
       }},
      {"lcmp", "cmpd 7,3,4|li 5,-1|blt 7,.+16|li 5,1|bgt 7,.+8|li 5,0", [](EmitContextT *c) {
         // Each result is loaded before the branch that keeps it, which works because li leaves
         // condition field 7 alone. Both branches end just past the sixth word: the first lies at
         // byte 8 and jumps 16, the second at byte 16 and jumps 8.
         Operand d = reg(5, OPND_T_INT), a = reg(3), b = reg(4);
         emit_cmp_ILL(c, &d, &a, &b);
       }},
      {"lcmp with a constant first", "cmpdi 7,4,9|li 5,-1|bgt 7,.+16|li 5,1|blt 7,.+8|li 5,0", [](EmitContextT *c) {
         // cmpdi takes its immediate second, so the register is compared with 9 and the two
         // branches are reversed: for x = 10 the register is greater, and 9 lcmp 10 is -1.
         Operand d = reg(5, OPND_T_INT), a = konst(9), b = reg(4);
         emit_cmp_ILL(c, &d, &a, &b);
       }},
      {"branch compare signed", "cmpdi 6,3,-5", [](EmitContextT *c) { Operand a = reg(3), b = konst(-5); emit_cmp_LL(c, COND_GE, 6, &a, &b); }},
      {"branch compare unsigned", "cmpld 6,3,4", [](EmitContextT *c) { Operand a = reg(3), b = reg(4); emit_cmp_LL(c, COND_GTU, 6, &a, &b); }},
      {"branch compare unsigned constant", "cmpldi 6,3,65535", [](EmitContextT *c) { Operand a = reg(3), b = konst(0xffff); emit_cmp_LL(c, COND_LEU, 6, &a, &b); }},
      {"branch compare unsigned negative constant", "li 0,-5|cmpld 6,3,0", [](EmitContextT *c) { Operand a = reg(3), b = konst(-5); emit_cmp_LL(c, COND_LTU, 6, &a, &b); }},
      {"branch compare constant first", "li 0,9|cmpd 6,0,4", [](EmitContextT *c) { Operand a = konst(9), b = reg(4); emit_cmp_LL(c, COND_LT, 6, &a, &b); }},
      {"outgoing argument, constant", "li 0,5|std 0,72(1)", [](EmitContextT *c) {
         Operand d(3, OPND_T_LONG, OPND_SPILLED), s = konst(5);
         // Overwriting the kind drops the register bit that the constructor set, so the slot now
         // stands for a stack argument. Its number 9 gives offset 72, which is 9 * 8, and not the
         // 40 that g_slots holds for a spilled variable 9.
         d.slot.kind = OPND_T_LONG | 2;
         d.slot.reg = 9;
         emit_move_LL(c, &d, &s, 0);
         // The constant passes through r0, and the context must remember the 5 it left there while
         // releasing the register for other use. These checks run again when size_words calls the
         // same function.
         EXPECT_TRUE(c->flags & EMIT_R0_KNOWN);
         EXPECT_EQ(c->r0_value, 5);
         EXPECT_FALSE(c->flags & EMIT_R0_BUSY);
       }},
      {"outgoing int argument, register", "stw 4,72(1)", [](EmitContextT *c) {
         // An int argument is stored as a 32-bit word and needs no extension first.
         Operand d(3, OPND_T_INT, OPND_SPILLED), s = reg(4, OPND_T_INT);
         d.slot.kind = OPND_T_INT | 2;
         d.slot.reg = 9;
         emit_move_LL(c, &d, &s, 0);
       }},
      {"outgoing long argument, int-typed register", "extsw 4,4|std 4,72(1)", [](EmitContextT *c) {
         // A long argument fills eight bytes, so the int source is extended in its own register
         // before the store.
         Operand d(3, OPND_T_LONG, OPND_SPILLED), s = reg(4, OPND_T_INT);
         d.slot.kind = OPND_T_LONG | 2;
         d.slot.reg = 9;
         emit_move_LL(c, &d, &s, 0);
       }},
  };
  for (const WordsCase &k : cases) {
    SCOPED_TRACE(k.what);
    Emitted e = emit_words(k.emit);
    EXPECT_EQ(hex_words(e.words), hex_words(oracle_words(oracle, oracle_count, k.words)));
    EXPECT_EQ(e.error, 0u);
    // The sizing pass may count too many words but must not count fewer than are emitted.
    EXPECT_LE(e.nwords, size_words(k.emit).nwords);
  }
}

}  // namespace
