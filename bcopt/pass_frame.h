// The frame common to the bytecode-level dataflow passes (class flow, dataflow privatisation, type
// flow, null check, array check, and the dead-store pass): their environment switches, the bits of
// dfinfo.flags they share, the work bounds of their entries, the bracket around an analysis, and
// the routines several of them call (Get_INVOKE_NULLCHECK, ResolveACMP1, drop_untaken_edge).
//
// A pass entry dataflow_<pass>(minfo, dfinfo) runs in this order:
//   1. bc_env_disabled(&its switch): true turns the pass off for the process; return 0.
//   2. its enable bits in dfinfo.flags and its preconditions; then its work bound (the bc_bound_*
//      helper below, compared with BC_WORK_LIMIT); every skip returns 0.
//   3. bc_pass_begin before the analysis allocates: sets DF_IN_PROGRESS and resets the scratch
//      arena (arena.top = arena.size), whose memory dataflow_arena_alloc (include/dataflow.h)
//      hands out from the top down; bc_pass_end when the analysis is over.
//   4. the result: 0 when done, skipped or quietly given up; 1 when an allocation the pass checks
//      returned nothing. Allocations whose failure the pass does not check use the unwinding form
//      (the attempt leaves through its recovery point and retries one level lower).
// The bytecode-optimisation driver (frontend/bc_opt_driver.cpp) ignores the results, so a pass
// must leave the method correct wherever it stops: a mark is only set where it is proven, and a
// rewrite changes one whole code attribute at a time.
//
// How findings leave a pass: TestedMarks on code attributes (include/bbattr.h), code attributes
// rewritten in place into the forms of include/cattr_forms.h, successor lists and predecessor
// counts updated, and dfinfo.flags BCDF_GRAPH_CHANGED / BCDF_NOPS_LEFT set for the driver, which
// rebuilds the depth-first order or squeezes the no-operations out. A pass never deletes a block.
#pragma once

#include <atomic>
#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;
struct ClassBlock;

// ---------------------------------------------------------------------------------------------
// Environment switches, read once per process. The word is -1 until the first entry reads the
// variable: absent it becomes 0, present the text read as a signed decimal number (leading white
// space and a sign allowed, reading stops at the first other character, no digits gives 0,
// values beyond 32 bits are clamped). Non-zero turns the pass off. Two compiling threads may read
// a word first at once; both store the same value, so the word is atomic with relaxed order.
struct BcEnvSwitch {
  const char *name;
  std::atomic<int32_t> word;
};

extern BcEnvSwitch bc_env_classflow;   // DISABLE_CLASSFLOW
extern BcEnvSwitch bc_env_privatize;   // DISABLE_PRIVATIZE
extern BcEnvSwitch bc_env_typeflow;    // DISABLE_TYPEFLOW
extern BcEnvSwitch bc_env_nullcheck;   // DISABLE_NULLCHECK
extern BcEnvSwitch bc_env_arraycheck;  // DISABLE_ARRAYCHECK
extern BcEnvSwitch bc_env_deadstore;   // DISABLE_DEADSTORE

// The switch's value, reading the environment on the first call (and on any call that still
// finds -1, which can only be the value read again).
int32_t bc_env_value(BcEnvSwitch *s);
inline bool bc_env_disabled(BcEnvSwitch *s) { return bc_env_value(s) != 0; }
// The number a switch's text stands for (null: absent, 0).
int32_t bc_env_parse(const char *text);

