// The walks of forward copy and constant propagation: the local walk of Init (rewriting inside
// blocks and chains of blocks, recording the facts true at each block's end as items) and the
// final walk (the same rewriting, with the table seeded at every block that does not continue a
// chain from the items available at its entry; long-compare fusion; compares of an operand with
// itself). One code serves both; `final` selects the differences.
#include <cstring>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/const_fold.h"
#include "dataflow/copypropa.h"
#include "dataflow/quad_edit.h"
#include "host/options.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opc_tables.h"
#include "quadgen/literal_range.h"
#include "quadgen/lowering.h"
#include "quadgen/quad_form.h"

namespace {

constexpr uint16_t OF_CANNOT_THROW = 0xf000;

unsigned nsrc(const cattr *q) { return q->oflags & OF_NSRC_MASK; }
uint8_t type_bits(uint16_t kind) { return (uint8_t)(kind & OPND_TYPE_MASK); }
uint8_t form_of(uint16_t kind) { return quad_kind_form(kind); }
uint32_t props(const cattr *q) { return opc_info_quadruple[cattr_opcode(q)]; }
bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
int32_t abs_id(int32_t v) { return v < 0 ? -v : v; }

// Whether a use of type `use` may take a value recorded with type `value`: the same type, an int
// feeding a long (OPC_I2L copies; an int register holds its value sign-extended) or a float
// feeding a double (OPC_F2D copies; floats live as doubles in floating-point registers).
bool compatible(uint8_t use, uint8_t value) {
  return use == value || (use == OPND_T_LONG && value == OPND_T_INT) ||
         (use == OPND_T_DOUBLE && value == OPND_T_FLOAT);
}

// Whether the constant word of q may take a constant operand: nothing holds it, and the opcode
// keeps nothing else there.
bool const_word_free(const cattr *q) {
  if ((q->cflags & CF_CONST_OPERAND) || q->constant != 0) return false;
  switch (cattr_opcode(q)) {
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
    case OPC_VINVOKE: case OPC_ANYINVOKE: case OPC_NEW: case OPC_NEWARRAY: case OPC_ANEWARRAY:
    case OPC_MULTIANEWARRAY: case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_CLSINITIALIZE:
    case OPC_SIZECHECK: case OPC_SIZECHECK_RANGE: case OPC_CLASSTYPECHECK: case OPC_SWITCH:
    case OPC_LDCTABLE: case OPC_MEMSET: case OPC_MEMCOPY: case OPC_JSR: case OPC_CHA_PATCH:
    case OPC_MBCMP_JMP: case OPC_MTCMP_JMP: case OPC_SPEC_CHK: case OPC_TARGETTYPELOAD:
    case OPC_METHODBLOCKLOAD: case OPC_METHODTABLELOAD: case OPC_MONITOR: case OPC_SYNCENTER:
    case OPC_SYNCEXIT: case OPC_JVMPI: case OPC_ARRAYTEST_JMP: case OPC_SCONST:
      return false;
    default:
      return true;
  }
}

// The outcome of one source: its descriptor for folding and whether it counts as known.
struct Src {
  int kind = CK_NONE;
  uint64_t value = 0;
  bool known = false;
};

struct Walker {
  minfo *mi;
  CopypropaInfoT *run;
  dfinfo *df;
  bool final;
  uint32_t nlocals;
  uint32_t nvars;
  CopyValueT *val;
  bool consts = false;    // DF_CONST_PROPAGATED: constants are recorded
  bool lengths = false;   // DF_ARRAY_LENGTHS: array lengths are tracked
  bool chaining = false;  // blocks may continue a chain
  int32_t ex_from = 1, ex_to = 0;  // excluded blocks [from, to]
  // Variables entered since the table was last cleared (their entries and dependents lists).
  uint32_t *touched = nullptr;
  uint8_t *is_touched = nullptr;
  uint32_t n_touched = 0;
  bool dirty = false;
  // The block being walked.
  bbattr *bb = nullptr;
  uint32_t b = 0;
  uint32_t i = 0;
  bool excluded = false;
  uint32_t lo = 0, hi = 0;
  bool any_recorded = false;
  uint64_t *defset = nullptr;
  // The previous quadruple (step G) and its place.
  cattr *prev = nullptr;
  bbattr *prev_bb = nullptr;
  uint32_t prev_index = 0;
  uint32_t accesses = 0, nullchecks = 0;

  // ---- The table ----

