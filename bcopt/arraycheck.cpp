// Array bound-check elimination on the bytecode-level form (see bcopt/arraycheck.h).
#include "bcopt/arraycheck.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/typeflow.h"
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "op_codes.h"
#include "opcodes.h"

namespace {

using Item = ArraycheckStackItemT;
// The kind decides what an item's source holds: the slot for kLocal (with a byte offset beside
// it), the value for kConst, the length for kNewArray. A kPlain item says nothing about its value
// and carries -1.
constexpr uint32_t kPlain = 1, kLocal = 2, kConst = 3, kNewArray = 4;

// Needs a in 0 to 63, as a shift by any other amount is undefined. Array id 0 is the top bit and
// id 63 the lowest.
uint64_t abit(int32_t a) { return uint64_t(1) << (63 - a); }
bool has_bit(uint64_t set, int32_t a) { return (set & abit(a)) != 0; }

bool is_element_load(unsigned op) {
  return op == OPC_IALOAD || op == OPC_LALOAD || op == OPC_FALOAD || op == OPC_DALOAD || op == OPC_AALOAD;
}
bool is_element_store(unsigned op) {
  return op == OPC_IASTORE || op == OPC_LASTORE || op == OPC_FASTORE || op == OPC_DASTORE ||
         op == OPC_AASTORE;
}
// Long and double elements take two stack slots, so a store of one has to drop a pair before the
// index is on top.
bool wide_element(unsigned op) {
  return op == OPC_LALOAD || op == OPC_DALOAD || op == OPC_LASTORE || op == OPC_DASTORE;
}

// Whether a block gets tables: not the first, not the last, not a pad block.
bool has_tables(const minfo *mi, uint32_t b) {
  // The block count in dataflow_arraycheck, the carving in alloc and the sweeps of the iteration
  // all use this one test. They must agree, or a block could be swept without tables. Adding to b
  // instead of subtracting from n_bb avoids unsigned wrap-around.
  return b > 0 && b + 1 < mi->n_bb && !(mi->bbattr[b]->flags & BB_DELETED);
}

// The second flag overrides the first. For a block where this holds, the iteration still computes
// exit facts but leaves its successors' entry states as they are.
bool passes_nothing(const bbattr *b) {
  return (b->flags2 & DF_BB2_PASS_NOTHING) && !(b->flags2 & DF_BB2_PASS_ANYWAY);
}

// One byte per pair, rounded up to a multiple of 8 so that the 8-byte aligned data carved behind
// it stays aligned: 3 index ids and 2 array ids need 6 bytes and get 8.
uint32_t m_bytes(const ArraycheckMapsT *m) { return (uint32_t(m->nIdx) * uint32_t(m->nArr) + 7) & ~7u; }

// The word array is null when the method has no index ids, which reads as no offsets used.
bool offset_used(const ArraycheckMapsT *m, int32_t i) {
  return m->offset_used && ((m->offset_used[i / 64] >> (i % 64)) & 1);
}

// ---------------------------------------------------------------------------------------------
// The walk, shared by the first and the last step.

enum class Step { kFirst, kDirectOnly, kLast };

// State of one pass over the blocks. The stack, the records and the maps belong to the caller and
// are changed in place; the step chooses whether events are collected as block facts (kFirst),
// update the entry facts as they run (kLast), or touch no tables (kDirectOnly).
struct Walk {
  minfo *mi;
  ArraycheckBBT *recs;
  ArraycheckStackT &st;
  ArraycheckMapsT *maps;
  Step step;
  bbattr *bb = nullptr;
  uint32_t id = 0;
  // Pushed along with each stack item, together with the block in the stack state, so that
  // index_annotation can find the record that produced an index.
  uint32_t index = 0;
  ArraycheckBBT *cur = nullptr;
  bool found = false;   // first step: a candidate access
  bool marked = false;  // last step: a mark set

  // A slot outside the method's locals gets -1, the same answer as a local that was not collected,
  // so callers need a single test.
  int32_t index_id(int32_t slot) const {
    return slot >= 0 && uint32_t(slot) < mi->nlocals ? maps->index_map[slot] : -1;
  }
  int32_t array_id(int32_t slot) const {
    return slot >= 0 && uint32_t(slot) < mi->nlocals ? maps->array_map[slot] : -1;
  }
  uint32_t pair(int32_t i, int32_t a) const { return uint32_t(i) * uint32_t(maps->nArr) + uint32_t(a); }
  // Guards every use of the fact tables. Blocks without tables have a zeroed record, hence a null
  // idx, and kDirectOnly must stay out because its array ids can exceed 63, which abit cannot
  // represent.
  bool tables() const { return cur && cur->idx && step != Step::kDirectOnly; }

