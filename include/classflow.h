// Class flow's shared records: the per-run class table, the 64-bit class sets over it, the pass
// context with one record per block, the flow-function entries, and the argument class lists that
// the bytecode-level class flow attaches to invocations for the inliner.
//
// The bytecode-level class flow (bcopt/classflow_*.cpp) and the quadruple-level class flow both
// build a ClassflowInfoT, fill the blocks' flow functions in the format below, and use the table,
// the queries and the iterator declared here; the inliner reads the InvokeArgsType lists.
//
// Class sets: id i is bit 63 - i, so id 0 (any class) is the most significant bit. The empty set
// says that no value has reached the point yet; a set holding id 0 says that nothing is known.
// Join is bitwise OR. A set is a usable fact only when it is positive as a signed 64-bit word.
#pragma once

#include <cstddef>
#include <cstdint>

struct minfo;
struct dfinfo;
struct bblist;
struct ClassBlock;
struct MethodBlock;

// ---------------------------------------------------------------------------------------------
// Class table.

// Flag word of a class-table entry. Two entries of one class with different flag words are two
// ids; lookups compare the whole word.
enum : uint32_t {
  CF_ARG_SLOT_MASK = 0x000000ff,  // argument facts: the argument's local slot (`this` is 0)
  CF_RARE = 0x00800000,           // made by a store in a rare-path block (blocks lists them)
  CF_NONNULL = 0x01000000,        // the object is not null
  CF_TESTED = 0x02000000,         // holds because an instanceof on the path succeeded
  CF_PREEXIST = 0x04000000,       // a method argument that existed before the method was entered
  CF_RECEIVER = 0x08000000,       // `this` of an instance method
  CF_DECLARED = 0x20000000,       // of this class or of a subclass of it
  CF_EXACT = 0x40000000,          // exactly of this class
  CF_UNRESOLVED = 0x80000000,     // from an allocation whose class reference was not resolved
};

// One id of the table; also the shape of a lookup key. The name is not copied and not
// terminated where it ends: only `length` bytes count.
struct ClassTableEntry {
  ClassBlock *cb;      // 0  the class block, or null while the class is known only by name
  const char *name;    // 8  internal name, or the descriptor of an array class
  int32_t length;      // 16
  uint32_t flags;      // 20 CF_*
  bblist *blocks;      // 24 rare-path blocks of a CF_RARE fact, else null
};
static_assert(sizeof(ClassTableEntry) == 32);
static_assert(offsetof(ClassTableEntry, flags) == 20);

constexpr int32_t CLASS_TABLE_IDS = 64;  // ids 0 .. 63; id 0 is the any-class entry

struct ClassTable {
  ClassTableEntry *entries;  // null until the first class is added
  int32_t count;             // ids in use, id 0 included; starts at 1
  int32_t capacity;          // 0 until the first class is added, then CLASS_TABLE_IDS
};

using ClassSet = uint64_t;
constexpr ClassSet classset_of(uint64_t id) { return id < 64 ? uint64_t(1) << (63 - id) : 0; }
constexpr ClassSet CLASSSET_ANY = classset_of(0);
static_assert(CLASSSET_ANY == 0x8000000000000000ull);
static_assert(classset_of(63) == 1 && classset_of(64) == 0);
// A set that says something: non-empty and without id 0.
constexpr bool classset_usable(ClassSet s) { return int64_t(s) > 0; }

// ---------------------------------------------------------------------------------------------
// Flow functions.

enum : int16_t {
  CFOP_SET = 0,      // out[dest] := {operand} (an id of 64 or more: the empty set)
  CFOP_COPY = 1,     // out[dest] := out[operand]
  CFOP_ELEMENT = 2,  // out[dest] := {element class of the array in out[operand]}, extra = depth
  CFOP_DEFER = 3,    // fact for the successor block `operand`: var dest holds id (extra & 0xff)
  CFOP_ANY = 4,      // every variable := {0}
};

struct ClassflowOpT {
  int16_t op;
  uint16_t dest;     // tracked variable written (operations 0-3)
  uint16_t operand;  // class id, source variable, array variable or target block
  int16_t extra;     // CFOP_ELEMENT: dimension offset into the array's name; CFOP_DEFER: the id
};
static_assert(sizeof(ClassflowOpT) == 8);

// The fact an executed flow function defers to a successor (id 0: none).
struct ClassflowDeferT {
  uint16_t var;
  uint16_t block;
  uint8_t id;
};

// One per block id of the method, all zero at the start.
struct ClassflowBlockT {
  ClassSet *sets;     // nvars pairs {in, out}; during the final step `in` is the running state
  ClassflowOpT *ops;  // the block's flow function
  int16_t nops;
  int32_t capacity;
};
static_assert(sizeof(ClassflowBlockT) == 24);

// The pass context, one per pass run.
struct ClassflowInfoT {
  ClassTable *table;
  dfinfo *df;              // its scratch arena gives the per-pass storage
  ClassflowBlockT *blocks;
  void *reserved;          // null
  int16_t *var_of_local;   // per local slot: tracked variable, -1 untracked
  uint16_t *local_of_var;  // per tracked variable: its local slot
  int16_t nvars;
  uint32_t *dfs;           // the iteration's block order
  int32_t ndfs;
  ClassSet *saved_out;     // executor scratch of nvars sets, taken on first use
};

