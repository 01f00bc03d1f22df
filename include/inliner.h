// The inliner's records that the front end fills and reads: the per-compilation control block
// (MIainfoT), the per-method inlining summary (MIsinfoT) that the prescan fills, the call-site
// record (milist), the tunables (micntr_info) and the control flags read from VAMO_MI2CONTROL,
// with the entry points the front end calls.
//
// Every record lives in the control block's first private pool (_pool) and dies with it; after
// close_miainfo that field names the compile context's main pool.
#pragma once

#include <cstdint>

struct minfo;
struct crinfo;
struct MethodBlock;
struct ClassBlock;
struct w_pool_ctrl;
struct bbattr;
struct cattr;
struct milist;
struct MIsinfoT;
struct MIainfoT;

// ---------------------------------------------------------------------------------------------
// Tunables: 33 signed 32-bit values. Index 32 is not settable and is always 99. The values of one
// compilation are those loaded at its start on its own thread (load_mi2_control_parameter_from_
// environment), so compilations on other threads never change them underneath it.
enum : int {
  MI2P_NITER = 0,
  MI2P_DEPTH_MCC = 1,
  MI2P_DEPTH_ILOOP = 2,
  MI2P_DEPTH_OLOOP = 3,
  MI2P_DEPTH_TRY = 4,
  MI2P_DEPTH_TINY = 5,
  MI2P_SFACT_ILOOP = 6,
  MI2P_SFACT_OLOOP = 7,
  MI2P_SFACT_TRY = 8,
  MI2P_TINY_NBYTE = 9,
  MI2P_TINY_ECODE = 10,
  MI2P_BSIZE_CODE = 11,
  MI2P_BSIZE_NLOCALS = 12,
  MI2P_BSIZE_MAXSTACK = 13,
  MI2P_MCC_BSIZE_CODE = 14,
  MI2P_MCC_BSIZE_NLOCALS = 15,
  MI2P_MCC_BSIZE_MAXSTACK = 16,
  MI2P_CSIZE_CODE_ILOOP = 17,
  MI2P_CSIZE_BB_ILOOP = 18,
  MI2P_CSIZE_CODE_OLOOP = 19,
  MI2P_CSIZE_BB_OLOOP = 20,
  MI2P_CSIZE_CODE_TRY = 21,
  MI2P_CSIZE_BB_TRY = 22,
  MI2P_OVERALL_CODE = 23,
  MI2P_OVERALL_BB = 24,
  MI2P_OVERALL_MAXSTACK = 25,
  MI2P_OVERALL_NLOCALS = 26,
  MI2P_TOTAL_CODE = 27,
  MI2P_TOTAL_BB = 28,  // its environment and option name is "MI2P_TOATL_BB"
  MI2P_TOTAL_MAXSTACK = 29,
  MI2P_TOTAL_NLOCALS = 30,
  MI2P_DUP_ARGSIZE = 31,
  MI2P_COUNT = 33,
  MI2P_SETTABLE = 32,
};
extern thread_local int32_t micntr_info[MI2P_COUNT];

struct mi2_tunable_desc {
  const char *name;
  int32_t default_value;
  int32_t maximum;
};
extern const mi2_tunable_desc mi2_tunable_table[MI2P_SETTABLE];

// Control flags: flag k is bit 1 << (k % 32) of word k / 32.
struct mi2_control_option {
  const char *name;  // null in the closing entry
  int32_t flag;
};
constexpr int MI2_CONTROL_OPTIONS = 34;
extern const mi2_control_option mi2_control_options_table[MI2_CONTROL_OPTIONS + 1];
extern uint32_t mi2_control_global_flags[2];
enum : int {
  MI2C_TITLE = 0,
  MI2C_VERBOSE = 1,
  MI2C_INLINE_NORET = 7,
  MI2C_NMI_LOOP_INTO_TRY_AT_ALL = 8,
  MI2C_NMI_TRY_INTO_LOOP_AT_ALL = 9,
  MI2C_NMI_SYNC_INTO_TRY = 10,
  MI2C_NMI_TRY_INTO_SYNC = 11,
  MI2C_NMI_MONITOR = 12,
  MI2C_INLINING_LOOP_INTO_TRY = 13,
  MI2C_SW4A_INTERLOCK_CHAPATCH = 16,
  MI2C_SW4A_DVIR_UNINLINED_INTERFACE = 17,
  MI2C_USE_DVIRTUAL_LIST = 18,
  MI2C_NO_USE_CHA_WITH_CB = 19,
  MI2C_ENVIR_INTF_WITH_MTOFFSET = 20,
  MI2C_SW4A_PREEXISTENCE_ANALYSIS = 21,
  MI2C_UNSET_MMI_TRACE_INFO_TO_CATTR = 23,
  MI2C_NOUSE_BRANCH_HEURISTICS = 28,
  MI2C_NMI_STATISTICS = 33,
};
inline bool mi2_flag_set(const uint32_t words[2], int k) {
  return (words[k >> 5] >> (k & 31)) & 1;
}

