// Dead-store elimination: random programs checked against an exact liveness reference of what the
// pass leaves (nothing deleted or stripped is read afterwards, and every change is one the rules
// allow), one table per dead-definition rule, the one-word and multiword forms, the straight-line
// walk, compaction with its maps, the exceptional-use sets against the handlers' live-in sets, and
// the mends (explicit checks raise, the sets' validity, no compaction under NSHRINKLVAR).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "dataflow.h"
#include "dataflow/deadstore.h"
#include "host/options.h"
#include "minfo.h"
#include "opc_tables.h"
#include "quadgen/qopt_driver.h"
#include "quadgen/quad_dump.h"
#include "quadgen/quad_form.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_random.h"
#include "support/quad_text.h"

namespace {

// A block without quadruples or marked deleted has nothing to walk. The solver passes its out set
// through unchanged as its in set, and the change checks skip it.
bool analysed(const bbattr *bb) { return bb->n_cattr > 0 && !(bb->flags & BB_DELETED); }
// Removal is only a flag. The checks rely on a removed quadruple keeping its place in cattr, so
// that an index taken before the pass still finds the same quadruple after it.
bool removed(const cattr *q) { return (q->oflags & OF_REMOVED) != 0; }
bool is_reg(uint16_t kind) { return quad_kind_form(kind) == QF_REG; }
// Tested against opc_info_quadruple: an opcode with at least one of these bits counts as having
// effects, so its deletion is reported unless check_changes exempts it.
constexpr uint32_t kSideEffects = 0x880078;

// The code of one block, a line per quadruple that is not removed.
std::string block_text(minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++)
    if (!removed(bb->cattr[i])) s += quad_dump_attr(mi, bb->cattr[i]) + "\n";
  return s;
}

// ---------------------------------------------------------------------------------------------
// The exact liveness of a method as the pass sees it: blocks of the visiting order, out(b) the
// union of its successors' in-sets (the exit pad has none), a backward walk in which a subroutine
// return uses everything, an OPC_JSR the variables live at subroutine entries, a quadruple that may
// raise inside a try range those live at handler entries (found from a first solution in which
// every variable is live at subroutine entries).
struct RefLiveness {
  // Number of variables tracked. Registers numbered W or higher are ignored by step, and every set
  // used together with this object must have this width.
  int W;
  std::vector<RefSet> in, out;
  // Variables added at a quadruple that may raise in a try range, and at an OPC_JSR. Both must be
  // filled before the solve whose result is wanted, because step reads them.
  RefSet ehuse, jsruse;

  // live: what is live after q; becomes what is live before it.
  void step(const minfo *mi, const bbattr *bb, const cattr *q, RefSet &live) const {
    // Both conditions are needed: a block flagged as in a try range adds nothing when the method
    // has no handlers.
    const bool in_try = (bb->flags & BB_IN_TRY) && mi->n_ehandler;
    const opnd &d = q->slot[0];
    // The definition is cleared before any use is added, since the walk runs backwards. For r2 =
    // r2 + r1 with {r2} live after it, r2 is cleared and then both sources are set, giving {r1,
    // r2}; in the opposite order the read of r2 would be lost.
    if (is_reg(d.kind) && d.reg < W) live[d.reg] = false;
    if (cattr_opcode(q) == OPC_OTHERS && cattr_kind(q) == OTHERS_RET) live.assign(W, true);
    if (cattr_opcode(q) == OPC_JSR)
      for (int v = 0; v < W; v++) live[v] = live[v] || jsruse[v];
    // Added after the destination was cleared: when the quadruple raises, its result has not been
    // written, so a handler that reads that variable sees the older value. The variable therefore
    // stays live before q even though q defines it.
    if (in_try && quad_may_raise(q))
      for (int v = 0; v < W; v++) live[v] = live[v] || ehuse[v];
    auto use = [&](uint16_t kind, uint16_t reg) {
      if (is_reg(kind) && reg < W) live[reg] = true;
    };
    // The source count selects where the operands are: 3 means a linked operand list whose nodes
    // carry the register in value, while 2 and 1 mean the slots, with 2 falling through so that
    // slot 1 is read as well.
    switch (q->oflags & OF_NSRC_MASK) {
      case 3:
        for (const oprand_node *n = quad_oprand_head(const_cast<cattr *>(q)); n; n = n->next) use(n->kind, n->value);
        break;
      case 2: use(q->slot[2].kind, q->slot[2].reg); [[fallthrough]];
      case 1: use(q->slot[1].kind, q->slot[1].reg); break;
      default: break;
    }
  }

  // at(i, live after quadruple i) for every index of the block from the last, removed ones
  // included; then at(UINT32_MAX, live at entry).
  template <typename Fn>
  void walk_block(const minfo *mi, uint32_t b, RefSet live, Fn at) const {
    const bbattr *bb = mi->bbattr[b];
    // The callback runs before step, so it receives what is live after quadruple i. Removed
    // quadruples are reported too but leave the set alone, which lets check_changes ask what is
    // live at the place where a deleted one stood.
    for (uint32_t i = bb->n_cattr; i-- > 0;) {
      at(i, live);
      if (!removed(bb->cattr[i])) step(mi, bb, bb->cattr[i], live);
    }
    at(UINT32_MAX, live);
  }

