// The constant table of one compilation: two hash tables of identical layout held inside the
// compile context (minfo.consttab). The first, the pool table, points straight at constant-pool
// slots; the second, the own table, copies the constants the compiler itself makes into a growable
// word array from the main work pool.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int CONST_HASH_BUCKETS = 67;

struct ConstHashEntry {
  uint32_t *value;       // the constant's words (1 for a float, 2 for a long or double, MSW first)
  uint32_t key;          // hash key
  uint32_t tag;          // 4 float, 5 long, 6 double
  ConstHashEntry *next;  // next entry of the same bucket
};

struct ConstHashTable {
  ConstHashEntry *bucket[CONST_HASH_BUCKETS];
  uint32_t *values;  // value array (own table only)
  uint16_t count;    // value words entered
  uint16_t capacity; // words the value array holds (own table only)
  uint32_t mode;     // bit 31: entries refer to the caller's storage (pool table)
};
static_assert(offsetof(ConstHashTable, values) == 536);
static_assert(offsetof(ConstHashTable, count) == 544);
static_assert(offsetof(ConstHashTable, mode) == 548);
static_assert(sizeof(ConstHashTable) == 552);

// minfo.consttab: the pool table, then the own table.
struct ConstTable {
  ConstHashTable pool;
  ConstHashTable own;
};
static_assert(sizeof(ConstTable) == 1104);
