// The bit-vector dataflow framework: set representations, problem descriptors, per-block records,
// the iterators and standard block visits, dominator matrices and the quadruple passes' visiting
// order.
//
// Bit numbering. Two layouts exist and never meet:
//   - most significant bit first: one-word sets, the multiword sets (BitvectorT) of the framework,
//     every *_BITVEC operation and NSETS_BASE. Item i is bit 0x8000000000000000 >> (i & 63) of
//     word i >> 6 (dataflow_bv_* helpers).
//   - least significant bit first: the rows of the dominator and post-dominator matrices
//     (DominatorBvT), Isnot_same_bitvector and jit_show_BitvectorT. Item i is bit 1 << (i & 63) of
//     word i >> 6 (dominator_bv_* helpers).
// So item 64 of a framework set is bit 63 of word 1, of a dominator row bit 0 of word 1.
//
// Driving a problem. A pass
//   1. builds a DataFlowProblemT in its own frame (width, and both callback sets for _B/_V
//      problems: the width picks one at run time) and provides nBB zeroed DataFlowBBT records;
//   2. sets DF_IN_PROGRESS in dfinfo.flags and resets the scratch arena (arena.top = arena.size),
//      which reclaims everything earlier passes took from it;
//   3. Alloc (0: too large, or the pool could not give the sets: the pass gives up);
//   4. Init (gen, kill and any starting sets), 5. Iter (normally one of the iterators below, which
//      calls Visit until a whole sweep changes nothing), 6. Final (applies the fixed point);
//   7. Free, then clears DF_IN_PROGRESS.
// Record 0 belongs to the entry pad, which no iterator visits: the visits keep the previous value
// of the set they recompute there. Only a visit result of exactly 1 counts as a change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbattr.h"

struct minfo;
struct dfinfo;

// ---------------------------------------------------------------------------------------------
// Sets.

// A multiword set: an array of (n + 63) / 64 words (none for n <= 0).
typedef uint64_t BitvectorT;

// Dominator matrix: n_bb row pointers into one block of rows, least significant bit first.
typedef BitvectorT **DominatorBvT;

// A list of definition positions ((block id << 16) | quadruple index), ascending in unsigned
// order, without duplicates; null is the empty list. Operand chains with the inline flag clear use
// the same nodes.
struct VARREF {
  uint32_t position;
  VARREF *next;
};
static_assert(sizeof(VARREF) == 16);

inline uint32_t varref_position(uint32_t block, uint32_t index) { return (block << 16) | index; }

// Words of a set of n items, 64-bit arithmetic.
inline int64_t dataflow_bv_words(int64_t n) { return n <= 0 ? 0 : (n + 63) / 64; }

// Most-significant-first items.
constexpr uint64_t DF_ITEM0 = 0x8000000000000000ull;
inline uint64_t dataflow_item_bit(uint64_t i) { return DF_ITEM0 >> (i & 63); }
inline void dataflow_bv_set(BitvectorT *v, uint64_t i) { v[i >> 6] |= dataflow_item_bit(i); }
inline void dataflow_bv_reset(BitvectorT *v, uint64_t i) { v[i >> 6] &= ~dataflow_item_bit(i); }
inline bool dataflow_bv_test(const BitvectorT *v, uint64_t i) {
  return (v[i >> 6] & dataflow_item_bit(i)) != 0;
}
// Whole-word steps over `words` words (tail bits included).
inline void dataflow_bv_copy(BitvectorT *d, const BitvectorT *s, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] = s[k];
}
inline void dataflow_bv_fill(BitvectorT *d, uint64_t value, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] = value;
}
inline void dataflow_bv_or(BitvectorT *d, const BitvectorT *s, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] |= s[k];
}
inline void dataflow_bv_and(BitvectorT *d, const BitvectorT *s, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] &= s[k];
}
inline void dataflow_bv_andnot(BitvectorT *d, const BitvectorT *s, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] &= ~s[k];
}
// d := (a AND NOT b) OR c, the transfer function of every visit.
inline void dataflow_bv_transfer(BitvectorT *d, const BitvectorT *a, const BitvectorT *b,
                                 const BitvectorT *c, int64_t words) {
  for (int64_t k = 0; k < words; k++) d[k] = (a[k] & ~b[k]) | c[k];
}

// Least-significant-first items (dominator rows).
inline uint64_t dominator_item_bit(uint64_t i) { return uint64_t(1) << (i & 63); }
inline void dominator_bv_set(BitvectorT *v, uint64_t i) { v[i >> 6] |= dominator_item_bit(i); }
inline void dominator_bv_reset(BitvectorT *v, uint64_t i) { v[i >> 6] &= ~dominator_item_bit(i); }
inline bool dominator_bv_test(const BitvectorT *v, uint64_t i) {
  return (v[i >> 6] & dominator_item_bit(i)) != 0;
}
// Words of a dominator row for n blocks: (n + 63) >> 6 in 32-bit arithmetic.
inline int32_t dominator_bv_words(uint32_t n) { return int32_t(n + 63u) >> 6; }

