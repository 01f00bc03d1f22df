// Per-opcode tables of Java bytecode as the front end reads it: names, instruction lengths, fixed
// stack effects and inlining costs. Opcodes 0-202 are the JVM's; 203-247 are the host's rewritten
// ("quick") forms, which the readers accept wherever the standard forms are; 248-253 have no
// meaning; 254 "software" marks an instruction the host is rewriting and 255 "hardware" is read as
// a one-byte instruction.
#pragma once

#include <cstdint>

enum : uint8_t {
  opc_nop = 0x00, opc_aconst_null = 0x01, opc_iconst_m1 = 0x02, opc_iconst_0 = 0x03,
  opc_iconst_1 = 0x04, opc_iconst_2 = 0x05, opc_iconst_3 = 0x06, opc_iconst_4 = 0x07,
  opc_iconst_5 = 0x08, opc_lconst_0 = 0x09, opc_lconst_1 = 0x0a, opc_fconst_0 = 0x0b,
  opc_fconst_1 = 0x0c, opc_fconst_2 = 0x0d, opc_dconst_0 = 0x0e, opc_dconst_1 = 0x0f,
  opc_bipush = 0x10, opc_sipush = 0x11, opc_ldc = 0x12, opc_ldc_w = 0x13, opc_ldc2_w = 0x14,
  opc_iload = 0x15, opc_lload = 0x16, opc_fload = 0x17, opc_dload = 0x18, opc_aload = 0x19,
  opc_iload_0 = 0x1a, opc_iload_1, opc_iload_2, opc_iload_3,
  opc_lload_0 = 0x1e, opc_lload_1, opc_lload_2, opc_lload_3,
  opc_fload_0 = 0x22, opc_fload_1, opc_fload_2, opc_fload_3,
  opc_dload_0 = 0x26, opc_dload_1, opc_dload_2, opc_dload_3,
  opc_aload_0 = 0x2a, opc_aload_1, opc_aload_2, opc_aload_3,
  opc_iaload = 0x2e, opc_laload = 0x2f, opc_faload = 0x30, opc_daload = 0x31, opc_aaload = 0x32,
  opc_baload = 0x33, opc_caload = 0x34, opc_saload = 0x35,
  opc_istore = 0x36, opc_lstore = 0x37, opc_fstore = 0x38, opc_dstore = 0x39, opc_astore = 0x3a,
  opc_istore_0 = 0x3b, opc_istore_1, opc_istore_2, opc_istore_3,
  opc_lstore_0 = 0x3f, opc_lstore_1, opc_lstore_2, opc_lstore_3,
  opc_fstore_0 = 0x43, opc_fstore_1, opc_fstore_2, opc_fstore_3,
  opc_dstore_0 = 0x47, opc_dstore_1, opc_dstore_2, opc_dstore_3,
  opc_astore_0 = 0x4b, opc_astore_1, opc_astore_2, opc_astore_3,
  opc_iastore = 0x4f, opc_sastore = 0x56,
  opc_pop = 0x57, opc_pop2 = 0x58, opc_dup = 0x59, opc_swap = 0x5f,
  opc_iadd = 0x60, opc_ladd = 0x61, opc_fadd = 0x62, opc_dadd = 0x63,
  opc_idiv = 0x6c, opc_ldiv = 0x6d, opc_irem = 0x70, opc_lrem = 0x71,
  opc_ineg = 0x74, opc_lneg = 0x75, opc_fneg = 0x76, opc_dneg = 0x77,
  opc_ishl = 0x78, opc_lshl = 0x79, opc_ishr = 0x7a, opc_lshr = 0x7b, opc_iushr = 0x7c,
  opc_lushr = 0x7d, opc_iand = 0x7e, opc_land = 0x7f, opc_ior = 0x80, opc_lor = 0x81,
  opc_ixor = 0x82, opc_lxor = 0x83, opc_iinc = 0x84,
  opc_i2l = 0x85, opc_i2f = 0x86, opc_i2d = 0x87, opc_l2i = 0x88, opc_l2f = 0x89, opc_l2d = 0x8a,
  opc_f2i = 0x8b, opc_f2l = 0x8c, opc_f2d = 0x8d, opc_d2i = 0x8e, opc_d2l = 0x8f, opc_d2f = 0x90,
  opc_i2b = 0x91, opc_i2c = 0x92, opc_i2s = 0x93,
  opc_lcmp = 0x94, opc_fcmpl = 0x95, opc_fcmpg = 0x96, opc_dcmpl = 0x97, opc_dcmpg = 0x98,
  opc_ifeq = 0x99, opc_ifne = 0x9a, opc_iflt = 0x9b, opc_ifge = 0x9c, opc_ifgt = 0x9d,
  opc_ifle = 0x9e, opc_if_icmpeq = 0x9f, opc_if_icmpne = 0xa0, opc_if_icmplt = 0xa1,
  opc_if_icmpge = 0xa2, opc_if_icmpgt = 0xa3, opc_if_icmple = 0xa4, opc_if_acmpeq = 0xa5,
  opc_if_acmpne = 0xa6, opc_goto = 0xa7, opc_jsr = 0xa8, opc_ret = 0xa9,
  opc_tableswitch = 0xaa, opc_lookupswitch = 0xab,
  opc_ireturn = 0xac, opc_lreturn = 0xad, opc_freturn = 0xae, opc_dreturn = 0xaf,
  opc_areturn = 0xb0, opc_return = 0xb1,
  opc_getstatic = 0xb2, opc_putstatic = 0xb3, opc_getfield = 0xb4, opc_putfield = 0xb5,
  opc_invokevirtual = 0xb6, opc_invokespecial = 0xb7, opc_invokestatic = 0xb8,
  opc_invokeinterface = 0xb9, opc_xxxunusedxxx = 0xba,
  opc_new = 0xbb, opc_newarray = 0xbc, opc_anewarray = 0xbd, opc_arraylength = 0xbe,
  opc_athrow = 0xbf, opc_checkcast = 0xc0, opc_instanceof = 0xc1, opc_monitorenter = 0xc2,
  opc_monitorexit = 0xc3, opc_wide = 0xc4, opc_multianewarray = 0xc5, opc_ifnull = 0xc6,
  opc_ifnonnull = 0xc7, opc_goto_w = 0xc8, opc_jsr_w = 0xc9, opc_breakpoint = 0xca,
  // The host's rewritten forms.
  opc_ldc_quick = 0xcb, opc_ldc_w_quick = 0xcc, opc_ldc2_w_quick = 0xcd,
  opc_getfield_quick = 0xce, opc_putfield_quick = 0xcf, opc_getfield2_quick = 0xd0,
  opc_putfield2_quick = 0xd1, opc_getstatic_quick = 0xd2, opc_putstatic_quick = 0xd3,
  opc_getstatic2_quick = 0xd4, opc_putstatic2_quick = 0xd5,
  opc_invokevirtual_quick = 0xd6, opc_invokenonvirtual_quick = 0xd7,
  opc_invokesuper_quick = 0xd8, opc_invokestatic_quick = 0xd9, opc_invokeinterface_quick = 0xda,
  opc_invokevirtualobject_quick = 0xdb, opc_invokeignored_quick = 0xdc,
  opc_new_quick = 0xdd, opc_anewarray_quick = 0xde, opc_multianewarray_quick = 0xdf,
  opc_checkcast_quick = 0xe0, opc_instanceof_quick = 0xe1, opc_invokevirtual_quick_w = 0xe2,
  opc_getfield_quick_w = 0xe3, opc_putfield_quick_w = 0xe4, opc_nonnull_quick = 0xe5,
  opc_ifeq_quick = 0xe6, opc_ifne_quick = 0xe7, opc_iflt_quick = 0xe8, opc_ifge_quick = 0xe9,
  opc_ifgt_quick = 0xea, opc_ifle_quick = 0xeb, opc_if_icmpeq_quick = 0xec,
  opc_if_icmpne_quick = 0xed, opc_if_icmplt_quick = 0xee, opc_if_icmpge_quick = 0xef,
  opc_if_icmpgt_quick = 0xf0, opc_if_icmple_quick = 0xf1, opc_ifnull_quick = 0xf2,
  opc_ifnonnull_quick = 0xf3, opc_if_acmpeq_quick = 0xf4, opc_if_acmpne_quick = 0xf5,
  opc_tableswitch_quick = 0xf6, opc_lookupswitch_quick = 0xf7,
  opc_software = 0xfe, opc_hardware = 0xff,
};

