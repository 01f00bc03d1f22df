// The allocation emitters: stack allocation, the calls of the allocation glue, the calls of the
// allocation helpers.
#include "codegen/alloc_emitters.h"

#include <cstdio>
#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "codegen/exception_checks.h"
#include "codegen/operand_regs.h"
#include "codegen/operands.h"
#include "cond_code.h"
#include "host/link_vector.h"
#include "host/options.h"
#include "host/startup.h"
#include "host/vamo.h"
#include "mem_kind.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"
#include "ppc/encoders.h"
#include "quadgen/quad_form.h"
#include "runtime/alloc_glue.h"
#include "runtime/alloc_helpers.h"
#include "vmrecords.h"

extern "C" int64_t archetype;

namespace {

constexpr int R0 = 0, SP = 1, EE = 16;
constexpr uint64_t kMaxInlineLength = uint64_t(1) << 28;

bool option(const char *name) { return (optionsSet[0] || optionsSet[1]) && queryOption(name); }
// Whether allocation goes through the glue (it exists unless NINLINENEW kept it from being made).
bool glue_in_use() { return fastCacheAllocWoInitPtr != 0 && !option("NINLINENEW"); }

MethodBlock *code_method(const EmitContextT *ctx, const cattr *q) { return q->mb ? q->mb : ctx->mb; }
uint64_t *code_cp(const EmitContextT *ctx, const cattr *q) {
  return code_method(ctx, q)->clazz->constantpool;
}
bool unresolved(const cattr *q) { return (q->word0 & CA_UNRESOLVED) != 0; }
// The class a quadruple allocates (or whose arrays it allocates): the constant-pool entry of its
// sub-operation, or the class it carries.
ClassBlock *quad_class(const EmitContextT *ctx, const cattr *q) {
  if (q->subop_h0 == 0) return reinterpret_cast<ClassBlock *>(q->target);
  return reinterpret_cast<ClassBlock *>(code_cp(ctx, q)[q->subop_h0]);
}

bool has_dest(const EmitOperandT *op) {
  return op && ((op->kind == EOP_REG && op->slot) || op->kind == EOP_MACHREG);
}
void result_from_r3(EmitContextT *ctx, const EmitOperandT *dst) {
  if (has_dest(dst)) emit_move_gr_gr(ctx, emit_dest_reg(ctx, dst), 3);
}

// reg := an int operand, sign-extended (extsw of the register, or the constant).
void load_int(EmitContextT *ctx, int reg, const EmitOperandT *op) {
  if (op->kind == EOP_CONST) return emit_move_gr_i8(ctx, reg, static_cast<int32_t>(op->value));
  emit_extsw(ctx, reg, emit_source_reg(ctx, op), 0);
}

// A helper call in a transition frame: the thread into ee_reg, the call, its return address in the
// inlined-frame map, the frame closed, the pending-exception check with check_reg.
void call_helper(EmitContextT *ctx, const FunctionDescriptorT *fn, int ee_reg, int check_reg) {
  emit_set_jit_last_frame(ctx, 0);
  emit_move_gr_gr(ctx, ee_reg, EE);
  emit_call_CGLUE(ctx, fn);
  register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  emit_set_unjit_last_frame(ctx, 0);
  emit_exception_check_direct(ctx, check_reg);
}

// The return address of a glue call: a call site, and where the glue's traps are raised.
void register_glue_return(EmitContextT *ctx) {
  register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
  register_quad_site(ctx, ctx->code_ptr, &ctx->imf_exc_list);
}

// The VM finds an object array's class from the element class stored after its elements: the
// class of arrays of the element class must exist before compiled code makes one in line. Made
// (once, in the sizing pass) here; when the VM cannot make it, its exception is taken back and the
// compilation fails.
bool array_class_known(EmitContextT *ctx, ClassBlock *element) {
  if (ctx->pass != EMIT_PASS_SIZING) return true;
  auto *ee = static_cast<ExecEnv *>(vamo_EE());
  if (ensure_array_class(element, ee)) return true;
  ee->pending_exception = 0;
  ee->pending_object = nullptr;
  return false;
}

uint32_t type_word(int t) { return (static_cast<uint32_t>(t) << 3) | OBJ_FLAG_ARRAY; }

// ---- Diagnostics of stack allocation ------------------------------------------------------------

void print_stack_allocation(EmitContextT *ctx, const cattr *q, ClassBlock *cls, int t) {
  if (!optionsSet[0] && !optionsSet[1]) return;
  MethodBlock *mb = code_method(ctx, q);
  const char *owner = mb->clazz->name, *name = mb->name, *sig = mb->signature;
  bool object = cls != nullptr;
  if (queryOptionByMethod("STACKALLOC_METHOD_PRINT", owner, name, sig)) {
    if (object)
      printf("STACKALLOC_METHOD_PRINT::: can stack allocate OBJECT:: %s   in method {%s}{%s}    %s \n",
             cls->name, owner, name, sig);
    else
      printf("STACKALLOC_METHOD_PRINT::: can stack allocate array  of type:: %s   in method {%s}{%s}    %s \n",
             stackalloc_type_name(t), owner, name, sig);
  }
  // The object option's filter names allocated classes ({class}{OBJ}{OBJ}), not methods.
  const char *sub = nullptr;
  if (!queryOptionPresent("STACKALLOC_OBJECT_PRINT", &sub)) return;
  bool has_sub = sub && *sub;
  if (object) {
    const char *filter = getRestriction("STACKALLOC_OBJECT_PRINT");
    if (!has_sub && (!filter || checkMethod(filter, cls->name, "OBJ", "OBJ")))
      printf("STACKALLOC_OBJECT_PRINT::: can stack allocate OBJECT:: %s   in method {%s}{%s}    %s \n",
             cls->name, owner, name, sig);
    return;
  }
  const char *text = stackalloc_type_name(t);
  if (has_sub) {
    static const struct {
      const char *name;
      int t;
    } kinds[] = {{"BOOL", T_BOOLEAN}, {"BYTE", T_BYTE}, {"CHAR", T_CHAR}, {"SHORT", T_SHORT},
                 {"INT", T_INT},      {"FLOAT", T_FLOAT}, {"DOUBLE", T_DOUBLE}, {"LONG", T_LONG}};
    int wanted = -1;
    for (const auto &k : kinds)
      if (strcmp(k.name, sub) == 0) wanted = k.t;
    if (wanted < 0) {
      printf("STACKALLOC_OBJECT_PRINT::: Invalid suboption specified. Ignoring the option\n");
      return;
    }
    if (wanted != t) return;
    text = sub;
  }
  printf("STACKALLOC_OBJECT_PRINT::: can stack allocate array of type ::: %s   in method {%s}{%s}    %s \n",
         text, owner, name, sig);
}

// ---- Stack allocation ----------------------------------------------------------------------------

bool on_stack(const EmitContextT *ctx, const cattr *q) {
  return (q->oflags & ALLOC_ON_STACK) && ctx->minfo && ctx->minfo->stack_alloc_size != 0;
}

// An object (cls, t = 0), a primitive array (t) or an object array (cls, t = 2) of the constant
// length in the frame's stack-allocation area.
void emit_stack_alloc(EmitContextT *ctx, const EmitOperandT *dst, const cattr *q, ClassBlock *cls,
                      int t) {
  if (!has_dest(dst)) return;
  int64_t o = int64_t(ctx->stackobj_off) + int32_t(q->word52) + 8;
  uint32_t length = q->h124;
  bool clear = !(q->cflags & ALLOC_NO_CLEAR);
  print_stack_allocation(ctx, q, t == 0 || t == T_REFERENCE ? cls : nullptr, t);
  int d = emit_dest_reg(ctx, dst);
  if (t == 0) {
    emit_move_gr_addr(ctx, d, reinterpret_cast<uint64_t>(cls->methodtable));
    emit_move_memd_gr(ctx, SP, o, d, MEMK_STACK);
  } else {
    emit_move_gr_i8(ctx, d, length);
    emit_move_memd_gr(ctx, SP, o, d, MEMK_STACK);
    emit_move_gr_i8(ctx, d, t == T_REFERENCE ? 0x12 : type_word(t));
    emit_move_memw_gr(ctx, SP, o + 8, d, MEMK_STACK);
  }
  uint32_t r0_flags = ctx->flags & (EMIT_R0_KNOWN | EMIT_R0_BUSY);
  ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
  emit_move_gr_i2(ctx, R0, 0);
  emit_move_memd_gr(ctx, SP, o - 8, R0, MEMK_STACK);
  if (t == 0)
    initNonEscapedObj(ctx, d, clear ? cls->instance_size + 8 : 8, o + 8);
  else if (clear)
    initNonEscapedObj(ctx, d, length * uint32_t(elem_size(t)), o + 16);
  emit_add_gr_i4(ctx, d, SP, o, 0);
  if (t == T_REFERENCE) {
    emit_move_gr_addr(ctx, R0, reinterpret_cast<uint64_t>(cls));
    emit_move_memd_gr(ctx, d, 8 * int64_t(length) + 16, R0, MEMK_ARRAY);
  }
  ctx->flags = (ctx->flags & ~(EMIT_R0_KNOWN | EMIT_R0_BUSY)) | (r0_flags & EMIT_R0_BUSY);
}

// ---- multianewarray ------------------------------------------------------------------------------

// The dimension operands, outermost first.
int dimension_operands(EmitContextT *ctx, cattr *q, EmitOperandT *out, int dims) {
  if (dims <= 0 || dims > 255) return 0;
  if (dims <= 2) {
    emit_ioperand(ctx, q, &out[0], &q->slot[1]);
    if (dims == 2) emit_ioperand(ctx, q, &out[1], &q->slot[2]);
  } else {
    emit_operand_list(ctx, q, out, dims);
  }
  return dims;
}

// The parallel move of up to three int operands into r6, r7, r8 (absent ones 0): registers that
// are sources of pending moves are written last, a cycle broken through r0.
void place_dimensions(EmitContextT *ctx, const EmitOperandT *const src[3]) {
  int from[3];       // source register, or -1 for a constant
  bool done[3] = {};
  for (int i = 0; i < 3; i++) from[i] = src[i] && src[i]->kind != EOP_CONST ? emit_source_reg(ctx, src[i]) : -1;
  auto target = [](int i) { return 6 + i; };
  auto needed = [&](int reg) {
    for (int j = 0; j < 3; j++)
      if (!done[j] && from[j] == reg && target(j) != reg) return true;
    return false;
  };
  for (int pass = 0; pass < 6; pass++) {
    bool progress = false;
    for (int i = 0; i < 3; i++) {
      if (done[i] || from[i] < 0 || needed(target(i))) continue;
      emit_extsw(ctx, target(i), from[i], 0);
      done[i] = progress = true;
    }
    if (progress) continue;
    // Every pending register move waits on another: a cycle. Park one target in r0.
    for (int i = 0; i < 3; i++)
      if (!done[i] && from[i] >= 0) {
        emit_move_gr_gr(ctx, R0, target(i));
        for (int j = 0; j < 3; j++)
          if (!done[j] && from[j] == target(i)) from[j] = R0;
        break;
      }
  }
  for (int i = 0; i < 3; i++)
    if (from[i] < 0) emit_move_gr_i8(ctx, target(i), src[i] ? static_cast<int32_t>(src[i]->value) : 0);
}

}  // namespace

