// Block-edge, rare-path and reference-chain routines that the optimisers share when they delete
// an edge of the block graph, find a rare block reachable on an ordinary path, or delete a
// local-variable access from the bytecode form of a method.
//
// Reference chains (bytecode level, only while MI_BCOPT_DF is clear in minfo.flags). Every
// local-variable access carries chains of positions (block id << 16 | index in the block):
//   chain A, the chain word of the destination slot (slot[0].value): for a load or an increment
//     the definitions that reach it, for a store the uses it reaches;
//   chain B, only on OPC_IINC, the chain word of the first source (slot[1].value): the uses the
//     increment's new value reaches.
// A chain word is either a list (a pointer to refchain_node records, null when empty) or holds one
// position inline in its first 4 bytes. Chain A is inline when word0 has RC_INLINE_A; chain B is
// inline when the kind nibble of word0 is non-zero. Positions in block 0 stand for the method's
// parameters and name no code attribute.
#pragma once

#include <cstdint>

struct minfo;
struct cattr;

struct refchain_node {
  uint32_t position;
  refchain_node *next;
};
static_assert(sizeof(refchain_node) == 16);

constexpr uint32_t RC_INLINE_A = 0x2000000;  // word0: chain A holds one position inline

inline uint32_t refchain_position(uint32_t block, uint32_t index) { return block << 16 | index; }
// The inline position of a chain word (its first 4 bytes), and writing it.
uint32_t refchain_inline(const uint64_t *field);
void refchain_set_inline(uint64_t *field, uint32_t position);

// The edge from block `from` to block `to` is being deleted: to's predecessor count drops by one
// unless it is 0 already or `to` is a pad block (BB_DELETED). `from` is not examined.
void DecrementBackward(minfo *mi, uint32_t from, uint32_t to);
// Withdraws the rare-path mark from the block and from every block reachable from it through
// marked blocks (each block cleared before its successors are visited, the last successor first).
// Runs on a work list, so a long chain of rare blocks costs no stack depth.
void ClearRarePath(minfo *mi, uint32_t block);
// Unlinks the first node of the list chain *field whose position equals `position`. When exactly
// one node is left its position is written inline into the field and the answer is 1 (the caller
// marks the chain inline); otherwise 0 and the field keeps its list form.
int delete_ref_from_refchain(uint64_t *field, uint32_t position);
// Deletes the local load (or the increment) at (block, index) from the reference chains of the
// accesses it is linked with; with a non-zero make_empty flag the record then becomes the
// no-operation form (make_nop_cattr, include/cattr_forms.h). With MI_BCOPT_DF set the chains are
// left alone.
void Delete_Load(minfo *mi, uint32_t block, uint32_t index, int make_empty);
void Delete_IINC(minfo *mi, uint32_t block, uint32_t index, int make_empty);
// Routines that no stage calls.
// DecrementBackward for every successor of the block; its entry on the exit pad's predecessor list
// is removed (the gap closed) and the exit pad's count drops when it is a successor.
void DecrementAllForward(minfo *mi, uint32_t block);
// The counterpart of Delete_Load for a store: its position leaves the chain A of every use it reaches.
void Delete_Store(minfo *mi, uint32_t block, uint32_t index, int make_empty);
// Moves the store's record to (new_block, new_index), rewriting its position in the chains of its
// uses, and empties the old slot.
void MoveStore(minfo *mi, uint32_t block, uint32_t index, uint32_t new_block, uint32_t new_index);
// Changes the first node of the list chain *field equal to old_position to new_position; 1 when one
// was found.
int replace_ref_in_refchain(uint64_t *field, uint32_t old_position, uint32_t new_position);
// Whether the store at store_position is the only definition that reaches the use.
int copy_propagation_check_ud(const cattr *use, uint32_t store_position);
// Propagates the source of the store at store_position (an OPC_ICONST, OPC_ACONST or a local load,
// the record `source`) into every use the store reaches whose only reaching definition is the
// store: the use becomes a copy of the source record (its pc kept) and leaves the store's chain.
// When every use was replaced and `flag` and minfo.n_sync are 0, the store and the source become
// empty no-operations. Answers the number of uses replaced.
int copy_propagation(minfo *mi, uint32_t store_position, cattr *store, cattr *source, int flag);
