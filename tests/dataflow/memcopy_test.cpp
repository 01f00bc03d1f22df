// System.arraycopy as a memory copy: the recognition of the call, the rewrite (all or nothing),
// the first-use rule and the two analyses of existing memory copies, on quadruple fixtures whose
// chains come from the reference reaching-definition solver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/memcopy.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/chain_ref.h"
#include "support/quad_text.h"
#include "vmrecords.h"

namespace {

// The tests splice this text behind an operand list, so a case can add a further word to it: the
// "unresolved" case of Recognition is this string plus " unresolved".
const std::string kArraycopy =
    "callee=java/lang/System.arraycopy(Ljava/lang/Object;ILjava/lang/Object;II)V";

// The method of the fixtures: r0, r1 int[], r2 long[], r3 Object, r4 Object[] parameters.
const std::string kHeader = "method Test.m([I[I[JLjava/lang/Object;[Ljava/lang/Object;)V static args=5\n";
// The header is kept apart from the block line because the CheckFirstUse cases with two blocks
// write their own "B1: fall". The argument analysis test replaces the exact text "B1: return\n" in
// this string, so the two must stay in step.
const std::string kMethod = kHeader + "B1: return\n";

// The five argument copies (last argument first) and the call, operands as text.
std::string call_text(const std::string &src, const std::string &sp, const std::string &dst,
                      const std::string &dp, const std::string &len, const std::string &callee = kArraycopy,
                      const std::string &sub = "sub=0,5") {
  // The text makes six quadruples. With the call at index ci, the copy of argument k stands at ci
  // - 1 - k: when nothing precedes them the call is quadruple 5, argument 0 is at 4 and argument 4
  // at 0. The tests' index arithmetic rests on this order.
  return "  IARGCOPY i:arg(4,4) " + len + "\n  IARGCOPY i:arg(3,3) " + dp + "\n  AARGCOPY a:arg(2,2) " + dst +
         "\n  IARGCOPY i:arg(1,1) " + sp + "\n  AARGCOPY a:arg(0,0) " + src + "\n  VINVOKE/1 " + sub +
         " o3 - [a:arg(0,0) i:arg(1,1) a:arg(2,2) i:arg(3,3) i:arg(4,4)] " + callee + "\n";
}

// What is not set here stays zero from the value-initialization, and the name is the same for all
// fields, so cases can differ in signature, offset and access flags only. The block is not freed;
// quadruples refer to it by address.
FieldBlock *field(const char *sig, uint64_t offset = 8, uint16_t access = 0) {
  auto *f = new FieldBlock{};
  f->signature = sig;
  f->name = "f";
  f->access = access;
  f->offset = offset;
  return f;
}

// A class is obtained by asking for a method m()V in it and taking that method's class block; the
// method itself is of no interest.
ClassBlock *class_of(const char *name) {
  ClassBlock *cb = bg_method(std::string(name) + ".m()V")->clazz;
  return cb;
}

// The thread's mode word that a reference copy needs to be 0.
ExecEnv g_ee{};
// build() installs this as vamo_EE, so the code under test reads g_ee and a case can change the
// mode word simply by writing to it.
void *fake_ee() { return &g_ee; }

// The order matters. The opcode tables come before the text is parsed, and prep runs before the
// chains are computed, so that field blocks and constant pool entries it fills in are already in
// place for the solver. The caller releases the result with qt_free.
minfo *build(const std::string &text, const std::function<void(minfo *)> &prep = nullptr) {
  jit_quadruple_initialize();
  vamo_EE = fake_ee;
  minfo *mi = qt_build(text);
  if (prep) prep(mi);
  ref_reachdef(mi);
  return mi;
}

// The functions under test take the address of the block's pointer to a quadruple, not the
// quadruple itself.
cattr **slot_of(minfo *mi, uint32_t b, uint32_t i) { return &mi->bbattr[b]->cattr[i]; }

// The last quadruple of block b with opcode op.
uint32_t last_of(minfo *mi, uint32_t b, unsigned op) {
  bbattr *bb = mi->bbattr[b];
  // The test comes before the decrement, so the body sees n_cattr - 1 down to 0, and an empty
  // block skips the loop without the unsigned index wrapping.
  for (uint32_t i = bb->n_cattr; i-- > 0;)
    if (cattr_opcode(bb->cattr[i]) == op) return i;
  // ADD_FAILURE does not end the test, so the caller goes on with index 0 after the failure is
  // recorded.
  ADD_FAILURE() << "no opcode " << op;
  return 0;
}

// Every byte of every quadruple and operand node of the method, and its chains.
std::string snapshot(minfo *mi) {
  // The raw bytes include pointers, so two snapshots are comparable only when both are taken from
  // the same minfo. Equal strings mean that nothing was changed in place and that no node was
  // replaced by an equal copy elsewhere.
  std::string s;
  // The first and the last block of the array are left out; the blocks written in the fixtures'
  // text start at 1.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      s.append(reinterpret_cast<const char *>(q), sizeof *q);
      // A source count of 3 marks the form whose sources hang off the quadruple as a linked list.
      // Other forms keep their operands in the slots, which the bytes of the quadruple already
      // cover.
      if ((q->oflags & OF_NSRC_MASK) == 3)
        for (oprand_node *n = quad_oprand_head(const_cast<cattr *>(q)); n; n = n->next)
          s.append(reinterpret_cast<const char *>(n), sizeof *n);
    }
  }
  // A list chain appears in the quadruple's bytes as a mere pointer, so the chains are added as
  // text to catch a change further down the list.
  return s + chains_text(mi);
}

