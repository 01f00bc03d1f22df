// Flow-sensitive escape analysis of a compiled method (dataflow_Q_fsescape): the abstract heap of
// one run and the routines that build, transfer and iterate it.
//
// Every object the method can see is a node; nodes are numbered in five ranges, with P reference
// parameters, L own load sites, L' = L + the outside nodes of callee summaries, A own allocation
// sites and A' = A + the allocation nodes of callee summaries:
//   0                      the global node (anything reachable from static data; also null)
//   1 .. P                 the reference parameters, in signature order (1 is `this`)
//   P+1 .. P+L             one node per own load site whose base is an outside object
//   P+L+1 .. P+L'          per call site with a summary, one node per outside node of the callee
//   P+L'+1 .. P+L'+A       one node per own allocation site, in quadruple order
//   P+L'+A+1 .. P+L'+A'    per call site with a summary, one node per allocation node of the callee
// N = P + L' + A' + 1 <= 512. A node set is an array of W = ceil(N/64) words, node n being bit n%64
// of word n/64 counted from the least significant end. Field edges are flow-insensitive, labelled
// by (byte offset / 4) mod 16 (0 for array elements); block states are the entry states of the
// blocks, one per block id. Everything of a run is allocated from the run's own work pool.
//
// Results: -1 means that the run gives up; a given-up run leaves the quadruples as they were apart
// from the dead allocations its prepass deleted.
#pragma once

#include <cstddef>
#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct cattr;
struct MethodBlock;
struct ClassBlock;
struct w_pool_ctrl;

constexpr uint32_t FSEA_MAX_NODES = 512;
constexpr uint32_t FSEA_MAX_WORDS = FSEA_MAX_NODES / 64;  // largest set width: frame temporaries
constexpr uint32_t FSEA_MAX_ALLOC_SITES = 128;
constexpr uint32_t FSEA_MAX_LOAD_SITES = 512;
constexpr uint32_t FSEA_MAX_MONITORS = 64;
constexpr uint32_t FSEA_MAX_LOCALS = 1023;
constexpr uint16_t FSEA_NO_NODE = 65535;          // param_node of a slot without a reference
constexpr uint16_t FSEA_FIELD_UNRESOLVED = 65535;  // field index of an unresolved field
constexpr uint32_t FSEA_SCRATCH_NONE = 0xffffffffu;  // scratch word of a call without summary
constexpr int FSEA_PDATA_KIND = 5;                 // persistent-data element of a summary

// Marks the analysis reads and writes on quadruples.
constexpr uint16_t FSEA_OF_PASS_MARK = 0x200;     // oflags: free pass mark (always-successful cast)
constexpr uint16_t FSEA_CF_RECEIVER_LOCAL = 0x800;  // cflags of a call: the receiver does not escape
constexpr uint16_t FSEA_OF_ON_STACK = 0x400;      // oflags of an allocation: in the frame's area
constexpr uint32_t FSEA_STACK_AREA_MAX = 4096;    // bytes of the frame's area at most

// Transfer modes (fsescape_local).
constexpr int FSEA_MODE_REWRITE = 0x1;
constexpr int FSEA_MODE_LOCK_REMOVAL = 0x2;

// The escape summary of a method (kept in its persistent compile data, read by its callers'
// analyses). Summary nodes: 0 global, 1 .. P' parameters, P'+1 .. P'+F' outside nodes,
// P'+F'+1 .. P'+F'+O' allocation nodes; T' = P'+F'+O'+1; sets of ceil(T'/64) words.
struct ea_summary {
  uint64_t *returned;         // nodes the method may return
  uint64_t *escaped;          // nodes that escape globally (node 0 always)
  uint64_t *heap_alloc;       // nodes that do not escape globally but must live on the heap
  uint64_t ***succNodes;      // T' entries: null or nFields[s] sets (field f -> nodes); or null
  void *reserved1;            // always null
  void *reserved2;            // always null
  void *pl_first;             // always null
  void *pl_second;            // always null
  void *pl_second_sets;       // always null
  uint16_t *nFields;          // T' row counts
  uint64_t **outsideEdges;    // P'+F' sets: set s-1 holds the outside nodes read from node s
  uint16_t *loadNodeFields;   // F' field indices: entry i for outside node P'+1+i
  uint16_t n_pl_first;        // 0
  uint16_t n_pl_second;       // 0
  uint16_t n_params;          // P'
  uint16_t n_outside;         // F'
  uint16_t n_allocs;          // O'
  uint32_t exact;             // every allocation and call of the method was modelled exactly
};
static_assert(offsetof(ea_summary, returned) == 0);
static_assert(offsetof(ea_summary, succNodes) == 24);
static_assert(offsetof(ea_summary, nFields) == 72);
static_assert(offsetof(ea_summary, outsideEdges) == 80);
static_assert(offsetof(ea_summary, loadNodeFields) == 88);
static_assert(offsetof(ea_summary, n_pl_first) == 96);
static_assert(offsetof(ea_summary, n_params) == 100);
static_assert(offsetof(ea_summary, n_allocs) == 104);
static_assert(offsetof(ea_summary, exact) == 108);
static_assert(sizeof(ea_summary) == 112);

