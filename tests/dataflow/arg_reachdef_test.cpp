// Reaching definitions of the outgoing-argument slots: random programs with calls of 9-14 slots
// against the reference reaching-definition solver, the edge cases and refusals in one table, the
// handler-entry pseudo-definition through the code generator's eval_args, and the chain helpers.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/parameters.h"
#include "dataflow.h"
#include "dataflow/arg_reachdef.h"
#include "dataflow/duchain.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/chain_ref.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"
#include "support/quad_random.h"
#include "support/quad_text.h"

namespace {

bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
bool is_arg_copy(unsigned op) {
  return (op >= OPC_IARGCOPY && op <= OPC_DARGCOPY) || op == OPC_AARGCOPY;
}
bool is_arg_call(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_VINVOKE; }
bool is_slot(uint16_t kind) { return quad_kind_form(kind) == QF_ARG; }
std::string pos_text(uint32_t p) {
  return (p >> 16) == 0 ? "entry." + std::to_string(p & 0xffff)
                        : "B" + std::to_string(p >> 16) + "." + std::to_string(p & 0xffff);
}

// A chain as text: "-" empty, "inline P", "list P P ..".
std::string chain_text(uint16_t kind, uint64_t word) {
  if (word == 0) return "-";
  if (kind & OPND_INLINE_CHAIN) return "inline " + pos_text(uint32_t(word >> 32));
  std::string s = "list";
  for (const VARREF *n = reinterpret_cast<const VARREF *>(word); n; n = n->next) s += " " + pos_text(n->position);
  return s;
}
std::string expected_text(const std::set<uint32_t> &ps, bool always_list) {
  if (ps.empty()) return "-";
  if (ps.size() == 1 && !always_list) return "inline " + pos_text(*ps.begin());
  std::string s = "list";
  for (uint32_t p : ps) s += " " + pos_text(p);
  return s;
}

template <typename Fn>
void for_each_quad(minfo *mi, Fn fn) {
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (!(bb->cattr[i]->oflags & OF_REMOVED)) fn(b, i, bb->cattr[i]);
  }
}

// The chains the pass writes, one line per copy destination and per argument-slot node of a call.
std::string arg_chains(minfo *mi) {
  std::string out;
  for_each_quad(mi, [&](uint32_t b, uint32_t i, cattr *q) {
    const std::string at = pos_text(b << 16 | i);
    if (is_arg_copy(cattr_opcode(q)) && is_slot(q->slot[0].kind))
      out += at + " d " + chain_text(q->slot[0].kind, q->slot[0].value) + "\n";
    if (is_arg_call(cattr_opcode(q)) && (q->oflags & OF_NSRC_MASK) == 3)
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next)
        if (is_slot(n->kind))
          out += at + " n" + std::to_string(n->value & 0xff) + " " + chain_text(n->kind, n->value64) + "\n";
  });
  return out;
}

// Every chain word that is neither a copy's DU chain nor a call node's UD chain: "" when all are 0.
std::string other_chains(minfo *mi) {
  std::string out;
  for_each_quad(mi, [&](uint32_t b, uint32_t i, cattr *q) {
    const std::string at = pos_text(b << 16 | i);
    const bool copy = is_arg_copy(cattr_opcode(q)) && is_slot(q->slot[0].kind);
    if (!copy && q->slot[0].value) out += at + " d\n";
    switch (q->oflags & OF_NSRC_MASK) {
      case 3:
        for (oprand_node *n = quad_oprand_head(q); n; n = n->next)
          if (n->value64 && !(is_arg_call(cattr_opcode(q)) && is_slot(n->kind))) out += at + " node\n";
        break;
      case 2:
        if (q->slot[2].value) out += at + " s2\n";
        [[fallthrough]];
      case 1:
        if (q->slot[1].value) out += at + " s1\n";
        break;
      default:
        break;
    }
  });
  return out;
}

