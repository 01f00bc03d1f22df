// Null-check elimination on the bytecode-level form (see bcopt/nullcheck.h).
#include "bcopt/nullcheck.h"

#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "bcopt/bc_stack.h"
#include "bcopt/pass_frame.h"
#include "cattr_forms.h"
#include "cond_code.h"
#include "dataflow.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/block_edge.h"
#include "vmrecords.h"

namespace {

using NC = bcstack::NullcheckPolicy;
constexpr int32_t kFresh = NC::kFresh;
// kIdentity marks an item that may carry a local slot, kFresh or -1 for no known source; kPlain is
// used for values whose source is of no interest.
constexpr uint32_t kPlain = NC::kPlain, kIdentity = NC::kLocal;

// Memory the pass does not check: exhausted work memory leaves the attempt through its recovery
// point. Null only without one.
void *take(w_pool_ctrl *pool, uint64_t size) {
  // With a recovery point jit_raise does not come back here, so the null tests in the callers
  // matter only when there is none.
  void *p = jit_wmem_alloc(1, pool, size);
  if (!p) jit_raise(JIT_FAIL_NOMEM);
  return p;
}

// The problem's sets in either form, most significant bit first. One-word sets have a bit for
// slots 0 to 63 only.
struct Sets {
  bool multi;
  int64_t width;
  int64_t words;
  // Gives one pointer form for both layouts: the vector behind the field, or the field itself when
  // the set is a single word. The code below can then ignore which form it works on.
  uint64_t *at(uint64_t &field) const { return multi ? dataflow_vec(field) : &field; }
  bool has(const uint64_t *set, int64_t slot) const {
    // The range test lets callers pass -1 or a slot beyond the set. Such a slot is never a member
    // and cannot be added, so in the one-word form a dereference through local 70 simply keeps its
    // check.
    return slot >= 0 && slot < width && dataflow_bv_test(set, uint64_t(slot));
  }
  void add(uint64_t *set, int64_t slot) const {
    if (slot >= 0 && slot < width) dataflow_bv_set(set, uint64_t(slot));
  }
  void remove(uint64_t *set, int64_t slot) const {
    if (slot >= 0 && slot < width) dataflow_bv_reset(set, uint64_t(slot));
  }
  void clear(uint64_t *set) const { dataflow_bv_fill(set, 0, words); }
  void fill(uint64_t *set) const { dataflow_bv_fill(set, ~uint64_t(0), words); }
};

Sets sets_of(const DataFlowProblemT *p, bool multi) {
  // The one-word form uses a width of 64 instead of p->width, so every bit of the word is usable
  // whatever the number of locals.
  if (!multi) return Sets{false, 64, 1};
  return Sets{true, p->width, dataflow_bv_words(p->width)};
}

// The local sets handed to the array check: one bit per local slot, least significant first,
// ((nlocals + 63) / 8) bytes with the low three bits and the bits above 13 cleared.
uint32_t local_set_bytes(uint32_t nlocals) { return ((nlocals + 63) / 8) & 0x3ff8u; }

// Bits count from the least significant end here, opposite to the data-flow sets, so the two kinds
// cannot share helpers. A missing set or a slot out of range is ignored.
void local_set_add(uint64_t *set, uint32_t bits, int32_t slot) {
  if (set && slot >= 0 && uint32_t(slot) < bits) set[slot / 64] |= uint64_t(1) << (slot % 64);
}

inline uint32_t argument_words(const cattr *c) { return c->subop_h1 & 0xff; }

// The state of one pass over the method. Both steps simulate the operand stack in st, whose items
// remember which local a reference came from; that link turns a dereference of a stack value into
// a fact about a local. The first step writes gen and kill of the current block, the last step
// updates cur.
struct Walk {
  minfo *mi;
  dfinfo *df;
  DataFlowBBT *r;
  Sets S;
  NullcheckStackT st;
  bbattr *bb = nullptr;
  uint32_t id = 0;
  uint32_t index = 0;
  // First step.
  uint64_t *gen = nullptr, *kill = nullptr;
  // The block walked before the current one, needed to decide whether its stack contents carry
  // over.
  uint64_t prev_block = 0;
  int64_t static_reads = 0, field_reads = 0, array_uses = 0;
  uint64_t *index_set = nullptr, *array_set = nullptr;
  uint32_t set_bits = 0;
  // Last step.
  uint64_t *cur = nullptr;
  // Set when the last step has to end early; both of its loops test it.
  bool stopped = false;

