// Quadruple generation: for each rule the quadruple that one hand-built stack-form attribute
// becomes (opcode, slots as kind:register, operand lists, source count and top nibble of oflags),
// the peepholes with their negative cases, the set-up and the failures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bbattr.h"
#include "host/cha.h"
#include "host/compile_stages.h"
#include "host/options.h"
#include "minfo.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_form.h"
#include "quadgen/quad_gen.h"
#include "stack_regs.h"
#include "support/block_graph.h"
#include "support/fail_alloc.h"
#include "support/stack_code.h"
#include "vmrecords.h"

namespace {

std::string operand(uint16_t kind, uint16_t reg) {
  char buf[24];
  if ((kind & 0xff) == 0 && reg == 0xffff) return "-";
  const unsigned form = kind & 0xf;
  if (reg == 0xffff && form != QF_IMM && form != QF_NIMM) snprintf(buf, sizeof buf, "%02x:-", kind & 0xff);
  else snprintf(buf, sizeof buf, "%02x:%u", kind & 0xff, reg);
  return buf;
}

// "NAME d s1 s2 nN oF" with operand lists in brackets; a NOP is "nop".
std::string quad(const cattr *c) {
  if (c->oflags & OF_REMOVED) return "nop";
  std::string s = OPC_names[cattr_opcode(c)] + 4;
  s += " " + operand(c->slot[0].kind, c->slot[0].reg);
  const unsigned n = c->oflags & OF_NSRC_MASK;
  if (n == 3) {
    s += " [";
    bool first = true;
    for (oprand_node *o = quad_oprand_head(const_cast<cattr *>(c)); o; o = o->next) {
      s += (first ? "" : " ") + operand(o->kind, o->value);
      first = false;
    }
    s += "]";
  } else {
    s += " " + operand(c->slot[1].kind, c->slot[1].reg) + " " + operand(c->slot[2].kind, c->slot[2].reg);
  }
  char buf[24];
  snprintf(buf, sizeof buf, " n%u o%x", n, c->oflags >> 12);
  return s + buf;
}

// Stack tops and stack-form slot registers of one attribute (KEEP leaves what the code line gave).
constexpr int KEEP = -0x10000;
struct at {
  int t = -1, r = -1, ft = -1, fo = -1;
  int s0 = KEEP, s1 = KEEP, s2 = KEEP;
};

// L = 4 locals, T = 8 integer-class and F = 4 floating-point stack positions: int position p is
// register 4 + p, floating-point position q register 12 + q.
struct qrun {
  minfo *mi = nullptr;
  int rc = -1;
  std::vector<std::string> lines;
  ~qrun() {
    if (mi) sc_free(mi);
  }
};

crinfo g_request;

void run(qrun &q, const std::string &code, const std::vector<at> &tops,
         const std::function<void(minfo *, bbattr *)> &setup = {}) {
  q.mi = sc_build({"B1: fall\nB2: return\n", 8, 4});
  minfo *mi = q.mi;
  sc_code(mi, 2, code);
  bbattr *b = mi->bbattr[2];
  mi->n_int_stack = 8;
  mi->n_fp_stack = 4;
  mi->n_code = b->n_cattr;
  memset(&g_request, 0, sizeof g_request);
  mi->crinfo = &g_request;
  g_request.options[1] |= CRO1_NCHA;
  for (uint32_t k = 0; k < b->n_cattr; k++) {
    cattr *c = b->cattr[k];
    const at a = k < tops.size() ? tops[k] : at{};
    cattr_itop_in(c) = (int16_t)a.t;
    cattr_itop_out(c) = (int16_t)a.r;
    cattr_ftop_in(c) = (int16_t)a.ft;
    cattr_ftop_out(c) = (int16_t)a.fo;
    if (a.s0 != KEEP) c->slot[0].reg = (uint16_t)a.s0;
    if (a.s1 != KEEP) c->slot[1].reg = (uint16_t)a.s1;
    if (a.s2 != KEEP) c->slot[2].reg = (uint16_t)a.s2;
    c->oflags = 0;  // as the stack-copy expansion leaves it
    c->cflags = 0;
  }
  if (setup) setup(mi, b);
  Initialize_const_table(mi);
  q.rc = generate_quadruple(mi);
  for (uint32_t k = 0; k < b->n_cattr; k++) q.lines.push_back(quad(b->cattr[k]));
}

std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const std::string &l : v) s += l + "\n";
  return s;
}

cattr *attr(minfo *mi, uint32_t k) { return mi->bbattr[2]->cattr[k]; }

struct rule_case {
  const char *name;
  const char *code;
  std::vector<at> tops;
  std::function<void(minfo *, bbattr *)> setup;
  std::vector<std::string> want;
};

uint64_t g_long_value;

void constant(minfo *mi, int64_t v) { attr(mi, 0)->constant = (uint64_t)v; }
void long_constant(minfo *mi, uint64_t v) {
  g_long_value = v;
  attr(mi, 0)->constant = reinterpret_cast<uint64_t>(&g_long_value);
}

