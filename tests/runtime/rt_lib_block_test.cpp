// The runtime library block as start-up installs it: our VM booted in-process with the compiler
// attached (the real start-up, the real block), a systemcfg page of our making on H1's path. The
// copy's layout and relocation, the code ranges it reports, copy safety (no branch leaves the
// copy; every C-call stub reaches its function with a direct bl), a round trip through stubs -2
// and -3 from code memory, and the page mapped for the time routine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/codegen_start.h"
#include "codegen/prof_md.h"
#include "compiled_world.h"
#include "ppc/cpu_model.h"
#include "ppcrt.h"
#include "runtime/platform_linux.h"
#include "host/code_map.h"
#include "runtime/rt_lib_block.h"
#include "runtime/vm_helpers.h"
#include "reg_call.h"
#include "sentinel_call.h"
#include "systemcfg_page.h"
#include "vm_boot.h"

// The code-map stream's seam: the test records the code ranges start-up reports.
namespace {
struct RangeRecord {
  int kind;
  std::string name;
  uint64_t start, end;
};
std::vector<RangeRecord> code_records;
}  // namespace
void record_code_range(int kind, const char *, const char *name, const char *, void *start,
                       void *end) {
  code_records.push_back({kind, name ? name : "", reinterpret_cast<uint64_t>(start),
                          reinterpret_cast<uint64_t>(end)});
}
// Installed before any test runs, so the records of start-up are seen too.
const bool code_range_hook_installed = (dbg_code_record_hook = record_code_range, true);

// The stub targets without a header of their own yet.
extern "C" uint64_t JITRaiseException(void *, void *, uint64_t, uint64_t, uint64_t, uint64_t);
extern "C" void *_vamo_modify_quick(void *, void *, void *);
extern "C" int _jit_is_instance_of_for_precompiled(void *, void *, void *);
extern "C" char __jit_is_instance_of_for_precompiled_[];

namespace {

std::string systemcfg_file;

// Start-up with the test's systemcfg page (the processor type is given, so that detection does
// not read the page's processor fields).
bool booted() {
  static bool first = true;
  if (first) {
    first = false;
    systemcfg_file = write_systemcfg_file(calibrate_time_base(20));
    cpu_systemcfg_path = systemcfg_file.c_str();
    setenv("VAMO_PROCESSOR_TYPE", "12", 1);
    bool ok = rt::boot();
    unlink(systemcfg_file.c_str());  // the mapping stays
    return ok;
  }
  return rt::boot();
}

uint64_t H() { return _vm_top_addr; }
uint64_t copy() { return _rt_lib_size - kRtLibSizeWord; }
uint64_t size() { return *reinterpret_cast<const uint64_t *>(H() + kRtLibSizeWord); }
uint64_t word(uint64_t address) { return *reinterpret_cast<const uint64_t *>(address); }
uint32_t insn(uint64_t address) { return *reinterpret_cast<const uint32_t *>(address); }
uint64_t routine(int r) { return word(_rt_lib_table + 8 * uint64_t(r)); }
// The copy's stub table slot of index -n.
uint64_t stub(int n) { return word(copy() + rt_lib_stub_slot(n)); }

class RtLibBlock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(booted()); }
};

TEST_F(RtLibBlock, InitRtLibAnswersTheBlockStart) {
  EXPECT_EQ(_init_rt_lib(), H());
  EXPECT_EQ(insn(H() - 8), 0x7c8802a6u);  // mflr r4
  EXPECT_EQ(insn(H() - 4), 0x429f0005u);  // bcl 20,31,H
  EXPECT_EQ(insn(H() + 0), 0x7c6802a6u);  // mflr r3
  EXPECT_EQ(insn(H() + 4), 0x7c8803a6u);  // mtlr r4
  EXPECT_EQ(insn(H() + 8), 0x4e800020u);  // blr
  EXPECT_EQ(insn(H() + 12), 0u);
  const uint32_t constants[10] = {0x59800004, 0x45300000, 0x7fffffff, 0x59800008, 0,
                                  0,          0x3ff00000, 0,          0x3f800000, 0x40000000};
  EXPECT_EQ(memcmp(reinterpret_cast<const void *>(H() + kRtLibConstWords), constants, 40), 0);
  EXPECT_EQ(word(H() + kRtLibCpuWord), 0u);
}

