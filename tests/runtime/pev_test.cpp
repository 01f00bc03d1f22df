// The asynchronous frame inspection over synthetic stopped threads: fake compiled methods of each
// frame shape entered in the registry, a small simulator of the prologue and epilogue words that
// gives the registers at every word, synthetic contexts, and the walk that pev reports from them.
// The VM is booted with the compiler attached (registry, allocation fast paths, VM texts).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compiled_world.h"
#include "host/options.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "minfo.h"
#include "ppc_words.h"
#include "runtime/alloc_glue.h"
#include "runtime/invokers.h"
#include "runtime/pev.h"
#include "vm_boot.h"

namespace {

using namespace words;

constexpr uint32_t kHeader = 0xfeedface;
constexpr int kEntry = 20;  // words of header before the entry

// ---- Fake compiled methods -----------------------------------------------------------------------

struct FakeCode {
  ClassBlock cb{};
  MethodBlock mb{};
  cc_info cc{};
  uint32_t words[64]{};
  int n = 0;  // code words after the entry
  uint64_t at(int i) const { return reinterpret_cast<uint64_t>(&words[kEntry + i]); }
};

// The three prologue shapes, each followed by a short body and its epilogue.
const std::vector<uint32_t> kSavesLink = {
    mflr(11), std_(15, -8, 1), mr(15, 1), std_(11, -16, 1), addi(1, 1, -64), td(1, 14, 1), kAdd, kAdd,
    ld(0, -16, 15), mr(1, 15), mtlr(0), ld(15, -8, 15), kBlr};
const std::vector<uint32_t> kKeepsLink = {std_(15, -8, 1), mr(15, 1), addi(1, 1, -64), td(1, 14, 1), kAdd, kAdd,
                                          mr(1, 15), ld(15, -8, 15), kBlr};
const std::vector<uint32_t> kNoFrame = {kAdd, kAdd, kAdd, kBlr};
// A method without a frame that calls through CTR at word 1.
const std::vector<uint32_t> kCallsOut = {kAdd, kBctrl, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kAdd, kBlr};

struct World {
  FakeCode saves, keeps, none, calls, replaced, b, trial, waiter, other;
  MethodBlock caller{};  // interpreted
};
World world;

void fill(FakeCode &c, const char *cls, const char *name, const std::vector<uint32_t> &code) {
  c.cb.name = cls;
  c.mb.clazz = &c.cb;
  c.mb.name = name;
  for (int i = 0; i < kEntry; i++) c.words[i] = kHeader;
  for (size_t i = 0; i < code.size(); i++) c.words[kEntry + i] = code[i];
  c.n = int(code.size());
  register_committed_code0(&c.cc, &c.mb, c.words, reinterpret_cast<uint8_t *>(c.words) + sizeof c.words - 1,
                           &c.words[kEntry], nullptr, nullptr, nullptr, nullptr);
}

uint64_t callpoint() { return reinterpret_cast<uint64_t>(invokerFromMMI_callpoint); }

// ---- A stopped thread ----------------------------------------------------------------------------

// A thread running compiled code: the interpreter called compiled b through the invoker, and b
// (frame pointer fb, stack pointer sp) called the method under test from b's word 3.
struct Target {
  std::vector<uint64_t> stack = std::vector<uint64_t>(1024, 0);
  JavaFrame frames[3]{};
  ExecEnv *ee = static_cast<ExecEnv *>(calloc(1, sizeof(ExecEnv)));
  uint64_t fb = 0, sp = 0, ret = 0;

