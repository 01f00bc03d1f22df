// The quadruple null check on random programs with objects and fields: each program runs in the
// plain quadruple run (support/quad_sim.h) before and after the pass on a few inputs with null and
// non-null references; the runs must make the same observations (calls, field and static stores,
// allocations, the return) and raise NullPointerException at the same point among them. A field
// access through null that no check guards fails the run, so a check deleted on a path where the
// register may be null is found even when nothing follows it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/nullcheck.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"

namespace {

// Registers: r0 and r1 the reference arguments (r0 the receiver of an instance method), r2 and r3
// the int arguments, r4-r7 further references, r8-r13 further ints, r14 a loop counter.
constexpr int kRefs[] = {0, 1, 4, 5, 6, 7};
constexpr int kInts[] = {2, 3, 8, 9, 10, 11, 12, 13};

struct Gen {
  std::mt19937 rng;
  bool instance = false;   // an instance method: r0 is the receiver
  bool slot0_free = false;  // ... whose code may store into r0 (MI_NO_PRIVATIZE set)
  int block = 1;

  int below(int n) { return int(rng() % uint32_t(n)); }
  bool percent(int p) { return below(100) < p; }
  static std::string line(const std::string &s) { return "  " + s + "\n"; }
  static std::string a(int r) { return "a:r" + std::to_string(r); }
  static std::string i(int r) { return "i:r" + std::to_string(r); }
  int ref() { return kRefs[below(6)]; }
  // A reference register the code may write.
  int ref_dest() {
    for (;;) {
      const int r = ref();
      if (r != 0 || !instance || slot0_free) return r;
    }
  }
  int any_int() { return kInts[below(8)]; }
  int int_dest() { return kInts[2 + below(6)]; }

  // A dereference as the translator makes it: the explicit check, then the access that relies on it.
  std::string deref(const std::string &access, int base) { return line("NULLCHECK - " + a(base)) + line(access); }

  std::string statement() {
    switch (below(16)) {
      case 0: case 1: {
        const int b = ref();
        return deref("IGETFIELD " + i(int_dest()) + " " + a(b) + " t=" + std::to_string(1 + below(2)), b);
      }
      case 2: {
        const int b = ref();
        return deref("AGETFIELD " + a(ref_dest()) + " " + a(b) + " t=" + std::to_string(3 + below(2)), b);
      }
      case 3: {
        const int b = ref();
        return deref("IPUTFIELD - " + a(b) + " " + i(any_int()) + " t=" + std::to_string(1 + below(2)), b);
      }
      case 4: {
        const int b = ref();
        return deref("APUTFIELD - " + a(b) + " " + a(ref()) + " t=" + std::to_string(3 + below(2)), b);
      }
      case 5: return line("NEW " + a(ref_dest()) + " class=Obj");
      case 6: return line("AMOVE " + a(ref_dest()) + " " + a(ref()));
      case 7: return line(percent(50) ? "AMOVE " + a(ref_dest()) + " a:#0" : "NEW " + a(ref_dest()) + " class=Obj");
      case 8: return line("NULLCHECK - " + a(ref()));  // a check without an access (a call's receiver)
      case 9: return line("IOP2 sub=1 " + i(int_dest()) + " " + i(any_int()) + " " + i(any_int()));
      case 10: return line("IMOVE " + i(int_dest()) + " i:#" + std::to_string(below(7)));
      case 11:
        return line("IOP2 sub=" + std::string(percent(50) ? "12" : "13") + " o3 " + i(int_dest()) + " " +
                    i(any_int()) + " " + i(any_int()));
      case 12:
        return line("IARGCOPY i:arg(0,0) " + i(any_int())) +
               line("IINVOKE/1 " + i(int_dest()) + " [i:arg(0,0)] callee=Test.g(I)I");
      case 13: return line("IPUTSTATIC - " + i(any_int()) + " class=Test");
      case 14: return line("CHECKCAST o3 - " + a(ref()));
      default: {
        const int b = ref();
        return deref("IGETFIELD " + i(int_dest()) + " " + a(b) + " t=1", b) +
               deref("IGETFIELD " + i(int_dest()) + " " + a(b) + " t=2", b);
      }
    }
  }
  std::string straight() {
    std::string s;
    for (int n = below(5); n > 0; n--) s += statement();
    return s;
  }
  std::string head(int b, const std::string &how) { return "B" + std::to_string(b) + ": " + how + "\n"; }

