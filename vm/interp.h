// The bytecode interpreter.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Runs the method of `frame` (pushed by vm_push_java_frame, arguments in its locals) to its end.
// Returns the number of result slots (0, 1 or 2), with the result stored at frame->locals[0], or
// -1 with the exception pending.
int vm_interpret(ExecEnv *ee, JavaFrame *frame);

// Object creation with the checks and exceptions of the bytecodes (0 with the exception pending).
void *vm_new_array(ExecEnv *ee, int elem_type, int32_t length);             // newarray
void *vm_new_object_array(ExecEnv *ee, ClassBlock *component, int32_t length);  // anewarray
// multianewarray: counts[0] is the outermost dimension; array_class has at least dims dimensions.
void *vm_new_multi_array(ExecEnv *ee, ClassBlock *array_class, int dims, const int32_t *counts);
void *vm_new_object(ExecEnv *ee, ClassBlock *cb);  // instance (class initialised by the caller)

// Resolution with the checks of the instruction kinds (0 with the exception pending).
FieldBlock *vm_resolve_field(ExecEnv *ee, uint64_t *cp, int index, bool is_static);
// The linking rule of putfield and putstatic for a final field, checked at every such store: the
// store must come from the field's declaring class and, in a class file of version 53 or later,
// from its initializer (<init>, or <clinit> for a static field). False with IllegalAccessError
// pending (worded as the JVM words it) otherwise.
bool vm_check_final_store(ExecEnv *ee, const FieldBlock *fb, const MethodBlock *accessor);
MethodBlock *vm_resolve_method(ExecEnv *ee, uint64_t *cp, int index, int opcode);
ClassBlock *vm_resolve_class(ExecEnv *ee, uint64_t *cp, int index);