  // Pushes: plain one-word, plain two-word, a local, an identity without a local, a fresh object.
  void plain() { bcstack::PushSingle(st, index, kPlain, -1); }
  void plain2() { bcstack::PushDouble(st, index, kPlain, -1); }
  void local(int32_t slot) { bcstack::PushSingleWithOffset(st, index, kIdentity, slot, 0); }
  void none_identity() { bcstack::PushSingle(st, index, kIdentity, -1); }
  void fresh() { bcstack::PushSingle(st, index, kIdentity, kFresh); }
  // The answer is the identity given at the push: a local slot, kFresh, or -1 when the source is
  // unknown.
  int32_t pop1() { return bcstack::PopSingle(st); }
  int32_t pop2() { return bcstack::PopDouble(st); }
  int32_t popn(int64_t n) { return bcstack::PopN(st, n); }

  cattr **slot() const { return &bb->cattr[index]; }
  cattr *attr() const { return bb->cattr[index]; }
};

// ---------------------------------------------------------------------------------------------
// Stack effects both steps share; false for the opcodes each step handles itself.

// Pops (the value, then the compared operands) and pushes of the conditional moves, by the widths
// of their operands: Xcmove_Y moves a value of type X chosen by a compare of type Y; the values
// lie on top. A machine-word compare (S) takes one item per operand, as a reference does.
void cmove(Walk &w, unsigned op) {
  bool value_wide = op == OPC_LCMOVE_I || op == OPC_DCMOVE_I;
  bool compare_wide = op == OPC_ICMOVE_L || op == OPC_ICMOVE_D;
  // Two candidate values are popped, then two compared operands, and one result is pushed. The
  // result is plain even for references, because it may be either candidate and so stands for no
  // single local.
  for (int k = 0; k < 2; k++) value_wide ? w.pop2() : w.pop1();
  for (int k = 0; k < 2; k++) compare_wide ? w.pop2() : w.pop1();
  value_wide ? w.plain2() : w.plain();
}

// Keeps the simulated stack in step with the code for opcodes that neither establish nor use a
// null fact. Both steps call it last, after their own cases, so an opcode handled earlier does not
// reach it.
bool common_effect(Walk &w, unsigned op) {
  switch (op) {
    case OPC_OTHERS: {
      const unsigned k = cattr_kind(w.attr());
      // Nothing follows a return inside the block, so the leftover items are dropped.
      if (k == OTHERS_RETURN || k == OTHERS_RET) bcstack::Reset(w.st);
      return true;
    }
    case OPC_ICONST: case OPC_FLOAD: case OPC_FCONST: case OPC_ELOAD: case OPC_EALOAD:
      w.plain();
      return true;
    case OPC_ISTORE: case OPC_ICMP1: case OPC_FSTORE: case OPC_SWITCH: case OPC_IPUTSTATIC:
    case OPC_FPUTSTATIC: case OPC_APUTSTATIC: case OPC_POP: case OPC_ESTORE: case OPC_EASTORE:
      w.pop1();
      return true;
    case OPC_IOP1: case OPC_FOP1: case OPC_INSTANCEOF: case OPC_I2F: case OPC_F2I: case OPC_LDCTABLE:
      w.pop1();
      w.plain();
      return true;
    case OPC_ICMP2: case OPC_ACMP2:
      w.pop1();
      w.pop1();
      return true;
    case OPC_LLOAD: case OPC_LCONST: case OPC_DLOAD: case OPC_DCONST:
      w.plain2();
      return true;
    case OPC_LSTORE: case OPC_DSTORE: case OPC_LPUTSTATIC: case OPC_DPUTSTATIC: case OPC_POP2:
      w.pop2();
      return true;
    case OPC_LOP2: case OPC_DOP2:
      w.pop2();
      w.pop2();
      w.plain2();
      return true;
    case OPC_LOP15:
      w.pop1();
      w.pop2();
      w.plain2();
      return true;
    case OPC_LOP1: case OPC_DOP1: case OPC_L2D: case OPC_D2L:
      w.pop2();
      w.plain2();
      return true;
    case OPC_LCMP2: case OPC_DCMP2:
      w.pop2();
      w.pop2();
      w.plain();
      return true;
    case OPC_FOP2: case OPC_FCMP2:
      w.pop1();
      w.pop1();
      w.plain();
      return true;
    case OPC_ACONST:
      // The result is a reference without a source: it may be null and must not count as fresh.
      w.none_identity();
      return true;
    case OPC_IRETURN: case OPC_FRETURN: case OPC_ARETURN:
      w.pop1();
      bcstack::Reset(w.st);
      return true;
    case OPC_LRETURN: case OPC_DRETURN:
      w.pop2();
      bcstack::Reset(w.st);
      return true;
    case OPC_NEW: case OPC_SCONST:
      // These results cannot be null, so a dereference of them needs no check and a store passes
      // the fact on to the local.
      w.fresh();
      return true;
    case OPC_CHECKCAST: {
      // A cast yields the same reference, so the identity is pushed again; a check made through
      // the cast value still holds for the local behind it.
      const int32_t v = w.pop1();
      bcstack::PushSingle(w.st, w.index, kIdentity, v);
      return true;
    }
    case OPC_NEWARRAY: case OPC_ANEWARRAY:
      w.pop1();
      w.fresh();
      return true;
    case OPC_MULTIANEWARRAY:
      // The number of dimension operands comes from subop_h1, as it differs from one use to the
      // next.
      w.popn(int16_t(w.attr()->subop_h1));
      w.fresh();
      return true;
    case OPC_I2L: case OPC_I2D: case OPC_F2L: case OPC_F2D:
      w.pop1();
      w.plain2();
      return true;
    case OPC_L2I: case OPC_L2F: case OPC_D2I: case OPC_D2F:
      w.pop2();
      w.plain();
      return true;
    // Duplicates keep the identity of the original, so checking one copy covers the other as well.
    case OPC_DUP: bcstack::Dup(w.st); return true;
    case OPC_DUP2: bcstack::Dup2(w.st); return true;
    case OPC_DUPX1: bcstack::Dupx1(w.st); return true;
    case OPC_DUP2X1: bcstack::Dup2x1(w.st); return true;
    case OPC_DUPX2: bcstack::Dupx2(w.st); return true;
    case OPC_DUP2X2: bcstack::Dup2x2(w.st); return true;
    case OPC_SWAP: bcstack::Swap(w.st); return true;
    case OPC_ICMOVE_A: case OPC_ICMOVE_L: case OPC_ICMOVE_F: case OPC_ICMOVE_D: case OPC_ACMOVE_A:
    case OPC_ICMOVE_S: case OPC_ACMOVE_I: case OPC_ICMOVE_I: case OPC_LCMOVE_I: case OPC_FCMOVE_I:
    case OPC_DCMOVE_I:
      cmove(w, op);
      return true;
    default:
      return false;
  }
}

bool is_element_load(unsigned op) {
  return op == OPC_IALOAD || op == OPC_FALOAD || op == OPC_AALOAD || op == OPC_LALOAD ||
         op == OPC_DALOAD;
}
bool is_element_store(unsigned op) {
  return op == OPC_IASTORE || op == OPC_FASTORE || op == OPC_AASTORE || op == OPC_LASTORE ||
         op == OPC_DASTORE;
}
bool wide_element(unsigned op) {
  return op == OPC_LALOAD || op == OPC_DALOAD || op == OPC_LASTORE || op == OPC_DASTORE;
}
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }
bool wide_field(unsigned op) {
  return op == OPC_LGETFIELD || op == OPC_DGETFIELD || op == OPC_LPUTFIELD || op == OPC_DPUTFIELD ||
         op == OPC_LGETSTATIC || op == OPC_DGETSTATIC;
}

