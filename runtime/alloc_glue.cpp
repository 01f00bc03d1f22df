// The allocation glue, generated at start-up with the instruction encoders: the finalizer wrapper,
// the array size prologues, the fast allocators, the slow path through the VM and the length
// check, in that order. Every branch between the pieces goes forward to a piece not emitted yet,
// except the length check's branch back to the out-of-memory trap; the forward ones are patched
// (16-bit displacements) as their targets are emitted.
#include "runtime/alloc_glue.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codegen/codegen_start.h"
#include "cond_code.h"
#include "emit_context.h"
#include "host/code_map.h"
#include "host/link_vector.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/vm_entries.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

extern "C" {
uint64_t fastCacheAllocFinalPtr;
uint64_t sizeCacheArrayAllocPtr_1;
uint64_t sizeCacheArrayAllocPtr_Class;
uint64_t sizeCacheArrayAllocPtr_8;
uint64_t sizeCacheArrayAllocPtr_4;
uint64_t sizeCacheArrayAllocPtr_2;
uint64_t fastCacheAllocSmallPtr;
uint64_t fastCacheAllocEvenPtr;
uint64_t fastCacheAllocOddPtr;
uint64_t fastCacheAllocWoInitPtr;
uint64_t cache_alloc_rt_start;
uint64_t cache_alloc_rt_end;

void cache_alloc_execute_java_static_method(void *obj, ExecEnv *ee) {
  auto *mb = reinterpret_cast<MethodBlock *>(vamo_GCLinkVector ? vamo_GCLinkVector[0] : 0);
  if (mb == nullptr) return;
  vamo_do_execute_java_method_vararg(ee, mb->clazz, nullptr, nullptr, mb, 1, obj, 0, 0);
}
}

namespace {

constexpr int EE = 16;                      // the thread, in r16
constexpr int64_t EE_IN_PROGRESS = 0x10;    // u32: a fast allocator runs
constexpr int64_t EE_FREE = 0x14;           // u32: free bytes of the cache
constexpr int64_t EE_BASE = 0x18;           // u64: the cache's base
constexpr int64_t JLF_RETURN = 136;         // the transition frame's return-address word
constexpr int HOW_LR = 4;                   // the transition frame takes its return address from LR
constexpr uint32_t LIKELY_NOT = COND_HINT_NOT_TAKEN;

// Forward branches waiting for their target, by target.
enum Target { T_SMALL, T_WOINIT, T_SLOW, T_LENGTH, T_TAIL, T_COUNT };

struct Builder {
  EmitContextT ctx;
  std::vector<uint64_t> pending[T_COUNT];