  // Iterates to the least fixed point. All sets start empty and can only grow from round to round,
  // so the loop ends. Both arrays are reset here, which makes it valid to call solve again after
  // ehuse or jsruse has changed.
  void solve(const minfo *mi, const std::vector<uint32_t> &order) {
    const uint32_t n = mi->n_bb;
    in.assign(n, RefSet(W));
    out.assign(n, RefSet(W));
    for (bool changed = true; changed;) {
      changed = false;
      // Runs the order backwards, so that successors tend to be done before their predecessors and
      // fewer rounds are needed. Index 0 is left out, so the in and out sets of the first block in
      // the order stay empty.
      for (size_t k = order.size(); k-- > 1;) {
        const uint32_t b = order[k];
        const bbattr *bb = mi->bbattr[b];
        RefSet o(W);
        const uint32_t ns = bb_n_succ(mi, bb);
        for (uint32_t j = 0; j < ns; j++) {
          const int32_t s = bb->succ[j];
          // A successor can be stored as a negative number, as subroutine entries are in the entry
          // block's list; its magnitude is the block index.
          const RefSet &si = in[s < 0 ? -s : s];
          for (int v = 0; v < W; v++) o[v] = o[v] || si[v];
        }
        if (!ns) o = out[b];
        RefSet i = o;
        // Only the final call of the walk, the one marked UINT32_MAX, carries the set at block
        // entry. For a block that is not analysed, i keeps the value of o.
        if (analysed(bb)) walk_block(mi, b, o, [&](uint32_t at, const RefSet &live) {
            if (at == UINT32_MAX) i = live;
          });
        if (o != out[b] || i != in[b]) changed = true;
        out[b] = o;
        in[b] = i;
      }
    }
  }

  static std::vector<uint32_t> order_of(const minfo *mi) {
    // The last element of dfs is held back and block n_bb - 1 is appended at the end instead, so
    // the blocks of the subroutines come in between. This needs n_dfs to be at least 1.
    std::vector<uint32_t> order(mi->dfs, mi->dfs + mi->n_dfs - 1);
    for (uint32_t j = 0; j < mi->n_jsr; j++)
      for (uint32_t k = 0; k < mi->jsr[j].n_block; k++) order.push_back(mi->jsr[j].block[k]);
    order.push_back(mi->n_bb - 1);
    return order;
  }

  // The liveness of a method with the exceptional-use sets of another (the method it came from).
  RefLiveness(const minfo *mi, const RefLiveness &sets) : W(sets.W), ehuse(sets.ehuse), jsruse(sets.jsruse) {
    // One solve is enough because the exceptional sets are given. They must already be in the
    // numbering of mi: W is copied from sets, not read from mi->nlocals.
    solve(mi, order_of(mi));
  }

  // Solves twice when there are handlers or subroutines: once with provisional exceptional sets to
  // learn what the handler and subroutine entries read, then again with the sets derived from
  // that.
  RefLiveness(const minfo *mi, int width) : W(width) {
    const std::vector<uint32_t> order = order_of(mi);
    // Provisional values for the first solution: no variable is added where a quadruple may raise,
    // and every variable is added at an OPC_JSR. Without handlers and subroutines they are also
    // the final values.
    ehuse.assign(W, false);
    jsruse.assign(W, true);
    if (mi->n_ehandler || int32_t(mi->n_jsr) > 0) {
      solve(mi, order);
      RefSet e(W), j(W);
      bool sub_in_try = false;
      const bbattr *entry = mi->bbattr[0];
      // The entry block lists the exceptional entries after its first successor: positive numbers
      // are candidates for handler entries, negative ones are subroutine entries. Successor 0 is
      // skipped because it contributes to neither set.
      for (uint32_t k = 1; k < entry->n_succ; k++) {
        const int32_t id = entry->succ[k];
        RefSet &to = id > 0 ? e : j;
        // A positive successor counts as a handler entry only when its block carries
        // BB_FROM_HANDLER.
        if (id > 0 && !(mi->bbattr[id]->flags & BB_FROM_HANDLER)) continue;
        if (id < 0 && (mi->bbattr[-id]->flags & BB_IN_TRY)) sub_in_try = true;
        const RefSet &s = in[id < 0 ? -id : id];
        for (int v = 0; v < W; v++) to[v] = to[v] || s[v];
      }
      // A subroutine entered inside a try range can raise into the handlers, so what they read
      // must also be live at the call.
      if (sub_in_try && mi->n_ehandler)
        for (int v = 0; v < W; v++) j[v] = j[v] || e[v];
      ehuse = e;
      jsruse = j;
    }
    // Starts again from empty sets, so nothing of the provisional first solution remains in in and
    // out.
    solve(mi, order);
  }
};

// What the pass did to one quadruple.
struct Before {
  // Position of the quadruple, used after the pass to find it again.
  uint32_t b, i;
  // Opcode and destination are copied because the pass can rewrite the quadruple in place: an
  // unread METHODTABLELOAD, for example, turns into a NULLCHECK without a destination.
  unsigned op;
  uint16_t dest_kind, dest_reg;
  bool may_raise, effects, removable, was_arg_copy;
};

