// The class-load and class-free hooks and the method set-up they drive.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/class_hooks.h"
#include "host/compile_stages.h"
#include "host/method_setup.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// One recorded call of the AddClass stage, with its arguments in the order they were passed, so a
// test can check what a hook hands on.
struct AddCall {
  ClassBlock *cb;
  int a, b, check_status, binclass_held;
};
std::vector<AddCall> g_added;
std::vector<ClassBlock *> g_deleted, g_revoked;

// Records the call and returns 0 without making a hierarchy record. That is why the tests that
// need a class with a record set its cha field by hand.
int recording_add(ClassBlock *cb, int a, int b, int check_status, int binclass_held) {
  g_added.push_back({cb, a, b, check_status, binclass_held});
  return 0;
}
void recording_delete(ClassBlock *cb) { g_deleted.push_back(cb); }
void recording_revoke(ClassBlock *cb) { g_revoked.push_back(cb); }

// Runs the hooks with three compile stages replaced by recorders, so each test sees which stages
// were called and for which class. The recorders append to file-wide vectors, and SetUp empties
// these and zeroes num because both outlive a single test.
class ClassHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    g_added.clear();
    g_deleted.clear();
    g_revoked.clear();
    jit_compile_stages.AddClass = recording_add;
    jit_compile_stages.DeleteClass = recording_delete;
    jit_compile_stages.revoke_committed_codes = recording_revoke;
    num = 0;
  }
  void TearDown() override {
    cc_history_close();
    // The free-hook test points this at records on its own stack, so it must be cleared before the
    // next test could walk a dead list.
    picAnchor = nullptr;
  }
};

// Formats a pointer with %p to build the address text expected in the history lines.
std::string hex(const void *p) {
  char b[40];
  snprintf(b, sizeof b, "%p", p);
  return b;
}

TEST_F(ClassHooks, LoadingHistoryMarksTheStartUpScan) {
  cc_set_options("LOADING");
  cc_history_open();
  ClassBlock *a = cc_class("p/A", 0);
  a->access = 0x21;
  ClassBlock *b = cc_class("p/B", 0);
  ClassBlock *anonymous = cc_class("x", 0);
  anonymous->name = nullptr;
  EXPECT_EQ(_vamo_InitializeForCompiler(a, 1, 1), 0);
  EXPECT_EQ(vamo_InitializeForCompiler(anonymous), 0);
  EXPECT_EQ(vamo_InitializeForCompiler(b), 0);
  EXPECT_EQ(num, 3u);
  // The bracketed number is the value of num before the call. Class a gets 0, the nameless class
  // uses up 1 without writing a line, and b therefore gets 2. The star appears only for a, which
  // went through the three-argument entry with both flags set.
  EXPECT_EQ(cc_history(), "Resolving " + hex(a) + " [p/A]* [    0] 0021/0000\n" +
                              "Resolving " + hex(b) + " [p/B]  [    2] 0000/0000\n");
  ASSERT_EQ(g_added.size(), 3u);
  EXPECT_EQ(g_added[0].cb, a);
  EXPECT_EQ(g_added[0].a, 1);
  EXPECT_EQ(g_added[0].b, 0);
  EXPECT_EQ(g_added[0].check_status, 1);
  EXPECT_EQ(g_added[0].binclass_held, 1);
  EXPECT_EQ(g_added[2].check_status, 0);
  // RESOLVING selects by class too; other classes write nothing.
  cc_set_options("RESOLVING{p/B}{*}");
  // These are calls four and five, so a takes number 3 and b takes 4. The text that must be absent
  // is the line a would have written had it been selected.
  EXPECT_EQ(vamo_InitializeForCompiler(a), 0);
  EXPECT_EQ(vamo_InitializeForCompiler(b), 0);
  EXPECT_NE(cc_history().find("[p/B]  [    4]"), std::string::npos);
  EXPECT_EQ(cc_history().find("[p/A]  [    3]"), std::string::npos);
}

