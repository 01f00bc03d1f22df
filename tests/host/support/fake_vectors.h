// In-process link vectors for start-up tests: a standard vector, an extended vector with its MMI
// sub-interface, the frame-interface, asynchronous and collector tables, the JVMPI record, the
// version words and the VM variables behind the pointer words, all in test memory, with the
// callbacks of fake_vm (tests/host/support/fake_vm.h) plus the few start-up needs beyond them.
// Every callback start-up calls is logged by name, so tests can check the order of the calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "vmrecords.h"

// One value word: the byte offset, the vector it is in, and the vamo_* global it is copied into.
enum class Vec { Std, Ext, Mmi };
struct SlotEntry {
  Vec vec;
  int offset;
  void *global;  // address of the vamo_* global
  int bytes;     // 8, or 4 for the 32-bit copies
  const char *name;
};
// Every value word the compiler copies (written from the VM's interface tables).
const std::vector<SlotEntry> &fake_value_slots();

struct FakeVectors {
  uint64_t std_vector[928 / 8];
  uint64_t ext_vector[1096 / 8];
  uint64_t frame_table[208 / 8];
  uint64_t async_table[32 / 8];
  uint64_t gc_vector[136 / 8];
  uint32_t jvmpi_record[2];
  uint32_t version_word;       // 0x062D0003
  uint32_t ext_version_word;   // 0x02001001
  uint32_t use_lossless;       // 1
  uint64_t std_variables[928 / 8];  // the variable behind std pointer word k is std_variables[k/8]
  uint64_t mmi_variables[200 / 8];  // behind MMI pointer word k
  int mmi_version_first = 1;   // answers of the MMI version query (first, second call)
  int mmi_version_second = 1;
  uint64_t exchange2[4];       // the words of MMI exchange 2 as the VM received them
  int exchange2_calls;
};

// Installs fake_vm, then builds the vectors from its callbacks. The VM block stage word is 0.
FakeVectors *fake_vectors_build();
FakeVectors *fake_vectors();

// A snapshot of every byte of VM memory the compiler might write (vectors, tables, variables).
std::vector<uint8_t> fake_vectors_snapshot();

// Classes the fake loader cache lists (in this order) and threads the fake thread list holds.
void fake_vectors_set_classes(const std::vector<ClassBlock *> &classes);
void fake_vectors_set_threads(const std::vector<ExecEnv *> &threads);
// Properties the VM block's iterator lists.
void fake_vectors_set_properties(const std::vector<std::pair<std::string, std::string>> &props);

// The callback log: "monitorInit <name>", "enter <name>", "exit <name>", "enumerateClasses",
// "enumerateThreads", "EE" is not logged.
std::vector<std::string> fake_vectors_log();
void fake_vectors_clear_log();

// Trace words the fake trace engine received.
std::vector<uint32_t> fake_vectors_trace_words();

// Runs fn in a child process with stderr captured; returns the exit status (or 128 + signal)
// and stores the captured text.
int run_in_child(void (*fn)(), std::string *stderr_text);
