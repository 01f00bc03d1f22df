// Linear-scan register allocation: the records of one call of linearScan and the steps that share
// them (the scan, the class passes, spilling and rescanning, the frame layout and the register
// numbering of the operands).
//
// Points. The quadruples of the scan order (the depth-first blocks without the two pads, then the
// blocks of each subroutine) are numbered 8, 16, 24, ..., removed quadruples included. At point p a
// quadruple reads its sources and writes its destination; p-1 is just before it (scratch registers
// of its operand sequences), p+1 and p+2 just after it (calls at the end of a sequence, values that
// must outlive it); p-2 is the entry of a block whose first quadruple has point p.
//
// A lifetime is a list of half-open spans [start, end); two spans conflict when each starts before
// the other ends. Span lists are circular and held by their last span; they stay in start order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "bbattr.h"
#include "host/startup.h"
#include "quadgen/quad_form.h"

struct minfo;
struct EmitContextT;
struct w_pool_ctrl;
struct XferPointInfo;

// ---------------------------------------------------------------------------------------------
// Records.

enum : int32_t {
  SPAN_FIXED = -1,          // a fixed reservation of a machine register
  SPAN_USE = -2,            // a spilled-use span: a spilled variable's reload or store register
  SPAN_USE_CONSUMED = -3,   // a spilled-use span whose reload the numbering found unnecessary
};

struct Span {
  int32_t start;
  int32_t end;    // 0: open (defined, its end not reached yet)
  int32_t owner;  // the variable, SPAN_*, or the kind (1, 2) of a call point
  Span *next;
};

constexpr int SPAN_CHUNK = 100;

struct SpanPool {
  Span *chunk;         // the chunk spans are taken from
  uint32_t used;       // spans used in it
  w_pool_ctrl *pool;   // the allocator's own work pool, for further chunks
};

// ScanVar.flags.
enum : uint8_t {
  SV_CLEAN = 0x01,       // numbering: the memory copy is current (the last event was a reload)
  SV_NOT_CONST = 0x02,   // some definition is not the constant of SV_CONST
  SV_CONST = 0x04,       // defined by OPC_ICONST / OPC_ISTORE of one 16-bit immediate (constValue)
  SV_XFER_SLOT = 0x08,   // has a slot of its own for the interpreter transfer
  SV_XFER_LIVE = 0x20,   // live at the interpreter transfer entry
  SV_64BIT = 0x40,       // long, reference or double: an 8-byte stack slot
  SV_SPILLED = 0x80,
};

struct ScanVar {
  Span *spans;        // lifetime
  Span *useSpans;     // spilled-use spans
  int32_t next;       // order of first appearance (-1 ends); the slot owner when spilled
  int32_t link;       // eviction queue or spill list (-1 ends)
  uint32_t prefMask;  // preferred registers of the variable's class
  uint8_t reg;        // 0xff none
  uint8_t callKind;   // strongest call kind the lifetime crosses: 0, 1, 2
  uint8_t flags;      // SV_*
  union {
    uint8_t fpMark;   // scan: known to be a float or double value
    uint8_t curReg;   // numbering of a spilled variable: the register that holds its value now
  };
  int16_t constValue;
  uint16_t stamp;     // search stamp of the eviction search
  union {
    int32_t weight;     // allocation: summed weights of its uses and definitions (saturating)
    int32_t lastPoint;  // numbering of a spilled variable: its last reload or definition
  };
};
static_assert(sizeof(ScanVar) == 40);

constexpr uint8_t REG_NONE = 0xff;

struct RegClass {
  uint32_t mask2;  // registers a lifetime across a kind-2 call point may use
  uint32_t mask1;  // ... across a kind-1 call point
  union {
    uint32_t inUse;    // allocation: registers in the active set
    uint32_t written;  // numbering: registers used since the start or the last call result
  };
  Span *lists[32];  // per register: its assignment so far, in start order
  union {
    Span *retired[32];      // allocation: spans moved aside because they lie behind the scan
    uint32_t lastWrite[32]; // numbering: point of the last write into the register
  };
  uint8_t classId;  // 0 general, 1 floating point
  uint8_t orderLen;
  uint8_t start2;   // first order index for a lifetime across a kind-2 call point
  uint8_t start1;   // ... across a kind-1 call point
  union {
    uint8_t order[32];   // allocation order
    uint8_t holder[32];  // numbering: the register whose value this one holds a copy of
  };
};

