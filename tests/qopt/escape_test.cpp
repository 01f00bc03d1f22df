// Escape analysis of a compiled method: the model (signatures, field indices, sets, limits), the
// closures and operations on hand-built contexts, the prepass's rules over a table of methods,
// the per-block transfer, calls through hand-built summaries, and the driver (gates, iteration,
// give-ups and what each leaves on the quadruples).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/pdata.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/escape.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// ---- Helpers ----------------------------------------------------------------------------------

std::string nodes(const fsea_ctx *c, const uint64_t *s) {
  std::string t = "{";
  for (uint32_t n = 0; n < c->n_nodes; n++)
    if (fsea_has(s, n)) t += (t.size() > 1 ? "," : "") + std::to_string(n);
  return t + "}";
}

// A context of P parameters, L load sites, A allocation sites and `regs` registers, with three
// blocks (entry pad, block 1, exit pad); state 1 initialised as the method's entry state.
fsea_ctx *hand_ctx(uint16_t P, uint16_t L, uint16_t A, uint16_t regs, bool is_static = true) {
  bg_test_environment();
  w_pool_ctrl *pool = jit_wmem_init(0);
  auto *c = static_cast<fsea_ctx *>(jit_wmem_alloc(0, pool, sizeof(fsea_ctx)));
  memset(c, 0, sizeof *c);
  c->pool = pool;
  auto *mb = static_cast<MethodBlock *>(calloc(1, sizeof(MethodBlock)));
  mb->access = is_static ? ACC_STATIC : 0;
  mb->args_size = P;
  mb->nlocals = regs;
  mb->signature = "()V";
  c->method = mb;
  c->n_params = P;
  c->n_load_sites = c->n_outside = L;
  c->n_alloc_sites = c->n_allocs = A;
  c->n_nodes = uint16_t(P + L + A + 1);
  c->n_regs = regs;
  c->n_bb = 3;
  c->n_sync = 2;
  c->n_words = uint16_t((c->n_nodes + 63) / 64);
  c->heap_alloc = fsea_new_set(c);
  c->identity_blocks = fsea_new_set(c);
  c->param_node = static_cast<uint16_t *>(fsea_alloc(c, sizeof(uint16_t) * (P + 1)));
  for (uint16_t i = 0; i < P; i++) c->param_node[i] = uint16_t(i + 1);
  static bbattr blocks[3];
  static bbattr *table[3] = {&blocks[0], &blocks[1], &blocks[2]};
  EXPECT_EQ(alloc_sets(c, table), 0);
  init_entry_bb(c, nullptr, P);
  return c;
}
void free_ctx(fsea_ctx *c) {
  free(c->method);
  jit_wmem_free(c->pool);
}

constexpr uint32_t kNQFSESCAPE = 0x2;  // crinfo.options[1]

// A field block at `offset` (kept for the process).
FieldBlock *field_at(uint64_t offset) {
  auto *f = new FieldBlock{};
  f->signature = "Ljava/lang/Object;";
  f->name = "f";
  f->offset = offset;
  return f;
}

// The quadruple method of `text` with its dataflow record.
struct Method {
  minfo *mi;
  dfinfo *df;
};
Method build(const std::string &text) {
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  static crinfo cr;
  cr = crinfo{};
  mi->crinfo = &cr;
  return {mi, ref_new_dfinfo(mi, 0x10000)};
}

// The driver's set-up of a run on `mi` up to the prepass (result in *prepass_result), and, when
// it succeeded, the sets and the entry state.
fsea_ctx *setup(minfo *mi, int *prepass_result) {
  w_pool_ctrl *pool = jit_wmem_init(0);
  auto *c = static_cast<fsea_ctx *>(jit_wmem_alloc(0, pool, sizeof(fsea_ctx)));
  memset(c, 0, sizeof *c);
  c->pool = pool;
  c->method = mi->mb;
  c->mi = mi;
  c->n_regs = mi->nlocals;
  c->n_bb = mi->n_bb;
  c->n_invoke = mi->n_invoke;
  c->n_sync = mi->n_sync;
  EXPECT_EQ(alloc_mappings(c), 0);
  parseMethodSignature(c);
  *prepass_result = prepass(c, mi, mi->bbattr, mi->n_bb);
  if (*prepass_result == 0) {
    EXPECT_EQ(alloc_sets(c, mi->bbattr), 0);
    init_entry_bb(c, mi, mi->mb->args_size);
  }
  return c;
}

std::string deleted(minfo *mi) {
  std::string s;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++)
      if (cattr_is_nop(mi->bbattr[b]->cattr[i])) s += (s.empty() ? "B" : " B") + std::to_string(b) + "." + std::to_string(i);
  return s.empty() ? "-" : s;
}

// ---- Model ------------------------------------------------------------------------------------

TEST(EscapeModel, SignaturesGiveParameterNodesInOrder) {
  struct Case {
    const char *sig;
    bool is_static;
    uint16_t slots;
    std::vector<uint16_t> nodes;
    uint16_t P;
  } cases[] = {
      {"()V", true, 0, {}, 0},
      {"(IJ)V", true, 3, {FSEA_NO_NODE, FSEA_NO_NODE, FSEA_NO_NODE}, 0},
      {"(JLjava/lang/Object;D[I)V", false, 7, {1, FSEA_NO_NODE, FSEA_NO_NODE, 2, FSEA_NO_NODE, FSEA_NO_NODE, 3}, 3},
      {"([[Ljava/lang/String;BZ)[I", true, 3, {1, FSEA_NO_NODE, FSEA_NO_NODE}, 1},
  };
  for (const Case &k : cases) {
    fsea_ctx *c = hand_ctx(0, 0, 0, 1);
    auto *mb = const_cast<MethodBlock *>(c->method);
    mb->signature = k.sig;
    mb->access = k.is_static ? ACC_STATIC : 0;
    mb->args_size = k.slots;
    c->param_node = static_cast<uint16_t *>(fsea_alloc(c, 2 * (k.slots + 1)));
    parseMethodSignature(c);
    EXPECT_EQ(c->n_params, k.P) << k.sig;
    for (size_t i = 0; i < k.nodes.size(); i++) EXPECT_EQ(c->param_node[i], k.nodes[i]) << k.sig << " slot " << i;
    free_ctx(c);
  }
}

TEST(EscapeModel, StaticMethodWithoutReferencesHasNoParameterNodes) {
  fsea_ctx *c = hand_ctx(0, 0, 1, 2);
  EXPECT_EQ(nodes(c, c->tracked), "{1}");
  EXPECT_EQ(nodes(c, c->nonnull), "{1}");
  EXPECT_EQ(nodes(c, c->states[1].escaped), "{0}");
  EXPECT_EQ(nodes(c, c->heap_alloc), "{0}");
  free_ctx(c);
  c = hand_ctx(2, 1, 1, 3, false);
  EXPECT_EQ(nodes(c, c->tracked), "{1,2,4}");
  EXPECT_EQ(nodes(c, c->nonnull), "{1,4}");
  EXPECT_EQ(nodes(c, c->states[1].local_escaped), "{1,2,3}");
  EXPECT_EQ(nodes(c, c->states[1].locals[1]), "{2}");
  free_ctx(c);
}

