// Registration, removal, lookup, walks, marking and the dump line of the registry of installed
// code, through its public operations on the process-wide tree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/placeholders.h"
#include "runtime/invokers.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

// The words other code reads at fixed offsets.
static_assert(offsetof(CompiledCodeInfoT, method) == 0x20);
static_assert(offsetof(CompiledCodeInfoT, pool_list) == 0x18);
// The size is pinned as well as the offsets, so adding or widening a lock field stops the build
// here. The tests below read three of its fields directly: state, write_depth and owner.
static_assert(sizeof(cc_lock_state) == 24);
static_assert(offsetof(MethodBlock, access) == 0x18);
static_assert(offsetof(MethodBlock, exception_table_length) == 0x3c);
static_assert(offsetof(MethodBlock, invoker) == 0x60);
static_assert(offsetof(MethodBlock, args_size) == 0x68);
static_assert(offsetof(MethodBlock, invocation_count) == 0x80);
static_assert(offsetof(MethodBlock, compiled_entry) == 0x88);
static_assert(offsetof(MethodBlock, rejit_info) == 0x90);
static_assert(offsetof(MethodBlock, jit_flags) == 0x98);
static_assert(offsetof(MethodBlock, pdata) == 0xa0);
static_assert(offsetof(MethodBlock, last_entry) == 0xa8);
static_assert(offsetof(MethodBlock, entry_copy) == 0xb0);
static_assert(offsetof(MethodBlock, recompile_requests) == 0xb8);
// 188 is 0xbc, directly behind the four bytes that start at recompile_requests (0xb8). Widening
// that field would move this one and break the build.
static_assert(offsetof(MethodBlock, sample_word) == 188);
static_assert(offsetof(ExecEnv, cci_head) == 0x238);

namespace {

// The tree and its lock are process-wide, so each test has to begin with an empty root. The tests
// register records that live on their own stack, and the tree links those very objects instead of
// copies.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    avl_tree_root = nullptr;
    init_register_committed_code_md();
  }
  // By now the test's stack records are gone. The root is simply dropped, without walking or
  // deregistering, because following it would touch dead memory.
  void TearDown() override { avl_tree_root = nullptr; }
};

// Registers a cleared record for the inclusive range start to end, with its entry 16 bytes in and
// no tables. The caller owns r and must keep it alive and unmoved while it is in the tree. With mb
// left null the record belongs to no method.
cc_info *add(cc_info *r, uint64_t start, uint64_t end, MethodBlock *mb = nullptr) {
  memset(r, 0, sizeof *r);
  register_committed_code0(r, mb, reinterpret_cast<void *>(start), reinterpret_cast<void *>(end),
                           reinterpret_cast<void *>(start + 16), nullptr, nullptr, nullptr,
                           nullptr);
  return r;
}

