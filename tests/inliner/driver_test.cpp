// The inliner's driver on hand-made methods: the passes of the normal phase and their class-flow
// runs (recording fakes of the bytecode class flow and of the class-flow devirtualisation, linked
// in with --wrap), the whole driver over a root with static candidates, and the profiler event of
// the inlined methods (a recording fake of the VM's generic-event callback).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/vamo.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"

namespace {

using Bytes = std::vector<uint8_t>;

int g_classflow_runs = 0;
milist *g_unsolved = nullptr;  // the record the fake devirtualisation leaves unsolved
milist *g_template = nullptr;  // a static candidate copied as a new site on every pass

}  // namespace

extern "C" int __wrap__Z18dataflow_classflowP5minfoP6dfinfoii(minfo *, dfinfo *, int, int) {
  g_classflow_runs++;
  return 0;
}

// The class-flow devirtualisation of a receiver whose class flow keeps finding targets: one site
// stays unsolved, and a new candidate site appears on every pass.
extern "C" void __wrap__Z33analyze_virtual_method_invocationP8MIainfoT(MIainfoT *mia) {
  mia->_unsolved_vinvoke_cache = MIfcT{};
  front_cache_push(&mia->_unsolved_vinvoke_cache, g_unsolved, mia);
  if (g_template) {
    milist *fresh = duplicate_milist(g_template, g_template->next, &mia->_root_mct, mia);
    register_a_milist_to_front_cache(fresh, &mia->_ctree_fcb, mia, 1);
    register_a_milist_to_front_cache(fresh, &mia->_classify_fcb, mia, 1);
  }
}

namespace {

uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

Bytes body() {
  Bytes b(40, opc_nop);
  b.back() = opc_return;
  return b;
}

struct Fixture {
  ClassBlock *cb;
  MethodBlock *a, *b;
  uint16_t ma, mb;
  Fixture() {
    bct::environment();
    cb = bct::new_class("D");
    a = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_STATIC, body());
    b = bct::new_method(cb, "b", "()V", ACC_PUBLIC | ACC_STATIC, body());
    bct::Pool p(cb);
    ma = p.method("D", "a", "()V", a);
    mb = p.method("D", "b", "()V", b);
    p.finish();
  }
};

Fixture &fx() {
  static Fixture f;
  return f;
}

// invokestatic a; invokestatic b; return, translated.
struct Root {
  MethodBlock *mb;
  bct::Compile c;
  crinfo request{};
  dfinfo df{};
  explicit Root(uint32_t opt0 = 0)
      : mb(bct::new_method(fx().cb, "r", "()V", ACC_PUBLIC | ACC_STATIC,
                           {opc_invokestatic, hi(fx().ma), lo(fx().ma), opc_invokestatic, hi(fx().mb),
                            lo(fx().mb), opc_return})),
        c(mb) {
    // The callees' marks that earlier compilations' prescans and walks left (tiny by flag, tiny,
    // frame-free) are cleared: each root starts from callees never prescanned.
    for (MethodBlock *m : {fx().a, fx().b}) m->jit_flags &= ~uint64_t(0x1000 | 0x10000 | 0x40000 | 0x80000);
    request.mb = mb;
    request.optlevel = CR_LEVEL_FULL;
    request.options[0] = opt0;
    c.mi->crinfo = &request;
    c.mia->_crinfo = &request;
    c.mi->dfinfo = &df;
    c.mi->nlocals = mb->nlocals;
    c.mi->maxstack = mb->maxstack;
    int r = -1;
    EXPECT_EQ(bg_guarded([&] { r = JITTraverseByteCode(c.mi, fake_vm_ee()); }), 0);
    EXPECT_EQ(r, 0);
  }
};

TEST(NormalPhase, ClassFlowRunsBoundedByThePassLimit) {
  struct Row {
    int niter;
    uint32_t opt0;
    int runs;
  } rows[] = {{1, 0, 2}, {2, 0, 3}, {2, OPT0_NMI_CLASSFLOW, 0}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.niter);
    Root root(row.opt0);
    MIainfoT *mia = root.c.mia;
    ASSERT_NE(mia->_root_mct.callees, nullptr);
    g_template = mia->_root_mct.callees;
    g_unsolved = mia->_root_mct.callees->next;
    mia->_attr |= MIA_VIRTUAL_SITES;
    micntr_info[MI2P_NITER] = row.niter;
    micntr_info[MI2P_SFACT_OLOOP] = 0;  // room for every copy: each pass finds a candidate
    g_classflow_runs = 0;
    // Without class flow the resolved-method path starts with an empty cache: one pass.
    if (row.opt0) front_cache_push(&mia->_unsolved_vinvoke_cache, g_unsolved, mia);
    int result = -1;
    ASSERT_EQ(bg_guarded([&] { result = mi2_driver(root.c.mi); }), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_classflow_runs, row.runs);
    // The control block is closed: its pools are gone, the main pool takes their place.
    EXPECT_EQ(mia->_pool, root.c.mi->wmem);
    EXPECT_EQ(mia->_root_mct.callees, nullptr);
  }
  g_template = g_unsolved = nullptr;
  load_mi2_control_parameter_from_environment();
}

