// Argument conversion of the native-method glue: the planned words against the assembler (the
// instance method with nine ints, fourteen floats and doubles, every reference form), and
// executed: the moves run in a glue-shaped frame under a compiled caller's argument slots and
// call C functions built by the cross compiler, which record what they read. Int-like arguments
// in registers arrive extended to 64 bits by their type (the compiler's callee uses them as they
// are), those of the parameter area with the right low bytes (the callee reads them with its own
// extending load), floats of the parameter area in the second word of their position (where the
// callee's lfs reads), references as slot addresses or null.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codegen/native_args.h"
#include "emit_util.h"
#include "exec_util.h"
#include "support/glue_call.h"
#include "cond_code.h"
#include "mem_kind.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kFrame = 304;  // 216 + 8N + 8S for N = 9, S = 2

struct Method {
  MethodBlock mb{};
  Method(const char *sig, uint16_t access, uint16_t slots, ClassBlock *cb = nullptr) {
    mb.signature = sig;
    mb.access = access;
    mb.args_size = slots;
    mb.clazz = cb;
  }
};

struct Planned {
  Emitted e;
  std::vector<NativeArgMoveT> moves;
  uint32_t count = 0;
};

Planned plan(Method &m, uint32_t frame = kFrame, int pass = EMIT_PASS_EMITTING) {
  Planned r;
  r.moves.resize(64);
  auto fn = [&](EmitContextT *c) {
    c->mb = &m.mb;
    c->frame_size = frame;
    r.count = emit_nativemethod_argument(c, r.moves.data(), 4, 1, 48);
    c->mb = nullptr;
  };
  r.e = pass == EMIT_PASS_EMITTING ? emit_words(fn) : size_words(fn);
  return r;
}

std::vector<uint32_t> words(const std::string &lines) {
  return oracle_words(oracle, oracle_count, lines);
}

std::vector<uint32_t> prefix(const std::vector<uint32_t> &w, size_t n) {
  return std::vector<uint32_t>(w.begin(), w.begin() + std::min(n, w.size()));
}

const char *kRefInReg = "cmpdi 0,3,0|li 4,0|beq+ 0,.+12|std 3,";

TEST(NativeArgWords, InstanceMethodWithoutParametersPassesTheReceiversSlot) {
  Method m("()V", 0, 1);
  Planned p = plan(m);
  EXPECT_EQ(p.count, 1u);
  EXPECT_EQ(arg_count_m1, 0u);
  EXPECT_EQ(p.e.error, 0u);
  EXPECT_EQ(hex_words(p.e.words),
            hex_words(words(std::string(kRefInReg) + "304(1)|addi 4,1,304")));
}

TEST(NativeArgWords, NineIntsMoveUpOneRegisterThenToTheAreaExtended) {
  Method m("(IIIIIIIII)V", 0, 10);
  Planned p = plan(m);
  EXPECT_EQ(p.count, 10u);
  EXPECT_EQ(arg_count_m1, 9u);
  std::string want =
      "lwz 0,304(1)|extsw 0,0|std 0,128(1)|lwz 0,312(1)|extsw 0,0|std 0,120(1)|"
      "extsw 0,10|std 0,112(1)|extsw 10,9|extsw 9,8|extsw 8,7|extsw 7,6|extsw 6,5|extsw 5,4|" +
      std::string(kRefInReg) + "376(1)|addi 4,1,376";
  EXPECT_EQ(hex_words(p.e.words), hex_words(words(want)));
  EXPECT_EQ(p.e.ctx.flags & (EMIT_R0_BUSY | EMIT_R0_KNOWN), 0u);
}

TEST(NativeArgWords, FourteenFloatsAndDoublesFillTheAreaAndF13) {
  struct Case {
    const char *sig, *head, *pair;
  } cases[] = {
      // The 14th only in the area (second word for a float), the 13th in both, f8's in both
      // (its register move to itself is left out).
      {"(FFFFFFFFFFFFFF)V", "lfs 0,304(1)|stfs 0,172(1)|lfs 13,312(1)|stfs 13,164(1)",
       "stfs 8,124(1)"},
      {"(DDDDDDDDDDDDDD)V", "lfd 0,304(1)|stfd 0,168(1)|lfd 13,312(1)|stfd 13,160(1)",
       "stfd 8,120(1)"},
  };
  for (const Case &c : cases) {
    bool dbl = c.sig[1] == 'D';
    Method m(c.sig, ACC_STATIC, dbl ? 28 : 14, reinterpret_cast<ClassBlock *>(0x100000));
    Planned p = plan(m);
    EXPECT_EQ(arg_count_m1, 13u) << c.sig;
    EXPECT_EQ(hex_words(prefix(p.e.words, 4)), hex_words(words(c.head))) << c.sig;
    std::vector<uint32_t> pair = words(c.pair);
    auto at = std::search(p.e.words.begin(), p.e.words.end(), pair.begin(), pair.end());
    EXPECT_NE(at, p.e.words.end()) << c.sig << ": " << c.pair;
    // Both passes count the same words.
    EXPECT_EQ(plan(m, kFrame, EMIT_PASS_SIZING).e.nwords, p.e.nwords) << c.sig;
  }
}

