// Integer loads into general registers.
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"

static bool disp_fits(int64_t disp) { return static_cast<uint64_t>(disp) + 0x8000 <= 0xffff; }

void emit_move_gr_memds(EmitContextT *ctx, int rd, int ra, int64_t disp, uint32_t kind) {
  // RA = 0 reads as zero, a DS field drops the low two bits of the displacement, and a
  // displacement beyond 16 bits does not fit: each would load from another address.
  uint32_t reason = ra == 0 ? EMIT_ERR_R0_CLOBBER
                    : (disp & 3) != 0 ? EMIT_ERR_DS_ALIGN
                    : !disp_fits(disp) ? EMIT_ERR_BAD_OPERAND
                                       : EMIT_OK;
  if (reason != EMIT_OK) return emit_set_error(ctx, reason);
  InstWord w = inst_word(0xe8000000u | rd << 21 | ra << 16 | (static_cast<uint32_t>(disp) & 0xfffc),
                         inst_key(58), reg_bit(ra), reg_bit(rd));
  w.mem_kind = complete_mem_kind(ctx, kind);
  w.disp = disp;
  emit_inst(ctx, w);
}