  Target() {
    frames[0].mb = &world.caller;
    frames[1].prev = &frames[0];  // the frame the invoker pushed, for no method
    ee->current_frame = &frames[1];
    ee->exec_mode = EXEC_COMPILED;
    ee->sys[0] = SYS_THREAD_MAGIC;  // a system-thread part of no VM thread: no context
    stack[900] = callpoint();  // b's frame: return address into the invoker, caller's r15 0
    stack[901] = 0;
    fb = reinterpret_cast<uint64_t>(&stack[902]);
    sp = reinterpret_cast<uint64_t>(&stack[860]);
    ret = world.b.at(4);  // the return point of b's call
  }
  ~Target() { free(ee); }
};

// Registers at one word of a method, from the simulator.
struct Machine {
  uint64_t r[32]{};
  uint64_t lr = 0, pc = 0;
};

// Runs one word: the moves, loads, stores and adds of prologues and epilogues; anything else does
// nothing. False at blr.
bool step(Machine &m) {
  uint32_t w = *reinterpret_cast<const uint32_t *>(m.pc);
  uint32_t op = w >> 26, rt = (w >> 21) & 31, ra = (w >> 16) & 31, rb = (w >> 11) & 31;
  int64_t d = int16_t(w & 0xffff);
  if (w == kBlr) return false;
  if ((w & 0xfc1fffff) == mflr(0)) m.r[rt] = m.lr;
  else if ((w & 0xfc1fffff) == mtlr(0)) m.lr = m.r[rt];
  else if (op == 62) *reinterpret_cast<uint64_t *>(m.r[ra] + (d & ~3)) = m.r[rt];
  else if (op == 58) m.r[rt] = *reinterpret_cast<uint64_t *>(m.r[ra] + (d & ~3));
  else if (op == 14) m.r[rt] = (ra ? m.r[ra] : 0) + uint64_t(d);
  else if (op == 31 && ((w >> 1) & 0x3ff) == 444 && rt == rb) m.r[ra] = m.r[rt];
  m.pc += 4;
  return true;
}

PevContextT context_of(const Machine &m) {
  PevContextT c{};
  for (int i = 0; i < 32; i++) c.gpr[i] = m.r[i];
  c.nip = m.pc;
  c.lr = m.lr;
  return c;
}

// The machine entering code c from b.
Machine entering(const FakeCode &c, const Target &t) {
  Machine m;
  m.pc = c.at(0);
  m.r[1] = t.sp;
  m.r[15] = t.fb;
  m.lr = t.ret;
  return m;
}

struct Walk {
  int start = -1;
  uint32_t error = 0;
  std::string frames;  // method names, innermost first
  bool head_restored = false;
  bool pushed = false;  // during the walk the thread's head was the record inside the traversal
  int md_code = 0;     // the machine part's reason registered (safe or unsafe)
};

int md_reason(const PevStatsT &before) {
  for (int c = 201; c <= 206; c++)
    if (pevStats.safe[c] != before.safe[c] || pevStats.unsafe[c] != before.unsafe[c]) return c;
  return 0;
}

// pev_init with the context, then every frame; on the inspecting (VM) thread.
Walk walk(Target &t, const PevContextT *c) {
  Walk r;
  void *head = t.ee->jlf_head;
  PevStatsT before = pevStats;
  PevTraversalT tr{};
  tr.target = t.ee;
  r.start = pev_init(&tr, const_cast<PevContextT *>(c));
  r.md_code = md_reason(before);
  r.error = tr.error_code;
  r.pushed = t.ee->jlf_head == &tr.fix.jlf && (tr.fix.flags & PEV_FIX_PUSHED);
  while (r.start == 0 && pev_infoNext(&tr) == 0) {
    r.frames += tr.mb && tr.mb->name ? tr.mb->name : "-";
    r.frames += tr.compiled ? "* " : " ";
    if (r.frames.size() > 200) break;
  }
  pev_term(&tr);
  r.head_restored = t.ee->jlf_head == head && jit_cc_read_hold_depth() == 0;
  return r;
}

bool set_up() {
  static int state = 0;
  if (state == 0) {
    state = 2;
    if (!rt::boot()) return false;
    World &w = world;
    w.caller.name = "caller";
    vmtest::on_vm([&](ExecEnv *) {
      fill(w.saves, "T", "saves", kSavesLink);
      fill(w.keeps, "T", "keeps", kKeepsLink);
      fill(w.none, "T", "none", kNoFrame);
      fill(w.calls, "T", "calls", kCallsOut);
      fill(w.replaced, "T", "replaced", kSavesLink);
      w.replaced.mb.access |= ACC_NO_RECOMPILE;
      fill(w.b, "T", "b", kSavesLink);
      fill(w.trial, "pevDeps", "trial", kNoFrame);
      fill(w.waiter, "adBeCounted", "waitToBeCounted", kNoFrame);
      fill(w.other, "adBeCounted", "run", kNoFrame);
      // The first start of the process reads the settings; the tests set them directly after.
      Target t;
      t.ee->walk_veto = 1;
      PevTraversalT tr{};
      tr.target = t.ee;
      pev_init(&tr, &tr);
    });
    state = 1;
  }
  return state == 1;
}

class Pev : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_up()); }
  World &w = world;
};

// ---- Every word of every shape -------------------------------------------------------------------

struct ShapeCase {
  const char *name;
  FakeCode World::*code;
  // The machine part's reason at word i of n.
  int (*reason)(int i, int n);
};

