// Virtual dispatch: split virtual calls (method-table load, method-block load, call through the
// method block) run the method of each receiver's class at indices within and beyond 16-bit
// displacements; the method-table guard compares with values inside and outside 16 bits; the
// run-time virtual form (bare, bound, broken guard), its guard registration, the lock protocol and
// the reserve limits of the run-time forms; calls of java/lang/Object methods whose receiver may be
// an array. Expected words come from the assembler.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "support/block_graph.h"
#include "codegen/virtual_dispatch.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "exec_util.h"
#include "host/cha.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "host/vamo.h"
#include "codegen/codegen_start.h"
#include "oracle.h"
#include "runtime/rt_lib_block.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)


namespace {

// A method whose compiled entry returns `value` (r12 = the method block, as callers set it).
struct FakeMethod {
  MethodBlock mb{};
  Built code;
  explicit FakeMethod(int value, uint16_t index = 0, ClassBlock *cls = nullptr) {
    code = build_code([=](EmitContextT *c) { emit_move_gr_i4(c, 3, value); }, 0x4e800020u);
    mb.compiled_entry = code.entry;
    mb.mt_index = index;
    mb.clazz = cls;
    mb.name = "m";
    mb.signature = "()I";
  }
  uint64_t entry() const { return reinterpret_cast<uint64_t>(code.entry); }
};

// A method table of n slots and an object of its class.
struct FakeClass {
  ClassBlock cb{};
  std::vector<uint64_t> table;
  ObjectHeader object{};
  explicit FakeClass(uint64_t n) : table(2 + n, 0) {
    table[0] = n;
    table[1] = reinterpret_cast<uint64_t>(&cb);
    cb.methodtable = reinterpret_cast<MethodTable *>(table.data());
    object.methodtable = table.data();
  }
  void set(uint64_t slot, MethodBlock *m) { table[2 + slot] = reinterpret_cast<uint64_t>(m); }
  uint64_t obj() { return reinterpret_cast<uint64_t>(&object); }
};

Compiled compile_text(const std::string &text, void (*setup)(EmitFixture &) = nullptr) {
  EmitFixture f = fixture_build(text);
  if (setup) setup(f);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

bool contains(const std::vector<uint32_t> &hay, const std::vector<uint32_t> &needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

TEST(VirtualDispatch, SplitCallsRunTheReceiversMethod) {
  for (uint16_t index : {0, 5, 5000}) {
    SCOPED_TRACE(index);
    FakeClass x(5001), y(5001);
    FakeMethod mx(111, index), my(222, index);
    x.set(index, &mx.mb);
    y.set(index, &my.mb);
    std::string text = "method Test.m(Ljava/lang/Object;)I static\nB1: return\n"
                       "  METHODTABLELOAD m:r1 a:r0\n"
                       "  METHODBLOCKLOAD m:r2 m:r1 i:#" + std::to_string(index) + "\n"
                       "  IINVOKE/6 i:r3 [m:r2] callee=Test.v()I\n"
                       "  IRETURN ret i:r3\n"
                       "alloc 0=r3 1=r4 2=r12 3=r3\n";
    Compiled c = compile_text(text);
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(call_compiled(c.entry, x.obj()), 111u);
    EXPECT_EQ(call_compiled(c.entry, y.obj()), 222u);
    if (index == 0) {
      EXPECT_TRUE(contains(c.body(), ASM("ld 4,0(3)|ld 12,16(4)|ld 0,136(12)|mtctr 0|bctrl")));
    } else if (index == 5) {
      EXPECT_TRUE(contains(c.body(), ASM("ld 4,0(3)|ld 12,56(4)|ld 0,136(12)|mtctr 0|bctrl")));
    }
  }
}

TEST(VirtualDispatch, AMethodBlockInAnotherRegisterMovesToR12) {
  FakeClass x(8);
  FakeMethod mx(333, 3);
  x.set(3, &mx.mb);
  Compiled c = compile_text("method Test.m(Ljava/lang/Object;)I static\nB1: return\n"
                            "  METHODTABLELOAD m:r1 a:r0\n  METHODBLOCKLOAD m:r2 m:r1 i:#3\n"
                            "  IINVOKE/8 i:r3 [m:r2] callee=Test.v()I\n  IRETURN ret i:r3\n"
                            "alloc 0=r3 1=r4 2=r5 3=r3\n");
  ASSERT_EQ(c.result, 0);
  EXPECT_TRUE(contains(c.body(), ASM("ld 5,40(4)|addi 12,5,0|ld 0,136(12)|mtctr 0|bctrl"))) << hex_words(c.body());
  EXPECT_EQ(call_compiled(c.entry, x.obj()), 333u);
}

// OPC_MTCMP_JMP against the method table of the quadruple's method block's class: taken (1) or
// not (2), with the expected value within and beyond 16 bits.
TEST(VirtualDispatch, MethodTableGuardCompares) {
  static ClassBlock cls{};
  static MethodBlock m{};
  m.clazz = &cls;
  struct Case {
    uint64_t expected;
    std::vector<uint32_t> words;
  } cases[] = {{0x1234, ASM("cmpdi 7,3,4660")}, {0x7fff, ASM("cmpdi 7,3,32767")},
               {0x12345678, ASM("lis 0,4660|ori 0,0,22136|cmpd 7,3,0")}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.expected);
    cls.methodtable = reinterpret_cast<MethodTable *>(k.expected);
    Compiled c = compile_text("method Test.m(J)I static\nB1: if B3\n  MTCMP_JMP sub=2 - m:r0 ->B3\n"
                              "B2: return\n  IRETURN ret i:#2\nB3: return\n  IRETURN ret i:#1\nalloc 0=r3\n",
                              [](EmitFixture &f) { f.mi->bbattr[1]->cattr[0]->second = reinterpret_cast<uint64_t>(&m); });
    ASSERT_EQ(c.result, 0);
    EXPECT_TRUE(contains(c.body(), k.words)) << hex_words(c.body());
    EXPECT_EQ(call_compiled(c.entry, k.expected), 1u);
    EXPECT_EQ(call_compiled(c.entry, k.expected + 8), 2u);
  }
}

// ---------------------------------------------------------------------------------------------
// Run-time forms: a fake hierarchy database, a recording guard registration, and an area of
// `words` nops followed by blr and sentinels, called from framed code.

struct Registration {
  ClassBlock *cls;
  MethodBlock *method;
  void *site;
  uint32_t word;
  MethodBlock *code_mb;
  void *code_start;
};
std::vector<Registration> g_regs;
MethodBlock *g_bind = nullptr;  // what IsDirectBind answers
int g_bind_status = 2;          // what IsDirectBindIntf answers
MethodBlock *g_bind_impl = nullptr;

MethodBlock *fake_bind(void *, ClassBlock *, MethodBlock *) { return g_bind; }
MethodBlock *fake_bind_intf(void *, MethodBlock *, ClassBlock *, int *status, MethodBlock **impl) {
  *status = g_bind_status;
  *impl = g_bind_impl;
  return g_bind_impl;
}
int record_registration(EmitContextT *, ClassBlock *cls, MethodBlock *m, void *site, uint32_t word,
                        MethodBlock *code_mb, void *code_start) {
  g_regs.push_back({cls, m, site, word, code_mb, code_start});
  return 0;
}

// The option store with exactly the compile options of `text`.
void set_options(const char *text) {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
  if (*text) setCompileOptions(text);
}

// A recursive system monitor (the tests hold it on one thread at a time).
int g_lock_word, g_depth = 0, g_enters = 0;
void monitor_enter(void *, void *) { g_depth++, g_enters++; }
void monitor_exit(void *, void *) { g_depth--; }
int monitor_entered(void *, void *) { return g_depth > 0; }

constexpr uint32_t kNopWord = 0x60000000u, kBlr = 0x4e800020u, kSentinel = 0xdeadbeefu;

// mflr r31; the area of `reserve` nops; mtlr r31; blr; sentinels. Called with bl at its first
// word (r31 is the framed caller's to use), so the calls inside it may take LR.
constexpr uint32_t kMflr31 = 0x7fe802a6u, kMtlr31 = 0x7fe803a6u;
struct Area {
  uint32_t *head;
  uint32_t *words;
  int n;
  // `at`: executable memory of the caller's, else the next free place of a pool.
  explicit Area(int reserve, uint32_t *at = nullptr) : n(reserve) {
    // Executable memory; areas are never reused.
    static uint32_t *pool = static_cast<uint32_t *>(
        mmap(nullptr, 1 << 18, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    static size_t next = 0;
    head = at;
    if (!head) {
      head = pool + next;
      next += reserve + 12;
    }
    head[0] = kMflr31;
    words = head + 1;
    for (int i = 0; i < reserve; i++) words[i] = kNopWord;
    words[reserve] = kMtlr31;
    words[reserve + 1] = kBlr;
    for (int i = 2; i < 8; i++) words[reserve + i] = kSentinel;
  }
  uint64_t at() const { return reinterpret_cast<uint64_t>(words); }
  uint64_t call_at() const { return reinterpret_cast<uint64_t>(head); }
  bool tail_intact() const {
    if (words[n] != kMtlr31 || words[n + 1] != kBlr) return false;
    for (int i = 2; i < 8; i++)
      if (words[n + i] != kSentinel) return false;
    return true;
  }
};

struct DispatchRunTimeForms : ::testing::Test {
  void SetUp() override {
    bg_test_environment();  // the fake VM and the memory manager
    if (!get_rt_lib_table()) install_rt_lib(_init_rt_lib());
    g_regs.clear();
    g_bind = nullptr;
    g_bind_status = 2;
    g_bind_impl = nullptr;
    jit_compile_stages.IsDirectBind = fake_bind;
    jit_compile_stages.IsDirectBindIntf = fake_bind_intf;
    dispatch_hooks.register_guard = record_registration;
    saved_enter = vamo_sysMonitorEnter;
    saved_exit = vamo_sysMonitorExit;
    saved_entered = vamo_sysMonitorEntered;
    saved_lock = vamo_cha_lock;
    vamo_sysMonitorEnter = monitor_enter;
    vamo_sysMonitorExit = monitor_exit;
    vamo_sysMonitorEntered = monitor_entered;
    vamo_cha_lock = &g_lock_word;
    g_depth = g_enters = 0;
  }
  void TearDown() override {
    jit_reset_compile_stages();
    dispatch_reset_hooks();
    set_options("");
    vamo_sysMonitorEnter = saved_enter;
    vamo_sysMonitorExit = saved_exit;
    vamo_sysMonitorEntered = saved_entered;
    vamo_cha_lock = saved_lock;
  }
  vamo_sys_monitor_fn saved_enter, saved_exit;
  vamo_sys_monitor_test_fn saved_entered;
  void *saved_lock;
  // Writes a run-time form at the area through a one-off context limited to the area.
  template <typename F>
  int write(const Area &a, F form) {
    EmitContextT ctx;
    BackPatchBlockT bp;
    emit_context_init_oneoff(&ctx, a.words, &bp);
    ctx.code_limit = a.at() + 4 * uint64_t(a.n);
    int n = form(&ctx);
    EXPECT_EQ(ctx.error, 0u);
    jit_compile_stages.sync_buffer(a.head, 4 * uint64_t(a.n + 3));
    return n;
  }
  // Calls the area with r3 = the receiver.
  uint64_t run(const Area &a, uint64_t receiver) {
    if (getenv("DISPATCH_DEBUG")) fprintf(stderr, "area %s\n", hex_words(std::vector<uint32_t>(a.words, a.words + a.n + 2)).c_str());
    Built b = build_framed([&](EmitContextT *c) { emit_call_addr(c, 1, 0, a.call_at()); }, 64, kBlr);
    return call_built(b, receiver);
  }
};

TEST_F(DispatchRunTimeForms, UnboundVirtualFormIsTheBareDispatch) {
  FakeClass x(8);
  FakeMethod target(7, 4, &x.cb);
  x.set(4, &target.mb);
  for (bool nocha : {false, true}) {
    SCOPED_TRACE(nocha);
    // No binding (the database says no, or NCHA / NCHAPATCH switch it off): 4 or 5 words.
    Area given(kVirtualSiteWords), loaded(kVirtualSiteWords);
    EXPECT_EQ(write(given, [&](EmitContextT *c) {
                return emit_invokevirtual_quick_rt(c, &target.mb, 3, 4, target.entry(), nocha, nullptr);
              }), 4);
    EXPECT_EQ(std::vector<uint32_t>(given.words, given.words + 4), ASM("ld 12,48(4)|ld 0,136(12)|mtctr 0|bctrl"));
    EXPECT_EQ(write(loaded, [&](EmitContextT *c) {
                return emit_invokevirtual_quick_rt(c, &target.mb, 3, -1, target.entry(), nocha, nullptr);
              }), 5);
    EXPECT_EQ(run(loaded, x.obj()), 7u);
    EXPECT_TRUE(g_regs.empty());
  }
}

TEST_F(DispatchRunTimeForms, BoundVirtualFormCallsDirectlyUntilItsGuardBreaks) {
  FakeClass x(8);
  FakeMethod target(10, 2, &x.cb), override_(20, 2, &x.cb);
  x.set(2, &override_.mb);  // the receiver's class overrides: only dispatch reaches 20
  g_bind = &target.mb;
  Area a(kVirtualSiteWords);
  int n = write(a, [&](EmitContextT *c) {
    return emit_invokevirtual_quick_rt(c, &target.mb, 3, -1, target.entry(), 0, nullptr);
  });
  // G1: b L1; ld r12,0(r3); ld r12,32(r12); ld r0,136(r12); mtctr; bctrl; G2: b L2; L1: bl; L2.
  ASSERT_EQ(n, 8);
  EXPECT_EQ(a.words[0], 0x48000000u | 28u);
  EXPECT_EQ(std::vector<uint32_t>(a.words + 1, a.words + 6),
            ASM("ld 12,0(3)|ld 12,32(12)|ld 0,136(12)|mtctr 0|bctrl"));
  EXPECT_EQ(a.words[6], 0x48000000u | 8u);
  EXPECT_EQ(a.words[7] & 0xfc000003u, 0x48000001u);
  EXPECT_EQ(run(a, x.obj()), 10u) << "the direct target";
  ASSERT_EQ(g_regs.size(), 1u);
  EXPECT_EQ(g_regs[0].cls, &x.cb);
  EXPECT_EQ(g_regs[0].method, &target.mb);
  EXPECT_EQ(g_regs[0].site, a.words);
  EXPECT_EQ(g_regs[0].word, kNopWord);
  // The database breaks the guard: every later call dispatches.
  a.words[0] = g_regs[0].word;
  jit_compile_stages.sync_buffer(a.words, 4);
  ASSERT_TRUE(a.tail_intact());
  EXPECT_EQ(run(a, x.obj()), 20u) << "the override in the receiver's class";
}

// Worst cases of the run-time forms stay inside their reserve: a bound form that does not fit is
// written unbound, registers nothing, and still dispatches. Object's method for an array
// receiver never reads the array's word 0 (its length, no method table).
TEST_F(DispatchRunTimeForms, RunTimeFormsKeepToTheirReserve) {
  FakeClass x(4100), object(4100);
  FakeMethod bound_target(30, 4094, &x.cb), dispatched(40, 4094, &x.cb), objects(50, 4094, &object.cb);
  x.set(4094, &dispatched.mb);
  object.set(4094, &objects.mb);
  static void *object_class;
  object_class = &object.cb;
  void **saved_object = vamo_classJavaLangObject;
  vamo_classJavaLangObject = &object_class;
  static ArrayHeader array{};
  array.length = 3;
  array.typeword = (T_INT << 3) | OBJ_FLAG_ARRAY;
  g_bind = &bound_target.mb;
  // An entry beyond bl reach that needs the longest address load.
  const uint64_t far = 0x123456789abcdef8ull;
  struct Case {
    const char *name;
    int reserve;
    int table;     // -1: loaded from the receiver
    bool far;      // the bound target's entry is out of reach
    bool object;
    bool bound;    // the bound form fits
  } cases[] = {
      {"virtual, index 4094, near", kVirtualSiteWords, -1, false, false, true},
      {"virtual, index 4094, table given, far", kVirtualSiteWords, 4, true, false, false},
      {"virtual, index 4094, far", kVirtualSiteWords, -1, true, false, false},
      {"Object, index 4094, near", kObjectSiteWords, 4, false, true, true},
      {"Object, index 4094, far", kObjectSiteWords, 4, true, true, false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    g_regs.clear();
    Area a(k.reserve);
    const uint64_t entry = k.far ? far : bound_target.entry();
    if (getenv("DISPATCH_DEBUG")) fprintf(stderr, "writing %s\n", k.name);
    int n = write(a, [&](EmitContextT *c) {
      return k.object ? emit_invokevirtualobject_quick_rt(c, &bound_target.mb, 3, k.table, entry, 0, nullptr)
                      : emit_invokevirtual_quick_rt(c, &bound_target.mb, 3, k.table, entry, 0, nullptr);
    });
    if (getenv("DISPATCH_DEBUG")) fprintf(stderr, "%s: %d words: %s\n", k.name, n, hex_words(std::vector<uint32_t>(a.words, a.words + n)).c_str());
    EXPECT_LE(n, k.reserve);
    EXPECT_TRUE(a.tail_intact());
    EXPECT_EQ(g_regs.size(), k.bound ? 1u : 0u);
    // r4 = the receiver's method table, as the quadruples leave it; the array's is its length.
    Built b = build_framed([&](EmitContextT *c) {
      emit_move_gr_memd(c, 4, 3, 0, 8);
      emit_call_addr(c, 1, 0, a.call_at());
    }, 64, kBlr);
    if (getenv("DISPATCH_DEBUG")) fprintf(stderr, "running %s\n", k.name);
    if (!k.far || !k.bound) {
      EXPECT_EQ(call_built(b, x.obj()), k.bound ? 30u : 40u);
    }
    if (k.object) {
      EXPECT_EQ(call_built(b, reinterpret_cast<uint64_t>(&array)), 50u);
    }
  }
  vamo_classJavaLangObject = saved_object;
}

// Each emitter runs while the test holds the hierarchy lock once, as compile control does:
// afterwards the hold depth and jitChaLockCount are as before, and under NCHA or NCHAPATCH no
// monitor was entered.
TEST_F(DispatchRunTimeForms, TheHierarchyLockIsReleasedAsOftenAsTaken) {
  FakeClass x(8);
  FakeMethod target(1, 1, &x.cb);
  x.set(1, &target.mb);
  static ClassBlock iface{};
  static MethodBlock imethod{};
  imethod.clazz = &iface;
  ExecEnv *ee = static_cast<ExecEnv *>(vamo_EE());
  const char *options[] = {"", "NCHA", "NCHAPATCH", "NCHA:NCHAPATCH"};
  for (const char *opt : options) {
    for (int shape = 0; shape < 4; shape++) {
      SCOPED_TRACE(std::string(opt) + " shape " + std::to_string(shape));
      set_options(opt);
      g_bind = shape == 0 ? &target.mb : nullptr;
      g_bind_status = shape == 2 ? 1 : 0;
      g_bind_impl = shape == 2 ? &target.mb : nullptr;
      jit_take_cha_hold(ee);
      const uint32_t count = jitChaLockCount;
      const int depth = g_depth;
      g_enters = 0;
      Area a(kInterfaceSiteWords);
      write(a, [&](EmitContextT *c) {
        return shape < 2 ? emit_invokevirtual_quick_rt(c, &target.mb, 3, -1, target.entry(), 0, nullptr)
                         : emit_invokeinterface_quick_rt(c, 1, &imethod, nullptr, nullptr);
      });
      EXPECT_EQ(jitChaLockCount, count);
      EXPECT_EQ(g_depth, depth);
      if (*opt) EXPECT_EQ(g_enters, 0);
      else EXPECT_GE(g_enters, 1);
      jit_release_cha_hold(ee);
    }
  }
}


// ---------------------------------------------------------------------------------------------
// Interface calls compiled from quadruples: the inline cache (its record and the registers at
// the routine's call), routine 1 under NPIC, the bound forms for a final and a non-final single
// implementation, and a guard broken while another thread calls through it.

// Routine 2 replaced by a recorder of r3, r11, r12 and r17 that answers 77.
uint64_t g_seen[4];
struct FakeRoutine {
  uint64_t saved;
  Built code;
  explicit FakeRoutine(int routine) {
    code = build_code([](EmitContextT *c) {
      emit_move_gr_i8(c, 9, static_cast<int64_t>(reinterpret_cast<uint64_t>(g_seen)));
      emit_move_memd_gr(c, 9, 0, 3, 8);
      emit_move_memd_gr(c, 9, 8, 11, 8);
      emit_move_memd_gr(c, 9, 16, 12, 8);
      emit_move_memd_gr(c, 9, 24, 17, 8);
      emit_move_gr_i4(c, 3, 77);
    }, kBlr);
    slot = reinterpret_cast<uint64_t *>(get_rt_lib_table()) + routine;
    saved = *slot;
    *slot = reinterpret_cast<uint64_t>(code.entry);
  }
  ~FakeRoutine() { *slot = saved; }
  uint64_t *slot;
};

const char *kInterfaceCaller = R"(
method Test.m(Ljava/lang/Object;)I static
B1: return
  IINVOKE/10 sub=0,1 i:r1 [] callee=Iface.k()I
  IRETURN ret i:r1
alloc 0=r3 1=r3
)";

MethodBlock *g_imethod;
uint16_t g_index;
Compiled compile_interface_call(uint16_t index) {
  g_index = index;
  return compile_text(kInterfaceCaller, [](EmitFixture &f) {
    g_imethod = reinterpret_cast<MethodBlock *>(f.mi->bbattr[1]->cattr[0]->constant);
    g_imethod->mt_index = g_index;
  });
}

TEST_F(DispatchRunTimeForms, InterfaceCallsGoThroughAnInlineCacheRecord) {
  FakeRoutine routine(RT_INVOKEINTERFACE_PIC);
  FakeClass x(4);
  PicRecord *before = picAnchor;
  Compiled first = compile_interface_call(3), second = compile_interface_call(3);
  ASSERT_EQ(first.result, 0);
  ASSERT_EQ(second.result, 0);
  // One record per compiled site, never freed: the newest first on the list.
  PicRecord *r2 = picAnchor, *r1 = r2 ? r2->next : nullptr;
  ASSERT_NE(r1, nullptr);
  EXPECT_EQ(r1->next, before);
  for (PicRecord *r : {r1, r2}) {
    for (const PicRecord::Entry &e : r->entry) {
      EXPECT_EQ(e.key, 0u);
      EXPECT_EQ(e.mb, get_rt_lib_table() - 120);
    }
    EXPECT_EQ(r->iface, g_imethod->clazz);
    EXPECT_EQ(r->fill, 0u);
    EXPECT_EQ(r->index2, 6u);
  }
  EXPECT_EQ(call_compiled(second.entry, x.obj()), 77u);
  EXPECT_EQ(g_seen[0], x.obj());
  EXPECT_EQ(g_seen[1], reinterpret_cast<uint64_t>(x.table.data()));
  EXPECT_EQ(g_seen[2], 0u) << "the first entry's key";
  EXPECT_EQ(g_seen[3], reinterpret_cast<uint64_t>(r2));
  EXPECT_TRUE(contains(second.body(), ASM("ld 11,0(3)|ld 12,0(17)")));
}

TEST_F(DispatchRunTimeForms, NpicCallsRoutineOneWithTheMethodAndTheCount) {
  FakeRoutine routine(RT_INVOKEINTERFACE_QUICK);
  set_options("NPIC");
  Compiled c = compile_interface_call(3);
  ASSERT_EQ(c.result, 0);
  const uint64_t m = reinterpret_cast<uint64_t>(g_imethod);
  std::vector<uint32_t> data = {uint32_t(m >> 32), uint32_t(m), 1u};
  std::vector<uint32_t> body = c.body();
  auto at = std::search(body.begin(), body.end(), data.begin(), data.end());
  ASSERT_NE(at, body.end()) << hex_words(body);
  // The call of routine 1 just before: bl, or bctrl when the routine is out of reach.
  EXPECT_TRUE((*(at - 1) & 0xfc000003u) == 0x48000001u || *(at - 1) == 0x4e800421u) << hex_words(body);
}

TEST_F(DispatchRunTimeForms, ASingleImplementationIsCalledBehindAGuard) {
  FakeRoutine routine(RT_INVOKEINTERFACE_PIC);
  FakeClass x(8);
  for (bool final_impl : {true, false}) {
    SCOPED_TRACE(final_impl);
    FakeMethod impl(10, 5, &x.cb), other(55, 5, &x.cb);
    x.set(5, &other.mb);  // what dispatch through the receiver reaches
    impl.mb.access = static_cast<uint16_t>(ACC_COMPILED | (final_impl ? ACC_FINAL : 0));
    g_bind_status = 1;
    g_bind_impl = &impl.mb;
    g_regs.clear();
    Compiled c = compile_interface_call(3);
    ASSERT_EQ(c.result, 0);
    ASSERT_GE(g_regs.size(), 1u);
    EXPECT_EQ(g_regs[0].cls, nullptr);
    EXPECT_EQ(g_regs[0].method, g_imethod);
    EXPECT_EQ(g_regs[0].word, kNopWord);
    EXPECT_EQ(reinterpret_cast<uint64_t>(g_regs[0].code_start), c.start);
    auto *guard = static_cast<uint32_t *>(g_regs[0].site);
    EXPECT_EQ(*guard & 0xfc000003u, 0x48000000u);
    if (final_impl) {
      EXPECT_EQ(g_regs.size(), 1u);
      EXPECT_EQ(call_compiled(c.entry, x.obj()), 10u) << "the bound implementation";
    } else {
      // The implementation is reached through its own virtual dispatch (the database binds it
      // no further here).
      EXPECT_TRUE(contains(c.body(), ASM("ld 12,0(3)|ld 12,56(12)|ld 0,136(12)|mtctr 0|bctrl")));
      EXPECT_EQ(call_compiled(c.entry, x.obj()), 55u);
    }
    *guard = kNopWord;
    jit_compile_stages.sync_buffer(guard, 4);
    EXPECT_EQ(call_compiled(c.entry, x.obj()), 77u) << "the guard broken: the cache call";
  }
}

TEST_F(DispatchRunTimeForms, AGuardBrokenWhileAnotherThreadCallsThroughIt) {
  FakeRoutine routine(RT_INVOKEINTERFACE_PIC);
  FakeClass x(8);
  FakeMethod impl(10, 5, &x.cb);
  impl.mb.access = ACC_COMPILED | ACC_FINAL;
  g_bind_status = 1;
  g_bind_impl = &impl.mb;
  Compiled c = compile_interface_call(3);
  ASSERT_EQ(c.result, 0);
  ASSERT_EQ(g_regs.size(), 1u);
  std::atomic<int> bad{0}, calls{0}, seen_new{0};
  // The caller goes on until it has come through the broken guard many times (or a minute has
  // passed): on a busy machine the patching thread may run only long after the first calls.
  std::thread caller([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen_new < 1000 && std::chrono::steady_clock::now() < deadline) {
      uint64_t r = call_compiled(c.entry, x.obj());
      if (r != 10 && r != 77) bad++;
      if (r == 77) seen_new++;
      calls++;
    }
  });
  while (calls < 1000) std::this_thread::yield();
  auto *guard = static_cast<uint32_t *>(g_regs[0].site);
  __atomic_store_n(guard, kNopWord, __ATOMIC_RELEASE);
  jit_compile_stages.sync_buffer(guard, 4);
  caller.join();
  EXPECT_EQ(bad, 0);
  EXPECT_GT(seen_new, 0);
}

// The bound interface form with a record whose address needs a long load, the routine (the area
// lies far from it) and the implementation out of reach: written unbound (the cache call) when it does not fit 29 words,
// never beyond them, and the cache call still runs.
uint8_t *g_record_space;
void *far_record(uint64_t) { return g_record_space; }

TEST_F(DispatchRunTimeForms, TheBoundInterfaceFormKeepsToItsReserve) {
  g_record_space = static_cast<uint8_t *>(map_fixed(0x0000345678ab0000ull, 1 << 16));
  ASSERT_NE(g_record_space, nullptr);
  g_record_space += 0x1238;  // no zero halfword in the address
  dispatch_hooks.alloc_record = far_record;
  FakeRoutine routine(RT_INVOKEINTERFACE_PIC);
  FakeClass x(4100);
  static ClassBlock iface{};
  static MethodBlock imethod{};
  imethod.clazz = &iface;
  static MethodBlock impl{};
  impl.access = ACC_COMPILED | ACC_FINAL;
  impl.compiled_entry = reinterpret_cast<void *>(0x123456789abcdef8ull);
  impl.mt_index = 4094;
  g_bind_status = 1;
  g_bind_impl = &impl;
  g_bind = &impl;  // a non-final implementation binds too: the nested bound virtual form
  auto *far_area = static_cast<uint32_t *>(map_fixed(0x0000200000000000ull, 1 << 16));
  ASSERT_NE(far_area, nullptr);
  int k = 0;
  for (bool final_impl : {true, false}) {
    SCOPED_TRACE(final_impl);
    impl.access = static_cast<uint16_t>(ACC_COMPILED | (final_impl ? ACC_FINAL : 0));
    impl.clazz = &x.cb;
    g_regs.clear();
    Area a(kInterfaceSiteWords, far_area + 64 * k++);
    int n = write(a, [&](EmitContextT *c) { return emit_invokeinterface_quick_rt(c, 1, &imethod, nullptr, nullptr); });
    if (getenv("DISPATCH_DEBUG")) fprintf(stderr, "interface %d: %d words, %zu guards\n", final_impl, n, g_regs.size());
    EXPECT_LE(n, kInterfaceSiteWords);
    EXPECT_TRUE(a.tail_intact());
    if (g_regs.empty()) {
      EXPECT_EQ(run(a, x.obj()), 77u) << "the cache call";
      EXPECT_EQ(g_seen[3], reinterpret_cast<uint64_t>(g_record_space));
    }
  }
}

}  // namespace