// The escape state of one block (its entry state), or the driver's working state.
struct fsea_state {
  uint64_t *escaped;        // globally escaped nodes
  uint64_t *local_escaped;  // nodes the caller can see (and no more)
  uint64_t **locals;        // per register: the nodes it may refer to
  uint64_t **stack;         // outgoing arguments (quadruple form) or operand stack (bytecode form)
  int16_t stack_depth;      // rows of stack
};

// The context of one run, allocated zeroed from the run's pool.
struct fsea_ctx {
  w_pool_ctrl *pool;
  MethodBlock *method;
  int64_t n_invoke;
  int64_t n_jsr;
  int64_t n_sync;
  int64_t n_loop;
  int64_t n_new_bc;
  int64_t n_load_bc;
  uint16_t n_regs;
  uint32_t n_bb;
  uint16_t n_call_sites;
  uint16_t n_params;       // P
  uint16_t n_load_sites;   // L
  uint16_t n_outside;      // L'
  uint16_t n_alloc_sites;  // A
  uint16_t n_allocs;       // A'
  uint16_t n_nodes;        // N
  uint64_t *tracked;       // parameters and allocation nodes
  uint64_t *nonnull;       // `this` and the allocation nodes
  union {
    cattr ***q;            // quadruple form: the quadruples' slots in their blocks' tables
    int32_t *bc;           // bytecode form: bytecode positions
  } alloc_site_table, load_site_table, call_site_table;
  // Beside call_site_table: the summary each recorded call site was recorded with; sizing and
  // every transfer of the run use this one, never a summary fetched again.
  ea_summary **call_summary;
  uint16_t *load_field;         // field index read by each load site
  uint16_t *param_node;         // per argument slot: its node, FSEA_NO_NODE without a reference
  uint16_t *call_alloc_base;    // per recorded call site
  uint16_t *call_outside_base;  // per recorded call site
  uint64_t *returned;
  uint64_t *heap_alloc;
  uint64_t sync_escapes;        // bit k: monitor k must stay
  uint64_t sync_removed;        // bit k: monitor k removed (decision phase)
  uint64_t **sync_objects;      // per monitor: the objects it locks
  uint64_t *require_ref;        // nodes that must stay real objects
  uint64_t *scalar_replaced;
  uint32_t *scalar_base;
  uint32_t always_ok_count;     // quadruples carrying the always-successful mark
  uint64_t *identity_blocks;    // bit per block id: transfer is the identity
  uint64_t **outside_rows;      // P+L' rows: the load nodes read from each outside node
  uint32_t summary_exact;
  uint16_t *edge_count;         // per node: field-edge rows
  uint64_t ***edges;            // per node: its rows
  fsea_state *states;           // per block id
  uint32_t changed;
  // Run bookkeeping.
  uint16_t n_words;             // W
  uint8_t left_out_blocks;      // a rare-path block was left out of the analysis
  uint8_t at_fixed_point;       // the iteration converged (the calls' marks are proven)
  minfo *mi;                    // compile context of a quadruple-form run
  int32_t *site_length;         // per own allocation site: its constant length (-1 none), kept
                                // by scalar replacement for the walk that deletes allocations
};

// ---- Node sets (W words each) ------------------------------------------------------------------
inline bool fsea_has(const uint64_t *s, uint32_t n) { return (s[n >> 6] >> (n & 63)) & 1; }
inline void fsea_add(uint64_t *s, uint32_t n) { s[n >> 6] |= uint64_t(1) << (n & 63); }
inline void fsea_del(uint64_t *s, uint32_t n) { s[n >> 6] &= ~(uint64_t(1) << (n & 63)); }
bool fsea_empty(const fsea_ctx *c, const uint64_t *s);
void fsea_clear(const fsea_ctx *c, uint64_t *s);
void fsea_copy(const fsea_ctx *c, uint64_t *d, const uint64_t *s);
bool fsea_or(const fsea_ctx *c, uint64_t *d, const uint64_t *s);  // true when d changed
bool fsea_intersects(const fsea_ctx *c, const uint64_t *a, const uint64_t *b);
// A zeroed set of the run's width from its pool, or null.
uint64_t *fsea_new_set(fsea_ctx *c);
int BV_ONLY_ONE_BIT_SET(const uint64_t *set, uint32_t width_bits);

