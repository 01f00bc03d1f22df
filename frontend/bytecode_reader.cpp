// Reading live bytecode that the host may be rewriting in place.
#include "frontend/bytecode_reader.h"

#include <unistd.h>

#include <cstring>

#include "frontend/bytecode_tables.h"
#include "host/vamo.h"

namespace {

bc_word snapshot(const uint8_t *code, uint32_t pc, uint32_t code_length) {
  bc_word w = {{0, 0, 0, 0}};
  uint32_t remaining = code_length - pc;
  // One access for the opcode and its operand bytes, so that a rewrite in progress is seen whole
  // or not at all (except across the 32-byte boundary, handled by the caller).
  if (remaining >= 4) std::memcpy(w.b, code + pc, 4);
  else std::memcpy(w.b, code + pc, remaining);
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  return w;
}

bool rewritten_in_place(unsigned op) { return op >= opc_getfield && op <= opc_invokestatic; }

}  // namespace

bc_word jit_read_bytecode(const uint8_t *code, uint32_t pc, uint32_t code_length, void *ee) {
  for (;;) {
    bc_word w = snapshot(code, pc, code_length);
    if (rewritten_in_place(w.op()) && vamo_processor_num > 1 && bc_straddles_32(code + pc) &&
        vamo_globalMonitorEnter && vamo_globalMonitorExit) {
      vamo_globalMonitorEnter(ee, vamo_code_lock, 1);
      w = snapshot(code, pc, code_length);
      vamo_globalMonitorExit(ee, vamo_code_lock);
    }
    if (w.op() != opc_software) return w;
    sleep(0);
  }
}
