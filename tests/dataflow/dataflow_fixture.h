// A compile context with one block and a dataflow control record whose scratch arena holds
// 0x10000 bytes, a pass in progress; pool failures armed by a test are disarmed after it.
#pragma once

#include <gtest/gtest.h>

#include "dataflow.h"
#include "minfo.h"
#include "support/block_graph.h"
#include "support/dataflow_ref.h"
#include "support/fail_alloc.h"

class DataflowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mi = bg_build("B1: return\n");
    df = ref_new_dfinfo(mi, 0x10000);
    df->flags |= DF_IN_PROGRESS;
  }
  void TearDown() override {
    fa_reset();
    bg_free(mi);
  }
  // Whether a piece lies in the scratch arena.
  bool in_arena(const void *p) const {
    auto *b = static_cast<const uint8_t *>(p);
    return b >= df->arena.base && b < df->arena.base + df->arena.size;
  }
  bool in_arena(uint64_t p) const { return in_arena(reinterpret_cast<const void *>(p)); }
  minfo *mi = nullptr;
  dfinfo *df = nullptr;
};
