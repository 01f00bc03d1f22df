// Dataflow field privatisation: the field table of a cycle, its candidate selection, hashing and
// alias groups (see bcopt/privatize.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "bcopt/field_cache.h"
#include "bcopt/pass_frame.h"
#include "bcopt/privatize.h"
#include "cattr_forms.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/recovery.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

// Builds the numbered table of fields that the later privatisation walks work from. Blocks are
// walked in dfs order while a model of the operand stack tells through which local an object field
// is reached; the accesses found become records with weighted reads and counted stores. The
// records are then ranked, trimmed, hashed and grouped by possible aliasing. A record's position
// after the sort is its field number and also its bit in the 64-bit sets, so lookups are
// meaningful once the table is complete. Later walks repeat the same stack effects and turn an
// access back into its number through the buckets.
bool is_getfield(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_AGETFIELD; }
bool is_putfield(unsigned op) { return op >= OPC_IPUTFIELD && op <= OPC_APUTFIELD; }
bool is_getstatic(unsigned op) { return op >= OPC_IGETSTATIC && op <= OPC_AGETSTATIC; }
bool is_putstatic(unsigned op) { return op >= OPC_IPUTSTATIC && op <= OPC_APUTSTATIC; }
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }

// Memory of one cycle from dfinfo's scratch arena; exhaustion leaves the attempt.
void *arena(minfo *mi, privatize_info *ctx, uint64_t size) {
  // Nothing in this file hands this memory back, so tables and nodes taken here are simply left
  // behind when they are replaced.
  void *p = dataflow_arena_alloc(mi, ctx->df, uint32_t(size));
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// The pass's own block weight: 1 outside loops; in a loop 10 to the power of the levels from the
// block's up, one less for the block through which its level is entered, times 10 when the loop
// has an outer-loop link; a flat record (0x20) weighs 10.
int32_t GetMagnitudeBB(minfo *mi, privatize_info *ctx, const bbattr *b) {
  uint16_t *cache = ctx->weights;
  if (cache && int16_t(cache[b->id]) > 0) return int16_t(cache[b->id]);
  int32_t w = 1;
  // A block whose loop record cannot be found keeps weight 1, as if it were outside a loop.
  if ((b->flags & BB_LOOP) && b->loop_index >= 0 && uint32_t(b->loop_index) < mi->n_loop &&
      mi->linfo && mi->linfo[b->loop_index]) {
    const linfo *l = mi->linfo[b->loop_index];
    if (l->flags & 0x20) {
      w = 10;
    } else {
      // Level index 0 gives the largest weight. With n_level 3, a block at index 0 has d = 3 and
      // weighs 1000, or 100 if it is that level's entry; at index 2 it has d = 1 and weighs 10.
      // The loop below stops multiplying at 100000, before the possible last factor of 10.
      int32_t d = l->n_level - b->level_index;
      if (l->level && b->level_index >= 0 && b->level_index < l->n_level && l->level[b->level_index] &&
          uint32_t(l->level[b->level_index]->entry) == b->id)
        d -= 1;
      w = 1;
      for (int32_t k = 0; k < d && w < 100000; k++) w *= 10;
      if (search_outer_invalid_loop_id(mi, b->id)) w *= 10;
    }
  }
  if (cache) cache[b->id] = uint16_t(w);
  return w;
}

// State carried from one cattr to the next during the table walk. The current block and index
// select the cattr being modelled, and items pushed on the stack carry that index.
struct TableWalk {
  minfo *mi;
  privatize_info *ctx;
  PrivatizeStackT &st;
  bbattr *bb = nullptr;
  uint32_t index = 0;
  // Set by whatever may invalidate field values held so far. It is cleared at the start of a
  // block, so it answers whether the block contains such a point, not how many.
  int kill = 0;
  // One bit per local 0 to 63 that is known not to hold null at the current point of the walk.
  uint64_t nonnull = 0;
  // What is known without having seen a predecessor; nonnull falls back to it where the walk loses
  // continuity.
  uint64_t nonnull_start = 0;

  cattr *attr() const { return bb->cattr[index]; }
  cattr **slot() const { return &bb->cattr[index]; }
  void plain() { bcstack::PushSingle(st, index, PRIV_PLAIN, -1); }
  void plain2() { bcstack::PushDouble(st, index, PRIV_PLAIN, -1); }
  // Pops answer a copy (the stack's own item is overwritten by the next push); kind 0 = none.
  PrivatizeStackItemT pop1() { return copy(bcstack::PopSingle(st)); }
  PrivatizeStackItemT pop2() { return copy(bcstack::PopDouble(st)); }
  PrivatizeStackItemT popn(int64_t n) { return copy(bcstack::PopN(st, n)); }
  static PrivatizeStackItemT copy(const PrivatizeStackItemT *it) {
    return it ? *it : PrivatizeStackItemT{0, 0, -1, -1, 0, 0};
  }
  // Locals above 63 have no bit. They are reported as not known, so a dereference through local 70
  // gets no mark from this set.
  bool in_set(int32_t s) const { return s >= 0 && s <= 63 && (nonnull & priv_bit(s)); }
  void add(int32_t s) {
    if (s >= 0 && s <= 63) nonnull |= priv_bit(s);
  }
  void remove(int32_t s) {
    if (s >= 0 && s <= 63) nonnull &= ~priv_bit(s);
  }
  // The base test of a dereference through item r.
  void base_test(const PrivatizeStackItemT &r) {
    // The first dereference through a local leaves its cattr unmarked but records the local,
    // because execution gets past it only if the reference was not null. With aload 1, getfield,
    // aload 1, getfield, the second getfield is the one marked, unless local 1 was already known.
    if (r.kind == PRIV_NONNULL || (r.kind == PRIV_LOCAL && in_set(r.source))) {
      _Set_Array_Base_Tested(slot());
    } else if (r.kind == PRIV_LOCAL) {
      add(r.source);
    }
  }
};

void field_access(TableWalk &w, unsigned op) {
  cattr *c = w.attr();
  const bool store = is_putfield(op);
  const uint32_t type = priv_type_code(op);
  // 1.
  if (store) (type & PRIV_T_WIDE) ? w.pop2() : w.pop1();
  // The value of a store lies above the object reference, so it had to be popped first. The width
  // must match the push, or the item taken here would not be the base.
  const PrivatizeStackItemT r = w.pop1();
  w.base_test(r);
  // 2.
  int32_t base;
  bool recorded = true;
  // The base is the number of the local holding the object. A store through an unknown object is
  // still recorded, under -2, so that analysis_alias can see it; a read through an unknown object
  // gets no record.
  if (r.kind == PRIV_LOCAL) base = r.source & 0xffff;
  else if (store) base = -2;
  else recorded = false;
  if (!recorded) {
    // A volatile read through any base orders memory as well.
    const FieldBlock *f = priv_field_block(w.bb, c);
    if (f && (f->access & ACC_VOLATILE)) w.kill = 1;
  } else {
    // 3.
    FieldBlock *f = priv_field_block(w.bb, c);
    if (!f) {
      if (store) w.kill = 1;
    } else if (f->access & ACC_VOLATILE) {
      // 4. A volatile access orders memory: nothing may be served across it.
      w.kill = 1;
    } else {
      // 5.
      if (!_Is_Object_Base_Tested(w.slot())) w.kill = 1;
      Add_field_info(w.mi, w.ctx, base, uint16_t(c->target), store, f, w.bb, type);
      if (store) w.kill = 1;
    }
  }
  // 6.
  if (!store) (type & PRIV_T_WIDE) ? w.plain2() : w.plain();
}

void static_access(TableWalk &w, unsigned op) {
  // Statics have no object to pop; their records use base -1, which also selects the other form of
  // hash key.
  cattr *c = w.attr();
  const bool store = is_putstatic(op);
  const uint32_t type = priv_type_code(op);
  if (store) (type & PRIV_T_WIDE) ? w.pop2() : w.pop1();
  FieldBlock *f = priv_field_block(w.bb, c);
  if (c->word0 & CA_UNRESOLVED) w.kill = 1;
  if (!f) {
    if (store) w.kill = 1;
  } else {
    // A first access to a class that is not initialised can run its static initialiser, which may
    // change other fields. The test is skipped when the block already has its kill.
    if (!w.kill && !(f->clazz && bc_class_initialised(f->clazz))) w.kill = 1;
    if (f->access & ACC_VOLATILE) {
      w.kill = 1;
    } else {
      Add_field_info(w.mi, w.ctx, -1, c->subop_h0, store, f, w.bb, type);
      if (store) w.kill = 1;
    }
  }
  if (!store) (type & PRIV_T_WIDE) ? w.plain2() : w.plain();
}

bool simple_load(const cattr *c) {
  const unsigned op = cattr_opcode(c);
  return op == OPC_ILOAD || op == OPC_ICONST || op == OPC_FLOAD || op == OPC_ALOAD;
}

// Kind and source of the item a simple load pushes.
void simple_item(const cattr *c, uint32_t *kind, int32_t *source) {
  const unsigned op = cattr_opcode(c);
  if (op == OPC_ILOAD || op == OPC_ALOAD) {
    *kind = PRIV_LOCAL;
    *source = int32_t(c->subop_h0);
  } else if (op == OPC_ICONST) {
    *kind = PRIV_CONST;
    *source = int32_t(uint32_t(c->constant));
  } else {
    *kind = PRIV_PLAIN;
    *source = -1;
  }
}

void dup(TableWalk &w) {
  const uint32_t i = w.index;
  // A dup right after a simple load is replaced by a second copy of that load: aload 3, dup
  // becomes aload 3, aload 3. The first load's item is already on the stack, so one push completes
  // the model, and the new item carries its own index.
  if (i > 0 && simple_load(w.bb->cattr[i - 1])) {
    std::memcpy(w.bb->cattr[i], w.bb->cattr[i - 1], sizeof(cattr));
    uint32_t kind;
    int32_t source;
    simple_item(w.bb->cattr[i], &kind, &source);
    bcstack::PushSingle(w.st, i, kind, source);
    return;
  }
  bcstack::Dup(w.st);
}

void dupx1(TableWalk &w) {
  const uint32_t i = w.index;
  // Two simple loads a, b followed by dupx1 leave b, a, b, so the three cattrs can become three
  // loads in that order. Aload 1, iload 2, dupx1 turns into iload 2, aload 1, iload 2. The depth
  // test makes sure both items are present before they are taken off.
  if (i > 1 && simple_load(w.bb->cattr[i - 2]) && simple_load(w.bb->cattr[i - 1]) && w.st.depth >= 2) {
    // Copies by value are needed because both source cattrs are overwritten below.
    cattr a = *w.bb->cattr[i - 2], b = *w.bb->cattr[i - 1];
    std::memcpy(w.bb->cattr[i], &b, sizeof(cattr));
    std::memcpy(w.bb->cattr[i - 1], &a, sizeof(cattr));
    std::memcpy(w.bb->cattr[i - 2], &b, sizeof(cattr));
    // The items pushed by the old loads go, since their kinds and indices no longer match the
    // rewritten cattrs. Two off and three on gives the net growth of one that dupx1 has.
    w.st.depth -= 2;
    for (uint32_t k = 0; k < 3; k++) {
      uint32_t kind;
      int32_t source;
      simple_item(w.bb->cattr[i - 2 + k], &kind, &source);
      bcstack::PushSingle(w.st, i - 2 + k, kind, source);
    }
    return;
  }
  bcstack::Dupx1(w.st);
}

void popn(TableWalk &w) {
  cattr *c = w.attr();
  const uint32_t n = c->subop_h0;
  const PrivatizeStackItemT r = w.popn(n);
  // A kind of 0 means a plain pop with nothing more to do; a missing item leaves nothing to
  // conclude.
  if (cattr_kind(c) == 0 || r.kind == 0) return;
  if (r.kind == PRIV_NONNULL) _Set_Object_Base_Tested(w.slot());
  // The pair can be removed only when the object is marked as tested and exactly one item is
  // popped, since the preceding cattr then pushed just what this one takes away. Turning one of
  // the two into a nop without the other would unbalance the stack.
  if (!_Is_Object_Base_Tested(w.slot()) || w.index == 0 || n != 1) return;
  cattr *p = w.bb->cattr[w.index - 1];
  const unsigned pop = cattr_opcode(p);
  if (pop != OPC_ALOAD && pop != OPC_DUP) return;
  make_nop_cattr(p);
  make_nop_cattr(c);
}

void table_attr(TableWalk &w) {
  cattr *c = w.attr();
  const unsigned op = cattr_opcode(c);
  if (is_getfield(op) || is_putfield(op)) return field_access(w, op);
  if (is_getstatic(op) || is_putstatic(op)) return static_access(w, op);
  if (is_invoke(op)) {
    // The low byte of subop_h1 is the number of items the call takes. The item is a copy, so the
    // result can be pushed before its base test.
    const PrivatizeStackItemT r = w.popn(c->subop_h1 & 0xff);
    if (op == OPC_IINVOKE || op == OPC_FINVOKE || op == OPC_AINVOKE) w.plain();
    else if (op == OPC_LINVOKE || op == OPC_DINVOKE) w.plain2();
    w.kill = 1;
    if (r.kind && Get_INVOKE_NULLCHECK(w.slot())) w.base_test(r);
    return;
  }
  // Opcodes handled here shadow their cases in priv_common_effect, which would push plain items
  // and leave the nonnull set untouched.
  switch (op) {
    case OPC_ASTORE: {
      const int32_t s = int32_t(c->subop_h0);
      const PrivatizeStackItemT v = w.pop1();
      w.kill = 1;
      // The local takes on what is known of the new value. Only an item of kind PRIV_NONNULL
      // counts: after aload 1, astore 2, local 2 leaves the set even if local 1 is in it.
      if (v.kind == PRIV_NONNULL) w.add(s);
      else w.remove(s);
      return;
    }
    case OPC_ESTORE:
      // Stores a value the walk knows nothing of into the local the word after the sub-operation
      // names.
      w.pop1();
      w.kill = 1;
      w.remove(int32_t(c->subop_h1));
      return;
    case OPC_STLD:
      w.kill = 1;
      w.remove(int32_t(c->subop_h0));
      return;
    case OPC_NEW:
      // An allocation either yields an object or raises, so the result needs no later null test.
      bcstack::PushSingle(w.st, w.index, PRIV_NONNULL, -1);
      return;
    case OPC_NEWARRAY: case OPC_ANEWARRAY:
      w.pop1();
      bcstack::PushSingle(w.st, w.index, PRIV_NONNULL, -1);
      return;
    case OPC_MULTIANEWARRAY:
      w.popn(int16_t(c->subop_h1));
      bcstack::PushSingle(w.st, w.index, PRIV_NONNULL, -1);
      return;
    case OPC_FOP2: case OPC_EADDR:
      bcstack::PopN(w.st, 2);
      bcstack::PushSingle(w.st, w.index, PRIV_NONNULL, -1);
      return;
    case OPC_IALOAD: case OPC_FALOAD: case OPC_AALOAD: case OPC_LALOAD: case OPC_DALOAD: {
      // The index lies above the array reference, so the second pop yields the item to test.
      w.pop1();
      const PrivatizeStackItemT r = w.pop1();
      (op == OPC_LALOAD || op == OPC_DALOAD) ? w.plain2() : w.plain();
      w.base_test(r);
      return;
    }
    case OPC_IASTORE: case OPC_FASTORE: case OPC_AASTORE: case OPC_LASTORE: case OPC_DASTORE: {
      (op == OPC_LASTORE || op == OPC_DASTORE) ? w.pop2() : w.pop1();
      w.pop1();
      w.base_test(w.pop1());
      return;
    }
    case OPC_ARRAYLENGTH: {
      const PrivatizeStackItemT r = w.pop1();
      w.plain();
      w.base_test(r);
      return;
    }
    case OPC_DUP: return dup(w);
    case OPC_DUPX1: return dupx1(w);
    case OPC_POPN: return popn(w);
    default:
      break;
  }
  int kill = 0;
  // An opcode without a known effect makes the modelled depth unreliable. Its number is printed
  // and the stack emptied, so that later accesses are not tied to a wrong local.
  if (!priv_common_effect(w.st, w.bb, w.index, &kill)) {
    fprintf(stderr, "%d\n", int(op));
    bcstack::Reset(w.st);
  }
  if (kill) w.kill = 1;
}

// Debug aids that no stage calls: a set as hexadecimal, a set as one character per field of the
// cycle (from field 0, a blank before every eighth), and a field-table dump left empty.
[[maybe_unused]] const char *Conv_hex(minfo *, privatize_info *, uint64_t set) {
  // Sixteen digits and the terminator. The buffer is static, so the next call overwrites the text.
  static char buffer[17];
  snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(set));
  return buffer;
}

