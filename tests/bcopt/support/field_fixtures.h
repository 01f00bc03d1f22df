// Set-up shared by the field passes' hand-built tests (bc_graph.h methods): an initialised class,
// field blocks of it, and the field blocks given to a graph's field accesses.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "minfo.h"
#include "op_codes.h"
#include "support/bc_graph.h"
#include "support/block_graph.h"
#include "vmrecords.h"

// The class of Test.m with its initialisation done.
inline ClassBlock *warm_class() {
  static ClassBlock cb = [] {
    ClassBlock c = *bg_method("Test.m()V")->clazz;
    c.flags |= CB_FLAGS_INITIALIZED;
    c.context_slot = 0;
    return c;
  }();
  return &cb;
}

// A field of cb (null: warm_class()).
inline FieldBlock make_field(const char *name, const char *sig, uint64_t offset, uint16_t access = 0,
                             ClassBlock *cb = nullptr) {
  FieldBlock f{};
  f.clazz = cb ? cb : warm_class();
  f.signature = sig;
  f.name = name;
  f.access = access;
  f.offset = offset;
  return f;
}

// Gives the field accesses of the graph, in block and record order, the field blocks of `fields`
// (null: the access stays unresolved).
inline void set_fields(BcGraph &g, const std::vector<FieldBlock *> &fields) {
  size_t k = 0;
  for (uint32_t b = 0; b < g.mi->n_bb; b++)
    for (uint32_t i = 0; i < g.block(b)->n_cattr; i++) {
      cattr *c = g.at(b, i);
      const unsigned op = cattr_opcode(c);
      if (op < OPC_IGETFIELD || op > OPC_APUTSTATIC) continue;
      ASSERT_LT(k, fields.size());
      FieldBlock *f = fields[k++];
      c->ref = reinterpret_cast<uint64_t>(f);
      if (!f) c->word0 |= CA_UNRESOLVED;
    }
  EXPECT_EQ(k, fields.size());
}
