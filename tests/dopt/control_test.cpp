// The control level on shapes: golden dumps of the graph, orders, dominators, intervals, control
// dependence and loop domains (checked by hand once), with the properties each shape is there
// for; the orders' tie-breaks and the merge sort; the loop shape the optimiser rejects; and a
// chain of 10,000 nested branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_quad2dag.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"

namespace {

struct Graph {
  minfo *mi;
  DoptT d;
  explicit Graph(const std::string &text) {
    bg_test_environment();
    mi = bg_build(text);
    EXPECT_TRUE(dg_init(&d, mi));
  }
  ~Graph() {
    dg_free(&d);
    bg_free(mi);
  }
  std::vector<pdgn *> by_block;  // filled by index()
  int build() { return dg_build_control(&d); }
  pdgn *at(uint32_t block) {
    if (by_block.empty()) index();
    return block < by_block.size() ? by_block[block] : nullptr;
  }
  void index() {
    by_block.assign(mi->n_bb, nullptr);
    for (pdgn *p : dg_nodes(&d))
      if (p->kind == PDGN_K_BLOCK) by_block[p->block->id] = p;
  }
  uint64_t pos(const pdgn *p) const {
    for (uint64_t i = 0; i < d.n_rpo; i++)
      if (d.rpo[i] == p) return i;
    return ~uint64_t(0);
  }
  bool in_rrpo(const pdgn *p) const {
    for (uint64_t i = 0; i < d.n_rrpo; i++)
      if (d.rrpo[i] == p) return true;
    return false;
  }
  std::string rpo_blocks() const {
    std::string s;
    for (uint64_t i = 0; i < d.n_rpo; i++) {
      const pdgn *p = d.rpo[i];
      s += (s.empty() ? "" : " ") + (p->block ? "B" + std::to_string(p->block->id) : p == d.entry ? "entry" : "exit");
    }
    return s;
  }
};

// The loop the optimiser rejects (see SpecialLoopFailsTheBuild).
const char *const SPECIAL_LOOP_TEXT =
    "B1: if B5\nB2: switch B1 B6\nB3: if B7\nB4: goto B3\nB5: switch B1 B4\nB6: goto B3\nB7: return";

const pdgl *link_to(const pdgl *list, const pdgn *to) {
  for (; list; list = list->next)
    if (list->other == to) return list;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Shapes with golden dumps.

struct Shape {
  const char *name;
  const char *text;
};
const Shape kShapes[] = {
    {"straight_line", "B1: fall\nB2: fall\nB3: return"},
    {"diamond", "B1: if B3\nB2: goto B4\nB3: fall\nB4: return"},
    {"self_loop", "B1: fall\nB2: nop if B2\nB3: return"},
    {"two_back_edges", "B1: fall\nB2: nop\nB3: if B2\nB4: if B2\nB5: return"},
    {"three_deep_nest", "B1: fall\nB2: nop\nB3: nop\nB4: nop\nB5: if B4\nB6: if B3\nB7: if B2\nB8: return"},
    {"second_loop_entry", "B1: if B3\nB2: fall\nB3: if B2\nB4: return"},
    {"unreachable_block", "B1: goto B3\nB2: goto B3\nB3: return"},
    {"handlers", "B1: fall\nB2: invoke:X.f()V fall\nB3: return\nB4: return\neh B2 B3 -> B4"},
    {"subroutine_entry", "B1: jsr B3\nB2: return\nB3: ret"},
    {"transfer_entry", "B1: fall\nB2: nop if B2\nB3: return\nxfer B2"},
    {"switch_one_target_twice", "B1: switch B2 B3 B2\nB2: return\nB3: return"},
    {"exit_through_a_pad", "B1: if B3\nB2: return\nB3: deleted return"},
    {"endless_loop", "B1: if B3\nB2: goto B2\nB3: return"},
    {"loop_with_two_exits", "B1: fall\nB2: if B5\nB3: if B6\nB4: goto B2\nB5: fall\nB6: return"},
    {"irreducible_from_two_branches", "B1: if B4\nB2: if B5\nB3: goto B6\nB4: goto B6\nB5: fall\nB6: if B5\nB7: return"},
};

TEST(Control, Shapes) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    Graph g(s.text);
    ASSERT_EQ(g.build(), 1);
    EXPECT_EQ(dg_check(&g.d), "");
    EXPECT_GOLDEN(std::string("control_") + s.name, dg_dump(&g.d));
  }
}