  void touch(uint32_t v) {
    if (v >= nvars || is_touched[v]) return;
    is_touched[v] = 1;
    touched[n_touched++] = v;
  }
  void free_list(uint32_t v) {
    CopyDestNode *head = run->deps[v];
    if (!head) return;
    CopyDestNode *tail = head;
    while (tail->next) tail = tail->next;
    tail->next = run->freelist;
    run->freelist = head;
    run->deps[v] = nullptr;
  }
  void clear_table() {
    for (uint32_t k = 0; k < n_touched; k++) {
      const uint32_t v = touched[k];
      val[v].kind = CV_NONE;
      free_list(v);
      is_touched[v] = 0;
    }
    n_touched = 0;
    dirty = false;
  }
  // Drops every entry that is still a copy of s, and s's list.
  void drop_copies_of(uint32_t s) {
    for (CopyDestNode *n = run->deps[s]; n; n = n->next) {
      const uint32_t d = (uint32_t)n->var;
      if (d < nvars && val[d].kind == CV_COPY && val[d].value == s) val[d].kind = CV_NONE;
    }
    free_list(s);
  }
  void mark_defined(uint32_t v) {
    if (defset && v < nvars) defset[v >> 6] |= uint64_t(1) << (v & 63);
  }
  void kill(uint32_t v) {
    if (v >= nvars) return;
    mark_defined(v);
    val[v].kind = CV_NONE;
    drop_copies_of(v);
    // The lengths of the arrays it held.
    if (v < nlocals && run->len_owner)
      for (uint32_t p = 0; p < run->next_pseudo; p++)
        if (run->len_owner[p] == v) kill(nlocals + p);
  }
  void enter(uint32_t d, int32_t kind, uint64_t value, uint16_t type, uint16_t dtype) {
    if (d >= nvars) return;
    CopyValueT &e = val[d];
    e.kind = kind;
    e.value = value;
    e.block = (uint16_t)b;
    e.index = (uint16_t)i;
    e.type = type;
    e.dtype = dtype;
    e.seeded = 0;
    touch(d);
    if (kind == CV_COPY && value < nvars) {
      CopyDestNode *n = AllocDestList(mi, run);
      n->var = d;
      n->next = run->deps[value];
      run->deps[value] = n;
      touch((uint32_t)value);
    }
    if (!any_recorded || d < lo) lo = d;
    if (!any_recorded || d > hi) hi = d;
    any_recorded = true;
    dirty = true;
  }

  void changed() {
    if (!run->changed) mi->flags |= MI_UD_STALE;  // operand rewrites leave the chains stale
    run->changed = true;
  }
  void rewritten() {
    changed();
    run->rewritten = true;
  }

  // ---- Sources ----

  // The quadruple that defined an entry, or null.
  cattr *defining_quad(uint32_t r) const {
    const CopyValueT &e = val[r];
    uint32_t blk = e.block, idx = e.index;
    if (final && e.seeded) {
      // A seeded entry names the item: the first item of the register gives the definition.
      int32_t k = 0;
      while (k < run->nitems && run->items[k].var != r) k++;
      if (k == run->nitems) return nullptr;
      blk = run->items[k].block;
      idx = run->items[k].index;
    }
    if (blk >= mi->n_bb || !mi->bbattr[blk]) return nullptr;
    const bbattr *db = mi->bbattr[blk];
    return idx < db->n_cattr ? db->cattr[idx] : nullptr;
  }

  // A long remainder keeps a register source that OPC_I2L or OPC_LMOVE defined.
  bool remainder_keeps(const cattr *q, const opnd &o) const {
    if (cattr_opcode(q) != OPC_LOP2 || q->subop_h0 != OPB_REM) return false;
    if (type_bits(o.kind) != OPND_T_LONG || val[o.reg].kind == CV_NONE) return false;
    const cattr *d = defining_quad(o.reg);
    return d && (cattr_opcode(d) == OPC_I2L || cattr_opcode(d) == OPC_LMOVE);
  }
  // OPC_ACMP1 "not null" keeps a register that its target block checks for null.
  bool nullcheck_keeps(const cattr *q, const opnd &o) const {
    if (!final || cattr_opcode(q) != OPC_ACMP1 || q->subop_h0 != 3) return false;
    const int32_t t = (int32_t)(uint32_t)q->target;
    if (t <= 0 || (uint32_t)t >= mi->n_bb || !mi->bbattr[t]) return false;
    const bbattr *tb = mi->bbattr[t];
    for (uint32_t k = 0; k < tb->n_cattr; k++) {
      const cattr *c = tb->cattr[k];
      if (!removed(c) && cattr_opcode(c) == OPC_NULLCHECK && form_of(c->slot[1].kind) == QF_REG &&
          c->slot[1].reg == o.reg)
        return true;
    }
    return false;
  }

