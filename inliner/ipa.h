// Stored-memory summaries of callees: for a method, the kinds of memory it and everything it calls
// may write, and whether it may throw, so that commoning need not assume that a call kills every
// remembered value. Computed on demand from the bytecode, recursively over the callees, cached in
// the callee's inlining summary for the compilation and folded into its method block's flag word.
#pragma once

#include <cstdint>

struct minfo;
struct MethodBlock;
struct MIsinfoT;
struct w_pool_ctrl;

// Summary word (the low 32 bits; the upper half is all ones once computed):
//   bits 0-9 instance fields written by field type, 10-19 static fields (10 + type), 20-29 array
//   elements (20 + type), 30 may throw, 31 computed. Types: J 0, I 1, Z 2, B 3, S 4, C 5, F 6,
//   D 7, L 8, [ 9.
constexpr uint64_t STINFO_MAY_THROW = 1ull << 30;
constexpr uint64_t STINFO_COMPUTED = ~0ull << 31;      // bit 31 and the upper half
constexpr uint64_t STINFO_WRITES_ALL = 0x7fffffffull;  // writes everything and may throw
constexpr uint64_t STINFO_UNKNOWN = ~0ull;             // a callee without a summary
constexpr uint64_t STINFO_ARRAYCOPY = ~0ull << 20;     // System.arraycopy
constexpr uint64_t IPA_MB_FLAG_MASK = 0xe0400006;      // the folded bits in the method block

// Native stack asked for before each level of the recursion over callees: one level runs a
// callee's prescan, its scan and the summary frames (measured by the unit test).
constexpr uint64_t IPA_LEVEL_STACK = 16384;

// The summary record of one method, hung on its inlining summary (MIsinfoT.summary).
struct ipa_summary {
  MIsinfoT *mis;
  uint64_t in_progress;  // bit 31 and above set while or after the method was analysed
  uint64_t final_word;   // the summary, bit 31 and above set once computed
  uint64_t local;        // what the method's own bytecode writes
};

// One node of an analysis: a local (kind -3 when it holds an object argument), the returned
// value (node 3) or an invocation (kind -4, numbered from 4 + local count on).
struct ipa_node {
  uint32_t pc;
  MethodBlock *callee;
  int16_t kind;
  uint16_t cp_index;
};
constexpr int16_t IPA_OBJECT_ARG = -3;
constexpr int16_t IPA_INVOCATION = -4;

struct ipa_analysis {
  MIsinfoT *mis;
  minfo *mi;
  uint32_t n_nodes;
  ipa_node *nodes;
  uint32_t next_invocation;
  w_pool_ctrl *pool;
  ipa_summary *summary;
};

// The kill mask of a call of callee narrowed to what the callee may write. Unchanged under the
// saved option NIPA or the option NIPA_ST. When bit 30 of the caller's context word is set and
// the callee may throw, the callee counts as writing everything.
uint64_t ipa_check_stored(minfo *mi, void *ee, MethodBlock *callee, uint64_t kill_mask,
                          uint32_t caller_context);
// The method's summary; all ones when none can be made.
uint64_t ipa_get_stinfo(minfo *mi, MethodBlock *mb, ipa_analysis *caller, void *ee, int depth);

// The steps.
void ipa_analyze_a_method(minfo *mi, MethodBlock *mb, ipa_analysis *caller, void *ee, int depth);
void ipa_mip_init(ipa_analysis *a);
void ipa_mark_objarg(ipa_analysis *a);
int ipa_newnode(ipa_analysis *a);  // the next invocation node's index, -1 when the table is full
int ipa_scancode(ipa_analysis *a, void *ee);                       // 0, or 1 when the scan fails
int ipa_summarize_stinfo(ipa_analysis *a, void *ee, int depth);   // 0, or 1 on failure
MethodBlock *ipa_get_resolved(const MethodBlock *holder, uint32_t index, unsigned opcode);
bool ipa_is_polymorphic(unsigned opcode, const MethodBlock *callee);
bool ipa_in_try_region(const MethodBlock *mb, uint32_t pc);
bool ipa_in_uncaught_athrow(const ipa_analysis *a, uint32_t pc);
uint64_t IPAmb_shrink(uint64_t summary);

// The scan's opcode table: {pops, pushes} words by opcode; pushes 0xff marks an opcode the scan
// examines.
struct ipa_action {
  uint8_t pops, pushes;
};
const ipa_action *ipa_opc_action();
