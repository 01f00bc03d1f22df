// Field and static accesses: the resolved forms executed on objects and statics in memory (every
// type, displacements near and beyond 16 bits, ints sign-extended), the volatile barrier order and
// the int-typed long operands, against the assembler's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "emit_fixture.h"
#include "emit_util.h"
#include "oracle.h"
#include "vmrecords.h"

// Instructions in the text are separated by '|'. The result is a vector of words in the same
// order, which the tests look for as one unbroken run in a method's body.
#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

// An object of 40000 bytes of fields (8-aligned), header first.
struct alignas(8) Object {
  // Field offsets count from the end of these 16 bytes, so compiled code reaches offset 8 at
  // displacement 24 from the object's address.
  uint8_t header[16];
  // The size bounds the offsets a test may use: an 8-byte access at 39992, the largest in
  // kOffsets, ends exactly at 40000.
  uint8_t fields[40000];
};

// For an instance field the offset is relative to the end of the header; for a static it is the
// absolute address of the variable. The signature stays unset here, and the narrowing tests fill
// it in afterwards.
FieldBlock field(uint64_t offset, uint16_t access = 0) {
  FieldBlock fb{};
  fb.access = access;
  fb.offset = offset;
  return fb;
}

// Compiles the text with the field blocks given to the quadruples of block 1, in order.
Compiled compile_with(const std::string &text, std::vector<FieldBlock *> fields) {
  // Fields are matched to accesses by position alone, so the list must follow the order of the
  // gets and puts in the text. The quadruples keep the blocks' addresses, so the blocks must live
  // until compile_fixture returns.
  EmitFixture f = fixture_build(text);
  bbattr *b = f.mi->bbattr[1];
  size_t k = 0;
  for (uint32_t i = 0; i < b->n_cattr && k < fields.size(); i++) {
    unsigned op = cattr_opcode(b->cattr[i]);
    // The range test takes in the get and put opcodes for fields and statics and relies on their
    // numbers lying together. Other quadruples, such as IRETURN, are passed over without using up
    // a field.
    if (op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC) b->cattr[i]->ref = reinterpret_cast<uint64_t>(fields[k++]);
  }
  Compiled c = compile_fixture(f);
  fixture_free(f);
  // The code outlives the fixture: callers run c.entry after fixture_free.
  return c;
}

// The offset excludes the header, as in a field block. Copying the bytes lets the same storage be
// read as any type without aliasing trouble.
template <typename T>
T read_at(const Object &o, uint64_t k) {
  T v;
  std::memcpy(&v, o.fields + k, sizeof v);
  return v;
}
template <typename T>
void write_at(Object &o, uint64_t k, T v) {
  std::memcpy(o.fields + k, &v, sizeof v);
}

// With the 16-byte header these become displacements 16, 24, 32760, 32768 and 40008. A signed
// 16-bit displacement ends at 32767, so 32744 is still within reach and 32752 is the first just
// beyond it.
const uint64_t kOffsets[] = {0, 8, 32744, 32752, 39992};

