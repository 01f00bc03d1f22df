// Helpers of the encoder tests: run encoder calls in a one-off emission context (emitting or sizing
// pass) and look expected words up in an assembler oracle table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emit_context.h"
#include "host/vamo.h"

#ifndef ASM_ORACLE_ENTRY_DEFINED
#define ASM_ORACLE_ENTRY_DEFINED
struct AsmOracleEntry { const char *text; uint32_t words[4]; int count; };
#endif

using EmitFn = std::function<void(EmitContextT *)>;

// An encoder case checked against the assembler: its oracle lines, the context flags (with the
// test-only processor flags below) and the encoder calls.
struct OracleCase {
  const char *text;
  uint32_t flags;
  void (*emit)(EmitContextT *);
};
// Test-only case flags (never passed to the context): the processor type during the case.
constexpr uint32_t RW = 0x40000000, MP = 0x20000000, CASE_CPU = RW | MP;
constexpr int64_t CPU_CEDAR = 0xa0000008, CPU_MAPLE = 0xa000000c, CPU_ROWAN = 0xa000000e;
inline int64_t case_cpu(uint32_t flags) {
  return flags & RW ? CPU_ROWAN : flags & MP ? CPU_MAPLE : CPU_CEDAR;
}

// The processor type for the length of a scope.
struct ProcessorType {
  explicit ProcessorType(int64_t t) : saved(vamo_processor_type) { vamo_processor_type = t; }
  ~ProcessorType() { vamo_processor_type = saved; }
  int64_t saved;
};

struct Emitted {
  std::vector<uint32_t> words;  // what the emitting pass wrote (empty for the sizing pass)
  uint32_t nwords = 0;
  uint32_t error = 0;
  EmitContextT ctx{};           // the context after the calls
};

// Runs `fn` in the emitting pass of a one-off context writing into a scratch buffer.
Emitted emit_words(const EmitFn &fn, uint32_t flags = 0);
// Runs `fn` in the sizing pass of a one-off context (code_ptr counts from 0, nothing is written).
Emitted size_words(const EmitFn &fn, uint32_t flags = 0);
// Runs `fn` in the emitting pass of a one-off context writing at `buffer` (room for `capacity`
// words), for encoders whose words depend on where they are written.
Emitted emit_words_at(void *buffer, uint32_t capacity, const EmitFn &fn, uint32_t flags = 0);

// The words of oracle lines separated by '|' (each line's text exactly as in the list); fails the
// calling test when a line is missing.
std::vector<uint32_t> oracle_words(const AsmOracleEntry *table, int count, const std::string &lines);

// Words as text, for failure messages.
std::string hex_words(const std::vector<uint32_t> &w);