[[maybe_unused]] const char *Conv_bit(minfo *, privatize_info *ctx, uint64_t set) {
  // Room for 64 characters, the 7 blanks before fields 8, 16 and so on up to 56, and the
  // terminator. For ten fields with 0 and 9 in the set the text is "10000000 01".
  static char buffer[64 + 7 + 1];
  const int32_t n = ctx->nfields < kPrivMaxFields ? ctx->nfields : kPrivMaxFields;
  int32_t k = 0;
  for (int32_t f = 0; f < n; f++) {
    if (f > 0 && f % 8 == 0) buffer[k++] = ' ';
    buffer[k++] = (set & priv_bit(f)) ? '1' : '0';
  }
  buffer[k] = 0;
  return buffer;
}

[[maybe_unused]] void ShowOneFieldtable(minfo *, privatize_info *, int32_t) {}

}  // namespace

// Opcodes not listed come out as double, so the answer means something for field and static
// accesses alone. The low three bits of a record's type later select its read threshold.
uint32_t priv_type_code(unsigned op) {
  switch (op) {
    case OPC_IGETFIELD: case OPC_IPUTFIELD: case OPC_IGETSTATIC: case OPC_IPUTSTATIC: return PRIV_T_INT;
    case OPC_FGETFIELD: case OPC_FPUTFIELD: case OPC_FGETSTATIC: case OPC_FPUTSTATIC: return PRIV_T_FLOAT;
    case OPC_AGETFIELD: case OPC_APUTFIELD: case OPC_AGETSTATIC: case OPC_APUTSTATIC: return PRIV_T_REF;
    case OPC_LGETFIELD: case OPC_LPUTFIELD: case OPC_LGETSTATIC: case OPC_LPUTSTATIC: return PRIV_T_LONG;
    default: return PRIV_T_DOUBLE;
  }
}

