// The per-block transfer of the escape analysis (fsescape_local): the quadruples of one block
// applied in order to a block state. Mode 0 is the analysis; the decision phase walks the blocks
// again with the rewrite bit (0x1) and the lock-removal bit (0x2).
#include <cstring>
#include <initializer_list>

#include "bbattr.h"
#include "dataflow/quad_edit.h"
#include "host/cp_query.h"
#include "host/pipeline.h"
#include "minfo.h"
#include "quadgen/quad_form.h"
#include "qopt/escape.h"
#include "vmrecords.h"

// Called from Transfer::call() before anything else, in walks with a nonzero mode only, so plain
// analysis passes never reach it. Null means no hook; a negative answer ends the whole walk with
// -1.
int (*fsea_walk_call_hook)(fsea_ctx *c, cattr *call) = nullptr;

namespace {

// One operand: a slot, or a node of the operand list.
struct Opd {
  // The defaults are what operand() returns for an operand that does not exist: kind 0 and no
  // register, so callers can ask for one and test the result.
  uint16_t kind = 0;
  uint16_t reg = OPND_REG_NONE;
  uint64_t value = 0;
  unsigned form() const { return kind & OPND_FORM_MASK; }
  unsigned type() const { return (kind & OPND_TYPE_MASK) >> 4; }
  bool is_reg() const { return form() == QF_REG; }
  bool is_const() const { return form() >= 3 && form() <= 6; }
  bool absent() const { return form() == QF_NONE; }
};

// The operand as a slot record (its value word is the constant the operand names).
opnd as_slot(const Opd &o) {
  // Value-initialised, so slot members that an Opd does not carry are zero when the
  // scalar_replace_store functions read the record.
  opnd r{};
  r.kind = o.kind;
  r.reg = o.reg;
  r.value = o.value;
  return r;
}

// Both bits of the source count set (3) is not a count: it says that the sources are held in the
// operand list instead of slots 1 and 2.
bool has_list(const cattr *q) { return (q->oflags & OF_NSRC_MASK) == 3; }

// Operand k: 0 the destination; 1, 2, ... the sources (the nodes of the list when there is one).
Opd operand(const cattr *q, int k) {
  // The destination comes from slot 0 even when there is a list. Without a list k stops at 2, and
  // the slots share the one constant word of the quadruple. With a list, nodes are counted from 1,
  // and a k past its end gives the default Opd, which no rule takes for a register.
  Opd o;
  if (k == 0 || !has_list(q)) {
    if (k > 2) return o;
    o.kind = q->slot[k].kind;
    o.reg = q->slot[k].reg;
    o.value = q->constant;
    return o;
  }
  int i = 1;
  for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(q)); n; n = n->next, i++) {
    if (i != k) continue;
    o.kind = n->kind;
    o.reg = n->value;
    o.value = n->value64;
    return o;
  }
  return o;
}

// The value of a constant operand (small immediates and constants held in the record).
bool const_value(const Opd &o, int64_t *v) {
  // QF_NIMM keeps the magnitude, so reg 5 means -5. QF_CONST takes the low 32 bits with their
  // sign, so 0xffffffff gives -1. Other forms leave *v unset and return false.
  switch (o.form()) {
    case QF_IMM: *v = o.reg; return true;
    case QF_NIMM: *v = -int64_t(o.reg); return true;
    case QF_CONST: *v = int32_t(uint32_t(o.value)); return true;
    default: return false;
  }
}

bool is_call(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_VINVOKE; }

// The element-size shift of an access (-1 where the access has no fixed index).
int element_shift(unsigned op, unsigned sub) {
  // A result of -1 makes fsea_fixed_index refuse the index when it is not a byte offset, so the
  // analysis then keeps the array real and the rewrite leaves the access alone.
  switch (op) {
    case OPC_LALOAD: case OPC_LASTORE: case OPC_DALOAD: case OPC_DASTORE: return 3;
    case OPC_FALOAD: case OPC_FASTORE: return 2;
    case OPC_AALOAD: case OPC_AASTORE: return 2;
    case OPC_IALOAD:
      switch (sub) {
        case 1: return 2;
        case 3: case 6: return 0;
        case 4: case 5: return 1;
        default: return -1;
      }
    case OPC_IASTORE: case OPC_XOP2_ARRAY:
      switch (sub) {
        case 1: return 2;
        case 3: return 0;
        case 4: case 5: return 1;
        default: return -1;
      }
    default: return -1;
  }
}