// The entry state of a variable in a block and its exit state.
inline ClassSet *classflow_in(ClassflowInfoT *ctx, uint32_t block, int32_t var) {
  return &ctx->blocks[block].sets[2 * var];
}
inline ClassSet *classflow_out(ClassflowInfoT *ctx, uint32_t block, int32_t var) {
  return &ctx->blocks[block].sets[2 * var + 1];
}

// ---------------------------------------------------------------------------------------------
// Argument class lists: attached to an invocation or OPC_ATHROW code attribute in its `second`
// word when the pass runs for the inliner.

// One candidate class of an argument.
enum : uint8_t {
  ACR_EXACT = 1,     // the class is exact
  ACR_PREEXIST = 2,  // a preexisting method argument (only when it is the one candidate)
  ACR_RARE = 4,      // the fact comes from the rare-path blocks in `blocks`
};
enum : uint8_t {
  ACR_KIND_CLASS = 0,  // ref is a class block
  ACR_KIND_NAME = 2,   // ref is a class name of `length` bytes
};
struct ArgClassRec {
  uint8_t flags;
  uint8_t kind;
  uint16_t length;
  uint8_t arg_slot;  // with ACR_PREEXIST: the argument's local slot
  const void *ref;
  ArgClassRec *next;
  bblist *blocks;
};
static_assert(offsetof(ArgClassRec, ref) == 8);
static_assert(sizeof(ArgClassRec) == 32);

// One stack position of a list: its candidates, bottom first.
struct InvokeArgSlot {
  ArgClassRec *head;  // null: nothing known
  uint64_t zero[2];
};
static_assert(sizeof(InvokeArgSlot) == 24);

// The list: the stack depth d at the call (arguments included), then slots 1 .. d. Argument k of a
// call with a argument words (k = 0 the receiver of an instance call) is slot[d - a + k]
// (position d - a + 1 + k counted from 1).
struct InvokeArgsType {
  uint64_t depth;
  InvokeArgSlot slot[];
};
static_assert(offsetof(InvokeArgsType, slot) == 8);

// ---------------------------------------------------------------------------------------------
// The table and the queries.

// Statistic: sets whose members name two different classes, as GetFirstBit meets them.
extern "C" __attribute__((visibility("default"))) uint32_t JitBadFirstBit;

// The id of the entry matching *key (class block or name, and the whole flag word), adding it
// when there is none; 0 when the table is full. The key is updated in place (class block filled
// from the table or the preloaded classes, exact flag for a final class); entries of the same name
// are resolved and strengthened on the way.
uint64_t GetID_ClassTable(minfo *mi, ClassTable *table, ClassTableEntry *key, dfinfo *df);
// The id of the one class a set names (the lowest member when several name it), else 0.
uint64_t GetFirstBit(minfo *mi, ClassflowInfoT *ctx, ClassSet set);
// The representative entry of the local's running set in the block, when its members all name
// one class (exact: all exact; single: one member that is a preexisting argument); else null.
ClassTableEntry *IsOnlyOneClass(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local,
                                int exact, int single);
int64_t CheckReachableClass(minfo *mi, const ClassTableEntry *entries, ClassSet set, int32_t first,
                            int32_t end, int exact, int single);
// 1 when the local is known non-null there: IsOnlyOneClass's conditions, and every member carries
// the non-null flag.
uint64_t IsOnlyNonNull(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t local, int exact,
                       int single);
uint64_t CheckNonNullClass(minfo *mi, const ClassTableEntry *entries, ClassSet set, int32_t first,
                           int32_t end, int exact, int single);

// Debugging hooks (they do nothing) and the two bit-string formatters (static buffers).
void Dump_Init_Dataflow(minfo *mi, ClassflowInfoT *ctx, int level);
void Dump_Final_Dataflow(minfo *mi, ClassflowInfoT *ctx, int level);
void show_flowfunc();
void set_specialized_info(minfo *mi, ClassflowInfoT *ctx);
const char *Conv_bit_base(int64_t n, uint64_t word);
const char *Conv_bit_bitvector(int64_t n, const uint64_t *words);

// ---------------------------------------------------------------------------------------------
// Flow functions and the iteration.

// The tracked variable of a local slot, allocated when missing.
int32_t classflow_var(ClassflowInfoT *ctx, uint32_t local);
// Appends an entry to a block's flow function (the array grows 16, 32, 64, ...).
void classflow_append(minfo *mi, ClassflowInfoT *ctx, uint32_t block, ClassflowOpT op);
// Runs block b's flow function from its in sets into its out sets; 1 when an out set changed.
uint64_t ExecuteFlowFunc(minfo *mi, ClassflowInfoT *ctx, uint32_t block, ClassflowDeferT *deferred);
// The element class of the array named by `set` at dimension offset d: {id of the declared
// element class}, or {0}.
ClassSet classflow_element(minfo *mi, ClassflowInfoT *ctx, ClassSet set, int32_t d);
// Allocates the blocks' sets and iterates the flow functions to their fixed point.
void Classflow_Iter_Dataflow_B(minfo *mi, ClassflowInfoT *ctx);
// Records the method's entry state in block 0's flow function (before any other entry of it).
void set_method_args_type(minfo *mi, ClassflowInfoT *ctx);

// Removes the class-hierarchy guard at `index` of `block` in favour of the successor class cb
// selects for the guarded method; 1 when removed.
uint64_t Delete_CHAPATCH(minfo *mi, ClassflowInfoT *ctx, uint32_t block, uint32_t index,
                         ClassBlock *cb, MethodBlock *guard);
