// Subroutine inlining over hand-built block graphs: copies per call site, fall-through kept,
// nested returns, return addresses popped or left on the stack, and every case that gives the
// attempt up for a retry without subroutine inlining.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "frontend/jsr_inline.h"
#include "minfo.h"
#include "opcodes.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "vmrecords.h"

namespace {

struct Jsr {
  minfo *mi;
  crinfo cr{};
  explicit Jsr(const std::string &text) {
    bg_test_environment();
    mi = bg_build(text);
    cr.mb = mi->mb;
    mi->crinfo = &cr;
  }
  ~Jsr() { bg_free(mi); }
};

// After a success: a sound graph whose exit pad lists exactly the blocks that name it, no
// subroutine entry left on the entry pad, no jsr left.
void expect_inlined(minfo *mi, const char *what) {
  EXPECT_EQ(check_block_graph(mi), "") << what;
  EXPECT_EQ(mi->n_jsr, 0u) << what;
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  EXPECT_EQ(exit->id, mi->n_bb - 1) << what;
  std::string named, listed;
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    EXPECT_EQ(b->id, i) << what;
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] == int32_t(exit->id)) named += std::to_string(i) + " ";
    if (b->n_cattr) {
      EXPECT_NE(cattr_opcode(b->cattr[b->n_cattr - 1]), unsigned(OPC_JSR)) << what;
    }
  }
  for (uint32_t k = 0; k < exit->n_succ; k++) listed += std::to_string(exit->succ[k]) + " ";
  EXPECT_EQ(named, listed) << what;
  EXPECT_EQ(exit->n_pred, exit->n_succ) << what;
  bbattr *entry = mi->bbattr[0];
  for (uint32_t k = 0; k < entry->n_succ; k++) EXPECT_GT(entry->succ[k], 0) << what;
}

struct Success {
  const char *name;
  const char *text;
};

const Success kSuccesses[] = {
    // (a) one block, astore r .. ret r, two call sites.
    {"jsr_one_block_two_sites",
     "B1: jsr B5\nB2: jsr B5\nB3: nop\nB4: return\nB5: op:OPC_ASTORE/0 ret\n"},
    // (b) a body of several blocks whose copies must stay adjacent to their layout predecessors
    // (the copy of B6 is placed between those of B5 and B7).
    {"jsr_fall_through",
     "B1: jsr B4\nB2: jsr B4\nB3: return\nB4: op:OPC_ASTORE/0 if B7\nB5: nop\nB6: ret\n"
     "B7: ret\n"},
    // (c) the nested subroutine returns on the enclosing local 0: to the enclosing return point.
    {"jsr_nested_outer_ret",
     "B1: jsr B3\nB2: return\nB3: op:OPC_ASTORE/0 jsr B5\nB4: ret\nB5: op:OPC_ASTORE/1 ret\n"},
    // (d) a body that begins with pop never returns to its call site.
    {"jsr_pop", "B1: jsr B3\nB2: return\nB3: op:OPC_POP return\n"},
    // (e) the return address stays on the stack under a pushed int, then is stored.
    {"jsr_stack_tracked",
     "B1: jsr B3\nB2: return\nB3: op:OPC_ICONST=1 op:OPC_POP op:OPC_ASTORE/0 ret\n"},
};

TEST(JsrInline, Successes) {
  for (const Success &s : kSuccesses) {
    Jsr j(s.text);
    ASSERT_EQ(inline_jsr(j.mi, nullptr), 0) << s.name;
    EXPECT_FALSE(j.mi->flags & MI_RETRY_NOJSRINLINE) << s.name;
    expect_inlined(j.mi, s.name);
    EXPECT_GOLDEN(s.name, dump_block_graph(j.mi));
  }
}

