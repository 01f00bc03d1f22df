// A recording stand-in for the list scheduler and the processor model, linked into the protocol
// test instead of the library's list scheduler: it keeps every instruction record it is handed, and
// writes the records' words out in arrival order when the window closes.
#pragma once
#include <cstdint>
#include <vector>

#include "bbattr.h"
#include "ppc/emit_protocol.h"

struct FakeScheduler {
  std::vector<inst_buf> records;    // every record handed to insert_inst
  std::vector<uint32_t> keys;       // every key the model was asked about
  std::vector<uint64_t> opened_at;  // code addresses given to cs_bb_initialize
  int finalized = 0;                // calls of cs_bb_finalize
  size_t flushed = 0;               // records already written out
};

extern FakeScheduler fake_sched;

// Starts a fresh recording, makes the recording model the selected one and attaches scheduler
// state to the context.
void fake_sched_reset(EmitContextT *ctx);

// A method compilation's context in the emitting pass (or the sizing pass), one block (id 0),
// with the recording scheduler attached and the window open unless asked otherwise.
struct MethodEmission {
  uint32_t code[256] = {};
  bbattr block{};
  bbattr *table[1] = {&block};
  EmitContextT c{};
  explicit MethodEmission(bool open = true, int16_t pass = EMIT_PASS_EMITTING) {
    emit_context_init_oneoff(&c, code, nullptr);
    c.pass = pass;
    if (pass == EMIT_PASS_SIZING) c.code_ptr = c.code_start = 0;
    c.mb = reinterpret_cast<MethodBlock *>(this);
    c.bbtable = table;
    c.cur_bb = 0;
    fake_sched_reset(&c);
    if (open && pass == EMIT_PASS_EMITTING) {
      c.flags |= EMIT_SCHED_OPEN;
      cs_bb_initialize(&c, c.code_ptr);
    }
  }
  uint64_t addr(int i) const { return reinterpret_cast<uint64_t>(&code[i]); }
};