  uint64_t here() const { return ctx.code_ptr; }
  // A branch to a target not emitted yet (condition 1: b).
  void forward(uint32_t cond, Target t) {
    pending[t].push_back(here());
    emit_jmpcr(&ctx, cond, 0, BRANCH_PLACEHOLDER);
  }
  // The target is here: every branch waiting for it gets its displacement.
  void land(Target t) {
    for (uint64_t site : pending[t]) {
      auto *w = reinterpret_cast<uint32_t *>(site);
      int64_t d = static_cast<int64_t>(here() - site);
      if ((*w >> 26) == 16) {  // bc: 16-bit displacement
        if (d >= 0x8000) emit_set_error(&ctx, EMIT_ERR_PATCH_REACH);
        *w = (*w & ~0xfffcu) | (static_cast<uint32_t>(d) & 0xfffcu);
      } else {
        *w = (*w & ~0x03fffffcu) | (static_cast<uint32_t>(d) & 0x03fffffcu);
      }
    }
    pending[t].clear();
  }
};

// The length test of a prologue: a negative length (with `top4`, also one of 2^28 and more) goes
// to the length check.
void length_test(Builder &b, bool top4) {
  emit_andis_gr_i4(&b.ctx, 0, 4, top4 ? 0xf0000000 : 0x80000000);
  b.forward(COND_NE | LIKELY_NOT, T_LENGTH);
}

// After a prologue computed r3 (and r6 when the caches need clearing): a count of 0 goes to the
// allocator without initialisation, any other to Small (by falling through when `falls`).
void to_allocator(Builder &b, const CacheAllocConfig &c, bool count_may_be_zero, bool falls) {
  if (c.cleared_caches) {
    if (!falls) b.forward(COND_ALWAYS, T_WOINIT);
    return;
  }
  if (count_may_be_zero) {
    emit_cmp_gr_i4(&b.ctx, 0, 6, 0);
    b.forward(COND_EQ | LIKELY_NOT, T_WOINIT);
  }
  if (!falls) b.forward(COND_ALWAYS, T_SMALL);
}

// The prologues 1, Class, 8, 4 and 2 with the tail shared by 4 and 2.
void emit_prologues(Builder &b, const CacheAllocConfig &c, CacheAllocAddrs *out) {
  EmitContextT *ctx = &b.ctx;
  // 1-byte elements: size (length + 31) & ~7, count (length + 7) >> 3.
  out->array_1 = b.here();
  length_test(b, false);
  emit_add_gr_i4(ctx, 3, 4, 31, 0);
  emit_clrrd_gr_i4(ctx, 3, 3, 3, 0);
  if (!c.cleared_caches) {
    emit_add_gr_i4(ctx, 6, 4, 7, 0);
    emit_ushrw_gr_i4(ctx, 6, 6, 3, 0);
  }
  to_allocator(b, c, true, false);
  // References: size 8 * length + 32 (the element class after the elements), count length + 1.
  out->array_class = b.here();
  length_test(b, true);
  emit_shld_gr_i4(ctx, 3, 4, 3, 0);
  emit_add_gr_i4(ctx, 3, 3, 32, 0);
  if (!c.cleared_caches) emit_add_gr_i4(ctx, 6, 4, 1, 0);
  to_allocator(b, c, false, false);
  // 8-byte elements: size 8 * length + 24, count length.
  out->array_8 = b.here();
  length_test(b, true);
  emit_shld_gr_i4(ctx, 3, 4, 3, 0);
  emit_add_gr_i4(ctx, 3, 3, 24, 0);
  if (!c.cleared_caches) emit_move_gr_gr(ctx, 6, 4);
  to_allocator(b, c, true, false);
  // 4-byte elements: 4 * length, then the tail of the 2-byte prologue.
  out->array_4 = b.here();
  length_test(b, true);
  emit_shld_gr_i4(ctx, 3, 4, 2, 0);
  b.forward(COND_ALWAYS, T_TAIL);
  // 2-byte elements: 2 * length; the tail: count (bytes + 7) >> 3, size (bytes + 31) & ~7, then
  // on into Small (or, with cleared caches, into the allocator without initialisation).
  out->array_2 = b.here();
  length_test(b, true);
  emit_add_gr_gr(ctx, 3, 4, 4, 0);
  b.land(T_TAIL);
  if (!c.cleared_caches) {
    emit_add_gr_i4(ctx, 6, 3, 7, 0);
    emit_ushrw_gr_i4(ctx, 6, 6, 3, 0);
  }
  emit_add_gr_i4(ctx, 3, 3, 31, 0);
  emit_clrrd_gr_i4(ctx, 3, 3, 3, 0);
  to_allocator(b, c, true, true);
  out->prologues_end = b.here();
}

// One fast allocator (gen_fastcachealloc): the block from the top of the cache, its three header
// words, the clearing loop of its kind, the new free count.
void gen_fastcachealloc(Builder &b, const CacheAllocConfig &c, bool clear, bool odd, bool small) {
  EmitContextT *ctx = &b.ctx;
  emit_move_gr_i2(ctx, 0, 1);
  if (clear) emit_move_CTR_gr(ctx, 6);
  emit_move_memw_gr(ctx, EE, EE_IN_PROGRESS, 0, MEMK_FIELD);
  emit_move_gr_memw(ctx, 6, EE, EE_FREE, MEMK_FIELD);
  emit_sub_gr_gr(ctx, 7, 6, 3, 1);  // subf. r7,r3,r6: free - size
  b.forward(COND_LT | LIKELY_NOT, T_SLOW);
  emit_move_gr_memd(ctx, 0, EE, EE_BASE, MEMK_FIELD);
  emit_add_gr_gr(ctx, 6, 7, 0, 0);
  emit_move_memd_gr(ctx, 6, 0, 3, MEMK_FIELD);
  emit_move_memd_gr(ctx, 6, 8, 4, MEMK_FIELD);
  emit_move_gr_i2(ctx, 0, 0);
  emit_move_memw_gr(ctx, 6, 16, 5, MEMK_FIELD);
  if (clear) {
    emit_add_gr_i4(ctx, 5, 6, 24, 0);
    uint64_t loop = b.here();
    emit_move_memd_gr(ctx, 5, 0, 0, MEMK_FIELD);
    if (!small) emit_move_memd_gr(ctx, 5, 8, 0, MEMK_FIELD);
    emit_add_gr_i4(ctx, 5, 5, small ? 8 : 16, 0);
    emit_jmpctr(ctx, 1, COND_ALWAYS, 0, loop);
    if (odd) emit_move_memd_gr(ctx, 5, 0, 0, MEMK_FIELD);
  }
  emit_add_gr_i4(ctx, 3, 6, 8, 0);
  emit_move_memw_gr(ctx, EE, EE_FREE, 7, MEMK_FIELD);
  emit_move_memw_gr(ctx, EE, EE_IN_PROGRESS, 0, MEMK_FIELD);
  if (c.multiprocessor) emit_lwsync(ctx);
  emit_ret(ctx);
}

// The slow path: the VM's allocator in a transition frame; its 0 traps with 0x4011. Answers the
// address of the trap's li.
uint64_t emit_slow_path(Builder &b, const CacheAllocConfig &c) {
  EmitContextT *ctx = &b.ctx;
  emit_move_gr_i2(ctx, 0, 0);
  emit_move_gr_gr(ctx, 6, EE);
  emit_move_memw_gr(ctx, EE, EE_IN_PROGRESS, 0, MEMK_FIELD);
  emit_set_jit_last_frame(ctx, HOW_LR);
  emit_call_COTHER(ctx, COND_ALWAYS, 0, c.slow_alloc);
  emit_move_gr_memds(ctx, 0, 1, JLF_RETURN, MEMK_STACK);
  emit_move_LR_gr(ctx, 0);
  emit_set_unjit_last_frame(ctx, HOW_LR);
  emit_cmp_gr8_i8(ctx, 0, 3, 0);
  emit_ret_cond(ctx, COND_NE | COND_HINT_TAKEN, 0);
  uint64_t trap = b.here();
  emit_move_gr_i2(ctx, 0, 0x4011);
  emit_trapdi(ctx, COND_EQ, 3, 0);
  return trap;
}

// The length check: a length that is not negative was too large (out of memory), a negative one
// raises NegativeArraySizeException.
void emit_length_check(Builder &b, uint64_t oom_trap) {
  EmitContextT *ctx = &b.ctx;
  emit_cmp_gr_i4(ctx, 0, 4, 0);
  emit_move_gr_i2(ctx, 3, 0);
  emit_jmpcr(ctx, COND_GE, 0, oom_trap);
  emit_move_gr_i2(ctx, 0, 0x4020);
  emit_trapdi(ctx, COND_EQ, 3, 0);
}

// fastCacheAllocFinal: the object kept at 0(r1) and LR at 8(r1) of a 16-byte frame around the
// call of the registration function.
void emit_final(Builder &b, const CacheAllocConfig &c) {
  EmitContextT *ctx = &b.ctx;
  emit_move_memdu_gr(ctx, 1, -16, 3, MEMK_STACK);
  emit_move_gr_LR(ctx, 0);
  emit_move_memd_gr(ctx, 1, 8, 0, MEMK_STACK);
  emit_move_gr_gr(ctx, 4, EE);
  emit_call_CGLUE_updateSP(ctx, c.finalize);
  emit_move_gr_memd(ctx, 3, 1, 0, MEMK_STACK);
  emit_move_gr_memd(ctx, 0, 1, 8, MEMK_STACK);
  emit_add_gr_i4(ctx, 1, 1, 16, 0);
  emit_move_LR_gr(ctx, 0);
  emit_ret(ctx);
}

}  // namespace

