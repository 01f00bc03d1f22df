// The chain-driven clean-up and its rewrite rules: goldens of the edge cases (the quadruples before
// and after), a positive and a negative row per rule, the loop deletion's conditions and the
// bypass, and a property test over generated programs: after reaching definitions and the pass, the
// plain run of tests/support/quad_sim.h gives the same observations and result as before, and the
// chains still hold.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/cleanup.h"
#include "dataflow/reachdef.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/chain_ref.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// check_chains, except that a chain may still name a quadruple of a block that became a pad: loop
// deletion leaves the bypassed blocks so, and the chain operations never follow such positions.
std::string chains_hold(minfo *mi) {
  // The checker answers with text, one finding per line and empty when all is well, so single
  // findings can be filtered out here.
  const std::string all = check_chains(mi);
  std::string out;
  for (size_t at = 0; at < all.size();) {
    // The last line may come without a line end; it then reaches to the end of the text.
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    unsigned b = 0, i = 0;
    // A finding is dropped only if it says that a position has no quadruple, the position can be
    // parsed, its block number is inside the table and that block is marked deleted. The range
    // test has to come before the table is indexed.
    const size_t names = line.find("names B");
    if (names != std::string::npos && line.find("no quadruple there") != std::string::npos &&
        sscanf(line.c_str() + names, "names B%u.%u", &b, &i) == 2 && b < mi->n_bb &&
        (mi->bbattr[b]->flags & BB_DELETED))
      continue;
    out += line + "\n";
  }
  return out;
}

// The caller owns mi and must release it with qt_free. The before text is taken after reaching
// definitions, so the two texts differ only by what the clean-up did.
struct Cleaned {
  minfo *mi;
  dfinfo *df;
  std::string before, after;
};

// Chains by reaching definitions, then the pass.
Cleaned clean(const std::string &text, void (*prepare)(minfo *) = nullptr) {
  minfo *mi = qt_build(text);
  // Edits by prepare come before the chains are computed; classes, loop shapes or specialisation
  // records set later would not be seen by the solver.
  if (prepare) prepare(mi);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  // Set by hand so that the check two lines below proves that reaching definitions cleared it.
  mi->flags |= MI_UD_STALE;
  EXPECT_EQ(dataflow_Q_reachdef(mi, df), 0);
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
  Cleaned c{mi, df, qt_blocks(mi), ""};
  EXPECT_EQ(dataflow_Q_UD_DU(mi, df), 0);
  c.after = qt_blocks(mi);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  // A pass that marks the chains stale makes no promise about them, so they are checked only while
  // they count as valid.
  if (!(mi->flags & MI_UD_STALE)) {
    EXPECT_EQ(chains_hold(mi), "") << c.after;
  }
  return c;
}

// Both dumps go into one golden text, so a reader of the golden sees the input next to the result,
// and a change in the dump format shows up in both halves.
void golden(const char *name, const std::string &text, void (*prepare)(minfo *) = nullptr) {
  Cleaned c = clean(text, prepare);
  EXPECT_GOLDEN(name, "---- before\n" + c.before + "---- after\n" + c.after);
  qt_free(c.mi);
}

// ---------------------------------------------------------------------------------------------
// The edge cases.

TEST(CleanupGolden, DeadCodeAndItsChains) {
  // An unread quadruple that cannot raise goes, and so does a chain of them feeding only each
  // other; a move stays even unread; what a return or a call reads stays.
  golden("cleanup_dead_code",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: return\n"
         "  IOP2 sub=1 i:r2 i:r0 i:r1\n"   // dead
         "  IOP2 sub=3 i:r3 i:r2 i:r2\n"   // dead, the only reader of r2
         "  IMOVE i:r4 i:r0\n"             // a move: stays
         "  IOP2 sub=2 i:r5 i:r0 i:r1\n"
         "  IARGCOPY i:arg(0,0) i:r5\n"
         "  IINVOKE/1 i:r6 [i:arg(0,0)] callee=Test.g(I)I\n"
         "  IOP2 sub=12 o3 i:r7 i:r0 i:r1\n"  // may raise: stays although unread
         "  IRETURN ret i:r6\n");
}

// The add into r2 is of the kind that goes when unread in a method without handlers; here it has
// to stay. The product has one reader, the move, so r3 can still be skipped and r4 defined
// directly.
TEST(CleanupGolden, HandlersKeepEverythingButTheRulesApply) {
  // With a handler every quadruple is a root; the fold into the next move still applies.
  golden("cleanup_handlers",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: fall\n"
         "  IOP2 sub=1 i:r2 i:r0 i:r1\n"  // unread, kept
         "  IOP2 sub=3 i:r3 i:r0 i:r1\n"
         "  IMOVE i:r4 i:r3\n"            // folded: r4 = r0 * r1
         "B2: return\n"
         "  IRETURN ret i:r4\n"
         "B3: return\n"
         "  IRETURN ret i:r0\n"
         "eh B1 B2 -> B3\n");
}

// Stores into an array that nobody loads from cannot be observed, and the length is known from the
// allocation. Once the stores are gone and the length is the constant 10, nothing reads r2 any
// more.
TEST(CleanupGolden, FreshArraysOfAConstantLength) {
  // new int[10] read only by stores into it and its length: the stores go, the length is 10,
  // the allocation goes. The same array also read by a load stays whole.
  golden("cleanup_new_array",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: return\n"
         "  NEWARRAY/0 sub=10 o3 a:r2 i:#10\n"
         "  BASELOAD e:r3 a:r2 i:#16\n"
         "  IASTORE sub=1 - [e:r3 i:#0 i:r0]\n"
         "  IASTORE sub=1 - [e:r3 i:#4 i:r1]\n"
         "  ARRAYLENGTH i:r4 a:r2\n"
         "  IRETURN ret i:r4\n");
  // The load reads offset 0, which the store just before it wrote. Dropping that store, or the
  // allocation under it, would change r5 and so the returned sum.
  golden("cleanup_new_array_read",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: return\n"
         "  NEWARRAY/0 sub=10 o3 a:r2 i:#10\n"
         "  BASELOAD e:r3 a:r2 i:#16\n"
         "  IASTORE sub=1 - [e:r3 i:#0 i:r0]\n"
         "  IALOAD sub=1 i:r5 e:r3 l:#0\n"
         "  ARRAYLENGTH i:r4 a:r2\n"
         "  IOP2 sub=1 i:r6 i:r4 i:r5\n"
         "  IRETURN ret i:r6\n");
}

TEST(CleanupGolden, AFreshArrayOnlyCopiedInto) {
  // int[5] only the destination of a copy at 2 of length 3: the copy writes nothing new and the
  // allocation goes; with length 4 (2 + 4 - 1 = 5, not below 5) nothing changes.
  for (int n : {3, 4}) {
    // The copy starts at element 2 of an array of 5. With length 3 the last element written is 2 +
    // 3 - 1 = 4, which is inside, so the copy cannot fail on the destination's bound.
    const std::string text =
        "method Test.f([I)V static\nregisters 4\n"
        "B1: return\n"
        "  NEWARRAY/0 sub=10 o3 a:r1 i:#5\n"
        "  MEMCOPY/10 sub=1 o3 - [a:r0 i:#0 a:r1 i:#2 i:#" + std::to_string(n) + "]\n"
        "  OTHERS/1\n";
    golden(n == 3 ? "cleanup_copy_into_fresh" : "cleanup_copy_past_fresh", text);
  }
}

