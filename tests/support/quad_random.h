// Random quadruple programs for the dataflow tests: a random block graph (random_graph.h) whose
// blocks get random quadruples over int, long, float and double variables (arithmetic, moves,
// conversions, self-updates, squares, invocations with operand lists, quadruples that may raise,
// removed quadruples), with the terminators kept and given sources.
#pragma once

#include <cstdint>

#include "support/random_graph.h"

struct cattr;

struct RandomProgramOptions {
  RandomGraphOptions graph;
  int width = 16;       // variables the quadruples name (0 .. width-1)
  int unused = 0;       // further variables no quadruple names (minfo.nlocals = width + unused)
  int max_quads = 4;    // quadruples per block before its terminator (0 .. max_quads)
  int removed = 10;     // percent of quadruples marked removed
  int raising = 20;     // percent that may raise (an exception kind below 15, or a check)
  int calls = 10;       // percent that are invocations
  int empty = 10;       // percent of blocks left without any quadruple (their terminator too,
                        // when it is a fall-through or has no successor)
  int pads = 30;        // percent of the blocks without quadruples marked as pads (0x2000)
  bool all_try_change = false;  // every try-range block also gets 0x40000
};

// The program from `seed`; the same seed and options give the same program. Handler entries carry
// 0x10000 (kept by the depth-first order); minfo.n_code and minfo.nlocals are set.
RandomGraph rq_generate(uint64_t seed, const RandomProgramOptions &opt);

// Whether a quadruple ends its block (a branch, switch, throw, jsr, return or ret).
bool rq_is_terminator(const cattr *c);
