// The code of native and abstract methods: the driver's results for a table of methods (frame
// size from the argument count and the saved registers, the save area, the masks, the flags and
// the trailer), the quick paths and the option that turns them off, the binding test before the
// monitor of a synchronized method, an unknown descriptor character, the compiled mark; and the
// dynamic-link glue executed: it binds through the VM, answers in r31 and keeps r3-r12, f1-f13
// and LR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/codegen_start.h"
#include "codegen/native_glue.h"
#include "cond_code.h"
#include "emit_util.h"
#include "exec_util.h"
#include "host/options.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "mem_kind.h"
#include "oracle.h"
#include "minfo.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "support/fake_vm.h"
#include "support/glue_call.h"
#include "support/memory_support.h"
#include "vmrecords.h"

extern "C" void bound_native() {}

// A native of the executed glue: records what it sees and where its stack pointer is.
struct Seen {
  int calls;
  void *env;
  ClassBlock *cls;
  int64_t a, b;
  uint64_t sp;
};
Seen seen;
extern "C" int64_t counted_native(void *env, ClassBlock **cls, int64_t a, int64_t b) {
  uint64_t sp;
  asm volatile("mr %0,1" : "=r"(sp));
  seen.calls++;
  seen.env = env;
  seen.cls = *cls;
  seen.a = a;
  seen.b = b;
  seen.sp = sp;
  volatile double scratch[2] = {double(a), double(b)};
  return int64_t(scratch[0] * 1000 + scratch[1]);
}

namespace {

uint64_t fake_table[RT_ROUTINE_COUNT];
int dyno_calls;

void *fake_dynoLink(void *, void *mb, char *) {
  dyno_calls++;
  const char *name = static_cast<MethodBlock *>(mb)->name;
  if (strcmp(name, "unbound") == 0) return nullptr;
  if (strcmp(name, "counted") == 0) return reinterpret_cast<void *>(counted_native);
  return reinterpret_cast<void *>(bound_native);
}
long fake_sys_io(int, void *, long) { return 1; }
int fake_hash(void *) { return 7; }

void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

struct Native {
  ClassBlock cb{};
  NativeBinding table[2]{};
  MethodBlock mb{};
  Native(const char *cls, const char *name, const char *sig, uint16_t access, uint16_t slots) {
    cb.name = cls;
    cb.native_table = table;
    mb.clazz = &cb;
    mb.name = name;
    mb.signature = sig;
    mb.access = access;
    mb.args_size = slots;
    mb.native_index = 1;
  }
};

struct Glue {
  int result = -1;
  CompiledCodeInfoT rec{};
  std::vector<uint32_t> words;
};

class NativeGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_vm_install();
    static bool ready = [] {
      if (mm_test_init() != 0 || toc_pool_initialize() != 0) return false;
      emit_nmglue();
      return dynolinkPtr != 0;
    }();
    ASSERT_TRUE(ready);
    reset_options();
    saved_table = _rt_lib_table;
    // The monitor routines at recognisable addresses (never executed here).
    for (uint64_t &r : fake_table) r = dynolinkPtr + 0x200;
    fake_table[RT_MONITORENTER_PPCMP] = fake_table[RT_MONITORENTER_PPC] = dynolinkPtr + 0x100;
    _rt_lib_table = reinterpret_cast<uint64_t>(fake_table);
    vamo_dynoLink = fake_dynoLink;
    vamo_sysRead = fake_sys_io;
    vamo_sysWrite = reinterpret_cast<long (*)(int, const void *, long)>(fake_sys_io);
    vamo_iHashCode = fake_hash;
  }
  void TearDown() override {
    reset_options();
    _rt_lib_table = saved_table;
  }

  // Generates the code of the method as compile control would, with a compilation record on the
  // thread's chain.
  Glue generate(Native &n) {
    Glue g;
    ExecEnv *ee = fake_vm_ee();
    minfo *mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
    mi->wmem = jit_wmem_init(0);
    mi->cc_info = reinterpret_cast<cc_info *>(0x1234560);
    g.rec.next = static_cast<CompiledCodeInfoT *>(ee->cci_head);
    ee->cci_head = &g.rec;
    g.result = JITGenNativeCode_glue(&n.mb, &mi);
    ee->cci_head = g.rec.next;
    if (g.result == 0 && g.rec.code_start) {
      auto *w = static_cast<uint32_t *>(g.rec.code_start);
      g.words.assign(w, static_cast<uint32_t *>(g.rec.code_end));
    }
    jit_wmem_free(mi->wmem);
    free(mi);
    return g;
  }
  uint64_t saved_table = 0;
};