// What the pass must write, from the reference solver's chains (run first): a call node's UD
// chain is the reference's, always a list, or the handler-entry pseudo-definition when nothing
// reaches it in a handler entry; a copy's DU chain is the reference's restricted to the calls
// OPC_IINVOKE .. OPC_VINVOKE.
std::string expected_from_reference(minfo *mi) {
  ref_reachdef(mi);
  auto positions = [](uint16_t kind, uint64_t word) {
    std::set<uint32_t> s;
    if (word == 0) return s;
    if (kind & OPND_INLINE_CHAIN) s.insert(uint32_t(word >> 32));
    else
      for (const VARREF *n = reinterpret_cast<const VARREF *>(word); n; n = n->next) s.insert(n->position);
    return s;
  };
  std::string out;
  for_each_quad(mi, [&](uint32_t b, uint32_t i, cattr *q) {
    const std::string at = pos_text(b << 16 | i);
    if (is_arg_copy(cattr_opcode(q)) && is_slot(q->slot[0].kind)) {
      std::set<uint32_t> uses;
      for (uint32_t u : positions(q->slot[0].kind, q->slot[0].value))
        if (is_arg_call(cattr_opcode(qt_at(mi, u >> 16, u & 0xffff)))) uses.insert(u);
      out += at + " d " + expected_text(uses, false) + "\n";
    }
    if (is_arg_call(cattr_opcode(q)) && (q->oflags & OF_NSRC_MASK) == 3)
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next) {
        if (!is_slot(n->kind)) continue;
        std::set<uint32_t> defs = positions(n->kind, n->value64);
        if (defs.empty() && (mi->bbattr[b]->flags & BB_FROM_HANDLER)) defs.insert(0xfffe);
        out += at + " n" + std::to_string(n->value & 0xff) + " " + expected_text(defs, true) + "\n";
      }
  });
  return out;
}

dfinfo *new_df(minfo *mi) { return ref_new_dfinfo(mi, 0x10000); }

// ---------------------------------------------------------------------------------------------
// Random programs: the random quadruples of tests/support with calls of 9-14 slots (each argument
// copy in front of its call, the high slot of a long or double a NOP), calls whose first copies
// lie in a predecessor block, stray copies, OPC_ANYINVOKE calls with argument nodes, and removed
// copies and calls, over graphs with loops, try ranges, subroutines and pads.

struct CallMaker {
  minfo *mi;
  RefRng rng;
  int width;

  std::string reg(char t) { return std::string(1, t) + ":r" + std::to_string(rng.below(uint32_t(width))); }
  cattr *quad(const std::string &line, bool may_remove = true) {
    cattr *c = qt_quad(mi, line);
    if (may_remove && rng.percent(5)) c->oflags |= OF_REMOVED;
    return c;
  }
  // The copies (last argument first) and the call of n words; `split` of the copies go to
  // `before` (a predecessor's code), the rest and the call to `here`.
  void call(std::vector<cattr *> &before, std::vector<cattr *> &here, int n, bool split,
            const char *opcode = "VINVOKE/1") {
    struct Arg { char t; int cls; };
    std::vector<Arg> args(size_t(n), Arg{0, 0});
    int ints = 0, fps = 0;
    for (int k = 0; k < n; k++) {
      static const char kTypes[] = "ilfda";
      char t = kTypes[rng.below(5)];
      if ((t == 'l' || t == 'd') && k + 1 == n) t = 'i';
      args[size_t(k)] = {t, (t == 'f' || t == 'd') ? fps++ : ints++};
      if (t == 'l' || t == 'd') args[size_t(++k)] = {'h', 0};
    }
    std::vector<cattr *> seq;
    for (int k = n - 1; k >= 0; k--) {
      const Arg &a = args[size_t(k)];
      if (a.t == 'h') {
        seq.push_back(quad("nop", false));
        continue;
      }
      static const std::map<char, std::string> kCopy = {
          {'i', "IARGCOPY"}, {'l', "LARGCOPY"}, {'f', "FARGCOPY"}, {'d', "DARGCOPY"}, {'a', "AARGCOPY"}};
      // Some arguments passed in registers have no copy of their own: they read what other calls'
      // copies and stray copies left, through the joins. Every argument passed in memory has its
      // copy, which stays.
      if (a.cls < 7 && rng.percent(30)) continue;
      seq.push_back(quad(kCopy.at(a.t) + " " + a.t + ":arg(" + std::to_string(a.cls) + "," + std::to_string(k) +
                             ") " + reg(a.t),
                         false));
    }
    std::string nodes;
    for (int k = 0; k < n; k++) {
      const Arg &a = args[size_t(k)];
      if (a.t == 'h') continue;
      nodes += std::string(nodes.empty() ? "" : " ") + a.t + ":arg(" + std::to_string(a.cls) + "," +
               std::to_string(k) + ")";
    }
    seq.push_back(quad(std::string(opcode) + " o3 - [" + nodes + "]"));
    const size_t cut = split ? rng.below(uint32_t(seq.size())) : 0;
    before.insert(before.end(), seq.begin(), seq.begin() + long(cut));
    here.insert(here.end(), seq.begin() + long(cut), seq.end());
  }
  cattr *stray_copy(int n_outargs) {
    const int k = int(rng.below(uint32_t(n_outargs)));
    return quad("IARGCOPY i:arg(" + std::to_string(k) + "," + std::to_string(k) + ") " + reg('i'));
  }
};

