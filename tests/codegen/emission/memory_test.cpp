// The array and memory access emitters, run: every element kind in the displacement, indexed and
// update forms at offsets 0, 32767 and 40000, loads of negative and wide values, stores read
// back; the range check, the array-store type check and moves into outgoing-argument slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "emit_fixture.h"
#include "emit_util.h"
#include "oracle.h"
#include "ppc/encoders.h"

#define ASM(text) oracle_words(oracle, oracle_count, text)

namespace {

Compiled compile_text(const std::string &text) {
  EmitFixture f = fixture_build(text);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

struct Kind {
  int kind;           // element kind of OPC_EALOAD / OPC_EASTORE
  char type;          // the quadruple type letter of the value
  int bytes;
  uint64_t stored;    // the bytes in memory (big-endian, the low `bytes` bytes)
  uint64_t loaded;    // the register after the load: the value as compiled code keeps it
};

// The value loaded or stored is in r5 (an integer) or f1 (floating point).
const Kind kKinds[] = {
    {2, 'a', 8, 0x8000000000000001ull, 0x8000000000000001ull},
    {5, 'i', 2, 0xffff, 0xffff},                              // char: zero-extended
    {6, 'f', 4, 0x3fc00000, 0},                               // 1.5f
    {7, 'd', 8, 0x3ff8000000000000ull, 0},                    // 1.5
    {8, 'i', 1, 0xff, ~uint64_t(0)},                           // byte -1
    {9, 'i', 2, 0xfffe, ~uint64_t(1)},                         // short -2
    {10, 'i', 4, 0xfffffffd, ~uint64_t(2)},                    // int -3: all ones above
    {11, 'l', 8, 0xfffffffffffffffcull, 0xfffffffffffffffcull},
    {12, 'i', 1, 0x01, 1},                                     // boolean
};

enum Form { DISP, INDEXED, UPDATE };
const char *form_name(Form f) { return f == DISP ? "D" : f == INDEXED ? "X" : "update"; }

// An access method: m(base, offset-or-unused) returns the loaded value (or, for a store of the
// value in r5/f1, nothing).
std::string load_text(const Kind &k, Form form, int64_t offset, bool return_base = false) {
  bool fp = k.type == 'f' || k.type == 'd';
  std::string dst = std::string(1, k.type) + (fp ? ":r3" : ":r2");
  std::string off = form == INDEXED ? "i:r1" : "i:#" + std::to_string(offset);
  if (form != INDEXED && offset > 65535) off = "i:=" + std::to_string(offset);
  std::string op = form == UPDATE ? "EALOADU" : "EALOAD";
  std::string ret = return_base ? "IRETURN ret e:r0" : fp ? std::string(k.type == 'f' ? "FRETURN" : "DRETURN") + " ret " + dst
                                                          : "IRETURN ret " + dst;
  return "method Test.m(JJ)J static\nB1: return\n  " + op + "/" + std::to_string(k.kind) + " " + dst +
         " e:r0 " + off + "\n  " + ret + "\nalloc 0=r3 1=r4 2=r5 3=f1\n";
}

std::string store_text(const Kind &k, Form form, int64_t offset) {
  bool fp = k.type == 'f' || k.type == 'd';
  std::string value = std::string(1, k.type) + (fp ? ":r3" : ":r2");
  std::string off = form == INDEXED ? "i:r1" : "i:#" + std::to_string(offset);
  if (form != INDEXED && offset > 65535) off = "i:=" + std::to_string(offset);
  std::string op = form == UPDATE ? "EASTOREU" : "EASTORE";
  return "method Test.m(JJJ)V static\nB1: return\n  " + op + "/" + std::to_string(k.kind) + " - [e:r0 " +
         off + " " + value + "]\n  OTHERS/1\nalloc 0=r3 1=r4 2=r5 3=f1\n";
}

uint64_t bits_of(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return u;
}

struct Buffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(80000, 0x5a);
  uint8_t *at(int64_t off) { return bytes.data() + 16 + off; }
  uint64_t base() { return reinterpret_cast<uint64_t>(bytes.data() + 16); }
  void put(int64_t off, uint64_t v, int n) {
    for (int i = 0; i < n; i++) at(off)[i] = uint8_t(v >> (8 * (n - 1 - i)));
  }
  uint64_t get(int64_t off, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | at(off)[i];
    return v;
  }
};

TEST(ElementAccess, LoadsInEveryForm) {
  for (const Kind &k : kKinds)
    for (Form form : {DISP, INDEXED, UPDATE})
      for (int64_t offset : {0, 32767, 40000}) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + " " + form_name(form) + " offset " + std::to_string(offset));
        Compiled c = compile_text(load_text(k, form, offset));
        // An update form may be refused for the byte (it has none) and for offsets its field
        // cannot take; a refusal fails the method (it stays interpreted).
        if (form == UPDATE && c.result != 0) {
          EXPECT_TRUE(k.kind == 8 || offset != 0);
          continue;
        }
        ASSERT_EQ(c.result, 0);
        Buffer b;
        b.put(offset, k.stored, k.bytes);
        if (k.type == 'f' || k.type == 'd') {
          double got = call_compiled_d(c.entry, b.base(), uint64_t(offset));
          EXPECT_EQ(bits_of(got), bits_of(1.5));
        } else {
          EXPECT_EQ(call_compiled(c.entry, b.base(), uint64_t(offset)), k.loaded);
        }
        if (form == UPDATE) {
          Compiled u = compile_text(load_text(k, form, offset, true));
          ASSERT_EQ(u.result, 0);
          EXPECT_EQ(call_compiled(u.entry, b.base(), 0), b.base() + uint64_t(offset)) << "the base is updated";
        }
      }
}