constexpr uint8_t ACTIVE_END = 255;
constexpr int ACTIVE_ENTRIES = 64;

struct ActiveEntry {
  Span *span;   // the register's last variable span: its end orders the list
  uint8_t reg;
  uint8_t next;
};

// The registers of the class in use at the scan position, by end point, smallest first. Entry 0
// heads the list; freed entries form a free list; `fresh` is the next never-used entry.
struct ActiveList {
  ActiveEntry e[ACTIVE_ENTRIES];
  uint8_t freeHead;
  uint8_t fresh;
};

// Everything one call of linearScan builds.
struct LsState {
  minfo *mi;
  EmitContextT *ctx;
  ScanVar *vars;        // n + 2 records: sentinel n heads the general list and the eviction queue,
  int32_t n;            //   sentinel n+1 the floating-point list and the spill list
  int32_t live_n;       // variables of the block live sets (their form: one word up to 64)
  SpanPool spans;
  RegClass gpr, fpr;
  Span *calls;          // call points (owner = kind), in point order; null-terminated after the scan
  uint32_t n_order;     // the scan order: blocks and the point of each block's first quadruple
  uint32_t *order;
  int32_t *orderPoint;
  int32_t endPoint;     // the point after the last quadruple
  int32_t rescanState;  // highest point covered by rescanning
  int32_t orderTail;    // last variable of the order list (n while it is empty)
  uint16_t stamp;       // search stamp of the class pass
  bool hasFloat;
  bool currentNesting;  // NORIGNESTLVL: loop weights from the current nesting level
  bbattr *xferBlock;    // the last block in scan order with the transfer-block flag
  ActiveList *active;   // the active set of the class pass in progress
  int32_t *stackSlot;   // = ctx->spill_slot
};

// ---------------------------------------------------------------------------------------------
// Steps.

// 0 on success, -1 on failure (the caller abandons the attempt).
int linearScan(minfo *mi, EmitContextT *ctx);

// Scan (linear_scan_scan.cpp): spans, reservations, call points, preferences, weights.
int ls_scan(LsState *st);
int evalSource(LsState *st, void *operand, int32_t p, int32_t w);
int evalTarget(LsState *st, void *operand, int32_t p, int32_t w);
int appendNewSpan(LsState *st, Span **list, int32_t start, int32_t end, int32_t owner);
Span *grabSpan(LsState *st);
// Reserves machine register r of a class (0 general, 1 floating point) over [a, b).
int ls_reserve(LsState *st, int cls, int r, int32_t a, int32_t b);
RegClass *ls_class_of(LsState *st, const void *operand);

// Class passes (linear_scan_fit.cpp).
struct FitCandidate {
  uint8_t reg;   // REG_NONE: none yet
  int32_t fill;
  int32_t gap;
};
// The mask of registers given by fitting, or -1 when a variable can be neither placed nor spilled.
int64_t allocateRegisters(LsState *st, int32_t first, RegClass *rc);
// Whether the spans of `v` fit into `list` around its spans; updates the candidate by the fitting
// rule (regByte is what the candidate records for a replacing fit).
bool fitList(Span *list, Span *v, FitCandidate *cand, uint8_t regByte);
void fitReg(RegClass *rc, int reg, Span *v, FitCandidate *cand);
Span *mergeSpans(Span **v, Span **list);
void insertActive(RegClass *rc, int reg, ActiveList *active, Span *span);

// Spilling (linear_scan_spill.cpp).
int ls_spill_or_evict(LsState *st, RegClass *rc, int32_t v);
uint8_t findCheapestReg(LsState *st, RegClass *rc, int start, Span *v, int32_t limit);
void evictSpans(LsState *st, RegClass *rc, int reg, uint16_t stamp);
void reinstateSpans(RegClass *rc);
int rescan(LsState *st, int32_t from, int32_t to);
int evalPoint(LsState *st, void *operand, int32_t p, bool dest);
// The spill slots of the spill list: packing and assignment (after the transfer slots).
void ls_assign_spill_slots(LsState *st, int32_t *off, int32_t *hole);
bool ls_is_constant(const ScanVar &v);

