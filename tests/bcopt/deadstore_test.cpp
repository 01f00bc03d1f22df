// The bytecode dead-store and dead-loop pass on hand-built methods with hand-built reference chains
// and per-block tables (nothing in the compiler builds them while the pass can run): dead stores
// with and without an effect in their tree, an empty counted loop deleted and its entry relinked,
// loops kept for a call, an array store, a division or a static read that initialises a class,
// and the conditions that leave everything alone.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/deadstore.h"
#include "bcopt/pass_frame.h"
#include "minfo.h"
#include "op_codes.h"
#include "quadgen/block_edge.h"
#include "support/bc_graph.h"
#include "vmrecords.h"

namespace {

struct Chains {
  std::deque<refchain_node> nodes;
  void push(uint64_t *field, uint32_t pos) {
    nodes.push_back(refchain_node{pos, reinterpret_cast<refchain_node *>(*field)});
    *field = reinterpret_cast<uint64_t>(&nodes.back());
  }
  // The definition at d reaches the use at u (a load or an increment); d = (0, k) is parameter k.
  void link(BcGraph &g, uint32_t db, uint32_t di, uint32_t ub, uint32_t ui) {
    const uint32_t d = refchain_position(db, di), u = refchain_position(ub, ui);
    if (db != 0) {
      cattr *def = g.at(db, di);
      push(cattr_opcode(def) == OPC_IINC ? &def->slot[1].value : &def->slot[0].value, u);
    }
    push(&g.at(ub, ui)->slot[0].value, d);
  }
};

// The code and successors of every block (the chains' form may change: a list of one position
// becomes an inline position).
std::string shape(const minfo *mi) {
  std::string s;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    s += "B" + std::to_string(b) + ": " + bc_ops(mi, b) + " ->";
    for (uint32_t k = 0; k + 1 < mi->n_bb && b + 1 < mi->n_bb && k < mi->bbattr[b]->n_succ; k++)
      s += " " + std::to_string(mi->bbattr[b]->succ[k]);
    s += "\n";
  }
  return s;
}

struct Pass {
  BcGraph g;
  std::vector<uint32_t> t0, t1;
  Pass(const std::string &text) : g(text, 4, 6) {
    g.df->flags = BCDF_DEADSTORE_WANTED | BCDF_DEADLOOP_OK;
    t0.assign(g.mi->n_bb, 0);
    t1.assign(g.mi->n_bb, 0);
    g.df->cache_ptr[0] = t0.data();
    g.df->cache_ptr[1] = t1.data();
  }
  uint64_t run() {
    uint64_t r = 9;
    EXPECT_EQ(g.run([&] {
      r = dataflow_deadstore(g.mi, g.df);
      return 0;
    }), 0);
    return r;
  }
};

TEST(DeadStore, StoreWithoutUses) {
  bg_test_environment();
  // x2 = x1 + 2 with no use of x2: the store and its tree go, the load leaves its chain.
  Pass p("B1: op:OPC_ILOAD/1 op:OPC_ICONST=2 op:OPC_IOP2/1 op:OPC_ISTORE/2 return\n");
  Chains c;
  c.link(p.g, 0, 1, 1, 0);
  EXPECT_EQ(p.run(), 0u);
  EXPECT_EQ(bc_ops(p.g.mi, 1), "OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/1");
  EXPECT_TRUE(p.g.df->flags & BCDF_NOPS_LEFT);
}

TEST(DeadStore, StoreKeptForAnEffect) {
  bg_test_environment();
  // x2 = x1 / x3: the division may throw; the statement and its chains stay.
  Pass p("B1: op:OPC_ILOAD/1 op:OPC_ILOAD/3 op:OPC_IOP2/12 op:OPC_ISTORE/2 return\n");
  Chains c;
  c.link(p.g, 0, 1, 1, 0);
  c.link(p.g, 0, 3, 1, 1);
  const uint64_t chain = p.g.at(1, 0)->slot[0].value;
  EXPECT_EQ(p.run(), 0u);
  EXPECT_EQ(bc_ops(p.g.mi, 1), "OPC_ILOAD OPC_ILOAD OPC_IOP2 OPC_ISTORE OPC_OTHERS/1");
  EXPECT_EQ(p.g.at(1, 0)->slot[0].value, chain);
}

TEST(DeadStore, UsesInPadBlocksDropped) {
  bg_test_environment();
  // The only use lies in a pad block: the store is dead.
  Pass p("B1: op:OPC_ICONST=5 op:OPC_ISTORE/2 fall\nB2: op:OPC_ILOAD/2 op:OPC_POP return\n");
  Chains c;
  c.link(p.g, 1, 1, 2, 0);
  p.g.block(2)->flags |= BB_DELETED;
  EXPECT_EQ(p.run(), 0u);
  EXPECT_EQ(bc_ops(p.g.mi, 1), "OPC_OTHERS/5 OPC_OTHERS/5");
}

// An empty counted loop between B1 (its pre-entry) and B4 (its exit), with `body` in B2 and the
// tail B3: iinc i; iload i; iconst 10; if i < 10 goto B2.
std::string counted_loop(const std::string &body) {
  return "B1: op:OPC_ICONST=0 op:OPC_ISTORE/1 fall\nB2: " + body +
         " fall\nB3: op:OPC_IINC/1 op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B2\nB4: return\n"
         "loop\nlevel B2 B3 header=B2 pre=B1 exits=B4\n";
}

void loop_chains(Pass &p, Chains &c) {
  p.g.at(3, 0)->subop_h1 = 1;  // the step
  c.link(p.g, 1, 1, 3, 0);     // i = 0 reaches the increment
  c.link(p.g, 3, 0, 3, 0);     // and so does the increment itself
  c.link(p.g, 3, 0, 3, 1);     // the increment reaches the compare's load
}

