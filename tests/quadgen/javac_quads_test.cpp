// Real class files from bytecode to quadruples: our VM loads and resolves javac's fixtures
// (tests/quadgen/fixtures/) and the class library; each method goes through the front end, the
// bytecode optimisation driver, register assignment (with the stack-copy expansion), the constant
// table's seeding, quadruple generation and renumbering by type. Every fixture method must get
// through, or fail only in a stage whose stand-in for a part not built yet was called; a few
// keep golden dumps of their quadruples (tests/quadgen/golden/javac_<name>.txt). A smoke run over
// the class library counts the outcomes by stage. The same methods also go through the whole
// quadruple phase with its production passes and stand-ins (golden dumps phase/<name>.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "opc_tables.h"
#include "dataflow/arg_reachdef.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "quadgen/quad_gen.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/regalloc.h"
#include "quadgen/renumber_by_type.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

// ---- The stand-ins of parts not built yet, counted on the way through ----

namespace {
uint32_t g_standin_calls = 0;
}

extern "C" {
int __real__Z10mi2_driverP5minfo(minfo *);
int __wrap__Z10mi2_driverP5minfo(minfo *mi) {
  g_standin_calls++;
  return __real__Z10mi2_driverP5minfo(mi);
}
}

namespace {

// The class library and the fixtures, loaded and resolved; fixture_classes are the fixtures'.
struct World {
  std::vector<ClassBlock *> classes;
  std::vector<ClassBlock *> fixture_classes;
  bool booted = false;
  World() {
    booted = vmworld_boot_and_load({VM_TEST_CLASSES}, "", &classes, &fixture_classes);
    if (!booted) return;
    classes.insert(classes.end(), fixture_classes.begin(), fixture_classes.end());
    jit_quadruple_initialize();  // the opcode properties, as the compiler's start-up makes them
  }
  MethodBlock *method(const char *cls, const char *name) const {
    for (ClassBlock *cb : fixture_classes)
      if (!strcmp(cb->name, cls))
        for (int i = 0; i < cb->n_methods; i++)
          if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

bool has_code(const MethodBlock *mb) {
  return mb->code_length > 0 && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT));
}

// The stages in pipeline order; a method's outcome is the stage it failed in, or kDone.
enum Stage { kFrontEnd, kBcopt, kRegalloc, kConstTable, kQuadGen, kRenumber, kDone, kStages };
const char *const kStageNames[kStages] = {"JITTraverseByteCode", "bytecode_optimization", "method_regalloc",
                                          "Initialize_const_table", "generate_quadruple", "rnn", "done"};

// The stages of one method run one after the other under a recovery point: the stage reached, its
// result (-100 - code when it left through the recovery point) and whether a stand-in of a part
// not built yet was called in it.
struct StageRunner {
  Stage stage = kFrontEnd;
  int code = 0;
  bool standin = false;
  bool run(Stage s, const std::function<int()> &f) {
    stage = s;
    const uint32_t calls = g_standin_calls;
    int r = -1;
    int left = bg_guarded([&] { r = f(); });
    code = left ? -100 - left : r;
    standin = g_standin_calls != calls;
    return code == 0;
  }
  // The front end, the bytecode optimisation driver and register assignment.
  bool front(minfo *mi) {
    return run(kFrontEnd, [&] { return JITTraverseByteCode(mi, fake_vm_ee()); }) &&
           run(kBcopt, [&] { return bytecode_optimization(mi); }) &&
           run(kRegalloc, [&] { return vmworld_regalloc(mi); });
  }
};

struct Outcome : StageRunner {
  std::string before_rnn;  // the quadruples before and after renumbering (golden methods only)
  std::string after_rnn;
  uint32_t address_literals = 0;  // operands the code generator cannot load (below)
};

// Integer-class operands held in memory by pointer (form 6) whose type is neither int nor long:
// compiler-made address literals, which the code generator cannot load (it ends the process).
uint32_t count_address_literals(const minfo *mi) {
  uint32_t n = 0;
  auto check = [&n](uint16_t kind) {
    const uint8_t t = quad_kind_type(kind);
    if (quad_kind_form(kind) == QF_CONST2 && t != QT_INT && t != QT_LONG && t != QT_FLOAT && t != QT_DOUBLE) n++;
  };
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!bb || (bb->flags & BB_DELETED)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *c = bb->cattr[i];
      check(c->slot[0].kind);
      check(c->slot[2].kind);
      if ((c->oflags & OF_NSRC_MASK) != 3) {
        check(c->slot[1].kind);
        continue;
      }
      for (const oprand_node *node = quad_oprand_head(c); node; node = node->next) check(node->kind);
    }
  }
  return n;
}

