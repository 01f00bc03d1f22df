// The front-end driver: the method's bytecode becomes the block graph (block records and table,
// code attributes, pc2bb table, exception-handler table with catch frames, jsr table and, for a
// transfer-entry compile, the transfer block). Also the services the inliner uses to put a
// callee's code into an existing graph, and the never-returning subroutine analysis.
#include <cstring>

#include "frontend/blockgraph.h"
#include "frontend/catch_frames.h"
#include "frontend/jsr_inline.h"
#include "frontend/string_pattern.h"
#include "frontend/translate.h"
#include "host/code_memory.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// A size of zero still yields an eight-byte zeroed piece, so callers with an empty table get a
// valid pointer.
void *zalloc(w_pool_ctrl *pool, uint64_t size) {
  void *p = bb_table_alloc(pool, size ? size : 8);
  memset(p, 0, size ? size : 8);
  return p;
}

bool option_on(const char *name) { return optionsSet[0] && queryOption(name); }

// Everything not set here starts as zero, including the stk_int_ fields, which
// update_maxstack_and_nlocals later adds to the stk_fp_ ones. A try_region of -1 means the block
// lies in no region.
void init_block(minfo *mi, bbattr *b, uint32_t id) {
  memset(b, 0, sizeof *b);
  b->id = id;
  b->try_region = -1;
  b->inline_index = -1;
  b->frame_supplement = -2;
  b->mb = mi->mb;
  b->stk_fp_in = mi->nlocals;
  b->stk_fp_max = mi->maxstack;
}

// Code memory for n bytes, the piece's end given back (it is exactly as long as asked).
void *code_mem(minfo *mi, uint64_t n) {
  void *data = nullptr;
  jit_code_mem_alloc(&data, mi, n);
  if (!data) jit_raise(JIT_FAIL_NOMEM);
  // The kept length is n rounded up to a multiple of eight: for n = 20 the free starts at data +
  // 24.
  jit_code_mem_partial_free(data, static_cast<char *>(data) + ((n + 7) & ~uint64_t(7)));
  memset(data, 0, n);
  return data;
}

// Handler entries of one method's exception table through its pc2bb table. Block ids are kept
// within the method's own blocks and the block after them (`limit`): unreachable code at the end
// of the method takes an id past its last generated block in the pc2bb table.
void translate_entries(minfo *mi, const MethodBlock *mb, pc2bb_entry *pc2bb, uint32_t first,
                       bool set_range_flags, uint32_t limit) {
  uint32_t len = mb->code_length;
  bbattr *entry = mi->bbattr[0];
  for (uint32_t i = 0; i < mb->exception_table_length; i++) {
    const ExceptionEntry &e = mb->exception_table[i];
    // A start or handler offset is held to the last bytecode, but an end offset may equal len,
    // because the pc2bb table has one extra entry there and x.end is an exclusive block id.
    uint32_t s = len ? (e.start_pc < len - 1 ? e.start_pc : len - 1) : 0;
    uint32_t en = e.end_pc < len ? e.end_pc : len;
    uint32_t h = len ? (e.handler_pc < len - 1 ? e.handler_pc : len - 1) : 0;
    ehandler_entry &x = mi->ehandler[first + i];
    x.start = uint16_t(pc2bb[s].block < limit ? pc2bb[s].block : limit);
    x.end = uint16_t(pc2bb[en].block < limit ? pc2bb[en].block : limit);
    x.handler = uint16_t(pc2bb[h].block < limit ? pc2bb[h].block : limit);
    x.catch_type = e.catch_type;
    // Start and end are the same block when the range covers only unreachable code, as such code
    // carries the id of the generated block after it. No block is flagged for such an empty range.
    if (x.start < x.end) mi->bbattr[x.start]->flags |= BB_TRY_START;
    // The entry block's successors have a fixed order: the first code block at 0, then one slot
    // per handler entry, then the jsr targets, then the transfer block if there is one. Handler
    // entry n is therefore successor n + 1.
    entry->succ[first + 1 + i] = x.handler;
    // Each table entry counts as its own edge, so two entries with one handler block add two
    // predecessors.
    mi->bbattr[x.handler]->n_pred += 1;
    if (set_range_flags)
      for (uint32_t b = x.start; b < x.end; b++) mi->bbattr[b]->flags |= BB_IN_TRY;
  }
}

