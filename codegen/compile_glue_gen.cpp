// The compile glue, generated once at start-up, and the entries compile control installs.
#include "codegen/compile_glue_gen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/code_placement.h"
#include "codegen/codegen_start.h"
#include "codegen/compiled_regs.h"
#include "codegen/frame.h"
#include "cond_code.h"
#include "host/code_map.h"
#include "host/compile_entry.h"
#include "host/compile_stages.h"
#include "runtime/invokers.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/vm_entries.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

extern "C" {
uint64_t compilation_GLUE_Start;
uint64_t compilation_GLUE_End;
uint64_t CompileGlueJava;
uint64_t CompileGlueNative;
uint64_t compilation_generate_frame;
uint64_t compilation_generate_native;
}

namespace {

// Offsets in the glue's frame.
constexpr int kVolatileSave = 112;  // f1-f13, then r3-r12
constexpr int kRecord = 296;        // the last-frame record
constexpr int kRecordTop = 304;
constexpr int kRecordReturn = 320;
constexpr int kRecordFp = 328;

// The displacement of an unconditional branch at `site` to `target`.
void patch_branch(uint64_t site, uint64_t target) {
  *reinterpret_cast<uint32_t *>(site) = i_form(18, int64_t(target - site), 0, 0);
}

// One copy: the two-word prefix at E - 8 (CR bit 16 set, then over the clear at E), the body, and
// the branch to the interpreter's invoker. Records E and the three pieces.
uint64_t emit_glue_copy(EmitContextT *ctx, const CompileGlueTargets &t, uint64_t piece[3][2]) {
  piece[0][0] = ctx->code_ptr;
  emit_creqv(ctx, CR_BIT_GLUE_ENTRY, CR_BIT_GLUE_ENTRY, CR_BIT_GLUE_ENTRY);
  uint64_t over_clear = ctx->code_ptr;
  emit_jmpcr(ctx, COND_ALWAYS, 0, BRANCH_PLACEHOLDER);
  uint64_t entry = ctx->code_ptr;
  piece[0][1] = entry;
  piece[1][0] = entry;
  emit_crxor(ctx, CR_BIT_GLUE_ENTRY, CR_BIT_GLUE_ENTRY, CR_BIT_GLUE_ENTRY);
  patch_branch(over_clear, ctx->code_ptr);

  // The frame and its last-frame record, linked as the thread's newest.
  emit_add_gr_i4(ctx, REG_SP, REG_SP, -kCompileGlueFrame, 0);
  emit_move_gr_LR(ctx, REG_SCRATCH);
  emit_move_memd_gr(ctx, REG_SP, kRecordFp, REG_FP, MEMK_STACK);
  emit_move_memd_gr(ctx, REG_SP, kRecordReturn, REG_SCRATCH, MEMK_STACK);
  emit_add_gr_i4(ctx, REG_SCRATCH, REG_SP, kCompileGlueFrame, 0);
  emit_move_memd_gr(ctx, REG_SP, kRecordTop, REG_SCRATCH, MEMK_STACK);
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_EE, kEeJlfHead, MEMK_FIELD);
  emit_move_memd_gr(ctx, REG_SP, kRecord, REG_SCRATCH, MEMK_STACK);
  emit_add_gr_i4(ctx, REG_SCRATCH, REG_SP, kRecord, 0);
  emit_move_memd_gr(ctx, REG_EE, kEeJlfHead, REG_SCRATCH, MEMK_FIELD);
  emit_save_kill_regC(ctx, kVolatileSave);

  // _jit_fast_compile(mb, ee, return address, CR bit 16 ? 1 : 0, 0, 0).
  emit_mr(ctx, 3, REG_METHOD);
  emit_mr(ctx, 4, REG_EE);
  emit_move_gr_LR(ctx, 5);
  emit_move_gr_i2(ctx, 6, 1);
  emit_jmp_cond_short(ctx, COND_LT, CR_FIELD_GLUE_ENTRY, 8);
  emit_move_gr_i2(ctx, 6, 0);
  emit_move_gr_i2(ctx, 7, 0);
  emit_move_gr_i2(ctx, 8, 0);
  emit_move_gr_i8(ctx, REG_SCRATCH, int64_t(t.fast_compile));
  emit_move_CTR_gr(ctx, REG_SCRATCH);
  emit_call_gr(ctx, COND_ALWAYS, 0, -1);

