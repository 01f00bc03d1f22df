// Per-process file names: the suffix is decided by the first open of the process, so each case
// runs in a child of a process that has opened nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/options.h"
#include "host/ras.h"
#include "support/fake_vectors.h"
#include "support/fake_vm.h"

namespace {

void fname_without_suffix() {
  setDebugOptions("trace(a)");
  FILE *f = jit_pid_fopen("/tmp/trace_streams_plain", "w");
  const char *n = jit_pid_fname("x");
  fprintf(stderr, "%s|%d", n, f != nullptr);
  if (f) fclose(f);
  unlink("/tmp/trace_streams_plain");
}

void fname_with_suffix() {
  setCompileOptions("FTIMESTAMP");
  FILE *f = jit_pid_fopen("/tmp/trace_streams_ts", "w");
  std::string full = std::string("/tmp/trace_streams_ts") + jit_pid_suffix();
  const char *named = jit_pid_fname("x");
  // The time part follows the name; a name already holding the full suffix is kept.
  std::string suffix = jit_pid_suffix();
  size_t time_at = suffix.find('.', 1);
  std::string time_part = time_at == std::string::npos ? "?" : suffix.substr(time_at);
  std::string again = std::string("y") + jit_pid_suffix();
  const char *kept = jit_pid_fname(again.c_str());
  fprintf(stderr, "%d|%d|%d|%d", f != nullptr, access(full.c_str(), F_OK) == 0,
          std::string(named) == "x" + time_part, kept == again.c_str());
  if (f) fclose(f);
  unlink(full.c_str());
}

TEST(PidFileNames, WithAndWithoutTimeStamps) {
  fake_vm_install();
  std::string out;
  EXPECT_EQ(run_in_child(fname_without_suffix, &out), 0);
  EXPECT_EQ(out, "x|1");
  EXPECT_EQ(run_in_child(fname_with_suffix, &out), 0);
  EXPECT_EQ(out, "1|1|1|1");
}

}  // namespace
