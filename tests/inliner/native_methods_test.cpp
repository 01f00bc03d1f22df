// The Math operation table and the reflective redirects: the table built from our class library's
// java/lang/Math (booted in-process) and from hand-made classes, the lookups by method block and by
// name, the rewrite of an invocation attribute, and the reflective methods matched by descriptor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bytecode_method.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "inliner/native_methods.h"
#include "op_codes.h"
#include "opcodes.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

using Bytes = std::vector<uint8_t>;

ClassBlock *library_class(const char *name) {
  static std::vector<ClassBlock *> classes;
  if (classes.empty()) {
    if (!vmtest::boot_vm()) return nullptr;
    std::vector<std::string> names = {"java/lang/Math", "java/lang/Class", "java/lang/StrictMath"};
    vmtest::on_vm([&](ExecEnv *ee) { vmworld_load(ee, names, &classes); });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
  }
  for (ClassBlock *cb : classes)
    if (!strcmp(cb->name, name)) return cb;
  return nullptr;
}

MethodBlock *method_of(ClassBlock *cb, const char *name, const char *sig) {
  for (int i = 0; cb && i < cb->n_methods; i++)
    if (!strcmp(cb->methods[i].name, name) && !strcmp(cb->methods[i].signature, sig)) return &cb->methods[i];
  return nullptr;
}

// pow(1.0, +infinity) is 1.0 in the platform's library, NaN in Java: Math.pow stays a call here.
TEST(MathTable, CompliancePowStaysACall) {
  checkMathCompliance();
  EXPECT_EQ(javaCompliantPOW, std::isnan(pow(1.0, INFINITY)) ? 1 : 0);
  EXPECT_EQ(javaCompliantPOW, 0);
}

TEST(MathTable, FromTheClassLibrary) {
  reset_native_method_caches_for_tests();
  ClassBlock *math = library_class("java/lang/Math");
  ASSERT_NE(math, nullptr);
  // By name only once a table exists.
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "abs", "(I)I"), 0);
  MethodBlock *abs_i = method_of(math, "abs", "(I)I");
  ASSERT_NE(abs_i, nullptr);
  EXPECT_EQ(get_Math_class_method_index(abs_i, nullptr, nullptr, nullptr), 1);
  const struct {
    int index;
    const char *name, *sig;
    unsigned opcode, subop;
  } rows[] = {
      {1, "abs", "(I)I", OPC_IOP1, OPU_ABS},   {2, "max", "(II)I", OPC_IOP2, OPB_MAX},
      {3, "min", "(II)I", OPC_IOP2, OPB_MIN},  {4, "abs", "(J)J", OPC_LOP1, OPU_ABS},
      {5, "max", "(JJ)J", OPC_LOP2, OPB_MAX},  {6, "min", "(JJ)J", OPC_LOP2, OPB_MIN},
      {7, "abs", "(F)F", OPC_FOP1, OPU_ABS},   {8, "max", "(FF)F", OPC_FOP2, OPB_MAX},
      {9, "min", "(FF)F", OPC_FOP2, OPB_MIN},  {11, "abs", "(D)D", OPC_DOP1, OPU_ABS},
      {17, "cos", "(D)D", OPC_DOP1, OPU_COS},  {22, "max", "(DD)D", OPC_DOP2, OPB_MAX},
      {23, "min", "(DD)D", OPC_DOP2, OPB_MIN}, {27, "sin", "(D)D", OPC_DOP1, OPU_SIN},
  };
  bool filled[MATH_TABLE_ROWS] = {};
  for (const auto &r : rows) {
    SCOPED_TRACE(std::string(r.name) + r.sig);
    MethodBlock *m = method_of(math, r.name, r.sig);
    ASSERT_NE(m, nullptr);
    const math_methods_s *row = math_table_row(r.index);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mb, m);
    EXPECT_EQ(row->opcode, r.opcode);
    EXPECT_EQ(row->subop, r.subop);
    EXPECT_EQ(get_Math_class_method_index(m, nullptr, nullptr, nullptr), r.index);
    EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", r.name, r.sig), r.index);
    filled[r.index] = true;
  }
  for (int i = 0; i < MATH_TABLE_ROWS; i++) {
    if (filled[i]) continue;
    EXPECT_EQ(math_table_row(i) ? math_table_row(i)->mb : nullptr, nullptr) << i;
  }
  // pow is not an operation here; sqrt, floor and the others are no rows at all.
  EXPECT_EQ(get_Math_class_method_index(method_of(math, "pow", "(DD)D"), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "pow", "(DD)D"), 0);
  for (const char *name : {"sqrt", "floor", "tan", "exp"}) {
    EXPECT_EQ(get_Math_class_method_index(method_of(math, name, "(D)D"), nullptr, nullptr, nullptr), 0) << name;
    EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", name, "(D)D"), 0) << name;
  }
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/StrictMath", "abs", "(I)I"), 0);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "abs", "(S)S"), 0);
  // StrictMath's methods are not Math's.
  ClassBlock *strict = library_class("java/lang/StrictMath");
  EXPECT_EQ(get_Math_class_method_index(method_of(strict, "sin", "(D)D"), nullptr, nullptr, nullptr), 0);
}