// The result of an invocation.
void push_result(Walk &w, unsigned op) {
  switch (op) {
    case OPC_IINVOKE: case OPC_FINVOKE: w.plain(); break;
    case OPC_LINVOKE: case OPC_DINVOKE: w.plain2(); break;
    case OPC_AINVOKE: w.none_identity(); break;
    default: break;  // OPC_VINVOKE, OPC_ANYINVOKE
  }
}

// ---------------------------------------------------------------------------------------------
// First step.

void gen(Walk &w, int32_t slot) {
  // A dereference proves the local non-null from here to the end of the block unless it is
  // overwritten. gen and kill are kept disjoint: the latest event for a slot decides, so a kill
  // followed by a dereference ends as gen.
  if (slot < 0) return;
  w.S.add(w.gen, slot);
  w.S.remove(w.kill, slot);
}
void kill(Walk &w, int32_t slot) {
  w.S.add(w.kill, slot);
  w.S.remove(w.gen, slot);
}

// After the value of a store is popped: the index and the array reference.
void init_element_access(Walk &w) {
  // The index lies above the reference. Accesses whose array has no local behind it add no fact
  // and are not counted.
  const int32_t index = w.pop1();
  const int32_t ref = w.pop1();
  if (ref < 0) return;
  gen(w, ref);
  local_set_add(w.array_set, w.set_bits, ref);
  // The counter runs across the whole method, so the second access through any local requests the
  // array-check work; a single access does not.
  if (++w.array_uses == 2) w.df->flags |= BCDF_ARRAYCHECK_WORK;
  if (index >= 0) local_set_add(w.index_set, w.set_bits, index);
}

