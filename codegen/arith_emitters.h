// The emitters of moves, integer, address and floating-point arithmetic, compares, conditional
// moves and primitive conversions, on the operand records of a quadruple (emit_operand.h). They
// choose between the register and the immediate form of an operation and fetch spilled operands;
// floating-point operations that a native routine computes go through f1 and f2.
//
// Operand rules shared with the array and memory emitters:
// - a register source whose slot is spilled is reloaded (loadSpill) and the register it lands in
//   is used; otherwise its slot's physical register; an 'R' operand is the machine register in its
//   value;
// - a register destination whose slot is spilled writes the register pushSpill gives, whose store
//   into the spill slot follows at the end of the quadruple; a missing destination writes r0;
// - integer constants are immediates (their low 32 bits for int operations; an int constant loads
//   sign-extended from its low 32 bits); floating constants are loaded into a scratch register,
//   f13 (a second constant source of the same operation: f0);
// - emitting pass: a move (or a natively computed operation) whose spilled source or destination
//   may be reloaded into any register (slot flag 0x2 clear) has it reloaded into, or stored from,
//   the register the emitter needs, so that no copy is emitted;
// - `rc` asks for the record form: CR field 0 then compares the result with zero.
#pragma once
#include <cstdint>

#include "codegen/operand_regs.h"
#include "emit_context.h"
#include "emit_operand.h"

struct cattr;
struct opnd;

// Integer and address moves and arithmetic.
void emit_move_II(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc);
void emit_op1_II(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src, int rc);
void emit_op2_III(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q, int rc);
void emit_op2_EEE(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q, int rc);
void emit_op2_AAA(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q, int rc);

// Compares: CR field crf := a compared with b, signed for conditions 2-7 (cmpw), logical for the
// others (cmplw); a constant b (16 bits) is the immediate form, a wider one sets the error word.
void emit_cmpcr_II(EmitContextT *ctx, uint32_t cond, int crf, EmitOperandT *a, EmitOperandT *b);
// dst := cond(a, b) ? x : y. References are compared on 64 bits.
void emit_cmove_cr_III(EmitContextT *ctx, uint32_t cond, EmitOperandT *dst, EmitOperandT *a,
                       EmitOperandT *b, EmitOperandT *x, EmitOperandT *y, cattr *q);

// Floating point.
void emit_move_FF(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_move_DD(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_op1_FF(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src);
void emit_op1_DD(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *src);
void emit_op2_FFF(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q);
void emit_op2_DDD(EmitContextT *ctx, int op, EmitOperandT *dst, EmitOperandT *a, EmitOperandT *b,
                  cattr *q);
void emit_fcmpu_IFF(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *a,
                    EmitOperandT *b);
void emit_fcmpu_IDD(EmitContextT *ctx, int kind, EmitOperandT *dst, EmitOperandT *a,
                    EmitOperandT *b);
// nan_kind: how the field orders a NaN operand (6 greater, else less).
void emit_fcmpu_cr_FF(EmitContextT *ctx, uint32_t nan_kind, int crf, EmitOperandT *a, EmitOperandT *b);
void emit_fcmpu_cr_DD(EmitContextT *ctx, uint32_t nan_kind, int crf, EmitOperandT *a, EmitOperandT *b);

// Conversions.
void emit_I2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc);
void emit_L2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src, int rc);
void emit_I2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_I2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_L2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_L2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_F2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_D2I(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_F2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_D2L(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_F2D(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
void emit_D2F(EmitContextT *ctx, EmitOperandT *dst, EmitOperandT *src);