// Carries mb as far as it goes, as the compile pipeline orders the stages.
Outcome compile_to_quads(MethodBlock *mb, bool dump) {
  Outcome o;
  bct::Compile c(mb);
  vmworld_prepare(c);
  minfo *mi = c.mi;
  if (!o.front(mi)) return o;
  if (!o.run(kConstTable, [&] { return Initialize_const_table(mi) ? 0 : 1; })) return o;
  if (!o.run(kQuadGen, [&] { return generate_quadruple(mi); })) return o;
  if (dump) o.before_rnn = quad_dump_text(mi);
  if (!o.run(kRenumber, [&] { return rnn(mi); })) return o;
  if (dump) o.after_rnn = quad_dump_text(mi);
  o.address_literals = count_address_literals(mi);
  o.stage = kDone;
  return o;
}

// ---------------------------------------------------------------------------------------------
// Through the whole quadruple phase, with the production passes and stand-ins.

struct PhaseOutcome : StageRunner {
  int sub_code = 47;  // the phase's reason slot (code is the phase's result)
  uint32_t n_sync = 0, n_outargs = 0;
  bool monitors = false;  // a synchronized method, or monitor quadruples after the phase
  std::string dump;  // after the phase (golden methods only)
};

// `non_negative_division` marks every int division as having a non-negative dividend, as the
// bytecode-level range flow would for a provably non-negative operand.
// `inspect` sees the compile context after the phase.
PhaseOutcome compile_through_phase(MethodBlock *mb, bool dump, bool non_negative_division = false,
                                   const std::function<void(minfo *)> &inspect = nullptr) {
  PhaseOutcome o;
  bct::Compile c(mb);
  vmworld_prepare(c);
  minfo *mi = c.mi;
  crinfo request;
  vmworld_full_request(mi, &request);
  if (!o.front(mi)) return o;
  if (non_negative_division)
    for (uint32_t b = 0; b < mi->n_bb; b++)
      for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
        cattr *a = mi->bbattr[b]->cattr[i];
        if (cattr_opcode(a) == OPC_IOP2 && a->subop_h0 == AOP_DIV) a->word0 |= 0x200000;
      }
  int sub = 47;
  o.run(kDone, [&] { return vmworld_quad_phase(mi, &sub); });
  o.sub_code = sub;
  o.n_sync = mi->n_sync;
  o.monitors = method_has_monitors(mi);
  o.n_outargs = mi->n_outargs;
  if (dump) o.dump = qt_dump(mi);
  if (inspect) inspect(mi);
  mi->crinfo = nullptr;
  return o;
}

// What the production stand-ins allow: every method goes through, those with monitors
// (synchronized, or with synchronized blocks) included, with their monitor depths.
int expected_phase_reason(const PhaseOutcome &) { return 0; }

// Every fixture method with code, traced by its name.
void for_fixture_methods(World &w, const std::function<void(MethodBlock *)> &fn) {
  for (ClassBlock *cb : w.fixture_classes)
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      SCOPED_TRACE(std::string(cb->name) + "." + mb->name + mb->signature);
      fn(mb);
    }
}

std::string describe(const Outcome &o) {
  return std::string(kStageNames[o.stage]) + " gave " + std::to_string(o.code) +
         (o.standin ? " through a stand-in" : " without a stand-in");
}

// ---------------------------------------------------------------------------------------------
// Every fixture method: through to the quadruples, or stopped only by a stand-in; no attribute
// left in stack form, no address literal the code generator could not load.

TEST(JavacQuads, EveryFixtureMethod) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  ASSERT_FALSE(w.fixture_classes.empty());
  uint32_t methods = 0, done = 0;
  for_fixture_methods(w, [&](MethodBlock *mb) {
    methods++;
    Outcome o = compile_to_quads(mb, true);
    if (o.stage == kDone) {
      done++;
      EXPECT_EQ(o.after_rnn.find("!stack"), std::string::npos) << "an attribute was not converted";
      EXPECT_EQ(o.address_literals, 0u);
      return;
    }
    EXPECT_TRUE(o.standin) << describe(o);
    EXPECT_GT(o.stage, kFrontEnd) << describe(o);
  });
  EXPECT_GE(methods, 37u);
  printf("fixture methods: %u, through to quadruples: %u\n", methods, done);
}

