// Dataflow field privatisation: heavily read object and static fields are kept in new local
// variables, so that repeated getfield/getstatic code attributes become local loads. Each cycle of
// the pass (at most three) builds the field table of the candidate fields (privatize_table.cpp),
// then places the loads of the fields into their locals by a lazy code motion over blocks and tail
// records, and finally rewrites every block's accesses.
//
// Field sets are one u64 over the field numbers of the cycle, field i = 1 << (63 - i).
// Memory of one cycle comes from the scratch arena of dfinfo (dataflow_arena_alloc), which the
// entry resets before every cycle; allocations whose failure the pass does not test unwind the
// attempt through its recovery point.
#pragma once

#include <cstdint>

#include "bcopt/bc_stack.h"

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;
struct FieldBlock;

// Type codes of a field record: the low three bits index the read thresholds and the opcode
// table; bit 31 marks a two-word value, bit 30 a record below its read threshold.
enum : uint32_t {
  PRIV_T_INT = 0,
  PRIV_T_FLOAT = 1,
  PRIV_T_REF = 2,
  PRIV_T_LONG = 0x80000003,
  PRIV_T_DOUBLE = 0x80000004,
  PRIV_T_WIDE = 0x80000000,
  PRIV_T_BELOW = 0x40000000,
};

// Bases of a field record besides a local slot.
constexpr uint16_t PRIV_BASE_STATIC = 0xffff;
constexpr uint16_t PRIV_BASE_OTHER = 0xfffe;  // a store through a base that is not a local

// Items of the pass's abstract stack (PrivatizeStackT).
enum : uint32_t { PRIV_PLAIN = 1, PRIV_LOCAL = 2, PRIV_CONST = 3, PRIV_NONNULL = 4 };

constexpr int kPrivBuckets = 67;
constexpr int kPrivMaxFields = 64;

// One access path (field, base local).
struct field_info {
  uint16_t index;      // constant-pool index as the code attribute holds it (0: the field block)
  uint16_t base;       // local slot; PRIV_BASE_STATIC, PRIV_BASE_OTHER
  uint32_t key;        // GETHASHKEY
  int32_t reads;       // sum of the block weights of the reads
  int32_t stores;
  int32_t priority;
  uint64_t method;     // the method block owning the code of the record's first block
  FieldBlock *field;
  uint32_t type;       // PRIV_T_*
  int32_t local;       // the field's new local, -1 none
};

struct PrivBucketNode {
  field_info *record;
  PrivBucketNode *next;
};

// The per-record sets of the dataflow (a block's own record, or its tail).
struct PrivatizeBlockSets {
  uint64_t use, kill;
  uint64_t ant_in, ant_out;
  uint64_t open_in, open_out;
  uint64_t earliest;
  uint64_t comp;
  uint64_t delay_in, delay_out;
  uint64_t latest;
  uint64_t isol_in, isol_out;
  uint64_t insert;
  uint64_t avail_in, avail_out;
};

struct PrivatizeNode {
  uint32_t *preds;
  uint32_t *succs;
  uint16_t npred;
  uint16_t nsucc;
  uint32_t link;  // a block: its tail's id (0 none); a tail: its block's id
};

// A rewrite of one access (or a load at a block boundary).
struct PRIV_COMMAND {
  uint64_t field;
  uint16_t kind;       // 0 save, 1 read to local, 2 write-through
  int32_t position;    // index in the block; -1 the block's start; 0x7fffffff its end
  int32_t producer_block;
  int32_t producer_index;
  int32_t local;
};

struct privatize_info {
  // Field table (privatize_table.cpp).
  PrivatizeStackT *stack;
  field_info *fields;
  int32_t nfields;
  int32_t capacity;
  PrivBucketNode buckets[kPrivBuckets];
  uint64_t aliased;
  uint64_t *alias_sets;
  int32_t nalias;
  dfinfo *df;
  int32_t nbb;
  int32_t nrecords;
  int32_t thresholds[5];
  uint16_t *weights;  // block weight cache, one per block id
  // Dataflow.
  PrivatizeBlockSets *sets;
  PrivatizeNode *nodes;
  uint32_t next_record;
  uint32_t *visit;
  uint32_t nvisit;
  uint64_t *worklist;
  uint64_t anyinsert;
  // Commands.
  PRIV_COMMAND *commands;
  int32_t ncommands;
  int32_t command_capacity;
  int32_t new_count;
  int32_t in_place;
  cattr **scratch;
  int32_t scratch_capacity;
  const uint16_t (*optable)[6];
  int32_t newlocals;
  // The stack's item storage (at least the stack's capacity).
  PrivatizeStackItemT *items;
  int32_t item_capacity;
};

