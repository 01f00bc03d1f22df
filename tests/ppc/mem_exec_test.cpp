// Loads and stores executed under qemu over a patterned buffer: every size and form at small,
// edge and large displacements (the r0 fallbacks included), update forms, indexed and absolute
// forms, on the maple and the rowan processor types; floating-point loads and stores compared
// bit-exactly with the C++ conversions; the back chain of an update store of the base register.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "exec_util.h"
#include "oracle.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "ppc/encoders.h"


namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

constexpr int64_t MAPLE = 0xa000000c, ROWAN = 0xa000000e;
const int64_t displacements[] = {0, 10, 32767, 32768, -32768, -32769, 40000, 0x10000, 0x12345};

// A 512 KiB buffer; the base register points into its middle.
struct Patterned {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 19);
  Patterned() { restore(-(1 << 18), 1 << 19); }
  static uint8_t pattern(int64_t d) { return static_cast<uint8_t>(d * 0x9d + 0x37 + (d >> 8)); }
  // Rewrites the pattern over n bytes from base + d.
  void restore(int64_t d, int64_t n) {
    for (int64_t i = d; i < d + n; i++) base()[i] = pattern(i);
  }
  uint8_t *base() { return bytes.data() + (1 << 18); }
  uint64_t addr(int64_t d) { return reinterpret_cast<uint64_t>(base() + d); }
  uint64_t read(int64_t d, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; i++) v = v << 8 | base()[d + i];  // big-endian
    return v;
  }
};

int64_t extend(uint64_t v, int size, bool sign) {
  if (!sign || size == 8) return static_cast<int64_t>(v);
  int shift = 64 - 8 * size;
  return static_cast<int64_t>(v << shift) >> shift;
}

using LoadD = void (*)(EmitContextT *, int, int, int64_t, uint32_t);
using LoadX = void (*)(EmitContextT *, int, int, int, uint32_t);
using LoadI = void (*)(EmitContextT *, int, int, uint64_t, uint32_t);
using StoreD = void (*)(EmitContextT *, int, int64_t, int, uint32_t);
using StoreX = void (*)(EmitContextT *, int, int, int, uint32_t);
using StoreI = void (*)(EmitContextT *, int, uint64_t, int, uint32_t);

struct LoadForm {
  const char *name;
  int size;
  bool sign;
  LoadD disp;     // base + displacement
  LoadD update;   // with update, or null
  LoadX indexed;
  LoadI absolute;
  bool update_needs_fit;  // the update form takes only 16-bit displacements
};

const LoadForm load_forms[] = {
    {"b", 1, false, emit_move_gr_memb, emit_move_gr_membu, emit_move_gr_membx, nullptr, false},
    {"ba", 1, true, emit_move_gr_memba, nullptr, emit_move_gr_membax, emit_move_gr_membai, false},
    {"h", 2, false, emit_move_gr_memh, emit_move_gr_memhu, emit_move_gr_memhx, emit_move_gr_memhi, false},
    {"ha", 2, true, emit_move_gr_memha, emit_move_gr_memhau, emit_move_gr_memhax, emit_move_gr_memhai, true},
    {"w", 4, false, emit_move_gr_memw, emit_move_gr_memwu, emit_move_gr_memwx, emit_move_gr_memwi, false},
    {"wa", 4, true, emit_move_gr_memwa, emit_move_gr_memwau, emit_move_gr_memwax, emit_move_gr_memwai, false},
    {"d", 8, false, emit_move_gr_memd, emit_move_gr_memdu, emit_move_gr_memdx, emit_move_gr_memdi, false},
};

bool fits16(int64_t d) { return static_cast<uint64_t>(d) + 0x8000 <= 0xffff; }

// Addresses in the buffer with bit 15 set (the high part of the split is rounded up).
std::vector<int64_t> absolute_offsets(Patterned &p) {
  std::vector<int64_t> out;
  for (int64_t d = -0x20000; d < 0x20000 && out.size() < 6; d += 0x1234) {
    uint64_t a = p.addr(d);
    if (a & 0x8000) out.push_back(d);
  }
  return out;
}