TEST(Control, StraightLineAndDiamond) {
  Graph line("B1: fall\nB2: fall\nB3: return");
  ASSERT_EQ(line.build(), 1);
  EXPECT_EQ(line.rpo_blocks(), "entry B1 B2 B3 exit");
  EXPECT_EQ(line.d.n_back_edges, 0u);
  EXPECT_EQ(line.d.n_itvl, 0u);
  EXPECT_EQ(line.at(3)->idom, line.at(2));
  EXPECT_EQ(line.at(1)->ipdom, line.at(2));
  EXPECT_EQ(line.at(2)->cdg_pred, nullptr);
  // If-then-else: each arm depends on the branch under its successor position; the join on nothing.
  Graph dia("B1: if B3\nB2: goto B4\nB3: fall\nB4: return");
  ASSERT_EQ(dia.build(), 1);
  pdgn *b1 = dia.at(1), *b2 = dia.at(2), *b3 = dia.at(3), *b4 = dia.at(4);
  EXPECT_EQ(b4->idom, b1);
  EXPECT_EQ(b1->ipdom, b4);
  ASSERT_NE(b2->cdg_pred, nullptr);
  EXPECT_EQ(b2->cdg_pred->other, b1);
  EXPECT_EQ(b2->cdg_pred->succ_index, 0u);
  EXPECT_EQ(b3->cdg_pred->succ_index, 1u);
  EXPECT_EQ(b4->cdg_pred, nullptr);
}

TEST(Control, Loops) {
  // A self loop: one back edge, an interval of one member that is its own latch and exit.
  Graph self("B1: fall\nB2: nop if B2\nB3: return");
  ASSERT_EQ(self.build(), 1);
  EXPECT_EQ(self.d.n_back_edges, 1u);
  ASSERT_EQ(self.d.n_itvl, 1u);
  const itvl *v = self.d.itvls[0];
  pdgn *b2 = self.at(2);
  EXPECT_EQ(v->header, b2);
  EXPECT_EQ(v->n_members, 1u);
  ASSERT_EQ(v->n_latch, 1u);
  EXPECT_EQ(v->latches[0], b2);
  ASSERT_EQ(v->n_exit, 1u);
  EXPECT_EQ(v->exits[0], b2);
  EXPECT_EQ(b2->flags & (PDGN_HEADER | PDGN_ENTRY | PDGN_LATCH | PDGN_EXIT),
            PDGN_HEADER | PDGN_ENTRY | PDGN_LATCH | PDGN_EXIT);
  const pdgl *loop = link_to(b2->cfg_succ, b2);
  ASSERT_NE(loop, nullptr);
  EXPECT_TRUE(loop->flags & PDGL_BACK);
  // The latch's dependence on its own branch is loop-carried.
  const pdgl *dep = link_to(b2->cdg_succ, b2);
  ASSERT_NE(dep, nullptr);
  EXPECT_TRUE(dep->flags & PDGL_CARRIED);
  EXPECT_EQ(v->dom_anchor, b2);
  EXPECT_EQ(v->n_df, 1u);

  // Two back edges into one header make one interval with two latches in rpo order.
  Graph two("B1: fall\nB2: nop\nB3: if B2\nB4: if B2\nB5: return");
  ASSERT_EQ(two.build(), 1);
  ASSERT_EQ(two.d.n_itvl, 1u);
  EXPECT_EQ(two.d.n_back_edges, 2u);
  v = two.d.itvls[0];
  EXPECT_EQ(v->header, two.at(2));
  ASSERT_EQ(v->n_latch, 2u);
  EXPECT_LT(two.pos(v->latches[0]), two.pos(v->latches[1]));
  EXPECT_EQ(v->n_members, 3u);
  for (uint64_t i = 1; i < v->n_members; i++) EXPECT_LT(two.pos(v->members[i - 1]), two.pos(v->members[i]));

  // A nest of three: levels 0, 1, 2 from the inside out; the outermost's inners hold the middle one.
  Graph nest("B1: fall\nB2: nop\nB3: nop\nB4: nop\nB5: if B4\nB6: if B3\nB7: if B2\nB8: return");
  ASSERT_EQ(nest.build(), 1);
  ASSERT_EQ(nest.d.n_itvl, 3u);
  const itvl *inner = nest.at(4)->itvl, *middle = nest.at(3)->itvl, *outer = nest.at(2)->itvl;
  EXPECT_EQ(inner->level, 0u);
  EXPECT_EQ(middle->level, 1u);
  EXPECT_EQ(outer->level, 2u);
  EXPECT_EQ(inner->parent, middle);
  EXPECT_EQ(middle->parent, outer);
  EXPECT_EQ(outer->parent, nullptr);
  ASSERT_EQ(outer->n_inner, 1u);
  EXPECT_EQ(outer->inners[0], middle);
  EXPECT_EQ(nest.d.itvls[0], inner) << "inner loops are found first";
  ASSERT_EQ(nest.d.n_fwd_itvl, 3u);
  EXPECT_EQ(nest.d.fwd_itvl[0], outer);
  EXPECT_EQ(nest.d.fwd_itvl[2], inner);
}

