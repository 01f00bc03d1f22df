// Calls of native functions executed under qemu: C functions of this program (same TOC) and of a
// shared library built by the tests (its own TOC, called through a descriptor with an environment
// word), in their short and long forms, with the stack pointer 16-byte aligned and off by 8. A
// recording stub in front of the library's functions keeps the r2 and r11 the callee is entered
// with. Checked: results, r1 and r2 afterwards, the callee's r2 and r11, the guard words of the
// caller's frame (kept by the forms that push a frame, written where the contract allows by the
// bare forms), no load through r2 while it holds the foreign TOC, and C library math behind every
// form at both alignments.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "exec_util.h"
#include "oracle.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/toc_access.h"
#include "vmrecords.h"

extern "C" {
uint64_t local_sum8(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
uint64_t local_math(uint64_t);
uint64_t local_stack_mod16(void);
}

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// Code under test and the near recording stubs at kNear; far recording stubs more than 4 GB away
// (at an address that needs a 64-bit constant, so that the pool would be used for it).
constexpr uint64_t kNear = 0x60000000, kFar = 0x168000000ull;
constexpr uint64_t kEnv = 0xe1e2e3e4e5e6e7e8ull;

struct Area {
  uint32_t *base = nullptr;
  size_t used = 0, words = 0;
  Area(uint64_t at, size_t bytes) : base(static_cast<uint32_t *>(map_fixed(at, bytes))), words(bytes / 4) {}
  uint32_t *next() { return base + used; }
  void take(const Built &b) { used += b.nwords + 1; }
};

Area &near_area() {
  static Area a(kNear, 1 << 20);
  return a;
}
Area &far_area() {
  static Area a(kFar, 1 << 16);
  return a;
}
// Within 32 MB of this program's code, for the short forms of the same-TOC calls.
Area &local_area() {
  static Area a = [] {
    uint64_t entry = descriptor_of(local_sum8)->entry;
    return Area((entry - 0x1800000) & ~0xfffffull, 1 << 20);
  }();
  return a;
}

struct Seen {
  uint64_t r2, r11;
} seen;

// The library's functions behind recording stubs: the fake descriptors point at the stubs, with
// the library's TOC and an environment word.
struct Foreign {
  void *lib = dlopen(FOREIGN_CALLEE_PATH, RTLD_NOW | RTLD_LOCAL);
  const FunctionDescriptorT *fn(const char *name) {
    return static_cast<const FunctionDescriptorT *>(lib ? dlsym(lib, name) : nullptr);
  }
};
Foreign &foreign() {
  static Foreign f;
  return f;
}

FunctionDescriptorT recorded(const FunctionDescriptorT *real, Area &area) {
  Built stub = build_code_at(area.next(), [&](EmitContextT *c) {
    emit_move_gr_addr(c, 12, reinterpret_cast<uint64_t>(&seen));
    emit_move_memd_gr(c, 12, 0, 2, 0);
    emit_move_memd_gr(c, 12, 8, 11, 0);
    emit_move_gr_addr(c, 12, real->entry);
    emit_jmp_gr(c, COND_ALWAYS, 0, 12);
  }, blr(), EMIT_NO_TOC_POOL);  // r2 is the library's here
  area.take(stub);
  return FunctionDescriptorT{reinterpret_cast<uint64_t>(stub.entry), real->toc, kEnv};
}

enum Seq { CGLUE, CGLUE_UPDATESP, CGLUE_ABSOLUTE, CGLUE_SAVELR, COTHER, COTHER_UPDATESP,
           COTHER_SAVELR_WGPR0, CFDSC, CGR, TRANSITION };
struct SeqInfo {
  const char *name;
  Seq seq;
  bool foreign;    // the shared library's function (else this program's)
  bool protects;   // pushes a frame: the caller's frame keeps its words
} const kSeqs[] = {
    {"CGLUE", CGLUE, false, false},
    {"CGLUE_updateSP", CGLUE_UPDATESP, false, true},
    {"CGLUE_absolute", CGLUE_ABSOLUTE, false, false},
    {"CGLUE_saveLR", CGLUE_SAVELR, false, true},
    {"COTHER", COTHER, true, false},
    {"COTHER_updateSP", COTHER_UPDATESP, true, true},
    {"COTHER_saveLR_wgpr0", COTHER_SAVELR_WGPR0, true, true},
    {"Cfdsc", CFDSC, true, true},
    {"Cgr", CGR, true, false},
    {"transition frame", TRANSITION, false, true},
};

// The call of `fd` by sequence `s` (condition for the forms that take one).
void emit_sequence(EmitContextT *c, Seq s, const FunctionDescriptorT *fd, uint32_t cond = COND_ALWAYS,
                   int crf = 0) {
  switch (s) {
    case CGLUE: return emit_call_CGLUE(c, fd);
    case CGLUE_UPDATESP: return emit_call_CGLUE_updateSP(c, fd);
    case CGLUE_ABSOLUTE: return emit_call_CGLUE_absolute(c, fd);
    case CGLUE_SAVELR: return emit_call_CGLUE_saveLR(c, fd);
    case COTHER: return emit_call_COTHER(c, cond, crf, fd);
    case COTHER_UPDATESP: return emit_call_COTHER_updateSP(c, cond, crf, fd);
    case COTHER_SAVELR_WGPR0: return emit_call_COTHER_saveLR_wgpr0(c, cond, crf, fd);
    case CFDSC: return emit_call_Cfdsc(c, reinterpret_cast<uint64_t>(fd));
    case CGR:
      emit_move_gr_addr(c, 12, reinterpret_cast<uint64_t>(fd));
      return emit_call_Cgr(c, cond, crf, 12);
    case TRANSITION:
      emit_set_jit_last_frame(c, 1);
      emit_call_CGLUE(c, fd);
      return emit_set_unjit_last_frame(c, 1);
  }
}

// The record the framed code fills.
constexpr int kGuardBytes = 168;  // guard words at 0..160(r1)
struct Out {
  uint64_t sp_before, sp_after, toc_after, result;
  uint64_t guard[kGuardBytes / 8];
};
uint64_t guard_value(int off) { return 0x6a6a000000000000ull | off; }

struct FakeEE {
  alignas(16) uint8_t bytes[sizeof(ExecEnv)] = {};
};

// Framed code: guard words, arguments 1..8 in r3-r10 (or `arg` alone), the sequence, the record.
Built build_call(Seq s, const FunctionDescriptorT *fd, int frame, Area &area, bool eight_args,
                 uint64_t arg = 0, uint32_t cond = COND_ALWAYS) {
  Built b = build_framed([&](EmitContextT *c) {
    emit_move_memd_gr(c, 31, offsetof(Out, sp_before), 1, 0);
    for (int off = 0; off < kGuardBytes; off += 8) {
      emit_move_gr_i8(c, 0, static_cast<int64_t>(guard_value(off)));
      emit_move_memd_gr(c, 1, off, 0, 0);
    }
    if (cond != COND_ALWAYS) emit_cmp_gr8_gr8(c, 7, 3, 4);
    if (eight_args) {
      for (int i = 0; i < 8; i++) emit_move_gr_i2(c, 3 + i, i + 1);
    } else {
      emit_move_gr_i8(c, 3, static_cast<int64_t>(arg));
    }
    emit_sequence(c, s, fd, cond, 7);
    emit_move_memd_gr(c, 31, offsetof(Out, sp_after), 1, 0);
    emit_move_memd_gr(c, 31, offsetof(Out, toc_after), 2, 0);
    emit_move_memd_gr(c, 31, offsetof(Out, result), 3, 0);
    for (int off = 0; off < kGuardBytes; off += 8) {
      emit_move_gr_memd(c, 0, 1, off, 0);
      emit_move_memd_gr(c, 31, offsetof(Out, guard) + off, 0, 0);
    }
  }, frame, blr(), 0, area.next());
  area.take(b);
  return b;
}

Out run(const Built &b, uint64_t a0 = 0, uint64_t a1 = 0) {
  static FakeEE ee;
  Out out{};
  seen = {};
  call_built(b, a0, a1, 0, 0, reinterpret_cast<uint64_t>(&ee), reinterpret_cast<uint64_t>(&out));
  return out;
}

// No word between the save of r2 and its reload reads memory through r2, apart from the load of
// the foreign TOC into r2 itself.
void expect_no_load_through_r2(const Built &b) {
  std::vector<uint32_t> w = built_words(b);
  uint32_t save = oracle_words(oracle, oracle_count, "std 2,40(1)").at(0);
  uint32_t reload = oracle_words(oracle, oracle_count, "ld 2,40(1)").at(0);
  size_t i = 0;
  while (i < w.size() && w[i] != save) i++;
  ASSERT_LT(i, w.size());
  size_t j = i + 1;
  for (; j < w.size() && w[j] != reload; j++) {
    uint32_t op = w[j] >> 26, rt = (w[j] >> 21) & 31, ra = (w[j] >> 16) & 31;
    bool memory = (op >= 32 && op <= 55) || op == 58 || op == 62;
    if (memory && ra == 2 && rt != 2) ADD_FAILURE() << "word " << j << " reads through r2: " << std::hex << w[j];
  }
  EXPECT_LT(j, w.size());
}

void check_guards(const Out &o, const SeqInfo &k) {
  std::set<int> allowed = {8, 16, 40};
  for (int off = 48; off < 112; off += 8) allowed.insert(off);
  if (k.seq == CGR) allowed.insert(24);
  for (int off = 0; off < kGuardBytes; off += 8) {
    bool same = o.guard[off / 8] == guard_value(off);
    EXPECT_TRUE(same || (!k.protects && allowed.count(off))) << "guard word at " << off;
  }
  if (!k.protects) {
    // The eight arguments, their addresses taken, went to the parameter save area.
    for (int i = 0; i < 8; i++) EXPECT_EQ(o.guard[6 + i], uint64_t(i + 1)) << "parameter word " << i;
    if (k.foreign) {
      EXPECT_EQ(o.guard[5], __returnToc()) << "TOC save slot";
    }
  }
}

TEST(NativeCalls, ResultsRegistersAndFramesInShortAndLongForms) {
  ASSERT_EQ(toc_pool_initialize(), 0);
  ASSERT_NE(foreign().lib, nullptr) << dlerror();
  ASSERT_NE(near_area().base, nullptr);
  ASSERT_NE(far_area().base, nullptr);
  ASSERT_NE(local_area().base, nullptr);
  const FunctionDescriptorT *lib_sum8 = foreign().fn("foreign_sum8");
  ASSERT_NE(lib_sum8, nullptr);
  for (const SeqInfo &k : kSeqs) {
    for (bool far : {false, true}) {
      SCOPED_TRACE(::testing::Message() << k.name << (far ? " long" : " short"));
      FunctionDescriptorT fd;
      Area *code;
      if (k.foreign) {
        fd = recorded(lib_sum8, far ? far_area() : near_area());
        code = &near_area();
      } else {
        fd = *descriptor_of(local_sum8);
        code = far ? &near_area() : &local_area();
      }
      Built b = build_call(k.seq, &fd, 256, *code, true);
      ASSERT_EQ(b.error, 0u);
      bool through_ctr = false;
      for (uint32_t w : built_words(b)) through_ctr |= (w & 0xfc0007ffu) == 0x4c000421u;
      bool always_ctr = k.seq == CGLUE_ABSOLUTE || k.seq == CFDSC || k.seq == CGR;
      EXPECT_EQ(through_ctr, far || always_ctr);
      if (k.foreign) expect_no_load_through_r2(b);
      Out o = run(b);
      EXPECT_EQ(o.result, 204u);
      EXPECT_EQ(o.sp_after, o.sp_before);
      EXPECT_EQ(o.toc_after, __returnToc());
      if (k.foreign) {
        EXPECT_EQ(seen.r2, lib_sum8->toc);
        EXPECT_EQ(seen.r11, kEnv);
      }
      check_guards(o, k);
    }
  }
}

// The conditional forms of the calls into the library: bcl within 32 KB, bcctrl beyond.
TEST(NativeCalls, ConditionalCallsTakenAndNotTaken) {
  ASSERT_NE(foreign().lib, nullptr) << dlerror();
  const FunctionDescriptorT *lib_sum8 = foreign().fn("foreign_sum8");
  for (Seq s : {COTHER, COTHER_UPDATESP, CGR}) {
    for (bool far : {false, true}) {
      SCOPED_TRACE(::testing::Message() << s << (far ? " long" : " short"));
      FunctionDescriptorT fd = recorded(lib_sum8, far ? far_area() : near_area());
      Built b = build_call(s, &fd, 256, near_area(), true, 0, COND_EQ | COND_HINT_TAKEN);
      ASSERT_EQ(b.error, 0u);
      Out taken = run(b, 5, 5);
      EXPECT_EQ(taken.result, 204u);
      EXPECT_EQ(seen.r2, lib_sum8->toc);
      EXPECT_EQ(seen.r11, kEnv);
      EXPECT_EQ(taken.toc_after, __returnToc());
      Out not_taken = run(b, 5, 6);
      EXPECT_EQ(not_taken.result, 1u) << "r3 keeps the first argument";
      EXPECT_EQ(seen.r2, 0u) << "the callee did not run";
      EXPECT_EQ(not_taken.toc_after, __returnToc());
      EXPECT_EQ(not_taken.sp_after, not_taken.sp_before);
    }
  }
}

// The saveLR forms keep the caller's LR: the code returns by it, without a frame of its own.
TEST(NativeCalls, SaveLRFormsKeepTheLinkRegister) {
  ASSERT_NE(foreign().lib, nullptr) << dlerror();
  FunctionDescriptorT other = recorded(foreign().fn("foreign_sum8"), far_area());
  for (bool foreign_fn : {false, true}) {
    Built b = build_code_at(near_area().next(), [&](EmitContextT *c) {
      for (int i = 0; i < 8; i++) emit_move_gr_i2(c, 3 + i, i + 1);
      if (foreign_fn) emit_call_COTHER_saveLR_wgpr0(c, COND_ALWAYS, 0, &other);
      else emit_call_CGLUE_saveLR(c, descriptor_of(local_sum8));
    }, blr());
    near_area().take(b);
    EXPECT_EQ(call_built(b), 204u);
  }
}

// Behind every form the C library's math gives the same bits with r1 aligned to 16 and off by 8
// (the 120-byte and 152-byte frames change the alignment; the callee does not rely on it).
TEST(NativeCalls, MathBehindEveryFormAtBothAlignments) {
  ASSERT_NE(foreign().lib, nullptr) << dlerror();
  const FunctionDescriptorT *lib_math = foreign().fn("foreign_math");
  const FunctionDescriptorT *lib_mod16 = foreign().fn("foreign_stack_mod16");
  ASSERT_TRUE(lib_math && lib_mod16);
  for (const SeqInfo &k : kSeqs) {
    SCOPED_TRACE(k.name);
    FunctionDescriptorT math = k.foreign ? recorded(lib_math, near_area()) : *descriptor_of(local_math);
    FunctionDescriptorT mod16 = k.foreign ? recorded(lib_mod16, near_area()) : *descriptor_of(local_stack_mod16);
    uint64_t mods[2];
    for (int frame : {256, 264}) {
      mods[frame == 264] = run(build_call(k.seq, &mod16, frame, near_area(), false)).result;
      for (uint64_t sel : {0, 1, 3, 11}) {
        uint64_t want = local_math(sel);
        EXPECT_EQ(run(build_call(k.seq, &math, frame, near_area(), false, sel)).result, want)
            << "frame " << frame << " sel " << sel;
      }
    }
    EXPECT_NE(mods[0], mods[1]) << "both alignments reach the callee";
  }
}

}  // namespace
