// The variable stack-size queries, the type letter of one instruction and the type of a run of
// instructions found by traversal.
#include <gtest/gtest.h>

#include "bytecode_method.h"
#include "frontend/stack_effect.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One class W with its superclass and a constant pool that both size and type tests index. Entries
// for class W carry a field or method block; those for class Q have none and serve as the
// unresolved cases.
struct World {
  ClassBlock *super, *cb;
  MethodBlock *s_ijd, *v_iv, *super_m, *ret_int;
  uint16_t f_long, f_int, f_arr, f_unres_float, f_unres_str, f_unres_long, m_static, m_virtual,
      m_unres, m_int, k_string, k_float, k_long, k_double, k_int;
  // The pool entries take the field and method blocks as arguments, so classes and members are
  // made first and the pool is finished last.
  World() {
    bct::environment();
    super = bct::new_class("Base");
    cb = bct::new_class("W", ACC_PUBLIC | ACC_SUPER, super);
    s_ijd = bct::new_method(cb, "s", "(IJ)D", ACC_STATIC, {opc_dconst_0, opc_dreturn});
    v_iv = bct::new_method(cb, "v", "(I)V", ACC_PUBLIC, {opc_return});
    super_m = bct::new_method(super, "sm", "(JJ)J", ACC_PUBLIC, {opc_lconst_0, opc_lreturn});
    ret_int = bct::new_method(cb, "ri", "()I", ACC_STATIC, {opc_iconst_0, opc_ireturn});
    // Slot 0 is left null and slot 1 holds sm, so the invokesuper_quick row with operand 1 finds
    // (JJ)J: it pushes 2 words and pops 2 + 2 for the arguments and 1 for the object, 5 in all.
    bct::set_method_table(super, {nullptr, super_m});
    bct::Pool p(cb);
    f_long = p.field("W", "l", "J", bct::new_field(cb, "l", "J", ACC_STATIC));
    f_int = p.field("W", "i", "I", bct::new_field(cb, "i", "I"));
    f_arr = p.field("W", "a", "[I", bct::new_field(cb, "a", "[I", ACC_STATIC));
    // Without a field block, the type of these can only come from the names remembered in a
    // compile context.
    f_unres_float = p.field("Q", "f", "F");
    f_unres_str = p.field("Q", "s", "Ljava/lang/String;");
    f_unres_long = p.field("Q", "j", "J");
    m_static = p.method("W", "s", "(IJ)D", s_ijd);
    m_virtual = p.method("W", "v", "(I)V", v_iv);
    m_unres = p.method("Q", "u", "()I");
    m_int = p.method("W", "ri", "()I", ret_int);
    k_string = p.string("x");
    k_float = p.flt(1.5f);
    k_long = p.lng(1);
    k_double = p.dbl(1);
    k_int = p.integer(3);
    p.finish();
  }
};

// Built at the first call and then shared, so the pool indexes stay valid for all tests of the
// program; the tests add their own methods to the same class.
World &world() {
  static World w;
  return w;
}

// Splits a pool index into the two operand bytes, high byte first as bytecode stores them: index
// 0x0102 gives 1 and 2.
uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

