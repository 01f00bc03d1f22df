// The records that carry one compilation through every stage:
//   crinfo             the compile request, made per request on the requesting thread's stack;
//   CompiledCodeInfoT  the thread's chain record: recovery points and the emitter's results;
//   minfo              the compile context, first argument of every stage and pass;
//   dfinfo             the dataflow control record, second argument of every dataflow pass;
// with the status bits of minfo.flags and the negative codes of non-local failure returns.
//
// The compile context is allocated zeroed once per request; its fields are grouped by the stage
// that fills them. Stages that need further fields add them in the group they belong to.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>

#include "consttab.h"

struct MethodBlock;
struct ClassBlock;
struct ExecEnv;
struct w_pool_ctrl;  // work-memory pool (host/work_pool.h)
struct bbattr;       // basic-block record (include/bbattr.h)
struct cattr;        // code attribute
struct linfo;        // loop record
struct jsr_entry;
struct ehandler_entry;
struct inlined_method;
struct CatchFrameT;
struct TryRegionTable;
struct SyncDepthRegionTable;
struct cins_info;
struct MIainfoT;     // the inliner's record
struct cc_info;      // committed-code record (host/registry.h)
struct unresolved_info_t;  // names of unresolved constant-pool references (host/cp_query.h)
struct ShrinkWrapEntry;
struct minfo;
struct dfinfo;
struct lv_copy_list;  // register assignment (quadgen/method_regalloc.cpp)

// ---------------------------------------------------------------------------------------------
// Non-local failure codes, delivered by longjmp to a recovery point of the thread's current chain
// record. All but the class-hierarchy registration codes go to the general point.
enum : int {
  JIT_FAIL_NOMEM = -1,               // memory exhausted (general)
  JIT_FAIL_CHA_OVERRIDE = -101,      // registration of overriding code or preexistence
  JIT_FAIL_CHA_UNLOAD_ENTRY = -201,  // registration of an unload dependency entry
  JIT_FAIL_CHA_UNLOAD_SET = -202,    // registration of an unload dependency set
  JIT_FAIL_SUMMARY_LIMIT = -501,     // summary limits of escape analysis and callee summaries
  JIT_FAIL_SFS = -619,               // stack-frame supplement information
  JIT_FAIL_RENUMBER = -620,          // renumbering table
};

// True for the codes raised through the registration recovery point.
constexpr bool jit_fail_is_registration(int code) {
  return code == JIT_FAIL_CHA_OVERRIDE || code == JIT_FAIL_CHA_UNLOAD_ENTRY ||
         code == JIT_FAIL_CHA_UNLOAD_SET;
}

// ---------------------------------------------------------------------------------------------
// Bits of the method block's compiler flag word (mb.jit_flags).
enum : uint64_t {
  MBJ_COMPILED = 0x1,                 // compiled
  MBJ_LEVEL4 = 0x8,                   // compiled at level 4
  MBJ_KEEP_2000 = 0x2000,             // survives method set-up
  MBJ_EDO = 0x800000,                 // read for jit_Edo_compile
  MBJ_MAY_RAISE = 0x1000000,          // some quadruple may raise an exception
  MBJ_XFER_REGISTERED = 0x2000000,    // transfer points registered
  MBJ_REPLACED = 0x4000000,           // a replacement body is installed
  MBJ_NO_XFER = 0x8000000,            // no further transfer requests
  MBJ_REFUSED = 0x10000000,           // refused; survives method set-up
};

// ---------------------------------------------------------------------------------------------
// Compile request.

enum : uint32_t {
  CR_KIND_ORDINARY = 1,
  CR_KIND_SPECIALIZED = 2,  // specialised recompilation
};
enum : uint32_t {
  CR_FLAG_FIRST = 0x1,   // the method has no previous compiled entry
  CR_FLAG_ALWAYS = 0x2,  // always set
  CR_FLAG_XFER = 0x4,    // transfer compile
};
enum : uint32_t {
  CR_LEVEL_UNSET = 0,
  CR_LEVEL_QUICK = 2,  // quick-start
  CR_LEVEL_FULL = 4,
};

