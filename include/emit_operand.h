// The record in which an emitter receives one quadruple operand.
#pragma once
#include <cstdint>

struct opnd;

// Kind letters.
enum : char {
  EOP_NONE = 0,       // no operand (value -1)
  EOP_CONST = 'C',    // integer or address constant, value in the record
  EOP_FCONST = 'X',   // floating constant at a fixed address (value = the address)
  EOP_FTABLE = 'Y',   // floating constant for the data table (value = pointer to its bit pattern)
  EOP_REG = 'L',      // register operand: value = register number, slot = the operand slot
  EOP_MACHREG = 'R',  // a fixed machine register, its number as value
};

struct EmitOperandT {
  char kind;      // EOP_...
  char type;      // 'F' single, 'D' double for floating operands; the value's type otherwise
  int64_t value;
  opnd *slot;     // the quadruple's operand slot (register operands)
};

// The operand slot's allocator bytes as the emitters read them: the flag byte (bit 0x1 the value
// lives in its spill slot and is reloaded before use; bit 0x2 clear: the emitter may choose the
// register it is reloaded into) and the physical-register byte.
enum : uint8_t { OPND_SPILLED = 0x1, OPND_RELOAD_REG_FIXED = 0x2 };