TEST(EscapeModel, FieldsSixtyFourBytesApartShareAnIndexAndUnresolvedOnesKeepTheirBase) {
  fsea_ctx *c = hand_ctx(1, 0, 0, 2);
  cattr q{};
  q.ref = uint64_t(field_at(8));
  EXPECT_EQ(getFieldIndex(c, nullptr, &q, 0), 2u);
  q.ref = uint64_t(field_at(72));
  EXPECT_EQ(getFieldIndex(c, nullptr, &q, 0), 2u);
  q.word0 = CA_UNRESOLVED;
  EXPECT_EQ(getFieldIndex(c, nullptr, &q, 0), FSEA_FIELD_UNRESOLVED);
  EXPECT_EQ(nodes(c, c->require_ref), "{}");
  EXPECT_EQ(getFieldIndex(c, &c->states[1], &q, 0), FSEA_FIELD_UNRESOLVED);
  EXPECT_EQ(nodes(c, c->require_ref), "{1}");
  free_ctx(c);
}

TEST(EscapeModel, SetsAndEdgeRows) {
  fsea_ctx *c = hand_ctx(0, 0, 70, 2);
  uint64_t s[FSEA_MAX_WORDS] = {};
  EXPECT_EQ(BV_ONLY_ONE_BIT_SET(s, 71), 0);
  fsea_add(s, 68);
  EXPECT_EQ(BV_ONLY_ONE_BIT_SET(s, 71), 1);
  fsea_add(s, 3);
  EXPECT_EQ(BV_ONLY_ONE_BIT_SET(s, 71), 0);
  fsea_state *st = &c->states[1];
  EXPECT_EQ(add_edge(c, st, 5, 0, 68), 0);
  EXPECT_EQ(c->changed, 1u);
  c->changed = 0;
  EXPECT_EQ(insure_size(c, st, 5, 7), 0);
  EXPECT_EQ(c->edge_count[5], 8);
  EXPECT_EQ(nodes(c, c->edges[5][0]), "{68}");
  EXPECT_EQ(add_edge(c, st, 5, 0, 68), 0);
  EXPECT_EQ(c->changed, 0u);
  free_ctx(c);
}

TEST(EscapeModel, BytecodeMappings) {
  fsea_ctx *c = hand_ctx(1, 2, 2, 3);
  int32_t news[] = {4, 9}, loads[] = {12, 20};
  c->alloc_site_table.bc = news;
  c->load_site_table.bc = loads;
  c->n_new_bc = 2;
  c->n_load_bc = 2;
  EXPECT_EQ(getNEWID_bc(c, 9), 1u + 2 + 1 + 1);
  EXPECT_EQ(getNEWID_bc(c, 5), 0u);
  EXPECT_EQ(getLOADID_bc(c, 12), 2u);
  EXPECT_EQ(getID_bc(loads, 2, 7), -1);
  EXPECT_EQ(local2reg(c, 2), 2);
  EXPECT_EQ(local2reg(c, 3), -1);
  EXPECT_EQ(stack2reg(c, 0), -1);  // three registers, all locals
  EXPECT_EQ(local2reg(c, -1), -1);
  free_ctx(c);
}

// ---- Closures ---------------------------------------------------------------------------------

TEST(EscapeClosures, CyclesAndEscapedStarts) {
  fsea_ctx *c = hand_ctx(1, 0, 3, 4);
  fsea_state *s = &c->states[1];
  // 2 -> 2 (a self cycle), 2 -> 3, 3 -> 4.
  ASSERT_EQ(add_edge(c, s, 2, 0, 2), 0);
  ASSERT_EQ(add_edge(c, s, 2, 1, 3), 0);
  ASSERT_EQ(add_edge(c, s, 3, 0, 4), 0);
  uint64_t zero[FSEA_MAX_WORDS] = {1};
  propagate_global_escaped(c, s, zero);
  EXPECT_EQ(nodes(c, s->escaped), "{0}");
  uint64_t start[FSEA_MAX_WORDS] = {};
  fsea_add(start, 2);
  propagate_local_escaped(c, s, start);
  EXPECT_EQ(nodes(c, s->local_escaped), "{1,2,3,4}");
  propagate_global_escaped(c, s, start);
  EXPECT_EQ(nodes(c, s->escaped), "{0,2,3,4}");
  // Escaped nodes are neither added nor expanded locally.
  fsea_clear(c, s->local_escaped);
  propagate_local_escaped(c, s, start);
  EXPECT_EQ(nodes(c, s->local_escaped), "{}");
  // Final closures keep globally escaped nodes out.
  fsea_clear(c, s->escaped);
  fsea_add(s->escaped, 4);
  fsea_add(c->heap_alloc, 2);
  propagate_heap_alloc(c, s);
  EXPECT_EQ(nodes(c, c->heap_alloc), "{0,2,3}");
  propagate_global_escaped_final(c, s);
  EXPECT_EQ(nodes(c, s->escaped), "{4}");
  free_ctx(c);
}

TEST(EscapeClosures, ReachableFromParametersAndReturned) {
  fsea_ctx *c = hand_ctx(0, 0, 2, 2);
  uint64_t r[FSEA_MAX_WORDS];
  find_reachable_local_escape_nodes(c, &c->states[1], r);
  EXPECT_EQ(nodes(c, r), "{}");
  free_ctx(c);
  c = hand_ctx(1, 1, 2, 3);
  fsea_state *s = &c->states[1];
  fsea_add(c->outside_rows[0], 2);
  ASSERT_EQ(add_edge(c, s, 2, 0, 3), 0);
  fsea_add(c->returned, 4);
  find_reachable_local_escape_nodes(c, s, r);
  EXPECT_EQ(nodes(c, r), "{1,2,3,4}");
  free_ctx(c);
}

// ---- Operations -------------------------------------------------------------------------------

TEST(EscapeOperations, LoadsThroughGlobalParameterAndOwnObjects) {
  // Nodes: 1 parameter, 2 load node, 3 and 4 allocations.
  fsea_ctx *c = hand_ctx(1, 1, 2, 4);
  fsea_state *s = &c->states[1];
  load_const_null(c, s, 1);
  load(c, s, 2, 1, 0, 2);
  EXPECT_EQ(nodes(c, s->locals[2]), "{0}");
  load(c, s, 2, 0, 3, 2);  // register 0 holds the parameter
  EXPECT_EQ(nodes(c, s->locals[2]), "{2}");
  EXPECT_EQ(nodes(c, c->outside_rows[0]), "{2}");
  new_object(c, s, 1, 3);
  new_object(c, s, 3, 4);
  ASSERT_EQ(store(c, s, 1, 3, 3), 0);
  load(c, s, 2, 1, 3, 2);
  EXPECT_EQ(nodes(c, s->locals[2]), "{4}");
  load(c, s, 1, 1, 5, 2);  // d = b, a field never stored
  EXPECT_EQ(nodes(c, s->locals[1]), "{}");
  free_ctx(c);
}