  // Unlink the record, restore the call's registers and LR, pop the frame.
  emit_cmpl_gr_i4(ctx, 6, 3, 0);
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_SP, kRecord, MEMK_STACK);
  emit_move_memd_gr(ctx, REG_EE, kEeJlfHead, REG_SCRATCH, MEMK_FIELD);
  emit_restore_kill_regC(ctx, kVolatileSave);
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_SP, kRecordReturn, MEMK_STACK);
  emit_move_LR_gr(ctx, REG_SCRATCH);
  emit_add_gr_i4(ctx, REG_SP, REG_SP, kCompileGlueFrame, 0);
  LocalBranch to_interpreter = local_branch_begin(ctx, COND_NE, 6);

  // Compiled: enter the new code with execution mode 1.
  emit_move_gr_memd(ctx, REG_SCRATCH, REG_METHOD, kMbCompiledEntry, MEMK_FIELD);
  emit_move_CTR_gr(ctx, REG_SCRATCH);
  emit_move_gr_i2(ctx, REG_SCRATCH, 1);
  emit_move_memw_gr(ctx, REG_EE, kEeExecMode, REG_SCRATCH, MEMK_FIELD);
  emit_jmp_gr(ctx, COND_ALWAYS, 0, -1);
  piece[1][1] = ctx->code_ptr;

  // Not compiled: the interpreter's invoker, with the same registers.
  piece[2][0] = ctx->code_ptr;
  local_branch_end(ctx, to_interpreter);
  emit_jmp_uncond(ctx, t.interpreter);
  piece[2][1] = ctx->code_ptr;
  return entry;
}

}  // namespace

uint32_t build_compile_glue(void *buf, const CompileGlueTargets &targets, CompileGlueAddrs *out) {
  static minfo dummy;  // the glue belongs to no compilation
  BackPatchBlockT bp;
  EmitContextT ctx;
  emit_context_init_oneoff(&ctx, buf, &bp);
  ctx.minfo = &dummy;
  out->start = reinterpret_cast<uint64_t>(buf);
  out->java_entry = emit_glue_copy(&ctx, targets, &out->piece[0]);
  out->native_entry = emit_glue_copy(&ctx, targets, &out->piece[3]);
  out->end = ctx.code_ptr;
  if (out->end - out->start > kCompileGlueBytes) {
    fprintf(stderr, "compile glue: %llu bytes written into %llu\n",
            (unsigned long long)(out->end - out->start), (unsigned long long)kCompileGlueBytes);
    abort();
  }
  sync_buffer(buf, out->end - out->start);
  return ctx.error;
}

int emit_compilation_method_frame() {
  void *buf = codebuffer_malloc(kCompileGlueBytes);
  if (!buf) {
    jit_disable_compilation("no code memory for the compile glue");
    return 0;
  }
  CompileGlueTargets targets;
  targets.fast_compile = *reinterpret_cast<const uint64_t *>(
      reinterpret_cast<const void *>(_jit_fast_compile));  // the descriptor's entry word
  targets.interpreter = reinterpret_cast<uint64_t>(invokerFromJIT_entry);
  CompileGlueAddrs glue;
  uint32_t error = build_compile_glue(buf, targets, &glue);
  if (error != EMIT_OK) {
    fprintf(stderr, "compile glue: an encoder refused a word (reason %u)\n", error);
    abort();
  }
  compilation_GLUE_Start = glue.start;
  compilation_generate_frame = CompileGlueJava = glue.java_entry;
  compilation_generate_native = CompileGlueNative = glue.native_entry;
  compilation_GLUE_End = glue.end;
  for (int i = 0; i < 6; i++)
    dbg_code_record(4 + i, nullptr, nullptr, nullptr, reinterpret_cast<void *>(glue.piece[i][0]),
                    reinterpret_cast<void *>(glue.piece[i][1]));
  _vamo_jvmpi_output_method_load2_event("compilation_method_frame", buf,
                                        uint32_t(glue.end - glue.start));
  return 0;
}

uint64_t get_JITCompilerEntry(MethodBlock *mb) {
  return (mb->access & (ACC_NATIVE | ACC_ABSTRACT)) ? CompileGlueNative : CompileGlueJava;
}

uint64_t get_CompilerEntry(MethodBlock *mb) { return get_JITCompilerEntry(mb) - 8; }

// Set-up of a new method block: nothing to generate; the glue is shared.
int JITGenCode_glue(MethodBlock *) { return 0; }
