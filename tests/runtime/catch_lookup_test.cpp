// Catch frames and monitor depths at run time, and the unwinding helpers of exception dispatch, on
// hand-built tables with a recording fake of the VM's callbacks: the try region of a pc, the
// handler that catches a class (resolved, unresolved, compile-time answers), the monitor depth at a
// pc, the exits of a frame's monitors, the VM's release and cachability entries, and the copy of
// an unwound frame's saved registers by the save-slot rule of compiled frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "bbattr.h"
#include "cp2imf_tables.h"
#include "host/options.h"
#include "host/pipeline.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "raise_context.h"
#include "runtime/catch_lookup.h"
#include "runtime/exception_dispatch.h"
#include "runtime/trap_handler.h"
#include "tests/support/save_area_cases.h"
#include "vmrecords.h"

namespace {

// ---- A recording fake of the VM ------------------------------------------------------------------

struct FakeVm {
  std::vector<void *> exits;        // objects, in exit order
  void *failing_exit = nullptr;     // the exit of this object raises
  void *exit_error = nullptr;       // ... this object
  std::vector<std::string> matches; // vamo_COEMatch class names
  int resolutions = 0;
  ClassBlock *resolve_to = nullptr; // null: the resolution fails with resolve_error pending
  void *resolve_error = nullptr;
  std::vector<std::pair<ClassBlock *, ClassBlock *>> subclasses;  // (sub, super) pairs
};
FakeVm vm;

int fake_exit(void *ee, void *object) {
  vm.exits.push_back(object);
  if (object == vm.failing_exit) {
    static_cast<ExecEnv *>(ee)->pending_object = vm.exit_error;
    static_cast<ExecEnv *>(ee)->pending_exception = 1;
  }
  return 0;
}
void fake_match(void *, const char *name) { vm.matches.push_back(name ? name : "(null)"); }
int fake_resolve(void *, int index, void *ee, uint32_t, int);
int fake_subclass(void *sub, void *super, void *) {
  for (auto &p : vm.subclasses)
    if (p.first == sub && p.second == super) return 1;
  return 0;
}

// Classes and objects of the fake: a class block, its method table, one instance.
struct FakeClass {
  ClassBlock cb{};
  MethodTable table{};
  ObjectHeader object{};
  explicit FakeClass(const char *name) {
    cb.name = name;
    table.clazz = &cb;
    object.methodtable = &table;
  }
};
FakeClass thrown("X"), sub_thrown("SubX"), other("Other"), error_class("java/lang/NoClassDefFoundError");

// A constant pool of four entries with its tag bytes and owner (three words below it).
struct FakePool {
  uint64_t words[3 + 4] = {};
  uint8_t tags[4] = {};
  uint64_t *cp() { return words + 3; }
  FakePool() { cp()[0] = reinterpret_cast<uint64_t>(tags); }
  void resolved(int index, ClassBlock *cb) {
    tags[index] = CONSTANT_Class | CP_RESOLVED;
    cp()[index] = reinterpret_cast<uint64_t>(cb);
  }
  void unresolved(int index) { tags[index] = CONSTANT_Class; }
};

FakePool *resolving_pool;
int fake_resolve(void *, int index, void *ee, uint32_t, int) {
  vm.resolutions++;
  if (vm.resolve_to) {
    resolving_pool->resolved(index, vm.resolve_to);
    return 1;
  }
  static_cast<ExecEnv *>(ee)->pending_object = vm.resolve_error;
  static_cast<ExecEnv *>(ee)->pending_exception = 1;
  return 0;
}

class CatchLookup : public ::testing::Test {
 protected:
  ExecEnv ee{};
  void SetUp() override {
    vm = FakeVm{};
    vamo_monitorExit2 = fake_exit;
    vamo_COEMatch = fake_match;
    vamo_ResolveClassConstantFromClass2 = fake_resolve;
    vamo_is_subclass_of = fake_subclass;
  }
};

// ---- Tables -----------------------------------------------------------------------------------------

// A catch-frame record with its try-region table and slots, as compiled code leaves it.
struct CatchTables {
  std::vector<uint8_t> block;
  ehandler_entry record{};
  std::vector<std::vector<CatchRecordT>> entries;
  CatchTables(const std::vector<RegionEntryT> &regions, std::vector<std::vector<CatchRecordT>> slots)
      : entries(std::move(slots)) {
    const size_t n = regions.size();
    block.resize(sizeof(TryRegionTable) + sizeof(RegionEntryT) * n + sizeof(CatchFrameT) * entries.size());
    auto *t = reinterpret_cast<TryRegionTable *>(block.data());
    t->count = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; i++) t->entry[i] = regions[i];
    auto *frames = reinterpret_cast<CatchFrameT *>(&t->entry[n]);
    for (size_t i = 0; i < entries.size(); i++) {
      frames[i].count = static_cast<int32_t>(entries[i].size());
      frames[i].records = entries[i].data();
    }
    record.pointer = reinterpret_cast<uint64_t>(block.data());
  }
};