// Names by opcode.
extern const char *const opnames[256];

// Instruction length in bytes; 0 for opcodes without a fixed meaning (xxxunusedxxx, wide, 248-253),
// OPCODE_LENGTH_VARIABLE for the switches (the length follows from the operands). "hardware" has 4
// here, but every reader advances it by one byte.
constexpr int16_t OPCODE_LENGTH_VARIABLE = 99;
extern const int16_t opcode_length[256];

// Fixed stack effect in words and inlining cost; -1 marks what the instruction decides (the
// variable stack-size queries supply it), and a cost of -1 keeps a method from being tiny.
struct opc_spec {
  int16_t pops;
  int16_t pushes;
  int16_t cost;
};
extern const opc_spec jit_opc_spec[256];

// Net operand-stack effect in words by opcode, for walkers that follow only the depth: pushes
// minus pops where jit_opc_spec fixes both (jsr and jsr_w push their return address), 127 where the
// instruction decides (field and invocation instructions by their descriptors, multianewarray by its
// dimensions, wide by the instruction it widens, invokeignored_quick by its operand).
constexpr int8_t STACK_DEPTH_VARIABLE = 127;
extern const int8_t java_operand_stack_depth_change[256];

// Classes of opcodes the readers test.
inline bool bc_is_cond_branch(unsigned op) {
  return (op >= opc_ifeq && op <= opc_if_acmpne) || op == opc_ifnull || op == opc_ifnonnull ||
         (op >= opc_ifeq_quick && op <= opc_if_acmpne_quick);
}
inline bool bc_is_switch(unsigned op) {
  return op == opc_tableswitch || op == opc_lookupswitch || op == opc_tableswitch_quick ||
         op == opc_lookupswitch_quick;
}
inline bool bc_is_tableswitch(unsigned op) {
  return op == opc_tableswitch || op == opc_tableswitch_quick;
}
inline bool bc_is_return(unsigned op) { return op >= opc_ireturn && op <= opc_return; }
inline bool bc_is_invoke(unsigned op) {
  return (op >= opc_invokevirtual && op <= opc_invokeinterface) ||
         (op >= opc_invokevirtual_quick && op <= opc_invokevirtualobject_quick) ||
         op == opc_invokevirtual_quick_w;
}
inline bool bc_is_astore(unsigned op) {
  return op == opc_astore || (op >= opc_astore_0 && op <= opc_astore_3);
}

