// Compile chain records and the non-local exits through their recovery points.
#include <gtest/gtest.h>

#include <csetjmp>

#include "host/placeholders.h"
#include "host/recovery.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/fake_vm.h"
#include "support/memory_support.h"
#include "vmrecords.h"

namespace {

// The chain head is cleared before and after each test, because the records pushed are locals of
// the test bodies and a head left behind would point into a dead frame.
class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    ASSERT_EQ(mm_test_init(), 0);
    ee = fake_vm_ee();
    ee->cci_head = nullptr;
  }
  void TearDown() override { ee->cci_head = nullptr; }
  ExecEnv *ee = nullptr;
};

// Raises `code` from a few frames down.
__attribute__((noinline)) void deep_raise(int depth, int code) {
  if (depth > 0) {
    deep_raise(depth - 1, code);
    return;
  }
  jit_raise(code);
  ADD_FAILURE() << "jit_raise returned with a recovery point set";
}

TEST_F(Recovery, ChainPushAndPop) {
  CompiledCodeInfoT outer{}, inner{};
  EXPECT_EQ(jit_current_chain_record(), nullptr);
  jit_push_chain_record(ee, &outer);
  jit_push_chain_record(ee, &inner);
  EXPECT_EQ(ee->cci_head, &inner);
  EXPECT_EQ(inner.next, &outer);
  EXPECT_EQ(jit_current_chain_record(), &inner);
  // Popping is strictly last in, first out: a record that is not the head is refused with 1, and
  // success is 0.
  EXPECT_EQ(jit_pop_chain_record(ee, &outer), 1);  // not the head: nothing changes
  EXPECT_EQ(ee->cci_head, &inner);
  EXPECT_EQ(jit_pop_chain_record(ee, &inner), 0);
  EXPECT_EQ(jit_pop_chain_record(ee, &outer), 0);
  EXPECT_EQ(ee->cci_head, nullptr);
}

TEST_F(Recovery, EachCodeReachesItsOwnPoint) {
  // The three CHA codes go to the registration point when it is set; the other codes go to the
  // general point. The last row shows the fallback, where a CHA code without a registration point
  // lands at the general one.
  struct {
    int code;
    bool registration_set;
    bool expect_registration;
  } cases[] = {
      {JIT_FAIL_NOMEM, true, false},         {JIT_FAIL_CHA_OVERRIDE, true, true},
      {JIT_FAIL_CHA_UNLOAD_ENTRY, true, true}, {JIT_FAIL_CHA_UNLOAD_SET, true, true},
      {JIT_FAIL_SUMMARY_LIMIT, true, false}, {JIT_FAIL_SFS, true, false},
      {JIT_FAIL_RENUMBER, true, false},      {JIT_FAIL_CHA_OVERRIDE, false, false},
  };
  for (const auto &c : cases) {
    CompiledCodeInfoT rec{};
    jmp_buf general, registration;
    rec.recovery = &general;
    rec.reg_recovery = c.registration_set ? &registration : nullptr;
    jit_push_chain_record(ee, &rec);
    volatile int landed = 0, got = 0;
    // Both points are armed before anything is raised. A raise comes back as a second return from
    // one of the two setjmp calls, with the code as its value, and so tells which point was
    // chosen.
    int r = setjmp(general);
    if (r != 0) {
      landed = 1;
      got = r;
    } else {
      int q = setjmp(registration);
      if (q != 0) {
        landed = 2;
        got = q;
      } else {
        deep_raise(3, c.code);
      }
    }
    // Reached from both landings. The record ends with this iteration, so it has to leave the
    // chain here.
    jit_pop_chain_record(ee, &rec);
    EXPECT_EQ(landed, c.expect_registration ? 2 : 1) << c.code;
    EXPECT_EQ(got, c.code);
  }
}

