// The DAG optimiser's graph model: the bump areas' allocation rule, the link primitives, dag-node
// creation, the permission words, and the merge, phi and special dag nodes with the local-variable
// allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/fail_alloc.h"
#include "support/dopt_context.h"

namespace {

// The fixture adds nothing of its own; mi, d, node() and arg() in the tests below come from
// DoptContext.
struct Model : DoptContext {};

// ---------------------------------------------------------------------------------------------
// The allocation rule: requests against a fresh area of a given chunk size; for each request
// whether it started a new chunk and the chunk size afterwards.

struct Request {
  // Bytes asked for, before the area rounds them up to a multiple of 8.
  uint64_t n;
  bool new_chunk;
  // The expected chunk size once the request is served. It is also the distance from the returned
  // pointer to the area's end when that request started a chunk.
  uint64_t chunk_after;
};
struct AllocCase {
  const char *name;
  // The chunk size the area starts with; a larger request raises it for the rest of the case.
  uint64_t chunk;
  std::vector<Request> requests;
};

TEST_F(Model, AllocationRule) {
  // A request fits only if room is left over after it. In the first case 8 and 40 bytes leave 16
  // of 64, so another 8 fits. After 56 bytes exactly 8 remain, and a request for 8 starts a new
  // chunk. In the last case 200 fills its chunk, 8 opens another, 150 rounds to 152 and leaves 40,
  // and 50 rounds to 56 and no longer fits.
  const AllocCase kCases[] = {
      {"room left over", 64, {{8, true, 64}, {40, false, 64}, {8, false, 64}}},
      {"an exact fit takes a new chunk", 64, {{56, true, 64}, {8, true, 64}}},
      {"a byte rounds up to an exact fit", 64, {{56, true, 64}, {1, true, 64}}},
      {"a byte over the room takes a new chunk", 64, {{48, true, 64}, {9, true, 64}}},
      {"one byte over the chunk size raises it", 64, {{65, true, 65}, {8, true, 65}}},
      {"a raised chunk size stays", 64, {{200, true, 200}, {8, true, 200}, {150, false, 200}, {50, true, 200}}},
  };
  for (const AllocCase &c : kCases) {
    SCOPED_TRACE(c.name);
    // The zeroed area has no chunk yet, so the first request of each case has to take one.
    dopt_area a{};
    a.pool = mi->wmem;
    a.chunk = c.chunk;
    for (size_t i = 0; i < c.requests.size(); i++) {
      const Request &r = c.requests[i];
      SCOPED_TRACE(i);
      // The end pointer stays put while requests are cut from the same chunk, so a changed end
      // tells that a new one was taken.
      char *end_before = a.end;
      char *p = static_cast<char *>(dopt_area_alloc(&a, r.n, false));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(a.end != end_before, r.new_chunk);
      EXPECT_EQ(a.chunk, r.chunk_after);
      if (r.new_chunk) {
        EXPECT_EQ(uint64_t(a.end - p), r.chunk_after) << "a new chunk has the chunk size";
      }
      // The cursor moves by the rounded size: for 9 bytes (9 + 7) & ~7 gives 16. This keeps the
      // next pointer aligned to 8.
      EXPECT_EQ(a.cur, p + ((r.n + 7) & ~uint64_t(7)));
      EXPECT_EQ(uintptr_t(p) % 8, 0u);
    }
  }
}

// Perm chunks are zero-filled, temp chunks are left as the pool hands them out.
TEST_F(Model, PermZeroedTempAsFound) {
  for (bool perm : {false, true}) {
    SCOPED_TRACE(perm ? "perm" : "temp");
    dopt_area &a = perm ? d.perm : d.temp;
    // Emptying the area first makes p the start of the pool's first chunk. Only then can the
    // second allocation be expected at the same address.
    perm ? dopt_clear_perm(&d) : dopt_clear_temp(&d);
    auto *p = static_cast<unsigned char *>(dopt_area_alloc(&a, 256, perm));
    ASSERT_NE(p, nullptr);
    // The pattern tells the two areas apart afterwards: a zero-fill wipes it, while memory handed
    // out as found still shows it.
    memset(p, 0xab, 256);
    perm ? dopt_clear_perm(&d) : dopt_clear_temp(&d);
    EXPECT_EQ(a.cur, nullptr);
    auto *q = static_cast<unsigned char *>(dopt_area_alloc(&a, 256, perm));
    ASSERT_EQ(q, p) << "the cleared pool hands out its first chunk again";
    for (int i = 0; i < 256; i++) ASSERT_EQ(q[i], perm ? 0 : 0xab) << i;
  }
  auto *q = static_cast<uint64_t *>(dopt_alloc_quad(&d, 64));
  ASSERT_NE(q, nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(q[i], 0u) << "quadruple chunks are zeroed too";
}

TEST_F(Model, BackingFailureGivesNullAndClearsTheCursor) {
  dopt_area a{};
  a.pool = mi->wmem;
  a.chunk = 64;
  ASSERT_NE(dopt_area_alloc(&a, 8, true), nullptr);
  ASSERT_NE(a.cur, nullptr);
  // The first request left 56 of 64 bytes, so the next one, for 64, must go to the pool and meets
  // the armed failure there.
  fa_fail_alloc(mi->wmem, 0);
  EXPECT_EQ(dopt_area_alloc(&a, 64, true), nullptr);
  EXPECT_EQ(a.cur, nullptr);
  // The old chunk still had 56 free bytes, but with the cursor cleared it is given up. The armed
  // failure hits one allocation only, so this request succeeds.
  EXPECT_NE(dopt_area_alloc(&a, 8, true), nullptr) << "the next request takes a new chunk";
  // A failing pool creation fails the area's initialisation.
  fa_fail_init(1);
  // A second context takes the failing initialisation, so the pools of the fixture's d are left
  // alone.
  DoptT e;
  init_dopt(&e, mi);
  e.temp.chunk = 4096;
  EXPECT_EQ(dopt_init_temp(&e), 0);
  EXPECT_EQ(e.temp.pool, nullptr);
}

TEST_F(Model, PoolOperations) {
  EXPECT_NE(d.temp.pool, nullptr);
  EXPECT_NE(d.perm.pool, nullptr);
  EXPECT_NE(d.eter.pool, nullptr);
  EXPECT_EQ(d.temp.chunk, 4096u);
  EXPECT_EQ(d.quad.chunk, 1024u);
  // Quadruples are cut from the compile context's own pool, not from one the optimiser creates for
  // itself.
  EXPECT_EQ(d.quad.pool, mi->wmem);
  EXPECT_EQ(d.terms.grow, 128u);
  EXPECT_EQ(d.int_reg_budget, 25u);
  EXPECT_EQ(d.fp_reg_budget, 32u);
  ASSERT_NE(dopt_alloc_temp(&d, 8), nullptr);
  // Clearing drops the cursor and the end but keeps the pool for further requests; freeing, below,
  // gives up the pool as well.
  EXPECT_EQ(dopt_clear_temp(&d), 1);
  EXPECT_EQ(d.temp.cur, nullptr);
  EXPECT_EQ(d.temp.end, nullptr);
  EXPECT_NE(d.temp.pool, nullptr);
  EXPECT_EQ(dopt_free_temp(&d), 1);
  EXPECT_EQ(d.temp.pool, nullptr);
  EXPECT_EQ(d.temp.cur, nullptr);
  // A non-zero counter makes the reset by clear_dopt visible.
  d.next_pdgn_id = 5;
  EXPECT_EQ(clear_dopt(&d), 1);
  EXPECT_EQ(d.next_pdgn_id, 0u);
}

TEST_F(Model, RegionFromTheBlockTable) {
  minfo *m = bg_build("B1: if B3\nB2: goto B3\nB3: return");
  DoptT e;
  ASSERT_TRUE(dg_init(&e, m));
  ASSERT_EQ(e.n_region, 3u);
  // Entry 0 of the block table stays outside the region, so every region index is one below its
  // table index: region[0] is bbattr[1] and region[2] is bbattr[3].
  for (uint64_t i = 0; i < 3; i++) EXPECT_EQ(e.region[i], m->bbattr[i + 1]);
  dg_free(&e);
  bg_free(m);
  // Two blocks: nothing.
  DoptT f;
  init_dopt(&f, mi);
  const uint32_t n = mi->n_bb;
  // The count is lowered by hand to reach the empty case and put back at the end, because mi
  // belongs to the fixture and its table still has n entries.
  mi->n_bb = 2;
  EXPECT_EQ(dopt_set_region_from_minfo(&f, mi), 1);
  EXPECT_EQ(f.region, nullptr);
  EXPECT_EQ(f.n_region, 0u);
  mi->n_bb = n;
}

// ---------------------------------------------------------------------------------------------
// Links.

TEST_F(Model, PdgLinkListsAndIds) {
  pdgn *a = node(), *b = node(), *c = node();
  // Appending to an empty list gives the record itself; later records go behind in order.
  ASSERT_EQ(dopt_connect_cfg_link(a, b, 0, 0, 0, &d), 1);
  // The numbers are the successor index, the predecessor index and the back-edge flag: this is
  // successor 1 of a, predecessor 0 of c, and a back edge.
  ASSERT_EQ(dopt_connect_cfg_link(a, c, 1, 0, 1, &d), 1);
  ASSERT_EQ(dopt_connect_cfg_link(b, c, 0, 1, 0, &d), 1);
  // Here the numbers are the successor index and the loop-carried flag, which comes back as
  // PDGL_CARRIED.
  ASSERT_EQ(dopt_connect_cdg_link(a, c, 1, 1, &d), 1);
  ASSERT_NE(a->cfg_succ, nullptr);
  EXPECT_EQ(a->cfg_succ->other, b);
  EXPECT_EQ(a->cfg_succ->next->other, c);
  EXPECT_EQ(c->cfg_pred->other, a);
  EXPECT_EQ(c->cfg_pred->next->other, b);
  // Pair ids increase, and the control-dependence pair continues the same sequence.
  EXPECT_EQ(a->cfg_succ->id, 0u);
  EXPECT_EQ(a->cfg_succ->next->id, 1u);
  EXPECT_EQ(b->cfg_succ->id, 2u);
  // The three control-flow pairs took ids 0 to 2, so this pair gets 3, and both of its records
  // show it.
  EXPECT_EQ(a->cdg_succ->id, 3u);
  EXPECT_EQ(c->cdg_pred->id, 3u);
  EXPECT_EQ(a->cdg_succ->succ_index, 1u);
  EXPECT_EQ(a->cdg_succ->flags, PDGL_CARRIED);
  // Both records of a pair carry indices and flags; self and other are each other's.
  const pdgl *s = a->cfg_succ->next, *t = c->cfg_pred;
  EXPECT_EQ(s->succ_index, 1u);
  EXPECT_EQ(t->succ_index, 1u);
  EXPECT_EQ(s->flags, PDGL_BACK);
  EXPECT_EQ(t->flags, PDGL_BACK);
  EXPECT_EQ(s->self, a);
  EXPECT_EQ(t->self, c);
  EXPECT_EQ(s->kind, PDGL_K_CFG);
  // Tree links: single records without id.
  ASSERT_EQ(dopt_connect_dom_link(a, b, &d), 1);
  ASSERT_EQ(dopt_connect_pdom_link(c, b, &d), 1);
  EXPECT_EQ(b->idom, a);
  EXPECT_EQ(b->ipdom, c);
  EXPECT_EQ(a->dom_children->other, b);
  EXPECT_EQ(a->dom_children->id, 0u);
  EXPECT_EQ(c->pdom_children->self, c);
  // Node b still has a as its only control-flow predecessor, so the tree links did not spill into
  // that list.
  EXPECT_EQ(b->cfg_pred->next, nullptr);
  // Subroutine, exception and transfer-point pairs on their own lists.
  ASSERT_EQ(dopt_connect_subr_link(a, b, &d), 1);
  ASSERT_EQ(dopt_connect_excp_link(a, c, &d), 1);
  ASSERT_EQ(dopt_connect_tp_link(b, c, &d), 1);
  EXPECT_EQ(a->subr_succ->kind, PDGL_K_SUBR);
  EXPECT_EQ(b->subr_pred->other, a);
  EXPECT_EQ(c->excp_pred->kind, PDGL_K_EXCP);
  EXPECT_EQ(c->tp_pred->kind, PDGL_K_TP);
  EXPECT_EQ(c->tp_pred->id, b->tp_succ->id);
}

// External links take their kind from the target's block: handler entry 4, transfer block 5.
TEST_F(Model, ExternalLinkKinds) {
  bbattr blocks[3] = {};
  blocks[0].flags = BB_HANDLER_ENTRY;
  blocks[1].flags2 = BB2_XFER_BLOCK | BB2_XFER_BLOCK2;
  pdgn *from = node();
  const struct {
    bbattr *block;
    uint16_t kind;
  } kCases[] = {{&blocks[0], PDGL_K_EXCP}, {&blocks[1], PDGL_K_TP}, {&blocks[2], PDGL_K_EXT}, {nullptr, PDGL_K_EXT}};
  for (auto &c : kCases) {
    // A new target for each case keeps its predecessor list empty, so cfg_pred is the record just
    // made.
    pdgn *to = node();
    to->block = c.block;
    // The same plain block is passed each time, yet the kinds differ, so the kind can depend only
    // on to->block. The passed block is merely kept as ext_block. A target without a block counts
    // as plain.
    ASSERT_EQ(dopt_connect_ext_cfg_link(from, to, &blocks[2], 3, 4, &d), 1);
    EXPECT_EQ(to->cfg_pred->kind, c.kind);
    EXPECT_EQ(to->cfg_pred->ext_block, &blocks[2]);
    EXPECT_EQ(to->cfg_pred->succ_index, 3u);
    EXPECT_EQ(to->cfg_pred->pred_index, 4u);
  }
}

TEST_F(Model, DagLinksFlagsAndTypes) {
  // dopt_is_connected_dag_link: mode 0 sees only links without 0x1, mode 1 only links with it.
  darg *a = arg(), *b = arg(), *c = arg();
  ASSERT_EQ(dopt_connect_dag_link(a, b, DAGL_K_SE, 0, &d), 1);
  ASSERT_EQ(dopt_connect_dag_link(a, c, DAGL_K_SE, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(a, b, DAGL_K_SE, 0, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(a, b, DAGL_K_SE, 1, &d), 0);
  EXPECT_EQ(dopt_is_connected_dag_link(a, c, DAGL_K_SE, 1, &d), 1);
  EXPECT_EQ(dopt_is_connected_dag_link(a, c, DAGL_K_SE, 0, &d), 0);
  EXPECT_EQ(dopt_is_connected_dag_link(a, b, DAGL_K_VALUE, 0, &d), 0) << "another kind";
  EXPECT_EQ(dopt_is_connected_dag_link(b, a, DAGL_K_SE, 0, &d), 0) << "the other direction";
  // The two records of a pair share one id, while two links from the same source get different
  // ones.
  EXPECT_EQ(a->out->id, b->in->id);
  EXPECT_NE(a->out->id, a->out->next->id);
  EXPECT_EQ(b->in->other, a);
  EXPECT_EQ(b->in->self, b);
  EXPECT_EQ(dopt_is_connected_dag_link_attr(a, c, DAGL_K_SE, 0x1), 1);
  EXPECT_EQ(dopt_is_connected_dag_link_attr(a, b, DAGL_K_SE, 0x1), 0);
  // The type rule of value links.
  const struct {
    const char *name;
    uint16_t kind, a_type, b_type, a_after;
  } kRule[] = {
      {"value link gives an untyped source b's type", DAGL_K_VALUE, 0x00, 0x30, 0x30},
      {"a typed source keeps its type", DAGL_K_VALUE, 0x10, 0x30, 0x10},
      {"anti dependence changes no type", DAGL_K_ANTI, 0x00, 0x30, 0x00},
      {"output dependence changes no type", DAGL_K_OUTPUT, 0x00, 0x30, 0x00},
      {"side-effect ordering changes no type", DAGL_K_SE, 0x00, 0x30, 0x00},
      {"ordering changes no type", DAGL_K_ORDER, 0x00, 0x40, 0x00},
  };
  for (auto &r : kRule) {
    SCOPED_TRACE(r.name);
    // The low bit sets operand form 1, a register, so that only the type nibble differs between
    // the rows.
    darg *x = arg(uint16_t(r.a_type | 1)), *y = arg(uint16_t(r.b_type | 1));
    ASSERT_EQ(dopt_connect_dag_link(x, y, r.kind, 0, &d), 1);
    EXPECT_EQ(x->kind, r.a_after | 1);
    // The type flows from the use back to the source only; the use keeps its kind under every
    // rule.
    EXPECT_EQ(y->kind, r.b_type | 1);
  }
}

TEST_F(Model, DagLinkRecordsAreRecycled) {
  darg *a = arg(), *b = arg();
  ASSERT_EQ(dopt_connect_dag_link(a, b, DAGL_K_VALUE, 1, &d), 1);
  dagl *x = a->out, *y = b->in;
  // One link is two records, one on each argument's list, and disconnecting puts both on the free
  // list.
  ASSERT_EQ(dopt_disconnect_dag_link(a, b, DAGL_K_VALUE, &d), 1);
  EXPECT_EQ(a->out, nullptr);
  EXPECT_EQ(b->in, nullptr);
  ASSERT_NE(d.dagl_free, nullptr);
  // The new link runs the other way with another kind and flag 0, so anything left over from the
  // old value link would show.
  ASSERT_EQ(dopt_connect_se_dag_link(b, a, 0, &d), 1);
  // Both records come back from the free list, cleared.
  EXPECT_TRUE((b->out == x || b->out == y) && (a->in == x || a->in == y));
  EXPECT_EQ(b->out->kind, DAGL_K_ORDER);
  EXPECT_EQ(b->out->flags, 0);
  EXPECT_EQ(b->out->next, nullptr);
  // An empty list shows that the new pair used up both freed records.
  EXPECT_EQ(d.dagl_free, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Dag nodes.

TEST_F(Model, CreateDagn) {
  dagn *n = nullptr;
  // The counts are destinations, sources and the side-effect argument. A count of zero leaves a
  // null pointer, not an empty array.
  ASSERT_EQ(dopt_create_dagn(0, 0, 0, &n, &d), 1);
  EXPECT_EQ(n->dst, nullptr);
  EXPECT_EQ(n->src, nullptr);
  EXPECT_EQ(n->se, nullptr);
  EXPECT_EQ(n->kind, 0);
  EXPECT_EQ(n->id, 0u);
  dagn *m = nullptr;
  ASSERT_EQ(dopt_create_dagn(2, 3, 1, &m, &d), 1);
  EXPECT_EQ(m->id, 1u);
  EXPECT_EQ(d.next_dagn_id, 2u);
  ASSERT_EQ(m->n_dst, 2u);
  ASSERT_EQ(m->n_src, 3u);
  for (uint64_t i = 0; i < 2; i++) {
    EXPECT_EQ(m->dst[i].index, i);
    EXPECT_EQ(m->dst[i].dagn, m);
    // The role of an argument is 1 for a source, 2 for a destination and 3 for the side-effect
    // argument.
    EXPECT_EQ(darg_role(&m->dst[i]), 2u);
  }
  for (uint64_t i = 0; i < 3; i++) {
    EXPECT_EQ(m->src[i].index, i);
    EXPECT_EQ(darg_role(&m->src[i]), 1u);
  }
  ASSERT_NE(m->se, nullptr);
  EXPECT_EQ(darg_role(m->se), 3u);
  EXPECT_EQ(m->se->dagn, m);
  // A quadruple node: a blank code attribute of the compiled method in a cell of its own.
  dagn *q = nullptr;
  ASSERT_EQ(dopt_create_quad_dagn(1, 1, 0, &q, &d), 1);
  EXPECT_EQ(q->kind, DAGN_K_QUAD);
  ASSERT_NE(q->quad, nullptr);
  const cattr *c = *q->quad;
  EXPECT_EQ(c->word0, 0u);
  // Blank does not mean all zero: pc starts at -1 and oflags with OF_EXC_NIBBLE set.
  EXPECT_EQ(c->pc, -1);
  EXPECT_EQ(c->oflags, OF_EXC_NIBBLE);
  EXPECT_EQ(c->mb, mi->mb);
  EXPECT_EQ(c->slot[0].kind, 0);
  // A failed allocation delivers nothing.
  dagn *none = nullptr;
  // The failure sits in the pool, so it is met only if the area has to ask for a chunk; that is
  // why the cursor is dropped as well.
  fa_fail_alloc(d.perm.pool, 0);
  d.perm.cur = nullptr;  // the next record needs a new chunk
  EXPECT_EQ(dopt_create_dagn(1, 1, 1, &none, &d), 0);
  EXPECT_EQ(none, nullptr);
}

TEST_F(Model, AddSourcesKeepsTheOldLinks) {
  dagn *n = nullptr, *def = nullptr;
  ASSERT_EQ(dopt_create_dagn(0, 2, 0, &n, &d), 1);
  ASSERT_EQ(dopt_create_dagn(1, 0, 0, &def, &d), 1);
  n->src[1].kind = 0x31;
  n->src[1].number = 7;
  def->dst[0].kind = 0x31;
  ASSERT_EQ(dopt_connect_dag_link(&def->dst[0], &n->src[1], DAGL_K_VALUE, 1, &d), 1);
  // Growing from 2 to 5 sources may move the array. The link's record at the definition must then
  // name the new place of src[1], which the check of def->dst[0].out->other covers. Pointers to
  // sources taken before such a call must not be used after it.
  ASSERT_EQ(dopt_add_sources_dagn(n, 3, &d), 1);
  ASSERT_EQ(n->n_src, 5u);
  EXPECT_EQ(n->src[1].kind, 0x31);
  EXPECT_EQ(n->src[1].number, 7u);
  ASSERT_NE(n->src[1].in, nullptr);
  EXPECT_EQ(n->src[1].in->other, &def->dst[0]);
  EXPECT_EQ(n->src[1].in->flags, DAGL_CARRIED);
  EXPECT_EQ(def->dst[0].out->other, &n->src[1]);
  // The added sources need the same index, owner and role as the old ones, so all five are
  // checked.
  for (uint64_t i = 0; i < 5; i++) {
    EXPECT_EQ(n->src[i].index, i);
    EXPECT_EQ(n->src[i].dagn, n);
    EXPECT_EQ(darg_role(&n->src[i]), 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// Permission words over hand-made intervals.

TEST_F(Model, PermissionWords) {
  struct Case {
    const char *name;
    uint16_t itvl_flags;
    // Level 0 is an innermost interval; level 1 has another interval inside it.
    uint64_t level;
    bool rare_member, jsr_member;
    uint16_t itvl_opt, member_opt;
  };
  // An innermost interval starts from 125. Killing a loop register takes away 64 and gives 61; a
  // heavy operation takes away 64, 16 and 4 and gives 41. An outer interval gets 33. A rare block,
  // OPC_JSR or the phase mark makes the interval's word 0. Members get 23 only when their interval
  // is innermost and its word is not 0; otherwise they keep the general 12.
  const Case kCases[] = {
      {"innermost with a heavy operation", ITVL_HEAVY, 0, false, false, 41, 23},
      {"plain innermost", 0, 0, false, false, 125, 23},
      {"innermost killing a loop register", ITVL_KILLS_LOOP_REG, 0, false, false, 61, 23},
      {"outer interval leaves its members alone", 0, 1, false, false, 33, 12},
      {"a rare member", ITVL_RARE, 0, true, false, 0, 12},
      {"a member holding OPC_JSR", ITVL_JSR, 0, false, true, 0, 12},
      {"a phase mark 0x8", ITVL_MARK_8, 0, false, false, 0, 12},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    bbattr plain{}, rare{};
    rare.flags2 = BB2_RARE;
    pdgn *m0 = node(), *m1 = node(), *outside = node();
    m0->block = &plain;
    m1->block = c.rare_member ? &rare : &plain;
    if (c.jsr_member) m1->flags |= PDGN_JSR;
    // The outside node is in the reverse post-order but not among the members, so it shows the
    // word a node has without any interval.
    pdgn *rpo[3] = {outside, m0, m1};
    pdgn *members[2] = {m0, m1};
    itvl v{};
    v.flags = c.itvl_flags;
    v.level = c.level;
    v.members = members;
    v.n_members = 2;
    itvl *list[1] = {&v};
    d.rpo = rpo;
    d.n_rpo = 3;
    d.itvls = list;
    d.n_itvl = 1;
    ASSERT_EQ(set_opt_dopt(&d), 1);
    EXPECT_EQ(v.opt, c.itvl_opt);
    EXPECT_EQ(m0->opt, c.member_opt);
    // The rare or OPC_JSR member loses its own word entirely, while its neighbour m0 in the same
    // interval keeps 12.
    EXPECT_EQ(m1->opt, c.rare_member || c.jsr_member ? 0 : c.member_opt);
    EXPECT_EQ(outside->opt, 12) << "a node without a block counts as not rare";
  }
  // The arrays were locals of the loop body, so d must let go of them before the fixture uses it
  // again.
  d.rpo = nullptr;
  d.itvls = nullptr;
  d.n_rpo = d.n_itvl = 0;
}

// ---------------------------------------------------------------------------------------------
// Merge, phi and special dag nodes.

TEST_F(Model, MergeNodesFromATemplate) {
  darg t{};
  t.kind = 0x12;          // int, argument slot
  t.number = 0x00030005;  // halfwords 3 and 5
  t.role = DARG_HIGH;
  dagn *m = nullptr, *p = nullptr;
  // The count is the number of incoming edges, with one source made for each.
  ASSERT_EQ(dopt_generate_merge_dagn(&m, &t, 3, &d), 1);
  ASSERT_EQ(dopt_generate_phi_dagn(&p, &t, 3, &d), 1);
  EXPECT_EQ(m->kind, DAGN_K_MERGE);
  EXPECT_EQ(p->kind, DAGN_K_PHI);
  ASSERT_EQ(m->n_dst, 1u);
  ASSERT_EQ(m->n_src, 3u);
  EXPECT_EQ(p->n_src, 3u);
  for (const darg *a : {&m->dst[0], &m->src[0], &m->src[1], &m->src[2], &p->dst[0], &p->src[2]}) {
    // Only the low byte is compared, which holds the type nibble and the operand form: 0x12 is
    // type 0x10 with form 2.
    EXPECT_EQ(a->kind & 0xff, 0x12);
    EXPECT_EQ(a->number, 0x00030005u) << "both halfwords copied";
    EXPECT_TRUE(a->role & DARG_HIGH);
  }
  // The second-half mark shares the role field with the role proper, so the mask is needed to see
  // that copying the template did not overwrite source and destination.
  EXPECT_EQ(m->src[0].role & DARG_ROLE_MASK, DARG_SRC);
  EXPECT_EQ(m->dst[0].role & DARG_ROLE_MASK, DARG_DST);
  EXPECT_EQ(m->se, nullptr);
  // The explicit constructor keeps only the second halfword of an argument slot, and no mark.
  dagn *e = nullptr;
  // The arguments are form 2, type 0x10, the slot number and two edges. Of 0x00030005 only the low
  // halfword stays, which gives 5.
  ASSERT_EQ(dopt_generate_merge_dagn_correctly(&e, 2, 0x10, 0x00030005, 2, &d), 1);
  EXPECT_EQ(e->kind, DAGN_K_MERGE);
  ASSERT_EQ(e->n_src, 2u);
  for (const darg *a : {&e->dst[0], &e->src[0], &e->src[1]}) {
    EXPECT_EQ(a->number, 0x5u);
    EXPECT_EQ(a->kind & 0xff, 0x12);
    EXPECT_FALSE(a->role & DARG_HIGH);
  }
  // No edges: one destination, no sources.
  dagn *z = nullptr;
  ASSERT_EQ(dopt_generate_merge_dagn(&z, &t, 0, &d), 1);
  EXPECT_EQ(z->n_dst, 1u);
  EXPECT_EQ(z->n_src, 0u);
  EXPECT_EQ(z->src, nullptr);
  // Array merges and array phis: destinations only.
  dagn *am = nullptr, *ap = nullptr;
  ASSERT_EQ(dopt_generate_amerge_dagn(&am, &t, 4, &d), 1);
  ASSERT_EQ(dopt_generate_aphi_dagn(&ap, &t, 4, &d), 1);
  EXPECT_EQ(am->kind, DAGN_K_AMERGE);
  EXPECT_EQ(ap->kind, DAGN_K_APHI);
  // Four edges were asked for, and still no source is made.
  EXPECT_EQ(am->n_src, 0u);
  EXPECT_EQ(am->n_dst, 1u);
  EXPECT_EQ(am->dst[0].number, 0x00030005u);
}

TEST_F(Model, SpecialNodes) {
  dagn *x = nullptr, *h = nullptr, *s = nullptr;
  // Of the type byte 0x25 only the nibble 0x20 is used, and form 1 is added, which gives the kind
  // 0x21.
  ASSERT_EQ(dopt_generate_extdef_dagn(&x, 4, 0x25, &d), 1);
  EXPECT_EQ(x->kind, DAGN_K_EXTDEF);
  ASSERT_EQ(x->n_dst, 1u);
  EXPECT_EQ(x->n_src, 0u);
  EXPECT_EQ(x->dst[0].kind & 0xff, 0x21) << "form 1, the type nibble of the type byte";
  EXPECT_EQ(x->dst[0].number, 4u);
  ASSERT_EQ(dopt_generate_ehuse_dagn(&h, 6, 0x40, &d), 1);
  EXPECT_EQ(h->kind, DAGN_K_EHUSE);
  ASSERT_EQ(h->n_dst, 1u);
  ASSERT_EQ(h->n_src, 1u);
  // A handler use both reads and redefines its register, so both arguments carry the same kind.
  EXPECT_EQ(h->dst[0].kind & 0xff, 0x41);
  EXPECT_EQ(h->src[0].kind & 0xff, 0x41);
  EXPECT_EQ(h->src[0].number, 6u);
  for (uint16_t kind : {DAGN_K_SE_HEAD, DAGN_K_SE_END}) {
    ASSERT_EQ(dopt_generate_se_merge_dagn(kind, &s, &d), 1);
    EXPECT_EQ(s->kind, kind);
    EXPECT_EQ(s->dst, nullptr);
    EXPECT_EQ(s->src, nullptr);
    ASSERT_NE(s->se, nullptr);
    // The side-effect argument keeps its effect bits in the number field; both ends of the
    // ordering chain claim all of them.
    EXPECT_EQ(s->se->number & DOPT_EFFECT_ALL, DOPT_EFFECT_ALL);
    EXPECT_EQ(darg_role(s->se), 3u);
  }
}

// Every value takes one slot with the start-up table; flipping the long class to two-word gives
// long values two slots (second: number + 1 and the second-half mark) and two registers.
TEST_F(Model, TwoSlotRule) {
  darg longv{};
  longv.kind = 0x31;
  longv.number = 10;
  dagn *m = nullptr;
  // The table is indexed by the type nibble, so entry 3 governs the long kinds 0x30 to 0x33.
  ASSERT_EQ(opc_table_type[3].wide, 0);
  ASSERT_EQ(dopt_generate_merge_dagn(&m, &longv, 2, &d), 1);
  EXPECT_EQ(m->n_dst, 1u);
  EXPECT_EQ(m->n_src, 2u);
  const uint16_t n0 = mi->nlocals;
  // The allocator returns the register count as it was and then raises it, here by one register
  // per call.
  EXPECT_EQ(dopt_alloc_local_variable(0x30, &d), n0);
  EXPECT_EQ(dopt_alloc_local_variable(0x30, &d), n0 + 1u);
  EXPECT_EQ(mi->nlocals, n0 + 2);

  // This table is global, so the flag has to be cleared again at the end of the test or later
  // tests would see two-word longs.
  opc_table_type[3].wide = 1;
  struct Case {
    const char *name;
    uint16_t kind, role;
    uint64_t slots;
  } kCases[] = {
      {"a long register", 0x31, 0, 2},
      {"a long argument slot", 0x32, 0, 2},
      {"a second half", 0x31, DARG_HIGH, 1},
      {"an int", 0x11, 0, 1},
      {"a long immediate", 0x33, 0, 1},
  };
  // Only a whole long in a register or an argument slot is split. A template already marked as a
  // second half stays single, and so does an immediate.
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    darg t{};
    t.kind = c.kind;
    t.role = c.role;
    t.number = c.kind == 0x32 ? 0x00020007 : 10;
    ASSERT_EQ(dopt_generate_merge_dagn(&m, &t, 2, &d), 1);
    ASSERT_EQ(m->n_dst, c.slots);
    // With two edges a split value has four sources, kept in pairs: src[0] and src[1] for the
    // first edge, src[2] and src[3] for the second.
    ASSERT_EQ(m->n_src, 2 * c.slots);
    if (c.slots == 2) {
      // The second slot adds one to the number: register 10 is followed by 11, and argument slot
      // 0x00020007 by 0x00020008 with the upper halfword unchanged.
      const uint32_t second = c.kind == 0x32 ? 0x00020008 : 11;
      for (const darg *pair : {&m->dst[0], &m->src[0], &m->src[2]}) {
        EXPECT_EQ(pair[0].number, t.number);
        EXPECT_FALSE(pair[0].role & DARG_HIGH);
        EXPECT_EQ(pair[1].number, second);
        EXPECT_TRUE(pair[1].role & DARG_HIGH);
        EXPECT_EQ(pair[1].kind & 0xff, c.kind);
      }
    }
  }
  dagn *e = nullptr;
  ASSERT_EQ(dopt_generate_merge_dagn_correctly(&e, 1, 0x30, 4, 1, &d), 1);
  EXPECT_EQ(e->n_dst, 2u);
  EXPECT_EQ(e->n_src, 2u);
  // The explicit constructor splits in the same way: register 4 is followed by 5.
  EXPECT_EQ(e->src[1].number, 5u);
  ASSERT_EQ(dopt_generate_extdef_dagn(&e, 4, 0x30, &d), 1);
  EXPECT_EQ(e->n_dst, 2u);
  const uint16_t n1 = mi->nlocals;
  // A long now takes two registers and the first is returned, so the int allocated next gets n1 +
  // 2.
  EXPECT_EQ(dopt_alloc_local_variable(0x30, &d), n1);
  EXPECT_EQ(mi->nlocals, n1 + 2);
  EXPECT_EQ(dopt_alloc_local_variable(0x10, &d), n1 + 2u);
  opc_table_type[3].wide = 0;
}

}  // namespace
