// The debugger hook: the commands printed for a debugger already running, and the command file of
// a debugger started once per process.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/debugger_hook.h"
#include "host/recovery.h"
#include "minfo.h"
#include "support/compile_support.h"
#include "support/fake_vm.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing output shows up as a failed
// comparison.
std::string read_file(const std::string &name) {
  std::ifstream in(name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DebuggerHook : public ::testing::Test {
 protected:
  // The started count and the environment belong to the whole process, so both are cleared here to
  // keep an earlier test or the caller's shell from choosing the path taken.
  void SetUp() override {
    cc_test_setup();
    started = 0;
    unsetenv("DEBUG_PROG");
    unsetenv("VAMO_DEBUGGER");
    unsetenv("VAMO_JAVA_EXE");
  }
  void TearDown() override {
    unsetenv("DEBUG_PROG");
    unsetenv("VAMO_DEBUGGER");
    started = 0;
  }
};

TEST_F(DebuggerHook, CommandsForARunningDebugger) {
  setenv("DEBUG_PROG", "1", 1);
  CompiledCodeInfoT rec{};
  rec.code_start = reinterpret_cast<void *>(0x1000);
  rec.code_end = reinterpret_cast<void *>(0x1040);
  // The hook takes the code range from the record at the head of this thread's chain. The
  // addresses are only printed, so they need not be real code.
  jit_push_chain_record(fake_vm_ee(), &rec);
  testing::internal::CaptureStdout();
  setup_debugger(nullptr, 0);
  std::string after = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  // With a second argument of 1 the break and disassemble commands are left out, even though the
  // record is still on the chain.
  setup_debugger(nullptr, 1);
  std::string before = testing::internal::GetCapturedStdout();
  jit_pop_chain_record(fake_vm_ee(), &rec);
  EXPECT_EQ(after,
            "Copy and paste following commands to your gdb session :\ni sh\nbreak *0x1000\n"
            "disassemble 0x1000 0x1040\nfinish\n");
  EXPECT_EQ(before, "Copy and paste following commands to your gdb session :\ni sh\nfinish\n");
  EXPECT_EQ(started, 1u);
}

// The "debugger" is a script that keeps a copy of its command file and the file's mode.
TEST_F(DebuggerHook, CommandFileIsPrivateAndUnpredictable) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/vamo_dbg_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string out = std::string(dir) + "/out";
  std::string script = std::string(dir) + "/debugger.sh";
  {
    // The inner block closes the stream, which flushes the script and lets it be executed; a file
    // still open for writing may be refused.
    std::ofstream s(script);
    // The copy of the commands is made after the mode and name are written, so once it appears the
    // other two exist.
    s << "#!/bin/sh\n"
         "[ \"$1\" = -x ] || exit 2\n"
         "stat -c %a \"$2\" > " << out << ".mode\n"
         "echo \"$2\" > " << out << ".name\n"
         "cp \"$2\" " << out << ".cmds\n"
         "rm -f \"$2\"\n";
  }
  chmod(script.c_str(), 0700);
  setenv("VAMO_DEBUGGER", script.c_str(), 1);
  setup_debugger(nullptr, 1);
  EXPECT_EQ(started, 1u);
  // The script runs as a separate process, so its output is polled for up to 200 times 50 ms, or
  // ten seconds. The further pause lets cp finish, since the file exists before its content is
  // complete.
  for (int i = 0; i < 200 && access((out + ".cmds").c_str(), R_OK) != 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::string mode = read_file(out + ".mode");
  std::string name = read_file(out + ".name");
  std::string cmds = read_file(out + ".cmds");
  EXPECT_EQ(mode, "600\n");
  EXPECT_EQ(name.rfind("/tmp/__VAMO_", 0), 0u) << name;
  ASSERT_GT(name.size(), 8u);
  name.pop_back();  // the line end
  // The template's last six characters must have been replaced, which makes the name differ from
  // run to run.
  EXPECT_NE(name.substr(name.size() - 6), "XXXXXX");
  std::string parent = std::to_string(getpid());
  EXPECT_EQ(cmds, "file /proc/" + parent + "/exe\nattach " + parent +
                      "\ni sh\nbreak jit_before_compile\nfinish\nshell rm " + name + "\n");
  // Once per process: a second break starts nothing.
  unlink((out + ".cmds").c_str());
  setup_debugger(nullptr, 1);
  // That nothing starts can only be seen by waiting, so the earlier copy is removed first and must
  // not come back.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(access((out + ".cmds").c_str(), R_OK), 0);
  for (const char *f : {".mode", ".name"}) unlink((out + f).c_str());
  unlink(script.c_str());
  // rmdir succeeds only on an empty directory, so every file has to be unlinked before it.
  rmdir(dir);
}

}  // namespace