TEST_F(ClassHooks, EveryMethodGetsTheCompileGlueAndItsCountingInvoker) {
  cc_set_options("FORCE(5){C}{m3}");
  ClassBlock *cb = cc_class("C", 6);
  // Each row gives a method's access bits, its handler count and the invoker expected afterwards;
  // null means the invoker must stay as it was. The synchronized bit and a nonzero handler count
  // together choose among four invokers, so one handler and three handlers count alike.
  struct Row {
    uint16_t access;
    uint16_t handlers;
    const char *name;
    void *invoker;
  } rows[] = {
      {ACC_STATIC, 0, "m0", cc_invoker("vamo_SelectInvokeJavaMethod")},
      {ACC_SYNCHRONIZED, 0, "m1", cc_invoker("vamo_SelectInvokeSynchronizedJavaMethod")},
      {ACC_STATIC, 1, "m2", cc_invoker("vamo_SelectInvokeJavaMethodWithCatch")},
      {ACC_SYNCHRONIZED, 3, "m3", cc_invoker("vamo_SelectInvokeSynchronizedJavaMethodWithCatch")},
      {ACC_STATIC, 0, "<clinit>", nullptr},               // keeps the VM's invoker
      {ACC_NATIVE | ACC_STATIC, 0, "m5", nullptr},        // keeps its own
  };
  // The terse form of (JI)V: the argument codes, an end mark, then the return code.
  static const uint8_t terse_ji[] = {TERSE_LONG, TERSE_INT, TERSE_END, TERSE_VOID};
  void *vm_invoker = cc_invoker("vamo_invokeJavaMethod");
  // The fields start with stale values, so that a reset is distinguishable from a field that was
  // zero all along.
  for (int i = 0; i < 6; i++) {
    MethodBlock *mb = &cb->methods[i];
    mb->access = rows[i].access | ACC_COMPILED;
    mb->exception_table_length = rows[i].handlers;
    mb->name = rows[i].name;
    mb->invoker = vm_invoker;
    // Only m0 carries the refused flag. It must keep both its flags, while the other methods must
    // end with none.
    mb->jit_flags = i == 0 ? MBJ_REFUSED | MBJ_COMPILED : MBJ_COMPILED | MBJ_NO_XFER;
    mb->last_entry = mb;
    mb->recompile_requests = 9;
    mb->invocation_count = 500;
    mb->signature = "(JI)V";
    mb->terse_signature = terse_ji;
    // A long takes two argument slots and an int one, which makes 3 for a static method; the
    // receiver makes it 4 for the others.
    mb->args_size = (rows[i].access & ACC_STATIC) ? 3 : 4;
  }
  ClassBlock *miranda_cb = cb;
  MethodBlock miranda{};
  miranda.clazz = miranda_cb;
  miranda.name = "mi";
  miranda.signature = "()V";
  miranda.access = ACC_ABSTRACT | ACC_MIRANDA;
  // Miranda methods hang off their own array, apart from the class's declared methods, so set-up
  // has to visit both. This one must get the compile glue as its entry while its null invoker
  // stays null.
  cb->methods2 = &miranda;
  cb->n_methods2 = 1;

  testing::internal::CaptureStderr();
  EXPECT_EQ(vamo_InitializeForCompiler(cb), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "force MMI=5 {C}{m3}\n");
  for (int i = 0; i < 6; i++) {
    MethodBlock *mb = &cb->methods[i];
    EXPECT_EQ(mb->compiled_entry, static_cast<void *>(SelectInvokerFromJIT)) << i;
    EXPECT_EQ(mb->entry_copy, reinterpret_cast<uint64_t>(SelectInvokerFromJIT)) << i;
    EXPECT_EQ(mb->invoker, rows[i].invoker ? rows[i].invoker : vm_invoker) << i;
    EXPECT_FALSE(mb->access & ACC_COMPILED) << i;
    EXPECT_EQ(mb->last_entry, nullptr) << i;
    EXPECT_EQ(mb->recompile_requests, 0) << i;
    EXPECT_EQ(mb->jit_flags, i == 0 ? MBJ_REFUSED | MBJ_COMPILED : 0u) << i;
    EXPECT_EQ(mb->n_long_args, 1) << i;  // one long argument
    // The option names only m3, so that count drops from 500 to 5 and the others keep theirs.
    EXPECT_EQ(mb->invocation_count, i == 3 ? 5 : 500) << i;
  }
  EXPECT_EQ(miranda.compiled_entry, static_cast<void *>(SelectInvokerFromJIT));
  EXPECT_EQ(miranda.invoker, nullptr);
}