TEST(NativeArgWords, EveryTypeAndReferenceForm) {
  Method m("(JFDZBCS[ILjava/lang/String;Ljava/lang/Object;)V", 0, 13);
  Planned p = plan(m);
  EXPECT_EQ(arg_count_m1, 10u);
  std::string want =
      "addi 31,1,304|ld 0,0(31)|cmpdi 0,0,0|bne+ 0,.+8|li 31,0|std 31,136(1)|"
      "cmpdi 0,10,0|li 31,0|beq+ 0,.+12|std 10,312(1)|addi 31,1,312|std 31,128(1)|"
      "cmpdi 0,9,0|li 31,0|beq+ 0,.+12|std 9,320(1)|addi 31,1,320|std 31,120(1)|"
      "extsh 0,8|std 0,112(1)|rldicl 10,7,0,48|extsb 9,6|rldicl 8,5,0,56|addi 5,4,0|" +
      std::string(kRefInReg) + "384(1)|addi 4,1,384";
  EXPECT_EQ(hex_words(p.e.words), hex_words(words(want)));
  EXPECT_EQ(plan(m, kFrame, EMIT_PASS_SIZING).e.nwords, p.e.nwords);
  // The plan itself: types, kinds, positions and ordinals.
  struct Row { uint32_t type, kind; uint64_t src, dst, k; } rows[] = {
      {NATIVE_ARG_REF, 0, 3, 4, 0},      {NATIVE_ARG_LONG, 0, 4, 5, 1},
      {NATIVE_ARG_FLOAT, 0, 1, 1, 2},    {NATIVE_ARG_DOUBLE, 0, 2, 2, 3},
      {NATIVE_ARG_INT, 0, 5, 8, 4},      {NATIVE_ARG_INT, 0, 6, 9, 5},
      {NATIVE_ARG_INT, 0, 7, 10, 6},     {NATIVE_ARG_INT, 3, 8, 112, 7},
      {NATIVE_ARG_REF, 3, 9, 120, 8},    {NATIVE_ARG_REF, 3, 10, 128, 9},
      {NATIVE_ARG_REF, 4, 10, 136, 10},
  };
  ASSERT_EQ(p.count, 11u);
  for (uint32_t i = 0; i < p.count; i++) {
    const NativeArgMoveT &a = p.moves[i];
    EXPECT_EQ(a.type, rows[i].type) << i;
    EXPECT_EQ(a.kind, rows[i].kind) << i;
    EXPECT_EQ(a.source, rows[i].src) << i;
    EXPECT_EQ(a.destination, rows[i].dst) << i;
    EXPECT_EQ(a.ordinal, rows[i].k) << i;
  }
}

TEST(NativeArgWords, SlotOffsetsFollowTheFrameAndTheArgumentCount) {
  Method m("(IIIIIIIII)V", 0, 10);
  plan(m);
  EmitContextT c{};
  c.frame_size = 400;
  EXPECT_EQ(convert_lmoffset(&c, 0), 472);
  EXPECT_EQ(convert_lmoffset(&c, 9), 400);
}

TEST(NativeArgWords, AnUnknownDescriptorCharacterFailsTheGlueAndKeepsTheProcess) {
  Method m("(IQ)V", 0, 3);
  testing::internal::CaptureStderr();
  Planned p = plan(m);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Unknown SIGNATURE for nativemethod !!\n");
  EXPECT_NE(p.e.error, 0u);
  EXPECT_EQ(p.e.nwords, 0u);
}

// ---- Executed --------------------------------------------------------------------------------

// What the C callees read, as 64-bit values.
std::vector<int64_t> seen;
void *seen_env;

extern "C" __attribute__((noinline, optimize("O2"))) void nat_ints(
    void *env, void *cls, int a, int b, short c, signed char d, unsigned short e, unsigned char f,
    int g, int h, short i, signed char j, unsigned short k, unsigned char l, int m) {
  seen_env = env;
  seen = {*static_cast<int64_t *>(cls), a, b, c, d, e, f, g, h, i, j, k, l, m};
}

// The bit patterns of fourteen floating-point values.
template <class T, class Bits> void record_bits(const T (&v)[14]) {
  seen.clear();
  for (T x : v) {
    Bits bits;
    memcpy(&bits, &x, sizeof bits);
    seen.push_back(int64_t(bits));
  }
}

