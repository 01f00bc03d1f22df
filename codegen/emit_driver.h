// The emission driver: register allocation, then the same emitters run twice over a method, a
// sizing pass that only counts words and an emitting pass that writes them into code memory of
// exactly the counted size, then the result fields of the thread's compilation record.
//
// Method code layout in code memory, from the lowest address:
//   [0xdeadbeef] [data table]      constants of the method's encoders (absent when there are none)
//   20 x 0xfeedface                the patch area, rewritten by the code patchers
//   prologue                       its first word is the method's entry
//   blocks                         depth-first order, then the blocks of each jsr subroutine
//   monitor slow paths, type-check stubs, branch trampolines, unresolved-site stubs, invoke
//   back-patch stubs, the polling call
//   trailer                        0xcccccccc, the method block's address, the address of the
//                                  method's committed-code record (high words first)
// The code range runs from the first word to the end of the trailer; the memory beyond it goes
// back to the code-memory allocator.
#pragma once
#include <cstdint>

#include "emit_context.h"

struct minfo;

// 0 when the method's code is ready to install (the thread's chain record holds the results), 1
// when the attempt fails.
int emitCodeDriver(minfo *mi);

// One pass: 1 sizing (`*code` holds 0 on entry; nothing is written), 2 emitting (`*code` holds the
// start address on entry and the end address on return; at most `allowed` bytes are written, and
// the block ranges receive each block's code range). Returns the bytes emitted (4 x nwords), or
// -1 on failure.
int64_t emitCodePass(EmitContextT *ctx, minfo *mi, int pass, uint64_t *code, uint64_t allowed,
                     ShrinkWrapEntry *ranges);

// The emitting pass needed more than the allowed bytes: the words beyond them were counted, not
// written. The handler reports "Code buffer is not enough at %s/%s. Allocated=%x, Needed=%x\n" and
// ends the process with status -1; should a replacement return, the pass fails instead.
using CodeBufferOverflowFn = void (*)(EmitContextT *ctx, uint64_t allocated, uint64_t needed);
extern CodeBufferOverflowFn code_buffer_overflow;
void code_buffer_overflow_exit(EmitContextT *ctx, uint64_t allocated, uint64_t needed);

// The invariants every pass keeps, checked as it runs: outside a scheduling window code_ptr -
// code_start = 4 x nwords, and in the emitting pass no quadruple takes more words than it took in
// the sizing pass. A broken invariant is a fault of the code generator that would write past the
// code buffer: it is reported ("Emission invariant broken at %s/%s: %s\n") and the process ends.
struct EmitPassChecks {
  uint32_t n_bb;
  uint32_t **sized;  // per block id: the words of each of its quadruples in the sizing pass
};
void emit_check_position(EmitContextT *ctx, const char *where);
void emit_check_quad_words(EmitContextT *ctx, uint32_t block, uint32_t index, uint32_t words);
[[noreturn]] void emit_invariant_broken(EmitContextT *ctx, const char *what);

// The shrink-wrap edge compensation records built after the sizing pass (numbered from 1; each
// target block holds the index of its first record). Null when shrink-wrapping made none.
EdgeCompRecordT *build_sw_edges(minfo *mi);
