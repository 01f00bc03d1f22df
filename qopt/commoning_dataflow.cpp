// Commoning's block sets: what each quadruple kills and generates (one classification that the
// local sets and the final walk share, so that a value the equations take as unchanged through a
// block is one the final walk never takes as changed), the edge lists, the work-list solver of the
// placement equations and the specialised-guard analysis.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "host/vamo.h"
#include "inliner/ipa.h"
#include "dataflow/memcopy.h"
#include "minfo.h"
#include "opc_tables.h"
#include "qopt/commoning.h"
#include "qopt/commoning_effects.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace commoning {

namespace {

// One word holds a set of expressions, one bit each, so set operations are plain bit logic. ALL is
// the starting value for sets met by intersection: the solver begins with everything true and each
// pass can only take away what a path disproves.
constexpr uint64_t ALL = ~0ull;

}  // namespace

// Decides whether a store of this expression can be issued again from its template at a later
// point. Fields and statics pass on class alone; an array element needs a template that is itself
// an array store with three sources. classify uses the answer for delayable.
bool put_template_ok(const COMMONING_EXPR *e) {
  if (e->cls == EC_FIELD || e->cls == EC_STATIC) return true;
  const unsigned op = cattr_opcode(&e->templ);
  return e->cls == EC_ARRAY && (opc_info_quadruple[op] & OPI_ARRAY_STORE) && quad_nsrc(&e->templ) == 3;
}

// The last block, number n_bb - 1, is the exit. A successor entry may be stored negated, so the
// absolute value is compared: with n_bb = 9, both 8 and -8 count as leaving.
bool leaves_method(const minfo *mi, const bbattr *bb) {
  const uint32_t n = bb_n_succ(mi, bb);
  for (uint32_t s = 0; s < n; s++)
    if (uint32_t(bb->succ[s] < 0 ? -bb->succ[s] : bb->succ[s]) == mi->n_bb - 1) return true;
  return false;
}

// In such a block no store may be pending on entry, so Commoning_Init_Dataflow_B puts ALL into its
// put kill sets before it looks at the quadruples.
bool put_barrier_block(const minfo *mi, const bbattr *bb) {
  return (bb->flags & (BB_HANDLER_ENTRY | BB_JSR_ENTRY | BB_JSR_BODY)) ||
         (bb->flags2 & (BB2_XFER_BLOCK | BB2_XFER_BLOCK2 | BB2_XFER_RESUME)) || bb == mi->xfer_bb;
}

// True for a local copy whose source slot has form 2, standing in the first successor of block 0.
// Such a copy gives an incoming value another name without changing memory, so the local sets
// leave SPECKILL alone for it.
bool argument_copy(const minfo *mi, const bbattr *bb, const cattr *q) {
  if (!(opc_info_quadruple[cattr_opcode(q)] & OPI_LOCAL_COPY) || slot_form(q->slot[1]) != 2) return false;
  if (mi->n_bb < 2 || !mi->bbattr[0] || !mi->bbattr[0]->n_succ) return false;
  const int32_t s0 = mi->bbattr[0]->succ[0];
  return bb->id == uint32_t(s0 < 0 ? -s0 : s0);
}

// The argument is a bit set of classes, not a class number: a caller passes 1u << EC_FIELD, or
// several such bits joined with or.
uint64_t class_mask(const ginfo *g, uint32_t classes) {
  uint64_t m = 0;
  for (int i = 0; i < g->nexpr; i++)
    if (classes & (1u << g->exprs[i].cls)) m |= ebit(i);
  return m;
}

// Expressions that read register r, and so go stale when r is written. A register past the table
// has no users and gives 0. Bits come from the expression's position in g->exprs, so list nodes
// must point into that array.
uint64_t src_mask(const ginfo *g, uint32_t r) {
  uint64_t m = 0;
  if (r >= g->nsrc) return 0;
  for (const ListNode *n = g->srctable[r].next; n; n = n->next) m |= ebit(int(n->expr - g->exprs));
  return m;
}

// True when the array or object register of the expression holds a fresh object at this point. The
// vector has 64 bits to a word, so reg_words = 2 covers registers 0 to 127; a constant or negative
// base, or a missing escape analysis, gives false.
bool expr_local(const ginfo *g, const Fresh &f, int i) {
  const COMMONING_EXPR &e = g->exprs[i];
  if (!f.escape || (e.cls != EC_ARRAY && e.cls != EC_FIELD) || (e.flags & EF_OP1_CONST)) return false;
  return e.op1 >= 0 && uint64_t(e.op1) < (uint64_t(g->reg_words) << 6) && rv_test(f.v, uint32_t(e.op1));
}

uint64_t local_mask(const ginfo *g, const Fresh &f) {
  uint64_t m = 0;
  if (!f.escape) return 0;
  for (int i = 0; i < g->nexpr; i++)
    if (expr_local(g, f, i)) m |= ebit(i);
  return m;
}

// Called when a reference is copied, stored or passed on. From then on the object may be reached
// by another name, so register inequality no longer proves that two accesses differ.
void fresh_leave(const ginfo *g, Fresh &f, uint32_t r) {
  if (r < (g->reg_words << 6)) rv_clear(f.v, r);
}

// The memory barrier: every array, field and static expression but final fields and the
// expressions of fresh objects.
uint64_t barrier_mask(const ginfo *g, const Fresh &f) {
  uint64_t m = 0;
  for (int i = 0; i < g->nexpr; i++) {
    const COMMONING_EXPR &e = g->exprs[i];
    // Final expressions survive a barrier; a call to a constructor is judged separately in
    // classify.
    if (e.cls < 1 || e.cls > 5 || (e.flags & EF_FINAL)) continue;
    if (expr_local(g, f, i)) continue;
    m |= ebit(i);
  }
  return m;
}

// Array expressions that a quadruple accessing (type, kind) with index (cidx, idx) on array
// register `arr` may alias.
uint64_t array_alias(const ginfo *g, const Fresh &f, int type, int kind, bool cidx, int64_t idx, int64_t arr) {
  uint64_t m = 0;
  for (int i = 0; i < g->nexpr; i++) {
    const COMMONING_EXPR &e = g->exprs[i];
    if (e.cls != EC_ARRAY || e.type != type) continue;
    // Element kinds 3 and 10 count as one kind in both directions; the other kinds must match
    // exactly.
    if (!(e.subop == kind || (kind == 3 && e.subop == 10) || (kind == 10 && e.subop == 3))) continue;
    // Two constant indexes that differ cannot meet: a store to a[1] leaves a[2] alone. With a
    // variable index on either side the elements may coincide and the expression stays in the set.
    if (cidx && (e.flags & EF_OP2_CONST) && e.op2 != idx) continue;
    // Different registers normally may hold the same array. If one of the two arrays is fresh they
    // cannot, so the expression is skipped. With arr = -1 the array is unknown and this exemption
    // does not apply; with equal registers it must not.
    if (f.escape && arr >= 0 && e.op1 != arr) {
      const bool a_local = uint64_t(arr) < (uint64_t(g->reg_words) << 6) && rv_test(f.v, uint32_t(arr));
      if (a_local || expr_local(g, f, i)) continue;
    }
    m |= ebit(i);
  }
  return m;
}

