// String-building chains over javac's class files loaded by our VM: which StringBuffer chains the
// prescan records and with which String constructor, the marks on their call sites, their
// translation into one constructor call, and the start-up lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytecode_method.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "support/vm_world.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes;
  bool booted = false;
  World() {
    std::vector<std::string> lib, fx;
    vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
    vmworld_list_classes(CHAIN_CLASSES, &fx);
    std::sort(lib.begin(), lib.end());
    lib.insert(lib.end(), fx.begin(), fx.end());
    if (!vmtest::boot_vm()) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, lib, &classes);
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS, [](ClassBlock *) { return false; });
    });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
    psc_initialization();
  }
  MethodBlock *method(const char *cls, const char *name) const {
    return vmworld_method(classes, cls, name);
  }
};

World &world() {
  static World w;
  return w;
}

void empty_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
}

const char *ctor_name(MethodBlock *m) {
  if (m == java_lang_String_init_SI) return "SI";
  if (m == java_lang_String_init_SC) return "SC";
  if (m == java_lang_String_init_SS) return "SS";
  if (m == java_lang_String_init_SSS) return "SSS";
  return "?";
}

// The chains the prescan records for a method: per record its constructor (from the toString
// call site's target), as "SI", "SSS", ...
struct Scanned {
  bct::Compile c;
  int result;
  explicit Scanned(MethodBlock *mb) : c(mb) {
    c.mi->nlocals = mb->nlocals;
    c.mi->maxstack = mb->maxstack;
    result = c.prescan();
  }
  milist *site(int32_t pc) const {
    for (milist *s = c.mis->callee; s; s = s->next)
      if (int32_t(s->pc) == pc) return s;
    return nullptr;
  }
  std::vector<std::string> chains() const {
    std::vector<std::string> out;
    for (auto *r = static_cast<psc_record *>(c.mis->psc_info); r; r = r->next) {
      milist *s = site(r->tostring_offset);
      out.push_back(s && (s->flags & MIL_TARGET_MASK) == MIL_TARGET_MB
                        ? ctor_name(static_cast<MethodBlock *>(s->target))
                        : "no site");
    }
    return out;
  }
};

using Chains = std::vector<std::string>;

TEST(StringPatternVm, StartUpFindsTheConstructorsAndTheSearch) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  EXPECT_EQ(is_psc_initialized, 1);
  ASSERT_NE(java_lang_String_init_SI, nullptr);
  EXPECT_STREQ(java_lang_String_init_SI->signature, "(Ljava/lang/String;I)V");
  EXPECT_STREQ(java_lang_String_init_SC->signature, "(Ljava/lang/String;C)V");
  EXPECT_STREQ(java_lang_String_init_SS->signature, "(Ljava/lang/String;Ljava/lang/String;)V");
  EXPECT_STREQ(java_lang_String_init_SSS->signature,
               "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
  ASSERT_NE(java_lang_String_indexOf_aCIIaCIIIIC, nullptr);
  EXPECT_NE(java_lang_String_value, nullptr);
  EXPECT_NE(java_lang_String_offset, nullptr);
  EXPECT_NE(java_lang_String_count, nullptr);
  EXPECT_EQ(psc_cache_classloader, nullptr);  // the boot loader's String
}

TEST(StringPatternVm, RecognisedChainsAndTheirConstructors) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  struct Case {
    const char *method;
    Chains chains;
  };
  const Case cases[] = {
      {"si", {"SI"}},
      {"siValueOf", {}},        // valueOf(Object) gives toString(), which may be null
      {"siValueOfLong", {"SI"}},
      {"siValueOfChars", {"SI"}},
      {"sc", {"SC"}},
      {"ss", {"SS"}},
      {"sss", {"SSS"}},
      {"ctorAndTwo", {"SSS"}},
      {"four", {}},         // a fourth append cancels the chain
      {"gap", {}},          // toString does not follow the last append
      {"longPart", {}},     // append(long) is no part
      {"fromLocal", {}},    // the receiver comes from a local
      {"nullableCtor", {}}, // a constructor argument that may be null
      {"intFirst", {}},     // an int only as the second part
      {"one", {}},          // one part
      {"twoChains", {"SS", "SC"}},
      {"builder", {}},
  };
  for (const Case &c : cases) {
    MethodBlock *mb = w.method("Chains", c.method);
    ASSERT_NE(mb, nullptr) << c.method;
    Scanned s(mb);
    EXPECT_EQ(s.result, 0) << c.method;
    EXPECT_EQ(s.chains(), c.chains) << c.method;
  }
}

