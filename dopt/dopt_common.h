// The records of the DAG optimiser's dependence graph and the operations every phase shares on
// them: creating records and joining them by links, the merge, phi and special dag nodes, the
// allocator of fresh locals, and the graph editing (removing links, dargs and dag nodes with the
// ordering through them kept, moving links, placing dag nodes in a pdg node's table, copying nodes,
// and splitting a control-flow edge with a pad).
//
// The graph has two levels. The control level has one pdg node (pdgn) per basic block of the
// region being optimised, plus an entry node and an exit node, joined by pdg links (pdgl); the
// dominator tree, the post-dominator tree and the control-dependence graph are further link lists
// of the same nodes, and loops are intervals (itvl). The value level has, in every pdg node, a
// table of dag nodes (dagn): one per quadruple plus merge, definition, handler-use and side-effect
// nodes. A dag node's operands are dargs (destinations, sources and at most one side-effect
// darg), joined by dag links (dagl) for value flow and ordering.
//
// Every record comes from the optimiser's bump areas (dopt/dopt.h) and lives only for one run of
// the optimiser; nothing is freed record by record except dag links, recycled through
// DoptT.dagl_free. Link lists are singly linked through `next` and grow at the tail, so a list
// keeps the order in which its links were made; phases rely on that order.
//
// Results: every operation returns 1 on success and 0 when an allocation failed, unless its
// comment says otherwise. Nothing is undone on failure: partly built records stay in the pools.
//
// Later phases add their own words to these records; each such word is documented where it is
// added, with the phase that owns it.
#pragma once

#include <cstdint>

struct DoptT;
struct bbattr;
struct cattr;
struct jsr_entry;
struct ehandler_entry;
struct pdgn;
struct pdgl;
struct itvl;
struct dagn;
struct darg;
struct dagl;

// ---------------------------------------------------------------------------------------------
// Bit sets over pdg nodes: ceil(n / 32) 32-bit words, n = DoptT.next_pdgn_id; node id i is bit
// (i mod 32), counted from the least significant end, of word i / 32.

using dopt_bits = uint32_t;

constexpr uint64_t dopt_bits_words(uint64_t n) { return (n + 31) / 32; }
inline bool dopt_bit_test(const dopt_bits *s, uint64_t i) { return (s[i / 32] >> (i % 32)) & 1; }
inline void dopt_bit_set(dopt_bits *s, uint64_t i) { s[i / 32] |= dopt_bits(1) << (i % 32); }
inline void dopt_bit_clear(dopt_bits *s, uint64_t i) { s[i / 32] &= ~(dopt_bits(1) << (i % 32)); }

// ---------------------------------------------------------------------------------------------
// Pdg link: one record of a pair. Every link of the control level is two records with the same
// id, one on a list of the node it leaves (self = that node), one on a list of the node it
// reaches; dominator and post-dominator links are single records (id 0, self the parent, other
// the child).

enum : uint16_t {
  PDGL_K_TREE = 0,  // dominator, post-dominator and control-dependence links
  PDGL_K_CFG = 1,   // normal control flow
  PDGL_K_EXT = 2,   // external control flow: from the entry node or to the exit node
  PDGL_K_SUBR = 3,  // subroutine call (a block ending in OPC_JSR to the subroutine's entry)
  PDGL_K_EXCP = 4,  // exception edge; also an external link from the entry to a handler entry
  PDGL_K_TP = 5,    // interpreter transfer point; also an external link from the entry to the
                    // transfer block
};
enum : uint16_t {
  PDGL_BACK = 0x1,     // control flow: a back edge (forward traversal, or given at creation)
  PDGL_CARRIED = 0x1,  // control dependence: a loop-carried dependence
};

struct pdgl {
  uint64_t id;          // from DoptT.next_pdgl_id, shared by both records of a pair
  uint16_t flags;       // PDGL_BACK / PDGL_CARRIED
  uint16_t kind;        // PDGL_K_*
  uint64_t pred_index;  // control flow: position of the edge among the target block's predecessors
  // Control flow: position in the source block's successor array (of a conditional branch, 0 the
  // fall-through, 1 the taken target); external links from the entry count the entry edges made;
  // control dependence: the successor position (label) under which the dependence holds.
  uint64_t succ_index;
  pdgn *self;           // the node whose list holds this record
  pdgn *other;          // the node at the other end
  bbattr *ext_block;    // external links: the entry block, or the real target of a link to exit
  pdgl *next;           // next record of the same list
  struct DoptExp *assertion;  // control flow: a condition known on this edge (dopt/dopt_assert.h)
};

