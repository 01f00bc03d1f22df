// Rewriting of scalar-replaced objects: each access to an object that became locals turns into a
// move from or into the local of its slot (slot i of site k lives in local scalar_base[k] + i:
// the word offset of a field, or the element index), its length into a constant, and the moves of
// references to such objects disappear. The analysis side keeps an object real when an access to
// it is ambiguous (a base that may be several objects or null, an index outside the array).
#include <cstring>

#include "bbattr.h"
#include "minfo.h"
#include "opcodes.h"
#include "op_codes.h"
#include "qopt/escape.h"
#include "quadgen/const_table.h"
#include "quadgen/quad_form.h"

namespace {

constexpr uint8_t TC_INT = 0x10, TC_REF = 0x20, TC_LONG = 0x30, TC_DOUBLE = 0x40, TC_FLOAT = 0x50;
constexpr uint16_t ABSENT_KIND = 0;

uint32_t first_alloc_node(const fsea_ctx *c) { return uint32_t(c->n_params) + c->n_outside + 1; }

// The own allocation site of the first own allocation node of `set` (in site order), or -1.
int first_site(const fsea_ctx *c, const uint64_t *set) {
  for (uint32_t k = 0; k < c->n_alloc_sites; k++)
    if (fsea_has(set, first_alloc_node(c) + k)) return int(k);
  return -1;
}

uint32_t base_local(const fsea_ctx *c, const uint64_t *set) {
  const int k = first_site(c, set);
  return k >= 0 && c->scalar_base ? c->scalar_base[k] : 0;
}

cattr *site_quad(const fsea_ctx *c, uint32_t k) {
  cattr **slot = c->alloc_site_table.q ? c->alloc_site_table.q[k] : nullptr;
  return slot ? *slot : nullptr;
}

// The small-immediate length of an allocation site, or -1 (kept by scalar replacement once the
// walk may have deleted the allocation).
int32_t site_length(const fsea_ctx *c, uint32_t k) {
  if (c->site_length) return c->site_length[k];
  const cattr *q = site_quad(c, k);
  if (!q || (q->slot[1].kind & OPND_FORM_MASK) != QF_IMM) return -1;
  return q->slot[1].reg;
}

uint8_t type_class(uint16_t kind) { return uint8_t(kind & OPND_TYPE_MASK); }

void clear_slot(opnd &o) { memset(&o, 0, sizeof o); }
void set_slot(opnd &o, uint8_t kind_low, uint16_t reg) {
  clear_slot(o);
  o.kind = kind_low;
  o.reg = reg;
}

// Resets everything that belonged to the old operation; the destination keeps the low byte of its
// kind and its register unless the caller sets it.
void reset(cattr *q, unsigned opcode, unsigned n_src) {
  const opnd d = q->slot[0];
  q->pc = -1;
  q->oflags = uint16_t(OF_EXC_NIBBLE | n_src);
  q->cflags = 0;
  q->mb = nullptr;
  q->test_mark = 0;
  q->subop = 0;
  for (opnd &o : q->slot) clear_slot(o);
  set_slot(q->slot[0], uint8_t(d.kind), d.reg);
  q->slot[1].reg = q->slot[2].reg = OPND_REG_NONE;
  q->word0 = (q->word0 & ~CA_OPCODE_MASK) | opcode;
}

unsigned move_of(uint8_t tc) {
  switch (tc) {
    case TC_REF: return OPC_AMOVE;
    case TC_LONG: return OPC_LMOVE;
    case TC_DOUBLE: return OPC_DMOVE;
    case TC_FLOAT: return OPC_FMOVE;
    default: return OPC_IMOVE;
  }
}

void delete_in_place(cattr *q) {
  q->oflags |= OF_REMOVED;
  q->word0 = (q->word0 & ~(CA_OPCODE_MASK | CA_KIND_MASK)) | ((OTHERS_NOP << CA_KIND_SHIFT) & CA_KIND_MASK);
}

// The type class and narrowing of a primitive store into a replaced object; false for a store
// whose element kind has no move.
bool store_kind(const cattr *q, uint8_t *tc, unsigned *narrow) {
  *narrow = 0;
  switch (cattr_opcode(q)) {
    case OPC_IASTORE:
      *tc = TC_INT;
      *narrow = q->subop_h0 == 3 ? OPU_x2B : q->subop_h0 == 4 ? OPU_x2S : q->subop_h0 == 5 ? OPU_x2C : 0;
      return true;
    case OPC_IPUTFIELD: *tc = TC_INT; return true;
    case OPC_LASTORE: case OPC_LPUTFIELD: *tc = TC_LONG; return true;
    case OPC_FASTORE: case OPC_FPUTFIELD: *tc = TC_FLOAT; return true;
    case OPC_DASTORE: case OPC_DPUTFIELD: *tc = TC_DOUBLE; return true;
    case OPC_EASTORE: case OPC_EPUTFIELD: {
      const unsigned v = cattr_opcode(q) == OPC_EASTORE ? cattr_kind(q) : (q->subop_h0 & 0x1f);
      switch (v) {
        case 5: *tc = TC_INT; *narrow = OPU_x2C; return true;
        case 6: *tc = TC_FLOAT; return true;
        case 7: *tc = TC_DOUBLE; return true;
        case 8: *tc = TC_INT; *narrow = OPU_x2UB; return true;
        case 9: *tc = TC_INT; *narrow = OPU_x2S; return true;
        case 10: *tc = TC_INT; return true;
        case 11: *tc = TC_LONG; return true;
        default: return false;
      }
    }
    default:
      return false;
  }
}

}  // namespace