FieldBlock *priv_field_block(const bbattr *block, const cattr *c) { return fp_field_block(block->mb, c); }

// Stack effects the three walks share (the opcodes of the table without an effect of their own):
// false for an opcode the walks do not handle. `kill` is set for the stores and monitors.
bool priv_common_effect(PrivatizeStackT &st, const bbattr *bb, uint32_t index, int *kill) {
  // The function raises `kill` but does not clear it, so callers set it to 0 first. Field
  // accesses, invokes, array element accesses and arraylength are not handled here and give false;
  // the callers treat them beforehand.
  const cattr *c = bb->cattr[index];
  const unsigned op = cattr_opcode(c);
  auto plain = [&] { bcstack::PushSingle(st, index, PRIV_PLAIN, -1); };
  auto plain2 = [&] { bcstack::PushDouble(st, index, PRIV_PLAIN, -1); };
  auto pop1 = [&] { bcstack::PopSingle(st); };
  auto pop2 = [&] { bcstack::PopDouble(st); };
  switch (op) {
    case OPC_OTHERS: {
      const unsigned k = cattr_kind(c);
      // Control does not fall through from these, so the remaining items mean nothing to what
      // follows.
      if (k == OTHERS_RETURN || k == OTHERS_RET) bcstack::Reset(st);
      return true;
    }
    case OPC_ILOAD: case OPC_ALOAD:
      bcstack::PushSingle(st, index, PRIV_LOCAL, int32_t(c->subop_h0));
      return true;
    case OPC_ICONST: case OPC_ACONST:
      bcstack::PushSingle(st, index, PRIV_CONST, int32_t(uint32_t(c->constant)));
      return true;
    case OPC_FLOAD: case OPC_FCONST: case OPC_SCONST: case OPC_ELOAD: case OPC_EALOAD:
      plain();
      return true;
    case OPC_ISTORE: case OPC_FSTORE: case OPC_MONITOR: case OPC_ESTORE:
      pop1();
      *kill = 1;
      return true;
    case OPC_LSTORE: case OPC_DSTORE:
      pop2();
      *kill = 1;
      return true;
    case OPC_ASTORE:
      pop1();
      *kill = 1;
      return true;
    case OPC_IOP2:
      pop1();
      pop1();
      plain();
      return true;
    case OPC_IOP1: case OPC_FOP1: case OPC_INSTANCEOF: case OPC_I2F: case OPC_F2I: case OPC_LDCTABLE:
      pop1();
      plain();
      return true;
    case OPC_ICMP1: case OPC_LOP15: case OPC_ACMP1: case OPC_SWITCH: case OPC_POP: case OPC_EASTORE:
      pop1();
      return true;
    case OPC_ICMP2: case OPC_ACMP2:
      bcstack::PopN(st, 2);
      return true;
    case OPC_FCMP2:
      bcstack::PopN(st, 2);
      plain();
      return true;
    case OPC_FOP2: case OPC_EADDR:
      bcstack::PopN(st, 2);
      plain();
      return true;
    case OPC_LLOAD: case OPC_LCONST: case OPC_DLOAD: case OPC_DCONST:
      plain2();
      return true;
    case OPC_LOP2:
      pop2();
      pop2();
      plain2();
      return true;
    case OPC_DOP2: case OPC_POP2:
      // For the two-operand double operation the upper operand goes and the item of the lower one
      // stays in place as the result.
      pop2();
      return true;
    case OPC_LCMP2: case OPC_DCMP2:
      pop2();
      pop2();
      plain();
      return true;
    case OPC_LOP1: case OPC_DOP1: case OPC_IINC: case OPC_CHECKCAST: case OPC_L2D: case OPC_D2L:
    // These leave the depth as it was. An item also keeps its kind and source, so a reference
    // loaded from a local is still tied to that local after a checkcast.
    case OPC_GOTO: case OPC_CHA_PATCH:
      return true;
    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
    case OPC_ATHROW:
      bcstack::Reset(st);
      return true;
    case OPC_NEW:
      plain();
      return true;
    case OPC_NEWARRAY: case OPC_ANEWARRAY:
      pop1();
      plain();
      return true;
    case OPC_MULTIANEWARRAY:
      bcstack::PopN(st, int16_t(c->subop_h1));
      plain();
      return true;
    case OPC_I2L: case OPC_I2D: case OPC_F2L: case OPC_F2D:
      pop1();
      plain2();
      return true;
    case OPC_L2I: case OPC_L2F: case OPC_D2I: case OPC_D2F:
      pop2();
      plain();
      return true;
    case OPC_DUP: bcstack::Dup(st); return true;
    case OPC_DUPX1: bcstack::Dupx1(st); return true;
    case OPC_DUP2: bcstack::Dup2(st); return true;
    case OPC_DUP2X1: bcstack::Dup2x1(st); return true;
    case OPC_DUPX2: bcstack::Dupx2(st); return true;
    case OPC_DUP2X2: bcstack::Dup2x2(st); return true;
    case OPC_SWAP: bcstack::Swap(st); return true;
    case OPC_POPN: bcstack::PopN(st, c->subop_h0); return true;
    case OPC_STLD: case OPC_SYNCENTER: case OPC_SYNCEXIT:
      *kill = 1;
      return true;
    // A machine-word compare takes one item per operand, as the other one-word moves do.
    case OPC_ICMOVE_A: case OPC_ICMOVE_F: case OPC_ACMOVE_A: case OPC_ACMOVE_I: case OPC_ICMOVE_I:
    case OPC_FCMOVE_I: case OPC_ICMOVE_S:
      for (int k = 0; k < 4; k++) pop1();
      plain();
      return true;
    case OPC_ICMOVE_L: case OPC_ICMOVE_D:
      pop1();
      pop1();
      pop2();
      pop2();
      plain();
      return true;
    case OPC_LCMOVE_I: case OPC_DCMOVE_I:
      pop2();
      pop2();
      pop1();
      pop1();
      plain();
      return true;
    default:
      return false;
  }
}