TEST_F(Recovery, ExplicitPointsAndNoPoint) {
  jit_raise(JIT_FAIL_NOMEM);  // no chain record: returns
  CompiledCodeInfoT rec{};
  jit_push_chain_record(ee, &rec);
  jit_raise(JIT_FAIL_NOMEM);  // a record without points: returns
  // The explicit raises follow the same rule as jit_raise: without a point to jump to, they return
  // to the caller.
  jit_raise_general(JIT_FAIL_NOMEM);
  jit_raise_registration(JIT_FAIL_CHA_OVERRIDE);
  jmp_buf general, registration;
  rec.recovery = &general;
  rec.reg_recovery = &registration;
  volatile int where = 0;
  if (int r = setjmp(registration)) {
    where = r;
  } else {
    // jit_raise would send this code to the general point, which is also set, so landing at the
    // registration point shows that the code plays no part here.
    jit_raise_registration(JIT_FAIL_NOMEM);  // an explicit point takes any code
  }
  EXPECT_EQ(where, JIT_FAIL_NOMEM);
  where = 0;
  if (int r = setjmp(general)) {
    where = r;
  } else {
    jit_raise_general(JIT_FAIL_CHA_UNLOAD_SET);
  }
  EXPECT_EQ(where, JIT_FAIL_CHA_UNLOAD_SET);
  jit_pop_chain_record(ee, &rec);
}

TEST_F(Recovery, InnerRaiseLandsAtTheInnerRecord) {
  CompiledCodeInfoT outer{}, inner{};
  jmp_buf outer_point, inner_point;
  outer.recovery = &outer_point;
  inner.recovery = &inner_point;
  // Volatile is needed: inner_hits changes after setjmp(outer_point) and is read after the jump
  // back there, and an ordinary local would then have an indeterminate value.
  volatile int outer_hits = 0, inner_hits = 0;
  jit_push_chain_record(ee, &outer);
  if (setjmp(outer_point) != 0) {
    outer_hits = outer_hits + 1;
  } else {
    jit_push_chain_record(ee, &inner);
    if (setjmp(inner_point) != 0) {
      inner_hits = inner_hits + 1;
      // The raise leaves the inner record on the chain. Without this pop, the next raise would
      // land at the inner point again and loop forever.
      jit_pop_chain_record(ee, &inner);
      deep_raise(2, JIT_FAIL_SFS);  // now the outer record is the head
    } else {
      deep_raise(2, JIT_FAIL_RENUMBER);
    }
  }
  EXPECT_EQ(inner_hits, 1);
  EXPECT_EQ(outer_hits, 1);
  // Landing at a point does not pop its record, so the handler still finds the outer one at the
  // head.
  EXPECT_EQ(ee->cci_head, &outer);
  jit_pop_chain_record(ee, &outer);
}

TEST_F(Recovery, HandlerReleasesHoldsAndPoolsAndLowersTheLevel) {
  void *cha = fake_vm_new_monitor("cha");
  vamo_cha_lock = cha;
  void *sys = ee_sys(ee);
  CompiledCodeInfoT rec{};
  jmp_buf point;
  rec.recovery = &point;
  // Pushed before the pools are made, since they are hung on the record at the head of the chain.
  jit_push_chain_record(ee, &rec);
  ASSERT_NE(jit_wmem_init(0), nullptr);
  ASSERT_NE(jit_wmem_init(0), nullptr);
  EXPECT_NE(rec.pool_list, nullptr);
  volatile int level = 2;
  if (setjmp(point) != 0) {
    level = jit_recover_from_failure(ee, level);
  } else {
    // The monitor is re-entrant, so three enters need three exits. jitChaLockCount records the
    // number of holds, and the handler must bring both to zero.
    for (int i = 0; i < 3; i++) {
      vamo_sysMonitorEnter(sys, cha);
      jitChaLockCount += 1;
    }
    deep_raise(1, JIT_FAIL_NOMEM);
  }
  // The level goes down by one with each failure, here from 2 to 1.
  EXPECT_EQ(level, 1);
  EXPECT_EQ(jitChaLockCount, 0u);
  EXPECT_FALSE(vamo_sysMonitorEntered(sys, cha));
  EXPECT_EQ(rec.pool_list, nullptr);
  jit_pop_chain_record(ee, &rec);
  EXPECT_EQ(mm_check_heap(), "");
  vamo_cha_lock = nullptr;
}

}  // namespace