// The word index of the first bl to `target` at or after `from`, or -1.
int call_of(const Glue &g, uint64_t target, int from = 0) {
  auto base = reinterpret_cast<uint64_t>(g.rec.code_start);
  for (size_t i = size_t(from); i < g.words.size(); i++) {
    uint32_t word = g.words[i];
    if ((word & 0xfc000003u) != 0x48000001u) continue;
    int64_t d = int64_t(int32_t((word & 0x03fffffcu) << 6) >> 6);
    if (base + 4 * i + uint64_t(d) == target) return int(i);
  }
  return -1;
}

uint32_t w(const char *line) { return oracle_words(oracle, oracle_count, line).at(0); }

int find_word(const Glue &g, uint32_t word, int from = 0) {
  for (size_t i = size_t(from); i < g.words.size(); i++)
    if (g.words[i] == word) return int(i);
  return -1;
}

struct Row {
  const char *what;
  const char *cls, *name, *sig;
  uint16_t access, slots;
  int n, s;  // Java arguments and saved registers
};

TEST_F(NativeGlue, FrameSaveAreaMasksFlagsAndTrailerFollowTheMethod) {
  const Row rows[] = {
      {"static ()V", "T", "a", "()V", ACC_STATIC | ACC_NATIVE, 0, 0, 2},
      {"instance ()V", "T", "b", "()V", ACC_NATIVE, 1, 1, 2},
      {"instance nine ints", "T", "c", "(IIIIIIIII)V", ACC_NATIVE, 10, 10, 2},
      {"static of every type", "T", "d", "(JFDZBCS[ILjava/lang/String;)Ljava/lang/Object;",
       ACC_STATIC | ACC_NATIVE, 11, 9, 2},
      {"static synchronized", "T", "e", "(IIIIIII)J", ACC_STATIC | ACC_NATIVE | ACC_SYNCHRONIZED, 7, 7, 2},
      {"instance synchronized", "T", "f", "(IIIIIII)J", ACC_NATIVE | ACC_SYNCHRONIZED, 8, 8, 3},
      {"hash code", "java/lang/Object", "hashCode", "()I", ACC_NATIVE, 1, 1, 0},
      {"single-byte read", "java/io/FileInputStream", "read", "()I", ACC_NATIVE, 1, 1, 2},
      {"single-byte write", "java/io/FileOutputStream", "write", "(I)V", ACC_NATIVE, 2, 2, 2},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    Native n(r.cls, r.name, r.sig, r.access, r.slots);
    Glue g = generate(n);
    ASSERT_EQ(g.result, 0);
    uint32_t f = uint32_t(216 + 8 * r.n + 8 * r.s);
    EXPECT_EQ(g.rec.frame_word0, f);
    EXPECT_EQ(g.rec.frame_word1, f - 8 * uint32_t(r.s) - 96);
    EXPECT_EQ(g.rec.gpr_mask, r.s ? ~((1u << (32 - r.s)) - 1) : 0u);
    EXPECT_EQ(g.rec.n_gpr, uint8_t(r.s));
    EXPECT_EQ(g.rec.fpr_mask, 0u);
    EXPECT_EQ(g.rec.code_flags, CCI_CODE_NATIVE_GLUE);
    EXPECT_EQ(g.rec.entry, g.rec.code_start);
    EXPECT_EQ(g.rec.invoker, n.mb.invoker);
    // The trailer: 0xcccccccc, the method block, the compilation record.
    ASSERT_GE(g.words.size(), 5u);
    size_t t = g.words.size() - 5;
    EXPECT_EQ(g.words[t], 0xccccccccu);
    EXPECT_EQ(uint64_t(g.words[t + 1]) << 32 | g.words[t + 2], reinterpret_cast<uint64_t>(&n.mb));
    EXPECT_EQ(uint64_t(g.words[t + 3]) << 32 | g.words[t + 4], 0x1234560u);
    // The prologue: the return address and the caller's r15 stored, r15 set, r1 lowered by F,
    // the stack check.
    EXPECT_EQ(g.words[0], w("mflr 11"));
    EXPECT_EQ(g.words[1], w("std 15,-8(1)"));
    EXPECT_EQ(g.words[2], w("mr 15,1"));
    EXPECT_EQ(g.words[3], w("std 11,-16(1)"));
    EXPECT_EQ(g.words[4], 0x38210000u | ((0x10000u - f) & 0xffffu));  // addi 1,1,-F
    EXPECT_EQ(g.words[5], w("td 1,14,1"));
  }
}