// A table built from a Math class without sin(D)D: the name lookup finds no row for sin rather than
// an empty one; a java/lang/Math of an application loader is not recognised.
TEST(MathTable, FromAHandMadeClass) {
  bct::environment();
  reset_native_method_caches_for_tests();
  ClassBlock *user = bct::new_class("java/lang/Math");
  user->loader = reinterpret_cast<void *>(0x1000);
  MethodBlock *user_abs = &bct::set_methods(user, {bct::new_method(user, "abs", "(I)I", ACC_STATIC, {opc_iload_0, opc_ireturn})})[0];
  EXPECT_EQ(get_Math_class_method_index(user_abs, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(math_table_row(1), nullptr);

  ClassBlock *math = bct::new_class("java/lang/Math");
  MethodBlock *arr = bct::set_methods(
      math, {bct::new_method(math, "cos", "(D)D", ACC_STATIC, {opc_dload_0, opc_dreturn}),
             bct::new_method(math, "max", "(II)I", 0, {opc_iload_1, opc_ireturn}),  // not static
             bct::new_method(math, "abs", "(I)I", ACC_STATIC, {opc_iload_0, opc_ireturn})});
  EXPECT_EQ(get_Math_class_method_index(&arr[0], nullptr, nullptr, nullptr), 17);
  EXPECT_EQ(get_Math_class_method_index(&arr[1], nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get_Math_class_method_index(&arr[2], nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "cos", "(D)D"), 17);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "sin", "(D)D"), 0);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "max", "(II)I"), 0);
  // A second class of the name (once the first is recorded) is another class.
  EXPECT_EQ(get_Math_class_method_index(user_abs, nullptr, nullptr, nullptr), 0);
}

// The rewrite: the pc becomes -1, the opcode and sub-operation those of the row; the slots stay.
TEST(MathTable, RewriteOfTheInvocation) {
  bct::environment();
  reset_native_method_caches_for_tests();
  ClassBlock *math = bct::new_class("java/lang/Math");
  MethodBlock *m = &bct::set_methods(math, {bct::new_method(math, "max", "(JJ)J", ACC_STATIC, {opc_lload_0, opc_lreturn})})[0];
  ASSERT_EQ(get_Math_class_method_index(m, nullptr, nullptr, nullptr), 5);
  cattr c{};
  init_cattr(&c);
  c.word0 = OPC_LINVOKE | (1u << CA_KIND_SHIFT);
  c.pc = 12;
  c.subop_h0 = 33;
  c.subop_h1 = 4;
  c.constant = reinterpret_cast<uint64_t>(m);
  c.slot[1].reg = 7;
  cattr *p = &c;
  set_cattr_as_Math_class_method_invocation(&p, 5);
  EXPECT_EQ(c.pc, -1);
  EXPECT_EQ(cattr_opcode(&c), unsigned(OPC_LOP2));
  EXPECT_EQ(cattr_kind(&c), 0u);
  EXPECT_EQ(c.subop_h0, OPB_MAX);
  EXPECT_EQ(c.subop_h1, 0);
  EXPECT_EQ(c.slot[1].reg, 7);
}