// Records what one code attribute does to the block's gen and kill sets while following the stack.
// It also gathers hints for later passes: field and static reads, and the locals used as arrays
// and indices.
void init_attr(Walk &w) {
  cattr *c = w.attr();
  const unsigned op = cattr_opcode(c);
  // A read in a loop block weighs 10, so one such read is enough to pass the test for more than 1
  // at the end of init_step, while outside loops it takes two.
  const int64_t weight = (w.bb->flags & BB_LOOP) ? 10 : 1;
  switch (op) {
    case OPC_ILOAD: case OPC_ALOAD:
      if (w.st.depth >= w.st.capacity) {
        fprintf(stderr, "top=%d, max=%d, bbidx=%d, idx=%d\n", w.st.depth, w.st.capacity, int(w.id),
                int(w.index));
        bcstack::Reset(w.st);  // never past the items
        return;
      }
      // Int loads keep their slot too, since the index set needs to know which local an array
      // index comes from.
      w.local(int32_t(c->subop_h0));
      return;
    case OPC_IOP2: {
      const int32_t b = w.pop1(), a = w.pop1();
      const unsigned sub = c->subop_h0;
      // The result keeps a local's identity when exactly one operand has one, so an index computed
      // from a local and another value still leads back to that local. Sub-operation 1 accepts the
      // local on either side, 2 only on the left. Two locals, or none, give a plain value.
      if (a >= 0 && b < 0 && (sub == 1 || sub == 2)) w.local(a);
      else if (b >= 0 && a < 0 && sub == 1) w.local(b);
      else w.plain();
      return;
    }
    case OPC_ASTORE: {
      const int32_t d = int32_t(c->subop_h0);
      const int32_t v = w.pop1();
      if (v == kFresh) {
        gen(w, d);
        w.df->flags |= BCDF_ARRAYCHECK_WORK;
        local_set_add(w.array_set, w.set_bits, d);
      } else if (v >= 0 && w.S.has(w.gen, v)) {
        // Copying a local already proven in this block proves the target too. A fact that might
        // arrive from a predecessor is not known yet, so that copy is treated as a kill.
        gen(w, d);
      } else {
        kill(w, d);
      }
      // Stack items that still name d stand for its old value. Left in place, a later dereference
      // of one would wrongly prove the new value non-null.
      bcstack::FlushStackLVAR(w.st, d);
      return;
    }
    case OPC_ACMP1:
      w.pop1();
      return;
    case OPC_MONITOR:
      gen(w, w.pop1());
      return;
    case OPC_IGETFIELD: case OPC_FGETFIELD: case OPC_AGETFIELD: case OPC_LGETFIELD:
    case OPC_DGETFIELD: {
      w.field_reads += weight;
      const int32_t r = w.pop1();
      wide_field(op) ? w.plain2() : w.plain();
      gen(w, r);
      return;
    }
    case OPC_IPUTFIELD: case OPC_FPUTFIELD: case OPC_APUTFIELD: case OPC_LPUTFIELD:
    case OPC_DPUTFIELD:
      wide_field(op) ? w.pop2() : w.pop1();
      gen(w, w.pop1());
      return;
    case OPC_IGETSTATIC: case OPC_FGETSTATIC: case OPC_AGETSTATIC: case OPC_LGETSTATIC:
    case OPC_DGETSTATIC:
      w.static_reads += weight;
      wide_field(op) ? w.plain2() : w.plain();
      return;
    case OPC_ARRAYLENGTH: {
      const int32_t r = w.pop1();
      w.plain();
      gen(w, r);
      return;
    }
    case OPC_ATHROW:
      bcstack::Reset(w.st);
      return;
    case OPC_JSR:
      bcstack::Reset(w.st);
      // What the subroutine does to the locals is not followed here, so the facts gathered so far
      // are dropped and all slots are killed.
      w.S.clear(w.gen);
      w.S.fill(w.kill);
      return;
    case OPC_POPN: {
      const int32_t r = w.popn(c->subop_h0);
      // A nonzero kind makes the pop a null check, and passing it proves the local just as a
      // dereference would.
      if (cattr_kind(c) != 0) gen(w, r);
      return;
    }
    case OPC_EADDR: {
      w.pop1();
      const int32_t r = w.pop1();
      w.plain();
      gen(w, r);
      return;
    }
    case OPC_STLD:
      bcstack::FlushStackLVAR(w.st, int32_t(c->subop_h0));
      kill(w, int32_t(c->subop_h0));
      return;
    default:
      break;
  }
  if (is_element_load(op)) {
    init_element_access(w);
    wide_element(op) ? w.plain2() : w.plain();
    return;
  }
  if (is_element_store(op)) {
    // The stored value lies on top and must go first, or the index would be read from the wrong
    // item.
    wide_element(op) ? w.pop2() : w.pop1();
    init_element_access(w);
    return;
  }
  if (is_invoke(op)) {
    const int32_t r = w.popn(argument_words(c));
    push_result(w, op);
    // The call proves its receiver non-null only if it carries a null check; otherwise the local
    // stays unproven.
    if (r >= 0 && Get_INVOKE_NULLCHECK(w.slot())) gen(w, r);
    return;
  }
  common_effect(w, op);
}

