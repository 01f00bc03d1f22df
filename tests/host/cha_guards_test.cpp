// Hierarchy guards against the real class-hierarchy database: a method compiled by the emission
// driver with an override guard (a method not overridden below its class, or an interface method
// with one implementation), installed as committed code, runs its fast path until a class that
// breaks the assumption is loaded into our VM; the load writes the guard's break word and the
// method takes its slow path from then on. A guard whose assumption is already broken when the
// body ends takes the slow path from the first call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "emit_fixture.h"
#include "host/cha.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/registry.h"
#include "support/cha_world.h"
#include "vmrecords.h"

namespace {

class ChaGuardsLoaded : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(cw_setup());
    // The database's patches really write the code.
    jit_compile_stages.CallBackInvalidateCode = CallBackInvalidateCode;
  }
  void TearDown() override {
    jit_reset_compile_stages();
    EXPECT_EQ(jitChaLockCount, 0u);
  }
};

// The fast path returns 2, the guard's slow block 1; `subop` is the guard's sub-operation (0x50 in
// bits 4-7: an interface method).
std::string guarded(unsigned subop) {
  return "method Test.m(Ljava/lang/Object;)I static\n"
         "B1: cha B3\n  CHA_PATCH sub=" + std::to_string(subop) + ",3 - a:r0\n"
         "B2: return\n  IRETURN ret i:#2\n"
         "B3: return\n  IRETURN ret i:#1\n"
         "alloc 0=r3\n";
}

// Compiles the guarded method for `m` of `cls` and installs it as committed code.
struct Installed {
  EmitFixture f;
  Compiled c;
  Installed(unsigned subop, ClassBlock *cls, MethodBlock *m) {
    f = fixture_build(guarded(subop));
    cattr *q = f.mi->bbattr[1]->cattr[0];
    q->second = reinterpret_cast<uint64_t>(m);
    q->ref = reinterpret_cast<uint64_t>(cls);
    c = compile_fixture(f);
    if (c.result != 0) return;
    auto *record = static_cast<cc_info *>(jit_mem_alloc(sizeof(cc_info), JIT_MEM_CODE));
    memset(record, 0, sizeof(cc_info));
    MethodBlock *mb = f.mi->mb;
    register_committed_code0(record, mb, reinterpret_cast<void *>(c.start),
                             reinterpret_cast<char *>(c.end) - 1, reinterpret_cast<void *>(c.entry),
                             nullptr, nullptr, nullptr, nullptr);
    mb->compiled_entry = reinterpret_cast<void *>(c.entry);
    mb->access |= ACC_COMPILED;
  }
  ~Installed() { fixture_free(f); }
};

TEST_F(ChaGuardsLoaded, LoadingAClassThatBreaksTheAssumptionSendsTheMethodToItsSlowPath) {
  struct Case {
    const char *name;
    unsigned subop;
    std::vector<std::string> before;  // loaded before the compilation; the first holds the method
    const char *method;
    std::vector<std::string> after;   // loaded afterwards
    int first, last;                  // what the method answers before and after
  } cases[] = {
      {"an overriding subclass", 0x1011, {"GuardA"}, "m", {"GuardB"}, 2, 1},
      {"a second implementation", 0x1051, {"GuardI", "GuardIA"}, "f", {"GuardIB"}, 2, 1},
      {"the override loaded before the body ends", 0x1011, {"GuardEarlyA", "GuardEarlyB"}, "m",
       {}, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<ClassBlock *> loaded = cw_load_all(k.before);
    for (ClassBlock *cb : loaded) ASSERT_NE(cb, nullptr);
    MethodBlock *m = cw_method(loaded[0], k.method);
    ASSERT_NE(m, nullptr);
    Installed body(k.subop, loaded[0], m);
    ASSERT_EQ(body.c.result, 0);
    EXPECT_EQ(call_compiled(body.c.entry, 0), uint64_t(k.first));
    EXPECT_EQ(call_compiled(body.c.entry, 0), uint64_t(k.first));
    for (ClassBlock *cb : cw_load_all(k.after)) ASSERT_NE(cb, nullptr);
    EXPECT_EQ(call_compiled(body.c.entry, 0), uint64_t(k.last));
  }
}

}  // namespace
