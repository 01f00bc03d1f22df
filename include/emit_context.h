// The emission context: the state of one emission pass. Every emitter of the code generator and
// every instruction encoder takes a pointer to it first. A context lives on the stack of whoever
// emits code (the emission driver for both passes over a method, or a glue builder or patcher for a
// single sequence) and owns nothing that outlives the emission.
#pragma once
#include <cstddef>
#include <cstdint>

struct MethodBlock;
struct minfo;
struct bbattr;
struct cs_struct;          // list scheduler state
struct Cp2imfNodeT;        // code-position-to-inlined-frame record
struct InvokeBackpatchT;   // invoke site to back-patch after the blocks

// One recorded branch (or 8-byte jump-table slot) to fix once block addresses are known.
struct BackPatchEntryT {
  uint64_t site;       // code address just after the branch word or table slot; 0 = ignored
  int32_t target;      // target block id
  int32_t source;      // block that holds the branch
  uint64_t syncDepth;  // monitor depth when the branch was emitted
};

enum { BACKPATCH_BLOCK_ENTRIES = 64 };

// One site of an inlined-frame map (codegen/inlined_frame_maps.cpp): a code position where the run
// time can stop (the return address of a call, a trap, the call of a raising routine) and the
// inlined-frame record of the code there. The emission context keeps two lists, newest first.
struct Cp2imfNodeT {
  Cp2imfNodeT *link;  // the site registered before this one on the same list; null ends the list
  int64_t offset;     // code position in instruction words from the start of the method's code memory
  void *frame;        // inlined-frame record (an entry of minfo.sfs), null for the compiled method
};

// Back-patch entries come in blocks of 64, chained to the previous block.
struct BackPatchBlockT {
  uint32_t count;
  BackPatchBlockT *prev;
  BackPatchEntryT entries[BACKPATCH_BLOCK_ENTRIES];
};

// The register saves and restores of one shrink-wrap edge (or of the prologue or a return): the
// callee-saved registers to store and to reload, and whether the return address is reloaded into
// LR from the frame.
struct SaveRestoreMasks {
  uint32_t gpr_save;
  uint32_t gpr_restore;
  uint32_t fpr_save;
  uint32_t fpr_restore;
  uint32_t reload_lr;
};

// Edge compensation record (records numbered from 1): the register saves or restores that one
// control-flow edge into a block needs, placed as a stub that branches on to the block.
struct EdgeCompRecordT {
  SaveRestoreMasks *masks;  // the edge's register-set record from shrink-wrapping
  uint64_t stub_addr;    // address of the compensation code emitted for the edge
  uint64_t branch_addr;  // address of the branch closing that code (patched to reach the block)
  int32_t source;        // source block id
  int32_t next;          // next record for the same target block; 0 ends the chain
};

// Block range of the emission driver, one per block id but the exit pad: the register-set word
// shrink-wrapping fills, and the block's first code address and the address after its last word
// (emitting pass). Merged, the same records are the method's shrink-wrap ranges.
struct ShrinkWrapEntry {
  uint64_t masks;
  uint64_t start;
  uint64_t end;
};
static_assert(sizeof(ShrinkWrapEntry) == 24, "shrink-wrap range layout");

struct EmitPassChecks;  // the emission driver's per-quadruple word counts (codegen/emit_driver.h)

// Type-check site record, one reserved per quadruple.
struct TypeCheckSiteT {
  uint64_t site;        // placeholder word that becomes the branch to the stub
  uint32_t kind;        // kind of check
  int64_t sync_depth;   // monitor depth at the site
  uint32_t bb_id;       // block id
};

// A store of a result into its spill slot, deferred to the end of the quadruple.
struct PendingSpillT {
  int32_t offset;  // frame offset
  uint8_t reg;     // physical register
  uint8_t kind;    // operand type nibble (0x10 int ... 0x50 float); 0 = free
};

// Classes whose initialisation was already ensured in the current block.
struct ClinitSeenT {
  int32_t count;  // -1 = none
  uint64_t classes[8];
};

