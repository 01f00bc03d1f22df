// Set-up shared by the lock optimisation's hand-built tests (quad_text.h methods): an enter's
// object tied to a definition.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "minfo.h"
#include "op_codes.h"
#include "support/quad_text.h"

// The enter at (b, i) reads its object from the definition at `def` (an inline chain).
inline void define_object(minfo *mi, uint32_t b, uint32_t i, uint32_t def) {
  cattr *q = qt_at(mi, b, i);
  ASSERT_EQ(cattr_opcode(q), OPC_SYNCENTER);
  q->slot[1].kind |= OPND_INLINE_CHAIN;
  q->slot[1].value = uint64_t(def) << 32;
}
