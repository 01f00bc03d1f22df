// The invokers between the interpreter and compiled code and the compile glue, in our VM with the
// compiler attached. The compiled methods are hand-made fixtures (support/fixtures.h) installed
// through the compiler's emission stage for the Kernels methods: each forwards its arguments to
// the interpreted Callees method of the same name and returns its result, so one call goes from
// the interpreter into compiled code (invokerFromMMI) and from there back into the interpreter
// (SelectInvokerFromJIT, invokerFromJIT). Probes in the fixtures record the registers and slots
// they received and what came back; the Callees methods record their arguments in static arrays.
#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "compiled_world.h"
#include "fixtures.h"
#include "host/method_setup.h"
#include "host/vamo.h"
#include "ppcrt.h"
#include "runtime/invokers.h"
#include "runtime/vm_entries.h"
#include "sentinel_call.h"
#include "stub_swap.h"
#include "vm/invoke.h"
#include "vm/natives.h"
#include "vm_boot.h"

namespace {

// ---- Argument values and interpreter slots ------------------------------------------------------

// A Java value: an int-class value as Java widens it to 64 bits, float and double bits, a long, a
// reference.
struct Arg {
  uint8_t code;
  uint64_t bits;
};
Arg I(int32_t v) { return {TERSE_INT, static_cast<uint64_t>(static_cast<int64_t>(v))}; }
Arg J(int64_t v) { return {TERSE_LONG, static_cast<uint64_t>(v)}; }
Arg F(uint32_t bits) { return {TERSE_FLOAT, bits}; }
Arg D(uint64_t bits) { return {TERSE_DOUBLE, bits}; }
Arg L(const void *p) { return {TERSE_REF, reinterpret_cast<uint64_t>(p)}; }
uint64_t dbits(double d) {
  uint64_t b;
  memcpy(&b, &d, 8);
  return b;
}
uint32_t fbits(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// The unused half of an interpreter slot: a 32-bit value's second 4 bytes, a long's second slot.
constexpr uint32_t kJunk = 0x0badcafe;

std::vector<uint64_t> slots_of(const std::vector<Arg> &args) {
  std::vector<uint64_t> s;
  for (const Arg &a : args) {
    if (a.code == TERSE_REF) {
      s.push_back(a.bits);
    } else if (a.code == TERSE_LONG || a.code == TERSE_DOUBLE) {
      s.push_back(a.bits);
      s.push_back(uint64_t(kJunk) << 32 | kJunk);
    } else {
      s.push_back(uint64_t(static_cast<uint32_t>(a.bits)) << 32 | kJunk);
    }
  }
  return s;
}

// ---- The kernels, their fixtures and probes ----------------------------------------------------

struct Kernel {
  const char *name, *sig;
  const char *target_class, *target_name, *target_sig;  // what it forwards to
  int misalign;
};

const Kernel kKernels[] = {
    {"none", "()V", "Callees", "none", "()V", 0},
    {"idI", "(I)I", "Callees", "idI", "(I)I", 0},
    {"ints9", "(IIIIIIIII)I", "Callees", "ints9", "(IIIIIIIII)I", 0},
    {"mixed17", "(DDDDDDDDIIIIIIIII)I", "Callees", "mixed17", "(DDDDDDDDIIIIIIIII)I", 8},
    {"floats9", "(FFFFFFFFF)F", "Callees", "floats9", "(FFFFFFFFF)F", 0},
    {"longs9", "(JJJJJJJJJ)J", "Callees", "longs9", "(JJJJJJJJJ)J", 8},
    {"mix", "(JFDZBCS)D", "Callees", "mix", "(JFDZBCS)D", 0},
    {"refs", "(Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/String;)Ljava/lang/Object;", "Callees",
     "refs", "(Ljava/lang/Object;Ljava/lang/Object;Ljava/lang/String;)Ljava/lang/Object;", 0},
    {"inst", "(IJ)J", "Callees", "instOf", "(LKernels;IJ)J", 0},
    {"callInst", "(LCallees;IJ)J", "Callees", "inst", "(IJ)J", 8},
    {"rZ", "()Z", "Callees", "rZ", "()Z", 0},
    {"rB", "()B", "Callees", "rB", "()B", 0},
    {"rC", "()C", "Callees", "rC", "()C", 0},
    {"rS", "()S", "Callees", "rS", "()S", 0},
    {"rI", "()I", "Callees", "rI", "()I", 0},
    {"rJ", "()J", "Callees", "rJ", "()J", 0},
    {"rF", "()F", "Callees", "rF", "()F", 0},
    {"rFz", "()F", "Callees", "rFz", "()F", 0},
    {"rD", "()D", "Callees", "rD", "()D", 0},
    {"rL", "(Ljava/lang/Object;)Ljava/lang/Object;", "Callees", "rL",
     "(Ljava/lang/Object;)Ljava/lang/Object;", 0},
    {"count16", "(IIIIIIIIDDDDDDDD)I", "Callees", "count16", "(IIIIIIIIDDDDDDDD)I", 0},
    {"refused16", "(IIIIIIIIDDDDDDDD)I", "Callees", "refused16", "(IIIIIIIIDDDDDDDD)I", 0},
    {"fails", "(I)I", "Callees", "fails", "(I)I", 0},
    {"nest", "(I)I", "Callees", "nest", "(I)I", 0},
    {"probed", "(I)I", "Callees", "probed", "(I)I", 0},
    {"probedOdd", "(I)I", "Callees", "probed", "(I)I", 8},
    {"kept", "(I)I", "Callees", "kept", "(I)I", 0},
    {"stress", "(I)I", "Callees", "countdown", "(I)I", 0},
    {"callArea", "(LCallees$Shape;)I", "Callees$Shape", "area", "()I", 0},
};

void *raised_object;

struct World {
  ExecEnv *boot_ee = nullptr;
  std::map<std::string, MethodBlock *> kernel, target;
  std::map<std::string, Probe *> probe;
  MethodBlock *count16_callee = nullptr, *refused16_callee = nullptr, *miranda = nullptr;
  MethodBlock *call_run = nullptr, *raised = nullptr;
  Probe count16_callee_probe{};
  bool ready = false;
};
World world;

// The Miranda method that Callees$Partial gets for Runnable.run.
MethodBlock *miranda_run(ExecEnv *ee) {
  ClassBlock *cb = rt::find_class(ee, "Callees$Partial");
  for (int i = 0; cb && i < cb->n_methods2; i++)
    if (strcmp(cb->methods2[i].name, "run") == 0) return &cb->methods2[i];
  return nullptr;
}

// Registers and installs every kernel's fixture, once.
bool set_up_world() {
  if (world.ready) return true;
  if (!rt::boot()) return false;
  bool ok = true;
  vmtest::on_vm([&](ExecEnv *ee) {
    for (const Kernel &k : kKernels) {
      MethodBlock *mb = rt::find_method(ee, "Kernels", k.name, k.sig);
      MethodBlock *t = rt::find_method(ee, k.target_class, k.target_name, k.target_sig);
      if (!mb || !t) {
        ADD_FAILURE() << "missing " << k.name << " or its target";
        ok = false;
        continue;
      }
      auto *p = new Probe{};
      FixtureOptions o;
      o.probe = strcmp(k.name, "stress") == 0 ? nullptr : p;
      o.target = t;
      o.sentinels = true;
      o.misalign = k.misalign;
      rt::set_fixture(mb, o);
      if (!rt::compile(ee, mb)) {
        ADD_FAILURE() << "the fixture of " << k.name << " was not installed";
        ok = false;
      }
      world.kernel[k.name] = mb;
      world.target[k.name] = t;
      world.probe[k.name] = p;
    }
    // callRun calls the Miranda method directly.
    world.miranda = miranda_run(ee);
    world.call_run = rt::find_method(ee, "Kernels", "callRun", "(LCallees$Partial;)V");
    if (world.miranda && world.call_run) {
      FixtureOptions o;
      o.probe = new Probe{};
      o.target = world.miranda;
      rt::set_fixture(world.call_run, o);
      ok = ok && rt::compile(ee, world.call_run);
      world.probe["callRun"] = o.probe;
    } else {
      ADD_FAILURE() << "no Miranda method run in Callees$Partial";
      ok = false;
    }
    // raised leaves the exception in raised_object pending, as dispatch does when no compiled
    // frame catches it.
    world.raised = rt::find_method(ee, "Kernels", "raised", "(I)I");
    FixtureOptions r;
    r.raise = &raised_object;
    rt::set_fixture(world.raised, r);
    ok = ok && rt::compile(ee, world.raised);
    // The compiled code that Compile_Glue installs for count16's callee returns h (argument 7).
    world.count16_callee = world.target["count16"];
    world.refused16_callee = world.target["refused16"];
    FixtureOptions o;
    o.probe = &world.count16_callee_probe;
    o.result_arg = 7;
    if (world.count16_callee) rt::set_fixture(world.count16_callee, o);
  });
  world.ready = ok;
  return ok;
}

Probe &probe(const char *name) {
  Probe &p = *world.probe.at(name);
  p = Probe{};
  return p;
}

// ---- Reading the Callees arrays ----------------------------------------------------------------

uint64_t recorded(ExecEnv *ee, char kind, int index) {
  static const std::map<char, const char *> sig = {
      {'I', "[I"}, {'J', "[J"}, {'F', "[F"}, {'D', "[D"}, {'L', "[Ljava/lang/Object;"}};
  char name[2] = {kind, 0};
  FieldBlock *fb = vm_lookup_field(rt::find_class(ee, "Callees"), name, sig.at(kind));
  auto *array = *reinterpret_cast<uint8_t **>(fb->offset);
  if (kind == 'I' || kind == 'F') return *reinterpret_cast<uint32_t *>(array + 16 + 4 * index);
  return *reinterpret_cast<uint64_t *>(array + 16 + 8 * index);
}

void clear_recorded(ExecEnv *ee) {
  for (char k : {'I', 'J', 'F', 'D', 'L'}) {
    static const std::map<char, const char *> sig = {
        {'I', "[I"}, {'J', "[J"}, {'F', "[F"}, {'D', "[D"}, {'L', "[Ljava/lang/Object;"}};
    char name[2] = {k, 0};
    FieldBlock *fb = vm_lookup_field(rt::find_class(ee, "Callees"), name, sig.at(k));
    auto *array = *reinterpret_cast<uint8_t **>(fb->offset);
    memset(array + 16, 0, (k == 'I' || k == 'F') ? 4 * 20 : 8 * 20);
  }
}

// ---- The signature matrix ----------------------------------------------------------------------

struct Row {
  const char *kernel;
  std::vector<Arg> args;   // receiver first
  std::string recorded;    // per argument: the Callees array it lands in ('-' none), in order
  Arg result;              // code TERSE_VOID for none
};

// Checks one call of a kernel from the interpreter: what the compiled code received (registers
// sign-extended, slots unchanged), what the interpreted callee received, what came back to the
// compiled caller and to the interpreter, and the registers kept across the call.
void check_row(ExecEnv *ee, const Row &row) {
  SCOPED_TRACE(row.kernel);
  MethodBlock *k = world.kernel.at(row.kernel);
  Probe &p = probe(row.kernel);
  clear_recorded(ee);
  std::vector<uint64_t> slots = slots_of(row.args);
  rt::Call c = rt::invoke(ee, k, slots);
  ASSERT_EQ(c.ok, 1) << vmtest::take_exception(ee);
  EXPECT_EQ(p.calls, 1u);

  // mb+0x82: the long and double arguments.
  int wide = 0;
  for (const Arg &a : row.args) wide += a.code == TERSE_LONG || a.code == TERSE_DOUBLE;
  EXPECT_EQ(k->n_long_args, wide);

  // Entry of the compiled code.
  std::vector<ArgPlace> places = arg_places(k);
  ASSERT_EQ(places.size(), row.args.size());
  size_t slot = 0;
  for (size_t i = 0; i < places.size(); i++) {
    SCOPED_TRACE(::testing::Message() << "argument " << i);
    const ArgPlace &pl = places[i];
    const Arg &a = row.args[i];
    uint64_t interp_slot = slots[slot];
    slot += (a.code == TERSE_LONG || a.code == TERSE_DOUBLE) ? 2 : 1;
    if (pl.reg < 0) {
      uint64_t got = p.slots[pl.slot / 8];
      if (a.code == TERSE_FLOAT) EXPECT_EQ(got >> 32, a.bits);
      else EXPECT_EQ(got, interp_slot);  // an interpreter slot's 8 bytes, unchanged
    } else if (a.code == TERSE_FLOAT) {
      EXPECT_EQ(p.fpr_single[pl.reg] >> 32, a.bits);
    } else if (a.code == TERSE_DOUBLE) {
      EXPECT_EQ(p.fpr[pl.reg], a.bits);
    } else {
      EXPECT_EQ(p.gpr[pl.reg], a.bits);  // ints sign-extended, as compiled code keeps them
    }
  }
  EXPECT_EQ(p.mode, EXEC_COMPILED);
  EXPECT_EQ(p.gpr[12], reinterpret_cast<uint64_t>(k));
  EXPECT_EQ(p.gpr[14], ee->stack_limit);
  EXPECT_EQ(p.gpr[16], reinterpret_cast<uint64_t>(ee));

  // What the interpreted callee received.
  for (size_t i = 0; i < row.recorded.size(); i++) {
    char kind = row.recorded[i];
    if (kind == '-') continue;
    int index = 0;
    for (size_t j = 0; j < i; j++) index += row.recorded[j] == kind;
    uint64_t want = kind == 'I' ? static_cast<uint32_t>(row.args[i].bits) : row.args[i].bits;
    EXPECT_EQ(recorded(ee, kind, index), want) << "recorded " << kind << "[" << index << "]";
  }

  // The result in the compiled caller and on the interpreter's operand stack.
  const Arg &r = row.result;
  switch (r.code) {
    case TERSE_VOID:
      EXPECT_EQ(c.top_delta, 0);
      break;
    case TERSE_FLOAT:
      EXPECT_EQ(p.after_f1_single >> 32, r.bits);
      EXPECT_EQ(c.top_delta, 1);
      EXPECT_EQ(c.slot[0] >> 32, r.bits);
      break;
    case TERSE_DOUBLE:
      EXPECT_EQ(p.after_fpr[1], r.bits);
      EXPECT_EQ(c.top_delta, 2);
      EXPECT_EQ(c.slot[0], r.bits);
      break;
    case TERSE_LONG:
    case TERSE_REF:
      EXPECT_EQ(p.after_gpr[3], r.bits);
      EXPECT_EQ(c.top_delta, r.code == TERSE_LONG ? 2 : 1);
      EXPECT_EQ(c.slot[0], r.bits);
      break;
    default:
      EXPECT_EQ(p.after_gpr[3], r.bits);  // sign-extended
      EXPECT_EQ(c.top_delta, 1);
      EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(r.bits));
      break;
  }

  // Kept across the call: the callee-saved registers, r2, r14-r16, and the CR fields 2-7 (the
  // counting invoker changes field 0, the interpreter invoker field 1).
  for (int g = 17; g < 32; g++) EXPECT_EQ(p.after_gpr[g], sentinel_gpr(g)) << "r" << g;
  for (int f = 14; f < 32; f++) EXPECT_EQ(p.after_fpr[f], sentinel_fpr(f)) << "f" << f;
  EXPECT_EQ(p.after_cr & 0x00ffffff, kSentinelCr & 0x00ffffff);
  EXPECT_EQ(p.after_gpr[2], ppcrt::current_toc());
  EXPECT_EQ(p.after_gpr[14], ee->stack_limit);
  EXPECT_EQ(p.after_gpr[15], p.gpr[1]);
  EXPECT_EQ(p.after_gpr[16], reinterpret_cast<uint64_t>(ee));
  EXPECT_EQ(p.after_jlf, p.jlf);
  EXPECT_EQ(p.after_mode, EXEC_COMPILED);
  int misalign = 0;
  for (const Kernel &kk : kKernels)
    if (strcmp(kk.name, row.kernel) == 0) misalign = kk.misalign;
  EXPECT_EQ(p.after_gpr[1] & 15, uint64_t(misalign));
}

class Invokers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(set_up_world()); }
};