// A second entry: the member the header cannot reach becomes an entry after the header; the
// interval is irreducible and the member still belongs to it.
TEST(Control, SecondLoopEntry) {
  Graph g("B1: if B3\nB2: fall\nB3: if B2\nB4: return");
  ASSERT_EQ(g.build(), 1);
  ASSERT_EQ(g.d.n_itvl, 1u);
  const itvl *v = g.d.itvls[0];
  EXPECT_TRUE(v->flags & ITVL_IRREDUCIBLE);
  ASSERT_EQ(v->n_entry, 2u);
  EXPECT_EQ(v->entries[0], v->header);
  EXPECT_EQ(v->n_members, 2u);
  EXPECT_EQ(v->dom_anchor, g.at(1)) << "the entries' nearest common dominator";
  // Entered from two branches of B1: the nodes between B1 and the entries join the domain.
  Graph h("B1: if B4\nB2: if B5\nB3: goto B6\nB4: goto B6\nB5: fall\nB6: if B5\nB7: return");
  ASSERT_EQ(h.build(), 1);
  ASSERT_EQ(h.d.n_itvl, 1u);
  const itvl *w = h.d.itvls[0];
  EXPECT_TRUE(w->flags & ITVL_IRREDUCIBLE);
  EXPECT_EQ(w->dom_anchor, h.at(1));
  std::vector<uint32_t> df;
  for (uint64_t i = 0; i < w->n_df; i++) df.push_back(w->df_domain[i]->block->id);
  std::sort(df.begin(), df.end());
  EXPECT_EQ(df, (std::vector<uint32_t>{2, 3, 4, 5, 6}));
}

TEST(Control, EntryEdges) {
  // Handlers: kind 4 from the entry, with the handler record; exception links from the covered block.
  Graph h("B1: fall\nB2: invoke:X.f()V fall\nB3: return\nB4: return\neh B2 B3 -> B4");
  ASSERT_EQ(h.build(), 1);
  pdgn *handler = h.at(4);
  const pdgl *e = link_to(h.d.entry->cfg_succ, handler);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, PDGL_K_EXCP);
  EXPECT_EQ(e->succ_index, 1u);
  ASSERT_NE(handler->handlers, nullptr);
  EXPECT_EQ(handler->handlers->index, 0u);
  EXPECT_EQ(handler->handlers->entry, &h.mi->ehandler[0]);
  ASSERT_NE(h.at(2)->excp_succ, nullptr);
  EXPECT_EQ(h.at(2)->excp_succ->other, handler);
  EXPECT_EQ(handler->excp_pred->other, h.at(2));
  EXPECT_EQ(h.at(1)->excp_succ, nullptr);
  // A subroutine entry stored negated is connected like any other; the call makes a kind-3 pair.
  Graph j("B1: jsr B3\nB2: return\nB3: ret");
  ASSERT_EQ(j.build(), 1);
  ASSERT_LT(j.mi->bbattr[0]->succ[1], 0);
  pdgn *sub = j.at(3);
  ASSERT_NE(link_to(j.d.entry->cfg_succ, sub), nullptr);
  EXPECT_EQ(sub->jsr_rec, &j.mi->jsr[0]);
  EXPECT_EQ(sub->jsr_index, 0u);
  ASSERT_NE(j.at(1)->subr_succ, nullptr);
  EXPECT_EQ(j.at(1)->subr_succ->other, sub);
  EXPECT_EQ(j.at(1)->subr_succ->kind, PDGL_K_SUBR);
  // A transfer entry: kind 5 from the entry; its target's dom_no_tp row leaves the transfer block
  // out.
  Graph x("B1: fall\nB2: nop if B2\nB3: return\nxfer B2");
  ASSERT_EQ(x.build(), 1);
  pdgn *xb = dg_node_of_block(&x.d, 4);
  ASSERT_NE(xb, nullptr);
  const pdgl *t = link_to(x.d.entry->cfg_succ, xb);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->kind, PDGL_K_TP);
  EXPECT_EQ(xb->tp_index, 0u);
  pdgn *b2 = x.at(2);
  EXPECT_EQ(b2->idom, x.d.entry);
  EXPECT_FALSE(dopt_bit_test(x.d.dom_no_tp[b2->id], x.d.entry->id) && dopt_bit_test(x.d.dom_no_tp[b2->id], xb->id));
  EXPECT_TRUE(dopt_bit_test(x.d.dom_no_tp[b2->id], x.at(1)->id)) << "only B1 enters B2 apart from the transfer";
  EXPECT_FALSE(dopt_bit_test(x.d.dom[b2->id], x.at(1)->id));
  // A node whose only predecessor is the transfer block: every node "dominates" it in dom_no_tp.
  Graph only("B1: return\nB2: return\nxfer B2");
  ASSERT_EQ(only.build(), 1);
  pdgn *target = only.at(2);
  for (uint64_t id = 0; id < only.d.next_pdgn_id; id++)
    EXPECT_TRUE(dopt_bit_test(only.d.dom_no_tp[target->id], id)) << "N" << id;
  EXPECT_FALSE(dopt_bit_test(only.d.dom[target->id], only.at(1)->id)) << "dom holds the ordinary dominators";
  EXPECT_TRUE(dopt_bit_test(only.d.dom[target->id], dg_node_of_block(&only.d, 3)->id));
}

