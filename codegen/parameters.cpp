// Incoming parameters' home slots and outgoing arguments passed in memory.
#include "codegen/parameters.h"

#include "bbattr.h"
#include "dataflow.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

// The character after one parameter type starting at p (an array: its run of '[' and the element
// type; a class: up to its ';').
const char *skip_type(const char *p) {
  while (*p == '[') p++;
  if (*p == 'L') {
    while (*p && *p != ';') p++;
  }
  return *p ? p + 1 : p;
}

void remap_definition(minfo *mi, uint32_t position, uint32_t k) {
  uint32_t block = position >> 16;
  // The entry pad holds no quadruples: its positions are pseudo-definitions of the arguments that
  // arrive at handler entries.
  if (block == 0) return;
  remap(mi, block, position & 0xffff, k);
}

}  // namespace

void eval_parms(MethodBlock *mb, EmitContextT *ctx) {
  const char *params = mb->signature;
  while (*params && *params != '(') params++;
  if (*params) params++;
  int n = (mb->access & ACC_STATIC) ? 0 : 1;
  for (const char *p = params; *p && *p != ')'; p = skip_type(p)) n++;
  auto home = [&](int position) { return int32_t(ctx->frame_size + 8 * uint32_t(n - position)); };
  int local = 0, position = 1;
  if (!(mb->access & ACC_STATIC)) {
    ctx->spill_slot[0] = home(1);
    local = 1;
    position = 2;
  }
  for (const char *p = params; *p && *p != ')'; p = skip_type(p), position++) {
    switch (*p) {
      case 'D':
        ctx->spill_slot[local] = ctx->spill_slot[local + 1] = home(position);
        local += 2;
        break;
      case 'J':
        ctx->spill_slot[local] = home(position);
        local += 2;
        break;
      default:  // B C F I S Z, a class or an array
        ctx->spill_slot[local] = home(position);
        local += 1;
        break;
    }
  }
}

void eval_args(minfo *mi, cattr *invoke) {
  oprand_node *node = quad_oprand_head(invoke);
  unsigned kind = cattr_kind(invoke);
  if (kind >= 6 && kind <= 9 && node) node = node->next;  // the dispatch target
  uint32_t count = 0;
  for (oprand_node *a = node; a; a = a->next) count++;
  if (count <= 8) return;
  uint32_t k = count - 1;
  for (oprand_node *a = node; a; a = a->next, k--) {
    unsigned ordinal = a->value >> 8;
    bool is_long = (a->kind & OPND_TYPE_MASK) == OPND_T_LONG;
    if (!(ordinal > 7 || (is_long && ordinal >= 7)) || a->value64 == 0) continue;
    if (a->kind & OPND_INLINE_CHAIN) {
      remap_definition(mi, uint32_t(a->value64 >> 32), k);
    } else {
      for (auto *c = reinterpret_cast<const VARREF *>(a->value64); c; c = c->next)
        remap_definition(mi, c->position, k);
    }
  }
}

void remap(minfo *mi, uint32_t block, uint32_t index, uint32_t k) {
  opnd &dest = mi->bbattr[block]->cattr[index]->slot[0];
  dest.reg = uint16_t((dest.reg & 0xff00) | (k & 0xff));
}
