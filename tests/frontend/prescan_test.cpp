// The method prescan over hand-made methods: one row per edge case of the scan, with the
// summary's sets, counts and bits.
#include <gtest/gtest.h>

#include <functional>

#include "bbattr.h"
#include "bytecode_method.h"
#include "frontend/prescan.h"

namespace {

using bct::Compile;
using Bytes = std::vector<uint8_t>;

// One class with a pool shared by the rows: a Long constant, an unresolved String, fields, classes.
struct Fixture {
  // The classes differ in the state that `new` has to look at: abstract, interface, plain and not
  // yet linked. The rows use them through the c_ pool indices below, so a resolved pool entry
  // alone does not decide the outcome.
  ClassBlock *cb, *abstract_cb, *iface_cb, *plain_cb, *unready_cb;
  FieldBlock *static_f, *inst_f, *final_other;
  uint16_t k_long, k_int, k_string, k_double, f_static, f_inst, f_unres, f_unres2, f_final_other;
  uint16_t c_unres, c_abstract, c_iface, c_plain, c_unready, m_virtual;
  Fixture() {
    bct::environment();
    cb = bct::new_class("T");
    abstract_cb = bct::new_class("A", ACC_PUBLIC | ACC_ABSTRACT);
    iface_cb = bct::new_class("I", ACC_PUBLIC | ACC_INTERFACE | ACC_ABSTRACT);
    plain_cb = bct::new_class("P");
    unready_cb = bct::new_class("U");
    // The pool entry for U is bound to this block and so counts as resolved; the zero status is
    // what makes `new` of U expect MIS_UNRESOLVED. It must stay zero for that row to differ from
    // the one with P.
    unready_cb->status = 0;
    ClassBlock *other = bct::new_class("O");
    static_f = bct::new_field(cb, "s", "I", ACC_STATIC);
    inst_f = bct::new_field(cb, "i", "J");
    // The final field belongs to O while the scanned methods belong to T, so a putfield on it
    // crosses classes. The field is bound in the pool, and the row still expects MIS_UNRESOLVED.
    final_other = bct::new_field(other, "f", "I", ACC_FINAL);
    // The order of these entries matters in one respect: ldc carries a single index byte, and the
    // rows pass lo(k_long) and lo(k_string) to it. Both indices must stay below 256, or the rows
    // would name another entry.
    bct::Pool p(cb);
    k_long = p.lng(5);
    k_int = p.integer(7);
    k_string = p.string("hello");
    k_double = p.dbl(2.5);
    f_static = p.field("T", "s", "I", static_f);
    f_inst = p.field("T", "i", "J", inst_f);
    // Fields, classes and methods entered without a block stay unresolved. The two fields differ
    // in width, so f_unres (D) is followed by pop2 in its row and f_unres2 (I) by pop.
    f_unres = p.field("Q", "q", "D");
    f_unres2 = p.field("Q", "r", "I");
    f_final_other = p.field("O", "f", "I", final_other);
    c_unres = p.klass("Q");
    c_abstract = p.klass("A", abstract_cb);
    c_iface = p.klass("I", iface_cb);
    c_plain = p.klass("P", plain_cb);
    c_unready = p.klass("U", unready_cb);
    m_virtual = p.method("Q", "m", "()V");
    p.finish();
  }
};

// Builds the fixture on first use and keeps it for the life of the process, so tests can run in
// any order or alone and still share one pool. A test that changes its classes or pool changes
// them for the tests that follow.
Fixture &fx() {
  static Fixture f;
  return f;
}

// Bytecode operands are stored high byte first, so a two-byte index is written as hi, lo: 0x0102
// becomes 1, 2.
uint8_t hi(uint16_t v) { return uint8_t(v >> 8); }
uint8_t lo(uint16_t v) { return uint8_t(v); }

// One scanned method with its expected outcome. Rows are filled by position, so a row that needs a
// late field such as access or remember must spell out the ones before it, with nullptr for an
// absent setup or check.
struct Row {
  const char *name;
  Bytes code;
  int expect;             // prescan result
  // Kept apart from expect because a rejected method is not necessarily marked: a branch into an
  // instruction and an unresolved field that is not remembered both give 1 and leave the marks
  // clear.
  bool marked;            // not-inlinable marks set
  std::function<void(MethodBlock *)> setup = nullptr;
  // Called whatever the result was, so the rows that expect 1 leave it empty and do not look into
  // the summary of a stopped scan.
  std::function<void(Compile &, MethodBlock *)> check = nullptr;
  uint16_t access = ACC_PUBLIC | ACC_STATIC;
  const char *desc = "()V";
  uint16_t nlocals = 4;
  std::vector<uint16_t> remember = {};  // unresolved field entries whose names are remembered
};

// Lists the pcs in a set as text. The range is one longer than the code because the leader set
// also holds the pc just past the last instruction: for a one-byte method, pc 1 must still be
// visible.
std::string pcs(Compile &c, const uint64_t *set) {
  return bct::pcs(set, uint32_t(c.mi->mb->code_length) + 1);
}

// Each row gets a new method, so the jit_flags bits of one row cannot leak into the next. Setup
// comes before the Compile is constructed, so that handlers are already on the method by then, and
// the remembered names are entered before the scan that looks them up.
void run(const Row &r) {
  SCOPED_TRACE(r.name);
  MethodBlock *mb = bct::new_method(fx().cb, "m", r.desc, r.access, r.code, r.nlocals);
  if (r.setup) r.setup(mb);
  Compile c(mb);
  c.mis->mb = mb;
  for (uint16_t index : r.remember) c.remember_field(index);
  int result = c.prescan();
  EXPECT_EQ(result, r.expect) << bct::summary_text(c.mis, result);
  // Compares against the whole mask: a method carrying just some of the not-inlinable bits counts
  // as unmarked here.
  EXPECT_EQ((mb->jit_flags & MBJ_NOT_INLINABLE) == MBJ_NOT_INLINABLE, r.marked);
  if (r.check) r.check(c, mb);
}

const uint8_t RET = opc_return, NOP = opc_nop;

// Runs the table below row by row. In the expected sets the pcs are byte offsets into the row's
// code, and the last leader is the code length.
TEST(Prescan, EdgeCases) {
  Fixture &f = fx();
  Row rows[] = {
      {"return only", {RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         EXPECT_EQ(c.mis->n_code, 1);
         // The end leader at pc 1 starts no block, so a single return gives one block.
         EXPECT_EQ(c.mis->n_bb, 1);
         EXPECT_EQ(c.mis->n_term_link, 1);
         EXPECT_TRUE(mb->jit_flags & MBJ_LEAF);
         EXPECT_TRUE(mb->jit_flags & MBJ_TINY);
         EXPECT_TRUE(mb->jit_flags & MBJ_PLAIN_CODE);
         EXPECT_FALSE(mb->jit_flags & MBJ_NO_RETURN);
         EXPECT_STREQ(c.mis->return_signature, "V");
       }},
      {"dead code after goto",
       {opc_goto, 0, 5, opc_iconst_1, opc_pop, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         // Only the goto at 0 and the return at 5 count; iconst_1 at 3 and pop at 4 are never
         // reached.
         EXPECT_EQ(c.mis->n_code, 2);
         EXPECT_EQ(c.mis->n_bb, 2);
         // 3 is a leader because it follows the goto, 5 because it is the target and 6 because it
         // is the end. Being a leader does not imply being reached, which is why n_bb is 2 and not
         // the size of this set.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 3 5 6");
         EXPECT_EQ(pcs(c, c.mis->reached), "0 5");
         EXPECT_EQ(pcs(c, c.mis->insns), "0 5");
       }},
      {"lload with one local slot", {opc_lload_0, opc_pop2, RET}, 1, true, nullptr, nullptr,
       ACC_PUBLIC | ACC_STATIC, "()V", 1},
      {"lload index beyond the locals is not compared", {opc_lload, 7, opc_pop2, RET}, 0, false,
       nullptr, nullptr, ACC_PUBLIC | ACC_STATIC, "()V", 2},
      {"iload without locals", {opc_iload_0, opc_pop, RET}, 1, true, nullptr, nullptr,
       ACC_PUBLIC | ACC_STATIC, "()V", 0},
      {"ldc of a Long constant", {opc_ldc, lo(f.k_long), opc_pop2, RET}, 1, true},
      {"ldc2_w of a Long constant", {opc_ldc2_w, hi(f.k_long), lo(f.k_long), opc_pop2, RET}, 0,
       false},
      {"ldc2_w of an Integer", {opc_ldc2_w, hi(f.k_int), lo(f.k_int), opc_pop2, RET}, 1, true},
      {"ldc of an index beyond the pool", {opc_ldc, 200, opc_pop, RET}, 1, true},
      {"ldc of an unresolved String",
       {opc_ldc, lo(f.k_string), opc_pop, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         // The String entry is unresolved, yet the scan succeeds without any remembered name,
         // unlike the unresolved field rows further down.
         EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED_STRING);
         EXPECT_FALSE(mb->jit_flags & MBJ_LEAF);
         EXPECT_TRUE(mb->jit_flags & MBJ_PLAIN_CODE);  // ldc is not a marked instruction
       }},
      {"ldc_w is marked", {opc_ldc_w, hi(f.k_int), lo(f.k_int), opc_pop, RET}, 0, false, nullptr,
       [](Compile &, MethodBlock *mb) { EXPECT_FALSE(mb->jit_flags & MBJ_PLAIN_CODE); }},
      {"astore_0 in an instance method", {opc_aconst_null, opc_astore_0, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         // In an instance method local 0 holds the receiver, so the store sets this bit as well as
         // marking slot 0. The next row runs the same bytes in a static method, where slot 0 is an
         // ordinary argument and the bit must stay clear.
         EXPECT_TRUE(c.mis->attr & MIS_WRITES_RECEIVER);
         EXPECT_EQ(pcs(c, c.mis->arg_slots), "0");
       },
       ACC_PUBLIC, "()V"},
      {"astore_0 in a static method", {opc_aconst_null, opc_astore_0, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_FALSE(c.mis->attr & MIS_WRITES_RECEIVER); },
       ACC_PUBLIC | ACC_STATIC, "(Ljava/lang/Object;)V"},
      {"lstore and iinc mark argument slots",
       {opc_lconst_0, opc_lstore_1, opc_iinc, 3, 1, opc_iinc, 5, 1, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_EQ(pcs(c, c.mis->arg_slots), "1 3"); },
       ACC_PUBLIC | ACC_STATIC, "(IJI)V", 6},
      {"backward goto", {NOP, opc_goto, 0xff, 0xff}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         // The goto sits at pc 1 and its offset 0xffff is -1, so it jumps to 0.
         EXPECT_TRUE(c.mis->attr & MIS_LOOPS);
         EXPECT_TRUE(mb->jit_flags & MBJ_NO_RETURN);
         EXPECT_FALSE(mb->jit_flags & MBJ_PLAIN_CODE);
         // The goto at 1 does not start a block, since nothing branches to it and the nop before
         // it falls through.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 4");
       }},
      {"forward branches are not marked",
       {opc_iconst_0, opc_ifeq, 0, 4, NOP, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         EXPECT_FALSE(c.mis->attr & MIS_LOOPS);
         EXPECT_TRUE(mb->jit_flags & MBJ_PLAIN_CODE);
         // The ifeq at 1 with offset 4 goes to 5; 4 is the fall-through after the branch and 6 the
         // end.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 4 5 6");
       }},
      {"leaders after jsr, a conditional branch and goto",
       // 0 jsr 8; 3 iconst_0; 4 ifeq 10; 7 return; 8 astore_0; 9 ret 0 (2 bytes, at 9..10)
       {opc_jsr, 0, 8, opc_iconst_0, opc_ifeq, 0, 7, RET, opc_astore_0, opc_ret, 0, opc_goto,
        0xff, 0xf8},
       0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         // The jsr at 0 makes 8 (target) and 3 (return pc) leaders. The ifeq at 4 adds 4 + 7 = 11
         // and its fall-through 7, and the goto at 11 with 0xfff8 goes back to 11 - 8 = 3. The end
         // is 14.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 3 7 8 11 14");
         EXPECT_EQ(pcs(c, c.mis->reached), "0 3 7 8 11");
         EXPECT_EQ(c.mis->n_jsr, 1);
         // With a single jsr and no permission from the inliner this holds the start pc of the
         // subroutine, not a count of its instructions.
         EXPECT_EQ(c.mis->n_jsr_body, 8);
         EXPECT_EQ(c.mis->return_point, 3);
         // The return at 7 and the ret at 9 make up the two; the goto at 11 adds nothing.
         EXPECT_EQ(c.mis->n_term_link, 2);
         EXPECT_FALSE(c.mis->attr & MIS_ONE_SUBROUTINE);  // the inliner did not allow it
       }},
      {"a branch to the next instruction does not end its block",
       {opc_iconst_0, opc_ifeq, 0, 3, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         // The ifeq at 1 with offset 3 goes to 4, which is also its fall-through. Neither way
         // makes 4 a leader, so the return stays in the first block and n_bb is 1.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 5");
         EXPECT_EQ(c.mis->n_bb, 1);
       }},
      {"ends in a conditional branch", {opc_iconst_0, opc_ifeq, 0xff, 0xff}, 1, true},
      {"ends in jsr", {opc_goto, 0, 6, opc_astore_0, opc_ret, 0, opc_jsr, 0xff, 0xfd}, 1, true},
      {"falls off the end", {NOP}, 1, true},
      {"branch into an instruction",
       {opc_iconst_0, opc_ifeq, 0, 5, opc_sipush, 0, 1, opc_pop, RET}, 1, false},
      {"handler outside the code", {RET}, 1, true,
       [](MethodBlock *mb) { bct::set_handlers(mb, {{0, 1, 1, 0}}); }},
      {"unused opcode mid-block", {NOP, 0xfd, NOP, RET}, 1, true},
      {"invokedynamic mid-block", {NOP, opc_xxxunusedxxx, 0, 1, 0, 0, RET}, 1, true},
      {"unsupported wide", {opc_wide, opc_iadd, 0, 0, RET}, 1, true},
      {"wide iinc and wide ret",
       {opc_wide, opc_iinc, 0, 2, 0, 1, opc_jsr, 0, 4, RET, opc_astore_2, opc_wide, opc_ret, 0, 2},
       0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         EXPECT_EQ(c.mis->n_term_link, 2);
         // Wide iinc takes six bytes (0 to 5) and wide ret four (11 to 14). A wrong length for the
         // first would shift the jsr away from pc 6 and every later pc with it.
         EXPECT_EQ(pcs(c, c.mis->insns), "0 6 9 10 11");
         // The two int arguments take slots 0 and 1. Both the wide iinc and the astore write local
         // 2, which is past them, so the set is empty, shown as "-".
         EXPECT_EQ(pcs(c, c.mis->arg_slots), "-");
       },
       ACC_PUBLIC | ACC_STATIC, "(II)V"},
      {"unresolved field remembered",
       {opc_getstatic, hi(f.f_unres), lo(f.f_unres), opc_pop2, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         // MIS_UNRESOLVED covers more than one bit, and this form demands all of them; the rows
         // that test with a plain & are content with any one.
         EXPECT_TRUE((c.mis->attr & MIS_UNRESOLVED) == MIS_UNRESOLVED);
         EXPECT_TRUE(c.mis->attr & MIS_MAY_THROW);
         EXPECT_FALSE(mb->jit_flags & MBJ_LEAF);
       },
       ACC_PUBLIC | ACC_STATIC, "()V", 4, {f.f_unres}},
      {"unresolved field not remembered",
       {opc_getstatic, hi(f.f_unres2), lo(f.f_unres2), opc_pop, RET}, 1, false},
      {"static-ness of a resolved field does not match",
       {opc_getstatic, hi(f.f_inst), lo(f.f_inst), opc_pop2, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED); }},
      {"resolved field as declared",
       {opc_getstatic, hi(f.f_static), lo(f.f_static), opc_pop, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_FALSE(c.mis->attr & MIS_UNRESOLVED); }},
      {"store into a final field of another class",
       {opc_aconst_null, opc_iconst_1, opc_putfield, hi(f.f_final_other), lo(f.f_final_other), RET},
       0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED); }},
      {"field instruction naming a class constant",
       {opc_getstatic, hi(f.c_plain), lo(f.c_plain), opc_pop, RET}, 1, true},
      {"new of an unresolved class", {opc_new, hi(f.c_unres), lo(f.c_unres), opc_pop, RET}, 0,
       false, nullptr,
       [](Compile &c, MethodBlock *) {
         // The class cannot be looked up yet, but the allocation is still counted below and the
         // scan goes on.
         EXPECT_TRUE((c.mis->attr & MIS_UNRESOLVED) == MIS_UNRESOLVED);
         EXPECT_EQ(c.mis->n_new, 1);
       }},
      {"new of an abstract class", {opc_new, hi(f.c_abstract), lo(f.c_abstract), opc_pop, RET}, 0,
       false, nullptr, [](Compile &c, MethodBlock *) { EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED); }},
      {"new of an interface", {opc_new, hi(f.c_iface), lo(f.c_iface), opc_pop, RET}, 0, false,
       nullptr, [](Compile &c, MethodBlock *) { EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED); }},
      {"new of a class not yet linked", {opc_new, hi(f.c_unready), lo(f.c_unready), opc_pop, RET},
       0, false, nullptr,
       [](Compile &c, MethodBlock *) { EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED); }},
      {"new of a plain class", {opc_new, hi(f.c_plain), lo(f.c_plain), opc_pop, RET}, 0, false,
       nullptr,
       [](Compile &c, MethodBlock *mb) {
         // Contrast with the four `new` rows above: with a linked, concrete class none of the
         // unresolved bits may appear, though the allocation itself can still throw.
         EXPECT_EQ(c.mis->attr & MIS_UNRESOLVED, 0u);
         EXPECT_TRUE(c.mis->attr & MIS_MAY_THROW);
         EXPECT_FALSE(mb->jit_flags & MBJ_TINY);  // new costs -1
       }},
      {"checkcast of a Long constant", {opc_aconst_null, opc_checkcast, hi(f.k_long),
                                        lo(f.k_long), opc_pop, RET}, 1, true},
      {"instanceof of an unresolved class",
       {opc_aconst_null, opc_instanceof, hi(f.c_unres), lo(f.c_unres), opc_pop, RET}, 0, false,
       nullptr,
       [](Compile &c, MethodBlock *mb) {
         EXPECT_TRUE(c.mis->attr & MIS_UNRESOLVED);
         // An unresolved class under instanceof sets the unresolved bits but not the may-throw
         // bit, whereas an unresolved static field sets both.
         EXPECT_FALSE(c.mis->attr & MIS_MAY_THROW);
         EXPECT_TRUE(mb->jit_flags & MBJ_PLAIN_CODE);
       }},
      {"monitors", {opc_aconst_null, opc_monitorenter, RET}, 0, false, nullptr,
       [](Compile &c, MethodBlock *) {
         // Comparing with the same value after masking requires both bits; a test for nonzero
         // would pass with only one of them.
         EXPECT_EQ(c.mis->attr & 0x1200000u, 0x1200000u);
       }},
      {"no return", {opc_aconst_null, opc_athrow}, 0, false, nullptr,
       [](Compile &c, MethodBlock *mb) {
         // An athrow ends the method without returning, so it sets the no-return mark, yet it
         // still counts as a terminating block in n_term_link.
         EXPECT_TRUE(mb->jit_flags & MBJ_NO_RETURN);
         EXPECT_EQ(c.mis->n_term_link, 1);
         EXPECT_FALSE(mb->jit_flags & MBJ_LEAF);
       }},
      {"synchronized method is no leaf", {RET}, 0, false, nullptr,
       [](Compile &, MethodBlock *mb) { EXPECT_FALSE(mb->jit_flags & MBJ_LEAF); },
       ACC_PUBLIC | ACC_STATIC | ACC_SYNCHRONIZED},
      {"exception range ends begin blocks",
       {NOP, NOP, opc_iconst_0, opc_pop, RET, opc_pop, RET}, 0, false,
       [](MethodBlock *mb) { bct::set_handlers(mb, {{1, 3, 5, 0}}); },
       [](Compile &c, MethodBlock *mb) {
         // The protected range is 1 up to but not including 3, with its handler at 5, so both
         // range ends and the handler start blocks although no instruction branches to them.
         EXPECT_EQ(pcs(c, c.mis->leaders), "0 1 3 5 7");
         // Pc 5 follows a return and no branch targets it; it is reached through the handler table
         // alone.
         EXPECT_EQ(pcs(c, c.mis->reached), "0 1 3 5");
         EXPECT_EQ(c.mis->n_bb, 4);
         EXPECT_FALSE(mb->jit_flags & MBJ_LEAF);
       }},
  };
  for (const Row &r : rows) run(r);
}

