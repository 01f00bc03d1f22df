// The allocation helpers compiled code calls through function descriptors (with the thread's
// execution environment among the arguments) for what the allocation glue cannot do: new of a class
// that may be unresolved or uninitialised, arrays of primitives and of references, and
// multi-dimensional arrays through the VM or, for one to three dimensions, through the library's
// own recursive allocator. Each returns the new object or array, or 0 with a Java exception
// pending on the thread.
#pragma once
#include <cstdint>

struct ClassBlock;
struct ExecEnv;

extern "C" {
// An instance of a resolved, initialised class (vamo_AllocObject; extra is passed on unchanged).
void *_vamo_ObjAlloc(ClassBlock *cb, ExecEnv *ee, long extra);
// new through constant-pool entry index: resolved (classes initialised), checked for an interface
// or abstract class (InstantiationError), initialised, allocated.
void *_jit_New(int index, void *ignored, uint64_t *cp, ExecEnv *ee, long extra);
// An array of the primitive element type code.
void *_jit_newarray(int type, int length, ExecEnv *ee);
// An array of the class of entry index (resolved first by the unresolved form), with the element
// class stored after the last element.
void *_jit_anewarray(int index, int length, uint64_t *cp, ExecEnv *ee);
void *_jit_anewarray_quick(int index, int length, uint64_t *cp, ExecEnv *ee);
// A multi-dimensional array through vamo_MultiArrayAlloc; size i is the 32-bit value in the first
// 4 bytes of the 8-byte slot at sizes - 8(i + 1), so size 0 is the innermost dimension.
void *_jit_multianewarray(int index, int dims, uint64_t *cp, uint64_t *sizes, ExecEnv *ee);
void *_jit_multianewarray_quick(int index, int dims, uint64_t *cp, uint64_t *sizes, ExecEnv *ee);
// One to three dimensions with the library's allocator: d1 is the innermost size, d3 the
// outermost of three; every size is tested, so unused ones must be 0.
void *_jit_1to3anewarray(int index, int dims, uint64_t *cp, int d1, int d2, int d3, ExecEnv *ee);
void *_jit_1to3anewarray_quick(int index, int dims, uint64_t *cp, int d1, int d2, int d3,
                               ExecEnv *ee);
// The library's allocator: the element classes by level from the array class, then the arrays.
// A failed class lookup answers 0 with its exception pending; a failed allocation answers 0 without
// one.
void *_jit_MultiArrayAlloc(int dims, ClassBlock *array_class, int d1, int d2, int d3, ExecEnv *ee);
// k levels still to build from table[0] (the element class of the outermost array of these
// levels; 0: primitive elements of type code t); the outermost length is d_k.
void *_jit_MultiArrayAlloc2(int k, ClassBlock **table, int t, int d1, int d2, int d3, ExecEnv *ee);
}

// Makes sure the VM has the class of arrays of `element` (the VM finds an object array's class
// from the element class stored after its elements): false with an exception pending when the
// VM cannot make it.
bool ensure_array_class(ClassBlock *element, ExecEnv *ee);
