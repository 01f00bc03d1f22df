// The dispatch of quadruples to their emitters. This test links the block walk without the
// arithmetic, array and long emitters and with recording versions of them and of the emitters
// other parts build: each records its name and arguments, so that every opcode is seen to reach
// its emitter with its operand records (kind, value, machine register), its sub-operation and its
// record-form flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/arith_emitters.h"
#include "codegen/array_emitters.h"
#include "codegen/dispatch_targets.h"
#include "codegen/long_ops.h"
#include "emit_fixture.h"
#include "host/startup.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

// The log that the recording emitters share. It grows in call order, and dispatch_of empties it
// before each compilation, so its contents describe the latest compilation made through that
// helper.
std::vector<std::string> seen;

// Renders one operand record for comparison. The text overloads must stay above record: int and
// uint32_t have no associated namespace, so the template finds only the overloads already declared
// where it is defined. A missing operand gives "null", while an operand present with kind EOP_NONE
// gives "-", so the two cases stay distinguishable.
std::string text(const EmitOperandT *o) {
  if (!o) return "null";
  switch (o->kind) {
    case EOP_NONE: return "-";
    // The number before the @ comes from the operand record and the one after it from its slot.
    // For a long operand they follow different rules: in the expectations below, l:r0 prints as
    // L1@3, its value one above the register number, while the slot still gives machine register
    // 3. A register operand without a slot prints -1 instead of dereferencing null.
    case EOP_REG: return "L" + std::to_string(o->value) + "@" + std::to_string(o->slot ? o->slot->flag1 : -1);
    case EOP_MACHREG: return "R" + std::to_string(o->value);
    case EOP_CONST: return "C" + std::to_string(o->value);
    // Kinds not listed above print as their bare kind character, without a value. An expectation
    // containing one could not tell two such operands apart.
    default: return std::string(1, o->kind);
  }
}
std::string text(int v) { return std::to_string(v); }
// A separate overload keeps unsigned arguments from converting to int, which would print values of
// 0x80000000 and above as negative numbers.
std::string text(uint32_t v) { return std::to_string(v); }
// A class pointer differs from run to run, so a fixed word stands for it. The record shows that a
// class argument was passed, not which class.
std::string text(ClassBlock *) { return "cls"; }

// Appends one entry such as "emit_op1_II(24,L0@3,L1@4,0)" to seen. Arguments are turned into text
// at once, so the entry does not depend on operand records that may be reused or freed later.
template <class... A>
void record(EmitContextT *ctx, const char *name, A... args) {
  // Calls made in a pass other than sizing leave no entry, so an emitter that runs once for sizing
  // and again for emission is listed once.
  if (ctx->pass != EMIT_PASS_SIZING) return;
  std::string s = name;
  s += "(";
  // The fold below uses the comma operator, which evaluates the arguments from left to right. The
  // flag is true only for the first of them, so commas fall between arguments and never before the
  // first.
  bool first = true;
  ((s += (first ? "" : ","), s += text(args), first = false), ...);
  s += ")";
  seen.push_back(s);
}

}  // namespace

// Defines one recording emitter with the context as its first parameter. The remaining parameter
// types must match the emitter's declared signature exactly: a different list would define an
// overload, and the dispatch would still refer to the undefined one.
#define RECORD(ret, name, ...) \
  ret name(EmitContextT *ctx, __VA_ARGS__)
// This has to be a macro because __func__ must expand inside the emitter itself, which makes the
// recorded name always the name of the function called. It relies on the parameter named ctx from
// RECORD. Parameters left unnamed in the definitions, such as the cattr pointers, are the ones
// kept out of the record.
#define ARGS(...) record(ctx, __func__, __VA_ARGS__)

