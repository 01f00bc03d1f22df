// Array element and memory accesses, array length and element addresses, and the explicit
// checks of array and object accesses.
#include "codegen/array_emitters.h"

#include <cstddef>

#include "bbattr.h"
#include "codegen/arith_emitters.h"
#include "codegen/operand_regs.h"
#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "host/startup.h"
#include "mem_kind.h"
#include "op_codes.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

// r0 holds an integer constant that is about to be stored, r11 the address scratch of absolute
// stores. They are not interchangeable: as the base of a PowerPC load or store, r0 reads as the
// number 0.
constexpr int R0 = 0, R3 = 3, R4 = 4, R5 = 5, R11 = 11, R16 = 16;
constexpr int F13 = 13;

using LoadD = void (*)(EmitContextT *, int, int, int64_t, uint32_t);
using LoadX = void (*)(EmitContextT *, int, int, int, uint32_t);
using LoadI = void (*)(EmitContextT *, int, int, uint64_t, uint32_t);
using StoreD = void (*)(EmitContextT *, int, int64_t, int, uint32_t);
using StoreX = void (*)(EmitContextT *, int, int, int, uint32_t);
using StoreI = void (*)(EmitContextT *, int, uint64_t, int, uint32_t);

// The forms of one access: displacement, indexed, update (null: none), absolute (null: none).
struct LoadForms {
  // Called with the destination register, then the base register, then the displacement. The store
  // types below take base and displacement first and the value register last, as stores do in
  // assembler operand order turned round.
  LoadD d;
  LoadX x;
  LoadD u;
  LoadI i;
  // Selects the register file of the destination. It also decides the address scratch of an
  // absolute load, since a floating register cannot hold an address.
  bool fp;
  bool byte;  // a one-byte access: an int offset register is sign-extended first
};
struct StoreForms {
  StoreD d;
  StoreX x;
  StoreD u;
  StoreI i;
  // Set when the value comes from a floating register, so that a constant goes to f13 instead of
  // r0.
  bool fp;
  bool byte;
};

bool is_reg(const EmitOperandT *op) { return op->kind == EOP_REG || op->kind == EOP_MACHREG; }
// A machine register operand has no spill state, and an 'R' or constant operand therefore gives
// false without its slot being read.
bool is_spilled(const EmitOperandT *op) {
  return op->kind == EOP_REG && op->slot && (op->slot->flag0 & OPND_SPILLED);
}

// The register of an offset operand, sign-extended in place for a byte access when it is an int.
int offset_reg(EmitContextT *ctx, EmitOperandT *offset, bool byte) {
  // The extension overwrites r itself: an int offset held as 0x00000000ffffffff becomes -1 on all
  // 64 bits, while its low 32 bits stay as they were.
  int r = emit_source_reg(ctx, offset);
  if (byte && operand_type(offset) == OPND_T_INT) emit_extsw(ctx, r, r, 0);
  return r;
}

// The update forms also write the base: a spilled base's new value goes back to its slot.
void base_written(EmitContextT *ctx, EmitOperandT *base) {
  // A base that is not spilled needs nothing here, because the instruction has already changed its
  // own register.
  if (is_spilled(base)) pushSpill(ctx, base->slot);
}