// A missing number counts as 0 and a negative one is raised to 0. The message shows the value in
// use, so -7 is also reported as 0.
TEST_F(ClassHooks, ForceWithoutANumberAndNegative) {
  for (const char *opt : {"FORCE{C}{m0}", "FORCE(-7){C}{m0}"}) {
    cc_set_options(opt);
    ClassBlock *cb = cc_class("C", 1);
    cb->methods[0].invocation_count = 500;
    testing::internal::CaptureStderr();
    vamo_InitializeForCompiler(cb);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "force MMI=0 {C}{m0}\n") << opt;
    EXPECT_EQ(cb->methods[0].invocation_count, 0);
  }
}

TEST_F(ClassHooks, FreeHookResetsInlineCachesAndRevokes) {
  cc_set_options("LOADING");
  cc_history_open();
  ClassBlock *cb = cc_class("p/Gone", 2);
  ClassBlock *other = cc_class("p/Stays", 0);
  // Made-up method table addresses. They serve as inline-cache keys: an entry belongs to a class
  // when its key equals that class's method table address.
  cb->methodtable = reinterpret_cast<MethodTable *>(0x5000);
  other->methodtable = reinterpret_cast<MethodTable *>(0x6000);
  // Two chained records; the interface words hold the freed class's key too, which is no key.
  PicRecord first{}, second{};
  first.next = &second;
  first.entry[0].key = 0x5000;
  first.entry[3].key = 0x6000;
  second.entry[6].key = 0x5000;
  second.entry[6].mb = 0x77;
  for (PicRecord *r : {&first, &second}) {
    r->iface = reinterpret_cast<ClassBlock *>(0x5000);
    r->fill = 0x5000;
    r->index2 = 0x5000;
  }
  // The expected copies are taken after the decoy words are filled in, so the whole-record
  // comparison below also catches a reset that strays into iface, fill or index2.
  PicRecord want_first = first, want_second = second;
  want_first.entry[0].key = PIC_KEY_NONE;
  want_second.entry[6].key = PIC_KEY_NONE;
  // The hook starts from this anchor and follows next, so the second record is reached only
  // through the first.
  picAnchor = &first;

  // A class with compiled code (its flag 0x1) and inline-cache entries.
  cb->status = CLASS_LINKED | CLASS_PREPARED | CLASS_HAS_ICACHE;
  // Any non-null addresses do here; the test only checks that both fields are null after the free.
  cb->methods[0].compiled_entry = &first;
  cb->methods[0].rejit_info = &second;
  vamo_CompilerFreeClass(cb);
  EXPECT_EQ(first.entry[0].key, PIC_KEY_NONE);
  EXPECT_EQ(first.entry[3].key, 0x6000u);
  EXPECT_EQ(second.entry[6].key, PIC_KEY_NONE);
  EXPECT_EQ(second.entry[6].mb, 0x77u);
  // Nothing but the keys changed in either record.
  EXPECT_EQ(memcmp(&first, &want_first, sizeof first), 0);
  EXPECT_EQ(memcmp(&second, &want_second, sizeof second), 0);
  EXPECT_FALSE(cb->status & CLASS_HAS_ICACHE);
  ASSERT_EQ(g_revoked.size(), 1u);
  EXPECT_EQ(g_deleted.size(), 1u);
  EXPECT_EQ(cb->methods[0].compiled_entry, nullptr);
  EXPECT_EQ(cb->methods[0].rejit_info, nullptr);
  EXPECT_EQ(cc_history(), "Unloading " + hex(cb) + " [p/Gone] 0000/0000\n");

  // A class without compiled code whose hierarchy record exists is still removed from the
  // hierarchy; without a record nothing else happens.
  g_revoked.clear();
  g_deleted.clear();
  ClassBlock *plain = cc_class("p/Plain", 1);
  plain->status = 0;
  // Only whether this pointer is null matters, since the recorder never looks at the record.
  plain->cha = &first;
  vamo_CompilerFreeClass(plain);
  EXPECT_TRUE(g_revoked.empty());
  ASSERT_EQ(g_deleted.size(), 1u);
  EXPECT_EQ(g_deleted[0], plain);
  plain->cha = nullptr;
  g_deleted.clear();
  vamo_CompilerFreeClass(plain);
  EXPECT_TRUE(g_deleted.empty());
  // During start-up (stage word nonzero) the hierarchy keeps its records.
  fake_vm_set_stage(1);
  // The record is present again, so the nonzero stage is the only thing that can hold back the
  // removal.
  plain->cha = &first;
  vamo_CompilerFreeClass(plain);
  EXPECT_TRUE(g_deleted.empty());
  fake_vm_set_stage(0);
}

