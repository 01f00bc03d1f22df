// The front-end driver and the translation over hand-made methods: one small method per row of
// the translation table, branch expectation marks over synthetic profile traces, the pc2bb table
// and the pads, the int peephole, catch frames, try and monitor-depth region tables, and the
// String.indexOf pattern.
#include <gtest/gtest.h>

#include <functional>

#include "bytecode_method.h"
#include "emit_context.h"
#include "frontend/catch_frames.h"
#include "frontend/mmi_trace.h"
#include "frontend/translate.h"
#include "host/options.h"
#include "host/registry.h"

namespace {

using bct::Compile;
using Bytes = std::vector<uint8_t>;

// Three small classes shared by the tests. T owns the constant pool and the test methods, O is
// left without the initialised flag and R gets it. The members whose names start with f_, c_ and
// k_ are constant pool indexes, ready to be split into operand bytes.
struct Fixture {
  ClassBlock *cb, *other, *ready;
  FieldBlock *final_other, *const_ready, *const_unready;
  uint16_t f_final_other, f_const_ready, f_const_unready, c_other, k_long5, k_long40;
  // The two static fields keep the addresses of these members in their offset word, so the object
  // must not be copied or moved after construction. fx() guarantees that by holding it as a
  // function-local static.
  int32_t storage_ready = 42, storage_unready = 43;
  Fixture() {
    bct::environment();
    cb = bct::new_class("T");
    other = bct::new_class("O");
    ready = bct::new_class("R");
    // This flag is the only difference that matters between the two K fields: the getstatic of R's
    // K folds to 42, while the getstatic of O's K stays a load.
    ready->status |= CLASS_INITIALIZED;
    final_other = bct::new_field(other, "f", "I", ACC_FINAL);
    const_ready = bct::new_field(ready, "K", "I", ACC_STATIC | ACC_FINAL);
    const_ready->offset = reinterpret_cast<uint64_t>(&storage_ready);
    const_unready = bct::new_field(other, "K", "I", ACC_STATIC | ACC_FINAL);
    const_unready->offset = reinterpret_cast<uint64_t>(&storage_unready);
    bct::Pool p(cb);
    f_final_other = p.field("O", "f", "I", final_other);
    f_const_ready = p.field("R", "K", "I", const_ready);
    f_const_unready = p.field("O", "K", "I", const_unready);
    c_other = p.klass("O", other);
    k_long5 = p.lng(5);
    // The value 5 fits a 32-bit int and 2^40 does not, so the pair exercises both states of
    // CA_LCONST_FITS_INT.
    k_long40 = p.lng(int64_t(1) << 40);
    p.finish();
  }
};

// Built on first use and shared by every test that asks for it. Each traverse call adds another
// method to class T, so a test should hold on to its own MethodBlock and not look one up by the
// name "m".
Fixture &fx() {
  static Fixture f;
  return f;
}

// Splits a pool index into the big-endian operand bytes of the class file format, high byte first:
// 300 is 0x012c and gives 0x01, 0x2c.
uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

// A translated method.
struct Traversed {
  MethodBlock *mb;
  std::unique_ptr<Compile> c;
  // 0 means translated, 1 means the driver refused the method, and a nonzero exit code k from the
  // guard is stored as -100 - k.
  int result = -1;
  minfo *mi() { return c->mi; }
  // Block 0 is the entry pad, code blocks count from 1 and the last index is the exit pad. That is
  // why the checks below start at block 1.
  bbattr *bb(uint32_t i) { return c->mi->bbattr[i]; }
  cattr *at(uint32_t b, uint32_t i) { return bb(b)->cattr[i]; }
};

std::unique_ptr<Traversed> traverse(const Bytes &code, uint16_t access = ACC_PUBLIC | ACC_STATIC,
                                    const char *desc = "(II)V", uint16_t nlocals = 4,
                                    std::function<void(MethodBlock *)> setup = nullptr,
                                    std::function<void(Compile &)> before = nullptr) {
  // The order of the two hooks matters. The setup hook sees the bare method, so handler tables and
  // trace bytes are in place before Compile is built from it. The before hook sees the finished
  // Compile, just ahead of the translation, for flags and request options.
  auto t = std::make_unique<Traversed>();
  t->mb = bct::new_method(fx().cb, "m", desc, access, code, nlocals);
  if (setup) setup(t->mb);
  t->c = std::make_unique<Compile>(t->mb);
  minfo *mi = t->c->mi;
  // The limits are copied by hand before the second hook runs, so that hook may still override
  // them.
  mi->nlocals = t->mb->nlocals;
  mi->maxstack = t->mb->maxstack;
  if (before) before(*t->c);
  // Translation runs under the guard, which reports a nonzero code when the translation is
  // abandoned. An exit code of 3 becomes -103, which no test can mistake for success (0) or an
  // ordinary refusal (1).
  int code_out = bg_guarded([&] { t->result = JITTraverseByteCode(mi, fake_vm_ee()); });
  if (code_out) t->result = -100 - code_out;
  return t;
}

unsigned op(const cattr *c) { return cattr_opcode(c); }

// Every block's predecessor count equals its incoming edges: successor entries of live blocks
// (the exit pad's list for the exit pad) and the calls of a subroutine.
std::string pred_check(minfo *mi) {
  // Collects one line of text per mismatch and returns an empty string when the counts agree, so
  // comparing the result with "" prints the offending blocks and both numbers. Block 0 has its
  // outgoing edges counted but its own count is not checked.
  std::vector<uint32_t> in(mi->n_bb, 0);
  uint32_t exit = mi->n_bb - 1;
  for (uint32_t i = 0; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    // A negative successor stands for a subroutine entry (-3 for block 3) and is no ordinary edge.
    // Using it as an index would run off the vector.
    for (uint32_t k = 0; k < b->n_succ; k++)
      if (b->succ[k] >= 0) in[b->succ[k]]++;
    // A call's edge into its subroutine is taken from the target of the closing JSR attribute, not
    // from the successor list, so a subroutine called from two blocks must have a count of 2.
    if (b->n_cattr && op(b->cattr[b->n_cattr - 1]) == OPC_JSR) in[b->cattr[b->n_cattr - 1]->target]++;
  }
  std::string out;
  for (uint32_t i = 1; i < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (b->flags & BB_DELETED) continue;
    if (i != exit && b->n_pred != in[i])
      out += "B" + std::to_string(i) + " n_pred " + std::to_string(b->n_pred) + " edges " +
             std::to_string(in[i]) + "\n";
  }
  // The exit pad is compared on its own, whatever its flags, so a deleted mark cannot hide a wrong
  // count there.
  if (mi->bbattr[exit]->n_pred != in[exit])
    out += "exit n_pred " + std::to_string(mi->bbattr[exit]->n_pred) + " edges " +
           std::to_string(in[exit]) + "\n";
  return out;
}

const uint8_t RET = opc_return;

TEST(Translate, DupFolding) {
  // A dup right after a constant becomes a second copy of the constant. The copy keeps the dup's
  // own pc, 1, so the mapping from pc to attribute still holds.
  auto a = traverse({opc_iconst_2, opc_dup, opc_pop2, RET});
  ASSERT_EQ(a->result, 0);
  EXPECT_EQ(op(a->at(1, 0)), OPC_ICONST);
  EXPECT_EQ(op(a->at(1, 1)), OPC_ICONST);
  EXPECT_EQ(a->at(1, 1)->constant, 2u);
  EXPECT_EQ(a->at(1, 1)->pc, 1);

  auto b = traverse({opc_iload_0, opc_iload_1, opc_iadd, opc_dup, opc_pop2, RET});
  ASSERT_EQ(b->result, 0);
  EXPECT_EQ(op(b->at(1, 2)), OPC_IOP2);
  EXPECT_EQ(op(b->at(1, 3)), OPC_DUP);

  // 0 iload_0, 1 iload_0, 2 ifeq -> 6, 5 nop, 6 dup (first in its block), 7 pop2, 8 return
  auto c = traverse({opc_iload_0, opc_iload_0, opc_ifeq, 0, 4, opc_nop, opc_dup, opc_pop2, RET});
  // Block 3 begins with the dup and is entered both from the ifeq and from the nop. The duplicated
  // value was pushed in another block, so there is no preceding attribute to copy and the dup has
  // to stay.
  ASSERT_EQ(c->result, 0);
  uint32_t blk = c->c->mis->n_bb;  // the last code block
  EXPECT_EQ(op(c->at(blk, 0)), OPC_DUP);
  EXPECT_EQ(pred_check(c->mi()), "");
}

TEST(Translate, BranchToNextInstructionIsPop) {
  // An offset of 3 leads to the instruction after the branch, so both outcomes arrive at the same
  // place. Only the stack effect is left: one operand for ifeq gives POP, two for if_icmpeq give
  // POP2. The block must also end up with one successor instead of two, or the next block's
  // predecessor count would be off.
  auto t = traverse({opc_iload_0, opc_ifeq, 0, 3, RET});
  ASSERT_EQ(t->result, 0);
  EXPECT_EQ(op(t->at(1, 1)), OPC_POP);
  ASSERT_EQ(t->bb(1)->n_succ, 1u);
  EXPECT_EQ(t->bb(1)->succ[0], 2);
  auto u = traverse({opc_iload_0, opc_iload_1, opc_if_icmpeq, 0, 3, RET});
  ASSERT_EQ(u->result, 0);
  EXPECT_EQ(op(u->at(1, 2)), OPC_POP2);
  EXPECT_EQ(pred_check(u->mi()), "");
}

TEST(Translate, TableRows) {
  Fixture &f = fx();
  // One row is a method body and the checks on its translation. The checks address attributes by
  // position: each instruction of these rows yields one attribute, so the index is the
  // instruction's ordinal, not its pc.
  struct Row {
    const char *name;
    Bytes code;
    std::function<void(Traversed &)> check;
    uint16_t access = ACC_PUBLIC | ACC_STATIC;
    // The default suits every row but the wide iinc one, which touches local 300 and therefore
    // needs 301.
    uint16_t nlocals = 4;
  };
  Row rows[] = {
      {"lconst_1", {opc_lconst_1, opc_pop2, RET},
       [](Traversed &t) {
         EXPECT_EQ(op(t.at(1, 0)), OPC_LCONST);
         // lconst_1 is held as the negated literal -1, while ldc2_w in the next row holds an
         // address. Code reading a long constant has to tell these two forms apart.
         EXPECT_EQ(int64_t(t.at(1, 0)->constant), -1);
         EXPECT_TRUE(t.at(1, 0)->word0 & CA_LCONST_FITS_INT);
       }},
      {"ldc2_w 5 and 2^40",
       {opc_ldc2_w, hi(f.k_long5), lo(f.k_long5), opc_pop2, opc_ldc2_w, hi(f.k_long40),
        lo(f.k_long40), opc_pop2, RET},
       [&f](Traversed &t) {
         // For ldc2_w the attribute carries the address of the pool slot, not the value. The
         // second constant is attribute 2 because the pop2 sits between the two loads.
         uint64_t *cp = f.cb->constantpool;
         EXPECT_EQ(t.at(1, 0)->constant, reinterpret_cast<uint64_t>(&cp[f.k_long5]));
         EXPECT_TRUE(t.at(1, 0)->word0 & CA_LCONST_FITS_INT);
         EXPECT_EQ(t.at(1, 2)->constant, reinterpret_cast<uint64_t>(&cp[f.k_long40]));
         EXPECT_FALSE(t.at(1, 2)->word0 & CA_LCONST_FITS_INT);
       }},
      {"wide iinc 300 by 1000", {opc_wide, opc_iinc, 0x01, 0x2c, 0x03, 0xe8, opc_iload_0, opc_pop, RET},
       [](Traversed &t) {
         // The operands are 0x012c = 300 for the local and 0x03e8 = 1000 for the signed increment.
         // The recorded pc is that of the iinc, 1, not of the wide prefix at 0; the whole
         // instruction takes six bytes, so the next one is at pc 6.
         EXPECT_EQ(op(t.at(1, 0)), OPC_IINC);
         EXPECT_EQ(t.at(1, 0)->subop_h0, 300);
         EXPECT_EQ(int16_t(t.at(1, 0)->subop_h1), 1000);
         EXPECT_EQ(t.at(1, 0)->pc, 1);
         EXPECT_EQ(t.at(1, 1)->pc, 6);
       },
       ACC_PUBLIC | ACC_STATIC, 301},
      {"fcmpl and fcmpg",
       {opc_fload_0, opc_fload_1, opc_fcmpl, opc_pop, opc_fload_0, opc_fload_1, opc_fcmpg, opc_pop,
        opc_dload_0, opc_dload_2, opc_dcmpg, opc_pop, RET},
       [](Traversed &t) {
         // Both comparisons share one opcode and differ in the subop, 4 for fcmpl and 6 for fcmpg.
         // The difference must survive because the JVM gives -1 for the first and 1 for the second
         // when an operand is NaN.
         EXPECT_EQ(op(t.at(1, 2)), OPC_FCMP2);
         EXPECT_EQ(t.at(1, 2)->subop_h0, 4);
         EXPECT_EQ(t.at(1, 6)->subop_h0, 6);
         EXPECT_EQ(op(t.at(1, 10)), OPC_DCMP2);
         EXPECT_EQ(t.at(1, 10)->subop_h0, 6);
       }},
      {"strictfp", {opc_fload_0, opc_fload_1, opc_fadd, opc_fneg, opc_pop, RET},
       [](Traversed &t) {
         EXPECT_EQ(op(t.at(1, 2)), OPC_FOP2);
         EXPECT_EQ(t.at(1, 2)->subop_h0, AOP_ADD);
         // The mark comes from the method's ACC_STRICT flag and is set on the binary and the unary
         // operation alike. The next row translates the same addition without the flag and must
         // not have it.
         EXPECT_TRUE(t.at(1, 2)->word0 & CA_STRICTFP);
         EXPECT_EQ(op(t.at(1, 3)), OPC_FOP1);
         EXPECT_EQ(t.at(1, 3)->subop_h0, AOP_NEG);
         EXPECT_TRUE(t.at(1, 3)->word0 & CA_STRICTFP);
       },
       ACC_PUBLIC | ACC_STATIC | ACC_STRICT},
      {"not strictfp", {opc_fload_0, opc_fload_1, opc_fadd, opc_pop, RET},
       [](Traversed &t) { EXPECT_FALSE(t.at(1, 2)->word0 & CA_STRICTFP); }},
      {"i2b i2c i2s", {opc_iload_0, opc_i2b, opc_i2c, opc_i2s, opc_i2l, opc_pop2, RET},
       [](Traversed &t) {
         // The three narrowing conversions are one opcode told apart by the subop, whereas i2l
         // gets an opcode of its own because it changes the operand size.
         EXPECT_EQ(op(t.at(1, 1)), OPC_IOP1);
         EXPECT_EQ(t.at(1, 1)->subop_h0, 46);
         EXPECT_EQ(t.at(1, 2)->subop_h0, 45);
         EXPECT_EQ(t.at(1, 3)->subop_h0, 44);
         EXPECT_EQ(op(t.at(1, 4)), OPC_I2L);
         EXPECT_EQ(t.at(1, 4)->subop_h0, 49);
       }},
      {"array loads and stores",
       {opc_aload_0, opc_iload_1, opc_baload, opc_aload_0, opc_iload_1, opc_caload, opc_pop2,
        opc_aload_0, opc_iload_1, opc_iconst_0, 0x54, opc_aload_0, opc_iload_1, opc_aaload,
        opc_pop, RET},
       [](Traversed &t) {
         // Byte and char loads share the int array opcode, and the subop gives the element type: 3
         // for baload, 5 for caload. The bastore (0x54), attribute 10, uses the same 3 as the byte
         // load.
         EXPECT_EQ(op(t.at(1, 2)), OPC_IALOAD);
         EXPECT_EQ(t.at(1, 2)->subop_h0, 3);
         EXPECT_EQ(t.at(1, 5)->subop_h0, 5);
         EXPECT_EQ(op(t.at(1, 10)), OPC_IASTORE);
         EXPECT_EQ(t.at(1, 10)->subop_h0, 3);
         EXPECT_EQ(op(t.at(1, 13)), OPC_AALOAD);
         EXPECT_EQ(t.at(1, 13)->subop_h0, 2);
       }},
      {"putfield to another class's final field is unresolved",
       {opc_aload_0, opc_iconst_1, opc_putfield, hi(f.f_final_other), lo(f.f_final_other), RET},
       [](Traversed &t) {
         // The method belongs to T and the final field to O, a store the JVM rejects when it is
         // executed. It is therefore left unresolved, both on the attribute and on the whole
         // method. Reading the same field in the next row is legal and binds to the FieldBlock.
         EXPECT_EQ(op(t.at(1, 2)), OPC_IPUTFIELD);
         EXPECT_TRUE(t.at(1, 2)->word0 & CA_UNRESOLVED);
         EXPECT_TRUE(t.mi()->flags & MI_UNRESOLVED);
       }},
      {"getfield resolved",
       {opc_aload_0, opc_getfield, hi(f.f_final_other), lo(f.f_final_other), opc_pop, RET},
       [&f](Traversed &t) {
         EXPECT_EQ(op(t.at(1, 1)), OPC_IGETFIELD);
         EXPECT_FALSE(t.at(1, 1)->word0 & CA_UNRESOLVED);
         EXPECT_EQ(t.at(1, 1)->ref, reinterpret_cast<uint64_t>(f.final_other));
         EXPECT_EQ(t.at(1, 1)->target, 0u);
       }},
      {"static final of an initialised class folds",
       {opc_getstatic, hi(f.f_const_ready), lo(f.f_const_ready), opc_pop, RET},
       [](Traversed &t) {
         // The value is read during translation through the field's offset word, which is sound
         // only once the class initialiser has run. The following row has the same shape on an
         // uninitialised class: its getstatic must stay, because executing it triggers the
         // initialisation and the value may still change.
         EXPECT_EQ(op(t.at(1, 0)), OPC_ICONST);
         EXPECT_EQ(t.at(1, 0)->constant, 42u);
       }},
      {"static final of an uninitialised class stays",
       {opc_getstatic, hi(f.f_const_unready), lo(f.f_const_unready), opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(op(t.at(1, 0)), OPC_IGETSTATIC); }},
      {"instanceof then ifeq is marked",
       {opc_aload_0, opc_instanceof, hi(f.c_other), lo(f.c_other), opc_ifeq, 0, 4, opc_nop, RET},
       [&f](Traversed &t) {
         EXPECT_EQ(op(t.at(1, 1)), OPC_INSTANCEOF);
         // The mark is 1 because an ifeq consumes the result directly. In the next row a pop
         // follows instead and the mark stays 0.
         EXPECT_EQ(t.at(1, 1)->test_mark, 1);
         EXPECT_EQ(t.at(1, 1)->constant, reinterpret_cast<uint64_t>(f.other));
         EXPECT_EQ(t.mi()->n_instanceof, 1u);
       }},
      {"instanceof not followed by a test",
       {opc_aload_0, opc_instanceof, hi(f.c_other), lo(f.c_other), opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(t.at(1, 1)->test_mark, 0); }},
      {"athrow goes to the exit pad", {opc_aconst_null, opc_athrow},
       [](Traversed &t) {
         EXPECT_EQ(op(t.at(1, 1)), OPC_ATHROW);
         EXPECT_EQ(t.mi()->bc_throws, 1u);
         // With no handler the throw leaves the method. This code has no return either, so the
         // throw is the exit pad's single predecessor.
         uint32_t exit = t.mi()->n_bb - 1;
         EXPECT_EQ(uint32_t(t.bb(1)->succ[0]), exit);
         EXPECT_EQ(t.bb(exit)->n_pred, 1u);
       }},
  };
  // Both graph checks run after every row, so rows with a branch or a throw have their edges
  // verified as well as their attributes.
  for (Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto t = traverse(r.code, r.access, "(II)V", r.nlocals);
    ASSERT_EQ(t->result, 0);
    r.check(*t);
    EXPECT_EQ(pred_check(t->mi()), "");
    EXPECT_EQ(check_block_graph(t->mi()), "");
  }
}

TEST(Translate, UnknownOpcodesFail) {
  for (uint8_t bad : {uint8_t(opc_xxxunusedxxx), uint8_t(248), uint8_t(253)}) {
    // An unknown byte has to end in an ordinary refusal, result 1, and not in an exit through the
    // guard, which would give -100 or below.
    auto t = traverse({bad, RET});
    EXPECT_EQ(t->result, 1) << int(bad);
  }
  // The wide prefix is defined only for loads, stores, iinc and ret, so wide before iadd is
  // refused like an unknown opcode.
  auto w = traverse({opc_wide, opc_iadd, 0, 0, RET});
  EXPECT_EQ(w->result, 1);
}

// ---- Branch marks over synthetic profile traces (u = 2, H = 3) ----

struct TraceScope {
  // The member initialisers run before the constructor body, so they still see the old globals.
  // The destructor puts them back even when an assertion ends the test early.
  uint32_t u = vamo_mmiProfileTraceRegistryUnit, h = vamo_mmiProfileTraceHistoryLength;
  TraceScope() {
    vamo_mmiProfileTraceRegistryUnit = 2;
    vamo_mmiProfileTraceHistoryLength = 3;
  }
  ~TraceScope() {
    vamo_mmiProfileTraceRegistryUnit = u;
    vamo_mmiProfileTraceHistoryLength = h;
  }
};

TEST(Translate, BranchMarks) {
  TraceScope scope;
  struct Row {
    const char *name;
    bool backward;
    // With a history length of 3, field 7 means three times taken, 0 never taken and 5 a mixed
    // history. A uniform history gives BB2_PROFILED; a mixed one falls back on direction, backward
    // taken and forward not taken.
    uint8_t quick_field;  // the trace field of a rewritten branch; 0xff: plain opcode, no trace
    // The expected marks after masking. The plain opcode case is uneven: a backward branch that
    // never ran counts as profiled, but a forward one gets only the not-taken mark. Comparing with
    // "trace off, backward" shows the direction rule alone, without BB2_PROFILED.
    uint32_t flags, flags2;
    uint32_t control = 0;  // VAMO_MI2CONTROL flag to set
  };
  Row rows[] = {
      {"never run backward", true, 0xff, BB_TAKEN, BB2_PROFILED},
      {"never run forward", false, 0xff, 0, BB2_NOT_TAKEN},
      {"taken only forward", false, 0x7, BB_TAKEN, BB2_PROFILED},
      {"never taken forward", false, 0x0, 0, BB2_NOT_TAKEN | BB2_PROFILED},
      {"mixed forward", false, 0x5, 0, BB2_NOT_TAKEN},
      {"mixed backward", true, 0x5, BB_TAKEN, 0},
      {"trace off, backward", true, 0x0, BB_TAKEN, 0, MI2C_UNSET_MMI_TRACE_INFO_TO_CATTR},
      {"trace off, forward", false, 0x7, 0, BB2_NOT_TAKEN, MI2C_UNSET_MMI_TRACE_INFO_TO_CATTR},
      {"no heuristics, mixed", false, 0x5, 0, 0, MI2C_NOUSE_BRANCH_HEURISTICS},
      {"no heuristics, measured", false, 0x7, BB_TAKEN, BB2_PROFILED, MI2C_NOUSE_BRANCH_HEURISTICS},
  };
  for (Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The quick opcode tells the translator that the branch has a trace field to read; with plain
    // ifeq the trace byte is not used.
    uint8_t br = r.quick_field == 0xff ? opc_ifeq : opc_ifeq_quick;
    // backward: 0 iload_0, 1 ifeq -> 0, 4 return; forward: 0 iload_0, 1 ifeq -> 5, 4 nop, 5 return
    Bytes code = r.backward ? Bytes{opc_iload_0, br, 0xff, 0xff, RET}
                            : Bytes{opc_iload_0, br, 0, 4, opc_nop, RET};
    uint8_t field = r.quick_field == 0xff ? 0 : r.quick_field;
    // The trace byte lies directly before the first bytecode, at code[-1], so it has to be written
    // in the setup hook on the method itself.
    auto t = traverse(
        code, ACC_PUBLIC | ACC_STATIC, "(II)V", 4, [&](MethodBlock *mb) { mb->code[-1] = field; },
        [&](Compile &c) {
          // Both flag words are cleared first, so settings taken from the environment cannot
          // change the expected marks.
          c.mia->_control_flags[0] = c.mia->_control_flags[1] = 0;
          // The constants are flag numbers, not masks: the upper bits choose the word and the low
          // five the bit, so number 37 would be bit 5 of word 1. Zero means that the row sets no
          // flag.
          if (r.control) c.mia->_control_flags[r.control >> 5] |= 1u << (r.control & 31);
        });
    ASSERT_EQ(t->result, 0);
    EXPECT_EQ(t->bb(1)->flags & BB_TAKEN, r.flags);
    EXPECT_EQ(t->bb(1)->flags2 & (BB2_NOT_TAKEN | BB2_PROFILED), r.flags2);
  }
}

TEST(Translate, BranchMarkFlagsFromEnvironmentText) {
  // The flags are process-wide. They are restored right after the translation and before the first
  // assertion, so a failure cannot carry them into later tests. With both named flags set, the
  // backward branch gets no mark at all.
  uint32_t saved[2] = {mi2_control_global_flags[0], mi2_control_global_flags[1]};
  mi2_control_initializer("NOUSE_BRANCH_HEURISTICS:UNSET_MMI_TRACE_INFO_TO_CATTR");
  auto t = traverse({opc_iload_0, opc_ifeq, 0xff, 0xff, RET});
  mi2_control_global_flags[0] = saved[0];
  mi2_control_global_flags[1] = saved[1];
  ASSERT_EQ(t->result, 0);
  EXPECT_EQ(t->bb(1)->flags & BB_TAKEN, 0u);
  EXPECT_EQ(t->bb(1)->flags2 & (BB2_NOT_TAKEN | BB2_PROFILED), 0u);
}

// ---- pc2bb table and pads ----

TEST(Driver, Pc2bbAndPads) {
  // 0 goto -> 6; 3 iconst_1 (unreachable); 4 pop; 5 nop; 6 return
  auto t = traverse({opc_goto, 0, 6, opc_iconst_1, opc_pop, opc_nop, RET});
  ASSERT_EQ(t->result, 0);
  auto *p = static_cast<pc2bb_entry *>(t->c->mia->_working_pc2bb_table);
  EXPECT_EQ(p[0].block, 1u);
  EXPECT_EQ(p[1].block, 1u);
  EXPECT_EQ(p[3].block, 2u);  // the unreachable stretch takes the next generated block's id
  EXPECT_EQ(p[5].block, 2u);
  EXPECT_EQ(p[6].block, 2u);
  EXPECT_EQ(p[7].block, 3u);  // the end entry
  EXPECT_EQ(t->mi()->n_code, 2u);
  // The table sends pcs 3 to 5 to block 2, but the unreachable instructions there generate
  // nothing: the block holds just the return.
  EXPECT_EQ(t->bb(2)->n_cattr, 1u);
  EXPECT_EQ(t->bb(0)->succ[0], 1);
  EXPECT_EQ(t->bb(1)->n_pred, 1u);

  // Code length 0: only the end entry {first block, 0}.
  MethodBlock *empty = bct::new_method(fx().cb, "e", "()V", ACC_STATIC, {});
  Compile c(empty);
  // No translation runs for this method, so the per-method record is filled in by hand before the
  // table builder is called directly. The first block id passed in, 7, must come back in the end
  // entry.
  c.mis->mb = empty;
  initialize_misinfo(c.mi, c.mis);
  pc2bb_entry *q = nullptr;
  ASSERT_EQ(bg_guarded([&] { q = generate_pc2bb_table(c.mi, c.mis, 7, c.mia->_pool); }), 0);
  EXPECT_EQ(q[0].block, 7u);
  EXPECT_EQ(q[0].position, 0u);
}

TEST(Driver, UpdatePc2bbStopsAtBlockStart) {
  // 0 iload_0, 1 iload_1, 2 pop2, 3 iload_0, 4 ifeq -> 8, 7 nop, 8 return
  auto t = traverse({opc_iload_0, opc_iload_1, opc_pop2, opc_iload_0, opc_ifeq, 0, 4, opc_nop, RET});
  ASSERT_EQ(t->result, 0);
  auto *p = static_cast<pc2bb_entry *>(t->c->mia->_working_pc2bb_table);
  // Positions are attribute indexes within a block. Moving the entries from pc 1 onwards by 5
  // turns 1 into 6, 2 into 7 and 4 into 9, as if five attributes had been put in front of the
  // second instruction. The walk ends where the next block begins.
  update_pc2bb_table(p, nullptr, 1, 5, t->c->mis);
  EXPECT_EQ(p[0].position, 0u);
  EXPECT_EQ(p[1].position, 6u);
  EXPECT_EQ(p[2].position, 7u);
  EXPECT_EQ(p[4].position, 9u);
  EXPECT_EQ(p[5].position, 4u);  // an operand byte is left as it is
  EXPECT_EQ(p[7].position, 0u);  // the next block
}

TEST(Driver, HandlersAndTryRegions) {
  // 0 iload_0, 1 iload_1, 2 idiv, 3 pop, 4 return, 5 astore_2 (handler), 6 return
  Bytes code = {opc_iload_0, opc_iload_1, opc_idiv, opc_pop, RET, opc_astore_2, RET};
  auto t = traverse(code, ACC_PUBLIC | ACC_STATIC, "(II)V", 4, [](MethodBlock *mb) {
    // Two entries on the same range (the lower index wins), the second ending at the code end.
    bct::set_handlers(mb, {{0, 5, 5, 0}, {0, 7, 5, 0}});
  });
  ASSERT_EQ(t->result, 0);
  minfo *mi = t->mi();
  ASSERT_EQ(mi->n_ehandler, 2u);
  // Bytecode ranges become half-open block ranges. Pcs [0, 5) are block 1 and the handler pc 5 is
  // block 2, so the entry reads start 1, end 2, handler 2.
  EXPECT_EQ(mi->ehandler[0].start, 1);
  EXPECT_EQ(mi->ehandler[0].end, 2);
  EXPECT_EQ(mi->ehandler[0].handler, 2);
  EXPECT_EQ(mi->ehandler[1].end, 3);  // the block after the last code block
  EXPECT_EQ(t->bb(1)->try_region, 0);
  // Pc 5 lies outside the first range but inside the second, so the handler block itself belongs
  // to region 1.
  EXPECT_EQ(t->bb(2)->try_region, 1);
  EXPECT_TRUE(t->bb(1)->flags & BB_TRY_START);
  EXPECT_TRUE(t->bb(2)->flags & BB_HANDLER_ENTRY);
  // The entry pad lists the first code block and then one successor per table entry, in table
  // order. Two entries with the same handler give two edges, and the handler's predecessor count
  // has to include both.
  EXPECT_EQ(t->bb(0)->n_succ, 3u);
  EXPECT_EQ(t->bb(0)->succ[1], 2);
  EXPECT_EQ(t->bb(0)->succ[2], 2);
  EXPECT_EQ(pred_check(mi), "");
  // Frames: entry 0 nests with entry 1 ([0] = {0, 1}), entry 1 alone.
  ASSERT_EQ(mi->catchframe[0].count, 2);
  EXPECT_EQ(mi->catchframe[0].records[0].handler, 0u);
  EXPECT_EQ(mi->catchframe[0].records[1].handler, 1u);
  EXPECT_EQ(mi->catchframe[1].count, 1);
  EXPECT_EQ(mi->ehandler[0].pointer, reinterpret_cast<uint64_t>(mi->catchframe));
}

TEST(Driver, TransferEntry) {
  // 0 iload_0, 1 ifeq -> 0 (loop back), 4 return; the interpreter asks at the branch (its address).
  auto t = traverse({opc_iload_0, opc_ifeq, 0xff, 0xff, RET}, ACC_PUBLIC | ACC_STATIC, "(II)V", 4,
                    nullptr, [](Compile &c) {
                      c.mi->flags |= MI_XFER;
                      // The transfer pc is an address inside the method's code, not an offset. It
                      // has to be set before translation, because the extra block is built there.
                      c.mi->xfer_pc = reinterpret_cast<uintptr_t>(c.mi->mb->code) + 1;
                    });
  ASSERT_EQ(t->result, 0);
  minfo *mi = t->mi();
  // The transfer block sits directly before the exit pad and is the last successor of the entry
  // pad.
  uint32_t x = mi->n_bb - 2;
  bbattr *entry = t->bb(0);
  EXPECT_EQ(uint32_t(entry->succ[entry->n_succ - 1]), x);
  bbattr *xb = t->bb(x);
  ASSERT_EQ(xb->n_cattr, 1u);
  EXPECT_EQ(op(xb->cattr[0]), OPC_GOTO);
  // Block 1 ends in the branch: its last successor (the taken one) is block 1 itself.
  EXPECT_EQ(xb->cattr[0]->target, 1u);
  EXPECT_EQ(xb->n_pred, 1u);
  EXPECT_TRUE(xb->flags2 & BB2_RARE);
  EXPECT_TRUE(t->bb(1)->flags2 & BB2_XFER_RESUME);
  // The transfer-point data: the pc, the transfer block twice, the block of the pc, the resuming
  // block (the current transfer-point block), a cleared word and the resuming block's try region.
  auto *info = static_cast<const uint64_t *>(mi->xfer_info);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info[0], mi->xfer_pc);
  EXPECT_EQ(info[1], reinterpret_cast<uint64_t>(xb));
  EXPECT_EQ(info[2], reinterpret_cast<uint64_t>(xb));
  EXPECT_EQ(info[3], reinterpret_cast<uint64_t>(t->bb(1)));
  EXPECT_EQ(info[4], reinterpret_cast<uint64_t>(t->bb(1)));
  EXPECT_EQ(info[5], 0u);
  // A region of -1 means that the resuming block is in no try region.
  EXPECT_EQ(info[6], uint64_t(int64_t(-1)));
  EXPECT_EQ(pred_check(mi), "");
}