TEST(EscapeOperations, StoresIntoParametersAndStatics) {
  fsea_ctx *c = hand_ctx(1, 0, 3, 4);
  fsea_state *s = &c->states[1];
  new_object(c, s, 1, 2);
  new_object(c, s, 2, 3);
  ASSERT_EQ(store(c, s, 1, 0, 2), 0);  // 2.f0 = 3
  ASSERT_EQ(store(c, s, 0, 1, 1), 0);  // param.f1 = 2: 2 and 3 become visible to the caller
  EXPECT_EQ(nodes(c, s->local_escaped), "{1,2,3}");
  EXPECT_EQ(nodes(c, c->edges[1][1]), "{2}");
  load_escaped(c, s, 3, 0);  // an object reached from a static
  new_object(c, s, 2, 4);
  const uint16_t before = c->edge_count[0];
  ASSERT_EQ(store(c, s, 3, 0, 2), 0);
  EXPECT_EQ(nodes(c, s->escaped), "{0,4}");
  EXPECT_EQ(c->edge_count[0], before);
  free_ctx(c);
}

TEST(EscapeOperations, MergesAndMonitors) {
  fsea_ctx *c = hand_ctx(1, 0, 2, 4);
  fsea_state *s = &c->states[1];
  new_object(c, s, 1, 2);
  new_object(c, s, 2, 3);
  merge_local_var(c, s, 2, 1, 2);
  EXPECT_EQ(nodes(c, s->locals[2]), "{2,3}");
  swap_local_var(c, s, 1, 2);
  EXPECT_EQ(nodes(c, s->locals[1]), "{2,3}");
  sync_enter(c, s, 0, 0);  // the parameter
  EXPECT_EQ(c->sync_escapes, 1u);
  sync_enter(c, s, 2, 1);  // a fresh object
  sync_exit(c, s, 1);
  EXPECT_EQ(c->sync_escapes, 1u);
  sync_enter(c, s, 2, 1);
  store_global_escaped(c, s, 2);
  sync_exit(c, s, 1);
  EXPECT_EQ(c->sync_escapes, 3u);
  free_ctx(c);
}

// ---- Calls ------------------------------------------------------------------------------------

// A summary of P' parameters, F' outside nodes and O' allocation nodes (sets of one word), kept.
ea_summary *summary(uint16_t P, uint16_t F, uint16_t O) {
  auto *s = new ea_summary{};
  s->n_params = P;
  s->n_outside = F;
  s->n_allocs = O;
  s->returned = new uint64_t[1]{0};
  s->escaped = new uint64_t[1]{1};
  s->heap_alloc = new uint64_t[1]{0};
  s->exact = 1;
  if (F) {
    s->outsideEdges = new uint64_t *[P + F];
    for (int i = 0; i < P + F; i++) s->outsideEdges[i] = new uint64_t[1]{0};
    s->loadNodeFields = new uint16_t[F]{};
  }
  return s;
}

struct CallFixture {
  fsea_ctx *c;
  uint64_t *args[4];
  uint64_t rows[4][FSEA_MAX_WORDS] = {};
};

// A caller with one parameter (1), `callee_outside` outside nodes and `callee_allocs` allocation
// nodes of one recorded call site (after its own `own_allocs` allocation nodes).
CallFixture call_fixture(uint16_t own_allocs, uint16_t callee_outside, uint16_t callee_allocs) {
  CallFixture f;
  f.c = hand_ctx(1, 0, own_allocs, 4);
  fsea_ctx *c = f.c;
  // Grow the node space by the call site's nodes and rebuild the sets.
  c->n_outside = callee_outside;
  c->n_allocs = uint16_t(own_allocs + callee_allocs);
  c->n_nodes = uint16_t(1 + callee_outside + c->n_allocs + 1);
  c->n_words = uint16_t((c->n_nodes + 63) / 64);
  c->heap_alloc = fsea_new_set(c);
  static bbattr blocks[3];
  static bbattr *table[3] = {&blocks[0], &blocks[1], &blocks[2]};
  EXPECT_EQ(alloc_sets(c, table), 0);
  init_entry_bb(c, nullptr, 1);
  c->n_call_sites = 1;
  c->call_outside_base = static_cast<uint16_t *>(fsea_alloc(c, 2));
  c->call_alloc_base = static_cast<uint16_t *>(fsea_alloc(c, 2));
  c->call_alloc_base[0] = own_allocs;
  c->load_field = static_cast<uint16_t *>(fsea_alloc(c, 2 * (callee_outside + 1)));
  for (int i = 0; i < 4; i++) f.args[i] = f.rows[i];
  return f;
}

TEST(EscapeCalls, LongBeforeReferenceAndEscapingParameters) {
  CallFixture f = call_fixture(2, 0, 0);
  fsea_ctx *c = f.c;
  fsea_state *s = &c->states[1];
  // static f(JLjava/lang/Object;Ljava/lang/Object;)V: slot 2 and slot 3; the callee lets its
  // second reference escape.
  ea_summary *sum = summary(2, 0, 0);
  sum->escaped[0] |= 1u << 2;
  fsea_add(f.rows[2], 2);
  fsea_add(f.rows[3], 3);
  ASSERT_EQ(invoke(c, nullptr, s, 0, OPC_VINVOKE, 1, "(JLjava/lang/Object;Ljava/lang/Object;)V", sum, 0,
                   f.args, 4),
            0);
  EXPECT_EQ(nodes(c, s->escaped), "{0,3}");
  // Without a summary both escape.
  escape_all_args(c, s, 1, "(JLjava/lang/Object;Ljava/lang/Object;)V", f.args, 4);
  EXPECT_EQ(nodes(c, s->escaped), "{0,2,3}");
  // Fewer reference parameters than the summary has: the run gives up.
  EXPECT_EQ(invoke(c, nullptr, s, 0, OPC_VINVOKE, 1, "(J)V", sum, 0, f.args, 4), -1);
  free_ctx(c);
}

