// Random block graphs for the dataflow tests, made through the block-graph text builder
// (block_graph.h): loops, diamonds and switches in the method body, exception handlers with their
// catch frames, jsr subroutines with their block lists and call blocks, blocks that pass nothing
// on, blocks without successors and negated successor ids. The depth-first order is computed the
// way the front end lays it out: the entry pad, the reverse post-order of the body from block 1,
// that of each handler not reached yet, then the exit pad; subroutine bodies are not in it.
#pragma once

#include <cstdint>
#include <string>

struct minfo;

struct RandomGraphOptions {
  int body_blocks = 12;     // blocks of the method body (1 .. body_blocks)
  int subroutines = 0;      // jsr subroutines after the body, 1 .. 4 blocks each
  int handlers = 0;         // exception handlers over ranges of the body
  int pass_nothing = 0;     // percent of body blocks with second flag word 0x2000 (a third of
                            // them also 0x100000, which passes anyway)
  int no_successor = 5;     // percent of body blocks ending with no successor
  int negate = 0;           // percent of body successor ids stored negated
  bool bad_region = false;  // one try-range block gets a try-region number past the table
};

struct RandomGraph {
  std::string text;  // the builder's text (depth-first order and post-edits not included)
  minfo *mi;         // built, with the depth-first order, ret targets, call-block lists and
                     // the post-edits of the options applied
};

// A graph from `seed`. The subroutines' returns hold their jsr table index in the target word; each
// jsr table entry's second list (x[1], w48) names the blocks that call it. Try-range blocks get the
// try-region change mark 0x40000 at random (some blocks outside try ranges too); every other graph
// counts the exit pad's list of predecessors in its successor count as well.
RandomGraph rg_generate(uint64_t seed, const RandomGraphOptions &opt);

// The depth-first order described above, written into mi->dfs / mi->n_dfs.
void rg_set_dfs(minfo *mi);
