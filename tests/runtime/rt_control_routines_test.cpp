// The runtime library's switch search, interface calls, raise sequence, monitors, resolution
// entry, JNI reference and stack-clearing routines, called in the installed copy from call sites
// built in code memory, with every register given and recorded (support/reg_call.h). Exception
// dispatch (C-call stub -6) is swapped for a recording one that resumes where the test says; the
// monitors run against our VM's thin locks, on several VM threads where it matters.
#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "codegen/codegen_start.h"
#include "compiled_world.h"
#include "host/int_monitor.h"
#include "ppcrt.h"
#include "reg_call.h"
#include "runtime/invokers.h"
#include "runtime/rt_lib_block.h"
#include "runtime/vm_helpers.h"
#include "stub_swap.h"
#include "vm/monitor.h"
#include "vm_boot.h"
#include "vmrecords.h"

// Loops over a monitor: n times {r9 := obj + 8, routine `enter`; ++*counter; r9 := obj, routine
// `exit`}, with r16 = ee. The routines are reached through CTR, reloaded for every call (the slow
// paths lose it).
extern "C" void monitor_loop(void *obj, ExecEnv *ee, int *counter, long n, uint64_t enter,
                             uint64_t exit);
asm(R"(
        .section ".opd","aw"
        .align  3
        .globl  monitor_loop
monitor_loop:
        .quad   .L.monitor_loop, .TOC.@tocbase, 0
        .text
.L.monitor_loop:
        mflr    0
        std     0, 16(1)
        stdu    1, -144(1)
        std     16, 112(1)
        std     15, 120(1)
        mr      16, 4
        cmpdi   0, 6, 0
        beq     0, 2f
1:      addi    9, 3, 8
        mtctr   7
        bctrl
        lwz     11, 0(5)
        addi    11, 11, 1
        stw     11, 0(5)
        mr      9, 3
        mtctr   8
        bctrl
        addi    6, 6, -1
        cmpdi   0, 6, 0
        bne     0, 1b
2:      ld      16, 112(1)
        ld      15, 120(1)
        addi    1, 1, 144
        ld      0, 16(1)
        mtlr    0
        blr
)");

namespace {

uint64_t routine(int r) { return reinterpret_cast<const uint64_t *>(_rt_lib_table)[r]; }
constexpr int kAthrow = 3;

// ---- Call sites in code memory -----------------------------------------------------------------

constexpr uint32_t mflr(int r) { return 0x7c0802a6u | r << 21; }
constexpr uint32_t mtlr(int r) { return 0x7c0803a6u | r << 21; }
constexpr uint32_t kBlr = 0x4e800020u;
constexpr uint32_t li(int r, int v) { return 0x38000000u | r << 21 | (v & 0xffff); }
constexpr uint32_t ld(int rt, int d, int ra) { return 0xe8000000u | rt << 21 | ra << 16 | (d & 0xfffc); }
constexpr uint32_t mr(int ra, int rs) { return 0x7c000378u | rs << 21 | ra << 16 | rs << 11; }

struct Site {
  uint32_t *w;
  size_t n = 0;
  explicit Site(size_t words) : w(static_cast<uint32_t *>(codebuffer_malloc(4 * words))) {}
  uint64_t here() const { return reinterpret_cast<uint64_t>(w + n); }
  uint64_t put(uint32_t x) {
    uint64_t at = here();
    w[n++] = x;
    return at;
  }
  uint64_t branch(uint64_t target, bool link) {
    int64_t d = int64_t(target - here());
    EXPECT_LT(std::abs(d), int64_t(1) << 25) << "the site lies in branch reach of the routine";
    return put(0x48000000u | (uint32_t(d) & 0x03fffffcu) | (link ? 1 : 0));
  }
  void quad(uint64_t v) {
    put(uint32_t(v >> 32));
    put(uint32_t(v));
  }
  void done() { sync_buffer(w, 4 * n); }
};

RegFile sentinels(ExecEnv *ee) {
  RegFile in{};
  for (int r = 0; r < 32; r++) in.gpr[r] = 0x4000000000000000ull | uint64_t(r) << 40 | 0x1111u * r;
  for (int f = 0; f < 32; f++) in.fpr[f] = 0x7ff4000000000000ull | uint64_t(f) << 8 | 0x5a;
  in.cr = 0x2468ace1;
  in.ctr = 0xc7c7c7c7c7c7c7c7ull;
  in.xer = 0x20000000;
  in.gpr[16] = reinterpret_cast<uint64_t>(ee);
  return in;
}

// Every register but r1, r2, r13, r31 (reg_call's) and those of `gprs`, `fprs` and the CR fields
// of `cr_fields` (bit 7 - i for field i) keeps its value; CTR too unless `ctr`.
void expect_kept(const RegFile &in, const RegFile &out, uint32_t gprs, uint32_t fprs,
                 uint32_t cr_fields, bool ctr, const std::string &what) {
  for (int r = 0; r < 32; r++) {
    if (r == 1 || r == 2 || r == 13 || r == 31 || (gprs >> r & 1)) continue;
    EXPECT_EQ(out.gpr[r], in.gpr[r]) << what << ": r" << r;
  }
  for (int f = 0; f < 32; f++)
    if (!(fprs >> f & 1)) {
      EXPECT_EQ(out.fpr[f], in.fpr[f]) << what << ": f" << f;
    }
  for (int field = 0; field < 8; field++) {
    if (cr_fields >> (7 - field) & 1) continue;
    uint32_t mask = 0xf0000000u >> (4 * field);
    EXPECT_EQ(out.cr & mask, in.cr & mask) << what << ": cr" << field;
  }
  if (!ctr) {
    EXPECT_EQ(out.ctr, in.ctr) << what << ": ctr";
  }
}
constexpr uint32_t bits(std::initializer_list<int> regs) {
  uint32_t m = 0;
  for (int r : regs) m |= 1u << r;
  return m;
}

// ---- A recording exception dispatch (stub -6) -----------------------------------------------------

struct Dispatch {
  int calls;
  uint64_t code, p1, p2, p3;
  uint64_t return_address;   // context 0x120
  uint64_t in_frame_pointer; // context 0x108 on entry
  uint64_t in_resume;        // context 0x118 on entry
  uint64_t record[4];        // the jlf record at the chain head
  void *pending;             // the thread's pending object
  uint8_t pending_flag;
  // What it answers: resume there (0: the raise's return address) with r3 = result, the
  // registers of `mask` from `gpr`/`fpr`.
  uint64_t resume, result, mask;
  uint64_t gpr[32], fpr[32];
};
Dispatch dispatch;

extern "C" uint64_t recording_dispatch(uint64_t *context, ExecEnv *ee, uint64_t code, uint64_t p1,
                                       uint64_t p2, uint64_t p3) {
  Dispatch &d = dispatch;
  d.calls++;
  d.code = code;
  d.p1 = p1;
  d.p2 = p2;
  d.p3 = p3;
  d.return_address = context[0x120 / 8];
  d.in_frame_pointer = context[0x108 / 8];
  d.in_resume = context[0x118 / 8];
  memcpy(d.record, ee->jlf_head, sizeof d.record);
  d.pending = ee->pending_object;
  d.pending_flag = ee->pending_exception;
  for (int r = 18; r < 32; r++) {
    if (d.mask >> (32 + r) & 1) context[r - 18] = d.gpr[r];
    else context[r - 18] = 0xdead000000000000ull | r;  // must not be loaded
  }
  for (int f = 14; f < 32; f++) {
    if (d.mask >> f & 1) context[f] = d.fpr[f];
    else context[f] = 0xdeaf000000000000ull | f;
  }
  context[0x100 / 8] = d.result;
  context[0x108 / 8] = d.record[3];  // the raiser's r15 and stack pointer
  context[0x110 / 8] = d.record[1];
  context[0x118 / 8] = d.resume ? d.resume : d.return_address;
  return d.mask;
}

void reset_dispatch() { dispatch = Dispatch{}; }

class RtControl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rt::boot());
    reset_dispatch();
  }
};

