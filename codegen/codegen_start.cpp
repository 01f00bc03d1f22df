// Start of the code generator, and the cache flush of freshly written code.
#include "codegen/codegen_start.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "codegen/code_placement.h"
#include "codegen/compile_glue_gen.h"
#include "host/code_map.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/vamo.h"
#include "ppc/cpu_model.h"
#include "ppc/encoders.h"
#include "runtime/rt_lib_block.h"
#include "runtime/vm_entries.h"
#include "runtime/vm_helpers.h"

extern "C" {
int64_t archetype;
int32_t strict_ieee = 1;
uint64_t _rt_lib_table;
uint64_t _rt_lib_size;
uint64_t _rt_lib_cpu;
uint64_t _rt_lib_const;
uint64_t _vm_top_addr;
uint64_t _lltoc, save_LLTOC;
uint64_t vamo_jvmpi_info_flags;
uint32_t vamo_jvmpi_info_flags_ofs;
uint64_t scfg;
uint64_t timeBaseP;
}

namespace {

constexpr uint64_t kLine = 32;         // cache line size assumed for both caches
constexpr size_t kSystemcfgBytes = 4096;

inline uint64_t &word_at(uint64_t address) { return *reinterpret_cast<uint64_t *>(address); }

// The first page of the systemcfg file, kept when its version word (u32 at byte 16) is 1.
uint64_t map_systemcfg(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 0;
  struct stat st;
  // A file too short to hold the version word has none (reading it would fault).
  bool usable = fstat(fd, &st) == 0 && st.st_size >= 20;
  void *page = usable ? mmap(nullptr, kSystemcfgBytes, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
  close(fd);
  if (page == MAP_FAILED) return 0;
  uint32_t version;
  memcpy(&version, static_cast<char *>(page) + 16, 4);
  if (version != 1) {
    munmap(page, kSystemcfgBytes);
    return 0;
  }
  return reinterpret_cast<uint64_t>(page);
}

// The code range of each routine, from its address to the next different one: once per address;
// absent routines (address 0) and the end marker are never reported.
void report_routines() {
  auto *table = reinterpret_cast<uint64_t *>(_rt_lib_table);
  int order[kRtLibRoutines];
  get_sorted_lib_table(order);
  int earlier = -1;
  for (int k = 0; k < kRtLibRoutines; k++) {
    int r = order[k];
    if (table[r] == 0) continue;
    if (earlier >= 0 && table[earlier] != table[r] && earlier != kRtLibRoutines - 1) {
      const char *name = rt_opnames[earlier];
      auto *start = reinterpret_cast<void *>(table[earlier]);
      auto *end = reinterpret_cast<void *>(table[r]);
      dbg_code_record(22, nullptr, name, nullptr, start, end);
      _vamo_jvmpi_output_method_load2_event(name, start,
                                            static_cast<uint32_t>(table[r] - table[earlier]));
    }
    earlier = r;
  }
}

}  // namespace

SyncCacheFn sync_cache_lines = _sync_cache_ppc;

void sync_buffer(void *address, uint64_t length) {
  if (length == 0) return;
  uint64_t a = reinterpret_cast<uint64_t>(address);
  uint64_t first = a & ~(kLine - 1);
  uint64_t last = (a + length - 1) & ~(kLine - 1);
  uint64_t count = (last - first) / kLine + 1;
  sync_cache_lines(first, kLine, count, kLine, count);
}

void *codebuffer_malloc(uint64_t n) { return jit_mem_alloc(n, JIT_MEM_RUNTIME); }

uint64_t get_rt_lib_table() { return _rt_lib_table; }

void get_sorted_lib_table(int *out) {
  auto *table = reinterpret_cast<uint64_t *>(_rt_lib_table);
  for (int i = 0; i < kRtLibRoutines; i++) out[i] = i;
  // n - 1 passes: equal addresses (every absent routine is 0) never keep the sort going.
  for (int pass = 0; pass < kRtLibRoutines - 1; pass++)
    for (int j = 0; j + 1 < kRtLibRoutines - pass; j++)
      if (table[out[j]] > table[out[j + 1]]) {
        int t = out[j];
        out[j] = out[j + 1];
        out[j + 1] = t;
      }
}

int64_t get_cpu_type() { return 0; }

uint64_t install_rt_lib(uint64_t H) {
  // The copy, at the start of code memory.
  uint64_t size = word_at(H + kRtLibSizeWord);
  auto *copy_area = static_cast<uint8_t *>(codebuffer_malloc(size + 8));
  if (!copy_area) {
    jit_disable_compilation("no code memory for the runtime library");
    return 0;
  }
  memcpy(copy_area, reinterpret_cast<const void *>(H), size);
  uint64_t copy = reinterpret_cast<uint64_t>(copy_area);
  _rt_lib_size = copy + kRtLibSizeWord;
  _rt_lib_cpu = copy + kRtLibCpuWord;
  _rt_lib_const = copy + kRtLibConstWords;
  _rt_lib_table = copy + kRtLibTable;
  // The processor word and the multiprocessor flag.
  word_at(_rt_lib_cpu) = static_cast<uint64_t>(get_cpu_type());
  archetype = vamo_processor_num > 1 ? 1 : 0;
  // The stubs stay in the library's text; the routines are used in the copy. The slot before the
  // routine table is left as it is.
  for (int i = 0; i < kRtLibStubCount; i++) {
    uint64_t &slot = word_at(copy + kRtLibStubs + 8 * uint64_t(i));
    if (slot) slot += H;
  }
  for (int i = 0; i < kRtLibRoutines; i++) {
    uint64_t &slot = word_at(_rt_lib_table + 8 * uint64_t(i));
    if (slot) slot += copy;
  }
  report_routines();
  _lltoc = save_LLTOC = get_rt_lib_table() - 8;
  sync_buffer(copy_area, size + 8);
  return copy;
}

int jit_InitializeCodeGen() {
  // The TOC immediate pool.
  if (toc_pool_initialize() != 0) return -1;
  // The profiling event-flag word, reached from compiled code with one TOC load.
  vamo_jvmpi_info_flags = reinterpret_cast<uint64_t>(vamo_jvmpi_info) + 4;
  vamo_jvmpi_info_flags_ofs = static_cast<uint32_t>(defineImmedInToc(vamo_jvmpi_info_flags));
  // The systemcfg page for the time routine.
  scfg = map_systemcfg(cpu_systemcfg_path);
  timeBaseP = 0;
  // The runtime library's copy, then the compile glue. Without code memory for them nothing can
  // be compiled; start-up goes on.
  _vm_top_addr = _init_rt_lib();
  if (install_rt_lib(_vm_top_addr)) emit_compilation_method_frame();
  // The allocation fast paths and the dynamic-link glue of native methods.
  if (!(optionsSet[0] && queryOption("NINLINENEW"))) gen_cacheAlloc();
  emit_nmglue();
  // Floating-point strictness.
  const char *f = getenv("JAVA_FLOAT");
  strict_ieee = f && strcmp(f, "NONIEEE") == 0 ? 0 : 1;
  // The trap handler and the method-profiling data.
  replace_sigtrap_handler();
  jit_prof_md_init();
  return 0;
}
