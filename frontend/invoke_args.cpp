// Invocation argument analysis over live bytecode.
#include "frontend/invoke_args.h"

#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/bytecode_reader.h"
#include "frontend/bytecode_tables.h"
#include "frontend/stack_effect.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// The local a load reads and whether it takes two slots; -1 for anything else.
int load_local(const bc_word &w, bool *two_slot) {
  unsigned op = w.op();
  *two_slot = false;
  if (op >= opc_iload && op <= opc_aload) {
    *two_slot = op == opc_lload || op == opc_dload;
    return w.b[1];
  }
  if (op >= opc_iload_0 && op <= opc_aload_3) {
    // The short forms come four to a type in the order i, l, f, d, a, so the quotient gives the
    // type and the remainder the local: lload_2 is six after iload_0, hence group 1, two slots,
    // local 2.
    unsigned group = (op - opc_iload_0) / 4;  // i l f d a
    *two_slot = group == 1 || group == 3;
    return (int)((op - opc_iload_0) % 4);
  }
  return -1;
}

// The local a store (or iinc) writes, with its width; -1 for anything else. A wide store or iinc
// writes its 16-bit local just as well.
int stored_local(const bc_word &w, bool *two_slot) {
  unsigned op = w.op();
  *two_slot = false;
  if (op == opc_wide) {
    unsigned inner = w.b[1];
    // The wide prefix moves the real opcode to byte 1 and the index, high byte first, to bytes 2
    // and 3. A wide load or ret ends as -1 below.
    int index = (w.b[2] << 8) | w.b[3];
    if (inner >= opc_istore && inner <= opc_astore) {
      *two_slot = inner == opc_lstore || inner == opc_dstore;
      return index;
    }
    return inner == opc_iinc ? index : -1;
  }
  if (op >= opc_istore && op <= opc_astore) {
    *two_slot = op == opc_lstore || op == opc_dstore;
    return w.b[1];
  }
  if (op >= opc_istore_0 && op <= opc_astore_3) {
    unsigned group = (op - opc_istore_0) / 4;
    *two_slot = group == 1 || group == 3;
    return (int)((op - opc_istore_0) % 4);
  }
  if (op == opc_iinc) return w.b[1];
  return -1;
}

bool is_constant_push(unsigned op) {
  return op == opc_aconst_null || (op >= opc_iconst_m1 && op <= opc_dconst_1) || op == opc_bipush ||
         op == opc_sipush;
}

bool is_passthrough(unsigned op) { return op == opc_checkcast || op == opc_checkcast_quick; }

bool bit(const uint64_t *set, uint64_t k) { return set && mis_bit(set, k); }

}  // namespace

