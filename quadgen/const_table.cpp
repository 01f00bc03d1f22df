// The per-compilation constant table: two hash tables of 67 buckets. Entries and value arrays come
// from the main work pool and die with the compilation.
#include "quadgen/const_table.h"

#include <cstring>

#include "bbattr.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "vmrecords.h"

namespace {

constexpr uint32_t MODE_BORROWED = 0x80000000u;  // entries point at the caller's storage

uint32_t words_of(uint32_t tag) { return (tag == CT_LONG || tag == CT_DOUBLE) ? 2 : 1; }

bool same(const ConstHashEntry *e, uint32_t key, uint32_t tag, const uint32_t *w) {
  if (e->key != key || e->tag != tag || e->value[0] != w[0]) return false;
  return words_of(tag) == 1 || e->value[1] == w[1];
}

}  // namespace

uint32_t GetHashkey(uint32_t tag, const uint32_t *words) {
  uint32_t key = tag << 10;
  if (tag == CT_FLOAT) key ^= words[0];
  else if (tag == CT_LONG || tag == CT_DOUBLE) key ^= words[0] ^ words[1];
  return key;
}

uint32_t *SearchConstTable(minfo *, ConstHashTable *table, uint32_t tag, const uint32_t *words) {
  if (table->count == 0) return nullptr;
  const uint32_t key = GetHashkey(tag, words);
  for (ConstHashEntry *e = table->bucket[key % CONST_HASH_BUCKETS]; e; e = e->next)
    if (same(e, key, tag, words)) return e->value;
  return nullptr;
}

uint32_t *AddConstTable(minfo *mi, ConstHashTable *table, uint32_t tag, uint32_t *words) {
  const uint32_t n = words_of(tag);
  if (uint32_t *found = SearchConstTable(mi, table, tag, words)) return found;
  const uint32_t key = GetHashkey(tag, words);
  uint32_t *value = words;
  if (!(table->mode & MODE_BORROWED)) {
    if (table->count + n > table->capacity) {
      // The old array stays in the pool, so words handed out earlier stay valid. The 16-bit
      // count cannot describe more than 65535 words: refuse rather than wrap.
      const uint32_t cap = table->capacity == 0 ? 16u : 2u * table->capacity;
      if (cap > 0xffff) return nullptr;
      auto *arr = static_cast<uint32_t *>(jit_wmem_alloc(0, mi->wmem, sizeof(uint32_t) * cap));
      if (!arr) return nullptr;
      if (table->count) memcpy(arr, table->values, sizeof(uint32_t) * table->count);
      table->values = arr;
      table->capacity = (uint16_t)cap;
    }
    value = table->values + table->count;
    memcpy(value, words, sizeof(uint32_t) * n);
  }
  auto *e = static_cast<ConstHashEntry *>(jit_wmem_alloc(0, mi->wmem, sizeof(ConstHashEntry)));
  if (!e) return nullptr;
  e->value = value;
  e->key = key;
  e->tag = tag;
  ConstHashEntry *&head = table->bucket[key % CONST_HASH_BUCKETS];
  e->next = head;
  head = e;
  // The pool table's count only tells an empty table from a used one: it stops at 65535 instead
  // of wrapping back to "empty".
  const uint32_t count = table->count + n;
  table->count = (uint16_t)(count > 0xffff ? 0xffff : count);
  return value;
}

void AddConstTableFromClass(minfo *mi, ConstHashTable *table, ClassBlock *cb) {
  if (!cb || !cb->constantpool) return;
  uint64_t *cp = cb->constantpool;
  const uint8_t *tags = cp_tags(cp);
  if (!tags) return;
  const uint64_t count = cb->cp_count;
  for (uint64_t i = 1; i < count; i++) {
    const uint32_t tag = tags[i] & 0x7f;
    uint32_t *slot = reinterpret_cast<uint32_t *>(&cp[i]);
    if (tag == CT_FLOAT) {
      if (tags[i] & CP_RESOLVED) AddConstTable(mi, table, tag, slot);
    } else if (tag == CT_LONG || tag == CT_DOUBLE) {
      if (i + 1 < count && (tags[i + 1] & CP_RESOLVED)) AddConstTable(mi, table, tag, slot);
      i++;
    }
  }
}

void ShowHashTable(minfo *, ConstHashTable *) {}
void ShowHashlist(minfo *, ConstHashEntry *) {}

minfo *Initialize_const_table(minfo *mi) {
  memset(&mi->consttab, 0, sizeof mi->consttab);
  ConstHashTable *pool = &mi->consttab.pool;
  pool->mode |= MODE_BORROWED;
  ClassBlock *own = mi->mb ? mi->mb->clazz : nullptr;
  AddConstTableFromClass(mi, pool, own);
  ClassBlock *previous = nullptr;
  for (uint32_t k = 0; k < mi->n_dfs && mi->dfs; k++) {
    const uint32_t id = mi->dfs[k];
    if (id >= mi->n_bb) continue;
    bbattr *b = mi->bbattr[id];
    if (!b || b->n_cattr == 0 || (b->flags & BB_DELETED)) continue;
    ClassBlock *cb = b->mb ? b->mb->clazz : own;
    if (cb == own || cb == previous) continue;
    AddConstTableFromClass(mi, pool, cb);
    previous = cb;
  }
  ShowHashTable(mi, pool);
  return mi;
}