// Golden dumps of representative methods, before and after renumbering by type.
TEST(JavacQuads, Goldens) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  const char *const kGolden[] = {"add",     "sum",       "localMove",  "lcmpBranch",  "firstLong",
                                 "fcmpBranch", "longDouble", "floatTwoTwice", "remShift", "staticSync",
                                 "tryCatch", "newPair",   "newInts",    "ldcString",   "virtualCall",
                                 "splitParams", "arrayIncrement"};
  for (const char *name : kGolden) {
    SCOPED_TRACE(name);
    MethodBlock *mb = w.method("QuadShapes", name);
    ASSERT_NE(mb, nullptr);
    Outcome o = compile_to_quads(mb, true);
    ASSERT_EQ(o.stage, kDone) << describe(o);
    EXPECT_GOLDEN(std::string("javac_") + name, o.before_rnn + "after renumbering by type:\n" + o.after_rnn);
  }
}

// Every fixture method through the whole phase: done, or failed with the reason its stand-in
// gives exactly where the stand-in applies; or stopped before the phase by a stand-in.
TEST(JavacPhase, ProductionStandIns) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  uint32_t done = 0, wide = 0, monitors = 0, methods = 0;
  for_fixture_methods(w, [&](MethodBlock *mb) {
    methods++;
    PhaseOutcome o = compile_through_phase(mb, false);
    if (o.stage != kDone) {
      EXPECT_TRUE(o.standin) << kStageNames[o.stage] << " gave " << o.code;
      return;
    }
    const int want = expected_phase_reason(o);
    EXPECT_EQ(o.code, want ? 1 : 0);
    EXPECT_EQ(o.sub_code, want ? want : 47);
    done += o.code == 0;
    wide += o.code == 0 && o.n_outargs > 8;
    monitors += o.code == 0 && o.monitors;
  });
  printf("fixture methods: %u; through the phase: %u (calls past 8 slots: %u; with monitors: %u)\n",
         methods, done, wide, monitors);
  EXPECT_GE(wide, 2u) << "calls of more than eight argument words get their chains";
  EXPECT_GE(monitors, 2u) << "methods with monitors get their depths";
  EXPECT_GE(done, 50u);
}

// Calls of more than eight argument words: after the whole phase every argument-slot node of a
// call has the chain of the copy in front of it (no later step moved a position): the chain that
// reaching definitions left (one copy: inline) while the chains are valid, else the argument pass's
// (always a list).
TEST(JavacPhase, ArgumentChainsPastEightSlots) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const char *name : {"callNine", "callMixed"}) {
    SCOPED_TRACE(name);
    MethodBlock *mb = w.method("PhaseShapes", name);
    ASSERT_NE(mb, nullptr);
    uint32_t calls = 0, nodes = 0;
    PhaseOutcome o = compile_through_phase(mb, false, false, [&](minfo *mi) {
      for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
        for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
          cattr *q = mi->bbattr[b]->cattr[i];
          const unsigned op = cattr_opcode(q);
          if ((q->oflags & OF_REMOVED) || op < OPC_IINVOKE || op > OPC_VINVOKE || (q->oflags & 3) != 3) continue;
          calls++;
          EXPECT_EQ(arg_chain_faults(mi, q), 0u) << "B" << b << "." << i;
          const bool valid = !(mi->flags & MI_UD_STALE);
          for (oprand_node *n = quad_oprand_head(q); n; n = n->next)
            if ((n->kind & 0xf) == QF_ARG) {
              nodes++;
              EXPECT_NE(n->value64, 0u) << "B" << b << "." << i << " slot " << (n->value & 0xff);
              EXPECT_EQ((n->kind & OPND_INLINE_CHAIN) != 0, valid) << (valid ? "one copy: inline" : "always a list");
            }
        }
    });
    ASSERT_EQ(o.stage, kDone);
    EXPECT_EQ(o.code, 0) << o.sub_code;
    EXPECT_GT(o.n_outargs, 8u);
    EXPECT_GE(calls, 1u);
    EXPECT_GE(nodes, 9u);
  }
}

