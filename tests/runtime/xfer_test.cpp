// The interpreter-to-compiled transfer at run time: the compiled frame's layout and contents built
// from synthetic interpreter frames, the profiler events, the Java frame push that hands the
// activation over (or leaves it untouched when it fails), and real transfers of interpreted loops
// in our VM with the compiler attached.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/compile_stages.h"
#include "host/vamo.h"
#include "runtime/invokers.h"
#include "runtime/xfer.h"
#include "vm/invoke.h"
#include "vm/vamo_callbacks.h"
#include "vm/xfer.h"
#include "vm_boot.h"
#include "vmrecords.h"
#include "xfer_point.h"

namespace {

// ---- Synthetic records ---------------------------------------------------------------------------

struct Method {
  MethodBlock mb{};
  std::vector<uint8_t> terse;
  Method(std::vector<uint8_t> sig, uint16_t args_size, uint16_t access = ACC_STATIC) : terse(std::move(sig)) {
    mb.terse_signature = terse.data();
    mb.args_size = args_size;
    mb.access = access;
    mb.nlocals = 6;
    int n = (access & ACC_STATIC) ? 0 : 1;
    for (uint8_t *t = terse.data(); *t != TERSE_END; t++) n++;
    mb.n_long_args = uint8_t(args_size - n);
  }
};

// A map in ordinary memory: the header, then the entries.
struct Map {
  std::vector<uint64_t> words;
  XferLocalMap *map() { return reinterpret_cast<XferLocalMap *>(words.data()); }
  Map(uint64_t resume, std::vector<XferLocalEntry> entries, int32_t count) : words(3 + 2 * entries.size() + 2) {
    map()->resume = resume;
    map()->pc = 0x1234;
    map()->count = count;
    for (size_t k = 0; k < entries.size(); k++) map()->entries[k] = entries[k];
  }
};

TEST(XferFrame, FramePointerLiesOneSlotPerArgumentBelowTheInvokersFrame) {
  struct Case {
    std::vector<uint8_t> sig;
    uint16_t args_size, access;
    uint64_t below;  // bytes between the frame base and the compiled frame pointer
    uint8_t rc;
  } cases[] = {
      {{TERSE_END, TERSE_VOID}, 0, ACC_STATIC, 0, TERSE_VOID},
      {{TERSE_INT, TERSE_END, TERSE_INT}, 1, ACC_STATIC, 8, TERSE_INT},
      {{TERSE_LONG, TERSE_DOUBLE, TERSE_END, TERSE_LONG}, 4, ACC_STATIC, 16, TERSE_LONG},
      {{TERSE_REF, TERSE_LONG, TERSE_FLOAT, TERSE_END, TERSE_DOUBLE}, 5, 0, 32, TERSE_DOUBLE},
      {{TERSE_END, TERSE_REF}, 1, ACC_SYNCHRONIZED, 8, TERSE_REF},
  };
  for (const Case &c : cases) {
    Method m(c.sig, c.args_size, c.access);
    XferPointInfo info{96, 0, nullptr};
    XferArea area;
    memset(&area, 0xee, sizeof area);
    alignas(16) uint8_t base[16];
    vamo_CalculateXferInfo(nullptr, &m.mb, base, &area, &info);
    uint64_t fp = reinterpret_cast<uint64_t>(base) - c.below;
    EXPECT_EQ(area.fp, fp) << c.below;
    EXPECT_EQ(area.sp, fp - 96) << c.below;
    EXPECT_EQ(area.return_code, c.rc) << c.below;
  }
}

constexpr uint8_t kGuard = 0xa5;
constexpr uint32_t kFrameSize = 256;

struct Frames {
  ExecEnv *ee = static_cast<ExecEnv *>(calloc(1, sizeof(ExecEnv)));
  JavaFrame frame{};
  uint64_t locals[6] = {0x1122334455667788ull, 0xfffffff6'0badcafeull, 0x0102030405060708ull, 0, 0x8877665544332211ull,
                        0xdeadbeef};
  alignas(16) uint8_t stack[512];
  uint8_t *sp = stack + 64;
  uint8_t *fp = sp + kFrameSize;
  int lock_object = 0;
  Frames() {
    memset(stack, kGuard, sizeof stack);
    frame.locals = locals;
    frame.mb = reinterpret_cast<MethodBlock *>(0x5000);
    frame.lock = &lock_object;
    ee->current_frame = &frame;
  }
  ~Frames() { free(ee); }
  uint64_t word_at(int off) const {
    uint64_t w;
    memcpy(&w, fp + off, 8);
    return w;
  }
  uint32_t half_at(int off) const {
    uint32_t w;
    memcpy(&w, fp + off, 4);
    return w;
  }
};

TEST(XferFrame, EntriesCopyFourOrEightBytesIntoTheirSlots) {
  Frames f;
  Method m({TERSE_END, TERSE_INT}, 0);
  // An int local moves its first 4 bytes only; a long its 8 bytes; an offset not a multiple of 4
  // is rounded toward zero (-45 -> -44, not -48).
  Map map(0x7000, {{-40, 1, 0, 0}, {-56, 2, 0, 1}, {-45, 0, 0, 0}, {-72, 4, 0, 1}}, 4);
  XferPointInfo info{int32_t(kFrameSize), 0, map.map()};
  JavaFrame before = f.frame;
  uint64_t locals_before[6];
  memcpy(locals_before, f.locals, sizeof locals_before);
  int ret = 0;
  uint64_t r = vamo_CreateJitFrame(&m.mb, nullptr, f.sp, f.ee, 0, &ret, &info);
  EXPECT_EQ(r, 0x7000u);
  EXPECT_EQ(f.half_at(-40), 0xfffffff6u);  // a negative int stays negative
  EXPECT_EQ(f.half_at(-36), 0xa5a5a5a5u);  // the slot's second half is not written
  EXPECT_EQ(f.word_at(-56), 0x0102030405060708ull);
  EXPECT_EQ(f.half_at(-44), 0x11223344u);
  EXPECT_EQ(f.word_at(-72), 0x8877665544332211ull);
  // The return address and the saved frame pointer; FP - 24 only for a synchronized method.
  EXPECT_EQ(f.word_at(-16), reinterpret_cast<uint64_t>(&ret));
  EXPECT_EQ(f.word_at(-8), reinterpret_cast<uint64_t>(f.fp));
  EXPECT_EQ(f.word_at(-24), 0xa5a5a5a5a5a5a5a5ull);
  // Guard bytes around the written slots.
  EXPECT_EQ(f.half_at(-48), 0xa5a5a5a5u);
  EXPECT_EQ(f.word_at(-64), 0xa5a5a5a5a5a5a5a5ull);
  EXPECT_EQ(f.word_at(0), 0xa5a5a5a5a5a5a5a5ull);
  // The interpreter frame keeps its method, monitor and locals until the Java frame is pushed.
  EXPECT_EQ(memcmp(&before, &f.frame, sizeof before), 0);
  EXPECT_EQ(memcmp(locals_before, f.locals, sizeof locals_before), 0);
}

// A variable listed for two slots (its own and an aliased one) is copied twice: the later wins.
TEST(XferFrame, AVariableListedTwiceGetsTheLaterSlotsValue) {
  Frames f;
  Method m({TERSE_END, TERSE_VOID}, 0);
  Map map(0x7000, {{-40, 2, 0, 1}, {-40, 4, 0, 1}}, 2);
  XferPointInfo info{int32_t(kFrameSize), 0, map.map()};
  EXPECT_EQ(vamo_CreateJitFrame(&m.mb, nullptr, f.sp, f.ee, 0, nullptr, &info), 0x7000u);
  EXPECT_EQ(f.word_at(-40), f.locals[4]);
}

TEST(XferFrame, SynchronizedMethodHandsItsLockObjectToTheCompiledFrame) {
  Frames f;
  Method m({TERSE_END, TERSE_VOID}, 0, ACC_STATIC | ACC_SYNCHRONIZED);
  Map map(0x7000, {}, 0);
  XferPointInfo info{int32_t(kFrameSize), 0, map.map()};
  EXPECT_EQ(vamo_CreateJitFrame(&m.mb, nullptr, f.sp, f.ee, 0, nullptr, &info), 0x7000u);
  EXPECT_EQ(f.word_at(-24), reinterpret_cast<uint64_t>(&f.lock_object));
  EXPECT_EQ(f.frame.lock, &f.lock_object);
}

TEST(XferFrame, NoEntriesOrNoResumeAddress) {
  Method m({TERSE_END, TERSE_VOID}, 0);
  for (int32_t count : {0, -1}) {
    // Entries present but not counted: nothing is copied, the frame words are written.
    Frames f;
    Map map(0x7000, {{-40, 0, 0, 1}}, count);
    XferPointInfo info{int32_t(kFrameSize), 0, map.map()};
    EXPECT_EQ(vamo_CreateJitFrame(&m.mb, nullptr, f.sp, f.ee, 0, nullptr, &info), 0x7000u) << count;
    EXPECT_EQ(f.word_at(-40), 0xa5a5a5a5a5a5a5a5ull) << count;
    EXPECT_EQ(f.word_at(-8), reinterpret_cast<uint64_t>(f.fp)) << count;
  }
  // A map without a resume address: 0, and neither frame changes.
  Frames f;
  Map map(0, {{-40, 0, 0, 1}}, 1);
  XferPointInfo info{int32_t(kFrameSize), 0, map.map()};
  uint8_t stack_before[sizeof f.stack];
  memcpy(stack_before, f.stack, sizeof stack_before);
  JavaFrame before = f.frame;
  EXPECT_EQ(vamo_CreateJitFrame(&m.mb, nullptr, f.sp, f.ee, 0, nullptr, &info), 0u);
  EXPECT_EQ(memcmp(stack_before, f.stack, sizeof stack_before), 0);
  EXPECT_EQ(memcmp(&before, &f.frame, sizeof before), 0);
}

// ---- Events --------------------------------------------------------------------------------------

struct EventLog {
  std::vector<std::vector<uint8_t>> records;
  JavaFrame *prev_at_event = nullptr;  // the current frame's previous frame when the event came
  MethodBlock *prev_mb_at_event = nullptr;
};
EventLog events;
ExecEnv *event_ee = nullptr;

void record_event(void *record) {
  auto *r = static_cast<uint8_t *>(record);
  events.records.emplace_back(r, r + 88);
  if (event_ee && event_ee->current_frame) {
    events.prev_at_event = event_ee->current_frame->prev;
    events.prev_mb_at_event = events.prev_at_event ? events.prev_at_event->mb : nullptr;
  }
}

// Swaps the compiler's profiler-interface globals for the test's flag record and recorder.
struct EventSwap {
  void *info = vamo_jvmpi_info;
  void (*post)(void *) = vamo_jvmpi_generic_event;
  uint32_t flags[2] = {0, 0};
  explicit EventSwap(uint32_t bits) {
    flags[1] = bits;
    vamo_jvmpi_info = flags;
    vamo_jvmpi_generic_event = record_event;
    events = EventLog{};
  }
  ~EventSwap() {
    vamo_jvmpi_info = info;
    vamo_jvmpi_generic_event = post;
  }
};

template <class T>
void put(std::vector<uint8_t> &r, int off, T v) {
  memcpy(r.data() + off, &v, sizeof v);
}

TEST(XferEvents, TransferAndHeaderLoadRecordsAreExactAndOnlyPostedWhenAsked) {
  MethodBlock mb{};
  mb.clazz = reinterpret_cast<ClassBlock *>(0x2000c000);
  auto *ee = reinterpret_cast<ExecEnv *>(0x30001000);
  const char *name = "@mbHeader";
  void *code = reinterpret_cast<void *>(0x50001230);
  {
    EventSwap swap(0);
    _vamo_jvmpi_transfer_event(ee, 1, &mb);
    _vamo_jvmpi_method_load2_event(&mb, name, code, 0x48);
    EXPECT_TRUE(events.records.empty());
  }
  {
    EventSwap swap(0x400000 | 0x40000);
    _vamo_jvmpi_transfer_event(ee, 1, &mb);
    _vamo_jvmpi_method_load2_event(&mb, name, code, 0x48);
    ASSERT_EQ(events.records.size(), 2u);
    std::vector<uint8_t> xfer(88, 0), load(88, 0);
    put<uint32_t>(xfer, 0, 2022);
    put(xfer, 0x08, ee);
    put(xfer, 0x10, &mb);
    put(xfer, 0x18, mb.clazz);
    put<uint32_t>(xfer, 0x28, 1);
    put<uint32_t>(xfer, 0x2c, 1);
    put<uint32_t>(load, 0, 2018);
    put(load, 0x10, &mb);
    put(load, 0x28, name);
    put<uint32_t>(load, 0x30, 1);
    put<uint32_t>(load, 0x34, 1);
    put(load, 0x38, code);
    put<uint32_t>(load, 0x40, 0x48);
    EXPECT_EQ(events.records[0], xfer);
    EXPECT_EQ(events.records[1], load);
  }
  {
    // Each event has its own bit.
    EventSwap swap(0x40000);
    _vamo_jvmpi_transfer_event(ee, 1, &mb);
    EXPECT_TRUE(events.records.empty());
  }
}

// ---- In our VM with the compiler attached ----------------------------------------------------------

bool boot_with_compiler() {
  static int state = 0;
  if (state == 0) {
    state = 2;
    if (vmtest::boot_vm()) {
      bool attached = false;
      vmtest::on_vm([&](ExecEnv *ee) { attached = vm_start_compiler(ee, nullptr); });
      if (attached) state = 1;
    }
  }
  return state == 1;
}

MethodBlock *xfer_method(ExecEnv *ee, const char *name, const char *sig) {
  ClassBlock *cb = vm_find_class(ee, "XferLoops", true);
  return cb ? vm_declared_method(cb, name, sig) : nullptr;
}

// The Java frame push that hands the activation to compiled code: when it fails, the interpreter
// frame stays byte for byte as it was and nothing is pending; when it succeeds, the frame gives up
// its method, monitor and locals, and only then is the transfer reported.
TEST(XferHandOver, FailedPushLeavesTheActivationAndAPushedOneTakesItOver) {
  ASSERT_TRUE(boot_with_compiler());
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *mb = xfer_method(ee, "locked", "(I)I");
    ASSERT_TRUE(mb) << vmtest::take_exception(ee);
    JavaFrame *caller = ee->current_frame;
    uint64_t *args = caller->top;
    args[0] = slot_int(3);
    JavaFrame *f = vm_push_java_frame(ee, mb, args);
    ASSERT_TRUE(f);
    int lock_object = 0;
    f->lock = &lock_object;
    for (int i = 0; i < mb->nlocals; i++) f->locals[i] = 0x1111111111111111ull * uint64_t(i + 1);
    JavaFrame header = *f;
    std::vector<uint64_t> locals(f->locals, f->locals + mb->nlocals);

    EventSwap swap(0x400000);
    event_ee = ee;
    vm_xfer_fail_push = true;
    EXPECT_EQ(jit_PrepareForInvokerForXfer(ee, mb), 0);
    EXPECT_FALSE(vm_xfer_fail_push);
    EXPECT_EQ(ee->pending_exception, 0);
    EXPECT_EQ(ee->pending_object, nullptr);
    EXPECT_EQ(ee->current_frame, f);
    EXPECT_EQ(memcmp(&header, f, sizeof header), 0);
    EXPECT_EQ(std::vector<uint64_t>(f->locals, f->locals + mb->nlocals), locals);
    EXPECT_TRUE(events.records.empty());

    EXPECT_NE(jit_PrepareForInvokerForXfer(ee, mb), 0);
    EXPECT_EQ(ee->current_frame->prev, f);
    EXPECT_EQ(f->mb, nullptr);
    EXPECT_EQ(f->lock, nullptr);
    for (int i = 0; i < mb->nlocals; i++) EXPECT_EQ(f->locals[i], 0u) << i;
    ASSERT_EQ(events.records.size(), 1u);
    EXPECT_EQ(events.prev_at_event, f);
    EXPECT_EQ(events.prev_mb_at_event, nullptr);
    event_ee = nullptr;
    vamo_mmijPopJavaFrame(ee);
    EXPECT_EQ(ee->current_frame, f);
    ee->current_frame = caller;
  });
}