extern "C" __attribute__((noinline, optimize("O2"))) void nat_floats(
    void *, void *, float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7,
    float a8, float a9, float a10, float a11, float a12, float a13) {
  record_bits<float, uint32_t>({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13});
}

extern "C" __attribute__((noinline, optimize("O2"))) void nat_doubles(
    void *, void *, double a0, double a1, double a2, double a3, double a4, double a5, double a6,
    double a7, double a8, double a9, double a10, double a11, double a12, double a13) {
  record_bits<double, uint64_t>({a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13});
}

int64_t deref(void *ref) { return ref ? *static_cast<int64_t *>(ref) : -1; }

extern "C" __attribute__((noinline, optimize("O2"))) void nat_mixed(
    void *, void *self, int64_t j, float f, double d, unsigned char z, signed char b,
    unsigned short c, short s, void *arr, void *str, void *obj, void *nul) {
  int64_t fb;
  uint32_t f32;
  memcpy(&f32, &f, 4);
  memcpy(&fb, &d, 8);
  seen = {deref(self), j, f32, fb, z, b, c, s, deref(arr), deref(str), deref(obj),
          nul ? 1 : 0};
}

// One Java argument as a compiled caller passes it: its register value (the record's), or the
// 32- or 64-bit value it stores at its slot.
struct Arg {
  char type;
  uint64_t value;
};

// Runs the conversion as the glue does: the caller's frame with n slots (each filled with 0xaa
// bytes, then the value of every argument that does not travel in a register), the glue frame of
// kFrame bytes below it, the moves, r3 := the environment, the call through the descriptor in r31.
void run(Method &m, const FunctionDescriptorT *callee, const std::vector<Arg> &args,
         GlueRegs &regs, uint64_t env) {
  bool is_static = m.mb.access & ACC_STATIC;
  uint32_t n = uint32_t(args.size()) + (is_static ? 0 : 1);
  uint32_t caller = (8 * n + 15) & ~15u;
  std::vector<NativeArgMoveT> moves(64);
  Built b = build_code([&](EmitContextT *c) {
    emit_move_gr_LR(c, 30);
    emit_add_gr_i4(c, 1, 1, -int64_t(caller), 0);
    emit_move_gr_i8(c, 12, int64_t(0xaaaaaaaaaaaaaaaaull));
    for (uint32_t k = 0; k < n; k++) emit_move_memd_gr(c, 1, 8 * (n - 1 - k), 12, MEMK_STACK);
    int jg = is_static ? 0 : 1, jf = 0;
    for (size_t i = 0; i < args.size(); i++) {
      uint32_t k = uint32_t(i) + (is_static ? 0 : 1);
      int64_t slot = 8 * (n - 1 - k);
      char t = args[i].type;
      bool fp = t == 'F' || t == 'D';
      bool in_reg = fp ? jf++ <= 7 : jg++ <= 7;
      if (in_reg) continue;
      emit_move_gr_i8(c, 12, int64_t(args[i].value));
      if (t == 'J' || t == 'D' || t == 'L') emit_move_memd_gr(c, 1, slot, 12, MEMK_STACK);
      else emit_move_memw_gr(c, 1, slot, 12, MEMK_STACK);
    }
    emit_add_gr_i4(c, 1, 1, -int64_t(kFrame), 0);
    c->mb = &m.mb;
    c->frame_size = kFrame;
    emit_nativemethod_argument(c, moves.data(), 4, 1, 48);
    c->mb = nullptr;
    emit_move_gr_i8(c, 3, int64_t(env));
    emit_move_gr_addr(c, 31, reinterpret_cast<uint64_t>(callee));
    emit_call_Cgr(c, COND_ALWAYS, 0, 31);
    emit_add_gr_i4(c, 1, 1, int64_t(kFrame + caller), 0);
    emit_move_LR_gr(c, 30);
  }, oracle_words(oracle, oracle_count, "blr").at(0));
  ASSERT_EQ(b.error, 0u);
  seen.clear();
  glue_call(reinterpret_cast<uint64_t>(b.entry), &regs);
}

// The register record of the arguments that travel in registers.
GlueRegs registers(bool is_static, const std::vector<Arg> &args, uint64_t receiver = 0) {
  GlueRegs r{};
  int jg = 3, jf = 1;
  if (!is_static) r.in_gpr[jg++] = receiver;
  for (const Arg &a : args) {
    bool fp = a.type == 'F' || a.type == 'D';
    if (fp && jf <= 8) r.in_fpr[jf++] = a.value;
    else if (fp) jf++;
    else if (jg <= 10) r.in_gpr[jg++] = a.value;
    else jg++;
  }
  return r;
}

