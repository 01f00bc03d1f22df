// The word protocol every instruction encoder follows: counting in the sizing pass, writing in the
// emitting pass, or handing the word to the list scheduler with an instruction record while a
// scheduling window is open; the unmovable words that close and reopen the window; instruction
// keys for the processor models; and the small bit utilities the encoders share.
#pragma once
#include <cstdint>

#include "cond_code.h"
#include "emit_context.h"
#include "mem_kind.h"
#include "ppc/inst_forms.h"

// ---------------------------------------------------------------------------------------------
// Instruction record handed to the list scheduler.
struct inst_buf {
  uint64_t gpr_use;   // general registers read (bit n = register n)
  uint64_t gpr_def;   // general registers written
  uint64_t fpr_use;   // floating registers read
  uint64_t fpr_def;   // floating registers written
  uint64_t cr_use;    // CR and special registers read (INSTCR_...)
  uint64_t cr_def;    // CR and special registers written
  uint64_t unit;      // execution-unit class from the processor model
  int64_t latency;    // result latency in cycles
  uint32_t mem_kind;  // memory-kind word; 0 marks an empty record
  int64_t disp;       // displacement of a memory access, else 0
  int64_t nwords;     // words in `words` (1 for every encoder)
  uint32_t words[32];
  Cp2imfNodeT *imf_fixup;  // inlined-frame record to re-address once placed, or null
};

// Bits of cr_use / cr_def.
constexpr uint64_t INSTCR_CR0 = 1;    // CR field 0
constexpr uint64_t INSTCR_CR1_7 = 2;  // CR fields 1-7 taken together
constexpr uint64_t INSTCR_CR = 3;     // the whole condition register
constexpr uint64_t INSTCR_LR = 4;
constexpr uint64_t INSTCR_CTR = 8;
constexpr uint64_t INSTCR_XER = 16;   // carry and summary overflow
constexpr uint64_t INSTCR_MQ = 64;

// List scheduler state of one compilation (the scheduler keeps up to 8 stages of at most 5 slots).
struct cs_struct {
  int32_t head;
  int32_t nstages;
  uint64_t busy_gpr[8];
  uint64_t busy_fpr[8];
  uint64_t busy_cr[8];
  uint64_t out;             // where the next flushed word goes
  inst_buf *slot[8][5];
  inst_buf pool[8 * 5 + 1];
  inst_buf *current;        // the record the encoders are filling
};

// What a processor model returns for an instruction key.
struct execute_info {
  uint32_t unit;
  uint32_t latency;
};

// The selected processor model: (context, inst_key, result area, size of the area = 8) -> 1.
using execute_info_fn = int (*)(EmitContextT *ctx, uint32_t key, void *result, int size);
extern execute_info_fn get_execute_info;

// List scheduler entry points.
int cs_method_initialize(EmitContextT *ctx);
void cs_method_finalize(EmitContextT *ctx);
int cs_bb_initialize(EmitContextT *ctx, uint64_t code_addr);
uint64_t cs_bb_finalize(EmitContextT *ctx);
void insert_inst(EmitContextT *ctx);

// ---------------------------------------------------------------------------------------------
// Instruction keys: primary opcode in bits 0-9, extended opcode in bits 10-19, variant from bit 20.
enum : uint32_t {
  KEYV_NOP = 1,     // ori 0,0,0
  KEYV_ALT = 2,     // mcrxr and fcmpu
  KEYV_RC = 4,      // record form
  KEYV_CARRY = 16,  // carry forms
  KEYV_MQ = 32,     // MQ-writing multiply of the older family
  KEYV_MTCRF = 512,
};
constexpr uint32_t inst_key(uint32_t primary, uint32_t ext = 0, uint32_t variant = 0) {
  return primary | ext << 10 | variant << 20;
}
constexpr uint32_t KEY_RC = KEYV_RC << 20;  // added to a key for the record form

// The branch placeholder: a target not known yet (encoded as displacement 0, patched later).
constexpr uint64_t BRANCH_PLACEHOLDER = 0xfee1deadcafebabeull;

constexpr uint32_t NOP_WORD = d_form(24, 0, 0, 0);  // ori 0,0,0

// Register bit of a mask: the number is taken modulo 64 and contributes only when below 32.
constexpr uint64_t reg_bit(int r) {
  return (static_cast<unsigned>(r) & 63) < 32 ? uint64_t(1) << (static_cast<unsigned>(r) & 63) : 0;
}

// What an instruction does to the compare-elision fields of CR field 0.
enum Cr0Effect : uint8_t {
  CR0_KEEP = 0,     // leaves CR0 (and the fields) alone
  CR0_COMPARE = 1,  // CR0 now compares cr0_reg (the descriptor's register) with zero
  CR0_CLOBBER = 2,  // CR0 holds no compare of a register with zero
};

