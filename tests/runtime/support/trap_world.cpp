// The trap tests' fixtures: assembly helpers and the emission stage that installs them.
#include "trap_world.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "compiled_world.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "host/recovery.h"
#include "host/registry.h"
#include "minfo.h"
#include "ppcrt.h"
#include "runtime/vm_entries.h"
#include "vm/invoke.h"
#include "vm/vamo_callbacks.h"

namespace traps {
using namespace words;

// The length is five words whatever the value, so code offsets do not depend on addresses. For
// 0x123456789abcdef0 the immediates are 0x1234, 0x5678, 0x9abc and 0xdef0; the sign bits lis may
// set are shifted out.
void Asm::load64(int rd, uint64_t v) {
  const auto r = static_cast<uint32_t>(rd);
  op(lis(r, static_cast<int16_t>(v >> 48)));
  op(ori(r, r, (v >> 32) & 0xffff));
  op(sldi32(r, r));
  op(oris(r, r, (v >> 16) & 0xffff));
  op(ori(r, r, v & 0xffff));
}

// An index is returned because the vector may move its words as it grows. The distance in link is
// a placeholder; aim keeps only its link bit.
size_t Asm::forward(uint32_t link) {
  op(link);
  return w.size() - 1;
}

// Rebuilds the word as an unconditional branch, so only b and bl can be aimed. A branch at index 2
// aimed at base + 40 gets distance 32.
void Asm::aim(size_t at, uint64_t target) {
  const int64_t distance = static_cast<int64_t>(target - (base + 4 * at));
  w[at] = (w[at] & 1) | b(static_cast<int32_t>(distance));
}

// The old r15 is stored before r15 takes over the caller's r1. The frame size is read here, so a
// test that changes it must do so before this call.
void Asm::prologue() {
  op(mflr(0));
  op(std_(0, -16, 1));
  op(std_(15, -8, 1));
  op(mr(15, 1));
  op(addi(1, 1, -static_cast<int32_t>(frame)));
  op(td(1, 14, 1));
}

// Works from r15 alone, so the body must keep r15 but may leave r1 anywhere.
void Asm::epilogue() {
  op(ld(0, -16, 15));
  op(mtlr(0));
  op(mr(1, 15));
  op(ld(15, -8, 1));
  op(kBlr);
}

// Floating-point slots go by register number from the lowest one in the mask, so gaps stay empty,
// while general registers are packed behind them. With f29, f31, r20 and r25 the offsets are 0,
// 16, 24 and 32 from save_offset.
void Asm::save(uint32_t gprs, uint32_t fprs) {
  gpr_mask = gprs;
  fpr_mask = fprs;
  const int f_low = fprs ? __builtin_ctz(fprs) : 32;
  for (int k = f_low; k < 32; k++)
    if (fprs & (1u << k)) op(stfd(k, static_cast<int32_t>(save_offset) + 8 * (k - f_low), 1));
  int slot = 32 - f_low;
  for (int k = 18; k < 32; k++)
    if (gprs & (1u << k)) op(std_(k, static_cast<int32_t>(save_offset) + 8 * slot++, 1));
}

// Uses the masks left by save and the same r1-relative slots, so it must follow save at the same
// r1.
void Asm::restore() {
  const int f_low = fpr_mask ? __builtin_ctz(fpr_mask) : 32;
  for (int k = f_low; k < 32; k++)
    if (fpr_mask & (1u << k)) op(lfd(k, static_cast<int32_t>(save_offset) + 8 * (k - f_low), 1));
  int slot = 32 - f_low;
  for (int k = 18; k < 32; k++)
    if (gpr_mask & (1u << k)) op(ld(k, static_cast<int32_t>(save_offset) + 8 * slot++, 1));
}

uint64_t Asm::call(const MethodBlock *mb) {
  // Overwrites r0, r12 and CTR; the arguments must already be in place. The address returned is
  // that of the bctrl itself, 4 bytes before the return address.
  load64(12, reinterpret_cast<uint64_t>(mb));
  op(ld(0, 0x88, 12));
  op(mtctr(0));
  const uint64_t at = here();
  op(kBctrl);
  return at;
}

namespace {

// Guards builders, which install writes and the emission stage reads.
std::mutex lock;
std::map<MethodBlock *, Builder> builders;
int (*next_stage)(minfo *) = nullptr;
int used = 0;

// The catch-frame record: its word at 8 leads to the try-region table, which the slots follow.
void *catch_record(const Asm &a) {
  if (a.try_regions.empty()) return nullptr;
  int32_t slots = 0;
  // Slots are indexed by region id, so the highest id sets their number: ids 0 and 3 give four
  // slots, of which 1 and 2 may stay empty.
  for (const RegionEntryT &r : a.try_regions) slots = std::max(slots, r.id + 1);
  const size_t n = a.try_regions.size();
  // One zeroed block holds the header, the n region entries and the slots right behind them.
  auto *table = static_cast<TryRegionTable *>(
      calloc(1, sizeof(TryRegionTable) + sizeof(RegionEntryT) * n + sizeof(CatchFrameT) * size_t(slots)));
  table->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; i++) table->entry[i] = a.try_regions[i];
  auto *frames = reinterpret_cast<CatchFrameT *>(&table->entry[n]);
  for (int32_t id = 0; id < slots; id++) {
    std::vector<CatchRecordT> entries;
    // Handlers keep the order in which the test added them; one whose try_id has no slot is left
    // out.
    for (const Handler &h : a.handlers)
      if (h.try_id == id)
        entries.push_back(CatchRecordT{h.depth, h.handler, reinterpret_cast<uint64_t>(h.cp), h.index,
                                       h.needs_object, 0});
    frames[id].count = static_cast<int32_t>(entries.size());
    if (!entries.empty()) {
      frames[id].records = static_cast<CatchRecordT *>(calloc(entries.size(), sizeof(CatchRecordT)));
      memcpy(frames[id].records, entries.data(), entries.size() * sizeof(CatchRecordT));
    }
  }
  auto *record = static_cast<ehandler_entry *>(calloc(1, sizeof(ehandler_entry)));
  record->pointer = reinterpret_cast<uint64_t>(table);
  return record;
}

SyncDepthRegionTable *sync_table(const Asm &a) {
  if (a.sync_regions.empty()) return nullptr;
  const size_t n = a.sync_regions.size();
  auto *t = static_cast<SyncDepthRegionTable *>(calloc(1, sizeof(SyncDepthRegionTable) + sizeof(RegionEntryT) * n));
  t->count = static_cast<uint32_t>(n);
  for (size_t i = 0; i < n; i++) t->entry[i] = a.sync_regions[i];
  return t;
}

// Methods without a registered builder go on to the stage this one displaced. For the others it
// returns 0 once code and record are in place and 1 on failure.
int emit_trap_fixture(minfo *mi) {
  Builder build;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto it = builders.find(mi->mb);
    if (it == builders.end()) return next_stage(mi);
    // The builder is copied so that it can run after the lock is released.
    build = it->second;
  }
  constexpr size_t kBytes = 8192;
  void *body = nullptr;
  if (!jit_code_mem_alloc(&body, mi, kBytes)) return 1;
  Asm a;
  // Builders compute branch distances and region bounds from absolute addresses, so the final
  // memory must exist before they run.
  a.base = reinterpret_cast<uint64_t>(body);
  build(a, mi->mb);
  if (a.w.size() * 4 > kBytes) return 1;
  memcpy(body, a.w.data(), a.w.size() * 4);
  ppcrt::code_flush(body, a.w.size() * 4);
  CompiledCodeInfoT *rec = jit_current_chain_record();
  rec->code_start = body;
  rec->code_end = reinterpret_cast<void *>(a.method_end ? a.method_end : a.here());
  rec->entry = body;
  rec->invoker = jit_invokerForCompiledMethod();
  rec->frame_word0 = a.frame;
  rec->frame_word1 = a.save_offset;
  rec->gpr_mask = a.gpr_mask;
  rec->fpr_mask = a.fpr_mask;
  rec->n_gpr = static_cast<uint8_t>(__builtin_popcount(a.gpr_mask));
  // Counts from the lowest saved register through f31, gaps included, to match the slots of save:
  // f29 and f31 give 3.
  rec->n_fpr = static_cast<uint8_t>(a.fpr_mask ? 32 - __builtin_ctz(a.fpr_mask) : 0);
  rec->code_flags = a.code_flags;
  if (void *record = catch_record(a)) {
    mi->ehandler = static_cast<ehandler_entry *>(record);
    mi->n_ehandler = 1;
  }
  mi->cc_info->sync_depth = sync_table(a);
  return 0;
}

}  // namespace

