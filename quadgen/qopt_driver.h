// The quadruple phase of one compilation attempt: quadruple generation, the quadruple passes of
// the optimisers in their fixed order, the two lowering stages, the regeneration of large
// constants, register numbering and live variables (quadruple_optimization, in
// jit_compile_stages.quadruple_optimization).
//
// The phase calls every pass, and the lowering and constant regeneration call the block and
// quadruple editing services, only through the table jit_quad_passes, so that a test can swap any
// entry for its own. jit_reset_quad_passes() puts the defaults back: each entry is the pass's own
// function, or its stand-in while that pass is not built yet (the folder's placeholders.cpp); a
// stand-in behaves as its pass switched off by its own option.
#pragma once

#include <cstdint>

struct minfo;
struct dfinfo;
struct bbattr;
struct ClassBlock;
struct TypeCheckTemps;

struct QuadPasses {
  // Quadruple generation and the block-graph services (quadgen/, frontend/).
  minfo *(*Initialize_const_table)(minfo *mi);
  int (*generate_quadruple)(minfo *mi);                   // 1: failed
  int (*bb_straightening)(minfo *mi, int mode, int *changed);  // 1: failed
  int (*regenerate_dfs_list)(minfo *mi);                  // 0: failed
  int (*eliminate_unreachable_bb_from_loop_table)(minfo *mi);  // 0: failed
  int (*bb_renumbering)(minfo *mi, int with_dfs);
  void (*remove_nop)(minfo *mi);
  int (*bb_goto_elimination)(minfo *mi);                  // nonzero: the block graph changed

  // Quadruple optimiser I (dataflow/). Results 0 done, 1 failed, unless stated.
  void (*Initialize_lvar_characteristics)(minfo *mi, dfinfo *df);
  int (*rename_local_variables)(minfo *mi, dfinfo *df);  // locals added
  int (*dataflow_Q_copypropa)(minfo *mi, dfinfo *df, int first_run);
  int (*dataflow_Q_deadstore)(minfo *mi, dfinfo *df, int shrink);
  int (*dataflow_Q_eliminate_explicit_nullcheck)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_nullcheck)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_arraycheck)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_bwd_copypropa)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_explicit_nullcheck)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_reachdef)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_UD_DU)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_nullexception_propa)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_arg_reachdef)(minfo *mi, dfinfo *df);
  uint64_t (*dataflow_Q_livevar)(minfo *mi, dfinfo *df);

  // Bytecode-level optimiser (bcopt/): throw analysis.
  int (*dataflow_athrow)(minfo *mi, dfinfo *df);

  // Quadruple optimiser II (qopt/).
  int (*dataflow_Q_clsinitialize)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_classflow)(minfo *mi, dfinfo *df);
  int (*cha_opt)(minfo *mi);
  int (*dataflow_Q_fsescape)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_commoning)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_movecopy)(minfo *mi, dfinfo *df);
  int (*dataflow_Q_syncopt)(minfo *mi, dfinfo *df);
  int (*propagate_non_rare_path_with_dfs_search)(minfo *mi);
  int (*mark_sync_depths)(minfo *mi);

  // DAG optimiser (dopt/): 1 done, 0 failed.
  int (*dag_optimization_driver)(minfo *mi);

  // Lowering, constant regeneration and register numbering (quadgen/).
  int (*TransformForArchitecture_first)(minfo *mi, dfinfo *df);
  int (*TransformForArchitecture_last)(minfo *mi, dfinfo *df);
  void (*regen_xconst)(minfo *mi);
  int (*rnn)(minfo *mi);

  // Editing services the lowering and the constant regeneration call.
  uint64_t (*InsertNOP_codeattr)(minfo *mi, uint64_t bid, uint64_t position, uint64_t n_before,
                                 uint64_t n_after, uint32_t *shift);  // 1 done, 0 no memory
  void (*ChangeNOP)(minfo *mi, uint32_t bid, int32_t index);
  int (*gen_cins_info)(minfo *mi, int32_t position, int32_t first, int32_t last, uint32_t kind);
  void (*rewrite_type)(minfo *mi, TypeCheckTemps *temps, bbattr *bb, int index, ClassBlock *cls,
                       int *added_blocks);
};

