// Where the Java heap goes, and where the compiler's code memory then lands: the default heap
// leaves the compiler's code window free, so its first code buffer maps at the hint; a 3 GiB heap
// must cover the hint, and start-up then either keeps compilation on (the buffers still share one
// window) or turns it off with its message. Each case runs in a child process, since the heap and
// the compiler are set up once per process.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "code_window.h"
#include "vm/heap.h"
#include "vm/vm.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace {

// Whether an executable mapping of the process starts at `address` (/proc/self/maps); every
// writable executable mapping (the compiler's code buffers) is listed on stdout.
bool rwx_mapping_at(uint64_t address) {
  FILE *f = fopen("/proc/self/maps", "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    uint64_t start = 0, end = 0;
    char perms[8] = {};
    if (sscanf(line, "%" SCNx64 "-%" SCNx64 " %7s", &start, &end, perms) != 3) continue;
    if (perms[1] == 'w' && perms[2] == 'x') printf("code buffer %#" PRIx64 "-%#" PRIx64 "\n", start, end);
    if (start == address && perms[2] == 'x') found = true;
  }
  fclose(f);
  return found;
}

// Boots the VM on a heap of `heap_bytes` with the compiler attached; answers the compiler's
// compilation-off word (-1 when the compiler did not attach).
int boot_with_compiler(uint64_t heap_bytes) {
  vm_heap_init(heap_bytes);
  if (!vmtest::boot_vm()) return -1;
  std::string library = vmtest::compiler_library();
  bool attached = false;
  vmtest::on_vm([&](ExecEnv *ee) { attached = vm_start_compiler(ee, library.c_str()); });
  if (!attached) return -1;
  void *h = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto *off = h ? static_cast<uint32_t *>(dlsym(h, "compilation_disabled_globally_and_forever"))
                : nullptr;
  auto *glue = h ? static_cast<uint64_t *>(dlsym(h, "compilation_GLUE_Start")) : nullptr;
  if (glue) printf("compile glue at %#" PRIx64 "\n", *glue);
  return off ? int(*off) : -1;
}

// Runs fn in a child with stderr captured; answers its exit status.
int in_child(int (*fn)(), std::string *err) {
  char path[] = "/tmp/heap_placement_XXXXXX";
  int fd = mkstemp(path);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, 2);
    int r = fn();
    fflush(stdout);
    fflush(stderr);
    _exit(r);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  char buf[4096];
  ssize_t n;
  lseek(fd, 0, SEEK_SET);
  while ((n = read(fd, buf, sizeof buf)) > 0) err->append(buf, size_t(n));
  close(fd);
  unlink(path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int default_heap() {
  int off = boot_with_compiler(VM_HEAP_DEFAULT);
  auto low = reinterpret_cast<uint64_t>(vm_heap_low()), high = low + VM_HEAP_DEFAULT;
  printf("default heap %#" PRIx64 "-%#" PRIx64 "\n", low, high);
  if (off != 0) return 10 + off;
  if (low < kCodeBufferHint + kCodeWindowBytes && high > kCodeBufferHint) return 2;
  return rwx_mapping_at(kCodeBufferHint) ? 0 : 3;
}

int three_gig_heap() {
  int off = boot_with_compiler(3ull << 30);
  auto low = reinterpret_cast<uint64_t>(vm_heap_low());
  printf("3 GiB heap from %#" PRIx64 ", compilation %s\n", low, off == 0 ? "on" : "off");
  rwx_mapping_at(0);
  if (off < 0) return 10;
  if (low > kCodeBufferHint || low + (3ull << 30) < kCodeBufferHint + kCodeWindowBytes) return 2;
  return 20 + off;
}

// Class metadata lies below 2 GiB: a loaded class's block, constant pool and statics, and the
// metadata top.
int metadata_below_2g() {
  vm_heap_init(VM_HEAP_DEFAULT);
  if (!vmtest::boot_vm()) return 10;
  const uint64_t limit = 0x80000000ull;
  int bad = 0;
  for (const char *name : {"java/lang/Object", "java/lang/String", "java/lang/System"}) {
    ClassBlock *cb = nullptr;
    vmtest::on_vm([&](ExecEnv *ee) { cb = vm_find_class(ee, name, true); });
    if (!cb) return 11;
    auto below = [&](const void *p) { return reinterpret_cast<uint64_t>(p) < limit; };
    if (!below(cb) || !below(cb->constantpool) || !below(cb->vm_statics)) {
      printf("%s: cb %p cp %p statics %p\n", name, static_cast<void *>(cb),
             static_cast<void *>(cb->constantpool), static_cast<void *>(cb->vm_statics));
      bad++;
    }
  }
  void *top = vm_meta_alloc(8, 8);
  if (!top || reinterpret_cast<uint64_t>(top) >= limit) bad++;
  return bad;
}

// With the address space between 256 MB and 2 GiB taken, start-up refuses with its message.
int metadata_space_taken() {
  for (uint64_t a = 0x10000000ull; a < 0x80000000ull; a += 0x10000000ull)
    mmap(reinterpret_cast<void *>(a), 0x10000000ull, PROT_NONE,
         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  vm_heap_init(VM_HEAP_DEFAULT);
  return 0;
}

TEST(HeapPlacement, ClassMetadataLiesBelowTwoGiB) {
  std::string err;
  EXPECT_EQ(in_child(metadata_below_2g, &err), 0) << err;
}

TEST(HeapPlacement, StartUpRefusesWithoutMetadataMemoryBelowTwoGiB) {
  std::string err;
  EXPECT_EQ(in_child(metadata_space_taken, &err), 1) << err;
  EXPECT_NE(err.find("Error: could not reserve metadata memory below 2 GiB\n"), std::string::npos) << err;
}

TEST(HeapPlacement, DefaultHeapLeavesTheCodeHintToTheFirstCodeBuffer) {
  std::string err;
  EXPECT_EQ(in_child(default_heap, &err), 0) << err;
  EXPECT_EQ(err.find("compilation is disabled"), std::string::npos) << err;
}

TEST(HeapPlacement, ThreeGigHeapCoversTheHintAndStartUpKeepsTheRule) {
  std::string err;
  int r = in_child(three_gig_heap, &err);
  ASSERT_TRUE(r == 20 || r == 21) << r << err;
  if (r == 20) {
    EXPECT_EQ(err.find("compilation is disabled"), std::string::npos) << err;
  } else {
    EXPECT_NE(err.find("JIT: code buffer"), std::string::npos) << err;
  }
}

}  // namespace
