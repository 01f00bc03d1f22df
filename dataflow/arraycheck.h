// Array bounds-check elimination on quadruples (dataflow_Q_arraycheck): partial redundancy
// elimination over (index, array) pairs with offset ranges.
//
// In quadruple form the bounds check of an array access is OPC_ARRAYLENGTH (the length into a
// register) followed by OPC_SIZECHECK (index, length) or OPC_SIZECHECK_RANGE (index + low and
// index + high offset, the offsets in the two low bytes of cattr.target). The pass
//   - tabulates everything that matters to the checks (ARRAYINFO, arraycheck_table.cpp), numbering
//     the locals used as indexes and as arrays under a pair capacity;
//   - summarises each block backwards, merging the checks of one pair in a block and raising
//     constant checks, and places the checks every path will perform at their earliest points
//     (anticipation OPT, earliest availability, reduction and placement; arraycheck_place.cpp);
//   - summarises each block forwards, computes availability and removes or narrows what earlier
//     checks, constant lengths, remainders and length compares prove, then inserts the placed
//     checks (arraycheck_avail.cpp).
// Sets are one u64 over array ids (id a is bit 0x8000000000000000 >> a), ranges signed bytes.
// All memory of a run comes from dfinfo's scratch arena, the worklists from minfo.wmem_pass.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct cattr;

// Kinds of a table entry (low four bits of the kind word) and the kind word's flags.
enum : uint16_t {
  AK_CHECK = 0,      // a size check (also derived checks and insertion entries)
  AK_DEF = 1,        // a quadruple that writes a register
  AK_JSR = 2,        // OPC_JSR
  AK_INC = 3,        // r = r + c, r = r - c (first byte: the signed amount)
  AK_BARRIER = 4,    // a quadruple with a side effect or one that may raise
  AK_MID = 5,        // m = t / 2 after t = a + b (bytes: a, b); acts as a definition of m
  AK_DROPPED = 6,    // dropped by a later stage
  AK_VALID = 7,      // known-valid index: a new array of constant length, a remainder by a length
  AK_LENCMP = 8,     // OPC_ICMP2 of a value with an array length (first byte: successor position)
  AK_KIND_MASK = 0xf,
  AK_INSERT = 0x2000,  // insertion entry: a check to be inserted
  AK_CONST = 0x8000,   // the register field holds a constant index
};

// Entry flags of our own (not part of the kind word).
enum : uint8_t {
  AF_DERIVED = 0x1,  // the second entry of a check, for the base register of its index's
                     // definition: it states a fact but never rewrites the quadruple
};

struct ARRAYINFO {
  uint16_t dfs_pos;  // position of the entry's block in the block order
  uint16_t block;    // block id
  uint16_t kind;     // AK_* kind and flags
  uint16_t reg;      // index register, constant index or defined register
  uint16_t array;    // array register
  int8_t lo;         // low offset; increment amount; first addend; successor position
  int8_t hi;         // high offset; second addend
  int32_t index;     // quadruple index in the block; -1: before the first quadruple
  cattr **slot;      // the quadruple's slot in the block's table (null for insertion entries)
  uint8_t aflags;    // AF_*
};

inline unsigned ak_kind(const ARRAYINFO &e) { return e.kind & AK_KIND_MASK; }

// The eight sets of one index id in one block.
enum { S_GEN_FWD, S_KILL_FWD, S_IN, S_OUT, S_GEN_BWD, S_KILL_BWD, S_OPT_IN, S_OPT_OUT, S_COUNT };
struct IndexSets {
  uint64_t s[S_COUNT];
};

// The per-pair range arrays of a block: low and high byte of the sets that carry ranges.
enum {
  R_GEN_FWD, R_GEN_BWD, R_IN, R_OUT, R_OPT_IN, R_OPT_OUT, R_COUNT  // each has a low and a high array
};

// The constant facts of one array id in one block: the largest constant index known (or needed),
// -1 none; the two kill words are flags.
enum { C_GEN_FWD, C_GEN_BWD, C_IN, C_OUT, C_KILL_FWD, C_KILL_BWD, C_OPT_IN, C_OPT_OUT, C_COUNT };
struct ArrayConsts {
  int32_t c[C_COUNT];
};

// On the edge from a block to `succ`, index id `index` is a valid index of array id `array`.
struct EdgeFact {
  uint32_t succ;
  uint16_t index;
  uint16_t array;
};

struct ArraycheckBlock {
  IndexSets *sets;          // one per index id; null for pad blocks
  int8_t *range[2 * R_COUNT];  // low, high per R_*: one byte per pair (index id * arrays + array id)
  int8_t *shift;            // net increment per index id
  EdgeFact *edge;
  ArrayConsts *consts;      // one per array id
};

struct BB_INFO {
  uint32_t *pred;
  uint32_t *succ;
  int16_t n_pred;
  int16_t n_succ;
};