// Mixes the first two characters of signature and name with the offset, or with the descriptor's
// address for a static. Signature "[I", name "DB" and offset 16 give 0x68000 ^ 0x800 ^ 0x0c000000
// ^ 0x100000 ^ 4 = 0x0c168804. An object's local does not enter the key: one field reached through
// locals 1 and 4 gets equal keys, which is how analysis_alias finds possible aliases.
uint32_t GETHASHKEY(const FieldBlock *field, int32_t base, uint16_t) {
  const char *n = field->name ? field->name : "";
  const char *s = field->signature ? field->signature : "";
  const uint32_t s0 = uint32_t(uint8_t(s[0])) - 'A';
  // The second character is read only if the first is not the terminator, so an empty string is
  // not read past its end.
  const uint32_t s1 = s[0] ? uint32_t(uint8_t(s[1])) - 'A' : uint32_t(0) - 'A';
  const uint32_t n0 = uint32_t(uint8_t(n[0])) - 'A';
  const uint32_t n1 = n[0] ? uint32_t(uint8_t(n[1])) - 'A' : uint32_t(0) - 'A';
  uint32_t h = ((s0 << 14) & 0x3fc000) ^ ((s1 << 8) & 0xff00) ^ (n0 << 26) ^ ((n1 << 20) & 0xff00000);
  if (int16_t(base) == -1) return h ^ uint32_t(reinterpret_cast<uintptr_t>(field) >> 2);
  return h ^ uint32_t(field->offset >> 2);
}