const ShapeCase kShapes[] = {
    {"saves LR", &World::saves, [](int i, int n) { return i <= 3 ? 201 : i == n - 1 ? 202 : 205; }},
    {"keeps LR", &World::keeps, [](int, int) { return 203; }},
    {"no frame", &World::none, [](int, int) { return 203; }},
};

TEST_F(Pev, EveryWordOfEveryShapeWalksTheMethodThenItsCallers) {
  vmtest::on_vm([&](ExecEnv *) {
    for (const ShapeCase &s : kShapes) {
      const FakeCode &c = w.*s.code;
      Target t;
      Machine m = entering(c, t);
      for (int i = 0; i < c.n; i++) {
        ASSERT_EQ(m.pc, c.at(i));
        PevContextT ctx = context_of(m);
        Walk r = walk(t, &ctx);
        std::string where = std::string(s.name) + " word " + std::to_string(i);
        EXPECT_EQ(r.start, 0) << where;
        EXPECT_EQ(r.frames, std::string(c.mb.name) + "* b* caller ") << where;
        EXPECT_EQ(r.md_code, s.reason(i, c.n)) << where;
        EXPECT_TRUE(r.pushed) << where;
        EXPECT_TRUE(r.head_restored) << where;
        if (i + 1 < c.n) {
          ASSERT_TRUE(step(m)) << where;
        }
      }
      // After the blr the caller runs again with its own registers.
      EXPECT_FALSE(step(m));
      EXPECT_EQ(m.r[1], t.sp) << s.name;
      EXPECT_EQ(m.r[15], t.fb) << s.name;
    }
  });
}

// A head whose frame pointer word is the frame chosen already describes the method: kept.
TEST_F(Pev, AHeadThatAlreadyDescribesTheMethodIsKept) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    Machine m = entering(w.saves, t);
    for (int i = 0; i < 6; i++) step(m);  // in the body: the frame chosen is r15
    t.stack[840] = w.saves.at(7);         // saves called a routine at word 7
    t.stack[841] = m.r[15];
    JitLastFrame own{nullptr, reinterpret_cast<uint64_t>(&t.stack[842])};
    t.ee->jlf_head = &own;
    PevContextT ctx = context_of(m);
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.start, 0);
    EXPECT_FALSE(r.pushed);
    EXPECT_EQ(r.md_code, 205);
    EXPECT_EQ(r.frames, "saves* b* caller ");
    EXPECT_TRUE(r.head_restored);
  });
}

TEST_F(Pev, BeforeTheEntryTheMethodIsWalkedThroughLrAndR15) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    Machine m = entering(w.saves, t);
    m.pc = reinterpret_cast<uint64_t>(&w.saves.words[kEntry - 2]);
    PevContextT ctx = context_of(m);
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.frames, "saves* b* caller ");
    EXPECT_EQ(r.md_code, 204);
  });
}

// Within five words after a bctrl, LR may hold the callee's return point: refused.
TEST_F(Pev, AFramelessMethodJustAfterACallIsRefused) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    for (int i = 0; i < w.calls.n; i++) {
      Machine m = entering(w.calls, t);
      m.pc = w.calls.at(i);
      PevContextT ctx = context_of(m);
      Walk r = walk(t, &ctx);
      bool refused = i >= 2 && i <= 6;
      EXPECT_EQ(r.start, refused ? 2 : 0) << i;
      EXPECT_EQ(r.error, refused ? 107u : 0u) << i;
      EXPECT_EQ(r.md_code, 203) << i;
      EXPECT_EQ(r.frames, refused ? "" : "calls* b* caller ") << i;
      EXPECT_TRUE(r.head_restored) << i;
    }
  });
}

TEST_F(Pev, AReplacedLibraryMethodIsRefusedAtEveryWord) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    for (int i = -1; i < w.replaced.n; i++) {
      Machine m = entering(w.replaced, t);
      m.pc = i < 0 ? reinterpret_cast<uint64_t>(&w.replaced.words[3]) : w.replaced.at(i);
      PevContextT ctx = context_of(m);
      Walk r = walk(t, &ctx);
      EXPECT_EQ(r.start, 2) << i;
      EXPECT_EQ(r.error, 107u) << i;
      EXPECT_EQ(r.md_code, 204) << i;
      EXPECT_TRUE(r.head_restored) << i;
    }
  });
}

// ---- Outside compiled code -----------------------------------------------------------------------

