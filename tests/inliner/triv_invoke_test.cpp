// Calls of trivial methods expanded in place, on the hot methods of the end-to-end programs
// tests/java/inltrivial/TrivialCalls.java and PlainCalls.java: our VM loads and resolves them with
// the class library, the class-load recognition runs over every class, and each method goes through
// the front end, register assignment (which reserves the spare slots) and quadruple generation. Two
// paths expand the calls: by default the front end writes the callee's stack operations while it
// translates the bytecode (golden/cattr_<method>.txt); under NMI_TRIVIAL_BY_CATTR quadruple
// generation expands the marked calls (golden/expand_<method>.txt). The quadruples are compared with
// golden dumps, checked by hand against the expansions' tables; a few properties are also checked
// directly.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/pipeline.h"
#include "host/options.h"
#include "inliner/checks.h"
#include "inliner/trivial.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_gen.h"
#include "quadgen/regalloc.h"
#include "support/vm_compile.h"
#include "vm/vm.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> classes, fixtures;
  bool booted = false;
  World() {
    booted = vmworld_boot_and_load({VM_TEST_CLASSES}, "", &classes, &fixtures);
    if (!booted) return;
    classes.insert(classes.end(), fixtures.begin(), fixtures.end());
    // What the class-load hook does for every class.
    for (ClassBlock *cb : classes) trivJudgeTrivialInvokers(cb);
  }
  ClassBlock *cls(const char *name) const {
    for (ClassBlock *cb : fixtures)
      if (!strcmp(cb->name, name)) return cb;
    return nullptr;
  }
  MethodBlock *method(const char *cls_name, const char *name) const {
    ClassBlock *cb = cls(cls_name);
    for (int i = 0; cb && i < cb->n_methods; i++)
      if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
  void initialize(const char *name) const {
    ClassBlock *cb = cls(name);
    ASSERT_NE(cb, nullptr) << name;
    vmtest::on_vm([&](ExecEnv *ee) { ASSERT_TRUE(vm_initialize_class(ee, cb)) << vmtest::take_exception(ee); });
  }
};

World &world() {
  static World w;
  return w;
}

struct Compiled {
  int stage = 0;  // the stage reached: 0 front end .. 4 done
  std::string quads;
  minfo *mi = nullptr;
};

// The method through the front end, register assignment, the constant table and quadruple
// generation, with the request's saved options `opt0`; `inspect` sees the quadruples.
Compiled compile(MethodBlock *mb, uint32_t opt0 = 0, const std::function<void(minfo *)> &inspect = nullptr) {
  Compiled o;
  bct::Compile c(mb);
  vmworld_prepare(c);
  minfo *mi = c.mi;
  crinfo request{};
  request.mb = mb;
  request.optlevel = CR_LEVEL_FULL;
  request.options[0] = opt0;
  mi->crinfo = &request;
  auto step = [&](const std::function<int()> &f) {
    int r = -1;
    int left = bg_guarded([&] { r = f(); });
    if (left || r != 0) return false;
    o.stage++;
    return true;
  };
  if (step([&] { return JITTraverseByteCode(mi, fake_vm_ee()); }) &&
      step([&] { return bytecode_optimization(mi); }) && step([&] {
        if (vmworld_regalloc(mi) == 1) return 1;
        return Initialize_const_table(mi) ? 0 : 1;
      }) &&
      step([&] { return generate_quadruple(mi); })) {
    o.quads = quad_dump_text(mi);
    if (inspect) inspect(mi);
  }
  mi->crinfo = nullptr;
  return o;
}

// The two expansion paths: their request options and golden-file prefixes.
struct Path {
  const char *name;
  uint32_t opt0;
  const char *prefix;
};
constexpr Path kPaths[] = {
    {"on code attributes", 0, "cattr_"},
    {"at quadruple generation", OPT0_NMI_TRIVIAL_BY_CATTR, "expand_"},
};

// The quadruples of a golden method on both paths, each checked against its golden file.
void golden(const char *cls, const char *name, const char *file) {
  MethodBlock *mb = world().method(cls, name);
  ASSERT_NE(mb, nullptr) << cls << "." << name;
  for (const Path &p : kPaths) {
    SCOPED_TRACE(std::string(cls) + "." + name + " " + p.name);
    Compiled o = compile(mb, p.opt0);
    ASSERT_EQ(o.stage, 4);
    EXPECT_GOLDEN(std::string(p.prefix) + file, o.quads);
  }
}

// The number of dump lines that contain `what`.
int lines_with(const std::string &text, const std::string &what) {
  int n = 0;
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) n++;
  return n;
}

