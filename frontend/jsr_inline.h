// Subroutine (jsr/ret) inlining: every call site gets a private copy of the subroutine's blocks,
// so that later passes see ordinary jumps only.
#pragma once
#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;
struct w_pool_ctrl;

// The request's NINLINEJSR bit (crinfo.options[1]): subroutines are not inlined.
constexpr uint32_t OPT1_NINLINEJSR = 0x8;

// 0 when the method needs no further work here (inlined, or inlining not wanted), 1 when the
// attempt must be abandoned; minfo.flags 0x4000000 with the request's NINLINEJSR bit then asks
// for a retry at the same level without subroutine inlining. `pool` is not used.
int inline_jsr(minfo *mi, w_pool_ctrl *pool);
// Inlines one instance of the subroutine entered at s, whose entry copy is c, returning to r.
// 0, or -1 when the instance cannot be inlined.
int inline_jsr_recursive(minfo *mi, bbattr *s, bbattr *c, bbattr *r, uint64_t *entry_set);
// Copy of a block: kind 0 whole; 1 the entry copy of a subroutine whose return address stays on
// the stack (a null constant stands for it); 2 the entry copy of one whose first operation stores
// or pops the return address (dropped). A following copy is placed right after the copy of its
// layout predecessor. Null when a needed copy is missing.
bbattr *create_basic_block(minfo *mi, bbattr *src, int kind, bbattr **map, bool following);
// Moves every successor entry and branch target equal to id - 1 in the copied blocks to id.
void renumber_bb(minfo *mi, uint32_t id);
void update_branch_targets(cattr *last, bbattr **map);
void update_branch_target(cattr *last, int32_t old_id, int32_t new_id);
// Operand-stack depth change of code-attribute opcodes OPC_OTHERS .. OPC_MEMSET; 127: by rule.
extern const int16_t operand_stack_depth_change[118];
