// The table through which compile control calls the other stages.
#include "host/compile_stages.h"

namespace {

// This table binds each compile-control call to the function that carries it out, and the live
// copy starts from it. Entries are matched to the struct's fields by position, so the order must
// follow CompileStages. Several neighbours share a type, so swapping two of them would still
// compile.
constexpr CompileStages kDefaultStages = {
    resolve_method_call_graph,
    load_mi2_control_parameter_from_environment,
    allocate_miainfo,
    initialize_lvar_access_for_mmi2jit,
    JITTraverseByteCode,
    bytecode_optimization,
    set_unsimulated_stack_tops,
    method_regalloc,
    set_stack_register_totals,
    free_BB_stack_regalloc,
    quadruple_optimization,
    emitCodeDriver,
    JITGenNativeCode_glue,
    renaming,
    linearScan,
    dataflow_shrinkwrap,
    reduce_csr_entries,
    regist_preexistence_cha,
    Prolog_RegistCodeInfo,
    UnRegistCodeInfo,
    IsDirectBind,
    IsDirectBindIntf,
    cha_disable_body_entries,
    register_a_version_info_to_manager,
    AddClass,
    DeleteClass,
    revoke_committed_codes,
    InvokeBackPatch,
    PatchCodeToRecompiledCode,
    PatchCompiledCodeToGate,
    CallBackInvalidateCode,
    sync_buffer,
};

}  // namespace

CompileStages jit_compile_stages = kDefaultStages;

// Copies the whole table, undoing every swapped entry at once.
void jit_reset_compile_stages() { jit_compile_stages = kDefaultStages; }
