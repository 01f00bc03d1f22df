// The bytecode tables and the instruction-length helpers every raw-bytecode walker shares.
#include "frontend/bytecode_tables.h"

// Describes bytecode through tables indexed by the opcode byte and decodes the instructions whose
// size a table cannot give. A walker passes the opcode it has read to bc_insn_length, which takes
// fixed sizes from opcode_length and works out wide and switch instructions from the code bytes.
// For a switch it relies on bc_decode_switch, whose bc_switch result bc_switch_target then needs
// to find single branch offsets. The tables are constant and the helpers keep no state. Bad or
// truncated code is reported through the result, 1 from the decoder and 0 from the length helper,
// so callers must test it before moving on.
const char *const opnames[256] = {
    "nop", "aconst_null", "iconst_m1", "iconst_0",  // 0
    "iconst_1", "iconst_2", "iconst_3", "iconst_4",  // 4
    "iconst_5", "lconst_0", "lconst_1", "fconst_0",  // 8
    "fconst_1", "fconst_2", "dconst_0", "dconst_1",  // 12
    "bipush", "sipush", "ldc", "ldc_w",  // 16
    "ldc2_w", "iload", "lload", "fload",  // 20
    "dload", "aload", "iload_0", "iload_1",  // 24
    "iload_2", "iload_3", "lload_0", "lload_1",  // 28
    "lload_2", "lload_3", "fload_0", "fload_1",  // 32
    "fload_2", "fload_3", "dload_0", "dload_1",  // 36
    "dload_2", "dload_3", "aload_0", "aload_1",  // 40
    "aload_2", "aload_3", "iaload", "laload",  // 44
    "faload", "daload", "aaload", "baload",  // 48
    "caload", "saload", "istore", "lstore",  // 52
    "fstore", "dstore", "astore", "istore_0",  // 56
    "istore_1", "istore_2", "istore_3", "lstore_0",  // 60
    "lstore_1", "lstore_2", "lstore_3", "fstore_0",  // 64
    "fstore_1", "fstore_2", "fstore_3", "dstore_0",  // 68
    "dstore_1", "dstore_2", "dstore_3", "astore_0",  // 72
    "astore_1", "astore_2", "astore_3", "iastore",  // 76
    "lastore", "fastore", "dastore", "aastore",  // 80
    "bastore", "castore", "sastore", "pop",  // 84
    "pop2", "dup", "dup_x1", "dup_x2",  // 88
    "dup2", "dup2_x1", "dup2_x2", "swap",  // 92
    "iadd", "ladd", "fadd", "dadd",  // 96
    "isub", "lsub", "fsub", "dsub",  // 100
    "imul", "lmul", "fmul", "dmul",  // 104
    "idiv", "ldiv", "fdiv", "ddiv",  // 108
    "irem", "lrem", "frem", "drem",  // 112
    "ineg", "lneg", "fneg", "dneg",  // 116
    "ishl", "lshl", "ishr", "lshr",  // 120
    "iushr", "lushr", "iand", "land",  // 124
    "ior", "lor", "ixor", "lxor",  // 128
    "iinc", "i2l", "i2f", "i2d",  // 132
    "l2i", "l2f", "l2d", "f2i",  // 136
    "f2l", "f2d", "d2i", "d2l",  // 140
    "d2f", "i2b", "i2c", "i2s",  // 144
    "lcmp", "fcmpl", "fcmpg", "dcmpl",  // 148
    "dcmpg", "ifeq", "ifne", "iflt",  // 152
    "ifge", "ifgt", "ifle", "if_icmpeq",  // 156
    "if_icmpne", "if_icmplt", "if_icmpge", "if_icmpgt",  // 160
    "if_icmple", "if_acmpeq", "if_acmpne", "goto",  // 164
    "jsr", "ret", "tableswitch", "lookupswitch",  // 168
    "ireturn", "lreturn", "freturn", "dreturn",  // 172
    "areturn", "return", "getstatic", "putstatic",  // 176
    "getfield", "putfield", "invokevirtual", "invokespecial",  // 180
    "invokestatic", "invokeinterface", "xxxunusedxxx", "new",  // 184
    "newarray", "anewarray", "arraylength", "athrow",  // 188
    "checkcast", "instanceof", "monitorenter", "monitorexit",  // 192
    "wide", "multianewarray", "ifnull", "ifnonnull",  // 196
    "goto_w", "jsr_w", "breakpoint", "ldc_quick",  // 200
    "ldc_w_quick", "ldc2_w_quick", "getfield_quick", "putfield_quick",  // 204
    "getfield2_quick", "putfield2_quick", "getstatic_quick", "putstatic_quick",  // 208
    "getstatic2_quick", "putstatic2_quick", "invokevirtual_quick", "invokenonvirtual_quick",  // 212
    "invokesuper_quick", "invokestatic_quick", "invokeinterface_quick", "invokevirtualobject_quick",  // 216
    "invokeignored_quick", "new_quick", "anewarray_quick", "multianewarray_quick",  // 220
    "checkcast_quick", "instanceof_quick", "invokevirtual_quick_w", "getfield_quick_w",  // 224
    "putfield_quick_w", "nonnull_quick", "ifeq_quick", "ifne_quick",  // 228
    "iflt_quick", "ifge_quick", "ifgt_quick", "ifle_quick",  // 232
    "if_icmpeq_quick", "if_icmpne_quick", "if_icmplt_quick", "if_icmpge_quick",  // 236
    "if_icmpgt_quick", "if_icmple_quick", "ifnull_quick", "ifnonnull_quick",  // 240
    "if_acmpeq_quick", "if_acmpne_quick", "tableswitch_quick", "lookupswitch_quick",  // 244
    "unused_248", "unused_249", "unused_250", "unused_251",  // 248
    "unused_252", "unused_253", "software", "hardware",  // 252
};

