// Recording stand-ins for the code-generator services the encoders call (spill reloads and stores,
// data-table slots, inlined-frame records), linked into the sequence tests instead of the code
// generator's own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct FakeCodegen {
  // Spilled operands: an operand slot's register halfword indexes this table; a reload loads the
  // value from it into the register the slot's physical-register byte names.
  uint64_t spill_values[16] = {};
  int reloads = 0;
  std::vector<int> reload_regs;  // the registers reloaded into, in order
  // The data table, far from the code: slots mapped in the sizing pass, handed out in the same
  // order in the emitting pass.
  uint8_t *table = nullptr;
  size_t table_used = 0;
  std::vector<uint64_t> slots;
  size_t next_slot = 0;
  int frames_registered = 0;
  std::vector<uint64_t> frame_addresses;  // the code address of each registration
  std::vector<void *> frame_entries;      // and its inlined-frame entry
  std::vector<uint64_t> frames_fixed;  // final addresses handed back by the list scheduler
};

extern FakeCodegen fake_codegen;

// Clears the recording (the data table's memory is kept).
void fake_codegen_reset();
