// Constant-pool queries against small fake class blocks and constant pools laid out as the VM
// lays them out, with accessors that decode the VM's unresolved slot forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/cp_query.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "vmrecords.h"

namespace {

// ---- Descriptors ----

TEST(CpQuery, ArgumentWordsOfDescriptors) {
  // A long or double takes two words, and any other argument takes one, including an array of
  // longs. The first case is therefore 2 + 2 + 1 + 1 = 6, and the return type after the
  // parenthesis adds nothing.
  struct {
    const char *descriptor;
    int words;
  } cases[] = {
      {"(JD[[Ljava/lang/String;I)V", 6},
      {"()V", 0},
      {"([I)I", 1},
      {"(Ljava/lang/Object;J)V", 3},
      {"(ZBCSIF)V", 6},
      {"([J[[DLjava/lang/Object;)V", 3},
      {"(", 0},
      {"(Ljava/lang/Obj", 1},  // cut short: stops at the terminator
      {"([", 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(get_method_args_size(nullptr, c.descriptor), c.words) << c.descriptor;
  EXPECT_EQ(get_method_args_size(nullptr, nullptr), 0);
}

// The return part is whatever follows the closing parenthesis. The type query gives just its first
// character, so an array or object return would give '[' or 'L', and without a parenthesis the
// answers are 0 and null.
TEST(CpQuery, ReturnPartOfDescriptors) {
  EXPECT_EQ(get_method_return_type("(I)Z"), 'Z');
  EXPECT_STREQ(get_method_return_signature("(I)[Ljava/lang/String;"), "[Ljava/lang/String;");
  EXPECT_EQ(get_method_return_type("(JJ)V"), 'V');
  EXPECT_EQ(get_method_return_signature("no parenthesis"), nullptr);
  EXPECT_EQ(get_method_return_type("no parenthesis"), 0);
}

// ---- Class hierarchy ----

struct Chain {
  // The links point into this vector, so it is sized once and must not grow afterwards. A copied
  // Chain would still link to the blocks of the original.
  std::vector<ClassBlock> cls;
  explicit Chain(int n) : cls(n) {
    for (int i = 0; i < n; i++) {
      cls[i].name = "C";
      cls[i].superclass = i + 1 < n ? &cls[i + 1] : nullptr;
      // Only the last class has neither a superclass nor a superclass name, which marks it as the
      // root.
      cls[i].super_name = i + 1 < n ? "C" : nullptr;
    }
  }
  ClassBlock *leaf() { return &cls[0]; }
  ClassBlock *root() { return &cls.back(); }
};

// The limit of 16 counts the classes from the starting one up to the root, both included. In c17
// the common class is just three steps from cls[0], yet the answer is null because that whole
// chain has 17 entries.
TEST(CpQuery, CommonSuperclassWithinTheCapacity) {
  Chain c16(16);
  EXPECT_EQ(get_immediate_common_super_class(&c16.cls[0], &c16.cls[3]), &c16.cls[3]);
  EXPECT_EQ(get_immediate_common_super_class(&c16.cls[5], &c16.cls[0]), &c16.cls[5]);
  EXPECT_EQ(get_immediate_common_super_class(c16.leaf(), c16.leaf()), c16.leaf());
  EXPECT_EQ(get_immediate_common_super_class(c16.root(), c16.leaf()), c16.root());
  Chain c17(17);
  EXPECT_EQ(get_immediate_common_super_class(&c17.cls[0], &c17.cls[3]), nullptr);
  EXPECT_EQ(get_immediate_common_super_class(&c17.cls[1], &c17.cls[3]), &c17.cls[3]);  // 16 long
  // The array is filled from the class itself up to its root, and the result is the number of
  // entries. A chain that does not fit gives 0, not a partial count.
  ClassBlock *arr[16];
  EXPECT_EQ(set_class_hierarchy_to_array(c16.leaf(), arr, 16), 16);
  EXPECT_EQ(arr[0], c16.leaf());
  EXPECT_EQ(arr[15], c16.root());
  EXPECT_EQ(set_class_hierarchy_to_array(c17.leaf(), arr, 16), 0);
  EXPECT_EQ(set_class_hierarchy_to_array(nullptr, arr, 16), 0);
  EXPECT_EQ(get_immediate_common_super_class(nullptr, c16.leaf()), nullptr);
}

TEST(CpQuery, CommonSuperclassOfSiblingsAndStrangers) {
  // a -> x -> root, b -> y -> root, other -> other_root.
  ClassBlock root{}, x{}, y{}, a{}, b{}, other{}, other_root{};
  x.superclass = &root;
  y.superclass = &root;
  a.superclass = &x;
  b.superclass = &y;
  other.superclass = &other_root;
  EXPECT_EQ(get_immediate_common_super_class(&a, &b), &root);
  EXPECT_EQ(get_immediate_common_super_class(&a, &x), &x);
  // Two chains with different roots share no class, so the answer is null.
  EXPECT_EQ(get_immediate_common_super_class(&a, &other), nullptr);
}

// The first argument is the possible superclass and the second the class whose chain is walked. A
// class counts as its own superclass.
TEST(CpQuery, SuperclassTest) {
  Chain c(5);
  EXPECT_EQ(is_superclass(c.leaf(), c.leaf()), 1);
  EXPECT_EQ(is_superclass(c.root(), c.leaf()), 1);
  EXPECT_EQ(is_superclass(&c.cls[2], &c.cls[1]), 1);
  EXPECT_EQ(is_superclass(&c.cls[1], &c.cls[2]), 0);
  EXPECT_EQ(is_superclass(c.leaf(), c.root()), 0);  // the root has no superclass
  ClassBlock p{}, q{};  // a cyclic chain ends the walk
  p.superclass = &q, p.super_name = "q";
  q.superclass = &p, q.super_name = "p";
  ClassBlock stranger{};
  // The stranger is not on the cycle p, q, p, so this call returns only if the walk notices that
  // it has come round.
  EXPECT_EQ(is_superclass(&stranger, &p), 0);
  EXPECT_EQ(is_superclass(&q, &p), 1);
}

// ---- Preloaded java/lang classes ----

ClassBlock g_lang[6];
// The VM variables are reached through two levels: each points to a cell here, which in turn
// points to the class block. Both arrays are static because the globals keep pointing at them
// after a test ends.
void *g_lang_var[6];

// The two tables are matched by index, so their order must stay the same. A later test also relies
// on String being entry 4.
void install_lang_classes() {
  static const char *names[6] = {"java/lang/Class", "java/lang/Exception", "java/lang/Object",
                                 "java/lang/RuntimeException", "java/lang/String",
                                 "java/lang/Throwable"};
  void ***vars[6] = {&vamo_classJavaLangClass,  &vamo_classJavaLangException,
                     &vamo_classJavaLangObject, &vamo_classJavaLangRuntimeException,
                     &vamo_classJavaLangString, &vamo_classJavaLangThrowable};
  for (int i = 0; i < 6; i++) {
    g_lang[i].name = names[i];
    g_lang_var[i] = &g_lang[i];
    *vars[i] = &g_lang_var[i];
  }
}

TEST(CpQuery, PreloadedClassesByName) {
  install_lang_classes();
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(get_primitive_class_under_java_lang_from_name(g_lang[i].name), &g_lang[i])
        << g_lang[i].name;
  // Near misses on both sides: a longer name, a shortened one, the bare package, and the right
  // simple name in another package. The match has to cover the whole string.
  for (const char *bad : {"java/lang/Strings", "java/lang/Str", "java/lang/", "java/lang/Integer",
                          "java/util/String", "java", "", "javax/lang/String"})
    EXPECT_EQ(get_primitive_class_under_java_lang_from_name(bad), nullptr) << bad;
  EXPECT_EQ(get_primitive_class_under_java_lang_from_name(nullptr), nullptr);
}

// ---- A fake constant pool ----

struct Pool {
  // Three header words come before the pool: word 0 holds the owning class block and word 2 the
  // entry count. cp() points past them, so code given only the pool can reach the header at
  // negative offsets.
  std::vector<uint64_t> raw;
  std::vector<uint8_t> tags;
  std::vector<std::string> texts;  // kept alive for the Utf8 slots
  ClassBlock cb{};
  uint64_t *cp() { return raw.data() + 3; }

  explicit Pool(int n) : raw(3 + n), tags(n) {
    // The slots keep raw pointers into these strings. A short text may be stored inside the string
    // object itself, so growth of the vector would leave earlier slots dangling; room for n texts
    // prevents that.
    texts.reserve(n);
    raw[0] = reinterpret_cast<uint64_t>(&cb);
    raw[2] = n;
    // Entry 0 holds the address of the tag array, so usable constants start at index 1.
    cp()[0] = reinterpret_cast<uint64_t>(tags.data());
    cb.constantpool = cp();
    cb.name = "p/Owner";
  }
  void utf8(int i, const char *s) {
    texts.emplace_back(s);
    cp()[i] = reinterpret_cast<uint64_t>(texts.back().c_str());
    tags[i] = CONSTANT_Utf8;
  }
  // The set low bit marks the slot as unresolved, with the name index above the low 16 bits. Name
  // index 1 gives 0x10001.
  void cls(int i, int name) {
    cp()[i] = (uint64_t(name) << 16) | 1;
    tags[i] = CONSTANT_Class;
  }
  // The name index takes the top 16 bits and the signature index the next 16. No unresolved mark
  // is set, since decode never tests this kind of slot for one.
  void nat(int i, int name, int sig) {
    cp()[i] = (uint64_t(name) << 48) | (uint64_t(sig) << 32);
    tags[i] = CONSTANT_NameAndType;
  }
  // Class index 9 with name-and-type index 11 gives 0x00090000000B0001: the class in the top 16
  // bits, the name-and-type above the low 16, and the unresolved mark in bit 0.
  void member(int i, uint8_t tag, int cls_index, int nat_index) {
    cp()[i] = (uint64_t(cls_index) << 48) | (uint64_t(nat_index) << 16) | 1;
    tags[i] = tag;
  }
  // Block addresses are aligned, so their low bit is clear and the slot no longer reads as
  // unresolved. The resolved flag is added to the tag, which keeps the kind of constant.
  void resolve(int i, void *block) {
    cp()[i] = reinterpret_cast<uint64_t>(block);
    tags[i] |= CP_RESOLVED;
  }
};

const char *text(uint64_t *cp, int i) { return reinterpret_cast<const char *>(cp[i]); }

int decode(uint64_t *cp, int index, const char **c, const char **n, const char **s) {
  uint64_t slot = cp[index];
  if (!(slot & 1)) {
    auto *m = reinterpret_cast<FieldBlock *>(slot);  // field and method blocks start alike
    *c = m->clazz->name, *n = m->name, *s = m->signature;
    return 1;
  }
  // The class slot is resolved independently of the member slot, so an unresolved member may name
  // a class that is already a block pointer. Its own low bit decides how to read it.
  uint64_t cls = cp[cp_unresolved_member_class(slot)];
  *c = (cls & 1) ? text(cp, cp_unresolved_class_name(cls))
                 : reinterpret_cast<ClassBlock *>(cls)->name;
  uint64_t nat = cp[cp_unresolved_member_nat(slot)];
  *n = text(cp, cp_nat_name(nat));
  *s = text(cp, cp_nat_sig(nat));
  return 1;
}

// Only fake_names adds to the count. The last index is also recorded by the field signature
// accessor, so a test can check the index a wrapper really passed.
int g_accessor_calls;
int g_last_index;
// One function serves for both fields and methods, because decode reads the two kinds of slot in
// the same way.
int fake_names(void *zero, void *cp, int index, const char **c, const char **n, const char **s) {
  EXPECT_EQ(zero, nullptr);
  g_accessor_calls++;
  g_last_index = index;
  return decode(static_cast<uint64_t *>(cp), index, c, n, s);
}
const char *fake_field_signature(void *, void *cp, int index) {
  const char *c, *n, *s;
  g_last_index = index;
  decode(static_cast<uint64_t *>(cp), index, &c, &n, &s);
  return s;
}
// The class name is handed back both through the out parameter and as the result.
const char *fake_method_class(void *, void *cp, int index, const char **out) {
  const char *c, *n, *s;
  decode(static_cast<uint64_t *>(cp), index, &c, &n, &s);
  *out = c;
  return c;
}

class CpQueryPool : public ::testing::Test {
 protected:
  // Slots: 1-8 texts, 9-10 classes, 11-12 name-and-type, then references at 13 (field) and 29
  // (method), 16 slots apart so that they share a bucket, 14 an unremembered field, 15 an
  // interface-method reference, 16 a method of java/lang/String.
  void SetUp() override {
    fake_vm_install();
    ASSERT_EQ(mm_test_init(), 0);
    install_lang_classes();
    vamo_GetClassConstantFieldNames = fake_names;
    vamo_GetClassConstantMethodNames = fake_names;
    vamo_GetClassConstantFieldSignature = fake_field_signature;
    vamo_GetClassConstantMethodClassName = fake_method_class;
    p.utf8(1, "p/Other");
    p.utf8(2, "count");
    p.utf8(3, "J");
    p.utf8(4, "run");
    p.utf8(5, "(I)V");
    p.utf8(6, "java/lang/String");
    p.utf8(7, "valueOf");
    p.utf8(8, "(I)Ljava/lang/String;");
    p.cls(9, 1);
    p.cls(10, 6);
    p.nat(11, 2, 3);
    p.nat(12, 4, 5);
    p.nat(17, 7, 8);
    p.member(kField, CONSTANT_Fieldref, 9, 11);
    p.member(kMethod, CONSTANT_Methodref, 9, 12);
    p.member(kUnseen, CONSTANT_Fieldref, 9, 11);
    p.member(kIface, CONSTANT_InterfaceMethodref, 10, 17);
    p.member(kString, CONSTANT_Methodref, 10, 17);
    // The record has no initial value as a fixture member, so it must be initialized before a test
    // registers in it or TearDown frees it.
    initialize_method_unresolved_info(&info);
    mi.unresolved_info = &info;
  }
  // This also runs after a test that has freed the record itself, so freeing twice must be
  // harmless.
  void TearDown() override { free_method_unresolved_info(&info); }

  static constexpr int kField = 13, kUnseen = 14, kIface = 15, kString = 16, kMethod = 29;
  Pool p{32};
  unresolved_info_t info;
  minfo mi{};
};

TEST_F(CpQueryPool, FieldAndMethodInOneBucketStayApart) {
  // An entry is keyed by the address of its pool slot, not by its index. Slots 13 and 29 lie 16
  // words, or 128 bytes, apart, and the assertion below makes sure that they really collide.
  uint64_t fslot = reinterpret_cast<uint64_t>(p.cp() + kField);
  uint64_t mslot = reinterpret_cast<uint64_t>(p.cp() + kMethod);
  ASSERT_EQ(unresolved_bucket(fslot), unresolved_bucket(mslot));
  const char *c, *n, *s;
  unresolved_entry_t *fe =
      register_unresolved_field_signature_information(&p.cb, nullptr, kField, &info, &c, &n, &s);
  ASSERT_NE(fe, nullptr);
  EXPECT_STREQ(c, "p/Other");
  EXPECT_STREQ(n, "count");
  EXPECT_STREQ(s, "J");
  // The record has no pool until something is registered in it.
  EXPECT_NE(info.pool, nullptr);
  unresolved_entry_t *me =
      register_unresolved_method_signature_information(&p.cb, nullptr, kMethod, &info, &c, &n, &s);
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->slot, mslot);
  // Fields and methods have separate bucket tables, so both entries can stand at the head of the
  // same bucket number.
  EXPECT_EQ(info.field[unresolved_bucket(fslot)], fe);
  EXPECT_EQ(info.method[unresolved_bucket(mslot)], me);

  EXPECT_EQ(get_field_signature_type(&p.cb, kField, &mi), 'J');
  EXPECT_STREQ(get_field_signature(&p.cb, kField, &mi), "J");
  EXPECT_EQ(get_field_name_sig_and_clname(&p.cb, kField, &mi, nullptr, &n, &s, &c), 0);
  EXPECT_STREQ(n, "count");
  EXPECT_STREQ(s, "J");
  EXPECT_STREQ(c, "p/Other");
  EXPECT_EQ(get_method_name_sig_and_clname(&p.cb, kMethod, &mi, nullptr, &n, &s, &c), 0);
  EXPECT_STREQ(n, "run");
  EXPECT_STREQ(s, "(I)V");
  EXPECT_STREQ(c, "p/Other");
  // Each slot is looked up only in the set of its kind.
  EXPECT_EQ(get_method_name_sig_and_clname(&p.cb, kField, &mi, nullptr, &n, &s, &c), 1);
  EXPECT_EQ(get_field_name_sig_and_clname(&p.cb, kMethod, &mi, nullptr, &n, &s, &c), 1);
  // A failed lookup clears all three outputs, so the strings from the earlier successful calls do
  // not remain.
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(check_is_volatile(&p.cb, kField), 1);  // unresolved: treated as volatile

  // The first call drops the pool and the second finds nothing left to free; both report success.
  EXPECT_EQ(free_method_unresolved_info(&info), 0);
  EXPECT_EQ(info.pool, nullptr);
  EXPECT_EQ(free_method_unresolved_info(&info), 0);
}

TEST_F(CpQueryPool, EntryNotRememberedAnswersNothing) {
  // The outputs start non-null, so the null checks below prove that the failed lookup wrote to
  // them.
  const char *n = "x", *s = "x", *c = "x";
  EXPECT_EQ(get_field_signature_type(&p.cb, kUnseen, &mi), 0);
  EXPECT_EQ(get_field_signature(&p.cb, kUnseen, &mi), nullptr);
  EXPECT_EQ(get_field_name_sig_and_clname(&p.cb, kUnseen, &mi, nullptr, &n, &s, &c), 1);
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(c, nullptr);
  minfo bare{};  // no record at all
  EXPECT_EQ(get_method_name_sig_and_clname(&p.cb, kMethod, &bare, nullptr, &n, &s, &c), 1);
  EXPECT_EQ(info.pool, nullptr);  // nothing was made
}

// The entries registered here hold the old texts "count" and "run". Once the slot holds a block
// pointer, the block's texts must win over the remembered ones.
TEST_F(CpQueryPool, SlotResolvedAfterRegistrationAnswersFromItsBlock) {
  const char *c, *n, *s;
  register_unresolved_field_signature_information(&p.cb, nullptr, kField, &info, &c, &n, &s);
  register_unresolved_method_signature_information(&p.cb, nullptr, kMethod, &info, &c, &n, &s);
  ClassBlock other{};
  other.name = "p/Resolved";
  FieldBlock fb{};
  fb.clazz = &other;
  fb.name = "total";
  fb.signature = "I";
  fb.access = ACC_VOLATILE;
  MethodBlock mb{};
  mb.clazz = &other;
  mb.name = "go";
  mb.signature = "()Z";
  p.resolve(kField, &fb);
  p.resolve(kMethod, &mb);
  EXPECT_EQ(get_field_signature_type(&p.cb, kField, &mi), 'I');
  EXPECT_STREQ(get_field_signature(&p.cb, kField, &mi), "I");
  EXPECT_EQ(get_field_name_sig_and_clname(&p.cb, kField, &mi, nullptr, &n, &s, &c), 0);
  EXPECT_STREQ(n, "total");
  EXPECT_STREQ(c, "p/Resolved");
  EXPECT_EQ(get_method_name_sig_and_clname(&p.cb, kMethod, &mi, nullptr, &n, &s, &c), 0);
  EXPECT_STREQ(n, "go");
  EXPECT_STREQ(s, "()Z");
  EXPECT_STREQ(c, "p/Resolved");
  EXPECT_EQ(check_is_volatile(&p.cb, kField), 1);
  // The same resolved slot now answers 0, which shows that the flag is read from the field block
  // at each call and not kept from the one before.
  fb.access = 0;
  EXPECT_EQ(check_is_volatile(&p.cb, kField), 0);
}

TEST_F(CpQueryPool, AccessorWrappers) {
  const char *c, *n, *s;
  g_accessor_calls = 0;
  // The index passed is 0x7000D, whose low 16 bits are 13. The wrappers differ in convention: this
  // one and the next return 1 on success and fill class, name, signature, while the third returns
  // 0 and fills name, signature, class.
  EXPECT_EQ(get_field_name_sig_and_cbname_from_cp_with_lock(&p.cb, nullptr, kField | 0x70000, &c,
                                                            &n, &s),
            1);
  EXPECT_EQ(g_last_index, kField);  // the index goes as its low 16 bits
  EXPECT_STREQ(n, "count");
  EXPECT_EQ(get_method_signature_from_cp_with_lock(&p.cb, nullptr, kMethod, &c, &n, &s), 1);
  EXPECT_STREQ(s, "(I)V");
  EXPECT_EQ(get_method_name_sig_and_clname_from_cp_with_lock(&p.cb, nullptr, kMethod, &n, &s, &c),
            0);
  EXPECT_STREQ(n, "run");
  EXPECT_STREQ(s, "(I)V");
  EXPECT_STREQ(c, "p/Other");
  // Each of the three wrappers so far has called the names accessor exactly once.
  EXPECT_EQ(g_accessor_calls, 3);
  EXPECT_STREQ(get_field_signature_from_cp_with_lock(&p.cb, nullptr, kField), "J");
  EXPECT_EQ(get_field_signature_type_from_cp_with_lock(&p.cb, nullptr, kField), 'J');
  // Index 12 is the name-and-type entry itself, not a member reference. It holds name 4 and
  // signature 5, hence "(I)V".
  EXPECT_STREQ(get_signature_from_cp_by_nat_with_lock(&p.cb, nullptr, 12), "(I)V");
  const char *out = "stale";
  EXPECT_EQ(get_invocation_clname_from_cp(p.cp(), nullptr, kString, &out), 0);
  EXPECT_STREQ(out, "java/lang/String");
}

TEST_F(CpQueryPool, StringMethodFoundByNameForAnUnresolvedInvoke) {
  ClassBlock &string = g_lang[4];
  // Two methods share the name valueOf and differ only in their descriptors, so a search by name
  // alone would stop at the first and give the wrong one.
  MethodBlock methods[3]{};
  methods[0].name = "valueOf", methods[0].signature = "(J)Ljava/lang/String;";
  methods[1].name = "length", methods[1].signature = "()I";
  methods[2].name = "valueOf", methods[2].signature = "(I)Ljava/lang/String;";
  string.methods = methods;
  string.n_methods = 3;
  int index = kString;
  EXPECT_EQ(get_mb_under_java_lang(&p.cb, &index, "java/lang/String", "valueOf",
                                   "(I)Ljava/lang/String;"),
            &methods[2]);
  // Finding the method by name sets the caller's index to 0. The failed searches below leave it as
  // it was.
  EXPECT_EQ(index, 0);
  index = kString;
  EXPECT_EQ(get_mb_under_java_lang(&p.cb, &index, "java/lang/String", "valueOf", "(Z)V"), nullptr);
  EXPECT_EQ(get_mb_under_java_lang(&p.cb, &index, "p/Other", "valueOf", "(I)Ljava/lang/String;"),
            nullptr);
  EXPECT_EQ(index, kString);
  index = kIface;  // tag 11, not a method reference
  EXPECT_EQ(get_mb_under_java_lang(&p.cb, &index, "java/lang/String", "valueOf",
                                   "(I)Ljava/lang/String;"),
            nullptr);
  EXPECT_EQ(index, kIface);
  MethodBlock resolved{};
  p.resolve(kString, &resolved);
  index = kString;
  // A resolved slot answers with its own block at once: the name "x" matches nothing and is not
  // consulted, and the index stays unchanged.
  EXPECT_EQ(get_mb_under_java_lang(&p.cb, &index, "java/lang/String", "x", "()V"), &resolved);
  EXPECT_EQ(index, kString);
  // The String block is global but the methods array is local, so the link has to be cut before
  // the array goes out of scope.
  string.methods = nullptr;
  string.n_methods = 0;
}

}  // namespace
