// Replaced library methods with fixture bodies: which methods are replaced, the StringBuffer
// variants, and what installation changes (or leaves alone).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen_start.h"
#include "host/link_vector.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/replaced_methods.h"
#include "host/startup.h"
#include "minfo.h"
#include "runtime/invokers.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

// The bodies of the runtime library: ELFv1 functions, their size words and method-block words.
#define BODY(sym) extern "C" void sym();
// The size is a word of its own, because the length of a body cannot be learned from its symbol.
#define SIZE(sym) extern "C" const uint32_t sym;
// A writable word next to the body. The init routine stores the address of the replaced method in
// it.
#define MB_WORD(sym) extern "C" uint64_t sym;
// Pastes the argument onto the symbol prefix, so STR(x) and SB(x) work both in the declarations
// and as names in expressions.
#define STR(s) _vamo_java_lang_String_##s
#define SB(s) _vamo_java_lang_StringBuffer_append_Ljava_lang_String_##s
BODY(STR(equals_Ljava_lang_Object_2))
BODY(STR(indexOf_Ljava_lang_String_int))
BODY(STR(indexOf_Ljava_lang_String_int_jvmpi))
BODY(STR(indexOf_Ljava_lang_String))
BODY(STR(compareTo_Ljava_lang_String_jvmpi))
SIZE(STR(indexOf_Ljava_lang_String_int_size))
SIZE(STR(indexOf_Ljava_lang_String_int_jvmpi_size))
SIZE(STR(indexOf_Ljava_lang_String_size))
SIZE(STR(compareTo_Ljava_lang_String_jvmpi_size))
MB_WORD(STR(equals_Ljava_lang_Object_2_mb))
MB_WORD(STR(indexOf_Ljava_lang_String_int_mb))
MB_WORD(STR(indexOf_Ljava_lang_String_mb))
MB_WORD(STR(compareTo_Ljava_lang_String_mb))
BODY(SB(PPC))
BODY(SB(PPC_jvmpi))
BODY(SB(PPC_wb))
BODY(SB(PPC_jvmpi_wb))
BODY(SB(PPCMP))
BODY(SB(PPCMP_jvmpi))
BODY(SB(PPCMP_wb))
BODY(SB(PPCMP_jvmpi_wb))
SIZE(SB(size))
SIZE(SB(jvmpi_size))
SIZE(SB(wb_size))
SIZE(SB(jvmpi_wb_size))

const void *fn(void (*f)()) { return reinterpret_cast<const void *>(f); }
// Under ELFv1 a function pointer is the address of a descriptor, not of the first instruction.
// Entry addresses must therefore be computed from what replaced_body_code answers.
char *code(void (*f)()) { return const_cast<char *>(replaced_body_code(fn(f))); }

// The method-block words of the four String rows, in row order.
uint64_t *const kStringMbWords[4] = {
    &STR(equals_Ljava_lang_Object_2_mb), &STR(indexOf_Ljava_lang_String_int_mb),
    &STR(indexOf_Ljava_lang_String_mb), &STR(compareTo_Ljava_lang_String_mb)};

namespace {

// Installation depends on process-wide settings and writes process-wide words, so the fixture puts
// them into a known state before each test.
class Replaced : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    init_register_committed_code_md();
    // Zero means that no init routine has run, which the tests rely on to tell whether an
    // installation took place.
    for (uint64_t *w : kStringMbWords) *w = 0;
    jit_jvmpi_internal_flags = 0;
    archetype = 0;
    PUTFIELD_WB_REQUIRED = 0;
    jit_replace_record_alloc = calloc;
  }
  void TearDown() override {
    avl_tree_root = nullptr;
    // One test swaps in an allocator that fails. Restoring it here also works when that test stops
    // early.
    jit_replace_record_alloc = calloc;
  }
};

// boot_class copies these pointers, not the text, so the strings must outlive the class block.
struct Method {
  const char *name, *signature;
};

// A boot class (loader 0) with the given methods, each set up as it is before class set-up.
ClassBlock *boot_class(const char *name, const std::vector<Method> &methods, void *loader = nullptr) {
  ClassBlock *cb = cc_class(name, int(methods.size()));
  // A null loader marks a boot class. A test passes any non-null address to get an application
  // class.
  cb->loader = loader;
  for (size_t i = 0; i < methods.size(); i++) {
    cb->methods[i].name = methods[i].name;
    cb->methods[i].signature = methods[i].signature;
    cb->methods[i].access = ACC_PUBLIC;
  }
  return cb;
}