// Adds calls to the blocks of a random program; answers the number of calls of 9+ slots.
int add_calls(minfo *mi, uint64_t seed, int width) {
  CallMaker m{mi, RefRng{seed * 7919 + 3}, width};
  const uint32_t n_bb = mi->n_bb;
  std::vector<std::vector<cattr *>> body(n_bb), tail(n_bb);
  std::vector<cattr *> term(n_bb, nullptr);
  for (uint32_t b = 1; b + 1 < n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      if (i + 1 == bb->n_cattr && rq_is_terminator(bb->cattr[i])) term[b] = bb->cattr[i];
      else body[b].push_back(bb->cattr[i]);
    }
  }
  int calls = 0;
  const std::vector<bool> visited = ref_visited(mi);
  for (uint32_t b = 1; b + 1 < n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_DELETED) continue;
    const int n_calls = int(m.rng.below(3));
    for (int c = 0; c < n_calls; c++) {
      std::vector<cattr *> seq;
      const bool split = m.rng.percent(15) && bb->n_pred == 1;
      // A split call's first copies go to the end of the one predecessor, visited, that leads
      // only into this block.
      uint32_t pred = 0;
      if (split)
        for (uint32_t p = 1; p < b && !pred; p++)
          if (visited[p] && !(mi->bbattr[p]->flags & BB_DELETED) && mi->bbattr[p]->n_succ == 1 &&
              mi->bbattr[p]->succ[0] == int32_t(b))
            pred = p;
      std::vector<cattr *> before;
      const int n = 9 + int(m.rng.below(6));
      m.call(before, seq, n, pred != 0, m.rng.percent(5) ? "ANYINVOKE" : "VINVOKE/1");
      if (pred) tail[pred].insert(tail[pred].end(), before.begin(), before.end());
      else seq.insert(seq.begin(), before.begin(), before.end());
      const size_t at = m.rng.below(uint32_t(body[b].size() + 1));
      body[b].insert(body[b].begin() + long(at), seq.begin(), seq.end());
      calls++;
    }
    if (m.rng.percent(50)) body[b].insert(body[b].begin() + long(m.rng.below(uint32_t(body[b].size() + 1))), m.stray_copy(14));
  }
  uint32_t n_code = 0;
  for (uint32_t b = 1; b + 1 < n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    std::vector<cattr *> code = body[b];
    code.insert(code.end(), tail[b].begin(), tail[b].end());
    if (term[b]) code.push_back(term[b]);
    auto **t = static_cast<cattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(cattr *) * (code.size() + 1)));
    for (size_t k = 0; k < code.size(); k++) t[k] = code[k];
    bb->cattr = t;
    bb->n_cattr = uint32_t(code.size());
    bb->cattr_capacity = uint32_t(code.size() + 1);
    if (!(bb->flags & BB_DELETED)) n_code += bb->n_cattr;
  }
  mi->n_code = n_code;
  mi->n_outargs = 14;
  return calls;
}

void check_random(uint64_t seed, int body_blocks, int handlers, int subroutines) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " blocks " + std::to_string(body_blocks));
  RandomProgramOptions opt;
  opt.width = 10;
  opt.graph.body_blocks = body_blocks;
  opt.graph.handlers = handlers;
  opt.graph.subroutines = subroutines;
  opt.graph.pass_nothing = 10;
  RandomGraph g = rq_generate(seed, opt);
  minfo *mi = g.mi;
  add_calls(mi, seed, opt.width);
  const std::string want = expected_from_reference(mi);
  mi->flags |= MI_UD_STALE;
  dfinfo *df = new_df(mi);
  ASSERT_EQ(dataflow_Q_arg_reachdef(mi, df), 0);
  EXPECT_EQ(arg_chains(mi), want);
  EXPECT_EQ(other_chains(mi), "");
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
  for_each_quad(mi, [&](uint32_t, uint32_t, cattr *q) {
    if (is_arg_call(cattr_opcode(q)) && (q->oflags & OF_NSRC_MASK) == 3) {
      EXPECT_EQ(arg_chain_faults(mi, q), 0u);
    }
  });
  // A second run rebuilds the same chains in the same forms.
  const std::string first = arg_chains(mi);
  ASSERT_EQ(dataflow_Q_arg_reachdef(mi, df), 0);
  EXPECT_EQ(arg_chains(mi), first);
  qt_free(mi);
}

