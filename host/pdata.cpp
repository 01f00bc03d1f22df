// The element list of a method's persistent compile data.
#include "host/pdata.h"

#include <cstring>

#include "host/memory.h"
#include "vmrecords.h"

namespace {

pdata *load_head(MethodBlock *mb) {
  return static_cast<pdata *>(__atomic_load_n(&mb->pdata, __ATOMIC_ACQUIRE));
}

pdata_elem *load_link(pdata_elem *const *link) { return __atomic_load_n(link, __ATOMIC_ACQUIRE); }

// The method's head record, made zeroed when there is none. Two threads that make one at the same
// time agree on the first one published; the other is given back.
pdata *head_for_push(MethodBlock *mb) {
  if (pdata *h = load_head(mb)) return h;
  auto *made = static_cast<pdata *>(jit_mem_alloc(sizeof(pdata), JIT_MEM_PERSISTENT));
  if (!made) return nullptr;
  memset(made, 0, sizeof *made);
  void *expected = nullptr;
  if (__atomic_compare_exchange_n(&mb->pdata, &expected, made, false, __ATOMIC_RELEASE,
                                  __ATOMIC_ACQUIRE))
    return made;
  jit_mem_free(made);
  return static_cast<pdata *>(expected);
}

}  // namespace

pdata *pdata_head_for(MethodBlock *mb) { return head_for_push(mb); }

void *getPdata_impl(MethodBlock *mb, int kind) {
  pdata *h = load_head(mb);
  if (!h) return nullptr;
  for (pdata_elem *e = load_link(&h->summary_list); e; e = load_link(&e->next))
    if (e->kind == static_cast<uint8_t>(kind)) return pdata_payload_of(e);
  return nullptr;
}

void *addPdata_impl(MethodBlock *mb, int kind, void *payload) {
  pdata *h = head_for_push(mb);
  if (!h) return nullptr;
  pdata_elem *e = pdata_header_of(payload);
  e->kind = static_cast<uint8_t>(kind);
  pdata_elem *old = load_link(&h->summary_list);
  do {
    e->next = old;
  } while (!__atomic_compare_exchange_n(&h->summary_list, &old, e, true, __ATOMIC_RELEASE,
                                        __ATOMIC_ACQUIRE));
  return payload;
}

void *removePdata_impl(MethodBlock *mb, int kind) {
  pdata *h = load_head(mb);
  if (!h) return nullptr;
  for (;;) {
    pdata_elem *first = load_link(&h->summary_list);
    if (!first) return nullptr;
    if (first->kind == static_cast<uint8_t>(kind)) {
      // The head may have gained a newer element meanwhile: then look again.
      pdata_elem *expected = first;
      if (__atomic_compare_exchange_n(&h->summary_list, &expected, first->next, false,
                                      __ATOMIC_RELEASE, __ATOMIC_ACQUIRE))
        return pdata_payload_of(first);
      continue;
    }
    // Past the head only removals change links, and they do not run concurrently.
    for (pdata_elem *p = first; pdata_elem *e = p->next; p = e) {
      if (e->kind == static_cast<uint8_t>(kind)) {
        __atomic_store_n(&p->next, e->next, __ATOMIC_RELEASE);
        return pdata_payload_of(e);
      }
    }
    return nullptr;
  }
}