const char *stackalloc_type_name(int t) {
  switch (t) {
    case T_BOOLEAN: return "BOOL";
    case T_CHAR: return "CHAR";
    case T_FLOAT: return "FLT ";
    case T_DOUBLE: return "DBL ";
    case T_BYTE: return "BYTE";
    case T_SHORT: return "SHRT";
    case T_INT: return "INT ";
    case T_LONG: return "LONG";
    default: return "NULL";
  }
}

void initNonEscapedObj(EmitContextT *ctx, int x, uint32_t n, int64_t o) {
  uint32_t w = (n + 3) / 4;
  if (w > 23) {
    bool was_open = emit_window_close(ctx);
    emit_move_gr_i8(ctx, x, w / 2);
    emit_move_CTR_gr(ctx, x);
    emit_add_gr_i4(ctx, x, SP, o - 8, 0);
    uint64_t loop = ctx->code_ptr;
    emit_move_memdu_gr(ctx, x, 8, R0, MEMK_FIELD);
    emit_jmpctr(ctx, 1, COND_ALWAYS, 0, loop);
    emit_window_reopen(ctx, was_open);
  } else {
    for (uint32_t i = 0; i < w / 2; i++) emit_move_memd_gr(ctx, SP, o + 8 * int64_t(i), R0, MEMK_FIELD);
  }
  if (w & 1) emit_move_memw_gr(ctx, SP, o + 8 * int64_t(w / 2), R0, MEMK_FIELD);
}

