// The inliner records and services the prescan relies on: tunables and control flags, the control
// block and its summaries, the registration of call sites, and the small record services.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/call_sites.h"
#include "host/options.h"
#include "inliner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the inliner's support services directly against expected bit patterns, counters and
// record fields. The control tests feed text or environment values into process-wide tables and
// read those back. The call-site tests build a small class by hand, run a prescan through
// bct::Compile and walk the list of site records hanging off the caller's summary. The record
// tests call single helpers on stack or freshly allocated records. Because flags, tunables,
// environment and options outlive a test, rows reset what they touch, and the tests that set
// options run last.
TEST(InlinerControl, ControlFlagTokens) {
  // w0 and w1 are the two flag words expected after parsing. Colons separate tokens and empty
  // tokens are ignored; a leading blank and semicolon are skipped, but a semicolon inside the text
  // does not separate, so "TITLE;NMI_MONITOR" matches nothing. NMI_STATISTICS lands in the second
  // word.
  struct Row { const char *text; uint32_t w0, w1; } rows[] = {
      {"TITLE:NMI_MONITOR", 0x1 | 0x1000, 0},
      {" ;TITLE", 0x1, 0},
      {"TITLE;NMI_MONITOR", 0, 0},
      {"NMI_STATISTICS", 0, 0x2},
      {"VERBOSE::NOUSE_BRANCH_HEURISTICS:", 0x2 | (1u << 28), 0},
      {"TITLE :UNSET_MMI_TRACE_INFO_TO_CATTR", 1u << 23, 0},  // a blank inside a token counts
      {"", 0, 0},
  };
  for (auto &r : rows) {
    // The words are global, so without this reset bits from the previous row could show up in the
    // next comparison.
    mi2_control_global_flags[0] = mi2_control_global_flags[1] = 0;
    mi2_control_initializer(r.text);
    EXPECT_EQ(mi2_control_global_flags[0], r.w0) << r.text;
    EXPECT_EQ(mi2_control_global_flags[1], r.w1) << r.text;
  }
  mi2_control_global_flags[0] = mi2_control_global_flags[1] = 0;
  int n = 0;
  // The table ends at an entry with a null name. Each entry's flag must equal its index, so
  // inserting or reordering an option means renumbering those after it.
  while (mi2_control_options_table[n].name) {
    EXPECT_EQ(mi2_control_options_table[n].flag, n);
    n++;
  }
  EXPECT_EQ(n, MI2_CONTROL_OPTIONS);
}

TEST(InlinerControl, TunablesFromTheEnvironment) {
  bct::environment();
  // Text that is not a positive number leaves the default of 2 without a message, while a value
  // above the maximum of 100 is cut to 100 and reported.
  struct Row { const char *value; int32_t expect; bool warns; } rows[] = {
      {"0", 2, false}, {"abc", 2, false}, {"-3", 2, false}, {"7", 7, false},
      {"500", 100, true}, {"99999999999", 100, true},
  };
  for (auto &r : rows) {
    setenv("MI2P_NITER", r.value, 1);
    testing::internal::CaptureStderr();
    load_mi2_control_parameter_from_environment();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(micntr_info[MI2P_NITER], r.expect) << r.value;
    // The warning prints the parsed number, not the user's text: 99999999999 does not fit in 32
    // bits and appears as INT32_MAX, whereas 500 appears unchanged.
    if (r.warns)
      EXPECT_EQ(err, "\nWARNING: User specified value for option MI2P_NITER = " +
                         std::to_string(r.value[0] == '5' ? 500 : INT32_MAX) +
                         " is greater than max= 100\nUsing maximum value for option MI2P_NITER = 100");
    else
      EXPECT_EQ(err, "") << r.value;
  }
  // The last row left 100 in the table, so reading 2 after the next call shows that initialization
  // restores the default. The variable has to be gone first.
  unsetenv("MI2P_NITER");
  jit_intialize_method_inlining();
  EXPECT_EQ(micntr_info[MI2P_NITER], 2);
  EXPECT_EQ(micntr_info[MI2P_TINY_ECODE], 4);
  EXPECT_EQ(micntr_info[MI2P_TOTAL_BB], 1024);
  EXPECT_EQ(micntr_info[32], 99);
  EXPECT_STREQ(mi2_tunable_table[MI2P_TOTAL_BB].name, "MI2P_TOATL_BB");
}