// The emitters of this part.
RECORD(void, emit_move_II, EmitOperandT *d, EmitOperandT *s, int rc) { ARGS(d, s, rc); }
// The unary operation writes words when a test asks: the record form of its destination (or.),
// then, in mode 2, one more word.
int op1_words = 0;
// Unlike the plain recorders, this one can also write machine words, because the compare elision
// looks at what the producer really left in the code. The recording is limited to the sizing pass
// but the words are not, so every pass produces the same number of them.
RECORD(void, emit_op1_II, int op, EmitOperandT *d, EmitOperandT *s, int rc) {
  ARGS(op, d, s, rc);
  if (!op1_words) return;
  // Source and destination are the same register, so the value is unchanged and only CR field 0 is
  // set. For the destination L2@5 the word is or. 5,5,5. The destination must have a slot whenever
  // op1_words is not zero.
  emit_move_gr_gr_RC(ctx, d->slot->flag1, d->slot->flag1, 1);
  // The nop makes the or. the second-to-last word, although CR field 0 still holds the right
  // result. This separates "set somewhere" from "set by the last word".
  if (op1_words == 2) emit_nop(ctx, 1);
}
RECORD(void, emit_op2_III, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, cattr *, int rc) { ARGS(op, d, a, b, rc); }
RECORD(void, emit_op2_EEE, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, cattr *, int rc) { ARGS(op, d, a, b, rc); }
RECORD(void, emit_op2_AAA, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, cattr *, int rc) { ARGS(op, d, a, b, rc); }
RECORD(void, emit_cmpcr_II, uint32_t c, int f, EmitOperandT *a, EmitOperandT *b) { ARGS(c, f, a, b); }
RECORD(void, emit_cmove_cr_III, uint32_t c, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, EmitOperandT *x, EmitOperandT *y, cattr *) { ARGS(c, d, a, b, x, y); }
RECORD(void, emit_move_FF, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_move_DD, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_op1_FF, int op, EmitOperandT *d, EmitOperandT *s) { ARGS(op, d, s); }
RECORD(void, emit_op1_DD, int op, EmitOperandT *d, EmitOperandT *s) { ARGS(op, d, s); }
RECORD(void, emit_op2_FFF, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, cattr *) { ARGS(op, d, a, b); }
RECORD(void, emit_op2_DDD, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, cattr *) { ARGS(op, d, a, b); }
RECORD(void, emit_fcmpu_IFF, int k, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b) { ARGS(k, d, a, b); }
RECORD(void, emit_fcmpu_IDD, int k, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b) { ARGS(k, d, a, b); }
RECORD(void, emit_fcmpu_cr_FF, uint32_t c, int f, EmitOperandT *a, EmitOperandT *b) { ARGS(c, f, a, b); }
RECORD(void, emit_fcmpu_cr_DD, uint32_t c, int f, EmitOperandT *a, EmitOperandT *b) { ARGS(c, f, a, b); }
RECORD(void, emit_I2L, EmitOperandT *d, EmitOperandT *s, int rc) { ARGS(d, s, rc); }
RECORD(void, emit_L2I, EmitOperandT *d, EmitOperandT *s, int rc) { ARGS(d, s, rc); }
RECORD(void, emit_I2F, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_I2D, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_L2F, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_L2D, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_F2I, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_D2I, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_F2L, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_D2L, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_F2D, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_D2F, EmitOperandT *d, EmitOperandT *s) { ARGS(d, s); }
RECORD(void, emit_iaload, int c, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o, int u) { ARGS(c, d, b, o, u); }
RECORD(void, emit_iastore, int c, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, int u) { ARGS(c, b, o, v, u); }
RECORD(void, emit_bastore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v) { ARGS(b, o, v); }
RECORD(void, emit_aaload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o, int u) { ARGS(d, b, o, u); }
RECORD(void, emit_aastore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, int u) { ARGS(b, o, v, u); }
RECORD(void, emit_faload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o, int u) { ARGS(d, b, o, u); }
RECORD(void, emit_fastore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, int u) { ARGS(b, o, v, u); }
RECORD(void, emit_daload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o, int u) { ARGS(d, b, o, u); }
RECORD(void, emit_dastore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, int u) { ARGS(b, o, v, u); }
RECORD(void, emit_eaload, int k, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o, int u) { ARGS(k, d, b, o, u); }
RECORD(void, emit_eastore, int k, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, int u) { ARGS(k, b, o, v, u); }
RECORD(void, emit_wb_for_aastore, EmitOperandT *b) { ARGS(b); }
RECORD(void, emit_classtypecheck, EmitOperandT *a, EmitOperandT *v, cattr *) { ARGS(a, v); }
RECORD(void, emit_arraylength, EmitOperandT *d, EmitOperandT *a) { ARGS(d, a); }
RECORD(void, emit_eaddr, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b) { ARGS(op, d, a, b); }
RECORD(void, emit_baseload, EmitOperandT *d, EmitOperandT *s, EmitOperandT *o, cattr *) { ARGS(d, s, o); }
RECORD(void, emitQ_explicit_nullpointer_check, EmitOperandT *o) { ARGS(o); }
RECORD(void, emit_sizecheck, EmitOperandT *o, EmitOperandT *l) { ARGS(o, l); }
RECORD(void, emit_sizecheck_range, EmitOperandT *o, EmitOperandT *l, cattr *) { ARGS(o, l); }
RECORD(void, emit_amemload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o) { ARGS(d, b, o); }
RECORD(void, emit_smemload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o) { ARGS(d, b, o); }
RECORD(void, emit_imemload, int c, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o) { ARGS(c, d, b, o); }
RECORD(void, emit_fmemload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o) { ARGS(d, b, o); }
RECORD(void, emit_dmemload, EmitOperandT *d, EmitOperandT *b, EmitOperandT *o) { ARGS(d, b, o); }
RECORD(void, emit_amemstore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v, EmitOperandT *w) { ARGS(b, o, v, w); }
RECORD(void, emit_imemstore, int c, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v) { ARGS(c, b, o, v); }
RECORD(void, emit_fmemstore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v) { ARGS(b, o, v); }
RECORD(void, emit_dmemstore, EmitOperandT *b, EmitOperandT *o, EmitOperandT *v) { ARGS(b, o, v); }
// The long emitters.
RECORD(void, emit_move_LL, EmitOperandT *d, EmitOperandT *s, int rc) { ARGS(d, s, rc); }
RECORD(void, emit_op1_LL, int op, EmitOperandT *d, EmitOperandT *s) { ARGS(op, d, s); }
// Both LOP2 and LOP15 arrive here. The second source is not always a long: the LOP15 case passes
// i:r2, which prints as L2@5, where a long in the same register would print as L3@5.
RECORD(void, emit_op2_LLL, int op, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b, int rc) { ARGS(op, d, a, b, rc); }
RECORD(void, emit_cmp_ILL, EmitOperandT *d, EmitOperandT *a, EmitOperandT *b) { ARGS(d, a, b); }
RECORD(void, emit_cmp_LL, uint32_t c, int f, EmitOperandT *a, EmitOperandT *b) { ARGS(c, f, a, b); }
// The emitters of other parts (their stand-ins give way to these).
RECORD(int, emit_invoke, cattr *, int r, void *) { ARGS(r); return 0; }
// Only the destination and the record-form flag are recorded. The second operand is unnamed, so no
// expectation says anything about it.
RECORD(void, emit_return_register, cattr *, EmitOperandT *d, EmitOperandT *, int rc) { ARGS(d, rc); }
RECORD(void, emit_igetfield, int cp, EmitOperandT *d, EmitOperandT *o, cattr *) { ARGS(cp, d, o); }
RECORD(void, emit_agetfield, int cp, EmitOperandT *d, EmitOperandT *o, cattr *) { ARGS(cp, d, o); }
RECORD(void, emit_fgetfield, int cp, EmitOperandT *d, EmitOperandT *o, cattr *) { ARGS(cp, d, o); }
RECORD(void, emit_dgetfield, int cp, EmitOperandT *d, EmitOperandT *o, cattr *) { ARGS(cp, d, o); }
RECORD(void, emit_iputfield, int cp, EmitOperandT *o, EmitOperandT *v, cattr *) { ARGS(cp, o, v); }
RECORD(void, emit_aputfield, int cp, EmitOperandT *o, EmitOperandT *v, cattr *) { ARGS(cp, o, v); }
RECORD(void, emit_fputfield, int cp, EmitOperandT *o, EmitOperandT *v, cattr *) { ARGS(cp, o, v); }
RECORD(void, emit_dputfield, int cp, EmitOperandT *o, EmitOperandT *v, cattr *) { ARGS(cp, o, v); }
RECORD(void, emit_igetstatic, int cp, EmitOperandT *d, cattr *) { ARGS(cp, d); }
RECORD(void, emit_agetstatic, int cp, EmitOperandT *d, cattr *) { ARGS(cp, d); }
RECORD(void, emit_fgetstatic, int cp, EmitOperandT *d, cattr *) { ARGS(cp, d); }
RECORD(void, emit_dgetstatic, int cp, EmitOperandT *d, cattr *) { ARGS(cp, d); }
RECORD(void, emit_iputstatic, int cp, EmitOperandT *v, cattr *) { ARGS(cp, v); }
RECORD(void, emit_aputstatic, int cp, EmitOperandT *v, cattr *) { ARGS(cp, v); }
RECORD(void, emit_fputstatic, int cp, EmitOperandT *v, cattr *) { ARGS(cp, v); }
RECORD(void, emit_dputstatic, int cp, EmitOperandT *v, cattr *) { ARGS(cp, v); }
// The record is "emit_execute_static_initializer(cls)" for whatever class the quadruple names.
RECORD(void, emit_execute_static_initializer, ClassBlock *c) { ARGS(c); }
RECORD(void, emit_methodblockload, EmitOperandT *d, EmitOperandT *t, EmitOperandT *i) { ARGS(d, t, i); }
RECORD(void, emit_methodtableload, EmitOperandT *d, EmitOperandT *o) { ARGS(d, o); }
RECORD(void, emit_methodblockcheck, EmitOperandT *m, int t, int b, int n, cattr *) { ARGS(m, t, b, n); }
RECORD(void, emit_mtaddresscheck, EmitOperandT *m, int t, int b, int n, cattr *) { ARGS(m, t, b, n); }
RECORD(void, emitQ_cha_patch, EmitOperandT *o, int t, int b, int n, cattr *) { ARGS(o, t, b, n); }
// The hierarchy guards' file is not linked (the test records its emitter): its list steps.
void init_emit_cha_patch(EmitContextT *) {}
// These two record nothing, so the CHA_PATCH case is seen through emitQ_cha_patch alone.
void emit_cha_patch(EmitContextT *) {}
// No recordable argument remains here, and ARGS needs at least one because an empty list would
// leave a trailing comma in the call to record. The literal 0 fills that place, so the MEMCOPY
// case expects "(0)" and does not check its five operands.
RECORD(int, emit_inlined_System_arraycopy, cattr *) { ARGS(0); return 0; }
RECORD(int, emit_lookupswitch, EmitOperandT *k, int n, cattr *) { ARGS(k, n); return 0; }
RECORD(void, emit_ldctable, int t, EmitOperandT *d, EmitOperandT *i, cattr *) { ARGS(t, d, i); }
RECORD(void, emit_new, EmitOperandT *d, cattr *) { ARGS(d); }
RECORD(void, emit_newarray, EmitOperandT *d, EmitOperandT *l, cattr *) { ARGS(d, l); }
RECORD(void, emit_anewarray, EmitOperandT *d, EmitOperandT *l, cattr *) { ARGS(d, l); }
// Only the destination is visible as an operand. The dimension registers of the quadruple, i:r1
// and i:r2 in the table, do not appear in the record.
RECORD(void, emit_multianewarray, EmitOperandT *d, cattr *) { ARGS(d); }
RECORD(void, emit_checkcast, int cp, EmitOperandT *o, cattr *) { ARGS(cp, o); }
RECORD(void, emit_instanceof, int cp, EmitOperandT *d, EmitOperandT *o, cattr *) { ARGS(cp, d, o); }
// The 64-bit argument is left unnamed, so the expectation depends only on the destination and on
// the constant-pool index, 11 in the table.
RECORD(void, emit_sconst, EmitOperandT *d, uint64_t, int cp, cattr *) { ARGS(d, cp); }
RECORD(void, emit_monitor, int dir, EmitOperandT *o, int32_t t) { ARGS(dir, o, t); }
RECORD(void, emit_syncenter, cattr *, int32_t t) { ARGS(t); }
RECORD(void, emit_syncexit, cattr *, int32_t t) { ARGS(t); }
// Records nothing, so that the block walk's closing work cannot add an entry to the expected
// lists.
void emit_finalMonitorPaths(EmitContextT *, void *) {}
// The run-time call forms the site resolver names: no site is resolved here.
int emit_invokestatic_quick_rt(EmitContextT *, MethodBlock *, uint64_t, uint64_t) {
  // ADD_FAILURE marks the running test as failed but lets it go on, so an unexpected call to one
  // of these six functions is reported while the compilation still gets a return value of 0.
  ADD_FAILURE();
  return 0;
}
int emit_invokenonvirtual_quick_rt(EmitContextT *, MethodBlock *, uint64_t, uint64_t) {
  ADD_FAILURE();
  return 0;
}
int emit_invokesuper_quick_rt(EmitContextT *, MethodBlock *, uint64_t, uint64_t) {
  ADD_FAILURE();
  return 0;
}
int emit_invokevirtual_quick_rt(EmitContextT *, MethodBlock *, int, int, uint64_t, int, void *) {
  ADD_FAILURE();
  return 0;
}
int emit_invokevirtualobject_quick_rt(EmitContextT *, MethodBlock *, int, int, uint64_t, int, void *) {
  ADD_FAILURE();
  return 0;
}
int emit_invokeinterface_quick_rt(EmitContextT *, int, MethodBlock *, ClassBlock *, void *) {
  ADD_FAILURE();
  return 0;
}

