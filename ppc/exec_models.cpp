// The processor execution models: for an instruction key, the class of execution unit that runs
// the instruction and the cycles until its result is available. A key is decoded into its form by
// primary | extended << 10; each model is a decision table over the forms, and the maple (and
// rowan) model also looks at the record variant.
#include <cstdio>
#include <cstdlib>

#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "vmrecords.h"

namespace {

// Every instruction form an encoder hands the scheduler: name, primary and extended opcode (the
// DS or MD extended opcode for those forms, the 5-bit one for A forms).
#define PPC_FORMS(X)                                                                             \
  X(ADDI, 14, 0) X(ADDIS, 15, 0) X(ADD, 31, 266) X(SUBF, 31, 40) X(NEG, 31, 104)                  \
  X(ADDIC, 12, 0) X(ADDIC_RC, 13, 0) X(ADDC, 31, 10) X(ADDE, 31, 138) X(ADDME, 31, 234)           \
  X(ADDZE, 31, 202) X(SUBFIC, 8, 0) X(SUBFE, 31, 136) X(SUBFME, 31, 232) X(SUBFZE, 31, 200)       \
  X(AND, 31, 28) X(ANDI, 28, 0) X(ANDIS, 29, 0) X(OR, 31, 444) X(ORI, 24, 0) X(ORIS, 25, 0)       \
  X(XOR, 31, 316) X(XORI, 26, 0) X(XORIS, 27, 0) X(SLW, 31, 24) X(SRW, 31, 536) X(SRAW, 31, 792)  \
  X(SRAWI, 31, 824) X(SLD, 31, 27) X(SRD, 31, 539) X(SRAD, 31, 794) X(SRADI, 31, 413)             \
  X(RLWINM, 21, 0) X(RLWIMI, 20, 0) X(RLWNM, 23, 0) X(RLDICL, 30, 0) X(RLDICR, 30, 1)             \
  X(RLDIC, 30, 2) X(RLDIMI, 30, 3) X(EXTSB, 31, 954) X(EXTSH, 31, 922) X(EXTSW, 31, 986)          \
  X(CMP, 31, 0) X(CMPI, 11, 0) X(CMPL, 31, 32) X(CMPLI, 10, 0) X(TW, 31, 4) X(TWI, 3, 0)          \
  X(TD, 31, 68) X(TDI, 2, 0) X(CNTLZW, 31, 26) X(MTCRF, 31, 144) X(MFCR, 31, 19)                  \
  X(MTSPR, 31, 467) X(MFSPR, 31, 339) X(MULLI, 7, 0) X(MULLW, 31, 235) X(MULHW, 31, 75)           \
  X(MULHWU, 31, 11) X(MULLD, 31, 233) X(MULHD, 31, 73) X(MULHDU, 31, 9) X(DIVW, 31, 491)          \
  X(DIVWU, 31, 459) X(DIVD, 31, 489) X(DIVDU, 31, 457) X(MUL_MQ, 31, 107) X(DIV_MQ, 31, 331)      \
  X(CRAND, 19, 257) X(CRANDC, 19, 129) X(CROR, 19, 449) X(CRNOR, 19, 33) X(CRXOR, 19, 193)        \
  X(CREQV, 19, 289) X(FADD, 63, 21) X(FADDS, 59, 21) X(FSUB, 63, 20) X(FSUBS, 59, 20)             \
  X(FMUL, 63, 25) X(FMULS, 59, 25) X(FMADD, 63, 29) X(FMADDS, 59, 29) X(FNMSUB, 63, 30)           \
  X(FNMSUBS, 59, 30) X(FMR, 63, 72) X(FABS, 63, 264) X(FRSP, 63, 12) X(FCTIWZ, 63, 15)            \
  X(FCTIDZ, 63, 815) X(FCFID, 63, 846) X(FCMPU, 63, 0) X(MCRFS, 63, 64) X(FDIV, 63, 18)           \
  X(FDIVS, 59, 18) X(STB, 38, 0) X(STBU, 39, 0) X(STH, 44, 0) X(STHU, 45, 0) X(STW, 36, 0)        \
  X(STWU, 37, 0) X(STD, 62, 0) X(STDU, 62, 1) X(STFS, 52, 0) X(STFSU, 53, 0) X(STFD, 54, 0)       \
  X(STFDU, 55, 0) X(STBX, 31, 215) X(STBUX, 31, 247) X(STHX, 31, 407) X(STHUX, 31, 439)           \
  X(STWX, 31, 151) X(STWUX, 31, 183) X(STDX, 31, 149) X(STDUX, 31, 181) X(STFSX, 31, 663)         \
  X(STFSUX, 31, 695) X(STFDX, 31, 727) X(STFDUX, 31, 759) X(LBZ, 34, 0) X(LBZU, 35, 0)            \
  X(LHZ, 40, 0) X(LHZU, 41, 0) X(LHA, 42, 0) X(LHAU, 43, 0) X(LWZ, 32, 0) X(LWZU, 33, 0)          \
  X(LWA, 58, 2) X(LD, 58, 0) X(LDU, 58, 1) X(LFS, 48, 0) X(LFSU, 49, 0) X(LFD, 50, 0)             \
  X(LFDU, 51, 0) X(LBZX, 31, 87) X(LBZUX, 31, 119) X(LHZX, 31, 279) X(LHZUX, 31, 311)             \
  X(LHAX, 31, 343) X(LWZX, 31, 23) X(LWZUX, 31, 55) X(LWAX, 31, 341) X(LWAUX, 31, 373)            \
  X(LDX, 31, 21) X(LDUX, 31, 53) X(LFSX, 31, 535) X(LFSUX, 31, 567) X(LFDX, 31, 599)              \
  X(LFDUX, 31, 631) X(LWARX, 31, 20) X(LDARX, 31, 84) X(STWCX, 31, 150) X(STDCX, 31, 214)         \
  X(MCRXR, 31, 512)

// The enumerators come from the same list that decode expands, so one new entry in PPC_FORMS
// yields both the constant and its decoding. The model tables do not follow by themselves: until a
// model gets a case for the new form, its default returns unit 0 and the form counts as unknown
// there.
enum Form {
#define PPC_FORM_ENUM(name, po, xo) F_##name,
  PPC_FORMS(PPC_FORM_ENUM)
#undef PPC_FORM_ENUM
  F_UNKNOWN
};

// Turns a key back into the form whose opcodes it carries. The result depends on the opcode bits
// alone, so a record form or a nop decodes to the same form as the plain instruction; model_lookup
// goes back to the key when the variant matters.
Form decode(uint32_t key) {
  // The low 20 bits hold the primary opcode in bits 0 to 9 and the extended one in bits 10 to 19.
  // For add, 31 | 266 << 10 is 0x4281f, and a key with variant bits above that still matches the
  // same case.
  switch (key & 0xfffff) {  // primary | extended << 10
// Each list entry becomes one case label, so two entries with the same opcode pair would not
// compile. Forms that share a primary opcode stay apart through the extended one: ld is (58, 0),
// ldu (58, 1) and lwa (58, 2).
#define PPC_FORM_CASE(name, po, xo) \
  case (po) | (xo) << 10: return F_##name;
    PPC_FORMS(PPC_FORM_CASE)
#undef PPC_FORM_CASE
  }
  // A key outside the list ends up here, and model_lookup reports it as unknown without asking a
  // model table.
  return F_UNKNOWN;
}

// What a model table returns for one form. Since unit 0 is the mark for an unknown form, a real
// unit constant used in these tables has to be nonzero; the latency plays no part in that test.
struct Val {
  uint32_t unit, latency;  // unit 0: the model does not know the form
};

// The variant is whatever lies above the 20 opcode bits, up to 12 bits of flags such as KEYV_RC
// and KEYV_NOP. The shift needs no mask because the key is an unsigned 32-bit value.
constexpr uint32_t variant_of(uint32_t key) { return key >> 20; }

// ---- cedar (the default) -----------------------------------------------------------------------
Val cedar(Form f) {
  // This table has a case for every form in PPC_FORMS, so the default at its end is reached only
  // by a form that is added to the list without a case here.
  switch (f) {
    case F_ADDI: case F_ADDIS: case F_ADD: case F_SUBF: case F_NEG: case F_ADDIC: case F_ADDIC_RC:
    case F_ADDC: case F_ADDE: case F_ADDME: case F_ADDZE: case F_SUBFIC: case F_SUBFE:
    case F_SUBFME: case F_SUBFZE: case F_AND: case F_ANDI: case F_ANDIS: case F_OR: case F_ORI:
    case F_ORIS: case F_XOR: case F_XORI: case F_XORIS: case F_SLW: case F_SRW: case F_SRAW:
    case F_SRAWI: case F_SLD: case F_SRD: case F_SRAD: case F_SRADI: case F_RLWINM: case F_RLWIMI:
    case F_RLWNM: case F_RLDICL: case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_EXTSB:
    case F_EXTSH: case F_EXTSW: case F_CMP: case F_CMPI: case F_CMPL: case F_CMPLI: case F_TW:
    case F_TWI: case F_TD: case F_TDI:
      return {UNIT_SCIU, 1};
    // Count-leading-zeros is kept apart from the one-cycle integer group: it goes to the
    // multi-cycle unit and its result takes 2 cycles.
    case F_CNTLZW: case F_MTCRF: return {UNIT_MCIU, 2};
    case F_MFCR: case F_MTSPR: return {UNIT_MCIU, 3};
    case F_MULLI: case F_MFSPR: return {UNIT_MCIU, 4};
    // Multiply and divide latencies grow with the operand width: 6 cycles for the word products
    // and 9 for the doubleword ones, then 21 and 37 for the two divide widths. The immediate
    // multiply is cheaper still, at 4.
    case F_MULLW: case F_MULHW: case F_MULHWU: return {UNIT_MCIU, 6};
    case F_MULLD: case F_MULHD: case F_MULHDU: return {UNIT_MCIU, 9};
    case F_DIVW: case F_DIVWU: return {UNIT_MCIU, 21};
    case F_DIVD: case F_DIVDU: return {UNIT_MCIU, 37};
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
      return {UNIT_CRLU, 1};
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMUL: case F_FMULS: case F_FMADD:
    case F_FMADDS: case F_FNMSUB: case F_FNMSUBS: case F_FMR: case F_FABS: case F_FRSP:
    case F_FCTIWZ: case F_FCTIDZ: case F_FCFID: case F_FCMPU: case F_MCRFS:
      return {UNIT_FPU, 3};
    // Divides are the only floating-point forms of this model that depend on the precision: 21
    // cycles for single and 25 for double, against 3 for the rest of the unit.
    case F_FDIVS: return {UNIT_FPU, 21};
    case F_FDIV: return {UNIT_FPU, 25};
    case F_STB: case F_STBU: case F_STH: case F_STHU: case F_STW: case F_STWU: case F_STD:
    case F_STDU: case F_STFS: case F_STFSU: case F_STFD: case F_STFDU:
      return {UNIT_LSU, 1};
    // Integer loads take 2 cycles whether the address is a displacement or an index, so lwz and
    // lwzx are equal. Floating-point loads are not: lfd has 3 cycles below, and lfdx falls into
    // the 4-cycle group.
    case F_LBZ: case F_LBZU: case F_LHZ: case F_LHZU: case F_LHA: case F_LHAU: case F_LWZ:
    case F_LWZU: case F_LWA: case F_LD: case F_LDU: case F_LBZX: case F_LBZUX: case F_LHZX:
    case F_LHZUX: case F_LHAX: case F_LWZX: case F_LWZUX: case F_LWAX: case F_LWAUX: case F_LDX:
    case F_LDUX:
      return {UNIT_LSU, 2};
    case F_LFS: case F_LFSU: case F_LFD: case F_LFDU: return {UNIT_LSU, 3};
    // Indexed stores and indexed floating-point loads share the 4-cycle value with the reservation
    // forms. For a store the addressing mode therefore matters: stw gets 1 cycle but stwx gets 4.
    case F_STBX: case F_STBUX: case F_STHX: case F_STHUX: case F_STWX: case F_STWUX: case F_STDX:
    case F_STDUX: case F_STFSX: case F_STFSUX: case F_STFDX: case F_STFDUX: case F_LFSX:
    case F_LFSUX: case F_LFDX: case F_LFDUX: case F_LWARX: case F_LDARX: case F_STWCX:
    case F_STDCX: case F_MCRXR: case F_MUL_MQ: case F_DIV_MQ:
      return {UNIT_LSU, 4};
    default: return {0, 0};
  }
}

// ---- maple (and rowan) ---------------------------------------------------------------------------
Val maple(Form f) {
  // These are the values of the plain forms. model_lookup may replace them afterwards for the nop
  // or a record variant, so a change to a latency here does not reach the record forms that
  // maple_record lists.
  switch (f) {
    case F_TW: case F_TWI: case F_TD: case F_TDI: return {UNIT_SCIU, 1};
    case F_ADDI: case F_ADDIS: case F_ADD: case F_SUBF: case F_NEG: case F_ADDIC: case F_ADDC:
    case F_ADDE: case F_ADDME: case F_ADDZE: case F_SUBFIC: case F_SUBFE: case F_SUBFME:
    case F_SUBFZE: case F_AND: case F_ANDI: case F_ANDIS: case F_OR: case F_ORI: case F_ORIS:
    case F_XOR: case F_XORI: case F_XORIS: case F_SLW: case F_SRW: case F_SRAW: case F_SRAWI:
    case F_SLD: case F_SRD: case F_SRAD: case F_SRADI: case F_RLWINM: case F_RLWIMI: case F_RLWNM:
    case F_RLDICL: case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_EXTSB: case F_EXTSH:
    case F_EXTSW: case F_CNTLZW:
      return {UNIT_SCIU, 2};
    // Compares take 3 cycles where an add takes 2. The record forms of add, and, or, xor, subf and
    // neg get the same 3 cycles in maple_record.
    case F_CMP: case F_CMPI: case F_CMPL: case F_CMPLI: case F_MFSPR: case F_MTSPR:
      return {UNIT_SCIU, 3};
    case F_MULLI: case F_MUL_MQ: return {UNIT_SCIU, 4};
    // The record form of addic has a primary opcode of its own (13), so it is a separate form and
    // gets its higher latency here, 5 against 2 for addic, and not through maple_record.
    case F_MULLW: case F_MULHW: case F_MULHWU: case F_ADDIC_RC: return {UNIT_SCIU, 5};
    case F_MULLD: case F_MULHD: case F_MULHDU: return {UNIT_SCIU, 7};
    case F_DIVW: case F_DIVWU: case F_DIV_MQ: return {UNIT_SCIU, 36};
    case F_DIVD: case F_DIVDU: return {UNIT_SCIU, 68};
    case F_MFCR: case F_MTCRF: return {UNIT_CRLU, 3};
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
      return {UNIT_CRLU, 4};
    case F_MCRFS: return {UNIT_FPU, 1};
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMUL: case F_FMULS: case F_FMADD:
    case F_FMADDS: case F_FNMSUB: case F_FNMSUBS: case F_FMR: case F_FABS: case F_FRSP:
    case F_FCTIWZ: case F_FCTIDZ: case F_FCFID:
      return {UNIT_FPU, 6};
    case F_FCMPU: return {UNIT_FPU, 8};
    case F_FDIV: case F_FDIVS: return {UNIT_FPU, 32};
    // Only integer stores without update are in the one-cycle group. The update forms and all
    // floating-point stores take 2, so stw gives 1 while stwu, stwux and stfd give 2.
    case F_STB: case F_STH: case F_STW: case F_STD: case F_STBX: case F_STHX: case F_STWX:
    case F_STDX:
      return {UNIT_LSU, 1};
    case F_STBU: case F_STHU: case F_STWU: case F_STDU: case F_STBUX: case F_STHUX: case F_STWUX:
    case F_STDUX: case F_STFS: case F_STFSU: case F_STFD: case F_STFDU: case F_STFSX:
    case F_STFSUX: case F_STFDX: case F_STFDUX:
      return {UNIT_LSU, 2};
    // Update costs nothing extra for a displacement load but one cycle for an indexed one: lwz,
    // lwzu and lwzx give 3, and lwzux gives 4 in the next case.
    case F_LBZ: case F_LBZU: case F_LHZ: case F_LHZU: case F_LWZ: case F_LWZU: case F_LD:
    case F_LDU: case F_LBZX: case F_LHZX: case F_LWZX: case F_LDX:
      return {UNIT_LSU, 3};
    case F_LBZUX: case F_LHZUX: case F_LWZUX: case F_LDUX: return {UNIT_LSU, 4};
    // Sign-extending and floating-point loads take 5 cycles whatever their addressing mode, so lha
    // is 2 cycles slower than lhz.
    case F_LHA: case F_LHAU: case F_LHAX: case F_LWA: case F_LWAX: case F_LWAUX: case F_LFS:
    case F_LFSU: case F_LFD: case F_LFDU: case F_LFSX: case F_LFSUX: case F_LFDX: case F_LFDUX:
      return {UNIT_LSU, 5};
    case F_LWARX: case F_LDARX: case F_STWCX: case F_STDCX: return {UNIT_LSU, 10};
    default: return {0, 0};  // mcrxr among them: no encoder sequence emits it
  }
}

// Record forms (variant 4) whose values differ from the plain form's.
Val maple_record(Form f) {
  // These values replace the plain ones, they are not added to them. The first group is 1 cycle
  // above its plain latency (2 becomes 3) and the other groups are 3 above: shifts go from 2 to 5,
  // mullw from 5 to 8, divw from 36 to 39 and divd from 68 to 71.
  switch (f) {
    case F_AND: case F_OR: case F_XOR: case F_ADD: case F_SUBF: case F_NEG: return {UNIT_SCIU, 3};
    case F_ADDZE: case F_SLW: case F_SRW: case F_SRAW: case F_SRAWI: case F_SLD: case F_SRD:
    case F_SRAD: case F_SRADI: case F_RLWINM: case F_RLWIMI: case F_RLWNM: case F_RLDICL:
    case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_EXTSW:
      return {UNIT_SCIU, 5};
    case F_MULLW: case F_MULHW: case F_MULHWU: return {UNIT_SCIU, 8};
    case F_MULLD: case F_MULHD: case F_MULHDU: return {UNIT_SCIU, 10};
    case F_DIVW: case F_DIVWU: return {UNIT_SCIU, 39};
    case F_DIVD: case F_DIVDU: return {UNIT_SCIU, 71};
    // Unit 0 here does not mean an unknown instruction. It tells model_lookup to keep the plain
    // values, as for extsb with the record bit, which stays at 2 cycles.
    default: return {0, 0};
  }
}

// ---- birch (a 32-bit processor: no CR logic or system-register unit) ------------------------------
Val birch(Form f) {
  // The forms in is_64bit_only have no case in this table, because model_lookup turns them away
  // before it calls birch. MUL_MQ and DIV_MQ have none either and come out as unknown.
  switch (f) {
    case F_ADDI: case F_ADDIS: case F_ADD: case F_SUBF: case F_NEG: case F_ADDIC: case F_ADDIC_RC:
    case F_ADDC: case F_ADDE: case F_ADDME: case F_ADDZE: case F_SUBFIC: case F_SUBFE:
    case F_SUBFME: case F_SUBFZE: case F_AND: case F_ANDI: case F_ANDIS: case F_OR: case F_ORI:
    case F_ORIS: case F_XOR: case F_XORI: case F_XORIS: case F_SLW: case F_SRW: case F_SRAW:
    case F_SRAWI: case F_RLWINM: case F_RLWIMI: case F_RLWNM: case F_EXTSB: case F_EXTSH:
    case F_CMP: case F_CMPI: case F_CMPL: case F_CMPLI: case F_TW: case F_TWI:
      return {UNIT_SCIU, 1};
    // These doubleword forms are not in is_64bit_only, so a key for one of them gets a value
    // instead of a rejection. All of them share one entry on the load/store unit, and cntlzw takes
    // the same one.
    case F_SLD: case F_SRD: case F_SRAD: case F_SRADI: case F_EXTSW: case F_MULLD: case F_MULHD:
    case F_MULHDU: case F_DIVD: case F_DIVDU: case F_TD: case F_CNTLZW:
      return {UNIT_LSU, 3};
    case F_MULLI: case F_MFCR: case F_MFSPR: return {UNIT_MCIU, 3};
    case F_MULLW: case F_MULHW: case F_MULHWU: return {UNIT_MCIU, 4};
    case F_DIVW: case F_DIVWU: return {UNIT_MCIU, 20};
    case F_MTCRF: case F_MTSPR: case F_MCRXR: return {UNIT_MCIU, 2};
    // With no CR logic unit in this model, the CR operations go to the branch unit, as they do in
    // elmwood.
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
      return {UNIT_BPU, 1};
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMUL: case F_FMULS: case F_FMADD:
    case F_FMADDS: case F_FNMSUB: case F_FNMSUBS: case F_FMR: case F_FABS: case F_FRSP:
    case F_FCTIWZ: case F_FCMPU: case F_MCRFS:
      return {UNIT_FPU, 3};
    case F_FDIVS: return {UNIT_FPU, 18};
    case F_FDIV: return {UNIT_FPU, 32};
    case F_LBZ: case F_LBZU: case F_LHZ: case F_LHZU: case F_LHA: case F_LHAU: case F_LWZ:
    case F_LWZU: case F_LBZX: case F_LBZUX: case F_LHZX: case F_LHZUX: case F_LHAX: case F_LWZX:
    case F_LWZUX: case F_LWAX: case F_LWAUX: case F_LDX: case F_LDUX: case F_LWARX: case F_LDARX:
      return {UNIT_LSU, 2};
    // Floating-point loads are grouped with the stores at 3 cycles, one more than the integer
    // loads above.
    case F_STB: case F_STBU: case F_STH: case F_STHU: case F_STW: case F_STWU: case F_STBX:
    case F_STBUX: case F_STHX: case F_STHUX: case F_STWX: case F_STWUX: case F_STDX: case F_STDUX:
    case F_STFS: case F_STFSU: case F_STFD: case F_STFDU: case F_STFSX: case F_STFSUX:
    case F_STFDX: case F_STFDUX: case F_STWCX: case F_STDCX: case F_LFS: case F_LFSU: case F_LFD:
    case F_LFDU: case F_LFSX: case F_LFSUX: case F_LFDX: case F_LFDUX:
      return {UNIT_LSU, 3};
    default: return {0, 0};
  }
}

// ---- dogwood (no multi-cycle integer or system-register unit) -------------------------------------
Val dogwood(Form f) {
  // Multiplies and divides stay on the single-cycle unit, since this model has no other integer
  // unit; only their latencies set them apart, from 14 cycles for mulli to 67 for a divide of
  // either width.
  switch (f) {
    case F_ADDI: case F_ADDIS: case F_ADD: case F_SUBF: case F_NEG: case F_ADDIC: case F_ADDIC_RC:
    case F_ADDC: case F_ADDE: case F_ADDME: case F_ADDZE: case F_SUBFIC: case F_SUBFE:
    case F_SUBFME: case F_SUBFZE: case F_AND: case F_ANDI: case F_ANDIS: case F_OR: case F_ORI:
    case F_ORIS: case F_XOR: case F_XORI: case F_XORIS: case F_SLW: case F_SRW: case F_SRAW:
    case F_SRAWI: case F_SLD: case F_SRD: case F_SRAD: case F_SRADI: case F_RLWINM: case F_RLWIMI:
    case F_RLWNM: case F_RLDICL: case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_EXTSB:
    case F_EXTSH: case F_EXTSW: case F_CMP: case F_CMPI: case F_CMPL: case F_CMPLI: case F_TW:
    case F_TWI: case F_TD: case F_TDI: case F_CNTLZW:
      return {UNIT_SCIU, 1};
    case F_MULLI: return {UNIT_SCIU, 14};
    case F_MULLW: case F_MULHW: case F_MULHWU: return {UNIT_SCIU, 21};
    case F_MULLD: case F_MULHD: case F_MULHDU: return {UNIT_SCIU, 35};
    case F_DIVW: case F_DIVWU: case F_DIVD: case F_DIVDU: return {UNIT_SCIU, 67};
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
    case F_MCRXR:
      return {UNIT_CRLU, 1};
    case F_MFCR: case F_MTCRF: return {UNIT_CRLU, 3};
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMR: case F_FABS: case F_FRSP:
    case F_FCTIWZ: case F_FCTIDZ: case F_FCFID: case F_FCMPU: case F_MCRFS:
      return {UNIT_FPU, 4};
    // Forms that multiply take 7 cycles, the fused ones included, against 4 for add and subtract.
    // A separate fmul and fadd in sequence would add up to 11.
    case F_FMUL: case F_FMULS: case F_FMADD: case F_FMADDS: case F_FNMSUB: case F_FNMSUBS:
      return {UNIT_FPU, 7};
    case F_FDIV: case F_FDIVS: return {UNIT_FPU, 31};
    // The special-purpose register moves share the load/store entry because the model has no
    // system-register unit. Every form in this group has latency 1, loads as well as stores.
    case F_MFSPR: case F_MTSPR: case F_STB: case F_STBU: case F_STH: case F_STHU: case F_STW:
    case F_STWU: case F_STD: case F_STDU: case F_STFS: case F_STFSU: case F_STFD: case F_STFDU:
    case F_STBX: case F_STBUX: case F_STHX: case F_STHUX: case F_STWX: case F_STWUX: case F_STDX:
    case F_STDUX: case F_STFSX: case F_STFSUX: case F_STFDX: case F_STFDUX: case F_LBZ:
    case F_LBZU: case F_LHZ: case F_LHZU: case F_LHA: case F_LHAU: case F_LWZ: case F_LWZU:
    case F_LWA: case F_LD: case F_LDU: case F_LFS: case F_LFSU: case F_LFD: case F_LFDU:
    case F_LBZX: case F_LBZUX: case F_LHZX: case F_LHZUX: case F_LHAX: case F_LWZX: case F_LWZUX:
    case F_LWAX: case F_LWAUX: case F_LDX: case F_LDUX: case F_LFSX: case F_LFSUX: case F_LFDX:
    case F_LFDUX: case F_LWARX: case F_LDARX: case F_STWCX: case F_STDCX:
      return {UNIT_LSU, 1};
    default: return {0, 0};
  }
}

// ---- elmwood and larch (no floating-point, CR logic or system-register unit) ----------------------
Val elmwood(Form f) {
  // Serves both elmwood and larch, so a changed value changes both models. MUL_MQ and DIV_MQ have
  // no case, and a key for either is unknown to them.
  switch (f) {
    case F_ADDI: case F_ADDIS: case F_ADD: case F_SUBF: case F_NEG: case F_CMP: case F_CMPI:
    case F_CMPL: case F_CMPLI: case F_ADDIC: case F_ADDIC_RC: case F_ADDC: case F_ADDE:
    case F_ADDME: case F_ADDZE: case F_SUBFIC: case F_SUBFE: case F_SUBFME: case F_SUBFZE:
    case F_TW: case F_TWI: case F_TD: case F_TDI:
      return {UNIT_SCIU, 1};
    // Logical, shift, rotate and extend forms take one cycle like the additions, but on the other
    // integer unit. The split tells the two groups apart by unit even though their latencies are
    // equal.
    case F_AND: case F_ANDI: case F_ANDIS: case F_OR: case F_ORI: case F_ORIS: case F_XOR:
    case F_XORI: case F_XORIS: case F_SLW: case F_SRW: case F_SRAW: case F_SRAWI: case F_SLD:
    case F_SRD: case F_SRAD: case F_SRADI: case F_RLWINM: case F_RLWIMI: case F_RLWNM:
    case F_RLDICL: case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_EXTSB: case F_EXTSH:
    case F_EXTSW: case F_CNTLZW:
      return {UNIT_MCIU, 1};
    // Floating-point work runs on the multi-cycle integer unit here, so fadd and mullw name the
    // same unit.
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMUL: case F_FMULS: case F_FMADD:
    case F_FMADDS: case F_FNMSUB: case F_FNMSUBS: case F_FRSP: case F_FMR: case F_FABS:
    case F_FCMPU: case F_MCRFS:
      return {UNIT_MCIU, 4};
    case F_FCTIWZ: case F_FCTIDZ: case F_FCFID: return {UNIT_MCIU, 12};
    case F_FDIV: case F_FDIVS: return {UNIT_MCIU, 36};
    case F_MULLI: case F_MULLW: return {UNIT_MCIU, 19};
    case F_MULHW: case F_MULHWU: return {UNIT_MCIU, 21};
    // The low half of a doubleword product is ready after 35 cycles and the high half after 67, so
    // mulld is not grouped with mulhd as it is in cedar, maple and dogwood.
    case F_MULLD: return {UNIT_MCIU, 35};
    case F_MULHD: case F_MULHDU: return {UNIT_MCIU, 67};
    // Integer divides are on the single-cycle unit, unlike the multiplies. Their latencies of 40
    // and 72 are still the longest of that unit in this model.
    case F_DIVW: case F_DIVWU: return {UNIT_SCIU, 40};
    case F_DIVD: case F_DIVDU: return {UNIT_SCIU, 72};
    case F_MTCRF: case F_MCRXR: return {UNIT_MCIU, 2};
    case F_MFCR: case F_MTSPR: return {UNIT_MCIU, 3};
    case F_MFSPR: return {UNIT_MCIU, 4};
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
      return {UNIT_BPU, 1};
    case F_LBZ: case F_LBZU: case F_LHZ: case F_LHZU: case F_LHA: case F_LHAU: case F_LWZ:
    case F_LWZU: case F_LWA: case F_LD: case F_LDU: case F_LFS: case F_LFSU: case F_LFD:
    case F_LFDU: case F_LBZX: case F_LBZUX: case F_LHZX: case F_LHZUX: case F_LHAX: case F_LWZX:
    case F_LWZUX: case F_LWAX: case F_LWAUX: case F_LDX: case F_LDUX: case F_LFSX: case F_LFSUX:
    case F_LFDX: case F_LFDUX: case F_LWARX: case F_LDARX:
      return {UNIT_LSU, 2};
    case F_STB: case F_STBU: case F_STH: case F_STHU: case F_STW: case F_STWU: case F_STD:
    case F_STDU: case F_STFS: case F_STFSU: case F_STFD: case F_STFDU: case F_STBX: case F_STBUX:
    case F_STHX: case F_STHUX: case F_STWX: case F_STWUX: case F_STDX: case F_STDUX: case F_STFSX:
    case F_STFSUX: case F_STFDX: case F_STFDUX: case F_STWCX: case F_STDCX:
      return {UNIT_LSU, 1};
    default: return {0, 0};
  }
}

// ---- alder (never selected; CR logic on the system-register unit) ---------------------------------
Val alder(Form f) {
  // As in birch, the forms in is_64bit_only have no case here because model_lookup rejects them
  // first.
  switch (f) {
    case F_ADDI: case F_ADDIS: case F_ADDIC: case F_ADDIC_RC: case F_SUBFIC: case F_ANDI:
    case F_ANDIS: case F_ORI: case F_ORIS: case F_XORI: case F_XORIS: case F_RLWINM: case F_RLWIMI:
    case F_RLWNM: case F_CMP: case F_CMPI: case F_CMPL: case F_CMPLI: case F_TW: case F_TWI:
    case F_TD:
      return {UNIT_SCIU, 1};
    // Register-to-register arithmetic, multiplies, divides and all indexed loads and stores share
    // one entry of 6 cycles. An indexed access is thus charged to the integer unit: lwz is on the
    // load/store unit with 2 cycles, lwzx on this one with 6.
    case F_ADD: case F_SUBF: case F_NEG: case F_ADDC: case F_ADDE: case F_ADDME: case F_ADDZE:
    case F_SUBFE: case F_SUBFME: case F_SUBFZE: case F_AND: case F_OR: case F_XOR: case F_SLW:
    case F_SRW: case F_SRAW: case F_SRAWI: case F_SLD: case F_SRD: case F_SRAD: case F_SRADI:
    case F_EXTSB: case F_EXTSH: case F_EXTSW: case F_CNTLZW: case F_MULLI: case F_MULLW:
    case F_MULHW: case F_MULHWU: case F_MULLD: case F_MULHD: case F_MULHDU: case F_DIVW:
    case F_DIVWU: case F_DIVD: case F_DIVDU: case F_LBZX: case F_LBZUX: case F_LHZX: case F_LHZUX:
    case F_LHAX: case F_LWZX: case F_LWZUX: case F_LWAX: case F_LWAUX: case F_LDX: case F_LDUX:
    case F_LFSX: case F_LFSUX: case F_LFDX: case F_LFDUX: case F_LWARX: case F_LDARX:
    case F_STBX: case F_STBUX: case F_STHX: case F_STHUX: case F_STWX: case F_STWUX: case F_STDX:
    case F_STDUX: case F_STFSX: case F_STFSUX: case F_STFDX: case F_STFDUX: case F_STWCX:
    case F_STDCX:
      return {UNIT_SCIU, 6};
    case F_LBZ: case F_LBZU: case F_LHZ: case F_LHZU: case F_LHA: case F_LHAU: case F_LWZ:
    case F_LWZU: case F_LFS: case F_LFSU: case F_LFD: case F_LFDU: case F_STB: case F_STBU:
    case F_STH: case F_STHU: case F_STW: case F_STWU: case F_STFS: case F_STFSU: case F_STFD:
    case F_STFDU:
      return {UNIT_LSU, 2};
    case F_CRAND: case F_CRANDC: case F_CROR: case F_CRNOR: case F_CRXOR: case F_CREQV:
    case F_MFCR: case F_MTCRF: case F_MFSPR: case F_MTSPR: case F_MCRXR:
      return {UNIT_SRU, 1};
    case F_FADD: case F_FADDS: case F_FSUB: case F_FSUBS: case F_FMUL: case F_FMULS: case F_FMADD:
    case F_FMADDS: case F_FNMSUB: case F_FNMSUBS: case F_FMR: case F_FABS: case F_FRSP:
    case F_FCTIWZ: case F_FCMPU: case F_MCRFS:
      return {UNIT_FPU, 3};
    case F_FDIVS: return {UNIT_FPU, 21};
    case F_FDIV: return {UNIT_FPU, 25};
    default: return {0, 0};
  }
}

// The 64-bit-only forms that the 32-bit models know and reject.
bool is_64bit_only(Form f) {
  // The list is narrower than the set of doubleword instructions: sld, mulld, extsw, td, ldx and
  // stdx are not in it, and alder and birch return values for them. A form added here is rejected
  // by both models before their tables are read, whatever case they have for it.
  switch (f) {
    case F_TDI: case F_LD: case F_LDU: case F_LWA: case F_STD: case F_STDU: case F_RLDICL:
    case F_RLDICR: case F_RLDIC: case F_RLDIMI: case F_FCTIDZ: case F_FCFID:
      return true;
    default: return false;
  }
}

// Reports the key with the class and method being compiled and ends the process; answer relies on
// it not returning.
[[noreturn]] void end_with(const char *what, EmitContextT *ctx, uint32_t key) {
  // Each link from the context to the names may be null, and an empty string then takes its place,
  // so the message can be printed without a method. The key is split as decode reads it: for ldu,
  // major is 58 and minor is 1, with the variant in hex.
  const MethodBlock *mb = ctx ? ctx->mb : nullptr;
  const char *cls = mb && mb->clazz && mb->clazz->name ? mb->clazz->name : "";
  const char *name = mb && mb->name ? mb->name : "";
  fprintf(stderr, "%s instruction at %s/%s : major=%d, minor=%d, misc=%x\n", what, cls, name,
          static_cast<int>(key & 0x3ff), static_cast<int>((key >> 10) & 0x3ff), variant_of(key));
  exit(-1);
}

// How model_lookup treats a key beyond the plain table: PLAIN uses the table value as it is,
// MAPLE_VARIANTS adjusts it by the variant bits, and REJECTS_64BIT refuses the forms of
// is_64bit_only.
enum ModelRule { PLAIN, MAPLE_VARIANTS, REJECTS_64BIT };

// 1 with the values in *out, 0 for a key the model does not know, -1 for a 64-bit-only form that
// the model rejects.
int model_lookup(uint32_t key, Val (*table)(Form), ModelRule rule, execute_info *out) {
  Form f = decode(key);
  if (f == F_UNKNOWN) return 0;
  // This has to come before the table is asked. The 32-bit tables have no case for these forms, so
  // without the check they would give 0 (unknown) and not -1 (rejected), and answer would print
  // the other message.
  if (rule == REJECTS_64BIT && is_64bit_only(f)) return -1;
  Val v = table(f);
  if (rule == MAPLE_VARIANTS) {
    // The nop is an ori with its own variant flag, and it gets 1 cycle where a real ori gets 2. It
    // is tested before the record flag, so a key with both flags takes the nop's values.
    if (f == F_ORI && (variant_of(key) & KEYV_NOP)) {
      v = {UNIT_SCIU, 1};  // the nop
    } else if (variant_of(key) & KEYV_RC) {
      // A record variant starts from the plain values in v and loses them only if maple_record
      // knows the form. For add this turns 2 cycles into 3; for adde, which is not listed there, 2
      // stays.
      Val r = maple_record(f);
      if (r.unit) v = r;
    }
  }
  // The result is written only past this point, so on a return of 0 or -1 the caller's *out keeps
  // its old contents. On success *out is written without a null check.
  if (v.unit == 0) return 0;
  *out = execute_info{v.unit, v.latency};
  return 1;
}

// The common body of the per-model functions. It either returns 1 or ends the process, so a caller
// never sees a failure code; execute_info_lookup is the way to ask about a key without that risk.
int answer(EmitContextT *ctx, uint32_t key, void *result, int size, Val (*table)(Form),
           ModelRule rule) {
  execute_info info{};
  int known = model_lookup(key, table, rule, &info);
  // -1 and 0 lead to different messages, so the output tells a form the processor refuses from one
  // the table has no entry for. Neither call returns, and info is filled in once both tests are
  // passed.
  if (known < 0) end_with("Unsupported", ctx, key);
  if (known == 0) end_with("Unregistered", ctx, key);
  // A null result or a buffer that is too small skips the copy, yet the return is still 1. The
  // cast makes the comparison signed; otherwise a negative size would convert to a huge unsigned
  // number and pass.
  if (result && size >= static_cast<int>(sizeof(execute_info)))
    *static_cast<execute_info *>(result) = info;
  return 1;
}

}  // namespace