void emit_call_cache_alloc(EmitContextT *ctx, uint64_t s, uint64_t a, uint32_t b, bool clear,
                           bool finalize) {
  emit_move_gr_i8(ctx, 3, static_cast<int64_t>(s));
  emit_move_gr_addr(ctx, 4, a);
  emit_move_gr_i8(ctx, 5, b);
  bool was_open = emit_window_close(ctx);
  uint64_t f = s - 24;
  uint64_t entry = fastCacheAllocWoInitPtr;
  if (clear && P_clearTLH == 0 && f >= 8 && fastCacheAllocSmallPtr != 0) {
    if (f < 16) {
      entry = fastCacheAllocSmallPtr;
      emit_move_gr_i8(ctx, 6, static_cast<int64_t>(f >> 3));
    } else {
      entry = (f & 8) ? fastCacheAllocOddPtr : fastCacheAllocEvenPtr;
      emit_move_gr_i8(ctx, 6, static_cast<int64_t>(f >> 4));
    }
  }
  emit_call_addr(ctx, COND_ALWAYS, 0, entry);
  register_glue_return(ctx);
  if (b == 0 && finalize) {
    emit_set_jit_last_frame(ctx, 0);
    emit_call_addr(ctx, COND_ALWAYS, 0, fastCacheAllocFinalPtr);
    register_quad_site(ctx, ctx->code_ptr, &ctx->imf_list);
    emit_set_unjit_last_frame(ctx, 0);
    emit_exception_check_direct(ctx, 4);
  }
  emit_window_reopen(ctx, was_open);
}

