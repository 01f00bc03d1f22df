// A method's persistent compile data: one head record per method (mb.pdata), made on first use
// in persistent memory (kind 5) and freed when the method's class is unloaded, and the list of
// kinded elements hanging off its summary-list word.
//
// Elements are found by kind. Each is a 12-byte header directly in front of its payload; callers
// allocate header and payload together and pass the payload. Pushes are safe against concurrent
// compilations: an element is complete before the release store that links it, readers load the
// links with acquire ordering. Removals must not run concurrently with each other, and a removed
// element may still be read by a concurrent reader, so it is freed only through delayed freeing.
#pragma once
#include <cstdint>

struct MethodBlock;

struct pdata_elem {
  pdata_elem *next;     // 0
  uint8_t kind;         // 8
  uint8_t reserved[3];  // 9
  // payload from byte 12
};
constexpr uint64_t PDATA_HEADER_BYTES = 12;

// The head record that mb.pdata points to.
struct pdata {
  void *impact_list;        // impact-analysis records, linked through their first word
  pdata_elem *summary_list; // kinded elements (escape summaries and the like)
  void *version_list;       // version records, newest first
  void *call_contexts;      // root of the method's call-context tree
  uint32_t retry_word;      // cleared after each failed attempt
  uint32_t pad;
  void *extra_block;        // a block owned by the record
};

inline pdata_elem *pdata_header_of(void *payload) {
  return reinterpret_cast<pdata_elem *>(static_cast<char *>(payload) - PDATA_HEADER_BYTES);
}
inline void *pdata_payload_of(pdata_elem *e) {
  return reinterpret_cast<char *>(e) + PDATA_HEADER_BYTES;
}

// The method's head record, made zeroed when it has none; 0 when none could be made.
pdata *pdata_head_for(MethodBlock *mb);

// The payload of the first element of that kind, or 0.
void *getPdata_impl(MethodBlock *mb, int kind);
// Writes the kind into the header in front of `payload` and pushes the element; makes the zeroed
// head record when the method has none. Answers the payload, or 0 when no head could be made.
void *addPdata_impl(MethodBlock *mb, int kind, void *payload);
// Unlinks the first element of that kind and answers its payload, or 0 when there is none.
void *removePdata_impl(MethodBlock *mb, int kind);
