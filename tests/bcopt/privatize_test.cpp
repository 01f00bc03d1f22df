// Dataflow field privatisation on hand-built methods: the field table (thresholds, weights,
// priorities and trimming, alias groups and their give-up, the base tests and the rewrites of the
// walk, kill blocks, the cap of 64 records), the block facts and load placement of a cycle, and the
// whole pass: the rewrites of blocks, boundary load sequences, the renumbering of slots, the work
// bound, chains, transfer entries, unknown opcodes and pads left in the depth-first list; and random
// methods with fields, calls and base stores that do the same before and after the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "cond_code.h"
#include "bcopt/pass_frame.h"
#include "bcopt/nullcheck.h"
#include "bcopt/privatize.h"
#include "minfo.h"
#include "opcodes.h"
#include "frontend/bc_opt_driver.h"
#include "host/options.h"
#include "support/bc_graph.h"
#include "support/fail_alloc.h"
#include "vmrecords.h"
#include "support/field_fixtures.h"

namespace {

FieldBlock fx = make_field("x", "I", 16);
FieldBlock fy = make_field("y", "I", 20);
FieldBlock fz = make_field("z", "I", 24);
FieldBlock fr = make_field("r", "Ljava/lang/Object;", 40);
FieldBlock fv = make_field("v", "I", 44, ACC_VOLATILE);
FieldBlock fs = make_field("s", "I", 0x10000, ACC_STATIC);
FieldBlock fl = make_field("l", "J", 48);

// The pass context of one cycle, as the entry sets it up.
struct Priv {
  BcGraph &g;
  privatize_info ctx{};
  PrivatizeStackT st;
  std::vector<PrivatizeStackItemT> items;
  std::vector<uint16_t> weights;
  std::vector<PrivatizeBlockSets> sets;
  std::vector<PrivatizeNode> nodes;
  std::vector<uint64_t> worklist;

