// The per-method pipeline driver.
#include "host/pipeline.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "host/code_memory.h"
#include "host/compile_entry.h"
#include "host/compile_locked.h"
#include "host/compile_stages.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/recovery.h"
#include "host/trace.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

// Takes one method through a single compilation attempt: set-up of its pools and context, front
// end, bytecode optimisation, register assignment, quadruple optimisation, block layout, monitor
// depths and emission. The stages pass their results on through the shared minfo, and scratch
// pools are reset or freed at stage boundaries, so nothing in them may be kept across one. A
// failing stage leaves through a common exit that frees the scratch pools, reports and normally
// lowers the caller's level for another try. The names here are indexed by sub-code, so their
// order must match the codes.
const char *const sub_code_name[kSubCodes] = {
    "dataflow_livevar",
    "dataflow_athrow",
    "dataflow_bbreachdef",
    "dataflow_meantime",
    "do_shrinking_local_var",
    "generate_quadruple",
    "exchange_order",
    "bb_straightening",
    "regenerate_dfs_list",
    "eliminate_unreachable_bb_from_loop_table",
    "dataflow_Q_copypropa",
    "dataflow_Q_deadstore",
    "dataflow_Q_impact",
    "do_shrinking_quadruple",
    "dataflow_Q_copypropa_classvar",
    "dataflow_Q_classflow",
    "cha_opt",
    "dataflow_Q_eliminate_explicit_nullcheck",
    "dataflow_Q_fsescape",
    "dataflow_Q_fsescape_ipa",
    "dataflow_Q_nullcheck",
    "dataflow_Q_arraycheck",
    "dataflow_Q_commoning",
    "dataflow_Q_movecopy",
    "dataflow_Q_bwd_copypropa",
    "dag_optimization_driver",
    "generate_predicated_quadruple",
    "quick_if_conversion_main",
    "do_loop_optimization2",
    "TransformExceptionCheck",
    "coloring_driver",
    "TransformForArchitecture_first",
    "TransformForArchitecture_last",
    "dataflow_Q_arg_reachdef",
    "generate_Q_lvar_tbl",
    "dataflow_Q_livevar",
    "add_and_allocate_color",
    "dataflow_Q_meantime",
    "dataflow_Q_spoptimize",
    "dataflow_Q_constraint_back_propa",
    "propagate_non_rare_path_with_dfs_search",
    "dataflow_Q_typeana",
    "dataflow_Q_clsinitialize",
    "hyperblock_generate",
    "JITTraverseByteCode",
    "bytecode_optimization",
    "method_regalloc",
    "before qopt",
    "allocate_lvattr_tbl",
    "setup_bb_to_dfs_map",
    "JITGenExcSvcCode",
    "JITGenNativeCode_state",
};

namespace {

// Testing the byte first avoids hashing the name when no compile options were given.
bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }

const char *class_name_of(MethodBlock *mb) {
  return mb->clazz && mb->clazz->name ? mb->clazz->name : "";
}

uint32_t clamp_arena(uint32_t size) {
  if (size < DF_ARENA_MIN) return DF_ARENA_MIN;
  if (size > DF_ARENA_MAX) return DF_ARENA_MAX;
  return size;
}

// A zeroed dataflow control record with a scratch arena of `size` bytes, from the dataflow pool.
dfinfo *new_dfinfo(minfo *mi, uint32_t size) {
  // Record and arena both come from wmem_df, so a reset of that pool invalidates them together and
  // this function has to be called again.
  auto *df = static_cast<dfinfo *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(dfinfo)));
  memset(df, 0, sizeof *df);
  df->arena.size = size;
  df->arena.top = size;
  df->arena.unit = DF_ARENA_UNIT;
  df->arena.count = 0;
  df->arena.base = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_df, size));
  return df;
}

// Nulling the pointer makes a second call harmless; the failure exit relies on this, as wmem_df
// may already be gone by then.
void free_pool(w_pool_ctrl **pool) {
  if (*pool) {
    jit_wmem_free(*pool);
    *pool = nullptr;
  }
}

