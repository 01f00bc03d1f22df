// The block graph of one compilation: basic-block records (bbattr), code attributes (cattr) with
// their operand slots, and the tables that name blocks: code-insertion requests, block lists, the
// loop records, the jsr table, the exception-handler table, the inlined-method (catch control-flow)
// table, the compile-time catch frames and the try-region and monitor-depth region tables that the
// run time reads from code memory.
//
// Everything lives in the compilation's work memory (the handler table, the handler records and the
// region tables in its code memory) and dies with it; nothing is freed record by record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "minfo.h"
#include "opcodes.h"

struct MethodBlock;
struct ClassBlock;
struct FieldBlock;
struct bbattr;
struct cattr;
struct lattr;
struct linfo;

// ---------------------------------------------------------------------------------------------
// Operand slot: destination or source of a code attribute, 16 bytes, the same in the bytecode and
// the quadruple form.

// Kind halfword: low byte = data type (bits 4-7) | form (bits 0-3); high byte = flags.
enum : uint16_t {
  OPND_TYPE_MASK = 0x00f0,
  OPND_FORM_MASK = 0x000f,
  OPND_T_INT = 0x10,
  OPND_T_REF = 0x20,
  OPND_T_LONG = 0x30,
  OPND_T_DOUBLE = 0x40,
  OPND_T_FLOAT = 0x50,
  OPND_F_REG = 0x1,     // register
  OPND_F_IMM = 0x3,     // small immediate in the register halfword
  OPND_F_NIMM = 0x4,    // negated small immediate
  OPND_F_CONST = 0x5,   // constant (in the attribute's constant word)
  OPND_LAST_USE = 0x100,      // last use of the value
  OPND_INLINE_CHAIN = 0x800,  // the value word holds one chain entry inline
};
constexpr uint16_t OPND_REG_NONE = 0xffff;

struct opnd {
  uint16_t kind;  // 0
  uint16_t reg;   // 2  register number or small immediate; OPND_REG_NONE = none
  union {
    struct {
      uint8_t flag0;  // 4  cleared at creation; used by quadruple passes
      uint8_t flag1;  // 5
      uint16_t flag_rest;
    };
    uint32_t alloc_word;  // 4  the register allocator's word over the two flag bytes
  };
  union {
    uint64_t value;  // 8  value, pointer or use-definition chain
    struct {
      int16_t top_in;   // stack form: topmost stack position before the operation (-1 none)
      int16_t top_out;  // and after it
      uint32_t value_low;
    };
  };
};
static_assert(sizeof(opnd) == 16);
static_assert(offsetof(opnd, kind) == 0);
static_assert(offsetof(opnd, reg) == 2);
static_assert(offsetof(opnd, flag0) == 4);
static_assert(offsetof(opnd, flag1) == 5);
static_assert(offsetof(opnd, alloc_word) == 4);
static_assert(offsetof(opnd, value) == 8);

// ---------------------------------------------------------------------------------------------
// Code attribute: the record of one operation, 128 bytes.

// word0 layout. Bits 21-25 hold the TestedMarks below; several bits mean different things on
// different opcode families, so each meaning has its own constant.
enum : uint32_t {
  CA_OPCODE_MASK = 0xff,
  CA_KIND_SHIFT = 16,
  CA_KIND_MASK = 0xf0000,
  CA_RARE_INVOKE = 0x8000000,     // invocation on a rare path
  CA_STRICTFP = 0x40000000,       // float/double arithmetic of a strictfp method
  CA_UNRESOLVED = 0x80000000,     // unresolved constant-pool reference
  CA_LCONST_FITS_INT = 0x200000,  // OPC_LCONST: the value fits in a signed 32-bit integer
  CA_INVOKE_MILIST = 0x1000000,   // invocations: bit copied from the inliner's call-site record
  CA_FIELD_SPECIALISED = 0x8000000,  // OPC_AGETSTATIC, OPC_AGETFIELD: a specialisation record may
                                     // name the field (the clean-up's array-length rule)
};

