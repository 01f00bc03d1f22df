// Records of the asynchronous frame inspection: the traversal record the VM provides for one walk
// of a stopped thread (pev_init, pev_infoNext, pev_term), with the fix-up record that describes a
// stopped compiled method inside it, and the record of pev_traverse. Byte layouts are fixed: the
// VM reads the results by offset.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vmrecords.h"

constexpr int PEV_MSG_SIZE = 356;    // the error message: reason text, "\n", the start's trace text
constexpr int PEV_TRACE_SIZE = 200;  // the trace text of one start

// The fix-up record: a last-compiled-frame record pushed for the stopped method at F1 (= the
// record + 0x28) and a pseudo frame at F2 (= the record + 0x40) holding the caller's return
// address and frame pointer when the method's own frame cannot be used.
struct PevFixupT {
  uint32_t flags;        // 0x00 bit 0: `jlf` is linked as the thread's head
  uint32_t pad04;
  JitLastFrame jlf;      // 0x08 {previous head, F1}
  uint64_t f1_pc;        // 0x18 F1 - 16: the pc at which the method stopped
  uint64_t f1_frame;     // 0x20 F1 - 8: the frame pointer to use for that method
  uint64_t f1;           // 0x28 F1
  uint64_t f2_pc;        // 0x30 F2 - 16: return address into the caller
  uint64_t f2_frame;     // 0x38 F2 - 8: the caller's frame pointer
  uint64_t f2;           // 0x40 F2
};
static_assert(offsetof(PevFixupT, jlf) == 0x08);
static_assert(offsetof(PevFixupT, f1_pc) == 0x18);
static_assert(offsetof(PevFixupT, f1_frame) == 0x20);
static_assert(offsetof(PevFixupT, f2_pc) == 0x30);
static_assert(offsetof(PevFixupT, f2_frame) == 0x38);
static_assert(offsetof(PevFixupT, f2) == 0x40);
static_assert(sizeof(PevFixupT) == 72);

constexpr uint32_t PEV_FIX_PUSHED = 1;

// One traversal of a stopped thread.
struct PevTraversalT {
  ExecEnv *target;               // 0x000 the thread walked
  uint32_t error_code;           // 0x008 the last unsafe reason registered (0: none)
  char message[PEV_MSG_SIZE];    // 0x00c
  MethodBlock *mb;               // 0x170 the frame just reported
  void *pc;                      // 0x178
  uint32_t compiled;             // 0x180 1: compiled or inlined code, 0: an interpreter frame
  uint32_t pad184[3];
  uint32_t verdict;              // 0x190 1 safe, 0 unsafe
  uint32_t terminated;           // 0x194 set once by pev_term
  uint32_t runtime_fixup;        // 0x198 the runtime fix-up was attempted
  uint32_t jited_fixup;          // 0x19c the compiled-code fix-up was attempted
  uint32_t glue_checked;         // 0x1a0 the glue check was made
  uint32_t lock_held;            // 0x1a4 the registry's read lock is held for this traversal
  char *trace;                   // 0x1a8 the start's trace text (only while pev_init runs)
  uint32_t frame_count;          // 0x1b0 frames reported
  uint32_t pad1b4;
  PevFixupT fix;                 // 0x1b8
  uint8_t reserved[0x2f0 - 0x200];
  FrameIteratorT it;             // 0x2f0 the walk
};
static_assert(offsetof(PevTraversalT, error_code) == 0x008);
static_assert(offsetof(PevTraversalT, message) == 0x00c);
static_assert(offsetof(PevTraversalT, mb) == 0x170);
static_assert(offsetof(PevTraversalT, pc) == 0x178);
static_assert(offsetof(PevTraversalT, compiled) == 0x180);
static_assert(offsetof(PevTraversalT, verdict) == 0x190);
static_assert(offsetof(PevTraversalT, terminated) == 0x194);
static_assert(offsetof(PevTraversalT, runtime_fixup) == 0x198);
static_assert(offsetof(PevTraversalT, jited_fixup) == 0x19c);
static_assert(offsetof(PevTraversalT, glue_checked) == 0x1a0);
static_assert(offsetof(PevTraversalT, lock_held) == 0x1a4);
static_assert(offsetof(PevTraversalT, trace) == 0x1a8);
static_assert(offsetof(PevTraversalT, frame_count) == 0x1b0);
static_assert(offsetof(PevTraversalT, fix) == 0x1b8);
static_assert(offsetof(PevTraversalT, it) == 0x2f0);
static_assert(sizeof(PevTraversalT) == 0x320);

// One frame recorded by pev_traverse.
struct PevFrameEntry {
  MethodBlock *mb;
  void *pc;
  uint32_t compiled;  // 1: compiled or inlined code
  uint32_t pad;
};
static_assert(sizeof(PevFrameEntry) == 24);

// The record of pev_traverse (provided by the caller): its `capacity` entries follow at 0x178.
struct PevTraverseT {
  ExecEnv *target;             // 0x000
  uint32_t capacity;           // 0x008 entries; 0 asks only for the count
  uint32_t count;              // 0x00c frames recorded (or counted)
  uint32_t error_code;         // 0x010
  char message[PEV_MSG_SIZE];  // 0x014
};
static_assert(offsetof(PevTraverseT, capacity) == 0x008);
static_assert(offsetof(PevTraverseT, count) == 0x00c);
static_assert(offsetof(PevTraverseT, error_code) == 0x010);
static_assert(offsetof(PevTraverseT, message) == 0x014);
static_assert(sizeof(PevTraverseT) == 0x178);

inline PevFrameEntry *pev_entries(PevTraverseT *record) {
  return reinterpret_cast<PevFrameEntry *>(reinterpret_cast<char *>(record) + sizeof(PevTraverseT));
}

// The machine context of a stopped thread as the VM hands it out: general register n at 8 + 8n,
// the instruction address at 0x108, the link register at 0x110, the count register at 0x118.
struct PevContextT {
  uint64_t vm_000;
  uint64_t gpr[32];  // 0x008
  uint64_t nip;      // 0x108
  uint64_t lr;       // 0x110
  uint64_t ctr;      // 0x118
};
static_assert(offsetof(PevContextT, gpr) == 0x008);
static_assert(offsetof(PevContextT, nip) == 0x108);
static_assert(offsetof(PevContextT, lr) == 0x110);
static_assert(offsetof(PevContextT, ctr) == 0x118);
