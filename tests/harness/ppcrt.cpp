/*
 * Runs raw PowerPC words as a C function inside the test process. A caller maps a buffer, appends
 * words, flushes them and only then calls them, since an earlier call could fetch stale
 * instructions. A trap hit on the way goes to one process-wide hook, which edits the saved
 * registers to steer execution.
 */
#include "ppcrt.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ppcrt {

CodeBuffer code_alloc(size_t nwords) {
  CodeBuffer b;
  // Rounds up to whole 4096-byte pages: 16 words are 64 bytes, so 4096 are mapped and capacity
  // becomes 1024. Zero words give length 0, which mmap refuses, so this aborts.
  size_t bytes = (nwords * 4 + 4095) & ~size_t(4095);
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    perror("mmap");
    abort();
  }
  b.words = static_cast<uint32_t *>(p);
  b.capacity = bytes / 4;
  return b;
}

void code_free(CodeBuffer &b) {
  if (b.words) munmap(b.words, b.capacity * 4);
  b = CodeBuffer{};
}

void code_emit(CodeBuffer &b, uint32_t w) {
  if (b.size >= b.capacity) abort();
  b.words[b.size++] = w;
}

void code_flush(const void *start, size_t bytes) {
  const size_t line = 32;
  // Aligning down covers a start in mid-line: 8 bytes at 0x101c touch the lines at 0x1000 and
  // 0x1020.
  uintptr_t a = reinterpret_cast<uintptr_t>(start) & ~(line - 1);
  uintptr_t end = reinterpret_cast<uintptr_t>(start) + bytes;
  for (uintptr_t p = a; p < end; p += line) asm volatile("dcbst 0,%0" ::"r"(p) : "memory");
  // The stores must reach memory before icbi, or a refetch could load the old words.
  asm volatile("sync" ::: "memory");
  for (uintptr_t p = a; p < end; p += line) asm volatile("icbi 0,%0" ::"r"(p) : "memory");
  asm volatile("isync" ::: "memory");
}

uint64_t current_toc() {
  uint64_t toc;
  asm volatile("mr %0,2" : "=r"(toc));
  return toc;
}

Descriptor make_descriptor(const void *entry) {
  return Descriptor{reinterpret_cast<uint64_t>(entry), current_toc(), 0};
}

uint64_t call_code(const void *entry, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                   uint64_t a5) {
  Descriptor d = make_descriptor(entry);
  using Fn = uint64_t (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  // The call reads the descriptor's words through a pointer of another type: hide the pointer's
  // origin from the optimiser so that the stores above are not dropped.
  void *p = &d;
  asm volatile("" : "+r"(p) : : "memory");
  return reinterpret_cast<Fn>(p)(a0, a1, a2, a3, a4, a5);
}

SavedRegs saved_regs(void *uc) {
  char *mc = static_cast<char *>(uc) + 168;
  // The pointer leads into the live signal context, so the hook's writes take effect when the
  // handler returns.
  return SavedRegs{*reinterpret_cast<uint64_t **>(mc + 0x38)};
}

static TrapHook g_hook;
static void *g_cookie;

static void on_trap(int, siginfo_t *si, void *uc) {
  if (!g_hook) abort();
  g_hook(reinterpret_cast<uint64_t>(si->si_addr), saved_regs(uc), g_cookie);
}

void set_trap_hook(TrapHook hook, void *cookie) {
  // Set before the handler is installed, because on_trap aborts when it finds no hook.
  g_hook = hook;
  g_cookie = cookie;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_trap;
  sa.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTRAP, &sa, nullptr);
}

void clear_trap_hook() {
  signal(SIGTRAP, SIG_DFL);
  g_hook = nullptr;
}

std::string disassemble(const void *code, size_t nbytes) {
  char path[] = "/tmp/ppcrt-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  if (write(fd, code, nbytes) != static_cast<ssize_t>(nbytes)) {
    close(fd);
    unlink(path);
    return "";
  }
  close(fd);
  std::string cmd = std::string("powerpc64-linux-gnu-objdump -D -b binary -m powerpc:common64 -EB ") + path;
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  // pclose has waited for objdump, so the file is no longer needed.
  unlink(path);
  return out;
}

}  // namespace ppcrt
