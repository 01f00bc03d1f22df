// Expression trees of the bytecode-level form. A value is produced by one code attribute and used
// later in the same block through the operand stack; create_tree rebuilds, for a consuming code
// attribute, the tree of code attributes that computes its operands by walking the block
// backwards, and notes which of them have effects (may throw, initialise a class, allocate with
// side effects). Delete_BytecodeTree answers whether the expression whose value a code attribute
// leaves on the stack can be removed without changing behaviour and, when asked, removes it. The
// class-flow array-allocation rewrite and the type-flow compare folding call it once they have
// proven a value unneeded; the dead-store pass searches trees for loads of one local.
//
// Nodes and operand arrays come from minfo.wmem_pass and live until the pool is reset. Every
// refusal leaves the method unchanged, except that a sequence OPC_NEW, OPC_DUP, OPC_POPN(1) met on
// the way is shortened to the OPC_NEW (an equivalent form).
#pragma once

#include <cstddef>
#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;

enum : uint32_t {
  TREE_EFFECT = 0x1,  // the node must stay (it may throw or has another effect)
  TREE_WIDE = 0x2,    // a two-word value (long, double)
};

struct BcTreeT {
  int32_t count;       // operand subtrees
  BcTreeT **operands;  // count entries, zeroed; operand 0 is the value on top of the stack
  bbattr *block;
  cattr **position;    // the entry of the block's code-attribute table holding the record
  uint32_t flags;      // TREE_*
};

enum : uint32_t {
  TREE_CTX_EFFECT = 0x1,      // some node has an effect
  TREE_CTX_FOUND = 0x2,       // a load of the searched local was found
  TREE_CTX_SINGLE_DEF = 0x4,  // that load's definition chain is a single position
  TREE_CTX_FAILED = 0x8,      // the walk failed: no tree
};

struct BcTreeCtxT {
  uint16_t local;   // the local searched for among the tree's loads; 0xffff none
  uint32_t flags;   // TREE_CTX_*
  uint64_t *chain;  // the found load's definition chain (its first operand slot's chain word)
};

// Builds the subtree whose value the code attribute at or below `p` leaves, as operand k of
// `parent`; answers the position of the lowest code attribute of that subtree (the next operand
// lies just before it). Failures and effects are recorded in ctx.
cattr **create_tree(minfo *mi, BcTreeCtxT *ctx, BcTreeT *parent, int32_t k, cattr **p);
// Removes a tree without effects: loads leave the reference chains (Delete_Load), allocations of
// classes not known to be initialised leave a class-initialisation record (OPC_OTHERS of kind 3),
// every other record becomes the no-operation form; mode 0 only unlinks loads and increments.
void delete_tree(minfo *mi, BcTreeT *node, int mode);
// 1 when the expression produced by the code attribute at (block, index) can be removed (and with
// act 1 it has been); 0 when it cannot (nothing changed).
uint64_t Delete_BytecodeTree(minfo *mi, int64_t block, int64_t index, int64_t act);

BcTreeT *alloc_TREE(minfo *mi);
BcTreeT **alloc_nargs(minfo *mi, int32_t n);

// A short text of the tree (mnemonics of its records, operands after their consumer) in `buf`;
// prints nothing. Answers the length the whole text needs (as snprintf does).
size_t show_tree(char *buf, size_t size, const BcTreeT *node);