// The transfer pc is the address of the bytecode instruction the interpreter asked at; its offset
// in the code (one before the code is far beyond its end).
uint64_t xfer_bytecode_pc(const minfo *mi) {
  return mi->xfer_pc - reinterpret_cast<uintptr_t>(mi->mb->code);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

pc2bb_entry *generate_pc2bb_table(minfo *mi, MIsinfoT *mis, uint32_t first_bb, w_pool_ctrl *pool) {
  MIainfoT *mia = mi->miainfo;
  uint32_t len = mis->mb->code_length;
  pc2bb_entry *t;
  // The table stays with the MIainfoT and is used again by the next call it is large enough for.
  // That call overwrites it, so a caller must be done with the returned entries before then.
  if (!mia->_working_pc2bb_table || mia->_n_working_pc2bb_table < len + 1) {
    t = static_cast<pc2bb_entry *>(bb_table_alloc(pool, sizeof(pc2bb_entry) * (len + 1)));
    mia->_working_pc2bb_table = t;
    mia->_n_working_pc2bb_table = len + 1;
  } else {
    t = static_cast<pc2bb_entry *>(mia->_working_pc2bb_table);
  }
  memset(t, 0, sizeof(pc2bb_entry) * (len + 1));
  // The id is raised at a leader before it is used, so the first block gets first_bb. Offset 0 has
  // to be a leader: otherwise its entry would take the id before first_bb or copy from in front of
  // the table.
  uint32_t b = first_bb - 1;
  uint16_t index = 0;
  uint32_t pc = 0;
  while (pc < len) {
    if (mis_bit(mis->leaders, pc)) {
      b += 1;
      // A whole run of unreachable code uses up one id, shared with the reached leader after it.
      // With first_bb 1 and leaders at 0, 5, 8 and 12, of which 5 and 8 are not reached, offsets 0
      // to 4 map to block 1 and offsets 5 onwards to block 2.
      if (!mis_bit(mis->reached, pc)) {
        // Unreachable code takes the id of the generated block that follows it.
        while (pc < len && !(mis_bit(mis->leaders, pc) && mis_bit(mis->reached, pc))) {
          t[pc] = {b, 0, 0};
          pc++;
        }
        if (pc >= len) break;
      }
      index = 0;
      t[pc] = {b, 0, index};
    } else if (mis_bit(mis->insns, pc)) {
      index += 1;
      t[pc] = {b, 0, index};
    } else {
      // Operand bytes repeat the entry of the instruction they belong to.
      t[pc] = t[pc - 1];
    }
    pc++;
  }
  // One past the last id given out, which makes an end_pc equal to the code length work as an
  // exclusive bound. If the last generated block is 4 and unreachable code follows, that code has
  // id 5 and this entry 6; the limit in translate_entries brings both to 5.
  t[len] = {b + 1, 0, 0};
  return t;
}

// Moves the instruction at pc and the later ones of its block by delta, which may be negative. It
// stops at the next leader because positions start afresh in each block. Entries of operand bytes
// are not changed, so positions should be looked up at instruction starts.
void update_pc2bb_table(pc2bb_entry *table, void *, uint32_t pc, int32_t delta, MIsinfoT *mis) {
  uint32_t len = mis->mb->code_length;
  table[pc].position = uint16_t(table[pc].position + delta);
  for (uint32_t p = pc + 1; p < len && !mis_bit(mis->leaders, p); p++)
    if (mis_bit(mis->insns, p)) table[p].position = uint16_t(table[p].position + delta);
}

// The list ends with a zero, so offset 0 can't be a member of it.
int Is_pc_for_str_idx_invoke(MIsinfoT *mis, uint32_t pc) {
  if (!mis->indexof_pcs) return 0;
  for (const uint32_t *p = mis->indexof_pcs; *p; p++)
    if (*p == pc) return 1;
  return 0;
}

int generate_cattr_from_bytecode(minfo *mi, MIsinfoT *mis, uint32_t first_bb, int32_t *jsr_cursor,
                                 uint32_t *jsr_count_out, int32_t *ret_preds,
                                 uint32_t *ret_pred_count_out, uint32_t ret_block, int inlining,
                                 uint32_t cont_block, uint32_t callee_first_bb,
                                 pc2bb_entry *pc2bb, int32_t locals_base, int32_t jsr_base,
                                 const bc_arg_record *args, milist **sites,
                                 ClassBlock *class_const, int16_t frame_supplement,
                                 uint32_t *extra_stack_out, int32_t result_local) {
  // Walks the reached leaders in the same order as generate_pc2bb_table, so both give a block the
  // same id; a change to how one skips unreachable code must be made in the other too. The block
  // records from first_bb on must already exist. The result is 1 as soon as one block fails to
  // translate, else 0.
  const MethodBlock *mb = mis->mb;
  uint32_t len = mb->code_length;
  if (mis->psc_info) mi->maxstack = uint16_t(mi->maxstack + 3);
  bc_method_ctx ctx{};
  ctx.mis = mis;
  ctx.pc2bb = pc2bb;
  ctx.jsr_list = jsr_cursor;
  ctx.jsr_count = jsr_count_out;
  ctx.ret_preds = ret_preds;
  ctx.ret_pred_count = ret_pred_count_out;
  ctx.ret_block = ret_block;
  ctx.inlining = inlining;
  ctx.cont_block = cont_block;
  ctx.callee_first_bb = callee_first_bb;
  ctx.locals_base = locals_base;
  ctx.jsr_base = jsr_base;
  ctx.args = args;
  ctx.sites = sites;
  ctx.class_const = class_const;
  ctx.frame_supplement = frame_supplement;
  ctx.psc_cursor = mis->psc_info;
  ctx.result_local = result_local;
  *jsr_count_out = 0;
  *ret_pred_count_out = 0;
  *extra_stack_out = 0;

  int32_t spare2 = mis->n_code_ext[1];
  int64_t chain_end = -1;  // end of the String-building chain the blocks lie in, -1 none
  uint32_t b = first_bb - 1;
  uint32_t pc = 0;
  while (pc < len) {
    bool no_indexof = option_on("NREPLACE_STRINDXOF");
    // Skipped code shares its block id with the generated block after it.
    while (pc < len && !(mis_bit(mis->leaders, pc) && mis_bit(mis->reached, pc))) pc++;
    if (pc >= len) break;
    b += 1;
    bbattr *block = mi->bbattr[b];
    uint32_t end = pc + 1;
    // n counts the instructions of the block, the leader included, and extra reserves 16 more
    // attributes for each listed indexOf call found after the leader.
    uint32_t n = 1, extra = 0;
    while (end < len && !mis_bit(mis->leaders, end)) {
      if (mis_bit(mis->insns, end)) {
        n++;
        if (!no_indexof && Is_pc_for_str_idx_invoke(mis, end)) extra += 16;
      }
      end++;
    }
    // Limits the spare room in large methods. With a spare of 100, block 781 gives 9,996,800 and
    // keeps it, while block 782 gives 10,009,600 and drops it. Once dropped it stays zero for the
    // remaining blocks of this call.
    if (uint64_t(spare2 > 0 ? spare2 : 0) * b * 128 > 10000000) spare2 = 0;
    uint32_t capacity = uint32_t(mis->n_code_ext[0] + spare2) + n + extra;
    uint64_t table_bytes = sizeof(cattr *) * (capacity + 1);
    // One allocation holds the pointer table followed by the records it points to. The table has
    // one slot more than capacity for the closing null, which is why capacity + 1 is passed on
    // below.
    auto *mem = static_cast<char *>(bb_table_alloc(mi->wmem, table_bytes + sizeof(cattr) * capacity));
    auto **table = reinterpret_cast<cattr **>(mem);
    auto *recs = reinterpret_cast<cattr *>(mem + table_bytes);
    for (uint32_t i = 0; i < capacity; i++) table[i] = &recs[i];
    table[capacity] = nullptr;

    // String-building chains: three more stack words over each chain's pc range.
    for (auto *r = static_cast<psc_record *>(mis->psc_info); r; r = r->next)
      if (uint32_t(r->new_offset) < end && uint32_t(r->tostring_offset) >= pc &&
          int64_t(r->tostring_offset) > chain_end)
        chain_end = r->tostring_offset;
    // The end is carried from block to block. For a chain from offset 10 to 40 and blocks starting
    // at 8, 20 and 45, the first two get three words and the third resets the end. Overlapping
    // chains add three words once, not once per chain.
    if (chain_end >= 0 && int64_t(pc) <= chain_end) block->stk_fp_max = uint16_t(block->stk_fp_max + 3);
    else chain_end = -1;

    uint32_t extra_stack = 0;
    int32_t max_local = -1;
    if (gen_bb_cattr_from_bytecode(mi, &ctx, block, capacity + 1, table, n, pc, &extra_stack,
                                   &max_local))
      return 1;
    block->stk_fp_max = uint16_t(block->stk_fp_max + extra_stack);
    // The caller receives the largest need of a single block, not the sum over the blocks.
    if (extra_stack > *extra_stack_out) *extra_stack_out = extra_stack;
    mi->n_code += block->n_cattr;
    // Local numbers count from zero, so a highest local of 5 needs six words.
    if (max_local >= 0 && uint32_t(max_local) + 1 > block->stk_fp_in)
      block->stk_fp_in = uint16_t(max_local + 1);
    pc = end;
  }
  update_maxstack_and_nlocals(mi, 0);
  return 0;
}

void update_maxstack_and_nlocals(minfo *mi, int) {
  // Leaves out the entry block and the last block. The method's two limits are only raised here,
  // so a repeated call does no harm.
  for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (!b) continue;
    int32_t locals = int16_t(b->stk_int_in) + int16_t(b->stk_fp_in);
    int32_t stack = int16_t(b->stk_int_max) + int16_t(b->stk_fp_max);
    if (locals > int32_t(mi->nlocals)) mi->nlocals = uint16_t(locals);
    if (stack > int32_t(mi->maxstack)) mi->maxstack = uint16_t(stack);
  }
}