TEST_F(Invokers, SignatureMatrixBothDirections) {
  vmtest::on_vm([](ExecEnv *ee) {
    ClassBlock *kernels = rt::find_class(ee, "Kernels");
    ClassBlock *callees = rt::find_class(ee, "Callees");
    void *kernel_obj = vm_alloc_object(ee, kernels);
    void *callee_obj = vm_alloc_object(ee, callees);
    void *text = vm_new_string_utf(ee, "text");
    const uint32_t fnan = 0x7fc12345, fsnan = 0x7f812345, fmin = 0x00000001;
    const uint64_t dnan = 0x7ff8000000012345ull;
    std::vector<Row> rows = {
        {"none", {}, "", {TERSE_VOID, 0}},
        {"idI", {I(-1)}, "I", I(-1)},
        {"idI", {I(INT32_MIN)}, "I", I(INT32_MIN)},
        {"idI", {I(INT32_MAX)}, "I", I(INT32_MAX)},
        {"ints9", {I(-1), I(-2), I(-3), I(-4), I(-5), I(-6), I(-7), I(-8), I(-9)}, "IIIIIIIII",
         I(-45)},
        {"mixed17",
         {D(dbits(1.5)), D(dbits(-2.25)), D(dnan), D(dbits(-0.0)), D(dbits(1e-310)), D(dbits(6.0)),
          D(dbits(7.0)), D(dbits(-8.5)), I(-1), I(-2), I(-3), I(-4), I(-5), I(-6), I(-7), I(-8),
          I(-9)},
         "DDDDDDDDIIIIIIIII", I(-9)},
        {"floats9",
         {F(fbits(1.5f)), F(fnan), F(fsnan), F(fbits(-0.0f)), F(fmin), F(fbits(-6.0f)),
          F(fbits(7.0f)), F(fbits(8.0f)), F(fnan)},
         "FFFFFFFFF", F(fnan)},
        {"longs9",
         {J(INT64_MIN), J(-1), J(3), J(INT64_MAX), J(5), J(-6), J(7), J(8), J(INT64_MIN + 9)},
         "JJJJJJJJJ", J(INT64_MIN + 9)},
        {"mix", {J(-5), F(fnan), D(dbits(-3.75)), I(1), I(-128), I(0xffff), I(-32768)}, "JFDIIII",
         D(dbits(-3.75))},
        {"refs", {L(kernel_obj), L(nullptr), L(text)}, "LLL", L(nullptr)},
        {"inst", {L(kernel_obj), I(-7), J(INT64_MIN)}, "LIJ", J(INT64_MIN)},
        {"callInst", {L(callee_obj), I(-7), J(-42)}, "LIJ", J(-42)},
        {"rZ", {}, "", I(1)},
        {"rB", {}, "", I(-1)},
        {"rC", {}, "", I(0xffff)},
        {"rS", {}, "", I(-1)},
        {"rI", {}, "", I(INT32_MIN)},
        {"rJ", {}, "", J(INT64_MIN)},
        {"rF", {}, "", F(fnan)},
        {"rFz", {}, "", F(0x80000000u)},
        {"rD", {}, "", D(dbits(-1.5e300))},
        {"rL", {L(nullptr)}, "", L(nullptr)},
        {"rL", {L(text)}, "", L(text)},
    };
    for (const Row &row : rows) check_row(ee, row);
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
  });
}