uint32_t build_cache_alloc(void *buf, const CacheAllocConfig &config, CacheAllocAddrs *out) {
  static minfo dummy;  // the glue belongs to no compilation
  Builder b;
  BackPatchBlockT bp;
  emit_context_init_oneoff(&b.ctx, buf, &bp);
  b.ctx.minfo = &dummy;
  *out = CacheAllocAddrs{};
  out->final_entry = b.here();
  emit_final(b, config);
  out->final_end = b.here();
  emit_prologues(b, config, out);
  if (!config.cleared_caches) {
    out->small = b.here();
    b.land(T_SMALL);
    gen_fastcachealloc(b, config, true, false, true);
    out->small_end = out->even = b.here();
    gen_fastcachealloc(b, config, true, false, false);
    out->even_end = out->odd = b.here();
    gen_fastcachealloc(b, config, true, true, false);
    out->odd_end = b.here();
  }
  out->woinit = b.here();
  b.land(T_WOINIT);
  gen_fastcachealloc(b, config, false, false, false);
  out->woinit_end = out->slow_path = b.here();
  b.land(T_SLOW);
  out->oom_trap = emit_slow_path(b, config);
  out->length_check = b.here();
  b.land(T_LENGTH);
  emit_length_check(b, out->oom_trap);
  out->end = b.here();
  if (out->end - reinterpret_cast<uint64_t>(buf) > kCacheAllocBytes) {
    fprintf(stderr, "allocation glue: %llu bytes written into %llu\n",
            static_cast<unsigned long long>(out->end - reinterpret_cast<uint64_t>(buf)),
            static_cast<unsigned long long>(kCacheAllocBytes));
    abort();
  }
  sync_buffer(buf, out->end - reinterpret_cast<uint64_t>(buf));
  return b.ctx.error;
}

