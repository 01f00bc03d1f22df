// The inlined-frame table over hand-made sites: numbering, parents as entry addresses, monitor
// counts of nested synchronized bodies and their recount, refused code memory, and the table built
// at the end of the bytecode optimisation when the driver did not run.
#include <gtest/gtest.h>

#include "bbattr.h"
#include "frontend/bc_opt_driver.h"
#include "host/pipeline.h"
#include "inliner.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/fail_alloc.h"
#include "vmrecords.h"

namespace {

struct Table {
  minfo *mi;
  MIainfoT *mia;
  MImctT inner{};  // the call-tree node of the first body's own sites
  bool closed = false;
  Table() {
    mi = bg_new_minfo();
    mia = allocate_miainfo(mi, nullptr);
    mi->miainfo = mia;
    inner.supplement = 0xfffe;
  }
  void close() {
    if (!closed) close_miainfo(mia);
    closed = true;
  }
  ~Table() {
    close();
    bg_free(mi);
  }
  // A site of method `holder`'s node calling `callee`, with a parameter record whose callees'
  // node is `callees_node` (none: a leaf).
  milist *site(MImctT *holder, MethodBlock *callee, MImctT *callees_node) {
    auto *r = new milist{};
    r->flags = MIL_TARGET_MB;
    r->target = callee;
    r->node = holder;
    r->param = new MIparamT{};
    r->param->supplement = -2;
    if (callees_node) {
      r->param->callees = new milist{};
      r->param->callees->node = callees_node;
    }
    return r;
  }
  const sfs_entry *entries() const { return static_cast<const sfs_entry *>(mi->sfs); }
};

MethodBlock *method(const char *name, uint16_t access) {
  MethodBlock *mb = bg_method(name);
  mb->access = access;
  return mb;
}

TEST(FrameTable, NoBodyNoTable) {
  Table t;
  set_compile_status_for_method_inlining(t.mi);
  EXPECT_FALSE(t.mi->flags & MI_SFS);
  EXPECT_EQ(t.mi->sfs, nullptr);
  EXPECT_EQ(t.mi->n_sfs, 0u);
}

TEST(FrameTable, NestedSynchronizedBodies) {
  Table t;
  MethodBlock *a = method("Frames.a()V", ACC_SYNCHRONIZED);
  MethodBlock *b = method("Frames.b()V", ACC_SYNCHRONIZED | ACC_STATIC);
  MethodBlock *c = method("Frames.c()V", 0);
  MethodBlock *d = method("Frames.d()V", 0);
  // The root's own synchronisation is not counted.
  t.mi->mb->access |= ACC_SYNCHRONIZED;
  milist *ra = t.site(&t.mia->_root_mct, a, &t.inner);
  milist *rb = t.site(&t.inner, b, nullptr);
  milist *rd = t.site(&t.inner, d, nullptr);
  milist *rc = t.site(&t.mia->_root_mct, c, nullptr);
  EXPECT_EQ(set_suppl_index_to_mp(ra, t.mia), 1);
  EXPECT_EQ(t.inner.supplement, 1);
  EXPECT_EQ(set_suppl_index_to_mp(rb, t.mia), 2);
  EXPECT_EQ(set_suppl_index_to_mp(rc, t.mia), 3);
  EXPECT_EQ(set_suppl_index_to_mp(rd, t.mia), 4);
  EXPECT_EQ(ra->param->supplement, 1);
  EXPECT_EQ(rc->param->supplement, 3);
  ASSERT_EQ(bg_guarded([&] { generate_runtime_sf_supplementation_info(t.mia); }), 0);
  t.mi->mb->access &= uint16_t(~ACC_SYNCHRONIZED);
  ASSERT_TRUE(t.mi->flags & MI_SFS);
  ASSERT_EQ(t.mi->n_sfs, 5u);
  EXPECT_EQ(t.mi->sfs_capacity, 5u);
  const sfs_entry *e = t.entries();
  struct Row {
    MethodBlock *method;
    int parent;  // -1: none
    uint16_t monitors, flags;
  };
  const Row rows[] = {{t.mi->mb, -1, 0, 0},
                      {a, 0, 1, SFS_SYNCHRONIZED},
                      {b, 1, 2, SFS_SYNCHRONIZED},
                      {c, 0, 0, 0},
                      {d, 1, 1, 0}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].method, rows[i].method);
    EXPECT_EQ(e[i].parent, rows[i].parent < 0 ? nullptr : e + rows[i].parent);
    EXPECT_EQ(e[i].monitors, rows[i].monitors);
    EXPECT_EQ(e[i].flags, rows[i].flags);
  }
  // A pass removed the first body's monitor: it and the bodies inside it hold one fewer.
  static_cast<sfs_entry *>(t.mi->sfs)[1].flags = 0;
  reinit_n_syncentered(t.mi);
  EXPECT_EQ(e[0].monitors, 0);
  EXPECT_EQ(e[1].monitors, 0);
  EXPECT_EQ(e[2].monitors, 1);
  EXPECT_EQ(e[3].monitors, 0);
  EXPECT_EQ(e[4].monitors, 0);
}

TEST(FrameTable, RefusedCodeMemoryLeavesWith619) {
  Table t;
  set_suppl_index_to_mp(t.site(&t.mia->_root_mct, method("Frames.e()V", ACC_SYNCHRONIZED), nullptr),
                        t.mia);
  fa_fail_code_memory(0);
  EXPECT_EQ(bg_guarded([&] { generate_runtime_sf_supplementation_info(t.mia); }), -619);
  fa_reset();
  EXPECT_FALSE(t.mi->flags & MI_SFS);
  EXPECT_EQ(t.mi->sfs, nullptr);
}

// Indices assigned while the bytecode was translated, with no driver run after them: the hook at
// the end of the bytecode optimisation builds their table once; after a driver's close the count
// is gone and nothing is built.
TEST(FrameTable, BuiltAtTheEndOfBytecodeOptimisationWithoutADriverRun) {
  Table t;
  set_suppl_index_to_mp(t.site(&t.mia->_root_mct, method("Frames.f()I", ACC_SYNCHRONIZED), nullptr), t.mia);
  ASSERT_EQ(bg_guarded([&] { set_compile_status_for_method_inlining(t.mi); }), 0);
  ASSERT_TRUE(t.mi->flags & MI_SFS);
  ASSERT_EQ(t.mi->n_sfs, 2u);
  const void *first = t.mi->sfs;
  EXPECT_EQ(t.entries()[1].flags, SFS_SYNCHRONIZED);
  EXPECT_EQ(t.entries()[1].monitors, 1);
  ASSERT_EQ(bg_guarded([&] { set_compile_status_for_method_inlining(t.mi); }), 0);
  EXPECT_EQ(t.mi->sfs, first);

  Table u;
  set_suppl_index_to_mp(u.site(&u.mia->_root_mct, method("Frames.f()I", ACC_SYNCHRONIZED), nullptr), u.mia);
  u.close();
  set_compile_status_for_method_inlining(u.mi);
  EXPECT_FALSE(u.mi->flags & MI_SFS);
}

}  // namespace
