// The start-up pause and its checkpoint, the method-profile settings read at start-up, and the
// cache flush's empty loops.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codegen/codegen_start.h"
#include "codegen/prof_md.h"
#include "host/vamo.h"
#include "runtime/platform_linux.h"
#include "runtime/rt_lib_block.h"
#include "runtime/vm_entries.h"

namespace {

// Each test sets up process-wide state (environment variables, the at-exit hook, an unmapped
// page), calls the runtime function directly and checks what it printed, stored or touched.
// Variables are set before the call that reads them and removed at the end, so later tests don't
// inherit them. A null value here removes the variable, which lets the case tables write "unset"
// as nullptr.
void set_env(const char *name, const char *value) {
  value ? setenv(name, value, 1) : unsetenv(name);
}

double seconds_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// What jit_init_linux writes on standard output, and how long it takes.
struct Pause {
  std::string out;
  double seconds;
};
// Points descriptor 1 at a temporary file during the call. The first flush keeps earlier buffered
// text out of that file; the second pushes the call's own text into it before descriptor 1 is
// restored.
Pause run_init_linux() {
  fflush(stdout);
  char path[] = "/tmp/init_pause_XXXXXX";
  int fd = mkstemp(path);
  int saved = dup(1);
  dup2(fd, 1);
  double start = seconds_now();
  jit_init_linux();
  fflush(stdout);
  double took = seconds_now() - start;
  dup2(saved, 1);
  close(saved);
  std::string out;
  // Descriptor 1 shared this file offset through dup2, so it stands after the written text and
  // must be rewound before reading.
  lseek(fd, 0, SEEK_SET);
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, n);
  close(fd);
  unlink(path);
  return {out, took};
}

TEST(InitPause, NoPauseWithoutAPositiveNumber) {
  // The cast gives the braced list a single element type; a bare nullptr beside string literals
  // would not deduce.
  for (const char *value : {static_cast<const char *>(nullptr), "", "abc", "0", "-3"}) {
    set_env("VAMO_INIT_PAUSE", value);
    Pause p = run_init_linux();
    EXPECT_EQ(p.out, "") << (value ? value : "(unset)");
    EXPECT_LT(p.seconds, 0.5) << (value ? value : "(unset)");
  }
  unsetenv("VAMO_INIT_PAUSE");
}

TEST(InitPause, OneSecondCountsDownFromOneAndChecksIn) {
  for (const char *value : {"1", "1x"}) {
    set_env("VAMO_INIT_PAUSE", value);
    Pause p = run_init_linux();
    EXPECT_EQ(p.out, "jit_init_linux: VAMO_INIT_PAUSE 1 0 GO\njit_checkpoint_linux: 0\n") << value;
    // The count prints both 1 and 0, and the bound expects nearly two seconds for a value of 1.
    EXPECT_GE(p.seconds, 1.9) << value;
    EXPECT_LT(p.seconds, 6.0) << value;
  }
  unsetenv("VAMO_INIT_PAUSE");
}

// ---- Method-profile settings -----------------------------------------------------------------------

std::vector<void (*)()> at_exit_registered;
// Takes the place of vamo_AtExit, so the test can inspect the registration.
void record_at_exit(void (*fn)()) { at_exit_registered.push_back(fn); }

struct ProfCase {
  const char *enable, *level, *status;
  uint32_t want_enable, want_level, want_status;
};

TEST(ProfileSettings, ReadFromTheEnvironmentAsDecimalNumbers) {
  // ENABLE_PROF counts by presence: even "" gives 1. Numbers stop at the first non-digit, so
  // "12ab" is 12 and "x1" is 0, while " -7" wraps to 2^32 - 7 = 0xfffffff9.
  const ProfCase cases[] = {
      {nullptr, nullptr, nullptr, 0, 99, 98},  // unset: the settings keep their values
      {"", "12ab", "5", 1, 12, 5},
      {"x", "x1", " -7", 1, 0, 0xfffffff9u},
      {nullptr, " -7", "+42", 0, 0xfffffff9u, 42},
  };
  auto saved = vamo_AtExit;
  vamo_AtExit = record_at_exit;
  for (const ProfCase &c : cases) {
    set_env("ENABLE_PROF", c.enable);
    set_env("VAMO_PROFMDLEVEL", c.level);
    set_env("VAMO_PROFMDSTATUS", c.status);
    // Starting values differ from the results expected of a write, so a setting left alone shows.
    is_enable_prof = 7;
    jit_prof_level = 99;
    jit_prof_status = 98;
    at_exit_registered.clear();
    jit_prof_md_init();
    const char *what = c.level ? c.level : "(unset)";
    EXPECT_EQ(is_enable_prof, c.want_enable) << what;
    EXPECT_EQ(jit_prof_level, c.want_level) << what;
    EXPECT_EQ(jit_prof_status, c.want_status) << what;
    ASSERT_EQ(at_exit_registered.size(), 1u) << "the report is registered once";
    EXPECT_EQ(at_exit_registered[0], jit_prof_md_dump);
  }
  vamo_AtExit = saved;
  for (const char *name : {"ENABLE_PROF", "VAMO_PROFMDLEVEL", "VAMO_PROFMDSTATUS"}) unsetenv(name);
}

TEST(ProfileSettings, CheckpointAnswersItsNumber) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(jit_checkpoint_linux(-4), -4);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "jit_checkpoint_linux: -4\n");
}

}  // namespace

// ---- The cache flush --------------------------------------------------------------------------------

namespace {

// An address no mapping covers: dcbf and icbi of it fault (qemu checks them as loads).
uint64_t unmapped_line() {
  void *p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, 4096);
  return reinterpret_cast<uint64_t>(p);
}

TEST(CacheFlush, ACountOfZeroSkipsItsLoop) {
  uint64_t line = unmapped_line();
  // Runs in the test process itself, so a single touch would fault here. The death tests below run
  // in a child and show that the address does fault.
  _sync_cache_ppc(line, 32, 0, 32, 0);  // touches no line
  EXPECT_DEATH(_sync_cache_ppc(line, 32, 1, 32, 0), "") << "the data loop touches its line";
  EXPECT_DEATH(_sync_cache_ppc(line, 32, 0, 32, 1), "") << "the instruction loop touches its line";
  EXPECT_EQ(sync_cache_lines, _sync_cache_ppc) << "sync_buffer flushes through it";
}

}  // namespace