// TestedMarks: check-elision bits of word0.
enum : uint32_t {
  TM_ARRAY_BASE_TARGET = 0x200000,
  TM_ARRAY_INDEX_TARGET = 0x400000,
  TM_ARRAY_BASE_TESTED = 0x800000,  // also Object_Base_Tested: the base is known non-null
  TM_OBJECT_BASE_TESTED = 0x800000,
  TM_ARRAY_INDEX_TESTED = 0x1000000,
  TM_ARRAY_TYPE_TESTED = 0x2000000,
  TM_MASK = 0x3e00000,
};
// On OPC_MEMCOPY the first three marks say that the source position, the destination position
// and the length are known to be non-negative.
enum : uint32_t {
  TM_MEMCOPY_SRC_POS = 0x200000,
  TM_MEMCOPY_DST_POS = 0x400000,
  TM_MEMCOPY_LENGTH = 0x800000,
};

// Kind nibble of OPC_OTHERS.
enum : uint32_t {
  OTHERS_RETURN = 1,      // return of a void method
  OTHERS_RET = 2,         // ret (subop holds the local index of the return address)
  OTHERS_BREAKPOINT = 4,  // breakpoint
  OTHERS_NOP = 5,         // no operation
};

// Kind nibble of OPC_GOTO: 0 a plain jump; otherwise the jump that replaces an inlined callee's
// return, which carries a second block id in its subop.
enum : uint32_t {
  GOTO_PLAIN = 0,
  GOTO_INLINED_VOID = 1,  // void return, or the result stored into a local
  GOTO_INLINED_INT = 2,   // ireturn .. areturn whose value stays on the stack
  GOTO_INLINED_LONG = 3,
  GOTO_INLINED_FLOAT = 4,
  GOTO_INLINED_DOUBLE = 5,
  GOTO_INLINED_REF = 6,
};

// oflags and cflags.
enum : uint16_t {
  OF_NSRC_MASK = 0x3,      // number of source operands (3: slot 1 heads an operand-node list)
  OF_REMOVED = 0x100,      // removed operation
  OF_EXC_NIBBLE = 0xf000,  // set to 0xf by the translator when it creates the attribute
  CF_CONST_OPERAND = 0x8,  // the constant field holds the operand
};

struct cattr {
  uint32_t word0;     // 0
  uint32_t word1;     // 4  not written by the front end
  uint64_t target;    // 8  branch target block id; switch low bound or pair count; cp index ...
  uint64_t second;    // 16 switch high bound or its aligned operand words
  union {             // 24 sub-operation field
    uint64_t subop;   //    the whole field: jsr index of OPC_JSR, second block id of an inlined-return goto
    struct {
      uint16_t subop_h0;    // operation or condition code, local index, cp index ...
      uint16_t subop_h1;    // second small operand; block id of OPC_CHA_PATCH
      uint8_t subop_nargs;  // argument words of an invocation
      uint8_t subop_b5;
      uint16_t subop_h3;
    };
  };
  int64_t pc;          // 32 bytecode pc; -1 for attributes made without bytecode
  uint64_t ref;        // 40 field block, class block of the invoked method, switch instruction
  uint16_t oflags;     // 48
  uint16_t cflags;     // 50
  uint32_t word52;     // 52
  uint64_t constant;   // 56
  opnd slot[3];        // 64 destination, first source, second source
  MethodBlock *mb;     // 112 method block of the operation's code (0 in the front end's records)
  uint16_t frame_supplement;  // 120 stack-frame supplement index of an inlined method (0 = root)
  union {
    uint16_t test_mark;  // 122 1 on an OPC_INSTANCEOF directly followed by a test of its result
    uint16_t smem_disp;  //     OPC_SMEMLOAD: the load's displacement (also its second source)
  };
  uint16_t h124;       // 124 zeroed at creation
  union {
    uint16_t h126;       // 126
    uint16_t data_slot;  //     code generation: word index of the quadruple's data-table slot
  };
};
static_assert(sizeof(cattr) == 128);
static_assert(offsetof(cattr, target) == 8);
static_assert(offsetof(cattr, subop) == 24);
static_assert(offsetof(cattr, subop_h1) == 26);
static_assert(offsetof(cattr, pc) == 32);
static_assert(offsetof(cattr, oflags) == 48);
static_assert(offsetof(cattr, constant) == 56);
static_assert(offsetof(cattr, slot) == 64);
static_assert(offsetof(cattr, mb) == 112);