TEST_F(RtLibBlock, TheCopyIsRelocatedAsStartUpPromises) {
  uint64_t c = copy();
  EXPECT_GE(c, 0x4000000u) << "code memory lies above 64 MB";
  EXPECT_EQ(_rt_lib_cpu, c + 0x18);
  EXPECT_EQ(_rt_lib_const, c + 0x20);
  EXPECT_EQ(_rt_lib_table, c + 0xb0);
  EXPECT_EQ(save_LLTOC, c + 0xa8);
  EXPECT_EQ(_lltoc, c + 0xa8);
  // The size: up to the end marker's word included.
  uint64_t end_marker = word(H() + kRtLibTable + 8 * RT_END_MARKER);
  EXPECT_EQ(size(), end_marker + 4);
  EXPECT_EQ(routine(RT_END_MARKER), c + size() - 4);
  EXPECT_EQ(routine(RT_DIVU64), routine(RT_PROFILE_ON_ENTRY));
  for (int r = 0; r < kRtLibRoutines; r++) {
    uint64_t offset = word(H() + kRtLibTable + 8 * r);
    EXPECT_EQ(routine(r), c + offset) << r;
    EXPECT_GE(routine(r), c + kRtLibCode) << r;
    EXPECT_LT(routine(r), c + size()) << r;
  }
  // The address order of the routines, the switch search first.
  EXPECT_EQ(routine(RT_LOOKUPSWITCH), c + kRtLibCode);
  const int order[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                       20, 21, 22, 23, 28, 29, 30, 31, 32, 24, 25, 26, 33};
  for (size_t i = 1; i < sizeof order / sizeof order[0]; i++)
    EXPECT_LT(routine(order[i - 1]), routine(order[i])) << order[i - 1] << " before " << order[i];
  // Stubs -13 to -2 point into the library's text after the block; -12 and -1 are none.
  for (int n = 2; n <= 13; n++) {
    uint64_t offset = word(H() + rt_lib_stub_slot(n));
    if (n == 12) {
      EXPECT_EQ(stub(n), 0u);
      continue;
    }
    EXPECT_EQ(stub(n), H() + offset) << "-" << n;
    EXPECT_GE(stub(n), H() + size()) << "-" << n;
    EXPECT_LT(stub(n), H() + size() + 0x1000) << "-" << n;
  }
  EXPECT_EQ(stub(1), 0u);
  // Apart from the relocated tables (and the processor word, 0 in both), the copy is the block.
  auto bytes = [](uint64_t a) { return reinterpret_cast<const uint8_t *>(a); };
  EXPECT_EQ(memcmp(bytes(c), bytes(H()), kRtLibStubs), 0);
  EXPECT_EQ(memcmp(bytes(c + kRtLibCode), bytes(H() + kRtLibCode), size() - kRtLibCode), 0);
  EXPECT_EQ(word(c + kRtLibCpuWord), 0u);
}

TEST_F(RtLibBlock, EachPresentAddressIsOneCodeRangeInAddressOrder) {
  std::vector<RangeRecord> ranges;
  for (const RangeRecord &r : code_records)
    if (r.kind == 22) ranges.push_back(r);
  std::vector<uint64_t> addresses;
  for (int r = 0; r < kRtLibRoutines; r++)
    if (routine(r)) addresses.push_back(routine(r));
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  ASSERT_EQ(ranges.size(), addresses.size() - 1) << "the end marker closes the last range";
  for (size_t i = 0; i < ranges.size(); i++) {
    EXPECT_EQ(ranges[i].start, addresses[i]);
    EXPECT_EQ(ranges[i].end, addresses[i + 1]);
    std::vector<std::string> names;
    for (int r = 0; r < kRtLibRoutines; r++)
      if (routine(r) == addresses[i]) names.push_back(rt_opnames[r]);
    EXPECT_NE(std::find(names.begin(), names.end(), ranges[i].name), names.end())
        << ranges[i].name << " at +" << std::hex << addresses[i] - copy();
  }
  // 27 and 28 make one range; every present routine starts one.
  int shared = 0;
  for (const RangeRecord &r : ranges) shared += r.start == routine(RT_PROFILE_ON_ENTRY);
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(ranges.front().start, routine(RT_LOOKUPSWITCH));
  EXPECT_EQ(ranges.back().end, routine(RT_END_MARKER));
}

