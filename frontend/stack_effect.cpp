// Variable stack effects and value types of bytecode instructions.
#include "frontend/stack_effect.h"

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/cp_query.h"
#include "inliner.h"
#include "vmrecords.h"

namespace {

// The resolved block in a constant-pool slot, or null when the entry is unresolved or the index
// lies outside the pool.
void *resolved_slot(uint64_t *cp, unsigned index) {
  // Slot 0 and anything at or past cp_count are refused before the load, so callers may pass an
  // index straight from the bytecode.
  if (!cp || index < 1 || index >= cp_count(cp)) return nullptr;
  // One acquire load serves both the test and the result: the tag bit and the pointer come from
  // the same value even if another thread resolves the entry meanwhile, and the block's contents
  // are read only after the pointer.
  uint64_t v = __atomic_load_n(cp + index, __ATOMIC_ACQUIRE);
  // A set low bit marks an entry that is still unresolved; such a value must never be used as a
  // pointer.
  return (v & 1) || v == 0 ? nullptr : reinterpret_cast<void *>(v);
}

// The method an invocation names: the pool slot of its 16-bit index, the slot of its second
// operand byte for invokevirtual_quick and invokevirtualobject_quick, or the superclass's
// method-table entry for invokesuper_quick.
MethodBlock *invoked_method(const uint8_t *insn, uint64_t *cp, ClassBlock *cb) {
  switch (insn[0]) {
    case opc_invokevirtual_quick:
    case opc_invokevirtualobject_quick:
      // Here the pool index is the single byte insn[2], so reading a 16-bit index from insn + 1
      // would mix in the other operand byte.
      return static_cast<MethodBlock *>(resolved_slot(cp, insn[2]));
    case opc_invokesuper_quick: {
      ClassBlock *super = cb ? cb->superclass : nullptr;
      MethodTable *mt = super ? super->methodtable : nullptr;
      uint16_t slot = bc_u16(insn + 1);
      // The operand is a method-table slot and not a pool index, hence the check against nslots.
      // No superclass or no table also gives null, which callers treat as unknown.
      return mt && slot < mt->nslots ? mt->slots[slot] : nullptr;
    }
    default:
      return static_cast<MethodBlock *>(resolved_slot(cp, bc_u16(insn + 1)));
  }
}

// Forms with a 16-bit pool index. Only for these can a method still be looked up by name while its
// slot is unresolved.
bool is_invocation_with_pool_index(unsigned op) {
  return (op >= opc_invokevirtual && op <= opc_invokeinterface) ||
         op == opc_invokenonvirtual_quick || op == opc_invokestatic_quick ||
         op == opc_invokeinterface_quick || op == opc_invokevirtual_quick_w;
}
bool is_invocation_by_slot(unsigned op) {
  return op == opc_invokevirtual_quick || op == opc_invokevirtualobject_quick ||
         op == opc_invokesuper_quick;
}

// Words of a value of the type that `descriptor` begins with.
int value_words(const char *descriptor) {
  // -1 means unknown throughout these helpers, distinct from 0 words, and callers pass it on.
  if (!descriptor) return -1;
  switch (descriptor[0]) {
    case 'D': case 'J': return 2;
    case 'B': case 'C': case 'F': case 'I': case 'L': case 'S': case 'Z': case '[': return 1;
    default: return -1;
  }
}

int return_words(const MethodBlock *mb) {
  if (!mb) return -1;
  const char *ret = get_method_return_signature(mb->signature);
  // Void has to be caught here, because value_words would answer -1 for 'V' and turn a known empty
  // result into an unknown one.
  if (ret && ret[0] == 'V') return 0;
  return value_words(ret);
}

// Descriptor of the field a field instruction names: the resolved block's, else (with a compile
// context) the one remembered for the unresolved entry.
const char *field_descriptor(unsigned index, uint64_t *cp, ClassBlock *cb, minfo *mi) {
  if (auto *fb = static_cast<FieldBlock *>(resolved_slot(cp, index))) return fb->signature;
  // The bounds are tested again because a null from resolved_slot does not tell an unresolved
  // entry from an index outside the pool.
  if (mi && cb && cp && index >= 1 && index < cp_count(cp)) return get_field_signature(cb, int(index), mi);
  return nullptr;
}

// Folds arrays into the reference letter, so a field of type "[I" is reported as 'L'.
int letter(int c) { return c == '[' ? 'L' : c; }

}  // namespace

