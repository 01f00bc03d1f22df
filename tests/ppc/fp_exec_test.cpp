// Emitted floating-point code executed under qemu and compared with the JVM's results (a table
// computed at build time by the machine's java; NaN matches any NaN): conversions, arithmetic in
// both precisions, negation and absolute value, the three-way compares and the compares feeding
// branches, Java's max and min with b in a register and as a constant of each kind, the
// dispatchers' max and min, and the library calls (sine, cosine, remainder, power) against direct
// calls of the same functions, entered with r1 aligned to 16 bytes and off by 8. long to float is
// also checked against an exact integer rounding over two million values.
//
// Each kernel loops over records {a, b, r, x...}: it loads the operands, runs the code under test
// and stores the result, in a frame of its own whose r16 points at a fake execution environment
// with the zero doubleword at 584.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>

#include "codegen/codegen_start.h"
#include "emit_operand.h"
#include "exec_util.h"
#include "op_codes.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/toc_access.h"
#include "strictmath/strict_math.h"

namespace {

uint32_t asm_word(const char *text) { return oracle_words(oracle, oracle_count, text).at(0); }
uint32_t blr() { return asm_word("blr"); }

// ---- The JVM's table -----------------------------------------------------------------------

struct Row {
  uint64_t a, b, r;
};

const std::map<std::string, std::vector<Row>> &table() {
  static std::map<std::string, std::vector<Row>> t = [] {
    std::map<std::string, std::vector<Row>> m;
    FILE *f = fopen(FP_OPS_TABLE, "r");
    if (f == nullptr) return m;
    char op[16], a[24], b[24], r[24];
    while (fscanf(f, "%15s %23s %23s %23s", op, a, b, r) == 4)
      m[op].push_back({strtoull(a, nullptr, 16), b[0] == '-' ? 0 : strtoull(b, nullptr, 16),
                       r[0] == '-' ? 0 : strtoull(r, nullptr, 16)});
    fclose(f);
    return m;
  }();
  return t;
}

const std::vector<Row> &rows(const char *op) {
  static const std::vector<Row> none;
  auto it = table().find(op);
  EXPECT_NE(it, table().end()) << "no rows for " << op << " in " << FP_OPS_TABLE;
  return it == table().end() ? none : it->second;
}

// (a, b) -> r of a binary operation.
std::map<std::pair<uint64_t, uint64_t>, uint64_t> by_operands(const char *op) {
  std::map<std::pair<uint64_t, uint64_t>, uint64_t> m;
  for (const Row &r : rows(op)) m[{r.a, r.b}] = r.r;
  return m;
}

bool dnan(uint64_t b) { return (b & 0x7fffffffffffffffull) > 0x7ff0000000000000ull; }
bool fnan(uint64_t b) { return (b & 0x7fffffffu) > 0x7f800000u; }
double as_double(uint64_t b) { double d; std::memcpy(&d, &b, 8); return d; }
float as_float(uint64_t b) { uint32_t w = static_cast<uint32_t>(b); float f; std::memcpy(&f, &w, 4); return f; }
uint64_t bits(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }
uint64_t bits(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }

// ---- Kernels ---------------------------------------------------------------------------------

struct Rec {
  uint64_t a, b, r, x[5];
};

enum Load { LD_D, LD_F, LD_W, LD_L };  // double, single, int (lwz: zero-extended), long
enum Store { ST_D, ST_F, ST_G };       // double, single, general register

struct Kernel {
  Load load = LD_D;
  int ra = 1, rb = -1, rc = -1;  // operand registers (b from +8, c from x[0]); -1: none
  Store store = ST_D;
  int rd = 3;
  EmitFn op;
  EmitFn after;    // extra stores after the result (x[1]...)
  int frame = 256;  // an odd multiple of 8 leaves r1 off 16-byte alignment by 8
};

void load_operand(EmitContextT *c, Load l, int reg, int64_t off) {
  switch (l) {
    case LD_D: return emit_move_fr8_mem(c, reg, 14, off, MEMK_FIELD);
    case LD_F: return emit_move_fr4_mem(c, reg, 14, off + 4, MEMK_FIELD);
    case LD_W: return emit_move_gr_memw(c, reg, 14, off + 4, MEMK_FIELD);
    case LD_L: return emit_move_gr_memd(c, reg, 14, off, MEMK_FIELD);
  }
}

// A word written in place (the window closed around it).
void raw_word(EmitContextT *c, uint32_t w) {
  bool open = emit_window_close(c);
  emit_word(c, w, 1);
  emit_window_reopen(c, open);
}

Built build_kernel(const Kernel &k) {
  Built b = build_framed([&](EmitContextT *c) {
    emit_move_gr_gr(c, 14, 3);
    emit_move_gr_gr(c, 15, 4);
    bool open = emit_window_close(c);
    uint64_t top = c->code_ptr;
    emit_window_reopen(c, open);
    load_operand(c, k.load, k.ra, 0);
    if (k.rb >= 0 && k.rb != k.ra) load_operand(c, k.load, k.rb, 8);
    if (k.rc >= 0) load_operand(c, k.load, k.rc, 24);
    k.op(c);
    if (k.store == ST_D) emit_move_mem_fr8(c, 14, 16, k.rd, MEMK_FIELD);
    else if (k.store == ST_F) emit_move_mem_fr4(c, 14, 20, k.rd, MEMK_FIELD);
    else emit_move_memd_gr(c, 14, 16, k.rd, MEMK_FIELD);
    if (k.after) k.after(c);
    emit_add_gr_i4(c, 14, 14, sizeof(Rec), 0);
    emit_cmpl_gr8_gr8(c, 6, 14, 15);
    emit_jmpcr(c, COND_LT, 6, top);
  }, k.frame, blr());
  EXPECT_EQ(b.error, 0u);
  return b;
}

// A fake execution environment: the zero doubleword at 584, a pattern elsewhere.
uint64_t *fake_ee() {
  static uint64_t ee[128];
  for (uint64_t &w : ee) w = 0xeeeeeeeeeeeeeeeeull;
  ee[584 / 8] = 0;
  return ee;
}

void run_kernel(const Built &b, std::vector<Rec> &recs) {
  ASSERT_FALSE(recs.empty());
  static uint64_t out[8];
  call_built(b, reinterpret_cast<uint64_t>(recs.data()),
             reinterpret_cast<uint64_t>(recs.data() + recs.size()), 0, 0,
             reinterpret_cast<uint64_t>(fake_ee()), reinterpret_cast<uint64_t>(out));
}

std::vector<Rec> records_of(const std::vector<Row> &rs, bool a_equals_b_only = false) {
  std::vector<Rec> v;
  for (const Row &r : rs)
    if (!a_equals_b_only || r.a == r.b) v.push_back(Rec{r.a, r.b, 0x5555555555555555ull, {}});
  return v;
}

enum Result { R_DOUBLE, R_FLOAT, R_INT, R_LONG };

// Runs k over the rows of `op` and compares each result with the JVM's.
void check_against_java(const char *op, const Kernel &k, Result kind, bool a_equals_b_only = false) {
  SCOPED_TRACE(op);
  const std::vector<Row> &rs = rows(op);
  std::vector<Rec> recs = records_of(rs, a_equals_b_only);
  ASSERT_FALSE(recs.empty());
  Built b = build_kernel(k);
  run_kernel(b, recs);
  int failures = 0;
  size_t j = 0;
  for (const Row &r : rs) {
    if (a_equals_b_only && r.a != r.b) continue;
    uint64_t got = recs[j++].r;
    bool ok;
    switch (kind) {
      case R_DOUBLE: ok = got == r.r || (dnan(got) && dnan(r.r)); break;
      case R_FLOAT: got &= 0xffffffffu; ok = got == r.r || (fnan(got) && fnan(r.r)); break;
      case R_INT: ok = got == static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(r.r))); break;
      default: ok = got == r.r; break;
    }
    if (!ok && failures++ < 10)
      ADD_FAILURE() << std::hex << op << " a=" << r.a << " b=" << r.b << ": got " << got
                    << ", the JVM " << r.r;
  }
  EXPECT_EQ(failures, 0);
}

