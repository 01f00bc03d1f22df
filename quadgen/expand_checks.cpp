// The checks and address computations that the stack form leaves implied in single operations:
// null and bound checks, array base addresses and scaled indices, the array store type check,
// class-initialisation checks, integer remainder and shift-count masking, the guards of reference
// compares, multiple pops, and the split of small allocations into the allocation and explicit
// zero stores.
#include <cstring>

#include "host/vamo.h"
#include "minfo.h"
#include "quadgen/expand.h"
#include "quadgen/expand_checks.h"
#include "quadgen/quad_form.h"
#include "stack_regs.h"
#include "vmrecords.h"

// The base load skips the array header, and the store type check reads a reference array's element
// class right after its last element: base + (length << 3).
static_assert(ARRAY_DATA_OFFSET == 16 && sizeof(ArrayHeader) == 16, "array elements start after a 16-byte header");
static_assert(elem_size(T_REFERENCE) == 8, "reference elements are 8 bytes");

namespace {

// Operation codes of OPC_IOP2 / OPC_LOP2 / OPC_LOP15 that the rules rewrite.
enum : uint16_t {
  // The same codes serve the int, long and long-shift rules, so a remainder is IOP_REM in both
  // int_arith and long_arith.
  IOP_SUB = 2,
  IOP_MUL = 3,
  IOP_DIV = 12,
  IOP_REM = 13,
  IOP_SHL = 14,
  IOP_SHR = 15,
  IOP_USHR = 17,
  IOP_ROTL = 18,
  IOP_ROTR = 19,
  IOP_SHL_IMM = 22,
  IOP_AND_IMM = 23,
};

// Gives null when the walk has no method, class or constant pool. The index itself is not
// range-checked, and the entry is returned as a raw pointer, so the caller must know that it is
// resolved and which kind of block it holds.
void *cp_entry(const expand_walk &w, uint32_t index) {
  MethodBlock *mb = code_method(w);
  if (!mb || !mb->clazz || !mb->clazz->constantpool) return nullptr;
  return reinterpret_cast<void *>(mb->clazz->constantpool[index]);
}

// The field block of a field or static access.
FieldBlock *field_of(const expand_walk &w, const cattr *c) {
  // A zero subop_h0 means that ref already holds the field block; any other value is an index into
  // the constant pool. Callers test resolved() first, because only a resolved entry can be read as
  // a FieldBlock.
  if (c->subop_h0 == 0) return reinterpret_cast<FieldBlock *>(c->ref);
  return static_cast<FieldBlock *>(cp_entry(w, c->subop_h0));
}

bool resolved(const cattr *c) { return !(c->word0 & CA_UNRESOLVED); }

// Inserts a null check of position s1 ahead of the operation being expanded. The explicit flag is
// written both ways, so the result does not depend on the flags the new record starts with.
cattr *null_check(expand_walk &w, cattr **op, int s1, bool explicit_bit) {
  cattr *n = new_record(w, op, OPC_NULLCHECK);
  if (!n) return nullptr;
  set_regs(n, s1, KEEP, KEEP);
  if (explicit_bit) n->cflags |= CF_NULLCHECK_EXPLICIT;
  else n->cflags &= ~CF_NULLCHECK_EXPLICIT;
  return n;
}

// Shifts position s1 left by the immediate count s2 into d. A caller may pass KEEP as s2 and put
// the count into slot[2].reg afterwards, as element_address and constant_table_load do.
cattr *scale(expand_walk &w, cattr **op, int s1, int s2, int d) {
  cattr *x = new_record(w, op, w.scale_op);
  if (!x) return nullptr;
  x->subop_h0 = IOP_SHL_IMM;
  set_regs(x, s1, s2, d);
  return x;
}

// Gives the log2 of the element size, so index << shift is the byte offset: index 5 of a short
// array gives 5 << 1 = 10, of a long array 5 << 3 = 40.
int array_shift(const cattr *c) {
  switch (cattr_opcode(c)) {
    case OPC_IALOAD: case OPC_IASTORE:
      switch (c->subop_h0) {
        case 3: case 6: return 0;
        case 4: case 5: return 1;
        default: return 2;  // 1 (int); other sub-operations are not produced
      }
    case OPC_FALOAD: case OPC_FASTORE: return 2;
    default: return 3;  // long, double, reference
  }
}

// Turns an implied-check array access into null check, length load, bound check, base load,
// optional store type check and index scaling, then the access. Temporaries go above the operands,
// from t + 1 up, so array, index and value stay intact.
int array_access(expand_walk &w, cattr **op, const tops &tp) {
  const unsigned opc = cattr_opcode(*op);
  const bool aastore = opc == OPC_AASTORE;
  // Distance from the top down to the array reference; the index lies just above it. An int or
  // reference value takes one position (-2), a long two (-3). Loads have no value, and float and
  // double values are not on the integer stack, so these keep -1.
  int a = -1;
  if (opc == OPC_IASTORE || opc == OPC_AASTORE) a = -2;
  else if (opc == OPC_LASTORE) a = -3;
  const int t = tp.t, A = t + a;
  const bool base_tested = _Is_Array_Base_Tested(op), index_tested = _Is_Array_Index_Tested(op);
  const bool type_check = aastore && !_Is_Array_Type_Tested(op);
  // Must equal the number of records inserted below, not counting the access itself. An unchecked
  // AASTORE needs 1 + 1 + 1 + 1 + 3 + 1 = 8; an int load with base and index already tested needs
  // only the base load and the scaling, 2.
  const int n = !base_tested + (!index_tested || type_check) + !index_tested + 1 + (type_check ? 3 : 0) + 1;
  if (room(w, n)) return 1;
  // The highest temporary written below is t + 5 for a reference store and t + 3 otherwise, so the
  // block's stack depth has to be raised before they are used.
  maintain_maxstack_value_int(w.bb, aastore ? t + 5 : t + 3, w.mi);
  cattr *r;
  if (!base_tested && !null_check(w, op, A, false)) return 1;
  // The type check needs the length even when the index is already tested, because it finds the
  // element class through the length.
  if (!index_tested || type_check) {
    if (!(r = new_record(w, op, OPC_SIZELOAD))) return 1;
    set_regs(r, A, KEEP, t + 1);
  }
  if (!index_tested) {
    if (!(r = new_record(w, op, OPC_SIZECHECK))) return 1;
    set_regs(r, A + 1, t + 1, KEEP);
  }
  if (!(r = new_record(w, op, OPC_BASELOAD))) return 1;
  // A reference store keeps its base in t + 3, since t + 2 is taken by the scaled length of the
  // type check.
  set_regs(r, A, ARRAY_DATA_OFFSET, aastore ? t + 3 : t + 2);
  if (type_check) {
    // For a length of 10 the offset is 10 << 3 = 80, just past the last reference. The word loaded
    // from base + 80 goes to t + 4 and is checked against the stored reference in t.
    if (!scale(w, op, t + 1, 3, t + 2)) return 1;
    if (!(r = new_record(w, op, OPC_TARGETTYPELOAD))) return 1;
    set_regs(r, t + 3, t + 2, t + 4);
    if (!(r = new_record(w, op, OPC_CLASSTYPECHECK))) return 1;
    set_regs(r, t + 4, t, KEEP);
  }
  if (!scale(w, op, A + 1, array_shift(*op), aastore ? t + 5 : t + 3)) return 1;
  place(w, op);
  return 0;
}

// Computes the parts of an element address without accessing the element: array at t - 1, index at
// t, base into t + 2 and scaled index into t + 3. Checks already proven are left out, as in
// array_access.
int element_address(expand_walk &w, cattr **op, const tops &tp) {
  const int t = tp.t;
  const bool base_tested = _Is_Array_Base_Tested(op), index_tested = _Is_Array_Index_Tested(op);
  if (room(w, !base_tested + (index_tested ? 0 : 2) + 2)) return 1;
  maintain_maxstack_value_int(w.bb, t + 3, w.mi);
  cattr *r;
  if (!base_tested && !null_check(w, op, t - 1, false)) return 1;
  if (!index_tested) {
    if (!(r = new_record(w, op, OPC_SIZELOAD))) return 1;
    set_regs(r, t - 1, KEEP, t + 1);
    // Non-zero low 16 bits of target select the range form of the bound check; the length in t + 1
    // is loaded the same way for both.
    const bool range = ((*op)->target & 0xffff) != 0;
    if (!(r = new_record(w, op, range ? OPC_SIZECHECK_RANGE : OPC_SIZECHECK))) return 1;
    set_regs(r, t, t + 1, KEEP);
  }
  if (!(r = new_record(w, op, OPC_BASELOAD))) return 1;
  set_regs(r, t - 1, ARRAY_DATA_OFFSET, t + 2);
  if (!(r = scale(w, op, t, KEEP, t + 3))) return 1;
  // The shift count follows the element kind: 3 for 8-byte, 2 for 4-byte, 1 for 2-byte and 0 for
  // 1-byte steps. Other kinds keep the count the record already has.
  switch (cattr_kind(*op)) {
    case 2: case 7: case 11: r->slot[2].reg = 3; break;
    case 5: case 9: r->slot[2].reg = 1; break;
    case 6: case 10: r->slot[2].reg = 2; break;
    case 8: case 12: r->slot[2].reg = 0; break;
    default: break;
  }
  place(w, op);
  return 0;
}

// Scales the table index into t + 1 by 4 or 8 bytes according to the kind, then redirects the load
// to read t + 1 instead of the raw index.
int constant_table_load(expand_walk &w, cattr **op, const tops &tp) {
  if (room(w, 1)) return 1;
  maintain_maxstack_value_int(w.bb, tp.t + 1, w.mi);
  cattr *x = scale(w, op, tp.t, KEEP, tp.t + 1);
  if (!x) return 1;
  switch (cattr_kind(*op)) {
    case 6: case 10: x->slot[2].reg = 2; break;
    case 7: case 11: x->slot[2].reg = 3; break;
    default: break;
  }
  set_regs(*op, tp.t + 1, KEEP, tp.r);
  place(w, op);
  return 0;
}

int field_access(expand_walk &w, cattr **op, const tops &tp) {
  const unsigned opc = cattr_opcode(*op);
  // The object lies under the stored value: one position down for an int or reference, two for a
  // long. For loads, and for float and double stores, it is on top of the integer stack.
  int obj = tp.t;
  if (opc == OPC_IPUTFIELD || opc == OPC_APUTFIELD) obj = tp.t - 1;
  else if (opc == OPC_LPUTFIELD) obj = tp.t - 2;
  // An unresolved access resolves its field before it tests the object (a missing class raises
  // before a null object does): the resolved code at its site holds the null check.
  const bool check = !_Is_Object_Base_Tested(op) && resolved(*op);
  ClassBlock *cls = nullptr;
  if (resolved(*op)) {
    FieldBlock *f = field_of(w, *op);
    // An instance access can also need its class initialised first. The check goes after the null
    // check, so a null object is noticed before any initialiser starts.
    if (f && f->clazz && clinit_needed_for_member(w.mi, f->clazz)) cls = f->clazz;
  }
  if (check || cls) {
    if (room(w, check + (cls != nullptr))) return 1;
    if (check && !null_check(w, op, obj, true)) return 1;
    if (cls) {
      cattr *r = new_record(w, op, OPC_CLSINITIALIZE);
      if (!r) return 1;
      r->constant = reinterpret_cast<uint64_t>(cls);
    }
  }
  place(w, op);
  return 0;
}

// The class whose initialisation a static access, OPC_NEW or OPC_SCONST may start; null when
// unresolved or unknown.
ClassBlock *initialised_class(const expand_walk &w, const cattr *c) {
  if (!resolved(c)) return nullptr;
  switch (cattr_opcode(c)) {
    case OPC_NEW:
      // As with fields, a zero subop_h0 means that the pointer is in the record, here in target;
      // otherwise the class comes from the constant pool.
      return c->subop_h0 == 0 ? reinterpret_cast<ClassBlock *>(c->target)
                              : static_cast<ClassBlock *>(cp_entry(w, c->subop_h0));
    case OPC_SCONST:
      // A string constant depends on the String class, reached through a host variable that may
      // not be bound; then no class is known and no check is inserted.
      return vamo_classJavaLangString ? static_cast<ClassBlock *>(*vamo_classJavaLangString) : nullptr;
    default: {
      FieldBlock *f = field_of(w, c);
      return f ? f->clazz : nullptr;
    }
  }
}

// The default covers the int-sized types B, C, I, S and Z. References never get here, because
// new_separate_initialize_ok refuses a class that has one.
uint8_t zero_store_opcode(char type) {
  switch (type) {
    case 'D': return OPC_DPUTFIELD;
    case 'F': return OPC_FPUTFIELD;
    case 'J': return OPC_LPUTFIELD;
    default: return OPC_IPUTFIELD;
  }
}

int new_object(expand_walk &w, cattr **op, const tops &tp) {
  ClassBlock *cls = initialised_class(w, *op);
  // A class that still needs initialising gets only the check before its allocation; the split
  // into zero stores is not tried on this path.
  if (cls && clinit_needed_for_class(w.mi, cls)) {
    if (room(w, 1)) return 1;
    cattr *r = new_record(w, op, OPC_CLSINITIALIZE);
    if (!r) return 1;
    r->constant = reinterpret_cast<uint64_t>(cls);
    place(w, op);
    return 0;
  }
  // The allocation is placed first, because the records created from here on use its result and
  // must follow it.
  place(w, op);
  uint32_t count = 0;
  if (!cls || !new_separate_initialize_ok(op, cls, &count, w.mi, w.quick)) return 0;
  (*op)->cflags |= CF_ZERO_INIT;
  cattr **next = w.index + 1 < w.st.n_old ? &w.bb->cattr[w.index + 1] : nullptr;
  // When the next operation stores or duplicates the new reference, and a fresh local is
  // available, a copy of that record is turned into an OPC_STLD to the fresh local, between the
  // allocation and its zero stores.
  const bool stld = next && *next && (cattr_opcode(*next) == OPC_ASTORE || cattr_opcode(*next) == OPC_DUP) &&
                    fresh_local_ok(w);
  // Reserves one record per instance field plus the optional OPC_STLD;
  // create_initialization_putfield reserves nothing itself and relies on this.
  if (room(w, count + (stld ? 1 : 0))) return 1;
  if (stld) {
    if (CopyCattr(w.cursor, next, w.mi)) return 1;
    cattr *s = *w.cursor++;
    s->word0 = OPC_STLD | (2u << CA_KIND_SHIFT);
    s->word1 = 0;
    s->target = s->second = s->subop = s->ref = s->constant = 0;
    s->mb = nullptr;
    s->slot[2].value = 0;
    s->frame_supplement = s->test_mark = s->h124 = s->h126 = 0;
    s->cflags = CF_CONST_OPERAND;
    s->subop_h0 = make_fresh_local(w);
    s->subop_h1 &= ~1u;
  }
  return create_initialization_putfield(w, op, tp.r, cls);
}

// Splits the allocation only when its length is a constant from the record directly before it in
// the same block. As the first record of a block it has no such neighbour and stays whole.
int new_array(expand_walk &w, cattr **op, const tops &tp) {
  if (w.index == 0) {
    place(w, op);
    return 0;
  }
  cattr *prev = w.bb->cattr[w.index - 1];
  if (!prev || cattr_opcode(prev) != OPC_ICONST) {
    place(w, op);
    return 0;
  }
  // The constant is read as a signed 32-bit value, so a negative length fails the 1 to 8 test and
  // the allocation is left as it is.
  int64_t n = (int32_t)prev->constant;
  if (!newarray_separate_initialize_ok(op, &n, w.mi, w.quick)) {
    place(w, op);
    return 0;
  }
  (*op)->cflags |= CF_ZERO_INIT;
  place(w, op);
  // The length test has added one to n, so the element count is n - 1: a length of 4 comes back as
  // 5 and gives 4 stores.
  return create_initialization_xastore(w, op, tp.r, (uint32_t)(n - 1));
}

// Inserts a null check of the reference on top of the stack unless it is already proven non-null,
// then places the operation.
int reference_check(expand_walk &w, cattr **op, const tops &tp, bool explicit_bit) {
  if (!_Is_Object_Base_Tested(op)) {
    if (room(w, 1)) return 1;
    if (!null_check(w, op, tp.t, explicit_bit)) return 1;
  }
  place(w, op);
  return 0;
}

int int_arith(expand_walk &w, cattr **op, const tops &tp) {
  const int t = tp.t;
  cattr *r;
  switch ((*op)->subop_h0) {
    case IOP_REM:
      // Remainder becomes a - (a / b) * b. For 17 % 5 the quotient 3 goes to t + 1, is multiplied
      // to 15 there, and the original record, now a subtraction, gives 17 - 15 = 2. Both operands
      // must survive until then, hence the temporary.
      if (room(w, 2)) return 1;
      maintain_maxstack_value_int(w.bb, t + 1, w.mi);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_DIV;
      set_regs(r, t - 1, t, t + 1);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_MUL;
      set_regs(r, t + 1, t, t + 1);
      (*op)->subop_h0 = IOP_SUB;
      set_regs(*op, t - 1, t + 1, tp.r);
      break;
    case IOP_SHL: case IOP_SHR: case IOP_USHR: case IOP_ROTL:
      // Java uses only the low five bits of an int shift count, so a count of 33 shifts by 33 & 31
      // = 1. The masked count goes to t + 1 and the shift reads it from there.
      if (room(w, 1)) return 1;
      maintain_maxstack_value_int(w.bb, t + 1, w.mi);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_AND_IMM;
      set_regs(r, t, 31, t + 1);
      set_regs(*op, t - 1, t + 1, tp.r);
      break;
    case IOP_ROTR:
      // A right rotation by n becomes a left rotation by (32 - n) & 31: 5 becomes 27. The second
      // mask matters for n = 0, where 32 - 0 = 32 has to become 0. The count is saved in t + 1
      // before t is overwritten with 32.
      if (room(w, 4)) return 1;
      maintain_maxstack_value_int(w.bb, t + 1, w.mi);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_AND_IMM;
      set_regs(r, t, 31, t + 1);
      if (!(r = new_record(w, op, OPC_ICONST))) return 1;
      r->constant = 32;
      r->cflags = CF_CONST_OPERAND;
      set_regs(r, KEEP, KEEP, t);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_SUB;
      set_regs(r, t, t + 1, t);
      if (!(r = new_record(w, op, OPC_IOP2))) return 1;
      r->subop_h0 = IOP_AND_IMM;
      set_regs(r, t, 31, t);
      (*op)->subop_h0 = IOP_ROTL;
      set_regs(*op, t - 1, t, tp.r);
      break;
    default:
      set_regs(*op, t - 1, t, tp.r);
      break;
  }
  place(w, op);
  return 0;
}

// Same remainder rewriting as int_arith, but long operands stand two positions apart: left at t -
// 2, right at t, temporary at t + 2.
int long_arith(expand_walk &w, cattr **op, const tops &tp) {
  const int t = tp.t;
  if ((*op)->subop_h0 == IOP_REM) {
    if (room(w, 2)) return 1;
    maintain_maxstack_value_int(w.bb, t + 3, w.mi);
    cattr *r;
    if (!(r = new_record(w, op, OPC_LOP2))) return 1;
    r->subop_h0 = IOP_DIV;
    set_regs(r, t - 2, t, t + 2);
    if (!(r = new_record(w, op, OPC_LOP2))) return 1;
    r->subop_h0 = IOP_MUL;
    set_regs(r, t + 2, t, t + 2);
    (*op)->subop_h0 = IOP_SUB;
    set_regs(*op, t - 2, t + 2, tp.r);
  } else {
    set_regs(*op, t - 2, t, tp.r);
  }
  place(w, op);
  return 0;
}

// The count is an int on top of the long. A long shift uses its low six bits, so 65 becomes 65 &
// 63 = 1; other sub-operations are placed unchanged.
int long_shift(expand_walk &w, cattr **op, const tops &tp) {
  const uint16_t code = (*op)->subop_h0;
  if (code == IOP_SHL || code == IOP_SHR || code == IOP_USHR) {
    if (room(w, 1)) return 1;
    maintain_maxstack_value_int(w.bb, tp.t + 1, w.mi);
    cattr *r = new_record(w, op, OPC_IOP2);
    if (!r) return 1;
    r->subop_h0 = IOP_AND_IMM;
    set_regs(r, tp.t, 63, tp.t + 1);
    set_regs(*op, tp.t - 2, tp.t + 1, KEEP);
  }
  place(w, op);
  return 0;
}

// Kinds 1 and 2 guard on the receiver in t: kind 2 compares its method table, kind 1 a method
// block loaded from that table. Other kinds pass through unchanged.
int reference_compare(expand_walk &w, cattr **op, const tops &tp) {
  const unsigned kind = cattr_kind(*op);
  if (kind != 1 && kind != 2) {
    place(w, op);
    return 0;
  }
  const int t = tp.t;
  if (room(w, kind == 1 ? 3 : 2)) return 1;
  maintain_maxstack_value_int(w.bb, kind == 1 ? t + 2 : t + 1, w.mi);
  // The method table is read through the reference, so the null check has to come before that
  // load.
  if (!null_check(w, op, t, false)) return 1;
  cattr *r = new_record(w, op, OPC_METHODTABLELOAD);
  if (!r) return 1;
  set_regs(r, t, KEEP, t + 1);
  r->subop_h1 = 0;
  if (kind == 1) {
    if (!(r = new_record(w, op, OPC_METHODBLOCKLOAD))) return 1;
    // slot[2] of the compare supplies the operand that selects the method block. The compare then
    // becomes a jump on t + 2, with its other operands kept.
    set_regs(r, t + 1, (uint16_t)(*op)->slot[2].top_in, t + 2);
    r->subop_h1 = 0;
    set_opcode(*op, OPC_MBCMP_JMP);
    set_regs(*op, t + 2, KEEP, KEEP);
  } else {
    set_opcode(*op, OPC_MTCMP_JMP);
    set_regs(*op, t + 1, KEEP, KEEP);
  }
  place(w, op);
  return 0;
}

// Splits one pop of several values into single pops, floating-point ones first and then integer
// ones, each carrying the stack tops before and after it. A zero subop_h0 leaves the operation
// whole.
int multiple_pop(expand_walk &w, cattr **op, const tops &tp) {
  if ((*op)->subop_h0 == 0) {
    place(w, op);
    return 0;
  }
  const int n_int = tp.t - tp.r, n_fp = tp.ft - tp.fo;
  const bool keep_op = cattr_kind(*op) != 0;
  // With a non-zero kind the original record serves as the last integer pop, which saves one new
  // record. Integer tops 5 to 2 and floating-point tops 1 to 0 need 3 + 1 - 1 = 3.
  const int records = (n_int > 0 ? n_int : 0) + (n_fp > 0 ? n_fp : 0) - (keep_op && n_int > 0 ? 1 : 0);
  if (room(w, records > 0 ? records : 0)) return 1;
  for (int q = tp.ft; q > tp.fo; q--) {
    cattr *p = new_record(w, op, OPC_POP);
    if (!p) return 1;
    // The integer top stays at its entry value while the floating-point values go; the integer
    // pops below then hold the floating-point top at its final value.
    cattr_itop_in(p) = cattr_itop_out(p) = (int16_t)tp.t;
    cattr_ftop_in(p) = (int16_t)q;
    cattr_ftop_out(p) = (int16_t)(q - 1);
  }
  for (int p = tp.t; p > tp.r; p--) {
    cattr *c;
    // p counts down, so tp.r + 1 is the last pop: the original record ends the sequence and
    // anything attached to it takes effect after the other pops.
    if (keep_op && p == tp.r + 1) {
      c = *op;
      place(w, op);
    } else if (!(c = new_record(w, op, OPC_POP))) {
      return 1;
    }
    cattr_itop_in(c) = (int16_t)p;
    cattr_itop_out(c) = (int16_t)(p - 1);
    cattr_ftop_in(c) = cattr_ftop_out(c) = (int16_t)tp.fo;
  }
  // Without integer pops the loop never places the original record, so it goes after the
  // floating-point pops. With kind 0 it is dropped altogether.
  if (keep_op && n_int <= 0) place(w, op);
  return 0;
}

}  // namespace

