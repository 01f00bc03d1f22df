// The one reader of live bytecode. The host rewrites field-access and invocation instructions
// (getfield .. invokestatic, 0xb4-0xb8) in place into their quick forms while other threads run
// them, and marks an instruction it is rewriting with opcode 0xfe ("software"). Every front-end
// reader of raw bytecode takes its instructions through jit_read_bytecode:
//   - one 4-byte read when at least 4 bytes of code remain (else only the bytes that remain);
//   - on a multiprocessor, an instruction of 0xb4-0xb8 whose three bytes cross a 32-byte boundary
//     is read again while holding the host's code lock;
//   - while the opcode is 0xfe, the reader yields with sleep(0) and reads again.
#pragma once

#include <cstdint>

// An instruction as read: its opcode and the three bytes after it (0 beyond the code).
struct bc_word {
  uint8_t b[4];
  unsigned op() const { return b[0]; }
};

// Reads the instruction at pc of code of `code_length` bytes. ee is the compiling thread's
// execution environment, handed to the code-lock callbacks.
bc_word jit_read_bytecode(const uint8_t *code, uint32_t pc, uint32_t code_length, void *ee);

// True when the three bytes of an instruction at `address` lie across a 32-byte boundary.
inline bool bc_straddles_32(const uint8_t *address) {
  return (reinterpret_cast<uintptr_t>(address) & 31) >= 30;
}
