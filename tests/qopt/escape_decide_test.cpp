// The acts of the escape analysis once its iteration converged: which objects become locals and
// how their accesses are rewritten, which live in the frame, which casts and monitors go, the
// summaries a method leaves (built, compared, released) and the built-in summaries of library
// methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/options.h"
#include "host/pdata.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/escape.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/fail_alloc.h"
#include "support/dataflow_ref.h"
#include "support/quad_text.h"
#include "vmrecords.h"

// Counting stand-in of the delayed free (the test links with --wrap for it).
static std::vector<void *> g_freed;
extern "C" void __wrap__Z21jit_mem_delayed_free2Pv(void *p) { g_freed.push_back(p); }

namespace {

// Our VM's array size callback: the elements only; the frame adds the pre-header and header.
long elements_only(int type, int length) {
  switch (type) {
    case T_BOOLEAN: case T_BYTE: return length;
    case T_CHAR: case T_SHORT: return 2L * length;
    case T_LONG: case T_DOUBLE: case T_REFERENCE: return 8L * length;
    default: return 4L * length;
  }
}

void environment() {
  bg_test_environment();
  vamo_sizearray = elements_only;
}

FieldBlock *field_at(uint64_t offset, const char *sig = "I") {
  auto *f = new FieldBlock{};
  f->signature = sig;
  f->name = "f";
  f->offset = offset;
  return f;
}

// Switches a compile option on for one scope.
struct Option {
  const char *name;
  explicit Option(const char *n) : name(n) { bg_set_option(name, true); }
  ~Option() { bg_set_option(name, false); }
};

struct Analysed {
  minfo *mi;
  dfinfo *df;
  uint16_t nlocals_before;
};

// Builds `text`, lets `prepare` fill in what the text cannot say (field blocks, class sizes), and
// runs the whole analysis.
template <class F>
Analysed analyse(const std::string &text, F prepare) {
  environment();
  jit_quadruple_initialize();
  minfo *mi = qt_build(text);
  static crinfo cr;
  cr = crinfo{};
  mi->crinfo = &cr;
  dfinfo *df = ref_new_dfinfo(mi, 0x10000);
  prepare(mi);
  Analysed r{mi, df, mi->nlocals};
  EXPECT_EQ(dataflow_Q_fsescape(mi, df), 0);
  return r;
}

ClassBlock *class_of(minfo *mi, uint32_t b, uint32_t i, uint32_t size) {
  auto *cb = reinterpret_cast<ClassBlock *>(qt_at(mi, b, i)->target);
  cb->instance_size = size;
  return cb;
}

// What the decisions left: the new locals, the frame area, copy propagation asked for, the
// allocations marked for the frame with their offsets, and the quadruples.
std::string outcome(const Analysed &r) {
  std::string frame;
  for (uint32_t b = 1; b + 1 < r.mi->n_bb; b++)
    for (uint32_t i = 0; i < r.mi->bbattr[b]->n_cattr; i++) {
      cattr *q = qt_at(r.mi, b, i);
      if (q->oflags & FSEA_OF_ON_STACK)
        frame += " B" + std::to_string(b) + "." + std::to_string(i) + "@" + std::to_string(fsea_scratch(q));
    }
  return "locals +" + std::to_string(r.mi->nlocals - r.nlocals_before) + " area " +
         std::to_string(r.mi->stack_alloc_size) + " copy " +
         std::string((r.df->flags & DF_WANT_COPYPROPA) ? "yes" : "no") + " frame" + (frame.empty() ? " -" : frame) +
         "\n" + qt_blocks(r.mi);
}

// ---- Decisions, as golden dumps ---------------------------------------------------------------

struct DecisionCase {
  const char *name;
  const char *text;
  void (*prepare)(minfo *);
  const char *option;
};

void eight_bytes_at_0(minfo *mi) {
  class_of(mi, 1, 0, 8);
  for (uint32_t i = 1; i < mi->bbattr[1]->n_cattr; i++) {
    cattr *q = qt_at(mi, 1, i);
    const unsigned op = cattr_opcode(q);
    if ((op >= OPC_IGETFIELD && op <= OPC_APUTFIELD)) q->ref = reinterpret_cast<uint64_t>(field_at(4 * (q->subop_h1)));
  }
}
void nothing(minfo *) {}
// 8-byte classes and field blocks (word offset = second sub-operation halfword) everywhere.
void fields_in_all(minfo *mi) {
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++)
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) {
      cattr *q = qt_at(mi, b, i);
      const unsigned op = cattr_opcode(q);
      if (op == OPC_NEW) class_of(mi, b, i, 24);
      if (op >= OPC_IGETFIELD && op <= OPC_APUTFIELD)
        q->ref = reinterpret_cast<uint64_t>(field_at(4 * q->subop_h1, op == OPC_AGETFIELD || op == OPC_APUTFIELD ? "LPt;" : "I"));
    }
}
// Objects of 2,000 and 3,000 bytes in the frame.
void two_big(minfo *mi) {
  class_of(mi, 1, 0, 2000 - 24);
  class_of(mi, 1, 1, 3000 - 24);
}
void unresolved_third(minfo *mi) { class_of(mi, 1, 0, 8); }

