// Inlined-frame maps: the emitters register the sites where the run time can stop (call return
// addresses, traps, calls of raising routines) with the inlined-frame record of the code there; a
// site follows its instruction when the list scheduler moves it; at the end of the emitting pass
// each list becomes a table in code memory that frame walks and the catch-frame code search by pc.
#include "codegen/inlined_frame_maps.h"

#include "codegen/codegen_services.h"
#include "cp2imf.h"
#include "host/code_memory.h"
#include "host/recovery.h"
#include "host/work_pool.h"
#include "minfo.h"

uint64_t cp2imf_sorted_lists;

namespace {

// The site's code position: instruction words from the start of the method's code memory.
int64_t site_offset(const EmitContextT *ctx, uint64_t address) {
  return static_cast<int64_t>(address - ctx->code_buf) >> 2;
}

// Number of right shifts by one that bring the offset, as an unsigned value, to 0.
int bit_length(int64_t offset) {
  int b = 0;
  for (uint64_t v = static_cast<uint64_t>(offset); v != 0; v >>= 1) b++;
  return b;
}

// Sorts a list by ascending offset, keeping sites of equal offset in list order.
Cp2imfNodeT *sort_by_offset(Cp2imfNodeT *list, uint64_t n) {
  if (n < 2) return list;
  uint64_t half = n / 2;
  Cp2imfNodeT *second = list;
  for (uint64_t i = 1; i < half; i++) second = second->link;
  Cp2imfNodeT *rest = second->link;
  second->link = nullptr;
  Cp2imfNodeT *a = sort_by_offset(list, half);
  Cp2imfNodeT *b = sort_by_offset(rest, n - half);
  Cp2imfNodeT *head = nullptr, **tail = &head;
  while (a && b) {
    Cp2imfNodeT **from = b->offset < a->offset ? &b : &a;
    *tail = *from;
    tail = &(*from)->link;
    *from = (*from)->link;
  }
  *tail = a ? a : b;
  return head;
}

// Stores the table address into the thread's current compilation record.
void store_table(void *CompiledCodeInfoT::*field, void *table) {
  if (CompiledCodeInfoT *rec = jit_current_chain_record()) rec->*field = table;
}

}  // namespace

// Weak, so that the encoder tests' recording fakes take their place.
__attribute__((weak)) Cp2imfNodeT *register_inlined_method_frame(EmitContextT *ctx, void *frame,
                                                                uint64_t address,
                                                                Cp2imfNodeT **head) {
  minfo *mi = ctx->minfo;
  if (ctx->pass != EMIT_PASS_EMITTING || mi == nullptr || !(mi->flags & MI_SFS)) return nullptr;
  // An exhausted pool leaves the compilation through its recovery point; without one it answers
  // null, and the pass fails rather than go on with a map that lacks the site.
  auto *site = static_cast<Cp2imfNodeT *>(jit_wmem_alloc(1, mi->wmem, sizeof(Cp2imfNodeT)));
  if (site == nullptr) {
    emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
    return nullptr;
  }
  site->offset = site_offset(ctx, address);
  site->frame = frame;
  site->link = *head;
  *head = site;
  return site;
}

__attribute__((weak)) void fix_cp2imf_after_cs(EmitContextT *ctx, Cp2imfNodeT *record,
                                               uint64_t address) {
  if (record) record->offset = site_offset(ctx, address);
}

void *_create_cp2imf_info(EmitContextT *ctx, minfo *mi, Cp2imfNodeT **head) {
  // 1. Reverse the list (oldest site first), count it, find the longest offset.
  Cp2imfNodeT *oldest = nullptr;
  uint64_t n = 0;
  int b = 1;
  bool ascending = true;
  for (Cp2imfNodeT *s = *head; s != nullptr;) {
    Cp2imfNodeT *older = s->link;
    if (oldest && oldest->offset < s->offset) ascending = false;  // newer below older
    s->link = oldest;
    oldest = s;
    n++;
    int bits = bit_length(s->offset);
    if (bits > b) b = bits;
    s = older;
  }
  // The lookup bisects the offset column: sites the scheduler moved past each other are put back
  // in code order.
  if (!ascending) {
    oldest = sort_by_offset(oldest, n);
    cp2imf_sorted_lists++;
  }
  *head = oldest;
  // 2.
  if (n == 0) return nullptr;
  // 3. Width: whole bytes of the longest offset, three widened to four.
  uint64_t w = (static_cast<uint64_t>(b) + 7) / 8;
  if (w == 3) w = 4;
  void *memory = nullptr;
  if (!jit_code_mem_alloc(&memory, mi, cp2imf_table_bytes(n, w)) || memory == nullptr) {
    emit_set_error(ctx, EMIT_ERR_NO_MEMORY);
    return nullptr;
  }
  // 4. Header, frame column, offset column.
  auto *table = static_cast<Cp2imfInfoT *>(memory);
  auto *column = reinterpret_cast<uint8_t *>(&table->frames[n]);
  table->width = w;
  table->count = n;
  table->offsets = column;
  uint64_t i = 0;
  for (Cp2imfNodeT *s = oldest; s != nullptr; s = s->link, i++) {
    table->frames[i] = s->frame;
    uint64_t v = static_cast<uint64_t>(s->offset);
    for (uint64_t k = 0; k < w; k++) column[i * w + k] = static_cast<uint8_t>(v >> (8 * (w - 1 - k)));
  }
  // 5.
  return table;
}

void *create_cp2imf_info(EmitContextT *ctx, minfo *mi) {
  void *table = _create_cp2imf_info(ctx, mi, &ctx->imf_list);
  store_table(&CompiledCodeInfoT::cp2imf, table);
  return table;
}

void *create_exc_cp2imf_info(EmitContextT *ctx, minfo *mi) {
  void *table = _create_cp2imf_info(ctx, mi, &ctx->imf_exc_list);
  store_table(&CompiledCodeInfoT::exc_cp2imf, table);
  return table;
}
