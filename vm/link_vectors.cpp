// The VM's link vectors and tables for the compiler: the standard and extended vectors with their
// version words, the VM variables behind the pointer words, the frame-interface, asynchronous and
// collector tables, the profiler-interface record, the trace engine and the VM block.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vm/loader.h"
#include "vm/properties.h"
#include "vm/vamo_callbacks.h"

// Builds the tables through which the compiler and the VM reach each other. On first use
// vm_link_vectors() runs build(), which has the callback words filled in, then stores the
// addresses of variables, locks, class tables and sub-tables in their slots and patches the VM
// block. The tables hold addresses, so both sides share the same storage afterwards.
void vm_fill_callback_words(uint64_t *std_vector, uint64_t *ext_vector);  // vm/vamo_callbacks.cpp
extern uint8_t vm_vm_block[8192];                                        // vm/invoke.cpp

namespace {

// Sizes and offsets are in bytes while the arrays hold 8-byte words, hence the division by 8
// throughout.
alignas(16) uint64_t std_vector[VM_STD_VECTOR_SIZE / 8];
alignas(16) uint64_t ext_vector[VM_EXT_VECTOR_SIZE / 8];
alignas(16) uint64_t frame_table[VM_FRAME_TABLE_SIZE / 8];
alignas(16) uint64_t async_table[VM_ASYNC_TABLE_SIZE / 8];
alignas(16) uint64_t gc_vector[VM_GC_VECTOR_SIZE / 8];
uint32_t jvmpi_record[2];
uint32_t version_word = 0x062D0003;  // compiler interface 6, VM 45, minor 3
uint32_t ext_version_word = 0x02001001;
uint32_t use_lossless_quick_opcodes = 1;

// VM variables behind the pointer words.
constexpr int kStdPointerWords[] = {24, 32, 40, 48, 72, 80, 88, 96, 120, 128, 136, 144,
                                    752, 808, 816, 824, 872, 880};
// Entry i backs the word at offset kStdPointerWords[i]: offset 72 is fifth in the list, so its
// variable is std_variables[4].
uint64_t std_variables[sizeof kStdPointerWords / sizeof(int)];
constexpr int kMmiPointerWords[] = {152, 160, 168, 176, 184};
uint64_t mmi_variables[sizeof kMmiPointerWords / sizeof(int)];

// Bootstrap classes as the compiler's table sees them: a snapshot taken when the vectors are made.
ClassBlock *binclasses[4096];
uint64_t nbinclasses;

alignas(16) uint8_t binclass_lock[SYS_MONITOR_SIZE];
alignas(16) uint8_t linkclass_lock[SYS_MONITOR_SIZE];

// The asynchronous start routine the VM keeps when the compiler does not override it: every
// inspection is unsafe.
int async_start_unsafe(void *, void *) { return 2; }

// ---- Trace engine ----
typedef void (*TraceFn)(void *thread, uint32_t word, const char *spec, ...);
// Shared layout: the module brings name, count and active, and registration fills in trace.
struct TraceModule {
  const char *name;
  uint64_t count;
  uint8_t *active;
  uint64_t reserved;
  TraceFn trace;
};
char trace_points[256];
void print_trace(void *, uint32_t word, const char *, ...) {
  // The low 8 bits are the point and the rest the module: 0x502 prints as 000005.2.
  fprintf(stderr, "[trace %06x.%u]\n", word >> 8, word & 0xff);
}
int register_module(void *, TraceModule *m) {
  m->trace = print_trace;
  // Only switches points on, bounded by both the module's count and our list.
  for (uint64_t i = 0; i < m->count && i < sizeof trace_points; i++)
    if (trace_points[i]) m->active[i] = 1;
  return 0;
}
uint64_t trace_functions[8];
uint64_t trace_engine[4];

// ---- VM block ----
void *prop_first(void *) { return vm_property_key(0) ? reinterpret_cast<void *>(1) : nullptr; }
// An iterator is the property index plus one, so that null can mean the end. Iterator 1 stands for
// property 0; prop_next(1) tests index 1 and returns 2.
void *prop_next(void *, void *it) {
  auto i = reinterpret_cast<uintptr_t>(it);
  return vm_property_key(int(i)) ? reinterpret_cast<void *>(i + 1) : nullptr;
}
const char *prop_key(void *, void *it) { return vm_property_key(int(reinterpret_cast<uintptr_t>(it) - 1)); }
const char *prop_value(void *, void *it) {
  return vm_property_value(int(reinterpret_cast<uintptr_t>(it) - 1));
}
ExecEnv *create_thread(ExecEnv *, const char *name, int, long, void (*entry)(void *), void *arg, int) {
  return vm_system_thread_create(name ? name : "JIT thread", entry, arg);
}

template <typename F>
uint64_t word(F *fn) {
  return reinterpret_cast<uint64_t>(reinterpret_cast<void *>(fn));
}
template <typename T>
void put_at(void *base, int off, T value) {
  // memcpy writes just sizeof value bytes and is valid at any alignment, so T decides the width: 8
  // for a word, 4 for the uint32_t at 5400.
  memcpy(static_cast<char *>(base) + off, &value, sizeof value);
}

int add_binclass(ClassBlock *cb, void *) {
  if (nbinclasses < sizeof binclasses / sizeof binclasses[0]) binclasses[nbinclasses++] = cb;
  return 0;
}

VmLinkVectors vectors;

void build() {
  // Runs first, so the assignments below win over whatever it put in the same slots.
  vm_fill_callback_words(std_vector, ext_vector);
  std_vector[0] = word(&version_word);
  for (size_t i = 0; i < sizeof kStdPointerWords / sizeof(int); i++)
    std_vector[kStdPointerWords[i] / 8] = reinterpret_cast<uint64_t>(&std_variables[i]);
  std_vector[152 / 8] = reinterpret_cast<uint64_t>(&use_lossless_quick_opcodes);
  vm_for_each_class(add_binclass, nullptr);
  std_vector[200 / 8] = reinterpret_cast<uint64_t>(binclasses);
  std_vector[208 / 8] = reinterpret_cast<uint64_t>(&nbinclasses);
  vm_sysmon_init(binclass_lock, "binclass lock");
  vm_sysmon_init(linkclass_lock, "linkclass lock");
  std_vector[216 / 8] = reinterpret_cast<uint64_t>(binclass_lock);
  std_vector[224 / 8] = reinterpret_cast<uint64_t>(linkclass_lock);
  // Addresses of the class variables, not their values, so a reader sees later changes too.
  ClassBlock **classes[] = {&vm_class_Class,     &vm_class_Object,    &vm_class_String,
                            &vm_class_Throwable, &vm_class_Exception, &vm_class_RuntimeException,
                            &vm_class_Cloneable};
  // Seven consecutive words, at offsets 232 to 280.
  for (int i = 0; i < 7; i++) std_vector[(232 + 8 * i) / 8] = reinterpret_cast<uint64_t>(classes[i]);
  std_vector[680 / 8] = reinterpret_cast<uint64_t>(jvmpi_record);
  std_vector[832 / 8] = reinterpret_cast<uint64_t>(vm_queue_lock);
  std_vector[920 / 8] = reinterpret_cast<uint64_t>(ext_vector);

  ext_vector[0] = word(&ext_version_word);
  ext_vector[24 / 8] = reinterpret_cast<uint64_t>(frame_table);
  ext_vector[32 / 8] = reinterpret_cast<uint64_t>(async_table);
  ext_vector[120 / 8] = reinterpret_cast<uint64_t>(gc_vector);
  // The MMI offsets count from byte 240 of the extended vector, so MMI word 152 is at byte 392
  // there.
  uint64_t *mmi = ext_vector + 240 / 8;
  for (size_t i = 0; i < sizeof kMmiPointerWords / sizeof(int); i++)
    mmi[kMmiPointerWords[i] / 8] = reinterpret_cast<uint64_t>(&mmi_variables[i]);
  // The engine is reached in steps: extended word 960 leads to trace_engine, its word 16 to
  // trace_functions, and word 24 there to register_module.
  trace_functions[24 / 8] = word(register_module);
  trace_engine[16 / 8] = reinterpret_cast<uint64_t>(trace_functions);
  ext_vector[960 / 8] = reinterpret_cast<uint64_t>(trace_engine);
  async_table[0] = word(async_start_unsafe);

  put_at(vm_vm_block, 2016, word(create_thread));
  put_at(vm_vm_block, 5184, word(prop_first));
  put_at(vm_vm_block, 5192, word(prop_next));
  put_at(vm_vm_block, 5200, word(prop_key));
  put_at(vm_vm_block, 5208, word(prop_value));
  put_at(vm_vm_block, 5400, uint32_t(0));

  vectors = {std_vector, ext_vector, frame_table, async_table, gc_vector, jvmpi_record};
}

}  // namespace

