// Reading the interpreter's profile-trace area.
#include "frontend/mmi_trace.h"

#include "frontend/bytecode_tables.h"
#include "host/vamo.h"
#include "vmrecords.h"

namespace {

// Turns the bit fields lying before a method's bytecode into branch outcomes and switch case
// counts. A decoder passes a bytecode address to mmi_trace_field, which finds the code word
// holding it and extracts that word's field; the area is only read. For branches the caller picks
// the decoder that fits the branch's state. For switches countMmiTrace_switch and
// decodeMmiTrace_switch test the opcode themselves and stop early if the switch never ran, while
// the _core forms and totalCountMmiTrace_switch read the fields without that test.
uint32_t unit() { return vamo_mmiProfileTraceRegistryUnit; }

// Field of code word k.
uint32_t word_field(const MethodBlock *mb, uint64_t k) {
  uint32_t u = unit();
  uint32_t w = 1u << u;
  // With u = 1 a field is 2 bits wide, so word 5 lies (10 + 8) / 8 = 2 bytes before the code, at
  // shift (5 % 4) * 2 = 2. A u above 3 would make 8 / w zero and the remainder below undefined.
  const uint8_t *byte = mb->code - ((k << u) + 8) / 8;
  uint32_t shift = uint32_t(k % (8 / w)) * w;
  return (uint32_t(*byte) >> shift) & ((1u << w) - 1);
}

uint64_t word_of(const MethodBlock *mb, const uint8_t *p) { return uint64_t(p - mb->code) / 4; }

// The default word of the switch at sw: the first 4-aligned address after the opcode.
const uint8_t *default_word(const uint8_t *sw) {
  // Adding 4 before masking always steps past the opcode: an opcode at address 4 or 7 has its
  // default word at 8. The address is aligned, not the bytecode offset, so this matches the class
  // file padding only when the code starts 4-aligned.
  return reinterpret_cast<const uint8_t *>((reinterpret_cast<uintptr_t>(sw) + 4) & ~uintptr_t(3));
}

bool not_rewritten(unsigned op) { return op == opc_tableswitch || op == opc_lookupswitch; }

}  // namespace

uint32_t mmi_trace_field(const MethodBlock *mb, const uint8_t *p) {
  return word_field(mb, word_of(mb, p));
}

void decodeMmiTrace_nonquick(const uint8_t *branch, const MethodBlock *mb, int32_t *set,
                             int32_t *clear) {
  uint32_t f = mmi_trace_field(mb, branch);
  int32_t s = 0, c = 0;
  if (f != 0) {
    // The lowest set bit is the start marker; the outcomes lie above it.
    int marker = __builtin_ctz(f);
    // With H = 4 and f = 0110 the marker is bit 1; bit 3 counts as clear and bit 2 as set. The
    // zero test above is needed because __builtin_ctz(0) is undefined.
    for (int i = int(vamo_mmiProfileTraceHistoryLength) - 1; i > marker; i--) {
      if ((f >> i) & 1) s++;
      else c++;
    }
  }
  *set = s;
  *clear = c;
}

void decodeMmiTrace_quick(const uint8_t *branch, const MethodBlock *mb, int32_t *set,
                          int32_t *clear) {
  uint32_t f = mmi_trace_field(mb, branch);
  int32_t s = 0, c = 0;
  // There is no marker to stop at, so a zero field yields H clear outcomes here, where the
  // nonquick decoder yields none.
  for (int i = int(vamo_mmiProfileTraceHistoryLength) - 1; i >= 0; i--) {
    if ((f >> i) & 1) s++;
    else c++;
  }
  *set = s;
  *clear = c;
}

int isnot_executed_none_quick_switch(const MethodBlock *mb, const uint8_t *sw) {
  const uint8_t *d = default_word(sw);
  return mmi_trace_field(mb, sw) == 0 && mmi_trace_field(mb, d + 4) == 0;
}

