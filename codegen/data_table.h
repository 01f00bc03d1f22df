// The method's data table: constant words placed in front of its code, shared by the quadruples
// that load the same constant. Slots are given out in the sizing pass (mapDatatableSlot, declared
// with the encoders' services in codegen_services.h); the emitting pass writes the table first and
// then hands out slot addresses (getDatatableSlot).
#pragma once
#include <cstdint>

#include "emit_context.h"

// The table while the method is emitted, in the compilation's main work pool; minfo.emit_data
// points at it.
struct DataTableT {
  uint16_t used;       // words in use
  uint16_t capacity;   // words allocated
  uint16_t hole;       // index of a free word left by an aligned slot, or DATA_TABLE_NO_HOLE
  uint32_t aligned;    // 1 when the table holds an 8-byte slot (it then starts 8-byte aligned)
  uint64_t address;    // code address of word 0 once emit_datatable has placed it, else 0
  uint32_t *words;
};

constexpr uint16_t DATA_TABLE_NO_HOLE = 0xffff;
constexpr uint32_t DATA_TABLE_FILLER = 0xdeadbeef;  // the hole and the alignment word
// Only slots starting at one of the first 64 words are searched for reuse.
constexpr int DATA_TABLE_REUSE_LIMIT = 63;

// Bytes the sizing pass reserves for the table: (used words + alignment word) * 4; 0 without one.
uint32_t getDatatableLength(EmitContextT *ctx);
// Writes the table at the code address (one filler word first when the table needs 8-byte
// alignment and the address is not so aligned); slot addresses are handed out from here on.
void emit_datatable(EmitContextT *ctx);
