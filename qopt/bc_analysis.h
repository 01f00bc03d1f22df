// Control-flow graphs of a method's bytecode, built without the front end's block tables: the
// escape analysis summarises callees it never compiles straight from their bytecode. A graph has
// blocks by pc with successor and predecessor lists, jsr subroutines with their return edges, the
// try regions that cover each block, the exception handlers and the operand-stack depth at every
// block entry. Also the constant-pool accessors that analysis uses while it walks the bytecode.
//
// The bytecode read is live: the method's class is loaded and another thread may be running (and
// the interpreter rewriting) it. An instruction whose opcode is 0xfe is being rewritten; every pass
// yields with sleep(0) and reads the same pc again until the rewrite is over.
//
// Every record and array of a graph is long-lived memory (jit_mem_alloc, type 7); free_bc_cfg gives
// a graph back. A failed build gives back what it took.
#pragma once

#include <cstdint>

struct ClassBlock;
struct FieldBlock;
struct MethodBlock;

// Block flags.
enum : uint32_t {
  BCB_SUBROUTINE_ENTRY = 0x1,  // target of a jsr
  BCB_ENDS_RET = 0x2,          // ends with ret or wide ret
  BCB_ENDS_JSR = 0x4,          // ends with jsr or jsr_w
  BCB_HANDLER_ENTRY = 0x8,     // first block of an exception handler
};

// Block ids: 0 the entry pad, 1 the exit pad, 2 and up the blocks in pc order.
constexpr uint32_t BCB_ENTRY = 0, BCB_EXIT = 1, BCB_FIRST = 2;

struct bc_block {
  uint32_t id;
  int32_t start_pc;      // -1 for both pads
  int32_t end_pc;        // last pc of the block (next block's start - 1); -1 for both pads
  uint32_t flags;        // BCB_*
  int32_t try_region;    // innermost try region covering the block, -1 for none
  uint16_t entry_depth;  // operand-stack words on entry (1 at handler entries)
  uint32_t *preds;       // predecessor ids: in increasing id order, once per edge, return edges last
  uint32_t n_pred;
  uint32_t *succs;       // successor ids (see compute_bc_cfg for their order)
  uint32_t n_succ;
};

// One exception-table entry, in table order.
struct bc_handler {
  uint32_t index;
  uint32_t first_block;    // the block holding the start pc
  uint32_t last_block;     // the block before the one starting at the end pc (the last block)
  uint32_t handler_block;
  uint16_t catch_type;     // constant-pool index of the caught class, 0 for any
};

// The graph. The caller provides the header; compute_bc_cfg fills it.
struct bc_cfg {
  bc_block *blocks;          // indexed by id
  uint32_t n_blocks;         // pads included
  bc_handler *handlers;      // null without handlers
  uint32_t n_handlers;
  uint32_t **region_lists;   // per try region its handler indices; the list ends with the handler
                             // that comes first in the exception table
  uint16_t *region_lengths;  // per try region the list length
  uint32_t n_regions;
};

// Instruction counts of the whole code, unreachable code included.
struct bc_counts {
  uint64_t invocations;  // invokevirtual .. invokeinterface and their rewritten forms
  uint64_t jsrs;         // jsr, jsr_w
  uint64_t allocations;  // new, newarray, anewarray, multianewarray and their rewritten forms
  uint64_t ref_loads;    // aaload, getfield and its rewritten reference forms
};

// Builds the graph of mb's bytecode into *cfg (and the counts when given): 0 when the graph is
// complete, 1 when the method cannot be analysed (malformed or unsupported code, a subroutine shape
// the return edges cannot describe, depths that disagree, memory short). On 1 the header's
// pointers are null and nothing is kept. Never raises an error and never prints.
//
// Successors: a conditional branch [fall-through, target]; goto, goto_w, jsr, jsr_w [target];
// tableswitch and lookupswitch [default, then the targets in table order]; the returns and athrow
// [exit pad]; ret the return points of its subroutine (one per jsr site, in the jsr blocks' id
// order); the last block falling off the code none; any other block [next block]. The entry pad
// has [2]; the exit pad none and one predecessor per return or athrow block.
int compute_bc_cfg(MethodBlock *mb, bc_cfg *cfg, bc_counts *counts);

// Gives back every record and array of a graph compute_bc_cfg built, and clears the header.
void free_bc_cfg(bc_cfg *cfg);

// By bisection over ids 2 .. count - 1: the last block whose start pc (selector 1) or end pc
// (selector 0) is <= pc. With fewer than three records: (count - 1 + 2) / 2.
uint32_t find_basic_block_index(const bc_block *blocks, uint32_t count, int32_t pc, int selector);

// Constant-pool accessors for the instruction at insn (opcode first) of a method of cb. Each
// answers 0 when the entry is out of range (index 0 or at or above the pool's count), has another
// tag or is not usable. The index is the two operand bytes, except for the rewritten forms
// invokevirtual_quick (0xd6), invokevirtualobject_quick (0xdb) and the field forms 0xce .. 0xd1,
// whose index is the second operand byte alone; invokesuper_quick (0xd8) names a method-table slot
// of cb.
MethodBlock *getMethodBlock(ClassBlock *cb, const uint8_t *insn);
const char *getMethodSignature(ClassBlock *cb, const uint8_t *insn);
FieldBlock *getFieldBlock(ClassBlock *cb, const uint8_t *insn);
const char *getFieldSignature(ClassBlock *cb, const uint8_t *insn);
ClassBlock *getTypeBlock(ClassBlock *cb, const uint8_t *insn);
const char *getTypeSignature(ClassBlock *cb, const uint8_t *insn);