VmLinkVectors *vm_link_vectors() {
  static bool built = false;
  // Building once also means that slots overwritten later, such as the asynchronous start, keep
  // their new values.
  if (!built) {
    build();
    built = true;
  }
  return &vectors;
}

// Takes the byte offset of the word in the standard vector; an offset not in the list gives null.
uint64_t *vm_std_pointer_variable(int offset) {
  for (size_t i = 0; i < sizeof kStdPointerWords / sizeof(int); i++)
    if (kStdPointerWords[i] == offset) return &std_variables[i];
  return nullptr;
}

uint64_t *vm_mmi_pointer_variable(int offset) {
  for (size_t i = 0; i < sizeof kMmiPointerWords / sizeof(int); i++)
    if (kMmiPointerWords[i] == offset) return &mmi_variables[i];
  return nullptr;
}

// Reads decimal numbers separated by commas and stops at the first thing that is not one, so
// "3,x,5" enables only 3. Numbers outside 0 to 255 are skipped. Call it before modules register,
// as register_module reads the points only then.
void vm_set_trace_points(const char *list) {
  for (const char *p = list; *p;) {
    char *end;
    long n = strtol(p, &end, 10);
    if (end == p) break;
    if (n >= 0 && n < long(sizeof trace_points)) trace_points[n] = 1;
    p = *end == ',' ? end + 1 : end;
  }
}

bool vm_async_start_overridden() {
  // Fetching through vm_link_vectors() makes sure the default is in place before comparing. Zero
  // counts as not overridden.
  uint64_t start = vm_link_vectors()->async_table[0];
  return start != 0 && start != reinterpret_cast<uint64_t>(reinterpret_cast<void *>(async_start_unsafe));
}