const DecisionCase kDecisions[] = {
    // p.f = new Obj(): the object is reachable from a parameter: neither replaced nor framed.
    {"escape_param_field",
     "method Test.m(LTest;)V static args=1\nregisters 3\nB1: return\n"
     "  NEW cf=100 a:r1 - - class=Pt\n"
     "  APUTFIELD sub=0,0 - a:r0 a:r1\n"
     "  OTHERS/1\n",
     eight_bytes_at_0, nullptr},
    // An 8-byte object with explicit stores: two locals from the old count; its accesses become
    // moves (store 5, read it back).
    {"escape_eight_bytes",
     "method Test.m()I static\nregisters 3\nB1: return\n"
     "  NEW cf=100 a:r0 - - class=Pt\n"
     "  IPUTFIELD sub=0,1 - a:r0 i:#5\n"
     "  IGETFIELD sub=0,1 i:r1 a:r0 -\n"
     "  IGETFIELD sub=0,0 i:r2 a:r0 -\n"
     "  IRETURN - i:r1\n",
     eight_bytes_at_0, nullptr},
    // int[4] with constant indices: four locals, the length a constant; a byte store narrowed and
    // a boolean load masked.
    {"escape_int4",
     "method Test.m()I static\nregisters 4\nB1: return\n"
     "  NEWARRAY sub=10 cf=100 a:r0 i:#4\n"
     "  IASTORE/0 sub=1 - [a:r0 i:#8 i:r1]\n"
     "  IALOAD sub=1 i:r2 a:r0 i:#8\n"
     "  ARRAYLENGTH i:r3 a:r0\n"
     "  IRETURN - i:r2\n",
     nothing, nullptr},
    {"escape_bytes",
     "method Test.m()I static\nregisters 4\nB1: return\n"
     "  NEWARRAY sub=8 cf=100 a:r0 i:#3\n"
     "  IASTORE/0 sub=3 - [a:r0 i:#1 i:r1]\n"
     "  IALOAD sub=6 i:r2 a:r0 i:#1\n"
     "  IRETURN - i:r2\n",
     nothing, nullptr},
    // A register that may hold either of two objects: neither is replaced.
    {"escape_two_in_one",
     "method Test.m(I)I static args=1\nregisters 5\n"
     "B1: if B3\n  NEW cf=100 a:r1 - - class=Pt\n  NEW cf=100 a:r2 - - class=Pt\n  AMOVE a:r3 a:r1\n"
     "  ICMP2 sub=4 i:r0 i:#0 ->B3\n"
     "B2: fall\n  AMOVE a:r3 a:r2\n"
     "B3: return\n  IGETFIELD sub=0,1 i:r4 a:r3 -\n  IRETURN - i:r4\n",
     fields_in_all, nullptr},
    // A constant index past a constant length keeps the array and its exception.
    {"escape_index_past_length",
     "method Test.m()I static\nregisters 3\nB1: return\n"
     "  NEWARRAY sub=10 cf=100 a:r0 i:#4\n"
     "  IALOAD sub=1 i:r1 a:r0 i:#20\n"
     "  IRETURN - i:r1\n",
     nothing, nullptr},
    // q stored into p: the store and the load of the field go, q's accesses through the loaded
    // register become q's locals.
    {"escape_object_in_object",
     "method Test.m()I static\nregisters 5\nB1: return\n"
     "  NEW cf=100 a:r0 - - class=Pt\n"
     "  NEW cf=100 a:r1 - - class=Pt\n"
     "  IPUTFIELD sub=0,2 - a:r1 i:#9\n"
     "  APUTFIELD sub=0,0 - a:r0 a:r1\n"
     "  AGETFIELD sub=0,0 a:r2 a:r0 -\n"
     "  IGETFIELD sub=0,2 i:r3 a:r2 -\n"
     "  AGETFIELD sub=0,4 a:r4 a:r1 -\n"
     "  IRETURN - i:r3\n",
     fields_in_all, nullptr},
    // A variable length: neither replaced nor framed.
    {"escape_variable_length",
     "method Test.m(I)I static args=1\nregisters 3\nB1: return\n"
     "  NEWARRAY sub=10 cf=100 a:r1 i:r0\n"
     "  ARRAYLENGTH i:r2 a:r1\n"
     "  IRETURN - i:r2\n",
     nothing, nullptr},
    // Objects without explicit stores go to the frame; 2,040 + 3,040 bytes exceed the area: 0.
    {"escape_frame_two",
     "method Test.m()I static\nregisters 4\nB1: return\n"
     "  NEWARRAY sub=10 a:r0 i:#4\n"
     "  NEWARRAY sub=5 a:r1 i:#8\n"
     "  ARRAYLENGTH i:r2 a:r0\n"
     "  ARRAYLENGTH i:r3 a:r1\n"
     "  IRETURN - i:r2\n",
     nothing, nullptr},
    {"escape_frame_over_4096",
     "method Test.m()V static\nregisters 4\nB1: return\n"
     "  NEW a:r0 - - class=Big2000\n"
     "  NEW a:r1 - - class=Big3000\n"
     "  NULLCHECK - a:r0\n"
     "  NULLCHECK - a:r1\n"
     "  OTHERS/1\n",
     two_big, nullptr},
    // An array of an unresolved class after framed objects cancels the area for every object.
    {"escape_frame_unresolved",
     "method Test.m()I static\nregisters 4\nB1: return\n"
     "  NEW a:r0 - - class=Pt\n"
     "  NEWARRAY sub=10 a:r1 i:#2\n"
     "  ANEWARRAY a:r2 i:#2 w0=0x80000000\n"
     "  ARRAYLENGTH i:r3 a:r1\n"
     "  ARRAYLENGTH i:r3 a:r2\n"
     "  IRETURN - i:r3\n",
     unresolved_third, nullptr},
    // Each act switched off by its option.
    {"escape_eight_bytes_noscalar",
     "method Test.m()I static\nregisters 3\nB1: return\n"
     "  NEW cf=100 a:r0 - - class=Pt\n"
     "  IPUTFIELD sub=0,1 - a:r0 i:#5\n"
     "  IGETFIELD sub=0,1 i:r1 a:r0 -\n"
     "  IRETURN - i:r1\n",
     eight_bytes_at_0, "NQFSEA_SCALAR_REPLACE"},
    {"escape_frame_two_nostack",
     "method Test.m()I static\nregisters 4\nB1: return\n"
     "  NEWARRAY sub=10 a:r0 i:#4\n"
     "  ARRAYLENGTH i:r2 a:r0\n"
     "  IRETURN - i:r2\n",
     nothing, "NQFSEA_STACK_ALLOC"},
    // Nothing to replace and monitors kept: no walk, no copy propagation asked for.
    {"escape_nothing_nosync",
     "method Test.m(LTest;)V static args=1\nregisters 2\nB1: return\n"
     "  SYNCENTER/1 sub=0 - a:r0\n"
     "  SYNCEXIT/1 sub=0 - a:r0\n"
     "  OTHERS/1\n",
     nothing, "NQFSEA_ELIM_SYNC"},
    // The monitor of a fresh object goes, that of a parameter stays.
    {"escape_monitors",
     "method Test.m(LTest;)V static args=1\nregisters 3\nB1: return\n"
     "  NEW a:r1 - - class=Pt\n"
     "  SYNCENTER/1 sub=0 - a:r1\n"
     "  SYNCEXIT/1 sub=0 - a:r1\n"
     "  SYNCENTER/1 sub=1 - a:r0\n"
     "  SYNCEXIT/1 sub=1 - a:r0\n"
     "  OTHERS/1\n",
     eight_bytes_at_0, nullptr},
    // A locked object is never replaced: a monitor kept because the register may also hold a
    // parameter, and every monitor under NQFSEA_ELIM_SYNC.
    {"escape_locked_mixed",
     "method Test.m(LTest;I)I static args=2\nregisters 4\n"
     "B1: if B3\n  AMOVE a:r2 a:r0\n  ICMP2 sub=4 i:r1 i:#0 ->B3\n"
     "B2: fall\n  NEW cf=100 a:r2 - - class=Pt\n"
     "B3: return\n"
     "  SYNCENTER/1 sub=0 - a:r2\n"
     "  IGETFIELD sub=0,1 i:r3 a:r2 -\n"
     "  SYNCEXIT/1 sub=0 - a:r2\n"
     "  IRETURN - i:r3\n",
     nothing, nullptr},
    {"escape_locked_nosync",
     "method Test.m()I static\nregisters 3\nB1: return\n"
     "  NEW cf=100 a:r0 - - class=Pt\n"
     "  SYNCENTER/1 sub=0 - a:r0\n"
     "  IPUTFIELD sub=0,1 - a:r0 i:#5\n"
     "  IGETFIELD sub=0,1 i:r1 a:r0 -\n"
     "  SYNCEXIT/1 sub=0 - a:r0\n"
     "  IRETURN - i:r1\n",
     eight_bytes_at_0, "NQFSEA_ELIM_SYNC"},
};