TEST_F(Pev, InTheAllocationFastPathsTheCompiledCallerIsAtLr) {
  vmtest::on_vm([&](ExecEnv *) {
    ASSERT_LT(cache_alloc_rt_start, cache_alloc_rt_end);
    Target t;
    // saves (frame pointer fs: return address into b, b's r15) called the allocator at word 7.
    t.stack[850] = t.ret;
    t.stack[851] = t.fb;
    uint64_t fs = reinterpret_cast<uint64_t>(&t.stack[852]);
    Machine m;
    m.pc = cache_alloc_rt_start + 8;
    m.lr = w.saves.at(7);
    m.r[15] = fs;
    m.r[1] = fs - 64;
    PevContextT ctx = context_of(m);
    PevStatsT before = pevStats;
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.frames, "saves* b* caller ");
    EXPECT_EQ(pevStats.safe[206], before.safe[206] + 1);
    EXPECT_EQ(pevStats.safe[107], before.safe[107] + 1);
    EXPECT_TRUE(r.head_restored);
  });
}

// A runtime routine that pushed its own record: walked from it, nothing pushed.
TEST_F(Pev, OutsideCompiledCodeWithItsOwnRecordNoFixUpIsMade) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    t.stack[850] = w.saves.at(7);
    t.stack[851] = reinterpret_cast<uint64_t>(&t.stack[855]);
    t.stack[853] = t.ret;  // saves' frame
    t.stack[854] = t.fb;
    JitLastFrame own{nullptr, reinterpret_cast<uint64_t>(&t.stack[852])};
    t.ee->jlf_head = &own;
    PevContextT ctx{};
    ctx.nip = reinterpret_cast<uint64_t>(&pev_init);  // any address outside compiled code
    PevTraversalT tr{};
    tr.target = t.ee;
    PevStatsT before = pevStats;
    ASSERT_EQ(pev_init(&tr, &ctx), 0);
    EXPECT_EQ(pevStats.safe[106], before.safe[106] + 1);
    EXPECT_EQ(t.ee->jlf_head, &own);
    EXPECT_EQ(tr.fix.flags, 0u);
    pev_term(&tr);
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.frames, "saves* b* caller ");
  });
}

// The rule trusts any head that differs from the word the interpreter's invoker leaves at
// ee+0x280. An invoker that enters compiled code without updating that word (the one installed
// for replaced library methods) leaves it stale: stopped in a runtime routine that has not pushed
// its record yet, below a constructor that the replaced Class.newInstance2 body called, the walk
// starts at an older head and lists neither the constructor nor the body.
TEST_F(Pev, AStaleInterpreterRecordWordMakesAnOlderHeadLookValid) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    t.stack[850] = t.ret;  // the older head: b, stopped at its call
    t.stack[851] = t.fb;
    JitLastFrame older{nullptr, reinterpret_cast<uint64_t>(&t.stack[852])};
    JitLastFrame stale{nullptr, 0};
    t.ee->jlf_head = &older;
    t.ee->mmi_jlf = &stale;
    // The constructor (saves, in its body) called a runtime routine, stopped before its push.
    Machine m = entering(w.saves, t);
    for (int i = 0; i < 6; i++) step(m);
    m.lr = w.saves.at(7);
    m.pc = reinterpret_cast<uint64_t>(&pev_init);
    PevContextT ctx = context_of(m);
    PevStatsT before = pevStats;
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(pevStats.safe[106], before.safe[106] + 1);
    EXPECT_EQ(r.frames, "b* caller ");
    // With the word kept current the same stop is refused.
    t.ee->mmi_jlf = &older;
    r = walk(t, &ctx);
    EXPECT_EQ(r.start, 2);
    EXPECT_EQ(r.error, 108u);
  });
}

TEST_F(Pev, OutsideCompiledCodeWithTheInterpretersRecordIsRefused) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    JitLastFrame old{nullptr, 0};
    t.ee->jlf_head = &old;
    t.ee->mmi_jlf = &old;
    PevContextT ctx{};
    ctx.nip = reinterpret_cast<uint64_t>(&pev_init);
    Walk r = walk(t, &ctx);
    EXPECT_EQ(r.start, 2);
    EXPECT_EQ(r.error, 108u);
    EXPECT_TRUE(r.head_restored);
  });
}

// ---- By execution mode, the veto word and the registry lock -------------------------------------

TEST_F(Pev, ModesWithoutCompiledCode) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    PevContextT ctx{};
    ctx.nip = reinterpret_cast<uint64_t>(&pev_init);
    struct {
      uint32_t mode;
      JavaFrame *current;
      int reason;
      const char *frames;
    } cases[] = {{EXEC_INTERPRETING, &t.frames[0], 102, "caller "},
                 {EXEC_INTERPRETING, &t.frames[1], 103, "- caller "},
                 {EXEC_COMPILING, &t.frames[1], 104, "- caller "}};
    for (auto &c : cases) {
      t.ee->exec_mode = c.mode;
      t.ee->current_frame = c.current;
      PevStatsT before = pevStats;
      Walk r = walk(t, &ctx);
      EXPECT_EQ(r.start, 0) << c.reason;
      EXPECT_EQ(pevStats.safe[c.reason], before.safe[c.reason] + 1) << c.reason;
      EXPECT_EQ(r.frames, c.frames) << c.reason;
    }
  });
}

