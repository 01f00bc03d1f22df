// The per-method pipeline driver: completes the compile context, chooses the optimisation marks
// from the retry level, runs the stages in their fixed order (front end, bytecode optimiser,
// register assignment, quadruple optimiser, block layout, emission under the class-hierarchy
// lock), sizes the dataflow arena for the optimisers, names the stage that failed and lowers the
// retry level on failure. Also the block-layout passes, the USEREXIT hook and the quadruple report
// table.
#pragma once
#include <cstdint>

struct MethodBlock;
struct ExecEnv;
struct minfo;
struct bbattr;
struct cattr;

// Stage sub-codes: index into sub_code_name; -1 none.
constexpr int kSubCodes = 52;
extern const char *const sub_code_name[kSubCodes];
enum : int {
  SUB_NONE = -1,
  SUB_GENERATE_QUADRUPLE = 5,  // generate_quadruple
  SUB_TRAVERSE = 44,   // JITTraverseByteCode
  SUB_BCOPT = 45,      // bytecode_optimization
  SUB_REGALLOC = 46,   // method_regalloc
  SUB_BEFORE_QOPT = 47,
  SUB_STATE = 51,      // JITGenNativeCode_state (emission)
  SUB_SYNC_DEPTHS = 53,  // mark_sync_depths: past the table, named by report_failure
};

// 0 with the chain record's results filled, 1 on failure. Lowers *level on a stage failure (keeps
// it once after a subroutine-inlining failure, and after a broken preexistence assumption).
int JITGenNativeCode(MethodBlock *mb, minfo **mi, int *level, void *xinfo);
// 0, or 1 when a pool cannot be created (the context pointer is then cleared). With a null context
// pointer a new context comes from the new main pool.
int gencode_driver_setup(minfo **mi, MethodBlock *mb, minfo *root, ExecEnv *ee);
// Register-assignment release of the attempt.
void JIT_fast_compile_method_free_workspace(minfo *mi);

// Dataflow arena sizes: before the bytecode optimiser and before the quadruple optimiser.
uint32_t jit_df_arena_size_bcopt(uint32_t n_invoke, uint32_t n_bb, uint32_t optlevel);
uint32_t jit_df_arena_size_qopt(uint32_t n_bb);

// ---- Block layout (they replace minfo.dfs) ----
void reorder_cold_code(minfo *mi);
// Lays blocks out from `start` at output position pos; answers the next position.
uint32_t reorder_cold_code_from_block(minfo *mi, uint32_t start, uint64_t *V, uint32_t *Q,
                                      uint32_t qsize, uint64_t *S1, uint64_t *S2, uint32_t *O,
                                      uint32_t pos);
void path_reordering(minfo *mi);
void print_dfs_list(minfo *mi);

// ---- Loop and region facts and monitor depths (steps 13 and 14) ----
void jit_propagate_block_facts(minfo *mi);
void jit_compute_monitor_depths(minfo *mi);

// A runtime stack-frame supplement entry (the inliner's table in code memory; one per inlined
// frame, entry 0 the root).
struct sfs_entry {
  MethodBlock *method;
  sfs_entry *parent;   // the caller's entry; null for entry 0
  uint16_t monitors;   // monitors held by the frames from the root to this one
  uint16_t flags;      // SFS_SYNCHRONIZED
  uint32_t reserved;
};
static_assert(sizeof(sfs_entry) == 24);
constexpr uint16_t SFS_SYNCHRONIZED = 0x8000;

// ---- USEREXIT ----
// A user-exit record (code memory), the reference of the user-exit quadruple.
struct user_exit_record {
  const char *name;
  const char *function;
  uint32_t block;
  uint32_t position;
};
constexpr uint32_t OTHERS_USEREXIT = 8;  // kind nibble of the OPC_OTHERS user-exit quadruple
void processUserExit(minfo *mi, const char *spec);
void createUserExitQuad(minfo *mi, user_exit_record *record);

// ---- Quadruple report table ----
struct quad_report_sub {
  const char *first;  // first-appearance text, or null
  uint32_t count;
  uint32_t pad;
};
struct quad_report_counter {
  uint32_t has_sub;   // 1: `sub` holds the sub-table
  uint32_t pad;
  const char *first;  // first-appearance text, or null
  union {
    uint32_t count;
    quad_report_sub *sub;
  };
};
constexpr int kQuadReportEntries = 212;
// Fills table[0..211] with zeroed counter records (one block, memory kind 6), gives the opcodes
// with sub-operations their zeroed sub-tables and registers makeReport to run at exit.
void allocate_quad_report_table(quad_report_counter **table);
// The number of sub-table entries of an opcode, 0 for one without.
int jit_quad_report_subs(int opcode);