TEST(Control, SuccessorShapes) {
  // One target named twice: two pairs with consecutive predecessor positions; two dependences
  // when the target does not post-dominate the branch.
  Graph sw("B1: switch B2 B3 B2\nB2: return\nB3: return");
  ASSERT_EQ(sw.build(), 1);
  pdgn *b2 = sw.at(2);
  int n = 0;
  uint64_t prev = 0;
  for (const pdgl *r = b2->cfg_pred; r; r = r->next, n++) {
    if (n) {
      EXPECT_EQ(r->pred_index, prev + 1);
    }
    prev = r->pred_index;
  }
  EXPECT_EQ(n, 2);
  int deps = 0;
  for (const pdgl *r = b2->cdg_pred; r; r = r->next) deps++;
  EXPECT_EQ(deps, 2);
  // A successor that is a pad: a kind-2 link to the exit that records the real target.
  Graph pad("B1: if B3\nB2: return\nB3: deleted return");
  ASSERT_EQ(pad.build(), 1);
  EXPECT_EQ(pad.at(3), nullptr);
  const pdgl *l = link_to(pad.at(1)->cfg_succ, pad.d.exit);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->kind, PDGL_K_EXT);
  EXPECT_EQ(l->ext_block, pad.mi->bbattr[3]);
  EXPECT_EQ(l->succ_index, 1u);
  // An endless loop: absent from rrpo, no ipdom.
  Graph endless("B1: if B3\nB2: goto B2\nB3: return");
  ASSERT_EQ(endless.build(), 1);
  EXPECT_FALSE(endless.in_rrpo(endless.at(2)));
  EXPECT_EQ(endless.at(2)->ipdom, nullptr);
  EXPECT_EQ(endless.d.n_rrpo, 4u);
  EXPECT_EQ(endless.at(1)->ipdom, endless.at(3)) << "a successor that cannot reach the exit takes no part";
  EXPECT_TRUE(dopt_bit_test(endless.d.pdom[endless.at(1)->id], endless.at(3)->id));
  // An unreachable block: absent from rpo, its links into the reachable graph removed.
  Graph un("B1: goto B3\nB2: goto B3\nB3: return");
  ASSERT_EQ(un.build(), 1);
  EXPECT_EQ(un.pos(un.at(2)), ~uint64_t(0));
  EXPECT_EQ(un.at(2)->cfg_succ, nullptr);
  EXPECT_EQ(un.at(3)->cfg_pred->next, nullptr);
  EXPECT_EQ(un.at(2)->idom, nullptr);
  for (uint64_t w = 0; w < dopt_bits_words(un.d.next_pdgn_id); w++) EXPECT_EQ(un.d.dom[un.at(2)->id][w], 0u);
}

// ---------------------------------------------------------------------------------------------
// Orders.

