// Write-back through the driver on quadruple methods: golden quadruple dumps of the rewritten
// methods (checked by hand once), and the rules one by one: a blank attribute for a block without
// quadruples, a branch to one target twice turned into a goto with one predecessor less, a
// one-operand call as an operand list, try ranges left by blocks that cannot raise and kept by
// those that can (calls, divisions, monitor exits, explicit null checks), the exit pad's
// predecessors, the handler table's blocks, switch marks and their count, OPC_CHA_PATCH targets,
// the chains marked stale, and the block graph valid with a depth-first list rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dopt/dopt.h"
#include "dopt/dopt_dag2quad.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"

namespace {

// Runs the whole write-back in its constructor, so a test only inspects the finished method. The
// checks made there (driver answered 1, both status flags set, block graph consistent, depth-first
// list not empty) therefore hold for each method text used below.
struct Written {
  minfo *mi;
  int result;
  explicit Written(const std::string &text) {
    bg_test_environment();
    jit_quadruple_initialize();
    mi = qt_build(text);
    ref_new_dfinfo(mi, 0);
    crinfo request{};
    // The request lives on the constructor's stack and the method only borrows it, which is why
    // the pointer is cleared again before the constructor returns.
    request.optlevel = CR_LEVEL_FULL;
    mi->crinfo = &request;
    // Replaces one entry of the global pass table with a stub answering 0 for the length of the
    // driver run. The reset after the run keeps the stub from leaking into later tests.
    jit_quad_passes.propagate_non_rare_path_with_dfs_search = [](minfo *) { return 0; };
    result = dag_optimization_driver(mi);
    jit_reset_quad_passes();
    mi->crinfo = nullptr;
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(mi->flags & MI_UD_STALE) << "not written back";
    EXPECT_TRUE(mi->flags & MI_DOPT_DONE);
    EXPECT_EQ(check_block_graph(mi), "");
    EXPECT_NE(mi->n_dfs, 0u) << "the straightening rebuilds the depth-first list";
  }
  ~Written() { qt_free(mi); }
  // The block whose first quadruple has this opcode.
  bbattr *block_with(unsigned op) const {
    // Searches every quadruple of a block, not just the first, and answers the lowest-numbered
    // block that matches. The bounds skip block 0 and the last block, the entry and exit pads.
    for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
      for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++)
        if (cattr_opcode(mi->bbattr[b]->cattr[i]) == op) return mi->bbattr[b];
    // Null when no block holds the opcode, so a test must assert on the result before it follows
    // the pointer.
    return nullptr;
  }
};

