// The inlined-frame maps: sites registered in the emitting pass of a compilation that records
// inlined frames, re-addressed when the scheduler places their instruction, and written as tables
// whose bytes, width and size are checked here and which the run time's lookup searches.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/inlined_frame_maps.h"
#include "cp2imf.h"
#include "host/memory.h"
#include "host/pipeline.h"
#include "host/registry.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/inlined_frames.h"
#include "support/fail_alloc.h"
#include "host/support/fake_vm.h"
#include "vmrecords.h"

namespace {

constexpr size_t kCodeBytes = 1 << 20;

// A method in its emitting pass: code memory, a compile context with its main pool and an
// inlined-frame table, the thread's compilation record, one quadruple being emitted.
struct Emission {
  minfo mi{};
  MethodBlock mb{};
  CompiledCodeInfoT rec{};
  sfs_entry sfs[4]{};
  cattr quad{};
  cattr *quads[1] = {&quad};
  bbattr block{};
  bbattr *blocks[1] = {&block};
  EmitContextT ctx{};
  uint32_t *code = nullptr;

  explicit Emission(uint32_t mi_flags = MI_SFS, int16_t pass = EMIT_PASS_EMITTING) {
    fake_vm_install();
    static bool memory = jit_init_memory_manager(4096) == 0;
    EXPECT_TRUE(memory);
    fa_reset();
    mi.flags = mi_flags;
    mi.wmem = jit_wmem_init(0);
    mi.mb = &mb;
    mb.name = "kernel";
    for (int k = 1; k < 4; k++) {
      sfs[k].method = &mb;
      sfs[k].parent = &sfs[k - 1];
    }
    mi.sfs = sfs;
    mi.n_sfs = 4;
    block.n_cattr = 1;
    block.cattr = quads;
    code = static_cast<uint32_t *>(mmap(nullptr, kCodeBytes, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    emit_context_init_oneoff(&ctx, code, nullptr);
    ctx.pass = pass;
    ctx.minfo = &mi;
    ctx.code_buf = reinterpret_cast<uint64_t>(code);
    ctx.bbtable = blocks;
    ctx.cur_bb = 0;
    ctx.cur_quad = 0;
    rec.cp2imf = rec.exc_cp2imf = reinterpret_cast<void *>(0xdead);
    fake_vm_ee()->cci_head = &rec;
  }
  ~Emission() {
    fake_vm_ee()->cci_head = nullptr;
    munmap(code, kCodeBytes);
  }
  uint64_t at(uint64_t offset) const { return ctx.code_buf + 4 * offset; }
  Cp2imfNodeT *site(uint64_t offset, void *frame, bool exc = false) {
    return register_inlined_method_frame(&ctx, frame, at(offset), exc ? &ctx.imf_exc_list : &ctx.imf_list);
  }
  // The committed-code record the run time would search the tables with.
  cc_info committed() const {
    cc_info r{};
    r.start = ctx.code_buf;
    return r;
  }
};

uint64_t offset_in(const Cp2imfInfoT *t, uint64_t i) {
  uint64_t v = 0;
  for (uint64_t k = 0; k < t->width; k++) v = v << 8 | t->offsets[i * t->width + k];
  return v;
}

struct WidthCase {
  uint64_t largest;
  uint64_t width;
};

TEST(InlinedFrameMaps, WidthFollowsTheLargestOffset) {
  const WidthCase cases[] = {{0, 1},     {255, 1},   {256, 2},        {65535, 2},
                             {65536, 4}, {100000, 4}, {16777215, 4}, {16777216, 4}};
  for (const WidthCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "largest offset " << c.largest);
    Emission e;
    e.site(0, nullptr);
    if (c.largest) e.site(c.largest, &e.sfs[1]);
    int before = fa_code_memory_requests();
    auto *t = static_cast<Cp2imfInfoT *>(create_cp2imf_info(&e.ctx, &e.mi));
    ASSERT_NE(t, nullptr);
    uint64_t n = c.largest ? 2 : 1;
    EXPECT_EQ(t->width, c.width);
    EXPECT_EQ(t->count, n);
    EXPECT_EQ(fa_code_memory_requests(), before + 1);
    EXPECT_EQ(fa_last_code_memory_size(), 24 + (8 + c.width) * n);
    EXPECT_EQ(e.rec.cp2imf, t);
    EXPECT_EQ(e.ctx.error, 0u);
  }
}

TEST(InlinedFrameMaps, TableLayoutInRegistrationOrder) {
  Emission e;
  const uint64_t offsets[] = {3, 40, 41, 300, 1000};
  void *frames[] = {nullptr, &e.sfs[1], &e.sfs[3], nullptr, &e.sfs[2]};
  for (int i = 0; i < 5; i++) e.site(offsets[i], frames[i]);
  auto *t = static_cast<Cp2imfInfoT *>(create_cp2imf_info(&e.ctx, &e.mi));
  ASSERT_NE(t, nullptr);
  auto *bytes = reinterpret_cast<const uint8_t *>(t);
  uint64_t w0, w1, w2;
  memcpy(&w0, bytes, 8);
  memcpy(&w1, bytes + 8, 8);
  memcpy(&w2, bytes + 16, 8);
  EXPECT_EQ(w0, 2u);
  EXPECT_EQ(w1, 5u);
  EXPECT_EQ(w2, reinterpret_cast<uint64_t>(t) + 24 + 8 * 5);
  for (int i = 0; i < 5; i++) {
    void *f;
    memcpy(&f, bytes + 24 + 8 * i, 8);
    EXPECT_EQ(f, frames[i]) << i;
    // Big-endian low two bytes of each offset, right after the frame column.
    EXPECT_EQ(bytes[64 + 2 * i], uint8_t(offsets[i] >> 8)) << i;
    EXPECT_EQ(bytes[64 + 2 * i + 1], uint8_t(offsets[i])) << i;
  }
  EXPECT_EQ(cp2imf_sorted_lists, 0u);
  // The run time finds each site's frame at its exact pc.
  cc_info r = e.committed();
  for (int i = 0; i < 5; i++) EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(offsets[i])), frames[i]);
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(4)), nullptr);
}

