// The quadruple text builder and the extended dump of tests/support: dumped methods read back,
// every field of a quadruple line lands in its record, and the extension adds nothing to a
// method without live sets or last-use marks.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

std::string golden_dir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../quadgen/golden";
}

// The first dump of a golden file (the files hold a second one after renumbering by type).
std::string first_dump(const std::string &path) {
  std::ifstream in(path);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.rfind("after", 0) == 0) break;
    out += line + "\n";
  }
  return out;
}

TEST(QuadText, GoldenDumpsReadBack) {
  DIR *d = opendir(golden_dir().c_str());
  ASSERT_NE(d, nullptr) << golden_dir();
  int read_back = 0;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 5 || name.substr(name.size() - 4) != ".txt") continue;
    std::string dump = first_dump(golden_dir() + "/" + name);
    // Handler and subroutine entries need their eh / jsr-entry lines, which a dump leaves out.
    std::istringstream in(dump);
    std::string line;
    bool only_first_block = true;
    while (std::getline(in, line))
      if (line.rfind("B0: succ", 0) == 0) only_first_block = line == "B0: succ 1";
    if (!only_first_block) continue;
    minfo *mi = qt_build(dump);
    EXPECT_EQ(quad_dump_text(mi), dump) << name;
    EXPECT_EQ(qt_dump(mi), dump) << name;
    qt_free(mi);
    read_back++;
  }
  closedir(d);
  EXPECT_GE(read_back, 20);
}

TEST(QuadText, HandlerMethodReadsBackWithItsHandlerLine) {
  std::string dump = first_dump(golden_dir() + "/quad_handler.txt");
  minfo *mi = qt_build(dump + "eh B1 B2 -> B3\n");
  EXPECT_EQ(quad_dump_text(mi), dump);
  EXPECT_EQ(mi->n_ehandler, 1u);
  EXPECT_TRUE(mi->bbattr[1]->flags & BB_IN_TRY);
  EXPECT_TRUE(mi->bbattr[3]->flags & BB_HANDLER_ENTRY);
  qt_free(mi);
}

TEST(QuadText, FieldsOfAQuadrupleLine) {
  minfo *mi = qt_build("B1: return\n");
  cattr *c = qt_quad(mi, "3 pc=7 IOP2/2 sub=12,5 [Bi] n2 o3 cf=8  i:r4! i:r1 i:#-6 ->B9 w0=0x80000000");
  EXPECT_EQ(c->pc, 7);
  EXPECT_EQ(cattr_opcode(c), unsigned(OPC_IOP2));
  EXPECT_EQ(cattr_kind(c), 2u);
  EXPECT_EQ(c->subop_h0, 12);
  EXPECT_EQ(c->subop_h1, 5);
  EXPECT_EQ(c->word0 & TM_MASK, TM_ARRAY_BASE_TARGET | TM_ARRAY_INDEX_TESTED);
  EXPECT_TRUE(c->word0 & CA_UNRESOLVED);
  EXPECT_EQ(c->oflags, 0x3002);
  EXPECT_EQ(c->cflags, 8);
  EXPECT_EQ(c->target, 9u);
  EXPECT_EQ(c->slot[0].kind, 0x111);
  EXPECT_EQ(c->slot[0].reg, 4);
  EXPECT_EQ(c->slot[1].kind, 0x11);
  EXPECT_EQ(c->slot[2].kind, 0x14);
  EXPECT_EQ(c->slot[2].reg, 6);
  EXPECT_EQ(c->mb, mi->mb);

  // Defaults: pc -1, cannot raise, sources counted from the operands, unused slots none.
  c = qt_quad(mi, "LMOVE l:r2 l:=0x123456789");
  EXPECT_EQ(c->pc, -1);
  EXPECT_EQ(c->oflags, 0xf001);
  EXPECT_EQ(c->slot[1].kind, 0x35);
  EXPECT_EQ(*reinterpret_cast<uint64_t *>(c->constant), 0x123456789ull);
  EXPECT_EQ(c->slot[2].kind, 0);
  EXPECT_EQ(c->slot[2].reg, OPND_REG_NONE);

  // An operand list: source count 3, nodes in order, argument bytes.
  c = qt_quad(mi, "VINVOKE/4 o3 - [a:arg(1,2) i:r3! d:r5]");
  EXPECT_EQ(c->oflags & OF_NSRC_MASK, 3);
  oprand_node *n = quad_oprand_head(c);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->kind, 0x22);
  EXPECT_EQ(n->value, 0x102);
  ASSERT_NE(n->next, nullptr);
  EXPECT_EQ(n->next->kind, 0x111);
  ASSERT_NE(n->next->next, nullptr);
  EXPECT_EQ(n->next->next->kind, 0x41);
  EXPECT_EQ(n->next->next->next, nullptr);
  c = qt_quad(mi, "IINVOKE i:r0 [] callee=Other.f()I");
  EXPECT_EQ(c->oflags & OF_NSRC_MASK, 3);
  EXPECT_EQ(quad_oprand_head(c), nullptr);
  EXPECT_EQ(reinterpret_cast<MethodBlock *>(c->constant)->name, std::string("f"));

  // Float and double constants point to their bits; a removed quadruple.
  c = qt_quad(mi, "DMOVE d:r1 d:pool(0x4000000000000001)");
  const auto *w = reinterpret_cast<const uint32_t *>(c->constant);
  EXPECT_EQ(w[0], 0x40000000u);
  EXPECT_EQ(w[1], 1u);
  c = qt_quad(mi, "nop");
  EXPECT_TRUE(c->oflags & OF_REMOVED);
  EXPECT_TRUE(cattr_is_nop(c));
  qt_free(mi);
}