int64_t mixed_in_java(int n, int64_t seed, double d, bool null_object) {
  int32_t neg = -1000;
  float f = 0.5f;
  uint64_t acc = uint64_t(seed);
  for (int i = 0; i < n; i++) {
    acc = acc * 31 + uint64_t(int64_t(i + neg));
    f += 0.25f;
    d = d * 0.5 + i;
  }
  return int64_t(acc + uint64_t(int64_t(f)) + uint64_t(int64_t(d)) + (null_object ? 7 : 11) + uint64_t(int64_t(neg)));
}

// Interpreted loops move into compiled code at a back edge and finish there with their locals and
// their monitor; a failed push keeps the activation interpreting until a later back edge.
TEST(XferInVm, InterpretedLoopsFinishInCompiledCode) {
  ASSERT_TRUE(boot_with_compiler());
  vmtest::on_vm([](ExecEnv *ee) {
    uint32_t saved = vm_xfer_threshold;
    vm_xfer_threshold = 40;
    EventSwap swap(0x400000);
    MethodBlock *mixed = xfer_method(ee, "mixed", "(IJDLjava/lang/Object;)J");
    MethodBlock *locked = xfer_method(ee, "locked", "(I)I");
    ASSERT_TRUE(mixed && locked) << vmtest::take_exception(ee);

    // The frame push fails once: the first request goes on interpreting, a later one transfers.
    vm_xfer_push_failures = 1;
    uint64_t args[4] = {3000, uint64_t(-77), 0, 0};
    double d = 1e6;
    memcpy(&args[2], &d, 8);
    int64_t r = int64_t(vm_call_method(ee, mixed, args, 4));
    EXPECT_EQ(vmtest::take_exception(ee), "");
    EXPECT_EQ(r, mixed_in_java(3000, -77, 1e6, true));
    EXPECT_EQ(vm_xfer_push_failures, 0u);
    EXPECT_TRUE(mixed->access & ACC_COMPILED);
    ASSERT_EQ(events.records.size(), 1u);
    MethodBlock *seen;
    memcpy(&seen, events.records[0].data() + 0x10, 8);
    EXPECT_EQ(seen, mixed);

    uint64_t n = 5000;
    int32_t s = int32_t(vm_call_method(ee, locked, &n, 1));
    EXPECT_EQ(vmtest::take_exception(ee), "");
    int32_t expected = 0;
    for (int i = 0; i < 5000; i++) expected += i ^ 5;
    EXPECT_EQ(s, expected);
    EXPECT_EQ(events.records.size(), 2u);
    // The class's monitor is free again.
    vm_monitor_enter(ee, locked->clazz);
    EXPECT_EQ(vm_monitor_exit(ee, locked->clazz), 0);
    EXPECT_NE(vm_monitor_exit(ee, locked->clazz), 0);
    vmtest::take_exception(ee);
    vm_xfer_threshold = saved;
  });
}

}  // namespace