TEST(Driver, TransferPcOutsideTheCodeIsRefused) {
  auto t = traverse({opc_iload_0, opc_ifeq, 0xff, 0xff, RET}, ACC_PUBLIC | ACC_STATIC, "(II)V", 4,
                    nullptr, [](Compile &c) {
                      c.mi->flags |= MI_XFER;
                      // The code is five bytes long, so offset 5 is the first address past the end
                      // and the smallest one that must be refused.
                      c.mi->xfer_pc = reinterpret_cast<uintptr_t>(c.mi->mb->code) + 5;
                    });
  EXPECT_EQ(t->result, 1);
}

// Under NINLINEJSR (the retry after subroutine inlining gave up) the subroutines stay in the graph.
crinfo *no_jsr_inlining_request() {
  // Static because the Compile objects keep a pointer to it after this function and the calling
  // lambda have returned.
  static crinfo cr{};
  cr.options[1] = 0x8;  // NINLINEJSR
  return &cr;
}

TEST(Driver, JsrStaysInterpreted) {
  // 0 jsr -> 4; 3 return; 4 astore_1; 5 ret 1
  auto t = traverse({opc_jsr, 0, 4, RET, opc_astore_1, opc_ret, 1}, ACC_PUBLIC | ACC_STATIC,
                    "(II)V", 4, nullptr,
                    [](Compile &c) { c.mi->crinfo = no_jsr_inlining_request(); });
  EXPECT_EQ(t->result, 0);
  minfo *mi = t->mi();
  EXPECT_EQ(mi->n_jsr, 1u);
  bbattr *sub = t->bb(3);
  EXPECT_TRUE(sub->flags & BB_JSR_ENTRY);
  // The entry pad lists a subroutine by its negated block id, so -3 is block 3. The block's
  // predecessor count comes from the jsr that calls it, not from this entry.
  EXPECT_EQ(t->bb(0)->succ[1], -3);
  EXPECT_EQ(op(t->at(1, 0)), OPC_JSR);
  EXPECT_EQ(t->at(1, 0)->subop, 0u);
  EXPECT_EQ(pred_check(mi), "");
}

