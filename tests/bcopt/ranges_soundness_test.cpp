// The soundness of the range facts: random bytecode-level methods (loops, int arithmetic with
// neg, abs, shifts, remainders, and, or, max, min and conversions, compares with offsets, switches,
// long compares, an int array) go through the type flow, the null check and the array check as the
// bytecode-optimisation driver runs them; then the test interpreter (support/bc_interp.h) runs the
// method before and after on inputs that include 0, +-1, INT_MIN, INT_MAX and random values. Every
// value a record sees lies in its range annotation, every sign mark holds, every access marked
// index-tested is inside its array, and both versions observe the same (so every folded compare
// agreed with every run).
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/arraycheck.h"
#include "bcopt/nullcheck.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "minfo.h"
#include "support/bc_graph.h"
#include "support/bc_interp.h"

namespace {

const int32_t kEdges[] = {0, 1, -1, 2, 5, 9, 10, 11, 100, 255, 65535, 65536, -32768, 32767, 40000,
                          -40000, INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1, INT_MAX - 2};

// Locals: 0 and 1 the parameters, 2 to 5 ints, 6 the array.
constexpr int kInts = 6, kArray = 6, kLocals = 7;

struct Gen {
  std::mt19937 rng;
  int nblocks;
  std::vector<std::string> blocks;
  std::vector<int16_t> incs;
  std::vector<std::pair<int32_t, int32_t>> switches;  // low and high of each switch, in order