// Picks the instruction form from which of base and offset are constants: both give the absolute
// form, one gives the displacement form, none the indexed form. Update exists only for a register
// base with a constant offset. Source registers are fetched before the destination register is
// asked for. A combination without a form sets the error word and emits no access.
void load(EmitContextT *ctx, const LoadForms &f, EmitOperandT *dst, EmitOperandT *base,
          EmitOperandT *offset, int update) {
  // With no destination nothing is emitted, neither the access nor the reload of a spilled base or
  // offset.
  if (dst->kind == EOP_NONE) return;
  const uint32_t kind = MEMK_ARRAY;
  const bool base_const = base->kind == EOP_CONST, offset_const = offset->kind == EOP_CONST;
  if (base_const && offset_const) {
    // The form is null for array accesses, where array_form cleared it, so two constants are an
    // error there.
    if (!f.i || update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    uint64_t address = static_cast<uint64_t>(base->value + offset->value);
    int rd = f.fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
    // An integer load can build the address in its own destination, which the load then
    // overwrites. A floating load needs r11 for it.
    return f.i(ctx, rd, f.fp ? R11 : rd, address, kind);
  }
  if (base_const) {
    // A constant base with a register offset: the offset register is the base of the access.
    if (update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    // The sum is the same with the roles exchanged: constant base 0x100 and offset register r5
    // become displacement 0x100 on r5.
    int ro = offset_reg(ctx, offset, f.byte);
    int rd = f.fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
    return f.d(ctx, rd, ro, base->value, kind);
  }
  int rb = emit_source_reg(ctx, base);
  if (offset_const) {
    if (update) {
      // Byte loads have no update form, so asking for one ends here.
      if (!f.u) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      int rd = f.fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
      f.u(ctx, rd, rb, offset->value, kind);
      // Has to follow the update instruction, which leaves base + offset in rb. Without it a
      // spilled base would keep its old value in the slot.
      return base_written(ctx, base);
    }
    int rd = f.fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
    return f.d(ctx, rd, rb, offset->value, kind);
  }
  // No table has an indexed update form, so a register offset cannot be combined with update.
  if (update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  int ro = offset_reg(ctx, offset, f.byte);
  int rd = f.fp ? emit_fdest_reg(ctx, dst) : emit_dest_reg(ctx, dst);
  f.x(ctx, rd, rb, ro, kind);
}

// The register a stored value is in: a register operand, or a constant loaded into r0 (f13 for a
// floating constant).
int value_reg(EmitContextT *ctx, EmitOperandT *value, bool fp) {
  if (fp) return emit_fsource_reg(ctx, value, F13);
  // All 64 bits of the constant are loaded, and the store then takes as many low bytes as its
  // width needs. r0 is usable here because it is the stored register and not a base.
  if (value->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R0, value->value);
    return R0;
  }
  return emit_source_reg(ctx, value);
}

// Mirrors load() in its choice of form, with the value register fetched last, after base and
// offset.
void store(EmitContextT *ctx, const StoreForms &f, EmitOperandT *base, EmitOperandT *offset,
           EmitOperandT *value, int update) {
  const uint32_t kind = MEMK_ARRAY;
  const bool base_const = base->kind == EOP_CONST, offset_const = offset->kind == EOP_CONST;
  // Unlike a load without a destination, which is dropped, a store without a value is an error.
  if (value->kind == EOP_NONE) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  if (base_const && offset_const) {
    if (!f.i || update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    int rs = value_reg(ctx, value, f.fp);
    // The value is in r0, f13 or its own register by now, and r11 takes the address: base 0x10000
    // with offset 24 stores at 0x10018.
    return f.i(ctx, R11, static_cast<uint64_t>(base->value + offset->value), rs, kind);
  }
  if (base_const) {
    if (update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    int ro = offset_reg(ctx, offset, f.byte);
    int rs = value_reg(ctx, value, f.fp);
    return f.d(ctx, ro, base->value, rs, kind);
  }
  int rb = emit_source_reg(ctx, base);
  if (offset_const) {
    int rs = value_reg(ctx, value, f.fp);
    if (update) {
      if (!f.u) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      f.u(ctx, rb, offset->value, rs, kind);
      // As in load(), the base register now holds base + offset and a spilled base must be written
      // back.
      return base_written(ctx, base);
    }
    return f.d(ctx, rb, offset->value, rs, kind);
  }
  if (update) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  int ro = offset_reg(ctx, offset, f.byte);
  int rs = value_reg(ctx, value, f.fp);
  f.x(ctx, rb, ro, rs, kind);
}

// Element loads by code. Ints load sign-extended (lwa), so that they keep the register invariant.
constexpr LoadForms kLoadInt{emit_move_gr_memwa, emit_move_gr_memwax, emit_move_gr_memwau,
                             emit_move_gr_memwai, false, false};
// The null entry is the update form: a byte load with update sets the error word.
constexpr LoadForms kLoadByte{emit_move_gr_memba, emit_move_gr_membax, nullptr,
                              emit_move_gr_membai, false, true};
// Short and char need separate load tables because they differ in how the upper bits of the
// register are filled. For stores that makes no difference, and both share kStoreHalf.
constexpr LoadForms kLoadShort{emit_move_gr_memha, emit_move_gr_memhax, emit_move_gr_memhau,
                               emit_move_gr_memhai, false, false};
constexpr LoadForms kLoadChar{emit_move_gr_memh, emit_move_gr_memhx, emit_move_gr_memhu,
                              emit_move_gr_memhi, false, false};
// The absolute form is missing, which has no effect on its one use, the array load, where
// array_form would clear it anyway.
constexpr LoadForms kLoadBoolean{emit_move_gr_memb, emit_move_gr_membx, emit_move_gr_membu,
                                 nullptr, false, true};
constexpr LoadForms kLoadDword{emit_move_gr_memd, emit_move_gr_memdx, emit_move_gr_memdu,
                               emit_move_gr_memdi, false, false};
constexpr LoadForms kLoadSingle{emit_move_fr4_mem, emit_move_fr4_memx, emit_move_fr4_memu,
                                emit_move_fr4_memi, true, false};
constexpr LoadForms kLoadDouble{emit_move_fr8_mem, emit_move_fr8_memx, emit_move_fr8_memu,
                                emit_move_fr8_memi, true, false};

constexpr StoreForms kStoreWord{emit_move_memw_gr, emit_move_memwx_gr, emit_move_memwu_gr,
                                emit_move_memwi_gr, false, false};
// Also used for boolean elements, which reach it through the byte code.
constexpr StoreForms kStoreByte{emit_move_memb_gr, emit_move_membx_gr, emit_move_membu_gr,
                                emit_move_membi_gr, false, true};
constexpr StoreForms kStoreHalf{emit_move_memh_gr, emit_move_memhx_gr, emit_move_memhu_gr,
                                emit_move_memhi_gr, false, false};
constexpr StoreForms kStoreDword{emit_move_memd_gr, emit_move_memdx_gr, emit_move_memdu_gr,
                                 emit_move_memdi_gr, false, false};
constexpr StoreForms kStoreSingle{emit_move_mem_fr4, emit_move_memx_fr4, emit_move_memu_fr4,
                                  emit_move_memi_fr4, true, false};
constexpr StoreForms kStoreDouble{emit_move_mem_fr8, emit_move_memx_fr8, emit_move_memu_fr8,
                                  emit_move_memi_fr8, true, false};

// Array accesses have no absolute form.
LoadForms array_form(LoadForms f) {
  // Works on a copy, so the shared tables keep their absolute form for the lowered memory accesses
  // further down.
  f.i = nullptr;
  return f;
}
StoreForms array_form(StoreForms f) {
  f.i = nullptr;
  return f;
}

// Returns null for a code without a table, and the caller turns that into the error word.
const LoadForms *int_load_forms(int code) {
  switch (code) {
    case ELEM_INT: return &kLoadInt;
    case ELEM_BYTE: return &kLoadByte;
    case ELEM_SHORT: return &kLoadShort;
    case ELEM_CHAR: return &kLoadChar;
    case ELEM_BOOLEAN: return &kLoadBoolean;
    default: return nullptr;
  }
}

// There is no entry for ELEM_BOOLEAN: callers storing a boolean have to pass ELEM_BYTE, as
// emit_eastore does.
const StoreForms *int_store_forms(int code) {
  switch (code) {
    case ELEM_INT: return &kStoreWord;
    case ELEM_BYTE: return &kStoreByte;
    case ELEM_SHORT: case ELEM_CHAR: return &kStoreHalf;
    default: return nullptr;
  }
}

// A register source for moving into a fixed argument register: a spilled one reloads there
// directly when it may.
void into_reg(EmitContextT *ctx, EmitOperandT *op, int reg) {
  if (op->kind == EOP_CONST) return emit_move_gr_i8(ctx, reg, op->value);
  // Must come before the operand is fetched: if the reload lands in reg, the move below has the
  // same source and destination and costs no instruction.
  reload_into(ctx, op, reg);
  emit_move_gr_gr_RC(ctx, reg, emit_source_reg(ctx, op), 0);
}

// The register an operand is in now (not spilled), or -1.
int resident_reg(const EmitOperandT *op) {
  // For a machine register operand the value field is the register number itself, not a constant.
  if (op->kind == EOP_MACHREG) return static_cast<int>(op->value);
  if (op->kind == EOP_REG && op->slot && !(op->slot->flag0 & OPND_SPILLED)) return op->slot->flag1;
  // Constants and spilled operands give -1, which equals no register number, so callers can
  // compare the result directly.
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Array elements.

void emit_iaload(EmitContextT *ctx, int code, EmitOperandT *dst, EmitOperandT *base,
                 EmitOperandT *offset, int update) {
  const LoadForms *f = int_load_forms(code);
  if (!f) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  load(ctx, array_form(*f), dst, base, offset, update);
}

void emit_iastore(EmitContextT *ctx, int code, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update) {
  const StoreForms *f = int_store_forms(code);
  if (!f) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  store(ctx, array_form(*f), base, offset, value, update);
}

// Stores to a byte[] or a boolean[] when only the run-time type word tells which it is. A byte[]
// gets the low byte of the value, a boolean[] only its lowest bit, and the choice is computed
// without a branch. Storing 0xfe writes 0xfe into a byte[] but 0 into a boolean[]; storing 3
// writes 3 or 1.
void emit_bastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset, EmitOperandT *value) {
  if (value->kind == EOP_NONE) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  // The low byte of the type word (element type << 3 | 2), at +11 in the array object (5 bytes
  // before the first element, where a derived base points): 0x22 for a boolean[], 0x42 for a
  // byte[]; its 0x40 bit tells them apart.
  constexpr int64_t kTypeByte = 8 + 3;
  constexpr uint32_t kByteBit = 0x40;
  // The word at 8 is big-endian, so its least significant byte is the last of its four bytes, 8 +
  // 3 = 11.
  static_assert(offsetof(ArrayHeader, typeword) == 8);
  static_assert(((T_BYTE << 3 | OBJ_FLAG_ARRAY) & kByteBit) && !((T_BOOLEAN << 3 | OBJ_FLAG_ARRAY) & kByteBit));
  const bool is_const = value->kind == EOP_CONST;
  // Only the low byte of c matters below: 0x101 has low byte 1 and takes the plain store. The 0
  // for a register value is not used.
  const int64_t c = is_const ? value->value : 0;
  // A constant whose low byte is 0 or 1 stores the same byte into either array.
  if (is_const && (c & 0xfe) == 0) return emit_iastore(ctx, ELEM_BYTE, base, offset, value, 0);
  const bool base_const = base->kind == EOP_CONST, offset_const = offset->kind == EOP_CONST;
  // A constant base has no type word to read at run time: the compile fails (it is not produced).
  if (base_const) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  // Every register is in place before r0 is computed: a later reload could reuse r0.
  const int rb = emit_source_reg(ctx, base);
  // -1 stands for "no register" here and in rv, so the test against r0 below passes over
  // constants.
  const int ro = offset_const ? -1 : offset_reg(ctx, offset, true);
  const int rv = is_const ? -1 : emit_source_reg(ctx, value);
  // r0 is about to receive the type byte, which would destroy an operand kept there.
  if (rb == R0 || ro == R0 || rv == R0) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  // The displacement field of the store is a signed 16-bit number. A larger offset would need
  // another scratch register while r0 is occupied, so 0x8000 is refused and 0x7fff accepted.
  if (offset_const && (offset->value < -0x8000 || offset->value > 0x7fff))
    return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  // The earlier state of the busy flag is kept so that the end can put it back instead of simply
  // clearing it.
  const uint32_t busy = ctx->flags & EMIT_R0_BUSY;
  ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
  {
    // r0 = 1 for a byte[], 0 for a boolean[] (loaded before the store, so a null array has already
    // trapped or been tested).
    const bool derived = operand_type(base) == (QT_E << 4);
    // The displacement is 11 from the start of the array object, or 11 - 16 = -5 from a derived
    // base.
    emit_move_gr_memb(ctx, R0, rb, kTypeByte - (derived ? ARRAY_DATA_OFFSET_BYTES : 0), MEMK_ARRAY);
    // Rotating left by 26 takes bit 6 (0x40) to bit 0, and the mask 31..31 keeps that bit alone:
    // 0x42 gives 1, 0x22 gives 0.
    emit_rotl_and_i4(ctx, R0, R0, 26, 31, 31, 0);
    if (is_const) {
      // (c & 0xfe) for a byte[], 0 for a boolean[]; then the low bit.
      emit_mul_gr_i4(ctx, R0, R0, c & 0xfe, 0);
      // For c = 0x57 a byte[] gets 1 * 0x56 | 1 = 0x57 and a boolean[] gets 0 * 0x56 | 1 = 1.
      emit_ori_gr_i4(ctx, R0, R0, c & 1);
    } else {
      // The mask -1 for a byte[], 1 for a boolean[].
      emit_neg_gr(ctx, R0, R0, 0);
      // After the negation r0 is -1 or 0. Setting the low bit leaves -1 as it is and turns 0 into
      // 1.
      emit_ori_gr_i4(ctx, R0, R0, 1);
      emit_and_gr_gr(ctx, R0, rv, R0, 0);
    }
  }
  if (offset_const) emit_move_memb_gr(ctx, rb, offset->value, R0, MEMK_ARRAY);
  else emit_move_membx_gr(ctx, rb, ro, R0, MEMK_ARRAY);
  // The known flag stays clear, because r0 now holds the stored byte and not what it held before.
  ctx->flags = (ctx->flags & ~(EMIT_R0_BUSY | EMIT_R0_KNOWN)) | busy;
}

void emit_aaload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update) {
  load(ctx, array_form(kLoadDword), dst, base, offset, update);
}

// Emits the store alone. The write barrier is a separate step, emit_wb_for_aastore.
void emit_aastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update) {
  store(ctx, array_form(kStoreDword), base, offset, value, update);
}

void emit_faload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update) {
  load(ctx, array_form(kLoadSingle), dst, base, offset, update);
}

void emit_fastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update) {
  store(ctx, array_form(kStoreSingle), base, offset, value, update);
}

