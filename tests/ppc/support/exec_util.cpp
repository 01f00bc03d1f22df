#include "exec_util.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <set>
#include <cstdlib>

#include "host/startup.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/cpu_model.h"
#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppcrt.h"
#include "runtime/toc_access.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {
ppcrt::CodeBuffer arena;
size_t arena_used;  // words

// The method a scheduled build pretends to compile, and its scheduler state.
struct ScheduledMethod {
  ClassBlock cb{};
  MethodBlock mb{};
  minfo mi{};
  cs_struct *cs = nullptr;
};

ScheduledMethod *scheduled_method() {
  static ScheduledMethod *m = [] {
    auto *s = new ScheduledMethod;
    s->cb.name = "ScheduledTest";
    s->mb.clazz = &s->cb;
    s->mb.name = "code";
    s->mi.wmem = test_work_pool();
    EmitContextT c;
    emit_context_init_oneoff(&c, nullptr, nullptr);
    c.minfo = &s->mi;
    if (cs_method_initialize(&c) != 0) abort();
    s->cs = c.cs;
    return s;
  }();
  return m;
}
}  // namespace

namespace {
// The words the scheduler is handed, in arrival order: the recording model reads each one from the
// record being filled before the selected model answers.
std::vector<uint32_t> &handed_over() {
  static std::vector<uint32_t> words;
  return words;
}

execute_info_fn &selected_model() {
  static execute_info_fn fn;
  return fn;
}

int recording_model(EmitContextT *ctx, uint32_t key, void *result, int size) {
  handed_over().push_back(ctx->cs->current->words[0]);
  return selected_model()(ctx, key, result, size);
}
}  // namespace

int64_t scheduled_type() {
  static int64_t type = [] {
    const char *text = getenv("PPC_SCHEDULE");
    if (text == nullptr || *text == '\0') return int64_t(0);
    int64_t t = processor_type_from_text(text);
    vamo_processor_type = t;
    set_get_execute_info(t);
    return t;
  }();
  return type;
}

// Chosen before any test runs, so that a test's own choice of processor type stays in force.
const int64_t scheduled_type_at_start = scheduled_type();

w_pool_ctrl *test_work_pool(uint64_t size) {
  auto *chunk = static_cast<w_pool_chunk *>(calloc(1, sizeof(w_pool_chunk) + size));
  auto *pool = static_cast<w_pool_ctrl *>(calloc(1, sizeof(w_pool_ctrl)));
  if (chunk == nullptr || pool == nullptr) abort();
  chunk->size = size;
  pool->first = pool->current = chunk;
  pool->chunk_count = 1;
  pool->bump = reinterpret_cast<char *>(chunk + 1);
  return pool;
}

namespace {
// Emits fn at `at`, followed by blr_word; scheduled as a method is when `scheduled`.
Built emit_at(void *at, const EmitFn &fn, uint32_t blr_word, uint32_t flags, bool scheduled) {
  uint32_t *start = static_cast<uint32_t *>(at);
  EmitContextT c;
  emit_context_init_oneoff(&c, start, nullptr);
  c.flags = flags;
  execute_info_fn model = get_execute_info;
  if (scheduled) {
    ScheduledMethod *m = scheduled_method();
    c.mb = &m->mb;
    c.minfo = &m->mi;
    c.cs = m->cs;
    c.flags |= EMIT_SCHED_OPEN;
    cs_bb_initialize(&c, c.code_ptr);
    handed_over().clear();
    selected_model() = model;
    get_execute_info = recording_model;
  }
  fn(&c);
  if (scheduled) {
    if (c.flags & EMIT_SCHED_OPEN) {
      c.flags &= ~EMIT_SCHED_OPEN;
      c.code_ptr = cs_bb_finalize(&c);
    }
    get_execute_info = model;
    // Every word the scheduler was handed is in the code once: the words written in place are the
    // rest, and the count is the unscheduled one.
    std::multiset<uint32_t> written(start, start + c.nwords);
    for (uint32_t w : handed_over()) {
      auto it = written.find(w);
      EXPECT_NE(it, written.end()) << std::hex << "the scheduler lost " << w;
      if (it != written.end()) written.erase(it);
    }
  }
  Built b;
  b.entry = start;
  b.nwords = c.nwords;
  b.error = c.error;
  start[c.nwords] = blr_word;
  ppcrt::code_flush(start, (c.nwords + 1) * 4);
  EXPECT_EQ(c.code_ptr - c.code_start, 4ull * c.nwords);
  return b;
}

Built emit_in_arena(const EmitFn &fn, uint32_t blr_word, uint32_t flags, bool scheduled) {
  if (arena.words == nullptr) arena = ppcrt::code_alloc(1 << 20);
  if (arena_used + 4096 > arena.capacity) {  // start a fresh arena; old code stays mapped
    arena = ppcrt::code_alloc(1 << 20);
    arena_used = 0;
  }
  Built b = emit_at(arena.words + arena_used, fn, blr_word, flags, scheduled);
  arena_used += b.nwords + 1;
  return b;
}
}  // namespace

