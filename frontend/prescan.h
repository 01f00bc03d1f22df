// The method prescan: one pass over a method's bytecode before it is translated (and over every
// callee the inliner considers) that fills the method's inlining summary (MIsinfoT, include/
// inliner.h): block leaders, reached blocks and instruction starts, counts, summary bits, the
// call-site list, and summary bits in the method block's compiler flag word.
#pragma once

#include <cstdint>

struct minfo;
struct MIsinfoT;
struct MethodBlock;
struct cattr;

// Bits of the method block's compiler flag word written by the prescan.
enum : uint64_t {
  MBJ_PLAIN_CODE = 0x1000,            // no instruction of the marked kinds (tiny by flag)
  MBJ_NOT_INLINABLE = 0x10002000,     // the method cannot be scanned
  MBJ_TINY = 0x10000,
  MBJ_NO_RETURN = 0x20000,
  MBJ_LEAF = 0x40000,
  MBJ_VIRTUAL_CALLS = 0x80000,        // contains, or may make, virtual or interface calls
};

// Allocates and zeroes the summary's three code-offset sets and its argument-slot set as one
// block of 3 * ceil((code length + 1) / 64) + ceil(argument slots / 64) words from the work pool
// of the compile context's inliner record.
void initialize_misinfo(minfo *mi, MIsinfoT *mis);

// Fills the summary of mis->mb. 0 when the summary is complete, 1 when the method cannot be
// scanned (for some causes the method is also marked not inlinable). ee is handed to the
// code-lock callbacks.
int prescan_bytecode(minfo *mi, MIsinfoT *mis, void *ee);

// Reachability over the bytecode: leaders, reached leaders and instruction starts (sets of `nbits`
// = code length + 1 bits), with a scratch set of pushed offsets and a work stack of nbits u32
// entries. 0, or 1 when the code is malformed (a handler, branch target or fall-through outside
// the code, an opcode without a length).
int analyze_reachable_bb(MethodBlock *mb, uint32_t nbits, uint64_t *leaders, uint64_t *reached,
                         uint64_t *insns, uint64_t *pushed, uint32_t *stack);

// Store the field block (class block) of constant-pool entry `index` in the code attribute's ref
// field unless the attribute is marked unresolved; a class index below 1 stands for
// java/lang/String.
void set_resolved_fbinfo(void *ignored, cattr *ca, uint64_t *cp, int index);
void set_resolved_cbinfo(void *ignored, cattr *ca, uint64_t *cp, int index);