void jit_intialize_method_inlining();
void load_mi2_control_parameter_from_environment();
void get_and_set_envvar(const char *name, int slot, int32_t default_value, int32_t maximum);
void mi2_control_initializer(const char *text);

// ---------------------------------------------------------------------------------------------
// Call-site record. A static or non-virtual site holds the fields up to `target`; a virtual site
// (first word 0x200000 set) also `resolved` and `candidate`; an interface site (all of 0x700000)
// also `implementation`. A record is allocated with just the fields it holds.

// First flag word (status).
enum : uint32_t {
  MIL_KIND_MASK = 0xf,
  MIL_CLASSIFY_MASK = 0x70,
  MIL_TARGET_MASK = 0x300,         // 0 signature text, 0x100 method block, 0x200 summary,
  MIL_TARGET_MB = 0x100,           // 0x300 implementing method of an interface call
  MIL_TARGET_MISINFO = 0x200,
  MIL_BY_PC = 0x400,               // located by its pc only (cleared once the block is known)
  MIL_CUT_AT_PRESCAN = 0x800,
  MIL_BINDABLE = 0x1000,           // the target is decided
  MIL_CANDIDATE = 0x2000,          // inlining candidate
  MIL_INLINABLE_MARKS = 0x3000,
  MIL_DECIDE_BY_CLASS = 0x3800,
  MIL_TINY_BY_FLAG = 0x4000,
  MIL_TRIVIAL = 0x8000,
  MIL_TINY = 0x10000,
  MIL_TINY_EXTRA = 0x20000,
  MIL_SELF_RECURSIVE = 0x40000,
  MIL_SYNCHRONIZED = 0x80000,
  MIL_CLASS_MASK = 0x700000,       // invocation class
  MIL_CLASS_NONVIRTUAL = 0x100000,
  MIL_CLASS_VIRTUAL = 0x300000,
  MIL_CLASS_INTERFACE = 0x700000,
  MIL_NEEDS_GUARD = 0x200000,      // goes through a method table
  MIL_NEEDS_FRAME = 0x800000,
  MIL_DEVIRTUALIZABLE = 0x1000000,
  MIL_FINAL_TARGET = 0x2000000,
  MIL_HALF_DEVIRT = 0x4000000,
  MIL_VIRTUAL_BY_CLASS = 0x8000000,
  MIL_IN_LOOP = 0x10000000,
  MIL_KIND_UNKNOWN = 0x20000000,
  MIL_BEFORE_RETURN = 0x40000000,
  MIL_DONE = 0x80000000,
  MIL_TARGET_IMPL = 0x300,
};

// Classifications (MIL_CLASSIFY_MASK).
enum : uint32_t {
  MIC_NONE = 0,
  MIC_INLINE = 0x10,        // 'I' inline the callee's body
  MIC_TINY = 0x20,          // 'i' inline a tiny callee that needs extra code
  MIC_UNFOLD = 0x30,        // 'R' unfold the recursion
  MIC_TAIL = 0x40,          // 'T' turn the tail recursion into a loop
  MIC_DEVIRTUALIZE = 0x50,  // 'D' devirtualise only
  MIC_NOT_INLINED = 0x60,   // 'x' leave the call
};

