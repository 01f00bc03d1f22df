// The visiting order of the quadruple passes: the depth-first order of the block graph extended by
// the blocks of jsr subroutines, which the depth-first walk does not reach. The passes of one
// optimiser stage share one copy through the cache in the dataflow control record.
#include "dataflow.h"
#include "host/work_pool.h"
#include "minfo.h"

int CreateDFSforDFQuadruple(minfo *mi, dfinfo *df, uint32_t *count, uint32_t **list) {
  if (df && df->dfs_cache) {
    *count = df->dfs_cache->count;
    *list = df->dfs_cache->list;
    return 1;
  }
  uint32_t n = mi->n_dfs;
  uint32_t *order = mi->dfs;
  const int32_t n_jsr = int32_t(mi->n_jsr);
  if (n_jsr > 0) {
    // The depth-first order without its exit pad, every subroutine's blocks (a block that two
    // nested subroutines list appears twice), then the exit pad.
    const uint32_t head = mi->n_dfs > 0 ? mi->n_dfs - 1 : 0;
    uint64_t total = uint64_t(head) + 1;
    for (int32_t j = 0; j < n_jsr; j++) total += mi->jsr[j].n_block;
    order = static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem, total * sizeof(uint32_t)));
    if (!order) {
      *count = 0;
      *list = nullptr;
      return 0;
    }
    n = 0;
    for (uint32_t k = 0; k < head; k++) order[n++] = mi->dfs[k];
    for (int32_t j = 0; j < n_jsr; j++)
      for (uint32_t i = 0; i < mi->jsr[j].n_block; i++) order[n++] = mi->jsr[j].block[i];
    order[n++] = mi->n_bb - 1;
  }
  *count = n;
  *list = order;
  if (df) {
    auto *cache = static_cast<DfsCacheT *>(jit_wmem_alloc(0, mi->wmem, sizeof(DfsCacheT)));
    if (cache) {
      cache->count = n;
      cache->list = order;
      df->dfs_cache = cache;
    }
  }
  return 1;
}