TEST(Driver, NeverReturningSubroutine) {
  // 0 jsr -> 4; 3 return; 4 astore_1; 5 aconst_null; 6 athrow
  auto t = traverse({opc_jsr, 0, 4, RET, opc_astore_1, opc_aconst_null, opc_athrow},
                    ACC_PUBLIC | ACC_STATIC, "(II)V", 4, nullptr,
                    [](Compile &c) { c.mi->crinfo = no_jsr_inlining_request(); });
  minfo *mi = t->mi();
  ASSERT_EQ(mi->n_jsr, 1u);
  uint64_t scratch[4] = {};
  // The subroutine ends in athrow, so control never comes back to pc 3. The analysis marks it and
  // moves the calling block's successor from the return point to the exit pad; the predecessor
  // counts on both sides have to follow.
  analyze_noret_jsr(mi, scratch);
  EXPECT_TRUE(mi->jsr[0].flags & JSR_NORET);
  uint32_t exit = mi->n_bb - 1;
  EXPECT_EQ(uint32_t(t->bb(1)->succ[0]), exit);
  EXPECT_EQ(pred_check(mi), "");
}

TEST(Driver, SingleSubroutineMode) {
  // 0 jsr -> 4; 3 return; 4 astore_1; 5 ret 1 — with the inliner's leave to use one subroutine.
  auto t = traverse({opc_jsr, 0, 4, RET, opc_astore_1, opc_ret, 1}, ACC_PUBLIC | ACC_STATIC,
                    "(II)V", 4, nullptr, [](Compile &c) { c.mis->attr |= MIS_ALLOW_SUBROUTINE; });
  ASSERT_EQ(t->result, 0);
  minfo *mi = t->mi();
  // With a single call the return point is known, so no subroutine is left in the graph. The jsr
  // and the ret become plain jumps, and storing the return address turns into a no-operation
  // because nothing reads it any more.
  EXPECT_EQ(mi->n_jsr, 0u);
  EXPECT_EQ(op(t->at(1, 0)), OPC_GOTO);
  EXPECT_EQ(t->at(1, 0)->target, 3u);
  EXPECT_TRUE(cattr_is_nop(t->at(3, 0)));           // the entry's astore
  EXPECT_EQ(op(t->at(3, 1)), OPC_GOTO);             // ret: back to the return point
  EXPECT_EQ(t->at(3, 1)->target, 2u);
  EXPECT_EQ(pred_check(mi), "");
  EXPECT_EQ(check_block_graph(mi), "");
}