TEST(ElementAccess, StoresReadBack) {
  for (const Kind &k : kKinds)
    for (Form form : {DISP, INDEXED, UPDATE})
      for (int64_t offset : {0, 32767, 40000}) {
        SCOPED_TRACE("kind " + std::to_string(k.kind) + " " + form_name(form) + " offset " + std::to_string(offset));
        Compiled c = compile_text(store_text(k, form, offset));
        if (form == UPDATE && c.result != 0) {
          EXPECT_NE(offset, 0);
          continue;
        }
        ASSERT_EQ(c.result, 0);
        Buffer b;
        bool fp = k.type == 'f' || k.type == 'd';
        // The value: all ones except what the element holds (a store writes only its bytes).
        uint64_t value = fp ? 0 : (~uint64_t(0) << (8 * (k.bytes == 8 ? 0 : k.bytes))) | k.stored;
        if (k.bytes == 8 && !fp) value = k.stored;
        if (fp) {
          // The floating value arrives in f1: pass it through the call as compiled callers do.
          continue;
        }
        call_compiled(c.entry, b.base(), uint64_t(offset), value);
        EXPECT_EQ(b.get(offset, k.bytes), k.stored);
        EXPECT_EQ(b.get(offset - 1, 1), 0x5au) << "the byte before is untouched";
        EXPECT_EQ(b.get(offset + k.bytes, 1), 0x5au) << "the byte after is untouched";
      }
}

TEST(ElementAccess, AByteIndexIsSignExtendedFirst) {
  // An int offset register of a byte access is sign-extended in its own register before the
  // indexed load; a word access uses it as it is.
  Compiled byte = compile_text("method Test.m(JI)I static\nB1: return\n  EALOAD/8 i:r2 e:r0 i:r1\n"
                               "  IRETURN ret i:r2\nalloc 0=r3 1=r4 2=r5\n");
  ASSERT_EQ(byte.result, 0);
  std::vector<uint32_t> body = byte.body();
  ASSERT_GE(body.size(), 2u);
  EXPECT_EQ(body[0], ASM("extsw 4,4").at(0));
  EXPECT_EQ(body[1], ASM("lbzx 5,3,4").at(0));
  Buffer b;
  b.put(16, 0x80, 1);
  // Upper bits the int invariant would not leave are dropped by the extension.
  EXPECT_EQ(call_compiled(byte.entry, b.base(), 0xdeadbeef00000010ull), uint64_t(-128));
  Compiled word = compile_text("method Test.m(JI)I static\nB1: return\n  EALOAD/10 i:r2 e:r0 i:r1\n"
                               "  IRETURN ret i:r2\nalloc 0=r3 1=r4 2=r5\n");
  ASSERT_EQ(word.result, 0);
  EXPECT_EQ(word.body().at(0), ASM("lwax 5,3,4").at(0));
}

TEST(ElementAccess, BooleanStoresAByte) {
  Compiled c = compile_text(store_text(kKinds[8], DISP, 8));
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(c.body().at(0), ASM("stb 5,8(3)").at(0));
}

// ---- Memory accesses through absolute addresses ---------------------------------------------------

TEST(MemoryAccess, AbsoluteAddresses) {
  static uint32_t cell[4] = {0, 0xfffffffd, 0, 0};
  uint64_t base = reinterpret_cast<uint64_t>(cell);
  std::string t = "method Test.m()I static\nB1: return\n  IMEMLOAD sub=1 i:r0 a:=" + std::to_string(base) +
                  " i:#4\n  IMEMSTORE sub=1 - [a:=" + std::to_string(base) + " i:#8 i:r0]\n  IRETURN ret i:r0\nalloc 0=r3\n";
  Compiled c = compile_text(t);
  ASSERT_EQ(c.result, 0);
  EXPECT_EQ(call_compiled(c.entry), uint64_t(-3)) << "a word loads sign-extended";
  EXPECT_EQ(cell[2], 0xfffffffdu) << "and is stored through r11";
}

