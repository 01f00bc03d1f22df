// Dataflow field privatisation: the rewrite decisions of a cycle (commands per block), their
// execution on a block's code attributes, and the renumbering of the new locals (see
// bcopt/privatize.h).
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "bcopt/pass_frame.h"
#include "bcopt/privatize.h"
#include "cattr_forms.h"
#include "dataflow.h"
#include "frontend/blockgraph.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opcodes.h"
#include "vmrecords.h"

namespace {

// Turns the load placements found by the dataflow into edits of each block's code attributes.
// Privatize_Final_Dataflow_B walks the blocks with the abstract stack; for each one,
// AddPrivatizeData and ADD_PRIV_COMMAND collect commands, which are sorted and executed before the
// next block is walked. Commands name positions in the block as it stood before editing, so they
// have to be executed in position order. New locals get provisional numbers after the existing
// ones, counted in ctx->newlocals over all cycles, until ShiftLvar moves them to their final
// place.
constexpr int32_t kStart = -1;
constexpr int32_t kEnd = 0x7fffffff;

bool is_field_op(unsigned op) { return op >= OPC_IGETFIELD && op <= OPC_APUTSTATIC; }
bool is_invoke(unsigned op) { return op >= OPC_IINVOKE && op <= OPC_ANYINVOKE; }
bool below(const privatize_info *ctx, int32_t f) { return (ctx->fields[f].type & PRIV_T_BELOW) != 0; }
bool wide(const privatize_info *ctx, int32_t f) { return (ctx->fields[f].type & PRIV_T_WIDE) != 0; }

// The walk state of one block.
struct BlockWalk {
  bbattr *bb;
  PrivatizeBlockSets *R;
  PrivatizeBlockSets *tail;  // null: none
  // Per field, the position of a read whose value is not yet saved in the local, or -1. The save
  // is put off until a second read or the tail's load needs it, so a field read once costs
  // nothing.
  int32_t pending[kPrivMaxFields];
  bool may_throw;
  // The record's avail_in doubles as the set of fields valid at the current point of the walk.
  // AddPrivatizeData reads and clears the same word through ctx->sets, so after the walk it
  // describes the block's end, not its entry.
  uint64_t &running() { return R->avail_in; }
  void invalidate_all() {
    for (int32_t &p : pending) p = -1;
    running() = 0;
  }
  void invalidate(int32_t f) {
    pending[f] = -1;
    running() &= ~priv_bit(f);
  }
};

bool is_const_item(const PrivatizeStackItemT *it) { return it && it->kind == PRIV_CONST; }

// Whether the code attribute may raise an exception (the block then gets its loads at its end).
bool attr_may_throw(PrivatizeStackT &st, bbattr *bb, uint32_t index) {
  cattr **slot = &bb->cattr[index];
  const cattr *c = *slot;
  const unsigned op = cattr_opcode(c);
  switch (op) {
    case OPC_OTHERS: return cattr_kind(c) == 3;
    case OPC_IOP2: case OPC_LOP2: {
      if (c->subop_h0 != 12 && c->subop_h0 != 13) return false;
      const PrivatizeStackItemT *d = bcstack::Top(st);
      // A constant, non-zero top item proves that these two operators cannot raise; an unknown
      // operand counts as raising.
      return !(is_const_item(d) && d->source != 0);
    }
    case OPC_CHECKCAST: case OPC_ARRAYLENGTH: case OPC_MONITOR: return !_Is_Object_Base_Tested(slot);
    case OPC_NEWARRAY: case OPC_ANEWARRAY: {
      const PrivatizeStackItemT *n = bcstack::Top(st);
      return !(is_const_item(n) && n->source >= 0);
    }
    case OPC_MULTIANEWARRAY: case OPC_POPN: case OPC_NEW: case OPC_FOP2: case OPC_EADDR: return true;
    case OPC_IALOAD: case OPC_FALOAD: case OPC_AALOAD: case OPC_LALOAD: case OPC_DALOAD:
    case OPC_IASTORE: case OPC_FASTORE: case OPC_AASTORE: case OPC_LASTORE: case OPC_DASTORE:
      // Both the base and the index must be proven; one of them alone still leaves a possible
      // exception.
      return !(_Is_Array_Base_Tested(slot) && _Is_Array_Index_Tested(slot));
    default:
      break;
  }
  if (is_field_op(op)) {
    if (c->word0 & CA_UNRESOLVED) return true;
    // Relies on the instance opcodes coming before the static ones in the opcode order. A resolved
    // static access falls through to false.
    if (op <= OPC_APUTFIELD) return !_Is_Object_Base_Tested(slot);
  }
  return false;
}

// Stores into `slot` (and slot + 1 for a two-word store) invalidate the fields of that base.
void invalidate_base(const privatize_info *ctx, BlockWalk &w, int32_t slot, bool two) {
  for (int32_t f = 0; f < ctx->nfields; f++) {
    const int32_t b = ctx->fields[f].base;
    // A two-word store to slot 4 overwrites slots 4 and 5, so fields based on either are dropped.
    if (b == slot || (two && b == slot + 1)) w.invalidate(f);
  }
}

uint64_t final_block(minfo *mi, privatize_info *ctx, bbattr *bb, PrivatizeStackT &st) {
  BlockWalk w{};
  w.bb = bb;
  w.R = &ctx->sets[bb->id];
  const uint32_t t = ctx->nodes[bb->id].link;
  w.tail = t ? &ctx->sets[t] : nullptr;
  for (int32_t &p : w.pending) p = -1;
  ctx->ncommands = 0;
  // Starts at the present length; ADD_PRIV_COMMAND raises it by an upper bound for each command,
  // and the executor sizes its tables from it.
  ctx->new_count = int32_t(bb->n_cattr);
  ctx->in_place = 1;
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *c = bb->cattr[i];
    const unsigned op = cattr_opcode(c);
    // Has to be asked before the attribute's stack effect is applied, while its operands are still
    // on top of the stack.
    if (attr_may_throw(st, bb, i)) w.may_throw = true;
    if (is_field_op(op)) {
      const PrivAccess a = priv_access(mi, ctx, st, bb, i);
      // The barrier comes first, so that the field accessed by this very attribute can become
      // valid again just below.
      if (a.barrier) w.invalidate_all();
      if (a.field >= 0) {
        const PrivatizeStackItemT *item = a.has_item ? &a.item : nullptr;
        if (AddPrivatizeData(mi, ctx, a.field, a.store, bb->id, int32_t(i), item, w.pending, w.tail))
          w.running() |= priv_bit(a.field);
        // A store through one base may change the same storage reached through another, so the
        // other members of each alias group lose their locals. The stored field itself stays
        // valid.
        if (a.store && !a.is_static)
          for (int32_t g = ctx->nalias - 1; g >= 0; g--)
            if (ctx->alias_sets[g] & priv_bit(a.field))
              for (int32_t o = 0; o < ctx->nfields; o++)
                if (o != a.field && (ctx->alias_sets[g] & priv_bit(o))) w.invalidate(o);
      }
      // priv_access has already applied the stack effect, so the generic effect below must not run
      // as well.
      continue;
    }
    if (is_invoke(op)) {
      bcstack::PopN(st, c->subop_h1 & 0xff);
      if (op == OPC_IINVOKE || op == OPC_FINVOKE || op == OPC_AINVOKE) bcstack::PushSingle(st, i, PRIV_PLAIN, -1);
      else if (op == OPC_LINVOKE || op == OPC_DINVOKE) bcstack::PushDouble(st, i, PRIV_PLAIN, -1);
      // The callee may write any field, so neither a local nor a pending read survives the call.
      w.invalidate_all();
      continue;
    }
    switch (op) {
      case OPC_MONITOR: case OPC_SYNCENTER: case OPC_SYNCEXIT: w.invalidate_all(); break;
      case OPC_ISTORE: case OPC_FSTORE: case OPC_ASTORE: case OPC_STLD:
        invalidate_base(ctx, w, int32_t(c->subop_h0), false);
        break;
      case OPC_ESTORE: invalidate_base(ctx, w, int32_t(c->subop_h1), false); break;
      case OPC_LSTORE: case OPC_DSTORE: invalidate_base(ctx, w, int32_t(c->subop_h0), true); break;
      default: break;
    }
    if (!priv_walk_effect(st, bb, i)) {
      fprintf(stderr, "%d\n", int(op));
      bcstack::Reset(st);
    }
  }
  // The loads the dataflow placed in the block and in its tail.
  for (int32_t f = 0; f < ctx->nfields; f++) {
    if (below(ctx, f)) continue;
    const uint64_t bit = priv_bit(f);
    // The field was not made valid by an access in the block, so the placed load becomes a real
    // load sequence at the block's boundary. Had a read or store already filled the local, the
    // running bit would be set and no load would be needed.
    if (!(w.running() & bit) && (w.R->insert & bit))
      ADD_PRIV_COMMAND(mi, ctx, 0, f, bb->id, w.may_throw ? kEnd : kStart, nullptr, GetLVAL(mi, ctx, f));
    if (w.tail && (w.tail->insert & bit)) {
      const int32_t L = GetLVAL(mi, ctx, f);
      // Nothing is needed when the local already holds the value at the block's end. If an earlier
      // read is still pending, saving its value at that position is enough and avoids a second
      // field access; otherwise the field is loaded at the end.
      if (!(w.pending[f] < 0 && (w.running() & bit)))
        ADD_PRIV_COMMAND(mi, ctx, 0, f, bb->id, w.pending[f] >= 0 ? w.pending[f] : kEnd, nullptr, L);
    }
  }
  if (ctx->ncommands == 0) return 0;
  SortPRIV_COMMAND(ctx);
  return uint64_t(ExecutePRIV_COMMAND(mi, ctx, bb->id));
}