TEST(Driver, AddJsrEntryKeepsTheTransferBlockLast) {
  minfo *mi = bg_new_minfo();
  bbattr pad{};
  bbattr *table[1] = {&pad};
  mi->bbattr = table;
  // The pad's order is first block, one entry per handler (5), negated subroutines (-3), then the
  // transfer block (9). Eight slots with four in use leave room to grow in place: 9 moves from
  // index 3 to 5 and the new ids take 3 and 4.
  int32_t succ[8] = {1, 5, -3, 9};
  pad.succ = succ;
  pad.n_succ = 4;
  mi->n_ehandler = 1;
  mi->n_jsr = 1;
  mi->flags |= MI_XFER;
  jsr_entry jsr[3] = {};
  mi->jsr = jsr;
  int32_t ids[2] = {-6, -7};
  add_jsr_entry(mi, ids, 2);
  EXPECT_EQ(pad.n_succ, 6u);
  EXPECT_EQ(mi->n_jsr, 3u);
  EXPECT_EQ(succ[2], -3);
  EXPECT_EQ(succ[3], -6);
  EXPECT_EQ(succ[4], -7);
  EXPECT_EQ(succ[5], 9);
  EXPECT_EQ(jsr[2].last, -1);
  // The block table is a local array, so it is detached before bg_free is given the record.
  mi->bbattr = nullptr;
  bg_free(mi);
}