// Applies one quadruple at a time to the block state s, changed in place. Rows in s->locals are
// node sets, one per register; node 0 stands for any object outside the analysis. Facts put in the
// context c, such as require_ref and returned, are not per block: they add up over the blocks
// walked.
struct Transfer {
  fsea_ctx *c;
  minfo *mi;
  bbattr *bb;
  fsea_state *s;
  int mode;
  // pos and q are set together by fsescape_local before each rule(). pos must be the index of q in
  // the block, because deletion, the fixed-index search and the call-site test go by position.
  uint32_t pos = 0;
  cattr *q = nullptr;

  // Depends on the rewrite bit alone, so a walk with only the lock-removal bit still takes the
  // analysis side of each rule.
  bool A() const { return !(mode & FSEA_MODE_REWRITE); }
  bool R() const { return (mode & FSEA_MODE_REWRITE) != 0; }
  // Guards the indexing of s->locals. L() does no check of its own, so each use of it needs this
  // test first.
  bool reg_ok(const Opd &o) const { return o.is_reg() && o.reg < c->n_regs; }
  uint64_t *L(const Opd &o) const { return s->locals[o.reg]; }
  // Marks each object the register may refer to as one that must exist as a real object. Operands
  // that are not followed registers are ignored, so callers need not test them.
  void require(const Opd &o) {
    if (reg_ok(o)) fsea_or(c, c->require_ref, L(o));
  }
  void escape(const Opd &o) {
    if (reg_ok(o)) store_global_escaped(c, s, o.reg);
  }
  void set_global(const Opd &d) {
    if (reg_ok(d)) load_escaped(c, s, d.reg, 0);
  }
  void delete_quad() { ChangeNOP(mi, bb->id, int32_t(pos)); }
  bool refish(const Opd &o) const { return o.type() == QT_REF || o.type() == QT_E || o.type() == QT_EREF; }

  // Every register operand of the quadruple points to data the analysis cannot follow: its
  // objects escape globally, and a reference destination refers to anything.
  void escape_all_operands() {
    // List operands escape whatever their type, since an address may be held in a register that is
    // not typed as a reference. Only kind and reg are filled in because escape() reads nothing
    // else.
    if (has_list(q)) {
      for (const oprand_node *n = quad_oprand_head(q); n; n = n->next) {
        Opd o;
        o.kind = n->kind;
        o.reg = n->value;
        escape(o);
      }
    } else {
      escape(operand(q, 1));
      escape(operand(q, 2));
    }
    const Opd d = operand(q, 0);
    if (refish(d)) set_global(d);
  }

  // An index outside the node table becomes node 0, so the result of such an allocation counts as
  // unknown and the quadruple is not deleted.
  uint32_t alloc_node() const {
    const uint32_t n = getOCSNodeIndex(q);
    return n < c->n_nodes ? n : 0;
  }
  uint32_t load_node() const {
    const uint32_t n = getOutsideNodeIndex(q);
    return n < c->n_nodes ? n : 0;
  }

  bool fixed(const Opd &index, int shift, bool byte_offset, int32_t *out) const {
    return fsea_fixed_index(bb, pos, index.kind, index.reg, index.value, shift, byte_offset, out);
  }

  // The analysis side of an element access: a variable index keeps the array a real object.
  void array_check(const Opd &array, const Opd &index, int shift, bool byte_offset) {
    // The caller must have passed the array through reg_ok, since its register is used directly. A
    // fixed index goes on to the bounds check; otherwise the element cannot be tied to one scalar
    // and the array is required.
    int32_t i;
    if (fixed(index, shift, byte_offset, &i)) check_local_for_multiple_objects_and_array_bounds(c, s, array.reg, i);
    else require(array);
  }

  int rule();
  int call();
  int memcopy();
  int monitor(bool enter);
};

