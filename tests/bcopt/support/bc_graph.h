// Hand-built methods for the bytecode-level pass tests: a compile context made from the block-graph
// text (tests/support/block_graph.h) with the method block, stack depth, local count and dataflow
// record a pass needs, the depth-first order, and short texts of the marks a pass set.
#pragma once

#include <cstring>
#include <functional>
#include <string>

#include "bbattr.h"
#include "frontend/blockgraph.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "vmrecords.h"

struct BcGraph {
  minfo *mi = nullptr;
  MethodBlock mb{};
  dfinfo *df = nullptr;

  // `text` as for bg_build; the method is an instance method unless `is_static`.
  BcGraph(const std::string &text, uint16_t maxstack, uint16_t nlocals, bool is_static = false) {
    mi = bg_build(text);
    mb = *mi->mb;
    mb.access = is_static ? ACC_STATIC : 0;
    mi->mb = &mb;
    mi->maxstack = maxstack;
    mi->nlocals = nlocals;
    if (nlocals > 64) mi->flags |= MI_MULTIWORD;
    mi->wmem_df = jit_wmem_init(0);
    df = static_cast<dfinfo *>(jit_wmem_alloc(0, mi->wmem_df, sizeof(dfinfo)));
    memset(df, 0, sizeof *df);
    df->arena.unit = DF_ARENA_UNIT;
    mi->dfinfo = df;
    if (mi->n_dfs == 0) bg_guarded([&] { generate_dfs_list(mi); });
  }
  ~BcGraph() { bg_free(mi); }
  BcGraph(const BcGraph &) = delete;
  BcGraph &operator=(const BcGraph &) = delete;

  bbattr *block(uint32_t b) const { return mi->bbattr[b]; }
  cattr *at(uint32_t b, uint32_t i) const { return mi->bbattr[b]->cattr[i]; }
  cattr **slot(uint32_t b, uint32_t i) const { return &mi->bbattr[b]->cattr[i]; }
  void kind(uint32_t b, uint32_t i, unsigned k) const { cattr_set_kind(at(b, i), k); }

  // Runs f under a recovery point: its result, or -100 + the code of a non-local failure.
  int run(const std::function<int()> &f) {
    int r = -1;
    int code = bg_guarded([&] { r = f(); });
    return code ? -100 + code : r;
  }
};

// The positions of the code attributes carrying `bits` of word0, "B1#2 B3#0".
inline std::string bc_marks(const minfo *mi, uint32_t bits = TM_OBJECT_BASE_TESTED) {
  std::string s;
  for (uint32_t b = 0; b < mi->n_bb; b++) {
    const bbattr *bb = mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      if (bb->cattr[i]->word0 & bits)
        s += (s.empty() ? "" : " ") + ("B" + std::to_string(b)) + "#" + std::to_string(i);
  }
  return s;
}

// The opcodes of a block, "OPC_ALOAD OPC_OTHERS/5 OPC_GOTO".
inline std::string bc_ops(const minfo *mi, uint32_t b) {
  std::string s;
  const bbattr *bb = mi->bbattr[b];
  for (uint32_t i = 0; i < bb->n_cattr; i++) {
    const cattr *c = bb->cattr[i];
    s += (i ? " " : "") + std::string(OPC_names[cattr_opcode(c)]);
    if (cattr_kind(c)) s += "/" + std::to_string(cattr_kind(c));
  }
  return s;
}
