// Call-site classification for the inliner: the invocation kind of an invocation instruction (with
// the targets that cannot be the one called dropped), the method an invokespecial really calls, and
// the marking of call sites that lie inside loops.
#pragma once

#include <cstdint>

struct MethodBlock;
struct MIsinfoT;
struct MIainfoT;
struct milist;

// Invocation kinds (the low four bits of a call-site record's first flag word).
enum : int {
  INVOKE_NONE = 0,
  INVOKE_STATIC = 1,
  INVOKE_STATIC_QUICK = 2,
  INVOKE_SPECIAL_UNKNOWN = 3,  // invokespecial without a usable target
  INVOKE_DIRECT = 4,           // a single possible target
  INVOKE_SUPER = 5,
  INVOKE_VIRTUAL = 6,
  INVOKE_VIRTUAL_QUICK = 8,
  INVOKE_VIRTUAL_OBJECT = 9,   // a method of java/lang/Object
  INVOKE_INTERFACE_NO_TARGET = 10,
  INVOKE_INTERFACE = 11,
};

// Kind of `opcode`. Dropping a target sets *target to null and *resolved to 0. For a super call
// through invokespecial, *target becomes the selected method and *mt_index receives the named
// method's method-table index (otherwise *mt_index is left alone).
int get_invoke_op(unsigned opcode, int *resolved, MethodBlock *caller, MethodBlock **target,
                  int *mt_index);

// The method an invokespecial of `target` from `caller` runs: for a super call (as the host tells)
// the entry at target's method-table index in the method table of the caller's superclass, else
// target itself.
MethodBlock *JIT_quickSelectionSuperMethod(MethodBlock *caller, MethodBlock *target);

// Marks (first flag word 0x10000000) the call sites of a prescanned method that lie between a loop
// head and its backward branch, and sets attr 0x8 of the summary when it marks any.
void detect_invocations_within_loop(MIsinfoT *mis, MIainfoT *mia);
// Marks every record from first up to, not including, stop.
void set_invoke_within_loop(milist *first, milist *stop);