// ---- Execution ----

// The local opcodes and field opcodes by type code: local load, local store, getfield, putfield,
// getstatic, putstatic.
constexpr uint16_t kOpTable[5][6] = {
    {OPC_ILOAD, OPC_ISTORE, OPC_IGETFIELD, OPC_IPUTFIELD, OPC_IGETSTATIC, OPC_IPUTSTATIC},
    {OPC_FLOAD, OPC_FSTORE, OPC_FGETFIELD, OPC_FPUTFIELD, OPC_FGETSTATIC, OPC_FPUTSTATIC},
    {OPC_ALOAD, OPC_ASTORE, OPC_AGETFIELD, OPC_APUTFIELD, OPC_AGETSTATIC, OPC_APUTSTATIC},
    {OPC_LLOAD, OPC_LSTORE, OPC_LGETFIELD, OPC_LPUTFIELD, OPC_LGETSTATIC, OPC_LPUTSTATIC},
    {OPC_DLOAD, OPC_DSTORE, OPC_DGETFIELD, OPC_DPUTFIELD, OPC_DGETSTATIC, OPC_DPUTSTATIC},
};

const uint16_t *row_of(const privatize_info *ctx, int32_t f) {
  // The low three bits pick the row: PRIV_T_LONG is 0x80000003, and masking with 7 gives row 3.
  // The entry clears ctx->optable, so the built-in table applies unless one is set.
  return (ctx->optable ? ctx->optable : kOpTable)[ctx->fields[f].type & 7];
}