// A specialisation record of a request: what the code compiled for it may assume of a parameter or
// a field (method specialisation makes them; the chain-driven clean-up reads array lengths).
struct FieldBlock;
struct SpecRecordT {
  SpecRecordT *next;
  uint32_t kind;       // SPECREC_PARAMETER, SPECREC_STATIC_FIELD, SPECREC_PARAMETER_FIELD
  uint32_t flags;      // SPECREC_LENGTH_KNOWN
  uint16_t local;      // the parameter's local number (kinds 1 and 4)
  FieldBlock *field;   // kinds 3 and 4
  int32_t length;      // the array's length, with SPECREC_LENGTH_KNOWN
  uint16_t flag_word;  // SPECREC_BARRED: the record must not be used
};
enum : uint32_t {
  SPECREC_PARAMETER = 1,        // a parameter
  SPECREC_STATIC_FIELD = 3,     // a static field
  SPECREC_PARAMETER_FIELD = 4,  // an instance field of a parameter
};
constexpr uint32_t SPECREC_LENGTH_KNOWN = 0x40;
constexpr uint16_t SPECREC_BARRED = 0x8000;

struct crinfo {
  MethodBlock *mb;            // 0   method block to compile
  uint32_t kind;              // 8   CR_KIND_*
  uint32_t flags;             // 12  CR_FLAG_*
  uint32_t optlevel;          // 16  CR_LEVEL_*
  uint32_t options[2];        // 20  bit k of [0]: crSaveOptions entry k; of [1]: entry 32 + k
  int16_t n_spec;             // 28  first list of specialisation entries
  void *spec;                 // 32
  int16_t n_spec2;            // 40  second list
  void *spec2;                // 48
  void *call_contexts;        // 56  the method's call-context sub-list
  uint32_t n_paths;           // 64  the root's path count
  uint16_t n_params;          // 68  parameter-type information (left empty by the request path)
  void *param_index;          // 72  per-entry index table
  void *param_types;          // 80  type-descriptor table
  void *latest_entry;         // 88  compiled entry of this compilation
  void *first_entry;          // 96  first compiled entry of the method (kept when already set)
  void *entry_copy;           // 104 the method's compiled entry at the time of the request
  SpecRecordT *spec_records;  // 112 the specialisation records, a list (empty: none)
  void *active_call_contexts; // 120 the call-context records the inliner is reading (set and
                              //     cleared by the inliner while it works)
};
static_assert(offsetof(crinfo, options) == 20);
static_assert(offsetof(crinfo, latest_entry) == 88);
static_assert(sizeof(crinfo) == 128);

// ---------------------------------------------------------------------------------------------
// The thread's chain record: one per compilation in progress on a thread; ee->cci_head (ee+0x238)
// holds the newest. Compiled code and the run time read the method block at 0x20.

constexpr uint32_t CCI_CODE_SYNCHRONIZED = 0x20000000;  // code_flags: synchronized method
constexpr uint32_t CCI_CODE_NATIVE_GLUE = 0x10000000;   // code_flags: native glue
constexpr uint32_t CCI_CODE_ABSTRACT = 0x80000000;      // code_flags: abstract method's throw
constexpr uint32_t CCI_CODE_NO_FRAME = 0x80000000;      // code_flags: compiled code without a frame
constexpr uint32_t CCI_CODE_NO_LINK_SAVE = 0x40000000;  // code_flags: its frame keeps no return address