// A reference copy is modelled as a load of the source's elements into a borrowed register
// followed by a store of that register into the destination. Both arrays stay real in every case,
// and copies of other element kinds stop there because they move no references.
int Transfer::memcopy() {
  const Opd src = operand(q, 1), dst = operand(q, 3);
  require(src);
  require(dst);
  if (cattr_kind(q) != T_REFERENCE) return 0;
  if (!reg_ok(src) || !reg_ok(dst)) {
    escape(src);
    escape(dst);
    return 0;
  }
  // Copying within one register's arrays adds no reference that their row 0 does not hold already.
  if (src.reg == dst.reg) return 0;
  const Opd n5 = operand(q, 5);
  uint32_t t;
  // Operand 5 lends its register when it is one. Otherwise the lowest register that is neither
  // array is taken: with source 0 and destination 1, t becomes 2.
  if (n5.is_reg()) {
    t = n5.reg;
  } else {
    t = 0;
    while (t == src.reg || t == dst.reg) t++;
  }
  if (t >= c->n_regs) return -1;
  uint64_t saved[FSEA_MAX_WORDS];
  fsea_copy(c, saved, s->locals[t]);
  load(c, s, t, src.reg, 0, load_node());
  const int r = store(c, s, dst.reg, 0, t);
  // Put back even when store() failed, because the borrowed register belongs to the program and
  // must not seem to hold the array's elements afterwards.
  fsea_copy(c, s->locals[t], saved);
  return r;
}

int Transfer::monitor(bool enter) {
  const uint32_t k = q->subop_h0;
  // Monitor numbers past the width of the sets get no bit. Such monitors are never removed, and
  // the zero also avoids a shift by too much.
  const uint64_t bit = k < FSEA_MAX_MONITORS ? uint64_t(1) << k : 0;
  if (!(mode & FSEA_MODE_LOCK_REMOVAL)) {
    if (enter) {
      const Opd o = operand(q, 1);
      // A monitor whose object is not in a followed register is put in sync_escapes, which makes
      // the removal walk below leave its enter and exits in place.
      if (cattr_kind(q) == 1 && reg_ok(o)) sync_enter(c, s, o.reg, k);
      else if (bit) c->sync_escapes |= bit;
      // A monitor the decisions cannot follow keeps its object real.
      if (A() && (!bit || int64_t(k) >= c->n_sync || cattr_kind(q) != 1)) require(o);
    } else if (cattr_kind(q) == 1) {
      sync_exit(c, s, k);
    }
    return 0;
  }
  if (!bit || (c->sync_escapes & bit)) return 0;
  // Enter and exits of one monitor share the bit, so the frame entry is adjusted by the first of
  // them only. With one enter and two exits, monitors drops by one, not three, while all three
  // quadruples are deleted.
  if (!(c->sync_removed & bit)) {
    c->sync_removed |= bit;
    const int32_t f = int16_t(q->frame_supplement);
    if (mi->sfs && (mi->flags & MI_SFS) && f > 0 && uint32_t(f) < mi->n_sfs) {
      auto *entry = static_cast<sfs_entry *>(mi->sfs) + f;
      entry->flags &= uint16_t(~SFS_SYNCHRONIZED);
      if (entry->monitors > 0) entry->monitors--;
    }
  }
  delete_quad();
  return 0;
}

// Object.wait, notify and notifyAll need the monitor of their receiver: it escapes, whatever a
// summary says, so that no lock on it is ever removed.
bool needs_receiver_monitor(const char *cls, const char *name) {
  if (!name || (cls && strcmp(cls, "java/lang/Object") != 0)) return false;
  return strcmp(name, "wait") == 0 || strcmp(name, "notify") == 0 || strcmp(name, "notifyAll") == 0;
}