TEST(MemoryLoads, EveryFormAndSizeOnMapleAndRowan) {
  Patterned p;
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (const LoadForm &f : load_forms) {
      for (int64_t d : displacements) {
        SCOPED_TRACE(::testing::Message() << "load " << f.name << " disp " << d << " cpu " << std::hex << cpu);
        int64_t want = extend(p.read(d, f.size), f.size, f.sign);
        Built b = build_code([&](EmitContextT *c) { f.disp(c, 3, 4, d, 8); }, blr());
        ASSERT_EQ(b.error, 0u);
        EXPECT_EQ(static_cast<int64_t>(call_built(b, 0, p.addr(0))), want);
        Built x = build_code([&](EmitContextT *c) { f.indexed(c, 3, 4, 5, 16); }, blr());
        EXPECT_EQ(static_cast<int64_t>(call_built(x, 0, p.addr(0), d)), want) << "indexed";
        if (f.update && (!f.update_needs_fit || fits16(d))) {
          // The updated base is stored at r6 for the test to see.
          Built u = build_code([&](EmitContextT *c) {
            f.update(c, 3, 4, d, 8);
            emit_move_memd_gr(c, 6, 0, 4, MEMK_FIELD);
          }, blr());
          ASSERT_EQ(u.error, 0u);
          uint64_t base_after = 0;
          EXPECT_EQ(static_cast<int64_t>(call_built(u, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(&base_after))), want)
              << "update";
          EXPECT_EQ(base_after, p.addr(d)) << "ra = ra + disp";
        }
      }
      if (f.absolute) {
        for (int64_t d : absolute_offsets(p)) {
          Built a = build_code([&](EmitContextT *c) { f.absolute(c, 3, 5, p.addr(d), 8); }, blr());
          EXPECT_EQ(static_cast<int64_t>(call_built(a)), extend(p.read(d, f.size), f.size, f.sign))
              << "absolute " << f.name << " at " << std::hex << p.addr(d);
        }
      }
    }
    for (int size : {1, 2, 4, 8}) {
      Built v = build_code([&](EmitContextT *c) { emit_move_gr_memv(c, 3, 4, 0x12345, 8, size); }, blr());
      EXPECT_EQ(call_built(v, 0, p.addr(0)), p.read(0x12345, size)) << "memv " << size;
    }
  }
}

struct StoreForm {
  const char *name;
  int size;
  StoreD disp;
  StoreD update;
  StoreX indexed;
  StoreX indexed_update;  // or null
  StoreI absolute;
};

const StoreForm store_forms[] = {
    {"b", 1, emit_move_memb_gr, emit_move_membu_gr, emit_move_membx_gr, nullptr, emit_move_membi_gr},
    {"h", 2, emit_move_memh_gr, emit_move_memhu_gr, emit_move_memhx_gr, nullptr, emit_move_memhi_gr},
    {"w", 4, emit_move_memw_gr, emit_move_memwu_gr, emit_move_memwx_gr, emit_move_memwux_gr, emit_move_memwi_gr},
    {"d", 8, emit_move_memd_gr, emit_move_memdu_gr, emit_move_memdx_gr, emit_move_memdux_gr, emit_move_memdi_gr},
};

TEST(MemoryStores, EveryFormAndSizeReadsBack) {
  Patterned p;
  const uint64_t value = 0x8182838485868788ull;
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (const StoreForm &f : store_forms) {
      uint64_t want = f.size == 8 ? value : value & ((uint64_t(1) << (8 * f.size)) - 1);
      auto check = [&](int64_t d, const char *what) {
        EXPECT_EQ(p.read(d, f.size), want) << what;
        EXPECT_EQ(p.base()[d + f.size], Patterned::pattern(d + f.size)) << what << ": no byte beyond";
        EXPECT_EQ(p.base()[d - 1], Patterned::pattern(d - 1)) << what << ": no byte before";
        p.restore(d, f.size);
      };
      for (int64_t d : displacements) {
        SCOPED_TRACE(::testing::Message() << "store " << f.name << " disp " << d << " cpu " << std::hex << cpu);
        Built b = build_code([&](EmitContextT *c) { f.disp(c, 4, d, 3, 8); }, blr());
        ASSERT_EQ(b.error, 0u);
        call_built(b, value, p.addr(0));
        check(d, "displacement");
        Built x = build_code([&](EmitContextT *c) { f.indexed(c, 4, 5, 3, 16); }, blr());
        call_built(x, value, p.addr(0), d);
        check(d, "indexed");
        uint64_t base_after = 0;
        Built u = build_code([&](EmitContextT *c) {
          f.update(c, 4, d, 3, 8);
          emit_move_memd_gr(c, 6, 0, 4, MEMK_FIELD);
        }, blr());
        ASSERT_EQ(u.error, 0u);
        call_built(u, value, p.addr(0), 0, reinterpret_cast<uint64_t>(&base_after));
        EXPECT_EQ(base_after, p.addr(d)) << "update: ra = ra + disp";
        check(d, "update");
        if (f.indexed_update) {
          Built ux = build_code([&](EmitContextT *c) {
            f.indexed_update(c, 4, 5, 3, 16);
            emit_move_memd_gr(c, 6, 0, 4, MEMK_FIELD);
          }, blr());
          call_built(ux, value, p.addr(0), d, reinterpret_cast<uint64_t>(&base_after));
          EXPECT_EQ(base_after, p.addr(d)) << "indexed update";
          check(d, "indexed update");
        }
      }
      for (int64_t d : absolute_offsets(p)) {
        Built a = build_code([&](EmitContextT *c) { f.absolute(c, 5, p.addr(d), 3, 8); }, blr());
        call_built(a, value);
        check(d, "absolute");
      }
      Built v = build_code([&](EmitContextT *c) { emit_move_memv_gr(c, 4, -0x12345, 3, 8, f.size); }, blr());
      call_built(v, value, p.addr(0));
      check(-0x12345, "memv");
    }
  }
}