inline unsigned cattr_opcode(const cattr *c) { return c->word0 & CA_OPCODE_MASK; }
inline unsigned cattr_kind(const cattr *c) { return (c->word0 & CA_KIND_MASK) >> CA_KIND_SHIFT; }
inline void cattr_set_kind(cattr *c, unsigned k) {
  c->word0 = (c->word0 & ~CA_KIND_MASK) | ((k << CA_KIND_SHIFT) & CA_KIND_MASK);
}
inline bool cattr_is_nop(const cattr *c) {
  return cattr_opcode(c) == OPC_OTHERS && cattr_kind(c) == OTHERS_NOP;
}

// Opcodes whose target field names a block (in a block's last code attribute).
constexpr bool cattr_targets_block(unsigned opcode) {
  switch (opcode) {
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_SCMP2:
    case OPC_LCMP2_JMP: case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: case OPC_MBCMP_JMP:
    case OPC_MTCMP_JMP: case OPC_LOOP_JMP: case OPC_GOTO: case OPC_JSR:
      return true;
    default:
      return false;
  }
}

// The conditional branches: two successors, the target word names successor 1.
constexpr bool quad_is_conditional_branch(unsigned opcode) {
  switch (opcode) {
    case OPC_ICMP1: case OPC_ICMP2: case OPC_ACMP1: case OPC_ACMP2: case OPC_SCMP2:
    case OPC_LCMP2_JMP: case OPC_FCMP2_JMP: case OPC_DCMP2_JMP: case OPC_MBCMP_JMP:
    case OPC_MTCMP_JMP: case OPC_LOOP_JMP:
      return true;
    default:
      return false;
  }
}

// Exception kind of a quadruple: the top nibble of oflags; 15 reads as "raises nothing".
constexpr unsigned QUAD_EXC_NONE = 15;
inline unsigned quad_exc_kind(const cattr *c) { return (c->oflags & OF_EXC_NIBBLE) >> 12; }

// The explicit check quadruples: each raises when its check fails, whatever its exception kind
// says (generation gives OPC_NULLCHECK kind 15, and the check is what the kind of the guarded
// access leaves out).
constexpr bool quad_is_check(unsigned opcode) {
  switch (opcode) {
    case OPC_NULLCHECK: case OPC_SIZECHECK: case OPC_SIZECHECK_RANGE: case OPC_CLASSTYPECHECK:
    case OPC_CHECKCAST:
      return true;
    default:
      return false;
  }
}

// Whether the quadruple may raise an exception: the one question every pass asks (liveness into
// handlers, trap-site records, motion and deletion of code). Never test the exception kind alone.
inline bool quad_may_raise(const cattr *c) {
  return quad_exc_kind(c) < QUAD_EXC_NONE || quad_is_check(cattr_opcode(c));
}

