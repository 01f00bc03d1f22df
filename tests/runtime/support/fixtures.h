// Hand-made compiled methods for the invoker tests, built with the instruction encoders. A fixture
// has compiled code's frame shape (return address at r15-16, the caller's r15 at r15-8, the stack
// check td 1,r14,r1) and either forwards its arguments to another method of the same argument
// layout (calling its compiled entry mb+0x88 with r12 = its method block) and returns that
// method's result, or returns one of its own arguments. It can record what it saw in a probe.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct MethodBlock;

// What a fixture saw. Entry words are written before the fixture's prologue, "after" words right
// after the call it makes.
struct Probe {
  uint64_t calls;             // entries into the fixture
  uint64_t gpr[32];           // at entry: r1, r3-r10, r12, r14, r15, r16
  uint64_t fpr[32];           // at entry: f1-f8 as doubles (stfd)
  uint64_t fpr_single[32];    // at entry: f1-f8 stored as floats (stfs, first 4 bytes)
  uint64_t lr;                // at entry
  uint64_t slots[20];         // the caller's argument slots, SP+0 upwards
  uint64_t mmi_jlf;           // ee+0x280 at entry
  uint64_t jlf;               // ee+0x230 at entry
  uint64_t mode;              // ee+0x228 at entry
  uint64_t frame_top;         // the current interpreter frame's operand-stack top at entry
  uint64_t after_gpr[32];     // after the call: r1-r31 (r3 = the result)
  uint64_t after_fpr[32];     // after the call: f1, f14-f31 (stfd)
  uint64_t after_f1_single;   // f1 stored as a float (first 4 bytes)
  uint64_t after_cr;
  uint64_t after_jlf;         // ee+0x230 after the call
  uint64_t after_mode;        // ee+0x228 after the call
};

// The sentinels a forwarding fixture keeps in its callee-saved registers and CR across the call.
uint64_t sentinel_gpr(int r);   // r17-r31
uint64_t sentinel_fpr(int f);   // f14-f31, raw bits
constexpr uint32_t kSentinelCr = 0x2468ace1;

struct FixtureOptions {
  Probe *probe = nullptr;          // record entry (and after-call) state here
  MethodBlock *target = nullptr;   // forward the arguments to this method, return its result
  int result_arg = -1;             // without a target: the argument to return (-1: none)
  // Without a target: return as exception dispatch does when no compiled frame catches, with the
  // exception object held in *raise pending and a meaningless r3.
  void *const *raise = nullptr;
  bool sentinels = false;          // sentinels in r17-r31, f14-f31 and CR across the call
  int misalign = 0;                // r1 at the call: 16-aligned (0) or at 8 mod 16 (8)
};

// Where an argument travels in compiled code.
struct ArgPlace {
  uint8_t code;   // terse code (the receiver counts as a reference)
  bool fp;        // floating-point class
  int reg;        // r3-r10 or f1-f8; -1 when it travels in its slot
  int slot;       // byte offset of its slot from the caller's stack pointer
};
std::vector<ArgPlace> arg_places(const MethodBlock *mb);

struct FixtureCode {
  uint64_t entry = 0;        // first instruction
  uint64_t end = 0;          // just past the last
  uint64_t call_return = 0;  // return address of the call the fixture makes (0: none)
  uint32_t error = 0;        // the emission context's error word
};
// Emits the fixture for method `self` at `code` (at most kFixtureBytes) and flushes it.
constexpr size_t kFixtureBytes = 4096;
FixtureCode emit_fixture(void *code, const MethodBlock *self, const FixtureOptions &options);
