// SSA entry and exit on small quadruple methods, with golden dumps of the value level after each
// (checked by hand once); the member order of a component (a linear extension of the component
// comparison that never leaves its array); the local-variable allocator's reuse rules; the node
// reorder and the height measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_dag.h"
#include "dopt/dopt_rename.h"
#include "dopt/dopt_schedule.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/quad_text.h"

namespace {

struct Ssa {
  minfo *mi;
  DoptT d;
  explicit Ssa(const std::string &text) {
    bg_test_environment();
    jit_quadruple_initialize();
    mi = qt_build(text);
    EXPECT_TRUE(dg_init(&d, mi));
    EXPECT_EQ(dg_build_control(&d), 1);
    EXPECT_EQ(dopt_generate_dag_nodes_from_cattr(&d), 1);
    EXPECT_EQ(dopt_generate_dag(&d), 1);
    EXPECT_EQ(d.flags & DOPT_GIVEUP_BUILD, 0u);
  }
  ~Ssa() {
    dg_free(&d);
    qt_free(mi);
  }
  // The quad nodes of every table.
  uint64_t quads() const {
    uint64_t n = 0;
    for (uint64_t r = 0; r < d.n_rpo; r++)
      for (uint64_t i = 0; i < d.rpo[r]->n_dagn; i++) n += d.rpo[r]->dagn[i]->kind == DAGN_K_QUAD;
    return n;
  }
  // Definitions of form 1 in quads without the local-copy property, merges and phis.
  uint64_t renumbered() const {
    uint64_t n = 0;
    for (uint64_t r = 0; r < d.n_rpo; r++)
      for (uint64_t i = 0; i < d.rpo[r]->n_dagn; i++) {
        const dagn *x = d.rpo[r]->dagn[i];
        const bool lc = x->kind == DAGN_K_QUAD && (opc_info_quadruple[cattr_opcode(*x->quad)] & OPI_LOCAL_COPY);
        if (lc || (x->kind != DAGN_K_QUAD && x->kind != DAGN_K_MERGE && x->kind != DAGN_K_PHI)) continue;
        for (uint64_t k = 0; k < x->n_dst; k++) n += darg_form(&x->dst[k]) == DARG_F_REG;
      }
    return n;
  }
};

struct Shape {
  const char *name;
  const char *text;
};

const Shape kShapes[] = {
    {"ssa_two_definitions",
     // Local 3 assigned twice in one block; each use reads the number of its definition.
     "method Test.m(I)I static args=1\nregisters 5\n"
     "B1: return\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r3 i:r0\n  IOP2 sub=OPB_ADD i:r4 i:r3 i:#1\n"
     "  IMOVE i:r3 i:#9\n  IOP2 sub=OPB_ADD i:r4 i:r4 i:r3\n  IRETURN ret i:r4\n"},
    {"ssa_increment_loop",
     // i = i + 1 with a header merge: merge, body definition and the back-edge input share one
     // local after SSA exit, and no copy is made.
     "method Test.m(I)I static args=1\nregisters 3\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:#1\n  ICMP2 sub=4 - i:r1 i:r0 ->B2\n"
     "B3: return\n  IRETURN ret i:r1\n"},
    {"ssa_swap_loop",
     "method Test.m(III)I static args=3\nregisters 8\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  ILOCALCOPY i:r2 i:arg(0,2)\n"
     "  IMOVE i:r5 i:#0\n"
     "B2: if B4\n  ICMP2 sub=7 - i:r5 i:r2 ->B4\n"
     "B3: goto B2\n  IMOVE i:r6 i:r0\n  IMOVE i:r0 i:r1\n  IMOVE i:r1 i:r6\n  IOP2 sub=OPB_ADD i:r5 i:r5 i:#1\n"
     "  GOTO ->B2\n"
     "B4: return\n  IOP2 sub=OPB_ADD i:r0 i:r0 i:r1\n  IRETURN ret i:r0\n"},
    {"ssa_transfer_component",
     // The extdef of the transfer block and the local copy of the argument meet in the loop
     // header's merge: one component, which keeps the local copy's register.
     "method Test.m(I)I static args=1\nregisters 3\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
     "B2: if B2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r0\n  IOP2 sub=OPB_SUB i:r0 i:r0 i:#1\n  ICMP2 sub=6 - i:r0 i:#0 ->B2\n"
     "B3: return\n  IRETURN ret i:r1\n"
     "xfer B2\n"},
};

TEST(Ssa, EntryAndExitGoldens) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    Ssa v(s.text);
    const uint32_t locals = v.mi->nlocals;
    const uint64_t renumbered = v.renumbered();
    ASSERT_EQ(dopt_enssa_dag(&v.d), 1);
    EXPECT_EQ(v.d.flags & DOPT_GIVEUP_SSA, 0u);
    EXPECT_TRUE(v.d.flags & DOPT_IN_SSA);
    EXPECT_EQ(v.mi->nlocals, locals + renumbered) << "one fresh local per renumbered definition";
    std::string text = "after entry, locals " + std::to_string(v.mi->nlocals) + "\n" + dg_dump_dag(&v.d);
    const uint64_t quads = v.quads();
    ASSERT_EQ(dopt_dessa_dag(&v.d), 1);
    EXPECT_FALSE(v.d.flags & DOPT_IN_SSA);
    EXPECT_EQ(dg_check_dag(&v.d), "");
    for (uint64_t r = 0; r < v.d.n_rpo; r++) EXPECT_EQ(check_reverse_post_order_pdgn(v.d.rpo[r], &v.d), 0);
    text += "after exit, copies " + std::to_string(v.quads() - quads) + "\n" + dg_dump_dag(&v.d);
    EXPECT_GOLDEN(s.name, text);
  }
}