// Field expressions of the same field key and type (objects that may be the same).
uint64_t field_alias(const ginfo *g, const Fresh &f, int type, int16_t key, int64_t offset, int64_t obj) {
  uint64_t m = 0;
  const bool obj_local = f.escape && obj >= 0 && uint64_t(obj) < (uint64_t(g->reg_words) << 6) &&
                         rv_test(f.v, uint32_t(obj));
  for (int i = 0; i < g->nexpr; i++) {
    const COMMONING_EXPR &e = g->exprs[i];
    if (e.cls != EC_FIELD || e.type != type || e.subop != key || e.op2 != offset) continue;
    // The same register always aliases itself, fresh or not. For different registers, one fresh
    // object on either side is enough to keep them apart.
    if (e.op1 != obj && (obj_local || expr_local(g, f, i))) continue;
    m |= ebit(i);
  }
  return m;
}

// The map gives the expression number of quadruple i, or a negative value for none; a block
// without a map has no occurrences.
int own_of(const ginfo *g, const bbattr *bb, uint32_t i) {
  const int8_t *map = g->exprmap[bb->id];
  return map ? map[i] : -1;
}

// Answers with a mask that the caller tests against each expression's own mask, not with a set of
// expression bits. When the callee cannot be determined, barrier is set and ALL returned, so the
// caller must look at barrier as well as the mask.
uint64_t call_kill_mask(minfo *mi, ginfo *g, bbattr *bb, const cattr *q, void *ee, bool *barrier, bool *is_init) {
  *barrier = false;
  *is_init = false;
  const unsigned kind = cattr_kind(q);
  if ((q->word0 & CA_UNRESOLVED) || (kind != 1 && kind != 2 && kind != 4)) {
    *barrier = true;
    return ALL;
  }
  MethodBlock *callee = memcopy_callee(mi, q);
  if (!callee) {
    *barrier = true;
    return ALL;
  }
  *is_init = callee->name && !strcmp(callee->name, "<init>");
  // A resolved callee is asked what it may store. The block's try state goes in as a flag, so the
  // answer can depend on it.
  return ipa_check_stored(mi, ee, callee, g->allmask, (bb->flags & BB_IN_TRY) ? 0x40000000u : 0u);
}