// A code attribute rewritten into a local load or store (operand slots kept).
void make_local(cattr *c, unsigned opcode, int32_t local) {
  cattr_empty(c);
  // Overwriting the whole word also drops the kind and the unresolved mark of the former access.
  c->word0 = opcode;
  c->subop_h0 = uint16_t(local);
}

cattr *new_attr(minfo *mi, unsigned opcode) {
  // Taken from mi->wmem and not from pass memory, because the block keeps pointing at the
  // attribute after the rewrite.
  auto *c = static_cast<cattr *>(jit_wmem_alloc(0, mi->wmem, sizeof(cattr)));
  if (!c) jit_raise(JIT_FAIL_NOMEM);
  std::memset(c, 0, sizeof *c);
  c->pc = -1;
  c->oflags = OF_EXC_NIBBLE;
  cattr_empty(c);
  c->word0 = opcode;
  return c;
}

// Collects a block's new attribute list in order. The entry at n - 1 is the attribute added last,
// which the executor relies on when it rewrites an access it has just copied.
struct Output {
  minfo *mi;
  cattr **table;
  int32_t n = 0;
  int32_t cap;
  void add(cattr *c) {
    if (n >= cap) jit_raise(JIT_FAIL_NOMEM);  // the count of the commands bounds it
    table[n++] = c;
  }
  cattr *add_new(unsigned opcode) {
    cattr *c = new_attr(mi, opcode);
    add(c);
    return c;
  }
  cattr *local(unsigned opcode, int32_t slot) {
    cattr *c = add_new(opcode);
    c->subop_h0 = uint16_t(slot);
    return c;
  }
};