// Most significant first. Every operation answers 0 or 1 unless said otherwise.
uint64_t SAME_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n);  // items 0..n-1 only
uint64_t IS_ZERO_BITVEC(const BitvectorT *a, int64_t n);
uint64_t IS_ZERO_AND_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n);
uint64_t IS_ZERO_NAND_BITVEC(const BitvectorT *a, const BitvectorT *b, int64_t n);  // a ⊆ b
uint64_t IS_ZERO_MASK_AND_BITVEC(const BitvectorT *a, const BitvectorT *b, const BitvectorT *c,
                                 int64_t n);
uint64_t IS_ZERO_MASK_NAND_BITVEC(const BitvectorT *a, const BitvectorT *b, const BitvectorT *c,
                                  int64_t n);
uint64_t NSETS_BASE(uint64_t w, int64_t n);   // set bits among the n most significant of w
uint64_t NSETS_BITVEC(const BitvectorT *a, int64_t n);

// Least significant first.
uint64_t Isnot_same_bitvector(const BitvectorT *a, const BitvectorT *b, int64_t n);
// Debugging formatter: formats every word of v (n bits in all) into a local buffer; no output.
void jit_show_BitvectorT(const BitvectorT *v, int64_t n);
// The formatting of one word: its first `bits` bits (at most 64) from the least significant end
// as '1'/'0', a blank after every fourth; NUL-terminated. buf holds at least 81 bytes. Answers the
// length.
size_t jit_format_BitvectorT_word(char *buf, uint64_t word, int32_t bits);

// VARREF lists and arrays of list heads. Nodes come from the scratch arena of dfinfo while its
// top has room, then one by one from minfo.wmem_df; a pool that is exhausted leaves the
// compilation through its recovery point. Source lists are never changed.
uint64_t SAME_VARREF0(const VARREF *a, const VARREF *b);
uint64_t SAME_VARREF(VARREF *const *a, VARREF *const *b, int64_t n);
// Use-def chains of two operands: chain words by value with their inline flags (the operand
// kinds' OPND_INLINE_CHAIN bits). Different flags: 0; inline: the positions are equal; lists:
// SAME_VARREF0.
uint64_t SAME_CHAIN(uint64_t chain_a, uint64_t chain_b, uint32_t inline_a, uint32_t inline_b);
void ADD_VARREF(minfo *mi, dfinfo *df, VARREF **a, int64_t i, uint32_t block, uint32_t index);
void DUP_VARREF0(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t i);
void DUP_VARREF(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t n);
// D[i] := D[i] ∪ S[i] for i = n-1 .. 0; 1 when any position was added.
uint64_t MERGE_VARREF(minfo *mi, dfinfo *df, VARREF **d, VARREF *const *s, int64_t n);

// ---------------------------------------------------------------------------------------------
// Arenas of dfinfo.

// The scratch arena (dfinfo.arena), top down. An arena smaller than the request (or without a
// base) is replaced by (size / 4096) * 4096 + 4096 bytes from minfo.wmem_df; when only its top is
// short the request is a block of its own from the pool. Null when the pool gives nothing; the
// arena then keeps its base, size and top.
void *dataflow_arena_alloc(minfo *mi, dfinfo *df, uint32_t size);
// The chain arena (dfinfo.chain_arena): chunks of DF_ARENA_UNIT from minfo.wmem, so what it holds
// lasts the compilation; a request larger than a chunk is a block of its own. Null when the pool
// gives nothing.
void *dataflow_chain_alloc(minfo *mi, dfinfo *df, uint64_t size);

// ---------------------------------------------------------------------------------------------
// Problems.

// Per-block record, one per block id. _B: the sets themselves; _V: addresses of BitvectorT
// vectors; _R: addresses of arrays of `width` VARREF heads (no kill array); _I: addresses of
// arrays of `width` u16 values.
struct DataFlowBBT {
  uint64_t in;
  uint64_t out;
  uint64_t gen;
  uint64_t kill;
  uint32_t initialised;  // the in-set holds a value (forward problems)
};
static_assert(sizeof(DataFlowBBT) == 40);

inline BitvectorT *dataflow_vec(uint64_t w) { return reinterpret_cast<BitvectorT *>(w); }
inline VARREF **dataflow_heads(uint64_t w) { return reinterpret_cast<VARREF **>(w); }

