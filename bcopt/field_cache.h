// Loop-invariant field caching (do_field_privatization, declared in frontend/bc_opt_driver.h).
// An instance method with loops and no calls that reads fields of `this` (aload 0; getfield) or
// statics it never writes keeps their values in new locals: one new block between the entry block
// and its first successor reads each such field once and stores it, and every read of it becomes
// a load of its local. A field qualifies when it is read in a loop block or at least three times,
// is resolved and not volatile, and (a static) its class is already initialised, so that no class
// initialisation moves. Nothing is cached in a method that enters or leaves a monitor or reads a
// volatile (or unresolved) field: those are acquires after which a later read must see what other
// threads wrote. The new locals take the slots from minfo.nlocals upward; locals of inlined code
// at or above that count move up by the slots taken.
//
// The records of one run live in minfo.wmem_pass; the new block, its code and the copy at the
// transfer point come from minfo.wmem.
#pragma once

#include <cstdint>

struct minfo;
struct bbattr;
struct cattr;
struct FieldBlock;
struct MethodBlock;

enum : uint16_t {
  FP_IN_LOOP = 0x1,     // a read lies in a loop block
  FP_THIRD_READ = 0x2,  // selected by a third read
  FP_TWO_WORDS = 0x4,   // long or double
  FP_STATIC = 0x8,      // static field
};

struct FpPosT {
  int16_t block;
  int16_t index;
  MethodBlock *mb;  // the block's method block (0 on the shift list)
  FpPosT *next;
};

struct FpReadT {  // roaccess
  FieldBlock *field;  // the first read's field block
  FpPosT *positions;  // newest first
  uint16_t flags;     // FP_*
  int16_t count;      // reads before selection; starts at 1
  FpReadT *next;      // the bucket chain; after selection, the cache group's list
};

struct FpWriteT {  // defined
  FieldBlock *field;
  FpWriteT *next;
};

struct FpGroupT {
  MethodBlock *mb;
  FpReadT *reads;
  FpGroupT *next;
};

struct fpinfo {
  FpReadT **inst_reads;  // 4 buckets each, by the low two bits of the field's offset word
  FpWriteT **inst_writes;
  FpReadT **static_reads;
  FpWriteT **static_writes;
  FpPosT *shift;         // code attributes naming a local slot at or above minfo.nlocals
  FpGroupT *groups;
  int64_t new_blocks;
  int64_t first_new_block;
  int64_t inst_count;
  int64_t static_count;
  int64_t slot_count;
  uint32_t give_up;      // an unresolved field write, a monitor or an acquiring read was met
};

inline bool fp_selected(const FpReadT *r) { return (r->flags & (FP_IN_LOOP | FP_THIRD_READ)) != 0; }

void initialize_fpinfo(minfo *mi, fpinfo *fp);
// 1 walked (perhaps stopped by the give-up flag), 0 out of memory.
int scan_bytecode_to_collect_field_access_info(minfo *mi, fpinfo *fp, uint32_t *give_up);
FpReadT *search_and_check_roaccess_fb(fpinfo *fp, FieldBlock *f, uint16_t flags, int is_static);
FpReadT *add_new_roaccess_fb(minfo *mi, fpinfo *fp, FieldBlock *f, uint16_t flags, int is_static);
int add_new_pos_to_list(minfo *mi, FpPosT **head, int32_t block, int32_t index, MethodBlock *mb);
FpWriteT *search_defined_fb(fpinfo *fp, FieldBlock *f, int is_static);
FpWriteT *add_new_defined_fb(minfo *mi, fpinfo *fp, FieldBlock *f, int is_static);
void get_privatized_field_access(fpinfo *fp);
void search_and_remove_roaccess_fb(fpinfo *fp, FieldBlock *f, int is_static);
void count_up_bb_for_cache_code(minfo *mi, fpinfo *fp);
void generate_bbs_for_field_value_caching(minfo *mi, fpinfo *fp);
// 1, or 0 for a field type outside the type table.
int generate_code_for_field_access(minfo *mi, fpinfo *fp);
void shift_lvar_index_by_cache_space(minfo *mi, fpinfo *fp);

// The field block a field access names: the constant-pool entry of its index in the class of
// `mb`, or the field block it holds when the index is 0. Null when unresolved.
FieldBlock *fp_field_block(const MethodBlock *mb, const cattr *c);
