// Facts about a method that outlive one compilation, kept in its persistent-data element
// (mb.pdata, host/pdata.h): the version records of the code compiled for it (newest first), the
// tree of call contexts in which it was seen, and the freeing of all of it when the method's class
// is unloaded. All records are persistent memory (kind 5) and go back through delayed freeing, so
// threads still running old code are not disturbed.
#pragma once
#include <cstdint>

#include "host/atomic_lock.h"  // JIT_EXPORT

struct MethodBlock;
struct minfo;
struct crinfo;
struct cc_info;

// ---------------------------------------------------------------------------------------------
// Version records.

// A specialisation or parameter entry (the request's lists have the same form). The top bit of
// `flags` selects the second array of a specialised request.
struct cvspec_entry {
  uint32_t kind;
  uint32_t value;
  void *constant;   // its constant (in a version record: the record's own copy where it has one)
  uint64_t word[2];
  uint16_t flags;
  uint16_t pad[3];
};
static_assert(sizeof(cvspec_entry) == 40);
constexpr uint16_t CVSPEC_SECOND = 0x8000;
constexpr uint32_t CVSPEC_KIND_CONST = 4;  // an entry whose constant is copied

// A constant copy: 16-bit tag and 64-bit value.
struct cvspec_const {
  uint16_t tag;
  uint16_t pad[3];
  uint64_t value;
};
static_assert(sizeof(cvspec_const) == 16);

// One installed compilation of a method that is neither native nor abstract. The entry arrays and
// the constant copies follow the record in the same block.
struct cvinfo {
  uint32_t kind;          // crinfo.kind
  uint32_t level;         // crinfo.optlevel
  uint32_t options[2];    // crinfo.options
  uint32_t n_contexts;    // the request's call-context count
  int16_t n_spec;         // first entry array
  int16_t flags;          // low 16 bits of crinfo.flags
  cvspec_entry *spec;
  int16_t n_spec2;        // second entry array
  cvspec_entry *spec2;
  int16_t n_params;       // third entry array
  cvspec_entry *params;
  uint64_t entry;         // the compilation's compiled entry
  uint64_t first_entry;   // the method's first compiled entry
  uint64_t third;         // the request's entry copy
  cvinfo *next;           // older record
};

// 0 when the record is made and linked at the head of the method's version list, 1 when memory is
// exhausted.
int register_a_version_info_to_manager(minfo *mi);
// The newest version of kind 2, level 4 and flags other than 8, or null.
cvinfo *get_last_specialized_cvinfo(MethodBlock *mb);
// The method's newest version record, or null.
cvinfo *jit_current_version(MethodBlock *mb);

// Frees the element and everything it owns, clears mb.pdata; answers 0.
int free_pdata(MethodBlock *mb);
void free_impact_from_pdata(MethodBlock *mb);
void free_ll_from_padata(MethodBlock *mb);
void free_cvinfo_from_pdata(MethodBlock *mb);

// ---------------------------------------------------------------------------------------------
// Call contexts: a path of (method, call site) pairs from the method outwards is a chain of levels
// below the method's root record, sharing the levels already present. A chain of new records is one
// allocation in which each record's sub-list word is the following record.

struct mccinfo {
  mccinfo *sub;         // first record of the next level
  MethodBlock *mb;
  int32_t site;         // call-site number, -1 any
  uint16_t flags;       // MCC_FIRST on the first record of each allocation
  uint16_t age;         // _mcc_info_age when made; on the root: the number of paths registered
  mccinfo *next;        // next sibling
};
constexpr uint16_t MCC_FIRST = 0x1;

// A (method, call site) pair of a path.
struct mcsinfo {
  MethodBlock *mb;
  int32_t site;
  uint32_t pad;
};

extern "C" {
JIT_EXPORT extern void *mcc_pdata_lock_key;  // "VAMO MCC_PDATA lock"
JIT_EXPORT extern uint32_t _mcc_info_age;

JIT_EXPORT void initialize_mcc_info_operation();
// Adds the path pairs[0..n) (pairs[0] names the method) under the lock; 1 when something was added.
JIT_EXPORT int register_a_mcsinfo_list_to_mcc_pdata(mcsinfo *pairs, int n, int flags);
// Adds one (caller, site) context directly below the method's root; 1 when it was added.
JIT_EXPORT int register_a_mcsinfo_pair_to_mcc_pdata(MethodBlock *mb, mcsinfo *pair, int flags,
                                                    int unused);
// Merges, under the lock, the contexts of mb recorded at `age` (0: any) into the call contexts of
// their callers; answers the number of records added.
JIT_EXPORT int merge_mcc_with_same_age(MethodBlock *mb, int age);
// The child of `record` whose method is `key`, or null.
JIT_EXPORT mccinfo *search_mccinfo(MethodBlock *key, mccinfo *record);
// The first record of the sibling list with the pair's method and a matching site (equal, or
// either negative); a negative pair site generalises the record's site.
JIT_EXPORT mccinfo *get_same_call_site(mccinfo *list, mcsinfo *pair);

// ---- Version tests and request routines ----
JIT_EXPORT int has_existed_the_target_version(MethodBlock *mb, crinfo *request);
JIT_EXPORT int is_connotative_condition(cvinfo *version, crinfo *request);
JIT_EXPORT int Is_connotative_coptinfo(cvinfo *version, crinfo *request);
JIT_EXPORT int is_connotative_specinfo(cvinfo *version, crinfo *request);
JIT_EXPORT int is_full_optimized_code(cc_info *record);
JIT_EXPORT int cascade_if_specialized(void *unused, int on, crinfo *request);
JIT_EXPORT int have_efficiency_for_the_current_compilation_request();
// Fills the request's parameter words from the method's signature (from the context's work pool).
JIT_EXPORT int set_paraminfo_to_crinfo(minfo *mi);
}

// One type letter per argument slot of the method: L for the receiver, the letter twice for J and
// D; zero-terminated, from the context's work pool.
char *setup_param_sig_type(minfo *mi);

void free_mcc_info(mccinfo *record);