int get_push_stack_size_for_variable_stack_size(const uint8_t *insn, uint64_t *cp,
                                                const uint8_t *, ClassBlock *cb, minfo *mi) {
  unsigned op = insn[0];
  if (op < 168 || op > 227) return -1;
  // The effect of a widened instruction is that of the opcode in the second byte; the prefix only
  // enlarges its operands.
  if (op == opc_wide) return jit_opc_spec[insn[1]].pushes;
  if (is_invocation_with_pool_index(op) || is_invocation_by_slot(op))
    return return_words(invoked_method(insn, cp, cb));
  if (op == opc_getstatic || op == opc_getfield || op == opc_getfield_quick_w)
    return value_words(field_descriptor(bc_u16(insn + 1), cp, cb, mi));
  return -1;
}

int get_pop_stack_size_for_variable_stack_size(const uint8_t *insn, const uint8_t *, uint64_t *cp,
                                               const uint8_t *, ClassBlock *cb, minfo *mi) {
  unsigned op = insn[0];
  if (op < 179 || op > 228) return -1;
  // As for pushes, the table entry of the widened opcode applies.
  if (op == opc_wide) return jit_opc_spec[insn[1]].pops;
  if (op == opc_putstatic) return value_words(field_descriptor(bc_u16(insn + 1), cp, cb, mi));
  if (op == opc_putfield || op == opc_putfield_quick_w) {
    int w = value_words(field_descriptor(bc_u16(insn + 1), cp, cb, mi));
    // The object reference lies below the value: a field of type 'J' pops 1 + 2 = 3 words. An
    // unknown width stays -1, since adding 1 would make it look like a valid 0.
    return w < 0 ? -1 : 1 + w;
  }
  if (is_invocation_with_pool_index(op) || is_invocation_by_slot(op)) {
    MethodBlock *m = invoked_method(insn, cp, cb);
    // args_size is taken as the whole count, with no extra word added for a receiver.
    return m ? int(m->args_size) : -1;
  }
  if (op == opc_invokeignored_quick) return insn[1];
  // One int per dimension is popped, and the dimension count follows the 16-bit class index. This
  // is why insn must hold at least four bytes.
  if (op == opc_multianewarray || op == opc_multianewarray_quick) return insn[3];
  return -1;
}

