// The element facts of an inlined System.arraycopy (arraycopy_info.h).
#include "codegen/arraycopy_info.h"

#include "bbattr.h"
#include "codegen/operands.h"

namespace {

// A position or length from its descriptor and the mark that says it is non-negative.
ArraycopyPositionT position_of(const cattr *q, const EmitOperandT &d, uint32_t mark) {
  if (d.kind == EOP_CONST && int32_t(uint32_t(d.value)) >= 0)
    return ArraycopyPositionT{1, 0, int32_t(uint32_t(d.value))};
  if (q->word0 & mark) return ArraycopyPositionT{0, 0, 0};
  return ArraycopyPositionT{0, ARRAYCOPY_CHECK_NEGATIVE, 0};
}

uint32_t alignment(const ArraycopyPositionT &p, uint32_t size) {
  if (size >= 4) return 0;
  return p.is_const ? uint32_t((int64_t(p.value) * size) % 4) : 4;
}

}  // namespace

int get_System_arraycopy_element_info(EmitContextT *ctx, cattr *q, ArraycopyElementInfoT *info) {
  const unsigned kind = cattr_kind(q);
  info->elem_type = uint16_t(kind);
  emit_operand_list(ctx, q, info->operands, 5);

  ArraycopyPositionT &src = info->pos[ARRAYCOPY_SRC_POS], &dst = info->pos[ARRAYCOPY_DST_POS],
                     &len = info->pos[ARRAYCOPY_LENGTH];
  src = position_of(q, info->operands[ARRAYCOPY_OP_SRC_POS], TM_MEMCOPY_SRC_POS);
  dst = position_of(q, info->operands[ARRAYCOPY_OP_DST_POS], TM_MEMCOPY_DST_POS);
  len = position_of(q, info->operands[ARRAYCOPY_OP_LENGTH], TM_MEMCOPY_LENGTH);

  info->caller_flag = 0;

  // Different arrays never need the backward copy; otherwise only constant positions (and a
  // constant length) can rule it out. The sums are 64-bit.
  uint8_t backward = 1;
  if (q->subop_h0 == 1) {
    backward = 0;
  } else if (src.is_const && dst.is_const &&
             (dst.value <= src.value || (len.is_const && int64_t(src.value) + len.value <= dst.value))) {
    backward = 0;
  }
  info->may_overlap = backward;

  const uint64_t log2 = kind == 2 ? 3 : (kind & 3);
  const uint32_t size = 1u << log2;
  info->src_align = alignment(src, size);
  info->dst_align = alignment(dst, size);
  info->log2_size = log2;
  return 0;
}