void Add_field_info(minfo *mi, privatize_info *ctx, int32_t base, uint16_t index, int is_store,
                    FieldBlock *field, const bbattr *block, uint32_t type) {
  // 1.
  const uint32_t key = GETHASHKEY(field, base, index);
  // Reads count by how deep in loops they sit, stores simply by number. A getfield in a block of
  // weight 100 adds 100 to reads, while a putfield there adds 1 to stores.
  const int32_t weight = GetMagnitudeBB(mi, ctx, block);
  // 2.
  for (int32_t k = ctx->nfields - 1; k >= 0; k--) {
    field_info *r = &ctx->fields[k];
    // Equal keys may still be different fields or different bases, so offset and base are compared
    // too. Bases are compared as 16-bit signed values because the record holds -1 and -2 cut to 16
    // bits.
    if (r->key != key || r->field->offset != field->offset || int16_t(r->base) != int16_t(base)) continue;
    // Two descriptors may stand for the same field; the names decide when the pointers differ.
    if (r->field != field && std::strcmp(r->field->name ? r->field->name : "", field->name ? field->name : ""))
      continue;
    if (is_store) r->stores += 1;
    else r->reads += weight;
    return;
  }
  // 3.
  if (ctx->nfields >= ctx->capacity) {
    // Capacity goes 64, 128, 256 and so on. Growing moves the records, so pointers to them must
    // not be kept while the walk still adds fields.
    const int32_t cap = ctx->capacity == 0 ? 64 : 2 * ctx->capacity;
    auto *t = static_cast<field_info *>(arena(mi, ctx, uint64_t(cap) * sizeof(field_info)));
    if (ctx->nfields) std::memcpy(t, ctx->fields, uint64_t(ctx->nfields) * sizeof(field_info));
    ctx->fields = t;
    ctx->capacity = cap;
  }
  field_info *r = &ctx->fields[ctx->nfields++];
  std::memset(r, 0, sizeof *r);
  r->index = index;
  r->base = uint16_t(base);
  r->key = key;
  r->method = reinterpret_cast<uint64_t>(block->mb);
  r->field = field;
  r->type = type;
  r->local = -1;
  r->reads = is_store ? 0 : weight;
  r->stores = is_store ? 1 : 0;
}