TEST(NativeArgExec, IntLikeArgumentsReachCExtendedFromRegistersAndSlots) {
  // In registers with stale high words (the conversion extends them anyway), in slots as the
  // 32-bit word at the slot's address with the rest of the slot garbage.
  std::vector<Arg> args = {
      {'I', 0x12345678ffffffffull}, {'I', 0x0000000080000000ull}, {'S', 0xffff8000ull},
      {'B', 0x00000000000000ffull}, {'C', 0xffffffffffffffffull}, {'Z', 0x7777777700000101ull},
      {'I', 0x7fffffffull},  // r9 -> 112 (p = 8)
      {'I', 0xffffffffull},  // r10 -> 120
      {'S', 0xffff8000ull},  // slots from here on
      {'B', 0xffffff80ull},  {'C', 0x0000ffffull}, {'Z', 0x00000001ull}, {'I', 0x80000000ull},
  };
  static int64_t class_word = 0x5a5a;
  Method m("(IISBCZIISBCZI)V", ACC_STATIC, 13, reinterpret_cast<ClassBlock *>(&class_word));
  GlueRegs regs = registers(true, args);
  run(m, descriptor_of(nat_ints), args, regs, 0x4242);
  EXPECT_EQ(reinterpret_cast<uint64_t>(seen_env), 0x4242u);
  std::vector<int64_t> want = {reinterpret_cast<int64_t>(&class_word), -1, INT32_MIN, -32768, -1, 0xffff, 1, INT32_MAX, -1,
                               -32768, -128, 0xffff, 1, INT32_MIN};
  EXPECT_EQ(seen, want);
}

TEST(NativeArgExec, FloatsAndDoublesBeyondTheRegistersReachTheWordsTheCalleeReads) {
  std::vector<Arg> fl, db;
  std::vector<int64_t> want_f, want_d;
  for (int i = 0; i < 14; i++) {
    float f = -1.5f * float(i + 1);
    double d = 1.25 * (i + 1);
    uint32_t fb;
    uint64_t fd, dd;
    memcpy(&fb, &f, 4);
    double fwide = f;  // a float in a floating register is held in double format
    memcpy(&fd, &fwide, 8);
    memcpy(&dd, &d, 8);
    fl.push_back({'F', i < 8 ? fd : fb});
    db.push_back({'D', dd});
    want_f.push_back(fb);
    want_d.push_back(int64_t(dd));
  }
  // -0.0 and a NaN's bits among them.
  want_d[13] = int64_t(0x8000000000000000ull);
  db[13].value = 0x8000000000000000ull;
  want_d[12] = 0x7ff8000000000123;
  db[12].value = 0x7ff8000000000123ull;
  Method mf("(FFFFFFFFFFFFFF)V", ACC_STATIC, 14, reinterpret_cast<ClassBlock *>(0x10000));
  GlueRegs rf = registers(true, fl);
  run(mf, descriptor_of(nat_floats), fl, rf, 1);
  EXPECT_EQ(seen, want_f);
  Method md("(DDDDDDDDDDDDDD)V", ACC_STATIC, 28, reinterpret_cast<ClassBlock *>(0x10000));
  GlueRegs rd = registers(true, db);
  run(md, descriptor_of(nat_doubles), db, rd, 1);
  EXPECT_EQ(seen, want_d);
}

TEST(NativeArgExec, ReferencesBecomeSlotAddressesOrNull) {
  double d = -0.0;
  float f = 2.5f;
  double fwide = f;
  uint64_t dbits, fwbits;
  uint32_t fbits;
  memcpy(&dbits, &d, 8);
  memcpy(&fwbits, &fwide, 8);
  memcpy(&fbits, &f, 4);
  std::vector<Arg> args = {
      {'J', uint64_t(INT64_MIN)}, {'F', fwbits}, {'D', dbits}, {'Z', 1}, {'B', uint64_t(-1)},
      {'C', 0xffff}, {'S', uint64_t(int64_t(-32768))}, {'L', 0x1111}, {'L', 0x2222},
      {'L', 0x3333},  // in its slot
      {'L', 0},       // null in its slot
  };
  Method m("(JFDZBCS[ILjava/lang/String;Ljava/lang/Object;Ljava/lang/Object;)V", 0, 14);
  GlueRegs regs = registers(false, args, 0x7777);
  run(m, descriptor_of(nat_mixed), args, regs, 1);
  std::vector<int64_t> want = {0x7777, INT64_MIN, fbits, int64_t(dbits), 1, -1, 0xffff, -32768,
                               0x1111, 0x2222, 0x3333, 0};
  EXPECT_EQ(seen, want);
}

}  // namespace