// ---- Counting down and compiling ---------------------------------------------------------------

std::vector<Arg> args16() {
  return {I(-1),          I(-2),         I(-3),          I(-4),         I(-5),         I(-6),
          I(-7),          I(INT32_MIN),  D(dbits(1.5)),  D(dbits(2.5)), D(dbits(3.5)), D(dbits(4.5)),
          D(dbits(5.5)),  D(dbits(6.5)), D(dbits(7.5)),  D(dbits(8.5))};
}

TEST_F(Invokers, CountdownRunsInterpretedThenCompilesAndContinuesInTheNewCode) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *kernel = world.kernel.at("count16");
    MethodBlock *callee = world.count16_callee;
    ASSERT_EQ(callee->compiled_entry, static_cast<void *>(SelectInvokerFromJIT));
    callee->invocation_count = 1;
    std::vector<Arg> args = args16();
    std::vector<uint64_t> slots = slots_of(args);
    int stage_calls = rt::stage_seen().calls;

    // 1 -> 0: the call runs in the interpreter.
    rt::Call c = rt::invoke(ee, kernel, slots);
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(INT32_MIN));
    EXPECT_EQ(callee->invocation_count, 0);
    EXPECT_EQ(rt::stage_seen().calls, stage_calls);
    EXPECT_EQ(world.count16_callee_probe.calls, 0u);

    // At 0: Compile_Glue compiles and the call goes on in the new code with every argument
    // register, r12 and LR as the caller left them.
    Probe &p = probe("count16");
    Probe &q = world.count16_callee_probe;
    c = rt::invoke(ee, kernel, slots);
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(INT32_MIN));
    EXPECT_EQ(p.after_gpr[3], static_cast<uint64_t>(int64_t{INT32_MIN}));
    ASSERT_EQ(q.calls, 1u);
    for (int r = 3; r <= 10; r++) EXPECT_EQ(q.gpr[r], args[r - 3].bits) << "r" << r;
    for (int f = 1; f <= 8; f++) EXPECT_EQ(q.fpr[f], args[7 + f].bits) << "f" << f;
    EXPECT_EQ(q.gpr[12], reinterpret_cast<uint64_t>(callee));
    EXPECT_EQ(q.lr, rt::fixture_code(kernel).call_return);
    EXPECT_EQ(q.gpr[1], p.after_gpr[1]);  // the caller's stack pointer
    EXPECT_EQ(callee->compiled_entry, reinterpret_cast<void *>(rt::fixture_code(callee).entry));
    EXPECT_TRUE(callee->access & ACC_COMPILED);

    // Inside the compiler: the compiling word set, mode 2, and the chain head the second record
    // of Compile_Glue, whose frame is the first record: {caller's SP, LR, caller's r15}.
    const rt::StageSeen &s = rt::stage_seen();
    EXPECT_EQ(s.mb, callee);
    EXPECT_EQ(s.compiling_flag, 1u);
    EXPECT_EQ(s.mode, EXEC_COMPILING);
    auto *second = static_cast<uint64_t *>(s.jlf_head);
    ASSERT_NE(second, nullptr);
    auto *first = reinterpret_cast<uint64_t *>(second[0]);
    EXPECT_EQ(second[1], reinterpret_cast<uint64_t>(first));
    EXPECT_EQ(second[2], rt::fixture_code(kernel).call_return);
    EXPECT_EQ(second[3], p.after_gpr[1]);
    EXPECT_EQ(first[0], p.jlf);  // the head when the kernel was entered
    EXPECT_EQ(first[1], p.after_gpr[1]);
    EXPECT_EQ(first[2], rt::fixture_code(kernel).call_return);
    EXPECT_EQ(first[3], p.gpr[1]);  // the kernel's r15: its frame pointer
    // After: the word clear and the chain as it was.
    EXPECT_EQ(ee->compiling_flag, 0u);
    EXPECT_EQ(p.after_jlf, p.jlf);
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);

    // From now on the compiled code is called directly.
    c = rt::invoke(ee, kernel, slots);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(INT32_MIN));
    EXPECT_EQ(q.calls, 2u);
  });
}

