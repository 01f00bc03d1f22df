// Decoding the interpreter's profile-trace area over synthetic areas.
#include <gtest/gtest.h>

#include "bytecode_method.h"
#include "frontend/mmi_trace.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TraceUnit {
  uint32_t saved_u, saved_h;
  TraceUnit(uint32_t u, uint32_t h)
      : saved_u(vamo_mmiProfileTraceRegistryUnit), saved_h(vamo_mmiProfileTraceHistoryLength) {
    vamo_mmiProfileTraceRegistryUnit = u;
    vamo_mmiProfileTraceHistoryLength = h;
  }
  ~TraceUnit() {
    vamo_mmiProfileTraceRegistryUnit = saved_u;
    vamo_mmiProfileTraceHistoryLength = saved_h;
  }
};

MethodBlock *method(const Bytes &code) {
  static ClassBlock *cb = bct::new_class("Trace");
  return bct::new_method(cb, "m", "()V", ACC_STATIC, code);
}

// Writes the field of code word k the way the host lays it out.
void set_field(MethodBlock *mb, uint64_t k, uint32_t value) {
  uint32_t u = vamo_mmiProfileTraceRegistryUnit, w = 1u << u;
  uint8_t *byte = mb->code - ((k << u) + 8) / 8;
  uint32_t shift = uint32_t(k % (8 / w)) * w;
  uint32_t mask = ((1u << w) - 1) << shift;
  *byte = uint8_t((*byte & ~mask) | ((value << shift) & mask));
}

TEST(MmiTrace, PublishedUnitAndHistoryFitTheDecoders) {
  static_assert(PROFILE_TRACE_REGISTRY_UNIT <= 3);
  static_assert(PROFILE_TRACE_HISTORY_LENGTH >= 1 &&
                PROFILE_TRACE_HISTORY_LENGTH <= (1u << PROFILE_TRACE_REGISTRY_UNIT));
}

// Word k's field: the byte ((k << u) + 8) / 8 before the code, at bit (k mod (8 / w)) * w.
TEST(MmiTrace, FieldPlacementForEveryUnit) {
  struct Row { uint32_t u; uint64_t k; int byte; int shift; } rows[] = {
      {0, 0, -1, 0}, {0, 1, -1, 1}, {0, 2, -1, 2}, {0, 7, -1, 7}, {0, 8, -2, 0},
      {1, 0, -1, 0}, {1, 1, -1, 2}, {1, 2, -1, 4}, {1, 4, -2, 0},
      {2, 0, -1, 0}, {2, 1, -1, 4}, {2, 2, -2, 0}, {2, 3, -2, 4},
      {3, 0, -1, 0}, {3, 1, -2, 0}, {3, 2, -3, 0},
  };
  for (auto &r : rows) {
    TraceUnit t(r.u, 1);
    MethodBlock *mb = method(Bytes(64, opc_nop));
    uint32_t w = 1u << r.u, ones = (1u << w) - 1;
    mb->code[r.byte] = uint8_t(ones << r.shift);
    for (uint64_t k = 0; k < 16; k++) {
      uint32_t f = mmi_trace_field(mb, mb->code + 4 * k + 3);
      EXPECT_EQ(f, k == r.k ? ones : 0u) << "u " << r.u << " k " << k << " row k " << r.k;
    }
  }
}

TEST(MmiTrace, BranchHistories) {
  struct Row {
    uint32_t u, h, field;
    int set_nq, clear_nq, set_q, clear_q;
  } rows[] = {
      {2, 4, 0x0, 0, 0, 0, 4},  // never executed
      {2, 4, 0x8, 0, 0, 1, 3},  // the start marker alone (at bit H - 1): no outcome yet
      {2, 4, 0x4, 0, 1, 1, 3},  // marker at bit 2 below one not-taken outcome
      {2, 4, 0xb, 2, 1, 3, 1},  // marker at bit 0, then taken, not taken, taken from bit 3 down
      {2, 4, 0x1, 0, 3, 1, 3},  // marker at bit 0: three not-taken outcomes above it
      {3, 8, 0xf1, 4, 3, 5, 3},
      {3, 4, 0xf2, 0, 2, 1, 3},  // only bits below H count
      {1, 2, 0x2, 0, 0, 1, 1},
  };
  for (auto &r : rows) {
    TraceUnit t(r.u, r.h);
    MethodBlock *mb = method({opc_nop, opc_nop, opc_nop, opc_nop, opc_iconst_0, opc_ifeq, 0, 3,
                              opc_return});
    set_field(mb, 1, r.field);
    int32_t s = -1, c = -1;
    decodeMmiTrace_nonquick(mb->code + 5, mb, &s, &c);
    EXPECT_EQ(s, r.set_nq) << std::hex << r.field;
    EXPECT_EQ(c, r.clear_nq) << std::hex << r.field;
    decodeMmiTrace_quick(mb->code + 5, mb, &s, &c);
    EXPECT_EQ(s, r.set_q) << std::hex << r.field;
    EXPECT_EQ(c, r.clear_q) << std::hex << r.field;
  }
}