TEST(EscapeDecisions, GoldenDumps) {
  for (const DecisionCase &k : kDecisions) {
    SCOPED_TRACE(k.name);
    Option *o = k.option ? new Option(k.option) : nullptr;
    Analysed r = analyse(k.text, [&](minfo *mi) {
      mi->n_sync = 2;
      if (std::string(k.name) == "escape_locked_mixed") {
        class_of(mi, 2, 0, 8);
        qt_at(mi, 3, 1)->ref = reinterpret_cast<uint64_t>(field_at(4));
      } else {
        k.prepare(mi);
      }
    });
    delete o;
    EXPECT_GOLDEN(k.name, outcome(r));
  }
}

TEST(EscapeDecisions, FrameSizesFollowTheObjectLayout) {
  // An object takes its fields, its header and the pre-header word before it; a reference
  // array also the element-class word after its elements.
  environment();
  constexpr int kPreHeader = 8;
  EXPECT_EQ(kPreHeader + int(sizeof(ObjectHeader)), 24);
  EXPECT_EQ(kPreHeader + int(sizeof(ArrayHeader)), 24);
  Analysed r = analyse(
      "method Test.m()I static\nregisters 5\nB1: return\n"
      "  NEW a:r0 - - class=Pt\n"
      "  NEWARRAY sub=8 a:r1 i:#3\n"
      "  ANEWARRAY a:r2 i:#2 class=Pt\n"
      "  ARRAYLENGTH i:r3 a:r1\n"
      "  ARRAYLENGTH i:r4 a:r2\n"
      "  IRETURN - i:r3\n",
      [](minfo *mi) { class_of(mi, 1, 0, 12); });
  const uint32_t object = (12 + kPreHeader + sizeof(ObjectHeader) + 7) & ~7u;          // 40
  const uint32_t bytes = (3 + kPreHeader + sizeof(ArrayHeader) + 7) & ~7u;              // 32
  const uint32_t refs = (2 * 8 + kPreHeader + sizeof(ArrayHeader) + 8 + 7) & ~7u;       // 48
  EXPECT_EQ(fsea_scratch(qt_at(r.mi, 1, 0)), 0u);
  EXPECT_EQ(fsea_scratch(qt_at(r.mi, 1, 1)), object);
  EXPECT_EQ(fsea_scratch(qt_at(r.mi, 1, 2)), object + bytes);
  EXPECT_EQ(r.mi->stack_alloc_size, object + bytes + refs);
  for (int i = 0; i < 3; i++) EXPECT_TRUE(qt_at(r.mi, 1, i)->oflags & FSEA_OF_ON_STACK) << i;
  EXPECT_EQ(qt_at(r.mi, 1, 1)->h124, 3);  // the length the code generator lays the array out by
}

