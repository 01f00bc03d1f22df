// Persistent compile data: version records, their freeing, call contexts and the version tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/code_memory.h"
#include "host/memory.h"
#include "host/pdata.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/versions.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// Checks the compile data kept for a method: its list of version records, its tree of call
// contexts and its parameter tables. The tests edit the request cr, which mi carries into the
// registering calls, and read back what was stored under the method mb. A second registration in
// the same test inherits the fields of cr that were not changed in between, so the order of
// assignments and calls matters. Freeing comes at the end of a test, since it clears the pdata
// pointer through which the records are reached.
class Versions : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    mb = cc_method("V", "v", "(JLjava/lang/String;[ID)I", 0);
    // Neither struct has an initialiser, and the tests rely on unset lists, counts and entries
    // reading as null or zero.
    memset(&cr, 0, sizeof cr);
    memset(&mi, 0, sizeof mi);
    cr.mb = mb;
    cr.kind = CR_KIND_ORDINARY;
    cr.optlevel = 4;
    mi.mb = mb;
    mi.crinfo = &cr;
  }
  // A registered body of 16 bytes; answers its entry.
  void *body() {
    minfo piece_owner{};
    void *record = nullptr;
    jit_code_mem_alloc(&record, &piece_owner, sizeof(cc_info));
    memset(record, 0, sizeof(cc_info));
    void *code = nullptr;
    jit_code_mem_alloc(&code, &piece_owner, 16);
    // The end address names the last byte, not the one behind it: 16 bytes of code end at start +
    // 15.
    register_committed_code0(static_cast<cc_info *>(record), mb, code,
                             static_cast<char *>(code) + 15, code, nullptr, nullptr, nullptr,
                             nullptr);
    return code;
  }
  MethodBlock *mb = nullptr;
  crinfo cr;
  minfo mi;
};

TEST_F(Versions, NewestFirstAndFreeingKeepsTheCurrentBody) {
  void *first = body(), *second = body();
  cr.latest_entry = first;
  cr.first_entry = first;
  cr.options[0] = 5;
  cr.n_paths = 3;
  // The stored record is expected to hold 3, so bit 0x10000 does not survive the registration.
  cr.flags = 0x10003;
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  cr.latest_entry = second;
  cr.optlevel = 2;
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  cvinfo *v = jit_current_version(mb);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->entry, reinterpret_cast<uint64_t>(second));
  EXPECT_EQ(v->first_entry, reinterpret_cast<uint64_t>(first));
  EXPECT_EQ(v->level, 2u);
  ASSERT_NE(v->next, nullptr);
  EXPECT_EQ(v->next->entry, reinterpret_cast<uint64_t>(first));
  EXPECT_EQ(v->next->options[0], 5u);
  EXPECT_EQ(v->next->n_contexts, 3u);
  EXPECT_EQ(v->next->flags, 3);
  EXPECT_EQ(v->next->next, nullptr);

  // free_pdata spares the body this field points to, so it must be set before the call. Here
  // second stays valid and first does not.
  mb->compiled_entry = second;
  EXPECT_EQ(free_pdata(mb), 0);
  EXPECT_EQ(mb->pdata, nullptr);
  EXPECT_EQ(check_cc_valid(search_committed_code0(first)), 0);   // queued
  EXPECT_EQ(check_cc_valid(search_committed_code0(second)), 1);  // the current code stays
  EXPECT_EQ(free_pdata(mb), 0);                                    // nothing to free
}

TEST_F(Versions, EmptyListsGiveCountsOfZero) {
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  cvinfo *v = jit_current_version(mb);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->n_spec, 0);
  EXPECT_EQ(v->n_spec2, 0);
  EXPECT_EQ(v->n_params, 0);
  EXPECT_EQ(v->spec, nullptr);
  EXPECT_EQ(v->spec2, nullptr);
  EXPECT_EQ(v->params, nullptr);
  EXPECT_EQ(v->kind, CR_KIND_ORDINARY);
}