int get_data_type_of_bytecode(const uint8_t *insn, uint64_t *cp, const uint8_t *types,
                              ClassBlock *cb, int type_so_far, minfo *mi) {
  unsigned op = insn[0];
  switch (op) {
    case opc_iconst_m1: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case opc_iconst_5:
    case opc_bipush: case opc_sipush: case opc_iload: case 0x1a: case 0x1b: case 0x1c: case 0x1d:
    case opc_iaload: case 0x60: case 0x64: case 0x68: case opc_idiv: case opc_irem: case opc_ineg:
    case opc_ishl: case opc_ishr: case opc_iushr: case opc_iand: case opc_ior: case opc_ixor:
    case opc_l2i: case opc_f2i: case opc_d2i: case opc_lcmp: case opc_fcmpl: case opc_fcmpg:
    case opc_dcmpl: case opc_dcmpg: case opc_arraylength:
      return 'I';
    case opc_lconst_0: case opc_lconst_1: case opc_lload: case 0x1e: case 0x1f: case 0x20:
    case 0x21: case opc_laload: case 0x61: case 0x65: case 0x69: case opc_ldiv: case opc_lrem:
    case opc_lneg: case opc_lshl: case opc_lshr: case opc_lushr: case opc_land: case opc_lor:
    case opc_lxor: case opc_i2l: case opc_f2l: case opc_d2l:
      return 'J';
    case opc_fconst_0: case 0x0c: case 0x0d: case opc_fload: case 0x22: case 0x23: case 0x24:
    case 0x25: case opc_faload: case 0x62: case 0x66: case 0x6a: case 0x6e: case 0x72:
    case opc_fneg: case opc_i2f: case opc_l2f: case opc_d2f:
      return 'F';
    case opc_dconst_0: case opc_dconst_1: case opc_dload: case 0x26: case 0x27: case 0x28:
    case 0x29: case opc_daload: case 0x63: case 0x67: case 0x6b: case 0x6f: case 0x73:
    case opc_dneg: case opc_i2d: case opc_l2d: case opc_f2d:
      return 'D';
    case opc_aconst_null: case opc_aload: case 0x2a: case 0x2b: case 0x2c: case 0x2d:
    case opc_aaload: case opc_new: case opc_newarray: case opc_anewarray: case opc_checkcast:
    case opc_multianewarray: case opc_new_quick: case opc_anewarray_quick:
    case opc_checkcast_quick: case opc_multianewarray_quick: case opc_hardware:
      return 'L';
    // Boolean arrays are read with baload too, so 'B' does not prove that the element is a byte.
    case opc_baload: case opc_i2b: return 'B';
    case opc_caload: case opc_i2c: return 'C';
    case opc_saload: case opc_i2s: return 'S';
    case opc_instanceof: case opc_instanceof_quick: return 'Z';
    case opc_dup: return type_so_far;
    case opc_ldc: case opc_ldc_quick: case opc_ldc_w: case opc_ldc_w_quick: {
      unsigned index = (op == opc_ldc || op == opc_ldc_quick) ? insn[1] : bc_u16(insn + 1);
      if (!cp || index < 1 || index >= cp_count(cp)) return 0;
      // The top bit of a tag byte is not part of the constant's kind and is masked off before
      // comparing.
      switch (types[index] & 0x7f) {
        case CONSTANT_Integer: return 'I';
        case CONSTANT_Float: return 'F';
        case CONSTANT_String: return 'L';
        default: return 0;
      }
    }
    case opc_ldc2_w: case opc_ldc2_w_quick: {
      unsigned index = bc_u16(insn + 1);
      if (!cp || index < 1 || index >= cp_count(cp)) return 0;
      switch (types[index] & 0x7f) {
        case CONSTANT_Long: return 'J';
        case CONSTANT_Double: return 'D';
        default: return 0;
      }
    }
    case opc_getstatic: case opc_getfield: case opc_getstatic_quick: case opc_getstatic2_quick:
    case opc_getfield_quick_w: case opc_getfield_quick: case opc_getfield2_quick: {
      // The two short quick forms keep a one-byte pool index in insn[2]; the others carry 16 bits.
      unsigned index = (op == opc_getfield_quick || op == opc_getfield2_quick) ? insn[2]
                                                                               : bc_u16(insn + 1);
      if (!cp || !cb || index < 1 || index >= cp_count(cp)) return 0;
      if (auto *fb = static_cast<FieldBlock *>(resolved_slot(cp, index)))
        return fb->signature ? letter(fb->signature[0]) : 0;
      return letter(get_field_signature_type(cb, int(index), mi));
    }
    case opc_wide:
      switch (insn[1]) {
        case opc_iload: return 'I';
        case opc_lload: return 'J';
        case opc_fload: return 'F';
        case opc_dload: return 'D';
        case opc_aload: return 'L';
        default: return 0;
      }
    default:
      break;
  }
  if (bc_is_invoke(op)) {
    if (MethodBlock *m = invoked_method(insn, cp, cb)) {
      const char *ret = get_method_return_signature(m->signature);
      return ret ? letter(ret[0]) : 0;
    }
    // The by-slot forms end here when their method is not found, because their operands cannot be
    // read as a 16-bit pool index.
    if (!is_invocation_with_pool_index(op) || !cb || !cp) return 0;
    unsigned index = bc_u16(insn + 1);
    if (index < 1 || index >= cp_count(cp)) return 0;
    const char *name, *signature, *class_name;
    // A nonzero answer means the lookup failed; signature is used only after a zero.
    if (get_method_name_sig_and_clname(cb, int(index), mi, nullptr, &name, &signature,
                                       &class_name))
      return 0;
    const char *ret = get_method_return_signature(signature);
    return ret ? letter(ret[0]) : 0;
  }
  return 0;
}

