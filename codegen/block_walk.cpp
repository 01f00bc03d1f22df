// The block walk of an emission pass and the dispatch of quadruples to their emitters.
#include "codegen/block_walk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bbattr.h"
#include "codegen/arith_emitters.h"
#include "codegen/operand_regs.h"
#include "codegen/array_emitters.h"
#include "codegen/back_patch.h"
#include "codegen/codegen_services.h"
#include "codegen/codegen_start.h"
#include "codegen/dispatch_targets.h"
#include "codegen/emit_driver.h"
#include "codegen/exception_checks.h"
#include "codegen/frame.h"
#include "codegen/long_ops.h"
#include "codegen/operands.h"
#include "cond_code.h"
#include "frontend/catch_frames.h"
#include "host/options.h"
#include "host/startup.h"
#include "mem_kind.h"
#include "minfo.h"
#include "op_codes.h"
#include "ppc/cpu_model.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "quadgen/quad_form.h"
#include "xfer_point.h"

namespace {

// Turns the blocks of a method, taken in layout order, into machine words. The same walk serves a
// sizing pass, which counts words, and an emitting pass, which writes them, so sizing has to
// reserve at least what emitting may need. For a block, emit_code puts down alignment and the
// saves and restores of its incoming edges, has emit_bb send the quadruples through dispatch to
// their emitters, and closes with a branch to the first successor where control falls out. The
// context carries what the steps share: code address, word count, monitor depth and what CR field
// 0 holds. Branch targets are completed afterwards by back-patching.
constexpr int R0 = 0, R1 = 1, R3 = 3, R9 = 9, R11 = 11, R12 = 12, R15 = 15, R16 = 16;
constexpr int CR_FIELD_COMPARE = 7;
constexpr uint16_t CF_NO_CR0_EFFECT = 0x10;  // cflags: the quadruple leaves CR field 0 alone
constexpr uint16_t CF_ALWAYS_TRAPS = 0x40;   // cflags: a check that always traps
constexpr uint16_t CF_ORDERING_ONLY = 0x4000;  // cflags: a monitor kept only as an ordering point
constexpr uint32_t STATED_SWAPPED = 0x80000000u;  // word0: the condition is for exchanged operands
constexpr int kExecModeOffset = 552;           // ee: u32 execution mode (1 compiled code)

// With an empty option string the lookup is skipped and the answer is false, so features switched
// off by an option starting with N stay on.
bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

bool emitting(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_EMITTING; }

bbattr *block(const EmitContextT *ctx, int id) { return ctx->bbtable[id]; }

// A successor may be stored negated; the sign is dropped here, so an entry of -7 gives block 7.
// The result -1 means the block has no successor, which callers test with >= 0 before using it as
// an index.
int first_successor(const bbattr *b) {
  if (b->n_succ == 0) return -1;
  return b->succ[0] < 0 ? -b->succ[0] : b->succ[0];
}

// The masks on block 0 answer for the whole method; both they and the edge records must exist
// before the edge chains of other blocks are consulted.
bool shrinkwrapped(const EmitContextT *ctx) {
  return ctx->sw_edges && ctx->bbtable[0] && ctx->bbtable[0]->sw_masks;
}

// Words the sizing pass counts without writing any.
void reserve_words(EmitContextT *ctx, uint32_t n) {
  // Count and address move together, 4 bytes to a word, so that addresses taken later in the
  // sizing pass include the reserved room.
  ctx->nwords += n;
  ctx->code_ptr += 4 * uint64_t(n);
}

// Compares the contents and not the pointers, so that two edges with separate but equal mask
// records can share a stub.
bool same_masks(const SaveRestoreMasks *a, const SaveRestoreMasks *b) {
  return a->gpr_save == b->gpr_save && a->gpr_restore == b->gpr_restore &&
         a->fpr_save == b->fpr_save && a->fpr_restore == b->fpr_restore &&
         a->reload_lr == b->reload_lr;
}

// ---------------------------------------------------------------------------------------------
// Block entry.

// A loop head starts on a 32-byte boundary when it is more than 15 bytes past one.
void align_loop_head(EmitContextT *ctx) {
  // The final address is not known while sizing, so the worst case is reserved: at 16 bytes past a
  // boundary, 16 bytes or four words are missing.
  if (!emitting(ctx)) return reserve_words(ctx, 4);
  uint64_t mod = ctx->code_ptr % 32;
  if (mod <= 15) return;
  int n = static_cast<int>((32 - mod) / 4);
  // Three or four words of padding are jumped over instead of executed, except on the processor
  // type tested here. At 16 past the boundary n is 4: one branch to 16 bytes ahead and three nops,
  // again four words in all.
  if (current_processor_type() != CPU_TYPE_MAPLE && n > 2) {
    emit_jmp_uncond(ctx, ctx->code_ptr + 4 * uint64_t(n));
    emit_nop(ctx, n - 1);
  } else {
    emit_nop(ctx, n);
  }
}

// The saves and restores that shrink-wrapping asks for on the edges into block `id`: one stub
// per distinct register set, the stub of the fall-through edge first, each but the last ending
// in a branch to the block body.
void emit_edge_compensation(EmitContextT *ctx, int id, int prev) {
  bbattr *b = block(ctx, id);
  EdgeCompRecordT *edges = ctx->sw_edges;
  // The sizing pass does not come through here for its count; emit_code reserves an upper bound
  // instead. Index 0 ends a chain and also means that the block has no records, so record 0 cannot
  // describe an edge.
  if (!emitting(ctx) || !shrinkwrapped(ctx) || b->sw_first_edge == 0) return;
  // The record of the block emitted just before goes first.
  int32_t head = static_cast<int32_t>(b->sw_first_edge);
  // The block just before can fall straight into the first stub without a branch, so its record is
  // moved to the front. With chain 3, 5, 8 and record 8 coming from prev, 5 becomes the end, 8
  // points to 3, and the chain reads 8, 3, 5.
  if (prev >= 0 && edges[head].source != prev) {
    for (int32_t k = head; edges[k].next; k = edges[k].next) {
      int32_t n = edges[k].next;
      if (edges[n].source == prev) {
        edges[k].next = edges[n].next;
        edges[n].next = head;
        head = n;
        break;
      }
    }
    // The block must point at the new head; otherwise the moved record would be lost to later
    // walks of the chain, such as the one that looks up the address a branch must reach.
    b->sw_first_edge = static_cast<uint32_t>(head);
  }
  // When the previous block falls in but owns no record, its path must not run through another
  // edge's saves and restores. The first stub then gets a branch in front of it that skips to the
  // block body.
  bool falls_in = prev >= 0 && first_successor(block(ctx, prev)) == id;
  bool leading = falls_in && edges[head].source != prev;
  const EdgeCompRecordT *last = nullptr;
  for (int32_t k = head; k; k = edges[k].next) {
    EdgeCompRecordT &e = edges[k];
    // A record with the same masks as the stub emitted last takes over that stub's address and
    // produces no words of its own. Its zero branch address keeps it out of the patch loop below.
    if (last && same_masks(last->masks, e.masks)) {
      e.branch_addr = 0;
      e.stub_addr = last->stub_addr;
      continue;
    }
    e.branch_addr = 0;
    // This branch belongs to the path arriving from above: it ends the preceding stub, or guards
    // the first one against fall-through. The last stub has none after it and runs into the body.
    // The address is noted before emission because the body's position is still unknown.
    if (leading) {
      e.branch_addr = ctx->code_ptr;
      emit_jmp_uncond(ctx, BRANCH_PLACEHOLDER);
    }
    e.stub_addr = ctx->code_ptr;
    emit_save_rstr_regs(ctx, e.masks);
    leading = true;
    last = &e;
  }
  // Every leading branch jumps to the block body.
  for (int32_t k = head; k; k = edges[k].next) {
    uint64_t at = edges[k].branch_addr;
    if (!at) continue;
    // The code address is now the start of the block body. The top six bits, the opcode, are kept
    // and the low 26 take the byte distance: a branch at 0x1000 with the body at 0x1040 gets 0x40.
    // Distances are multiples of 4, so the two lowest bits, which are not part of the
    // displacement, come out zero.
    auto *w = reinterpret_cast<uint32_t *>(at);
    *w = (*w & 0xfc000000u) | (static_cast<uint32_t>(ctx->code_ptr - at) & 0x03ffffffu);
  }
}

// The entry from the interpreter in the middle of the method: compiled mode, the frame, the
// callee-saved registers and the values live at the transfer point.
void emit_transfer_entry(EmitContextT *ctx, int id) {
  bbattr *b = block(ctx, id);
  // Stored in both passes; the emitting pass comes later and leaves the final address.
  ctx->minfo->xfer_code = reinterpret_cast<void *>(ctx->code_ptr);
  emit_move_gr_i2(ctx, R0, 1);
  emit_move_memw_gr(ctx, R16, kExecModeOffset, R0, MEMK_FIELD);
  if (frame_shape(ctx, false).frame) {
    // The frame is placed directly below the address in r15. This must come before the register
    // saves and the loads of live values, which go into and out of that frame.
    emit_add_gr_i4(ctx, R1, R15, -static_cast<int64_t>(ctx->frame_size), 0);
    emit_stackoverflow_check(ctx);
  }
  // The low 18 bits of the general mask and the low 14 of the floating mask are dropped from the
  // context itself, so code emitted later sees the reduced sets too.
  ctx->gpr_save &= 0xfffc0000u;
  ctx->fpr_save &= 0xffffc000u;
  // While sizing, the full set of saves is counted even for a shrink-wrapped method; the emitting
  // pass may then save just the registers named by the block's first edge record.
  if (emitting(ctx) && shrinkwrapped(ctx)) {
    if (b->sw_first_edge) emit_save_rstr_regs(ctx, ctx->sw_edges[b->sw_first_edge].masks);
  } else {
    emit_save_killed(ctx, ctx->gpr_save, ctx->fpr_save);
  }
  emit_transfer_live(ctx);
}

}  // namespace

