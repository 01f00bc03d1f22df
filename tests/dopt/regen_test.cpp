// Regeneration of the graph: golden dumps of the value level after regenerating small methods in
// SSA form (checked by hand once): no component, a value that crosses a loop and meets itself at a
// join (no merge), a join of two definitions (one merge), a header merge with its carried input,
// and a try region whose handler reads a local around three exception points; the invariants after
// each (links paired, no use without its value, every register use carrying its definition's
// local, old merges removed in place); the stack check of the interval reset and a missing
// definition failing the regeneration.
#include <gtest/gtest.h>

#include <string>

#include "bbattr.h"
#include "dopt/dopt.h"
#include "dopt/dopt_dag.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/quad_text.h"

namespace {
thread_local int g_stack_levels_left = -1;  // < 0: the real answer
}
extern "C" {
int __real__Z19availableStackSpacem(uint64_t n);
int __wrap__Z19availableStackSpacem(uint64_t n) {
  if (g_stack_levels_left < 0) return __real__Z19availableStackSpacem(n);
  if (g_stack_levels_left == 0) return 0;
  g_stack_levels_left--;
  return 1;
}
}

namespace {

// A method's graph in SSA form, as the phase sequence receives it.
struct Graph {
  minfo *mi;
  DoptT d;
  explicit Graph(const std::string &text) {
    bg_test_environment();
    jit_quadruple_initialize();
    mi = qt_build(text);
    EXPECT_TRUE(dg_init(&d, mi));
    EXPECT_EQ(dopt_quad_to_dag(&d), 1);
    EXPECT_EQ(d.flags & DOPT_GIVEUP_BUILD, 0u);
    EXPECT_EQ(dopt_enssa_dag(&d), 1);
  }
  ~Graph() {
    dg_free(&d);
    qt_free(mi);
  }
  uint64_t count(uint16_t kind) const {
    uint64_t n = 0;
    for (uint64_t r = 0; r < d.n_rpo; r++)
      for (uint64_t i = 0; i < d.rpo[r]->n_dagn; i++) n += d.rpo[r]->dagn[i]->kind == kind;
    return n;
  }
};

// Register uses whose value link comes from a definition of another local (handler uses, fed at
// every exception point, excepted).
std::string misnumbered_uses(const DoptT *d) {
  std::string s;
  for (uint64_t r = 0; r < d->n_rpo; r++) {
    const pdgn *p = d->rpo[r];
    for (uint64_t i = 0; i < p->n_dagn; i++) {
      const dagn *x = p->dagn[i];
      for (uint64_t k = 0; k < x->n_src; k++) {
        const darg *a = &x->src[k];
        if (darg_form(a) != DARG_F_REG || x->kind == DAGN_K_EHUSE) continue;  // a handler use has one per point
        for (const dagl *l = a->in; l; l = l->next)
          if (l->kind == DAGL_K_VALUE && darg_form(l->other) == DARG_F_REG && l->other->number != a->number)
            s += "use r" + std::to_string(a->number) + " fed by r" + std::to_string(l->other->number) + "\n";
      }
    }
  }
  return s;
}

void expect_sound(const DoptT *d) {
  EXPECT_EQ(dg_check(d), "");
  EXPECT_EQ(dg_check_dag(d), "");
  EXPECT_EQ(dopt_count_unlinked_uses(d), 0u);
  EXPECT_EQ(misnumbered_uses(d), "");
  EXPECT_EQ(d->flags & DOPT_GRAPH_CHANGED, 0u);
}

struct Shape {
  const char *name;
  const char *text;
  uint64_t components;
  uint64_t merges;  // merges after the regeneration (each old one left as a removed node)
};

const Shape kShapes[] = {
    {"regen_no_component",
     // A value defined in one block and read in the next, no loop and no join: nothing to remake.
     "method Test.m(I)I static\nregisters 3\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  IOP2 sub=OPB_ADD i:r1 i:r0 i:#1\n"
     "B2: return\n  IOP2 sub=OPB_MUL i:r2 i:r1 i:r1\n  IRETURN ret i:r2\n",
     0, 0},
    {"regen_loop_with_join",
     // s += (i == 5 ? -b : b) + a over i < 10: a and b come from outside the loop and meet
     // themselves at the join (no merge); s is defined on both arms (one merge at the join) and,
     // with i, merged at the header, whose back-edge inputs are carried.
     "method Test.m(II)I static\nregisters 5\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  IMOVE i:r2 i:#0\n"
     "  IMOVE i:r3 i:#0\n"
     "B2: if B4\n  ICMP2 sub=2 - i:r2 i:#5 ->B4\n"
     "B3: goto B5\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:r1\n  GOTO ->B5\n"
     "B4: fall\n  IOP2 sub=OPB_SUB i:r3 i:r3 i:r1\n"
     "B5: if B2\n  IOP2 sub=OPB_ADD i:r3 i:r3 i:r0\n  IOP2 sub=OPB_ADD i:r2 i:r2 i:#1\n"
     "  ICMP2 sub=4 - i:r2 i:#10 ->B2\n"
     "B6: return\n  IRETURN ret i:r3\n",
     5, 3},
    {"regen_handler_reads_a_local",
     // x = 0; try { q = a / b; x = 1; q = a / b; q = a / b; x = 2 } catch { return x }: the handler's
     // value is live into the try block (its first exception point comes before x = 1); at each
     // exception point the handler use is fed by the current definition, once per definition.
     "method Test.m(II)I static\nregisters 4\n"
     "B1: fall\n  ILOCALCOPY i:r0 i:arg(0,0)\n  ILOCALCOPY i:r1 i:arg(0,1)\n  IMOVE i:r2 i:#0\n"
     "B2: fall\n  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n  IMOVE i:r2 i:#1\n  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n"
     "  IOP2 sub=OPB_DIV o3 i:r3 i:r0 i:r1\n  IMOVE i:r2 i:#2\n"
     "B3: return\n  IRETURN ret i:r3\n"
     "B4: return\n  IRETURN ret i:r2\n"
     "eh B2 B3 -> B4 type 0\n",
     1, 0},
};

TEST(Regeneration, Shapes) {
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.name);
    Graph g(s.text);
    const uint64_t old_merges = g.count(DAGN_K_MERGE), old_removed = g.count(DAGN_K_REMOVED);
    const uint32_t locals = g.mi->nlocals;
    g.d.flags |= DOPT_GRAPH_CHANGED;
    ASSERT_EQ(dopt_regenerate_pdg(&g.d), 1);
    EXPECT_EQ(g.d.n_cc, s.components);
    EXPECT_EQ(g.count(DAGN_K_MERGE), s.merges);
    // Every old merge belongs to a component: it stays in its table as a removed node, and each new
    // merge has a fresh local.
    EXPECT_EQ(g.count(DAGN_K_REMOVED), old_removed + old_merges);
    EXPECT_EQ(g.mi->nlocals, locals + s.merges);
    expect_sound(&g.d);
    EXPECT_GOLDEN(s.name, dg_dump_dag(&g.d));
    // A second regeneration remakes the same flow.
    const std::string once = dg_dump_dag(&g.d);
    ASSERT_EQ(dopt_regenerate_pdg(&g.d), 1);
    expect_sound(&g.d);
    EXPECT_EQ(g.count(DAGN_K_MERGE), s.merges);
    if (!s.merges) {
      EXPECT_EQ(dg_dump_dag(&g.d), once);
    }
  }
}