// The class never gets a pool, and that alone makes the scan give 1 for a lone return, which
// succeeds in the first row of the table. The method must not be marked, so this result differs
// from a rejection of its code.
TEST(Prescan, NoConstantPool) {
  bct::environment();
  ClassBlock *cb = bct::new_class("NoPool");
  MethodBlock *mb = bct::new_method(cb, "m", "()V", ACC_STATIC, {RET});
  Compile c(mb);
  c.mis->mb = mb;
  EXPECT_EQ(c.prescan(), 1);
  EXPECT_EQ(mb->jit_flags & MBJ_NOT_INLINABLE, 0u);
}

// Tiny: the cost total is at most MI2P_TINY_ECODE (default 4).
TEST(Prescan, TinyAtTheLimitAndNotOneAbove) {
  Fixture &f = fx();
  (void)f;
  // Four groups cost 4 and stay tiny; five cost 5 and do not. The other three instructions of a
  // group must add nothing, or the totals would miss the limit.
  for (int extra : {0, 1}) {
    Bytes code;
    for (int i = 0; i < 4 + extra; i++) {  // iaload costs 1
      code.push_back(opc_aconst_null);
      code.push_back(opc_iconst_0);
      code.push_back(opc_iaload);
      code.push_back(opc_pop);
    }
    code.push_back(RET);
    MethodBlock *mb = bct::new_method(fx().cb, "m", "()V", ACC_STATIC, code);
    Compile c(mb);
    c.mis->mb = mb;
    // The counts above are built around a limit of 4, so the test stops here if the setting
    // differs instead of reporting a misleading flag.
    ASSERT_EQ(micntr_info[MI2P_TINY_ECODE], 4);
    ASSERT_EQ(c.prescan(), 0);
    EXPECT_EQ((mb->jit_flags & MBJ_TINY) != 0, extra == 0) << extra;
  }
}