CatchRecordT entry(uint64_t handler, FakePool *pool, uint16_t index, uint64_t depth = 0, uint16_t needs = 1) {
  return CatchRecordT{depth, handler, pool ? reinterpret_cast<uint64_t>(pool->cp()) : 0, index, needs, 0};
}

TEST_F(CatchLookup, TryIdOfAPc) {
  CatchTables t({{2, 0, 0x100, 0x200}, {0, 0, 0x150, 0x180}, {1, 0, 0x300, 0x400}}, {{}, {}, {}});
  const struct {
    uint64_t pc;
    int32_t id;
  } rows[] = {{0x100, 2}, {0x160, 2}, {0x1ff, 2}, {0x200, -1}, {0x300, 1}, {0x3fc, 1}, {0x400, -1}, {0x50, -1}};
  for (const auto &r : rows) EXPECT_EQ(getTryID(r.pc, &t.record), r.id) << std::hex << r.pc;
  CatchTables empty({}, {});
  EXPECT_EQ(getTryID(0x100, &empty.record), -1);
  EXPECT_EQ(getTryID(0x100, nullptr), -1);
}

TEST_F(CatchLookup, FirstMatchingHandlerInOrder) {
  FakePool pool;
  pool.resolved(1, &thrown.cb);
  pool.resolved(2, &other.cb);
  vm.subclasses = {{&sub_thrown.cb, &thrown.cb}};
  CatchTables t({{0, 0, 0x100, 0x200}, {1, 0, 0x200, 0x300}},
                {{entry(0xa000, &pool, 2, 1, 1), entry(0xb000, &pool, 1, 2, 0), entry(0xc000, nullptr, 0, 3, 1)}, {}});
  const struct {
    ClassBlock *cls;
    uint64_t handler, depth;
    uint32_t needs;
  } rows[] = {{&thrown.cb, 0xb000, 2, 0}, {&sub_thrown.cb, 0xb000, 2, 0}, {&other.cb, 0xa000, 1, 1},
              {&error_class.cb, 0xc000, 3, 1}};
  for (const auto &r : rows) {
    uint32_t needs = 99;
    uint64_t depth = 99;
    EXPECT_EQ(testCatcher(&ee, 0, &t.record, 0, r.cls, &needs, &depth), r.handler) << r.cls->name;
    EXPECT_EQ(depth, r.depth);
    EXPECT_EQ(needs, r.needs);
  }
  uint32_t needs = 0;
  uint64_t depth = 0;
  EXPECT_EQ(testCatcher(&ee, 1, &t.record, 0, &thrown.cb, &needs, &depth), CATCH_NONE);   // no entries
  EXPECT_EQ(testCatcher(&ee, -1, &t.record, 0, &thrown.cb, &needs, &depth), CATCH_NONE);  // no region
  EXPECT_EQ(vm.resolutions, 0);
}

// An unresolved catch class is resolved with the pending exception kept; a failure stops the
// search with the loading error pending.
TEST_F(CatchLookup, LazyResolutionKeepsThePendingException) {
  FakePool pool;
  pool.unresolved(1);
  resolving_pool = &pool;
  CatchTables t({{0, 0, 0x100, 0x200}}, {{entry(0xa000, &pool, 1), entry(0xc000, nullptr, 0)}});
  uint32_t needs = 0;
  uint64_t depth = 0;
  ee.pending_exception = 1;
  ee.pending_object = &thrown.object;
  vm.resolve_to = &thrown.cb;
  EXPECT_EQ(testCatcher(&ee, 0, &t.record, 0, &thrown.cb, &needs, &depth), 0xa000u);
  EXPECT_EQ(vm.resolutions, 1);
  EXPECT_EQ(ee.pending_exception, 1);
  EXPECT_EQ(ee.pending_object, &thrown.object);
  EXPECT_EQ(vm.matches, std::vector<std::string>{"X"});
  // Resolved for good: no second resolution.
  EXPECT_EQ(testCatcher(&ee, 0, &t.record, 0, &thrown.cb, &needs, &depth), 0xa000u);
  EXPECT_EQ(vm.resolutions, 1);

  FakePool failing;
  failing.unresolved(1);
  resolving_pool = &failing;
  CatchTables f({{0, 0, 0x100, 0x200}}, {{entry(0xa000, &failing, 1), entry(0xc000, nullptr, 0)}});
  vm.resolve_to = nullptr;
  vm.resolve_error = &error_class.object;
  EXPECT_EQ(testCatcher(&ee, 0, &f.record, 0, &thrown.cb, &needs, &depth), CATCH_NONE);
  EXPECT_EQ(ee.pending_exception, 1);
  EXPECT_EQ(ee.pending_object, &error_class.object);
}

