// Constant-pool queries of the front end and the optimisers. A field or method reference may
// still be unresolved while a method compiles, and no stage resolves entries itself: before
// compiling, call-graph pre-resolution remembers the symbolic names of every unresolved reference
// the method uses in the compile context's unresolved_info; every query answers from the resolved
// field or method block, or else from that record.
//
// Constant-pool slots (include/vmrecords.h): slot 0 points to the tag bytes; an even slot of a
// field or method reference holds the resolved block, an odd one marks it unresolved.
#pragma once
#include <cstdint>

struct ClassBlock;
struct MethodBlock;
struct minfo;
struct w_pool_ctrl;

// One remembered unresolved reference.
struct unresolved_entry_t {
  unresolved_entry_t *next;  // next record of the bucket
  uint64_t slot;             // address of the constant-pool slot (the key)
  const char *class_name;    // referenced class
  const char *name;          // field or method name
  const char *signature;     // descriptor
};

// minfo.unresolved_info: 17 words. Bucket of a slot: (slot address >> 4) & 7.
constexpr int UNRESOLVED_BUCKETS = 8;
struct unresolved_info_t {
  w_pool_ctrl *pool;                              // holds the records; 0 until the first one
  unresolved_entry_t *field[UNRESOLVED_BUCKETS];  // field references
  unresolved_entry_t *method[UNRESOLVED_BUCKETS]; // method references
};
static_assert(sizeof(unresolved_info_t) == 17 * 8);

inline int unresolved_bucket(uint64_t slot_address) { return (slot_address >> 4) & 7; }

void initialize_method_unresolved_info(unresolved_info_t *info);
int free_method_unresolved_info(unresolved_info_t *info);
// Ask the VM for the three names of the reference at `index`, remember them in `info`, store them
// through the out-arguments and answer the record (null when no memory was available). They do not
// check whether the slot is remembered already.
unresolved_entry_t *register_unresolved_field_signature_information(
    ClassBlock *cb, void *unused, int index, unresolved_info_t *info, const char **class_name,
    const char **name, const char **signature);
unresolved_entry_t *register_unresolved_method_signature_information(
    ClassBlock *cb, void *unused, int index, unresolved_info_t *info, const char **class_name,
    const char **name, const char **signature);

// Direct wrappers of the VM's constant-pool accessors (first argument 0, 16-bit index).
int get_field_name_sig_and_cbname_from_cp_with_lock(ClassBlock *cb, void *unused, int index,
                                                    const char **class_name, const char **name,
                                                    const char **signature);
int get_method_signature_from_cp_with_lock(ClassBlock *cb, void *unused, int index,
                                           const char **class_name, const char **name,
                                           const char **signature);
int get_method_name_sig_and_clname_from_cp_with_lock(ClassBlock *cb, void *unused, int index,
                                                     const char **name, const char **signature,
                                                     const char **class_name);
const char *get_field_signature_from_cp_with_lock(ClassBlock *cb, void *unused, int index);
int8_t get_field_signature_type_from_cp_with_lock(ClassBlock *cb, void *unused, int index);
const char *get_signature_from_cp_by_nat_with_lock(ClassBlock *cb, void *unused, int index);

// Queries answered from the resolved block or from minfo.unresolved_info.
int8_t get_field_signature_type(ClassBlock *cb, int index, minfo *mi);
const char *get_field_signature(ClassBlock *cb, int index, minfo *mi);
// 0 with the three texts, or 1 with all three 0 when the entry is unresolved and not remembered.
int get_field_name_sig_and_clname(ClassBlock *cb, int index, minfo *mi, void *unused,
                                  const char **name, const char **signature,
                                  const char **class_name);
int get_method_name_sig_and_clname(ClassBlock *cb, int index, minfo *mi, void *unused,
                                   const char **name, const char **signature,
                                   const char **class_name);

// The class name of a method reference, resolved or not (0 when it cannot be read); answers 0.
int get_invocation_clname_from_cp(uint64_t *cp, void *unused, int index, const char **out);

// Descriptors.
uint16_t get_method_args_size(void *unused, const char *descriptor);
const char *get_method_return_signature(const char *descriptor);
int8_t get_method_return_type(const char *descriptor);

// 1 for a volatile field, and for an unresolved entry (it cannot be known); else 0.
int check_is_volatile(ClassBlock *cb, int index);

// Class hierarchy along superclass links.
int is_superclass(ClassBlock *super, ClassBlock *cls);
int set_class_hierarchy_to_array(ClassBlock *cls, ClassBlock **array, int capacity);
constexpr int COMMON_SUPER_CAPACITY = 16;
ClassBlock *get_immediate_common_super_class(ClassBlock *a, ClassBlock *b);

// The VM's preloaded java/lang classes: Class, Exception, Object, RuntimeException, String,
// Throwable.
ClassBlock *get_primitive_class_under_java_lang_from_name(const char *name);
// The method block of the method reference at *index: the resolved block, or for an unresolved
// entry the method found by name and signature in a preloaded java/lang class (then *index := 0).
MethodBlock *get_mb_under_java_lang(ClassBlock *cb, int *index, const char *class_name,
                                    const char *method_name, const char *signature);
