/*
 * Records pass from the context's current buffer into fake_sched, and closing the window writes
 * their words to the address given at opening. All contexts share one static state, so attaching a
 * second context clears the first one's.
 */
#include "fake_scheduler.h"

#include <cstring>

FakeScheduler fake_sched;
static cs_struct fake_state;

static int fake_model(EmitContextT *, uint32_t key, void *result, int size) {
  fake_sched.keys.push_back(key);
  if (size != sizeof(execute_info)) return 0;
  *static_cast<execute_info *>(result) = execute_info{3, 1};
  return 1;
}

void fake_sched_reset(EmitContextT *ctx) {
  fake_sched = FakeScheduler{};
  get_execute_info = fake_model;
  cs_method_initialize(ctx);
}

int cs_method_initialize(EmitContextT *ctx) {
  std::memset(&fake_state, 0, sizeof fake_state);
  fake_state.current = &fake_state.pool[0];
  ctx->cs = &fake_state;
  return 0;
}

void cs_method_finalize(EmitContextT *) {}

int cs_bb_initialize(EmitContextT *ctx, uint64_t code_addr) {
  fake_sched.opened_at.push_back(code_addr);
  ctx->cs->out = code_addr;
  return 1;
}

uint64_t cs_bb_finalize(EmitContextT *ctx) {
  fake_sched.finalized++;
  // The flushed index outlives the window: after three records are written, a later close starts
  // at index 3 and repeats none.
  for (; fake_sched.flushed < fake_sched.records.size(); fake_sched.flushed++) {
    const inst_buf &r = fake_sched.records[fake_sched.flushed];
    for (int i = 0; i < r.nwords; i++) {
      *reinterpret_cast<uint32_t *>(ctx->cs->out) = r.words[i];
      ctx->cs->out += 4;
    }
  }
  return ctx->cs->out;
}

void insert_inst(EmitContextT *ctx) {
  fake_sched.records.push_back(*ctx->cs->current);
  // The same buffer serves the next instruction, so it is zeroed only after the copy is stored.
  std::memset(ctx->cs->current, 0, sizeof(inst_buf));
}
