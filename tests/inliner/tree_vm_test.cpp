// The call tree on javac-compiled methods: our VM loads and resolves the shapes of
// tests/inliner/fixtures/TreeShapes.java and the end-to-end program tests/java/inltree/CallTree.java
// with the class library; each root goes through the front end (its prescan, cuts, parameter
// analysis and root list) and then through the normal phase's tree, frame-free walk and
// classification, whose records the tests read. The COMPILING report of the end-to-end program's
// hot method is compared with a golden checked by hand (golden/report_tree_<method>.txt).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "inliner/trivial.h"
#include "support/block_graph.h"
#include "support/vm_world.h"
#include "vm/vm.h"
#include "vm_boot.h"

namespace {

void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

struct World {
  std::vector<ClassBlock *> classes, fixtures;
  bool booted = false;
  World() {
    std::vector<std::string> lib, fix, prog;
    vmworld_list_classes(VM_TEST_CLASSLIB, &lib);
    vmworld_list_classes(VM_TEST_CLASSES, &fix);
    vmworld_list_classes(VM_TEST_CLASSES2, &prog);
    std::sort(lib.begin(), lib.end());
    fix.insert(fix.end(), prog.begin(), prog.end());
    std::sort(fix.begin(), fix.end());
    if (!vmtest::boot_vm(VM_TEST_CLASSES2)) return;
    booted = true;
    vmtest::on_vm([&](ExecEnv *ee) {
      vmworld_load(ee, lib, &classes);
      vmworld_load(ee, fix, &fixtures);
      classes.insert(classes.end(), fixtures.begin(), fixtures.end());
      vmworld_resolve_pools(ee, classes, VMWORLD_MEMBER_TAGS);
    });
    vmworld_set_compiler_view(bct::is_special_super_call);
    bct::environment();
    psc_initialization();
    for (ClassBlock *cb : classes) trivJudgeTrivialInvokers(cb);
  }
  MethodBlock *method(const char *cls_name, const char *name) const {
    for (ClassBlock *cb : fixtures)
      for (int i = 0; !strcmp(cb->name, cls_name) && i < cb->n_methods; i++)
        if (!strcmp(cb->methods[i].name, name)) return &cb->methods[i];
    return nullptr;
  }
};

World &world() {
  static World w;
  return w;
}

// A root through the front end, with its request.
struct Root {
  bct::Compile c;
  crinfo request{};
  minfo *mi;
  MIainfoT *mia;
  bool traversed = false;
  explicit Root(MethodBlock *mb, uint32_t opt0 = 0) : c(mb), mi(c.mi), mia(c.mia) {
    uint64_t *cp = mb->clazz->constantpool;
    for (uint64_t i = 1; cp && i < cp_count(cp); i++) {
      uint8_t tag = cp_tags(cp)[i] & 0x7f;
      if (!(cp[i] & 1)) continue;
      if (tag == CONSTANT_Fieldref) c.remember_field(int(i));
      if (tag == CONSTANT_Methodref || tag == CONSTANT_InterfaceMethodref) c.remember_method(int(i));
    }
    mi->nlocals = mb->nlocals;
    mi->maxstack = mb->maxstack;
    request.mb = mb;
    request.optlevel = CR_LEVEL_FULL;
    request.options[0] = opt0;
    mi->crinfo = &request;
    mia->_crinfo = &request;
    int r = -1;
    EXPECT_EQ(bg_guarded([&] { r = JITTraverseByteCode(mi, fake_vm_ee()); }), 0);
    traversed = r == 0;
  }
  ~Root() { mi->crinfo = nullptr; }
  milist *list() const { return mia->_root_mct.callees; }
  // The normal phase's first pass up to the classification (the sites are all static: no
  // devirtualisation), as the driver runs it.
  int grow() {
    int found = -1;
    EXPECT_EQ(bg_guarded([&] {
                register_milist_to_front_cache(list(), &mia->_ctree_fcb, mia, 1);
                register_milist_to_front_cache(list(), &mia->_classify_fcb, mia, 1);
                search_and_make_call_tree(mia);
                reflect_callee_info_in_the_caller(mia);
                found = classify_normal_invocations(mia);
              }),
              0);
    return found;
  }
};

const char *callee_name(const milist *r) {
  const MethodBlock *t = milist_target_mb(r);
  return t ? t->name : "";
}

// The first site (depth-first, in list order) that calls `name`, or null.
milist *find(milist *list, const char *name) {
  for (milist *r = list; r; r = r->next) {
    if (!strcmp(callee_name(r), name)) return r;
    if (r->param)
      if (milist *in = find(r->param->callees, name)) return in;
  }
  return nullptr;
}

// The call-tree node that inlines the site (its callees' node), or null.
MImctT *node_of(const milist *r) { return r->param && r->param->callees ? r->param->callees->node : nullptr; }

int children(const MImctT *n) {
  int k = 0;
  for (const MImctT *c = n->children; c; c = c->next) k++;
  return k;
}

struct Tunables {
  ~Tunables() { load_mi2_control_parameter_from_environment(); }
};

// A chain of tiny callees is grown without size stops down to the tiny depth limit.
TEST(TreeLimits, TinyChainStopsAtTheTinyDepthNotForSize) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Tunables keep;
  Root root(w.method("TreeShapes", "tinyRoot"));
  ASSERT_TRUE(root.traversed);
  micntr_info[MI2P_DEPTH_TINY] = 3;
  micntr_info[MI2P_TOTAL_CODE] = 1;  // every estimate is over the code budget at once
  root.grow();
  // t0 .. t3 get nodes of depths 1 .. 4; the site in t3's node (depth 4 > 3) calls t4 and stops.
  for (int k = 0; k <= 3; k++) {
    std::string name = "t" + std::to_string(k);
    SCOPED_TRACE(name);
    milist *r = find(root.list(), name.c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & MIL_TINY);
    ASSERT_NE(node_of(r), nullptr);
    EXPECT_EQ(node_of(r)->depth, k + 1);
  }
  // The classification stops every list for size, tiny ones included: the first tiny site is
  // classified for inlining, the next one it reaches is withdrawn (68) and the sites below it are
  // never classified.
  EXPECT_EQ(milist_class(find(root.list(), "t0")), uint32_t(MIC_INLINE));
  EXPECT_EQ(find(root.list(), "t1")->explanation, uint32_t(EXPLAIN_TOTAL_SIZE));
  EXPECT_EQ(milist_class(find(root.list(), "t2")), 0u);
  milist *t4 = find(root.list(), "t4");
  ASSERT_NE(t4, nullptr);
  EXPECT_EQ(t4->node->depth, 4);
  EXPECT_EQ(node_of(t4), nullptr);
  EXPECT_EQ(t4->flags & MIL_CANDIDATE, 0u);
  EXPECT_EQ(t4->explanation, uint32_t(EXPLAIN_DEPTH));
  EXPECT_EQ(find(root.list(), "t5"), nullptr);
}

