// Inline type checks: rewrite_type expands an OPC_CHECKCAST, OPC_INSTANCEOF or OPC_CLASSTYPECHECK
// into a small graph of test blocks that decide the common outcomes with a few loads and compares
// (null, the array header, the exact class, the one-entry caches of the object's class), and keeps
// the check itself in a rare slow-path block for the cases they cannot decide; and the splicing of
// those blocks into the block table, the edges, the predecessor counts and the loop records.
//
// Blocks, in creation order (absent ones skipped), then the continuation:
//   class test    the object's method table (or its class block) against the target's
//   null test     a null object goes to the false block (instanceof) or on (checkcast)
//   false block   instanceof result 0
//   header test   arrays against non-array targets, the element type against array targets
//   element test  the element class of a one-dimensional reference array
//   cache test    the cache word of the object's class that the runtime's slow path fills
//   negative cache  instanceof: the cache of the last class that failed
//   slow path     the check quadruple itself, on a rare path
//   continuation  the quadruples that followed the check
#include <cstring>

#include "bbattr.h"
#include "cond_code.h"
#include "frontend/blockgraph.h"
#include "host/options.h"
#include "host/vamo.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"
#include "quadgen/block_split.h"
#include "quadgen/lowering.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

// Block roles; the order of the enumeration is the creation order.
enum Role : int {
  R_CLASS,
  R_NULL,
  R_FALSE,
  R_HEADER,
  R_ELEMENT,
  R_CACHE,
  R_NEGATIVE,
  R_SLOW,
  R_CONT,
  R_COUNT
};
// The order in which the new blocks join the loop member lists.
constexpr Role kLoopOrder[] = {R_HEADER, R_CLASS, R_NULL, R_FALSE, R_CACHE,
                               R_NEGATIVE, R_SLOW, R_ELEMENT, R_CONT};

constexpr uint32_t BB2_NEW_BLOCK = 0x80000000;           // a block made by the expansion
constexpr uint32_t BB2_HINT_40000 = 0x40000, BB2_HINT_80000 = 0x80000;

constexpr uint32_t TC_NONNULL = 0x800000;       // TestedMarks: the object is known non-null
constexpr uint32_t TC_CLASSFLOW = 0x400000;     // class-flow mark ...
constexpr uint32_t TC_CLASSFLOW_OFF = 0x1000000;  // ... unless this bit is set too

constexpr uint8_t K_WORD = 0x71, K_WORD_IMM = 0x73, K_WORD_CONST = 0x75, K_ADDR = 0x61,
                  K_INT = 0x11, K_INT_IMM = 0x13, K_NULL = 0x23;
constexpr uint16_t SMEM_SUBOP = 8;
constexpr int CACHE_CAST = 512, CACHE_INSTANCE = 504, CACHE_INSTANCE_FAIL = 496, CACHE_STORE = 136;

void put(opnd &o, uint8_t kind, uint16_t reg) {
  o.kind = (uint16_t)((o.kind & 0xff00) | kind);
  o.reg = reg;
}
opnd operand(uint8_t kind, uint16_t reg) {
  opnd o{};
  o.kind = kind;
  o.reg = reg;
  return o;
}
void set_sources(cattr *c, unsigned n) { c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | n); }

// A check rewritten in place into the emptied form: opcode 0 of kind 5, no operands, no sources,
// removed and raising nothing.
void make_nop(cattr *c) {
  c->word0 = OPC_OTHERS | OTHERS_NOP << CA_KIND_SHIFT;
  for (opnd &o : c->slot) put(o, 0, OPND_REG_NONE);
  c->oflags = (uint16_t)((c->oflags & ~OF_NSRC_MASK) | OF_REMOVED | OF_EXC_NIBBLE);
}

struct Expansion {
  minfo *mi;
  bbattr *bb;
  int index;
  cattr *check;
  unsigned op;
  bool present[R_COUNT] = {};
  uint32_t second_bits[R_COUNT] = {};
  bbattr *block[R_COUNT] = {};
  cattr *code[R_COUNT][8] = {};
  int n_code[R_COUNT] = {};