// An update store of its own base register stores the value from before the update: the back
// chain of a frame allocated with stdu r1,-N(r1) points to the caller's frame, on rowan too.
TEST(MemoryStores, UpdateStoreOfTheBaseKeepsTheBackChain) {
  Patterned p;
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (int64_t d : {int64_t(-112), int64_t(-64), int64_t(-0x12340)}) {
      uint64_t base_after = 0;
      Built b = build_code([&](EmitContextT *c) {
        emit_move_memdu_gr(c, 4, d, 4, 2);
        emit_move_memd_gr(c, 6, 0, 4, MEMK_FIELD);
      }, blr());
      ASSERT_EQ(b.error, 0u);
      call_built(b, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(&base_after));
      EXPECT_EQ(base_after, p.addr(d));
      EXPECT_EQ(p.read(d, 8), p.addr(0)) << "back chain, cpu " << std::hex << cpu << " disp " << d;
      p.restore(d, 8);
      Built w = build_code([&](EmitContextT *c) { emit_move_memwu_gr(c, 4, d, 4, 2); }, blr());
      call_built(w, 0, p.addr(0));
      EXPECT_EQ(p.read(d, 4), static_cast<uint32_t>(p.addr(0)));
      p.restore(d, 4);
    }
  }
}

TEST(MemoryStores, ReserveAndStoreConditional) {
  Patterned p;
  const uint64_t value = 0x1122334455667788ull;
  Built w = build_code([](EmitContextT *c) {
    emit_move_gr_memwrx(c, 6, 4, 5, 8);
    emit_move_memwrx_gr(c, 4, 5, 3, 8);
    emit_mfcr(c, 3);
  }, blr());
  Built d = build_code([](EmitContextT *c) {
    emit_move_gr_memdrx(c, 6, 4, 5, 8);
    emit_move_memdrx_gr(c, 4, 5, 3, 8);
    emit_mfcr(c, 3);
  }, blr());
  EXPECT_EQ(call_built(w, value, p.addr(0), 16) & 0x20000000u, 0x20000000u) << "stwcx. succeeded";
  EXPECT_EQ(p.read(16, 4), value & 0xffffffffu);
  EXPECT_EQ(call_built(d, value, p.addr(0), 24) & 0x20000000u, 0x20000000u) << "stdcx. succeeded";
  EXPECT_EQ(p.read(24, 8), value);
}

// ---------------------------------------------------------------------------------------------

uint64_t bits_of(double d) { uint64_t b; std::memcpy(&b, &d, 8); return b; }
uint32_t bits_of(float f) { uint32_t b; std::memcpy(&b, &f, 4); return b; }
float float_of(uint32_t b) { float f; std::memcpy(&f, &b, 4); return f; }

void put_be(uint8_t *at, uint64_t v, int size) {
  for (int i = size - 1; i >= 0; i--, v >>= 8) at[i] = static_cast<uint8_t>(v);
}

const float float_values[] = {0.0f, -0.0f, 1.0f, -1.5f, 3.14159274f, 1e-40f, -1e38f,
                              __builtin_inff(), -__builtin_inff(), 1.17549435e-38f};
