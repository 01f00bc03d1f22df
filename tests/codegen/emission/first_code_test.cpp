// The first machine code made from quadruples: methods written as quadruples with their register
// allocation, compiled by the emission driver and run under qemu, against the values Java defines.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "emit_fixture.h"
#include "vmrecords.h"

namespace {

const int32_t kInts[] = {0, 1, -1, 2147483647, -2147483647 - 1, 2147483647 + (-2147483647 - 1),
                         12345, -98765, 0x7fff, 0x8000, -0x8000};

// The int result as compiled code must leave it: Java's int, sign-extended to 64 bits.
uint64_t as_register(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }
uint64_t arg(int32_t v) { return as_register(v); }
int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) + uint32_t(b)); }
int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(uint32_t(a) - uint32_t(b)); }

Compiled compile_text(const char *text) {
  EmitFixture f = fixture_build(text);
  Compiled c = compile_fixture(f);
  fixture_free(f);
  return c;
}

const char *kAdd = R"(
method Test.add(II)I static
B1: return
  IOP2 sub=1 i:r2 i:r0 i:r1
  IRETURN ret i:r2
alloc 0=r3 1=r4 2=r3
)";

TEST(FirstCode, IntAddIsJavasIntSignExtended) {
  Compiled c = compile_text(kAdd);
  ASSERT_EQ(c.result, 0);
  for (int32_t a : kInts)
    for (int32_t b : kInts)
      EXPECT_EQ(call_compiled(c.entry, arg(a), arg(b)), as_register(wrap_add(a, b))) << a << " + " << b;
}

TEST(FirstCode, ConstantOperands) {
  struct Case {
    const char *what;
    const char *text;
    int32_t (*java)(int32_t);
  } cases[] = {
      {"a - 5", R"(
method Test.f(I)I static
B1: return
  IOP2 sub=2 i:r1 i:r0 i:#5
  IRETURN ret i:r1
alloc 0=r3 1=r3
)", [](int32_t a) { return wrap_sub(a, 5); }},
      {"5 - a", R"(
method Test.f(I)I static
B1: return
  IOP2 sub=2 i:r1 i:#5 i:r0
  IRETURN ret i:r1
alloc 0=r3 1=r4
)", [](int32_t a) { return wrap_sub(5, a); }},
      {"a + 0x7fff", R"(
method Test.f(I)I static
B1: return
  IOP2 sub=1 i:r1 i:r0 i:#32767
  IRETURN ret i:r1
alloc 0=r3 1=r3
)", [](int32_t a) { return wrap_add(a, 0x7fff); }},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    Compiled c = compile_text(k.text);
    ASSERT_EQ(c.result, 0);
    for (int32_t a : kInts) EXPECT_EQ(call_compiled(c.entry, arg(a)), as_register(k.java(a))) << a;
  }
}

// int sum(int[] a): s = 0; for (i = 0; i < a.length; i++) s += a[i]; return s — with the bounds
// check of every access, the element loaded through its address, and the loop head aligned.
std::string sum_text(const char *skip_condition, const char *loop_condition) {
  std::string t = R"(
method Test.sum([I)I static
B1: if B3
  ICONST i:r2 i:#0
  ICONST i:r1 i:#0
  ARRAYLENGTH i:r3 a:r0
  ICMP2 sub=SKIP - i:r1 i:r3 ->B3
B2: if B2
  SIZECHECK - i:r1 i:r3
  BASELOAD e:r4 a:r0 i:#16
  EOP2 sub=14 e:r5 i:r1 i:#2
  EALOAD/10 i:r6 e:r4 e:r5
  IOP2 sub=1 i:r2 i:r2 i:r6
  IOP2 sub=1 i:r1 i:r1 i:#1
  ICMP2 sub=LOOP - i:r1 i:r3 ->B2
B3: return
  IRETURN ret i:r2
loop
level B2 header=B2 exits=B3 pre=B1
alloc 0=r3 1=r4 2=r5 3=r6 4=r7 5=r8 6=r9
)";
  t.replace(t.find("SKIP"), 4, skip_condition);
  t.replace(t.find("LOOP"), 4, loop_condition);
  return t;
}

// An int array of our VM's layout in its own memory: length at +4, elements from +16. With
// `guarded`, the page after the last element is not readable.
struct IntArray {
  void *map = nullptr;
  size_t bytes = 0;
  ArrayHeader *array = nullptr;
  IntArray(const std::vector<int32_t> &v, bool guarded) {
    size_t need = 16 + 4 * v.size();
    size_t page = 65536;
    bytes = ((need + page - 1) / page + 1) * page;
    map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    char *base = static_cast<char *>(map);
    char *end = base + bytes - page;
    if (guarded) mprotect(end, page, PROT_NONE);
    array = reinterpret_cast<ArrayHeader *>(guarded ? end - need : base);
    array->length = v.size();
    std::memcpy(reinterpret_cast<char *>(array) + 16, v.data(), 4 * v.size());
  }
  ~IntArray() { munmap(map, bytes); }
};

TEST(FirstCode, IntArraySummedInALoop) {
  Compiled c = compile_text(sum_text("7", "4").c_str());
  ASSERT_EQ(c.result, 0);
  std::vector<std::vector<int32_t>> inputs = {{}, {42}, {1, -2, 3, -4, 5, -6, 7}};
  std::vector<int32_t> big;
  for (int i = 0; i < 1000; i++) big.push_back(i * 7919 - 3000000);
  inputs.push_back(big);
  inputs.push_back({2147483647, 1, 2147483647, 2147483647});  // wraps
  inputs.push_back({-1, -2, -3, -2147483647 - 1});
  for (const auto &v : inputs) {
    int32_t want = 0;
    for (int32_t x : v) want = wrap_add(want, x);
    IntArray a(v, true);
    EXPECT_EQ(call_compiled(c.entry, reinterpret_cast<uint64_t>(a.array)), as_register(want))
        << "length " << v.size();
  }
}

TEST(FirstCode, IndexEqualToTheLengthTrapsAtTheBoundsCheck) {
  // i <= a.length: the access with i = length must trap before anything past the array is read
  // (the page after it is not readable).
  Compiled c = compile_text(sum_text("6", "5").c_str());
  ASSERT_EQ(c.result, 0);
  for (size_t n : {0, 1, 7}) {
    std::vector<int32_t> v(n, 3);
    IntArray a(v, true);
    TrapCatcher trap;
    EXPECT_EQ(call_compiled(c.entry, reinterpret_cast<uint64_t>(a.array)), kTrapped);
    EXPECT_EQ(trap.count, 1);
    // tw 6,r6,r4: length <= index, unsigned.
    EXPECT_EQ(trap.word, 0x7cc62008u) << std::hex << trap.word;
    EXPECT_GE(trap.address, c.entry);
    EXPECT_LT(trap.address, c.end);
  }
}

}  // namespace