// While compiling, the record's word at 8 is the slot array itself; what cannot be known is -1.
TEST_F(CatchLookup, CompileTimeAnswers) {
  FakePool pool;
  pool.resolved(1, &thrown.cb);
  pool.unresolved(2);
  std::vector<CatchRecordT> resolved = {entry(3, &pool, 1)}, unresolved = {entry(4, &pool, 2)};
  CatchFrameT slots[2] = {{1, 0, resolved.data()}, {1, 0, unresolved.data()}};
  ehandler_entry record{};
  record.pointer = reinterpret_cast<uint64_t>(slots);
  ee.exec_mode = EXEC_COMPILING;
  vm.subclasses = {{&sub_thrown.cb, &thrown.cb}};
  uint32_t needs = 0;
  uint64_t depth = 0;
  EXPECT_EQ(testCatcher(&ee, 0, &record, 0, &thrown.cb, &needs, &depth), 3u);
  EXPECT_EQ(testCatcher(&ee, 0, &record, 0, &sub_thrown.cb, &needs, &depth), 3u);
  EXPECT_EQ(testCatcher(&ee, 0, &record, 0, &other.cb, &needs, &depth), CATCH_UNDECIDED);
  EXPECT_EQ(testCatcher(&ee, 1, &record, 0, &thrown.cb, &needs, &depth), CATCH_UNDECIDED);  // unresolved
  EXPECT_EQ(testCatcher(&ee, -1, &record, 0, &thrown.cb, &needs, &depth), CATCH_UNDECIDED);
  EXPECT_EQ(vm.resolutions, 0);
  // Flag 0: a catch class below the thrown class might catch a subclass instance.
  pool.resolved(1, &sub_thrown.cb);
  EXPECT_EQ(testCatcher(&ee, 0, &record, 0, &thrown.cb, &needs, &depth), CATCH_UNDECIDED);
  EXPECT_EQ(testCatcher(&ee, 0, &record, 1, &thrown.cb, &needs, &depth), CATCH_UNDECIDED);  // none: -1 too
}

// ---- Monitors ----------------------------------------------------------------------------------------

struct SyncTable {
  std::vector<uint8_t> block;
  cc_info record{};
  explicit SyncTable(const std::vector<RegionEntryT> &regions) {
    block.resize(sizeof(SyncDepthRegionTable) + sizeof(RegionEntryT) * regions.size());
    auto *t = reinterpret_cast<SyncDepthRegionTable *>(block.data());
    t->count = static_cast<uint32_t>(regions.size());
    for (size_t i = 0; i < regions.size(); i++) t->entry[i] = regions[i];
    record.sync_depth = t;
  }
};

TEST_F(CatchLookup, SyncDepthOfAPc) {
  SyncTable s({{1, 0, 0x100, 0x400}, {3, 0, 0x200, 0x300}});
  EXPECT_EQ(getSyncDepth(0x100, &s.record, 1), 1u);
  EXPECT_EQ(getSyncDepth(0x250, &s.record, 1), 1u);  // table order: the first region that holds it
  EXPECT_EQ(getSyncDepth(0x400, &s.record, 1), 0u);  // the raising frame: end is outside
  EXPECT_EQ(getSyncDepth(0x400, &s.record, 0), 1u);  // a return address just past the region
  EXPECT_EQ(getSyncDepth(0x500, &s.record, 0), 0u);
  cc_info none{};
  EXPECT_EQ(getSyncDepth(0x100, &none, 1), 0u);
}