// What quadruple i of bb does to the expressions (Fresh is the fresh-object vector before it,
// updated to after it).
void classify(minfo *mi, ginfo *g, bbattr *bb, uint32_t i, Fresh &f, void *ee, QEffect *x) {
  cattr *q = bb->cattr[i];
  const unsigned op = cattr_opcode(q);
  const uint32_t prop = opc_info_quadruple[op];
  const opnd &d = q->slot[0], &s1 = q->slot[1], &s2 = q->slot[2];
  memset(x, 0, sizeof *x);
  x->own = -1;
  const int own = own_of(g, bb, i);
  const uint64_t ob = own >= 0 ? ebit(own) : 0;
  // Nothing computed before these two quadruples is used after them, and nothing after them is
  // anticipated before.
  if (op == OPC_JSR || op == OPC_PROLOG) x->kill_all = true;
  // A constant load is an occurrence only until constants have been propagated. Setting own here
  // also makes a later call of occurrence in the switch return at once, so the kind stays
  // OWN_COMPUTE.
  if (own >= 0 && !(g->df->flags & DF_CONST_PROPAGATED) && (prop & (OPI_COPY | OPI_KNOWN_VALUE)) &&
      slot_form(s1) >= 3 && slot_form(s1) <= 6) {
    x->own = own;
    x->own_kind = OWN_COMPUTE;
  }
  // This must precede the barrier mask below: after the copy the object has two names, and its
  // expressions have to be in the mask.
  if ((prop & OPI_COPY) && slot_is_reg(d) && slot_is_reg(s1)) fresh_leave(g, f, s1.reg);
  const bool raises = quad_may_raise(q);
  const bool unresolved = (q->word0 & CA_UNRESOLVED) != 0;
  const uint64_t barrier = barrier_mask(g, f);
  auto occurrence = [&](int kind) {
    if (own < 0 || x->own >= 0) return;
    x->own = own;
    x->own_kind = kind;
    // An occurrence that may raise makes nothing on its first source usable before it, its own
    // expression included: it is not anticipated above the point where it raises.
    if (raises && (g->exprs[own].cls == EC_ARRAY || g->exprs[own].cls == EC_FIELD || g->exprs[own].cls == EC_STATIC)) {
      x->pre_kill |= ob;
      if (slot_is_reg(s1)) x->pre_kill |= src_mask(g, s1.reg);
      // With three sources the operands hang off a list instead of the slots, so the first source
      // is its head; low kind bits equal to 1 mark a register.
      if (quad_nsrc(q) == 3) {
        const oprand_node *a = quad_oprand_head(q);
        if (a && (a->kind & 0xf) == 1) x->pre_kill |= src_mask(g, a->value);
      }
    }
  };
  // The sets differ in strength. kill ends both the value and its anticipation; keep ends the
  // anticipation but leaves an available value usable; settle only forces pending stores out. A
  // load therefore settles its aliases, since it reads memory but changes none, while a store
  // kills them.
  switch (op) {
    case OPC_MONITOR: case OPC_SYNCENTER: case OPC_SYNCEXIT:
    case OPC_AMEMSTORE: case OPC_IMEMSTORE: case OPC_LMEMSTORE: case OPC_FMEMSTORE: case OPC_DMEMSTORE:
      x->kill |= barrier;
      break;
    case OPC_CLSINITIALIZE:
      x->kill |= class_mask(g, 1u << EC_STATIC);
      // Running a class initialiser may write statics at least. Arrays and fields are added too
      // unless bit 0x4 of cflags is set.
      if (!(q->cflags & 0x4)) x->kill |= class_mask(g, (1u << EC_ARRAY) | (1u << EC_FIELD));
      break;
    case OPC_OTHERS:
      if (cattr_kind(q) == 3) {
        x->kill |= class_mask(g, 1u << EC_STATIC);
        if (!(q->cflags & 0x4)) x->kill |= class_mask(g, (1u << EC_ARRAY) | (1u << EC_FIELD));
      }
      break;
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD: case OPC_TARGETTYPELOAD: {
      // A load without a destination that cannot raise has no effect. Leaving the switch here
      // keeps its alias and occurrence sets empty, so it forces no pending store out.
      if (slot_form(d) == 0 && !(prop & 0x880078) && !raises) {
        x->delete_it = true;
        break;
      }
      const bool cidx = slot_form(s2) == 3;
      // The expression's own bit is left out because the caller treats own separately: a load
      // after a delayed store to the same element in the block can take the value without forcing
      // the store.
      x->settle |= array_alias(g, f, array_type(op), array_elem_kind(op, q->subop_h0, true), cidx, s2.reg,
                               slot_is_reg(s1) ? s1.reg : -1) & ~ob;
      occurrence(OWN_COMPUTE);
      break;
    }
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE: {
      // The operand list runs array, index, value. If the store has another shape the pointers
      // stay null, which gives array -1 and a variable index, and so the widest alias set for this
      // type and kind.
      const oprand_node *a = quad_nsrc(q) == 3 ? quad_oprand_head(q) : nullptr;
      const oprand_node *ix = a ? a->next : nullptr, *v = ix ? ix->next : nullptr;
      const bool cidx = ix && (ix->kind & 0xf) == 3;
      const int64_t arr = a && (a->kind & 0xf) == 1 ? a->value : -1;
      x->kill |= array_alias(g, f, array_type(op), array_elem_kind(op, q->subop_h0, false), cidx,
                             ix ? ix->value : 0, arr) & ~ob;
      if (op == OPC_AASTORE && v && (v->kind & 0xf) == 1) fresh_leave(g, f, v->value);
      occurrence(OWN_STORE);
      break;
    }
    case OPC_EASTORE: case OPC_EASTOREU: {
      // Both tables are indexed by the quadruple's kind and give the type and element kind that
      // expressions carry. Kind 8, for example, gives type 1 and element kind 3, which array_alias
      // also matches with 10. Type 0 marks an unlisted kind.
      static const int8_t type_of[16] = {0, 0, 2, 0, 0, 1, 5, 4, 1, 1, 1, 3, 0, 0, 0, 0};
      static const int8_t kind_of[16] = {-1, -1, 9, -1, -1, 5, 6, 7, 3, 4, 1, 0, -1, -1, -1, -1};
      const unsigned k = cattr_kind(q);
      if (type_of[k] == 0) x->kill |= class_mask(g, 1u << EC_ARRAY);  // an unlisted kind: every element
      else x->kill |= array_alias(g, f, type_of[k], kind_of[k], false, 0, -1);
      break;
    }
    case OPC_SIZECHECK: case OPC_SIZECHECK_RANGE:
      // An array load must not be moved above its bounds check, so anticipation stops here. Values
      // already loaded stay available, and pending array stores are written before the check can
      // raise.
      x->keep |= class_mask(g, 1u << EC_ARRAY);
      x->settle |= class_mask(g, 1u << EC_ARRAY);
      break;
    case OPC_MEMCOPY:
      x->kill |= class_mask(g, 1u << EC_ARRAY);
      break;
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD: case OPC_AGETFIELD: {
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      if (own >= 0) {
        const COMMONING_EXPR &e = g->exprs[own];
        // An access to a fresh object needs no alias set, as no other register can name that
        // object.
        if (!expr_local(g, f, own)) x->settle |= field_alias(g, f, e.type, e.subop, e.op2, e.op1) & ~ob;
        occurrence(OWN_COMPUTE);
      } else if (unresolved || !fb || (fb->access & ACC_VOLATILE)) {
        x->kill |= barrier;  // resolution may run a class initialiser; a volatile read orders memory
      } else {
        // The table is indexed by distance from the first opcode, so the five opcodes must stay
        // consecutive in the order I, L, F, D, A. AGETFIELD is at distance 4 and gives type 2.
        const int type = (int[]){1, 3, 5, 4, 2}[op - OPC_IGETFIELD];
        x->settle |= field_alias(g, f, type, int16_t(field_hash(fb->name, fb->signature)), int64_t(fb->offset),
                                 slot_is_reg(s1) ? s1.reg : -1);
      }
      break;
    }
    case OPC_IPUTFIELD: case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD: {
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      // The stored reference becomes reachable through the field, so it stops being fresh before
      // the alias set is built.
      if (op == OPC_APUTFIELD && slot_is_reg(s2)) fresh_leave(g, f, s2.reg);
      if (own >= 0) {
        const COMMONING_EXPR &e = g->exprs[own];
        if (!expr_local(g, f, own)) x->kill |= field_alias(g, f, e.type, e.subop, e.op2, e.op1) & ~ob;
        occurrence(OWN_STORE);
      } else if (unresolved || !fb || (fb->access & ACC_VOLATILE)) {
        x->kill |= barrier;
      } else {
        const int type = (int[]){1, 3, 5, 4, 2}[op - OPC_IPUTFIELD];
        x->kill |= field_alias(g, f, type, int16_t(field_hash(fb->name, fb->signature)), int64_t(fb->offset),
                               slot_is_reg(s1) ? s1.reg : -1);
      }
      break;
    }
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_AGETSTATIC: {
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      if (own >= 0) occurrence(OWN_COMPUTE);
      else if (unresolved || !fb || (fb->access & ACC_VOLATILE)) x->kill |= barrier;
      break;
    }
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC: {
      const FieldBlock *fb = reinterpret_cast<const FieldBlock *>(q->ref);
      if (op == OPC_APUTSTATIC && slot_is_reg(s1)) fresh_leave(g, f, s1.reg);
      if (own >= 0) occurrence(OWN_STORE);
      else if (unresolved || !fb || (fb->access & ACC_VOLATILE)) x->kill |= barrier;
      break;
    }
    case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY:
      if (unresolved) x->kill |= barrier;
      break;
    case OPC_NULLCHECK:
      // Expressions based on this register may fault without the check and must not rise above it.
      // Arithmetic and type expressions are exempt.
      if (slot_is_reg(s1)) x->kill |= src_mask(g, s1.reg) & ~class_mask(g, (1u << EC_ARITH) | (1u << EC_TYPE));
      // Element loads name the base, not the array: none is anticipated above a null check.
      x->keep |= class_mask(g, 1u << EC_ARRAY);
      break;
    case OPC_AARGCOPY:
      if (slot_is_reg(s1)) fresh_leave(g, f, s1.reg);
      break;
    case OPC_ACMOVE_A: case OPC_ACMOVE_I:
      if (quad_nsrc(q) == 3) {
        const oprand_node *n = quad_oprand_head(q);
        // Operands are counted from 0. Numbers 2 and 3 are the two candidate values of the
        // conditional move; either may end up in the destination, so both lose their freshness.
        for (int k = 0; n; n = n->next, k++)
          if ((k == 2 || k == 3) && (n->kind & 0xf) == 1) fresh_leave(g, f, n->value);
      }
      break;
    case OPC_IOP2: case OPC_LOP2: case OPC_LOP15: case OPC_FOP2: case OPC_DOP2: case OPC_EOP2:
    case OPC_SOP2: case OPC_DIV_REM:
      // A division that may raise must not run earlier than written, yet its result is reusable.
      // keep puts the bit in KILL, then gen finds it there, leaves ANTLOC clear and still sets
      // COMP: not anticipated at entry, but computed at exit.
      if (raises) x->keep |= ob;
      occurrence(OWN_COMPUTE);
      break;
    case OPC_IOP1: case OPC_BASELOAD: case OPC_METHODBLOCKLOAD: case OPC_INSTANCEOF: case OPC_SCONST:
      occurrence(OWN_COMPUTE);
      break;
    case OPC_I2L: case OPC_I2F: case OPC_I2D: case OPC_L2I: case OPC_L2F: case OPC_L2D: case OPC_F2I:
    case OPC_F2L: case OPC_F2D: case OPC_D2I: case OPC_D2L: case OPC_D2F: case OPC_ARRAYLENGTH:
    case OPC_METHODTABLELOAD:
      // A raising conversion or length read bars movement of anything computed from the same
      // source above it, as the array and field occurrences do.
      if (raises && slot_is_reg(s1)) x->pre_kill |= src_mask(g, s1.reg);
      occurrence(OWN_COMPUTE);
      break;
    default:
      if (prop & OPI_CALL) {
        bool is_barrier = false, is_init = false;
        const uint64_t mask = call_kill_mask(mi, g, bb, q, ee, &is_barrier, &is_init);
        for (int e = 0; e < g->nexpr; e++) {
          const COMMONING_EXPR &xe = g->exprs[e];
          if (xe.cls < 1 || xe.cls > 5) continue;
          if (expr_local(g, f, e)) continue;
          // Finals mostly outlive calls. A final field can change only in a constructor, so it is
          // tested against the mask only for <init>. A final static is tested when the callee is
          // known and skipped when the call is a barrier.
          if (xe.flags & EF_FINAL) {
            if (xe.cls == EC_STATIC) {
              if (is_barrier) continue;
            } else if (!is_init) {
              continue;
            }
          }
          if (is_barrier || (mask & xe.mask)) x->kill |= ebit(e);
        }
        // The callee may read any location, so pending stores must be in memory before the call
        // even if no value is killed.
        x->settle_all = true;
      } else if (prop & OPI_WRITES_MEMORY) {
        x->kill |= barrier;  // a memory write no row describes
      }
      break;
  }
  // A handler or the caller may look at memory after this point, so nothing can stay pending
  // across it.
  if (raises || (prop & OPI_LEAVES_METHOD)) x->settle_all = true;
  // A store is delayed only if it cannot raise, can be repeated from its template, and is not in a
  // rare block outside loops.
  if (x->own >= 0 && x->own_kind == OWN_STORE)
    x->delayable = !raises && put_template_ok(&g->exprs[x->own]) &&
                   !((bb->flags2 & BB2_RARE) && !(bb->flags & BB_LOOP));
  // The destination is handled last, so the masks above saw the fresh objects as they were before
  // the quadruple. An allocation makes its register fresh; any other write replaces what the
  // register held.
  if (slot_is_reg(d)) {
    const bool alloc = op == OPC_NEW || op == OPC_NEWARRAY || op == OPC_ANEWARRAY || op == OPC_MULTIANEWARRAY;
    if (d.reg < (g->reg_words << 6)) {
      if (alloc && f.escape) rv_set(f.v, d.reg);
      else rv_clear(f.v, d.reg);
    }
    // These kills apply after the occurrence. For i = i + 1 the sum is generated first and then
    // killed, because after the write i + 1 means a different value.
    x->post_kill |= src_mask(g, d.reg);
  }
}