const struct {
  const char *name, *text;
} kGoldens[] = {
    {"writeback_sum",
     // int sum(int[] a) { s = 0; for (i = 0; i < a.length; i++) s += a[i]; return s; }
     "method Test.sum([I)I static args=1\nregisters 10\n"
     "B1: fall\n  PROLOG cf=8 - - -\n  ALOCALCOPY a:r0 a:arg(0,0)\n"
     "B2: fall\n  IMOVE i:r1 i:#0\n  IMOVE i:r2 i:#0\n"
     "B3: if B5\n  NULLCHECK - a:r0\n  ARRAYLENGTH i:r3 a:r0\n  ICMP2 sub=7 - i:r2 i:r3 ->B5\n"
     "B4: goto B3\n  ARRAYLENGTH i:r4 a:r0\n  SIZECHECK o2 a:none i:r2 i:r4\n  BASELOAD e:r5 a:r0 i:#16\n"
     "  LOP15 sub=OPB_USHL l:r6 i:r2 i:#2\n  IALOAD sub=1 i:r7 e:r5 l:r6\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r7\n"
     "  IOP2 sub=OPB_ADD i:r2 i:r2 i:#1\n  GOTO ->B3\n"
     "B5: return\n  IRETURN ret i:r1\n"},
    {"writeback_diamond",
     "method Test.m(I)I static args=1\nregisters 3\n"
     "B1: if B3\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ICMP2 sub=2 - i:r0 i:#0 ->B3\n"
     "B2: goto B4\n  IMOVE i:r1 i:#1\n  GOTO ->B4\n"
     "B3: fall\n  IMOVE i:r1 i:#2\n"
     "B4: return\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r0\n  IRETURN ret i:r1\n"},
    {"writeback_swap_loop",
     "method Test.m(III)I static args=3\nregisters 8\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  ILOCALCOPY i:r2 i:arg(0,2)\n"
     "  IMOVE i:r5 i:#0\n"
     "B2: if B4\n  ICMP2 sub=7 - i:r5 i:r2 ->B4\n"
     "B3: goto B2\n  IMOVE i:r6 i:r0\n  IMOVE i:r0 i:r1\n  IMOVE i:r1 i:r6\n  IOP2 sub=OPB_ADD i:r5 i:r5 i:#1\n"
     "  GOTO ->B2\n"
     "B4: return\n  IOP2 sub=OPB_ADD i:r0 i:r0 i:r1\n  IRETURN ret i:r0\n"},
    {"writeback_try_in_loop",
     // for (i = 0; i < n; i++) try { s += 100 / i } catch { s -= 1 }
     "method Test.m(I)I static args=1\nregisters 6\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n  IMOVE i:r2 i:#0\n"
     "B2: if B6\n  ICMP2 sub=7 - i:r2 i:r0 ->B6\n"
     "B3: fall\n  IMOVE i:r3 i:#100\n  IOP2 sub=OPB_DIV o3 i:r3 i:r3 i:r2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r3\n"
     "B4: goto B5\n  GOTO ->B5\n"
     "B5: goto B2\n  IOP2 sub=OPB_ADD i:r2 i:r2 i:#1\n  GOTO ->B2\n"
     "B6: return\n  IRETURN ret i:r1\n"
     "B7: goto B5\n  OBJECTLINK o0 cf=8 a:r4\n  IOP2 sub=OPB_SUB i:r1 i:r1 i:#1\n  GOTO ->B5\n"
     "eh B3 B4 -> B7 type 0\n"},
};

TEST(WriteBack, Goldens) {
  for (const auto &g : kGoldens) {
    SCOPED_TRACE(g.name);
    // The dump below shows the method after write-back, because the constructor has already run
    // the driver.
    Written w(g.text);
    EXPECT_GOLDEN(g.name, qt_dump(w.mi));
  }
}

TEST(WriteBack, BlankAttributeForABlockWithoutQuadruples) {
  Written w("method Test.m()V static\nregisters 1\nB1: fall\n  IMOVE i:r0 i:#1\nB2: fall\nB3: return\n  OTHERS/1\n");
  int blanks = 0;
  for (uint32_t b = 1; b + 1 < w.mi->n_bb; b++) {
    const bbattr *bb = w.mi->bbattr[b];
    // Only blocks whose single quadruple is a no-operation are examined. The count after the loop
    // proves that exactly one was found, so the field checks cannot pass by never running.
    if (bb->n_cattr != 1 || !cattr_is_nop(bb->cattr[0])) continue;
    blanks++;
    const cattr *c = bb->cattr[0];
    EXPECT_EQ(c->pc, -1);
    EXPECT_EQ(c->oflags & OF_NSRC_MASK, 0);
    // All bits of the exception nibble set is the value for a quadruple that cannot raise.
    EXPECT_EQ(c->oflags & OF_EXC_NIBBLE, OF_EXC_NIBBLE);
    EXPECT_EQ(c->mb, w.mi->mb) << "a blank attribute carries the compiled method";
  }
  EXPECT_EQ(blanks, 1);
}

