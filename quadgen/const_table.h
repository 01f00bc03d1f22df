// The per-compilation constant table (minfo.consttab): one canonical location for each float, long
// and double constant of the method. The pool table is seeded from the constant pools of the
// method's class and of every class whose code was inlined; the own table takes the constants the
// compiler makes itself. Users search the pool table first and add to the own table only what is
// missing there.
#pragma once

#include <cstdint>

#include "consttab.h"

struct minfo;
struct ClassBlock;

// Constant tags (class-file constant-pool tags).
enum : uint32_t { CT_FLOAT = 4, CT_LONG = 5, CT_DOUBLE = 6 };

// Clears both tables, marks the pool table as referring to the caller's storage and seeds it.
// Answers the compile context.
minfo *Initialize_const_table(minfo *mi);
// The entered words of the matching constant, or null (at once when the table is empty).
uint32_t *SearchConstTable(minfo *mi, ConstHashTable *table, uint32_t tag, const uint32_t *words);
// The words of an equal entry, else enters the constant (a copy in the own table, `words` itself
// in the pool table) and answers its words. Null when work memory fails or the own table's 16-bit
// word count would overflow.
uint32_t *AddConstTable(minfo *mi, ConstHashTable *table, uint32_t tag, uint32_t *words);
// Enters every resolved float, long and double entry of the class's constant pool.
void AddConstTableFromClass(minfo *mi, ConstHashTable *table, ClassBlock *cb);
uint32_t GetHashkey(uint32_t tag, const uint32_t *words);
// Debugging dumps: empty.
void ShowHashTable(minfo *mi, ConstHashTable *table);
void ShowHashlist(minfo *mi, ConstHashEntry *entry);
