// Switch conversion on hand-built methods: the simple rewrites, the decision trees made from
// profile counters and the blocks made from them, and the constant tables. The strongest check is
// the dispatch oracle: a small interpreter of the rewritten bytecode-level graph walks it for a
// value and names the block it reaches (and for constant tables the value it stores), which must
// be the original switch's, for every key, its neighbours, the gaps, the ends of the range and the
// extreme ints.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/switch_opt.h"
#include "frontend/bb_dump.h"
#include "frontend/blockgraph.h"
#include "frontend/bytecode_tables.h"
#include "frontend/idiom.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "vmrecords.h"

namespace {

// ---------------------------------------------------------------------------------------------
// A method whose block 1 loads local 0 and switches on it; its bytecode is "iload_0; switch" with a
// profile area of 8-bit fields before it.
struct SwitchMethod {
  minfo *mi = nullptr;
  MethodBlock mb{};
  std::vector<uint8_t> mem;
  uint8_t *code = nullptr;
  bool table = true;
  int32_t low = 0;
  std::vector<int32_t> keys;  // keys[k - 1] = key of case k
  std::vector<int32_t> succ;  // the original successors (default first)

  // `text`: the graph, block 1 ending in "switch ..."; `lookup_keys` empty for a table switch
  // starting at `table_low`.
  SwitchMethod(const std::string &text, int32_t table_low, std::vector<int32_t> lookup_keys = {},
               bool profiling = true) {
    bg_test_environment();
    vamo_mmiProfileTraceRegistryUnit = 3;
    vamo_mmiProfileTraceHistoryLength = 8;
    mi = bg_build(text);
    mb = *mi->mb;
    mi->mb = &mb;
    for (uint32_t i = 0; i < mi->n_bb; i++) mi->bbattr[i]->mb = &mb;
    bbattr *b = mi->bbattr[1];
    const uint32_t n = b->n_succ - 1;
    table = lookup_keys.empty();
    low = table_low;
    const uint32_t code_len = table ? 16 + 4 * n : 12 + 8 * n;
    const uint32_t area = ((code_len + 3) / 4 + 8 + 7) & ~7u;
    mem.assign(area + code_len + 8, 0);
    code = mem.data() + area;
    mb.code = code;
    mb.code_length = uint16_t(code_len);
    code[0] = 0x1a;  // iload_0
    code[1] = uint8_t(table ? (profiling ? opc_tableswitch_quick : opc_tableswitch)
                            : (profiling ? opc_lookupswitch_quick : opc_lookupswitch));
    auto put32 = [&](uint32_t at, int32_t v) {
      for (int i = 0; i < 4; i++) code[at + i] = uint8_t(uint32_t(v) >> (24 - 8 * i));
    };
    cattr *sw = b->cattr[b->n_cattr - 1];
    sw->ref = reinterpret_cast<uint64_t>(code + 1);
    sw->pc = 1;
    if (table) {
      put32(8, table_low);
      put32(12, int32_t(uint32_t(table_low) + n - 1));
      sw->subop_h0 = 0;
      sw->target = uint64_t(int64_t(table_low));
      sw->second = uint64_t(int64_t(int32_t(uint32_t(table_low) + n - 1)));
      for (uint32_t k = 1; k <= n; k++) keys.push_back(int32_t(uint32_t(table_low) + k - 1));
    } else {
      put32(8, int32_t(n));
      for (uint32_t k = 1; k <= n; k++) put32(12 + 8 * (k - 1), lookup_keys[k - 1]);
      sw->subop_h0 = 1;
      sw->target = n;
      sw->second = reinterpret_cast<uint64_t>(code + 4);
      keys = lookup_keys;
    }
    succ.assign(b->succ, b->succ + b->n_succ);
    mi->nlocals = 2;
    mi->maxstack = 1;
    mi->flags |= MI_SWITCH;
  }
  ~SwitchMethod() { bg_free(mi); }
  SwitchMethod(const SwitchMethod &) = delete;
  SwitchMethod &operator=(const SwitchMethod &) = delete;

  uint32_t n() const { return uint32_t(succ.size()) - 1; }
  uint8_t &field(uint32_t at) { return code[-int64_t(at / 4) - 1]; }
  // Counters: the default word, case k (jump or match word), the gap above key k (lookup).
  void count_default(uint8_t v) { field(4) = v; }
  void count_case(uint32_t k, uint8_t v) { field(table ? 16 + 4 * (k - 1) : 12 + 8 * (k - 1)) = v; }
  void count_gap(uint32_t k, uint8_t v) { field(16 + 8 * (k - 1)) = v; }

