// Null-check elimination on quadruples: the facts of every block (a local first pass that already
// deletes checks made redundant inside straight-line code), the backward anticipation of checks,
// the choice of insertion points, the forward availability with the non-null edges of compares
// with null, and the last step that deletes, moves and adds checks, marks casts and type tests whose
// object is known non-null and folds compares with null (dataflow_Q_nullcheck).
//
// Sets. Variable v (a register number below minfo.nlocals) is bit 63 - (v % 64) of word v / 64,
// most significant end first. Up to 64 variables a set is one u64 (the _B routines), beyond that a
// vector of W = (nlocals + 63) / 64 words (the _V routines); one implementation serves both.
//
// Concurrency: every compilation has its own pass record and its own 128-block buffer (the entry
// keeps them in its frame), so several threads may run the pass at once.
#pragma once

#include <cstdint>

#include "dataflow.h"

struct minfo;
struct dfinfo;
struct cattr;

namespace qnullcheck {

// The eight sets of a block, in this order. One-word form: the sets themselves; multiword form:
// the addresses of vectors of W words.
struct NullcheckBlockSets {
  uint64_t exposed;   // checks that come before any barrier for their variable in the block
  uint64_t barrier;   // variables no check may move up across (assigned; all after a write/raise)
  uint64_t avail_in;  // known non-null at entry; the last step's running set
  uint64_t out;       // anticipated at exit, later available at exit
  uint64_t insert;    // checks to add at the end of the block
  uint64_t gen;       // known non-null at exit through the block's own code
  uint64_t def;       // assigned in the block (all after OPC_JSR or OPC_JVMPI)
  uint64_t ant_in;    // anticipated at entry
};
static_assert(sizeof(NullcheckBlockSets) == 64);

// An edge of a compare with null: along the edge from the block to `target` the variable is
// non-null (target 0: no edge).
struct NullEdgeT {
  uint16_t target;
  uint16_t var;
};
static_assert(sizeof(NullEdgeT) == 4);

// The pass record of one run.
struct ginfo {
  dfinfo *df;                  // whose scratch arena every allocation of the pass uses
  NullcheckBlockSets *blocks;  // indexed by block id
  uint32_t nvars;              // minfo.nlocals at pass start
  NullEdgeT *edges;            // null until the first edge is recorded
  uint64_t inserted;           // union of the insertion sets (multiword: address of a vector)
  uint32_t count;              // visit-list entries
  uint32_t *list;              // visit list (CreateDFSforDFQuadruple)
};

constexpr uint32_t kLocalBlocks = 128;  // blocks the per-compilation buffer serves

}  // namespace qnullcheck

// The first pass: 1 when the fixed points must be computed. Sets MI_NULLCHECK_RAN when the method
// has no register null check and no compare with null to use.
uint32_t Nullcheck_Init_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
uint32_t Nullcheck_Init_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// The fixed points and the insertion sets.
void Nullcheck_Iter_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Iter_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// The last step: rewrites the quadruples from the sets.
void Nullcheck_Final_Dataflow_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Final_Dataflow_V(minfo *mi, qnullcheck::ginfo *g);
// Allocates the zeroed edge table into g: 1, or 0 when memory is exhausted.
uint32_t AllocACMP1_EDGE(minfo *mi, qnullcheck::ginfo *g);
// Whether q is an OPC_AINVOKE of a method that never returns null: "append", "toString",
// "substring" or "valueOf" (but not valueOf(Object), whose toString() may give null) of a final
// class whose name begins "java/lang/String".
bool nullcheck_string_result(minfo *mi, const cattr *q);

// The pass: 0 done, skipped or quietly given up; 1 when the block order could not be rebuilt after
// a folded branch. Off switch: NQNULLCHECK.
int dataflow_Q_nullcheck(minfo *mi, dfinfo *df);

// Debugging aids that no stage calls.
void Nullcheck_Dump_all_B(minfo *mi, qnullcheck::ginfo *g);
void Nullcheck_Dump_all_V(minfo *mi, qnullcheck::ginfo *g);
