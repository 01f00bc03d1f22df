// Emitted integer code executed under qemu and compared with the JVM's results (a table computed at
// build time by the machine's java), compares read back through mfcr, and traps caught by a handler
// that records them and resumes after the trap.
#include <gtest/gtest.h>

#include <map>

#include "cond_code.h"
#include "exec_util.h"
#include "java_int_ops.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "ppcrt.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

int64_t sext(int32_t v) { return v; }
int64_t zext(int32_t v) { return static_cast<uint32_t>(v); }

// The code under test takes its operands in r3 and r4 and leaves its result in r3.
using IntEncoder = void (*)(EmitContextT *, int rd, int ra, int rb);

struct RegCase {
  int code;
  IntEncoder emit;
  // What the whole register holds besides the low word (see each encoder's comment):
  // 0 the sign extension of the Java result, 1 its zero extension, 2 the 64-bit add/sub.
  int upper;
};

const RegCase int_reg_cases[] = {
    {OPB_ADD, [](EmitContextT *c, int d, int a, int b) { emit_add_gr_gr(c, d, a, b, 0); }, 2},
    {OPB_SUB, [](EmitContextT *c, int d, int a, int b) { emit_sub_gr_gr(c, d, a, b, 0); }, 2},
    {OPB_AND, [](EmitContextT *c, int d, int a, int b) { emit_and_gr_gr(c, d, a, b, 0); }, 0},
    {OPB_OR, [](EmitContextT *c, int d, int a, int b) { emit_or_gr_gr(c, d, a, b, 0); }, 0},
    {OPB_XOR, [](EmitContextT *c, int d, int a, int b) { emit_xor_gr_gr(c, d, a, b, 0); }, 0},
    {OPB_SHL, [](EmitContextT *c, int d, int a, int b) { emit_shlw_gr_gr(c, d, a, b, 0); }, 1},
    {OPB_SHR, [](EmitContextT *c, int d, int a, int b) { emit_shrw_gr_gr(c, d, a, b, 0); }, 0},
    {OPB_USHR, [](EmitContextT *c, int d, int a, int b) { emit_ushrw_gr_gr(c, d, a, b, 0); }, 1},
};

bool is_shift(int code) { return code == OPB_SHL || code == OPB_SHR || code == OPB_USHR; }

// Java reduces a shift count to its low five (six) bits; the code generator hands the register
// encoders reduced counts, so the tests do too.
TEST(IntExec, WordOperationsByRegisterMatchJava) {
  for (const RegCase &k : int_reg_cases) {
    // rd distinct, rd = ra, rd = rb.
    const int regs[3][3] = {{5, 3, 4}, {3, 3, 4}, {4, 3, 4}};
    for (auto &r : regs) {
      Built b = build_code([&](EmitContextT *c) { k.emit(c, r[0], r[1], r[2]); if (r[0] != 3) emit_move_gr_gr(c, 3, r[0]); }, blr());
      for (const IntBinRef &j : int_bin_ref) {
        if (j.code != k.code) continue;
        int32_t bb = is_shift(k.code) ? (j.b & 31) : j.b;
        uint64_t got = call_built(b, sext(j.a), sext(bb));
        SCOPED_TRACE(::testing::Message() << OPBU_names[k.code] << " " << j.a << ", " << j.b << " rd " << r[0]);
        EXPECT_EQ(static_cast<int32_t>(got), j.r);
        int64_t full = k.upper == 0   ? sext(j.r)
                       : k.upper == 1 ? zext(j.r)
                       : k.code == OPB_ADD ? sext(j.a) + sext(bb)
                                           : sext(j.a) - sext(bb);
        if (k.code == OPB_USHR && bb != 0) full = sext(j.r);  // bit 31 is clear
        EXPECT_EQ(static_cast<int64_t>(got), full);
      }
    }
  }
}