struct CompiledCodeInfoT {
  CompiledCodeInfoT *next;         // 0x00 record of an outer compilation on the same thread
  jmp_buf *recovery;               // 0x08 general recovery point
  jmp_buf *reg_recovery;           // 0x10 class-hierarchy registration recovery point
  void *pool_list;                 // 0x18 work pools of the compilation
  MethodBlock *method;             // 0x20 method block being compiled
  void *code_start;                // 0x28 emitter results: code range,
  void *code_end;                  // 0x30
  void *entry;                     // 0x38 entry that callers branch to,
  void *invoker;                   // 0x40 invoker to store in the method block
  void *cp2imf;                    // 0x48 call-site code-position-to-inlined-frame table
  void *exc_cp2imf;                // 0x50 the same for exception sites
  void *handlers;                  // 0x58 the context's exception-handler table
  uint32_t frame_word0;            // 0x60 frame size
  uint32_t frame_word1;            // 0x64 save-area offset from the stack pointer
  uint32_t gpr_mask;               // 0x68 saved non-volatile general registers
  uint32_t fpr_mask;               // 0x6c saved non-volatile floating-point registers
  uint8_t n_gpr;                   // 0x70 bits set in gpr_mask
  uint8_t n_fpr;                   // 0x71 bits set in fpr_mask
  uint16_t h72;                    // 0x72
  uint32_t code_flags;             // 0x74 CCI_CODE_* and the code generator's bits
  uint32_t n_csr;                  // 0x78 shrink-wrap entries
  uint32_t w7c;                    // 0x7c
  ShrinkWrapEntry *csr_entries;    // 0x80 24 bytes each
};
static_assert(offsetof(CompiledCodeInfoT, recovery) == 0x08);
static_assert(offsetof(CompiledCodeInfoT, reg_recovery) == 0x10);
static_assert(offsetof(CompiledCodeInfoT, pool_list) == 0x18);
static_assert(offsetof(CompiledCodeInfoT, method) == 0x20);
static_assert(offsetof(CompiledCodeInfoT, code_start) == 0x28);
static_assert(offsetof(CompiledCodeInfoT, handlers) == 0x58);
static_assert(offsetof(CompiledCodeInfoT, frame_word0) == 0x60);
static_assert(offsetof(CompiledCodeInfoT, n_gpr) == 0x70);
static_assert(offsetof(CompiledCodeInfoT, code_flags) == 0x74);
static_assert(offsetof(CompiledCodeInfoT, n_csr) == 0x78);
static_assert(offsetof(CompiledCodeInfoT, csr_entries) == 0x80);
static_assert(sizeof(CompiledCodeInfoT) == 0x88);

// ---------------------------------------------------------------------------------------------
// Compile context status word (minfo.flags).

enum : uint32_t {
  MI_SWITCH = 0x4,                    // the method has a tableswitch or lookupswitch
  MI_NULLCHECK_RAN = 0x8,             // the quadruple null-check pass ran
  MI_ARRAYCHECK_IDLE = 0x10,          // the array-check pass found nothing to do
  MI_QCLASSFLOW_DONE = 0x20,          // quadruple class flow done
  MI_SFS = 0x200,                     // stack-frame supplement entries of inlined frames present
  MI_GAVE_UP = 0x400,                 // a pass gave up: fail, do not retry
  MI_UNRESOLVED = 0x800,              // an unresolved reference is present
  MI_QGEN_1000 = 0x1000,              // set by quadruple generation
  MI_RARE_REORDER = 0x2000,           // condition of rare-path reordering
  MI_XFER = 0x8000,                   // transfer-entry compile
  MI_BCOPT_DF = 0x20000,              // set by the bytecode optimiser before its dataflow passes
  MI_ATTEMPT_40000 = 0x40000,         // set at the start of each attempt; also
  MI_LIVEVAR_GAVE_UP = 0x40000,       //   set by live variables when it gives up, and
  MI_DOPT_DONE = 0x40000,             //   by the DAG optimiser when it has completed
  MI_BCOPT_NULLCHECK = 0x80000,       // like MI_BCOPT_DF; cleared before each null-check pass
  MI_MULTIWORD = 0x100000,            // bit vectors of more than one word (more than 64 locals)
  MI_ATTEMPT_200000 = 0x200000,       // set at the start of each attempt
  MI_QUADS = 0x400000,                // quadruples exist
  MI_UD_STALE = 0x800000,             // use-definition chains stale
  MI_NO_PRIVATIZE = 0x1000000,        // local 0 of an instance method is not taken to hold the
                                      // receiver (the translator sets it when the method's code
                                      // stores into slot 0): field privatisation is not
                                      // attempted and no pass assumes local 0 non-null
  MI_RETRY_NOJSRINLINE = 0x4000000,   // retry without subroutine inlining at the same level
  MI_REDUCED_OPT = 0x8000000,         // level below 2 or NBCOPT
  MI_SYNC_SINGLE = 0x20000000,        // set by set-up; cleared for a synchronized method with
                                      // more than one monitor counted
  MI_LOOP_REGION = 0x40000000,        // a block whose second word has 0x20 lies in a loop/region
  MI_LAST_CHANCE = 0x80000000,        // last-chance compile (level 0)
};
constexpr uint32_t MI2_CLINIT_CHECKS = 0x1;  // minfo.flags2: class-initialisation checks present
constexpr uint32_t MI2_SCEVAL_STACK = 0x2;   // minfo.flags2: a short-circuit merge of this attempt
                                             // raised maxstack (cleared at set-up)