// The CVSPEC_SECOND flag divides a specialised request's first list: the one entry without it goes
// to spec, the two with it go to spec2 in list order. The request's second list fills params.
TEST_F(Versions, SpecialisedRequestsSplitTheirEntries) {
  cvspec_const c1{3, {}, 111}, c2{4, {}, 222}, c3{5, {}, 333};
  cvspec_entry first_list[3] = {};
  first_list[0] = {CVSPEC_KIND_CONST, 32, &c1, {1, 2}, 0, {}};
  first_list[1] = {1, 7, &c2, {}, CVSPEC_SECOND, {}};
  first_list[2] = {CVSPEC_KIND_CONST, 9, &c3, {}, CVSPEC_SECOND, {}};
  cvspec_entry second_list[1] = {};
  second_list[0] = {1, 8, &c2, {}, 0, {}};
  cr.kind = CR_KIND_SPECIALIZED;
  cr.spec = first_list;
  cr.n_spec = 3;
  cr.spec2 = second_list;
  cr.n_spec2 = 1;
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  cvinfo *v = jit_current_version(mb);
  ASSERT_EQ(v->n_spec, 1);
  ASSERT_EQ(v->n_spec2, 2);
  ASSERT_EQ(v->n_params, 1);
  EXPECT_EQ(v->spec[0].value, 32u);
  EXPECT_NE(v->spec[0].constant, &c1);  // its own copy
  EXPECT_EQ(static_cast<cvspec_const *>(v->spec[0].constant)->value, 111u);
  EXPECT_EQ(v->spec2[0].constant, &c2);  // kind 1: no copy
  EXPECT_EQ(static_cast<cvspec_const *>(v->spec2[1].constant)->value, 333u);
  EXPECT_NE(v->params[0].constant, &c2);  // every parameter entry has a copy
  EXPECT_EQ(static_cast<cvspec_const *>(v->params[0].constant)->tag, 4);
  // The newest kind-2, level-4 version.
  EXPECT_EQ(get_last_specialized_cvinfo(mb), v);
  // Ordinary requests put their first list in the third array.
  cr.kind = CR_KIND_ORDINARY;
  // Registered as ordinary, the same first list lands in params whole, flagged entries included.
  // The record is newer than v, yet the search for a specialised version must pass over it.
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  cvinfo *w = jit_current_version(mb);
  EXPECT_EQ(w->n_spec, 0);
  EXPECT_EQ(w->n_params, 3);
  EXPECT_EQ(get_last_specialized_cvinfo(mb), v);
  EXPECT_TRUE(cascade_if_specialized(nullptr, 1, &cr));
  EXPECT_FALSE(cascade_if_specialized(nullptr, 0, &cr));
  // Lowering this one value from 32 to 31 turns the answer to false; the other two entries, 7 and
  // 9, are the same in both calls.
  first_list[0].value = 31;
  EXPECT_FALSE(cascade_if_specialized(nullptr, 1, &cr));
}

// A stored version covers a request of the same kind if its level and context count are at least
// as high and the request has all the options the version was built with. Against level 4, options
// 0x3 and 2 paths, the second row passes: level 2 is lower, 0x7 includes 0x3, and 1 path is fewer.
TEST_F(Versions, VersionTests) {
  cr.optlevel = 4;
  cr.options[0] = 0x3;
  cr.n_paths = 2;
  EXPECT_EQ(register_a_version_info_to_manager(&mi), 0);
  struct Row {
    uint32_t kind, level, options0, paths;
    int covered;
  } rows[] = {
      {1, 4, 0x3, 2, 1}, {1, 2, 0x7, 1, 1}, {1, 4, 0x1, 2, 0},  // option 0x2 missing
      {1, 4, 0x3, 3, 0},                                         // more contexts
      {2, 4, 0x3, 2, 0},                                         // another kind
  };
  for (const Row &r : rows) {
    crinfo q{};
    q.kind = r.kind;
    q.optlevel = r.level;
    q.options[0] = r.options0;
    q.n_paths = r.paths;
    EXPECT_EQ(has_existed_the_target_version(mb, &q), r.covered)
        << r.kind << " " << r.level << " " << r.options0 << " " << r.paths;
  }
  EXPECT_EQ(have_efficiency_for_the_current_compilation_request(), 1);

  // Is the code at a record's range a full compilation?
  cc_info record{};
  record.mb = mb;
  // latest_entry is still 0 from SetUp, so the range is 0 to 15 and holds the stored version's
  // entry.
  record.start = reinterpret_cast<uint64_t>(cr.latest_entry);
  record.end = record.start + 15;
  EXPECT_EQ(is_full_optimized_code(&record), 1);  // entry 0 lies in [0, 15]
  record.start = 0x1000;
  record.end = 0x2000;
  EXPECT_EQ(is_full_optimized_code(&record), 0);
  // The range still holds no version's entry; this access bit alone turns the answer to 1.
  mb->access |= ACC_NO_RECOMPILE;
  EXPECT_EQ(is_full_optimized_code(&record), 1);
}