// ---- Analysis side -----------------------------------------------------------------------------

void check_local_for_multiple_objects(fsea_ctx *c, fsea_state *s, uint32_t r) {
  const uint64_t *S = s->locals[r];
  if (fsea_has(S, 0) || !BV_ONLY_ONE_BIT_SET(S, c->n_nodes)) fsea_or(c, c->require_ref, S);
}

void check_local_for_multiple_objects_and_array_bounds(fsea_ctx *c, fsea_state *s, uint32_t r,
                                                       int32_t index) {
  const uint64_t *S = s->locals[r];
  if (fsea_has(S, 0) || !BV_ONLY_ONE_BIT_SET(S, c->n_nodes)) {
    fsea_or(c, c->require_ref, S);
    return;
  }
  const uint32_t lo = first_alloc_node(c), hi = lo + c->n_alloc_sites;
  for (uint32_t n = lo; n < hi; n++) {
    if (!fsea_has(S, n)) continue;
    const int32_t len = site_length(c, n - lo);
    if (len >= 0 && (index < 0 || index >= len)) fsea_add(c->require_ref, n);
  }
}

int only_scalar_replaced(fsea_ctx *c, const uint64_t *set) {
  if (!c->scalar_replaced || fsea_empty(c, set)) return 0;
  for (uint32_t w = 0; w < c->n_words; w++)
    if (set[w] & ~c->scalar_replaced[w]) return 0;
  return 1;
}

int is_scalar_replaced(fsea_ctx *c, uint32_t n) { return c->scalar_replaced && fsea_has(c->scalar_replaced, n); }

// ---- In-place rewrites -------------------------------------------------------------------------

void replace_zero_load(fsea_ctx *, minfo *mi, cattr *q, uint8_t tc, const opnd *dest) {
  const uint8_t t = dest ? type_class(dest->kind) : tc;
  reset(q, move_of(tc), 1);
  if (tc == TC_DOUBLE || tc == TC_FLOAT) {
    // A floating zero is a constant of the method's table, as every other floating constant.
    uint32_t words[2] = {0, 0};
    const uint32_t tag = tc == TC_DOUBLE ? CT_DOUBLE : CT_FLOAT;
    uint32_t *e = mi ? SearchConstTable(mi, &mi->consttab.pool, tag, words) : nullptr;
    uint8_t form = QF_CONST;
    if (!e && mi) {
      e = AddConstTable(mi, &mi->consttab.own, tag, words);
      form = QF_CONST2;
    }
    set_slot(q->slot[1], uint8_t(t | form), OPND_REG_NONE);
    q->constant = reinterpret_cast<uint64_t>(e);
    if (e) q->cflags |= CF_CONST_OPERAND;
  } else {
    set_slot(q->slot[1], uint8_t(t | QF_IMM), 0);
  }
}

void replace_load(fsea_ctx *c, cattr *q, const uint64_t *T, int32_t slot, uint8_t tc) {
  const uint32_t r = base_local(c, T) + uint32_t(slot);
  if (cattr_opcode(q) == OPC_IALOAD && q->subop_h0 == 6 && tc == TC_INT) {
    reset(q, OPC_IOP2, 2);
    q->subop_h0 = OPB_AND;
    set_slot(q->slot[1], uint8_t(tc | QF_REG), uint16_t(r));
    set_slot(q->slot[2], 0x13, 255);
    return;
  }
  reset(q, move_of(tc), 1);
  set_slot(q->slot[1], uint8_t(tc | QF_REG), uint16_t(r));
}