TEST(EscapeCalls, EscapedArgumentsMapToTheGlobalNodeAndReturnedAllocations) {
  CallFixture f = call_fixture(1, 0, 1);  // own allocation 2, the callee's allocation node 3
  fsea_ctx *c = f.c;
  fsea_state *s = &c->states[1];
  // static Object g(Object a): a.f0 = new X; return that X.
  ea_summary *sum = summary(1, 0, 1);
  sum->returned[0] = 1u << 2;
  sum->nFields = new uint16_t[3]{0, 1, 0};
  sum->succNodes = new uint64_t **[3]{nullptr, new uint64_t *[1]{new uint64_t[1]{1u << 2}}, nullptr};
  fsea_add(f.rows[0], 2);
  ASSERT_EQ(invoke(c, nullptr, s, 1, OPC_AINVOKE, 1, "(Ljava/lang/Object;)Ljava/lang/Object;", sum, 0,
                   f.args, 1),
            0);
  EXPECT_EQ(nodes(c, s->locals[1]), "{3}");
  EXPECT_EQ(nodes(c, c->edges[2][0]), "{3}");
  // The same argument once it escaped: it is node 0 in the mapping, and what the callee stores into
  // it escapes instead of making edges.
  propagate_global_escaped(c, s, f.rows[0]);
  ASSERT_EQ(invoke(c, nullptr, s, 1, OPC_AINVOKE, 1, "(Ljava/lang/Object;)Ljava/lang/Object;", sum, 0,
                   f.args, 1),
            0);
  EXPECT_EQ(nodes(c, s->locals[1]), "{0}");
  free_ctx(c);
}

TEST(EscapeCalls, OutsideNodesOnlyForObjectsTheCallerCanSee) {
  CallFixture f = call_fixture(1, 1, 0);  // callee outside node 2, own allocation 3
  fsea_ctx *c = f.c;
  fsea_state *s = &c->states[1];
  // static h(Object a) reads a.f4 (outside node 2 of the summary).
  ea_summary *sum = summary(1, 1, 0);
  sum->outsideEdges[0][0] = 1u << 2;
  sum->loadNodeFields[0] = 4;
  fsea_add(f.rows[0], 3);  // an own object: no outside node
  ASSERT_EQ(invoke(c, nullptr, s, 0, OPC_VINVOKE, 1, "(Ljava/lang/Object;)V", sum, 0, f.args, 1), 0);
  EXPECT_FALSE(fsea_has(s->local_escaped, 2));
  fsea_clear(c, f.rows[0]);
  fsea_add(f.rows[0], 1);  // the caller's parameter: the callee's read becomes node 2
  ASSERT_EQ(invoke(c, nullptr, s, 0, OPC_VINVOKE, 1, "(Ljava/lang/Object;)V", sum, 0, f.args, 1), 0);
  EXPECT_TRUE(fsea_has(s->local_escaped, 2));
  EXPECT_EQ(c->load_field[0], 4);
  EXPECT_EQ(nodes(c, c->outside_rows[0]), "{2}");
  EXPECT_TRUE(fsea_has(c->require_ref, 2));
  free_ctx(c);
}

TEST(EscapeCalls, TheQueueHoldsEachWaitingNodeOnce) {
  // Six outside nodes each read from every parameter and outside node: without the pending bit
  // the queue of P'+F'+1 entries would overflow.
  CallFixture f = call_fixture(0, 6, 0);
  fsea_ctx *c = f.c;
  fsea_state *s = &c->states[1];
  ea_summary *sum = summary(1, 6, 0);
  for (int i = 0; i < 7; i++) sum->outsideEdges[i][0] = 0xfcu;
  for (int i = 0; i < 6; i++) sum->loadNodeFields[i] = uint16_t(i);
  fsea_add(f.rows[0], 1);
  ASSERT_EQ(invoke(c, nullptr, s, 0, OPC_VINVOKE, 1, "(Ljava/lang/Object;)V", sum, 0, f.args, 1), 0);
  EXPECT_EQ(nodes(c, c->outside_rows[0]), "{2,3,4,5,6,7}");
  free_ctx(c);
}

TEST(EscapeCalls, AllocationFailuresGiveTheRunUp) {
  CallFixture f = call_fixture(1, 0, 0);
  fsea_ctx *c = f.c;
  ea_summary *sum = summary(1, 0, 0);
  fsea_add(f.rows[0], 2);
  for (int n = 0; n < 3; n++) {
    fa_fail_alloc(c->pool, n);
    testing::internal::CaptureStderr();
    EXPECT_EQ(invoke(c, nullptr, &c->states[1], 0, OPC_VINVOKE, 1, "(Ljava/lang/Object;)V", sum, 0, f.args, 1), -1)
        << n;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kFseaOutOfMemory);
    fa_reset();
  }
  free_ctx(c);
}

TEST(EscapeCalls, Predicates) {
  fsea_ctx *c = hand_ctx(1, 1, 2, 2, false);
  uint64_t s[FSEA_MAX_WORDS] = {};
  EXPECT_EQ(only_nonescaped(c, &c->states[1], s), 1);
  cattr q{};
  EXPECT_EQ(checkcast_always_successful(c, &q, s), 0);
  fsea_add(s, 3);
  EXPECT_EQ(only_nonescaped(c, &c->states[1], s), 1);
  EXPECT_EQ(only_ocs(c, nullptr, s), 1);
  EXPECT_EQ(only_nonnull(c, s), 1);
  fsea_add(s, 2);
  EXPECT_EQ(only_nonescaped(c, &c->states[1], s), 0);
  EXPECT_EQ(only_ocs(c, nullptr, s), 0);
  EXPECT_EQ(only_nonnull(c, s), 0);
  fsea_clear(c, s);
  fsea_add(s, 1);
  EXPECT_EQ(only_preexistant(c, nullptr, s), 1);
  EXPECT_EQ(only_nonnull(c, s), 1);
  // An unresolved cast never always succeeds.
  q.word0 = CA_UNRESOLVED;
  fsea_clear(c, s);
  fsea_add(s, 3);
  EXPECT_EQ(checkcast_always_successful(c, &q, s), 0);
  free_ctx(c);
}

// A class lookup that fails leaving an exception pending, and a subclass test that always holds.
void *g_pending_object = reinterpret_cast<void *>(0x1234);
void *failing_lookup(void *ee, const char *, int, void *) {
  static_cast<ExecEnv *>(ee)->pending_exception = 1;
  static_cast<ExecEnv *>(ee)->pending_object = nullptr;
  return nullptr;
}
int always_subclass(void *, void *, void *) { return 1; }