  void put_kind(uint16_t *kind, uint8_t type, uint8_t form) {
    *kind = (uint16_t)((*kind & 0xff00 & ~OPND_INLINE_CHAIN) | type | form);
  }
  void take_constant_word(cattr *q, uint64_t value) {
    q->constant = value;
    q->cflags |= CF_CONST_OPERAND;
  }

  // Rule B for source slot k (1 or 2) of a quadruple with one or two sources.
  Src source(cattr *q, int k) {
    opnd &o = q->slot[k];
    Src s;
    switch (form_of(o.kind)) {
      case QF_REG: break;
      case QF_IMM: return {CK_INT, o.reg, true};
      case QF_NIMM: return {CK_INT, (uint64_t)-(int64_t)o.reg, true};
      case QF_CONST: {
        const uint8_t t = quad_kind_type(o.kind);
        if (t == QT_INT || t == QT_EINT) return {CK_INT, (uint64_t)(int64_t)(int32_t)(uint32_t)q->constant, true};
        return {CK_PTR5, q->constant, true};
      }
      case QF_CONST2: return {CK_PTR6, q->constant, true};
      default: return s;
    }
    const uint32_t r = o.reg;
    s = {CK_REG, r, false};
    if (r >= nvars || excluded) return s;
    if (remainder_keeps(q, o) || nullcheck_keeps(q, o)) return Src{};
    const CopyValueT &e = val[r];
    if (e.kind == CV_NONE || !compatible(type_bits(o.kind), (uint8_t)e.type)) return s;
    switch (e.kind) {
      case CV_COPY:
        put_kind(&o.kind, (uint8_t)e.type, QF_REG);
        o.reg = (uint16_t)e.value;
        rewritten();
        return {CK_REG, e.value, false};
      case CV_INT: {
        const int64_t c = (int64_t)e.value;
        if (IsIncludeQuadrupleConst(q, (int32_t)c, k)) {
          if (c >= 0) {
            put_kind(&o.kind, (uint8_t)e.type, QF_IMM);
            o.reg = (uint16_t)c;
          } else {
            put_kind(&o.kind, (uint8_t)e.type, QF_NIMM);
            o.reg = (uint16_t)-c;
          }
          rewritten();
          return {CK_INT, (uint64_t)c, true};
        }
        if (IsLiteralRangeArchitecture(q, k) && const_word_free(q)) {
          put_kind(&o.kind, (uint8_t)e.type, QF_CONST);
          o.reg = OPND_REG_NONE;
          take_constant_word(q, (uint64_t)c);
          rewritten();
          return {CK_INT, (uint64_t)c, true};
        }
        // Left as the register: it still holds the constant when the types agree.
        if (e.type != type_bits(o.kind)) return s;
        return {CK_INT, (uint64_t)c, false};
      }
      default: {  // a constant in a constant word
        const int kind = e.kind == CV_CONST5 ? CK_PTR5 : CK_PTR6;
        if (IsLiteralRangeArchitecture(q, k) && const_word_free(q)) {
          put_kind(&o.kind, (uint8_t)e.type, e.kind == CV_CONST5 ? QF_CONST : QF_CONST2);
          o.reg = OPND_REG_NONE;
          take_constant_word(q, e.value);
          rewritten();
          return {kind, e.value, true};
        }
        if (e.type != type_bits(o.kind)) return s;
        return {kind, e.value, false};
      }
    }
  }

  // The divisor of a division or remainder is a known non-zero constant: it cannot raise.
  void divisor_marks(cattr *q) {
    const opnd &o = q->slot[2];
    if (form_of(o.kind) != QF_REG || o.reg >= nvars || excluded) return;
    const unsigned op = cattr_opcode(q);
    const CopyValueT &e = val[o.reg];
    bool nonzero = false;
    if (e.kind == CV_INT && e.value != 0) {
      nonzero = op == OPC_IOP2 || op == OPC_LOP2 || op == OPC_DIV_REM;
    } else if ((e.kind == CV_CONST5 || e.kind == CV_CONST6) && op == OPC_LOP2 &&
               type_bits(o.kind) == (e.type & OPND_TYPE_MASK)) {
      int64_t v;
      nonzero = df_desc_long(q, 2, e.kind, e.value, &v) && v != 0;  // a long 0 is an immediate
    }
    if (nonzero) q->oflags |= OF_CANNOT_THROW;
  }

