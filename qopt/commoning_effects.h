// What one quadruple does to commoning's expressions: the classification that the local sets of
// the equations and the final walk both apply, so that the two agree on every kill.
#pragma once

#include <cstdint>

#include "qopt/commoning.h"

namespace commoning {

// The fresh-object vector: registers holding objects allocated in this method that have not
// escaped (empty, and never filled, while escape information is off).
struct Fresh {
  bool escape;
  uint64_t *v;
};

enum : int { OWN_NONE = 0, OWN_COMPUTE = 1, OWN_STORE = 2 };

struct QEffect {
  bool kill_all;      // every expression is killed before the quadruple
  bool delete_it;     // an element load without effect and result: deleted
  bool settle_all;    // pending stores are written back before the quadruple
  uint64_t pre_kill;  // killed before the occurrence (it may raise: nothing on its source above it)
  uint64_t kill;      // values changed by the quadruple
  uint64_t keep;      // no longer anticipated above the quadruple, values unchanged
  uint64_t settle;    // pending stores of these are written back
  uint64_t post_kill; // killed after it: the expressions reading its destination
  int own;            // the expression the quadruple is an occurrence of, -1 none
  int own_kind;       // OWN_COMPUTE or OWN_STORE
  bool delayable;     // a store occurrence that may be delayed (it cannot raise, its location
                      // can be written back from the expression's template, not a rare block)
};

void classify(minfo *mi, ginfo *g, bbattr *bb, uint32_t i, Fresh &f, void *ee, QEffect *x);
bool expr_local(const ginfo *g, const Fresh &f, int i);
uint64_t class_mask(const ginfo *g, uint32_t classes);
uint64_t src_mask(const ginfo *g, uint32_t r);
// A local copy of an argument in the method's first block: it names the argument's locations
// and changes none.
bool argument_copy(const minfo *mi, const bbattr *bb, const cattr *q);

}  // namespace commoning
