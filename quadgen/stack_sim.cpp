// Operand-stack simulation of one block: stack tops of every code attribute, the block's stack
// counts, facts about locals, base and index tracking for check elision, stack maps of
// invocations and throws, and the move pattern of every duplication.
#include <climits>
#include <initializer_list>
#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "quadgen/dup_tables.h"
#include "quadgen/regalloc.h"
#include "vmrecords.h"

namespace {

// Value types of pushes and pops.
enum vtype { V_I, V_L, V_F, V_D, V_A, V_NEWOBJ, V_NEWARRAY, V_NONE };

// Local-variable type bit of a value type.
uint32_t lv_type_bit(vtype t) {
  switch (t) {
    case V_I: return LV_INT;
    case V_L: return LV_LONG;
    case V_F: return LV_FLOAT;
    case V_D: return LV_DOUBLE;
    case V_A:
    case V_NEWOBJ:
    case V_NEWARRAY: return LV_REF;
    default: return 0;
  }
}

// Value of an element operation's kind code.
vtype element_type(unsigned code) {
  // A code outside the list gives V_NONE, which has no entries. EALOAD and EASTORE then leave the
  // stack counts alone, and STLD returns before it touches any local.
  switch (code) {
    case 5: case 8: case 9: case 10: case 12: return V_I;
    case 11: return V_L;
    case 6: return V_F;
    case 7: return V_D;
    case 2: return V_A;
    default: return V_NONE;
  }
}

// Results of the typed loads, stores, field and static accesses, by family offset (I L F D A).
constexpr vtype kFamily[5] = {V_I, V_L, V_F, V_D, V_A};

bool is_element_load(unsigned op) {
  // OPC_EADDR is in neither this test nor the store test, so track_base records base facts for it
  // but does not take part in pairing a load with a later store.
  return op == OPC_IALOAD || op == OPC_LALOAD || op == OPC_FALOAD || op == OPC_DALOAD || op == OPC_AALOAD;
}
bool is_element_store(unsigned op) {
  return op == OPC_IASTORE || op == OPC_LASTORE || op == OPC_FASTORE || op == OPC_DASTORE || op == OPC_AASTORE;
}
vtype element_value(unsigned op) {
  switch (op) {
    case OPC_IALOAD: case OPC_IASTORE: return V_I;
    case OPC_LALOAD: case OPC_LASTORE: return V_L;
    case OPC_FALOAD: case OPC_FASTORE: return V_F;
    case OPC_DALOAD: case OPC_DASTORE: return V_D;
    default: return V_A;
  }
}
// Entries and register positions are counted separately. A double has two entries but one
// floating-point position, while a long has two entries and two integer positions.
int value_entries(vtype t) { return t == V_L || t == V_D ? 2 : t == V_NONE ? 0 : 1; }

// Working state for one block, built by BB_stack_trace and changed by each simulated attribute.
// depth counts stack entries, while ni and nf count the integer and floating-point positions those
// entries take. The tops written into an attribute are ni - 1 and nf - 1, so -1 stands for an
// empty class.
struct trace {
  minfo *mi;
  bbattr **table;
  bbattr *bb;
  // This is the address of the table cell, not of the attribute. Stack entries keep it as their
  // producer, so *producer reads whatever the cell holds now, and the block's table must not move
  // while entries point into it.
  cattr **slot;  // the attribute being simulated
  stk_entry *stk;
  int depth, ni, nf;
  // min_depth shows how far the block reaches down into the stack it was entered with. With three
  // entries on entry, a two-operand integer operation takes depth to 1 and back to 2, leaving
  // min_depth at 1.
  int min_depth, max_int, max_fp;
  // One byte per floating-point position, set to 1 when a double has been seen there.
  // BB_stack_trace clears it on entry and merges it into the method's double_map after the last
  // attribute.
  uint8_t *scratch;
  // Null for block 0 as well, because that block's table doubles as the method table and each fact
  // would otherwise be counted twice.
  lv_entry *blk;   // the block's locals table, or null
  lv_entry *meth;  // the method locals table (block 0), or null
  int maxstack, nlocals;
  bool sync_instance;
  bool failed;
};

// Returns false so that callers can record the failure and leave in one expression. BB_stack_trace
// turns it into result 1.
bool fail(trace &t) {
  t.failed = true;
  return false;
}

void note_depth(trace &t) {
  // Has to run after every change of the counts, including the low point between the pops and the
  // push of one attribute. Without that call min_depth would miss the entries an operation
  // consumes and then replaces.
  if (t.depth < t.min_depth) t.min_depth = t.depth;
  if (t.ni > t.max_int) t.max_int = t.ni;
  if (t.nf > t.max_fp) t.max_fp = t.nf;
}

bool push_entry(trace &t, uint32_t kind, int64_t origin) {
  // Keeps writes inside the stack array, which holds maxstack entries. A long can fail here on its
  // second half with the first already written, which does no harm because the failure ends the
  // trace of the block.
  if (t.depth >= t.maxstack) return fail(t);
  stk_entry &e = t.stk[t.depth++];
  e.kind = kind;
  e.origin = origin;
  e.producer = t.slot;
  t.ni += stk_int_positions(kind);
  t.nf += stk_fp_positions(kind);
  return true;
}

bool push(trace &t, vtype v, int64_t origin = -1) {
  bool ok = true;
  // origin is the local number for a load, the constant's value for a constant and -1 otherwise.
  // It has to be read together with the kind, since an integer constant 3 and a reference loaded
  // from local 3 both carry 3.
  switch (v) {
    case V_I: ok = push_entry(t, STK_INT, origin); break;
    case V_A: ok = push_entry(t, STK_REF, origin); break;
    case V_NEWOBJ: ok = push_entry(t, STK_NEWOBJ, origin); break;
    case V_NEWARRAY: ok = push_entry(t, STK_NEWARRAY, origin); break;
    case V_F: ok = push_entry(t, STK_FLOAT, origin); break;
    case V_L: ok = push_entry(t, STK_LONG_LO, origin) && push_entry(t, STK_LONG_HI, origin); break;
    case V_D:
      // Room for both halves is checked before the mark is written, because t.nf is the position
      // the double is about to take and push_entry raises it.
      if (t.depth + 2 > t.maxstack) return fail(t);
      t.scratch[t.nf] = 1;
      ok = push_entry(t, STK_DOUBLE_LO, origin) && push_entry(t, STK_DOUBLE_HI, origin);
      break;
    case V_NONE: break;
  }
  note_depth(t);
  return ok;
}

// Pops of a declared type: I and A one entry and one integer position, L two entries and two
// integer positions, F one entry and one floating-point position, D two entries and one.
bool pop(trace &t, vtype v) {
  int entries = value_entries(v);
  int ip = v == V_L ? 2 : (v == V_F || v == V_D || v == V_NONE) ? 0 : 1;
  int fp = v == V_F || v == V_D ? 1 : 0;
  // All three counts are tested before any is changed, so a refused pop leaves the state as it
  // was. The kinds on the stack are not compared with v. With int, int, double on the stack,
  // popping V_D takes depth 4, ni 2, nf 1 to 2, 2, 0.
  if (t.depth < entries || t.ni < ip || t.nf < fp) return fail(t);
  t.depth -= entries;
  t.ni -= ip;
  t.nf -= fp;
  note_depth(t);
  return true;
}

// Pops of entries that count one integer position each.
bool pop_int_entries(trace &t, int n) {
  if (t.depth < n || t.ni < n) return fail(t);
  t.depth -= n;
  t.ni -= n;
  note_depth(t);
  return true;
}

bool pop_all(trace &t) {
  // Just the counts are reset; the old entries stay in the array until later pushes overwrite
  // them. note_depth then lowers min_depth to 0.
  t.depth = t.ni = t.nf = 0;
  note_depth(t);
  return true;
}

// Takes 64 bits because origins are passed in too: -1 and constants outside the table are refused
// without being cut to 32 bits first.
bool local_ok(const trace &t, int64_t local) { return local >= 0 && local < t.nlocals; }

// Local facts. In the block table the first access in the block is recorded as well.
void lv_load(trace &t, uint32_t local, uint32_t type) {
  // No bounds check is made here or in lv_store, so callers test the local first. The method table
  // gets the load and type bits but not the first-access bit, which has a meaning within one
  // block.
  if (t.blk) {
    lv_entry &e = t.blk[local];
    if (!(e.flags & LV_FIRST_ACCESS)) e.flags |= LV_FIRST_LOAD;
    e.flags |= LV_LOADED | type;
  }
  if (t.meth) t.meth[local].flags |= LV_LOADED | type;
}
void lv_store(trace &t, uint32_t local, uint32_t type) {
  if (t.blk) {
    lv_entry &e = t.blk[local];
    if (!(e.flags & LV_FIRST_ACCESS)) e.flags |= LV_FIRST_STORE;
    e.flags |= LV_STORED | type;
  }
  if (t.meth) t.meth[local].flags |= LV_STORED | type;
}
void lv_set(trace &t, uint32_t local, uint32_t bits) {
  if (t.blk) t.blk[local].flags |= bits;
  if (t.meth) t.meth[local].flags |= bits;
}

// Store rule 1: reference entries still on the stack that were loaded from the stored local
// (or, for two-word stores, from the next one) no longer name it.
void drop_origin(trace &t, int64_t local, bool two_words) {
  // Runs after the stored value has been popped, so it sees just the entries that outlive the
  // store. If one kept its origin, a later null check on the old reference would be credited to
  // the new value of the local. A two-word store to local 4 clears origins 4 and 5.
  for (int k = 0; k < t.depth; k++) {
    stk_entry &e = t.stk[k];
    if ((e.kind & STK_REF) && (e.origin == local || (two_words && e.origin == local + 1))) e.origin = -1;
  }
}

// Store rule 2: the store mark, except in innermost-loop members outside subroutines.
void store_mark(trace &t, cattr *c, uint32_t local) {
  if (!(c->subop_h1 & 0x2)) return;
  uint32_t f = t.bb->flags;
  if ((f & BB_LOOP) && (f & BB_INNER_MEMBER) && !(f & BB_JSR_BODY)) return;
  lv_set(t, local, LV_STORE_MARK);
}

bool in_block(const trace &t, cattr **p) {
  if (!p || !t.bb->cattr) return false;
  // Entries present on block entry can have producers in another block's table. The addresses are
  // compared as integers because ordering pointers into different arrays is not defined by the
  // language. The upper end is excluded.
  uintptr_t a = (uintptr_t)p, lo = (uintptr_t)t.bb->cattr, hi = (uintptr_t)(t.bb->cattr + t.bb->n_cattr);
  return a >= lo && a < hi;
}

// Base tracking of an array or field access whose base entry is stk[base] (index entry at
// stk[index] for element accesses, else -1).
enum access_kind { ACC_ELEMENT, ACC_ARRAY, ACC_FIELD };
void track_base(trace &t, cattr *c, int base, int index, access_kind kind) {
  // A reference into the stack, so what is cleared below stays cleared in the entry itself.
  // Callers run this before their pops, while base and index still count from the current depth.
  stk_entry &b = t.stk[base];
  // A producer outside this block is dropped together with the origin, so no marks are written to
  // another block's attributes and no local is credited on the strength of an inherited entry.
  if (b.producer && !in_block(t, b.producer)) {
    b.origin = -1;
    b.producer = nullptr;
  }
  cattr **pp = t.slot;
  if (b.producer && local_ok(t, b.origin)) {
    uint32_t l = (uint32_t)b.origin;
    (*b.producer)->word0 |= kind == ACC_ELEMENT ? 0x0c000000u : 0x04000000u;
    if (kind != ACC_FIELD) {
      // The second half of a locals table, from nlocals on, holds usage counts. w2 grows for each
      // array access through the local, and w3 for those whose index is not marked tested, with
      // AASTORE counted regardless. Two int loads through local 2, one of them marked, add 2 to w2
      // and 1 to w3.
      bool counts = !_Is_Array_Index_Tested(pp) || cattr_opcode(c) == OPC_AASTORE;
      for (lv_entry *tab : {t.blk, t.meth}) {
        if (!tab) continue;
        tab[l].flags |= LV_ARRAY;
        lv_entry &u = tab[t.nlocals + l];
        u.flags |= LV_ARRAY;
        u.w2++;
        if (counts) u.w3++;
      }
    }
    if (t.blk) {
      // The flag is read before it is set, and swapping the two lines would mark the first access
      // as already tested. For two field reads through local 1, the first finds LV_NONNULL clear
      // and sets it, and the second finds it and gets the tested mark. A store of a reference to
      // the local clears the flag again.
      if ((t.blk[l].flags & LV_NONNULL) || _Is_Array_Base_Tested(pp)) _Set_Array_Base_Tested(pp);
      t.blk[l].flags |= LV_NONNULL;
    }
  }
  // Pairs a load with a later store to the same element. In aload, iload, dup2, iaload, iconst,
  // iadd, iastore, the dup2 copies keep the producers of the originals, so iaload marks the aload
  // and iload cells and iastore finds both marks. This works from producers alone, since dup2 has
  // reset the reference's origin to -1. Reference loads and stores are left out of the pairing.
  if (kind == ACC_ELEMENT && index >= 0 && b.producer && t.stk[index].producer) {
    cattr **bp = b.producer, **ip = t.stk[index].producer;
    unsigned op = cattr_opcode(c);
    if (is_element_load(op) && op != OPC_AALOAD) {
      _Set_Array_Base_Target(bp);
      _Set_Array_Index_Target(ip);
    } else if (is_element_store(op) && op != OPC_AASTORE) {
      if (_Is_Array_Base_Target(bp) && _Is_Array_Index_Target(ip)) _Set_Array_Base_Index_Tested(pp);
    }
  }
}

// Store rule 3 for OPC_ISTORE of `local` whose value was `v`.
bool not_bool_rule(trace &t, uint32_t local, const stk_entry &v) {
  // known means the stored value gives no reason to rule out a boolean. Storing constant 1 leaves
  // the local's flag alone; storing constant 2, or a value whose producer is not recognised, sets
  // LV_NOT_BOOL in the method table.
  bool known = false;
  if (v.producer && *v.producer) {
    cattr *p = *v.producer;
    switch (cattr_opcode(p)) {
      case OPC_ICONST: known = (int32_t)p->constant == 0 || (int32_t)p->constant == 1; break;
      case OPC_ILOAD: {
        uint32_t y = p->subop_h0;
        // Storing a local into itself adds nothing new. For another local not yet marked, the copy
        // is reported through note_bool_copy, because this answer depends on a flag of y that a
        // later store can still set.
        if (y == local) {
          known = true;
        } else if (local_ok(t, y) && t.meth && !(t.meth[y].flags & LV_NOT_BOOL)) {
          known = true;
          if (note_bool_copy(t.mi, (uint16_t)local, (uint16_t)y)) return fail(t);
        }
        break;
      }
      case OPC_IOP1: known = p->subop_h0 == 26 || p->subop_h0 == 48; break;
      default: break;
    }
  }
  if (!known && t.meth) t.meth[local].flags |= LV_NOT_BOOL;
  return true;
}

// Duplication: n entries copied over x skipped ones.
bool duplicate(trace &t, cattr *c, int n, int x) {
  // n and x are at most 2 each, so the four-entry copy below is large enough. Both the entries
  // read and the room for n more are checked before anything is changed.
  if (t.depth < n + x || t.depth + n > t.maxstack) return fail(t);
  const int base = t.depth - n - x;
  stk_entry e[4];
  for (int k = 0; k < n + x; k++) e[k] = t.stk[base + k];
  uint32_t dupkey = 0, skipkey = 0, ic = 0, fc = 0;
  int dup_int = 0, dup_fp = 0, region_fp = 0;
  // Each entry's code becomes a base-4 digit, with the topmost entry as the most significant. For
  // two copied entries with codes 3 on top and 1 below, dupkey is 3 * 4 + 1 = 13.
  for (int k = n + x - 1; k >= x; k--) dupkey = dupkey * 4 | hash_dup_code_for_attrib(e[k].kind);
  for (int k = x - 1; k >= 0; k--) skipkey = skipkey * 4 | hash_skip_code_for_attrib(e[k].kind);
  for (int k = 0; k < n + x; k++) {
    ic += stk_is_intclass(e[k].kind);
    // A double is counted through its high half, so it adds one to fc and not two. ic is at most
    // 4, which keeps it below the weight of 8 given to fc in the key.
    fc += e[k].kind == STK_FLOAT || e[k].kind == STK_DOUBLE_HI;
    region_fp += stk_fp_positions(e[k].kind);
    if (k >= x) {
      dup_int += stk_int_positions(e[k].kind);
      dup_fp += stk_fp_positions(e[k].kind);
    }
  }
  const dup_hash_slot *h = DUPhash_bytecode(dupkey + skipkey + ic + 8 * fc);
  // A mix of kinds without a slot in the hash has no move pattern, so the whole trace fails here,
  // before the stack is touched.
  if (!h) return fail(t);
  // Copied and skipped references lose their local but keep their producer. Null facts are then no
  // longer credited to the local through them, while the load and store pairing in track_base
  // still works.
  for (int k = 0; k < n + x; k++)
    if (e[k].kind == STK_REF) e[k].origin = -1;
  // New arrangement: the duplicated entries, the skipped ones, the duplicated ones again.
  int at = base;
  // For DUPX1 on a, b with b on top, e holds a, b and the three loops write b, then a, then b.
  for (int k = x; k < n + x; k++) t.stk[at++] = e[k];
  for (int k = 0; k < x; k++) t.stk[at++] = e[k];
  for (int k = x; k < n + x; k++) t.stk[at++] = e[k];
  // The doubles may have moved to other floating-point positions, so the region is walked again
  // from its lowest one. With a float under a double and DUP2X1, nf is 2 and region_fp is 2, so q
  // starts at 0; the new order double, float, double marks positions 0 and 2.
  int q = t.nf - region_fp;
  for (int k = base; k < at; k++) {
    if (t.stk[k].kind == STK_DOUBLE_LO) t.scratch[q] = 1;
    q += stk_fp_positions(t.stk[k].kind);
  }
  t.depth += n;
  t.ni += dup_int;
  t.nf += dup_fp;
  c->target = h->pattern;
  note_depth(t);
  return true;
}

// The two classes of a swap are packed by the OPC_SWAP case. Any kind that is neither float nor
// reference-like falls into class 1.
unsigned swap_class(uint32_t kind) { return kind == STK_FLOAT ? 2 : stk_is_reflike(kind) ? 5 : 1; }

// Pops of POP, POP2 and POPN by the kinds on the stack.
void pop_counted(trace &t, int ip, int fp, bool double_lo) {
  t.depth--;
  t.ni -= ip;
  t.nf -= fp;
  if (double_lo && t.nf >= 0) t.scratch[t.nf] = 1;  // a negative count fails the block below
}

bool pop_by_kind(trace &t, unsigned op, int n) {
  if (op == OPC_POP) {
    if (t.depth < 1) return fail(t);
    uint32_t k = t.stk[t.depth - 1].kind;
    // POP and POP2 charge a long's two positions to its low half and none to its high half, so a
    // lone high half is removed as an entry without changing ni. POPN counts entry by entry
    // instead, one position for each integer-class entry.
    bool one_int = k == STK_INT || k == STK_REF || k == STK_NEWOBJ || k == STK_NEWARRAY;
    pop_counted(t, one_int ? 1 : 0, k == STK_FLOAT ? 1 : 0, false);
  } else if (op == OPC_POP2) {
    if (t.depth < 2) return fail(t);
    uint32_t up = t.stk[t.depth - 1].kind, lo = t.stk[t.depth - 2].kind;
    auto one_int = [](uint32_t k) { return k == STK_INT || k == STK_REF || k == STK_NEWOBJ || k == STK_NEWARRAY; };
    pop_counted(t, one_int(up) ? 1 : 0, up == STK_FLOAT ? 1 : 0, false);
    pop_counted(t, lo == STK_LONG_LO ? 2 : one_int(lo) ? 1 : 0, lo == STK_FLOAT || lo == STK_DOUBLE_LO ? 1 : 0,
                lo == STK_DOUBLE_LO);
  } else {  // OPC_POPN: n entries
    if (t.depth < n) return fail(t);
    for (int k = 0; k < n; k++) {
      uint32_t kind = t.stk[t.depth - 1].kind;
      bool fp = kind == STK_FLOAT || kind == STK_DOUBLE_LO;
      pop_counted(t, stk_is_intclass(kind) ? 1 : 0, fp ? 1 : 0, kind == STK_DOUBLE_LO);
    }
  }
  // The counts are tested once, after all entries are gone. They may pass below zero inside the
  // loop, which is why pop_counted guards its write to scratch.
  if (t.ni < 0 || t.nf < 0) return fail(t);
  note_depth(t);
  return true;
}

// An attribute turned into a removed no-operation; its stack tops say it changes nothing.
void make_removed_nop(cattr *c, int16_t itop, int16_t ftop) {
  // The record is rewritten in place, so the table cell and the producers that point to it remain
  // valid. Operands are reset as well, so that the no-operation names no register or value of the
  // attribute it replaces.
  c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
  c->word1 = 0;
  c->target = c->second = c->subop = c->ref = c->constant = 0;
  for (opnd &s : c->slot) {
    s.kind = 0;
    s.reg = OPND_REG_NONE;
    s.alloc_word = 0;
    s.value = 0;
  }
  c->oflags |= OF_REMOVED;
  c->cflags |= CF_CONST_OPERAND;
  cattr_itop_in(c) = cattr_itop_out(c) = itop;
  cattr_ftop_in(c) = cattr_ftop_out(c) = ftop;
}

bool invocation(trace &t, cattr *c, unsigned op) {
  minfo *mi = t.mi;
  mi->n_invoke++;
  t.bb->n_invoke++;
  unsigned kind = cattr_kind(c);
  if (kind == 10 || kind == 11) mi->n_invoke_k++;
  if (!(t.bb->flags2 & BB2_RARE)) mi->n_invoke_hot++;
  if (op == OPC_ANYINVOKE) {
    if (flush_trace_stack(mi, t.stk, t.depth, t.ni, t.nf, t.slot)) return fail(t);
    return pop_all(t);
  }
  // The stack map is taken before the arguments are popped, so it describes them too. It must also
  // come before pop_invoke_param, whose result is just a pair of counts.
  if (create_stack_save(mi, t.slot, t.stk, t.depth)) return fail(t);
  // n counts stack entries, not arguments: a call taking one long and one int has n = 3.
  int n = c->subop_h1 & 0xff;
  if (n > t.depth) return fail(t);
  int ip = 0, fp = 0;
  pop_invoke_param(mi, t.slot, t.stk, t.depth, n, t.blk, &ip, &fp);
  if (ip > t.ni || fp > t.nf) return fail(t);
  t.depth -= n;
  t.ni -= ip;
  t.nf -= fp;
  note_depth(t);
  set_stop_over_mark(mi, t.slot);
  // The result type is found by the distance from the first opcode of the family. This, like the
  // field, static and return cases, needs the opcodes in the order I, L, F, D, A used by kFamily.
  return op == OPC_VINVOKE ? true : push(t, kFamily[op - OPC_IINVOKE]);
}

// One code attribute's stack effect and facts.
bool simulate(trace &t, cattr *c) {
  const unsigned op = cattr_opcode(c);
  const uint32_t h0 = c->subop_h0;
  cattr **pp = t.slot;
  switch (op) {
    case OPC_ILOAD: case OPC_LLOAD: case OPC_FLOAD: case OPC_DLOAD: case OPC_ALOAD: {
      vtype v = op == OPC_ILOAD ? V_I : op == OPC_LLOAD ? V_L : op == OPC_FLOAD ? V_F : op == OPC_DLOAD ? V_D : V_A;
      if (!local_ok(t, h0)) return fail(t);
      lv_load(t, h0, lv_type_bit(v));
      return push(t, v, h0);
    }
    case OPC_ICONST: case OPC_LCONST: case OPC_FCONST: case OPC_DCONST: {
      vtype v = op == OPC_ICONST ? V_I : op == OPC_LCONST ? V_L : op == OPC_FCONST ? V_F : V_D;
      put_const_tbl(t.mi, 0, 0, (uint32_t)v, (int64_t)c->constant, 1, t.bb->id);
      return push(t, v, (int64_t)c->constant);
    }
    case OPC_ACONST: case OPC_SCONST:
      return push(t, V_A);

    case OPC_ISTORE: case OPC_LSTORE: case OPC_FSTORE: case OPC_DSTORE: {
      vtype v = op == OPC_ISTORE ? V_I : op == OPC_LSTORE ? V_L : op == OPC_FSTORE ? V_F : V_D;
      if (!local_ok(t, h0)) return fail(t);
      if (t.depth < value_entries(v)) return fail(t);
      // The value is copied before the pop because not_bool_rule needs its producer afterwards.
      // For a two-word value this is the lower entry.
      stk_entry value = t.stk[t.depth - value_entries(v)];
      if (!pop(t, v)) return false;
      lv_store(t, h0, lv_type_bit(v));
      drop_origin(t, h0, v == V_L || v == V_D);
      store_mark(t, c, h0);
      if (v == V_I) return not_bool_rule(t, h0, value);
      return true;
    }
    case OPC_ASTORE: {
      if (!local_ok(t, h0) || t.depth < 1) return fail(t);
      // The new value may be null, so what was known about the old one is forgotten before the
      // store is recorded.
      if (t.blk) t.blk[h0].flags &= ~(LV_NONNULL | LV_NONNULL_AUX);
      stk_entry value = t.stk[t.depth - 1];
      if (!pop(t, V_A)) return false;
      lv_store(t, h0, LV_REF);
      // The kind code itself is merged into the flags, so the reference kinds have to be usable as
      // flag bits of a local. This lets the tables tell plain references from new objects and new
      // arrays.
      lv_set(t, h0, value.kind);
      if (value.kind == STK_NEWOBJ || value.kind == STK_NEWARRAY) {
        // These are the same counters that track_base raises. Storing a new array adds one to w2
        // and w3, and storing a new object adds one to w2 alone.
        for (lv_entry *tab : {t.blk, t.meth}) {
          if (!tab) continue;
          tab[t.nlocals + h0].w2++;
          if (value.kind == STK_NEWARRAY) tab[t.nlocals + h0].w3++;
        }
      }
      drop_origin(t, h0, false);
      store_mark(t, c, h0);
      return true;
    }

    case OPC_IOP2: return pop(t, V_I) && pop(t, V_I) && push(t, V_I);
    case OPC_IOP1: return pop(t, V_I) && push(t, V_I);
    case OPC_LOP2: return pop(t, V_L) && pop(t, V_L) && push(t, V_L);
    case OPC_LOP15: return pop(t, V_I) && pop(t, V_L) && push(t, V_L);
    case OPC_LOP1: cattr_ftop_in(c) = -1; return pop(t, V_L) && push(t, V_L);
    case OPC_FOP2: return pop(t, V_F) && pop(t, V_F) && push(t, V_F);
    case OPC_FOP1: return pop(t, V_F) && push(t, V_F);
    case OPC_DOP2: return pop(t, V_D) && pop(t, V_D) && push(t, V_D);
    case OPC_DOP1: return pop(t, V_D) && push(t, V_D);

    case OPC_ICMP1: case OPC_ACMP1: case OPC_MONITOR: case OPC_SWITCH: return pop_int_entries(t, 1);
    case OPC_ICMP2: case OPC_ACMP2: return pop_int_entries(t, 2);
    case OPC_LCMP2: return pop(t, V_L) && pop(t, V_L) && push(t, V_I);
    case OPC_FCMP2: return pop(t, V_F) && pop(t, V_F) && push(t, V_I);
    case OPC_DCMP2: return pop(t, V_D) && pop(t, V_D) && push(t, V_I);

    case OPC_IALOAD: case OPC_LALOAD: case OPC_FALOAD: case OPC_DALOAD: case OPC_AALOAD: case OPC_EADDR: {
      if (t.depth < 2) return fail(t);
      track_base(t, c, t.depth - 2, t.depth - 1, ACC_ELEMENT);
      vtype v = op == OPC_EADDR ? V_A : element_value(op);
      return pop(t, V_I) && pop(t, V_A) && push(t, v);
    }
    case OPC_IASTORE: case OPC_LASTORE: case OPC_FASTORE: case OPC_DASTORE: case OPC_AASTORE: {
      vtype v = element_value(op);
      // top is the depth once the value is gone, so the index lies at top - 1 and the base at top
      // - 2. For LASTORE with four entries, top is 2, the index is entry 1 and the base entry 0.
      int top = t.depth - value_entries(v);
      if (top < 2) return fail(t);
      track_base(t, c, top - 2, top - 1, ACC_ELEMENT);
      return pop(t, v) && pop(t, V_I) && pop(t, V_A);
    }
    case OPC_ARRAYLENGTH:
      if (t.depth < 1) return fail(t);
      track_base(t, c, t.depth - 1, -1, ACC_ARRAY);
      return pop(t, V_A) && push(t, V_I);
    case OPC_MEMSET:
      if (t.depth < 3) return fail(t);
      track_base(t, c, t.depth - 3, -1, ACC_ARRAY);
      return pop_int_entries(t, 3);

    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD: case OPC_AGETFIELD:
      if (t.depth < 1) return fail(t);
      track_base(t, c, t.depth - 1, -1, ACC_FIELD);
      return pop(t, V_A) && push(t, kFamily[op - OPC_IGETFIELD]);
    case OPC_IPUTFIELD: case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD: {
      vtype v = kFamily[op - OPC_IPUTFIELD];
      // The base lies directly under the value: with a reference and a long on the stack, 3 - 2 -
      // 1 gives entry 0.
      int base = t.depth - value_entries(v) - 1;
      if (base < 0) return fail(t);
      track_base(t, c, base, -1, ACC_FIELD);
      return pop(t, v) && pop(t, V_A);
    }
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_AGETSTATIC:
      return push(t, kFamily[op - OPC_IGETSTATIC]);
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC:
      return pop(t, kFamily[op - OPC_IPUTSTATIC]);

    case OPC_NEW: return push(t, V_NEWOBJ);
    case OPC_NEWARRAY: case OPC_ANEWARRAY: return pop(t, V_I) && push(t, V_NEWARRAY);
    case OPC_MULTIANEWARRAY: return pop_int_entries(t, c->subop_h1) && push(t, V_NEWARRAY);
    case OPC_CHECKCAST: return pop(t, V_A) && push(t, V_A);
    case OPC_INSTANCEOF: return pop(t, V_A) && push(t, V_I);

    case OPC_I2L: return pop(t, V_I) && push(t, V_L);
    case OPC_I2F: return pop(t, V_I) && push(t, V_F);
    case OPC_I2D: return pop(t, V_I) && push(t, V_D);
    case OPC_L2I: return pop(t, V_L) && push(t, V_I);
    case OPC_L2F: return pop(t, V_L) && push(t, V_F);
    case OPC_L2D: return pop(t, V_L) && push(t, V_D);
    case OPC_F2I: return pop(t, V_F) && push(t, V_I);
    case OPC_F2L: return pop(t, V_F) && push(t, V_L);
    case OPC_F2D: return pop(t, V_F) && push(t, V_D);
    case OPC_D2I: return pop(t, V_D) && push(t, V_I);
    case OPC_D2L: return pop(t, V_D) && push(t, V_L);
    case OPC_D2F: return pop(t, V_D) && push(t, V_F);

    case OPC_ICMOVE_A: case OPC_ICMOVE_I: return pop_int_entries(t, 4) && push(t, V_I);
    case OPC_ICMOVE_L: return pop_int_entries(t, 6) && push(t, V_I);
    // The integer entries are taken first whatever their real order on the stack. That is enough
    // here, because the counts of the two classes are independent and depth falls by the same
    // amount either way.
    case OPC_ICMOVE_F: return pop_int_entries(t, 2) && pop(t, V_F) && pop(t, V_F) && push(t, V_I);
    case OPC_ICMOVE_D: return pop_int_entries(t, 2) && pop(t, V_D) && pop(t, V_D) && push(t, V_I);
    case OPC_ACMOVE_A: case OPC_ACMOVE_I: return pop_int_entries(t, 4) && push(t, V_A);
    case OPC_LCMOVE_I: return pop_int_entries(t, 6) && push(t, V_L);
    case OPC_FCMOVE_I: return pop_int_entries(t, 2) && pop(t, V_F) && pop(t, V_F) && push(t, V_F);
    case OPC_DCMOVE_I: return pop_int_entries(t, 2) && pop(t, V_D) && pop(t, V_D) && push(t, V_D);

    case OPC_LDCTABLE: {
      unsigned k = cattr_kind(c);
      vtype v = k == 6 ? V_F : k == 7 ? V_D : k == 10 ? V_I : k == 11 ? V_L : V_NONE;
      return pop(t, V_I) && push(t, v);
    }
    case OPC_ELOAD:
      if (!local_ok(t, c->subop_h1)) return fail(t);
      lv_load(t, c->subop_h1, LV_REF);
      return push(t, V_A, c->subop_h1);
    case OPC_ESTORE:
      if (!local_ok(t, c->subop_h1)) return fail(t);
      if (!pop_int_entries(t, 1)) return false;
      lv_store(t, c->subop_h1, LV_REF);
      return true;

    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
      // A synchronized instance method still needs its receiver to release the monitor on return,
      // so the return counts as a load of local 0.
      if (t.sync_instance && t.nlocals > 0) lv_load(t, 0, LV_REF);
      // Everything is dropped before the result is pushed back, so the returned value ends at
      // position 0 of its class whatever lay beneath it.
      pop_all(t);
      return push(t, kFamily[op - OPC_IRETURN]);

    case OPC_POP: case OPC_POP2: return pop_by_kind(t, op, 0);
    case OPC_POPN: {
      int n = h0;
      if (t.depth < n) return fail(t);
      if (cattr_kind(c) != 0 && n > 0) {
        // A POPN with a nonzero kind also tests a reference, the deepest of the n entries it
        // removes. The same read-then-set order as in track_base applies to LV_NONNULL.
        stk_entry &e = t.stk[t.depth - n];
        if (t.blk && local_ok(t, e.origin)) {
          if ((t.blk[e.origin].flags & LV_NONNULL) || _Is_Array_Base_Tested(pp)) _Set_Array_Base_Tested(pp);
          t.blk[e.origin].flags |= LV_NONNULL;
        }
        // A test already known to pass, on an entry made by the attribute directly before, cancels
        // out with that attribute. Say an ALOAD has integer tops 1 in and 2 out: it becomes a
        // no-operation with 1 and 1. The pop below still runs, so this attribute ends with top 1
        // out, and BB_stack_trace copies that over its top in.
        if (_Is_Array_Base_Tested(pp) && n == 1 && pp > t.bb->cattr && e.producer == pp - 1 && pp[-1]) {
          unsigned prev = cattr_opcode(pp[-1]);
          if (prev == OPC_DUP || prev == OPC_ALOAD) {
            make_removed_nop(pp[-1], cattr_itop_in(pp[-1]), cattr_ftop_in(pp[-1]));
            make_removed_nop(c, cattr_itop_in(c), cattr_ftop_in(c));
          }
        }
      }
      return pop_by_kind(t, op, n);
    }
    case OPC_DUP: return duplicate(t, c, 1, 0);
    case OPC_DUP2: return duplicate(t, c, 2, 0);
    case OPC_DUPX1: return duplicate(t, c, 1, 1);
    case OPC_DUP2X1: return duplicate(t, c, 2, 1);
    case OPC_DUPX2: return duplicate(t, c, 1, 2);
    case OPC_DUP2X2: return duplicate(t, c, 2, 2);
    case OPC_SWAP: {
      if (t.depth < 2) return fail(t);
      stk_entry lo = t.stk[t.depth - 2], up = t.stk[t.depth - 1];
      // The lower entry's class goes in the upper four bits of the pair. An int under a float
      // gives 1 * 16 + 2 = 18, stored as 18 << 16.
      c->target = (uint64_t)(swap_class(lo.kind) * 16 + swap_class(up.kind)) << 16;
      if (lo.kind == STK_REF) lo.origin = -1;
      if (up.kind == STK_REF) up.origin = -1;
      t.stk[t.depth - 2] = up;
      t.stk[t.depth - 1] = lo;
      return true;
    }

    case OPC_ATHROW:
      // As with invocations, the map has to be made while the stack is still whole, since the
      // throw empties it.
      if (create_stack_save(t.mi, pp, t.stk, t.depth)) return fail(t);
      return pop_all(t);
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: case OPC_AINVOKE:
    case OPC_VINVOKE: case OPC_ANYINVOKE:
      return invocation(t, c, op);

    case OPC_JSR: {
      // The return address is pushed first, so the subroutine is traced with it on the stack. It
      // must be there even when JSR_ELSEWHERE ends the work early.
      if (!push(t, V_A)) return false;
      minfo *mi = t.mi;
      if (c->subop >= mi->n_jsr || !mi->jsr) return fail(t);
      jsr_entry *j = &mi->jsr[c->subop];
      if (j->flags & JSR_ELSEWHERE) return true;
      if (pass_jsr_trace(mi, mi->jsr, (uint32_t)c->subop, t.stk, t.stk, (int16_t)t.depth, (int16_t)t.ni,
                         (int16_t)t.nf))
        return fail(t);
      // from is worked out from the depth before the call and so has to precede the assignment of
      // t.depth. Entries below it keep their kinds and producers; those from there up to the exit
      // depth become integers of unknown origin. With depth 3, one entry popped and an exit depth
      // of 2, from is 2 and nothing is rewritten.
      int from = t.depth - jsr_popped_depth(j), to = jsr_exit_depth(j);
      if (from < 0 || to > t.maxstack) return fail(t);
      for (int k = from; k < to; k++) {
        t.stk[k].kind = STK_INT;
        t.stk[k].origin = -1;
        t.stk[k].producer = pp;
      }
      t.depth = to;
      t.ni = jsr_exit_int(j);
      t.nf = jsr_exit_fp(j);
      note_depth(t);
      return true;
    }
    case OPC_GOTO: {
      unsigned k = cattr_kind(c);
      if (k < GOTO_INLINED_VOID || k > GOTO_INLINED_REF) return true;
      if (c->subop >= t.mi->n_bb) return fail(t);
      bbattr *callee = t.table[c->subop];
      // Leaving an inlined method discards whatever it left on the stack: the counts go back to
      // those at entry of the block named by subop, then the result is pushed. Entry depth 2 with
      // two integer positions and an int result ends at depth 3 with ni 3.
      t.depth = bb_stk_depth_in(callee);
      t.ni = bb_stk_int_in(callee);
      t.nf = bb_stk_fp_in(callee);
      if (t.depth < 0 || t.depth > t.maxstack || t.ni < 0 || t.nf < 0) return fail(t);
      note_depth(t);
      static constexpr vtype kResult[7] = {V_NONE, V_NONE, V_I, V_L, V_F, V_D, V_A};
      return push(t, kResult[k]);
    }

    case OPC_EALOAD: case OPC_EASTORE: {
      if (!local_ok(t, h0)) return fail(t);
      lv_load(t, h0, LV_REF);
      vtype v = element_type(cattr_kind(c));
      return op == OPC_EALOAD ? push(t, v) : pop(t, v);
    }
    case OPC_STLD: {
      vtype v = element_type(cattr_kind(c));
      if (v == V_NONE) return true;
      if (!local_ok(t, h0)) return fail(t);
      // The store is recorded before the load, so a first access here counts as a store and not as
      // a read of a value from before the block. The stack itself is unchanged.
      lv_store(t, h0, lv_type_bit(v));
      lv_load(t, h0, lv_type_bit(v));
      drop_origin(t, h0, false);
      store_mark(t, c, h0);
      return true;
    }
    case OPC_IINC:
      if (!local_ok(t, h0)) return fail(t);
      // The load comes first because the increment reads the old value; in the other order a first
      // access would be recorded as a store. The sum need not be 0 or 1, so the local is marked
      // not boolean.
      lv_load(t, h0, LV_INT);
      lv_store(t, h0, LV_INT);
      if (t.meth) t.meth[h0].flags |= LV_NOT_BOOL;
      return true;
    case OPC_OTHERS: {
      unsigned k = cattr_kind(c);
      if (k == OTHERS_RET) {
        if (!local_ok(t, h0)) return fail(t);
        lv_load(t, h0, LV_REF);
      } else if (k == OTHERS_RETURN && t.sync_instance && t.nlocals > 0) {
        lv_load(t, 0, LV_REF);
      }
      return true;
    }
    case OPC_SYNCENTER:
      if (!local_ok(t, c->subop_h1)) return fail(t);
      // The slot is recorded as a two-word value, which is why drop_origin also covers the next
      // local.
      lv_store(t, c->subop_h1, LV_LONG);
      drop_origin(t, c->subop_h1, true);
      return true;
    case OPC_SYNCEXIT:
      if (!local_ok(t, c->subop_h1)) return fail(t);
      lv_load(t, c->subop_h1, LV_LONG);
      return true;
    case OPC_CHA_PATCH: {
      if ((h0 & 0x3000) != 0x2000) return true;
      uint32_t k = (uint32_t)c->target;
      // target comes in as a number of entries counted from the top and is replaced by how many of
      // them are not floating-point. With an int and both halves of a double on top, k is 3, two
      // entries are floating-point and target becomes 1.
      if (k > (uint32_t)t.depth) return fail(t);
      uint32_t fp_entries = 0;
      for (uint32_t e = 0; e < k; e++) {
        uint32_t kind = t.stk[t.depth - 1 - e].kind;
        fp_entries += kind == STK_FLOAT || kind == STK_DOUBLE_LO || kind == STK_DOUBLE_HI;
      }
      c->target = k - fp_entries;
      return true;
    }
    default:
      return true;  // no stack effect
  }
}

}  // namespace

