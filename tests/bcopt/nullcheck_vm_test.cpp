// The bytecode null check on block graphs the front end builds from real class files loaded by our
// VM: golden dumps (marks named) of javac and jasmin fixture methods after the bytecode
// optimisation driver, one shape each; the local sets and flags handed to the later passes; the
// double run under DFPRIVATIZE; field caching's shapes after the driver (FieldReads); and a smoke run over every method of the class library and the
// fixtures, with the graph checker after the driver.
#include <gtest/gtest.h>

#include <algorithm>

#include "bbattr.h"
#include "bcopt/nullcheck.h"
#include "bcopt/pass_frame.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/blockgraph.h"
#include "dataflow.h"
#include "frontend/bytecode_method.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/vm_compile.h"
#include "vm_boot.h"

namespace {

struct World {
  std::vector<ClassBlock *> library, fixtures;
  bool booted = false;
  World() { booted = vmworld_boot_and_load({BCOPT_CLASSES}, BCOPT_CLASSES, &library, &fixtures); }
  MethodBlock *method(const char *cls, const char *name) const {
    return vmworld_method(fixtures, cls, name);
  }
};

World &world() {
  static World w;
  return w;
}

// A compile context for mb with its dataflow record, and the blocks the front end builds.
struct Method {
  bct::Compile c;
  int result = -1;
  int left = 0;
  explicit Method(MethodBlock *mb) : c(mb) {
    vmworld_prepare(c);
    minfo *mi = c.mi;
    mi->wmem_df = jit_wmem_init(0);
    mi->dfinfo = static_cast<dfinfo *>(jit_wmem_alloc(0, mi->wmem_df, sizeof(dfinfo)));
    memset(mi->dfinfo, 0, sizeof(dfinfo));
    mi->dfinfo->arena.unit = DF_ARENA_UNIT;
    left = bg_guarded([&] { result = JITTraverseByteCode(mi, fake_vm_ee()); });
  }
  minfo *mi() const { return c.mi; }
  dfinfo *df() const { return c.mi->dfinfo; }
  int run(const std::function<int()> &f) {
    int r = -1;
    int code = bg_guarded([&] { r = f(); });
    return code ? -100 + code : r;
  }
  int optimise() { return run([&] { return bytecode_optimization(mi()); }); }
};

// The positions of the code attributes that carry the null-checked mark: "B2#3 B4#0".
std::string marked(const minfo *mi) {
  std::string s;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (bb->cattr[i]->word0 & TM_OBJECT_BASE_TESTED)
        s += (s.empty() ? "" : " ") + ("B" + std::to_string(b)) + "#" + std::to_string(i);
  }
  return s;
}

struct Shape {
  const char *cls;
  const char *name;
  // The front end refuses a handler entry that ordinary control flow reaches (its depth-first
  // order gives up), so the whole bytecode optimisation fails there; such a method goes through
  // the dataflow driver alone.
  bool driver_only = false;
};

const Shape kShapes[] = {
    {"NullChecks", "storeThenRead"},    {"NullChecks", "callAfterNullTest"},
    {"NullChecks", "freshObject"},      {"NullChecks", "stringConstant"},
    {"NullChecks", "thisFields"},       {"NullChecks", "staticParameter"},
    {"NullChecks", "copyAfterUse"},     {"NullChecks", "copyBeforeUse"},
    {"NullChecks", "foldAfterUse"},     {"NullChecks", "foldNeverTaken"},
    {"NullChecks", "loopFacts"},        {"NullChecks", "arrayLocals"},
    {"NullChecks", "handlerAfterNull"}, {"NullChecks", "manyLocals"},
    {"NullChecks", "oneBlock"},         {"NullShapes", "handlerFall", true},
    {"NullShapes", "foldAfterDup"},     {"NullShapes", "noStack"},
    {"NullShapes", "storedReceiver"},
};

TEST(NullCheckVm, Goldens) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    MethodBlock *mb = w.method(s.cls, s.name);
    ASSERT_NE(mb, nullptr);
    Method m(mb);
    ASSERT_EQ(m.left, 0);
    ASSERT_EQ(m.result, 0);
    minfo *mi = m.mi();
    if (s.driver_only) {
      EXPECT_EQ(m.optimise(), 1);
      Method d(mb);
      mi = d.mi();
      ASSERT_EQ(d.run([&] { return bytecode_optimization_driver(mi); }), 0);
      EXPECT_GOLDEN(std::string("nullcheck_") + s.name, vmworld_normalised(dump_block_graph(mi)));
      continue;
    }
    ASSERT_EQ(m.optimise(), 0);
    EXPECT_EQ(check_block_graph(mi), "");
    EXPECT_GOLDEN(std::string("nullcheck_") + s.name, vmworld_normalised(dump_block_graph(mi)));
  }
}

}  // namespace