// Larger callees outside loops stop at the depth limit of that list (69); with a size factor of 0
// the list is bounded by the totals alone.
TEST(TreeLimits, ChainOutsideLoopsStopsAtItsDepth) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Tunables keep;
  Root root(w.method("TreeShapes", "depthRoot"));
  ASSERT_TRUE(root.traversed);
  micntr_info[MI2P_SFACT_OLOOP] = 0;
  EXPECT_NE(root.grow(), 0);
  for (const char *name : {"o1", "o2", "o3", "o4"}) {
    milist *r = find(root.list(), name);
    ASSERT_NE(r, nullptr) << name;
    EXPECT_FALSE(r->flags & MIL_TINY) << name;
    EXPECT_NE(node_of(r), nullptr) << name;
    EXPECT_EQ(milist_class(r), uint32_t(MIC_INLINE)) << name;
    EXPECT_EQ(r->explanation, uint32_t(EXPLAIN_INLINED)) << name;
  }
  milist *o5 = find(root.list(), "o5");
  ASSERT_NE(o5, nullptr);
  EXPECT_EQ(o5->node->depth, 4);
  EXPECT_EQ(node_of(o5), nullptr);
  EXPECT_EQ(o5->explanation, uint32_t(EXPLAIN_DEPTH));
  EXPECT_EQ(milist_class(o5), uint32_t(MIC_NOT_INLINED));
  // With the default factor (10 times the root's 3 code attributes) the first callee fills the
  // budget: the list stops after it.
  Root small(w.method("TreeShapes", "depthRoot"));
  small.grow();
  milist *o1 = find(small.list(), "o1"), *o2 = find(small.list(), "o2");
  ASSERT_NE(o1, nullptr);
  ASSERT_NE(o2, nullptr);
  EXPECT_NE(node_of(o1), nullptr);
  EXPECT_EQ(o2->explanation, uint32_t(EXPLAIN_TOTAL_SIZE));
  EXPECT_EQ(node_of(o2), nullptr);
}