TEST(Control, TieBreaks) {
  // Equal rank: ascending id order, so the higher id comes first in rpo.
  Graph eq("B1: switch B3 B2\nB2: return\nB3: return");
  ASSERT_EQ(eq.build(), 1);
  EXPECT_EQ(eq.rpo_blocks(), "entry B1 B3 B2 exit");
  // A rare target is visited first and comes later.
  Graph plain("B1: if B3\nB2: return\nB3: return");
  ASSERT_EQ(plain.build(), 1);
  EXPECT_EQ(plain.rpo_blocks(), "entry B1 B3 B2 exit");
  Graph rare3("B1: if B3\nB2: return\nB3: rare return");
  ASSERT_EQ(rare3.build(), 1);
  EXPECT_EQ(rare3.rpo_blocks(), "entry B1 B2 B3 exit");
  // Transfer-point and handler entries are visited last, so they come right after the entry.
  Graph ent("B1: fall\nB2: invoke:X.f()V fall\nB3: return\nB4: return\neh B2 B3 -> B4\nxfer B3");
  ASSERT_EQ(ent.build(), 1);
  EXPECT_EQ(ent.rpo_blocks(), "entry B5 B4 B1 B2 B3 exit");
  // A loop's exit targets finish before its body: the body comes first in rpo.
  Graph loop("B1: fall\nB2: if B4\nB3: goto B2\nB4: return");
  ASSERT_EQ(loop.build(), 1);
  EXPECT_EQ(loop.rpo_blocks(), "entry B1 B2 B3 B4 exit");
}

TEST(Control, RecordComparison) {
  pdgn ta{}, tb{};
  ta.id = 3;
  tb.id = 7;
  pdgl a{}, b{};
  a.other = &ta;
  b.other = &tb;
  a.kind = b.kind = PDGL_K_CFG;
  EXPECT_LT(dopt_pdgl_rpo_compare(&a, &b), 0);
  EXPECT_GT(dopt_pdgl_rpo_compare(&b, &a), 0);
  EXPECT_EQ(dopt_pdgl_rpo_compare(&a, &a), 0);
  b.kind = PDGL_K_EXCP;
  EXPECT_LT(dopt_pdgl_rpo_compare(&a, &b), 0);
  a.kind = PDGL_K_TP;
  EXPECT_GT(dopt_pdgl_rpo_compare(&a, &b), 0);
  b.kind = PDGL_K_TP;
  EXPECT_LT(dopt_pdgl_rpo_compare(&a, &b), 0) << "within kind 5 list order holds";
  EXPECT_LT(dopt_pdgl_rpo_compare(&b, &a), 0);
  a.kind = b.kind = PDGL_K_CFG;
  bbattr rare{};
  rare.flags2 = BB2_RARE;
  tb.block = &rare;
  EXPECT_GT(dopt_pdgl_rpo_compare(&a, &b), 0) << "the rare target first";
  tb.block = nullptr;
  // Two targets in one loop: the loop's header first, whatever the ids.
  itvl inner{}, outer{};
  inner.level = 0;
  outer.level = 1;
  inner.parent = &outer;
  outer.header = &tb;
  ta.itvl = &inner;
  tb.itvl = &outer;
  EXPECT_GT(dopt_pdgl_rpo_compare(&a, &b), 0);
  outer.header = &ta;
  EXPECT_LT(dopt_pdgl_rpo_compare(&a, &b), 0);
  // The deeper target's chain is walked out to the other's level first.
  itvl top{};
  top.level = 3;
  outer.parent = &top;
  outer.header = nullptr;
  top.header = &tb;
  tb.itvl = &top;
  EXPECT_GT(dopt_pdgl_rpo_compare(&a, &b), 0) << "ta's chain (levels 0, 1, 3) meets tb's loop";
  // A chain that skips the other's level: no decision from loops, the ids decide.
  itvl mid{};
  mid.level = 1;
  mid.header = &tb;
  inner.parent = &top;  // levels 0, 3
  tb.itvl = &mid;
  EXPECT_LT(dopt_pdgl_rpo_compare(&a, &b), 0);
  EXPECT_GT(dopt_pdgl_rpo_compare(&b, &a), 0);
}