void emit_call_cache_array_alloc(EmitContextT *ctx, const EmitOperandT *length, int t,
                                 ClassBlock *element) {
  load_int(ctx, 4, length);
  emit_move_gr_i8(ctx, 5, type_word(t));
  bool was_open = emit_window_close(ctx);
  uint64_t entry;
  switch (elem_size(t)) {
    case 1: entry = sizeCacheArrayAllocPtr_1; break;
    case 2: entry = sizeCacheArrayAllocPtr_2; break;
    case 4: entry = sizeCacheArrayAllocPtr_4; break;
    default: entry = t == T_REFERENCE ? sizeCacheArrayAllocPtr_Class : sizeCacheArrayAllocPtr_8; break;
  }
  emit_call_addr(ctx, COND_ALWAYS, 0, entry);
  register_glue_return(ctx);
  if (t == T_REFERENCE) {
    // The element class after the elements, at 8 * length + 16, published before the array.
    uint32_t r0_flags = ctx->flags & EMIT_R0_BUSY;
    ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
    emit_move_gr_memd(ctx, R0, 3, 0, MEMK_ARRAY_LENGTH);
    emit_shld_gr_i4(ctx, R0, R0, 3, 0);
    emit_add_gr_i4(ctx, R0, R0, 16, 0);
    emit_move_gr_addr(ctx, 4, reinterpret_cast<uint64_t>(element));
    emit_move_memdx_gr(ctx, 3, R0, 4, MEMK_ARRAY);
    if (archetype == 1) emit_lwsync(ctx);
    ctx->flags = (ctx->flags & ~(EMIT_R0_KNOWN | EMIT_R0_BUSY)) | r0_flags;
    if (ANEWARRAY_WB_REQUIRED) emit_write_barrier(ctx, 11, 3);
  }
  emit_window_reopen(ctx, was_open);
}