// These functions share one signature, so a model can be passed around as a plain function
// pointer. Each one binds a table to a rule, and execute_info_lookup repeats the same pairs; a
// change to a pair has to be made in both places.
int get_execute_info_alder(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, alder, REJECTS_64BIT); }
int get_execute_info_birch(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, birch, REJECTS_64BIT); }
int get_execute_info_cedar(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, cedar, PLAIN); }
int get_execute_info_dogwood(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, dogwood, PLAIN); }
int get_execute_info_elmwood(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, elmwood, PLAIN); }
// Larch has an entry point of its own but uses elmwood's table and rule, so the two give equal
// answers for every key.
int get_execute_info_larch(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, elmwood, PLAIN); }
int get_execute_info_maple(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, maple, MAPLE_VARIANTS); }
int get_execute_info_rowan(EmitContextT *c, uint32_t k, void *r, int s) { return answer(c, k, r, s, maple, MAPLE_VARIANTS); }

// Answers for the model that a function pointer stands for, without ending the process. The result
// is that of model_lookup: 1 with *out filled in, 0 for an unknown key, -1 for a rejected one. The
// out pointer must be valid, as it is written on success.
int execute_info_lookup(execute_info_fn model, uint32_t key, execute_info *out) {
  struct Entry {
    execute_info_fn fn;
    Val (*table)(Form);
    ModelRule rule;
  };
  static const Entry models[] = {
      {get_execute_info_alder, alder, REJECTS_64BIT},   {get_execute_info_birch, birch, REJECTS_64BIT},
      {get_execute_info_cedar, cedar, PLAIN},           {get_execute_info_dogwood, dogwood, PLAIN},
      {get_execute_info_elmwood, elmwood, PLAIN},       {get_execute_info_larch, elmwood, PLAIN},
      {get_execute_info_maple, maple, MAPLE_VARIANTS},  {get_execute_info_rowan, maple, MAPLE_VARIANTS},
  };
  // The pointer is only compared, never called, which is what keeps an unknown key from reaching
  // end_with.
  for (const Entry &e : models)
    if (e.fn == model) return model_lookup(key, e.table, e.rule, out);
  // A null pointer or a function outside the table also gives 0, so the caller cannot tell an
  // unknown model from an unknown key.
  return 0;
}