  explicit Priv(BcGraph &graph) : g(graph), items(64), weights(graph.mi->n_bb) {
    bcstack::Init(st, g.mi, items.data(), g.mi->maxstack);
    ctx.stack = &st;
    ctx.df = g.df;
    ctx.nbb = int32_t(g.mi->n_bb);
    for (int k = 0; k < 5; k++) ctx.thresholds[k] = kPrivThresholds[k];
    ctx.weights = weights.data();
    bc_pass_begin(g.df);
  }
  int32_t table() {
    int32_t n = -1;
    EXPECT_EQ(g.run([&] { return n = Privatize_Create_Table(g.mi, &ctx), 0; }), 0);
    return n;
  }
  // The table, then the block facts and the placement.
  uint32_t dataflow() {
    sets.assign(size_t(ctx.nrecords), PrivatizeBlockSets{});
    nodes.assign(size_t(ctx.nrecords), PrivatizeNode{});
    ctx.sets = sets.data();
    ctx.nodes = nodes.data();
    uint32_t used = 0;
    EXPECT_EQ(g.run([&] { return used = Privatize_Init_Dataflow_B(g.mi, &ctx), 0; }), 0);
    if (!used) return 0;
    worklist.assign((ctx.next_record + 63) / 64, 0);
    ctx.worklist = worklist.data();
    EXPECT_EQ(g.run([&] { return Privatize_Iterate_Dataflow_B(g.mi, &ctx), 0; }), 0);
    return 1;
  }
  // "name@base reads/stores" of the records in table order.
  std::string text() const {
    std::string s;
    for (int32_t k = 0; k < ctx.nfields; k++) {
      const field_info &r = ctx.fields[k];
      s += (k ? " " : "") + std::string(r.field->name) + "@" +
           (r.base == PRIV_BASE_STATIC ? std::string("S") : std::to_string(r.base)) + " " +
           std::to_string(r.reads) + "/" + std::to_string(r.stores);
    }
    return s;
  }
};

const std::string kGetX0 = "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
const std::string kGetX1 = "op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
const std::string kGetR1 = "op:OPC_ALOAD/1 op:OPC_AGETFIELD op:OPC_ASTORE/6 ";
const std::string kGetS = "op:OPC_IGETSTATIC op:OPC_ISTORE/5 ";

// A loop of B2 and B3 (its entry, B2, weighs 1; B3 weighs 10) after B1.
std::string loop_method(const std::string &before, const std::string &body, const std::string &after = "") {
  return "B1: nop " + before + " fall\nB2: nop fall\nB3: " + body + " if B2\nB4: " + after +
         " return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n";
}

struct TableRow {
  const char *what;
  std::string graph;
  std::vector<FieldBlock *> fields;
  const char *table;  // the candidate records; "" none
  bool is_static = false;
};

TEST(PrivatizeTable, CandidatesAndOrder) {
  bg_test_environment();
  const TableRow rows[] = {
      {"two int reads outside loops stay below 3", "B1: " + kGetX1 + kGetX1 + "return\n", {&fx, &fx}, ""},
      {"a reference read twice reaches 2", "B1: " + kGetR1 + kGetR1 + "return\n", {&fr, &fr}, "r@1 2/0"},
      {"one read in a loop weighs 10", loop_method("", kGetX1), {&fx}, "x@1 10/0"},
      {"a static read and written once is trimmed last",
       loop_method("op:OPC_ICONST=1 op:OPC_IPUTSTATIC", kGetX1, kGetS), {&fs, &fx, &fs}, "x@1 10/0"},
      {"an instance field written once comes first",
       loop_method("op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD", kGetX1 + kGetS), {&fy, &fx, &fs},
       "y@1 0/1 x@1 10/0 s@S 10/0"},
      {"one field through two locals", loop_method("", kGetX1 + "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5"),
       {&fx, &fx}, "x@1 10/0 x@2 10/0"},
      {"a volatile field is never a candidate", loop_method("", kGetX1 + "op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_ISTORE/5"),
       {&fx, &fv}, "x@1 10/0"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    BcGraph g(row.graph, 4, 8, row.is_static);
    set_fields(g, row.fields);
    Priv p(g);
    p.table();
    EXPECT_EQ(p.text(), row.table);
  }
}

// A static method: nothing is known of local 0 at first, so its first dereference proves it for
// the second.
TEST(PrivatizeTable, BaseTests) {
  bg_test_environment();
  BcGraph g("B1: " + kGetX0 + kGetX0 + "return\n", 4, 8, true);
  set_fields(g, {&fx, &fx});
  Priv p(g);
  p.table();
  EXPECT_EQ(bc_marks(g.mi), "B1#4");
  // The receiver of an instance method is known from the start.
  BcGraph h("B1: " + kGetX0 + kGetX0 + "return\n", 4, 8);
  set_fields(h, {&fx, &fx});
  Priv q(h);
  q.table();
  EXPECT_EQ(bc_marks(h.mi), "B1#1 B1#4");
}

// A null stored into a local by OPC_STLD (and by OPC_ESTORE) takes it out of the known set: the
// access through it afterwards stays checked.
TEST(PrivatizeTable, StoreAndLoadForgetsTheLocal) {
  bg_test_environment();
  BcGraph g("B1: op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 op:OPC_ACONST op:OPC_STLD/2 op:OPC_POP "
            "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 return\n",
            4, 8, true);
  set_fields(g, {&fx, &fx});
  Priv p(g);
  p.table();
  EXPECT_EQ(bc_marks(g.mi), "");
  // Without the store the second access is proven.
  BcGraph h("B1: op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 op:OPC_ACONST op:OPC_POP "
            "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 return\n",
            4, 8, true);
  set_fields(h, {&fx, &fx});
  Priv q(h);
  q.table();
  EXPECT_EQ(bc_marks(h.mi), "B1#6");
}

TEST(PrivatizeTable, Rewrites) {
  bg_test_environment();
  // A duplicated simple load becomes a second load.
  BcGraph g("B1: op:OPC_ILOAD/3 op:OPC_DUP op:OPC_IOP2/1 op:OPC_ISTORE/4 return\n", 4, 8);
  Priv p(g);
  p.table();
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ILOAD OPC_ILOAD OPC_IOP2 OPC_ISTORE OPC_OTHERS/1");
  EXPECT_EQ(g.at(1, 1)->subop_h0, 3);
  // A null-check pop of a local known non-null goes with its load.
  BcGraph h("B1: " + kGetX1 + "op:OPC_ALOAD/1 op:OPC_POPN/1 return\n", 4, 8);
  set_fields(h, {&fx});
  h.kind(1, 4, 1);
  h.at(1, 4)->word0 |= TM_OBJECT_BASE_TESTED;  // as the null check leaves it
  Priv q(h);
  q.table();
  EXPECT_EQ(bc_ops(h.mi, 1), "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_OTHERS/5 OPC_OTHERS/5 OPC_OTHERS/1");
}

TEST(PrivatizeTable, KillBlocksAndTheCap) {
  bg_test_environment();
  // A transfer entry (B2) always counts; so do a volatile read (B3) and a call (B4).
  BcGraph g(loop_method("", kGetX1 + "op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_ISTORE/5", "invoke:Test.f()V") +
                "xfer B2\n",
            4, 8);
  set_fields(g, {&fx, &fv});
  g.mi->xfer_bb = g.block(5);
  Priv p(g);
  p.table();
  EXPECT_EQ(p.ctx.nrecords, p.ctx.nbb + 3);
  // Seventy statics read in a loop: the table keeps 64.
  std::string body;
  std::vector<FieldBlock *> fields;
  static std::vector<FieldBlock> statics;
  static std::vector<std::string> names;
  if (statics.empty()) {
    for (int k = 0; k < 70; k++) names.push_back("s" + std::to_string(k));
    for (int k = 0; k < 70; k++) statics.push_back(make_field(names[k].c_str(), "I", 0x20000 + 8 * k, ACC_STATIC));
  }
  for (int k = 0; k < 70; k++) {
    body += kGetS;
    fields.push_back(&statics[k]);
  }
  BcGraph h(loop_method("", body), 4, 8);
  set_fields(h, fields);
  Priv q(h);
  EXPECT_EQ(q.table(), 64);
}

TEST(PrivatizeTable, AliasGroups) {
  bg_test_environment();
  const std::string read2 = "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
  {
    BcGraph g(loop_method("", kGetX1 + read2), 4, 8);
    set_fields(g, {&fx, &fx});
    Priv p(g);
    p.table();
    EXPECT_EQ(p.ctx.nalias, 0);
  }
  {
    BcGraph g(loop_method("", kGetX1 + read2 + "op:OPC_ALOAD/2 op:OPC_ICONST=1 op:OPC_IPUTFIELD"), 4, 8);
    set_fields(g, {&fx, &fx, &fx});
    Priv p(g);
    p.table();
    ASSERT_EQ(p.ctx.nalias, 1);
    EXPECT_EQ(p.ctx.alias_sets[0], priv_bit(0) | priv_bit(1));
    EXPECT_EQ(p.ctx.aliased, priv_bit(0) | priv_bit(1));
  }
}

// ---------------------------------------------------------------------------------------------
// Block facts and placement.

void mark_all_fields(BcGraph &g) {
  for (uint32_t b = 0; b < g.mi->n_bb; b++)
    for (uint32_t i = 0; i < g.block(b)->n_cattr; i++) {
      const unsigned op = cattr_opcode(g.at(b, i));
      if (op >= OPC_IGETFIELD && op <= OPC_APUTFIELD) g.at(b, i)->word0 |= TM_OBJECT_BASE_TESTED;
    }
}

TEST(PrivatizeDataflow, LoopInvariantReadIsLoadedBeforeTheLoop) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX0), 4, 8);
  set_fields(g, {&fx});
  Priv p(g);
  ASSERT_EQ(p.table(), 1);
  std::vector<uint32_t> dfs(g.mi->dfs, g.mi->dfs + g.mi->n_dfs);
  ASSERT_EQ(p.dataflow(), 1u);
  EXPECT_EQ(p.ctx.next_record, g.mi->n_bb);  // no tails
  EXPECT_EQ(p.ctx.visit, g.mi->dfs);
  EXPECT_EQ(std::vector<uint32_t>(g.mi->dfs, g.mi->dfs + g.mi->n_dfs), dfs);
  EXPECT_EQ(p.sets[1].insert, priv_bit(0));
  EXPECT_EQ(p.sets[3].insert, 0u);
  EXPECT_EQ(p.sets[3].avail_in, priv_bit(0));
  EXPECT_EQ(p.ctx.anyinsert, priv_bit(0));
}

TEST(PrivatizeDataflow, ReadsAfterACallLandInTheTail) {
  bg_test_environment();
  BcGraph g("B1: " + kGetX0 + "invoke:Test.f()V " + kGetX0 + kGetX0 + kGetX0 + "return\n", 4, 8);
  set_fields(g, {&fx, &fx, &fx, &fx});
  Priv p(g);
  ASSERT_EQ(p.table(), 1);
  ASSERT_EQ(p.dataflow(), 1u);
  ASSERT_EQ(p.ctx.next_record, g.mi->n_bb + 1);
  const uint32_t t = g.mi->n_bb;
  EXPECT_EQ(p.nodes[1].link, t);
  EXPECT_EQ(p.nodes[t].link, 1u);
  EXPECT_EQ(p.sets[1].kill, ~uint64_t(0));
  EXPECT_EQ(p.sets[1].use, priv_bit(0));
  EXPECT_EQ(p.sets[t].use, priv_bit(0));
  // The visit list holds the tail right after its block; the successors go through it.
  ASSERT_EQ(p.nodes[1].nsucc, 1);
  EXPECT_EQ(p.nodes[1].succs[0], t);
  bool seen = false;
  for (uint32_t v = 0; v + 1 < p.ctx.nvisit; v++)
    if (p.ctx.visit[v] == 1) seen = p.ctx.visit[v + 1] == t;
  EXPECT_TRUE(seen);
}

