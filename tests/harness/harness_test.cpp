// Proves the execution harness: code built from real assembler words runs under qemu, and a trap
// instruction reaches our handler, which resumes execution after it.
#include <gtest/gtest.h>

#include "harness_oracle.h"
#include "ppcrt.h"

namespace {

uint32_t word(const char *text) {
  for (int i = 0; i < harness_oracle_count; i++)
    if (std::string(harness_oracle[i].text).rfind(text, 0) == 0) return harness_oracle[i].words[0];
  ADD_FAILURE() << "no oracle word for " << text;
  return 0;
}

TEST(Harness, OracleMatchesKnownEncoding) {
  // add 3,3,4 per the PowerPC ISA: primary 31, RT 3, RA 3, RB 4, XO 266.
  EXPECT_EQ(word("add 3,3,4"), (31u << 26) | (3u << 21) | (3u << 16) | (4u << 11) | (266u << 1));
  EXPECT_EQ(word("blr"), 0x4e800020u);
}

TEST(Harness, ExecutesEmittedAdd) {
  ppcrt::CodeBuffer b = ppcrt::code_alloc(16);
  ppcrt::code_emit(b, word("add 3,3,4"));
  ppcrt::code_emit(b, word("blr"));
  ppcrt::code_flush(b.words, b.size * 4);
  EXPECT_EQ(ppcrt::call_code(b.words, 40, 2), 42u);
  EXPECT_EQ(ppcrt::call_code(b.words, uint64_t(-5), 3), uint64_t(-2));
  ppcrt::code_free(b);
}

struct TrapSeen {
  uint64_t address = 0;
  int count = 0;
};

void resume_after_trap(uint64_t addr, ppcrt::SavedRegs regs, void *cookie) {
  auto *seen = static_cast<TrapSeen *>(cookie);
  seen->address = addr;
  seen->count++;
  EXPECT_EQ(regs.nip(), addr);  // the saved nip points at the trap itself
  regs.gpr(3) = regs.gpr(3) + 100;
  regs.nip() += 4;
}

TEST(Harness, CatchesTrapAndResumes) {
  ppcrt::CodeBuffer b = ppcrt::code_alloc(16);
  ppcrt::code_emit(b, word("li 3,7"));
  ppcrt::code_emit(b, word("tw 31,0,0"));
  ppcrt::code_emit(b, word("addi 3,3,1"));
  ppcrt::code_emit(b, word("blr"));
  ppcrt::code_flush(b.words, b.size * 4);
  TrapSeen seen;
  ppcrt::set_trap_hook(resume_after_trap, &seen);
  EXPECT_EQ(ppcrt::call_code(b.words), 108u);
  ppcrt::clear_trap_hook();
  EXPECT_EQ(seen.count, 1);
  EXPECT_EQ(seen.address, reinterpret_cast<uint64_t>(&b.words[1]));
  ppcrt::code_free(b);
}

TEST(Harness, DisassemblesWithObjdump) {
  uint32_t code[2] = {word("add 3,3,4"), word("blr")};
  std::string text = ppcrt::disassemble(code, sizeof code);
  EXPECT_NE(text.find("add"), std::string::npos) << text;
  EXPECT_NE(text.find("blr"), std::string::npos) << text;
}

}  // namespace