// Numbering (linear_scan_number.cpp).
void reg_number(LsState *st);

// Frame slots.
int32_t ls_slot4(int32_t *off, int32_t *hole);
int32_t ls_slot8(int32_t *off, int32_t *hole);

// The interpreter transfer's local map of the transfer block (its live-in set `live_in`): marks
// the variables live there (SV_XFER_LIVE) and returns the address of the map's first entry, or
// null when no map can be made.
void *mapLocalsForMMI(minfo *mi, ScanVar *vars, XferPointInfo *info, uint64_t live_in);

// Scan order helpers shared by the steps.
bbattr *ls_block(const LsState *st, uint32_t k);
// The quadruple at point p (a multiple of 8), or null; *block_out is its block's order index.
cattr *ls_quad_at(const LsState *st, int32_t p, uint32_t *block_out);

// The source operands of a quadruple: the one or two source slots, or the nodes of its operand list.
// Unless `all_nodes` (the scan), only the nodes the emitters read: the first two of an element load,
// the first three of an element store unless it stores a reference with the card mark.
template <class F>
void ls_for_sources(cattr *c, bool all_nodes, F fn) {
  const unsigned nsrc = c->oflags & OF_NSRC_MASK;
  if (nsrc == 1 || nsrc == 2) {
    fn(static_cast<void *>(&c->slot[1]));
    if (nsrc == 2) fn(static_cast<void *>(&c->slot[2]));
    return;
  }
  if (nsrc != 3) return;
  int limit = 1 << 30;
  if (!all_nodes) {
    const unsigned op = cattr_opcode(c);
    if (op == OPC_EALOAD || op == OPC_EALOADU) limit = 2;
    if ((op == OPC_EASTORE || op == OPC_EASTOREU) && !(AASTORE_WB_REQUIRED && cattr_kind(c) == 2))
      limit = 3;
  }
  for (oprand_node *node = quad_oprand_head(c); node && limit > 0; node = node->next, limit--)
    fn(static_cast<void *>(node));
}

// ---------------------------------------------------------------------------------------------
// Test hooks (zero in production).
struct LinearScanTestHooks {
  uint16_t first_stamp;                             // the stamp each class pass starts from
  void (*after_scan)(LsState *);                    // after the scan
  void (*after_class)(LsState *, RegClass *);       // at the end of a class pass (active set live)
  void (*after_allocation)(LsState *);              // after the frame layout, before numbering
};
extern LinearScanTestHooks linear_scan_test_hooks;

// Counters of the hazards the allocator keeps as it is (tests read them).
struct LinearScanStats {
  uint32_t order_violations;     // a span appended before the start of a list's last span
  uint32_t noncontiguous_masks;  // a save mask with a gap below r31 or f31
};
extern LinearScanStats linear_scan_stats;

// ---------------------------------------------------------------------------------------------
// Inline helpers.

inline Span *span_first(Span *list) { return list ? list->next : nullptr; }

// Operand slots and operand-list nodes share their first eight bytes: kind, register, allocator word.
static_assert(offsetof(oprand_node, kind) == 0 && offsetof(oprand_node, value) == 2 &&
              offsetof(oprand_node, flag) == 4);
inline uint16_t op_kind(const void *o) { return static_cast<const uint16_t *>(o)[0]; }
inline uint16_t op_reg(const void *o) { return static_cast<const uint16_t *>(o)[1]; }
inline bool op_is_reg(const void *o) { return (op_kind(o) & OPND_FORM_MASK) == QF_REG; }
inline bool op_is_fp(const void *o) {
  const uint16_t t = op_kind(o) & OPND_TYPE_MASK;
  return t == OPND_T_FLOAT || t == OPND_T_DOUBLE;
}
inline int32_t ls_sat_add(int32_t a, int32_t b) {
  const int64_t s = int64_t(a) + b;
  return s > 0x7ffffffe ? 0x7ffffffe : int32_t(s);
}