// ---- Switch search -------------------------------------------------------------------------------

struct SwitchSite {
  uint64_t entry;      // mflr r30; bl routine 0; the target table; the targets
  std::vector<uint32_t> block;  // the operand block
};

// Target i (0: the default) answers i in r3 and returns through r30.
SwitchSite switch_site(const std::vector<int32_t> &matches) {
  int n = int(matches.size());
  SwitchSite s;
  s.block.push_back(0);
  s.block.push_back(uint32_t(n));
  for (int i = 0; i < n; i++) {
    s.block.push_back(uint32_t(matches[i]));
    s.block.push_back(uint32_t(1000 + i));
  }
  Site site(3 + 2 * (n + 1) + 3 * (n + 1));
  s.entry = site.put(mflr(30));
  site.branch(routine(RT_LOOKUPSWITCH), true);
  uint64_t targets = site.here() + 8 * (n + 1);
  for (int i = 0; i <= n; i++) site.quad(targets + 12 * i);
  for (int i = 0; i <= n; i++) {
    site.put(li(3, i));
    site.put(mtlr(30));
    site.put(kBlr);
  }
  site.done();
  return s;
}

TEST_F(RtControl, LookupswitchFindsEveryMatchAndDefaultsBetweenAndOutside) {
  std::vector<std::vector<int32_t>> tables = {
      {}, {5}, {-3, 7}, {INT_MIN, 0, INT_MAX}, {INT_MIN, -1000, -1, 0, 5, 1000, INT_MAX}};
  std::vector<int32_t> hundred;
  for (int i = 0; i < 100; i++) hundred.push_back(-5000 + 97 * i);
  hundred.front() = INT_MIN;
  hundred.back() = INT_MAX;
  tables.push_back(hundred);
  vmtest::on_vm([&](ExecEnv *ee) {
    for (const auto &matches : tables) {
      SwitchSite s = switch_site(matches);
      std::vector<std::pair<int64_t, int>> keys;  // key, expected target
      for (size_t i = 0; i < matches.size(); i++) {
        keys.push_back({matches[i], int(i) + 1});
        if (i + 1 < matches.size() && int64_t(matches[i]) + 1 < matches[i + 1])
          keys.push_back({int64_t(matches[i]) + 1, 0});
      }
      if (matches.empty() || matches.front() > INT_MIN)
        keys.push_back({matches.empty() ? 0 : int64_t(matches.front()) - 1, 0});
      if (matches.empty() || matches.back() < INT_MAX)
        keys.push_back({matches.empty() ? 1 : int64_t(matches.back()) + 1, 0});
      keys.push_back({INT_MIN, matches.empty() || matches.front() != INT_MIN ? 0 : 1});
      for (auto [key, want] : keys) {
        RegFile in = sentinels(ee), out{};
        in.gpr[11] = uint64_t(key);  // sign-extended, as ints live in registers
        in.gpr[9] = reinterpret_cast<uint64_t>(s.block.data());
        in.gpr[10] = matches.size();
        reg_call(s.entry, &in, &out, 0);
        std::string what = "n = " + std::to_string(matches.size()) + ", key " + std::to_string(key);
        EXPECT_EQ(out.gpr[3], uint64_t(want)) << what;
        // r3 and r30 are the site's.
        expect_kept(in, out, bits({0, 3, 9, 10, 11, 12, 30}), 0, 0xc0, true, what);
        EXPECT_EQ(out.gpr[11], in.gpr[11]) << what << ": the key stays";
      }
    }
  });
}

// ---- Interface calls -----------------------------------------------------------------------------