// Bits of EmitContextT::flags.
enum : uint32_t {
  EMIT_SCHED_OPEN = 0x1,        // the scheduling window is open: words go to the scheduler
  EMIT_SCHED_OFF = 0x10,        // no scheduling for this method
  EMIT_NO_TOC_POOL = 0x10000000,  // r2 holds another module's TOC: no pooled constants
  EMIT_R0_KNOWN = 0x40000000,     // r0 holds the value in r0_value
  EMIT_R0_BUSY = 0x80000000,      // r0 holds an operand of the sequence being emitted
};

// Bits of EmitContextT::flags2.
enum : uint32_t {
  EMIT2_FRAME_USED = 0x2,          // the code uses its frame for spill or scratch slots
  EMIT2_NATIVE_GLUE = 0x80000000,  // the context generates native-method glue
};

enum : int16_t { EMIT_PASS_SIZING = 1, EMIT_PASS_EMITTING = 2 };

// Reasons kept in EmitContextT::error. An encoder that knows the word it would write to be wrong
// writes nothing wrong and records a reason instead; the first reason is kept. The emission driver
// fails the compilation when the word is set after a pass; glue builders abort.
enum : uint32_t {
  EMIT_OK = 0,
  EMIT_ERR_NO_SCHEDULER = 1,     // a scheduling window was found open but no scheduler exists
  EMIT_ERR_NO_MODEL = 2,         // no processor execution model is installed
  EMIT_ERR_BAD_CONDITION = 3,    // condition 0, 13, 14 or above 16 for a branch
  EMIT_ERR_R0_WIDE_ADD = 4,      // add/subtract on r0 with a constant beyond 16 signed bits
  EMIT_ERR_WINDOW_OPEN = 5,      // a data word emitted while the scheduling window is open
  EMIT_ERR_DS_ALIGN = 6,         // DS-form displacement not a multiple of 4
  EMIT_ERR_R0_CLOBBER = 7,       // r0 needed as scratch while it holds an operand
  EMIT_ERR_NOT_BUILT = 8,        // a routine of a later stage was called (placeholder)
  EMIT_ERR_BAD_OPERAND = 9,      // an operand the encoder cannot express
  EMIT_ERR_NO_ROUTINE = 10,      // a runtime-library routine that is absent
  EMIT_ERR_PATCH_REACH = 11,     // a one-word call site out of bl reach of its target
  EMIT_ERR_SCHED_LOST = 12,      // the list scheduler would have lost or misplaced an instruction
  EMIT_ERR_SCHED_NO_CLASS = 13,  // a scheduled memory access without a memory class
  EMIT_ERR_DATA_TABLE_FULL = 14, // the method's data table would exceed 65535 words
  EMIT_ERR_SPILL_QUEUE = 15,     // a fourth spill store queued before the queue was emitted
  EMIT_ERR_NO_MEMORY = 16,       // memory for an inlined-frame site or map could not be had
  EMIT_ERR_MONITOR_SLOT = 17,    // the frame slot of an inlined method's lock object is unknown
  EMIT_ERR_PATCH_LIMIT = 18,     // a patch sequence longer than the words it may replace
};

