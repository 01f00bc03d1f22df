// The compile glue: its words against the assembler (both copies), the start-up's glue with its
// six address words, code-map records and profiling event, and a second glue built against a fake
// compile call and a fake interpreter invoker, entered under qemu with sentinels in every argument
// and preserved register from each entry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codegen/code_placement.h"
#include "codegen/compile_glue_gen.h"
#include "codegen/compiled_regs.h"
#include "emit_util.h"
#include "host/code_map.h"
#include "host/memory.h"
#include "mem_kind.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "ppcrt.h"
#include "support/code_range_events.h"
#include "support/fake_vm.h"
#include "support/glue_call.h"
#include "support/memory_support.h"
#include "vmrecords.h"

struct CodeRecord {
  int kind;
  uint64_t start, end;
};
static std::vector<CodeRecord> code_records;
void record_code_range(int kind, const char *, const char *, const char *, void *start, void *end) {
  code_records.push_back({kind, reinterpret_cast<uint64_t>(start), reinterpret_cast<uint64_t>(end)});
}
// Installed before any test runs, so the records of start-up are seen too.
const bool code_range_hook_installed = (dbg_code_record_hook = record_code_range, true);

namespace {

constexpr int kBeforeCall = 44;  // oracle lines before the compile call's address load
constexpr int kAfterCall = 37;   // and from its mtctr to the bctr into compiled code

std::vector<uint32_t> oracle_range(int first, int n) {
  std::vector<uint32_t> w;
  for (int i = first; i < first + n; i++) w.insert(w.end(), oracle[i].words, oracle[i].words + oracle[i].count);
  return w;
}

// The words of one copy up to its final branch: the listing, with the compile call's address load
// as the address loader emits it.
std::vector<uint32_t> expected_copy(const CompileGlueTargets &t) {
  std::vector<uint32_t> w = oracle_range(0, kBeforeCall);
  Emitted load = emit_words([&](EmitContextT *c) { emit_move_gr_i8(c, 0, int64_t(t.fast_compile)); });
  w.insert(w.end(), load.words.begin(), load.words.end());
  for (uint32_t x : oracle_range(kBeforeCall, kAfterCall)) w.push_back(x);
  return w;
}

// Where the unconditional branch word at `at` goes.
uint64_t branch_target(const uint32_t *at) {
  int64_t d = int64_t(int32_t(*at << 6) >> 6) & ~int64_t(3);
  return reinterpret_cast<uint64_t>(at) + uint64_t(d);
}

// ---- The words ---------------------------------------------------------------------------------

class Glue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(toc_pool_initialize(), 0);
    ASSERT_EQ(mm_test_init(), 0);
    code_records.clear();
  }
};

// Raw code mapped for the tests' glues.
uint32_t *glue_buffer() {
  static ppcrt::CodeBuffer buf = ppcrt::code_alloc(kCompileGlueBytes / 4);
  return buf.words;
}

TEST_F(Glue, BothCopiesFollowTheListing) {
  uint32_t *buf = glue_buffer();
  CompileGlueTargets t{0x40000b24f0ull, reinterpret_cast<uint64_t>(buf) + 0x10000};
  CompileGlueAddrs a{};
  ASSERT_EQ(build_compile_glue(buf, t, &a), 0u);
  const uint32_t *words = buf;
  uint64_t start = reinterpret_cast<uint64_t>(buf);
  uint64_t copy_words = (a.native_entry - 8 - start) / 4;
  EXPECT_EQ(a.start, start);
  EXPECT_EQ(a.java_entry, start + 8);
  EXPECT_EQ(a.end - a.start, 8 * copy_words);
  for (int copy = 0; copy < 2; copy++) {
    std::vector<uint32_t> want = expected_copy(t);
    // Then one b to the invoker, within reach here.
    ASSERT_EQ(want.size() + 1, copy_words) << copy;
    std::vector<uint32_t> got(words + copy_words * copy, words + copy_words * copy + want.size());
    EXPECT_EQ(hex_words(got), hex_words(want)) << "copy " << copy;
    const uint32_t *last = words + copy_words * (copy + 1) - 1;
    EXPECT_EQ(*last >> 26, 18u) << std::hex << *last;
    EXPECT_EQ(*last & 3, 0u);
    EXPECT_EQ(branch_target(last), t.interpreter);
  }
  // E - 8, E - 4, E: set CR bit 16, branch over the clear, clear it.
  for (uint64_t e : {a.java_entry, a.native_entry}) {
    const uint32_t *w = reinterpret_cast<const uint32_t *>(e);
    EXPECT_EQ(w[-2], oracle[0].words[0]);
    EXPECT_EQ(w[-1], oracle[1].words[0]);
    EXPECT_EQ(w[0], oracle[2].words[0]);
  }
  // The six pieces: prefix, body, final branch of each copy, in order and adjoining.
  EXPECT_EQ(a.piece[0][0], a.start);
  for (int i = 0; i < 6; i++) EXPECT_LT(a.piece[i][0], a.piece[i][1]) << i;
  for (int i = 0; i + 1 < 6; i++) EXPECT_EQ(a.piece[i][1], a.piece[i + 1][0]) << i;
  EXPECT_EQ(a.piece[5][1], a.end);
  EXPECT_EQ(a.piece[1][0], a.java_entry);
  EXPECT_EQ(a.piece[4][0], a.native_entry);
}