TEST(Translate, ConstantAndLoadReaders) {
  minfo *mi = bg_new_minfo();
  struct Row {
    Bytes code;
    unsigned opc;
    int64_t constant;
  };
  // Int constants are held as their value, but long, float and double literals as the negated
  // literal, so fconst_2 gives -2. The operands of bipush and sipush are sign-extended: 0xfe is -2
  // and 0x8000 is -32768.
  Row rows[] = {
      {{opc_aconst_null}, OPC_ACONST, 0},      {{opc_iconst_5}, OPC_ICONST, 5},
      {{opc_iconst_m1}, OPC_ICONST, -1},       {{opc_nop}, OPC_ICONST, -1},
      {{opc_lconst_1}, OPC_LCONST, -1},        {{opc_fconst_2}, OPC_FCONST, -2},
      {{opc_dconst_1}, OPC_DCONST, -1},        {{opc_bipush, 0xfe}, OPC_ICONST, -2},
      {{opc_sipush, 0x80, 0x00}, OPC_ICONST, -32768},
  };
  for (Row &r : rows) {
    cattr *c = nullptr;
    EXPECT_EQ(generate_xconst_from_bytecode(&c, r.code.data(), mi), 0);
    EXPECT_EQ(op(c), r.opc);
    EXPECT_EQ(int64_t(c->constant), r.constant);
  }
  uint8_t iload[] = {opc_iload, 9}, aload2[] = {opc_aload_2}, wide[] = {opc_wide, opc_astore, 1, 2},
          store[] = {opc_istore_1};
  // The index comes from the operand byte, from the opcode itself (aload_2) or from the two bytes
  // of a wide form: 1 * 256 + 2 = 258. A short store gives -1.
  EXPECT_EQ(get_xload_index(iload), 9);
  EXPECT_EQ(get_xload_index(aload2), 2);
  EXPECT_EQ(get_xload_index(wide), 258);
  EXPECT_EQ(get_xload_index(store), -1);
  bg_free(mi);
}

