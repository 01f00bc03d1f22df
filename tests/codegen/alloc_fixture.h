// Register-allocation fixtures: a method from quadruple text, live variables, the allocation, and
// the checker's run of the result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbattr.h"
#include "codegen/linear_scan.h"
#include "dataflow/livevar.h"
#include "alloc_word.h"
#include "emit_context.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/block_graph_env.h"
#include "support/dataflow_ref.h"
#include "support/quad_sim.h"
#include "support/alloc_dump.h"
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
  // `prepare`, when given, completes the built method (words the text cannot set) first.
  void run(const std::string &text, uint16_t stack_alloc = 0, void (*prepare)(minfo *) = nullptr) {
    jit_quadruple_initialize();
    mi = qt_build(text);
    if (prepare) prepare(mi);
    mi->stack_alloc_size = stack_alloc;
    // The re-JIT record the pipeline's set-up makes; the allocator names its transfer-point record
    // in the word at byte 8.
    mi->rejit = jit_wmem_alloc(1, mi->wmem, 16);
    memset(mi->rejit, 0, 16);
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

// n int variables first..first+n-1 defined in the current block (constants, or values computed
// from variable `seed`)...
inline std::string pad_defs(int first, int n, char type = 'i', int seed = -1) {
  std::string s;
  for (int v = first; v < first + n; v++) {
    if (type == 'i' && seed >= 0)
      s += "  IOP2 sub=1 i:r" + std::to_string(v) + " i:r" + std::to_string(seed) + " i:#" + std::to_string(v) + "\n";
    else if (type == 'i') s += "  ICONST i:r" + std::to_string(v) + " i:#" + std::to_string(100 + v) + "\n";
    else s += "  I2D d:r" + std::to_string(v) + " i:r0\n";
  }
  return s;
}
// ... and summed into the first of them, which is then observed (each is live until here).
inline std::string pad_uses(int first, int n, char type = 'i') {
  std::string s;
  const std::string t = type == 'i' ? "i:r" : "d:r";
  for (int v = first + 1; v < first + n; v++)
    s += std::string(type == 'i' ? "  IOP2" : "  DOP2") + " sub=1 " + t + std::to_string(first) + " " + t +
         std::to_string(first) + " " + t + std::to_string(v) + "\n";
  s += std::string("  ") + (type == 'i' ? "IPUTSTATIC - " : "DPUTSTATIC - ") + t + std::to_string(first) + "\n";
  return s;
}

// Allocates, checks, and on a failed check prints the allocation.
inline void allocate_and_check(Allocation &a, const std::string &text, const std::vector<uint64_t> &args) {
  a.run(text);
  ASSERT_EQ(a.guarded, 0);
  ASSERT_EQ(a.result, 0) << text;
  QsResult r = a.check(args);
  ASSERT_TRUE(r.ok) << r.error << "\n" << alloc_result_text(a.mi, &a.ctx);
}

inline bool any_operand_flag(const Allocation &a, uint8_t flag, int var = -1) {
  for (uint32_t b = 1; b + 1 < a.mi->n_bb; b++) {
    bbattr *bb = a.mi->bbattr[b];
    for (uint32_t i = 0; i < bb->n_cattr; i++)
      for (const opnd &o : bb->cattr[i]->slot)
        if ((o.kind & 0xf) == 1 && (o.flag0 & flag) && (var < 0 || o.reg == var)) return true;
  }
  return false;
}


// A long difference compared with zero: the subtraction's record form can prove the compare.
inline const char *kLongCompareWithZero = R"(method Kernels.k(JJ)I static args=4
B1: succ 2 3
  LLOCALCOPY l:r0 l:arg(0,0)
  LLOCALCOPY l:r2 l:arg(1,2)
  LOP2 sub=2 l:r4 l:r0 l:r2
  LCMP2_JMP sub=2 - l:r4 l:#0 ->B3
B2: succ 4
  ICONST i:r6 i:#1
  IRETURN ret i:r6
B3: succ 4
  L2I i:r6 l:r4
  IRETURN ret i:r6
)";