TEST_F(Glue, FarInterpreterInvokerIsReachedThroughCtr) {
  uint32_t *buf = glue_buffer();
  CompileGlueTargets t{0x40000b24f0ull, reinterpret_cast<uint64_t>(buf) + (64ull << 20)};
  CompileGlueAddrs a{};
  ASSERT_EQ(build_compile_glue(buf, t, &a), 0u);
  // The copy's last words: r0 = target (as the address loader emits it), mtctr r0, bctr.
  const uint32_t *end = reinterpret_cast<const uint32_t *>(a.native_entry - 8) - 1;
  EXPECT_EQ(end[0], 0x4e800420u) << "bctr";
  EXPECT_EQ(end[-1], 0x7c0903a6u) << "mtctr r0";
}

TEST_F(Glue, StartUpGlueHasItsSixWordsRecordsAndEvent) {
  fake_vm_clear_generic_events();
  fake_vm_jvmpi().word1 |= 1u << (2018 - 2000);
  ASSERT_EQ(emit_compilation_method_frame(), 0);
  fake_vm_jvmpi().word1 = 0;
  EXPECT_NE(compilation_GLUE_Start, 0u);
  EXPECT_EQ(CompileGlueJava, compilation_GLUE_Start + 8);
  EXPECT_EQ(compilation_generate_frame, CompileGlueJava);
  EXPECT_EQ(compilation_generate_native, CompileGlueNative);
  EXPECT_EQ(CompileGlueNative - CompileGlueJava, (compilation_GLUE_End - compilation_GLUE_Start) / 2);
  EXPECT_LE(compilation_GLUE_End - compilation_GLUE_Start, kCompileGlueBytes);
  EXPECT_GE(compilation_GLUE_Start, code_placement_low()) << "in code memory";
  EXPECT_LT(compilation_GLUE_End, code_placement_high());
  // Four bytes a word written: the two copies end right at the end word.
  const uint32_t *last = reinterpret_cast<const uint32_t *>(compilation_GLUE_End) - 1;
  EXPECT_TRUE(*last == 0x4e800420u || (*last >> 26) == 18u) << std::hex << *last;
  ASSERT_EQ(code_records.size(), 6u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(code_records[i].kind, 4 + i);
  EXPECT_EQ(code_records[0].start, compilation_GLUE_Start);
  EXPECT_EQ(code_records[5].end, compilation_GLUE_End);
  std::vector<CodeRangeEvent> events = code_range_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "compilation_method_frame");
  EXPECT_EQ(events[0].start, compilation_GLUE_Start);
  EXPECT_EQ(events[0].size, compilation_GLUE_End - compilation_GLUE_Start);
  // The entries compile control installs.
  MethodBlock mb{};
  EXPECT_EQ(get_JITCompilerEntry(&mb), CompileGlueJava);
  EXPECT_EQ(get_CompilerEntry(&mb), CompileGlueJava - 8);
  mb.access = ACC_NATIVE;
  EXPECT_EQ(get_JITCompilerEntry(&mb), CompileGlueNative);
  mb.access = ACC_ABSTRACT;
  EXPECT_EQ(get_CompilerEntry(&mb), CompileGlueNative - 8);
  if (getenv("GLUE_LISTING"))
    fprintf(stderr, "%s\n", ppcrt::disassemble(reinterpret_cast<void *>(compilation_GLUE_Start),
                                               compilation_GLUE_End - compilation_GLUE_Start).c_str());
}