TEST_F(Registry, RegistrationCopiesTheChainHeadResults) {
  auto *ee = fake_vm_ee();
  // Two chained records: cci becomes the head and outer sits behind it. The 0xdead in outer's
  // frame_word0 would show up in the result if registration read past the head.
  CompiledCodeInfoT outer{}, cci{};
  cci.frame_word0 = 0x120;
  cci.frame_word1 = 0x40;
  cci.gpr_mask = 0x0003ffff;
  cci.fpr_mask = 0x7;
  cci.n_gpr = 18;
  cci.n_fpr = 3;
  cci.code_flags = CCI_CODE_SYNCHRONIZED | 0x5;
  cci.n_csr = 2;
  cci.csr_entries = reinterpret_cast<ShrinkWrapEntry *>(0x5000);
  cci.next = &outer;
  outer.frame_word0 = 0xdead;
  ee->cci_head = &cci;
  MethodBlock mb{};
  minfo mi{};
  mi.mb = &mb;
  mi.max_monitor_depth = 3;
  cc_info r;
  memset(&r, 0xa5, sizeof r);  // the installer's record, not yet cleared everywhere
  // Only the addresses of these elements matter. Three different ones reveal any mix-up between
  // the two maps and the handler table.
  int tables[3];
  register_committed_code(&r, &mi, reinterpret_cast<void *>(0x10000),
                          reinterpret_cast<void *>(0x100ff), reinterpret_cast<void *>(0x10040),
                          &tables[0], &tables[1], &tables[2]);
  // The chain records are locals of this test, so the head is cleared before they go out of scope.
  // Doing it before the expectations also shows that the registered record holds its own copies of
  // the words.
  ee->cci_head = nullptr;
  EXPECT_EQ(r.mb, &mb);
  EXPECT_EQ(r.start, 0x10000u);
  EXPECT_EQ(r.end, 0x100ffu);
  EXPECT_EQ(r.entry, 0x10040u);
  EXPECT_EQ(r.cp2imf, &tables[0]);
  EXPECT_EQ(r.exc_cp2imf, &tables[1]);
  EXPECT_EQ(r.handlers, &tables[2]);
  // This value comes from the minfo's max_monitor_depth, not from the chain record.
  EXPECT_EQ(r.sync_nesting, 3u);
  // These two words have no source in the inputs. As the record was filled with 0xa5, they read as
  // zero only if registration wrote them.
  EXPECT_EQ(r.r120, 0u);
  EXPECT_EQ(r.flags, 0u);
  EXPECT_EQ(r.frame_word0, 0x120u);
  EXPECT_EQ(r.frame_word1, 0x40u);
  EXPECT_EQ(r.gpr_mask, 0x0003ffffu);
  EXPECT_EQ(r.fpr_mask, 0x7u);
  EXPECT_EQ(r.n_gpr, 18);
  EXPECT_EQ(r.n_fpr, 3);
  EXPECT_EQ(r.code_flags, CCI_CODE_SYNCHRONIZED | 0x5);
  EXPECT_EQ(r.n_csr, 2u);
  EXPECT_EQ(r.csr_entries, reinterpret_cast<ShrinkWrapEntry *>(0x5000));
  EXPECT_EQ(r.count, 1u);
  // 0x10080 is inside 0x10000 to 0x100ff. The first lookup answers the record, the second the
  // method that the record belongs to.
  EXPECT_EQ(search_committed_code0(reinterpret_cast<void *>(0x10080)), &r);
  EXPECT_EQ(search_committed_code(reinterpret_cast<void *>(0x10080)), &mb);
  // Registration and both lookups must leave the lock free, with no write nesting left behind.
  EXPECT_EQ(cc_locks.state, 0u);
  EXPECT_EQ(cc_locks.write_depth, 0u);
}

TEST_F(Registry, RegistrationWithoutChainRecordZeroesTheResultWords) {
  cc_info r;
  memset(&r, 0xa5, sizeof r);
  register_committed_code0(&r, nullptr, reinterpret_cast<void *>(0x2000),
                           reinterpret_cast<void *>(0x2fff), reinterpret_cast<void *>(0x2000),
                           nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.sync_nesting, 0u);
  EXPECT_EQ(r.r120, 0u);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&r);
  // Checks every byte from frame_word0 up to, but not including, r146, so a field added between
  // them is covered without a new line here. The 0xa5 fill makes an unwritten byte fail, and the
  // message gives its offset.
  for (size_t i = offsetof(cc_info, frame_word0); i < offsetof(cc_info, r146); i++)
    EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(r.code_flags, 0u);
  EXPECT_EQ(r.n_csr, 0u);
  EXPECT_EQ(r.csr_entries, nullptr);
}

// The two ranges touch: 0x10ff is the last byte of a and 0x1100 the first of b. An end treated as
// exclusive would lose 0x10ff.
TEST_F(Registry, SearchAreaAndInclusiveEnd) {
  cc_info a, b;
  add(&a, 0x1000, 0x10ff);
  add(&b, 0x1100, 0x11ff);
  // Both start as a non-null dummy, so the null results after the miss below must have been
  // written by the search.
  void *s = reinterpret_cast<void *>(1), *e = reinterpret_cast<void *>(1);
  EXPECT_EQ(search_committed_codearea(reinterpret_cast<void *>(0x10ff), &s, &e), &a);
  EXPECT_EQ(s, reinterpret_cast<void *>(0x1000));
  EXPECT_EQ(e, reinterpret_cast<void *>(0x10ff));
  EXPECT_EQ(search_committed_codearea(reinterpret_cast<void *>(0x1100), &s, &e), &b);
  // A miss clears both outputs instead of leaving the bounds of the previous hit, here b's, in
  // place.
  EXPECT_EQ(search_committed_codearea(reinterpret_cast<void *>(0x1200), &s, &e), nullptr);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(search_committed_code(reinterpret_cast<void *>(0xfff)), nullptr);
  // The accessor gives the address of the root variable itself, so a reader holding it sees later
  // changes of the root.
  EXPECT_EQ(get_avl_tree_root_addr(), &avl_tree_root);
  EXPECT_NE(*get_avl_tree_root_addr(), nullptr);
}