// ---------------------------------------------------------------------------------------------
// Pdg node.

enum : uint16_t {
  PDGN_K_EDIT = 0,   // made by graph editing (pads and new nodes)
  PDGN_K_BLOCK = 1,  // a basic block of the region
  PDGN_K_ENTRY = 4,  // the entry node
  PDGN_K_EXIT = 5,   // the exit node
};
enum : uint16_t {
  PDGN_HEADER = 0x1,     // interval header
  PDGN_ENTRY = 0x2,      // interval entry
  PDGN_LATCH = 0x4,      // has an edge to its interval's header
  PDGN_EXIT = 0x8,       // exit node of an interval (has an edge leaving it)
  PDGN_CALL = 0x10,      // contains a call (opcode property 0x400)
  PDGN_JSR = 0x20,       // contains OPC_JSR
  PDGN_HEAVY = 0x40,     // contains a heavy operation (switch, allocation, type test, monitor,
                         // constant table, memory copy); only ever added
  PDGN_GUARDED = 0x80,   // a guard chain leads to this copied header or entry
  PDGN_REORDER = 0x100,  // the dag-node table must be reordered
  PDGN_KILLS_LOOP_REG = 0x200,  // contains a dag node that kills a loop register
  PDGN_CONTENT_400 = 0x400,     // a further contents bit, cleared by the contents recomputation
};

// Permission bits (pdgn.opt and itvl.opt), by the phase that tests them: on intervals for the
// loop, on pdg nodes for the node (members of an innermost loop get the loop's bits).
enum : uint16_t {
  OPT_LOOP_VARIABLES = 0x1,  // assertions, loop-variable analysis, induction-variable removal
  OPT_ARRAY_ACCESS = 0x2,    // array-access elimination
  OPT_SIMPLIFY = 0x4,        // simplification and unrolling
  OPT_SCHEDULE = 0x8,        // on a loop: schedule its body as one unit; on a node: by itself
  OPT_CHECKS = 0x10,         // check elimination and striding
  OPT_TP_MOTION = 0x20,      // transfer-point motion (intervals only)
  OPT_COUNT_DOWN = 0x40,     // count-down loops (intervals only)
};

// A handler entry reached from the entry node: {handler-table entry, handler index, next}.
struct pdgn_handler {
  ehandler_entry *entry;
  uint64_t index;
  pdgn_handler *next;
};

struct pdgn {
  uint64_t id;       // from DoptT.next_pdgn_id: indexes every per-node table and bit set
  uint16_t flags;    // PDGN_* (not the kind)
  uint16_t opt;      // permission word (set_opt_dopt)
  uint16_t kind;     // PDGN_K_*
  pdgl *cfg_pred;    // incoming control-flow links (kinds 1, 2, and 4/5 from the entry)
  pdgl *cfg_succ;    // outgoing control-flow links
  pdgl *subr_pred;   // subroutine links arriving at this subroutine entry
  pdgl *subr_succ;   // subroutine links from this calling block
  pdgl *excp_pred;   // exception links arriving at this handler
  pdgl *excp_succ;   // exception links from this covered block
  pdgl *tp_pred;     // transfer-point links arriving here
  pdgl *tp_succ;     // transfer-point links leaving here
  pdgn *idom;        // immediate dominator (0 for the entry and for unreachable nodes)
  pdgl *dom_children;
  pdgn *ipdom;       // immediate post-dominator (0 for the exit and for nodes not reaching it)
  pdgl *pdom_children;
  pdgl *cdg_pred;    // control-dependence links from the nodes this node depends on
  pdgl *cdg_succ;    // control-dependence links to the nodes that depend on this node
  struct itvl *itvl;  // innermost interval containing the node, 0 if none
  pdgn *next;        // link of the node lists of graph editing and of the guard chains
  pdgn *clone;       // the copy made of this node by the last interval cloning
  pdgn *cloned_from; // in a copy, the node it was made from
  uint64_t n_dagn;   // dag nodes in the node
  uint64_t dagn_cap; // capacity of the dagn table
  struct dagn **dagn;  // the node's dag nodes in order
  bbattr *block;     // the block the node stands for; 0 for the entry and exit nodes
  pdgn_handler *handlers;  // handler entry reached from the entry node: its handlers
  uint64_t jsr_index;      // subroutine entry: index and jsr-table entry of the subroutine
  jsr_entry *jsr_rec;
  uint64_t tp_index;       // transfer block: index and record of the transfer (minfo.xfer_info)
  void *tp_rec;
  // Measures of the path phase (dopt/dopt_schedule.h) and the reach-update count of SSA exit.
  uint64_t critical_path;  // largest height of its dag nodes
  uint64_t total_latency;  // sum of their latencies
  float parallelism;       // total latency / critical path (0 when the path is 0)
  uint64_t int_width;      // int-class and floating-point locals its block-local values need
  uint64_t fp_width;
  uint64_t reach_updates;  // reach-set updates since the sets were computed
};