// lookupswitch_quick at pc 0: default word 1, pair count word 2, then match/offset words 3/4 ...
Bytes lookupswitch(uint8_t op, std::vector<std::pair<int32_t, int32_t>> pairs) {
  Bytes code = {op, 0, 0, 0, 0, 0, 0, 8};
  auto put = [&](int32_t v) {
    for (int s = 24; s >= 0; s -= 8) code.push_back(uint8_t(uint32_t(v) >> s));
  };
  put(int32_t(pairs.size()));
  for (auto &p : pairs) {
    put(p.first);
    put(p.second);
  }
  code.push_back(opc_return);
  return code;
}

TEST(MmiTrace, LookupswitchCountsAndTotals) {
  TraceUnit t(2, 4);
  MethodBlock *mb = method(lookupswitch(opc_lookupswitch_quick, {{77, 8}}));
  set_field(mb, 1, 0);  // default
  set_field(mb, 3, 3);  // match word
  set_field(mb, 4, 2);  // offset word
  EXPECT_EQ(countMmiTrace_switch_core(mb, mb->code, 1), 2u);
  EXPECT_EQ(countMmiTrace_switch(mb, mb->code, 1), 2u);
  uint32_t def = 99;
  EXPECT_EQ(totalCountMmiTrace_switch(mb, mb->code, 1, &def), 3u);
  EXPECT_EQ(def, 0u);
  // Guard words on both sides: the offset fields go to counts[-i].
  uint16_t buf[1 + 1 + 2 + 1] = {0xdead, 0x5555, 0x5555, 0x5555, 0xbeef};
  uint16_t *counts = buf + 2;
  int32_t keys[2] = {-5, -5};
  uint32_t nz = 0, total = 0, side = 0;
  decodeMmiTrace_switch(mb, mb->code, 1, &nz, &total, &side, counts, keys);
  EXPECT_EQ(nz, 2u);
  EXPECT_EQ(total, 5u);
  EXPECT_EQ(side, 2u);
  EXPECT_EQ(counts[0], 0u);
  EXPECT_EQ(counts[1], 3u);
  EXPECT_EQ(counts[-1], 2u);
  EXPECT_EQ(keys[0], 0);
  EXPECT_EQ(keys[1], 77);
  EXPECT_EQ(buf[0], 0xdead);
  EXPECT_EQ(buf[4], 0xbeef);
}

TEST(MmiTrace, LookupswitchGuardWordsWithSeveralPairs) {
  TraceUnit t(3, 8);
  MethodBlock *mb = method(lookupswitch(opc_lookupswitch_quick, {{-1, 8}, {2, 8}, {9, 8}}));
  for (uint64_t k = 1; k <= 8; k++) set_field(mb, k, uint32_t(k * 10));
  uint16_t buf[3 + 1 + 3 + 2];
  for (auto &b : buf) b = 0x7777;
  uint16_t *counts = buf + 1 + 3;
  int32_t keys[4] = {};
  uint32_t nz = 0, total = 0, side = 0;
  decodeMmiTrace_switch_core(mb, mb->code, 3, &nz, &total, &side, counts, keys);
  // default 10; pairs (match, offset): (30, 40), (50, 60), (70, 80)
  EXPECT_EQ(counts[0], 10);
  EXPECT_EQ(counts[1], 30);
  EXPECT_EQ(counts[2], 50);
  EXPECT_EQ(counts[3], 70);
  EXPECT_EQ(counts[-1], 40);
  EXPECT_EQ(counts[-2], 60);
  EXPECT_EQ(counts[-3], 80);
  EXPECT_EQ(keys[1], -1);
  EXPECT_EQ(keys[3], 9);
  EXPECT_EQ(nz, 7u);
  EXPECT_EQ(total, 10u + 30 + 40 + 50 + 60 + 70 + 80);
  EXPECT_EQ(side, 10u + 40 + 60 + 80);
  EXPECT_EQ(buf[0], 0x7777);
  EXPECT_EQ(buf[8], 0x7777);
}

