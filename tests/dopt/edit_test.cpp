// Graph editing: placement of dag nodes in a pdg node's table, removal of dargs and dag nodes with
// the ordering through them kept, moving and copying links, copy nodes, duplicates, pdg nodes and
// pads.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_quad2dag.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/fail_alloc.h"
#include "support/dopt_context.h"

namespace {

struct Edit : DoptContext {
  // A dag node by a short name: x (an addition), br (a compare-and-branch), goto, ret (a return of
  // a void method), bkpt (a breakpoint), nop (a no-operation), rm (a removed addition), am (array
  // merge), se7 / se8 (side-effect merges at head and end), k9 (removed node), m (merge).
  dagn *make(const std::string &what) {
    dagn *n = nullptr;
    const std::map<std::string, std::pair<unsigned, unsigned>> kQuads = {
        {"x", {OPC_IOP2, 0}},      {"br", {OPC_ICMP1, 0}},    {"goto", {OPC_GOTO, 0}},
        {"ret", {OPC_OTHERS, 1}},  {"bkpt", {OPC_OTHERS, 4}}, {"nop", {OPC_OTHERS, 5}},
        {"rm", {OPC_IOP2, 0}}};
    auto q = kQuads.find(what);
    if (q != kQuads.end()) {
      EXPECT_EQ(dopt_create_quad_dagn(1, 2, 0, &n, &d), 1);
      (*n->quad)->word0 = q->second.first | (q->second.second << 16);
      if (what == "rm") (*n->quad)->oflags |= OF_REMOVED;
      return n;
    }
    const std::map<std::string, uint16_t> kKinds = {
        {"am", DAGN_K_AMERGE}, {"se7", DAGN_K_SE_HEAD}, {"se8", DAGN_K_SE_END}, {"k9", DAGN_K_REMOVED}, {"m", DAGN_K_MERGE}};
    EXPECT_EQ(dopt_create_dagn(1, 0, 0, &n, &d), 1);
    n->kind = kKinds.at(what);
    return n;
  }
  pdgn *table(const std::vector<std::string> &names) {
    pdgn *p = node();
    dagn *chain = nullptr;
    for (const std::string &s : names) chain = dopt_concat_dag_node(chain, make(s));
    EXPECT_EQ(dopt_insert_dagn_into_pdgn(chain, 0, p, &d), 1);
    for (uint64_t i = 0; i < p->n_dagn; i++) p->dagn[i]->next = nullptr;
    return p;
  }
  // A dag node with only a side-effect darg, standing for a store.
  dagn *store() {
    dagn *n = nullptr;
    EXPECT_EQ(dopt_create_dagn(0, 0, 1, &n, &d), 1);
    n->kind = DAGN_K_QUAD;
    return n;
  }
  static uint64_t pred_index_of(const pdgn *p, uint64_t id) {
    for (const pdgl *r = p->cfg_pred; r; r = r->next)
      if (r->id == id) return r->pred_index;
    return ~uint64_t(0);
  }
  static int count_links(const darg *a, const darg *b, uint16_t kind) {
    int k = 0;
    for (const dagl *r = a->out; r; r = r->next) k += r->other == b && r->kind == kind;
    return k;
  }
};

// ---------------------------------------------------------------------------------------------
// Placement.

TEST_F(Edit, InsertionPoints) {
  struct Case {
    const char *name;
    std::vector<std::string> table;
    bool backward;
    uint64_t position;
  };
  const Case kCases[] = {
      {"before a branch, an array merge and an end node", {"x", "x", "br", "am", "se8"}, true, 2},
      {"a return, a no-operation, a removed node and a removed quadruple close", {"x", "ret", "nop", "k9", "rm"}, true, 1},
      {"a breakpoint does not close", {"x", "bkpt"}, true, 2},
      {"a goto closes", {"x", "goto"}, true, 1},
      {"into a table of closing nodes only", {"br", "am", "se8"}, true, 0},
      {"into an empty table", {}, true, 0},
      {"after two merges and a head merge", {"m", "m", "se7", "x", "br"}, false, 3},
      {"after a merge standing late in the table", {"m", "x", "m", "x"}, false, 3},
      {"without merges: at the start", {"x", "br"}, false, 0},
      {"forward into an empty table", {}, false, 0},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    pdgn *p = table(c.table);
    std::vector<dagn *> before(p->dagn, p->dagn + p->n_dagn);
    dagn *a = make("x"), *b = make("x");
    dagn *chain = dopt_concat_dag_node(dopt_concat_dag_node(nullptr, a), b);
    ASSERT_EQ(c.backward ? dopt_insert_dagn_backward_into_pdgn(chain, p, &d)
                         : dopt_insert_dagn_forward_into_pdgn(chain, p, &d),
              1);
    ASSERT_EQ(p->n_dagn, before.size() + 2);
    EXPECT_EQ(p->dagn[c.position], a);
    EXPECT_EQ(p->dagn[c.position + 1], b) << "the chain keeps its order";
    EXPECT_EQ(a->pdgn, p);
    EXPECT_EQ(b->pdgn, p);
    for (uint64_t i = 0, k = 0; i < p->n_dagn; i++)
      if (i < c.position || i > c.position + 1) {
        EXPECT_EQ(p->dagn[i], before[k++]) << i;
      }
  }
  // An empty chain changes nothing; a position past the end appends.
  pdgn *p = table({"x"});
  EXPECT_EQ(dopt_insert_dagn_into_pdgn(nullptr, 0, p, &d), 1);
  EXPECT_EQ(p->n_dagn, 1u);
  dagn *z = make("x");
  EXPECT_EQ(dopt_insert_dagn_into_pdgn(z, 7, p, &d), 1);
  EXPECT_EQ(p->dagn[1], z);
}

TEST_F(Edit, TableGrowth) {
  pdgn *p = table({"x", "x", "x"});
  ASSERT_EQ(dopt_require_dagn_table_pdgn(p, 3, &d), 1);
  const uint64_t cap = p->dagn_cap;
  dagn **t = p->dagn;
  ASSERT_EQ(dopt_require_dagn_table_pdgn(p, cap, &d), 1);
  EXPECT_EQ(p->dagn, t) << "a count equal to the capacity allocates nothing";
  ASSERT_EQ(dopt_require_dagn_table_pdgn(p, cap + 1, &d), 1);
  EXPECT_NE(p->dagn, t);
  EXPECT_EQ(p->dagn_cap, cap + 1 + 16);
  for (int i = 0; i < 3; i++) EXPECT_EQ(p->dagn[i], t[i]);
}

// The deepest pdg node among those holding a node's producers takes it, marked for reordering;
// without producers the node goes to the first node of block 1.
TEST_F(Edit, DeepestProducer) {
  minfo *m = bg_build("B1: if B3\nB2: fall\nB3: return");
  DoptT e;
  ASSERT_TRUE(dg_init(&e, m));
  ASSERT_EQ(dg_build_control(&e), 1);
  pdgn *b1 = dg_node_of_block(&e, 1), *b2 = dg_node_of_block(&e, 2), *b3 = dg_node_of_block(&e, 3);
  dagn *def1, *def2, *use, *lonely;
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def1, &e), 1);
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def2, &e), 1);
  ASSERT_EQ(dopt_create_dagn(1, 2, 0, &use, &e), 1);
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &lonely, &e), 1);
  use->src[0].kind = use->src[1].kind = 0x11;
  ASSERT_EQ(dopt_insert_dagn_into_pdgn(def1, 0, b1, &e), 1);
  ASSERT_EQ(dopt_insert_dagn_into_pdgn(def2, 0, b2, &e), 1);
  ASSERT_EQ(dopt_connect_dag_link(&def1->dst[0], &use->src[0], DAGL_K_VALUE, 0, &e), 1);
  ASSERT_EQ(dopt_connect_dag_link(&def2->dst[0], &use->src[1], DAGL_K_VALUE, 0, &e), 1);
  dagn *chain = dopt_concat_dag_node(dopt_concat_dag_node(nullptr, use), lonely);
  ASSERT_EQ(dopt_insert_dagn_into_lcd_pdgn(chain, &e), 1);
  EXPECT_EQ(use->pdgn, b2) << "B2 is dominated by B1";
  EXPECT_TRUE(b2->flags & PDGN_REORDER);
  EXPECT_EQ(lonely->pdgn, b1);
  EXPECT_EQ(use->next, nullptr);
  EXPECT_EQ(b3->n_dagn, 0u);
  dg_free(&e);
  bg_free(m);
}

