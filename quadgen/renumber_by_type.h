// Renumbering by type: gives every (register, data type) pair of the quadruples its own register
// number, so that each register has one type from here on. The alias table left in
// minfo.rnn_map links each new number to the register it was split from.
#pragma once

#include <cstdint>

struct minfo;
struct w_pool_ctrl;

// One alias-table entry per register number.
struct rnn_alias {
  uint32_t next;  // the next number split from the same register; 0 = end of the chain
  uint8_t type;   // data type in the high nibble: 0x10 int, 0x20 reference, 0x30 long, ...
  uint8_t spare;  // filled by later stages
  uint16_t pad;
};
static_assert(sizeof(rnn_alias) == 8);

// Highest register number a split may create (0xFFFF means "none").
constexpr uint32_t RNN_MAX_REGISTER = 0xfffe;

// 0 done (minfo.nlocals and minfo.rnn_map updated, operands renumbered); 1 when a pool or table
// cannot be allocated or the register numbers would pass RNN_MAX_REGISTER. 0 with nothing done for
// a method without registers.
int rnn(minfo *mi);
// Gives the operand register `*reg` (with register r and type t) the number of the (r, t) pair,
// creating it when needed. 0, or 1 when a new number would pass RNN_MAX_REGISTER.
int renameLocal(uint16_t *reg, uint32_t r, uint8_t t, rnn_alias *table, uint32_t *next_free);
// Grows the table to capacity + capacity / 2 + 50 (+1) entries. 0, or 1 when the pool fails (the
// old table stays).
int aliasGrow(w_pool_ctrl *pool, rnn_alias **table, uint32_t *capacity);
