// The stack-copy expansion: the record pool, table growth, stack heights, swaps, and every
// duplication shape carried out on a model of the two register files and compared with the JVM's
// duplication semantics.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "bbattr.h"
#include "minfo.h"
#include "quadgen/dup_tables.h"
#include "quadgen/regalloc.h"
#include "quadgen/stack_copy.h"
#include "stack_regs.h"
#include "support/stack_code.h"

namespace {

// Drops the first four characters of the table's name and lowers the rest, giving the spelling
// that sc_code is handed. A name shorter than four characters would be read past its end. The cast
// to unsigned char matters because tolower is undefined for negative char values.
std::string mnemonic(unsigned op) {
  std::string n = OPC_names[op] + 4;
  for (char &ch : n) ch = (char)tolower((unsigned char)ch);
  return n;
}

// OPC_STLD is not counted as a move, so the shape test has to set those records aside before it
// asserts this.
bool is_move(unsigned op) {
  return op == OPC_IMOVE || op == OPC_LMOVE || op == OPC_FMOVE || op == OPC_DMOVE || op == OPC_AMOVE;
}

// ---------------------------------------------------------------------------------------------
// Pool and tables.

TEST(CattrPool, FirstChunkAndNewChunkWhenTheRequestDoesNotFit) {
  minfo *mi = sc_build({"B1: return\n", 1, 1});
  // A negative count sets the pool up with that many records instead of handing any out.
  alloc_codeattr(mi, -50);
  cattr_pool *p = cattr_pool_of(mi);
  EXPECT_EQ(p->size, 50u);
  EXPECT_EQ(p->last, p->chunk + 49);  // at most size - 1 records handed out
  cattr *first = p->chunk;
  // Taking 47 leaves next at chunk + 47, so a request for 2 ends exactly at last (47 + 2 = 49) and
  // still fits. After it next equals last, and a request for 3 cannot be met from this chunk.
  cattr *r = alloc_codeattr(mi, 47);
  EXPECT_EQ(r, first);
  // 2 records fit before last; 3 take a new chunk.
  cattr *two = alloc_codeattr(mi, 2);
  EXPECT_EQ(two, first + 47);
  cattr *three = alloc_codeattr(mi, 3);
  EXPECT_NE(three, first + 49);
  EXPECT_EQ(p->chunk, three);
  EXPECT_EQ(p->next, three + 3);
  EXPECT_EQ(p->last, three + 49);
  // A count of zero is the third mode: it hands out nothing and leaves the pool without a chunk.
  alloc_codeattr(mi, 0);
  EXPECT_EQ(p->chunk, nullptr);
  EXPECT_EQ(p->next, nullptr);
  EXPECT_EQ(p->last, nullptr);
  sc_free(mi);
}

TEST(CattrPool, EnsureSpaceOnTheOwnTableCopiesThePrefix) {
  minfo *mi = sc_build({"B1: return\nC1: iconst 1; iconst 2; iop2 1; ireturn\n", 2, 1, "()I"});
  bbattr *b = mi->bbattr[1];
  cattr **own = b->cattr;
  uint32_t pos = 2;
  // The state describes the block's own table with a capacity of 8 and the cursor at 2. Three more
  // entries would fit by number (2 + 3 <= 8), yet the call must still move to a new table because
  // the current one belongs to the block.
  rebuild_state st{4, own, 8, 1, 0, &pos};
  cattr **cursor = own + 2;
  ASSERT_EQ(ensure_space(mi, &cursor, &st, 3), 0);
  EXPECT_EQ(st.own, 0u);
  // The new capacity is the old one plus the request plus 8 spare entries, here 19.
  EXPECT_EQ(st.capacity, 8u + 3 + 8);
  EXPECT_NE(st.table, own);
  EXPECT_EQ(cursor, st.table + 2);
  // The bound is inclusive: the entry under the cursor is copied along with the two before it.
  for (int k = 0; k <= 2; k++) EXPECT_EQ(st.table[k], own[k]);
  // A new table with room answers at once.
  cattr **t = st.table;
  ASSERT_EQ(ensure_space(mi, &cursor, &st, 3), 0);
  EXPECT_EQ(st.table, t);
  sc_free(mi);
}

TEST(StackCopy, BlockWithoutExpansionsKeepsItsOwnTable) {
  minfo *mi = sc_build({"B1: fall\nB2: return\nC1: iconst 1; istore 0\nC2: iload 0; ireturn\n", 2, 1, "()I"});
  ASSERT_EQ(sc_regalloc(mi), 0);
  cattr **own = mi->bbattr[2]->cattr;
  // The pointers are saved by value, so the later comparison also catches a pass that keeps the
  // table but rewrites its entries.
  std::vector<cattr *> before(own, own + mi->bbattr[2]->n_cattr);
  ASSERT_EQ(dup2copy(mi), 0);
  EXPECT_EQ(mi->bbattr[2]->cattr, own);
  EXPECT_EQ(std::vector<cattr *>(own, own + mi->bbattr[2]->n_cattr), before);
  sc_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Swaps.

struct swap_case {
  // Kinds of the two values, one per hex digit: the low digit is the top of the stack, the high
  // digit the value under it. With 0x15 the top is a reference (5) over an int (1), so the first
  // move is OPC_AMOVE.
  unsigned pair;
  std::vector<unsigned> ops;  // empty: illegal
};

TEST(StackCopy, Swaps) {
  // Three moves are needed when both values share a register file. An int or reference paired with
  // a float sits in a different file, so the swap changes no register position and one OPC_OTHERS
  // record stands in for it.
  const swap_case cases[] = {
      {0x11, {OPC_IMOVE, OPC_IMOVE, OPC_IMOVE}}, {0x55, {OPC_AMOVE, OPC_AMOVE, OPC_AMOVE}},
      {0x15, {OPC_AMOVE, OPC_IMOVE, OPC_AMOVE}}, {0x51, {OPC_IMOVE, OPC_AMOVE, OPC_IMOVE}},
      {0x22, {OPC_FMOVE, OPC_FMOVE, OPC_FMOVE}}, {0x12, {OPC_OTHERS}}, {0x21, {OPC_OTHERS}},
      {0x25, {OPC_OTHERS}}, {0x52, {OPC_OTHERS}}, {0x33, {}}, {0x00, {}},
  };
  for (const swap_case &c : cases) {
    SCOPED_TRACE(c.pair);
    minfo *mi = sc_build({"B1: fall\nB2: return\nC2: swap\n", 4, 1});
    bbattr *b = mi->bbattr[2];
    cattr *s = b->cattr[0];
    // No simulation runs in this test, so the kinds, the tops and the block maxima that the pass
    // reads are filled in by hand.
    s->target = (uint64_t)c.pair << 16;
    cattr_itop_in(s) = cattr_itop_out(s) = 2;
    cattr_ftop_in(s) = cattr_ftop_out(s) = 1;
    // Both maxima are counts that just cover the tops (2 + 1 and 1 + 1), so the temporary one
    // position higher forces the maximum of the file in use to grow.
    bb_stk_int_max(b) = 3;
    bb_stk_fp_max(b) = 2;
    mi->maxstack = 3;
    testing::internal::CaptureStderr();
    int rc = dup2copy(mi);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.ops.empty()) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(err, "Illegal SWAP!!\n");
      sc_free(mi);
      continue;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(b->n_cattr, c.ops.size());
    for (size_t k = 0; k < c.ops.size(); k++) {
      cattr *m = b->cattr[k];
      EXPECT_EQ(cattr_opcode(m), c.ops[k]) << k;
      EXPECT_NE(m, s) << "every record is a copy";
    }
    if (c.ops.size() == 1) {
      EXPECT_EQ(cattr_kind(b->cattr[0]), 5u);
    } else {
      // The position of the top value in the file being swapped: ftop_in for two floats, itop_in
      // otherwise.
      const int base = c.pair == 0x22 ? 1 : 2;
      // Pairs of source and destination. For integer positions this is 2 to 3, 1 to 2, 3 to 1: the
      // top is parked above the stack, the lower value moves up, and the parked value drops into
      // the lower place.
      const int want[3][2] = {{base, base + 1}, {base - 1, base}, {base + 1, base - 1}};
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(b->cattr[k]->slot[1].reg, want[k][0]);
        EXPECT_EQ(b->cattr[k]->slot[0].reg, want[k][1]);
      }
      if (c.pair == 0x22) {
        EXPECT_EQ(bb_stk_fp_max(b), 3);  // covers the temporary at ftop_in + 1
        // The floating-point maximum rises only to 3, which maxstack already covers, so it stays
        // put.
        EXPECT_EQ(mi->maxstack, 3);
      } else {
        EXPECT_EQ(bb_stk_int_max(b), 4);
        EXPECT_EQ(mi->maxstack, 4);
      }
    }
    sc_free(mi);
  }
}

