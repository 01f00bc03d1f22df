// Commoning's commands: the temporaries, the per-block command list with its sort, and the
// executor that rewrites a block's quadruple table from the sorted list (a redundant computation
// becomes a copy of the temporary, a computed or stored value is saved into it, and fresh
// computations go at the start or the end of the block).
#include <cstring>

#include "bbattr.h"
#include "host/class_utils.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "qopt/commoning.h"
#include "quadgen/int_fold.h"
#include "quadgen/quad_form.h"

namespace commoning {

// When set, the hook sees each block first; a nonzero result makes ExecuteCOMMONING_CMD return 1
// with the block untouched, and zero lets the normal rewriting run.
int (*commoning_execute_hook)(minfo *mi, ginfo *g, bbattr *bb) = nullptr;

namespace {

// Highest number a temporary may get, since it has to fit the 16-bit register field of a slot.
constexpr uint16_t kTempMax = 0xfffe;

// The low bit is set on top of the type's kind. The same value builds temporary operands and
// recognises a destination that already is the temporary.
uint16_t temp_kind(const COMMONING_EXPR *e) { return uint16_t(opc_table_type[e->type].kind | 1); }

// The high byte survives except for the last-use and inline-chain flags, which described the
// operand being replaced. `kind` is ORed in, so anything above its low byte would add flags.
void set_slot(opnd &s, uint16_t kind, uint16_t reg) {
  s.kind = uint16_t((s.kind & 0xff00 & ~(OPND_LAST_USE | OPND_INLINE_CHAIN)) | kind);
  s.reg = reg;
  s.value = 0;
}
// An empty slot needs OPND_REG_NONE, because zero is a usable register number.
void clear_slot(opnd &s) {
  s.kind = uint16_t(s.kind & 0xff00 & ~(OPND_LAST_USE | OPND_INLINE_CHAIN));
  s.reg = OPND_REG_NONE;
  s.value = 0;
}

// q becomes a copy of `src` (kind, register) into its own destination.
void make_copy(cattr *q, uint16_t src_kind, uint16_t src_reg) {
  // The type comes from the destination, not from the expression, so the move matches the register
  // it writes.
  const unsigned type = slot_type(q->slot[0]);
  q->word0 = opc_table_type[type].move;
  q->target = q->second = q->subop = q->ref = q->constant = 0;
  // One source remains and the exception nibble takes the value new_quad gives. The constant flag
  // goes next, because the constant field was just zeroed.
  q->oflags = uint16_t((q->oflags & ~OF_NSRC_MASK & ~OF_EXC_NIBBLE) | 1 | OF_EXC_NIBBLE);
  q->cflags &= ~CF_CONST_OPERAND;
  set_slot(q->slot[1], src_kind, src_reg);
  clear_slot(q->slot[2]);
  q->slot[0].value = 0;
  q->slot[0].kind &= ~OPND_INLINE_CHAIN;
}

// Allocated from mi->wmem, not the per-pass pool, because the quadruple stays in the block's
// table. The caller must fill in opcode, operands and source count.
cattr *new_quad(minfo *mi) {
  auto *n = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  memset(n, 0, sizeof *n);
  n->pc = -1;
  n->oflags = OF_EXC_NIBBLE;
  for (opnd &s : n->slot) s.reg = OPND_REG_NONE;
  return n;
}

// The stored value of a store quadruple, as (kind, register or immediate).
bool stored_value(const cattr *q, uint16_t *kind, uint16_t *reg) {
  const unsigned op = cattr_opcode(q);
  // Source 1 of an instance store is the object, so the value is source 2; a static store has no
  // object and keeps its value in source 1.
  if (op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD) {
    *kind = q->slot[2].kind & 0xff, *reg = q->slot[2].reg;
    return true;
  }
  if (op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC) {
    *kind = q->slot[1].kind & 0xff, *reg = q->slot[1].reg;
    return true;
  }
  // An array store has three sources, too many for the slots, so they hang on a list in the order
  // array, index, value.
  if (quad_nsrc(q) == 3) {
    const oprand_node *a = quad_oprand_head(const_cast<cattr *>(q));
    const oprand_node *v = a && a->next ? a->next->next : nullptr;
    // A list that is too short leaves the outputs as the caller set them; narrowed_copy starts
    // them at zero and does not test the result.
    if (!v) return false;
    *kind = v->kind & 0xff, *reg = v->value;
    return true;
  }
  return false;
}

// Folds an int constant first source of `n` into a move of an immediate (an IOP1 by its
// sub-operation, or the boolean mask value & 1).
void fold_int(minfo *mi, cattr *n, bool boolean) {
  const opnd &s = n->slot[1];
  int64_t v;
  // Forms 3 and 4 hold the magnitude in the register field, so form 4 with 7 means -7. Forms 5 and
  // 6 take the low 32 bits of the quadruple's constant. Other forms are not constants and leave
  // `n` unchanged.
  switch (slot_form(s)) {
    case 3: v = s.reg; break;
    case 4: v = -int64_t(s.reg); break;
    case 5: case 6: v = int32_t(uint32_t(n->constant)); break;
    default: return;
  }
  int32_t r;
  if (boolean) r = int32_t(v & 1);
  else if (!df_calc_op1(mi, n->subop_h0, v, &r)) return;
  // An immediate has 16 bits of magnitude and its sign in the kind: 300 becomes IMM 300, -56
  // becomes NIMM 56. A result such as 70000 does not fit, and the operation stays as it was built.
  if (r >= 0 && r <= 65535) {
    n->word0 = OPC_IMOVE;
    set_slot(n->slot[1], uint16_t(OPND_T_INT | OPND_F_IMM), uint16_t(r));
  } else if (r >= -65535 && r < 0) {
    n->word0 = OPC_IMOVE;
    set_slot(n->slot[1], uint16_t(OPND_T_INT | OPND_F_NIMM), uint16_t(-r));
  } else {
    return;
  }
  // Only a successful fold gets here. What is left of the operation is removed, including the
  // second source that a boolean mask had, so the result is a plain one-source move.
  n->subop = 0;
  n->cflags &= ~CF_CONST_OPERAND;
  clear_slot(n->slot[2]);
  n->oflags = uint16_t((n->oflags & ~OF_NSRC_MASK) | 1);
}

// n := the stored value of store q, narrowed to the location's width, into the temporary.
void narrowed_copy(minfo *mi, const COMMONING_EXPR *e, const cattr *q, cattr *n, int32_t temp) {
  uint16_t vk = 0, vr = 0;
  stored_value(q, &vk, &vr);
  // Array expressions keep the element width in the whole subop; fields and statics use only its
  // low four bits.
  const int narrow = e->cls == EC_ARRAY ? e->subop : (e->subop & 15);
  const uint16_t tk = temp_kind(e);
  set_slot(n->slot[0], tk, uint16_t(temp));
  set_slot(n->slot[1], vk, vr);
  clear_slot(n->slot[2]);
  n->oflags = uint16_t(1 | OF_EXC_NIBBLE);
  // In these forms the slot only says that a constant exists. The value lives in the quadruple, so
  // it must travel along with its flag.
  if (slot_form(n->slot[1]) == 5 || slot_form(n->slot[1]) == 6) {
    n->constant = q->constant;
    n->cflags |= CF_CONST_OPERAND;
  }
  // The new quadruple takes over the store's code position and frame data, so it is attributed to
  // the same place in the method.
  n->pc = q->pc;
  n->mb = q->mb;
  n->frame_supplement = q->frame_supplement;
  if (e->type == 1 && narrow == 2) {
    // A boolean location keeps value & 1.
    n->word0 = OPC_IOP2;
    // The value is ANDed with an immediate 1, so a stored 3 is kept as 1, just as a later load
    // would see it. If the value is constant, fold_int turns the AND into a move.
    n->subop_h0 = OPB_AND;
    n->slot[2].kind = uint16_t(OPND_T_INT | OPND_F_IMM);
    n->slot[2].reg = 1;
    n->oflags = uint16_t(2 | OF_EXC_NIBBLE);
    fold_int(mi, n, true);
  } else if (e->type == 1 && (narrow == 3 || narrow == 4 || narrow == 5)) {
    // Without this narrowing the temporary could hold bits that the memory location drops, and a
    // reuse would differ from a real load.
    n->word0 = OPC_IOP1;
    n->subop_h0 = narrow == 3 ? OPU_x2B : narrow == 4 ? OPU_x2S : OPU_x2C;
    fold_int(mi, n, false);
  } else {
    // The other types and widths need no narrowing, so a move of the expression's type is enough.
    n->word0 = opc_table_type[e->type].move;
  }
}

// A copy of the expression's template computing it into the temporary.
cattr *computation(minfo *mi, const COMMONING_EXPR *e, int32_t temp) {
  // The template is copied, never edited, since the same expression may be computed in several
  // blocks.
  cattr *n = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  *n = e->templ;
  const unsigned op = cattr_opcode(n);
  const opc_type_row &row = opc_table_type[e->type];
  switch (e->cls) {
    case EC_ARRAY:
      // Three sources mean the template came from an array store. Array and index move from the
      // list into slots 1 and 2, the value is dropped, and the opcode becomes the load of the same
      // type.
      if (quad_nsrc(n) == 3) {
        const oprand_node *a = quad_oprand_head(n);
        const oprand_node *ix = a ? a->next : nullptr;
        opnd s1{}, s2{};
        s1.kind = a->kind, s1.reg = a->value;
        s2.kind = ix->kind, s2.reg = ix->value;
        n->word0 = (n->word0 & ~CA_OPCODE_MASK) | row.array_load;
        n->slot[1] = s1;
        n->slot[2] = s2;
        n->oflags = uint16_t((n->oflags & ~OF_NSRC_MASK) | 2);
      }
      break;
    case EC_FIELD:
      n->word1 = 0;
      // A field store's template becomes a load by keeping the object in slot 1 and dropping the
      // value in slot 2.
      if (op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD) {
        n->word0 = (n->word0 & ~CA_OPCODE_MASK) | row.field_load;
        clear_slot(n->slot[2]);
        n->oflags = uint16_t((n->oflags & ~OF_NSRC_MASK) | 1);
      }
      break;
    case EC_STATIC:
      // A static load has no sources at all, so dropping the value also brings the source count to
      // zero.
      if (op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC) {
        n->word0 = (n->word0 & ~CA_OPCODE_MASK) | row.static_load;
        clear_slot(n->slot[1]);
        n->oflags = uint16_t(n->oflags & ~OF_NSRC_MASK);
      }
      break;
    case EC_TYPE:
      if (op == OPC_INSTANCEOF) n->word0 &= ~(0x800000u | 0x1000000u | 0x400000u);
      break;
    default:
      break;
  }
  set_slot(n->slot[0], temp_kind(e), uint16_t(temp));
  // Last-use marks and value links belong to the place the template was taken from and do not hold
  // where this computation is inserted.
  for (int k = 1; k < 3; k++) {
    n->slot[k].kind &= ~(OPND_LAST_USE | OPND_INLINE_CHAIN);
    n->slot[k].value = 0;
  }
  return n;
}

// A store of the temporary into the location of store `q` (a copy of it, its exception bits
// and marks kept, the stored value replaced).
cattr *store_like(minfo *mi, const COMMONING_EXPR *e, const cattr *q) {
  // The copy is shallow: an array store's operand list is still shared with `q` until it is
  // replaced below.
  cattr *n = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  *n = *q;
  const unsigned op = cattr_opcode(n);
  const uint16_t tk = temp_kind(e), tr = uint16_t(e->temp);
  if (op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD) {
    set_slot(n->slot[2], tk, tr);
  } else if (op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC) {
    set_slot(n->slot[1], tk, tr);
  } else {
    // A fresh list is built because writing the temporary into the shared nodes would change the
    // original store too. The array and index nodes are copied and only the third is new.
    const oprand_node *a = quad_oprand_head(const_cast<cattr *>(q));
    auto *l = static_cast<oprand_node *>(jit_wmem_alloc(0, mi->wmem, 3 * sizeof(oprand_node)));
    memset(l, 0, 3 * sizeof(oprand_node));
    l[0] = a[0];
    l[1] = *a->next;
    l[2].kind = tk;
    l[2].value = tr;
    l[0].next = &l[1];
    l[1].next = &l[2];
    l[2].next = nullptr;
    quad_oprand_head(n) = l;
  }
  // The stored value is now a register, so the flag for a constant operand no longer applies.
  n->cflags &= ~CF_CONST_OPERAND;
  for (int k = 0; k < 3; k++) n->slot[k].kind &= ~(OPND_LAST_USE | OPND_INLINE_CHAIN);
  return n;
}

// A store of the temporary into the expression's location, made from its template (the store
// rule: the template's store form, or a load's turned into one).
cattr *store_from_template(minfo *mi, const COMMONING_EXPR *e) {
  const opc_type_row &row = opc_table_type[e->type];
  cattr t = e->templ;
  const unsigned op = cattr_opcode(&t);
  const bool is_store = opc_info_quadruple[op] & (OPI_ARRAY_STORE | OPI_FIELD_STORE | OPI_STATIC_STORE);
  // A template that is not a store must belong to a field or a static: the branch below treats
  // everything that is not EC_FIELD as a static.
  if (!is_store) {
    clear_slot(t.slot[0]);
    t.slot[0].kind = uint16_t(t.slot[0].kind & 0xff00);
    if (e->cls == EC_FIELD) {
      t.word0 = (t.word0 & ~CA_OPCODE_MASK) | row.field_store;
      t.word1 = 0;
      t.oflags = uint16_t((t.oflags & ~OF_NSRC_MASK) | 2);
      t.slot[2] = t.slot[1];  // a placeholder of the value's slot; store_like sets it
    } else {
      t.word0 = (t.word0 & ~CA_OPCODE_MASK) | row.static_store;
      t.oflags = uint16_t((t.oflags & ~OF_NSRC_MASK) | 1);
    }
  }
  // store_like does the replacement of the value, so both ways of making a store share one rule
  // for operands and flags.
  cattr *n = store_like(mi, e, &t);
  clear_slot(n->slot[0]);
  n->slot[0].kind = uint16_t(n->slot[0].kind & 0xff00);
  return n;
}

}  // namespace

// Temporaries are numbered after the method's locals: with 10 locals and 3 numbers already taken
// the next is 13. A pair expression takes two, so the one after it would be 15.
int32_t AllocLVAR(minfo *mi, ginfo *g, int expr) {
  COMMONING_EXPR *e = &g->exprs[expr];
  const uint32_t t = uint32_t(mi->nlocals) + uint32_t(g->nnewlocals);
  if (t > kTempMax) {
    g->failed = 1;  // a number past 0xFFFE would meet a live register or "none"
    // Zero is not the "no temporary yet" mark -1, so GetLVAR will not try again; g->failed is what
    // tells of the failure.
    e->temp = 0;
    return 0;
  }
  e->temp = int32_t(t);
  g->nnewlocals += (e->flags & EF_PAIR) ? 2 : 1;
  return e->temp;
}

// Allocation happens on first demand, so all blocks that mention an expression agree on one
// temporary.
int32_t GetLVAR(minfo *mi, ginfo *g, int expr) {
  if (g->exprs[expr].temp == -1) return AllocLVAR(mi, g, expr);
  return g->exprs[expr].temp;
}

int ADD_COMMONING_CMD(minfo *mi, ginfo *g, int kind, int expr, int flags, bbattr *, int32_t pos) {
  // The array doubles while one entry is still free. The commands so far are copied over, so
  // pointers into the old array must not be kept across a call.
  if (g->ncmd + 1 >= g->maxcmd) {
    auto *t = static_cast<COMMONING_CMD *>(run_alloc(mi, g, sizeof(COMMONING_CMD) * 2 * g->maxcmd, false));
    memcpy(t, g->commcmd, sizeof(COMMONING_CMD) * g->ncmd);
    g->commcmd = t;
    g->maxcmd *= 2;
  }
  // Only the latest command is compared, and without its flags: on a repeat the earlier flags
  // stand and 1 is returned as for an added command.
  if (g->ncmd > 0) {
    const COMMONING_CMD &l = g->commcmd[g->ncmd - 1];
    if (l.pos == pos && l.kind == kind && l.expr == expr) return 1;
  }
  g->commcmd[g->ncmd++] = COMMONING_CMD{int16_t(expr), int8_t(kind), uint8_t(flags), pos};
  // A save or a put can lengthen the block by one quadruple, while a reuse or a capture replaces
  // one in place. The executor sizes its buffer from this count.
  if (kind == CMD_SAVE || kind == CMD_PUT) g->newcode_need++;
  if (kind != CMD_REUSE) g->onlyreuse = 0;
  return 1;
}

// Insertion sort from the tail, by position and then by kind. Positions 7, 3, 5 first leave 3, 5
// in order, then 7 moves behind both. The strict comparison keeps equal commands in the order they
// were added.
void SortCOMMONING_CMD(ginfo *g) {
  COMMONING_CMD *c = g->commcmd;
  const int n = g->ncmd;
  if (n >= 2)
    for (int i = n - 2; i >= 0; i--) {
      const COMMONING_CMD m = c[i];
      int j = i;
      while (j + 1 < n && (c[j + 1].pos < m.pos || (c[j + 1].pos == m.pos && c[j + 1].kind < m.kind))) {
        c[j] = c[j + 1];
        j++;
      }
      c[j] = m;
    }
  const bool noput = option("NQCOMMONING_PUT");
  // The loop below starts at the second command, so the first needs its own test. Dropped commands
  // become CMD_NONE instead of being removed, and the executor skips them.
  if (n > 0 && noput && (c[0].kind == CMD_CAPTURE || c[0].kind == CMD_PUT)) c[0].kind = CMD_NONE;
  for (int i = 1; i < n; i++) {
    COMMONING_CMD &b = c[i - 1], &x = c[i];
    // Sorting has put commands for one position side by side. Of two equal ones the later is
    // dropped, and a save directly before a put of the same expression gives way to the put.
    if (b.pos == x.pos && b.expr == x.expr) {
      if (b.kind == x.kind) x.kind = CMD_NONE;
      else if (b.kind == CMD_SAVE && x.kind == CMD_PUT) b.kind = CMD_NONE;
    }
    if (noput && (x.kind == CMD_CAPTURE || x.kind == CMD_PUT)) x.kind = CMD_NONE;
  }
}

void DumpCOMMONING_CMD(minfo *, ginfo *, bbattr *) {}

// Changes the quadruple in place; if its first source is not an int constant it stays as it is.
void CalculateIOP1(minfo *mi, cattr **slot) { fold_int(mi, *slot, false); }

// Records that the field load in `slot` reads a field no store of this method changed before it:
// a static field as such, an instance field when its object is an argument copied in the first
// block (the argument's slot names it).
void RegistSpecializeInfo(minfo *mi, cattr **slot, COMMONING_EXPR *e) {
  const cattr *q = *slot;
  if (e->cls == EC_STATIC) {
    process_specialized_info_classvar(mi, q, 0, SPEC_STATIC_FIELD);
    return;
  }
  // The object must be in a register, and the entry block must have a successor whose argument
  // copies can be searched; otherwise nothing is recorded.
  if (e->cls != EC_FIELD || !slot_is_reg(q->slot[1]) || mi->n_bb < 2 || !mi->bbattr[0]->n_succ) return;
  const int32_t s0 = mi->bbattr[0]->succ[0];
  // A successor number may be stored negated, so the sign is removed before it is used as an
  // index.
  const bbattr *first = mi->bbattr[s0 < 0 ? -s0 : s0];
  for (uint32_t i = 0; first && i < first->n_cattr; i++) {
    const cattr *c = first->cattr[i];
    if (!quad_live(c) || !(opc_info_quadruple[cattr_opcode(c)] & OPI_LOCAL_COPY)) continue;
    // Looks for the copy that writes the object's register. The first match decides, and the low
    // byte of its source register is passed on as the argument's slot.
    if (!slot_is_reg(c->slot[0]) || c->slot[0].reg != q->slot[1].reg) continue;
    process_specialized_info_classvar(mi, q, uint32_t(c->slot[1].reg & 0xff), SPEC_INSTANCE_FIELD);
    return;
  }
}

namespace {

// The specialised mark of a save carrying CMDF_SPECIALIZED: set on the field load in `slot` and
// recorded, once.
void mark_specialized(minfo *mi, cattr **slot, COMMONING_EXPR *e) {
  // The flag on the quadruple doubles as the "already recorded" mark, so a second save of the same
  // load records nothing.
  if ((e->cls != EC_FIELD && e->cls != EC_STATIC) || ((*slot)->word0 & CA_FIELD_SPECIALISED)) return;
  (*slot)->word0 |= CA_FIELD_SPECIALISED;
  RegistSpecializeInfo(mi, slot, e);
}

}  // namespace

int ExecuteCOMMONING_CMD(minfo *mi, ginfo *g, bbattr *bb) {
  if (commoning_execute_hook && commoning_execute_hook(mi, g, bb)) return 1;
  cattr **old = bb->cattr;
  const uint32_t n = bb->n_cattr;
  // Reuses alone keep the block's length, so quadruples are rewritten in the old table and no
  // buffer is needed.
  if (g->onlyreuse) {
    for (int k = 0; k < g->ncmd; k++) {
      const COMMONING_CMD &c = g->commcmd[k];
      if (c.kind == CMD_NONE || c.pos < 0 || uint32_t(c.pos) >= n) continue;
      const COMMONING_EXPR *e = &g->exprs[c.expr];
      make_copy(old[c.pos], temp_kind(e), uint16_t(e->temp));
    }
    // The new copies are worth propagating, and the use-definition data no longer matches the
    // operands.
    g->df->flags |= DF_WANT_COPYPROPA;
    mi->flags |= MI_UD_STALE;
    return 0;
  }
  // The old contents are not kept because each block fills the buffer afresh. newcode_max must
  // start above zero, or doubling would never end.
  while (g->newcode_max < g->newcode_need) {
    g->newcode_max *= 2;
    g->newcode = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(cattr *) * g->newcode_max));
  }
  cattr **nc = g->newcode;
  uint32_t o = 0, w = 0;
  // `o` reads the old table and `w` writes the new one. Positions must not decrease, hence the
  // sort. A second command at one position copies nothing, so nc[w - 1] is then the last quadruple
  // written.
  auto copy_upto = [&](uint32_t p) {  // old[o..p] inclusive
    while (o <= p && o < n) nc[w++] = old[o++];
  };
  for (int k = 0; k < g->ncmd; k++) {
    const COMMONING_CMD &c = g->commcmd[k];
    if (c.kind == CMD_NONE) continue;
    const COMMONING_EXPR *e = &g->exprs[c.expr];
    switch (c.kind) {
      case CMD_REUSE:
        copy_upto(uint32_t(c.pos));
        make_copy(nc[w - 1], temp_kind(e), uint16_t(e->temp));
        g->df->flags |= DF_WANT_COPYPROPA;
        break;
      case CMD_SAVE:
        if (c.pos == CMD_POS_END || c.pos == CMD_POS_START) {
          if (c.pos == CMD_POS_END) {
            // The end of the block means before its trailing transfers. With five quadruples and a
            // branch last, `end` becomes 4, entries 0 to 3 are copied, and the branch follows
            // after the last command.
            uint32_t end = n;
            while (end > o && quad_live(old[end - 1]) && (opc_info_quadruple[cattr_opcode(old[end - 1])] & OPI_TRANSFER))
              end--;
            // With `end` at zero the subtraction would wrap round and copy the whole block ahead
            // of the computation.
            if (end > 0) copy_upto(end - 1);
          }
          cattr *q = computation(mi, e, e->temp);
          nc[w++] = q;
          if (c.pos == CMD_POS_END && (c.flags & CMDF_SPECIALIZED))
            mark_specialized(mi, &nc[w - 1], &g->exprs[c.expr]);
        } else {
          copy_upto(uint32_t(c.pos));
          cattr *q = nc[w - 1];
          if (slot_is_reg(q->slot[0])) {
            if (c.flags & CMDF_SPECIALIZED) mark_specialized(mi, &nc[w - 1], &g->exprs[c.expr]);
            // The quadruple already writes the temporary, so a copy would only move it onto
            // itself.
            if ((q->slot[0].kind & 0xff) == temp_kind(e) && q->slot[0].reg == uint16_t(e->temp)) break;
            cattr *m = new_quad(mi);
            // The destination is taken before `q` is redirected below. `r5 = load` becomes `temp =
            // load; r5 = temp`, so later readers of r5 still find the value.
            m->slot[0] = q->slot[0];
            m->slot[0].value = 0;
            m->slot[0].kind &= ~OPND_INLINE_CHAIN;
            m->word0 = opc_table_type[slot_type(q->slot[0])].move;
            set_slot(m->slot[1], temp_kind(e), uint16_t(e->temp));
            m->oflags = uint16_t(1 | OF_EXC_NIBBLE);
            m->pc = q->pc;
            m->mb = q->mb;
            m->frame_supplement = q->frame_supplement;
            set_slot(q->slot[0], temp_kind(e), uint16_t(e->temp));
            nc[w++] = m;
          } else {
            // No destination register means a store: it stays in place, and the value it wrote is
            // saved right after it.
            cattr *m = new_quad(mi);
            narrowed_copy(mi, e, q, m, e->temp);
            nc[w++] = m;
          }
        }
        break;
      case CMD_CAPTURE: {
        // The store's value goes into the temporary only; its memory write is gone from here.
        copy_upto(uint32_t(c.pos));
        cattr *m = new_quad(mi);
        narrowed_copy(mi, e, old[c.pos], m, e->temp);
        nc[w - 1] = m;
        g->df->flags |= DF_WANT_COPYPROPA;
        break;
      }
      case CMD_PUT: {
        cattr *m;
        // With a real position, the store found there is the model and the new one goes after it.
        // At the block's start or end there is no such store, so the expression's template serves.
        if (c.pos >= 0 && c.pos != CMD_POS_END) {
          copy_upto(uint32_t(c.pos));
          m = store_like(mi, e, old[c.pos]);
        } else {
          if (c.pos == CMD_POS_END) {
            uint32_t end = n;
            while (end > o && quad_live(old[end - 1]) && (opc_info_quadruple[cattr_opcode(old[end - 1])] & OPI_TRANSFER))
              end--;
            if (end > 0) copy_upto(end - 1);
          }
          m = store_from_template(mi, e);
        }
        nc[w++] = m;
        break;
      }
      default:
        break;
    }
  }
  // Copies what follows the last command, including the transfers an end-of-block command stepped
  // over.
  if (o < n) copy_upto(n - 1);
  // The buffer is reused for the next block, so the result must be copied out. Every old entry
  // yields at least one new one, so the other branch runs only at equal length and the old table
  // fits.
  if (w > n) {
    auto *t = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr *) * w));
    memcpy(t, nc, sizeof(cattr *) * w);
    bb->cattr = t;
    bb->cattr_capacity = w;
  } else {
    memcpy(old, nc, sizeof(cattr *) * w);
  }
  mi->n_code += w - n;
  bb->n_cattr = w;
  mi->flags |= MI_UD_STALE;
  return 0;
}

}  // namespace commoning
