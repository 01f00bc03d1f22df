// The calls compile control makes into the other stages of the compiler: the pre-resolution of the
// call graph, the stages of the per-method pipeline, native-method glue, the class-hierarchy
// registration and verification around emission, the version registration, the class-hierarchy
// hooks of class loading and unloading, and the patching of installed code.
//
// Compile control calls them only through the table jit_compile_stages, so that a test can swap one
// stage for its own. jit_reset_compile_stages() puts the defaults back: each entry is the stage's
// own function, or its stand-in while that stage is not built yet (the folder's placeholders.cpp).
#pragma once
#include <cstdint>

struct MethodBlock;
struct ClassBlock;
struct ExecEnv;
struct minfo;
struct crinfo;
struct bbattr;
struct MIainfoT;
struct unresolved_info_t;
struct EmitContextT;
struct ShrinkWrapEntry;

struct CompileStages {
  // Pre-resolution of the call graph of a method (front end); runs before every attempt.
  void (*resolve_method_call_graph)(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *request,
                                    ExecEnv *ee);

  // Inliner set-up of every attempt.
  void (*load_mi2_control_parameter_from_environment)();
  MIainfoT *(*allocate_miainfo)(minfo *mi, void *ee);

  // The pipeline's stages, in calling order. Results: 0 done, 1 the attempt fails.
  void (*initialize_lvar_access_for_mmi2jit)(minfo *mi);  // transfer-entry compiles only
  int (*JITTraverseByteCode)(minfo *mi, ExecEnv *ee);
  int (*bytecode_optimization)(minfo *mi);
  void (*set_unsimulated_stack_tops)(minfo *mi);  // before register assignment, maxstack 0
  uint32_t (*method_regalloc)(minfo *mi);
  void (*set_stack_register_totals)(minfo *mi);   // after register assignment
  void (*free_BB_stack_regalloc)(minfo *mi, uint32_t n_bb, bbattr **table);
  // Stores the failing pass's index into *sub_code on failure.
  int (*quadruple_optimization)(minfo *mi, int *sub_code);
  // 1 on failure, any other value on success; fills the thread's chain record.
  int (*emitCodeDriver)(minfo *mi);
  // Native and abstract methods instead of the pipeline: 0 done, nonzero failed.
  int (*JITGenNativeCode_glue)(MethodBlock *mb, minfo **mi);

  // Steps of the emission driver: live-range renaming before register allocation, the register
  // allocator (0 done, nonzero failed; it fills the context's frame fields and register masks),
  // and shrink-wrapping of the callee-saved registers with the merge of its save ranges (returns
  // their number).
  void (*renaming)(minfo *mi);
  int (*linearScan)(minfo *mi, EmitContextT *ctx);
  void (*dataflow_shrinkwrap)(minfo *mi, ShrinkWrapEntry *ranges, EmitContextT *ctx);
  int (*reduce_csr_entries)(minfo *mi, ShrinkWrapEntry **ranges);

  // Class-hierarchy registration around emission (under the class-hierarchy lock).
  int (*regist_preexistence_cha)(minfo *mi);  // 1: an assumption no longer holds
  int (*Prolog_RegistCodeInfo)(minfo *mi);    // after a successful emission
  int (*UnRegistCodeInfo)(minfo *mi);         // after a failed one
  // Verification of the assumptions before installation.
  MethodBlock *(*IsDirectBind)(void *unused, ClassBlock *cls, MethodBlock *method);
  MethodBlock *(*IsDirectBindIntf)(void *unused, MethodBlock *imethod, ClassBlock *cls,
                                   int *status, MethodBlock **impl);
  // Disables the dependency entries that name a body that was registered but is never installed.
  void (*cha_disable_body_entries)(MethodBlock *mb, void *code_start);

  // Version registration after a successful compilation: 0 done, 1 out of memory.
  int (*register_a_version_info_to_manager)(minfo *mi);