TEST(PrivatizeDataflow, StoresToTheBaseKillItsFields) {
  bg_test_environment();
  const std::string reads = kGetX1 + "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 "
                            "op:OPC_ALOAD/3 op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
  struct {
    const char *what, *store;
    uint64_t kill;
  } rows[] = {
      {"a reference store to slot 1", "op:OPC_ACONST op:OPC_ASTORE/1", priv_bit(0)},
      {"a long store to slots 2-3", "op:OPC_LCONST op:OPC_LSTORE/2", priv_bit(1) | priv_bit(2)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    BcGraph g(loop_method("", reads + row.store), 4, 8);
    set_fields(g, {&fx, &fx, &fx});
    Priv p(g);
    ASSERT_EQ(p.table(), 3);
    mark_all_fields(g);
    ASSERT_EQ(p.dataflow(), 1u);
    EXPECT_EQ(p.sets[3].kill, row.kill);
  }
}

// A load placed at a block boundary of a field whose base is not known non-null there could raise
// before code the program runs first: it is not placed. With the base in the null check's exit
// sets of the block and its predecessor it is.
TEST(PrivatizeDataflow, BoundaryLoadsNeedAProvenBase) {
  bg_test_environment();
  for (bool proven : {false, true}) {
    SCOPED_TRACE(proven ? "proven" : "not proven");
    BcGraph g(loop_method("", kGetX1), 4, 8, true);
    set_fields(g, {&fx});
    Priv p(g);
    ASSERT_EQ(p.table(), 1);
    mark_all_fields(g);
    if (proven) {
      g.block(0)->nullcheck_exit = priv_bit(1);
      g.block(1)->nullcheck_exit = priv_bit(1);
    }
    ASSERT_EQ(p.dataflow(), 1u);
    EXPECT_EQ(p.sets[1].insert, proven ? priv_bit(0) : 0u);
    EXPECT_EQ(p.ctx.anyinsert, proven ? priv_bit(0) : 0u);
  }
}

// Volatile accesses invalidate every field.
TEST(PrivatizeDataflow, VolatileReadIsABarrier) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX0 + "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/6 " + kGetX0), 4, 8);
  set_fields(g, {&fx, &fv, &fx});
  Priv p(g);
  ASSERT_EQ(p.table(), 1);
  ASSERT_EQ(p.dataflow(), 1u);
  EXPECT_EQ(p.sets[3].kill, ~uint64_t(0));
  ASSERT_EQ(p.ctx.next_record, g.mi->n_bb + 1);
  EXPECT_EQ(p.sets[g.mi->n_bb].use, priv_bit(0));
}

// ---------------------------------------------------------------------------------------------
// The whole pass.

// Runs the pass as the driver does after the null check: the enable bit, and the variable count
// equal to the method's locals.
int run_pass(BcGraph &g) {
  g.df->flags |= BCDF_PRIVATIZE_ON | BCDF_SETS_VALID;
  g.df->n_vars = g.mi->nlocals;
  return g.run([&] { return dataflow_privatize(g.mi, g.df); });
}

// Three reads of this.x in one block: the first saves its value into the new local 8, the others
// become loads of it (their receiver loads go).
TEST(Privatize, ReadsInOneBlock) {
  bg_test_environment();
  BcGraph g("B1: " + kGetX0 + kGetX0 + kGetX0 + "return\n", 4, 8);
  set_fields(g, {&fx, &fx, &fx});
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 1),
            "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE "
            "OPC_OTHERS/1");
  for (uint32_t i : {2u, 3u, 5u, 7u}) EXPECT_EQ(g.at(1, i)->subop_h0, 8) << i;
  EXPECT_EQ(g.mi->nlocals, 9);
  EXPECT_EQ(g.df->n_vars, 9u);
  EXPECT_EQ(g.df->flags & BCDF_SETS_VALID, 0u);
  EXPECT_EQ(g.df->flags & BCDF_IN_PROGRESS, 0u);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// A long field of this read in a loop is loaded before the loop, at the pre-entry block's start:
// the load takes two more stack words.
TEST(Privatize, WideLoadBeforeTheLoop) {
  bg_test_environment();
  BcGraph g(loop_method("", "op:OPC_ALOAD/0 op:OPC_LGETFIELD op:OPC_LSTORE/5"), 4, 8);
  set_fields(g, {&fl});
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_LGETFIELD OPC_LSTORE OPC_OTHERS/5");
  EXPECT_EQ(g.at(1, 0)->subop_h0, 0);
  EXPECT_EQ(g.at(1, 1)->ref, reinterpret_cast<uint64_t>(&fl));
  EXPECT_EQ(g.at(1, 2)->subop_h0, 8);
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_LLOAD OPC_LSTORE OPC_ICMP2");
  EXPECT_EQ(g.at(3, 1)->subop_h0, 8);
  EXPECT_EQ(g.mi->maxstack, 6);
  EXPECT_EQ(g.mi->nlocals, 10);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// Skips: the switch, the work bound (2,260 blocks), a method with no candidate (the sets stay
// valid), and a pool failure while a block's table grows, which leaves the attempt with the block
// as it was.
TEST(Privatize, SkipsAndFailures) {
  bg_test_environment();
  const std::string three = "B1: " + kGetX0 + kGetX0 + kGetX0 + "return\n";
  {
    BcGraph g(three, 4, 8);
    set_fields(g, {&fx, &fx, &fx});
    bc_env_privatize.word = 1;
    EXPECT_EQ(run_pass(g), 0);
    bc_env_privatize.word = -1;
    EXPECT_EQ(g.mi->nlocals, 8);
  }
  {
    BcGraph g(three, 4, 8);
    set_fields(g, {&fx, &fx, &fx});
    const uint32_t n = g.mi->n_bb;
    g.mi->n_bb = 2260;
    EXPECT_EQ(run_pass(g), 0);
    g.mi->n_bb = n;
    EXPECT_EQ(g.mi->nlocals, 8);
  }
  {
    BcGraph g("B1: " + kGetX0 + kGetX0 + "return\n", 4, 8);
    set_fields(g, {&fx, &fx});
    EXPECT_EQ(run_pass(g), 0);
    EXPECT_EQ(g.mi->nlocals, 8);
    EXPECT_EQ(g.df->flags & BCDF_SETS_VALID, BCDF_SETS_VALID);
  }
  {
    BcGraph g(three, 4, 8);
    set_fields(g, {&fx, &fx, &fx});
    const std::string before = bc_ops(g.mi, 1);
    fa_fail_alloc(g.mi->wmem, 0);
    EXPECT_LT(run_pass(g), -1);
    EXPECT_EQ(bc_ops(g.mi, 1), before);
  }
}

// Two fields of this in a loop, one long: three new slots right after the method's locals, with
// nothing renumbered (the variable count equals the locals).
TEST(Privatize, TwoFieldsOneLong) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX0 + "op:OPC_ALOAD/0 op:OPC_LGETFIELD op:OPC_LSTORE/6"), 4, 8);
  set_fields(g, {&fx, &fl});
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(g.mi->nlocals, 11);
  EXPECT_EQ(g.df->n_vars, 11u);
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_OTHERS/5 OPC_LLOAD OPC_LSTORE OPC_ICMP2");
  const uint16_t xs = g.at(3, 1)->subop_h0, ls = g.at(3, 4)->subop_h0;
  EXPECT_TRUE((xs == 8 && ls == 9) || (ls == 8 && xs == 10)) << xs << " " << ls;
  EXPECT_EQ(g.at(3, 5)->subop_h0, 6);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// The new locals move to the variable count: with 5 variables, 7 locals and two new ones at 7