// Classes that implement interface I (method number 1 of I) at itable position `pos`, and one that
// does not; each class's implementation is its own method block, whose compiled entry answers
// the method block in r3.
struct InterfaceWorld {
  ClassBlock iface{};
  MethodBlock imethod{};
  uint64_t callee;  // mr r3,r12; blr
  struct Cls {
    ClassBlock cb{};
    std::vector<uint64_t> mt;  // nslots, clazz, slots
    std::vector<uint64_t> itable;
    uint16_t map[4];
    MethodBlock impl{};
    uint64_t object[4];
  };
  std::vector<Cls *> classes;
  InterfaceWorld() {
    Site s(2);
    callee = s.put(mr(3, 12));
    s.put(kBlr);
    s.done();
    imethod.clazz = &iface;
    imethod.mt_index = 1;
    iface.name = "I";
  }
  ~InterfaceWorld() {
    for (Cls *c : classes) delete c;
  }
  // A class whose interface table has `before` other interfaces ahead of I (none when implements
  // is false); the implementation sits in method-table slot 3 + index.
  Cls *add(const char *name, int before, bool implements, ClassBlock *other) {
    Cls *c = new Cls;
    int index = int(classes.size());
    c->cb.name = name;
    c->mt = {6 + uint64_t(index), reinterpret_cast<uint64_t>(&c->cb)};
    for (int i = 0; i < 6 + index; i++) c->mt.push_back(0);
    c->mt[2 + 3 + index] = reinterpret_cast<uint64_t>(&c->impl);
    c->impl.clazz = &c->cb;
    c->impl.compiled_entry = reinterpret_cast<void *>(callee);
    c->map[0] = 0;
    c->map[1] = uint16_t(3 + index);
    int count = before + (implements ? 1 : 0);
    c->itable = {uint64_t(count) << 32};
    for (int i = 0; i < before; i++) {
      c->itable.push_back(reinterpret_cast<uint64_t>(other));
      c->itable.push_back(0);
    }
    if (implements) {
      c->itable.push_back(reinterpret_cast<uint64_t>(&iface));
      c->itable.push_back(reinterpret_cast<uint64_t>(c->map));
    }
    c->cb.itable = reinterpret_cast<Itable *>(c->itable.data());
    c->cb.methodtable = reinterpret_cast<MethodTable *>(c->mt.data());
    c->object[0] = reinterpret_cast<uint64_t>(c->mt.data());
    classes.push_back(c);
    return c;
  }
};

// mflr r30; bl routine 1; {u64 method block, u32 index}; mtlr r30; blr.
struct QuickSite {
  uint64_t entry, data, after;
};
QuickSite quick_site(MethodBlock *imb, uint32_t first_index) {
  Site s(8);
  QuickSite q;
  q.entry = s.put(mflr(30));
  s.branch(routine(RT_INVOKEINTERFACE_QUICK), true);
  q.data = s.here();
  s.quad(reinterpret_cast<uint64_t>(imb));
  s.put(first_index);
  q.after = s.put(mtlr(30));
  s.put(kBlr);
  s.done();
  return q;
}
uint32_t site_index(const QuickSite &q) { return *reinterpret_cast<uint32_t *>(q.data + 8); }

TEST_F(RtControl, QuickInterfaceCallSearchesCachesTheIndexAndHits) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock other{};
    InterfaceWorld w;
    auto *a = w.add("A", 2, true, &other);
    auto *b = w.add("B", 0, true, &other);
    QuickSite q = quick_site(&w.imethod, 2);  // the argument-word count, a first guess
    struct Step {
      InterfaceWorld::Cls *receiver;
      uint32_t index_after;
    } steps[] = {{a, 2}, {a, 2}, {b, 0}, {b, 0}, {a, 2}};
    for (const Step &st : steps) {
      RegFile in = sentinels(ee), out{};
      in.gpr[3] = reinterpret_cast<uint64_t>(st.receiver->object);
      reg_call(q.entry, &in, &out, 0);
      std::string what = std::string("receiver ") + st.receiver->cb.name;
      EXPECT_EQ(out.gpr[3], reinterpret_cast<uint64_t>(&st.receiver->impl)) << what;
      EXPECT_EQ(out.gpr[12], reinterpret_cast<uint64_t>(&st.receiver->impl)) << what << ": r12";
      EXPECT_EQ(site_index(q), st.index_after) << what;
      // The arguments pass; r0, r11, r12, r17, CTR and cr0 are the routine's, r3 and r30 the site's.
      expect_kept(in, out, bits({0, 3, 11, 12, 17, 30}), 0, 0xc0, true, what);
    }
    EXPECT_EQ(dispatch.calls, 0);
  });
}

TEST_F(RtControl, QuickInterfaceCallOfAClassWithoutTheInterfaceRaisesAtTheSite) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock other{};
    InterfaceWorld w;
    auto *c = w.add("C", 2, false, &other);
    QuickSite q = quick_site(&w.imethod, 0);
    StubSwap swap(6, recording_dispatch);
    dispatch.resume = q.after;
    RegFile in = sentinels(ee), out{};
    in.gpr[3] = reinterpret_cast<uint64_t>(c->object);
    reg_call(q.entry, &in, &out, 0);
    EXPECT_EQ(dispatch.calls, 1);
    EXPECT_EQ(dispatch.code, 7u) << "IncompatibleClassChangeError, not implemented";
    EXPECT_EQ(dispatch.p1, reinterpret_cast<uint64_t>(c->object));
    EXPECT_EQ(dispatch.p2, reinterpret_cast<uint64_t>(&w.iface));
    EXPECT_EQ(dispatch.return_address, q.data) << "raised at the call";
    EXPECT_EQ(site_index(q), 0u);
  });
}

// mflr r30; ld r11,0(r3); ld r12,0(r17); bl routine 2; mtlr r30; blr.
uint64_t pic_site() {
  Site s(6);
  uint64_t entry = s.put(mflr(30));
  s.put(ld(11, 0, 3));
  s.put(ld(12, 0, 17));
  s.branch(routine(RT_INVOKEINTERFACE_PIC), true);
  s.put(mtlr(30));
  s.put(kBlr);
  s.done();
  return entry;
}

// C-callable form: (receiver, cache block) -> method block.
uint64_t pic_c_site() {
  Site s(16);
  uint64_t entry = s.put(mflr(0));
  s.put(0xf8010010u);  // std r0,16(r1)
  s.put(0xf821ff81u);  // stdu r1,-128(r1)
  s.put(0xfa210078u);  // std r17,120(r1)
  s.put(mr(17, 4));
  s.put(ld(11, 0, 3));
  s.put(ld(12, 0, 17));
  s.branch(routine(RT_INVOKEINTERFACE_PIC), true);
  s.put(ld(17, 120, 1));
  s.put(0x38210080u);  // addi r1,r1,128
  s.put(ld(0, 16, 1));
  s.put(mtlr(0));
  s.put(kBlr);
  s.done();
  return entry;
}

