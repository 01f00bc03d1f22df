/*
 * Satisfies the encoders' calls with one global recording that tests read afterwards. Constants
 * are copied into the table as they are mapped, and their addresses are later handed out first in,
 * first out, so both passes must request slots in the same order. A reset must come before the
 * first mapping, since it allocates the table.
 */
#include "fake_codegen.h"

#include <sys/mman.h>

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/data_table.h"
#include "mem_kind.h"
#include "ppc/encoders.h"

FakeCodegen fake_codegen;

void fake_codegen_reset() {
  // The pointer is saved across the wipe so the mapping is made once; table_used returns to 0, so
  // later constants overwrite earlier ones.
  uint8_t *table = fake_codegen.table;
  fake_codegen = FakeCodegen{};
  if (table == nullptr) {
    // Far from the code and the constants, as code memory may be: its address needs the longest
    // immediate sequence.
    void *p = mmap(reinterpret_cast<void *>(0x4000000000ull), 1 << 16, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    table = static_cast<uint8_t *>(p == MAP_FAILED ? nullptr : p);
  }
  fake_codegen.table = table;
}

int loadSpill(EmitContextT *ctx, opnd *slot) {
  int reg = slot->flag1;
  fake_codegen.reloads++;
  fake_codegen.reload_regs.push_back(reg);
  // The mask keeps the index within the 16 spill values: 17 reads entry 1.
  emit_move_gr_memdi(ctx, reg, reg, reinterpret_cast<uint64_t>(&fake_codegen.spill_values[slot->reg & 15]),
                     MEMK_STACK);
  ctx->flags2 |= EMIT2_FRAME_USED;
  return reg;
}

// Spilled destinations are not stored: the fake hands out the slot's register and forgets it.
int pushSpill(EmitContextT *, opnd *slot) { return slot->flag1; }
void popSpill(EmitContextT *) {}

void mapDatatableSlot(EmitContextT *, int words, const void *pattern, int aligned) {
  size_t at = fake_codegen.table_used;
  // Rounds up to a doubleword: offset 12 becomes 16, while 16 stays.
  if (aligned) at = (at + 7) & ~size_t(7);
  std::memcpy(fake_codegen.table + at, pattern, 4 * words);
  fake_codegen.table_used = at + 4 * words;
  fake_codegen.slots.push_back(reinterpret_cast<uint64_t>(fake_codegen.table + at));
}

// at() throws if more slots are requested than were mapped.
uint64_t getDatatableSlot(EmitContextT *) { return fake_codegen.slots.at(fake_codegen.next_slot++); }

// The fake's table lies outside the code.
uint32_t getDatatableLength(EmitContextT *) { return 0; }
void emit_datatable(EmitContextT *) {}

Cp2imfNodeT *register_inlined_method_frame(EmitContextT *, void *sfs, uint64_t address,
                                           Cp2imfNodeT **) {
  fake_codegen.frames_registered++;
  fake_codegen.frame_addresses.push_back(address);
  fake_codegen.frame_entries.push_back(sfs);
  // Every registration returns this same node, so it can't tell frames apart.
  static char node[32];
  return reinterpret_cast<Cp2imfNodeT *>(node);
}

void fix_cp2imf_after_cs(EmitContextT *, Cp2imfNodeT *, uint64_t address) {
  fake_codegen.frames_fixed.push_back(address);
}