// Second flag word (attributes).
enum : uint32_t {
  MIL2_MATH_INDEX = 0x1f,
  MIL2_NO_RETURN = 0x20,
  MIL2_FORNAME = 0x80,             // Class.forName, redirected to forName0 by the front end
  MIL2_NEWINSTANCE = 0x100,        // Class.newInstance, redirected to newInstance1
  MIL2_CALLER_LOADER = 0x200,      // ClassLoader.getCallerClassLoader
  MIL2_RESOLVED = 0x400,           // the prescan found the callee resolved
  MIL2_IN_TRY = 0x800,
  MIL2_PARAM_DONE = 0x1000,        // the parameter analysis of the record is complete
  MIL2_STATIC_OR_NONVIRTUAL = 0x2000,
  MIL2_READY = 0x2000,             // the target question is settled (set for static and
                                   // non-virtual kinds at registration); others wait
  MIL2_IN_SYNC = 0x4000,           // inside a synchronized region
  MIL2_CALLEE_LOOPS = 0x8000,
  MIL2_CALLEE_HANDLERS = 0x10000,
  MIL2_CONST_RECEIVER = 0x20000,   // the parameter record's a0 holds the receiver constant's attribute
  MIL2_QUICK = 0x40000,            // the invocation was already in its rewritten form
  MIL2_RETURNS_REF = 0x80000,
  // 0x400000 has two readings: the String-building chain's toString registered as a call of a
  // String constructor, and "devirtualisation allowed" in the invocation translator (which
  // compiles that call of the constructor).
  MIL2_STRING_PATTERN = 0x400000,
  MIL2_REMOVED = 0x800000,
  MIL2_ILG = 0x100000,             // the candidate field points to an interlocking-guard record
  MIL2_RENUMBERED = 0x200000,      // the conversion table is renumbered into an outer frame
  MIL2_INTERFACE = 0x1000000,
  MIL2_IN_CONTEXT = 0x2000000,     // the call's pc is in the containing method's per-pc set
  MIL2_INTF_BY_RESOLVED = 0x4000000,
  MIL2_SPECIAL = 0x8000000,        // restrictions evaluated, or left alone by normal inlining
  MIL2_CONTEXT_MB = 0x10000000,    // context rules applied from the method blocks
  MIL2_CONTEXT_MISINFO = 0x20000000,  // context rules applied from the callee's summary
  MIL2_TRIVIAL_ON_CATTR = 0x40000000,
  MIL2_REWRITTEN = 0x80000000,     // the invocation attribute was rewritten in place
};

struct MImctT;
struct MIparamT;  // parameter record (the argument analysis), below

struct milist {
  milist *next;
  int32_t number;         // control block's _next_milist_id at creation
  uint32_t flags;         // first flag word
  uint32_t flags2;        // second flag word
  uint32_t w20;
  MImctT *node;           // call-tree node of the method whose code holds the call
  void *profile;          // call-context entry that fixed the target, or none
  uint32_t explanation;   // 0-73; overwritten only while it is 0, 1 or 73
  uint32_t pc;            // bytecode pc of the invocation
  int16_t block;          // block index of the invocation (valid once MIL_BY_PC is clear)
  int16_t position;       // its index in the block's code-attribute table
  uint32_t w52;
  MIparamT *param;
  void *target;           // by MIL_TARGET_MASK: signature text, method block or summary
  // Virtual and interface sites only:
  MethodBlock *resolved;  // the method block the invocation names
  void *candidate;        // class chosen by devirtualisation
  // Interface sites only:
  MethodBlock *implementation;
};
constexpr uint64_t MILIST_BASE_SIZE = __builtin_offsetof(milist, resolved);
constexpr uint64_t MILIST_VIRTUAL_SIZE = __builtin_offsetof(milist, implementation);
constexpr uint64_t MILIST_INTERFACE_SIZE = sizeof(milist);
static_assert(MILIST_BASE_SIZE == 72);

// Parameter record of a call site: per parameter (the receiver included, a long or double counting
// once) its kind bits and the location of the bytecode that loads it.
enum : uint16_t {
  MIP_TYPE_MASK = 0xf,       // 0 reference, 1 int, 2 float, 3 long, 4 double
  MIP_INTEGRAL = 0x10,
  MIP_FLOATING = 0x20,
  MIP_TWO_SLOT = 0x40,       // a long or double parameter (set before the argument analysis)
  MIP_LOCAL = 0x100,         // loaded from a caller local
  MIP_LOCAL_KEPT = 0x200,    // that local is not stored between the load and the call
  MIP_NOT_WRITTEN = 0x400,   // the callee never writes the parameter's slot
  MIP_SAME_SLOT = 0x800,     // the local's index equals the parameter's slot in the callee
  MIP_CONSTANT = 0x1000,     // a constant
  MIP_RECEIVER_THIS = 0x4000,  // (parameter 0) the caller's own receiver
};
struct MIparam_location {
  int32_t pc;         // bytecode pc of the loading instruction; negative when none
  int16_t h4;
  uint16_t position;  // position of the loading attribute in the call's block; 0xffff none
};
static_assert(sizeof(MIparam_location) == 8);

