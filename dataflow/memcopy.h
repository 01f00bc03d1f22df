// System.arraycopy as a memory copy: the chain-driven clean-up recognises calls of
// System.arraycopy whose two arrays have the same, statically known element type and rewrites
// each into one OPC_MEMCOPY quadruple, which the code generator copies in line; later runs record
// on existing memory copies whether the two arrays may overlap and which positions are known to be
// non-negative. Everything here reads the use-def and def-use chains and needs them valid.
//
// The memory copy as the rewrite leaves it (codegen/arraycopy_info.h reads it):
//   opcode OPC_MEMCOPY; sub-kind nibble the element kind (4 boolean, 5 char, 6 float, 7 double,
//   8 byte, 9 short, 10 int, 11 long, 2 reference); sub-operation 1 when the copy needs no care
//   for overlap (the arrays differ, or the ranges cannot meet), else 0; TestedMarks 0x200000,
//   0x400000 and 0x800000 set for a source position, destination position and length that are
//   small immediates; source count 3, operand nodes source array, source position, destination
//   array, destination position, length (24-byte nodes from minfo.wmem, copies of the argument
//   copies' sources); every other field as the call had it. The argument copies are deleted; the
//   two of the arrays become null checks of their arrays, so a null array still raises. The chains
//   are stale afterwards (MI_UD_STALE).
#pragma once

#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;
struct MethodBlock;

// The callee of an invocation: the constant word when the sub-operation is 0; for sub-kind 5
// (a super call) that entry of the method table of the superclass of the class owning the
// quadruple's method; otherwise that entry of the owning class's constant pool. Null when the
// entry lies outside its table.
MethodBlock *memcopy_callee(minfo *mi, const cattr *call);

// 1 when the call is one TransformMEMCOPY is to look at: an OPC_VINVOKE of five argument words,
// resolved, calling java/lang/System.arraycopy(Ljava/lang/Object;ILjava/lang/Object;II)V, while
// the option NINLINE_ARRAYCOPY is not given.
int is_System_arraycopy_call(minfo *mi, const cattr *call);

// Rewrites the call at `slot` (an entry of bb's quadruple table) into a memory copy when its five
// argument copies lie directly in front of it, the positions and length are registers or small
// immediates, and both arrays' signatures are known arrays ('[') of one element type (a reference
// copy: equal signatures into a fresh destination). Otherwise nothing changes at all.
void TransformMEMCOPY(minfo *mi, bbattr *bb, cattr **slot);

// On a memory copy at `slot`: the sub-operation becomes 1 when the two arrays cannot be the same
// or the constant ranges cannot meet (nothing in a try range, nothing when it is already 1)...
void AnalyzeMEMCOPY_ArgsDifferent(minfo *mi, bbattr *bb, cattr **slot);
// ...and the TestedMarks of the positions and length that are small immediates are set.
void AnalyzeMEMCOPY_ArgsPositive(minfo *mi, bbattr *bb, cattr **slot);

// The type descriptor of the array value that the quadruple at def_slot defines (a NUL-terminated
// string, from minfo.wmem_pass when made here), or null when nothing gives it: a call's return
// type, a field's signature, a new array's type, a parameter's descriptor. *fresh is 1 when the
// quadruple allocates the array; then *first_use is CheckFirstUse of the use at use_slot.
const char *GetSignatureFromCattr(minfo *mi, bbattr *def_bb, cattr **def_slot, bbattr *use_bb,
                                  cattr **use_slot, int *fresh, int *first_use);

// 1 when, among the uses of the value defined at def_slot, the one at use_slot is the first that
// counts: null checks (with skip_null_checks), moves whose value is not read before the use, and
// one field store that nothing can read back before the use are not counted.
int CheckFirstUse(minfo *mi, bbattr *def_bb, cattr **def_slot, bbattr *use_bb, cattr **use_slot,
                  int skip_null_checks);

// The argument signature table of the method: one pointer per argument slot (the receiver
// included) plus one, into the method's signature text; the receiver's entry and both entries of a
// long or double are null; the last entry points at the closing parenthesis. From
// minfo.wmem_pass; stored through `table` and returned (null when the pool gives nothing).
const char **init_arg_sigs(minfo *mi, const char ***table);

// Helpers the rewrite and the analyses share.
// The descriptor of argument slot `slot` of the method, copied into a new NUL-terminated string
// (minfo.wmem_pass); null for the receiver, a long or double slot, or a slot past the arguments.
const char *memcopy_param_signature(minfo *mi, uint32_t slot);
// The block and quadruple-table entry of a position, or false when it names none (block 0, a
// block or index outside the tables).
bool memcopy_quad_at(minfo *mi, uint32_t position, bbattr **bb, cattr ***slot);