void emit_resolve_new(EmitContextT *ctx, int index, EmitOperandT *dst, cattr *q) {
  emit_move_gr_i8(ctx, 3, index);
  emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(code_cp(ctx, q)));
  emit_move_gr_addr(ctx, 8, reinterpret_cast<uint64_t>(code_method(ctx, q)));
  call_helper(ctx, descriptor_of(_jit_New), 6, 4);
  result_from_r3(ctx, dst);
}

void emit_new(EmitContextT *ctx, EmitOperandT *dst, cattr *q) {
  if (unresolved(q)) return emit_resolve_new(ctx, q->subop_h0, dst, q);
  ClassBlock *cb = quad_class(ctx, q);
  if (on_stack(ctx, q)) return emit_stack_alloc(ctx, dst, q, cb, 0);
  uint64_t size = (uint64_t(cb->instance_size) + 24 + 7) & ~uint64_t(7);
  if (!glue_in_use() || (cb->flags2 & CB_FLAGS2_FINALIZER) || cb->alloc_word != 0) {
    emit_move_gr_addr(ctx, 3, reinterpret_cast<uint64_t>(cb));
    call_helper(ctx, descriptor_of(_vamo_ObjAlloc), 4, 4);
  } else {
    emit_call_cache_alloc(ctx, size, reinterpret_cast<uint64_t>(cb->methodtable), 0,
                          !(q->cflags & ALLOC_NO_CLEAR), cb->finalizer != nullptr);
  }
  result_from_r3(ctx, dst);
}

void emit_newarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q) {
  int t = q->subop_h0;
  if (on_stack(ctx, q)) return emit_stack_alloc(ctx, dst, q, nullptr, t);
  if (!glue_in_use()) {
    load_int(ctx, 4, length);
    emit_move_gr_i8(ctx, 3, t);
    call_helper(ctx, descriptor_of(_jit_newarray), 5, 4);
  } else if (length->kind == EOP_CONST && length->value >= 0 &&
             uint64_t(length->value) < kMaxInlineLength) {
    uint64_t bytes = uint64_t(vamo_sizearray(t, static_cast<int>(length->value)));
    emit_call_cache_alloc(ctx, (bytes + 24 + 7) & ~uint64_t(7), uint64_t(length->value),
                          type_word(t), !(q->cflags & ALLOC_NO_CLEAR));
  } else {
    emit_call_cache_array_alloc(ctx, length, t, nullptr);
  }
  result_from_r3(ctx, dst);
}

void emit_anewarray(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *length, cattr *q) {
  int index = q->subop_h0;
  if (!unresolved(q) && on_stack(ctx, q))
    return emit_stack_alloc(ctx, dst, q, quad_class(ctx, q), T_REFERENCE);
  if (unresolved(q) || !glue_in_use()) {
    // The helpers take the element class from the constant pool.
    if (index == 0) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    load_int(ctx, 4, length);
    emit_move_gr_i8(ctx, 3, index);
    emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(code_cp(ctx, q)));
    call_helper(ctx, unresolved(q) ? descriptor_of(_jit_anewarray) : descriptor_of(_jit_anewarray_quick),
                6, 4);
    return result_from_r3(ctx, dst);
  }
  ClassBlock *element = quad_class(ctx, q);
  if (!array_class_known(ctx, element)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  if (length->kind == EOP_CONST && length->value >= 0 && uint64_t(length->value) < kMaxInlineLength) {
    uint64_t n = uint64_t(length->value);
    emit_call_cache_alloc(ctx, 8 * n + 32, n, 0x12, !(q->cflags & ALLOC_NO_CLEAR));
    bool was_open = emit_window_close(ctx);
    emit_move_gr_addr(ctx, 4, reinterpret_cast<uint64_t>(element));
    emit_move_memd_gr(ctx, 3, 8 * int64_t(n) + 16, 4, MEMK_ARRAY);
    if (archetype == 1) emit_lwsync(ctx);
    if (ANEWARRAY_WB_REQUIRED) emit_write_barrier(ctx, 11, 3);
    emit_window_reopen(ctx, was_open);
  } else {
    emit_call_cache_array_alloc(ctx, length, T_REFERENCE, element);
  }
  result_from_r3(ctx, dst);
}