// Counts the instance fields up the superclass chain. *count stays 0 on each refusal and is set
// only on success.
int new_separate_initialize_ok(cattr **, ClassBlock *cls, uint32_t *count, minfo *, bool quick) {
  *count = 0;
  if (quick) return 0;
  uint32_t n = 0;
  for (ClassBlock *c = cls; c; c = c->superclass) {
    for (uint32_t k = 0; k < c->n_fields; k++) {
      const FieldBlock &f = c->fields[k];
      if (f.access & ACC_STATIC) continue;
      // A missing signature is treated as a reference and refuses the split, so
      // create_initialization_putfield can read signature[0] without a test.
      switch (f.signature ? f.signature[0] : 'L') {
        case 'B': case 'C': case 'D': case 'F': case 'I': case 'J': case 'S': case 'Z': break;
        default: return 0;
      }
      if (++n > 8) return 0;
    }
  }
  if (n == 0) return 0;
  *count = n;
  return 1;
}

int newarray_separate_initialize_ok(cattr **, int64_t *length, minfo *, bool quick) {
  if (quick || *length < 1 || *length > 8) return 0;
  // The caller must subtract this one again to get the element count.
  ++*length;
  return 1;
}

// Has to walk the same classes and skip the same static fields as new_separate_initialize_ok, or
// the stores would not match the records reserved from its count.
int create_initialization_putfield(expand_walk &w, cattr **op, int object, ClassBlock *cls) {
  for (ClassBlock *c = cls; c; c = c->superclass) {
    for (uint32_t k = 0; k < c->n_fields; k++) {
      FieldBlock &f = c->fields[k];
      if (f.access & ACC_STATIC) continue;
      cattr *s = new_record(w, op, zero_store_opcode(f.signature[0]));
      if (!s) return 1;
      s->target = 0;
      // The store names its field directly through ref, the form that field_of reads when subop_h0
      // is 0.
      s->ref = reinterpret_cast<uint64_t>(&f);
      set_regs(s, object, 0, KEEP);
      s->cflags |= CF_ZERO_INIT | CF_PREPARED_STORE;
    }
  }
  return 0;
}

