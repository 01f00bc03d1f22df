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

// Fixture bodies: code addresses that are never run, size words and init routines that record
// their calls. Integer, Random and Class have none here, so their rows never match.
std::vector<MethodBlock *> inits;
#define FIXTURE_BODY(sym) extern "C" { alignas(4) char sym[64]; }
#define FIXTURE_INIT(sym) \
  extern "C" void sym(MethodBlock *mb) { inits.push_back(mb); }
#define FIXTURE_SIZE(sym, n) extern "C" { extern const uint32_t sym; const uint32_t sym = n; }
#define FIXTURE(stem)        \
  FIXTURE_BODY(stem)         \
  FIXTURE_BODY(stem##_jvmpi) \
  FIXTURE_INIT(stem##_init)

FIXTURE(_vamo_java_lang_String_equals_Ljava_lang_Object_2)
FIXTURE(_vamo_java_lang_String_indexOf_Ljava_lang_String_int)
FIXTURE_SIZE(_vamo_java_lang_String_indexOf_Ljava_lang_String_int_size, 40)
FIXTURE_SIZE(_vamo_java_lang_String_indexOf_Ljava_lang_String_int_jvmpi_size, 48)
FIXTURE(_vamo_java_lang_String_indexOf_Ljava_lang_String)
FIXTURE_SIZE(_vamo_java_lang_String_indexOf_Ljava_lang_String_size, 36)
FIXTURE_SIZE(_vamo_java_lang_String_indexOf_Ljava_lang_String_jvmpi_size, 44)
FIXTURE(_vamo_java_lang_String_compareTo_Ljava_lang_String)
FIXTURE_SIZE(_vamo_java_lang_String_compareTo_Ljava_lang_String_size, 32)
FIXTURE_SIZE(_vamo_java_lang_String_compareTo_Ljava_lang_String_jvmpi_size, 40)
FIXTURE_INIT(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_init)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_jvmpi)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_wb)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPC_jvmpi_wb)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_jvmpi)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_wb)
FIXTURE_BODY(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_PPCMP_jvmpi_wb)
FIXTURE_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_size, 100)
FIXTURE_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_jvmpi_size, 120)
FIXTURE_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_wb_size, 108)
FIXTURE_SIZE(_vamo_java_lang_StringBuffer_append_Ljava_lang_String_jvmpi_wb_size, 128)

namespace {

class Replaced : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    init_register_committed_code_md();
    inits.clear();
    jit_jvmpi_internal_flags = 0;
    archetype = 0;
    PUTFIELD_WB_REQUIRED = 0;
    jit_replace_record_alloc = calloc;
  }
  void TearDown() override {
    avl_tree_root = nullptr;
    jit_replace_record_alloc = calloc;
  }
};

struct Method {
  const char *name, *signature;
};

// A boot class (loader 0) with the given methods, each set up as it is before class set-up.
ClassBlock *boot_class(const char *name, const std::vector<Method> &methods, void *loader = nullptr) {
  ClassBlock *cb = cc_class(name, int(methods.size()));
  cb->loader = loader;
  for (size_t i = 0; i < methods.size(); i++) {
    cb->methods[i].name = methods[i].name;
    cb->methods[i].signature = methods[i].signature;
    cb->methods[i].access = ACC_PUBLIC;
  }
  return cb;
}

const std::vector<Method> kStringMethods = {
    {"equals", "(Ljava/lang/Object;)Z"}, {"indexOf", "(Ljava/lang/String;I)I"},
    {"indexOf", "(Ljava/lang/String;)I"}, {"compareTo", "(Ljava/lang/String;)I"},
    {"length", "()I"},                    {"indexOf", "(I)I"},
};

std::vector<int> lookups(ClassBlock *cb) {
  int index = get_class_index_for_replacing(cb);
  std::vector<int> out;
  for (int i = 0; i < cb->n_methods; i++) out.push_back(is_method_replaced(index, &cb->methods[i]));
  return out;
}

