// The method's data table: a slot per constant of the quadruples that load from it, identical
// constants sharing one slot, 8-byte constants at even word indices (a word left over by the
// alignment becomes a hole that the next single word fills), placed in front of the method's code.
#include "codegen/data_table.h"

#include <cstring>

#include "bbattr.h"
#include "codegen/codegen_services.h"
#include "host/work_pool.h"
#include "minfo.h"
#include "ppc/emit_protocol.h"

namespace {

constexpr uint32_t FIRST_ROOM = 16;  // words allocated beyond the first constant

DataTableT *table_of(const EmitContextT *ctx) {
  return ctx->minfo ? static_cast<DataTableT *>(ctx->minfo->emit_data) : nullptr;
}

uint32_t *alloc_words(minfo *mi, uint32_t n) {
  return static_cast<uint32_t *>(jit_wmem_alloc(1, mi->wmem, 4 * uint64_t(n)));
}

// A table with room for `need` more words (the capacity is what is allocated, every word of it
// usable); false when it would outgrow its 16-bit counts.
bool make_room(EmitContextT *ctx, DataTableT *&t, uint32_t need) {
  minfo *mi = ctx->minfo;
  if (t == nullptr) {
    t = static_cast<DataTableT *>(jit_wmem_alloc(1, mi->wmem, sizeof(DataTableT)));
    *t = DataTableT{0, 0, DATA_TABLE_NO_HOLE, 0, 0, nullptr};
    uint32_t cap = need + FIRST_ROOM;
    t->words = alloc_words(mi, cap);
    t->capacity = static_cast<uint16_t>(cap);
    mi->emit_data = t;
    return true;
  }
  if (uint32_t(t->used) + need <= t->capacity) return true;
  uint32_t x = t->used + need + FIRST_ROOM;
  x += x / 8;
  if (x > 0xffff) return false;
  uint32_t *words = alloc_words(mi, x);
  std::memcpy(words, t->words, 4 * size_t(t->used));
  t->words = words;
  t->capacity = static_cast<uint16_t>(x);
  return true;
}

// The first slot among the first 64 words already holding the n words. A run over the hole never
// matches: the hole is filled later, and the slot would change under its first user.
int find_slot(const DataTableT *t, const uint32_t *words, int n, int step) {
  for (int p = 0; p <= DATA_TABLE_REUSE_LIMIT && p + n <= t->used; p += step) {
    if (t->hole != DATA_TABLE_NO_HOLE && t->hole >= p && t->hole < p + n) continue;
    if (std::memcmp(&t->words[p], words, 4 * size_t(n)) == 0) return p;
  }
  return -1;
}

}  // namespace

void mapDatatableSlot(EmitContextT *ctx, int n, const void *pattern, int aligned) {
  cattr *q = emit_current_quad(ctx);
  if (ctx->minfo == nullptr || q == nullptr || n < 1) return emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
  DataTableT *t = table_of(ctx);
  // An aligned slot may first use up one word as the hole.
  if (!make_room(ctx, t, uint32_t(n) + (aligned ? 1 : 0)))
    return emit_set_error(ctx, EMIT_ERR_DATA_TABLE_FULL);
  const uint32_t *words = static_cast<const uint32_t *>(pattern);
  int slot = find_slot(t, words, n, aligned ? 2 : 1);
  if (slot < 0) {
    if (!aligned) {
      if (n == 1 && t->hole != DATA_TABLE_NO_HOLE) {
        slot = t->hole;
        t->hole = DATA_TABLE_NO_HOLE;
      } else {
        slot = t->used;
        t->used = static_cast<uint16_t>(t->used + n);
      }
    } else {
      if (t->used & 1) {
        t->hole = t->used;
        t->words[t->used] = DATA_TABLE_FILLER;
        t->used = static_cast<uint16_t>(t->used + 1);
      }
      t->aligned = 1;
      slot = t->used;
      t->used = static_cast<uint16_t>(t->used + n);
    }
    std::memcpy(&t->words[slot], words, 4 * size_t(n));
  }
  q->data_slot = static_cast<uint16_t>(slot);
}

uint64_t getDatatableSlot(EmitContextT *ctx) {
  const DataTableT *t = table_of(ctx);
  const cattr *q = emit_current_quad(ctx);
  if (t == nullptr || t->address == 0 || q == nullptr) {
    emit_set_error(ctx, EMIT_ERR_BAD_OPERAND);
    return 0;
  }
  return t->address + 4 * uint64_t(q->data_slot);
}

uint32_t getDatatableLength(EmitContextT *ctx) {
  const DataTableT *t = table_of(ctx);
  return t ? 4 * (uint32_t(t->used) + t->aligned) : 0;
}

void emit_datatable(EmitContextT *ctx) {
  DataTableT *t = table_of(ctx);
  if (t == nullptr) return;
  if (t->aligned && (ctx->code_ptr & 7) != 0) emit_word(ctx, DATA_TABLE_FILLER, 1);
  t->address = ctx->code_ptr;
  for (uint32_t i = 0; i < t->used; i++) emit_word(ctx, t->words[i], 1);
}