struct EmitContextT {
  uint32_t flags;             // pass-level flag bits (EMIT_SCHED_OPEN, ...)
  uint32_t flags2;            // method-level flag bits (EMIT2_...)
  uint64_t code_ptr;          // where the next word goes; an offset from 0 in the sizing pass
  Cp2imfNodeT *imf_list;      // inlined-frame records of call sites
  Cp2imfNodeT *imf_exc_list;  // inlined-frame records of exception sites
  cs_struct *cs;              // list scheduler state while scheduling
  MethodBlock *mb;            // method being compiled; null in one-off contexts
  struct minfo *minfo;        // compile context
  bbattr **bbtable;           // block table indexed by block id
  BackPatchEntryT *bp_entry;  // next free back-patch entry
  BackPatchBlockT *bp_block;  // current block of back-patch entries
  uint64_t *bb_addr;          // code address of each block
  int32_t cur_bb;             // block being emitted; -1 outside any block
  int32_t cur_quad;           // quadruple being emitted within its block
  int32_t branch_quad;        // conditional-branch quadruple being emitted
  uint32_t nwords;            // words emitted so far in this pass
  uint32_t dt_words;          // words of the data table in front of the header
  int16_t pass;               // EMIT_PASS_SIZING or EMIT_PASS_EMITTING
  uint64_t outarg_size;       // bytes of the outgoing-argument area
  uint32_t stackobj_off;      // frame offset of the stack-allocated objects
  int32_t *spill_slot;        // per symbolic register: spill slot offset, or a small constant (< 0)
  uint32_t save_off;          // frame offset of the register save area
  uint32_t frame_size;        // frame size in bytes
  PendingSpillT pending_spill[3];
  uint8_t nsave_gpr;          // GPRs in gpr_save
  uint8_t nsave_fpr;          // FPR save slots: 32 - the lowest register of fpr_save (0 none)
  ClinitSeenT *clinit_seen;
  uint64_t entry;             // the method's entry address
  uint64_t code_buf;          // start of the code memory of the method (emitting pass)
  uint64_t code_start;        // address of the first word of this pass (0 when sizing)
  TypeCheckSiteT *tc_next;    // next free type-check site record
  TypeCheckSiteT *tc_sites;   // first type-check site record
  EdgeCompRecordT *sw_edges;  // edge compensation records, or null
  InvokeBackpatchT *ib_list;  // invoke sites to back-patch after the blocks
  uint32_t sched_saved;       // scheduling-window bit saved by a last-frame sequence
  uint32_t gpr_written;       // GPRs written somewhere in the method
  uint32_t fpr_written;
  uint32_t gpr_save;          // GPRs the prologue saves
  uint32_t fpr_save;
  uint32_t gpr_used;          // GPRs the register allocator gave to variables by fitting
  uint32_t fpr_used;
  uint8_t cr0_valid;          // 1: CR0 holds a compare (see cr0_reg)
  uint8_t cr0_result;         // 1: CR0 compares the last quadruple's result with zero
  int64_t cr0_reg;            // register CR0 compares with zero; -1 none
  uint64_t cr0_end;           // code_ptr just after the instruction that set CR0
  int64_t sync_depth;         // monitor depth of the block being emitted
  uint32_t error;             // first reason an encoder refused a word (EMIT_ERR_...); 0 none
  int64_t r0_value;           // the value r0 holds while EMIT_R0_KNOWN is set
  // Emitting pass of a method: the first address past the allowed bytes. Words that would lie at
  // or beyond it are counted but not written (the emission driver then reports the overrun).
  // 0: no limit.
  uint64_t code_limit;
  EmitPassChecks *checks;     // the driver's record of words per quadruple, or null
  uint32_t profile_inst;      // per-instruction profile switch: 1 keeps _PROFOUT_INST silent
};

static_assert(sizeof(BackPatchEntryT) == 24, "back-patch entry layout");
static_assert(offsetof(EmitContextT, flags) == 0 && offsetof(EmitContextT, code_ptr) == 8,
              "emission context starts with its flag words and the code pointer");

// The emitter words of a block record (bbattr::emit_word) that the encoders fill outside the
// scheduled path: the general and floating registers the block's code reads or writes (bit n =
// register n), and whether it contains a call (set to 1 in the sizing pass by call encoders).
enum { BB_EMIT_GPR_TOUCHED = 0, BB_EMIT_FPR_TOUCHED = 1, BB_EMIT_HAS_CALL = 2 };

// Stores one word of code at `address`, unless it lies beyond the context's code limit.
inline void emit_store_code_word(const EmitContextT *ctx, uint64_t address, uint32_t word) {
  if (ctx->code_limit == 0 || address + 4 <= ctx->code_limit)
    *reinterpret_cast<uint32_t *>(address) = word;
}

// Records an encoder's refusal; the first reason is kept.
inline void emit_set_error(EmitContextT *ctx, uint32_t reason) {
  if (ctx->error == EMIT_OK) ctx->error = reason;
}

// Sets up a context for one sequence written at `code` by a patcher or glue builder: emitting
// pass, no scheduling, no method, outside any block, with `bp` as its cleared back-patch block.
// The caller flushes the written range from the instruction cache itself.
void emit_context_init_oneoff(EmitContextT *ctx, void *code, BackPatchBlockT *bp);
