// Use-def and def-use chain maintenance: the reference solver and checker of tests/support, the
// edge cases of deletion and moves, the NOP form, stale positions, and a property test over random
// programs (random deletions of dead definitions and moves into neighbouring NOP slots keep the
// chains exact: the checker holds and re-solving gives the same chains).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/quad_edit.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/chain_ref.h"
#include "support/dataflow_ref.h"
#include "support/quad_random.h"
#include "support/quad_text.h"

namespace {

class Chains : public ::testing::Test {
 protected:
  void TearDown() override {
    for (minfo *mi : made) qt_free(mi);
  }
  minfo *build(const std::string &text) {
    minfo *mi = qt_build(text);
    made.push_back(mi);
    ref_reachdef(mi);
    EXPECT_EQ(check_chains(mi), "") << text;
    return mi;
  }
  std::vector<minfo *> made;
};

uint32_t P(uint32_t b, uint32_t i) { return b << 16 | i; }

// Chains as text for one operand.
std::string chain(const minfo *, const uint16_t kind, uint64_t word) {
  if (word == 0) return "-";
  std::string s = (kind & OPND_INLINE_CHAIN) ? "inline" : "list";
  if (kind & OPND_INLINE_CHAIN)
    return s + " " + std::to_string(word >> 48) + "." + std::to_string((word >> 32) & 0xffff);
  for (const VARREF *n = reinterpret_cast<const VARREF *>(word); n; n = n->next)
    s += " " + std::to_string(n->position >> 16) + "." + std::to_string(n->position & 0xffff);
  return s;
}
std::string dchain(minfo *mi, uint32_t b, uint32_t i) {
  const opnd &o = qt_at(mi, b, i)->slot[0];
  return chain(mi, o.kind, o.value);
}
std::string schain(minfo *mi, uint32_t b, uint32_t i, int s) {
  const opnd &o = qt_at(mi, b, i)->slot[s];
  return chain(mi, o.kind, o.value);
}

// ---------------------------------------------------------------------------------------------
// The reference solver's chains.

TEST_F(Chains, ReferenceSolverForms) {
  minfo *mi = build(
      "method Test.f(I)I static\n"
      "B1: if B3\n"
      "  IMOVE i:r1 i:#1\n"                  // 1.0
      "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"       // 1.1 reads the parameter
      "B2: fall\n"
      "  IMOVE i:r1 i:#2\n"                  // 2.0
      "B3: return\n"
      "  IOP2 sub=3 i:r2 i:r1 i:r1\n"        // 3.0: y = x * x, two definitions reach
      "  IRETURN ret i:r2\n");               // 3.1
  EXPECT_EQ(schain(mi, 1, 1, 1), "inline 0.65535");  // the argument pseudo-definition
  EXPECT_EQ(schain(mi, 3, 0, 1), "list 1.0 2.0");
  EXPECT_EQ(schain(mi, 3, 0, 2), "list 1.0 2.0");
  EXPECT_EQ(dchain(mi, 1, 0), "inline 3.0");      // registered once for both sources
  EXPECT_EQ(dchain(mi, 3, 0), "inline 3.1");
  EXPECT_EQ(dchain(mi, 3, 1), "-");
  EXPECT_FALSE(mi->flags & MI_UD_STALE);
}

TEST_F(Chains, CheckerFindsBrokenChains) {
  const char *text =
      "B1: fall\n  IMOVE i:r0 i:#1\n  IMOVE i:r1 i:#2\n"
      "B2: return\n  IOP2 i:r2 i:r0 i:r1\n  IOP2 i:r3 i:r0 i:r0\n";
  struct Case {
    const char *name;
    void (*spoil)(minfo *);
  } cases[] = {
      {"a use missing from a DU chain",
       [](minfo *mi) { qt_at(mi, 1, 1)->slot[0].value = 0; }},
      {"a definition missing from a UD chain",
       [](minfo *mi) { qt_at(mi, 2, 0)->slot[2].value = 0; }},
      {"a position past the table",
       [](minfo *mi) { qt_at(mi, 2, 0)->slot[2].value = uint64_t(P(1, 5)) << 32; }},
      {"a definition of another variable",
       [](minfo *mi) { qt_at(mi, 2, 0)->slot[2].value = uint64_t(P(1, 0)) << 32; }},
      {"a list of one node",
       [](minfo *mi) {
         opnd &o = qt_at(mi, 1, 1)->slot[0];
         auto *n = static_cast<VARREF *>(calloc(1, sizeof(VARREF)));
         n->position = uint32_t(o.value >> 32);
         o.value = reinterpret_cast<uint64_t>(n);
         o.kind &= uint16_t(~OPND_INLINE_CHAIN);
       }},
      {"positions out of order",
       [](minfo *mi) {
         const VARREF *n = reinterpret_cast<const VARREF *>(qt_at(mi, 1, 0)->slot[0].value);
         const_cast<VARREF *>(n)->position = P(2, 1);
         const_cast<VARREF *>(n->next)->position = P(2, 0);
       }},
      {"a pseudo-definition in a DU chain",
       [](minfo *mi) { qt_at(mi, 1, 1)->slot[0].value = uint64_t(0xffff) << 32; }},
      {"a removed quadruple named",
       [](minfo *mi) { qt_at(mi, 2, 1)->oflags |= OF_REMOVED; }},
  };
  for (const Case &c : cases) {
    minfo *mi = build(text);
    c.spoil(mi);
    EXPECT_NE(check_chains(mi), "") << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Deletion.

const char *kTwoUses =
    "B1: fall\n"
    "  IMOVE i:r0 i:#1\n"                 // 1.0, used by 2.0 and 2.1
    "  IMOVE i:r1 i:#2\n"                 // 1.1, used by 2.0
    "B2: return\n"
    "  IOP2 sub=1 i:r2 i:r0 i:r1\n"       // 2.0
    "  IOP2 sub=1 i:r3 i:r0 i:#1\n"       // 2.1
    "  IOP2 sub=1 i:r4 i:r2 i:r3\n";      // 2.2

TEST_F(Chains, ChangeNOPOutsideTheTableDoesNothing) {
  minfo *mi = build(kTwoUses);
  std::vector<cattr> before;
  for (uint32_t i = 0; i < 3; i++) before.push_back(*qt_at(mi, 2, i));
  const std::string chains = chains_text(mi);
  ChangeNOP(mi, 2, -1);
  ChangeNOP(mi, 2, 3);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(memcmp(qt_at(mi, 2, i), &before[i], sizeof(cattr)), 0);
  EXPECT_EQ(chains_text(mi), chains);
}

TEST_F(Chains, ChangeNOPWithStaleChainsOnlyWritesTheNopForm) {
  minfo *mi = build(kTwoUses);
  mi->flags |= MI_UD_STALE;
  std::vector<cattr> before;
  for (uint32_t b : {1u, 2u})
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++) before.push_back(*qt_at(mi, b, i));
  const VARREF *list = reinterpret_cast<const VARREF *>(qt_at(mi, 1, 0)->slot[0].value);
  const VARREF saved = *list;
  ChangeNOP(mi, 2, 0);
  size_t k = 0;
  for (uint32_t b : {1u, 2u})
    for (uint32_t i = 0; i < mi->bbattr[b]->n_cattr; i++, k++)
      if (!(b == 2 && i == 0)) {
        EXPECT_EQ(memcmp(qt_at(mi, b, i), &before[k], sizeof(cattr)), 0) << b << "." << i;
      }
  EXPECT_EQ(list->position, saved.position);
  EXPECT_EQ(list->next, saved.next);
  EXPECT_TRUE(cattr_is_nop(qt_at(mi, 2, 0)));
}

TEST_F(Chains, DeletionEdgeCases) {
  // Deleting one of two uses turns a list into the inline form of the other.
  minfo *mi = build(kTwoUses);
  EXPECT_EQ(dchain(mi, 1, 0), "list 2.0 2.1");
  ChangeNOP(mi, 2, 1);
  EXPECT_EQ(dchain(mi, 1, 0), "inline 2.0");
  EXPECT_EQ(check_chains(mi), "");
  // Deleting the only use of an inline chain leaves 0 with the flag still set.
  ChangeNOP(mi, 2, 0);
  EXPECT_EQ(qt_at(mi, 1, 1)->slot[0].value, 0u);
  EXPECT_TRUE(qt_at(mi, 1, 1)->slot[0].kind & OPND_INLINE_CHAIN);
  EXPECT_EQ(dchain(mi, 1, 1), "-");
  EXPECT_EQ(dchain(mi, 1, 0), "-");
  // The deleted quadruples' uses lost them too.
  EXPECT_EQ(schain(mi, 2, 2, 1), "-");
  EXPECT_EQ(schain(mi, 2, 2, 2), "-");
  EXPECT_EQ(check_chains(mi), "");
}

TEST_F(Chains, OneNodeListIsMadeInlineByAnyRemoval) {
  minfo *mi = build(kTwoUses);
  opnd &d = qt_at(mi, 1, 1)->slot[0];  // inline: 2.0
  auto *n = static_cast<VARREF *>(calloc(1, sizeof(VARREF)));
  n->position = uint32_t(d.value >> 32);
  d.value = reinterpret_cast<uint64_t>(n);
  d.kind &= uint16_t(~OPND_INLINE_CHAIN);
  uint32_t def = P(1, 1), gone = P(2, 7);
  DeleteEntryFromDUoprnd(mi, &def, &gone);
  EXPECT_EQ(dchain(mi, 1, 1), "inline 2.0");
  free(n);
}

TEST_F(Chains, PseudoDefinitionsAreLeftAlone) {
  minfo *mi = build(
      "method Test.f(II)I static\n"
      "B1: return\n"
      "  IOP2 sub=1 i:r2 i:r0 i:r1\n"
      "  IRETURN ret i:r2\n");
  EXPECT_EQ(schain(mi, 1, 0, 1), "inline 0.65535");
  ChangeNOP(mi, 1, 1);  // the use of 1.0
  EXPECT_EQ(dchain(mi, 1, 0), "-");
  ChangeNOP(mi, 1, 0);  // sources reached from the entry: nothing to look up
  EXPECT_EQ(check_chains(mi), "");
  // A use position in block 0 or in a pad is passed over.
  uint32_t use = 0xffff, gone = P(1, 0);
  DeleteEntryFromUDoprnd(mi, &use, &gone);
}

TEST_F(Chains, DeletingACallUnlinksEveryArgument) {
  minfo *mi = build(
      "B1: return\n"
      "  IMOVE i:r0 i:#1\n"
      "  IMOVE i:r1 i:#2\n"
      "  IMOVE i:r2 i:#3\n"
      "  VINVOKE/4 o3 - [i:r0 i:r1 i:#5 i:r2]\n"
      "  IOP2 sub=1 i:r3 i:r2 i:#1\n");
  EXPECT_EQ(dchain(mi, 1, 2), "list 1.3 1.4");
  ChangeNOP(mi, 1, 3);
  EXPECT_EQ(dchain(mi, 1, 0), "-");
  EXPECT_EQ(dchain(mi, 1, 1), "-");
  EXPECT_EQ(dchain(mi, 1, 2), "inline 1.4");
  EXPECT_EQ(check_chains(mi), "");
}

// The NOP form ChangeNOP leaves, byte by byte, from a record filled with a pattern.
TEST_F(Chains, NopFormByteByByte) {
  minfo *mi = build("B1: return\n  IMOVE i:r0 i:#1\n");
  cattr *c = qt_at(mi, 1, 0);
  unsigned char *rec = reinterpret_cast<unsigned char *>(c);
  memset(rec, 0xab, sizeof(cattr));
  c->oflags = 0xaa03;  // an operand list: its head lies in the first source slot
  c->cflags = 0xaaa0;
  quad_oprand_head(c) = nullptr;
  mi->flags |= MI_UD_STALE;
  unsigned char want[sizeof(cattr)];
  memcpy(want, rec, sizeof want);
  ChangeNOP(mi, 1, 0);
  auto put = [&](size_t at, std::initializer_list<int> bytes) {
    for (int v : bytes) want[at++] = (unsigned char)v;
  };
  put(0, {0x00, 0x05, 0x00, 0x00});                  // OTHERS of kind 5, nothing else
  memset(want + 8, 0, 24);                           // target, second, sub-operation words
  memset(want + 40, 0, 8);                           // the word after the pc (kept: the pc)
  put(48, {0xab, 0x00});                             // removed, no sources, the rest kept
  put(50, {0xaa, 0xa8});                             // the constant-word mark
  memset(want + 56, 0, 8);
  for (int s = 0; s < 3; s++) {
    const size_t at = 64 + 16 * s;
    want[at + 1] = 0;                                // type and form
    put(at + 2, {0xff, 0xff});                       // register none
  }
  memset(want + 64 + 32 + 8, 0, 8);                  // the second source's chain word
  memset(want + 112, 0, 8);
  put(120, {0, 0});
  put(124, {0, 0});
  for (size_t k = 0; k < sizeof want; k++) EXPECT_EQ(rec[k], want[k]) << "byte " << k;
}

// A chain position that no longer exists (after a squeeze) is not followed.
TEST_F(Chains, StalePositionIsNotFollowed) {
  minfo *mi = build(kTwoUses);
  uint32_t use = P(2, 9), def = P(1, 4), gone = P(1, 0);
#ifndef NDEBUG
  EXPECT_DEATH(DeleteEntryFromUDoprnd(mi, &use, &gone), "");
  EXPECT_DEATH(DeleteEntryFromDUoprnd(mi, &def, &gone), "");
#else
  const std::string before = chains_text(mi);
  DeleteEntryFromUDoprnd(mi, &use, &gone);
  DeleteEntryFromDUoprnd(mi, &def, &gone);
  EXPECT_EQ(chains_text(mi), before);
  EXPECT_EQ(chain_quad_at(mi, P(2, 3)), nullptr);
  EXPECT_EQ(chain_quad_at(mi, P(9, 0)), nullptr);
#endif
  EXPECT_EQ(chain_quad_at(mi, P(2, 2)), qt_at(mi, 2, 2));
}

// ---------------------------------------------------------------------------------------------
// Moves.

TEST_F(Chains, MoveEdgeCases) {
  // MoveUDChainEntry writes an inline DU chain without comparing.
  minfo *mi = build(kTwoUses);
  opnd &s = qt_at(mi, 2, 0)->slot[2];  // r1: inline 1.1
  qt_at(mi, 1, 1)->slot[0].value = uint64_t(P(2, 6)) << 32;  // a DU chain naming something else
  MoveUDChainEntry(mi, &s.value, s.kind & OPND_INLINE_CHAIN, 2, 0, 3, 4);
  EXPECT_EQ(dchain(mi, 1, 1), "inline 3.4");
  // In a list every matching node is renamed; others stay.
  opnd &r0 = qt_at(mi, 2, 0)->slot[1];
  MoveUDChainEntry(mi, &r0.value, r0.kind & OPND_INLINE_CHAIN, 2, 0, 2, 5);
  EXPECT_EQ(dchain(mi, 1, 0), "list 2.5 2.1");

  // MoveDUChainEntry rewrites both sources of a use that the moved quadruple defines twice.
  minfo *sq = build(
      "B1: return\n"
      "  IMOVE i:r0 i:#3\n"
      "  IOP2 sub=3 i:r1 i:r0 i:r0\n");
  opnd &d = qt_at(sq, 1, 0)->slot[0];
  MoveDUChainEntry(sq, &d.value, d.kind & OPND_INLINE_CHAIN, 1, 0, 1, 9);
  EXPECT_EQ(schain(sq, 1, 1, 1), "inline 1.9");
  EXPECT_EQ(schain(sq, 1, 1, 2), "inline 1.9");
  // An empty chain changes nothing.
  uint64_t none = 0;
  MoveDUChainEntry(sq, &none, 0, 1, 0, 1, 9);
  MoveUDChainEntry(sq, &none, 1, 1, 0, 1, 9);
}

// x = x + 1 in a loop, moved to another block of the loop. It names itself in both of its chains,
// and the move operations find it through the table: MoveUDChainEntry before the record moves,
// MoveDUChainEntry after.
const char *kSelf =
    "registers 2\n"
    "B1: fall\n  IMOVE i:r0 i:#0\n"
    "B2: fall\n  IOP2 sub=1 i:r0 i:r0 i:#1\n"
    "B3: if B2\n  nop\n  ICMP2 sub=4 - i:r0 i:r1 ->B2\n"
    "B4: return\n  IRETURN ret i:r0\n";

void move_record(minfo *mi, uint32_t ob, uint32_t oi, uint32_t nb, uint32_t ni) {
  std::swap(mi->bbattr[ob]->cattr[oi], mi->bbattr[nb]->cattr[ni]);
}

TEST_F(Chains, SelfReferencingMoveInTheRightOrder) {
  minfo *mi = build(kSelf);
  EXPECT_EQ(schain(mi, 2, 0, 1), "list 1.0 2.0");
  EXPECT_EQ(dchain(mi, 2, 0), "list 2.0 3.1 4.0");
  cattr *q = qt_at(mi, 2, 0);
  MoveUDChainEntry(mi, &q->slot[1].value, q->slot[1].kind & OPND_INLINE_CHAIN, 2, 0, 3, 0);
  move_record(mi, 2, 0, 3, 0);
  MoveDUChainEntry(mi, &q->slot[0].value, q->slot[0].kind & OPND_INLINE_CHAIN, 2, 0, 3, 0);
  EXPECT_EQ(check_chains(mi), "");
  const std::string kept = chains_text(mi);
  ref_reachdef(mi);
  EXPECT_EQ(chains_text(mi), kept);
}

// Both operations after the record has moved: the old position holds the NOP now, so its own
// chains keep naming the old position and the checker sees it.
TEST_F(Chains, SelfReferencingMoveInTheWrongOrderLosesItself) {
  minfo *mi = build(kSelf);
  cattr *q = qt_at(mi, 2, 0);
  move_record(mi, 2, 0, 3, 0);
  MoveUDChainEntry(mi, &q->slot[1].value, q->slot[1].kind & OPND_INLINE_CHAIN, 2, 0, 3, 0);
  MoveDUChainEntry(mi, &q->slot[0].value, q->slot[0].kind & OPND_INLINE_CHAIN, 2, 0, 3, 0);
  EXPECT_NE(check_chains(mi), "");
}

// ---------------------------------------------------------------------------------------------
// The property test.

struct Quad {
  uint32_t b, i;
};

// A dead definition whose variable another quadruple also defines (so that no handler's or
// subroutine's pseudo-definition of it goes with it).
bool deletable(minfo *mi, uint32_t b, uint32_t i) {
  cattr *q = mi->bbattr[b]->cattr[i];
  if ((q->oflags & OF_REMOVED) || quad_kind_form(q->slot[0].kind) != QF_REG || q->slot[0].value)
    return false;
  for (uint32_t ob = 1; ob + 1 < mi->n_bb; ob++) {
    bbattr *bb = mi->bbattr[ob];
    if (bb->flags & BB_DELETED) continue;
    for (uint32_t oi = 0; oi < bb->n_cattr; oi++) {
      cattr *o = bb->cattr[oi];
      if (o != q && !(o->oflags & OF_REMOVED) && quad_kind_form(o->slot[0].kind) == QF_REG &&
          o->slot[0].reg == q->slot[0].reg &&
          !(cattr_opcode(o) >= OPC_ILOCALCOPY && cattr_opcode(o) <= OPC_ALOCALCOPY))
        return true;
    }
  }
  return false;
}

void move_into_nop(minfo *mi, uint32_t b, uint32_t from, uint32_t to) {
  cattr *q = mi->bbattr[b]->cattr[from];
  switch (q->oflags & OF_NSRC_MASK) {
    case 3:
      for (oprand_node *n = quad_oprand_head(q); n; n = n->next)
        MoveUDChainEntry(mi, &n->value64, n->kind & OPND_INLINE_CHAIN, uint16_t(b), uint16_t(from),
                         uint16_t(b), uint16_t(to));
      break;
    case 2:
      MoveUDChainEntry(mi, &q->slot[2].value, q->slot[2].kind & OPND_INLINE_CHAIN, uint16_t(b),
                       uint16_t(from), uint16_t(b), uint16_t(to));
      [[fallthrough]];
    case 1:
      MoveUDChainEntry(mi, &q->slot[1].value, q->slot[1].kind & OPND_INLINE_CHAIN, uint16_t(b),
                       uint16_t(from), uint16_t(b), uint16_t(to));
      break;
    default:
      break;
  }
  move_record(mi, b, from, b, to);
  MoveDUChainEntry(mi, &q->slot[0].value, q->slot[0].kind & OPND_INLINE_CHAIN, uint16_t(b),
                   uint16_t(from), uint16_t(b), uint16_t(to));
}

TEST(ChainsProperty, DeletionsAndMovesKeepChainsExact) {
  int deleted = 0, moved = 0;
  for (uint64_t seed = 1; seed <= 60; seed++) {
    RandomProgramOptions opt;
    opt.width = 6 + int(seed % 10);
    opt.removed = 25;
    opt.graph.body_blocks = 5 + int(seed % 8);
    opt.graph.handlers = int(seed % 3);
    opt.graph.subroutines = int(seed % 5 == 0);
    RandomGraph g = rq_generate(seed, opt);
    minfo *mi = g.mi;
    ref_reachdef(mi);
    ASSERT_EQ(check_chains(mi), "") << g.text;
    uint64_t rng = seed * 7919 + 3;
    for (int step = 0; step < 40; step++) {
      std::vector<Quad> dead, movable;
      for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
        bbattr *bb = mi->bbattr[b];
        if (!bb->n_cattr || (bb->flags & BB_DELETED)) continue;
        for (uint32_t i = 0; i < bb->n_cattr; i++) {
          if (deletable(mi, b, i)) dead.push_back({b, i});
          if (bb->cattr[i]->oflags & OF_REMOVED) continue;
          if (i + 1 < bb->n_cattr && (bb->cattr[i + 1]->oflags & OF_REMOVED)) movable.push_back({b, i});
        }
      }
      const bool do_move = !movable.empty() && (dead.empty() || ref_rand(rng) % 2);
      std::string what;
      if (do_move) {
        Quad m = movable[ref_rand(rng) % movable.size()];
        move_into_nop(mi, m.b, m.i, m.i + 1);
        what = "move B" + std::to_string(m.b) + "." + std::to_string(m.i);
        moved++;
      } else if (!dead.empty()) {
        Quad d = dead[ref_rand(rng) % dead.size()];
        ChangeNOP(mi, d.b, int32_t(d.i));
        what = "delete B" + std::to_string(d.b) + "." + std::to_string(d.i);
        deleted++;
      } else {
        break;
      }
      ASSERT_EQ(check_chains(mi), "") << "seed " << seed << " step " << step << ": " << what;
      const std::string kept = chains_text(mi);
      ref_reachdef(mi);
      ASSERT_EQ(chains_text(mi), kept) << "seed " << seed << " step " << step << ": " << what;
    }
    bg_free(mi);
  }
  EXPECT_GT(deleted, 100);
  EXPECT_GT(moved, 100);
}

}  // namespace