// One instruction word as an ordinary encoder describes it.
struct InstWord {
  uint32_t word;
  uint32_t key;
  uint64_t gpr_use, gpr_def;
  uint64_t fpr_use, fpr_def;
  uint64_t cr_use, cr_def;
  uint32_t mem_kind;     // MEMK_NONE, or the completed memory kind
  int64_t disp;          // memory displacement, else 0
  Cr0Effect cr0;
  int cr0_reg;           // for CR0_COMPARE
  Cp2imfNodeT *imf;      // inlined-frame record for the scheduler, or null
};

// Builds the common descriptor of a non-memory word.
inline InstWord inst_word(uint32_t word, uint32_t key, uint64_t gpr_use, uint64_t gpr_def) {
  InstWord w{};
  w.word = word;
  w.key = key;
  w.gpr_use = gpr_use;
  w.gpr_def = gpr_def;
  w.mem_kind = MEMK_NONE;
  return w;
}

// Steps 1-7 of an ordinary (schedulable) encoder for one word.
void emit_inst(EmitContextT *ctx, const InstWord &w);

// Closes the scheduling window before an unmovable word (when a method is being emitted and the
// window is open); returns whether it was open on entry, for emit_window_reopen.
bool emit_window_close(EmitContextT *ctx);
void emit_window_reopen(EmitContextT *ctx, bool was_open);

// An unmovable word: close the window, write the word directly, reopen.
void emit_inst_unmovable(EmitContextT *ctx, const InstWord &w);

// Completes a caller's memory kind: adds the handler-store bit to a store in a block covered by an
// exception handler.
uint32_t complete_mem_kind(const EmitContextT *ctx, uint32_t kind);

// Block-record effects outside the scheduled path.
uint32_t current_block_flags(const EmitContextT *ctx);
void mark_block_regs(EmitContextT *ctx, uint64_t gprs, uint64_t fprs);
// A call in the current block: the sizing pass sets the block's call word; in the emitting pass
// debug builds check that the sizing pass saw it.
void mark_block_call(EmitContextT *ctx);

// ---------------------------------------------------------------------------------------------
// Data words and nops.
int emit_word(EmitContextT *ctx, uint32_t word, int n);
void emit_addr(EmitContextT *ctx, uint64_t value);
void emit_nop(EmitContextT *ctx, int n);

// ---------------------------------------------------------------------------------------------
// Conditional branch fields.
enum BranchHintRule {
  BHINT_DISPLACEMENT,  // bc with a displacement: reversal bit by the displacement's sign
  BHINT_REGISTER,      // branches to LR/CTR: reversal bit for likely taken only
  BHINT_NONE,          // no hint bits at all (except on maple)
};

enum BranchKind { BRANCH_ALWAYS, BRANCH_NEVER, BRANCH_COND, BRANCH_INVALID };

struct BranchFields {
  BranchKind kind;
  uint32_t bo;
  uint32_t bi;
};

// BO and BI (with the prediction bits of the running processor) for condition `cond` (with its hint)
// on CR field `crf` and displacement `disp`. Condition 1 gives BRANCH_ALWAYS (the caller emits the
// unconditional form), 8 BRANCH_NEVER (the caller emits a nop in its place); 0, 13, 14 and values
// above 16 give BRANCH_INVALID and set the context's error word.
BranchFields branch_fields(EmitContextT *ctx, uint32_t cond, int crf, int64_t disp,
                           BranchHintRule rule);

// The reversal bit (BO value 1) of the older encoding for a branch with displacement `disp` and the
// hint bits of `hint`: set for a likely-taken forward or a likely-not-taken backward branch.
uint32_t displacement_reversal_bit(uint32_t hint, int64_t disp);

// Trap TO field for conditions 1-12 (8, never, gives TO 0) into *to. Any other condition is
// refused: the context's error word is set (EMIT_ERR_BAD_CONDITION) and the result is false.
bool trap_to(EmitContextT *ctx, uint32_t cond, uint32_t *to);

// ---------------------------------------------------------------------------------------------
// Bit utilities.
int cntlz(uint64_t value);        // leading zeros of the low 32 bits (32 for 0)
int cntlz_64(uint64_t value);     // leading zeros of 64 bits (64 for 0)
bool contiguous(int32_t value);   // one run of ones, wrapping runs included
bool contiguous_64(uint64_t value);  // one run of ones on 64 bits, no wrapping
int count_number_of_bits(uint64_t value);  // population count of the low 32 bits

// The running processor's type code (vamo_processor_type; the codes are in cpu_model.h).
int64_t current_processor_type();