struct MIparamT {
  uint16_t np;                   // parameters
  int16_t base;                  // the callee's locals base once its body is placed; -1 before
  uint32_t w4;
  union {
    int32_t a0;                  // local passed as argument 0 (the receiver), -1 none
    cattr *a0_constant;          // second flag word 0x20000: the receiver constant's attribute
  };
  uint16_t *kinds;               // [np]
  MIparam_location *locations;   // [np]
  uint8_t *conv_flags;           // [callee argument slots + 1]
  uint64_t *conv_values;         // [callee argument slots + 1]
  milist *callees;               // the callee's call sites as inlined at this site
  int16_t supplement;            // inlined-frame table index of the callee here; -2 none
};

// Conversion-table flags of a callee slot.
enum : uint8_t {
  CONV_ALIAS = 0x1,      // the value is the caller's local the slot reads
  CONV_CONSTANT = 0x2,   // the value is the code attribute of the constant the slot holds
  CONV_NEW_LOCAL = 0x4,  // the value is a negative shift: the slot lives in base + s + v + 1
};

inline uint32_t milist_class(const milist *r) { return r->flags & MIL_CLASSIFY_MASK; }
inline void milist_set_class(milist *r, uint32_t c) {
  r->flags = (r->flags & ~MIL_CLASSIFY_MASK) | (c & MIL_CLASSIFY_MASK);
}

// Records the explanation code n unless another refusal was recorded first.
inline void milist_explain(milist *r, uint32_t n) {
  if (r->explanation == 0 || r->explanation == 1 || r->explanation == 73) r->explanation = n;
}

// ---------------------------------------------------------------------------------------------
// Per-method inlining summary. The inliner allocates it and sets `mb` (and may set attr 0x2)
// before prescan_bytecode fills the rest.

// attr bits.
enum : uint32_t {
  MIS_ONE_SUBROUTINE = 0x1,     // one subroutine entered by a store of the return address
  MIS_ALLOW_SUBROUTINE = 0x2,   // set by the inliner: single-subroutine mode may be used
  MIS_LOOPS = 0x8,              // a backward branch, or a loop around call sites
  MIS_CTREE_REACHED = 0x1000,
  MIS_PARAM_DONE = 0x4000,      // common parameter analysis done
  MIS_UNRESOLVED_STRING = 0x10000,
  MIS_UNRESOLVED = 0x30000,     // an unresolved or unusable class, field or method reference
  MIS_WRITES_RECEIVER = 0x40000,
  MIS_MAY_THROW = 0x200000,     // an instruction that can throw or call
  MIS_VIRTUAL_SITES = 0x400000,
  MIS_MONITOR = 0x1000000,
};

struct MIcallerT {  // node of a summary's callers list
  MIcallerT *next;
  MIsinfoT *caller;
};

struct MIsinfoT {
  uint32_t attr;
  uint32_t w4;
  MethodBlock *mb;
  MIcallerT *callers;
  int32_t n_code;           // instructions in reachable code
  int32_t n_code_ext[2];    // extra code attributes: tiny callees, trivial and reflective ones
  int32_t n_new;
  int32_t n_bb;             // reachable block leaders
  int32_t n_invoke;
  int32_t n_term_link;      // exits: returns, athrow, ret
  int32_t n_jsr;
  int32_t n_jsr_body;
  int32_t return_point;     // offset after the first jsr when its target stores the address, or -1
  uint64_t *arg_slots;      // argument slots written by a store or iinc
  const char *return_signature;
  uint64_t *leaders;        // code length + 1 bits: offsets that begin a block
  uint64_t *reached;        // the same size: leaders reached from the entry or a handler
  uint64_t *insns;          // the same size: offsets where a reachable instruction begins
  uint64_t context[3];      // block-context sets of the context checks
  milist *callee;           // call sites in bytecode order (built by prepending, then reversed)
  MIsinfoT *hash_next;      // next summary of the same _hash bucket
  void *psc_info;           // String-building pattern sites
  void *summary;            // interprocedural summary record
  uint32_t *indexof_pcs;    // String.indexOf(String) sites: one u32 per bytecode byte, 0-ended
};