// Each row is asked for its push and pop size both without and with a compile context, and only
// the unresolved long field differs between the two.
TEST(StackEffect, VariablePushAndPopSizes) {
  World &w = world();
  uint64_t *cp = w.cb->constantpool;
  const uint8_t *tags = cp_tags(cp);
  bct::Compile c(bct::new_method(w.cb, "m", "()V", ACC_STATIC, {opc_return}));
  // Only the long field is remembered. The unresolved float stays unknown, so its row expects -1
  // even with the context.
  c.remember_field(w.f_unres_long);
  struct Row {
    const char *name;
    Bytes insn;
    // Sizes are in stack words, with long and double taking two, and -1 means no answer. For
    // invokestatic (IJ)D the push is 2 and the pop 1 + 2 = 3; putfield_quick_w of a long pops 3,
    // the value's two words and the object. An instruction of fixed effect such as iadd also
    // answers -1 here.
    int push, pop;        // without a compile context
    // With the remembered name the unresolved getstatic J goes from -1 to 2, and the unresolved
    // putfield J from -1 to 3. An unresolved invocation keeps -1.
    int push_mi, pop_mi;  // with one (remembered names of unresolved fields)
  } rows[] = {
      {"getstatic J", {opc_getstatic, hi(w.f_long), lo(w.f_long), 0}, 2, -1, 2, -1},
      {"getstatic [I", {opc_getstatic, hi(w.f_arr), lo(w.f_arr), 0}, 1, -1, 1, -1},
      {"getfield I", {opc_getfield, hi(w.f_int), lo(w.f_int), 0}, 1, -1, 1, -1},
      {"getfield_quick_w J", {opc_getfield_quick_w, hi(w.f_long), lo(w.f_long), 0}, 2, -1, 2, -1},
      {"getstatic unresolved J", {opc_getstatic, hi(w.f_unres_long), lo(w.f_unres_long), 0}, -1,
       -1, 2, -1},
      {"getstatic unresolved, not remembered",
       {opc_getstatic, hi(w.f_unres_float), lo(w.f_unres_float), 0}, -1, -1, -1, -1},
      {"putstatic J", {opc_putstatic, hi(w.f_long), lo(w.f_long), 0}, -1, 2, -1, 2},
      {"putfield I", {opc_putfield, hi(w.f_int), lo(w.f_int), 0}, -1, 2, -1, 2},
      {"putfield_quick_w J", {opc_putfield_quick_w, hi(w.f_long), lo(w.f_long), 0}, -1, 3, -1, 3},
      {"putfield unresolved J", {opc_putfield, hi(w.f_unres_long), lo(w.f_unres_long), 0}, -1, -1,
       -1, 3},
      {"invokestatic (IJ)D", {opc_invokestatic, hi(w.m_static), lo(w.m_static), 0}, 2, 3, 2, 3},
      {"invokevirtual (I)V", {opc_invokevirtual, hi(w.m_virtual), lo(w.m_virtual), 0}, 0, 2, 0, 2},
      {"invokestatic unresolved", {opc_invokestatic, hi(w.m_unres), lo(w.m_unres), 0}, -1, -1, -1,
       -1},
      {"invokevirtual_quick by the second byte", {opc_invokevirtual_quick, 9, lo(w.m_virtual), 0},
       0, 2, 0, 2},
      {"invokevirtualobject_quick", {opc_invokevirtualobject_quick, 0, lo(w.m_int), 0}, 1, 0, 1, 0},
      {"invokesuper_quick by the superclass's table", {opc_invokesuper_quick, 0, 1, 0}, 2, 5, 2, 5},
      {"invokestatic_quick", {opc_invokestatic_quick, hi(w.m_static), lo(w.m_static), 0}, 2, 3, 2,
       3},
      {"invokeignored_quick pops its first byte", {opc_invokeignored_quick, 3, 1, 0}, -1, 3, -1, 3},
      {"multianewarray pops its dimensions", {opc_multianewarray, 0, 1, 4}, -1, 4, -1, 4},
      {"multianewarray_quick", {opc_multianewarray_quick, 0, 1, 2}, -1, 2, -1, 2},
      {"wide lload", {opc_wide, opc_lload, 0, 1}, 2, 0, 2, 0},
      {"wide istore", {opc_wide, opc_istore, 0, 1}, 0, 1, 0, 1},
      {"jsr pushes what cannot be told", {opc_jsr, 0, 3, 0}, -1, -1, -1, -1},
      {"iadd has a fixed effect", {opc_iadd, 0, 0, 0}, -1, -1, -1, -1},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    const uint8_t *b = r.insn.data();
    EXPECT_EQ(get_push_stack_size_for_variable_stack_size(b, cp, tags, w.cb), r.push);
    EXPECT_EQ(get_pop_stack_size_for_variable_stack_size(b, b, cp, tags, w.cb), r.pop);
    EXPECT_EQ(get_push_stack_size_for_variable_stack_size(b, cp, tags, w.cb, c.mi), r.push_mi);
    EXPECT_EQ(get_pop_stack_size_for_variable_stack_size(b, b, cp, tags, w.cb, c.mi), r.pop_mi);
  }
}