// The first four stand in the same order as the replacement rows, so a method's index is also its
// row number, and the tests below use it as both. The last two have no row, and the second of them
// shares the name indexOf, so the signature has to take part in the match.
const std::vector<Method> kStringMethods = {
    {"equals", "(Ljava/lang/Object;)Z"}, {"indexOf", "(Ljava/lang/String;I)I"},
    {"indexOf", "(Ljava/lang/String;)I"}, {"compareTo", "(Ljava/lang/String;)I"},
    {"length", "()I"},                    {"indexOf", "(I)I"},
};

// Answers the row number for each method of the class, in method order, with -1 for a method that
// keeps its normal path.
std::vector<int> lookups(ClassBlock *cb) {
  int index = get_class_index_for_replacing(cb);
  std::vector<int> out;
  for (int i = 0; i < cb->n_methods; i++) out.push_back(is_method_replaced(index, &cb->methods[i]));
  return out;
}

TEST_F(Replaced, ClassRowsByName) {
  // The first five are in the order of the class rows, so the position is the expected index. The
  // last two have none, and a/String shows that the package is part of the match.
  const char *names[] = {"java/lang/Integer", "java/lang/String", "java/lang/StringBuffer",
                         "java/util/Random", "java/lang/Class", "java/lang/Object", "a/String"};
  for (int i = 0; i < 7; i++) {
    ClassBlock *cb = boot_class(names[i], {});
    EXPECT_EQ(get_class_index_for_replacing(cb), i < 5 ? i : -1) << names[i];
    if (i < 5) {
      // A successful lookup also stores the class block in its row.
      EXPECT_EQ(rcb[i].cb, cb);
    }
  }
  // Index 5 is past the five rows found above, and the answer is -1 even for a String method that
  // has a replacement.
  EXPECT_EQ(is_method_replaced(5, &boot_class("java/lang/String", kStringMethods)->methods[0]), -1);
}

TEST_F(Replaced, StringGetsFourRowsAndTheOtherClassesTheirOne) {
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods)),
            std::vector<int>({0, 1, 2, 3, -1, -1}));
  // The second method has the right name but another signature, so it gets no row.
  EXPECT_EQ(lookups(boot_class("java/lang/Integer",
                               {{"equals", "(Ljava/lang/Object;)Z"}, {"equals", "(I)Z"}})),
            std::vector<int>({0, -1}));
  // Here the names differ, and nextInt must not match next.
  EXPECT_EQ(lookups(boot_class("java/util/Random", {{"next", "(I)I"}, {"nextInt", "()I"}})),
            std::vector<int>({0, -1}));
  EXPECT_EQ(lookups(boot_class("java/lang/Class",
                               {{"newInstance2", "(Ljava/lang/Class;)Ljava/lang/Object;"}})),
            std::vector<int>({0}));
  EXPECT_EQ(lookups(boot_class("java/lang/StringBuffer",
                               {{"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;"}})),
            std::vector<int>({0}));
}

TEST_F(Replaced, NbuiltinKeepsAMethodOnTheNormalPath) {
  // The option names a class and a method but no signature, so it takes out both replaced indexOf
  // forms, rows 1 and 2. The other rows keep their numbers.
  cc_set_options("NBUILTIN{java/lang/String}{indexOf}");
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods)),
            std::vector<int>({0, -1, -1, 3, -1, -1}));
}

TEST_F(Replaced, ApplicationClassesGetNone) {
  // Only its address is used, as a loader that is not null. The same names and signatures then
  // match nothing.
  int token = 0;
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods, &token)),
            std::vector<int>(6, -1));
}

