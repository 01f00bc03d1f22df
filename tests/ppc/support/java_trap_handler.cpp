/*
 * Decodes the trapping instruction word, adds one to a counter in the global java_traps, and edits
 * the saved registers to choose where execution resumes. Installing zeroes the counters before the
 * hook is set; removing leaves them alone, so a test can still read them afterwards.
 */
#include "java_trap_handler.h"

#include "ppcrt.h"

JavaTrapCounts java_traps;

namespace {

constexpr int XER_SLOT = 37;  // pt_regs index of XER

void on_trap(uint64_t addr, ppcrt::SavedRegs regs, void *) {
  uint32_t w = *reinterpret_cast<const uint32_t *>(addr);
  uint32_t primary = w >> 26, to = (w >> 21) & 31;
  int16_t simm = static_cast<int16_t>(w & 0xffff);
  if ((primary == 3 || primary == 2) && to == 2 && simm == 1) {
    java_traps.arithmetic++;
    regs.gpr(3) = ARITH_SENTINEL;
    regs.nip() = regs.lr();
    return;
  }
  if ((primary == 3 || primary == 2) && to == 4 && simm == -1) {
    uint32_t next = *reinterpret_cast<const uint32_t *>(addr + 4);
    // Nine bits of extended opcode leave out the OE bit above them, so divwo and divdo match as
    // well.
    uint32_t xo = (next >> 1) & 0x1ff;
    bool divw = (next >> 26) == 31 && xo == 491, divd = (next >> 26) == 31 && xo == 489;
    int rt = (next >> 21) & 31, ra = (next >> 16) & 31;
    uint64_t dividend = regs.gpr(ra);
    bool min = (divw && static_cast<uint32_t>(dividend) == 0x80000000u) ||
               (divd && dividend == 0x8000000000000000ull);
    if (min) {
      regs.gpr(rt) = divw ? static_cast<uint64_t>(int64_t(INT32_MIN)) : 0x8000000000000000ull;
      if (next & 1) {  // record form: CR0 = LT, with the summary-overflow copy
        uint64_t so = (regs.regs[XER_SLOT] >> 31) & 1;
        // The top nibble becomes 8 (LT, as MIN_VALUE is negative), or 9 when SO is set.
        regs.ccr() = (regs.ccr() & 0x0fffffffull) | (0x8ull << 28) | (so << 28);
      }
      regs.nip() = addr + 8;
      java_traps.overflow_fixed++;
    } else {
      regs.nip() = addr + 4;
      java_traps.overflow_passed++;
    }
    return;
  }
  java_traps.other++;
  // Steps over the trap word, since resuming on it with unchanged registers would trap again.
  regs.nip() = addr + 4;
}

}  // namespace

void install_java_trap_handler() {
  java_traps = JavaTrapCounts{};
  ppcrt::set_trap_hook(on_trap, nullptr);
}

void remove_java_trap_handler() { ppcrt::clear_trap_hook(); }
