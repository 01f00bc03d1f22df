// The class-hierarchy database: for every loaded class, its direct subclasses (for an interface,
// the classes and interfaces that name it), the method-table slots the class overrides, and the
// dependency sets through which compiled code registered assumptions about the hierarchy. Loading
// a class that breaks an assumption patches the dependent code sites or makes their methods
// recompile; freeing a class removes its records and patches the code that depends on it staying
// loaded. The compile-time side (host/cha_queries.cpp) answers whether a call binds directly and
// registers the sites that rely on the answer.
//
// Locks: everything runs under the re-entrant VM monitor vamo_cha_lock ("VAMO CHA lock"), taken
// with jit_take_cha_hold and left with jit_release_cha_hold (host/compile_locked.h), which count
// the holds in jitChaLockCount. Order: vamo_binclass_lock, then the CHA lock, then the registry's
// writer lock. The option NCHA switches the database off: nothing is recorded and every query
// answers that nothing binds directly.
//
// All records are memory-manager blocks of type 4 (JIT_MEM_CHA) and live until their class is
// deleted or, for dependency sets, until they are invalidated.
#pragma once
#include <cstdint>

struct ClassBlock;
struct MethodBlock;
struct minfo;
struct EmitContextT;
struct w_pool_ctrl;

// ---------------------------------------------------------------------------------------------
// Records.

// One dependent code site: the instruction word to write at patch_addr, or, with patch_addr 0,
// the method to recompile. code_mb 0 marks a dead entry; code_start is the start of the body that
// holds the site (filled after emission).
struct codeinfo {
  uint64_t patch_addr;
  uint32_t patch_word;
  uint32_t pad;
  MethodBlock *code_mb;
  uint64_t code_start;
};
static_assert(sizeof(codeinfo) == 32);

// The code that relies on `method` being what a call reaches for receivers of class `key` (0: any
// receiver below the method's class). Listed on the record of the method's class.
struct applies2set_t {
  applies2set_t *next;
  uint32_t valid;  // 1 when made; cleared when looked up while the method's class is open
  uint32_t pad;
  ClassBlock *key;
  MethodBlock *method;
  uint64_t capacity;
  uint64_t count;
  codeinfo *table;
};

// The code that depends on the class of `method` staying loaded.
struct unloadset_t {
  unloadset_t *next;
  MethodBlock *method;
  uint64_t capacity;
  uint64_t count;
  codeinfo *table;
};

// One record per class, reached through cb.cha.
struct cha_t {
  uint32_t open;        // registered while the VM initialises (see FindLoadedClassName)
  uint32_t registered;  // 0: made only as a superclass's or interface's record so far
  applies2set_t *applies;
  unloadset_t *unloads;
  ClassBlock *cb;
  uint64_t subs_capacity;
  uint64_t n_subs;
  cha_t **subs;             // direct subclasses; for an interface, who names it directly
  uint64_t n_bits_words;    // (method-table size + 31) / 32
  uint32_t *override_bits;  // bit 0x80000000 >> (slot % 32) of word slot / 32
  uint64_t n_implementors;  // interfaces: registered classes and interfaces that implement it
  uint64_t classoverride_capacity, n_classoverride;
  codeinfo *classoverride;
  uint64_t classunload_capacity, n_classunload;
  codeinfo *classunload;
  cha_t *all_prev, *all_next;  // every record, for the walks over all dependency entries
};

// The compile context's table of the entries its compilation registered (minfo.cha_patches).
struct cha_patch_table {
  uint32_t count;
  uint32_t capacity;
  codeinfo **entries;
};

// A candidate target of a virtual call (CHTravInit): {method, 0, next}.
struct CHTravNode {
  MethodBlock *method;
  uint64_t zero;
  CHTravNode *next;
};
static_assert(sizeof(CHTravNode) == 24);

// Holds of the CHA lock taken by its current holder (changed by the holder only).
extern uint32_t jitChaLockCount;
// The first record of the list of all records (the newest).
extern cha_t *cha_all_records;

// ---------------------------------------------------------------------------------------------
// The database (class registration, invalidation, removal). AddClass, DeleteClass and
// cha_disable_body_entries are declared with the stage table (host/compile_stages.h).

void jit_terminate_cha();
int Locked_AddClass(ClassBlock *cb);
int AllocateClass(ClassBlock *cb);
int RegistClass(ClassBlock *cb);
void Locked_DeleteClass(ClassBlock *cb);
cha_t *search_cha_t(ClassBlock *cb);
// 1 when the VM's initialisation-stage word is non-zero and cb's class-data index is 0.
int FindLoadedClassName(ClassBlock *cb);
// 1 when super is cls or one of its superclasses.
int is_subclass(ClassBlock *super, ClassBlock *cls);