// The chain's <init> and appends are removed calls (explanation 47); its toString is a call of
// the constructor with the String-pattern flag.
TEST(StringPatternVm, CallSiteMarks) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  Scanned s(w.method("Chains", "sss"));
  ASSERT_EQ(s.chains(), Chains({"SSS"}));
  auto *r = static_cast<psc_record *>(s.c.mis->psc_info);
  EXPECT_EQ(r->count, 4);
  EXPECT_EQ(r->new_offset, 0);
  EXPECT_EQ(r->tostring_offset, r->append_offsets[2] + 3);
  std::vector<int32_t> removed = {r->init_offset, r->append_offsets[0], r->append_offsets[1],
                                  r->append_offsets[2]};
  int sites = 0;
  for (milist *m = s.c.mis->callee; m; m = m->next, sites++) {
    bool is_removed = std::find(removed.begin(), removed.end(), int32_t(m->pc)) != removed.end();
    EXPECT_EQ((m->flags2 & MIL2_REMOVED) != 0, is_removed) << "pc " << m->pc;
    if (is_removed) {
      // 47 unless the inliner had refused the call for a reason of its own (StringBuffer's
      // methods are synchronized).
      EXPECT_TRUE(m->explanation != 0 && m->explanation != 1 && m->explanation != 73)
          << "pc " << m->pc << " explanation " << m->explanation;
      EXPECT_EQ(m->flags & MIL_INLINABLE_MARKS, 0u);
    }
    if (int32_t(m->pc) == r->tostring_offset) {
      EXPECT_NE(m->flags2 & MIL2_STRING_PATTERN, 0u);
      EXPECT_EQ(m->target, java_lang_String_init_SSS);
    }
  }
  EXPECT_EQ(sites, 5);
}

// Registration on hand-made records: the record is appended, the chain's calls are removed, an
// explanation of 0, 1 or 73 becomes 47 and any other stays, and calls outside the chain keep theirs.
TEST(StringPatternVm, RegistrationMarksOnlyTheChainsCalls) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  bct::Compile c(w.method("Chains", "ss"));
  // Prepended order, newest first: toString at 20, appends at 16 and 12, <init> at 8, other at 4.
  milist sites[5] = {};
  const uint32_t pcs[5] = {20, 16, 12, 8, 4};
  const uint32_t explanations[5] = {0, 1, 71, 73, 0};
  for (int i = 0; i < 5; i++) {
    sites[i].pc = pcs[i];
    sites[i].explanation = explanations[i];
    sites[i].flags = MIL_INLINABLE_MARKS;
    sites[i].next = i < 4 ? &sites[i + 1] : nullptr;
  }
  psc_record first{};
  c.mis->psc_info = &first;
  const int32_t appends[2] = {12, 16};
  register_psc_info_to_misinfo(c.mis, &sites[0], 4, 8, appends, 2, 20, c.mi);
  auto *r = first.next;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->new_offset, 4);
  EXPECT_EQ(r->init_offset, 8);
  EXPECT_EQ(r->count, 3);
  EXPECT_EQ(r->tostring_offset, 20);
  const uint32_t want[5] = {0, 47, 71, 47, 0};
  for (int i = 0; i < 5; i++) {
    bool removed = i >= 1 && i <= 3;
    EXPECT_EQ((sites[i].flags2 & MIL2_REMOVED) != 0, removed) << i;
    EXPECT_EQ(sites[i].flags & MIL_INLINABLE_MARKS, removed ? 0u : MIL_INLINABLE_MARKS) << i;
    EXPECT_EQ(sites[i].explanation, want[i]) << i;
  }
}