namespace {

// A method of one block: the quadruple, then a void return.
const char *kRegs = "alloc 0=r3 1=r4 2=r5 3=f1 4=f2 5=f3 6=r6 7=r7\n";

// Compiles a method whose block B1 holds the given quadruple and the closing OTHERS/1, and returns
// what was recorded. The quadruple is B1.0, the name the opflag lines in extra use. Several
// quadruples can be passed in one string if each further one starts after a newline and two
// spaces. The closing return writes its word without a recorded emitter, so it adds nothing to the
// list. With kRegs, r0 sits in general register 3 and prints as L0@3, and r3 sits in floating
// register 1 and prints as L3@1.
std::vector<std::string> dispatch_of(const std::string &quad, const std::string &extra = "") {
  std::string t = "method Test.m()V static\nB1: return\n  " + quad + "\n  OTHERS/1\n" + kRegs + extra;
  EmitFixture f = fixture_build(t);
  // Must come before the compilation, or the entries of the previous call would be returned as
  // well.
  seen.clear();
  Compiled c = compile_fixture(f);
  // The fixture can go before the result is returned because seen holds finished strings and no
  // pointers into the fixture.
  fixture_free(f);
  return seen;
}

// One row of the dispatch table. The rows are aggregates, so a row without fixture lines of its
// own may omit the last member.
struct Case {
  // The quadruple in the fixture's text form: opcode, sub-operation, destination or "-", then the
  // sources, with brackets around a longer operand list.
  const char *quad;
  const char *want;  // the records, ';'-separated
  // Fixture lines placed after the register allocation, each ending in a newline, such as "opflag
  // B1.0.dst 0x04" to ask for the record form.
  const char *extra = "";
};

// Joins the records so that one string comparison checks names, arguments, count and order
// together. Two entries give "x(1);y(2)", and no entries give an empty string. Testing s for
// emptiness is enough to place the separator because every record starts with a name.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &x : v) s += (s.empty() ? "" : ";") + x;
  return s;
}