// ---- Model (allocation, mappings, signature, entry state) ---------------------------------------
constexpr const char *kFseaOutOfMemory = "dfQ_fsescape ran out of memory!\n";
void fsea_out_of_memory();
void *fsea_alloc(fsea_ctx *c, uint64_t bytes);        // zeroed, or null
int alloc_mappings(fsea_ctx *c);                      // 0, or -1 (out of memory reported)
int alloc_mappings_bc(fsea_ctx *c);
int parseMethodSignature(fsea_ctx *c);
int alloc_sets(fsea_ctx *c, bbattr **blocks);          // 0, or -1 (out of memory reported)
int insure_size(fsea_ctx *c, fsea_state *s, uint32_t node, uint32_t field);
void init_entry_bb(fsea_ctx *c, minfo *mi, uint32_t n_arg_slots);
void init_entry_bb_bc(fsea_ctx *c, bbattr **blocks, uint32_t n_arg_slots);
uint32_t getFieldIndex(fsea_ctx *c, fsea_state *s, const cattr *q, uint32_t base_reg);
struct FieldBlock;
uint32_t getFieldIndex_bc(const FieldBlock *fb);
uint32_t getArrayIndex();
uint32_t getOCSNodeIndex(const cattr *q);
uint32_t getOutsideNodeIndex(const cattr *q);
int isSmallConstant(const cattr *q);
int isInvokeResolved(ClassBlock *owner, const cattr *q);
MethodBlock *getInvokeMethodBlock(ClassBlock *owner, const cattr *q);
int getID_bc(const int32_t *table, int64_t count, int32_t position);
uint32_t getNEWID_bc(const fsea_ctx *c, int32_t position);
uint32_t getLOADID_bc(const fsea_ctx *c, int32_t position);
void setID_bc(uint16_t *table, int index, uint16_t value);
int local2reg(const fsea_ctx *c, int local);
int stack2reg(const fsea_ctx *c, int depth);
void renumber_node(fsea_ctx *c, fsea_state *s, uint32_t node);
// The scratch word the analysis keeps in a quadruple (word52).
inline uint32_t &fsea_scratch(cattr *q);

// ---- Closures over field edges -----------------------------------------------------------------
void propagate_global_escaped(fsea_ctx *c, fsea_state *s, const uint64_t *start);
void propagate_local_escaped(fsea_ctx *c, fsea_state *s, const uint64_t *start);
void propagate_heap_alloc(fsea_ctx *c, fsea_state *exit_state);
void propagate_require_ref(fsea_ctx *c, fsea_state *exit_state);
void propagate_global_escaped_final(fsea_ctx *c, fsea_state *exit_state);
void find_reachable_local_escape_nodes(fsea_ctx *c, fsea_state *s, uint64_t *result);

// ---- Transfer operations -----------------------------------------------------------------------
void new_object(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t node);
void load_escaped(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t node);
void load_const_null(fsea_ctx *c, fsea_state *s, uint32_t r);
void clear_local_var(fsea_ctx *c, fsea_state *s, uint32_t r);
void copy_local_var(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t src);
void swap_local_var(fsea_ctx *c, fsea_state *s, uint32_t a, uint32_t b);
void merge_local_var(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t a, uint32_t b);
void store_global_escaped(fsea_ctx *c, fsea_state *s, uint32_t r);
void load(fsea_ctx *c, fsea_state *s, uint32_t d, uint32_t b, uint32_t f, uint32_t m);
int store(fsea_ctx *c, fsea_state *s, uint32_t b, uint32_t f, uint32_t v);
int add_edge(fsea_ctx *c, fsea_state *s, uint32_t n, uint32_t f, uint32_t t);
int add_edges(fsea_ctx *c, fsea_state *s, uint32_t n, uint32_t f, const uint64_t *set);
void sync_enter(fsea_ctx *c, fsea_state *s, uint32_t r, uint32_t k);
void sync_exit(fsea_ctx *c, fsea_state *s, uint32_t k);
void dump_local_var(fsea_ctx *c, fsea_state *s);
void dump_node_field(fsea_ctx *c, fsea_state *s);

