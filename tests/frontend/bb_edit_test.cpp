// The block-graph editing library: renumbering with insertion requests, table growth, copies of
// code-attribute tables and block lists.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "host/memory.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"

namespace {

// Inserts `count` new blocks made from `items` (one item string per block) between the last old
// block and the exit pad, following the editing protocol; answers the id of the first new block.
uint32_t insert_blocks(minfo *mi, const std::vector<std::string> &items) {
  int reset = 0;
  // The first new block takes the slot the exit pad occupies now. With five blocks and two items,
  // the new ids are 4 and 5, the exit pad becomes 6 and n_bb ends at 7.
  uint32_t first = mi->n_bb - 1;
  // Growing comes first because the slots written below may not exist yet. It can also replace the
  // block table, so the exit pad is looked up only afterwards.
  table_expansion(mi, (int32_t)items.size(), 0, 0, 0, 0, 0, 0, &reset);
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  // The exit pad gets its new number before the loop overwrites its old slot. n_bb still has its
  // old value here and is raised last.
  relink_terminal_link(mi, exit, mi->n_bb - 1 + (uint32_t)items.size());
  for (size_t k = 0; k < items.size(); k++) mi->bbattr[first + k] = bg_make_block(mi, first + (uint32_t)k, items[k]);
  mi->n_bb += (uint32_t)items.size();
  return first;
}

// Redirects one successor and keeps the closing branch in step with it. Predecessor counts are
// left as they are.
void retarget(minfo *mi, uint32_t block, uint32_t succ_index, uint32_t to) {
  bbattr *b = mi->bbattr[block];
  b->succ[succ_index] = (int32_t)to;
  // A block that merely falls through may hold no quadruples, and then the successor entry is all
  // there is to change.
  if (b->n_cattr) {
    cattr *c = b->cattr[b->n_cattr - 1];
    // A goto has one successor, so its target always follows. A compare names only its taken side,
    // successor 1; successor 0 is the fall-through and appears nowhere in the quadruple.
    if (cattr_opcode(c) == OPC_GOTO || (cattr_opcode(c) == OPC_ICMP2 && succ_index == 1)) c->target = to;
  }
}

struct RenumberCase {
  const char *name;
  const char *graph;
  // Runs between building the graph and renumbering it, to insert blocks, record requests or
  // repair successors.
  std::function<void(minfo *)> edit;
  int with_dfs;  // 0: the list keeps its old ids, so it is compared instead of checked
};

const RenumberCase kRenumber[] = {
    {"before_and_after_at_one_position",
     "B1: fall\n"
     "B2: fall\n"
     "B3: return\n",
     [](minfo *mi) {
       // B1 -> A -> B2 -> C -> B3: A is inserted before B2, C after it.
       uint32_t a = insert_blocks(mi, {"goto B2", "goto B3"});
       // Here a is 4: block 4 goes to B2 and block 5 to B3. The final order 1, 4, 2, 5, 3 is
       // numbered 1 to 5, so B2 becomes 3 and B3 becomes 5.
       retarget(mi, 1, 0, a);
       bbattr *b2 = mi->bbattr[2];
       b2->succ[0] = (int32_t)(a + 1);
       // The request for the later place is recorded first, so the outcome must not depend on the
       // order in which requests are made.
       ASSERT_EQ(gen_cins_info(mi, 2, (int32_t)a + 1, (int32_t)a + 1, CINS_AFTER), 1);
       ASSERT_EQ(gen_cins_info(mi, 2, (int32_t)a, (int32_t)a, CINS_BEFORE), 1);
     },
     0},
    {"equal_positions_ordered_by_first_id",
     "B1: fall\n"
     "B2: return\n",
     [](minfo *mi) {
       // Two runs before B2, recorded with the larger first id first: the smaller goes first.
       uint32_t a = insert_blocks(mi, {"goto B2", "goto B2", "goto B2"});
       // Here a is 3, and the chain is B1, 3, 4, 5, B2. Control flow already has this order, so
       // the layout must place run 3 before run 4 to 5, which makes B2 block 5.
       retarget(mi, 1, 0, a);
       // The inserted blocks were all built as jumps to B2, so both the successor entry and the
       // goto's target must be changed to form the chain.
       mi->bbattr[a]->succ[0] = (int32_t)(a + 1);
       mi->bbattr[a]->cattr[0]->target = a + 1;
       mi->bbattr[a + 1]->succ[0] = (int32_t)(a + 2);
       mi->bbattr[a + 1]->cattr[0]->target = a + 2;
       ASSERT_EQ(gen_cins_info(mi, 2, (int32_t)a + 1, (int32_t)a + 2, CINS_BEFORE), 1);
       ASSERT_EQ(gen_cins_info(mi, 2, (int32_t)a, (int32_t)a, CINS_BEFORE), 1);
     },
     0},
    {"deleted_blocks_close_gaps",
     "B1: goto B4\n"
     "B2: deleted end\n"
     "B3: deleted end\n"
     "B4: if B6\n"
     "B5: deleted end\n"
     "B6: return\n",
     [](minfo *mi) {
       // B4 falls through to B5 in name only: make its first successor B6 as a pass would.
       mi->bbattr[4]->succ[0] = 6;
     },
     0},
    {"no_operations_trimmed",
     "B1: nop*3\n"
     "B2: goto B4 nop nop\n"
     "B3: deleted end\n"
     "B4: op:OPC_ILOAD nop return nop\n",
     [](minfo *) {},
     0},
    {"every_reference_kind",
     "jsr-entry B16 body=B16,B3,B17\n"
     "B1: goto B4\n"
     "B2: deleted end\n"
     "B3: deleted end\n"
     "B4: if:OPC_ICMP1 B5\n"
     "B5: if:OPC_ICMP2 B6\n"
     "B6: if:OPC_ACMP1 B7\n"
     "B7: if:OPC_ACMP2 B8\n"
     "B8: if:OPC_SCMP2 B9\n"
     "B9: if:OPC_LCMP2_JMP B10\n"
     "B10: if:OPC_FCMP2_JMP B11\n"
     "B11: if:OPC_DCMP2_JMP B12\n"
     "B12: if:OPC_MBCMP_JMP B13\n"
     "B13: if:OPC_MTCMP_JMP B14\n"
     "B14: if:OPC_LOOP_JMP B15\n"
     "B15: jsr B16\n"
     "B16: cha B18\n"
     "B17: ret\n"
     "B18: igoto 2 B21 B19\n"
     "B19: throw\n"
     "B20: deleted end\n"
     "B21: if B18\n"
     "B22: op:OPC_ASTORE return\n"
     "eh B18 B19 -> B19 type 4\n"
     "loop\n"
     "level B21 header=B21\n"
     "level B18 B20 B21 header=B18 exits=B21 pre=B16\n"
     "loop flat\n"
     "level B2 B3\n"
     "dfs B0 B1 B4 B5 B6 B7 B8 B9 B10 B11 B12 B13 B14 B15 B16 B17 B18 B21 B22 B19 B23\n",
     [](minfo *) {},
     1},
    // A flat loop's entry and exits and a handler's range move with their blocks; the range's
    // deleted first block gives way to the next block kept; a deleted exit leaves the list.
    {"flat_loop_and_handler_range",
     "B1: fall\n"
     "B2: deleted end\n"
     "B3: fall\n"
     "B4: if B7\n"
     "B5: deleted end\n"
     "B6: goto B4\n"
     "B7: return\n"
     "B8: return\n"
     "eh B2 B7 -> B8 type 0\n"
     "loop flat\n"
     "level B4 B5 B6 header=B4 entry=B4 exits=B5,B4\n",
     [](minfo *mi) {
       // A falling block names the next number as its successor, here the deleted B2, so the edge
       // is moved to B3. Likewise B4 falls through to the deleted B5 and is moved to B6.
       mi->bbattr[1]->succ[0] = 3;
       mi->bbattr[4]->succ[0] = 6;
     },
     0},
    {"depth_first_list_left_alone",
     "B1: goto B3\n"
     "B2: deleted end\n"
     "B3: return\n"
     "dfs B0 B1 B3 B4\n",
     [](minfo *) {},
     0},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would fall back to a dump of the struct's bytes.
void PrintTo(const RenumberCase &c, std::ostream *os) { *os << c.name; }

class Renumber : public ::testing::TestWithParam<RenumberCase> {};

TEST_P(Renumber, GoldenDump) {
  const RenumberCase &c = GetParam();
  minfo *mi = bg_build(c.graph);
  c.edit(mi);
  // A copy by value, since the list must be compared after renumbering has had the chance to
  // change it.
  std::vector<uint32_t> dfs(mi->dfs, mi->dfs + mi->n_dfs);
  ASSERT_EQ(bb_renumbering(mi, c.with_dfs), 1);
  // Taken before the depth-first list is emptied below, so the golden text still includes the
  // list.
  std::string dump = dump_block_graph(mi);
  if (!c.with_dfs) {
    EXPECT_EQ(std::vector<uint32_t>(mi->dfs, mi->dfs + mi->n_dfs), dfs);
    // The list still holds old numbers, which would not match the renumbered blocks, so it is
    // emptied before the graph is checked.
    mi->n_dfs = 0;
  }
  EXPECT_EQ(check_block_graph(mi), "") << dump;
  // All insertion requests must have been used up by a successful renumbering.
  EXPECT_EQ(mi->cins, nullptr);
  EXPECT_GOLDEN(std::string("renumber_") + c.name, dump);
  bg_free(mi);
}

// The case name becomes part of the test name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Renumber, ::testing::ValuesIn(kRenumber),
                         [](const ::testing::TestParamInfo<RenumberCase> &i) { return i.param.name; });

TEST(Renumber, RewindsThePerStagePool) {
  minfo *mi = bg_build("B1: fall\nB2: deleted end\nB3: return\n");
  mi->bbattr[1]->succ[0] = 3;
  w_pool_ctrl *pool = mi->wmem_pass;
  // A request this large makes the pool add a chunk, which the next assertion confirms. Without it
  // the rewind would have nothing visible to undo.
  jit_wmem_alloc(1, pool, 40000);  // a second chunk
  ASSERT_NE(pool->current, pool->first);
  ASSERT_EQ(bb_renumbering(mi, 0), 1);
  EXPECT_EQ(pool->current, pool->first);
  // After the rewind, allocation resumes 16 bytes past the start of the first chunk.
  EXPECT_EQ(pool->bump, reinterpret_cast<char *>(pool->first) + 16);
  // The entry pad, B1, the former B3 and the exit pad remain.
  EXPECT_EQ(mi->n_bb, 4u);
  bg_free(mi);
}

TEST(Renumber, WithoutTableMemoryNothingChanges) {
  minfo *mi = bg_build("B1: fall\nB2: return\n");
  uint32_t a = insert_blocks(mi, {"goto B2"});
  retarget(mi, 1, 0, a);
  // Two requests are recorded so that a change in their order would show. They are never carried
  // out, because the renumbering below fails.
  ASSERT_EQ(gen_cins_info(mi, 2, (int32_t)a, (int32_t)a, CINS_BEFORE), 1);
  ASSERT_EQ(gen_cins_info(mi, 1, (int32_t)a, (int32_t)a, CINS_AFTER), 1);
  // Requests are pushed at the head, so the one recorded last comes first in the list.
  cins_info *second = mi->cins, *first = mi->cins->next;
  std::string before = dump_block_graph(mi);
  w_pool_ctrl *pool = mi->wmem_pass;
  // Without the per-stage pool the call must answer 0 and leave the method usable. The pool is put
  // back at once, before anything else needs it.
  mi->wmem_pass = nullptr;  // the new table cannot be had
  EXPECT_EQ(bb_renumbering(mi, 1), 0);
  mi->wmem_pass = pool;
  EXPECT_EQ(dump_block_graph(mi), before);
  // The request list must survive the failure with the same nodes in the same order, neither
  // consumed nor left sorted.
  ASSERT_EQ(mi->cins, second);
  EXPECT_EQ(mi->cins->next, first);
  EXPECT_EQ(first->next, nullptr);
  bg_free(mi);
}

TEST(CinsInfo, PushesAtTheHeadAndFailsWithoutMemory) {
  minfo *mi = bg_build("B1: return\n");
  ASSERT_EQ(gen_cins_info(mi, 1, 5, 6, CINS_AFTER), 1);
  ASSERT_EQ(gen_cins_info(mi, 1, 7, 7, CINS_BEFORE), 1);
  EXPECT_EQ(mi->cins->first, 7);
  EXPECT_EQ(mi->cins->kind, CINS_BEFORE);
  EXPECT_EQ(mi->cins->next->last, 6);
  w_pool_ctrl *pool = mi->wmem;
  // Requests are allocated from this pool, not from the per-stage pool that renumbering uses for
  // its table. The failed call must leave the head at the request starting with 7.
  mi->wmem = nullptr;
  EXPECT_EQ(gen_cins_info(mi, 1, 8, 8, CINS_AFTER), 0);
  mi->wmem = pool;
  EXPECT_EQ(mi->cins->first, 7);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// table_expansion

const char *kExpansionGraph =
    "B1: if B3\n"
    "B2: goto B1\n"
    "B3: jsr B5\n"
    "B4: return\n"
    "B5: ret\n"
    "eh B1 B3 -> B4 type 2\n"
    "ccf 0 0\n"
    "loop pending=2\n"
    "level B1 B2 exits=B1\n";

// The seven numbers passed to table_expansion are, in order, extra blocks, handlers, loops, exit
// predecessors, jsr entries and entry successors, and a switch that asks for member table growth.
TEST(TableExpansion, GrowthByZeroChangesNothing) {
  minfo *mi = bg_build(kExpansionGraph);
  std::string before = dump_block_graph(mi);
  bbattr **table = mi->bbattr;
  int reset = 0;
  table_expansion(mi, 0, 0, 0, 0, 0, 0, 0, &reset);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(mi->bbattr, table);
  EXPECT_EQ(dump_block_graph(mi), before);
  bg_free(mi);
}

TEST(TableExpansion, BlockTableGrowthLeavesAnUnfilledListAndSetsTheFlag) {
  minfo *mi = bg_build(kExpansionGraph);
  bbattr **table = mi->bbattr;
  uint32_t *dfs = mi->dfs;
  uint32_t n = mi->n_bb;
  int reset = 0;
  // Seven blocks (B1 to B5 and the two pads) plus three give a capacity of 10. Only the room
  // grows, and n_bb stays 7.
  table_expansion(mi, 3, 0, 0, 0, 0, 0, 0, &reset);
  EXPECT_EQ(reset, 1);
  EXPECT_EQ(mi->bb_capacity, n + 3);
  EXPECT_EQ(mi->n_bb, n);
  EXPECT_NE(mi->bbattr, table);
  EXPECT_NE(mi->dfs, dfs);
  // The new table points to the same block records, so pointers to blocks held elsewhere stay
  // valid. The new depth-first list is not compared, as its contents are not filled in.
  for (uint32_t i = 0; i < n; i++) EXPECT_EQ(mi->bbattr[i], table[i]);
  // Room that is already there is used without a new table.
  reset = 0;
  table = mi->bbattr;
  // Seven blocks and two more need 9 slots, which fit in the capacity of 10.
  table_expansion(mi, 2, 0, 0, 0, 0, 0, 0, &reset);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(mi->bbattr, table);
  bg_free(mi);
}

TEST(TableExpansion, ExitPredecessorAndEntrySuccessorRoom) {
  minfo *mi = bg_build(kExpansionGraph);
  bbattr *exit = mi->bbattr[mi->n_bb - 1];
  bbattr *entry = mi->bbattr[0];
  // The exit pad keeps its predecessors in its succ array, so this is the array that grows for new
  // exit predecessors.
  int32_t *preds = exit->succ, *succs = entry->succ;
  // The contents are copied out so that the grown arrays can be compared by value, while the raw
  // pointers show that they moved.
  std::vector<int32_t> p(preds, preds + exit->n_pred), s(succs, succs + entry->n_succ);
  std::string before = dump_block_graph(mi);
  int reset = 0;
  table_expansion(mi, 0, 0, 0, 4, 0, 2, 0, &reset);
  EXPECT_NE(exit->succ, preds);
  EXPECT_NE(entry->succ, succs);
  EXPECT_EQ(std::vector<int32_t>(exit->succ, exit->succ + exit->n_pred), p);
  EXPECT_EQ(std::vector<int32_t>(entry->succ, entry->succ + entry->n_succ), s);
  // The new room is usable: four more predecessors, two more entry successors.
  for (int k = 0; k < 4; k++) exit->succ[exit->n_pred + k] = 1;
  // Writing beyond the counts must not disturb neighbouring data. The counts are unchanged, so the
  // dump must also stay the same.
  for (int k = 0; k < 2; k++) entry->succ[entry->n_succ + k] = 1;
  EXPECT_EQ(dump_block_graph(mi), before);
  // The flag concerns block table growth only; these two arrays grow without setting it.
  EXPECT_EQ(reset, 0);
  bg_free(mi);
}

TEST(TableExpansion, MemberTablesGrowByPendingGrowth) {
  minfo *mi = bg_build(kExpansionGraph);
  lattr *o = mi->linfo[0]->outermost;
  bbattr **members = o->member;
  int reset = 0;
  table_expansion(mi, 0, 0, 0, 0, 0, 0, 0, &reset);
  EXPECT_EQ(o->member, members);  // not asked for
  table_expansion(mi, 0, 0, 0, 0, 0, 0, 1, &reset);
  EXPECT_NE(o->member, members);
  // The amount comes from the loop itself: two members plus the pending growth of 2 in the graph
  // text give 4. The last number in the call only turns the growth on.
  EXPECT_EQ(o->member_capacity, 4u);
  ASSERT_EQ(o->n_member, 2u);
  EXPECT_EQ(o->member[0], members[0]);
  EXPECT_EQ(o->member[1], members[1]);
  bg_free(mi);
}

TEST(TableExpansion, NewLoopRecords) {
  minfo *mi = bg_build(kExpansionGraph);
  linfo *old = mi->linfo[0];
  int reset = 0;
  table_expansion(mi, 0, 0, 2, 0, 0, 0, 0, &reset);
  EXPECT_EQ(mi->n_loop, 1u);
  // One existing loop plus two. The count stays 1, yet the added slots already hold records of
  // their own, each with its index and the new mark.
  EXPECT_EQ(mi->loop_capacity, 3u);
  EXPECT_EQ(mi->linfo[0], old);
  for (uint32_t k = 1; k < 3; k++) {
    linfo *li = mi->linfo[k];
    ASSERT_NE(li, nullptr);
    EXPECT_EQ(li->index, k);
    EXPECT_EQ(li->flags, LI_NEW);
    EXPECT_EQ(li->outer, nullptr);
    EXPECT_EQ(li->n_level, 0);
  }
  bg_free(mi);
}

TEST(TableExpansion, HandlerTableMovesToCodeMemory) {
  minfo *mi = bg_build(kExpansionGraph);
  // Saved by value, because the table itself is replaced and the entry must arrive byte for byte
  // the same.
  ehandler_entry old = mi->ehandler[0];
  inlined_method *ccf = mi->inlined_methods;
  int reset = 0;
  table_expansion(mi, 0, 2, 0, 0, 0, 0, 0, &reset);
  EXPECT_EQ(mi->ehandler_capacity, 3u);
  EXPECT_EQ(mi->n_ehandler, 1u);
  EXPECT_TRUE(jit_inside_code_area(mi->ehandler));
  EXPECT_EQ(memcmp(&mi->ehandler[0], &old, sizeof old), 0);
  EXPECT_EQ(mi->ehandler[0].pointer, (uint64_t)mi->catchframe);
  EXPECT_NE(mi->inlined_methods, ccf);
  // One existing record, two added and one spare make 4.
  EXPECT_EQ(mi->inlined_method_capacity, 4u);  // count + added + 1
  EXPECT_EQ(mi->inlined_methods[0].mb, ccf[0].mb);
  // Successor 1 of the entry pad is the handler block B4, and it must still be there after the
  // handler table has moved.
  EXPECT_EQ(mi->bbattr[0]->succ[1], 4);
  bg_free(mi);
}

TEST(TableExpansion, NewJsrEntries) {
  minfo *mi = bg_build(kExpansionGraph);
  uint32_t body[] = {5};
  // Each field gets a value that differs from its default, so the checks below can tell what is
  // carried over (the block count and list) from what is reset.
  mi->jsr[0].n_block = 1;
  mi->jsr[0].block = body;
  mi->jsr[0].flags = JSR_ELSEWHERE;
  mi->jsr[0].h[2] = 7;
  int reset = 0;
  table_expansion(mi, 0, 0, 0, 0, 2, 0, 0, &reset);
  EXPECT_EQ(mi->jsr_capacity, 3u);
  EXPECT_EQ(mi->n_jsr, 1u);
  EXPECT_EQ(mi->jsr[0].n_block, 1u);
  // The list pointer is carried over as it stands; the blocks are not copied.
  EXPECT_EQ(mi->jsr[0].block, body);
  EXPECT_EQ(mi->jsr[0].flags, 0);  // the other fields start over
  EXPECT_EQ(mi->jsr[0].h[2], 0);
  EXPECT_EQ(mi->jsr[0].last, -1);
  for (int k = 1; k < 3; k++) {
    jsr_entry zero;
    // Zeroing the whole record first also clears any padding, which memcmp compares too. An unused
    // entry is all zero except for last, which is -1.
    memset(&zero, 0, sizeof zero);
    zero.last = -1;
    EXPECT_EQ(memcmp(&mi->jsr[k], &zero, sizeof zero), 0) << k;
  }
  bg_free(mi);
}

TEST(TableExpansion, BlockLimitEndsTheCompilationLikeExhaustedMemory) {
  minfo *mi = bg_build(kExpansionGraph);
  uint32_t saved = jit_bb_table_limit;
  // With seven blocks the limit is 9. Two more reach it exactly and succeed, while three more
  // would need 10 and fail.
  jit_bb_table_limit = mi->n_bb + 2;
  int reset = 0;
  int code = bg_guarded([&] { table_expansion(mi, 2, 0, 0, 0, 0, 0, 0, &reset); });
  EXPECT_EQ(code, 0);  // exactly at the limit
  EXPECT_EQ(reset, 1);
  uint32_t cap = mi->bb_capacity;
  reset = 0;
  // n_bb is still 7 after the first growth, so the request is measured against the blocks in use.
  // The failure must leave both the flag and the capacity untouched.
  code = bg_guarded([&] { table_expansion(mi, 3, 0, 0, 0, 0, 0, 0, &reset); });
  EXPECT_EQ(code, JIT_FAIL_NOMEM);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(mi->bb_capacity, cap);
  // The limit is a global, so it is restored before other tests grow their tables.
  jit_bb_table_limit = saved;
  EXPECT_EQ(jit_bb_table_limit, 65535u);
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Copies

struct CopyCase {
  const char *name;
  int dst, src, n;  // offsets into a table of 8 entries
};
const CopyCase kCopies[] = {
    {"shift up by one", 1, 0, 6},
    {"shift down by one", 0, 1, 6},
    {"disjoint", 5, 0, 3},
    {"same place", 2, 2, 4},
};

TEST(Copies, AsIfThroughATemporary) {
  // For "shift up by one", records 100 to 105 go to slots 1 to 6, giving 100, 100, 101, 102, 103,
  // 104, 105, 107. A plain forward loop would spread 100 over all six slots, so the copy direction
  // must suit the overlap.
  for (const CopyCase &c : kCopies) {
    SCOPED_TRACE(c.name);
    cattr recs[8];
    cattr *table[8], *expect_ptr[8];
    cattr expect_rec[8];
    for (int i = 0; i < 8; i++) {
      memset(&recs[i], 0, sizeof recs[i]);
      recs[i].pc = 100 + i;
      table[i] = &recs[i];
    }
    // Pointers: catbl_ncopy.
    cattr *tmp[8];
    // The expected result goes through a separate buffer, which is correct for any overlap and
    // needs no knowledge of how the copy works.
    memcpy(expect_ptr, table, sizeof table);
    memcpy(tmp, table + c.src, sizeof(cattr *) * c.n);
    memcpy(expect_ptr + c.dst, tmp, sizeof(cattr *) * c.n);
    catbl_ncopy(table + c.dst, table + c.src, c.n);
    for (int i = 0; i < 8; i++) EXPECT_EQ(table[i], expect_ptr[i]) << i;
    // Contents: codeattr_ncopy over a table of distinct records.
    for (int i = 0; i < 8; i++) table[i] = &recs[i];
    memcpy(expect_rec, recs, sizeof recs);
    cattr tmprec[8];
    for (int i = 0; i < c.n; i++) tmprec[i] = recs[c.src + i];
    for (int i = 0; i < c.n; i++) expect_rec[c.dst + i] = tmprec[i];
    // This copies the records themselves while the table keeps its pointers, so the result is read
    // from recs and not through the table.
    codeattr_ncopy(table + c.dst, table + c.src, c.n);
    for (int i = 0; i < 8; i++) EXPECT_EQ(recs[i].pc, expect_rec[i].pc) << i;
  }
}

TEST(Copies, WithAllocationMakesFreshRecords) {
  minfo *mi = bg_build("B1: op:OPC_ILOAD op:OPC_ISTORE return\n");
  bbattr *b = mi->bbattr[1];
  cattr *dst[3];
  // The destination holds uninitialised pointers, so the call has to supply the records as well as
  // fill them.
  catbl_ncopy_with_allocation(dst, b->cattr, 3, mi);
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(dst[i], b->cattr[i]);
    EXPECT_EQ(memcmp(dst[i], b->cattr[i], sizeof(cattr)), 0);
  }
  // The three records are adjacent, so they come from a single allocation.
  EXPECT_EQ(dst[1], dst[0] + 1);  // one piece
  bg_free(mi);
}

// ---------------------------------------------------------------------------------------------
// Block lists and loop links

TEST(BlockLists, AppendKeepsBlocksOnce) {
  minfo *mi = bg_build("B1: fall\nB2: fall\nB3: return\n");
  bbattr **b = mi->bbattr;
  // A null list is the empty list; appending to it makes the first node.
  bblist *l = append_a_bbattr_to_bblist(nullptr, b[1], mi->wmem);
  l = append_a_bbattr_to_bblist(l, b[2], mi->wmem);
  // A block already present leaves the list as it was, with the same head and no new node.
  bblist *same = append_a_bbattr_to_bblist(l, b[1], mi->wmem);
  EXPECT_EQ(same, l);
  bblist *src = append_a_bbattr_to_bblist(nullptr, b[3], mi->wmem);
  src = append_a_bbattr_to_bblist(src, b[2], mi->wmem);  // src: B2, B3
  EXPECT_EQ(append_bblist(l, nullptr, mi->wmem), l);
  l = append_bblist(l, src, mi->wmem);  // B3 is added; B2 is there already
  std::vector<uint32_t> ids;
  for (bblist *p = l; p; p = p->next) ids.push_back(p->block->id);
  // New blocks go to the head: the list was B2, B1, then B2 from src is skipped and B3 is put in
  // front.
  EXPECT_EQ(ids, (std::vector<uint32_t>{3, 2, 1}));
  bg_free(mi);
}

TEST(BlockLists, PreEntryLinksRelinkedWhileLevelsShareTheEntry) {
  minfo *mi = bg_build(
      "B1: fall\n"
      "B2: fall\n"
      "B3: if B3\n"
      "B4: if B2\n"
      "B5: return\n"
      "loop\n"
      "level B3 header=B3 pre=B1,B2\n"
      "level B2 B3 B4 header=B2 entry=B3 pre=B1\n");
  linfo *li = mi->linfo[0];
  bbattr **b = mi->bbattr;
  // The arguments after the loop are the entry block, the new block and the old block. Level 0
  // changes from B1, B2 to B5, B2, and level 1 from B1 to B5.
  relink_loop_pre_entry_links(li, b[3], b[5], b[1]);
  // Both levels have entry B3: the first B1 on each list becomes B5.
  EXPECT_EQ(li->level[0]->pre_entry->block, b[5]);
  EXPECT_EQ(li->level[0]->pre_entry->next->block, b[2]);
  EXPECT_EQ(li->level[1]->pre_entry->block, b[5]);
  // A level whose entry differs stops the walk.
  li->level[0]->entry = 4;
  // Asks for the reverse change, B5 back to B1. Level 0 now has another entry, so the walk ends
  // there, and level 1 keeps B5 even though its own entry is still B3.
  relink_loop_pre_entry_links(li, b[3], b[1], b[5]);
  EXPECT_EQ(li->level[0]->pre_entry->block, b[5]);
  EXPECT_EQ(li->level[1]->pre_entry->block, b[5]);
  EXPECT_EQ(search_outer_invalid_loop_id(mi, 3), nullptr);
  bg_free(mi);
}

}  // namespace