// Tells whether an attribute transfers control, so that a load at the block's end has to be put in
// front of it to run at all.
bool ends_control(unsigned op) {
  switch (op) {
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_IRETURN: case OPC_LRETURN:
    case OPC_FRETURN: case OPC_DRETURN: case OPC_ARETURN: case OPC_SWITCH: case OPC_ATHROW: case OPC_GOTO:
    case OPC_CHA_PATCH:
      return true;
    default:
      return false;
  }
}

// The load of field f into its local at a block boundary.
void load_sequence(privatize_info *ctx, const bbattr *bb, Output &out, int32_t f, int32_t local) {
  const field_info &fi = ctx->fields[f];
  const uint16_t *row = row_of(ctx, f);
  // A constant-pool index means something only in the method it was taken from. For a record from
  // another method the index is 0 and the access is identified by the field block in ref.
  const uint16_t index = fi.method == reinterpret_cast<uint64_t>(bb->mb) ? fi.index : 0;
  if (fi.base != PRIV_BASE_STATIC) {
    out.local(OPC_ALOAD, fi.base);
    cattr *g = out.add_new(row[2]);
    g->target = index;
    g->ref = reinterpret_cast<uint64_t>(fi.field);
  } else {
    ClassBlock *cb = fi.field->clazz;
    if (cb && !bc_class_initialised(cb)) {
      // The class still has to be initialised here: the class-initialisation record carries the
      // class's initialisation word, as the expression removal writes it.
      cattr *k = out.add_new(OPC_OTHERS | (3u << CA_KIND_SHIFT));
      k->subop = reinterpret_cast<uint64_t>(cb->methods);
    }
    cattr *g = out.add_new(row[4]);
    g->subop_h0 = index;
    g->ref = reinterpret_cast<uint64_t>(fi.field);
  }
  // Pops the loaded value into the local, so the whole sequence leaves the stack depth as it found
  // it.
  out.local(row[1], local);
}

// Fills, in the transfer block before its final jump, the new locals of the fields valid on
// entry to `block` when the interpreter may enter compiled code there. No stage calls it: the
// dataflow already places loads on the transfer path (the transfer block is one of the entry
// block's predecessors, with nothing available).
[[maybe_unused]] void AddCodeXferTable(minfo *mi, privatize_info *ctx, uint32_t block) {
  const bbattr *entry = mi->bbattr[block];
  bbattr *x = mi->xfer_bb;
  const uint64_t avail = ctx->sets[block].avail_in;
  if (!(entry->flags2 & BB2_XFER_RESUME) || !avail || !x) return;
  int32_t nf = 0;
  for (int32_t f = 0; f < ctx->nfields; f++) nf += (avail & priv_bit(f)) != 0;
  const int32_t n_old = int32_t(x->n_cattr);
  const int32_t cap = n_old + 3 * nf;
  auto *table = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, uint64_t(cap) * sizeof(cattr *)));
  if (!table) jit_raise(JIT_FAIL_NOMEM);
  const unsigned last = n_old > 0 ? cattr_opcode(x->cattr[n_old - 1]) : 0;
  const int32_t keep = n_old > 0 && (last == OPC_OTHERS || last == OPC_GOTO) ? n_old - 1 : n_old;
  Output out{mi, table, 0, cap};
  for (int32_t i = 0; i < keep; i++) out.add(x->cattr[i]);
  for (int32_t f = 0; f < ctx->nfields; f++) {
    if (!(avail & priv_bit(f))) continue;
    const field_info &fi = ctx->fields[f];
    const uint16_t *row = row_of(ctx, f);
    const uint16_t index = fi.method == reinterpret_cast<uint64_t>(x->mb) ? fi.index : 0;
    if (fi.base != PRIV_BASE_STATIC) {
      out.local(OPC_ALOAD, fi.base);
      cattr *g = out.add_new(row[2]);
      g->target = index;
      g->ref = reinterpret_cast<uint64_t>(fi.field);
    } else {
      cattr *g = out.add_new(row[4]);
      g->subop_h0 = index;
      g->ref = reinterpret_cast<uint64_t>(fi.field);
    }
    out.local(row[1], GetLVAL(mi, ctx, f));
  }
  for (int32_t i = keep; i < n_old; i++) out.add(x->cattr[i]);
  x->cattr = table;
  x->cattr_capacity = uint32_t(cap);
  mi->n_code += uint32_t(out.n - n_old);
  x->n_cattr = uint32_t(out.n);
}

}  // namespace

