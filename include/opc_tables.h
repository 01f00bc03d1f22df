// The property word of every opcode (opc_info_quadruple) and the opcodes of the basic operations
// per operand type (opc_table_type). jit_quadruple_initialize fills both once at start-up, before
// the first compilation; afterwards every compiling thread reads them without locks. The quadruple
// passes classify operations only through these bits, so the words are fixed.
#pragma once

#include <cstdint>

#include "opcodes.h"

// Bits of opc_info_quadruple.
enum : uint32_t {
  OPI_COPY = 0x1,             // the result is a plain copy of the one source
  OPI_KNOWN_VALUE = 0x2,      // constants and int/long/float/double loads, stores and moves
  OPI_CONST_SOURCE = 0x4,     // may take constant sources
  OPI_WRITES_MEMORY = 0x8,    // array, field and static stores, invocations, memory stores
  OPI_LEAVES_METHOD = 0x10,   // returns and throws
  OPI_TRANSFER = 0x20,        // transfers control (ends a block)
  OPI_ARG_COPY = 0x40,        // outgoing-argument copies
  OPI_DEREFERENCE = 0x80,     // dereferences an object or array reference (implied null check)
  OPI_READS_MEMORY = 0x100,   // reads memory
  OPI_REGISTER_OP = 0x200,    // register operations
  OPI_CALL = 0x400,           // calls out of line
  OPI_FIELD_LOAD = 0x800,
  OPI_FIELD_STORE = 0x1000,
  OPI_STATIC_LOAD = 0x2000,
  OPI_STATIC_STORE = 0x4000,
  OPI_EXPRESSION = 0x8000,    // computes its result from its sources
  OPI_LOCAL_COPY = 0x10000,   // the five *LOCALCOPY opcodes
  OPI_ARRAY_LOAD = 0x20000,
  OPI_ARRAY_STORE = 0x40000,
  OPI_BOUNDARY_COPY = 0x80000,     // prologue, epilogue, return-value copies, jsr
  OPI_INT_LOCAL_COPY = 0x400000,   // int, long and reference local copies
  OPI_MONITOR = 0x800000,          // monitor operations
};

extern uint32_t opc_info_quadruple[OPC_COUNT];

// One row per operand type (the type nibble of an operand kind, 0 to 8).
struct opc_type_row {
  uint8_t move;
  uint8_t field_load;
  uint8_t field_store;
  uint8_t static_load;
  uint8_t static_store;
  uint8_t constant;
  uint8_t array_load;
  uint8_t array_store;
  uint16_t kind;  // the operand kind of the type with no form part (type << 4)
  uint8_t wide;   // nonzero: a value takes two consecutive variable numbers (0 in every row)
};
static_assert(sizeof(opc_type_row) == 12);
constexpr int OPC_TYPE_ROWS = 9;
extern opc_type_row opc_table_type[OPC_TYPE_ROWS];

// Fills opc_info_quadruple and opc_table_type; a second call gives the same tables.
void jit_quadruple_initialize();