// Must run before the pass. It skips block 0 and the last block, as check_changes does, and
// quadruples that were already removed, so a removal found later is the pass's own doing.
std::vector<Before> snapshot(minfo *mi) {
  std::vector<Before> v;
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    for (uint32_t i = 0; i < bb->n_cattr; i++) {
      const cattr *q = bb->cattr[i];
      if (removed(q)) continue;
      const unsigned op = cattr_opcode(q);
      // The removable field is bit 0x4 of cflags, the cf=4 that the string calls in the
      // DeletableStringCalls rows carry.
      v.push_back({b, i, op, q->slot[0].kind, q->slot[0].reg, quad_may_raise(q),
                   (opc_info_quadruple[op] & kSideEffects) != 0, (q->cflags & 0x4) != 0,
                   (opc_info_quadruple[op] & OPI_ARG_COPY) && quad_kind_form(q->slot[0].kind) == QF_ARG});
    }
  }
  return v;
}

// The pass's changes against the liveness of what it left: a deleted or stripped definition's
// variable is dead after it; a deletion is of a quadruple without effects that cannot raise (or an
// argument copy of a deleted call); a stripped one keeps its effects. "" when all hold.
std::string check_changes(minfo *mi, const std::vector<Before> &before, const RefLiveness &input) {
  // Read after the pass, so this is the new width when variables were renumbered. Both before and
  // input must be in that numbering, or the sets below are indexed with the wrong variables.
  const int W = mi->nlocals;
  // The exceptional uses are those of the method the pass was given: it decided with them.
  RefLiveness live(mi, input);
  // after[b][i] is what is live just after index i of block b. The row has one element more than
  // the block has quadruples; the call for the block's entry is ignored, so that element is never
  // filled.
  std::vector<std::vector<RefSet>> after(mi->n_bb);
  for (uint32_t b = 1; b + 1 < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    if (!analysed(bb)) continue;
    after[b].assign(bb->n_cattr + 1, RefSet(W));
    live.walk_block(mi, b, live.out[b], [&](uint32_t at, const RefSet &l) {
      if (at != UINT32_MAX) after[b][at] = l;
    });
  }
  std::string out;
  for (const Before &x : before) {
    const cattr *q = mi->bbattr[x.b]->cattr[x.i];
    const std::string at = "B" + std::to_string(x.b) + "." + std::to_string(x.i) + " " + OPC_names[x.op];
    const bool deleted = removed(q);
    // A register destination that has become something else. This covers a division that only
    // keeps its check as well as a load that has been turned into a null check.
    const bool stripped = !deleted && is_reg(x.dest_kind) && !is_reg(q->slot[0].kind);
    if (!deleted && !stripped) continue;
    // The central condition: the variable this quadruple used to define must not be live at its
    // old place in the code that remains. Otherwise a later read would see another value.
    if (is_reg(x.dest_kind) && x.dest_reg < W && after[x.b][x.i][x.dest_reg])
      out += at + ": its variable is read afterwards\n";
    // Loop counter set-ups and array allocations are let through although they may raise. Under
    // which lengths and in which blocks they may go is checked by the rule tables, not here.
    if (deleted && (x.may_raise || x.effects) && !x.removable && !x.was_arg_copy && x.op != OPC_LOOP_INIT &&
        x.op != OPC_NEWARRAY && x.op != OPC_ANEWARRAY)
      out += at + ": deleted although it has effects or may raise\n";
    // With neither effects nor a possible exception there is no reason to keep the quadruple, so
    // it should have been deleted as a whole.
    if (stripped && !x.may_raise && !x.effects) out += at + ": stripped although it could go\n";
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Random programs.

void check_random(uint64_t seed, int width, int unused, int handlers, int subroutines, bool compact) {
  SCOPED_TRACE("seed " + std::to_string(seed) + " width " + std::to_string(width + unused));
  RandomProgramOptions opt;
  opt.width = width;
  opt.unused = unused;
  opt.removed = 10;
  // Between 5 and 16 body blocks; seed 10, for example, gives 15.
  opt.graph.body_blocks = 5 + int(seed % 12);
  opt.graph.handlers = handlers;
  opt.graph.subroutines = subroutines;
  RandomGraph g = rq_generate(seed, opt);
  minfo *mi = g.mi;
  dfinfo *df = ref_new_pass_dfinfo(mi);
  const std::vector<Before> before = snapshot(mi);
  // Taken before the pass changes the method, because these are the exceptional uses it decided
  // with. Computed afterwards they could be smaller, as reads in handlers may have been deleted.
  const RefLiveness input(mi, mi->nlocals);
  const uint16_t w0 = mi->nlocals;
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, compact ? 1 : 0), 0) << g.text;
  // A pass that ran to its end clears both its running mark and the request for it.
  EXPECT_FALSE(df->flags & (DF_IN_PROGRESS | DF_WANT_DEADSTORE));
  if (!compact) {
    EXPECT_EQ(mi->nlocals, w0);
    EXPECT_EQ(check_changes(mi, before, input), "") << g.text;
  } else {
    // The same check in the new numbering (the map the pass recorded, old variable -> new).
    ASSERT_EQ(mi->lvar_map_count, w0);
    // Only W, ehuse and jsruse of this copy matter: check_changes builds a new liveness from them
    // and solves it again, so the in and out sets that are copied along in the old numbering are
    // not used.
    RefLiveness mapped = input;
    mapped.W = mi->nlocals;
    mapped.ehuse.assign(mi->nlocals, false);
    mapped.jsruse.assign(mi->nlocals, false);
    std::vector<Before> renamed;
    for (uint32_t v = 0; v < w0; v++) {
      const uint32_t n = mi->lvar_map[v];
      // This value marks a variable that was dropped by compaction and has no new number.
      if (n == 0xffffffffu) continue;
      ASSERT_LT(n, mi->nlocals);
      mapped.ehuse[n] = input.ehuse[v];
      mapped.jsruse[n] = input.jsruse[v];
    }
    // A destination whose variable was dropped cannot be looked up in the new numbering, so its
    // quadruple is left out of the check. The others keep their position and get the new register
    // number.
    for (Before x : before) {
      if (is_reg(x.dest_kind) && x.dest_reg < w0) {
        const uint32_t n = mi->lvar_map[x.dest_reg];
        if (n == 0xffffffffu) continue;  // nothing names it any more
        x.dest_reg = uint16_t(n);
      }
      renamed.push_back(x);
    }
    EXPECT_EQ(check_changes(mi, renamed, mapped), "") << g.text;
  }
  // Holds in both modes, so after compaction the recorded width is the reduced number of
  // variables.
  EXPECT_EQ(df->euse_width, mi->nlocals);
  qt_free(mi);
}

