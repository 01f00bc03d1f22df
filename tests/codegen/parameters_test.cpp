// Home slots of incoming parameters, and outgoing arguments marked to travel in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bbattr.h"
#include "codegen/parameters.h"
#include "dataflow.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

// Starting value of each entry in Homes::slots, so a local that eval_parms left alone can be told
// from one it gave a home. No expected offset can equal it: they are multiples of 8, the largest F
// + 80 = 176, and 0x5eed is odd.
constexpr int32_t kUnset = 0x5eed;
constexpr uint32_t F = 0x60;  // frame size

struct Homes {
  std::vector<int32_t> slots = std::vector<int32_t>(32, kUnset);
};

// Only the signature, the static bit and the frame size are filled in. eval_parms writes through
// ctx.spill_slot straight into the vector, so a signature must need no more than its 32 locals.
Homes homes_of(const char *signature, bool is_static) {
  MethodBlock mb{};
  mb.signature = signature;
  mb.access = is_static ? ACC_STATIC : 0;
  Homes h;
  EmitContextT ctx{};
  ctx.frame_size = F;
  ctx.spill_slot = h.slots.data();
  eval_parms(&mb, &ctx);
  return h;
}

TEST(EvalParms, StaticIntLongDouble) {
  // Each argument takes one 8-byte home whatever its width, at F + 8 * (3 - p) for argument p,
  // while the local index moves on by two after a long or double.
  Homes h = homes_of("(IJD)V", true);
  EXPECT_EQ(h.slots[0], int32_t(F + 16));
  EXPECT_EQ(h.slots[1], int32_t(F + 8));
  EXPECT_EQ(h.slots[2], kUnset) << "a long's second local gets no home";
  EXPECT_EQ(h.slots[3], int32_t(F));
  EXPECT_EQ(h.slots[4], int32_t(F)) << "both locals of a double";
  EXPECT_EQ(h.slots[5], kUnset);
}

TEST(EvalParms, InstanceWithoutParameters) {
  Homes h = homes_of("()V", false);
  EXPECT_EQ(h.slots[0], int32_t(F));
  EXPECT_EQ(h.slots[1], kUnset);
}

TEST(EvalParms, InstanceWithClassArrayAndLong) {
  Homes h = homes_of("(Ljava/lang/String;[[IJ)V", false);
  EXPECT_EQ(h.slots[0], int32_t(F + 24));  // the receiver, highest
  EXPECT_EQ(h.slots[1], int32_t(F + 16));
  EXPECT_EQ(h.slots[2], int32_t(F + 8));
  EXPECT_EQ(h.slots[3], int32_t(F));
  EXPECT_EQ(h.slots[4], kUnset);
}

TEST(EvalParms, ElevenParametersOfEveryKind) {
  // Argument p (1-based) at F + 8 * (11 - p); locals by width.
  Homes h = homes_of("(IJFDLjava/lang/Object;[BZSC[Ljava/lang/String;I)J", true);
  // Local and argument numbers drift apart at wide types: the long is argument 2 in locals 1 and
  // 2, so argument 3 is local 3. The double, argument 4, is listed twice because both its locals
  // get the same home.
  const struct {
    int local;
    int arg;
  } want[] = {{0, 1}, {1, 2}, {3, 3}, {4, 4}, {5, 4}, {6, 5}, {7, 6},
              {8, 7}, {9, 8}, {10, 9}, {11, 10}, {12, 11}};
  for (auto w : want) EXPECT_EQ(h.slots[w.local], int32_t(F + 8 * (11 - w.arg))) << w.local;
  EXPECT_EQ(h.slots[2], kUnset);
  EXPECT_EQ(h.slots[13], kUnset);
}

// ---- eval_args -----------------------------------------------------------------------------------

// A method of three blocks: block 0 the entry pad (no quadruples), blocks 1 and 2 with four
// defining quadruples each, whose destination registers start at 0x1200 + index.
struct CallFixture {
  minfo mi{};
  bbattr blocks[3]{};
  bbattr *table[3];
  cattr quads[3][4]{};
  cattr *quad_table[3][4];
  cattr call{};
  std::vector<oprand_node> nodes;
  std::vector<VARREF> lists;