// ---- Behaviour ---------------------------------------------------------------------------------

// What the fake compile call saw.
struct CompileCall {
  MethodBlock *mb;
  ExecEnv *ee;
  uint64_t return_address;
  int flag;
  uint64_t xpc;
  void *xinfo;
  uint64_t record[5];  // the thread's newest last-frame record
  void *jlf_head;
  uint64_t sp;
};
std::vector<CompileCall> compile_calls;
int compile_result;          // what the fake answers
uint64_t compiled_body_code;  // where a "successful" compile points the method

uint64_t current_sp() {
  uint64_t sp;
  asm volatile("mr %0,1" : "=r"(sp));
  return sp;
}

extern "C" int fake_fast_compile(MethodBlock *mb, ExecEnv *ee, void *ret, int flag, uint64_t xpc,
                                 void *xinfo) {
  CompileCall c{mb, ee, reinterpret_cast<uint64_t>(ret), flag, xpc, xinfo, {}, ee->jlf_head, current_sp()};
  memcpy(c.record, ee->jlf_head, sizeof c.record);
  compile_calls.push_back(c);
  if (compile_result == 0) {
    mb->compiled_entry = reinterpret_cast<void *>(compiled_body_code);
    mb->access |= ACC_COMPILED;
  }
  return compile_result;
}

// What the code the glue went on to saw: r3-r12, f1-f13, LR and r1.
struct Probe {
  uint64_t gpr[13];
  uint64_t fpr[14];
  uint64_t lr, sp;
};
Probe body_probe, interpreter_probe;

// A body that stores its registers into the probe (through r17, which compiled calls do not keep)
// and returns `mark`.
ppcrt::CodeBuffer probe_code(Probe *p, int mark) {
  ppcrt::CodeBuffer buf = ppcrt::code_alloc(256);
  EmitContextT c;
  emit_context_init_oneoff(&c, buf.words, nullptr);
  emit_move_gr_addr(&c, 17, reinterpret_cast<uint64_t>(p));
  for (int r = 3; r <= 12; r++) emit_move_memd_gr(&c, 17, 8 * r, r, MEMK_FIELD);
  for (int f = 1; f <= 13; f++) emit_move_mem_fr8(&c, 17, int64_t(offsetof(Probe, fpr)) + 8 * f, f, MEMK_FIELD);
  emit_move_gr_LR(&c, 0);
  emit_move_memd_gr(&c, 17, offsetof(Probe, lr), 0, MEMK_FIELD);
  emit_move_memd_gr(&c, 17, offsetof(Probe, sp), 1, MEMK_FIELD);
  emit_move_gr_i2(&c, 3, mark);
  emit_ret(&c);
  EXPECT_EQ(c.error, 0u);
  ppcrt::code_flush(buf.words, 4 * c.nwords);
  return buf;
}

struct GlueWorld {
  ppcrt::CodeBuffer body = probe_code(&body_probe, 1);
  ppcrt::CodeBuffer interpreter = probe_code(&interpreter_probe, 2);
  CompileGlueAddrs glue{};
  alignas(16) uint8_t ee_area[EE_SIZE]{};
  ClassBlock cb{};
  MethodBlock mb{};
  GlueWorld() {
    CompileGlueTargets t{*reinterpret_cast<const uint64_t *>(reinterpret_cast<const void *>(fake_fast_compile)),
                         reinterpret_cast<uint64_t>(interpreter.words)};
    EXPECT_EQ(build_compile_glue(glue_buffer(), t, &glue), 0u);
    compiled_body_code = reinterpret_cast<uint64_t>(body.words);
    cb.name = "Kernels";
    mb.clazz = &cb;
    mb.name = "m";
    mb.signature = "()V";
  }
  ExecEnv *ee() { return reinterpret_cast<ExecEnv *>(ee_area); }
};

void set_registers(GlueRegs &r, GlueWorld &w) {
  memset(&r, 0, sizeof r);
  for (int k = 3; k < 32; k++) r.in_gpr[k] = 0x6700000000000000ull | uint64_t(k) << 16 | 0x99;
  for (int k = 1; k < 32; k++) {
    double d = -3.5 * k;
    memcpy(&r.in_fpr[k], &d, 8);
  }
  r.in_gpr[REG_METHOD] = reinterpret_cast<uint64_t>(&w.mb);
  r.in_gpr[REG_EE] = reinterpret_cast<uint64_t>(w.ee());
  r.in_gpr[REG_STACK_LIMIT] = 0x1000;
}