TEST(NormalPhase, TheDriverClassifiesAndLeavesTheCalls) {
  Root root;
  MIainfoT *mia = root.c.mia;
  milist *a = mia->_root_mct.callees, *b = a->next;
  const uint32_t n_bb = root.c.mi->n_bb;
  bbattr *exit = root.c.mi->bbattr[n_bb - 1];
  // Observed before the close: the reports read them.
  std::string report;
  setCompileOptions("COMPILING(ninlining:verbose)");
  testing::internal::CaptureStderr();
  int result = -1;
  ASSERT_EQ(bg_guarded([&] { result = mi2_driver(root.c.mi); }), 0);
  report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  // The list is processed from its head (b, registered last): b's 41 code attributes fill the
  // budget of the sites outside loops (10 times the root's 3), so a is withdrawn for size; b is
  // classified for inlining and left a call by the inlining phase.
  EXPECT_EQ(report,
            "Not inlining++  . . . . . . . . [0](pc=   0/bb=   1/bc=  0]) \t{D}{a}\n"
            "\t\t\t EXPLN:total code size has been full.\n"
            "Not inlining++  . . . . . . . . [0](pc=   3/bb=   2/bc=  0]) \t{D}{b}\n"
            "\t\t\t EXPLN:don't inline because of implementational restriction.\n");
  (void)a;
  (void)b;
  // The block table: the exit pad back in its place, no block added.
  EXPECT_EQ(root.c.mi->n_bb, n_bb);
  EXPECT_EQ(root.c.mi->bbattr[n_bb - 1], exit);
  EXPECT_EQ(exit->id, n_bb - 1);
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

// ---- The profiler's table of inlined methods ----

struct Event {
  uint32_t type = 0;
  void *ee = nullptr;
  MethodBlock *method = nullptr;
  uint64_t count = 0;
  std::vector<std::vector<uint8_t>> entries;
};
std::vector<Event> g_events;

void record_event(void *record) {
  auto *r = static_cast<uint8_t *>(record);
  Event e;
  memcpy(&e.type, r, 4);
  memcpy(&e.ee, r + 8, 8);
  memcpy(&e.method, r + 16, 8);
  memcpy(&e.count, r + 40, 8);
  uint8_t *table;
  memcpy(&table, r + 48, 8);
  for (uint64_t i = 0; i < e.count; i++)
    e.entries.emplace_back(table + i * MI2_EVENT_ENTRY_SIZE, table + (i + 1) * MI2_EVENT_ENTRY_SIZE);
  g_events.push_back(e);
}

uint64_t be(const std::vector<uint8_t> &e, int at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; i++) v = v << 8 | e[at + i];
  return v;
}

TEST(InlinedMethodsEvent, TableInDepthFirstPreOrder) {
  alignas(8) static uint8_t info[16] = {};
  fx();  // the test environment's set-up comes first: it installs the VM's default hooks
  const uint32_t bit24 = 1u << 24;
  memcpy(info + 4, &bit24, 4);
  vamo_jvmpi_info = info;
  vamo_jvmpi_generic_event = record_event;
  g_events.clear();
  // With nothing inlined (every site left a call): no event.
  {
    Root root;
    ASSERT_EQ(bg_guarded([&] { mi2_driver(root.c.mi); }), 0);
    EXPECT_TRUE(g_events.empty());
  }
  // A hand-classified tree: I (with a body holding D and a chain to level 11), R, T, x (not
  // listed), D.
  Root root;
  MIainfoT *mia = root.c.mia;
  auto site = [&](uint32_t c, uint32_t pc, milist *next = nullptr) {
    auto *r = static_cast<milist *>(calloc(1, sizeof(milist)));
    r->flags = c | MIL_TARGET_MB;
    r->target = fx().a;
    r->pc = pc;
    r->next = next;
    return r;
  };
  auto below = [](milist *r, milist *list) {
    auto *p = static_cast<MIparamT *>(calloc(1, sizeof(MIparamT)));
    p->callees = list;
    r->param = p;
  };
  milist *chain = site(MIC_INLINE, 100);
  milist *deepest = chain;
  for (int level = 2; level <= 11; level++) {
    milist *n = site(MIC_INLINE, uint32_t(100 + level));
    below(deepest, n);
    deepest = n;
  }
  milist *inlined = site(MIC_INLINE, 1, site(MIC_UNFOLD, 2, site(MIC_TAIL, 3, site(MIC_NOT_INLINED, 4, site(MIC_DEVIRTUALIZE, 5)))));
  below(inlined, site(MIC_DEVIRTUALIZE, 10, chain));
  mia->_root_mct.callees = inlined;
  g_events.clear();
  generate_jvmpi_inlined_method_load_event(mia);
  ASSERT_EQ(g_events.size(), 1u);
  const Event &e = g_events[0];
  EXPECT_EQ(e.type, 2024u);
  EXPECT_EQ(e.method, root.mb);
  // pc and level of every entry, in order: the chain stops before level 11.
  std::string order;
  for (const auto &entry : e.entries) {
    EXPECT_EQ(be(entry, 0, 8), reinterpret_cast<uint64_t>(fx().a));
    order += std::to_string(be(entry, 12, 4)) + "@" + std::to_string(be(entry, 8, 4)) + ":" +
             std::to_string(be(entry, 16, 4)) + " ";
    for (int i = 20; i < MI2_EVENT_ENTRY_SIZE; i++) EXPECT_EQ(entry[i], 0) << i;
  }
  EXPECT_EQ(order,
            "1@0:1 10@1:2 100@1:1 102@2:1 103@3:1 104@4:1 105@5:1 106@6:1 107@7:1 108@8:1 109@9:1 110@10:1 "
            "2@0:3 3@0:4 5@0:2 ");
  EXPECT_EQ(e.count, 15u);
  EXPECT_EQ(traverse_invocation_tree(inlined, 0, 0, nullptr), 15);
  // Not asked for: the table is built, no event is sent.
  memset(info + 4, 0, 4);
  g_events.clear();
  generate_jvmpi_inlined_method_load_event(mia);
  EXPECT_TRUE(g_events.empty());
  mia->_root_mct.callees = nullptr;
  vamo_jvmpi_info = nullptr;
  vamo_jvmpi_generic_event = nullptr;
}

}  // namespace