// A frame with three nested monitors unwound to a handler at depth 1 exits levels 3 and 2,
// innermost first; a failing exit leaves its exception pending and the others still run.
TEST_F(CatchLookup, ReleasesInnermostFirstDownToTheTarget) {
  SyncTable s({{3, 0, 0x100, 0x200}});
  uint64_t frame[8] = {};
  const uint64_t base = reinterpret_cast<uint64_t>(&frame[8]);  // F - 16
  void *objects[4] = {nullptr, &thrown.object, &sub_thrown.object, &other.object};
  for (int level = 1; level <= 3; level++) frame[8 - level] = reinterpret_cast<uint64_t>(objects[level]);
  ee.pending_exception = 1;
  ee.pending_object = &thrown.object;
  EXPECT_EQ(release_nested_sync_on_a_frame(&ee, base, 0x150, &s.record, 1, 1), 1);
  EXPECT_EQ(vm.exits, (std::vector<void *>{objects[3], objects[2]}));
  EXPECT_EQ(ee.pending_exception, 1);
  EXPECT_EQ(ee.pending_object, &thrown.object);
  // Release_monitor looks at pc - 4 in the raising frame: the region's end is still inside.
  vm.exits.clear();
  EXPECT_EQ(Release_monitor(&ee, base + 16, nullptr, 0x200, &s.record, 0, 1), 1);
  EXPECT_EQ(vm.exits.size(), 3u);
  EXPECT_EQ(Release_monitor(&ee, base + 16, nullptr, 0x200, nullptr, 0, 1), 1);  // no record
  // A failing exit in the middle.
  vm.exits.clear();
  vm.failing_exit = objects[2];
  vm.exit_error = &error_class.object;
  EXPECT_EQ(release_nested_sync_on_a_frame(&ee, base, 0x150, &s.record, 0, 1), 0);
  EXPECT_EQ(vm.exits, (std::vector<void *>{objects[3], objects[2], objects[1]}));
  EXPECT_EQ(ee.pending_exception, 1);
  EXPECT_EQ(ee.pending_object, &error_class.object);
}

// With lock coarsening off, monitor regions nest like the inlined methods: a synchronized method
// with an inlined synchronized callee holds depth 2 at a site inside the callee, found in the
// call-site table for a caller frame and in the exception-site table for the raising frame.
TEST_F(CatchLookup, WithoutLockCoarseningTheInlinedFramesGiveTheDepth) {
  MethodBlock method{}, callee{};
  method.access = ACC_SYNCHRONIZED;
  sfs_entry root{&method, nullptr, 0, 0, 0}, inner{&callee, &root, 1, SFS_SYNCHRONIZED, 0};
  constexpr uint64_t kStart = 0x10000;
  rt::HandTable calls(1, 1, {5}, {&inner}), raises(1, 1, {9}, {&inner});
  cc_info record{};
  record.start = kStart;
  record.mb = &method;
  record.cp2imf = const_cast<void *>(calls.data());
  record.exc_cp2imf = const_cast<void *>(raises.data());
  uint64_t frame[8] = {};
  const uint64_t base = reinterpret_cast<uint64_t>(&frame[8]);
  frame[7] = reinterpret_cast<uint64_t>(&thrown.object);  // level 1
  frame[6] = reinterpret_cast<uint64_t>(&other.object);   // level 2
  const uint8_t was = optionsSet[0];
  if (!vamo_malloc) vamo_malloc = malloc;  // the option store's memory
  addOption("NCOARSENLOCKS", 13);
  const struct {
    uint64_t pc;
    int first;
    std::vector<void *> exits;
  } rows[] = {
      {kStart + 4 * 5, 0, {&other.object, &thrown.object}},  // the call site in the callee
      {kStart + 4 * 9, 1, {&other.object, &thrown.object}},  // the exception site in the callee
      {kStart + 4 * 9, 0, {&thrown.object}},                 // no call site there: the method's own
      {0, 0, {}},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.pc);
    vm.exits.clear();
    EXPECT_EQ(release_nested_sync_on_a_frame(&ee, base, r.pc, &record, 0, r.first), 1);
    EXPECT_EQ(vm.exits, r.exits);
  }
  optionsSet[0] = was;
}

TEST_F(CatchLookup, MonitorExitCheckKeepsThePendingState) {
  ee.pending_exception = 0;
  ee.pending_object = &thrown.object;
  EXPECT_EQ(monitorExit_Check(&other.object, &ee), 1);
  EXPECT_EQ(ee.pending_exception, 0);  // the saved byte comes back
  EXPECT_EQ(ee.pending_object, &thrown.object);
  EXPECT_EQ(vm.matches, std::vector<std::string>{"X"});
  vm.failing_exit = &other.object;
  vm.exit_error = &error_class.object;
  EXPECT_EQ(monitorExit_Check(&other.object, &ee), 0);
  EXPECT_EQ(ee.pending_exception, 1);
  EXPECT_EQ(ee.pending_object, &error_class.object);
}