void translate_exception_table(minfo *mi, pc2bb_entry *pc2bb) {
  MethodBlock *mb = mi->mb;
  uint32_t n = mb->exception_table_length;
  // Both region passes run before the handler table is built. The second is given n_jsr, so the
  // jsr count must be final before this method is called.
  setBBTryRegionNo(mi, mi->bbattr, mi->n_bb, pc2bb, mb->exception_table, n, mb);
  setBBSetTryRegionNo(mi, mi->bbattr, mi->n_bb, n, mi->n_jsr);
  mi->ehandler = static_cast<ehandler_entry *>(code_mem(mi, sizeof(ehandler_entry) * n));
  mi->n_ehandler = mi->ehandler_capacity = mi->n_catchframe = n;
  // The limit is the id right after the method's own blocks 1 to n_bb: the exit block, or the
  // transfer block in a transfer-entry compile.
  translate_entries(mi, mb, pc2bb, 0, true, 1 + uint32_t(mi->miainfo->_misinfo.n_bb));
}

int add_exception_handler_table(minfo *mi, MethodBlock *callee, int32_t call_try_region,
                                pc2bb_entry *callee_pc2bb, uint16_t frame_supplement) {
  // Appends the callee's handlers after those already present and returns the index of its
  // inlined_methods record. Nothing is enlarged here: the entry's successor array, ehandler and
  // inlined_methods must already have room.
  uint32_t k = callee->exception_table_length;
  uint32_t h = mi->n_ehandler, j = mi->n_jsr;
  bbattr *entry = mi->bbattr[0];
  int32_t *s = entry->succ;
  // Opens a gap of k slots between the handlers and the jsr targets. The transfer slot moves first
  // and the jsr targets from last to first, since the old and new places overlap. With h = 2, j =
  // 2 and k = 1, slot 5 goes to 6, then 4 to 5, then 3 to 4.
  if (mi->flags & MI_XFER) s[h + j + k + 1] = s[h + j + 1];
  for (uint32_t q = j; q-- > 0;) s[h + 1 + k + q] = s[h + 1 + q];

  // On the first inlining, a root method with handlers gets record 0, covering handlers 0 to h -
  // 1. Without handlers it gets none and the callee takes index 0.
  if (mi->n_inlined_method == 0 && h > 0) {
    mi->inlined_methods[0] = {mi->mb, 0, int32_t(h) - 1, -1, -1, 0, 0, 0};
    mi->n_inlined_method = 1;
  }
  uint32_t index = mi->n_inlined_method++;
  mi->inlined_methods[index] = {callee, int32_t(h), int32_t(h + k) - 1, call_try_region, -1,
                                frame_supplement, 0, 0};
  translate_entries(mi, callee, callee_pc2bb, h, false, mi->n_bb - 1);
  // Goes from the last entry to the first so that where ranges overlap the lowest-numbered entry
  // is the one left in try_region, matching the order in which Java searches an exception table.
  for (uint32_t i = k; i-- > 0;) {
    const ehandler_entry &x = mi->ehandler[h + i];
    for (uint32_t b = x.start; b < x.end; b++) {
      mi->bbattr[b]->try_region = int32_t(h + i);
      mi->bbattr[b]->flags |= BB_IN_TRY;
    }
  }
  entry->n_succ += k;
  mi->n_ehandler += k;
  return int(index);
}

