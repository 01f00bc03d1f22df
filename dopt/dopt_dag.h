// The value level of the DAG optimiser's graph, built from the quadruples of the region: one quad
// node per code attribute with a darg per operand and, when the quadruple does more than compute a
// register result, a side-effect darg whose effect word says what it does to memory, control flow
// and exceptions; then the linking, which joins every use to the definition that reaches it, puts
// merge nodes where definitions meet, handler-use nodes at handler entries and external
// definitions at the transfer block, and chains the side effects in program order with the extra
// ordering that exception edges need.
//
// Variables are numbered in one unified index space of U = N + M + 2 entries: the registers
// 0..N-1 (N = minfo.nlocals), the argument slots N..N+M-1 (M = the larger of the outgoing-argument
// count and the method's argument slots) and the two special slots. Only the forms 1, 2, 9 and 13
// name variables; immediates and constants take no part in linking.
//
// Two shapes the linking cannot represent make it give up (DoptT.flags 0x800, the method then
// compiles from its unchanged quadruples): a form-7 operand (our quadruple generation makes none,
// and it has no place in the unified index), and a block ending in OPC_JMP, OPC_ARRAYTEST_JMP or
// OPC_IOP2_JMP (no pass makes them, and write-back does not renumber their targets).
//
// Results: 1 on success (also after a give-up bit), 0 when an area is exhausted.
#pragma once

#include <cstdint>

#include "dopt/dopt.h"

struct cattr;
struct minfo;
struct opnd;

// ---------------------------------------------------------------------------------------------
// Effect words of side-effect dargs: mask in bits 0-17, memory class in bits 24-27, value type
// code in bits 28-31.
enum : uint32_t {
  DOPT_SE_MEMORY = 0x1,       // touches memory of a class
  DOPT_SE_WRITE = 0x2,        // writes memory
  DOPT_SE_CONTROL = 0x4,      // transfers control
  DOPT_SE_DIVIDE = 0x8,       // division or remainder that may raise
  DOPT_SE_THROW = 0x10,       // raises by construction (throw, memory copy)
  DOPT_SE_SIZE = 0x20,        // size or range check
  DOPT_SE_MAY_RAISE = 0x40,   // may raise an exception
  DOPT_SE_MONITOR_EXIT = 0x80,
  DOPT_SE_DEREF = 0x100,      // dereferences an object or array
  DOPT_SE_MONITOR = 0x200,
  DOPT_SE_SPEC = 0x400,
  DOPT_SE_BOUNDARY = 0x800,   // argument and return copies, prologue, epilogue, monitors
  DOPT_SE_HANDLER_VALUE = 0x8000,  // the node's value is read by an exception handler
  DOPT_SE_EXCEPTION = 0xf8,   // the exception bits: a node with any is an exception point
};
constexpr uint32_t dopt_se_class(uint32_t word) { return (word >> 24) & 0xf; }
constexpr uint32_t dopt_se_type(uint32_t word) { return word >> 28; }

// The effect word of one quadruple (0: no side-effect darg). A removed quadruple has none.
uint32_t dopt_quad_effect(const cattr *c);
// Gives a quad node its side-effect darg when its quadruple has an effect: 1, 0 when the darg
// cannot be allocated.
int dopt_set_se_dagn(dagn *node, DoptT *d);

// ---------------------------------------------------------------------------------------------
// Quad nodes.

// Fills one darg from an operand (kind halfword and register halfword of a slot or an operand
// node) at `position` of its owner's array, and, for a form-13 pair or a two-word long, the darg
// after it. Answers how many dargs the operand takes (dopt_operand_dargs).
void dopt_init_darg(const opnd *slot, darg *a, dagn *owner, uint64_t position);
uint64_t dopt_operand_dargs(uint16_t kind);

// One quad node per code attribute of every block of rpo, in block order; the pdg node's table
// holds the node at the attribute's index. Stops at OPC_JSR with flag 0x400.
int dopt_generate_dag_nodes_from_cattr(DoptT *d);

// ---------------------------------------------------------------------------------------------
// The unified index.

uint64_t dopt_n_registers(const DoptT *d);   // N
uint64_t dopt_n_arg_slots(const DoptT *d);   // M
uint64_t dopt_n_unified(const DoptT *d);     // U = N + M + 2
bool dopt_tracked_darg(const darg *a);       // forms 1, 2, 7, 9, 13
// The darg's unified index (0 for an untracked form; form 7 lies past U).
uint64_t dopt_get_unified_idx_darg(const darg *a, const DoptT *d);
// Memory class (1 register, 2 argument slot, 9 special slot, 0 other) and the index inside it.
uint32_t dopt_get_memclass_from_uidx(uint64_t u, const DoptT *d);
uint64_t dopt_get_separated_idx_from_uidx(uint64_t u, const DoptT *d);

// ---------------------------------------------------------------------------------------------
// Linking.

