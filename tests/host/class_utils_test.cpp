// Class utilities: the final-class table, the signature-to-class table and its dump, the
// constant-pool search, the preexistence list and the specialised-information table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bbattr.h"
#include "host/class_utils.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// These tests check lookups and tables against expectations written by hand or recomputed in the
// test. The fixture builds a bare compilation record, mi, whose work memory and options belong to
// one test, and the class, preexistence and specialisation tests register entries through it and
// read them back. Functions that return a pointer give mi itself when they recorded nothing, so a
// new entry is told apart from both null and mi. Dumps are captured in memory, their changing
// addresses replaced by names, and the result compared with golden text.
class ClassUtils : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    // Zeroed memory means mi starts with no sig2class table and no preexistence list, which the
    // tests of empty state rely on.
    mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
    mi->wmem = jit_wmem_init(0);
    mi->crinfo = &request;
  }
  void TearDown() override {
    // The work memory is reachable only through mi, so it has to go first.
    jit_wmem_free(mi->wmem);
    free(mi);
  }
  minfo *mi = nullptr;
  crinfo request{};
};

// The length sits above bit 20 and three sampled characters are mixed in below it. For "p/A" the
// length is 3 and the samples are '/', 'A' and 'A', at indices 1, 2 and 2, giving 0x600000 ^
// 0xBC000 ^ 0x2080 ^ 0x41 = 0x6BE0C1. The string must not be empty, since n - 1 would wrap.
uint32_t name_hash(const std::string &s) {  // the hash computed afresh
  uint32_t n = static_cast<uint32_t>(s.size());
  // Characters are sign-extended, so a byte of 0x80 or more would also flip the higher bits,
  // whatever the signedness of plain char.
  auto c = [&](size_t i) { return static_cast<int32_t>(static_cast<int8_t>(s[i])); };
  return static_cast<uint32_t>((int64_t(n) << 21) ^ (int64_t(c(n / 3)) << 14) ^
                               (int64_t(c(2 * n / 3)) << 7) ^ int64_t(c(n - 1)));
}

bool final_class(const std::string &s) {
  return Is_Final_Class(s.data(), static_cast<uint32_t>(s.size())) == 1;
}
bool final_object(const std::string &s) {
  return Is_Final_Object(s.data(), static_cast<uint32_t>(s.size())) == 1;
}

// A memory stream's text with each address replaced by its name.
struct Capture {
  char *buf = nullptr;
  size_t len = 0;
  // Declared after buf and len because members initialise in declaration order; the stream gets
  // their addresses once both are set.
  FILE *f = open_memstream(&buf, &len);
  std::string text(const std::map<std::string, std::string> &names) {
    // open_memstream brings buf and len up to date only on a flush or close, so reading them
    // earlier could give stale text.
    fflush(f);
    std::string t(buf, len);
    // Each search restarts at the beginning of the text, so a replacement must not contain the
    // string it replaces or the loop would not end.
    for (const auto &[from, to] : names)
      for (size_t p; (p = t.find(from)) != std::string::npos;) t.replace(p, from.size(), to);
    return t;
  }
  // Closing comes first because the stream still uses the buffer until then; afterwards the buffer
  // belongs to the caller and needs free.
  ~Capture() {
    fclose(f);
    free(buf);
  }
};