// (a) in detail: the copies hold no store and jump to their own return points; the source block
// is left without predecessors and the unreachable-block pass removes it.
TEST(JsrInline, OneBlockCopies) {
  Jsr j(kSuccesses[0].text);
  minfo *mi = j.mi;
  ASSERT_EQ(inline_jsr(mi, nullptr), 0);
  ASSERT_EQ(mi->n_bb, 9u);  // B0..B5, two copies, the exit pad
  for (uint32_t c : {6u, 7u}) {
    bbattr *b = mi->bbattr[c];
    ASSERT_EQ(b->n_cattr, 1u);
    EXPECT_EQ(cattr_opcode(b->cattr[0]), unsigned(OPC_GOTO));
    EXPECT_EQ(b->n_pred, 1u);
  }
  EXPECT_EQ(mi->bbattr[6]->succ[0], 2);
  EXPECT_EQ(mi->bbattr[7]->succ[0], 3);
  EXPECT_EQ(mi->bbattr[1]->succ[0], 6);
  EXPECT_EQ(mi->bbattr[2]->succ[0], 7);
  EXPECT_EQ(mi->bbattr[5]->n_pred, 0u);
  eliminate_unreachable_bb_by_dfs_search(mi);
  EXPECT_TRUE(mi->bbattr[5]->flags & BB_DELETED);
}

// (b) in detail: each copy that can fall through is followed by the copy of its fall-through.
TEST(JsrInline, FallThroughCopiesStayAdjacent) {
  Jsr j(kSuccesses[1].text);
  minfo *mi = j.mi;
  ASSERT_EQ(inline_jsr(mi, nullptr), 0);
  // Two instances of B4 B5 B6 B7 after B0..B7: ids 8..11 and 12..15, the exit pad 16.
  ASSERT_EQ(mi->n_bb, 17u);
  for (uint32_t base : {8u, 12u}) {
    EXPECT_EQ(mi->bbattr[base]->succ[0], int32_t(base + 1));      // B4' falls into B5'
    EXPECT_EQ(mi->bbattr[base + 1]->succ[0], int32_t(base + 2));  // B5' falls into B6'
    cattr *br = mi->bbattr[base]->cattr[mi->bbattr[base]->n_cattr - 1];
    EXPECT_EQ(int64_t(br->target), int64_t(base + 3));            // B4' branches to B7'
  }
}

struct Retry {
  const char *what;
  const char *text;
};

TEST(JsrInline, RetriesWithoutSubroutineInlining) {
  const Retry cases[] = {
      {"(f) recursion",
       "B1: jsr B3\nB2: return\nB3: op:OPC_ASTORE/0 nop\nB4: jsr B3\nB5: ret\n"},
      {"(g) jsr in the last code block", "B1: goto B3\nB2: op:OPC_ASTORE/0 ret\nB3: jsr B2\n"},
      {"(h) body block in a try range",
       "B1: jsr B3\nB2: return\nB3: op:OPC_ASTORE/0 nop\nB4: ret\nB5: throw\n"
       "eh B3 B4 -> B5 type 0\n"},
      {"(i) nested call site laid out before its callers",
       "B1: goto B5\nB2: op:OPC_ASTORE/0 jsr B4\nB3: ret\nB4: op:OPC_ASTORE/1 ret\nB5: jsr B2\n"
       "B6: return\n"},
  };
  for (const Retry &r : cases) {
    Jsr j(r.text);
    EXPECT_EQ(inline_jsr(j.mi, nullptr), 1) << r.what;
    EXPECT_TRUE(j.mi->flags & MI_RETRY_NOJSRINLINE) << r.what;
    EXPECT_TRUE(j.cr.options[1] & 0x8) << r.what;
    EXPECT_FALSE(j.mi->flags & MI_GAVE_UP) << r.what;
  }
}

