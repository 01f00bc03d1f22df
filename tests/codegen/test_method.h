// A method as the emitters see it, for the code-generator tests: a compile context with its work
// pools, a block table of `n` blocks (each with a few quadruples), the per-block address table, the
// first back-patch block, and an emission context for either pass writing at a given buffer.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bbattr.h"
#include "emit_context.h"
#include "support/fake_vm.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "support/memory_support.h"
#include "vmrecords.h"

struct TestMethod {
  static constexpr int kQuads = 8;
  minfo *mi;
  std::vector<bbattr> blocks;
  std::vector<bbattr *> table;
  std::vector<cattr> quads;
  std::vector<cattr *> quad_ptrs;
  std::vector<int32_t> succ;  // two per block
  std::vector<uint64_t> bb_addr;
  BackPatchBlockT bp{};
  ClassBlock klass{};
  MethodBlock method{};
  EmitContextT c{};

  explicit TestMethod(int n = 4) : blocks(n), table(n), quads(n * kQuads), quad_ptrs(n * kQuads),
                                   succ(2 * n, -1), bb_addr(n) {
    static bool ready = [] {
      fake_vm_install();
      return mm_test_init() == 0;
    }();
    (void)ready;
    klass.name = "Kernels";
    method.clazz = &klass;
    method.name = "big";
    mi = static_cast<minfo *>(calloc(1, sizeof(minfo)));
    mi->mb = &method;
    mi->wmem = jit_wmem_init(0);
    mi->wmem_pass = jit_wmem_init(0);
    mi->n_bb = static_cast<uint32_t>(n);
    for (int b = 0; b < n; b++) {
      bbattr &blk = blocks[b];
      blk.id = static_cast<uint32_t>(b);
      blk.try_region = -1;
      blk.succ = &succ[2 * b];
      blk.n_succ = 2;
      for (int q = 0; q < kQuads; q++) {
        cattr &a = quads[b * kQuads + q];
        a.oflags = 0xf000;
        quad_ptrs[b * kQuads + q] = &a;
      }
      blk.cattr = &quad_ptrs[b * kQuads];
      blk.n_cattr = kQuads;
      table[b] = &blk;
    }
    mi->bbattr = table.data();
    start(EMIT_PASS_EMITTING, nullptr);
  }
  ~TestMethod() {
    jit_wmem_free(mi->wmem);
    jit_wmem_free(mi->wmem_pass);
    free(mi);
  }
  TestMethod(const TestMethod &) = delete;
  TestMethod &operator=(const TestMethod &) = delete;

  // A fresh pass: the sizing pass counts from 0; the emitting pass writes at `code`.
  void start(int16_t pass, void *code) {
    emit_context_init_oneoff(&c, code, &bp);
    c.pass = pass;
    if (pass == EMIT_PASS_SIZING) c.code_ptr = c.code_start = 0;
    c.minfo = mi;
    c.mb = &method;
    c.bbtable = table.data();
    c.bb_addr = bb_addr.data();
    c.cur_bb = 0;
    c.cur_quad = 0;
  }
  cattr &quad(int block, int index) { return quads[block * kQuads + index]; }
  void at(int block, int index) {
    c.cur_bb = block;
    c.cur_quad = index;
  }
};