TEST(EscapeDecisions, CastsThatAlwaysSucceed) {
  // The fourth marked quadruple lies past the count: elim_unnecessary_quads stops before it.
  environment();
  jit_quadruple_initialize();
  minfo *mi = qt_build(
      "method Test.m(LTest;)I static\nregisters 4\nB1: return\n"
      "  CHECKCAST a:r1 a:r0 -\n"
      "  INSTANCEOF i:r2 a:r0 i:r3\n"
      "  NULLCHECK - a:r0\n"
      "  CHECKCAST a:r1 a:r0 -\n"
      "  IRETURN - i:r2\n");
  fsea_ctx c{};
  for (int i = 0; i < 4; i++) qt_at(mi, 1, i)->oflags |= FSEA_OF_PASS_MARK;
  c.always_ok_count = 3;
  elim_unnecessary_quads(&c, mi);
  EXPECT_EQ(c.always_ok_count, 0u);
  EXPECT_GOLDEN("escape_casts", qt_blocks(mi));
}

TEST(EscapeDecisions, LocalCountLimit) {
  // New locals are numbered in 16 bits: a site whose locals would pass 0xFFFE stays real.
  environment();
  for (uint16_t before : {uint16_t(0xfffc), uint16_t(0xfffd)}) {
    jit_quadruple_initialize();
    minfo *mi = qt_build("method Test.m()V static\nregisters 2\nB1: return\n  NEW cf=100 a:r0 - - class=Pt\n  OTHERS/1\n");
    class_of(mi, 1, 0, 8);
    w_pool_ctrl *pool = jit_wmem_init(0);
    fsea_ctx c{};
    c.pool = pool;
    c.method = mi->mb;
    c.n_alloc_sites = c.n_allocs = 1;
    c.n_nodes = 2;
    c.n_words = 1;
    c.require_ref = fsea_new_set(&c);
    cattr **slot = &mi->bbattr[1]->cattr[0];
    c.alloc_site_table.q = &slot;
    uint64_t excluded[1] = {1};  // node 0
    mi->nlocals = before;
    const int replaced = scalar_replacement(&c, mi, excluded);
    EXPECT_EQ(replaced, before == 0xfffc ? 1 : 0) << before;
    EXPECT_EQ(mi->nlocals, before == 0xfffc ? 0xfffe : before);
    EXPECT_EQ(is_scalar_replaced(&c, 1), before == 0xfffc);
    jit_wmem_free(pool);
  }
}