// The sum of the sign-extended immediates of the addi (primary opcode 14) and addis (15) words of
// an add-immediate sequence: what it adds to the 64-bit register. Any other word fails the test.
uint64_t immediate_parts(const std::vector<uint32_t> &words) {
  uint64_t sum = 0;
  for (uint32_t w : words) {
    const int64_t si = static_cast<int16_t>(w & 0xffff);
    switch (w >> 26) {
      case 14: sum += static_cast<uint64_t>(si); break;
      case 15: sum += static_cast<uint64_t>(si) << 16; break;
      default: ADD_FAILURE() << "not addi or addis: 0x" << std::hex << w;
    }
  }
  return sum;
}

// Distinct constants among the second operands of one operation.
std::vector<int32_t> constants_of(int code) {
  std::map<int32_t, int> seen;
  std::vector<int32_t> out;
  for (const IntBinRef &j : int_bin_ref)
    if (j.code == code && seen[j.b]++ == 0) out.push_back(j.b);
  return out;
}

TEST(IntExec, WordOperationsByConstantMatchJava) {
  const int codes[] = {OPB_ADD, OPB_SUB, OPB_AND, OPB_OR, OPB_XOR, OPB_SHL, OPB_SHR, OPB_USHR};
  for (int code : codes) {
    for (int32_t k : constants_of(code)) {
      int n = k & 31;
      Built b = build_code([&](EmitContextT *c) {
        switch (code) {
          case OPB_ADD: emit_add_gr_i4(c, 3, 3, k, 0); break;
          case OPB_SUB: emit_sub_gr_i4(c, 3, 3, k, 0); break;
          case OPB_AND: emit_and_gr_i4(c, 3, 3, static_cast<uint32_t>(k), 0); break;
          case OPB_OR: emit_or_gr_i4(c, 3, 3, k); break;
          case OPB_XOR: emit_xor_gr_i4(c, 3, 3, k); break;
          case OPB_SHL: emit_shlw_gr_i4(c, 3, 3, n, 0); break;
          case OPB_SHR: emit_shrw_gr_i4(c, 3, 3, n, 0); break;
          case OPB_USHR: emit_ushrw_gr_i4(c, 3, 3, n, 0); break;
        }
      }, blr(), EMIT_NO_TOC_POOL);
      ASSERT_EQ(b.error, 0u);
      const uint64_t added = code == OPB_ADD || code == OPB_SUB ? immediate_parts(built_words(b)) : 0;
      for (const IntBinRef &j : int_bin_ref) {
        if (j.code != code || j.b != k) continue;
        SCOPED_TRACE(::testing::Message() << OPBU_names[code] << " " << j.a << ", #" << k);
        int64_t got = static_cast<int64_t>(call_built(b, sext(j.a)));
        EXPECT_EQ(static_cast<int32_t>(got), j.r);
        // The upper word as each encoder documents it.
        switch (code) {
          case OPB_ADD:
          case OPB_SUB:
            // The sequence adds its sign-extended parts to the 64-bit register: read them from the
            // words emitted, as the instructions define them (addi: EXTS(SI), addis: EXTS(SI||0x0000)).
            EXPECT_EQ(got, static_cast<int64_t>(static_cast<uint64_t>(sext(j.a)) + added));
            break;
          case OPB_AND:
            if (!(k & 0x80000000)) {
              EXPECT_EQ(got, sext(j.r));  // a mask that clears bit 31 keeps it
            }
            break;
          case OPB_OR:
          case OPB_XOR:
            // The halves act on the low word only: the upper word stays the operand's.
            EXPECT_EQ(got >> 32, sext(j.a) >> 32);
            if (!(k & 0x80000000)) {
              EXPECT_EQ(got, sext(j.r));
            }
            break;
          case OPB_SHL:
            EXPECT_EQ(got, n == 0 ? sext(j.a) : n == 1 ? 2 * sext(j.a) : zext(j.r));
            break;
          case OPB_SHR:
          case OPB_USHR:
            EXPECT_EQ(got, sext(j.r));
            break;
        }
      }
    }
  }
}

