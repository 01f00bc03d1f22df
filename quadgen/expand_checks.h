// The named routines of the check and allocation expansion (the rest is internal to dup2copy).
#pragma once

#include <cstdint>

struct minfo;
struct cattr;
struct ClassBlock;
struct expand_walk;

// 1 when an OPC_NEW of the class may be split into the allocation and explicit zero stores (not at
// the quick level; the class and its superclasses declare 1 to 8 instance fields, all primitive),
// with the number of instance fields in *count; else 0.
int new_separate_initialize_ok(cattr **op, ClassBlock *cls, uint32_t *count, minfo *mi, bool quick);
// 1 when a new array of the constant length may be split (not at the quick level, 1 to 8
// elements); the length then grows by one in place. Else 0.
int newarray_separate_initialize_ok(cattr **op, int64_t *length, minfo *mi, bool quick);
// One zero store per instance field of the class and its superclasses, in field-table order.
int create_initialization_putfield(expand_walk &w, cattr **op, int object, ClassBlock *cls);
// The base load of the new array and one zero store per element.
int create_initialization_xastore(expand_walk &w, cattr **op, int array, uint32_t n);