TEST_F(Invokers, FailedCompileEndsInCompileErrorAndTheCallCompletesInterpreted) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *kernel = world.kernel.at("refused16");
    MethodBlock *callee = world.refused16_callee;
    callee->invocation_count = 0;
    std::vector<uint64_t> slots = slots_of(args16());
    Probe &p = probe("refused16");
    int stage_calls = rt::stage_seen().calls;
    rt::Call c = rt::invoke(ee, kernel, slots);
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(INT32_MIN));
    EXPECT_EQ(p.after_gpr[3], static_cast<uint64_t>(int64_t{INT32_MIN}));
    EXPECT_GT(rt::stage_seen().calls, stage_calls);
    EXPECT_EQ(rt::stage_seen().mb, callee);
    // Kept in the interpreter for good: compiled callers go to invokerFromJIT directly.
    EXPECT_EQ(callee->compiled_entry, static_cast<void *>(invokerFromJIT));
    EXPECT_EQ(callee->invocation_count, COUNT_GIVEN_UP);
    EXPECT_EQ(ee->compiling_flag, 0u);
    EXPECT_EQ(p.after_jlf, p.jlf);
    stage_calls = rt::stage_seen().calls;
    c = rt::invoke(ee, kernel, slots);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(INT32_MIN));
    EXPECT_EQ(rt::stage_seen().calls, stage_calls);
  });
}