// ---------------------------------------------------------------------------------------------
// Local sets.

int64_t Commoning_Init_Dataflow_B(minfo *mi, ginfo *g) {
  // Walks each block's live quadruples once in order and folds their effects into two families of
  // sets: exprsets for reusing values and putsets for delaying stores. It must run before
  // Commoning_Iterate_Dataflow_B, which starts from these sets.
  void *ee = vamo_EE ? vamo_EE() : nullptr;
  g->memload = 0;
  for (int i = 0; i < g->nexpr; i++)
    if (opc_info_quadruple[uint8_t(g->exprs[i].opcode)] & 0x22980) g->memload |= ebit(i);
  Fresh f;
  f.escape = g->nescapeinfo != nullptr;
  // One vector serves all blocks; it is loaded afresh at the start of each block with quadruples.
  f.v = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * g->reg_words));
  for (int k = 0; k < g->ndfs; k++) {
    const uint32_t b = g->dfs[k];
    bbattr *bb = mi->bbattr[b];
    if (!bb || block_is_pad(bb)) continue;
    if (!bb->n_cattr) {
      // Nothing of its own; a store is still not pending past it when it leaves the method.
      if (put_barrier_block(mi, bb) || leaves_method(mi, bb)) {
        COMMONING_BB &P = g->putsets[b];
        P.w[KILL] = P.w[KILLAV] = ALL;
      }
      continue;
    }
    COMMONING_BB &R = g->exprsets[b];
    // w17 keeps the kills that change memory or rename a location after its value was read:
    // killav without the renaming by an argument's local copy (the specialised-guard analysis).
    auto kill = [&](uint64_t m, bool memory = true) {
      R.w[KILL] |= m;
      R.w[KILLAV] |= m;
      R.w[COMP] &= ~m;
      if (memory) R.w[SPECKILL] |= m;
    };
    // Unlike kill, this leaves KILLAV alone, so a value available on entry passes through the
    // block while no computation moves up across the point.
    auto keep = [&](uint64_t m) {
      R.w[KILL] |= m;
      R.w[COMP] &= ~m;
    };
    // ANTLOC takes a bit only if nothing earlier in the block has killed it, so it means computed
    // before any kill. COMP takes it regardless, and a later kill removes it again: what stays is
    // valid at the block's end.
    auto gen = [&](uint64_t m) {
      R.w[ANTLOC] |= m & ~R.w[KILL];
      R.w[COMP] |= m;
    };
    // The put problem's local sets: a store delayed past a point must be written back before
    // anything there may observe its location.
    COMMONING_BB &P = g->putsets[b];
    auto pkill = [&](uint64_t m) {
      P.w[KILL] |= m;
      P.w[KILLAV] |= m;
      P.w[COMP] &= ~m;
    };
    auto pgen = [&](uint64_t m) {
      P.w[ANTLOC] |= m & ~P.w[KILL];
      P.w[COMP] |= m;
    };
    if (bb->flags & BB_HANDLER_ENTRY) kill(ALL);
    if (put_barrier_block(mi, bb)) pkill(ALL);
    // Loads the fresh objects known at the block's entry. Without escape information the vector is
    // zero and no object counts as fresh.
    if (f.escape) memcpy(f.v, g->nescapeinfo[4 * b + 2], 8ull * g->reg_words);
    else memset(f.v, 0, 8ull * g->reg_words);
    // Order matters within a quadruple: whole-block effects, then what ends before it, then its
    // own occurrence, then what its destination makes stale.
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      if (!quad_live(bb->cattr[i])) continue;
      QEffect x;
      classify(mi, g, bb, i, f, ee, &x);
      if (x.kill_all) kill(ALL);
      if (x.kill_all || x.settle_all) pkill(ALL);
      if (x.delete_it) continue;
      kill(x.kill | x.pre_kill);
      keep(x.keep);
      pkill(x.kill | x.pre_kill | x.settle);
      if (x.own >= 0) {
        const uint64_t ob = ebit(x.own);
        // A store in a rare block outside loops must not be anticipated. The kill just before gen
        // keeps it out of ANTLOC, while COMP still records the value after it.
        if (x.own_kind == OWN_STORE && (bb->flags2 & BB2_RARE) && !(bb->flags & BB_LOOP)) kill(ob);
        gen(ob);
        if (x.own_kind == OWN_STORE) {
          // A store that stays in place also ends the delay of earlier stores to its location;
          // otherwise an older value could be written after it.
          if (x.delayable) pgen(ob);
          else pkill(ob);
        } else if (!(P.w[COMP] & ob)) {
          pkill(ob);  // a load that no store of its block precedes reads memory
        }
      }
      kill(x.post_kill, !argument_copy(mi, bb, bb->cattr[i]));
      pkill(x.post_kill);
    }
    if (leaves_method(mi, bb)) pkill(ALL);
    // Summed over the blocks; if it stays zero there is no store to delay and the put equations
    // are not solved.
    g->putgen |= P.w[ANTLOC] | P.w[COMP];
  }
  return g->nexpr;
}

