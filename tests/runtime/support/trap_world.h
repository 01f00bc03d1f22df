// Hand-assembled compiled methods for the trap tests, installed through the compiler's emission
// stage for the methods of the Traps class (java/Traps.java, `static int kN(int, int)`), with the
// catch-frame, try-region and sync-depth tables and the frame facts of their committed-code records
// given by the test. A fixture has compiled code's frame shape: return address at r15 - 16, the
// caller's r15 at r15 - 8, r1 = r15 - kFrame, the stack check td 1,r14,r1 in the prologue.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "bbattr.h"
#include "ppc_words.h"
#include "vmrecords.h"

namespace traps {

constexpr int kFrame = 640;       // bytes from r1 to r15 (the save area ends 112 bytes below r15)
constexpr int kSaveOffset = 256;  // save area, from r1
constexpr int kScratch = 200;     // a free doubleword of the frame, from r1

// A catch-frame handler entry as the test describes it.
struct Handler {
  int32_t try_id;
  uint64_t handler;           // address
  uint64_t *cp = nullptr;     // constant pool (0 catches everything when index is 0)
  uint16_t index = 0;
  uint16_t needs_object = 1;
  uint64_t depth = 0;
};

// The code of one fixture and its record's facts, built at its final address.
struct Asm {
  uint64_t base = 0;
  std::vector<uint32_t> w;
  uint64_t method_end = 0;  // end of the registered range (0: the end of the words)
  std::vector<RegionEntryT> try_regions;
  std::vector<Handler> handlers;
  std::vector<RegionEntryT> sync_regions;
  uint32_t frame = kFrame, save_offset = kSaveOffset;
  uint32_t gpr_mask = 0, fpr_mask = 0;
  uint32_t code_flags = 0;

  uint64_t here() const { return base + 4 * w.size(); }
  void op(uint32_t word) { w.push_back(word); }
  // rd := v (five words).
  void load64(int rd, uint64_t v);
  // A branch to be aimed later; returns its index.
  size_t forward(uint32_t link);
  void aim(size_t at, uint64_t target);
  void prologue();
  void epilogue();
  // Saves (or reloads) the registers of the masks in the save area by the slot rule of compiled
  // frames, and records the masks.
  void save(uint32_t gprs, uint32_t fprs);
  void restore();
  // Calls the compiled entry of mb (r12 = mb, as compiled code does); returns the call's address.
  uint64_t call(const MethodBlock *mb);
  void try_region(int32_t id, uint64_t start, uint64_t end) { try_regions.push_back({id, 0, start, end}); }
};

using Builder = std::function<void(Asm &, MethodBlock *self)>;

// Boots the VM with the compiler (and its trap handler) and the fixture stage, once.
bool boot();
// The next Traps method no test has used.
MethodBlock *fresh_method(ExecEnv *ee);
// Installs the fixture as mb's compiled code; false when the compilation failed.
bool install(ExecEnv *ee, MethodBlock *mb, const Builder &build);
// Calls mb through its invoker with two int arguments; true unless an exception is pending.
bool call(ExecEnv *ee, MethodBlock *mb, int a = 0, int b = 0);

}  // namespace traps