TEST(Fields, IntAndLongAndReferenceLoads) {
  static Object o;
  for (uint64_t k : kOffsets) {
    SCOPED_TRACE(k);
    FieldBlock fb = field(k);
    std::memset(&o, 0, sizeof o);
    // Only four bytes are set and the next four are zero. A zero-extending load would return
    // 0x00000000ffffffff, and an 8-byte load 0xffffffff00000000, so neither passes for -1.
    write_at<int32_t>(o, k, -1);
    Compiled ci = compile_with("method Test.m(Ljava/lang/Object;)I static\nB1: return\n  IGETFIELD i:r1 a:r0\n  IRETURN ret i:r1\n"
                               "alloc 0=r3 1=r4\n", {&fb});
    ASSERT_EQ(ci.result, 0);
    EXPECT_EQ(call_compiled(ci.entry, reinterpret_cast<uint64_t>(&o)), ~uint64_t(0)) << "int -1 sign-extended";
    write_at<int64_t>(o, k, 0x123456789abcdef0);
    Compiled cl = compile_with("method Test.m(Ljava/lang/Object;)J static\nB1: return\n  LGETFIELD l:r1 a:r0\n  LRETURN ret l:r1\n"
                               "alloc 0=r3 1=r5\n", {&fb});
    ASSERT_EQ(cl.result, 0);
    EXPECT_EQ(call_compiled(cl.entry, reinterpret_cast<uint64_t>(&o)), 0x123456789abcdef0u);
    // The reference is loaded from the eight bytes just written as a long, so all 64 bits must
    // come back. The value is only returned, never followed as a pointer.
    Compiled ca = compile_with("method Test.m(Ljava/lang/Object;)Ljava/lang/Object; static\nB1: return\n  AGETFIELD a:r1 a:r0\n  ARETURN ret a:r1\n"
                               "alloc 0=r3 1=r3\n", {&fb});
    ASSERT_EQ(ca.result, 0);
    EXPECT_EQ(call_compiled(ca.entry, reinterpret_cast<uint64_t>(&o)), 0x123456789abcdef0u);
  }
}

TEST(Fields, StoresOfEveryTypeReadBack) {
  static Object o;
  // The middle offset makes one method straddle the limit: the int lands at displacement 32760 and
  // the long at 32768. From 32760 on, every access is beyond 16 bits.
  for (uint64_t k : {uint64_t(0), uint64_t(32744), uint64_t(32760)}) {
    SCOPED_TRACE(k);
    // The int is followed by an unused gap at k + 4, which shows whether its store spilled over.
    // Sources and destinations of the double and float are separate, so each copy can be seen to
    // have happened.
    FieldBlock fi = field(k), fl = field(k + 8), fd_src = field(k + 16), fd_dst = field(k + 24);
    FieldBlock ff_src = field(k + 32), ff_dst = field(k + 36);
    std::memset(&o, 0, sizeof o);
    write_at<double>(o, k + 16, -2.75);
    write_at<float>(o, k + 32, 1.5f);
    Compiled c = compile_with(
        "method Test.m(Ljava/lang/Object;IJ)V static\nB1: return\n"
        "  IPUTFIELD - a:r0 i:r1\n  LPUTFIELD - a:r0 l:r2\n"
        "  DGETFIELD d:r3 a:r0\n  DPUTFIELD - a:r0 d:r3\n"
        "  FGETFIELD f:r4 a:r0\n  FPUTFIELD - a:r0 f:r4\n  OTHERS/1\n"
        "alloc 0=r3 1=r4 2=r5 3=f5 4=f6\n",
        {&fi, &fl, &fd_src, &fd_dst, &ff_src, &ff_dst});
    ASSERT_EQ(c.result, 0);
    // The int travels sign-extended in r4 and the long in r5, matching the allocation in the text.
    call_compiled(c.entry, reinterpret_cast<uint64_t>(&o), uint64_t(int64_t(-7)), 0x0102030405060708u);
    EXPECT_EQ(read_at<int32_t>(o, k), -7);
    // Memory is big-endian: a 64-bit store of -7 would put 0xffffffff at k and 0xfffffff9 here.
    EXPECT_EQ(read_at<int32_t>(o, k + 4), 0) << "a 32-bit store";
    EXPECT_EQ(read_at<uint64_t>(o, k + 8), 0x0102030405060708u);
    EXPECT_EQ(read_at<double>(o, k + 24), -2.75);
    EXPECT_EQ(read_at<float>(o, k + 36), 1.5f);
  }
}