// ---- Arithmetic ------------------------------------------------------------------------------

struct Regs {
  int fd, fa, fb;
};
// fd distinct, fd = fa, fd = fb; and the operands in one register (rows with a = b only).
const Regs distinct_regs[] = {{3, 1, 2}, {1, 1, 2}, {2, 1, 2}, {13, 12, 5}};
const Regs shared_regs[] = {{3, 1, 1}, {1, 1, 1}};

Kernel binary_kernel(Load load, Regs r, EmitFn op) {
  Kernel k;
  k.load = load;
  k.ra = r.fa;
  k.rb = r.fb;
  k.rd = r.fd;
  k.store = load == LD_F ? ST_F : ST_D;
  k.op = std::move(op);
  return k;
}

TEST(FpExec, ArithmeticInBothPrecisionsMatchesJava) {
  struct Op {
    const char *name;
    int code;
  } ops[] = {{"add", OPB_ADD}, {"sub", OPB_SUB}, {"mul", OPB_MUL}, {"div", OPB_DIV}};
  for (const Op &o : ops)
    for (bool dbl : {true, false})
      for (const Regs &r : distinct_regs) {
        SCOPED_TRACE(::testing::Message() << "fd " << r.fd << " fa " << r.fa << " fb " << r.fb);
        int code = o.code;
        Kernel k = binary_kernel(dbl ? LD_D : LD_F, r, [=](EmitContextT *c) {
          dbl ? emit_op_fr8_fr8(c, code, r.fd, r.fa, r.fb) : emit_op_fr_fr(c, code, r.fd, r.fa, r.fb);
        });
        check_against_java((std::string(dbl ? "d" : "f") + o.name).c_str(), k, dbl ? R_DOUBLE : R_FLOAT);
      }
}