// The letter is picked by type number: 1 is i, 2 is a, 3 is l, 4 is d and 5 is f, with ? for 0 and
// for 6 upwards. A register node of type 2 with value 5 prints as "a:r5", the notation of the
// fixtures.
std::string node_text(const oprand_node *n) {
  const char *t = "?ialdf";
  const unsigned type = quad_kind_type(n->kind), form = quad_kind_form(n->kind);
  std::string s(1, type < 6 ? t[type] : '?');
  if (form == QF_REG) return s + ":r" + std::to_string(n->value);
  if (form == QF_IMM) return s + ":#" + std::to_string(n->value);
  return s + ":form" + std::to_string(form);
}

// The nodes are joined by single blanks in list order, which is the format RewriteTable builds for
// its expected sources.
std::string nodes_text(cattr *q) {
  std::string s;
  for (oprand_node *n = quad_oprand_head(q); n; n = n->next) s += (s.empty() ? "" : " ") + node_text(n);
  return s;
}

// The chain of a definition is kept in the value of slot 0, the destination, and zero means that
// it has no use.
std::string dest_chain(minfo *mi, uint32_t b, uint32_t i) {
  const opnd &d = mi->bbattr[b]->cattr[i]->slot[0];
  if (d.value == 0) return "-";
  // A position packs the block into the upper 16 bits and the index into the lower 16, so 0x10007
  // prints as "B1.7".
  auto pos = [](uint32_t p) { return "B" + std::to_string(p >> 16) + "." + std::to_string(p & 0xffff); };
  // A single use can be stored in the operand itself, its position in the upper half of the 64-bit
  // value. Without the inline flag the same field is a pointer to the first VARREF, so the flag
  // has to be tested before the cast.
  if (d.kind & OPND_INLINE_CHAIN) return "inline " + pos(uint32_t(d.value >> 32));
  std::string s = "list";
  for (const VARREF *n = reinterpret_cast<const VARREF *>(d.value); n; n = n->next) s += " " + pos(n->position);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Recognition.

TEST(Memcopy, Recognition) {
  struct Case {
    const char *name;
    std::string callee, sub;
    int want;
    const char *extra;
  };
  // The near misses differ from the real callee in one respect at a time. "java/lang/" has ten
  // characters, so the Sxstem case agrees up to and including the eleventh and fails on the
  // twelfth. In the last case the text names no callee, and sub=12 leads to a constant pool entry
  // instead.
  const Case cases[] = {
      {"System.arraycopy", kArraycopy, "sub=0,5", 1, ""},
      {"another class", "callee=java/lang/Sys.arraycopy(Ljava/lang/Object;ILjava/lang/Object;II)V", "sub=0,5", 0, ""},
      {"the S at the eleventh place only", "callee=java/lang/Sxstem.arraycopy(Ljava/lang/Object;ILjava/lang/Object;II)V",
       "sub=0,5", 0, ""},
      {"another name", "callee=java/lang/System.arraycopz(Ljava/lang/Object;ILjava/lang/Object;II)V", "sub=0,5", 0, ""},
      {"another signature", "callee=java/lang/System.arraycopy(Ljava/lang/Object;ILjava/lang/Object;IJ)V", "sub=0,5",
       0, ""},
      {"four argument words", kArraycopy, "sub=0,4", 0, ""},
      {"unresolved", kArraycopy + " unresolved", "sub=0,5", 0, ""},
      {"no callee", "", "sub=0,5", 0, ""},
      {"the callee from the constant pool", "", "sub=12,5", 1, "pool"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = build(kMethod + call_text("a:r0", "i:#0", "a:r1", "i:#0", "i:r6", c.callee, c.sub), [&](minfo *m) {
      // Entry 12 has to match the sub=12 of the case. The entry holds the method block's address.
      if (!strcmp(c.extra, "pool"))
        m->mb->clazz->constantpool[12] = reinterpret_cast<uint64_t>(
            bg_method("java/lang/System.arraycopy(Ljava/lang/Object;ILjava/lang/Object;II)V"));
    });
    EXPECT_EQ(is_System_arraycopy_call(mi, mi->bbattr[1]->cattr[5]), c.want);
    qt_free(mi);
  }
  // Only OPC_VINVOKE is looked at.
  minfo *mi = build(kMethod + "  IINVOKE/1 sub=0,5 o3 i:r9 [a:arg(0,0) i:arg(1,1) a:arg(2,2) i:arg(3,3) i:arg(4,4)] " +
                    kArraycopy + "\n");
  // The callee and the operand list are those of a real copy, so the opcode is what makes the
  // answer 0. No argument copies are written, hence index 0.
  EXPECT_EQ(is_System_arraycopy_call(mi, mi->bbattr[1]->cattr[0]), 0);
  qt_free(mi);
}

TEST(Memcopy, OptionSwitchesTheRewriteOff) {
  minfo *mi = build(kMethod + call_text("a:r0", "i:#0", "a:r1", "i:#0", "i:r6"));
  EXPECT_EQ(is_System_arraycopy_call(mi, mi->bbattr[1]->cattr[5]), 1);
  // The same quadruple answers 1 before and 0 after the option is added, so the option is
  // consulted at the call and not remembered from when the method was built.
  addOption("NINLINE_ARRAYCOPY", int(strlen("NINLINE_ARRAYCOPY")));
  EXPECT_EQ(is_System_arraycopy_call(mi, mi->bbattr[1]->cattr[5]), 0);
  qt_free(mi);
  // Memory copies that exist still get their analyses.
  mi = build(kMethod + "  MEMCOPY/10 o3 - [a:r0 i:#0 a:r0 i:#4 i:#4]\n");
  // Positions 0 and 4 with length 4 touch elements 0..3 and 4..7 of the same array, which do not
  // overlap, so subop_h0 becomes 1.
  AnalyzeMEMCOPY_ArgsDifferent(mi, mi->bbattr[1], slot_of(mi, 1, 0));
  AnalyzeMEMCOPY_ArgsPositive(mi, mi->bbattr[1], slot_of(mi, 1, 0));
  EXPECT_EQ(mi->bbattr[1]->cattr[0]->subop_h0, 1);
  // Both positions and the length are non-negative immediates, so all three marks are expected.
  EXPECT_EQ(mi->bbattr[1]->cattr[0]->word0 & 0xe00000u, 0xe00000u);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The rewrite.

struct RewriteCase {
  // For kind 0 the fields subop and marks are not looked at. Otherwise subop is the expected
  // subop_h0 and marks the exact set of S, D and L in word0. prep is passed on to build().
  const char *name;
  std::string code;  // the quadruples of block 1, the call last
  int kind;          // element kind, or 0: no rewrite
  uint16_t subop;
  uint32_t marks;
  std::function<void(minfo *)> prep = nullptr;
};

// Short names for the marks in word0 of a memory copy: source position, destination position and
// length. The tests mask with all three, so a mark too many fails as well as a missing one.
constexpr uint32_t S = TM_MEMCOPY_SRC_POS, D = TM_MEMCOPY_DST_POS, L = TM_MEMCOPY_LENGTH;

// The index counts the quadruples of the case's text in block 1, so putting a quadruple in front
// of a field access means changing the index given here.
void set_ref(minfo *mi, uint32_t i, const void *p) { mi->bbattr[1]->cattr[i]->ref = reinterpret_cast<uint64_t>(p); }

TEST(Memcopy, RewriteTable) {
  // The second characters of LDog; and LFoo; are D and F, the letters that follow the bracket in
  // the signatures of double[] and float[]. The cases with these fields check that a class type is
  // not mistaken for such an array.
  FieldBlock *dog = field("LDog;"), *foo = field("LFoo;"), *objs = field("[Ljava/lang/Object;");
  FieldBlock *ints = field("[I");
  // The sub of NEWARRAY is the array type code of the class file format, where 10 is int; the same
  // number is the element kind that the rewritten copy carries.
  const std::string new_int8 = "  NEWARRAY sub=10 a:r5 i:#8\n";
  // Within one array the ranges decide subop: 0/4/4 touches elements 0..3 and 4..7 and gives 1,
  // while 0/4/5 touches 0..4 and 4..8, shares element 4 and gives 0. A length in a register such
  // as r6 gets no L mark, so those cases expect S | D at most.
  const RewriteCase cases[] = {
      {"int[] parameters, positions 0", call_text("a:r0", "i:#0", "a:r1", "i:#0", "i:r6"), 10, 0, S | D},
      {"int[] parameter into a fresh int[16]", "  NEWARRAY sub=10 a:r5 i:#16\n" + call_text("a:r0", "i:#0", "a:r5", "i:#0", "i:#16"),
       10, 1, S | D | L},
      {"fresh int[8] into an int[] parameter, first used by the copy",
       new_int8 + call_text("a:r5", "i:#0", "a:r0", "i:#0", "i:#8"), 10, 1, S | D | L},
      {"fresh source with an earlier use into a field's array",
       "  AGETFIELD a:r9 a:r3\n" + new_int8 + "  AMOVE a:r7 a:r5\n  NULLCHECK - a:r7\n" +
           call_text("a:r5", "i:r8", "a:r9", "i:r8", "i:r6"),
       10, 0, 0, [=](minfo *mi) { set_ref(mi, 0, ints); }},
      {"constants 0/4/4 in one array", call_text("a:r0", "i:#0", "a:r0", "i:#4", "i:#4"), 10, 1, S | D | L},
      {"constants 0/4/5 in one array", call_text("a:r0", "i:#0", "a:r0", "i:#4", "i:#5"), 10, 0, S | D | L},
      {"fresh self-copy (the same allocation)", new_int8 + call_text("a:r5", "i:#0", "a:r5", "i:#1", "i:#7"), 10, 0,
       S | D | L},
      {"two fresh arrays", new_int8 + "  NEWARRAY sub=10 a:r9 i:#8\n" + call_text("a:r5", "i:#0", "a:r9", "i:#0", "i:#8"),
       10, 1, S | D | L},
      {"a fresh array through a move", new_int8 + "  AMOVE a:r7 a:r5\n" + call_text("a:r0", "i:#0", "a:r7", "i:#0", "i:r6"),
       10, 1, S | D},
      {"long[] into int[]", call_text("a:r2", "i:#0", "a:r1", "i:#0", "i:r6"), 0, 0, 0},
      {"an Object parameter", call_text("a:r3", "i:#0", "a:r1", "i:#0", "i:r6"), 0, 0, 0},
      {"a negative position", call_text("a:r0", "i:#-1", "a:r1", "i:#0", "i:r6"), 0, 0, 0},
      {"two fields of class type LDog; (no doubles)",
       "  AGETFIELD a:r5 a:r3\n  AGETFIELD a:r7 a:r3\n" + call_text("a:r5", "i:#0", "a:r7", "i:#0", "i:#1"), 0, 0, 0,
       [=](minfo *mi) { set_ref(mi, 0, dog); set_ref(mi, 1, dog); }},
      {"two fields of class type LFoo; (no floats)",
       "  AGETFIELD a:r5 a:r3\n  AGETFIELD a:r7 a:r3\n" + call_text("a:r5", "i:#0", "a:r7", "i:#0", "i:#1"), 0, 0, 0,
       [=](minfo *mi) { set_ref(mi, 0, foo); set_ref(mi, 1, foo); }},
      {"an int[] field into an int[] parameter", "  AGETFIELD a:r5 a:r3\n" + call_text("a:r5", "i:#2", "a:r1", "i:#0", "i:r6"),
       10, 0, S | D, [=](minfo *mi) { set_ref(mi, 0, ints); }},
      {"an Object[] field into a fresh Object[]",
       "  AGETFIELD a:r5 a:r3\n  ANEWARRAY sub=7 a:r7 i:#4\n" + call_text("a:r5", "i:#0", "a:r7", "i:#0", "i:#4"), 2, 1,
       S | D | L,
       [=](minfo *mi) {
         set_ref(mi, 0, objs);
         // Entry 7 matches the sub=7 of ANEWARRAY and is the element class, so the new array is an
         // Object[] like the field.
         mi->mb->clazz->constantpool[7] = reinterpret_cast<uint64_t>(class_of("java/lang/Object"));
       }},
      {"an Object[] field into an Object[] parameter", "  AGETFIELD a:r5 a:r3\n" + call_text("a:r5", "i:#0", "a:r4", "i:#0", "i:#4"),
       0, 0, 0, [=](minfo *mi) { set_ref(mi, 0, objs); }},
      {"an Object[] parameter into a fresh String[]",
       "  ANEWARRAY sub=7 a:r7 i:#4\n" + call_text("a:r4", "i:#0", "a:r7", "i:#0", "i:#4"), 0, 0, 0,
       [=](minfo *mi) {
         // An Object[] may hold elements that a String[] must refuse with an ArrayStoreException,
         // a check per element that a plain memory copy does not make. The call has to stay.
         mi->mb->clazz->constantpool[7] = reinterpret_cast<uint64_t>(class_of("java/lang/String"));
       }},
      {"an Object[] field into a fresh Object[] while the thread's mode word is set",
       "  AGETFIELD a:r5 a:r3\n  ANEWARRAY sub=7 a:r7 i:#4\n" + call_text("a:r5", "i:#0", "a:r7", "i:#0", "i:#4"), 0, 0, 0,
       [=](minfo *mi) {
         set_ref(mi, 0, objs);
         mi->mb->clazz->constantpool[7] = reinterpret_cast<uint64_t>(class_of("java/lang/Object"));
         // The operands are those of the Object[] case above that is rewritten, so the mode word
         // alone causes the refusal. The loop sets it back to 0 before the next case is built.
         g_ee.mode_word = 1;
       }},
      {"an int[] returned by a call", "  AINVOKE/1 sub=0,0 o3 a:r5 [] callee=Test.make()[I\n" +
                                          call_text("a:r5", "i:#0", "a:r1", "i:#0", "i:r6"),
       10, 0, S | D},
      {"an unresolved call", "  AINVOKE/1 sub=0,0 o3 a:r5 [] callee=Test.make()[I unresolved\n" +
                                 call_text("a:r5", "i:#0", "a:r1", "i:#0", "i:r6"),
       0, 0, 0},
      {"a parameter through its local copy", "  ALOCALCOPY a:r7 a:r1\n" + call_text("a:r0", "i:#0", "a:r7", "i:#0", "i:r6"),
       10, 0, S | D},
      {"a copy not directly in front of the call",
       "  IARGCOPY i:arg(4,4) i:r6\n  IARGCOPY i:arg(3,3) i:#0\n  AARGCOPY a:arg(2,2) a:r1\n  IARGCOPY i:arg(1,1) i:#0\n"
       "  AARGCOPY a:arg(0,0) a:r0\n  IMOVE i:r9 i:#1\n  VINVOKE/1 sub=0,5 o3 - [a:arg(0,0) i:arg(1,1) a:arg(2,2) "
       "i:arg(3,3) i:arg(4,4)] " + kArraycopy + "\n",
       0, 0, 0},
      {"an earlier copy of the same slot", "  AARGCOPY a:arg(0,0) a:r1\n" + call_text("a:r0", "i:#0", "a:r1", "i:#0", "i:r6"),
       10, 0, S | D},
  };
  for (const RewriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    g_ee.mode_word = 0;
    minfo *mi = build(kMethod + c.code, c.prep);
    // The call's index depends on how many quadruples a case puts in front. A preceding AINVOKE is
    // another opcode and is not found by this search.
    const uint32_t ci = last_of(mi, 1, OPC_VINVOKE);
    cattr *call = mi->bbattr[1]->cattr[ci];
    // This is required of the kind 0 cases too, so that their refusal comes from the rewrite's own
    // checks and not from a call that was not recognized.
    ASSERT_EQ(is_System_arraycopy_call(mi, call), 1);
    // The flag is cleared so that its state afterwards tells whether the rewrite set it.
    mi->flags &= ~MI_UD_STALE;
    const std::string before = snapshot(mi);
    // The rewrite changes the quadruple in place, so the fields it must preserve are compared
    // against a copy made beforehand.
    const cattr old = *call;
    std::string sources;  // the copies' first sources, in argument order
    for (int k = 0; k < 5; k++) {
      // Argument 0 is directly in front of the call and argument 4 is furthest away. Where another
      // quadruple stands in between, these are not the argument copies, but that case has kind 0
      // and its text is not compared.
      const cattr *a = mi->bbattr[1]->cattr[ci - 1 - uint32_t(k)];
      oprand_node n{};
      // This relies on an operand node beginning with the same layout as an opnd, so that
      // node_text can read the slot; next stays null from the initialization.
      memcpy(&n, &a->slot[1], sizeof(opnd));
      sources += (k ? " " : "") + node_text(&n);
    }
    TransformMEMCOPY(mi, mi->bbattr[1], slot_of(mi, 1, ci));
    if (c.kind == 0) {
      EXPECT_EQ(cattr_opcode(call), OPC_VINVOKE);
      // A refusal found halfway, say at the destination after the source has passed, must leave no
      // trace in the quadruples, the operand nodes or the chains.
      EXPECT_TRUE(snapshot(mi) == before) << "all or nothing";
      EXPECT_FALSE(mi->flags & MI_UD_STALE);
      qt_free(mi);
      continue;
    }
    EXPECT_EQ(cattr_opcode(call), OPC_MEMCOPY);
    EXPECT_EQ(cattr_kind(call), unsigned(c.kind));
    EXPECT_EQ(call->subop_h0, c.subop);
    EXPECT_EQ(call->word0 & (S | D | L), c.marks);
    // Whatever else word0 holds besides opcode, kind and the three marks must survive the rewrite.
    EXPECT_EQ(call->word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK | S | D | L),
              old.word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK | S | D | L));
    EXPECT_EQ(call->oflags & OF_NSRC_MASK, 3);
    EXPECT_EQ(call->subop_h1, old.subop_h1);
    EXPECT_EQ(call->constant, old.constant);
    EXPECT_EQ(call->pc, old.pc);
    EXPECT_EQ(call->mb, old.mb);
    // The memory copy reads the original operands instead of the argument slots. For the first
    // case the nodes are "a:r0 i:#0 a:r1 i:#0 i:r6".
    EXPECT_EQ(nodes_text(call), sources);
    EXPECT_TRUE(mi->flags & MI_UD_STALE);
    // The copies of the positions and the length are deleted; those of the arrays check them for
    // null.
    for (int k = 0; k < 5; k++) {
      SCOPED_TRACE("argument " + std::to_string(k));
      const cattr *a = mi->bbattr[1]->cattr[ci - 1 - uint32_t(k)];
      // Arguments 1, 3 and 4 are the two positions and the length; 0 and 2 are the source and
      // destination arrays.
      if (k == 1 || k == 3 || k == 4) {
        EXPECT_TRUE(a->oflags & OF_REMOVED);
        EXPECT_TRUE(cattr_is_nop(a));
        continue;
      }
      // Equality with the bare opcode also means that the kind and flag bits of the former
      // AARGCOPY are gone from word0.
      EXPECT_EQ(a->word0, uint32_t(OPC_NULLCHECK));
      EXPECT_EQ(a->target, 0u);
      EXPECT_EQ(a->second, 0u);
      EXPECT_EQ(a->subop, 0u);
      EXPECT_EQ(a->pc, -1);
      EXPECT_EQ(a->ref, 0u);
      EXPECT_EQ(a->constant, 0u);
      EXPECT_EQ(a->mb, nullptr);
      EXPECT_EQ(a->h124, 0);
      EXPECT_EQ(a->h126, 0);
      EXPECT_EQ(a->cflags, 0);
      EXPECT_FALSE(a->oflags & OF_REMOVED);
      EXPECT_EQ(a->oflags & OF_NSRC_MASK, 1);
      EXPECT_EQ(a->oflags & OF_EXC_NIBBLE, 0x1000);
      for (int s = 0; s < 3; s++) {
        const opnd &o = a->slot[s];
        EXPECT_EQ(o.alloc_word, 0u) << s;
        // The value of an operand is where its chain is kept, so the new null check starts without
        // one; MI_UD_STALE, checked above, marks the method's chains as out of date.
        EXPECT_EQ(o.value, 0u) << s;
        EXPECT_EQ(o.kind, s == 1 ? 0x21 : 0) << s;
        if (s != 1) {
          EXPECT_EQ(o.reg, OPND_REG_NONE) << s;
        }
      }
      oprand_node n = *quad_oprand_head(call);
      // The nodes are in argument order, so the destination array is two steps after the source
      // array.
      if (k == 2) n = *quad_oprand_head(call)->next->next;
      EXPECT_EQ(a->slot[1].reg, n.value) << "the array's register";
    }
    qt_free(mi);
  }
}

// The definitions that reached an argument copy's source name the memory copy as their use.
TEST(Memcopy, RewriteMovesTheUses) {
  minfo *mi = build(kMethod + "  NEWARRAY sub=10 a:r5 i:#16\n  IMOVE i:r6 i:#3\n" +
                    call_text("a:r0", "i:r6", "a:r5", "i:#0", "i:#16"));
  // The two definitions are quadruples 0 and 1 and the argument copies 2 to 6, which puts the call
  // at 7.
  TransformMEMCOPY(mi, mi->bbattr[1], slot_of(mi, 1, 7));
  ASSERT_EQ(cattr_opcode(mi->bbattr[1]->cattr[7]), OPC_MEMCOPY);
  // Before the rewrite the use of r5 was the AARGCOPY at B1.4 and that of r6 the IARGCOPY at B1.5.
  // Both copies stop reading the register for the call, so the chains must name B1.7.
  EXPECT_EQ(dest_chain(mi, 1, 0), "inline B1.7");
  EXPECT_EQ(dest_chain(mi, 1, 1), "inline B1.7");
  const oprand_node *n = quad_oprand_head(mi->bbattr[1]->cattr[7]);
  // The position in the upper half is 0xffff, that is block 0 with index 0xffff, which no real
  // quadruple of the fixture has.
  EXPECT_EQ(n->value64, uint64_t(0xffff) << 32) << "a parameter: the pseudo-definition, inline";
  EXPECT_TRUE(n->kind & OPND_INLINE_CHAIN);
  // The second node is the source position r6, defined by the IMOVE at B1.1, hence 1 << 16 | 1.
  EXPECT_EQ(n->next->value64 >> 32, 1u << 16 | 1);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The first use that counts: a new int[8] at B1.0, the quadruples of a case, and the use last.

TEST(Memcopy, CheckFirstUse) {
  // same_offset is a separate block with the offset of f, so the case using it shows that a load
  // is matched by offset and not by the identity of the field block. vol differs from f in the
  // volatile flag alone.
  FieldBlock *f = field("[I", 8), *g = field("[I", 16), *same_offset = field("[I", 8), *vol = field("[I", 8, ACC_VOLATILE);
  struct Case {
    const char *name;
    std::string between;
    int want;
    std::function<void(minfo *)> prep = nullptr;
    // Passed as the last argument of CheckFirstUse. With 0, null checks in front of the use count
    // as uses, and the same quadruples that gave 1 give 0.
    int skip_null_checks = 1;
  };
  // One plain field store of the new array is tolerated, but from then on it can be reached
  // through the field. A load that might read that field, a call or a monitor between the store
  // and the use therefore gives 0, whereas a call before the store does no harm. Quadruple 0 is
  // the NEWARRAY, so the refs set by prep start at index 1.
  const Case cases[] = {
      {"the one use (inline chain)", "", 1},
      {"a null check before", "  NULLCHECK - a:r5\n  NULLCHECK - a:r5\n", 1},
      {"a null check before, counted", "  NULLCHECK - a:r5\n  NULLCHECK - a:r5\n", 0, nullptr, 0},
      {"an unused move", "  AMOVE a:r6 a:r5\n", 1},
      {"a move read before the use", "  AMOVE a:r6 a:r5\n  NULLCHECK - a:r6\n  IMOVE i:r9 i:r9\n", 0},
      {"a field store", "  APUTFIELD - a:r0 a:r5\n", 1, [=](minfo *mi) { set_ref(mi, 1, f); }},
      {"a volatile field store", "  APUTFIELD - a:r0 a:r5\n", 0, [=](minfo *mi) { set_ref(mi, 1, vol); }},
      {"an unresolved field store", "  APUTFIELD - a:r0 a:r5 unresolved\n", 0, [=](minfo *mi) { set_ref(mi, 1, f); }},
      {"a load of another field", "  APUTFIELD - a:r0 a:r5\n  AGETFIELD a:r6 a:r0\n", 1,
       [=](minfo *mi) { set_ref(mi, 1, f); set_ref(mi, 2, g); }},
      {"a load of the field", "  APUTFIELD - a:r0 a:r5\n  AGETFIELD a:r6 a:r0\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); set_ref(mi, 2, f); }},
      {"a load at the same offset", "  APUTFIELD - a:r0 a:r5\n  AGETFIELD a:r6 a:r0\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); set_ref(mi, 2, same_offset); }},
      {"a load without a field block", "  APUTFIELD - a:r0 a:r5\n  AGETFIELD a:r6 a:r0\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); }},
      {"an unresolved load", "  APUTFIELD - a:r0 a:r5\n  AGETFIELD a:r6 a:r0 unresolved\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); set_ref(mi, 2, g); }},
      {"a call between the store and the use", "  APUTFIELD - a:r0 a:r5\n  AINVOKE/1 sub=0,0 o3 a:r6 [] callee=Test.peek()[I\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); }},
      {"a call before the store", "  AINVOKE/1 sub=0,0 o3 a:r6 [] callee=Test.peek()[I\n  APUTFIELD - a:r0 a:r5\n", 1,
       [=](minfo *mi) { set_ref(mi, 2, f); }},
      {"a monitor between", "  APUTFIELD - a:r0 a:r5\n  MONITOR - a:r0\n", 0, [=](minfo *mi) { set_ref(mi, 1, f); }},
      {"a second field store", "  APUTFIELD - a:r0 a:r5\n  APUTFIELD - a:r0 a:r5\n", 0,
       [=](minfo *mi) { set_ref(mi, 1, f); set_ref(mi, 2, g); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = build(kMethod + "  NEWARRAY sub=10 a:r5 i:#8\n" + c.between + "  AARGCOPY a:arg(0,0) a:r5\n", c.prep);
    bbattr *bb = mi->bbattr[1];
    // The AARGCOPY appended to the case's text is the last quadruple and the use being asked
    // about.
    const uint32_t u = bb->n_cattr - 1;
    EXPECT_EQ(CheckFirstUse(mi, bb, slot_of(mi, 1, 0), bb, slot_of(mi, 1, u), c.skip_null_checks), c.want);
    qt_free(mi);
  }
  // An inline chain naming another quadruple.
  minfo *mi = build(kMethod + "  NEWARRAY sub=10 a:r5 i:#8\n  NULLCHECK - a:r5\n  IMOVE i:r9 i:#0\n");
  // The one use of r5 is the null check at B1.1, while the question is about B1.2. Skipping null
  // checks does not help, because the inline chain names a different quadruple.
  EXPECT_EQ(CheckFirstUse(mi, mi->bbattr[1], slot_of(mi, 1, 0), mi->bbattr[1], slot_of(mi, 1, 2), 1), 0);
  qt_free(mi);
  // A use in another block, the definition's chain a list: never the first.
  mi = build(kHeader + "B1: fall\n  NEWARRAY sub=10 a:r5 i:#8\n  NULLCHECK - a:r5\nB2: return\n  AARGCOPY a:arg(0,0) a:r5\n");
  // The null check gives r5 a second use, which is what turns the chain into a list.
  EXPECT_EQ(CheckFirstUse(mi, mi->bbattr[1], slot_of(mi, 1, 0), mi->bbattr[2], slot_of(mi, 2, 0), 1), 0);
  qt_free(mi);
  // With an inline chain the block does not matter.
  mi = build(kHeader + "B1: fall\n  NEWARRAY sub=10 a:r5 i:#8\nB2: return\n  AARGCOPY a:arg(0,0) a:r5\n");
  EXPECT_EQ(CheckFirstUse(mi, mi->bbattr[1], slot_of(mi, 1, 0), mi->bbattr[2], slot_of(mi, 2, 0), 1), 1);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The analyses of an existing memory copy (the last quadruple of its block).

TEST(Memcopy, ArgsDifferentAndPositive) {
  struct Case {
    const char *name;
    std::string code;
    uint16_t want;
    // Replaces the block line of kMethod, so that a case can give block 1 other flags.
    const char *block = "B1: return\n";
  };
  const std::string mc = "  MEMCOPY/10 o3 - ";
  // Disjoint constants are not enough by themselves: 0/4/4 on r9 gives 0 because r9 has no
  // definition in the method. In the try range case the destination is fresh, which gives 1 in an
  // ordinary block, so the block flag is what makes it 0.
  const Case cases[] = {
      {"two parameters", mc + "[a:r0 i:r6 a:r1 i:r6 i:r6]\n", 0},
      {"constants 0/4/4", mc + "[a:r0 i:#0 a:r0 i:#4 i:#4]\n", 1},
      {"constants 0/4/5", mc + "[a:r0 i:#0 a:r0 i:#4 i:#5]\n", 0},
      {"constants 4/0/4", mc + "[a:r0 i:#4 a:r0 i:#0 i:#4]\n", 1},
      {"a fresh destination from a parameter", "  NEWARRAY sub=10 a:r5 i:#8\n" + mc + "[a:r0 i:r6 a:r5 i:r6 i:r6]\n", 1},
      {"a fresh source into a parameter", "  NEWARRAY sub=10 a:r5 i:#8\n" + mc + "[a:r5 i:r6 a:r0 i:r6 i:r6]\n", 1},
      {"a fresh self-copy behind its null checks",
       "  NEWARRAY sub=10 a:r5 i:#8\n  NULLCHECK - a:r5\n  NULLCHECK - a:r5\n" + mc + "[a:r5 i:#0 a:r5 i:#1 i:#7]\n", 1},
      {"a fresh array used before the copy",
       "  NEWARRAY sub=10 a:r5 i:#8\n  AARGCOPY a:arg(0,0) a:r5\n  AMOVE a:r7 a:r0\n" + mc + "[a:r5 i:r6 a:r5 i:r6 i:r6]\n", 0},
      {"two fresh arrays", "  NEWARRAY sub=10 a:r5 i:#8\n  NEWARRAY sub=10 a:r7 i:#8\n  AARGCOPY a:arg(0,0) a:r7\n  AARGCOPY a:arg(0,0) a:r5\n" +
                               mc + "[a:r5 i:r6 a:r7 i:r6 i:r6]\n",
       1},
      {"a try range", "  NEWARRAY sub=10 a:r5 i:#8\n" + mc + "[a:r0 i:#0 a:r5 i:#0 i:#8]\n", 0,
       "B1: return flags=0x20000\n"},
      {"already 1", "  MEMCOPY/10 sub=1 o3 - [a:r0 i:r6 a:r1 i:r6 i:r6]\n", 1},
      {"an array of unknown origin", "  AMOVE a:r7 a:r0\n" + mc + "[a:r7 i:r6 a:r1 i:r6 i:r6]\n", 0},
      {"an array without a definition", mc + "[a:r9 i:#0 a:r9 i:#4 i:#4]\n", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string method = kMethod;
    // 11 is the length of "B1: return\n"; for cases without a block line of their own this puts
    // the same text back.
    method.replace(method.find("B1: return\n"), 11, c.block);
    minfo *mi = build(method + c.code);
    const uint32_t m = last_of(mi, 1, OPC_MEMCOPY);
    cattr *q = mi->bbattr[1]->cattr[m];
    AnalyzeMEMCOPY_ArgsDifferent(mi, mi->bbattr[1], slot_of(mi, 1, m));
    EXPECT_EQ(q->subop_h0, c.want);
    qt_free(mi);
  }
  // The marks: only small immediates among the positions and the length, and bits only set.
  minfo *mi = build(kMethod + mc + "[a:r0 i:#0 a:r1 i:r6 i:#3]\n");
  // Position 0 and length 3 are immediates and earn S and L. The destination position is in r6,
  // whose value is not known here, so D stays clear.
  cattr *q = mi->bbattr[1]->cattr[0];
  AnalyzeMEMCOPY_ArgsPositive(mi, mi->bbattr[1], slot_of(mi, 1, 0));
  EXPECT_EQ(q->word0 & (S | D | L), S | L);
  // D is set by hand although r6 still proves nothing. The second run must keep it, which shows
  // that the analysis adds marks and does not clear old ones.
  q->word0 |= D;
  AnalyzeMEMCOPY_ArgsPositive(mi, mi->bbattr[1], slot_of(mi, 1, 0));
  EXPECT_EQ(q->word0 & (S | D | L), S | D | L);
  qt_free(mi);
}

// ---------------------------------------------------------------------------------------------
// The argument signature table.

TEST(Memcopy, ArgumentSignatures) {
  for (bool is_static : {true, false}) {
    SCOPED_TRACE(is_static ? "static" : "instance");
    // In an instance method the receiver takes slot 0 and moves each argument up by one.
    const uint32_t base = is_static ? 0 : 1;
    // J and D take two slots each and the three references one each, which makes 7, or 8 with the
    // receiver.
    minfo *mi = build(std::string("method Test.m(JD[ILjava/lang/Object;[[I)V") + (is_static ? " static args=7" : " args=8") +
                      "\nB1: return\n  IMOVE i:r9 i:#0\n");
    const char **table = nullptr;
    const char **t = init_arg_sigs(mi, &table);
    // The table is both returned and stored through the pointer argument, and the two must agree.
    ASSERT_EQ(t, table);
    if (!is_static) {
      EXPECT_EQ(t[0], nullptr) << "the receiver";
    }
    for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(t[base + k], nullptr) << "a long or double slot";
    // An entry points into the method's signature at its argument and runs on to the end of the
    // text, so it cannot be used as a type by itself. memcopy_param_signature, checked below, cuts
    // out the one argument.
    EXPECT_STREQ(t[base + 4], "[ILjava/lang/Object;[[I)V");
    EXPECT_STREQ(t[base + 5], "Ljava/lang/Object;[[I)V");
    EXPECT_STREQ(t[base + 6], "[[I)V");
    // One entry beyond the last argument points at the closing parenthesis and so marks where the
    // arguments end.
    EXPECT_STREQ(t[base + 7], ")V");
    EXPECT_EQ(memcopy_param_signature(mi, base + 1), nullptr);
    EXPECT_STREQ(memcopy_param_signature(mi, base + 4), "[I");
    EXPECT_STREQ(memcopy_param_signature(mi, base + 5), "Ljava/lang/Object;");
    EXPECT_STREQ(memcopy_param_signature(mi, base + 6), "[[I");
    // The table does have an entry at this index, the ")V" checked above, but it is not an
    // argument and must not be returned as a type.
    EXPECT_EQ(memcopy_param_signature(mi, base + 7), nullptr) << "past the arguments";
    qt_free(mi);
  }
}

}  // namespace
