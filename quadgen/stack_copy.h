// The stack-copy expansion between the operand-stack simulation and quadruple generation
// (dup2copy): every block's table of code attributes is rewritten so that the stack copies become
// explicit moves between stack positions and the checks, address computations, object
// initialisations, argument copies, prologue and monitor operations become code attributes of
// their own. The result is still in stack form: slot register halfwords name stack positions or
// locals; quadruple generation turns them into registers.
//
// New records come from a bump pool of code attributes over the main work pool; a block's table is
// rewritten in place until an expansion needs room, then continued in a new table that grows by
// copying its written prefix.
#pragma once

#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;

// Record pool of one compilation (kept per compiling thread: one compilation runs at a time on a
// thread, and the pool is started afresh by each dup2copy).
struct cattr_pool {
  cattr *chunk;
  cattr *next;
  cattr *last;    // chunk + size - 1: at most size - 1 records of a chunk are handed out
  uint64_t size;  // records per chunk
};
cattr_pool *cattr_pool_of(minfo *mi);
constexpr uint64_t CATTR_POOL_FIRST_CHUNK_BYTES = 12800;

// n < 0: start a pool of -n records per chunk; n = 0: forget it (answers null either way);
// n > 0: n consecutive records (a new chunk when they do not fit before last), or null when work
// memory fails.
cattr *alloc_codeattr(minfo *mi, int64_t n);
// One record from the pool, a copy of *src, stored into *dst. 0, or 1 when memory fails.
int CopyCattr(cattr **dst, cattr **src, minfo *mi);
// *dst = *src (the record is shared).
void replaceCattr(cattr **dst, cattr **src);

// Rebuild state of one block.
struct rebuild_state {
  uint64_t n_old;     // attributes of the block on entry
  cattr **table;      // table being written (at first the block's own)
  uint64_t capacity;  // entries it can hold
  uint32_t own;       // 1 while the table is the block's own
  uint32_t pad;
  uint32_t *position; // index, in the old table, of the attribute being expanded
};

// Room for n more entries. 0, or 1 after "*** not enough memory\n" on stderr.
int ensure_space(minfo *mi, cattr ***cursor, rebuild_state *st, uint64_t n);
// Writes the move list starting at DUP_MOVE_table[index] for the stack operation *op; bases are
// the operation's itop_in, itop_out and ftop_in. 0, or 1 when ensure_space fails. The cursor ends
// after the last move.
int DUPgenerate_moves(uint32_t index, minfo *mi, cattr **op, cattr ***cursor, int base0, int base1, int base2,
                      rebuild_state *st);

// Stack heights: raise the block's largest integer count to cover position p, and its largest
// floating-point count to height q (minfo.maxstack follows by the difference).
void maintain_maxstack_value_int(bbattr *b, int p, minfo *mi);
void maintain_maxstack_value_fp(bbattr *b, int q, minfo *mi);

// The whole pass: 0 done, 1 failure (work memory exhausted, an illegal swap).
int dup2copy(minfo *mi);

// Fresh locals made by the pass: 64 at most; at the quick level at most 6, and none while
// minfo.nlocals + minfo.maxstack is 62 to 64.
constexpr uint32_t FRESH_LOCAL_LIMIT = 64;
