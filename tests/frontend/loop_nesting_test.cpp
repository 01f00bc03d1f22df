// The loop-nesting search: node graph with its edge attributes and region numbers, loop headers,
// bodies, nesting, side entries and the sorting of top-level loops into the main, handler and
// transfer lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/loops.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

struct Graph {
  minfo *mi;
  node_info **nodes = nullptr;
  int back = 0;
  explicit Graph(const char *text) : mi(bg_build(text)) { back = init_node_and_link(mi, &nodes, 1); }
  ~Graph() { bg_free(mi); }
  // The attribute bits of the edge from block s to block t.
  int attr(uint32_t s, uint32_t t) const {
    node_info *n = nodes[s];
    for (uint32_t k = 0; k < n->n_out; k++)
      if (n->out[k].node->id == t) return n->out[k].attr;
    return -1;
  }
};

struct EdgeCase {
  const char *name;
  const char *graph;
  uint32_t from, to;
  int attr;
};

// Block ids: the exit pad follows the last code block (and the transfer block, when there is one).
const EdgeCase kEdges[] = {
    {"back_edge_of_a_self_loop", "B1: fall\nB2: if B2\nB3: return\n", 2, 2, EDGE_BACK},
    {"forward_edge", "B1: fall\nB2: if B2\nB3: return\n", 1, 2, 0},
    {"into_the_exit", "B1: fall\nB2: if B2\nB3: return\n", 3, 4, EDGE_TO_EXIT},
    // B3 is a handler (region 1): its jump back to B4 crosses regions and is no back edge.
    {"between_regions_never_back",
     "B1: fall\nB2: goto B4\nB3: goto B4\nB4: return\neh B2 B3 -> B3\n", 3, 4, EDGE_REGIONS},
    {"entry_pad_to_handler",
     "B1: fall\nB2: goto B4\nB3: goto B4\nB4: return\neh B2 B3 -> B3\n", 0, 3, EDGE_REGIONS},
    // The transfer block (B3) lies in region -1.
    {"from_the_transfer_region", "B1: fall\nB2: return\nxfer B2\n", 3, 2, EDGE_FROM_XFER},
    {"into_second_word_0x100", "B1: fall\nB2: flags2=0x100 return\n", 1, 2, EDGE_INTO_0x100},
    {"within_second_word_0x100", "B1: flags2=0x100 fall\nB2: flags2=0x100 return\n", 1, 2, 0},
    {"onto_the_rare_path", "B1: fall\nB2: rare return\n", 1, 2, EDGE_INTO_RARE},
    {"back_edge_on_the_rare_path", "B1: fall\nB2: rare if B2\nB3: rare return\n", 2, 2, EDGE_BACK},
    {"rare_and_0x100_together", "B1: fall\nB2: rare flags2=0x100 return\n", 1, 2,
     EDGE_INTO_RARE | EDGE_INTO_0x100},
};

TEST(LoopNesting, EdgeAttributes) {
  for (const EdgeCase &c : kEdges) {
    SCOPED_TRACE(c.name);
    Graph g(c.graph);
    ASSERT_GE(g.back, 0);
    EXPECT_EQ(g.attr(c.from, c.to), c.attr);
  }
}

TEST(LoopNesting, EveryEdgeHasTwoCopies) {
  Graph g("B1: if B3\nB2: goto B1\nB3: switch B1 B2 B4\nB4: return\n");
  int outgoing = 0, incoming = 0;
  for (uint32_t i = 0; i < g.mi->n_bb; i++) {
    node_info *n = g.nodes[i];
    outgoing += (int)n->n_out;
    for (edge_info *e = n->in; e; e = e->next) {
      incoming++;
      // The source names the same edge, with the same serial and attribute bits.
      bool found = false;
      for (uint32_t k = 0; k < e->node->n_out; k++)
        found |= e->node->out[k].serial == e->serial && e->node->out[k].node == n &&
                 e->node->out[k].attr == e->attr;
      EXPECT_TRUE(found) << "edge " << e->serial;
    }
  }
  EXPECT_EQ(outgoing, incoming);
  EXPECT_EQ(outgoing, 1 + 2 + 1 + 3 + 1);
  EXPECT_EQ(g.back, 2);  // B2 -> B1 and B3 -> B1
}