  explicit Gen(uint32_t seed) : rng(seed) {}
  int pick(int n) { return int(rng() % uint32_t(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  int32_t value() {
    if (chance(60)) return kEdges[pick(int(sizeof kEdges / sizeof kEdges[0]))];
    return chance(50) ? pick(21) - 10 : int32_t(rng());
  }
  static std::string op(const char *name, int64_t sub = -1, bool has_const = false, int64_t k = 0) {
    std::string s = std::string(" op:OPC_") + name;
    if (sub >= 0) s += "/" + std::to_string(sub);
    if (has_const) s += "=" + std::to_string(k);
    return s;
  }
  std::string iconst(int32_t v) { return op("ICONST", -1, true, v); }
  std::string iload() { return op("ILOAD", pick(kInts)); }

  // Code that pushes one int.
  std::string expr(int depth) {
    const int k = depth <= 0 ? pick(2) : pick(9);
    switch (k) {
      case 0: return iload();
      case 1: return iconst(value());
      case 2: {
        static const unsigned subs[] = {OPB_ADD, OPB_SUB, OPB_MUL, OPB_AND, OPB_OR, OPB_XOR, OPB_MAX,
                                        OPB_MIN, OPB_REM, OPB_DIV, OPB_SHR, OPB_SHL, OPB_USHR, OPB_ADD,
                                        OPB_AND, OPB_REM, OPB_SHR, OPB_MAX, OPB_MIN};
        const unsigned sub = subs[pick(int(sizeof subs / sizeof subs[0]))];
        // A constant second operand is the common case.
        const std::string rhs = chance(60) ? iconst(value()) : expr(depth - 1);
        return expr(depth - 1) + rhs + op("IOP2", sub);
      }
      case 3: {
        static const unsigned ops[] = {OPU_NEG, OPU_ABS, OPU_x2S, OPU_x2C, OPU_x2B};
        return expr(depth - 1) + op("IOP1", ops[pick(5)]);
      }
      case 4:  // (x & 1L) compared with (long) y
        return expr(depth - 1) + op("I2L") + op("LCONST", -1, true, chance(50) ? -1 : 0) + op("LOP2", OPB_AND) +
               expr(depth - 1) + op("I2L") + op("LCMP2");
      case 5: return op("ALOAD", kArray) + op("ARRAYLENGTH");
      case 6: return op("ALOAD", kArray) + index() + op("IALOAD", 0);
      case 7: return iload() + iconst(pick(7) - 3) + op("IOP2", chance(70) ? OPB_ADD : OPB_SUB);
      default: return expr(depth - 1) + iconst(value()) + op("IOP2", chance(50) ? OPB_MAX : OPB_MIN);
    }
  }
  std::string index() {
    switch (pick(4)) {
      case 0: return iconst(pick(13) - 1);
      case 1: return iload();
      case 2: return iload() + iconst(pick(5) - 2) + op("IOP2", OPB_ADD);
      default: return expr(1);
    }
  }
  std::string statement() {
    switch (pick(6)) {
      case 0: case 1: return expr(2) + op("ISTORE", 2 + pick(kInts - 2));
      case 2:
        incs.push_back(int16_t(chance(80) ? (chance(70) ? 1 : -1) : pick(65536) - 32768));
        return op("IINC", pick(kInts));
      case 3: return op("ALOAD", kArray) + index() + expr(1) + op("IASTORE", 0);
      case 4: return iload() + iconst(value()) + op("IOP2", OPB_ADD) + op("ISTORE", 2 + pick(kInts - 2));
      default: return expr(1) + op("ISTORE", pick(kInts));
    }
  }
  std::string cond() { return std::to_string(2 + pick(6)); }

  std::string program() {
    nblocks = 3 + pick(6);
    std::string text = "B1:";
    for (int s = 2; s < kInts; s++) text += iconst(chance(50) ? value() : pick(4)) + op("ISTORE", s);
    static const int lengths[] = {0, 1, 5, 10, 10};
    text += iconst(lengths[pick(5)]) + op("NEWARRAY") + op("ASTORE", kArray) + "\n";
    for (int b = 2; b <= nblocks; b++) {
      text += "B" + std::to_string(b) + ":";
      const int n = pick(4);
      for (int k = 0; k < n; k++) text += statement();
      auto target = [&] { return " B" + std::to_string(2 + pick(nblocks - 1)); };
      const int t = b == nblocks ? 9 : pick(12);
      if (t >= 10) {
        // A local plus an offset compared with a constant (or with zero): the offset may wrap.
        const std::string lhs = iload() + iconst(chance(50) ? pick(5) - 2 : value()) + op("IOP2", OPB_ADD);
        if (t == 10) text += lhs + iconst(value()) + " if:OPC_ICMP2/" + cond() + target();
        else text += lhs + " if:OPC_ICMP1/" + cond() + target();
      } else if (t < 3) {
        text += expr(2) + expr(1) + " if:OPC_ICMP2/" + cond() + target();
      } else if (t < 5) {
        text += expr(2) + " if:OPC_ICMP1/" + cond() + target();
      } else if (t == 5) {
        // A counted back edge: s2 + 1 while below a bound.
        incs.push_back(1);
        text += op("IINC", 2) + op("ILOAD", 2) + iconst(pick(12)) + " if:OPC_ICMP2/4 B" + std::to_string(2 + pick(b - 1));
      } else if (t == 6) {
        const int32_t lo = pick(5) - 2;
        switches.push_back({lo, lo + 1});
        text += iload() + " switch" + target() + target() + target();
      } else if (t == 7) {
        text += " goto" + target();
      } else if (t == 8) {
        text += " fall";
      } else {
        text += " return";
      }
      text += "\n";
    }
    return text;
  }
};

// The records the generator leaves to be filled in after the build.
void fix_up(BcGraph &g, const Gen &gen) {
  size_t inc = 0, sw = 0;
  for (uint32_t b = 1; b + 1 < g.mi->n_bb; b++)
    for (uint32_t i = 0; i < g.block(b)->n_cattr; i++) {
      cattr *c = g.at(b, i);
      switch (cattr_opcode(c)) {
        case OPC_IINC: c->subop_h1 = uint16_t(gen.incs[inc++]); break;
        case OPC_LCONST: c->word0 |= CA_LCONST_FITS_INT; break;
        case OPC_SWITCH:
          c->subop_h0 = 0;
          c->target = uint64_t(int64_t(gen.switches[sw].first));
          c->second = uint64_t(int64_t(gen.switches[sw].second));
          sw++;
          break;
        default: break;
      }
    }
}

// Blocks on a cycle get the in-loop flag.
void loop_flags(BcGraph &g) {
  const uint32_t n = g.mi->n_bb;
  for (uint32_t b = 1; b + 1 < n; b++) {
    std::vector<uint8_t> seen(n, 0);
    std::vector<uint32_t> work{b};
    bool cycle = false;
    while (!work.empty() && !cycle) {
      const uint32_t x = work.back();
      work.pop_back();
      const bbattr *bb = g.block(x);
      for (uint32_t k = 0; k < bb->n_succ && x + 1 < n; k++) {
        const int32_t s = bb->succ[k];
        if (s < 0 || uint32_t(s) >= n) continue;
        if (uint32_t(s) == b) cycle = true;
        if (!seen[s]) seen[s] = 1, work.push_back(uint32_t(s));
      }
    }
    if (cycle) g.block(b)->flags |= BB_LOOP;
  }
}

// The bytecode-optimisation driver's order of the three passes.
void passes(BcGraph &g) {
  g.mi->n_loop = 1;
  g.df->flags |= 0x247;
  g.run([&] { return dataflow_typeflow(g.mi, g.df); });
  g.mi->flags &= ~MI_BCOPT_NULLCHECK;
  g.df->flags &= ~BCDF_SETS_VALID;
  g.run([&] { return dataflow_nullcheck(g.mi, g.df); });
  g.run([&] { return dataflow_arraycheck(g.mi, g.df); });
}

uint64_t count_records(const minfo *mi, bool (*pred)(const cattr *)) {
  uint64_t n = 0;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) n += pred(mi->bbattr[b]->cattr[i]) ? 1 : 0;
  return n;
}

TEST(RangeSoundness, RandomPrograms) {
  uint64_t annotated = 0, signed_ops = 0, tested = 0, folds = 0, constants = 0, runs = 0;
  for (uint32_t seed = 1; seed <= 600; seed++) {
    Gen gen(seed);
    const std::string text = gen.program();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    BcGraph before(text, 16, kLocals, true), after(text, 16, kLocals, true);
    fix_up(before, gen);
    fix_up(after, gen);
    if (seed % 4 != 0) loop_flags(after);  // a quarter without flags: the sweep limit ends them
    const uint64_t branches = count_records(after.mi, [](const cattr *c) {
      return cattr_opcode(c) == OPC_ICMP1 || cattr_opcode(c) == OPC_ICMP2;
    });
    const uint64_t loads = count_records(after.mi, [](const cattr *c) { return cattr_opcode(c) == OPC_ILOAD; });
    passes(after);
    folds += branches - count_records(after.mi, [](const cattr *c) {
      return cattr_opcode(c) == OPC_ICMP1 || cattr_opcode(c) == OPC_ICMP2;
    });
    constants += loads - count_records(after.mi, [](const cattr *c) { return cattr_opcode(c) == OPC_ILOAD; });
    for (int input = 0; input < 8; input++) {
      std::mt19937 r(seed * 31 + input);
      const int32_t p0 = input < 4 ? kEdges[r() % 21] : int32_t(r());
      const int32_t p1 = input % 2 ? kEdges[r() % 21] : int32_t(r() % 20) - 5;
      BcInterp x(before.mi, {p0, p1}), y(after.mi, {p0, p1});
      x.run(1);
      y.run(1);
      runs++;
      ASSERT_EQ(y.violations, std::vector<std::string>{}) << "inputs " << p0 << " " << p1;
      ASSERT_EQ(x.events, y.events) << "inputs " << p0 << " " << p1;
      annotated += y.annotated;
      signed_ops += y.signed_ops;
      tested += y.tested;
    }
  }
  // The programs exercise every kind of fact.
  EXPECT_GT(annotated, 10000u);
  EXPECT_GT(signed_ops, 1000u);
  EXPECT_GT(tested, 100u);
  EXPECT_GT(folds, 20u);
  EXPECT_GT(constants, 100u);
  printf("%llu runs: %llu annotated values, %llu sign marks, %llu tested accesses, %llu folds, %llu constant loads\n",
         (unsigned long long)runs, (unsigned long long)annotated, (unsigned long long)signed_ops,
         (unsigned long long)tested, (unsigned long long)folds, (unsigned long long)constants);
}

}  // namespace