TEST(WriteBack, BranchToOneTargetTwiceBecomesAGoto) {
  // Both successors of B1 are B2, so the outcome of the compare no longer matters and the branch
  // can only go one way.
  Written w("method Test.m(I)I static args=1\nregisters 2\n"
            "B1: succ 2 2\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ICMP2 sub=2 - i:r0 i:#0 ->B2\n"
            "B2: return\n  IRETURN ret i:r0\n");
  const bbattr *b = w.block_with(OPC_GOTO);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->n_succ, 1u);
  const cattr *c = b->cattr[b->n_cattr - 1];
  // Compares the whole first word, so no kind bits or other flags of the former compare may be
  // left beside the opcode.
  EXPECT_EQ(c->word0, uint32_t(OPC_GOTO));
  EXPECT_EQ(c->subop, 0u);
  EXPECT_EQ(c->oflags & OF_NSRC_MASK, 0);
  EXPECT_EQ(c->oflags & OF_EXC_NIBBLE, OF_EXC_NIBBLE);
  for (const opnd &s : c->slot) EXPECT_EQ(s.reg, OPND_REG_NONE);
  EXPECT_EQ(c->target, uint64_t(b->succ[0]));
  // B2 started with two incoming edges from B1, one for each successor entry; only one remains.
  EXPECT_EQ(w.mi->bbattr[b->succ[0]]->n_pred, 1u) << "one predecessor less";
}

TEST(WriteBack, OneOperandCallIsAList) {
  Written w("method Test.m(I)V static args=1\nregisters 2\n"
            "B1: return\n  ILOCALCOPY i:r0 i:arg(0,0)\n  VINVOKE/1 o0 - [i:r0]\n  OTHERS/1\n");
  const bbattr *b = w.block_with(OPC_VINVOKE);
  ASSERT_NE(b, nullptr);
  // The call is searched for because the argument copy may precede it. It is certain to be found,
  // since block_with matched the same opcode in this block.
  cattr *call = nullptr;
  for (uint32_t i = 0; i < b->n_cattr; i++)
    if (cattr_opcode(b->cattr[i]) == OPC_VINVOKE) call = b->cattr[i];
  // The source-count field must read 3 although the call has a single argument: the operand is
  // reached through the list head, not through a source slot. The list then holds one node with no
  // successor.
  EXPECT_EQ(call->oflags & OF_NSRC_MASK, 3);
  const oprand_node *n = quad_oprand_head(call);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind & 0xff, 0x11);
  EXPECT_EQ(n->next, nullptr);
}

TEST(WriteBack, TryRangesLeftAndKept) {
  const struct {
    const char *name, *quad;
    bool keeps;
  } kCases[] = {
      {"a move cannot raise", "IMOVE i:r1 i:#3", false},
      {"a call", "VINVOKE/1 o0 - [i:r0]", true},
      {"a division", "IOP2 sub=OPB_DIV o3 i:r1 i:r1 i:r0", true},
      {"a monitor exit", "SYNCEXIT/1 o1 - a:r2", true},
      {"an explicit null check", "NULLCHECK - a:r2", true},
  };
  for (auto &c : kCases) {
    SCOPED_TRACE(c.name);
    Written w(std::string("method Test.m(ILjava/lang/Object;)I static args=2\nregisters 4\n"
                          "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ALOCALCOPY a:r2 a:arg(0,1)\n  IMOVE i:r1 i:#1\n"
                          "B2: fall\n  ") +
              c.quad + "\nB3: return\n  IRETURN ret i:r1\nB4: return\n  OBJECTLINK o0 cf=8 a:r3\n  IRETURN ret i:r1\n"
                       "eh B2 B3 -> B4 type 0\n");
    // Block numbers may change during write-back, so the tested block is recognised by its
    // content: one quadruple that is not blank, not a return and not in a handler entry.
    bbattr *b = nullptr;
    for (uint32_t k = 1; k + 1 < w.mi->n_bb; k++)
      if (w.mi->bbattr[k]->n_cattr == 1 && w.mi->bbattr[k]->cattr[0]->word0 != 0 &&
          !(w.mi->bbattr[k]->flags & BB_HANDLER_ENTRY) && cattr_opcode(w.mi->bbattr[k]->cattr[0]) != OPC_IRETURN)
        b = w.mi->bbattr[k];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((b->flags & BB_IN_TRY) != 0, c.keeps);
    // The method has one try range, so a block still inside it carries index 0, while a block that
    // left it carries -1.
    EXPECT_EQ(b->try_region, c.keeps ? 0 : -1);
    // The handler table names the handler block's new number (a handler no block reaches any more
    // goes with the straightening).
    if (!c.keeps) continue;
    // Stops here if the table is empty, because the next lines index its first entry and then use
    // the handler number as an index into the block table.
    ASSERT_TRUE(w.mi->ehandler && w.mi->n_ehandler == 1) << w.mi->n_ehandler << "\n" << qt_dump(w.mi);
    ASSERT_LT(w.mi->ehandler[0].handler, w.mi->n_bb) << qt_dump(w.mi);
    EXPECT_TRUE(w.mi->bbattr[w.mi->ehandler[0].handler]->flags & BB_HANDLER_ENTRY) << qt_dump(w.mi);
  }
}