// ---- Deregistration ----

int g_dyno_calls;
// Counts its calls and finds nothing. The rows below expect an invoker to be chosen all the same
// after this null answer.
void *fake_dynoLink(void *, void *, char *) {
  g_dyno_calls++;
  return nullptr;
}
void *g_custom;
// Offers the custom invoker only when the third argument is 1, so a row that expects inv_custom
// also checks that argument.
void *fake_custom_select(void *, void *, int one) { return one == 1 ? g_custom : nullptr; }
int inv_java(void *, void *, int, void *) { return 1; }
int inv_sync(void *, void *, int, void *) { return 2; }
int inv_catch(void *, void *, int, void *) { return 3; }
int inv_sync_catch(void *, void *, int, void *) { return 4; }
int inv_jni(void *, void *, int, void *) { return 5; }
int inv_jni_sync(void *, void *, int, void *) { return 6; }
int inv_custom(void *, void *, int, void *) { return 7; }

// Removing a valid, non-empty record must undo what compilation did to its method: the compiled
// bits go, the entry leads back to the interpreter, and the invoker is chosen again from the
// access bits, the handler count and, for native methods, the custom selector.
TEST_F(Registry, DeregistrationPutsMethodsBackToTheInterpreter) {
  vamo_SelectInvokeJavaMethod = inv_java;
  vamo_SelectInvokeSynchronizedJavaMethod = inv_sync;
  vamo_SelectInvokeJavaMethodWithCatch = inv_catch;
  vamo_SelectInvokeSynchronizedJavaMethodWithCatch = inv_sync_catch;
  vamo_SelectInvokeJNINativeMethod = inv_jni;
  vamo_SelectInvokeJNISynchronizedNativeMethod = inv_jni_sync;
  vamo_mmijGetCustomSelectInvoker = fake_custom_select;
  vamo_dynoLink = fake_dynoLink;
  struct Row {
    // Access bits without ACC_COMPILED. The loop adds that bit before registering and expects
    // exactly this value back afterwards.
    uint16_t access;
    // Goes into exception_table_length. Any non-zero count selects the variant with catch, as the
    // rows with 2 and 1 show.
    uint16_t handlers;
    // Whether the selector has a custom invoker to offer. The synchronized native row sets it and
    // still expects inv_jni_sync, so the offer counts only for the unsynchronized native method.
    bool custom;
    vamo_invoker_fn expect;
    // Whether the link hook must run exactly once. That holds for the native rows and for the
    // abstract one, which is treated like a native method.
    bool dyno;
  } rows[] = {
      {ACC_PUBLIC, 0, false, inv_java, false},
      {ACC_SYNCHRONIZED, 0, false, inv_sync, false},
      {ACC_PUBLIC, 2, false, inv_catch, false},
      {ACC_SYNCHRONIZED, 1, false, inv_sync_catch, false},
      {ACC_NATIVE | ACC_SYNCHRONIZED, 0, true, inv_jni_sync, true},
      {ACC_NATIVE, 0, false, inv_jni, true},
      {ACC_NATIVE, 0, true, inv_custom, true},
      {ACC_ABSTRACT, 0, false, inv_jni, true},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(::testing::Message() << "access " << row.access << " handlers " << row.handlers);
    g_custom = row.custom ? reinterpret_cast<void *>(inv_custom) : nullptr;
    g_dyno_calls = 0;
    MethodBlock mb{};
    mb.access = row.access | ACC_COMPILED;
    mb.exception_table_length = row.handlers;
    // MBJ_LEVEL4 is set along with the compiled bit to show that only MBJ_COMPILED is cleared.
    mb.jit_flags = MBJ_COMPILED | MBJ_LEVEL4;
    mb.compiled_entry = reinterpret_cast<void *>(0x7777);
    mb.invoker = reinterpret_cast<void *>(0x8888);
    cc_info r;
    add(&r, 0x4000, 0x40ff, &mb);
    cc_info *list[] = {&r};
    deregister_committed_code(list, 1);
    EXPECT_EQ(mb.access, row.access);
    EXPECT_EQ(mb.jit_flags, MBJ_LEVEL4);
    EXPECT_EQ(mb.compiled_entry, static_cast<void *>(invokerFromJIT_entry));
    EXPECT_EQ(mb.invoker, reinterpret_cast<void *>(row.expect));
    EXPECT_EQ(g_dyno_calls, row.dyno ? 1 : 0);
    EXPECT_EQ(search_committed_code0(reinterpret_cast<void *>(0x4010)), nullptr);
    // The only record is gone, so the tree is empty again and the next row can reuse the same
    // address range.
    EXPECT_EQ(avl_tree_root, nullptr);
  }
  // The hooks are process-wide, so these fakes are taken out before other tests run.
  vamo_dynoLink = nullptr;
  vamo_mmijGetCustomSelectInvoker = nullptr;
}