// ---------------------------------------------------------------------------------------------
// Edge lists and the solver.

namespace {

// Shared by the three analyses. The caller sets start values and fills the list, then passes an
// equation that updates one block. A neighbour that comes later in the sweep is handled in the
// same pass, an earlier one in the next.
struct Solver {
  minfo *mi;
  ginfo *g;
  const uint32_t *order;
  int32_t n;
  uint32_t exit_id;
  uint32_t words;

  void fill_all() {
    memset(g->worklist, 0, 8ull * words);
    for (int k = 0; k < n; k++) rv_set(g->worklist, order[k]);
  }
  bool any() const {
    // Looks at ordered blocks only, since an edge may lead to a block outside the order whose bit
    // would never be cleared.
    for (int k = 0; k < n; k++)
      if (rv_test(g->worklist, order[k])) return true;
    return false;
  }
  // Runs fn over the order (forward) or its reverse until a pass changes nothing; fn answers
  // whether the block's output changed, and then the neighbours rejoin the list.
  template <typename F>
  void run(bool forward, bool clear_entry, F fn) {
    for (;;) {
      bool changed = false;
      for (int k = 0; k < n; k++) {
        const uint32_t b = order[forward ? k : n - 1 - k];
        if (!rv_test(g->worklist, b)) continue;
        rv_clear(g->worklist, b);
        if (!fn(b)) continue;
        changed = true;
        const bbinfo &bi = g->bbinf[b];
        if (forward)
          for (int s = 0; s < bi.nsucc; s++) rv_set(g->worklist, bi.succ[s]);
        else
          for (int p = 0; p < bi.npred; p++) rv_set(g->worklist, bi.pred[p]);
      }
      // The exit, and the entry if asked, is taken off between passes, so later changes do not
      // bring it back at the start of a new one.
      rv_clear(g->worklist, exit_id);
      if (clear_entry) rv_clear(g->worklist, 0);
      if (!changed || !any()) break;
    }
  }
};

// Intersects one word over the successors. Without successors the result is start, so the caller
// chooses what a block at the end means.
uint64_t meet_succ(const ginfo *g, uint32_t b, int word, uint64_t start, bool guard_pass) {
  const bbinfo &bi = g->bbinf[b];
  uint64_t m = start;
  const int ns = bi.nsucc;
  for (int s = 0; s < ns; s++) {
    uint64_t v = g->exprsets[bi.succ[s]].w[word];
    // A guard's slow side counts only for expressions that may be computed speculatively.
    if ((bi.flags & BI_GUARD) && s == ns - 1) v |= g->movable;
    m &= v;
  }
  // Adds back movable expressions wanted on the favoured side. With movable 01, first successor 11
  // and second 00, the meet is 00; BI_GUARD_FIRST turns it into 01, accepting a computation that
  // the other side does not need.
  if (guard_pass && ns >= 2) {
    if (bi.flags & BI_GUARD_FIRST) m |= g->exprsets[bi.succ[0]].w[word] & g->movable;
    if (bi.flags & BI_GUARD_SECOND) m |= g->exprsets[bi.succ[1]].w[word] & g->movable;
  }
  return m;
}

}  // namespace