// ---------------------------------------------------------------------------------------------
// Interval: one loop.

enum : uint16_t {
  ITVL_IRREDUCIBLE = 0x1,    // more than one entry
  // Contents summary (dopt_set_itvl_contain_info):
  ITVL_FROM_HANDLER = 0x4,   // a member block has block flag 0x10000
  ITVL_MARK_8 = 0x8,         // a phase mark; an interval carrying it gets no permissions
  ITVL_TRY = 0x10,           // a member block lies in a try region
  ITVL_RARE = 0x20,          // a member block is on a rare path
  ITVL_CALL = 0x40,          // a member contains a call
  ITVL_JSR = 0x80,           // a member contains OPC_JSR
  ITVL_HEAVY = 0x100,        // a member contains a heavy operation
  ITVL_CHECK_200 = 0x200,    // set by check elimination
  ITVL_CHECK_400 = 0x400,    // set by check elimination
  ITVL_KILLS_LOOP_REG = 0x800,  // a member kills a loop register
  ITVL_REFORMED = 0x1000,    // set by the nested do-loop reform
  ITVL_CONTENT_400 = 0x2000, // a member carries PDGN_CONTENT_400
  ITVL_CONTENTS = ITVL_FROM_HANDLER | ITVL_MARK_8 | ITVL_TRY | ITVL_RARE | ITVL_CALL | ITVL_JSR |
                  ITVL_KILLS_LOOP_REG | ITVL_CONTENT_400,  // the bits the recomputation clears
};

struct itvl {
  uint64_t id;         // from DoptT.next_itvl_id
  uint16_t flags;      // ITVL_*
  uint16_t opt;        // permission word
  pdgn *header;        // target of the back edges that made the interval
  uint64_t n_entry;    // entries: the header, then members with a predecessor the header does not
  pdgn **entries;      // reach
  uint64_t n_latch;    // members with a control-flow link to the header, by rpo position
  pdgn **latches;
  uint64_t n_exit;     // members with a control-flow link leaving the interval (0: no array)
  pdgn **exits;
  itvl *parent;        // immediately enclosing interval, 0 for an outermost one
  uint64_t n_inner;    // intervals directly inside (0: no array)
  itvl **inners;
  uint64_t level;      // 0 without inner interval, else 1 + the largest level inside
  pdgn *dom_anchor;    // nearest common dominator of the entries
  pdgn *pdom_anchor;   // nearest common post-dominator of the exit nodes
  uint64_t n_df;       // single-entry region enclosing the loop
  pdgn **df_domain;
  uint64_t n_pdf;      // single-exit region enclosing the loop
  pdgn **pdf_domain;
  pdgn **members;      // every node of the loop, in rpo order once sorted
  uint64_t n_members;
  // The loop-variable records of the last analysis (dopt/dopt_assert.h), in header order.
  struct lvinfo **lvinfos;
  uint64_t n_lvinfo;
};

// ---------------------------------------------------------------------------------------------
// Darg: one operand of a dag node. The arrays of a dag node are contiguous records.