struct DataFlowProblemT;
// Init, Iter and Final: (minfo, dfinfo, records, nBB, problem).
typedef uint64_t (*DataFlowStepF)(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *);
// The _I form passes two more arguments through unchanged.
typedef uint64_t (*DataFlowStepIF)(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *,
                                   uint64_t, uint64_t);
// Visit: (minfo, dfinfo, records, block id, problem) → 1 when the recomputed set changed.
typedef uint64_t (*DataFlowVisitF)(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *);

// The problem descriptor: ten 64-bit words. A _B/_V problem fills both callback sets; an _R
// problem the one-word set; an _I problem the one-word set through its _I members.
struct DataFlowProblemT {
  int64_t width;        // 0  items per set; allocation uses the low 32 bits, signed
  uint16_t sweeps_I;    // 8  _I form: the sweeps RDFS_Iter_DataFlow_I runs
  uint16_t h10[3];
  union {               // 16
    DataFlowStepF Init_B;
    DataFlowStepIF Init_I;
  };
  union {               // 24
    DataFlowStepF Iter_B;
    DataFlowStepIF Iter_I;
  };
  DataFlowVisitF Visit_B;  // 32
  union {               // 40
    DataFlowStepF Final_B;
    DataFlowStepIF Final_I;
  };
  DataFlowStepF Init_V;    // 48
  DataFlowStepF Iter_V;    // 56
  DataFlowVisitF Visit_V;  // 64
  DataFlowStepF Final_V;   // 72
};
static_assert(sizeof(DataFlowProblemT) == 80);
static_assert(offsetof(DataFlowProblemT, Init_B) == 16);
static_assert(offsetof(DataFlowProblemT, Init_V) == 48);
static_assert(offsetof(DataFlowProblemT, Final_V) == 72);

// Bounds of the allocation routines.
constexpr uint64_t DF_BITVEC_LIMIT = 0x80000;  // bytes of the four vectors of all blocks
constexpr uint32_t DF_VARREF_LIMIT = 786432;   // bytes of the three head arrays of all blocks

// Dispatchers: the width (signed) picks the one-word callbacks up to 64 items, else the multiword.
uint64_t Alloc_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Init_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Iter_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Final_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Free_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Alloc_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Arg_Alloc_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                              DataFlowProblemT *p);
uint64_t Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Final_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Free_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t Alloc_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                          uint16_t initial);
uint64_t Init_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                         uint64_t a, uint64_t b);
uint64_t Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                         uint64_t a, uint64_t b);
uint64_t Final_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                          uint64_t a, uint64_t b);
uint64_t Free_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                         uint64_t a, uint64_t b);

// Allocation routines (width: the low 32 bits of the problem's width). 1 when every set was
// given; 0 before anything is allocated when the bound is exceeded, and 0 when the pool fails.
// In, out, gen, kill: zeroed vectors of (width + 63) / 64 words; refused when
// words × nBB × 32 > DF_BITVEC_LIMIT.
uint64_t ALLOC_ALL_BITVECS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, int32_t width);
// In, out, gen: arrays of `width` empty heads (kill is left alone); refused unless
// IS_ALLOCATE_VERREFS(1.0, nBB, width).
uint64_t ALLOC_SOME_VARREFS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, int32_t width);
// 1 when nBB × width × 24 ≤ factor × DF_VARREF_LIMIT (truncated to u32).
uint64_t IS_ALLOCATE_VERREFS(double factor, int64_t nbb, int64_t width);
// In, out, gen, kill: arrays of `width` empty heads; no bound.
uint64_t Arg_ALLOC_ALL_VARREFS_FLOW(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb,
                                    int32_t width);

// Final callbacks that do nothing.
uint64_t Dummy_Final_DataFlow_B(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *);
uint64_t Dummy_Final_DataFlow_V(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *);
uint64_t Dummy_Final_DataFlow_R(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *);
uint64_t Dummy_Final_DataFlow_I(minfo *, dfinfo *, DataFlowBBT *, int64_t, DataFlowProblemT *,
                                uint64_t, uint64_t);

// Debugging walks over the records and their sets; they print nothing.
void Dump_DataFlow(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Dump_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Dump_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Dump_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Dump_DataFlow0_R(const VARREF *list);
void Dump_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);

// ---------------------------------------------------------------------------------------------
// Iterators (Iter callbacks; nBB is not read; they answer 0). A sweep visits the depth-first
// entries 1 .. n_dfs-2 (DFS: ascending; RDFS: descending), then every jsr table entry's block list
// in table order (DFS: first to last; RDFS: last to first). The sweeps repeat until one in which no
// visit answered 1; dfinfo.sweeps receives their number. The DFS iterators mark record 1
// initialised first.
uint64_t DFS_Iter_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t DFS_Iter_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t DFS_Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t DFS_Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                             uint64_t a, uint64_t b);
uint64_t RDFS_Iter_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t RDFS_Iter_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
uint64_t RDFS_Iter_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
// Runs exactly p->sweeps_I sweeps; the visits' results are ignored.
uint64_t RDFS_Iter_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p,
                              uint64_t a, uint64_t b);