// All three records share one method. If removing the invalid or the empty record reset that
// method, the access, flag and entry checks below would fail, although both records must still
// leave the tree.
TEST_F(Registry, InvalidOrEmptyRecordsLeaveTheTreeButNotTheirMethod) {
  MethodBlock mb{};
  mb.access = ACC_COMPILED;
  mb.jit_flags = MBJ_COMPILED;
  mb.compiled_entry = reinterpret_cast<void *>(0x7777);
  cc_info invalid, empty, kept;
  add(&invalid, 0x1000, 0x10ff, &mb);
  // A record whose start equals its end counts as empty.
  add(&empty, 0x2000, 0x2000, &mb);
  add(&kept, 0x3000, 0x30ff, &mb);
  // Marking for delayed free makes the record invalid but does not unlink it, so lookups find it
  // until it is deregistered.
  set_cc_delayed_free(&invalid);
  EXPECT_EQ(check_cc_valid(&invalid), 0);
  EXPECT_EQ(check_cc_valid(&kept), 1);
  EXPECT_EQ(search_committed_code0(reinterpret_cast<void *>(0x1010)), &invalid);  // still found
  // Null slots are skipped but still count towards the length, hence 4 for two records.
  cc_info *list[] = {nullptr, &invalid, nullptr, &empty};
  deregister_committed_code(list, 4);
  EXPECT_EQ(mb.access, ACC_COMPILED);
  EXPECT_EQ(mb.jit_flags, MBJ_COMPILED);
  EXPECT_EQ(mb.compiled_entry, reinterpret_cast<void *>(0x7777));
  EXPECT_EQ(search_committed_code0(reinterpret_cast<void *>(0x1010)), nullptr);
  EXPECT_EQ(search_committed_code0(reinterpret_cast<void *>(0x2000)), nullptr);
  EXPECT_EQ(avl_tree_root, &kept);
  // Nothing at all for a null array or a non-positive count.
  deregister_committed_code(nullptr, 3);
  cc_info *one[] = {&kept};
  // The array holds a valid record, so only the count keeps it from being removed.
  deregister_committed_code(one, 0);
  deregister_committed_code(one, -2);
  EXPECT_EQ(avl_tree_root, &kept);
  EXPECT_EQ(cc_locks.state, 0u);
  EXPECT_EQ(cc_locks.write_depth, 0u);
  EXPECT_EQ(cc_locks.owner, 0u);
}

// ---- Walks and marking ----

int collect(cc_info *r, int, void *arg) {
  // The walk passes arg through untouched, so it must be the vector the test handed over. The
  // depth argument is ignored.
  static_cast<std::vector<cc_info *> *>(arg)->push_back(r);
  return 0;
}

TEST_F(Registry, WalksAndTheirFilters) {
  cc_info r[4];
  for (int i = 0; i < 4; i++) add(&r[i], 0x1000 * (i + 1), 0x1000 * (i + 1) + 0xff);
  // r[2] stays in the tree but is invalid. It separates the plain walks, which report it, from the
  // external ones, which leave it out.
  set_cc_delayed_free(&r[2]);
  std::vector<cc_info *> all, valid;
  walk_committed_code(collect, &all, nullptr);
  walk_committed_code_external(collect, &valid, nullptr);
  EXPECT_EQ(all, (std::vector<cc_info *>{&r[0], &r[1], &r[2], &r[3]}));
  EXPECT_EQ(valid, (std::vector<cc_info *>{&r[0], &r[1], &r[3]}));
  // The assumed_lock walks rely on their caller to hold the lock, so the test takes it around
  // both.
  jit_cc_write_lock();
  all.clear();
  valid.clear();
  // The result is the tree height, not the number of visits. Four ascending inserts put r[1] at
  // the root with r[0] and r[2] below it and r[3] under r[2], which is 3 levels. The external walk
  // also answers 3, because the skipped node still has its place in the tree.
  EXPECT_EQ(walk_committed_code_assumed_lock(collect, &all, nullptr), 3);
  EXPECT_EQ(walk_committed_code_assumed_lock_external(collect, &valid, nullptr), 3);
  jit_cc_write_unlock();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(valid.size(), 3u);
  avl_tree_root = nullptr;
  EXPECT_EQ(walk_committed_code_assumed_lock(collect, &all, nullptr), 0);
}