// Role halfword: bits 12-14 the role, then marks.
enum : uint16_t {
  DARG_ROLE_MASK = 0x7000,
  DARG_SRC = 0x1000,     // source
  DARG_DST = 0x2000,     // destination
  DARG_SE = 0x3000,      // side effect
  DARG_SRC_4 = 0x4000,   // a source role no phase creates; removed like a source
  DARG_HIGH = 0x100,     // the second word of a two-word value
  DARG_REGEN = 0x200,    // registered during a regeneration
};
// Kind halfword: as an operand slot's (include/bbattr.h): form in bits 0-3, type in bits 4-7.
enum : uint16_t {
  DARG_FORM_MASK = 0xf,
  DARG_TYPE_MASK = 0xf0,
  DARG_F_REG = 1,
  DARG_F_ARG = 2,   // argument slot: number holds two halfwords (slot bytes 2 and 3)
};
// The effect word of a side-effect merge: all 18 mask bits.
constexpr uint32_t DOPT_EFFECT_ALL = 0x3ffff;

struct darg {
  uint64_t index;   // position in its array
  uint16_t kind;    // form and type
  uint16_t role;    // DARG_* role and marks
  uint32_t number;  // register number or immediate; form 2: two halfwords; side effect: effect word
  struct dagn *dagn;  // owner
  dagl *in;         // links that arrive at this darg
  dagl *out;        // links that leave this darg
};

inline unsigned darg_form(const darg *a) { return a->kind & DARG_FORM_MASK; }
inline unsigned darg_type(const darg *a) { return (a->kind & DARG_TYPE_MASK) >> 4; }
inline unsigned darg_role(const darg *a) { return (a->role & DARG_ROLE_MASK) >> 12; }
// The forms that name a variable whose definitions and uses are linked: 1, 2, 7, 9 and 13.
inline bool dopt_register_like(unsigned form) {
  return form == 1 || form == 2 || form == 7 || form == 9 || form == 13;
}

// ---------------------------------------------------------------------------------------------
// Dag link: one record of a pair with one id, on a.out (self = a, other = b) and b.in (self = b,
// other = a).

enum : uint16_t {
  DAGL_K_ORDER = 0,   // the ordering links of dopt_connect_se_dag_link
  DAGL_K_VALUE = 1,   // value flow from a definition to a use
  DAGL_K_ANTI = 2,    // anti dependence: a use before a later definition of the same local
  DAGL_K_OUTPUT = 3,  // output dependence: a definition before a later one
  DAGL_K_SE = 4,      // side-effect ordering
};
enum : uint16_t { DAGL_CARRIED = 0x1 };  // the value or ordering crosses a back edge

struct dagl {
  uint64_t id;
  uint16_t flags;  // DAGL_CARRIED and attribute bits
  uint16_t kind;   // DAGL_K_*
  darg *self;
  darg *other;
  dagl *next;
};

// ---------------------------------------------------------------------------------------------
// Dag node.

enum : uint16_t {
  DAGN_K_QUAD = 1,     // a quadruple
  DAGN_K_EXTDEF = 2,   // external definition: a value live into the method or a transfer entry
  DAGN_K_EHUSE = 3,    // exception-handler use: a local a handler reads, at the handler entry
  DAGN_K_MERGE = 4,    // merge: the join of one variable's values
  DAGN_K_AMERGE = 5,   // array merge
  DAGN_K_SE_HEAD = 7,  // side-effect merge at the head of a node
  DAGN_K_SE_END = 8,   // side-effect node at the end of a node
  DAGN_K_REMOVED = 9,  // removed (dopt_remove_dagn): no operands, still in its table
  DAGN_K_PHI = 10,
  DAGN_K_APHI = 11,    // array phi
};
enum : uint16_t {
  DAGN_REMOVE = 0x8,            // marked for removal (check elimination)
  DAGN_ALEN_ORDER_DROPPED = 0x10,  // exception order of an array-length node dropped
  DAGN_STRIDE_LEADER = 0x20,
  DAGN_STRIDE_FOLLOWER = 0x40,
  DAGN_LV_CYCLE = 0x80,         // member of a loop-variable cycle
  DAGN_REGEN = 0x100,           // registered during a regeneration
};

// A list of dag nodes (the clone group a node shares with its copies).
struct dagn_list {
  struct dagn *node;
  dagn_list *next;
};