inline bool mis_bit(const uint64_t *set, uint64_t k) { return (set[k >> 6] >> (k & 63)) & 1; }
inline void mis_set_bit(uint64_t *set, uint64_t k) { set[k >> 6] |= uint64_t(1) << (k & 63); }
inline uint64_t mis_words(uint64_t bits) { return (bits + 63) / 64; }

// ---------------------------------------------------------------------------------------------
// Front caches and call-tree nodes (filled by the call-tree phases).

struct MIfcnodeT {
  MIfcnodeT *next;
  milist *site;
  uint16_t parity;
};
struct MIfcT {
  MIfcnodeT *head;
  MIfcnodeT *tail;
  uint16_t parity;
};
struct MIfcbundleT {
  MIfcT mcc, in_loop, outof_loop, in_try, tiny, rec, waiting;
};

// Call-tree node flags.
enum : uint16_t {
  MCT_GUARDED = 0x1,    // inside a call that needs a guard
  MCT_IN_TRY = 0x2,     // the call site lies in a try region
  MCT_IN_LOOP = 0x4,    // the call site lies in a loop
  MCT_IN_SYNC = 0x8,    // synchronized context
  MCT_RECURSION = 0x20, // the method's body contains a call of the root
};

struct MImctT {
  MImctT *next;            // next child of the same parent
  uint16_t flags;
  int16_t depth;           // the root is 0
  MIsinfoT *summary;
  int32_t maxstack;
  int32_t nlocals;
  milist *site;            // the call site this node inlines (none for the root)
  milist *callees;         // the callee's call sites copied for this node
  MImctT *parent;
  MImctT *children;
  uint16_t supplement;     // inlined-frame table index: 0xfffe none, 0 the root
  void *call_context;      // call-context entry of the site, or the request's record
};

// Walk frame of the call-tree walks: the frame-free walk uses the node and the cursor over its
// call-site list, the breadth-first walks the site, the list and the depth.
struct MIstackT {
  MIstackT *next;
  MImctT *node;
  milist *site;
  milist *cursor;
  int32_t depth;
  uint32_t w36;
};

// Interlocking-guard record of a devirtualised site (its candidate field then points here and its
// second flag word has 0x100000): the class chosen before, and the blocks of the rare paths whose
// class-hierarchy guards the site's own guard interlocks with.
struct MIilg_node {
  bbattr *block;
  MIilg_node *next;
};
struct MIilgT {
  void *candidate;
  MIilg_node *blocks;
};

constexpr int MISINFO_HASH_TABLE_SIZE = 8;

struct MIainfoT {
  uint32_t _attr;
  w_pool_ctrl *_pool;                  // first private pool; every inliner record comes from it
  w_pool_ctrl *_pool2;
  minfo *_method_info;
  minfo *_original_method_info;
  crinfo *_crinfo;
  MIsinfoT _misinfo;                   // the root's summary
  MIsinfoT *_hash[MISINFO_HASH_TABLE_SIZE];  // bucket: bytecode length modulo 8
  MImctT _root_mct;
  MIstackT *_mistack_queue_head, *_mistack_queue_tail;
  MIstackT *_unused_queue_head;
  uint32_t _n_working_bits;            // prescan scratch bit set: allocated size in bytes
  uint64_t *_working_bitvector;
  uint32_t _n_working_buf;             // prescan scratch buffer: allocated size in bytes
  void *_working_buf;
  uint32_t _n_working_pc2bb_table;
  void *_working_pc2bb_table;
  MIfcbundleT _ctree_fcb, _classify_fcb, _inline_fcb;
  MIfcT _unsolved_vinvoke_cache, _recursive_unfolding_cache, _devirtualize_only_recursion_cache,
      _tail_recursion_cache;
  milist *_ext_tail_recursion_mp;
  MIfcnodeT *_fc_free;
  void *_ee;                           // the compiling thread's execution environment
  int32_t _depth_limit;
  int32_t _n_code_maximum, _n_bb_maximum, _n_maxstack_maximum, _n_nlocals_maximum;
  int32_t _n_iter;
  int32_t _n_root_code, _n_root_bb, _n_root_maxstack, _n_root_nlocals;
  int32_t _n_estimated_code, _n_estimated_bb, _n_estimated_maxstack, _n_estimated_nlocals;
  int32_t _n_inc_bb, _n_inc_jsr_entry, _n_inc_handler_entry, _n_inc_terminal_link;
  int32_t _n_inc_maxstack;
  int32_t _n_sf_supplement_info;
  void *_sfs_list;
  int32_t _n_jsr_body_entry_table;
  uint32_t *_jsr_body_entry_table;
  bbattr *_terminal_bb;
  uint32_t _control_flags[2];
  int32_t _next_milist_id;
};