void emit_daload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset,
                 int update) {
  load(ctx, array_form(kLoadDouble), dst, base, offset, update);
}

void emit_dastore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update) {
  store(ctx, array_form(kStoreDouble), base, offset, value, update);
}

// Maps an element kind to its load. Kinds 2 and 11 are 8-byte elements. A kind not listed emits
// nothing and sets no error, unlike an unknown code in emit_iaload.
void emit_eaload(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *base,
                 EmitOperandT *offset, int update) {
  switch (kind) {
    case 2: case 11: return emit_aaload(ctx, dst, base, offset, update);
    case 5: return emit_iaload(ctx, ELEM_CHAR, dst, base, offset, update);
    case 6: return emit_faload(ctx, dst, base, offset, update);
    case 7: return emit_daload(ctx, dst, base, offset, update);
    case 8: return emit_iaload(ctx, ELEM_BYTE, dst, base, offset, update);
    case 9: return emit_iaload(ctx, ELEM_SHORT, dst, base, offset, update);
    case 10: return emit_iaload(ctx, ELEM_INT, dst, base, offset, update);
    case 12: return emit_iaload(ctx, ELEM_BOOLEAN, dst, base, offset, update);
    default: return;
  }
}

// Kinds that differ only in how they load share a store here: 5 with 9, and 8 with 12. Kind 12
// stores the low byte as it is, without the type test of emit_bastore.
void emit_eastore(EmitContextT *ctx, int kind, EmitOperandT *base, EmitOperandT *offset,
                  EmitOperandT *value, int update) {
  switch (kind) {
    case 2: case 11: return emit_aastore(ctx, base, offset, value, update);
    case 5: case 9: return emit_iastore(ctx, ELEM_SHORT, base, offset, value, update);
    case 6: return emit_fastore(ctx, base, offset, value, update);
    case 7: return emit_dastore(ctx, base, offset, value, update);
    case 8: case 12: return emit_iastore(ctx, ELEM_BYTE, base, offset, value, update);
    case 10: return emit_iastore(ctx, ELEM_INT, base, offset, value, update);
    default: return;
  }
}