const double double_values[] = {0.0, -0.0, 1.0, -2.5, 3.141592653589793, 1e-310, 1e308,
                                __builtin_inf(), 4.9e-324};

using FLoadD = void (*)(EmitContextT *, int, int, int64_t, uint32_t);
using FLoadX = void (*)(EmitContextT *, int, int, int, uint32_t);
using FLoadI = void (*)(EmitContextT *, int, int, uint64_t, uint32_t);
using FStoreD = void (*)(EmitContextT *, int, int64_t, int, uint32_t);
using FStoreX = void (*)(EmitContextT *, int, int, int, uint32_t);
using FStoreI = void (*)(EmitContextT *, int, uint64_t, int, uint32_t);

// FP loads: the loaded register is stored with stfd to r6 and compared with the C++ widening.
TEST(FloatMemory, LoadsWidenLikeCpp) {
  Patterned p;
  struct Form {
    bool single;
    FLoadD disp, update;
    FLoadX indexed;
    FLoadI absolute;
  } forms[] = {{true, emit_move_fr4_mem, emit_move_fr4_memu, emit_move_fr4_memx, emit_move_fr4_memi},
               {false, emit_move_fr8_mem, emit_move_fr8_memu, emit_move_fr8_memx, emit_move_fr8_memi}};
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (const Form &f : forms) {
      for (int64_t d : displacements) {
        Built b = build_code([&](EmitContextT *c) { f.disp(c, 1, 4, d, 8); emit_move_mem_fr8(c, 6, 0, 1, MEMK_FIELD); }, blr());
        Built x = build_code([&](EmitContextT *c) { f.indexed(c, 2, 4, 5, 16); emit_move_mem_fr8(c, 6, 0, 2, MEMK_FIELD); }, blr());
        Built u = build_code([&](EmitContextT *c) {
          f.update(c, 3, 4, d, 8);
          emit_move_mem_fr8(c, 6, 0, 3, MEMK_FIELD);
          emit_move_memd_gr(c, 6, 8, 4, MEMK_FIELD);
        }, blr());
        Built a = build_code([&](EmitContextT *c) { f.absolute(c, 4, 5, p.addr(d), 8); emit_move_mem_fr8(c, 6, 0, 4, MEMK_FIELD); }, blr());
        ASSERT_EQ(b.error | x.error | u.error | a.error, 0u);
        size_t n = f.single ? std::size(float_values) : std::size(double_values);
        for (size_t i = 0; i < n; i++) {
          uint64_t want;
          if (f.single) {
            put_be(p.base() + d, bits_of(float_values[i]), 4);
            want = bits_of(static_cast<double>(float_values[i]));
          } else {
            put_be(p.base() + d, bits_of(double_values[i]), 8);
            want = bits_of(double_values[i]);
          }
          SCOPED_TRACE(::testing::Message() << (f.single ? "lfs" : "lfd") << " disp " << d << " value " << i);
          uint64_t out[2] = {};
          call_built(b, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(out));
          EXPECT_EQ(out[0], want);
          call_built(x, 0, p.addr(0), d, reinterpret_cast<uint64_t>(out));
          EXPECT_EQ(out[0], want) << "indexed";
          call_built(u, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(out));
          EXPECT_EQ(out[0], want) << "update";
          EXPECT_EQ(out[1], p.addr(d)) << "update: ra = ra + disp";
          call_built(a, 0, 0, 0, reinterpret_cast<uint64_t>(out));
          EXPECT_EQ(out[0], want) << "absolute";
        }
        p.restore(d, 8);
      }
    }
  }
}