int create_initialization_xastore(expand_walk &w, cattr **op, int array, uint32_t n) {
  // One base load plus n stores; unlike the field version, this routine reserves its own records.
  if (room(w, n + 1)) return 1;
  maintain_maxstack_value_int(w.bb, array + 1, w.mi);
  cattr *b = new_record(w, op, OPC_BASELOAD);
  if (!b) return 1;
  // The base load and the element stores drop CF_ZERO_INIT, which new_array sets on the
  // allocation; the field stores of create_initialization_putfield set it instead.
  b->cflags &= ~CF_ZERO_INIT;
  set_regs(b, array, ARRAY_DATA_OFFSET, array + 1);
  uint8_t opc = OPC_IASTORE;
  uint16_t sub = 0;
  uint32_t e = 0;
  uint16_t zero_kind = 0x13;
  // The element type selects the store opcode, the int sub-operation, the element size e and the
  // operand kind of the zero.
  switch ((*op)->subop_h0) {
    case T_BOOLEAN: case T_BYTE: sub = 3; e = 1; break;
    case T_CHAR: sub = 5; e = 2; break;
    case T_SHORT: sub = 4; e = 2; break;
    case T_INT: sub = 1; e = 4; break;
    case T_FLOAT: opc = OPC_FASTORE; e = 4; zero_kind = 0x53; break;
    case T_DOUBLE: opc = OPC_DASTORE; e = 8; zero_kind = 0x43; break;
    case T_LONG: opc = OPC_LASTORE; e = 8; zero_kind = 0x33; break;
    default: return 0;
  }
  for (uint32_t k = 0; k < n; k++) {
    cattr *s = new_record(w, op, opc);
    if (!s) return 1;
    if (opc == OPC_IASTORE) s->subop_h0 = sub;
    s->cflags = (uint16_t)((s->cflags & ~CF_ZERO_INIT) | CF_PREPARED_STORE);
    memset(&s->slot[1], 0, 8);
    cattr *ref = s;
    // Each store takes the base in array + 1, the constant byte offset k * e and a zero. Three
    // ints go to offsets 0, 4 and 8; with at most 8 elements of 8 bytes the largest offset is 56,
    // well inside 16 bits.
    if (Set_OPRAND(0x61, (uint16_t)(array + 1), &ref, w.mi) || Set_OPRAND(0x13, (uint16_t)(k * e), &ref, w.mi) ||
        Set_OPRAND(zero_kind, 0, &ref, w.mi)) {
      // Set_OPRAND is not given the walk, so its failure has to be recorded there by hand.
      w.failed = true;
      return 1;
    }
  }
  return 0;
}