// javac's code of the callees, recognised at class load (one method per shape).
TEST(TrivialExpansion, RecognitionOfRealClassFiles) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  const struct {
    const char *cls, *name;
    int kind;
  } rows[] = {
      {"TrivialCalls$Point", "nothing", TRIV_EMPTY},       {"TrivialCalls$Point", "two", TRIV_RETURN2BYTE},
      {"TrivialCalls$Point", "none", TRIV_RETURN2BYTE},    {"TrivialCalls$Point", "self", TRIV_RETURN2BYTE},
      {"TrivialCalls$Point", "pass", TRIV_RETURN2BYTE},    {"TrivialCalls$Point", "big", TRIV_RETURN3BYTE},
      {"TrivialCalls$Point", "name", TRIV_RETURN3BYTE},    {"TrivialCalls$Point", "half", TRIV_RETURN3BYTE},
      {"TrivialCalls$Point", "getSx", TRIV_GETXSTATIC},    {"TrivialCalls$Point", "publish", TRIV_PUTXSTATIC},
      {"TrivialCalls$Point", "getY", TRIV_GETAFIELD},      {"TrivialCalls$Point", "lockedX", TRIV_GETAFIELD},
      {"TrivialCalls$Point", "setD", TRIV_PUTAFIELD},      {"TrivialCalls$Point", "clearO", TRIV_PUTAFIELD},
      {"TrivialCalls$Point", "one", TRIV_PUTAFIELD},       {"TrivialCalls$K", "counter", TRIV_GETXSTATIC},
      {"TrivialCalls$K", "clearRef", TRIV_PUTXSTATIC},     {"TrivialCalls$K", "viaId", TRIV_PASSTHRU},
      {"TrivialCalls$K", "full", TRIV_RETURN3BYTE},        {"TrivialCalls$K", "zero", TRIV_RETURN2BYTE},
      {"TrivialCalls$Sub", "viaSuper", TRIV_NONE},         {"TrivialCalls$Sub", "<init>", TRIV_PASSTHRU},
      {"TrivialCalls", "fieldCalls", TRIV_NONE},
  };
  for (const auto &r : rows) {
    MethodBlock *m = w.method(r.cls, r.name);
    ASSERT_NE(m, nullptr) << r.cls << "." << r.name;
    EXPECT_EQ(triv_kind_of(m), r.kind) << r.cls << "." << r.name;
  }
  // The setter of a static of another class's instance method stores its argument word 0.
  MethodBlock *setter = nullptr;
  ClassBlock *k = w.cls("TrivialCalls$K");
  for (int i = 0; i < k->n_methods; i++)
    if (!strcmp(k->methods[i].name, "counter") && !strcmp(k->methods[i].signature, "(I)V")) setter = &k->methods[i];
  ASSERT_NE(setter, nullptr);
  EXPECT_EQ(triv_kind_of(setter), TRIV_PUTXSTATIC);
  // Object's constructor is empty.
  MethodBlock *object_init = nullptr;
  for (ClassBlock *cb : w.classes)
    for (int i = 0; !strcmp(cb->name, "java/lang/Object") && i < cb->n_methods; i++)
      if (!strcmp(cb->methods[i].name, "<init>")) object_init = &cb->methods[i];
  ASSERT_NE(object_init, nullptr);
  EXPECT_EQ(triv_kind_of(object_init), TRIV_EMPTY);
}

TEST(TrivialExpansion, Goldens) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  // Before any class initialiser ran: a static callee of another class (its class may still need
  // initialising) is expanded behind the class check on code attributes, and stays a call at
  // quadruple generation; the callees of the compiled class itself are expanded and their final
  // constant kept as a load.
  golden("TrivialCalls", "statics", "statics_uninitialised");
  golden("TrivialCalls", "clinitOrder", "clinitOrder");
  w.initialize("TrivialCalls$K");
  w.initialize("TrivialCalls");
  // Getters and setters of every field type (instance calls of a final class).
  golden("TrivialCalls", "fieldCalls", "fieldCalls");
  // Constants: iconst, aconst_null, the receiver and an argument returned, ldc of 70000, a String
  // and a float, 65535, -70000 and -40000 in their three forms, an empty static method.
  golden("TrivialCalls", "constants", "constants");
  // Static accessors of an initialised class: loads and stores, a final int folded into its value
  // (12345, and -5 in the negated form), the long and double statics not folded.
  golden("TrivialCalls", "statics", "statics");
  // Super calls of a getter and a setter.
  golden("TrivialCalls$Sub", "viaSuper", "viaSuper");
  golden("TrivialCalls$Sub", "setViaSuper", "setViaSuper");
  // A virtual call (no spare slot) and a synchronized callee: on code attributes its monitor is
  // entered and left around the body; at quadruple generation it stays a call (two spare slots stay
  // no-operations).
  golden("TrivialCalls", "stayCalls", "stayCalls");
  // Static accessors on a receiver: the receiver's copy becomes its null check.
  golden("TrivialCalls", "instanceStatics", "instanceStatics");
  // Math calls as operations (pow stays a call) and Class.forName redirected.
  golden("TrivialCalls", "mathD", "mathD");
  golden("TrivialCalls", "mathJ", "mathJ");
  golden("TrivialCalls", "classes", "classes");
  // Callees without visible effect (PlainCalls.java): on both paths the front end writes what the
  // empty body needs (the receiver's check, the monitor of a synchronized one); the synchronized
  // trivial callees beside them are expanded on code attributes only. A callee is known to be
  // without effect once its bytecode was scanned: the first compilation of a caller (which scans
  // its callees as it grows the call tree) leaves the call, later ones expand it.
  ASSERT_EQ(compile(w.method("PlainCalls", "hot")).stage, 4);
  golden("PlainCalls", "hot", "plain_hot");
  golden("PlainCalls", "onNull", "plain_onNull");
}

