#include "exec_util.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include "ppcrt.h"
#include "runtime/toc_access.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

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
  Built b = build_code_at(arena.words + arena_used, fn, blr_word, flags);
  arena_used += b.nwords + 1;
  return b;
}

Built build_code_at(void *at, const EmitFn &fn, uint32_t blr_word, uint32_t flags) {
  uint32_t *start = static_cast<uint32_t *>(at);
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

void *map_fixed(uint64_t address, size_t bytes) {
  void *p = mmap(reinterpret_cast<void *>(address), bytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != reinterpret_cast<void *>(address)) {  // an emulator may take the address as a hint
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

Built build_framed(const EmitFn &body, int frame_bytes, uint32_t blr_word, uint32_t flags,
                   void *at, const EmitFn *after) {
  const int f = frame_bytes;
  EmitFn framed = [&](EmitContextT *c) {
    emit_move_gr_LR(c, 0);
    emit_move_memd_gr(c, 1, 16, 0, 0);
    emit_move_memdu_gr(c, 1, -f, 1, 0);
    const int saved[] = {14, 15, 16, 31};
    for (int i = 0; i < 4; i++) emit_move_memd_gr(c, 1, f - 8 * (i + 1), saved[i], 0);
    emit_move_gr_gr(c, 16, 7);
    emit_move_gr_gr(c, 31, 8);
    body(c);
    for (int i = 0; i < 4; i++) emit_move_gr_memd(c, saved[i], 1, f - 8 * (i + 1), 0);
    emit_add_gr_i4(c, 1, 1, f, 0);
    emit_move_gr_memd(c, 0, 1, 16, 0);
    emit_move_LR_gr(c, 0);
    if (after) {
      emit_word(c, blr_word, 1);
      (*after)(c);
    }
  };
  return at ? build_code_at(at, framed, blr_word, flags) : build_code(framed, blr_word, flags);
}