// The barrier takes the start of the array object, so a derived base is first moved back by 16
// into r11. rb itself is left unchanged, as its operand may still be in use.
void emit_wb_for_aastore(EmitContextT *ctx, EmitOperandT *base) {
  int rb = emit_source_reg(ctx, base);
  int obj = rb;
  // A derived address (the first element's) points 16 bytes into the array object.
  if (operand_type(base) == (QT_E << 4)) {
    emit_add_gr_i4(ctx, R11, rb, -ARRAY_DATA_OFFSET_BYTES, 0);
    obj = R11;
  }
  emit_write_barrier(ctx, R11, obj);
}

// Places the operands in r3 and r4 and a copy of r16 in r5, then emits the check. The null case
// returns before the window is closed, so each close is matched by the reopen at the end.
void emit_classtypecheck(EmitContextT *ctx, EmitOperandT *array, EmitOperandT *value, cattr *) {
  // Storing null needs no check.
  if (operand_is_const(value)) return;
  // The out-of-line check calls the run time's array-store test.
  bool was_open = emit_window_close(ctx);
  // value to r3 and the element class to r4, whichever register each comes from.
  if (resident_reg(array) == R3) {
    // Each operand sits in the other's target register, so moving either one first would destroy
    // the other. Only an exchange keeps both.
    if (resident_reg(value) == R4) {
      emit_xchg_gr_gr(ctx, R3, R4);
    } else {
      // The array has to leave r3 before the value is loaded there. r4 can be overwritten, since
      // the value was just found not to be in it.
      emit_move_gr_gr(ctx, R4, R3);
      into_reg(ctx, value, R3);
    }
  } else {
    // The array is not in r3 on this path, so r3 can be filled first. A value that was in r4 has
    // then been copied out before r4 is written.
    into_reg(ctx, value, R3);
    into_reg(ctx, array, R4);
  }
  emit_move_gr_gr(ctx, R5, R16);
  emit_regist_addr_instanceof_C(ctx, 2);
  emit_arraystore_check(ctx, R3);
  // Restores the state found on entry: a window that was already closed is not opened by this.
  emit_window_reopen(ctx, was_open);
}