  CallFixture() {
    nodes.reserve(16);
    // The chains hold addresses of elements of this vector, so it must not reallocate: one fixture
    // can take at most 16 list definitions in all.
    lists.reserve(16);
    for (int b = 0; b < 3; b++) {
      table[b] = &blocks[b];
      blocks[b].id = uint32_t(b);
      for (int i = 0; i < 4; i++) {
        quad_table[b][i] = &quads[b][i];
        // Blocks 1 and 2 start at 0x1210 and 0x1220, so a low byte overwritten with a small slot
        // number such as 0 or 1 always differs from the original.
        quads[b][i].slot[0].reg = uint16_t(0x1200 + 16 * b + i);
      }
      blocks[b].cattr = b == 0 ? nullptr : quad_table[b];
      blocks[b].n_cattr = b == 0 ? 0 : 4;
    }
    mi.bbattr = table;
    mi.n_bb = 3;
    call.word0 = OPC_IINVOKE;
  }
  // An argument node of type `type` (0x10 int ... 0x50 float) at register ordinal `ordinal`
  // defined inline at (block, index).
  void arg(uint16_t type, int ordinal, int block, int index) {
    oprand_node n{};
    n.kind = uint16_t(type | QF_ARG | OPND_INLINE_CHAIN);
    n.value = uint16_t(ordinal << 8 | nodes.size());
    // With OPND_INLINE_CHAIN set, the upper 32 bits hold the single definition's position itself
    // instead of the field holding a list pointer.
    n.value64 = uint64_t(varref_position(uint32_t(block), uint32_t(index))) << 32;
    nodes.push_back(n);
  }
  // An argument whose chain is a list of definitions.
  void arg_list(uint16_t type, int ordinal, std::vector<std::pair<int, int>> defs) {
    oprand_node n{};
    n.kind = uint16_t(type | QF_ARG);
    n.value = uint16_t(ordinal << 8 | nodes.size());
    // link points at the place where the next address goes, first the head and then the last
    // entry's next, so the chain keeps the order of defs; an empty defs leaves a null chain.
    VARREF *first = nullptr, **link = &first;
    for (auto [b, i] : defs) {
      lists.push_back(VARREF{varref_position(uint32_t(b), uint32_t(i)), nullptr});
      *link = &lists.back();
      link = &lists.back().next;
    }
    n.value64 = reinterpret_cast<uint64_t>(first);
    nodes.push_back(n);
  }
  void run(unsigned kind = 0) {
    cattr_set_kind(&call, kind);
    // Nodes are linked only here, once all are added, since an earlier push_back could have moved
    // them. The last node keeps its null next.
    for (size_t i = 0; i + 1 < nodes.size(); i++) nodes[i].next = &nodes[i + 1];
    quad_oprand_head(&call) = nodes.empty() ? nullptr : &nodes[0];
    eval_args(&mi, &call);
  }
  uint16_t dest(int block, int index) const { return quads[block][index].slot[0].reg; }
  uint16_t original(int block, int index) const { return uint16_t(0x1200 + 16 * block + index); }
};

TEST(EvalArgs, EightArgumentsAreLeftAlone) {
  CallFixture f;
  for (int k = 0; k < 8; k++) f.arg(OPND_T_INT, k, 1 + k / 4, k % 4);
  f.run();
  for (int b = 1; b < 3; b++)
    for (int i = 0; i < 4; i++) EXPECT_EQ(f.dest(b, i), f.original(b, i));
}

TEST(EvalArgs, NinthArgumentGetsTheLowestSlot) {
  CallFixture f;
  for (int k = 0; k < 8; k++) f.arg(OPND_T_INT, k, 1 + k / 4, k % 4);
  // k counts back from the last argument, so the ninth of nine has k = 0 and takes slot 0. Either
  // definition may supply the value, so both must be rewritten.
  f.arg_list(OPND_T_REF, 8, {{1, 3}, {2, 2}});  // two definitions reach the ninth
  f.quads[1][3].slot[0].reg = 0x1277;
  f.quads[2][2].slot[0].reg = 0x1288;
  f.run();
  EXPECT_EQ(f.dest(1, 3), 0x1200) << "slot 0 in the low byte, the high byte kept";
  EXPECT_EQ(f.dest(2, 2), 0x1200);
  for (auto [b, i] : {std::pair{1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 3}})
    EXPECT_EQ(f.dest(b, i), f.original(b, i)) << b << "," << i;
}