// Builds the edge lists, solves the placement equations in numbered steps and leaves the chosen
// insertion points in INSERT. Each step reads sets finished by earlier ones, so the order is
// fixed. Returns 1 if there is anything to insert, write back or specialise.
int64_t Commoning_Iterate_Dataflow_B(minfo *mi, ginfo *g) {
  const uint32_t nbb = mi->n_bb;
  // Successor and predecessor lists.
  for (uint32_t b = 0; b < nbb; b++) {
    bbattr *bb = mi->bbattr[b];
    bbinfo &bi = g->bbinf[b];
    if (!bb) continue;
    const uint32_t ns = bb_n_succ(mi, bb);
    bi.succ = static_cast<uint32_t *>(run_alloc(mi, g, sizeof(uint32_t) * (ns + 1)));
    int16_t k = 0;
    uint32_t largest = 0;
    for (uint32_t s = 0; s < ns; s++) {
      int32_t id = bb->succ[s];
      if (id < 0) id = -id;
      // Successors outside the block table are dropped, and repeats too, so a switch with many
      // cases to one target yields a single edge.
      if (uint32_t(id) >= nbb) continue;
      if (ns >= 4 && k > 0 && (uint32_t(id) == largest || uint32_t(id) == bi.succ[k - 1])) continue;
      bool dup = false;
      for (int j = 0; j < k; j++) dup |= bi.succ[j] == uint32_t(id);
      if (dup) continue;
      bi.succ[k++] = uint32_t(id);
      if (uint32_t(id) > largest) largest = uint32_t(id);
    }
    bi.nsucc = k;
    // Both guard forms need two distinct successors left after the filtering. The patch guard
    // treats its last successor as the slow side; a profiled branch marks the side it favours.
    if (ns == 2 && bb->n_cattr && quad_live(bb->cattr[bb->n_cattr - 1]) &&
        cattr_opcode(bb->cattr[bb->n_cattr - 1]) == OPC_CHA_PATCH && k == 2)
      bi.flags |= BI_GUARD;
    else if (ns == 2 && k == 2 && (bb->flags2 & BB2_PROFILED))
      bi.flags |= (bb->flags2 & BB2_NOT_TAKEN) ? uint32_t(BI_GUARD_FIRST) : (bb->flags & BB_TAKEN) ? uint32_t(BI_GUARD_SECOND) : 0u;
  }
  // The order without pad blocks.
  uint32_t *order = static_cast<uint32_t *>(run_alloc(mi, g, sizeof(uint32_t) * (g->ndfs + 1), false));
  int32_t n = 0;
  for (int k = 0; k < g->ndfs; k++) {
    const uint32_t b = g->dfs[k];
    // Pad blocks are left out, but the exit stays even if it is a pad, because the backward
    // problems start there. The search keeps a block from entering twice.
    if (!mi->bbattr[b] || (block_is_pad(mi->bbattr[b]) && b != nbb - 1)) continue;
    bool seen = false;
    for (int j = 0; j < n && !seen; j++) seen = order[j] == b;
    if (!seen) order[n++] = b;
  }
  uint32_t *npred = static_cast<uint32_t *>(run_alloc(mi, g, sizeof(uint32_t) * nbb));
  for (int k = 0; k < n; k++) {
    const bbinfo &bi = g->bbinf[order[k]];
    // Only edges from ordered blocks are counted, so a pad is never a predecessor in these
    // equations. The count sizes each list before it is filled.
    for (int s = 0; s < bi.nsucc; s++) npred[bi.succ[s]]++;
  }
  for (uint32_t b = 0; b < nbb; b++) {
    g->bbinf[b].pred = static_cast<uint32_t *>(run_alloc(mi, g, sizeof(uint32_t) * (npred[b] + 1)));
    g->bbinf[b].npred = 0;
  }
  for (int k = 0; k < n; k++) {
    const uint32_t b = order[k];
    const bbinfo &bi = g->bbinf[b];
    for (int s = 0; s < bi.nsucc; s++) {
      bbinfo &t = g->bbinf[bi.succ[s]];
      if (t.npred > 0 && t.pred[t.npred - 1] == b) continue;
      t.pred[t.npred++] = b;
    }
  }
  for (int i = 0; i < g->nexpr; i++) g->exprs[i].temp = -1;
  for (int k = 0; k < n; k++) {
    COMMONING_BB &R = g->exprsets[order[k]];
    // These four are solved by intersection, so they start full; zero would wrongly settle loops
    // before their contents are known.
    R.w[ANTIN] = R.w[AVOUT] = R.w[LATER] = R.w[SUPIN] = ALL;
  }
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    const lattr *lv = li ? li->outermost : nullptr;
    // In a loop without exits the full start would support itself. A block that is its own
    // successor and kills nothing has ANTIN = ANTLOC | ANTIN, so ALL would stay forever; from 0 it
    // settles at ANTLOC.
    if (!lv || lv->n_exit != 0) continue;
    for (uint32_t m = 0; m < lv->n_member; m++)
      if (lv->member[m]) g->exprsets[lv->member[m]->id].w[ANTIN] = 0;
  }
  bool guards = false;
  for (int k = 0; k < n; k++) {
    const uint32_t b = order[k];
    const bbinfo &bi = g->bbinf[b];
    if (bi.flags & BI_GUARD) guards = true;
    if (bi.flags & BI_GUARD_FIRST) {
      // The branch and its favoured successor start empty, so they pass on no bit before their own
      // equation has produced it.
      g->exprsets[b].w[ANTIN] = g->exprsets[bi.succ[0]].w[ANTIN] = 0;
      guards = true;
    }
    if (bi.flags & BI_GUARD_SECOND) {
      g->exprsets[b].w[ANTIN] = g->exprsets[bi.succ[1]].w[ANTIN] = 0;
      guards = true;
    }
  }
  // The equation below skips block 0, so this zero is final and nothing is anticipated before the
  // method begins.
  g->exprsets[0].w[ANTIN] = 0;
  const uint32_t words = (nbb + 63) >> 6;
  if (!g->worklist) g->worklist = static_cast<uint64_t *>(run_alloc(mi, g, 8ull * words));
  Solver sv{mi, g, order, n, nbb - 1, words};
  auto E = [&](uint32_t b) -> COMMONING_BB & { return g->exprsets[b]; };

  // 1. Anticipability.
  bool guard_pass = false;
  auto ant = [&](uint32_t b) {
    if (b == 0) return false;
    COMMONING_BB &R = E(b);
    R.w[ANTOUT] = meet_succ(g, b, ANTIN, g->bbinf[b].nsucc ? ALL : R.w[ANTOUT], guard_pass);
    const uint64_t in = R.w[ANTLOC] | ((R.w[ANTOUT] | R.w[COMP]) & ~R.w[KILL]);
    // Done after the entry set is formed. A value the block computes and keeps to its end counts
    // as anticipated at exit, so step 3 does not ask for it again at a successor.
    R.w[ANTOUT] |= R.w[COMP];
    if (in == R.w[ANTIN]) return false;
    R.w[ANTIN] = in;
    return true;
  };
  for (int k = n - 1; k >= 0; k--) ant(order[k]);
  sv.fill_all();
  sv.run(false, true, ant);
  if (guards) {
    guard_pass = true;
    // The second solution continues from the first, now letting favoured sides of profiled
    // branches contribute movable expressions.
    sv.fill_all();
    sv.run(false, true, ant);
  }
  // 2. Availability.
  sv.fill_all();
  sv.run(true, false, [&](uint32_t b) {
    COMMONING_BB &R = E(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.npred) {
      uint64_t m = ALL;
      // AVOUT leaves out values computed last in the block, so each reader joins COMP to it to get
      // what is available at the end.
      for (int p = 0; p < bi.npred; p++) m &= E(bi.pred[p]).w[COMP] | E(bi.pred[p]).w[AVOUT];
      R.w[AVIN] = m;
    }
    const uint64_t out = (R.w[ANTLOC] | R.w[AVIN]) & ~R.w[KILLAV];
    if (out == R.w[AVOUT]) return false;
    R.w[AVOUT] = out;
    return true;
  });
  // 3. Earliest.
  for (int k = 0; k < n; k++) E(order[k]).w[INSEXIT] = ~(E(order[k]).w[AVOUT] | E(order[k]).w[ANTOUT]);
  for (int k = 0; k < n; k++) {
    const uint32_t b = order[k];
    COMMONING_BB &R = E(b);
    const bbinfo &bi = g->bbinf[b];
    uint64_t m = 0;
    for (int p = 0; p < bi.npred; p++) m |= E(bi.pred[p]).w[INSEXIT];
    // A value is earliest where it is wanted at entry and some predecessor's exit can neither
    // supply nor anticipate it. If one arm of a join computes x and the other does not, and that
    // other arm also leads elsewhere, x is earliest at the join.
    R.w[EARLIEST] = b == 0 ? 0 : m & R.w[ANTIN];
    R.w[EARLYEXIT] = R.w[ANTOUT] & R.w[KILL] & ~R.w[AVOUT];
  }
  // 4. Later.
  sv.fill_all();
  sv.run(true, false, [&](uint32_t b) {
    COMMONING_BB &R = E(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.npred) {
      uint64_t m = ALL;
      // An insertion slides down to a block's entry only if every predecessor can still postpone
      // it and none has computed the value at its end.
      for (int p = 0; p < bi.npred; p++) m &= E(bi.pred[p]).w[LATER] & ~E(bi.pred[p]).w[COMP];
      R.w[LATERIN] = m;
    }
    R.w[LATERIN] |= R.w[EARLIEST];
    const uint64_t out = R.w[EARLYEXIT] | (R.w[LATERIN] & ~R.w[ANTLOC]);
    if (out == R.w[LATER]) return false;
    R.w[LATER] = out;
    return true;
  });
  // 5. Insertion candidates.
  for (int k = 0; k < n; k++) {
    const uint32_t b = order[k];
    COMMONING_BB &R = E(b);
    const uint64_t m = g->bbinf[b].nsucc ? meet_succ(g, b, LATERIN, ALL, true) : 0;
    // Exit insertion: postponed to the end, but either needed there or not postponable into all
    // successors. Entry insertion: postponed to the entry and used in this block.
    R.w[INSEXIT] = R.w[LATER] & (R.w[COMP] | ~m);
    R.w[INSENTRY] = R.w[LATERIN] & R.w[ANTLOC];
  }
  // 6. Superseded.
  E(nbb - 1).w[SUPOUT] = ALL;
  sv.fill_all();
  sv.run(false, false, [&](uint32_t b) {
    COMMONING_BB &R = E(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.nsucc) {
      uint64_t m = ALL;
      for (int s = 0; s < bi.nsucc; s++) {
        const COMMONING_BB &S = E(bi.succ[s]);
        // Beyond a successor's entry an insertion is superseded if the value starts anew there, or
        // if it is not used there and is superseded further on.
        m &= S.w[EARLIEST] | (S.w[SUPIN] & ~S.w[ANTLOC]);
      }
      R.w[SUPOUT] = m;
    }
    const uint64_t in = R.w[EARLYEXIT] | R.w[SUPOUT];
    if (in == R.w[SUPIN]) return false;
    R.w[SUPIN] = in;
    return true;
  });
  // 7. Insertion sets.
  g->insertany = 0;
  for (int k = 1; k < n; k++) {
    COMMONING_BB &R = E(order[k]);
    // A candidate whose value has no later use beyond its own point is dropped, as a temporary
    // would gain nothing. The loop starts at 1, so the first block in the order gets no insertion.
    R.w[INSERT] = (R.w[INSENTRY] & ~R.w[SUPIN]) | (R.w[INSEXIT] & ~R.w[SUPOUT]);
    g->insertany |= R.w[INSERT];
  }
  // 8. Insertions on cut edges where they pay.
  CostBenefitAnalysis(mi, g, n, order);
  // A block ending in OPC_JSR computes nothing at its end: its insertions are dropped before the
  // availability they give is computed, so no continuation block is needed. Nor does the block
  // that enters the method from the interpreter's frame.
  for (int k = 0; k < n; k++) {
    const bbattr *bb = mi->bbattr[order[k]];
    if ((bb->n_cattr && cattr_opcode(bb->cattr[bb->n_cattr - 1]) == OPC_JSR) ||
        (bb->flags2 & (BB2_XFER_BLOCK | BB2_XFER_BLOCK2)) || bb == mi->xfer_bb)
      E(order[k]).w[INSERT] = 0;
  }
  // 9. Insertions already available.
  if (g->insertany) {
    // Constant copies inserted in block 1 are taken as available at handler entries, although
    // handlers kill everything in the local sets. This applies only before constant propagation
    // and when the method has handlers.
    uint64_t hmask = 0;
    if (!(g->df->flags & DF_CONST_PROPAGATED) && mi->n_ehandler > 0 && nbb > 1)
      for (int i = 0; i < g->nexpr; i++)
        if ((E(1).w[INSERT] & ebit(i)) && (opc_info_quadruple[uint8_t(g->exprs[i].opcode)] & OPI_COPY) &&
            (g->exprs[i].flags & EF_OP1_CONST))
          hmask |= ebit(i);
    for (int k = 0; k < n; k++) E(order[k]).w[INSAVOUT] = ALL;
    sv.fill_all();
    sv.run(true, false, [&](uint32_t b) {
      COMMONING_BB &R = E(b);
      const bbinfo &bi = g->bbinf[b];
      if (bi.npred) {
        uint64_t m = ALL;
        for (int p = 0; p < bi.npred; p++) m &= E(bi.pred[p]).w[INSAVOUT];
        R.w[INSAVIN] = m;
      }
      uint64_t out = R.w[INSERT] | (R.w[INSAVIN] & ~R.w[KILLAV]);
      if (mi->bbattr[b]->flags & BB_HANDLER_ENTRY) {
        R.w[INSAVIN] |= hmask;
        out |= hmask;
      }
      if (out == R.w[INSAVOUT]) return false;
      R.w[INSAVOUT] = out;
      return true;
    });
    for (int k = 0; k < n; k++) {
      COMMONING_BB &R = E(order[k]);
      // An insertion stays if the block kills the value or it does not arrive already. With INSERT
      // 11, KILLAV 01 and INSAVIN 11 the result is 01: the second bit arrives intact and needs no
      // new computation.
      R.w[INSERT] &= R.w[KILLAV] | ~R.w[INSAVIN];
      if (mi->bbattr[order[k]]->flags & BB_HANDLER_ENTRY) R.w[INSERT] &= ~hmask;
    }
  }
  // 10. Where stores are delayed to; the specialised-guard analysis.
  const int64_t put = g->putgen ? Commoning_Put_Iterate_Dataflow_B(mi, g, order, n) : 0;
  const int64_t spec = Analyze_Specialize_Expression_B(mi, g);
  return g->insertany || put || spec ? 1 : 0;
}