uint32_t totalCountMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n,
                                   uint32_t *default_count) {
  const uint8_t *d = default_word(sw);
  bool table = bc_is_tableswitch(*sw);
  uint32_t def = mmi_trace_field(mb, d);
  uint32_t total = def;
  // Tableswitch offsets follow the default, low and high words; lookupswitch pairs follow the
  // default and the pair count. Case 3 is therefore at d + 20 or d + 24.
  for (uint32_t i = 1; i <= n; i++)
    total += mmi_trace_field(mb, table ? d + 12 + 4 * uint64_t(i - 1) : d + 8 + 8 * uint64_t(i - 1));
  *default_count = def;
  return total;
}

uint32_t countMmiTrace_switch_core(const MethodBlock *mb, const uint8_t *sw, uint32_t n) {
  const uint8_t *d = default_word(sw);
  bool table = bc_is_tableswitch(*sw);
  uint32_t count = mmi_trace_field(mb, d) != 0;
  for (uint32_t i = 1; i <= n; i++) {
    if (table) {
      count += mmi_trace_field(mb, d + 12 + 4 * uint64_t(i - 1)) != 0;
    } else {
      const uint8_t *pair = d + 8 + 8 * uint64_t(i - 1);
      count += mmi_trace_field(mb, pair) != 0;
      count += mmi_trace_field(mb, pair + 4) != 0;
    }
  }
  return count;
}

uint32_t countMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n) {
  if (not_rewritten(*sw) && isnot_executed_none_quick_switch(mb, sw)) return 0;
  return countMmiTrace_switch_core(mb, sw, n);
}

void decodeMmiTrace_switch_core(const MethodBlock *mb, const uint8_t *sw, uint32_t n,
                                uint32_t *nonzero, uint32_t *total, uint32_t *default_side,
                                uint16_t *counts, int32_t *keys) {
  unsigned op = *sw;
  if (!bc_is_switch(op)) {
    *nonzero = 0;
    *total = 0;
    return;
  }
  const uint8_t *d = default_word(sw);
  uint32_t nz = 0, sum = 0;
  auto take = [&](uint32_t f) {
    if (f != 0) {
      nz++;
      sum += f;
    }
    return f;
  };
  uint32_t def = take(mmi_trace_field(mb, d));
  counts[0] = uint16_t(def);
  keys[0] = 0;
  uint32_t side = def;
  if (bc_is_tableswitch(op)) {
    int32_t low = bc_s32(d + 4);
    for (uint32_t i = 1; i <= n; i++) {
      counts[i] = uint16_t(take(mmi_trace_field(mb, d + 12 + 4 * uint64_t(i - 1))));
      // The addition is unsigned so that a low near the int maximum wraps instead of overflowing.
      keys[i] = int32_t(uint32_t(low) + i - 1);
    }
  } else {
    for (uint32_t i = 1; i <= n; i++) {
      const uint8_t *pair = d + 8 + 8 * uint64_t(i - 1);
      counts[i] = uint16_t(take(mmi_trace_field(mb, pair)));
      keys[i] = bc_s32(pair);
      uint32_t off = take(mmi_trace_field(mb, pair + 4));
      // The index is widened before negation; a negated uint32_t would become a huge positive
      // index.
      counts[-int64_t(i)] = uint16_t(off);
      // With default 2 and one pair holding match 3 and offset 1, total is 6 and default_side is
      // 3, while totalCountMmiTrace_switch would return 5.
      side += off;
    }
  }
  *nonzero = nz;
  *total = sum;
  *default_side = side;
}

void decodeMmiTrace_switch(const MethodBlock *mb, const uint8_t *sw, uint32_t n, uint32_t *nonzero,
                           uint32_t *total, uint32_t *default_side, uint16_t *counts,
                           int32_t *keys) {
  if (not_rewritten(*sw) && isnot_executed_none_quick_switch(mb, sw)) {
    *nonzero = 0;
    *total = 0;
    return;
  }
  decodeMmiTrace_switch_core(mb, sw, n, nonzero, total, default_side, counts, keys);
}
