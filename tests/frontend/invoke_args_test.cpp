// Invocation argument analysis over hand-made methods: the instruction that pushes each argument
// and the facts about it (constant, local kept until the call, same slot, not written by the
// callee, the caller's own receiver), and the shapes it gives up on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bytecode_method.h"
#include "frontend/invoke_args.h"
#include "frontend/prescan.h"

namespace {

using bct::Compile;
using Bytes = std::vector<uint8_t>;

// One class: the callees f(II)V, g(I)V (instance), h(J)V, k(Ljava/lang/Object;)V, n(I)I.
struct Fixture {
  ClassBlock *cb;
  MethodBlock *f, *g, *h, *k, *n;
  uint16_t mf, mg, mh, mk, mn, cobj;
  Fixture() {
    bct::environment();
    cb = bct::new_class("A");
    f = bct::new_method(cb, "f", "(II)V", ACC_PUBLIC | ACC_STATIC, {opc_return});
    g = bct::new_method(cb, "g", "(I)V", ACC_PUBLIC, {opc_return});
    h = bct::new_method(cb, "h", "(J)V", ACC_PUBLIC | ACC_STATIC, {opc_return});
    k = bct::new_method(cb, "k", "(Ljava/lang/Object;)V", ACC_PUBLIC | ACC_STATIC, {opc_return});
    n = bct::new_method(cb, "n", "(I)I", ACC_PUBLIC | ACC_STATIC, {opc_iload_0, opc_ireturn});
    bct::Pool p(cb);
    mf = p.method("A", "f", "(II)V", f);
    mg = p.method("A", "g", "(I)V", g);
    mh = p.method("A", "h", "(J)V", h);
    mk = p.method("A", "k", "(Ljava/lang/Object;)V", k);
    mn = p.method("A", "n", "(I)I", n);
    cobj = p.klass("java/lang/Object", bct::new_class("java/lang/Object"));
    p.finish();
  }
};

Fixture &fx() {
  static Fixture f;
  return f;
}

uint8_t lo(uint16_t v) { return uint8_t(v); }

struct Param {
  int32_t pc;
  uint16_t kinds;
};

struct Outcome {
  std::vector<Param> params;
  bool unmatched = false;
  int32_t a0 = -1;
};

// Prescans `code` as method m of class A and analyses the call at `call_pc` with np parameters
// (`two_slot` marks the long or double ones beforehand). `summary_writes` >= 0 gives the callee a
// summary whose argument-slot set has that slot written.
Outcome analyse(const Bytes &code, uint16_t access, const char *desc, uint32_t call_pc,
                uint16_t np, uint16_t two_slot = 0, int summary_writes = -2,
                uint32_t flags2 = 0) {
  Fixture &x = fx();
  MethodBlock *mb = bct::new_method(x.cb, "m", desc, access, code);
  Compile c(mb);
  c.mis->mb = mb;
  EXPECT_EQ(c.prescan(), 0);
  milist *site = nullptr;
  for (milist *r = c.mis->callee; r; r = r->next)
    if (r->pc == call_pc) site = r;
  EXPECT_NE(site, nullptr);
  Outcome out;
  if (!site) return out;
  site->flags2 |= flags2;
  MIparamT prm{};
  std::vector<uint16_t> kinds(np, 0);
  std::vector<MIparam_location> locs(np);
  for (uint16_t i = 0; i < np; i++)
    if (two_slot & (1u << i)) kinds[i] = MIP_TWO_SLOT;
  prm.np = np;
  prm.a0 = -1;
  prm.kinds = kinds.data();
  prm.locations = locs.data();
  site->param = &prm;
  MIsinfoT callee_summary{};
  std::vector<uint64_t> written(2, 0);
  if (summary_writes > -2) {
    callee_summary.mb = (MethodBlock *)site->target;
    callee_summary.arg_slots = written.data();
    if (summary_writes >= 0) mis_set_bit(written.data(), (uint64_t)summary_writes);
    site->flags = (site->flags & ~MIL_TARGET_MASK) | MIL_TARGET_MISINFO;
    site->target = &callee_summary;
  }
  EXPECT_EQ(bg_guarded([&] { analysis_a_invocation_parameter_loader_on_bytecode(site, c.mis, c.mia); }), 0);
  for (uint16_t i = 0; i < np; i++) out.params.push_back({locs[i].pc, kinds[i]});
  out.unmatched = (site->flags & MIL_ARGS_UNMATCHED) != 0;
  out.a0 = prm.a0;
  return out;
}

constexpr uint16_t L = MIP_LOCAL, KEPT = MIP_LOCAL_KEPT, SAME = MIP_SAME_SLOT, K = MIP_CONSTANT,
                   NW = MIP_NOT_WRITTEN, THIS = MIP_RECEIVER_THIS;

void expect_params(const Outcome &o, const std::vector<Param> &want) {
  ASSERT_EQ(o.params.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(o.params[i].pc, want[i].pc) << "parameter " << i;
    EXPECT_EQ(o.params[i].kinds, want[i].kinds) << "parameter " << i;
  }
}

TEST(InvokeArgs, ConstantAndKeptLocal) {
  // static m(III): f(1, x) with x in local 2.
  Outcome o = analyse({opc_iconst_1, opc_iload_2, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 2, 2);
  expect_params(o, {{0, K}, {1, L | KEPT}});
  EXPECT_FALSE(o.unmatched);
}

TEST(InvokeArgs, LocalsInTheirOwnSlots) {
  Outcome o = analyse({opc_iload_0, opc_iload_1, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(II)V", 2, 2);
  expect_params(o, {{0, L | KEPT | SAME}, {1, L | KEPT | SAME}});
  EXPECT_EQ(o.a0, 0);
}

TEST(InvokeArgs, CallFirstInItsBlock) {
  // The call is a branch target: nothing before it in its block.
  Outcome o = analyse({opc_iconst_1, opc_iconst_2, opc_goto, 0, 3, opc_invokestatic, 0, lo(fx().mf),
                       opc_return},
                      ACC_PUBLIC | ACC_STATIC, "()V", 5, 2);
  expect_params(o, {{-1, 0}, {-1, 0}});
}

TEST(InvokeArgs, StringPatternCallsAreNotAnalysed) {
  Outcome o = analyse({opc_iconst_1, opc_iload_2, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 2, 2, 0, -2, MIL2_STRING_PATTERN);
  expect_params(o, {{-1, 0}, {-1, 0}});
}

TEST(InvokeArgs, ReceiverIsTheCallersThis) {
  // An instance method that never writes local 0: this.g(5).
  Outcome o = analyse({opc_aload_0, opc_iconst_5, opc_invokevirtual, 0, lo(fx().mg), opc_return},
                      ACC_PUBLIC, "()V", 2, 2);
  expect_params(o, {{0, L | KEPT | SAME | THIS}, {1, K}});
  EXPECT_EQ(o.a0, 0);
  // The same with local 0 written elsewhere in the method: no longer its own receiver.
  Outcome w = analyse({opc_aload_0, opc_iconst_5, opc_invokevirtual, 0, lo(fx().mg), opc_aconst_null,
                       opc_astore_0, opc_return},
                      ACC_PUBLIC, "()V", 2, 2);
  EXPECT_EQ(w.params[0].kinds, L | KEPT | SAME);
}

TEST(InvokeArgs, Dup2OfTwoValues) {
  Outcome o = analyse({opc_iload_1, opc_iload_2, 0x5c /* dup2 */, opc_invokestatic, 0, lo(fx().mf),
                       0x58 /* pop2 */, opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 3, 2);
  expect_params(o, {{2, 0}, {2, 0}});
  EXPECT_FALSE(o.unmatched);
}

TEST(InvokeArgs, DupOfOneValue) {
  Outcome o = analyse({opc_iload_1, opc_dup, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(II)V", 2, 2);
  expect_params(o, {{1, 0}, {1, 0}});
}

TEST(InvokeArgs, SwapGivesUp) {
  Outcome o = analyse({opc_iload_1, opc_iload_2, opc_swap, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 3, 2);
  EXPECT_TRUE(o.unmatched);
  expect_params(o, {{-1, 0}, {-1, 0}});
}

TEST(InvokeArgs, StoreBetweenLoadAndCall) {
  // f(x, 3) with x stored again after its load.
  Outcome o = analyse({opc_iload_2, opc_iconst_0, opc_istore_2, opc_iconst_3, opc_invokestatic, 0,
                       lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 4, 2);
  expect_params(o, {{0, L}, {3, K}});
}

TEST(InvokeArgs, WideStoreCountsAsAStore) {
  Outcome o = analyse({opc_iload_2, opc_iconst_0, opc_wide, opc_istore, 0, 2, opc_iconst_3,
                       opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 7, 2);
  expect_params(o, {{0, L}, {6, K}});
}

TEST(InvokeArgs, CalleeSummaryTellsWhichSlotsItWrites) {
  // The callee writes its slot 1: parameter 1 lacks 0x400, parameter 0 has it.
  Outcome o = analyse({opc_iload_2, opc_iconst_4, opc_invokestatic, 0, lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 2, 2, 0, 1);
  expect_params(o, {{0, L | KEPT | NW}, {1, K}});
  // A local stored before the call gets no 0x400 either.
  Outcome s = analyse({opc_iload_2, opc_iconst_0, opc_istore_2, opc_iconst_3, opc_invokestatic, 0,
                       lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(III)V", 4, 2, 0, -1);
  expect_params(s, {{0, L}, {3, K | NW}});
}

TEST(InvokeArgs, TwoSlotParameter) {
  Outcome o = analyse({opc_lload_1, opc_invokestatic, 0, lo(fx().mh), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(IJ)V", 1, 1, 1);
  expect_params(o, {{0, MIP_TWO_SLOT | L | KEPT}});
  EXPECT_EQ(o.a0, -1);  // a two-slot local is not recorded as argument 0's
}

TEST(InvokeArgs, CheckcastPassesItsOperandThrough) {
  Outcome o = analyse({opc_aload_1, opc_checkcast, 0, lo(fx().cobj), opc_invokestatic, 0, lo(fx().mk),
                       opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(ILjava/lang/Object;)V", 4, 1);
  expect_params(o, {{0, L | KEPT}});
}

TEST(InvokeArgs, NestedCallAndLdc) {
  // f(n(x), 7): the first argument is n's call, the second a bipush.
  Outcome o = analyse({opc_iload_1, opc_invokestatic, 0, lo(fx().mn), opc_bipush, 7, opc_invokestatic, 0,
                       lo(fx().mf), opc_return},
                      ACC_PUBLIC | ACC_STATIC, "(II)V", 6, 2);
  expect_params(o, {{1, 0}, {4, K}});
}

}  // namespace