TEST(EvalArgs, LongAtOrdinalSevenTravelsInMemory) {
  CallFixture f;
  for (int k = 0; k < 7; k++) f.arg(OPND_T_INT, k, 1, k % 4);
  // A long at ordinal 7 goes to memory, though an int there stays in its register, as the
  // eight-argument test shows. It is second from the end, hence slot 1.
  f.arg(OPND_T_LONG, 7, 2, 0);  // k = 1
  f.arg(OPND_T_INT, 8, 2, 1);   // k = 0
  f.run();
  EXPECT_EQ(f.dest(2, 0), 0x1201);
  EXPECT_EQ(f.dest(2, 1), 0x1200);
  EXPECT_EQ(f.dest(2, 2), f.original(2, 2));
  EXPECT_EQ(f.dest(1, 3), f.original(1, 3)) << "an int at ordinal 6 stays in its register";
}

TEST(EvalArgs, FloatingArgumentsCountByTheirOwnOrdinals) {
  CallFixture f;
  // Nine doubles: f1-f8 and the ninth in memory; with an int in front the count is ten.
  f.arg(OPND_T_INT, 0, 1, 0);                                      // k = 9
  // The first eight doubles share the definition at (2, 1), so one check covers them all; the
  // ninth has (2, 3) to itself.
  for (int k = 0; k < 9; k++) f.arg(OPND_T_DOUBLE, k, 2, k == 8 ? 3 : 1);  // ninth: k = 0
  f.run();
  EXPECT_EQ(f.dest(2, 3), 0x1200);
  EXPECT_EQ(f.dest(2, 1), f.original(2, 1));
  EXPECT_EQ(f.dest(1, 0), f.original(1, 0));
}

TEST(EvalArgs, DispatchTargetNodeIsNotCounted) {
  for (unsigned kind : {6u, 7u, 8u, 9u}) {
    CallFixture f;
    f.arg(0x70, 0, 1, 0);  // the target
    // Together with the target this makes nine nodes but only eight arguments, so none may be
    // moved to memory. The last int is defined at (2, 3), where a slot number written by mistake
    // would replace the 0xff.
    for (int k = 0; k < 8; k++) f.arg(OPND_T_INT, k, 2, k % 4);
    f.quads[2][3].slot[0].reg = 0x12ff;
    f.run(kind);
    EXPECT_EQ(f.dest(2, 3), 0x12ff) << kind;
    EXPECT_EQ(f.dest(1, 0), f.original(1, 0)) << kind;
  }
}

TEST(EvalArgs, EntryPadPseudoDefinitionsArePassedOver) {
  // A handler-entry argument's chain holds the entry pad's pseudo-definition (block 0, 0xfffe):
  // block 0 has no quadruples, so nothing may be written for it.
  CallFixture f;
  for (int k = 0; k < 8; k++) f.arg(OPND_T_INT, k, 1, k % 4);
  // The pad's entry comes first, so the walk has to continue past it to reach (2, 1). The next
  // argument holds the same pseudo-definition in its inline form.
  f.arg_list(OPND_T_INT, 8, {{0, 0xfffe}, {2, 1}});
  f.arg(OPND_T_INT, 9, 0, 0xfffe);
  f.run();
  EXPECT_EQ(f.dest(2, 1), 0x1201);  // k = 1
  for (int b = 1; b < 3; b++)
    for (int i = 0; i < 4; i++) {
      if (b == 2 && i == 1) continue;
      EXPECT_EQ(f.dest(b, i), f.original(b, i)) << b << "," << i;
    }
}

TEST(EvalArgs, ArgumentWithoutChainIsSkipped) {
  CallFixture f;
  for (int k = 0; k < 9; k++) f.arg(OPND_T_INT, k, 1, k % 4);
  // The flag is cleared as well as the value, so that the zero reads as a null list and not as an
  // inline position. At ordinal 8 this int would otherwise get slot 0.
  f.nodes[8].value64 = 0;
  f.nodes[8].kind &= uint16_t(~OPND_INLINE_CHAIN);
  f.run();
  for (int i = 0; i < 4; i++) EXPECT_EQ(f.dest(1, i), f.original(1, i));
}

TEST(Remap, WritesTheLowByteOfTheDestinationRegister) {
  CallFixture f;
  // The high byte differs from the fixture's usual 0x12, which shows that remap keeps whatever was
  // there.
  f.quads[2][3].slot[0].reg = 0xabcd;
  remap(&f.mi, 2, 3, 0x12);
  EXPECT_EQ(f.dest(2, 3), 0xab12);
}

}  // namespace