// An inlined callee's block: locals move by the locals base, a return becomes a store of the
// result and a jump to the continuation (or a typed jump without a result local), and the
// attributes that may throw carry the frame-supplement index.
TEST(Translate, InlinedCalleeBlock) {
  // The method is first translated normally to obtain its pc2bb table and method record. Its
  // single block is then generated again by hand, as though it were being inlined into a caller.
  auto t = traverse({opc_iload_0, opc_iload_0, opc_idiv, opc_ireturn}, ACC_PUBLIC | ACC_STATIC,
                    "(I)I", 2);
  ASSERT_EQ(t->result, 0);
  minfo *mi = t->mi();
  for (int32_t result_local : {7, -1}) {
    SCOPED_TRACE(result_local);
    bc_method_ctx ctx{};
    ctx.mis = t->c->mis;
    ctx.pc2bb = static_cast<pc2bb_entry *>(t->c->mia->_working_pc2bb_table);
    ctx.inlining = 1;
    // Block 2 is the exit pad of this small method and serves as the continuation. Each pass adds
    // one predecessor to it, which is why the count is read again before every call.
    ctx.cont_block = 2;
    ctx.callee_first_bb = 1;
    ctx.locals_base = 10;
    ctx.frame_supplement = 3;
    ctx.result_local = result_local;
    bbattr blk{};
    blk.id = 1;
    // The longest result is five attributes: two loads, the division, the store and the jump.
    cattr recs[6];
    cattr *tab[7];
    for (int i = 0; i < 6; i++) tab[i] = &recs[i];
    uint32_t extra = 0;
    int32_t max_local = -1;
    uint32_t preds_before = mi->bbattr[2]->n_pred;
    ASSERT_EQ(gen_bb_cattr_from_bytecode(mi, &ctx, &blk, 7, tab, 4, 0, &extra, &max_local), 0);
    EXPECT_EQ(tab[0]->subop_h0, 10);
    // Starting from -1, the highest local seen is local 0 moved by the base of 10.
    EXPECT_EQ(max_local, 10);
    // Only the idiv can throw, so it alone carries index 3 and the loads keep 0. The block takes
    // over the index as well.
    EXPECT_EQ(tab[2]->frame_supplement, 3);
    EXPECT_EQ(tab[0]->frame_supplement, 0);
    EXPECT_EQ(blk.frame_supplement, 3);
    if (result_local >= 0) {
      ASSERT_EQ(blk.n_cattr, 5u);
      EXPECT_EQ(op(tab[3]), OPC_ASTORE);
      EXPECT_EQ(tab[3]->subop_h0, 7);
      EXPECT_EQ(op(tab[4]), OPC_GOTO);
      EXPECT_EQ(cattr_kind(tab[4]), GOTO_INLINED_VOID);
      EXPECT_EQ(tab[4]->subop, 1u);
    } else {
      // Without a result local the value stays on the operand stack and the return is a single
      // jump, whose kind records that an int is left there.
      ASSERT_EQ(blk.n_cattr, 4u);
      EXPECT_EQ(op(tab[3]), OPC_GOTO);
      EXPECT_EQ(cattr_kind(tab[3]), GOTO_INLINED_INT);
    }
    EXPECT_EQ(tab[blk.n_cattr - 1]->target, 2u);
    ASSERT_EQ(blk.n_succ, 1u);
    EXPECT_EQ(blk.succ[0], 2);
    EXPECT_EQ(mi->bbattr[2]->n_pred, preds_before + 1);
  }
}

// ---- Peephole ----

TEST(Peephole, Patterns) {
  struct Row {
    const char *name;
    Bytes code;
    std::function<void(Traversed &)> check;
  };
  // Folded attributes are not taken out of the block. They become no-operations with OF_REMOVED,
  // so later positions stay valid and the checks can still use the original indexes.
  auto removed = [](const cattr *c) { return cattr_is_nop(c) && (c->oflags & OF_REMOVED); };
  Row rows[] = {
      {"3 + 4", {opc_iconst_3, opc_iconst_4, opc_iadd, opc_pop, RET},
       [&](Traversed &t) {
         // The result goes into the first constant, and the second constant and the iadd become
         // no-operations. The next row, 7 / 0, must keep its division, since it has to throw when
         // it is executed.
         EXPECT_EQ(op(t.at(1, 0)), OPC_ICONST);
         EXPECT_EQ(t.at(1, 0)->constant, 7u);
         EXPECT_TRUE(removed(t.at(1, 1)));
         EXPECT_TRUE(removed(t.at(1, 2)));
         EXPECT_EQ(op(t.at(1, 3)), OPC_POP);
       }},
      {"7 / 0", {opc_bipush, 7, opc_iconst_0, opc_idiv, opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(op(t.at(1, 2)), OPC_IOP2); }},
      {"32767 * 32767", {opc_sipush, 0x7f, 0xff, opc_sipush, 0x7f, 0xff, uint8_t(0x68), opc_pop, RET},
       [](Traversed &t) {
         // The product is 1073676289, which still fits an int. The low 32 bits are compared as a
         // signed value.
         EXPECT_EQ(int32_t(uint32_t(t.at(1, 0)->constant)), int32_t(0x7fff * 0x7fff));
       }},
      {"variable rotate left",
       {opc_iload_0, opc_iload_1, opc_ishl, opc_iload_0, opc_bipush, 32, opc_iload_1, uint8_t(0x64),
        opc_iushr, opc_ior, opc_pop, RET},
       [&](Traversed &t) {
         // The source is (a << n) | (a >>> (32 - n)). The ishl, whose operands are already in
         // place, turns into the rotation, and everything from the second load of a to the ior is
         // dropped.
         EXPECT_EQ(op(t.at(1, 2)), OPC_IOP2);
         EXPECT_EQ(t.at(1, 2)->subop_h0, AOP_ROTL);
         for (int k = 3; k <= 8; k++) EXPECT_TRUE(removed(t.at(1, k))) << k;
       }},
      {"variable rotate right",
       {opc_iload_0, opc_bipush, 32, opc_iload_1, uint8_t(0x64), opc_ishl, opc_iload_0, opc_iload_1,
        opc_iushr, opc_ior, opc_pop, RET},
       [&](Traversed &t) {
         // Here the count 32 - n comes first, so the operands do not fit as they stand. The
         // constant 32 at position 1 is rewritten into a load of n, and position 2 becomes the
         // rotation by it.
         EXPECT_EQ(op(t.at(1, 1)), OPC_ILOAD);
         EXPECT_EQ(t.at(1, 1)->subop_h0, 1);
         EXPECT_EQ(t.at(1, 2)->subop_h0, AOP_ROTR);
         for (int k = 3; k <= 8; k++) EXPECT_TRUE(removed(t.at(1, k))) << k;
       }},
      {"constant rotate (a<<8)|(a>>>24)",
       {opc_iload_0, opc_bipush, 8, opc_ishl, opc_iload_0, opc_bipush, 24, opc_iushr, opc_ior,
        opc_pop, RET},
       [&](Traversed &t) {
         // The counts have to add up to 32, as 8 + 24 do. The next two rows break one condition
         // each, with 8 + 20 = 28 and with different locals, and must keep their ior.
         EXPECT_EQ(t.at(1, 2)->subop_h0, AOP_ROTL);
         EXPECT_EQ(t.at(1, 1)->constant, 8u);
         for (int k = 3; k <= 6; k++) EXPECT_TRUE(removed(t.at(1, k))) << k;
       }},
      {"shifts 8 and 20 are no rotation",
       {opc_iload_0, opc_bipush, 8, opc_ishl, opc_iload_0, opc_bipush, 20, opc_iushr, opc_ior,
        opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(t.at(1, 6)->subop_h0, AOP_OR); }},
      {"different locals are no rotation",
       {opc_iload_0, opc_bipush, 8, opc_ishl, opc_iload_1, opc_bipush, 24, opc_iushr, opc_ior,
        opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(t.at(1, 6)->subop_h0, AOP_OR); }},
      {"b[i] & 255",
       {opc_aload_0, opc_iload_1, opc_baload, opc_sipush, 0, 255, opc_iand, opc_pop, RET},
       [&](Traversed &t) {
         // A byte load sign-extends, and the mask with 255 clears the copied sign bits again. The
         // load changes from subop 3 to 6, which includes the masking, and the constant and the
         // iand fall away.
         EXPECT_EQ(t.at(1, 2)->subop_h0, 6);
         EXPECT_TRUE(removed(t.at(1, 3)));
         EXPECT_TRUE(removed(t.at(1, 4)));
       }},
      {"short window still folds constants", {opc_iconst_1, opc_iconst_2, opc_ior, opc_pop, RET},
       [](Traversed &t) { EXPECT_EQ(t.at(1, 0)->constant, 3u); }},
  };
  for (Row &r : rows) {
    SCOPED_TRACE(r.name);
    auto t = traverse(r.code);
    ASSERT_EQ(t->result, 0);
    r.check(*t);
  }
}

