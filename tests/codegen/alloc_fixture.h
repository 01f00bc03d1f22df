// Register-allocation fixtures: a method from quadruple text, live variables, the allocation, and
// the checker's run of the result.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/linear_scan.h"
#include "dataflow/livevar.h"
#include "alloc_word.h"
#include "emit_context.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/quad_text.h"

struct Allocation {
  minfo *mi = nullptr;
  EmitContextT ctx{};
  QsSnapshot *snap = nullptr;
  int result = 0;       // linearScan's
  int guarded = 0;      // the non-local failure code, 0 when none

  Allocation() = default;
  Allocation(const Allocation &) = delete;
  Allocation &operator=(const Allocation &) = delete;
  ~Allocation() {
    if (snap) qs_free(snap);
    if (mi) qt_free(mi);
  }

  // Builds the method, runs live variables and the allocator.
  void run(const std::string &text, uint16_t stack_alloc = 0) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    mi->stack_alloc_size = stack_alloc;
    dfinfo *df = ref_new_dfinfo(mi, 0x10000);
    ASSERT_EQ(dataflow_Q_livevar(mi, df), 0u) << text;
    snap = qs_snapshot(mi);
    guarded = bg_guarded([&] { result = linearScan(mi, &ctx); });
  }
  QsResult check(const std::vector<uint64_t> &args) const { return qs_run(snap, mi, &ctx, args); }
  std::string dump() const { return qt_dump(mi); }
  // The operand slot k of quadruple i of block b.
  opnd &slot(uint32_t b, uint32_t i, int k) const { return qt_at(mi, b, i)->slot[k]; }
};