bool stack_items(Walk &w) {
  const int32_t cap = w.mi->maxstack;
  auto *items = static_cast<NullcheckStackItemT *>(take(w.mi->wmem_pass, uint64_t(cap) * sizeof(NullcheckStackItemT)));
  if (!items) return false;
  bcstack::Init(w.st, w.mi, items, cap);
  return true;
}

uint64_t init_step(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                   bool multi) {
  // 1.-2.
  if (mi->maxstack == 0) return 0;
  Walk w{mi, df, r, sets_of(p, multi), {}};
  if (!stack_items(w)) return 1;
  // 3. The local sets, unless the earlier run's are still valid.
  if (!(df->flags & BCDF_SETS_VALID)) {
    const uint32_t bytes = local_set_bytes(mi->nlocals);
    for (int k = 0; k < 2; k++) {
      // The sets are zeroed before they are published in df, and BCDF_SETS_VALID is set only after
      // both exist. A run that fails in between therefore builds them again.
      void *set = bytes ? take(mi->wmem_pass, bytes) : nullptr;
      if (bytes && !set) return 1;
      if (set) memset(set, 0, bytes);
      df->nullcheck_sets[k] = set;
    }
    df->flags |= BCDF_SETS_VALID;
  }
  w.index_set = static_cast<uint64_t *>(df->nullcheck_sets[0]);
  w.array_set = static_cast<uint64_t *>(df->nullcheck_sets[1]);
  w.set_bits = local_set_bytes(mi->nlocals) * 8;
  // 4.
  df->nullcheck_visited = 0;
  // Both hints are worked out anew on each run, so answers from an earlier shape of the code do
  // not survive.
  df->flags &= ~(BCDF_ARRAYCHECK_WORK | BCDF_PRIVATIZE_ON);
  // A handler entry is entered from any point of its try range, whatever the facts on an edge
  // that falls into it: its in-set is initialised and empty, so the iteration's meet keeps it so.
  const bbattr *entry = mi->bbattr[0];
  for (uint32_t k = 1; k <= mi->n_ehandler && k < entry->n_succ; k++) {
    // Handler entries may be stored with a negative sign, so the absolute value is the block
    // number: -7 and 7 both name block 7.
    const int32_t h = entry->succ[k] < 0 ? -entry->succ[k] : entry->succ[k];
    if (h > 0 && h < nbb) r[h].initialised = 1;
  }
  // 5.
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const uint32_t id = mi->dfs[k];
    if (id >= uint64_t(nbb)) continue;
    bbattr *b = mi->bbattr[id];
    if (!bc_walked(b)) continue;
    df->nullcheck_visited++;
    // Items may be kept only if this block continues the stack of the block walked before it;
    // otherwise they would lend their identities to unrelated values.
    if (!bc_carries_stack(mi, w.prev_block, b)) bcstack::Reset(w.st);
    w.prev_block = id;
    w.bb = b;
    w.id = id;
    w.st.block = int32_t(id);
    // gen and kill have to point at this block's sets before its first attribute is processed.
    w.gen = w.S.at(r[id].gen);
    w.kill = w.S.at(r[id].kill);
    for (w.index = 0; w.index < b->n_cattr; w.index++) init_attr(w);
  }
  // 6.
  if (w.field_reads > 1 || w.static_reads > 1) df->flags |= BCDF_PRIVATIZE_ON;
  // 7. The receiver, unless the method is static or its code stores into slot 0.
  if (!(mi->mb->access & ACC_STATIC) && !(mi->flags & MI_NO_PRIVATIZE) && nbb > 1) {
    if (multi) Recv_Init_DataFlow_V(mi, df, r, nbb, p);
    else Recv_Init_DataFlow_B(mi, df, r, nbb, p);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Last step.

// mark(r): a fresh object, or a local already in the current set, marks the dereference; a local
// not in it clears the mark (this dereference is the one that checks) and joins the set; no
// identity leaves the mark as it is. Object and array forms act on the same bit.
void mark(Walk &w, int32_t ref) {
  // Take two field reads through local 1 in a block entered with an empty set: the first is not in
  // the set, so it keeps its check and adds 1; the second finds 1 there and is marked as already
  // tested.
  cattr **slot = w.slot();
  if (ref == kFresh) {
    _Set_Object_Base_Tested(slot);
  } else if (ref >= 0) {
    if (w.S.has(w.cur, ref)) {
      _Set_Object_Base_Tested(slot);
    } else {
      _Unset_Object_Base_Tested(slot);
      w.S.add(w.cur, ref);
    }
  }
}

// The compare with null at the end of the block.
void final_acmp1(Walk &w) {
  // Handles a reference compared with null when the outcome may be known. The fact has to hold
  // here, in the current set, or the value must be fresh; in the other cases the compare is left
  // as it is.
  cattr *c = w.attr();
  int64_t position = -1;
  const int32_t r = bcstack::PopSingleForACMP1(w.st, &position);
  const unsigned kind = cattr_kind(c);
  if (kind == 1 || kind == 2) return;
  if (r == kFresh) {
    _Set_Array_Base_Tested(w.slot());
    return;
  }
  if (r < 0 || !w.S.has(w.cur, r)) return;
  // With no position for the instruction that produced the value, the operand cannot be removed
  // along with the compare, so it is only marked.
  if (position == -1) {
    _Set_Array_Base_Tested(w.slot());
    return;
  }
  int taken;
  // The reference is known to be non-null, so an equal branch is not taken and a not-equal branch
  // is. Another condition ends the walk.
  if (c->subop_h0 == COND_EQ) taken = 0;
  else if (c->subop_h0 == COND_NE) taken = 1;
  else {
    w.stopped = true;
    return;
  }
  if (ResolveACMP1(w.mi, w.bb, w.slot(), w.id, position, taken) == 1) {
    bc_graph_changed(w.df);
    w.df->flags |= BCDF_NOPS_LEFT;
  }
  // The local sets were collected from the code before this step, so the next first step has to
  // build them again.
  w.df->flags &= ~BCDF_SETS_VALID;
}

// The null-check pop.
void final_popn(Walk &w) {
  // Removes a null check whose value is already known to be non-null, provided the value was
  // pushed by the attribute just before. If it cannot be removed, mark records the outcome, which
  // also adds the local to the set.
  cattr *c = w.attr();
  const uint32_t count = c->subop_h0;
  const int32_t r = w.popn(count);
  if (r == -1 || cattr_kind(c) == 0) return;
  if (count == 1 && w.index > 0 && (r == kFresh || w.S.has(w.cur, r))) {
    cattr *before = w.bb->cattr[w.index - 1];
    const unsigned op = cattr_opcode(before);
    if (op == OPC_ALOAD) {
      // Check and load go together, so the stack depth after the pair stays the same. Delete_Load
      // takes the load out instead of a plain blanking, because a load also belongs to the
      // reference chains.
      make_nop_cattr(c);
      Delete_Load(w.mi, w.id, w.index - 1, 1);
      w.df->flags |= BCDF_NOPS_LEFT;
      return;
    }
    if (op == OPC_DUP) {
      // Only the copy made by the DUP was popped. Blanking both leaves the original value on the
      // stack for its later consumer.
      make_nop_cattr(c);
      make_nop_cattr(before);
      w.df->flags |= BCDF_NOPS_LEFT;
      return;
    }
  }
  mark(w, r);
}

// Replays the block with the solved in-set and marks the dereferences that need no check. Each
// case must pop and push as in the code itself, or later identities would be attached to the wrong
// values.
void final_attr(Walk &w) {
  cattr *c = w.attr();
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_ILOAD:
      // Integer identities served the index set of the first step; here they have no use.
      w.plain();
      return;
    case OPC_ALOAD:
      bcstack::PushSingle(w.st, w.index, kIdentity, int32_t(c->subop_h0));
      return;
    case OPC_IGETSTATIC: case OPC_FGETSTATIC:
      w.plain();
      return;
    case OPC_LGETSTATIC: case OPC_DGETSTATIC:
      w.plain2();
      return;
    case OPC_AGETSTATIC:
      w.none_identity();
      return;
    case OPC_IOP2:
      w.pop1();
      w.pop1();
      w.plain();
      return;
    case OPC_ASTORE: {
      const int32_t d = int32_t(c->subop_h0);
      const int32_t v = w.pop1();
      // cur holds facts from predecessors as well as from this block, so copies the first step had
      // to treat as kills can pass the fact on here. Any other value removes d, even if the old
      // one was proven.
      if (v == kFresh || (v >= 0 && w.S.has(w.cur, v))) w.S.add(w.cur, d);
      else w.S.remove(w.cur, d);
      bcstack::FlushStackLVAR(w.st, d);
      return;
    }
    case OPC_ACMP1:
      final_acmp1(w);
      return;
    case OPC_POPN:
      final_popn(w);
      return;
    case OPC_MONITOR:
      mark(w, w.pop1());
      return;
    case OPC_IGETFIELD: case OPC_FGETFIELD: case OPC_AGETFIELD: case OPC_LGETFIELD:
    case OPC_DGETFIELD: {
      const int32_t r = w.pop1();
      wide_field(op) ? w.plain2() : w.plain();
      mark(w, r);
      return;
    }
    case OPC_IPUTFIELD: case OPC_FPUTFIELD: case OPC_APUTFIELD: case OPC_LPUTFIELD:
    case OPC_DPUTFIELD:
      wide_field(op) ? w.pop2() : w.pop1();
      mark(w, w.pop1());
      return;
    case OPC_ARRAYLENGTH: {
      const int32_t r = w.pop1();
      w.plain();
      mark(w, r);
      return;
    }
    case OPC_EADDR: {
      w.pop1();
      const int32_t r = w.pop1();
      w.plain();
      mark(w, r);
      return;
    }
    case OPC_ATHROW:
      mark(w, w.pop1());
      bcstack::Reset(w.st);
      return;
    case OPC_JSR:
      // Same reasoning as in the first step: no fact about a local is kept across the subroutine.
      w.S.clear(w.cur);
      bcstack::Reset(w.st);
      return;
    case OPC_STLD: {
      const int32_t d = int32_t(c->subop_h0);
      w.S.remove(w.cur, d);
      if (NullcheckStackItemT *top = bcstack::Top(w.st)) top->index = w.index;
      bcstack::FlushStackLVAR(w.st, d);
      return;
    }
    default:
      break;
  }
  if (is_element_load(op) || is_element_store(op)) {
    if (is_element_store(op)) wide_element(op) ? w.pop2() : w.pop1();
    // The order is value, index, reference from the top down, and the result of a load is pushed
    // only after the reference is off.
    w.pop1();  // the index
    const int32_t ref = w.pop1();
    if (is_element_load(op)) wide_element(op) ? w.plain2() : w.plain();
    mark(w, ref);
    return;
  }
  if (is_invoke(op)) {
    const int32_t r = w.popn(argument_words(c));
    push_result(w, op);
    if (Get_INVOKE_NULLCHECK(w.slot()) && (r == kFresh || r >= 0)) mark(w, r);
    return;
  }
  common_effect(w, op);
}