// A check passes when its first source is below its second: 3 < 4 holds, 4 < 4 does not. A mask
// bounds the value too: x & 7 is at most 7 and so below 8, while x & 8 can be 8 itself. Masking
// with -1 keeps every bit and bounds nothing.
TEST(CleanupGolden, SizeChecksConstantsProve) {
  golden("cleanup_size_checks",
         "method Test.f(I)I static\nregisters 8\n"
         "B1: return\n"
         "  SIZECHECK o2 a:none i:#3 i:#4\n"   // goes
         "  SIZECHECK o2 a:none i:#4 i:#4\n"   // stays
         "  IOP2 sub=4 i:r1 i:r0 i:#7\n"
         "  SIZECHECK o2 a:none i:r1 i:#8\n"   // (x & 7) < 8: goes
         "  IOP2 sub=4 i:r2 i:r0 i:#8\n"
         "  SIZECHECK o2 a:none i:r2 i:#8\n"   // (x & 8) may be 8: stays
         "  IOP2 sub=4 i:r3 i:r0 i:#-1\n"
         "  SIZECHECK o2 a:none i:r3 i:#8\n"   // a negated immediate is no immediate: stays
         "  IRETURN ret i:r0\n");
}

// The fold needs the move to be the only reader of the result. r2 has just that one, so the add
// can write r3. r4 is read by the move and again by the add into r6, so its definition must
// survive.
TEST(CleanupGolden, AResultFoldsIntoTheMoveAfterIt) {
  golden("cleanup_fold",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: return\n"
         "  IOP2 sub=1 i:r2 i:r0 i:r1\n"
         "  IMOVE i:r3 i:r2\n"           // r3 = r0 + r1
         "  IOP2 sub=1 i:r4 i:r0 i:r1\n"
         "  IMOVE i:r5 i:r4\n"           // r4 read again below: stays
         "  IOP2 sub=1 i:r6 i:r5 i:r4\n"
         "  IOP2 sub=2 i:r7 i:r3 i:r6\n"
         "  IRETURN ret i:r7\n");
}

// A counted loop B2 .. B3: B2 computes a value used only in the loop, B3 steps the counter and
// branches back. `body` replaces B2's code; `after` is B4's.
std::string loop_method(const std::string &body, const std::string &after = "  IRETURN ret i:r0\n",
                        const std::string &step = "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n") {
  // r2 is the counter, started at 0 in B1. The default step adds 1 and branches back while r2 <
  // r1, so r1 is the bound. The loop record lists both ways into the header, B1 from outside and
  // B3 from inside, and B4 as the one exit; replacement code must keep to that block layout or the
  // record no longer fits.
  return "method Test.f(II)I static\nregisters 8\n"
         "B1: fall\n  IMOVE i:r2 i:#0\n"
         "B2: fall\n" + body +
         "B3: if B2\n" + step +
         "B4: return\n" + after +
         "loop\nlevel B2 B3 header=B2 exits=B4 pre=B1,B3\n";
}
// Marks the first level of each loop as having the shape loop deletion asks for. The text form of
// a method does not do this, so a test that leaves this step out would see its loops kept for that
// reason alone.
void deletable_shape(minfo *mi) {
  for (uint32_t l = 0; l < mi->n_loop; l++)
    if (mi->linfo[l]->level) mi->linfo[l]->level[0]->shape = 1;
}

TEST(CleanupGolden, CountedLoopsWithoutEffects) {
  // r3 and r4 are computed from the counter and read only inside the loop, while the method
  // returns r0. Skipping the loop therefore leaves the result as it was.
  golden("cleanup_loop_deleted", loop_method("  IOP2 sub=3 i:r3 i:r2 i:r2\n  IOP2 sub=1 i:r4 i:r3 i:r0\n"),
         deletable_shape);
  // A store, a quadruple that may raise or a value used after the loop keep it.
  golden("cleanup_loop_store", loop_method("  IPUTSTATIC - i:r2 class=Test\n"), deletable_shape);
  // The quadruple carries o3, the mark of one that may raise. Removing the loop would remove the
  // exception as well, even though r3 is never read.
  golden("cleanup_loop_raises", loop_method("  IOP2 sub=12 o3 i:r3 i:r0 i:r2\n"), deletable_shape);
  // Here r3 is returned from B4. Its last value is made in the loop, so the definition is needed
  // beyond the exit.
  golden("cleanup_loop_value_used", loop_method("  IOP2 sub=3 i:r3 i:r2 i:r2\n", "  IRETURN ret i:r3\n"),
         deletable_shape);
}

// B3 is the exit of the first loop and the way into the second, so bypassing one loop edits a
// block that the other one's record names as a predecessor. The second loop runs its body once: r4
// becomes 1, and 1 > 9 is false.
TEST(CleanupGolden, TwoLoopsTakeTwoIterations) {
  golden("cleanup_two_loops",
         "method Test.f(II)I static\nregisters 8\n"
         "B1: fall\n  IMOVE i:r2 i:#0\n"
         "B2: if B2\n  IOP2 sub=3 i:r3 i:r2 i:r2\n  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n"
         "B3: fall\n  IMOVE i:r4 i:#0\n"
         "B4: if B4\n  IOP2 sub=3 i:r5 i:r4 i:r4\n  IOP2 sub=1 i:r4 i:r4 i:#1\n  ICMP2 sub=6 - i:r4 i:#9 ->B4\n"
         "B5: return\n  IRETURN ret i:r0\n"
         "loop\nlevel B2 header=B2 exits=B3 pre=B1,B2\n"
         "loop\nlevel B4 header=B4 exits=B5 pre=B3,B4\n",
         deletable_shape);
}

// ---------------------------------------------------------------------------------------------
// Loop deletion: the conditions (mend: loops that end) and the bypass.

struct LoopRow {
  const char *what;
  const char *step;  // B3's code
  const char *body;  // B2's code
  // What CheckDeleteLoopQuad should return: 1 when the loop may be deleted, 0 when it has to stay.
  int answer;
};