// The cast keeps the low 32 bits, so 0x7f1234567890 becomes "34567890", the form looked for in the
// signature table's dump.
std::string low32(const void *p) {
  char b[16];
  snprintf(b, sizeof b, "%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  return b;
}
std::string pointer(const void *p) {
  char b[32];
  snprintf(b, sizeof b, "%p", p);
  return b;
}

// ---------------------------------------------------------------------------------------------

TEST_F(ClassUtils, TheFinalClassTable) {
  ASSERT_EQ(FINAL_CLASS_DATABASE.size(), 125u);
  // For ASCII names the character part stays below 1 << 21, as 127 << 14 is 2080768 against
  // 2097152. Ordering by hash therefore orders by length first, which puts a shortest name at the
  // front and a longest at the back.
  EXPECT_EQ(FINAL_CLASS_DATABASE.front().length, 12u);
  EXPECT_EQ(FINAL_CLASS_DATABASE.back().length, 51u);
  EXPECT_STREQ(FINAL_CLASS_DATABASE.front().name, "java/net/URL");
  EXPECT_STREQ(FINAL_CLASS_DATABASE.back().name,
               "java/text/AttributedString$AttributedStringIterator");
  for (size_t i = 0; i < FINAL_CLASS_DATABASE.size(); i++) {
    const final_class_entry &e = FINAL_CLASS_DATABASE[i];
    EXPECT_EQ(e.length, strlen(e.name)) << e.name;
    EXPECT_EQ(e.hash, name_hash(e.name)) << e.name;
    EXPECT_TRUE(final_class(e.name)) << e.name;
    if (i == 0) continue;
    const final_class_entry &p = FINAL_CLASS_DATABASE[i - 1];
    // Strict order by hash and then by name also rules out duplicate entries.
    EXPECT_TRUE(p.hash < e.hash || (p.hash == e.hash && strcmp(p.name, e.name) < 0)) << e.name;
  }
  // Equal hashes occur: the names then decide.
  EXPECT_TRUE(final_class("java/awt/AWTPermission"));
  EXPECT_TRUE(final_class("java/net/NetPermission"));
  // All three names have 22 characters with 't', 'r' and 'n' at the sampled indices 7, 14 and 21,
  // so this one has the same hash as the two real entries and only comparing the full name can
  // reject it.
  EXPECT_FALSE(final_class("java/awt/NetPermission"));
}

TEST_F(ClassUtils, NamesThatAreNotFinalClasses) {
  EXPECT_TRUE(final_class("java/lang/String"));  // answered without the table
  EXPECT_TRUE(final_class("java/lang/StringBuffer"));
  // Near misses of real names, and lengths 11 and 52, which lie just outside the table's range of
  // 12 to 51.
  for (const char *name : {"java/lang/Object", "java/lang/Thread", "java/lang/Strin",
                           "java/lang/Strinh", "java/lang/StringBuffex", "java/lang/A",
                           "java/lang/ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOP"})
    EXPECT_FALSE(final_class(name)) << name;
  EXPECT_EQ(strlen("java/lang/A"), 11u);
  EXPECT_EQ(strlen("java/lang/ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOP"), 52u);
  // Only the given bytes count.
  EXPECT_EQ(Is_Final_Class("java/lang/Integer!", 17), 1);
}

// An array counts as final when its innermost element is a primitive or a final class, whatever
// the number of dimensions. A name without brackets is judged as a class, and an unknown or absent
// element type gives false.
TEST_F(ClassUtils, FinalObjects) {
  EXPECT_TRUE(final_object("[[I"));
  EXPECT_TRUE(final_object("[Z"));
  EXPECT_TRUE(final_object("[Ljava/lang/Integer;"));
  EXPECT_TRUE(final_object("[[Ljava/lang/String;"));
  EXPECT_TRUE(final_object("java/lang/Integer"));
  EXPECT_FALSE(final_object("[Ljava/lang/Number;"));
  EXPECT_FALSE(final_object("java/lang/Number"));
  EXPECT_FALSE(final_object("[X"));
  EXPECT_FALSE(final_object("[["));
}

TEST_F(ClassUtils, SearchClassKnowsObjectAndStringWithoutATable) {
  ClassBlock *object = cc_class("java/lang/Object", 0), *string = cc_class("java/lang/String", 0);
  // The two globals point to variables that hold the class, not to the class itself, hence the
  // extra locals.
  void *object_var = object, *string_var = string;
  vamo_classJavaLangObject = &object_var;
  vamo_classJavaLangString = &string_var;
  EXPECT_EQ(SearchClass(mi, "java/lang/Object", 16), object);
  EXPECT_EQ(SearchClass(mi, "java/lang/String", 16), string);
  // Both built-in names are 16 bytes long, so a third name of that length shows that the length
  // alone does not decide.
  EXPECT_EQ(SearchClass(mi, "java/lang/Strinx", 16), nullptr);
  EXPECT_EQ(SearchClass(mi, "p/A", 3), nullptr);
  // java/lang/Object is never entered: the search answers it already.
  EXPECT_EQ(RegisterSig2Class(mi, object), static_cast<void *>(mi));
  EXPECT_EQ(mi->sig2class, nullptr);
  ClassBlock *a = cc_class("p/A", 0);
  sig2class_entry *e = static_cast<sig2class_entry *>(RegisterSig2Class(mi, a));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->cb, a);
  EXPECT_EQ(e->length, 3u);
  EXPECT_EQ(e->hash, name_hash("p/A"));
  EXPECT_EQ(SearchClass(mi, "p/A", 3), a);
  EXPECT_EQ(RegisterSig2Class(mi, a), static_cast<void *>(mi));  // found: nothing added
  EXPECT_EQ(e->next, nullptr);
  // The globals point at locals of this test and must not outlive it.
  vamo_classJavaLangObject = nullptr;
  vamo_classJavaLangString = nullptr;
}