TEST(IntExec, DoublewordOperationsMatchJava) {
  const int codes[] = {OPB_ADD, OPB_SUB, OPB_AND, OPB_OR, OPB_XOR, OPB_SHL, OPB_SHR, OPB_USHR};
  for (int code : codes) {
    Built reg = build_code([&](EmitContextT *c) {
      switch (code) {
        case OPB_ADD: emit_add_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_SUB: emit_sub_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_AND: emit_and_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_OR: emit_or_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_XOR: emit_xor_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_SHL: emit_shld_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_SHR: emit_shrd_gr_gr(c, 3, 3, 4, 0); break;
        case OPB_USHR: emit_ushrd_gr_gr(c, 3, 3, 4, 0); break;
      }
    }, blr());
    std::map<int64_t, Built> by_constant;
    for (const LongBinRef &j : long_bin_ref) {
      if (j.code != code) continue;
      int64_t b = is_shift(code) ? (j.b & 63) : j.b;
      SCOPED_TRACE(::testing::Message() << OPBU_names[code] << " " << j.a << ", " << j.b);
      EXPECT_EQ(static_cast<int64_t>(call_built(reg, j.a, b)), j.r);
      // By constant: the 16-bit immediate forms, the shifts by a constant, else the constant in r0.
      if (!by_constant.count(j.b)) {
        int64_t k = j.b;
        by_constant[k] = build_code([&](EmitContextT *c) {
          bool imm16 = static_cast<uint64_t>(k) + 0x8000 <= 0xffff;
          switch (code) {
            case OPB_ADD: if (imm16) emit_add_gr_i4(c, 3, 3, k, 0); else { emit_move_gr_i8(c, 0, k); emit_add_gr_gr(c, 3, 3, 0, 0); } break;
            case OPB_SUB: if (imm16) emit_sub_gr_i4(c, 3, 3, k, 0); else { emit_move_gr_i8(c, 0, k); emit_sub_gr_gr(c, 3, 3, 0, 0); } break;
            case OPB_AND: emit_move_gr_i8(c, 0, k); emit_and_gr_gr(c, 3, 3, 0, 0); break;
            case OPB_OR: emit_move_gr_i8(c, 0, k); emit_or_gr_gr(c, 3, 3, 0, 0); break;
            case OPB_XOR: emit_move_gr_i8(c, 0, k); emit_xor_gr_gr(c, 3, 3, 0, 0); break;
            case OPB_SHL: emit_shld_gr_i4(c, 3, 3, k & 63, 0); break;
            case OPB_SHR: emit_shrd_gr_i4(c, 3, 3, k & 63, 0); break;
            case OPB_USHR: emit_ushrd_gr_i4(c, 3, 3, k & 63, 0); break;
          }
        }, blr());
      }
      EXPECT_EQ(static_cast<int64_t>(call_built(by_constant[j.b], j.a)), j.r) << "by constant";
    }
  }
}

// ---------------------------------------------------------------------------------------------

// CR field f read back through mfcr: LT, GT, EQ bits.
int cr_bits(uint64_t cr, int f) { return static_cast<int>((cr >> (28 - 4 * f)) & 0xe); }
int order_bits(bool lt, bool gt) { return lt ? 8 : gt ? 4 : 2; }