// ---- Prepass and clean-up ----------------------------------------------------------------------
int prepass(fsea_ctx *c, minfo *mi, bbattr **blocks, uint32_t n_bb);
ea_summary *get_callee_summary_resolved(fsea_ctx *c, MethodBlock *callee, minfo *mi, int depth);
ea_summary *get_callee_summary_unresolved(ClassBlock *owner, int index, minfo *mi);
ea_summary *prepass_visit_invoke(fsea_ctx *c, minfo *mi, ClassBlock *owner, const uint8_t *code,
                                 int depth);
int invoke_without_references(ClassBlock *owner, const uint8_t *code);
void postpass(fsea_ctx *c);
int get_targets(const cattr *call, MethodBlock **out, int capacity);
// The summary a method's persistent data holds (first kind-5 element); *found says whether there
// was an element (a found element without record means "every object escapes").
ea_summary *fsea_stored_summary(MethodBlock *mb, bool *found);
// Pushes a kind-5 element for `summary` (null: no useful summary); leaves the compilation through
// its recovery point with -501 when the element or the head cannot be made.
void fsea_push_summary(MethodBlock *mb, ea_summary *summary);
// Called after the prepass's walk, before its sizing (tests only; null otherwise).
extern void (*fsea_prepass_hook)(fsea_ctx *c);

// ---- Per-block transfer ------------------------------------------------------------------------
int fsescape_local(fsea_ctx *c, minfo *mi, bbattr *bb, fsea_state *s, int mode);
// Asked before each call of the decisions' walk (tests only; null otherwise): a negative answer
// fails the call's transfer.
extern int (*fsea_walk_call_hook)(fsea_ctx *c, cattr *call);
// Whether an OPC_MEMCOPY's source and destination arrays are not one register.
bool fsea_memcopy_arrays_differ(const cattr *q);
// Whether the array index of the access at position `pos` of `bb` is fixed, and its element index.
// `index_node` is the index operand; `shift` the element-size shift, -1 when the access has none.
bool fsea_fixed_index(const bbattr *bb, uint32_t pos, uint16_t index_kind, uint16_t index_reg,
                      uint64_t index_value, int shift, bool byte_offset, int32_t *out);

// ---- Call sites and predicates -----------------------------------------------------------------
int invoke(fsea_ctx *c, minfo *mi, fsea_state *s, uint32_t d, unsigned opcode, unsigned kind,
           const char *signature, const ea_summary *summary, uint32_t site, uint64_t **args,
           int n_args);
void escape_all_args(fsea_ctx *c, fsea_state *s, unsigned kind, const char *signature,
                     uint64_t **args, int n_args);
int only_nonescaped(fsea_ctx *c, fsea_state *s, const uint64_t *set);
int checkcast_always_successful(fsea_ctx *c, const cattr *q, const uint64_t *set);
int only_nonnull(fsea_ctx *c, const uint64_t *set);
int only_ocs(fsea_ctx *c, void *unused, const uint64_t *set);
int only_preexistant(fsea_ctx *c, void *unused, const uint64_t *set);

// ---- Driver ------------------------------------------------------------------------------------
int dataflow_Q_fsescape(minfo *mi, dfinfo *df);
int fsea_firsttime();
extern uint32_t done_init;
extern uint32_t fsea_ignore_rare_path;
int copy_set(fsea_ctx *c, fsea_state *d, const fsea_state *s);
int union_set(fsea_ctx *c, fsea_state *target, const fsea_state *s);
int union_with_successors(fsea_ctx *c, fsea_state *s, bbattr *bb);
int union_with_exit_node(fsea_ctx *c, fsea_state *s, uint32_t exit_id);
int union_with_ex_handlers(fsea_ctx *c, minfo *mi, fsea_state *s, int32_t region);
struct bc_block;
int union_with_successors_bc(fsea_ctx *c, fsea_state *s, const bc_block *bb);
int all_nodes_escaped(fsea_ctx *c, const fsea_state *s);
int compare_sets(fsea_ctx *c, const fsea_state *a, const fsea_state *b);

// ---- Decisions ---------------------------------------------------------------------------------
// After the fixed point: closures, casts, scalar replacement, lock removal, stack allocation and
// the summary. Nothing is decided when the run left rare blocks out.
int final_pass(fsea_ctx *c, fsea_state *exit_state, minfo *mi, dfinfo *df);
// The closures of the exit state and the reachable set (parameters, returned, what they reach).
void fsescape_summarize(fsea_ctx *c, fsea_state *exit_state, uint64_t *result, void *, void *);
// Deletes the casts and makes the type tests carrying the always-successful mark moves of 1.
void elim_unnecessary_quads(fsea_ctx *c, minfo *mi);
// Scalar replacement, the rewrite and lock-removal walk and stack allocation; `excluded` is the
// reachable set with the escaped and heap-bound nodes. A walk that gives up abandons the attempt
// through its recovery point (-1 without one).
int fsescape_optimize(fsea_ctx *c, minfo *mi, const uint64_t *excluded, dfinfo *df);
int scalar_replacement(fsea_ctx *c, minfo *mi, const uint64_t *excluded);  // 1 when one site is
int try_scalar_replacement(fsea_ctx *c, uint32_t site);                      // slots, or -1
int stack_allocation(fsea_ctx *c, minfo *mi, const uint64_t *excluded);      // the area's bytes
int try_stack_allocation(fsea_ctx *c, minfo *mi, uint32_t site);             // bytes, or -1
// Stores "every object escapes" for the method (a summary element without record).
int all_escaping_final_pass(fsea_ctx *c);
const char *get_cname_quad(fsea_ctx *c, uint32_t site);