// ---- Methods without a body ----------------------------------------------------------------------

struct TrapSeen {
  int traps;
  uint64_t r0, r12, nip, word;
};
TrapSeen trap_seen;

// Records the trap and returns to the compiled caller with r3 = 0x7002.
void abstract_trap(uint64_t address, ppcrt::SavedRegs regs, void *) {
  trap_seen.traps++;
  trap_seen.r0 = regs.gpr(0);
  trap_seen.r12 = regs.gpr(12);
  trap_seen.nip = address;
  trap_seen.word = *reinterpret_cast<uint32_t *>(address);
  regs.gpr(3) = 0x7002;
  regs.nip() = regs.lr();
}

TEST_F(Invokers, AbstractAndMirandaMethodsTrapWithCode7002) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *area = world.target.at("callArea");
    ASSERT_TRUE(area->access & ACC_ABSTRACT);
    ASSERT_TRUE(world.miranda->access & ACC_MIRANDA);
    ppcrt::set_trap_hook(abstract_trap, nullptr);
    for (MethodBlock *kernel : {world.kernel.at("callArea"), world.call_run}) {
      MethodBlock *target = kernel == world.call_run ? world.miranda : area;
      SCOPED_TRACE(target->name);
      trap_seen = {};
      uint16_t count = target->invocation_count;
      rt::Call c = rt::invoke(ee, kernel, {0});
      EXPECT_EQ(c.ok, 1);
      EXPECT_EQ(trap_seen.traps, 1);
      EXPECT_EQ(trap_seen.r0, 0x7002u);
      EXPECT_EQ(trap_seen.r12, reinterpret_cast<uint64_t>(target));
      EXPECT_EQ(trap_seen.word, 0x7feb0008u);  // tw 31,r11,r0
      EXPECT_GE(trap_seen.nip, reinterpret_cast<uint64_t>(SelectInvokerFromJIT));
      EXPECT_LT(trap_seen.nip, reinterpret_cast<uint64_t>(Compile_Glue));
      EXPECT_EQ(target->invocation_count, count);  // not counted
      if (kernel != world.call_run) {
        EXPECT_EQ(c.slot[0] >> 32, 0x7002u);
      }
    }
    ppcrt::clear_trap_hook();
  });
}

// ---- What the VM sees and keeps ----------------------------------------------------------------

// Seen by the Callees.probe native and around the VM's ExecuteJavaFromJIT.
struct DutySeen {
  int probes;
  uint32_t mode;           // in the native
  uint64_t profinfo;       // of the method-less frame the native's frames lead to
  uint64_t jlf_position;   // word 8 of the chain head, in the native
  uint64_t native_sp;      // r1 of the native
  uint64_t callback_sp;    // r1 of the callback wrapper
  uint32_t mode_before, mode_after;
};
DutySeen duty;
int (*vm_execute)(void *ee, void *mb);

uint64_t stack_pointer() {
  uint64_t sp;
  asm volatile("mr %0,1" : "=r"(sp));
  return sp;
}