struct dagn {
  uint64_t id;     // from DoptT.next_dagn_id
  uint16_t flags;  // DAGN_* phase marks
  uint16_t kind;   // DAGN_K_*
  uint64_t n_dst;  // destination operands (role 2)
  darg *dst;
  uint64_t n_src;  // source operands (role 1)
  darg *src;
  darg *se;        // side-effect operand (role 3), 0 if none
  struct pdgn *pdgn;  // the pdg node whose table holds it
  dagn *next;      // link of the node lists of dopt_concat_dag_node
  dagn_list *clones;  // clone group shared by a node and its copies
  // Kind 1: the place holding the node's code attribute: the block's code-attribute table entry,
  // or a one-pointer cell in the quadruple area for nodes made by dopt_create_quad_dagn.
  cattr **quad;
  // Measures of the path phase (dopt/dopt_schedule.h), inside the node's pdg node.
  uint16_t slack;     // critical path - earliest - height
  uint16_t height;    // latency-weighted longest path to the end
  uint16_t earliest;  // latency-weighted longest path from the start
  uint64_t level;     // nodes on the longest chain of predecessors
};

// ---------------------------------------------------------------------------------------------
// Link primitives.

// Appends `item` (and whatever follows it) after the last record of the list linked through
// `next`; the head (`item` when the list is empty).
template <typename T>
T *dopt_list_append(T *list, T *item) {
  if (!list) return item;
  T *t = list;
  while (t->next) t = t->next;
  t->next = item;
  return list;
}

pdgl *dopt_concat_pdg_link(pdgl *list, pdgl *record);  // appends; returns the head
dagn *dopt_concat_dag_node(dagn *list, dagn *node);    // appends through `next`; returns the head

// A kind-1 pair from -> to with the two indices; flag 0x1 when back != 0.
int dopt_connect_cfg_link(pdgn *from, pdgn *to, uint64_t succ_index, uint64_t pred_index, int back,
                          DoptT *d);
// An external pair (kind 2, or 4 / 5 when `to`'s block is a handler entry / the transfer block);
// both records carry far_block in ext_block.
int dopt_connect_ext_cfg_link(pdgn *from, pdgn *to, bbattr *far_block, uint64_t succ_index,
                              uint64_t pred_index, DoptT *d);
int dopt_connect_subr_link(pdgn *caller, pdgn *entry, DoptT *d);  // kind 3, no indices
int dopt_connect_excp_link(pdgn *covered, pdgn *handler, DoptT *d);  // kind 4
int dopt_connect_tp_link(pdgn *from, pdgn *to, DoptT *d);  // kind 5
// One record on the parent's dom_children (pdom_children); sets the child's idom (ipdom).
int dopt_connect_dom_link(pdgn *dominator, pdgn *node, DoptT *d);
int dopt_connect_pdom_link(pdgn *post_dominator, pdgn *node, DoptT *d);
// A control-dependence pair, succ_index = label, flag 0x1 when flag != 0.
int dopt_connect_cdg_link(pdgn *controller, pdgn *dependent, uint64_t label, int flag, DoptT *d);

// A dag-link pair a -> b. For kind 1 a darg a without type takes b's type. Records come from
// DoptT.dagl_free first.
int dopt_connect_dag_link(darg *a, darg *b, uint16_t kind, int flag, DoptT *d);
int dopt_connect_dag_link_attr(darg *a, darg *b, uint16_t kind, uint16_t attr, DoptT *d);
int dopt_connect_se_dag_link(darg *a, darg *b, int flag, DoptT *d);  // kind 0
// 1 when a.out holds a link of that kind to b whose flag 0x1 is set (mode != 0) or clear (mode 0).
int dopt_is_connected_dag_link(const darg *a, const darg *b, uint16_t kind, int mode, DoptT *d);
int dopt_is_connected_dag_link_attr(const darg *a, const darg *b, uint16_t kind, uint16_t mask);

// Dag nodes: a node with a new id and arrays of n_dst destinations and n_src sources (none for a
// count of 0), with a side-effect darg when with_se; kind 0 for the caller to set.
int dopt_create_se(dagn *node, DoptT *d);
int dopt_create_dagn(uint64_t n_dst, uint64_t n_src, int with_se, dagn **out, DoptT *d);
// Kind 1 with a blank code attribute (opcode 0, pc -1, no operands, exception nibble 0xf, the
// compiled method as its method) in a new cell, both from the quadruple area.
int dopt_create_quad_dagn(uint64_t n_dst, uint64_t n_src, int with_se, dagn **out, DoptT *d);
// Grows the source array by `extra` dargs, the old ones' links moved to their copies.
int dopt_add_sources_dagn(dagn *node, uint64_t extra, DoptT *d);

// The permission words of every pdg node of rpo and every interval.
int set_opt_dopt(DoptT *d);

