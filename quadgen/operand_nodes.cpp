// Operand kinds, register numbering, the NOP form and operand-node lists of the quadruple form.
#include <cstdio>
#include <cstring>

#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/quad_form.h"

// Registers run locals first, then integer stack positions, then floating-point ones. With 4
// locals and 3 integer positions, integer position 1 is register 5 and floating-point position 0
// is register 7.
uint32_t quad_int_stack_reg(const minfo *mi, int p) { return mi->nlocals + (uint32_t)p; }

uint32_t quad_fp_stack_reg(const minfo *mi, int q) {
  return mi->nlocals + mi->n_int_stack + (uint32_t)double_index(mi, mi->double_map, q);
}

// Clears the quadruple in place but keeps its pc, flags, the high byte of each operand kind and
// the values of the first two slots.
void quad_make_nop(cattr *c) {
  const int64_t pc = c->pc;
  const uint16_t oflags = c->oflags, cflags = c->cflags;
  opnd slots[3];
  memcpy(slots, c->slot, sizeof slots);
  memset(c, 0, sizeof *c);
  c->pc = pc;
  c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
  c->oflags = (uint16_t)((oflags & ~OF_NSRC_MASK) | OF_REMOVED);
  c->cflags = cflags | CF_CONST_OPERAND;
  memcpy(c->slot, slots, sizeof slots);
  c->slot[2].value = 0;
  for (opnd &s : c->slot) {
    s.kind &= 0xff00;
    s.reg = OPND_REG_NONE;
  }
}

namespace {

// Appends at the tail, so the list keeps the order of the calls.
int append_node(oprand_node *node, cattr **ref) {
  oprand_node **link = &quad_oprand_head(*ref);
  while (*link) link = &(*link)->next;
  *link = node;
  return 0;
}

oprand_node *new_node(minfo *mi) {
  auto *n = static_cast<oprand_node *>(jit_wmem_alloc(0, mi->wmem, sizeof(oprand_node)));
  if (!n) {
    fputs("not enough memory for making quadruple\n", stderr);
    return nullptr;
  }
  memset(n, 0, sizeof *n);
  return n;
}

}  // namespace

int Set_OPRAND(uint16_t kind, uint16_t value, cattr **ref, minfo *mi) {
  oprand_node *n = new_node(mi);
  if (!n) return 1;
  n->kind = kind;
  n->value = value;
  return append_node(n, ref);
}

int Set_OPRAND_ARG(uint16_t type_kind, uint8_t arg_index, uint8_t class_pos, uint8_t flag, int, cattr **ref,
                   minfo *mi) {
  oprand_node *n = new_node(mi);
  if (!n) return 1;
  n->kind = (uint16_t)((type_kind & ~0xf) | QF_ARG);
  // Packs two bytes: class_pos 2 and arg_index 5 give 0x0205.
  n->value = (uint16_t)(class_pos << 8 | arg_index);
  n->flag = flag;
  return append_node(n, ref);
}

// Adds the signed entries below q to q: a map starting 1, 0 takes position 2 to 3. The map must
// hold at least q entries.
int double_index(const minfo *, const uint8_t *map, int q) {
  if (q <= 0 || !map) return q;
  int r = q;
  for (int i = 0; i < q; i++) r += (int8_t)map[i];
  return r;
}

int double_index_BB(const minfo *mi, const uint8_t *map, int q) { return double_index(mi, map, q); }