// Upper bound of the words emit_edge_compensation may write, as if no two edges shared a stub and
// each register were both saved and restored. With 2 predecessors, 5 saved registers, near
// displacements and no reload words for the return address, it is 2 * (10 + 0 + 2) - 1 = 23 words.
uint32_t edge_compensation_reserve(const EmitContextT *ctx, uint32_t n_pred) {
  if (n_pred == 0) return 0;
  uint32_t saves = uint32_t(ctx->nsave_gpr) + ctx->nsave_fpr;
  // Beyond 16-bit displacements each save or restore goes through r0: three words.
  bool wide = uint64_t(ctx->save_off) + 8 * uint64_t(saves) + 0x8000 > 0xffff;
  // The limit is passed once save_off plus 8 bytes per register exceeds 0x7fff: with save_off
  // 0x7fe0, three registers end at 0x7ff8 and stay near, four end at 0x8000 and need three words
  // per access.
  uint32_t per_access = wide ? 3 : 1;
  uint32_t lr = lr_reload_words(ctx);
  // Per edge: each register saved or restored, the return-address reload and its mtlr, and the
  // branch to the block body (which the last edge does without).
  return n_pred * (2 * per_access * saves + lr + 2) - 1;
}

// Tells whether control can run past this quadruple. On true, emit_code adds no closing branch, so
// the answer must be true just for operations that leave the block by themselves; a wrong true
// would let execution run into whatever block is laid out next.
bool quad_ends_control(const EmitContextT *ctx, const cattr *q, int) {
  unsigned op = cattr_opcode(q);
  switch (op) {
    case OPC_GOTO: case OPC_ATHROW: case OPC_CHA_PATCH:
    case OPC_IRETURN: case OPC_LRETURN: case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN:
    case OPC_SWITCH:
      return true;
    case OPC_OTHERS: {
      unsigned k = cattr_kind(q);
      // A removed return emits nothing, so it cannot end the block, and control goes on at the
      // successor.
      return !(q->oflags & OF_REMOVED) && (k == OTHERS_RETURN || k == OTHERS_RET);
    }
    case OPC_NULLCHECK: case OPC_SIZECHECK: case OPC_SIZECHECK_RANGE:
      // When the check is known to trap, the code after it is not reached and needs no branch.
      return (q->cflags & CF_ALWAYS_TRAPS) != 0;
    case OPC_JSR: {
      const minfo *mi = ctx->minfo;
      // The unsigned cast turns a negative index into a large one, so the single bound test below
      // rejects it as well.
      uint32_t j = static_cast<uint32_t>(q->subop);
      bool noret = mi && j < mi->n_jsr && (mi->jsr[j].flags & JSR_NORET);
      const bbattr *b = ctx->bbtable[ctx->cur_bb];
      return noret || b->n_succ != 1;
    }
    // Compare-and-branch quadruples land here too: their not-taken path still needs the way to the
    // first successor that emit_code supplies.
    default:
      return false;
  }
}