TEST(DeadstoreRandom, WhatGoesIsDeadInWhatStays) {
  // Widths 8 to 16 with zero to two handlers. Seed 10, for example, has 9 variables and one
  // handler.
  for (uint64_t s = 1; s <= 60; s++) check_random(s, 8 + int(s % 9), 0, int(s % 3), 0, false);
}

TEST(DeadstoreRandom, WithSubroutinesAndInTryRanges) {
  // Each program has at least one handler and one subroutine, so both exceptional sets come into
  // play.
  for (uint64_t s = 100; s < 140; s++) check_random(s, 10, 0, 1 + int(s % 2), 1 + int(s % 2), false);
}

TEST(DeadstoreRandom, MultiwordSets) {
  // 20 variables plus 50 to 59 unused ones make 70 to 79, which is more than one 64-bit word can
  // hold.
  for (uint64_t s = 200; s < 220; s++) check_random(s, 20, 50 + int(s % 10), int(s % 2), int(s % 3 == 0), false);
}

TEST(DeadstoreRandom, CompactionKeepsTheProgram) {
  // Compaction renumbers; the changes are checked in the new numbering.
  for (uint64_t s = 300; s < 330; s++) check_random(s, 12, int(s % 5), int(s % 2), int(s % 4 == 0), true);
}

TEST(DeadstoreRandom, SixtyFourAndSixtyFiveVariablesAgree) {
  for (uint64_t s = 400; s < 420; s++) {
    std::string texts[2];
    for (int k = 0; k < 2; k++) {
      RandomProgramOptions opt;
      opt.width = 16;
      // The same seed is used for both runs, so the programs differ only in the number of unused
      // variables. That moves the pass from one-word sets at 16 + 48 = 64 to multiword sets at 16
      // + 49 = 65, and both must leave the same code.
      opt.unused = k ? 49 : 48;  // 64 and 65 variables
      opt.graph.body_blocks = 8;
      opt.graph.handlers = int(s % 2);
      opt.graph.subroutines = int(s % 3 == 0);
      RandomGraph g = rq_generate(s, opt);
      dfinfo *df = ref_new_pass_dfinfo(g.mi);
      ASSERT_EQ(dataflow_Q_deadstore(g.mi, df, 0), 0);
      texts[k] = quad_dump_text(g.mi);
      // Drops what precedes the first block, so that only code is compared. If the dump had no
      // "B0:", find would return npos and substr would throw.
      texts[k] = texts[k].substr(texts[k].find("B0:"));
      qt_free(g.mi);
    }
    EXPECT_EQ(texts[0], texts[1]) << "seed " << s;
  }
}

// ---------------------------------------------------------------------------------------------
// The dead-definition rules: method text, and the code of B1 after the pass.

struct RuleRow {
  const char *what;
  const char *code;      // the quadruples of B1 (a method of one block, or B1 before B2's return)
  const char *expected;  // B1 after the pass, one quadruple per line, as quad_dump_attr prints it
  // Inserted between the registers line and B1, so it has to consist of whole lines ending in a
  // newline.
  const char *extra = "";
};

void run_rows(const RuleRow *rows, size_t n) {
  for (size_t k = 0; k < n; k++) {
    const RuleRow &r = rows[k];
    // Each row is built and run on its own method, so no row depends on what an earlier one left
    // behind. B1 is its only block and returns, hence nothing is live at its end and only reads
    // within the row keep a value.
    const std::string text = std::string("method Test.f(II)I static\nregisters 8\n") + r.extra + "B1: return\n" + r.code;
    minfo *mi = qt_build(text);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    // A failed ASSERT returns from this helper, so the remaining rows of the table are not run.
    ASSERT_EQ(dataflow_Q_deadstore(mi, df, 0), 0) << r.what;
    EXPECT_EQ(block_text(mi, 1), r.expected) << r.what;
    qt_free(mi);
  }
}