// Turns an array reference into the derived address of its first element, 16 bytes further on. The
// type byte load and the write barrier undo this same offset.
void emit_unhand_base(EmitContextT *ctx, int dst, int array) {
  emit_add_gr_i4(ctx, dst, array, ARRAY_DATA_OFFSET_BYTES, 0);
}

void emit_unhand_size(EmitContextT *ctx, int dst, int array) {
  emit_move_gr_memw(ctx, dst, array, ARRAY_LENGTH_OFFSET_BYTES, MEMK_ARRAY_LENGTH);
}

// Only a register operand is accepted as the array. A missing destination does not drop the load
// as it does in load(): it goes to r0, so the array is still accessed.
void emit_arraylength(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *array) {
  if (!is_reg(array)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  int ra = emit_source_reg(ctx, array);
  emit_unhand_size(ctx, emit_dest_reg(ctx, dst), ra);
}

// The op argument has no influence: the element address is the sum of a and b, whichever of them
// is the base.
void emit_eaddr(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b) {
  (void)op;
  emit_op2_AAA(ctx, OPB_ADD, dst, a, b, emit_current_quad(ctx), 0);
}

// With a constant src the addition is left out and dst receives offset alone; the value of the
// constant is not read.
void emit_baseload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, EmitOperandT *offset,
                   cattr *q) {
  if (src->kind != EOP_CONST) return emit_op2_AAA(ctx, OPB_ADD, dst, src, offset, q, 0);
  emit_move_II(ctx, dst, offset, 0);
}