// Visits (Visit callbacks). Successor ids are taken by their absolute value.
// Forward, intersection: out(b) := (in AND NOT kill) OR gen, pushed into each successor's in-set
// (copied into an uninitialised one, intersected otherwise) unless b passes nothing on (second
// flag word 0x2000 without 0x100000); change: out(b).
uint64_t Fwd_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Fwd_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
// Backward, union of the successors' in-sets (a block without successors keeps its out-set); a
// block ending in OPC_JSR takes dfinfo.jsruse; in(b) := (out AND NOT kill) OR gen; change: in(b).
uint64_t Bwd_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Bwd_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
// The same, plus: a handler entry inside a try range (0x4000 and 0x20000) not ending in OPC_JSR
// takes dfinfo.jsruse into out(b) when the method has subroutines; a block with 0x20000 and
// 0x40000 takes the in-sets of its try region's handlers into in(b).
uint64_t Bwd_Visit_DataFlow_Exception_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                        DataFlowProblemT *p);
uint64_t Bwd_Visit_DataFlow_Exception_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                        DataFlowProblemT *p);
// Backward, union along jsr and return edges: a block ending in OPC_JSR takes the in-set of the
// subroutine's entry; a subroutine return takes the union of the in-sets of the return points
// (first successors of the jsr table entry's call blocks, dataflow_jsr_callers); a return whose
// entry lists no call blocks, and every other block, as Bwd_Visit.
uint64_t JSR_Bwd_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                  DataFlowProblemT *p);
uint64_t JSR_Bwd_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                  DataFlowProblemT *p);
uint64_t JSR_Bwd_Visit_DataFlow_Exception_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                            DataFlowProblemT *p);
uint64_t JSR_Bwd_Visit_DataFlow_Exception_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b,
                                            DataFlowProblemT *p);
// Backward, intersection of the successors' in-sets.
uint64_t Dom_Visit_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Dom_Visit_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
// Placeholders of the list and value-array forms: nothing, 0.
uint64_t Fwd_Visit_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Fwd_Visit_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Bwd_Visit_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);
uint64_t Bwd_Visit_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t b, DataFlowProblemT *p);

// The receiver fact: item 0 (local 0) joins block 1's in-set and block 1's out-set is recomputed;
// the _R and _I forms do nothing.
void Recv_Init_DataFlow_B(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Recv_Init_DataFlow_V(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Recv_Init_DataFlow_R(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);
void Recv_Init_DataFlow_I(minfo *mi, dfinfo *df, DataFlowBBT *r, int64_t nbb, DataFlowProblemT *p);

// Second flag word: a block with DF_BB2_PASS_NOTHING and without DF_BB2_PASS_ANYWAY passes
// nothing to its successors in forward visits.
constexpr uint32_t DF_BB2_PASS_NOTHING = 0x2000;
constexpr uint32_t DF_BB2_PASS_ANYWAY = 0x100000;

// The second block list of a jsr table entry, read only by the jsr-aware visits: the blocks that
// call the subroutine, whose first successors are its return points (x[1]: address of i32 block
// ids; w48: their count).
inline const int32_t *dataflow_jsr_callers(const jsr_entry *j) {
  return reinterpret_cast<const int32_t *>(j->x[1]);
}
inline int32_t dataflow_jsr_n_callers(const jsr_entry *j) { return int32_t(j->w48); }

// ---------------------------------------------------------------------------------------------
// Visiting order and dominators.

// The visiting order of the quadruple passes (first entry the entry pad, last the exit pad):
// without subroutines minfo.dfs itself; with them a list from minfo.wmem of the depth-first order
// without its exit pad, every jsr table entry's block list, then the exit pad. Cached in
// dfinfo.dfs_cache until the quadruple driver clears the cache on a change of the block graph.
// Answers 1; 0 (count 0, list null) when the pool gives nothing.
int CreateDFSforDFQuadruple(minfo *mi, dfinfo *df, uint32_t *count, uint32_t **list);

// Square matrices, one row per block, least significant bit first, from minfo.wmem_pass: bit a
// of row b says that a dominates (post-dominates) b. Null when an allocation failed. The exit pad
// counts as having no successors.
DominatorBvT create_dominator_bv(minfo *mi, dfinfo *df);
DominatorBvT create_post_dominator_bv(minfo *mi, dfinfo *df);
