// Helpers of the execution tests: emit code under test into an executable arena, close it with blr,
// and call it through a function descriptor whose TOC is the library's (__returnToc), so that r2
// reaches the TOC immediate pool as it does in compiled code.
#pragma once
#include <cstdint>

#include "emit_util.h"

struct Built {
  void *entry = nullptr;
  uint32_t nwords = 0;  // words of the code under test (blr excluded)
  uint32_t error = 0;   // the emission context's error word
};

// Emits `fn` (emitting pass of a one-off context with `flags`) followed by `blr_word` at the next
// free place of a process-wide executable arena, and flushes it. Code is never overwritten, so qemu
// never has to retranslate.
Built build_code(const EmitFn &fn, uint32_t blr_word, uint32_t flags = 0);

// Calls code built above with up to six integer arguments in r3-r8; returns r3.
uint64_t call_built(const Built &b, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                    uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);

// The words emitted at b.entry.
std::vector<uint32_t> built_words(const Built &b);