constexpr uint32_t MI_EE_BIT0 = 0x1;         // minfo.ee_bits: from the compiling thread

// ---------------------------------------------------------------------------------------------
// Compile context.

struct minfo {
  // Compile set-up (pipeline driver) and the request.
  struct minfo *root;             // outermost context (itself for the method being compiled)
  uint32_t flags;                 // MI_* status word
  uint32_t flags2;                // MI2_*
  w_pool_ctrl *wmem;              // main work pool
  w_pool_ctrl *wmem_pass;         // per-stage scratch pool
  w_pool_ctrl *wmem_aux;          // auxiliary pool
  w_pool_ctrl *wmem_df;           // dataflow pool: dfinfo and its arena
  uint64_t setup_word0;           // cleared at set-up
  struct MethodBlock *mb;
  MIainfoT *miainfo;              // the inliner's record
  struct crinfo *crinfo;          // the compile request
  struct unresolved_info_t *unresolved_info;  // pre-resolution table
  uint16_t maxstack;
  uint16_t nlocals;               // grows when passes add locals

  // Quadruple-generation state.
  uint16_t n_own_locals;          // the method's own locals
  uint16_t n_fp_stack_saved;      // saved value of n_fp_stack
  uint8_t *double_map;            // floating-point stack positions that ever hold a double
  uint32_t double_map_len;
  uint16_t *fp_split_map;         // per local before splitting: the local of its floating-point
                                  // uses; null when no local has one
  struct lv_copy_list *bool_copies;  // register assignment: int copies between locals whose
                                     // boolean-ness depends on the copied local (per attempt)
  uint32_t n_extra_temps[2];      // counters of extra temporaries

  uint16_t n_int_stack;           // largest integer-class stack-position count
  uint16_t n_fp_stack;            // largest floating-point stack-position count
  uint64_t setup_word1;           // cleared at set-up
  uint16_t n_outargs;             // outgoing-argument slots of the largest call
  uint32_t n_code;                // code attributes

  // Block table, depth-first order, loops.
  uint32_t n_bb;
  uint32_t bb_capacity;           // also the capacity of dfs
  struct bbattr **bbattr;         // block i at index i
  uint32_t n_dfs;
  uint32_t *dfs;                  // depth-first order: block ids
  uint32_t n_loop;
  uint32_t loop_capacity;
  struct linfo **linfo;           // loop table
  uint64_t loop_word;
  void *regions;                  // records indexed (1-based) by a block's region word

  // Subroutines, handlers, catch frames and region tables.
  uint32_t jsr_capacity;
  uint32_t n_jsr;
  jsr_entry *jsr;
  uint32_t n_ehandler;
  ehandler_entry *ehandler;       // in code memory; entry i is try region i
  uint32_t ehandler_capacity;
  CatchFrameT *catchframe;        // working catch frames, one per try region
  TryRegionTable *try_regions;    // try-region table while emitting
  uint32_t try_region_cursor;
  uint32_t n_inlined_method;      // catch control-flow (inlined method) table
  inlined_method *inlined_methods;
  uint32_t inlined_method_capacity;
  uint32_t n_catchframe;          // catch-frame count (equal to the handler count)
  SyncDepthRegionTable *sync_regions;  // monitor-depth region table while emitting
  uint32_t sync_region_cursor;

  // Counts.
  uint32_t n_invoke;
  uint32_t n_invoke_k;
  uint32_t n_invoke_hot;
  uint32_t n_sync;                // monitors: 1 for a synchronized method
  uint32_t next_monitor;          // next monitor number
  uint32_t n_jvmpi_hooks;         // quadruples whose code calls a runtime routine or a C function
                                  // (live variables adds to it, the JVMPI hook emitters count into
                                  // it; readers only ask whether it is 0)
  uint32_t setup_word2[2];        // cleared at set-up

