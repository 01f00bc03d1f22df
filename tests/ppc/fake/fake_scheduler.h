// A recording stand-in for the list scheduler and the processor model, linked into the protocol
// test instead of the library's stand-ins: it keeps every instruction record it is handed, and
// writes the records' words out in arrival order when the window closes.
#pragma once
#include <cstdint>
#include <vector>

#include "ppc/emit_protocol.h"

struct FakeScheduler {
  std::vector<inst_buf> records;    // every record handed to insert_inst
  std::vector<uint32_t> keys;       // every key the model was asked about
  std::vector<uint64_t> opened_at;  // code addresses given to cs_bb_initialize
  int finalized = 0;                // calls of cs_bb_finalize
  size_t flushed = 0;               // records already written out
};

extern FakeScheduler fake_sched;

// Starts a fresh recording and attaches scheduler state to the context.
void fake_sched_reset(EmitContextT *ctx);