TEST(EscapeDecisions, AWalkThatGivesUpAbandonsTheAttempt) {
  // The rewrite walk changes blocks in place: when a call's transfer fails half-way, the attempt
  // is abandoned through the recovery point (as when memory is exhausted) rather than left with
  // some blocks rewritten; the retry, from fresh quadruples, completes.
  environment();
  static uint64_t none[1] = {0}, global[1] = {1};
  static ea_summary keeps{};
  keeps.returned = none;
  keeps.escaped = global;
  keeps.heap_alloc = none;
  keeps.n_params = 1;
  keeps.exact = 1;
  MethodBlock *callee = bg_method("Walked.r()V");
  bool found;
  if (!fsea_stored_summary(callee, &found) && !found) fsea_push_summary(callee, &keeps);
  const std::string text =
      "method Test.m()I static\nregisters 4\nB1: return\n"
      "  NEW cf=100 a:r0 - - class=Pt\n"
      "  IPUTFIELD sub=0,1 - a:r0 i:#5\n"
      "  NEW a:r1 - - class=Pt\n"
      "  AARGCOPY/3 a:arg(0,0) a:r1 -\n"
      "  VINVOKE/3 - [a:arg(0,0)] callee=Walked.r()V\n"
      "  IGETFIELD sub=0,1 i:r2 a:r0 -\n"
      "  IRETURN - i:r2\n";
  static int calls;
  for (bool fail : {true, false}) {
    jit_quadruple_initialize();
    minfo *mi = qt_build(text);
    static crinfo cr;
    cr = crinfo{};
    mi->crinfo = &cr;
    mi->n_invoke = 1;
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    eight_bytes_at_0(mi);
    calls = 0;
    fsea_walk_call_hook = fail ? +[](fsea_ctx *, cattr *) { return ++calls == 1 ? -1 : 0; } : nullptr;
    const int code = bg_guarded([&] { dataflow_Q_fsescape(mi, df); });
    fsea_walk_call_hook = nullptr;
    EXPECT_EQ(code, fail ? JIT_FAIL_NOMEM : 0);
    EXPECT_EQ(calls, fail ? 1 : 0);
    if (!fail) {
      EXPECT_EQ(mi->nlocals, 6);  // the retry replaces the object
    }
  }
}

// ---- Summaries -----------------------------------------------------------------------------------

