// The diagnostic record, the dump entry and per-process file names.
#include "host/ras.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/link_vector.h"
#include "host/options.h"
#include "host/registry.h"
#include "runtime/invokers.h"

extern "C" {
// Publishes a fixed-layout record for dump tools and decides once per process whether output file
// names get a suffix. The first jit_pid_fopen makes that decision; until then the other name
// functions act as if suffixes were off.
JitRasRecord jitRas;
}

namespace {
int jit_pid_status;           // 0 not decided, 1 plain names, 2 names get the suffix
char pidTimeString[32];       // ".%Y%m%d.%H%M%S"
char pidNumberString[64];     // "." pid, then the time part
}  // namespace

void jit_ras_init(uint64_t *x) {
  memset(&jitRas, 0, sizeof jitRas);
  memcpy(jitRas.eye_catcher, "JITRAS\0\0", 8);
  jitRas.magic[0] = jitRas.magic[1] = 0xaa55aa55;
  jitRas.length = sizeof jitRas;
  jitRas.version = 0x10000;
  jitRas.tree_root = reinterpret_cast<uint64_t>(get_avl_tree_root_addr());
  jitRas.callpoint = reinterpret_cast<uint64_t>(invokerFromMMI_callpoint);
  // Queued only after the record is filled. The division turns the byte offset into an index of
  // 8-byte words. With a null vector the record is filled but not announced.
  if (x) link_queue_store(&x[lv::kRas / 8], reinterpret_cast<uint64_t>(&jitRas), 8);
}

void jit_DumpRoutine(void *, void *, void *, void *, JitDumpPrint print, void *, void *context) {
  if (print) print(context, "JIT", "JIT dump routine is not yet implemented.\n");
}

const char *jit_pid_suffix() { return jit_pid_status == 2 ? pidNumberString : ""; }

// The result is either the caller's own pointer or a new allocation, so compare it with the
// argument before freeing. A failed allocation also gives back the plain name.
const char *jit_pid_fname(const char *name) {
  if (jit_pid_status != 2 || strstr(name, pidNumberString)) return name;
  size_t n = strlen(name), t = strlen(pidTimeString);
  char *full = static_cast<char *>(malloc(n + t + 1));
  if (!full) return name;
  memcpy(full, name, n);
  memcpy(full + n, pidTimeString, t + 1);
  return full;
}

FILE *jit_pid_fopen(const char *name, const char *mode) {
  if (jit_pid_status == 0) {
    if (queryOptionPresent("FTIMESTAMP", nullptr)) {
      time_t now = time(nullptr);
      struct tm tm_now;
      localtime_r(&now, &tm_now);
      strftime(pidTimeString, sizeof pidTimeString, ".%Y%m%d.%H%M%S", &tm_now);
      // Built once, so all files opened later share the same process number and time. With process
      // 42, "log" becomes "log.42" followed by the time part.
      snprintf(pidNumberString, sizeof pidNumberString, ".%d%s", int(getpid()), pidTimeString);
      jit_pid_status = 2;
    } else {
      jit_pid_status = 1;
    }
  }
  if (jit_pid_status == 1 || strstr(name, pidNumberString)) return fopen(name, mode);
  std::string full = std::string(name) + pidNumberString;
  return fopen(full.c_str(), mode);
}