  cattr *attr() const { return bb->cattr[index]; }
  // Copies the item out, since the popped entry may be overwritten by the next push. On false,
  // *out keeps what the caller put there.
  bool pop1(Item *out) {
    Item *it = bcstack::PopSingle(st);
    if (it) *out = *it;
    return it != nullptr;
  }
  void pop2() { bcstack::PopDouble(st); }
  void plain() { bcstack::PushSingle(st, index, kPlain, -1); }
  void plain2() { bcstack::PushDouble(st, index, kPlain, -1); }
  void local(int32_t slot, int32_t offset) { bcstack::PushSingleWithOffset(st, index, kLocal, slot, offset); }
  void constant(int32_t v) { bcstack::PushSingle(st, index, kConst, v); }
  void mark() {
    attr()->word0 |= TM_ARRAY_INDEX_TESTED;
    marked = true;
  }
};

// A store into an index local (OPC_ISTORE after its pop, OPC_IINC, OPC_STLD).
void index_store(Walk &w, int32_t slot) {
  // A slot can have both an index id and an array id; this part drops the pair facts of the index
  // side only, and the array side is handled by array_kill.
  const int32_t i = w.index_id(slot);
  if (i >= 0 && w.tables()) {
    ArraycheckIdxT &x = w.cur->idx[i];
    if (w.step == Step::kFirst) {
      // An access earlier in the block says nothing about the new value, so its gen bits go.
      // Accesses after this point set gen again, while kill stays set and blocks whatever comes
      // from the block entry.
      x.gen = 0;
      x.kill = ~uint64_t(0);
    } else {
      x.in = 0;
    }
  }
  // Needed even when the slot has no index id: an item pushed before the store and naming this
  // slot stands for the old value, and would otherwise be taken for the new one at a later access.
  bcstack::FlushStackLVAR(w.st, slot);
}

// A store into an array local: every pair of it and its array fact go. `v` is the stored value
// (null: none popped, as for OPC_STLD).
void array_kill(Walk &w, int32_t a) {
  // With a negative id or no tables there is no fact to drop.
  if (a < 0 || !w.tables()) return;
  for (int32_t i = 0; i < w.maps->nIdx; i++) {
    ArraycheckIdxT &x = w.cur->idx[i];
    if (w.step == Step::kFirst) {
      x.gen &= ~abit(a);
      x.kill |= abit(a);
    } else {
      x.in &= ~abit(a);
    }
  }
  ArraycheckArrT &r = w.cur->arr[a];
  if (w.step == Step::kFirst) {
    // need is reset as well as killed being set: need then describes checks made since the last
    // assignment, and killed cuts off what the entry knew about the old array.
    r.need = -1;
    r.killed = 1;
  } else {
    r.in = -1;
  }
}

void array_store(Walk &w, int32_t slot) {
  const int32_t a = w.array_id(slot);
  // The kill has to come before the new length is recorded, because it resets the same field to
  // -1.
  array_kill(w, a);
  Item v{};
  if (w.pop1(&v) && v.kind == kNewArray && a >= 0 && w.tables()) {
    ArraycheckArrT &r = w.cur->arr[a];
    int32_t &n = w.step == Step::kFirst ? r.need : r.in;
    // A new array of length 10 makes 9 the largest index known inside it. Length 0 gives -1, which
    // is no fact, and the maximum keeps a negative constant from going below that.
    n = std::max(n, v.source - 1);
  }
  bcstack::FlushStackLVAR(w.st, slot);
}

// The range annotation of the record that pushed the index, if any.
bool index_annotation(const Walk &w, const Item &idx, int32_t *lo, int32_t *hi) {
  // The item's origin is checked before it is used to index the block and record tables; an item
  // without a valid origin simply has no annotation.
  if (idx.block < 0 || uint32_t(idx.block) >= w.mi->n_bb) return false;
  const bbattr *pb = w.mi->bbattr[idx.block];
  if (idx.index >= pb->n_cattr) return false;
  const cattr *p = pb->cattr[idx.index];
  const unsigned op = cattr_opcode(p);
  // The two halves read below hold a range only when the flag is set on one of these two opcodes;
  // other records are not read this way.
  if ((op != OPC_ILOAD && op != OPC_IOP2) || !(p->word0 & TF_RANGE_ANNOTATED)) return false;
  *lo = int32_t(p->target >> 32);
  *hi = int32_t(p->ref >> 32);
  return true;
}

// Collects what the block itself proves, without looking at the entry state. It marks just one
// case by itself, a constant index into a constant-length array still on the stack: with length 4,
// index 3 is marked and index 4 is not.
void access_first(Walk &w, const Item &arr, const Item &idx) {
  if (arr.kind == kNewArray) {
    if (idx.kind == kConst && idx.source >= 0 && idx.source < arr.source) w.mark();
    return;
  }
  const int32_t a = arr.kind == kLocal ? w.array_id(arr.source) : -1;
  if (a < 0) return;
  const int32_t i = idx.kind == kLocal ? w.index_id(idx.source) : -1;
  // Set before the table test, so that candidates in blocks without tables, or in the kDirectOnly
  // walk, still count.
  if (i >= 0 || idx.kind == kConst) w.found = true;
  if (!w.tables()) return;
  ArraycheckArrT &r = w.cur->arr[a];
  if (i >= 0) {
    const int32_t c = idx.offset;
    // Lets the iteration skip the interval bytes of index ids that are used with offset 0 alone.
    if (c != 0) w.maps->offset_used[i / 64] |= uint64_t(1) << (i % 64);
    ArraycheckIdxT &x = w.cur->idx[i];
    const uint32_t p = w.pair(i, a);
    // The pair was already checked since the last change of either local, so the interval widens
    // to take in c.
    if (has_bit(x.gen, a)) {
      w.cur->block_lo[p] = int8_t(std::min<int32_t>(w.cur->block_lo[p], c));
      w.cur->block_hi[p] = int8_t(std::max<int32_t>(w.cur->block_hi[p], c));
      // Offsets lo and hi both checked mean i + lo >= 0 and i + hi < length, so length > hi - lo.
      // After a[i - 1] and a[i + 2] the width is 2 - (-1) = 3, and indices 0 to 3 are inside
      // whatever i is.
      r.need = std::max(r.need, int32_t(w.cur->block_hi[p]) - int32_t(w.cur->block_lo[p]));
    } else {
      x.gen |= abit(a);
      w.cur->block_lo[p] = w.cur->block_hi[p] = int8_t(c);
      // One access that got past its check proves the array is not empty, so index 0 is inside.
      r.need = std::max(r.need, 0);
    }
    int32_t lo, hi;
    // These counters decide which parts the iteration runs. A usable range annotation counts as a
    // constant use because access_last compares it with the array fact.
    if (index_annotation(w, idx, &lo, &hi) && lo >= 0 && hi < INT_MAX) w.maps->const_uses++;
    w.maps->pair_uses++;
    w.found = true;
  } else if (idx.kind == kConst) {
    // Getting past a[k] proves 0 to k. A negative k leaves need alone, since need is never below
    // -1.
    r.need = std::max(r.need, idx.source);
    w.maps->const_uses++;
    w.found = true;
  } else {
    r.need = std::max(r.need, 0);
  }
}

// Uses the in fields and the entry intervals as a running state: they start as the facts at block
// entry and are updated access by access, so each access sees what holds just before it. New
// arrays on the stack were dealt with in the first step.
void access_last(Walk &w, const Item &arr, const Item &idx) {
  const int32_t a = arr.kind == kLocal ? w.array_id(arr.source) : -1;
  if (a < 0 || !w.tables()) return;
  ArraycheckArrT &r = w.cur->arr[a];
  const int32_t i = idx.kind == kLocal ? w.index_id(idx.source) : -1;
  if (i >= 0) {
    const int32_t c = idx.offset;
    ArraycheckIdxT &x = w.cur->idx[i];
    const uint32_t p = w.pair(i, a);
    int8_t &lo = w.cur->entry_lo[p], &hi = w.cur->entry_hi[p];
    // Both ends are needed: with interval [-1, 2], offset 1 is covered and marked, while offset 3
    // is not and its check stays.
    if (has_bit(x.in, a) && lo <= c && c <= hi) {
      w.mark();
      return;
    }
    // What was known before this access: the access is checked, and only what follows learns
    // from it.
    const int32_t known = r.in;
    if (has_bit(x.in, a)) {
      lo = int8_t(std::min<int32_t>(lo, c));
      hi = int8_t(std::max<int32_t>(hi, c));
      // The same width rule as in access_first, now on the interval that includes the entry facts.
      r.in = std::max(r.in, int32_t(hi) - int32_t(lo));
    } else {
      x.in |= abit(a);
      lo = hi = int8_t(c);
      r.in = std::max(r.in, 0);
    }
    int32_t rlo, rhi;
    if (w.maps->const_uses > 0 && index_annotation(w, idx, &rlo, &rhi) && rlo >= 0 && rhi >= 0) {
      // The comparison uses the fact from before this access, since the access cannot vouch for
      // itself. With known 9, range [2, 7] is marked. Range [2, 20] keeps its check, and once past
      // it the index was at least 2, so 0 to 2 are inside.
      if (rhi <= known) w.mark();
      else r.in = std::max(r.in, rlo);
    }
  } else if (idx.kind == kConst) {
    const int32_t k = idx.source;
    // With 4 known, a[6] keeps its check and raises the fact to 6, after which a[3] is marked. For
    // a negative k the first test is false, as the fact is at least -1, and the second refuses the
    // mark.
    if (r.in < k) r.in = k;
    else if (k >= 0) w.mark();
  } else {
    r.in = std::max(r.in, 0);
  }
}

void access(Walk &w, unsigned op) {
  // The stored value lies on top of the index and the array, so it goes first.
  if (is_element_store(op)) wide_element(op) ? w.pop2() : (void)bcstack::PopSingle(w.st);
  Item idx{}, arr{};
  // The order matters: the index is above the array reference. Both pops happen even if the first
  // finds nothing.
  const bool has_idx = w.pop1(&idx), has_arr = w.pop1(&arr);
  if (has_idx && has_arr) {
    if (w.step == Step::kLast) access_last(w, arr, idx);
    else access_first(w, arr, idx);
  }
  if (op == OPC_LALOAD || op == OPC_DALOAD) w.plain2();
  else if (is_element_load(op)) w.plain();
}

// A subroutine call is refused although its opcode may lie in the accepted range, because that
// test comes first.
bool handled(unsigned op) {
  if (op == OPC_JSR) return false;
  if (op <= OPC_LDCTABLE) return true;
  switch (op) {
    case OPC_CHA_PATCH: case OPC_SYNCENTER: case OPC_SYNCEXIT: case OPC_ICMOVE_A: case OPC_ACMOVE_A:
    case OPC_ACMOVE_I: case OPC_ICMOVE_I: case OPC_LCMOVE_I: case OPC_FCMOVE_I: case OPC_DCMOVE_I:
      return true;
    default:
      return false;
  }
}

// Applies one record's effect to the abstract stack and the facts. Stack depth has to be tracked
// exactly even for operations of no interest, or a later access would pair the wrong index with
// the wrong array.
void simulate(Walk &w) {
  cattr *c = w.attr();
  const unsigned op = cattr_opcode(c);
  ArraycheckStackT &st = w.st;
  Item v{}, u{};
  if (!handled(op)) {
    // Not expected at the bytecode level: nothing on the stack is trusted any more.
    fprintf(stderr, "%d\n", int(op));
    bcstack::Reset(st);
    return;
  }
  if (is_element_load(op) || is_element_store(op)) {
    access(w, op);
    return;
  }
  // A call pops its argument slots but kills no facts: a callee cannot assign this method's
  // locals, and the length of a Java array never changes. Field and static stores below kill
  // nothing for the same reason.
  if (op >= OPC_IINVOKE && op <= OPC_ANYINVOKE) {
    bcstack::PopN(st, c->subop_h1 & 0xff);
    if (op == OPC_IINVOKE || op == OPC_FINVOKE || op == OPC_AINVOKE) w.plain();
    else if (op == OPC_LINVOKE || op == OPC_DINVOKE) w.plain2();
    return;
  }
  switch (op) {
    case OPC_OTHERS:
      if (cattr_kind(c) == OTHERS_RETURN || cattr_kind(c) == OTHERS_RET) bcstack::Reset(st);
      return;
    case OPC_ILOAD: case OPC_ALOAD:
      w.local(int32_t(c->subop_h0), 0);
      return;
    case OPC_ICONST: case OPC_ACONST:
      w.constant(int32_t(uint32_t(c->constant)));
      return;
    case OPC_ISTORE:
      bcstack::PopSingle(st);
      index_store(w, int32_t(c->subop_h0));
      return;
    case OPC_IINC:
      index_store(w, int32_t(c->subop_h0));
      return;
    case OPC_STLD:
      // A store that keeps its value on the stack: into an index local or an array local.
      index_store(w, int32_t(c->subop_h0));
      array_kill(w, w.array_id(int32_t(c->subop_h0)));
      return;
    case OPC_ASTORE:
      array_store(w, int32_t(c->subop_h0));
      return;
    case OPC_IOP2: {
      // The right operand is on top, so u is the second operand and v the first.
      const bool has_b = w.pop1(&u), has_a = w.pop1(&v);
      const unsigned sub = c->subop_h0;
      // The offsets add up; a sum the item's byte cannot hold gives a plain item.
      if (has_a && has_b && v.kind == kLocal && u.kind == kConst && (sub == OPB_ADD || sub == OPB_SUB)) {
        // Computed in 64 bits because the constant may be any int, and negating or adding it could
        // overflow 32. For i - 1 the result is local i with offset -1; i + 200 does not fit and
        // becomes plain.
        const int64_t off = sub == OPB_ADD ? int64_t(v.offset) + u.source : int64_t(v.offset) - u.source;
        if (off >= -128 && off <= 127) w.local(v.source, int32_t(off));
        else w.plain();
      } else if (has_a && has_b && v.kind == kConst && u.kind == kLocal && sub == OPB_ADD) {
        const int64_t off = int64_t(u.offset) + v.source;
        if (off >= -128 && off <= 127) w.local(u.source, int32_t(off));
        else w.plain();
      } else {
        w.plain();
      }
      return;
    }
    case OPC_IOP1: case OPC_FOP1: case OPC_CHECKCAST: case OPC_INSTANCEOF: case OPC_IGETFIELD:
    case OPC_FGETFIELD: case OPC_AGETFIELD: case OPC_ARRAYLENGTH: case OPC_I2F: case OPC_F2I:
    case OPC_LDCTABLE:
      // The result is plain even where the value is unchanged, as for a checked cast: an array
      // that passed through one no longer counts as coming straight from its local.
      bcstack::PopSingle(st);
      w.plain();
      return;
    case OPC_LGETFIELD: case OPC_DGETFIELD: case OPC_I2L: case OPC_I2D: case OPC_F2L: case OPC_F2D:
      bcstack::PopSingle(st);
      w.plain2();
      return;
    case OPC_ICMP1: case OPC_LOP15: case OPC_FSTORE: case OPC_ACMP1: case OPC_SWITCH: case OPC_MONITOR:
    case OPC_IPUTSTATIC: case OPC_FPUTSTATIC: case OPC_APUTSTATIC: case OPC_POP: case OPC_ESTORE:
    case OPC_EASTORE:
      bcstack::PopSingle(st);
      return;
    case OPC_ICMP2: case OPC_ACMP2: case OPC_IPUTFIELD: case OPC_FPUTFIELD: case OPC_APUTFIELD:
      bcstack::PopSingle(st);
      bcstack::PopSingle(st);
      return;
    case OPC_LPUTFIELD: case OPC_DPUTFIELD:
      w.pop2();
      bcstack::PopSingle(st);
      return;
    case OPC_LLOAD: case OPC_LCONST: case OPC_DLOAD: case OPC_DCONST: case OPC_LGETSTATIC:
    case OPC_DGETSTATIC:
      w.plain2();
      return;
    case OPC_LSTORE: case OPC_LOP2: case OPC_DSTORE: case OPC_DOP2: case OPC_LPUTSTATIC:
    case OPC_DPUTSTATIC: case OPC_POP2:
      // For the binary operations this is the net effect: two operands of two slots each become
      // one result, and the item left below stands for it.
      w.pop2();
      return;
    case OPC_LOP1: case OPC_DOP1: case OPC_L2D: case OPC_D2L: case OPC_GOTO: case OPC_CHA_PATCH:
    case OPC_SYNCENTER: case OPC_SYNCEXIT:
      return;
    case OPC_LCMP2: case OPC_DCMP2:
      w.pop2();
      w.pop2();
      w.plain();
      return;
    case OPC_L2I: case OPC_L2F: case OPC_D2I: case OPC_D2F:
      w.pop2();
      w.plain();
      return;
    case OPC_FLOAD: case OPC_FCONST: case OPC_NEW: case OPC_IGETSTATIC: case OPC_FGETSTATIC:
    case OPC_AGETSTATIC: case OPC_SCONST: case OPC_ELOAD: case OPC_EALOAD:
      w.plain();
      return;
    case OPC_FOP2: case OPC_FCMP2: case OPC_EADDR:
      bcstack::PopSingle(st);
      bcstack::PopSingle(st);
      w.plain();
      return;
    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
    case OPC_ATHROW:
      // Control does not go on to the next record, so nothing on the stack is needed any more.
      bcstack::Reset(st);
      return;
    case OPC_NEWARRAY: case OPC_ANEWARRAY:
      // The length is popped in either case. A constant one is kept in the new item, where
      // access_first and array_store read it.
      if (w.pop1(&v) && v.kind == kConst) bcstack::PushSingle(st, w.index, kNewArray, v.source);
      else w.plain();
      return;
    case OPC_MULTIANEWARRAY:
      bcstack::PopN(st, int16_t(c->subop_h1));
      w.plain();
      return;
    case OPC_DUP: bcstack::Dup(st); return;
    case OPC_DUP2: bcstack::Dup2(st); return;
    case OPC_DUPX1: bcstack::Dupx1(st); return;
    case OPC_DUP2X1: bcstack::Dup2x1(st); return;
    case OPC_DUPX2: bcstack::Dupx2(st); return;
    case OPC_DUP2X2: bcstack::Dup2x2(st); return;
    case OPC_SWAP: bcstack::Swap(st); return;
    case OPC_POPN:
      bcstack::PopN(st, c->subop_h0);
      return;
    case OPC_ICMOVE_A: case OPC_ACMOVE_A: case OPC_ACMOVE_I: case OPC_ICMOVE_I: case OPC_FCMOVE_I:
      for (int k = 0; k < 4; k++) bcstack::PopSingle(st);
      w.plain();
      return;
    case OPC_LCMOVE_I: case OPC_DCMOVE_I:
      w.pop2(), w.pop2();
      bcstack::PopSingle(st), bcstack::PopSingle(st);
      w.plain();
      return;
    default:
      bcstack::Reset(st);
      return;
  }
}

// Visits blocks in the order of mi->dfs. The stack description survives from one block to the next
// only when bc_carries_stack allows it, judged from the block walked just before; otherwise it
// starts empty.
void walk(Walk &w) {
  minfo *mi = w.mi;
  bcstack::Reset(w.st);
  uint64_t prev = 0;
  for (uint32_t k = 0; k < mi->n_dfs; k++) {
    const uint32_t id = mi->dfs[k];
    if (id >= mi->n_bb) continue;
    bbattr *bb = mi->bbattr[id];
    if (!bc_walked(bb)) continue;
    if (!bc_carries_stack(mi, prev, bb)) bcstack::Reset(w.st);
    prev = id;
    w.st.block = int32_t(id);
    w.bb = bb;
    w.id = id;
    w.cur = &w.recs[id];
    for (w.index = 0; w.index < bb->n_cattr; w.index++) {
      // An element load just behind an increment goes in front of it, outside try regions: the
      // index it uses was pushed before the increment, and a load that throws leaves no handler
      // of this method to see the increment undone.
      cattr **t = bb->cattr;
      // After a swap the increment sits at the next position and is tested again there, so it
      // moves behind a whole run of loads, as in a[b[i++]] with its two. The last walk therefore
      // meets the order the first one left.
      if (cattr_opcode(t[w.index]) == OPC_IINC && w.index + 1 < bb->n_cattr &&
          is_element_load(cattr_opcode(t[w.index + 1])) && !(bb->flags & BB_IN_TRY))
        std::swap(t[w.index], t[w.index + 1]);
      simulate(w);
    }
  }
}

// Has to match the carving in alloc exactly. The 7 stands for six interval tables plus the
// reserved one. With 3 index ids and 2 array ids a block takes 96 + 32 + 56 = 184 bytes.
uint64_t table_bytes(const ArraycheckMapsT *m, uint32_t count, bool multi) {
  const uint64_t M = m_bytes(m);
  uint64_t per = 32 * uint64_t(m->nIdx) + 16 * uint64_t(m->nArr) + 7 * M;
  if (multi) per += 4 * ((uint64_t(m->nArr) + 63) / 64) * 8 * uint64_t(m->nIdx);
  return per * count;
}

int alloc(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps, uint32_t count, bool multi) {
  const uint64_t bytes = table_bytes(maps, count, multi);
  if (bytes > BC_WORK_LIMIT) return 0;
  uint8_t *p = bytes ? static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_pass, bytes)) : nullptr;
  if (bytes && !p) return 0;
  const uint32_t M = m_bytes(maps);
  const uint64_t W = ((uint64_t(maps->nArr) + 63) / 64) * 8;
  uint8_t *end = p + bytes;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    ArraycheckBBT &r = recs[b];
    // Clears the record before the test below, so that blocks without tables have null pointers
    // for Walk::tables and the iteration to recognise.
    memset(&r, 0, sizeof r);
    if (!has_tables(mi, b)) continue;
    if (p + table_bytes(maps, 1, multi) > end) return 0;  // cannot happen: count covers them
    r.idx = reinterpret_cast<ArraycheckIdxT *>(p);
    memset(p, 0, 32 * uint64_t(maps->nIdx));
    p += 32 * uint64_t(maps->nIdx);
    int8_t **bytes_of[6] = {&r.block_lo, &r.block_hi, &r.entry_lo, &r.entry_hi, &r.exit_lo, &r.exit_hi};
    for (int8_t **q : bytes_of) {
      *q = reinterpret_cast<int8_t *>(p);
      memset(p, 0, M);
      p += M;
    }
    r.reserved = p;
    memset(p, 0, M);
    p += M;
    r.arr = reinterpret_cast<ArraycheckArrT *>(p);
    // -1 means no index known. Zero would claim that the array has at least one element.
    for (int32_t a = 0; a < maps->nArr; a++) r.arr[a] = ArraycheckArrT{-1, -1, -1, 0};
    p += 16 * uint64_t(maps->nArr);
    if (multi) {
      // Four set pointers per index entry, each to W bytes (gen and kill zeroed).
      for (int32_t i = 0; i < maps->nIdx; i++) {
        // Reuses the 32-byte entry as four 8-byte pointers. With 70 array ids each set takes two
        // words, 16 bytes, so an index id adds 64 bytes.
        uint64_t **sets = reinterpret_cast<uint64_t **>(&r.idx[i]);
        for (int k = 0; k < 4; k++) {
          sets[k] = reinterpret_cast<uint64_t *>(p);
          memset(p, 0, W);
          p += W;
        }
      }
    }
  }
  return 1;
}

}  // namespace