TEST(InlinedFrameMaps, BothListsGoToTheirOwnFields) {
  Emission e;
  e.site(8, &e.sfs[1]);
  e.site(9, &e.sfs[2], true);
  e.site(12, nullptr, true);
  void *calls = create_cp2imf_info(&e.ctx, &e.mi);
  void *traps = create_exc_cp2imf_info(&e.ctx, &e.mi);
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(traps, nullptr);
  EXPECT_EQ(e.rec.cp2imf, calls);
  EXPECT_EQ(e.rec.exc_cp2imf, traps);
  EXPECT_EQ(static_cast<Cp2imfInfoT *>(calls)->count, 1u);
  EXPECT_EQ(static_cast<Cp2imfInfoT *>(traps)->count, 2u);
  cc_info r = e.committed();
  EXPECT_EQ(search_inlined_method_frame_info(traps, &r, e.at(9)), &e.sfs[2]);
  EXPECT_EQ(search_inlined_method_frame_info(calls, &r, e.at(9)), nullptr);
}

TEST(InlinedFrameMaps, NoSitesWithoutInlinedFramesOrWhileSizing) {
  struct Case {
    uint32_t flags;
    int16_t pass;
  };
  for (Case c : {Case{0, EMIT_PASS_EMITTING}, Case{MI_SFS, EMIT_PASS_SIZING}}) {
    Emission e(c.flags, c.pass);
    EXPECT_EQ(e.site(5, &e.sfs[1]), nullptr);
    EXPECT_EQ(e.site(6, nullptr, true), nullptr);
    emit_arithmetic_check(&e.ctx, 2, 1, 5);
    EXPECT_EQ(e.ctx.imf_list, nullptr);
    EXPECT_EQ(e.ctx.imf_exc_list, nullptr);
    int before = fa_code_memory_requests();
    EXPECT_EQ(create_cp2imf_info(&e.ctx, &e.mi), nullptr);
    EXPECT_EQ(create_exc_cp2imf_info(&e.ctx, &e.mi), nullptr);
    EXPECT_EQ(e.rec.cp2imf, nullptr);
    EXPECT_EQ(e.rec.exc_cp2imf, nullptr);
    EXPECT_EQ(fa_code_memory_requests(), before);  // nothing allocated
    EXPECT_EQ(e.ctx.error, 0u);
  }
}