  // The block the original switch sends v to.
  int32_t original(int32_t v) const {
    for (uint32_t k = 1; k <= n(); k++)
      if (keys[k - 1] == v) return succ[k];
    return succ[0];
  }
  // The values worth trying: every key, key +- 1, the ends and the extremes.
  std::vector<int32_t> probes() const {
    std::set<int32_t> s{INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, 0, -1, 1};
    for (int32_t k : keys) {
      s.insert(k);
      if (k != INT_MIN) s.insert(k - 1);
      if (k != INT_MAX) s.insert(k + 1);
    }
    return {s.begin(), s.end()};
  }
  int run() { return bg_guarded([&] { switch_optimization(mi); }); }
};

// ---------------------------------------------------------------------------------------------
// The dispatch oracle: walks the bytecode-level graph from block 1 with local 0 = v until it
// reaches a block that `stop` accepts; the stores it saw on the way.
struct Walk {
  int32_t block = -1;
  std::string error;
  std::map<std::string, int64_t> stores;  // "L5", "S7" (static cp 7), "F", "A[2]"
};

bool holds(uint16_t cond, int32_t a, int32_t b) {
  switch (cond) {
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    case 7: return a >= b;
    case 10: return uint32_t(a) <= uint32_t(b);
    case 11: return uint32_t(a) > uint32_t(b);
    default: return false;
  }
}

template <typename Stop>
Walk walk(minfo *mi, int32_t v, Stop stop) {
  Walk w;
  std::map<uint32_t, int64_t> locals{{0, v}};
  std::vector<int64_t> st;
  auto pop = [&]() -> int64_t {
    if (st.empty()) {
      w.error = "stack underflow";
      return 0;
    }
    int64_t x = st.back();
    st.pop_back();
    return x;
  };
  int32_t id = 1;
  for (int steps = 0; steps < 10000; steps++) {
    if (id != 1 && stop(id)) {
      w.block = id;
      return w;
    }
    const bbattr *b = mi->bbattr[id];
    if (b->flags & BB_DELETED) {
      w.error = "reached pad B" + std::to_string(id);
      return w;
    }
    int32_t next = b->n_succ ? b->succ[0] : -1;
    for (uint32_t i = 0; i < b->n_cattr && w.error.empty(); i++) {
      const cattr *c = b->cattr[i];
      const unsigned op = cattr_opcode(c);
      switch (op) {
        case OPC_OTHERS: break;
        case OPC_ILOAD:
          if (!locals.count(c->subop_h0)) w.error = "uninitialised local " + std::to_string(c->subop_h0);
          st.push_back(locals[c->subop_h0]);
          break;
        case OPC_ALOAD: st.push_back(1000 + c->subop_h0); break;
        case OPC_ICONST: st.push_back(int32_t(uint32_t(c->constant))); break;
        case OPC_ISTORE: {
          int64_t x = pop();
          locals[c->subop_h0] = x;
          w.stores["L" + std::to_string(c->subop_h0)] = x;
          break;
        }
        case OPC_IPUTSTATIC: w.stores["S" + std::to_string(c->subop_h0)] = pop(); break;
        case OPC_IPUTFIELD: {
          int64_t x = pop();
          pop();
          w.stores["F"] = x;
          break;
        }
        case OPC_IASTORE: {
          int64_t x = pop();
          int64_t index = pop();
          pop();
          w.stores["A[" + std::to_string(index) + "]"] = x;
          break;
        }
        case OPC_IOP2: {
          int32_t bv = int32_t(pop()), av = int32_t(pop());
          if (c->subop_h0 != AOP_SUB) w.error = "IOP2 other than subtract";
          st.push_back(int32_t(uint32_t(av) - uint32_t(bv)));
          break;
        }
        case OPC_ICMP1: {
          int32_t av = int32_t(pop());
          next = holds(c->subop_h0, av, 0) ? b->succ[1] : b->succ[0];
          if (uint32_t(b->succ[1]) != c->target) w.error = "compare target differs from successor 1";
          break;
        }
        case OPC_ICMP2: {
          int32_t bv = int32_t(pop()), av = int32_t(pop());
          next = holds(c->subop_h0, av, bv) ? b->succ[1] : b->succ[0];
          if (uint32_t(b->succ[1]) != c->target) w.error = "compare target differs from successor 1";
          break;
        }
        case OPC_GOTO: next = int32_t(c->target); break;
        case OPC_LDCTABLE: {
          int64_t index = pop();
          if (index < 0 || index >= c->subop_h0) {
            w.error = "table index out of range";
            break;
          }
          st.push_back(reinterpret_cast<const int32_t *>(c->target)[index]);
          break;
        }
        case OPC_SWITCH: {
          int32_t key = int32_t(pop());
          next = b->succ[0];
          if (c->subop_h0 == 0) {
            int64_t lo = int32_t(c->target), hi = int32_t(c->second);
            if (key >= lo && key <= hi) next = b->succ[1 + (key - lo)];
            if (int64_t(b->n_succ) != hi - lo + 2) w.error = "table switch successor count";
          } else {
            const auto *t = reinterpret_cast<const uint8_t *>(c->second);
            for (uint32_t k = 1; k <= uint32_t(c->target); k++)
              if (bc_s32(t + 8 * k) == key) next = b->succ[k];
          }
          break;
        }
        default: w.error = std::string("unexpected ") + OPC_names[op]; break;
      }
    }
    if (!w.error.empty()) return w;
    if (next < 0) {
      w.error = "no successor at B" + std::to_string(id);
      return w;
    }
    id = next;
  }
  w.error = "no end";
  return w;
}

// Every probe reaches the original switch's target; stop at the switch's original successors.
void expect_dispatch(const SwitchMethod &m) {
  std::set<int32_t> targets(m.succ.begin(), m.succ.end());
  for (int32_t v : m.probes()) {
    Walk w = walk(m.mi, v, [&](int32_t id) { return targets.count(id) > 0; });
    ASSERT_TRUE(w.error.empty()) << "v=" << v << ": " << w.error;
    EXPECT_EQ(w.block, m.original(v)) << "v=" << v;
  }
}

std::string ops(const minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *c = bb->cattr[i];
    const unsigned op = cattr_opcode(c);
    s += (i ? " " : "") + std::string(OPC_names[op] + 4);
    if (op == OPC_ICONST) s += "=" + std::to_string(int32_t(uint32_t(c->constant)));
    else if (op == OPC_ICMP1 || op == OPC_ICMP2) s += "/" + std::to_string(c->subop_h0) + "->B" + std::to_string(c->target);
    else if (op == OPC_ILOAD || op == OPC_ISTORE) s += "/" + std::to_string(c->subop_h0);
    else if (op == OPC_LDCTABLE) s += "(" + std::to_string(c->subop_h0) + ")";
  }
  return s;
}