// Works on the argument rows that the preceding OPC_AARGCOPY quadruples left in s->stack. With a
// summary invoke() applies the callee's effects; without one all arguments escape and a reference
// result may be anything.
int Transfer::call() {
  if (mode && fsea_walk_call_hook && fsea_walk_call_hook(c, q) < 0) return -1;
  const unsigned op = cattr_opcode(q), kind = cattr_kind(q);
  MethodBlock *m = q->mb ? q->mb : c->method;
  ClassBlock *owner = m ? m->clazz : nullptr;
  const char *name = nullptr, *sig = nullptr, *cls = nullptr;
  MethodBlock *callee = isInvokeResolved(owner, q) ? getInvokeMethodBlock(owner, q) : nullptr;
  if (callee) {
    // An unresolved call is still followed through the names found for it. Without a signature the
    // arguments cannot be told apart, so the walk fails.
    name = callee->name;
    sig = callee->signature;
    cls = callee->clazz ? callee->clazz->name : nullptr;
  } else if (!owner || get_method_name_sig_and_clname(owner, q->subop_h0, mi, nullptr, &name, &sig, &cls) == 1 ||
             !sig) {
    return -1;
  }
  // The summary the prepass recorded for this very call, if any.
  const ea_summary *sum = nullptr;
  // The scratch value is only a candidate index. It counts when the site table points back at this
  // very position in the block, so a quadruple that has moved gets no summary rather than another
  // call's.
  const uint32_t site = fsea_scratch(q);
  if (kind >= 1 && kind <= 5 && site < c->n_call_sites && c->call_site_table.q[site] == &bb->cattr[pos])
    sum = c->call_summary[site];
  if (kind != 1 && kind != 2 && needs_receiver_monitor(cls, name)) sum = nullptr;
  const Opd d = operand(q, 0);
  const bool has_d = reg_ok(d);
  if (sum) {
    // With no followed destination the call is passed on as OPC_VINVOKE, so register 0 is only a
    // filler and not a result.
    if (invoke(c, mi, s, has_d ? d.reg : 0, has_d ? op : unsigned(OPC_VINVOKE), kind, sig, sum, site, s->stack,
               s->stack_depth) < 0)
      return -1;
    if (kind != 1 && kind != 2) {
      // The flag is set or cleared on each visit, because a receiver that looked local in one pass
      // may have escaped by the next. An empty argument stack counts as local.
      const bool local = s->stack_depth > 0 ? only_nonescaped(c, s, s->stack[0]) : true;
      if (local) q->cflags |= FSEA_CF_RECEIVER_LOCAL;
      else q->cflags &= uint16_t(~FSEA_CF_RECEIVER_LOCAL);
    }
  } else {
    escape_all_args(c, s, kind, sig, s->stack, s->stack_depth);
    q->cflags &= uint16_t(~FSEA_CF_RECEIVER_LOCAL);
    if (op == OPC_AINVOKE && has_d) load_escaped(c, s, d.reg, 0);
  }
  // The arguments are used up. Depth 0 makes the first OPC_AARGCOPY of the next call build a new
  // table instead of writing over these rows.
  s->stack = nullptr;
  s->stack_depth = 0;
  return 0;
}