// A callee with two callers is prescanned once: both sites name one summary, which lists both
// callers, and each caller's node has its own node for the callee.
TEST(TreeLimits, OneSummaryPerCalleeOneNodePerCaller) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Tunables keep;
  Root root(w.method("TreeShapes", "twoCallers"));
  ASSERT_TRUE(root.traversed);
  micntr_info[MI2P_SFACT_OLOOP] = 0;
  root.grow();
  milist *a = find(root.list(), "callerA"), *b = find(root.list(), "callerB");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(node_of(a), nullptr);
  ASSERT_NE(node_of(b), nullptr);
  milist *sa = find(a->param->callees, "shared"), *sb = find(b->param->callees, "shared");
  ASSERT_NE(sa, nullptr);
  ASSERT_NE(sb, nullptr);
  EXPECT_NE(sa, sb);
  ASSERT_EQ(sa->flags & MIL_TARGET_MASK, uint32_t(MIL_TARGET_MISINFO));
  EXPECT_EQ(sa->target, sb->target);
  auto *S = static_cast<MIsinfoT *>(sa->target);
  EXPECT_EQ(search_existing_misinfo(root.mi, S->mb), S);
  std::vector<MIsinfoT *> callers;
  for (MIcallerT *c = S->callers; c; c = c->next) callers.push_back(c->caller);
  ASSERT_EQ(callers.size(), 2u);
  EXPECT_NE(std::find(callers.begin(), callers.end(), node_of(a)->summary), callers.end());
  EXPECT_NE(std::find(callers.begin(), callers.end(), node_of(b)->summary), callers.end());
  // shared is a leaf: no node of its own (no call sites), one site under each caller's node.
  EXPECT_EQ(children(node_of(a)), 0);
  EXPECT_EQ(children(node_of(b)), 0);
  EXPECT_EQ(sa->node, node_of(a));
  EXPECT_EQ(sb->node, node_of(b));
  EXPECT_EQ(children(&root.mia->_root_mct), 2);
}

// A self call waits in the recursive list; the recursive phase's tree walk redirects it to the
// root's summary without growing the tree.
TEST(TreeLimits, SelfCallIsRedirectedToTheRootSummary) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Root root(w.method("TreeShapes", "self"));
  ASSERT_TRUE(root.traversed);
  root.grow();
  milist *r = root.list();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->flags & MIL_SELF_RECURSIVE);
  EXPECT_EQ(root.mia->_ctree_fcb.rec.head ? root.mia->_ctree_fcb.rec.head->site : nullptr, r);
  EXPECT_EQ(milist_class(r), 0u);  // classified by the recursive phase
  ASSERT_EQ(bg_guarded([&] { analyze_ctree_front_cache(&root.mia->_ctree_fcb.rec, root.mia, 0); }), 0);
  EXPECT_EQ(r->flags & MIL_TARGET_MASK, uint32_t(MIL_TARGET_MISINFO));
  EXPECT_EQ(r->target, &root.mia->_misinfo);
  EXPECT_EQ(root.mia->_root_mct.children, nullptr);
  EXPECT_EQ(node_of(r), nullptr);
}