int execute_watched(void *ee, void *mb) {
  duty.callback_sp = stack_pointer();
  duty.mode_before = static_cast<ExecEnv *>(ee)->exec_mode;
  int r = vm_execute(ee, mb);
  duty.mode_after = static_cast<ExecEnv *>(ee)->exec_mode;
  return r;
}

TEST_F(Invokers, InterpretedCalleeRunsInModeZeroLinkedToTheCompiledCallerOnAnAlignedStack) {
  vmtest::on_vm([](ExecEnv *ee) {
    vm_execute = vamo_mmijExecuteJavaFromJIT;
    vamo_mmijExecuteJavaFromJIT = execute_watched;
    for (const char *name : {"probed", "probedOdd"}) {
      SCOPED_TRACE(name);
      Probe &p = probe(name);
      duty = {};
      rt::Call c = rt::invoke(ee, world.kernel.at(name), slots_of({I(41)}));
      EXPECT_EQ(c.ok, 1);
      EXPECT_EQ(c.slot[0] >> 32, 42u);
      // The kernel called at 16n and at 16n + 8; the VM runs on a 16-aligned stack either way.
      EXPECT_EQ(p.after_gpr[1] & 15, strcmp(name, "probed") == 0 ? 0u : 8u);
      EXPECT_EQ(duty.callback_sp & 15, 0u);
      EXPECT_EQ(duty.native_sp & 15, 0u);
      EXPECT_EQ(duty.probes, 1);
      EXPECT_EQ(duty.mode, EXEC_INTERPRETING);
      EXPECT_EQ(duty.profinfo, duty.jlf_position | 1);
      EXPECT_EQ(duty.jlf_position, p.after_gpr[1]);  // the caller's stack pointer at the call
      EXPECT_EQ(duty.mode_before, EXEC_COMPILED);
      EXPECT_EQ(duty.mode_after, EXEC_COMPILED);
    }
    vamo_mmijExecuteJavaFromJIT = vm_execute;
  });
}

TEST_F(Invokers, MmiLastFrameWordSavedAndRestoredAcrossNestedCalls) {
  vmtest::on_vm([](ExecEnv *ee) {
    void *marker = reinterpret_cast<void *>(0x1230);
    ee->mmi_jlf = marker;
    Probe &outer = probe("nest");
    Probe &inner = probe("idI");
    rt::Call c = rt::invoke(ee, world.kernel.at("nest"), slots_of({I(5)}));  // Kernels.idI(5) + 1
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.slot[0] >> 32, 6u);
    // interp -> nest (compiled) -> Callees.nest (interp) -> idI (compiled) -> Callees.idI.
    EXPECT_EQ(outer.mmi_jlf, 0u);
    EXPECT_EQ(outer.jlf, 0u);
    ASSERT_EQ(inner.calls, 1u);
    EXPECT_NE(inner.jlf, 0u);
    EXPECT_EQ(inner.mmi_jlf, inner.jlf);
    EXPECT_EQ(reinterpret_cast<uint64_t *>(inner.jlf)[1], outer.after_gpr[1]);
    EXPECT_EQ(inner.mode, EXEC_COMPILED);
    EXPECT_EQ(ee->mmi_jlf, marker);
    EXPECT_EQ(ee->jlf_head, nullptr);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
    ee->mmi_jlf = nullptr;
  });
}

// The raise sequence's call of exception dispatch (C-call stub -6) is swapped for this, which
// records the raise and returns to the test.
struct RaiseSeen {
  int raises;
  uint64_t code;
  void *call_site;
  JavaFrame *frame;
  uint64_t *top;
  void *jlf_head;
  uint32_t mode;
};
RaiseSeen raise_seen;
jmp_buf raise_return;

extern "C" uint64_t recording_dispatch(uint64_t *context, ExecEnv *ee, uint64_t code, uint64_t,
                                       uint64_t, uint64_t) {
  raise_seen.raises++;
  raise_seen.code = code;
  raise_seen.call_site = reinterpret_cast<void *>(context[0x120 / 8]);
  raise_seen.frame = ee->current_frame;
  raise_seen.top = ee->current_frame->top;
  raise_seen.jlf_head = ee->jlf_head;
  raise_seen.mode = ee->exec_mode;
  longjmp(raise_return, 1);
}

TEST_F(Invokers, ExceptionOfAnInterpretedCalleeIsRaisedAtTheCompiledCallSite) {
  vmtest::on_vm([](ExecEnv *ee) {
    JavaFrame *frame = ee->current_frame;
    uint64_t *top = frame->top;
    Probe &p = probe("fails");
    raise_seen = {};
    StubSwap dispatch(6, recording_dispatch);
    if (setjmp(raise_return) == 0) {
      rt::invoke(ee, world.kernel.at("fails"), slots_of({I(5)}));
      ADD_FAILURE() << "the exception was not raised";
    }
    EXPECT_EQ(raise_seen.raises, 1);
    EXPECT_EQ(raise_seen.code, 0x4024u);
    EXPECT_EQ(reinterpret_cast<uint64_t>(raise_seen.call_site), rt::fixture_code(world.kernel.at("fails")).call_return);
    // The operand stack of the compiled activation's frame is as the kernel found it, and no
    // record of the invoker is left on the chain: the raise sequence's own record is its only one.
    EXPECT_EQ(reinterpret_cast<uint64_t>(raise_seen.top), p.frame_top);
    EXPECT_EQ(raise_seen.frame->prev, frame);
    ASSERT_NE(raise_seen.jlf_head, nullptr);
    EXPECT_EQ(static_cast<void **>(raise_seen.jlf_head)[0], nullptr);
    EXPECT_EQ(static_cast<void **>(raise_seen.jlf_head)[2], raise_seen.call_site);
    ee->jlf_head = nullptr;
    EXPECT_EQ(raise_seen.mode, EXEC_COMPILED);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/IllegalStateException: fails 5");
    // What invokerFromMMI would have undone.
    ee->current_frame = frame;
    frame->top = top;
    ee->exec_mode = EXEC_INTERPRETING;
    ee->mmi_jlf = nullptr;
  });
}