// Returns 0, or 1 as soon as a block cannot be emitted, leaving the rest of the list undone. The
// list gives the layout order, and ranges, if given, receives the code extent of a block in the
// emitting pass.
int emit_code(EmitContextT *ctx, const uint32_t *list, int count, ShrinkWrapEntry *ranges) {
  minfo *mi = ctx->minfo;
  // Queued spills and the knowledge about CR field 0 belong to a single walk; leftovers from an
  // earlier one would produce stray stores or drop a needed compare.
  for (PendingSpillT &p : ctx->pending_spill) p.kind = 0;
  ctx->cr0_result = 0;
  const bool coarsen = !compile_option("NCOARSENLOCKS");
  int prev_first = -1;
  int prev = -1;
  for (int i = 0; i < count; i++) {
    const int id = static_cast<int>(list[i]);
    bbattr *b = block(ctx, id);
    ctx->cur_bb = id;
    // What CR field 0 holds may be carried into a block just when the block emitted before names
    // it as first successor and no second predecessor exists. On another path into the block the
    // field could hold something else.
    if (id != prev_first || b->n_pred > 1) ctx->cr0_result = 0;
    if (b->flags & BB_DELETED) {
      b->code_word = 0;
      continue;
    }
    // A block that occurs twice in the list is emitted at its first place.
    if (b->flags & BB_EMITTED) continue;
    // Taken before alignment and edge stubs, so the recorded range covers them along with the
    // body.
    if (emitting(ctx) && ranges) ranges[id].start = ctx->code_ptr;
    if (b->flags & BB_ALIGN_HEADER) align_loop_head(ctx);
    const uint32_t start_words = ctx->nwords;
    b->code_word = start_words;
    // Block 0 stands for "nothing follows" at the end of the list.
    const int next = i + 1 < count ? static_cast<int>(list[i + 1]) : 0;
    ctx->clinit_seen->count = -1;
    if (emitting(ctx)) {
      // Registered before the edge code is emitted, so the stubs count as part of this block's try
      // region and monitor depth.
      if (mi->n_ehandler) regist_try_region(ctx, ctx->code_ptr, b->try_region);
      if (coarsen && mi->n_sync) regist_sync_depth_region(ctx, ctx->code_ptr, b->sync_depth[0]);
    }
    if (b->flags2 & BB2_XFER_BLOCK) {
      emit_transfer_entry(ctx, id);
    } else if (!emitting(ctx)) {
      reserve_words(ctx, edge_compensation_reserve(ctx, b->n_pred));
    } else {
      emit_edge_compensation(ctx, id, prev);
    }
    emit_check_position(ctx, "block entry");
    // The block's words go to the list scheduler.
    if (emitting(ctx) && ctx->mb && !(ctx->flags & (EMIT_SCHED_OPEN | EMIT_SCHED_OFF))) {
      // Opened after the stubs: their addresses are already recorded in the edge records, and the
      // scheduler must not move those words.
      ctx->flags |= EMIT_SCHED_OPEN;
      cs_bb_initialize(ctx, ctx->code_ptr);
    }
    // The body address, behind alignment and stubs. Branches whose edge has a record go to the
    // stub address instead.
    ctx->bb_addr[id] = ctx->code_ptr;
    if (emit_bb(ctx, id, next, start_words) == 1) return 1;
    // Control that falls out of the block goes on at its first successor.
    const cattr *last = b->n_cattr ? b->cattr[b->n_cattr - 1] : nullptr;
    // With the last argument 1 the branch is left out if the successor is laid out next. It is
    // emitted while the scheduler still holds the block, so it becomes part of the scheduled
    // words.
    if ((!last || !quad_ends_control(ctx, last, id)) && first_successor(b) >= 0)
      emit_jmp_and_patch(ctx, COND_ALWAYS, first_successor(b), id, next, 1);
    b->flags |= BB_EMITTED;
    if ((ctx->flags & EMIT_SCHED_OPEN) && !(ctx->flags & EMIT_SCHED_OFF)) {
      ctx->flags &= ~EMIT_SCHED_OPEN;
      // The scheduler decides where the block ends, so the code address is taken from it before
      // the end of the range is recorded and the next block begins.
      ctx->code_ptr = cs_bb_finalize(ctx);
    }
    emit_check_position(ctx, "block end");
    if (emitting(ctx) && ranges) ranges[id].end = ctx->code_ptr;
    // Updated just for emitted blocks; deleted and already emitted ones leave the loop early and
    // do not count as the block before.
    prev_first = first_successor(b);
    prev = id;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Quadruple dispatch.

namespace {

// The operand records of one quadruple.
struct QuadOperands {
  // Slot 0 of the quadruple goes to dst and slots 1 and 2 to a and b; operations that need another
  // layout, such as array stores, use the list. A set rc asks the emitter for the form that also
  // records the result in CR field 0.
  EmitOperandT dst, a, b;
  EmitOperandT list[5];
  int rc;
};

void none(EmitOperandT *d) { *d = EmitOperandT{EOP_NONE, 0, -1, nullptr}; }

// Each slot by its own type: floating operands as floating, the others as integers.
void operand_by_type(EmitContextT *ctx, cattr *q, EmitOperandT *d, opnd *slot) {
  uint8_t t = quad_kind_type(slot->kind);
  if (t == QT_FLOAT || t == QT_DOUBLE) emit_foperand(ctx, q, d, slot);
  else emit_ioperand(ctx, q, d, slot);
}

// For quadruples that mix register classes, such as an integer to floating conversion or a
// floating array load with an integer index.
void operands_by_type(EmitContextT *ctx, cattr *q, QuadOperands &o) {
  operand_by_type(ctx, q, &o.dst, &q->slot[0]);
  operand_by_type(ctx, q, &o.a, &q->slot[1]);
  operand_by_type(ctx, q, &o.b, &q->slot[2]);
}

// True for the same register, or for equal constants. The same object held in two registers gives
// false, which merely costs a merge.
bool same_object(const cattr *x, const cattr *y) {
  const opnd &a = x->slot[1], &b = y->slot[1];
  if ((a.kind & 0xff) != (b.kind & 0xff) || a.reg != b.reg) return false;
  return quad_kind_form(a.kind) != QF_CONST || x->constant == y->constant;
}

bool is_sync(const cattr *q, unsigned op) {
  return q && cattr_opcode(q) == op && !(q->oflags & OF_REMOVED);
}

// Gives null past the end of the block, so that the look-ahead for monitor merging can ask for
// three quadruples ahead without a bound test.
cattr *quad_at(const bbattr *b, uint32_t i) { return i < b->n_cattr ? b->cattr[i] : nullptr; }

// Monitor barriers, emitted on a multiprocessor only.
void barrier(EmitContextT *ctx, void (*word)(EmitContextT *)) {
  if (archetype == 1) word(ctx);
}

// Merge states of an exit and the enter on the same object that follows it in the block.
enum MergeState { MERGE_NONE = 0, MERGE_LWSYNC = 1, MERGE_ISYNC = 2, MERGE_NOTHING = 3 };

// Lives for one call of emit_bb, so a merge begun by an exit cannot leak into another block.
struct BlockState {
  int merge = MERGE_NONE;
};

// Starts a new depth region at the current code address. The callers close the scheduling window
// first, since an address inside an open window could still change when the words are reordered.
void register_depth(EmitContextT *ctx) {
  minfo *mi = ctx->minfo;
  if (emitting(ctx) && mi->n_sync && !compile_option("NCOARSENLOCKS"))
    regist_sync_depth_region(ctx, ctx->code_ptr, static_cast<int32_t>(ctx->sync_depth));
}

// An exit looks ahead for an enter on the same object. If it finds one close enough it emits no
// unlock and leaves a merge state, and that enter then emits at most a barrier. The monitor stays
// held in between, which is why neither half touches the depth.
void emit_monitor_quad(EmitContextT *ctx, cattr *q, bbattr *b, uint32_t i, QuadOperands &o,
                       BlockState &st) {
  const bool enter = cattr_opcode(q) == OPC_SYNCENTER;
  if (q->cflags & CF_ORDERING_ONLY) {
    // Kept after lock coarsening only as a memory-ordering point.
    if (o.a.kind == EOP_REG && (o.a.slot->flag0 & OPND_SPILLED) &&
        (o.a.slot->flag0 & OPND_RELOAD_REG_FIXED))
      loadSpill(ctx, o.a.slot);
    // No lock word is touched from here on. By default an exit leaves an lwsync and an enter
    // leaves nothing; options can strengthen the exit to a full sync, drop its barrier, or add an
    // isync at the enter.
    if (compile_option("NLCMEMSYNC") || archetype != 1) return;
    if (enter) {
      if (compile_option("KEEPLCISYNC")) emit_isync(ctx);
    } else if (compile_option("KEEPLCSYNC")) {
      emit_sync(ctx);
    } else if (!compile_option("NKEEPLCLWSYNC")) {
      emit_lwsync(ctx);
    }
    return;
  }
  if (!enter) {
    cattr *n1 = quad_at(b, i + 1);
    if (is_sync(n1, OPC_SYNCENTER) && same_object(q, n1)) {
      // For an exit directly followed by the enter, the enter keeps an lwsync in place of the
      // pair, or no barrier if the quadruple before this exit is an exit as well.
      st.merge = i > 0 && is_sync(b->cattr[i - 1], OPC_SYNCEXIT) ? MERGE_NOTHING : MERGE_LWSYNC;
      return;
    }
    // One reference store and one integer load may stand between exit and enter. They then run
    // with the monitor still held; an lwsync goes before them and the enter adds an isync after
    // them.
    cattr *n2 = quad_at(b, i + 2), *n3 = quad_at(b, i + 3);
    if (n1 && n2 && cattr_opcode(n1) == OPC_APUTFIELD && cattr_opcode(n2) == OPC_IGETFIELD &&
        is_sync(n3, OPC_SYNCENTER) && same_object(q, n3)) {
      barrier(ctx, emit_lwsync);
      st.merge = MERGE_ISYNC;
      return;
    }
    bool was_open = emit_window_close(ctx);
    // The depth drops before the unlock is emitted, and at an enter it rises after the lock is
    // emitted. The words of both operations are thus registered at the outer depth.
    ctx->sync_depth -= 1;
    register_depth(ctx);
    emit_syncexit(ctx, q, b->try_region);
    emit_window_reopen(ctx, was_open);
    return;
  }
  if (st.merge != MERGE_NONE) {
    if (o.a.kind == EOP_REG && (o.a.slot->flag0 & OPND_SPILLED)) {
      int r = o.a.slot->flag1;
      if (r != R9 && r != R11 && r != R12) loadSpill(ctx, o.a.slot);
    }
    if (st.merge == MERGE_LWSYNC) barrier(ctx, emit_lwsync);
    else if (st.merge == MERGE_ISYNC) barrier(ctx, emit_isync);
    // Consumed once; a later enter in the block locks normally unless another exit sets the state
    // again.
    st.merge = MERGE_NONE;
    return;
  }
  bool was_open = emit_window_close(ctx);
  emit_syncenter(ctx, q, b->try_region);
  ctx->sync_depth += 1;
  register_depth(ctx);
  emit_window_reopen(ctx, was_open);
}

// Compare and branch.
bool proved_by_record_form(const EmitContextT *ctx, const EmitOperandT *op) {
  // Both halves are needed: cr0_result says that the field still describes the last recorded
  // result, and the operand's flag marks it as the value that was recorded.
  return op->kind == EOP_REG && ctx->cr0_result && (operand_flags(op) & OPND_FLAG_RECORD);
}

void emit_compare_branch(EmitContextT *ctx, cattr *q, int id, int next, uint32_t i,
                         QuadOperands &o) {
  const unsigned op = cattr_opcode(q);
  ctx->branch_quad = static_cast<int32_t>(i);
  uint32_t cond = q->subop_h0;
  const int target = static_cast<int>(q->target);
  const bool stated_swapped = (q->word0 & STATED_SWAPPED) != 0;
  int crf = CR_FIELD_COMPARE;
  // The one-operand forms compare with zero, which is just what a record-form instruction has
  // already done, so the compare can be dropped and the branch reads field 0 instead of 7.
  if (op == OPC_ICMP1 || op == OPC_ACMP1) {
    EmitOperandT zero{EOP_CONST, 'I', 0, nullptr};
    if (proved_by_record_form(ctx, &o.a)) crf = 0;
    else if (op == OPC_ICMP1) emit_cmpcr_II(ctx, cond, CR_FIELD_COMPARE, &o.a, &zero);
    else emit_cmp_LL(ctx, cond, CR_FIELD_COMPARE, &o.a, &zero);
  } else {
    EmitOperandT *a = &o.a, *b = &o.b;
    // Field 0 holds b compared with zero, so b takes the place of the first operand and the
    // condition is mirrored: "0 less than b" is tested as "b greater than 0". A condition already
    // stated for exchanged operands is used as it is.
    if (proved_by_record_form(ctx, b)) {
      crf = 0;
      if (!stated_swapped) cond = swap_cond(cond);
    } else if (proved_by_record_form(ctx, a)) {
      crf = 0;
    } else {
      // Compare instructions take an immediate as second operand, so a lone constant is moved
      // there: "5 less than x" becomes "x greater than 5". The condition must be mirrored with the
      // exchange unless it was already stated that way.
      if (operand_is_const(a) && !operand_is_const(b)) {
        EmitOperandT *t = a;
        a = b;
        b = t;
        if (!stated_swapped) cond = swap_cond(cond);
      }
      // Of the two-operand forms just the integer one goes to the integer compare; references and
      // longs need the full 64 bits.
      if (op == OPC_ICMP2) emit_cmpcr_II(ctx, cond, CR_FIELD_COMPARE, a, b);
      else emit_cmp_LL(ctx, cond, CR_FIELD_COMPARE, a, b);
    }
  }
  emit_jmpcr_and_patch(ctx, cond, crf, target, id, next, 0);
}

// An unknown sub-operation ends the process here, unlike an unknown opcode, which dispatch reports
// as a failed block.
int emit_others(EmitContextT *ctx, cattr *q) {
  unsigned sub = cattr_kind(q);
  switch (sub) {
    case OTHERS_RETURN:
      emit_method_return(ctx);
      return 0;
    case OTHERS_RET: {
      // The subroutine's return: an indirect jump through the return-address register.
      EmitOperandT src;
      emit_ioperand(ctx, q, &src, &q->slot[1]);
      emit_jmp_gr(ctx, COND_ALWAYS, 0, emit_source_reg(ctx, &src));
      return 0;
    }
    case 3: case OTHERS_BREAKPOINT: case OTHERS_NOP:
      return 0;
    default:
      fprintf(stderr, "Bad SUBOPCODE for OPC_OTHER no=%d\n", static_cast<int>(sub));
      fflush(stderr);
      exit(-1);
  }
}

// The runtime call expects the exception object in r3; a constant operand has no source register
// and is loaded there directly.
void emit_athrow(EmitContextT *ctx, QuadOperands &o) {
  EmitOperandT &x = o.a;
  if (x.kind == EOP_CONST) {
    emit_move_gr_i8(ctx, R3, x.value);
  } else {
    reload_into(ctx, &x, R3);
    emit_move_gr_gr_RC(ctx, R3, emit_source_reg(ctx, &x), 0);
  }
  emit_rt_call(ctx, RT_ATHROW);
}

// The constant-pool index of a field quadruple: an instance field's is in the target word, a
// static field's in the sub-operation field (0 when the field block is given directly).
int field_cp(const cattr *q) {
  // Relies on the opcodes from OPC_IGETFIELD to OPC_APUTFIELD being contiguous and holding the
  // instance accesses; an opcode added inside that range would be read from the target word.
  unsigned op = cattr_opcode(q);
  bool instance = op >= OPC_IGETFIELD && op <= OPC_APUTFIELD;
  return instance ? static_cast<int>(q->target) : q->subop_h0;
}

// One quadruple: its operand records, then its emitter. 0, or 1 when the block fails.
int dispatch(EmitContextT *ctx, cattr *q, int id, int next, uint32_t i, BlockState &st) {
  bbattr *b = block(ctx, id);
  // The records start out as EOP_NONE, so operands that a case does not fill in read as absent.
  // The invocation and object-link cases depend on that.
  QuadOperands o;
  none(&o.dst);
  none(&o.a);
  none(&o.b);
  for (EmitOperandT &d : o.list) none(&d);
  o.rc = (q->slot[0].flag0 & OPND_FLAG_RECORD) ? 1 : 0;
  const unsigned op = cattr_opcode(q);
  const int sub = q->subop_h0;
  auto ops3i = [&] { emit_3ioperands(ctx, q, &o.dst, &o.a, &o.b); };
  auto ops3f = [&] { emit_3foperands(ctx, q, &o.dst, &o.a, &o.b); };
  auto list = [&](int n) { emit_operand_list(ctx, q, o.list, n); };

  switch (op) {
    // Moves.
    case OPC_ILOAD: case OPC_ICONST: case OPC_ISTORE: case OPC_ALOAD: case OPC_ACONST:
    case OPC_ASTORE: case OPC_ELOAD: case OPC_ESTORE: case OPC_IARGCOPY: case OPC_ILOCALCOPY:
    case OPC_ALOCALCOPY: case OPC_EMOVE: case OPC_IMOVE: case OPC_AARGCOPY: case OPC_AMOVE:
      ops3i();
      emit_move_II(ctx, &o.dst, &o.a, o.rc);
      return 0;
    case OPC_LLOAD: case OPC_LCONST: case OPC_LSTORE: case OPC_LARGCOPY: case OPC_LLOCALCOPY:
    case OPC_LMOVE:
      ops3i();
      emit_move_LL(ctx, &o.dst, &o.a, o.rc);
      return 0;
    case OPC_FLOAD: case OPC_FCONST: case OPC_FSTORE: case OPC_FARGCOPY: case OPC_FLOCALCOPY:
    case OPC_FMOVE:
      ops3f();
      emit_move_FF(ctx, &o.dst, &o.a);
      return 0;
    case OPC_DLOAD: case OPC_DCONST: case OPC_DSTORE: case OPC_DARGCOPY: case OPC_DLOCALCOPY:
    case OPC_DMOVE:
      ops3f();
      emit_move_DD(ctx, &o.dst, &o.a);
      return 0;

    // Arithmetic.
    case OPC_IOP2:
      ops3i();
      emit_op2_III(ctx, sub, &o.dst, &o.a, &o.b, q, o.rc);
      return 0;
    case OPC_IOP1:
      ops3i();
      emit_op1_II(ctx, sub, &o.dst, &o.a, o.rc);
      return 0;
    case OPC_LOP2: case OPC_LOP15:
      ops3i();
      emit_op2_LLL(ctx, sub, &o.dst, &o.a, &o.b, o.rc);
      return 0;
    case OPC_LOP1:
      ops3i();
      emit_op1_LL(ctx, sub, &o.dst, &o.a);
      return 0;
    case OPC_EOP2:
      ops3i();
      emit_op2_EEE(ctx, sub, &o.dst, &o.a, &o.b, q, o.rc);
      return 0;
    case OPC_SOP2:
      ops3i();
      emit_op2_AAA(ctx, sub, &o.dst, &o.a, &o.b, q, o.rc);
      return 0;
    case OPC_FOP2: ops3f(); emit_op2_FFF(ctx, sub, &o.dst, &o.a, &o.b, q); return 0;
    case OPC_FOP1: ops3f(); emit_op1_FF(ctx, sub, &o.dst, &o.a); return 0;
    case OPC_DOP2: ops3f(); emit_op2_DDD(ctx, sub, &o.dst, &o.a, &o.b, q); return 0;
    case OPC_DOP1: ops3f(); emit_op1_DD(ctx, sub, &o.dst, &o.a); return 0;

    // Compares.
    case OPC_FCMP2:
      // The result is an integer while the sources are floating, so the operands are requested in
      // two calls, with null in the places the other call covers.
      emit_3ioperands(ctx, q, &o.dst, nullptr, nullptr);
      emit_3foperands(ctx, q, nullptr, &o.a, &o.b);
      emit_fcmpu_IFF(ctx, sub, &o.dst, &o.a, &o.b);
      return 0;
    case OPC_DCMP2:
      emit_3ioperands(ctx, q, &o.dst, nullptr, nullptr);
      emit_3foperands(ctx, q, nullptr, &o.a, &o.b);
      emit_fcmpu_IDD(ctx, sub, &o.dst, &o.a, &o.b);
      return 0;
    case OPC_LCMP2:
      ops3i();
      emit_cmp_ILL(ctx, &o.dst, &o.a, &o.b);
      return 0;
    case OPC_ICMP1: case OPC_ACMP1: case OPC_ICMP2: case OPC_ACMP2: case OPC_SCMP2:
    case OPC_LCMP2_JMP:
      ops3i();
      emit_compare_branch(ctx, q, id, next, i, o);
      return 0;
    case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: {
      ops3f();
      ctx->branch_quad = static_cast<int32_t>(i);
      // The compare orders NaN as its bytecode did (the NaN variant of the fused compare, 6 for
      // fcmpg/dcmpg: greater, else less); the branch tests the condition on that order, so a
      // branch reversed for the layout keeps its meaning.
      uint32_t cond = q->subop_h0;
      uint32_t nan_kind = q->subop_h1;
      if (op == OPC_FCMP2_JMP) emit_fcmpu_cr_FF(ctx, nan_kind, CR_FIELD_COMPARE, &o.a, &o.b);
      else emit_fcmpu_cr_DD(ctx, nan_kind, CR_FIELD_COMPARE, &o.a, &o.b);
      emit_jmpcr_and_patch(ctx, cond, CR_FIELD_COMPARE, static_cast<int>(q->target), id, next, 0);
      return 0;
    }
    case OPC_ICMOVE_A: case OPC_ACMOVE_A: case OPC_ICMOVE_S: case OPC_ACMOVE_I: case OPC_ICMOVE_I:
      emit_3ioperands(ctx, q, &o.dst, nullptr, nullptr);
      list(4);
      emit_cmove_cr_III(ctx, q->subop_h0, &o.dst, &o.list[0], &o.list[1], &o.list[2], &o.list[3], q);
      return 0;

    // Conversions.
    case OPC_I2L: ops3i(); emit_I2L(ctx, &o.dst, &o.a, o.rc); return 0;
    case OPC_L2I: ops3i(); emit_L2I(ctx, &o.dst, &o.a, o.rc); return 0;
    case OPC_I2F: operands_by_type(ctx, q, o); emit_I2F(ctx, &o.dst, &o.a); return 0;
    case OPC_I2D: operands_by_type(ctx, q, o); emit_I2D(ctx, &o.dst, &o.a); return 0;
    case OPC_L2F: operands_by_type(ctx, q, o); emit_L2F(ctx, &o.dst, &o.a); return 0;
    case OPC_L2D: operands_by_type(ctx, q, o); emit_L2D(ctx, &o.dst, &o.a); return 0;
    case OPC_F2I: operands_by_type(ctx, q, o); emit_F2I(ctx, &o.dst, &o.a); return 0;
    case OPC_F2L: operands_by_type(ctx, q, o); emit_F2L(ctx, &o.dst, &o.a); return 0;
    case OPC_D2I: operands_by_type(ctx, q, o); emit_D2I(ctx, &o.dst, &o.a); return 0;
    case OPC_D2L: operands_by_type(ctx, q, o); emit_D2L(ctx, &o.dst, &o.a); return 0;
    case OPC_F2D: ops3f(); emit_F2D(ctx, &o.dst, &o.a); return 0;
    case OPC_D2F: ops3f(); emit_D2F(ctx, &o.dst, &o.a); return 0;

    // Arrays and memory.
    case OPC_ARRAYLENGTH:
      ops3i();
      emit_arraylength(ctx, &o.dst, &o.a);
      return 0;
    case OPC_IALOAD: ops3i(); emit_iaload(ctx, sub, &o.dst, &o.a, &o.b, 0); return 0;
    case OPC_LALOAD: case OPC_AALOAD: ops3i(); emit_aaload(ctx, &o.dst, &o.a, &o.b, 0); return 0;
    case OPC_FALOAD: operands_by_type(ctx, q, o); emit_faload(ctx, &o.dst, &o.a, &o.b, 0); return 0;
    case OPC_DALOAD: operands_by_type(ctx, q, o); emit_daload(ctx, &o.dst, &o.a, &o.b, 0); return 0;
    case OPC_IASTORE:
      list(3);
      if (sub == ELEM_BYTE) emit_bastore(ctx, &o.list[0], &o.list[1], &o.list[2]);
      else emit_iastore(ctx, sub, &o.list[0], &o.list[1], &o.list[2], 0);
      return 0;
    case OPC_LASTORE:
      list(3);
      emit_aastore(ctx, &o.list[0], &o.list[1], &o.list[2], 0);
      return 0;
    case OPC_AASTORE:
      list(3);
      emit_aastore(ctx, &o.list[0], &o.list[1], &o.list[2], 0);
      // The barrier follows a reference store. OPC_LASTORE shares the same 8-byte store emitter
      // but carries no reference, so it has none.
      if (AASTORE_WB_REQUIRED) emit_wb_for_aastore(ctx, &o.list[0]);
      return 0;
    case OPC_FASTORE:
      list(3);
      emit_fastore(ctx, &o.list[0], &o.list[1], &o.list[2], 0);
      return 0;
    case OPC_DASTORE:
      list(3);
      emit_dastore(ctx, &o.list[0], &o.list[1], &o.list[2], 0);
      return 0;
    case OPC_EALOAD: case OPC_EALOADU:
      operands_by_type(ctx, q, o);
      emit_eaload(ctx, static_cast<int>(cattr_kind(q)), &o.dst, &o.a, &o.b, op == OPC_EALOADU);
      return 0;
    case OPC_EASTORE: case OPC_EASTOREU:
      list(3);
      emit_eastore(ctx, static_cast<int>(cattr_kind(q)), &o.list[0], &o.list[1], &o.list[2],
                   op == OPC_EASTOREU);
      return 0;
    case OPC_EADDR:
      ops3i();
      emit_eaddr(ctx, sub, &o.dst, &o.a, &o.b);
      return 0;
    case OPC_BASELOAD:
      ops3i();
      emit_baseload(ctx, &o.dst, &o.a, &o.b, q);
      return 0;
    case OPC_TARGETTYPELOAD: case OPC_SMEMLOAD:
      ops3i();
      emit_smemload(ctx, &o.dst, &o.a, &o.b);
      return 0;
    case OPC_IMEMLOAD: ops3i(); emit_imemload(ctx, sub, &o.dst, &o.a, &o.b); return 0;
    case OPC_AMEMLOAD: case OPC_LMEMLOAD: ops3i(); emit_amemload(ctx, &o.dst, &o.a, &o.b); return 0;
    case OPC_FMEMLOAD: operands_by_type(ctx, q, o); emit_fmemload(ctx, &o.dst, &o.a, &o.b); return 0;
    case OPC_DMEMLOAD: operands_by_type(ctx, q, o); emit_dmemload(ctx, &o.dst, &o.a, &o.b); return 0;
    case OPC_AMEMSTORE:
      list(4);
      emit_amemstore(ctx, &o.list[0], &o.list[1], &o.list[2], &o.list[3]);
      return 0;
    case OPC_IMEMSTORE: case OPC_LMEMSTORE:
      list(3);
      emit_imemstore(ctx, sub, &o.list[0], &o.list[1], &o.list[2]);
      return 0;
    case OPC_FMEMSTORE:
      list(3);
      emit_fmemstore(ctx, &o.list[0], &o.list[1], &o.list[2]);
      return 0;
    case OPC_DMEMSTORE:
      list(3);
      emit_dmemstore(ctx, &o.list[0], &o.list[1], &o.list[2]);
      return 0;

    // Checks.
    case OPC_NULLCHECK: ops3i(); emitQ_explicit_nullpointer_check(ctx, &o.a); return 0;
    case OPC_SIZECHECK: ops3i(); emit_sizecheck(ctx, &o.a, &o.b); return 0;
    case OPC_SIZECHECK_RANGE: ops3i(); emit_sizecheck_range(ctx, &o.a, &o.b, q); return 0;
    case OPC_CLASSTYPECHECK: ops3i(); emit_classtypecheck(ctx, &o.a, &o.b, q); return 0;
    case OPC_MEMCOPY:
      emit_inlined_System_arraycopy(ctx, q);
      return 0;

    // Allocation, type tests, string constants, monitors.
    case OPC_NEW: ops3i(); emit_new(ctx, &o.dst, q); return 0;
    case OPC_NEWARRAY: ops3i(); emit_newarray(ctx, &o.dst, &o.a, q); return 0;
    case OPC_ANEWARRAY: ops3i(); emit_anewarray(ctx, &o.dst, &o.a, q); return 0;
    case OPC_MULTIANEWARRAY: ops3i(); emit_multianewarray(ctx, &o.dst, q); return 0;
    case OPC_CHECKCAST: ops3i(); emit_checkcast(ctx, sub, &o.a, q); return 0;
    case OPC_INSTANCEOF: ops3i(); emit_instanceof(ctx, sub, &o.dst, &o.a, q); return 0;
    case OPC_SCONST: ops3i(); emit_sconst(ctx, &o.dst, q->constant, sub, q); return 0;
    case OPC_MONITOR: ops3i(); emit_monitor(ctx, sub, &o.a, b->try_region); return 0;
    case OPC_SYNCENTER: case OPC_SYNCEXIT:
      ops3i();
      emit_monitor_quad(ctx, q, b, i, o, st);
      return 0;

    // Fields and statics.
    case OPC_IGETFIELD: case OPC_LGETFIELD:
      ops3i(); emit_igetfield(ctx, field_cp(q), &o.dst, &o.a, q); return 0;
    case OPC_FGETFIELD:
      operands_by_type(ctx, q, o); emit_fgetfield(ctx, field_cp(q), &o.dst, &o.a, q); return 0;
    case OPC_DGETFIELD:
      operands_by_type(ctx, q, o); emit_dgetfield(ctx, field_cp(q), &o.dst, &o.a, q); return 0;
    case OPC_AGETFIELD:
      ops3i(); emit_agetfield(ctx, field_cp(q), &o.dst, &o.a, q); return 0;
    case OPC_IPUTFIELD: case OPC_LPUTFIELD:
      ops3i(); emit_iputfield(ctx, field_cp(q), &o.a, &o.b, q); return 0;
    case OPC_FPUTFIELD:
      operands_by_type(ctx, q, o); emit_fputfield(ctx, field_cp(q), &o.a, &o.b, q); return 0;
    case OPC_DPUTFIELD:
      operands_by_type(ctx, q, o); emit_dputfield(ctx, field_cp(q), &o.a, &o.b, q); return 0;
    case OPC_APUTFIELD:
      ops3i(); emit_aputfield(ctx, field_cp(q), &o.a, &o.b, q); return 0;
    case OPC_IGETSTATIC: case OPC_LGETSTATIC:
      ops3i(); emit_igetstatic(ctx, field_cp(q), &o.dst, q); return 0;
    case OPC_FGETSTATIC: ops3f(); emit_fgetstatic(ctx, field_cp(q), &o.dst, q); return 0;
    case OPC_DGETSTATIC: ops3f(); emit_dgetstatic(ctx, field_cp(q), &o.dst, q); return 0;
    case OPC_AGETSTATIC: ops3i(); emit_agetstatic(ctx, field_cp(q), &o.dst, q); return 0;
    case OPC_IPUTSTATIC: case OPC_LPUTSTATIC:
      ops3i(); emit_iputstatic(ctx, field_cp(q), &o.a, q); return 0;
    case OPC_FPUTSTATIC: ops3f(); emit_fputstatic(ctx, field_cp(q), &o.a, q); return 0;
    case OPC_DPUTSTATIC: ops3f(); emit_dputstatic(ctx, field_cp(q), &o.a, q); return 0;
    case OPC_APUTSTATIC: ops3i(); emit_aputstatic(ctx, field_cp(q), &o.a, q); return 0;
    case OPC_CLSINITIALIZE:
      emit_execute_static_initializer(ctx, reinterpret_cast<ClassBlock *>(q->constant));
      return 0;

    // Invocations.
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_AINVOKE:
      // The destination is resolved before the call and the result is moved out of the return
      // register after it. The record for a is not filled on this path and stays EOP_NONE.
      emit_3ioperands(ctx, q, &o.dst, nullptr, nullptr);
      emit_invoke(ctx, q, R3, quad_oprand_head(q));
      emit_return_register(ctx, q, &o.dst, &o.a, o.rc);
      return 0;
    case OPC_FINVOKE: case OPC_DINVOKE:
      emit_3foperands(ctx, q, &o.dst, nullptr, nullptr);
      emit_invoke(ctx, q, R3, quad_oprand_head(q));
      emit_return_register(ctx, q, &o.dst, &o.a, o.rc);
      return 0;
    // Without a result no destination is resolved, and dst reaches the return-register step as
    // EOP_NONE.
    case OPC_VINVOKE:
      emit_invoke(ctx, q, R3, quad_oprand_head(q));
      emit_return_register(ctx, q, &o.dst, &o.a, o.rc);
      return 0;

    // Virtual dispatch and hierarchy guards.
    case OPC_METHODBLOCKLOAD: ops3i(); emit_methodblockload(ctx, &o.dst, &o.a, &o.b); return 0;
    case OPC_METHODTABLELOAD: ops3i(); emit_methodtableload(ctx, &o.dst, &o.a); return 0;
    case OPC_MBCMP_JMP:
      ops3i();
      ctx->branch_quad = static_cast<int32_t>(i);
      emit_methodblockcheck(ctx, &o.a, static_cast<int>(q->target), id, next, q);
      return 0;
    case OPC_MTCMP_JMP:
      ops3i();
      ctx->branch_quad = static_cast<int32_t>(i);
      emit_mtaddresscheck(ctx, &o.a, static_cast<int>(q->target), id, next, q);
      return 0;
    case OPC_CHA_PATCH:
      ops3i();
      emitQ_cha_patch(ctx, &o.a, static_cast<int>(q->subop_h1), id, next, q);
      return 0;
    case OPC_OBJECTLINK: {
      ops3i();
      // A handler's exception object has no source operand: the dispatch delivers it in r3.
      int rs = o.a.kind == EOP_NONE ? 3 : emit_source_reg(ctx, &o.a);
      emit_move_gr_gr_RC(ctx, emit_dest_reg(ctx, &o.dst), rs, o.rc);
      return 0;
    }

    // Returns and control.
    case OPC_IRETURN: case OPC_LRETURN: case OPC_ARETURN:
      ops3i();
      emit_method_ireturn(ctx, &o.a);
      return 0;
    case OPC_FRETURN: ops3f(); emit_method_freturn(ctx, &o.a); return 0;
    case OPC_DRETURN: ops3f(); emit_method_dreturn(ctx, &o.a); return 0;
    case OPC_OTHERS:
      return emit_others(ctx, q);
    case OPC_SWITCH:
      ops3i();
      // A switch can fail to be emitted; the 1 passes through emit_bb and emit_code to the driver.
      return emit_lookupswitch(ctx, &o.a, next, q) == 1 ? 1 : 0;
    case OPC_LDCTABLE:
      operands_by_type(ctx, q, o);
      emit_ldctable(ctx, static_cast<int>(cattr_kind(q)), &o.dst, &o.a, q);
      return 0;
    // The branch is left out when the target follows in the layout. As quad_ends_control answers
    // true for a goto, emit_code adds no second branch.
    case OPC_GOTO: {
      int target = static_cast<int>(q->target);
      // The jump of the transfer block: the try region the transfer enters.
      if (b->flags2 & BB2_XFER_BLOCK2)
        ctx->minfo->xfer_byte = static_cast<uint8_t>(block(ctx, target)->try_region);
      emit_jmp_and_patch(ctx, COND_ALWAYS, target, id, next, 1);
      return 0;
    }
    case OPC_JSR:
      ops3i();
      emit_jsr(ctx, &o.dst, static_cast<int>(q->target), next);
      return 0;
    case OPC_ATHROW:
      ops3i();
      emit_athrow(ctx, o);
      return 0;
    case OPC_LOOP_INIT:
      ops3i();
      emit_loop_init_I(ctx, &o.a);
      return 0;
    case OPC_LOOP_JMP:
      // Form 3 branches on the count register, so no compare is emitted and no CR field is read.
      emit_jmpctr_and_patch(ctx, 3, static_cast<int>(q->target), id, next, 0);
      return 0;
    case OPC_PROLOG:
      return 0;

    default:
      // No emitter: the operation would be missing from the code, so the block fails.
      fprintf(stderr, "Bad Single OPCODE found (opcode no=%d)\n", static_cast<int>(op));
      fflush(stderr);
      return 1;
  }
}

}  // namespace

// Emits one block's quadruples in order and returns 1 when one of them has no emitter or fails.
// The branch to the successor is left to emit_code.
int emit_bb(EmitContextT *ctx, int id, int next, uint32_t) {
  bbattr *b = block(ctx, id);
  // Taken from the block's own record, because the layout order says nothing about the path on
  // which the block is reached.
  ctx->sync_depth = b->sync_depth[0];
  BlockState st;
  for (uint32_t i = 0; i < b->n_cattr; i++) {
    cattr *q = b->cattr[i];
    ctx->cur_quad = static_cast<int32_t>(i);
    // A removed quadruple emits nothing: the register numbering removes moves whose value is
    // already in place, sometimes by moving a call's result register onto the move's destination.
    if (q->oflags & OF_REMOVED) continue;
    const opnd &dst = q->slot[0];
    // Validity is withdrawn before emission, and an emitter that records into field 0 states it
    // anew. A quadruple marked as leaving the field alone does not withdraw it.
    if (!(q->cflags & CF_NO_CR0_EFFECT)) ctx->cr0_valid = 0;
    if (dst.flag0 & OPND_FLAG_RECORD) ctx->cr0_result = 0;
    const uint32_t before = ctx->nwords;
    if (dispatch(ctx, q, id, next, i, st) == 1) return 1;
    // CR field 0 compares the result just computed with zero when the last word set it so.
    if (ctx->cr0_valid) {
      // Three things must agree: the destination asks for the record, the recorded register is the
      // destination's, and no word came after the recording one. A result computed in another
      // register and then moved fails the test, and a later branch emits its compare.
      ctx->cr0_result = (dst.flag0 & OPND_FLAG_RECORD) && ctx->cr0_reg == int64_t(dst.flag1) &&
                        ctx->cr0_end == ctx->code_ptr;
    }
    // Queued spill stores are written once the quadruple's own words are out. This comes after the
    // test above, because a store advances the code address but does not change field 0.
    if (ctx->pending_spill[0].kind) popSpill(ctx);
    // The count includes the spill stores just written.
    emit_check_quad_words(ctx, static_cast<uint32_t>(id), i, ctx->nwords - before);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Transfer entry.

namespace {

// The register-naming map of the allocator: per variable {next variable of the local, type code,
// machine register (0xff: spilled)}.
struct NamingEntry {
  int32_t next;
  uint8_t type;
  uint8_t reg;
  uint16_t pad;
};
// The table comes from the allocator as raw memory and is indexed by variable number, so the entry
// must stay exactly 8 bytes: 4 + 1 + 1 + 2.
static_assert(sizeof(NamingEntry) == 8);

}  // namespace

// Loads the variables that live in registers at the transfer point from their frame slots,
// relative to r1. The frame must therefore be set up before this runs.
void emit_transfer_live(EmitContextT *ctx) {
  minfo *mi = ctx->minfo;
  XferPointInfo *info = nullptr;
  // The pointer is copied out of byte 8 of an untyped block; memcpy does so without alignment or
  // aliasing assumptions.
  if (mi->rejit) std::memcpy(&info, static_cast<const char *>(mi->rejit) + 8, sizeof info);
  if (!info || !info->map) return;
  XferLocalMap *header = info->map;
  XferLocalEntry *entries = header->entries;
  const auto *naming = static_cast<const NamingEntry *>(mi->rnn_map);
  for (int32_t k = 0; k < header->count; k++) {
    XferLocalEntry &e = entries[k];
    // In the emitting pass the entry is rewritten to the frame offset, once: keep the variable.
    int32_t var = e.var;
    int32_t o = ctx->spill_slot[var];
    // The sizing pass must leave the variable number intact for the emitting pass, which replaces
    // it with the offset from the frame's upper end. Slot offset 64 in a frame of 176 bytes
    // becomes -112. A second emitting walk over the same entries would use that offset as an
    // index.
    if (emitting(ctx)) e.var = o - static_cast<int32_t>(ctx->frame_size);
    if (!naming) continue;
    const NamingEntry &n = naming[var];
    // A spilled variable already has its value in its frame slot and needs no load.
    if (n.reg >= 255) continue;
    // The type picks the width: an int is loaded as 32 bits with sign extension, and types not
    // named here, such as longs and references, as 8 bytes.
    switch (n.type) {
      case OPND_T_DOUBLE: emit_move_fr8_mem(ctx, n.reg, R1, o, MEMK_STACK); break;
      case OPND_T_FLOAT: emit_move_fr4_mem(ctx, n.reg, R1, o, MEMK_STACK); break;
      case OPND_T_INT: emit_move_gr_memwa(ctx, n.reg, R1, o, MEMK_STACK); break;
      default: emit_move_gr_memd(ctx, n.reg, R1, o, MEMK_STACK); break;
    }
  }
}

// Tells whether block id merely continues prev: one predecessor, the same try region, and control
// going from prev to id. A negative prev means there is no block before.
bool can_merge_CSscope(EmitContextT *ctx, int id, int prev) {
  if (compile_option("NMERGECS") || prev < 0) return false;
  const bbattr *b = block(ctx, id), *p = block(ctx, prev);
  if (b->n_pred != 1 || b->try_region != p->try_region) return false;
  // In a shrink-wrapped method saves and restores may stand on the edge between the two blocks, so
  // they are kept apart.
  if (ctx->bbtable[0] && ctx->bbtable[0]->sw_masks) return false;
  // An empty block has no last quadruple to inspect; its first successor alone decides.
  if (p->n_cattr == 0) return first_successor(p) == id;
  const cattr *last = p->cattr[p->n_cattr - 1];
  unsigned op = cattr_opcode(last);
  if (op == OPC_GOTO) return static_cast<int>(last->target) == id;
  return !quad_ends_control(ctx, last, prev) && first_successor(p) == id;
}