TEST_F(ClassUtils, DumpOfTheSignatureTable) {
  Capture none;
  DumpSig2Class(mi, none.f);  // no table: nothing
  EXPECT_EQ(none.text({}), "");
  std::map<std::string, std::string> names;
  // p/A and p/Da share bucket 91; the later entry comes first.
  for (const char *n : {"p/A", "p/B", "p/Da", "java/util/Vector", "q/Longer$Inner"}) {
    ClassBlock *cb = cc_class(n, 0);
    ASSERT_NE(RegisterSig2ClassWOCheck(mi, cb), nullptr);
    names[low32(cb)] = std::string("<") + n + ">";
  }
  ClassBlock *twice = cc_class("p/A", 0);  // a second class of the same name, without the check
  ASSERT_NE(RegisterSig2ClassWOCheck(mi, twice), nullptr);
  names[low32(twice)] = "<second p/A>";
  Capture out;
  DumpSig2Class(mi, out.f);
  // A null stream must be accepted; the golden text below shows that the captured stream is
  // unaffected.
  DumpSig2Class(mi, nullptr);
  EXPECT_GOLDEN("sig2class_dump", out.text(names));
}

TEST_F(ClassUtils, ConstantPoolSearchSkipsTheSecondSlotOfLongs) {
  ClassBlock *target = cc_class("p/T", 0), *other = cc_class("p/O", 0);
  uint8_t tags[8] = {0,
                     CONSTANT_Long | CP_RESOLVED,
                     CONSTANT_Class | CP_RESOLVED,  // the long's second slot: never looked at
                     CONSTANT_Class | CP_RESOLVED,
                     CONSTANT_Class,  // not resolved
                     CONSTANT_Double,
                     CONSTANT_Class | CP_RESOLVED,  // the double's second slot
                     CONSTANT_Class | CP_RESOLVED};
  // The three words in front make room for cp[-1], which holds the number of slots; cp[0] holds
  // the address of the tags.
  uint64_t pool[3 + 8] = {};
  uint64_t *cp = pool + 3;
  cp[-1] = 8;
  cp[0] = reinterpret_cast<uint64_t>(tags);
  // Slots 2, 4 and 6 are decoys: each holds the target but must be passed over, leaving 7 as the
  // first valid match.
  cp[2] = cp[4] = cp[6] = cp[7] = reinterpret_cast<uint64_t>(target);
  cp[3] = reinterpret_cast<uint64_t>(other);
  ClassBlock *cb = cc_class("p/Holder", 0);
  cb->constantpool = cp;
  // The walk goes from the long at 1 to 3, which holds the other class, past the unresolved 4 to
  // the double at 5, and from there to 7.
  EXPECT_EQ(SearchCPindex(cb, target), 7);
  EXPECT_EQ(SearchCPindex(cb, other), 3);
  EXPECT_EQ(SearchCPindex(cb, cb), -1);
  // With a count of 1 only slot 0 remains, and that holds the tags, so there is nothing to search.
  cp[-1] = 1;
  EXPECT_EQ(SearchCPindex(cb, target), -1);
}

TEST_F(ClassUtils, PreexistencePairsGrowTheList) {
  ClassBlock *classes[8];
  MethodBlock *methods[8];
  for (int i = 0; i < 8; i++) {
    methods[i] = cc_method(("p/C" + std::to_string(i)).c_str(), "m", "()V", 0);
    classes[i] = methods[i]->clazz;
  }
  for (int i = 0; i < 6; i++) regist_preexistence_method(mi, methods[i], classes[i]);
  auto *list = static_cast<preexistence_list *>(mi->preexistence);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->capacity, 6u);
  EXPECT_EQ(list->count, 6u);
  // The list is full here, so this also shows that a repeat is recognised without growing it.
  regist_preexistence_method(mi, methods[2], classes[2]);  // a repeat adds nothing
  EXPECT_EQ(static_cast<preexistence_list *>(mi->preexistence)->count, 6u);
  regist_preexistence_method(mi, methods[6], classes[6]);
  // Growth can move the list, so the pointer is read again from mi before use.
  list = static_cast<preexistence_list *>(mi->preexistence);
  EXPECT_EQ(list->capacity, 9u);
  EXPECT_EQ(list->count, 7u);
  for (int i = 0; i < 7; i++) {
    EXPECT_EQ(list->pairs[i].cb, classes[i]) << i;
    EXPECT_EQ(list->pairs[i].mb, methods[i]) << i;
  }
  // Eight pairs fit in the capacity of 9, so the list pointer read above still holds.
  regist_preexistence_method(mi, methods[0], classes[7]);  // another class: another pair
  EXPECT_EQ(list->count, 8u);
}