TEST_F(Versions, CallContexts) {
  initialize_mcc_info_operation();
  bool named = false;
  for (auto &n : fake_vm_monitor_names()) named |= n == "VAMO MCC_PDATA lock";
  EXPECT_TRUE(named);
  ASSERT_NE(mcc_pdata_lock_key, nullptr);
  MethodBlock *a = cc_method("A", "a", "()V"), *b = cc_method("B", "b", "()V"),
              *c = cc_method("C", "c", "()V");
  // The first element names the method that owns the tree, and each later one hangs below the one
  // before: b under a, a under mb.
  mcsinfo path[3] = {{mb, -1, 0}, {a, 4, 0}, {b, 7, 0}};
  EXPECT_EQ(register_a_mcsinfo_list_to_mcc_pdata(path, 3, 0), 1);
  EXPECT_EQ(register_a_mcsinfo_list_to_mcc_pdata(path, 3, 0), 0);  // nothing new
  auto *root = static_cast<mccinfo *>(static_cast<pdata *>(mb->pdata)->call_contexts);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->mb, mb);
  // Two registrations were made, but the repeat added nothing and so did not raise the age.
  EXPECT_EQ(root->age, 1);
  mccinfo *la = search_mccinfo(a, root);
  ASSERT_NE(la, nullptr);
  EXPECT_EQ(la->site, 4);
  EXPECT_EQ(la->flags & MCC_FIRST, MCC_FIRST);
  mccinfo *lb = search_mccinfo(b, la);
  ASSERT_NE(lb, nullptr);
  EXPECT_EQ(lb->flags & MCC_FIRST, 0);  // one allocation for the chain
  EXPECT_EQ(lb->sub, nullptr);
  EXPECT_EQ(search_mccinfo(c, root), nullptr);
  // A second path shares the first level.
  mcsinfo path2[3] = {{mb, -1, 0}, {a, 4, 0}, {c, 1, 0}};
  EXPECT_EQ(register_a_mcsinfo_list_to_mcc_pdata(path2, 3, 0), 1);
  EXPECT_EQ(root->age, 2);
  EXPECT_EQ(search_mccinfo(a, root), la);
  EXPECT_NE(search_mccinfo(c, la), nullptr);
  EXPECT_EQ(la->next, nullptr);
  // Sites match when equal or either is negative; a negative pair generalises the record.
  mcsinfo any_a{a, -1, 0}, a5{a, 5, 0};
  EXPECT_EQ(get_same_call_site(root->sub, &a5), nullptr);
  // This lookup also writes: -1 matches site 4 and la's site becomes -1. That is why a5, refused
  // just before, matches just after, and why these lookups cannot be reordered.
  EXPECT_EQ(get_same_call_site(root->sub, &any_a), la);
  EXPECT_EQ(la->site, -1);
  EXPECT_EQ(get_same_call_site(root->sub, &a5), la);
  // A direct pair below the root.
  mcsinfo cpair{c, 3, 0};
  EXPECT_EQ(register_a_mcsinfo_pair_to_mcc_pdata(mb, &cpair, 0, 0), 1);
  EXPECT_EQ(register_a_mcsinfo_pair_to_mcc_pdata(mb, &cpair, 0, 0), 0);
  // The request sees the root's sub-list and its path count.
  // Merging: the contexts of mb seen through a become a's own contexts.
  EXPECT_GT(merge_mcc_with_same_age(mb, 0), 0);
  auto *aroot = static_cast<mccinfo *>(static_cast<pdata *>(a->pdata)->call_contexts);
  ASSERT_NE(aroot, nullptr);
  EXPECT_NE(search_mccinfo(b, aroot), nullptr);
  EXPECT_NE(search_mccinfo(c, aroot), nullptr);
  EXPECT_EQ(merge_mcc_with_same_age(mb, 0), 0);  // nothing new the second time
  EXPECT_EQ(free_pdata(mb), 0);
  // The merge gave a a pdata of its own, so it is freed separately from mb's.
  EXPECT_EQ(free_pdata(a), 0);
  EXPECT_EQ(mb->pdata, nullptr);
}

// A long or double is one parameter but takes two slots. With the receiver in slot 0, J takes 1
// and 2, the string 3, the array 4 and D 5 and 6. That makes five parameters, starting at 0, 1, 3,
// 4 and 5, while param_types has an entry for each of the seven slots.
TEST_F(Versions, ParameterInformation) {
  mi.wmem = jit_wmem_init(0);
  mb->access = 0;  // an instance method of class V
  EXPECT_EQ(set_paraminfo_to_crinfo(&mi), 0);
  ASSERT_EQ(cr.n_params, 5);
  auto *index = static_cast<uint16_t *>(cr.param_index);
  auto *types = static_cast<const char **>(cr.param_types);
  uint16_t want_index[5] = {0, 1, 3, 4, 5};
  for (int i = 0; i < 5; i++) EXPECT_EQ(index[i], want_index[i]) << i;
  EXPECT_STREQ(types[0], "LV;");
  EXPECT_EQ(types[1], mb->signature + 1);  // J, two slots
  EXPECT_EQ(types[2], mb->signature + 1);
  // Unlike J, this type cannot point into the signature: the text must end after the semicolon,
  // where the signature goes on.
  EXPECT_STREQ(types[3], "Ljava/lang/String;");
  EXPECT_STREQ(types[4], "[I");
  EXPECT_EQ(*types[5], 'D');
  EXPECT_EQ(types[6], types[5]);
  // One character stands for each slot, so J and D appear twice. A static method loses the leading
  // L of the receiver.
  EXPECT_STREQ(setup_param_sig_type(&mi), "LJJL[DD");
  mb->access = ACC_STATIC;
  EXPECT_STREQ(setup_param_sig_type(&mi), "JJL[DD");
  jit_wmem_free(mi.wmem);
}

}  // namespace
