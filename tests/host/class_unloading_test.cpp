// Class unloading through the free hook: the compiled code of the class's methods is revoked
// (queued for delayed freeing, invalid for walks, still found by pc), their persistent data freed,
// and a profiler that asked for it told of each compiled method's unloading.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/class_hooks.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/method_setup.h"
#include "host/registry.h"
#include "host/versions.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kUnloadEvents = 0x100;

class Unloading : public ::testing::Test {
 protected:
  void SetUp() override {
    cc_test_setup();
    cc_stages_succeed();
    cc_record_patching();
    fake_vm_jvmpi() = {};
    fake_vm_clear_generic_events();
  }
  void TearDown() override {
    fake_vm_jvmpi() = {};
    fake_vm_clear_generic_events();
  }
  // A method of a class of its own, compiled and installed by a real request.
  MethodBlock *installed(const char *class_name) {
    MethodBlock *mb = cc_method(class_name, "m", "()V");
    cc_new_method_state(mb);
    EXPECT_EQ(_jit_fast_compile(mb, fake_vm_ee(), reinterpret_cast<void *>(0x40), 1, 0, nullptr),
              0);
    EXPECT_TRUE(mb->access & ACC_COMPILED);
    return mb;
  }
};

// How often a body is queued for delayed freeing (committed or not).
int times_queued(void *body) {
  int n = 0;
  for (void **cell : {globalAnchor.code_ready, globalAnchor.code_filling})
    for (void *p = *cell; p; p = *static_cast<void **>(p)) n += p == body;
  return n;
}

std::vector<MethodBlock *> unload_events() {
  std::vector<MethodBlock *> out;
  for (const FakeGenericEvent &e : fake_vm_generic_events()) {
    if (e.type != 8) continue;
    MethodBlock *mb;
    uint64_t env;
    memcpy(&mb, e.bytes.data() + 16, 8);
    memcpy(&env, e.bytes.data() + 8, 8);
    EXPECT_EQ(env, 0u);
    out.push_back(mb);
  }
  return out;
}

TEST_F(Unloading, AnInstalledBodyIsQueuedAndStillFoundByPc) {
  fake_vm_jvmpi().word0 = kUnloadEvents;
  MethodBlock *mb = installed("p/Gone");
  void *body = mb->compiled_entry;
  ASSERT_NE(mb->pdata, nullptr);
  cc_info *record = search_committed_code0(static_cast<char *>(body) + 4);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(check_cc_valid(record), 1);
  ASSERT_TRUE(mb->clazz->status & 0x1);  // the class has compiled code
  vamo_CompilerFreeClass(mb->clazz);
  EXPECT_EQ(search_committed_code0(static_cast<char *>(body) + 4), record);
  EXPECT_EQ(check_cc_valid(record), 0);
  EXPECT_EQ(*globalAnchor.code_ready, body);  // queued and committed
  EXPECT_EQ(times_queued(body), 1);
  EXPECT_EQ(mb->pdata, nullptr);
  EXPECT_EQ(unload_events(), std::vector<MethodBlock *>{mb});
  EXPECT_EQ(mb->compiled_entry, nullptr);  // the free hook clears the entry afterwards
}

TEST_F(Unloading, AMethodResetToTheInterpreterQueuesNoBody) {
  fake_vm_jvmpi().word0 = kUnloadEvents | 0x80;
  MethodBlock *mb = installed("p/Reset");
  void *body = mb->compiled_entry;
  cc_info *record = search_committed_code0(body);
  mb->compiled_entry = SelectInvokerFromJIT;  // reset since; last_entry still names the body
  revoke_committed_codes(mb->clazz);
  EXPECT_EQ(unload_events(), std::vector<MethodBlock *>{mb});
  EXPECT_EQ(mb->pdata, nullptr);
  // Freeing the persistent data queues the old version's body; the revocation adds nothing.
  EXPECT_EQ(times_queued(body), 1);
  EXPECT_EQ(check_cc_valid(record), 0);
}

TEST_F(Unloading, TheEventOnlyWhenAskedFor) {
  for (uint32_t word0 : {0u, 0x80u, 0x200u}) {
    fake_vm_jvmpi().word0 = static_cast<int32_t>(word0);
    MethodBlock *mb = installed("p/Quiet");
    revoke_committed_codes(mb->clazz);
    EXPECT_TRUE(unload_events().empty()) << word0;
    EXPECT_EQ(check_cc_valid(search_committed_code0(mb->last_entry)), 0) << word0;
  }
}

TEST_F(Unloading, AMethodNeverCompiledIsLeftAlone) {
  fake_vm_jvmpi().word0 = kUnloadEvents;
  ClassBlock *cb = cc_class("p/Cold", 2);
  revoke_committed_codes(cb);
  EXPECT_TRUE(unload_events().empty());
  EXPECT_EQ(*globalAnchor.code_filling, nullptr);
  EXPECT_EQ(*globalAnchor.code_ready, nullptr);
}

TEST_F(Unloading, AClassWithoutMethodsOnlyCommits) {
  void *block = jit_mem_alloc(64, JIT_MEM_PERSISTENT);
  jit_mem_delayed_free2(block);
  ASSERT_EQ(*globalAnchor.block_filling, block);
  revoke_committed_codes(cc_class("p/Empty", 0));
  EXPECT_EQ(*globalAnchor.block_ready, block);
  EXPECT_EQ(*globalAnchor.block_filling, nullptr);
}

}  // namespace