int Arraycheck_Alloc_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps, uint32_t count) {
  return alloc(mi, recs, maps, count, false);
}

int Arraycheck_Alloc_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps, uint32_t count) {
  return alloc(mi, recs, maps, count, true);
}

int Arraycheck_Init_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps) {
  Walk w{mi, recs, *st, maps, Step::kFirst};
  walk(w);
  return w.found ? 1 : 0;
}

int Arraycheck_Init_Dataflow_V(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps) {
  Walk w{mi, recs, *st, maps, Step::kDirectOnly};
  walk(w);
  // A candidate: an access with an array local and an index local or a constant.
  return w.found ? 1 : 0;
}

void Arraycheck_Iter_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckMapsT *maps) {
  const int32_t nIdx = maps->nIdx, nArr = maps->nArr;
  const bool pairs = maps->pair_uses > 0, arrays = maps->const_uses > 0;
  // Blocks that some edge reaches (block 0's other entries and blocks no edge names start with
  // nothing known, as a part that is not iterated does).
  std::vector<uint8_t> reached(mi->n_bb, 0);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (bb->flags & BB_DELETED) continue;
    for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++)
      if (bb->succ[k] >= 0 && uint32_t(bb->succ[k]) < mi->n_bb) reached[bb->succ[k]] = 1;
  }
  const bbattr *entry = mi->bbattr[0];
  for (uint32_t k = 0; k < entry->n_succ; k++) {
    // Both signs are accepted as block numbers here, whereas the loop above skips negative
    // successors.
    const int32_t e = entry->succ[k] < 0 ? -entry->succ[k] : entry->succ[k];
    // Written after the loop above so that it replaces a 1: an entry that a back edge also reaches
    // must still start with nothing known.
    if (e > 0 && uint32_t(e) < mi->n_bb) reached[e] = 2;  // an entry: nothing known
  }
  // 1. Entry states.
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    ArraycheckBBT &r = recs[b];
    if (!r.idx && !r.arr) continue;
    const bool all = reached[b] == 1;
    // Starts from everything known and lets the sweeps take facts away. Starting from nothing
    // would lose facts that hold around a loop, because the back edge would report none on the
    // first sweep.
    for (int32_t i = 0; i < nIdx; i++) r.idx[i].in = pairs && all ? ~uint64_t(0) : 0;
    for (uint32_t p = 0; p < uint32_t(nIdx) * uint32_t(nArr); p++) {
      r.entry_lo[p] = pairs && all ? -128 : 0;
      r.entry_hi[p] = pairs && all ? 127 : 0;
    }
    for (int32_t a = 0; a < nArr; a++) r.arr[a].in = arrays && all ? INT_MAX : -1;
  }
  // The entry states above are written even in this case, because the last step reads them.
  if (!pairs && !arrays) return;
  // 2. Sweeps until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (uint32_t k = 0; k < mi->n_dfs; k++) {
      const uint32_t b = mi->dfs[k];
      if (b >= mi->n_bb || !has_tables(mi, b)) continue;
      ArraycheckBBT &r = recs[b];
      const bbattr *bb = mi->bbattr[b];
      const bool pass = !passes_nothing(bb);
      const uint32_t nsucc = bb_n_succ(mi, bb);
      if (pairs) {
        for (int32_t i = 0; i < nIdx; i++) {
          ArraycheckIdxT &x = r.idx[i];
          // Without non-zero offsets the interval bytes need no propagation: each access has
          // offset 0, which the starting interval [-128, 127] contains, and the bit alone decides.
          const bool offsets = offset_used(maps, i);
          uint64_t out;
          if (x.gen == 0 && x.kill == 0) {
            out = x.in;
            if (offsets && out)
              for (int32_t a = 0; a < nArr; a++) {
                if (!has_bit(out, a)) continue;
                const uint32_t p = i * nArr + a;
                if (r.exit_lo[p] != r.entry_lo[p] || r.exit_hi[p] != r.entry_hi[p]) changed = true;
                r.exit_lo[p] = r.entry_lo[p];
                r.exit_hi[p] = r.entry_hi[p];
              }
          } else {
            // An array id can be in both kill and gen, when it was checked again after a store. It
            // is then in out through gen but not in kept, so its exit interval comes from the
            // block alone.
            const uint64_t kept = x.in & ~x.kill;
            out = kept | x.gen;
            if (offsets && out)
              for (int32_t a = 0; a < nArr; a++) {
                const uint32_t p = i * nArr + a;
                int8_t lo, hi;
                if (has_bit(x.gen, a) && has_bit(kept, a)) {
                  // Both facts hold at the exit, so the interval covers both: entry [0, 1] and
                  // block [2, 3] give [0, 3].
                  lo = std::min(r.block_lo[p], r.entry_lo[p]);
                  hi = std::max(r.block_hi[p], r.entry_hi[p]);
                } else if (has_bit(x.gen, a)) {
                  lo = r.block_lo[p], hi = r.block_hi[p];
                } else if (has_bit(kept, a)) {
                  lo = r.entry_lo[p], hi = r.entry_hi[p];
                } else {
                  continue;
                }
                if (r.exit_lo[p] != lo || r.exit_hi[p] != hi) changed = true;
                r.exit_lo[p] = lo;
                r.exit_hi[p] = hi;
              }
          }
          if (out != x.out) changed = true;
          x.out = out;
          if (!pass) continue;
          for (uint32_t s = 0; s < nsucc; s++) {
            const int32_t to = bb->succ[s];
            if (to < 0 || !has_tables(mi, uint32_t(to))) continue;
            ArraycheckBBT &t = recs[to];
            const uint64_t in = t.idx[i].in & out;
            if (in != t.idx[i].in) changed = true;
            t.idx[i].in = in;
            if (!offsets || !in) continue;
            for (int32_t a = 0; a < nArr; a++) {
              if (!has_bit(in, a)) continue;
              const uint32_t p = i * nArr + a;
              // At a join the lower and upper ends are weakened separately. Edges with [0, 2] and
              // [1, 3] leave [1, 2]; edges with [0, 0] and [1, 1] leave lo 1 above hi 0, an empty
              // interval that covers no offset.
              const int8_t lo = std::max(t.entry_lo[p], r.exit_lo[p]), hi = std::min(t.entry_hi[p], r.exit_hi[p]);
              if (lo != t.entry_lo[p] || hi != t.entry_hi[p]) changed = true;
              t.entry_lo[p] = lo;
              t.entry_hi[p] = hi;
            }
          }
        }
      }
      if (arrays) {
        for (int32_t a = 0; a < nArr; a++) {
          ArraycheckArrT &x = r.arr[a];
          // An assignment cuts off the entry fact, and need already describes the array assigned
          // last. With 9 at the entry and a new array of length 4 stored, the exit has 3.
          const int32_t out = std::max(x.killed ? -1 : x.in, x.need);
          if (out != x.out) changed = true;
          x.out = out;
          if (!pass) continue;
          for (uint32_t s = 0; s < nsucc; s++) {
            const int32_t to = bb->succ[s];
            if (to < 0 || !has_tables(mi, uint32_t(to))) continue;
            ArraycheckArrT &t = recs[to].arr[a];
            // The entry keeps the smallest exit value over its edges, as only those indices are
            // inside on each path.
            if (out < t.in) {
              t.in = out;
              changed = true;
            }
          }
        }
      }
    }
  }
}