  bbattr *entry() const { return block[R_NULL] ? block[R_NULL] : block[R_HEADER] ? block[R_HEADER] : block[R_CLASS]; }
  bbattr *fail() const { return block[R_SLOW] ? block[R_SLOW] : block[R_FALSE]; }
  cattr *add(Role r, unsigned opcode) {
    cattr *c = split_new_quad(mi, opcode);
    code[r][n_code[r]++] = c;
    return c;
  }
};

// ---------------------------------------------------------------------------------------------
// The splicing.

// Creates the records of the present blocks, moves the exit pad behind them, hands B's successors
// and the quadruples after the check to the continuation and makes B fall into the entry block.
// The blocks' successor arrays are filled by the caller. Answers whether the depth-first list was
// given up with the old block table (it is rebuilt once the blocks are complete).
bool splice_blocks(Expansion &e, uint32_t n_succ[R_COUNT], bool result_copy) {
  minfo *mi = e.mi;
  bbattr *b = e.bb;
  uint32_t n = 0;
  for (int r = 0; r < R_COUNT; r++) n += e.present[r];

  // 1. Room for n blocks; the exit pad moves to the new last index.
  int reset = 0;
  table_expansion(mi, (int32_t)n, 0, 0, 0, 0, 0, 0, &reset);
  const uint32_t first = mi->n_bb - 1;
  bbattr *exit = mi->bbattr[first];
  relink_terminal_link(mi, exit, first + n);

  // 2. One piece for the records and their successor arrays; B's new array follows the
  // continuation's record.
  uint64_t bytes = 0;
  for (int r = 0; r < R_COUNT; r++)
    if (e.present[r]) bytes += sizeof(bbattr) + (r == R_CONT ? 8 : (4 * n_succ[r] + 7) / 8 * 8);
  char *piece = static_cast<char *>(bb_table_alloc(mi->wmem, bytes));
  int32_t *b_succ = nullptr;

  // 3-4. Copies of B.
  uint32_t id = first;
  for (int r = 0; r < R_COUNT; r++) {
    if (!e.present[r]) continue;
    bbattr *nb = reinterpret_cast<bbattr *>(piece);
    piece += sizeof(bbattr);
    split_copy_block(nb, b, id);
    if (r == R_CONT) {
      nb->n_succ = b->n_succ;
      nb->succ = b->succ;
      b_succ = reinterpret_cast<int32_t *>(piece);
      piece += 8;
    } else {
      nb->flags2 |= BB2_NEW_BLOCK | e.second_bits[r];
      nb->n_succ = n_succ[r];
      nb->succ = reinterpret_cast<int32_t *>(piece);
      piece += (4 * n_succ[r] + 7) / 8 * 8;
    }
    mi->bbattr[id++] = nb;
    e.block[r] = nb;
  }

  // 5.
  mi->n_bb += n;
  bbattr *cont = e.block[R_CONT];

  // 6. Pre-entry links of loops entered from B now name the continuation.
  for (uint32_t k = b->n_succ; k-- > 0;) {
    const int32_t s = b->succ[k];
    if (s <= 0 || (uint32_t)s >= mi->n_bb) continue;
    bbattr *sb = mi->bbattr[s];
    if (!(sb->flags & BB_LOOP) || sb->loop_index < 0) continue;
    linfo *li = mi->linfo[sb->loop_index];
    if (!(li->flags & LI_FLAT)) relink_loop_pre_entry_links(li, sb, cont, b);
  }

  // 7. Loop membership, in the order header test, class test, null test, false block, cache test,
  // negative cache, slow path, element test, continuation.
  bbattr *in_loop_order[R_COUNT];
  uint32_t k_loop = 0;
  for (Role r : kLoopOrder)
    if (e.block[r]) in_loop_order[k_loop++] = e.block[r];
  split_add_loop_members(mi, b, in_loop_order, k_loop, cont);

  // 8. The exit pad's predecessor entry of B names the continuation. B never lists the exit pad
  // among two or more successors (a block that leaves the method has no other successor).
  const int32_t exit_id = (int32_t)(mi->n_bb - 1);
  if (b->n_succ == 1 && b->succ[0] == exit_id) {
    for (uint32_t k = 0; k < exit->n_pred; k++)
      if (exit->succ[k] == (int32_t)b->id) {
        exit->succ[k] = (int32_t)cont->id;
        break;
      }
  }

  // 9. The continuation's code.
  const uint32_t after = b->n_cattr - (uint32_t)e.index - 1;
  const uint32_t count = after + (result_copy ? 1 : 0);
  if (count == 0) {
    cattr *g = split_new_quad(mi, OPC_GOTO);
    g->target = (uint64_t)cont->succ[0];
    cont->cattr = split_code_table(mi, 1);
    cont->cattr[0] = g;
    cont->n_cattr = cont->cattr_capacity = 1;
  } else {
    cont->cattr = split_code_table(mi, count);
    if (after) catbl_ncopy(cont->cattr + (count - after), b->cattr + e.index + 1, after);
    cont->n_cattr = cont->cattr_capacity = count;
  }

  // 10. B falls into the entry block and ends before the check.
  b_succ[0] = (int32_t)e.entry()->id;
  b->succ = b_succ;
  b->n_succ = 1;
  b->n_cattr = (uint32_t)e.index;
  if (e.index == 0) {
    cattr *nop = split_new_quad(mi, OPC_OTHERS);
    cattr_set_kind(nop, OTHERS_NOP);
    nop->oflags |= OF_REMOVED;
    b->cattr = split_code_table(mi, 1);
    b->cattr[0] = nop;
    b->n_cattr = b->cattr_capacity = 1;
  }
  return reset != 0;
}