TEST(CleanupLoops, CheckDeleteLoopQuadOnlyTakesLoopsThatEnd) {
  // Ending is judged from the step and the compare. From 0, i <<= 1 stays 0 and i ^= 1 switches
  // between 1 and 0, both below 10 for ever. i += -1 while i != 0 does end, as the counter wraps
  // around and meets 0 again. i <= n never fails when n is the largest int. Any other definition
  // of the counter or the bound inside the loop makes the count unknown.
  const LoopRow rows[] = {
      {"i += 1 while i < n", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n", "", 1},
      {"i -= 1 while i > 5", "  IOP2 sub=2 i:r2 i:r2 i:#1\n  ICMP2 sub=6 - i:r2 i:#5 ->B2\n", "", 1},
      {"i += -1 while i != 0", "  IOP2 sub=1 i:r2 i:r2 i:#-1\n  ICMP1 sub=3 - i:r2 ->B2\n", "", 1},
      {"i <<= 1 never ends", "  IOP2 sub=14 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:#10 ->B2\n", "", 0},
      {"i ^= 1 never ends", "  IOP2 sub=6 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:#10 ->B2\n", "", 0},
      {"a step of 2", "  IOP2 sub=1 i:r2 i:r2 i:#2\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n", "", 0},
      {"a register named 1 is no immediate", "  IOP2 sub=1 i:r2 i:r2 i:r1\n  ICMP2 sub=4 - i:r2 i:r0 ->B2\n", "", 0},
      {"a bound redefined in the loop", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n",
       "  IOP2 sub=1 i:r1 i:r1 i:#1\n", 0},
      {"i redefined after the step", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  IMOVE i:r2 i:r0\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n",
       "", 0},
      {"i redefined in the body", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n",
       "  IMOVE i:r2 i:r0\n", 0},
      {"less or equal may hold for ever", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=5 - i:r2 i:r1 ->B2\n", "", 0},
      {"an unsigned compare with zero", "  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP1 sub=12 - i:r2 ->B2\n", "", 0},
  };
  for (const LoopRow &r : rows) {
    minfo *mi = qt_build(loop_method(r.body, "  IRETURN ret i:r0\n", r.step));
    deletable_shape(mi);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    // The check follows the chains to find the definitions of counter and bound and refuses when
    // they are stale, so reaching definitions must run first.
    ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
    // Only the question is asked; the loop is not deleted here, so a row tests the condition apart
    // from the bypass.
    EXPECT_EQ(CheckDeleteLoopQuad(mi, mi->linfo[0], 0), r.answer) << r.what;
    qt_free(mi);
  }
}

TEST(CleanupLoops, TheShapeItNeeds) {
  // Each edit spoils one condition of a loop that is otherwise accepted.
  struct Row {
    const char *what;
    void (*edit)(minfo *);
  } rows[] = {
      {"stale chains", [](minfo *mi) { mi->flags |= MI_UD_STALE; }},
      {"no deletable shape", [](minfo *mi) { mi->linfo[0]->level[0]->shape = 0; }},
      {"a flat record", [](minfo *mi) { mi->linfo[0]->flags |= LI_FLAT; }},
      {"a second way in", [](minfo *mi) {
         bbattr *p = mi->bbattr[1];
         // B1 now leads to B3 and no longer to the header B2. Only the successor is rewritten,
         // which is enough for the check to refuse.
         p->succ[0] = 3;  // into the middle of the loop
       }},
  };
  for (const Row &r : rows) {
    minfo *mi = qt_build(loop_method(""));
    deletable_shape(mi);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
    // Asked once before the edit: without this 1, the 0 after it could come from some other
    // condition, and the row would prove nothing.
    EXPECT_EQ(CheckDeleteLoopQuad(mi, mi->linfo[0], 0), 1) << r.what;
    r.edit(mi);
    EXPECT_EQ(CheckDeleteLoopQuad(mi, mi->linfo[0], 0), 0) << r.what;
    qt_free(mi);
  }
}

// The form the loop transformation leaves: an entry pad, the body ending in the step and the
// branch back, an exit pad. A second way out (a break to another block) keeps the loop: bypassing
// it would take every run to the one exit.
std::string padded_loop(const std::string &body, const std::string &b5 = "  IRETURN ret i:r0\n") {
  // B1 guards the loop: it sets r2 to 0 and branches straight to B5 when r2 >= r1. B2 is the entry
  // pad, B3 the whole loop and B4 the exit pad. The compare reads r4 and r5, copies of the counter
  // and the bound, so the check has to look through both moves to find the step and the limit.
  return "method Test.f(II)I static\nregisters 8\n"
         "B1: if B5\n  IMOVE i:r2 i:#0\n  ICMP2 sub=7 - i:r2 i:r1 ->B5\n"
         "B2: fall\n"
         "B3: if B3\n" + body + "  IOP2 sub=1 i:r2 i:r2 i:#1\n  IMOVE i:r4 i:r2\n  IMOVE i:r5 i:r1\n"
         "  ICMP2 sub=4 - i:r4 i:r5 ->B3\n"
         "B4: fall\n"
         "B5: return\n" + b5 +
         "loop\nlevel B2 B3 B4 header=B3 entry=B2 exits=B4 pre=B3,B1\n";
}

TEST(CleanupLoops, ThePaddedFormTheLoopBuilderLeaves) {
  Cleaned c = clean(padded_loop("  IOP2 sub=3 i:r3 i:r2 i:r2\n"), deletable_shape);
  EXPECT_TRUE(c.mi->bbattr[3]->flags & BB_DELETED) << c.after;  // bypassed: P leads to the exit
  // B1 had two ways on, the taken edge to B5 and the fall-through into the loop by way of B2. With
  // the loop and its pads bypassed both lead to B5, and the two edges become one.
  EXPECT_EQ(c.mi->bbattr[1]->n_succ, 1u) << c.after;
  EXPECT_EQ(c.mi->bbattr[1]->succ[0], 5) << c.after;
  qt_free(c.mi);
  // The bound moves in the loop: it stays.
  Cleaned moved = clean(padded_loop("  IOP2 sub=1 i:r1 i:r1 i:#1\n"), deletable_shape);
  // r5 is copied from r1 in every round and r1 is stepped too, so the distance between counter and
  // bound never shrinks in a way the check can count on.
  EXPECT_FALSE(moved.mi->bbattr[3]->flags & BB_DELETED) << moved.after;
  qt_free(moved.mi);
  // A second way out of the loop.
  minfo *mi = qt_build(
      "method Test.f(II)I static\nregisters 8\n"
      "B1: fall\n  IMOVE i:r2 i:#0\n"
      "B2: if B5\n  ICMP2 sub=2 - i:r2 i:r0 ->B5\n"
      "B3: if B2\n  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B2\n"
      "B4: return\n  IRETURN ret i:r0\n"
      "B5: return\n  IRETURN ret i:r1\n"
      "loop\nlevel B2 B3 header=B2 exits=B4,B5 pre=B1,B3\n");
  deletable_shape(mi);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  // The two exits return different values, r1 from B5 and r0 from B4. A bypass has a single
  // target, so it would give the wrong result for runs that leave through B2.
  EXPECT_EQ(CheckDeleteLoopQuad(mi, mi->linfo[0], 0), 0);
  qt_free(mi);
}

TEST(CleanupLoops, ABranchToTheHeaderIsRedirected) {
  // P ends in a compare whose taken edge enters the header; its fall-through leads elsewhere.
  minfo *mi = qt_build(
      "method Test.f(II)I static\nregisters 8\n"
      "B1: if B3\n  IMOVE i:r2 i:#0\n  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
      "B2: return\n  IRETURN ret i:r1\n"
      "B3: if B3\n  IOP2 sub=1 i:r2 i:r2 i:#1\n  ICMP2 sub=4 - i:r2 i:r1 ->B3\n"
      "B4: return\n  IRETURN ret i:r0\n"
      "loop\nlevel B3 header=B3 exits=B4 pre=B1,B3\n");
  deletable_shape(mi);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
  ASSERT_EQ(CheckDeleteLoopQuad(mi, mi->linfo[0], 0), 1);
  // Called directly and not through the pass, so the edited edges can be examined on their own;
  // the check above it is the precondition of this call.
  EXPECT_EQ(DeleteLoopQuad(mi, mi->linfo[0], 0), 1);
  const bbattr *p = mi->bbattr[1];
  ASSERT_EQ(p->n_succ, 2u);
  // Successor 0 is the fall-through and must stay B2. Successor 1 is the taken edge, which led to
  // the header B3 and now leads to its exit B4.
  EXPECT_EQ(p->succ[0], 2);
  EXPECT_EQ(p->succ[1], 4);
  // The branch quadruple carries the block number a second time. If only the edge moved, the block
  // graph and the code would disagree about where a taken branch goes.
  EXPECT_EQ(int64_t(p->cattr[p->n_cattr - 1]->target), 4) << "the branch follows its successor";
  // The block order was made before the edges changed, so it is rebuilt before the graph is
  // checked as a whole.
  ASSERT_TRUE(jit_quad_passes.regenerate_dfs_list(mi));
  EXPECT_EQ(check_block_graph(mi), "");
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The rules: method text (B1's code, the method returns r0 .. r7 as it says), and the code of B1
// after the pass.

struct RuleRow {
  // Besides the label, a row is the text of B1's quadruples, line ends included, and the dump
  // lines expected to be left. What comes before and after B1 is added by the function that runs
  // the rows.
  const char *what;
  const char *code;
  const char *expected;  // B1 after the pass, quad_dump_attr lines of what stays
};

std::string b1(minfo *mi) {
  std::string s;
  const bbattr *bb = mi->bbattr[1];
  // Removed slots are passed over, so an expected text lists what stays and needs no line for each
  // NOP the pass leaves.
  for (uint32_t i = 0; i < bb->n_cattr; i++)
    if (!(bb->cattr[i]->oflags & OF_REMOVED)) s += quad_dump_attr(mi, bb->cattr[i]) + "\n";
  return s;
}

// Every row is built, cleaned and released on its own, so rules cannot affect each other across
// rows. The chains are checked inside clean, which means a rule that rewrites a quadruple
// correctly but forgets its chains fails here too.
void rule_rows(const RuleRow *rows, size_t n, const char *method = "method Test.f(II)I static\nregisters 10\n") {
  for (size_t k = 0; k < n; k++) {
    Cleaned c = clean(std::string(method) + "B1: return\n" + rows[k].code);
    EXPECT_EQ(b1(c.mi), rows[k].expected) << rows[k].what << "\n" << c.before;
    qt_free(c.mi);
  }
}

TEST(CleanupRules, ImpliedNarrowingsBecomeMoves) {
  // A second narrowing is implied when the first already gives a value in its range. A byte lies
  // in -128 .. 127 and so fits a short, and an unsigned byte fits a char. The reverse fails: 300
  // is a short, but as a byte it is 44. Where the add reads both r2 and r3 the move has to stay;
  // in the second row nothing else reads r2, so the move is folded away as well.
  const RuleRow rows[] = {
      {"(short) of a (byte) value",
       "  IOP1 sub=46 i:r2 i:r0\n  IOP1 sub=44 i:r3 i:r2\n  IOP2 sub=1 i:r4 i:r2 i:r3\n  IRETURN ret i:r4\n",
       "pc=-1 IOP1/0 sub=OPU_x2B,0 n1 of cf=0  i:r2 i:r0 -\npc=-1 IMOVE/0 sub=44,0 n1 of cf=0  i:r3 i:r2 -\n"
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r4 i:r2 i:r3\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r4 -\n"},
      {"the move it leaves takes the next fold",
       "  IOP1 sub=46 i:r2 i:r0\n  IOP1 sub=44 i:r3 i:r2\n  IRETURN ret i:r3\n",
       "pc=-1 IOP1/0 sub=OPU_x2B,0 n1 of cf=0  i:r3 i:r0 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r3 -\n"},
      {"(byte) of a (short) value stays",
       "  IOP1 sub=44 i:r2 i:r0\n  IOP1 sub=46 i:r3 i:r2\n  IRETURN ret i:r3\n",
       "pc=-1 IOP1/0 sub=OPU_x2S,0 n1 of cf=0  i:r2 i:r0 -\npc=-1 IOP1/0 sub=OPU_x2B,0 n1 of cf=0  i:r3 i:r2 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r3 -\n"},
      {"(char) of an unsigned byte",
       "  IOP1 sub=47 i:r2 i:r0\n  IOP1 sub=45 i:r3 i:r2\n  IOP2 sub=1 i:r4 i:r2 i:r3\n  IRETURN ret i:r4\n",
       "pc=-1 IOP1/0 sub=OPU_x2UB,0 n1 of cf=0  i:r2 i:r0 -\npc=-1 IMOVE/0 sub=45,0 n1 of cf=0  i:r3 i:r2 -\n"
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r4 i:r2 i:r3\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r4 -\n"},
      {"0/1 of a conditional move of 0 and 1",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#1 i:#0]\n  IOP1 sub=48 i:r3 i:r2\n  IOP2 sub=1 i:r4 i:r2 i:r3\n  IRETURN ret i:r4\n",
       "pc=-1 ICMOVE_I/0 sub=4,0 n3 of cf=0  i:r2 [i:r0 i:r1 i:#1 i:#0]\npc=-1 IMOVE/0 sub=48,0 n1 of cf=0  i:r3 i:r2 -\n"
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r4 i:r2 i:r3\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r4 -\n"},
      {"0/1 of a conditional move of 0 and 2 stays",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#2 i:#0]\n  IOP1 sub=48 i:r3 i:r2\n  IRETURN ret i:r3\n",
       "pc=-1 ICMOVE_I/0 sub=4,0 n3 of cf=0  i:r2 [i:r0 i:r1 i:#2 i:#0]\npc=-1 IOP1/0 sub=OPU_x2Z,0 n1 of cf=0  i:r3 i:r2 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r3 -\n"},
  };
  rule_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(CleanupRules, NarrowingBeforeANarrowStore) {
  // A byte store keeps the low 8 bits, so narrowing to a byte first makes no difference. In the
  // second row r0 is 3 by the time of the store, so the store cannot read r0 and r2 must carry the
  // old value. A short store does see the difference: 200 as a byte is -56, whose upper bits are
  // ones. In the last row r2 is also returned, so it must stay narrowed.
  const RuleRow rows[] = {
      {"b[i] = (byte) x, the narrowing right before the store: the store takes x",
       "  BASELOAD e:r5 a:r4 i:#16\n  IOP1 sub=46 i:r2 i:r0\n  IASTORE sub=3 - [e:r5 i:#0 i:r2]\n  IRETURN ret i:r0\n",
       "pc=-1 BASELOAD/0 sub=0,0 n2 of cf=0  e:r5 a:r4 i:#16\npc=-1 IASTORE/0 sub=3,0 n3 of cf=0  - [e:r5 i:#0 i:r0]\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"with x redefined in between, the narrowing only becomes a move",
       "  BASELOAD e:r5 a:r4 i:#16\n  IOP1 sub=46 i:r2 i:r0\n  IMOVE i:r0 i:#3\n  IASTORE sub=3 - [e:r5 i:#0 i:r2]\n"
       "  IRETURN ret i:r0\n",
       "pc=-1 BASELOAD/0 sub=0,0 n2 of cf=0  e:r5 a:r4 i:#16\npc=-1 IMOVE/0 sub=46,0 n1 of cf=0  i:r2 i:r0 -\n"
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r0 i:#3 -\npc=-1 IASTORE/0 sub=3,0 n3 of cf=0  - [e:r5 i:#0 i:r2]\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a short store after a byte narrowing stays",
       "  BASELOAD e:r5 a:r4 i:#16\n  IOP1 sub=46 i:r2 i:r0\n  IASTORE sub=4 - [e:r5 i:#0 i:r2]\n  IRETURN ret i:r0\n",
       "pc=-1 BASELOAD/0 sub=0,0 n2 of cf=0  e:r5 a:r4 i:#16\npc=-1 IOP1/0 sub=OPU_x2B,0 n1 of cf=0  i:r2 i:r0 -\n"
       "pc=-1 IASTORE/0 sub=4,0 n3 of cf=0  - [e:r5 i:#0 i:r2]\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a narrowing read again keeps its result",
       "  BASELOAD e:r5 a:r4 i:#16\n  IOP1 sub=45 i:r2 i:r0\n  IASTORE sub=5 - [e:r5 i:#0 i:r2]\n  IRETURN ret i:r2\n",
       "pc=-1 BASELOAD/0 sub=0,0 n2 of cf=0  e:r5 a:r4 i:#16\npc=-1 IOP1/0 sub=OPU_x2C,0 n1 of cf=0  i:r2 i:r0 -\n"
       "pc=-1 IASTORE/0 sub=5,0 n3 of cf=0  - [e:r5 i:#0 i:r2]\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"},
  };
  rule_rows(rows, sizeof rows / sizeof rows[0], "method Test.f(I[B)I static\nregisters 10\n");
}

TEST(CleanupRules, CompareOfAConditionalMove) {
  // The condition codes seen here are 2 for equal, 3 for not equal, 4 for less and 7 for greater
  // or equal. With 1 and 0 to choose from, not zero means a < b, and zero means the opposite, so 4
  // becomes 7. With 0 and 5 the zero is on the true side and 4 is kept. With 1 and 2 the result is
  // never zero, so neither condition can stand for the test.
  const RuleRow rows[] = {
      {"(a < b) ? 1 : 0 tested for not zero becomes a < b",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#1 i:#0]\n  ICMP1 sub=3 - i:r2 ->B2\n",
       "pc=-1 ICMP2/0 sub=4,0 n2 of cf=8  - i:r0 i:r1 ->B2\n"},
      {"tested for zero it becomes a >= b",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#1 i:#0]\n  ICMP1 sub=2 - i:r2 ->B2\n",
       "pc=-1 ICMP2/0 sub=7,0 n2 of cf=8  - i:r0 i:r1 ->B2\n"},
      {"(a < b) ? 0 : 5 tested for zero is a < b",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#0 i:#5]\n  ICMP1 sub=2 - i:r2 ->B2\n",
       "pc=-1 ICMP2/0 sub=4,0 n2 of cf=8  - i:r0 i:r1 ->B2\n"},
      {"two values that are not zero stay",
       "  ICMOVE_I sub=4 i:r2 [i:r0 i:r1 i:#1 i:#2]\n  ICMP1 sub=2 - i:r2 ->B2\n",
       "pc=-1 ICMOVE_I/0 sub=4,0 n3 of cf=0  i:r2 [i:r0 i:r1 i:#1 i:#2]\npc=-1 ICMP1/0 sub=2,0 n1 of cf=0  - i:r2 - ->B2\n"},
  };
  // These rows end B1 in a branch, which needs blocks to go to; the frame of rule_rows makes B1 a
  // return block, so the method is put together here.
  for (const RuleRow &r : rows) {
    Cleaned c = clean(std::string("method Test.f(II)I static\nregisters 10\nB1: if B3\n") + r.code +
                      "B2: return\n  IRETURN ret i:r0\nB3: return\n  IRETURN ret i:r1\n");
    EXPECT_EQ(b1(c.mi), r.expected) << r.what;
    qt_free(c.mi);
  }
}

// Classes the tests name: a fake class per name; allocations and casts take theirs in the
// constant word (the builder's class= item fills the target word).
ClassBlock *klass(const char *name) { return bg_method(std::string(name) + ".m()V")->clazz; }
void classes_in_constant_words(minfo *mi) {
  // The first and the last block are left out; the blocks a method text names lie between them.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      const unsigned op = cattr_opcode(q);
      // Quadruples whose target word is empty are left as they are; otherwise a constant set some
      // other way would be overwritten with 0.
      if ((op == OPC_NEW || op == OPC_CHECKCAST || op == OPC_ANEWARRAY) && q->target) {
        // The class is copied before the target word is cleared; in the other order it would be
        // lost.
        q->constant = q->target;
        q->target = 0;
        q->subop_h0 = 0;
      }
    }
}

// Like rule_rows, but prepare gets the built method before the chains and the pass, for facts the
// text form cannot express.
void rule_rows_prepared(const RuleRow *rows, size_t n, const char *method, void (*prepare)(minfo *)) {
  for (size_t k = 0; k < n; k++) {
    Cleaned c = clean(std::string(method) + "B1: return\n" + rows[k].code, prepare);
    EXPECT_EQ(b1(c.mi), rows[k].expected) << rows[k].what << "\n" << c.before;
    qt_free(c.mi);
  }
}

TEST(CleanupRules, CastsWhoseOutcomeIsKnown) {
  // The result is not used; the call is here for the class it makes, before a row casts to it.
  klass("java/lang/Object");
  // Null passes every cast, every reference is an Object, and a new Foo is exactly a Foo, so these
  // three cannot raise. A new Foo cast to Bar has to keep its check, since the exception is part
  // of what the program does. A parameter declared as Object may hold anything, so its cast stays
  // too.
  const RuleRow rows[] = {
      {"a cast of null goes", "  CHECKCAST o3 - a:#0 class=Foo\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a cast to Object goes (and the copy it read with it)",
       "  AMOVE a:r2 a:r1\n  CHECKCAST o3 - a:r2 class=java/lang/Object\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a cast of a fresh Foo to Foo goes (the allocation then folds into the copy)",
       "  NEW a:r2 class=Foo\n  AMOVE a:r3 a:r2\n  CHECKCAST o3 - a:r3 class=Foo\n  ARETURN ret a:r3\n",
       "pc=-1 NEW/0 sub=0,0 n0 of cf=0  a:r3 - - class ?\npc=-1 ARETURN/0 sub=0,0 n1 of cf=0  ret a:r3 -\n"},
      {"a cast of a fresh Foo to Bar stays",
       "  NEW a:r2 class=Foo\n  CHECKCAST o3 - a:r2 class=Bar\n  ARETURN ret a:r2\n",
       "pc=-1 NEW/0 sub=0,0 n0 of cf=0  a:r2 - - class ?\npc=-1 CHECKCAST/0 sub=0,0 n1 o3 cf=0  - a:r2 -\n"
       "pc=-1 ARETURN/0 sub=0,0 n1 of cf=0  ret a:r2 -\n"},
      {"a cast of a parameter stays", "  AMOVE a:r2 a:r1\n  CHECKCAST o3 - a:r2 class=Foo\n  IRETURN ret i:r0\n",
       "pc=-1 AMOVE/0 sub=0,0 n1 of cf=0  a:r2 a:r1 -\npc=-1 CHECKCAST/0 sub=0,0 n1 o3 cf=0  - a:r2 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"an unresolved cast stays", "  NEW a:r2 class=Foo\n  CHECKCAST o3 - a:r2 class=Foo w0=0x80000000\n  ARETURN ret a:r2\n",
       "pc=-1 NEW/0 sub=0,0 n0 of cf=0  a:r2 - - class ?\npc=-1 CHECKCAST/0 sub=0,0 n1 o3 cf=0  - a:r2 -\n"
       "pc=-1 ARETURN/0 sub=0,0 n1 of cf=0  ret a:r2 -\n"},
  };
  rule_rows_prepared(rows, sizeof rows / sizeof rows[0], "method Test.f(ILjava/lang/Object;)I static\nregisters 6\n",
                     classes_in_constant_words);
}

TEST(CleanupRules, AShiftOfAFieldBecomesAnAdd) {
  // x << 1 equals x + x, for example 5 << 1 = 10 = 5 + 5, and the add reads r2 twice without
  // loading the field again. The second row shifts by the value in r1: its register number is 1,
  // but the operand form is a register, so the amount is unknown. The last row shows that the rule
  // also asks for the value to come from a field load.
  const RuleRow rows[] = {
      {"x << 1 of an int field", "  IGETFIELD i:r2 a:r1\n  LOP15 sub=16 l:r3 i:r2 i:#1\n  LRETURN ret l:r3\n",
       "pc=-1 IGETFIELD/0 sub=0,0 n1 of cf=0  i:r2 a:r1 -\npc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  l:r3 i:r2 i:r2\n"
       "pc=-1 LRETURN/0 sub=0,0 n1 of cf=0  ret l:r3 -\n"},
      {"a register numbered 1 is no immediate", "  IGETFIELD i:r2 a:r1\n  LOP15 sub=16 l:r3 i:r2 i:r1\n  LRETURN ret l:r3\n",
       "pc=-1 IGETFIELD/0 sub=0,0 n1 of cf=0  i:r2 a:r1 -\npc=-1 LOP15/0 sub=OPB_USHL,0 n2 of cf=0  l:r3 i:r2 i:r1\n"
       "pc=-1 LRETURN/0 sub=0,0 n1 of cf=0  ret l:r3 -\n"},
      {"x << 1 of a parameter stays", "  LOP15 sub=16 l:r3 i:r0 i:#1\n  LRETURN ret l:r3\n",
       "pc=-1 LOP15/0 sub=OPB_USHL,0 n2 of cf=0  l:r3 i:r0 i:#1\npc=-1 LRETURN/0 sub=0,0 n1 of cf=0  ret l:r3 -\n"},
  };
  rule_rows(rows, sizeof rows / sizeof rows[0], "method Test.f(ILjava/lang/Object;)J static\nregisters 6\n");
}

TEST(CleanupRules, AnUnusedStringFromAFreshBuffer) {
  // new String(new StringBuffer()) whose String nobody reads: the constructor call, its argument
  // copies, the String's allocation and the move between go.
  const char *call = "  VINVOKE/4 sub=0,2 cf=4 - [a:arg(0,0) a:arg(1,1)] callee=java/lang/String.<init>(Ljava/lang/StringBuffer;)V\n";
  // The buffer r4 gets its own constructor call and stays. The String r2 is copied to r3, which is
  // passed as the receiver, so the rule has to go through the copy to find the allocation that
  // belongs to the call.
  const std::string prefix =
      "  NEW a:r4 class=java/lang/StringBuffer\n"
      "  AARGCOPY a:arg(0,0) a:r4\n"
      "  VINVOKE/4 sub=0,1 - [a:arg(0,0)] callee=java/lang/StringBuffer.<init>()V\n"
      "  NEW a:r2 class=java/lang/String\n"
      "  AMOVE a:r3 a:r2\n"
      "  AARGCOPY a:arg(0,0) a:r3\n"
      "  AARGCOPY a:arg(1,1) a:r4\n";
  const std::string kept =
      "pc=-1 NEW/0 sub=0,0 n0 of cf=0  a:r4 - - class ?\n"
      "pc=-1 AARGCOPY/0 sub=0,0 n1 of cf=0  a:arg(0,0) a:r4 -\n"
      "pc=-1 VINVOKE/4 sub=0,1 n3 of cf=0  - [a:arg(0,0)] call {java/lang/StringBuffer}{<init>}{()V}\n";
  // The texts are named locals because a row keeps bare pointers into them; the c_str of a
  // temporary would be gone before the rows run.
  const std::string unused = prefix + call + "  IRETURN ret i:r0\n";
  const std::string expected = kept + "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n";
  // Differs from the unused form only in its last line, which returns r2. That one read must be
  // enough to stop the whole rule.
  const std::string read = prefix + call + "  ARETURN ret a:r2\n";
  const RuleRow rows[] = {
      {"the String goes", unused.c_str(), expected.c_str()},
  };
  rule_rows_prepared(rows, 1, "method Test.f(I)Ljava/lang/Object; static\nregisters 6\n", classes_in_constant_words);
  // The String read afterwards keeps everything.
  Cleaned c = clean("method Test.f(I)Ljava/lang/Object; static\nregisters 6\nB1: return\n" + read,
                    classes_in_constant_words);
  // The full dumps are compared and not only B1's remaining lines, so even a slot turned into a
  // NOP would be noticed.
  EXPECT_EQ(c.after, c.before);
  qt_free(c.mi);
}

// The specialisation record of the tests: parameter 1 is an array of length 10.
SpecRecordT g_length_record;
// Kept outside the function because the method holds only its address, and the pass reads it long
// after specialised has returned.
crinfo g_specialised;
void specialised(minfo *mi) {
  // Both records are reset for every row, so nothing carries over from the row before.
  g_length_record = SpecRecordT{};
  g_length_record.kind = SPECREC_PARAMETER;
  g_length_record.flags = SPECREC_LENGTH_KNOWN;
  // Matches r1 in the rows, which is copied from arg(1,1). An array in any other parameter has no
  // record and its length stays unknown.
  g_length_record.local = 1;
  g_length_record.length = 10;
  g_specialised = crinfo{};
  g_specialised.spec_records = &g_length_record;
  mi->crinfo = &g_specialised;
}

TEST(CleanupRules, ALengthTheRequestKnows) {
  // When the size check is the only reader of the length, the constant goes into the check itself
  // and the length read disappears. When the length is returned, a move of 10 takes its place. The
  // third row reads parameter 2, which the record does not describe.
  const RuleRow rows[] = {
      {"the length read becomes a move of 10",
       "  ALOCALCOPY a:r1 a:arg(1,1)\n  ARRAYLENGTH i:r2 a:r1\n  IRETURN ret i:r2\n",
       "pc=-1 ALOCALCOPY/0 sub=0,0 n1 of cf=0  a:r1 a:arg(1,1) -\npc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r2 i:#10 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"},
      {"a size check its only use takes the constant",
       "  ALOCALCOPY a:r1 a:arg(1,1)\n  ARRAYLENGTH i:r2 a:r1\n  SIZECHECK o2 a:none i:r0 i:r2\n  IRETURN ret i:r0\n",
       "pc=-1 ALOCALCOPY/0 sub=0,0 n1 of cf=0  a:r1 a:arg(1,1) -\npc=-1 SIZECHECK/0 sub=0,0 n2 o2 cf=0  a:none i:r0 i:#10\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"another parameter's length stays",
       "  ALOCALCOPY a:r3 a:arg(2,2)\n  ARRAYLENGTH i:r2 a:r3\n  IRETURN ret i:r2\n",
       "pc=-1 ALOCALCOPY/0 sub=0,0 n1 of cf=0  a:r3 a:arg(2,2) -\npc=-1 ARRAYLENGTH/0 sub=0,0 n1 of cf=0  i:r2 a:r3 -\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"},
  };
  rule_rows_prepared(rows, sizeof rows / sizeof rows[0], "method Test.f(I[I[I)I static\nregisters 6\n", specialised);
}

// Store checks: the first source is the target array's element class, the second the value.
FieldBlock g_int_array_field;
void two_fresh_arrays_and_a_field(minfo *mi) {
  // Run first so that the array allocations have their class in the constant word, where the rules
  // look for it.
  classes_in_constant_words(mi);
  g_int_array_field = FieldBlock{};
  // Two characters only: an array mark and a primitive element. The rule must not treat it as an
  // array of some class and cut a class name out of it.
  g_int_array_field.signature = "[I";
  g_int_array_field.name = "ints";
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = mi->bbattr[b]->cattr[i];
      // The quadruple stores the address of the field record, so the record is a global that
      // outlives this function.
      if (cattr_opcode(q) == OPC_AGETFIELD) q->ref = reinterpret_cast<uint64_t>(&g_int_array_field);
    }
}

TEST(CleanupRules, StoreChecksThatCannotFail) {
  // B3: v = a[0] read through the base r3, the store check of a store into the same base.
  const std::string same =
      "method Test.f(I[Ljava/lang/Object;[Ljava/lang/Object;)I static\nregisters 8\n"
      "B1: if B3\n  BASELOAD e:r3 a:r1 i:#16\n  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
      "B2: fall\n%s"
      "B3: return\n"
      "  AALOAD a:r6 e:r3 l:#0\n"
      "  TARGETTYPELOAD w:r5 e:r3 l:#8\n"
      "  CLASSTYPECHECK o2 - w:r5 a:r6\n"
      "  IRETURN ret i:r0\n";
  // Puts the code of B2 into the frame, which is used as a format string: it may hold no other
  // percent sign, and the filled text has to fit the buffer, as longer text would be cut off.
  auto with = [&](const char *b2) {
    char buf[1024];
    snprintf(buf, sizeof buf, same.c_str(), b2);
    return std::string(buf);
  };
  // Looks for a check in B3 that is still in force; a removed slot keeps its place in the table
  // and must not count.
  auto has_check = [](minfo *mi) {
    const bbattr *bb = mi->bbattr[3];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (!(bb->cattr[i]->oflags & OF_REMOVED) && cattr_opcode(bb->cattr[i]) == OPC_CLASSTYPECHECK) return true;
    return false;
  };
  // One definition of the array: the element read from it fits it.
  Cleaned one = clean(with(""));
  // With B2 empty, only one definition of r3 reaches B3. The value and the store then belong to
  // the same array, and what was read from an array can be stored back into it.
  EXPECT_FALSE(has_check(one.mi)) << one.after;
  qt_free(one.mi);
  // Two definitions reach both (a = ints on one path): the check stays.
  Cleaned two = clean(with("  BASELOAD e:r3 a:r2 i:#16\n"));
  // B2 sets r3 from the other array on one path, so two definitions reach each use. The rule
  // relies on a single known array and has to give up.
  EXPECT_TRUE(has_check(two.mi)) << two.after;
  qt_free(two.mi);
  // Storing null needs no check.
  Cleaned null_store = clean("method Test.f(I)I static\nregisters 8\nB1: return\n"
                             "  CLASSTYPECHECK o2 - w:r5 a:#0\n  IRETURN ret i:r0\n");
  // Null fits an array of any element class, so the unknown class in r5 does not matter.
  EXPECT_EQ(b1(null_store.mi), "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n");
  qt_free(null_store.mi);
  // Two fresh Foo arrays and a value read from an int[] field: the two-character signature is
  // not taken apart, the check stays.
  Cleaned field = clean(
      "method Test.f(ILjava/lang/Object;)I static\nregisters 10\n"
      "B1: if B3\n  ANEWARRAY o3 a:r2 i:#4 class=Foo\n  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
      "B2: fall\n  ANEWARRAY o3 a:r2 i:#4 class=Foo\n"
      "B3: return\n"
      "  AGETFIELD a:r3 a:r1\n"
      "  BASELOAD e:r4 a:r3 i:#16\n"
      "  AALOAD a:r6 e:r4 l:#0\n"
      "  EALOAD/1 w:r5 [e:r7 l:#0 a:r2]\n"
      "  CLASSTYPECHECK o2 - w:r5 a:r6\n"
      "  IRETURN ret i:r0\n",
      two_fresh_arrays_and_a_field);
  bool check = false;
  for (uint32_t i = 0; i < field.mi->bbattr[3]->n_cattr; i++)
    check |= !(field.mi->bbattr[3]->cattr[i]->oflags & OF_REMOVED) &&
             cattr_opcode(field.mi->bbattr[3]->cattr[i]) == OPC_CLASSTYPECHECK;
  // r2 has two definitions as well, both allocations of Foo arrays, so the rule gets as far as
  // comparing the value's class with Foo. The int[] source gives it no class to compare.
  EXPECT_TRUE(check) << field.after;
  qt_free(field.mi);
}

// ---------------------------------------------------------------------------------------------
// The property test: generated programs of int arithmetic, narrowings, moves that fold, arrays
// of a constant length, size checks, divisions, calls, conditional moves feeding compares,
// diamonds and counted loops. After reaching definitions and the pass the plain run observes the
// same calls and exceptions and returns the same value for the same arguments, and the chains
// hold.

struct Gen {
  // Replaced for each seed before program is called, so a program depends on its seed alone and a
  // failing one can be built again. Adding or dropping a draw anywhere below changes every later
  // choice.
  RefRng rng{1};
  std::string text;
  // Number of the next free block. Branch targets are worked out from it before the blocks they
  // name are written, so each piece must raise it by exactly the blocks it adds.
  int block = 1;
  static constexpr int kVars = 12;  // r0 .. r2 parameters, r3 .. r11 values, r12 r13 arrays, r14 a counter

  std::string r(int k) { return "i:r" + std::to_string(k); }
  // Gives 3 .. 11, so generated code never writes a parameter, an array register or the counter
  // r14.
  int value() { return 3 + rng.below(kVars - 3); }
  // Gives 0 .. 11: parameters may be read, but r14 may not be read or written by loop bodies,
  // which is why every loop runs its three rounds whatever the body does.
  int any() { return rng.below(kVars); }
  std::string line(const std::string &s) { return "  " + s + "\n"; }

  std::string straight() {
    std::string s;
    // Counts down to 0 inclusive, so there are one to five pieces and the text is never empty.
    for (int k = rng.below(5); k >= 0; k--) {
      const int d = value();
      switch (rng.below(11)) {
        case 0: case 1: {
          // Only operations that cannot raise; the ones that may are made separately below with
          // their o3 mark.
          static const int ops[] = {1, 2, 3, 4, 5, 6, 14, 15, 17};
          s += line("IOP2 sub=" + std::to_string(ops[rng.below(9)]) + " " + r(d) + " " + r(any()) + " " + r(any()));
          break;
        }
        case 2: {
          static const int narrow[] = {44, 45, 46, 47, 48};
          const int t = value();
          // The second narrowing reads the first one's result, the pattern the narrowing rules
          // look for. With both widths drawn at random, implied pairs and pairs that must stay
          // both turn up.
          s += line("IOP1 sub=" + std::to_string(narrow[rng.below(5)]) + " " + r(t) + " " + r(any()));
          s += line("IOP1 sub=" + std::to_string(narrow[rng.below(5)]) + " " + r(d) + " " + r(t));
          break;
        }
        case 3: {
          // A result and the move that takes it.
          const int t = value();
          // Whether the move can take the result depends on later code: t may be drawn again as a
          // source, and t and d may even be the same register.
          s += line("IOP2 sub=1 " + r(t) + " " + r(any()) + " i:#" + std::to_string(rng.below(50)));
          s += line("IMOVE " + r(d) + " " + r(t));
          break;
        }
        case 4:
          s += line("IMOVE " + r(d) + " i:#" + std::to_string(rng.below(100)));
          break;
        case 5:
          // May raise, so it has to stay even if its result is never read, and the exception must
          // still come at the same point among the calls.
          s += line("IOP2 sub=" + std::string(rng.percent(50) ? "12" : "13") + " o3 " + r(d) + " " + r(any()) + " " +
                    r(any()));
          break;
        case 6: {
          // The argument copy and the call belong together. Calls are part of what is compared, so
          // an argument changed by a wrong rewrite shows up even if the result is unused.
          s += line("IARGCOPY i:arg(0,0) " + r(any()));
          s += line("IINVOKE/1 " + r(d) + " [i:arg(0,0)] callee=Test.g(I)I");
          break;
        }
        case 7: {
          // An array of a constant length, stored into, perhaps read, its length taken.
          const int a = 12, e = 13, n = 1 + rng.below(6);
          // With a length n of 1 to 6 the offsets below are 4 times an index less than n, so for n
          // = 3 they are 0, 4 or 8 and each access stays inside the array.
          s += line("NEWARRAY/0 sub=10 o3 a:r12 i:#" + std::to_string(n));
          s += line("BASELOAD e:r13 a:r12 i:#16");
          s += line("IASTORE sub=1 - [e:r13 i:#" + std::to_string(4 * rng.below(n)) + " " + r(any()) + "]");
          // Loaded from in about half the cases, so the generator makes arrays whose stores can go
          // as well as arrays that must stay whole.
          if (rng.percent(50)) s += line("IALOAD sub=1 " + r(d) + " e:r13 l:#" + std::to_string(4 * rng.below(n)));
          if (rng.percent(60)) s += line("ARRAYLENGTH " + r(value()) + " a:r12");
          (void)a;
          (void)e;
          break;
        }
        case 8: {
          const int n = 1 + rng.below(8);
          if (rng.percent(50)) {
            // Index 0 .. 9 against size 1 .. 8: some checks hold by their constants alone, others
            // fail and must be kept because they raise.
            s += line("SIZECHECK o2 a:none i:#" + std::to_string(rng.below(10)) + " i:#" + std::to_string(n));
          } else {
            const int t = value();
            // The mask is 0 .. 8. A mask of 3 with size 4 proves the check, since the value is at
            // most 3; a mask of 8 never does.
            s += line("IOP2 sub=4 " + r(t) + " " + r(any()) + " i:#" + std::to_string(rng.below(9)));
            s += line("SIZECHECK o2 a:none " + r(t) + " i:#" + std::to_string(n));
          }
          break;
        }
        case 9:
          // A store that outlives the method, so a loop containing it has an effect and must not
          // be deleted.
          s += line("IPUTSTATIC - " + r(any()) + " class=Test");
          break;
        default:
          // Reads its own old value through both sources, so one use has two operands with the
          // same definitions.
          s += line("IOP2 sub=3 " + r(d) + " " + r(d) + " " + r(d));
          break;
      }
    }
    return s;
  }

  // The program: B1 initialises the values, then a few pieces, then the return.
  std::string program() {
    // Loop records are gathered apart from the blocks because they have to follow the last block
    // in the text.
    std::string t = "method Test.f(III)I static\nregisters 15\n";
    std::string loops;
    t += "B1: fall\n";
    for (int k = 0; k < 3; k++) t += line("ILOCALCOPY " + r(k) + " i:arg(" + std::to_string(k) + "," + std::to_string(k) + ")");
    // Every value register gets a start value, so no generated read sees an undefined register.
    // The values are all different from zero: r3 = 21 % 13 = 8, r4 = 28 % 13 = 2, up to r11 = 77 %
    // 13 = 12.
    for (int k = 3; k < kVars; k++) t += line("IMOVE " + r(k) + " i:#" + std::to_string(k * 7 % 13));
    t += line("NEWARRAY/0 sub=10 o3 a:r12 i:#1");
    t += line("BASELOAD e:r13 a:r12 i:#16");
    block = 2;
    for (int piece = 1 + rng.below(4); piece > 0; piece--) {
      const int b = block;
      switch (rng.below(3)) {
        case 0:
          t += "B" + std::to_string(b) + ": fall\n" + straight();
          block += 1;
          break;
        case 1: {
          // if (cond) then else join
          const int join = b + 3;
          // In these diamonds the branch tests a conditional move of 1 and 0, the pattern that the
          // compare rule turns into a direct compare; the rest branch on two values directly.
          if (rng.percent(40)) {
            const int x = value();
            t += "B" + std::to_string(b) + ": if B" + std::to_string(b + 2) + "\n" + straight() +
                 line("ICMOVE_I sub=" + std::to_string(2 + rng.below(6)) + " " + r(x) + " [" + r(any()) + " " + r(any()) +
                      " i:#1 i:#0]") +
                 line("ICMP1 sub=" + std::string(rng.percent(50) ? "2" : "3") + " - " + r(x) + " ->B" + std::to_string(b + 2));
          } else {
            t += "B" + std::to_string(b) + ": if B" + std::to_string(b + 2) + "\n" + straight() +
                 line("ICMP2 sub=" + std::to_string(2 + rng.below(6)) + " - " + r(any()) + " " + r(any()) + " ->B" +
                      std::to_string(b + 2));
          }
          // The block after the branch needs a jump over the other arm, while the arm at b + 2
          // simply falls into the join. The diamond takes the four blocks b to b + 3.
          t += "B" + std::to_string(b + 1) + ": goto B" + std::to_string(join) + "\n" + straight() +
               line("GOTO ->B" + std::to_string(join));
          t += "B" + std::to_string(b + 2) + ": fall\n" + straight();
          t += "B" + std::to_string(join) + ": fall\n" + straight();
          block += 4;
          break;
        }
        default: {
          // for (r14 = 0; r14 < 3; r14++) body
          t += "B" + std::to_string(b) + ": fall\n" + line("IMOVE i:r14 i:#0");
          // The counter is 1, 2 and 3 after the steps, and 3 < 3 ends the loop after three rounds.
          // About a third of the bodies are empty, which makes sure that some loops can be
          // deleted.
          t += "B" + std::to_string(b + 1) + ": if B" + std::to_string(b + 1) + "\n" +
               (rng.percent(30) ? std::string() : straight()) + line("IOP2 sub=1 i:r14 i:r14 i:#1") + line("ICMP2 sub=4 - i:r14 i:#3 ->B" + std::to_string(b + 1));
          // The exit b + 2 is the first block of whatever follows; the final return block is added
          // in any case, so the exit exists even for the last piece.
          loops += "loop\nlevel B" + std::to_string(b + 1) + " header=B" + std::to_string(b + 1) + " exits=B" +
                   std::to_string(b + 2) + " pre=B" + std::to_string(b) + ",B" + std::to_string(b + 1) + "\n";
          block += 2;
          break;
        }
      }
    }
    int sum = value();
    // Only two values feed the result. Everything else that no call, store, check or branch
    // depends on is dead, which gives the pass something to remove.
    t += "B" + std::to_string(block) + ": return\n" + straight() +
         line("IOP2 sub=1 " + r(sum) + " " + r(sum) + " " + r(value())) + line("IRETURN ret " + r(sum));
    return t + loops;
  }
};

// Puts a run into one text that can be compared: a simulator error first, then the trace, then the
// returned value. A run ended by an exception has no such value, so none is printed.
std::string observed(const QsResult &r) {
  std::string s = r.ok ? "" : "failed: " + r.error + "\n";
  for (const std::string &t : r.trace) s += t + "\n";
  return s + (r.exception.empty() ? "return " + std::to_string(int64_t(r.ret)) : "");
}

TEST(CleanupProperty, GeneratedProgramsComputeTheSame) {
  int changed = 0, deleted_loops = 0;
  for (uint64_t seed = 1; seed <= 150; seed++) {
    Gen g;
    g.rng = RefRng{seed * 0x9e3779b97f4a7c15ull + 11};
    const std::string text = g.program();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *mi = qt_build(text);
    deletable_shape(mi);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    // Zeros reach the operations that may raise, a negative number tests narrowings and signed
    // compares, and different orders of the arguments take different branches.
    std::vector<std::vector<uint64_t>> inputs = {{0, 0, 0}, {1, 2, 3}, {5, 0, 7}, {uint64_t(-3), 9, 4}, {40, 1, 0}};
    std::vector<std::string> before;
    // Recorded before the pass, which rewrites the method in place; afterwards there is no
    // untouched program left to run.
    for (const auto &in : inputs) before.push_back(observed(qs_eval(mi, in)));
    ASSERT_EQ(dataflow_Q_reachdef(mi, df), 0);
    const std::string old_blocks = qt_blocks(mi);
    const uint32_t old_loops = mi->n_dfs;
    ASSERT_EQ(dataflow_Q_UD_DU(mi, df), 0);
    if (qt_blocks(mi) != old_blocks) changed++;
    // The blocks of a bypassed loop drop out of the block order, so a shorter order is the sign of
    // a deletion. Each program counts once, however many loops it lost.
    if (mi->n_dfs < old_loops) deleted_loops++;
    EXPECT_EQ(chains_hold(mi), "") << qt_blocks(mi);
    for (size_t k = 0; k < inputs.size(); k++)
      EXPECT_EQ(observed(qs_eval(mi, inputs[k])), before[k]) << "input " << k << "\n" << old_blocks << "----\n" << qt_blocks(mi);
    qt_free(mi);
  }
  // Keeps the test from passing without testing: if the generator or the pass changed so that
  // hardly any program was rewritten, the comparisons above would all hold and mean nothing.
  EXPECT_GT(changed, 100);
  EXPECT_GT(deleted_loops, 10);
}

}  // namespace