TEST_F(NativeGlue, AbstractMethodsThrowWithoutAFrame) {
  const struct {
    const char *name;
    const char *code;
  } rows[] = {{"m", "li 0,2"}, {"+m", "li 0,18"}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    Native n("T", r.name, "()V", ACC_ABSTRACT, 1);
    Glue g = generate(n);
    ASSERT_EQ(g.result, 0);
    EXPECT_EQ(g.rec.code_flags, CCI_CODE_NATIVE_GLUE | CCI_CODE_ABSTRACT);
    EXPECT_EQ(g.rec.frame_word0, 0u);
    ASSERT_GE(g.words.size(), 3u);
    EXPECT_EQ(g.words[0], w(r.code));  // no prologue
    EXPECT_NE(find_word(g, w("td 28,0,0")), -1);
  }
}

TEST_F(NativeGlue, QuickPathsGoWithTheOptionThatTurnsThemOff) {
  Native hash("java/lang/Object", "hashCode", "()I", ACC_NATIVE, 1);
  Native read("java/io/FileInputStream", "read", "()I", ACC_NATIVE, 1);
  Native write("java/io/FileOutputStream", "write", "(I)V", ACC_NATIVE, 2);
  Glue quick_hash = generate(hash), quick_read = generate(read), quick_write = generate(write);
  setCompileOptions("NJVM_FASTPATH");
  Glue slow_hash = generate(hash), slow_read = generate(read), slow_write = generate(write);
  // The hash path needs no record and saves nothing; without it the general glue saves r30, r31.
  EXPECT_EQ(quick_hash.rec.frame_word0, 224u);
  EXPECT_EQ(slow_hash.rec.frame_word0, 240u);
  EXPECT_EQ(call_of(quick_hash, dynolinkPtr), -1);
  EXPECT_NE(call_of(slow_hash, dynolinkPtr), -1);
  // The byte paths' 144-byte frame (stdu r1,-144(r1)) is there only without the option.
  EXPECT_NE(find_word(quick_read, w("stdu 1,-144(1)")), -1);
  EXPECT_NE(find_word(quick_write, w("stdu 1,-144(1)")), -1);
  EXPECT_EQ(find_word(slow_read, w("stdu 1,-144(1)")), -1);
  EXPECT_EQ(find_word(slow_write, w("stdu 1,-144(1)")), -1);
  EXPECT_NE(find_word(quick_write, w("stb 4,112(1)")), -1);  // the low byte
  EXPECT_GT(quick_read.words.size(), slow_read.words.size());
}