int comp_field(const void *a, const void *b) {
  const auto *x = static_cast<const field_info *>(a);
  const auto *y = static_cast<const field_info *>(b);
  // Highest priority first. Comparing instead of subtracting matters because priorities reach from
  // INT32_MIN to INT32_MAX and a difference could overflow. Records equal in priority and base
  // have no fixed order, as qsort is not stable.
  if (x->priority != y->priority) return x->priority > y->priority ? -1 : 1;
  if (x->base != y->base) return x->base < y->base ? -1 : 1;
  return 0;
}

// Turns an access into its field number, or -1 if it is not a candidate. The base must be encoded
// as it was for Add_field_info: the local's number, -1 for a static, -2 for a store through an
// unknown object.
int32_t SearchHashTable(minfo *, privatize_info *ctx, int32_t base, uint16_t index, const FieldBlock *field) {
  const uint32_t key = GETHASHKEY(field, base, index);
  for (const PrivBucketNode *n = &ctx->buckets[key % kPrivBuckets]; n && n->record; n = n->next) {
    const field_info *r = n->record;
    if (r->key != key || int16_t(r->base) != int16_t(base)) continue;
    if (r->field != field &&
        (r->field->offset != field->offset ||
         std::strcmp(r->field->name ? r->field->name : "", field->name ? field->name : "")))
      continue;
    const int32_t f = int32_t(r - ctx->fields);
    // The chains are built before the table is cut to kPrivMaxFields, so they can still hold
    // records beyond the end; those count as not found.
    return f < ctx->nfields ? f : -1;
  }
  return -1;
}