TEST_F(Replaced, ClassRowsByName) {
  const char *names[] = {"java/lang/Integer", "java/lang/String", "java/lang/StringBuffer",
                         "java/util/Random", "java/lang/Class", "java/lang/Object", "a/String"};
  for (int i = 0; i < 7; i++) {
    ClassBlock *cb = boot_class(names[i], {});
    EXPECT_EQ(get_class_index_for_replacing(cb), i < 5 ? i : -1) << names[i];
    if (i < 5) {
      EXPECT_EQ(rcb[i].cb, cb);
    }
  }
  EXPECT_EQ(is_method_replaced(5, &boot_class("java/lang/String", kStringMethods)->methods[0]), -1);
}

TEST_F(Replaced, StringGetsFourRowsAndAbsentBodiesNone) {
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods)),
            std::vector<int>({0, 1, 2, 3, -1, -1}));
  // Integer.equals and Random.next have no body linked: they compile normally.
  EXPECT_EQ(lookups(boot_class("java/lang/Integer", {{"equals", "(Ljava/lang/Object;)Z"}})),
            std::vector<int>({-1}));
  EXPECT_EQ(lookups(boot_class("java/util/Random", {{"next", "(I)I"}})), std::vector<int>({-1}));
  EXPECT_EQ(lookups(boot_class("java/lang/StringBuffer",
                               {{"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;"}})),
            std::vector<int>({0}));
}

TEST_F(Replaced, NbuiltinKeepsAMethodOnTheNormalPath) {
  cc_set_options("NBUILTIN{java/lang/String}{indexOf}");
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods)),
            std::vector<int>({0, -1, -1, 3, -1, -1}));
}

TEST_F(Replaced, ApplicationClassesGetNone) {
  int token = 0;
  EXPECT_EQ(lookups(boot_class("java/lang/String", kStringMethods, &token)),
            std::vector<int>(6, -1));
}

TEST_F(Replaced, StringBufferVariantsByArchetypeAndBarrier) {
  struct Case {
    int64_t archetype;
    uint32_t wb;
    const char *body, *profiling;
    const uint32_t *size, *profiling_size;
  };
#define SB(s) _vamo_java_lang_StringBuffer_append_Ljava_lang_String_##s
  const Case cases[] = {
      {0, 0, SB(PPC), SB(PPC_jvmpi), &SB(size), &SB(jvmpi_size)},
      {0, 1, SB(PPC_wb), SB(PPC_jvmpi_wb), &SB(wb_size), &SB(jvmpi_wb_size)},
      {1, 0, SB(PPCMP), SB(PPCMP_jvmpi), &SB(size), &SB(jvmpi_size)},
      {1, 1, SB(PPCMP_wb), SB(PPCMP_jvmpi_wb), &SB(wb_size), &SB(jvmpi_wb_size)},
  };
  for (const Case &c : cases) {
    StringBufferAppendVariant v = string_buffer_append_variant(c.archetype, c.wb);
    EXPECT_EQ(v.body, c.body) << c.archetype << c.wb;
    EXPECT_EQ(v.profiling_body, c.profiling) << c.archetype << c.wb;
    EXPECT_EQ(v.body_size, c.size) << c.archetype << c.wb;
    EXPECT_EQ(v.profiling_size, c.profiling_size) << c.archetype << c.wb;
  }
  // Installation fills the row's body columns from the variant and uses them.
  archetype = 1;
  PUTFIELD_WB_REQUIRED = 1;
  ClassBlock *cb = boot_class("java/lang/StringBuffer",
                              {{"append", "(Ljava/lang/String;)Ljava/lang/StringBuffer;"}});
  MethodBlock *mb = &cb->methods[0];
  replace_a_method(mb, get_class_index_for_replacing(cb), 0);
  EXPECT_EQ(JavaLangStringBuffer_replace[0].body, SB(PPCMP_wb));
  EXPECT_EQ(mb->compiled_entry, SB(PPCMP_wb) + 16);
  cc_info *r = search_committed_code0(mb->compiled_entry);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->end, reinterpret_cast<uint64_t>(SB(PPCMP_wb)) + 16 + 108);
  EXPECT_EQ(r->code_flags & CCI_CODE_NO_FRAME, 0u);  // the row's mark is 0
#undef SB
}

// Installation of each String row, plain and profiling: the method words, the record and init.
struct Install {
  int entry;
  bool profiling;
  const char *code;
  int offset;
  uint32_t size;  // 0: no record
  bool no_frame;
};