// Lengths in bytes, opcode included. Two values are not real lengths: 0 marks opcodes with no
// fixed or defined form (0xba, wide at 0xc4, 0xf8 to 0xfd), and 99 marks the switches and their
// quick forms, whose size varies with padding and entry count. Code that steps by this table alone
// would stand still on a 0 and land at a wrong place on a 99, so walkers should go through
// bc_insn_length.
const int16_t opcode_length[256] = {
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x00
    2, 3, 2, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1,  // 0x10
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x20
    1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1,  // 0x30
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x40
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x50
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x60
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x70
    1, 1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 0x80
    1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 3, 3, 3, 3, 3,  // 0x90
    3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 99, 99, 1, 1, 1, 1,  // 0xa0
    1, 1, 3, 3, 3, 3, 3, 3, 3, 5, 0, 3, 2, 3, 1, 1,  // 0xb0
    3, 3, 1, 1, 0, 4, 3, 3, 5, 5, 1, 2, 3, 3, 3, 3,  // 0xc0
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 5, 3, 3, 3, 3, 4,  // 0xd0
    3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  // 0xe0
    3, 3, 3, 3, 3, 3, 99, 99, 0, 0, 0, 0, 0, 0, 3, 4,  // 0xf0
};

// {pops, pushes, cost}
const opc_spec jit_opc_spec[256] = {
    {0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},  // 0x00 nop
    {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},  // 0x04 iconst_1
    {0, 1, 0}, {0, 2, 0}, {0, 2, 0}, {0, 1, 0},  // 0x08 iconst_5
    {0, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0},  // 0x0c fconst_1
    {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},  // 0x10 bipush
    {0, 2, 0}, {0, 1, 0}, {0, 2, 0}, {0, 1, 0},  // 0x14 ldc2_w
    {0, 2, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},  // 0x18 dload
    {0, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0},  // 0x1c iload_2
    {0, 2, 0}, {0, 2, 0}, {0, 1, 0}, {0, 1, 0},  // 0x20 lload_2
    {0, 1, 0}, {0, 1, 0}, {0, 2, 0}, {0, 2, 0},  // 0x24 fload_2
    {0, 2, 0}, {0, 2, 0}, {0, 1, 0}, {0, 1, 0},  // 0x28 dload_2
    {0, 1, 0}, {0, 1, 0}, {2, 1, 1}, {2, 2, 1},  // 0x2c aload_2
    {2, 1, 1}, {2, 2, 1}, {2, 1, 1}, {2, 1, 1},  // 0x30 faload
    {2, 1, 1}, {2, 1, 1}, {1, 0, 0}, {2, 0, 0},  // 0x34 caload
    {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 0},  // 0x38 fstore
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0},  // 0x3c istore_1
    {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0},  // 0x40 lstore_1
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0},  // 0x44 fstore_1
    {2, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0, 0},  // 0x48 dstore_1
    {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {3, 0, 1},  // 0x4c astore_1
    {4, 0, 1}, {3, 0, 1}, {4, 0, 1}, {3, 0, -1},  // 0x50 lastore
    {3, 0, 1}, {3, 0, 1}, {3, 0, 1}, {1, 0, 0},  // 0x54 bastore
    {2, 0, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0},  // 0x58 pop2
    {2, 4, 0}, {3, 5, 0}, {4, 6, 0}, {2, 2, 0},  // 0x5c dup2
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x60 iadd
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x64 isub
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x68 imul
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x6c idiv
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x70 irem
    {1, 1, 1}, {2, 2, 1}, {1, 1, 1}, {2, 2, 1},  // 0x74 ineg
    {2, 1, 1}, {3, 2, 1}, {2, 1, 1}, {3, 2, 1},  // 0x78 ishl
    {2, 1, 1}, {3, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x7c iushr
    {2, 1, 1}, {4, 2, 1}, {2, 1, 1}, {4, 2, 1},  // 0x80 ior
    {0, 0, 1}, {1, 2, 1}, {1, 1, -1}, {1, 2, -1},  // 0x84 iinc
    {2, 1, 1}, {2, 1, 1}, {2, 2, 1}, {1, 1, 1},  // 0x88 l2i
    {1, 2, 1}, {1, 2, 1}, {2, 1, 1}, {2, 2, 1},  // 0x8c f2l
    {2, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1},  // 0x90 d2f
    {4, 1, 1}, {2, 1, 1}, {2, 1, 1}, {4, 1, 1},  // 0x94 lcmp
    {4, 1, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},  // 0x98 dcmpg
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {2, 0, 1},  // 0x9c ifge
    {2, 0, 1}, {2, 0, 1}, {2, 0, 1}, {2, 0, 1},  // 0xa0 if_icmpne
    {2, 0, 1}, {2, 0, 1}, {2, 0, 1}, {0, 0, 1},  // 0xa4 if_icmple
    {0, -1, -1}, {0, 0, -1}, {1, 0, -1}, {1, 0, -1},  // 0xa8 jsr
    {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {2, 0, 0},  // 0xac ireturn
    {1, 0, 0}, {0, 0, 0}, {0, -1, 1}, {-1, 0, 1},  // 0xb0 areturn
    {1, -1, 1}, {-1, 0, 1}, {-1, -1, 2}, {-1, -1, 2},  // 0xb4 getfield
    {-1, -1, 2}, {-1, -1, 2}, {-1, -1, -1}, {0, 1, -1},  // 0xb8 invokestatic
    {1, 1, -1}, {1, 1, -1}, {1, 1, -1}, {1, 0, 1},  // 0xbc newarray
    {1, 1, -1}, {1, 1, -1}, {1, 0, -1}, {1, 0, -1},  // 0xc0 checkcast
    {-1, -1, 0}, {-1, 1, -1}, {1, 0, 1}, {1, 0, 1},  // 0xc4 wide
    {0, 0, 0}, {0, -1, -1}, {0, 0, 0}, {0, 1, 0},  // 0xc8 goto_w
    {0, 1, 0}, {0, 2, 0}, {1, 1, 1}, {2, 0, 1},  // 0xcc ldc_w_quick
    {1, 2, 1}, {3, 0, 1}, {0, 1, 1}, {1, 0, 1},  // 0xd0 getfield2_quick
    {0, 2, 1}, {2, 0, 1}, {-1, -1, 2}, {-1, -1, 2},  // 0xd4 getstatic2_quick
    {-1, -1, 2}, {-1, -1, 2}, {-1, -1, 2}, {-1, -1, 2},  // 0xd8 invokesuper_quick
    {-1, 0, 1}, {0, 1, -1}, {1, 1, -1}, {-1, 1, -1},  // 0xdc invokeignored_quick
    {1, 1, -1}, {1, 1, -1}, {-1, -1, 2}, {1, -1, 1},  // 0xe0 checkcast_quick
    {-1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},  // 0xe4 putfield_quick_w
    {1, 0, 1}, {1, 0, 1}, {1, 0, 1}, {1, 0, 1},  // 0xe8 iflt_quick
    {2, 0, 1}, {2, 0, 1}, {2, 0, 1}, {2, 0, 1},  // 0xec if_icmpeq_quick
    {2, 0, 1}, {2, 0, 1}, {1, 0, 1}, {1, 0, 1},  // 0xf0 if_icmpgt_quick
    {2, 0, 1}, {2, 0, 1}, {1, 0, -1}, {1, 0, -1},  // 0xf4 if_acmpeq_quick
    {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1},  // 0xf8 unused_248
    {-1, -1, -1}, {-1, -1, -1}, {-1, -1, 0}, {0, 1, 0},  // 0xfc unused_252
};

// Net change in stack slots, pushes minus pops, with long and double counted as two slots: ladd
// pops 4 and pushes 2, giving -2, and lcmp pops 4 and pushes 1, giving -3. The value 127 means
// that the opcode alone does not settle the change, as for field accesses and calls, which depend
// on the type or signature; it must be tested for and not added. For jsr the 1 is the return
// address, which is on the stack at the subroutine's entry.
const int8_t java_operand_stack_depth_change[256] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 2, 2,  // 0x00
    1, 1, 1, 1, 2, 1, 2, 1, 2, 1, 1, 1, 1, 1, 2, 2,  // 0x10
    2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, -1, 0,  // 0x20
    -1, 0, -1, -1, -1, -1, -1, -2, -1, -2, -1, -1, -1, -1, -1, -2,  // 0x30
    -2, -2, -2, -1, -1, -1, -1, -2, -2, -2, -2, -1, -1, -1, -1, -3,  // 0x40
    -4, -3, -4, -3, -3, -3, -3, -1, -2, 1, 1, 1, 2, 2, 2, 0,  // 0x50
    -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2, -1, -2,  // 0x60
    -1, -2, -1, -2, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1, -1, -2,  // 0x70
    -1, -2, -1, -2, 0, 1, 0, 1, -1, -1, 0, 0, 1, 1, -1, 0,  // 0x80
    -1, 0, 0, 0, -3, -1, -1, -3, -3, -1, -1, -1, -1, -1, -1, -2,  // 0x90
    -2, -2, -2, -2, -2, -2, -2, 0, 1, 0, -1, -1, -1, -2, -1, -2,  // 0xa0
    -1, 0, 127, 127, 127, 127, 127, 127, 127, 127, 127, 1, 0, 0, 0, -1,  // 0xb0
    0, 0, -1, -1, 127, 127, -1, -1, 0, 1, 0, 1, 1, 2, 0, -2,  // 0xc0
    1, -3, 1, -1, 2, -2, 127, 127, 127, 127, 127, 127, 127, 1, 0, 127,  // 0xd0
    0, 0, 127, 127, 127, -1, -1, -1, -1, -1, -1, -1, -2, -2, -2, -2,  // 0xe0
    -2, -2, -1, -1, -2, -2, -1, -1, 127, 127, 127, 127, 127, 127, 127, 1,  // 0xf0
};

// Checks a switch instruction against the code length and fills out with its layout. Returns 0 on
// success and 1 when it is malformed or runs past the code. Some fields of out may already be
// written when 1 is returned, so out is usable only after a 0.
int bc_decode_switch(const uint8_t *code, uint32_t pc, uint32_t code_length, unsigned op,
                     bc_switch *out) {
  // Switch operands start at the next multiple of 4 after the opcode, counted from the start of
  // the method's code and not from its memory address. A switch at pc 5 or 7 has them at 8, and
  // one at pc 8 has them at 12. The 64-bit sum cannot wrap for a large pc.
  uint64_t operands = (uint64_t(pc) + 4) & ~uint64_t(3);
  bool table = bc_is_tableswitch(op);
  // Offset of the first entry: a tableswitch has default, low and high before it (12 bytes), a
  // lookupswitch has default and the pair count (8 bytes).
  uint64_t head = operands + (table ? 12 : 8);
  // This must come before the reads below, which would otherwise go past the end of truncated
  // code.
  if (head > code_length) return 1;
  out->operands = uint32_t(operands);
  uint64_t entries, entry_size;
  if (table) {
    out->low = bc_s32(code + operands + 4);
    out->high = bc_s32(code + operands + 8);
    if (out->low > out->high) return 1;
    // Both bounds are inclusive, so low 1 and high 3 give 3 entries. The subtraction is done in 64
    // bits because the full int range gives 2^32 entries, which overflows 32 bits.
    entries = uint64_t(int64_t(out->high) - int64_t(out->low) + 1);
    entry_size = 4;
  } else {
    int32_t pairs = bc_s32(code + operands + 4);
    // The count is read as signed, so a negative one is refused before it could turn into a huge
    // unsigned number. Zero pairs is accepted and leaves a switch with only its default.
    if (pairs < 0) return 1;
    // A lookupswitch has no range; the zeros just keep the fields defined and say nothing about
    // its keys.
    out->low = out->high = 0;
    entries = uint64_t(pairs);
    entry_size = 8;
  }
  // At most 2^32 entries of 4 bytes or 2^31 - 1 of 8, so the 64-bit product cannot overflow and
  // the comparison with code_length can be relied on.
  uint64_t end = head + entries * entry_size;
  if (end > code_length) return 1;
  // The narrowing loses nothing, since the entries have just been shown to fit inside code_length.
  // The default target is not counted.
  out->n_targets = uint32_t(entries);
  // The length runs from the opcode and so includes the padding. A tableswitch at pc 5 with low 1
  // and high 3 has operands at 8, entries from 20 and its end at 32, which gives 27.
  out->length = uint32_t(end - pc);
  return 0;
}

// Returns the branch offset stored in entry i, which is relative to the pc of the switch, so the
// caller adds that pc. Nothing is checked here: s must come from a successful bc_decode_switch
// with the same code and op, and i must be below n_targets. The default offset is not reachable
// through i; it lies at s->operands itself.
int32_t bc_switch_target(const uint8_t *code, const bc_switch *s, unsigned op, uint32_t i) {
  if (bc_is_tableswitch(op)) return bc_s32(code + s->operands + 12 + 4 * uint64_t(i));
  // Each pair is a 4-byte key followed by its offset, and the last 4 skips the key. With operands
  // at 8, the offset of pair 1 is read at 8 + 8 + 8 + 4 = 28.
  return bc_s32(code + s->operands + 8 + 8 * uint64_t(i) + 4);
}

// Returns the full length of the instruction at pc, or 0 when it has no valid length or does not
// fit in the code. A walker must stop on 0, because adding it to pc would loop forever. The opcode
// comes from the caller and is not read again from code[pc], so the answer matches the opcode the
// caller acts on; op must be below 256 to index the table.
uint32_t bc_insn_length(const uint8_t *code, uint32_t pc, uint32_t code_length, unsigned op) {
  uint32_t length;
  if (op == opc_wide) {
    // The byte after wide decides the length, so it has to lie inside the code before it is read.
    if (uint64_t(pc) + 2 > code_length) return 0;
    // A widened iinc carries a 2-byte local index and a 2-byte constant, 6 bytes with the two
    // opcodes; the other widened forms carry just the index, 4 bytes. The second opcode is not
    // checked for being one that wide may precede.
    length = code[pc + 1] == opc_iinc ? 6 : 4;
  } else if (bc_is_switch(op)) {
    bc_switch s;
    if (bc_decode_switch(code, pc, code_length, op, &s)) return 0;
    length = s.length;
  } else if (op == opc_software) {
    // This opcode stands in for an instruction that the host is rewriting, one of getfield to
    // invokestatic, and those are all 3 bytes long. A walker can therefore step over it without
    // knowing which one it was.
    length = 3;
  } else if (op == opc_hardware) {
    // Takes precedence over the table, whose entry for this opcode is 4.
    length = 1;
  } else {
    length = uint32_t(opcode_length[op]);
  }
  // Applies to every branch above and also turns the table's 0 for undefined opcodes into the
  // failure result. An instruction may end exactly at the end of the code: 3 bytes at pc 10 pass
  // with a code_length of 13 and fail with 12.
  if (length == 0 || uint64_t(pc) + length > code_length) return 0;
  return length;
}