// The divide check registers its trap through the real registration: an exception site at the trap
// word's address.
TEST(InlinedFrameMaps, ArithmeticCheckRegistersItsTrap) {
  Emission e;
  e.ctx.code_ptr += 4 * 7;
  uint64_t trap = e.ctx.code_ptr;
  emit_arithmetic_check(&e.ctx, 2, 1, 5);
  emit_arithmetic_overflow_check_gr8(&e.ctx, 6);
  ASSERT_EQ(e.ctx.error, 0u);
  ASSERT_NE(e.ctx.imf_exc_list, nullptr);
  EXPECT_EQ(e.ctx.imf_list, nullptr);
  EXPECT_EQ(e.ctx.imf_exc_list->offset, 8);  // the second trap, newest first
  ASSERT_NE(e.ctx.imf_exc_list->link, nullptr);
  EXPECT_EQ(e.ctx.imf_exc_list->link->offset, 7);
  EXPECT_EQ(e.ctx.imf_exc_list->link->frame, nullptr);
  auto *t = static_cast<Cp2imfInfoT *>(create_exc_cp2imf_info(&e.ctx, &e.mi));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 2u);
  EXPECT_EQ(offset_in(t, 0), 7u);
  cc_info r = e.committed();
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, trap), nullptr);  // found, frame 0
  EXPECT_EQ(t->frames[0], nullptr);
}

// A scheduler that places an instruction elsewhere re-addresses its site: the site is found at the
// word's final address and no longer at its first.
TEST(InlinedFrameMaps, MovedSiteIsFoundWhereItWasWritten) {
  Emission e;
  Cp2imfNodeT *moved = e.site(20, &e.sfs[1], true);
  e.site(30, &e.sfs[2], true);
  fix_cp2imf_after_cs(&e.ctx, moved, e.at(24));
  auto *t = static_cast<Cp2imfInfoT *>(create_exc_cp2imf_info(&e.ctx, &e.mi));
  cc_info r = e.committed();
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(24)), &e.sfs[1]);
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(20)), nullptr);
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(30)), &e.sfs[2]);
  EXPECT_EQ(cp2imf_sorted_lists, 0u);
}

// Two movable traps of one window that the scheduler placed in the other order: the list is sorted
// once, stably, and both are found.
TEST(InlinedFrameMaps, SwappedSitesAreSortedAndBothFound) {
  Emission e;
  Cp2imfNodeT *a = e.site(10, &e.sfs[1], true);
  Cp2imfNodeT *b = e.site(11, &e.sfs[2], true);
  e.site(40, &e.sfs[3], true);
  e.site(40, nullptr, true);  // equal offsets keep their registration order
  fix_cp2imf_after_cs(&e.ctx, a, e.at(12));
  fix_cp2imf_after_cs(&e.ctx, b, e.at(10));
  uint64_t sorted = cp2imf_sorted_lists;
  auto *t = static_cast<Cp2imfInfoT *>(create_exc_cp2imf_info(&e.ctx, &e.mi));
  EXPECT_EQ(cp2imf_sorted_lists, sorted + 1);
  ASSERT_EQ(t->count, 4u);
  const uint64_t want[] = {10, 12, 40, 40};
  void *frames[] = {&e.sfs[2], &e.sfs[1], &e.sfs[3], nullptr};
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(offset_in(t, i), want[i]) << i;
    EXPECT_EQ(t->frames[i], frames[i]) << i;
  }
  cc_info r = e.committed();
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(10)), &e.sfs[2]);
  EXPECT_EQ(search_inlined_method_frame_info(t, &r, e.at(12)), &e.sfs[1]);
  // An ascending list is not sorted again.
  Emission f;
  f.site(1, nullptr);
  f.site(1, &f.sfs[1]);
  f.site(2, nullptr);
  create_cp2imf_info(&f.ctx, &f.mi);
  EXPECT_EQ(cp2imf_sorted_lists, sorted + 1);
}

