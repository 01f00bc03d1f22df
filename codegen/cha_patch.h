// Hierarchy guards: single `nop` words in a method body that stand for an assumption about the
// class hierarchy. An override guard (OPC_CHA_PATCH) falls through to the code that relies on the
// assumption; its break word is `b` to the guard's slow block. An unload guard (OPC_MBCMP_JMP)
// sits between the method-block compare and its branch; its break word is `creqv 0,0,0`.
//
// Each emitting pass records its guards on the compile context's list (minfo.cha_guards, emptied
// when a pass starts). After the body every guard is handed to the class-hierarchy database with
// its break word, which the database writes over the `nop` (CallBackInvalidateCode) when a class
// load or unload breaks the assumption; an override guard whose assumption no longer holds when
// the body ends is broken at once, before the code is installed.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct ClassBlock;
struct MethodBlock;

enum : uint32_t { CHA_GUARD_OVERRIDE = 0, CHA_GUARD_UNLOAD = 1 };

// The break word of an unload guard.
constexpr uint32_t kUnloadGuardWord = 0x4c000242u;  // creqv 0,0,0

// One guard, from the per-stage work pool.
struct ChaPatchT {
  ChaPatchT *next;
  uint32_t kind;            // CHA_GUARD_OVERRIDE or CHA_GUARD_UNLOAD
  uint64_t site;            // address of the guard word
  MethodBlock *method;      // the method block the guard depends on
  ClassBlock *cls;          // override guard: the class the method is expected not to be overridden in
  int32_t block;            // block holding the guard
  int32_t target;           // block to branch to once the guard breaks
  uint64_t block_word;      // the block word the emitter was given (not read)
  uint32_t interface_flag;  // override guard: an interface method with a single implementation
  int64_t sync_depth;       // monitor depth of the guard's block
};

// Emitting pass: records a guard at the current code address (the `nop` the caller emits next).
void cha_patch_record(EmitContextT *ctx, uint32_t kind, MethodBlock *method, ClassBlock *cls,
                      int block, int target, uint64_t block_word, uint32_t interface_flag);

// The registrations go through dispatch_hooks (codegen/virtual_dispatch.h), the tests' seam.

// init_emit_cha_patch, emitQ_cha_patch and emit_cha_patch are declared with the block walk's
// targets (codegen/dispatch_targets.h).