// ---------------------------------------------------------------------------------------------
// Checks.

void emitQ_explicit_nullpointer_check(EmitContextT *ctx, EmitOperandT *obj) {
  // A constant reference is loaded into r0 so that it goes through the same check as one in a
  // register.
  if (obj->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R0, obj->value);
    return emit_explicit_nullpointer_check(ctx, R0);
  }
  int r = emit_source_reg(ctx, obj);
  // The operand's type selects the check: a plain reference gets the explicit one, any other type,
  // such as a derived address, the object check.
  if (operand_type(obj) == OPND_T_REF) emit_explicit_nullpointer_check(ctx, r);
  else emit_nullpointer_object_check(ctx, r);
}

namespace {

// The register holding a length operand: a constant goes to `scratch`.
int length_reg(EmitContextT *ctx, EmitOperandT *length, int scratch) {
  // The caller names a scratch register that it does not need for the index while the length is in
  // use.
  if (length->kind == EOP_CONST) {
    emit_move_gr_i8(ctx, scratch, length->value);
    return scratch;
  }
  return emit_source_reg(ctx, length);
}

}  // namespace

// Emits one bounds check. The last argument of emit_outofbound_check tells how to read the index:
// 1 for an immediate value, 0 for a register number.
void emit_sizecheck(EmitContextT *ctx, EmitOperandT *offset, EmitOperandT *length) {
  const bool offset_const = offset->kind == EOP_CONST;
  int rl = length_reg(ctx, length, offset_const ? R11 : R0);
  if (offset_const) return emit_outofbound_check(ctx, rl, offset->value, 1);
  int ro = emit_source_reg(ctx, offset);
  emit_outofbound_check(ctx, rl, ro, 0);
}

