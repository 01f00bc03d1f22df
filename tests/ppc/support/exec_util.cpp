#include "exec_util.h"

#include <gtest/gtest.h>

#include "ppcrt.h"
#include "runtime/toc_access.h"

namespace {
ppcrt::CodeBuffer arena;
size_t arena_used;  // words
}  // namespace

Built build_code(const EmitFn &fn, uint32_t blr_word, uint32_t flags) {
  if (arena.words == nullptr) arena = ppcrt::code_alloc(1 << 20);
  if (arena_used + 4096 > arena.capacity) {  // start a fresh arena; old code stays mapped
    arena = ppcrt::code_alloc(1 << 20);
    arena_used = 0;
  }
  uint32_t *start = arena.words + arena_used;
  EmitContextT c;
  emit_context_init_oneoff(&c, start, nullptr);
  c.flags = flags;
  fn(&c);
  Built b;
  b.entry = start;
  b.nwords = c.nwords;
  b.error = c.error;
  start[c.nwords] = blr_word;
  ppcrt::code_flush(start, (c.nwords + 1) * 4);
  arena_used += c.nwords + 1;
  EXPECT_EQ(c.code_ptr - c.code_start, 4ull * c.nwords);
  return b;
}

uint64_t call_built(const Built &b, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                    uint64_t a4, uint64_t a5) {
  ppcrt::Descriptor d{reinterpret_cast<uint64_t>(b.entry), __returnToc(), 0};
  using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  void *p = &d;
  asm volatile("" : "+r"(p) : : "memory");
  return reinterpret_cast<Fn>(p)(a0, a1, a2, a3, a4, a5);
}

std::vector<uint32_t> built_words(const Built &b) {
  const uint32_t *w = static_cast<const uint32_t *>(b.entry);
  return std::vector<uint32_t>(w, w + b.nwords);
}