// Golden dumps after the whole phase: lowered, regenerated, numbered, with live sets.
TEST(JavacPhase, Goldens) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  struct G {
    const char *cls, *name;
    bool mark;
  };
  const G kGolden[] = {
      {"QuadShapes", "add", false},         {"QuadShapes", "sum", false},
      {"PhaseShapes", "mul3", false},       {"PhaseShapes", "mul6", false},
      {"PhaseShapes", "mul7", false},       {"PhaseShapes", "div8", true},
      {"PhaseShapes", "abs", false},        {"PhaseShapes", "newInts4", false},
      {"PhaseShapes", "passInt", false},    {"PhaseShapes", "addLarge", false},
      {"PhaseShapes", "orHalves", false},   {"PhaseShapes", "andMask", false},
      {"PhaseShapes", "longMul8", false},   {"PhaseShapes", "longMul100000", false},
      {"PhaseShapes", "longMul2p31", false}, {"PhaseShapes", "floatZero", false},
      {"PhaseShapes", "floatOne", false},   {"PhaseShapes", "doubleTwoAndHalf", false},
      {"PhaseShapes", "isNumber", false},   {"PhaseShapes", "mul6Number", false},
      {"ClinitShapes", "join", false},      {"ClinitShapes", "loop", false},
  };
  for (const G &g : kGolden) {
    SCOPED_TRACE(g.name);
    MethodBlock *mb = w.method(g.cls, g.name);
    ASSERT_NE(mb, nullptr);
    PhaseOutcome o = compile_through_phase(mb, true, g.mark);
    ASSERT_EQ(o.stage, kDone);
    ASSERT_EQ(o.code, 0) << o.sub_code;
    EXPECT_GOLDEN(std::string("phase/") + g.name, o.dump);
  }
}

// ---------------------------------------------------------------------------------------------
// Every method of the class library: no crash, no attribute left in stack form, no address
// literal the code generator could not load, and every failure after the front end goes through a
// stand-in. The counts by stage go to the log.

TEST(JavacQuads, ClassLibrarySmokeRun) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  uint32_t counts[kStages] = {}, standin[kStages] = {}, methods = 0;
  std::string unexpected, refused;
  for (ClassBlock *cb : w.classes) {
    if (std::find(w.fixture_classes.begin(), w.fixture_classes.end(), cb) != w.fixture_classes.end()) continue;
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      methods++;
      Outcome o = compile_to_quads(mb, true);
      counts[o.stage]++;
      if (o.stage == kDone) {
        if (o.after_rnn.find("!stack") != std::string::npos)
          unexpected += std::string(cb->name) + "." + mb->name + mb->signature + ": an attribute was not converted\n";
        if (o.address_literals)
          unexpected += std::string(cb->name) + "." + mb->name + mb->signature + ": an address literal\n";
        continue;
      }
      if (o.standin) {
        standin[o.stage]++;
        continue;
      }
      // The front end's own refusals (shapes it gives up on) are its business; they are listed.
      if (o.stage == kFrontEnd && o.code > 0) {
        refused += std::string("  refused by the front end: ") + cb->name + "." + mb->name + mb->signature + "\n";
        continue;
      }
      unexpected += std::string(cb->name) + "." + mb->name + mb->signature + ": " + describe(o) + "\n";
    }
  }
  printf("class library methods: %u\n", methods);
  for (int s = 0; s < kStages; s++)
    printf("  %-24s %6u%s\n", s == kDone ? "through to quadruples" : kStageNames[s], counts[s],
           s == kDone ? "" : (" failed (" + std::to_string(standin[s]) + " through a stand-in)").c_str());
  printf("%s", refused.substr(0, 2000).c_str());
  EXPECT_GT(counts[kDone], methods / 2);
  EXPECT_EQ(unexpected.substr(0, 4000), "");
}

// Every method of the class library through the whole phase: no crash; the phase either
// finishes or fails with the reason of a production stand-in where that stand-in applies.
TEST(JavacPhase, ClassLibraryThroughThePhase) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  uint32_t methods = 0, reached = 0, done = 0;
  std::map<int, uint32_t> reasons;
  std::string unexpected;
  for (ClassBlock *cb : w.classes) {
    if (std::find(w.fixture_classes.begin(), w.fixture_classes.end(), cb) != w.fixture_classes.end()) continue;
    for (int i = 0; i < cb->n_methods; i++) {
      MethodBlock *mb = &cb->methods[i];
      if (!has_code(mb)) continue;
      methods++;
      PhaseOutcome o = compile_through_phase(mb, false);
      if (o.stage != kDone) continue;  // stopped before the phase (counted by the smoke run above)
      reached++;
      const int want = expected_phase_reason(o);
      if (o.code == 0) done++;
      else reasons[o.sub_code]++;
      if (o.code != (want ? 1 : 0) || (want && o.sub_code != want))
        unexpected += std::string(cb->name) + "." + mb->name + mb->signature + ": " + std::to_string(o.code) +
                      " sub-code " + std::to_string(o.sub_code) + "\n";
    }
  }
  printf("class library methods: %u; reaching the phase: %u; through it: %u\n", methods, reached, done);
  for (auto &kv : reasons) printf("  reason %d: %u\n", kv.first, kv.second);
  EXPECT_GT(done, reached / 2);
  EXPECT_EQ(unexpected.substr(0, 4000), "");
}

}  // namespace
