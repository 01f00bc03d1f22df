// Constant-pool accessors for the bytecode graphs' users: the resolved block, or the descriptor or
// class name, of the entry an instruction names. An entry counts only when its index is usable
// (above 0, below the pool's count) and its tag (low 7 bits; 0x80 resolved) is the one asked for.
//
// Unresolved slots are read by our VM's encodings (include/vmrecords.h): a Class entry's name
// index in bits 16-31, a field or method reference's class index in bits 48-63 and its
// name-and-type index in bits 16-31, a name-and-type entry's name in bits 48-63 and descriptor in
// bits 32-47; a Utf8 slot holds the text. The VM stores a resolved slot before its tag, so a slot
// found even under an unresolved tag is a block being published and is read as resolved.
#include <cstring>

#include "frontend/bytecode_tables.h"
#include "qopt/bc_analysis.h"
#include "vmrecords.h"

namespace {

struct Pool {
  uint64_t *cp;
  const uint8_t *tags;
  uint64_t count;
};

bool pool_of(ClassBlock *cb, Pool *p) {
  if (!cb || !cb->constantpool) return false;
  p->cp = cb->constantpool;
  p->tags = cp_tags(p->cp);
  p->count = cp_count(p->cp);
  return p->tags != nullptr;
}

bool usable(const Pool &p, uint64_t index) { return index > 0 && index < p.count; }

uint8_t tag_of(const Pool &p, uint64_t index) {
  return __atomic_load_n(&p.tags[index], __ATOMIC_ACQUIRE);
}

uint64_t slot_of(const Pool &p, uint64_t index) {
  return __atomic_load_n(&p.cp[index], __ATOMIC_ACQUIRE);
}

// The operand index of the instruction.
uint32_t operand_index(const uint8_t *insn) {
  switch (insn[0]) {
    case opc_invokevirtual_quick:
    case opc_invokevirtualobject_quick:
    case opc_getfield_quick:
    case opc_putfield_quick:
    case opc_getfield2_quick:
    case opc_putfield2_quick:
      return insn[2];
    default:
      return bc_u16(insn + 1);
  }
}

// An entry of one of the two tags (the second 0 for none). *slot gets its slot; answers false when
// the index is not usable or the tag differs, and stores whether the slot holds a block.
bool entry(const Pool &p, uint64_t index, uint8_t tag, uint8_t tag2, uint64_t *slot,
           bool *resolved) {
  if (!usable(p, index)) return false;
  uint8_t t = tag_of(p, index);
  uint8_t kind = t & 0x7f;
  if (kind != tag && (tag2 == 0 || kind != tag2)) return false;
  *slot = slot_of(p, index);
  *resolved = (t & CP_RESOLVED) || (*slot != 0 && !(*slot & 1));
  return true;
}

const char *utf8(const Pool &p, uint64_t index) {
  if (!usable(p, index) || (tag_of(p, index) & 0x7f) != CONSTANT_Utf8) return nullptr;
  return reinterpret_cast<const char *>(slot_of(p, index));
}

// The descriptor of a name-and-type entry, when its name and descriptor are Utf8 entries.
const char *nat_descriptor(const Pool &p, uint64_t nat) {
  if (!usable(p, nat) || (tag_of(p, nat) & 0x7f) != CONSTANT_NameAndType) return nullptr;
  uint64_t s = slot_of(p, nat);
  if (!utf8(p, cp_nat_name(s))) return nullptr;
  return utf8(p, cp_nat_sig(s));
}

// A Class entry that is resolved or names a Utf8 entry.
bool class_entry_ok(const Pool &p, uint64_t index) {
  uint64_t slot;
  bool resolved;
  if (!entry(p, index, CONSTANT_Class, 0, &slot, &resolved)) return false;
  return resolved || utf8(p, cp_unresolved_class_name(slot)) != nullptr;
}

template <typename T>
T *as(uint64_t slot) {
  return reinterpret_cast<T *>(slot);
}

}  // namespace

MethodBlock *getMethodBlock(ClassBlock *cb, const uint8_t *insn) {
  if (!cb || !insn) return nullptr;
  if (insn[0] == opc_invokesuper_quick) {
    MethodTable *mt = cb->methodtable;
    uint32_t slot = bc_u16(insn + 1);
    if (!mt || slot >= mt->nslots) return nullptr;
    return mt->slots[slot];
  }
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Methodref, CONSTANT_InterfaceMethodref, &slot,
             &resolved) ||
      !resolved)
    return nullptr;
  return as<MethodBlock>(slot);
}

const char *getMethodSignature(ClassBlock *cb, const uint8_t *insn) {
  if (!cb || !insn) return nullptr;
  if (insn[0] == opc_invokesuper_quick) {
    MethodBlock *mb = getMethodBlock(cb, insn);
    return mb ? mb->signature : nullptr;
  }
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Methodref, CONSTANT_InterfaceMethodref, &slot,
             &resolved))
    return nullptr;
  if (resolved) return as<MethodBlock>(slot)->signature;
  if (!class_entry_ok(p, cp_unresolved_member_class(slot))) return nullptr;
  return nat_descriptor(p, cp_unresolved_member_nat(slot));
}

FieldBlock *getFieldBlock(ClassBlock *cb, const uint8_t *insn) {
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!insn || !pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Fieldref, 0, &slot, &resolved) || !resolved)
    return nullptr;
  return as<FieldBlock>(slot);
}

const char *getFieldSignature(ClassBlock *cb, const uint8_t *insn) {
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!insn || !pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Fieldref, 0, &slot, &resolved))
    return nullptr;
  if (resolved) return as<FieldBlock>(slot)->signature;
  return nat_descriptor(p, cp_unresolved_member_nat(slot));
}

ClassBlock *getTypeBlock(ClassBlock *cb, const uint8_t *insn) {
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!insn || !pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Class, 0, &slot, &resolved) || !resolved)
    return nullptr;
  return as<ClassBlock>(slot);
}

const char *getTypeSignature(ClassBlock *cb, const uint8_t *insn) {
  Pool p;
  uint64_t slot;
  bool resolved;
  if (!insn || !pool_of(cb, &p) ||
      !entry(p, operand_index(insn), CONSTANT_Class, 0, &slot, &resolved))
    return nullptr;
  if (resolved) return as<ClassBlock>(slot)->name;
  return utf8(p, cp_unresolved_class_name(slot));
}