// Step 11 with the entry block's edge from B, and step 12.
void count_edges(Expansion &e) {
  minfo *mi = e.mi;
  for (int r = 0; r < R_CONT; r++) {
    bbattr *nb = e.block[r];
    if (!nb) continue;
    for (uint32_t k = 0; k < nb->n_succ; k++) mi->bbattr[nb->succ[k]]->n_pred++;
  }
  e.entry()->n_pred++;
  mi->flags |= MI_UD_STALE;
}

// ---------------------------------------------------------------------------------------------
// Block contents.

cattr *smemload(Expansion &e, Role r, uint16_t dst, const opnd &base, uint16_t disp) {
  cattr *c = e.add(r, OPC_SMEMLOAD);
  c->subop_h0 = SMEM_SUBOP;
  put(c->slot[0], K_WORD, dst);
  c->slot[1] = base;
  c->slot[2] = operand(K_INT_IMM, disp);
  c->smem_disp = disp;
  set_sources(c, 2);
  return c;
}
void branch(Expansion &e, Role r, unsigned opcode, unsigned cond, const opnd &a, const opnd &b, const bbattr *to) {
  cattr *c = e.add(r, opcode);
  c->subop_h0 = (uint16_t)cond;
  c->slot[1] = a;
  c->slot[2] = b;
  c->target = to->id;
  set_sources(c, 2);
}
void aconst(Expansion &e, Role r, uint16_t dst, const void *value) {
  cattr *c = e.add(r, OPC_ACONST);
  put(c->slot[0], K_WORD, dst);
  put(c->slot[1], K_WORD_CONST, OPND_REG_NONE);
  c->constant = reinterpret_cast<uint64_t>(value);
  c->cflags |= CF_CONST_OPERAND;
  set_sources(c, 1);
}
void imove(Expansion &e, Role r, const opnd &dst, const opnd &src) {
  cattr *c = e.add(r, OPC_IMOVE);
  c->slot[0] = dst;
  c->slot[1] = src;
  set_sources(c, 1);
}
void op2(Expansion &e, Role r, unsigned opcode, unsigned subop, const opnd &d, const opnd &a, const opnd &b) {
  cattr *c = e.add(r, opcode);
  c->subop_h0 = (uint16_t)subop;
  c->slot[0] = d;
  c->slot[1] = a;
  c->slot[2] = b;
  set_sources(c, 2);
}

