// Loop-invariant field caching on hand-built methods: which reads select a field (a read in a loop
// or a third read; fields written anywhere, reads not directly after `aload 0`, unresolved writes,
// monitors and acquiring reads keep everything as it is; statics only of initialised classes), the
// caching block's place and code, the rewritten reads, the slots taken and the locals of inlined
// code moved above them, the copy into the transfer block, and a failure after the insertion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "bcopt/field_cache.h"
#include "frontend/bc_opt_driver.h"
#include "frontend/translate.h"
#include "minfo.h"
#include "op_codes.h"
#include "support/bc_graph.h"
#include "support/field_fixtures.h"
#include "vmrecords.h"

namespace {

ClassBlock *cold_class() {
  static ClassBlock cb = [] {
    ClassBlock c = *warm_class();
    c.flags &= ~CB_FLAGS_INITIALIZED;
    c.name = "Cold";
    return c;
  }();
  return &cb;
}

FieldBlock fx = make_field("x", "I", 16);
FieldBlock fy = make_field("y", "I", 20);
FieldBlock fl = make_field("l", "J", 24);
FieldBlock fd = make_field("d", "D", 32);
FieldBlock fr = make_field("r", "Ljava/lang/Object;", 40);
FieldBlock fx_other = make_field("x", "I", 16);   // another class's x at the same offset
FieldBlock fz_same_offset = make_field("z", "I", 16);
FieldBlock fv = make_field("v", "I", 44, ACC_VOLATILE);
FieldBlock fs = make_field("s", "I", 0x10000, ACC_STATIC);
FieldBlock fs_cold = make_field("c", "I", 0x10008, ACC_STATIC, cold_class());
FieldBlock fq = make_field("q", "Q", 48);

// A method whose block 2 is a loop (B2 branches back to itself).
std::string loop_method(const std::string &before, const std::string &body, const std::string &after = "") {
  return "B1: " + before + " fall\nB2: " + body + " if B2\nB3: " + after + " return\nloop\nlevel B2 pre=B1\n";
}

uint32_t run_cache(BcGraph &g, int *result = nullptr) {
  uint32_t changed = 0;
  // As the driver does, the depth-first order is rebuilt after a change.
  int r = g.run([&] {
    const int res = do_field_privatization(g.mi, &changed);
    if (res == 1 && changed && !generate_dfs_list(g.mi)) return -1;
    return res;
  });
  if (result) *result = r;
  else EXPECT_EQ(r, 1);
  return changed;
}

const char *kGetX = "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/1";

struct SelectRow {
  const char *name;
  std::string graph;
  std::vector<FieldBlock *> fields;
  uint32_t cached;  // records of the caching block; 0: nothing changed
  uint32_t n_sync = 0;
  void (*edit)(BcGraph &) = nullptr;
};

TEST(FieldCache, Selection) {
  bg_test_environment();
  const std::string x = kGetX;
  const SelectRow rows[] = {
      {"two reads outside loops", loop_method(x + " " + x, "nop", ""), {&fx, &fx}, 0},
      {"a third read outside loops", loop_method(x + " " + x, "nop", x), {&fx, &fx, &fx}, 3},
      {"one read in a loop", loop_method("", x), {&fx}, 3},
      {"a long field in a loop", loop_method("", "op:OPC_ALOAD/0 op:OPC_LGETFIELD op:OPC_LSTORE/1"), {&fl}, 3},
      {"a static in a loop", loop_method("", "op:OPC_IGETSTATIC op:OPC_ISTORE/1"), {&fs}, 2},
      {"two instance fields", loop_method("", x + " op:OPC_ALOAD/0 op:OPC_AGETFIELD op:OPC_ASTORE/2"),
       {&fx, &fr}, 6},
      {"an instance field and a static", loop_method("", x + " op:OPC_DGETSTATIC op:OPC_DSTORE/2"),
       {&fx, &fs}, 5},
      {"written through another object", loop_method("op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD", x),
       {&fx_other, &fx}, 0},
      {"another field at the same offset written", loop_method("op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD", x),
       {&fz_same_offset, &fx}, 3},
      {"the static written", loop_method("op:OPC_ICONST=1 op:OPC_IPUTSTATIC", "op:OPC_IGETSTATIC op:OPC_ISTORE/1"),
       {&fs, &fs}, 0},
      {"getfield first in its block", loop_method("op:OPC_ALOAD/0", "op:OPC_IGETFIELD op:OPC_ISTORE/1"), {&fx}, 0},
      {"getfield after aload of another local", loop_method("", "op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_ISTORE/1"),
       {&fx}, 0},
      {"an unresolved field store anywhere",
       loop_method("", x, "op:OPC_ALOAD/1 op:OPC_ICONST=1 op:OPC_IPUTFIELD"), {&fx, nullptr}, 0},
      {"an unresolved static store anywhere", loop_method("", x, "op:OPC_ICONST=1 op:OPC_IPUTSTATIC"), {&fx, nullptr}, 0},
      // Acquires: nothing may be cached across a monitor enter or a volatile (or unresolved) read.
      {"a monitor", loop_method("op:OPC_ALOAD/1 op:OPC_MONITOR", x), {&fx}, 0},
      {"a monitor region", loop_method("op:OPC_SYNCENTER", x, "op:OPC_SYNCEXIT"), {&fx}, 0},
      {"a volatile read", loop_method("", x + " op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/2"), {&fx, &fv}, 0},
      {"an unresolved read", loop_method("op:OPC_ALOAD/1 op:OPC_IGETFIELD op:OPC_ISTORE/2", x), {nullptr, &fx}, 0},
      {"a synchronized method", loop_method("", x), {&fx}, 0, 1},
      // A cached static is read at entry: only a static of an initialised class, so that no class
      // initialisation moves.
      {"a static of an uninitialised class", loop_method("", "op:OPC_IGETSTATIC op:OPC_ISTORE/1"), {&fs_cold}, 0},
      // Class initialisation takes the class's lock and may write any field: nothing is cached in a
      // method that may initialise a class.
      {"a static of an uninitialised class written", loop_method("op:OPC_ICONST=1 op:OPC_IPUTSTATIC", x),
       {&fs_cold, &fx}, 0},
      {"an allocation of an uninitialised class", loop_method("op:OPC_NEW op:OPC_POP", x), {&fx}, 0, 0,
       [](BcGraph &g) { g.at(1, 0)->target = reinterpret_cast<uint64_t>(cold_class()); }},
      {"an allocation of an initialised class", loop_method("op:OPC_NEW op:OPC_POP", x), {&fx}, 3, 0,
       [](BcGraph &g) { g.at(1, 0)->target = reinterpret_cast<uint64_t>(warm_class()); }},
  };
  for (const SelectRow &r : rows) {
    SCOPED_TRACE(r.name);
    BcGraph g(r.graph, 4, 4);
    set_fields(g, r.fields);
    g.mi->n_sync = r.n_sync;
    if (r.edit) r.edit(g);
    const std::string text = dump_block_graph(g.mi);
    const uint32_t n_bb = g.mi->n_bb;
    const uint32_t changed = run_cache(g);
    if (r.cached == 0) {
      EXPECT_EQ(changed, 0u);
      EXPECT_EQ(dump_block_graph(g.mi), text);
      continue;
    }
    EXPECT_EQ(changed, 1u);
    ASSERT_EQ(g.mi->n_bb, n_bb + 1);
    EXPECT_EQ(g.block(1)->n_cattr, r.cached);
    EXPECT_EQ(check_block_graph(g.mi), "");
  }
}

// The caching block between the entry block and its former first successor, its code, the
// rewritten reads and the exit pad last.
TEST(FieldCache, CachingBlock) {
  bg_test_environment();
  BcGraph g(loop_method("", std::string(kGetX) + " op:OPC_IGETSTATIC op:OPC_ISTORE/2", kGetX), 4, 4);
  set_fields(g, {&fx, &fs, &fx});
  const uint32_t code = g.mi->n_code;
  ASSERT_EQ(run_cache(g), 1u);
  EXPECT_EQ(check_block_graph(g.mi), "");
  EXPECT_EQ(g.block(0)->succ[0], 1);
  EXPECT_EQ(g.block(1)->succ[0], 2);
  EXPECT_EQ(g.mi->n_bb, 6u);
  EXPECT_EQ(g.block(5)->flags & BB_DELETED, 0u);
  EXPECT_EQ(g.block(5)->n_cattr, 0u);  // the exit pad stays last
  EXPECT_EQ(g.mi->nlocals, 6u);
  EXPECT_EQ(g.mi->n_code, code + 5);
  // The list runs in the reverse of the visiting order (statics first, then instance fields).
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_IGETSTATIC OPC_ISTORE");
  const uint32_t marks = uint32_t(CA_FIELD_SPECIALISED) | uint32_t(TM_OBJECT_BASE_TESTED);
  EXPECT_EQ(g.at(1, 1)->word0 & marks, marks);
  EXPECT_EQ(g.at(1, 1)->ref, reinterpret_cast<uint64_t>(&fx));
  EXPECT_EQ(g.at(1, 2)->subop_h0, 4u);
  EXPECT_EQ(g.at(1, 3)->word0 & CA_FIELD_SPECIALISED, CA_FIELD_SPECIALISED);
  EXPECT_EQ(g.at(1, 4)->subop_h0, 5u);
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_ILOAD OPC_ISTORE OPC_ICMP2");
  EXPECT_EQ(g.at(3, 1)->subop_h0, 4u);
  EXPECT_EQ(g.at(3, 3)->subop_h0, 5u);
  EXPECT_EQ(bc_ops(g.mi, 4), "OPC_OTHERS/5 OPC_ILOAD OPC_ISTORE OPC_OTHERS/1");
  EXPECT_EQ(g.at(4, 1)->subop_h0, 4u);
  EXPECT_GOLDEN("fieldcache_block", dump_block_graph(g.mi));
}

// A loop of several levels that starts at the entry's first successor names the caching block as
// its pre-entry instead of block 0.
TEST(FieldCache, PreEntryRelinked) {
  bg_test_environment();
  BcGraph g("B1: op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/1 if B1\nB2: if B1\nB3: return\n"
            "loop\nlevel B1 pre=B0\nlevel B1 B2 pre=B0\n", 4, 4);
  set_fields(g, {&fx});
  ASSERT_EQ(run_cache(g), 1u);
  EXPECT_EQ(check_block_graph(g.mi), "");
  const linfo *l = g.mi->linfo[0];
  for (int k = 0; k < l->n_level; k++) {
    ASSERT_NE(l->level[k]->pre_entry, nullptr);
    EXPECT_EQ(l->level[k]->pre_entry->block, g.block(1)) << k;
  }
}

// A cached long field takes two slots: with 5 locals it lives in 5 and 6, the count becomes 7 and
// the locals of inlined code at or above 5 move up by 2 - the loads, the blocks' local counts and
// a hierarchy guard's receiver slot.
TEST(FieldCache, SlotShift) {
  bg_test_environment();
  BcGraph g("B1: fall\nB2: op:OPC_ALOAD/0 op:OPC_LGETFIELD op:OPC_LSTORE/1 op:OPC_ILOAD/9 op:OPC_ISTORE/7 "
            "op:OPC_ALOAD/5 cha B4\nB3: op:OPC_ILOAD/4 if B2\nB4: return\nloop\nlevel B2 B3 pre=B1\n",
            4, 5);
  set_fields(g, {&fl});
  cattr *guard = g.at(2, 6);
  guard->subop_h0 = 0x1010;
  guard->target = 9;
  g.block(2)->stk_fp_in = 10;  // the inlined code's locals end at 10
  g.block(2)->inline_index = 1;
  ASSERT_EQ(run_cache(g), 1u);
  EXPECT_EQ(check_block_graph(g.mi), "");
  EXPECT_EQ(g.mi->nlocals, 7u);
  EXPECT_EQ(bc_ops(g.mi, 1), "OPC_ALOAD OPC_LGETFIELD OPC_LSTORE");
  EXPECT_EQ(g.at(1, 2)->subop_h0, 5u);
  EXPECT_EQ(bc_ops(g.mi, 3), "OPC_OTHERS/5 OPC_LLOAD OPC_LSTORE OPC_ILOAD OPC_ISTORE OPC_ALOAD OPC_CHA_PATCH");
  EXPECT_EQ(g.at(3, 1)->subop_h0, 5u);
  EXPECT_EQ(g.at(3, 2)->subop_h0, 1u);
  EXPECT_EQ(g.at(3, 3)->subop_h0, 11u);
  EXPECT_EQ(g.at(3, 4)->subop_h0, 9u);
  EXPECT_EQ(g.at(3, 5)->subop_h0, 7u);
  EXPECT_EQ(g.at(3, 6)->target, 11u);
  EXPECT_EQ(g.at(4, 0)->subop_h0, 4u);
  update_maxstack_and_nlocals(g.mi, 0);
  EXPECT_GE(g.mi->nlocals, 12u);
}

// On a transfer-entry compile the caching code is copied into the transfer block before its goto,
// without the specialisation mark.
TEST(FieldCache, TransferBlockCopy) {
  bg_test_environment();
  BcGraph g(loop_method("", kGetX) + "xfer B2\n", 4, 4);
  set_fields(g, {&fx});
  g.mi->xfer_bb = g.block(4);
  ASSERT_EQ(bc_ops(g.mi, 4), "OPC_GOTO");
  ASSERT_EQ(run_cache(g), 1u);
  EXPECT_EQ(check_block_graph(g.mi), "");
  bbattr *x = g.mi->xfer_bb;
  ASSERT_EQ(x->id, 5u);
  EXPECT_EQ(bc_ops(g.mi, 5), "OPC_ALOAD OPC_IGETFIELD OPC_ISTORE OPC_GOTO");
  EXPECT_EQ(x->cattr_capacity, 4u);
  EXPECT_EQ(g.at(5, 1)->word0 & CA_FIELD_SPECIALISED, 0u);
  EXPECT_EQ(g.at(1, 1)->word0 & CA_FIELD_SPECIALISED, CA_FIELD_SPECIALISED);
  EXPECT_EQ(g.at(5, 1)->ref, reinterpret_cast<uint64_t>(&fx));
  EXPECT_NE(g.at(5, 1), g.at(1, 1));
  EXPECT_GOLDEN("fieldcache_xfer", dump_block_graph(g.mi));
}

// A field type outside the table fails after the block went in: the driver gives the attempt up.
TEST(FieldCache, FailureAfterInsertion) {
  bg_test_environment();
  BcGraph g(loop_method("", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/1"), 4, 4);
  set_fields(g, {&fq});
  int r = -1;
  run_cache(g, &r);
  EXPECT_EQ(r, 0);
  // Through the driver: the attempt is given up.
  BcGraph h(loop_method("", "op:OPC_ALOAD/0 op:OPC_IGETFIELD op:OPC_ISTORE/1"), 4, 4);
  set_fields(h, {&fq});
  EXPECT_EQ(h.run([&] { return bytecode_optimization_driver(h.mi); }), 1);
}

}  // namespace