TEST_F(Pev, TheWalkVetoWordRefusesWithTheVmsReason) {
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    t.ee->walk_veto = 7;
    Machine m = entering(w.none, t);
    PevContextT ctx = context_of(m);
    PevTraversalT tr{};
    tr.target = t.ee;
    EXPECT_EQ(pev_init(&tr, &ctx), 2);
    EXPECT_EQ(tr.error_code, 7u);
    char vm_text[PEV_MSG_SIZE] = "";
    vamo_pevXe_FillInErrmsg(vm_text, 7);
    EXPECT_EQ(std::string(tr.message), std::string(vm_text) + "\n");
    EXPECT_EQ(pev_infoNext(&tr), 2);
    EXPECT_EQ(jit_cc_read_hold_depth(), 0);
  });
}

// A writer (another thread) holds the registry: refused by the target's mode, nothing held.
TEST_F(Pev, ABusyRegistryRefusesByMode) {
  std::atomic<int> phase{0};
  static ExecEnv writer_ee;
  std::thread writer([&] {
    cc_write_lock_md(&writer_ee);
    phase = 1;
    while (phase != 2) usleep(1000);
    cc_write_unlock_md(&writer_ee);
  });
  while (phase != 1) usleep(1000);
  vmtest::on_vm([&](ExecEnv *) {
    Target t;
    PevContextT ctx{};
    ctx.nip = w.none.at(0);
    const std::pair<uint32_t, uint32_t> modes[] = {{EXEC_INTERPRETING, 102}, {EXEC_COMPILING, 103}, {EXEC_COMPILED, 104}};
    for (auto [mode, code] : modes) {
      t.ee->exec_mode = mode;
      Walk r = walk(t, &ctx);
      EXPECT_EQ(r.start, 2) << mode;
      EXPECT_EQ(r.error, code) << mode;
      EXPECT_TRUE(r.head_restored) << mode;
    }
  });
  phase = 2;
  writer.join();
}

TEST_F(Pev, WithoutAContext) {
  vmtest::on_vm([&](ExecEnv *ee) {
    // Another thread that the VM has not stopped: no context.
    Target t;
    Walk r = walk(t, nullptr);
    EXPECT_EQ(r.start, 2);
    EXPECT_EQ(r.error, 101u);
    // The calling thread itself: safe, walked from its current state.
    PevTraversalT tr{};
    tr.target = ee;
    PevStatsT before = pevStats;
    ASSERT_EQ(pev_init(&tr, nullptr), 0);
    EXPECT_EQ(pevStats.safe[101], before.safe[101] + 1);
    EXPECT_EQ(tr.lock_held, 0u);
    int frames = 0;
    while (pev_infoNext(&tr) == 0) frames++;
    EXPECT_GE(frames, 1);
    EXPECT_EQ(tr.terminated, 1u);
  });
}

// ---- pev_traverse --------------------------------------------------------------------------------

PevContextT g_context;
void *given_context(void *) { return &g_context; }

struct TraverseRecord {
  PevTraverseT r{};
  PevFrameEntry entries[8];
};
static_assert(offsetof(TraverseRecord, entries) == sizeof(PevTraverseT));

