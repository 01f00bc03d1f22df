// The inliner's reports over a hand-made call tree: the list of analysed sites (sub-options of
// COMPILING), the inline report of the trace stream (inlrpt), the settings print of the start-up
// banner, the explanation texts and the depth markers. Goldens (golden/report_*.txt) were checked by
// hand against the formats.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bytecode_method.h"
#include "host/options.h"
#include "host/trace.h"
#include "inliner/checks.h"
#include "inliner/ctree.h"
#include "inliner/reports.h"

namespace {

// The option state is global to the process, so what one test sets would change what the next one
// prints. Tests that set options call this at both ends, or at the start and before their last
// check.
void reset_options() {
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = optionsSet[1] = 0;
  methodSpecificOptions = 0;
  availableHash = unavailableHash = nullptr;
  availableString = unavailableString = nullptr;
}

// What fn writes to a stream.
std::string written(const std::function<void(FILE *)> &fn) {
  // open_memstream guarantees buf and size only after a flush or close, so the stream is closed
  // before the string is built. Passing size keeps any zero bytes. The buffer is malloc'ed by the
  // library and freed here.
  char *buf = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&buf, &size);
  fn(f);
  fclose(f);
  std::string s(buf, size);
  free(buf);
  return s;
}

// Length counts the final return: 20 gives 19 no-operations and a return, 1 gives the return
// alone. It must be at least 1, since back() on an empty vector is undefined.
MethodBlock *method(const char *cls, const char *name, const char *sig, size_t length) {
  ClassBlock *cb = bct::new_class(cls);
  std::vector<uint8_t> code(length, opc_nop);
  code.back() = opc_return;
  return bct::new_method(cb, name, sig, ACC_PUBLIC | ACC_STATIC, code);
}

// The class c shares the flags word with the other bits. Target is untyped, so the MIL_TARGET_ bit
// in flags must agree with what is passed; nothing here checks it. Fields not set below stay zero
// from calloc.
milist *record(uint32_t flags, uint32_t c, uint32_t explanation, void *target, uint32_t pc, milist *next = nullptr) {
  auto *r = static_cast<milist *>(calloc(1, sizeof(milist)));
  r->flags = flags | c;
  r->explanation = explanation;
  r->target = target;
  r->pc = pc;
  r->next = next;
  return r;
}

void callees(milist *r, milist *list) {
  auto *p = static_cast<MIparamT *>(calloc(1, sizeof(MIparamT)));
  p->callees = list;
  r->param = p;
}

// The tree: an inlined site whose body holds a trivial and an unresolved site, a site stopped for
// size with a call-context entry, one with an illegal code, and an interface call devirtualised
// to its implementation, whose body holds one more site.
milist *tree() {
  // Built on the first call and then shared by the tests, so a change to a record in one test
  // shows up in the others.
  static milist *root = nullptr;
  if (root) return root;
  bct::environment();
  // Only the address matters, as a non-null profile for r2. It is static because the records
  // outlive this call.
  static int entry = 0;
  MethodBlock *inl = method("p/A", "inl", "()V", 20), *tiny = method("p/B", "tiny", "()I", 3),
              *big = method("C", "big", "(J)V", 600), *odd = method("C", "odd", "()V", 9),
              *iface = method("p/Iface", "run", "(I)I", 0 + 1), *impl = method("p/Impl", "run", "(I)I", 14),
              *deep = method("p/Impl", "helper", "()V", 7);
  MIsinfoT *s_tiny = static_cast<MIsinfoT *>(calloc(1, sizeof(MIsinfoT)));
  s_tiny->mb = tiny;
  milist *r11 = record(MIL_TARGET_MISINFO | MIL_BY_PC, MIC_TINY, 26, s_tiny, 5);
  // No MIL_TARGET_ bit is given: the target is just the signature text, with no method behind it.
  milist *r12 = record(MIL_BY_PC, MIC_NOT_INLINED, 36, const_cast<char *>("(I)V"), 9);
  r11->next = r12;
  milist *r1 = record(MIL_TARGET_MB, MIC_INLINE, 1, inl, 3);
  // r1 and r4 lack MIL_BY_PC and carry a block and position; the other records have the flag and
  // only a pc.
  r1->block = 1;
  r1->position = 2;
  callees(r1, r11);
  milist *r2 = record(MIL_TARGET_MB | MIL_BY_PC, MIC_NOT_INLINED, 68, big, 17);
  r2->profile = &entry;
  // Explanation 74 is one past the last entry of the text table, whose indices run from 0 to 73.
  milist *r3 = record(MIL_TARGET_MB | MIL_BY_PC, MIC_NONE, 74, odd, 21);
  milist *r4 = record(MIL_TARGET_IMPL | MIL_CLASS_INTERFACE, MIC_DEVIRTUALIZE, 0, impl, 1234);
  r4->resolved = iface;
  r4->block = 12;
  r4->position = 7;
  callees(r4, record(MIL_TARGET_MB | MIL_BY_PC, MIC_INLINE, 1, deep, 2));
  r1->next = r2;
  r2->next = r3;
  r3->next = r4;
  root = r1;
  return root;
}

TEST(Reports, AnalysedSitesByOption) {
  reset_options();
  milist *t = tree();
  EXPECT_GOLDEN("report_inlining", written([&](FILE *f) { print_analyzed_methods(t, 0, 1, 0, 0, f); }));
  EXPECT_GOLDEN("report_ninlining", written([&](FILE *f) { print_analyzed_methods(t, 0, 0, 1, 0, f); }));
  // SIGNATURE comes from the global options, not from an argument, so it is set only after the two
  // goldens printed without it.
  setCompileOptions("COMPILING(SIGNATURE)");
  EXPECT_GOLDEN("report_verbose_signature",
                written([&](FILE *f) { print_analyzed_methods(t, 0, 1, 1, 1, f); }));
  // Neither sub-option: nothing.
  EXPECT_EQ(written([&](FILE *f) { print_analyzed_methods(t, 0, 0, 0, 1, f); }), "");
  reset_options();
}