void add_jsr_entry(minfo *mi, const int32_t *ids, uint32_t n) {
  bbattr *entry = mi->bbattr[0];
  // New targets go behind the existing jsr targets, and the transfer block's slot moves up by n to
  // remain last. Both arrays must have room for n more.
  uint32_t at = 1 + mi->n_ehandler + mi->n_jsr;
  if (mi->flags & MI_XFER) entry->succ[at + n] = entry->succ[at];
  for (uint32_t i = 0; i < n; i++) {
    entry->succ[at + i] = ids[i];
    jsr_entry &e = mi->jsr[mi->n_jsr + i];
    memset(&e, 0, sizeof e);
    e.last = -1;
  }
  entry->n_succ += n;
  mi->n_jsr += n;
}

void set_mmi2jit_transfer_point(minfo *mi, bbattr *x, pc2bb_entry *pc2bb) {
  // The caller must have checked that the pc lies within the code, because it is used as a table
  // index here.
  uint32_t p = uint32_t(xfer_bytecode_pc(mi));
  bbattr *a = mi->bbattr[pc2bb[p].block];
  // Compiled execution resumes at the last successor of the block holding the pc, not in that
  // block itself.
  bbattr *b = mi->bbattr[a->succ[a->n_succ - 1]];
  bbattr *entry = mi->bbattr[0];
  // The transfer block must be the entry's last successor, since add_exception_handler_table and
  // add_jsr_entry look for it right after the jsr targets. Handlers and jsr targets therefore have
  // to be counted in n_succ before this.
  entry->succ[entry->n_succ++] = int32_t(x->id);
  x->n_pred = 1;
  x->succ = static_cast<int32_t *>(zalloc(mi->wmem, sizeof(int32_t)));
  x->succ[0] = int32_t(b->id);
  x->n_succ = 1;
  b->n_pred += 1;
  x->flags2 |= BB2_RARE;
  auto **table = static_cast<cattr **>(zalloc(mi->wmem, sizeof(cattr *) * 2));
  auto *g = static_cast<cattr *>(zalloc(mi->wmem, sizeof(cattr)));
  init_cattr(g);
  g->word0 = OPC_GOTO;
  g->target = b->id;
  g->subop = 0;
  table[0] = g;
  x->cattr = table;
  x->cattr_capacity = 1;
  x->n_cattr = 1;
  mi->n_code += 1;
  // The block sits in the same region as its target and forms a range start of its own.
  x->try_region = b->try_region;
  if (x->try_region != -1) x->flags |= BB_IN_TRY | BB_TRY_START;
  mi->xfer_bb = x;
  // The transfer-point data: the transfer pc, the transfer block as the entry and as the current
  // transfer block, the block holding the pc, the block where compiled execution resumes, a
  // cleared word and the resuming block's try region.
  auto *info = static_cast<uint64_t *>(zalloc(mi->wmem, 8 * 7));
  info[0] = mi->xfer_pc;
  info[1] = reinterpret_cast<uint64_t>(x);
  info[2] = reinterpret_cast<uint64_t>(x);
  info[3] = reinterpret_cast<uint64_t>(a);
  info[4] = reinterpret_cast<uint64_t>(b);
  info[5] = 0;
  // Sign-extended, so a region of -1 stays -1 in the 64-bit word.
  info[6] = uint64_t(int64_t(b->try_region));
  mi->xfer_info = info;
  a->flags2 |= BB2_XFER_PC;
  b->flags2 |= BB2_XFER_RESUME;
  x->flags2 |= BB2_XFER_BLOCK | BB2_XFER_BLOCK2;
}