TEST_F(Pev, TraverseCountsStoresAndStopsWhenFull) {
  vmtest::on_vm([&](ExecEnv *) {
    auto saved = vamo_sysThreadGetContext;
    vamo_sysThreadGetContext = given_context;
    Target t;
    Machine m = entering(w.saves, t);
    for (int i = 0; i < 6; i++) step(m);  // in the body
    g_context = context_of(m);
    struct {
      uint32_t capacity;
      int result;
      uint32_t count;
    } cases[] = {{0, 0, 3}, {3, 0, 3}, {8, 0, 3}, {2, 1, 2}, {1, 1, 1}};
    for (auto &c : cases) {
      TraverseRecord rec;
      rec.r.target = t.ee;
      rec.r.capacity = c.capacity;
      EXPECT_EQ(pev_traverse(&rec.r), c.result) << c.capacity;
      EXPECT_EQ(rec.r.count, c.count) << c.capacity;
      EXPECT_EQ(t.ee->jlf_head, nullptr) << c.capacity;
      EXPECT_EQ(jit_cc_read_hold_depth(), 0) << c.capacity;
      const MethodBlock *want[] = {&w.saves.mb, &w.b.mb, &w.caller};
      for (uint32_t i = 0; i < c.capacity && i < rec.r.count; i++) {
        EXPECT_EQ(rec.entries[i].mb, want[i]) << i;
        EXPECT_EQ(rec.entries[i].compiled, i < 2 ? 1u : 0u) << i;
      }
      if (c.capacity >= 1) {
        EXPECT_EQ(rec.entries[0].pc, reinterpret_cast<void *>(w.saves.at(6)));
      }
    }
    // A refused walk: code and message copied.
    t.ee->walk_veto = 9;
    TraverseRecord rec;
    rec.r.target = t.ee;
    rec.r.capacity = 4;
    EXPECT_EQ(pev_traverse(&rec.r), 2);
    EXPECT_EQ(rec.r.error_code, 9u);
    EXPECT_EQ(rec.r.count, 0u);
    EXPECT_NE(strstr(rec.r.message, "9"), nullptr);
    t.ee->walk_veto = 0;
    // Frames without a method block: skipped unless asked for.
    t.ee->exec_mode = EXEC_INTERPRETING;
    for (int rec_null : {0, 1}) {
      pev_recNullMBs = rec_null;
      TraverseRecord all;
      all.r.target = t.ee;
      EXPECT_EQ(pev_traverse(&all.r), 0);
      EXPECT_EQ(all.r.count, rec_null ? 2u : 1u);
    }
    pev_recNullMBs = 0;
    vamo_sysThreadGetContext = saved;
  });
}