TEST(EscapeCalls, ACastLookupThatFailsLeavesNothingPending) {
  Method m = build(
      "method Test.m()V static\n"
      "registers 2\n"
      "B1: return\n"
      "  ANEWARRAY a:r0 i:#2 class=Elem\n"
      "  CHECKCAST - a:r0 -\n"
      "  OTHERS/1\n");
  cattr *alloc = qt_at(m.mi, 1, 0), *cast = qt_at(m.mi, 1, 1);
  static ClassBlock target;
  target.name = "[LMissing;";
  cast->constant = uint64_t(&target);
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  auto *saved_find = vamo_FindClassFromClass;
  auto *saved_sub = vamo_is_subclass_of;
  vamo_FindClassFromClass = failing_lookup;
  vamo_is_subclass_of = always_subclass;
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  uint64_t s[FSEA_MAX_WORDS] = {};
  fsea_add(s, getOCSNodeIndex(alloc));
  EXPECT_EQ(checkcast_always_successful(c, cast, s), 0);
  EXPECT_EQ(ee->pending_exception, 0);
  // An exception pending before the compile stays as it was.
  ee->pending_exception = 1;
  ee->pending_object = g_pending_object;
  EXPECT_EQ(checkcast_always_successful(c, cast, s), 0);
  EXPECT_EQ(ee->pending_exception, 1);
  EXPECT_EQ(ee->pending_object, g_pending_object);
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  vamo_FindClassFromClass = saved_find;
  vamo_is_subclass_of = saved_sub;
  jit_wmem_free(c->pool);
}

// ---- Prepass ----------------------------------------------------------------------------------

struct PrepassCase {
  const char *name;
  const char *code;  // block 1's quadruples (a method Test.m(I)V static of 4 registers)
  void (*setup)(minfo *mi);
  int result;
  const char *deleted;
  int alloc_sites;
  const char *heap;  // heap_alloc after the prepass, "-" when it gave up
  uint32_t exact;
};

ClassBlock *class_of(minfo *mi, uint32_t i) { return reinterpret_cast<ClassBlock *>(qt_at(mi, 1, i)->target); }

const PrepassCase kPrepass[] = {
    {"unused object of a plain class is deleted", "  NEW - - - class=Plain\n", nullptr, 0, "B1.0", 0, "{0}", 1},
    {"unused object of a finalizer class stays, unmodelled", "  NEW - - - class=Fin\n",
     [](minfo *mi) { class_of(mi, 0)->finalizer = reinterpret_cast<void *>(1); }, 0, "-", 0, "{0}", 1},
    {"unused object of an abstract class stays and is inexact", "  NEW - - - class=Abs\n",
     [](minfo *mi) { class_of(mi, 0)->access = ACC_ABSTRACT; }, 0, "-", 0, "{0}", 0},
    {"finalizer class with a destination is forced onto the heap", "  NEW a:r1 - - class=Fin2\n",
     [](minfo *mi) { class_of(mi, 0)->finalizer = reinterpret_cast<void *>(1); }, 0, "-", 1, "{0,1}", 1},
    {"unused int[10] is deleted", "  NEWARRAY/0 sub=10 - i:#10 -\n", nullptr, 0, "B1.0", 0, "{0}", 1},
    {"unused int[n] stays", "  NEWARRAY/0 sub=10 - i:r0 -\n", nullptr, 0, "-", 1, "{0,1}", 1},
    {"Object[300] is forced onto the heap", "  ANEWARRAY a:r1 i:#300 - class=Elem\n", nullptr, 0, "-", 1, "{0,1}", 1},
    {"Object[256] is not", "  ANEWARRAY a:r1 i:#256 - class=Elem\n", nullptr, 0, "-", 1, "{0}", 1},
    {"multi-dimensional arrays are forced", "  MULTIANEWARRAY a:r1 i:#2 i:#2 class=Elem\n", nullptr, 0, "-", 1,
     "{0,1}", 1},
    {"a store through the null constant stays", "  APUTFIELD - a:#0 a:r1\n", nullptr, 0, "-", 0, "{0}", 1},
    {"a virtual call has no summary", "  VINVOKE/6 - [] callee=Callees.f()V\n", nullptr, 0, "-", 0, "{0}", 0},
    {"jsr gives up", "  JSR - - - ->B2\n", nullptr, -1, "-", 0, "-", 1},
    {"a reference operation without an opcode gives up", "  OTHERS/2\n", nullptr, -1, "-", 0, "-", 1},
    {"an unexpanded call gives up", "  ANYINVOKE - - -\n", nullptr, -1, "-", 0, "-", 1},
    {"65 monitors give up", "  IMOVE i:r1 i:r0 -\n", [](minfo *mi) { mi->n_sync = 65; }, -1, "-", 0, "-", 1},
};

TEST(EscapePrepass, Rules) {
  for (const PrepassCase &k : kPrepass) {
    const std::string text = std::string("method Test.m(I)V static args=1\nregisters 4\nB1: return\n") + k.code +
                             "  OTHERS/1\n" + (std::strstr(k.code, "JSR") ? "B2: return\n  OTHERS/1\n" : "");
    Method m = build(text);
    if (k.setup) k.setup(m.mi);
    int pre;
    fsea_ctx *c = setup(m.mi, &pre);
    EXPECT_EQ(pre, k.result) << k.name;
    EXPECT_EQ(deleted(m.mi), k.deleted) << k.name;
    EXPECT_EQ(c->n_alloc_sites, k.alloc_sites) << k.name;
    if (pre == 0) {
      EXPECT_EQ(nodes(c, c->heap_alloc), k.heap) << k.name;
      EXPECT_EQ(c->summary_exact, k.exact) << k.name;
    }
    jit_wmem_free(c->pool);
  }
}

TEST(EscapePrepass, LoopMembersAndSiteLimits) {
  std::string code;
  for (int i = 0; i < 200; i++) code += "  NEW a:r1 - - class=Plain\n";
  Method m = build("method Test.m()V static\nregisters 2\nB1: flags=0x1 return\n" + code + "  OTHERS/1\n");
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  EXPECT_EQ(c->n_alloc_sites, 128);
  EXPECT_EQ(c->summary_exact, 0u);
  EXPECT_EQ(getOCSNodeIndex(qt_at(m.mi, 1, 127)), 128u);
  EXPECT_EQ(getOCSNodeIndex(qt_at(m.mi, 1, 128)), 0u);
  EXPECT_TRUE(fsea_has(c->heap_alloc, 128));  // a loop member
  jit_wmem_free(c->pool);
}

TEST(EscapePrepass, FiveHundredTwelveNodesRunAndOneMoreGivesUp) {
  for (int loads : {511, 512}) {
    std::string code;
    for (int i = 0; i < loads; i++) code += "  AGETFIELD a:r1 a:r0 -\n";
    Method m = build("method Test.m()V static\nregisters 2\nB1: return\n" + code + "  OTHERS/1\n");
    int pre;
    fsea_ctx *c = setup(m.mi, &pre);
    EXPECT_EQ(pre, loads == 511 ? 0 : -1) << loads;
    if (pre == 0) {
      EXPECT_EQ(c->n_nodes, 512);
    }
    jit_wmem_free(c->pool);
  }
}