// FP stores: a double is loaded with lfd from r6, stored with the form under test and read back;
// singles are stored from values that are floats, so stfs gives the C++ narrowing.
TEST(FloatMemory, StoresNarrowLikeCpp) {
  Patterned p;
  struct Form {
    bool single;
    FStoreD disp, update;
    FStoreX indexed;
    FStoreI absolute;
  } forms[] = {{true, emit_move_mem_fr4, emit_move_memu_fr4, emit_move_memx_fr4, emit_move_memi_fr4},
               {false, emit_move_mem_fr8, emit_move_memu_fr8, emit_move_memx_fr8, emit_move_memi_fr8}};
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (const Form &f : forms) {
      for (int64_t d : displacements) {
        Built b = build_code([&](EmitContextT *c) { emit_move_fr8_mem(c, 1, 6, 0, MEMK_FIELD); f.disp(c, 4, d, 1, 8); }, blr());
        Built x = build_code([&](EmitContextT *c) { emit_move_fr8_mem(c, 2, 6, 0, MEMK_FIELD); f.indexed(c, 4, 5, 2, 16); }, blr());
        Built u = build_code([&](EmitContextT *c) {
          emit_move_fr8_mem(c, 3, 6, 0, MEMK_FIELD);
          f.update(c, 4, d, 3, 8);
          emit_move_memd_gr(c, 6, 8, 4, MEMK_FIELD);
        }, blr());
        Built a = build_code([&](EmitContextT *c) { emit_move_fr8_mem(c, 4, 6, 0, MEMK_FIELD); f.absolute(c, 5, p.addr(d), 4, 8); }, blr());
        ASSERT_EQ(b.error | x.error | u.error | a.error, 0u);
        size_t n = f.single ? std::size(float_values) : std::size(double_values);
        int size = f.single ? 4 : 8;
        for (size_t i = 0; i < n; i++) {
          double in = f.single ? static_cast<double>(float_values[i]) : double_values[i];
          uint64_t want = f.single ? bits_of(static_cast<float>(in)) : bits_of(in);
          SCOPED_TRACE(::testing::Message() << (f.single ? "stfs" : "stfd") << " disp " << d << " value " << i);
          uint64_t io[2] = {bits_of(in), 0};
          call_built(b, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(io));
          EXPECT_EQ(p.read(d, size), want);
          p.restore(d, size);
          call_built(x, 0, p.addr(0), d, reinterpret_cast<uint64_t>(io));
          EXPECT_EQ(p.read(d, size), want) << "indexed";
          p.restore(d, size);
          call_built(u, 0, p.addr(0), 0, reinterpret_cast<uint64_t>(io));
          EXPECT_EQ(p.read(d, size), want) << "update";
          EXPECT_EQ(io[1], p.addr(d)) << "update: ra = ra + disp";
          p.restore(d, size);
          call_built(a, 0, 0, 0, reinterpret_cast<uint64_t>(io));
          EXPECT_EQ(p.read(d, size), want) << "absolute";
          p.restore(d, size);
        }
      }
    }
  }
  EXPECT_EQ(float_of(bits_of(1.5f)), 1.5f);
}

