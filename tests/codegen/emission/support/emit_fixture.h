// Methods for the emission tests: a compile context made by the quadruple text builder
// (tests/support/quad_text.h) with its register allocation written in, a fixture allocator that
// the emission driver calls in place of the register allocator (through the stage table), the
// compilation of such a method by the emission driver, and calls of the compiled code.
//
// Fixture text: the quadruple builder's text, plus lines the builder never sees:
//   alloc 2=r3 5=f1             machine register of each symbolic register (the operands' register
//                               byte)
//   alloc 7=spill(48):r9        symbolic register 7 lives in the spill slot at 48(r1) and is
//                               reloaded into (or stored from) r9
//   alloc 8=const(-3):r10       its spill slot stands for the constant -3 (reloaded by li)
//   frame size=F save=S         the frame fields (default 0)
//   opflag B1.0.dst 0x04        ORs bits into the allocator flag byte of one operand of quadruple 0
//                               of block 1: dst, src1, src2, or nK for node K of an operand list
// The fixture allocator fills the frame fields, the spill-slot table, the machine register and
// spill bits of every register operand and list node, and the save sets (the registers above
// r17 and f13 that operands use; nsave_fpr counts the slots from the lowest saved FPR to f31).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "minfo.h"

struct EmitContextT;
struct MethodBlock;

struct FixtureReg {
  bool fpr = false;
  int reg = -1;          // machine register (-1: none given)
  bool spilled = false;
  int32_t slot = 0;      // spill-slot offset, or 0xffff0000 | constant
};

struct EmitFixture {
  minfo *mi = nullptr;
  std::map<int, FixtureReg> regs;
  uint32_t frame_size = 0;
  uint32_t save_off = 0;
  // Applied after the allocation: set the context's fields as a test wants them.
  void (*adjust)(EmitContextT *ctx) = nullptr;
};

// Builds the fixture (aborts on a syntax error, as the quadruple builder does).
EmitFixture fixture_build(const std::string &text);
void fixture_free(EmitFixture &f);

// The fixture allocator of the fixture being compiled: the stage table's linearScan.
int fixture_linear_scan(minfo *mi, EmitContextT *ctx);

struct Compiled {
  int result = -1;                 // emitCodeDriver's
  CompiledCodeInfoT rec{};         // the thread's compilation record afterwards
  uint64_t start = 0, end = 0, entry = 0;
  std::vector<uint32_t> code;      // start .. end
  uint64_t block_bytes = 0;        // the code-memory block's size after the tail went back
  // The words from `from` (an address within the code) for n words.
  std::vector<uint32_t> words(uint64_t from, size_t n) const;
  // The words from the entry to the trailer.
  std::vector<uint32_t> body() const;
};

// The processor type code (ppc/cpu_model.h) the compilations schedule for; maple until a test
// chooses another.
void use_processor_type(int64_t type);

// Compiles the fixture's method through the emission driver (the fixture allocator in place of
// the register allocator and no renaming; shrink-wrapping as the stage table has it), under a
// compile chain record of its own.
Compiled compile_fixture(EmitFixture &f);

// Calls compiled code at `entry` as compiled callers do: up to six integer arguments in r3-r8,
// r14 = 0 (no stack limit), r16 = the test VM's thread; returns r3. The callee-saved registers
// of the caller are kept whatever the code does with them.
uint64_t call_compiled(uint64_t entry, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0,
                       uint64_t a3 = 0, uint64_t a4 = 0, uint64_t a5 = 0);

// The same for code that returns a double in f1.
double call_compiled_d(uint64_t entry, uint64_t a0 = 0, uint64_t a1 = 0);

// While a trap hook is installed: a trap in compiled code called by call_compiled records its
// address and makes call_compiled return `kTrapped` at once.
constexpr uint64_t kTrapped = 0x7472617070656421ull;
struct TrapCatcher {
  TrapCatcher();
  ~TrapCatcher();
  uint64_t address = 0;  // the trapping word's address, 0 when no trap fired
  uint32_t word = 0;     // the trapping word
  int count = 0;
};
