// Records of the operand-stack simulation that gives stack values and locals their symbolic
// registers, as later stages read them: the simulated stack entry, the locals-table entry with its
// flag bits, the stack tops of a stack-form code attribute, the six stack counts of a block, the
// fields of a subroutine table entry filled by the simulation, and the stack map and range record
// hung on invocations and throws.
//
// Register numbers: locals 0 .. minfo.nlocals - 1, then the integer-class stack positions
// (minfo.n_int_stack of them), then the floating-point positions. Integer-class positions count
// int, reference and return address as one and long as two; floating-point positions count float
// and double as one each, and minfo.double_map marks the positions that ever hold a double.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbattr.h"

// ---------------------------------------------------------------------------------------------
// Stack entry: one per operand-stack word (a long or a double is two entries).

enum : uint32_t {
  STK_INT = 0x1,           // int (also boolean, byte, char, short)
  STK_REF = 0x2,           // reference; also a return address and a handler's exception object
  STK_NEWOBJ = 0x6,        // object made by OPC_NEW, not yet initialised
  STK_NEWARRAY = 0xa,      // array made by OPC_NEWARRAY, OPC_ANEWARRAY or OPC_MULTIANEWARRAY
  STK_LONG_LO = 0x20,      // long, lower entry
  STK_LONG_HI = 0x40,      // long, upper entry
  STK_FLOAT = 0x400,       // float
  STK_DOUBLE_LO = 0x800,   // double, lower entry
  STK_DOUBLE_HI = 0x1000,  // double, upper entry
  STK_REFLIKE = 0xe,       // any of these bits: reference-like (kinds 2, 6, 10)
};

struct stk_entry {
  uint32_t kind;      // STK_*
  uint32_t pad;
  int64_t origin;     // local of a loaded value, constant field of a pushed constant, else -1
  cattr **producer;   // slot of the block's code-attribute table that pushed the value, or null
  uint64_t aux;       // 0 when an entry is made; copied with the entry
};
static_assert(offsetof(stk_entry, origin) == 8);
static_assert(offsetof(stk_entry, producer) == 16);
static_assert(offsetof(stk_entry, aux) == 24);
static_assert(sizeof(stk_entry) == 32);