TEST_F(CatchLookup, ReleaseEntriesOfTheVm) {
  uint64_t frame[8] = {};
  const uint64_t base = reinterpret_cast<uint64_t>(&frame[8]);
  void *objects[5] = {nullptr, &thrown.object, &sub_thrown.object, &other.object, &error_class.object};
  for (int level = 1; level <= 4; level++) frame[8 - level] = reinterpret_cast<uint64_t>(objects[level]);
  release_nested_sync_on_a_frame2(&ee, base, 4, 2);
  EXPECT_EQ(vm.exits, (std::vector<void *>{objects[4], objects[3]}));

  struct Node {
    Node *next;
    void *object;
  };
  const struct {
    int keep;
    size_t exits;
    int head_after;  // index of the node left in the head cell
  } rows[] = {{0, 4, 4}, {1, 3, 3}, {3, 1, 1}, {4, 0, 0}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.keep);
    Node nodes[6];
    for (int i = 0; i < 6; i++) nodes[i] = {i < 5 ? &nodes[i + 1] : nullptr, objects[i % 5]};
    void *head = &nodes[0];
    vm.exits.clear();
    release_nested_sync_on_synclist(&ee, &head, &nodes[4], nullptr, r.keep);
    EXPECT_EQ(vm.exits.size(), r.exits);
    for (size_t i = 0; i < vm.exits.size(); i++) EXPECT_EQ(vm.exits[i], nodes[i].object);
    EXPECT_EQ(head, &nodes[r.head_after]);
  }
}

TEST_F(CatchLookup, Cachability) {
  FakeClass member_class("M");
  FieldBlock fb{};  // a member block: its word 0 is its class
  fb.clazz = &member_class.cb;
  vm.subclasses = {{&sub_thrown.cb, &thrown.cb}};
  const struct {
    const char *what;
    void *cached;
    void *object;
    ClassBlock *aastore;
    int expected;
  } rows[] = {
      {"nothing cached", nullptr, &thrown.object, nullptr, 1},
      {"the object itself", &thrown.object, &thrown.object, nullptr, 1},
      {"no object", &thrown.object, nullptr, nullptr, 0},
      {"the cached class's aastore cache", &thrown.object, &other.object, &other.cb, 1},
      {"a subclass instance", &thrown.object, &sub_thrown.object, nullptr, 1},
      {"an unrelated instance", &thrown.object, &other.object, nullptr, 0},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.what);
    member_class.cb.cachability = r.cached;
    thrown.cb.aastore_cache = r.aastore;
    EXPECT_EQ(testCachability(&ee, &fb, r.object), r.expected);
  }
  thrown.cb.aastore_cache = nullptr;
}

// ---- Saved registers of unwound frames -------------------------------------------------------------