TEST(ArgReachdef, RandomProgramsAgainstTheReference) {
  for (uint64_t seed = 1; seed <= 60; seed++) check_random(seed, 6 + int(seed % 10), int(seed % 3), 0);
}

TEST(ArgReachdef, RandomProgramsWithSubroutines) {
  for (uint64_t seed = 100; seed < 130; seed++) check_random(seed, 8 + int(seed % 6), int(seed % 2), 1 + int(seed % 2));
}

TEST(ArgReachdef, RandomProgramsPastSixtyFourBlocks) {
  // The block records no longer fit the pass's frame and come from the per-stage pool.
  for (uint64_t seed = 200; seed < 210; seed++) check_random(seed, 70 + int(seed % 30), 2, 1);
}

// ---------------------------------------------------------------------------------------------
// Edge cases and refusals.

// Nine int copies k = 8 .. 0 from r0 .. r8 and the call "VINVOKE/1" with nodes 0 .. 8, as lines.
std::string nine_copies(int first_reg = 0) {
  std::string s;
  for (int k = 8; k >= 0; k--)
    s += "  IARGCOPY i:arg(" + std::to_string(k) + "," + std::to_string(k) + ") i:r" + std::to_string(first_reg + k) + "\n";
  return s;
}
std::string nine_nodes() {
  std::string s;
  for (int k = 0; k < 9; k++) s += std::string(k ? " " : "") + "i:arg(" + std::to_string(k) + "," + std::to_string(k) + ")";
  return "[" + s + "]";
}
std::string nine_call(const char *opcode = "VINVOKE/1") {
  return std::string("  ") + opcode + " o3 - " + nine_nodes() + "\n";
}

struct PassRun {
  minfo *mi;
  dfinfo *df;
  int result;
};
PassRun run(const std::string &text) {
  PassRun r{qt_build(text), nullptr, 0};
  r.df = new_df(r.mi);
  r.mi->flags |= MI_UD_STALE;
  r.result = dataflow_Q_arg_reachdef(r.mi, r.df);
  return r;
}

std::string node_chain(minfo *mi, uint32_t b, uint32_t i, int k) {
  oprand_node *n = quad_oprand_head(qt_at(mi, b, i));
  for (int j = 0; j < k; j++) n = n->next;
  return chain_text(n->kind, n->value64);
}
std::string dest_chain(minfo *mi, uint32_t b, uint32_t i) {
  const opnd &d = qt_at(mi, b, i)->slot[0];
  return chain_text(d.kind, d.value);
}

TEST(ArgReachdef, CopiesInFrontOfTheirCall) {
  PassRun r = run("method Test.m()V static\nB1: return\n" + nine_copies() + nine_call());
  ASSERT_EQ(r.result, 0);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(node_chain(r.mi, 1, 9, k), "list B1." + std::to_string(8 - k)) << k;  // one-node lists
    EXPECT_EQ(dest_chain(r.mi, 1, uint32_t(8 - k)), "inline B1.9") << k;
  }
  qt_free(r.mi);
}

TEST(ArgReachdef, TwoCallsReusingSlotZero) {
  PassRun r = run("method Test.m()V static\nB1: return\n" + nine_copies() + nine_call() +
              "  IARGCOPY i:arg(0,0) i:r9\n" + nine_call());
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(node_chain(r.mi, 1, 9, 0), "list B1.8");
  EXPECT_EQ(node_chain(r.mi, 1, 11, 0), "list B1.10") << "only the nearest copy";
  EXPECT_EQ(node_chain(r.mi, 1, 11, 1), "list B1.7") << "slot 1 still reaches from the first copies";
  EXPECT_EQ(dest_chain(r.mi, 1, 8), "inline B1.9");
  EXPECT_EQ(dest_chain(r.mi, 1, 7), "list B1.9 B1.11") << "one copy for both calls: an ascending list";
  EXPECT_EQ(dest_chain(r.mi, 1, 10), "inline B1.11");
  qt_free(r.mi);
}

TEST(ArgReachdef, CopiesFromTwoPredecessors) {
  PassRun r = run("method Test.m()V static\n"
              "B1: if B3\n  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
              "B2: goto B4\n" + nine_copies() + "  GOTO ->B4\n"
              "B3: fall\n" + nine_copies(10) +
              "B4: return\n" + nine_call());
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(node_chain(r.mi, 4, 0, 3), "list B2.5 B3.5");
  EXPECT_EQ(dest_chain(r.mi, 2, 5), "inline B4.0");
  EXPECT_EQ(dest_chain(r.mi, 3, 5), "inline B4.0");
  qt_free(r.mi);
}