// Depth-first search that gives 1 as soon as a block ending in a ret is reached, else 0. The
// caller supplies a cleared visited set. It recurses once per block on the path, so stack use
// grows with the length of the path.
int check_ret_for_jsr(minfo *mi, bbattr *block, uint64_t *visited) {
  dfs_mark(visited, block->id);
  if (block->n_cattr) {
    cattr *last = block->cattr[block->n_cattr - 1];
    if (cattr_opcode(last) == OPC_OTHERS && cattr_kind(last) == OTHERS_RET) return 1;
  }
  uint32_t exit = mi->n_bb - 1;
  for (uint32_t i = 0; i < block->n_succ; i++) {
    int32_t s = block->succ[i];
    // A successor id may be stored negated; the block is the same.
    if (s < 0) s = -s;
    // The exit block isn't followed: its succ array lists predecessors, as
    // change_noret_jsr_forward_entry shows.
    if (uint32_t(s) == exit || dfs_visited(visited, uint32_t(s))) continue;
    if (check_ret_for_jsr(mi, mi->bbattr[s], visited) == 1) return 1;
  }
  // The ret may also be reached through an exception, so the handlers in the catch frame of this
  // block's region are searched as well.
  int32_t r = block->try_region;
  if (r != -1 && mi->catchframe && mi->catchframe[r].count > 0) {
    CatchFrameT &f = mi->catchframe[r];
    for (int32_t i = 0; i < f.count; i++) {
      uint32_t hb = mi->ehandler[f.records[i].handler].handler;
      if (dfs_visited(visited, hb)) continue;
      if (check_ret_for_jsr(mi, mi->bbattr[hb], visited) == 1) return 1;
    }
  }
  return 0;
}