// jsr bookkeeping: a first subroutine entered by astore with the inliner's permission, then a
// second jsr that ends single-subroutine mode.
TEST(Prescan, SubroutineCounts) {
  fx();
  // 0 jsr 9; 3 jsr 6 (to 9); 6 return; 7 nop nop; 9 astore_1; 10 ret 1
  Bytes code = {opc_jsr, 0, 9, opc_jsr, 0, 6, RET, NOP, NOP, opc_astore_1, opc_ret, 1};
  // The same bytes are scanned with and without the inliner's permission, since only n_jsr_body is
  // expected to differ between the two.
  for (bool allow : {false, true}) {
    MethodBlock *mb = bct::new_method(fx().cb, "m", "()V", ACC_STATIC, code);
    Compile c(mb);
    c.mis->mb = mb;
    // The permission is an input to the scan, so it has to be in attr before prescan runs.
    if (allow) c.mis->attr |= MIS_ALLOW_SUBROUTINE;
    ASSERT_EQ(c.prescan(), 0);
    EXPECT_EQ(c.mis->n_jsr, 2);
    // First jsr: the subroutine's start (9), or with the single-subroutine bit set and then
    // cleared by the second jsr: restart at 1, then + 1.
    EXPECT_EQ(c.mis->n_jsr_body, allow ? 2 : 10) << allow;
    EXPECT_FALSE(c.mis->attr & MIS_ONE_SUBROUTINE);
    // The return pc of the first jsr (0 + 3) is kept; the second one at 3 would have given 6.
    EXPECT_EQ(c.mis->return_point, 3);
  }
  // With one jsr, to pc 4, and the permission given, nothing ends single-subroutine mode: the bit
  // survives the scan and n_jsr_body stays at the subroutine's start, 4.
  Bytes one = {opc_jsr, 0, 4, RET, opc_astore_1, opc_ret, 1};
  MethodBlock *mb = bct::new_method(fx().cb, "m", "()V", ACC_STATIC, one);
  Compile c(mb);
  c.mis->mb = mb;
  c.mis->attr |= MIS_ALLOW_SUBROUTINE;
  ASSERT_EQ(c.prescan(), 0);
  EXPECT_TRUE(c.mis->attr & MIS_ONE_SUBROUTINE);
  EXPECT_EQ(c.mis->n_jsr_body, 4);
}