// The letter is that of the value an instruction leaves, and 0 means none can be named, as for
// putfield, wide iinc or an unknown byte such as 0xf8.
TEST(StackEffect, TypeLetterOfOneInstruction) {
  World &w = world();
  uint64_t *cp = w.cb->constantpool;
  const uint8_t *tags = cp_tags(cp);
  bct::Compile c(bct::new_method(w.cb, "m", "()V", ACC_STATIC, {opc_return}));
  // These two names let the unresolved getfield answer L and the unresolved invokestatic answer I.
  // The float field is not remembered and answers 0.
  c.remember_field(w.f_unres_str);
  c.remember_method(w.m_unres);
  // The value in so_far is the type already found before this instruction. It shows in the dup
  // rows, where F is passed on as F and 0 stays 0.
  struct Row { Bytes insn; int so_far, letter; } rows[] = {
      {{opc_iconst_m1}, 0, 'I'}, {{opc_arraylength}, 0, 'I'}, {{opc_dcmpg}, 0, 'I'},
      {{opc_lxor}, 0, 'J'}, {{opc_d2l}, 0, 'J'}, {{opc_fneg}, 0, 'F'}, {{opc_l2d}, 0, 'D'},
      {{opc_aload_3}, 0, 'L'}, {{opc_multianewarray_quick, 0, 1, 1}, 0, 'L'},
      {{opc_hardware}, 0, 'L'}, {{opc_i2b}, 0, 'B'}, {{opc_caload}, 0, 'C'}, {{opc_i2s}, 0, 'S'},
      {{opc_instanceof_quick, 0, 1}, 0, 'Z'}, {{opc_dup}, 'F', 'F'}, {{opc_dup}, 0, 0},
      {{opc_ldc, lo(w.k_string)}, 0, 'L'}, {{opc_ldc, lo(w.k_float)}, 0, 'F'},
      {{opc_ldc_w, hi(w.k_int), lo(w.k_int)}, 0, 'I'}, {{opc_ldc, lo(w.k_long)}, 0, 0},
      {{opc_ldc2_w, hi(w.k_long), lo(w.k_long)}, 0, 'J'},
      {{opc_ldc2_w_quick, hi(w.k_double), lo(w.k_double)}, 0, 'D'},
      {{opc_getstatic, hi(w.f_arr), lo(w.f_arr)}, 0, 'L'},
      {{opc_getfield, hi(w.f_unres_str), lo(w.f_unres_str)}, 0, 'L'},
      {{opc_getfield, hi(w.f_unres_float), lo(w.f_unres_float)}, 0, 0},
      {{opc_getfield2_quick, 0, lo(w.f_long)}, 0, 'J'},
      {{opc_invokestatic, hi(w.m_static), lo(w.m_static)}, 0, 'D'},
      {{opc_invokestatic, hi(w.m_unres), lo(w.m_unres)}, 0, 'I'},
      {{opc_wide, opc_fload, 0, 1}, 0, 'F'}, {{opc_wide, opc_iinc, 0, 1}, 0, 0},
      {{opc_putfield, hi(w.f_int), lo(w.f_int)}, 0, 0}, {{opc_nonnull_quick}, 0, 0},
      {{opc_xxxunusedxxx}, 0, 0}, {{0xf8}, 0, 0},
  };
  for (auto &r : rows) {
    // Rows list only the bytes that matter; padding to four keeps operand reads of short rows
    // inside the vector.
    r.insn.resize(4, 0);
    EXPECT_EQ(get_data_type_of_bytecode(r.insn.data(), cp, tags, w.cb, r.so_far, c.mi), r.letter)
        << opnames[r.insn[0]];
  }
}