// Walks the code in address order, without following branches, and counts stack words. Only the
// type of the bottom word is tracked, which is enough because success needs a final depth of 0 or
// 1. Needs mis->insns filled beforehand to step over instructions of variable length.
int get_data_type_by_bytecode_traversal(MIsinfoT *mis, uint32_t start_pc, uint32_t end_pc,
                                        int *type_out, minfo *mi, void *ee) {
  MethodBlock *mb = mis->mb;
  const uint8_t *code = mb->code;
  uint32_t length = mb->code_length;
  ClassBlock *cb = mb->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  const uint8_t *types = cp ? cp_tags(cp) : nullptr;
  if (end_pc > length) end_pc = length;
  int depth = 0, type = 0;
  bool known = true;
  uint32_t pc = start_pc;
  while (pc < end_pc) {
    bc_word w = jit_read_bytecode(code, pc, length, ee);
    unsigned op = w.op();
    int pops = jit_opc_spec[op].pops;
    // A negative table entry marks a variable effect, which is worked out from the operands; if
    // that fails too, the depth is lost and the walk gives up.
    if (pops < 0) pops = get_pop_stack_size_for_variable_stack_size(w.b, code + pc, cp, types, cb, mi);
    if (pops < 0) return 1;
    depth -= pops;
    // The run would consume a value that was on the stack before start_pc.
    if (depth < 0) return 1;
    int pushes = jit_opc_spec[op].pushes;
    if (pushes < 0) pushes = get_push_stack_size_for_variable_stack_size(w.b, cp, types, cb, mi);
    if (pushes < 0) return 1;
    // After the pops the stack is empty, so this push supplies the bottom word. For iconst_1,
    // iconst_2, iadd the type is set by the first, left alone by the second at depth 1, and set
    // again by iadd, which pops both.
    if (depth == 0) {
      if (pushes == 1) {
        type = get_data_type_of_bytecode(w.b, cp, types, cb, type, mi);
        known = type != 0;
      } else if (pushes == 2) {
        // A dup that refills an emptied stack leaves two copies of the popped word, so the type
        // stands. Any other two-word push makes it unknown until a later instruction replaces it:
        // after lconst_0, l2i the type is 'I' again.
        if (op != opc_dup) {
          type = 0;
          known = false;
        }
      } else if (pushes > 2) {
        // The bottom word of a larger push is not worked out.
        return 1;
      }
    }
    depth += pushes;
    // Next instruction. "hardware" is one byte, as every walker reads it.
    int16_t len = opcode_length[op];
    if (op == opc_wide) {
      // The prefix, the opcode and a 16-bit local index make 4 bytes; iinc adds a 16-bit constant,
      // making 6.
      pc += w.b[1] == opc_iinc ? 6 : 4;
    } else if (op == opc_hardware) {
      pc += 1;
    } else if (len > 0 && len != OPCODE_LENGTH_VARIABLE) {
      pc += uint32_t(len);
    } else {
      // Variable-length instructions such as the switches are skipped by seeking the next marked
      // instruction start. With none left, next reaches length and the loop ends.
      uint32_t next = pc + 1;
      while (next < length && !mis_bit(mis->insns, next)) next++;
      pc = next;
    }
  }
  if (depth == 0) return 0;
  if (depth == 1) {
    *type_out = type;
    // The letter is stored even when it is 0, so callers must look at the return value before
    // using it.
    return known ? 0 : 1;
  }
  // Two or more words remain; a single long or double ends here as well, since it counts as two.
  return 1;
}
