// The bytecode tables and the live-bytecode reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "bytecode_method.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"

namespace {

// Compares the per-opcode tables with literal rows, sweeps all 256 byte values for rules that must
// hold everywhere, then checks the length decoders and finally jit_read_bytecode on small
// hand-made arrays. Rows give exact values for chosen opcodes, while sweeps catch an entry that
// drifts elsewhere in a table. The reader tests call bct::environment() first and share global
// state: the processor count and the monitor-enter counter.
TEST(BytecodeTables, NamesOfTheQuickFormsAndTheSpecialOpcodes) {
  struct { unsigned op; const char *name; } rows[] = {
      {0x00, "nop"}, {0xb4, "getfield"}, {0xba, "xxxunusedxxx"}, {0xc9, "jsr_w"},
      {0xca, "breakpoint"}, {0xcb, "ldc_quick"}, {0xcd, "ldc2_w_quick"},
      {206, "getfield_quick"}, {207, "putfield_quick"}, {208, "getfield2_quick"},
      {209, "putfield2_quick"}, {210, "getstatic_quick"}, {213, "putstatic2_quick"},
      {0xd6, "invokevirtual_quick"}, {0xd7, "invokenonvirtual_quick"},
      {0xd8, "invokesuper_quick"}, {0xd9, "invokestatic_quick"},
      {0xda, "invokeinterface_quick"}, {0xdb, "invokevirtualobject_quick"},
      {220, "invokeignored_quick"}, {0xdd, "new_quick"}, {0xde, "anewarray_quick"},
      {0xdf, "multianewarray_quick"}, {224, "checkcast_quick"}, {225, "instanceof_quick"},
      {0xe2, "invokevirtual_quick_w"}, {227, "getfield_quick_w"}, {228, "putfield_quick_w"},
      {229, "nonnull_quick"}, {0xe6, "ifeq_quick"}, {0xf5, "if_acmpne_quick"},
      {0xf6, "tableswitch_quick"}, {0xf7, "lookupswitch_quick"}, {254, "software"},
      {255, "hardware"},
  };
  for (auto &r : rows) EXPECT_STREQ(opnames[r.op], r.name) << r.op;
  for (unsigned op = 0; op < 256; op++) ASSERT_NE(opnames[op], nullptr) << op;
}

TEST(BytecodeTables, LengthsZeroForOpcodesWithoutMeaningAndVariableForSwitches) {
  for (unsigned op = 0; op < 256; op++) {
    int16_t len = opcode_length[op];
    // 0xc4 is wide, which does have a meaning: its length depends on the opcode that follows it,
    // so the table holds 0 and bc_insn_length works it out. 254 and 255 lie outside the range
    // because they have lengths.
    bool none = op == 0xba || op == 0xc4 || (op >= 248 && op <= 253);
    // For the four switches 99 is only a marker. The real length depends on padding and target
    // count, so code that steps through instructions must not add the tabled value.
    bool sw = op == 0xaa || op == 0xab || op == 0xf6 || op == 0xf7;
    if (none) EXPECT_EQ(len, 0) << opnames[op];
    else if (sw) EXPECT_EQ(len, 99) << opnames[op];
    else EXPECT_GT(len, 0) << opnames[op];
  }
  EXPECT_EQ(opcode_length[0xff], 4);  // as tabled; the walkers advance "hardware" by one byte
  EXPECT_EQ(opcode_length[opc_invokeinterface], 5);
  EXPECT_EQ(opcode_length[opc_invokeinterface_quick], 5);
  EXPECT_EQ(opcode_length[opc_multianewarray_quick], 4);
  EXPECT_EQ(opcode_length[opc_goto_w], 5);
  EXPECT_EQ(opcode_length[opc_nonnull_quick], 1);
}

// The variable entries are exactly the instructions whose effect depends on their operands.
TEST(BytecodeTables, VariableStackEffectsExactlyWhereTheOperandsDecide) {
  auto in = [](unsigned op, std::initializer_list<unsigned> ops) {
    for (unsigned o : ops) if (o == op) return true;
    return false;
  };
  for (unsigned op = 0; op < 256; op++) {
    // 0xdc, invokeignored_quick, is left out on purpose: its pops vary with the arguments, but its
    // pushes are fixed at 0, so it appears in var_pop alone.
    bool invoke = (op >= 0xb6 && op <= 0xb9) || (op >= 0xd6 && op <= 0xdb) || op == 0xe2;
    // 254 counts here although it has a length, since both its effects are negative; 255 is absent
    // because its effect is fixed at 0 pops and 1 push.
    bool meaningless = op == 0xba || (op >= 248 && op <= 254) || op == 0xc4;
    bool var_push = invoke || meaningless || in(op, {0xa8, 0xc9, 0xb2, 0xb4, 0xe3});
    // A field store pops one or two slots for the value, and multianewarray pops one count per
    // dimension. Field loads vary only in what they push.
    bool var_pop = invoke || meaningless || in(op, {0xb3, 0xb5, 0xe4, 0xdc, 0xc5, 0xdf});
    EXPECT_EQ(jit_opc_spec[op].pushes < 0, var_push) << opnames[op];
    EXPECT_EQ(jit_opc_spec[op].pops < 0, var_pop) << opnames[op];
  }
}

TEST(BytecodeTables, FixedStackEffectsAndCosts) {
  // Effects count stack slots, with long and double taking two: lshl pops a two-slot value and a
  // one-slot shift count, 3 in all, and pushes 2.
  struct { unsigned op; int pops, pushes, cost; } rows[] = {
      {0x5b /* dup_x2 */, 3, 4, 0}, {0x5d /* dup2_x1 */, 3, 5, 0}, {opc_lshl, 3, 2, 1},
      {opc_lcmp, 4, 1, 1}, {0x50 /* lastore */, 4, 0, 1}, {0x53 /* aastore */, 3, 0, -1},
      {opc_i2l, 1, 2, 1}, {opc_i2f, 1, 1, -1}, {opc_d2f, 2, 1, 1}, {opc_athrow, 1, 0, 1},
      {opc_monitorenter, 1, 0, -1}, {opc_multianewarray, -1, 1, -1}, {opc_return, 0, 0, 0},
      {opc_goto_w, 0, 0, 0}, {opc_getfield2_quick, 1, 2, 1}, {opc_putfield2_quick, 3, 0, 1},
      {opc_putstatic2_quick, 2, 0, 1}, {opc_ldc2_w_quick, 0, 2, 0}, {opc_nonnull_quick, 1, 0, 1},
      {opc_if_icmpeq_quick, 2, 0, 1}, {opc_ifnull_quick, 1, 0, 1}, {opc_if_acmpne_quick, 2, 0, 1},
      {opc_tableswitch_quick, 1, 0, -1}, {opc_invokeignored_quick, -1, 0, 1},
      {opc_invokevirtual_quick_w, -1, -1, 2}, {opc_checkcast_quick, 1, 1, -1},
      {opc_software, -1, -1, 0}, {opc_hardware, 0, 1, 0}, {0xfd, -1, -1, -1},
  };
  for (auto &r : rows) {
    EXPECT_EQ(jit_opc_spec[r.op].pops, r.pops) << opnames[r.op];
    EXPECT_EQ(jit_opc_spec[r.op].pushes, r.pushes) << opnames[r.op];
    EXPECT_EQ(jit_opc_spec[r.op].cost, r.cost) << opnames[r.op];
  }
  for (unsigned op = 0; op < 256; op++)
    EXPECT_TRUE(jit_opc_spec[op].cost >= -1 && jit_opc_spec[op].cost <= 2) << op;
}

TEST(BytecodeTables, InstructionLengthsAsTheWalkersAdvance) {
  // tableswitch at pc 1: operands at 4, low 1, high 2, two targets: 4 + 12 + 8 - 1 = 23 bytes.
  std::vector<uint8_t> code(40, 0);
  // Bytes 2 and 3 are padding up to the next multiple of four. Operands are big-endian, so setting
  // the last byte of low and high is enough; the default and both targets stay 0.
  code[1] = opc_tableswitch;
  code[11] = 1;   // low (bytes 8..11)
  code[15] = 2;   // high (bytes 12..15)
  bc_switch s;
  ASSERT_EQ(bc_decode_switch(code.data(), 1, 40, opc_tableswitch, &s), 0);
  EXPECT_EQ(s.operands, 4u);
  EXPECT_EQ(s.n_targets, 2u);
  EXPECT_EQ(s.length, 23u);
  EXPECT_EQ(bc_insn_length(code.data(), 1, 40, opc_tableswitch), 23u);
  // The instruction covers bytes 1 to 23 and so needs a code length of at least 24. A result of 0
  // means that no valid length exists.
  EXPECT_EQ(bc_insn_length(code.data(), 1, 23, opc_tableswitch), 0u);  // runs past the code
  code[15] = 0;  // high below low
  EXPECT_EQ(bc_insn_length(code.data(), 1, 40, opc_tableswitch), 0u);
  // Both forms have a two-byte local index; iinc adds a two-byte constant, hence 6 bytes against
  // 4.
  uint8_t wide_iinc[] = {opc_wide, opc_iinc, 0, 1, 0, 5}, wide_load[] = {opc_wide, opc_iload, 1, 0};
  EXPECT_EQ(bc_insn_length(wide_iinc, 0, 6, opc_wide), 6u);
  EXPECT_EQ(bc_insn_length(wide_load, 0, 4, opc_wide), 4u);
  // Laid out so that each length leads to the next opcode: 0 + 1 = 1, then 1 + 3 = 4, where the
  // unused opcode ends the walk with 0.
  uint8_t one[] = {opc_hardware, opc_software, 0, 0, opc_xxxunusedxxx, 0, 0, 0, 0};
  EXPECT_EQ(bc_insn_length(one, 0, 9, opc_hardware), 1u);
  EXPECT_EQ(bc_insn_length(one, 1, 9, opc_software), 3u);
  EXPECT_EQ(bc_insn_length(one, 4, 9, opc_xxxunusedxxx), 0u);
}

// ---- The live-bytecode reader ----

TEST(LiveBytecode, OneReadOfFourBytesOrWhatRemains) {
  bct::environment();
  alignas(8) uint8_t code[8] = {opc_sipush, 0x12, 0x34, opc_ireturn, opc_iload, 7, 0, 0};
  bc_word w = jit_read_bytecode(code, 0, 6, nullptr);
  EXPECT_EQ(w.op(), opc_sipush);
  EXPECT_EQ(w.b[1], 0x12);
  EXPECT_EQ(w.b[3], opc_ireturn);
  w = jit_read_bytecode(code, 4, 6, nullptr);  // two bytes remain: nothing beyond the code
  EXPECT_EQ(w.op(), opc_iload);
  EXPECT_EQ(w.b[1], 7);
  EXPECT_EQ(w.b[2], 0);
  EXPECT_EQ(w.b[3], 0);
}

TEST(LiveBytecode, RereadUnderTheCodeLockAcrossA32ByteBoundaryOnMultiprocessors) {
  bct::environment();
  // With this alignment an index modulo 32 equals the address modulo 32, so the pcs below decide
  // which instructions cross a boundary.
  alignas(64) uint8_t code[64] = {};
  // Three bytes long, it occupies 30 to 32 and crosses at 32; the one at 20 ends at 22 and stays
  // within its block.
  code[30] = opc_getfield;
  code[31] = 0;
  code[32] = 1;
  code[20] = opc_getfield;
  code[40] = opc_getstatic;  // not rewritten in place
  code[62] = opc_iadd;
  int64_t saved = vamo_processor_num;
  struct Case { int64_t cpus; uint32_t pc; uint32_t enters; } cases[] = {
      {2, 30, 1}, {2, 20, 0}, {2, 62, 0}, {1, 30, 0}, {4, 31, 0},
  };
  // This also overwrites an operand byte of the getfield at 30, which does no harm because the
  // loop compares only the opcode at each pc.
  code[31] = opc_invokestatic;  // pc 31 holds an invoke that also crosses
  code[32] = 0;
  cases[4].enters = 1;
  for (auto &c : cases) {
    vamo_processor_num = c.cpus;
    // The counter accumulates across reads, so it must be cleared for each case.
    bct::monitor_enters() = 0;
    bc_word w = jit_read_bytecode(code, c.pc, 64, nullptr);
    EXPECT_EQ(w.op(), code[c.pc]);
    EXPECT_EQ(bct::monitor_enters(), c.enters) << "cpus " << c.cpus << " pc " << c.pc;
  }
  // The checks in the loop are non-fatal, so this restore runs even after a mismatch and later
  // tests see the original count.
  vamo_processor_num = saved;
}

TEST(LiveBytecode, WaitsWhileTheHostRewritesTheInstruction) {
  bct::environment();
  alignas(8) uint8_t code[8] = {opc_software, 0, 2, opc_ireturn};
  std::atomic<bool> started{false};
  std::thread rewriter([&] {
    started = true;
    // The delay makes it likely, not certain, that the read starts while the opcode is still
    // software. The expectations hold in either order.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Only the opcode byte changes, and atomically, because the other thread may be reading it;
    // the operands are already in place.
    __atomic_store_n(&code[0], uint8_t(opc_invokestatic), __ATOMIC_RELEASE);
  });
  while (!started) std::this_thread::yield();
  bc_word w = jit_read_bytecode(code, 0, 4, nullptr);
  // Join before the checks: destroying a thread that is still joinable terminates the process, and
  // the lambda refers to locals of this test.
  rewriter.join();
  EXPECT_EQ(w.op(), opc_invokestatic);
  EXPECT_EQ(w.b[2], 2);
}

}  // namespace
