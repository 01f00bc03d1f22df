// Stack-form methods for the register-assignment tests: a block graph from the block-graph text
// (tests/support/block_graph.h) whose blocks then get hand-written stack-form code attributes.
//
// Method text: the block-graph lines, plus one code line per block that needs code:
//
//   C1: iload 0; iload 1; iop2 1; ireturn
//
// replaces the whole code-attribute table of block 1 (its successors stay those of its graph line,
// so the last attribute should agree with them). One attribute per item, items separated by ';':
//
//   mnemonic[/kind] [arg] [key=value ...]
//
//   mnemonic  the opcode name without OPC_, in any case (iload, iop2, dup2x1, vinvoke, ...);
//             return, ret and nop for the OPC_OTHERS kinds 1, 2 and 5
//   /kind     the kind nibble
//   arg       iconst/lconst/fconst/dconst: the constant; jsr: the jsr table index (whole
//             sub-operation; give the entry block as t= too, the depth-first build reads it); goto and compare-and-branch: the target (B3 or 3); others: the
//             sub-operation's leading halfword (local, operation code, pop count)
//   keys      h0= h1= (sub-operation halfwords), nargs= (low byte of h1: argument entries),
//             sub= (whole sub-operation), t= (target word), c= (constant), w0= (bits ORed into
//             word0), ref=, range=LO:HI (a ranged int load: word0 0x80000000, the bounds in the
//             upper halves of the target and ref words)
//
// The method block is made per method: signature and access flags as given. The depth-first list
// and the subroutine block lists are built (regenerate_dfs_list) unless `dfs` lines are given.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "stack_regs.h"

struct minfo;
struct bbattr;
struct cattr;

struct sc_method {
  const char *text;
  uint16_t maxstack;
  uint16_t nlocals;
  const char *signature = "()V";
  uint16_t access = 0x0008;  // ACC_STATIC
};

// A compile context for the method (pools: main, per-stage and auxiliary). Aborts on a syntax
// error. sc_free releases it.
minfo *sc_build(const sc_method &m);
void sc_free(minfo *mi);

// Replaces block `id`'s code with the attributes of `code` (the items of a code line).
void sc_code(minfo *mi, uint32_t id, const std::string &code);

// A zeroed method locals table of 2 x nlocals entries (what method_regalloc makes), and a zeroed
// block table of the same size attached to block `id`.
lv_entry *sc_method_table(minfo *mi);
lv_entry *sc_attach_block_table(minfo *mi, uint32_t id);

// BB_stack_regalloc over the whole method with a fresh method table whose parameters are marked
// (bool_type_init_for_local_vars), as method_regalloc does; answers its result.
int sc_regalloc(minfo *mi, lv_entry **method_table = nullptr);

// BB_stack_trace of block `id` alone, from the entry stack `entry` (bottom first; counts derived
// from the kinds), with block 0's table as the method table.
struct sc_trace_result {
  int rc;
  int depth, n_int, n_fp;
  std::vector<stk_entry> stack;   // the working stack after the block (`depth` entries)
  std::vector<uint8_t> scratch;   // the block's double map
};
sc_trace_result sc_trace(minfo *mi, uint32_t id, const std::vector<stk_entry> &entry = {});
stk_entry sc_entry(uint32_t kind, int64_t origin = -1, cattr **producer = nullptr);

// The four stack tops of an attribute and the six counts of a block, for comparisons.
struct sc_tops {
  int itop_in, itop_out, ftop_in, ftop_out;
  bool operator==(const sc_tops &) const = default;
};
struct sc_counts {
  int depth_in, int_in, fp_in, depth_min, int_max, fp_max;
  bool operator==(const sc_counts &) const = default;
};
sc_tops sc_tops_of(const cattr *c);
std::vector<sc_tops> sc_block_tops(minfo *mi, uint32_t id);
sc_counts sc_counts_of(bbattr *b);
cattr *sc_attr(minfo *mi, uint32_t id, uint32_t index);

std::string sc_describe(const sc_tops &t);
std::string sc_describe(const sc_counts &c);
inline std::ostream &operator<<(std::ostream &o, const sc_tops &t) { return o << sc_describe(t); }
inline std::ostream &operator<<(std::ostream &o, const sc_counts &c) { return o << sc_describe(c); }