TEST_F(NativeGlue, BindingTestComesBeforeTheMonitorAndKeepsR9) {
  Native n("T", "f", "(IIIIIII)J", ACC_NATIVE | ACC_SYNCHRONIZED, 8);
  Glue g = generate(n);
  ASSERT_EQ(g.result, 0);
  int bind = call_of(g, dynolinkPtr);
  int trap = find_word(g, w("td 28,0,0"), bind);  // the link error
  int enter = call_of(g, dynolinkPtr + 0x100);
  ASSERT_NE(bind, -1);
  ASSERT_NE(enter, -1);
  EXPECT_LT(bind, trap);
  EXPECT_LT(trap, enter);
  // r9 (the receiver's sixth argument) around the enter: mr r31,r9 before, mr r9,r31 after.
  int keep = find_word(g, w("mr 31,9"), trap);
  int back = find_word(g, w("mr 9,31"), enter);
  EXPECT_NE(keep, -1);
  EXPECT_LT(keep, enter);
  EXPECT_EQ(back, enter + 1);
}

TEST_F(NativeGlue, CrashOptionReplacesTheFramePointerWord) {
  setDebugOptions("crash(prolog)");
  Native n("T", "a", "()V", ACC_STATIC | ACC_NATIVE, 0);
  Glue g = generate(n);
  ASSERT_EQ(g.result, 0);
  EXPECT_EQ(g.words[1], w("std 15,-8(1)"));
  EXPECT_EQ(g.words[2], w("stw 0,0(0)"));
  EXPECT_EQ(find_word(g, w("mr 15,1")), -1);
}

// The glue executed as a compiled caller enters it, twice: the first call binds through the
// dynamic-link glue, the second finds the binding slot set. One frame size is a multiple of 16,
// the other is not; the native computes right on either.
TEST_F(NativeGlue, ExecutedGlueBindsOnceAndCallsTheNative) {
  const struct {
    const char *sig;
    uint16_t slots;
    int n;
  } rows[] = {{"(II)J", 2, 2}, {"(IIZ)J", 3, 3}};
  for (const auto &r : rows) {
    SCOPED_TRACE(r.sig);
    Native n("T", "counted", r.sig, ACC_STATIC | ACC_NATIVE, r.slots);
    Glue g = generate(n);
    ASSERT_EQ(g.result, 0);
    ExecEnv *ee = fake_vm_ee();
    static uint64_t iframe_stack[64];
    static JavaFrame iframe;
    memset(&iframe, 0, sizeof iframe);
    iframe.top = iframe_stack;
    iframe.jni_refs = 0x77;
    ee->current_frame = &iframe;
    ee->jlf_head = nullptr;
    ee->pending_exception = 0;
    dyno_calls = 0;
    seen = Seen{};
    for (int call = 0; call < 2; call++) {
      GlueRegs regs{};
      regs.in_gpr[3] = uint64_t(-7);  // the int -7
      regs.in_gpr[4] = 0x00000000ffffffffull;  // the int -1 with its high word stale
      regs.in_gpr[5] = 1;
      regs.in_gpr[14] = 0;
      regs.in_gpr[16] = reinterpret_cast<uint64_t>(ee);
      for (int k = 18; k < 32; k++) regs.in_gpr[k] = 0x1818181800000000ull | uint64_t(k);
      uint64_t result = glue_call(reinterpret_cast<uint64_t>(g.rec.entry), &regs);
      EXPECT_EQ(int64_t(result), -7000 - 1);
      for (int k = 18; k < 32; k++) EXPECT_EQ(regs.out_gpr[k], 0x1818181800000000ull | uint64_t(k)) << "r" << k;
      uint64_t glue_sp = regs.sp_at_call - g.rec.frame_word0;
      EXPECT_EQ(seen.sp % 16, glue_sp % 16);
    }
    EXPECT_EQ(dyno_calls, 1);
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.env, static_cast<void *>(ee));
    EXPECT_EQ(seen.cls, &n.cb);
    EXPECT_EQ(seen.a, -7);
    EXPECT_EQ(seen.b, -1);
    EXPECT_EQ(n.table[1].function, reinterpret_cast<void *>(counted_native));
    // The thread's record chain and the interpreter frame's words are as they were.
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(iframe.top, iframe_stack);
    EXPECT_EQ(iframe.jni_refs, 0x77u);
  }
}