TEST(StackCopy, StackHeights) {
  minfo *mi = sc_build({"B1: return\n", 4, 1});
  bbattr *b = mi->bbattr[1];
  bb_stk_int_max(b) = 3;
  mi->maxstack = 4;
  maintain_maxstack_value_int(b, 2, mi);  // fits
  EXPECT_EQ(bb_stk_int_max(b), 3);
  // The integer variant takes a position, so 5 needs a maximum of 6. The block's growth of 3 is
  // added to maxstack, not merely compared with it.
  maintain_maxstack_value_int(b, 5, mi);
  EXPECT_EQ(bb_stk_int_max(b), 6);
  EXPECT_EQ(mi->maxstack, 4 + 3);
  bb_stk_fp_max(b) = 2;
  maintain_maxstack_value_fp(b, 2, mi);
  EXPECT_EQ(bb_stk_fp_max(b), 2);
  // The floating-point variant takes a count rather than a position: 4 becomes the maximum as it
  // stands.
  maintain_maxstack_value_fp(b, 4, mi);
  EXPECT_EQ(bb_stk_fp_max(b), 4);
  EXPECT_EQ(mi->maxstack, 7);  // already above 4
  sc_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Every duplication shape, on a model of the register files.

struct value {
  uint8_t cls;
  // Must be unique within a stack and free of dots, because the shape test finds a value's class
  // by cutting its token at the first dot.
  std::string name;
};

struct files {
  // Keyed by stack position; a position with no key is empty.
  std::map<int, std::string> i, f;
};

// Lays the values out bottom first: ints, references and longs on integer positions (a long on two),
// floats and doubles on one floating-point position each.
files layout(const std::vector<value> &vals) {
  files r;
  // Each file has its own counter, so a float between two ints leaves no gap in the integer
  // positions.
  int p = 0, q = 0;
  for (const value &v : vals) {
    switch (v.cls) {
      case DUPC_INT: case DUPC_REF: r.i[p++] = v.name; break;
      case DUPC_LONG: r.i[p++] = v.name + ".lo"; r.i[p++] = v.name + ".hi"; break;
      default: r.f[q++] = v.name; break;
    }
  }
  return r;
}

// Entries of the simulated stack, not register positions: a double makes two entries here but
// takes a single position in layout.
std::vector<stk_entry> entries_of(uint8_t cls) {
  switch (cls) {
    case DUPC_INT: return {sc_entry(STK_INT, 3)};
    case DUPC_REF: return {sc_entry(STK_REF, 5)};
    case DUPC_FLOAT: return {sc_entry(STK_FLOAT)};
    case DUPC_LONG: return {sc_entry(STK_LONG_LO), sc_entry(STK_LONG_HI)};
    default: return {sc_entry(STK_DOUBLE_LO), sc_entry(STK_DOUBLE_HI)};
  }
}

// Works only while the DUPC_ codes run from 0 to 4 in the order of these letters. It serves
// failure messages only.
char class_letter(uint8_t c) { return "IAFLD"[c]; }

TEST(StackCopy, EveryDuplicationShapeHasTheJvmSemantics) {
  for (int si = 0; si < DUP_SHAPE_COUNT; si++) {
    const dup_shape &s = DUP_shapes[si];
    SCOPED_TRACE(mnemonic(s.opcode) + " shape " + std::to_string(si));
    minfo *mi = sc_build({"B1: fall\nB2: return\n", 16, 6});
    // An int and a long, a float and a double below the region shift both files.
    std::vector<value> below = {{DUPC_INT, "b0"}, {DUPC_LONG, "b1"}, {DUPC_FLOAT, "b2"}, {DUPC_DOUBLE, "b3"}};
    std::vector<value> skip, dup;
    for (int v = 0; v < s.n_skip; v++) skip.push_back({s.skip[v], std::string("s") + std::to_string(v)});
    for (int v = 0; v < s.n_dup; v++) dup.push_back({s.dup[v], std::string("d") + std::to_string(v)});
    std::vector<stk_entry> entry;
    std::map<std::string, uint8_t> cls_of;
    // The groups go in bottom first, with the duplicated values on top. Those below take integer
    // positions 0 to 2 and floating-point positions 0 and 1, so the region starts at 3 and 2.
    for (auto *group : {&below, &skip, &dup})
      for (const value &v : *group) {
        for (const stk_entry &e : entries_of(v.cls)) entry.push_back(e);
        cls_of[v.name] = v.cls;
      }
    sc_code(mi, 2, mnemonic(s.opcode));
    // The trace fills in the tops and kinds of the operation, which the expansion then works from.
    sc_trace_result tr = sc_trace(mi, 2, entry);
    ASSERT_EQ(tr.rc, 0);
    cattr *op = sc_attr(mi, 2, 0);
    // Read before the pass runs, since the operation's record is reused as the last move.
    const int itop_out = cattr_itop_out(op), ftop_out = cattr_ftop_out(op);
    const uint32_t nlocals = mi->nlocals;
    ASSERT_EQ(dup2copy(mi), 0);

    std::vector<value> before = below, after = below;
    before.insert(before.end(), skip.begin(), skip.end());
    before.insert(before.end(), dup.begin(), dup.end());
    // The duplicated group ends up both under and over the skipped one: s0 d0 becomes d0 s0 d0 for
    // a dup_x1.
    after.insert(after.end(), dup.begin(), dup.end());
    after.insert(after.end(), skip.begin(), skip.end());
    after.insert(after.end(), dup.begin(), dup.end());
    files f = layout(before), want = layout(after);

    bbattr *b = mi->bbattr[2];
    int stld = 0;
    for (uint32_t k = 0; k < b->n_cattr; k++) {
      cattr *m = b->cattr[k];
      const unsigned o = cattr_opcode(m);
      if (o == OPC_STLD) {
        stld++;
        continue;
      }
      ASSERT_TRUE(is_move(o)) << OPC_names[o];
      const int src = m->slot[1].reg, dst = m->slot[0].reg;
      const bool last = k + 1 == b->n_cattr;
      EXPECT_EQ(m == op, last) << "only the last move reuses the operation's record";
      auto &file = (o == OPC_FMOVE || o == OPC_DMOVE) ? f.f : f.i;
      // Checked before the lookup, because operator[] on a missing key would insert an empty name
      // and hide the bad read.
      ASSERT_TRUE(file.count(src)) << "move " << k << " reads an empty position " << src;
      std::string tok = file[src];
      // "d1.lo" is cut to "d1"; without a dot, find gives npos and the whole token is kept.
      std::string base = tok.substr(0, tok.find('.'));
      const uint8_t c = cls_of[base];
      // The opcode has to suit the value the position holds at this moment, so a move that runs
      // too late, after its source was overwritten by another class, is caught here.
      const unsigned want_op = c == DUPC_INT ? OPC_IMOVE : c == DUPC_REF ? OPC_AMOVE : c == DUPC_FLOAT ? OPC_FMOVE
                               : c == DUPC_LONG ? OPC_LMOVE : OPC_DMOVE;
      EXPECT_EQ(o, want_op) << "move " << k << " of " << tok << " with " << class_letter(c);
      if (c == DUPC_LONG) {
        EXPECT_EQ(tok, base + ".lo") << "a long moves by its lower position";
      }
      // A long moves as one value (both positions read before either is written).
      const std::string hi = o == OPC_LMOVE ? f.i[src + 1] : "";
      file[dst] = file[src];
      if (o == OPC_LMOVE) f.i[dst + 1] = hi;
    }
    // The tops are positions, hence the inclusive bound. A position missing from one map reads as
    // an empty string and so differs from any named value.
    for (int p = 0; p <= itop_out; p++) EXPECT_EQ(f.i[p], want.i[p]) << "int position " << p;
    for (int q = 0; q <= ftop_out; q++) EXPECT_EQ(f.f[q], want.f[q]) << "fp position " << q;
    // Just two shapes get a fresh local: a plain dup of a reference, and a dup_x1 of an int over a
    // reference. Each costs one OPC_STLD record and one more local.
    const bool fresh = (s.opcode == OPC_DUP && s.dup[0] == DUPC_REF) ||
                       (s.opcode == OPC_DUPX1 && s.dup[0] == DUPC_INT && s.skip[0] == DUPC_REF);
    EXPECT_EQ(stld, fresh ? 1 : 0);
    EXPECT_EQ(mi->nlocals, nlocals + (fresh ? 1 : 0));
    sc_free(mi);
  }
}

// The telling move lists as the expansion writes them: opcode, source, destination (stack
// positions with itop_in 5, itop_out 6 or 7, ftop_in 3).
struct telling {
  const char *name;
  unsigned op;
  std::vector<uint8_t> skip, dup;
  // The last number is 1 for a newly made record and 0 for the operation's own.
  std::vector<std::vector<int>> moves;  // {opcode, src, dst, copied}
};

TEST(StackCopy, TellingMoveLists) {
  // Two ints lie below, so integer moves start at position 2 while the float starts at 0. In
  // dup2_x1 the int is at 2 and the long at 3 and 4: the long goes to 5, the int to 4, then the
  // long is copied back from 5 to 2. Working from the top down keeps each value intact until it
  // has been read.
  const telling cases[] = {
      {"dup A", OPC_DUP, {}, {DUPC_REF}, {{OPC_AMOVE, 2, 3, 0}}},
      {"dup I", OPC_DUP, {}, {DUPC_INT}, {{OPC_IMOVE, 2, 3, 0}}},
      {"dup F", OPC_DUP, {}, {DUPC_FLOAT}, {{OPC_FMOVE, 0, 1, 0}}},
      {"dup_x1 I over I", OPC_DUPX1, {DUPC_INT}, {DUPC_INT},
       {{OPC_IMOVE, 3, 4, 1}, {OPC_IMOVE, 2, 3, 1}, {OPC_IMOVE, 4, 2, 0}}},
      {"dup_x2 I I I", OPC_DUPX2, {DUPC_INT, DUPC_INT}, {DUPC_INT},
       {{OPC_IMOVE, 4, 5, 1}, {OPC_IMOVE, 3, 4, 1}, {OPC_IMOVE, 2, 3, 1}, {OPC_IMOVE, 5, 2, 0}}},
      {"dup2_x1 L over I", OPC_DUP2X1, {DUPC_INT}, {DUPC_LONG},
       {{OPC_LMOVE, 3, 5, 1}, {OPC_IMOVE, 2, 4, 1}, {OPC_LMOVE, 5, 2, 0}}},
      {"dup_x1 I over A", OPC_DUPX1, {DUPC_REF}, {DUPC_INT},
       {{OPC_IMOVE, 3, 4, 1}, {OPC_AMOVE, 2, 3, 1}, {OPC_IMOVE, 4, 2, 0}}},
  };
  for (const telling &c : cases) {
    SCOPED_TRACE(c.name);
    minfo *mi = sc_build({"B1: fall\nB2: return\n", 16, 6});
    mi->crinfo = nullptr;
    std::vector<stk_entry> entry = {sc_entry(STK_INT, 3), sc_entry(STK_INT, 3)};
    for (uint8_t v : c.skip) for (const stk_entry &e : entries_of(v)) entry.push_back(e);
    for (uint8_t v : c.dup) for (const stk_entry &e : entries_of(v)) entry.push_back(e);
    sc_code(mi, 2, mnemonic(c.op));
    ASSERT_EQ(sc_trace(mi, 2, entry).rc, 0);
    cattr *op = sc_attr(mi, 2, 0);
    ASSERT_EQ(dup2copy(mi), 0);
    bbattr *b = mi->bbattr[2];
    std::vector<std::vector<int>> got;
    for (uint32_t k = 0; k < b->n_cattr; k++) {
      cattr *m = b->cattr[k];
      // Stores to fresh locals are passed over, so the lists hold register moves alone.
      if (cattr_opcode(m) == OPC_STLD) continue;
      got.push_back({(int)cattr_opcode(m), m->slot[1].reg, m->slot[0].reg, m != op});
    }
    EXPECT_EQ(got, c.moves);
    sc_free(mi);
  }
}

// Fresh locals for duplicated references: 64 per method; at the quick level 6, and none while
// nlocals + maxstack is 62 to 64.
int fresh_locals_made(int dups, bool quick, int nlocals, int maxstack) {
  std::string code;
  // Each round leaves the stack as it found it and never holds more than two references, so any
  // number of dups fits a maxstack of 2.
  for (int k = 0; k < dups; k++) code += std::string(k ? "; " : "") + "aload 0; dup; pop; pop";
  std::string text = "B1: fall\nB2: return\nC2: " + code + "; return\n";
  minfo *mi = sc_build({text.c_str(), (uint16_t)maxstack, (uint16_t)nlocals, "()V", 0x8});
  crinfo cr{};
  cr.optlevel = quick ? CR_LEVEL_QUICK : CR_LEVEL_FULL;
  mi->crinfo = &cr;
  if (sc_regalloc(mi) != 0) {
    // The negative results cannot be mistaken for a count and tell which step failed.
    sc_free(mi);
    return -1;
  }
  const int before = mi->nlocals;
  // Set again after the allocation so that the sum with nlocals starts from the caller's figure.
  mi->maxstack = (uint16_t)maxstack;
  if (dup2copy(mi) != 0) {
    sc_free(mi);
    return -2;
  }
  int stld = 0;
  bbattr *b = mi->bbattr[2];
  for (uint32_t k = 0; k < b->n_cattr; k++) stld += cattr_opcode(b->cattr[k]) == OPC_STLD;
  EXPECT_EQ(mi->nlocals - before, stld);
  // cr lives in this function's frame, so the method lets go of it before being freed.
  mi->crinfo = nullptr;
  sc_free(mi);
  return stld;
}

TEST(StackCopy, FreshLocalLimits) {
  // One dup more than the limit shows that the last one is still expanded, only without a local.
  EXPECT_EQ(fresh_locals_made(65, false, 1, 2), 64);
  EXPECT_EQ(fresh_locals_made(6, true, 1, 2), 6);
  EXPECT_EQ(fresh_locals_made(7, true, 1, 2), 6);
  // nlocals + maxstack at 62 .. 64 stops fresh locals at the quick level (65 does not); each fresh
  // local raises nlocals, so 61 lets one through and then stops.
  EXPECT_EQ(fresh_locals_made(3, true, 60, 2), 0);
  EXPECT_EQ(fresh_locals_made(3, true, 61, 2), 0);
  EXPECT_EQ(fresh_locals_made(3, true, 62, 2), 0);
  // The sum starts at 65, already past the window, and grows away from it, so all three dups get a
  // local.
  EXPECT_EQ(fresh_locals_made(3, true, 63, 2), 3);
  // The sum starts at 61; the first fresh local makes it 62, which blocks the other two.
  EXPECT_EQ(fresh_locals_made(3, true, 59, 2), 1);
  // The same sum of 62 has no effect at the full level.
  EXPECT_EQ(fresh_locals_made(3, false, 60, 2), 3);
}

}  // namespace