void analysis_a_invocation_parameter_loader_on_bytecode(milist *r, MIsinfoT *caller, MIainfoT *mia) {
  MIparamT *prm = r->param;
  if (!prm || prm->np == 0 || !caller || !caller->mb) return;
  uint16_t np = prm->np;
  // Reset before the returns below, so a parameter the walk does not reach reads -1.
  for (uint16_t i = 0; i < np; i++) prm->locations[i].pc = -1;
  MethodBlock *callee = nullptr;
  MIsinfoT *callee_summary = nullptr;
  if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MB) {
    callee = (MethodBlock *)r->target;
  } else if ((r->flags & MIL_TARGET_MASK) == MIL_TARGET_MISINFO) {
    callee_summary = (MIsinfoT *)r->target;
    callee = callee_summary ? callee_summary->mb : nullptr;
  }
  if (!callee) return;
  MethodBlock *mb = caller->mb;
  auto size_of = [&](int i) { return (prm->kinds[i] & MIP_TWO_SLOT) ? 2 : 1; };
  int s = callee->args_size;
  int cur = np - 1;
  // depth counts the argument slots still on the stack; target is the depth just under the current
  // parameter, which is also its slot in the callee. For a static call taking (int, long), s is 3
  // and the long has target 1: an lload brings depth from 3 to 1 and matches, and the int then
  // gets target 0.
  int target = s - size_of(cur);
  int depth = s;
  // The stored-locals set, kept in the control block and grown when too small.
  uint32_t nbits = mb->nlocals + 2u;
  uint32_t bytes = (uint32_t)(mis_words(nbits) * sizeof(uint64_t));
  // _n_working_bits is compared and stored as a byte count here. The buffer is reused from one
  // call site to the next, hence the clearing below.
  if (mia->_n_working_bits < bytes || !mia->_working_bitvector) {
    mia->_working_bitvector = (uint64_t *)bb_table_alloc(mia->_pool, bytes);
    mia->_n_working_bits = bytes;
  }
  uint64_t *stored = mia->_working_bitvector;
  memset(stored, 0, bytes);
  if (bit(caller->leaders, r->pc) || (r->flags2 & MIL2_STRING_PATTERN) || !caller->insns) return;

  ClassBlock *cb = mb->clazz;
  uint64_t *cp = cb ? cb->constantpool : nullptr;
  const uint8_t *types = cp ? cp_tags(cp) : nullptr;
  minfo *mi = mia->_method_info;
  bool receiver_call = (r->flags & MIL_CLASS_MASK) != 0;
  bool instance_caller = !(mb->access & ACC_STATIC);
  auto mark_store = [&](int local, bool two) {
    if (local < 0) return;
    if ((uint32_t)local < nbits) mis_set_bit(stored, (uint64_t)local);
    if (two && (uint32_t)local + 1 < nbits) mis_set_bit(stored, (uint64_t)local + 1);
  };
  auto is_stored = [&](int local, bool two) {
    if ((uint32_t)local < nbits && mis_bit(stored, (uint64_t)local)) return true;
    // A long loaded from local 3 is also spoilt by a store into local 4, so both halves are looked
    // up.
    return two && (uint32_t)local + 1 < nbits && mis_bit(stored, (uint64_t)local + 1);
  };
  auto callee_writes = [&](int slot, bool two) {
    const uint64_t *w = callee_summary->arg_slots;
    if (!w) return false;
    if (slot >= 0 && slot < callee->args_size && mis_bit(w, (uint64_t)slot)) return true;
    return two && slot + 1 < callee->args_size && mis_bit(w, (uint64_t)slot + 1);
  };

  int64_t pc = (int64_t)r->pc - 1;
  for (;;) {
    while (pc >= 0 && !mis_bit(caller->insns, (uint64_t)pc)) pc--;
    if (pc < 0) break;
    bc_word w = jit_read_bytecode(mb->code, (uint32_t)pc, mb->code_length, mia->_ee);
    unsigned op = w.op();
    int p = jit_opc_spec[op].pushes;
    if (p < 0) p = cp ? get_push_stack_size_for_variable_stack_size(w.b, cp, types, cb, mi) : -1;
    if (p < 0) break;
    // Swap reorders two values without changing the depth, so matching by depth would name the
    // wrong instructions from here on.
    if (op == opc_swap) {
      r->flags |= MIL_ARGS_UNMATCHED;
      break;
    }
    // Undoing the pushes gives the depth underneath this instruction's results; at or below
    // target, it is the one that pushed the current parameter. The pops are added back at the
    // bottom of the loop.
    depth -= p;
    bool done = false;
    if (depth <= target && cur >= 0) {
      prm->locations[cur].pc = (int32_t)pc;
      if (is_passthrough(op)) {
        // The parameter stays current: the instruction that pushed the operand takes its place.
      } else if ((p == 1 || p == 2) && op != opc_dup) {
        if (op < 0x2e) {
          uint16_t k = prm->kinds[cur] & MIP_TWO_SLOT;
          bool two = false;
          int local = load_local(w, &two);
          int slot = target;
          if (local >= 0) {
            k |= MIP_LOCAL;
            // The walk runs backwards, so the stores collected so far lie between this load and
            // the call. For iload_1, iinc 1, invoke, local 1 is already marked and the argument
            // does not count as kept.
            bool kept = !is_stored(local, two);
            if (kept) k |= MIP_LOCAL_KEPT;
            if (local == slot) k |= MIP_SAME_SLOT;
            if (callee_summary && kept && !callee_writes(slot, size_of(cur) == 2)) k |= MIP_NOT_WRITTEN;
            if (cur == 0 && !two) prm->a0 = local;
            if (cur == 0 && local == 0 && op == opc_aload_0 && receiver_call && instance_caller &&
                !(caller->attr & MIS_WRITES_RECEIVER))
              k |= MIP_RECEIVER_THIS;
            if (cur == 0 && op == opc_aload && w.b[1] == 0 && receiver_call && instance_caller &&
                !(caller->attr & MIS_WRITES_RECEIVER))
              k |= MIP_RECEIVER_THIS;
          } else if (is_constant_push(op) && !(op == opc_aconst_null && cur == 0 && receiver_call)) {
            k |= MIP_CONSTANT;
            if (callee_summary && !callee_writes(slot, size_of(cur) == 2)) k |= MIP_NOT_WRITTEN;
          }
          prm->kinds[cur] = (uint16_t)(prm->kinds[cur] | k);
        }
        cur--;
        if (cur >= 0) target = depth - size_of(cur);
      } else {
        // One instruction covers several parameters.
        int floor = depth > 0 ? depth : 0;
        while (cur > 0 && target > floor) {
          cur--;
          target -= size_of(cur);
          prm->locations[cur].pc = (int32_t)pc;
        }
        cur--;
        if (cur >= 0) {
          target -= size_of(cur);
          if (target + size_of(cur) != floor) {
            r->flags |= MIL_ARGS_UNMATCHED;
            break;
          }
        }
      }
      done = cur < 0;
    }
    if (done) break;
    int q = jit_opc_spec[op].pops;
    if (q < 0) q = cp ? get_pop_stack_size_for_variable_stack_size(w.b, mb->code + pc, cp, types, cb, mi) : -1;
    if (q < 0) break;
    bool two = false;
    mark_store(stored_local(w, &two), two);
    depth += q;
    // Tested after the instruction has been handled: the first instruction of a block may still
    // push an argument, but nothing before it is certain to run ahead of the call.
    if (bit(caller->leaders, (uint64_t)pc)) break;
    pc--;
  }
}