// tableswitch_quick at pc 0: default word 1, low 2, high 3, then one word per case from 4.
TEST(MmiTrace, TableswitchKeysFromTheLowBound) {
  TraceUnit t(2, 4);
  Bytes code = {opc_tableswitch_quick, 0, 0, 0, 0, 0, 0, 28, 0xff, 0xff, 0xff, 0xfe, 0, 0, 0, 1};
  for (int i = 0; i < 4; i++) code.insert(code.end(), {0, 0, 0, 28});
  code.push_back(opc_return);
  MethodBlock *mb = method(code);
  set_field(mb, 1, 1);
  for (uint64_t i = 0; i < 4; i++) set_field(mb, 4 + i, uint32_t(i + 2));
  uint16_t counts[5] = {};
  int32_t keys[5] = {};
  uint32_t nz = 0, total = 0, side = 0;
  decodeMmiTrace_switch(mb, mb->code, 4, &nz, &total, &side, counts, keys);
  EXPECT_EQ(nz, 5u);
  EXPECT_EQ(total, 1u + 2 + 3 + 4 + 5);
  EXPECT_EQ(side, 1u);
  int32_t expect_keys[5] = {0, -2, -1, 0, 1};
  uint16_t expect_counts[5] = {1, 2, 3, 4, 5};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(keys[i], expect_keys[i]) << i;
    EXPECT_EQ(counts[i], expect_counts[i]) << i;
  }
  uint32_t def = 0;
  EXPECT_EQ(totalCountMmiTrace_switch(mb, mb->code, 4, &def), 15u);
  EXPECT_EQ(def, 1u);
  EXPECT_EQ(countMmiTrace_switch(mb, mb->code, 4), 5u);
}

// A switch not yet rewritten shows in its opcode word and the word after the default whether it
// ran; until then its case fields do not count.
TEST(MmiTrace, SwitchNotYetRewrittenAndNeverRun) {
  TraceUnit t(2, 4);
  MethodBlock *mb = method(lookupswitch(opc_lookupswitch, {{1, 8}, {2, 8}}));
  set_field(mb, 1, 4);
  set_field(mb, 3, 5);
  set_field(mb, 5, 6);
  EXPECT_EQ(isnot_executed_none_quick_switch(mb, mb->code), 1);
  EXPECT_EQ(countMmiTrace_switch(mb, mb->code, 2), 0u);
  EXPECT_EQ(countMmiTrace_switch_core(mb, mb->code, 2), 3u);
  uint16_t buf[5] = {9, 9, 9, 9, 9};
  int32_t keys[3] = {7, 7, 7};
  uint32_t nz = 1, total = 1, side = 42;
  decodeMmiTrace_switch(mb, mb->code, 2, &nz, &total, &side, buf + 2, keys);
  EXPECT_EQ(nz, 0u);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(side, 42u);
  EXPECT_EQ(buf[2], 9);
  EXPECT_EQ(keys[1], 7);
  // Once it ran (opcode word marked), the fields count.
  set_field(mb, 0, 1);
  EXPECT_EQ(isnot_executed_none_quick_switch(mb, mb->code), 0);
  EXPECT_EQ(countMmiTrace_switch(mb, mb->code, 2), 3u);
  decodeMmiTrace_switch(mb, mb->code, 2, &nz, &total, &side, buf + 2, keys);
  EXPECT_EQ(total, 15u);
  // Any other opcode decodes as nothing.
  MethodBlock *other = method({opc_nop, opc_return});
  decodeMmiTrace_switch(other, other->code, 0, &nz, &total, &side, buf + 2, keys);
  EXPECT_EQ(nz, 0u);
  EXPECT_EQ(total, 0u);
}

}  // namespace
