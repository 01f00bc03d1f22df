// Reaching definitions and the use-def / def-use chains (reachdef.h): the driver, the problem's
// Init, Visit and Final.
#include "dataflow/reachdef.h"

#include <cstring>

#include "bbattr.h"
#include "dataflow/duchain.h"
#include "host/cp_query.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_form.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t kSavedNQREACHDEF = 0x800000;  // crinfo.options[1]
// These indices are paired with block 0, which none of the loops below walk, so a pseudo-position
// cannot be mistaken for a real quadruple.
constexpr uint32_t kArgPseudo = 0xffff, kXferPseudo = 0xfffe, kHandlerPseudo = 0xfffd,
                   kJsrPseudo = 0xfffc;
// A block count of at most 65535 lets Final narrow block numbers to 16 bits without loss.
constexpr uint32_t kMaxBlocks = 65535, kMaxCount = 10000, kWideBlocks = 500, kWide = 42;

bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
bool handlers_or_subroutines(const minfo *mi) {
  return mi->n_ehandler != 0 || int32_t(mi->n_jsr) > 0;
}
bool subroutine_return(const cattr *q) {
  return cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET;
}

// The variable an operand names, or -1: a register always, an argument slot where allowed.
int64_t variable(const minfo *mi, uint16_t kind, uint16_t reg, bool slot_allowed) {
  // Argument slots are numbered after the locals: with nlocals 5, a slot operand whose register
  // halfword is 0x0102 keeps the low byte 2 and becomes variable 7. Callers must still check the
  // result against the width.
  const uint8_t form = quad_kind_form(kind);
  if (form == QF_REG) return reg;
  if (form == QF_ARG && slot_allowed) return int64_t(mi->nlocals) + (reg & 0xff);
  return -1;
}

// Valid only when the source count in oflags is 3; slot[1] then holds the bytes of a list head
// instead of an operand.
oprand_node *operand_list(const cattr *q) {
  oprand_node *head;
  memcpy(&head, &q->slot[1], sizeof head);
  return head;
}

// The variables some quadruple defines in a register, local copies aside (least significant bit
// first), from the per-stage pool; null when the pool gives nothing.
uint64_t *defining_set(minfo *mi, int64_t width) {
  // Rounds up to whole words: width 70 gives 133 / 64 = 2. The extra word requested below keeps
  // the size above zero even for width 0.
  const uint64_t words = uint64_t(width + 63) / 64;
  auto *set = static_cast<uint64_t *>(jit_wmem_alloc(0, mi->wmem_pass, words * 8 + 8));
  if (!set) return nullptr;
  memset(set, 0, words * 8 + 8);
  // Counts down from the block before the last and stops ahead of block 0. With fewer than two
  // blocks the unsigned subtraction wraps, and the upper bound test ends the loop at once.
  for (uint32_t b = mi->n_bb - 2; b >= 1 && b < mi->n_bb; b--) {
    const bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      // A variable written only by local copies gets no bit, and so no handler or subroutine
      // pseudo-definition in Init.
      if (removed(q) || (opc_info_quadruple[cattr_opcode(q)] & OPI_LOCAL_COPY)) continue;
      const opnd &d = q->slot[0];
      // Register 70 lands in word 1, bit 6. The width test keeps the write inside the set.
      if (quad_kind_form(d.kind) == QF_REG && d.reg < width) set[d.reg >> 6] |= uint64_t(1) << (d.reg & 63);
    }
  }
  return set;
}
bool defines(const uint64_t *set, int64_t v) { return (set[v >> 6] >> (v & 63)) & 1; }

// Whether exceptional use v counts at an OPC_JSR (jsruse) or a raising quadruple of a try range
// (ehuse): with the dead-store pass's sets when they are valid, else every variable.
struct ExceptionalUses {
  bool valid;
  uint32_t width;
  uint64_t ehuse, jsruse;

  static bool in(uint64_t set, uint32_t width, int64_t v) {
    // Up to 64 variables the 64-bit field is the set itself; beyond that it holds the address of a
    // bit vector, and zero means no variable is in it.
    if (width <= 64) return (set & dataflow_item_bit(uint64_t(v))) != 0;
    return set && dataflow_bv_test(reinterpret_cast<const BitvectorT *>(set), uint64_t(v));
  }
  bool counts(bool at_jsr, int64_t v) const {
    // Without valid sets every variable counts, which can only lengthen the DU chains, never lose
    // a reader.
    if (!valid) return true;
    // Variables at or above the sets' width, such as the argument slots after the locals, are
    // never counted here.
    return v < int64_t(width) && in(at_jsr ? jsruse : ehuse, width, v);
  }
};