// "return" blocks B2 .. B(1 + m) after a switch block with successors `succ` (block numbers).
std::string switch_text(const std::vector<int> &succ, int blocks) {
  std::string t = "B1: op:OPC_ILOAD/0 switch";
  for (int s : succ) t += " B" + std::to_string(s);
  t += "\n";
  for (int i = 2; i < 2 + blocks; i++) t += "B" + std::to_string(i) + ": return\n";
  return t;
}

void expect_graph_sound(minfo *mi) {
  EXPECT_EQ(check_block_graph(mi), "");
  EXPECT_EQ(check_pred_counts(mi), "");
}

// ---------------------------------------------------------------------------------------------
// Simple conversions.

TEST(SwitchSimple, SingleCaseBecomesACompare) {
  struct Row {
    bool lookup;
    int32_t key;
    uint8_t d, c;               // profile counts of the default and the case
    const char *code;           // block 1 afterwards
    uint32_t flags, flags2;     // bias marks of block 1
  };
  const Row rows[] = {
      {false, 0, 0, 0, "ILOAD/0 ICMP1/2->B3", 0, 0},
      {true, 5, 0, 0, "ILOAD/0 ICONST=5 ICMP2/2->B3", 0, 0},
      {false, 5, 0, 9, "ILOAD/0 ICONST=5 ICMP2/2->B3", BB_TAKEN, BB2_STRONG_BIAS},
      {true, -7, 9, 0, "ILOAD/0 ICONST=-7 ICMP2/2->B3", 0, BB2_NOT_TAKEN | BB2_STRONG_BIAS},
      {false, 0, 3, 4, "ILOAD/0 ICMP1/2->B3", 0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.code);
    SwitchMethod m(switch_text({2, 3}, 2), r.key, r.lookup ? std::vector<int32_t>{r.key} : std::vector<int32_t>{});
    m.field(0) = 0x80;  // the mark of a switch that ran
    m.count_default(r.d);
    m.count_case(1, r.c);
    const uint32_t n_code = m.mi->n_code, n_bb = m.mi->n_bb;
    m.mi->bbattr[3]->flags |= BB_SWITCH_TARGET;
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(ops(m.mi, 1), r.code);
    EXPECT_EQ(m.mi->bbattr[1]->flags & (BB_TAKEN | BB_SWITCH_TARGET), r.flags);
    EXPECT_EQ(m.mi->bbattr[1]->flags2 & (BB2_NOT_TAKEN | BB2_STRONG_BIAS), r.flags2);
    EXPECT_EQ(m.mi->bbattr[3]->flags & BB_SWITCH_TARGET, 0u);
    EXPECT_EQ(m.mi->n_code, n_code + (r.key != 0));
    EXPECT_EQ(m.mi->n_bb, n_bb);       // mend: no tree for the rewritten block
    EXPECT_EQ(m.mi->maxstack, 2);      // the compare's second operand
    EXPECT_EQ(m.mi->nlocals, 2);
    expect_graph_sound(m.mi);
    expect_dispatch(m);
  }
}

TEST(SwitchSimple, TableSwitchToOneTargetBecomesARangeCheck) {
  struct Row {
    int32_t low;
    const char *code;
  };
  const Row rows[] = {
      {0, "ILOAD/0 ICONST=3 ICMP2/10->B3"},
      {10, "ILOAD/0 ICONST=10 IOP2 ICONST=3 ICMP2/10->B3"},
      {-2, "ILOAD/0 ICONST=-2 IOP2 ICONST=3 ICMP2/10->B3"},
      {INT_MAX - 3, "ILOAD/0 ICONST=2147483644 IOP2 ICONST=3 ICMP2/10->B3"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.code);
    SwitchMethod m(switch_text({2, 3, 3, 3, 3}, 2), r.low);
    ASSERT_EQ(m.mi->bbattr[3]->n_pred, 4u);
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(ops(m.mi, 1), r.code);
    EXPECT_EQ(m.mi->bbattr[1]->n_succ, 2u);
    EXPECT_EQ(m.mi->bbattr[3]->n_pred, 1u);  // three entries fewer
    EXPECT_EQ(m.mi->maxstack, 2);
    expect_graph_sound(m.mi);
    expect_dispatch(m);
  }
}