void set_code(minfo *mi, bbattr *nb, cattr **code, int n) {
  nb->cattr = split_code_table(mi, (uint32_t)n);
  memcpy(nb->cattr, code, sizeof(cattr *) * (uint64_t)n);
  nb->n_cattr = nb->cattr_capacity = (uint32_t)n;
}

uint32_t cp_u32(const ClassBlock *cls, int slot) { return cp_slot_hi32(cls->constantpool[slot]); }

}  // namespace

void rewrite_type(minfo *mi, TypeCheckTemps *temps, bbattr *bb, int index, ClassBlock *cls, int *added) {
  cattr *q = bb->cattr[index];
  const unsigned op = cattr_opcode(q);
  const bool store_check = op == OPC_CLASSTYPECHECK;
  opnd &object = q->slot[store_check ? 2 : 1];

  // 1. Left for the runtime.
  if (optionsSet[0] && queryOption("NINLINECAST")) return;
  if (bb->flags2 & BB2_RARE) return;
  if (op == OPC_INSTANCEOF && quad_kind_form(q->slot[0].kind) == QF_NONE) return;
  if (store_check && quad_kind_form(q->slot[1].kind) == QF_CONST) return;

  // 2. The null constant: the cast and the store check hold, the instance test answers 0.
  if (quad_kind_form(object.kind) == QF_IMM && object.reg == 0) {
    if (op == OPC_INSTANCEOF) {
      q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_IMOVE;
      put(q->slot[1], K_INT_IMM, 0);
    } else {
      make_nop(q);
    }
    return;
  }

  // 3. Classification.
  const bool array = !store_check && cls->name[0] == '[';
  const bool final_class = !store_check && (cls->access & ACC_FINAL);
  const bool exact = array || final_class;
  const bool instance_final = op == OPC_INSTANCEOF && final_class;
  const bool interface = !store_check && (cls->access & ACC_INTERFACE);
  const bool object_class = !store_check && vamo_classJavaLangObject &&
                            cls == static_cast<ClassBlock *>(*vamo_classJavaLangObject);
  const bool array_capable = op != OPC_INSTANCEOF || array || object_class || interface;
  uint32_t dims = 0, elem = 0;
  if (array) {
    dims = cp_u32(cls, ARRAYCP_DIMENSIONS);
    // The record holds the innermost element type; the elements of an array of more than one
    // dimension are references.
    elem = dims > 1 ? (uint32_t)T_REFERENCE : cp_u32(cls, ARRAYCP_ELEM_TYPE);
  }
  const void *comparand = cls;
  bool comparand_mt = false;
  if (array && dims == 1 && elem == T_REFERENCE) {
    comparand = reinterpret_cast<const void *>(cls->constantpool[ARRAYCP_ELEM_CLASS]);
  } else if (!store_check && cls->methodtable) {
    comparand = cls->methodtable;
    comparand_mt = true;
  }
  const bool nonnull = (q->word0 & TC_NONNULL) != 0;
  bool classflow = (q->word0 & TC_CLASSFLOW) && !(q->word0 & TC_CLASSFLOW_OFF);

  // 4. Array targets.
  bool element_test = false;
  if (array) {
    if (!classflow && elem == T_REFERENCE) {
      if (instance_final) return;
      if (dims == 1) element_test = true;
      else if (nonnull) return;
      else classflow = true;
    }
    if (classflow && (instance_final || nonnull)) return;
  }

  // 5. The blocks.
  Expansion e{mi, bb, index, q, op};
  e.present[R_CLASS] = !array;
  e.present[R_NULL] = !nonnull;
  e.present[R_FALSE] = op == OPC_INSTANCEOF && (final_class || !nonnull || (!classflow && !array_capable));
  e.present[R_HEADER] = !classflow;
  e.present[R_ELEMENT] = element_test;
  e.present[R_CACHE] = !exact;
  e.present[R_NEGATIVE] = e.present[R_CACHE] && op == OPC_INSTANCEOF;
  e.present[R_SLOW] = !instance_final;
  e.present[R_CONT] = true;
  const bool header_to_slow =
      e.present[R_HEADER] && e.present[R_SLOW] && (array || array_capable);
  e.second_bits[R_CLASS] = BB2_NOT_TAKEN;
  e.second_bits[R_NULL] = BB2_NOT_TAKEN | (e.present[R_FALSE] ? BB2_HINT_40000 : 0);
  e.second_bits[R_HEADER] = BB2_NOT_TAKEN | (header_to_slow ? BB2_HINT_40000 : 0);
  e.second_bits[R_ELEMENT] = BB2_NOT_TAKEN | BB2_HINT_40000;
  e.second_bits[R_CACHE] = BB2_NOT_TAKEN | BB2_PROFILED;
  e.second_bits[R_NEGATIVE] = BB2_NOT_TAKEN | BB2_HINT_80000;
  e.second_bits[R_SLOW] = BB2_RARE;

  // Temporaries: six per stage run, and a result temporary when the instance test writes its
  // object's register.
  if (!temps->set_up) {
    for (int k = 0; k < 6; k++) temps->temp[k] = mi->nlocals + temps->count + k;
    temps->count = (uint16_t)(temps->count + 6);
    temps->set_up = 1;
  }
  uint16_t t[6];
  for (int k = 0; k < 6; k++) t[k] = (uint16_t)temps->temp[k];
  const opnd dst = q->slot[0];
  const bool result_temp = op == OPC_INSTANCEOF && quad_kind_form(dst.kind) == QF_REG &&
                           quad_kind_form(dst.kind) == quad_kind_form(object.kind) && dst.reg == object.reg;
  opnd result = operand((uint8_t)(dst.kind & 0xff), dst.reg);
  if (result_temp) {
    result = operand(K_INT, (uint16_t)(mi->nlocals + temps->count));
    temps->count = (uint16_t)(temps->count + 1);
  }

  uint32_t n_succ[R_COUNT] = {};
  for (int r = 0; r < R_CONT; r++) n_succ[r] = (r == R_FALSE || r == R_SLOW) ? 1 : 2;
  const bool dfs_reset = splice_blocks(e, n_succ, result_temp);
  bbattr *cont = e.block[R_CONT];
  auto link = [&](Role r, const bbattr *fall, const bbattr *taken) {
    bbattr *nb = e.block[r];
    nb->succ[0] = (int32_t)fall->id;
    if (taken) nb->succ[1] = (int32_t)taken->id;
  };

  // 6. The quadruples of each block.
  const opnd obj = operand((uint8_t)(QT_REF << 4 | quad_kind_form(object.kind)), object.reg);
  const opnd w0 = operand(K_WORD, t[0]), w1 = operand(K_WORD, t[1]), w2 = operand(K_WORD, t[2]),
             w3 = operand(K_WORD, t[3]), w4 = operand(K_WORD, t[4]), w5 = operand(K_WORD, t[5]);
  const opnd class_reg = store_check ? operand(K_WORD, q->slot[1].reg) : w3;
  if (e.present[R_NULL]) {
    const bbattr *fall = e.block[R_HEADER] ? e.block[R_HEADER] : e.block[R_CLASS] ? e.block[R_CLASS] : e.block[R_SLOW];
    const bbattr *taken = e.block[R_FALSE] ? e.block[R_FALSE] : cont;
    branch(e, R_NULL, OPC_ACMP2, COND_EQ, obj, operand(K_NULL, 0), taken);
    link(R_NULL, fall, taken);
  }
  if (e.present[R_HEADER]) {
    if (!array) {
      smemload(e, R_HEADER, t[2], obj, 8);
      op2(e, R_HEADER, OPC_SOP2, OPB_AND, w2, w2, operand(K_WORD_IMM, OBJ_FLAG_ARRAY));
      const bbattr *taken = header_to_slow ? e.block[R_SLOW] : e.block[R_FALSE];
      branch(e, R_HEADER, OPC_SCMP2, COND_NE, w2, operand(K_WORD_IMM, 0), taken);
      link(R_HEADER, e.block[R_CLASS], taken);
    } else {
      if (op == OPC_INSTANCEOF) imove(e, R_HEADER, result, operand(K_INT_IMM, 1));
      smemload(e, R_HEADER, t[2], obj, 8);
      op2(e, R_HEADER, OPC_SOP2, OPB_AND, w2, w2, operand(K_WORD_IMM, 0xf8));
      branch(e, R_HEADER, OPC_SCMP2, COND_NE, w2, operand(K_WORD_IMM, (uint16_t)(elem << 3)), e.fail());
      link(R_HEADER, e.block[R_ELEMENT] ? e.block[R_ELEMENT] : cont, e.fail());
    }
  }
  if (e.present[R_ELEMENT]) {
    cattr *c = e.add(R_ELEMENT, OPC_ARRAYLENGTH);
    put(c->slot[0], K_INT, t[0]);
    c->slot[1] = obj;
    set_sources(c, 1);
    op2(e, R_ELEMENT, OPC_IOP2, OPB_SHL, operand(K_INT, t[0]), operand(K_INT, t[0]), operand(K_INT_IMM, 3));
    op2(e, R_ELEMENT, OPC_BASELOAD, 0, operand(K_ADDR, t[2]), obj, operand(K_INT_IMM, ARRAY_DATA_OFFSET));
    op2(e, R_ELEMENT, OPC_TARGETTYPELOAD, 0, w1, operand(K_ADDR, t[2]), operand(K_INT, t[0]));
    aconst(e, R_ELEMENT, t[3], comparand);
    branch(e, R_ELEMENT, OPC_SCMP2, COND_NE, w1, w3, e.block[R_SLOW]);
    link(R_ELEMENT, cont, e.block[R_SLOW]);
  }
  if (e.present[R_CLASS]) {
    smemload(e, R_CLASS, t[0], obj, 0);
    if (op == OPC_INSTANCEOF) imove(e, R_CLASS, result, operand(K_INT_IMM, 1));
    const bbattr *taken = e.block[R_CACHE] ? e.block[R_CACHE] : e.fail();
    if (comparand_mt) {
      aconst(e, R_CLASS, t[3], comparand);
      branch(e, R_CLASS, OPC_SCMP2, COND_NE, w0, w3, taken);
    } else {
      smemload(e, R_CLASS, t[1], w0, 8)->cflags |= CF_CONST_OPERAND;
      if (!store_check) aconst(e, R_CLASS, t[3], comparand);
      branch(e, R_CLASS, OPC_SCMP2, COND_NE, w1, class_reg, taken);
    }
    link(R_CLASS, cont, taken);
  }
  if (e.present[R_CACHE]) {
    if (comparand_mt) smemload(e, R_CACHE, t[1], w0, 8)->cflags |= CF_CONST_OPERAND;
    const uint16_t offset = op == OPC_CHECKCAST ? CACHE_CAST : op == OPC_INSTANCEOF ? CACHE_INSTANCE : CACHE_STORE;
    smemload(e, R_CACHE, t[4], w1, offset);
    branch(e, R_CACHE, OPC_SCMP2, COND_EQ, w4, class_reg, cont);
    link(R_CACHE, e.block[R_NEGATIVE] ? e.block[R_NEGATIVE] : e.block[R_SLOW], cont);
  }
  if (e.present[R_NEGATIVE]) {
    smemload(e, R_NEGATIVE, t[5], w1, CACHE_INSTANCE_FAIL);
    imove(e, R_NEGATIVE, result, operand(K_INT_IMM, 0));
    branch(e, R_NEGATIVE, OPC_SCMP2, COND_EQ, w5, w3, cont);
    link(R_NEGATIVE, e.block[R_SLOW], cont);
  }
  if (e.present[R_SLOW]) {
    if (result_temp) put(q->slot[0], K_INT, result.reg);
    e.code[R_SLOW][e.n_code[R_SLOW]++] = q;
    link(R_SLOW, cont, nullptr);
    mi->flags |= MI_RARE_REORDER;
  }
  if (e.present[R_FALSE]) {
    imove(e, R_FALSE, result, operand(K_INT_IMM, 0));
    link(R_FALSE, cont, nullptr);
  }
  for (int r = 0; r < R_CONT; r++)
    if (e.block[r]) set_code(mi, e.block[r], e.code[r], e.n_code[r]);
  if (result_temp) {
    cattr *c = split_new_quad(mi, OPC_IMOVE);
    put(c->slot[0], K_INT, dst.reg);
    c->slot[1] = result;
    set_sources(c, 1);
    cont->cattr[0] = c;
  }

  // 7. Bookkeeping.
  count_edges(e);
  for (int r = 0; r < R_COUNT; r++) *added += e.present[r];
  if (dfs_reset) jit_quad_passes.regenerate_dfs_list(mi);
}