// Unlinks `set` from the applies list of cb's record, patches or recompiles its live entries and
// frees it; answers the set that followed it (0 at the end or when it was not listed).
applies2set_t *invalidate_applies2set(ClassBlock *cb, applies2set_t *set);
void invalidate_applies2set_codeinfo(applies2set_t *set);
void invalidate_unloadset_codeinfo(cha_t *cha, unloadset_t *set);
void invalidate_classoverrideset_codeinfo(cha_t *cha);
void invalidate_classunloadset_codeinfo(cha_t *cha);
// The method block of the committed code that holds the entry's patch address, when that code is
// still the body that registered the entry (its method and start); else 0.
MethodBlock *cha_mb_match(const codeinfo *entry);
// 1 when the committed code at the method's current compiled entry starts at the entry's start.
int cha_codemb_match(const codeinfo *entry);

// Helpers shared with the queries.
bool cha_disabled();                                                // NCHA
bool cha_closed(const cha_t *cha);                                  // registered and not open
bool cha_override_bit(const cha_t *cha, uint32_t slot);             // the class overrides the slot
MethodBlock *cha_slot_method(const ClassBlock *cb, uint32_t slot);  // 0 outside its table
void *cha_alloc(uint64_t bytes);                                    // a type-4 block, or 0
void cha_free(void *block);
bool cha_alloc2(void **a, uint64_t a_bytes, void **b, uint64_t b_bytes);  // both, or neither

// ---------------------------------------------------------------------------------------------
// Queries and dependency registration. IsDirectBind and IsDirectBindIntf are declared with the
// stage table. The first argument of the queries is not used.

MethodBlock *_IsDirectBind(void *unused, ClassBlock *cls, MethodBlock *method, applies2set_t **set);
// status: 0 no implementor, 1 single implementation, 2 several (or NCHA).
MethodBlock *_IsDirectBindIntf(void *unused, MethodBlock *imethod, ClassBlock *cls, int *status,
                               MethodBlock **impl, applies2set_t **set);
MethodBlock *search_override_method(cha_t *cha, uint32_t slot);
MethodBlock *search_implemetation_method(cha_t *icha, MethodBlock *imethod, ClassBlock *cls,
                                         uint32_t *slot, int *status);

// Registration of a code site (longjmp -101 through the emission recovery point on failure);
// answers 0, or 1 when the site could not be registered and no recovery point exists.
int RegistMethodOverrideCodePtr(EmitContextT *ectx, ClassBlock *key, MethodBlock *method,
                                void *patch_addr, uint32_t word, MethodBlock *code_mb,
                                void *code_start);
// 0 when registered (longjmp -202 / -201 on failure); under NCHA 1 and nothing done.
int RegistMethodUnloadCodePtr(EmitContextT *ectx, MethodBlock *method, void *patch_addr,
                              uint32_t word, MethodBlock *code_mb, void *code_start);
// 0 when the compiled method may rely on method being the only target for receivers of cls; 1
// when that does not hold now.
int RegistMethodPreexistence(minfo *mi, ClassBlock *cls, MethodBlock *method,
                             MethodBlock *compiled);

// Candidate targets of a virtual call for guarded devirtualisation.
CHTravNode *CHTravInit(MethodBlock *method, w_pool_ctrl *pool, int n_nodes, CHTravNode *nodes,
                       int skip, int *status);
int GetVCallTargetMethods(MethodBlock *method, MethodBlock **array, int capacity);
int CountOverriddenMethod(void *unused, MethodBlock *method);
int CountOverriddenClass(void *unused, ClassBlock *cb);

// Set and entry operations. The add functions answer 0, or 1 when memory is exhausted.
applies2set_t *alloc_applies2set_t(void *unused, MethodBlock *method, ClassBlock *key,
                                   uint32_t valid);
applies2set_t *search_applies2set_t(MethodBlock *method, ClassBlock *key);
unloadset_t *alloc_unloadset_t(void *unused, MethodBlock *method);
unloadset_t *search_unloadset_t(MethodBlock *method);
int add_applies2set_codeinfo(minfo *mi, applies2set_t *set, void *patch_addr, uint32_t word,
                             MethodBlock *code_mb, void *code_start);
int add_unloadset_codeinfo(minfo *mi, unloadset_t *set, void *patch_addr, uint32_t word,
                           MethodBlock *code_mb, void *code_start);
int add_classoverride_codeinfo(minfo *mi, cha_t *cha, void *patch_addr, uint32_t word,
                               MethodBlock *code_mb, void *code_start);
int add_classunload_codeinfo(minfo *mi, cha_t *cha, void *patch_addr, uint32_t word,
                             MethodBlock *code_mb, void *code_start);
// Appends the entry to minfo.cha_patches (nothing without a context); 1 without memory.
int add_codeinfo_table(minfo *mi, codeinfo *entry);
// Redirects the context's pointers into the n entries of old_table to new_table.
void fix_codeinfo_table(minfo *mi, codeinfo *old_table, uint64_t n, codeinfo *new_table);