// ---------------------------------------------------------------------------------------------
// Removal keeps the ordering through what goes.

TEST_F(Edit, RemovingTheMiddleOfThreeStores) {
  struct Case {
    int first, second;  // flags of the links store 1 -> 2 and 2 -> 3
    int existing;       // -1 none, else a link 1 -> 3 with that flag made beforehand
    int links_1_to_3;
    bool carried;
  };
  const Case kCases[] = {
      {0, 0, -1, 1, false}, {1, 0, -1, 1, true}, {0, 1, -1, 1, true}, {1, 1, -1, 1, true},
      {0, 0, 0, 1, false},  // the same link exists: not doubled
      {1, 0, 0, 2, true},   // one without the loop-carried mark exists: the carried one is added
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second) + " existing " + std::to_string(c.existing));
    dagn *s1 = store(), *s2 = store(), *s3 = store();
    ASSERT_EQ(dopt_connect_dag_link(s1->se, s2->se, DAGL_K_SE, c.first, &d), 1);
    ASSERT_EQ(dopt_connect_dag_link(s2->se, s3->se, DAGL_K_SE, c.second, &d), 1);
    if (c.existing >= 0) {
      ASSERT_EQ(dopt_connect_dag_link(s1->se, s3->se, DAGL_K_SE, c.existing, &d), 1);
    }
    ASSERT_EQ(dopt_remove_darg(s2->se, &d), 1);
    EXPECT_EQ(s2->se->in, nullptr);
    EXPECT_EQ(s2->se->out, nullptr);
    EXPECT_EQ(count_links(s1->se, s3->se, DAGL_K_SE), c.links_1_to_3);
    EXPECT_EQ(dopt_is_connected_dag_link(s1->se, s3->se, DAGL_K_SE, c.carried, &d), 1);
    EXPECT_EQ(count_links(s1->se, s2->se, DAGL_K_SE), 0);
    int in3 = 0;
    for (const dagl *r = s3->se->in; r; r = r->next) in3++;
    EXPECT_EQ(in3, c.links_1_to_3) << "every link into the third store comes from the first";
  }
}

