// Stack-effect and data-type queries on raw bytecode. The fixed stack effects are in jit_opc_spec;
// these queries answer the variable ones from the constant pool, and tell the Java type of the
// value a run of instructions leaves on the operand stack.
//
// `insn` points at an instruction's bytes as read (opcode first; at least 4 bytes, see
// jit_read_bytecode), `cp` is the constant pool, `types` its tag bytes, `cb` the class that owns
// the code. Type letters are the descriptor letters, 'L' standing for every reference (arrays
// included); 0 is no value or a type that cannot be told.
#pragma once

#include <cstdint>

struct ClassBlock;
struct MIsinfoT;
struct minfo;

// Words pushed by a variable instruction of opcodes 168-227, or -1 when it cannot be told or the
// instruction has a fixed effect. With a compile context, an unresolved field counts by the
// descriptor remembered for it (minfo.unresolved_info); without one it cannot be told.
int get_push_stack_size_for_variable_stack_size(const uint8_t *insn, uint64_t *cp,
                                                const uint8_t *types, ClassBlock *cb,
                                                minfo *mi = nullptr);
// Words popped by a variable instruction of opcodes 179-228 (the receiver included), or -1
// likewise. `at` is the instruction in the code.
int get_pop_stack_size_for_variable_stack_size(const uint8_t *insn, const uint8_t *at,
                                               uint64_t *cp, const uint8_t *types, ClassBlock *cb,
                                               minfo *mi = nullptr);
// Type letter of the value the instruction pushes; `type_so_far` is the type of the value on top
// before it (what dup copies).
int get_data_type_of_bytecode(const uint8_t *insn, uint64_t *cp, const uint8_t *types,
                              ClassBlock *cb, int type_so_far, minfo *mi);
// Runs the instructions of the summarised method from start_pc up to end_pc on an empty operand
// stack: 0 when they leave nothing (*type_out unchanged) or exactly one value of known type
// (*type_out = its letter); 1 otherwise. ee is handed to the code-lock callbacks.
int get_data_type_by_bytecode_traversal(MIsinfoT *mis, uint32_t start_pc, uint32_t end_pc,
                                        int *type_out, minfo *mi, void *ee);