// TestedMarks accessors. Each takes a pointer to the code-attribute pointer and acts on word0 of
// the attribute it points to. Object_Base_Tested and Array_Base_Tested are the same bit.
inline void _Set_Array_Base_Target(cattr **pp) { (*pp)->word0 |= TM_ARRAY_BASE_TARGET; }
inline void _Set_Array_Index_Target(cattr **pp) { (*pp)->word0 |= TM_ARRAY_INDEX_TARGET; }
inline void _Set_Array_Base_Tested(cattr **pp) { (*pp)->word0 |= TM_ARRAY_BASE_TESTED; }
inline void _Unset_Array_Base_Tested(cattr **pp) { (*pp)->word0 &= ~TM_ARRAY_BASE_TESTED; }
inline void _Set_Array_Index_Tested(cattr **pp) { (*pp)->word0 |= TM_ARRAY_INDEX_TESTED; }
inline void _Set_Array_Type_Tested(cattr **pp) { (*pp)->word0 |= TM_ARRAY_TYPE_TESTED; }
inline void _Set_Array_Base_Index_Tested(cattr **pp) {
  (*pp)->word0 |= TM_ARRAY_BASE_TESTED | TM_ARRAY_INDEX_TESTED;
}
inline void _Set_Object_Base_Tested(cattr **pp) { (*pp)->word0 |= TM_OBJECT_BASE_TESTED; }
inline void _Unset_Object_Base_Tested(cattr **pp) { (*pp)->word0 &= ~TM_OBJECT_BASE_TESTED; }
inline int _Is_Array_Base_Target(cattr **pp) { return ((*pp)->word0 & TM_ARRAY_BASE_TARGET) != 0; }
inline int _Is_Array_Index_Target(cattr **pp) { return ((*pp)->word0 & TM_ARRAY_INDEX_TARGET) != 0; }
inline int _Is_Array_Base_Tested(cattr **pp) { return ((*pp)->word0 & TM_ARRAY_BASE_TESTED) != 0; }
inline int _Is_Array_Index_Tested(cattr **pp) { return ((*pp)->word0 & TM_ARRAY_INDEX_TESTED) != 0; }
inline int _Is_Array_Type_Tested(cattr **pp) { return ((*pp)->word0 & TM_ARRAY_TYPE_TESTED) != 0; }
inline int _Is_Object_Base_Tested(cattr **pp) { return ((*pp)->word0 & TM_OBJECT_BASE_TESTED) != 0; }

// ---------------------------------------------------------------------------------------------
// Basic-block record. Block i of the block table has id i; block 0 is the entry pad (successors:
// block 1, every handler block, one negated id per subroutine entry, the transfer block), the last
// block is the exit pad (its successor array lists its predecessors).

// First flag word.
enum : uint32_t {
  BB_LOOP = 0x1,                // member of a loop
  BB_FLAT_LOOP = 0x2,           // member of a flat loop record (one level only)
  BB_LOOP_ENTRY = 0x8,          // loop entry
  BB_LOOP_EXIT = 0x10,          // loop exit
  BB_LOOP_TOP = 0x20,           // top of an outermost loop level
  BB_LOOP_BOTTOM = 0x40,        // bottom of an outermost loop level
  BB_NEST_ENTRY = 0x80,         // entry of a loop level that is not the outermost
  BB_NEST_EXIT = 0x100,         // exit of a loop level that is not the outermost
  BB_NEST_MEMBER = 0x200,       // member of a loop level that is not the outermost
  BB_INNER_ENTRY = 0x400,       // entry of an innermost loop level
  BB_INNER_EXIT = 0x800,        // exit of an innermost loop level
  BB_DELETED = 0x2000,          // deleted: no code, skipped by every pass, dropped by renumbering
  BB_HANDLER_ENTRY = 0x4000,    // first block of an exception handler
  BB_INNER_MEMBER = 0x8000,     // member of an innermost loop level
  BB_FROM_HANDLER = 0x10000,    // first reached from an exception-handler root
  BB_IN_TRY = 0x20000,          // inside a try range
  BB_TRY_CHANGE = 0x40000,      // the try-region number changes on entry to this block
  BB_TRY_START = 0x80000,       // first block of a try range
  BB_JSR_ENTRY = 0x100000,      // first block of a subroutine
  BB_INLINE_ENTRY = 0x200000,   // first block of an inlined callee's code
  BB_ALIGN_HEADER = 0x400000,   // loop header to be aligned
  BB_HAS_ARRAY = 0x800000,      // contains an array access
  BB_HAS_INVOKE = 0x1000000,    // contains an invocation
  BB_BOOLNOT = 0x4000000,       // a boolean-not idiom was folded into it
  BB_TAKEN = 0x8000000,         // final conditional branch expected taken: search successor 0 first
  BB_LAYOUT_MARK = 0x20000000,  // transient mark of the block-layout step
  BB_JSR_BODY = 0x40000000,     // block of a subroutine body
  BB_LOOP_REMOVED = 0x80000000, // deleted loop member already removed from the loop records
  BB_LOOP_EXIT_MARKS = BB_LOOP_EXIT | BB_NEST_EXIT | BB_INNER_EXIT,
  BB_KEEP_ON_ALLOC = 0x3a203,   // bits a newly allocated block keeps of the flags it is given
};