bool boot() {
  static int state = 0;
  if (state == 0) {
    // Failure is noted before the attempt, so a failed boot is not tried again and later calls
    // return false.
    state = 2;
    if (rt::boot()) {
      // The displaced stage is kept first, because the fixture stage hands other methods to it.
      next_stage = jit_compile_stages.emitCodeDriver;
      jit_compile_stages.emitCodeDriver = emit_trap_fixture;
      state = 1;
    }
  }
  return state == 1;
}

MethodBlock *fresh_method(ExecEnv *ee) {
  // The number advances on every call, so each call asks for a new name: k0, k1 and so on.
  char name[16];
  snprintf(name, sizeof name, "k%d", used++);
  return rt::find_method(ee, "Traps", name, "(II)I");
}

bool install(ExecEnv *ee, MethodBlock *mb, const Builder &build) {
  {
    // The builder must be registered before compilation reaches the emission stage, and the lock
    // released, since that stage takes it too.
    std::lock_guard<std::mutex> hold(lock);
    builders[mb] = build;
  }
  return mb && rt::compile(ee, mb);
}

bool call(ExecEnv *ee, MethodBlock *mb, int a, int b) {
  rt::Call r = rt::invoke(ee, mb, {slot_int(a), slot_int(b)});
  // The int result is dropped, and a pending exception stays in ee for the test to inspect.
  return r.ok && !ee->pending_exception;
}

}  // namespace traps
