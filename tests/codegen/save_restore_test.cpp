// Saves and restores of callee-saved registers over the shared save-set table: the words against
// the assembler (slots by the save-area rule, written out independently here), with and without
// the return-address reload, in the displacement and the r0 forms; and executed: sentinels come
// back exactly, and only the registers of the masks touch their slots.
#include <gtest/gtest.h>

#include <string>

#include "codegen/frame.h"
#include "emit_util.h"
#include "exec_util.h"
#include "oracle.h"
#include "ppc/encoders.h"
#include "support/save_area_cases.h"

namespace {

uint32_t blr() { return oracle_words(oracle, oracle_count, "blr").at(0); }

// The save-area rule: fk at save_off + 8(k - f_low) for every k from f_low, then one slot per GPR
// of the save set in ascending order.
struct Layout {
  uint32_t gprs, fprs;
  int64_t save_off;
  int f_low() const { return fprs ? __builtin_ctz(fprs) : 32; }
  int64_t fpr(int k) const { return k >= f_low() ? save_off + 8 * (k - f_low()) : -1; }
  int64_t gpr(int k) const {
    if (!(gprs >> k & 1)) return -1;
    return save_off + 8 * ((32 - f_low()) + __builtin_popcount(gprs & ((1u << k) - 1)));
  }
  int slots() const { return (32 - f_low()) + __builtin_popcount(gprs); }
};

std::string access(const char *op, int k, int64_t off) {
  if (off + 0x8000 <= 0xffff)
    return std::string(op) + " " + std::to_string(k) + "," + std::to_string(off) + "(1)|";
  return "lis 0,0|ori 0,0," + std::to_string(off) + "|" + op + "x " + std::to_string(k) + ",1,0|";
}

// Every other register of a set, starting with its lowest (`first`), or the rest.
uint32_t alternate(uint32_t set, bool first) {
  uint32_t out = 0;
  bool take = first;
  for (int k = 0; k < 32; k++) {
    if (!(set >> k & 1)) continue;
    if (take) out |= 1u << k;
    take = !take;
  }
  return out;
}

std::string expected_words(const Layout &l, const SaveRestoreMasks &m, uint32_t frame_size) {
  std::string s;
  for (int k = 14; k < 32; k++)
    if (m.fpr_save >> k & 1) s += access("stfd", k, l.fpr(k));
  for (int k = 18; k < 32; k++)
    if (m.gpr_save >> k & 1) s += access("std", k, l.gpr(k));
  std::vector<std::pair<const char *, int>> restores;
  for (int k = 14; k < 32; k++)
    if (m.fpr_restore >> k & 1) restores.push_back({"lfd", k});
  for (int k = 18; k < 32; k++)
    if (m.gpr_restore >> k & 1) restores.push_back({"ld", -k});
  bool lr = m.reload_lr != 0;
  if (lr) {
    s += frame_size == 400 ? "ld 0,384(1)|" : "lis 0,0|ori 0,0,40384|ldx 0,1,0|";
    int64_t first = restores.empty() ? 0
                    : restores[0].second > 0 ? l.fpr(restores[0].second) : l.gpr(-restores[0].second);
    if (!restores.empty() && first + 0x8000 > 0xffff) {
      s += "mtlr 0|";
      lr = false;
    }
  }
  for (auto &r : restores) {
    int k = r.second > 0 ? r.second : -r.second;
    s += access(r.first, k, r.second > 0 ? l.fpr(k) : l.gpr(k));
    if (lr) {
      s += "mtlr 0|";
      lr = false;
    }
  }
  if (lr) s += "mtlr 0|";
  return s;
}

TEST(SaveRestoreWords, EverySaveSetBothFormsWithAndWithoutTheReturnAddress) {
  for (const SaveAreaCase &row : kSaveAreaCases) {
    for (uint32_t save_off : {48u, 40000u}) {
      for (int partial : {0, 1}) {
        for (uint32_t lr : {0u, 1u}) {
          SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(save_off) +
                       (partial ? " partial" : "") + (lr ? " with LR" : ""));
          Layout l{row.gpr_save, row.fpr_save, int64_t(save_off)};
          SaveRestoreMasks m{row.gpr_save, row.gpr_save, row.fpr_save, row.fpr_save, lr};
          if (partial)
            m = {alternate(row.gpr_save, true), alternate(row.gpr_save, false), alternate(row.fpr_save, false),
                 alternate(row.fpr_save, true), lr};
          uint32_t frame = save_off == 48 ? 400 : 40400;
          auto emit = [&](EmitContextT *c) {
            c->gpr_save = row.gpr_save;
            c->fpr_save = row.fpr_save;
            c->save_off = save_off;
            c->frame_size = frame;
            emit_save_rstr_regs(c, &m);
          };
          static uint32_t big[1024];
          Emitted e = emit_words_at(big, 1024, emit);
          EXPECT_EQ(hex_words(e.words),
                    hex_words(oracle_words(oracle, oracle_count, expected_words(l, m, frame))));
          EXPECT_EQ(size_words(emit).nwords, e.nwords);
          EXPECT_EQ(e.error, 0u);
        }
      }
    }
  }
}