TEST(IntExec, ComparesOrderSignedAndUnsigned) {
  const int64_t values[] = {0, 1, -1, 5, -5, 0x7fffffff, -0x80000000ll, 0x80000000ll,
                            0x100000000ll, INT64_MIN, INT64_MAX, 0xffffffffll, 32767, -32768};
  for (int f : {0, 7}) {
    Built w = build_code([&](EmitContextT *c) { emit_cmp_gr_gr(c, f, 3, 4); emit_mfcr(c, 3); }, blr());
    Built wl = build_code([&](EmitContextT *c) { emit_cmpl_gr_gr(c, f, 3, 4); emit_mfcr(c, 3); }, blr());
    Built d = build_code([&](EmitContextT *c) { emit_cmp_gr8_gr8(c, f, 3, 4); emit_mfcr(c, 3); }, blr());
    Built dl = build_code([&](EmitContextT *c) { emit_cmpl_gr8_gr8(c, f, 3, 4); emit_mfcr(c, 3); }, blr());
    for (int64_t a : values)
      for (int64_t b : values) {
        SCOPED_TRACE(::testing::Message() << "cr" << f << " " << a << " " << b);
        int32_t a32 = static_cast<int32_t>(a), b32 = static_cast<int32_t>(b);
        uint32_t ua32 = a32, ub32 = b32;
        uint64_t ua = a, ub = b;
        EXPECT_EQ(cr_bits(call_built(w, a, b), f), order_bits(a32 < b32, a32 > b32));
        EXPECT_EQ(cr_bits(call_built(wl, a, b), f), order_bits(ua32 < ub32, ua32 > ub32));
        EXPECT_EQ(cr_bits(call_built(d, a, b), f), order_bits(a < b, a > b));
        EXPECT_EQ(cr_bits(call_built(dl, a, b), f), order_bits(ua < ub, ua > ub));
      }
    for (int64_t imm : {int64_t(0), int64_t(-32768), int64_t(32767), int64_t(-1), int64_t(0x12345),
                        int64_t(-0x80000000ll), int64_t(0x100000000ll)}) {
      bool small = static_cast<uint64_t>(imm) + 0x8000 <= 0xffff;
      Built wi = build_code([&](EmitContextT *c) { if (small) emit_cmp_gr_i4(c, f, 3, imm); emit_mfcr(c, 3); }, blr());
      Built di = build_code([&](EmitContextT *c) { emit_cmp_gr8_i8(c, f, 3, imm); emit_mfcr(c, 3); }, blr());
      Built wli = build_code([&](EmitContextT *c) { emit_cmpl_gr_i4(c, f, 3, imm & 0xffff); emit_mfcr(c, 3); }, blr());
      Built dli = build_code([&](EmitContextT *c) { emit_cmpl_gr8_i8(c, f, 3, imm & 0xffff); emit_mfcr(c, 3); }, blr());
      for (int64_t a : values) {
        SCOPED_TRACE(::testing::Message() << "cr" << f << " " << a << " #" << imm);
        int32_t a32 = static_cast<int32_t>(a);
        if (small) {
          EXPECT_EQ(cr_bits(call_built(wi, a), f), order_bits(a32 < imm, a32 > imm));
        }
        EXPECT_EQ(cr_bits(call_built(di, a), f), order_bits(a < imm, a > imm));
        uint64_t u = imm & 0xffff;
        EXPECT_EQ(cr_bits(call_built(wli, a), f), order_bits(uint32_t(a32) < u, uint32_t(a32) > u));
        EXPECT_EQ(cr_bits(call_built(dli, a), f), order_bits(uint64_t(a) < u, uint64_t(a) > u));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------

struct TrapLog {
  int count = 0;
  uint64_t last_nip = 0;
};

void record_and_skip(uint64_t addr, ppcrt::SavedRegs regs, void *cookie) {
  auto *log = static_cast<TrapLog *>(cookie);
  log->count++;
  log->last_nip = regs.nip();
  EXPECT_EQ(regs.nip(), addr);
  regs.nip() += 4;
}

bool holds(uint32_t cond, int64_t a, int64_t b, bool word) {
  int64_t sa = word ? static_cast<int32_t>(a) : a, sb = word ? static_cast<int32_t>(b) : b;
  uint64_t ua = word ? static_cast<uint32_t>(a) : static_cast<uint64_t>(a);
  uint64_t ub = word ? static_cast<uint32_t>(b) : static_cast<uint64_t>(b);
  switch (cond) {
    case COND_ALWAYS: return true;
    case COND_EQ: return sa == sb;
    case COND_NE: return sa != sb;
    case COND_LT: return sa < sb;
    case COND_LE: return sa <= sb;
    case COND_GT: return sa > sb;
    case COND_GE: return sa >= sb;
    case COND_NEVER: return false;
    case COND_LTU: return ua < ub;
    case COND_LEU: return ua <= ub;
    case COND_GTU: return ua > ub;
    case COND_GEU: return ua >= ub;
  }
  return false;
}

TEST(IntExec, TrapsFireExactlyWhenTheirConditionHolds) {
  TrapLog log;
  ppcrt::set_trap_hook(record_and_skip, &log);
  const int64_t values[] = {0, 1, -1, 2, -2, 0x7fffffff, -0x80000000ll, 0x80000000ll, INT64_MIN,
                            0x100000001ll};
  for (uint32_t cond = 1; cond <= 12; cond++) {
    Built tw = build_code([&](EmitContextT *c) { emit_trapw(c, cond, 3, 4); }, blr());
    Built td = build_code([&](EmitContextT *c) { emit_trapd(c, cond, 3, 4); }, blr());
    Built twi = build_code([&](EmitContextT *c) { emit_trapwi(c, cond, 3, -1); }, blr());
    Built tdi = build_code([&](EmitContextT *c) { emit_trapdi(c, cond, 3, 1); }, blr());
    for (int64_t a : values) {
      for (int64_t b : values) {
        SCOPED_TRACE(::testing::Message() << "cond " << cond << " " << a << " " << b);
        int before = log.count;
        call_built(tw, a, b);
        EXPECT_EQ(log.count - before, holds(cond, a, b, true) ? 1 : 0) << "tw";
        if (log.count != before) {
          EXPECT_EQ(log.last_nip, reinterpret_cast<uint64_t>(tw.entry));
        }
        before = log.count;
        call_built(td, a, b);
        EXPECT_EQ(log.count - before, holds(cond, a, b, false) ? 1 : 0) << "td";
      }
      int before = log.count;
      call_built(twi, a);
      EXPECT_EQ(log.count - before, holds(cond, a, -1, true) ? 1 : 0) << "twi " << cond << " " << a;
      before = log.count;
      call_built(tdi, a);
      EXPECT_EQ(log.count - before, holds(cond, a, 1, false) ? 1 : 0) << "tdi " << cond << " " << a;
    }
  }
  ppcrt::clear_trap_hook();
}

TEST(IntExec, NullCheckAndStackLimitTraps) {
  TrapLog log;
  ppcrt::set_trap_hook(record_and_skip, &log);
  // tdi 4,r3,0: the null check.
  Built null_check = build_code([](EmitContextT *c) { emit_trapdi(c, COND_EQ, 3, 0); }, blr());
  for (int64_t v : {int64_t(0), int64_t(1), int64_t(-1), int64_t(0x100000000ll), INT64_MIN}) {
    int before = log.count;
    call_built(null_check, v);
    EXPECT_EQ(log.count - before, v == 0 ? 1 : 0) << v;
  }
  // td 1,r14,r1: traps when the stack limit in r14 lies above the stack pointer (r14 is saved in
  // r5 around the check, since it belongs to the caller).
  Built limit = build_code([](EmitContextT *c) {
    emit_move_gr_gr(c, 5, 14);
    emit_move_gr_gr(c, 14, 3);
    emit_trapd(c, COND_GTU, 14, 1);
    emit_move_gr_gr(c, 14, 5);
  }, blr());
  uint64_t sp = ppcrt::current_toc();  // any value; the real sp is read below
  asm volatile("mr %0,1" : "=r"(sp));
  int before = log.count;
  call_built(limit, sp - 65536);
  EXPECT_EQ(log.count, before);
  call_built(limit, sp + 65536);
  EXPECT_EQ(log.count, before + 1);
  ppcrt::clear_trap_hook();
}

}  // namespace