TEST(DeadstoreRules, WithoutEffectsDeletedWithEffectsKept) {
  // In the chain row the backward walk meets r3 = r2 * r2 first; once that is gone nothing reads
  // r2, so the sum goes in the same pass. In the dereference rows cf=1 on the check shows that it
  // was consumed, while the check of r4 keeps cf=0 because the load goes through r3.
  const RuleRow rows[] = {
      {"an unread sum goes", "  IOP2 sub=1 i:r2 i:r0 i:r1\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a chain of unread values goes", "  IOP2 sub=1 i:r2 i:r0 i:r1\n  IOP2 sub=3 i:r3 i:r2 i:r2\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a value read later stays", "  IOP2 sub=1 i:r2 i:r0 i:r1\n  IRETURN ret i:r2\n",
       "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r0 i:r1\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"},
      {"an overwritten value goes", "  IMOVE i:r2 i:#1\n  IMOVE i:r2 i:#2\n  IRETURN ret i:r2\n",
       "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r2 i:#2 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n"},
      {"a dereference the check before serves: the check's result is consumed",
       "  NULLCHECK - a:r3\n  IGETFIELD i:r2 a:r3\n  IRETURN ret i:r0\n",
       "pc=-1 NULLCHECK/0 sub=0,0 n1 of cf=1  - a:r3 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a check of another object is left as it is", "  NULLCHECK - a:r4\n  IGETFIELD i:r2 a:r3\n  IRETURN ret i:r0\n",
       "pc=-1 NULLCHECK/0 sub=0,0 n1 of cf=0  - a:r4 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a field load that may raise keeps its check", "  IGETFIELD o2 i:r2 a:r3\n  IRETURN ret i:r0\n",
       "pc=-1 IGETFIELD/0 sub=0,0 n1 o2 cf=0  - a:r3 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a call keeps its effects", "  IINVOKE/1 i:r2 [] callee=Test.g()I\n  IRETURN ret i:r0\n",
       "pc=-1 IINVOKE/1 sub=0,0 n3 of cf=0  - [] call {Test}{g}{()I}\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a subroutine call and a pindown stay", "  PINDOWN a:r2 a:r0\n  IRETURN ret i:r0\n",
       "pc=-1 PINDOWN/0 sub=0,0 n1 of cf=0  a:r2 a:r0 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a monitor entry stays", "  SYNCENTER o1 a:r2 a:r0\n  IRETURN ret i:r0\n",
       "pc=-1 SYNCENTER/0 sub=0,0 n1 o1 cf=0  a:r2 a:r0 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
  };
  run_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(DeadstoreRules, OperationsThatKeepTheirChecks) {
  // A dead division only has to raise for its divisor, so the dividend becomes #0 and its variable
  // is no longer read by it. For arrays the limit is tried on both sides: 536870911 is 0x1fffffff
  // and goes, 536870912 is one more and stays without its result.
  const RuleRow rows[] = {
      {"a method-table load becomes a null check of its object", "  METHODTABLELOAD o2 m:r2 a:r3\n  IRETURN ret i:r0\n",
       "pc=-1 NULLCHECK/0 sub=0,0 n1 o2 cf=1  - a:r3 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a loop counter set-up goes", "  LOOP_INIT o2 i:r2 i:r0\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"x = a / b keeps b's check", "  IOP2 sub=12 o3 i:r2 i:r0 i:r1\n  IRETURN ret i:r1\n",
       "pc=-1 IOP2/0 sub=OPB_DIV,0 n2 o3 cf=0  - i:#0 i:r1\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r1 -\n"},
      {"a long remainder likewise", "  LOP2 sub=13 o3 l:r2 l:r4 l:r6\n  IRETURN ret i:r0\n",
       "pc=-1 LOP2/0 sub=OPB_REM,0 n2 o3 cf=0  - i:#0 l:r6\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a dead new int[5] goes", "  NEWARRAY/0 sub=10 o3 a:r2 i:#5\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a constant length up to 0x1fffffff goes", "  NEWARRAY/0 sub=10 o3 a:r2 i:=536870911\n  IRETURN ret i:r0\n",
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a larger one stays", "  NEWARRAY/0 sub=10 o3 a:r2 i:=536870912\n  IRETURN ret i:r0\n",
       "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:=536870912 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"new int[-1] still raises", "  NEWARRAY/0 sub=10 o3 a:r2 i:=-1\n  IRETURN ret i:r0\n",
       "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:=-1 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"new int[-100000] too (a negated immediate)", "  NEWARRAY/0 sub=10 o3 a:r2 i:#-100\n  IRETURN ret i:r0\n",
       "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:#-100 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"new int[n] stays without its result", "  NEWARRAY/0 sub=10 o3 a:r2 i:r0\n  IRETURN ret i:r0\n",
       "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:r0 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"an unresolved element class stays", "  ANEWARRAY o3 a:r2 i:#5 w0=0x80000000\n  IRETURN ret i:r0\n",
       "pc=-1 ANEWARRAY/0 sub=0,0 n1 o3 cf=0  - i:#5 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
  };
  run_rows(rows, sizeof rows / sizeof rows[0]);
}

TEST(DeadstoreRules, ArraysInTryRangesAndLoops) {
  // new int[5] inside a try range stays; a constant length inside a loop stays, a small immediate
  // goes.
  minfo *mi = qt_build(
      "method Test.f(II)I static\nregisters 4\n"
      "B1: fall\n"
      "  NEWARRAY/0 sub=10 o3 a:r2 i:#5\n"
      "B2: return\n"
      "  IRETURN ret i:r0\n"
      "B3: return\n"
      "  IRETURN ret i:r1\n"
      "eh B1 B2 -> B3\n");
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  // The same allocation is deleted in the rule table above. Here only the result is dropped,
  // because an exception it raises would be seen by the handler B3.
  EXPECT_EQ(block_text(mi, 1), "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:#5 -\n");
  qt_free(mi);

  mi = qt_build(
      "method Test.f(II)I static\nregisters 4\n"
      "B1: fall\n"
      "B2: if B2\n"
      "  NEWARRAY/0 sub=10 o3 a:r2 i:=7\n"
      "  NEWARRAY/0 sub=10 o3 a:r3 i:#7\n"
      "  ICMP2 sub=4 - i:r0 i:r1 ->B2\n"
      "B3: return\n"
      "  IRETURN ret i:r0\n"
      "flags 0x0\n");
  // The loop mark is set by hand, before the dataflow record is made and the pass runs, since the
  // array rule depends on this flag.
  mi->bbattr[2]->flags |= BB_LOOP;
  df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  // Both results are unread and both lengths are 7; only the form of the operand differs. The =7
  // allocation loses its result and stays, the #7 one is deleted.
  EXPECT_EQ(block_text(mi, 2),
            "pc=-1 NEWARRAY/0 sub=10,0 n1 o3 cf=0  - i:=7 -\n"
            "pc=-1 ICMP2/0 sub=4,0 n2 of cf=0  - i:r0 i:r1 ->B2\n");
  qt_free(mi);
}

TEST(DeadstoreRules, DeletableStringCalls) {
  // In the indexOf rows the null check names r3, the string argument, and not the receiver r2. In
  // the toString row two calls use arg(0,0): only the copy from r3 belongs to the deleted call,
  // and taking the copy from r2 as well would leave the VINVOKE without its argument.
  const RuleRow rows[] = {
      {"String.indexOf(String) becomes a null check of its argument",
       "  AARGCOPY a:arg(0,0) a:r2\n  AARGCOPY a:arg(1,1) a:r3\n"
       "  IINVOKE/4 sub=0 cf=4 i:r4 [a:arg(0,0) a:arg(1,1)] callee=java/lang/String.indexOf(Ljava/lang/String;)I\n"
       "  IRETURN ret i:r0\n",
       "pc=-1 NULLCHECK/0 sub=0,0 n1 od cf=1  - a:r3 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"StringBuffer.indexOf(String, int) too",
       "  AARGCOPY a:arg(0,0) a:r2\n  AARGCOPY a:arg(1,1) a:r3\n  IARGCOPY i:arg(2,2) i:r1\n"
       "  IINVOKE/4 sub=0 cf=4 i:r4 [a:arg(0,0) a:arg(1,1) i:arg(2,2)] "
       "callee=java/lang/StringBuffer.indexOf(Ljava/lang/String;I)I\n"
       "  IRETURN ret i:r0\n",
       "pc=-1 NULLCHECK/0 sub=0,0 n1 od cf=1  - a:r3 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"toString goes with its argument copies, not past the call before",
       "  AARGCOPY a:arg(0,0) a:r2\n  VINVOKE/1 - [a:arg(0,0)] callee=Test.g(Ljava/lang/Object;)V\n"
       "  AARGCOPY a:arg(0,0) a:r3\n"
       "  AINVOKE/4 sub=0 cf=4 a:r4 [a:arg(0,0)] callee=java/lang/StringBuffer.toString()Ljava/lang/String;\n"
       "  IRETURN ret i:r0\n",
       "pc=-1 AARGCOPY/0 sub=0,0 n1 of cf=0  a:arg(0,0) a:r2 -\n"
       "pc=-1 VINVOKE/1 sub=0,0 n3 of cf=0  - [a:arg(0,0)] call {Test}{g}{(Ljava/lang/Object;)V}\n"
       "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n"},
      {"a read result keeps the call",
       "  AARGCOPY a:arg(0,0) a:r3\n"
       "  AINVOKE/4 sub=0 cf=4 a:r4 [a:arg(0,0)] callee=java/lang/StringBuffer.toString()Ljava/lang/String;\n"
       "  ARETURN ret a:r4\n",
       "pc=-1 AARGCOPY/0 sub=0,0 n1 of cf=0  a:arg(0,0) a:r3 -\n"
       "pc=-1 AINVOKE/4 sub=0,0 n3 of cf=4  a:r4 [a:arg(0,0)] call {java/lang/StringBuffer}{toString}{()Ljava/lang/String;}\n"
       "pc=-1 ARETURN/0 sub=0,0 n1 of cf=0  ret a:r4 -\n"},
  };
  run_rows(rows, sizeof rows / sizeof rows[0]);
}

// ---------------------------------------------------------------------------------------------
// Walks, compaction, the exceptional uses.

TEST(Deadstore, AStraightLineFinishesInTheFirstWalk) {
  // r5 is no longer used once its definition goes, but without the final walk nothing is
  // renumbered: the local-variable map is the identity.
  minfo *mi = qt_build(
      "method Test.f(II)I static\nregisters 6\n"
      "B1: fall\n  IMOVE i:r5 i:#1\n"
      "B2: return\n  IOP2 sub=1 i:r2 i:r0 i:r1\n  IRETURN ret i:r2\n");
  dfinfo *df = ref_new_pass_dfinfo(mi);
  // With no map present the pass has to supply one itself, which is what the identity check below
  // looks at.
  mi->lvar_map = nullptr;
  mi->lvar_map_count = 0;
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 1), 0);
  EXPECT_EQ(block_text(mi, 1), "");
  EXPECT_EQ(mi->nlocals, 6);
  ASSERT_EQ(mi->lvar_map_count, 6);
  for (uint32_t k = 0; k < 6; k++) EXPECT_EQ(mi->lvar_map[k], k);
  qt_free(mi);
}

// r3 is set in B1 and read in B3 across a branch, so the method is no straight line. The write of
// r7 in B2 is dead because B3 overwrites r7 before reading it. Registers 1, 2, 4, 5 and 6 are
// never named.
const char *kCompactMethod =
    "method Test.f(I)I static args=1\nregisters 8\n"
    "B1: if B3\n"
    "  IMOVE i:r3 i:#1\n"
    "  ICMP2 sub=4 - i:r0 i:#0 ->B3\n"
    "B2: fall\n"
    "  IMOVE i:r7 i:r3\n"
    "B3: return\n"
    "  IOP2 sub=1 i:r7 i:r0 i:r3\n"
    "  IRETURN ret i:r7\n";

TEST(Deadstore, CompactionRenumbersTheVariablesThatStay) {
  // Locals 0 (the argument), 3 and 7 stay of W = 8.
  minfo *mi = qt_build(kCompactMethod);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  mi->lvar_map = nullptr;
  mi->lvar_map_count = 0;
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 1), 0);
  EXPECT_EQ(mi->nlocals, 3);
  ASSERT_EQ(mi->lvar_map_count, 8);
  // The variables that stay are packed in ascending order: 0 stays 0, 3 becomes 1 and 7 becomes 2.
  const uint32_t want[8] = {0, 0xffffffffu, 0xffffffffu, 1, 0xffffffffu, 0xffffffffu, 0xffffffffu, 2};
  for (int k = 0; k < 8; k++) EXPECT_EQ(mi->lvar_map[k], want[k]) << k;
  EXPECT_EQ(block_text(mi, 1),
            "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#1 -\npc=-1 ICMP2/0 sub=4,0 n2 of cf=0  - i:r0 i:#0 ->B3\n");
  EXPECT_EQ(block_text(mi, 3),
            "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r2 i:r0 i:r1\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r2 -\n");
  // Compare AHandlerReadsAValueAcrossAnExplicitCheck, where nothing is renumbered and the sets
  // stay valid. After compaction a later user has to compute them anew.
  EXPECT_FALSE(df->flags & DF_EUSE_VALID);
  qt_free(mi);
}