TEST(QuadText, GraphLinesAndDumpFormMix) {
  minfo *mi = qt_build(
      "method Test.f(IJ)V static\n"
      "B1: succ 2 3\n"
      "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
      "B2: goto B1\n"
      "  IOP2 sub=1 i:r0 i:r0 i:#1\n"
      "  GOTO ->B1\n"
      "B3: return\n");
  EXPECT_EQ(mi->n_bb, 5u);
  EXPECT_EQ(mi->bbattr[1]->n_succ, 2u);
  EXPECT_EQ(mi->bbattr[1]->succ[1], 3);
  EXPECT_EQ(mi->bbattr[1]->n_pred, 2u);  // the entry pad and B2
  EXPECT_EQ(mi->bbattr[3]->n_pred, 1u);
  EXPECT_EQ(mi->n_code, 4u);             // B3 keeps the graph text's return
  EXPECT_EQ(mi->nlocals, 1);
  EXPECT_TRUE(mi->flags & MI_QUADS);
  EXPECT_EQ(mi->mb->access & ACC_STATIC, ACC_STATIC);
  EXPECT_EQ(mi->n_dfs, 5u);
  qt_free(mi);
}

TEST(QuadText, ExtendedDumpShowsLiveSetsAndLastUses) {
  const char *text =
      "B1: fall\n"
      "  IOP2 sub=1 i:r2 i:r0! i:r1\n"
      "B2: return\n"
      "  IRETURN ret i:r2!\n";
  minfo *mi = qt_build(text);
  std::string plain = quad_dump_text(mi);
  mi->bbattr[1]->live_in = 0xc000000000000000ull;  // {0,1}
  mi->bbattr[1]->live_out = 0x2000000000000000ull; // {2}
  mi->bbattr[1]->live_peak = 2;
  std::string dump = qt_dump(mi);
  EXPECT_NE(dump.find("B1: succ 2\n  live-in {0,1} live-out {2} peak 2\n"
                      "  0 pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r0! i:r1\n"),
            std::string::npos)
      << dump;
  EXPECT_NE(dump.find("ret i:r2! -"), std::string::npos) << dump;
  // Removing the marks gives back the plain dump exactly.
  std::string unmarked = dump;
  for (size_t at; (at = unmarked.find('!')) != std::string::npos;) unmarked.erase(at, 1);
  size_t live = unmarked.find("  live-in");
  unmarked.erase(live, unmarked.find('\n', live) - live + 1);
  EXPECT_EQ(unmarked, plain);
  // And the extended dump reads back.
  minfo *again = qt_build(dump);
  EXPECT_EQ(qt_dump(again), dump);
  EXPECT_EQ(again->bbattr[1]->live_peak, 2);
  EXPECT_TRUE(qt_at(again, 1, 0)->slot[1].kind & OPND_LAST_USE);
  qt_free(again);
  qt_free(mi);
}

TEST(QuadText, WideMethodsPrintVectors) {
  minfo *mi = qt_build(
      "registers 70\n"
      "B1: return\n"
      "  live-in {1,65,69} live-out {} peak 3\n");
  EXPECT_EQ(qt_live_text(mi, mi->bbattr[1]->live_in), "{1,65,69}");
  EXPECT_EQ(qt_live_text(mi, mi->bbattr[1]->live_out), "{}");
  qt_free(mi);
}

}  // namespace