  // Emission, run-time sites, class-hierarchy patches, block insertion.
  void *emit_data;                // the method's data table (codegen/data_table.h), or null
  void *unresolved_sites;         // unresolved-site list head
  void *cha_patches;              // class-hierarchy patch entries
  void *cha_guards;               // hierarchy guards of the emission pass (codegen/cha_patch.h)
  cins_info *cins;                // code-insertion requests
  uint32_t straightened;          // straightened mark
  void *code_pieces;              // code-memory pieces of the compilation
  void *rejit;                    // re-JIT (recompilation-info) record
  uint32_t rejit_new;
  struct cc_info *cc_info;        // committed-code record, in code memory

  // Transfer point.
  uint64_t xfer_pc;               // transfer pc (the bytecode's address), 0 when none
  void *xfer_info;
  struct bbattr *xfer_bb;         // transfer block
  void *xfer_code;                // its code address
  uint8_t xfer_byte;              // transfer-point data: the try-region number of the block the
                                  // transfer block jumps to

  // Locals.
  void *locals;                   // locals table
  void *rnn_map;                  // register-number alias table
  uint32_t *lvar_map;             // local-variable map, u32 per bytecode local
  uint16_t lvar_map_count;
  uint16_t *lvar_alias;           // local-alias table: per local slot a second slot whose
                                  // variables also belong to it, or null
  uint16_t short_lvar_base;       // variables from here up count as short-lived compiler
                                  // variables when no local-variable map applies (0: all of them)

  // Inlined-frame supplement table.
  uint32_t n_sfs;
  uint32_t sfs_capacity;
  void *sfs;

  uint16_t max_monitor_depth;     // monitor slots needed by the frame
  cattr *cattr_free;              // recycled code attributes; cleared before each attempt
  uint64_t setup_word3[4];        // cleared at set-up
  ConstTable consttab;            // constant table
  uint64_t setup_word4[3];        // cleared at set-up
  uint32_t ee_bits;               // MI_EE_*
  struct dfinfo *dfinfo;          // dataflow control record
  uint64_t setup_word5;           // cleared at set-up
  void *cha_assumptions;          // class-hierarchy assumption records (linked by their next word)

  // Variables live at handler and subroutine entries (live variables), held like bbattr.live_in:
  // the one-word set itself, or the address of a multiword vector from dfinfo.chain_arena.
  uint64_t ehuse_all;             // at any exception-handler entry
  uint64_t jsruse_all;            // at any subroutine entry
  uint64_t *ehuse_by_region;      // per try region (minfo.n_catchframe sets), or null

  // Words of the bytecode translation.
  uint32_t bc_throws;             // the method has an athrow
  uint32_t n_checkcast;           // checkcast attributes
  uint32_t n_instanceof;          // instanceof attributes
  uint32_t n_switch_targets;      // successors of the switches
  uint32_t bc_arraycopy;          // the method calls System.arraycopy
  uint16_t *indexof_buffer;       // pattern characters of the String.indexOf expansion (512)

  // Class utilities and the code generator.
  void *sig2class;                // signature-to-class table (101 buckets), work memory
  void *preexistence;             // preexistence list {capacity, count, pairs}, work memory
  void *specialized_info;         // specialised-information lists, one per argument slot
  void *code_start;               // start of the emitted body (written by the code generator)
  uint16_t stack_alloc_size;      // bytes of the frame's area for objects allocated on the stack

  // Emission driver.
  uint32_t code_length;           // bytes of the method's code range
  void *slow_paths;               // the emitting pass's list of out-of-line monitor paths
  // Variables of the block live sets (bbattr.live_in: one word up to 64, else a vector), set by the
  // emission driver from nlocals and changed by renaming; 0 means nlocals.
  uint32_t live_vars;
};

// ---------------------------------------------------------------------------------------------
// Dataflow control record (from minfo.wmem_df, zeroed).

// An arena from which requests are taken from the top down (top -= n).
struct df_arena {
  uint8_t *base;
  uint32_t size;
  uint32_t top;
  uint32_t unit;   // the scratch arena: initialised to 0x10000
  uint32_t count;  // initialised to 0
};
static_assert(sizeof(df_arena) == 24);