// Local-to-id maps (-1 none) over minfo.nlocals registers, and the inverses.
struct GlobalInfo {
  int16_t *index_map;
  int16_t *array_map;
  int16_t *index_inv;
  int16_t *array_inv;
};

struct ArraycheckInfo {
  ArraycheckBlock *blocks;  // by block id
  ARRAYINFO *table;
  uint32_t n_entries;
  uint32_t capacity;
  GlobalInfo g;
  int16_t n_index;
  int16_t n_array;
  uint32_t n_reg_checks;    // size checks with a register index (counted before compaction)
  uint32_t n_const_checks;  // size checks with a constant index
  uint64_t *range_index;    // range-tracked index ids, least significant bit first
  uint32_t n_order;
  uint32_t *order;          // the block order
  dfinfo *df;
  BB_INFO *bbinfo;          // by block id
  uint32_t no_reg_candidates;
  uint32_t no_const_candidates;
  uint32_t first_summary;
  int32_t length_temp;
  // Our own: set when a check was removed or narrowed after placement added insertion entries
  // (then the insertion entries must be inserted).
  uint32_t changed_after_placement;
  uint32_t placed;          // placement added insertion entries
};

// The pass: 0 (also when it declines or gives up), 1 only when a planned check could not be
// inserted (the stage is then abandoned with reason 21).
int dataflow_Q_arraycheck(minfo *mi, dfinfo *df);

// Table and records (arraycheck_table.cpp).
int Arraycheck_Create_Table_Dataflow(minfo *mi, ArraycheckInfo *info);  // 1: entries remain
int AllocGlobalInfo(minfo *mi, ArraycheckInfo *info);                   // 1, 0: no memory
int Arraycheck_Alloc_Dataflow_B(minfo *mi, ArraycheckInfo *info);       // 1, 0: over budget
void Arraycheck_Create_BB_INFO(minfo *mi, ArraycheckInfo *info);
// The pair capacity for n blocks in the block order (0: nothing can be tracked).
uint32_t arraycheck_pair_capacity(uint32_t n);
// Per-block records' bytes for ni index ids, na array ids over nb ordered blocks of n_bb blocks.
uint64_t arraycheck_budget(uint32_t n_bb, uint32_t nb, uint32_t ni, uint32_t na);
constexpr uint64_t kArraycheckBudget = 524288;

// Placement (arraycheck_place.cpp).
int Arraycheck_Bwd_Init_Dataflow_B(minfo *mi, ArraycheckInfo *info);  // 1
void Arraycheck_Iter_OPT_Dataflow_B(minfo *mi, ArraycheckInfo *info);
int Arraycheck_Bwd_Final_Dataflow_B(minfo *mi, ArraycheckInfo *info);  // 1: changed something

// Availability, removal and insertion (arraycheck_avail.cpp).
int Arraycheck_Fwd_Init_Dataflow_B(minfo *mi, ArraycheckInfo *info);  // 1
void initialize_fwd_info(minfo *mi, ArraycheckInfo *info);
void Arraycheck_Iter_REACH_Dataflow_B(minfo *mi, ArraycheckInfo *info);
int Arraycheck_Fwd_Final_Dataflow_B(minfo *mi, ArraycheckInfo *info);  // 1: removed a check
int Insert_SIZECHECKs(minfo *mi, ArraycheckInfo *info);                // 1, 0: no slot

// ---------------------------------------------------------------------------------------------
// Helpers shared by the three files (arraycheck_table.cpp).

// The worklist of an iteration: one bit per block id, all set; a 128-byte buffer up to 1,024
// blocks, else minfo.wmem_pass.
struct ArraycheckWorklist {
  uint64_t buffer[16];
  uint64_t *bits = nullptr;
  uint32_t words = 0;
  bool make(minfo *mi);  // false when the pool gives nothing
  void fill();           // every bit set again
  bool take(uint32_t b) {
    const bool set = (bits[b >> 6] >> (b & 63)) & 1;
    bits[b >> 6] &= ~(1ull << (b & 63));
    return set;
  }
  void put(uint32_t b) { bits[b >> 6] |= 1ull << (b & 63); }
};

// Scratch memory of a run (n rounded up to 8): dfinfo's arena, null when the pool gives nothing.
void *arraycheck_alloc(minfo *mi, dfinfo *df, uint64_t n);
// Appends an entry (the table doubles when full); false when it cannot grow.
bool arraycheck_append(minfo *mi, ArraycheckInfo *info, const ARRAYINFO &e);
// Inserts an entry at table position `at`; false when the table cannot grow.
bool arraycheck_insert_at(minfo *mi, ArraycheckInfo *info, uint32_t at, const ARRAYINFO &e);