// Second flag word.
enum : uint32_t {
  BB2_ALL_THROW = 0x1,      // every path from the block ends in a throw out of the method
  BB2_ALL_CALLS = 0x2,      // every path from the block reaches a block with BB2_CALLS
  BB2_XFER_RESUME = 0x4,    // compiled execution resumes here after an interpreter transfer
  BB2_XFER_PC = 0x8,        // holds the interpreter's transfer pc
  BB2_CALLS = 0x20,         // a quadruple's code calls out (set by live variables)
  BB2_RARE = 0x40,          // rare path
  BB2_NOT_TAKEN = 0x80,     // final conditional branch expected not taken: others first
  BB2_SLOW_SIDE = 0x100,    // first block of a guarded call's slow side (set with BB2_SLOW_SIDE2)
  BB2_SLOW_SIDE2 = 0x200,
  BB2_JOIN = 0x800,         // join mark (where the sides of a guarded call meet again); cleared
                            // when the block is left with one predecessor
  BB2_XFER_BLOCK = 0x1000,  // the transfer block (set together with BB2_XFER_BLOCK2)
  BB2_XFER_BLOCK2 = 0x2000,
  BB2_PROFILED = 0x8000,    // the branch expectation comes from the interpreter's profile
  BB2_SUCC1_RARE = 0x40000, // successor 1 of the block's final branch is a rare side
  BB2_SUCC0_RARE = 0x80000, // successor 0 of the block's final branch is a rare side
  BB2_TP_MOVED = 0x100000,  // an end of the transfer edge that transfer-point motion moved
  BB2_GUARD_CUT = 0x10000000,  // class flow cut off this block, the fast side of a hierarchy guard
};

struct milist;