// Translation: new String, the removed calls as no-operations, one call of the constructor.
TEST(StringPatternVm, ChainTranslatesIntoOneConstructorCall) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  MethodBlock *mb = w.method("Chains", "ss");
  bct::Compile c(mb);
  c.mi->nlocals = mb->nlocals;
  c.mi->maxstack = mb->maxstack;
  int result = -1;
  int left = bg_guarded([&] { result = JITTraverseByteCode(c.mi, fake_vm_ee()); });
  ASSERT_EQ(left, 0);
  ASSERT_EQ(result, 0);
  ClassBlock *string_class = static_cast<ClassBlock *>(*vamo_classJavaLangString);
  std::string ops;
  int calls = 0;
  for (uint32_t b = 1; b + 1 < c.mi->n_bb; b++) {
    bbattr *bb = c.mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *a = bb->cattr[i];
      unsigned op = cattr_opcode(a);
      if (op == OPC_NEW) {
        EXPECT_EQ(a->ref, reinterpret_cast<uint64_t>(string_class));
        EXPECT_EQ(a->subop_h0, 0);
        EXPECT_EQ(a->word0 & CA_UNRESOLVED, 0u);
      }
      if (op >= OPC_IINVOKE && op <= OPC_VINVOKE) {
        calls++;
        EXPECT_EQ(a->constant, reinterpret_cast<uint64_t>(java_lang_String_init_SS));
        EXPECT_EQ(a->subop_h0, 0);
        EXPECT_EQ(a->subop_h1 & 0xff, 3);  // the new String and the two parts
      }
      ops += std::string(OPC_names[op]) + (cattr_is_nop(a) ? "(nop)" : "") + " ";
    }
  }
  EXPECT_EQ(calls, 1) << ops;
  EXPECT_GE(c.mi->maxstack, mb->maxstack + 3);
}

TEST(StringPatternVm, OptionsSwitchThePatternAndTheSearchOff) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  setCompileOptions("NMI_PSC4APPEND");
  EXPECT_EQ(Scanned(w.method("Chains", "sss")).chains(), Chains());
  empty_options();
  setCompileOptions("NREPLACE_STRINDXOF");
  psc_initialization();
  EXPECT_EQ(java_lang_String_indexOf_aCIIaCIIIIC, nullptr);
  EXPECT_EQ(java_lang_String_value, nullptr);
  EXPECT_EQ(java_lang_String_offset, nullptr);
  EXPECT_EQ(java_lang_String_count, nullptr);
  EXPECT_EQ(is_psc_initialized, 1);  // the constructors are still found
  empty_options();
  psc_initialization();
  EXPECT_NE(java_lang_String_indexOf_aCIIaCIIIIC, nullptr);
}

// Without the three-string constructor the whole pattern is off.
TEST(StringPatternVm, WithoutTheThreeStringConstructorThePatternIsOff) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  MethodBlock *sss = java_lang_String_init_SSS;
  ASSERT_NE(sss, nullptr);
  const char *saved = sss->name;
  sss->name = "<nit>";
  psc_initialization();
  EXPECT_EQ(is_psc_initialized, 0);
  EXPECT_EQ(Scanned(w.method("Chains", "ss")).chains(), Chains());
  sss->name = saved;
  psc_initialization();
  EXPECT_EQ(is_psc_initialized, 1);
  EXPECT_EQ(Scanned(w.method("Chains", "ss")).chains(), Chains({"SS"}));
}

// A class named java/lang/StringBuffer of another loader starts no chain.
TEST(StringPatternVm, AnotherLoadersStringBufferIsNotMatched) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  empty_options();
  Scanned warm(w.method("Chains", "ss"));  // caches the real StringBuffer
  ClassBlock *other = bct::new_class("java/lang/StringBuffer");
  int token = 0;
  other->loader = &token;
  psc_scan s;
  psc_scan_reset(&s);
  psc_scan_new(&s, other, 7);
  EXPECT_EQ(s.new_offset, -1);
  ClassBlock *real = psc_cache_StringBuffer_cb;
  ASSERT_NE(real, nullptr);
  psc_scan_new(&s, real, 7);
  EXPECT_EQ(s.new_offset, 7);
}

}  // namespace