void analyze_noret_jsr(minfo *mi, uint64_t *scratch) {
  bbattr *entry = mi->bbattr[0];
  uint32_t first = mi->ehandler ? 1 + mi->n_ehandler : 1;
  bool found = false;
  for (uint32_t i = 0; i < mi->n_jsr; i++) {
    jsr_entry &e = mi->jsr[i];
    e.flags = 0;
    // Cleared for every subroutine, since blocks marked for one could hide a ret from the next.
    // The scratch needs one bit per block, so 130 blocks take three words.
    memset(scratch, 0, ((mi->n_bb + 63) / 64) * 8);
    int32_t id = entry->succ[first + i];
    if (id < 0) id = -id;
    if (check_ret_for_jsr(mi, mi->bbattr[id], scratch) != 1) {
      e.flags |= JSR_NORET;
      found = true;
    }
  }
  // Edges are changed only after all subroutines have been judged, so no search sees a graph that
  // is partly redirected.
  if (found) change_noret_jsr_forward_entry(mi);
}

void change_noret_jsr_forward_entry(minfo *mi) {
  uint32_t exit = mi->n_bb - 1;
  bbattr *x = mi->bbattr[exit];
  for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (!b || (b->flags & BB_DELETED) || !b->n_cattr || !b->n_succ) continue;
    cattr *last = b->cattr[b->n_cattr - 1];
    if (cattr_opcode(last) != OPC_JSR) continue;
    // The subop of a jsr attribute is its index into the jsr table.
    if (last->subop >= mi->n_jsr || !(mi->jsr[last->subop].flags & JSR_NORET)) continue;
    int32_t s = b->succ[0];
    // A block that already leads to the exit is left alone; otherwise a second call would list it
    // twice among the exit's predecessors.
    if (uint32_t(s) == exit) continue;
    mi->bbattr[s]->n_pred -= 1;
    b->succ[0] = int32_t(exit);
    // The exit's succ array holds its predecessors, with n_pred as the count. It must already have
    // a free slot for each redirected block.
    x->succ[x->n_pred++] = int32_t(i);
  }
}

// ---------------------------------------------------------------------------------------------