// The control-level rebuild alone keeps the value flow and recomputes the carried marks.
TEST(Regeneration, ControlLevelOnly) {
  Graph g(kShapes[1].text);
  const std::string before = dg_dump_dag(&g.d);
  // Wrong marks on every value link between two blocks: the rebuild puts them right.
  for (uint64_t r = 0; r < g.d.n_rpo; r++)
    for (uint64_t i = 0; i < g.d.rpo[r]->n_dagn; i++) {
      dagn *x = g.d.rpo[r]->dagn[i];
      for (uint64_t k = 0; k < x->n_src; k++)
        for (dagl *l = x->src[k].in; l; l = l->next) {
          if (l->other->dagn->pdgn == x->pdgn) continue;
          l->flags ^= DAGL_CARRIED;
          for (dagl *t = l->other->out; t; t = t->next)
            if (t->id == l->id) t->flags ^= DAGL_CARRIED;
        }
    }
  g.d.flags |= DOPT_GRAPH_CHANGED;
  ASSERT_EQ(dopt_regenerate_cfg(&g.d), 1);
  EXPECT_EQ(dg_dump_dag(&g.d), before);
  expect_sound(&g.d);
}

// The interval reset asks for stack before each level of its walk; a shortage fails the
// regeneration, whatever depth it happens at.
TEST(Regeneration, StackShortageFails) {
  for (int levels : {0, 1, 3}) {
    SCOPED_TRACE(levels);
    Graph g(kShapes[1].text);
    g_stack_levels_left = levels;
    EXPECT_EQ(dopt_regenerate_pdg(&g.d), 0);
    g_stack_levels_left = -1;
  }
  Graph g(kShapes[1].text);
  g_stack_levels_left = 100;
  EXPECT_EQ(dopt_regenerate_pdg(&g.d), 1);
  g_stack_levels_left = -1;
}

// A component live into a block that a predecessor reaches without a definition: the regeneration
// fails instead of leaving the use without its value.
TEST(Regeneration, MissingDefinitionFails) {
  Graph g(kShapes[1].text);
  // Cut the definition of s before the loop from its uses: the header's forward input has none.
  pdgn *b1 = dg_node_of_block(&g.d, 1);
  ASSERT_NE(b1, nullptr);
  dagn *def = nullptr;
  for (uint64_t i = 0; i < b1->n_dagn; i++) {
    dagn *x = b1->dagn[i];
    if (x->kind == DAGN_K_QUAD && x->n_src && x->src[0].kind == (0x10 | 3) && x->src[0].number == 0 &&
        x->n_dst && x->dst[0].out)
      def = x;  // the last IMOVE #0 (s)
  }
  ASSERT_NE(def, nullptr);
  ASSERT_EQ(dopt_remove_dagn(def, &g.d), 1);
  EXPECT_EQ(dopt_regenerate_pdg(&g.d), 0);
}

}  // namespace