// Each row is a method whose code from pc 0 up to `end` is traversed.
TEST(StackEffect, TypeByTraversal) {
  // Result 0 means the range could be followed and left at most one word; 1 means it could not be
  // typed. Two ints left over, or one long of two words, give 1. In the hardware row the depth
  // runs 1, 2, 3, 2, 1, so the first value remains and the type is L.
  World &w = world();
  struct Row {
    const char *name;
    Bytes code;
    // The end is exclusive: for iload_1, iconst_2, iadd it is 3, the pc of the ireturn, which is
    // not traversed.
    uint32_t end;
    int result, type;
  } rows[] = {
      {"iload_1 iconst_2 iadd", {opc_iload_1, opc_iconst_2, opc_iadd, opc_ireturn}, 3, 0, 'I'},
      {"aload_0 getfield unresolved (remembered)",
       {opc_aload_0, opc_getfield, hi(w.f_unres_float), lo(w.f_unres_float), opc_freturn}, 4, 0,
       'F'},
      {"two values left", {opc_iconst_1, opc_iconst_2, opc_iadd, opc_ireturn}, 2, 1, '?'},
      {"iload_1 iload_1 iadd", {opc_iload_1, opc_iload_1, opc_iadd, opc_ireturn}, 3, 0, 'I'},
      {"consumes more than it pushes, from the middle",
       {opc_iload_1, opc_iload_1, opc_iadd, opc_ireturn}, 3, 1, '?'},
      {"unresolved invocation", {opc_invokestatic, hi(w.m_unres), lo(w.m_unres), opc_ireturn}, 3,
       1, '?'},
      {"resolved invocation", {opc_invokestatic, hi(w.m_int), lo(w.m_int), opc_ireturn}, 3, 0, 'I'},
      {"dup then pop keeps the first type", {opc_aload_0, opc_dup, opc_pop, opc_areturn}, 3, 0, 'L'},
      {"a long is two words", {opc_lconst_1, opc_lreturn}, 1, 1, '?'},
      {"nothing left", {opc_iinc, 1, 1, opc_return}, 3, 0, '?'},
      {"hardware is one byte inside a range",
       {opc_hardware, opc_iconst_1, opc_iconst_2, opc_iadd, opc_pop, opc_areturn}, 5, 0, 'L'},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    MethodBlock *mb = bct::new_method(w.cb, "m", "()V", ACC_PUBLIC, r.code);
    bct::Compile c(mb);
    c.mis->mb = mb;
    c.remember_field(w.f_unres_float);
    // Remembering the method gives its type letter but not its stack sizes, so the row with the
    // unresolved invocation still expects 1.
    c.remember_method(w.m_unres);
    // The traversal steps along the instruction starts of the summary, so the prescan has to
    // succeed first.
    ASSERT_EQ(c.prescan(), 0);
    // The row's name chooses the start, so renaming that row changes what it tests. From pc 1
    // there is one iload_1 before the iadd, which then pops two words where only one was pushed;
    // from pc 0 the same bytes give an int.
    uint32_t start = std::string(r.name).find("from the middle") != std::string::npos ? 1 : 0;
    // The question mark shows whether the traversal wrote a type. In the row with nothing left it
    // returns 0 and leaves the mark untouched.
    int type = '?';
    EXPECT_EQ(get_data_type_by_bytecode_traversal(c.mis, start, r.end, &type, c.mi, nullptr),
              r.result);
    // After a failure the type is not compared, so the question marks in those rows are only
    // placeholders.
    if (r.result == 0) {
      EXPECT_EQ(type, r.type);
    }
  }
}

// Variable-length instructions move on to the next instruction start of the summary.
TEST(StackEffect, TraversalOverASwitch) {
  // The switch pops what iload_1 pushed, and iconst_5 at pc 20 pushes the one int that remains at
  // the end, pc 21. A step of the wrong length would read the operand bytes as instructions.
  World &w = world();
  // 0 iload_1; 1 tableswitch (operands at 4): default +19, low 0, high 0, one target +19;
  // 20 iconst_5; 21 ireturn
  Bytes code = {opc_iload_1, opc_tableswitch, 0, 0, 0, 0, 0, 19, 0, 0, 0, 0,
                0, 0, 0, 0, 0, 0, 0, 19, opc_iconst_5, opc_ireturn};
  MethodBlock *mb = bct::new_method(w.cb, "m", "()I", ACC_PUBLIC, code);
  bct::Compile c(mb);
  c.mis->mb = mb;
  ASSERT_EQ(c.prescan(), 0);
  int type = 0;
  EXPECT_EQ(get_data_type_by_bytecode_traversal(c.mis, 0, 21, &type, c.mi, nullptr), 0);
  EXPECT_EQ(type, 'I');
}

}  // namespace