TEST(ArgReachdef, HandlerEntryReadsAPseudoDefinition) {
  // The handler entry B3 reads slot 8 with no copy of it in front: (block 0, 0xFFFE), in a list.
  std::string copies;
  for (int k = 7; k >= 0; k--)
    copies += "  IARGCOPY i:arg(" + std::to_string(k) + "," + std::to_string(k) + ") i:r" + std::to_string(k) + "\n";
  PassRun r = run("method Test.m()V static\n"
              "B1: fall\n  IMOVE i:r1 i:#1\n"
              "B2: return\n  IMOVE i:r2 i:#2\n"
              "B3: return flags=0x10000\n" + copies + nine_call() +
              "eh B1 B2 -> B3 type 0\n");
  ASSERT_EQ(r.result, 0);
  EXPECT_EQ(node_chain(r.mi, 3, 8, 8), "list entry.65534");
  EXPECT_EQ(node_chain(r.mi, 3, 8, 0), "list B3.7");
  for (int k = 0; k < 8; k++) EXPECT_EQ(dest_chain(r.mi, 3, uint32_t(k)), "inline B3.8");
  EXPECT_EQ(arg_chain_faults(r.mi, qt_at(r.mi, 3, 8)), 0u);
  qt_free(r.mi);
}

TEST(ArgReachdef, AnyInvokeGetsNoChains) {
  PassRun r = run("method Test.m()V static\nB1: return\n" + nine_copies() + nine_call("ANYINVOKE"));
  ASSERT_EQ(r.result, 0);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(node_chain(r.mi, 1, 9, k), "-");
    EXPECT_EQ(dest_chain(r.mi, 1, uint32_t(k)), "-");
  }
  qt_free(r.mi);
}