// Returns 0 when the state has been updated or needs no change, and -1 when the quadruple cannot
// be followed, which makes fsescape_local give up. On the analysis side rules mark what must stay
// real; on the rewrite side they replace accesses and delete quadruples. The points-to update is
// done on both sides, so later quadruples see a correct state.
int Transfer::rule() {
  const unsigned op = cattr_opcode(q);
  const Opd d = operand(q, 0), s1 = operand(q, 1), s2 = operand(q, 2);
  if (op >= 194) return 0;
  // A register beyond the state's rows cannot be followed.
  for (const Opd *o : {&d, &s1, &s2})
    if (o->is_reg() && o->reg >= c->n_regs) return -1;
  if (is_call(op)) return call();
  // Loads of non-reference fields add no edges, so only the base object matters. The rewrite needs
  // a resolved field and names it by 4-byte word: offset 12 is word 3.
  if (op >= OPC_IGETFIELD && op <= OPC_DGETFIELD && op != OPC_AGETFIELD) {
    if (!reg_ok(s1)) return 0;
    if (A()) {
      if (getFieldIndex(c, s, q, s1.reg) != FSEA_FIELD_UNRESOLVED) check_local_for_multiple_objects(c, s, s1.reg);
    } else if (!(q->word0 & CA_UNRESOLVED) && q->ref) {
      const int32_t word = int32_t(reinterpret_cast<const FieldBlock *>(q->ref)->offset / 4);
      scalar_replace_load(c, mi, s, q, d.reg, s1.reg, word, &q->slot[0]);
    }
    return 0;
  }
  if (op >= OPC_IPUTFIELD && op <= OPC_DPUTFIELD && op != OPC_APUTFIELD) {
    if (!reg_ok(s1)) return 0;
    if (A()) {
      if (getFieldIndex(c, s, q, s1.reg) != FSEA_FIELD_UNRESOLVED) check_local_for_multiple_objects(c, s, s1.reg);
    } else if (!(q->word0 & CA_UNRESOLVED) && q->ref) {
      const int32_t word = int32_t(reinterpret_cast<const FieldBlock *>(q->ref)->offset / 4);
      const opnd v = as_slot(s2);
      scalar_replace_store(c, mi, s, q, s1.reg, word, &v);
    }
    return 0;
  }
  if (op >= OPC_AMEMLOAD && op <= OPC_DMEMSTORE) {
    // Raw memory accesses (the Unsafe expansions among them) read and write objects through
    // addresses the analysis cannot follow.
    escape_all_operands();
    // escape_all_operands() does this only for a destination typed as a reference. A raw load may
    // bring in an address under another type, so its destination is set to unknown here as well.
    if (op <= OPC_DMEMLOAD) set_global(d);
    return 0;
  }
  switch (op) {
    case OPC_OTHERS:
      return cattr_kind(q) == 2 ? -1 : 0;
    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: {
      if (!reg_ok(s1)) return 0;
      int32_t i;
      if (A()) array_check(s1, s2, element_shift(op, q->subop_h0), false);
      else if (fixed(s2, element_shift(op, q->subop_h0), false, &i))
        scalar_replace_load(c, mi, s, q, d.reg, s1.reg, i, &q->slot[0]);
      return 0;
    }
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: {
      const Opd arr = operand(q, 1), idx = operand(q, 2), val = operand(q, 3);
      if (!reg_ok(arr)) return 0;
      int32_t i;
      if (A()) array_check(arr, idx, element_shift(op, q->subop_h0), false);
      else if (fixed(idx, element_shift(op, q->subop_h0), false, &i)) {
        const opnd v = as_slot(val);
        scalar_replace_store(c, mi, s, q, arr.reg, i, &v);
      }
      return 0;
    }
    // Comparing two references depends on object identity, which an object split into scalars no
    // longer has.
    case OPC_ACMP2:
      if (A()) {
        require(s1);
        require(s2);
      }
      return 0;
    case OPC_AALOAD: {
      if (!reg_ok(s1) || !reg_ok(d)) return 0;
      int32_t i;
      // Reference accesses give a constant index as a byte offset, so 12 names element 3.
      if (A()) array_check(s1, s2, 2, true);
      else if (fixed(s2, 2, true, &i))
        scalar_replace_obj_load(c, mi, s, q, d.reg, s1.reg, 0, i, &q->slot[0]);
      // Must follow the rewrite: in a = a[0] the destination is also the array's register, and
      // load() replaces that row. All elements share edge row 0, so a reference stored at one
      // index is seen by a load at any other.
      load(c, s, d.reg, s1.reg, 0, load_node());
      return 0;
    }
    case OPC_AASTORE: {
      const Opd arr = operand(q, 1), idx = operand(q, 2), val = operand(q, 3);
      if (!reg_ok(arr)) return 0;
      int32_t i;
      if (A()) {
        array_check(arr, idx, 2, true);
        // A stored value that may be several objects (or null) keeps them all real.
        if (reg_ok(val)) check_local_for_multiple_objects(c, s, val.reg);
      } else if (fixed(idx, 2, true, &i)) {
        const opnd v = as_slot(val);
        scalar_replace_obj_store(c, mi, s, q, arr.reg, i, &v);
      }
      // A constant refers to no object of the analysis, so no edge is needed. The test comes after
      // the rewrite, which has to handle constant values too.
      if (val.is_const()) return 0;
      if (!reg_ok(val)) {
        // A value the analysis does not model is stored: the array may refer to anything.
        uint64_t g[FSEA_MAX_WORDS];
        fsea_clear(c, g);
        fsea_add(g, 0);
        // The edge to node 0 is added to each object the array may be. Objects that have already
        // escaped are left out, since they count as reachable from anywhere.
        for (uint32_t n = 1; n < c->n_nodes; n++)
          if (fsea_has(L(arr), n) && !fsea_has(s->escaped, n) && add_edges(c, s, n, 0, g) < 0) return -1;
        return 0;
      }
      return store(c, s, arr.reg, 0, val.reg);
    }
    case OPC_CHECKCAST: case OPC_INSTANCEOF:
      if (!A() || !reg_ok(s1)) return 0;
      // always_ok_count follows the number of marked quadruples, so it changes only when the
      // verdict does. Repeated passes with the same answer do not count a check twice, and a
      // later, less certain pass takes it back.
      if (checkcast_always_successful(c, q, L(s1))) {
        if (!(q->oflags & FSEA_OF_PASS_MARK)) {
          q->oflags |= FSEA_OF_PASS_MARK;
          c->always_ok_count++;
        }
      } else if (q->oflags & FSEA_OF_PASS_MARK) {
        q->oflags &= uint16_t(~FSEA_OF_PASS_MARK);
        if (c->always_ok_count) c->always_ok_count--;
      }
      require(s1);
      return 0;
    case OPC_AGETFIELD: {
      if (!reg_ok(s1)) return 0;
      const uint32_t f = getFieldIndex(c, s, q, s1.reg);
      // The field has no edge row to read, so the result may be any object.
      if (f == FSEA_FIELD_UNRESOLVED) {
        set_global(d);
        return 0;
      }
      if (!reg_ok(d)) return 0;
      if (A()) check_local_for_multiple_objects(c, s, s1.reg);
      else scalar_replace_obj_load(c, mi, s, q, d.reg, s1.reg, f,
                                   int32_t(reinterpret_cast<const FieldBlock *>(q->ref)->offset / 4), &q->slot[0]);
      load(c, s, d.reg, s1.reg, f, load_node());
      return 0;
    }
    case OPC_APUTFIELD: {
      if (!reg_ok(s1)) return 0;
      if (A()) {
        check_local_for_multiple_objects(c, s, s1.reg);
        if (reg_ok(s2)) check_local_for_multiple_objects(c, s, s2.reg);
      } else if (!(q->word0 & CA_UNRESOLVED) && q->ref) {
        const opnd v = as_slot(s2);
        scalar_replace_obj_store(c, mi, s, q, s1.reg,
                                 int32_t(reinterpret_cast<const FieldBlock *>(q->ref)->offset / 4), &v);
      }
      const uint32_t f = getFieldIndex(c, s, q, s1.reg);
      if (s2.is_const()) return 0;
      if (!reg_ok(s2)) return 0;
      // With no row to record the edge in, the stored object has to escape, or a later load of the
      // field would miss it.
      if (f == FSEA_FIELD_UNRESOLVED) {
        store_global_escaped(c, s, s2.reg);
        return 0;
      }
      return store(c, s, s1.reg, f, s2.reg);
    }
    case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY: case OPC_MULTIANEWARRAY: {
      if (!reg_ok(d)) return 0;
      const uint32_t n = alloc_node();
      // Runs before the deletion, so the register still refers to the node after the allocation is
      // gone and later accesses through it can be rewritten.
      new_object(c, s, d.reg, n);
      if (R() && n && is_scalar_replaced(c, n)) delete_quad();
      // One node stands for the arrays of all dimensions. The edge to itself in row 0 makes a load
      // of a sub-array give that same node.
      if (op == OPC_MULTIANEWARRAY) return store(c, s, d.reg, 0, d.reg);
      return 0;
    }
    case OPC_ARRAYLENGTH:
      if (!reg_ok(s1)) return 0;
      if (A()) check_local_for_multiple_objects(c, s, s1.reg);
      else if (only_scalar_replaced(c, L(s1))) replace_arraylength(c, mi, s, q);
      return 0;
    case OPC_APUTSTATIC: case OPC_ATHROW:
      escape(s1);
      return 0;
    case OPC_ANYINVOKE: case OPC_JSR:
      return -1;
    case OPC_EALOAD: case OPC_EASTORE: case OPC_EGETFIELD: case OPC_EPUTFIELD:
      // Accesses through a computed address: what the address refers to escapes.
      escape_all_operands();
      return 0;
    // The low 8 bits of the source register field are a local slot, not a register of the state. A
    // slot past the arguments, or one without a node, gives node 0.
    case OPC_ALOCALCOPY: {
      if (!reg_ok(d)) return 0;
      const uint32_t slot = s1.reg & 0xff;
      const uint16_t n = (c->method && slot < c->method->args_size) ? c->param_node[slot] : FSEA_NO_NODE;
      load_escaped(c, s, d.reg, n == FSEA_NO_NODE ? 0 : n);
      return 0;
    }
    case OPC_AARGCOPY: {
      if (d.absent()) return 0;
      const uint32_t j = d.reg & 0xff;
      if (int32_t(j) >= s->stack_depth) {
        // The table is made deep enough for the index in hand: a recorded depth of 1 with j = 2
        // gives 3 rows.
        uint32_t depth = uint16_t(q->slot[2].top_in);
        if (depth <= j) depth = j + 1;
        // One block holds the row pointers and then the rows. With 8-byte pointers, depth 3 and 2
        // words a row take 24 + 48 = 72 bytes.
        const uint64_t bytes = (sizeof(uint64_t *) + sizeof(uint64_t) * c->n_words) * depth;
        auto *t = static_cast<uint64_t **>(fsea_alloc(c, bytes));
        if (!t) {
          fsea_out_of_memory();
          return -1;
        }
        auto *rows = reinterpret_cast<uint64_t *>(t + depth);
        for (uint32_t r = 0; r < depth; r++) t[r] = rows + uint64_t(r) * c->n_words;
        s->stack = t;
        s->stack_depth = int16_t(depth);
      }
      if (reg_ok(s1)) {
        fsea_copy(c, s->stack[j], L(s1));
        // An object passed to a call must exist for the callee even if the summary says that it
        // does not escape.
        fsea_or(c, c->require_ref, L(s1));
      } else {
        // An argument outside the followed registers is taken as an unknown object.
        fsea_clear(c, s->stack[j]);
        fsea_add(s->stack[j], 0);
      }
      return 0;
    }
    case OPC_NULLCHECK:
      if (A()) require(s1);
      return 0;
    case OPC_CLASSTYPECHECK:
      if (A()) require(s2);
      return 0;
    case OPC_XOP2_FIELD:
      if (A() && reg_ok(s1)) check_local_for_multiple_objects(c, s, s1.reg);
      return 0;
    case OPC_XOP2_ARRAY:
      if (A() && reg_ok(operand(q, 1))) array_check(operand(q, 1), operand(q, 2), element_shift(op, q->subop_h0), false);
      return 0;
    case OPC_ARETURN: case OPC_ARETCOPY:
      if (!reg_ok(s1)) return 0;
      // generate_summary reads c->returned to tell callers which nodes the method may return.
      // Returned objects also outlive the frame, so their escape state is updated in the next
      // step.
      fsea_or(c, c->returned, L(s1));
      propagate_local_escaped(c, s, L(s1));
      return 0;
    case OPC_MEMCOPY:
      return memcopy();
    case OPC_CHA_PATCH:
      if (A() && s1.form() != 0 && s1.form() != 3 && s1.form() != 4) require(s1);
      return 0;
    case OPC_ALOAD: case OPC_ASTORE: case OPC_EMOVE: case OPC_BASELOAD: case OPC_AMOVE:
      if (!reg_ok(d)) return 0;
      // A source that is no register is treated as a null constant. The row is set before the
      // deletion test below, which asks about the new contents of the destination: a move that
      // carries only replaced objects has nothing left to do.
      if (reg_ok(s1)) copy_local_var(c, s, d.reg, s1.reg);
      else load_const_null(c, s, d.reg);
      if (R() && only_scalar_replaced(c, s->locals[d.reg])) delete_quad();
      return 0;
    case OPC_EOP2: {
      if (!reg_ok(d)) return 0;
      // Address arithmetic keeps the identity of its base: the result refers to the objects of the
      // operand typed as a reference or address, with the second as fallback.
      const Opd &from = (s1.type() == QT_REF || s1.type() == QT_E) ? s1 : s2;
      if (reg_ok(from)) copy_local_var(c, s, d.reg, from.reg);
      else load_const_null(c, s, d.reg);
      if (R() && only_scalar_replaced(c, s->locals[d.reg])) delete_quad();
      return 0;
    }
    case OPC_SYNCENTER:
      return monitor(true);
    case OPC_SYNCEXIT:
      return monitor(false);
    case OPC_ACMP1: case OPC_MONITOR: case OPC_TARGETTYPELOAD: case OPC_METHODTABLELOAD:
    case OPC_SMEMLOAD:
      if (A() && !(s1.form() >= 3 && s1.form() <= 7)) require(s1);
      return 0;
    case OPC_ICMOVE_A:
      if (A()) {
        require(operand(q, 1));
        require(operand(q, 2));
      }
      return 0;
    case OPC_ACMOVE_A: case OPC_ACMOVE_I: {
      if (!reg_ok(d)) return 0;
      const Opd c1 = operand(q, 1), c2 = operand(q, 2), v3 = operand(q, 3), v4 = operand(q, 4);
      // The result may be either arm, so both rows are merged. An arm outside the registers adds
      // nothing, and with two such arms the row becomes empty.
      if (reg_ok(v3) && reg_ok(v4)) merge_local_var(c, s, d.reg, v3.reg, v4.reg);
      else if (reg_ok(v3)) copy_local_var(c, s, d.reg, v3.reg);
      else if (reg_ok(v4)) copy_local_var(c, s, d.reg, v4.reg);
      else clear_local_var(c, s, d.reg);
      if (A()) {
        require(v3);
        require(v4);
        if (op == OPC_ACMOVE_A) {
          require(c1);
          require(c2);
        }
      }
      return 0;
    }
    case OPC_ACONST: case OPC_AGETSTATIC: case OPC_SCONST: case OPC_OBJECTLINK:
      set_global(d);
      return 0;
    default:
      // An operation without a rule of its own that passes references: whatever it reads escapes,
      // and a reference it writes may be anything.
      if (refish(d) || (s1.is_reg() && refish(s1)) || (s2.is_reg() && refish(s2))) {
        if (s1.is_reg() && refish(s1)) escape(s1);
        if (s2.is_reg() && refish(s2) && !has_list(q)) escape(s2);
        if (refish(d)) set_global(d);
      }
      return 0;
  }
}

}  // namespace

