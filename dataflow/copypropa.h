// Forward copy and constant propagation over the quadruples of one method (dataflow_Q_copypropa),
// and backward copy propagation (dataflow_Q_bwd_copypropa).
//
// Forward. A local walk goes through the blocks in the passes' visiting order with a value table
// that says what each variable holds at the current point: a copy of another variable, an integer
// constant, or a constant held in a constant word. The table is carried into a successor that has
// no other predecessor, so straight chains of blocks behave like one block. The walk rewrites
// uses as it goes (a use of a copy names its source, a use of a constant becomes an immediate or a
// constant-word operand where the instruction takes one), folds expressions whose sources became
// known (dataflow/const_fold.h), deletes self-copies and moves overwritten before any use. The
// facts still true at the end of a block become numbered items; an available-items problem
// (intersection over predecessors; one 64-bit word per set up to 64 items, multiword vectors
// beyond) says which hold at every block's entry, and a final walk rewrites again with the table
// seeded from them.
//
// Variables are the method's registers, minfo.nlocals of them, plus a few pseudo-variables that
// stand for the lengths of arrays created with a constant length (while dfinfo.flags has
// DF_ARRAY_LENGTHS).
//
// Off switches: the option NQCOPYPROPA (forward and backward), NQCOPYPROPA_FROM_BB/_TO_BB and
// NQCOPYFINAL_FROM_BB/_TO_BB (blocks excluded from the local and the final walk), and the
// environment switches DISABLE_CALC_CONST, DISABLE_PROPAGATE_BETWEEN_BB, DISABLE_COPYPROPA_FINAL
// (dataflow/const_fold.h).
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;

// Value kinds of the table and the items (the folding descriptors' numbering).
enum : int32_t { CV_NONE = 0, CV_COPY = 1, CV_INT = 2, CV_CONST5 = 3, CV_CONST6 = 4 };

// One entry of the value table, indexed by variable.
struct CopyValueT {
  int32_t kind;    // CV_*
  uint64_t value;  // source variable, the constant, or the constant word
  uint16_t block;  // block of the definition (final walk: the block being walked)
  uint16_t index;  // index of the defining quadruple (final walk, seeded: the item number)
  uint16_t type;   // type nibble of the value as operand kinds code it (0x10 int, ...)
  uint16_t dtype;  // type nibble of the destination, shifted down (1 int, 2 reference, ...)
  uint16_t seeded; // final walk: the entry came from an item, not from a quadruple of the walk
};

// One item: a fact true at the end of the block whose walk produced it.
struct CopyItemT {
  int16_t kind;
  uint16_t var;
  uint64_t value;
  uint16_t block;
  uint16_t index;
  uint16_t type;
  uint16_t dtype;
};

// The item sets of one block: the words themselves (one-word form) or pointers to vectors of
// ceil(nitems / 64) words (multiword form). Item i is bit 0x8000000000000000 >> (i & 63) of word
// i / 64.
struct CopyBlockSetsT {
  uint64_t gen;
  uint64_t kill;
  uint64_t in;
  uint64_t out;
};

// A node of a dependents list: a node for d on the list of s says that d's entry may be a copy of s.
struct CopyDestNode {
  int64_t var;
  CopyDestNode *next;
};
static_assert(sizeof(CopyDestNode) == 16, "16-byte list nodes");

// The record of one run, on the driver's stack.
struct CopypropaInfoT {
  dfinfo *df;
  CopyBlockSetsT *blocksets;  // per block id; null until the sets are built
  int32_t nvars;
  CopyDestNode *freelist;
  CopyItemT *items;
  int32_t nitems;
  int32_t capacity;
  CopyDestNode **deps;        // nvars list heads
  int32_t deps_size;
  CopyValueT *values;         // nvars entries
  int32_t values_size;
  int32_t extra;              // pseudo-variables
  uint32_t *lenmap;           // per variable: the pseudo-variable of its array's length, 0 none
  int32_t swap_enabled;       // 1: the copy swap of the local walk
  int32_t mode;               // 1 the first run of a compilation, 0 the later ones
  uint32_t ndfs;
  uint32_t *dfs;
  // The implementation's own state of a run.
  uint32_t *len_owner;        // per pseudo-variable (index p - nlocals): its array variable
  uint32_t next_pseudo;       // pseudo-variables handed out
  uint64_t **defsets;         // per block id: the variables it defines (least significant first)
  bool changed;               // a quadruple was changed
  bool rewritten;             // an operand was rewritten
  bool flushed;               // a block boundary flushed a non-empty table
};

// The passes. Results 0, or 1 (forward only) when the block order cannot be rebuilt after a folded
// branch changed the block graph. mode: 1 the first run of a compilation, 0 the later ones (only
// these group reversed copies as one fact).
int dataflow_Q_copypropa(minfo *mi, dfinfo *df, int mode);
int dataflow_Q_bwd_copypropa(minfo *mi, dfinfo *df);

// The phases of a forward run.
int Copypropa_Init_Dataflow(minfo *mi, CopypropaInfoT *run);   // 1: the global phase is worth it
int Copypropa_Iter_Dataflow_B(minfo *mi, CopypropaInfoT *run);  // 1 solved, 0 no memory
int Copypropa_Iter_Dataflow_V(minfo *mi, CopypropaInfoT *run);
void Copypropa_Final_Dataflow_B(minfo *mi, CopypropaInfoT *run);
void Copypropa_Final_Dataflow_V(minfo *mi, CopypropaInfoT *run);
// Debugging hooks after Init and before Final; they do nothing.
void Dump_Init_Dataflow_B(minfo *mi, CopypropaInfoT *run);
void Dump_Final_Dataflow_B(minfo *mi, CopypropaInfoT *run);
void Dump_Init_Dataflow_V(minfo *mi, CopypropaInfoT *run);
void Dump_Final_Dataflow_V(minfo *mi, CopypropaInfoT *run);
// The backward walk: 1 when it retargeted at least one definition.
int Bwd_Copypropa_Init_Dataflow(minfo *mi, CopypropaInfoT *run);

// A dependents-list node from the run's free list, refilled 32 nodes at a time from the scratch
// arena (or the dataflow pool). Never null: exhausted memory leaves the compilation.
CopyDestNode *AllocDestList(minfo *mi, CopypropaInfoT *run);

// The specialisation hook of the first block: enters nothing, answers 0.
int IncludeSpecializedData(minfo *mi, CopypropaInfoT *run);

// The local walk (final = false, step 2 of Init) and the final walk (final = true), one code for both.
void copypropa_walk(minfo *mi, CopypropaInfoT *run, bool final);

// Local-variable characteristics (dataflow/lvar_chars.cpp): dfinfo.orig_lvars, the variables that
// hold the method's bytecode locals, and dfinfo.short_lvars, the short-lived compiler variables.
void Initialize_lvar_characteristics(minfo *mi, dfinfo *df);
void Initialize_lvar_orig_bytecode(minfo *mi, dfinfo *df);
void Initialize_short_lifetime_lvar(minfo *mi, dfinfo *df);
// Type splitting: the reference-typed occurrences of a compiler variable also used with another
// type get a new number. Answers the number of variables added.
int rename_local_variables(minfo *mi, dfinfo *df);
// Whether variable v is in one of the least-significant-first sets of dfinfo.
bool lvar_in_set(const uint64_t *set, uint32_t width, uint32_t v);