void replace_store(fsea_ctx *c, cattr *q, const uint64_t *T, int32_t slot, uint8_t tc, unsigned narrow,
                   const opnd *value) {
  const uint32_t r = base_local(c, T) + uint32_t(slot);
  const opnd v = *value;
  reset(q, narrow ? unsigned(OPC_IOP1) : move_of(tc), 1);
  if (narrow) q->subop_h0 = uint16_t(narrow);
  set_slot(q->slot[0], uint8_t(tc | QF_REG), uint16_t(r));
  set_slot(q->slot[1], uint8_t(v.kind), v.reg);
  // A constant value stays where the store had it, in the record's constant word.
  if ((v.kind & OPND_FORM_MASK) == QF_CONST || (v.kind & OPND_FORM_MASK) == QF_CONST2) q->cflags |= CF_CONST_OPERAND;
}

// ---- Rewrite side ------------------------------------------------------------------------------

void scalar_replace_load(fsea_ctx *c, minfo *, fsea_state *s, cattr *q, uint32_t, uint32_t base,
                         int32_t slot, const void *dest) {
  if (!c->scalar_replaced) return;
  uint64_t T[FSEA_MAX_WORDS];
  for (uint32_t w = 0; w < c->n_words; w++) T[w] = s->locals[base][w] & c->scalar_replaced[w];
  if (fsea_empty(c, T)) return;
  replace_load(c, q, T, slot, type_class(static_cast<const opnd *>(dest)->kind));
}

void scalar_replace_store(fsea_ctx *c, minfo *, fsea_state *s, cattr *q, uint32_t base, int32_t slot,
                          const void *value) {
  if (!c->scalar_replaced) return;
  uint64_t T[FSEA_MAX_WORDS];
  for (uint32_t w = 0; w < c->n_words; w++) T[w] = s->locals[base][w] & c->scalar_replaced[w];
  if (fsea_empty(c, T)) return;
  uint8_t tc;
  unsigned narrow;
  if (!store_kind(q, &tc, &narrow)) return;
  replace_store(c, q, T, slot, tc, narrow, static_cast<const opnd *>(value));
}

void scalar_replace_obj_load(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q, uint32_t, uint32_t base,
                             uint32_t field, int32_t slot, const void *dest) {
  if (!c->scalar_replaced) return;
  const uint64_t *B = s->locals[base];
  if (fsea_intersects(c, B, s->escaped) || fsea_intersects(c, B, s->local_escaped)) return;
  uint64_t V[FSEA_MAX_WORDS];
  fsea_clear(c, V);
  for (uint32_t j = 1; j < c->n_nodes; j++)
    if (fsea_has(B, j) && field < c->edge_count[j]) fsea_or(c, V, c->edges[j][field]);
  const uint8_t tc = type_class(static_cast<const opnd *>(dest)->kind);
  uint64_t T[FSEA_MAX_WORDS];
  for (uint32_t w = 0; w < c->n_words; w++) T[w] = B[w] & c->scalar_replaced[w];
  if (fsea_empty(c, T)) return;
  if (fsea_empty(c, V)) {
    replace_zero_load(c, mi, q, tc, static_cast<const opnd *>(dest));
  } else if (!only_scalar_replaced(c, V)) {
    replace_load(c, q, T, slot, tc);
  } else {
    delete_in_place(q);
  }
}

void scalar_replace_obj_store(fsea_ctx *c, minfo *, fsea_state *s, cattr *q, uint32_t base, int32_t slot,
                              const void *value) {
  if (!c->scalar_replaced) return;
  const auto *v = static_cast<const opnd *>(value);
  if ((v->kind & OPND_FORM_MASK) == QF_REG && v->reg < c->n_regs && only_scalar_replaced(c, s->locals[v->reg])) {
    delete_in_place(q);
    return;
  }
  uint64_t T[FSEA_MAX_WORDS];
  for (uint32_t w = 0; w < c->n_words; w++) T[w] = s->locals[base][w] & c->scalar_replaced[w];
  if (fsea_empty(c, T)) return;
  replace_store(c, q, T, slot, TC_REF, 0, v);
}

void replace_arraylength(fsea_ctx *c, minfo *, fsea_state *s, cattr *q) {
  const uint16_t b = q->slot[1].reg;
  if ((q->slot[1].kind & OPND_FORM_MASK) != QF_REG || b >= c->n_regs) return;
  const uint64_t *S = s->locals[b];
  if (fsea_empty(c, S)) return;
  const int k = first_site(c, S);
  const int32_t len = k >= 0 ? site_length(c, uint32_t(k)) : -1;
  if (len < 0) return;
  reset(q, OPC_IMOVE, 1);
  set_slot(q->slot[1], 0x13, uint16_t(len));
}
