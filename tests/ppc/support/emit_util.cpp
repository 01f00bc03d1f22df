/*
 * Runs encoder callbacks against a fresh one-off context and turns assembler text into the words
 * to compare with. The emitting and sizing entry points all end in run_at, which sets flags and
 * pass before the callback and harvests counts, error and words after it.
 */
#include "emit_util.h"

#include <gtest/gtest.h>

#include <cstdio>

static Emitted run_at(uint32_t *buffer, uint32_t capacity, const EmitFn &fn, uint32_t flags,
                      int16_t pass) {
  Emitted e;
  EmitContextT &c = e.ctx;
  emit_context_init_oneoff(&c, buffer, nullptr);
  c.flags = flags;
  if (pass == EMIT_PASS_SIZING) {
    c.pass = EMIT_PASS_SIZING;
    c.code_ptr = c.code_start = 0;
  }
  fn(&c);
  e.nwords = c.nwords;
  e.error = c.error;
  // The copy stops at capacity while nwords keeps the full count, so 300 words against 256 yields
  // 256 entries.
  if (pass == EMIT_PASS_EMITTING)
    e.words.assign(buffer, buffer + (c.nwords < capacity ? c.nwords : capacity));
  return e;
}

// The scratch buffer is shared between calls: words are copied out, but pointers left in ctx see
// the next run's output.
static Emitted run(const EmitFn &fn, uint32_t flags, int16_t pass) {
  static uint32_t buffer[256];
  return run_at(buffer, 256, fn, flags, pass);
}

Emitted emit_words_at(void *buffer, uint32_t capacity, const EmitFn &fn, uint32_t flags) {
  return run_at(static_cast<uint32_t *>(buffer), capacity, fn, flags, EMIT_PASS_EMITTING);
}

Emitted emit_words(const EmitFn &fn, uint32_t flags) { return run(fn, flags, EMIT_PASS_EMITTING); }
Emitted size_words(const EmitFn &fn, uint32_t flags) { return run(fn, flags, EMIT_PASS_SIZING); }

std::vector<uint32_t> oracle_words(const AsmOracleEntry *table, int count, const std::string &lines) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  while (pos <= lines.size()) {
    size_t bar = lines.find('|', pos);
    std::string part = lines.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
    size_t b = part.find_first_not_of(' '), e = part.find_last_not_of(' ');
    part = b == std::string::npos ? "" : part.substr(b, e - b + 1);
    if (!part.empty()) {
      int i = 0;
      while (i < count && part != table[i].text) i++;
      // A missing line is a non-fatal failure and adds no words, so the result comes back shorter,
      // possibly empty.
      if (i == count) ADD_FAILURE() << "no oracle line \"" << part << "\"";
      else out.insert(out.end(), table[i].words, table[i].words + table[i].count);
    }
    if (bar == std::string::npos) break;
    pos = bar + 1;
  }
  return out;
}

std::string hex_words(const std::vector<uint32_t> &w) {
  std::string s;
  char buf[16];
  for (uint32_t x : w) {
    snprintf(buf, sizeof buf, "%08x ", x);
    s += buf;
  }
  return s;
}
