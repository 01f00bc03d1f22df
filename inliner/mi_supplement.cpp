// The inlined-frame table: one 24-byte entry per inlined body that needs a frame of its own, plus
// entry 0 for the root, in code memory beside the compiled method. Bodies are numbered while they
// are inlined or expanded in place; the table is written once, and the monitor counts of its
// entries are recomputed after a pass removed monitor operations.
#include <cstdio>
#include <cstdlib>

#include "host/code_memory.h"
#include "host/pipeline.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "inliner.h"
#include "inliner/ctree.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

// A numbered body waiting for its entry; the list holds the most recent request first.
struct sfs_request {
  sfs_request *next;
  MethodBlock *mb;
  uint16_t index;
  uint16_t parent;
};

[[noreturn]] void fail_without_code_memory() {
  jit_raise(-619);
  fprintf(stderr, "JIT ERROR: inlined-frame table without code memory outside a compilation\n");
  abort();
}

}  // namespace

int set_suppl_index_to_mp(milist *r, MIainfoT *mia) {
  const int32_t i = ++mia->_n_sf_supplement_info;
  auto *node = static_cast<sfs_request *>(jit_wmem_alloc(0, mia->_pool, sizeof(sfs_request)));
  if (!node) {
    jit_raise(-1);
    fprintf(stderr, "JIT ERROR: inlined-frame request without work memory outside a compilation\n");
    abort();
  }
  node->next = static_cast<sfs_request *>(mia->_sfs_list);
  node->mb = milist_target_mb(r);
  node->index = uint16_t(i);
  // A body inside a frame-free body (no index of its own) hangs on the root.
  const uint16_t parent = r->node ? r->node->supplement : 0;
  node->parent = parent < uint16_t(i) ? parent : 0;
  mia->_sfs_list = node;
  if (r->param) {
    r->param->supplement = int16_t(i);
    if (r->param->callees && r->param->callees->node) r->param->callees->node->supplement = uint16_t(i);
  }
  return int16_t(i);
}

void generate_runtime_sf_supplementation_info(MIainfoT *mia) {
  minfo *mi = mia->_method_info;
  const uint32_t n = uint32_t(mia->_n_sf_supplement_info);
  const uint64_t bytes = uint64_t(n + 1) * sizeof(sfs_entry);
  // 1. - 2.
  void *mem = nullptr;
  if (!jit_code_mem_alloc(&mem, mi, bytes) || !mem) fail_without_code_memory();
  jit_code_mem_partial_free(mem, static_cast<char *>(mem) + bytes);
  auto *t = static_cast<sfs_entry *>(mem);
  // 3.
  mi->flags |= MI_SFS;
  mi->sfs = t;
  mi->sfs_capacity = mi->n_sfs = n + 1;
  // 4.
  t[0].method = mi->mb;
  t[0].parent = nullptr;
  t[0].monitors = t[0].flags = 0;
  // 5. Each request at its own index; parents always have smaller ones.
  for (auto *q = static_cast<sfs_request *>(mia->_sfs_list); q; q = q->next) {
    if (q->index < 1 || q->index > n) continue;
    sfs_entry &e = t[q->index];
    e.method = q->mb;
    e.parent = t + (q->parent < q->index ? q->parent : 0);
    e.monitors = e.flags = 0;
  }
  // 6.
  for (uint32_t i = 1; i <= n; i++) {
    sfs_entry &e = t[i];
    const uint16_t above = e.parent ? e.parent->monitors : 0;
    if (e.method && (e.method->access & ACC_SYNCHRONIZED)) {
      e.flags |= SFS_SYNCHRONIZED;
      e.monitors = uint16_t(above + 1);
    } else {
      e.flags &= uint16_t(~SFS_SYNCHRONIZED);
      e.monitors = above;
    }
  }
}

void reinit_n_syncentered(minfo *mi) {
  if (!(mi->flags & MI_SFS) || !mi->sfs) return;
  auto *t = static_cast<sfs_entry *>(mi->sfs);
  for (uint32_t i = 1; i < mi->n_sfs; i++) {
    const uint16_t above = t[i].parent ? t[i].parent->monitors : 0;
    t[i].monitors = uint16_t(above + ((t[i].flags & SFS_SYNCHRONIZED) ? 1 : 0));
  }
}