// True says only that the registers differ: two registers may still hold the same array. False
// matches the case in which Transfer::memcopy adds no edges.
bool fsea_memcopy_arrays_differ(const cattr *q) {
  const Opd a = operand(q, 1), b = operand(q, 3);
  return !(a.is_reg() && b.is_reg() && a.reg == b.reg);
}

// Finds the element number from a constant index or from the single quadruple just before the
// access. On false *out is not written and the caller must treat the index as variable.
bool fsea_fixed_index(const bbattr *bb, uint32_t pos, uint16_t index_kind, uint16_t index_reg,
                      uint64_t index_value, int shift, bool byte_offset, int32_t *out) {
  Opd index;
  index.kind = index_kind;
  index.reg = index_reg;
  index.value = index_value;
  int64_t v;
  if (const_value(index, &v)) {
    // A byte offset of 12 gives 3, and the mask keeps the result within 14 bits. Otherwise the
    // constant is already scaled and is shifted back: 12 with shift 2 also gives 3.
    if (byte_offset) *out = int32_t((v / 4) & 0x3fff);
    else if (shift >= 0) *out = int32_t(v >> shift);
    else return false;
    return true;
  }
  // An index made by a shift just before the access: fixed only when the shift is the access's
  // own scaling (a constant shifted by the element size), never a shift the program wrote.
  if (!index.is_reg() || pos == 0) return false;
  // The search does not look past this one quadruple, even when it has been removed, so no check
  // for writes in between is needed.
  const cattr *p = bb->cattr[pos - 1];
  // An index register that the quadruple just before set to a constant is that constant.
  if (p && !(p->oflags & OF_REMOVED) && (cattr_opcode(p) == OPC_IMOVE || cattr_opcode(p) == OPC_LMOVE) &&
      (p->slot[0].kind & OPND_FORM_MASK) == QF_REG && p->slot[0].reg == index.reg) {
    // The moved constant is scaled as a direct one is: 8 moved into the register with shift 2
    // gives element 2.
    Opd k = operand(p, 1);
    if (const_value(k, &v) && (byte_offset || shift >= 0)) {
      *out = byte_offset ? int32_t((v / 4) & 0x3fff) : int32_t(v >> shift);
      return true;
    }
    return false;
  }
  if (shift < 0) return false;
  if (!p || (p->oflags & OF_REMOVED) || cattr_opcode(p) != OPC_IOP2 || p->subop_h0 != 14) return false;
  if (!(p->slot[0].kind & OPND_FORM_MASK) || (p->slot[0].kind & OPND_FORM_MASK) != QF_REG ||
      p->slot[0].reg != index.reg)
    return false;
  Opd first = operand(p, 1), amount = operand(p, 2);
  int64_t c1, c2;
  // Here the first operand is the element number before scaling: 3 shifted by 2 gives 3, not 12.
  // An amount other than the access's own shift is refused.
  if (!const_value(first, &c1) || !const_value(amount, &c2) || c2 != shift) return false;
  *out = int32_t(c1);
  return true;
}

// Walks the block in order and leaves its exit state in s. On -1 the state is only partly updated
// and does not describe the block.
int fsescape_local(fsea_ctx *c, minfo *mi, bbattr *bb, fsea_state *s, int mode) {
  Transfer t{c, mi, bb, s, mode};
  // Handlers gather states on the analysis side only. The rewrite walk works from results already
  // found and must not change them.
  const bool to_handlers = !(mode & FSEA_MODE_REWRITE) && bb->try_region != -1;
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    cattr *q = bb->cattr[i];
    if (!q || (q->oflags & OF_REMOVED)) continue;
    const bool raises = to_handlers && quad_may_raise(q);
    // The handler may be entered before the quadruple has had its effect or after it, so the state
    // is merged on both sides of rule(). The second merge is skipped for a quadruple that rule()
    // has removed, since it can no longer raise.
    if (raises && union_with_ex_handlers(c, mi, s, bb->try_region) < 0) return -1;
    t.pos = i;
    t.q = q;
    if (t.rule() < 0) return -1;
    if (raises && !(q->oflags & OF_REMOVED) && union_with_ex_handlers(c, mi, s, bb->try_region) < 0)
      return -1;
  }
  return 0;
}