TEST(SaveRestoreWords, SlotsFollowTheSaveAreaRule) {
  for (const SaveAreaCase &row : kSaveAreaCases) {
    SCOPED_TRACE(row.name);
    EmitContextT c{};
    c.gpr_save = row.gpr_save | 0x1fff;  // registers outside r18-r31 and f14-f31 take no slot
    c.fpr_save = row.fpr_save | 0x3fff;
    c.save_off = 64;
    Layout l{row.gpr_save, row.fpr_save, 64};
    for (int k = 0; k < 32; k++) {
      EXPECT_EQ(save_slot_fpr(&c, k), k < 14 ? -1 : l.fpr(k)) << "f" << k;
      EXPECT_EQ(save_slot_gpr(&c, k), k < 18 ? -1 : l.gpr(k)) << "r" << k;
    }
  }
  // f20..f31: twelve FPR slots, the GPR slots after the twelfth.
  EmitContextT c{};
  c.fpr_save = (1u << 20) | (1u << 31);
  c.gpr_save = 1u << 18;
  EXPECT_EQ(save_slot_fpr(&c, 25), 40);
  EXPECT_EQ(save_slot_gpr(&c, 18), 96);
}

// The prologue's saves and the epilogue's reloads use the same slots, word for word.
TEST(SaveRestoreWords, TheSameWordsAsThePrologueAndTheEpilogue) {
  for (const SaveAreaCase &row : kSaveAreaCases) {
    for (uint32_t save_off : {48u, 40000u}) {
      SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(save_off));
      auto setup = [&](EmitContextT *c) {
        c->gpr_save = row.gpr_save;
        c->fpr_save = row.fpr_save;
        c->save_off = save_off;
        c->nsave_gpr = static_cast<uint8_t>(save_case_ngpr(row));
        c->nsave_fpr = static_cast<uint8_t>(save_case_nfpr(row));
      };
      static uint32_t a[1024], b[1024];
      SaveRestoreMasks saves{row.gpr_save, 0, row.fpr_save, 0, 0};
      SaveRestoreMasks restores{0, row.gpr_save, 0, row.fpr_save, 0};
      Emitted mine = emit_words_at(a, 1024, [&](EmitContextT *c) { setup(c); emit_save_rstr_regs(c, &saves); });
      Emitted prologue = emit_words_at(b, 1024, [&](EmitContextT *c) { setup(c); emit_save_killed(c, row.gpr_save, row.fpr_save); });
      EXPECT_EQ(hex_words(mine.words), hex_words(prologue.words));
      mine = emit_words_at(a, 1024, [&](EmitContextT *c) { setup(c); emit_save_rstr_regs(c, &restores); });
      Emitted epilogue = emit_words_at(b, 1024, [&](EmitContextT *c) { setup(c); emit_restore_killed(c, row.gpr_save, row.fpr_save); });
      EXPECT_EQ(hex_words(mine.words), hex_words(epilogue.words));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Executed.

// Words of the test's data block, addressed through r3.
enum : int {
  kSentinelG = 0,    // r18..r31
  kSentinelF = 14,   // f14..f31
  kZero = 32,
  kPattern = 33,
  kArea = 34,        // the 32 slots of the save area after the saves
  kAfterG = 66,      // r18..r31 after the restores
  kAfterF = 80,      // f14..f31
  kLR = 98,
  kR15 = 99,
  kCallerG = 100,    // the C caller's r18..r31 and f14..f31, kept across the body
  kCallerF = 114,
  kWords = 132,
};

void at(EmitContextT *c, bool store, bool fpr, int k, int word) {
  int64_t d = 8 * word;
  if (fpr) store ? emit_move_mem_fr8(c, 3, d, k, 0) : emit_move_fr8_mem(c, k, 3, d, 0);
  else store ? emit_move_memd_gr(c, 3, d, k, 0) : emit_move_gr_memd(c, k, 3, d, 0);
}

Built save_restore_code(const SaveAreaCase &row, uint32_t save_off, int frame,
                        const SaveRestoreMasks &saves, const SaveRestoreMasks &restores) {
  return build_framed([=](EmitContextT *c) {
    c->gpr_save = row.gpr_save;
    c->fpr_save = row.fpr_save;
    c->save_off = save_off;
    c->frame_size = static_cast<uint32_t>(frame);
    for (int k = 18; k < 32; k++) at(c, true, false, k, kCallerG + k - 18);
    for (int k = 14; k < 32; k++) at(c, true, true, k, kCallerF + k - 14);
    at(c, false, false, 6, kPattern);
    for (int i = 0; i < 32; i++) emit_move_memd_gr(c, 1, save_off + 8 * i, 6, 0);
    for (int k = 18; k < 32; k++) at(c, false, false, k, kSentinelG + k - 18);
    for (int k = 14; k < 32; k++) at(c, false, true, k, kSentinelF + k - 14);
    emit_save_rstr_regs(c, &saves);
    for (int i = 0; i < 32; i++) {
      emit_move_gr_memd(c, 7, 1, save_off + 8 * i, 0);
      at(c, true, false, 7, kArea + i);
    }
    for (int k = 18; k < 32; k++) emit_move_gr_i2(c, k, 0);
    for (int k = 14; k < 32; k++) at(c, false, true, k, kZero);
    emit_save_rstr_regs(c, &restores);
    emit_move_gr_LR(c, 7);
    at(c, true, false, 7, kLR);
    at(c, true, false, 15, kR15);
    for (int k = 18; k < 32; k++) at(c, true, false, k, kAfterG + k - 18);
    for (int k = 14; k < 32; k++) at(c, true, true, k, kAfterF + k - 14);
    for (int k = 18; k < 32; k++) at(c, false, false, k, kCallerG + k - 18);
    for (int k = 14; k < 32; k++) at(c, false, true, k, kCallerF + k - 14);
  }, frame, blr());
}

TEST(SaveRestoreExecution, SentinelsComeBackAndOnlyMaskedRegistersTouchTheirSlots) {
  for (const SaveAreaCase &row : kSaveAreaCases) {
    for (uint32_t save_off : {48u, 40000u}) {
      for (int partial : {0, 1}) {
        SCOPED_TRACE(std::string(row.name) + " at " + std::to_string(save_off) + (partial ? " partial" : ""));
        Layout l{row.gpr_save, row.fpr_save, int64_t(save_off)};
        SaveRestoreMasks saves{row.gpr_save, 0, row.fpr_save, 0, 0};
        SaveRestoreMasks restores{0, row.gpr_save, 0, row.fpr_save, 1};
        if (partial) {
          saves = {alternate(row.gpr_save, true), 0, alternate(row.fpr_save, false), 0, 0};
          restores = {0, alternate(row.gpr_save, true), 0, alternate(row.fpr_save, false), 1};
        }
        int frame = static_cast<int>(save_off) + 8 * 32 + 48;
        frame = (frame + 15) & ~15;
        Built b = save_restore_code(row, save_off, frame, saves, restores);
        ASSERT_EQ(b.error, 0u);
        uint64_t w[kWords] = {};
        for (int i = 0; i < 14; i++) w[kSentinelG + i] = 0x5e00000000000000ull + (uint64_t(18 + i) << 8);
        for (int i = 0; i < 18; i++) w[kSentinelF + i] = 0x4000000000000000ull + (uint64_t(14 + i) << 32);
        w[kPattern] = 0xa5a5a5a5a5a5a5a5ull;
        call_built(b, reinterpret_cast<uint64_t>(w));
        // The save area: each saved register in its slot, every other slot untouched.
        for (int i = 0; i < 32; i++) {
          uint64_t want = w[kPattern];
          for (int k = 14; k < 32; k++)
            if ((saves.fpr_save >> k & 1) && l.fpr(k) == int64_t(save_off) + 8 * i) want = w[kSentinelF + k - 14];
          for (int k = 18; k < 32; k++)
            if ((saves.gpr_save >> k & 1) && l.gpr(k) == int64_t(save_off) + 8 * i) want = w[kSentinelG + k - 18];
          EXPECT_EQ(w[kArea + i], want) << "slot " << i;
        }
        // After the restores: each restored register holds its sentinel, the others are clobbered.
        for (int k = 18; k < 32; k++)
          EXPECT_EQ(w[kAfterG + k - 18], (restores.gpr_restore >> k & 1) ? w[kSentinelG + k - 18] : 0) << "r" << k;
        for (int k = 14; k < 32; k++)
          EXPECT_EQ(w[kAfterF + k - 14], (restores.fpr_restore >> k & 1) ? w[kSentinelF + k - 14] : 0) << "f" << k;
        // The return address comes from frame size - 16, which the framed code fills with r15.
        EXPECT_EQ(w[kLR], w[kR15]);
      }
    }
  }
}

}  // namespace