int Arraycheck_Final_Dataflow_B(minfo *mi, ArraycheckBBT *recs, ArraycheckStackT *st, ArraycheckMapsT *maps) {
  // Must follow the iteration, and once per set of tables: the walk overwrites the entry facts, so
  // a second one would start from the state at each block's end.
  Walk w{mi, recs, *st, maps, Step::kLast};
  walk(w);
  return w.marked ? 1 : 0;
}

void Arraycheck_Iter_Dataflow_V(minfo *, ArraycheckBBT *, ArraycheckMapsT *) {}
int Arraycheck_Final_Dataflow_V(minfo *, ArraycheckBBT *, ArraycheckStackT *, ArraycheckMapsT *) { return 0; }

void Arraycheck_Free_Dataflow_B(minfo *mi, ArraycheckBBT *recs) {
  for (uint32_t b = 1; b + 2 <= mi->n_bb; b++)
    if (recs[b].idx) {
      recs[b].idx = nullptr;
      return;
    }
}
void Arraycheck_Free_Dataflow_V(minfo *mi, ArraycheckBBT *recs) { Arraycheck_Free_Dataflow_B(mi, recs); }

void DumpDataflow_Init_B(minfo *, ArraycheckBBT *, ArraycheckMapsT *) {}
void DumpDataflow_Final_B(minfo *, ArraycheckBBT *, ArraycheckMapsT *) {}
void DumpDataflow_Init_V(minfo *, ArraycheckBBT *, ArraycheckMapsT *) {}
void DumpDataflow_Final_V(minfo *, ArraycheckBBT *, ArraycheckMapsT *) {}

