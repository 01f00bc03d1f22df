// Duplication of callee blocks into the caller for the inliner.
#include "frontend/code_dup.h"

#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/straighten.h"
#include "minfo.h"

namespace {

// The frame-supplement shift applies when inlined-frame supplements exist and the index names one.
uint16_t shifted_sfs(const minfo *mi, int32_t index, int32_t shift) {
  // Only an index in 0..n_sfs-1 moves: with a shift of 5, index 2 becomes 7. Negative markers pass
  // through; -2 is stored as 0xFFFE and reads back as -2 once the caller casts it to int16_t.
  if ((mi->flags & MI_SFS) && index >= 0 && (uint32_t)index < mi->n_sfs) return (uint16_t)(index + shift);
  return (uint16_t)index;
}

// Marks the callee's block named by an inlined-return jump; a block not made yet stands in as the
// block being made.
void mark_inline_entry(minfo *mi, bbattr *new_block, uint64_t id) {
  if (id < new_block->id) mi->bbattr[id]->flags |= BB_INLINE_ENTRY;
  else new_block->flags |= BB_INLINE_ENTRY;
}

// A void return arrives as OPC_OTHERS with kind OTHERS_RETURN, so it takes the default case.
uint32_t return_kind(unsigned op) {
  switch (op) {
    case OPC_IRETURN: return GOTO_INLINED_INT;
    case OPC_LRETURN: return GOTO_INLINED_LONG;
    case OPC_FRETURN: return GOTO_INLINED_FLOAT;
    case OPC_DRETURN: return GOTO_INLINED_DOUBLE;
    case OPC_ARETURN: return GOTO_INLINED_REF;
    default: return GOTO_INLINED_VOID;
  }
}

}  // namespace

// Both ends are inclusive, and a last index past the block is cut at n_cattr. Records are
// overwritten in place, so the block's count and the positions of its other code attributes stay
// valid.
void fill_nop_in_bb(bbattr *b, uint32_t first, uint32_t last) {
  for (uint32_t i = first; i <= last && i < b->n_cattr; i++) {
    cattr *c = b->cattr[i];
    c->word0 = OPC_OTHERS | (OTHERS_NOP << CA_KIND_SHIFT);
    c->target = 0;
    c->second = 0;
    c->subop = 0;
    c->ref = 0;
    c->constant = 0;
    c->mb = nullptr;
    c->cflags |= CF_CONST_OPERAND;
  }
}

// Each record is copied bytewise, then the operands that hold callee numbers are shifted by
// opcode. Opcodes without a case keep their copied operands.
void duplicate_codeattr_for_inlining(cattr **dst, bbattr *new_block, cattr **src, uint32_t count,
                                     int32_t bb_shift, int32_t locals_shift, int32_t jsr_shift,
                                     bbattr *src_block, int32_t callee_exit_id,
                                     inline_return_record *ret, int32_t monitor_shift,
                                     int32_t sfs_shift, minfo *mi) {
  (void)src_block;
  for (uint32_t i = 0; i < count; i++) {
    cattr *c = take_cattr_record(mi);
    memcpy(c, src[i], sizeof(cattr));
    dst[i] = c;
    c->frame_supplement = shifted_sfs(mi, (int16_t)c->frame_supplement, sfs_shift);
    unsigned op = cattr_opcode(c);
    switch (op) {
      case OPC_OTHERS:
        if (cattr_kind(c) == OTHERS_RET) {
          c->subop_h0 = (uint16_t)(c->subop_h0 + locals_shift);
          break;
        }
        if (cattr_kind(c) != OTHERS_RETURN) break;
        [[fallthrough]];
      case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
        // Without a continuation record the return stays a return, as copied.
        if (ret) {
          uint32_t kind = return_kind(op);
          // This also clears the frame supplement shifted above; the jump keeps nothing of the
          // return.
          memset(c, 0, sizeof(cattr));
          c->word0 = OPC_GOTO | (kind << CA_KIND_SHIFT);
          // This must name the same block that duplicate_a_bbattr_for_inlining puts in the
          // successor list for a returning block.
          c->target = (uint64_t)ret->block;
          // Callee block 1 in the caller's numbering: with bb_shift 40 it is block 41.
          c->subop = (uint64_t)(bb_shift + 1);
          c->cflags = CF_CONST_OPERAND;
          mark_inline_entry(mi, new_block, (uint64_t)(bb_shift + 1));
        }
        break;
      case OPC_ILOAD: case OPC_ISTORE: case OPC_LLOAD: case OPC_LSTORE: case OPC_FLOAD:
      case OPC_FSTORE: case OPC_DLOAD: case OPC_DSTORE: case OPC_ALOAD: case OPC_ASTORE:
      case OPC_IINC: case OPC_EALOAD: case OPC_EASTORE: case OPC_STLD:
        c->subop_h0 = (uint16_t)(c->subop_h0 + locals_shift);
        break;
      case OPC_ELOAD: case OPC_ESTORE:
        c->subop_h1 = (uint16_t)(c->subop_h1 + locals_shift);
        break;
      case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2:
        c->target += (uint64_t)(int64_t)bb_shift;
        break;
      case OPC_GOTO:
        // With bb_shift 40 and callee_exit_id 12, target 7 becomes 47, while a target of 12 or
        // more is kept. A nonzero kind marks a jump left by an earlier inlining, whose subop names
        // a block too and must move with it.
        if ((int64_t)c->target < callee_exit_id) {
          c->target += (uint64_t)(int64_t)bb_shift;
          if (cattr_kind(c) != 0) {
            c->subop += (uint64_t)(int64_t)bb_shift;
            mark_inline_entry(mi, new_block, c->subop);
          }
        }
        break;
      case OPC_JSR:
        c->subop += (uint64_t)(int64_t)jsr_shift;
        c->target += (uint64_t)(int64_t)bb_shift;
        break;
      case OPC_LDCTABLE: {
        unsigned k = cattr_kind(c);
        // Kinds 6 and 10 have 4-byte entries and kind 7 has 8-byte ones, so three entries of kind
        // 7 copy 24 bytes. For other kinds the copy keeps the callee's target value.
        uint32_t entry = (k == 6 || k == 10) ? 4 : k == 7 ? 8 : 0;
        if (entry && c->target) {
          uint64_t bytes = (uint64_t)entry * c->subop_h0;
          void *copy = bb_table_alloc(mi->wmem, bytes ? bytes : 8);
          if (bytes) memcpy(copy, (const void *)c->target, bytes);
          c->target = (uint64_t)copy;
        }
        break;
      }
      case OPC_CHA_PATCH:
        c->subop_h1 = (uint16_t)(c->subop_h1 + bb_shift);
        // The target is a local number only when these two bits read 0x1000; otherwise it must not
        // be shifted.
        if ((c->subop_h0 & 0x3000) == 0x1000) c->target += (uint64_t)(int64_t)locals_shift;
        break;
      case OPC_SYNCENTER: case OPC_SYNCEXIT:
        c->subop_h0 = (uint16_t)(c->subop_h0 + monitor_shift);
        c->subop_h1 = (uint16_t)(c->subop_h1 + locals_shift);
        // Kind 1 carries a second local number in target.
        if (cattr_kind(c) == 1) c->target += (uint64_t)(int64_t)locals_shift;
        break;
      default:
        break;
    }
  }
}