// Java's max and min with b in a register, every aliasing of the three registers.
TEST(FpExec, JavaMaxMinWithRegisterOperandsMatchJava) {
  for (bool dbl : {true, false})
    for (bool max : {true, false}) {
      std::string op = std::string(dbl ? "d" : "f") + (max ? "max" : "min");
      auto emit = [=](EmitContextT *c, Regs r) {
        EmitOperandT b{EOP_REG, dbl ? 'D' : 'F', r.fb, nullptr};
        if (dbl) max ? emit_maxz_fr8_fr8(c, r.fd, r.fa, r.fb, &b, nullptr) : emit_minz_fr8_fr8(c, r.fd, r.fa, r.fb, &b, nullptr);
        else max ? emit_maxz_fr_fr(c, r.fd, r.fa, r.fb, &b, nullptr) : emit_minz_fr_fr(c, r.fd, r.fa, r.fb, &b, nullptr);
      };
      for (const Regs &r : distinct_regs) {
        SCOPED_TRACE(::testing::Message() << "fd " << r.fd << " fa " << r.fa << " fb " << r.fb);
        check_against_java(op.c_str(), binary_kernel(dbl ? LD_D : LD_F, r, [=](EmitContextT *c) { emit(c, r); }),
                           dbl ? R_DOUBLE : R_FLOAT);
      }
      for (const Regs &r : shared_regs) {
        SCOPED_TRACE(::testing::Message() << "fd " << r.fd << " fa = fb " << r.fa);
        check_against_java(op.c_str(), binary_kernel(dbl ? LD_D : LD_F, r, [=](EmitContextT *c) { emit(c, r); }),
                           dbl ? R_DOUBLE : R_FLOAT, true);
      }
    }
}

// Java's max and min with b a constant already loaded into f13: of kind Y (its bit pattern), X and
// C (its address), and the C and X address values 0 (+0.0), 1 and, single only, 2 (ordinary
// values, here 1.0 and 2.0).
TEST(FpExec, JavaMaxMinWithConstantOperandsMatchJava) {
  static const uint64_t dconsts[] = {0x7ff8000000000000ull, 0xfffc000000000123ull, 0, 0x8000000000000000ull,
                                     bits(1.0), bits(-1.0), bits(HUGE_VAL), bits(-HUGE_VAL), 1,
                                     bits(-1.7976931348623157e308)};
  static const uint64_t fconsts[] = {0x7fc00000, 0xffe00123, 0, 0x80000000, bits(1.0f), bits(-1.0f),
                                     bits(HUGE_VALF), bits(-HUGE_VALF), 1, bits(-3.4028235e38f)};
  static uint64_t dstore[10];
  static uint32_t fstore[10];
  struct Special {
    char kind;
    int64_t value;
    uint64_t b;  // the constant's bits
  };
  for (bool dbl : {true, false})
    for (bool max : {true, false}) {
      std::string op = std::string(dbl ? "d" : "f") + (max ? "max" : "min");
      auto expected = by_operands(op.c_str());
      std::vector<Special> specials;
      for (int i = 0; i < 10; i++) {
        dstore[i] = dconsts[i];
        fstore[i] = static_cast<uint32_t>(fconsts[i]);
        uint64_t bb = dbl ? dconsts[i] : fconsts[i];
        const void *at = dbl ? static_cast<const void *>(&dstore[i]) : static_cast<const void *>(&fstore[i]);
        for (char kind : {EOP_FTABLE, EOP_FCONST, EOP_CONST})
          specials.push_back({kind, reinterpret_cast<int64_t>(at), bb});
      }
      specials.push_back({EOP_CONST, 0, 0});
      specials.push_back({EOP_FCONST, 0, 0});
      specials.push_back({EOP_CONST, 1, dbl ? bits(1.0) : bits(1.0f)});
      if (!dbl) specials.push_back({EOP_FCONST, 2, bits(2.0f)});
      for (const Special &s : specials)
        for (bool fd_is_fa : {false, true}) {
          SCOPED_TRACE(::testing::Message() << op << " kind " << s.kind << " value " << s.value
                                            << " b " << std::hex << s.b << (fd_is_fa ? " fd = fa" : ""));
          int fd = fd_is_fa ? 1 : 3;
          Kernel k;
          k.load = dbl ? LD_D : LD_F;
          k.ra = 1;
          k.rb = 13;
          k.rd = fd;
          k.store = dbl ? ST_D : ST_F;
          EmitOperandT operand{s.kind, dbl ? 'D' : 'F', s.value, nullptr};
          k.op = [=](EmitContextT *c) {
            if (dbl) max ? emit_maxz_fr8_fr8(c, fd, 1, 13, &operand, nullptr) : emit_minz_fr8_fr8(c, fd, 1, 13, &operand, nullptr);
            else max ? emit_maxz_fr_fr(c, fd, 1, 13, &operand, nullptr) : emit_minz_fr_fr(c, fd, 1, 13, &operand, nullptr);
          };
          std::vector<Rec> recs;
          std::vector<uint64_t> want;
          for (const Row &g : rows(dbl ? "dgrid" : "fgrid")) {
            auto it = expected.find({g.a, s.b});
            ASSERT_NE(it, expected.end()) << "constant not in the grid";
            recs.push_back(Rec{g.a, s.b, 0, {}});
            want.push_back(it->second);
          }
          run_kernel(build_kernel(k), recs);
          for (size_t i = 0; i < recs.size(); i++) {
            uint64_t got = dbl ? recs[i].r : recs[i].r & 0xffffffffu;
            bool same = got == want[i] || (dbl ? dnan(got) && dnan(want[i]) : fnan(got) && fnan(want[i]));
            EXPECT_TRUE(same) << std::hex << "a=" << recs[i].a << ": got " << got << ", the JVM " << want[i];
          }
        }
    }
}