uint64_t Privatize_Final_Dataflow_B(minfo *mi, privatize_info *ctx) {
  PrivatizeStackT &st = *ctx->stack;
  bcstack::Reset(st);
  uint64_t result = 0;
  uint32_t prev = 0;
  for (uint32_t d = 0; d < mi->n_dfs; d++) {
    bbattr *b = mi->bbattr[mi->dfs[d]];
    if (!bc_walked(b)) continue;
    // The stack is reset under the same conditions as in the Init walk, so both walks see the same
    // items and classify each access alike.
    if (!bc_carries_stack(mi, prev, b) || (b->flags2 & BB2_XFER_RESUME)) bcstack::Reset(st);
    prev = b->id;
    st.block = int32_t(b->id);
    result |= final_block(mi, ctx, b, st);
  }
  return result;
}

// Decides what one access becomes and answers 1 when the field counts as valid afterwards, 0 when
// it does not. Take a field not valid on entry, with no load placed in the block, read at
// positions 3, 9 and 12. The read at 3 only becomes pending; the one at 9 emits a save at 3 and a
// local read at 9; the one at 12 emits just a local read.
int32_t AddPrivatizeData(minfo *mi, privatize_info *ctx, int32_t f, int is_store, uint32_t block,
                         int32_t position, const PrivatizeStackItemT *item, int32_t *pending,
                         const PrivatizeBlockSets *tail) {
  const PrivatizeBlockSets *R = &ctx->sets[block];
  const uint64_t bit = priv_bit(f);
  const bool running = (R->avail_in & bit) != 0;
  auto cmd = [&](uint16_t kind, int32_t pos) {
    // GetLVAL is called only when a command is really made, so a field that stays pending takes no
    // local slot.
    ADD_PRIV_COMMAND(mi, ctx, kind, f, block, pos, item, GetLVAL(mi, ctx, f));
  };
  // 1.
  if (below(ctx, f)) return 1;
  if (R->kill & bit) {
    // 2.
    if (is_store) {
      // No valid copy exists here, so the store is left alone and the field stays untracked.
      if (!running) return 0;
      if (pending[f] < 0) {
        cmd(2, position);
        return 1;
      }
      const int32_t p = pending[f];
      pending[f] = -1;
      // The tail wants the field in its local at the block's end. Saving the pending read and
      // writing the store through keeps the local current, so no extra load has to be placed
      // there.
      if (tail && (tail->insert & bit)) {
        cmd(0, p);
        cmd(2, position);
        return 1;
      }
      // The pending value was never saved and the store makes it outdated. Dropping both marks
      // costs less than a write-through that nothing has asked for yet.
      ctx->sets[block].avail_in &= ~bit;
      return 0;
    }
    if (!running) {
      pending[f] = position;
      return 1;
    }
    if (pending[f] >= 0) {
      cmd(0, pending[f]);
      pending[f] = -1;
    }
    cmd(1, position);
    return 1;
  }
  // 3.
  if (is_store) {
    // With a load placed here but no valid copy yet, the store continues below and fills the local
    // itself, which makes the placed load unnecessary.
    if (!running && !(R->insert & bit)) return 0;
    if (pending[f] >= 0) {
      ctx->sets[block].avail_in &= ~bit;
      pending[f] = -1;
      return 0;
    }
    cmd(2, position);
    return 1;
  }
  if (running) {
    if (pending[f] >= 0) {
      cmd(0, pending[f]);
      pending[f] = -1;
    }
    cmd(1, position);
    return 1;
  }
  if (!(R->insert & bit)) {
    pending[f] = position;
    return 1;
  }
  // The dataflow wants the field in its local from this block on. This first read supplies the
  // value, so it is saved on the spot instead of being loaded again at the boundary.
  cmd(0, position);
  return 1;
}

