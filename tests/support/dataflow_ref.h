// Reference solvers for the dataflow framework and the dominator builders, written from the
// equations the framework must satisfy, solved by a plain fixed point over sets of items
// (std::vector<bool>, item i at index i), independent of the framework's sweeps, visits and bit
// layouts. Also conversions between those sets and the framework's two bit layouts, and the
// dataflow control record a test needs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct minfo;
struct dfinfo;

using RefSet = std::vector<bool>;

// The set flows of the standard visits.
enum class RefFlow {
  BwdUnion,              // Bwd_Visit_DataFlow_*
  BwdUnionException,     // Bwd_Visit_DataFlow_Exception_*
  BwdUnionJsr,           // JSR_Bwd_Visit_DataFlow_*
  BwdUnionJsrException,  // JSR_Bwd_Visit_DataFlow_Exception_*
  BwdIntersect,          // Dom_Visit_DataFlow_*
  FwdIntersect,          // Fwd_Visit_DataFlow_*
};

// A problem as the Init step leaves it: per block id, gen, kill and the starting in- and out-sets,
// and the set dfinfo.jsruse holds. Every set has `width` items.
struct RefProblem {
  int width = 0;
  std::vector<RefSet> gen, kill, in0, out0;
  RefSet jsr_set;
};

struct RefResult {
  std::vector<RefSet> in, out;
};

// The blocks the iterators visit: depth-first entries 1 .. n_dfs-2 and every jsr block list.
std::vector<bool> ref_visited(const minfo *mi);

// The fixed point of `flow` over the visited blocks. Blocks that are not visited keep in0 and
// out0 (a forward flow still gives them the in-set their visited predecessors pass on); a visited
// block without successors keeps out0 in the backward flows. Backward unions start the visited
// in-sets empty (the least solution), the intersections from in0 (the tests give them all items).
RefResult ref_solve(const minfo *mi, const RefProblem &p, RefFlow flow);

// Dominator and post-dominator rows over the blocks of `order`: row[b][a] says that a dominates
// (post-dominates) b. Rows of blocks no visited block reaches (dominators) or that are not in the
// order (post-dominators) hold every block; the exit pad has no successors.
std::vector<RefSet> ref_dominators(const minfo *mi, const std::vector<uint32_t> &order);
std::vector<RefSet> ref_post_dominators(const minfo *mi, const std::vector<uint32_t> &order);

// Most-significant-first words (framework sets) and least-significant-first rows.
uint64_t ref_to_word(const RefSet &s);
RefSet ref_from_word(uint64_t w, int width);
void ref_to_vector(const RefSet &s, uint64_t *v);  // (width + 63) / 64 words, tail bits left alone
RefSet ref_from_vector(const uint64_t *v, int width);
RefSet ref_from_row(const uint64_t *row, int n);

RefSet ref_random_set(int width, uint64_t &seed, int percent);  // each item with that chance
RefSet ref_all(int width);
std::string ref_text(const RefSet &s);  // "{1,5,7}"

// A pseudo-random step (xorshift); the tests and the generators share it.
uint64_t ref_rand(uint64_t &seed);
struct RefRng {
  uint64_t seed;
  uint64_t next() { return ref_rand(seed); }
  int below(int n) { return n <= 0 ? 0 : int(next() % uint64_t(n)); }  // 0 .. n-1
  bool percent(int p) { return below(100) < p; }
};

// A zeroed dataflow control record made the way the pipeline makes it: the dataflow pool
// minfo.wmem_df (created when missing) and a scratch arena of `arena_size` bytes from it.
dfinfo *ref_new_dfinfo(minfo *mi, uint32_t arena_size);
// The record a quadruple pass gets in the tests: the opcode tables filled as start-up fills them,
// then ref_new_dfinfo with a 64 KiB arena.
dfinfo *ref_new_pass_dfinfo(minfo *mi);