// Collects records with equal keys into sets, since the same field reached through two locals may
// be one memory cell. A set is kept if at least one member is stored to. If field 2 is stored and
// field 5 read under the same key, and no others match, alias_sets[0] holds bits 2 and 5 and
// nalias is 1. An answer of 0 means the aliasing cannot be expressed and the table must not be
// used.
int analysis_alias(minfo *mi, privatize_info *ctx) {
  // 1.
  ctx->aliased = 0;
  ctx->nalias = 0;
  ctx->alias_sets = nullptr;
  if (ctx->nfields <= 1) return 1;
  // 2.
  int32_t k = 0;
  for (int b = 0; b < kPrivBuckets; b++) {
    PrivBucketNode *head = &ctx->buckets[b];
    // Equal keys fall into the same bucket, so a bucket with fewer than two records has no pair to
    // offer.
    if (!head->record || !head->next) continue;
    if (!ctx->alias_sets) {
      ctx->alias_sets = static_cast<uint64_t *>(
          arena(mi, ctx, uint64_t(ctx->nfields / 2 + 1) * sizeof(uint64_t)));
      ctx->alias_sets[0] = 0;
    }
    for (PrivBucketNode *x = head; x && x->next; x = x->next) {
      const int32_t i = int32_t(x->record - ctx->fields);
      // This record was already taken into a kept set as the partner of an earlier one.
      if (i <= 63 && (ctx->aliased & priv_bit(i))) continue;
      bool found = false;
      for (PrivBucketNode *y = x->next; y; y = y->next) {
        if (y->record->key != x->record->key) continue;
        const int32_t j = int32_t(y->record - ctx->fields);
        // Sets have bits for numbers 0 to 63. A store through a higher-numbered record that shares
        // a key could not be shown in them, so the attempt ends; a mere read up there changes
        // nothing and is left out.
        if (i > 63 && x->record->stores) return 0;
        if (i <= 63) ctx->alias_sets[k] |= priv_bit(i);
        if (j > 63 && y->record->stores) return 0;
        if (j <= 63) ctx->alias_sets[k] |= priv_bit(j);
        if (x->record->stores || y->record->stores) found = true;
      }
      if (found) {
        ctx->aliased |= ctx->alias_sets[k];
        k += 1;
        // The array has nfields / 2 + 1 entries, so nfields / 2 is the last index that may be
        // cleared.
        if (k <= ctx->nfields / 2) ctx->alias_sets[k] = 0;
      }
    }
  }
  ctx->nalias = k;
  return 1;
}

// Returns the number of candidate fields, with 0 telling the caller that there is nothing to
// privatise. The walk also rewrites some dup, dupx1 and pop sequences and marks tested bases, and
// those changes remain even when the answer is 0.
int32_t Privatize_Create_Table(minfo *mi, privatize_info *ctx) {
  // 1.
  PrivatizeStackT &st = *ctx->stack;
  ctx->nfields = 0;
  ctx->capacity = 0;
  ctx->fields = nullptr;
  bcstack::Reset(st);
  int32_t kills = 0;
  uint32_t prev = 0;
  TableWalk w{mi, ctx, st};
  // In an instance method local 0 holds the receiver on entry, which cannot be null.
  w.nonnull_start = (mi->mb && !(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE))
                        ? priv_bit(0) : 0;
  w.nonnull = w.nonnull_start;
  // 2.
  for (uint32_t d = 0; d < mi->n_dfs; d++) {
    bbattr *b = mi->bbattr[mi->dfs[d]];
    if (!bc_walked(b)) continue;
    // If the stack does not carry over from the block walked last, its items and the nonnull facts
    // belong to another path and are dropped. Hence prev is updated just for walked blocks.
    if (!bc_carries_stack(mi, prev, b)) {
      bcstack::Reset(st);
      w.nonnull = w.nonnull_start;
    }
    prev = b->id;
    w.kill = 0;
    // The stack is emptied here even when it would have been carried over, and the block counts as
    // having a kill whatever its cattrs do.
    if (b->flags2 & BB2_XFER_RESUME) {
      bcstack::Reset(st);
      w.kill = 1;
    }
    st.block = int32_t(b->id);
    w.bb = b;
    // The index lives in the walk object because the handlers read it to find and rewrite their
    // cattr.
    for (w.index = 0; w.index < b->n_cattr; w.index++) table_attr(w);
    // A block counts once however many kills it has. With 8 blocks, 3 of them with a kill,
    // nrecords becomes 11.
    if (w.kill) kills++;
  }
  // 3.
  ctx->nrecords = ctx->nbb + kills;
  // 4.
  bool any = false;
  for (int32_t k = 0; k < ctx->nfields; k++) {
    field_info *r = &ctx->fields[k];
    // A record with too few reads and no stores gets the lowest priority, so the trimming below
    // can drop it. One with stores keeps a normal priority, as its stores may matter to records
    // with the same key.
    if (r->reads < ctx->thresholds[r->type & 7]) {
      r->type |= PRIV_T_BELOW;
      if (r->stores == 0) {
        r->priority = INT32_MIN;
        continue;
      }
    } else {
      any = true;
    }
    // Stores lift an object field far up: 110 weighted reads and 2 stores give 20110, while a
    // static with the same counts gets 110. The sum is formed in 64 bits and then capped at
    // INT32_MAX.
    const int64_t p = r->base == PRIV_BASE_STATIC ? int64_t(r->reads) : int64_t(r->reads) + 10000 * int64_t(r->stores);
    r->priority = p > INT32_MAX ? INT32_MAX : int32_t(p);
  }
  if (!any) {
    ctx->nfields = 0;
    return 0;
  }
  // 5.
  qsort(ctx->fields, size_t(ctx->nfields), sizeof(field_info), comp_field);
  // The sort put the weakest records last, so trimming from the end can stop at the first one
  // worth keeping. Object fields with stores are kept for the alias analysis.
  while (ctx->nfields > 0) {
    const field_info *r = &ctx->fields[ctx->nfields - 1];
    if (r->priority > 1 || (r->stores > 0 && r->base != PRIV_BASE_STATIC)) break;
    ctx->nfields--;
  }
  if (ctx->nfields == 0) return 0;
  // 6.
  std::memset(ctx->buckets, 0, sizeof ctx->buckets);
  for (int32_t k = 0; k < ctx->nfields; k++) {
    PrivBucketNode *n = &ctx->buckets[ctx->fields[k].key % kPrivBuckets];
    if (!n->record) {
      n->record = &ctx->fields[k];
      continue;
    }
    while (n->next) n = n->next;
    // The first record of a bucket sits in the bucket itself and later ones are appended, so a
    // chain runs in ascending field number.
    auto *node = static_cast<PrivBucketNode *>(arena(mi, ctx, sizeof(PrivBucketNode)));
    node->record = &ctx->fields[k];
    node->next = nullptr;
    n->next = node;
  }
  // This comes before the cut to kPrivMaxFields so that stores in records about to be cut still
  // count against the fields that remain.
  if (!analysis_alias(mi, ctx)) return 0;
  if (ctx->nfields > kPrivMaxFields) ctx->nfields = kPrivMaxFields;
  return ctx->nfields;
}