// Big-endian operand reads.
inline int16_t bc_s16(const uint8_t *p) { return int16_t((p[0] << 8) | p[1]); }
inline uint16_t bc_u16(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline int32_t bc_s32(const uint8_t *p) {
  return int32_t((uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]);
}

// Layout of a switch at `pc` in code of `code_length` bytes: the first operand word is 4-aligned
// (code starts 8-aligned). n_targets counts the case targets (the default excluded).
struct bc_switch {
  uint32_t operands;   // offset of the default word
  int32_t low, high;   // tableswitch bounds
  uint32_t n_targets;  // tableswitch: high - low + 1; lookupswitch: pair count
  uint32_t length;     // instruction length
};
// 0 with the layout filled, 1 when the operands do not fit in the code or are malformed (low above
// high, a negative pair count).
int bc_decode_switch(const uint8_t *code, uint32_t pc, uint32_t code_length, unsigned op,
                     bc_switch *out);
// Offset of case target i (0 <= i < n_targets) and of the default, relative to the switch's pc.
int32_t bc_switch_target(const uint8_t *code, const bc_switch *s, unsigned op, uint32_t i);
inline int32_t bc_switch_default(const uint8_t *code, const bc_switch *s) {
  return bc_s32(code + s->operands);
}

// Length of the instruction at pc as the walkers advance: `wide` 4 (6 before iinc), the switches
// as decoded, "software" 3, "hardware" 1, anything else opcode_length. 0 when the instruction has
// no length (an opcode without meaning) or does not fit in the code.
uint32_t bc_insn_length(const uint8_t *code, uint32_t pc, uint32_t code_length, unsigned op);