// The new block is returned, not entered in mi->bbattr. Marking inline entries looks up ids below
// new_id in that table, so those entries must already be filled.
bbattr *duplicate_a_bbattr_for_inlining(uint32_t new_id, bbattr *cb, int32_t bb_shift,
                                        int32_t locals_shift, int32_t jsr_shift,
                                        int32_t monitor_shift, int32_t sfs_shift,
                                        const uint32_t *callsite_flags,
                                        inline_return_record *ret, inline_exit_record *exit,
                                        int32_t callee_exit_id, minfo *mi) {
  bbattr *b = (bbattr *)bb_table_alloc(mi->wmem, sizeof(bbattr));
  memset(b, 0, sizeof(bbattr));
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  b->flags = cb->flags | (callsite_flags ? (*callsite_flags & BB_KEEP_ON_ALLOC) : 0);
  b->flags2 = cb->flags2;
  b->level_index = cb->level_index;
  b->forest_depth = cb->forest_depth;
  b->id = new_id;
  // A deleted block still yields a record with its id, but with no code or successors, so the
  // numbering has no gap.
  if (cb->flags & BB_DELETED) return b;
  // Code table.
  b->n_cattr = b->cattr_capacity = cb->n_cattr;
  b->cattr = (cattr **)bb_table_alloc(mi->wmem, sizeof(cattr *) * (cb->n_cattr ? cb->n_cattr : 1));
  b->mb = cb->mb;
  b->try_region = cb->try_region;
  b->frame_supplement = (int16_t)shifted_sfs(mi, cb->frame_supplement, sfs_shift);
  // Successors.
  b->n_pred = cb->n_pred;
  b->n_succ = cb->n_succ;
  b->succ = (int32_t *)bb_table_alloc(mi->wmem, sizeof(int32_t) * (cb->n_succ + 1));
  // Read from the callee's block, because the copy's code table is still empty and its return will
  // later become a goto.
  unsigned last_op = cb->n_cattr ? cattr_opcode(cb->cattr[cb->n_cattr - 1]) : (unsigned)OPC_OTHERS;
  bool last_is_ret = cb->n_cattr && last_op == OPC_OTHERS &&
                     cattr_kind(cb->cattr[cb->n_cattr - 1]) == OTHERS_RET;
  for (uint32_t i = 0; i < cb->n_succ; i++) {
    int32_t s = cb->succ[i];
    if (s != callee_exit_id) {
      b->succ[i] = s + bb_shift;
      continue;
    }
    // Edges to the callee's exit split here: a throw or a subroutine ret goes to the caller's exit
    // pad, other endings to the continuation. Without a continuation record they all go to the
    // exit pad.
    if (ret && last_op != OPC_ATHROW && !last_is_ret) {
      b->succ[i] = ret->block;
      ret->n_pred++;
    } else {
      if (exit->preds) exit->preds[exit->n_pred] = (int32_t)new_id;
      // The count advances even when no list is given.
      exit->n_pred++;
      b->succ[i] = exit->block;
    }
  }
  // Runs after id and flags are set, since it compares ids with the new block's and may add
  // BB_INLINE_ENTRY to its flags.
  duplicate_codeattr_for_inlining(b->cattr, b, cb->cattr, cb->n_cattr, bb_shift, locals_shift,
                                  jsr_shift, cb, callee_exit_id, ret, monitor_shift, sfs_shift, mi);
  return b;
}