// Several opcodes share an emitter, so the wanted name often differs from the opcode's: LALOAD
// goes to emit_aaload, LGETFIELD to emit_igetfield, ACMP1 to emit_cmp_LL and TARGETTYPELOAD to
// emit_smemload. The indexed forms ending in U differ from the plain ones in the last argument,
// which is 1 instead of 0. Each invocation yields two records, the call and then its result, and
// the void form still reaches emit_return_register, with "-" as its destination.
TEST(Dispatch, EveryFamilyReachesItsEmitter) {
  // The least obvious rows are the ICMP2 ones with a constant first. The constant has to become
  // the second operand, so the operands are exchanged and the condition is mirrored with them:
  // sub-operation 4 on (5, r0) is recorded as 6 on (L0@3,C5). With w0=0x80000000 the operands are
  // exchanged in the same way but the condition stays 4. The two IOP2 rows with an opflag line
  // differ only in the bit, and show that 0x04 sets the record-form argument while 0x02 does not.
  const Case cases[] = {
      // Moves.
      {"ILOAD i:r0 i:r1", "emit_move_II(L0@3,L1@4,0)"},
      {"ICONST i:r0 i:#7", "emit_move_II(L0@3,C7,0)"},
      {"ISTORE i:r0 i:#-3", "emit_move_II(L0@3,C-3,0)"},
      {"ALOAD a:r0 a:r1", "emit_move_II(L0@3,L1@4,0)"},
      {"AMOVE w:r0 w:r1", "emit_move_II(L0@3,L1@4,0)"},
      {"IARGCOPY i:r0 i:r1", "emit_move_II(L0@3,L1@4,0)"},
      {"LLOAD l:r0 l:r1", "emit_move_LL(L1@3,L2@4,0)"},
      {"LMOVE l:r0 l:r6", "emit_move_LL(L1@3,L7@6,0)"},
      {"FLOAD f:r3 f:r4", "emit_move_FF(L3@1,L4@2)"},
      {"FMOVE f:r3 f:r5", "emit_move_FF(L3@1,L5@3)"},
      {"DLOAD d:r3 d:r4", "emit_move_DD(L3@1,L4@2)"},
      // Arithmetic: the record-form flag comes from the destination's 0x04.
      {"IOP2 sub=3 i:r0 i:r1 i:r2", "emit_op2_III(3,L0@3,L1@4,L2@5,0)"},
      {"IOP2 sub=1 i:r0 i:r1 i:r2", "emit_op2_III(1,L0@3,L1@4,L2@5,1)", "opflag B1.0.dst 0x04\n"},
      {"IOP2 sub=1 i:r0 i:r1 i:r2", "emit_op2_III(1,L0@3,L1@4,L2@5,0)", "opflag B1.0.dst 0x02\n"},
      {"IOP2 sub=2 i:r0 i:#5 i:r1", "emit_op2_III(2,L0@3,C5,L1@4,0)"},
      {"IOP1 sub=24 i:r0 i:r1", "emit_op1_II(24,L0@3,L1@4,0)"},
      {"LOP2 sub=1 l:r0 l:r1 l:r6", "emit_op2_LLL(1,L1@3,L2@4,L7@6,0)"},
      {"LOP15 sub=14 l:r0 l:r1 i:r2", "emit_op2_LLL(14,L1@3,L2@4,L2@5,0)"},
      {"LOP1 sub=24 l:r0 l:r1", "emit_op1_LL(24,L1@3,L2@4)"},
      {"EOP2 sub=1 e:r0 e:r1 i:r2", "emit_op2_EEE(1,L0@3,L1@4,L2@5,0)"},
      {"SOP2 sub=4 w:r0 w:r1 i:#2", "emit_op2_AAA(4,L0@3,L1@4,C2,1)", "opflag B1.0.dst 0x04\n"},
      {"SOP2 sub=1 w:r0 w:form7(1) i:#8", "emit_op2_AAA(1,L0@3,R1,C8,0)"},
      {"FOP2 sub=3 f:r3 f:r4 f:r5", "emit_op2_FFF(3,L3@1,L4@2,L5@3)"},
      {"FOP1 sub=24 f:r3 f:r4", "emit_op1_FF(24,L3@1,L4@2)"},
      {"DOP2 sub=12 d:r3 d:r4 d:r5", "emit_op2_DDD(12,L3@1,L4@2,L5@3)"},
      {"DOP1 sub=25 d:r3 d:r4", "emit_op1_DD(25,L3@1,L4@2)"},
      // Compares.
      {"FCMP2 sub=1 i:r0 f:r3 f:r4", "emit_fcmpu_IFF(1,L0@3,L3@1,L4@2)"},
      {"DCMP2 sub=0 i:r0 d:r3 d:r4", "emit_fcmpu_IDD(0,L0@3,L3@1,L4@2)"},
      {"LCMP2 i:r0 l:r1 l:r6", "emit_cmp_ILL(L0@3,L2@4,L7@6)"},
      {"ICMP1 sub=2 - i:r0 ->B1", "emit_cmpcr_II(2,7,L0@3,C0)"},
      {"ACMP1 sub=3 - a:r0 ->B1", "emit_cmp_LL(3,7,L0@3,C0)"},
      {"ICMP2 sub=4 - i:r0 i:r1 ->B1", "emit_cmpcr_II(4,7,L0@3,L1@4)"},
      {"ICMP2 sub=4 - i:#5 i:r0 ->B1", "emit_cmpcr_II(6,7,L0@3,C5)"},
      {"ICMP2 sub=4 - i:#5 i:r0 ->B1 w0=0x80000000", "emit_cmpcr_II(4,7,L0@3,C5)"},
      {"ACMP2 sub=2 - a:r0 a:r1 ->B1", "emit_cmp_LL(2,7,L0@3,L1@4)"},
      {"SCMP2 sub=3 - w:r0 w:r1 ->B1", "emit_cmp_LL(3,7,L0@3,L1@4)"},
      {"LCMP2_JMP sub=5 - l:r0 l:r6 ->B1", "emit_cmp_LL(5,7,L1@3,L7@6)"},
      // The compare takes the NaN variant (second sub-operation halfword), not the condition.
      {"FCMP2_JMP sub=7,6 - f:r3 f:r4 ->B1", "emit_fcmpu_cr_FF(6,7,L3@1,L4@2)"},
      {"DCMP2_JMP sub=7,4 - d:r3 d:r4 ->B1", "emit_fcmpu_cr_DD(4,7,L3@1,L4@2)"},
      {"ICMOVE_I sub=2 i:r0 [i:r1 i:r2 i:r6 i:#1]", "emit_cmove_cr_III(2,L0@3,L1@4,L2@5,L6@6,C1)"},
      {"ACMOVE_A sub=3 a:r0 [a:r1 a:r2 a:r6 a:r7]", "emit_cmove_cr_III(3,L0@3,L1@4,L2@5,L6@6,L7@7)"},
      {"ICMOVE_A sub=2 i:r0 [a:r1 a:r2 i:#0 i:#1]", "emit_cmove_cr_III(2,L0@3,L1@4,L2@5,C0,C1)"},
      {"ACMOVE_I sub=4 a:r0 [i:r1 i:r2 a:r6 a:r7]", "emit_cmove_cr_III(4,L0@3,L1@4,L2@5,L6@6,L7@7)"},
      {"ICMOVE_S sub=5 i:r0 [i:r1 i:r2 i:r6 i:r7]", "emit_cmove_cr_III(5,L0@3,L1@4,L2@5,L6@6,L7@7)"},
      // Conversions.
      {"I2L l:r0 i:r2", "emit_I2L(L1@3,L2@5,0)"},
      {"L2I i:r0 l:r1", "emit_L2I(L0@3,L2@4,0)"},
      {"I2F f:r3 i:r0", "emit_I2F(L3@1,L0@3)"},
      {"I2D d:r3 i:r0", "emit_I2D(L3@1,L0@3)"},
      {"L2F f:r3 l:r0", "emit_L2F(L3@1,L1@3)"},
      {"L2D d:r3 l:r0", "emit_L2D(L3@1,L1@3)"},
      {"F2I i:r0 f:r3", "emit_F2I(L0@3,L3@1)"},
      {"F2L l:r0 f:r3", "emit_F2L(L1@3,L3@1)"},
      {"D2I i:r0 d:r3", "emit_D2I(L0@3,L3@1)"},
      {"D2L l:r0 d:r3", "emit_D2L(L1@3,L3@1)"},
      {"F2D d:r3 f:r4", "emit_F2D(L3@1,L4@2)"},
      {"D2F f:r3 d:r4", "emit_D2F(L3@1,L4@2)"},
      // Arrays and memory.
      {"ARRAYLENGTH i:r0 a:r1", "emit_arraylength(L0@3,L1@4)"},
      {"IALOAD sub=4 i:r0 e:r1 i:r2", "emit_iaload(4,L0@3,L1@4,L2@5,0)"},
      {"LALOAD l:r0 e:r1 i:r2", "emit_aaload(L1@3,L1@4,L2@5,0)"},
      {"AALOAD a:r0 e:r1 i:r2", "emit_aaload(L0@3,L1@4,L2@5,0)"},
      {"FALOAD f:r3 e:r1 i:r2", "emit_faload(L3@1,L1@4,L2@5,0)"},
      {"DALOAD d:r3 e:r1 i:r2", "emit_daload(L3@1,L1@4,L2@5,0)"},
      {"IASTORE sub=3 - [e:r1 i:r2 i:r0]", "emit_bastore(L1@4,L2@5,L0@3)"},
      {"LASTORE - [e:r1 i:r2 l:r6]", "emit_aastore(L1@4,L2@5,L7@6,0)"},
      {"AASTORE - [e:r1 i:r2 a:r0]", "emit_aastore(L1@4,L2@5,L0@3,0)"},
      {"FASTORE - [e:r1 i:r2 f:r3]", "emit_fastore(L1@4,L2@5,L3@1,0)"},
      {"DASTORE - [e:r1 i:r2 d:r3]", "emit_dastore(L1@4,L2@5,L3@1,0)"},
      {"EALOAD/10 i:r0 e:r1 i:r2", "emit_eaload(10,L0@3,L1@4,L2@5,0)"},
      {"EALOADU/6 f:r3 e:r1 i:#4", "emit_eaload(6,L3@1,L1@4,C4,1)"},
      {"EASTORE/8 - [e:r1 i:r2 i:r0]", "emit_eastore(8,L1@4,L2@5,L0@3,0)"},
      {"EASTOREU/11 - [e:r1 i:#8 l:r6]", "emit_eastore(11,L1@4,C8,L7@6,1)"},
      {"EADDR sub=1 e:r0 a:r1 i:r2", "emit_eaddr(1,L0@3,L1@4,L2@5)"},
      {"BASELOAD e:r0 a:r1 i:#16", "emit_baseload(L0@3,L1@4,C16)"},
      {"TARGETTYPELOAD w:r0 e:r1 i:r2", "emit_smemload(L0@3,L1@4,L2@5)"},
      {"SMEMLOAD sub=8 i:r0 a:r1 i:#8", "emit_smemload(L0@3,L1@4,C8)"},
      {"IMEMLOAD sub=2 i:r0 a:r1 i:#12", "emit_imemload(2,L0@3,L1@4,C12)"},
      {"AMEMLOAD a:r0 a:r1 i:r2", "emit_amemload(L0@3,L1@4,L2@5)"},
      {"LMEMLOAD l:r0 a:r1 i:#0", "emit_amemload(L1@3,L1@4,C0)"},
      {"FMEMLOAD f:r3 a:r1 i:#4", "emit_fmemload(L3@1,L1@4,C4)"},
      {"DMEMLOAD d:r3 a:r1 i:#8", "emit_dmemload(L3@1,L1@4,C8)"},
      {"AMEMSTORE - [a:r1 i:#8 a:r0 a:r2]", "emit_amemstore(L1@4,C8,L0@3,L2@5)"},
      {"IMEMSTORE sub=4 - [a:r1 i:#8 i:r0]", "emit_imemstore(4,L1@4,C8,L0@3)"},
      {"LMEMSTORE sub=1 - [a:r1 i:#8 l:r6]", "emit_imemstore(1,L1@4,C8,L7@6)"},
      {"FMEMSTORE - [a:r1 i:#8 f:r3]", "emit_fmemstore(L1@4,C8,L3@1)"},
      {"DMEMSTORE - [a:r1 i:#8 d:r3]", "emit_dmemstore(L1@4,C8,L3@1)"},
      // Checks.
      {"NULLCHECK - a:r0", "emitQ_explicit_nullpointer_check(L0@3)"},
      {"SIZECHECK - i:r0 i:r1", "emit_sizecheck(L0@3,L1@4)"},
      {"SIZECHECK_RANGE - i:r0 i:r1 t=0x0201", "emit_sizecheck_range(L0@3,L1@4)"},
      {"CLASSTYPECHECK - w:r0 a:r1", "emit_classtypecheck(L0@3,L1@4)"},
      {"MEMCOPY - [a:r0 i:r1 a:r2 i:r6 i:r7]", "emit_inlined_System_arraycopy(0)"},
      // Allocation, type tests, monitors.
      {"NEW a:r0", "emit_new(L0@3)"},
      {"NEWARRAY a:r0 i:r1", "emit_newarray(L0@3,L1@4)"},
      {"ANEWARRAY a:r0 i:r1", "emit_anewarray(L0@3,L1@4)"},
      {"MULTIANEWARRAY a:r0 i:r1 i:r2", "emit_multianewarray(L0@3)"},
      {"CHECKCAST sub=7 - a:r0", "emit_checkcast(7,L0@3)"},
      {"INSTANCEOF sub=9 i:r0 a:r1", "emit_instanceof(9,L0@3,L1@4)"},
      {"SCONST sub=11 a:r0", "emit_sconst(L0@3,11)"},
      {"MONITOR sub=1 - a:r0", "emit_monitor(1,L0@3,-1)"},
      {"SYNCENTER - a:r0", "emit_syncenter(-1)"},
      {"SYNCEXIT - a:r0", "emit_syncexit(-1)"},
      // Fields and statics (an instance field's constant-pool index is in the target word).
      {"IGETFIELD t=5 i:r0 a:r1", "emit_igetfield(5,L0@3,L1@4)"},
      {"LGETFIELD t=5 l:r0 a:r1", "emit_igetfield(5,L1@3,L1@4)"},
      {"FGETFIELD t=5 f:r3 a:r1", "emit_fgetfield(5,L3@1,L1@4)"},
      {"DGETFIELD t=5 d:r3 a:r1", "emit_dgetfield(5,L3@1,L1@4)"},
      {"AGETFIELD t=5 a:r0 a:r1", "emit_agetfield(5,L0@3,L1@4)"},
      {"IPUTFIELD t=6 - a:r1 i:r0", "emit_iputfield(6,L1@4,L0@3)"},
      {"LPUTFIELD t=6 - a:r1 l:r6", "emit_iputfield(6,L1@4,L7@6)"},
      {"FPUTFIELD t=6 - a:r1 f:r3", "emit_fputfield(6,L1@4,L3@1)"},
      {"DPUTFIELD t=6 - a:r1 d:r3", "emit_dputfield(6,L1@4,L3@1)"},
      {"APUTFIELD t=6 - a:r1 a:r0", "emit_aputfield(6,L1@4,L0@3)"},
      {"IGETSTATIC sub=2 i:r0", "emit_igetstatic(2,L0@3)"},
      {"LGETSTATIC sub=2 l:r0", "emit_igetstatic(2,L1@3)"},
      {"FGETSTATIC sub=2 f:r3", "emit_fgetstatic(2,L3@1)"},
      {"DGETSTATIC sub=2 d:r3", "emit_dgetstatic(2,L3@1)"},
      {"AGETSTATIC sub=2 a:r0", "emit_agetstatic(2,L0@3)"},
      {"IPUTSTATIC sub=3 - i:r0", "emit_iputstatic(3,L0@3)"},
      {"LPUTSTATIC sub=3 - l:r6", "emit_iputstatic(3,L7@6)"},
      {"FPUTSTATIC sub=3 - f:r3", "emit_fputstatic(3,L3@1)"},
      {"DPUTSTATIC sub=3 - d:r3", "emit_dputstatic(3,L3@1)"},
      {"APUTSTATIC sub=3 - a:r0", "emit_aputstatic(3,L0@3)"},
      {"CLSINITIALIZE class=Other", "emit_execute_static_initializer(cls)"},
      // Invocations: the call, then the result.
      {"IINVOKE i:r0 [] callee=Other.f()I", "emit_invoke(3);emit_return_register(L0@3,0)"},
      {"LINVOKE l:r0 [] callee=Other.f()J", "emit_invoke(3);emit_return_register(L1@3,0)"},
      {"AINVOKE a:r0 [] callee=Other.f()LOther;", "emit_invoke(3);emit_return_register(L0@3,1)", "opflag B1.0.dst 0x04\n"},
      {"FINVOKE f:r3 [] callee=Other.f()F", "emit_invoke(3);emit_return_register(L3@1,0)"},
      {"DINVOKE d:r3 [] callee=Other.f()D", "emit_invoke(3);emit_return_register(L3@1,0)"},
      {"VINVOKE - [] callee=Other.f()V", "emit_invoke(3);emit_return_register(-,0)"},
      // Virtual dispatch and hierarchy guards.
      {"METHODBLOCKLOAD w:r0 w:r1 i:#3", "emit_methodblockload(L0@3,L1@4,C3)"},
      {"METHODTABLELOAD w:r0 a:r1", "emit_methodtableload(L0@3,L1@4)"},
      {"MBCMP_JMP sub=2 - w:r0 ->B1", "emit_methodblockcheck(L0@3,1,1,0)"},
      {"MTCMP_JMP sub=3 - w:r0 ->B1", "emit_mtaddresscheck(L0@3,1,1,0)"},
      {"CHA_PATCH sub=0,1 - ->B1", "emitQ_cha_patch(-,1,1,0)"},
      // Switches and constant tables.
      {"SWITCH - i:r0", "emit_lookupswitch(L0@3,0)"},
      {"LDCTABLE/10 i:r0 i:r1", "emit_ldctable(10,L0@3,L1@4)"},
  };
  for (const Case &k : cases) {
    // All rows share the one EXPECT below, so without the trace a failure would not name its
    // quadruple.
    SCOPED_TRACE(k.quad);
    // The comparison is for equality, so an additional emitter call fails the row just as a
    // missing one does. EXPECT lets the remaining rows run after a mismatch.
    EXPECT_EQ(joined(dispatch_of(k.quad, k.extra)), k.want);
  }
}