extern QuadPasses jit_quad_passes;
void jit_reset_quad_passes();

// Reason codes of the phase's failures (the index of the failing pass's name in sub_code_name).
enum : int {
  QOPT_R_ATHROW = 1,
  QOPT_R_GENERATE = 5,
  QOPT_R_STRAIGHTENING = 7,
  QOPT_R_DFS = 8,
  QOPT_R_LOOP_TABLE = 9,
  QOPT_R_COPYPROPA = 10,
  QOPT_R_DEADSTORE = 11,
  QOPT_R_CLASSFLOW = 15,
  QOPT_R_CHA_OPT = 16,
  QOPT_R_ELIM_EXPLICIT_NULLCHECK = 17,
  QOPT_R_FSESCAPE = 18,
  QOPT_R_NULLCHECK = 20,
  QOPT_R_ARRAYCHECK = 21,
  QOPT_R_COMMONING = 22,
  QOPT_R_MOVECOPY = 23,
  QOPT_R_BWD_COPYPROPA = 24,
  QOPT_R_DAG = 25,
  QOPT_R_LOWER_FIRST = 31,
  QOPT_R_LOWER_LAST = 32,
  QOPT_R_ARG_REACHDEF = 33,
  QOPT_R_LIVEVAR = 35,
  QOPT_R_RARE_PATH = 40,
  QOPT_R_CLSINITIALIZE = 42,
  QOPT_R_SYNC_DEPTHS = 53,  // no name in sub_code_name
};

// The phase: 0 done, 1 failed (*sub_code then holds the reason, except when register numbering
// failed, which leaves the caller's preset).
int quadruple_optimization(minfo *mi, int *sub_code);

// ---------------------------------------------------------------------------------------------
// The passes of the other folders, as the table's defaults name them (the real pass, or its
// stand-in in that folder's placeholders.cpp).
void Initialize_lvar_characteristics(minfo *mi, dfinfo *df);
int rename_local_variables(minfo *mi, dfinfo *df);
int dataflow_Q_copypropa(minfo *mi, dfinfo *df, int first_run);
int dataflow_Q_deadstore(minfo *mi, dfinfo *df, int shrink);
int dataflow_Q_eliminate_explicit_nullcheck(minfo *mi, dfinfo *df);
int dataflow_Q_nullcheck(minfo *mi, dfinfo *df);
int dataflow_Q_arraycheck(minfo *mi, dfinfo *df);
int dataflow_Q_bwd_copypropa(minfo *mi, dfinfo *df);
int dataflow_Q_explicit_nullcheck(minfo *mi, dfinfo *df);
int dataflow_Q_reachdef(minfo *mi, dfinfo *df);
int dataflow_Q_UD_DU(minfo *mi, dfinfo *df);
int dataflow_Q_nullexception_propa(minfo *mi, dfinfo *df);
int dataflow_Q_arg_reachdef(minfo *mi, dfinfo *df);
int dataflow_athrow(minfo *mi, dfinfo *df);
int dataflow_Q_clsinitialize(minfo *mi, dfinfo *df);
int dataflow_Q_classflow(minfo *mi, dfinfo *df);
int cha_opt(minfo *mi);
int dataflow_Q_fsescape(minfo *mi, dfinfo *df);
int dataflow_Q_commoning(minfo *mi, dfinfo *df);
int dataflow_Q_movecopy(minfo *mi, dfinfo *df);
int dataflow_Q_syncopt(minfo *mi, dfinfo *df);
int propagate_non_rare_path_with_dfs_search(minfo *mi);
int mark_sync_depths(minfo *mi);
int dag_optimization_driver(minfo *mi);