// Switches: every target begins a block; a backward case marks a loop.
TEST(Prescan, SwitchTargets) {
  fx();
  // 0 iconst_0; 1 lookupswitch (pad to 4) default +23, 1 pair: key 5 -> -1; 24 return
  Bytes code = {opc_iconst_0, opc_lookupswitch, 0, 0, 0, 0, 0, 23, 0, 0, 0, 1,
                0, 0, 0, 5, 0xff, 0xff, 0xff, 0xff, NOP, NOP, NOP, NOP, RET};
  MethodBlock *mb = bct::new_method(fx().cb, "m", "()V", ACC_STATIC, code);
  Compile c(mb);
  c.mis->mb = mb;
  ASSERT_EQ(c.prescan(), 0) << bct::summary_text(c.mis, 1);
  // 20 is a leader because it follows the switch, and 25 is the end. The four nops from 20 to 23
  // are not reached, so n_code below is 3.
  EXPECT_EQ(pcs(c, c.mis->leaders), "0 20 24 25");
  EXPECT_TRUE(c.mis->attr & MIS_LOOPS);
  EXPECT_EQ(c.mis->n_code, 3);
}

// Rewritten forms read their operands as the host writes them.
TEST(Prescan, RewrittenForms) {
  bct::environment();
  // This test has a class and pool of its own, small enough for the uint8_t casts of the indices
  // in the rows to lose nothing.
  ClassBlock *cb = bct::new_class("Q");
  FieldBlock *fb = bct::new_field(cb, "x", "I");
  MethodBlock *callee = bct::new_method(cb, "f", "()V", ACC_PUBLIC, {RET});
  bct::Pool p(cb);
  uint16_t fi = p.field("Q", "x", "I", fb);
  uint16_t mi = p.method("Q", "f", "()V", callee);
  p.finish();
  // For a row that expects 0, attr is the complete set of bits, not a subset. Rows that expect 1
  // put 0 in attr and invokes just to fill the places. The two invokeignored_quick rows differ
  // only in the last operand byte, and that byte decides whether the instruction may throw.
  struct { const char *name; Bytes code; int expect; bool marked; uint32_t attr; int invokes; } rows[] = {
      {"getfield_quick names its entry by the second byte",
       {opc_aload_0, opc_getfield_quick, 0, uint8_t(fi), opc_pop, RET}, 0, false, MIS_MAY_THROW, 0},
      {"getfield_quick beyond the pool", {opc_aload_0, opc_getfield_quick, 0, 250, opc_pop, RET},
       1, true, 0, 0},
      {"invokevirtual_quick", {opc_aload_0, opc_invokevirtual_quick, 0, uint8_t(mi), RET}, 0, false,
       MIS_MAY_THROW | MIS_VIRTUAL_SITES, 1},
      {"invokenonvirtual_quick", {opc_aload_0, opc_invokenonvirtual_quick, 0, uint8_t(mi), RET}, 0,
       false, MIS_MAY_THROW, 1},
      {"invokeignored_quick checking null", {opc_aload_0, opc_invokeignored_quick, 1, 1, RET}, 0,
       false, MIS_MAY_THROW, 0},
      {"invokeignored_quick", {opc_aload_0, opc_invokeignored_quick, 1, 0, RET}, 0, false, 0, 0},
      {"nonnull_quick", {opc_aload_0, opc_nonnull_quick, RET}, 0, false, MIS_MAY_THROW, 0},
      {"ifeq_quick backward", {NOP, opc_iconst_0, opc_ifeq_quick, 0xff, 0xfe, RET}, 0, false,
       MIS_LOOPS, 0},
      {"hardware is one byte", {opc_hardware, opc_pop, RET}, 0, false, 0, 0},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.name);
    MethodBlock *mb = bct::new_method(cb, "m", "()V", ACC_PUBLIC, r.code);
    Compile c(mb);
    c.mis->mb = mb;
    EXPECT_EQ(c.prescan(), r.expect) << bct::summary_text(c.mis, -1);
    // Any one of the mask's bits counts as marked here, a wider test than the full-mask comparison
    // in run.
    EXPECT_EQ((mb->jit_flags & MBJ_NOT_INLINABLE) != 0, r.marked);
    if (r.expect == 0) {
      // Exact equality also catches bits that should not be there, such as MIS_VIRTUAL_SITES on
      // the nonvirtual call.
      EXPECT_EQ(c.mis->attr, r.attr);
      EXPECT_EQ(c.mis->n_invoke, r.invokes);
      if (r.invokes) {
        // An assertion that stops the test, because the next line reads through the pointer.
        ASSERT_NE(c.mis->callee, nullptr);
        EXPECT_TRUE(c.mis->callee->flags2 & MIL2_QUICK);
      }
    }
  }
}

