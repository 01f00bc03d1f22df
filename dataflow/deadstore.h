// Dead-store elimination over the quadruples.
//
// dataflow_Q_deadstore (declared with the other passes in quadgen/qopt_driver.h; its third
// argument asks for compaction of the variable numbering) solves backward liveness over the
// variables 0 .. minfo.nlocals-1 in the visiting order of the quadruple passes and deletes, or
// strips of their result, the definitions of variables that are dead after them:
//   - a definition without effects (none of the properties 0x880078) that cannot raise is
//     deleted (ChangeNOP); a null check right before it of the same object gets cflags 0x1;
//   - OPC_JSR, OPC_PINDOWN and OPC_SYNCENTER stay as they are;
//   - any other loses its result, and then: a method-table load becomes a null check of its object
//     (cflags 0x1), OPC_LOOP_INIT is deleted, a new array of an int length that is a small
//     immediate or a constant 0 .. 0x1FFFFFFF (the latter outside loops) is deleted outside try
//     ranges, a division or remainder keeps only its divisor (dividend 0, so a zero divisor still
//     raises);
//   - a call marked deletable by quadruple generation (cflags 0x4: String and StringBuffer's
//     toString and indexOf) is deleted with its argument copies, except String.indexOf(String),
//     which becomes a null check of its argument (exception nibble 0xD).
// A quadruple may raise as quad_may_raise says. Inside a try range a quadruple that may raise uses
// every variable live at a handler entry (dfinfo.ehuse); an OPC_JSR uses those live at subroutine
// entries (dfinfo.jsruse); a subroutine return uses every variable. Both sets come from a first
// solution with the rules live variables uses (dataflow/livevar_sets.h); they are left in dfinfo
// with dfinfo.euse_width = minfo.nlocals, and DF_EUSE_VALID says they hold for the numbering the
// run leaves (a run that renumbers drops them).
//
// With compaction (not while the saved option NSHRINKLVAR is on) the variables no quadruple uses
// any more are dropped: the others are renumbered from 0 in order (the method's argument words
// always stay), minfo.nlocals becomes their count and minfo.lvar_map records the renumbering
// (composed with an existing map). A method whose walked blocks form a straight line outside try
// ranges is solved by one backward walk; nothing is renumbered then.
//
// 0 when done or skipped (option NQDEADSTORE, no quadruples, no variables); 1 when the block
// records or sets cannot be had, before any quadruple changes.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;

// Per-block sets: the u64 itself up to 64 variables, else the address of a vector (bit v from the
// most significant end).
struct DeadstoreBBT {
  uint64_t use;  // used in the block before any definition in it
  uint64_t def;  // defined in it
  uint64_t in;
  uint64_t out;
};

// One run of the pass.
struct DeadstoreContextT {
  dfinfo *df;
  DeadstoreBBT *bb;        // one per block id
  int64_t width;           // W = minfo.nlocals
  uint32_t n_order;        // the visiting order
  uint32_t *order;
  uint64_t compact;        // compaction asked for (and allowed)
  uint64_t referenced;     // variables some quadruple that stays names (the set, like bb's)
  uint32_t n_referenced;   // their count, once the map is made
  uint32_t *map;           // the renumbering: old variable -> new, 0xFFFFFFFF dropped; null none
  uint8_t *walked;         // per block id: the walk took it (blocks outside the order are
                           // renumbered with the rest)
};

// The pass's steps, one-word (_B) and multiword (_V) twins. Init (phase 1 deletes, phase 0 only
// solves) answers 1 when the iteration is needed.
uint64_t Deadstore_Init_Dataflow_B(minfo *mi, DeadstoreContextT *ctx, int phase);
uint64_t Deadstore_Init_Dataflow_V(minfo *mi, DeadstoreContextT *ctx, int phase);
void Deadstore_Iter_Dataflow_B(minfo *mi, DeadstoreContextT *ctx);
void Deadstore_Iter_Dataflow_V(minfo *mi, DeadstoreContextT *ctx);
void Deadstore_Final_Dataflow_B(minfo *mi, DeadstoreContextT *ctx, int phase);
void Deadstore_Final_Dataflow_V(minfo *mi, DeadstoreContextT *ctx, int phase);
// The exceptional-use sets dfinfo.ehuse and jsruse (vectors from the chain arena in the multiword
// form); the block sets are cleared again afterwards.
void CreateExceptionalUSEInfo_B(minfo *mi, DeadstoreContextT *ctx);
void CreateExceptionalUSEInfo_V(minfo *mi, DeadstoreContextT *ctx);
// Records the compaction in minfo.lvar_map: an existing map's entries go through the renumbering;
// without a map, one of W entries (the renumbering, or the identity) from the chain arena.
void CreateShrinkTable(minfo *mi, DeadstoreContextT *ctx);