int32_t ADD_PRIV_COMMAND(minfo *mi, privatize_info *ctx, uint16_t kind, int32_t f, uint32_t block,
                         int32_t position, const PrivatizeStackItemT *item, int32_t local) {
  // 1.
  if (below(ctx, f)) return 0;
  // 2. One slot always stays free for the sort's sentinel.
  if (ctx->ncommands + 1 >= ctx->command_capacity) {
    const int32_t cap = ctx->command_capacity * 2;
    void *p = dataflow_arena_alloc(mi, ctx->df, uint32_t(uint64_t(cap) * sizeof(PRIV_COMMAND)));
    if (!p) jit_raise(JIT_FAIL_NOMEM);
    std::memcpy(p, ctx->commands, uint64_t(ctx->ncommands) * sizeof(PRIV_COMMAND));
    ctx->commands = static_cast<PRIV_COMMAND *>(p);
    ctx->command_capacity = cap;
  }
  // 3.
  PRIV_COMMAND &c = ctx->commands[ctx->ncommands++];
  c.field = uint64_t(f);
  c.kind = kind;
  c.position = position;
  // Remembers which attribute pushed the base object, so that the push can be removed when the
  // read becomes a local load. Static accesses have no base and keep -1.
  c.producer_block = item ? item->block : -1;
  c.producer_index = item ? int32_t(item->index) : -1;
  if (kind == 1 && item && (item->flags & 0x1)) {
    c.producer_block = 0;
    c.producer_index = 0;
  }
  c.local = local;
  // 4.
  if (kind == 1) {
    // A base pushed in another block cannot be removed from here. It is popped instead, which
    // turns one attribute into two and rules out editing in place.
    if (c.producer_block >= 0 && uint32_t(c.producer_block) != block) {
      ctx->in_place = 0;
      ctx->new_count += 1;
    }
  } else {
    ctx->in_place = 0;
    // A save or write-through adds a store and a load. A boundary load adds three attributes, so 4
    // is a safe upper bound.
    ctx->new_count += (position == -1 || position == kEnd) ? 4 : 2;
  }
  return 1;
}

int32_t AllocLVAL(minfo *mi, privatize_info *ctx, int32_t f) {
  // mi->nlocals stays fixed during the cycles, so the count of new slots alone keeps the numbers
  // apart: with 5 locals and 2 new slots already taken, the next field gets slot 7.
  const int32_t l = int32_t(mi->nlocals) + ctx->newlocals;
  ctx->newlocals += wide(ctx, f) ? 2 : 1;
  return l;
}

int32_t GetLVAL(minfo *mi, privatize_info *ctx, int32_t f) {
  // The first command for a field picks its local and every later block of the cycle reuses it,
  // which lets a value saved in one block be read in another. The dataflow step resets the numbers
  // to -1 in each cycle.
  if (ctx->fields[f].local < 0) ctx->fields[f].local = AllocLVAL(mi, ctx, f);
  return ctx->fields[f].local;
}

// Insertion sort by position, needed because saves are added late: a pending read at 3 may be
// saved after a command at 5 was recorded. Start loads (-1) sort first and end loads last. The
// strict comparison keeps commands at equal positions in the order they were added.
void SortPRIV_COMMAND(privatize_info *ctx) {
  PRIV_COMMAND *a = ctx->commands;
  const int32_t n = ctx->ncommands;
  for (int32_t i = 1; i < n; i++) {
    a[n] = a[i];  // the sentinel: the element itself stops the scan
    const PRIV_COMMAND x = a[i];
    int32_t j = i - 1;
    while (j >= 0 && a[j].position > x.position) {
      a[j + 1] = a[j];
      j--;
    }
    a[j + 1] = x;
  }
}