namespace {

// Field caching through the driver on javac's code: the caching block after the entry and the
// reads turned into loads (loop), and the methods it leaves alone: a field the loop writes, a
// synchronized method, a static of a class not yet initialised. Each optimised method's dump is a
// golden, checked by hand.
TEST(FieldCacheVm, Goldens) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const char *name : {"loop", "writes", "locked", "coldStatic"}) {
    SCOPED_TRACE(name);
    MethodBlock *mb = w.method("FieldReads", name);
    ASSERT_NE(mb, nullptr);
    Method m(mb);
    ASSERT_EQ(m.result, 0);
    ASSERT_EQ(m.optimise(), 0);
    EXPECT_EQ(check_block_graph(m.mi()), "");
    // Only `loop` gets a caching block: its three field reads.
    uint32_t cached = 0;
    for (uint32_t b = 0; b < m.mi()->n_bb; b++)
      for (uint32_t i = 0; i < m.mi()->bbattr[b]->n_cattr; i++)
        cached += (m.mi()->bbattr[b]->cattr[i]->word0 & CA_FIELD_SPECIALISED) != 0;
    EXPECT_EQ(cached, std::string(name) == "loop" ? 3u : 0u);
    EXPECT_GOLDEN(std::string("fieldcache_") + name, vmworld_normalised(dump_block_graph(m.mi())));
  }
}

// The sets and flags the first step hands to the array check and the privatisation pass, against
// values worked out by hand: a[i], a[i + 1] (index i through an addition), b[0], and a new array
// stored into c, then c[1] and b.length.
TEST(NullCheckVm, LocalSetsAndFlags) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Method m(w.method("NullChecks", "arrayLocals"));
  ASSERT_EQ(m.result, 0);
  ASSERT_EQ(m.optimise(), 0);
  dfinfo *df = m.df();
  EXPECT_EQ(df->flags & (BCDF_ARRAYCHECK_WORK | BCDF_SETS_VALID | BCDF_PRIVATIZE_ON),
            BCDF_ARRAYCHECK_WORK | BCDF_SETS_VALID);
  std::string idx, arr;
  for (uint32_t l = 0; l < m.mi()->nlocals; l++) {
    if (nullcheck_set_has(df, 0, l)) idx += std::to_string(l);
    if (nullcheck_set_has(df, 1, l)) arr += std::to_string(l);
  }
  EXPECT_EQ(idx, "1");   // i
  EXPECT_EQ(arr, "024");  // a, b, c
  EXPECT_EQ(marked(m.mi()), "B4#7 B4#20 B4#24 B4#27");  // a[i + 1], c[1] twice, b.length
}

}  // namespace

namespace {

// A block's exit set holds local `slot` (one-word: the set itself; multiword: a vector).
bool exit_has(const minfo *mi, const bbattr *b, uint32_t slot) {
  if (mi->flags & MI_MULTIWORD) return dataflow_bv_test(dataflow_vec(b->nullcheck_exit), slot);
  return slot < 64 && (b->nullcheck_exit & dataflow_item_bit(slot));
}

bbattr *block_with_pc(const minfo *mi, int64_t pc) {
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++)
      if (mi->bbattr[b]->cattr[i]->pc == pc) return mi->bbattr[b];
  return nullptr;
}

// The handler that the try body falls into: the body's exit set holds local 2 (its call proved
// it), yet the handler, entered from the exception edge too, keeps its call's check (the
// handler's in-set starts initialised and empty).
TEST(NullCheckVm, HandlerEntryStartsEmpty) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Method m(w.method("NullShapes", "handlerFall"));
  minfo *mi = m.mi();
  ASSERT_EQ(m.run([&] { return bytecode_optimization_driver(mi); }), 0);
  const bbattr *body = block_with_pc(mi, 11), *handler = block_with_pc(mi, 24);
  ASSERT_TRUE(body && handler && body != handler);
  EXPECT_TRUE(exit_has(mi, body, 2));
  // Only the fresh exception's constructor (its block starts after the length() call, which ends
  // its block as a call the inliner may bind).
  EXPECT_EQ(marked(mi), "B3#3");
}

// Both forms of the exit sets: the receiver and the locals dereferenced in a block.
TEST(NullCheckVm, ExitSets) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const char *name : {"thisFields", "manyLocals"}) {
    SCOPED_TRACE(name);
    MethodBlock *mb = w.method("NullChecks", name);
    Method m(mb);
    ASSERT_EQ(m.optimise(), 0);
    minfo *mi = m.mi();
    const bool multi = mb->nlocals > 64;
    EXPECT_EQ((mi->flags & MI_MULTIWORD) != 0, multi);
    const bbattr *first = block_with_pc(mi, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(exit_has(mi, first, 0));
    EXPECT_FALSE(exit_has(mi, first, 1));
    if (multi) {
      // manyLocals: n (local 64) is dereferenced only when k > 0.
      const bbattr *deref = block_with_pc(mi, 230);
      ASSERT_NE(deref, nullptr);
      EXPECT_TRUE(exit_has(mi, deref, 64));
      EXPECT_FALSE(exit_has(mi, first, 64));
    }
  }
}