TEST_F(NativeGlue, UnknownDescriptorCharacterFailsTheGlueOnly) {
  Native n("T", "q", "(Q)V", ACC_STATIC | ACC_NATIVE, 1);
  testing::internal::CaptureStderr();
  Glue g = generate(n);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.result, 1);
  EXPECT_NE(err.find("Unknown SIGNATURE for nativemethod !!\n"), std::string::npos);
  Native r("T", "r", "()Q", ACC_STATIC | ACC_NATIVE, 0);
  testing::internal::CaptureStderr();
  g = generate(r);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(g.result, 1);
  EXPECT_NE(err.find("Unknown SIGNATURE for nativemethod !!\n"), std::string::npos);
}

TEST_F(NativeGlue, CompiledMethodGetsNoCode) {
  Native n("T", "a", "()V", ACC_STATIC | ACC_NATIVE | ACC_COMPILED, 0);
  Glue g = generate(n);
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.rec.code_start, nullptr);
}

// The dynamic-link glue called as the glue calls it: sentinels in r3-r12 and f1-f13, r31 the
// method block; afterwards the sentinels are stored where the test reads them, so that a lost
// register or LR shows.
TEST_F(NativeGlue, DynamicLinkGlueBindsAndKeepsTheArgumentRegisters) {
  for (const char *name : {"bound", "unbound"}) {
    SCOPED_TRACE(name);
    Native n("T", name, "()V", ACC_STATIC | ACC_NATIVE, 0);
    static uint64_t out[24];
    memset(out, 0, sizeof out);
    Built b = build_code([&](EmitContextT *c) {
      emit_move_gr_LR(c, 29);
      emit_move_gr_addr(c, 30, reinterpret_cast<uint64_t>(out));
      for (int r = 3; r <= 12; r++) emit_move_gr_i8(c, r, int64_t(0x5a5a000000000000ull | uint64_t(r)));
      for (int f = 1; f <= 13; f++) {
        emit_move_gr_i8(c, 0, int64_t(0x4000000000000000ull | uint64_t(f) << 32));
        emit_move_memd_gr(c, 30, 8 * (f - 1), 0, MEMK_FIELD);
        emit_move_fr8_mem(c, f, 30, 8 * (f - 1), MEMK_FIELD);
      }
      emit_move_gr_addr(c, 31, reinterpret_cast<uint64_t>(&n.mb));
      emit_call_addr(c, COND_ALWAYS, 0, dynolinkPtr);
      for (int f = 1; f <= 13; f++) emit_move_mem_fr8(c, 30, 8 * (f - 1), f, MEMK_FIELD);
      for (int r = 3; r <= 12; r++) emit_move_memd_gr(c, 30, 8 * (13 + r - 3), r, MEMK_FIELD);
      emit_move_LR_gr(c, 29);
    }, w("blr"));
    ASSERT_EQ(b.error, 0u);
    GlueRegs regs{};
    dyno_calls = 0;
    glue_call(reinterpret_cast<uint64_t>(b.entry), &regs);
    EXPECT_EQ(dyno_calls, 1);
    bool bound = strcmp(name, "bound") == 0;
    EXPECT_EQ(regs.out_gpr[31] == 0, bound);
    EXPECT_EQ(n.table[1].function, bound ? reinterpret_cast<void *>(bound_native) : nullptr);
    for (int f = 1; f <= 13; f++) EXPECT_EQ(out[f - 1], 0x4000000000000000ull | uint64_t(f) << 32) << "f" << f;
    for (int r = 3; r <= 12; r++) EXPECT_EQ(out[13 + r - 3], 0x5a5a000000000000ull | uint64_t(r)) << "r" << r;
  }
}

}  // namespace