// A size overflow among the loop's sites withdraws the rest of that list (68); the site after the
// loop, in another list with its own budget, is still grown.
TEST(TreeLimits, OverflowStopsOneListOnly) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  Tunables keep;
  Root root(w.method("TreeShapes", "overflow"));
  ASSERT_TRUE(root.traversed);
  micntr_info[MI2P_SFACT_ILOOP] = 1;
  micntr_info[MI2P_SFACT_OLOOP] = 0;
  // Room in the loop's list for one callee body beyond the method's own code.
  root.mia->_n_root_code = int32_t(root.mi->n_code) + 5;
  root.grow();
  milist *big[5] = {};
  for (int k = 1; k <= 4; k++) {
    big[k] = find(root.list(), ("big" + std::to_string(k)).c_str());
    ASSERT_NE(big[k], nullptr) << k;
  }
  for (int k = 1; k <= 3; k++) EXPECT_TRUE(big[k]->flags & MIL_IN_LOOP) << k;
  EXPECT_FALSE(big[4]->flags & MIL_IN_LOOP);
  // The loop's list is processed from its head: the last site registered (big3) first. A grown
  // site's target is the callee's summary (the leaf callees get no node of their own).
  auto grown = [](const milist *r) { return (r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO; };
  EXPECT_TRUE(grown(big[3]));
  EXPECT_EQ(milist_class(big[3]), uint32_t(MIC_INLINE));
  for (int k = 1; k <= 2; k++) {
    EXPECT_FALSE(grown(big[k])) << k;
    EXPECT_EQ(big[k]->flags & MIL_INLINABLE_MARKS, 0u) << k;
    EXPECT_EQ(big[k]->explanation, uint32_t(EXPLAIN_TOTAL_SIZE)) << k;
    EXPECT_EQ(milist_class(big[k]), uint32_t(MIC_NOT_INLINED)) << k;
  }
  EXPECT_TRUE(grown(big[4]));
  EXPECT_EQ(milist_class(big[4]), uint32_t(MIC_INLINE));
  EXPECT_EQ(big[4]->explanation, uint32_t(EXPLAIN_INLINED));
}

// A callee whose bytecode cannot be prescanned is not inlined (59).
TEST(TreeLimits, FailedPrescanOfACallee) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  MethodBlock *broken = w.method("TreeShapes", "broken");
  ASSERT_NE(broken, nullptr);
  // Control runs off the end of its code: the return becomes a no-operation.
  std::vector<uint8_t> code(broken->code, broken->code + broken->code_length);
  std::vector<uint8_t> cut = code;
  cut.back() = opc_nop;
  uint8_t *saved_code = broken->code;
  const uint64_t saved_flags = broken->jit_flags;
  broken->code = cut.data();
  {
    Root root(w.method("TreeShapes", "brokenRoot"));
    EXPECT_TRUE(root.traversed);
    root.grow();
    milist *r = root.list();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->explanation, uint32_t(EXPLAIN_NO_SUMMARY));
    EXPECT_EQ(r->flags & MIL_CANDIDATE, 0u);
    EXPECT_EQ(milist_class(r), uint32_t(MIC_NOT_INLINED));
    EXPECT_EQ(root.mia->_root_mct.children, nullptr);
  }
  broken->code = saved_code;
  broken->jit_flags = saved_flags;
}

// The text a function writes on standard error.
std::string stderr_of(const std::function<void()> &f) {
  fflush(stderr);
  FILE *tmp = tmpfile();
  const int saved = dup(2);
  dup2(fileno(tmp), 2);
  f();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  rewind(tmp);
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, tmp)) > 0) text.append(buf, n);
  fclose(tmp);
  return text;
}

// The whole driver on the end-to-end program's hot methods, under COMPILING(ninlining:verbose):
// every site of the tree with its position and, where it is left a call, the reason.
TEST(TreeReports, HotMethodsOfTheEndToEndProgram) {
  World &w = world();
  ASSERT_TRUE(w.booted);
  for (const char *name : {"chains", "privates"}) {
    SCOPED_TRACE(name);
    reset_options();
    setCompileOptions("COMPILING(ninlining:verbose)");
    Root root(w.method("CallTree", name));
    ASSERT_TRUE(root.traversed);
    int r = -1;
    std::string text = stderr_of([&] {
      EXPECT_EQ(bg_guarded([&] { r = bytecode_optimization(root.mi); }), 0);
    });
    EXPECT_EQ(r, 0);
    EXPECT_GOLDEN(std::string("report_tree_") + name, text);
    reset_options();
  }
}

}  // namespace