TEST(LoopNesting, RegionNumbers) {
  Graph g("B1: fall\nB2: goto B5\nB3: goto B5\nB4: goto B5\nB5: return\n"
          "eh B2 B3 -> B3\neh B2 B3 -> B4\n");
  EXPECT_EQ(g.nodes[1]->region, 0);
  EXPECT_EQ(g.nodes[5]->region, 0);
  EXPECT_EQ(g.nodes[3]->region, 1);
  EXPECT_EQ(g.nodes[4]->region, 2);
  Graph x("B1: fall\nB2: return\nxfer B2\n");
  EXPECT_EQ(x.nodes[3]->region, -1);  // the transfer block and what follows it in the list
}

TEST(LoopNesting, NestedLoopsAndTheRootsChildren) {
  Graph g("B1: fall\nB2: if B7\nB3: fall\nB4: if B6\nB5: goto B4\nB6: goto B2\nB7: return\n");
  loop_forest root{};
  loop_nest *recs = detect_scc(g.mi, g.nodes, g.back, &root);
  ASSERT_NE(recs, nullptr);
  // The inner loop is found first (its header lies later in the order).
  node_info *inner = g.nodes[4], *outer = g.nodes[2];
  ASSERT_TRUE(inner->flags & NODE_HEADER);
  ASSERT_TRUE(outer->flags & NODE_HEADER);
  EXPECT_LT(inner->loop, outer->loop);
  EXPECT_EQ(recs[0].flags & NEST_ROOT, NEST_ROOT);
  ASSERT_EQ(recs[0].child, outer->nest);
  EXPECT_EQ(outer->nest->child, inner->nest);
  EXPECT_TRUE(outer->nest->flags & NEST_TOP);
  EXPECT_FALSE(inner->nest->flags & NEST_TOP);
  EXPECT_EQ(inner->nest->n_body, 1);      // B5
  EXPECT_EQ(outer->nest->n_body, 2);      // B3 and B6; the inner header is a child
  EXPECT_EQ(g.nodes[5]->parent, inner);
  EXPECT_EQ(inner->parent, outer);
  EXPECT_EQ(loop_representative(g.nodes[5]), outer);
  EXPECT_EQ(g.nodes[5]->loop, inner->loop);
  EXPECT_EQ(g.nodes[6]->loop, outer->loop);
  EXPECT_EQ(g.nodes[7]->loop, 0);
}

TEST(LoopNesting, SelfLoopHasAnEmptyBody) {
  Graph g("B1: fall\nB2: if B2\nB3: return\n");
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  ASSERT_TRUE(g.nodes[2]->flags & NODE_HEADER);
  EXPECT_EQ(g.nodes[2]->nest->n_body, 0);
  EXPECT_EQ(g.nodes[2]->nest->body, nullptr);
}

TEST(LoopNesting, LoopEnteredInTheMiddle) {
  // B1 enters the loop {B3, B2} at B2 as well as at its header B3.
  Graph g("B1: if B3\nB2: fall\nB3: if B2\nB4: return\n");
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  node_info *h = g.nodes[3];
  ASSERT_TRUE(h->flags & NODE_HEADER);
  EXPECT_TRUE(h->flags & NODE_MULTI_ENTRY);
  EXPECT_TRUE(h->nest->flags & NEST_SIDE_ENTRY);
  ASSERT_NE(h->nest->side_entry, nullptr);
  EXPECT_EQ(h->nest->side_entry->node, g.nodes[1]);
  EXPECT_EQ(h->nest->side_entry->next, nullptr);
}