// The put problem on putsets: w4/w5 a store is pending at entry/exit on every path into the
// point; w8/w9 the earliest write-backs in the block and at its exit; w10/w11 the latest; w12 and
// w13 write-backs at entry and after the block's last store; w14/w15 superseded; w16 the block's
// write-backs; w18/w19 a store pending at entry/exit is written back on every path before
// anything observes its location.
int64_t Commoning_Put_Iterate_Dataflow_B(minfo *mi, ginfo *g, const uint32_t *order, int32_t n) {
  // Mirrors the placement equations with the direction reversed: stores sink towards their
  // write-backs instead of computations rising. The option switches it off and reports nothing to
  // do.
  if (option("NQCOMMONING_PUT")) return 0;
  const uint32_t nbb = mi->n_bb;
  auto P = [&](uint32_t b) -> COMMONING_BB & { return g->putsets[b]; };
  Solver sv{mi, g, order, n, nbb - 1, (nbb + 63) >> 6};
  // 1. Start values; a loop without exits writes nothing back.
  for (int k = 0; k < n; k++) {
    COMMONING_BB &R = P(order[k]);
    R.w[18] = R.w[5] = R.w[10] = R.w[15] = ALL;
  }
  for (uint32_t l = 0; l < mi->n_loop; l++) {
    const linfo *li = mi->linfo[l];
    const lattr *lv = li ? li->outermost : nullptr;
    if (!lv || lv->n_exit != 0) continue;
    for (uint32_t m = 0; m < lv->n_member; m++)
      if (lv->member[m]) P(lv->member[m]->id).w[18] = P(lv->member[m]->id).w[10] = 0;
  }
  // 2. A block where the expression is computed afresh ends its stores.
  for (int k = 0; k < n; k++) {
    COMMONING_BB &R = P(order[k]);
    // An inserted computation may read the location, so a pending store of the same expression
    // must be written before it.
    R.w[2] |= g->exprsets[order[k]].w[INSERT];
    R.w[3] |= g->exprsets[order[k]].w[INSERT];
  }
  // 3. Pending.
  sv.fill_all();
  sv.run(true, false, [&](uint32_t b) {
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.npred) {
      uint64_t m = ALL;
      // Pending means pending on all incoming paths. If only the left arm of a join stores, its w5
      // is 1 and the right one's 0, so w4 at the join is 0 and the left arm must write back before
      // it.
      for (int p = 0; p < bi.npred; p++) m &= P(bi.pred[p]).w[5];
      R.w[4] = m;
    }
    const uint64_t out = R.w[1] | (R.w[4] & ~R.w[3]);
    if (out == R.w[5]) return false;
    R.w[5] = out;
    return true;
  });
  // 4. Earliest write-backs.
  for (int k = 0; k < n; k++) P(order[k]).w[12] = ~P(order[k]).w[4];
  P(nbb - 1).w[9] = ALL;
  for (int k = n - 1; k >= 0; k--) {
    const uint32_t b = order[k];
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.nsucc) {
      uint64_t m = 0;
      for (int s = 0; s < bi.nsucc; s++) m |= P(bi.succ[s]).w[12];
      // A store pending at the exit is written there if some successor does not have it pending at
      // entry. In the join above the successor's w12 is 1, so w9 of the left arm is 1.
      R.w[9] = m & R.w[5];
    }
    R.w[8] = R.w[4] & R.w[2];
  }
  // 5. Latest.
  sv.fill_all();
  sv.run(false, false, [&](uint32_t b) {
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.nsucc) {
      uint64_t m = ALL;
      // A write-back may move up into this block only if all successors allow it and none has the
      // expression in w0.
      for (int s = 0; s < bi.nsucc; s++) m &= P(bi.succ[s]).w[10] & ~P(bi.succ[s]).w[0];
      R.w[11] = m;
    }
    R.w[11] |= R.w[9];
    const uint64_t in = R.w[8] | (R.w[11] & ~R.w[1]);
    if (in == R.w[10]) return false;
    R.w[10] = in;
    return true;
  });
  // 6. Write-back candidates at entry and after the last store.
  for (int k = 0; k < n; k++) {
    const uint32_t b = order[k];
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    uint64_t m = ALL;
    for (int p = 0; p < bi.npred; p++) m &= P(bi.pred[p]).w[11];
    // The write-back stays at the entry if the block has the expression in w0 or some predecessor
    // cannot take it at its exit; otherwise it moves on up.
    R.w[12] = R.w[10] & (R.w[0] | ~m);
    R.w[13] = R.w[11] & R.w[1];
  }
  // 7. Superseded.
  P(0).w[14] = ALL;
  sv.fill_all();
  sv.run(true, false, [&](uint32_t b) {
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.npred) {
      uint64_t m = ALL;
      for (int p = 0; p < bi.npred; p++) {
        const COMMONING_BB &Q = P(bi.pred[p]);
        m &= Q.w[9] | (Q.w[15] & ~Q.w[1]);
      }
      R.w[14] = m;
    }
    const uint64_t out = R.w[8] | R.w[14];
    if (out == R.w[15]) return false;
    R.w[15] = out;
    return true;
  });
  // 8. Write-backs.
  g->putinsert = 0;
  for (int k = 0; k < n; k++) {
    // The exit block gets no write-back; stores must already have been written before control
    // reaches it.
    if (order[k] == nbb - 1) continue;
    COMMONING_BB &R = P(order[k]);
    R.w[16] = (R.w[13] & ~R.w[15]) | (R.w[12] & ~R.w[14]);
    g->putinsert |= R.w[16];
  }
  // 9. Where a pending store is written back on every path.
  if (!g->putinsert) {
    // w18 started at ALL, which would claim that pending stores are written back when no
    // write-back exists, so it is cleared before giving up.
    for (int k = 0; k < n; k++) P(order[k]).w[18] = 0;
    return 0;
  }
  sv.fill_all();
  sv.run(false, false, [&](uint32_t b) {
    COMMONING_BB &R = P(b);
    const bbinfo &bi = g->bbinf[b];
    if (bi.nsucc) {
      uint64_t m = ALL;
      for (int s = 0; s < bi.nsucc; s++) m &= P(bi.succ[s]).w[18];
      R.w[19] = m;
    }
    const uint64_t in = R.w[16] | (R.w[19] & ~R.w[2]);
    if (in == R.w[18]) return false;
    R.w[18] = in;
    return true;
  });
  for (int k = 0; k < n; k++) {
    COMMONING_BB &R = P(order[k]);
    // Drops a write-back that is repeated on every path after the block before anything needs it.
    // One whose location is in w2 stays, because the block itself requires it.
    R.w[16] &= R.w[2] | ~R.w[19];
  }
  return 1;
}

