// The emitted monitor sequences run: a counting loop whose body holds an in-line enter and exit,
// with their slow paths near or (behind padding) far, called by four VM threads over one object
// of our VM, for the multiprocessor and the uniprocessor forms; the count is exact and the lock
// ends free. The recursion and the foreign-lock paths are exercised by nesting and contention.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "codegen/codegen_start.h"
#include "codegen/monitor_emit.h"
#include "compiled_world.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "vm/monitor.h"
#include "vm_boot.h"

namespace {

// long loop(obj, ee, int *counter, long n): n times { enter obj; enter obj; ++*counter; exit obj;
// exit obj } with the emitted sequences (the second enter and the first exit are recursive).
struct Loop {
  uint64_t entry;
  uint32_t near_or_far_words;
};

Loop build_loop(int mp, bool far) {
  int64_t saved = archetype;
  archetype = mp;
  auto *code = static_cast<uint32_t *>(codebuffer_malloc(4 * 0x6000));
  minfo mi{};
  MonitorPathTableT table{};
  MonitorPathTableT *anchor = &table;
  mi.slow_paths = &anchor;
  EmitContextT ctx;
  emit_context_init_oneoff(&ctx, code, nullptr);
  ctx.minfo = &mi;
  EmitContextT *c = &ctx;
  auto w = [&](uint32_t word) { emit_word(c, word, 1); };
  w(0x7c0802a6);  // mflr r0
  w(0xf8010010);  // std r0,16(r1)
  w(0xf821ff81);  // stdu r1,-128(r1)
  w(0xfa010070);  // std r16,112(r1)
  w(0x7c902378);  // mr r16,r4
  const uint64_t top = c->code_ptr;
  for (int i = 0; i < 2; i++) {
    w(0x39230008);  // addi r9,r3,8
    emit_call_OPC_MonitorEnter(c, -1);
  }
  w(0x81450000);  // lwz r10,0(r5)
  w(0x394a0001);  // addi r10,r10,1
  w(0x91450000);  // stw r10,0(r5)
  for (int i = 0; i < 2; i++) {
    w(0x7c691b78);  // mr r9,r3
    emit_call_OPC_MonitorExit(c, -1);
  }
  w(0x38c6ffff);  // addi r6,r6,-1
  w(0x2c260000);  // cmpdi cr0,r6,0
  w(0x40820000 | (static_cast<uint32_t>(top - c->code_ptr) & 0xfffc));  // bne cr0,top
  w(0xea010070);  // ld r16,112(r1)
  w(0x38210080);  // addi r1,r1,128
  w(0xe8010010);  // ld r0,16(r1)
  w(0x7c0803a6);  // mtlr r0
  w(0x4e800020);  // blr
  if (far) emit_word(c, 0x60000000, 0x2100);
  emit_finalMonitorPaths(c, mi.slow_paths);
  EXPECT_EQ(ctx.error, 0u);
  sync_buffer(code, c->code_ptr - reinterpret_cast<uint64_t>(code));
  archetype = saved;
  return Loop{reinterpret_cast<uint64_t>(code), code[5 + 1]};
}

class EmittedMonitors : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

TEST_F(EmittedMonitors, FourThreadsCountExactlyThroughNearAndFarSlowPaths) {
  for (int mp : {1, 0})
    for (bool far : {false, true}) {
      SCOPED_TRACE(std::string(mp ? "MP" : "UP") + (far ? ", far" : ", near"));
      Loop loop = build_loop(mp, far);
      // The far form's first in-line word branches over the sequence.
      EXPECT_EQ((loop.near_or_far_words & 0xfc000003u) == 0x48000000u, far);
      void *obj = nullptr;
      vmtest::on_vm([&](ExecEnv *ee) { obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object")); });
      int counter = 0;
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
          vmtest::on_vm([&](ExecEnv *ee) {
            ppcrt::call_code(reinterpret_cast<void *>(loop.entry), reinterpret_cast<uint64_t>(obj),
                             reinterpret_cast<uint64_t>(ee), reinterpret_cast<uint64_t>(&counter), 20000);
          });
        });
      for (auto &t : threads) t.join();
      EXPECT_EQ(counter, 80000);
      vmtest::on_vm([&](ExecEnv *ee) { EXPECT_FALSE(vm_monitor_owned_by(ee, obj)); });
      uint32_t word = *obj_lock_word(obj);
      EXPECT_TRUE(word == 0 || (word & LOCK_OWNER_MASK) == LOCK_INFLATED) << std::hex << word;
    }
}

}  // namespace