TEST(LoopNesting, TwoInnerLoopsSideBySide) {
  Graph g("B1: fall\nB2: if B8\nB3: if B5\nB4: goto B3\nB5: if B7\nB6: goto B5\nB7: goto B2\n"
          "B8: return\n");
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  loop_nest *outer = g.nodes[2]->nest;
  EXPECT_TRUE(outer->flags & NEST_MULTI_CHILD);
  // Children by descending header position: B5's loop, then B3's.
  ASSERT_NE(outer->child, nullptr);
  EXPECT_EQ(outer->child->header, g.nodes[5]);
  ASSERT_NE(outer->child->sibling, nullptr);
  EXPECT_EQ(outer->child->sibling->header, g.nodes[3]);
}

TEST(LoopNesting, HandlerAndTransferLists) {
  // A body loop at B2, a loop at B5 inside the handler B4.
  Graph g("B1: fall\nB2: if B2\nB3: goto B6\nB4: fall\nB5: if B5\nB6: return\neh B2 B3 -> B4\n");
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  ASSERT_NE(root.root->child, nullptr);
  EXPECT_EQ(root.root->child->header, g.nodes[2]);
  EXPECT_EQ(root.root->child->sibling, nullptr);
  ASSERT_NE(root.handler_list, nullptr);
  EXPECT_EQ(root.handler_list->header, g.nodes[5]);
  EXPECT_TRUE(g.nodes[2]->nest->flags & NEST_TRY);
  // A loop whose header is a handler entry lies in the handler's region.
  Graph h("B1: fall\nB2: goto B4\nB3: if B3\nB4: return\neh B2 B3 -> B3\n");
  loop_forest hr{};
  ASSERT_NE(detect_scc(h.mi, h.nodes, h.back, &hr), nullptr);
  ASSERT_NE(hr.handler_list, nullptr);
  EXPECT_EQ(hr.handler_list->header, h.nodes[3]);
  EXPECT_EQ(hr.root->child, nullptr);
  // In a transfer-entry compile the loop the transfer block reaches first lies in region -1.
  Graph x("B1: fall\nB2: if B2\nB3: return\nB4: if B4\nB5: return\nxfer B4\n");
  loop_forest xr{};
  ASSERT_NE(detect_scc(x.mi, x.nodes, x.back, &xr), nullptr);
  ASSERT_NE(xr.xfer_list, nullptr);
  EXPECT_EQ(xr.xfer_list->header, x.nodes[4]);
  ASSERT_NE(xr.root->child, nullptr);
  EXPECT_EQ(xr.root->child->header, x.nodes[2]);
}

TEST(LoopNesting, EnteredAcrossRegions) {
  // The handler B5 jumps back into the body of the loop {B2, B3}: the backward walk meets an edge
  // between regions, which it does not follow.
  Graph g("B1: fall\nB2: if B4\nB3: goto B2\nB4: return\nB5: goto B3\neh B3 B4 -> B5\n");
  EXPECT_EQ(g.attr(5, 3), EDGE_REGIONS);
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  node_info *h = g.nodes[2];
  ASSERT_TRUE(h->flags & NODE_HEADER);
  EXPECT_TRUE(h->flags & NODE_CROSS_REGION);
  EXPECT_TRUE(h->nest->flags & NEST_CROSS_REGION);
  EXPECT_EQ(h->nest->n_body, 1);  // B5 stays out
  EXPECT_EQ(g.nodes[5]->loop, 0);
}

TEST(LoopNesting, LeavingTowardsSecondWord0x100MarksTheLoop) {
  Graph g("B1: fall\nB2: if B2\nB3: flags2=0x100 return\n");
  loop_forest root{};
  ASSERT_NE(detect_scc(g.mi, g.nodes, g.back, &root), nullptr);
  EXPECT_TRUE(g.nodes[2]->nest->flags & NEST_LEFT_0x10);
}

}  // namespace