void report_failure(MethodBlock *mb, int pass, int sub_code) {
  if (!compile_option("VERBOSE")) return;
  fprintf(stderr, "Failed to compile {%s}{%s}{%s} in pass %d", class_name_of(mb), mb->name,
          mb->signature, pass);
  // The range test guards the table, since some codes lie outside it: the monitor-depth code gets
  // its own text, and other codes end the line without a name.
  if (sub_code >= 0 && sub_code < kSubCodes) fprintf(stderr, " sub-code {%s}\n", sub_code_name[sub_code]);
  else if (sub_code == SUB_SYNC_DEPTHS) fprintf(stderr, " sub-code {mark_sync_depths}\n");
  else fprintf(stderr, "\n");
  fflush(stderr);
}

enum EmitOutcome { EMIT_DONE, EMIT_RETRY_SAME_LEVEL, EMIT_FAILED };

// Emission under the class-hierarchy hold and the registration recovery point.
__attribute__((noinline)) EmitOutcome emit_stage(minfo *mi, ExecEnv *ee, jmp_buf *point) {
  // Keeping setjmp in a function of its own, never inlined, separates its second return from the
  // driver's many locals. The variables read after a jump (rec, mi, ee) are not changed after
  // setjmp, so their values are still defined.
  CompiledCodeInfoT *rec = jit_current_chain_record();
  if (rec) rec->reg_recovery = point;
  if (setjmp(*point) == 0) {
    jit_take_cha_hold(ee);
    // Answer 1 asks for a new attempt without a drop in level. Nothing has been emitted yet, so
    // only the hold is given back.
    if (jit_compile_stages.regist_preexistence_cha(mi) == 1) {
      jit_release_cha_hold(ee);
      if (rec) rec->reg_recovery = nullptr;
      return EMIT_RETRY_SAME_LEVEL;
    }
    if (jit_compile_stages.emitCodeDriver(mi) != 1) {
      // The recovery point is withdrawn before the code is registered, so a later failure cannot
      // jump back into an attempt that has already emitted its code.
      if (rec) rec->reg_recovery = nullptr;
      // Registration happens while the hierarchy is still held, so the emitted code is on record
      // before the hold is released.
      jit_compile_stages.Prolog_RegistCodeInfo(mi);
      jit_release_cha_hold(ee);
      epilog_rejit_info(mi->root);
      return EMIT_DONE;
    }
  }
  // Reached when emission answers 1 or when a jump lands on the recovery point. Both cases undo
  // the registration and then release the hold.
  if (rec) rec->reg_recovery = nullptr;
  jit_compile_stages.UnRegistCodeInfo(mi);
  jit_release_cha_hold(ee);
  return EMIT_FAILED;
}

}  // namespace

uint32_t jit_df_arena_size_bcopt(uint32_t n_invoke, uint32_t n_bb, uint32_t optlevel) {
  uint32_t k = optlevel == CR_LEVEL_QUICK ? n_invoke : 3 * n_invoke;
  // Rounds down to a 4096-byte multiple before clamping. With 4 invokes and 10 blocks above the
  // quick level, k is 12 and (24 + 10) * 2048 + 34816 = 104448 becomes 102400; at the quick level
  // k is 4 and the result is 69632.
  return clamp_arena(((2 * k + n_bb) * 2048 + 34816) & ~0xfffu);
}

uint32_t jit_df_arena_size_qopt(uint32_t n_bb) {
  // For 10 blocks, 12800 + 34816 = 47616, rounded down to 45056 and then clamped.
  return clamp_arena((n_bb * 1280 + 34816) & ~0xfffu);
}