// The compare with zero is left out exactly when the producer's last word set CR field 0 from its
// destination.
TEST(Dispatch, CompareElisionNeedsTheRecordFormAsTheProducersLastWord) {
  // Two marks are needed together. The first asks the producer, B1.0, for the record form of its
  // destination; the second is on the compare's source, B1.1.src1, and permits the compare to be
  // left out.
  const char *extra = "opflag B1.0.dst 0x04\nopflag B1.1.src1 0x04\n";
  // The producer writes r2 and the compare tests the same r2 against zero. It is one string for
  // two quadruples, so the second brings its own newline and indentation.
  const std::string quads = "IOP1 sub=24 i:r2 i:r0\n  ICMP1 sub=2 - i:r2 ->B1";
  // One word: or. 5,5,5 is the last thing the producer wrote, so the compare does not reach its
  // emitter and a single record remains.
  op1_words = 1;
  EXPECT_EQ(joined(dispatch_of(quads, extra)), "emit_op1_II(24,L2@5,L0@3,1)");
  // With the nop after the or. the marks are unchanged, yet the compare has to come back, as
  // condition 2 on L2@5 and the constant 0.
  op1_words = 2;
  EXPECT_EQ(joined(dispatch_of(quads, extra)), "emit_op1_II(24,L2@5,L0@3,1);emit_cmpcr_II(2,7,L2@5,C0)");
  // Back to the state in which elision succeeded, so that the missing mark on the compare is the
  // only difference in the next check.
  op1_words = 1;
  EXPECT_EQ(joined(dispatch_of(quads, "opflag B1.0.dst 0x04\n")),
            "emit_op1_II(24,L2@5,L0@3,1);emit_cmpcr_II(2,7,L2@5,C0)") << "the compare is not marked";
  // The producer is asked for the record form but writes nothing, so the flag alone must not be
  // believed. This assignment also returns the shared mode to its initial value for tests that run
  // later.
  op1_words = 0;
  EXPECT_EQ(joined(dispatch_of(quads, extra)), "emit_op1_II(24,L2@5,L0@3,1);emit_cmpcr_II(2,7,L2@5,C0)")
      << "no word set CR0";
}