// ---- Control block and summaries ----

TEST(InlinerControl, ControlBlockAndSummaryRegistry) {
  bct::environment();
  ClassBlock *cb = bct::new_class("K");
  bct::Pool(cb).finish();
  MethodBlock *root = bct::new_method(cb, "r", "()V", ACC_STATIC, {opc_return});
  MethodBlock *callee = bct::new_method(cb, "c", "()V", ACC_STATIC, Bytes(8, opc_nop));
  callee->code[7] = opc_return;
  bct::Compile c(root);
  EXPECT_EQ(c.mia->_method_info, c.mi);
  EXPECT_EQ(c.mis->mb, root);
  EXPECT_EQ(c.mia->_root_mct.summary, c.mis);
  // The root summary can be found without an explicit prescan here, while the callee has none
  // until mi_prescan_a_method runs.
  EXPECT_EQ(search_existing_misinfo(c.mi, root), c.mis);
  EXPECT_EQ(search_existing_misinfo(c.mi, callee), nullptr);
  MIsinfoT *s = nullptr;
  ASSERT_EQ(bg_guarded([&] { s = mi_prescan_a_method(c.mi, callee, c.mis, nullptr, nullptr); }), 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_code, 8);
  EXPECT_EQ(search_existing_misinfo(c.mi, callee), s);
  MIsinfoT other{};
  add_a_misinfo_to_caller_list(c.mi, c.mis, s);  // already its caller
  add_a_misinfo_to_caller_list(c.mi, &other, s);
  add_a_misinfo_to_caller_list(c.mi, &other, s);
  // Three adds leave two nodes: the prescan already entered c.mis, so its add changes nothing, the
  // first add of other makes two, and the repeat is dropped.
  int callers = 0;
  for (MIcallerT *n = s->callers; n; n = n->next) callers++;
  EXPECT_EQ(callers, 2);
  // A summary whose prescan fails is not registered.
  MethodBlock *bad = bct::new_method(cb, "b", "()V", ACC_STATIC, {opc_nop});
  // A lone nop runs off the end of the code. The guard still returns 0 because this failure is
  // reported by a null summary.
  ASSERT_EQ(bg_guarded([&] { s = mi_prescan_a_method(c.mi, bad, c.mis, nullptr, nullptr); }), 0);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(search_existing_misinfo(c.mi, bad), nullptr);
  close_miainfo(c.mia);
  EXPECT_EQ(c.mia->_pool, c.mi->wmem);
  EXPECT_EQ(c.mia->_pool2, nullptr);
  c.mia = nullptr;  // the pools are gone
}

// ---- Registration of call sites ----

struct Sites {
  ClassBlock *object, *str, *cb, *iface;
  MethodBlock *virt, *native, *abstract, *priv, *imeth, *indexof;
  // Constant pool indexes, to be split into the two operand bytes of the invoke instructions.
  uint16_t p_virt, p_native, p_abstract, p_priv, p_imeth, p_indexof, p_unres;
  // Order matters: methods need their class, pool entries need their method blocks, and finish
  // comes after the last entry.
  Sites() {
    bct::environment();
    object = bct::new_class("java/lang/Object");
    str = bct::new_class("java/lang/String", ACC_PUBLIC | ACC_FINAL | ACC_SUPER, object);
    cb = bct::new_class("Z", ACC_PUBLIC | ACC_SUPER, object);
    iface = bct::new_class("Zi", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT, object);
    virt = bct::new_method(cb, "v", "()Ljava/lang/Object;", ACC_PUBLIC, {opc_aconst_null, opc_areturn});
    native = bct::new_method(cb, "n", "()V", ACC_PUBLIC | ACC_STATIC | ACC_NATIVE, {});
    abstract = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_ABSTRACT, {});
    priv = bct::new_method(cb, "p", "()[I", ACC_PRIVATE, {opc_aconst_null, opc_areturn});
    imeth = bct::new_method(iface, "i", "()V", ACC_PUBLIC | ACC_ABSTRACT, {});
    indexof = bct::new_method(str, "indexOf", "(Ljava/lang/String;)I", ACC_PUBLIC, {opc_iconst_0, opc_ireturn});
    bct::Pool p(cb);
    p_virt = p.method("Z", "v", "()Ljava/lang/Object;", virt);
    p_native = p.method("Z", "n", "()V", native);
    p_abstract = p.method("Z", "a", "()V", abstract);
    p_priv = p.method("Z", "p", "()[I", priv);
    p_imeth = p.imethod("Zi", "i", "()V", imeth);
    p_indexof = p.method("java/lang/String", "indexOf", "(Ljava/lang/String;)I", indexof);
    // No method block is given, which leaves this entry unresolved.
    p_unres = p.method("Zu", "u", "()LZu;");
    p.finish();
  }
};