TEST_F(Invokers, JavaFrameThatCannotBePushedFailsTheCallWithoutRunningIt) {
  vmtest::on_vm([](ExecEnv *ee) {
    JavaFrame *frame = ee->current_frame;
    uint64_t *top = frame->top;
    frame->top = ee_java(ee)->stack_limit - 100;
    Probe &p = probe("none");
    ee->mmi_jlf = reinterpret_cast<void *>(0x1230);
    rt::Call c = rt::invoke(ee, world.kernel.at("none"), {});
    EXPECT_EQ(c.ok, 0);
    EXPECT_EQ(c.top_delta, 0);
    EXPECT_EQ(p.calls, 0u);
    EXPECT_EQ(ee->current_frame, frame);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
    EXPECT_EQ(ee->mmi_jlf, reinterpret_cast<void *>(0x1230));
    EXPECT_EQ(vmtest::take_exception(ee).rfind("java/lang/StackOverflowError", 0), 0u);
    frame->top = top;
    ee->mmi_jlf = nullptr;
    // Room again: the call works.
    EXPECT_EQ(rt::invoke(ee, world.kernel.at("none"), {}).ok, 1);
  });
}

TEST_F(Invokers, UncaughtExceptionLeavesAResultSlotThatTheInterpreterIgnores) {
  vmtest::on_vm([](ExecEnv *ee) {
    raised_object = vm_alloc_object(ee, rt::find_class(ee, "java/lang/IllegalStateException"));
    ASSERT_NE(raised_object, nullptr);
    // invokerFromMMI stores the meaningless r3 at the caller's top, advances it, and answers 0.
    JavaFrame *frame = ee->current_frame;
    rt::Call c = rt::invoke(ee, world.raised, slots_of({I(3)}));
    EXPECT_EQ(c.ok, 0);
    EXPECT_EQ(c.top_delta, 1);
    EXPECT_EQ(c.slot[0], uint64_t{0x5a5a} << 32);
    EXPECT_EQ(ee->current_frame, frame);
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
    EXPECT_EQ(ee->pending_object, raised_object);
    EXPECT_EQ(vmtest::take_exception(ee), "java/lang/IllegalStateException");
    // The interpreter reads no result after 0 and resets the operand stack for the handler.
    MethodBlock *catcher = rt::find_method(ee, "Callees", "catcher", "(I)I");
    uint64_t x = 3;
    EXPECT_EQ(static_cast<int32_t>(vm_call_method(ee, catcher, &x, 1)), -3);
    EXPECT_EQ(vmtest::take_exception(ee), "");
    raised_object = nullptr;
  });
}

// A VM whose push leaves the frame pushed and an exception pending: invokerFromMMI pops it again
// for a ThreadDeath only.
int (*vm_push)(void *, void *, void *, void *, int, int);
const char *push_exception;
int push_and_fail(void *ee, void *frame, void *mb, void *lock, int nlocals, int maxstack) {
  vm_push(ee, frame, mb, lock, nlocals, maxstack);
  auto *e = static_cast<ExecEnv *>(ee);
  vm_throw(e, push_exception, nullptr);
  return 0;
}

TEST_F(Invokers, FailedPushIsPoppedForThreadDeathOnly) {
  vmtest::on_vm([](ExecEnv *ee) {
    vm_push = vamo_mmijPushJavaFrame;
    vamo_mmijPushJavaFrame = push_and_fail;
    JavaFrame *frame = ee->current_frame;
    for (const char *exception : {"java/lang/ThreadDeath", "java/lang/OutOfMemoryError"}) {
      SCOPED_TRACE(exception);
      push_exception = exception;
      Probe &p = probe("none");
      rt::Call c = rt::invoke(ee, world.kernel.at("none"), {});
      EXPECT_EQ(c.ok, 0);
      EXPECT_EQ(p.calls, 0u);
      EXPECT_EQ(vmtest::take_exception(ee), exception);
      bool thread_death = strcmp(exception, "java/lang/ThreadDeath") == 0;
      EXPECT_EQ(ee->current_frame == frame, thread_death);
      if (!thread_death) {
        EXPECT_EQ(ee->current_frame->prev, frame);
      }
      ee->current_frame = frame;
    }
    vamo_mmijPushJavaFrame = vm_push;
  });
}

// ---- Registers kept ------------------------------------------------------------------------------

TEST_F(Invokers, InvokerFromMmiKeepsTheCallersRegisters) {
  vmtest::on_vm([](ExecEnv *ee) {
    SentinelRecord rec{};
    for (int r = 14; r < 32; r++) rec.in_gpr[r] = sentinel_gpr(r) ^ 0xff;
    for (int f = 14; f < 32; f++) rec.in_fpr[f] = sentinel_fpr(f) ^ 0xff;
    rec.in_cr = 0x13579bdf;
    MethodBlock *none = world.kernel.at("none");
    Probe &p = probe("none");
    uint64_t r = sentinel_call(reinterpret_cast<const void *>(invokerFromMMI),
                               reinterpret_cast<uint64_t>(none->clazz), reinterpret_cast<uint64_t>(none), 0,
                               reinterpret_cast<uint64_t>(ee), &rec);
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(p.calls, 1u);
    EXPECT_EQ(p.gpr[16], reinterpret_cast<uint64_t>(ee));  // set for the compiled code
    EXPECT_EQ(p.gpr[14], ee->stack_limit);
    for (int g = 14; g < 32; g++) EXPECT_EQ(rec.out_gpr[g], rec.in_gpr[g]) << "r" << g;
    for (int f = 14; f < 32; f++) EXPECT_EQ(rec.out_fpr[f], rec.in_fpr[f]) << "f" << f;
    EXPECT_EQ(rec.out_cr, rec.in_cr);
    EXPECT_EQ(rec.out_r2, ppcrt::current_toc());
    uint64_t r13;
    asm volatile("mr %0,13" : "=r"(r13));
    EXPECT_EQ(rec.out_r13, r13);
  });
}