TEST(FloatMemory, RegisterMoveCopiesAllBits) {
  uint64_t io[2] = {0x7ff8000000000123ull, 0};
  Built b = build_code([](EmitContextT *c) {
    emit_move_fr8_mem(c, 7, 6, 0, MEMK_FIELD);
    emit_move_fr_fr(c, 8, 7);
    emit_move_mem_fr8(c, 6, 8, 8, MEMK_FIELD);
  }, blr());
  call_built(b, 0, 0, 0, reinterpret_cast<uint64_t>(io));
  EXPECT_EQ(io[1], io[0]);
  EXPECT_EQ(emit_words([](EmitContextT *c) { emit_move_fr_fr(c, 5, 5); }).nwords, 0u);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// r0 is the encoders' scratch and reads as zero as a base. Over every memory form, register
// choice (r0 included), displacement and processor type, the encoders either refuse (error word)
// or emit words in which no D/DS access and no large-displacement fallback is based on r0, and no
// store stores r0 after the sequence itself has overwritten it.

namespace {

struct Decoded {
  bool memory = false, store = false, indexed = false, fp = false;  // fp: RS/RT is an FPR
  int ra = 0, rs = 0, rb = 0;
  bool writes_r0 = false;
};

Decoded decode(uint32_t w) {
  Decoded d;
  uint32_t op = w >> 26, xo = (w >> 1) & 0x3ff;
  d.rs = (w >> 21) & 31;
  d.ra = (w >> 16) & 31;
  d.rb = (w >> 11) & 31;
  if ((op >= 32 && op <= 55) || op == 58 || op == 62) {
    d.memory = true;
    d.store = op == 62 || (op >= 36 && op <= 39) || op == 44 || op == 45 || (op >= 52 && op <= 55);
    d.fp = op >= 48 && op <= 55;
  } else if (op == 31) {
    static const uint32_t loads[] = {87, 119, 279, 311, 343, 23, 55, 341, 373, 21, 53, 535, 567, 599, 631, 20, 84};
    static const uint32_t stores[] = {215, 247, 407, 439, 151, 183, 149, 181, 663, 695, 727, 759, 150, 214};
    for (uint32_t x : loads) if (xo == x) d.memory = d.indexed = true;
    for (uint32_t x : stores) if (xo == x) d.memory = d.indexed = d.store = true;
    d.fp = xo == 535 || xo == 567 || xo == 599 || xo == 631 || xo == 663 || xo == 695 || xo == 727 || xo == 759;
  }
  // Words that write r0: li/lis, ori/oris, the 64-bit rotates, ld, or (mr r0,rs) and add.
  if ((op == 14 || op == 15 || op == 58) && d.rs == 0) d.writes_r0 = true;
  if ((op == 24 || op == 25 || op == 30) && d.ra == 0) d.writes_r0 = true;
  if (op == 31 && xo == 444 && d.ra == 0) d.writes_r0 = true;
  return d;
}

// Returns an empty string when the words are safe, else what is wrong.
std::string r0_fault(const std::vector<uint32_t> &words) {
  bool r0_written = false;
  for (uint32_t w : words) {
    Decoded d = decode(w);
    if (d.memory) {
      bool fallback = d.indexed && d.rb == 0 && r0_written;
      if (!d.indexed && d.ra == 0) return "D/DS access based on r0";
      if (fallback && d.ra == 0) return "fallback based on r0";
      if (d.store && !d.fp && fallback && d.rs == 0) return "store of r0 after r0 received the displacement";
    }
    if (d.writes_r0) r0_written = true;
  }
  return "";
}

}  // namespace

TEST(MemoryR0, NoEncoderBasesOnR0OrStoresAClobberedR0) {
  Patterned p;
  const int regs[] = {0, 1, 4, 31};
  int checked = 0, refused = 0;
  for (int64_t cpu : {MAPLE, ROWAN}) {
    ProcessorType t(cpu);
    for (int ra : regs)
      for (int r : {0, 3, 31})
        for (int64_t d : displacements) {
          std::vector<EmitFn> calls;
          for (const LoadForm &f : load_forms) {
            calls.push_back([&](EmitContextT *c) { f.disp(c, r, ra, d, 8); });
            if (f.update) calls.push_back([&](EmitContextT *c) { f.update(c, r, ra, d, 8); });
            if (f.absolute) calls.push_back([&](EmitContextT *c) { f.absolute(c, r, ra, p.addr(d), 8); });
          }
          for (const StoreForm &f : store_forms) {
            calls.push_back([&](EmitContextT *c) { f.disp(c, ra, d, r, 8); });
            calls.push_back([&](EmitContextT *c) { f.update(c, ra, d, r, 8); });
            calls.push_back([&](EmitContextT *c) { f.absolute(c, ra, p.addr(d), r, 8); });
            if (f.indexed_update) calls.push_back([&](EmitContextT *c) { f.indexed_update(c, ra, 0, r, 16); });
          }
          calls.push_back([&](EmitContextT *c) { emit_move_fr8_mem(c, r, ra, d, 8); });
          calls.push_back([&](EmitContextT *c) { emit_move_fr4_memu(c, r, ra, d, 8); });
          calls.push_back([&](EmitContextT *c) { emit_move_mem_fr8(c, ra, d, r, 8); });
          calls.push_back([&](EmitContextT *c) { emit_move_memu_fr4(c, ra, d, r, 8); });
          calls.push_back([&](EmitContextT *c) { emit_move_fr8_memi(c, r, ra, p.addr(d), 8); });
          calls.push_back([&](EmitContextT *c) { emit_move_memi_fr8(c, ra, p.addr(d), r, 8); });
          for (const EmitFn &call : calls) {
            Emitted e = emit_words(call);
            if (e.error) {
              refused++;
              continue;
            }
            checked++;
            EXPECT_EQ(r0_fault(e.words), "") << "ra r" << ra << " r r" << r << " disp " << d << ": "
                                             << hex_words(e.words);
          }
        }
  }
  EXPECT_GT(checked, 1000);
  EXPECT_GT(refused, 100);
}

// Loads into r0 stay legal, the large-displacement form included.
TEST(MemoryR0, LoadsIntoR0Work) {
  Patterned p;
  for (int64_t d : {int64_t(8), int64_t(40000)}) {
    Built b = build_code([&](EmitContextT *c) { emit_move_gr_memd(c, 0, 4, d, 8); emit_move_gr_gr(c, 3, 0); }, blr());
    ASSERT_EQ(b.error, 0u);
    EXPECT_EQ(call_built(b, 0, p.addr(0)), p.read(d, 8));
  }
}