// ---- Summaries ---------------------------------------------------------------------------------
// Builds the method's summary from the exit state and the reachable set and stores it in the
// method's persistent data (the first one stays); 0, or 1 when its work table cannot be had.
int generate_summary(fsea_ctx *c, fsea_state *exit_state, const uint64_t *reachable, minfo *mi);
// Releases a stored summary element's record (the payload of the element) by delayed free;
// nothing for a null record or one of the built-in table.
void fsea_pdata_free(void *payload);
int compare_summary(const ea_summary *a, const ea_summary *b);
struct ea_pl {
  const char *name1, *name2, *name3;
  uint64_t word;
};
int compare_pl(const ea_pl *a, const ea_pl *b);
// Whether `s` is a record of the built-in table.
bool fsea_builtin_summary(const ea_summary *s);

// ---- Rewriting of scalar-replaced objects ------------------------------------------------------
void check_local_for_multiple_objects(fsea_ctx *c, fsea_state *s, uint32_t r);
void check_local_for_multiple_objects_and_array_bounds(fsea_ctx *c, fsea_state *s, uint32_t r,
                                                       int32_t index);
int only_scalar_replaced(fsea_ctx *c, const uint64_t *set);
int is_scalar_replaced(fsea_ctx *c, uint32_t node);
void scalar_replace_load(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q, uint32_t d, uint32_t base,
                         int32_t slot, const void *dest);
void scalar_replace_store(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q, uint32_t base,
                          int32_t slot, const void *value);
void scalar_replace_obj_load(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q, uint32_t d,
                             uint32_t base, uint32_t field, int32_t slot, const void *dest);
void scalar_replace_obj_store(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q, uint32_t base,
                              int32_t slot, const void *value);
void replace_arraylength(fsea_ctx *c, minfo *mi, fsea_state *s, cattr *q);
struct opnd;
// In-place rewrites: type class tc (0x10 int .. 0x50 float), slot offset, narrowing sub-operation.
void replace_zero_load(fsea_ctx *c, minfo *mi, cattr *q, uint8_t tc, const opnd *dest);
void replace_load(fsea_ctx *c, cattr *q, const uint64_t *set, int32_t slot, uint8_t tc);
void replace_store(fsea_ctx *c, cattr *q, const uint64_t *set, int32_t slot, uint8_t tc,
                   unsigned narrow, const opnd *value);

// ---- Built-in summaries of library methods -----------------------------------------------------
struct ea_db_signature {
  uint32_t length;
  const char *signature;
  const ea_summary *summary;
  bool enabled;  // the record holds for our class library and VM
};
struct ea_db_class {
  uint32_t key;
  uint32_t length;
  const char *name;
  uint32_t n_signatures;
  const ea_db_signature *signatures;
};
struct ea_db_method {
  uint32_t key;
  uint32_t length;
  const char *name;
  uint32_t n_classes;
  const ea_db_class *classes;
};
constexpr int EA_DB_METHODS = 16;
extern const ea_db_method ea_database[EA_DB_METHODS];
uint32_t fsea_db_key(const char *name, uint32_t length);
ea_summary *lookUpResultsInDatabase(const char *class_name, const char *name,
                                    const char *signature);
ea_summary *lookUpResultsInDatabase_hash(int last, const void *table, const char *method_name,
                                         const char *class_name, const char *signature, int level);
ea_summary *lookUpResultsInDatabase_linear(int last, const ea_db_signature *table,
                                           const char *signature);
// The number of searches the keyed levels ran (tests).
extern uint32_t fsea_db_searches;
int dataflow_bc_fsescape(w_pool_ctrl *pool, minfo *mi, MethodBlock *callee, void *ee, int depth);

// ---- Definitions ------------------------------------------------------------------------------
#include "bbattr.h"
inline uint32_t &fsea_scratch(cattr *q) { return q->word52; }