// The merge sort keeps the left element of equal keys and splits as halves of n/2.
TEST(Control, MergeSortIsStable) {
  struct Item {
    int key, tag;
  };
  std::vector<Item> items;
  for (int i = 0; i < 23; i++) items.push_back({(i * 7) % 5, i});
  std::vector<void *> a, tmp(items.size());
  for (Item &it : items) a.push_back(&it);
  dopt_merge_sort(a.data(), a.size(), [](const void *x, const void *y) {
    return static_cast<const Item *>(x)->key - static_cast<const Item *>(y)->key;
  }, tmp.data());
  for (size_t i = 1; i < a.size(); i++) {
    const Item *p = static_cast<Item *>(a[i - 1]), *q = static_cast<Item *>(a[i]);
    ASSERT_LE(p->key, q->key);
    if (p->key == q->key) {
      EXPECT_LT(p->tag, q->tag);
    }
  }
  // A comparison that is positive for equal keys takes the right element first: for all-equal
  // keys the order is reversed (the merge takes the left element only when not positive).
  std::vector<void *> b(a);
  std::vector<Item *> expect;
  for (size_t i = b.size(); i-- > 0;) expect.push_back(static_cast<Item *>(b[i]));
  dopt_merge_sort(b.data(), b.size(), [](const void *, const void *) { return 1; }, tmp.data());
  for (size_t i = 0; i < b.size(); i++) EXPECT_EQ(b[i], expect[i]);
}

// ---------------------------------------------------------------------------------------------
// The rejected loop shape: a two-member interval whose non-header member's first predecessor
// link is a back edge after the interval-aware traversal.

TEST(Control, SpecialLoopFailsTheBuild) {
  // B3 and B2 form one loop entered at both (irreducibly): B2 is found as the header first; once
  // intervals exist the loop's exits are visited from B3 before the header, and the link from the
  // header becomes the back edge into B3, which is B3's first predecessor.
  Graph g(SPECIAL_LOOP_TEXT);
  const DoptPhases &p = jit_dopt_phases;
  ASSERT_EQ(p.dopt_generate_cfg(&g.d) && p.dopt_generate_cfgn_rpo(&g.d) && p.dopt_generate_rcfgn_rpo(&g.d) &&
                p.dopt_generate_fwd_reach_table(&g.d) && p.dopt_generate_bwd_reach_table(&g.d) &&
                p.dopt_generate_dom_table(&g.d) && p.dopt_generate_pdom_table(&g.d) && p.dopt_generate_cdg(&g.d) &&
                p.dopt_generate_interval(&g.d) && p.dopt_generate_cfgn_rpo(&g.d),
            1);
  EXPECT_EQ(dopt_check_special_loop(&g.d), 0);
  Graph h(SPECIAL_LOOP_TEXT);
  EXPECT_EQ(h.build(), 0);
}

// ---------------------------------------------------------------------------------------------
// Depth: a chain of 10,000 nested branches (each test jumps to the join of its level) builds its
// orders, post-dominators and control dependence without running short of anything.

TEST(Control, TenThousandNestedBranches) {
  const int n = 10000;
  std::string text;
  for (int k = 1; k <= n; k++) text += "B" + std::to_string(k) + ": if B" + std::to_string(2 * n + 2 - k) + "\n";
  text += "B" + std::to_string(n + 1) + ": fall\n";
  for (int k = n; k >= 1; k--)
    text += "B" + std::to_string(2 * n + 2 - k) + (k == 1 ? ": return\n" : ": fall\n");
  Graph g(text);
  const DoptPhases &p = jit_dopt_phases;
  ASSERT_EQ(p.dopt_generate_cfg(&g.d), 1);
  g.index();
  ASSERT_EQ(p.dopt_generate_cfgn_rpo(&g.d), 1);
  ASSERT_EQ(p.dopt_generate_rcfgn_rpo(&g.d), 1);
  ASSERT_EQ(p.dopt_generate_pdom_table(&g.d), 1);
  ASSERT_EQ(p.dopt_generate_cdg(&g.d), 1);
  EXPECT_EQ(g.d.n_rpo, uint64_t(2 * n + 3));
  // Each test block depends on the one before it, under the fall-through.
  for (int k = 2; k <= n + 1; k++) {
    const pdgn *b = g.at(uint32_t(k));
    ASSERT_NE(b->cdg_pred, nullptr) << k;
    ASSERT_EQ(b->cdg_pred->other, g.at(uint32_t(k - 1))) << k;
    ASSERT_EQ(b->cdg_pred->succ_index, 0u);
    ASSERT_EQ(b->cdg_pred->next, nullptr);
    ASSERT_FALSE(b->cdg_pred->flags & PDGL_CARRIED);
  }
  EXPECT_EQ(g.at(1)->ipdom, g.at(uint32_t(2 * n + 1)));
}

}  // namespace
