// Helpers of the execution tests: emit code under test into an executable arena, close it with blr,
// and call it through a function descriptor whose TOC is the library's (__returnToc), so that r2
// reaches the TOC immediate pool as it does in compiled code.
//
// With PPC_SCHEDULE=<n> in the environment (a VAMO_PROCESSOR_TYPE number) every build is emitted
// as a scheduled method is: the window open, the list scheduler and the model of that processor
// type placing the words. The test then runs the scheduled code; build_code checks that every word
// handed to the scheduler is in the code once, and that the code has the unscheduled word count.
#pragma once
#include <cstddef>
#include <cstdint>

#include "emit_util.h"

struct w_pool_ctrl;

struct Built {
  void *entry = nullptr;
  uint32_t nwords = 0;  // words of the code under test (blr excluded)
  uint32_t error = 0;   // the emission context's error word
};

// Emits `fn` (emitting pass of a one-off context with `flags`) followed by `blr_word` at the next
// free place of a process-wide executable arena, and flushes it. Code is never overwritten, so qemu
// never has to retranslate.
Built build_code(const EmitFn &fn, uint32_t blr_word, uint32_t flags = 0);

// The same, scheduled as a method of processor type `type` (a type code) is, whatever PPC_SCHEDULE
// says.
Built build_code_scheduled(const EmitFn &fn, uint32_t blr_word, int64_t type, uint32_t flags = 0);

// Calls code built above with up to six integer arguments in r3-r8; returns r3.
uint64_t call_built(const Built &b, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                    uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);

// The words emitted at b.entry.
std::vector<uint32_t> built_words(const Built &b);

// Maps `bytes` of read-write-execute memory exactly at `address`; null when the range is taken.
void *map_fixed(uint64_t address, size_t bytes);
// As build_code, at `at` (a buffer of the caller's, e.g. mapped at a chosen distance).
Built build_code_at(void *at, const EmitFn &fn, uint32_t blr_word, uint32_t flags = 0);

// Code in a frame of its own, called as a C function (a0, a1, a2, a3, ee, out): saves LR, pushes a
// frame of `frame_bytes`, keeps r14-r16 and r31 at its top, sets r16 = ee and r31 = out, runs
// `body`, restores and returns r3. Bytes 0 up to frame_bytes - FRAME_SAVED of the frame are the
// body's; an odd multiple of 8 leaves r1 off 16-byte alignment by 8 inside the body. The code goes
// to the arena, or to `at`; `after`, when given, is emitted after the return (out-of-line code).
constexpr int FRAME_SAVED = 32;
Built build_framed(const EmitFn &body, int frame_bytes, uint32_t blr_word, uint32_t flags = 0,
                   void *at = nullptr, const EmitFn *after = nullptr);

// The processor type build_code schedules for (0: it does not schedule).
int64_t scheduled_type();

// A work pool of one chunk of `size` bytes, for tests without the memory manager.
w_pool_ctrl *test_work_pool(uint64_t size = 1 << 16);
