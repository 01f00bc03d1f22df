// The trace streams the debug options open, their per-method selection, per-process file names,
// the quadruple report and the text routines of the trace module.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/options.h"
#include "host/trace_streams.h"
#include "host/vamo.h"
#include "emit_context.h"
#include "minfo.h"
#include "opcodes.h"
#include "support/block_graph.h"
#include "support/fake_vectors.h"
#include "support/fake_vm.h"
#include "vmrecords.h"

namespace {

// Zeroes the option globals directly, because one test may set options several times and each case
// must start with nothing carried over.
void empty_option_store() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

// Every test runs in a fresh directory of its own with closed streams and an empty option store.
class TraceStreams : public ::testing::Test {
 protected:
  // The tests name their files relative to the current directory, so changing into a new one keeps
  // them apart. cwd_ is saved first for the way back.
  void SetUp() override {
    fake_vm_install();
    empty_option_store();
    close_streams();
    char tmpl[] = "/tmp/trace_streams_XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_TRUE(getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    close_streams();
    EXPECT_EQ(chdir(cwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  static void close_streams() {
    // Several streams may be one FILE, and closing it twice is undefined, so each pointer is
    // closed only where it first appears. With trace and rt sharing a file, j = 0 matches at i = 1
    // and the second close is skipped.
    FILE *open[3] = {trace_fp_bak, rt_fp_bak, map_fp_bak};
    for (int i = 0; i < 3; i++) {
      bool seen = false;
      for (int j = 0; j < i; j++) seen |= open[j] == open[i];
      if (open[i] && !seen) fclose(open[i]);
    }
    // Must follow the closes: tail ends when it reads end of file, and this wait would hang while
    // the pipe is still open here.
    if (jit_tail_pid) waitpid(jit_tail_pid, nullptr, 0);
    jit_tail_pid = 0;
    trace_fp = trace_fp_bak = rt_fp = rt_fp_bak = map_fp = map_fp_bak = nullptr;
    default_tracefile_fp = nullptr;
    trace_fp_name = rt_fp_name = map_fp_name = nullptr;
    is_default_tracefile_used = 0;
    stickyOption = sticky = 0;
    jit_tail_program = "/usr/bin/tail";
  }
  // The files of the test directory, sorted.
  std::vector<std::string> files() const {
    std::string cmd = "ls -A '" + dir_ + "'";
    FILE *p = popen(cmd.c_str(), "r");
    std::vector<std::string> out;
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      line[strcspn(line, "\n")] = 0;
      out.push_back(line);
    }
    if (p) pclose(p);
    return out;
  }
  // A missing file reads as an empty string, so a test that expects an empty file must also check
  // files().
  static std::string read(const std::string &name) {
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string dir_;
  char cwd_[4096];
};

using Names = std::vector<std::string>;

TEST_F(TraceStreams, TraceAndRuntimeTraceShareTheDefaultFile) {
  setDebugOptions("trace:rt");
  jit_trace_initialize();
  ASSERT_NE(trace_fp_bak, nullptr);
  EXPECT_EQ(rt_fp_bak, trace_fp_bak);
  EXPECT_EQ(default_tracefile_fp, trace_fp_bak);
  EXPECT_EQ(is_default_tracefile_used, 1);
  EXPECT_STREQ(trace_fp_name, "tracefile");
  EXPECT_STREQ(rt_fp_name, "tracefile");
  EXPECT_EQ(files(), Names({"tracefile"}));
}

// Each case: the debug options, the files made, and which streams are one.
struct OpenCase {
  const char *options;
  Names files;
  bool rt_is_trace, map_is_trace, map_is_rt;
};

TEST_F(TraceStreams, StreamsOpenedByName) {
  // A stream without a file name is expected in trace's file when trace names one, and in
  // tracefile otherwise: map goes to a in the second case, but to tracefile in the fifth although
  // rt names r. In the last case a count of 0 selects no tail, so -0:x is the whole file name.
  const OpenCase cases[] = {
      {"trace(a):rt(b)", {"a", "b"}, false, false, false},
      {"trace(a):rt(a):map", {"a"}, true, true, true},
      {"trace:map(m)", {"m", "tracefile"}, false, false, false},
      {"rt:map", {"tracefile"}, false, false, true},
      {"map:rt(r)", {"r", "tracefile"}, false, false, false},
      {"rt(-0:x)", {"-0:x"}, false, false, false},
  };
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.options);
    close_streams();
    empty_option_store();
    EXPECT_EQ(system("rm -f ./* ./-0:x"), 0);
    setDebugOptions(c.options);
    jit_trace_initialize();
    EXPECT_EQ(files(), c.files);
    // This searches the raw text, so a new case with an option such as startup would also count as
    // rt.
    if (strstr(c.options, "rt")) {
      EXPECT_NE(rt_fp_bak, nullptr);
    }
    if (strstr(c.options, "map")) {
      EXPECT_NE(map_fp_bak, nullptr);
    }
    // The null test matters: in the rt(-0:x) case both map and trace are null, and a bare
    // comparison would call them one stream.
    EXPECT_EQ(rt_fp_bak && rt_fp_bak == trace_fp_bak, c.rt_is_trace);
    EXPECT_EQ(map_fp_bak && map_fp_bak == trace_fp_bak, c.map_is_trace);
    EXPECT_EQ(map_fp_bak && map_fp_bak == rt_fp_bak, c.map_is_rt);
    // Lines written reach the named file.
    if (rt_fp_bak) {
      fputs("rt line\n", rt_fp_bak);
      fflush(rt_fp_bak);
    }
  }
  // Works only because the rt(-0:x) case comes last: files are removed at the start of a case, and
  // the flush has put the line in the file while the stream is still open.
  EXPECT_EQ(read("-0:x"), "rt line\n");
}

TEST_F(TraceStreams, WithoutDebugOptionsNothingOpens) {
  setCompileOptions("NCHA");
  jit_trace_initialize();
  EXPECT_EQ(trace_fp_bak, nullptr);
  EXPECT_EQ(rt_fp_bak, nullptr);
  EXPECT_TRUE(files().empty());
}

// rt(-N:file) and rt(-Nfile): a tail child keeps the last N lines written.
TEST_F(TraceStreams, RuntimeTraceThroughTailKeepsTheLastLines) {
  for (const char *opt : {"rt(-100:out)", "rt(-100out)"}) {
    SCOPED_TRACE(opt);
    close_streams();
    empty_option_store();
    setDebugOptions(opt);
    jit_trace_initialize();
    ASSERT_NE(rt_fp_bak, nullptr);
    EXPECT_NE(jit_tail_pid, 0);
    EXPECT_EQ(files(), Names({"out"}));
    for (int i = 1; i <= 250; i++) fprintf(rt_fp_bak, "line %d\n", i);
    // Closing the pipe gives tail its end of file, which the wait below needs. The globals are
    // cleared so that close_streams neither closes nor waits a second time.
    fclose(rt_fp_bak);
    rt_fp_bak = nullptr;
    int status = -1;
    ASSERT_EQ(waitpid(jit_tail_pid, &status, 0), jit_tail_pid);
    jit_tail_pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string want;
    for (int i = 151; i <= 250; i++) want += "line " + std::to_string(i) + "\n";
    EXPECT_EQ(read("out"), want);
  }
}

// A tail that cannot be started leaves the stream closed (the file is made, empty), and the VM
// writes into no pipe without reader.
TEST_F(TraceStreams, MissingTailProgramLeavesTheStreamClosed) {
  // Has to come after SetUp, whose close_streams call sets the usual program again.
  jit_tail_program = "/nonexistent/tail";
  setDebugOptions("rt(-100:out)");
  jit_trace_initialize();
  EXPECT_EQ(rt_fp_bak, nullptr);
  EXPECT_EQ(jit_tail_pid, 0);
  EXPECT_EQ(files(), Names({"out"}));
  EXPECT_EQ(read("out"), "");
}

// trace{java/lang/String}{*}: on only while String's methods are set up; with sticky it stays on
// after the first of them.
TEST_F(TraceStreams, PerMethodSelectionWithAndWithoutSticky) {
  struct Case {
    const char *options;
    std::vector<bool> traced;  // for the classes below, in order
  };
  // String comes second, so the first entry shows the stream off before a match; the third and
  // fifth entries are where sticky makes the difference.
  const char *classes[] = {"a/B", "java/lang/String", "a/B", "java/lang/String", "a/C"};
  const Case cases[] = {
      {"trace{java/lang/String}{*}", {false, true, false, true, false}},
      {"trace{java/lang/String}{*}:sticky", {false, true, true, true, true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    close_streams();
    empty_option_store();
    setDebugOptions(c.options);
    jit_trace_initialize();
    ASSERT_NE(trace_fp_bak, nullptr);
    for (size_t i = 0; i < 5; i++) {
      // activateOptions selects the options for this method and jit_debug_control_fp then switches
      // the streams to suit, so the order matters.
      activateOptions(classes[i], "m", "()V");
      jit_debug_control_fp();
      // trace_fp is the switched stream and trace_fp_bak the handle that stays open; the assertion
      // above keeps a pair of null pointers from counting as traced.
      EXPECT_EQ(trace_fp == trace_fp_bak, c.traced[i]) << classes[i] << " #" << i;
      EXPECT_EQ(rt_fp, nullptr);
      EXPECT_EQ(map_fp, nullptr);
    }
  }
}

// startup (or CHA) has the runtime-trace and map streams on from start-up; otherwise they start
// closed.
TEST_F(TraceStreams, StartupSwitchesEveryStreamOnAtOnce) {
  struct Case {
    const char *options;
    bool on;
  };
  for (const Case &c : {Case{"rt(r):map(m)", false}, Case{"rt(r):map(m):startup", true},
                        Case{"rt(r):map(m):CHA", true}}) {
    SCOPED_TRACE(c.options);
    close_streams();
    empty_option_store();
    setDebugOptions(c.options);
    jit_trace_initialize();
    ASSERT_NE(rt_fp_bak, nullptr);
    ASSERT_NE(map_fp_bak, nullptr);
    EXPECT_EQ(rt_fp == rt_fp_bak, c.on);
    EXPECT_EQ(map_fp == map_fp_bak, c.on);
  }
}

// ---- Texts ----

// A String object in the VM's layout over `chars`, starting at `offset`.
struct FakeString {
  alignas(8) uint8_t object[32] = {};
  alignas(8) uint8_t array[16 + 2 * 64] = {};
  // The array has room for 64 characters after its first 16 bytes, so offset plus text length must
  // not exceed 64. With offset 3 the first character lands at byte 22. The object stores the
  // address of its own array member, so a copy of this struct would still point into the original.
  FakeString(const char16_t *text, int32_t offset) {
    int32_t n = 0;
    while (text[n]) {
      uint16_t ch = text[n];
      memcpy(array + 16 + 2 * (offset + n), &ch, 2);
      n++;
    }
    uint8_t *a = array;
    memcpy(object + 16, &a, 8);
    memcpy(object + 24, &offset, 4);
    memcpy(object + 28, &n, 4);
  }
};

TEST_F(TraceStreams, StringConstantKeepsTheLowBytes) {
  FakeString s(u"abcdefghij\u0141", 3);
  char buf[32];
  memset(buf, 'z', sizeof buf);
  // Length 5 includes the terminator: four characters and a zero fill bytes 0 to 4, and the z at
  // byte 5 shows that the write stopped there.
  EXPECT_STREQ(get_string_const(s.object, buf, 5), "abcd");
  EXPECT_EQ(buf[5], 'z');
  EXPECT_STREQ(get_string_const(s.object, buf, 32), "abcdefghijA");  // U+0141 keeps 0x41
}

TEST_F(TraceStreams, RegularExpressionsAndPrefixes) {
  struct Case {
    const char *pattern, *text;
    int match;
  };
  // A pattern is tied to the start of the text but not to its end: abc matches abcdef and not
  // xabc, and needs $ to refuse abcd. [a-c]*$ fails on abd because the star stops after ab and $
  // then meets d.
  const Case cases[] = {
      {"abc", "abcdef", 1},      {"abc", "xabc", 0},       {"^abc", "abc", 1},
      {"abc$", "abc", 1},        {"abc$", "abcd", 0},      {"a.c", "axc", 1},
      {"a*b", "aaab", 1},        {"a*b", "b", 1},          {"xa*b", "xc", 0},
      {"[a-c]x", "bx", 1},       {"[a-c]x", "dx", 0},      {"[^a-c]x", "dx", 1},
      {"[^a-c]x", "ax", 0},      {"[a-c]*$", "abcabc", 1}, {"[a-c]*$", "abd", 0},
      {"a\\.b", "a.b", 1},       {"a\\.b", "axb", 0},      {"\\*", "*", 1},
      {"java/lang/.*", "java/lang/String", 1},             {"", "anything", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(regexpmatch(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  // Here 0 means a match, as with strcmp, whereas regexpmatch answers 1. A final % accepts
  // whatever follows, so % alone matches any text.
  EXPECT_EQ(strmatch("abc", "abc"), 0);
  EXPECT_NE(strmatch("abcd", "abc"), 0);
  EXPECT_EQ(strmatch("abcd", "abc%"), 0);
  EXPECT_NE(strmatch("abd", "abc%"), 0);
  EXPECT_EQ(strmatch("anything", "%"), 0);
}

// Lets a plain C string stand for a VM object; snprintf cuts it to length and ends it with a zero.
char *object_to_text(void *object, char *buf, int length) {
  snprintf(buf, size_t(length), "%s", static_cast<const char *>(object));
  return buf;
}

TEST_F(TraceStreams, StringComparedThroughTheVm) {
  auto saved = vamo_Object2CString;
  vamo_Object2CString = object_to_text;
  char text[] = "hello";
  EXPECT_EQ(checkthread_strcmp_Object2CString(text, "hello"), 0);
  EXPECT_LT(checkthread_strcmp_Object2CString(text, "help"), 0);
  vamo_Object2CString = saved;
}

// ---- Profile writers ----

TEST_F(TraceStreams, ProfileWritersGoToTheProfileStream) {
  _PROFOUT("closed %d\n", 0);  // no stream: nothing happens
  prof_fp = fopen("prof", "w");
  ASSERT_NE(prof_fp, nullptr);
  EmitContextT ctx{};
  _PROFOUT("a %d\n", 1);
  _PROFOUT_MINFO(nullptr, "b %s\n", "x");
  _PROFOUT_INST(&ctx, "c\n");
  // A nonzero profile_inst silences _PROFOUT_INST; the zeroed context above let the c line
  // through.
  ctx.profile_inst = 1;
  _PROFOUT_INST(&ctx, "not written\n");
  EXPECT_EQ(read("prof"), "a 1\nb x\nc\n");  // flushed after every write
  fclose(prof_fp);
  // SetUp does not reset prof_fp, so it must not be left pointing at a closed file.
  prof_fp = nullptr;
}

// ---- Obsolete variables ----

void obsolete_variables() {
  setenv("VAMO_FILECBNAME", "x", 1);
  setenv("VAMO_DEBUGLEVEL", "3", 1);
  setenv("VAMO_FILETHNAME", "main", 1);
  jit_debug_initialize_control_fp();
  jit_debug_initialize2();
  // The filter follows the warnings in the same captured text. The expected value shows main
  // stored with quotation marks around it, and no warning for VAMO_FILETHNAME.
  fprintf(stderr, "[%s]", jit_thread_name_filter);
}

TEST_F(TraceStreams, ObsoleteVariablesAreReported) {
  std::string err;
  EXPECT_EQ(run_in_child(obsolete_variables, &err), 0);
  EXPECT_EQ(err,
            "WARNING: VAMO_FILECBNAME is Obsolete. Use "
            "VAMO_DEBUGOPT=trace(filename){..}{..}:rt(filename):map(filename)\n"
            "WARNING: VAMO_DEBUGLEVEL is Obsolete. Use "
            "VAMO_DEBUGOPT=trace(filename){..}{..}:rt(filename):map(filename)\n"
            "[\"main\"]");
}

// ---- Quadruple report ----

// Two methods: the first appearance of each counter names the method that had it first.
TEST(QuadReport, CountsAndFirstAppearances) {
  bg_test_environment();
  auto *saved_atexit = vamo_AtExit;
  // Exit handlers registered from here on are dropped, and the test calls makeReport itself.
  vamo_AtExit = [](void (*)()) {};
  // OPC_IOP2/1 occurs in both graphs, so its first appearance must stay with p/A.first, while
  // OPC_ICONST and OPC_IINVOKE first appear in p/B.second.
  minfo *a = bg_build(
      "B1: op:OPC_IOP2/1 op:OPC_IOP2/12 op:OPC_ILOAD/0 op:OPC_ILOAD/1 fall\n"
      "B2: op:OPC_DOP1/25 op:OPC_IOP2/9 return\n");
  a->mb = bg_method("p/A.first(II)I");
  jit_debug_update_quad_report_table(a);
  minfo *b = bg_build("B1: op:OPC_IOP2/1 op:OPC_ICONST=3 op:OPC_IINVOKE nop return\n");
  b->mb = bg_method("p/B.second()V");
  // The invocation's call kind is its kind nibble: 7 (virtual quick).
  for (uint32_t i = 0; i < b->bbattr[1]->n_cattr; i++) {
    cattr *c = b->bbattr[1]->cattr[i];
    if (cattr_opcode(c) == OPC_IINVOKE) cattr_set_kind(c, 7);
  }
  jit_debug_update_quad_report_table(b);
  char *text = nullptr;
  size_t size = 0;
  FILE *saved = trace_fp;
  trace_fp = open_memstream(&text, &size);
  makeReport();
  // open_memstream sets text and size on a flush or close, so they are read only after this; the
  // buffer is then the test's to free.
  fclose(trace_fp);
  trace_fp = saved;
  EXPECT_GOLDEN("quad_report", std::string(text, size));
  free(text);
  vamo_AtExit = saved_atexit;
  bg_free(a);
  bg_free(b);
}

TEST(QuadReport, ReportedSubOperations) {
  struct Case {
    int opcode, sub, unused;
  };
  // An answer of 1 means unused. OPC_IOP2/9 and OPC_ILOAD/1 count as unused although the first
  // graph above contains them.
  const Case cases[] = {{OPC_OTHERS, 0, 1},  {OPC_OTHERS, 8, 0},   {OPC_IOP2, 9, 1},
                        {OPC_IOP2, 12, 0},   {OPC_IOP1, 40, 0},    {OPC_IOP1, 41, 1},
                        {OPC_LOP2, 22, 0},   {OPC_LOP15, 18, 1},   {OPC_LOP1, 49, 0},
                        {OPC_FOP2, 13, 0},   {OPC_FOP1, 26, 1},    {OPC_DOP2, 13, 0},
                        {OPC_DOP1, 26, 1},   {OPC_DOP1, 38, 0},    {OPC_DINVOKE, 12, 0},
                        {OPC_IINVOKE, 0, 1}, {OPC_ILOAD, 1, 1}};
  for (const Case &c : cases)
    EXPECT_EQ(is_unused_sub_opc(c.opcode, c.sub), c.unused) << c.opcode << "/" << c.sub;
  // None of the opcodes 0 to 211 is ruled out as a whole; only the sub-operation check does that.
  for (int op = 0; op < 212; op++) EXPECT_EQ(is_unused_opc(op), 0);
}

}  // namespace