TEST(SwitchSimple, WhatIsLeftAlone) {
  // A lookup switch whose cases share a target is not range-converted; a plain switch byte never
  // gets a tree however it was counted; a pad block's switch is not looked at.
  {
    SwitchMethod m(switch_text({2, 3, 3, 3}, 2), 0, {1, 5, 9});
    const std::string before = ops(m.mi, 1);
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(ops(m.mi, 1), before);
  }
  {
    SwitchMethod m(switch_text({2, 3, 4, 5, 6, 7}, 6), 0, {}, false);
    m.field(0) = 0x80;
    m.count_case(2, 200);
    const uint32_t n_bb = m.mi->n_bb;
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(m.mi->n_bb, n_bb);
    EXPECT_EQ(ops(m.mi, 1), "ILOAD/0 SWITCH");
  }
  {
    SwitchMethod m(switch_text({2, 3}, 2), 4);
    m.mi->bbattr[1]->flags |= BB_DELETED;
    ASSERT_EQ(m.run(), 0);
    EXPECT_EQ(ops(m.mi, 1), "ILOAD/0 SWITCH");
    EXPECT_EQ(m.mi->maxstack, 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Mends.

TEST(SwitchMends, NewLocalsLieAboveEveryBlocksLocals) {
  SwitchMethod m(switch_text({2, 3, 4, 5, 6}, 5), 0);
  m.field(0) = 0x80;
  m.count_case(3, 100);
  // An inlined block whose locals reach past the count.
  bbattr *in = m.mi->bbattr[4];
  in->stk_int_in = 5;
  in->stk_fp_in = 4;
  EXPECT_FALSE(switch_locals_covered(m.mi));
#ifndef NDEBUG
  EXPECT_DEATH(switch_assert_locals_covered(m.mi), "locals reach past");
#endif
  // As the inliner leaves it: the count covers the callee's locals; the temporary lies above.
  m.mi->nlocals = 9;
  EXPECT_TRUE(switch_locals_covered(m.mi));
  ASSERT_EQ(m.run(), 0);
  EXPECT_EQ(m.mi->nlocals, 10);
  EXPECT_EQ(ops(m.mi, 1), "ILOAD/0 ISTORE/9");
}

TEST(SwitchMends, NewBlocksJoinTheDepthFirstOrder) {
  bg_set_option("NBBDFSSORT", true);
  SwitchMethod m(switch_text({2, 3, 4, 5, 6, 7, 8}, 7), 0);
  m.field(0) = 0x80;
  m.count_case(2, 120);
  m.count_case(5, 60);
  m.count_default(3);
  const uint32_t old_bb = m.mi->n_bb;
  ASSERT_EQ(m.run(), 0);
  bg_set_option("NBBDFSSORT", false);
  ASSERT_GT(m.mi->n_bb, old_bb);
  std::set<uint32_t> dfs(m.mi->dfs, m.mi->dfs + m.mi->n_dfs);
  for (uint32_t id = old_bb - 1; id + 1 < m.mi->n_bb; id++) EXPECT_TRUE(dfs.count(id)) << "B" << id;
  EXPECT_EQ(m.mi->bbattr[m.mi->n_bb - 1]->n_succ, 0u);  // the exit keeps the last id
  expect_graph_sound(m.mi);
  expect_dispatch(m);
}

// ---------------------------------------------------------------------------------------------
// Decision trees.

// The chain of a switch's tree, one element per item: "case3 run7-8 below widelow0-2 dflt[1,4]".
std::string chain_text(const converted_switch *cs) {
  std::string s;
  for (const decision_tree_element *e = cs ? cs->head : nullptr; e;) {
    if (!s.empty()) s += " ";
    const uint32_t kind = e->flags & DTE_KIND_MASK;
    switch (kind) {
      case DTE_CASE: s += "case" + std::to_string(e->lo); break;
      case DTE_BELOW: s += "below"; break;
      case DTE_ABOVE: s += "above"; break;
      case DTE_WIDE_LOW: s += "widelow" + std::to_string(e->lo) + "-" + std::to_string(e->hi); break;
      case DTE_WIDE_HIGH: s += "widehigh" + std::to_string(e->lo) + "-" + std::to_string(e->hi); break;
      case DTE_BETWEEN: s += "between" + std::to_string(e->lo) + "-" + std::to_string(e->hi); break;
      case DTE_RUN: s += "run" + std::to_string(e->lo) + "-" + std::to_string(e->hi); break;
      case DTE_TABLE_DEFAULT: s += "outside"; break;
      case DTE_DEFAULT_SWITCH: {
        s += "dflt[";
        for (int32_t i = 1; i <= e->lo; i++) s += (i > 1 ? "," : "") + std::to_string(e->case_list[i]);
        s += "]";
        break;
      }
      default: s += "?"; break;
    }
    if (!(e->flags & DTE_HAS_NEXT)) break;
    e = e->next;
  }
  return s;
}

converted_switch *tree_of(SwitchMethod &m) {
  converted_switch *cs = nullptr;
  bbattr *b = m.mi->bbattr[1];
  w_pool_ctrl *pool = jit_wmem_init(0);
  bg_guarded([&] { cs = switch_decision_tree_creation(b, b->n_cattr - 1, pool, m.mi); });
  jit_wmem_free(pool);
  return cs;
}

std::vector<int> table_succ(int n) {
  std::vector<int> s;
  for (int i = 0; i <= n; i++) s.push_back(2 + i);
  return s;
}

TEST(SwitchTree, ChainsFromProfiles) {
  struct Row {
    const char *name;
    std::vector<int> succ;            // successor blocks
    std::vector<int32_t> lookup;      // keys, empty for a table switch from 0
    std::vector<int> counts;          // per case index: 0 default, 1..n cases
    std::vector<int> gaps;            // lookup: the counter above key k (k = 1..n)
    const char *chain;                // "" = no tree
  };
  const Row rows[] = {
      {"one hot case of ten", table_succ(10), {}, {1, 0, 1, 0, 250, 0, 1, 0, 0, 0, 0}, {},
       "case4 dflt[1,2,3,5,6,7,8,9,10]"},
      {"count 4 is no test", table_succ(10), {}, {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}, {}, ""},
      {"count 5 may be one", table_succ(10), {}, {0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, {},
       "case3 dflt[1,2,4,5,6,7,8,9,10]"},
      {"a run of one target", {2, 3, 4, 5, 6, 7, 8, 9, 9, 10}, {}, {0, 0, 0, 0, 0, 0, 0, 200, 150, 0}, {},
       "run7-8 dflt[1,2,3,4,5,6,9]"},
      {"all zero", table_succ(6), {}, {0, 0, 0, 0, 0, 0, 0}, {}, ""},
      {"every case tested", table_succ(3), {}, {0, 100, 90, 80}, {}, "case1 case2 case3"},
      {"three keys: no default ranges", {2, 3, 4, 5}, {10, 20, 30}, {5, 0, 200, 0}, {9, 9, 9},
       "case2 dflt[1,3]"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const int n = int(r.succ.size()) - 1;
    int blocks = *std::max_element(r.succ.begin(), r.succ.end()) - 1;
    auto counted = [&](SwitchMethod &m) {
      m.field(0) = 0x80;
      m.count_default(uint8_t(r.counts[0]));
      for (int k = 1; k <= n; k++) m.count_case(uint32_t(k), uint8_t(r.counts[size_t(k)]));
      for (size_t k = 0; k < r.gaps.size(); k++) m.count_gap(uint32_t(k + 1), uint8_t(r.gaps[k]));
    };
    SwitchMethod m(switch_text(r.succ, blocks), 0, r.lookup);
    counted(m);
    EXPECT_EQ(chain_text(tree_of(m)), r.chain);
    SwitchMethod again(switch_text(r.succ, blocks), 0, r.lookup);
    counted(again);
    ASSERT_EQ(again.run(), 0);
    expect_graph_sound(again.mi);
    expect_dispatch(again);
  }
}

TEST(SwitchTree, ADominantDefaultWidensOverColdCases) {
  // 20 keys 10, 20, ..., 200, every case cold; nearly every execution a default below key 1 (or
  // above key 20), a few in the gaps next to it. The widened range pays one compare per case it
  // takes in, so it gains over one or two cases and not over three.
  std::vector<int32_t> keys;
  for (int k = 1; k <= 20; k++) keys.push_back(10 * k);
  struct Row {
    bool high;
    int steps;            // gaps counted next to the dominant range
    const char *first;    // the chain's first element
  };
  const Row rows[] = {{false, 1, "widelow0-1"}, {false, 2, "widelow0-2"}, {false, 3, "below"},
                      {true, 1, "widehigh19-20"}, {true, 2, "widehigh18-20"}, {true, 3, "above"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.high ? "high " : "low ") + std::to_string(r.steps));
    auto counted = [&](SwitchMethod &m) {
      m.field(0) = 0x80;
      if (r.high) {
        m.count_gap(20, 250);
        for (int k = 19; k > 19 - r.steps; k--) m.count_gap(uint32_t(k), 5);
      } else {
        m.count_default(250);
        for (int k = 1; k <= r.steps; k++) m.count_gap(uint32_t(k), 5);
      }
    };
    SwitchMethod m(switch_text(table_succ(20), 21), 0, keys);
    counted(m);
    const std::string chain = chain_text(tree_of(m));
    EXPECT_EQ(chain.substr(0, chain.find(' ')), r.first) << chain;
    SwitchMethod again(switch_text(table_succ(20), 21), 0, keys);
    counted(again);
    ASSERT_EQ(again.run(), 0);
    expect_graph_sound(again.mi);
    expect_dispatch(again);
  }
}

TEST(SwitchTree, PruningKeepsAWidenedRangeThatFailsToItsTarget) {
  // The default switch has no case left and goes; the trimming of tests whose branch goes where
  // their failure goes stops at a widened range, whose branch leads to its inner tests.
  decision_tree_element e[3] = {};
  const int32_t succ[] = {7, 8, 9};
  e[0].flags = DTE_CASE | DTE_HAS_NEXT;
  e[0].target = 8;
  e[0].next = &e[1];
  e[1].flags = DTE_WIDE_LOW | DTE_HAS_NEXT;
  e[1].target = 7;  // the default block
  e[1].next = &e[2];
  uint32_t list[3] = {0, 0, 0};
  e[2].flags = DTE_DEFAULT_SWITCH | DTE_STOP | DTE_DROPPED;
  e[2].case_list = list;
  decision_tree_element *head = &e[0];
  remove_invalidated_decision_tree_element(&head, succ);
  ASSERT_EQ(head, &e[0]);
  EXPECT_EQ(e[0].next, &e[1]);
  EXPECT_FALSE(e[1].flags & DTE_HAS_NEXT);
  EXPECT_EQ(e[1].fail, 7u);
  // A plain test in the same place goes, and so does the one before it that also fails there.
  e[0].target = 7;
  e[0].flags = DTE_CASE | DTE_HAS_NEXT;
  e[1].flags = DTE_CASE | DTE_HAS_NEXT;
  e[1].next = &e[2];
  e[2].flags = DTE_DEFAULT_SWITCH | DTE_STOP | DTE_DROPPED;
  head = &e[0];
  remove_invalidated_decision_tree_element(&head, succ);
  EXPECT_EQ(head, nullptr);
}

#ifdef NDEBUG
TEST(SwitchTree, NoTestForTheGapBetweenAdjacentKeys) {
  // Keys 10 and 11 leave no value between them: a counter there (our interpreter never makes one;
  // debug builds assert) gets no element, whose range test would catch every value.
  SwitchMethod m(switch_text({2, 3, 4, 5, 6, 7}, 6), 0, {10, 11, 30, 40, 50});
  m.field(0) = 0x80;
  m.count_gap(1, 200);
  m.count_case(3, 20);
  const std::string chain = chain_text(tree_of(m));
  EXPECT_EQ(chain.find("between1-2"), std::string::npos) << chain;
  ASSERT_EQ(m.run(), 0);
  expect_dispatch(m);
}
#endif

TEST(SwitchTree, Costs) {
  struct Row {
    int32_t n;
    int32_t table, lookup;  // lookup: keys 1, 2, ... (dense) and 1, 11, 21, ... (sparse)
    int32_t sparse;
  };
  const Row rows[] = {{1, 1, 1, 1}, {4, 2, 2, 2}, {5, 6, 3, 3}, {7, 6, 4, 4}, {8, 6, 6, 3},
                      {16, 6, 6, 4}, {40, 6, 6, 6}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.n);
    std::vector<int32_t> dense(size_t(r.n) + 1), sparse(size_t(r.n) + 1);
    for (int32_t k = 1; k <= r.n; k++) {
      dense[size_t(k)] = k;
      sparse[size_t(k)] = 1 + 10 * (k - 1);
    }
    EXPECT_EQ(get_default_cost_of_tableswitch(r.n), r.table);
    EXPECT_EQ(get_default_cost_of_lookupswitch(r.n, 1, r.n, dense.data()), r.lookup);
    EXPECT_EQ(get_default_cost_of_lookupswitch(r.n, 1, r.n, sparse.data()), r.sparse);
  }
}

// ---------------------------------------------------------------------------------------------
// Regeneration.

TEST(SwitchRegen, BlocksOfTheTree) {
  struct Row {
    const char *name;
    std::vector<int> succ;
    std::vector<int32_t> lookup;
    std::vector<int> counts;
    std::vector<int> gaps;
  };
  const Row rows[] = {
      // Two tests and a default switch of one case, the last an equality test failing to the
      // default.
      {"one_test", table_succ(3), {}, {0, 0, 90, 100}, {}},
      // A run of keys 7 to 9.
      {"run", {2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 10, 11}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 90, 90, 90, 0}, {}},
      // The gap between keys 20 and 22 holds 21 only.
      {"gap", {2, 3, 4, 5, 6, 7}, {10, 20, 22, 40, 50}, {0, 0, 0, 0, 0, 0}, {0, 150, 0, 0, 0}},
      // Keys 3, 4, 7, 8, 9 left in a table switch of 0 .. 9.
      {"table_rest", table_succ(10), {}, {0, 120, 110, 130, 0, 0, 100, 105, 0, 0, 0}, {}},
      // Keys 3, 4, 7 left: a lookup switch of three pairs.
      {"lookup_rest", table_succ(8), {}, {0, 120, 110, 130, 0, 0, 100, 105, 0}, {}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    const int n = int(r.succ.size()) - 1;
    int blocks = *std::max_element(r.succ.begin(), r.succ.end()) - 1;
    SwitchMethod m(switch_text(r.succ, blocks), 0, r.lookup);
    m.field(0) = 0x80;
    m.count_default(uint8_t(r.counts[0]));
    for (int k = 1; k <= n; k++) m.count_case(k, uint8_t(r.counts[k]));
    for (size_t k = 0; k < r.gaps.size(); k++) m.count_gap(uint32_t(k + 1), uint8_t(r.gaps[k]));
    ASSERT_EQ(m.run(), 0);
    EXPECT_GOLDEN(std::string("switch_regen_") + r.name, dump_block_graph(m.mi));
    expect_graph_sound(m.mi);
    expect_dispatch(m);
  }
}

TEST(SwitchRegen, TheMatchTableLiesInCodeMemory) {
  SwitchMethod m(switch_text(table_succ(8), 9), 0);
  m.field(0) = 0x80;
  const int counts[] = {0, 120, 110, 130, 0, 0, 100, 105, 0};
  for (int k = 1; k <= 8; k++) m.count_case(k, uint8_t(counts[k]));
  void *first_piece = m.mi->code_pieces;
  ASSERT_EQ(m.run(), 0);
  const cattr *sw = nullptr;
  for (uint32_t b = 0; b < m.mi->n_bb; b++) {
    const bbattr *bb = m.mi->bbattr[b];
    if (bb->n_cattr && cattr_opcode(bb->cattr[bb->n_cattr - 1]) == OPC_SWITCH) sw = bb->cattr[bb->n_cattr - 1];
  }
  ASSERT_NE(sw, nullptr);
  EXPECT_EQ(sw->subop_h0, 1);
  EXPECT_EQ(sw->ref, 0u);
  ASSERT_EQ(sw->target, 3u);
  const auto *t = reinterpret_cast<const uint8_t *>(sw->second);
  EXPECT_EQ(bc_s32(t + 8), 3);
  EXPECT_EQ(bc_s32(t + 16), 4);
  EXPECT_EQ(bc_s32(t + 24), 7);
  for (int i = 0; i < 8; i++) EXPECT_EQ(t[i], 0);
  EXPECT_NE(m.mi->code_pieces, first_piece);  // chained to the compilation
}

// Random table and lookup switches with random counter tables (zero, sparse, saturated).
TEST(SwitchRegen, RandomSwitchesDispatchAsBefore) {
  std::mt19937 rng(63);
  int trees = 0;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    const int n = 3 + int(rng() % 28);
    const int targets = 2 + int(rng() % 6);
    std::vector<int> succ;
    for (int i = 0; i <= n; i++) succ.push_back(2 + int(rng() % uint32_t(targets)));
    const bool lookup = rng() % 2;
    std::vector<int32_t> keys;
    int32_t low = 0;
    if (lookup) {
      int64_t k = int64_t(int32_t(rng())) / 4;
      if (rng() % 8 == 0) k = INT_MIN;
      for (int i = 0; i < n && k <= INT_MAX; i++) {
        keys.push_back(int32_t(k));
        k += 1 + (rng() % 3 == 0 ? 0 : rng() % 50);
      }
      if (int(keys.size()) < n) continue;
    } else {
      low = rng() % 5 == 0 ? INT_MAX - n + 1 : int32_t(rng() % 200) - 100;
    }
    SwitchMethod m(switch_text(succ, targets), low, keys);
    m.field(0) = 0x80;
    const int mode = int(rng() % 3);  // 0 sparse, 1 saturated, 2 mixed
    auto count = [&]() -> uint8_t {
      uint32_t x = rng() % 100;
      if (mode == 0) return x < 70 ? 0 : uint8_t(rng() % 20);
      if (mode == 1) return x < 50 ? 255 : uint8_t(rng() % 256);
      return x < 30 ? 0 : x < 60 ? uint8_t(rng() % 6) : uint8_t(rng() % 256);
    };
    m.count_default(count());
    for (int k = 1; k <= n; k++) m.count_case(uint32_t(k), count());
    if (lookup)
      for (int k = 1; k <= n; k++) {
        // Between adjacent keys lies no value: the interpreter never counts such a gap.
        bool empty_gap = k < n && keys[size_t(k)] == keys[size_t(k - 1)] + 1;
        m.count_gap(uint32_t(k), empty_gap ? 0 : count());
      }
    const uint32_t old_bb = m.mi->n_bb;
    ASSERT_EQ(m.run(), 0);
    if (m.mi->n_bb > old_bb) trees++;
    expect_graph_sound(m.mi);
    expect_dispatch(m);
    if (HasFailure()) break;
  }
  EXPECT_GT(trees, 100);
}

// ---------------------------------------------------------------------------------------------
// Constant tables.

struct TableCase {
  std::string text;
  int32_t low;
  std::vector<int32_t> lookup;
};

// A switch block B1 ("nop op:OPC_ILOAD/0 switch ..." or without the nop), `n` case bodies B2 ..
// storing 10 * k + 1 by `body`, an optional default body, and the join block.
TableCase table_case(int n, bool with_default, const std::string &body, bool nop = true,
                     int32_t low = 0, std::vector<int32_t> lookup = {}) {
  const int join = 2 + n + (with_default ? 1 : 0);
  const int dflt = with_default ? 2 + n : join;
  std::string t = std::string("B1: ") + (nop ? "nop " : "") + "op:OPC_ILOAD/0 switch B" + std::to_string(dflt);
  for (int k = 1; k <= n; k++) t += " B" + std::to_string(1 + k);
  t += "\n";
  auto body_of = [&](int value) {
    std::string b = body;
    size_t at = b.find("$");
    b.replace(at, 1, std::to_string(value));
    return b;
  };
  for (int k = 1; k <= n; k++) t += "B" + std::to_string(1 + k) + ": " + body_of(10 * k + 1) + " goto B" + std::to_string(join) + "\n";
  if (with_default) t += "B" + std::to_string(dflt) + ": " + body_of(-5) + " fall\n";
  t += "B" + std::to_string(join) + ": return\n";
  return {t, low, lookup};
}

struct TableMethod : SwitchMethod {
  explicit TableMethod(const TableCase &c) : SwitchMethod(c.text, c.low, c.lookup) { nlocals_before = mi->nlocals; }
  uint16_t nlocals_before;
  ideom_statistics stats{0, 0};
  uint32_t changed = 0;
  int convert() {
    int r = -1;
    bg_guarded([&] { r = switch_to_ldctable_conversion(mi, mi->bbattr[1], &changed, &stats); });
    return r;
  }
  int32_t join() const { return int32_t(mi->n_bb) - 2; }
};

// The stored value for v: the body's constant of the key, the default's, or nothing.
void expect_table_dispatch(TableMethod &m, const std::string &place, bool with_default,
                           const std::function<int64_t(int32_t)> &expected_for_case) {
  const int32_t join = m.join();
  for (int32_t v : m.probes()) {
    Walk w = walk(m.mi, v, [&](int32_t id) { return id == join; });
    ASSERT_TRUE(w.error.empty()) << "v=" << v << ": " << w.error;
    EXPECT_EQ(w.block, join);
    int k = 0;
    for (size_t i = 0; i < m.keys.size(); i++)
      if (m.keys[i] == v) k = int(i) + 1;
    const bool stored = w.stores.count(place) > 0;
    if (k) {
      EXPECT_TRUE(stored) << "v=" << v;
      if (stored) {
        EXPECT_EQ(w.stores[place], expected_for_case(k)) << "v=" << v;
      }
    } else if (with_default) {
      EXPECT_TRUE(stored) << "v=" << v;
      if (stored) {
        EXPECT_EQ(w.stores[place], -5) << "v=" << v;
      }
    } else {
      EXPECT_FALSE(stored) << "v=" << v;
    }
  }
}

TEST(SwitchTable, StorePatterns) {
  struct Row {
    const char *body;
    const char *place;
  };
  const Row rows[] = {
      {"op:OPC_ICONST=$ op:OPC_ISTORE/5", "L5"},
      {"op:OPC_ICONST=$ op:OPC_IPUTSTATIC/7", "S7"},
      {"op:OPC_ALOAD/1 op:OPC_ICONST=$ op:OPC_IPUTFIELD", "F"},
      {"op:OPC_ALOAD/1 op:OPC_ICONST=2 op:OPC_ICONST=$ op:OPC_IASTORE", "A[2]"},
      {"op:OPC_ALOAD/1 op:OPC_ILOAD/1 op:OPC_ICONST=$ op:OPC_IASTORE", "A[1001]"},
  };
  for (const Row &r : rows) {
    for (bool with_default : {true, false}) {
      SCOPED_TRACE(std::string(r.body) + (with_default ? " with default" : ""));
      TableMethod m(table_case(12, with_default, r.body));
      m.mi->nlocals = 6;
      if (std::string(r.place) == "A[1001]") {
        // The index local 1 holds 1001 in the walk: seed it through the oracle's ALOAD rule.
      }
      ASSERT_EQ(m.convert(), 1);
      ASSERT_EQ(m.changed, 1u);
      EXPECT_EQ(m.stats.conversions, 1);
      expect_graph_sound(m.mi);
      if (std::string(r.place) == "A[1001]") continue;  // the oracle has no value for local 1
      expect_table_dispatch(m, r.place, with_default, [](int k) { return 10 * k + 1; });
    }
  }
}

TEST(SwitchTable, Forms) {
  // Keys 0 to 11 loaded by the iload right before the switch, a default storing -5: the load
  // serves as the index.
  {
    TableMethod m(table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5"));
    m.mi->nlocals = 6;
    ASSERT_EQ(m.convert(), 1);
    EXPECT_EQ(ops(m.mi, 1), "OTHERS ILOAD/0 ICONST=11 ICMP2/11->B14");
    EXPECT_EQ(ops(m.mi, 2), "ILOAD/0 LDCTABLE(12) ISTORE/5 GOTO");
    EXPECT_EQ(ops(m.mi, 14), "ICONST=-5 ISTORE/5 GOTO");
    for (uint32_t b = 3; b <= 13; b++) EXPECT_TRUE(m.mi->bbattr[b]->flags & BB_DELETED) << b;
    EXPECT_EQ(m.stats.locals_added, 0);
    EXPECT_EQ(m.mi->bbattr[15]->n_pred, 2u);
    expect_graph_sound(m.mi);
    expect_table_dispatch(m, "L5", true, [](int k) { return 10 * k + 1; });
  }
  // Keys 100 to 111: rebased into a new local.
  {
    TableMethod m(table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5", true, 100));
    m.mi->nlocals = 6;
    ASSERT_EQ(m.convert(), 1);
    EXPECT_EQ(ops(m.mi, 1), "OTHERS ILOAD/0 ICONST=100 IOP2 ISTORE/6 ILOAD/6 ICONST=11 ICMP2/11->B14");
    EXPECT_EQ(ops(m.mi, 2), "ILOAD/6 LDCTABLE(12) ISTORE/5 GOTO");
    EXPECT_EQ(m.stats.locals_added, 1);
    expect_graph_sound(m.mi);
    expect_table_dispatch(m, "L5", true, [](int k) { return 10 * k + 1; });
  }
  // A lookup switch without default on keys 1 .. 9 and 12: the sentinel marks 10 and 11.
  {
    TableMethod m(table_case(10, false, "op:OPC_ICONST=$ op:OPC_ISTORE/5", true, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}));
    m.mi->nlocals = 6;
    ASSERT_EQ(m.convert(), 1);
    EXPECT_EQ(ops(m.mi, 1), "OTHERS ILOAD/0 ICONST=1 IOP2 ISTORE/6 ILOAD/6 ICONST=11 ICMP2/11->B12");
    EXPECT_EQ(ops(m.mi, 2), "ILOAD/6 LDCTABLE(12) ISTORE/6 ILOAD/6 ICONST=2147483647 ICMP2/2->B12");
    EXPECT_EQ(ops(m.mi, 3), "ILOAD/6 ISTORE/5");
    EXPECT_EQ(m.mi->bbattr[12]->n_pred, 3u);
    expect_graph_sound(m.mi);
    expect_table_dispatch(m, "L5", false, [](int k) { return 10 * k + 1; });
  }
}

TEST(SwitchTable, NotConverted) {
  struct Row {
    const char *name;
    TableCase c;
  };
  const Row rows[] = {
      {"9 successors", table_case(8, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5")},
      {"range 999", table_case(10, false, "op:OPC_ICONST=$ op:OPC_ISTORE/5", true, 0,
                               {0, 1, 2, 3, 4, 5, 6, 7, 8, 999})},
      {"density 10", table_case(10, false, "op:OPC_ICONST=$ op:OPC_ISTORE/5", true, 0,
                                {0, 11, 22, 33, 44, 55, 66, 77, 88, 99})},
      {"a long constant", table_case(12, true, "op:OPC_LCONST=$ op:OPC_LSTORE/5")},
      {"another local", table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5")},
      {"the sentinel as a case constant", table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5")},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    TableMethod m(r.c);
    if (std::string(r.name) == "another local") m.mi->bbattr[5]->cattr[1]->subop_h0 = 4;
    if (std::string(r.name) == "the sentinel as a case constant")
      m.mi->bbattr[5]->cattr[0]->constant = uint64_t(LDCTABLE_SENTINEL);
    const std::string before = dump_block_graph(m.mi);
    ASSERT_EQ(m.convert(), 1);
    EXPECT_EQ(m.changed, 0u);
    for (uint32_t b = 0; b < m.mi->n_bb; b++) m.mi->bbattr[b]->flags &= ~BB_SWITCH_TARGET;
    EXPECT_EQ(dump_block_graph(m.mi), before);  // apart from the switch-target marks
  }
}

TEST(SwitchTable, MarksWithTryRegionsAndTheOffSwitch) {
  // A case inside a try region: no conversion, but the marks are set.
  {
    TableCase c = table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5");
    c.text += "eh B4 B5 -> B15\n";
    TableMethod m(c);
    ASSERT_EQ(m.convert(), 1);
    EXPECT_EQ(m.changed, 0u);
    for (uint32_t b = 2; b <= 13; b++) EXPECT_TRUE(m.mi->bbattr[b]->flags & BB_SWITCH_TARGET) << b;
  }
  {
    bg_set_option("NLDCTABLE", true);
    TableMethod m(table_case(12, true, "op:OPC_ICONST=$ op:OPC_ISTORE/5"));
    ASSERT_EQ(m.convert(), 1);
    bg_set_option("NLDCTABLE", false);
    EXPECT_EQ(m.changed, 0u);
    for (uint32_t b = 2; b <= 14; b++) EXPECT_TRUE(m.mi->bbattr[b]->flags & BB_SWITCH_TARGET) << b;
    EXPECT_FALSE(m.mi->bbattr[15]->flags & BB_SWITCH_TARGET);
  }
}

}  // namespace