TEST_F(ClassHooks, EmptyHooks) {
  EXPECT_EQ(vamo_CompilerCompileClass(nullptr), 0);
  EXPECT_EQ(vamo_CompilerCompileClasses("x"), 0);
  EXPECT_EQ(vamo_CompilerRegisterNatives(nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(vamo_CompilerUnregisterNatives(nullptr, nullptr), 0);
  vamo_CompilerEnable();
  vamo_CompilerDisable();
}

TEST_F(ClassHooks, RecompileRequests) {
  MethodBlock *mb = cc_method("C", "r", "()V");
  cc_record_patching();
  // Stands in for compiled code: its address is what the recorded patch must name.
  static uint32_t body[4];
  // Not compiled: nothing.
  recompile_mb_invoker(nullptr, mb);
  EXPECT_TRUE(cc_patch_calls().empty());
  mb->access |= ACC_COMPILED;
  mb->jit_flags |= MBJ_COMPILED;
  mb->compiled_entry = body;
  // A full 16-bit count, so the reset to 0 is visible after the request.
  mb->invocation_count = 0xffff;
  recompile_mb_invoker(nullptr, mb);
  ASSERT_EQ(cc_patch_calls().size(), 1u);
  EXPECT_EQ(cc_patch_calls()[0].a, body);
  EXPECT_EQ(mb->recompile_requests, 1);
  EXPECT_EQ(mb->entry_copy, reinterpret_cast<uint64_t>(SelectInvokerFromJIT));
  EXPECT_EQ(mb->invocation_count, 0);
  EXPECT_FALSE(mb->jit_flags & MBJ_COMPILED);
  EXPECT_EQ(mb->compiled_entry, body);  // the entry itself is patched to the gate
  // Excluded from recompilation, or NRECOMPILATION: nothing.
  mb->access |= ACC_NO_RECOMPILE;
  recompile_mb_invoker(nullptr, mb);
  EXPECT_EQ(mb->recompile_requests, 1);
  // The bit is cleared first, so that the option alone accounts for the unchanged request count
  // below.
  mb->access &= ~ACC_NO_RECOMPILE;
  cc_set_options("NRECOMPILATION");
  recompile_mb_invoker(nullptr, mb);
  EXPECT_EQ(mb->recompile_requests, 1);
  // Without thread-safe recompilation the method goes back to the compile glue at once.
  cc_set_options("NTHREAD_SAFE_RECOMPILE");
  // Emptied so that the size check below counts only the patch made by the next call. That call
  // still takes effect although the first request cleared MBJ_COMPILED, so that flag is not what
  // lets a request through.
  cc_patch_calls().clear();
  recompile_mb_invoker(nullptr, mb);
  EXPECT_FALSE(mb->access & ACC_COMPILED);
  EXPECT_EQ(mb->compiled_entry, static_cast<void *>(SelectInvokerFromJIT));
  EXPECT_EQ(mb->invoker, cc_invoker("vamo_SelectInvokeJavaMethod"));
  ASSERT_EQ(cc_patch_calls().size(), 1u);
  EXPECT_EQ(cc_patch_calls()[0].a, body);
}

TEST_F(ClassHooks, TransferPoints) {
  MethodBlock *mb = cc_method("C", "x", "()V");
  // These three local structs copy the layout the lookup walks: the second word of rejit leads to
  // xfer, the second word of xfer leads to map, and the second word of map holds the pc. A match
  // on 17 returns the address of xfer, not of the map.
  struct {
    uint64_t resume;
    uint64_t pc;
  } map = {0, 17};
  struct {
    uint64_t w0;
    void *map;
  } xfer = {0, &map};
  struct {
    uint64_t link;
    void *xfer;
  } rejit = {0, &xfer};
  mb->rejit_info = &rejit;
  EXPECT_EQ(is_existence_of_transfer_point(mb, 17), nullptr);  // not compiled
  mb->access |= ACC_COMPILED;
  EXPECT_EQ(is_existence_of_transfer_point(mb, 17), &xfer);
  EXPECT_EQ(is_existence_of_transfer_point(mb, 18), nullptr);
  // With a compiled method but no map, the lookup must answer null even for the pc that matched
  // before.
  xfer.map = nullptr;
  EXPECT_EQ(is_existence_of_transfer_point(mb, 17), nullptr);
}

}  // namespace