  std::string program() {
    std::string t = instance ? "method Test.m(LObj;II)I\n" : "method Test.m(LObj;LObj;II)I static\n";
    t += "registers 15\n";
    std::string loops, eh;
    t += head(1, "fall");
    t += line("ALOCALCOPY a:r0 a:arg(0,0)") + line("ALOCALCOPY a:r1 a:arg(1,1)") + line("ILOCALCOPY i:r2 i:arg(2,2)") +
         line("ILOCALCOPY i:r3 i:arg(3,3)");
    for (int r : {4, 5, 6, 7}) t += line(percent(25) ? "AMOVE " + a(r) + " a:#0" : "NEW " + a(r) + " class=Obj");
    for (int r = 8; r <= 13; r++) t += line("IMOVE " + i(r) + " i:#" + std::to_string(r % 5));
    block = 2;
    for (int piece = 1 + below(5); piece > 0; piece--) {
      const int b = block;
      switch (below(5)) {
        case 0:
          t += head(b, "fall") + straight();
          block += 1;
          break;
        case 1: case 2: case 3: {
          // if (test) skip the first arm; both arms join.
          const int join = b + 3;
          std::string test;
          const std::string to = " ->B" + std::to_string(b + 2);
          const int kind = below(3);
          if (kind == 0) {
            test = line("ACMP1 sub=" + std::string(percent(50) ? "2" : "3") + " - " + a(ref()) + to);
          } else if (kind == 1) {
            const int r = int_dest();
            test = line("INSTANCEOF " + i(r) + " " + a(ref())) +
                   line("ICMP1 sub=" + std::string(percent(50) ? "2" : "3") + " - " + i(r) + to);
          } else {
            test = line("ICMP2 sub=" + std::to_string(2 + below(6)) + " - " + i(any_int()) + " " + i(any_int()) + to);
          }
          t += head(b, "if B" + std::to_string(b + 2)) + straight() + test;
          t += head(b + 1, "goto B" + std::to_string(join)) + straight() + line("GOTO ->B" + std::to_string(join));
          t += head(b + 2, "fall") + straight();
          t += head(join, "fall") + straight();
          block += 4;
          break;
        }
        default: {
          // for (r14 = 0; r14 < n; r14++) body
          const int n = 1 + below(3);
          t += head(b, "fall") + line("IMOVE i:r14 i:#0");
          t += head(b + 1, "if B" + std::to_string(b + 1)) + straight() + straight() + line("IOP2 sub=1 i:r14 i:r14 i:#1") +
               line("ICMP2 sub=4 - i:r14 i:#" + std::to_string(n) + " ->B" + std::to_string(b + 1));
          loops += "loop\nlevel B" + std::to_string(b + 1) + " header=B" + std::to_string(b + 1) + " exits=B" +
                   std::to_string(b + 1) + " pre=B" + std::to_string(b) + ",B" + std::to_string(b + 1) + "\n";
          block += 2;
          break;
        }
      }
      // Some pieces lie in a try region (its handler returns -1).
      if (percent(20)) eh += "eh B" + std::to_string(b) + " B" + std::to_string(block) + " -> HANDLER\n";
    }
    t += head(block, "return") + straight() + line("IOP2 sub=1 i:r8 i:r8 " + i(any_int())) + line("IRETURN ret i:r8");
    if (!eh.empty()) {
      const std::string h = "B" + std::to_string(block + 1);
      t += head(block + 1, "return") + line("IRETURN ret i:#-1");
      for (size_t at; (at = eh.find("HANDLER")) != std::string::npos;) eh.replace(at, 7, h);
    }
    return t + eh + loops;
  }
};

// What a caller could see of a run: allocations and type tests are not observable (a check may move
// above them), so their lines are left out; the objects keep their names in the other lines.
std::string observed(const QsResult &r) {
  std::string s = r.ok ? "" : "failed: " + r.error + "\n";
  for (const std::string &t : r.trace)
    if (t.rfind("new ", 0) != 0 && t.rfind("instanceof ", 0) != 0) s += t + "\n";
  return s + (r.exception.empty() ? "return " + std::to_string(int64_t(r.ret)) : "");
}

uint32_t count_checks(minfo *mi) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t k = 0; k < mi->bbattr[b]->n_cattr; k++) {
      const cattr *q = mi->bbattr[b]->cattr[k];
      if (q && !(q->oflags & OF_REMOVED) && cattr_opcode(q) == OPC_NULLCHECK) n++;
    }
  return n;
}