TEST(Fields, IntTypedLongOperandsAreSignExtended) {
  // A long field read into an int-typed destination, and an int-typed value stored as a long.
  static Object o;
  std::memset(&o, 0, sizeof o);
  FieldBlock fb = field(8);
  Compiled c = compile_with("method Test.m(Ljava/lang/Object;I)V static\nB1: return\n  LPUTFIELD - a:r0 i:r1\n  OTHERS/1\n"
                            "alloc 0=r3 1=r4\n", {&fb});
  ASSERT_EQ(c.result, 0);
  // The upper half of r4 is deliberately clear. Stored as it stands, the long would be 4294967293;
  // only a sign extension before the store gives -3.
  call_compiled(c.entry, reinterpret_cast<uint64_t>(&o), 0x00000000fffffffdu);
  EXPECT_EQ(read_at<int64_t>(o, 8), -3);
  std::vector<uint32_t> want = ASM("extsw 4,4|std 4,24(3)"), body = c.body();
  // The run is searched for, not compared with the whole body, because the return code follows it.
  EXPECT_NE(std::search(body.begin(), body.end(), want.begin(), want.end()), body.end()) << hex_words(body);
}

TEST(Fields, VolatileAccessesOrderTheirNeighbours) {
  // Acquire after the load, release before the store: isync; lwa; lwsync and lwsync; stw; sync.
  FieldBlock fb = field(0, ACC_VOLATILE);
  Compiled g = compile_with("method Test.m(Ljava/lang/Object;)I static\nB1: return\n  IGETFIELD i:r1 a:r0\n  IRETURN ret i:r1\n"
                            "alloc 0=r3 1=r4\n", {&fb});
  ASSERT_EQ(g.result, 0);
  // The three words must be adjacent: an instruction placed between a barrier and its access fails
  // the search. This test checks words only and never runs the code.
  std::vector<uint32_t> load = ASM("isync|lwa 4,16(3)|lwsync"), body = g.body();
  EXPECT_NE(std::search(body.begin(), body.end(), load.begin(), load.end()), body.end()) << hex_words(body);
  Compiled p = compile_with("method Test.m(Ljava/lang/Object;I)V static\nB1: return\n  IPUTFIELD - a:r0 i:r1\n  OTHERS/1\n"
                            "alloc 0=r3 1=r4\n", {&fb});
  ASSERT_EQ(p.result, 0);
  std::vector<uint32_t> store = ASM("lwsync|stw 4,16(3)|sync");
  body = p.body();
  EXPECT_NE(std::search(body.begin(), body.end(), store.begin(), store.end()), body.end()) << hex_words(body);
}

TEST(Fields, AGetWithoutDestinationStillLoads) {
  static Object o;
  FieldBlock fb = field(0);
  Compiled c = compile_with("method Test.m(Ljava/lang/Object;)V static\nB1: return\n  IGETFIELD - a:r0\n  OTHERS/1\n"
                            "alloc 0=r3\n", {&fb});
  ASSERT_EQ(c.result, 0);
  // With no destination allocated, the load goes to r0 as scratch, leaving the allocated registers
  // alone.
  std::vector<uint32_t> want = ASM("lwa 0,16(3)"), body = c.body();
  EXPECT_NE(std::search(body.begin(), body.end(), want.begin(), want.end()), body.end()) << hex_words(body);
  // The method is void, so the call's result is ignored; the run only shows that the code returns.
  call_compiled(c.entry, reinterpret_cast<uint64_t>(&o));
}

// These have static storage because their addresses are handed to the compiler as field offsets
// and must stay valid when the code runs.
int64_t g_long_static;
int32_t g_int_static;
double g_double_static, g_double_copy;