Built build_code(const EmitFn &fn, uint32_t blr_word, uint32_t flags) {
  return emit_in_arena(fn, blr_word, flags, scheduled_type() != 0);
}

Built build_code_at(void *at, const EmitFn &fn, uint32_t blr_word, uint32_t flags) {
  return emit_at(at, fn, blr_word, flags, scheduled_type() != 0);
}

Built build_code_scheduled(const EmitFn &fn, uint32_t blr_word, int64_t type, uint32_t flags) {
  int64_t saved_type = vamo_processor_type;
  execute_info_fn saved_model = get_execute_info;
  vamo_processor_type = type;
  set_get_execute_info(type);
  Built b = emit_in_arena(fn, blr_word, flags, true);
  vamo_processor_type = saved_type;
  get_execute_info = saved_model;
  return b;
}

uint64_t call_built(const Built &b, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3,
                    uint64_t a4, uint64_t a5) {
  ppcrt::Descriptor d{reinterpret_cast<uint64_t>(b.entry), __returnToc(), 0};
  using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  void *p = &d;
  asm volatile("" : "+r"(p) : : "memory");
  return reinterpret_cast<Fn>(p)(a0, a1, a2, a3, a4, a5);
}

std::vector<uint32_t> built_words(const Built &b) {
  const uint32_t *w = static_cast<const uint32_t *>(b.entry);
  return std::vector<uint32_t>(w, w + b.nwords);
}

void *map_fixed(uint64_t address, size_t bytes) {
  void *p = mmap(reinterpret_cast<void *>(address), bytes, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != reinterpret_cast<void *>(address)) {  // an emulator may take the address as a hint
    munmap(p, bytes);
    return nullptr;
  }
  return p;
}

Built build_framed(const EmitFn &body, int frame_bytes, uint32_t blr_word, uint32_t flags,
                   void *at, const EmitFn *after) {
  const int f = frame_bytes;
  EmitFn framed = [&](EmitContextT *c) {
    // Stack-slot accesses (memory class 2), so that a scheduled build may reorder them.
    emit_move_gr_LR(c, 0);
    emit_move_memd_gr(c, 1, 16, 0, MEMK_STACK);
    emit_move_memdu_gr(c, 1, -f, 1, MEMK_STACK);
    const int saved[] = {14, 15, 16, 31};
    for (int i = 0; i < 4; i++) emit_move_memd_gr(c, 1, f - 8 * (i + 1), saved[i], MEMK_STACK);
    emit_move_gr_gr(c, 16, 7);
    emit_move_gr_gr(c, 31, 8);
    body(c);
    for (int i = 0; i < 4; i++) emit_move_gr_memd(c, saved[i], 1, f - 8 * (i + 1), MEMK_STACK);
    emit_add_gr_i4(c, 1, 1, f, 0);
    emit_move_gr_memd(c, 0, 1, 16, MEMK_STACK);
    emit_move_LR_gr(c, 0);
    if (after) {
      emit_word(c, blr_word, 1);
      (*after)(c);
    }
  };
  return at ? build_code_at(at, framed, blr_word, flags) : build_code(framed, blr_word, flags);
}