TEST(NullcheckProperty, RandomProgramsWithObjectsAndFieldsObserveTheSame) {
  qs_objects_by_record = true;  // checks move within blocks: name objects by their allocation record
  const uint64_t A = 0x5000, B = 0x6000;
  uint32_t changed = 0, fewer = 0, raised = 0, runs = 0;
  for (unsigned seed = 1; seed <= 400; seed++) {
    Gen g{std::mt19937(seed)};
    g.instance = seed % 3 == 0;
    g.slot0_free = g.instance && seed % 2 == 0;
    const std::string text = g.program();
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    minfo *mi = qt_build(text);
    if (g.slot0_free) mi->flags |= MI_NO_PRIVATIZE;
    // The receiver is never null; the other reference argument may be.
    std::vector<std::vector<uint64_t>> inputs;
    for (uint64_t r0 : g.instance ? std::vector<uint64_t>{A, A} : std::vector<uint64_t>{0, A})
      for (uint64_t r1 : {uint64_t(0), B, A})
        for (uint64_t k : {uint64_t(0), uint64_t(3)}) inputs.push_back({r0, r1, k, uint64_t(seed % 4)});
    inputs.push_back({A, B, 1, 2});
    inputs.push_back({A, B, 5, 0});
    std::vector<std::string> before;
    for (const auto &in : inputs) {
      const QsResult r = qs_eval(mi, in, 20000);
      ASSERT_TRUE(r.ok) << r.error;
      before.push_back(observed(r));
    }
    const std::string old_blocks = qt_blocks(mi);
    const uint32_t old_checks = count_checks(mi);
    jit_quadruple_initialize();
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    mi->dfinfo = df;
    df->flags |= DF_HAS_NULLCHECK;
    ASSERT_EQ(dataflow_Q_nullcheck(mi, df), 0);
    ASSERT_EQ(check_block_graph(mi), "");
    const std::string after = qt_blocks(mi);
    if (after != old_blocks) changed++;
    if (count_checks(mi) < old_checks) fewer++;
    for (size_t k = 0; k < inputs.size(); k++) {
      const QsResult r = qs_eval(mi, inputs[k], 20000);
      runs++;
      if (r.exception == "java/lang/NullPointerException") raised++;
      EXPECT_EQ(observed(r), before[k]) << "input " << k << "\n" << old_blocks << "----\n" << after;
    }
    qt_free(mi);
  }
  qs_objects_by_record = false;
  // The programs exercise the pass (of 400, about 395 change and 388 lose checks), and the runs
  // both return and raise (about 63% raise).
  EXPECT_GT(changed, 350u);
  EXPECT_GT(fewer, 330u);
  EXPECT_GT(raised, runs / 4);
  EXPECT_LT(raised, runs * 3 / 4);
}

}  // namespace