ExceptionalUses exceptional_uses(const minfo *mi, const dfinfo *df) {
  ExceptionalUses e{};
  e.valid = (df->flags & DF_EUSE_VALID) && df->euse_width == mi->nlocals;
  e.width = df->euse_width;
  e.ehuse = df->ehuse;
  e.jsruse = df->jsruse;
  return e;
}

}  // namespace

uint32_t Get_NArgs(minfo *mi) {
  const MethodBlock *mb = mi->mb;
  if (!mb) return 0;
  if (mb->args_size) return mb->args_size;
  // For an instance method taking a long and an int, the descriptor gives 3 words and the receiver
  // adds 1, so Init seeds variables 0 to 3.
  return uint32_t(get_method_args_size(nullptr, mb->signature)) + ((mb->access & ACC_STATIC) ? 0 : 1);
}

// Clears old chains and seeds the sets: gen gets each block's last definition per variable, in
// gets the pseudo-definitions. Answers 1 only when the defined-variable set cannot be allocated.
uint64_t ReachDef_Q_Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t,
                                    DataFlowProblemT *p) {
  const int64_t width = p->width;
  const uint64_t *defined = nullptr;
  if (handlers_or_subroutines(mi)) {
    defined = defining_set(mi, width);
    if (!defined) return 1;
  }
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    VARREF **in = dataflow_heads(r[b].in), **gen = dataflow_heads(r[b].gen);
    VARREF **out = dataflow_heads(r[b].out);
    // A handler entry keeps what arrives along exception edges even when ordinary edges reach it
    // too: it counts as initialised, so that predecessors merge into its in-lists.
    if ((bb->flags & BB_HANDLER_ENTRY) && defined) {
      for (int64_t v = 0; v < width; v++)
        if (defines(defined, v)) duchain_set_single(mi, df, in, v, 0, kHandlerPseudo);
      r[b].initialised = 1;
    }
    // Walking in program order lets a later definition replace an earlier one in gen, so only what
    // survives to the block's end is passed on. Removed quadruples contribute nothing.
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      duchain_clear_quad(q);
      opnd &d = q->slot[0];
      const uint8_t form = quad_kind_form(d.kind);
      const int64_t v = variable(mi, d.kind, d.reg, true);
      if (v < 0 || v >= width) continue;
      // A subroutine call may change any variable the method defines, so its gen covers all of
      // them instead of its own destination alone. Definitions later in the block replace these
      // entries again.
      if (form == QF_REG && cattr_opcode(q) == OPC_JSR) {
        if (defined)
          for (int64_t u = 0; u < width; u++)
            if (defines(defined, u)) duchain_set_single(mi, df, gen, u, 0, kJsrPseudo);
      } else {
        duchain_set_single(mi, df, gen, v, b, i);
      }
      if (form == QF_REG) d.kind &= uint16_t(~OPND_INLINE_CHAIN);
    }
    // Out shares gen's nodes instead of copying them; variables without a gen entry receive their
    // out-list from in when the block is visited.
    for (int64_t v = 0; v < width; v++)
      if (gen[v]) out[v] = gen[v];
  }
  if (mi->n_bb > 2) {
    VARREF **in = dataflow_heads(r[1].in);
    const int64_t nargs = Get_NArgs(mi);
    for (int64_t v = 0; v < nargs && v < width; v++) duchain_set_single(mi, df, in, v, 0, kArgPseudo);
  }
  // Runs after the argument seeding, so if the transfer block is block 1 its entries replace the
  // argument ones. A block flagged to pass nothing is left alone unless the second flag overrides
  // that.
  if ((mi->flags & MI_XFER) && mi->xfer_bb && mi->xfer_bb->id < mi->n_bb) {
    const bbattr *x = mi->xfer_bb;
    if (!((x->flags2 & DF_BB2_PASS_NOTHING) && !(x->flags2 & DF_BB2_PASS_ANYWAY))) {
      VARREF **in = dataflow_heads(r[x->id].in);
      for (int64_t v = 0; v < width; v++) duchain_set_single(mi, df, in, v, 0, kXferPseudo);
      r[x->id].initialised = 1;  // likewise what the interpreter hands over
    }
  }
  return 0;
}