int64_t put_const_tbl(minfo *, int64_t acc, int, uint32_t, int64_t, int, uint32_t) { return acc; }
void set_stop_over_mark(minfo *, cattr **) {}
void dump_trace_stack(minfo *, const stk_entry *, int) {}

stack_map *AllocStackmap(minfo *mi, cattr **slot, uint64_t n) {
  // Header and records share one block of work memory. It is cleared, so a field that a caller
  // does not fill, such as a record's range, reads as zero. On failure the attribute's target is
  // left untouched.
  uint64_t bytes = sizeof(stack_map) + n * sizeof(stack_map_record);
  auto *map = static_cast<stack_map *>(jit_wmem_alloc(0, mi->wmem, bytes));
  if (!map) return nullptr;
  memset(map, 0, bytes);
  map->count = n;
  (*slot)->target = reinterpret_cast<uint64_t>(map);
  return map;
}

int create_stack_save(minfo *mi, cattr **slot, const stk_entry *stack, int depth) {
  if (depth <= 0) {
    (*slot)->target = 0;
    return 0;
  }
  stack_map *map = AllocStackmap(mi, slot, (uint64_t)depth);
  if (!map) return 1;
  // Records run from the bottom of the stack upwards, the reverse of flush_trace_stack. An int
  // entry also gets a range when its producer is a constant or a load that carries bounds.
  for (int k = 0; k < depth; k++) {
    const stk_entry &e = stack[k];
    stack_map_record &r = map->rec[k];
    r.kind = e.kind;
    r.producer = reinterpret_cast<uint64_t>(e.producer);
    if (e.kind != STK_INT || !e.producer || !*e.producer) continue;
    const cattr *p = *e.producer;
    int32_t low, high;
    if (cattr_opcode(p) == OPC_ICONST) {
      low = high = (int32_t)p->constant;
    } else if (cattr_opcode(p) == OPC_ILOAD && (p->word0 & 0x80000000u)) {
      // The bounds sit in the upper halves of target and ref. Upper halves of 0 and 10 give the
      // range 0 to 10; the full 32-bit range says nothing, so no record is spent on it.
      low = (int32_t)(p->target >> 32);
      high = (int32_t)(p->ref >> 32);
      if (low == INT32_MIN && high == INT32_MAX) continue;
    } else {
      continue;
    }
    // Failure here loses the range alone, and the map stays valid without it. Failure to allocate
    // the map itself makes the function return 1.
    auto *rr = static_cast<range_record *>(jit_wmem_alloc(0, mi->wmem, sizeof(range_record)));
    if (!rr) continue;  // left out
    rr->zero = 0;
    rr->tag = RANGE_RECORD_TAG;
    rr->pad = 0;
    rr->low = low;
    rr->high = high;
    r.range = reinterpret_cast<uint64_t>(rr);
  }
  return 0;
}