TEST(Peephole, MinDivisionsAreNotFolded) {
  // The matcher is called directly on three attributes. It gets the address of the current one and
  // looks backwards for its operands; 0 means nothing was folded.
  cattr a, b, cur;
  init_cattr(&a);
  init_cattr(&b);
  init_cattr(&cur);
  a.word0 = OPC_ICONST;
  // INT32_MIN / -1 overflows an int and would be undefined if the compiler computed it itself, so
  // this dividend is left to run time. The remainder by 5 is likewise not folded.
  a.constant = uint64_t(int64_t(INT32_MIN));
  b.word0 = OPC_ICONST;
  b.constant = 5;
  cattr *win[3] = {&a, &b, &cur};
  EXPECT_EQ(bytecode_pattern_matching(nullptr, AOP_REM, &win[2], 2), 0);
  b.constant = uint64_t(int64_t(-1));
  EXPECT_EQ(bytecode_pattern_matching(nullptr, AOP_DIV, &win[2], 2), 0);
  b.constant = uint64_t(int64_t(-3));
  a.constant = 7;
  EXPECT_EQ(bytecode_pattern_matching(nullptr, AOP_REM, &win[2], 2), 2);
  // Remainders of ordinary operands do fold. C++ and Java both truncate towards zero, so 7 % -3 is
  // 1 in either language.
  EXPECT_EQ(int32_t(uint32_t(a.constant)), 7 % -3);
}

// ---- Catch frames and region tables ----

// Handler entries of a test graph: first block, block after the range, handler, caught class.
struct eh_range {
  uint16_t start, end, handler, catch_type;
};

minfo *handler_graph(const std::vector<eh_range> &entries, uint32_t n_bb) {
  // Blocks get only their id and the entries only their block ranges, with no code and no edges. A
  // test must add whatever else the function it calls will read, such as successors or a method.
  minfo *mi = bg_new_minfo();
  mi->n_bb = n_bb;
  mi->bbattr = static_cast<bbattr **>(calloc(n_bb, sizeof(bbattr *)));
  for (uint32_t i = 0; i < n_bb; i++) {
    mi->bbattr[i] = static_cast<bbattr *>(calloc(1, sizeof(bbattr)));
    mi->bbattr[i]->id = i;
  }
  mi->n_ehandler = mi->n_catchframe = uint32_t(entries.size());
  // The spare zeroed entry keeps the allocation non-empty even for an empty list.
  mi->ehandler = static_cast<ehandler_entry *>(calloc(entries.size() + 1, sizeof(ehandler_entry)));
  for (size_t i = 0; i < entries.size(); i++) {
    ehandler_entry &e = mi->ehandler[i];
    e.start = entries[i].start;
    e.end = entries[i].end;
    e.handler = entries[i].handler;
    e.catch_type = entries[i].catch_type;
  }
  return mi;
}

TEST(CatchFrames, DuplicatesAndNesting) {
  bct::environment();
  minfo *mi = handler_graph({{1, 3, 5, 7}, {1, 3, 5, 7}, {1, 4, 6, 9}}, 8);
  int code = bg_guarded([&] { allocateCatchFrame(mi, nullptr, mi->ehandler, 3); });
  ASSERT_EQ(code, 0);
  // The second entry repeats the first. It still takes a slot in frame 0, whose records are
  // entries 0, 1 and 2, but its own frame is marked with -1. Entry 2 encloses the others and has
  // only itself.
  EXPECT_EQ(mi->catchframe[0].count, 3);
  EXPECT_EQ(mi->catchframe[1].count, -1);
  EXPECT_EQ(mi->catchframe[2].count, 1);
  EXPECT_EQ(mi->catchframe[0].records[2].catch_type, 9);
}

