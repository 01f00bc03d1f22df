// Decoding of trap words into exception codes, and the completion of MIN / -1.
#include "runtime/trap_decode.h"

namespace {

// TO values of the conditions the checks use.
constexpr uint32_t TO_EQ = 4, TO_LEU = 6, TO_GTU = 1, TO_LTU = 2, TO_ALWAYS = 28;

constexpr uint32_t primary(uint32_t w) { return w >> 26; }
constexpr uint32_t to_field(uint32_t w) { return (w >> 21) & 31; }
constexpr uint32_t ra_field(uint32_t w) { return (w >> 16) & 31; }
constexpr uint32_t rb_field(uint32_t w) { return (w >> 11) & 31; }
constexpr int64_t simm(uint32_t w) { return static_cast<int16_t>(w & 0xffff); }
constexpr int64_t low_word(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

// li r0,imm (addi r0,0,imm): the 16-bit immediate, or -1 for another word.
int64_t li_r0_value(uint32_t w) { return (w & 0xffff0000u) == 0x38000000u ? int64_t(w & 0xffff) : -1; }

TrapMeaning code(uint64_t c, int64_t p1 = 0) { return TrapMeaning{false, c, p1}; }

TrapMeaning decode_eq_immediate(const TrapSite &t, uint64_t glue_start, uint64_t glue_end) {
  if (simm(t.word) == -1 && divide_word(t.next).is_divide) return TrapMeaning{true, 0, 0};
  if (t.nip >= glue_start && t.nip < glue_end) {
    switch (li_r0_value(t.prev)) {
      case 0x4004: return code(0x4004);
      case 0x6004: return code(0x6004);
      case 0x4011: return code(0x7011);
      case 0x4020: return code(0x7020, low_word(t.gpr[4]));  // the negative length is in r4
      default: break;
    }
  }
  return code(4);
}

}  // namespace

DivideWord divide_word(uint32_t w) {
  uint32_t xo = (w >> 1) & 0x1ff;  // without OE
  DivideWord d{};
  d.is_divide = primary(w) == 31 && (xo == 491 || xo == 489);
  d.doubleword = xo == 489;
  d.record = (w & 1) != 0;
  d.rt = static_cast<int>((w >> 21) & 31);
  d.ra = static_cast<int>(ra_field(w));
  return d;
}

TrapMeaning trap_decode(const TrapSite &t, uint64_t glue_start, uint64_t glue_end) {
  const uint32_t w = t.word, to = to_field(w);
  const uint64_t r0 = t.gpr[0];
  if (primary(w) == 3 || primary(w) == 2) {  // twi, tdi
    switch (to) {
      case TO_EQ: return decode_eq_immediate(t, glue_start, glue_end);
      case TO_LEU:
      case TO_GTU: return code(EXC_INDEX_OUT_OF_BOUNDS, simm(w));
      case TO_LTU: return code(EXC_DIVIDE_BY_ZERO);
      default: return code(r0);
    }
  }
  const uint32_t xo = (w >> 1) & 0x3ff;
  if (primary(w) == 31 && (xo == 4 || xo == 68)) {  // tw, td
    const uint64_t rb = t.gpr[rb_field(w)];
    switch (to) {
      case TO_LEU: return code(EXC_INDEX_OUT_OF_BOUNDS, low_word(rb));
      case TO_GTU:
        if (ra_field(w) == 14 && rb_field(w) == 1) return code(EXC_STACK_OVERFLOW);
        return code(EXC_INDEX_OUT_OF_BOUNDS, low_word(rb));
      case TO_EQ: return code(EXC_ARRAY_STORE);
      case TO_ALWAYS:
        // The linkage check hands over the method block in r12, all 64 bits of it.
        if (r0 == 0x4002) return code(0x4002, static_cast<int64_t>(t.gpr[12]));
        return code(r0);
      default: return code(r0);
    }
  }
  return code(r0);
}

uint64_t complete_divide_overflow(uint32_t divide, uint64_t *gpr, uint64_t *ccr, uint64_t nip) {
  const DivideWord d = divide_word(divide);
  const uint64_t dividend = gpr[d.ra];
  const bool minimum = d.doubleword ? dividend == 0x8000000000000000ull
                                    : static_cast<uint32_t>(dividend) == 0x80000000u;
  if (!minimum) return nip + 4;
  gpr[d.rt] = d.doubleword ? 0x8000000000000000ull : 0xffffffff80000000ull;
  // CR0 reads "less than"; its summary-overflow bit stays as it was.
  if (d.record) *ccr = (*ccr & ~uint64_t(0xe0000000u)) | 0x80000000u;
  return nip + 8;
}