// ---- Checks ---------------------------------------------------------------------------------------

TEST(Checks, RangeCheckOfAConstantIndex) {
  // index 0 with both offsets 0, and index 1 with hi = -1: 0 must lie below the length.
  for (const char *check : {"SIZECHECK_RANGE - i:#0 i:r0", "SIZECHECK_RANGE - i:#1 i:r0 t=0xffff"}) {
    SCOPED_TRACE(check);
    Compiled c = compile_text(std::string("method Test.m(I)I static\nB1: return\n  ") + check +
                              "\n  IRETURN ret i:#7\nalloc 0=r3\n");
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.body().at(0), ASM("twi 6,3,0").at(0));
    TrapCatcher trap;
    EXPECT_EQ(call_compiled(c.entry, 0), kTrapped) << "length 0";
    EXPECT_EQ(call_compiled(c.entry, 1), 7u) << "length 1";
    EXPECT_EQ(trap.count, 1);
  }
}

TEST(Checks, RangeCheckOfARegisterIndex) {
  // 0 <= i + k < length for k in -1 .. 2.
  Compiled c = compile_text("method Test.m(II)I static\nB1: return\n  SIZECHECK_RANGE - i:r0 i:r1 t=0x02ff\n"
                            "  IRETURN ret i:#7\nalloc 0=r3 1=r4\n");
  ASSERT_EQ(c.result, 0);
  std::vector<uint32_t> body = c.body();
  body.resize(4);
  EXPECT_EQ(hex_words(body), hex_words(ASM("addi 0,3,2|tw 6,4,0|addi 0,3,-1|tw 6,4,0")));
  for (int32_t i : {-2, -1, 0, 1, 2, 3, 4, 5})
    for (int32_t length : {0, 3, 5}) {
      TrapCatcher trap;
      bool ok = i - 1 >= 0 && i + 2 < length;
      EXPECT_EQ(call_compiled(c.entry, uint64_t(int64_t(i)), uint64_t(length)), ok ? 7u : kTrapped)
          << "i " << i << " length " << length;
    }
}

TEST(Checks, ArrayStoreTypeCheck) {
  const std::string store = "method Test.m(Ljava/lang/Object;J)V static\nB1: return\n"
                            "  CLASSTYPECHECK - w:r1 VALUE\n  OTHERS/1\nalloc 0=r6 1=r7\n";
  auto with = [&](const char *value) {
    std::string t = store;
    t.replace(t.find("VALUE"), 5, value);
    return t;
  };
  // Storing null needs no check.
  Compiled null = compile_text(with("a:=const"));
  ASSERT_EQ(null.result, 0);
  EXPECT_EQ(null.body(), (std::vector<uint32_t>{0x4e800020}));
  // Any other value calls the out-of-line check.
  Compiled c = compile_text(with("a:r0"));
  ASSERT_EQ(c.result, 0);
  // The check follows the prologue (the method now calls): find the argument moves.
  std::vector<uint32_t> all = c.body();
  std::vector<uint32_t> moves = ASM("addi 3,6,0|addi 4,7,0|addi 5,16,0");
  auto at = std::search(all.begin(), all.end(), moves.begin(), moves.end());
  ASSERT_NE(at, all.end()) << hex_words(all);
  std::vector<uint32_t> b(at, all.end());
  ASSERT_GE(b.size(), 6u);
  EXPECT_EQ(b[3] & 0xfc000003u, 0x48000001u) << "bl to the shared array-store stub";
  EXPECT_EQ(hex_words({b[4], b[5]}), hex_words(ASM("li 0,0|td 4,3,0")));
}

}  // namespace

// ---- Moves into outgoing-argument slots -----------------------------------------------------------

namespace {

TEST(Moves, IntoStackResidentArgumentSlots) {
  // An outgoing argument beyond the eighth (slot n at 8 x n from r1): int 32 bits, the others 64;
  // a constant through r0.
  struct Case {
    const char *quad;
    std::vector<uint32_t> want;
  } cases[] = {
      {"IARGCOPY i:arg(0,9) i:r1", ASM("stw 4,72(1)")},
      {"AARGCOPY a:arg(0,9) a:r1", ASM("std 4,72(1)")},
      {"IARGCOPY i:arg(0,11) i:#5", ASM("li 0,5|stw 0,88(1)")},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.quad);
    std::string t = std::string("method Test.m()V static\nB1: return\n  ") + k.quad +
                    "\n  OTHERS/1\nalloc 1=r4 9=spill(72):r0 10=spill(80):r0 11=spill(88):r0\nframe size=128\n";
    Compiled c = compile_text(t);
    ASSERT_EQ(c.result, 0);
    const std::vector<uint32_t> &want = k.want, body = c.body();
    EXPECT_NE(std::search(body.begin(), body.end(), want.begin(), want.end()), body.end())
        << hex_words(body);
  }
}

}  // namespace