// Refusals and failures: the result and what is left of the chains the reference solver wrote.
TEST(ArgReachdef, RefusalsAndFailures) {
  const std::string small = "method Test.m()V static\nB1: return\n" + nine_copies() + nine_call();
  struct Case {
    const char *name;
    std::function<void(minfo *)> prepare;
    bool stale_set;  // the pass sets MI_UD_STALE (memory failure) or leaves it clear
  };
  const Case cases[] = {
      {"no operand stack", [](minfo *mi) { mi->maxstack = 0; }, false},
      {"65,536 quadruples", [](minfo *mi) { mi->n_code = 65536; }, false},
      {"65,536 blocks", [](minfo *mi) { mi->n_bb = 65536; }, false},
      {"a slot at the width", [](minfo *mi) { mi->n_outargs = 8; }, false},
      {"list heads above 786,432 bytes (255 slots, 129 blocks)",
       [](minfo *mi) {
         mi->n_outargs = 255;
         mi->n_bb = 129;  // blocks past the first three hold no quadruples
       },
       true},
      {"records from the per-stage pool", [](minfo *mi) {
         mi->n_bb = 129;
         fa_fail_alloc(mi->wmem_pass, 0);
       }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = qt_build(small);
    // Room for 129 block records: the extra blocks are empty copies of the exit pad.
    auto **table = static_cast<bbattr **>(jit_wmem_alloc(1, mi->wmem, sizeof(bbattr *) * 129));
    for (uint32_t b = 0; b < 129; b++) table[b] = mi->bbattr[b < mi->n_bb ? b : mi->n_bb - 1];
    mi->bbattr = table;
    ref_reachdef(mi);
    const std::string before = chains_text(mi);
    dfinfo *df = new_df(mi);
    mi->flags &= ~MI_UD_STALE;  // to see whether the pass sets it
    const uint32_t n_bb = mi->n_bb;
    c.prepare(mi);
    EXPECT_EQ(dataflow_Q_arg_reachdef(mi, df), 1);
    fa_reset();
    EXPECT_EQ(bool(mi->flags & MI_UD_STALE), c.stale_set);
    EXPECT_FALSE(df->flags & DF_IN_PROGRESS);
    mi->n_bb = n_bb;
    EXPECT_EQ(chains_text(mi), before) << "chains untouched";
    qt_free(mi);
  }
}

TEST(ArgReachdef, ChainArenaExhausted) {
  minfo *mi = qt_build("method Test.m()V static\nB1: return\n" + nine_copies() + nine_call());
  dfinfo *df = new_df(mi);
  mi->flags |= MI_UD_STALE;
  fa_fail_alloc(mi->wmem, 0);  // the chain arena's first chunk
  EXPECT_EQ(dataflow_Q_arg_reachdef(mi, df), 1);
  fa_reset();
  EXPECT_TRUE(mi->flags & MI_UD_STALE);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The handler entry's pseudo-definition through the code generator: eval_args passes block 0
// over and places the other memory-passed arguments.

TEST(ArgReachdef, PseudoDefinitionThroughEvalArgs) {
  std::string copies;
  for (int k = 9; k >= 0; k--)
    if (k != 8)
      copies += "  IARGCOPY i:arg(" + std::to_string(k) + "," + std::to_string(k) + ") i:r" + std::to_string(k) + "\n";
  std::string nodes;
  for (int k = 0; k < 10; k++) nodes += std::string(k ? " " : "") + "i:arg(" + std::to_string(k) + "," + std::to_string(k) + ")";
  PassRun r = run("method Test.m()V static\n"
              "B1: return\n  IMOVE i:r1 i:#1\n"
              "B2: return flags=0x10000\n" + copies + "  VINVOKE/1 o3 - [" + nodes + "]\n" +
              "eh B1 B2 -> B2 type 0\n");
  ASSERT_EQ(r.result, 0);
  cattr *call = qt_at(r.mi, 2, 9);
  EXPECT_EQ(node_chain(r.mi, 2, 9, 8), "list entry.65534");
  EXPECT_EQ(node_chain(r.mi, 2, 9, 9), "list B2.0");
  eval_args(r.mi, call);
  // Ten nodes: node k goes to outgoing slot 9 - k; ordinals 8 and 9 travel in memory.
  EXPECT_EQ(qt_at(r.mi, 2, 0)->slot[0].reg, uint16_t(9 << 8 | 0)) << "slot 9's copy gets memory slot 0";
  for (uint32_t i = 1; i < 9; i++)
    EXPECT_EQ(qt_at(r.mi, 2, i)->slot[0].reg & 0xff, 8 - i) << "registers keep their slot bytes";
  qt_free(r.mi);
}

// ---------------------------------------------------------------------------------------------
// The chain helpers.

TEST(DuChain, AddAndSet) {
  minfo *mi = qt_build("B1: return\n  IMOVE i:r0 i:#1\n  IMOVE i:r1 i:r0\n");
  dfinfo *df = new_df(mi);
  const uint32_t u1 = 1 << 16 | 5, u2 = 1 << 16 | 3, u3 = 1 << 16 | 9, u0 = 1 << 16 | 1;
  EXPECT_EQ(Add_DUCHAIN(mi, df, 1, 0, u1), 0u);
  EXPECT_EQ(dest_chain(mi, 1, 0), "inline B1.5");
  EXPECT_EQ(Add_DUCHAIN(mi, df, 1, 0, u1), 0u);
  EXPECT_EQ(dest_chain(mi, 1, 0), "inline B1.5") << "the same use twice";
  EXPECT_EQ(Add_DUCHAIN(mi, df, 1, 0, u2), 0u);
  EXPECT_EQ(dest_chain(mi, 1, 0), "list B1.3 B1.5") << "two nodes, ascending";
  Add_DUCHAIN(mi, df, 1, 0, u3);
  Add_DUCHAIN(mi, df, 1, 0, u0);
  Add_DUCHAIN(mi, df, 1, 0, u2);
  EXPECT_EQ(dest_chain(mi, 1, 0), "list B1.1 B1.3 B1.5 B1.9");
  const opnd &d = qt_at(mi, 1, 0)->slot[0];
  for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n; n = n->next) {
    const auto *p = reinterpret_cast<const uint8_t *>(n);
    EXPECT_TRUE(p >= df->chain_arena.base && p < df->chain_arena.base + df->chain_arena.size) << "from the chain arena";
  }
  // Set_DUCHAIN passes the pseudo-definitions over.
  VARREF real{1 << 16 | 0, nullptr}, pseudo{0xffff, &real};
  VARREF list{0xfffd, &pseudo};
  EXPECT_EQ(Set_DUCHAIN(mi, df, &list, 1, 7), 0u);
  EXPECT_EQ(dest_chain(mi, 1, 0), "list B1.1 B1.3 B1.5 B1.7 B1.9");
  EXPECT_EQ(dest_chain(mi, 1, 1), "-");
  qt_free(mi);
}

}  // namespace