  // Rule A: the nodes of an operand list.
  void operand_list(cattr *q) {
    int index = 1;
    for (oprand_node *n = quad_oprand_head(q); n; n = n->next, index++) {
      if (form_of(n->kind) != QF_REG || n->value >= nvars) continue;
      const CopyValueT &e = val[n->value];
      if (e.kind == CV_NONE || type_bits(n->kind) != e.type) continue;
      switch (e.kind) {
        case CV_COPY:
          n->value = (uint16_t)e.value;
          rewritten();
          break;
        case CV_INT: {
          const int64_t c = (int64_t)e.value;
          if (IsIncludeQuadrupleConst(q, (int32_t)c, index)) {
            put_kind(&n->kind, (uint8_t)e.type, c >= 0 ? QF_IMM : QF_NIMM);
            n->value = (uint16_t)(c >= 0 ? c : -c);
            rewritten();
          } else if (IsLiteralRangeArchitecture(q, index) && const_word_free(q)) {
            put_kind(&n->kind, (uint8_t)e.type, QF_CONST);
            n->value = OPND_REG_NONE;
            take_constant_word(q, (uint64_t)c);
            rewritten();
          }
          break;
        }
        default:
          if (IsLiteralRangeArchitecture(q, index) && const_word_free(q)) {
            put_kind(&n->kind, (uint8_t)e.type, e.kind == CV_CONST5 ? QF_CONST : QF_CONST2);
            n->value = OPND_REG_NONE;
            take_constant_word(q, e.value);
            rewritten();
          }
          break;
      }
    }
  }

  // OPC_ARRAYLENGTH of an array whose constant length is known becomes a move of the length.
  void array_length(cattr *q, uint32_t array) {
    if (!run->lenmap || array >= nlocals || run->lenmap[array] == 0) return;
    cattr **next = i + 1 < bb->n_cattr ? SkipNopForward(&bb->cattr[i + 1], &bb->cattr[bb->n_cattr - 1]) : nullptr;
    if (next && (cattr_opcode(*next) == OPC_SIZECHECK || cattr_opcode(*next) == OPC_SIZECHECK_RANGE)) return;
    const CopyValueT &e = val[run->lenmap[array]];
    if (e.kind != CV_INT && e.kind != CV_CONST5 && e.kind != CV_CONST6) return;
    const opnd dst = q->slot[0];
    const int64_t pc = q->pc;
    df_clear_record(q);
    q->word0 = OPC_IMOVE;
    q->pc = pc;
    q->slot[0] = dst;
    opnd &s = q->slot[1];
    if (e.kind == CV_INT) {
      const uint32_t v = (uint32_t)e.value;
      put_kind(&s.kind, OPND_T_INT, v < 0x10000 ? QF_IMM : QF_CONST);
      s.reg = v < 0x10000 ? (uint16_t)v : OPND_REG_NONE;
    } else {
      put_kind(&s.kind, (uint8_t)e.type, e.kind == CV_CONST5 ? QF_CONST : QF_CONST2);
      s.reg = OPND_REG_NONE;
    }
    s.value = 0;
    take_constant_word(q, e.kind == CV_INT ? (uint64_t)(int64_t)(int32_t)(uint32_t)e.value : e.value);
    if (e.kind == CV_INT && (uint32_t)e.value < 0x10000) {
      q->constant = 0;
      q->cflags &= (uint16_t)~CF_CONST_OPERAND;
    }
    q->slot[2].kind = 0;
    q->slot[2].reg = OPND_REG_NONE;
    q->oflags = (uint16_t)((q->oflags & ~OF_NSRC_MASK) | 1 | OF_CANNOT_THROW);
    rewritten();
  }

  // ---- Destinations ----

  bool is_short(uint32_t v) const { return lvar_in_set(df->short_lvars, df->short_lvars_width, v); }

