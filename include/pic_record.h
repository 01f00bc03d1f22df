// The inline-cache record of one compiled interface call site: made (malloc) when the call is
// emitted, never freed, and listed on picAnchor. The runtime routine OPC_INVOKEINTERFACE_PIC
// (runtime/rt_lib.S) looks the receiver's method table up among the entries and fills them; the
// class-free hook (host/class_hooks.cpp) resets the keys of a freed class.
//
// Every method-block word starts as _rt_lib_table - 120: the word 136 bytes past it, where a
// method block keeps its compiled entry, is the routine table's entry 2, the routine itself, so a
// racing reader that sees an empty entry still leads back into the routine.
#pragma once
#include <cstddef>
#include <cstdint>

struct ClassBlock;

constexpr int kPicEntries = 7;
struct PicRecord {
  struct Entry {
    uint64_t key;  // receiver's method table: 0 empty, PIC_KEY_NONE (its class was freed)
    uint64_t mb;   // the method block the key's receivers call
  } entry[kPicEntries];
  ClassBlock *iface;  // 112 class block of the interface
  uint32_t fill;      // 120 bytes of entries in use (a multiple of 16), 0 at first
  uint32_t index2;    // 124 twice the interface method's index
  PicRecord *next;    // 128 the record made before this one
};
static_assert(offsetof(PicRecord, iface) == 112);
static_assert(offsetof(PicRecord, fill) == 120);
static_assert(offsetof(PicRecord, index2) == 124);
static_assert(offsetof(PicRecord, next) == 128);
static_assert(sizeof(PicRecord) == 136);

constexpr uint64_t PIC_KEY_NONE = 1;  // matches no method table

// The newest record; each links to the one made before it.
extern PicRecord *picAnchor;