// Recomputes out as gen where the block defines the variable and in elsewhere, then pushes out
// into each successor's in. Answers 1 when a successor or the block's own out changed.
uint64_t ReachDef_Q_Fwd_Visit_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                         DataFlowProblemT *p) {
  const int64_t width = p->width;
  VARREF **in = dataflow_heads(r[b].in), **out = dataflow_heads(r[b].out);
  // Block 0 is not analysed, so its out array serves as scratch space for the previous heads.
  VARREF **gen = dataflow_heads(r[b].gen), **before = dataflow_heads(r[0].out);
  for (int64_t v = 0; v < width; v++) {
    before[v] = out[v];
    if (!gen[v]) out[v] = in[v];
  }
  bool changed = false;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t k = 0; k < bb_n_succ(mi, bb); k++) {
    const int32_t id = bb->succ[k];
    // Successor ids may be negative; the magnitude is the block number.
    const uint32_t s = uint32_t(id < 0 ? -id : id);
    if (s >= mi->n_bb) continue;
    VARREF **s_in = dataflow_heads(r[s].in);
    // The first arrival copies the lists, later ones merge. The copy matters because merging
    // inserts nodes in place, which would otherwise alter the predecessor's lists too.
    if (!r[s].initialised) {
      r[s].initialised = 1;
      DUP_VARREF(mi, df, s_in, out, width);
      changed = true;
    } else if (MERGE_VARREF(mi, df, s_in, out, width)) {
      changed = true;
    }
  }
  // Only heads were saved, and out may share nodes with in, so a list that grew in the middle
  // compares equal here. The merges above report what reached the successors.
  if (!SAME_VARREF(out, before, width)) changed = true;
  return changed ? 1 : 0;
}

// Replays each block from its in-lists, keeping in cur the definitions that reach the current
// quadruple, and links uses and definitions both ways. Answers 1 when the work array or a chain
// could not be had.
uint64_t ReachDef_Q_Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t,
                                     DataFlowProblemT *p) {
  const int64_t width = p->width;
  if (width <= 0) return 0;
  auto *cur = static_cast<VARREF **>(dataflow_arena_alloc(mi, df, uint32_t(8 * width)));
  if (!cur) return 1;
  const bool hs = handlers_or_subroutines(mi);
  const ExceptionalUses euse = exceptional_uses(mi, df);
  // The one pseudo-definition a subroutine call leaves in every variable.
  VARREF *after_jsr = nullptr;
  bool failed = false;

  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    VARREF **in = dataflow_heads(r[b].in);
    // Only heads are copied, so replacing an entry of cur leaves the block's in-lists as they
    // were.
    for (int64_t v = 0; v < width; v++) cur[v] = in[v];
    const bool in_try = (bb->flags & BB_IN_TRY) && mi->n_ehandler != 0;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      const uint16_t ub = uint16_t(b), ui = uint16_t(i);
      // Registers the quadruple as a reader of the reaching definitions without giving it a UD
      // chain, since no operand shows these reads.
      auto use_all = [&](bool at_jsr) {
        for (int64_t v = 0; v < width; v++)
          if (euse.counts(at_jsr, v) && Set_DUCHAIN(mi, df, cur[v], ub, ui)) failed = true;
      };
      // A source's UD chain: a copy of the definitions that reach it.
      auto use = [&](uint16_t &kind, uint64_t &chain, int64_t v) {
        // An operand that names no tracked variable keeps its kind and value untouched, as the
        // value field need not hold a chain.
        if (v < 0 || v >= width) return;
        const VARREF *defs = cur[v];
        chain = 0;
        kind &= uint16_t(~OPND_INLINE_CHAIN);
        if (!defs) return;
        // A single reaching definition is stored in the operand itself and flagged, which saves a
        // list node; two or more get their own copy, independent of the solver's lists.
        if (!defs->next) {
          chain = uint64_t(defs->position) << 32;
          kind |= OPND_INLINE_CHAIN;
        } else {
          chain = duchain_copy_list(mi, df, defs, &failed);
        }
        if (Set_DUCHAIN(mi, df, defs, ub, ui)) failed = true;
      };
      const unsigned op = cattr_opcode(q);
      if (op == OPC_JSR) {
        if (hs) use_all(true);
      } else {
        switch (q->oflags & OF_NSRC_MASK) {
          case 3:
            for (oprand_node *n = operand_list(q); n; n = n->next)
              use(n->kind, n->value64, variable(mi, n->kind, n->value, true));
            break;
          case 2:
            // Argument slots are refused in the fixed source slots; only list nodes may name them
            // as sources.
            use(q->slot[1].kind, q->slot[1].value, variable(mi, q->slot[1].kind, q->slot[1].reg, false));
            use(q->slot[2].kind, q->slot[2].value, variable(mi, q->slot[2].kind, q->slot[2].reg, false));
            break;
          case 1:
            use(q->slot[1].kind, q->slot[1].value, variable(mi, q->slot[1].kind, q->slot[1].reg, false));
            break;
          default:
            break;
        }
        // The code after each return point reads whatever the subroutine left.
        if (subroutine_return(q))
          for (int64_t v = 0; v < width; v++)
            if (Set_DUCHAIN(mi, df, cur[v], ub, ui)) failed = true;
      }
      // Must come before the destination is recorded: if the quadruple raises, the handler sees
      // the older values, so the definitions before this one are the ones read.
      if (in_try && quad_may_raise(q)) use_all(false);

      const opnd &d = q->slot[0];
      // The destination replaces cur only after the sources were linked, so a quadruple that reads
      // and writes the same variable is chained to the earlier definition.
      const int64_t v = variable(mi, d.kind, d.reg, true);
      if (v < 0 || v >= width) continue;
      if (quad_kind_form(d.kind) == QF_REG && op == OPC_JSR) {
        // Built at the first call and shared by all variables and later calls, which works as long
        // as entries of cur are replaced and not edited in place.
        if (!after_jsr) {
          VARREF *one[1] = {nullptr};
          duchain_set_single(mi, df, one, 0, 0, kJsrPseudo);
          after_jsr = one[0];
        }
        for (int64_t u = 0; u < width; u++) cur[u] = after_jsr;
      } else {
        duchain_set_single(mi, df, cur, v, b, i);
      }
    }
  }
  return failed ? 1 : 0;
}

