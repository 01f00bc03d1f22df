// Commoning: partial-redundancy elimination on quadruples. A run collects up to 64 candidate
// expressions (arithmetic, conversions, constants, type tests, base loads, array elements,
// instance and static fields), describes every block by one-word sets over them, solves where each
// is anticipated and available and where a computation must be placed, and rewrites the blocks so
// that later occurrences read a new temporary local; stores may be delayed in the same way ("put"
// commoning) and are written back before memory can be observed.
//
// Files: commoning_driver.cpp (the entry, block weights), commoning_table.cpp (the expression
// table and the escape vectors of fresh objects), commoning_dataflow.cpp (the local sets and the
// solvers), commoning_commands.cpp (the command list and the block rewrite), commoning_final.cpp
// (the final walk, local decisions, continuation blocks and the exclude table).
//
// Expression sets are one 64-bit word: expression i is bit 0x8000000000000000 >> i. Register and
// block sets are multiword vectors, item n at bit n % 64 of word n / 64 (least significant first).
#pragma once

#include <cstdint>

#include "bbattr.h"

struct minfo;
struct dfinfo;
struct MethodBlock;
struct FieldBlock;

namespace commoning {

constexpr int kMaxExpr = 64;
constexpr int kBuckets = 131;
constexpr int kLocalBlocks = 128;
constexpr int kLocalCmds = 128;

inline uint64_t ebit(int i) { return 0x8000000000000000ull >> i; }

// Expression classes.
enum : int8_t {
  EC_ARITH = 0,   // two-operand arithmetic and logic
  EC_ARRAY = 1,   // array element
  EC_FIELD = 3,   // instance field
  EC_STATIC = 5,  // static field
  EC_UNARY = 6,   // one-operand operations, conversions, constants
  EC_TYPE = 7,    // type tests, base and method-block loads
};

// Expression flags.
enum : uint16_t {
  EF_OP1_CONST = 0x8000,
  EF_OP2_CONST = 0x4000,
  EF_PAIR = 0x2000,
  EF_OP1_PAIR = 0x1000,
  EF_OP2_PAIR = 0x800,
  EF_STRICT = 0x400,
  EF_FINAL = 0x200,
};

struct OccNode {
  uint32_t position;  // block id << 16 | index
  OccNode *next;
};

struct COMMONING_EXPR {
  uint32_t hash;
  int32_t weight;
  int32_t putweight;
  int32_t score;
  int32_t temp;
  int64_t op1;
  int64_t op2;
  int16_t opcode;
  int16_t subop;
  uint16_t flags;
  int8_t cls;
  int8_t type;
  uint64_t mask;
  cattr templ;
  OccNode *occurrences;
};

struct ListNode {
  COMMONING_EXPR *expr;
  ListNode *next;
};

// Per-block sets, w0 to w21 (names in commoning_dataflow.cpp).
struct COMMONING_BB {
  uint64_t w[22];
};
static_assert(sizeof(COMMONING_BB) == 176);
enum : int {
  ANTLOC = 0, COMP = 1, KILL = 2, KILLAV = 3, ANTIN = 4, ANTOUT = 5, AVIN = 6, AVOUT = 7,
  EARLIEST = 8, EARLYEXIT = 9, LATERIN = 10, LATER = 11, INSENTRY = 12, INSEXIT = 13, SUPIN = 14,
  SUPOUT = 15, INSERT = 16, SPECKILL = 17, INSAVIN = 18, INSAVOUT = 19, SPECIN = 20, SPECOUT = 21,
};

// Per-block edge lists.
enum : uint32_t {
  BI_GUARD = 0x20000000,        // two-way class-hierarchy guard: its last successor is left out
  BI_GUARD_FIRST = 0x40000000,  // guard whose first successor is the expected path
  BI_GUARD_SECOND = 0x10000000, // guard whose second successor is the expected path
};
struct bbinfo {
  uint32_t *pred;
  uint32_t *succ;
  int16_t npred;
  int16_t nsucc;
  uint32_t flags;
};

// Commands.
enum : int8_t { CMD_CAPTURE = 0, CMD_REUSE = 1, CMD_SAVE = 2, CMD_PUT = 3, CMD_NONE = 4 };
constexpr int32_t CMD_POS_START = -1;
constexpr int32_t CMD_POS_END = 0x7fffffff;
constexpr uint8_t CMDF_SPECIALIZED = 0x80;
struct COMMONING_CMD {
  int16_t expr;
  int8_t kind;
  uint8_t flags;
  int32_t pos;
};
static_assert(sizeof(COMMONING_CMD) == 8);

// The exclude table kept in dfinfo across a series of runs.
struct ExcludeBucket {
  COMMONING_EXPR *first;
  ListNode *overflow;
};
struct Exclude_Table {
  ExcludeBucket bucket[kBuckets];
};

// The run record.
struct ginfo {
  COMMONING_EXPR *exprs;
  int32_t nexpr;
  int32_t maxexpr;
  ListNode hashtbl[kBuckets];
  ListNode *srctable;
  uint32_t nsrc;  // list heads of srctable (the local count when it was made)
  dfinfo *df;
  COMMONING_BB *exprsets;
  COMMONING_BB *putsets;
  uint64_t putgen;
  uint64_t putinsert;
  bbinfo *bbinf;
  int32_t nbbinfo;
  int32_t nrec;
  uint64_t insertany;
  // Command buffer and rewrite buffer.
  COMMONING_CMD *commcmd;
  int32_t ncmd;
  int32_t maxcmd;
  int32_t onlyreuse;
  int32_t newcode_need;
  int32_t newcode_max;
  cattr **newcode;
  uint64_t *worklist;
  int32_t nnewlocals;
  int16_t *mag_bb;
  int32_t ndfs;
  uint32_t *dfs;
  uint32_t minscore[9];
  uint32_t specialize;
  uint64_t allmask;
  uint64_t movable;
  uint64_t *useinstanceof;
  uint64_t **nescapeinfo;  // per block: generated, killed, in, out
  int32_t escapeany;
  int8_t **exprmap;
  int8_t *exprmapbase;
  int32_t ncode;
  uint64_t memload;
  // Implementation state.
  int32_t cost_benefit;     // the run's cost-benefit switch
  int32_t failed;           // the run must fail (a temporary number past 0xFFFE)
  uint32_t reg_words;       // words of a register vector
  ListNode *pool;           // list nodes of hashtbl and srctable
  int32_t pool_left;
  // The fixed areas of the run.
  int16_t mag_bb_local[kLocalBlocks];
  bbinfo bbinfo_local[kLocalBlocks];
  COMMONING_CMD commcmd_local[kLocalCmds];
  cattr *codeattr_local[kLocalCmds];
};

// Register vectors.
inline bool rv_test(const uint64_t *v, uint32_t r) { return (v[r >> 6] >> (r & 63)) & 1; }
inline void rv_set(uint64_t *v, uint32_t r) { v[r >> 6] |= 1ull << (r & 63); }
inline void rv_clear(uint64_t *v, uint32_t r) { v[r >> 6] &= ~(1ull << (r & 63)); }

// Quadruple helpers.
inline unsigned slot_form(const opnd &s) { return s.kind & 0xf; }
inline unsigned slot_type(const opnd &s) { return (s.kind >> 4) & 0xf; }
inline bool slot_is_reg(const opnd &s) { return slot_form(s) == 1; }
inline bool quad_live(const cattr *q) { return q && !(q->oflags & OF_REMOVED); }
inline unsigned quad_nsrc(const cattr *q) { return q->oflags & OF_NSRC_MASK; }
inline bool block_is_pad(const bbattr *b) { return (b->flags & BB_DELETED) != 0; }

// Scratch memory of the run (dfinfo arena, top down; zeroed when `zero`).
void *run_alloc(minfo *mi, ginfo *g, uint64_t size, bool zero = true);
ListNode *new_list_node(minfo *mi, ginfo *g);
bool option(const char *name);

// Driver (commoning_driver.cpp).
void Dump_nescapeinfo(minfo *mi, ginfo *g);

// Expression table (commoning_table.cpp).
int64_t Commoning_Create_Table(minfo *mi, ginfo *g);
uint32_t expr_key(const COMMONING_EXPR *e);
bool same_expr(const COMMONING_EXPR *a, const COMMONING_EXPR *b);
uint16_t field_hash(const char *name, const char *signature);
uint64_t CreateOneExpressionMask(COMMONING_EXPR *e, ginfo *g);
uint64_t CreateAllExpressionMask(minfo *mi, ginfo *g);
uint64_t CreateMovableMaskFallthrough(minfo *mi, ginfo *g, const uint64_t *tested,
                                      const uint64_t *lencompared);
int IS_FINAL_FB(const FieldBlock *fb);
void Iterate_nescapeinfo(minfo *mi, ginfo *g);
int comp_expr(const COMMONING_EXPR *a, const COMMONING_EXPR *b);
void score_expr(ginfo *g, COMMONING_EXPR *e);
// The element kind of an array opcode with its sub-operation (a load of 6 counts as 10).
int array_elem_kind(unsigned opcode, unsigned subop, bool load);
int array_type(unsigned opcode);
// Whether an occurrence quadruple makes its expression unusable before it (it may raise and
// reads or writes memory through its first source).
bool occurrence_raises(const cattr *q);

// Dataflow (commoning_dataflow.cpp).
int64_t Commoning_Init_Dataflow_B(minfo *mi, ginfo *g);
int64_t Commoning_Iterate_Dataflow_B(minfo *mi, ginfo *g);
int64_t Commoning_Put_Iterate_Dataflow_B(minfo *mi, ginfo *g, const uint32_t *order, int32_t count);
int64_t Analyze_Specialize_Expression_B(minfo *mi, ginfo *g);
// The kill mask of a call for the memory kinds of `allmask` (a barrier: all ones).
uint64_t call_kill_mask(minfo *mi, ginfo *g, bbattr *bb, const cattr *q, void *ee, bool *barrier,
                        bool *is_init);

// Whether a store of e may be delayed: its location can be written back from e's template.
bool put_template_ok(const COMMONING_EXPR *e);
// Blocks that start with nothing pending: handler entries, subroutine blocks, the transfer blocks.
bool put_barrier_block(const minfo *mi, const bbattr *bb);
// Blocks that leave the method (a successor is the exit pad): nothing stays pending at their end.
bool leaves_method(const minfo *mi, const bbattr *bb);

// Cost-benefit (commoning_costbenefit.cpp).
void CostBenefitAnalysis(minfo *mi, ginfo *g, int32_t count, const uint32_t *order);
void CreateKillEdge(minfo *mi, ginfo *g, bbattr *bb, void *edges);
int64_t NonZeroIndex_Bitvector(const uint64_t *v, int64_t words);
// Whether candidate i stays by its opcode, number and score; `length_seen` tells whether an array
// length was met already, `many_quads` whether the method has more than 99 quadruples.
bool cost_candidate_kept(const ginfo *g, int i, bool *length_seen, bool many_quads);

// Commands (commoning_commands.cpp).
int32_t GetLVAR(minfo *mi, ginfo *g, int expr);
int32_t AllocLVAR(minfo *mi, ginfo *g, int expr);
int ADD_COMMONING_CMD(minfo *mi, ginfo *g, int kind, int expr, int flags, bbattr *bb, int32_t pos);
void SortCOMMONING_CMD(ginfo *g);
void DumpCOMMONING_CMD(minfo *mi, ginfo *g, bbattr *bb);
int ExecuteCOMMONING_CMD(minfo *mi, ginfo *g, bbattr *bb);
void CalculateIOP1(minfo *mi, cattr **slot);
void RegistSpecializeInfo(minfo *mi, cattr **slot, COMMONING_EXPR *e);

// Final placement (commoning_final.cpp).
int64_t Commoning_Final_Dataflow_B(minfo *mi, ginfo *g);
int DoLocalCommoning(minfo *mi, ginfo *g, int expr, int store, bbattr *bb, int32_t pos,
                     int32_t *codeidx, int32_t *codeidx_put, bool delayable = false);
void Update_Exclude_Table(minfo *mi, ginfo *g);

// Test hooks: a rewrite made to fail (mend of a failed block rewrite passing as success).
extern int (*commoning_execute_hook)(minfo *mi, ginfo *g, bbattr *bb);

}  // namespace commoning

// The pass entry (the quadruple driver's table): 0 done or skipped, 1 failed.
int dataflow_Q_commoning(minfo *mi, dfinfo *df);
// Block weights, exported for the impact analysis.
int32_t GetMagnitudeBB(minfo *mi, int16_t *cache, bbattr *bb);
void InitMagnitudeBB(int16_t *cache, uint64_t bytes);