// The archetype selects between the PPC and PPCMP bodies and the barrier setting adds the _wb
// form. Each choice comes as a plain body and a profiling body with a size word for each.
TEST_F(Replaced, StringBufferVariantsByArchetypeAndBarrier) {
  struct Case {
    int64_t archetype;
    uint32_t wb;
    void (*body)(), (*profiling)();
    // The size words depend only on the barrier and on profiling, so the PPC and PPCMP cases point
    // to the same ones.
    const uint32_t *size, *profiling_size;
  };
  const Case cases[] = {
      {0, 0, SB(PPC), SB(PPC_jvmpi), &SB(size), &SB(jvmpi_size)},
      {0, 1, SB(PPC_wb), SB(PPC_jvmpi_wb), &SB(wb_size), &SB(jvmpi_wb_size)},
      {1, 0, SB(PPCMP), SB(PPCMP_jvmpi), &SB(size), &SB(jvmpi_size)},
      {1, 1, SB(PPCMP_wb), SB(PPCMP_jvmpi_wb), &SB(wb_size), &SB(jvmpi_wb_size)},
  };
  for (const Case &c : cases) {
    StringBufferAppendVariant v = string_buffer_append_variant(c.archetype, c.wb);
    EXPECT_EQ(v.body, fn(c.body)) << c.archetype << c.wb;
    EXPECT_EQ(v.profiling_body, fn(c.profiling)) << c.archetype << c.wb;
    EXPECT_EQ(v.body_size, c.size) << c.archetype << c.wb;
    EXPECT_EQ(v.profiling_size, c.profiling_size) << c.archetype << c.wb;
  }
  // Installation fills the row's body columns from the variant and uses them.
  archetype = 1;
  // With archetype 1 and the barrier required, installation has to arrive at the PPCMP_wb body,
  // the last case above.
  PUTFIELD_WB_REQUIRED = 1;
  ClassBlock *cb = boot_class("java/lang/StringBuffer",
                              {{"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;"}});
  MethodBlock *mb = &cb->methods[0];
  replace_a_method(mb, get_class_index_for_replacing(cb), 0);
  EXPECT_EQ(JavaLangStringBuffer_replace[0].body, fn(SB(PPCMP_wb)));
  // The entry is 16 bytes into the body, which is four instructions of 4 bytes.
  EXPECT_EQ(mb->compiled_entry, code(SB(PPCMP_wb)) + 16);
  cc_info *r = search_committed_code0(mb->compiled_entry);
  ASSERT_NE(r, nullptr);
  // The size word is counted from the entry, not from the beginning of the body, so the 16 bytes
  // in front of it are added separately.
  EXPECT_EQ(r->end, reinterpret_cast<uint64_t>(code(SB(PPCMP_wb))) + 16 + SB(wb_size));
  EXPECT_EQ(r->code_flags & CCI_CODE_NO_FRAME, 0u);  // the row's mark is 0
}

// Installation of each String row, plain and profiling: the method words, the record and init.
struct Install {
  // Serves as the row number and as the index into kStringMethods.
  int entry;
  bool profiling;
  void (*body)();
  // Counted in instructions of 4 bytes: 5 means that the entry is 20 bytes into the body.
  int offset;
  const uint32_t *size;  // null: no record
  bool no_frame;
};