// The read thresholds by type code (int, float, reference, long, double).
constexpr int32_t kPrivThresholds[5] = {3, 3, 2, 3, 3};

// Field table and aliases. Privatize_Create_Table answers the number of candidate records
// (0 to 64); 0: nothing to privatise in this cycle. On the way it marks proven bases non-null,
// turns an OPC_DUP (OPC_DUPX1) after simple loads into loads and removes proven null-check pops.
int32_t Privatize_Create_Table(minfo *mi, privatize_info *ctx);
void Add_field_info(minfo *mi, privatize_info *ctx, int32_t base, uint16_t index, int is_store,
                    FieldBlock *field, const bbattr *block, uint32_t type);
uint32_t GETHASHKEY(const FieldBlock *field, int32_t base, uint16_t index);
// The field number of the record of (base, field), or -1.
int32_t SearchHashTable(minfo *mi, privatize_info *ctx, int32_t base, uint16_t index,
                        const FieldBlock *field);
int comp_field(const void *a, const void *b);
// 1 when the alias groups were built, 0 to give the cycle up.
int analysis_alias(minfo *mi, privatize_info *ctx);

// The field block and type code of a field or static access (null field block: unresolved).
FieldBlock *priv_field_block(const bbattr *block, const cattr *c);
uint32_t priv_type_code(unsigned opcode);
inline uint64_t priv_bit(int32_t f) { return uint64_t(1) << (63 - f); }

// The stack effects the privatisation walks share, for the opcodes without an effect of their own
// in a walk: false for an opcode the walks do not handle (the walk reports it and resets the
// stack). `kill` is set for local stores, monitors and OPC_STLD.
bool priv_common_effect(PrivatizeStackT &st, const bbattr *bb, uint32_t index, int *kill);
// The Init and Final walks' stack effects for every opcode but field and static accesses and
// invocations (no item is known non-null there, shuffles stay shuffles): false for an opcode the
// walks do not handle.
bool priv_walk_effect(PrivatizeStackT &st, const bbattr *bb, uint32_t index);

// A field or static access as the Init and Final walks see it, after its stack effect.
struct PrivAccess {
  bool store;
  bool is_static;
  bool unsafe;    // unresolved, an unproven base, or a static of a class not yet initialised
  bool barrier;   // every field is invalidated: a store nobody can name, a volatile access, a
                  // static of a class not yet initialised
  int32_t field;  // the field number, -1 none (not a candidate, volatile, unresolved)
  bool has_item;  // an instance access through a base item (the item is in `item`)
  PrivatizeStackItemT item;
};
PrivAccess priv_access(minfo *mi, privatize_info *ctx, PrivatizeStackT &st, bbattr *bb, uint32_t index);

// The pass's walks over one cycle.
uint32_t Privatize_Init_Dataflow_B(minfo *mi, privatize_info *ctx);
uint32_t Privatize_Iterate_Dataflow_B(minfo *mi, privatize_info *ctx);
void Privatize_Dump_all_B(minfo *mi, privatize_info *ctx);

// Decisions and commands.
uint64_t Privatize_Final_Dataflow_B(minfo *mi, privatize_info *ctx);
int32_t AddPrivatizeData(minfo *mi, privatize_info *ctx, int32_t f, int is_store, uint32_t block,
                         int32_t position, const PrivatizeStackItemT *item, int32_t *pending,
                         const PrivatizeBlockSets *tail);
int32_t ADD_PRIV_COMMAND(minfo *mi, privatize_info *ctx, uint16_t kind, int32_t f, uint32_t block,
                         int32_t position, const PrivatizeStackItemT *item, int32_t local);
int32_t GetLVAL(minfo *mi, privatize_info *ctx, int32_t f);
int32_t AllocLVAL(minfo *mi, privatize_info *ctx, int32_t f);

// Execution and renumbering. ExecutePRIV_COMMAND answers 1 when a reference field's read became a
// local load right before another field read (a chain the next cycle may privatise), else 0;
// memory it cannot take unwinds the attempt before the block is changed.
void SortPRIV_COMMAND(privatize_info *ctx);
int64_t ExecutePRIV_COMMAND(minfo *mi, privatize_info *ctx, uint32_t block);
void ShiftLvar(minfo *mi, privatize_info *ctx);
// Makes the stack's item storage hold `capacity` items (its items are kept).
void priv_stack_reserve(minfo *mi, privatize_info *ctx, int32_t capacity);
