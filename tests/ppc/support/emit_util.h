// Helpers of the encoder tests: run encoder calls in a one-off emission context (emitting or sizing
// pass) and look expected words up in an assembler oracle table.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emit_context.h"

#ifndef ASM_ORACLE_ENTRY_DEFINED
#define ASM_ORACLE_ENTRY_DEFINED
struct AsmOracleEntry { const char *text; uint32_t words[4]; int count; };
#endif

using EmitFn = std::function<void(EmitContextT *)>;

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

// The words of oracle lines separated by '|' (each line's text exactly as in the list); fails the
// calling test when a line is missing.
std::vector<uint32_t> oracle_words(const AsmOracleEntry *table, int count, const std::string &lines);

// Words as text, for failure messages.
std::string hex_words(const std::vector<uint32_t> &w);