TEST(Statics, LoadsAndStoresAtTheFieldsAddress) {
  FieldBlock si = field(reinterpret_cast<uint64_t>(&g_int_static), ACC_STATIC);
  FieldBlock sl = field(reinterpret_cast<uint64_t>(&g_long_static), ACC_STATIC);
  g_int_static = -5;
  Compiled gi = compile_with("method Test.m()I static\nB1: return\n  IGETSTATIC i:r1\n  IRETURN ret i:r1\n"
                             "alloc 1=r3\n", {&si});
  ASSERT_EQ(gi.result, 0);
  EXPECT_EQ(call_compiled(gi.entry), uint64_t(int64_t(-5)));
  Compiled pl = compile_with("method Test.m(J)V static\nB1: return\n  LPUTSTATIC - l:r0\n  OTHERS/1\n"
                             "alloc 0=r3\n", {&sl});
  ASSERT_EQ(pl.result, 0);
  // Both the highest and the lowest bit are set, so a store that lost either half of the long
  // would show.
  call_compiled(pl.entry, 0x8000000000000001u);
  EXPECT_EQ(uint64_t(g_long_static), 0x8000000000000001u);
  FieldBlock sd = field(reinterpret_cast<uint64_t>(&g_double_static), ACC_STATIC);
  FieldBlock sc = field(reinterpret_cast<uint64_t>(&g_double_copy), ACC_STATIC);
  g_double_static = 3.25;
  // The value passes through f7 from one static to the other, so the blocks are given as source,
  // then destination.
  Compiled cd = compile_with("method Test.m()V static\nB1: return\n  DGETSTATIC d:r1\n  DPUTSTATIC - d:r1\n  OTHERS/1\n"
                             "alloc 1=f7\n", {&sd, &sc});
  ASSERT_EQ(cd.result, 0);
  call_compiled(cd.entry);
  EXPECT_EQ(g_double_copy, 3.25);
}

// Ints stored into byte, char, short and boolean fields and statics keep the value narrowed as the
// interpreter stores it (byte and short sign-extended, char zero-extended, a boolean's low bit),
// from a register and as a constant. A field beyond a 16-bit displacement, whose narrowed value
// and displacement would both need r0, is refused rather than stored wrong.
struct NarrowCase {
  // The field's type descriptor. All four types use the same int store opcodes, so this alone
  // selects the narrowing.
  const char *signature;
  // Gives the full 32-bit word expected in memory. For 0x180 that is -128 as a byte, 384 as a char
  // or short, and 0 as a boolean.
  int32_t (*narrow)(int32_t);
};
const NarrowCase kNarrowFields[] = {
    {"B", [](int32_t v) { return int32_t(int8_t(v)); }},
    {"C", [](int32_t v) { return int32_t(uint16_t(v)); }},
    {"S", [](int32_t v) { return int32_t(int16_t(v)); }},
    {"Z", [](int32_t v) { return v & 1; }},
};
// The values sit around the points where a narrowing changes sign or wraps. For example, 0x1ff81
// becomes -127 as a byte or short, 65409 as a char and 1 as a boolean, while 0x10000 becomes 0 for
// all four.
const int32_t kWideInts[] = {0x180, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff, 0x10000, 0x1ff81,
                             -1, -0x81, -0x8001, INT32_MIN, INT32_MAX, 0x12345678, 0};
int32_t g_narrow_static;

