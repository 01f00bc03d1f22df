// Argument conversion of the native-method glue: planning from the descriptor, then emission from
// the last move to the first, so that no move overwrites a register a later-emitted move reads
// (every destination register lies above the registers of the arguments before it).
#include "codegen/native_args.h"

#include <cstdio>

#include "mem_kind.h"
#include "cond_code.h"
#include "ppc/encoders.h"
#include "vmrecords.h"

thread_local uint64_t arg_count_m1;

int64_t convert_lmoffset(const EmitContextT *ctx, uint64_t k) {
  return int64_t(uint32_t(ctx->frame_size)) + 8 * int64_t(arg_count_m1) - 8 * int64_t(k);
}

namespace {

constexpr int kR0 = 0, kSP = 1, kScratch = 31, kF0 = 0;
constexpr int kLastArgGr = 7;   // Java GPR index and C position of the last register argument
constexpr int kLastCFr = 13;    // f13: the last floating register of a C call
constexpr int kLastJavaFr = 7;  // Java FPR index of f8

uint32_t arg_type(char c) {
  switch (c) {
    case 'B': case 'C': case 'I': case 'S': case 'Z': return NATIVE_ARG_INT;
    case 'J': return NATIVE_ARG_LONG;
    case 'L': case '[': return NATIVE_ARG_REF;
    case 'F': return NATIVE_ARG_FLOAT;
    case 'D': return NATIVE_ARG_DOUBLE;
    default: return ~0u;
  }
}

// The extension of an int-like value for C: rd := rs extended by its descriptor character.
void extend(EmitContextT *ctx, uint32_t jchar, int rd, int rs) {
  switch (jchar) {
    case 'S': emit_convert_int2halfa(ctx, rd, rs); break;
    case 'B': emit_convert_int2bytea(ctx, rd, rs); break;
    case 'C': emit_clrld_gr_i4(ctx, rd, rs, 48, 0); break;
    case 'Z': emit_clrld_gr_i4(ctx, rd, rs, 56, 0); break;
    default: emit_extsw(ctx, rd, rs, 0); break;  // I
  }
}

// r0 carries a value of this sequence: no encoder may use it as scratch meanwhile.
void r0_take(EmitContextT *ctx) { ctx->flags = (ctx->flags | EMIT_R0_BUSY) & ~EMIT_R0_KNOWN; }
void r0_release(EmitContextT *ctx) { ctx->flags &= ~EMIT_R0_BUSY; }

void emit_int_like(EmitContextT *ctx, const NativeArgMoveT &m, int64_t slot) {
  bool is_long = m.type == NATIVE_ARG_LONG;
  int src = int(m.source), dst = int(m.destination);
  switch (m.kind) {
    case NATIVE_MOVE_REG_REG:
      if (is_long) emit_move_gr_gr(ctx, dst, src);
      else extend(ctx, m.jchar, dst, src);
      break;
    case NATIVE_MOVE_SLOT_REG:
      if (is_long) {
        emit_move_gr_memd(ctx, dst, kSP, slot, MEMK_STACK);
      } else {
        emit_move_gr_memw(ctx, dst, kSP, slot, MEMK_STACK);
        extend(ctx, m.jchar, dst, dst);
      }
      break;
    case NATIVE_MOVE_REG_AREA:
      if (is_long) {
        emit_move_memd_gr(ctx, kSP, int64_t(m.destination), src, MEMK_STACK);
      } else {
        r0_take(ctx);
        extend(ctx, m.jchar, kR0, src);
        emit_move_memd_gr(ctx, kSP, int64_t(m.destination), kR0, MEMK_STACK);
        r0_release(ctx);
      }
      break;
    default:  // NATIVE_MOVE_SLOT_AREA
      r0_take(ctx);
      if (is_long) {
        emit_move_gr_memd(ctx, kR0, kSP, slot, MEMK_STACK);
      } else {
        emit_move_gr_memw(ctx, kR0, kSP, slot, MEMK_STACK);
        extend(ctx, m.jchar, kR0, kR0);
      }
      emit_move_memd_gr(ctx, kSP, int64_t(m.destination), kR0, MEMK_STACK);
      r0_release(ctx);
      break;
  }
}

// A reference: a register's object is first stored into its own argument slot; the JNI
// reference is that slot's address, or null for a null object.
void emit_reference(EmitContextT *ctx, const NativeArgMoveT &m, int64_t slot) {
  int src = int(m.source), dst = int(m.destination);
  switch (m.kind) {
    case NATIVE_MOVE_REG_REG:
    case NATIVE_MOVE_REG_AREA: {
      int ref = m.kind == NATIVE_MOVE_REG_REG ? dst : kScratch;
      emit_cmp_gr8_i8(ctx, 0, src, 0);
      emit_move_gr_i2(ctx, ref, 0);
      emit_jmp_cond_short(ctx, COND_EQ | COND_HINT_TAKEN, 0, 12);
      emit_move_memd_gr(ctx, kSP, slot, src, MEMK_STACK);
      emit_add_gr_i4(ctx, ref, kSP, slot, 0);
      if (m.kind == NATIVE_MOVE_REG_AREA)
        emit_move_memd_gr(ctx, kSP, int64_t(m.destination), kScratch, MEMK_STACK);
      break;
    }
    case NATIVE_MOVE_CONST_REG:
      emit_move_gr_addr(ctx, kScratch, m.source);
      emit_move_memd_gr(ctx, kSP, 0, kScratch, MEMK_STACK);
      emit_move_gr_gr(ctx, dst, kSP);
      break;
    default:  // NATIVE_MOVE_SLOT_REG, NATIVE_MOVE_SLOT_AREA
      emit_add_gr_i4(ctx, kScratch, kSP, slot, 0);
      r0_take(ctx);
      emit_move_gr_memd(ctx, kR0, kScratch, 0, MEMK_STACK);
      emit_cmp_gr8_i8(ctx, 0, kR0, 0);
      emit_jmp_cond_short(ctx, COND_NE | COND_HINT_TAKEN, 0, 8);
      r0_release(ctx);
      emit_move_gr_i2(ctx, kScratch, 0);
      if (m.kind == NATIVE_MOVE_SLOT_REG) emit_move_gr_gr(ctx, dst, kScratch);
      else emit_move_memd_gr(ctx, kSP, int64_t(m.destination), kScratch, MEMK_STACK);
      break;
  }
}

void emit_floating(EmitContextT *ctx, const NativeArgMoveT &m, int64_t slot) {
  bool single = m.type == NATIVE_ARG_FLOAT;
  int src = int(m.source), dst = int(m.destination);
  // A C callee reads a float of the parameter area from the second word of its position.
  int64_t area = int64_t(m.destination) + (single ? 4 : 0);
  auto load = single ? emit_move_fr4_mem : emit_move_fr8_mem;
  auto store = single ? emit_move_mem_fr4 : emit_move_mem_fr8;
  switch (m.kind) {
    case NATIVE_MOVE_REG_REG: emit_move_fr_fr(ctx, dst, src); break;
    case NATIVE_MOVE_SLOT_REG: load(ctx, dst, kSP, slot, MEMK_STACK); break;
    case NATIVE_MOVE_REG_AREA: store(ctx, kSP, area, src, MEMK_STACK); break;
    default:  // NATIVE_MOVE_SLOT_AREA
      load(ctx, kF0, kSP, slot, MEMK_STACK);
      store(ctx, kSP, area, kF0, MEMK_STACK);
      break;
  }
}

}  // namespace