// Contain flags of a pdg node from its table (0x10 call, 0x20 jsr, 0x40 heavy, 0x200 kills the
// loop register; 0x40 is never cleared).
void dopt_set_pdgn_contain_info(pdgn *p, DoptT *d);
// 1 when the node's code kills the count register: loop control, invocations, memory set and
// copy, or code that calls a runtime routine or a C function.
int kills_loop_reg_dagn_power(const dagn *node, minfo *mi);
// Appends chain b after the last link of chain a; the head (b when a is empty).
dagl *dopt_concat_dag_link(dagl *a, dagl *b);
// 1 when a merge of the list has a destination of the darg's form and number.
int search_merge_dagn(const darg *def, const dagn *merges);

// The linking, steps 1-10: 1 (also after a give-up bit), 0 on exhaustion.
int dopt_generate_dag(DoptT *d);

// Uses of reachable quad nodes that name a register (form 1) and have no value link: none in a
// graph of verified code. The debug build asserts it after linking.
uint64_t dopt_count_unlinked_uses(const DoptT *d);

// ---------------------------------------------------------------------------------------------
// Hash tables (term tables, assertion table, expression memo): a bucket count and an array of
// chains of three-word nodes {item, value, next}, new nodes at the head of their chain.

int dopt_create_hash_table(uint64_t n_buckets, dopt_hash_table *out, DoptT *d);
void dopt_clear_hash_table(dopt_hash_table *t);
// Appends `chain` after the last node of the chain starting at `node`; `node` (or `chain` when
// `node` is null).
dopt_hash_node *dopt_concat_hash_item(dopt_hash_node *node, dopt_hash_node *chain);
// Unlinks `node` from `chain`; the new head (null for a null chain; a node not in the chain
// leaves it unchanged).
dopt_hash_node *dopt_remove_hash_item(dopt_hash_node *chain, dopt_hash_node *node);

// ---------------------------------------------------------------------------------------------
// Regeneration. After a transformation has split edges, copied loops or made new definitions of
// values that already had some, the control-level tables are rebuilt in a fixed order and the value
// flow of every value that crosses blocks or loops is remade: such values are grouped into connected
// components (destinations joined through merge and handler-use nodes, two-word halves, and the
// copies of one node made by interval cloning), liveness is computed per component, fresh merges go
// to loop headers and to joins where different definitions meet, and every use is relinked to the
// definition that reaches it (a register use then carries its definition's local number).
//
// A component live into a block that some forward predecessor reaches without a definition of it
// fails the regeneration (0): a use is never left without its value. So does a two-word value split
// into halves (never on this target, whose long values take one register).

// One component: its destination dargs, and the component of the other half when the two-word rule
// split it (null on this target).
struct dopt_cc {
  uint64_t n_members;
  darg **members;
  dopt_cc *partner;
};

// The control level again, then the value flow (dopt_regenerate_dag), contents and permissions;
// DoptT.flags 0x4 cleared. 1, or 0 when a step fails.
int dopt_regenerate_pdg(DoptT *d);
// The control level only, then the loop-carried marks of every register-like use. 1, or 0.
int dopt_regenerate_cfg(DoptT *d);
int dopt_regenerate_dag(DoptT *d);
// The component table (DoptT.cc, n_cc): 1, or 0 on exhaustion. Temp scratch is left to the caller.
int dopt_find_cc_dag(DoptT *d);
// Collects the component of `def` into members[*n] (visited: one bit per dag-node id and
// destination index, `width` indices per node).
void dopt_find_merged_value_cc_trav(darg *def, uint32_t *visited, uint64_t width, darg **members,
                                    uint64_t *n, darg **stack, DoptT *d);
int add_connected_component(darg **members, uint64_t n, darg **scratch0, darg **scratch1, dopt_cc **table,
                            uint64_t *n_cc, DoptT *d);
// Registration: role bit 0x200 on the darg, flag 0x100 on its node, and the darg -> number entry.
int enumerate_darg_for_regen(darg *a, uint64_t cc_number, DoptT *d);
uint64_t get_cc_idx_for_regen(const darg *a, const DoptT *d);  // 0 when not registered
// A definition to a use: a value link (carried when asked) from a destination, the use's number
// becoming the definition's for a register use; an ordering link (kind 4) from a side-effect darg.
int reconnect_dagl_for_regen(darg *def, darg *use, uint64_t cc_number, int carried, DoptT *d);
// Interval fields of every node reachable from the entry cleared (itvl, header, entry, latch and exit
// flags); 0 when the stack runs short (56 bytes asked before each level) or the area is exhausted.
int dopt_reset_pdgn_itvl(DoptT *d);
int dopt_reset_pdgn_itvl_trav(pdgn *p, dopt_bits *visited, DoptT *d);
// Predecessor positions 0, 1, 2, ... in list order on both records of every control-flow pair.
int dopt_reset_pdgl_predidx(DoptT *d);