// The registration hook sees every call in bytecode order, with the next-is-return flag for the
// method being compiled.
TEST(Prescan, CallSitesInBytecodeOrder) {
  bct::environment();
  ClassBlock *cb = bct::new_class("S");
  MethodBlock *a = bct::new_method(cb, "a", "()V", ACC_PUBLIC | ACC_STATIC, {RET});
  MethodBlock *b = bct::new_method(cb, "b", "()Ljava/lang/String;", ACC_PUBLIC | ACC_STATIC, {RET});
  bct::Pool p(cb);
  uint16_t ma = p.method("S", "a", "()V", a), mbb = p.method("S", "b", "()Ljava/lang/String;", b);
  // Entered without a method block, so this call stays unresolved; its name is remembered before
  // the scan, as the field row does with f_unres.
  uint16_t mu = p.method("S", "u", "()I");
  p.finish();
  // The calls sit at 0, 3 and 7. Only the last is directly followed by a return, the areturn at
  // 10; a pop at 6 comes after the second.
  Bytes code = {opc_invokestatic, 0, uint8_t(ma), opc_invokestatic, 0, uint8_t(mu), opc_pop,
                opc_invokestatic, 0, uint8_t(mbb), opc_areturn};
  MethodBlock *mb = bct::new_method(cb, "m", "()Ljava/lang/String;", ACC_PUBLIC | ACC_STATIC, code);
  Compile c(mb);
  c.mis->mb = mb;
  c.remember_method(mu);
  ASSERT_EQ(c.prescan(), 0);
  EXPECT_EQ(c.mis->n_invoke, 3);
  EXPECT_TRUE((c.mis->attr & MIS_UNRESOLVED) == MIS_UNRESOLVED);
  // Compares the whole summary at once, so a change to any count, set or call-site flag shows up
  // here. Calls do not end blocks: 0 and the end 11 are the only leaders.
  EXPECT_EQ(bct::summary_text(c.mis, 0),
            "S.m()Ljava/lang/String;\n"
            "  result 0\n"
            "  n_code 5 n_bb 1 n_new 0 n_invoke 3 n_term_link 1 n_jsr 0 n_jsr_body 0 "
            "return_point -1\n"
            "  attr 0x230000 jit_flags 0x0\n"
            "  leaders 0 11\n"
            "  reached 0\n"
            "  insns 0 3 6 7 10\n"
            "  arg_slots -\n"
            // Tiny callees (one byte of code; the class-load recognition did not run here) that
            // pass the restrictions: inlinable marks 0x3000 and restrictions evaluated.
            "  call pc 0 kind 1 flags 0x13501 flags2 0x8002400 explanation 0 -> S.a()V\n"
            "  call pc 3 kind 1 flags 0x401 flags2 0x0 explanation 36 unresolved ()I\n"
            "  call pc 7 kind 1 flags 0x40013501 flags2 0x8082400 explanation 0 -> "
            "S.b()Ljava/lang/String;\n");
}

}  // namespace

