// The interpreter's switch profiles, read back through the front end's decoders: a switch counts
// nothing on its first run (it marks its two words and becomes its profiling form), then one per
// run in the field of the word it takes, up to 255.
#include <gtest/gtest.h>

#include <vector>

#include "frontend/bytecode_tables.h"
#include "frontend/mmi_trace.h"
#include "host/vamo.h"
#include "vm/loader.h"
#include "vm/vm.h"
#include "vm_boot.h"
#include "vmrecords.h"

namespace {

struct Counts {
  uint32_t nonzero = 0, total = 0, default_side = 0;
  std::vector<uint16_t> counts;
  std::vector<int32_t> keys;
  uint16_t at(int i, uint32_t n) const { return counts[size_t(int64_t(n) + i)]; }
};

// The switch instruction of mb (its only one).
const uint8_t *switch_of(const MethodBlock *mb) {
  for (uint32_t pc = 0; pc < mb->code_length;) {
    unsigned op = mb->code[pc];
    if (bc_is_switch(op)) return mb->code + pc;
    uint32_t len = bc_insn_length(mb->code, pc, mb->code_length, op);
    if (len == 0) return nullptr;
    pc += len;
  }
  return nullptr;
}

Counts decode(const MethodBlock *mb, uint32_t n) {
  Counts c;
  c.counts.assign(2 * (n + 1), 0xdead);
  c.keys.assign(n + 1, 0);
  decodeMmiTrace_switch(mb, switch_of(mb), n, &c.nonzero, &c.total, &c.default_side,
                        c.counts.data() + n, c.keys.data());
  return c;
}

MethodBlock *method(ExecEnv *ee, const char *name) {
  ClassBlock *cb = vm_find_class(ee, "SwitchCounts", true);
  return cb ? vm_declared_method(cb, name, "(I)I") : nullptr;
}

void run(ExecEnv *ee, MethodBlock *mb, int32_t key, int times) {
  uint64_t arg = uint64_t(int64_t(key));
  for (int i = 0; i < times; i++) vm_call_method(ee, mb, &arg, 1);
}

class SwitchProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vmtest::boot_vm(BCOPT_CLASSES));
    // What the VM publishes in its link vector: 8-bit fields, 8-bit histories.
    vamo_mmiProfileTraceRegistryUnit = 3;
    vamo_mmiProfileTraceHistoryLength = 8;
  }
};

TEST_F(SwitchProfile, TableSwitchCountsEachCaseAndTheDefault) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *mb = method(ee, "table");
    ASSERT_NE(mb, nullptr);
    const uint8_t *sw = switch_of(mb);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(*sw, opc_tableswitch);
    EXPECT_EQ(countMmiTrace_switch(mb, sw, 4), 0u);  // never ran
    run(ee, mb, 11, 1);                             // the first run only rewrites
    EXPECT_EQ(*sw, opc_tableswitch_quick);
    EXPECT_EQ(countMmiTrace_switch(mb, sw, 4), 0u);
    // The mark reads, for a branch sharing the opcode's word, as no outcome.
    int32_t taken = -1, not_taken = -1;
    decodeMmiTrace_nonquick(sw, mb, &taken, &not_taken);
    EXPECT_EQ(taken + not_taken, 0);
    EXPECT_EQ(decode(mb, 4).total, 0u);
    run(ee, mb, 10, 3);
    run(ee, mb, 12, 7);
    run(ee, mb, 13, 1);
    run(ee, mb, 9, 2);
    run(ee, mb, 14, 2);
    run(ee, mb, -2147483647 - 1, 1);
    Counts c = decode(mb, 4);
    EXPECT_EQ(c.at(0, 4), 5);
    EXPECT_EQ(c.at(1, 4), 3);
    EXPECT_EQ(c.at(2, 4), 0);
    EXPECT_EQ(c.at(3, 4), 7);
    EXPECT_EQ(c.at(4, 4), 1);
    EXPECT_EQ(c.total, 16u);
    EXPECT_EQ(c.nonzero, 4u);
    EXPECT_EQ(c.keys[1], 10);
    EXPECT_EQ(c.keys[4], 13);
    uint32_t d = 0;
    EXPECT_EQ(totalCountMmiTrace_switch(mb, sw, 4, &d), 16u);
    EXPECT_EQ(d, 5u);
    // Saturation at 255.
    run(ee, mb, 11, 300);
    c = decode(mb, 4);
    EXPECT_EQ(c.at(2, 4), 255);
    EXPECT_EQ(c.at(3, 4), 7);
  });
}

TEST_F(SwitchProfile, LookupSwitchCountsMatchesAndTheGapsBetweenKeys) {
  vmtest::on_vm([](ExecEnv *ee) {
    MethodBlock *mb = method(ee, "lookup");
    ASSERT_NE(mb, nullptr);
    const uint8_t *sw = switch_of(mb);
    ASSERT_NE(sw, nullptr);
    EXPECT_EQ(*sw, opc_lookupswitch);
    run(ee, mb, 0, 1);
    EXPECT_EQ(*sw, opc_lookupswitch_quick);
    run(ee, mb, -5, 2);                       // pair 1
    run(ee, mb, 100, 4);                      // pair 3
    run(ee, mb, -6, 3);                       // below key 1: the default word
    run(ee, mb, 0, 5);                        // between keys 1 and 2: pair 1's offset word
    run(ee, mb, 8, 1);                        // between keys 2 and 3
    run(ee, mb, 2147483647, 6);               // above key 3: pair 3's offset word
    Counts c = decode(mb, 3);
    EXPECT_EQ(c.at(0, 3), 3);
    EXPECT_EQ(c.at(1, 3), 2);
    EXPECT_EQ(c.at(2, 3), 0);
    EXPECT_EQ(c.at(3, 3), 4);
    EXPECT_EQ(c.at(-1, 3), 5);
    EXPECT_EQ(c.at(-2, 3), 1);
    EXPECT_EQ(c.at(-3, 3), 6);
    EXPECT_EQ(c.total, 21u);
    EXPECT_EQ(c.default_side, 15u);
    EXPECT_EQ(c.keys[1], -5);
    EXPECT_EQ(c.keys[3], 100);
    run(ee, mb, 7, 260);
    EXPECT_EQ(decode(mb, 3).at(2, 3), 255);
  });
}

}  // namespace