inline uint64_t ac_bit(int a) { return 0x8000000000000000ull >> a; }
inline uint64_t ac_all(const ArraycheckInfo *info) {
  return info->n_array >= 64 ? ~0ull : ~(~0ull >> info->n_array);
}
inline bool ac_tracked(const ArraycheckInfo *info, int i) {
  return (info->range_index[i >> 6] >> (i & 63)) & 1;
}
inline void ac_track(ArraycheckInfo *info, int i) { info->range_index[i >> 6] |= 1ull << (i & 63); }
inline int ac_pair(const ArraycheckInfo *info, int i, int a) { return i * info->n_array + a; }
// The index id / array id of a register (-1 none).
inline int ac_index_id(const ArraycheckInfo *info, uint32_t reg, uint32_t nlocals) {
  return reg < nlocals ? info->g.index_map[reg] : -1;
}
inline int ac_array_id(const ArraycheckInfo *info, uint32_t reg, uint32_t nlocals) {
  return reg < nlocals ? info->g.array_map[reg] : -1;
}
// Limits a shifted range end to a signed byte.
inline int ac_clamp(int v) { return v < -128 ? -128 : v > 127 ? 127 : v; }

// The range of pair p in range set r (R_*) of a block.
inline int8_t &ac_lo(ArraycheckBlock &B, int r, int p) { return B.range[2 * r][p]; }
inline int8_t &ac_hi(ArraycheckBlock &B, int r, int p) { return B.range[2 * r + 1][p]; }

// Shifts the ranges of index id i's pairs in set s (range set r) by d: each end is limited to a
// signed byte, and a pair whose shifted range lies wholly outside leaves the set. True when some
// shifted range is not [0, 0].
bool ac_shift_pairs(ArraycheckInfo *info, ArraycheckBlock &B, int s, int r, int i, int d);
// Adds pair (i, a) with [lo, hi] to set s (ranges r) of a block: true, or false when it is there.
inline bool ac_add_new_pair(ArraycheckInfo *info, ArraycheckBlock &B, int s, int r, int i, int a, int lo, int hi) {
  uint64_t &set = B.sets[i].s[s];
  if (set & ac_bit(a)) return false;
  set |= ac_bit(a);
  const int p = ac_pair(info, i, a);
  ac_lo(B, r, p) = int8_t(lo);
  ac_hi(B, r, p) = int8_t(hi);
  return true;
}
// The quadruple of a check entry, null when it has none or it is removed.
cattr *ac_live_quad(const ARRAYINFO &e);
// Rewrites a check quadruple to test register reg over [lo, hi] (OPC_SIZECHECK for [0, 0]).
void ac_rewrite_check(cattr *q, uint16_t reg, int lo, int hi);

// Set operations of the iterations (arraycheck_place.cpp). A definition of reg kills its index
// id's pairs and its array id's facts in the gen/kill sets gs/ks and constants gc/kc (ks and kc
// below 0: a state without kill sets); a subroutine call or barrier kills everything.
void ac_kill_reg(ArraycheckInfo *info, ArraycheckBlock &B, uint32_t reg, uint32_t nl, int gs, int ks, int gc, int kc);
void ac_kill_all(ArraycheckInfo *info, ArraycheckBlock &B, int gs, int ks, int gc, int kc);
// Set ds (ranges dr) of index id i := the intersection over the blocks of `list` of their set ss
// (ranges sr), ranges intersected; an empty list gives the empty set.
void ac_meet(ArraycheckInfo *info, ArraycheckBlock &D, int ds, int dr, int i, const uint32_t *list, int n,
             int ss, int sr);
// Set ds (ranges dr) of index id i := the arrays of `set` whose meet [lo[a], hi[a]] is not empty,
// with those ranges.
void ac_store_meet(ArraycheckInfo *info, ArraycheckBlock &D, int ds, int dr, int i, uint64_t set, const int *lo,
                   const int *hi);
// Set rs (ranges rr) := (set ss minus kill ks, ranges shifted by d) plus gen gs (ranges gr); a
// pair in both gets the hull of the shifted and the generated range.
void ac_transfer(ArraycheckInfo *info, ArraycheckBlock &B, int i, int rs, int rr, int ss, int sr, int gs, int gr,
                 int ks, int d);
// Starting values of a forward problem: In empty (constants -1) everywhere; Out of the blocks
// between the pads every pair with [-128, 127] when index_top (else empty), constants 0x7fffffff
// when const_top (else -1).
void ac_forward_start(minfo *mi, ArraycheckInfo *info, bool index_top, bool const_top);
// Forward sweeps over the block order (positions 1 .. count-2) until nothing changes: In of each
// block from its predecessors (the index part through meet_in, the constants as the smallest Out),
// Out := (In minus Kill_fwd, shifted by minus the shift byte) plus the gen sets gs (ranges gr) and
// constants gc. The earliest availability and the availability share them.
void ac_forward_sweeps(minfo *mi, ArraycheckInfo *info, ArraycheckWorklist &w, bool index_part, bool const_part,
                       int gs, int gr, int gc, void (*meet_in)(minfo *, ArraycheckInfo *, uint32_t, int));