namespace {

// Calls the two setters directly, without a scan. They copy the pool slot at the given index into
// the attribute's ref, with index 0 of the class setter standing for java/lang/String.
TEST(Prescan, ResolvedBlocksIntoCodeAttributes) {
  bct::environment();
  ClassBlock *string_cb = bct::new_class("java/lang/String");
  static void *string_var = string_cb;
  // The global is shared with other tests, so the old value is put back at the end. Only EXPECT
  // checks are used in between, because a failing ASSERT would leave the test before the restore.
  void **saved = vamo_classJavaLangString;
  vamo_classJavaLangString = &string_var;
  uint64_t cp[4] = {0, 0x1000, 0x2000, 0x3001};
  cattr ca{};
  set_resolved_fbinfo(nullptr, &ca, cp, 1);
  EXPECT_EQ(ca.ref, 0x1000u);
  set_resolved_cbinfo(nullptr, &ca, cp, 2);
  EXPECT_EQ(ca.ref, 0x2000u);
  // cp[0] is 0 here, so getting string_cb shows that the class comes through the global and not
  // from the pool slot.
  set_resolved_cbinfo(nullptr, &ca, cp, 0);
  EXPECT_EQ(ca.ref, reinterpret_cast<uint64_t>(string_cb));
  // An attribute marked unresolved keeps its ref field.
  ca.word0 = CA_UNRESOLVED;
  // A value that neither call could produce: index 1 would give 0x1000 and index 0 the String
  // class, so finding 7 afterwards proves that both left the field alone.
  ca.ref = 7;
  set_resolved_fbinfo(nullptr, &ca, cp, 1);
  set_resolved_cbinfo(nullptr, &ca, cp, 0);
  EXPECT_EQ(ca.ref, 7u);
  vamo_classJavaLangString = saved;
}

}  // namespace
