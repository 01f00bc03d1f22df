// The register allocator's word of an operand: bytes 4 to 7 of an operand slot (opnd.alloc_word) or
// of an operand-list node. The allocator clears it when it first meets the operand and leaves in it
// what the emitters read:
//   byte 4  allocFlags   OPND_SPILLED (0x01): spill access, a reload before a source use or a store
//                        after a destination's definition; OPND_RELOAD_REG_FIXED (0x02): a later
//                        use relies on the value staying in machReg, so the reload goes exactly
//                        there; OPND_RECORD_FORM (0x04): on a destination, emit the record form (it
//                        sets CR0 from the 64-bit result), on a compare's operand, the compare is
//                        proved by that record form; OPND_RESULT_REG (0x08): the value arrives in
//                        the call result register r3 or f1
//   byte 5  defDelay     while the allocator scans: a destination is defined that many points after
//                        its quadruple (0-2); afterwards machReg, the physical register
//   byte 6  allocFlags2  0x01 and 0x02 for the variable one above a long operand's register
//   byte 7  useExtend    a source stays live one point after its quadruple (0 or 1)
// A spilled operand holds machReg only briefly: a source from the point before its quadruple to
// the point after it (with useExtend), a destination for the five points after its definition.
// An emitter that needs a spilled source later than that must reload it.
#pragma once
#include <cstdint>
#include <cstring>

#include "emit_operand.h"  // OPND_SPILLED, OPND_RELOAD_REG_FIXED

enum : uint8_t {
  OPND_RECORD_FORM = 0x04,
  OPND_RESULT_REG = 0x08,
};

// `operand` is an operand slot (struct opnd) or an operand-list node: both keep the word at byte 4.
inline uint8_t *alloc_bytes(void *operand) { return static_cast<uint8_t *>(operand) + 4; }
inline const uint8_t *alloc_bytes(const void *operand) {
  return static_cast<const uint8_t *>(operand) + 4;
}
inline uint8_t &allocFlags(void *operand) { return alloc_bytes(operand)[0]; }
inline uint8_t &defDelay(void *operand) { return alloc_bytes(operand)[1]; }
inline uint8_t &machReg(void *operand) { return alloc_bytes(operand)[1]; }
inline uint8_t &allocFlags2(void *operand) { return alloc_bytes(operand)[2]; }
inline uint8_t &useExtend(void *operand) { return alloc_bytes(operand)[3]; }
inline uint8_t allocFlags(const void *operand) { return alloc_bytes(operand)[0]; }
inline uint8_t machReg(const void *operand) { return alloc_bytes(operand)[1]; }
inline uint8_t allocFlags2(const void *operand) { return alloc_bytes(operand)[2]; }
inline uint8_t useExtend(const void *operand) { return alloc_bytes(operand)[3]; }
inline void clearAllocWord(void *operand) { memset(alloc_bytes(operand), 0, 4); }