  // F.1: the move just before that this quadruple overwrites goes.
  void dead_previous_move(cattr *q) {
    const uint32_t d = q->slot[0].reg;
    if (!prev || prev_bb != bb || nsrc(q) == 3) return;
    for (int k = 1; k <= 2 && k <= (int)nsrc(q); k++)
      if (form_of(q->slot[k].kind) == QF_REG && q->slot[k].reg == d) return;
    if (!(props(prev) & OPI_COPY) || form_of(prev->slot[0].kind) != QF_REG || prev->slot[0].reg != d) return;
    if (type_bits(prev->slot[0].kind) != type_bits(prev->slot[1].kind)) return;
    if (type_bits(prev->slot[0].kind) != type_bits(q->slot[0].kind)) return;
    if (type_bits(q->slot[0].kind) == OPND_T_LONG &&
        (q->slot[1].reg == d + 1 || (nsrc(q) == 2 && q->slot[2].reg == d + 1)))
      return;
    // A handler may read the old value when this quadruple raises inside a try range.
    if (quad_may_raise(q) && (bb->flags & BB_IN_TRY)) return;
    ChangeNOP(mi, prev_bb->id, (int32_t)prev_index);
    changed();
    prev = nullptr;
  }

  // F.3 for a move from register s into d: records the copy, after the copy swap when the
  // previous quadruple computes s for this move only.
  void record_copy(cattr *q, uint32_t d, uint32_t s) {
    const uint8_t ts = type_bits(q->slot[1].kind), td = type_bits(q->slot[0].kind);
    if (run->swap_enabled && !is_short(d) && is_short(s) && prev &&
        cattr_opcode(prev) != OPC_DIV_REM && form_of(prev->slot[0].kind) == QF_REG &&
        prev->slot[0].reg == s && type_bits(prev->slot[0].kind) == ts && ts == td) {
      prev->slot[0].reg = (uint16_t)d;
      q->slot[0].reg = (uint16_t)s;
      q->slot[1].reg = (uint16_t)d;
      changed();
      kill(s);
      enter(s, CV_COPY, d, ts, (uint16_t)(td >> 4));
      return;
    }
    enter(d, CV_COPY, s, ts, (uint16_t)(td >> 4));
  }
  void destination(cattr *q) {
    opnd &dst = q->slot[0];
    if (form_of(dst.kind) != QF_REG) return;
    const uint32_t d = dst.reg;
    const uint32_t p = props(q);
    if ((p & OPI_LOCAL_COPY) && (uint32_t)(q->slot[1].reg & 0xff) == d) return;
    if (!excluded) dead_previous_move(q);
    kill(d);
    if (cattr_opcode(q) == OPC_DIV_REM) kill(d + 1);  // the pair: remainder in d, quotient in d + 1
    if (excluded) return;
    const opnd &src = q->slot[1];
    const uint8_t ts = type_bits(src.kind), td = type_bits(dst.kind);
    const uint16_t dtype = (uint16_t)(td >> 4);
    switch (nsrc(q) == 3 ? (uint8_t)QF_NONE : form_of(src.kind)) {
      case QF_REG:
        if ((p & OPI_COPY) && nsrc(q) == 1 && src.reg != d && src.reg < nvars) record_copy(q, d, src.reg);
        break;
      case QF_ARG: {
        const uint32_t v = src.reg & 0xff;
        if (consts && (p & OPI_LOCAL_COPY) && v != d && v < nvars && val[v].kind == CV_INT)
          enter(d, CV_INT, val[v].value, val[v].type, dtype);
        break;
      }
      case QF_IMM: case QF_NIMM:
        if (consts && (p & (OPI_COPY | OPI_KNOWN_VALUE)) && nsrc(q) == 1) {
          const int64_t c = form_of(src.kind) == QF_IMM ? (int64_t)src.reg : -(int64_t)src.reg;
          enter(d, CV_INT, (uint64_t)c, ts, dtype);
        }
        break;
      case QF_CONST: case QF_CONST2:
        if (consts && (p & OPI_KNOWN_VALUE) && nsrc(q) == 1) {
          const uint8_t t = quad_kind_type(src.kind);
          const bool is_int = t == QT_INT || t == QT_EINT;
          if (form_of(src.kind) == QF_CONST && is_int) {
            enter(d, CV_INT, (uint64_t)(int64_t)(int32_t)(uint32_t)q->constant, ts, dtype);
          } else if (form_of(src.kind) == QF_CONST && t == QT_LONG &&
                     (q->constant == 0 || q->constant == 1 || q->constant == ~uint64_t(0))) {
            enter(d, CV_INT, q->constant == 0 ? 0 : 1, OPND_T_INT, dtype);
          } else {
            enter(d, form_of(src.kind) == QF_CONST ? CV_CONST5 : CV_CONST6, q->constant, ts, dtype);
          }
        }
        break;
      default:
        break;
    }
    // The length of an array created with a constant length.
    const unsigned op = cattr_opcode(q);
    if (!final && lengths && (op == OPC_NEWARRAY || op == OPC_ANEWARRAY) && nsrc(q) == 1) {
      const uint8_t lf = form_of(src.kind);
      const bool int_len = quad_kind_type(src.kind) == QT_INT;
      int32_t kind = CV_NONE;
      uint64_t value = 0;
      if (lf == QF_IMM) kind = CV_INT, value = src.reg;
      else if (lf == QF_CONST && int_len) kind = CV_INT, value = (uint64_t)(int64_t)(int32_t)(uint32_t)q->constant;
      else if (lf == QF_CONST2 && int_len) kind = CV_CONST6, value = q->constant;
      if (kind != CV_NONE && run->next_pseudo < (uint32_t)run->extra) {
        if (!run->lenmap) {
          run->lenmap = static_cast<uint32_t *>(dataflow_arena_alloc(mi, df, 4 * nvars));
          if (!run->lenmap) run->lenmap = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem_df, 4 * nvars));
          memset(run->lenmap, 0, 4 * (size_t)nvars);
        }
        const uint32_t pv = nlocals + run->next_pseudo;
        run->len_owner[run->next_pseudo++] = d;
        run->lenmap[d] = pv;
        enter(pv, kind, value, OPND_T_INT, 1);
      }
    }
  }

  // ---- Final-walk rewrites ----

  // Long-compare fusion: lcmp followed by the test of its result becomes one compare-and-branch,
  // unless some other quadruple reads the compare's result.
  void fuse_long_compare(cattr *q) {
    if (form_of(q->slot[0].kind) != QF_REG || i + 1 >= bb->n_cattr) return;
    cattr **next = SkipNopForward(&bb->cattr[i + 1], &bb->cattr[bb->n_cattr - 1]);
    if (!next) return;
    cattr *t = *next;
    const uint32_t r = q->slot[0].reg;
    if (cattr_opcode(t) != OPC_ICMP1 || form_of(t->slot[1].kind) != QF_REG || t->slot[1].reg != r) return;
    if (read_elsewhere(r, t)) return;
    const bool ints = type_bits(q->slot[1].kind) == OPND_T_INT && type_bits(q->slot[2].kind) == OPND_T_INT;
    q->word0 = (q->word0 & ~CA_OPCODE_MASK) | (ints ? OPC_ICMP2 : OPC_LCMP2_JMP);
    q->slot[0].kind = (uint16_t)(q->slot[0].kind & 0xff00);
    q->slot[0].reg = OPND_REG_NONE;
    q->subop_h0 = t->subop_h0;
    q->target = t->target;
    ChangeNOP(mi, bb->id, (int32_t)(next - bb->cattr));
    changed();
  }
  // Whether a quadruple of the method other than `except` reads register r.
  bool read_elsewhere(uint32_t r, const cattr *except) const {
    for (uint32_t k = 0; k < mi->n_bb; k++) {
      const bbattr *x = mi->bbattr[k];
      if (!x || (x->flags & BB_DELETED)) continue;
      for (uint32_t j = 0; j < x->n_cattr; j++) {
        const cattr *c = x->cattr[j];
        if (c == except || removed(c)) continue;
        if (nsrc(c) == 3) {
          for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(c)); n; n = n->next)
            if (form_of(n->kind) == QF_REG && n->value == r) return true;
          continue;
        }
        for (unsigned s = 1; s <= nsrc(c) && s <= 2; s++)
          if (form_of(c->slot[s].kind) == QF_REG && c->slot[s].reg == r) return true;
      }
    }
    return false;
  }

  // A compare of an operand with itself.
  void self_compare(cattr *q) {
    if (form_of(q->slot[0].kind) == QF_REG) return;
    if (cattr_opcode(q) == OPC_LCMP2_JMP && type_bits(q->slot[1].kind) == OPND_T_INT &&
        type_bits(q->slot[2].kind) == OPND_T_INT) {
      q->word0 = (q->word0 & ~CA_OPCODE_MASK) | OPC_ICMP2;
      changed();
    }
    if (cattr_opcode(q) != OPC_ICMP2) return;
    const opnd &a = q->slot[1], &c = q->slot[2];
    if (a.reg != c.reg || (uint8_t)a.kind != (uint8_t)c.kind) return;
    const int32_t x = a.reg;
    if (ResolveCompareConst(mi, bb, &bb->cattr[i], &x, &x)) {
      changed();
      df->flags |= DF_GRAPH_CHANGED;
      dfinfo_drop_caches(df);
    }
  }

  // ---- One quadruple ----

  void quadruple() {
    cattr *q = bb->cattr[i];
    const unsigned op0 = cattr_opcode(q);
    const uint32_t p = props(q);
    if (nsrc(q) == 3) {
      if (!excluded) {
        operand_list(q);
        if (p & OPI_EXPRESSION) {
          cattr before;
          memcpy(static_cast<void *>(&before), q, sizeof before);
          CalculateConstOplist(mi, df, bb, &bb->cattr[i]);
          if (memcmp(&before, q, sizeof before) != 0) changed();
        }
      }
    } else if (nsrc(q) >= 1) {
      Src s1 = source(q, 1);
      if (!excluded && form_of(q->slot[0].kind) == QF_REG && s1.kind == CK_REG) {
        if ((p & OPI_COPY) && form_of(q->slot[1].kind) == QF_REG && q->slot[1].reg == q->slot[0].reg &&
            type_bits(q->slot[1].kind) == type_bits(q->slot[0].kind)) {
          ChangeNOP(mi, bb->id, (int32_t)i);  // a copy onto itself
          changed();
          return;
        }
        if (op0 == OPC_ARRAYLENGTH) array_length(q, (uint32_t)s1.value);
      }
      Src s2;
      if (nsrc(q) == 2) {
        if (!excluded) divisor_marks(q);
        s2 = source(q, 2);
      }
      if (!excluded && (s1.known || s2.known) && (props(q) & OPI_EXPRESSION)) {
        cattr before;
        memcpy(static_cast<void *>(&before), q, sizeof before);
        uint32_t shift = 0;
        if (CalculateConst(mi, df, bb, &bb->cattr[i], s1.kind, s1.value, s2.kind, s2.value, &shift)) {
          i += shift;
          changed();
        }
        q = bb->cattr[i];
        if (memcmp(&before, q, sizeof before) != 0) changed();
      }
      if (final && !excluded && !removed(q)) self_compare(q);
    }
    q = bb->cattr[i];
    if (removed(q)) return;
    const unsigned op = cattr_opcode(q);
    // D: accounting.
    if (!final && !excluded) {
      if (props(q) & (OPI_FIELD_LOAD | OPI_FIELD_STORE | OPI_STATIC_LOAD | OPI_STATIC_STORE)) accesses++;
      else if (op == OPC_NULLCHECK) nullchecks++;
    }
    // E: nothing is known after a subroutine call or a profiling hook.
    if (op == OPC_JSR || op == OPC_JVMPI) {
      if (defset) memset(defset, 0xff, 8 * (size_t)((nvars + 63) / 64));
      clear_table();
    } else {
      destination(q);
      if (final && !excluded && op == OPC_LCMP2) fuse_long_compare(q);
    }
    // G.
    if (form_of(q->slot[0].kind) != QF_NONE || nsrc(q) > 0) {
      prev = q;
      prev_bb = bb;
      prev_index = i;
    } else if (quad_may_raise(q) && (bb->flags & BB_IN_TRY)) {
      // A raising quadruple without operands still separates the moves around it.
      prev = nullptr;
    }
  }

  // ---- Blocks ----

  bool continues_chain(const bbattr *x, const bbattr *before) const {
    if (!chaining || !before || x->n_pred != 1) return false;
    const uint32_t ns = bb_n_succ(mi, before);
    for (uint32_t k = 0; k < ns && k < 2; k++)
      if ((uint32_t)abs_id(before->succ[k]) == x->id) return true;
    return false;
  }

  bool in_set_has(const CopyBlockSetsT &s, int32_t item) const {
    const uint64_t bit = dataflow_item_bit((uint64_t)item);
    if (run->nitems <= 64) return (s.in & bit) != 0;
    return (reinterpret_cast<const uint64_t *>(s.in)[item >> 6] & bit) != 0;
  }

  void seed(uint32_t id) {
    const CopyBlockSetsT &s = run->blocksets[id];
    for (int32_t k = run->nitems - 1; k >= 0; k--) {
      if (!in_set_has(s, k)) continue;
      const CopyItemT &it = run->items[k];
      i = (uint32_t)k;  // a seeded entry names its item
      enter(it.var, it.kind, it.value, it.type, it.dtype);
      val[it.var].seeded = 1;
    }
  }

  // At a transfer-point target the copies of compiler variables are dropped: the interpreter
  // enters there with the bytecode locals only.
  void transfer_target() {
    const bool all = !final && (df->flags & DF_XFER_KILLS_ALL);
    for (uint32_t v = 0; v < nvars; v++) {
      if (!all && lvar_in_set(df->orig_lvars, df->orig_lvars_width, v)) continue;
      if (!final) mark_defined(v);
      drop_copies_of(v);
    }
  }

  void walk() {
    bbattr *before = nullptr;
    if (optionsSet[0]) {
      const char *from = final ? "NQCOPYFINAL_FROM_BB" : "NQCOPYPROPA_FROM_BB";
      const char *to = final ? "NQCOPYFINAL_TO_BB" : "NQCOPYPROPA_TO_BB";
      int32_t f = 0, t = 0;
      if (querySubOptionInt(from, &f) && querySubOptionInt(to, &t)) ex_from = f, ex_to = t;
    }
    for (uint32_t k = 0; k < run->ndfs; k++) {
      const uint32_t id = run->dfs[k];
      if (id >= mi->n_bb) continue;
      bbattr *x = mi->bbattr[id];
      if (!x || x->n_cattr == 0 || (x->flags & BB_DELETED) || x->n_pred == 0) continue;
      bb = x;
      b = id;
      if (continues_chain(x, before)) {
        if (bb_n_succ(mi, before) != 1) prev = nullptr;
      } else {
        prev = nullptr;
        if (dirty) {
          clear_table();
          run->flushed = true;
        }
        if (final) seed(id);
      }
      defset = final ? nullptr : run->defsets[id];
      any_recorded = false;
      excluded = (int32_t)id >= ex_from && (int32_t)id <= ex_to;
      if (x->flags2 & BB2_XFER_RESUME) transfer_target();
      if (!final && !excluded && (df->flags & DF_CONST_PROPAGATED) && mi->bbattr[0]->n_succ > 0 &&
          (uint32_t)abs_id(mi->bbattr[0]->succ[0]) == id && IncludeSpecializedData(mi, run)) {
        lo = 0;
        hi = nlocals ? nlocals - 1 : 0;
        any_recorded = nlocals > 0;
      }
      for (i = 0; i < bb->n_cattr; i++) {
        if (removed(bb->cattr[i])) continue;
        quadruple();
      }
      if (excluded) prev = nullptr;
      if (!final && any_recorded) append_items();
      before = x;
    }
    if (!final) {
      if (accesses > 1) df->flags |= DF_MULTI_FIELD;
      if (nullchecks > 0) df->flags |= DF_HAS_NULLCHECK;
    }
    if (run->rewritten) df->flags |= DF_WANT_DEADSTORE;
  }

  // The entries the block recorded become items.
  void append_items() {
    for (uint32_t v = lo; v <= hi && v < nvars; v++) {
      const CopyValueT &e = val[v];
      if (e.kind == CV_NONE || e.block != b || e.seeded) continue;
      if (run->nitems == run->capacity) grow_items();
      CopyItemT &it = run->items[run->nitems++];
      it.kind = (int16_t)e.kind;
      it.var = (uint16_t)v;
      it.value = e.value;
      it.block = (uint16_t)b;
      it.index = e.index;
      it.type = e.type;
      it.dtype = e.dtype;
    }
  }
  void grow_items() {
    const int32_t cap = run->capacity ? run->capacity * 2 : 256;
    auto *n = static_cast<CopyItemT *>(dataflow_arena_alloc(mi, df, sizeof(CopyItemT) * (uint32_t)cap));
    if (!n) n = static_cast<CopyItemT *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(CopyItemT) * (uint32_t)cap));
    if (run->nitems) memcpy(n, run->items, sizeof(CopyItemT) * (size_t)run->nitems);
    run->items = n;
    run->capacity = cap;
  }
};

}  // namespace

void copypropa_walk(minfo *mi, CopypropaInfoT *run, bool final) {
  Walker w{mi, run, run->df, final, mi->nlocals, (uint32_t)run->nvars, run->values};
  w.consts = (w.df->flags & DF_CONST_PROPAGATED) != 0;
  w.lengths = (w.df->flags & DF_ARRAY_LENGTHS) != 0;
  w.chaining = df_disable_propagate_between_bb() == 0;
  w.touched = static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem_pass, 4 * (size_t)w.nvars));
  w.is_touched = static_cast<uint8_t *>(jit_wmem_alloc(1, mi->wmem_pass, w.nvars));
  memset(w.is_touched, 0, w.nvars);
  for (uint32_t v = 0; v < w.nvars; v++) {
    run->values[v].kind = CV_NONE;
    run->deps[v] = nullptr;
  }
  w.walk();
}