// The summary a run stores for its method, or null.
ea_summary *stored(MethodBlock *mb, bool *found) { return fsea_stored_summary(mb, found); }

TEST(EscapeSummaries, BuiltByTheRun) {
  struct Case {
    const char *method, *body;
    uint16_t P, F, O;
    const char *returned, *escaped;
  } cases[] = {
      // Nothing of the caller's: only the global node.
      {"Sum.a()V", "  NEW a:r0 - - class=Pt\n  OTHERS/1\n", 0, 0, 0, "0", "1"},
      // A returned new object is in the summary and in `returned`.
      {"Sum.b()LPt;", "  NEW a:r0 - - class=Pt\n  ARETURN - a:r0\n", 0, 0, 1, "2", "1"},
      // Returned and stored into a static: escaped as well, without rows.
      {"Sum.c(LPt;)LPt;", "  NEW a:r1 - - class=Pt\n  APUTSTATIC - a:r1\n  ARETURN - a:r1\n", 1, 0, 1, "4", "5"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.method);
    std::string name = k.method;
    Analysed r = analyse("method " + name + " static args=" + std::to_string(k.P) + "\nregisters 2\nB1: return\n" + k.body, nothing);
    bool found;
    ea_summary *s = stored(r.mi->mb, &found);
    ASSERT_TRUE(found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->n_params, k.P);
    EXPECT_EQ(s->n_outside, k.F);
    EXPECT_EQ(s->n_allocs, k.O);
    EXPECT_EQ(std::to_string(s->returned[0]), k.returned);
    EXPECT_EQ(std::to_string(s->escaped[0]), k.escaped);
    EXPECT_EQ(s->succNodes, nullptr);
    EXPECT_EQ(s->outsideEdges, nullptr);
    EXPECT_EQ(s->loadNodeFields, nullptr);
    EXPECT_EQ(compare_summary(s, s), 1);
    // A second run keeps the first record and releases the new one.
    g_freed.clear();
    EXPECT_EQ(dataflow_Q_fsescape(r.mi, r.df), 0);
    EXPECT_EQ(stored(r.mi->mb, &found), s);
    EXPECT_FALSE(g_freed.empty());
  }
}

TEST(EscapeSummaries, NotStored) {
  // NQFSEA_SAVE, and a compilation with preexistence assumptions, store nothing.
  for (int k = 0; k < 2; k++) {
    const std::string name = k == 0 ? "Unsaved.a()V" : "Unsaved.b()V";
    Option *o = k == 0 ? new Option("NQFSEA_SAVE") : nullptr;
    static uint32_t list[4] = {2, 1, 0, 0};
    Analysed r = analyse("method " + name + " static\nregisters 2\nB1: return\n  NEW a:r0 - - class=Pt\n  OTHERS/1\n",
                    [&](minfo *mi) {
                      if (k == 1) mi->preexistence = list;
                    });
    delete o;
    bool found;
    stored(r.mi->mb, &found);
    EXPECT_FALSE(found) << name;
  }
}

TEST(EscapeSummaries, CompareAndRelease) {
  environment();
  uint64_t ret[1] = {0}, esc[1] = {1}, heap[1] = {2};
  ea_summary a{};
  a.returned = ret;
  a.escaped = esc;
  a.heap_alloc = heap;
  a.n_params = 1;
  a.exact = 1;
  ea_summary b = a;
  b.exact = 0;
  EXPECT_EQ(compare_summary(&a, &a), 1);
  EXPECT_EQ(compare_summary(&a, &b), 1);  // `exact` is carried, not compared
  uint64_t other[1] = {3};
  b.escaped = other;
  EXPECT_EQ(compare_summary(&a, &b), 0);
  ea_pl p{"a", "b", "c", 7}, q{"a", "b", "c", 7}, z{"a", "x", "c", 7};
  EXPECT_EQ(compare_pl(&p, &q), 1);
  EXPECT_EQ(compare_pl(&p, &z), 0);

  // Releasing a built record frees each part once; null and built-in records are left alone.
  Analysed r = analyse("method Rel.a(LPt;)LPt; static args=1\nregisters 3\nB1: return\n"
                  "  NEW a:r1 - - class=Pt\n"
                  "  APUTFIELD sub=0,0 - a:r1 a:r0\n"
                  "  ARETURN - a:r1\n",
                  [](minfo *mi) { qt_at(mi, 1, 1)->ref = reinterpret_cast<uint64_t>(field_at(0, "LPt;")); });
  bool found;
  ea_summary *s = stored(r.mi->mb, &found);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->n_allocs, 1);
  ASSERT_NE(s->succNodes, nullptr);
  char payload[8];
  memcpy(payload, &s, sizeof s);
  g_freed.clear();
  fsea_pdata_free(payload);
  std::vector<void *> expect = {s->returned, s->escaped, s->heap_alloc, s->nFields, s};
  for (uint32_t n = 0; n < 3; n++)
    if (s->succNodes[n]) expect.push_back(s->succNodes[n]);
  expect.push_back(s->succNodes);
  std::sort(expect.begin(), expect.end());
  std::sort(g_freed.begin(), g_freed.end());
  EXPECT_EQ(g_freed, expect);
  g_freed.clear();
  ea_summary *none = nullptr;
  memcpy(payload, &none, sizeof none);
  fsea_pdata_free(payload);
  ea_summary *builtin = lookUpResultsInDatabase("java/lang/System", "currentTimeMillis", "()J");
  memcpy(payload, &builtin, sizeof builtin);
  fsea_pdata_free(payload);
  EXPECT_TRUE(g_freed.empty());
}