TEST(Ssa, ExitCopiesOnlyWhereAnOverwrittenValueIsRead) {
  // i = i + 1 in a loop needs no copy. Then the same loop with the use after it redirected to the
  // header's merge (as copy propagation would leave it): the merge's value is read after the
  // increment overwrote the shared local, so a copy goes right after the merge and the use reads
  // it; the copy is ordered before the increment.
  for (int redirect = 0; redirect < 2; redirect++) {
    SCOPED_TRACE(redirect);
    Ssa v(kShapes[1].text);
    ASSERT_EQ(dopt_enssa_dag(&v.d), 1);
    pdgn *header = nullptr, *after = nullptr;
    for (uint64_t r = 0; r < v.d.n_rpo; r++) {
      if (v.d.rpo[r]->block && v.d.rpo[r]->block->id == 2) header = v.d.rpo[r];
      if (v.d.rpo[r]->block && v.d.rpo[r]->block->id == 3) after = v.d.rpo[r];
    }
    ASSERT_TRUE(header && after);
    dagn *merge = header->dagn[0], *increment = header->dagn[2], *ret = after->dagn[0];
    ASSERT_EQ(merge->kind, DAGN_K_MERGE);
    darg *use = &ret->src[0];
    if (redirect) {
      ASSERT_EQ(dopt_disconnect_dag_link(&increment->dst[0], use, DAGL_K_VALUE, &v.d), 1);
      ASSERT_EQ(dopt_connect_dag_link(&merge->dst[0], use, DAGL_K_VALUE, 0, &v.d), 1);
      use->number = merge->dst[0].number;
    }
    const uint64_t quads = v.quads();
    ASSERT_EQ(dopt_dessa_dag(&v.d), 1);
    EXPECT_EQ(v.quads() - quads, uint64_t(redirect));
    EXPECT_EQ(dg_check_dag(&v.d), "");
    EXPECT_EQ(check_reverse_post_order_pdgn(header, &v.d), 0);
    if (!redirect) {
      EXPECT_EQ(use->number, increment->dst[0].number);
      continue;
    }
    dagn *copy = use->in->other->dagn;
    ASSERT_EQ(copy->pdgn, header);
    EXPECT_NE(use->number, merge->dst[0].number);
    EXPECT_EQ(use->number, copy->dst[0].number);
    EXPECT_EQ(copy->src[0].number, merge->dst[0].number);
    EXPECT_EQ(copy->src[0].in->other, &merge->dst[0]);
    EXPECT_TRUE(dopt_is_connected_dag_link(&copy->src[0], &increment->dst[0], DAGL_K_ANTI, 0, &v.d));
    uint64_t at_copy = 0, at_increment = 0;
    for (uint64_t i = 0; i < header->n_dagn; i++) {
      if (header->dagn[i] == copy) at_copy = i;
      if (header->dagn[i] == increment) at_increment = i;
    }
    EXPECT_LT(at_copy, at_increment);
    EXPECT_GOLDEN("ssa_exit_copy", dg_dump_dag(&v.d));
  }
}