struct bbattr {
  uint32_t flags;          // 0
  uint32_t flags2;         // 4
  int16_t level_index;     // 8  innermost loop level holding the block
  int16_t forest_depth;    // 10 depth of that level in the loop forest
  int16_t loop_index;      // 12 loop-table entry of the block's loop nest
  uint16_t h14;            // 14
  uint32_t id;             // 16 = index in the block table
  uint32_t n_pred;         // 20
  uint32_t n_succ;         // 24
  uint32_t w28;            // 28
  int32_t *succ;           // 32 successor ids (negated: subroutine entry); exit pad: predecessors
  uint32_t n_cattr;        // 40 code attributes in use
  uint32_t w44;            // 44 zeroed at creation; used by later passes
  uint32_t w48;            // 48
  uint32_t cattr_capacity; // 52
  struct cattr **cattr;    // 56 table of code-attribute pointers
  MethodBlock *mb;         // 64 method whose bytecode the block comes from
  void *lvtab;             // 72 locals table (register assignment)
  uint64_t w80;            // 80 zeroed at creation; used by later stages
  uint64_t w88;            // 88
  uint32_t exit_link;      // 96 nonzero: a removed block stays on the exit pad's predecessor list
  uint32_t w100;           // 100
  void *stk_saved;         // 104 saved entry stack (register assignment)
  // Six stack words. The front end sets the third to minfo.nlocals and the sixth to the block's
  // stack size; register assignment then gives them the meanings of their names.
  uint16_t stk_depth_in;   // 112
  uint16_t stk_int_in;     // 114
  uint16_t stk_fp_in;      // 116
  uint16_t stk_depth_min;  // 118
  uint16_t stk_int_max;    // 120
  uint16_t stk_fp_max;     // 122
  int32_t try_region;      // 124 innermost handler covering the block; -1 none
  // Live variables at entry and exit (live variables, bit v from the most significant end): the
  // one-word set itself up to 64 variables, else the address of a multiword vector; and the most
  // variables live at once in the block.
  uint64_t live_in;        // 128 (not set by the front end)
  uint64_t live_out;       // 136
  uint16_t live_peak;      // 144
  uint16_t h146;           // 146
  uint32_t n_invoke;       // 148 invocation count of the block
  milist *call;            // 152 the inliner's record of the block's first invocation
  // The bytecode null check's exit set (locals known non-null at the block's end, most
  // significant bit first): the one-word set itself up to 64 locals, else the address of a
  // multiword vector from dfinfo.chain_arena.
  uint64_t nullcheck_exit; // 160 zeroed at creation
  uint16_t h168;           // 168 zeroed at creation
  uint16_t h170;           // 170
  uint32_t emit_word[3];   // 172 shrink-wrap and emitter state of the code generator
  // Shrink-wrapping (code generator): the block's save/restore masks, null when the block has none
  // (block 0's is non-zero exactly when shrink-wrapping placed the saves, not the prologue); and
  // the index of the first edge compensation record into the block (EmitContextT::sw_edges, 0 none).
  void *sw_masks;          // 184 not set by the front end
  uint32_t sw_first_edge;  // 192 zeroed at creation
  uint32_t code_word;      // 196 code generator: index of the block's first word in the pass
  uint32_t w200;           // 200 zeroed at creation
  int32_t inline_index;    // 204 inlined-method record of the block's code; -1 none
  int16_t frame_supplement;// 208 0 root, callee's entry for inlined blocks, -2 pads
  uint16_t sync_depth[2];  // 210 monitor depths (the first on entry)
};
static_assert(offsetof(bbattr, id) == 16);
static_assert(offsetof(bbattr, succ) == 32);
static_assert(offsetof(bbattr, cattr) == 56);
static_assert(offsetof(bbattr, try_region) == 124);

// The successors of a block as the passes count them: the exit pad's successor array lists its
// predecessors, so it has none.
inline uint32_t bb_n_succ(const minfo *mi, const bbattr *bb) {
  return bb->id + 1 == mi->n_bb ? 0 : bb->n_succ;
}

// Whether the method has a monitor: it is synchronized (minfo.n_sync), or a live quadruple of a
// block enters or exits one (OPC_MONITOR of monitorenter and monitorexit, OPC_SYNCENTER and
// OPC_SYNCEXIT).
inline bool method_has_monitors(const minfo *mi) {
  if (mi->n_sync > 0) return true;
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    const bbattr *b = mi->bbattr[i];
    if (!b || (b->flags & BB_DELETED)) continue;
    for (uint32_t k = 0; k < b->n_cattr; k++) {
      const cattr *q = b->cattr[k];
      if (!q || (q->oflags & OF_REMOVED)) continue;
      const unsigned op = cattr_opcode(q);
      if (op == OPC_MONITOR || op == OPC_SYNCENTER || op == OPC_SYNCEXIT) return true;
    }
  }
  return false;
}

// Block lists (pre-entry lists of loops, work lists). A list is its head pointer; null is empty.
struct bblist {
  bbattr *block;
  bblist *next;
};

// ---------------------------------------------------------------------------------------------
// Code-insertion request (bb_renumbering): a run first..last of new blocks to be placed before
// (kind CINS_BEFORE) or after (CINS_AFTER) the block `position` of the current numbering.
enum : uint32_t { CINS_AFTER = 0, CINS_BEFORE = 1 };

struct cins_info {
  cins_info *next;
  uint32_t kind;
  int32_t position;
  int32_t first;
  int32_t last;  // inclusive
};