TEST(Fields, NarrowFieldsAndStaticsStoreTheNarrowedInt) {
  static Object o;
  for (const NarrowCase &n : kNarrowFields) {
    SCOPED_TRACE(n.signature);
    FieldBlock st = field(reinterpret_cast<uint64_t>(&g_narrow_static), ACC_STATIC);
    st.signature = n.signature;
    Compiled cs = compile_with("method Test.m(I)V static\nB1: return\n  IPUTSTATIC - i:r0\n  OTHERS/1\n"
                               "alloc 0=r3\n", {&st});
    ASSERT_EQ(cs.result, 0);
    // Offset 32748 gives displacement 32764, the last word-aligned one that 16 signed bits can
    // hold.
    for (uint64_t k : {uint64_t(0), uint64_t(32748)}) {
      SCOPED_TRACE(k);
      FieldBlock fb = field(k);
      fb.signature = n.signature;
      Compiled c = compile_with("method Test.m(Ljava/lang/Object;I)V static\nB1: return\n  IPUTFIELD - a:r0 i:r1\n"
                                "  OTHERS/1\nalloc 0=r3 1=r4\n", {&fb});
      ASSERT_EQ(c.result, 0);
      for (int32_t v : kWideInts) {
        SCOPED_TRACE(v);
        // The fill exposes a store of the wrong width: a one-byte store of 0x80 would leave
        // 0x805a5a5a rather than the whole word -128.
        write_at<int32_t>(o, k, 0x5a5a5a5a);
        g_narrow_static = 0x5a5a5a5a;
        call_compiled(c.entry, reinterpret_cast<uint64_t>(&o), uint64_t(int64_t(v)));
        call_compiled(cs.entry, uint64_t(int64_t(v)));
        EXPECT_EQ(read_at<int32_t>(o, k), n.narrow(v));
        EXPECT_EQ(g_narrow_static, n.narrow(v));
        // The constant's store: into the field and the static from one method.
        FieldBlock fs = st;
        // A constant is part of the code, so unlike the register forms above this method must be
        // compiled again for each value.
        const std::string text = "method Test.m(Ljava/lang/Object;)V static\nB1: return\n  IPUTFIELD - a:r0 i:=" +
                                 std::to_string(v) + "\n  IPUTSTATIC - i:=" + std::to_string(v) +
                                 "\n  OTHERS/1\nalloc 0=r3\n";
        Compiled cc = compile_with(text, {&fb, &fs});
        ASSERT_EQ(cc.result, 0);
        // The register stores have just left the expected value in both places. Without a fresh
        // fill, a constant store that did nothing would pass.
        write_at<int32_t>(o, k, 0x5a5a5a5a);
        g_narrow_static = 0x5a5a5a5a;
        call_compiled(cc.entry, reinterpret_cast<uint64_t>(&o));
        EXPECT_EQ(read_at<int32_t>(o, k), n.narrow(v)) << "constant";
        EXPECT_EQ(g_narrow_static, n.narrow(v)) << "constant";
      }
    }
    // Displacement 32768 is one past the signed 16-bit range. Only the failed compilation is
    // checked, and no code is run.
    FieldBlock far = field(32752);
    far.signature = n.signature;
    Compiled c = compile_with("method Test.m(Ljava/lang/Object;I)V static\nB1: return\n  IPUTFIELD - a:r0 i:r1\n"
                              "  OTHERS/1\nalloc 0=r3 1=r4\n", {&far});
    EXPECT_NE(c.result, 0) << "refused beyond a 16-bit displacement";
  }
  // A volatile byte: the release barrier, the narrowing into r0, r0 stored, the full barrier.
  FieldBlock vb = field(0, ACC_VOLATILE);
  vb.signature = "B";
  Compiled p = compile_with("method Test.m(Ljava/lang/Object;I)V static\nB1: return\n  IPUTFIELD - a:r0 i:r1\n  OTHERS/1\n"
                            "alloc 0=r3 1=r4\n", {&vb});
  ASSERT_EQ(p.result, 0);
  // Narrowing into r0 leaves the source in r4 unchanged, and the barriers must enclose the store
  // with no other word between.
  std::vector<uint32_t> store = ASM("lwsync|extsb 0,4|stw 0,16(3)|sync"), body = p.body();
  EXPECT_NE(std::search(body.begin(), body.end(), store.begin(), store.end()), body.end()) << hex_words(body);
}

TEST(Fields, AnUnresolvedAccessStaysInterpretedUntilTheResolverExists) {
  // The site is sized like the real one and the emitting pass fails: the method is not installed.
  FieldBlock fb = field(0);
  // Built by hand rather than through compile_with, because the unresolved flag has to be set
  // between building and compiling.
  EmitFixture f = fixture_build("method Test.m(Ljava/lang/Object;)I static\nB1: return\n  IGETFIELD i:r1 a:r0\n  IRETURN ret i:r1\n"
                                "alloc 0=r3 1=r4\n");
  f.mi->bbattr[1]->cattr[0]->word0 |= CA_UNRESOLVED;
  // The block describes an ordinary int field like those that compile in the tests above, so the
  // flag is what makes the difference.
  f.mi->bbattr[1]->cattr[0]->ref = reinterpret_cast<uint64_t>(&fb);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  EXPECT_NE(c.result, 0);
}

}  // namespace
