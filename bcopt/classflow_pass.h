// The bytecode-level class flow: which classes the object in each reference-holding local may
// have at every block entry, and what the code's casts, type tests, array stores, constant
// branches and class-hierarchy guards can be spared once that is known.
//
// The pass entry (dataflow_classflow, frontend/bc_opt_driver.h) runs:
//   1. the entry state (set_method_args_type) and the init step: one walk over every block with
//      the abstract operand stack, recording each block's flow function (include/classflow.h)
//      and making a few local rewrites (increment folding, dead load and self-copy removal,
//      increment and load or store reordering outside try regions);
//   2. the iteration to the fixed point (Classflow_Iter_Dataflow_B);
//   3. the final step: the same walk, with each block's in sets as its running state, folding
//      constant branches, class compares and instanceof tests, removing or marking checkcasts,
//      marking aastores whose type check cannot fail and removing class-hierarchy guards.
// The walks share one implementation (classflow_walk.cpp); the final step differs only where a
// rule says so.
//
// Facts that only restate a declared type (of an argument, a field, a return value or an array
// element) are not trusted when the type is an interface, an array of interfaces or a class
// without a class block: the verifier lets any object pass where an interface is declared. Facts
// that checked code made (a cast, a successful instanceof, an allocation) are trusted always.
#pragma once

#include <cstdint>

#include "bcopt/bc_stack.h"
#include "classflow.h"

struct minfo;
struct dfinfo;
struct cattr;

// Abstract stack item kinds (ClassflowStackItemT.kind; `source` holds the value).
enum : uint32_t {
  CFK_PLAIN = 0,      // nothing known (value -1)
  CFK_LOCAL = 1,      // the current value of the local `value`
  CFK_CONST = 2,      // a constant: its low 32 bits, sign-extended
  CFK_NEW = 3,        // a new object of the class block `value`
  CFK_EXACT_NAME = 4, // an object of exactly the class named by the text `value`
  CFK_NEW_ARRAY = 5,  // a new one-dimensional array of references; `value` the element class
  CFK_NEW_MULTI = 6,  // a new multi-dimensional array of the class block `value`
  CFK_ELEMENT = 7,    // an element of the array in the local `value`, flags: levels deeper
  CFK_ELEMENT_TYPE = 8,  // an element of an array of known type: the descriptor text `value`
  CFK_DECLARED = 9,   // a value of a declared type: the descriptor text `value`
  CFK_CAST = 10,      // the result of a checkcast to the class block `value`
  CFK_FIELD = 11,     // the value of the field block `value`
  CFK_INT = 12,
  CFK_FLOAT = 13,
  CFK_LONG = 14,
  CFK_DOUBLE = 15,
  CFK_INSTANCEOF = 16,  // the result of instanceof of the local `value`
};

// Item flags.
enum : uint32_t {
  CFI_USED = 0x80000000,        // duplicated, swapped or consumed by a check: its producer stays
  CFI_UNRESOLVED = 0x40000000,  // the producing allocation or call was unresolved
  CFI_DEPTH_MASK = 0x3f,        // CFK_ELEMENT: levels deeper; CFK_NEW_MULTI: dimensions
};

// The class-table flag of facts made by a checkcast (a checked fact, told apart from the declared
// facts that only restate a type; see above).
constexpr uint32_t CF_CAST = 0x10000000;

// The walk record of the init and final steps.
struct ClassflowWalkT {
  ClassflowInfoT *ctx;
  ClassflowStackT stack;  // depth, items, capacity (the method's maximum stack), minfo, block
  minfo *mi;
  int32_t block;
  uint32_t from_inliner;
  uint32_t rare_facts;
};

// The init step: records the flow functions. Non-zero when a visited block has a flow function
// or a store recorded an exact class.
uint64_t Classflow_Init_Dataflow(minfo *mi, ClassflowWalkT *walk);
// The final step. Non-zero when a visited block has a flow function; 0 when it stopped at a
// class compare it cannot read.
uint64_t Classflow_Final_Dataflow_B(minfo *mi, ClassflowWalkT *walk, int level);

// The run for the inliner: pops the `a` argument words of the invocation or athrow at *attr from
// the stack and attaches their InvokeArgsType list (include/classflow.h), reusing a list the code
// attribute already holds when it is deep enough. With fewer items than words the stack is
// emptied and nothing is attached.
void SetInvokeArgsType(minfo *mi, ClassflowInfoT *ctx, cattr **attr, ClassflowStackT &stack, uint32_t block,
                       int32_t a);

// The guarded method and receiver of an OPC_CHA_PATCH at the bytecode level: subop_h0 holds the
// direction (bits 0-3: 1 keeps successor 0 for the guarded method's class, 2 successor 1), the
// receiver form (0x1010 under the mask 0x30f0: the receiver is the local in `target`); `second`
// holds the guarded method block, as in the guard quadruple the code generator reads.
constexpr uint16_t CHA_RECEIVER_MASK = 0x30f0;
constexpr uint16_t CHA_RECEIVER_LOCAL = 0x1010;