const rule_case kRules[] = {
    // Int constants: immediates up to 65535, negated immediates down to -65535, else the constant.
    {"iconst 65535", "iconst 0", {{-1, 0, -1, -1, 0}}, [](minfo *m, bbattr *) { constant(m, 65535); },
     {"IMOVE 11:4 13:65535 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iconst 65536", "iconst 0", {{-1, 0, -1, -1, 0}}, [](minfo *m, bbattr *) { constant(m, 65536); },
     {"IMOVE 11:4 15:- - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iconst -65535", "iconst 0", {{-1, 0, -1, -1, 0}}, [](minfo *m, bbattr *) { constant(m, -65535); },
     {"IMOVE 11:4 14:65535 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iconst -65536", "iconst 0", {{-1, 0, -1, -1, 0}}, [](minfo *m, bbattr *) { constant(m, -65536); },
     {"IMOVE 11:4 15:- - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Long constants: -1 and 0 in the constant word stand for 1 and 0.
    {"lconst 1", "lconst 0", {{-1, 1}}, [](minfo *m, bbattr *) { constant(m, -1); },
     {"LMOVE 31:4 13:1 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lconst -1", "lconst 0", {{-1, 1}}, [](minfo *m, bbattr *) { long_constant(m, ~0ull); },
     {"LMOVE 31:4 14:1 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lconst 4294967295", "lconst 0", {{-1, 1}}, [](minfo *m, bbattr *) { long_constant(m, 0xffffffffull); },
     {"LMOVE 31:4 35:- - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lconst -65536", "lconst 0", {{-1, 1}}, [](minfo *m, bbattr *) { long_constant(m, (uint64_t)-65536ll); },
     {"LMOVE 31:4 35:- - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Reference constants.
    {"aconst null", "aconst 0", {{-1, 0}}, {}, {"AMOVE 21:4 23:0 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"aconst base", "aconst 0", {{-1, 0}},
     [](minfo *m, bbattr *) {
       attr(m, 0)->subop_h0 = 7;
       attr(m, 0)->slot[2].flag_rest = 24;
     },
     {"AMEMLOAD 21:4 75:0 13:24 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Loads and stores of locals; the store forwarding of a load into a store.
    {"iload/istore", "iload 3; istore 1", {{-1, 0}, {0, -1}}, {}, {"nop", "IMOVE 11:1 11:3 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lload", "lload 2", {{-1, 1}}, {}, {"LMOVE 31:4 31:2 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"fload/fstore", "fload 2; fstore 1", {{-1, -1, -1, 0}, {-1, -1, 0, -1}}, {},
     {"nop", "FMOVE 51:1 51:2 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Local stores of the stack-copy expansion (OPC_STLD) by kind, and the pin-down form.
    {"stld ref", "stld/2 2", {{0, 0}}, {}, {"AMOVE 21:2 21:4 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"stld long", "stld/11 2", {{1, 1}}, {}, {"LMOVE 31:2 31:4 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"stld double", "stld/7 1", {{-1, -1, 0, 0}}, {}, {"DMOVE 41:1 41:12 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"stld pin", "stld/2 2 h1=1", {{0, 0}}, {}, {"PINDOWN 21:2 21:4 - n1 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"stld other", "stld/3 2", {{0, 0}}, {}, {"STLD - - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    // Gotos carrying an inlined callee's result: a move unless the registers are equal.
    {"goto plain", "goto/0 B2", {{-1, -1}}, {}, {"GOTO - - - n0 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto int moves", "goto/2 B2", {{1, 0}}, {}, {"IMOVE 11:4 11:5 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto int equal", "goto/2 B2", {{0, 0}}, {}, {"GOTO - - - n0 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto long", "goto/3 B2", {{3, 1}}, {}, {"LMOVE 31:4 31:6 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto float", "goto/4 B2", {{-1, -1, 1, 0}}, {}, {"FMOVE 51:12 51:13 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto ref", "goto/6 B2", {{2, 0}}, {}, {"AMOVE 21:4 21:6 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"goto kind 7", "goto/7 B2", {{2, 0}}, {}, {"GOTO - - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    // iinc becomes an add of an immediate or a negated immediate.
    {"iinc +", "iinc 2 h1=300", {}, {}, {"IOP2 11:2 11:2 13:300 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iinc -", "iinc 2 h1=-3", {}, {}, {"IOP2 11:2 11:2 14:3 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Int arithmetic on slot registers; division may raise.
    {"iop2 add", "iop2 1", {{1, 0, -1, -1, 0, 0, 1}}, {}, {"IOP2 11:4 11:4 11:5 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iop2 div", "iop2 12", {{1, 0, -1, -1, 0, 0, 1}}, {}, {"IOP2 11:4 11:4 11:5 n2 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"iop2 shl imm", "iop2 22", {{0, 0, -1, -1, 1, 0, 2}}, {}, {"IOP2 11:5 11:4 13:2 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iop2 and imm", "iop2 23", {{0, 0, -1, -1, 1, 0, 255}}, {}, {"IOP2 11:5 11:4 13:255 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    // The index scaling reads the int index: slot 1 int, slot 2 immediate, subop 16.
    {"lop15 scaling", "lop15 22", {{5, 4, -1, -1, 8, 5, 2}}, {}, {"LOP15 31:12 11:9 13:2 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    // A bytecode long shift: the long below the int count.
    {"lop15 shl", "lop15 14", {{2, 1, -1, -1, 0, 0, 2}}, {}, {"LOP15 31:4 31:4 11:6 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lop2 rem", "lop2 13", {{3, 1, -1, -1, 1, 1, 3}}, {}, {"LOP2 31:4 31:4 31:6 n2 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"fop2", "fop2 1", {{-1, -1, 1, 0}}, {}, {"FOP2 51:12 51:12 51:13 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"div_rem", "div_rem", {{1, 1}}, {}, {"DIV_REM 31:6 11:4 11:5 n2 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"extract_rem", "extract_rem", {{0, 0}}, {}, {"IMOVE 11:4 11:5 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"i2l", "i2l", {{0, 1}}, {}, {"I2L 31:4 11:4 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"d2l", "d2l", {{-1, 1, 0, -1}}, {}, {"D2L 31:4 41:12 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Objects: allocation by resolution and by the class's allocation word.
    {"new unresolved", "new 0 w0=0x80000000", {{-1, 0}}, {}, {"NEW 21:4 - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"newarray", "newarray 10", {{0, 0}}, {}, {"NEWARRAY 21:4 11:4 - n1 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"newarray constant length", "iconst 3; newarray 10", {{-1, 0, -1, -1, 0}, {0, 0}},
     [](minfo *m, bbattr *) {
       constant(m, 3);
       attr(m, 1)->cflags = CF_ZERO_INIT;
     },
     {"IMOVE 11:4 13:3 - n1 of", "NEWARRAY 21:4 13:3 - n1 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"anewarray unresolved", "anewarray 3 w0=0x80000000", {{0, 0}}, {}, {"ANEWARRAY 21:4 11:4 - n1 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"multianewarray 0", "multianewarray 3 h1=0", {{0, 0}}, {}, {"MULTIANEWARRAY 21:4 [] n3 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"multianewarray 1", "multianewarray 3 h1=1", {{0, 0}}, {}, {"MULTIANEWARRAY 21:4 11:4 - n1 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"multianewarray 2", "multianewarray 3 h1=2", {{1, 0}}, {}, {"MULTIANEWARRAY 21:4 11:4 11:5 n2 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"multianewarray 3", "multianewarray 3 h1=3", {{2, 0}}, {}, {"MULTIANEWARRAY 21:4 [11:4 11:5 11:6] n3 o3", "IRETURN 19:0 11:7 - n1 of"}},
    // Checks: the cast may raise (and call out when the base is not known non-null).
    {"checkcast", "checkcast 3", {{0, 0}}, {}, {"CHECKCAST - 21:4 - n1 o1", "IRETURN 19:0 11:7 - n1 of"}},
    {"checkcast tested", "checkcast 3 w0=0x800000", {{0, 0}}, {}, {"CHECKCAST - 21:4 - n1 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"sizecheck", "sizecheck", {{-1, -1, -1, -1, KEEP, 1, 2}}, {}, {"SIZECHECK 20:- 11:5 11:6 n2 o2", "IRETURN 19:0 11:7 - n1 of"}},
    // Monitors of a synchronized method: the monitor register, then the object by kind.
    {"syncenter 1", "syncenter/1 0 h1=3 t=2", {}, {}, {"SYNCENTER 11:3 21:2 - n1 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"syncenter 2", "syncenter/2 0 h1=3 t=0x1234", {}, {}, {"SYNCENTER 11:3 75:- - n1 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"syncexit 1", "syncexit/1 0 h1=3 t=2", {}, {}, {"SYNCEXIT - 11:3 - n1 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"syncexit 2", "syncexit/2 0 h1=3 t=0x1234", {}, {}, {"SYNCEXIT - 11:3 75:- n2 o0", "IRETURN 19:0 11:7 - n1 of"}},
    // OPC_OTHERS by kind.
    {"others 1", "return", {}, {}, {"OTHERS - - - n0 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"others 2", "ret 2", {}, {}, {"OTHERS - 21:2 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"others 4", "others/4", {}, {}, {"OTHERS - - - n0 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"others 5", "nop", {}, {}, {"nop", "IRETURN 19:0 11:7 - n1 of"}},
    {"others 6", "others/6", {}, {}, {"OTHERS - - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    // Multiple pops: nothing when nothing is popped, a NOP when the base is tested, else a check.
    {"popn nothing", "popn 1", {{0, 0}}, {}, {"POPN - - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"popn tested", "popn 1 w0=0x800000", {{1, 0}}, {}, {"nop", "IRETURN 19:0 11:7 - n1 of"}},
    {"popn check", "popn 1", {{1, 0}}, {}, {"NULLCHECK - 21:5 - n1 o1", "IRETURN 19:0 11:7 - n1 of"}},
    // Memory operations of the Unsafe expansions.
    {"imemload", "imemload", {{-1, -1, -1, -1, 0, 1, 16}}, {}, {"IMEMLOAD 11:4 61:5 13:16 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"imemload indexed", "imemload t=2", {{-1, -1, -1, -1, 0, 1, 16}},
     [](minfo *m, bbattr *) {
       attr(m, 0)->cflags = CF_FINAL_OPERANDS;
       attr(m, 0)->constant = 2;
     },
     {"IMEMLOAD 11:4 [31:5 13:16 21:6] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lmemload base 1", "lmemload t=1", {{-1, -1, -1, -1, 0, 1, 8}},
     [](minfo *m, bbattr *) {
       attr(m, 0)->cflags = CF_FINAL_OPERANDS;
       attr(m, 0)->constant = ~0ull;
     },
     {"LMEMLOAD 31:4 61:5 13:8 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"dmemload", "dmemload", {{-1, -1, -1, -1, 1, 1, 8}}, {}, {"DMEMLOAD 41:13 61:5 13:8 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"fmemstore", "fmemstore", {{-1, -1, 0, -1, KEEP, 1, 4}}, {}, {"FMEMSTORE - [61:5 13:4 51:12] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"amemstore indexed", "amemstore t=2", {{2, -1, -1, -1, KEEP, 1, 4}},
     [](minfo *m, bbattr *) {
       attr(m, 0)->cflags = CF_FINAL_OPERANDS;
       attr(m, 0)->constant = 0;
     },
     {"AMEMSTORE - [31:5 13:4 21:6 21:4] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Arrays: loads through the scaled index register, stores with an operand list.
    {"iaload", "iaload 1", {{5, 4}}, {}, {"IALOAD 11:8 61:11 31:12 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iastore", "iastore 1", {{6, -1}}, {}, {"IASTORE - [61:12 31:13 11:10] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"aastore", "aastore", {{6, -1}}, {}, {"AASTORE - [61:13 31:15 21:10] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Fields.
    {"iputfield", "iputfield 0", {{1, -1}}, {}, {"IPUTFIELD - 21:4 11:5 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lputfield unresolved", "lputfield 0 w0=0x80000000", {{2, -1}}, {}, {"LPUTFIELD - 21:4 31:5 n2 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"dputfield", "dputfield 0", {{0, -1, 0, -1}}, {}, {"DPUTFIELD - 21:4 41:12 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"igetstatic unresolved", "igetstatic 0 w0=0x80000000", {{-1, 0}}, {}, {"IGETSTATIC 11:4 - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    // Records of the check and call expansions, on their slot registers.
    {"sizeload", "sizeload", {{-1, -1, -1, -1, 1, 0}}, {}, {"ARRAYLENGTH 11:5 21:4 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"classtypecheck", "classtypecheck", {{-1, -1, -1, -1, KEEP, 1, 2}}, {}, {"CLASSTYPECHECK - 71:5 21:6 n2 o3", "IRETURN 19:0 11:7 - n1 of"}},
    {"baseload", "baseload", {{-1, -1, -1, -1, 3, 1, 16}}, {}, {"BASELOAD 61:7 21:5 13:16 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"eop2 prepared", "eop2", {{-1, -1, -1, -1, 1, 0, 8}}, [](minfo *m, bbattr *) { attr(m, 0)->cflags = CF_PREPARED_STORE; },
     {"EOP2 61:5 21:4 13:8 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"iargcopy", "iargcopy", {{-1, -1, -1, -1, 0x0801, 1}}, {}, {"IARGCOPY 12:2049 11:5 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"ldctable int", "ldctable/10", {{-1, 0, -1, -1, KEEP, 2}}, {}, {"LDCTABLE 11:4 31:6 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"ldctable float", "ldctable/6", {{-1, -1, -1, 0, KEEP, 1}}, {}, {"LDCTABLE 51:12 31:5 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"cha_patch object", "cha_patch h0=0x1000 t=3", {}, {}, {"CHA_PATCH - 21:3 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"cha_patch stack", "cha_patch h0=0x2000 t=1", {{-1, 2}}, {}, {"CHA_PATCH - 21:5 - n1 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"cha_patch none", "cha_patch h0=0", {}, {}, {"CHA_PATCH - - - n0 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Conditional moves: the compared pair, then the two values.
    {"icmove_i", "icmove_i", {{3, 0}}, {}, {"ICMOVE_I 11:4 [11:4 11:5 11:6 11:7] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"acmove_a", "acmove_a", {{3, 0}}, {}, {"ACMOVE_A 21:4 [21:4 21:5 21:6 21:7] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"lcmove_i", "lcmove_i", {{5, 1}}, {}, {"LCMOVE_I 31:4 [11:4 11:5 31:6 31:8] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"dcmove_i", "dcmove_i", {{1, -1, 1, 0}}, {}, {"DCMOVE_I 41:12 [11:4 11:5 41:12 41:13] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Internal field accesses by type code.
    {"egetfield int", "egetfield 10", {{1, 0}}, {}, {"EGETFIELD 11:4 61:6 21:5 n2 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"eputfield long", "eputfield 11", {{3, -1}}, {}, {"EPUTFIELD - [61:8 31:6 21:5] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    // Memory fill and copy; the fill's top bits by its check marks.
    {"memset", "memset", {{2, -1}}, {}, {"MEMSET - [21:4 11:5 11:6] n3 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"memset tested", "memset w0=0x800000", {{2, -1}}, {}, {"MEMSET - [21:4 11:5 11:6] n3 o2", "IRETURN 19:0 11:7 - n1 of"}},
    {"memset tested targets", "memset w0=0xe00000", {{2, -1}}, {}, {"MEMSET - [21:4 11:5 11:6] n3 of", "IRETURN 19:0 11:7 - n1 of"}},
    {"memset targets", "memset w0=0x600000", {{2, -1}}, {}, {"MEMSET - [21:4 11:5 11:6] n3 o1", "IRETURN 19:0 11:7 - n1 of"}},
    {"memcopy", "memcopy", {{4, -1}}, {}, {"MEMCOPY - [21:4 11:5 21:6 11:7 11:8] n3 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"objectlink", "objectlink", {{0, 0}}, {}, {"OBJECTLINK 21:4 - - n0 o0", "IRETURN 19:0 11:7 - n1 of"}},
    {"athrow", "athrow", {{0, -1}}, {}, {"ATHROW - 21:4 - n1 o3", "IRETURN 19:0 11:7 - n1 of"}},
    // Compare-and-branch fusion only when the int compare is the block's last attribute.
    {"lcmp fused", "iconst 0; lcmp2; icmp1 3 t=2", {{-1, 0, -1, -1, 0}, {3, 0}, {0, -1}}, {},
     {"IMOVE 11:4 13:0 - n1 of", "LCMP2_JMP - 31:4 31:6 n2 of"}},
    {"fcmp first attribute", "fcmp2 1; icmp1 3 t=2", {{-1, 0, 1, -1}, {0, -1}}, {},
     {"FCMP2 11:4 51:12 51:13 n2 of", "ICMP1 - 11:4 - n1 of"}},
    {"lcmp not last", "iconst 0; lcmp2; icmp1 3 t=2; nop", {{-1, 0, -1, -1, 0}, {3, 0}, {0, -1}}, {},
     {"IMOVE 11:4 13:0 - n1 of", "LCMP2 11:4 31:4 31:6 n2 of", "ICMP1 - 11:4 - n1 of", "nop"}},
};

TEST(QuadGenRules, EachRule) {
  for (const rule_case &rc : kRules) {
    SCOPED_TRACE(rc.name);
    qrun q;
    std::string code = rc.code;
    std::vector<at> tops = rc.tops;
    const bool branch = code.find("icmp1") != std::string::npos;
    tops.resize(std::count(code.begin(), code.end(), ';') + 1);
    if (!branch) {
      code += "; ireturn";
      tops.push_back(at{3, -1});
    }
    run(q, code, tops, rc.setup);
    ASSERT_EQ(q.rc, 0);
    EXPECT_EQ(joined(q.lines), joined(rc.want));
  }
}


// An outgoing argument beyond the eighth int-class register marks the method.
TEST(QuadGenRules, ArgumentBeyondTheRegisters) {
  qrun a, b;
  run(a, "iargcopy; return", {{-1, -1, -1, -1, 0x0801, 1}});
  EXPECT_TRUE(a.mi->flags & MI_QGEN_1000);
  run(b, "iargcopy; return", {{-1, -1, -1, -1, 0x0701, 1}});
  EXPECT_FALSE(b.mi->flags & MI_QGEN_1000);
}

// The fused float compare keeps its NaN variant in the second halfword and takes the branch's
// condition and target; the block and the method lose one attribute.
TEST(QuadGenRules, FloatCompareFusion) {
  qrun q;
  run(q, "iconst 0; fcmp2 7; icmp1 2 h0=3", {{-1, 0, -1, -1, 0}, {-1, 0, 1, -1}, {0, -1}});
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(joined(q.lines), "IMOVE 11:4 13:0 - n1 of\nFCMP2_JMP - 51:12 51:13 n2 of\n");
  cattr *c = attr(q.mi, 1);
  EXPECT_EQ(c->subop_h1, 7);
  EXPECT_EQ(c->subop_h0, 3);
  EXPECT_EQ(c->target, 2u);
  EXPECT_EQ(q.mi->n_code, 2u);
}

// The scaling rewrite of an OPC_IOP2 immediate shift sets the base-tested mark and clears the
// base-target mark.
TEST(QuadGenRules, ImmediateShiftMarks) {
  qrun q;
  run(q, "iop2 22 w0=0x200000; ireturn", {{0, 0, -1, -1, 1, 0, 3}, {3, -1}});
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(attr(q.mi, 0)->subop_h0, 14);
  EXPECT_EQ(attr(q.mi, 0)->word0 & 0xa00000u, 0x800000u);
  qrun a;
  run(a, "iop2 23; ireturn", {{0, 0, -1, -1, 1, 0, 3}, {3, -1}});
  EXPECT_EQ(attr(a.mi, 0)->subop_h0, 4);
}

ClassBlock *fake_class(const char *name, uint16_t access, uint64_t alloc_word) {
  auto *cb = static_cast<ClassBlock *>(calloc(1, sizeof(ClassBlock)));
  cb->name = name;
  cb->access = access;
  cb->alloc_word = alloc_word;
  return cb;
}

TEST(QuadGenRules, NewOfAResolvedClass) {
  ClassBlock *plain = fake_class("p/Plain", 0x1, 0), *slow = fake_class("p/Slow", 0x1, 1);
  qrun a, b;
  run(a, "new 0; areturn", {{-1, 0}, {0, -1}},
      [&](minfo *m, bbattr *) { attr(m, 0)->target = reinterpret_cast<uint64_t>(plain); });
  ASSERT_EQ(a.rc, 0);
  EXPECT_EQ(a.lines[0], "NEW 21:4 - - n0 of");
  run(b, "new 0; areturn", {{-1, 0}, {0, -1}},
      [&](minfo *m, bbattr *) { attr(m, 0)->target = reinterpret_cast<uint64_t>(slow); });
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.lines[0], "NEW 21:4 - - n0 o0");
  // With the class hierarchy on, the allocated class joins the class-hierarchy database (once it
  // is linked) and generation goes on.
  ClassBlock *linked = fake_class("p/Linked", 0x1, 0);
  linked->status = CLASS_LINKED;
  for (ClassBlock *cb : {plain, linked}) {
    qrun c;
    run(c, "new 0; areturn", {{-1, 0}, {0, -1}}, [&](minfo *m, bbattr *) {
      attr(m, 0)->target = reinterpret_cast<uint64_t>(cb);
      g_request.options[1] &= ~CRO1_NCHA;
    });
    ASSERT_EQ(c.rc, 0);
    EXPECT_EQ(c.lines[0], "NEW 21:4 - - n0 of");
  }
  EXPECT_EQ(plain->cha, nullptr);  // not linked: not registered
  ASSERT_NE(linked->cha, nullptr);
  EXPECT_EQ(static_cast<cha_t *>(linked->cha)->registered, 1u);
  DeleteClass(linked);
  EXPECT_EQ(linked->cha, nullptr);
  free(plain);
  free(slow);
  free(linked);
}

TEST(QuadGenRules, ClassInitialisationOfFinalInteger) {
  ClassBlock *integer = fake_class("java/lang/Integer", 0x11, 0), *other = fake_class("java/lang/Long", 0x11, 0),
             *open = fake_class("java/lang/Integer", 0x1, 0);
  for (auto [cb, want] : {std::pair{integer, 0x4}, {other, 0}, {open, 0}}) {
    qrun q;
    run(q, "clsinitialize; return", {}, [&](minfo *m, bbattr *) {
      attr(m, 0)->constant = reinterpret_cast<uint64_t>(cb);
    });
    ASSERT_EQ(q.rc, 0);
    EXPECT_EQ(q.lines[0], "CLSINITIALIZE - - - n0 o0");
    EXPECT_EQ(attr(q.mi, 0)->cflags & 0x4, want) << cb->name;
    EXPECT_EQ(q.mi->flags2 & MI2_CLINIT_CHECKS, 1u);
  }
  // The class-initialisation form of OPC_OTHERS (kind 3) takes its class from the sub-operation.
  qrun k;
  static uint64_t cls = 0x1234;
  run(k, "others/3; return", {}, [&](minfo *m, bbattr *) { attr(m, 0)->subop = reinterpret_cast<uint64_t>(&cls); });
  EXPECT_EQ(k.lines[0], "CLSINITIALIZE - - - n0 o0");
  EXPECT_EQ(attr(k.mi, 0)->constant, 0x1234u);
  free(integer);
  free(other);
  free(open);
}

// Float 2.0 twice: without a constant-pool entry both point to one own-table entry (form 6); with
// one in the method's class both point to the pool's slot (form 5).
TEST(QuadGenConstants, FloatTwoTwice) {
  qrun q;
  run(q, "fconst 0; fconst 0; freturn", {{-1, -1, -1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, -1}}, [](minfo *m, bbattr *) {
    attr(m, 0)->constant = (uint64_t)-2;
    attr(m, 1)->constant = (uint64_t)-2;
  });
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.lines[0], "FMOVE 51:12 56:- - n1 of");
  EXPECT_EQ(q.lines[1], "FMOVE 51:13 56:- - n1 of");
  EXPECT_EQ(attr(q.mi, 0)->constant, attr(q.mi, 1)->constant);
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(attr(q.mi, 0)->constant), 0x40000000u);
  EXPECT_EQ(q.mi->consttab.own.count, 1);
  EXPECT_TRUE(attr(q.mi, 0)->cflags & CF_CONST_OPERAND);

  // A class whose constant pool holds 2.0f (slot 2) and 1.0 (slots 3-4).
  static uint8_t tags[5] = {0, CONSTANT_Utf8, CONSTANT_Float | CP_RESOLVED, CONSTANT_Double | CP_RESOLVED, CP_RESOLVED};
  static uint64_t pool[6];
  pool[0] = 5;
  pool[1] = reinterpret_cast<uint64_t>(tags);
  pool[3] = 0x40000000ull << 32;
  pool[4] = 0x3ff0000000000000ull;
  ClassBlock *cb = fake_class("p/K", 0x1, 0);
  cb->constantpool = &pool[1];
  cb->cp_count = 5;
  qrun p;
  run(p, "fconst 0; fconst 0; dconst 0; freturn", {{-1, -1, -1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, 2}, {-1, -1, 1, -1}},
      [&](minfo *m, bbattr *) {
        m->mb->clazz = cb;
        attr(m, 0)->constant = (uint64_t)-2;
        attr(m, 1)->constant = (uint64_t)-2;
        attr(m, 2)->constant = (uint64_t)-1;
      });
  ASSERT_EQ(p.rc, 0);
  EXPECT_EQ(p.lines[0], "FMOVE 51:12 55:- - n1 of");
  EXPECT_EQ(p.lines[1], "FMOVE 51:13 55:- - n1 of");
  EXPECT_EQ(p.lines[2], "DMOVE 41:14 45:- - n1 of");
  EXPECT_EQ(attr(p.mi, 0)->constant, reinterpret_cast<uint64_t>(&pool[3]));
  EXPECT_EQ(attr(p.mi, 2)->constant, reinterpret_cast<uint64_t>(&pool[4]));
  EXPECT_EQ(p.mi->consttab.own.count, 0);
  p.mi->mb->clazz = nullptr;
  free(cb);
}

// Prepared zero stores of the allocation split: float and double zeros from the constant table,
// int zeros as immediates, the array store's first node moved by L.
TEST(QuadGenConstants, PreparedZeroStores) {
  qrun q;
  run(q, "fputfield 0; iputfield 0; dastore; return", {{-1, -1, -1, -1, KEEP, 1, KEEP}, {-1, -1, -1, -1, KEEP, 1, 0}},
      [](minfo *m, bbattr *) {
        for (int k = 0; k < 3; k++) attr(m, k)->cflags = CF_PREPARED_STORE;
        cattr **ref = &m->bbattr[2]->cattr[2];
        quad_oprand_head(*ref) = nullptr;
        Set_OPRAND(0x61, 2, ref, m);
        Set_OPRAND(0x13, 0, ref, m);
        Set_OPRAND(0x43, 0, ref, m);
      });
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.lines[0], "FPUTFIELD - 21:5 56:- n2 of");
  EXPECT_EQ(q.lines[1], "IPUTFIELD - 21:5 13:0 n2 of");
  EXPECT_EQ(q.lines[2], "DASTORE - [61:6 13:0 46:-] n3 of");
  EXPECT_EQ(*reinterpret_cast<uint32_t *>(attr(q.mi, 0)->constant), 0u);
  EXPECT_TRUE(attr(q.mi, 2)->cflags & CF_CONST_OPERAND);
  EXPECT_EQ(q.mi->consttab.own.count, 3);  // one float word, two double words
}

// Argument nodes of a call with (long, int, float, reference) arguments: int-class and
// floating-point positions counted apart, the long's upper word counted as an index only.
TEST(QuadGenCalls, ArgumentNodes) {
  static uint64_t map_words[1 + 3 * 5];
  auto *map = reinterpret_cast<stack_map *>(map_words);
  map->count = 5;
  const uint64_t kinds[5] = {STK_LONG_LO, STK_LONG_HI, STK_INT, STK_FLOAT, STK_REF};
  for (int k = 0; k < 5; k++) map->rec[k] = {0, kinds[k], 0};
  qrun q;
  run(q, "vinvoke 0 nargs=5; return", {{3, -1, 0, -1}}, [&](minfo *m, bbattr *) {
    attr(m, 0)->target = reinterpret_cast<uint64_t>(map);
    attr(m, 0)->subop_h1 = 5;
  });
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.lines[0], "VINVOKE - [32:0 12:258 52:3 22:516] n3 o3");  // (position << 8) | index
  qrun r;
  run(r, "iinvoke 0; ireturn", {{-1, 0}, {0, -1}}, [&](minfo *m, bbattr *) { attr(m, 0)->subop_h1 = 0; });
  EXPECT_EQ(r.lines[0], "IINVOKE 11:4 - - n0 o3");
  // An indirect call: the target node first; without arguments it fails.
  qrun s;
  run(s, "dinvoke/6 0; dreturn", {{1, -1, -1, 0, KEEP, 2}, {-1, -1, 0, -1}}, [&](minfo *m, bbattr *) {
    attr(m, 0)->target = reinterpret_cast<uint64_t>(map);
    attr(m, 0)->subop_h1 = 2;
  });
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.lines[0], "DINVOKE 41:12 [71:6 52:0 22:1] n3 o3");
  qrun t;
  run(t, "vinvoke/7 0; return", {{1, -1, -1, -1, KEEP, 2}}, [&](minfo *m, bbattr *) { attr(m, 0)->subop_h1 = 0; });
  EXPECT_EQ(t.rc, 1);
}

// A call the front end marked for in-place expansion whose callee is not known (call kind 0, no
// target) stays a call, with NTRIVINLINING and without it. The expansions themselves are tested
// with the inliner (tests/inliner).
TEST(QuadGenCalls, TrivialExpansionMark) {
  qrun a;
  run(a, "vinvoke 0 w0=0x1000000; return", {{-1, -1}}, [](minfo *m, bbattr *) {
    attr(m, 0)->subop_h1 = 0;
    g_request.options[0] |= CRO0_NTRIVINLINING;
  });
  EXPECT_EQ(a.rc, 0);
  qrun b;
  run(b, "vinvoke 0 w0=0x1000000; return", {{-1, -1}}, [](minfo *m, bbattr *) { attr(m, 0)->subop_h1 = 0; });
  EXPECT_EQ(b.rc, 0);
  EXPECT_EQ(cattr_opcode(attr(b.mi, 0)), OPC_VINVOKE);
}

TEST(QuadGenFailures, OperandNodePoolExhaustion) {
  qrun q;
  testing::internal::CaptureStderr();
  run(q, "iastore 1; return", {{6, -1}}, [](minfo *m, bbattr *) { fa_fail_alloc(m->wmem, 1); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "not enough memory for making quadruple\n");
  EXPECT_EQ(q.rc, 1);
  fa_reset();
}

TEST(QuadGenFailures, RegisterBudget) {
  qrun q;
  run(q, "iload 3; ireturn", {{-1, 0}, {0, -1}}, [](minfo *m, bbattr *) {
    m->n_int_stack = 65536 - 4 - 4;  // L + T + F = 65536
  });
  EXPECT_EQ(q.rc, 1);
  EXPECT_EQ(cattr_opcode(attr(q.mi, 0)), OPC_ILOAD);
  EXPECT_FALSE(q.mi->flags & MI_QUADS);
  qrun ok;
  run(ok, "iload 3; ireturn", {{-1, 0}, {0, -1}}, [](minfo *m, bbattr *) { m->n_int_stack = 65535 - 4 - 4; });
  EXPECT_EQ(ok.rc, 0);
  EXPECT_EQ(ok.mi->nlocals, 65535);
}

// Only pads: nothing converted, but the register count and the quadruple mark are set.
TEST(QuadGenSetUp, PadsOnly) {
  minfo *mi = sc_build({"B1: return\n", 2, 3});
  mi->n_int_stack = 2;
  mi->n_fp_stack = 1;
  mi->bbattr[1]->flags |= BB_DELETED;
  EXPECT_EQ(generate_quadruple(mi), 0);
  EXPECT_EQ(mi->nlocals, 6);
  EXPECT_EQ(mi->n_own_locals, 3);
  EXPECT_TRUE(mi->flags & MI_QUADS);
  sc_free(mi);
}

// A double at floating-point position 0: position 1 becomes register L + T + 2, F grows by one and
// the block's floating-point height and the method's stack size grow with it.
TEST(QuadGenSetUp, DoubleWidening) {
  static uint8_t map[4] = {1, 0, 0, 0};
  qrun q;
  run(q, "dload 0; fload 2; freturn", {{-1, -1, -1, 0}, {-1, -1, 0, 1}, {-1, -1, 1, -1}}, [](minfo *m, bbattr *b) {
    m->double_map = map;
    m->double_map_len = 4;
    bb_stk_fp_max(b) = 2;
    m->maxstack = 2;
  });
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.lines[0], "DMOVE 41:12 41:0 - n1 of");
  EXPECT_EQ(q.lines[1], "FMOVE 51:14 51:2 - n1 of");
  EXPECT_EQ(q.lines[2], "FRETURN 19:0 51:14 - n1 of");
  EXPECT_EQ(q.mi->n_fp_stack, 5);
  EXPECT_EQ(q.mi->n_fp_stack_saved, 4);
  EXPECT_EQ(bb_stk_fp_max(q.mi->bbattr[2]), 3);
  EXPECT_EQ(q.mi->maxstack, 3);
  EXPECT_EQ(q.mi->nlocals, 4 + 8 + 5);
}

// Peepholes and their negative cases.
struct peep_case {
  const char *name;
  const char *code;
  std::vector<at> tops;
  std::vector<std::string> want;
  uint32_t flags_of_local1 = 0;  // method locals table entry 1
};

const peep_case kPeepholes[] = {
    // P1 at the block's first attribute: nothing before it.
    {"store first", "istore 1; return", {{0, -1}}, {"IMOVE 11:1 11:4 - n1 of", "OTHERS - - - n0 of"}},
    // P1: previous move of another type, or into another register.
    {"store other type", "aload 3; istore 1; return", {{-1, 0}, {0, -1}},
     {"AMOVE 21:4 21:3 - n1 of", "IMOVE 11:1 11:4 - n1 of", "OTHERS - - - n0 of"}},
    {"store other register", "iload 3; istore 1; return", {{-1, 1}, {0, -1}},
     {"IMOVE 11:5 11:3 - n1 of", "IMOVE 11:1 11:4 - n1 of", "OTHERS - - - n0 of"}},
    // P2: arraylength reads the loaded local directly; not through another register.
    {"arraylength", "aload 2; arraylength; ireturn", {{-1, 0}, {0, 0}, {0, -1}},
     {"nop", "ARRAYLENGTH 11:4 21:2 - n1 of", "IRETURN 19:0 11:4 - n1 of"}},
    {"arraylength other", "aload 2; arraylength; ireturn", {{-1, 1}, {0, 0}, {0, -1}},
     {"AMOVE 21:5 21:2 - n1 of", "ARRAYLENGTH 11:4 21:4 - n1 of", "IRETURN 19:0 11:4 - n1 of"}},
    {"getfield after iload", "iload 2; agetfield 0; areturn", {{-1, 0}, {0, 0}, {0, -1}},
     {"IMOVE 11:4 11:2 - n1 of", "AGETFIELD 21:4 21:4 - n1 of", "ARETURN 19:0 21:4 - n1 of"}},
    // P3: x & x of a boolean local stored back into it disappears; with the not-boolean bit it
    // stays (and P2 then forwards the load).
    {"boolean self", "iload 1; iop1 48; istore 1; return", {{-1, 0}, {0, 0}, {0, -1}},
     {"nop", "nop", "nop", "OTHERS - - - n0 of"}},
    {"not boolean self", "iload 1; iop1 48; istore 1; return", {{-1, 0}, {0, 0}, {0, -1}},
     {"nop", "IOP1 11:4 11:1 - n1 of", "IMOVE 11:1 11:4 - n1 of", "OTHERS - - - n0 of"}, LV_NOT_BOOL},
    {"boolean not", "iload 1; iop1 26; istore 1; return", {{-1, 0}, {0, 0}, {0, -1}},
     {"nop", "IOP1 11:4 11:1 - n1 of", "IMOVE 11:1 11:4 - n1 of", "OTHERS - - - n0 of"}},
    {"iop1 last", "iload 1; iop1 48", {{-1, 0}, {0, 0}}, {"nop", "IOP1 11:4 11:1 - n1 of"}},
};

TEST(QuadGenPeepholes, Cases) {
  for (const peep_case &pc : kPeepholes) {
    SCOPED_TRACE(pc.name);
    qrun q;
    run(q, pc.code, pc.tops, [&](minfo *m, bbattr *) {
      lv_entry *lv = sc_attach_block_table(m, 0);
      for (int k = 0; k < 4; k++) lv[k].flags = LV_INT;
      lv[1].flags |= pc.flags_of_local1;
    });
    ASSERT_EQ(q.rc, 0);
    EXPECT_EQ(joined(q.lines), joined(pc.want));
  }
  // The subop of the boolean not: 40 only without the not-boolean bit.
  qrun a, b;
  auto table = [](uint32_t extra) {
    return [extra](minfo *m, bbattr *) {
      lv_entry *lv = sc_attach_block_table(m, 0);
      lv[1].flags = LV_INT | extra;
      lv[2].flags = LV_INT;
    };
  };
  run(a, "iload 1; iop1 26; istore 2; return", {{-1, 0}, {0, 0}, {0, -1}}, table(0));
  EXPECT_EQ(attr(a.mi, 1)->subop_h0, 40);
  run(b, "iload 1; iop1 26; istore 2; return", {{-1, 0}, {0, 0}, {0, -1}}, table(LV_NOT_BOOL));
  EXPECT_EQ(attr(b.mi, 1)->subop_h0, 26);
}

// With NLAINDEX the index scaling is an int shift naming the same registers, and array accesses
// read the index as an int register. (Last: the option stays on for the rest of the program.)
TEST(QuadGenZLast, IntArrayIndex) {
  bg_test_environment();  // pools and the option store
  ASSERT_EQ(addOption("NLAINDEX", 8), 1);
  qrun q;
  run(q, "iop2 22; iaload 1; ireturn", {{5, 4, -1, -1, 8, 5, 2}, {5, 4}, {4, -1}});
  ASSERT_EQ(q.rc, 0);
  EXPECT_EQ(q.lines[0], "IOP2 11:12 11:9 13:2 n2 of");
  EXPECT_EQ(q.lines[1], "IALOAD 11:8 61:11 11:12 n2 of");
}

}  // namespace