// The branches objdump finds in [start, start + bytes) of the copy, as targets relative to the
// copy.
std::vector<int64_t> branch_targets(uint64_t start, uint64_t bytes) {
  std::vector<int64_t> targets;
  std::istringstream lines(ppcrt::disassemble(reinterpret_cast<const void *>(start), bytes));
  static const std::regex branch(R"(^\s*([0-9a-f]+):\s+(?:[0-9a-f]{2} ){4}\s*(b\S*)\s+(\S+))");
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, m, branch)) continue;
    std::string operands = m[3];
    std::string last = operands.substr(operands.rfind(',') == std::string::npos
                                           ? 0
                                           : operands.rfind(',') + 1);
    if (last.rfind("0x", 0) != 0) continue;  // blr, bctr and their conditional forms
    targets.push_back(int64_t(start - copy()) + int64_t(std::stoull(last, nullptr, 16)));
  }
  return targets;
}

TEST_F(RtLibBlock, NoBranchOfTheCopyLeavesIt) {
  std::vector<int64_t> targets = branch_targets(copy(), 16);
  std::vector<int64_t> code = branch_targets(copy() + kRtLibCode, size() - kRtLibCode);
  targets.insert(targets.end(), code.begin(), code.end());
  EXPECT_GT(targets.size(), 20u) << "the routines' loops and tests";
  for (int64_t t : targets) {
    EXPECT_GE(t, 0);
    EXPECT_LT(t, int64_t(size()));
  }
}

uint64_t entry_of(const void *descriptor) { return word(reinterpret_cast<uint64_t>(descriptor)); }

// A C-call stub, word for word: 112-byte frame, bl to the function, cror 15,15,15, return.
void expect_stub(uint64_t s, const void *function, const char *what) {
  const uint32_t expected[10] = {0x7c0802a6, 0xf8010010, 0xf821ff90, 0x3821ff90, 0,
                                 0x4def7b82, 0x38210070, 0xe8010010, 0x7c0803a6, 0x4e800020};
  for (int i = 0; i < 10; i++) {
    if (i != 4) {
      EXPECT_EQ(insn(s + 4 * i), expected[i]) << what << " word " << i;
    }
  }
  uint32_t bl = insn(s + 16);
  ASSERT_EQ(bl & 0xfc000003u, 0x48000001u) << what << ": a bl";
  int64_t displacement = int64_t(int32_t(bl << 6) >> 6) & ~int64_t(3);
  EXPECT_EQ(s + 16 + uint64_t(displacement), entry_of(function)) << what;
}

TEST_F(RtLibBlock, EveryStubCallsItsFunctionDirectly) {
  struct {
    int n;
    const void *function;
    const char *name;
  } stubs[] = {
      {13, reinterpret_cast<const void *>(_vamo_monitorFlatExitForJIT), "-13"},
      {11, reinterpret_cast<const void *>(_jit_sysMonitorExitFromAsm), "-11"},
      {10, reinterpret_cast<const void *>(_jit_sysMonitorEnterFromAsm), "-10"},
      {9, reinterpret_cast<const void *>(_jit_monitorExitQuicker), "-9"},
      {8, reinterpret_cast<const void *>(_jit_monitorEnterQuicker), "-8"},
      {7, reinterpret_cast<const void *>(_vamo_jni_mkRefLocal), "-7"},
      {6, reinterpret_cast<const void *>(JITRaiseException), "-6"},
      {5, reinterpret_cast<const void *>(_vamo_modify_quick), "-5"},
      {4, reinterpret_cast<const void *>(_vamo_ResolveClassConstant), "-4"},
      {3, reinterpret_cast<const void *>(printfspw), "-3"},
      {2, reinterpret_cast<const void *>(printfsp), "-2"},
  };
  for (auto &s : stubs) expect_stub(stub(s.n), s.function, s.name);
  expect_stub(entry_of(__jit_is_instance_of_for_precompiled_),
              reinterpret_cast<const void *>(_jit_is_instance_of_for_precompiled),
              "__jit_is_instance_of_for_precompiled_");
}