// (j) NINLINEJSR and (k) ClassLoader.loadLibrary0 leave the graph as it is.
TEST(JsrInline, LeftAlone) {
  const char *text = kSuccesses[0].text;
  {
    Jsr j(text);
    std::string before = dump_block_graph(j.mi);
    j.cr.options[1] = 0x8;
    EXPECT_EQ(inline_jsr(j.mi, nullptr), 0);
    EXPECT_EQ(dump_block_graph(j.mi), before);
  }
  struct Name {
    const char *cls, *name, *sig;
    bool left;
  } names[] = {
      {"java/lang/ClassLoader", "loadLibrary0", "(Ljava/lang/Class;Ljava/io/File;)Z", true},
      {"java/lang/ClassLoader", "loadLibrary0", "(Ljava/lang/Class;)Z", false},
      {"java/lang/ClassLoaders", "loadLibrary0", "(Ljava/lang/Class;Ljava/io/File;)Z", false},
      {"java/lang/ClassLoader", "loadLibrary1", "(Ljava/lang/Class;Ljava/io/File;)Z", false},
      {"java/lang/Thread", "loadLibrary0", "(Ljava/lang/Class;Ljava/io/File;)Z", false},
  };
  for (const Name &n : names) {
    Jsr j(text);
    ClassBlock cb{};
    cb.name = n.cls;
    MethodBlock mb = *j.mi->mb;
    mb.clazz = &cb;
    mb.name = n.name;
    mb.signature = n.sig;
    j.mi->mb = &mb;
    std::string before = dump_block_graph(j.mi);
    EXPECT_EQ(inline_jsr(j.mi, nullptr), 0) << n.cls << "." << n.name << n.sig;
    EXPECT_EQ(dump_block_graph(j.mi) == before, n.left) << n.cls << "." << n.name << n.sig;
  }
}

// The copies may not take the block table past the limit that handler ids and guard blocks keep
// to 16 bits: at the limit inlining succeeds, one block past it the attempt ends as exhausted
// memory does and the table is left as it was. (The limit is lowered to the graph's size here.)
TEST(JsrInline, BlockLimitHoldsForTheCopies) {
  const char *text = "B1: jsr B5\nB2: jsr B5\nB3: nop\nB4: return\nB5: op:OPC_ASTORE/0 ret\n"
                     "eh B1 B3 -> B4 type 0\n";
  const uint32_t saved = jit_bb_table_limit;
  {
    Jsr j(text);
    ASSERT_EQ(j.mi->n_bb, 7u);  // two copies make 9
    jit_bb_table_limit = 9;
    int rc = -1;
    EXPECT_EQ(bg_guarded([&] { rc = inline_jsr(j.mi, nullptr); }), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(j.mi->n_bb, 9u);
    expect_inlined(j.mi, "at the limit");
  }
  {
    Jsr j(text);
    jit_bb_table_limit = 8;
    EXPECT_EQ(bg_guarded([&] { inline_jsr(j.mi, nullptr); }), JIT_FAIL_NOMEM);
    EXPECT_EQ(j.mi->n_bb, 7u);
    EXPECT_EQ(j.mi->ehandler[0].handler, 4u);
    EXPECT_FALSE(j.mi->flags & MI_RETRY_NOJSRINLINE);
  }
  jit_bb_table_limit = saved;
}

TEST(JsrInline, DepthChangeTable) {
  EXPECT_EQ(operand_stack_depth_change[OPC_LASTORE], -4);
  EXPECT_EQ(operand_stack_depth_change[OPC_AASTORE], -3);
  EXPECT_EQ(operand_stack_depth_change[OPC_POP2], -2);
  EXPECT_EQ(operand_stack_depth_change[OPC_ATHROW], -1);
  EXPECT_EQ(operand_stack_depth_change[OPC_GOTO], 0);
  EXPECT_EQ(operand_stack_depth_change[OPC_JSR], 1);
  EXPECT_EQ(operand_stack_depth_change[OPC_DUP2X2], 2);
  EXPECT_EQ(operand_stack_depth_change[OPC_OTHERS], 127);
  EXPECT_EQ(operand_stack_depth_change[OPC_MEMSET], 127);
}

}  // namespace