TEST(Deadstore, CompactionComposesWithAnExistingMap) {
  minfo *mi = qt_build(kCompactMethod);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  uint32_t map[4] = {0, 7, 3, 0xffffffffu};  // bytecode locals 0 .. 3 and their variables
  mi->lvar_map = map;
  mi->lvar_map_count = 4;
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 1), 0);
  // The entries are rewritten in place and the array is not replaced. It still has one entry per
  // bytecode local, so its length remains 4 although the method had 8 variables.
  EXPECT_EQ(mi->lvar_map, map);
  EXPECT_EQ(map[0], 0u);
  EXPECT_EQ(map[1], 2u);  // 7 became 2
  EXPECT_EQ(map[2], 1u);
  // A local without a variable keeps its marker; it must not be used as an index into the new
  // numbering.
  EXPECT_EQ(map[3], 0xffffffffu);
  qt_free(mi);
}

TEST(Deadstore, NoCompactionUnderNSHRINKLVAR) {
  minfo *mi = qt_build(kCompactMethod);
  dfinfo *df = ref_new_pass_dfinfo(mi);
  crinfo request{};
  request.options[1] = 1u << 5;  // NSHRINKLVAR
  mi->crinfo = &request;
  uint32_t map[4] = {0, 7, 3, 0xffffffffu};
  mi->lvar_map = map;
  mi->lvar_map_count = 4;
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 1), 0);
  // Neither the width nor the map changes. Dead definitions are still looked for, only the
  // renumbering is left out.
  EXPECT_EQ(mi->nlocals, 8);
  EXPECT_EQ(mi->lvar_map_count, 4);
  EXPECT_EQ(map[1], 7u);
  EXPECT_EQ(block_text(mi, 3),
            "pc=-1 IOP2/0 sub=OPB_ADD,0 n2 of cf=0  i:r7 i:r0 i:r3\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r7 -\n");
  // The request lives on this test's stack, so the pointer is cleared before the method is torn
  // down.
  mi->crinfo = nullptr;
  qt_free(mi);
}