int flush_trace_stack(minfo *mi, const stk_entry *stack, int depth, int, int, cattr **slot) {
  // Replaces the tops that BB_stack_trace wrote just before. Since the caller then empties the
  // stack, the attribute shows empty integer and floating-point stacks both before and after it.
  cattr_itop_in(*slot) = -1;
  cattr_ftop_in(*slot) = -1;
  if (depth <= 0) {
    (*slot)->target = 0;
    return 0;
  }
  stack_map *map = AllocStackmap(mi, slot, (uint64_t)depth);
  if (!map) return 1;
  for (int k = 0; k < depth; k++) {
    // Record 0 is the top of the stack here, unlike in create_stack_save, and no ranges are
    // attached.
    const stk_entry &e = stack[depth - 1 - k];
    map->rec[k].kind = e.kind;
    map->rec[k].producer = reinterpret_cast<uint64_t>(e.producer);
  }
  return 0;
}

void pop_invoke_param(minfo *mi, cattr **slot, stk_entry *stack, int depth, int n, lv_entry *block_table,
                      int *n_int_out, int *n_fp_out) {
  // The stack is counted, not popped: invocation compares the two totals with its own counts and
  // then lowers them. The high half of a double falls to the default case, so a double adds one to
  // fp.
  int ip = 0, fp = 0;
  for (int k = 0; k < n; k++) {
    stk_entry &e = stack[depth - n + k];
    switch (e.kind) {
      case STK_LONG_LO: case STK_LONG_HI: case STK_INT: ip++; break;
      case STK_REF: case STK_NEWOBJ: case STK_NEWARRAY:
        ip++;
        if (e.producer && *e.producer) _Set_Array_Type_Tested(e.producer);
        break;
      case STK_FLOAT: case STK_DOUBLE_LO: fp++; break;
      default: break;
    }
  }
  unsigned call_kind = cattr_kind(*slot);
  // Except for call kinds 1 and 2, the lowest argument entry is handled like the base of a field
  // access: a reference from a known local is marked tested if that local was already known
  // non-null, and the local is non-null from here on in this block.
  if (n > 0 && call_kind != 1 && call_kind != 2 && block_table) {
    stk_entry &r = stack[depth - n];
    if ((r.kind & STK_REF) && r.origin >= 0 && r.origin < mi->nlocals) {
      lv_entry &l = block_table[r.origin];
      if ((l.flags & LV_NONNULL) || _Is_Array_Base_Tested(slot)) _Set_Array_Base_Tested(slot);
      l.flags |= LV_NONNULL;
    }
  }
  *n_int_out = ip;
  *n_fp_out = fp;
}