// A summary pushed by another compilation between the walk and the sizing.
MethodBlock *g_callee;
void push_during_prepass(fsea_ctx *) { fsea_push_summary(g_callee, summary(0, 3, 3)); }

TEST(EscapePrepass, SizingUsesTheSummariesTheWalkRecorded) {
  g_callee = bg_method("Late.g()V");
  g_callee->access = ACC_STATIC;
  Method m = build(
      "method Test.m()V static\nregisters 2\nB1: return\n"
      "  VINVOKE/1 - [] callee=Late.g()V\n"
      "  OTHERS/1\n");
  m.mi->n_invoke = 1;
  fsea_prepass_hook = push_during_prepass;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  fsea_prepass_hook = nullptr;
  ASSERT_EQ(pre, 0);
  EXPECT_EQ(c->n_call_sites, 0);
  EXPECT_EQ(c->n_nodes, 1);
  EXPECT_EQ(fsea_scratch(qt_at(m.mi, 1, 0)), FSEA_SCRATCH_NONE);
  // A later run sees it; the transfer uses only what its own prepass recorded.
  jit_wmem_free(c->pool);
  c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  EXPECT_EQ(c->n_call_sites, 1);
  EXPECT_EQ(c->n_nodes, 7);
  jit_wmem_free(c->pool);
}

// ---- Transfer ---------------------------------------------------------------------------------

TEST(EscapeTransfer, FixedIndicesOnlyFromTheAccessOwnScaling) {
  Method m = build(
      "method Test.m(I)V static args=1\nregisters 4\nB1: return\n"
      "  IOP2 sub=OPB_SHL i:r1 i:#1 i:r0\n"   // 1 << k: a user shift
      "  IALOAD/0 sub=3 i:r2 a:r3 i:r1\n"
      "  IOP2 sub=OPB_SHL i:r1 i:#1 i:#0\n"   // byte elements: no scaling
      "  IALOAD/0 sub=3 i:r2 a:r3 i:r1\n"
      "  IOP2 sub=OPB_SHL i:r1 i:#1 i:#1\n"   // short elements, shifted by 1
      "  IALOAD/0 sub=4 i:r2 a:r3 i:r1\n"
      "  IOP2 sub=OPB_SHL i:r1 i:#1 i:#2\n"   // int elements, shifted by 2
      "  IALOAD/0 sub=1 i:r2 a:r3 i:r1\n"
      "  IALOAD/0 sub=1 i:r2 a:r3 i:#12\n"    // a constant offset
      "  IALOAD/0 sub=2 i:r2 a:r3 i:#12\n"    // an unlisted kind
      "  OTHERS/1\n");
  struct {
    uint32_t pos;
    int shift;
    bool fixed;
    int32_t index;
  } rows[] = {{1, 0, false, 0}, {3, 0, true, 1}, {5, 1, true, 1}, {7, 2, true, 1}, {8, 2, true, 3}, {9, -1, false, 0}};
  for (auto &r : rows) {
    const cattr *q = qt_at(m.mi, 1, r.pos);
    int32_t i = -99;
    EXPECT_EQ(fsea_fixed_index(m.mi->bbattr[1], r.pos, q->slot[2].kind, q->slot[2].reg, q->constant, r.shift, false, &i),
              r.fixed)
        << r.pos;
    if (r.fixed) {
      EXPECT_EQ(i, r.index) << r.pos;
    }
  }
}

TEST(EscapeTransfer, RawMemoryAccessesLetTheirObjectsEscape) {
  for (const char *access : {"  AMEMLOAD a:r2 a:r1 i:#16\n", "  IMEMLOAD i:r2 a:r1 i:#16\n",
                             "  IMEMSTORE - [a:r1 i:#16 i:r3]\n", "  AMEMSTORE - [a:r1 i:#16 a:r3]\n"}) {
    Method m = build(std::string("method Test.m()V static\nregisters 4\nB1: return\n  NEW a:r1 - - class=Plain\n") +
                     access + "  OTHERS/1\n");
    int pre;
    fsea_ctx *c = setup(m.mi, &pre);
    ASSERT_EQ(pre, 0);
    fsea_state *s = &c->states[1];
    ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[1], s, 0), 0) << access;
    EXPECT_TRUE(fsea_has(s->escaped, 1)) << access;
    jit_wmem_free(c->pool);
  }
}

TEST(EscapeTransfer, ArrayCopiesCallsAndMonitors) {
  Method m = build(
      "method Test.m(Ljava/lang/Object;)V static args=1\nregisters 6\nB1: return\n"
      "  ANEWARRAY a:r1 i:#4 - class=Elem\n"
      "  ANEWARRAY a:r2 i:#4 - class=Elem\n"
      "  AASTORE - [a:r1 i:#0 a:r0]\n"
      "  MEMCOPY/2 - [a:r1 i:#0 a:r2 i:#0 i:#3]\n"
      "  AARGCOPY/1 a:arg(0,0) a:r2 -\n"
      "  VINVOKE/1 - [a:arg(0,0)] callee=Callees.s(Ljava/lang/Object;)V\n"
      "  SYNCENTER/2 i:r4 m:=const -\n"
      "  NEW a:r3 - - class=Plain\n"
      "  AARGCOPY/6 a:arg(0,0) a:r3 -\n"
      "  VINVOKE/6 cf=800 - [a:arg(0,0)] callee=Callees.v()V\n"
      "  OTHERS/1\n");
  m.mi->n_invoke = 2;
  m.mi->n_sync = 1;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  fsea_state *s = &c->states[1];
  ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[1], s, 0), 0);
  // Nodes: 1 the parameter, 2 the copy's load node, 3-5 the allocations. The copy moved what the
  // source array's elements refer to into the destination's row, and left its scratch register.
  EXPECT_EQ(c->n_nodes, 6);
  EXPECT_EQ(nodes(c, c->edges[4][0]), "{1}");
  EXPECT_EQ(nodes(c, s->locals[0]), "{1}");
  // The call without summary let the destination array and everything in it escape, and the
  // virtual call its receiver; its mark is cleared.
  EXPECT_TRUE(fsea_has(s->escaped, 4));
  EXPECT_TRUE(fsea_has(s->escaped, 5));
  EXPECT_FALSE(qt_at(m.mi, 1, 9)->cflags & FSEA_CF_RECEIVER_LOCAL);
  EXPECT_EQ(c->sync_escapes, 1u);  // a monitor on a class constant stays
  jit_wmem_free(c->pool);
}