std::string read_all(FILE *f) {
  fflush(f);
  rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// What f writes to the inspection's output stream.
std::string captured(const std::function<void()> &f) {
  FILE *out = tmpfile();
  pev_ofile = out;
  f();
  std::string text = read_all(out);
  pev_ofile = nullptr;
  fclose(out);
  return text;
}

// ---- Texts, bounds and output --------------------------------------------------------------------

void long_vm_text(char *buffer, int) {
  memset(buffer, 'v', 355);
  buffer[355] = '\0';
}

// The VM's text may fill the whole message: the message stays within its 356 bytes.
TEST_F(Pev, AVmTextOfFullLengthStaysInsideTheMessage) {
  vmtest::on_vm([&](ExecEnv *) {
    auto saved = vamo_pevXe_FillInErrmsg;
    vamo_pevXe_FillInErrmsg = long_vm_text;
    for (int level : {0, 1}) {
      pev_traceLvl = level;
      Target t;
      t.ee->walk_veto = 42;
      PevContextT ctx{};
      ctx.nip = w.none.at(0);
      PevTraversalT tr{};
      tr.target = t.ee;
      auto *sentinel = reinterpret_cast<MethodBlock *>(0x5a5a5a5a5a5a5a5aull);
      tr.mb = sentinel;
      captured([&] { EXPECT_EQ(pev_init(&tr, &ctx), 2); });
      EXPECT_EQ(tr.mb, sentinel);
      EXPECT_EQ(strnlen(tr.message, PEV_MSG_SIZE), size_t(PEV_MSG_SIZE - 1));
      EXPECT_EQ(std::string(tr.message), std::string(355, 'v'));
    }
    pev_traceLvl = 0;
    vamo_pevXe_FillInErrmsg = saved;
  });
}

TEST(PevTexts, ReasonTexts) {
  char b[PEV_MSG_SIZE];
  pevJit_FillInErrmsg(b, 108);
  EXPECT_STREQ(b, "PEV JITkiv 108: Unsafe Runtime/User code - obsolete jlf (unrecorded jited frames possibly present)");
  pevJit_FillInErrmsg(b, 204);
  EXPECT_STREQ(b, "PEV JITpfm 204: unsafe JITed region - intrinsic");
  pevJit_FillInOKmsg(b, 206);
  EXPECT_STREQ(b, "PEV JITpfm 206: safe JITRT region - cache_alloc");
  pevJit_FillInOKmsg(b, 101);
  EXPECT_STREQ(b, "PEV JITkiv 101: Safe Synch-style         - no context but current==target thread: skip asynch check");
  EXPECT_STREQ(getSafeStr(105), "Safe JITed mode");
  EXPECT_EQ(getSafeStr(100), nullptr);
  strcpy(b, "kept");
  pevJit_FillInOKmsg(b, 50);
  pevJit_FillInErrmsg(b, 0);
  EXPECT_STREQ(b, "kept");
}

std::string golden_path(const std::string &name) {
  std::string dir = __FILE__;
  return dir.substr(0, dir.rfind('/')) + "/golden/" + name + ".txt";
}

void expect_golden(const std::string &name, const std::string &text) {
  std::string path = golden_path(name);
  const char *update = getenv("UPDATE_GOLDEN");
  if (update && strcmp(update, "1") == 0) {
    std::ofstream(path) << text;
    return;
  }
  std::ifstream in(path);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(text, want.str()) << path;
}

TEST_F(Pev, SummaryWithAndWithoutZeroCounts) {
  PevStatsT saved = pevStats;
  PevStatsT s{};
  s.starts = 40;
  s.unsafe[3] = 1;
  s.unsafe[102] = 2;
  s.unsafe[107] = 3;
  s.unsafe[203] = 3;
  s.safe[101] = 4;
  s.safe[103] = 10;
  s.safe[105] = 17;
  s.safe[205] = 12;
  s.safe[201] = 5;
  s.safe[106] = 3;
  pevStats = s;
  for (int zero : {0, 1}) {
    pev_dumpStatsZero = zero;
    expect_golden(zero ? "pev_summary_zero" : "pev_summary", captured(dumpSafetyStats));
  }
  pev_dumpStatsZero = 0;
  pevStats = saved;
}

// What each trace level adds: unsafe reasons, safe reasons, the detail of every step.
TEST_F(Pev, TraceLevels) {
  vmtest::on_vm([&](ExecEnv *) {
    for (int level = 0; level <= 3; level++) {
      pev_traceLvl = level;
      Target t;
      Machine m = entering(w.none, t);
      PevContextT ctx = context_of(m);
      std::string text = captured([&] {
        walk(t, &ctx);
        t.ee->walk_veto = 5;
        walk(t, &ctx);
      });
      EXPECT_EQ(text.find("PEV TRACE: VM reason 5\nTrace #") != std::string::npos, level >= 1) << level;
      EXPECT_EQ(text.find("PEV TRACE: PEV JITkiv 105: Safe JITed mode\nTrace #") != std::string::npos, level >= 2)
          << level;
      EXPECT_EQ(text.find("PEV TRACE: Start pevJitmd_checkAndFixup_jitedcode\n") != std::string::npos, level >= 3)
          << level;
      EXPECT_EQ(text.find("PEV TRACE: >> construct new jlf(") != std::string::npos, level >= 3) << level;
      EXPECT_EQ(text.find("PEV TRACE: >>>>> frameCount= 3\n") != std::string::npos, level >= 3) << level;
      if (level >= 1) {
        char pc[40];
        snprintf(pc, sizeof pc, "pc=%p", reinterpret_cast<void *>(m.pc));
        EXPECT_NE(text.find(pc), std::string::npos) << level;
      }
    }
    pev_traceLvl = 0;
  });
}

TEST_F(Pev, TracebackDump) {
  vmtest::on_vm([&](ExecEnv *) {
    pev_dumpTBs = 1;
    Target t;
    Machine m = entering(w.none, t);
    PevContextT ctx = context_of(m);
    std::string text = captured([&] { walk(t, &ctx); });
    pev_dumpTBs = 0;
    for (const char *line :
         {"=== Traceback start: targetee = ", "   NB: in following traceback, lowest numbered frame is newest\n",
          "   nn) method name\n",
          "       kiv :      frame_type         frame_id         last__pc          mb_addr         ft__addr\n",
          "       ftmd:              cc         prev ptr              imf         profinfo\n", "    1) T.none\n",
          "    2) T.b\n", "    3) ?.caller\n", "=== Traceback end\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    char end[80];
    snprintf(end, sizeof end, "   - frameCount = %16d  errcode       =%3d\n", 3, 0);
    for (const std::string &line : {std::string(12 + 16 - 7, ' ') + "ftJITed ", std::string(12 + 16 - 6, ' ') + "ftJava ",
                                    std::string(end)})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  });
}

TEST(PevContext, NineLines) {
  PevContextT c{};
  for (int i = 0; i < 32; i++) c.gpr[i] = 0x100 + uint64_t(i);
  c.nip = 0xa;
  c.ctr = 0xb;
  c.lr = 0xc;
  FILE *out = tmpfile();
  pevJitmd_printContext(&c, out);
  std::string text = read_all(out);
  fclose(out);
  expect_golden("pev_context", text);
  EXPECT_EQ(pevJitmd_getPCfromContext(&c), 0xau);
  EXPECT_EQ(pevJitmd_getSPfromContext(&c), 0x101u);
}

OptionRecord *option(const char *name) {
  for (OptionRecord *bucket : hashTbl)
    for (OptionRecord *r = bucket; r; r = r->next)
      if (strcmp(r->name, name) == 0) return r;
  return nullptr;
}

TEST_F(Pev, OptionsAreReadIntoTheSettings) {
  std::string file = testing::TempDir() + "pev_ofile_" + std::to_string(getpid());
  setCompileOptions(("PEV_TRACELVL(SAFE):PEV_DUMPTBS:PEV_RECNULLMBS:PEV_OFILE(" + file + ")").c_str());
  setDumpTraceOpts();
  EXPECT_EQ(pev_traceLvl, 2);
  EXPECT_EQ(pev_dumpTBs, 1);
  EXPECT_EQ(pev_recNullMBs, 1);
  ASSERT_NE(pev_ofile, nullptr);
  EXPECT_NE(pev_ofile, stdout);
  TR_pev(1, "to the file\n");
  fflush(pev_ofile);
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "PEV TRACE: to the file");
  const std::pair<const char *, int> levels[] = {{"UNSAFE", 1}, {"SAFE", 2}, {"DETAIL", 3}, {"other", 0}};
  for (auto [sub, level] : levels) {
    option("PEV_TRACELVL")->subopt = sub;
    setDumpTraceOpts();
    EXPECT_EQ(pev_traceLvl, level) << sub;
  }
  const std::pair<const char *, FILE *> files[] = {{"stdout", stdout}, {"stderr", nullptr}, {"/nonexistent/dir/f", nullptr}};
  for (auto [name, stream] : files) {
    option("PEV_OFILE")->subopt = name;
    setDumpTraceOpts();
    EXPECT_EQ(pev_ofile, stream) << name;
    EXPECT_EQ(pev_stream(), stream ? stream : stderr) << name;
  }
  for (const char *name : {"PEV_TRACELVL", "PEV_DUMPTBS", "PEV_RECNULLMBS", "PEV_OFILE"}) option(name)->active = 0;
  setDumpTraceOpts();
  EXPECT_EQ(pev_traceLvl, 0);
  EXPECT_EQ(pev_dumpTBs, 0);
  EXPECT_EQ(pev_recNullMBs, 0);
  unlink(file.c_str());
}

// ---- The self-test start routine -----------------------------------------------------------------

TEST_F(Pev, SelfTestLines) {
  vmtest::on_vm([&](ExecEnv *) {
    FILE *out = tmpfile();
    pev_ofile = out;
    std::vector<uint32_t> stack(1100, 0);
    auto run = [&](uint64_t pc, int marker) {
      std::fill(stack.begin(), stack.end(), 0);
      if (marker >= 0 && size_t(marker) < stack.size()) stack[size_t(marker)] = 0xafafdeed;
      Target t;
      PevContextT c{};
      c.nip = pc;
      c.gpr[1] = reinterpret_cast<uint64_t>(stack.data());
      PevTraversalT tr{};
      tr.target = t.ee;
      EXPECT_EQ(pev_init_deps(&tr, &c), 2);
      EXPECT_EQ(tr.terminated, 1u);
      EXPECT_EQ(pev_infoNext(&tr), 2);
      std::string text = read_all(out);
      rewind(out);
      if (ftruncate(fileno(out), 0) != 0) ADD_FAILURE();
      return text;
    };
    EXPECT_EQ(run(w.waiter.at(1), 17),
              "Class.Method = adBeCounted.waitToBeCounted\nValid suspend: spMarker distance=17 (words from SP)\n");
    EXPECT_EQ(run(w.waiter.at(1), 1024),
              "Class.Method = adBeCounted.waitToBeCounted\nMarker missing from stack (checked first 1024 words from SP).\n");
    EXPECT_EQ(run(w.other.at(0), 3), "Class.Method = adBeCounted.run\nPC does not match expected jitted code.\n");
    EXPECT_EQ(run(reinterpret_cast<uint64_t>(&pev_init), 3), "PC does not match any jitted code\n");
    // The suspend scenario: the child was seen, the parent not.
    check_pevDep();
    EXPECT_EQ(read_all(out),
              "pevDeps: Child and not parent traced in suspend scenario with good context\n"
              "pevDeps: -- good context: PC in correct method; stack marker near SP\n"
              "pevDeps: Testcase PASS! (suspend)\n");
    pev_ofile = nullptr;
    fclose(out);
  });
}

}  // namespace