  // Class hooks: registration of a loaded class (0 done, 1 out of memory), its removal, and the
  // revocation of a freed class's compiled code.
  int (*AddClass)(ClassBlock *cb, int unused1, int unused2, int check_status, int binclass_held);
  void (*DeleteClass)(ClassBlock *cb);
  void (*revoke_committed_codes)(ClassBlock *cb);

  // Patching of installed code.
  void (*InvokeBackPatch)(MethodBlock *mb, void *return_address, int patch);
  void (*PatchCodeToRecompiledCode)(void *old_entry, void *new_entry);
  void (*PatchCompiledCodeToGate)(void *entry, MethodBlock *mb);
  void (*CallBackInvalidateCode)(void *address, uint32_t word);
  void (*sync_buffer)(void *address, uint64_t length);
};

extern CompileStages jit_compile_stages;
void jit_reset_compile_stages();

// ---------------------------------------------------------------------------------------------
// The stages themselves (or their stand-ins), as the table's defaults name them.
void resolve_method_call_graph(MethodBlock *mb, unresolved_info_t *unresolved, crinfo *request,
                               ExecEnv *ee);
void load_mi2_control_parameter_from_environment();
MIainfoT *allocate_miainfo(minfo *mi, void *ee);
void initialize_lvar_access_for_mmi2jit(minfo *mi);
int JITTraverseByteCode(minfo *mi, ExecEnv *ee);
int bytecode_optimization(minfo *mi);
void set_unsimulated_stack_tops(minfo *mi);
uint32_t method_regalloc(minfo *mi);
void set_stack_register_totals(minfo *mi);
void free_BB_stack_regalloc(minfo *mi, uint32_t n_bb, bbattr **table);
int quadruple_optimization(minfo *mi, int *sub_code);
int emitCodeDriver(minfo *mi);
int JITGenNativeCode_glue(MethodBlock *mb, minfo **mi);
void renaming(minfo *mi);
int linearScan(minfo *mi, EmitContextT *ctx);
void dataflow_shrinkwrap(minfo *mi, ShrinkWrapEntry *ranges, EmitContextT *ctx);
int reduce_csr_entries(minfo *mi, ShrinkWrapEntry **ranges);
int regist_preexistence_cha(minfo *mi);
int Prolog_RegistCodeInfo(minfo *mi);
int UnRegistCodeInfo(minfo *mi);
MethodBlock *IsDirectBind(void *unused, ClassBlock *cls, MethodBlock *method);
MethodBlock *IsDirectBindIntf(void *unused, MethodBlock *imethod, ClassBlock *cls, int *status,
                              MethodBlock **impl);
void cha_disable_body_entries(MethodBlock *mb, void *code_start);
int register_a_version_info_to_manager(minfo *mi);
int AddClass(ClassBlock *cb, int unused1, int unused2, int check_status, int binclass_held);
void DeleteClass(ClassBlock *cb);
void revoke_committed_codes(ClassBlock *cb);
void InvokeBackPatch(MethodBlock *mb, void *return_address, int patch);
void PatchCodeToRecompiledCode(void *old_entry, void *new_entry);
void PatchCompiledCodeToGate(void *entry, MethodBlock *mb);
void CallBackInvalidateCode(void *address, uint32_t word);
void sync_buffer(void *address, uint64_t length);

// Called directly (no test swaps them).
int get_class_index_for_replacing(ClassBlock *cb);
int is_method_replaced(int index, MethodBlock *mb);
void replace_a_method(MethodBlock *mb, int index, int entry);
int trivJudgeTrivialInvokers(ClassBlock *cb);
int search_bytecode_in_a_class(ClassBlock *cb);
int JITGenCode_glue(MethodBlock *mb);
void jit_debug_control_fp();
void jit_before_compile(MethodBlock *mb);
void jit_after_compile(ExecEnv *ee, MethodBlock *mb, int result);
void fsea_pdata_free(void *summary);
void makeReport();
extern "C" void _vamo_jvmpi_method_load2_event(MethodBlock *mb, const char *name, void *code_start,
                                               uint32_t length);

// Start-up's switch of throw/catch profiling (0 until start-up sets it).
extern "C" uint64_t jit_prof_throwcatch;