TEST(Dispatch, TheReferenceStoreIsFollowedByTheCardMarkWhenTheCollectorAsks) {
  // The collector's setting is a process-wide variable. It is put back at the end because the
  // AASTORE row of the table expects the store alone and would fail if it ran afterwards with the
  // value 1. EXPECT does not leave the function, so the restoring line is reached even after a
  // mismatch.
  uint32_t saved = AASTORE_WB_REQUIRED;
  AASTORE_WB_REQUIRED = 1;
  // The mark must follow the store and takes the store's base operand, L1@4, not the stored
  // reference L0@3.
  EXPECT_EQ(joined(dispatch_of("AASTORE - [e:r1 i:r2 a:r0]")),
            "emit_aastore(L1@4,L2@5,L0@3,0);emit_wb_for_aastore(L1@4)");
  AASTORE_WB_REQUIRED = saved;
}

// OPC_OTHERS: 1 the void return, 2 the return through the source register, 3-5 nothing.
TEST(Dispatch, OthersByKind) {
  for (int k : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(k);
    // Every kind gets the same source operand, i:r0 in machine register 3, although only kind 2
    // uses it. The closing OTHERS/1 gives the kinds that write nothing a known word to be compared
    // with.
    std::string t = "method Test.m()V static\nB1: return\n  OTHERS/" + std::to_string(k) +
                    " - i:r0\n  OTHERS/1\n" + kRegs;
    EmitFixture f = fixture_build(t);
    Compiled c = compile_fixture(f);
    fixture_free(f);
    // ASSERT is used because the words of a failed compilation would mean nothing. It ends the
    // whole test, and the fixture has already been freed by then.
    ASSERT_EQ(c.result, 0);
    // Stays empty for kinds 3 to 5, so their expected body is the closing blr alone.
    std::vector<uint32_t> want;
    if (k == 1) want = {0x4e800020};                         // blr
    // The 3 in mtctr is the machine register of i:r0, which shows that the operand was read. With
    // the closing return the body for kind 2 has three words.
    if (k == 2) want = {0x7c6903a6, 0x4e800420};             // mtctr 3; bctr
    // The word of the closing OTHERS/1, present for every kind; kind 1 therefore expects two blr
    // words in a row.
    want.push_back(0x4e800020);
    EXPECT_EQ(c.body(), want);
  }
}

