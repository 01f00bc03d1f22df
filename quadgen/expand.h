// The walk state shared by the expansions of dup2copy and the helpers that write records at the
// output cursor. Internal to the stack-copy expansion.
#pragma once

#include <cstdint>

#include "bbattr.h"
#include "quadgen/stack_copy.h"

struct minfo;

struct expand_walk {
  minfo *mi;
  bbattr *bb;
  rebuild_state st;
  cattr **cursor;      // next entry to write
  uint32_t index;      // attribute being expanded
  uint8_t scale_op;    // X: OPC_LOP15, or OPC_IOP2 with NLAINDEX
  bool quick;          // request level 2
  uint32_t fresh;      // fresh locals made so far
  int32_t monitor_local;  // monitor local of a synchronized method, -1 none
  uint32_t n_invoke;
  uint32_t max_args;
  bool failed;         // an illegal swap or memory failure was met
};

// Stack tops of the attribute being expanded.
struct tops {
  int t, r, ft, fo;
};

// A fresh local may be made (the limits of the stack-copy rules).
bool fresh_local_ok(const expand_walk &w);
// Makes one: answers its number (minfo.nlocals grows by one).
uint16_t make_fresh_local(expand_walk &w);

// Room for n more records (0, or 1 on failure; the walk is then marked failed).
int room(expand_walk &w, uint64_t n);
// A copy of *op at the cursor with opcode `opc`; the cursor advances. Null on failure.
cattr *new_record(expand_walk &w, cattr **op, uint8_t opc);
// A record in the initial state (every field cleared, pc -1, cflags 0x8, slot registers none) with
// opcode `opc` at the cursor; the cursor advances. Null on failure.
cattr *fresh_record(expand_walk &w, uint8_t opc);
// The operation itself at the cursor; the cursor advances.
void place(expand_walk &w, cattr **op);
inline void set_opcode(cattr *c, uint8_t opc) { c->word0 = (c->word0 & ~CA_OPCODE_MASK) | opc; }
inline void set_regs(cattr *c, int s1, int s2, int d) {
  if (s1 != -0x10000) c->slot[1].reg = (uint16_t)s1;
  if (s2 != -0x10000) c->slot[2].reg = (uint16_t)s2;
  if (d != -0x10000) c->slot[0].reg = (uint16_t)d;
}
constexpr int KEEP = -0x10000;  // set_regs: leave this halfword

// Expansions of the operations inside a block; each answers 0, or 1 on failure. Those answering
// -1 do not handle the opcode (the caller places it unchanged).
int expand_check(expand_walk &w, cattr **op, const tops &tp);
int expand_call(expand_walk &w, cattr **op, const tops &tp);
// Records at a block's start (handler link, prologue, argument copies, monitor entry) and the
// number of them a block needs.
uint32_t block_start_extras(expand_walk &w, bbattr *b);
int expand_block_start(expand_walk &w, bbattr *b);

// The class-initialisation conditions.
struct ClassBlock;
bool clinit_needed_for_class(const minfo *mi, const ClassBlock *cb);
bool clinit_needed_for_member(const minfo *mi, const ClassBlock *cb);
// The method block whose code the block holds.
struct MethodBlock;
MethodBlock *code_method(const expand_walk &w);