TEST(EscapeTransfer, HandlersSeeTheStateBeforeAndAfterARaisingCall) {
  Method m = build(
      "method Test.m()V static\nregisters 4\n"
      "B1: fall\n"
      "  NEW a:r1 - - class=Plain\n"
      "B2: goto B4\n"
      "  AMOVE a:r2 a:r1 -\n"
      "  AARGCOPY/1 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/1 o3 - [a:arg(0,0)] callee=Callees.s(Ljava/lang/Object;)V\n"
      "  NEW a:r2 - - class=Plain\n"
      "  GOTO - - - ->B4\n"
      "B3: fall\n"
      "  OTHERS/5\n"
      "B4: return\n"
      "  OTHERS/1\n"
      "eh B2 B3 -> B3 type 0\n");
  m.mi->n_invoke = 1;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  fsea_state *w = &c->states[0];
  copy_set(c, w, &c->states[1]);
  ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[1], w, 0), 0);
  ASSERT_EQ(union_with_successors(c, w, m.mi->bbattr[1]), 0);
  copy_set(c, w, &c->states[2]);
  ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[2], w, 0), 0);
  // The handler's entry state has the object in register 2 before the call (not escaped) and
  // after it (escaped).
  fsea_state *h = &c->states[3];
  EXPECT_EQ(nodes(c, h->locals[2]), "{1}");
  EXPECT_TRUE(fsea_has(h->escaped, 1));
  EXPECT_EQ(nodes(c, w->locals[2]), "{2}");
  jit_wmem_free(c->pool);
}

// ---- Driver -----------------------------------------------------------------------------------

TEST(EscapeDriver, OffSwitchNoQuadruplesAndLocalLimits) {
  Method m = build("method Test.m()V static\nregisters 2\nB1: return\n  NEW - - - class=Plain\n  OTHERS/1\n");
  m.mi->crinfo->options[1] = kNQFSESCAPE;
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  EXPECT_EQ(deleted(m.mi), "-");
  m.mi->crinfo->options[1] = 0;
  for (uint16_t n : {0, 1024}) {
    m.mi->nlocals = n;
    EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
    EXPECT_EQ(deleted(m.mi), "-") << n;
  }
  m.mi->nlocals = 1023;
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  EXPECT_EQ(deleted(m.mi), "B1.0");
}

TEST(EscapeDriver, PoolFailures) {
  Method m = build("method Test.m()V static\nregisters 2\nB1: return\n  NEW - - - class=Plain\n  OTHERS/1\n");
  fa_fail_init(1);
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 1);
  fa_reset();
  // Every allocation of the run failing in turn: the message, and the quadruples as the prepass
  // leaves them.
  for (int n = 0; n < 12; n++) {
    Method k = build(
        "method Test.m(Ljava/lang/Object;)V static args=1\nregisters 3\nB1: return\n"
        "  NEW a:r1 - - class=Plain\n  APUTFIELD - a:r1 a:r0\n  OTHERS/1\n");
    fa_fail_alloc(nullptr, n);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dataflow_Q_fsescape(k.mi, k.df), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    fa_reset();
    EXPECT_TRUE(err.empty() || err == kFseaOutOfMemory) << n << ": " << err;
    EXPECT_EQ(deleted(k.mi), "-");
  }
}

TEST(EscapeDriver, ALoopNeedsASecondPass) {
  // r1 holds the previous iteration's object when the back edge brings it round: the store
  // into the parameter then makes both allocations visible to the caller, which only a second
  // pass over the loop shows.
  Method m = build(
      "method Test.m(Ljava/lang/Object;)V static args=1\nregisters 4\n"
      "B1: fall\n"
      "  NEW a:r1 - - class=Plain\n"
      "B2: if B2\n"
      "  APUTFIELD - a:r0 a:r1\n"
      "  NEW a:r1 - - class=Plain\n"
      "  ICMP1 sub=2 - i:r3 - ->B2\n"
      "B3: return\n"
      "  OTHERS/1\n");
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  jit_wmem_free(c->pool);
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  // The pass leaves its node numbers on the allocations and nothing else.
  EXPECT_EQ(getOCSNodeIndex(qt_at(m.mi, 1, 0)), 2u);
  EXPECT_EQ(getOCSNodeIndex(qt_at(m.mi, 2, 1)), 3u);
}