// ---------------------------------------------------------------------------------------------
// Loop records. One linfo per loop nest; its level records (lattr) run from the innermost (index 0)
// outwards, and the outermost level holds every block of the nest.

enum : uint32_t {
  LI_NEST_MULTI = 0x1,          // from nest flag 0x200
  LI_FLAT = 0x20,               // flat record: one level only, no level table
  LI_XFER = 0x1000,             // contains the transfer resume point
  LI_XFER_MAY_DELETE = 0x10000, // with LI_XFER: deleting the loop is allowed nonetheless
  LI_XFER_BEFORE_TOP = 0x40000, // with LI_XFER: the transfer-pc block lies before the loop's top
  LI_RARE = 0x100000,           // loop on a rare path
  LI_HAS_TRY = 0x200000,        // contains a try-range block
  LI_NEW = 0x80000000,          // made by table_expansion
};

struct linfo {
  uint32_t index;          // 0  slot in minfo.linfo
  uint32_t flags;          // 4
  int16_t n_level;         // 8  number of level records
  int16_t forest_depth;    // 10
  int16_t pending_growth;  // 12 members the loop transformations will add (table_expansion)
  uint16_t h14;            // 14 zeroed at creation
  lattr *outermost;        // 16
  lattr **level;           // 24 level table, index 0 innermost; null for a flat record
  linfo *outer;            // 32 enclosing flat record, or null
};

struct lattr {
  bblist *pre_entry;        // 0
  int32_t top;              // 8  smallest member id
  int32_t entry;            // 12 entry block id (0 = none)
  bbattr *entry_pad;        // 16 null until a pad is deployed
  bbattr *header;           // 24
  int32_t bottom;           // 32 largest member id
  uint32_t n_member;        // 36
  uint32_t member_capacity; // 40
  uint32_t w44;             // 44
  bbattr **member;          // 48 the loop's body then its header
  uint16_t level_index;     // 56
  uint16_t forest_depth;    // 58
  int16_t n_exit;           // 60
  uint16_t shape;           // 62 1 for a loop the clean-up pass may delete
  uint32_t *exit;           // 64 exit-block ids, outermost level only; one per exit edge
};

// ---------------------------------------------------------------------------------------------
// Subroutine (jsr) table entry. Its index is the subop of the OPC_JSR attributes that call it.
enum : uint16_t {
  JSR_NORET = 0x2,      // the subroutine never reaches ret
  JSR_ELSEWHERE = 0x4,  // its entry was already reached from elsewhere: no body of its own
};

struct jsr_entry {
  uint32_t n_block;   // 0  blocks of the subroutine body
  uint32_t w4;
  uint32_t *block;    // 8  their ids
  uint16_t flags;     // 16
  uint16_t h[5];      // 18 owned by the passes that work on subroutines
  uint32_t w28;
  uint64_t x[2];      // 32 x[0]: exit stack; x[1] with w48: the call blocks (include/dataflow.h)
  uint32_t w48;       // 48
  int32_t last;       // 52 -1 at creation
};
static_assert(offsetof(jsr_entry, block) == 8);
static_assert(offsetof(jsr_entry, flags) == 16);
static_assert(offsetof(jsr_entry, x) == 32);
static_assert(offsetof(jsr_entry, last) == 52);
static_assert(sizeof(jsr_entry) == 56);