// ---- Built-in summaries ---------------------------------------------------------------------------

TEST(EscapeDatabase, KeysAndOrder) {
  EXPECT_EQ(fsea_db_key("read", 4), 0x9970e4u);
  for (int i = 0; i < EA_DB_METHODS; i++) {
    const ea_db_method &m = ea_database[i];
    EXPECT_EQ(m.key, fsea_db_key(m.name, uint32_t(strlen(m.name)))) << m.name;
    if (i > 0) {
      const ea_db_method &p = ea_database[i - 1];
      EXPECT_TRUE(p.key < m.key || (p.key == m.key && strcmp(p.name, m.name) < 0)) << m.name;
    }
    for (uint32_t k = 1; k < m.n_classes; k++) EXPECT_LT(m.classes[k - 1].key, m.classes[k].key);
  }
}

TEST(EscapeDatabase, EveryEntryFoundExactlyWhenEnabled) {
  int enabled = 0, entries = 0;
  for (const ea_db_method &m : ea_database)
    for (uint32_t k = 0; k < m.n_classes; k++)
      for (uint32_t g = 0; g < m.classes[k].n_signatures; g++) {
        const ea_db_signature &s = m.classes[k].signatures[g];
        SCOPED_TRACE(std::string(m.classes[k].name) + "." + m.name + s.signature);
        entries++;
        enabled += s.enabled;
        EXPECT_EQ(lookUpResultsInDatabase(m.classes[k].name, m.name, s.signature),
                  s.enabled ? s.summary : nullptr);
        EXPECT_TRUE(fsea_builtin_summary(s.summary));
        EXPECT_EQ(lookUpResultsInDatabase(m.classes[k].name, m.name, "(Lx;)V"), nullptr);
        EXPECT_EQ(lookUpResultsInDatabase("java/lang/Nothing", m.name, s.signature), nullptr);
      }
  EXPECT_EQ(entries, 17);
  EXPECT_EQ(enabled, 6);
  EXPECT_EQ(lookUpResultsInDatabase("java/util/Hashtable", "<init>", "()V"), nullptr);
  // Names outside the table's lengths are answered without a search.
  const uint32_t before = fsea_db_searches;
  EXPECT_EQ(lookUpResultsInDatabase("java/lang/Object", "abc", "()V"), nullptr);
  EXPECT_EQ(lookUpResultsInDatabase("java/lang/Object", "currentTimeMillisX", "()J"), nullptr);
  EXPECT_EQ(fsea_db_searches, before);
  {
    Option o("NQFSEA_DB");
    EXPECT_EQ(lookUpResultsInDatabase("java/lang/System", "currentTimeMillis", "()J"), nullptr);
  }
  const ea_summary *hash = lookUpResultsInDatabase("java/lang/Object", "hashCode", "()I");
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(hash->heap_alloc[0], 2u);  // the receiver stays on the heap, nothing escapes
  EXPECT_EQ(hash->escaped[0], 1u);
  const ea_summary *thread = lookUpResultsInDatabase("java/lang/Thread", "currentThread", "()Ljava/lang/Thread;");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->returned[0], 1u);  // the result is the global node
}

}  // namespace