// A removed definition joins its earlier output and anti predecessors to its later ordering
// successors; its value links go.
TEST_F(Edit, RemovingADefinition) {
  dagn *d1, *d2, *d3, *u, *v;
  for (dagn **n : {&d1, &d2, &d3}) ASSERT_EQ(dopt_create_dagn(1, 0, 0, n, &d), 1);
  for (dagn **n : {&u, &v}) ASSERT_EQ(dopt_create_dagn(0, 1, 0, n, &d), 1);
  u->src[0].kind = v->src[0].kind = 0x11;
  ASSERT_EQ(dopt_connect_dag_link(&d1->dst[0], &d2->dst[0], DAGL_K_OUTPUT, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(&u->src[0], &d2->dst[0], DAGL_K_ANTI, 1, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(&d2->dst[0], &d3->dst[0], DAGL_K_OUTPUT, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(&d2->dst[0], &v->src[0], DAGL_K_VALUE, 0, &d), 1);
  ASSERT_EQ(dopt_remove_dagn(d2, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(&d1->dst[0], &d3->dst[0], DAGL_K_OUTPUT, 0, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(&u->src[0], &d3->dst[0], DAGL_K_ANTI, 1, &d), 1);
  EXPECT_EQ(v->src[0].in, nullptr) << "value links are not bridged";
  EXPECT_EQ(d2->kind, DAGN_K_REMOVED);
  EXPECT_EQ(d2->n_dst, 0u);
  EXPECT_EQ(d2->dst, nullptr);
  EXPECT_EQ(d2->se, nullptr);
}

// A source of a register-like form loses its links; one of another form keeps them.
TEST_F(Edit, RemovingASource) {
  for (uint16_t kind : {uint16_t(0x11), uint16_t(0x13)}) {
    dagn *def, *use;
    ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def, &d), 1);
    ASSERT_EQ(dopt_create_dagn(0, 1, 0, &use, &d), 1);
    use->src[0].kind = kind;
    ASSERT_EQ(dopt_connect_dag_link(&def->dst[0], &use->src[0], DAGL_K_VALUE, 0, &d), 1);
    ASSERT_EQ(dopt_remove_darg(&use->src[0], &d), 1);
    const bool linked = use->src[0].in != nullptr;
    EXPECT_EQ(linked, kind == 0x13);
    EXPECT_EQ(def->dst[0].out != nullptr, linked);
  }
}

// A removed node stays where it was, as kind 9 without operands, and table walkers skip it.
TEST_F(Edit, RemovedNodeStaysInPlace) {
  pdgn *p = table({"x", "x", "br"});
  dagn *mid = p->dagn[1];
  ASSERT_EQ(dopt_remove_dagn(mid, &d), 1);
  ASSERT_EQ(p->n_dagn, 3u);
  EXPECT_EQ(p->dagn[1], mid);
  EXPECT_EQ(mid->kind, DAGN_K_REMOVED);
  EXPECT_EQ(mid->src, nullptr);
  EXPECT_EQ(mid->n_src, 0u);
  EXPECT_EQ(dopt_closing_group_start(p), 1u) << "a removed node before the branch joins the closing group";
}

TEST_F(Edit, MigrateKeepsFlagsAndSelfLinks) {
  dagn *n;
  ASSERT_EQ(dopt_create_dagn(2, 2, 0, &n, &d), 1);
  darg *a = &n->src[0], *b = &n->src[1], *old = &n->dst[0], *fresh = &n->dst[1];
  ASSERT_EQ(dopt_connect_dag_link(a, old, DAGL_K_ANTI, 1, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(old, b, DAGL_K_VALUE, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(old, old, DAGL_K_OUTPUT, 1, &d), 1);
  ASSERT_EQ(dopt_migrate_darg(old, fresh, &d), 1);
  EXPECT_EQ(old->in, nullptr);
  EXPECT_EQ(old->out, nullptr);
  EXPECT_EQ(dopt_is_connected_dag_link(a, fresh, DAGL_K_ANTI, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(fresh, b, DAGL_K_VALUE, 0, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(fresh, fresh, DAGL_K_OUTPUT, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(a, old, DAGL_K_ANTI, 1, &d), 0);
}

// Shortening a definition bypasses its output dependences and drops its incoming links.
TEST_F(Edit, ShortenBypassesOutputDependences) {
  dagn *n;
  ASSERT_EQ(dopt_create_dagn(3, 1, 0, &n, &d), 1);
  darg *def = &n->dst[0], *later = &n->dst[1], *earlier = &n->dst[2], *use = &n->src[0];
  ASSERT_EQ(dopt_connect_dag_link(earlier, def, DAGL_K_OUTPUT, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(use, def, DAGL_K_ANTI, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(def, later, DAGL_K_OUTPUT, 1, &d), 1);
  ASSERT_EQ(dopt_shorten_dag_link(def, &d), 1);
  EXPECT_EQ(def->in, nullptr);
  EXPECT_EQ(def->out, nullptr);
  EXPECT_EQ(dopt_is_connected_dag_link(earlier, later, DAGL_K_OUTPUT, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(use, later, DAGL_K_ANTI, 1, &d), 1);
}

TEST_F(Edit, CopySourceAndReplace) {
  dagn *def, *use, *other;
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def, &d), 1);
  ASSERT_EQ(dopt_create_dagn(0, 2, 0, &use, &d), 1);
  ASSERT_EQ(dopt_create_dagn(0, 1, 0, &other, &d), 1);
  use->src[0].kind = 0x12;
  use->src[0].number = 0x00040009;
  ASSERT_EQ(dopt_connect_dag_link(&def->dst[0], &use->src[0], DAGL_K_VALUE, 1, &d), 1);
  ASSERT_EQ(dopt_copy_source_darg(&use->src[0], &other->src[0], &d), 1);
  EXPECT_EQ(other->src[0].kind & 0xff, 0x12);
  EXPECT_EQ(other->src[0].number, 0x00040009u);
  EXPECT_EQ(dopt_is_connected_dag_link(&def->dst[0], &other->src[0], DAGL_K_VALUE, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(&def->dst[0], &use->src[0], DAGL_K_VALUE, 1, &d), 1) << "kept";
  // An immediate: only the location.
  use->src[1].kind = 0x13;
  use->src[1].number = 77;
  dagn *third;
  ASSERT_EQ(dopt_create_dagn(0, 1, 0, &third, &d), 1);
  ASSERT_EQ(dopt_copy_source_darg(&use->src[1], &third->src[0], &d), 1);
  EXPECT_EQ(third->src[0].number, 77u);
  EXPECT_EQ(third->src[0].in, nullptr);
  // Replacing a node in its table: the old one's links go, the new one takes its slot.
  pdgn *p = table({"x", "x"});
  ASSERT_EQ(dopt_insert_dagn_into_pdgn(use, 1, p, &d), 1);
  ASSERT_EQ(dopt_replace_dagn_in_pdgn(use, third, p, &d), 1);
  EXPECT_EQ(p->dagn[1], third);
  EXPECT_EQ(third->pdgn, p);
  EXPECT_EQ(use->src[0].in, nullptr);
  EXPECT_EQ(def->dst[0].out->other, &other->src[0]);
  EXPECT_EQ(use->kind, 0) << "the old node keeps its kind";
}

// ---------------------------------------------------------------------------------------------
// Copy nodes and duplicates.

TEST_F(Edit, MoveOpcodesByType) {
  struct Case {
    const char *name;
    uint16_t kind, role;
    unsigned opcode;
    uint16_t type;
  };
  const Case kCases[] = {
      {"int", 0x11, 0, OPC_IMOVE, 0x10},          {"reference", 0x21, 0, OPC_AMOVE, 0x20},
      {"long", 0x31, 0, OPC_LMOVE, 0x30},         {"double", 0x41, 0, OPC_DMOVE, 0x40},
      {"float", 0x51, 0, OPC_FMOVE, 0x50},        {"a second half", 0x31, DARG_HIGH, OPC_IMOVE, 0x10},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    darg dt{}, st{};
    dt.kind = c.kind;
    dt.role = c.role;
    dt.number = 5;
    st.kind = c.kind;
    st.role = c.role;
    st.number = 9;
    dagn *m = nullptr;
    ASSERT_EQ(dopt_create_move_dagn(&dt, &st, &m, &d), 1);
    EXPECT_EQ(m->kind, DAGN_K_QUAD);
    EXPECT_EQ(cattr_opcode(*m->quad), c.opcode);
    ASSERT_EQ(m->n_dst, 1u);
    ASSERT_EQ(m->n_src, 1u);
    EXPECT_EQ(m->se, nullptr);
    EXPECT_EQ(m->dst[0].kind & 0xff, c.type | 1);
    EXPECT_EQ(m->src[0].kind & 0xff, c.type | 1);
    EXPECT_EQ(m->dst[0].number, 5u);
    EXPECT_EQ(m->src[0].number, 9u);
    EXPECT_EQ((m->dst[0].role & DARG_HIGH) != 0, c.role != 0);
    EXPECT_EQ(m->dst[0].in, nullptr);
    EXPECT_EQ((*m->quad)->slot[0].kind, 0) << "write-back fills the slots";
  }
}

// A duplicate: a new id, the same kind, copies of the dargs without links, its own code attribute
// equal byte for byte, and flags 0 (removal marks do not travel).
TEST_F(Edit, Duplicate) {
  dagn *n = nullptr, *def = nullptr;
  ASSERT_EQ(dopt_create_quad_dagn(1, 2, 1, &n, &d), 1);
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def, &d), 1);
  n->flags = DAGN_REMOVE | DAGN_ALEN_ORDER_DROPPED;
  n->dst[0].kind = 0x21;
  n->dst[0].number = 3;
  n->src[1].kind = 0x13;
  n->src[1].number = 44;
  n->src[1].role |= DARG_REGEN;
  n->se->number = 0x5;
  (*n->quad)->word0 = OPC_IOP2;
  (*n->quad)->constant = 0x123456789;
  (*n->quad)->pc = 17;
  ASSERT_EQ(dopt_connect_dag_link(&def->dst[0], &n->src[0], DAGL_K_VALUE, 0, &d), 1);
  pdgn *p = table({});
  ASSERT_EQ(dopt_insert_dagn_into_pdgn(n, 0, p, &d), 1);
  n->next = n;  // the copy gets its own links and placement
  dagn *c = nullptr;
  ASSERT_EQ(dopt_duplicate_dagn(n, &c, &d), 1);
  EXPECT_NE(c->id, n->id);
  EXPECT_EQ(c->kind, DAGN_K_QUAD);
  EXPECT_EQ(c->flags, 0);
  EXPECT_EQ(c->pdgn, nullptr);
  EXPECT_EQ(c->next, nullptr);
  EXPECT_EQ(c->clones, nullptr);
  ASSERT_EQ(c->n_dst, 1u);
  ASSERT_EQ(c->n_src, 2u);
  EXPECT_EQ(c->dst[0].kind, 0x21);
  EXPECT_EQ(c->dst[0].number, 3u);
  EXPECT_EQ(c->src[1].role, n->src[1].role);
  EXPECT_EQ(c->src[1].number, 44u);
  EXPECT_EQ(c->src[1].dagn, c);
  EXPECT_EQ(c->src[0].in, nullptr);
  ASSERT_NE(c->se, nullptr);
  EXPECT_EQ(c->se->number, 5u);
  EXPECT_EQ(darg_role(c->se), 3u);
  ASSERT_NE(c->quad, n->quad);
  ASSERT_NE(*c->quad, *n->quad);
  EXPECT_EQ(memcmp(*c->quad, *n->quad, sizeof(cattr)), 0);
  n->next = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Pdg nodes and pads.

TEST_F(Edit, NewAndDuplicatedPdgNodes) {
  pdgn *p = nullptr;
  const uint64_t id = d.next_pdgn_id;
  ASSERT_EQ(dopt_create_pdgn(&p, &d), 1);
  EXPECT_EQ(p->id, id);
  EXPECT_EQ(p->kind, PDGN_K_EDIT);
  ASSERT_NE(p->block, nullptr);
  EXPECT_EQ(p->block->try_region, -1);
  EXPECT_EQ(p->block->inline_index, -1);
  EXPECT_EQ(p->block->frame_supplement, -2);
  EXPECT_EQ(p->block->mb, mi->mb);
  // A duplicate copies the flag words and the try region, and the block's method.
  bbattr src{};
  src.flags = BB_IN_TRY | BB_LOOP;
  src.flags2 = BB2_RARE | BB2_CALLS;
  src.try_region = 3;
  src.inline_index = 0;
  src.frame_supplement = 1;
  src.mb = bg_method("Inl.callee()V");
  pdgn *orig = node();
  orig->block = &src;
  orig->kind = PDGN_K_BLOCK;
  pdgn *copy = nullptr;
  ASSERT_EQ(dopt_duplicate_pdgn(orig, &copy, &d), 1);
  EXPECT_EQ(copy->block->flags, src.flags);
  EXPECT_EQ(copy->block->flags2, src.flags2);
  EXPECT_EQ(copy->block->try_region, 3);
  EXPECT_EQ(copy->block->inline_index, -1) << "a copy claims no inlined method";
  EXPECT_EQ(copy->block->frame_supplement, -2);
  EXPECT_EQ(copy->block->mb, src.mb);
  copy->cloned_from = orig;
  // Inheriting the region adds the region bits and takes the try region, clearing nothing.
  pdgn *q = nullptr;
  ASSERT_EQ(dopt_create_pdgn(&q, &d), 1);
  q->block->flags = BB_ALIGN_HEADER;
  q->block->flags2 = BB2_JOIN;
  dopt_inherit_region_attribute_pdgn(orig, q);
  EXPECT_EQ(q->block->flags, BB_ALIGN_HEADER | BB_IN_TRY);
  EXPECT_EQ(q->block->flags2, BB2_JOIN | BB2_RARE);
  EXPECT_EQ(q->block->try_region, 3);
  d.entry = copy;  // so that the checker sees the nodes
  d.exit = q;
  EXPECT_EQ(dg_check(&d), "");
  d.entry = d.exit = nullptr;
}

// Splitting a back edge: the pad's link to the header is the back edge, its incoming link is not;
// the pad is a fresh record of the region it comes from, with that block's method.
TEST_F(Edit, PadOnABackEdge) {
  minfo *m = bg_build("B1: fall\nB2: nop if B2\nB3: return");
  m->bbattr[2]->flags |= BB_IN_TRY | BB_FROM_HANDLER;
  m->bbattr[2]->flags2 |= BB2_RARE;
  m->bbattr[2]->try_region = 0;
  m->bbattr[2]->inline_index = 0;
  m->bbattr[2]->frame_supplement = 1;
  m->bbattr[2]->mb = bg_method("Inl.loop()V");
  DoptT e;
  ASSERT_TRUE(dg_init(&e, m));
  ASSERT_EQ(dg_build_control(&e), 1);
  pdgn *b2 = dg_node_of_block(&e, 2);
  const pdgl *back = nullptr;
  for (const pdgl *r = b2->cfg_succ; r; r = r->next)
    if (r->other == b2) back = r;
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->flags & PDGL_BACK);
  const uint64_t succ_index = back->succ_index, pred_index = pred_index_of(b2, back->id);
  pdgn *pad = nullptr;
  ASSERT_EQ(dopt_insert_pad_pdgn(b2, b2, back->id, &pad, &e), 1);
  EXPECT_EQ(pad->kind, PDGN_K_EDIT);
  EXPECT_EQ(pad->n_dagn, 0u);
  ASSERT_NE(pad->cfg_pred, nullptr);
  ASSERT_NE(pad->cfg_succ, nullptr);
  EXPECT_EQ(pad->cfg_pred->other, b2);
  EXPECT_EQ(pad->cfg_pred->succ_index, succ_index);
  EXPECT_EQ(pad->cfg_pred->pred_index, 0u);
  EXPECT_FALSE(pad->cfg_pred->flags & PDGL_BACK);
  EXPECT_EQ(pad->cfg_succ->other, b2);
  EXPECT_EQ(pad->cfg_succ->succ_index, 0u);
  EXPECT_EQ(pad->cfg_succ->pred_index, pred_index);
  EXPECT_TRUE(pad->cfg_succ->flags & PDGL_BACK);
  const bbattr *pb = pad->block;
  EXPECT_EQ(pb->try_region, 0);
  EXPECT_EQ(pb->flags, BB_IN_TRY | BB_FROM_HANDLER);
  EXPECT_EQ(pb->flags2, BB2_RARE);
  EXPECT_EQ(pb->inline_index, -1);
  EXPECT_EQ(pb->frame_supplement, -2) << "0 would name the first inlined method's frame";
  EXPECT_EQ(pb->mb, m->bbattr[2]->mb);
  EXPECT_EQ(dg_check(&e), "");
  dg_free(&e);
  bg_free(m);
}

// Link removal by id, and a pair whose twin is missing left intact.
TEST_F(Edit, PdgLinkRemoval) {
  pdgn *a = node(), *b = node();
  ASSERT_EQ(dopt_connect_cfg_link(a, b, 0, 0, 0, &d), 1);
  ASSERT_EQ(dopt_connect_cfg_link(a, b, 1, 1, 0, &d), 1);
  const uint64_t second = a->cfg_succ->next->id;
  ASSERT_EQ(dopt_disconnect_cfg_link(a, b, second), 1);
  ASSERT_NE(a->cfg_succ, nullptr);
  EXPECT_EQ(a->cfg_succ->next, nullptr);
  EXPECT_EQ(b->cfg_pred->next, nullptr);
  EXPECT_EQ(b->cfg_pred->pred_index, 0u);
#ifdef NDEBUG
  // The twin gone behind the operation's back (a debug build asserts): nothing is removed.
  b->cfg_pred = nullptr;
  EXPECT_EQ(dopt_disconnect_cfg_link(a, b, a->cfg_succ->id), 1);
  EXPECT_NE(a->cfg_succ, nullptr);
  darg x{}, y{};
  ASSERT_EQ(dopt_connect_dag_link(&x, &y, DAGL_K_SE, 0, &d), 1);
  y.in = nullptr;
  EXPECT_EQ(dopt_disconnect_dag_link(&x, &y, DAGL_K_SE, &d), 1);
  EXPECT_NE(x.out, nullptr);
#endif
}

}  // namespace
