// Replaced library methods: a few methods of the core library run hand-written bodies of the
// runtime library instead of compiled bytecode. When such a class is set up, each of its methods
// is looked up in these tables and, when it has a body, installed as the method's compiled code.
//
// The contract of a body: `body` and `profiling_body` are function pointers (ELFv1 descriptors)
// whose code address is the body's first instruction (replaced_body_code), the compiled entry lies `entry_offset` instructions further; the size words give
// the bytes from the compiled entry to the body's end; `init` is called with the method block once
// the body is installed. A row whose chosen body is absent (its symbol not linked) never matches.
#pragma once
#include <cstddef>
#include <cstdint>

struct ClassBlock;
struct MethodBlock;

struct ReplaceMethodEntry {
  const char *name;
  const char *signature;
  void (*init)(MethodBlock *mb);
  const void *body;
  const uint32_t *body_size;       // or null
  const void *profiling_body;      // posts the method entry and exit events
  const uint32_t *profiling_size;  // or null
  uint8_t entry_offset;            // instruction words in front of the compiled entry
  uint32_t no_frame;               // 1: the body traps before it builds a frame of its own
  uint64_t last;                   // 0
};

struct ReplaceClassEntry {
  const char *name;
  uint32_t n_methods;
  ReplaceMethodEntry *methods;
  ClassBlock *cb;  // stored by get_class_index_for_replacing
};

constexpr int kReplacedClasses = 5;
extern ReplaceClassEntry rcb[kReplacedClasses];
extern ReplaceMethodEntry JavaLangInteger_replace[1], JavaLangString_replace[4],
    JavaLangStringBuffer_replace[1], JavaUtilRandom_replace[1], JavaLangClass_replace[1];

// The StringBuffer.append body for a processor archetype (0 uni-, 1 multiprocessor) and write
// barrier (non-zero: card marking): body, profiling body and their size words.
struct StringBufferAppendVariant {
  const void *body, *profiling_body;
  const uint32_t *body_size, *profiling_size;
};
StringBufferAppendVariant string_buffer_append_variant(int64_t archetype, uint32_t write_barrier);

// The code address of a body's function pointer: the first word of its descriptor.
inline const char *replaced_body_code(const void *body) {
  return *static_cast<const char *const *>(body);
}

// The row of rcb named like the class (its class block stored there), or -1.
int get_class_index_for_replacing(ClassBlock *cb);
// The method's entry index in row `index`, or -1 (no such row or entry, a class of an application
// loader, no body, or NBUILTIN for the method).
int is_method_replaced(int index, MethodBlock *mb);
// Installs entry `entry` of row `index` as the method's code; a method that already has code is
// left alone, and so is one whose committed-code record cannot be allocated.
void replace_a_method(MethodBlock *mb, int index, int entry);

// The allocation of the committed-code record (calloc); tests make it fail.
extern void *(*jit_replace_record_alloc)(size_t count, size_t size);