// Stack effect of a cattr for walks after the table is built, without the null tracking and
// rewriting of table_attr. Its pushes and pops must agree with that walk in depth, or bases would
// be looked up under the wrong local. It returns false for field accesses and invokes; field
// accesses go through priv_access.
bool priv_walk_effect(PrivatizeStackT &st, const bbattr *bb, uint32_t index) {
  const cattr *c = bb->cattr[index];
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_IALOAD: case OPC_FALOAD: case OPC_AALOAD: case OPC_LALOAD: case OPC_DALOAD:
      bcstack::PopSingle(st);
      bcstack::PopSingle(st);
      if (op == OPC_LALOAD || op == OPC_DALOAD) bcstack::PushDouble(st, index, PRIV_PLAIN, -1);
      else bcstack::PushSingle(st, index, PRIV_PLAIN, -1);
      return true;
    case OPC_IASTORE: case OPC_FASTORE: case OPC_AASTORE: case OPC_LASTORE: case OPC_DASTORE:
      if (op == OPC_LASTORE || op == OPC_DASTORE) bcstack::PopDouble(st);
      else bcstack::PopSingle(st);
      bcstack::PopSingle(st);
      bcstack::PopSingle(st);
      return true;
    case OPC_ARRAYLENGTH:
      bcstack::PopSingle(st);
      bcstack::PushSingle(st, index, PRIV_PLAIN, -1);
      return true;
    default: {
      int kill = 0;
      return priv_common_effect(st, bb, index, &kill);
    }
  }
}

// Models one field or static access for a later walk and reports what it found: the field number
// or -1, whether it acts as a barrier, whether it is unsafe, and the item of the object if there
// was one. Popping the value before the base and pushing the result last mirrors field_access and
// static_access.
PrivAccess priv_access(minfo *mi, privatize_info *ctx, PrivatizeStackT &st, bbattr *bb, uint32_t index) {
  cattr *c = bb->cattr[index];
  const unsigned op = cattr_opcode(c);
  const uint32_t type = priv_type_code(op);
  PrivAccess a{};
  a.field = -1;
  a.store = is_putfield(op) || is_putstatic(op);
  a.is_static = is_getstatic(op) || is_putstatic(op);
  if (a.store) (type & PRIV_T_WIDE) ? bcstack::PopDouble(st) : bcstack::PopSingle(st);
  FieldBlock *f = priv_field_block(bb, c);
  if (a.is_static) {
    // The access may run the static initialiser, so it is both a barrier and unsafe, though its
    // field number is still looked up.
    if (f && !(f->clazz && bc_class_initialised(f->clazz))) {
      a.barrier = true;
      a.unsafe = true;
    }
    if (!f && a.store) a.barrier = true;
    if (f && (f->access & ACC_VOLATILE)) {
      a.barrier = true;
      // Clearing the descriptor skips the lookup, so the field stays -1; volatile fields were not
      // entered in the table either.
      f = nullptr;
    }
    if (f) a.field = SearchHashTable(mi, ctx, -1, c->subop_h0, f);
  } else {
    // This points at the stack's own item, so what is needed from it is copied before the result
    // is pushed over it.
    const PrivatizeStackItemT *r = bcstack::PopSingle(st);
    a.unsafe = (c->word0 & CA_UNRESOLVED) || !_Is_Object_Base_Tested(&bb->cattr[index]);
    int32_t base = 0;
    bool known = true;
    if (r && r->kind == PRIV_LOCAL) {
      a.item = *r;
      a.has_item = true;
      base = r->source & 0xffff;
    } else if (a.store) {
      if (r) {
        a.item = *r;
        a.has_item = true;
      }
      base = -2;
    } else {
      // The table has no record for reads through an unknown object, so there is nothing to look
      // up; a volatile one is still a barrier.
      known = false;
    }
    if (known) {
      if (!f && a.store) a.barrier = true;
      if (f && (f->access & ACC_VOLATILE)) {
        a.barrier = true;
        f = nullptr;
      }
      if (f) a.field = SearchHashTable(mi, ctx, base, uint16_t(c->target), f);
    } else if (f && (f->access & ACC_VOLATILE)) {
      a.barrier = true;
    }
  }
  if (!a.store) {
    if (type & PRIV_T_WIDE) bcstack::PushDouble(st, index, PRIV_PLAIN, -1);
    else bcstack::PushSingle(st, index, PRIV_PLAIN, -1);
  }
  return a;
}