uint64_t sentinel(int r) { return 0x5a5a000000000000ull | uint64_t(r) << 32 | 0x1234u * r; }

TEST_F(RtLibBlock, StubsMinus2AndMinus3RoundTripFromCodeMemory) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *length = rt::find_method(ee, "java/lang/String", "length", "()I");
    ASSERT_NE(length, nullptr);
    ClassBlock *string = length->clazz;
    // The thunk, copied into code memory.
    uint64_t bytes = reinterpret_cast<uint64_t>(stub_thunk_end) - reinterpret_cast<uint64_t>(stub_thunk);
    void *code = codebuffer_malloc(bytes);
    ASSERT_NE(code, nullptr);
    memcpy(code, stub_thunk, bytes);
    sync_buffer(code, bytes);
    ppcrt::Descriptor d = ppcrt::make_descriptor(code);
    uint64_t args[6] = {reinterpret_cast<uint64_t>(length), 1, ~uint64_t(0), 0, 7,
                        reinterpret_cast<uint64_t>(string)};
    SentinelRecord rec{};
    for (int r = 14; r < 32; r++) rec.in_gpr[r] = sentinel(r);
    for (int f = 14; f < 32; f++) rec.in_fpr[f] = sentinel(f) ^ 0x7ff0000000000001ull;
    rec.in_cr = 0x13579bdf;
    testing::internal::CaptureStderr();
    sentinel_call(&d, reinterpret_cast<uint64_t>(args), 0, 0, 0, &rec);
    std::string err = testing::internal::GetCapturedStderr();
    char want[256];
    snprintf(want, sizeof want,
             "INVOKE METHOD: java/lang/String/length ()I, Arg1=1, Arg2=ffffffff, Arg3=0, Arg4=7\n"
             "IF %d java/lang/String.length\n",
             *reinterpret_cast<const int32_t *>(string->itable));
    EXPECT_EQ(err, want);
    for (int g = 14; g < 32; g++) EXPECT_EQ(rec.out_gpr[g], rec.in_gpr[g]) << "r" << g;
    for (int f = 14; f < 32; f++) EXPECT_EQ(rec.out_fpr[f], rec.in_fpr[f]) << "f" << f;
    EXPECT_EQ(rec.out_cr & 0x00fff000u, rec.in_cr & 0x00fff000u) << "cr2-cr4";
    EXPECT_EQ(rec.out_r2, ppcrt::current_toc());
    uint64_t r13;
    asm volatile("mr %0,13" : "=r"(r13));
    EXPECT_EQ(rec.out_r13, r13);
  });
}

TEST_F(RtLibBlock, StartUpMapsTheSystemcfgPageForTheTimeRoutine) {
  ASSERT_NE(scfg, 0u) << "the page at " << systemcfg_file;
  EXPECT_EQ(timeBaseP, 0u) << "code generation sets it when it emits the first time call";
  // Pointed at the mapped page, the routine tells the time.
  uint64_t saved = timeBaseP;
  timeBaseP = scfg;
  RegFile in{}, out{};
  int64_t before = realtime_ms();
  reg_call(routine(RT_GETMILLIS), &in, &out, 0);
  int64_t after = realtime_ms();
  timeBaseP = saved;
  EXPECT_GE(int64_t(out.gpr[3]), before - 5);
  EXPECT_LE(int64_t(out.gpr[3]), after + 5);
}

}  // namespace