struct CacheBlock {
  uint64_t entry[7][2];
  ClassBlock *iface;
  uint32_t fill;
  uint32_t index2;
  uint64_t link;
};
static_assert(sizeof(CacheBlock) == 136 && offsetof(CacheBlock, iface) == 0x70 &&
              offsetof(CacheBlock, fill) == 0x78 && offsetof(CacheBlock, index2) == 0x7c);

void init_cache(CacheBlock &c, InterfaceWorld &w) {
  memset(&c, 0, sizeof c);
  for (auto &e : c.entry) e[1] = _rt_lib_table - 120;  // the initial method block: routine 2 again
  c.iface = &w.iface;
  c.index2 = 2 * w.imethod.mt_index;
}

TEST_F(RtControl, InterfaceCacheFillsSevenEntriesAndTheEighthClassSearchesEveryTime) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock other{};
    InterfaceWorld w;
    for (int i = 0; i < 9; i++) w.add("K", i % 3, true, &other);
    auto *none = w.add("N", 1, false, &other);
    CacheBlock cache;
    init_cache(cache, w);
    uint64_t site = pic_site();
    auto call = [&](InterfaceWorld::Cls *c, int repeat) {
      for (int k = 0; k < repeat; k++) {
        RegFile in = sentinels(ee), out{};
        in.gpr[3] = reinterpret_cast<uint64_t>(c->object);
        in.gpr[17] = reinterpret_cast<uint64_t>(&cache);
        in.gpr[20] = 0x2020202020202020ull;
        reg_call(site, &in, &out, 0);
        EXPECT_EQ(out.gpr[3], reinterpret_cast<uint64_t>(&c->impl));
        expect_kept(in, out, bits({0, 3, 11, 12, 30}), 0, 0xc0, true, "pic");
      }
    };
    for (int i = 0; i < 7; i++) {
      call(w.classes[i], 2);
      EXPECT_EQ(cache.fill, uint32_t(16 * (i + 1)));
      EXPECT_EQ(cache.entry[i][0], reinterpret_cast<uint64_t>(w.classes[i]->mt.data()));
      EXPECT_EQ(cache.entry[i][1], reinterpret_cast<uint64_t>(&w.classes[i]->impl));
      EXPECT_EQ(w.classes[i]->cb.status & CLASS_HAS_ICACHE, CLASS_HAS_ICACHE);
    }
    CacheBlock full = cache;
    call(w.classes[7], 3);
    call(w.classes[8], 1);
    EXPECT_EQ(memcmp(&cache, &full, sizeof cache), 0) << "a full cache stays as it is";
    EXPECT_EQ(w.classes[7]->cb.status & CLASS_HAS_ICACHE, 0u);
    for (int i = 0; i < 7; i++) call(w.classes[i], 1);  // hits
    // A class without the interface.
    StubSwap swap(6, recording_dispatch);
    RegFile in = sentinels(ee), out{};
    in.gpr[3] = reinterpret_cast<uint64_t>(none->object);
    in.gpr[17] = reinterpret_cast<uint64_t>(&cache);
    reg_call(site, &in, &out, 0);
    EXPECT_EQ(dispatch.calls, 1);
    EXPECT_EQ(dispatch.code, 7u);
    EXPECT_EQ(dispatch.p1, reinterpret_cast<uint64_t>(none->object));
    EXPECT_EQ(dispatch.p2, reinterpret_cast<uint64_t>(&w.iface));
    EXPECT_EQ(dispatch.return_address, site + 16) << "the caller's return address";
    EXPECT_EQ(out.gpr[20], in.gpr[20]) << "r20 comes back";
  });
}

// A selected method without a body (abstract, or a class's stand-in for an interface method it
// does not implement) is not entered: both routines raise AbstractMethodError (0x4002) at the
// call with the selected method, the receiver and the interface, and the cache keeps no entry.
TEST_F(RtControl, InterfaceCallsOfAMethodWithoutABodyRaiseWithTheInterfaceAndCacheNothing) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock other{};
    for (uint16_t flags : {uint16_t(ACC_ABSTRACT), uint16_t(ACC_MIRANDA | ACC_ABSTRACT)}) {
      SCOPED_TRACE(flags);
      InterfaceWorld w;
      auto *c = w.add("A", 1, true, &other);
      c->impl.access = flags;
      StubSwap swap(6, recording_dispatch);
      auto expect_raised = [&](uint64_t at, const char *what) {
        EXPECT_EQ(dispatch.calls, 1) << what;
        EXPECT_EQ(dispatch.code, 0x4002u) << what;
        EXPECT_EQ(dispatch.p1, reinterpret_cast<uint64_t>(&c->impl)) << what;
        EXPECT_EQ(dispatch.p2, reinterpret_cast<uint64_t>(c->object)) << what;
        EXPECT_EQ(dispatch.p3, reinterpret_cast<uint64_t>(&w.iface)) << what;
        EXPECT_EQ(dispatch.return_address, at) << what;
      };
      QuickSite q = quick_site(&w.imethod, 0);
      for (int k = 0; k < 2; k++) {
        reset_dispatch();
        dispatch.resume = q.after;
        RegFile in = sentinels(ee), out{};
        in.gpr[3] = reinterpret_cast<uint64_t>(c->object);
        reg_call(q.entry, &in, &out, 0);
        expect_raised(q.data, "quick");
      }
      CacheBlock cache;
      init_cache(cache, w);
      const CacheBlock empty = cache;
      uint64_t site = pic_site();
      for (int k = 0; k < 2; k++) {
        reset_dispatch();
        RegFile in = sentinels(ee), out{};
        in.gpr[3] = reinterpret_cast<uint64_t>(c->object);
        in.gpr[17] = reinterpret_cast<uint64_t>(&cache);
        in.gpr[20] = 0x2020202020202020ull;
        reg_call(site, &in, &out, 0);
        expect_raised(site + 16, "cache");
        EXPECT_EQ(out.gpr[20], in.gpr[20]) << "r20 comes back";
        EXPECT_EQ(memcmp(&cache, &empty, sizeof cache), 0) << "nothing cached";
      }
    }
  });
}