// Each case builds a fresh class, installs one row and checks the method's words, the word written
// by the init routine and the registered record.
TEST_F(Replaced, InstallationEffects) {
  const Install cases[] = {
      {0, false, STR(equals_Ljava_lang_Object_2), 4, nullptr, false},
      {1, false, STR(indexOf_Ljava_lang_String_int), 5, &STR(indexOf_Ljava_lang_String_int_size),
       true},
      {1, true, STR(indexOf_Ljava_lang_String_int_jvmpi), 5,
       &STR(indexOf_Ljava_lang_String_int_jvmpi_size), true},
      {2, false, STR(indexOf_Ljava_lang_String), 4, &STR(indexOf_Ljava_lang_String_size), true},
      {3, true, STR(compareTo_Ljava_lang_String_jvmpi), 4,
       &STR(compareTo_Ljava_lang_String_jvmpi_size), true},
  };
  for (const Install &c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + (c.profiling ? " profiling" : ""));
    // Drops the records of earlier cases, so that a lookup can only find what this case registers.
    avl_tree_root = nullptr;
    // The bit 0x8 makes installation take the profiling body instead of the plain one.
    jit_jvmpi_internal_flags = c.profiling ? 0x8 : 0;
    ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
    MethodBlock *mb = &cb->methods[c.entry];
    cc_new_method_state(mb);
    int index = get_class_index_for_replacing(cb);
    ASSERT_EQ(is_method_replaced(index, mb), c.entry);
    replace_a_method(mb, index, c.entry);
    // The method keeps its own access bits and gains two: it counts as compiled, and it must not
    // be compiled again.
    EXPECT_EQ(mb->access, ACC_PUBLIC | ACC_COMPILED | ACC_NO_RECOMPILE);
    EXPECT_EQ(mb->invoker, reinterpret_cast<void *>(&invokerFromMMI));
    char *entry = code(c.body) + 4 * c.offset;
    EXPECT_EQ(mb->compiled_entry, entry);
    EXPECT_EQ(mb->jit_flags & 0x04000000u, 0x04000000u);
    EXPECT_EQ(*kStringMbWords[c.entry], reinterpret_cast<uint64_t>(mb));  // the init routine ran
    cc_info *r = search_committed_code0(entry);
    // The equals row has no size word, so its method is replaced but its code is not registered,
    // and a lookup at its entry finds nothing.
    if (!c.size) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mb, mb);
    EXPECT_EQ(r->start, reinterpret_cast<uint64_t>(entry));
    EXPECT_EQ(r->entry, reinterpret_cast<uint64_t>(entry));
    EXPECT_EQ(r->end, reinterpret_cast<uint64_t>(entry) + *c.size);
    // The mark is taken from the row. The rows with a record here carry it, unlike the
    // StringBuffer row tested above.
    EXPECT_EQ(r->code_flags, c.no_frame ? CCI_CODE_NO_FRAME : 0u);
    EXPECT_EQ(r->handlers, nullptr);
  }
}

// Has the signature of calloc, so it fits the allocation hook, and reports that no memory is left.
void *failing_alloc(size_t, size_t) { return nullptr; }

// A method that already has code, and one whose record cannot be allocated, stay as they were.
TEST_F(Replaced, NothingChangesWhenInstallationCannotProceed) {
  for (int failing = 0; failing < 2; failing++) {
    SCOPED_TRACE(failing ? "allocation fails" : "already compiled");
    *kStringMbWords[1] = 0;
    ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
    MethodBlock *mb = &cb->methods[1];
    cc_new_method_state(mb);
    // The two reasons are tested one at a time: either the record cannot be allocated, or the
    // method already counts as compiled.
    if (failing) jit_replace_record_alloc = failing_alloc;
    else mb->access |= ACC_COMPILED;
    // Taken after the set-up above, so any difference comes from the installation attempt.
    // Comparing the whole block byte by byte also covers fields not named here.
    MethodBlock before = *mb;
    replace_a_method(mb, get_class_index_for_replacing(cb), 1);
    EXPECT_EQ(memcmp(&before, mb, sizeof before), 0);
    EXPECT_EQ(*kStringMbWords[1], 0u);  // no init
    // 20 is the entry offset of this row, 5 instructions of 4 bytes, where a record would have
    // been found.
    EXPECT_EQ(search_committed_code0(code(STR(indexOf_Ljava_lang_String_int)) + 20), nullptr);
  }
}

// Class set-up: the replaced methods get their bodies, the others the counting invoker.
TEST_F(Replaced, ClassSetUpReplacesTheFourStringMethods) {
  // Goes through class set-up instead of calling replace_a_method directly, so finding the rows
  // and installing them are tested together.
  ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
  for (int i = 0; i < cb->n_methods; i++) cb->methods[i].code_length = 8;
  jit_setup_methods(cb);
  for (int i = 0; i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    bool replaced = i < 4;
    // For the methods without a row neither bit may be set, and their invoker must differ from the
    // one used for replaced bodies.
    EXPECT_EQ((mb->access & (ACC_COMPILED | ACC_NO_RECOMPILE)) != 0, replaced) << i;
    EXPECT_EQ(mb->invoker == reinterpret_cast<void *>(&invokerFromMMI), replaced) << i;
  }
  // Each init routine must have stored its own method, so a mix-up between the two replaced
  // indexOf forms would show here.
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(*kStringMbWords[i], reinterpret_cast<uint64_t>(&cb->methods[i])) << i;
}

}  // namespace