// Walks the blocks after the iteration, saves each one's exit set for later use and then marks its
// attributes. It answers 0 on all paths, as running out of memory leaves through jit_raise.
uint64_t final_step(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                    bool multi) {
  if (mi->maxstack == 0) return 0;
  Walk w{mi, df, r, sets_of(p, multi), {}};
  if (!stack_items(w)) return 0;
  for (uint32_t k = 0; k < mi->n_dfs && !w.stopped; k++) {
    const uint32_t id = mi->dfs[k];
    if (id >= uint64_t(nbb)) continue;
    bbattr *b = mi->bbattr[id];
    if (!bc_walked(b)) continue;
    // Unlike in the first step, no stack is taken over from the preceding block, so values pushed
    // there have no local behind them here.
    bcstack::Reset(w.st);
    // The exit set: the out-set of the fixed point.
    if (multi) {
      const uint64_t bytes = uint64_t(w.S.words) * 8;
      auto *v = static_cast<uint64_t *>(dataflow_chain_alloc(mi, df, bytes));
      if (!v) {
        jit_raise(JIT_FAIL_NOMEM);
        return 0;
      }
      dataflow_bv_copy(v, dataflow_vec(r[id].out), w.S.words);
      // The wide form stores a pointer to a copy in chain memory, the narrow form the word itself,
      // so readers of nullcheck_exit must know which form was used.
      b->nullcheck_exit = reinterpret_cast<uint64_t>(v);
    } else {
      b->nullcheck_exit = r[id].out;
    }
    w.bb = b;
    w.id = id;
    w.st.block = int32_t(id);
    // The in-set is updated in place as the walk moves down the block, so it no longer describes
    // the entry once the block is done.
    w.cur = w.S.at(r[id].in);
    for (w.index = 0; w.index < b->n_cattr && !w.stopped; w.index++) final_attr(w);
  }
  return 0;
}

}  // namespace