// The statement runs in a child process, since the compilation ends the process instead of
// returning a result. Both the exit status and the message on standard error are checked. The
// DeathTest suffix in the suite name makes GoogleTest run this suite ahead of the ordinary ones.
TEST(DispatchDeathTest, AnUnknownOthersKindEndsTheProcess) {
  EXPECT_EXIT(
      {
        EmitFixture f = fixture_build("method Test.m()V static\nB1: return\n  OTHERS/6\n" + std::string(kRegs));
        compile_fixture(f);
      },
      ::testing::ExitedWithCode(255), "Bad SUBOPCODE for OPC_OTHER no=6");
}

// An opcode without an emitter fails the block, with the message, instead of leaving the
// operation out of the code.
TEST(Dispatch, OpcodesWithoutAnEmitterFailTheCompilation) {
  // Each opcode is written bare, without operands or a sub-operation, because the rejection
  // depends on the opcode alone.
  const char *ops[] = {"IINC", "ANYINVOKE", "POP", "POP2", "DUP", "DUP2", "DUPX1", "DUP2X1", "DUPX2",
                       "DUP2X2", "SWAP", "POPN", "STLD", "MEMSET", "EPILOG", "IRETCOPY",
                       "CACHE_CTRL", "EGETFIELD", "IOP2_JMP", "SIZELOAD", "XOP2_FIELD",
                       "XOP2_STATIC", "XOP2_ARRAY", "ARETCOPY", "PINDOWN", "EPUTFIELD", "SPEC_CHK",
                       "LRETCOPY", "FRETCOPY", "DRETCOPY", "ICMOVE_L", "ICMOVE_F", "ICMOVE_D",
                       "LCMOVE_I", "FCMOVE_I", "DCMOVE_I", "FOP3", "DOP3", "SPILL", "FILL",
                       "DIV_REM", "EXTRACT_DIV", "EXTRACT_REM", "JMP", "JSRLINK", "THROW",
                       "SMEMSTORE", "ARRAYTEST_JMP", "JVMPI"};
  for (const char *op : ops) {
    SCOPED_TRACE(op);
    EmitFixture f = fixture_build(std::string("method Test.m()V static\nB1: return\n  ") + op +
                                  "\n  OTHERS/1\n" + kRegs);
    // Read while the fixture still exists. Block B1 is bbattr[1] and the opcode under test is its
    // first quadruple. Taking the number from the built quadruple means the expected message
    // follows the opcode numbering without a second table here.
    unsigned opcode = cattr_opcode(f.mi->bbattr[1]->cattr[0]);
    ::testing::internal::CaptureStderr();
    // Only the compilation lies between starting and ending the capture, so output from building
    // or freeing the fixture cannot enter the compared text.
    Compiled c = compile_fixture(f);
    std::string err = ::testing::internal::GetCapturedStderr();
    fixture_free(f);
    // A failed block is reported through the result, 1 here against 0 for a compilation that
    // succeeds, and the process goes on, unlike with an unknown OTHERS kind.
    EXPECT_EQ(c.result, 1);
    // Equality of the whole text also requires that the message is printed once, so a second pass
    // over the failed block would be noticed.
    EXPECT_EQ(err, "Bad Single OPCODE found (opcode no=" + std::to_string(opcode) + ")\n");
  }
}

}  // namespace