ClassBlock *cold_class() {
  static ClassBlock cb = [] {
    ClassBlock c = *bg_method("Test.m()V")->clazz;
    c.flags &= ~CB_FLAGS_INITIALIZED;
    c.context_slot = 0;
    return c;
  }();
  return &cb;
}
ClassBlock *warm_class() {
  static ClassBlock cb = [] {
    ClassBlock c = *cold_class();
    c.flags |= CB_FLAGS_INITIALIZED;
    return c;
  }();
  return &cb;
}

TEST(DeadStore, Loops) {
  bg_test_environment();
  static FieldBlock warm{}, cold{};
  warm.clazz = warm_class();
  cold.clazz = cold_class();
  warm.signature = cold.signature = "I";
  warm.name = cold.name = "s";
  struct Row {
    const char *name;
    std::string body;
    FieldBlock *field;
    bool deleted;
  };
  const Row rows[] = {
      {"empty", "nop", nullptr, true},
      {"a call", "invoke:Test.f()V", nullptr, false},
      {"an array store", "op:OPC_ALOAD/3 op:OPC_ICONST=0 op:OPC_ICONST=1 op:OPC_IASTORE", nullptr, false},
      {"a division", "op:OPC_ILOAD/2 op:OPC_ILOAD/3 op:OPC_IOP2/12 op:OPC_POP", nullptr, false},
      // A division by a constant cannot throw: the pop and its tree go, and then the loop.
      {"a division by 3", "op:OPC_ILOAD/2 op:OPC_ICONST=3 op:OPC_IOP2/12 op:OPC_POP", nullptr, true},
      {"a static of an initialised class", "op:OPC_IGETSTATIC op:OPC_POP", &warm, true},
      {"a static of a class not yet initialised", "op:OPC_IGETSTATIC op:OPC_POP", &cold, false},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Pass p(counted_loop(r.body));
    Chains c;
    loop_chains(p, c);
    if (r.field) p.g.at(2, 0)->ref = reinterpret_cast<uint64_t>(r.field);
    EXPECT_EQ(p.run(), 0u);
    if (r.deleted) {
      EXPECT_EQ(p.g.block(1)->succ[0], 4);
      EXPECT_EQ(p.g.block(2)->n_pred, 1u);  // only the tail's branch is left
      EXPECT_TRUE(p.g.df->flags & BCDF_GRAPH_CHANGED);
    } else {
      EXPECT_EQ(p.g.block(1)->succ[0], 2);
      EXPECT_FALSE(p.g.df->flags & BCDF_GRAPH_CHANGED);
    }
  }
}

TEST(DeadStore, CounterUsedAfterTheLoopKeepsIt) {
  bg_test_environment();
  // The final value of i is read after the loop.
  Pass q("B1: op:OPC_ICONST=0 op:OPC_ISTORE/1 fall\nB2: nop fall\n"
         "B3: op:OPC_IINC/1 op:OPC_ILOAD/1 op:OPC_ICONST=10 if:OPC_ICMP2/4 B2\n"
         "B4: op:OPC_ALOAD/0 op:OPC_ILOAD/1 op:OPC_IPUTFIELD return\nloop\nlevel B2 B3 header=B2 pre=B1 exits=B4\n");
  Chains d;
  loop_chains(q, d);
  d.link(q.g, 3, 0, 4, 1);
  EXPECT_EQ(q.run(), 0u);
  EXPECT_EQ(q.g.block(1)->succ[0], 2);
}

TEST(DeadStore, LeftAlone) {
  bg_test_environment();
  struct Row {
    const char *name;
    void (*edit)(Pass &);
    const char *more = "";
  };
  const Row rows[] = {
      {"the driver's chains-stale mark", [](Pass &p) { p.g.mi->flags |= MI_BCOPT_DF; }},
      {"not wanted", [](Pass &p) { p.g.df->flags &= ~BCDF_DEADSTORE_WANTED; }},
      {"exception handlers", [](Pass &) {}, "eh B2 B3 -> B4\n"},
      {"DISABLE_DEADSTORE", [](Pass &) { bc_env_deadstore.word.store(1); }},
      {"a table entry of the pre-entry", [](Pass &p) { p.t0[1] = 1; }},
      {"a table entry of the exit", [](Pass &p) { p.t1[4] = 1; }},
      {"no loop deletion", [](Pass &p) { p.g.df->flags &= ~BCDF_DEADLOOP_OK; }},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Pass p(counted_loop("nop") + r.more);
    Chains c;
    loop_chains(p, c);
    r.edit(p);
    const std::string text = shape(p.g.mi);
    EXPECT_EQ(p.run(), 0u);
    EXPECT_EQ(shape(p.g.mi), text);
    bc_env_deadstore.word.store(0);
  }
}

TEST(DeadStore, SkipNopAndUseArea) {
  bg_test_environment();
  Pass p("B1: nop op:OPC_ICONST=1 nop op:OPC_ISTORE/2 op:OPC_ILOAD/2 op:OPC_POP return\n");
  Chains c;
  c.link(p.g, 1, 3, 1, 4);
  cattr **t = p.g.block(1)->cattr;
  EXPECT_EQ(SkipNop(&t[0], &t[3]), &t[1]);
  EXPECT_EQ(SkipNop(&t[2], &t[2]), nullptr);
  EXPECT_EQ(check_use_area(p.g.mi, refchain_position(1, 3), refchain_position(1, 4), refchain_position(1, 5)), 1);
  EXPECT_EQ(check_use_area(p.g.mi, refchain_position(1, 3), refchain_position(1, 0), refchain_position(1, 3)), 0);
  EXPECT_EQ(check_use_area(p.g.mi, refchain_position(1, 1), 0, 0), 0);  // not a store
}

}  // namespace