// ---------------------------------------------------------------------------------------------
// Merge, phi and special dag nodes. Each stores the new node through `out` (nothing on failure)
// and leaves its placement to the caller.

// Whether a value of this darg's location takes two slots (long, not a second half, the long
// class two-word in opc_table_type, a register-like form).
bool dopt_two_slots(const darg *templ);
int dopt_generate_merge_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d);
int dopt_generate_merge_dagn_correctly(dagn **out, unsigned form, uint8_t type_byte,
                                       uint32_t number, uint64_t n_edges, DoptT *d);
int dopt_generate_amerge_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d);
int dopt_generate_phi_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d);
int dopt_generate_aphi_dagn(dagn **out, const darg *templ, uint64_t n_edges, DoptT *d);
int dopt_generate_extdef_dagn(dagn **out, uint32_t local, uint8_t type_byte, DoptT *d);
int dopt_generate_ehuse_dagn(dagn **out, uint32_t local, uint8_t type_byte, DoptT *d);
int dopt_generate_se_merge_dagn(uint16_t kind, dagn **out, DoptT *d);
// The next local number (minfo.nlocals before the call); raises the count by 2 for a two-word
// type class, else by 1. Cannot fail.
uint32_t dopt_alloc_local_variable(uint8_t type_byte, DoptT *d);

// ---------------------------------------------------------------------------------------------
// Graph editing. The operations never rebuild tables: a phase that edits sets DoptT.flags 0x4.

// Links. A pair whose twin record is missing (no caller asks for one) is left in place.
dagl *dopt_delete_dag_link(dagl *list, const darg *other, uint16_t kind, DoptT *d);
int dopt_disconnect_dag_link(darg *a, darg *b, uint16_t kind, DoptT *d);
int dopt_shorten_dag_link(darg *def, DoptT *d);
pdgl *dopt_delete_pdg_link(pdgl *list, const pdgn *other, uint64_t id);
int dopt_disconnect_cfg_link(pdgn *from, pdgn *to, uint64_t id);

// Dargs and dag nodes.
int dopt_remove_darg(darg *a, DoptT *d);
int dopt_remove_dagn(dagn *node, DoptT *d);
int dopt_migrate_darg(darg *from, darg *to, DoptT *d);
int dopt_copy_source_darg(const darg *s, darg *t, DoptT *d);
int dopt_replace_dagn_in_pdgn(dagn *old_node, dagn *new_node, pdgn *p, DoptT *d);
int dopt_create_move_dagn(const darg *dst_templ, const darg *src_templ, dagn **out, DoptT *d);
int dopt_duplicate_dagn(const dagn *node, dagn **out, DoptT *d);

// Placement of a chain of dag nodes (linked through `next`) in a pdg node's table; each placed
// node's pdgn becomes the target. An empty chain changes nothing.
int dopt_require_dagn_table_pdgn(pdgn *p, uint64_t count, DoptT *d);
// The first position of the closing group (the run at the table's end that must stay last) and
// the position after the opening group (up to the last merge or head side-effect merge).
uint64_t dopt_closing_group_start(const pdgn *p);
uint64_t dopt_opening_group_end(const pdgn *p);
int dopt_insert_dagn_backward_into_pdgn(dagn *chain, pdgn *p, DoptT *d);
int dopt_insert_dagn_forward_into_pdgn(dagn *chain, pdgn *p, DoptT *d);
int dopt_insert_dagn_into_pdgn(dagn *chain, uint32_t position, pdgn *p, DoptT *d);
int dopt_insert_dagn_into_lcd_pdgn(dagn *chain, DoptT *d);

// Pdg nodes. Every block record the optimiser makes has no try region, no inlined method
// (inline_index -1, frame_supplement -2) and the method block of the block it came from.
int dopt_create_pdgn(pdgn **out, DoptT *d);
pdgn *dopt_concat_pdg_node(pdgn *list, pdgn *node);
int dopt_duplicate_pdgn(const pdgn *node, pdgn **out, DoptT *d);
void dopt_copy_attribute_pdgn(const pdgn *from, pdgn *to);
void dopt_inherit_region_attribute_pdgn(const pdgn *from, pdgn *to);
int dopt_insert_pad_pdgn(pdgn *from, pdgn *to, uint64_t link_id, pdgn **out, DoptT *d);
