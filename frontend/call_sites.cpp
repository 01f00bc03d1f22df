// Call-site classification and loop marking.
#include "frontend/call_sites.h"

#include <cstring>

#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "vmrecords.h"

namespace {

bool is_static(const MethodBlock *m) { return m->access & ACC_STATIC; }
bool is_abstract(const MethodBlock *m) { return m->access & ACC_ABSTRACT; }
bool in_interface(const MethodBlock *m) { return m->clazz && (m->clazz->access & ACC_INTERFACE); }
bool single_target(const MethodBlock *m) {
  return (m->clazz && (m->clazz->access & ACC_FINAL)) || (m->access & (ACC_PRIVATE | ACC_FINAL));
}
bool in_object(const MethodBlock *m) {
  return m->clazz && m->clazz->name && std::strcmp(m->clazz->name, "java/lang/Object") == 0;
}

void drop(int *resolved, MethodBlock **target) {
  *target = nullptr;
  *resolved = 0;
}

}  // namespace

MethodBlock *JIT_quickSelectionSuperMethod(MethodBlock *caller, MethodBlock *target) {
  if (!caller || !target || !vamo_isSpecialSuperCall) return target;
  // An interface method (a default method the superclass inherits) is called itself, as the
  // interpreter calls it: its method-table index numbers the interface's methods, not the slots
  // of the superclass's table.
  if (in_interface(target)) return target;
  if (!vamo_isSpecialSuperCall(caller->clazz, target)) return target;
  ClassBlock *super = caller->clazz ? caller->clazz->superclass : nullptr;
  MethodTable *mt = super ? super->methodtable : nullptr;
  if (!mt || target->mt_index >= mt->nslots || !mt->slots[target->mt_index]) return target;
  return mt->slots[target->mt_index];
}

int get_invoke_op(unsigned opcode, int *resolved, MethodBlock *caller, MethodBlock **target,
                  int *mt_index) {
  MethodBlock *t = *target;
  switch (opcode) {
    case opc_invokevirtual:
      if (t && is_static(t)) {
        drop(resolved, target);
        return INVOKE_VIRTUAL;
      }
      // A method the class inherits from an interface (a default method): its method-table index
      // numbers the interface's methods, and the receiver class's slot for it differs from class
      // to class, so the call selects the method as an interface call does.
      if (t && in_interface(t)) return INVOKE_INTERFACE;
      if (t && single_target(t)) return INVOKE_DIRECT;
      if (t && in_object(t)) return INVOKE_VIRTUAL_OBJECT;
      return INVOKE_VIRTUAL;
    case opc_invokespecial: {
      if (!t) return INVOKE_SPECIAL_UNKNOWN;
      int kind = INVOKE_DIRECT;
      MethodBlock *selected = JIT_quickSelectionSuperMethod(caller, t);
      if (selected != t) {
        kind = INVOKE_SUPER;
        *mt_index = t->mt_index;
        *target = t = selected;
      }
      // A default method (I.super.m(), or one the superclass inherits) is called directly.
      if (is_static(t) || is_abstract(t)) {
        drop(resolved, target);
        return INVOKE_SPECIAL_UNKNOWN;
      }
      return kind;
    }
    case opc_invokestatic:
      // Static methods of interfaces included.
      if (t && (!is_static(t) || is_abstract(t))) drop(resolved, target);
      return INVOKE_STATIC;
    case opc_invokeinterface:
      if (t && (!in_interface(t) || is_static(t))) drop(resolved, target);
      return *resolved ? INVOKE_INTERFACE : INVOKE_INTERFACE_NO_TARGET;
    case opc_invokevirtual_quick:
    case opc_invokevirtual_quick_w:
    case opc_invokevirtualobject_quick: {
      int kind = opcode == opc_invokevirtualobject_quick || (t && in_object(t))
                     ? INVOKE_VIRTUAL_OBJECT
                     : INVOKE_VIRTUAL_QUICK;
      if (t && single_target(t)) kind = INVOKE_DIRECT;
      return kind;
    }
    case opc_invokenonvirtual_quick: return INVOKE_DIRECT;
    case opc_invokesuper_quick: return INVOKE_SUPER;
    case opc_invokestatic_quick: return INVOKE_STATIC_QUICK;
    case opc_invokeinterface_quick: return INVOKE_INTERFACE;
    default: return INVOKE_NONE;
  }
}

void set_invoke_within_loop(milist *first, milist *stop) {
  for (milist *r = first; r && r != stop; r = r->next) r->flags |= MIL_IN_LOOP;
}

void detect_invocations_within_loop(MIsinfoT *mis, MIainfoT *mia) {
  MethodBlock *mb = mis->mb;
  const uint8_t *code = mb->code;
  uint32_t length = mb->code_length;
  // One cursor per code offset: the first call record at or after the block starting there.
  uint64_t bytes = (uint64_t(length) + 1) * sizeof(milist *);
  if (mia->_n_working_buf < bytes) {
    mia->_working_buf = jit_wmem_alloc(1, mia->_pool, bytes);
    mia->_n_working_buf = uint32_t(bytes);
  }
  auto **table = static_cast<milist **>(mia->_working_buf);
  std::memset(table, 0, bytes);

  milist *cursor = mis->callee;
  uint32_t pc = 0;
  bool block_start = true;
  while (pc < length) {
    if (mis_bit(mis->leaders, pc)) {
      if (!mis_bit(mis->reached, pc)) {
        while (pc < length && !mis_bit(mis->reached, pc)) pc++;
        continue;
      }
      block_start = true;
    }
    if (block_start) {
      table[pc] = cursor;
      block_start = false;
    }
    if (cursor && cursor->pc == pc) cursor = cursor->next;
    unsigned op = jit_read_bytecode(code, pc, length, mia->_ee).op();
    uint32_t size = bc_insn_length(code, pc, length, op);
    if (size == 0) return;  // the prescan has refused such code already
    uint32_t next = pc + size;
    bool last = next >= length || mis_bit(mis->leaders, next);
    if (last) {
      auto loop_to = [&](int32_t offset) {
        if (offset >= 0) return;
        int64_t target = int64_t(pc) + offset;
        if (target < 0) return;
        milist *head = table[target];
        if (head && head != cursor) {
          mis->attr |= MIS_LOOPS;
          set_invoke_within_loop(head, cursor);
        }
      };
      if (bc_is_cond_branch(op) || op == opc_goto) {
        loop_to(bc_s16(code + pc + 1));
      } else if (op == opc_goto_w) {
        loop_to(bc_s32(code + pc + 1));
      } else if (bc_is_switch(op)) {
        bc_switch s;
        if (!bc_decode_switch(code, pc, length, op, &s)) {
          loop_to(bc_switch_default(code, &s));
          for (uint32_t i = 0; i < s.n_targets; i++) loop_to(bc_switch_target(code, &s, op, i));
        }
      }
    }
    pc = next;
  }
}