TEST(EscapeDriver, ReceiverMarksOnlyFromAFixedPoint) {
  // A call with a summary marks its non-escaping receiver; a run that ends before its fixed point
  // leaves no mark behind.
  bg_test_environment();
  MethodBlock *callee = bg_method("Marked.r()V");
  bool found;
  if (!fsea_stored_summary(callee, &found) && !found) fsea_push_summary(callee, summary(1, 0, 0));
  const std::string head =
      "method Test.m()V static\nregisters 3\n"
      "B1: fall\n"
      "  NEW a:r1 - - class=Plain\n"
      "  AARGCOPY/3 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/3 - [a:arg(0,0)] callee=Marked.r()V\n";
  Method m = build(head + "B2: return\n  OTHERS/1\n");
  m.mi->n_invoke = 1;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  fsea_state *w = &c->states[0];
  copy_set(c, w, &c->states[1]);
  ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[1], w, 0), 0);
  EXPECT_TRUE(qt_at(m.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
  postpass(c);  // not at a fixed point
  EXPECT_FALSE(qt_at(m.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
  jit_wmem_free(c->pool);
  // The whole run: a fixed point keeps the mark.
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  EXPECT_TRUE(qt_at(m.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
  EXPECT_EQ(fsea_scratch(qt_at(m.mi, 1, 2)), 0u);
  // With a later block the transfer gives up on (a reference copy that needs a scratch register
  // beyond the method's): the first pass marks the call, the give-up clears the mark.
  Method g = build(head + "B2: fall\n  MEMCOPY/2 - [a:r1 i:#0 a:r2 i:#0 i:r7]\nB3: return\n  OTHERS/1\n");
  g.mi->n_invoke = 1;
  g.mi->nlocals = 3;
  EXPECT_EQ(dataflow_Q_fsescape(g.mi, g.df), 0);
  EXPECT_FALSE(qt_at(g.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
}

TEST(EscapeDriver, RareBlocksLeftOutClearTheMarks) {
  bg_test_environment();
  MethodBlock *callee = bg_method("Marked.r()V");
  bool found;
  if (!fsea_stored_summary(callee, &found) && !found) fsea_push_summary(callee, summary(1, 0, 0));
  Method m = build(
      "method Test.m()V static\nregisters 3\n"
      "B1: fall\n"
      "  NEW a:r1 - - class=Plain\n"
      "  AARGCOPY/3 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/3 - [a:arg(0,0)] callee=Marked.r()V\n"
      "B2: rare fall\n"
      "  APUTSTATIC - a:r1 -\n"
      "B3: return\n  OTHERS/1\n");
  m.mi->n_invoke = 1;
  fsea_ignore_rare_path = 1;
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  fsea_ignore_rare_path = 0;
  EXPECT_FALSE(qt_at(m.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
}

}  // namespace

namespace {

TEST(EscapeDriver, AllTrackedNodesEscaped) {
  fsea_ctx *c = hand_ctx(0, 1, 0, 2);  // no parameter, no allocation: nothing is tracked
  EXPECT_EQ(nodes(c, c->tracked), "{}");
  EXPECT_EQ(all_nodes_escaped(c, &c->states[1]), 1);
  free_ctx(c);
  c = hand_ctx(1, 0, 2, 3);
  fsea_state *s = &c->states[1];
  EXPECT_EQ(all_nodes_escaped(c, s), 0);
  uint64_t all[FSEA_MAX_WORDS] = {0xe};
  propagate_global_escaped(c, s, all);
  EXPECT_EQ(all_nodes_escaped(c, s), 1);
  free_ctx(c);
}

TEST(EscapeDriver, StaticCallsWithASummaryKeepTheirMark) {
  bg_test_environment();
  MethodBlock *callee = bg_method("Marked.s(Ljava/lang/Object;)V");
  callee->access = ACC_STATIC;
  bool found;
  if (!fsea_stored_summary(callee, &found) && !found) fsea_push_summary(callee, summary(1, 0, 0));
  Method m = build(
      "method Test.m()V static\nregisters 3\n"
      "B1: return\n"
      "  NEW a:r1 - - class=Plain\n"
      "  AARGCOPY/1 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/1 cf=800 - [a:arg(0,0)] callee=Marked.s(Ljava/lang/Object;)V\n"
      "  OTHERS/1\n");
  m.mi->n_invoke = 1;
  // Without stack allocation the allocation keeps its node number (the frame would take its
  // scratch word for the offset).
  bg_set_option("NQFSEA_STACK_ALLOC", true);
  EXPECT_EQ(dataflow_Q_fsescape(m.mi, m.df), 0);
  bg_set_option("NQFSEA_STACK_ALLOC", false);
  EXPECT_TRUE(qt_at(m.mi, 1, 2)->cflags & FSEA_CF_RECEIVER_LOCAL);
  EXPECT_EQ(fsea_scratch(qt_at(m.mi, 1, 2)), 0u);  // recorded sites are cleared at the end
  EXPECT_EQ(getOCSNodeIndex(qt_at(m.mi, 1, 0)), 1u);
}

}  // namespace

namespace {

// A summary pushed by another compilation after the prepass: the transfer of the call does not use
// it (the call was recorded without one), so the argument escapes and no node past N appears.
MethodBlock *g_late_callee;
TEST(EscapeTransfer, ASummaryPushedBetweenPassesIsNotUsed) {
  bg_test_environment();
  g_late_callee = bg_method("Later.h(Ljava/lang/Object;)V");
  g_late_callee->access = ACC_STATIC;
  Method m = build(
      "method Test.m()V static\nregisters 3\nB1: return\n"
      "  NEW a:r1 - - class=Plain\n"
      "  AARGCOPY/1 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/1 - [a:arg(0,0)] callee=Later.h(Ljava/lang/Object;)V\n"
      "  OTHERS/1\n");
  m.mi->n_invoke = 1;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  ASSERT_EQ(pre, 0);
  fsea_push_summary(g_late_callee, summary(1, 2, 2));
  fsea_state *w = &c->states[0];
  copy_set(c, w, &c->states[1]);
  ASSERT_EQ(fsescape_local(c, m.mi, m.mi->bbattr[1], w, 0), 0);
  EXPECT_EQ(c->n_nodes, 2);
  EXPECT_EQ(nodes(c, w->escaped), "{0,1}");
  jit_wmem_free(c->pool);
}

// The class java/lang/ref/Reference as the VM's lookup answers it, and a subclass test that holds
// for one class only.
ClassBlock g_reference, g_weak;
void *find_reference(void *, const char *name, int, void *) {
  return std::strcmp(name, "java/lang/ref/Reference") == 0 ? &g_reference : nullptr;
}
int weak_is_reference(void *cls, void *super, void *) { return cls == &g_weak && super == &g_reference; }

TEST(EscapePrepass, ReferenceSubclassesAreNotModelledOrForcedOntoTheHeap) {
  Method m = build(
      "method Test.m()V static\nregisters 3\nB1: return\n"
      "  NEW - - - class=Plain\n"
      "  NEW - - - class=Plain\n"
      "  NEW a:r1 - - class=Plain\n"
      "  OTHERS/1\n");
  qt_at(m.mi, 1, 1)->target = uint64_t(&g_weak);
  qt_at(m.mi, 1, 2)->target = uint64_t(&g_weak);
  auto *saved_find = vamo_FindClassFromClass;
  auto *saved_sub = vamo_is_subclass_of;
  vamo_FindClassFromClass = find_reference;
  vamo_is_subclass_of = weak_is_reference;
  int pre;
  fsea_ctx *c = setup(m.mi, &pre);
  vamo_FindClassFromClass = saved_find;
  vamo_is_subclass_of = saved_sub;
  ASSERT_EQ(pre, 0);
  EXPECT_EQ(deleted(m.mi), "B1.0");
  EXPECT_EQ(c->n_alloc_sites, 1);
  EXPECT_EQ(nodes(c, c->heap_alloc), "{0,1}");
  jit_wmem_free(c->pool);
}

TEST(EscapeDriver, StateUnionsWithOutgoingArguments) {
  fsea_ctx *c = hand_ctx(1, 0, 2, 3);
  fsea_state *a = &c->states[0], *b = &c->states[1], *e = &c->states[2];
  uint64_t row[FSEA_MAX_WORDS] = {};
  uint64_t *rows[1] = {row};
  fsea_add(row, 2);
  b->stack = rows;
  b->stack_depth = 1;
  c->changed = 0;
  ASSERT_EQ(union_set(c, e, b), 0);
  EXPECT_EQ(c->changed, 1u);
  EXPECT_EQ(e->stack_depth, 1);
  EXPECT_EQ(nodes(c, e->stack[0]), "{2}");
  c->changed = 0;
  ASSERT_EQ(union_set(c, e, b), 0);
  EXPECT_EQ(c->changed, 0u);
  EXPECT_EQ(compare_sets(c, b, e), 0);
  ASSERT_EQ(copy_set(c, a, b), 0);
  EXPECT_EQ(compare_sets(c, a, b), 0);
  fsea_add(a->locals[2], 3);
  EXPECT_EQ(compare_sets(c, a, b), 1);
  b->stack_depth = 0;
  ASSERT_EQ(copy_set(c, a, b), 0);
  EXPECT_EQ(a->stack_depth, 0);
  EXPECT_EQ(a->stack, nullptr);
  // The exit pad only collects escape sets, and never counts as a change.
  fsea_add(b->escaped, 3);
  c->changed = 0;
  ASSERT_EQ(union_with_exit_node(c, b, 2), 0);
  EXPECT_TRUE(fsea_has(e->escaped, 3));
  EXPECT_EQ(c->changed, 0u);
  free_ctx(c);
}

}  // namespace