// The dispatchers' max and min: b when a < b (a > b for min) or b is NaN, else a; so the first
// operand on ties (+0.0 and -0.0 included), bit for bit.
TEST(FpExec, DispatcherMaxMinTakeTheFirstOperandOnTies) {
  for (bool dbl : {true, false})
    for (int code : {OPB_MAX, OPB_MIN}) {
      for (const Regs &r : {Regs{3, 1, 2}, Regs{1, 1, 2}, Regs{2, 1, 2}, Regs{3, 1, 1}, Regs{1, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << (dbl ? "double " : "single ") << OPBU_names[code]
                                          << " fd " << r.fd << " fa " << r.fa << " fb " << r.fb);
        Kernel k = binary_kernel(dbl ? LD_D : LD_F, r, [=](EmitContextT *c) {
          dbl ? emit_op_fr8_fr8(c, code, r.fd, r.fa, r.fb) : emit_op_fr_fr(c, code, r.fd, r.fa, r.fb);
        });
        std::vector<Rec> recs;
        for (const Row &ga : rows(dbl ? "dgrid" : "fgrid"))
          for (const Row &gb : rows(dbl ? "dgrid" : "fgrid"))
            if (r.fa != r.fb || ga.a == gb.a) recs.push_back(Rec{ga.a, gb.a, 0, {}});
        run_kernel(build_kernel(k), recs);
        int failures = 0;
        for (const Rec &x : recs) {
          double a = dbl ? as_double(x.a) : as_float(x.a), b = dbl ? as_double(x.b) : as_float(x.b);
          bool take_b = (code == OPB_MAX ? a < b : a > b) || std::isnan(b);
          uint64_t want = take_b ? x.b : x.a, got = dbl ? x.r : x.r & 0xffffffffu;
          if (got != want && failures++ < 10) ADD_FAILURE() << std::hex << x.a << ", " << x.b << ": got " << got;
        }
        EXPECT_EQ(failures, 0);
      }
    }
  // Java's rule for signed zeros: the maximum of +0.0 and -0.0 is its first operand.
  std::vector<Rec> recs = {{0, 0x8000000000000000ull, 0, {}}, {0x8000000000000000ull, 0, 0, {}}};
  run_kernel(build_kernel(binary_kernel(LD_D, {3, 1, 2}, [](EmitContextT *c) { emit_max_fr8_fr8(c, 3, 1, 2); })), recs);
  EXPECT_EQ(recs[0].r, 0u);
  EXPECT_EQ(recs[1].r, 0x8000000000000000ull);
}

// ---- Negation, absolute value ------------------------------------------------------------------

TEST(FpExec, NegationAndAbsoluteValueMatchJava) {
  for (bool dbl : {true, false})
    for (int code : {OPU_NEG, OPU_ABS})
      for (const Regs &r : {Regs{3, 1, -1}, Regs{1, 1, -1}}) {
        Kernel k;
        k.load = dbl ? LD_D : LD_F;
        k.ra = r.fa;
        k.rd = r.fd;
        k.store = dbl ? ST_D : ST_F;
        k.op = [=](EmitContextT *c) { dbl ? emit_op_fr8(c, code, r.fd, r.fa) : emit_op_fr(c, code, r.fd, r.fa); };
        std::string op = std::string(dbl ? "d" : "f") + (code == OPU_NEG ? "neg" : "abs");
        check_against_java(op.c_str(), k, dbl ? R_DOUBLE : R_FLOAT);
      }
  // A NaN keeps its bit pattern under negation; zeros change sign.
  Kernel k;
  k.rd = 3;
  k.op = [](EmitContextT *c) { emit_neg_fr(c, 3, 1); };
  std::vector<Rec> recs = {{0x7ff80000deadbeefull, 0, 0, {}}, {0xfff8000000000000ull, 0, 0, {}},
                           {0, 0, 0, {}}, {0x8000000000000000ull, 0, 0, {}}};
  run_kernel(build_kernel(k), recs);
  EXPECT_EQ(recs[0].r, 0x7ff80000deadbeefull);
  EXPECT_EQ(recs[1].r, 0xfff8000000000000ull);
  EXPECT_EQ(recs[2].r, 0x8000000000000000ull);
  EXPECT_EQ(recs[3].r, 0u);
}

// ---- Compares --------------------------------------------------------------------------------

// A compare of f1 with f2 (loaded in the precision of dbl) leaving its result in r5.
Kernel compare_kernel(bool dbl, EmitFn op) {
  Kernel k;
  k.load = dbl ? LD_D : LD_F;
  k.ra = 1;
  k.rb = 2;
  k.rd = 5;
  k.store = ST_G;
  k.op = std::move(op);
  return k;
}

// fcmpl/dcmpl (an unordered result is -1, kinds other than 6) and fcmpg/dcmpg (kind 6: 1).
TEST(FpExec, ThreeWayComparesMatchJava) {
  for (bool dbl : {true, false})
    for (int kind : {0, 4, 6}) {
      Kernel k = compare_kernel(dbl, [=](EmitContextT *c) { emit_fcmpu_gr_fr_fr(c, kind, 5, 1, 2); });
      std::string op = std::string(dbl ? "d" : "f") + (kind == 6 ? "cmpg" : "cmpl");
      check_against_java(op.c_str(), k, R_INT);
    }
}

// The compare for a branch, into fields 0, 1 and 7, each condition after it: the branch is taken
// exactly when the three-way result of the same kind satisfies the condition against 0.
TEST(FpExec, BranchComparesFollowTheThreeWayResult) {
  const uint32_t conds[] = {COND_EQ, COND_NE, COND_LT, COND_LE, COND_GT, COND_GE};
  for (bool dbl : {true, false}) {
    auto cmpl = by_operands(dbl ? "dcmpl" : "fcmpl");
    auto cmpg = by_operands(dbl ? "dcmpg" : "fcmpg");
    for (int crf : {0, 1, 7})
      for (uint32_t kind : {COND_GT, COND_LT})
        for (uint32_t cond : conds) {
          SCOPED_TRACE(::testing::Message() << (dbl ? "double" : "single") << " cr" << crf << " kind "
                                            << kind << " cond " << cond);
          Kernel k = compare_kernel(dbl, [=](EmitContextT *c) {
            emit_move_gr_i8(c, 5, 1);
            emit_fcmpu_fr_fr(c, crf, kind, 1, 2);
            emit_jmp_cond_short(c, cond, crf, 8);
            emit_move_gr_i8(c, 5, 0);
          });
          std::vector<Rec> recs = records_of(rows(dbl ? "dcmpl" : "fcmpl"));
          run_kernel(build_kernel(k), recs);
          int failures = 0;
          for (const Rec &x : recs) {
            int v = static_cast<int32_t>((kind == COND_GT ? cmpg : cmpl)[{x.a, x.b}]);
            bool want = cond == COND_EQ ? v == 0 : cond == COND_NE ? v != 0 : cond == COND_LT ? v < 0
                        : cond == COND_LE ? v <= 0 : cond == COND_GT ? v > 0 : v >= 0;
            if (x.r != (want ? 1u : 0u) && failures++ < 10)
              ADD_FAILURE() << std::hex << x.a << ", " << x.b << ": taken " << x.r;
          }
          EXPECT_EQ(failures, 0);
        }
  }
}

// ---- Conversions -----------------------------------------------------------------------------

Kernel convert_kernel(Load load, int rs, Store store, int rd, EmitFn op) {
  Kernel k;
  k.load = load;
  k.ra = rs;
  k.store = store;
  k.rd = rd;
  k.op = std::move(op);
  return k;
}

// The int results are checked in all 64 bits: an int comes back sign-extended (lwa). Int sources
// are loaded zero-extended (lwz), so the conversion's own sign extension is what counts.
TEST(FpExec, ConversionsMatchJava) {
  for (int rd : {5, 0}) {
    SCOPED_TRACE(::testing::Message() << "rd " << rd);
    check_against_java("d2i", convert_kernel(LD_D, 1, ST_G, rd, [=](EmitContextT *c) { emit_convert_double2int(c, rd, 1); }), R_INT);
    check_against_java("d2l", convert_kernel(LD_D, 1, ST_G, rd, [=](EmitContextT *c) { emit_convert_double2long(c, rd, 1); }), R_LONG);
    check_against_java("f2i", convert_kernel(LD_F, 1, ST_G, rd, [=](EmitContextT *c) { emit_convert_double2int(c, rd, 1); }), R_INT);
    check_against_java("f2l", convert_kernel(LD_F, 1, ST_G, rd, [=](EmitContextT *c) { emit_convert_double2long(c, rd, 1); }), R_LONG);
  }
  check_against_java("d2i", convert_kernel(LD_D, 0, ST_G, 5, [](EmitContextT *c) { emit_convert_double2int(c, 5, 0); }), R_INT);
  check_against_java("d2f", convert_kernel(LD_D, 1, ST_F, 3, [](EmitContextT *c) { emit_convert_double2float(c, 3, 1); }), R_FLOAT);
  check_against_java("d2f", convert_kernel(LD_D, 1, ST_F, 1, [](EmitContextT *c) { emit_convert_double2float(c, 1, 1); }), R_FLOAT);
  for (int rs : {5, 0}) {
    SCOPED_TRACE(::testing::Message() << "rs " << rs);
    check_against_java("i2d", convert_kernel(LD_W, rs, ST_D, 3, [=](EmitContextT *c) { emit_convert_int2double(c, 3, rs); }), R_DOUBLE);
    check_against_java("i2f", convert_kernel(LD_W, rs, ST_F, 3, [=](EmitContextT *c) { emit_convert_int2float(c, 3, rs); }), R_FLOAT);
    check_against_java("l2d", convert_kernel(LD_L, rs, ST_D, 3, [=](EmitContextT *c) { emit_convert_long2double(c, 3, rs); }), R_DOUBLE);
  }
  for (int fd : {3, 0})
    for (int rs : {5, 12}) {
      SCOPED_TRACE(::testing::Message() << "l2f fd " << fd << " rs " << rs);
      check_against_java("l2f", convert_kernel(LD_L, rs, ST_F, fd, [=](EmitContextT *c) { emit_convert_long2float(c, fd, rs); }), R_FLOAT);
    }
}

TEST(FpExec, ConversionEdgeCases) {
  auto d2x = [](bool to_long, double v) {
    std::vector<Rec> recs = {{bits(v), 0, 0, {}}};
    run_kernel(build_kernel(convert_kernel(LD_D, 1, ST_G, 5, [=](EmitContextT *c) {
      to_long ? emit_convert_double2long(c, 5, 1) : emit_convert_double2int(c, 5, 1);
    })), recs);
    return static_cast<int64_t>(recs[0].r);
  };
  EXPECT_EQ(d2x(false, NAN), 0);
  EXPECT_EQ(d2x(false, 3.0e10), 2147483647);
  EXPECT_EQ(d2x(false, -3.0e10), -2147483648ll) << "sign-extended";
  EXPECT_EQ(d2x(false, -0.7), 0);
  EXPECT_EQ(d2x(false, -5.9), -5) << "sign-extended";
  EXPECT_EQ(d2x(true, NAN), 0);
  EXPECT_EQ(d2x(true, 1.0e30), INT64_MAX);
  EXPECT_EQ(d2x(true, -1.0e30), INT64_MIN);
  std::vector<Rec> i2d = {{0xffffffffull, 0, 0, {}}};  // -1 zero-extended
  run_kernel(build_kernel(convert_kernel(LD_W, 5, ST_D, 1, [](EmitContextT *c) { emit_convert_int2double(c, 1, 5); })), i2d);
  EXPECT_EQ(i2d[0].r, bits(-1.0));
}

// long to float: an exact rounding to nearest even from the integer.
uint32_t long_to_float_exact(int64_t v) {
  if (v == 0) return 0;
  uint32_t sign = v < 0 ? 0x80000000u : 0;
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  int e = 63 - __builtin_clzll(u);
  uint64_t m;
  if (e <= 23) {
    m = u << (23 - e);
  } else {
    int sh = e - 23;
    m = u >> sh;
    uint64_t rest = u & ((uint64_t(1) << sh) - 1), half = uint64_t(1) << (sh - 1);
    if (rest > half || (rest == half && (m & 1))) m++;
    if (m == (uint64_t(1) << 24)) {
      m >>= 1;
      e++;
    }
  }
  return sign | static_cast<uint32_t>(e + 127) << 23 | (static_cast<uint32_t>(m) & 0x7fffff);
}

TEST(FpExec, ExactLongToFloatReferenceAgreesWithJava) {
  for (const Row &r : rows("l2f"))
    ASSERT_EQ(long_to_float_exact(static_cast<int64_t>(r.a)), r.r) << std::hex << r.a;
}

// Two million values: random ones at every magnitude and values within 2 of float midpoints at
// every magnitude, both signs, with the edge values; a result differs from the exact rounding
// nowhere.
TEST(FpExec, LongToFloatIsRoundedOnceOverTwoMillionValues) {
  std::vector<int64_t> values = {INT64_MIN, INT64_MAX, INT64_MIN + 1, (int64_t(1) << 53) + 1 + (int64_t(1) << 29),
                                 (int64_t(1) << 24) + 1, ((int64_t(1) << 23) + 1) * (int64_t(1) << 37) + (int64_t(1) << 36) - 100};
  for (int64_t p : {(int64_t(1) << 53) - 1, (int64_t(1) << 53) + 1})
    for (int64_t s : {1, -1}) values.push_back(s * p);
  std::mt19937_64 rng(0x10f10a7);
  while (values.size() < 1000000) {
    uint64_t x = rng() >> (rng() % 64);
    values.push_back(rng() & 1 ? static_cast<int64_t>(x) : -static_cast<int64_t>(x));
  }
  while (values.size() < 2000000) {
    int s = 1 + static_cast<int>(rng() % 39);
    uint64_t m = (uint64_t(1) << 23) | (rng() & 0x7fffff);
    int64_t mid = static_cast<int64_t>((2 * m + 1) << (s - 1));
    for (int64_t k = -2; k <= 2; k++) values.push_back(rng() & 1 ? mid + k : -(mid + k));
  }
  Built b = build_kernel(convert_kernel(LD_L, 5, ST_F, 1, [](EmitContextT *c) { emit_convert_long2float(c, 1, 5); }));
  int wrong = 0;
  std::vector<Rec> recs;
  for (size_t at = 0; at < values.size(); at += recs.size()) {
    size_t n = std::min<size_t>(100000, values.size() - at);
    recs.assign(n, Rec{});
    for (size_t i = 0; i < n; i++) recs[i].a = static_cast<uint64_t>(values[at + i]);
    run_kernel(b, recs);
    for (size_t i = 0; i < n; i++) {
      uint32_t want = long_to_float_exact(values[at + i]);
      if (static_cast<uint32_t>(recs[i].r) != want && wrong++ < 10)
        ADD_FAILURE() << std::hex << values[at + i] << ": got " << recs[i].r << ", exact " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(values.size(), 2000000u);
}

// long to float writes r0 and no other general register, and changes CR field 1 only, on both of
// its paths.
TEST(FpExec, LongToFloatChangesOnlyR0AndCr1) {
  const int gprs[] = {0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15};  // not r13, the thread pointer
  for (int64_t v : {int64_t(12345), (int64_t(1) << 62) + 12345, int64_t(-7) << 60}) {
    SCOPED_TRACE(v);
    static uint64_t out[40];
    Built b = build_framed([&](EmitContextT *c) {
      emit_mfcr(c, 0);  // the caller's fields 2-4 are restored at the end
      emit_move_memd_gr(c, 31, 8 * 34, 0, MEMK_FIELD);
      emit_move_gr_i8(c, 3, 0x12345678);
      emit_mtcrf(c, 3, 0xff);
      for (int r : gprs) emit_move_gr_i8(c, r, 0x5a5a000000000000ll + r);
      emit_move_gr_i8(c, 5, v);
      emit_convert_long2float(c, 1, 5);
      for (int r : gprs) emit_move_memd_gr(c, 31, 8 * r, r, MEMK_FIELD);
      emit_mfcr(c, 3);
      emit_move_memd_gr(c, 31, 8 * 32, 3, MEMK_FIELD);
      emit_move_mem_fr4(c, 31, 8 * 33, 1, MEMK_FIELD);
      emit_move_gr_memd(c, 0, 31, 8 * 34, MEMK_FIELD);
      emit_mtcrf(c, 0, 0xff);
    }, 256, blr());
    call_built(b, 0, 0, 0, 0, reinterpret_cast<uint64_t>(fake_ee()), reinterpret_cast<uint64_t>(out));
    for (int r : gprs) {
      if (r != 0 && r != 5) {
        EXPECT_EQ(out[r], 0x5a5a000000000000ull + r) << "r" << r;
      }
    }
    EXPECT_EQ(out[5], static_cast<uint64_t>(v));
    uint32_t cr = static_cast<uint32_t>(out[32]);
    EXPECT_EQ(cr & ~0x0f000000u, 0x12345678u & ~0x0f000000u) << std::hex << cr;
    uint32_t f;
    std::memcpy(&f, &out[33], 4);
    EXPECT_EQ(f, long_to_float_exact(v));
  }
}

// ---- fused multiply-add ----------------------------------------------------------------------

// Under strict_ieee the product and the sum are two roundings, fd = fa included.
TEST(FpExec, StrictMultiplyAddIsTwoOperations) {
  ASSERT_EQ(strict_ieee, 1);
  for (int kind : {1, 2})
    for (int fd : {3, 6}) {
      Kernel k;
      k.ra = 6;
      k.rb = 7;
      k.rc = 8;
      k.rd = fd;
      k.op = [=](EmitContextT *c) { emit_fma8(c, kind, fd, 6, 7, 8); };
      std::vector<Rec> recs = {{bits(1.0), bits(1.0 + 0x1p-30), 0, {bits(1.0 - 0x1p-30)}},
                               {bits(0.1), bits(3.0), 0, {bits(7.0)}}};
      run_kernel(build_kernel(k), recs);
      for (const Rec &x : recs) {
        volatile double p = as_double(x.b) * as_double(x.x[0]);
        double want = kind == 1 ? as_double(x.a) + p : as_double(x.a) - p;
        EXPECT_EQ(x.r, bits(want)) << "kind " << kind << " fd " << fd;
      }
    }
}

// ---- Library calls ---------------------------------------------------------------------------

uint64_t c_call(int code, uint64_t a, uint64_t b) {
  double x = as_double(a), y = as_double(b);
  switch (code) {
    case OPU_SIN: return bits(strict_sin(x));
    case OPU_COS: return bits(strict_cos(x));
    case OPB_REM: return bits(std::fmod(x, y));
    default: return bits(__ieee754_pow(x, y));
  }
}

// Through the emitted call sequence, entered with r1 aligned and off by 8: the same bits as a
// direct call (and as the JVM's StrictMath, and its %), f1 holds the result, r2 is the TOC again
// and FPSCR still rounds to nearest.
TEST(FpExec, LibraryCallsGiveTheDirectCallsBits) {
  struct Call {
    const char *java;
    int code;
    bool single_dispatch;
  } calls[] = {{"dsin", OPU_SIN, false}, {"dcos", OPU_COS, false}, {"dsin", OPU_SIN, true},
               {"dcos", OPU_COS, true},  {"drem", OPB_REM, false}, {"dpow", OPB_POW, false}};
  const uint32_t mffs = asm_word("mffs 4");
  for (const Call &k : calls)
    for (int frame : {256, 264}) {
      SCOPED_TRACE(::testing::Message() << k.java << (k.single_dispatch ? " (single)" : "") << " frame " << frame);
      bool binary = k.code == OPB_REM || k.code == OPB_POW;
      Kernel kn;
      kn.ra = 1;
      kn.rb = binary ? 2 : -1;
      kn.rd = 1;
      kn.frame = frame;
      int code = k.code;
      bool single = k.single_dispatch;
      kn.op = [=](EmitContextT *c) {
        if (binary) emit_op_fr8_fr8(c, code, 1, 1, 2);
        else if (single) emit_op_fr(c, code, 1, 1);
        else emit_op_fr8(c, code, 1, 1);
      };
      kn.after = [=](EmitContextT *c) {
        emit_move_memd_gr(c, 14, 24, 2, MEMK_FIELD);
        raw_word(c, mffs);
        emit_move_mem_fr8(c, 14, 32, 4, MEMK_FIELD);
        emit_move_memd_gr(c, 14, 40, 1, MEMK_FIELD);
      };
      const std::vector<Row> &rs = rows(k.java);
      std::vector<Rec> recs = records_of(rs);
      run_kernel(build_kernel(kn), recs);
      int failures = 0;
      for (size_t i = 0; i < recs.size(); i++) {
        const Rec &x = recs[i];
        uint64_t direct = c_call(k.code, x.a, x.b);
        bool same = x.r == direct || (dnan(x.r) && dnan(direct));
        bool java = x.r == rs[i].r || (dnan(x.r) && dnan(rs[i].r));
        if ((!same || !java) && failures++ < 10)
          ADD_FAILURE() << std::hex << x.a << ", " << x.b << ": got " << x.r << ", direct " << direct
                        << ", the JVM " << rs[i].r;
        if (x.x[0] != __returnToc() && failures++ < 10) ADD_FAILURE() << "r2 not restored";
        if ((x.x[1] & 3) != 0 && failures++ < 10) ADD_FAILURE() << "FPSCR no longer rounds to nearest";
        if (x.x[2] % 16 != static_cast<uint64_t>(frame % 16) && failures++ < 10) ADD_FAILURE() << "r1 alignment";
      }
      EXPECT_EQ(failures, 0);
    }
}

// Float remainder: fmod in double precision, narrowed with frsp, is Java's float %.
TEST(FpExec, FloatRemainderIsTheNarrowedDoubleRemainder) {
  Kernel k;
  k.load = LD_F;
  k.ra = 1;
  k.rb = 2;
  k.rd = 3;
  k.store = ST_F;
  k.op = [](EmitContextT *c) {
    emit_op_fr8_fr8(c, OPB_REM, 1, 1, 2);
    emit_convert_double2float(c, 3, 1);
  };
  check_against_java("frem", k, R_FLOAT);
}

}  // namespace