TEST_F(Glue, EachEntryCompilesAndContinuesWithTheCallsRegisters) {
  GlueWorld w;
  struct Case {
    const char *name;
    uint64_t entry;
    int result;  // the fake compile's answer
    int flag;    // the call-site flag the compile gets
  } cases[] = {
      {"E-8, compiled", w.glue.java_entry - 8, 0, 1},
      {"E_J, compiled", w.glue.java_entry, 0, 0},
      {"E_J, interpreted", w.glue.java_entry, 1, 0},
      {"E_N, interpreted", w.glue.native_entry, 1, 0},
      {"E_N-8, interpreted", w.glue.native_entry - 8, 1, 1},
  };
  for (const Case &c : cases) {
    compile_calls.clear();
    compile_result = c.result;
    memset(&body_probe, 0, sizeof body_probe);
    memset(&interpreter_probe, 0, sizeof interpreter_probe);
    w.mb.compiled_entry = nullptr;
    w.mb.access = 0;
    w.ee()->exec_mode = EXEC_COMPILING;
    w.ee()->jlf_head = reinterpret_cast<void *>(0x5550);
    GlueRegs regs;
    set_registers(regs, w);
    uint64_t r3 = glue_call(c.entry, &regs);
    // The compile call.
    ASSERT_EQ(compile_calls.size(), 1u) << c.name;
    const CompileCall &k = compile_calls[0];
    EXPECT_EQ(k.mb, &w.mb) << c.name;
    EXPECT_EQ(k.ee, w.ee()) << c.name;
    EXPECT_EQ(k.flag, c.flag) << c.name;
    EXPECT_EQ(k.xpc, 0u) << c.name;
    EXPECT_EQ(k.xinfo, nullptr) << c.name;
    EXPECT_EQ(k.sp % 16, 0u) << c.name << ": the C callee's stack is 16-byte aligned";
    // During the call the glue's record heads the chain.
    uint64_t glue_sp = regs.sp_at_call - kCompileGlueFrame;
    EXPECT_EQ(reinterpret_cast<uint64_t>(k.jlf_head), glue_sp + 296) << c.name;
    EXPECT_EQ(k.record[0], 0x5550u) << c.name << ": previous head";
    EXPECT_EQ(k.record[1], regs.sp_at_call) << c.name << ": frame top";
    EXPECT_EQ(k.record[3], k.return_address) << c.name << ": return address";
    EXPECT_EQ(k.record[4], regs.in_gpr[REG_FP]) << c.name << ": the caller's r15";
    // Afterwards: the chain restored, the preserved registers intact.
    EXPECT_EQ(w.ee()->jlf_head, reinterpret_cast<void *>(0x5550)) << c.name;
    for (int r = 14; r < 32; r++) {
      if (r == REG_IC) continue;  // not kept across calls
      EXPECT_EQ(regs.out_gpr[r], regs.in_gpr[r]) << c.name << " r" << r;
    }
    for (int f = 14; f < 32; f++) EXPECT_EQ(regs.out_fpr[f], regs.in_fpr[f]) << c.name << " f" << f;
    // The code the call continued in, with the call's registers and LR into the caller.
    const Probe &p = c.result == 0 ? body_probe : interpreter_probe;
    EXPECT_EQ(r3, c.result == 0 ? 1u : 2u) << c.name;
    for (int r = 3; r <= 12; r++) EXPECT_EQ(p.gpr[r], regs.in_gpr[r]) << c.name << " r" << r;
    for (int f = 1; f <= 13; f++) EXPECT_EQ(p.fpr[f], regs.in_fpr[f]) << c.name << " f" << f;
    EXPECT_EQ(p.lr, k.return_address) << c.name;
    EXPECT_EQ(p.sp, regs.sp_at_call) << c.name << ": the glue's frame is gone";
    EXPECT_EQ(w.ee()->exec_mode, c.result == 0 ? uint32_t(EXEC_COMPILED) : uint32_t(EXEC_COMPILING))
        << c.name;
  }
}

}  // namespace