constexpr bool stk_is_reflike(uint32_t kind) { return (kind & STK_REFLIKE) != 0; }
// Integer-class entries: int, the reference-like kinds and both halves of a long.
constexpr bool stk_is_intclass(uint32_t kind) {
  return kind == STK_INT || kind == STK_REF || kind == STK_NEWOBJ || kind == STK_NEWARRAY ||
         kind == STK_LONG_LO || kind == STK_LONG_HI;
}
// Positions an entry takes in each register file.
constexpr int stk_int_positions(uint32_t kind) { return stk_is_intclass(kind) ? 1 : 0; }
constexpr int stk_fp_positions(uint32_t kind) {
  return (kind == STK_FLOAT || kind == STK_DOUBLE_HI) ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Locals table: one entry per local slot. The method table (block 0's lvtab) has 2 x
// minfo.nlocals entries; entry minfo.nlocals + l counts the array uses through local l (flag
// LV_ARRAY, word 2 all uses, word 3 those whose index is not known in bounds).

struct lv_entry {
  uint32_t w0;     // word 0: owned by later stages
  uint32_t flags;  // LV_*
  uint32_t w2;     // word 2
  uint32_t w3;     // word 3
};
static_assert(offsetof(lv_entry, flags) == 4);
static_assert(sizeof(lv_entry) == 16);

enum : uint32_t {
  LV_INT = 0x1,
  LV_REF = 0x2,                // also a ret through it, and the monitor object of a method
  LV_NEWOBJ = 0x4,             // ORed in from a stored new object (kind 6)
  LV_ARRAY = 0x8,              // an array is accessed through it; a stored new array (kind 10)
  LV_LONG = 0x20,
  LV_LONG_HI = 0x40,
  LV_NOT_BOOL = 0x200,         // may hold an int that is not 0 or 1
  LV_FLOAT = 0x400,
  LV_DOUBLE = 0x800,
  LV_DOUBLE_HI = 0x1000,
  LV_NONNULL = 0x400000,       // block tables: the local is known non-null here
  LV_NONNULL_AUX = 0x800000,   // block tables: cleared with LV_NONNULL by a reference store
  LV_STORE_MARK = 0x04000000,  // a store with bit 0x2 in its second sub-operation halfword
  LV_LOADED = 0x10000000,
  LV_STORED = 0x20000000,
  LV_FIRST_LOAD = 0x40000000,  // block tables: the first access in the block is a load
  LV_FIRST_STORE = 0x80000000, // block tables: the first access in the block is a store
  LV_FIRST_ACCESS = LV_FIRST_LOAD | LV_FIRST_STORE,
  LV_FP_USE = 0x1c00,          // a floating-point use
  LV_INTCLASS_USE = 0x63,      // an integer-class use
  LV_KEEP_ON_SPLIT = 0x6f,     // the bits that stay with the integer local when a local is split
};

// ---------------------------------------------------------------------------------------------
// Stack tops of a stack-form code attribute: the topmost integer and floating-point positions
// before and after the operation (-1: none of that class in use), held in the first two halfwords
// of the value words of slots 0 and 1. 0xffff in all four: the method was not simulated.

inline int16_t &cattr_itop_in(cattr *c) { return c->slot[0].top_in; }
inline int16_t &cattr_itop_out(cattr *c) { return c->slot[0].top_out; }
inline int16_t &cattr_ftop_in(cattr *c) { return c->slot[1].top_in; }
inline int16_t &cattr_ftop_out(cattr *c) { return c->slot[1].top_out; }
constexpr int16_t STACK_TOP_UNSET = (int16_t)0xffff;

// ---------------------------------------------------------------------------------------------
// The six stack words of a block as the simulation uses them (signed 16-bit counts).

inline int16_t &bb_stk_depth_in(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_depth_in); }
inline int16_t &bb_stk_int_in(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_int_in); }
inline int16_t &bb_stk_fp_in(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_fp_in); }
inline int16_t &bb_stk_depth_min(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_depth_min); }
inline int16_t &bb_stk_int_max(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_int_max); }
inline int16_t &bb_stk_fp_max(bbattr *b) { return reinterpret_cast<int16_t &>(b->stk_fp_max); }
inline stk_entry *bb_stk_saved(bbattr *b) { return static_cast<stk_entry *>(b->stk_saved); }
inline lv_entry *bb_lvtab(bbattr *b) { return static_cast<lv_entry *>(b->lvtab); }

// ---------------------------------------------------------------------------------------------
// Subroutine table entry: the fields the simulation fills (the five halfwords after the flags,
// then the first 64-bit word).

inline uint16_t &jsr_traced(jsr_entry *j) { return j->h[0]; }
inline uint16_t &jsr_popped_depth(jsr_entry *j) { return j->h[1]; }
inline uint16_t &jsr_exit_fp(jsr_entry *j) { return j->h[2]; }
inline uint16_t &jsr_exit_int(jsr_entry *j) { return j->h[3]; }
inline uint16_t &jsr_exit_depth(jsr_entry *j) { return j->h[4]; }
inline stk_entry *jsr_exit_stack(const jsr_entry *j) { return reinterpret_cast<stk_entry *>(j->x[0]); }
inline void jsr_set_exit_stack(jsr_entry *j, stk_entry *s) { j->x[0] = reinterpret_cast<uint64_t>(s); }

// ---------------------------------------------------------------------------------------------
// Stack map (in the target word of an invocation, OPC_ATHROW or OPC_ANYINVOKE): the live stack at
// the operation, one record per entry. Invocations and throws list the entries from the bottom up;
// OPC_ANYINVOKE from the top down, without range records.

struct range_record {
  uint8_t zero;   // 0
  uint8_t tag;    // 3
  uint16_t pad;
  int32_t low;    // bounds of the int value
  int32_t high;
};
static_assert(offsetof(range_record, low) == 4);
static_assert(offsetof(range_record, high) == 8);
constexpr uint8_t RANGE_RECORD_TAG = 3;

struct stack_map_record {
  uint64_t range;     // range_record pointer, or 0
  uint64_t kind;      // the entry's STK_* kind
  uint64_t producer;  // the entry's producer slot (cattr **), or 0
};
static_assert(sizeof(stack_map_record) == 24);

struct stack_map {
  uint64_t count;
  stack_map_record rec[];
};
static_assert(offsetof(stack_map, rec) == 8);