TEST(Ssa, LocalCopyAndExternalDefinitionInTwoComponentsGiveUp) {
  // The transfer block's extdef of r1 and a local copy into r1 after the loop never meet.
  Ssa v("method Test.m(I)I static args=1\nregisters 3\n"
        "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IMOVE i:r1 i:#0\n"
        "B2: if B2\n  IOP2 sub=OPB_ADD i:r1 i:r1 i:r0\n  ICMP2 sub=6 - i:r1 i:#100 ->B2\n"
        "B3: return\n  ILOCALCOPY i:r1 i:arg(0,0)\n  IRETURN ret i:r1\n"
        "xfer B2\n");
  ASSERT_EQ(dopt_enssa_dag(&v.d), 1);
  EXPECT_EQ(v.d.flags & DOPT_GIVEUP_SSA, DOPT_GIVEUP_SSA);
}

// ---------------------------------------------------------------------------------------------
// The member order: in one node an independent pair and a dependent chain, members listed in
// an order that puts every dependent member first; sorted, every pair respects the comparison,
// and the guard words after the array are intact.
TEST(Ssa, MemberOrderIsALinearExtensionAndStaysInItsArray) {
  Ssa v("method Test.m(II)I static args=2\nregisters 8\n"
        "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n"
        "B2: return\n  IMOVE i:r2 i:#1\n  IMOVE i:r3 i:#2\n  IOP2 sub=OPB_ADD i:r4 i:r0 i:#1\n"
        "  IOP2 sub=OPB_ADD i:r5 i:r4 i:#1\n  IOP2 sub=OPB_ADD i:r6 i:r5 i:r1\n"
        "  IOP2 sub=OPB_ADD i:r7 i:r6 i:r2\n  IOP2 sub=OPB_ADD i:r7 i:r7 i:r3\n  IRETURN ret i:r7\n");
  DoptT *d = &v.d;
  ASSERT_EQ(dopt_alloc_reachable(d), 1);
  std::vector<uint64_t> rank(d->next_pdgn_id, 0);
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    rank[d->rpo[r]->id] = r;
    dopt_set_dagn_reachability_pdgn(d->rpo[r], d);
  }
  std::vector<darg *> defs;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    for (uint64_t i = 0; i < d->rpo[r]->n_dagn; i++) {
      dagn *x = d->rpo[r]->dagn[i];
      if (x->n_dst && darg_form(&x->dst[0]) == DARG_F_REG) defs.push_back(&x->dst[0]);
    }
  ASSERT_GE(defs.size(), 8u);
  const int kOrders = 3;
  for (int order = 0; order < kOrders; order++) {
    SCOPED_TRACE(order);
    std::vector<darg *> members = defs;
    if (order == 0) std::reverse(members.begin(), members.end());
    if (order == 1) std::rotate(members.begin(), members.begin() + 3, members.end());
    if (order == 2)
      for (size_t i = 0; i + 1 < members.size(); i += 2) std::swap(members[i], members[i + 1]);
    const size_t n = members.size();
    const uint64_t kGuard = 0x5a5a5a5a5a5a5a5aull;
    std::vector<darg *> array(n + 4, reinterpret_cast<darg *>(kGuard));
    std::copy(members.begin(), members.end(), array.begin());
    dopt_qsort_cc(array.data(), n, rank.data(), d);
    for (size_t g = n; g < n + 4; g++) EXPECT_EQ(reinterpret_cast<uint64_t>(array[g]), kGuard);
    for (size_t i = 0; i < n; i++)
      for (size_t j = i + 1; j < n; j++)
        EXPECT_EQ(dopt_cc_compare(array[j], array[i], rank.data(), d), 0)
            << "member " << j << " must come before member " << i;
  }
}

// ---------------------------------------------------------------------------------------------
// The allocator.