int JITTraverseByteCode(minfo *mi, ExecEnv *) {
  MIainfoT *mia = mi->miainfo;
  MIsinfoT *mis = &mia->_misinfo;
  MethodBlock *mb = mi->mb;
  // The table and attribute builders read the method through mis->mb, so it has to be set before
  // they run.
  if (!mis->mb) mis->mb = mb;
  if (analyze_root_method(mis, mi) != 0) return 1;

  uint32_t n_exc = mb->exception_table_length;
  mi->n_code = 0;
  mi->n_ehandler = n_exc;
  bool xfer = (mi->flags & MI_XFER) != 0;
  // Block 0 is the entry and the last one the exit, with the transfer block just before it. Five
  // code blocks give ids 1 to 5 and exit 6, seven in all; with a transfer block that one is 6 and
  // the exit 7.
  uint32_t n_bb = uint32_t(mis->n_bb) + (xfer ? 3 : 2);
  check_bb_table_limit(mi, n_bb);
  mi->n_bb = mi->bb_capacity = n_bb;

  mi->bbattr = static_cast<bbattr **>(zalloc(mi->wmem, sizeof(bbattr *) * n_bb));
  mi->dfs = static_cast<uint32_t *>(zalloc(mi->wmem, sizeof(uint32_t) * n_bb));
  auto *blocks = static_cast<bbattr *>(bb_table_alloc(mi->wmem, sizeof(bbattr) * n_bb));
  for (uint32_t i = 0; i < n_bb; i++) {
    init_block(mi, &blocks[i], i);
    mi->bbattr[i] = &blocks[i];
  }
  bbattr *entry = mi->bbattr[0];
  bbattr *exit = mi->bbattr[n_bb - 1];
  uint32_t entry_room = n_exc + uint32_t(mis->n_jsr) + 1 + (xfer ? 1 : 0);
  entry->succ = static_cast<int32_t *>(zalloc(mi->wmem, sizeof(int32_t) * entry_room));
  entry->succ[0] = 1;
  // Counts the first code block and the handler slots, which are filled later by
  // translate_exception_table. The jsr targets are written behind them during translation and
  // counted once their number is known.
  entry->n_succ = n_exc + 1;
  mi->bbattr[1]->n_pred = 1;
  // Room for the exit's predecessors: the terminating blocks, plus blocks that are later
  // redirected there because their subroutine doesn't return.
  uint32_t exit_room = uint32_t(mis->n_term_link + mis->n_jsr) + (xfer ? 1 : 0);
  if (exit_room > 0)
    exit->succ = static_cast<int32_t *>(zalloc(mi->wmem, sizeof(int32_t) * exit_room));

  pc2bb_entry *pc2bb = generate_pc2bb_table(mi, mis, 1, mia->_pool);

  uint32_t n_jsr = 0, n_ret = 0, extra = 0;
  milist *sites = mia->_root_mct.callees;  // the root call-site list
  if (generate_cattr_from_bytecode(mi, mis, 1, entry->succ + n_exc + 1, &n_jsr, exit->succ, &n_ret,
                                   n_bb - 1, 0, 0, 0, pc2bb, 0, 0, nullptr, &sites, nullptr, 0,
                                   &extra, -1))
    return 1;
  mi->maxstack = uint16_t(mi->maxstack + extra);
  exit->n_pred = n_ret;

  if (n_jsr > 0) {
    // Set before the exception table is translated, because translate_exception_table passes n_jsr
    // on.
    mi->n_jsr = mi->jsr_capacity = n_jsr;
    mi->jsr = static_cast<jsr_entry *>(zalloc(mi->wmem, sizeof(jsr_entry) * n_jsr));
    for (uint32_t i = 0; i < n_jsr; i++) mi->jsr[i].last = -1;
    entry->n_succ += n_jsr;
  } else {
    mi->jsr = nullptr;
    mi->n_jsr = mi->jsr_capacity = 0;
  }

  if (n_exc > 0) {
    translate_exception_table(mi, pc2bb);
    if (generate_ccf(mi) != 0) return 1;
  } else {
    mi->n_ehandler = mi->ehandler_capacity = mi->n_catchframe = 0;
    mi->ehandler = nullptr;
  }

  if (xfer) {
    // The transfer pc is the address of a bytecode; one outside the code cannot be entered.
    if (xfer_bytecode_pc(mi) >= mb->code_length) return 1;
    // Comes after the handlers and jsr targets so that the transfer block becomes the last
    // successor of the entry.
    set_mmi2jit_transfer_point(mi, mi->bbattr[n_bb - 2], pc2bb);
  }

  if (n_jsr > 0 && inline_jsr(mi, mia->_pool) != 0) return 1;

  mi->n_loop = 0;
  mi->loop_capacity = 0;
  eliminate_unreachable_bb_by_dfs_search(mi);
  // Nothing allocated from wmem_pass up to here may be used after this reset.
  if (mi->wmem_pass) jit_wmem_reset(mi->wmem_pass);
  return 0;
}