// and 8, slots 5 and 6 become 7 and 8 and the new ones 5 and 6.
TEST(Privatize, ShiftLvar) {
  bg_test_environment();
  BcGraph g("B1: op:OPC_ILOAD/4 op:OPC_ILOAD/5 op:OPC_ILOAD/6 op:OPC_ILOAD/7 op:OPC_ILOAD/8 op:OPC_IINC/6 return\n", 4, 7);
  privatize_info ctx{};
  ctx.df = g.df;
  ctx.newlocals = 2;
  g.df->n_vars = 5;
  ShiftLvar(g.mi, &ctx);
  const uint16_t want[] = {4, 7, 8, 5, 6, 8};
  for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(g.at(1, i)->subop_h0, want[i]) << i;
  // Equal counts: nothing moves.
  g.df->n_vars = 7;
  ShiftLvar(g.mi, &ctx);
  EXPECT_EQ(g.at(1, 1)->subop_h0, 7);
}

// Every slot field the renumbering knows, and look-alikes it leaves: with 5 variables, 7 locals
// and two new ones, slot 6 becomes 8 and the new slot 7 becomes 5.
TEST(Privatize, ShiftLvarSlotFields) {
  bg_test_environment();
  enum Field { H0, H1, TARGET };
  struct {
    const char *op;
    unsigned kind;
    uint16_t subop;
    Field field;
    bool moves;
  } rows[] = {
      {"OPC_LSTORE", 0, 0, H0, true},       {"OPC_IINC", 0, 0, H0, true},
      {"OPC_EALOAD", 0, 0, H0, true},       {"OPC_EASTORE", 0, 0, H0, true},
      {"OPC_STLD", 0, 0, H0, true},         {"OPC_OTHERS", 2, 0, H0, true},
      {"OPC_OTHERS", 1, 0, H0, false},      {"OPC_ELOAD", 0, 0, H1, true},
      {"OPC_ESTORE", 0, 0, H1, true},       {"OPC_CHA_PATCH", 0, 0x1000, TARGET, true},
      {"OPC_CHA_PATCH", 0, 0x2000, TARGET, false}, {"OPC_SYNCENTER", 0, 0, H1, true},
      {"OPC_SYNCEXIT", 1, 0, TARGET, true}, {"OPC_SYNCEXIT", 0, 0, TARGET, false},
      {"OPC_IGETFIELD", 0, 0, H0, false},
  };
  for (const auto &row : rows) {
    for (uint16_t from : {6, 7, 3}) {
      SCOPED_TRACE(std::string(row.op) + " kind " + std::to_string(row.kind) + " slot " + std::to_string(from));
      BcGraph g(std::string("B1: op:") + row.op + " return\n", 4, 7);
      cattr *c = g.at(1, 0);
      if (row.kind) g.kind(1, 0, row.kind);
      if (row.subop) c->subop_h0 = row.subop;
      if (row.field == H0) c->subop_h0 = from;
      else if (row.field == H1) c->subop_h1 = from;
      else c->target = from;
      privatize_info ctx{};
      ctx.df = g.df;
      ctx.newlocals = 2;
      g.df->n_vars = 5;
      ShiftLvar(g.mi, &ctx);
      const uint64_t got = row.field == H0 ? c->subop_h0 : row.field == H1 ? c->subop_h1 : c->target;
      const uint64_t want = !row.moves || from < 5 ? from : from == 6 ? 8 : 5;
      EXPECT_EQ(got, want);
    }
  }
}

struct CommandRow {
  const char *what;
  std::string graph;
  std::vector<FieldBlock *> fields;
  uint32_t block;
  const char *ops;  // the block after the pass
};

