// Decoding of the interpreter's profile trace: the area of bit fields that lies directly before a
// method's bytecode. Word k of the code (offsets 4k .. 4k+3) owns one field of w = 2^u bits; the
// fields are packed 8 / w to a byte, word 0's in the byte just before the code and later words'
// further back: word k's field is in the byte ((k << u) + 8) / 8 before code[0], at bit
// (k mod (8 / w)) * w. The host publishes u (vamo_mmiProfileTraceRegistryUnit, 0 to 3) and the
// history length H (vamo_mmiProfileTraceHistoryLength, 1 to 2^u).
//
// Branch fields hold a history of outcomes (1 = taken), newest at bit H - 1. A branch the host has
// not rewritten keeps a start marker as the lowest set bit. Switch fields count how often each
// case and the default were taken; a switch not yet rewritten shows whether it ran at all in the
// fields of its opcode's word and of the word after its default word. A zeroed area reads as
// "never executed".
#pragma once

#include <cstdint>

struct MethodBlock;

// The field of the code word holding `p` (p inside mb's code).
uint32_t mmi_trace_field(const MethodBlock *mb, const uint8_t *p);

// Outcomes recorded for the conditional branch at `branch`: the bits above the start marker.
void decodeMmiTrace_nonquick(const uint8_t *branch, const MethodBlock *mb, int32_t *set,
                             int32_t *clear);
// The same for a rewritten branch, whose H bits all count.
void decodeMmiTrace_quick(const uint8_t *branch, const MethodBlock *mb, int32_t *set,
                          int32_t *clear);

// Switch decoders (tableswitch, lookupswitch and their rewritten forms) for a switch at `sw` with
// n cases.
// Sum of the default field and the n case fields (lookupswitch: the match-word fields); the
// default field alone through *default_count.
uint32_t totalCountMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n,
                                   uint32_t *default_count);
// 0 for a switch not yet rewritten that never ran; else countMmiTrace_switch_core.
uint32_t countMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n);
// Non-zero fields among the default and the cases (lookupswitch: both fields of each pair).
uint32_t countMmiTrace_switch_core(const MethodBlock *mb, const uint8_t *sw, uint32_t n);
// 1 when the fields of the opcode's word and of the word after the default word are both zero.
int isnot_executed_none_quick_switch(const MethodBlock *mb, const uint8_t *sw);
// Per-case counts: counts[0] the default field (keys[0] = 0); counts[i] and keys[i] for case i
// (tableswitch: key low + i - 1; lookupswitch: the match field and the match value, with the
// offset field at counts[-i], so the caller gives n entries of room before counts). *nonzero and
// *total count the non-zero fields and their sum; *default_side sums the default field and the
// lookupswitch offset fields. A switch not yet rewritten that never ran sets *nonzero and *total
// to 0 and nothing else; so does any other opcode.
void decodeMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n, uint32_t *nonzero,
                           uint32_t *total, uint32_t *default_side, uint16_t *counts,
                           int32_t *keys);
void decodeMmiTrace_switch_core(const MethodBlock *mb, const uint8_t *sw, uint32_t n,
                                uint32_t *nonzero, uint32_t *total, uint32_t *default_side,
                                uint16_t *counts, int32_t *keys);