TEST(Deadstore, TheOffSwitchAndNothingToDo) {
  minfo *mi = qt_build("B1: return\n  IMOVE i:r1 i:#1\n  IRETURN ret i:r0\n");
  dfinfo *df = ref_new_pass_dfinfo(mi);
  // Serves as a probe: a call that returns early leaves the request set, while a pass that really
  // runs clears it.
  df->flags |= DF_WANT_DEADSTORE;
  bg_set_option("NQDEADSTORE", true);
  EXPECT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  // The option is not tied to this method, so it must be switched back for the tests that follow.
  // An ASSERT on the line before would return without doing so.
  bg_set_option("NQDEADSTORE", false);
  EXPECT_EQ(block_text(mi, 1), "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#1 -\npc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n");
  EXPECT_TRUE(df->flags & DF_WANT_DEADSTORE);
  // Second reason to do nothing: without MI_QUADS the pass returns 0 and leaves the request
  // standing. The flag is restored below, and the third call then does the work.
  mi->flags &= ~MI_QUADS;
  EXPECT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  EXPECT_TRUE(df->flags & DF_WANT_DEADSTORE);
  mi->flags |= MI_QUADS;
  EXPECT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  EXPECT_FALSE(df->flags & DF_WANT_DEADSTORE);
  EXPECT_EQ(block_text(mi, 1), "pc=-1 IRETURN/0 sub=0,0 n1 of cf=0  ret i:r0 -\n");
  qt_free(mi);
}

