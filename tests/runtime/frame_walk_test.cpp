// Our VM's stack traces through the compiler's frame iterator: traces made by interpreted code that
// compiled code called name the compiled frame too (without a line number), the uncaught-exception
// report prints it, and without the iterator's table the VM keeps its own walk, which passes over
// compiled frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "compiled_world.h"
#include "vm/exceptions.h"
#include "vm/invoke.h"
#include "vm/vamo_callbacks.h"
#include "vm_boot.h"

namespace {

struct Methods {
  MethodBlock *outer, *outer_made;
};

// Installs compiled code for the kernels, once.
bool set_up(ExecEnv *ee, Methods *m) {
  static int state = 0;
  static Methods found{};
  if (state == 0) {
    state = 2;
    const char *kernels[][3] = {{"kernel", "()Ljava/lang/String;", "trace"},
                                {"made", "()Ljava/lang/Throwable;", "make"}};
    for (auto &k : kernels) {
      MethodBlock *mb = rt::find_method(ee, "Frames", k[0], k[1]);
      MethodBlock *target = rt::find_method(ee, "FramesCallee", k[2], k[1]);
      if (!mb || !target) return false;
      FixtureOptions o;
      o.target = target;
      rt::set_fixture(mb, o);
      if (!rt::compile(ee, mb)) return false;
    }
    found.outer = rt::find_method(ee, "Frames", "outer", "()Ljava/lang/String;");
    found.outer_made = rt::find_method(ee, "Frames", "outerMade", "()Ljava/lang/Throwable;");
    if (found.outer && found.outer_made) state = 1;
  }
  *m = found;
  return state == 1;
}

// The first `n` entries of a joined trace.
std::string head(const std::string &trace, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; i++) at = trace.find('|', at + 1);
  return at == std::string::npos ? trace : trace.substr(0, at);
}

std::string call_string(ExecEnv *ee, MethodBlock *mb) {
  uint64_t s = vm_call_method(ee, mb, nullptr, 0);
  EXPECT_EQ(vmtest::take_exception(ee), "");
  return vmtest::java_string(reinterpret_cast<void *>(s));
}

class FrameWalk : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rt::boot()); }
};

TEST_F(FrameWalk, TraceBelowCompiledCodeNamesTheCompiledFrame) {
  vmtest::on_vm([](ExecEnv *ee) {
    Methods m;
    ASSERT_TRUE(set_up(ee, &m));
    std::string t = call_string(ee, m.outer);
    EXPECT_EQ(head(t, 3),
              "FramesCallee.trace(Frames.java:21) 21|Frames.kernel(Frames.java) -1|"
              "Frames.outer(Frames.java:6) 6");
  });
}

// The uncaught-exception report prints a compiled frame as "(File.java)".
TEST_F(FrameWalk, UncaughtReportPrintsTheCompiledFrame) {
  vmtest::on_vm([](ExecEnv *ee) {
    Methods m;
    ASSERT_TRUE(set_up(ee, &m));
    void *ex = reinterpret_cast<void *>(vm_call_method(ee, m.outer_made, nullptr, 0));
    ASSERT_NE(ex, nullptr);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    int saved = dup(2);
    dup2(pipefd[1], 2);
    vm_print_uncaught(ee, ex);
    dup2(saved, 2);
    close(saved);
    close(pipefd[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(pipefd[0]);
    EXPECT_NE(out.find("java.lang.RuntimeException: made below compiled code\n"
                       "\tat FramesCallee.make(Frames.java:23)\n"
                       "\tat Frames.made(Frames.java)\n"
                       "\tat Frames.outerMade(Frames.java:8)\n"),
              std::string::npos)
        << out;
  });
}

// Until the compiler's table is filled the VM follows its own chain of interpreter frames, which
// does not see compiled frames.
TEST_F(FrameWalk, WithoutTheTableTheVmKeepsItsOwnWalk) {
  vmtest::on_vm([](ExecEnv *ee) {
    Methods m;
    ASSERT_TRUE(set_up(ee, &m));
    uint64_t *table = vm_link_vectors()->frame_table;
    uint64_t init = table[0];
    table[0] = 0;
    std::string t = call_string(ee, m.outer);
    table[0] = init;
    EXPECT_EQ(head(t, 2), "FramesCallee.trace(Frames.java:21) 21|Frames.outer(Frames.java:6) 6");
  });
}

}  // namespace