// Values in the save slots of a frame by the writer's rule (every fk from the lowest saved FPR up
// has a slot; the GPR slots follow, one per saved register): the reader copies exactly the saved
// registers back, for every mask row the prologue tests use.
TEST(UnwindRegisters, SaveSlotRuleForEveryMaskRow) {
  for (const SaveAreaCase &c : kSaveAreaCases) {
    SCOPED_TRACE(c.name);
    cc_info record{};
    record.frame_word0 = 512;
    record.frame_word1 = 256;  // the save area at F - 256
    record.gpr_mask = c.gpr_save;
    record.fpr_mask = c.fpr_save;
    record.n_gpr = static_cast<uint8_t>(save_case_ngpr(c));
    record.n_fpr = static_cast<uint8_t>(save_case_nfpr(c));
    uint64_t stack[96] = {};
    const uint64_t fp = reinterpret_cast<uint64_t>(&stack[64]);
    auto *save = reinterpret_cast<uint8_t *>(fp - 256);
    for (int k = 14; k < 32; k++) {
      const int fs = save_case_fpr_slot(c, k), gs = save_case_gpr_slot(c, k);
      if (fs >= 0) {
        const uint64_t v = 0xf000 + k;
        memcpy(save + fs, &v, 8);
      }
      if (gs >= 0) {
        const uint64_t v = 0x9000 + k;
        memcpy(save + gs, &v, 8);
      }
    }
    RaiseContextT context{};
    uint64_t mask = 0;
    restore_callee_saved_regs_to_context(nullptr, &record, fp, 0x1000, nullptr, &context, &mask);
    uint64_t expected_mask = 0;
    for (int k = 18; k < 32; k++) {
      const bool saved = c.gpr_save & (1u << k);
      EXPECT_EQ(context.gpr[k - 18], saved ? 0x9000u + k : 0u) << "r" << k;
      if (saved) expected_mask |= restore_mask_gpr(k);
    }
    for (int k = 14; k < 32; k++) {
      const bool saved = c.fpr_save & (1u << k);
      EXPECT_EQ(context.fpr[k - 14], saved ? 0xf000u + k : 0u) << "f" << k;
      if (saved) expected_mask |= restore_mask_fpr(k);
    }
    EXPECT_EQ(mask, expected_mask);

    // The same into a signal context's register area.
    TrapRegs regs{};
    mask = 0;
    restore_callee_saved_regs_to_context(nullptr, &record, fp, 0x1000, &regs, nullptr, &mask);
    EXPECT_EQ(mask, expected_mask);
    for (int k = 18; k < 32; k++) EXPECT_EQ(regs.gpr[k], context.gpr[k - 18]);
    for (int k = 14; k < 32; k++) EXPECT_EQ(regs.fpr[k], context.fpr[k - 14]);
  }
}

// A shrink-wrap entry at the pc chooses which registers to copy (never their slots); a pc outside
// every entry uses the method-wide masks; a frameless method has nothing saved.
TEST(UnwindRegisters, ShrinkWrapEntriesChooseTheRegisters) {
  struct Entry {
    uint32_t gprs, fprs;
    uint64_t start, end;
  };
  const SaveAreaCase &c = kSaveAreaCases[7];  // r20 r25 f22 f30
  Entry entries[2] = {{1u << 25, 0, 0x1000, 0x1100}, {0, 1u << 30, 0x1200, 0x1300}};
  cc_info record{};
  record.frame_word0 = 512;
  record.frame_word1 = 256;
  record.gpr_mask = c.gpr_save;
  record.fpr_mask = c.fpr_save;
  record.n_gpr = 2;
  record.n_fpr = 10;
  record.n_csr = 2;
  record.csr_entries = reinterpret_cast<ShrinkWrapEntry *>(entries);
  uint64_t stack[96];
  for (int i = 0; i < 96; i++) stack[i] = 0x5000 + uint64_t(i);
  const uint64_t fp = reinterpret_cast<uint64_t>(&stack[64]);
  const uint64_t slot0 = 64 - 32;  // stack index of the save area's first slot
  const struct {
    uint64_t pc, mask;
  } rows[] = {
      {0x1000, restore_mask_gpr(25)},
      {0x10fc, restore_mask_gpr(25)},
      {0x1250, restore_mask_fpr(30)},
      {0x1100, restore_mask_gpr(20) | restore_mask_gpr(25) | restore_mask_fpr(22) | restore_mask_fpr(30)},
      {0x2000, restore_mask_gpr(20) | restore_mask_gpr(25) | restore_mask_fpr(22) | restore_mask_fpr(30)},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.pc);
    RaiseContextT context{};
    uint64_t mask = 0;
    restore_callee_saved_regs_to_context(nullptr, &record, fp, r.pc, nullptr, &context, &mask);
    EXPECT_EQ(mask, r.mask);
    // f22 has slot 0, f30 slot 8, r20 slot 10, r25 slot 11.
    if (mask & restore_mask_fpr(30)) { EXPECT_EQ(context.fpr[30 - 14], stack[slot0 + 8]); }
    if (mask & restore_mask_gpr(25)) { EXPECT_EQ(context.gpr[25 - 18], stack[slot0 + 11]); }
    if (mask & restore_mask_gpr(20)) { EXPECT_EQ(context.gpr[20 - 18], stack[slot0 + 10]); }
    if (mask & restore_mask_fpr(22)) { EXPECT_EQ(context.fpr[22 - 14], stack[slot0 + 0]); }
  }
  record.code_flags = CCI_CODE_NO_FRAME;
  RaiseContextT context{};
  uint64_t mask = 0;
  restore_callee_saved_regs_to_context(nullptr, &record, fp, 0x2000, nullptr, &context, &mask);
  EXPECT_EQ(mask, 0u);
}

}  // namespace
