// The profiling events of code ranges that are no Java method (event 2018) as the fake VM
// received them (tests/host/support/fake_vm.h records every generic event).
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fake_vm.h"

struct CodeRangeEvent {
  std::string name;
  uint64_t start;
  uint32_t size;
};

inline std::vector<CodeRangeEvent> code_range_events() {
  std::vector<CodeRangeEvent> out;
  for (const FakeGenericEvent &e : fake_vm_generic_events()) {
    if (e.type != 2018) continue;
    const char *name;
    uint64_t start;
    uint32_t size;
    memcpy(&name, &e.bytes[0x28], 8);
    memcpy(&start, &e.bytes[0x38], 8);
    memcpy(&size, &e.bytes[0x40], 4);
    out.push_back({name, start, size});
  }
  return out;
}