// With no operand stack the pass records nothing: no marks, no valid sets, no work flags.
TEST(NullCheckVm, NoOperandStack) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Method m(w.method("NullShapes", "noStack"));
  ASSERT_EQ(m.optimise(), 0);
  EXPECT_EQ(m.mi()->maxstack, 0);
  EXPECT_EQ(m.df()->flags & BCDF_SETS_VALID, 0u);
  EXPECT_EQ(marked(m.mi()), "");
  EXPECT_FALSE(m.mi()->flags & MI_BCOPT_NULLCHECK);
}

// The double run under DFPRIVATIZE: a second run finding the sets valid reuses them; once the
// driver has cleared BCDF_SETS_VALID it builds fresh ones, with the same contents.
TEST(NullCheckVm, SecondRunRebuildsTheLocalSets) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Method m(w.method("NullChecks", "arrayLocals"));
  minfo *mi = m.mi();
  dfinfo *df = m.df();
  df->flags |= BCDF_NULLCHECK_ON;
  ASSERT_EQ(m.run([&] { return dataflow_nullcheck(mi, df); }), 0);
  void *first[2] = {df->nullcheck_sets[0], df->nullcheck_sets[1]};
  ASSERT_TRUE(first[0] && first[1]);
  ASSERT_EQ(m.run([&] { return dataflow_nullcheck(mi, df); }), 0);
  EXPECT_EQ(df->nullcheck_sets[0], first[0]);
  df->flags &= ~BCDF_SETS_VALID;
  ASSERT_EQ(m.run([&] { return dataflow_nullcheck(mi, df); }), 0);
  EXPECT_NE(df->nullcheck_sets[0], first[0]);
  EXPECT_NE(df->nullcheck_sets[1], first[1]);
  for (uint32_t l = 0; l < mi->nlocals; l++) {
    EXPECT_EQ(nullcheck_set_has(df, 0, l), l == 1) << l;
    EXPECT_EQ(nullcheck_set_has(df, 1, l), l == 0 || l == 2 || l == 4) << l;
  }
  EXPECT_TRUE(df->flags & BCDF_ARRAYCHECK_WORK);
  EXPECT_EQ(df->nullcheck_visited, 3u);
}

}  // namespace

namespace {

bool has_code(const MethodBlock *mb) {
  return mb->code_length > 0 && !(mb->access & (ACC_NATIVE | ACC_ABSTRACT));
}

uint32_t count_op(const minfo *mi, unsigned op) {
  uint32_t n = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) n += cattr_opcode(mi->bbattr[b]->cattr[i]) == op;
  return n;
}

// Every method of the class library and the fixtures through the front end and the bytecode
// optimisation: the graph checker passes after it, no attempt leaves through a failure exit, and
// no method holds OPC_ESTORE at the bytecode level (the null check neither kills nor gens on it).
// The null check runs on most methods and marks dereferences in many.
TEST(NullCheckVm, SmokeRun) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  uint32_t methods = 0, ran = 0, with_marks = 0, marks = 0;
  std::string unexpected;
  for (const auto *set : {&w.library, &w.fixtures})
    for (ClassBlock *cb : *set)
      for (int i = 0; i < cb->n_methods; i++) {
        MethodBlock *mb = &cb->methods[i];
        if (!has_code(mb)) continue;
        Method m(mb);
        if (m.left || m.result != 0) continue;  // the front end's own refusals
        const std::string key = std::string(cb->name) + "." + mb->name + mb->signature;
        if (count_op(m.mi(), OPC_ESTORE)) unexpected += key + ": OPC_ESTORE\n";
        methods++;
        const int r = m.optimise();
        if (r < 0) unexpected += key + ": left with " + std::to_string(r) + "\n";
        if (r != 0) continue;
        minfo *mi = m.mi();
        const std::string g = check_block_graph(mi);
        if (!g.empty()) unexpected += key + ":\n" + g;
        if (m.df()->flags & BCDF_NULLCHECK_ON && !(mi->flags & MI_BCOPT_NULLCHECK)) ran++;
        const std::string mk = marked(mi);
        if (!mk.empty()) {
          with_marks++;
          marks += uint32_t(std::count(mk.begin(), mk.end(), '#'));
        }
      }
  EXPECT_EQ(unexpected, "");
  EXPECT_GT(methods, 1500u);
  EXPECT_GT(ran, methods / 4);
  EXPECT_GT(with_marks, methods / 10);
  printf("%u methods, the null check ran on %u, %u marks in %u\n", methods, ran, marks, with_marks);
}

}  // namespace