void emit_resolve_multianewarray(EmitContextT *ctx, int index, int dims, EmitOperandT *dst, cattr *q,
                                 bool unresolved_class) {
  EmitOperandT d[256];
  if (dimension_operands(ctx, q, d, dims) != dims) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  uint32_t r0_flags = ctx->flags & EMIT_R0_BUSY;
  ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
  // Dimension k goes to the 32-bit word at r1 + 8k. Lowering may already have stored a dimension
  // in an outgoing-argument slot (an argument operand: the word at 8 x its slot number), the
  // slots in the reverse order: dimensions k and n-1-k are placed as a pair, both values taken
  // (into r11 and r12) before either word is written.
  for (int k = 0, j = dims - 1; k <= j; k++, j--) {
    int pair[2] = {k, j};
    int from[2] = {-1, -1};
    for (int e = 0; e < 2 && (e == 0 || j != k); e++) {
      const EmitOperandT &op = d[pair[e]];
      if (op.kind != EOP_REG || !op.slot || quad_kind_form(op.slot->kind) != QF_ARG) continue;
      int64_t at = 8 * int64_t(op.slot->reg & 0xff);
      if (at != 8 * int64_t(k) && at != 8 * int64_t(j)) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      from[e] = e == 0 ? 11 : 12;
      emit_move_gr_memw(ctx, from[e], SP, at, MEMK_STACK);
    }
    for (int e = 0; e < 2 && (e == 0 || j != k); e++) {
      const EmitOperandT &op = d[pair[e]];
      int reg = from[e];
      if (reg < 0 && op.kind == EOP_CONST) {
        emit_move_gr_i8(ctx, R0, static_cast<int32_t>(op.value));
        reg = R0;
      } else if (reg < 0) {
        reg = emit_source_reg(ctx, &op);
      }
      emit_move_memw_gr(ctx, SP, 8 * int64_t(pair[e]), reg, MEMK_STACK);
    }
  }
  ctx->flags = (ctx->flags & ~(EMIT_R0_KNOWN | EMIT_R0_BUSY)) | r0_flags;
  emit_move_gr_i8(ctx, 3, index);
  emit_move_gr_i8(ctx, 4, dims);
  emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(code_cp(ctx, q)));
  emit_add_gr_i4(ctx, 6, SP, 8 * int64_t(dims), 0);
  call_helper(ctx,
              unresolved_class ? descriptor_of(_jit_multianewarray)
                               : descriptor_of(_jit_multianewarray_quick),
              7, 4);
  result_from_r3(ctx, dst);
}

void emit_multianewarray(EmitContextT *ctx, EmitOperandT *dst, cattr *q) {
  int dims = int16_t(q->subop_h1);
  int index = q->subop_h0;
  if (unresolved(q) || dims > 3 || dims < 1)
    return emit_resolve_multianewarray(ctx, index, dims, dst, q, unresolved(q));
  EmitOperandT d[3];
  dimension_operands(ctx, q, d, dims);
  // r6 the innermost count, r7 the one before, r8 the outermost of three.
  const EmitOperandT *src[3] = {&d[dims - 1], dims >= 2 ? &d[dims - 2] : nullptr,
                                dims == 3 ? &d[0] : nullptr};
  uint32_t r0_flags = ctx->flags & EMIT_R0_BUSY;
  ctx->flags = (ctx->flags & ~EMIT_R0_KNOWN) | EMIT_R0_BUSY;
  place_dimensions(ctx, src);
  ctx->flags = (ctx->flags & ~(EMIT_R0_KNOWN | EMIT_R0_BUSY)) | r0_flags;
  emit_move_gr_i8(ctx, 3, index);
  emit_move_gr_i8(ctx, 4, dims);
  emit_move_gr_addr(ctx, 5, reinterpret_cast<uint64_t>(code_cp(ctx, q)));
  call_helper(ctx, descriptor_of(_jit_1to3anewarray_quick), 9, 4);
  result_from_r3(ctx, dst);
}