// Built on the first call and then shared, so the methods that later tests create join the same
// class Z.
Sites &sites() {
  static Sites s;
  return s;
}

// Returns the site records in list order. They are pointers into the list held by c, so use them
// while c is alive. A failed prescan is reported with the summary text but does not stop the
// collection.
std::vector<milist *> scan(bct::Compile &c) {
  c.remember_method(sites().p_unres);
  EXPECT_EQ(c.prescan(), 0) << bct::summary_text(c.mis, 1);
  std::vector<milist *> out;
  for (milist *r = c.mis->callee; r; r = r->next) out.push_back(r);
  return out;
}

TEST(CallSiteRegistration, FlagsByKind) {
  Sites &s = sites();
  // Operand indexes are stored high byte first in bytecode.
  auto hi = [](uint16_t v) { return uint8_t(v >> 8); };
  auto lo = [](uint16_t v) { return uint8_t(v); };
  // 0 aload_0; 1 invokevirtual v; 4 pop; 5 invokestatic n; 8 aload_0; 9 invokespecial a
  // 12 aload_0; 13 invokespecial p; 16 pop; 17 aload_0; 18 invokeinterface i 1 0; 23 aload_0
  // 24 invokevirtual unresolved; 27 areturn; handler over [5, 8)
  Bytes code = {opc_aload_0, opc_invokevirtual, hi(s.p_virt), lo(s.p_virt), opc_pop,
                opc_invokestatic, hi(s.p_native), lo(s.p_native), opc_aload_0, opc_invokespecial,
                hi(s.p_abstract), lo(s.p_abstract), opc_aload_0, opc_invokespecial, hi(s.p_priv),
                lo(s.p_priv), opc_pop, opc_aload_0, opc_invokeinterface, hi(s.p_imeth),
                lo(s.p_imeth), 1, 0, opc_aload_0, opc_invokevirtual, hi(s.p_unres), lo(s.p_unres),
                opc_areturn, opc_aconst_null, opc_areturn};
  MethodBlock *mb = bct::new_method(s.cb, "m", "()LZu;", ACC_PUBLIC, code);
  // The range excludes its end, so the call at 5 is covered and the one at 9 is not; hence a
  // single row below carries MIL2_IN_TRY. The handler starts at 28, and 0 is its catch type.
  bct::set_handlers(mb, {{5, 8, 28, 0}});
  bct::Compile c(mb);
  std::vector<milist *> r = scan(c);
  // Must stop the test on a mismatch, since the code below indexes six records.
  ASSERT_EQ(r.size(), 6u);
  // The low bits of flags repeat the kind, which is how the kind gets compared. The abstract and
  // the unresolved target both end with explanation 36 and without MIL2_RESOLVED, although the
  // abstract one has a method block in the pool.
  struct Expect { uint32_t pc, kind, flags, flags2, explanation; } rows[] = {
      // Nothing recorded yet: the sites the driver decides carry code 0 until it does.
      {1, 6, 0x8300500 | 6, MIL2_RESOLVED | MIL2_RETURNS_REF, 0},
      {5, 1, 0x500 | 1, MIL2_RESOLVED | MIL2_IN_TRY | MIL2_STATIC_OR_NONVIRTUAL | MIL2_SPECIAL, 53},
      {9, 3, 0x100400 | 3, 0, 36},  // abstract target dropped by the classification
      // A tiny private callee (the class-load recognition did not run: not trivial) that passes
      // the restrictions.
      {13, 4, 0x113500 | 4, MIL2_RESOLVED | MIL2_STATIC_OR_NONVIRTUAL | MIL2_RETURNS_REF | MIL2_SPECIAL, 0},
      {18, 11, 0x700500 | 11, MIL2_RESOLVED | MIL2_INTERFACE, 0},
      {24, 6, 0x40300400 | 6, MIL2_RETURNS_REF, 36},
  };
  for (size_t i = 0; i < 6; i++) {
    SCOPED_TRACE(rows[i].pc);
    EXPECT_EQ(r[i]->pc, rows[i].pc);
    EXPECT_EQ(r[i]->flags, rows[i].flags);
    EXPECT_EQ(r[i]->flags2, rows[i].flags2);
    EXPECT_EQ(r[i]->explanation, rows[i].explanation);
    // Numbers follow registration order from 0, which here is also bytecode order.
    EXPECT_EQ(r[i]->number, int32_t(i));
  }
  EXPECT_EQ(r[0]->resolved, s.virt);
  EXPECT_EQ(r[0]->candidate, s.cb);
  EXPECT_EQ(r[4]->resolved, s.imeth);
  // An interface call resolves to the interface method but gets no candidate class, unlike the
  // virtual call above.
  EXPECT_EQ(r[4]->candidate, nullptr);
  // For an unresolved site target holds the descriptor text instead of a method, so check how the
  // site was classified before casting it.
  EXPECT_STREQ(static_cast<const char *>(r[5]->target), "()LZu;");
  // One virtual site is noted at three levels: the method block, its summary and the analysis-wide
  // attributes.
  EXPECT_TRUE(mb->jit_flags & MBJ_VIRTUAL_CALLS);
  EXPECT_TRUE(c.mis->attr & MIS_VIRTUAL_SITES);
  EXPECT_TRUE(c.mia->_attr & MIA_VIRTUAL_SITES);
  // The private callee at 13 must carry the whole set of marks; a site with just some of them
  // fails too.
  for (milist *x : r) EXPECT_EQ(x->flags & MIL_INLINABLE_MARKS, x->pc == 13 ? MIL_INLINABLE_MARKS : 0u);
}