// The reflective methods are matched by name and descriptor, the first of the name being an
// overload; the redirect targets exist or the sites are not marked.
TEST(Reflective, MatchedByDescriptor) {
  bct::environment();
  reset_native_method_caches_for_tests();
  ClassBlock *cls = bct::new_class("java/lang/Class");
  MethodBlock *arr = bct::set_methods(
      cls, {bct::new_method(cls, "forName", "(Ljava/lang/String;ZLjava/lang/ClassLoader;)Ljava/lang/Class;",
                            ACC_STATIC, {opc_aconst_null, opc_areturn}),
            bct::new_method(cls, "forName", "(Ljava/lang/String;)Ljava/lang/Class;", ACC_STATIC,
                            {opc_aconst_null, opc_areturn}),
            bct::new_method(cls, "forName0", "(Ljava/lang/String;Z)Ljava/lang/Class;", ACC_STATIC,
                            {opc_aconst_null, opc_areturn}),
            bct::new_method(cls, "newInstance", "()Ljava/lang/Object;", 0, {opc_aconst_null, opc_areturn}),
            bct::new_method(cls, "newInstance1", "()Ljava/lang/Object;", 0, {opc_aconst_null, opc_areturn})});
  ClassBlock *slot = cls;
  void **saved = vamo_classJavaLangClass;
  vamo_classJavaLangClass = reinterpret_cast<void **>(&slot);
  EXPECT_FALSE(is_forName(&arr[0]));
  EXPECT_TRUE(is_forName(&arr[1]));
  EXPECT_EQ(get_forName0(), nullptr);  // no forName0 with the redirect's arguments
  EXPECT_TRUE(is_newInstance(&arr[3]));
  EXPECT_EQ(get_newInstance1(), nullptr);
  fake_vm_ee()->reflection_mode = 1;
  EXPECT_FALSE(is_newInstance(&arr[3]));
  fake_vm_ee()->reflection_mode = 0;
  // ClassLoader.getCallerClassLoader of the system loader only.
  ClassBlock *loader = bct::new_class("java/lang/ClassLoader");
  MethodBlock *caller = bct::new_method(loader, "getCallerClassLoader", "()Ljava/lang/ClassLoader;", ACC_STATIC,
                                        {opc_aconst_null, opc_areturn});
  EXPECT_TRUE(is_getCallerClassLoader_method(caller));
  loader->loader = reinterpret_cast<void *>(0x1000);
  EXPECT_FALSE(is_getCallerClassLoader_method(caller));
  vamo_classJavaLangClass = saved;
  reset_native_method_caches_for_tests();
}

// Our class library has forName0 with the redirect's arguments, and no newInstance1 (its
// newInstance checks access natively, then calls newInstance2).
TEST(Reflective, TheClassLibrary) {
  reset_native_method_caches_for_tests();
  ClassBlock *cls = library_class("java/lang/Class");
  ASSERT_NE(cls, nullptr);
  MethodBlock *forname = method_of(cls, "forName", "(Ljava/lang/String;)Ljava/lang/Class;");
  ASSERT_NE(forname, nullptr);
  EXPECT_TRUE(is_forName(forname));
  MethodBlock *target = get_forName0();
  ASSERT_NE(target, nullptr);
  EXPECT_STREQ(target->signature, "(Ljava/lang/String;ZLjava/lang/Class;)Ljava/lang/Class;");
  EXPECT_TRUE(is_newInstance(method_of(cls, "newInstance", "()Ljava/lang/Object;")));
  EXPECT_EQ(get_newInstance1(), nullptr);
}

// Options change the process's option store: this test comes last.
TEST(MathTableOptions, NoMathCallsUnderTheOption) {
  reset_native_method_caches_for_tests();
  ClassBlock *math = library_class("java/lang/Math");
  ASSERT_NE(math, nullptr);
  MethodBlock *abs_i = method_of(math, "abs", "(I)I");
  ASSERT_EQ(get_Math_class_method_index(abs_i, nullptr, nullptr, nullptr), 1);
  setCompileOptions("NMI_MATHCALL");
  EXPECT_EQ(get_Math_class_method_index(abs_i, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get_Math_class_method_index(nullptr, "java/lang/Math", "abs", "(I)I"), 0);
}

}  // namespace