TEST(Reports, InlineReportOnTheTraceStream) {
  reset_options();
  bct::environment();
  MethodBlock *root = method("p/Root", "hot", "(I)V", 30);
  bct::Compile c(root);
  c.mia->_root_mct.callees = tree();
  setDebugOptions("inlrpt:trace");
  testing::internal::CaptureStderr();
  std::string out = written([&](FILE *f) {
    // The stream exists only inside written(), so the global is cleared before written() closes
    // it; otherwise later reports would write to a closed stream.
    trace_fp = f;
    show_mi2_explanation_info(c.mia);
    trace_fp = nullptr;
  });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_GOLDEN("report_inlrpt", out);
  // With trace given but its stream closed for this method: no warning either.
  testing::internal::CaptureStderr();
  show_mi2_explanation_info(c.mia);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  reset_options();
}

TEST(Reports, InlineReportWithoutTraceWarnsOncePerProcess) {
  reset_options();
  bct::environment();
  MethodBlock *root = method("p/Root", "hot", "(I)V", 30);
  bct::Compile c1(root), c2(root);
  // The tree is complete before the threads start, so both walk the same finished records and
  // neither builds them.
  c1.mia->_root_mct.callees = c2.mia->_root_mct.callees = tree();
  setDebugOptions("inlrpt");
  trace_fp = nullptr;
  testing::internal::CaptureStderr();
  // Two threads of 50 calls make 100 reports for one expected line. As the warning comes once per
  // process, no earlier test may trigger it.
  std::thread a([&] {
    for (int i = 0; i < 50; i++) show_mi2_explanation_info(c1.mia);
  });
  std::thread b([&] {
    for (int i = 0; i < 50; i++) show_mi2_explanation_info(c2.mia);
  });
  a.join();
  b.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: inlrpt requires trace to be specified. option ignored\n");
  // Without debug options nothing is reported at all.
  reset_options();
  testing::internal::CaptureStderr();
  show_mi2_explanation_info(c1.mia);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Reports, SettingsPrintUnderTitle) {
  bct::environment();
  const uint32_t saved[2] = {mi2_control_global_flags[0], mi2_control_global_flags[1]};
  mi2_control_global_flags[0] = 0;
  mi2_control_global_flags[1] = 0;
  EXPECT_EQ(written([](FILE *f) { show_method_inlining_setting_status(f); }), "");
  // A null stream is passed while both flag words are still zero, the case in which nothing is
  // printed.
  show_method_inlining_setting_status(nullptr);
  // Bits 0 and 12 of the first word and bit 1 of the second are on.
  mi2_control_global_flags[0] = 1 | (1u << 12);
  mi2_control_global_flags[1] = 2;
  micntr_info[MI2P_NITER] = 5;
  EXPECT_GOLDEN("report_settings", written([](FILE *f) { show_method_inlining_setting_status(f); }));
  mi2_control_global_flags[0] = saved[0];
  mi2_control_global_flags[1] = saved[1];
  // The flag words are put back from the saved copy; the overwritten tunable is reloaded from the
  // environment instead.
  load_mi2_control_parameter_from_environment();
}

TEST(Reports, ExplanationTextsAndDepthMarkers) {
  EXPECT_EQ(mi2_explanation[0].code, 0);
  EXPECT_STREQ(mi2_explanation[73].text, "!!!!! unknown !!!!!");
  EXPECT_STREQ(mi2_explanation[45].text, "this invocation is called with a invocation object on stack.");
  // Each entry's code equals its index, so an explanation number can index the table directly.
  for (int i = 0; i < 74; i++) EXPECT_EQ(mi2_explanation[i].code, i);
  milist r{};
  r.explanation = 71;
  EXPECT_EQ(written([&](FILE *f) { show_a_mi2_explanation_text(&r, 1, f); }),
            " EXPLN:don't inline because of implementational restriction.");
  r.explanation = 74;
  EXPECT_EQ(written([&](FILE *f) { show_a_mi2_explanation_text(&r, 0, f); }), "!!!!! illegal explanation !!!!!");
  // As a signed number this would be -1 and pass a check of the upper bound alone.
  r.explanation = 0xffffffffu;
  EXPECT_EQ(written([&](FILE *f) { show_a_mi2_explanation_text(&r, 0, f); }), "!!!!! illegal explanation !!!!!");
  std::string depths;
  // Depth d from 1 gives a space, 2d dashes, a plus and the text, then 8 - d dots: depth 3 has 6
  // dashes and 5 dots. Depth 0 starts with two pluses. The bracket stays in one column up to depth
  // 8; at 9 no dots are left to drop, so it moves right by two.
  for (int d = 0; d <= 9; d++) depths += written([&](FILE *f) { show_depth(d, "x", f); }) + "\n";
  EXPECT_EQ(depths,
            "++x  . . . . . . . . [0]\n"
            " --+x  . . . . . . . [1]\n"
            " ----+x  . . . . . . [2]\n"
            " ------+x  . . . . . [3]\n"
            " --------+x  . . . . [4]\n"
            " ----------+x  . . . [5]\n"
            " ------------+x  . . [6]\n"
            " --------------+x  . [7]\n"
            " ----------------+x  [8]\n"
            " ------------------+x  [9]\n");
}

}  // namespace