// try { x = 1; y = p.f; x = 2; } catch (...) { return x; }: the null check before the load may
// raise, so x = 1 is read by the handler.
TEST(Deadstore, AHandlerReadsAValueAcrossAnExplicitCheck) {
  minfo *mi = qt_build(
      "method Test.f(Ljava/lang/Object;)I static\nregisters 4\n"
      "B1: fall\n"
      "  IMOVE i:r1 i:#1\n"     // x = 1
      "  NULLCHECK - a:r0\n"
      "  IGETFIELD i:r2 a:r0\n"  // y = p.f, never read
      "  IMOVE i:r1 i:#2\n"     // x = 2
      "B2: return\n"
      "  IRETURN ret i:r1\n"
      "B3: return\n"
      "  IRETURN ret i:r1\n"
      "eh B1 B2 -> B3\n");
  dfinfo *df = ref_new_pass_dfinfo(mi);
  ASSERT_EQ(dataflow_Q_deadstore(mi, df, 0), 0);
  // The load is gone since y is never read, and the check before it is marked consumed with cf=1
  // but stays. If the check were not counted as able to raise, x = 2 would make x = 1 look dead
  // and the handler would return a wrong value.
  EXPECT_EQ(block_text(mi, 1),
            "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#1 -\n"
            "pc=-1 NULLCHECK/0 sub=0,0 n1 of cf=1  - a:r0 -\n"
            "pc=-1 IMOVE/0 sub=0,0 n1 of cf=0  i:r1 i:#2 -\n");
  // The exceptional uses are left valid for this numbering: the handler reads r1.
  EXPECT_TRUE(df->flags & DF_EUSE_VALID);
  EXPECT_EQ(df->euse_width, 4u);
  // With up to 64 variables ehuse holds the bits of the set itself.
  EXPECT_EQ(ref_text(ref_from_word(df->ehuse, 4)), "{1}");
  qt_free(mi);
}

TEST(Deadstore, ExceptionalUsesAreTheHandlersLiveInSets) {
  for (uint64_t s = 500; s < 530; s++) {
    SCOPED_TRACE("seed " + std::to_string(s));
    RandomProgramOptions opt;
    // Odd seeds use 70 variables and the multiword sets, even ones 12 and a single word.
    opt.width = s % 2 ? 70 : 12;
    opt.graph.body_blocks = 8 + int(s % 6);
    opt.graph.handlers = 1 + int(s % 3);
    opt.graph.subroutines = int(s % 3 == 1);
    RandomGraph g = rq_generate(s, opt);
    minfo *mi = g.mi;
    // What the handlers read before the pass changes anything, by the reference.
    RefLiveness ref(mi, mi->nlocals);
    dfinfo *df = ref_new_pass_dfinfo(mi);
    // The two functions under test are called directly instead of through dataflow_Q_deadstore, so
    // the test prepares the record and the context itself.
    df->flags |= DF_IN_PROGRESS;
    df->arena.top = df->arena.size;
    DeadstoreContextT ctx{};
    ctx.df = df;
    ctx.width = mi->nlocals;
    std::vector<DeadstoreBBT> records(mi->n_bb);
    // Each block gets four sets of two words, that is 8 words at offsets 0, 2, 4 and 6. Two words
    // hold 128 bits, enough for width 70; a width above 128 would make neighbouring sets overlap.
    std::vector<uint64_t> vectors(4 * mi->n_bb * 2);
    const bool multi = ctx.width > 64;
    // Only the multiword form needs the fields to be addresses. In the one-word form they are the
    // sets themselves and start as zero, that is empty.
    for (uint32_t b = 0; b < mi->n_bb; b++)
      if (multi)
        records[b] = DeadstoreBBT{reinterpret_cast<uint64_t>(&vectors[8 * b]), reinterpret_cast<uint64_t>(&vectors[8 * b + 2]),
                                  reinterpret_cast<uint64_t>(&vectors[8 * b + 4]), reinterpret_cast<uint64_t>(&vectors[8 * b + 6])};
    ctx.bb = records.data();
    std::vector<uint8_t> walked(mi->n_bb);
    ctx.walked = walked.data();
    // The visiting order has to be in the context before the exceptional uses are computed, as the
    // solution runs over it.
    ASSERT_TRUE(CreateDFSforDFQuadruple(mi, nullptr, &ctx.n_order, &ctx.order));
    const std::string before = quad_dump_text(mi);
    if (multi) CreateExceptionalUSEInfo_V(mi, &ctx);
    else CreateExceptionalUSEInfo_B(mi, &ctx);
    EXPECT_EQ(quad_dump_text(mi), before) << "the first solution changes no quadruple";
    // Above 64 variables ehuse and jsruse hold the address of a word array, otherwise the set
    // itself, so the reading has to follow the same choice as the call above.
    const RefSet e = multi ? ref_from_vector(reinterpret_cast<uint64_t *>(df->ehuse), ctx.width)
                           : ref_from_word(df->ehuse, int(ctx.width));
    const RefSet j = multi ? ref_from_vector(reinterpret_cast<uint64_t *>(df->jsruse), ctx.width)
                           : ref_from_word(df->jsruse, int(ctx.width));
    EXPECT_EQ(ref_text(e), ref_text(ref.ehuse)) << g.text;
    EXPECT_EQ(ref_text(j), ref_text(ref.jsruse)) << g.text;
    qt_free(mi);
  }
}

}  // namespace