TEST_F(RtControl, InterfaceCacheUnderFourThreadsKeepsTargetsAndConcurrentStatusBits) {
  ASSERT_TRUE(rt::boot());
  ClassBlock other{};
  InterfaceWorld w;
  for (int i = 0; i < 8; i++) w.add("K", i % 3, true, &other);
  CacheBlock cache;
  init_cache(cache, w);
  uint64_t site = pic_c_site();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, rounds{0};
  // A VM-like thread sets its own status bits atomically meanwhile.
  std::thread status([&] {
    uint32_t bit = 0x10000;
    while (!stop.load()) {
      for (auto *c : w.classes) __atomic_fetch_or(&c->cb.status, bit, __ATOMIC_SEQ_CST);
      bit = bit << 1 ? bit << 1 : 0x10000;
      if (bit == 0) bit = 0x10000;
      if (bit == 0x10000) rounds++;
    }
  });
  std::vector<std::thread> callers;
  // The callers go on until the status thread has been round all its bits twice while they run
  // (on a loaded machine it may get no processor time for a while).
  for (int t = 0; t < 4; t++)
    callers.emplace_back([&, t] {
      for (int k = 0; k < 10000 || rounds.load() < 2; k++) {
        auto *c = w.classes[(k + t) % 8];
        uint64_t got = ppcrt::call_code(reinterpret_cast<void *>(site), reinterpret_cast<uint64_t>(c->object),
                                        reinterpret_cast<uint64_t>(&cache));
        if (got != reinterpret_cast<uint64_t>(&c->impl)) wrong++;
        if (cache.fill > 0x70) wrong++;
      }
    });
  for (auto &t : callers) t.join();
  stop = true;
  status.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(cache.fill, 0x70u);
  std::vector<uint64_t> keys;
  for (auto &e : cache.entry) keys.push_back(e[0]);
  for (auto &e : cache.entry) {
    auto owner = std::find_if(w.classes.begin(), w.classes.end(), [&](auto *c) {
      return e[0] == reinterpret_cast<uint64_t>(c->mt.data());
    });
    ASSERT_NE(owner, w.classes.end());
    EXPECT_EQ(e[1], reinterpret_cast<uint64_t>(&(*owner)->impl));
  }
  // Mend: the flag is ORed in atomically, so the concurrent thread's bits all survive: every class
  // keeps every bit that thread set (it went round all of 0x10000.. many times).
  for (auto *c : w.classes) EXPECT_EQ(c->cb.status & 0xffff0000u, 0xffff0000u) << c->cb.name;
}

// ---- Throw and the raise sequence ----------------------------------------------------------------

TEST_F(RtControl, AthrowRaisesThePendingObjectAndReloadsTheMaskedRegistersByGroups) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/IllegalStateException"));
    ASSERT_NE(obj, nullptr);
    // mflr r30; bl routine 3; (never returns here) ...; landing: mtlr r30; blr.
    Site s(6);
    uint64_t entry = s.put(mflr(30));
    uint64_t call = s.branch(routine(kAthrow), true);
    s.put(0);  // trap-like filler: never reached
    uint64_t landing = s.put(mtlr(30));
    s.put(kBlr);
    s.done();
    StubSwap swap(6, recording_dispatch);
    struct Case {
      uint64_t mask;
    } cases[] = {{0},
                 {uint64_t(1) << (32 + 18) | uint64_t(1) << 14},
                 {uint64_t(0xfff) << (32 + 18) | uint64_t(0x3ffff) << 14},
                 {uint64_t(1) << (32 + 23) | uint64_t(1) << (32 + 29) | uint64_t(1) << 27 | 1u << 31}};
    // (r30 is the site's, r31 reg_call's frame: no mask asks for them.)
    for (const Case &c : cases) {
      reset_dispatch();
      dispatch.resume = landing;
      dispatch.result = 0x3333;
      dispatch.mask = c.mask;
      for (int r = 0; r < 32; r++) dispatch.gpr[r] = 0x6000000000000000ull | r;
      for (int f = 0; f < 32; f++) dispatch.fpr[f] = 0x7ff6000000000000ull | f;
      void *head = reinterpret_cast<void *>(0x7777);
      ee->jlf_head = head;
      RegFile in = sentinels(ee), out{};
      in.gpr[3] = reinterpret_cast<uint64_t>(obj);
      reg_call(entry, &in, &out, 0);
      std::string what = "mask " + std::to_string(c.mask);
      EXPECT_EQ(dispatch.calls, 1) << what;
      EXPECT_EQ(dispatch.code, 0x4009u) << what;
      EXPECT_EQ(dispatch.pending, obj) << what;
      EXPECT_EQ(dispatch.pending_flag, 1) << what;
      EXPECT_EQ(dispatch.return_address, call + 4) << what;
      EXPECT_EQ(dispatch.in_resume, 0x128u) << what;
      // The record: previous head, the raiser's stack pointer (the context's frame pointer),
      // the return address, the raiser's r15.
      EXPECT_EQ(dispatch.record[0], reinterpret_cast<uint64_t>(head)) << what;
      EXPECT_EQ(dispatch.record[1], out.gpr[1]) << what;
      EXPECT_EQ(dispatch.in_frame_pointer, dispatch.record[1]) << what;
      EXPECT_EQ(dispatch.record[2], call + 4) << what;
      EXPECT_EQ(dispatch.record[3], in.gpr[15]) << what;
      EXPECT_EQ(ee->jlf_head, head) << what << ": the chain head comes back";
      EXPECT_EQ(out.gpr[3], 0x3333u) << what;
      EXPECT_EQ(out.gpr[15], in.gpr[15]) << what;
      for (int r = 14; r < 30; r++) {
        uint64_t want = r >= 18 && (c.mask >> (32 + r) & 1) ? dispatch.gpr[r] : in.gpr[r];
        if (r == 16 || r == 15) want = in.gpr[r];
        EXPECT_EQ(out.gpr[r], want) << what << ": r" << r;
      }
      for (int f = 14; f < 32; f++) {
        uint64_t want = c.mask >> f & 1 ? dispatch.fpr[f] : in.fpr[f];
        EXPECT_EQ(out.fpr[f], want) << what << ": f" << f;
      }
      vmtest::take_exception(ee);
      ee->jlf_head = nullptr;
    }
  });
}