int dataflow_Q_reachdef(minfo *mi, dfinfo *df) {
  if ((mi->crinfo && (mi->crinfo->options[1] & kSavedNQREACHDEF)) || !(mi->flags & MI_QUADS)) return 0;

  // Size limits: the quadratic cost of lists.
  uint64_t count = mi->n_code;
  // With handlers or subroutines 2,500 quadruples count as 10,000 and pass, while 2,501 count as
  // 10,004 and are declined.
  if (handlers_or_subroutines(mi)) count *= 4;
  bool decline = mi->maxstack == 0 || mi->n_bb > kMaxBlocks || count > kMaxCount;
  if (!decline && mi->n_bb > kWideBlocks) {
    uint32_t wide = 0;
    for (uint32_t b = 1; b < mi->n_bb; b++)
      if (bb_n_succ(mi, mi->bbattr[b]) > kWide) wide++;
    decline = wide > kWide;
  }
  // Declining is not an error, so the answer is 0; callers must look at the stale flag to know
  // whether chains can be used.
  if (decline) {
    mi->flags |= MI_UD_STALE;
    return 0;
  }

  const int64_t nbb = mi->n_bb;
  auto *r = static_cast<DataFlowBBT *>(jit_wmem_alloc(0, mi->wmem_pass, sizeof(DataFlowBBT) * uint64_t(nbb)));
  if (!r) {
    mi->flags |= MI_UD_STALE;
    return 1;
  }
  // Zeroed records make every block start as uninitialised, which Visit relies on to choose copy
  // over merge.
  memset(r, 0, sizeof(DataFlowBBT) * uint64_t(nbb));
  DataFlowProblemT p{};
  p.width = int64_t(mi->nlocals) + mi->n_outargs;
  p.Init_B = ReachDef_Q_Init_DataFlow_R;
  p.Iter_B = DFS_Iter_DataFlow_R;
  p.Visit_B = ReachDef_Q_Fwd_Visit_DataFlow_R;
  p.Final_B = ReachDef_Q_Final_DataFlow_R;
  df->flags |= DF_IN_PROGRESS;
  // The arena is handed out from the top down, so this empties it; nodes taken from it earlier
  // will be overwritten.
  df->arena.top = df->arena.size;

  // Alloc signals failure with 0, whereas Init and Final signal it with a nonzero answer.
  uint64_t failed = Alloc_DataFlow_R(mi, df, r, nbb, &p) == 0;
  if (!failed) failed = Init_DataFlow_R(mi, df, r, nbb, &p);
  if (!failed) {
    Iter_DataFlow_R(mi, df, r, nbb, &p);
    failed = Final_DataFlow_R(mi, df, r, nbb, &p);
    Free_DataFlow_R(mi, df, r, nbb, &p);
  }
  df->flags &= ~DF_IN_PROGRESS;
  if (failed) {
    mi->flags |= MI_UD_STALE;
    return 1;
  }
  // Cleared only once Final has succeeded, because a failure part way leaves chains incomplete.
  mi->flags &= ~MI_UD_STALE;
  return 0;
}