// Returns 0 when the operation has been expanded and placed, 1 on failure, and -1 when no rule
// here applies; in that last case nothing has been inserted or placed.
int expand_check(expand_walk &w, cattr **op, const tops &tp) {
  switch (cattr_opcode(*op)) {
    case OPC_IALOAD: case OPC_IASTORE: case OPC_LALOAD: case OPC_LASTORE: case OPC_FALOAD: case OPC_FASTORE:
    case OPC_DALOAD: case OPC_DASTORE: case OPC_AALOAD: case OPC_AASTORE:
      return array_access(w, op, tp);
    case OPC_EADDR: return element_address(w, op, tp);
    case OPC_LDCTABLE: return constant_table_load(w, op, tp);
    case OPC_IGETFIELD: case OPC_LGETFIELD: case OPC_FGETFIELD: case OPC_DGETFIELD: case OPC_AGETFIELD:
    case OPC_IPUTFIELD: case OPC_LPUTFIELD: case OPC_FPUTFIELD: case OPC_DPUTFIELD: case OPC_APUTFIELD:
      return field_access(w, op, tp);
    case OPC_IGETSTATIC: case OPC_LGETSTATIC: case OPC_FGETSTATIC: case OPC_DGETSTATIC: case OPC_AGETSTATIC:
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC: case OPC_FPUTSTATIC: case OPC_DPUTSTATIC: case OPC_APUTSTATIC:
    case OPC_SCONST: {
      // Static accesses and string constants need no null check, only the initialisation check,
      // which must run before the access itself.
      ClassBlock *cls = initialised_class(w, *op);
      if (cls && clinit_needed_for_class(w.mi, cls)) {
        if (room(w, 1)) return 1;
        cattr *r = new_record(w, op, OPC_CLSINITIALIZE);
        if (!r) return 1;
        r->constant = reinterpret_cast<uint64_t>(cls);
      }
      place(w, op);
      return 0;
    }
    case OPC_NEW: return new_object(w, op, tp);
    case OPC_NEWARRAY: return new_array(w, op, tp);
    case OPC_MONITOR: case OPC_ARRAYLENGTH: return reference_check(w, op, tp, false);
    // A throw marks its null check as explicit, while monitor and array-length operations use the
    // unmarked form.
    case OPC_ATHROW: return reference_check(w, op, tp, true);
    case OPC_ICONST:
      // Only the result position is filled in; a constant has no stack inputs.
      set_regs(*op, KEEP, KEEP, tp.r);
      place(w, op);
      return 0;
    case OPC_IOP2: return int_arith(w, op, tp);
    case OPC_LOP2: return long_arith(w, op, tp);
    case OPC_LOP15: return long_shift(w, op, tp);
    case OPC_ACMP1: return reference_compare(w, op, tp);
    case OPC_POPN: return multiple_pop(w, op, tp);
    default: return -1;
  }
}
