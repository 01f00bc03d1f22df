// The VM's side of the compiler link-up: the callbacks handed to the compiler through the link
// vectors (VM-private names vm_cb_*; nothing here is exported under a compiler name), the vectors
// and tables themselves, and the loading of the compiler library.
#pragma once

#include <cstdint>

#include "vm/vm.h"

// Sizes of the VM's vectors and tables (bytes).
constexpr int VM_STD_VECTOR_SIZE = 928;
constexpr int VM_EXT_VECTOR_SIZE = 1096;
constexpr int VM_FRAME_TABLE_SIZE = 208;
constexpr int VM_ASYNC_TABLE_SIZE = 32;
constexpr int VM_GC_VECTOR_SIZE = 136;

struct VmLinkVectors {
  uint64_t *std_vector;   // VM_STD_VECTOR_SIZE bytes
  uint64_t *ext_vector;   // VM_EXT_VECTOR_SIZE bytes
  uint64_t *frame_table;
  uint64_t *async_table;
  uint64_t *gc_vector;
  uint32_t *jvmpi_record;  // {i32, u32}, zero
};

// Builds the vectors and tables (once) and answers them. Pointer words point at VM variables that
// start at 0; the VM block of every ee gets the property iterator, the thread-creation entry and
// the initialisation-stage word 0.
VmLinkVectors *vm_link_vectors();
// The compiler put a start routine of its own into the asynchronous-frame table (else the VM's
// own, which refuses every inspection, is there).
bool vm_async_start_overridden();

// The VM variables behind the standard vector's pointer words, by byte offset (0 for a value
// word), and behind the MMI sub-interface's pointer words (offset from ext+240).
uint64_t *vm_std_pointer_variable(int offset);
uint64_t *vm_mmi_pointer_variable(int offset);

// The words the compiler handed over by exchange 2 of the MMI set-up: the compiled-method invoker
// query and the transfer glue (0 until then).
extern uint64_t vm_mmi_invoker_query;
extern uint64_t vm_mmi_xfer_glue;

// Trace points of the compiler's trace module activated by -Xtrace:<n>[,<n>...] (applied when the
// module registers); the trace function prints each point's word on stderr.
void vm_set_trace_points(const char *list);

// Loads the compiler library, calls its start-up entry once and takes over the entry points it
// hands back. False when the library cannot be loaded or refused to attach (the VM then keeps
// interpreting with its plain invokers).
bool vm_start_compiler(ExecEnv *ee, const char *library);
// True once the compiler is attached.
bool vm_compiler_attached();
// What a collection does around its work once the compiler has handed over its lock hooks: the
// compiler's compile lock, then its run-time lock (class hierarchy and registry of installed code),
// then its code-registry mutex; released in the reverse order by the unlock, called only after a
// lock that answered true. False (nothing taken) without the hooks and on a thread that is
// compiling (it may hold the registry's locks already).
bool vm_collection_lock_compiler(ExecEnv *ee);
void vm_collection_unlock_compiler(ExecEnv *ee);