TEST_F(ClassUtils, SpecialisedInformation) {
  MethodBlock *mb = cc_method("p/Spec", "m", "(II)V", ACC_STATIC);
  mb->args_size = 2;
  mi->mb = mb;
  MethodBlock *target = cc_method("p/T", "callee", "()V", 0);
  FieldBlock statics{}, instance{};
  statics.name = "counter";
  instance.name = "next";
  // With args_size 2 the argument indices are 0 and 1, so index 2 gets no entry.
  EXPECT_EQ(regist_specialized_info_classvar(mi, 2, SPEC_STATIC_FIELD, &statics), nullptr);
  spec_info_entry *cha = regist_specialized_info_for_cha(mi, 1, target);
  ASSERT_NE(cha, nullptr);
  EXPECT_EQ(regist_specialized_info_for_cha(mi, 1, target), cha);  // the same entry
  cattr get{}, put{};
  // A cattr carries the field's address as an integer, and the entry's value below must be that
  // same field.
  get.ref = reinterpret_cast<uint64_t>(&statics);
  put.ref = reinterpret_cast<uint64_t>(&instance);
  auto *s = static_cast<spec_info_entry *>(
      process_specialized_info_classvar(mi, &get, 0, SPEC_STATIC_FIELD));
  ASSERT_NE(static_cast<void *>(s), static_cast<void *>(mi));
  EXPECT_EQ(s->value, &statics);
  EXPECT_EQ(s->kind, SPEC_STATIC_FIELD);
  process_specialized_info_classvar(mi, &put, 1, SPEC_INSTANCE_FIELD);
  // With NQIMPACT nothing is recorded.
  request.options[1] |= 4;
  EXPECT_EQ(process_specialized_info_classvar(mi, &put, 0, SPEC_INSTANCE_FIELD),
            static_cast<void *>(mi));
  // The options are reached through mi->crinfo, so the bit is cleared before the dump runs on the
  // same record.
  request.options[1] = 0;
  Capture out;
  dump_specialized_info(mi, out.f);
  EXPECT_GOLDEN("specialized_info_dump", out.text({{pointer(target), "<callee>"},
                                                   {pointer(&statics), "<counter>"},
                                                   {pointer(&instance), "<next>"}}));
  minfo empty{};
  Capture nothing;
  dump_specialized_info(&empty, nothing.f);
  EXPECT_EQ(nothing.text({}), "");
}

// The death test runs its statement in a child process, so the hold taken there never remains in
// this one.
TEST_F(ClassUtils, ClassLookupByLoaderRefusesTheHierarchyLock) {
  ClassBlock *cb = cc_class("p/Asker", 0);
  EXPECT_DEATH(
      {
        jit_take_cha_hold(fake_vm_ee());
        FindClassFromSignature(mi, "p/Other", 7, cb);
      },
      "called while holding the class-hierarchy lock");
}

// The callbacks serve two passes: one counts classes to size an array, the other stores them
// through a cursor that moves on until it reaches the given end. Both return 0 each time, even for
// the third class, which finds no room.
TEST_F(ClassUtils, LoaderCacheCallbacks) {
  ClassBlock *slots[2] = {};
  jit_nbinclasses = 0;
  EXPECT_EQ(count_nbinclass(nullptr, nullptr), 0);
  EXPECT_EQ(count_nbinclass(nullptr, nullptr), 0);
  EXPECT_EQ(jit_nbinclasses, 2u);
  jit_binclasses_ptr = slots;
  ClassBlock *a = cc_class("p/A", 0), *b = cc_class("p/B", 0), *c = cc_class("p/C", 0);
  for (ClassBlock *x : {a, b, c}) EXPECT_EQ(set_binclass(x, slots + 2), 0);
  EXPECT_EQ(slots[0], a);
  EXPECT_EQ(slots[1], b);
  EXPECT_EQ(jit_binclasses_ptr, slots + 2);  // nothing stored beyond the end
  jit_binclasses_ptr = nullptr;
}

}  // namespace