// Answers 0 with a ready context, or 1 with *mip null and the pools made here freed again. The
// caller may pass in an existing minfo, which is then reused.
int gencode_driver_setup(minfo **mip, MethodBlock *mb, minfo *root, ExecEnv *ee) {
  w_pool_ctrl *main_pool = jit_wmem_init(0);
  if (!main_pool) {
    *mip = nullptr;
    return 1;
  }
  minfo *mi = *mip;
  if (!mi) {
    // The context lives in its own main pool, so freeing that pool also ends the context.
    mi = static_cast<minfo *>(jit_wmem_alloc(0, main_pool, sizeof(minfo)));
    if (!mi) {
      jit_wmem_free(main_pool);
      *mip = nullptr;
      return 1;
    }
    // Only a new context is zeroed. A reused one keeps fields such as its flags, which is why the
    // counts and lists are reset one by one below.
    memset(static_cast<void *>(mi), 0, sizeof(minfo));
    *mip = mi;
  }
  w_pool_ctrl *pass = jit_wmem_init(0);
  // Each pool is tried only if the one before it succeeded, so testing the last one covers them
  // all.
  w_pool_ctrl *aux = pass ? jit_wmem_init(0) : nullptr;
  w_pool_ctrl *df = aux ? jit_wmem_init(0) : nullptr;
  if (!df) {
    if (aux) jit_wmem_free(aux);
    if (pass) jit_wmem_free(pass);
    jit_wmem_free(main_pool);
    *mip = nullptr;
    return 1;
  }
  // Without a given root the method is its own root.
  mi->root = root ? root : mi;
  mi->wmem = main_pool;
  mi->wmem_pass = pass;
  mi->wmem_aux = aux;
  mi->wmem_df = df;
  mi->mb = mb;
  mi->maxstack = mb->maxstack;
  mi->nlocals = mb->nlocals;
  // A synchronized method holds one monitor from entry, so the count starts at 1 and the next free
  // monitor index is 1.
  bool sync = mb->access & ACC_SYNCHRONIZED;
  mi->n_sync = sync ? 1 : 0;
  mi->next_monitor = sync ? 1 : 0;
  mi->flags |= MI_SYNC_SINGLE;
  // Counts and lists of the attempt.
  mi->setup_word0 = 0;
  mi->setup_word1 = 0;
  mi->n_outargs = 0;
  mi->n_code = 0;
  mi->n_dfs = 0;
  mi->n_loop = 0;
  mi->n_invoke = mi->n_invoke_k = mi->n_invoke_hot = 0;
  mi->n_jvmpi_hooks = 0;
  mi->setup_word2[0] = mi->setup_word2[1] = 0;
  mi->cins = nullptr;
  mi->straightened = 0;
  memset(mi->setup_word3, 0, sizeof mi->setup_word3);
  memset(mi->setup_word4, 0, sizeof mi->setup_word4);
  mi->dfinfo = nullptr;
  mi->setup_word5 = 0;
  // The class-hierarchy records of the attempt live in its pools.
  mi->cha_patches = nullptr;
  mi->sig2class = nullptr;
  mi->preexistence = nullptr;
  mi->specialized_info = nullptr;
  mi->code_start = nullptr;
  // Comes last because the callee receives the context, whose pools and basic fields must be in
  // place by then.
  mi->miainfo = jit_compile_stages.allocate_miainfo(mi, ee);
  return 0;
}

// Used on the success path, while the retry and failure exits call the similarly named
// jit_fast_compile_free_workspace.
void JIT_fast_compile_method_free_workspace(minfo *mi) {
  jit_compile_stages.free_BB_stack_regalloc(mi, mi->n_bb, mi->bbattr);
}