TEST_F(RtControl, BothPendingRaiseEntriesRaiseWithTheirCodes) {
  vmtest::on_vm([](ExecEnv *ee) {
    StubSwap swap(6, recording_dispatch);
    // _exception_thrown (code 0x4024, after a call) and raise_exception with a code in r0, both
    // in the library's text, resuming at their return address.
    for (auto [target, r0, code] : {std::tuple{reinterpret_cast<uint64_t>(_exception_thrown), 0ull, 0x4024ull},
                                    std::tuple{reinterpret_cast<uint64_t>(raise_exception), 0x55ull, 0x55ull}}) {
      reset_dispatch();
      RegFile in = sentinels(ee), out{};
      in.gpr[0] = r0;
      reg_call(target, &in, &out, 0);
      EXPECT_EQ(dispatch.calls, 1);
      EXPECT_EQ(dispatch.code, code);
      EXPECT_EQ(dispatch.return_address, out.lr) << "resumed after the call";
      EXPECT_EQ(dispatch.p1, in.gpr[6]) << "r6-r8 are the detail arguments";
      EXPECT_EQ(dispatch.p2, in.gpr[7]);
      EXPECT_EQ(dispatch.p3, in.gpr[8]);
      EXPECT_EQ(ee->jlf_head, nullptr);
    }
  });
}

// ---- Monitors ------------------------------------------------------------------------------------

// Counting wrappers of the monitors' C calls.
std::atomic<int> enter_slow{0}, exit_inflated{0}, exit_contended{0};
std::atomic<uint32_t> word_at_flat_exit{0xffffffffu};
extern "C" int counting_enter(void *obj, ExecEnv *ee, void *f) {
  enter_slow++;
  return _jit_monitorEnterQuicker(obj, ee, f);
}
extern "C" int counting_exit(void *obj, ExecEnv *ee, void *f) {
  exit_inflated++;
  return _jit_monitorExitQuicker(obj, ee, f);
}
extern "C" int counting_flat_exit(ExecEnv *ee, void *obj, void *f) {
  exit_contended++;
  word_at_flat_exit = *obj_lock_word(obj);
  return _vamo_monitorFlatExitForJIT(ee, obj, f);
}
struct CountingMonitors {
  StubSwap e{8, counting_enter}, x{9, counting_exit}, f{13, counting_flat_exit};
  CountingMonitors() { enter_slow = exit_inflated = exit_contended = 0; }
};

struct Forms {
  int enter, exit;
  const char *name;
} const kForms[] = {{RT_MONITORENTER_PPCMP, RT_MONITOREXIT_MP, "MP"},
                    {RT_MONITORENTER_PPC, RT_MONITOREXIT_UP, "UP"}};

void call_monitor(ExecEnv *ee, int r, void *obj, RegFile *out_regs = nullptr, bool returns = true) {
  RegFile in = sentinels(ee), out{};
  bool enter = r == RT_MONITORENTER_PPCMP || r == RT_MONITORENTER_PPC;
  in.gpr[9] = reinterpret_cast<uint64_t>(obj) + (enter ? 8 : 0);
  reg_call(routine(r), &in, &out, 0);
  // Fast and slow paths alike: only r0, r11, r12, cr0 (and a slow path's CTR, XER and volatile
  // CR fields).
  if (returns) expect_kept(in, out, bits({0, 11, 12}), 0, 0xc7, true, "monitor routine");
  if (out_regs) *out_regs = out;
}

TEST_F(RtControl, OneThreadEntersInLineUpToCount128ThenInTheVmAndExitsBackToUnlocked) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *object_class = rt::find_class(ee, "java/lang/Object");
    for (const Forms &form : kForms) {
      CountingMonitors counting;
      void *obj = vm_alloc_object(ee, object_class);
      uint32_t *word = obj_lock_word(obj);
      call_monitor(ee, form.enter, obj);
      EXPECT_EQ(*word, ee->lock_id) << form.name;
      for (int k = 1; k <= 128; k++) call_monitor(ee, form.enter, obj);
      EXPECT_EQ(*word, ee->lock_id | 0x8000) << form.name;
      EXPECT_EQ(enter_slow.load(), 0) << form.name << ": 129 entries in line";
      call_monitor(ee, form.enter, obj);  // the 130th
      EXPECT_EQ(enter_slow.load(), 1) << form.name;
      EXPECT_EQ(*word, ee->lock_id | 0x8100) << form.name;
      for (int k = 0; k < 129; k++) call_monitor(ee, form.exit, obj);
      EXPECT_EQ(*word, ee->lock_id) << form.name;
      call_monitor(ee, form.exit, obj);
      EXPECT_EQ(*word, 0u) << form.name;
      EXPECT_EQ(exit_inflated.load(), 0) << form.name;
      EXPECT_EQ(exit_contended.load(), 0) << form.name;
      // Up to the VM's full count 0xff, then its inflation; the exits of the inflated monitor
      // go to the VM.
      for (int k = 0; k < 300; k++) call_monitor(ee, form.enter, obj);
      EXPECT_EQ(*word & LOCK_OWNER_MASK, LOCK_INFLATED) << form.name;
      EXPECT_TRUE(vm_monitor_owned_by(ee, obj));
      for (int k = 0; k < 300; k++) call_monitor(ee, form.exit, obj);
      EXPECT_GT(exit_inflated.load(), 0) << form.name;
      EXPECT_FALSE(vm_monitor_owned_by(ee, obj)) << form.name;
      EXPECT_EQ(vmtest::take_exception(ee), "") << form.name;
    }
  });
}