// The real list scheduler: a trap handed over with its site record, among words it may move past,
// is found at the address where the scheduler wrote it.
TEST(InlinedFrameMaps, ScheduledTrapIsFoundWhereTheSchedulerWroteIt) {
  int64_t saved_type = vamo_processor_type;
  execute_info_fn saved_model = get_execute_info;
  vamo_processor_type = CPU_TYPE_MAPLE;
  set_get_execute_info(CPU_TYPE_MAPLE);
  Emission e;
  e.ctx.mb = &e.mb;
  ASSERT_EQ(cs_method_initialize(&e.ctx), 0);
  e.ctx.flags |= EMIT_SCHED_OPEN;
  cs_bb_initialize(&e.ctx, e.ctx.code_ptr);
  // A chain of dependent multiplies, then a check of an independent register.
  for (int i = 0; i < 4; i++) emit_mul_gr_i4(&e.ctx, 3, 3, 7, 0);
  uint64_t first = e.ctx.code_ptr;
  emit_arithmetic_check(&e.ctx, 2, 1, 5);
  for (int i = 0; i < 3; i++) emit_add_gr_gr(&e.ctx, 4, 4, 4, 0);
  e.ctx.code_ptr = cs_bb_finalize(&e.ctx);
  e.ctx.flags &= ~EMIT_SCHED_OPEN;
  ASSERT_EQ(e.ctx.error, 0u);
  // Where the trap word (twi 2,r5,1) stands now.
  const uint32_t twi = 3u << 26 | 2u << 21 | 5u << 16 | 1u;
  uint64_t final_at = 0;
  for (uint64_t p = e.ctx.code_buf; p < e.ctx.code_ptr; p += 4)
    if (*reinterpret_cast<uint32_t *>(p) == twi) final_at = p;
  ASSERT_NE(final_at, 0u);
  EXPECT_NE(final_at, first) << "the scheduler left the trap in place: the test shows nothing";
  auto *t = static_cast<Cp2imfInfoT *>(create_exc_cp2imf_info(&e.ctx, &e.mi));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 1u);
  EXPECT_EQ(offset_in(t, 0), (final_at - e.ctx.code_buf) / 4);
  cs_method_finalize(&e.ctx);
  vamo_processor_type = saved_type;
  get_execute_info = saved_model;
}

// Memory that cannot be had fails the pass: the error word is set, the map is never left out
// silently.
TEST(InlinedFrameMaps, ExhaustedCodeMemoryFailsThePass) {
  Emission e;
  e.site(4, &e.sfs[1]);
  fa_fail_code_memory(0);
  EXPECT_EQ(create_cp2imf_info(&e.ctx, &e.mi), nullptr);
  EXPECT_EQ(e.ctx.error, EMIT_ERR_NO_MEMORY);
  EXPECT_EQ(e.rec.cp2imf, nullptr);
}

TEST(InlinedFrameMaps, ExhaustedWorkMemoryFailsThePass) {
  Emission e;
  fa_fail_alloc(e.mi.wmem, 0);
  EXPECT_EQ(e.site(4, &e.sfs[1]), nullptr);
  EXPECT_EQ(e.ctx.error, EMIT_ERR_NO_MEMORY);
}

}  // namespace
