// Spill slots: the reload of a spilled source before its use and the deferred stores of spilled
// destinations after the quadruple. A variable's slot is its entry of the allocator's stack-offset
// table (offsets from r1); a negative entry 0xffff0000 | c stands for the 16-bit constant c, which
// is loaded as an immediate instead of read from memory. Offsets beyond 16 bits go through r0 and
// the indexed forms (the encoders choose them).
#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "mem_kind.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

namespace {

constexpr int SP = 1;

int32_t slot_offset(const EmitContextT *ctx, const opnd *slot) { return ctx->spill_slot[slot->reg]; }

// Word-sized values: int and the internal int type; the floating types by their own forms;
// everything else (reference, long, the internal reference types) as a doubleword.
enum class SlotWidth { word, dword, single, dbl };

SlotWidth width_of(uint8_t type) {
  switch (type) {
    case OPND_T_INT: case 0x80: return SlotWidth::word;
    case OPND_T_FLOAT: return SlotWidth::single;
    case OPND_T_DOUBLE: return SlotWidth::dbl;
    default: return SlotWidth::dword;
  }
}

bool uses_r0(int32_t offset) { return !fits_si16(offset); }

}  // namespace

int loadSpill(EmitContextT *ctx, opnd *slot) {
  int reg = slot->flag1;
  int32_t o = slot_offset(ctx, slot);
  SlotWidth w = width_of(static_cast<uint8_t>(slot->kind & OPND_TYPE_MASK));
  if (o < 0 && (w == SlotWidth::word || w == SlotWidth::dword)) {
    emit_move_gr_i2(ctx, reg, static_cast<int16_t>(o & 0xffff));
  } else {
    switch (w) {
      case SlotWidth::word: emit_move_gr_memwa(ctx, reg, SP, o, MEMK_STACK); break;
      case SlotWidth::dword: emit_move_gr_memd(ctx, reg, SP, o, MEMK_STACK); break;
      case SlotWidth::single: emit_move_fr4_mem(ctx, reg, SP, o, MEMK_STACK); break;
      case SlotWidth::dbl: emit_move_fr8_mem(ctx, reg, SP, o, MEMK_STACK); break;
    }
    if (uses_r0(o)) ctx->flags &= ~EMIT_R0_KNOWN;
  }
  ctx->flags2 |= EMIT2_FRAME_USED;
  return reg;
}

int pushSpill(EmitContextT *ctx, opnd *slot) {
  int reg = slot->flag1;
  for (PendingSpillT &p : ctx->pending_spill) {
    if (p.kind != 0) continue;
    p.offset = slot_offset(ctx, slot);
    p.reg = static_cast<uint8_t>(reg);
    p.kind = static_cast<uint8_t>(slot->kind & OPND_TYPE_MASK);
    return reg;
  }
  // The queue holds the stores of one quadruple's destinations: three at the most.
  emit_set_error(ctx, EMIT_ERR_SPILL_QUEUE);
  return reg;
}

void popSpill(EmitContextT *ctx) {
  for (PendingSpillT &p : ctx->pending_spill) {
    if (p.kind == 0) continue;
    switch (width_of(p.kind)) {
      case SlotWidth::word: emit_move_memw_gr(ctx, SP, p.offset, p.reg, MEMK_STACK); break;
      case SlotWidth::dword: emit_move_memd_gr(ctx, SP, p.offset, p.reg, MEMK_STACK); break;
      case SlotWidth::single: emit_move_mem_fr4(ctx, SP, p.offset, p.reg, MEMK_STACK); break;
      case SlotWidth::dbl: emit_move_mem_fr8(ctx, SP, p.offset, p.reg, MEMK_STACK); break;
    }
    if (uses_r0(p.offset)) ctx->flags &= ~EMIT_R0_KNOWN;
    p = PendingSpillT{};
    ctx->flags2 |= EMIT2_FRAME_USED;
  }
}