// Checks a group of accesses around one index with at most two tests, one for its highest and one
// for its lowest offset. Both offsets are signed bytes packed in q->target: 0x01ff gives lo = -1
// and hi = 1, which covers index - 1 to index + 1.
void emit_sizecheck_range(EmitContextT *ctx, EmitOperandT *offset, EmitOperandT *length, cattr *q) {
  const int lo = static_cast<int8_t>(q->target & 0xff);
  const int hi = static_cast<int8_t>((q->target >> 8) & 0xff);
  // A constant length goes to r11, not r0, because r0 receives the sums index + hi and index + lo
  // below while the length is still needed.
  int rl = length_reg(ctx, length, R11);
  if (lo == 0 && hi == 0) {
    if (offset->kind == EOP_CONST) return emit_outofbound_check(ctx, rl, offset->value, 1);
    return emit_outofbound_check(ctx, rl, emit_source_reg(ctx, offset), 0);
  }
  if (offset->kind == EOP_CONST) {
    // c + hi is checked even when it is 0: index 0 of an empty array must trap too.
    int64_t c = offset->value;
    emit_outofbound_check(ctx, rl, c + hi, 1);
    // Index 0 needs no test of its own once c + hi has passed, because the array then has at least
    // one element. With c = 1, lo = -1 and hi = 1, only index 2 is checked.
    if (lo != hi && c + lo != 0) emit_outofbound_check(ctx, rl, c + lo, 1);
    return;
  }
  int ro = emit_source_reg(ctx, offset);
  // When hi is 0 the index register is tested as it is and the addition is saved.
  if (hi != 0) {
    emit_add_gr_i4(ctx, R0, ro, hi, 0);
    emit_outofbound_check(ctx, rl, R0, 0);
  } else {
    emit_outofbound_check(ctx, rl, ro, 0);
  }
  // Equal offsets would repeat the test just made. For lo = -1 and hi = 0 the index itself was
  // tested above, and index - 1 is now built in r0.
  if (lo != hi) {
    if (lo != 0) {
      emit_add_gr_i4(ctx, R0, ro, lo, 0);
      emit_outofbound_check(ctx, rl, R0, 0);
    } else {
      emit_outofbound_check(ctx, rl, ro, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Lowered memory accesses.

void emit_amemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset) {
  load(ctx, kLoadDword, dst, base, offset, 0);
}

void emit_smemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset) {
  // The 32-bit header word at 8 of an object.
  if (offset->kind == EOP_CONST && offset->value == 8 && operand_type(base) == OPND_T_REF) {
    // A doubleword load at 8 would also take in the four bytes after the header word, hence a
    // word-sized table for this one case.
    static constexpr LoadForms kHeader{emit_move_gr_memw, emit_move_gr_memwx, nullptr,
                                       emit_move_gr_memwi, false, false};
    return load(ctx, kHeader, dst, base, offset, 0);
  }
  load(ctx, kLoadDword, dst, base, offset, 0);
}

// Selects width and extension by size code. These accesses use the tables unchanged, so a constant
// base with a constant offset is allowed here, unlike for array elements.
void emit_imemload(EmitContextT *ctx, int code, EmitOperandT *dst, EmitOperandT *base,
                   EmitOperandT *offset) {
  switch (code) {
    case MEMSIZE_WORD: return load(ctx, kLoadInt, dst, base, offset, 0);
    case MEMSIZE_BYTE: return load(ctx, kLoadByte, dst, base, offset, 0);
    case MEMSIZE_HALF: return load(ctx, kLoadShort, dst, base, offset, 0);
    case MEMSIZE_UHALF: return load(ctx, kLoadChar, dst, base, offset, 0);
    default: return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  }
}

void emit_fmemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset) {
  load(ctx, kLoadSingle, dst, base, offset, 0);
}

void emit_dmemload(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *base, EmitOperandT *offset) {
  load(ctx, kLoadDouble, dst, base, offset, 0);
}

void emit_amemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value, EmitOperandT *barrier) {
  store(ctx, kStoreDword, base, offset, value, 0);
  // The barrier follows the store and names the object through its own operand, since base may be
  // some other address. A null pointer or an empty operand means that no barrier is wanted.
  if (barrier && barrier->kind != EOP_NONE && PUTFIELD_WB_REQUIRED)
    emit_write_barrier(ctx, R11, emit_source_reg(ctx, barrier));
}

// The signed and unsigned halfword codes share one store, because only the low 16 bits of the
// value reach memory.
void emit_imemstore(EmitContextT *ctx, int code, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value) {
  switch (code) {
    case MEMSIZE_BYTE: return store(ctx, kStoreByte, base, offset, value, 0);
    case MEMSIZE_WORD: return store(ctx, kStoreWord, base, offset, value, 0);
    case MEMSIZE_HALF: case MEMSIZE_UHALF: return store(ctx, kStoreHalf, base, offset, value, 0);
    default: return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  }
}

void emit_fmemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value) {
  store(ctx, kStoreSingle, base, offset, value, 0);
}

void emit_dmemstore(EmitContextT *ctx, EmitOperandT *base, EmitOperandT *offset,
                    EmitOperandT *value) {
  store(ctx, kStoreDouble, base, offset, value, 0);
}

void emit_pindown(EmitContextT *ctx, EmitOperandT *op) {
  // Brings a spilled operand into a register without using it yet. An operand that is a constant,
  // a machine register or already resident emits nothing.
  if (is_spilled(op)) loadSpill(ctx, op->slot);
}
