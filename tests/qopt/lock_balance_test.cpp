// Random synchronized methods (tests/support/lock_programs.h) keep their monitor balance through
// the lock optimisation in both of its modes (thread-local pairs removed; by default regions on
// one object coarsened, under NCOARSENLOCKS nested regions removed, the generator's operands all
// reading one definition), and the monitor depths agree with an independent walk of every path.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "host/options.h"
#include "minfo.h"
#include "qopt/lock_opt.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/lock_programs.h"
#include "support/quad_text.h"

namespace {

uint32_t live_monitor_ops(const minfo *mi) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      const unsigned op = cattr_opcode(q);
      if (!(q->oflags & OF_REMOVED) && (op == OPC_SYNCENTER || op == OPC_SYNCEXIT)) n++;
    }
  return n;
}

// Each object register reads one definition of its own (the generator leaves the chains empty,
// which would make the two objects one).
void one_definition_per_object(minfo *mi) {
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      if (cattr_opcode(q) != OPC_SYNCENTER || (q->slot[1].kind & OPND_FORM_MASK) != OPND_F_REG) continue;
      q->slot[1].kind |= OPND_INLINE_CHAIN;
      q->slot[1].value = uint64_t(0x10000u | q->slot[1].reg) << 32;
    }
}

uint32_t coarsened_ops(const minfo *mi) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      if (!(q->oflags & OF_REMOVED) && (q->cflags & CF_SYNC_COARSENED)) n++;
    }
  return n;
}

// Sync ids of the live monitor quadruples are below n_sync, and each id below it is used.
std::string dense_ids(const minfo *mi) {
  uint64_t used = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      const cattr *q = mi->bbattr[b]->cattr[i];
      const unsigned op = cattr_opcode(q);
      if ((q->oflags & OF_REMOVED) || (op != OPC_SYNCENTER && op != OPC_SYNCEXIT)) continue;
      if (q->subop_h0 >= mi->n_sync) return "id " + std::to_string(q->subop_h0) + " past " + std::to_string(mi->n_sync);
      if (q->subop_h0 < 64) used |= uint64_t(1) << q->subop_h0;
    }
  for (uint32_t s = 0; s < mi->n_sync && s < 64; s++)
    if (!(used >> s & 1)) return "id " + std::to_string(s) + " unused";
  return "";
}

TEST(LockBalance, RandomProgramsInBothModes) {
  minfo *probe = qt_build("B1: return\n  OTHERS/1\n");
  qt_free(probe);
  addOption("NCOARSENLOCKS", 13);
  int programs = 0, with_locals = 0, with_nested = 0, with_coarsened = 0;
  for (uint64_t seed = 1; seed <= 300; seed++) {
    for (int nocoarsen = 0; nocoarsen < 2; nocoarsen++) {
      LockProgramOptions opt;
      opt.synchronized = seed % 3 == 0;
      opt.statements = 3 + int(seed % 5);
      const LockProgram p = lp_generate(seed, opt);
      SCOPED_TRACE("seed " + std::to_string(seed) + (nocoarsen ? " NCOARSENLOCKS" : "") + "\n" + p.text);
      minfo *mi = qt_build(p.text);
      mi->n_sync = mi->next_monitor = p.n_sync;
      one_definition_per_object(mi);
      // The program is balanced before the pass.
      ASSERT_EQ(bg_guarded([&] { ASSERT_EQ(mark_sync_depths(mi), 0); }), 0);
      ASSERT_EQ(check_lock_balance(mi), "");
      const uint32_t before = live_monitor_ops(mi);
      optionsSet[0] = uint8_t(nocoarsen);
      dfinfo *df = ref_new_pass_dfinfo(mi);
      int r = -1;
      ASSERT_EQ(bg_guarded([&] { r = dataflow_Q_syncopt(mi, df); }), 0);
      optionsSet[0] = 0;
      EXPECT_EQ(r, 0);
      // Thread-local pairs went (and, under NCOARSENLOCKS, some nested ones), and the ids stayed
      // dense.
      const uint32_t after = live_monitor_ops(mi);
      if (nocoarsen) {
        EXPECT_LE(after, before - 2 * p.thread_local_regions);
        if (after < before - 2 * p.thread_local_regions) with_nested++;
      } else {
        // Coarsening keeps the enters and exits it absorbs (marked) and adds those of its edge
        // blocks.
        EXPECT_GE(after, before - 2 * p.thread_local_regions);
        if (coarsened_ops(mi) > 0) with_coarsened++;
      }
      EXPECT_EQ(dense_ids(mi), "");
      int d = -1;
      ASSERT_EQ(bg_guarded([&] { d = mark_sync_depths(mi); }), 0);
      EXPECT_EQ(d, 0);
      EXPECT_EQ(check_lock_balance(mi), "");
      programs++;
      if (p.thread_local_regions) with_locals++;
      qt_free(mi);
    }
  }
  // The generator makes what the test is for.
  EXPECT_GT(with_locals, programs / 10);
  EXPECT_GT(with_nested, 0);
  EXPECT_GT(with_coarsened, programs / 20);
}

// The checker itself finds what it is for: an exit of the wrong monitor, a return holding one, a
// wrong entry depth and a handler deeper than its throwing point.
TEST(LockBalance, CheckerFindsFaults) {
  struct Case {
    const char *name, *text, *want;
  };
  const Case cases[] = {
      {"exit of the outer monitor first",
       "B1: return\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  SYNCENTER/1 sub=1,2 n1 o0 i:r2 a:r0 -\n"
       "  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
       "B1: exit at 2 of r1 leaves r2\n"},
      {"return holding a monitor", "B1: return\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n  OTHERS/1\n",
       "B1: return with 1 held\n"},
      {"exit with none held", "B1: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n",
       "B1: exit at 0 with no monitor held\n"},
      {"coarsened operations do not count",
       "B1: return\n  SYNCEXIT/1 sub=0,1 n1 o0 cf=4000 - i:r1 -\n  OTHERS/1\n", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(c.text);
    EXPECT_EQ(check_lock_balance(mi), c.want);
    qt_free(mi);
  }
  // Depths written wrongly.
  minfo *mi = qt_build(
      "B1: fall\n  SYNCENTER/1 sub=0,1 n1 o0 i:r1 a:r0 -\n"
      "B2: fall\n  NULLCHECK o0 - a:r2 -\n"
      "B3: return\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  OTHERS/1\n"
      "B4: throw\n  SYNCEXIT/1 sub=0,1 n1 o0 - i:r1 -\n  ATHROW o0 - a:r3 -\n"
      "eh B2 B3 -> B4\n");
  mi->n_sync = 1;
  ASSERT_EQ(bg_guarded([&] { ASSERT_EQ(mark_sync_depths(mi), 0); }), 0);
  EXPECT_EQ(check_lock_balance(mi), "");
  mi->bbattr[2]->sync_depth[0] = 0;
  mi->bbattr[4]->sync_depth[0] = 2;
  EXPECT_EQ(check_lock_balance(mi),
            "B2: entry depth 0, 1 held\nB2: raises at 0 with 1 held into B4 at depth 2\n");
  qt_free(mi);
}

}  // namespace
