// The allocator's failure paths and its options: a variable that can be neither placed nor
// spilled, work memory that runs out, NRAVN and NRECORD. Options stay set for the process, so
// each test sets only what it needs after the runs without it.
#include <cstdio>

#include "alloc_fixture.h"
#include "host/options.h"
#include "host/memory.h"
#include "support/fail_alloc.h"
#include "support/sim_programs.h"

extern FILE *hist_fp;

namespace {

const char *kMethod = R"(method Kernels.k(I)I static args=1
B1: succ 2
  ILOCALCOPY i:r0 i:arg(0,0)
  IOP2 sub=1 i:r1 i:r0 i:#3
  IOP2 sub=3 i:r2 i:r1 i:r0!
  IOP2 sub=1 i:r2 i:r2 i:r1!
  IRETURN ret i:r2!
)";

// Runs the allocator with the thread's list of work pools compared before and after.
int allocate_counting_pools(Allocation &a, const std::string &text, bool *pools_kept,
                            void (*arm)(int) = nullptr, int n = 0) {
  jit_quadruple_initialize();
  a.mi = qt_build(text);

  a.mi->rejit = jit_wmem_alloc(1, a.mi->wmem, 16);
  memset(a.mi->rejit, 0, 16);
  dfinfo *df = ref_new_dfinfo(a.mi, 0x10000);
  EXPECT_EQ(dataflow_Q_livevar(a.mi, df), 0u);
  int result = 0;
  a.guarded = bg_guarded([&] {

    void *before = *static_cast<void **>(jit_current_pool_list());
    if (arm) arm(n);
    result = linearScan(a.mi, &a.ctx);
    fa_reset();
    *pools_kept = *static_cast<void **>(jit_current_pool_list()) == before;
  });
  return result;
}

TEST(LinearScanFailure, AVariableThatFitsNowhereFailsTheAttemptWithAHistoryLine) {
  // Every general register is reserved around the quadruple that reads r1: r1 can neither be
  // given a register nor reloaded there.
  linear_scan_test_hooks.after_scan = [](LsState *st) {
    for (int i = 0; i < st->gpr.orderLen; i++) ls_reserve(st, 0, st->gpr.order[i], 23, 25);
  };
  bg_test_environment();
  char path[] = "/tmp/alloc_history_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE *history = fdopen(fd, "w+");
  FILE *saved = hist_fp;
  hist_fp = history;
  setCompileOptions("COMPILING");
  Allocation a;
  bool pools_kept = false;
  const int result = allocate_counting_pools(a, kMethod, &pools_kept);
  hist_fp = saved;
  linear_scan_test_hooks.after_scan = nullptr;
  EXPECT_EQ(result, -1);
  EXPECT_EQ(a.guarded, 0);
  EXPECT_TRUE(pools_kept) << "the allocator's pool is freed";
  rewind(history);
  char line[256] = "";
  ASSERT_NE(fgets(line, sizeof line, history), nullptr);
  EXPECT_STREQ(line, "Compilation of {Kernels}{k}(I)I failed during register allocation\n");
  fclose(history);
  unlink(path);
}

TEST(LinearScanFailure, WorkMemoryRunningOutFailsTheAttemptAndFreesThePool) {
  // Each allocation in turn fails (the records, the offset table, the scan order, the span chunks
  // of a method with many spans), until the allocation gets through.
  SimProgramOptions o;
  o.vars = 120;
  o.statements = 150;
  const SimProgram p = sp_generate(31, o);
  int n = 0;
  for (;; n++) {
    Allocation a;
    bool pools_kept = false;
    const int result = allocate_counting_pools(a, p.text, &pools_kept, [](int k) { fa_fail_alloc(nullptr, k); }, n);
    EXPECT_TRUE(pools_kept) << "allocation " << n;
    if (result == 0) break;
    EXPECT_EQ(result, -1) << "allocation " << n;
  }
  EXPECT_GE(n, 5) << "span chunks beyond the first";
  Allocation a;
  bool pools_kept = false;
  EXPECT_EQ(allocate_counting_pools(a, kMethod, &pools_kept, fa_fail_init, 1), -1) << "no pool of its own";
  EXPECT_TRUE(pools_kept);
}

}  // namespace

namespace {

// r40 spills (24 values and r0 fill the general registers; r40 lives in rare blocks only) and is
// read twice in the region of B3.
std::string reload_fixture() {
  std::string t = "method Kernels.k(I)I static args=1\nB1: succ 2 3\n  ILOCALCOPY i:r0 i:arg(0,0)\n" +
                  pad_defs(1, 24, 'i', 0) + "  ICMP2 sub=4 - i:r0 i:#0 ->B3\nB2: succ 4 rare\n" +
                  "  IOP2 sub=1 i:r40 i:r0 i:#7\n  GOTO ->B4\nB3: succ 4 rare\n  IOP2 sub=1 i:r40 i:r0 i:#6\n"
                  "B4: succ 5 rare\n  IOP2 sub=3 i:r41 i:r40 i:#2\n  IOP2 sub=1 i:r41 i:r41 i:r40!\nB5: succ 6\n";
  for (int v = 2; v <= 24; v++) t += "  IOP2 sub=1 i:r1 i:r1 i:r" + std::to_string(v) + "\n";
  return t + "  IOP2 sub=1 i:r1 i:r1 i:r41\n  IOP2 sub=1 i:r1 i:r1 i:r0\n  IRETURN ret i:r1\n";
}


TEST(LinearScanOptions, NravnReloadsEveryUseNrecordEmitsEveryCompare) {
  Allocation reload, record;
  allocate_and_check(reload, reload_fixture(), {4});
  ASSERT_TRUE(reload.slot(4, 0, 1).flag0 & OPND_SPILLED) << alloc_result_text(reload.mi, &reload.ctx);
  ASSERT_FALSE(reload.slot(4, 1, 2).flag0 & OPND_SPILLED);
  allocate_and_check(record, kLongCompareWithZero, {2, 9});
  ASSERT_TRUE(allocFlags(&record.slot(1, 3, 1)) & OPND_RECORD_FORM);

  setCompileOptions("NRAVN:NRECORD");
  Allocation reload2, record2;
  allocate_and_check(reload2, reload_fixture(), {4});
  EXPECT_TRUE(reload2.slot(4, 0, 1).flag0 & OPND_SPILLED);
  EXPECT_TRUE(reload2.slot(4, 1, 2).flag0 & OPND_SPILLED) << "NRAVN: every use reloads";
  allocate_and_check(record2, kLongCompareWithZero, {2, 9});
  EXPECT_FALSE(allocFlags(&record2.slot(1, 3, 1)) & OPND_RECORD_FORM) << "NRECORD";
  EXPECT_FALSE(allocFlags(&record2.slot(1, 2, 0)) & OPND_RECORD_FORM);
}

}  // namespace