// The rewrites of single blocks, each checked by hand: what becomes a local load (the new local is
// 8), what saves a value into it and what stays a field access.
TEST(Privatize, Commands) {
  bg_test_environment();
  const std::string x = kGetX0;
  const CommandRow rows[] = {
      // The pending first read is dropped at the call; after it the first read saves, the second
      // loads.
      {"a call between reads", "B1: " + x + x + "invoke:Test.f()V " + x + x + "return\n", {&fx, &fx, &fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_VINVOKE OPC_ALOAD "
       "OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_OTHERS/1"},
      // A store to the base local between reads: every read stays a field read (the first
      // access through local 1 is unproven, so the field is never used before an invalidation).
      {"a store to the base", "B1: " + kGetX1 + kGetX1 + "op:OPC_ACONST op:OPC_ASTORE/1 " + kGetX1 + "return\n",
       {&fx, &fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ACONST OPC_ASTORE "
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_OTHERS/1"},
      // A write while a read is still pending drops it: the write stays as it is, and the two
      // reads after it are a save and a load.
      {"a write after one read", "B1: " + x + "op:OPC_ALOAD/0 op:OPC_ICONST=3 op:OPC_IPUTFIELD " + x + x + "return\n",
       {&fx, &fx, &fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ALOAD OPC_ICONST OPC_IPUTFIELD OPC_ALOAD OPC_IGETFIELD OPC_ISTORE "
       "OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_OTHERS/1"},
      // With the local valid (two reads before), a write goes to memory and, just before, into the
      // local; the read after it loads the local.
      {"write-through", "B1: " + x + x + "op:OPC_ALOAD/0 op:OPC_ICONST=3 op:OPC_IPUTFIELD " + x + "return\n",
       {&fx, &fx, &fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ALOAD OPC_ICONST "
       "OPC_ISTORE OPC_ILOAD OPC_IPUTFIELD OPC_ILOAD OPC_ISTORE OPC_OTHERS/1"},
      // A base that took part in a shuffle keeps its pushing code: the read becomes a pop and a
      // load of the local.
      {"a shuffled base", "B1: " + x + x + "op:OPC_ICONST=5 op:OPC_ALOAD/0 op:OPC_SWAP op:OPC_POP op:OPC_IGETFIELD "
       "op:OPC_ISTORE/5 return\n",
       {&fx, &fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ICONST OPC_ALOAD OPC_SWAP "
       "OPC_POP OPC_POP OPC_ILOAD OPC_ISTORE OPC_OTHERS/1"},
      // The load placed before a loop: at the start of a pre-entry block that cannot raise; at the
      // end of one that may, before its goto or after its final increment.
      {"before the loop, at the start", "B1: nop op:OPC_IINC/5 fall\nB2: nop fall\nB3: " + x + "if B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n", {&fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_OTHERS/5 OPC_IINC"},
      {"before the loop, before the goto", "B1: op:OPC_NEW op:OPC_POP goto B2\nB2: nop fall\nB3: " + x + "if B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n", {&fx}, 1,
       "OPC_NEW OPC_POP OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_GOTO"},
      // One read in a block: left alone when no load is placed there (the pending read goes at
      // the call, and the tail's load follows the call), a save when the block's load is the read.
      {"one read, the load after the call", "B1: " + x + "invoke:Test.f()V fall\nB2: nop fall\nB3: " + x + "if B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n", {&fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_VINVOKE OPC_ALOAD OPC_IGETFIELD OPC_ISTORE"},
      {"one read that fills the local", "B1: " + x + "fall\nB2: nop fall\nB3: " + x + "if B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n", {&fx, &fx}, 1,
       "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ILOAD OPC_ISTORE"},
      // A read whose base was pushed in the predecessor: a pop, then the local's load.
      {"a base pushed in the predecessor", "B1: " + x + x + "op:OPC_ALOAD/0 fall\nB2: op:OPC_IGETFIELD op:OPC_ISTORE/5 return\n", {&fx, &fx, &fx}, 2,
       "OPC_POP OPC_ILOAD OPC_ISTORE OPC_OTHERS/1"},
      {"before the loop, after the increment", "B1: op:OPC_NEW op:OPC_POP op:OPC_IINC/5 fall\nB2: nop fall\nB3: " + x + "if B2\nB4: return\nloop\nlevel B2 B3 header=B2 entry=B2 pre=B1\n", {&fx}, 1,
       "OPC_NEW OPC_POP OPC_IINC OPC_ALOAD OPC_IGETFIELD OPC_ISTORE"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    BcGraph g(row.graph, 4, 8);
    set_fields(g, row.fields);
    ASSERT_EQ(run_pass(g), 0);
    EXPECT_EQ(bc_ops(g.mi, row.block), row.ops);
    EXPECT_EQ(check_block_graph(g.mi), "");
  }
}

// Loads at a block boundary, executed from hand-made commands: a static of a class not yet
// initialised comes after the class's initialisation record; a field of an object after the load
// of its base, before the block's goto; a record made in other code names the field block alone.
TEST(Privatize, BoundaryLoadSequences) {
  bg_test_environment();
  static ClassBlock cold = [] {
    ClassBlock c = *warm_class();
    c.flags &= ~CB_FLAGS_INITIALIZED;
    return c;
  }();
  static FieldBlock fc = [] {
    FieldBlock f = make_field("c", "I", 0x30000, ACC_STATIC);
    f.clazz = &cold;
    return f;
  }();
  struct {
    const char *what;
    FieldBlock *field;
    uint16_t base;
    int32_t position;
    bool same_method;
    const char *ops;
  } rows[] = {
      {"a static of a class not yet initialised", &fc, PRIV_BASE_STATIC, -1, true,
       "OPC_OTHERS/3 OPC_IGETSTATIC OPC_ISTORE OPC_ICONST OPC_ISTORE OPC_GOTO"},
      {"a static of an initialised class", &fs, PRIV_BASE_STATIC, -1, true, "OPC_IGETSTATIC OPC_ISTORE OPC_ICONST OPC_ISTORE OPC_GOTO"},
      {"a field through local 2, at the end", &fx, 2, 0x7fffffff, true,
       "OPC_ICONST OPC_ISTORE OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_GOTO"},
      {"a record made in other code", &fx, 2, -1, false, "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ICONST OPC_ISTORE OPC_GOTO"},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.what);
    BcGraph g("B1: op:OPC_ICONST=1 op:OPC_ISTORE/5 goto B2\nB2: return\n", 4, 8);
    Priv p(g);
    field_info fi{};
    fi.index = 7;
    fi.base = row.base;
    fi.method = row.same_method ? reinterpret_cast<uint64_t>(g.block(1)->mb) : 0;
    fi.field = row.field;
    fi.type = PRIV_T_INT;
    fi.local = 8;
    p.ctx.fields = &fi;
    p.ctx.nfields = 1;
    PRIV_COMMAND commands[2] = {};
    commands[0] = PRIV_COMMAND{0, 0, row.position, -1, -1, 8};
    p.ctx.commands = commands;
    p.ctx.ncommands = 1;
    p.ctx.command_capacity = 2;
    cattr *scratch[64];
    p.ctx.scratch = scratch;
    p.ctx.scratch_capacity = 64;
    p.ctx.new_count = int32_t(g.block(1)->n_cattr) + 4;
    p.ctx.in_place = 0;
    const uint32_t n_code = g.mi->n_code;
    ASSERT_EQ(g.run([&] { return int(ExecutePRIV_COMMAND(g.mi, &p.ctx, 1)); }), 0);
    EXPECT_EQ(bc_ops(g.mi, 1), row.ops);
    EXPECT_EQ(g.mi->n_code, n_code + (row.field == &fs ? 2 : 3));
    EXPECT_EQ(g.mi->maxstack, 5);
    const uint16_t index = row.same_method ? 7 : 0;
    int stores_to_local = 0;
    for (uint32_t i = 0; i < g.block(1)->n_cattr; i++) {
      const cattr *c = g.at(1, i);
      switch (cattr_opcode(c)) {
        case OPC_OTHERS: EXPECT_EQ(c->subop, reinterpret_cast<uint64_t>(cold.methods)); break;
        case OPC_IGETSTATIC: EXPECT_EQ(c->subop_h0, index); EXPECT_EQ(c->ref, reinterpret_cast<uint64_t>(row.field)); break;
        case OPC_IGETFIELD: EXPECT_EQ(c->target, index); EXPECT_EQ(c->ref, reinterpret_cast<uint64_t>(row.field)); break;
        case OPC_ALOAD: EXPECT_EQ(c->subop_h0, 2); break;
        case OPC_ISTORE: stores_to_local += c->subop_h0 == 8; break;
        default: break;
      }
    }
    EXPECT_EQ(stores_to_local, 1);
  }
}

// A block whose commands add nothing is rewritten in place: the receiver's load becomes a
// no-operation left for the squeeze, the read a local load, and the table keeps its count.
TEST(Privatize, InPlaceRewriteLeavesANoOperation) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX0 + kGetX0), 4, 8);
  set_fields(g, {&fx, &fx});
  const uint32_t n3 = g.block(3)->n_cattr;
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_ICMP2");
  EXPECT_EQ(g.block(3)->n_cattr, n3);
  EXPECT_TRUE(g.df->flags & BCDF_NOPS_LEFT);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// The work bound: 2,259 blocks are privatised (2,260 are skipped, above).
TEST(Privatize, LargestMethodPassesTheBound) {
  bg_test_environment();
  std::string text = "B1: " + kGetX0 + kGetX0 + kGetX0 + "fall\n";
  for (int b = 2; b < 2257; b++) text += "B" + std::to_string(b) + ": nop fall\n";
  text += "B2257: return\n";
  BcGraph g(text, 4, 8);
  ASSERT_EQ(g.mi->n_bb, 2259u);
  set_fields(g, {&fx, &fx, &fx});
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(g.mi->nlocals, 9);
}

// A chain this.r.x read twice in a loop: the first cycle keeps r in a new local, loaded before the
// loop, and asks for another cycle. The second walks the accesses through that local, and the
// first of each iteration proves it non-null for the second; but the first is unproven (the local
// may hold null), so x is invalidated before every access of the block record, no block
// anticipates it and the cycle ends with x read from memory.
TEST(Privatize, ChainedFieldInTheSecondCycle) {
  bg_test_environment();
  const std::string rx = "op:OPC_ALOAD/0 op:OPC_AGETFIELD op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
  BcGraph g(loop_method("", rx + rx), 4, 8);
  set_fields(g, {&fr, &fx, &fr, &fx});
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_AGETFIELD OPC_ASTORE OPC_OTHERS/5");
  EXPECT_EQ(bc_ops(g.mi, 3),
            "OPC_OTHERS/5 OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_OTHERS/5 OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_ICMP2");
  EXPECT_EQ(g.at(3, 1)->subop_h0, 8);
  EXPECT_EQ(g.at(3, 5)->subop_h0, 8);
  // The second cycle's base tests marked the receiver of the new load and the second access.
  EXPECT_EQ(bc_marks(g.mi), "B1#1 B3#6");
  EXPECT_EQ(g.mi->nlocals, 9);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// An alias group that needs a written record beyond the 64 kept gives the cycle up: 64 fields
// written and read through local 1 come first, then field t written through local 1 and read
// through local 2. With t only read, no group is needed and the table keeps 64.
TEST(PrivatizeTable, AliasBeyondTheKeptRecords) {
  bg_test_environment();
  static std::vector<FieldBlock> many;
  static std::vector<std::string> names;
  static FieldBlock ft = make_field("t", "I", 0x800);
  if (many.empty()) {
    for (int k = 0; k < 64; k++) names.push_back("f" + std::to_string(k));
    for (int k = 0; k < 64; k++) many.push_back(make_field(names[k].c_str(), "I", 0x100 + 4 * k));
  }
  for (bool written : {true, false}) {
    SCOPED_TRACE(written ? "t written" : "t read");
    std::string body;
    std::vector<FieldBlock *> fields;
    for (int k = 0; k < 64; k++) {
      body += "op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD " + kGetX1;
      fields.push_back(&many[k]);
      fields.push_back(&many[k]);
    }
    body += written ? "op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD " : kGetX1;
    body += "op:OPC_ALOAD/2 op:OPC_IGETFIELD op:OPC_ISTORE/5 ";
    fields.push_back(&ft);
    fields.push_back(&ft);
    BcGraph g(loop_method("", body), 4, 8);
    set_fields(g, fields);
    Priv p(g);
    EXPECT_EQ(p.table(), written ? 0 : 64);
  }
}

// An opcode the walks do not know is reported on standard error, once by each walk, and the
// pass goes on: the reads after it are still privatised.
TEST(Privatize, UnknownOpcodeReportedOnStandardError) {
  bg_test_environment();
  BcGraph g("B1: " + kGetX0 + "op:OPC_IMEMLOAD " + kGetX0 + kGetX0 + kGetX0 + "return\n", 4, 8);
  set_fields(g, {&fx, &fx, &fx, &fx});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int r = run_pass(g);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(r, 0);
  EXPECT_EQ(out, "");
  const std::string line = std::to_string(int(OPC_IMEMLOAD)) + "\n";
  EXPECT_EQ(err, line + line + line);
  EXPECT_EQ(g.mi->nlocals, 9);
}

// Pad blocks left in the depth-first list (as the idiom pass leaves them) go from it when tails
// exist; after the whole bytecode optimisation the graph and its loop records are sound.
TEST(Privatize, PadsLeaveTheList) {
  bg_test_environment();
  for (bool driver : {false, true}) {
    SCOPED_TRACE(driver ? "the driver" : "the pass");
    BcGraph g("B1: " + kGetX0 + "invoke:Test.f()V fall\nB2: nop fall\nB3: " + kGetX0 + kGetX0 +
                  "if B2\nB4: " + kGetX0 + "return\nB5: nop return\nloop\nlevel B2 B3 header=B2 entry=B2 exits=B3 pre=B1\n",
              4, 8);
    set_fields(g, {&fx, &fx, &fx, &fx});
    ASSERT_TRUE(g.block(5)->flags & BB_DELETED);
    std::vector<uint32_t> dfs(g.mi->dfs, g.mi->dfs + g.mi->n_dfs);
    dfs.insert(dfs.end() - 1, 5u);
    std::copy(dfs.begin(), dfs.end(), g.mi->dfs);
    g.mi->n_dfs = uint32_t(dfs.size());
    g.mi->n_invoke = 1;
    crinfo cr{};
    cr.mb = &g.mb;
    g.mi->crinfo = &cr;
    if (driver) {
      setCompileOptions("DFPRIVATIZE");
      ASSERT_EQ(g.run([&] { return bytecode_optimization_driver(g.mi); }), 0);
    } else {
      ASSERT_EQ(run_pass(g), 0);
      dfs.erase(dfs.end() - 2);
      EXPECT_EQ(std::vector<uint32_t>(g.mi->dfs, g.mi->dfs + g.mi->n_dfs), dfs);
    }
    EXPECT_GT(g.mi->nlocals, 8);
    std::vector<uint32_t> after(g.mi->dfs, g.mi->dfs + g.mi->n_dfs);
    EXPECT_EQ(std::count(after.begin(), after.end(), 5u), 0);
    EXPECT_EQ(check_block_graph(g.mi), "");
    ASSERT_EQ(g.mi->n_loop, 1u);
    const lattr *la = g.mi->linfo[0]->outermost;
    ASSERT_EQ(la->n_member, 2u);
    EXPECT_EQ(la->member[0]->id, 2u);
    EXPECT_EQ(la->member[1]->id, 3u);
  }
}

// A transfer-entry compile: the loop header is entered from the interpreter through the
// transfer block, where nothing is in the new local; the read in the loop is served by loads on
// both ways in, the pre-entry block's and the transfer block's (before its goto).
TEST(Privatize, TransferEntryGetsItsOwnLoad) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX0) + "xfer B2\n", 4, 8);
  set_fields(g, {&fx});
  g.mi->xfer_bb = g.block(5);
  ASSERT_EQ(run_pass(g), 0);
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_OTHERS/5");
  EXPECT_EQ(bc_ops(g.mi, 5), "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_GOTO");
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_ICMP2");
  EXPECT_EQ(g.at(5, 2)->subop_h0, 8);
  EXPECT_EQ(check_block_graph(g.mi), "");
}

// ---------------------------------------------------------------------------------------------
// Random methods run before and after the pass.

// Runs a method of this test's forms: int locals and object handles (1 = this, 2 and 3 two other
// objects, 0 null), int fields x and y of every object and one static, a call that changes
// this.x, the y of object 2 and the static, branches on local 5. It records what a caller could
// see: the stores to the method's own locals (below `own`), every field and static store, the
// calls, NullPointerException, the end of the run, and the heap at the end.
struct FieldInterp {
  const minfo *mi;
  uint32_t own;
  std::vector<int64_t> locals;
  std::map<std::pair<int64_t, const FieldBlock *>, int32_t> heap;
  std::map<const FieldBlock *, int32_t> statics;
  std::vector<std::string> events;
  uint32_t fuel = 300;

  FieldInterp(const minfo *m, uint32_t own_locals) : mi(m), own(own_locals), locals(m->nlocals, 0) {
    locals[0] = 1;
    locals[1] = 2;
    locals[2] = 3;
    locals[5] = 1;
  }
  // Memory holds what was written; a location never written reads its initial value (reads
  // leave no trace: a load the pass adds on a path that then raises is not seen).
  int32_t read(int64_t obj, const FieldBlock *f) const {
    auto it = heap.find({obj, f});
    return it == heap.end() ? int32_t(obj * 100 + int64_t(f->offset)) : it->second;
  }
  int32_t read_static(const FieldBlock *f) const {
    auto it = statics.find(f);
    return it == statics.end() ? 5 : it->second;
  }

  void run(const FieldBlock *call_x, const FieldBlock *call_y, const FieldBlock *call_s) {
    std::vector<int64_t> st;
    auto pop = [&]() -> int64_t {
      if (st.empty()) return 0;
      const int64_t v = st.back();
      st.pop_back();
      return v;
    };
    uint32_t b = 1;
    while (fuel-- > 0) {
      if (b + 1 >= mi->n_bb) {
        events.push_back("exit");
        return;
      }
      const bbattr *bb = mi->bbattr[b];
      int64_t next = bb->n_succ ? bb->succ[0] : -1;
      for (uint32_t i = 0; i < bb->n_cattr; i++) {
        const cattr *c = bb->cattr[i];
        const auto *f = reinterpret_cast<const FieldBlock *>(c->ref);
        switch (cattr_opcode(c)) {
          case OPC_OTHERS:
            if (cattr_kind(c) == 1) {
              events.push_back("return");
              return;
            }
            if (cattr_kind(c) != 5) {
              events.push_back("unknown kind " + std::to_string(cattr_kind(c)));
              return;
            }
            break;
          case OPC_ILOAD: case OPC_ALOAD: st.push_back(locals[c->subop_h0]); break;
          case OPC_ISTORE: case OPC_ASTORE: {
            const int64_t v = pop();
            locals[c->subop_h0] = v;
            if (c->subop_h0 < own) events.push_back("l" + std::to_string(c->subop_h0) + "=" + std::to_string(v));
            break;
          }
          case OPC_ICONST: st.push_back(int32_t(c->constant)); break;
          case OPC_ACONST: st.push_back(0); break;
          case OPC_POP: pop(); break;
          case OPC_IOP2: {
            const int64_t y = pop(), x = pop();
            st.push_back(int32_t(uint32_t(x) + uint32_t(y)));
            break;
          }
          case OPC_IGETFIELD: case OPC_IPUTFIELD: {
            const bool put = cattr_opcode(c) == OPC_IPUTFIELD;
            const int32_t v = put ? int32_t(pop()) : 0;
            const int64_t obj = pop();
            if (obj == 0) {
              events.push_back("NullPointerException");
              return;
            }
            if (put) {
              heap[{obj, f}] = v;
              events.push_back(std::to_string(obj) + "." + f->name + "=" + std::to_string(v));
            } else {
              st.push_back(read(obj, f));
            }
            break;
          }
          case OPC_IGETSTATIC: st.push_back(read_static(f)); break;
          case OPC_IPUTSTATIC: {
            const int32_t v = int32_t(pop());
            statics[f] = v;
            events.push_back(std::string(f->name) + "=" + std::to_string(v));
            break;
          }
          case OPC_VINVOKE:
            heap[{1, call_x}] = read(1, call_x) + 7;
            heap[{2, call_y}] = read(2, call_y) + 3;
            statics[call_s] = read_static(call_s) + 1;
            events.push_back("call");
            break;
          case OPC_ICMP2: {
            const int32_t y = int32_t(pop()), x = int32_t(pop());
            if ((c->subop_h0 == COND_LT && x < y) || (c->subop_h0 == COND_GE && x >= y)) next = int64_t(c->target);
            break;
          }
          case OPC_GOTO: next = int64_t(c->target); break;
          default:
            events.push_back("unknown " + std::to_string(cattr_opcode(c)));
            return;
        }
      }
      if (next < 0) {
        events.push_back("no successor");
        return;
      }
      b = uint32_t(next);
    }
    events.push_back("out of fuel");
  }
  std::string memory() const {
    std::string s;
    for (const auto &[k, v] : heap) s += std::to_string(k.first) + "." + k.second->name + "=" + std::to_string(v) + " ";
    for (const auto &[k, v] : statics) s += std::string(k->name) + "=" + std::to_string(v) + " ";
    return s;
  }
};

struct RandomMethod {
  std::string text;
  std::vector<std::vector<FieldBlock *>> fields;  // by block, in code order

  // Gives the accesses of the blocks still holding code (the front end empties the blocks that
  // nothing reaches) their field blocks.
  void set_fields(BcGraph &g) const {
    for (uint32_t b = 1; b < fields.size(); b++) {
      size_t k = 0;
      for (uint32_t i = 0; i < g.block(b)->n_cattr; i++) {
        const unsigned op = cattr_opcode(g.at(b, i));
        if (op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC) g.at(b, i)->ref = reinterpret_cast<uint64_t>(fields[b][k++]);
      }
    }
  }
};

// Blocks of reads, writes, calls and stores to the base locals, with branches anywhere on the sum
// in local 5 (the reads add into local 5 or 6, so that every value read reaches a branch or a
// store), and sometimes a loop without exits at the end.
RandomMethod random_method(uint64_t seed) {
  uint64_t s = seed * 0x9e3779b97f4a7c15ull + 1;
  auto below = [&](int n) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return int(s % uint64_t(n));
  };
  static FieldBlock *const kInstance[] = {&fx, &fy};
  RandomMethod m;
  const int n = 3 + below(8);
  // Sometimes the last two blocks are a loop that nothing leaves (its record has no exit; the run
  // ends when its fuel does), entered at its first block.
  const bool exitless = n >= 4 && below(3) == 0;
  // A third of the methods use one base local that is often null, dereferenced on its own too:
  // loads through it must not move ahead of the code before its first dereference.
  const bool nullable = below(3) == 0;
  m.fields.resize(size_t(n + 1));
  for (int b = 1; b <= n; b++) {
    std::vector<FieldBlock *> &fields = m.fields[size_t(b)];
    std::string line = "B" + std::to_string(b) + ":";
    for (int k = 1 + below(5); k > 0; k--) {
      const int base = nullable ? 1 : below(6) < 3 ? 0 : 1 + below(2);
      const std::string load = " op:OPC_ALOAD/" + std::to_string(base);
      switch (below(12)) {
        case 0: case 1: case 2: case 3:
          line += load + " op:OPC_IGETFIELD op:OPC_ILOAD/5 op:OPC_IOP2/1 op:OPC_ISTORE/5";
          fields.push_back(kInstance[below(2)]);
          break;
        case 4: case 5:
          line += " op:OPC_IGETSTATIC op:OPC_ILOAD/5 op:OPC_IOP2/1 op:OPC_ISTORE/5";
          fields.push_back(&fs);
          break;
        case 6:
          line += load + " op:OPC_ILOAD/5 op:OPC_IPUTFIELD";
          fields.push_back(kInstance[below(2)]);
          break;
        case 7:
          line += " op:OPC_ILOAD/5 op:OPC_IPUTSTATIC";
          fields.push_back(&fs);
          break;
        case 8:
          line += " invoke:Test.f()V";
          break;
        case 9: {
          static const char *const kBases[] = {" op:OPC_ALOAD/0", " op:OPC_ALOAD/2", " op:OPC_ALOAD/1", " op:OPC_ACONST"};
          if (nullable) line += below(2) ? " op:OPC_ACONST op:OPC_ASTORE/1" : " op:OPC_ALOAD/2 op:OPC_ASTORE/1";
          else line += std::string(kBases[below(4)]) + " op:OPC_ASTORE/" + std::to_string(1 + below(2));
          break;
        }
        case 10:
          if (nullable) {
            line += load + " op:OPC_IGETFIELD op:OPC_POP";
            fields.push_back(kInstance[below(2)]);
            break;
          }
          [[fallthrough]];
        default:
          line += load + " op:OPC_IGETFIELD op:OPC_ILOAD/6 op:OPC_IOP2/1 op:OPC_ISTORE/6";
          fields.push_back(kInstance[below(2)]);
          break;
      }
    }
    const int t = 1 + below(exitless ? n - 1 : n);
    const int pick = b == n ? below(2) : below(4);
    if (exitless && b == n - 1) {
      line += " op:OPC_ILOAD/5 op:OPC_ICONST=" + std::to_string(400 + below(4000)) + " if:OPC_ICMP2/" +
              std::to_string(below(2) ? COND_LT : COND_GE) + " B" + std::to_string(n - 1);
    } else if (exitless && b == n) {
      line += " goto B" + std::to_string(n - 1) + "\nloop\nlevel B" + std::to_string(n - 1) + " B" + std::to_string(n) +
              " header=B" + std::to_string(n - 1) + " entry=B" + std::to_string(n - 1);
    } else if (pick == 0) line += " return";
    else if (pick == 1) line += " goto B" + std::to_string(t);
    else if (pick == 2) line += " fall";
    else
      line += " op:OPC_ILOAD/5 op:OPC_ICONST=" + std::to_string(400 + below(4000)) + " if:OPC_ICMP2/" +
              std::to_string(below(2) ? COND_LT : COND_GE) + " B" + std::to_string(t);
    m.text += line + "\n";
  }
  return m;
}

// The pass keeps what a caller sees: every random method does the same before and after it.
TEST(Privatize, RandomMethodsKeepTheirBehaviour) {
  bg_test_environment();
  int privatised = 0, local_loads = 0, exits = 0;
  for (uint64_t seed = 1; seed <= 3000; seed++) {
    const RandomMethod m = random_method(seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + m.text);
    BcGraph g(m.text, 4, 8);
    m.set_fields(g);
    FieldInterp before(g.mi, 8);
    before.run(&fx, &fy, &fs);
    // Every other method first gets the null check's marks and exit sets, as the driver runs it.
    crinfo cr{};
    cr.mb = &g.mb;
    g.mi->crinfo = &cr;
    if (seed % 2 == 0) {
      g.df->n_vars = g.mi->nlocals;
      g.df->flags |= BCDF_NULLCHECK_ON;
      g.mi->flags &= ~MI_BCOPT_NULLCHECK;
      ASSERT_EQ(g.run([&] { return dataflow_nullcheck(g.mi, g.df); }), 0);
    }
    ASSERT_EQ(run_pass(g), 0);
    ASSERT_EQ(check_block_graph(g.mi), "");
    FieldInterp after(g.mi, 8);
    after.run(&fx, &fy, &fs);
    EXPECT_EQ(after.events, before.events);
    EXPECT_EQ(after.memory(), before.memory());
    privatised += g.mi->nlocals > 8;
    if (seed % 2 == 0)
      for (uint32_t b = 0; b < g.mi->n_bb; b++) exits += g.block(b)->nullcheck_exit != 0;
    for (uint32_t b = 0; b < g.mi->n_bb; b++)
      for (uint32_t i = 0; i < g.block(b)->n_cattr; i++)
        local_loads += cattr_opcode(g.at(b, i)) == OPC_ILOAD && g.at(b, i)->subop_h0 >= 8;
  }
  // Enough methods are privatised, with the null check's facts half of the time.
  EXPECT_GT(privatised, 800);
  EXPECT_GT(local_loads, 4000);
  EXPECT_GT(exits, 2000);
}

}  // namespace