// ---------------------------------------------------------------------------------------------
// Block splitting shared with the explicit-check transformation.

cattr *split_new_quad(minfo *mi, unsigned opcode) {
  cattr *c = mi->cattr_free;
  if (c) mi->cattr_free = *reinterpret_cast<cattr **>(c);
  else c = static_cast<cattr *>(bb_table_alloc(mi->wmem, sizeof(cattr)));
  memset(static_cast<void *>(c), 0, sizeof *c);
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE;
  c->word0 = opcode;
  for (opnd &o : c->slot) o.reg = OPND_REG_NONE;
  mi->n_code++;
  return c;
}

void split_copy_block(bbattr *nb, const bbattr *b, uint32_t id) {
  memcpy(static_cast<void *>(nb), b, sizeof *nb);
  nb->flags &= ~0x1844042cu;
  nb->flags2 &= ~(0x4u | BB2_NOT_TAKEN | BB2_PROFILED);
  nb->id = id;
  nb->n_pred = 0;
  nb->n_cattr = 0;
  nb->cattr_capacity = 0;
  nb->cattr = nullptr;
}

cattr **split_code_table(minfo *mi, uint32_t n) {
  return static_cast<cattr **>(bb_table_alloc(mi->wmem, sizeof(cattr *) * n));
}

static void append_members(minfo *mi, lattr *m, bbattr *const *blocks, uint32_t n) {
  if (m->n_member + n >= m->member_capacity) {
    const uint32_t cap = 2 * (m->n_member + n);
    bbattr **grown = static_cast<bbattr **>(bb_table_alloc(mi->wmem, sizeof(bbattr *) * cap));
    if (m->n_member) memcpy(grown, m->member, sizeof(bbattr *) * m->n_member);
    m->member = grown;
    m->member_capacity = cap;
  }
  for (uint32_t k = 0; k < n; k++) m->member[m->n_member++] = blocks[k];
}

void split_add_loop_members(minfo *mi, const bbattr *b, bbattr *const *blocks, uint32_t n, const bbattr *last) {
  if (!(b->flags & BB_LOOP) || b->loop_index < 0) return;
  linfo *li = mi->linfo[b->loop_index];
  lattr *m = (li->flags & LI_FLAT) || !li->level ? li->outermost : li->level[b->level_index];
  if (m) {
    if (m->bottom == (int32_t)b->id) m->bottom = (int32_t)last->id;
    append_members(mi, m, blocks, n);
  }
  if (li->outermost && li->outermost != m) append_members(mi, li->outermost, blocks, n);
}