int BB_stack_trace(minfo *mi, bbattr **table, uint32_t id, int16_t *depth, int16_t *n_int, int16_t *n_fp,
                   uint8_t *scratch, stk_entry *stack) {
  bbattr *bb = table[id];
  trace t{};
  t.mi = mi;
  t.table = table;
  t.bb = bb;
  t.stk = stack;
  t.scratch = scratch;
  t.maxstack = mi->maxstack;
  t.nlocals = mi->nlocals;
  t.blk = bb_lvtab(bb);
  t.meth = bb_lvtab(table[0]);
  if (t.blk == t.meth) t.blk = nullptr;  // block 0's table is the method table
  const uint16_t acc = mi->mb ? mi->mb->access : 0;
  t.sync_instance = (acc & (ACC_SYNCHRONIZED | ACC_STATIC)) == ACC_SYNCHRONIZED;

  // Prologue.
  bb->n_invoke = 0;
  // Must be cleared for each block, because the final merge takes every byte of it up to maxstack.
  memset(scratch, 0, t.maxstack);
  t.depth = *depth;
  t.ni = *n_int;
  t.nf = *n_fp;
  if (t.depth < 0 || t.depth > t.maxstack || t.ni < 0 || t.nf < 0) return 1;
  // The extremes start from the entry state, so a block without attributes reports its entry
  // counts.
  t.min_depth = t.depth;
  t.max_int = t.ni;
  t.max_fp = t.nf;

  // The first block of an inlined method traced with a non-empty stack gives the method's
  // handlers, still in their initial state, this block's entry stack under the exception.
  if (bb->inline_index != -1 && t.depth != 0 && bb->inline_index >= 0 &&
      (uint32_t)bb->inline_index < mi->n_inlined_method && mi->inlined_methods) {
    const inlined_method &rec = mi->inlined_methods[bb->inline_index];
    if (rec.first != -1 && rec.last != -1) {
      // The first and last handler numbers are both included. An index outside the handler table
      // ends the walk, while a handler block number out of range skips that handler alone.
      for (int32_t h = rec.first; h <= rec.last; h++) {
        if (h < 0 || (uint32_t)h >= mi->n_ehandler || !mi->ehandler) break;
        uint32_t hid = mi->ehandler[h].handler;
        if (hid >= mi->n_bb) continue;
        bbattr *hb = table[hid];
        stk_entry *saved = bb_stk_saved(hb);
        // Just a handler whose saved stack still holds the lone, untouched exception entry is
        // filled in. Once the heights below are raised the test fails, so a later trace does not
        // overwrite them.
        if (!saved || bb_stk_depth_in(hb) != 1 || bb_stk_int_in(hb) != 1 || bb_stk_fp_in(hb) != 0) continue;
        const stk_entry &x = saved[0];
        if (x.kind != STK_REF || x.origin != -1 || x.producer || x.aux) continue;
        if (t.depth + 1 > t.maxstack) return 1;
        bb_stk_depth_in(hb) = (int16_t)(1 + t.depth);
        bb_stk_int_in(hb) = (int16_t)(1 + t.ni);
        bb_stk_fp_in(hb) = (int16_t)(t.nf);
        // The caller's entries go underneath and the exception is written on top at index t.depth.
        // Entering with two integer entries gives the handler depth 3 and three integer positions.
        for (int k = 0; k < t.depth; k++) saved[k] = stack[k];
        saved[t.depth] = stk_entry{STK_REF, 0, -1, nullptr, 0};
      }
    }
  }

  for (uint32_t i = 0; bb->cattr && i < bb->n_cattr; i++) {
    cattr **slot = &bb->cattr[i];
    cattr *c = *slot;
    if (!c) continue;
    t.slot = slot;
    // Written before simulate runs, because some cases replace these tops with their own values.
    cattr_itop_in(c) = (int16_t)(t.ni - 1);
    cattr_ftop_in(c) = (int16_t)(t.nf - 1);
    if (!simulate(t, c) || t.failed) return 1;
    // The attribute may have become a removed no-operation (a null check folded away).
    c = *slot;
    bool nop = cattr_opcode(c) == OPC_OTHERS && (c->oflags & OF_REMOVED) && cattr_kind(c) == OTHERS_NOP;
    cattr_itop_out(c) = (int16_t)(t.ni - 1);
    cattr_ftop_out(c) = (int16_t)(t.nf - 1);
    // A no-operation must leave the tops alone. For a folded null check the top in was taken
    // before its pop, so it is brought down to the top out here.
    if (nop) {
      cattr_itop_in(c) = cattr_itop_out(c);
      cattr_ftop_in(c) = cattr_ftop_out(c);
    }
  }

  // Epilogue.
  bb_stk_depth_min(bb) = (int16_t)t.min_depth;
  bb_stk_int_max(bb) = (int16_t)t.max_int;
  bb_stk_fp_max(bb) = (int16_t)t.max_fp;
  // Marks from different blocks are combined with OR, so a position stays marked once any traced
  // block has held a double there. Blocks that failed returned earlier and add nothing.
  if (mi->double_map)
    for (int q = 0; q < t.maxstack; q++) mi->double_map[q] |= scratch[q];
  *depth = (int16_t)t.depth;
  *n_int = (int16_t)t.ni;
  *n_fp = (int16_t)t.nf;
  return 0;
}