int dataflow_arraycheck(minfo *mi, dfinfo *df) {
  // 1.
  if (bc_env_disabled(&bc_env_arraycheck)) return 0;
  // 2.
  if ((df->flags & (BCDF_ARRAYCHECK_WORK | BCDF_SETS_VALID)) != (BCDF_ARRAYCHECK_WORK | BCDF_SETS_VALID) ||
      mi->n_jsr != 0 || mi->maxstack < 1)
    return 0;
  // 3. The stack, the block records, the id maps.
  const int32_t cap = int32_t(mi->maxstack);
  ArraycheckStackItemT frame_items[64];
  ArraycheckStackItemT *items = frame_items;
  // Most stacks need no allocation with the array on the frame; items has to stay valid as long as
  // st, which both walks use.
  if (cap > 64) {
    items = static_cast<ArraycheckStackItemT *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(cap) * sizeof(ArraycheckStackItemT)));
    if (!items) return 1;
  }
  ArraycheckStackT st;
  bcstack::Init(st, mi, items, cap);
  auto *recs = static_cast<ArraycheckBBT *>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(mi->n_bb) * sizeof(ArraycheckBBT)));
  if (!recs) return 1;
  const uint32_t n = mi->nlocals;
  // Two maps of n 16-bit ids each, 4n bytes in all; the extra 4 keep the size non-zero for a
  // method without locals.
  auto *maps_mem = static_cast<int16_t *>(jit_wmem_alloc(0, mi->wmem_pass, 4 * uint64_t(n) + 4));
  if (!maps_mem) return 1;
  // Filling with 0xff makes each 16-bit id -1, meaning not collected.
  memset(maps_mem, 0xff, 4 * uint64_t(n) + 4);
  ArraycheckMapsT maps{maps_mem, maps_mem + n, 0, 0, 0, 0, nullptr};
  const auto *index_set = static_cast<const uint64_t *>(df->nullcheck_sets[0]);
  const auto *array_set = static_cast<const uint64_t *>(df->nullcheck_sets[1]);
  // Rounds the number of locals up to whole 64-bit words, with the mask also capping the result: 5
  // locals give 64 bits, 70 give 128.
  const uint32_t bits = (((n + 63) / 8) & 0x3ff8u) * 8;
  for (uint32_t s = 0; s < n && s < bits; s++) {
    // Ids are dense and follow slot order, which keeps the pair tables small. A slot present in
    // both sets gets an id in each map; once the 16-bit limit is reached further slots stay at -1.
    if (index_set && ((index_set[s / 64] >> (s % 64)) & 1) && maps.nIdx < INT16_MAX) maps.index_map[s] = maps.nIdx++;
    if (array_set && ((array_set[s / 64] >> (s % 64)) & 1) && maps.nArr < INT16_MAX) maps.array_map[s] = maps.nArr++;
  }
  const uint32_t words = (uint32_t(maps.nIdx) + 63) / 64;
  if (words) {
    maps.offset_used = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, words * 8));
    if (!maps.offset_used) return 1;
    memset(maps.offset_used, 0, words * 8);
  }
  // The tables go to every block but the first, the last and pad blocks.
  uint32_t count = 0;
  for (uint32_t b = 0; b < mi->n_bb; b++) count += has_tables(mi, b) ? 1 : 0;
  // 4. More than 64 array locals: the first step's direct marks only.
  if (maps.nArr > 64) {
    if (!Arraycheck_Alloc_Dataflow_V(mi, recs, &maps, count)) return 1;
    return Arraycheck_Init_Dataflow_V(mi, recs, &st, &maps) ? 0 : 1;
  }
  // 5.
  if (!Arraycheck_Alloc_Dataflow_B(mi, recs, &maps, count)) return 1;
  // Direct marks set by the first step stay on their records even when it found no candidate and
  // the pass stops here.
  if (!Arraycheck_Init_Dataflow_B(mi, recs, &st, &maps)) return 1;
  DumpDataflow_Init_B(mi, recs, &maps);
  Arraycheck_Iter_Dataflow_B(mi, recs, &maps);
  DumpDataflow_Final_B(mi, recs, &maps);
  Arraycheck_Final_Dataflow_B(mi, recs, &st, &maps);
  return 0;
}
