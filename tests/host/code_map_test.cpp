// The code-map stream of DBG_STREAM_JIT: one line per record kind, the handler-table records, no
// stream without the variable, and the recording hook.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/code_map.h"
#include "support/block_graph.h"

namespace {

// Records are sent to the code-map stream and the file is read back as text, to check the lines
// written, the return values and the hook. The stream is opened on first use from an environment
// variable and the attempt is remembered in globals. The fixture therefore resets those globals
// around each test, and a test must set the variable before its first record. A call returns 0
// when a stream took the record and -1 when there is none, but the hook runs in both cases.
std::string read(const char *name) {
  std::ifstream f(name);
  std::stringstream s;
  // A file that could not be opened adds nothing, so the result is then an empty string.
  s << f.rdbuf();
  return s.str();
}

class CodeMap : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's file.
    snprintf(path_, sizeof path_, "/tmp/code_map_%d", int(getpid()));
    if (DebugStream) fclose(DebugStream);
    DebugStream = nullptr;
    // Clearing this lets the next record try the open again; otherwise the outcome of an earlier
    // test would stick.
    DbgInitDone = 0;
    dbg_code_record_hook = nullptr;
  }
  void TearDown() override {
    if (DebugStream) fclose(DebugStream);
    DebugStream = nullptr;
    DbgInitDone = 0;
    unsetenv("DBG_STREAM_JIT");
    unlink(path_);
  }
  char path_[64];
};

// Made-up addresses with no memory behind them, fit only to be printed or compared.
void *at(uint64_t a) { return reinterpret_cast<void *>(a); }

// Every kind once: a method of 288 bytes for the four method kinds, a routine name for kind 22.
TEST_F(CodeMap, EveryKindWritesItsLine) {
  setenv("DBG_STREAM_JIT", path_, 1);
  for (int kind = 0; kind <= 22; kind++) {
    // Start and length both vary with the kind, so a mixed-up line shows in the golden text: kind
    // 22 starts at 0x10016000 and is 310 bytes long.
    uint64_t start = 0x10000000 + 0x1000 * uint64_t(kind);
    EXPECT_EQ(dbg_code_record(kind, "a/B", kind == 22 ? "X" : "m", "()V", at(start),
                              at(start + 288 + uint64_t(kind))),
              0)
        << kind;
    // Flushed at once: a reader sees the line before the next record.
    EXPECT_NE(read(path_).find(kind == 22 ? "jit@rte@X" : "\n"), std::string::npos);
  }
  EXPECT_GOLDEN("code_map", read(path_));
}

TEST_F(CodeMap, WithoutTheVariableNothingIsWrittenAndTheOpenIsNotRetried) {
  unsetenv("DBG_STREAM_JIT");
  EXPECT_EQ(dbg_code_record(1, "a/B", "m", "()V", at(0x1000), at(0x1120)), -1);
  setenv("DBG_STREAM_JIT", path_, 1);  // too late: the open was attempted once
  EXPECT_EQ(dbg_code_record(1, "a/B", "m", "()V", at(0x1000), at(0x1120)), -1);
  EXPECT_EQ(access(path_, F_OK), -1);
  void *table = at(0x2000);
  EXPECT_EQ(dbg_handler_records(&table, 1, 16), -1);
}

TEST_F(CodeMap, HandlerTablesNameEveryBytecode) {
  setenv("DBG_STREAM_JIT", path_, 1);
  void *tables[2] = {at(0x40000), at(0x80000)};
  EXPECT_EQ(dbg_handler_records(tables, 2, 32), 0);
  std::string text = read(path_);
  std::vector<std::string> lines;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) lines.push_back(line);
  // Two tables of 256 handlers each; the line for bytecode b of table t has index 256 * t + b.
  ASSERT_EQ(lines.size(), 512u);
  char want[128];
  snprintf(want, sizeof want, "add_code: MMI mmi@set0@nop %p 32", at(0x40000));
  EXPECT_EQ(lines[0], want);
  snprintf(want, sizeof want, "add_code: MMI mmi@set1@iadd %p 32", at(0x80000 + 0x60 * 32));
  EXPECT_EQ(lines[256 + 0x60], want);
  snprintf(want, sizeof want, "add_code: MMI mmi@set1@hardware %p 32", at(0x80000 + 255 * 32));
  EXPECT_EQ(lines[511], want);
}

struct Seen {
  int kind;
  std::string name;
};
std::vector<Seen> seen;
void record(int kind, const char *, const char *name, const char *, void *, void *) {
  // A record may come without a name, and building a std::string from null is undefined, so null
  // is stored as empty.
  seen.push_back({kind, name ? name : ""});
}

TEST_F(CodeMap, TheHookSeesEveryRecordWithOrWithoutStream) {
  // The vector is global and would otherwise keep entries from an earlier run in the same process.
  seen.clear();
  dbg_code_record_hook = record;
  EXPECT_EQ(dbg_code_record(22, nullptr, "routine", nullptr, at(0x1000), at(0x1010)), -1);
  EXPECT_EQ(dbg_code_record(5, nullptr, nullptr, nullptr, at(0x1000), at(0x1010)), -1);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, 22);
  EXPECT_EQ(seen[0].name, "routine");
  EXPECT_EQ(seen[1].kind, 5);
}

TEST_F(CodeMap, KindAbove22Aborts) {
  // This style starts the test binary afresh for the child instead of continuing from a plain
  // fork, which is more reliable if other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any message; only the death itself is checked, one past the last
  // valid kind.
  EXPECT_DEATH(dbg_code_record(23, nullptr, nullptr, nullptr, at(0x1000), at(0x1010)), "");
}

}  // namespace