uint32_t emit_nativemethod_argument(EmitContextT *ctx, NativeArgMoveT *moves, int first_gr,
                                    int first_fr, int64_t area_base) {
  const MethodBlock *mb = ctx->mb;
  bool is_static = (mb->access & ACC_STATIC) != 0;
  uint32_t count = 0;
  auto add = [&](uint32_t type, uint32_t kind, uint64_t src, uint64_t dst, uint64_t k, char c) {
    moves[count++] = NativeArgMoveT{type, kind, src, dst, k, uint32_t(uint8_t(c))};
  };
  // Position p >= 1 of the C call: register first_gr + p - 1 up to position 7, else the area.
  auto c_reg = [&](uint64_t p) { return uint64_t(first_gr) + p - 1; };
  auto c_area = [&](uint64_t p) { return uint64_t(area_base) + 8 * p; };

  uint64_t p = 2, nf = uint64_t(first_fr), jf = 0;
  uint64_t jg = is_static ? 0 : 1, k = is_static ? 0 : 1;
  if (is_static)
    add(NATIVE_ARG_REF, NATIVE_MOVE_CONST_REG, reinterpret_cast<uint64_t>(mb->clazz), c_reg(1), 0,
        'L');
  else
    add(NATIVE_ARG_REF, NATIVE_MOVE_REG_REG, 3, c_reg(1), 0, 'L');

  const char *s = mb->signature;
  while (*s && *s != '(') s++;
  if (*s) s++;
  uint32_t slots = is_static ? 0 : 1;
  while (*s && *s != ')' && slots < mb->args_size) {
    char c = *s;
    uint32_t type = arg_type(c);
    if (type == ~0u) {
      fputs("Unknown SIGNATURE for nativemethod !!\n", stderr);
      emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
      return 0;
    }
    if (type == NATIVE_ARG_FLOAT || type == NATIVE_ARG_DOUBLE) {
      if (jf <= kLastJavaFr) {
        uint64_t src = jf + 1;
        if (p <= kLastArgGr) {
          add(type, NATIVE_MOVE_REG_REG, src, nf, k, c);
        } else {
          add(type, NATIVE_MOVE_REG_AREA, src, c_area(p), k, c);
          if (nf <= kLastCFr) add(type, NATIVE_MOVE_REG_REG, src, nf, k, c);
        }
      } else if (p <= kLastArgGr) {
        add(type, NATIVE_MOVE_SLOT_REG, k, nf, k, c);
      } else if (nf <= kLastCFr) {
        add(type, NATIVE_MOVE_REG_AREA, nf, c_area(p), k, c);
        add(type, NATIVE_MOVE_SLOT_REG, k, nf, k, c);
      } else {
        add(type, NATIVE_MOVE_SLOT_AREA, k, c_area(p), k, c);
      }
      jf++;
      nf++;
      slots += type == NATIVE_ARG_DOUBLE ? 2 : 1;
    } else {
      bool in_reg = jg <= kLastArgGr;
      uint64_t src = in_reg ? jg + 3 : k;
      if (p <= kLastArgGr)
        add(type, in_reg ? NATIVE_MOVE_REG_REG : NATIVE_MOVE_SLOT_REG, src, c_reg(p), k, c);
      else
        add(type, in_reg ? NATIVE_MOVE_REG_AREA : NATIVE_MOVE_SLOT_AREA, src, c_area(p), k, c);
      jg++;
      slots += type == NATIVE_ARG_LONG ? 2 : 1;
    }
    p++;
    k++;
    while (*s == '[') s++;
    if (*s == 'L')
      while (*s && *s != ';') s++;
    if (*s) s++;
  }
  arg_count_m1 = k - 1;

  for (uint32_t i = count; i-- > 0;) {
    const NativeArgMoveT &m = moves[i];
    int64_t slot = convert_lmoffset(ctx, m.ordinal);
    switch (m.type) {
      case NATIVE_ARG_REF: emit_reference(ctx, m, slot); break;
      case NATIVE_ARG_FLOAT:
      case NATIVE_ARG_DOUBLE: emit_floating(ctx, m, slot); break;
      default: emit_int_like(ctx, m, slot); break;
    }
  }
  return count;
}