int64_t ExecutePRIV_COMMAND(minfo *mi, privatize_info *ctx, uint32_t block) {
  bbattr *bb = mi->bbattr[block];
  const int32_t n_old = int32_t(bb->n_cattr);
  int64_t result = 0;
  auto chained = [&](int32_t p) {
    // Looks at the attribute after p in the block's old table. Commands run in ascending order, so
    // a field read that follows has not been rewritten yet when this is asked.
    return p + 1 < int32_t(bb->n_cattr) && cattr_opcode(bb->cattr[p + 1]) >= OPC_IGETFIELD &&
           cattr_opcode(bb->cattr[p + 1]) <= OPC_AGETFIELD;
  };
  auto note_read = [&](const PRIV_COMMAND &c) {
    if ((ctx->fields[c.field].type & 7) == PRIV_T_REF && chained(c.position)) result = 1;
  };
  // Only reads whose base comes from this block, or that have no base, get here. Each is a
  // one-for-one replacement, so the table keeps its length and positions.
  if (ctx->in_place) {
    for (int32_t k = 0; k < ctx->ncommands; k++) {
      const PRIV_COMMAND &c = ctx->commands[k];
      note_read(c);
      if (c.producer_block >= 0) {
        // The base object is no longer consumed, so its push has to go, or the stack would be one
        // item too deep.
        make_nop_cattr(bb->cattr[c.producer_index]);
        ctx->df->flags |= BCDF_NOPS_LEFT;
      }
      make_local(bb->cattr[c.position], row_of(ctx, int32_t(c.field))[0], c.local);
    }
    return result;
  }
  // 1. The scratch table, and (before anything is changed) the block's new table when it grows,
  // so that a failure leaves the block as it was.
  if (ctx->scratch_capacity < ctx->new_count) {
    int32_t cap = ctx->scratch_capacity > 0 ? ctx->scratch_capacity : 64;
    while (cap < ctx->new_count) cap *= 2;
    auto *t = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem_pass, uint64_t(cap) * sizeof(cattr *)));
    if (!t) jit_raise(JIT_FAIL_NOMEM);
    ctx->scratch = t;
    ctx->scratch_capacity = cap;
  }
  cattr **grown = nullptr;
  if (ctx->new_count > n_old) {
    grown = static_cast<cattr **>(jit_wmem_alloc(0, mi->wmem, uint64_t(ctx->new_count) * sizeof(cattr *)));
    if (!grown) jit_raise(JIT_FAIL_NOMEM);
  }
  // 2.
  for (int32_t k = 0; k < ctx->ncommands; k++) {
    const PRIV_COMMAND &c = ctx->commands[k];
    if (c.kind == 1 && c.producer_block == int32_t(block)) {
      // Done for all commands before the copying starts. In the adjacent case below the producer's
      // attribute itself becomes the local load, which a later removal would wipe out again.
      make_nop_cattr(bb->cattr[c.producer_index]);
      ctx->df->flags |= BCDF_NOPS_LEFT;
    }
  }
  // 3.
  Output out{mi, ctx->scratch, 0, ctx->scratch_capacity};
  int32_t src = 0;
  auto copy_to = [&](int32_t k) {
    // Copies old attributes up to and including k. src only moves forward, so nothing is copied
    // twice and a call for a position already passed does nothing.
    for (; src <= k && src < n_old; src++) out.add(bb->cattr[src]);
  };
  int32_t boundary = 0;
  for (int32_t k = 0; k < ctx->ncommands; k++) {
    const PRIV_COMMAND &c = ctx->commands[k];
    const int32_t f = int32_t(c.field);
    const uint16_t *row = row_of(ctx, f);
    const int32_t words = wide(ctx, f) ? 2 : 1;
    if (c.kind == 1) {
      note_read(c);
      const int32_t p = c.position;
      if (c.producer_block < 0) {
        copy_to(p);
        make_local(out.table[out.n - 1], row[0], c.local);
      } else if (c.producer_block == int32_t(block) && c.producer_index == p - 1) {
        copy_to(p - 1);
        // Base push and read collapse into one attribute: with the push at 6 and the read at 7,
        // attribute 6 becomes the local load and copying resumes at 8. The block can therefore end
        // up shorter than before.
        src = p + 1;
        make_local(out.table[out.n - 1], row[0], c.local);
      } else if (c.producer_block == int32_t(block)) {
        copy_to(p);
        make_local(out.table[out.n - 1], row[0], c.local);
      } else {
        copy_to(p);
        // The access turns into a pop of the base that another block pushed, followed by the local
        // load.
        make_pop_cattr(out.table[out.n - 1]);
        out.local(row[0], c.local);
      }
    } else if (c.kind == 0 && c.position >= 0 && c.position != kEnd) {
      // The value has just been pushed by the access, so storing it and loading it back fills the
      // local and leaves the stack unchanged.
      copy_to(c.position);
      out.local(row[1], c.local);
      out.local(row[0], c.local);
    } else if (c.kind == 0) {
      if (c.position == kEnd) {
        const bool last_control = n_old > 0 && ends_control(cattr_opcode(bb->cattr[n_old - 1]));
        // A final branch, return or similar stays last: with 10 attributes it is number 9, so 0 to
        // 8 are copied before the load goes in.
        copy_to(last_control ? n_old - 2 : n_old - 1);
      }
      // Two words for a long or double: the base and then the value's two words.
      if (boundary < words) boundary = words;
      load_sequence(ctx, bb, out, f, c.local);
    } else {
      // Works in front of the field store while the new value is on top of the stack. The value
      // goes into the local and comes back, and the original store is copied afterwards and still
      // writes the field.
      copy_to(c.position - 1);
      out.local(row[1], c.local);
      out.local(row[0], c.local);
    }
  }
  // 4.
  copy_to(n_old - 1);
  const int32_t n_new = out.n;
  // new_count was only an upper bound, so the real length decides. A block that did not grow is
  // written back into its old table.
  if (grown && n_new > n_old) {
    std::memcpy(grown, out.table, uint64_t(n_new) * sizeof(cattr *));
    bb->cattr = grown;
    bb->cattr_capacity = uint32_t(n_new);
  } else {
    std::memcpy(bb->cattr, out.table, uint64_t(n_new) * sizeof(cattr *));
  }
  mi->n_code += uint32_t(n_new - n_old);
  bb->n_cattr = uint32_t(n_new);
  // 5.
  if (boundary) {
    // Boundary loads may run while operands of the block are still on the stack, for example those
    // of a final compare, so the method's limit rises by the widest load. The abstract stack must
    // follow at once, because the walk goes on with it in the next block.
    mi->maxstack = uint16_t(mi->maxstack + boundary);
    PrivatizeStackT &st = *ctx->stack;
    priv_stack_reserve(mi, ctx, mi->maxstack);
    st.capacity = mi->maxstack;
  }
  return result;
}

