// The world of the invoker tests: our VM booted in-process with the compiler attached (the test
// program holds the compiler's objects, so the VM finds the compiler's start-up entry in the
// program itself), the compile pipeline's stages swapped so that compiling a method for which a
// fixture is registered installs that fixture, and calls from C through a method's interpreter
// invoker with the operand-stack slots given.
#pragma once
#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "vmrecords.h"

namespace rt {

// Boots the VM and attaches the compiler, once; false when either failed. Methods count down
// from 60000 invocations, so nothing compiles unless a test asks.
bool boot();

ClassBlock *find_class(ExecEnv *ee, const char *name);
MethodBlock *find_method(ExecEnv *ee, const char *cls, const char *name, const char *sig);

// The fixture the emission stage builds when mb is compiled; without one the stage fails.
void set_fixture(MethodBlock *mb, const FixtureOptions &options);
// The code the emission stage built for mb last.
FixtureCode fixture_code(MethodBlock *mb);
// Compiles mb now through the compile entry; true when its code was installed.
bool compile(ExecEnv *ee, MethodBlock *mb);

// What the emission stage saw the last time it ran.
struct StageSeen {
  int calls;
  MethodBlock *mb;
  uint64_t compiling_flag;  // ee+0x260
  void *jlf_head;           // ee+0x230
  uint32_t mode;            // ee+0x228
};
StageSeen &stage_seen();

// A call through mb's invoker (mb+0x60) with these operand-stack slots (receiver first) at the
// current frame's top, as the interpreter makes it. The result slots and the move of the top.
struct Call {
  int ok;
  int64_t top_delta;  // in slots
  uint64_t slot[2];
};
Call invoke(ExecEnv *ee, MethodBlock *mb, const std::vector<uint64_t> &slots);

}  // namespace rt
