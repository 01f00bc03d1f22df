// Block execution estimates for the commoning cost model: the expected executions of every block
// per entry into the method, from the linear flow equations of the block graph with fixed branch
// probabilities (profile hints on two-way branches), solved by banded Gaussian elimination and
// cached in dfinfo.PossibilityBB until the block graph changes.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;

// n_bb floats indexed by block id (1.0 for the entry pad), from minfo.wmem_pass; the cached array
// when there is one. Null when the method has a loop without exits, more than 510 blocks, or the
// elimination meets a zero pivot (the last one included); nothing is cached then. When the
// equations are set up and edge_count is not null, *edge_count receives the successor edges walked
// (block 0's and those of every block that is not a pad; the exit pad has none).
float *CreatePossibilityBBbyEquation(minfo *mi, dfinfo *df, uint32_t *edge_count);

// Solves A x = b in place (x replaces b; A is overwritten): A is n x n row-major single precision,
// colmax[r] the last column row r may use beyond the diagonal, rowmax[c] the last row column c may
// use. No pivot search. 1 on success, 0 on a zero pivot. Requires n >= 2.
uint32_t GaussElim(float *A, float *b, uint32_t n, const uint16_t *colmax, const uint16_t *rowmax);