// The first real reason wins: 14 survives a later 2. Codes 0, 1 and 73 count as still open and are
// overwritten.
TEST(CallSiteRegistration, ExplanationKeptOnceRecorded) {
  milist r{};
  r.explanation = 14;
  milist_explain(&r, 2);
  EXPECT_EQ(r.explanation, 14u);
  for (uint32_t open : {0u, 1u, 73u}) {
    r.explanation = open;
    milist_explain(&r, 2);
    EXPECT_EQ(r.explanation, 2u);
  }
}

// ---- Small record services ----

TEST(InlinerRecords, BlockRecordsForInsertingPasses) {
  bct::environment();
  minfo *mi = bg_new_minfo();
  bbattr *b = nullptr;
  // Of the all-ones argument, just the bits of 0x3a203 remain in flags. The two zero counts leave
  // the successor and cattr arrays null.
  ASSERT_EQ(bg_guarded([&] { b = allocate_a_bbattr(mi, 7, mi->mb, 0xffffffff, 0, 0); }), 0);
  EXPECT_EQ(b->id, 7u);
  EXPECT_EQ(b->flags, 0x3a203u);
  EXPECT_EQ(b->succ, nullptr);
  EXPECT_EQ(b->cattr, nullptr);
  // A new block already counts one predecessor. The unset value differs by field: frame_supplement
  // starts at -2, so a comparison with -1 would not recognize it.
  EXPECT_EQ(b->n_pred, 1u);
  EXPECT_EQ(b->try_region, -1);
  EXPECT_EQ(b->inline_index, -1);
  EXPECT_EQ(b->frame_supplement, -2);
  // The last two arguments size the arrays: 2 successors and 3 cattrs. Capacity equals the count,
  // so there is no spare cattr entry.
  ASSERT_EQ(bg_guarded([&] { b = allocate_a_bbattr(mi, 8, mi->mb, 0x2000, 2, 3); }), 0);
  EXPECT_EQ(b->n_succ, 2u);
  EXPECT_NE(b->succ, nullptr);
  EXPECT_EQ(b->n_cattr, 3u);
  EXPECT_EQ(b->cattr_capacity, 3u);
  EXPECT_NE(b->cattr, nullptr);
  bg_free(mi);
}