TEST(Ssa, LocalAllocatorReuse) {
  Ssa v("method Test.m(II)I static args=2\nregisters 8\n"
        "B1: return\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n"
        "  IOP2 sub=OPB_ADD i:r2 i:r0 i:r1\n  IOP2 sub=OPB_ADD i:r3 i:r2 i:#1\n"
        "  IOP2 sub=OPB_ADD i:r4 i:r0 i:#1\n  IRETURN ret i:r3\n");
  DoptT *d = &v.d;
  ASSERT_EQ(dopt_alloc_reachable(d), 1);
  pdgn *p = nullptr;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    if (d->rpo[r]->n_dagn) p = d->rpo[r];
  ASSERT_NE(p, nullptr);
  dopt_set_dagn_reachability_pdgn(p, d);
  // Nodes: 0, 1 local copies, 2 r2 = r0 + r1, 3 r3 = r2 + 1, 4 r4 = r0 + 1, 5 return.
  darg *r2 = &p->dagn[2]->dst[0], *r3 = &p->dagn[3]->dst[0], *r4 = &p->dagn[4]->dst[0];
  dopt_local *a, *b, *c;
  std::vector<uint32_t> scratch(8, 0);
  ASSERT_EQ(dopt_define_local_variable(r2, &a, scratch.data(), d), 1);
  dopt_use_local_variable(&p->dagn[3]->src[0], a, d);  // r2's only use: back to the free list
  EXPECT_EQ(d->free_head, a);
  // r3 depends on every access of a's local (nodes 2 and 3): it takes it.
  ASSERT_EQ(dopt_define_local_variable(r3, &b, scratch.data(), d), 1);
  EXPECT_EQ(b, a);
  dopt_use_local_variable(&p->dagn[5]->src[0], b, d);
  // r4 does not depend on node 2 or 3: within the budget it gets a new local...
  ASSERT_EQ(dopt_define_local_variable(r4, &c, scratch.data(), d), 1);
  EXPECT_NE(c, a);
  // ...over the budget the first compatible freed one at once.
  dopt_use_local_variable(&p->dagn[5]->src[0], c, d);
  d->int_reg_budget = 0;
  dopt_local *e;
  ASSERT_EQ(dopt_define_local_variable(r4, &e, scratch.data(), d), 1);
  EXPECT_EQ(e, a);
}

TEST(Ssa, LocalAllocatorTypeClassesAndMonitorExit) {
  Ssa v("method Test.m(II)I static args=2\nregisters 8\n"
        "B1: return\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IRETURN ret i:r0\n");
  DoptT *d = &v.d;
  d->int_reg_budget = 0;  // over the budget: reuse whatever is compatible
  d->fp_reg_budget = 0;
  d->n_int_locals = d->n_fp_locals = 1;
  auto freed = [&](uint16_t type) {
    auto *r = static_cast<dopt_local *>(dopt_alloc_perm(d, sizeof(dopt_local)));
    r->local = 100 + type;
    r->type = type;
    r->next = nullptr;
    if (d->free_tail) d->free_tail->next = r;
    else d->free_head = r;
    d->free_tail = r;
    return r;
  };
  dagn *x;
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &x, d), 1);
  x->pdgn = nullptr;
  const struct {
    const char *name;
    uint16_t freed_type, def_type;
    bool reused;
  } kCases[] = {
      {"int reuses a reference local", OPND_T_REF, OPND_T_INT, true},
      {"reference reuses an int local", OPND_T_INT, OPND_T_REF, true},
      {"float never reuses a double local", OPND_T_DOUBLE, OPND_T_FLOAT, false},
      {"long reuses only a long", OPND_T_INT, OPND_T_LONG, false},
      {"double reuses a double", OPND_T_DOUBLE, OPND_T_DOUBLE, true},
  };
  for (auto &c : kCases) {
    SCOPED_TRACE(c.name);
    d->free_head = d->free_tail = nullptr;
    dopt_local *f = freed(c.freed_type);
    x->dst[0].kind = uint16_t(c.def_type | DARG_F_REG);
    dopt_local *got;
    ASSERT_EQ(dopt_define_local_variable(&x->dst[0], &got, nullptr, d), 1);
    EXPECT_EQ(got == f, c.reused);
  }
  // A local whose last use is a monitor exit never returns to the free list.
  d->free_head = d->free_tail = nullptr;
  dagn *exit_node;
  ASSERT_EQ(dopt_create_quad_dagn(0, 1, 0, &exit_node, d), 1);
  (*exit_node->quad)->word0 = OPC_SYNCEXIT;
  dopt_local rec{};
  rec.uses_left = 1;
  dopt_use_local_variable(&exit_node->src[0], &rec, d);
  EXPECT_EQ(d->free_head, nullptr);
  dagn *move;
  ASSERT_EQ(dopt_create_quad_dagn(1, 1, 0, &move, d), 1);
  (*move->quad)->word0 = OPC_IMOVE;
  rec.uses_left = 1;
  dopt_use_local_variable(&move->src[0], &rec, d);
  EXPECT_EQ(d->free_head, &rec);
}