TEST_F(Replaced, InstallationEffects) {
  const Install cases[] = {
      {0, false, _vamo_java_lang_String_equals_Ljava_lang_Object_2, 4, 0, false},
      {1, false, _vamo_java_lang_String_indexOf_Ljava_lang_String_int, 5, 40, true},
      {1, true, _vamo_java_lang_String_indexOf_Ljava_lang_String_int_jvmpi, 5, 48, true},
      {2, false, _vamo_java_lang_String_indexOf_Ljava_lang_String, 4, 36, true},
      {3, true, _vamo_java_lang_String_compareTo_Ljava_lang_String_jvmpi, 4, 40, true},
  };
  for (const Install &c : cases) {
    SCOPED_TRACE(std::to_string(c.entry) + (c.profiling ? " profiling" : ""));
    avl_tree_root = nullptr;
    inits.clear();
    jit_jvmpi_internal_flags = c.profiling ? 0x8 : 0;
    ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
    MethodBlock *mb = &cb->methods[c.entry];
    cc_new_method_state(mb);
    int index = get_class_index_for_replacing(cb);
    ASSERT_EQ(is_method_replaced(index, mb), c.entry);
    replace_a_method(mb, index, c.entry);
    EXPECT_EQ(mb->access, ACC_PUBLIC | ACC_COMPILED | ACC_NO_RECOMPILE);
    EXPECT_EQ(mb->invoker, reinterpret_cast<void *>(&invokerFromMMI));
    char *entry = const_cast<char *>(c.code) + 4 * c.offset;
    EXPECT_EQ(mb->compiled_entry, entry);
    EXPECT_EQ(mb->jit_flags & 0x04000000u, 0x04000000u);
    EXPECT_EQ(inits, std::vector<MethodBlock *>({mb}));
    cc_info *r = search_committed_code0(entry);
    if (!c.size) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mb, mb);
    EXPECT_EQ(r->start, reinterpret_cast<uint64_t>(entry));
    EXPECT_EQ(r->entry, reinterpret_cast<uint64_t>(entry));
    EXPECT_EQ(r->end, reinterpret_cast<uint64_t>(entry) + c.size);
    EXPECT_EQ(r->code_flags, c.no_frame ? CCI_CODE_NO_FRAME : 0u);
    EXPECT_EQ(r->handlers, nullptr);
  }
}

void *failing_alloc(size_t, size_t) { return nullptr; }

// A method that already has code, and one whose record cannot be allocated, stay as they were.
TEST_F(Replaced, NothingChangesWhenInstallationCannotProceed) {
  for (int failing = 0; failing < 2; failing++) {
    SCOPED_TRACE(failing ? "allocation fails" : "already compiled");
    inits.clear();
    ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
    MethodBlock *mb = &cb->methods[1];
    cc_new_method_state(mb);
    if (failing) jit_replace_record_alloc = failing_alloc;
    else mb->access |= ACC_COMPILED;
    MethodBlock before = *mb;
    replace_a_method(mb, get_class_index_for_replacing(cb), 1);
    EXPECT_EQ(memcmp(&before, mb, sizeof before), 0);
    EXPECT_TRUE(inits.empty());
    EXPECT_EQ(search_committed_code0(_vamo_java_lang_String_indexOf_Ljava_lang_String_int + 20),
              nullptr);
  }
}

// Class set-up: the replaced methods get their bodies, the others the counting invoker.
TEST_F(Replaced, ClassSetUpReplacesTheFourStringMethods) {
  ClassBlock *cb = boot_class("java/lang/String", kStringMethods);
  for (int i = 0; i < cb->n_methods; i++) cb->methods[i].code_length = 8;
  jit_setup_methods(cb);
  for (int i = 0; i < cb->n_methods; i++) {
    MethodBlock *mb = &cb->methods[i];
    bool replaced = i < 4;
    EXPECT_EQ((mb->access & (ACC_COMPILED | ACC_NO_RECOMPILE)) != 0, replaced) << i;
    EXPECT_EQ(mb->invoker == reinterpret_cast<void *>(&invokerFromMMI), replaced) << i;
  }
  EXPECT_EQ(inits.size(), 4u);
}

}  // namespace