// _attr bits.
enum : uint32_t {
  MIA_ROOT_FRAME = 0x1,        // the root needs an inlined-frame record of its own
  MIA_RECURSIVE = 0x4,         // a recursive site was classified for unfolding or tail recursion
  MIA_SPEC_CANDIDATE = 0x10,   // specialisation by receiver is a candidate
  MIA_SPEC_UNSET = 0x20,       // cleared when MIA_SPEC_CANDIDATE is set
  MIA_SPEC_PREPARED = 0x40,    // specialisation by receiver prepared
  MIA_VIRTUAL_SITES = 0x80,    // the root has virtual or interface sites
};

// Control block and summaries.
MIainfoT *allocate_miainfo(minfo *mi, void *ee);
void cleanup_miainfo(MIainfoT *mia, minfo *mi);
void close_miainfo(MIainfoT *mia);
MIsinfoT *setup_misinfo_for_analyzed_invocation(minfo *mi, MethodBlock *mb, MIsinfoT *caller);
MIsinfoT *search_existing_misinfo(minfo *mi, MethodBlock *mb);
void add_a_misinfo_to_caller_list(minfo *mi, MIsinfoT *caller, MIsinfoT *summary);
MIsinfoT *mi_prescan_a_method(minfo *mi, MethodBlock *mb, MIsinfoT *caller, MImctT *node,
                              void *ee);
MIsinfoT *mi_traverse_a_method(minfo *mi, MethodBlock *mb, MIsinfoT *caller, void *ee,
                               void *ignored);

// Root analysis: prescans the method being compiled and records its call sites; 0 to go on.
int analyze_root_method(MIsinfoT *mis, minfo *mi);

// Registration of one invocation found by the prescan; the record is pushed at the head of the
// summary's callee list and returned.
milist *check_and_register_invocation_common_info(minfo *mi, MIsinfoT *mis, int resolved,
                                                  MethodBlock *target, const char *class_name,
                                                  const char *name, const char *signature,
                                                  int kind, uint32_t pc, int next_is_return,
                                                  int quick, int string_pattern);
// Marks an unresolved call of java/lang/Integer.<init>(I)V (word0 0x4000000 of its attribute).
void check_unresolved_method_invocation(cattr **pp, const char *class_name, const char *name,
                                        const char *signature);
constexpr uint32_t CA_INTEGER_INIT_I = 0x4000000;

// Block positions of the call sites once the blocks exist. The table has one entry per pc.
struct pc2bb_entry {
  uint32_t block;
  uint16_t h4;
  uint16_t position;
};
void update_location_info_of_method_invocation_info(milist *r, const pc2bb_entry *table,
                                                    minfo *mi);

// Recomputes the number of monitors each inlined frame of the inlined-frame table holds, after a
// pass removed or merged monitor regions.
void reinit_n_syncentered(minfo *mi);

// A new block record for a pass that inserts blocks (from the main pool).
bbattr *allocate_a_bbattr(minfo *mi, uint32_t id, MethodBlock *mb, uint32_t flags, uint32_t n_succ,
                          uint32_t n_cattr);

// The in-place expansion of trivial and empty callees on code attributes (stand-ins in
// inliner/placeholders.cpp: the expansion is off), and the bytecode-level inliner's driver, run by
// the bytecode optimisation after the blocks exist (inliner/ctree.h: 0, or 1 when a phase fails).
// The Math and reflective services are in inliner/native_methods.h.
int is_bytecode_inlinable_triv_method(milist *r, MIainfoT *mia);
int set_cattr_as_empty_method(milist *r, cattr ***cursor, uint32_t *count, minfo *mi);
int set_cattr_as_trivial_method(milist *r, cattr ***cursor, uint32_t *count, uint32_t *extra_stack,
                                minfo *mi);
int mi2_driver(minfo *mi);
