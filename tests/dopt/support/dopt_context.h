// The test fixture of the model and editing tests: a compile context of one block with the
// optimiser's context opened on it as the driver opens it, and hand-made pdg nodes and dargs
// from its perm area.
#pragma once

#include <gtest/gtest.h>

#include "dopt/dopt.h"
#include "minfo.h"
#include "opc_tables.h"
#include "support/block_graph.h"
#include "support/dopt_graph.h"
#include "support/fail_alloc.h"

struct DoptContext : ::testing::Test {
  minfo *mi = nullptr;
  DoptT d;
  void SetUp() override {
    bg_test_environment();
    jit_quadruple_initialize();
    mi = bg_build("B1: return");
    ASSERT_TRUE(dg_init(&d, mi));
  }
  void TearDown() override {
    fa_reset();
    dg_free(&d);
    bg_free(mi);
  }
  // A zeroed pdg node with the next id.
  pdgn *node() {
    auto *p = static_cast<pdgn *>(dopt_alloc_perm(&d, sizeof(pdgn)));
    p->id = d.next_pdgn_id++;
    return p;
  }
  // A zeroed darg of that kind.
  darg *arg(uint16_t kind = 0) {
    auto *a = static_cast<darg *>(dopt_alloc_perm(&d, sizeof(darg)));
    a->kind = kind;
    return a;
  }
};