// Field and static loads that no path from the method's entry has killed: specin and specout.
// The first real block starts with every field expression unkilled, met with what its other
// predecessors bring (a loop back to it), so a field it stores leaves its specout.
int64_t Analyze_Specialize_Expression_B(minfo *mi, ginfo *g) {
  // Without a request to specialise, without field or static expressions, or without a first real
  // block there is nothing to solve.
  if (!g->specialize) return 0;
  const uint64_t M = class_mask(g, (1u << EC_FIELD) | (1u << EC_STATIC));
  if (!M || mi->n_bb < 2 || !mi->bbattr[0] || mi->bbattr[0]->n_succ < 1) return 0;
  const int32_t s0 = mi->bbattr[0]->succ[0];
  const uint32_t first = uint32_t(s0 < 0 ? -s0 : s0);
  // Uses the full dfs order, pads included, but the predecessor lists built by
  // Commoning_Iterate_Dataflow_B, which must therefore have run first.
  const uint32_t *order = g->dfs;
  const int32_t n = g->ndfs;
  const uint32_t nbb = mi->n_bb;
  for (int k = 0; k < n; k++) g->exprsets[order[k]].w[SPECOUT] = ALL;
  g->exprsets[0].w[SPECOUT] = 0;
  Solver sv{mi, g, order, n, nbb - 1, (nbb + 63) >> 6};
  sv.fill_all();
  sv.run(true, false, [&](uint32_t b) {
    COMMONING_BB &R = g->exprsets[b];
    // The entry keeps its zero; its edges are handled by the predecessor test below instead of by
    // this value.
    if (b == 0) return false;
    const bbinfo &bi = g->bbinf[b];
    // Entered from the method's entry: all unkilled in the first block, nothing known in any
    // other (the transfer entry from the interpreter); no predecessor: nothing known.
    uint64_t in = bi.npred ? ALL : 0;
    for (int p = 0; p < bi.npred; p++)
      in &= bi.pred[p] == 0 ? (b == first ? M : 0) : g->exprsets[bi.pred[p]].w[SPECOUT];
    // Keeps only field and static bits in the first block. If a loop leads back to it and stores
    // field x, the loop's SPECOUT lacks x, and the intersection removes x here as well.
    if (b == first) in &= M;
    R.w[SPECIN] = in;
    // SPECKILL rather than KILLAV is subtracted, so copying an argument to its local does not make
    // the loads based on it look changed.
    const uint64_t out = in & ~R.w[SPECKILL];
    if (out == R.w[SPECOUT]) return false;
    R.w[SPECOUT] = out;
    return true;
  });
  return 1;
}

}  // namespace commoning