TEST_F(Registry, MarkAndListUnmarked) {
  cc_info r[5];
  for (int i = 0; i < 5; i++) add(&r[i], 0x1000 * (i + 1), 0x1000 * (i + 1) + 0xff);
  r[1].flags |= CC_MARKED;  // left over from an earlier round
  set_cc_delayed_free(&r[4]);
  unmark_committed_code();
  EXPECT_EQ(r[1].flags & CC_MARKED, 0u);
  // 0x2080 is in 0x2000 to 0x20ff, so r[1] is marked. The next address belongs to no record and
  // must be harmless.
  mark_committed_code_by_pc(reinterpret_cast<void *>(0x2080));  // r[1]
  mark_committed_code_by_pc(reinterpret_cast<void *>(0x90000)); // nothing
  EXPECT_NE(r[1].flags & CC_MARKED, 0u);
  cc_info *list = list_unmarked_committed_code();
  std::vector<cc_info *> seen;
  for (cc_info *c = list; c; c = get_unmarked_cc_next(c)) seen.push_back(c);
  // r[1] is left out because it is marked and r[4] because it is invalid.
  EXPECT_EQ(seen, (std::vector<cc_info *>{&r[3], &r[2], &r[0]}));  // highest start first
}

// ---- Dump line ----

TEST_F(Registry, DumpLines) {
  ClassBlock cb{};
  cb.name = "java/lang/String";
  MethodBlock mb{};
  mb.clazz = &cb;
  mb.name = "indexOf";
  mb.signature = "(II)I";
  cc_info r{};
  r.mb = &mb;
  r.start = 0x10000;
  // The end is inclusive, so the size is 0x1037f - 0x10000 + 1 = 0x380 = 896 bytes, the value
  // passed to the dump below.
  r.end = 0x1037f;
  r.count = 2;
  char buf[CC_DUMP_LINE_MAX];
  struct {
    // Selects the letter in the line: B for 0, L for -1, R for 1, and a question mark for a value
    // outside that range. The 3 behind it is the depth argument.
    int balance;
    const char *line;
  } cases[] = {
      {0, "[B3]0x10000-0x1037f (size=896 bytes, cnt=2) java/lang/String.indexOf(II)I"},
      {-1, "[L3]0x10000-0x1037f (size=896 bytes, cnt=2) java/lang/String.indexOf(II)I"},
      {1, "[R3]0x10000-0x1037f (size=896 bytes, cnt=2) java/lang/String.indexOf(II)I"},
      {2, "[?3]0x10000-0x1037f (size=896 bytes, cnt=2) java/lang/String.indexOf(II)I"},
  };
  for (const auto &c : cases) {
    r.balance = c.balance;
    int n = dump_cc_info(buf, &r, 3, 896);
    EXPECT_STREQ(buf, c.line);
    // The result is the text length without the terminating null.
    EXPECT_EQ(n, static_cast<int>(strlen(c.line)));
  }
}

TEST_F(Registry, DumpLineIsBounded) {
  // Longer than the line limit on its own, so the output has to be cut.
  std::string longname(3000, 'x');
  ClassBlock cb{};
  cb.name = longname.c_str();
  MethodBlock mb{};
  mb.clazz = &cb;
  mb.name = "m";
  mb.signature = "()V";
  cc_info r{};
  r.mb = &mb;
  // 64 extra bytes filled with a marker follow the permitted size, so a write past the limit shows
  // up without leaving the vector.
  std::vector<char> buf(CC_DUMP_LINE_MAX + 64, '#');
  int n = dump_cc_info(buf.data(), &r, 0, 0);
  EXPECT_EQ(n, CC_DUMP_LINE_MAX - 1);
  EXPECT_EQ(strlen(buf.data()), static_cast<size_t>(CC_DUMP_LINE_MAX - 1));
  // The terminator takes index CC_DUMP_LINE_MAX - 1. This is the first byte beyond the limit and
  // must still hold the marker.
  EXPECT_EQ(buf[CC_DUMP_LINE_MAX], '#');
}

}  // namespace