TEST(CatchFrames, InlinedCalleeInsideCallerRegion) {
  bct::environment();
  // Root: E1 [1,3) inside E2 [1,5). The callee's handler [2,3) was added by the inliner for a
  // call in try region 0 (E1).
  minfo *mi = handler_graph({{1, 3, 6, 11}, {1, 5, 7, 12}}, 10);
  // The pad has three successors, the first block and two handlers, in an array of eight, which
  // leaves room for the callee's handler.
  mi->bbattr[0]->succ = static_cast<int32_t *>(calloc(8, sizeof(int32_t)));
  mi->bbattr[0]->n_succ = 3;
  mi->inlined_methods = static_cast<inlined_method *>(calloc(4, sizeof(inlined_method)));
  MethodBlock *callee = bct::new_method(fx().cb, "c", "()V", ACC_STATIC, {opc_nop, RET});
  bct::set_handlers(callee, {{0, 1, 1, 13}});
  // The callee's entry is appended behind the existing two, so the table is first replaced by one
  // with four slots.
  ehandler_entry *grown = static_cast<ehandler_entry *>(calloc(4, sizeof(ehandler_entry)));
  memcpy(grown, mi->ehandler, 2 * sizeof(ehandler_entry));
  mi->ehandler = grown;
  // Maps the callee's pcs to caller blocks: pc 0 to block 2, pc 1 to block 3 and the end to block
  // 4. The callee's range [0, 1) with its handler at 1 thus becomes blocks [2, 3) with handler 3.
  pc2bb_entry cp2bb[3] = {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  int code = bg_guarded([&] {
    int rec = add_exception_handler_table(mi, callee, 0, cp2bb, 1);
    EXPECT_EQ(rec, 1);
    // The frames can be generated only after the callee's entry and its enclosing region are
    // registered, because frame 2 continues with the records of frame 0.
    EXPECT_EQ(generate_ccf(mi), 0);
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(mi->n_ehandler, 3u);
  // Block 2 was covered by E1 and E2; the callee's entry, index 2, is now its innermost region.
  EXPECT_EQ(mi->bbattr[2]->try_region, 2);
  EXPECT_EQ(mi->inlined_methods[1].enclosing, 0);
  // Frame 2 (the callee's handler): its own record, then frame 0's records (E1, E2).
  ASSERT_EQ(mi->catchframe[2].count, 3);
  EXPECT_EQ(mi->catchframe[2].records[0].catch_type, 13);
  EXPECT_EQ(mi->catchframe[2].records[1].catch_type, 11);
  EXPECT_EQ(mi->catchframe[2].records[2].catch_type, 12);
  ASSERT_EQ(mi->catchframe[0].count, 2);
  EXPECT_EQ(mi->catchframe[1].count, 1);
}

TEST(CatchFrames, TableNestingCheck) {
  MethodBlock *mb = bct::new_method(fx().cb, "n", "()V", ACC_STATIC, Bytes(20, opc_nop));
  bct::set_handlers(mb, {{2, 4, 10, 0}, {0, 8, 12, 0}});
  // The JVM takes the first matching table entry, so an inner range has to stand before the one
  // around it. That order gives 0; an inner range listed later or a partial overlap gives 1.
  // Ranges are half-open, so [0, 4) and [4, 10) only touch and are accepted.
  EXPECT_EQ(check_exception_table_nesting(mb), 0);
  bct::set_handlers(mb, {{0, 8, 12, 0}, {2, 4, 10, 0}});  // a later entry strictly inside
  EXPECT_EQ(check_exception_table_nesting(mb), 1);
  bct::set_handlers(mb, {{0, 6, 12, 0}, {4, 10, 14, 0}});  // partly overlapping
  EXPECT_EQ(check_exception_table_nesting(mb), 1);
  bct::set_handlers(mb, {{0, 4, 12, 0}, {4, 10, 14, 0}});  // adjacent
  EXPECT_EQ(check_exception_table_nesting(mb), 0);
}

TEST(CatchFrames, TryRegionsAndFinalBlock) {
  bct::environment();
  minfo *mi = handler_graph({{1, 2, 3, 0}, {1, 3, 4, 0}}, 6);
  mi->mb = bct::new_method(fx().cb, "s", "()V", ACC_STATIC | ACC_SYNCHRONIZED, {RET});
  mi->bbattr[3]->sync_depth[0] = 1;
  // This 16-bit 0xffff has to arrive as a full -1 in the wider field of the record, which the sign
  // check near the end of the test confirms.
  mi->bbattr[4]->sync_depth[0] = uint16_t(-1);
  EmitContextT ec{};
  ec.minfo = mi;
  // Code addresses indexed by block id. The final records hold addresses in place of block ids, so
  // handler block 3 becomes 0x1200 and block 4 becomes 0x1300.
  uint64_t addr[6] = {0, 0x1000, 0x1100, 0x1200, 0x1300, 0};
  int code = bg_guarded([&] {
    allocateCatchFrame(mi, nullptr, mi->ehandler, 2);
    init_try_region(&ec);
    // Here count is the number of slots, while the cursor tells how many have been filled. The
    // fourth change of region finds both slots used and the table doubles.
    ASSERT_EQ(mi->try_regions->count, 2u);
    regist_try_region(&ec, 0x1000, 0);
    regist_try_region(&ec, 0x1010, 0);  // the same region continues
    regist_try_region(&ec, 0x1020, 1);
    regist_try_region(&ec, 0x1030, 0);  // grows 2 -> 4
    // Region -1 opens nothing but ends the previous region at 0x1040, leaving three finished ones:
    // [0x1000, 0x1020), [0x1020, 0x1030) and [0x1030, 0x1040).
    regist_try_region(&ec, 0x1040, -1);
    EXPECT_EQ(mi->try_regions->count, 4u);
    EXPECT_EQ(mi->try_region_cursor, 3u);
    JITsetCatchFrame(mi, addr);
  });
  ASSERT_EQ(code, 0);
  // Read the final block back at its byte offsets.
  auto *base = reinterpret_cast<const uint8_t *>(mi->ehandler[0].pointer);
  EXPECT_EQ(*reinterpret_cast<const uint32_t *>(base), 3u);
  // The block starts with 16 bytes holding the count, followed by 24-byte entries: the region id
  // in the upper half of the first word, the start at offset 8 and the end at 16.
  auto entry = [&](int k, int off) { return *reinterpret_cast<const uint64_t *>(base + 16 + 24 * k + off); };
  EXPECT_EQ(int32_t(entry(0, 0) >> 32), 0);
  EXPECT_EQ(entry(0, 8), 0x1000u);
  EXPECT_EQ(entry(0, 16), 0x1020u);
  EXPECT_EQ(int32_t(entry(1, 0) >> 32), 1);
  EXPECT_EQ(entry(2, 16), 0x1040u);
  // The frames follow the three entries directly, at 16 + 72 = 88 bytes from the start.
  const uint8_t *frames = base + 16 + 24 * 3;
  EXPECT_EQ(*reinterpret_cast<const int32_t *>(frames), 2);
  auto *recs = *reinterpret_cast<CatchRecordT *const *>(frames + 8);
  EXPECT_EQ(recs[0].handler, 0x1200u);
  EXPECT_EQ(recs[0].sync_depth, 1u);
  EXPECT_EQ(int64_t(recs[1].sync_depth), -1);
  EXPECT_EQ(recs[1].handler, 0x1300u);
  EXPECT_EQ(recs[0].flag, 1);
}

TEST(CatchFrames, CoarsenLocksOptionDepths) {
  bct::environment();
  minfo *mi = handler_graph({{1, 2, 3, 0}}, 5);
  mi->mb = bct::new_method(fx().cb, "s2", "()V", ACC_STATIC | ACC_SYNCHRONIZED, {RET});
  // Under the option the depth recorded for the handler block is not passed on: 5 goes in, and the
  // record of this synchronized method comes out with 1.
  mi->bbattr[3]->sync_depth[0] = 5;
  uint64_t addr[5] = {};
  memset(hashTbl, 0, sizeof hashTbl);
  setCompileOptions("NCOARSENLOCKS");
  int code = bg_guarded([&] {
    allocateCatchFrame(mi, nullptr, mi->ehandler, 1);
    JITsetCatchFrame(mi, addr);
  });
  // The option tables are global, so they are cleared before the assertion, which would otherwise
  // leave the option set for later tests if it failed.
  memset(hashTbl, 0, sizeof hashTbl);
  optionsSet[0] = 0;
  ASSERT_EQ(code, 0);
  // No try regions were registered here, so the pointer leads straight to the frames, without the
  // region header of the previous test.
  auto *frames = reinterpret_cast<CatchFrameT *>(mi->ehandler[0].pointer);
  EXPECT_EQ(frames[0].records[0].sync_depth, 1u);
}

TEST(SyncRegions, Cases) {
  bct::environment();
  minfo *mi = bg_new_minfo();
  cc_info cc{};
  mi->cc_info = &cc;
  EmitContextT ec{};
  ec.minfo = mi;
  int code = bg_guarded([&] {
    init_sync_depth_region(&ec);
    EXPECT_EQ(mi->sync_regions->count, 1u);
    updateSyncDepthOnCC(mi);
    // The table has one slot after initialisation, but the copy counts finished regions, and there
    // are none yet.
    EXPECT_EQ(cc.sync_depth->count, 0u);

    init_sync_depth_region(&ec);
    regist_sync_depth_region(&ec, 0x100, 1);
    regist_sync_depth_region(&ec, 0x100, 1);  // same depth: one entry
    regist_sync_depth_region(&ec, 0x200, 2);
    // Depth 0 ends the region of depth 2 at 0x300 and opens none. The region of depth 3 never gets
    // an end address, so the copy leaves it out and holds two regions.
    regist_sync_depth_region(&ec, 0x300, 0);
    regist_sync_depth_region(&ec, 0x400, 3);  // still open when copied
    updateSyncDepthOnCC(mi);
  });
  ASSERT_EQ(code, 0);
  // Reads the pointer back at its fixed byte offset as well as by name, so a change in the layout
  // of cc_info shows up here.
  auto *bytes = reinterpret_cast<const uint8_t *>(&cc) + 0x68;
  auto *t = *reinterpret_cast<SyncDepthRegionTable *const *>(bytes);
  ASSERT_EQ(t, cc.sync_depth);
  ASSERT_EQ(t->count, 2u);
  EXPECT_EQ(t->entry[0].id, 1);
  EXPECT_EQ(t->entry[0].start, 0x100u);
  EXPECT_EQ(t->entry[0].end, 0x200u);
  EXPECT_EQ(t->entry[1].id, 2);
  EXPECT_EQ(t->entry[1].end, 0x300u);
  bg_free(mi);
}

// ---- String.indexOf pattern ----

TEST(IndexOf, Patterns) {
  struct Row {
    const char *text;
    int ok;
    // The mask has one bit per character, chosen by its low five bits: 'a' is bit 1 and 'b' bit 2,
    // so "ab" gives 6. The shift is the distance from the last character back to its previous
    // occurrence, or the full length without one: 2 for "ab", 1 for "aa", 2 for "aba".
    uint32_t mask, shift;
    char last;
  };
  Row rows[] = {
      {"ab", 0, (1u << ('a' & 31)) | (1u << ('b' & 31)), 2, 'b'},
      {"aa", 0, 1u << ('a' & 31), 1, 'a'},
      {"aba", 0, (1u << ('a' & 31)) | (1u << ('b' & 31)), 2, 'a'},
      {"", 1, 0, 0, 0},
      {"abcdefghijklmnopqrstu", 1, 0, 0, 0},
  };
  for (Row &r : rows) {
    SCOPED_TRACE(r.text);
    std::vector<uint16_t> chars(r.text, r.text + strlen(r.text));
    indexof_pattern p{};
    ASSERT_EQ(make_indexof_pattern(chars.data(), uint32_t(chars.size()), &p), r.ok);
    // The empty pattern and the one of 21 characters are refused, and nothing is expected of the
    // output then.
    if (r.ok) continue;
    EXPECT_EQ(p.mask, r.mask);
    EXPECT_EQ(p.shift, r.shift);
    EXPECT_EQ(p.last, uint16_t(r.last));
  }
}

TEST(IndexOf, StringConstCopy) {
  // A String of 10 characters with a buffer of 5: 4 characters and a zero, length 10.
  alignas(8) uint8_t array[16 + 20] = {};
  for (int i = 0; i < 10; i++) reinterpret_cast<uint16_t *>(array + 16)[i] = uint16_t('a' + i);
  // A hand-made String object: the character array reference at byte 16, the start offset at 24
  // and the length at 28. The array's characters begin after its own 16 bytes.
  alignas(8) uint8_t str[32] = {};
  *reinterpret_cast<void **>(str + 16) = array;
  *reinterpret_cast<int32_t *>(str + 24) = 0;
  *reinterpret_cast<int32_t *>(str + 28) = 10;
  uint16_t buf[5];
  int32_t len = 0;
  get_stringUTF_const(str, buf, &len, 5);
  // The reported length is that of the whole String, not of the copy, so a caller can tell from 10
  // against a buffer of 5 that the text was cut.
  EXPECT_EQ(len, 10);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[3], 'd');
  EXPECT_EQ(buf[4], 0);
}

}  // namespace