TEST(InlinerRecords, LocationOfACallSite) {
  milist r{};
  r.pc = 2;
  r.flags = MIL_BY_PC | 4;
  // Indexed by bytecode pc. The site's pc of 2 selects {3, 0, 5}, giving block 3 and position 5;
  // the update then clears MIL_BY_PC and keeps the low bits, here 4.
  pc2bb_entry table[4] = {{1, 0, 0}, {1, 0, 1}, {3, 0, 5}, {3, 0, 6}};
  update_location_info_of_method_invocation_info(&r, table, nullptr);
  EXPECT_EQ(r.block, 3);
  EXPECT_EQ(r.position, 5);
  EXPECT_EQ(r.flags, 4u);
}

TEST(InlinerRecords, UnresolvedIntegerConstructorMark) {
  // Each unmarked row misses in one place: the signature, a class name of equal length, the method
  // name, or a class name that is a mere prefix. Class, name and signature must match in full.
  struct Row { const char *cls, *name, *sig; bool marked; } rows[] = {
      {"java/lang/Integer", "<init>", "(I)V", true},
      {"java/lang/Integer", "<init>", "(J)V", false},
      {"java/lang/Integex", "<init>", "(I)V", false},
      {"java/lang/Integer", "valueOf", "(I)V", false},
      {"java/lang/Intege", "<init>", "(I)V", false},
  };
  for (auto &r : rows) {
    cattr ca{};
    cattr *p = &ca;
    check_unresolved_method_invocation(&p, r.cls, r.name, r.sig);
    EXPECT_EQ((ca.word0 & CA_INTEGER_INIT_I) != 0, r.marked) << r.cls << r.name << r.sig;
  }
}

// Options change the process's option store: these tests come last.
TEST(InlinerOptions, IndexOfSitesUnlessReplacementIsOff) {
  Sites &s = sites();
  auto lo = [](uint16_t v) { return uint8_t(v); };
  Bytes code;
  // Each round emits six bytes with the invoke at offset 2, which puts the calls at 2, 8 and 14.
  // The index's high byte is written as 0, so p_indexof has to stay below 256.
  for (int i = 0; i < 3; i++)
    code.insert(code.end(), {opc_aconst_null, opc_aconst_null, opc_invokevirtual, 0,
                             lo(s.p_indexof), opc_pop});
  code.push_back(opc_aconst_null);
  code.push_back(opc_areturn);
  MethodBlock *mb = bct::new_method(s.cb, "m", "()LZu;", ACC_PUBLIC, code);
  {
    bct::Compile c(mb);
    ASSERT_EQ(scan(c).size(), 3u);
    EXPECT_EQ(c.mis->indexof_pcs[0], 2u);
    EXPECT_EQ(c.mis->indexof_pcs[1], 8u);
    EXPECT_EQ(c.mis->indexof_pcs[2], 14u);
    // A zero ends the list. It cannot be confused with a real entry, since an invokevirtual at pc
    // 0 would find an empty operand stack.
    EXPECT_EQ(c.mis->indexof_pcs[3], 0u);
  }
  setCompileOptions("NREPLACE_STRINDXOF");
  {
    // The same method is scanned again: the three sites are still registered, and just the indexOf
    // list stays empty.
    bct::Compile c(mb);
    ASSERT_EQ(scan(c).size(), 3u);
    EXPECT_EQ(c.mis->indexof_pcs[0], 0u);
  }
}

// With 3 in the environment and 7 as an option, the load yields 7. The option remains set
// afterwards, so TunablesFromTheEnvironment, which expects the default of 2, has to run earlier.
TEST(InlinerOptions, OptionWinsOverTheEnvironment) {
  bct::environment();
  setenv("MI2P_NITER", "3", 1);
  setCompileOptions("MI2P_NITER(7)");
  load_mi2_control_parameter_from_environment();
  EXPECT_EQ(micntr_info[MI2P_NITER], 7);
  unsetenv("MI2P_NITER");
}

}  // namespace
