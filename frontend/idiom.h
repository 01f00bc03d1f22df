// Idiom patterns of the bytecode-level block graph: small if-then-else diamonds that compute a
// value are replaced by one code attribute the code generator implements without branches
// (logical not, maximum and minimum, absolute value, conditional moves of int and reference
// values). The same depth-first walk offers switches to the constant-table conversion and chains
// of two-way branches to the short-circuit transformation of the bytecode-level optimiser.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "frontend/blockgraph.h"

struct minfo;

// Counts of the walk: conversions made by the constant-table conversion and the locals it added.
struct ideom_statistics {
  int32_t conversions;
  uint16_t locals_added;
};

void check_and_replace_ideom_pattern(minfo *mi);
void check_and_replace_ideom_pattern_by_dfs_search(minfo *mi, bbattr *start, uint64_t *visited,
                                                   ideom_statistics *stats, dfs_frame *stack);
// The four idioms in the order not, maximum/minimum, absolute value, conditional move; 1 when one
// applied (the compile context's code count is lowered by the attributes removed).
int try_to_gen_extend_bytecode(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
int is_opc_not_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
int is_opc_maxmin_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
int is_opc_abs_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
int is_opc_xcmove_sequence(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
// 0 done, 1 not possible.
int generate_xcmovei(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
void gen_not_without_bbfusion(minfo *mi, bbattr *b1, bbattr *b2, bbattr *b3, bbattr *b4);
void set_unreachable(bbattr *b);
void bbattr_merge(minfo *mi, bbattr *b1, bbattr *b4);

// Services of the bytecode-level optimiser the walk offers blocks to.
// A switch whose cases store constants into one place becomes a constant-table load
// (bcopt/switch_opt.h): *changed is set when it converted; 0 only when work memory failed.
int switch_to_ldctable_conversion(minfo *mi, bbattr *b, uint32_t *changed, ideom_statistics *stats);
// A chain of `||` tests of int locals starting at b becomes one or-chain and one compare with
// zero (bcopt/short_circuit.cpp): 1 when merged, 0 when not (nothing changed).
int check_and_transform_short_circuit_evaluation(minfo *mi, bbattr *b);