// Answers 0 when code was emitted and 1 otherwise. After a 1 the caller reads *level: unchanged
// means try again at the same level, one less means a simpler attempt. A failure at level 0 can
// leave -1.
int JITGenNativeCode(MethodBlock *mb, minfo **mip, int *level, void *xinfo) {
  int sub_code = SUB_NONE;
  int pass = 0;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());

  // Set-up. Without its pools the context is gone: the caller gives the request up.
  jit_compile_stages.load_mi2_control_parameter_from_environment();
  if (gencode_driver_setup(mip, mb, nullptr, ee) != 0) return 1;
  minfo *mi = *mip;

  // The re-JIT record a later recompilation of the method reads (native methods have none).
  if (!(mb->access & ACC_NATIVE)) prolog_rejit_info(mi->root, xinfo != nullptr);

  // Marks of the optimisation level.
  if ((compile_option("NBCOPT")) || *level < 2) mi->flags |= MI_REDUCED_OPT;
  else mi->flags &= ~MI_REDUCED_OPT;
  if (*level == 0) mi->flags |= MI_LAST_CHANCE;
  else mi->flags &= ~MI_LAST_CHANCE;
  // A reused context may carry marks from an earlier attempt, so they are put back to their
  // starting state here.
  mi->flags &= ~MI_QUADS;
  mi->flags |= MI_ATTEMPT_200000 | MI_ATTEMPT_40000;
  mi->flags2 &= ~MI2_SCEVAL_STACK;

  // The dataflow control record; a transfer-entry compile also records which locals the
  // interpreter hands over.
  mi->dfinfo = static_cast<dfinfo *>(jit_wmem_alloc(1, mi->wmem_df, sizeof(dfinfo)));
  memset(mi->dfinfo, 0, sizeof(dfinfo));
  if (mi->flags & MI_XFER) jit_compile_stages.initialize_lvar_access_for_mmi2jit(mi);

  {
    // Front end: blocks, code attributes and catch frames.
    int r = jit_compile_stages.JITTraverseByteCode(mi, ee);
    // Counted before the result is tested, so the report numbers passes from 1: front end 1,
    // bytecode optimisation 2, register assignment and quadruples 3, emission 4.
    pass++;
    if (r != 0) {
      sub_code = SUB_TRAVERSE;
      goto failed;
    }
    jit_trace_blocks(mi, "after the front end");

    // Arena of the bytecode optimiser.
    uint32_t size = jit_df_arena_size_bcopt(mi->n_invoke, mi->n_bb, mi->crinfo->optlevel);
    // The size depends on the invoke and block counts, which set-up zeroes for the invokes and the
    // front end supplies, so the arena cannot be made any earlier.
    mi->dfinfo->arena.size = size;
    mi->dfinfo->arena.top = size;
    mi->dfinfo->arena.unit = DF_ARENA_UNIT;
    mi->dfinfo->arena.count = 0;
    mi->dfinfo->arena.base = static_cast<uint8_t *>(jit_wmem_alloc(0, mi->wmem_df, size));
    pass++;

    // Bytecode optimisation: inlining, idioms, loops and the bytecode dataflow passes.
    if (jit_compile_stages.bytecode_optimization(mi) != 0) {
      sub_code = SUB_BCOPT;
      goto failed;
    }
    // Drops the scratch data of the finished stage; later stages must not hold pointers into this
    // pool.
    jit_wmem_reset(mi->wmem_pass);

    // Arena of the quadruple optimiser: only ever larger.
    uint32_t size2 = jit_df_arena_size_qopt(mi->n_bb);
    if (size2 > mi->dfinfo->arena.size) {
      // The reset also discards the dfinfo record itself, not just its arena, so a new record must
      // replace it at once. If the old arena is large enough, both stay as they are.
      jit_wmem_reset(mi->wmem_df);
      mi->dfinfo = new_dfinfo(mi, size2);
    }
    pass++;

    // Register assignment of stack values and locals.
    if (mi->maxstack == 0) jit_compile_stages.set_unsimulated_stack_tops(mi);
    if (jit_compile_stages.method_regalloc(mi) == 1) {
      sub_code = SUB_REGALLOC;
      goto failed;
    }
    jit_wmem_reset(mi->wmem_pass);
    jit_compile_stages.set_stack_register_totals(mi);

    // Quadruple generation and optimisation.
    sub_code = SUB_BEFORE_QOPT;
    // The code is set beforehand and passed by address, so the optimiser can narrow it down to the
    // step that failed; otherwise the report names the stage as a whole.
    if (jit_compile_stages.quadruple_optimization(mi, &sub_code) == 1) goto failed;
    // The record lies inside the pool freed next, so the pointer is cleared first.
    mi->dfinfo = nullptr;
    free_pool(&mi->wmem_df);

    // Block layout: cold code moves to the end.
    if (mi->n_bb >= 2 && mi->bbattr && mi->dfs) {
      // Depending on NREORDERCODE either this reordering runs or path_reordering further down may
      // run, never both. The block facts are propagated in between, after the first and before the
      // second.
      if (!compile_option("NREORDERCODE")) reorder_cold_code(mi);
      jit_propagate_block_facts(mi);
      if (optionsSet[0] && queryOption("NREORDERCODE") && !queryOption("NSEPARATE_RARE_PATH") &&
          (mi->flags & MI_RARE_REORDER))
        path_reordering(mi);
    }

    // Monitor depths.
    jit_compute_monitor_depths(mi);

    // A user exit quadruple, when USEREXIT asks for one.
    if (optionsSet[0] && queryOption("USEREXIT")) {
      const char *sub = nullptr;
      // Fetches the text between the parentheses, which stays null when the option was given
      // without any.
      queryOptionPresent("USEREXIT", &sub);
      processUserExit(mi, sub ? sub : "");
    }

    // Emission.
    pass++;
    // The buffer belongs to this frame, but the jump target is inside emit_stage, which therefore
    // withdraws the pointer to it before each return.
    jmp_buf point;
    EmitOutcome outcome = emit_stage(mi, ee, &point);
    if (outcome == EMIT_DONE) {
      // The dataflow pool went before the layout stage. The context itself stays alive for the
      // caller.
      free_pool(&mi->wmem_pass);
      JIT_fast_compile_method_free_workspace(mi);
      return 0;
    }
    // The level is deliberately left alone here, unlike at the failure exit.
    if (outcome == EMIT_RETRY_SAME_LEVEL) {
      free_pool(&mi->wmem_pass);
      free_pool(&mi->wmem_df);
      jit_fast_compile_free_workspace(mi);
      if (compile_option("VERBOSE")) {
        report_failure(mb, pass, sub_code);
        fprintf(stderr, "Retry compilation at opt=%d\n", *level);
        fflush(stderr);
      }
      return 1;
    }
    sub_code = SUB_STATE;
  }

