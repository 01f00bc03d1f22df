// The code-address queries the VM calls, and the pc-to-text entry.
#include <gtest/gtest.h>

#include "host/link_vector.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "runtime/vm_entries.h"
#include "support/fake_vm.h"

namespace {

TEST(VmQueries, AnswersOutsideCompiledCode) {
  fake_vm_install();
  jit_init_register_committed_code();
  uint64_t frame[8] = {0, 0, 0, 0, 0, 0, 0x1234, 0};
  EXPECT_EQ(jit_CompiledCodePC(frame), reinterpret_cast<void *>(0x1234));  // the word at 0x30
  int x;
  auto *mb = reinterpret_cast<MethodBlock *>(&x);
  EXPECT_EQ(jit_PCinCompiledCode(&x, mb), 0);  // no code registered there
  EXPECT_EQ(jit_PCinCompiledCode(&x, nullptr), 0);
  EXPECT_EQ(jit_CompiledCodePCtoLineNo(&x), -1);
  EXPECT_EQ(jit_CompiledFrameUpdate(frame), 0);
}

const char *pc_text(void *pc, int zero) { return zero == 0 && pc ? "Demo.main" : nullptr; }

TEST(VmQueries, Pc2StringStubPassesZero) {
  vamo_pc2string = pc_text;
  int x;
  EXPECT_STREQ(vamo_pc2string_stub(&x), "Demo.main");
  vamo_pc2string = nullptr;
}

}  // namespace
