// Class-initialisation check elimination: a forward must-analysis over the quadruple passes'
// visiting order of two kinds of fact, "class C is initialised" and "constant-pool entry (owner,
// index) has been passed", which deletes every OPC_CLSINITIALIZE whose class is certainly
// initialised on every path to it and marks the operations whose facts already hold.
//
// Facts are the entries of a class table (at first 64, at most 128) found through a 101-bucket
// hash; a fact's id is its bit in the fact sets, counted from the most significant end of 64-bit
// words. With at most 64 facts a set is one word (the _B functions); past 64 each set is a vector
// of two words (_V). Every table comes from the top of dfinfo.arena.
//
// The walk over the blocks carries a running set from block to block: a block continues the
// chain of the block before it in the visiting order when that block is its only predecessor and
// names it as successor 0 (or 1); any other block starts a new chain. The initial walk empties the
// set at a chain start and records each block's facts at its end (gen); the iteration intersects
// the sets over the predecessors; the final walk starts each chain from its block's in-set.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct cattr;

// Marks on the operations (first word).
constexpr uint32_t CA_ENTRY_PASSED = 0x10000000;  // the constant-pool entry was passed on every path
constexpr uint32_t CA_CLASS_INITIALISED = 0x01000000;  // the declaring class (of OPC_NEW: the
                                                       // class itself) is initialised here

// One fact: (class, -1) for "initialised", (owner class, index) for "entry passed".
struct ClassInfoEntry {
  uint64_t key1;
  int32_t key2;
  uint16_t count;  // occurrences not yet found redundant
  int16_t id;      // index in the table = bit number
};
static_assert(sizeof(ClassInfoEntry) == 16);

struct ClassInfoNode {
  ClassInfoNode *next;
  ClassInfoEntry *entry;
};

constexpr uint32_t CLSINIT_TABLE_START = 64;
constexpr uint32_t CLSINIT_TABLE_MAX = 128;
constexpr uint32_t CLSINIT_BUCKETS = 101;

// Per-block record: gen, in, out (the fourth word is unused). One-word form: the sets; multiword
// form: addresses of two-word vectors.
struct ClsinitBB {
  uint64_t gen, in, out, spare;
};

struct ClsinitCtx {
  dfinfo *df;
  ClsinitBB *bb;             // one record per block id
  ClassInfoEntry *table;
  uint32_t count;
  uint32_t capacity;
  ClassInfoNode **hash;      // CLSINIT_BUCKETS lists
  uint32_t n_order;
  uint32_t *order;           // the visiting order
  bool multiword;            // the block records hold vectors
  bool out_of_memory;        // the arena gave out: the pass stops
};

// The pass: always 0. Does nothing unless minfo.flags2 has MI2_CLINIT_CHECKS and the request does
// not save NQCLSINIT.
int dataflow_Q_clsinitialize(minfo *mi, dfinfo *df);

// The fact's id; -1 when the table is full (the fact is not tracked) or memory gave out
// (ctx->out_of_memory). A found entry's count grows when count_flag is 1; a new one starts at 1.
int GetID_CLASSINFO(minfo *mi, ClsinitCtx *ctx, uint64_t key1, int32_t key2, int count_flag);

// The initial walk; 1 when some block starts a new chain (its facts depend on more than one path).
int Clsinit_Init_Dataflow(minfo *mi, ClsinitCtx *ctx);
// The fixed-point iteration, one-word and multiword form.
void Clsinit_Iter_Dataflow_B(minfo *mi, ClsinitCtx *ctx);
void Clsinit_Iter_Dataflow_V(minfo *mi, ClsinitCtx *ctx);
// The final walk, which deletes and marks from the blocks' in-sets.
void Clsinit_Final_Dataflow_B(minfo *mi, ClsinitCtx *ctx);
void Clsinit_Final_Dataflow_V(minfo *mi, ClsinitCtx *ctx);
// Debugging dumps of the sets; they print nothing.
void Dump_Clsinit_Dataflow_B(minfo *mi, ClsinitCtx *ctx);
void Dump_Clsinit_Dataflow_V(minfo *mi, ClsinitCtx *ctx);

// 1 when the vector is null or its first ceil(count/64) words are zero.
int Is_empty_BitVec(const uint64_t *v, uint32_t count);
// A set as text ('1'/'0' from the most significant end, a blank after every 8 bits; empty for
// 0 bits) in one process-wide buffer, which it answers. For debugging; nothing calls it.
const char *Conv_bit_BitVec(uint32_t bits, const uint64_t *v);