// Moves the new locals from behind all slots to directly behind the first n_vars slots and shifts
// the slots in between up by k. With n_vars 4, nlocals 6 and k 2, slots 6 and 7 become 4 and 5,
// while 4 and 5 become 6 and 7. A two-word local keeps its slots adjacent, since each range moves
// as a whole.
void ShiftLvar(minfo *mi, privatize_info *ctx) {
  const int32_t k = ctx->newlocals;
  const uint32_t v = uint32_t(ctx->df->n_vars);
  const uint32_t n = mi->nlocals;
  // 1.
  if (k < 1 || ctx->df->n_vars == n) return;
  auto map = [&](uint32_t x) -> uint32_t {
    if (x < v) return x;
    if (x < n) return x + uint32_t(k);
    return x - n + v;
  };
  // 2.
  for (uint32_t d = 0; d < mi->n_dfs; d++) {
    bbattr *b = mi->bbattr[mi->dfs[d]];
    for (uint32_t i = 0; i < b->n_cattr; i++) {
      cattr *c = b->cattr[i];
      const unsigned op = cattr_opcode(c);
      // The slot sits in a different operand depending on the opcode. An opcode that names a local
      // but is not handled here would keep its old number and reach the wrong slot after the
      // shift.
      switch (op) {
        case OPC_ILOAD: case OPC_ISTORE: case OPC_LLOAD: case OPC_LSTORE: case OPC_FLOAD: case OPC_FSTORE:
        case OPC_DLOAD: case OPC_DSTORE: case OPC_ALOAD: case OPC_ASTORE: case OPC_IINC: case OPC_EALOAD:
        case OPC_EASTORE: case OPC_STLD:
          c->subop_h0 = uint16_t(map(c->subop_h0));
          break;
        case OPC_OTHERS:
          if (cattr_kind(c) == OTHERS_RET) c->subop_h0 = uint16_t(map(c->subop_h0));
          break;
        case OPC_ELOAD: case OPC_ESTORE:
          c->subop_h1 = uint16_t(map(c->subop_h1));
          break;
        case OPC_CHA_PATCH:
          // The target is treated as a slot number only in this form of the attribute; in other
          // forms it must stay untouched.
          if ((c->subop_h0 & 0x3000) == 0x1000) c->target = map(uint32_t(c->target));
          break;
        case OPC_SYNCENTER: case OPC_SYNCEXIT:
          c->subop_h1 = uint16_t(map(c->subop_h1));
          if (cattr_kind(c) == 1) c->target = map(uint32_t(c->target));
          break;
        default:
          break;
      }
    }
  }
}
