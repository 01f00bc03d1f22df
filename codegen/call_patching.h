// Changes of compiled code after its emission: every such write goes through patch_code, which
// writes one sequence through a one-off emission context within a word limit and flushes exactly
// the words written.
#pragma once
#include <cstdint>
#include <type_traits>

struct EmitContextT;
struct MethodBlock;

// Writes the sequence `write` emits at `at`, at most `max_words` words, through a one-off context
// (emitting pass, no method, outside any block, no TOC pool). The words are counted first: a
// sequence longer than the limit writes nothing and returns EMIT_ERR_PATCH_LIMIT; otherwise the
// words are written and flushed from the instruction cache (through jit_compile_stages.sync_buffer).
// Returns the context's error word (EMIT_OK: written).
uint32_t patch_code_words(uint64_t at, uint32_t max_words, void (*write)(EmitContextT *, void *),
                          void *arg);

template <class F>
uint32_t patch_code(uint64_t at, uint32_t max_words, F &&write) {
  using Fn = std::remove_reference_t<F>;
  return patch_code_words(
      at, max_words, [](EmitContextT *ctx, void *f) { (*static_cast<Fn *>(f))(ctx); },
      const_cast<void *>(static_cast<const void *>(&write)));
}

// The patch area in front of a method entry E: the redirect to a recompiled body at E - 80 (at
// most 7 words), the gate into the compile glue at E - 48 (at most 12 words).
constexpr int64_t kRedirectOffset = -80, kGateOffset = -48;
constexpr uint32_t kRedirectWords = 7, kGateWords = 12;

// The 12-word stub area of an unresolved call site (a flag-1 back-patch reservation), which the
// run-time forms of the direct-call emitters fill.
constexpr uint32_t kSiteStubWords = 12;

// Emitting pass: the regions of code placed after the body on behalf of a site (a stub, a
// guard's registration point) at `at`: the site's monitor depth when the method has monitors
// (unless NCOARSENLOCKS), the try region of the site's block when it has handlers (unless
// NNEWTRYREGIST).
void regist_stub_regions(EmitContextT *ctx, uint64_t at, int64_t sync_depth, int32_t block);