// The stages above sit in a block of their own because a goto may not jump forward past
// initialised variables that are still in scope at the label.
failed:
  // Failure exit: the pools of the attempt go.
  free_pool(&mi->wmem_pass);
  mi->dfinfo = nullptr;
  free_pool(&mi->wmem_df);
  // The context's flags are read further down, so the minfo has to outlive this call.
  jit_fast_compile_free_workspace(mi);
  // The VERBOSE report of the failing pass.
  report_failure(mb, pass, sub_code);
  // The retry: at the same level without subroutine inlining when that was the cause, else
  // one level lower.
  if (mi->flags & MI_RETRY_NOJSRINLINE) mi->flags &= ~MI_RETRY_NOJSRINLINE;
  else *level -= 1;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Loop and region facts of the block layout, and monitor depths.

void jit_propagate_block_facts(minfo *mi) {
  auto clear_marks = [mi] {
    // The first and last blocks are left out. Writing i + 1 < n_bb instead of subtracting from the
    // unsigned count keeps the bound right when there are no blocks.
    for (uint32_t i = 1; i + 1 < mi->n_bb; i++) {
      bbattr *b = mi->bbattr[i];
      if (b && !(b->flags & BB_DELETED)) b->flags &= ~BB_LAYOUT_MARK;
    }
  };
  clear_marks();
  for (uint32_t i = 0; i < mi->n_bb; i++) {
    bbattr *b = mi->bbattr[i];
    if (!b) continue;
    linfo *record = nullptr;
    bool region = false;
    // A block in this case does not fall back to its region: with an index out of range it simply
    // has no record and is skipped.
    if ((b->flags & (BB_LOOP | BB_FLAT_LOOP)) == BB_LOOP) {
      // A loop member outside a flat record marks its loop.
      if (b->loop_index >= 0 && uint32_t(b->loop_index) < mi->n_loop && mi->linfo)
        record = mi->linfo[b->loop_index];
    } else if (b->h14 != 0 && mi->regions) {
      // The block's region word names its region record (1-based).
      record = static_cast<linfo **>(mi->regions)[b->h14 - 1];
      region = true;
    }
    if (!record) continue;
    if (b->flags & BB_IN_TRY) record->flags |= 0x8000;
    if (b->flags2 & 0x20) {
      record->flags |= 0x80000;
      mi->flags |= MI_LOOP_REGION;
    }
    // The record's maximum-depth word: the deepest loop-forest depth of its blocks.
    if (b->forest_depth > 0 && uint16_t(b->forest_depth) > record->h14)
      record->h14 = uint16_t(b->forest_depth);
    // Invokes are noted on region records only, not on loop records.
    if (region && ((b->flags & BB_HAS_INVOKE) || b->n_invoke)) record->flags |= 0x1;
  }
  clear_marks();
}