constexpr uint32_t DF_ARENA_UNIT = 0x10000;
constexpr uint32_t DF_ARENA_MIN = 4096;
constexpr uint32_t DF_ARENA_MAX = 0x80000;

enum : uint32_t {
  DF_CONST_PROPAGATED = 0x4,
  DF_GRAPH_CHANGED = 0x20,
  DF_MULTI_FIELD = 0x400,
  DF_WANT_COPYPROPA = 0x800,
  DF_WANT_DEADSTORE = 0x1000,
  DF_HAS_NULLCHECK = 0x2000,
  DF_IN_PROGRESS = 0x4000,
  DF_LVAR_MAP = 0x20000,
  DF_REGION_HANDLER_SETS = 0x80000,
  DF_ORDER_REBUILT = 0x400000,
  DF_XFER_KILLS_ALL = 0x2000000,
  DF_ARRAY_LENGTHS = 0x4000000,
  DF_EUSE_VALID = 0x40000000,     // dfinfo.ehuse and jsruse hold the exceptional uses of the present
                                  // numbering (set by dead-store elimination when it leaves them)
};

// The cached visiting order of the quadruple passes (dataflow/visit_order.cpp), from minfo.wmem.
struct DfsCacheT {
  uint32_t count;
  uint32_t *list;
};

struct dfinfo {
  uint32_t flags;                 // DF_* pass-status word
  uint32_t sweeps;                // sweeps of the last fixed-point iteration or matrix build
  uint64_t n_vars;                // number of variables
  df_arena arena;                 // scratch arena, used from the top down
  df_arena chain_arena;           // chains and live sets that last the compilation (zeroed at
                                  // set-up; chunks of DF_ARENA_UNIT from minfo.wmem)
  // The remaining fields belong to the dataflow passes.
  void *nullcheck_sets[2];        // bit sets handed from the null-check to the array-check pass:
                                  // [0] locals used as array indices, [1] locals used as array
                                  // references or given a fresh object; bit i = 1 << (i % 64) of
                                  // word i / 64 (least significant first)
  uint32_t nullcheck_visited;     // blocks the null check's first step walked (sizes the array
                                  // check's tables)
  // Sets of the live-variable and dead-store passes, held like bbattr.live_in: the one-word set
  // itself, or the address of a multiword vector.
  uint64_t ehuse;                 // live at exception-handler entries
  uint64_t jsruse;                // live at subroutine entries; the out-set of blocks ending in
                                  // OPC_JSR in backward visits
  uint32_t euse_width;
  // Local-variable characteristics (dataflow/lvar_chars.cpp), bit sets numbered from the least
  // significant end (variable v is bit v & 63 of word v >> 6), each with its width in variables:
  // the variables that hold the method's bytecode locals, and the short-lived compiler variables.
  uint32_t orig_lvars_width;
  uint32_t short_lvars_width;
  uint64_t *orig_lvars;
  uint64_t *short_lvars;
  int32_t arraycheck_offset;
  uint32_t w_end;
  // Analyses cached between passes while the block graph stays as it is: seven words, two u32 and
  // five 64-bit, that dfinfo_drop_caches zeroes together whenever the graph changes.
  uint32_t cache_count[2];        // entry counts of the cached tables
  DfsCacheT *dfs_cache;           // cached visiting order of the quadruple passes; null = none
  void *PossibilityBB;            // block execution estimates (f32 per block id); null = none
  void *edge_table;               // commoning's edge table with its kill sets; null = none
  void *cache_ptr[2];             // further cached tables of the passes
  // Commoning's exclude table: the expressions earlier commoning runs handled; null excludes
  // nothing. Kept across graph changes; the quadruple driver drops it before some runs.
  void *exclude_table;
};
static_assert(offsetof(dfinfo, arena) == 16);

// Drops the analyses cached in the dataflow control record (after a change of the block graph).
inline void dfinfo_drop_caches(dfinfo *df) {
  df->cache_count[0] = df->cache_count[1] = 0;
  df->dfs_cache = nullptr;
  df->PossibilityBB = nullptr;
  df->edge_table = nullptr;
  df->cache_ptr[0] = df->cache_ptr[1] = nullptr;
}