TEST_F(RtControl, TheLowFlagByteOfAnArrayLockWordSurvivesEnterAndExit) {
  vmtest::on_vm([](ExecEnv *ee) {
    for (const Forms &form : kForms) {
      void *array = vm_alloc_array(ee, T_INT, 3, nullptr);
      uint32_t *word = obj_lock_word(array);
      uint32_t flags = *word;
      ASSERT_NE(flags, 0u);
      call_monitor(ee, form.enter, array);
      EXPECT_EQ(*word, ee->lock_id | flags) << form.name;
      call_monitor(ee, form.enter, array);
      EXPECT_EQ(*word, (ee->lock_id | flags) + 0x100) << form.name;
      call_monitor(ee, form.exit, array);
      call_monitor(ee, form.exit, array);
      EXPECT_EQ(*word, flags) << form.name;
    }
  });
}

TEST_F(RtControl, ExitOfAnUnownedMonitorRaisesIllegalMonitorStateAtTheExit) {
  vmtest::on_vm([](ExecEnv *ee) {
    StubSwap swap(6, recording_dispatch);
    for (const Forms &form : kForms) {
      reset_dispatch();
      void *obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
      RegFile out{};
      call_monitor(ee, form.exit, obj, &out, false);
      EXPECT_EQ(dispatch.calls, 1) << form.name;
      EXPECT_EQ(dispatch.code, 0x4009u) << form.name;
      EXPECT_EQ(dispatch.return_address, out.lr) << form.name << ": at the exit's call";
      EXPECT_EQ(vmtest::take_exception(ee), "java/lang/IllegalMonitorStateException") << form.name;
      EXPECT_EQ(ee->jlf_head, nullptr);
    }
  });
}

// Four VM threads count to 4 x 100000 under one monitor through the routines. This thread holds
// the monitor until one of them waits for it, so that they contend however the machine schedules
// them (on a busy machine the four loops could otherwise run one after the other).
TEST_F(RtControl, FourThreadsCountExactlyUnderTheMpAndTheUpForms) {
  for (const Forms &form : kForms) {
    void *obj = nullptr;
    // The object is held by this host thread only; the collector does not run meanwhile (the
    // threads allocate nothing).
    int counter = 0;
    std::vector<std::thread> threads;
    vmtest::on_vm([&](ExecEnv *ee) {
      obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
      call_monitor(ee, form.enter, obj);
      for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
          vmtest::on_vm([&](ExecEnv *ee) {
            monitor_loop(obj, ee, &counter, 100000, routine(form.enter), routine(form.exit));
          });
        });
      while (!(*obj_contention_word(obj) & OBJ_CONTENTION_BIT)) usleep(1000);
      call_monitor(ee, form.exit, obj);
    });
    for (auto &t : threads) t.join();
    EXPECT_EQ(counter, 400000) << form.name;
    EXPECT_EQ(*obj_lock_word(obj) & LOCK_OWNER_MASK, LOCK_INFLATED) << form.name << ": contended";
  }
}

double now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TEST_F(RtControl, ABlockedThreadSetsTheContentionBitAndTheReleaseWakesItAfterStoringZero) {
  CountingMonitors counting;
  double worst = 0;
  for (int round = 0; round < 5; round++) {
    void *obj = nullptr;
    std::atomic<int> stage{0};
    double released = 0, acquired = 0;
    std::thread holder([&] {
      vmtest::on_vm([&](ExecEnv *ee) {
        obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
        call_monitor(ee, RT_MONITORENTER_PPCMP, obj);
        stage = 1;
        while (!(*obj_contention_word(obj) & OBJ_CONTENTION_BIT)) usleep(1000);
        usleep(20000);  // the contender waits in the VM
        released = now_ms();
        call_monitor(ee, RT_MONITOREXIT_MP, obj);
        while (stage.load() != 2) usleep(1000);
      });
    });
    while (stage.load() != 1) usleep(1000);
    std::thread contender([&] {
      vmtest::on_vm([&](ExecEnv *ee) {
        call_monitor(ee, RT_MONITORENTER_PPCMP, obj);
        acquired = now_ms();
        call_monitor(ee, RT_MONITOREXIT_MP, obj);
        stage = 2;
      });
    });
    contender.join();
    holder.join();
    EXPECT_EQ(exit_contended.load(), round + 1) << "the release went through routine 12";
    EXPECT_EQ(word_at_flat_exit.load() & LOCK_OWNER_MASK, 0u) << "after the word was stored";
    worst = std::max(worst, acquired - released);
  }
  EXPECT_GE(enter_slow.load(), 5);
  EXPECT_GE(exit_inflated.load(), 5) << "the contender inflated; its exits go to the VM";
  // A lost wake-up costs at most the contender's longest timed wait (10 ms); qemu's scheduling
  // adds to it.
  EXPECT_LT(worst, 200.0);
  printf("worst wake-up delay of a contended release: %.2f ms\n", worst);
}

TEST_F(RtControl, WaitInflatesAndTheExitGoesThroughTheVm) {
  vmtest::on_vm([](ExecEnv *ee) {
    CountingMonitors counting;
    void *obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
    call_monitor(ee, RT_MONITORENTER_PPCMP, obj);
    vm_monitor_notify(ee, obj);
    vm_monitor_wait(ee, obj, 1);
    EXPECT_EQ(vmtest::take_exception(ee), "");
    EXPECT_EQ(*obj_lock_word(obj) & LOCK_OWNER_MASK, LOCK_INFLATED);
    call_monitor(ee, RT_MONITOREXIT_MP, obj);
    EXPECT_EQ(exit_inflated.load(), 1);
    EXPECT_FALSE(vm_monitor_owned_by(ee, obj));
  });
}

TEST_F(RtControl, ReplacementBodyMonitorEntriesBranchToTheRoutinesInTheLibrary) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
    auto call = [&](const uint32_t *entry, uint64_t r9) {
      RegFile in = sentinels(ee), out{};
      in.gpr[9] = r9;
      reg_call(reinterpret_cast<uint64_t>(entry), &in, &out, 0);
    };
    uint64_t o = reinterpret_cast<uint64_t>(obj);
    call(__monEnter_PPCMP, o + 8);
    call(__monEnter_PPC, o + 8);
    EXPECT_EQ(*obj_lock_word(obj), ee->lock_id + 0x100);
    call(__monExit_MP, o);
    call(__monExit_UP, o);
    EXPECT_EQ(*obj_lock_word(obj), 0u);
  });
}