// The receiver of an instance call whose callee does not touch it (empty, constant, static
// accessor) is still tested for null, and no call of Point is left. At quadruple generation the
// receiver's argument copy becomes a plain null check of its register (nothing, two, big, name,
// getSx, publish, self, pass: eight); on code attributes every one of the ten sites pops its
// receiver with a null-checking pop (kind 1), the field accessors getX and setY as well.
TEST(TrivialExpansion, ReceiverOfAnInstanceCallIsChecked) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  w.initialize("TrivialCalls");
  const struct {
    const Path &path;
    unsigned check_kind;
    uint32_t checks;
  } rows[] = {{kPaths[0], 1, 10}, {kPaths[1], 0, 8}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.path.name);
    Compiled o = compile(w.method("TrivialCalls", "nullCalls"), row.path.opt0, [&](minfo *mi) {
      uint32_t checks = 0, calls = 0;
      for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
        bbattr *bb = mi->bbattr[b];
        for (uint32_t i = 0; bb && i < bb->n_cattr; i++) {
          cattr *c = bb->cattr[i];
          if (cattr_opcode(c) == OPC_NULLCHECK && cattr_kind(c) == row.check_kind) checks++;
          if (cattr_opcode(c) >= OPC_IINVOKE && cattr_opcode(c) <= OPC_VINVOKE && c->constant) {
            auto *m = reinterpret_cast<MethodBlock *>(c->constant);
            if (m->clazz && !strcmp(m->clazz->name, "TrivialCalls$Point")) calls++;
          }
        }
      }
      EXPECT_EQ(checks, row.checks);
      EXPECT_EQ(calls, 0u);
    });
    EXPECT_EQ(o.stage, 4);
  }
}

// A synchronized trivial getter expanded on code attributes gets an inlined frame for its monitor:
// the table of inlined frames exists after the bytecode optimisation whether or not the inliner's
// driver ran (NINLINING), its entry 1 the getter's, synchronized and holding one monitor.
TEST(TrivialExpansion, SynchronizedGetterHasItsFrame) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *getter = w.method("TrivialCalls$Point", "lockedX");
  const struct {
    const char *name;
    uint32_t opt0;
  } rows[] = {{"defaults", 0}, {"NINLINING", 0x1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Compiled o = compile(w.method("TrivialCalls", "stayCalls"), row.opt0, [&](minfo *mi) {
      ASSERT_TRUE(mi->flags & MI_SFS);
      ASSERT_EQ(mi->n_sfs, 2u);
      const auto *e = static_cast<const sfs_entry *>(mi->sfs);
      EXPECT_EQ(e[1].method, getter);
      EXPECT_EQ(e[1].flags, SFS_SYNCHRONIZED);
      EXPECT_EQ(e[1].monitors, 1);
      EXPECT_EQ(e[0].monitors, 0);
    });
    EXPECT_EQ(o.stage, 4);
  }
}

// The switches. NMI_TRIVIAL: no site is marked trivial, on either path; the call of the empty
// Point.nothing is still expanded as a callee without visible effect unless NMI_TINY is given too. NTRIVINLINING turns off the expansion at quadruple
// generation only: there the marked calls stay calls (their spare slots no-operations), while the
// front end still expands them on code attributes.
TEST(TrivialExpansion, OffSwitches) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *mb = w.method("TrivialCalls", "fieldCalls");
  // Point.nothing's own compilation scans it: from then on it is known to be without effect.
  ASSERT_EQ(compile(w.method("TrivialCalls$Point", "nothing")).stage, 4);
  const struct {
    const char *name;
    uint32_t opt0;
    int calls;
    bool marks;  // quadruples carry the trivial-callee mark of a marked call
  } rows[] = {
      {"defaults", 0, 0, false},
      {"NTRIVINLINING", CRO0_NTRIVINLINING, 0, false},
      {"NMI_TRIVIAL_BY_CATTR", OPT0_NMI_TRIVIAL_BY_CATTR, 0, true},
      {"NMI_TRIVIAL_BY_CATTR:NTRIVINLINING", OPT0_NMI_TRIVIAL_BY_CATTR | CRO0_NTRIVINLINING, 28, true},
      {"NMI_TRIVIAL", OPT0_NMI_TRIVIAL, 27, false},
      {"NMI_TRIVIAL:NMI_TRIVIAL_BY_CATTR", OPT0_NMI_TRIVIAL | OPT0_NMI_TRIVIAL_BY_CATTR, 27, false},
      {"NMI_TRIVIAL:NMI_TINY", OPT0_NMI_TRIVIAL | OPT0_NMI_TINY, 28, false},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Compiled o = compile(mb, row.opt0);
    ASSERT_EQ(o.stage, 4);
    EXPECT_EQ(lines_with(o.quads, "call {TrivialCalls$Point}"), row.calls);
    EXPECT_EQ(o.quads.find(" [i] ") != std::string::npos, row.marks);
  }
}

}  // namespace