uint64_t NullCheck_Init_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p) {
  return init_step(mi, df, r, nbb, p, false);
}
uint64_t NullCheck_Init_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                   DataFlowProblemT *p) {
  return init_step(mi, df, r, nbb, p, true);
}
uint64_t NullCheck_Final_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p) {
  return final_step(mi, df, r, nbb, p, false);
}
uint64_t NullCheck_Final_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    DataFlowProblemT *p) {
  return final_step(mi, df, r, nbb, p, true);
}

// Answers whether the first step noted a local, in set 0 as an array index or in set 1 as an
// array. A set that was not allocated answers false. The slot is not range-checked, so it must be
// a local of the method the sets were built for.
bool nullcheck_set_has(const dfinfo *df, int which, uint32_t slot) {
  const auto *set = static_cast<const uint64_t *>(df->nullcheck_sets[which]);
  return set && (set[slot / 64] >> (slot % 64)) & 1;
}

// Sets up a forward problem with one bit per local, meaning known to be non-null, and runs it
// through initialisation, iteration and the final marking. It answers 0 when the pass ran or was
// switched off, and 1 when it could not be carried out.
int dataflow_nullcheck(minfo *mi, dfinfo *df) {
  // 1.
  if (bc_env_disabled(&bc_env_nullcheck) || !(df->flags & BCDF_NULLCHECK_ON)) {
    mi->flags |= MI_BCOPT_NULLCHECK;
    return 0;
  }
  // 2.-3. Up to 64 block records in this frame, more from the scratch pool.
  const uint32_t n = mi->n_bb;
  DataFlowBBT frame[64];
  DataFlowBBT *r = frame;
  // A method of 65 blocks or more takes its records from the pool and is turned down first if the
  // estimated work exceeds the limit. Neither of these exits has to call bc_pass_end, as the pass
  // has not begun.
  if (n > 64) {
    if (bc_bound_nullcheck(n) > BC_WORK_LIMIT) return 1;
    r = static_cast<DataFlowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(n) * sizeof(DataFlowBBT)));
    if (!r) return 1;
  }
  // Zeroed records give empty sets and blocks not yet initialised, which the first step builds on.
  memset(static_cast<void *>(r), 0, uint64_t(n) * sizeof(DataFlowBBT));
  // 4.
  bc_pass_begin(df);
  // 5.
  DataFlowProblemT p{};
  // Both sets of callbacks are filled in: the _B functions work on single words and the _V
  // functions on vectors.
  p.width = mi->nlocals;
  p.Init_B = NullCheck_Init_DataFlow_B;
  p.Iter_B = DFS_Iter_DataFlow_B;
  p.Visit_B = Fwd_Visit_DataFlow_B;
  p.Final_B = NullCheck_Final_DataFlow_B;
  p.Init_V = NullCheck_Init_DataFlow_V;
  p.Iter_V = DFS_Iter_DataFlow_V;
  p.Visit_V = Fwd_Visit_DataFlow_V;
  p.Final_V = NullCheck_Final_DataFlow_V;
  if (!Alloc_DataFlow(mi, df, r, n, &p)) {
    mi->flags |= MI_BCOPT_NULLCHECK;
    bc_pass_end(df);
    return 1;
  }
  // 6.
  if (Init_DataFlow(mi, df, r, n, &p) != 0) {
    mi->flags |= MI_BCOPT_NULLCHECK;
    bc_pass_end(df);
    return 1;
  }
  // With three blocks or fewer the iteration is left out and the final step follows the
  // initialisation directly.
  if (n > 3) Iter_DataFlow(mi, df, r, n, &p);
  Final_DataFlow(mi, df, r, n, &p);
  Free_DataFlow(mi, df, r, n, &p);
  // 7.
  bc_pass_end(df);
  return 0;
}