// ---------------------------------------------------------------------------------------------
// Reorder and heights.

TEST(Orders, HeightsOfALoadFeedingAnAdd) {
  Ssa v("method Test.m(Ljava/lang/Object;)I static args=1\nregisters 4\n"
        "B1: fall\n  ALOCALCOPY a:r0 a:arg(0,0)\n"
        "B2: fall\n  IGETFIELD o0 i:r1 a:r0\n  IOP2 sub=OPB_ADD i:r2 i:r1 i:#1\n"
        "B3: return\n  IRETURN ret i:r0\n");
  pdgn *p = nullptr;
  for (uint64_t r = 0; r < v.d.n_rpo; r++)
    if (v.d.rpo[r]->block && v.d.rpo[r]->block->id == 2) p = v.d.rpo[r];
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->n_dagn, 2u);
  dopt_calc_height_pdgn(p, &v.d);
  EXPECT_EQ(p->dagn[0]->height, 3);
  EXPECT_EQ(p->dagn[1]->height, 0);
  EXPECT_EQ(p->critical_path, 3u);
  EXPECT_EQ(p->total_latency, 4u);
  EXPECT_NEAR(p->parallelism, 1.33f, 0.01f);
  EXPECT_EQ(p->dagn[1]->earliest, 3);
  EXPECT_EQ(p->dagn[1]->level, 1u);
}

TEST(Orders, ReorderEdgeCases) {
  // Three independent moves and a branch; a link from the last move to the first forces a
  // rebuild.
  Ssa v("method Test.m(I)I static args=1\nregisters 6\n"
        "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n"
        "B2: return\n  IMOVE i:r1 i:#1\n  IMOVE i:r2 i:#2\n  IMOVE i:r3 i:#3\n  IRETURN ret i:r0\n");
  DoptT *d = &v.d;
  pdgn *p = nullptr;
  for (uint64_t r = 0; r < d->n_rpo; r++)
    if (d->rpo[r]->block && d->rpo[r]->block->id == 2) p = d->rpo[r];
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->n_dagn, 4u);
  std::vector<dagn *> before(p->dagn, p->dagn + 4);
  // An order that respects every link is left alone.
  ASSERT_EQ(dopt_reorder_rpo_pdgn(p, nullptr, nullptr, d), 1);
  EXPECT_EQ(std::vector<dagn *>(p->dagn, p->dagn + 4), before);
  // A loop-carried link or a link to another node never forces a rebuild.
  ASSERT_EQ(dopt_connect_dag_link(&before[2]->dst[0], &before[0]->dst[0], DAGL_K_OUTPUT, 1, d), 1);
  ASSERT_EQ(dopt_reorder_rpo_pdgn(p, nullptr, nullptr, d), 1);
  EXPECT_EQ(std::vector<dagn *>(p->dagn, p->dagn + 4), before);
  // Put the branch first; an output link from the third move to the first breaks the order.
  std::vector<dagn *> shuffled = {before[3], before[0], before[1], before[2]};
  std::copy(shuffled.begin(), shuffled.end(), p->dagn);
  ASSERT_EQ(dopt_connect_dag_link(&before[2]->dst[0], &before[0]->dst[0], DAGL_K_OUTPUT, 0, d), 1);
  ASSERT_EQ(dopt_reorder_rpo_pdgn(p, nullptr, nullptr, d), 1);
  // The branch goes last; the moves, taken as roots in table order, come out in reverse (the
  // third before the first, as its link asks).
  EXPECT_EQ(p->dagn[3], before[3]);
  EXPECT_EQ(std::vector<dagn *>(p->dagn, p->dagn + 3), (std::vector<dagn *>{before[2], before[1], before[0]}));
  EXPECT_EQ(check_reverse_post_order_pdgn(p, d), 0);
}

}  // namespace