// ---------------------------------------------------------------------------------------------
// Bits of dfinfo.flags that the bytecode-level passes share. The quadruple-level passes give some
// of these numbers other meanings (include/minfo.h); the two sets of passes never run together.
enum : uint32_t {
  BCDF_NULLCHECK_ON = 0x1,      // null check enabled (driver)
  BCDF_ARRAYCHECK_WORK = 0x2,   // the array check has work (driver; the null check's first step)
  BCDF_ENABLED = 0x4,           // set by the driver with the enable bits
  BCDF_SETS_VALID = 0x8,        // the index-local and array-reference-local sets are valid
  BCDF_GRAPH_CHANGED = 0x20,    // an edge was removed: the driver rebuilds the depth-first order
  BCDF_TYPEFLOW_ON = 0x40,      // type flow enabled (driver)
  BCDF_NOPS_LEFT = 0x80,        // no-operation code attributes to squeeze out (remove_nop)
  BCDF_PRIVATIZE_ON = 0x200,    // dataflow privatisation enabled (driver; the null check)
  BCDF_IN_PROGRESS = 0x4000,    // a pass's analysis runs
};

// ---------------------------------------------------------------------------------------------
// Work bounds: bytes of a pass's tables, computed in 64 bits; above BC_WORK_LIMIT the pass skips
// (or, for the null check, fails with 1).
constexpr uint64_t BC_WORK_LIMIT = 0x80000;
inline uint64_t bc_bound_classflow(uint64_t nlocals, uint64_t n_bb) {
  return ((2 * nlocals) / 3) * n_bb * 16;
}
inline uint64_t bc_bound_privatize(uint64_t n_bb) { return n_bb * 232; }
inline uint64_t bc_bound_typeflow(uint64_t nlocals, uint64_t n_bb) {
  return n_bb == 0 ? 0 : 44 * nlocals * (n_bb - 1);
}
inline uint64_t bc_bound_nullcheck(uint64_t n_bb) { return n_bb * 40; }

// The bracket around a pass's analysis.
void bc_pass_begin(dfinfo *df);
void bc_pass_end(dfinfo *df);

// A pass that removed an edge or otherwise changed the block graph: BCDF_GRAPH_CHANGED, and the
// analyses cached in dfinfo are dropped.
void bc_graph_changed(dfinfo *df);

// ---------------------------------------------------------------------------------------------
// The block walks of the passes' abstract stacks (in the depth-first order).

// Whether a walk visits the block: it has code attributes and is not a pad block.
bool bc_walked(const bbattr *b);
// Whether the block walked just before `b` (id `prev`) hands its stack on to it: b has exactly one
// predecessor, and the previous block names b as its successor 0, or with two or more successors
// as its successor 1. Otherwise the walk starts b with an empty stack.
bool bc_carries_stack(const minfo *mi, uint64_t prev, const bbattr *b);

// Whether the class's initialiser has run (its initialised bit, read from the current execution
// environment's class-state table when the class has a context index).
bool bc_class_initialised(ClassBlock *cb);
// The class an OPC_NEW in block b allocates: the constant-pool entry its sub-operation names in
// the class of the block's method, or the class its target word holds when the index is 0. Null
// when the entry is not a resolved class.
ClassBlock *bc_allocated_class(const bbattr *b, const cattr *c);

// ---------------------------------------------------------------------------------------------
// Shared routines. A slot is an entry of a block's code-attribute table.

// 1 when the invocation's kind nibble (3 to 11) says that its receiver must be non-null, so that
// reaching the call proves the receiver non-null afterwards; 0 for the other kinds (0-2, 12-15).
int Get_INVOKE_NULLCHECK(cattr **slot);

// Folds the compare with null (OPC_ACMP1) that ends `block` and whose outcome is known: `taken` 1
// when the branch is always taken. The compared reference was pushed by the code attribute at
// `load_index` of block `load_block`. 1 when the branch (and, in the same block, its load) was
// rewritten and the dropped edge removed; 0 when nothing changed.
int ResolveACMP1(minfo *mi, bbattr *block, cattr **slot, uint32_t load_block, int64_t load_index,
                 int taken);

// Removes the edge of the two-way branch ending `block` that is never followed, once the caller
// has rewritten the branch itself (a goto when `taken`, a no-op or pop when not): the kept edge
// moves to succ[0], the block loses its branch-profile marks, a block not on a rare path clears
// the rare marks of the path it keeps, and the removed successor loses the backward count.
void drop_untaken_edge(minfo *mi, bbattr *block, int32_t target, int taken);