// ---------------------------------------------------------------------------------------------
// Exception-handler table entry (code memory; entry i is try region i). The word at byte 8 of
// entry 0 leads to the catch frames: during a compilation to the working frames, in the finished
// method to the try-region table followed by the frames.
// The range names its first block and the block after it; renumbering keeps naming those blocks
// (a deleted one gives way to the next block kept), so once blocks are reordered the range need no
// longer be a run of ids: each block's try-region number says where it belongs.
struct ehandler_entry {
  uint16_t start;       // 0  first block of the range
  uint16_t end;         // 2  block after the range
  uint16_t handler;     // 4  handler block
  uint16_t h6;
  uint64_t pointer;     // 8
  uint16_t catch_type;  // 16 cp index of the caught class, 0 = any
  uint16_t h18;
  uint32_t w20;
};
static_assert(offsetof(ehandler_entry, start) == 0);
static_assert(offsetof(ehandler_entry, end) == 2);
static_assert(offsetof(ehandler_entry, handler) == 4);
static_assert(offsetof(ehandler_entry, pointer) == 8);
static_assert(offsetof(ehandler_entry, catch_type) == 16);
static_assert(sizeof(ehandler_entry) == 24);

// Inlined-method record, the entry of the catch control-flow table: the handler range [first,
// last] of one method (record 0: the root method).
struct inlined_method {
  MethodBlock *mb;            // 0
  int32_t first;              // 8  first handler index (-1 once the range is empty)
  int32_t last;               // 12 last handler index
  int32_t try_region;         // 16 call-site try region, -1 none
  int32_t enclosing;          // 20 enclosing record, -1 none
  uint16_t frame_supplement;  // 24
  uint16_t h26;
  uint32_t w28;
};
static_assert(offsetof(inlined_method, first) == 8);
static_assert(offsetof(inlined_method, enclosing) == 20);
static_assert(offsetof(inlined_method, frame_supplement) == 24);
static_assert(sizeof(inlined_method) == 32);

// ---------------------------------------------------------------------------------------------
// Catch frames: one slot per try region; the slot's records are the handlers to test, innermost
// first. Built at compile time, read at run time from code memory.
struct CatchRecordT {
  uint64_t sync_depth;  // 0  monitors held when the handler is entered
  uint64_t handler;     // 8  handler-table index while compiling; handler code address when final
  uint64_t cp;          // 16 constant pool of the declaring method
  uint16_t catch_type;  // 24 cp index of the caught class, 0 = any
  uint16_t flag;        // 26 needs-object flag
  uint32_t w28;
};
static_assert(offsetof(CatchRecordT, handler) == 8);
static_assert(offsetof(CatchRecordT, cp) == 16);
static_assert(offsetof(CatchRecordT, catch_type) == 24);
static_assert(offsetof(CatchRecordT, flag) == 26);
static_assert(sizeof(CatchRecordT) == 32);

struct CatchFrameT {
  int32_t count;          // 0  records; -1 = repeats the previous entry
  uint32_t w4;
  CatchRecordT *records;  // 8
};
static_assert(offsetof(CatchFrameT, count) == 0);
static_assert(offsetof(CatchFrameT, records) == 8);
static_assert(sizeof(CatchFrameT) == 16);

// Try-region and monitor-depth region tables: u32 count, entries from byte 16 in search order.
struct RegionEntryT {
  int32_t id;      // 0  try-region number (try table) or monitor depth (sync-depth table)
  uint32_t w4;
  uint64_t start;  // 8  code address; 0 = not open
  uint64_t end;    // 16 exclusive
};
static_assert(offsetof(RegionEntryT, start) == 8);
static_assert(offsetof(RegionEntryT, end) == 16);
static_assert(sizeof(RegionEntryT) == 24);

struct TryRegionTable {
  uint32_t count;  // 0  capacity while emitting, finished entries in the final copy
  uint32_t w4;
  uint64_t w8;
  RegionEntryT entry[];  // 16
};
static_assert(offsetof(TryRegionTable, count) == 0);
static_assert(offsetof(TryRegionTable, entry) == 16);

struct SyncDepthRegionTable {
  uint32_t count;
  uint32_t w4;
  uint64_t w8;
  RegionEntryT entry[];
};
static_assert(offsetof(SyncDepthRegionTable, entry) == 16);

// The passes that name blocks by 16-bit ids (handler entries, OPC_CHA_PATCH) allow at most this
// many blocks in a compilation.
constexpr uint32_t BB_TABLE_MAX = 65535;
