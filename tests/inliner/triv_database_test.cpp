// The trivial-method database over hand-made methods: every shape of the table recognised at class
// load, the shapes that are not trivial, and the compile-time checks of the pool entries a trivial
// body uses, including the rewrite-safe read of an instance-field instruction.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "bytecode_method.h"
#include "inliner/trivial.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Recognition ----

struct Shape {
  // The label names the row in a failure and also becomes the built method's name. The label "10
  // bytes" is compared by text as well, to lengthen that row's code.
  const char *what;
  Bytes code;
  int kind;
};

// One class receives a method for every row, and a single call judges them all, so this covers the
// walk over a class's method array as well as the matching of each body.
TEST(TrivialRecognition, EveryShape) {
  bct::environment();
  const uint8_t I = 0x12, J = 0x34;  // pool index bytes (not looked at by the recognition)
  // The rows run by code length from 1 to 10 bytes and set accepted forms beside near misses. For
  // example, iconst_2 ireturn is TRIV_RETURN2BYTE, while iconst_3 ireturn fails on its constant
  // and iconst_0 areturn fails on its return opcode.
  const Shape shapes[] = {
      {"return", {opc_return}, TRIV_EMPTY},
      {"iconst_0 ireturn", {opc_iconst_0, opc_ireturn}, TRIV_RETURN2BYTE},
      {"iconst_1 ireturn", {opc_iconst_1, opc_ireturn}, TRIV_RETURN2BYTE},
      {"iconst_2 ireturn", {opc_iconst_2, opc_ireturn}, TRIV_RETURN2BYTE},
      {"aconst_null areturn", {opc_aconst_null, opc_areturn}, TRIV_RETURN2BYTE},
      {"aload_0 areturn", {opc_aload_0, opc_areturn}, TRIV_RETURN2BYTE},
      {"aload_1 areturn", {opc_aload_1, opc_areturn}, TRIV_RETURN2BYTE},
      {"iconst_m1 ireturn", {opc_iconst_m1, opc_ireturn}, TRIV_NONE},
      {"iconst_3 ireturn", {opc_iconst_3, opc_ireturn}, TRIV_NONE},
      {"iconst_0 areturn", {opc_iconst_0, opc_areturn}, TRIV_NONE},
      {"aload_2 areturn", {opc_aload_2, opc_areturn}, TRIV_NONE},
      {"nop return", {opc_nop, opc_return}, TRIV_NONE},
      {"ldc areturn", {opc_ldc, I, opc_areturn}, TRIV_RETURN3BYTE},
      {"ldc freturn", {opc_ldc, I, opc_freturn}, TRIV_RETURN3BYTE},
      {"ldc ireturn", {opc_ldc, I, opc_ireturn}, TRIV_RETURN3BYTE},
      {"ldc lreturn", {opc_ldc, I, opc_lreturn}, TRIV_NONE},
      {"bipush ireturn", {opc_bipush, 7, opc_ireturn}, TRIV_NONE},
      {"getstatic ireturn", {opc_getstatic, I, J, opc_ireturn}, TRIV_GETXSTATIC},
      {"getstatic areturn", {opc_getstatic, I, J, opc_areturn}, TRIV_GETXSTATIC},
      {"getstatic lreturn", {opc_getstatic, I, J, opc_lreturn}, TRIV_GETXSTATIC},
      {"getstatic freturn", {opc_getstatic, I, J, opc_freturn}, TRIV_GETXSTATIC},
      {"getstatic dreturn", {opc_getstatic, I, J, opc_dreturn}, TRIV_GETXSTATIC},
      {"getstatic return", {opc_getstatic, I, J, opc_return}, TRIV_NONE},
      {"aload_0 invokespecial return", {opc_aload_0, opc_invokespecial, I, J, opc_return}, TRIV_PASSTHRU},
      {"aload_1 invokestatic areturn", {opc_aload_1, opc_invokestatic, I, J, opc_areturn}, TRIV_PASSTHRU},
      {"aload_0 invokevirtual areturn", {opc_aload_0, opc_invokevirtual, I, J, opc_areturn}, TRIV_PASSTHRU},
      {"aload_0 invokeinterface", {opc_aload_0, opc_invokeinterface, I, J, opc_return}, TRIV_NONE},
      {"aload_0 getfield ireturn", {opc_aload_0, opc_getfield, I, J, opc_ireturn}, TRIV_GETAFIELD},
      {"aload_0 getfield areturn", {opc_aload_0, opc_getfield, I, J, opc_areturn}, TRIV_GETAFIELD},
      {"aload_0 getfield freturn", {opc_aload_0, opc_getfield, I, J, opc_freturn}, TRIV_GETAFIELD},
      {"aload_0 getfield dreturn", {opc_aload_0, opc_getfield, I, J, opc_dreturn}, TRIV_GETAFIELD},
      {"aload_0 getfield lreturn", {opc_aload_0, opc_getfield, I, J, opc_lreturn}, TRIV_GETAFIELD},
      {"aload_1 getfield ireturn", {opc_aload_1, opc_getfield, I, J, opc_ireturn}, TRIV_NONE},
      {"aload_0 getfield return", {opc_aload_0, opc_getfield, I, J, opc_return}, TRIV_NONE},
      {"aload_0 putstatic return", {opc_aload_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"iconst_0 putstatic return", {opc_iconst_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"iconst_1 putstatic return", {opc_iconst_1, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"iload_0 putstatic return", {opc_iload_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"lload_0 putstatic return", {opc_lload_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"fload_0 putstatic return", {opc_fload_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"dload_0 putstatic return", {opc_dload_0, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"aconst_null putstatic return", {opc_aconst_null, opc_putstatic, I, J, opc_return}, TRIV_PUTXSTATIC},
      {"aload_1 putstatic return", {opc_aload_1, opc_putstatic, I, J, opc_return}, TRIV_NONE},
      {"iconst_2 putstatic return", {opc_iconst_2, opc_putstatic, I, J, opc_return}, TRIV_NONE},
      {"aload_0 iload_1 putfield", {opc_aload_0, opc_iload_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 aload_1 putfield", {opc_aload_0, opc_aload_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 aconst_null putfield", {opc_aload_0, opc_aconst_null, opc_putfield, I, J, opc_return},
       TRIV_PUTAFIELD},
      {"aload_0 iconst_1 putfield", {opc_aload_0, opc_iconst_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 iconst_0 putfield", {opc_aload_0, opc_iconst_0, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 lload_1 putfield", {opc_aload_0, opc_lload_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 fload_1 putfield", {opc_aload_0, opc_fload_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 dload_1 putfield", {opc_aload_0, opc_dload_1, opc_putfield, I, J, opc_return}, TRIV_PUTAFIELD},
      {"aload_0 iload_2 putfield", {opc_aload_0, opc_iload_2, opc_putfield, I, J, opc_return}, TRIV_NONE},
      {"aload_0 iload_1 putfield areturn", {opc_aload_0, opc_iload_1, opc_putfield, I, J, opc_areturn},
       TRIV_NONE},
      {"passthruX aconst_null special", {opc_aload_0, opc_aconst_null, opc_invokespecial, I, J, opc_return},
       TRIV_PASSTHRUX},
      {"passthruX iload_1 virtual", {opc_aload_0, opc_iload_1, opc_invokevirtual, I, J, opc_areturn},
       TRIV_PASSTHRUX},
      {"passthruX aload_1 static", {opc_aload_0, opc_aload_1, opc_invokestatic, I, J, opc_return},
       TRIV_PASSTHRUX},
      {"passthruX dload_1 special", {opc_aload_0, opc_dload_1, opc_invokespecial, I, J, opc_areturn},
       TRIV_PASSTHRUX},
      {"passthruX iconst_2", {opc_aload_0, opc_iconst_2, opc_invokespecial, I, J, opc_return}, TRIV_NONE},
      {"passthruX ireturn", {opc_aload_0, opc_iload_1, opc_invokespecial, I, J, opc_ireturn}, TRIV_NONE},
      {"7 bytes", {opc_nop, opc_nop, opc_nop, opc_nop, opc_nop, opc_nop, opc_return}, TRIV_NONE},
      {"8 bytes", {opc_aload_0, opc_iconst_0, opc_iconst_0, opc_pop2, opc_getfield, I, J, opc_ireturn},
       TRIV_NONE},
      {"9 bytes", {opc_aload_0, opc_nop, opc_nop, opc_nop, opc_nop, opc_getfield, I, J, opc_ireturn},
       TRIV_NONE},
      {"10 bytes", Bytes(9, opc_nop), TRIV_NONE},
  };
  ClassBlock *cb = bct::new_class("T");
  // No entry is added to the pool, so the index bytes in the rows name nothing here. A recognition
  // that tried to resolve them could not give the kinds expected below.
  bct::Pool(cb).finish();
  std::vector<MethodBlock *> ms;
  for (const Shape &s : shapes) {
    Bytes code = s.code;
    // The row's initialiser only fills nine nops, so the closing return is added here. That makes
    // ten bytes ending in a valid return, which leaves the length and the nops as grounds for
    // TRIV_NONE. The table is const, hence the copy.
    if (std::string(s.what) == "10 bytes") code.push_back(opc_return);
    MethodBlock *m = bct::new_method(cb, s.what, "()V", ACC_PUBLIC, code);
    m->jit_flags = 0x1 | MBJ_TRIV_KIND_MASK;  // a stale kind, and a bit that is not the database's
    ms.push_back(m);
  }
  // The kinds are read back from the returned array, which is in the order of the shapes, and not
  // through the pointers collected in ms.
  MethodBlock *arr = bct::set_methods(cb, ms);
  ASSERT_EQ(trivJudgeTrivialInvokers(cb), 0);
  for (size_t i = 0; i < ms.size(); i++) {
    SCOPED_TRACE(shapes[i].what);
    // The kind has to replace the old bits. If it were merely OR-ed in, the full mask set above
    // would stay in every method and could not match rows that expect different kinds.
    EXPECT_EQ(triv_kind_of(&arr[i]), shapes[i].kind);
    EXPECT_EQ(arr[i].jit_flags & ~MBJ_TRIV_KIND_MASK, 0x1u);
  }
}

// Methods the recognition refuses whatever their code: an exception table, native and abstract
// methods (their kind bits are cleared too), and code that is missing though its length is not 0.
TEST(TrivialRecognition, RefusedMethods) {
  bct::environment();
  ClassBlock *cb = bct::new_class("U");
  bct::Pool(cb).finish();
  MethodBlock *handler = bct::new_method(cb, "h", "()I", ACC_PUBLIC, {opc_iconst_0, opc_ireturn});
  // One table entry is enough to refuse the method. The same code, iconst_0 ireturn, is
  // TRIV_RETURN2BYTE in the shape table, so only the handler can account for TRIV_NONE.
  bct::set_handlers(handler, {{0, 1, 1, 0}});
  // A lone return would be TRIV_EMPTY by its code, so the access flag alone must refuse this
  // method and the abstract one after it.
  MethodBlock *native = bct::new_method(cb, "n", "()V", ACC_PUBLIC | ACC_NATIVE, {opc_return});
  MethodBlock *abstract = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_ABSTRACT, {opc_return});
  MethodBlock *none0 = bct::new_method(cb, "z", "()V", ACC_PUBLIC, {});
  // With a length of 0 and no code there is nothing to read, and the method counts as empty. It is
  // the one method of the five that is expected to get a kind.
  none0->code = nullptr;
  MethodBlock *none3 = bct::new_method(cb, "y", "()V", ACC_PUBLIC, {opc_nop, opc_nop, opc_return});
  // The length stays 3 while the pointer becomes null, so the recognition has to test the pointer
  // before it looks at any opcode.
  none3->code = nullptr;
  MethodBlock *arr = bct::set_methods(cb, {handler, native, abstract, none0, none3});
  // All kind bits are set beforehand, so a method that the judging skips without clearing them
  // shows up as a mismatch.
  for (int i = 0; i < 5; i++) arr[i].jit_flags = MBJ_TRIV_KIND_MASK;
  trivJudgeTrivialInvokers(cb);
  const int want[5] = {TRIV_NONE, TRIV_NONE, TRIV_NONE, TRIV_EMPTY, TRIV_NONE};
  for (int i = 0; i < 5; i++) EXPECT_EQ(triv_kind_of(&arr[i]), want[i]) << arr[i].name;
  // The match returns the kind already shifted into its place in the flags, with no other bit set.
  // This is why the helper in Checks can assign the result straight to jit_flags.
  EXPECT_EQ(trivMatchingTrivialInvokers(cb, &arr[3]), uint64_t(TRIV_EMPTY) << 4);
}

// ---- Compile-time checks ----

// A class whose pool holds every sort of entry a trivial body names.
struct Checks {
  // The four classes differ in their relation to C: its superclass C0, C itself, the unrelated O,
  // which is left uninitialised, and the unrelated Q, which is marked initialised. The
  // static-field cases turn on these differences.
  ClassBlock *super, *cb, *other, *initialized;
  FieldBlock *s_int, *i_int, *other_final, *own_final, *i_final_other, *i_final_own, *super_static,
      *init_static, *other_static;
  // These are pool indices in C, each named after the entry it selects. The ldc cases cut theirs
  // to one byte, so those entries must stay below index 256.
  uint16_t p_s, p_i, p_other_final, p_own_final, p_unres, p_i_final_other, p_i_final_own, p_super,
      p_init, p_other_static, p_int, p_flt, p_str, p_rstr, p_class, p_method;
  // The classes come first, then their fields, then the pool, because a resolved pool entry is
  // built from the field or class block it refers to.
  Checks() {
    bct::environment();
    super = bct::new_class("C0");
    cb = bct::new_class("C", ACC_PUBLIC | ACC_SUPER, super);
    other = bct::new_class("O");
    initialized = bct::new_class("Q");
    initialized->status |= CLASS_INITIALIZED;
    s_int = bct::new_field(cb, "s", "I", ACC_STATIC);
    i_int = bct::new_field(cb, "i", "I");
    // This final field sits in the initialised class on purpose. A putstatic to it passes the
    // initialisation rule, so its refusal can come only from the rule on final fields.
    other_final = bct::new_field(initialized, "F", "I", ACC_STATIC | ACC_FINAL);
    other_static = bct::new_field(other, "o", "I", ACC_STATIC);
    own_final = bct::new_field(cb, "G", "I", ACC_STATIC | ACC_FINAL);
    i_final_other = bct::new_field(other, "f", "I", ACC_FINAL);
    i_final_own = bct::new_field(cb, "g", "I", ACC_FINAL);
    super_static = bct::new_field(super, "t", "I", ACC_STATIC);
    init_static = bct::new_field(initialized, "u", "I", ACC_STATIC);
    bct::Pool p(cb);
    p_s = p.field("C", "s", "I", s_int);
    p_i = p.field("C", "i", "I", i_int);
    p_other_final = p.field("Q", "F", "I", other_final);
    p_other_static = p.field("O", "o", "I", other_static);
    p_own_final = p.field("C", "G", "I", own_final);
    // No field block is passed, so this entry stays unresolved. The getstatic, putstatic, getfield
    // and putfield cases all use it to show that such a body is refused.
    p_unres = p.field("C", "x", "I");
    p_i_final_other = p.field("O", "f", "I", i_final_other);
    p_i_final_own = p.field("C", "g", "I", i_final_own);
    p_super = p.field("C0", "t", "I", super_static);
    p_init = p.field("Q", "u", "I", init_static);
    p_int = p.integer(7);
    p_flt = p.flt(1.5f);
    p_str = p.string("s");
    // The tag is written directly with CP_RESOLVED, which gives a resolved string next to the
    // unresolved one above. An ldc of this entry is accepted, and one of p_str is not.
    p_rstr = p.raw(CONSTANT_String | CP_RESOLVED, 0x1000);
    p_class = p.klass("O", other);
    p_method = p.method("C", "m", "()V");
    p.finish();
  }
  // A method of C with the given code, recognised as the database does at class load.
  MethodBlock *method(const Bytes &code, uint16_t access = ACC_PUBLIC) {
    // The descriptor is ()V whatever the code returns, which does no harm here because the
    // recognition goes by the opcodes. A fresh method on each call keeps later changes to one
    // body's bytes out of the others.
    MethodBlock *m = bct::new_method(cb, "m", "()V", access, code);
    m->jit_flags = trivMatchingTrivialInvokers(cb, m);
    return m;
  }
};

// Writes the index high byte first, as bytecode stores it: 0x0102 becomes 01 at position at and 02
// at the next one. Both positions must already exist in code, which is a copy, so the caller's
// bytes stay as they were.
Bytes with_index(Bytes code, size_t at, uint16_t index) {
  code[at] = uint8_t(index >> 8);
  code[at + 1] = uint8_t(index);
  return code;
}

TEST(TrivialChecks, ResolutionOfTheBodysEntries) {
  Checks c;
  // Here the name stands for the ireturn opcode, not for a pool index byte as in the shape table.
  const uint8_t I = opc_ireturn;
  // In each of these builders the position handed to with_index is the byte after the field
  // opcode: 1 when the opcode comes first, 2 after one load, and 3 after two.
  auto get_static = [&](uint16_t i) { return with_index({opc_getstatic, 0, 0, I}, 1, i); };
  auto put_static = [&](uint16_t i) { return with_index({opc_iconst_1, opc_putstatic, 0, 0, opc_return}, 2, i); };
  auto get_field = [&](uint16_t i) { return with_index({opc_aload_0, opc_getfield, 0, 0, I}, 2, i); };
  auto put_field = [&](uint16_t i) {
    return with_index({opc_aload_0, opc_iload_1, opc_putfield, 0, 0, opc_return}, 3, i);
  };
  const struct {
    const char *what;
    Bytes code;
    // 1 means that the body's pool entry may be used at compile time, and 0 that it may not. Being
    // recognised is not enough: the passthru body has a kind and still gets 0.
    int expect;
  } cases[] = {
      {"empty", {opc_return}, 1},
      {"return2byte", {opc_iconst_1, I}, 1},
      {"ldc Integer", {opc_ldc, uint8_t(c.p_int), I}, 1},
      {"ldc Float", {opc_ldc, uint8_t(c.p_flt), opc_freturn}, 1},
      {"ldc String unresolved", {opc_ldc, uint8_t(c.p_str), opc_areturn}, 0},
      {"ldc String resolved", {opc_ldc, uint8_t(c.p_rstr), opc_areturn}, 1},
      {"ldc Class", {opc_ldc, uint8_t(c.p_class), opc_areturn}, 0},
      {"getstatic of a static field", get_static(c.p_s), 1},
      {"getstatic of an unresolved entry", get_static(c.p_unres), 0},
      {"getstatic of an instance field", get_static(c.p_i), 0},
      {"getstatic of an uninitialised other class", get_static(c.p_other_static), 0},
      {"putstatic of an uninitialised other class", put_static(c.p_other_static), 0},
      {"getstatic of a superclass's field", get_static(c.p_super), 1},
      {"getstatic of an initialised other class", get_static(c.p_init), 1},
      {"putstatic of a static field", put_static(c.p_s), 1},
      {"putstatic of an instance field", put_static(c.p_i), 0},
      {"putstatic of the own final field", put_static(c.p_own_final), 1},
      {"putstatic of another class's final field", put_static(c.p_other_final), 0},
      {"putstatic of an unresolved entry", put_static(c.p_unres), 0},
      {"getfield of an instance field", get_field(c.p_i), 1},
      {"getfield of a static field", get_field(c.p_s), 0},
      {"getfield of an unresolved entry", get_field(c.p_unres), 0},
      {"putfield of an instance field", put_field(c.p_i), 1},
      {"putfield of a static field", put_field(c.p_s), 0},
      {"putfield of the own final field", put_field(c.p_i_final_own), 1},
      {"putfield of another class's final field", put_field(c.p_i_final_other), 0},
      {"passthru", with_index({opc_aload_1, opc_invokestatic, 0, 0, opc_areturn}, 2, c.p_method), 0},
      {"not trivial", {opc_iconst_3, I}, 0},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.what);
    // The method is rebuilt for each row, so its kind is set by the recognition first and the
    // check then works from that kind and the pool entry.
    EXPECT_EQ(trivJudgeSetFlag(c.method(k.code)), k.expect);
  }
  EXPECT_EQ(trivJudgeSetFlag(nullptr), 0);
  // The final field of another class is refused only while the instruction is still putstatic.
  MethodBlock *quick = c.method(put_static(c.p_other_final));
  // Only the opcode changes. The index bytes and the kind recognised earlier stay, so the same
  // final field that was refused in the table is now accepted.
  quick->code[1] = opc_putstatic_quick;
  EXPECT_EQ(trivResolvePutXStatic(quick), 1);
  // An initialised class through the compiling thread's state table.
  ClassBlock *ctx = bct::new_class("P");
  ctx->context_slot = 2;
  // The table has four words for each slot. Slot 2 therefore starts at word 8, and its state is
  // the second word, index 9, which is set further down.
  uint32_t states[3 * 4] = {};
  ExecEnv *ee = fake_vm_ee();
  // The thread's own table is saved because the replacement lives on this test's stack. Leaving it
  // installed would hand later tests a dangling pointer.
  void *saved = ee->ctx_class_states;
  ee->ctx_class_states = states;
  // With the slot's state still zero the class counts as uninitialised. Setting that single word
  // turns the answer to 1, so the state comes from the thread's table and not from the class
  // block.
  EXPECT_EQ(trivIsClassInitialized(ctx), 0);
  states[2 * 4 + 1] = CLASS_INITIALIZED;
  EXPECT_EQ(trivIsClassInitialized(ctx), 1);
  ee->ctx_class_states = saved;
}

// The field instruction's forms: a 16-bit index for getfield, putfield and their wide quick forms,
// an 8-bit one in the second operand byte for the short quick forms; reads and writes apart.
TEST(TrivialChecks, FieldInstructionForms) {
  Checks c;
  const struct {
    uint8_t op;
    int write;
    // The expected pool index, or -1 when the opcode is no field instruction or belongs to the
    // other direction, such as getfield asked for as a write.
    int expect;
  } cases[] = {
      {opc_getfield, 0, 0x0102},        {opc_getfield_quick_w, 0, 0x0102}, {opc_getfield_quick, 0, 0x02},
      {opc_getfield2_quick, 0, 0x02},   {opc_putfield, 1, 0x0102},         {opc_putfield_quick_w, 1, 0x0102},
      {opc_putfield_quick, 1, 0x02},    {opc_putfield2_quick, 1, 0x02},    {opc_getfield, 1, -1},
      {opc_putfield, 0, -1},            {opc_getstatic, 0, -1},            {opc_nop, 0, -1},
  };
  for (const auto &k : cases) {
    // The operand bytes 01 and 02 tell the two widths apart: a 16-bit index reads as 0x0102, while
    // a short quick form takes the second byte alone and gives 0x02.
    MethodBlock *m = c.method({opc_aload_0, k.op, 0x01, 0x02, opc_ireturn});
    unsigned op = 0;
    EXPECT_EQ(trivReadFieldInstruction(m, 1, k.write, &op), k.expect) << int(k.op) << " " << k.write;
    // The opcode is reported even when the read answers -1, so a caller can see what was found
    // there.
    EXPECT_EQ(op, k.op);
  }
  // An instruction that would reach past the code is no field instruction.
  MethodBlock *cut = c.method({opc_aload_0, opc_getfield, 0x01});
  // The instruction starts at 1 and needs three bytes, so it would end at 4, but the code is only
  // 3 bytes long. The length must be tested before the index is read.
  EXPECT_EQ(trivReadFieldInstruction(cut, 1, 0), -1);
}

// While the host rewrites the getfield (opcode 0xfe), the read waits and then decodes the rewritten
// form, its index in the second operand byte.
TEST(TrivialChecks, FieldReadWaitsForARewrite) {
  Checks c;
  MethodBlock *m = c.method({opc_aload_0, opc_getfield, 0, uint8_t(c.p_i), opc_ireturn});
  // The marker goes in after the method has been recognised, so the kind in jit_flags is still
  // that of a getter. It is also in place before the thread starts, so the read cannot find the
  // old getfield.
  m->code[1] = opc_software;
  // A wrong index stands in the operand until the rewrite ends. A read that did not wait would
  // have only this value to return, and the comparison with p_i would fail.
  m->code[3] = 0x55;
  std::atomic<bool> started{false};
  std::thread rewriter([&] {
    started = true;
    // The pause keeps the marker in place for 20 ms after the start is signalled, which gives the
    // main thread time to enter its read while the rewrite is still going on.
    usleep(20000);
    // The index is stored before the opcode, and the opcode with release order. A reader that sees
    // the new opcode with acquire order then also sees the new index. With the stores swapped it
    // could pair getfield_quick with 0x55.
    __atomic_store_n(&m->code[3], uint8_t(c.p_i), __ATOMIC_RELAXED);
    __atomic_store_n(&m->code[1], uint8_t(opc_getfield_quick), __ATOMIC_RELEASE);
  });
  while (!started) sched_yield();
  EXPECT_EQ(trivReadFieldInstruction(m, 1, 0), c.p_i);
  // The thread uses m, c and started by reference, so it must have ended before they go out of
  // scope.
  rewriter.join();
  // The whole check accepts the rewritten body too: the kind is the one recognised before the
  // rewrite, and the field is found through the quick form's one-byte index.
  EXPECT_EQ(trivJudgeSetFlag(m), 1);
}

// On a multiprocessor an instruction whose three bytes cross a 32-byte boundary is read again under
// the code lock; one within a block, or on one processor, is not.
TEST(TrivialChecks, StraddlingReadTakesTheCodeLock) {
  Checks c;
  // The buffer is aligned to 32 bytes, so an offset in it gives the position within a 32-byte
  // block directly. The largest offset used, 30, plus five bytes of code stays well inside the
  // 128.
  auto *buf = static_cast<uint8_t *>(aligned_alloc(32, 128));
  memset(buf, 0, 128);
  MethodBlock *m = c.method({opc_aload_0, opc_getfield, 0, uint8_t(c.p_i), opc_ireturn});
  // The processor count is a global that other code reads, so it is put back after the loop.
  const int64_t saved_processors = vamo_processor_num;
  struct Case {
    int64_t processors;
    size_t code_at;  // offset of code[0] in the 32-aligned buffer
    uint32_t locks;
  } cases[] = {{2, 29, 1}, {2, 30, 1}, {2, 28, 0}, {2, 0, 0}, {1, 29, 0}};
  // The getfield is at code[1], one past code_at. At 29 it covers bytes 30 to 32 and crosses the
  // boundary at 32, and at 30 it covers 31 to 33. At 28 it covers 29 to 31 and stays within the
  // block.
  for (const Case &k : cases) {
    memcpy(buf + k.code_at, m->code, 5);
    // The method's own code pointer is kept and restored in every round. The next memcpy copies
    // from it, and after the loop the method must not point into the freed buffer.
    uint8_t *code = m->code;
    m->code = buf + k.code_at;
    vamo_processor_num = k.processors;
    // The counter runs on across calls, so only the difference around this one read is compared.
    // The index has to be right in every case, with or without the lock.
    const uint32_t before = bct::monitor_enters();
    EXPECT_EQ(trivReadFieldInstruction(m, 1, 0), c.p_i);
    EXPECT_EQ(bct::monitor_enters() - before, k.locks) << k.processors << " processors, at " << k.code_at;
    m->code = code;
  }
  vamo_processor_num = saved_processors;
  free(buf);
}

// Static-constant folding: only int-typed final fields of initialised classes.
TEST(TrivialChecks, StaticConstantFolding) {
  bct::environment();
  ClassBlock *cb = bct::new_class("K");
  // The storage is static and four bytes wide, and the negative value shows that the sign survives
  // the read at the end.
  static int32_t value = -77;
  struct Row {
    const char *sig;
    uint16_t access;
    bool initialized, foldable;
  } rows[] = {
      {"I", ACC_STATIC | ACC_FINAL, true, true},   {"B", ACC_STATIC | ACC_FINAL, true, true},
      {"Z", ACC_STATIC | ACC_FINAL, true, true},   {"C", ACC_STATIC | ACC_FINAL, true, true},
      {"I", ACC_STATIC | ACC_FINAL, false, false}, {"I", ACC_STATIC, true, false},
      {"J", ACC_STATIC | ACC_FINAL, true, false},  {"F", ACC_STATIC | ACC_FINAL, true, false},
      {"D", ACC_STATIC | ACC_FINAL, true, false},  {"Ljava/lang/String;", ACC_STATIC | ACC_FINAL, true, false},
      {"[I", ACC_STATIC | ACC_FINAL, true, false},
  };
  for (const Row &r : rows) {
    FieldBlock *fb = bct::new_field(cb, "v", r.sig, r.access);
    // For a static field the offset holds the address of its storage, not a distance into an
    // object.
    fb->offset = reinterpret_cast<uint64_t>(&value);
    // The whole status word is assigned for each row, so an initialised state from the row before
    // cannot carry over.
    cb->status = r.initialized ? uint32_t(CLASS_INITIALIZED) : 0u;
    EXPECT_EQ(triv_static_foldable(fb), r.foldable) << r.sig << " " << r.access << " " << r.initialized;
  }
  FieldBlock *fb = bct::new_field(cb, "v", "I", ACC_STATIC | ACC_FINAL);
  fb->offset = reinterpret_cast<uint64_t>(&value);
  EXPECT_EQ(trivStaticIntValue(fb), -77);
}

}  // namespace