void gen_cacheAlloc() {
  // Without the VM's allocator for an exhausted cache, or without code memory, there is no glue:
  // every allocation then calls the helpers.
  if (vamo_fastAllocObject == nullptr) return;
  void *buf = codebuffer_malloc(kCacheAllocBytes);
  if (!buf) return;
  CacheAllocConfig config{P_clearTLH != 0, archetype == 1,
                          reinterpret_cast<const FunctionDescriptorT *>(vamo_fastAllocObject),
                          descriptor_of(cache_alloc_execute_java_static_method)};
  CacheAllocAddrs a;
  uint32_t error = build_cache_alloc(buf, config, &a);
  if (error != EMIT_OK) {
    fprintf(stderr, "allocation glue: an encoder refused a word (reason %u)\n", error);
    abort();
  }
  auto v = [](uint64_t x) { return reinterpret_cast<void *>(x); };
  dbg_code_record(14, nullptr, "fastCacheAllocFinal", nullptr, v(a.final_entry), v(a.final_end));
  dbg_code_record(15, nullptr, "sizeCacheArrayAlloc", nullptr, v(a.array_1), v(a.prologues_end));
  if (!config.cleared_caches) {
    dbg_code_record(12, nullptr, "fastCacheAllocSmall", nullptr, v(a.small), v(a.small_end));
    dbg_code_record(12, nullptr, "fastCacheAllocEven", nullptr, v(a.even), v(a.even_end));
    dbg_code_record(12, nullptr, "fastCacheAllocOdd", nullptr, v(a.odd), v(a.odd_end));
  }
  dbg_code_record(13, nullptr, "fastCacheAllocWithoutInitialization", nullptr, v(a.woinit),
                  v(a.woinit_end));
  fastCacheAllocFinalPtr = a.final_entry;
  sizeCacheArrayAllocPtr_1 = a.array_1;
  sizeCacheArrayAllocPtr_Class = a.array_class;
  sizeCacheArrayAllocPtr_8 = a.array_8;
  sizeCacheArrayAllocPtr_4 = a.array_4;
  sizeCacheArrayAllocPtr_2 = a.array_2;
  fastCacheAllocSmallPtr = a.small;
  fastCacheAllocEvenPtr = a.even;
  fastCacheAllocOddPtr = a.odd;
  fastCacheAllocWoInitPtr = a.woinit;
  cache_alloc_rt_start = a.array_1;
  cache_alloc_rt_end = a.end;
  // The flush and the load event cover twice the generated length, which the buffer holds.
  uint64_t length = 2 * (a.end - reinterpret_cast<uint64_t>(buf));
  if (length > kCacheAllocBytes) {
    fprintf(stderr, "allocation glue: %llu bytes do not fit twice into %llu\n",
            static_cast<unsigned long long>(length / 2),
            static_cast<unsigned long long>(kCacheAllocBytes));
    abort();
  }
  sync_buffer(buf, length);
  _vamo_jvmpi_output_method_load2_event("allocCache", buf, static_cast<uint32_t>(length));
}
