// The allocation glue: object and array allocation from the thread's allocation cache without a
// call of C, generated once at start-up into code memory. Compiled code calls the entries with bl
// (r16 = the thread's execution environment):
// - the fast allocators (r3 = block size, r4 = the object's first word, r5 = its header flags, r6
//   = clearing iterations for the clearing ones): Small clears one doubleword per iteration, Even
//   two, Odd two and one more after the loop, WithoutInitialization nothing;
// - the array size prologues (r4 = the length, r5 = the type word) by element size, which compute
//   the size and clearing count and go on into a fast allocator, or trap for a negative length
//   (NegativeArraySizeException, code 0x4020) or a length of 2^28 and more (OutOfMemoryError, code
//   0x4011; for byte arrays only the sign is tested);
// - fastCacheAllocFinal (r3 = a new object of a class with a finalizer): registers the object with
//   the collector's finalizer method and returns it in r3.
// The result is the object in r3. r0, r5-r7, CTR and CR0 change. A cache too small for the block
// goes to the VM's vamo_fastAllocObject in a transition frame; its 0 becomes the trap 0x4011,
// raised at the caller's return address. The block is [size, first word, header flags, fields]
// with the object at block + 8; ee+0x10 is 1 while a fast allocator changes the cache words.
#pragma once
#include <cstdint>

struct ExecEnv;
struct FunctionDescriptorT;

extern "C" {
// Entry addresses (0 until generated; the three clearing allocators stay 0 when the VM hands out
// cleared caches).
extern uint64_t fastCacheAllocFinalPtr;
extern uint64_t sizeCacheArrayAllocPtr_1;
extern uint64_t sizeCacheArrayAllocPtr_Class;
extern uint64_t sizeCacheArrayAllocPtr_8;
extern uint64_t sizeCacheArrayAllocPtr_4;
extern uint64_t sizeCacheArrayAllocPtr_2;
extern uint64_t fastCacheAllocSmallPtr;
extern uint64_t fastCacheAllocEvenPtr;
extern uint64_t fastCacheAllocOddPtr;
extern uint64_t fastCacheAllocWoInitPtr;
// [start, end): from the first size prologue to the end of the generated code. A trap with code
// 0x4011 or 0x4020 inside it is raised at the return address of the glue's caller.
extern uint64_t cache_alloc_rt_start;
extern uint64_t cache_alloc_rt_end;

// Called by fastCacheAllocFinal: runs the collector's finalizer-registration method (the static
// method whose method block is word 0 of the collector's link vector) with the object.
void cache_alloc_execute_java_static_method(void *obj, ExecEnv *ee);
}

// Bytes of code memory the glue is generated into.
constexpr uint64_t kCacheAllocBytes = 2168;

// What the glue is generated against.
struct CacheAllocConfig {
  bool cleared_caches;                    // P_clearTLH: no clearing allocators
  bool multiprocessor;                    // archetype 1: the fast allocators end with lwsync
  const FunctionDescriptorT *slow_alloc;  // vamo_fastAllocObject (size, first word, flags, ee)
  const FunctionDescriptorT *finalize;    // cache_alloc_execute_java_static_method
};

// The entries and pieces of one generated glue.
struct CacheAllocAddrs {
  uint64_t final_entry, final_end;
  uint64_t array_1, array_class, array_8, array_4, array_2, prologues_end;
  uint64_t small, even, odd;  // 0 with cleared caches
  uint64_t small_end, even_end, odd_end;
  uint64_t woinit, woinit_end;
  uint64_t slow_path, oom_trap, length_check;
  uint64_t end;
};

// Generates the glue into buf (kCacheAllocBytes of code memory) and flushes it. Returns the
// emission's error word (0 when the glue is complete).
uint32_t build_cache_alloc(void *buf, const CacheAllocConfig &config, CacheAllocAddrs *out);
