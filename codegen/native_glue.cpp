// The code of native and abstract methods: the driver's two passes, the JNI glue, its quick paths
// and the process-wide dynamic-link glue.
#include "codegen/native_glue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "codegen/codegen_start.h"
#include "codegen/compiled_regs.h"
#include "codegen/exception_checks.h"
#include "codegen/frame.h"
#include "codegen/monitor_emit.h"
#include "codegen/native_args.h"
#include "cond_code.h"
#include "host/code_map.h"
#include "host/code_memory.h"
#include "host/memory.h"
#include "host/options.h"
#include "host/trace_streams.h"
#include "host/vamo.h"
#include "host/work_pool.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "runtime/vm_helpers.h"
#include "vmrecords.h"

uint64_t dynolinkPtr;

namespace {

constexpr int R0 = 0, SP = 1, R3 = 3, R4 = 4, R5 = 5, R9 = 9, R11 = 11, FP = 15, EE = 16;
constexpr int R_RECEIVER = 29, R_IFRAME = 30, R_BINDING = 31;
constexpr int64_t EE_JLF = offsetof(ExecEnv, jlf_head);            // 560
constexpr int64_t EE_IFRAME = offsetof(ExecEnv, current_frame);    // 264
constexpr int64_t LOCK_WORD = 8;                                   // lock word of an object
constexpr int64_t FRAME_TOP = offsetof(JavaFrame, top);            // 16
constexpr int64_t FRAME_JNI_MARK = offsetof(JavaFrame, jni_mark);  // 40
constexpr int64_t FRAME_JNI_REFS = offsetof(JavaFrame, jni_refs);  // 96
constexpr int kSlackWords = 32;  // the sizing pass's allowance for the emitting pass's longer forms
constexpr int64_t kQuickFrame = 144;  // quick path B's frame: a byte buffer at 112, r5-r3 at 120-136
constexpr int64_t kQuickBuffer = 112;
constexpr int kNmGlueBytes = 1024;
constexpr int64_t kNmGlueFrame = 296;  // f1-f13 at 112-208, r3-r12 at 216-288

// Offsets of the glue frame's words (frame size F).
int64_t jlf_record(int64_t f) { return f - 64; }
int64_t jlf_position(int64_t f) { return f - 56; }
int64_t glue_pc(int64_t f) { return f - 40; }
int64_t glue_fp(int64_t f) { return f - 32; }

bool sizing(const EmitContextT *ctx) { return ctx->pass == EMIT_PASS_SIZING; }

bool compile_option(const char *name) { return optionsSet[0] && queryOption(name); }
bool crash_in_prolog() {
  return optionsSet[1] && queryOption("crash") && querySubOptionMatch("crash", "prolog");
}

// r0 carries a value of the glue's own: encoders must not take it as scratch meanwhile, and it
// holds no value they know of afterwards.
void r0_take(EmitContextT *ctx) { ctx->flags = (ctx->flags | EMIT_R0_BUSY) & ~EMIT_R0_KNOWN; }
void r0_release(EmitContextT *ctx) { ctx->flags &= ~(EMIT_R0_BUSY | EMIT_R0_KNOWN); }

const char *class_name(const MethodBlock *mb) { return mb->clazz ? mb->clazz->name : ""; }

// Java arguments of the method: the receiver, then one per parameter (long and double count one).
int java_argument_count(const MethodBlock *mb) {
  int n = (mb->access & ACC_STATIC) ? 0 : 1;
  const char *s = mb->signature;
  while (*s && *s != '(') s++;
  if (*s) s++;
  while (*s && *s != ')') {
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
    if (*s) s++;
    n++;
  }
  return n;
}

char return_character(const MethodBlock *mb) {
  const char *close = strchr(mb->signature, ')');
  return close ? close[1] : '\0';
}

// The address of the method's binding slot: the descriptor of its C function, 0 while unbound.
uint64_t binding_slot(const MethodBlock *mb) {
  return reinterpret_cast<uint64_t>(&mb->clazz->native_table[mb->native_index].function);
}

// ld rt,F-64(r1); li r0,-2; and rt,rt,r0; std rt,560(r16): the record's previous head, its tag
// bit cleared, becomes the chain head again.
void unlink_jlf(EmitContextT *ctx, int rt, int64_t f) {
  emit_move_gr_memd(ctx, rt, SP, jlf_record(f), MEMK_STACK);
  r0_take(ctx);
  emit_move_gr_i2(ctx, R0, -2);
  emit_and_gr_gr(ctx, rt, rt, R0, 0);
  r0_release(ctx);
  emit_move_memd_gr(ctx, EE, EE_JLF, rt, MEMK_FIELD);
}

// ld r0,-16(r15); mr r1,r15; mtlr r0; ld r15,-8(r15); blr, after the method-exit hook.
void emit_glue_return(EmitContextT *ctx) {
  emit_jvmpi_method_exit_hook(ctx, 1);
  r0_take(ctx);
  emit_move_gr_memd(ctx, R0, FP, -16, MEMK_STACK);
  emit_mr(ctx, SP, FP);
  emit_move_LR_gr(ctx, R0);
  r0_release(ctx);
  emit_move_gr_memd(ctx, FP, FP, -8, MEMK_STACK);
  emit_ret(ctx);
}

// r31 := the binding slot's descriptor address (the slot's address is a constant of the glue).
void load_binding(EmitContextT *ctx, const MethodBlock *mb) {
  emit_move_gr_memdi(ctx, R_BINDING, R_BINDING, binding_slot(mb), MEMK_FIELD);
}

// The profile lock: serialises the profile lines of concurrent glue generations.
void *profile_lock;
void profile_lock_enter(ExecEnv *ee) {
  if (!profile_lock) {
    void *mon = jit_mem_alloc(uint64_t(vamo_sysMonitorSizeof()), JIT_MEM_COMPILE);
    if (!mon) return;
    vamo_sysMonitorInit(mon);
    profile_lock = mon;
  }
  vamo_sysMonitorEnter(ee_sys(ee), profile_lock);
}
void profile_lock_exit(ExecEnv *ee) {
  if (profile_lock) vamo_sysMonitorExit(ee_sys(ee), profile_lock);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The driver.

int JITGenNativeCode_glue(MethodBlock *mb, minfo **mip) {
  minfo *mi = *mip;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  mi->mb = mb;
  if (mb->access & ACC_COMPILED) return 0;
  // The glue calls the dynamic-link glue on its first call: without it no glue can be made.
  if ((mb->access & ACC_NATIVE) && !dynolinkPtr) return 1;

  EmitContextT ctx;
  memset(&ctx, 0, sizeof ctx);
  ctx.minfo = mi;
  ctx.cr0_reg = -1;
  if (!compile_option("NCOARSENLOCKS")) {
    mi->sync_regions = nullptr;
    mi->sync_region_cursor = 0;
    mi->n_sync = 0;
    ctx.sync_depth = 0;
  }

  uint64_t cursor = 0;
  uint64_t size = JITGenNativeCode_glue_core(&ctx, mi, EMIT_PASS_SIZING, &cursor, 0);
  if (ctx.error != EMIT_OK) return 1;
  void *start = nullptr;
  if (!jit_code_mem_alloc(&start, mi, size) || !start) return 1;
  cursor = reinterpret_cast<uint64_t>(start);

  const bool profiling = prof_fp != nullptr;
  if (profiling) {
    profile_lock_enter(ee);
    _PROFOUT_MINFO(mi, "# {\n");
  }
  JITGenNativeCode_glue_core(&ctx, mi, EMIT_PASS_EMITTING, &cursor, size);
  uint64_t end = cursor;
  if (profiling) {
    _PROFOUT_MINFO(mi, "# FILE\t%s\tCLASS\t%s\tNMETHOD\t%s\tSIGNATURE\t%s\tSTART=0x%08x\tEND=0x%08x\n",
                   mb->clazz && mb->clazz->source_file ? mb->clazz->source_file : "",
                   class_name(mb), mb->name, mb->signature,
                   unsigned(reinterpret_cast<uint64_t>(start)), unsigned(end - 1));
    _PROFOUT_MINFO(mi, "# }\n");
    profile_lock_exit(ee);
  }
  if (ctx.error != EMIT_OK) return 1;
  sync_buffer(start, end - reinterpret_cast<uint64_t>(start));
  mi->code_start = start;
  mi->code_length = uint32_t(end - reinterpret_cast<uint64_t>(start));

  if (auto *rec = static_cast<CompiledCodeInfoT *>(ee->cci_head)) {
    rec->entry = start;
    rec->invoker = mb->invoker;
    rec->code_start = start;
    rec->code_end = reinterpret_cast<void *>(end);
    rec->cp2imf = nullptr;
    rec->exc_cp2imf = nullptr;
    rec->frame_word0 = ctx.frame_size;
    rec->frame_word1 = ctx.save_off;
    rec->gpr_mask = ctx.gpr_save;
    rec->fpr_mask = ctx.fpr_save;
    rec->n_gpr = uint8_t(count_number_of_bits(ctx.gpr_save));
    rec->n_fpr = uint8_t(count_number_of_bits(ctx.fpr_save));
    rec->n_csr = 0;
    rec->csr_entries = nullptr;
    rec->code_flags = (rec->code_flags & 0xffffu) | CCI_CODE_NATIVE_GLUE |
                      ((mb->access & ACC_ABSTRACT) ? CCI_CODE_ABSTRACT : 0);
  }
  dbg_code_record(3, class_name(mb), mb->name, mb->signature, start, reinterpret_cast<void *>(end));
  return 0;
}

uint64_t JITGenNativeCode_glue_core(EmitContextT *ctx, minfo *mi, int pass, uint64_t *cursor,
                                    uint64_t allocated) {
  ctx->pass = int16_t(pass);
  ctx->flags = EMIT_SCHED_OFF;
  ctx->code_ptr = *cursor;
  ctx->code_start = *cursor;
  ctx->code_buf = *cursor;
  ctx->minfo = mi;
  ctx->mb = mi->mb;
  ctx->nwords = 0;
  ctx->cur_bb = -1;
  ctx->cr0_reg = -1;
  ctx->code_limit = pass == EMIT_PASS_EMITTING ? *cursor + allocated : 0;
  MethodBlock *mb = mi->mb;

  if (mb->access & ACC_ABSTRACT) {
    if (auto *rec = static_cast<CompiledCodeInfoT *>(static_cast<ExecEnv *>(vamo_EE())->cci_head))
      rec->code_flags |= CCI_CODE_ABSTRACT;
    if (mb->name[0] == '+') emit_except_illeagalaccess(ctx);
    else emit_except_abstractmethod(ctx);
  } else if (mb->access & ACC_NATIVE) {
    ctx->flags2 |= EMIT2_NATIVE_GLUE;
    emit_JNInativemethod_glue(ctx);
  }

  emit_word(ctx, 0xccccccccu, 1);
  emit_addr(ctx, reinterpret_cast<uint64_t>(mb));
  emit_addr(ctx, reinterpret_cast<uint64_t>(mi->cc_info));

  if (pass == EMIT_PASS_EMITTING) {
    uint64_t needed = ctx->code_ptr - ctx->code_start;
    *cursor = ctx->code_ptr;
    if (allocated < needed) {
      fprintf(stderr, "Code buffer is not enough at %s/%s. Allocated=%x, Needed=%x\n", class_name(mb),
              mb->name, unsigned(allocated), unsigned(needed));
      exit(-1);
    }
    jit_code_mem_partial_free(reinterpret_cast<void *>(ctx->code_start),
                              reinterpret_cast<void *>(ctx->code_ptr));
  }
  return uint64_t(ctx->nwords) * 4;
}

// ---------------------------------------------------------------------------------------------
// The glue.

void emit_setup_javastack(EmitContextT *ctx, int rf, int, int, int64_t f) {
  emit_move_gr_memd(ctx, rf, EE, EE_IFRAME, MEMK_FIELD);
  r0_take(ctx);
  emit_move_gr_memd(ctx, R0, rf, FRAME_JNI_REFS, MEMK_FIELD);
  emit_move_memd_gr(ctx, SP, f - 80, R0, MEMK_STACK);
  emit_move_gr_memd(ctx, R0, rf, FRAME_TOP, MEMK_FIELD);
  emit_move_memd_gr(ctx, SP, f - 88, R0, MEMK_STACK);
  emit_move_gr_memd(ctx, R0, rf, FRAME_JNI_MARK, MEMK_FIELD);
  emit_move_memd_gr(ctx, SP, f - 96, R0, MEMK_STACK);
  emit_move_gr_i2(ctx, R0, 0);
  emit_move_memd_gr(ctx, rf, FRAME_JNI_REFS, R0, MEMK_FIELD);
  r0_release(ctx);
}

void emit_restore_javastack(EmitContextT *ctx, int rf, int64_t f) {
  emit_move_gr_memd(ctx, rf, EE, EE_IFRAME, MEMK_FIELD);
  r0_take(ctx);
  emit_move_gr_memd(ctx, R0, SP, f - 80, MEMK_STACK);
  emit_move_memd_gr(ctx, rf, FRAME_JNI_REFS, R0, MEMK_FIELD);
  emit_move_gr_memd(ctx, R0, SP, f - 88, MEMK_STACK);
  emit_move_memd_gr(ctx, rf, FRAME_TOP, R0, MEMK_FIELD);
  emit_move_gr_memd(ctx, R0, SP, f - 96, MEMK_STACK);
  emit_move_memd_gr(ctx, rf, FRAME_JNI_MARK, R0, MEMK_FIELD);
  r0_release(ctx);
}

int emit_JNInativemethod_glue_quick_path_no_jit_last_frame(EmitContextT *ctx, MethodBlock *mb,
                                                           int64_t) {
  if (compile_option("NJVM_FASTPATH") || !vamo_iHashCode) return 0;
  if (strcmp(class_name(mb), "java/lang/Object") != 0 || strcmp(mb->name, "hashCode") != 0 ||
      strcmp(mb->signature, "()I") != 0)
    return 0;
  emit_call_COTHER(ctx, COND_ALWAYS, 0,
                   reinterpret_cast<const FunctionDescriptorT *>(reinterpret_cast<void *>(vamo_iHashCode)));
  emit_glue_return(ctx);
  return 1;
}

int emit_JNInativemethod_glue_quick_path(EmitContextT *ctx, MethodBlock *mb, int64_t f) {
  if (compile_option("NJVM_FASTPATH")) return 0;
  const char *cls = class_name(mb);
  bool read = strcmp(cls, "java/io/FileInputStream") == 0 && strcmp(mb->name, "read") == 0 &&
              strcmp(mb->signature, "()I") == 0 && vamo_sysRead;
  bool write = strcmp(cls, "java/io/FileOutputStream") == 0 && strcmp(mb->name, "write") == 0 &&
               strcmp(mb->signature, "(I)V") == 0 && vamo_sysWrite;
  if (!read && !write) return 0;
  emit_move_memdu_gr(ctx, SP, -kQuickFrame, SP, MEMK_STACK);
  emit_move_memd_gr(ctx, SP, 136, R3, MEMK_STACK);
  emit_move_memd_gr(ctx, SP, 128, R4, MEMK_STACK);
  emit_move_memd_gr(ctx, SP, 120, R5, MEMK_STACK);
  // The stream's first field (at 16) is its descriptor object, whose int at 16 is the number;
  // loaded sign-extended, so that a closed stream's -1 compares as -1.
  emit_move_gr_memd(ctx, R3, R3, 16, MEMK_FIELD);
  emit_move_gr_memwa(ctx, R3, R3, 16, MEMK_FIELD);
  emit_cmp_gr8_i8(ctx, 0, R3, -1);
  LocalBranch closed = local_branch_begin(ctx, COND_EQ, 0);
  emit_move_gr_i2(ctx, R5, 1);
  if (write) emit_move_memb_gr(ctx, SP, kQuickBuffer, R4, MEMK_STACK);
  emit_add_gr_i4(ctx, R4, SP, kQuickBuffer, 0);
  auto callee = read ? reinterpret_cast<void *>(vamo_sysRead) : reinterpret_cast<void *>(vamo_sysWrite);
  emit_call_COTHER(ctx, COND_ALWAYS, 0, static_cast<const FunctionDescriptorT *>(callee));
  emit_cmp_gr8_i8(ctx, 0, R3, 0);
  LocalBranch failed = local_branch_begin(ctx, COND_LT, 0);
  if (read) {
    emit_move_gr_i2(ctx, R3, -1);
    LocalBranch eof = local_branch_begin(ctx, COND_EQ, 0);
    emit_move_gr_memb(ctx, R3, SP, kQuickBuffer, MEMK_STACK);
    local_branch_end(ctx, eof);
  }
  emit_add_gr_i4(ctx, SP, SP, kQuickFrame, 0);
  unlink_jlf(ctx, R4, f);
  emit_glue_return(ctx);
  // The slow path: the registers back, and on into the general glue.
  local_branch_end(ctx, closed);
  local_branch_end(ctx, failed);
  emit_move_gr_memd(ctx, R3, SP, 136, MEMK_STACK);
  emit_move_gr_memd(ctx, R4, SP, 128, MEMK_STACK);
  emit_move_gr_memd(ctx, R5, SP, 120, MEMK_STACK);
  emit_add_gr_i4(ctx, SP, SP, kQuickFrame, 0);
  return 0;
}

void emit_JNInativemethod_glue(EmitContextT *ctx) {
  MethodBlock *mb = ctx->mb;
  ClassBlock *cb = mb->clazz;
  const bool is_static = (mb->access & ACC_STATIC) != 0;
  const bool sync = (mb->access & ACC_SYNCHRONIZED) != 0;
  const int n = java_argument_count(mb);

  // 1-3. The saved registers the sizing pass collected (cut to r18-r31, made one run up to r31),
  // the frame and the save area.
  if (sizing(ctx)) emit_nop(ctx, kSlackWords);
  ctx->gpr_save &= kSavableGprs;
  ctx->fpr_save &= kSavableFprs;
  int s = ctx->gpr_save ? 32 - __builtin_ctz(ctx->gpr_save) : 0;
  if (s) ctx->gpr_save = ~((1u << (32 - s)) - 1);
  const int64_t f = 216 + 8 * int64_t(n) + 8 * int64_t(s);
  ctx->frame_size = uint32_t(f);
  ctx->save_off = uint32_t(f - 8 * s - 96);
  ctx->nsave_gpr = uint8_t(s);
  ctx->nsave_fpr = uint8_t(ctx->fpr_save ? 32 - __builtin_ctz(ctx->fpr_save) : 0);

  // 4. Prologue.
  emit_move_gr_LR(ctx, R11);
  emit_move_memd_gr(ctx, SP, -8, FP, MEMK_STACK);
  if (crash_in_prolog()) emit_word(ctx, kCrashWord, 1);
  else emit_mr(ctx, FP, SP);
  emit_move_memd_gr(ctx, SP, -16, R11, MEMK_STACK);
  emit_add_gr_i4(ctx, SP, SP, -f, 0);
  emit_stackoverflow_check(ctx);
  emit_jvmpi_method_entry_hook(ctx, 1);

  // 5. Quick path A completes the method.
  if (emit_JNInativemethod_glue_quick_path_no_jit_last_frame(ctx, mb, f)) return;

  // 6. The last-frame record: the glue's pc and r15 where walkers read them, the position, the
  // previous head tagged with bit 0, and the record as the new head.
  r0_take(ctx);
  emit_move_gr_addr(ctx, R0, ctx->code_ptr);
  emit_move_memd_gr(ctx, SP, glue_fp(f), FP, MEMK_STACK);
  emit_move_memd_gr(ctx, SP, glue_pc(f), R0, MEMK_STACK);
  emit_add_gr_i4(ctx, R0, FP, -24, 0);
  emit_move_memd_gr(ctx, SP, jlf_position(f), R0, MEMK_STACK);
  emit_move_gr_memd(ctx, R0, EE, EE_JLF, MEMK_FIELD);
  emit_or_gr_i4(ctx, R0, R0, 1);
  emit_move_memd_gr(ctx, SP, jlf_record(f), R0, MEMK_STACK);
  emit_add_gr_i4(ctx, R0, SP, jlf_record(f), 0);
  emit_move_memd_gr(ctx, EE, EE_JLF, R0, MEMK_FIELD);
  r0_release(ctx);

  // 7. Quick path B; its slow path falls through.
  emit_JNInativemethod_glue_quick_path(ctx, mb, f);

  // 8. Saves.
  emit_save_killed(ctx, ctx->gpr_save, ctx->fpr_save);

  // 10. The binding test, before the monitor is taken: a method that cannot be bound raises its
  // link error holding no monitor.
  if (sizing(ctx)) {
    ctx->gpr_save |= 1u << R_BINDING;
    ctx->gpr_written |= 1u << R_BINDING;
  }
  load_binding(ctx, mb);
  emit_cmp_gr8_i8(ctx, 0, R_BINDING, 0);
  LocalBranch bound = local_branch_begin(ctx, COND_NE | COND_HINT_TAKEN, 0);
  emit_move_gr_addr(ctx, R_BINDING, reinterpret_cast<uint64_t>(mb));
  emit_call_addr(ctx, COND_ALWAYS, 0, dynolinkPtr);
  emit_cmp_gr8_i8(ctx, 0, R_BINDING, 0);
  LocalBranch linked = local_branch_begin(ctx, COND_EQ | COND_HINT_TAKEN, 0);
  unlink_jlf(ctx, R_BINDING, f);
  emit_except_linkerror(ctx);
  local_branch_end(ctx, bound);
  local_branch_end(ctx, linked);

  // 9. The monitor of a synchronized method; r9 is kept in r31 when it carries an argument.
  if (sync) {
    const bool keep_r9 = n + 3 > 9;
    if (keep_r9) emit_mr(ctx, R_BINDING, R9);
    if (is_static) {
      emit_move_gr_addr(ctx, R9, reinterpret_cast<uint64_t>(cb) + LOCK_WORD);
    } else {
      emit_mr(ctx, R_RECEIVER, R3);
      emit_add_gr_i4(ctx, R9, R3, LOCK_WORD, 0);
    }
    emit_call_MonitorEnter(ctx);
    if (keep_r9) emit_mr(ctx, R9, R_BINDING);
  }

  // 11. The arguments, from a move list in a work pool of its own.
  const uint64_t moves = 2 * (uint64_t(mb->args_size) + 1);
  w_pool_ctrl *pool = jit_wmem_init(0);
  auto *list = pool ? static_cast<NativeArgMoveT *>(
                          jit_wmem_alloc(0, pool, moves * sizeof(NativeArgMoveT)))
                    : nullptr;
  if (!list) {
    if (pool) jit_wmem_free(pool);
    return emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
  }
  emit_nativemethod_argument(ctx, list, 4, 1, 48);
  jit_wmem_free(pool);
  if (ctx->error != EMIT_OK) return;

  // 12-14. The interpreter frame's words, the JNI environment (the thread) and the call.
  emit_setup_javastack(ctx, R_IFRAME, 0, 0, f);
  emit_add_gr_i4(ctx, R3, EE, 0, 0);
  load_binding(ctx, mb);
  emit_call_Cgr(ctx, COND_ALWAYS, 0, R_BINDING);

  // 15. The result: a reference comes back as the address of a slot holding it.
  switch (return_character(mb)) {
    case 'B': case 'C': case 'I': case 'J': case 'S': case 'Z':
    case 'D': case 'F': case 'V':
      break;
    case 'L': case '[': {
      emit_cmp_gr8_i8(ctx, 0, R3, 0);
      LocalBranch null_result = local_branch_begin(ctx, COND_EQ, 0);
      emit_move_gr_memd(ctx, R3, R3, 0, MEMK_FIELD);
      local_branch_end(ctx, null_result);
      break;
    }
    default:
      fputs("Unknown SIGNATURE for nativemethod !!\n", stderr);
      return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  }

  // 16-18. The interpreter frame's words back, the record unlinked, the monitor released.
  emit_restore_javastack(ctx, R_IFRAME, f);
  unlink_jlf(ctx, R_BINDING, f);
  if (sync) {
    if (is_static) emit_move_gr_addr(ctx, R9, reinterpret_cast<uint64_t>(cb));
    else emit_mr(ctx, R9, R_RECEIVER);
    emit_call_MonitorExit(ctx);
  }

  // 19-20. Restores, the pending-exception check, the exit hook and the epilogue.
  emit_restore_killed(ctx, ctx->gpr_save, ctx->fpr_save);
  emit_exception_check_direct(ctx, R5);
  emit_glue_return(ctx);
}

// ---------------------------------------------------------------------------------------------
// The dynamic-link glue.

void emit_nmglue() {
  void *buf = codebuffer_malloc(kNmGlueBytes);
  if (!buf) return;
  BackPatchBlockT bp;
  EmitContextT ctx;
  emit_context_init_oneoff(&ctx, buf, &bp);
  ctx.flags = EMIT_SCHED_OFF;
  emit_add_gr_i4(&ctx, SP, SP, -kNmGlueFrame, 0);
  emit_save_kill_regC(&ctx, 112);
  emit_mr(&ctx, R3, R_BINDING);
  emit_move_gr_LR(&ctx, R_BINDING);
  emit_call_CGLUE(&ctx, descriptor_of(_vamo_dynoLink));
  emit_move_LR_gr(&ctx, R_BINDING);
  emit_mr(&ctx, R_BINDING, R3);
  emit_restore_kill_regC(&ctx, 112);
  emit_add_gr_i4(&ctx, SP, SP, kNmGlueFrame, 0);
  emit_ret(&ctx);
  uint64_t start = reinterpret_cast<uint64_t>(buf), end = ctx.code_ptr;
  if (ctx.error != EMIT_OK || end - start > uint64_t(kNmGlueBytes)) {
    fprintf(stderr, "dynamic-link glue: not generated (reason %u)\n", ctx.error);
    abort();
  }
  dbg_code_record(18, nullptr, nullptr, nullptr, buf, reinterpret_cast<void *>(end));
  sync_buffer(buf, end - start);
  _vamo_jvmpi_output_method_load2_event("glue_routine_for_dynolink", buf, uint32_t(end - start));
  if (prof_fp) {
    _PROFOUT("%% {\n");
    _PROFOUT("%% JIT library area3 : 0x%08x - 0x%08x\n", unsigned(start),
             unsigned(start + kNmGlueBytes - 1));
    _PROFOUT("%% callDynoLink : 0x%08x - 0x%08x\n", unsigned(start), unsigned(end - 1));
    _PROFOUT("%% }\n");
  }
  dynolinkPtr = start;
}