TEST(WriteBack, ExitPredecessorsAndSwitchMarks) {
  Written w("method Test.m(I)I static args=1\nregisters 2\n"
            "B1: switch B2 B3 B3\n  ILOCALCOPY i:r0 i:arg(0,0)\n  SWITCH - i:r0\n"
            "B2: return\n  IRETURN ret i:r0\n"
            "B3: fall\n  IMOVE i:r1 i:#1\n"
            "B4: return\n  IRETURN ret i:r1\n");
  // The exit pad has no successors, and its succ array holds its predecessors instead. That is why
  // n_succ is 0 while the loop below reads n_pred entries from succ.
  const bbattr *exit = w.mi->bbattr[w.mi->n_bb - 1];
  EXPECT_EQ(exit->n_succ, 0u);
  // One for each returning block, B2 and B4.
  ASSERT_EQ(exit->n_pred, 2u);
  for (uint32_t i = 0; i < exit->n_pred; i++)
    EXPECT_EQ(cattr_opcode(w.mi->bbattr[exit->succ[i]]->cattr[w.mi->bbattr[exit->succ[i]]->n_cattr - 1]), OPC_IRETURN);
  // Counts successor entries, not distinct blocks: the switch lists B2, B3 and B3 again, which
  // makes 3 although only two blocks are targets.
  EXPECT_EQ(w.mi->n_switch_targets, 3u);
  const bbattr *sw = w.block_with(OPC_SWITCH);
  ASSERT_NE(sw, nullptr);
  // Walks the successor entries as well, so B3 is looked at twice; each block named must carry the
  // mark.
  for (uint32_t i = 0; i < sw->n_succ; i++)
    EXPECT_TRUE(w.mi->bbattr[sw->succ[i]]->flags & BB_SWITCH_ONLY) << "successor " << i;
  const bbattr *join = w.block_with(OPC_IRETURN);
  (void)join;
}

TEST(WriteBack, ChaPatchTargets) {
  // OPC_CHA_PATCH with direction 1 names successor 1 after renumbering.
  Written w("method Test.m(I)I static args=1\nregisters 2\n"
            "B1: cha B3\n  ILOCALCOPY i:r0 i:arg(0,0)\n  CHA_PATCH sub=1,3\n"
            "B2: return\n  IRETURN ret i:r0\n"
            "B3: return\n  IMOVE i:r1 i:#2\n  IRETURN ret i:r1\n");
  // In the text, sub=1,3 puts direction 1 in the first halfword and the old number of B3 in the
  // second. The second must follow the block to its new number, so it is compared with the
  // successor table rather than with a constant.
  const bbattr *b = w.block_with(OPC_CHA_PATCH);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->n_succ, 2u);
  EXPECT_EQ(b->cattr[b->n_cattr - 1]->subop_h1, uint16_t(b->succ[1]));
}

}  // namespace