TEST_F(Invokers, InvokerFromJitEnteredDirectlyKeepsEveryCrFieldButOne) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *kept = world.target.at("kept");
    rewrite_mb_invoker(ee, kept);  // kept in the interpreter: its compiled entry is invokerFromJIT
    ASSERT_EQ(kept->compiled_entry, static_cast<void *>(invokerFromJIT));
    Probe &p = probe("kept");
    rt::Call c = rt::invoke(ee, world.kernel.at("kept"), slots_of({I(-7)}));
    EXPECT_EQ(c.ok, 1);
    EXPECT_EQ(c.slot[0] >> 32, static_cast<uint32_t>(-21));
    EXPECT_EQ(p.after_gpr[3], static_cast<uint64_t>(int64_t{-21}));
    EXPECT_EQ(p.after_cr & 0xf0ffffff, kSentinelCr & 0xf0ffffff);
    for (int g = 17; g < 32; g++) EXPECT_EQ(p.after_gpr[g], sentinel_gpr(g)) << "r" << g;
  });
}

// ---- Transfer into compiled code -----------------------------------------------------------------

TEST_F(Invokers, TransferWithoutAFrameKeepsInterpreting) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *mb = world.kernel.at("idI");
    // No transfer point at this pc: -1 at once.
    EXPECT_EQ(c_invokerForXfer(ee, mb, 17), -1);
    // A transfer point whose frame cannot be built (its map has no resume address yet): -1, the
    // mode and the words left as they were.
    uint64_t map[4] = {0, 17, 0, 0};
    uint64_t info[2] = {64, reinterpret_cast<uint64_t>(map)};
    uint64_t record[2] = {0, reinterpret_cast<uint64_t>(info)};
    void *saved = mb->rejit_info;
    mb->rejit_info = record;
    ee->mmi_jlf = reinterpret_cast<void *>(0x1230);
    SentinelRecord rec{};
    for (int r = 14; r < 32; r++) rec.in_gpr[r] = sentinel_gpr(r);
    for (int f = 14; f < 32; f++) rec.in_fpr[f] = sentinel_fpr(f);
    rec.in_cr = kSentinelCr;
    EXPECT_EQ(c_invokerForXfer(ee, mb, 17), -1);
    EXPECT_EQ(c_invokerForXfer(ee, mb, 18), -1);
    uint64_t r = sentinel_call(reinterpret_cast<const void *>(invokerForXfer), reinterpret_cast<uint64_t>(ee),
                               reinterpret_cast<uint64_t>(mb), 17, reinterpret_cast<uint64_t>(info), &rec);
    EXPECT_EQ(static_cast<int>(r), -1);
    for (int g = 14; g < 32; g++) EXPECT_EQ(rec.out_gpr[g], rec.in_gpr[g]) << "r" << g;
    for (int f = 14; f < 32; f++) EXPECT_EQ(rec.out_fpr[f], rec.in_fpr[f]) << "f" << f;
    EXPECT_EQ(rec.out_cr, rec.in_cr);
    EXPECT_EQ(rec.out_r2, ppcrt::current_toc());
    EXPECT_EQ(ee->exec_mode, EXEC_INTERPRETING);
    EXPECT_EQ(ee->mmi_jlf, reinterpret_cast<void *>(0x1230));
    mb->rejit_info = saved;
    ee->mmi_jlf = nullptr;
  });
}

// ---- Several threads ---------------------------------------------------------------------------

TEST_F(Invokers, FourThreadsCallThroughTheInvokersAtOnce) {
  constexpr int kThreads = 4, kRounds = 10000;
  MethodBlock *kernel = world.kernel.at("stress");
  MethodBlock *callee = world.target.at("stress");
  callee->invocation_count = 60000;
  std::atomic<int> wrong{0}, left_linked{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      vmtest::on_vm([&, t](ExecEnv *ee) {
        for (int i = 0; i < kRounds; i++) {
          int x = t * kRounds + i;
          rt::Call c = rt::invoke(ee, kernel, slots_of({I(x)}));
          if (c.ok != 1 || (c.slot[0] >> 32) != static_cast<uint32_t>(2 * x + 1)) wrong++;
        }
        if (ee->jlf_head || ee->mmi_jlf || ee->exec_mode != EXEC_INTERPRETING) left_linked++;
      });
    });
  }
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(left_linked.load(), 0);
  // Counted down without synchronisation: some decrements may be lost, none added.
  EXPECT_LT(callee->invocation_count, 60000);
  EXPECT_GE(callee->invocation_count, 60000 - kThreads * kRounds);
}

}  // namespace

JNIEXPORT void JNICALL Java_Callees_probe(JNIEnv *env, jclass) {
  ExecEnv *ee = native_ee(env);
  JavaFrame *f = ee->current_frame;
  while (f && f->vm_kind != FRAME_CALL) f = f->prev;
  duty.probes++;
  duty.mode = ee->exec_mode;
  duty.profinfo = f ? f->profinfo : 0;
  duty.jlf_position = ee->jlf_head ? static_cast<JitLastFrame *>(ee->jlf_head)->position : 0;
  duty.native_sp = stack_pointer();
}