// Gives each inlining-table entry the number of synchronized entries from itself up to its
// outermost parent, and the method the deepest such count. The method's own monitor is added to
// the maximum but not to the entries.
void jit_compute_monitor_depths(minfo *mi) {
  uint16_t base = (mi->mb->access & ACC_SYNCHRONIZED) ? 1 : 0;
  uint16_t maximum = base;
  auto *table = static_cast<sfs_entry *>(mi->sfs);
  if (mi->n_sfs && table) {
    for (uint32_t i = 0; i < mi->n_sfs; i++) table[i].monitors = 0;
    for (uint32_t i = mi->n_sfs; i-- > 0;) {
      // An entry numbered earlier through one of its descendants already has its final value, and
      // its chain cannot be deeper than the descendant's, so the maximum misses nothing.
      if (table[i].monitors != 0) continue;
      uint16_t count = 0;
      for (sfs_entry *e = &table[i]; e; e = e->parent)
        if (e->flags & SFS_SYNCHRONIZED) count++;
      if (base + count > maximum) maximum = uint16_t(base + count);
      uint16_t depth = count;
      // The second walk hands out the counts from the inside outwards. For a synchronized entry C
      // inside a plain B inside a synchronized A the count is 2, giving C 2, B 1 and A 1; if the
      // method is synchronized too, the maximum is 3.
      for (sfs_entry *e = &table[i]; e; e = e->parent) {
        e->monitors = depth;
        if ((e->flags & SFS_SYNCHRONIZED) && depth) depth--;
      }
    }
  }
  mi->max_monitor_depth = maximum;
}

void print_dfs_list(minfo *) {}

// ---------------------------------------------------------------------------------------------
// Quadruple report table.

int jit_quad_report_subs(int opcode) {
  // The answer is the number of sub-counters for the opcode; 0 means that the allocator makes no
  // sub-table for it.
  switch (opcode) {
    case OPC_OTHERS: return 9;
    case OPC_IOP2: case OPC_IOP1: case OPC_LOP2: case OPC_LOP15: case OPC_LOP1:
    case OPC_FOP2: case OPC_FOP1: case OPC_DOP2: case OPC_DOP1: return 56;
    case OPC_IINVOKE: case OPC_LINVOKE: case OPC_FINVOKE: case OPC_DINVOKE: return 13;
    default: return 0;
  }
}

void allocate_quad_report_table(quad_report_counter **table) {
  auto *records = static_cast<quad_report_counter *>(
      jit_mem_alloc(sizeof(quad_report_counter) * kQuadReportEntries, JIT_MEM_REPORT));
  // Without memory the caller's table is left untouched and no report is hooked up.
  if (!records) return;
  memset(records, 0, sizeof(quad_report_counter) * kQuadReportEntries);
  for (int op = 0; op < kQuadReportEntries; op++) {
    // The table entries point into one shared array, so they must not be freed one by one.
    table[op] = &records[op];
    int n = jit_quad_report_subs(op);
    if (!n) continue;
    auto *sub = static_cast<quad_report_sub *>(jit_mem_alloc(sizeof(quad_report_sub) * n, JIT_MEM_REPORT));
    // A failed sub-table costs only the detail: has_sub stays 0 from the zeroing, and the main
    // counter still works.
    if (!sub) continue;
    memset(sub, 0, sizeof(quad_report_sub) * n);
    records[op].has_sub = 1;
    records[op].sub = sub;
  }
  // Registered after the table is filled in, and only if the exit hook is available.
  if (vamo_AtExit) vamo_AtExit(makeReport);
}