// ---- Resolution entry, JNI reference, stack clearing ---------------------------------------------

// The unresolved-site stub as routine 24 sees it: mflr r30; bl routine 24; D: b over the site
// word (the word executed on return); u64 site; mtlr r30; blr.
struct ResolveSite {
  uint64_t entry, data;
};
ResolveSite resolve_site(uint64_t site_address) {
  Site s(8);
  ResolveSite r;
  r.entry = s.put(mflr(30));
  s.branch(routine(RT_MODIFYQUICK), true);
  r.data = s.put(0x4800000cu);  // b +12
  s.quad(site_address);
  s.put(mtlr(30));
  s.put(kBlr);
  s.done();
  return r;
}

struct Resolver {
  std::atomic<int> calls{0}, monitor_enters{0}, monitor_exits{0};
  std::atomic<int> inside{0}, overlap{0};
  uint64_t lr, r15;
  ExecEnv *ee;
  uint32_t *site;
  bool fail;
} resolver;
void (*real_enter)(uint64_t, void *);
void (*real_exit)(uint64_t, void *);
void recording_enter(uint64_t key, void *ee) {
  resolver.monitor_enters++;
  resolver.lr = key;
  real_enter(key, ee);
}
void recording_exit(uint64_t key, void *ee) {
  resolver.monitor_exits++;
  real_exit(key, ee);
}
extern "C" void *fake_modify_quick(void *lr, void *r15, ExecEnv *ee) {
  if (resolver.inside++) resolver.overlap++;
  resolver.calls++;
  resolver.lr = reinterpret_cast<uint64_t>(lr);
  resolver.r15 = reinterpret_cast<uint64_t>(r15);
  resolver.ee = ee;
  usleep(20000);
  void *result = reinterpret_cast<void *>(1);
  if (resolver.fail) {
    vm_throw(ee, "java/lang/NoSuchFieldError", "x");
    result = nullptr;
  } else {
    *resolver.site = 0x60000000u;  // resolved: no longer a branch
  }
  resolver.inside--;
  return result;
}
struct ResolverSwap {
  StubSwap s{5, fake_modify_quick};
  ResolverSwap() {
    real_enter = vamo_monitorEnterNonObject;
    real_exit = vamo_monitorExitNonObject;
    vamo_monitorEnterNonObject = recording_enter;
    vamo_monitorExitNonObject = recording_exit;
    resolver.calls = resolver.monitor_enters = resolver.monitor_exits = 0;
    resolver.fail = false;
  }
  ~ResolverSwap() {
    vamo_monitorEnterNonObject = real_enter;
    vamo_monitorExitNonObject = real_exit;
  }
};

TEST_F(RtControl, ResolutionEntryResolvesOnceUnderTheSitesMonitorForTwoThreads) {
  ResolverSwap swap;
  uint32_t *site = static_cast<uint32_t *>(codebuffer_malloc(8));
  site[0] = 0x48000008u;  // the unresolved site's branch to its stub
  resolver.site = site;
  ResolveSite r = resolve_site(reinterpret_cast<uint64_t>(site));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++)
    threads.emplace_back([&] {
      vmtest::on_vm([&](ExecEnv *ee) {
        RegFile in = sentinels(ee), out{};
        reg_call(r.entry, &in, &out, 0);
        // Everything but r0, the CR, CTR and XER (the C calls') comes back, r11 and r12 included:
        // compiled code keeps values in them across an unresolved site; r30 is the site's.
        expect_kept(in, out, bits({0, 30}), 0, 0xff, true, "routine 24");
      });
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(resolver.calls.load(), 1);
  EXPECT_EQ(resolver.overlap.load(), 0);
  EXPECT_EQ(resolver.lr, r.data) << "the monitor and the resolver are keyed by the stub's data";
  EXPECT_EQ(resolver.monitor_enters.load(), 2);
  EXPECT_EQ(resolver.monitor_exits.load(), 2);
}

TEST_F(RtControl, AFailedResolutionRaisesAtTheSitesFirstWord) {
  vmtest::on_vm([](ExecEnv *ee) {
    ResolverSwap swap;
    StubSwap dispatch_swap(6, recording_dispatch);
    uint32_t *site = static_cast<uint32_t *>(codebuffer_malloc(8));
    site[0] = 0x48000008u;
    resolver.site = site;
    resolver.fail = true;
    ResolveSite r = resolve_site(reinterpret_cast<uint64_t>(site));
    // Resumed at the stub's return, as a handler would be elsewhere.
    dispatch.resume = r.data;
    RegFile in = sentinels(ee), out{};
    reg_call(r.entry, &in, &out, 0);
    EXPECT_EQ(resolver.calls.load(), 1);
    EXPECT_EQ(resolver.ee, ee);
    EXPECT_EQ(dispatch.calls, 1);
    EXPECT_EQ(dispatch.code, 0x4009u);
    EXPECT_EQ(dispatch.return_address, reinterpret_cast<uint64_t>(site) + 4);
    EXPECT_EQ(resolver.monitor_exits.load(), 1) << "the monitor is left before the raise";
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/NoSuchFieldError: x");
  });
}

TEST_F(RtControl, JniAddRefCellAnswersTheLocalReferenceInR18) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *obj = vm_alloc_object(ee, rt::find_class(ee, "java/lang/Object"));
    RegFile in = sentinels(ee), out{};
    in.gpr[18] = reinterpret_cast<uint64_t>(obj);
    reg_call(routine(RT_JNIADDREFCELL), &in, &out, 0);
    ASSERT_NE(out.gpr[18], 0u);
    EXPECT_EQ(*reinterpret_cast<void **>(out.gpr[18]), obj) << "a local reference cell of the object";
    expect_kept(in, out, bits({0, 11, 12, 18}), 0, 0xff, true, "routine 25");
    RegFile in2 = sentinels(ee), out2{};
    reg_call(routine(RT_GCCLEARSTACK), &in2, &out2, 0);
    expect_kept(in2, out2, 0, 0, 0, false, "routine 26");
  });
}

}  // namespace
