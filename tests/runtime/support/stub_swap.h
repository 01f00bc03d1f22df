// Tests' exchange of one C-call stub of the installed runtime library: the copy's stub table entry
// -n (at save_LLTOC - 8(n - 1)) points at a C function of the test for the life of the object, so
// that a routine's C call reaches the test (the TOC is shared, as with the real stubs).
#pragma once
#include <cstdint>

#include "codegen/codegen_start.h"

class StubSwap {
 public:
  template <class F>
  StubSwap(int n, F *fn) : slot_(reinterpret_cast<uint64_t *>(save_LLTOC - 8 * (n - 1))) {
    saved_ = *slot_;
    *slot_ = *reinterpret_cast<const uint64_t *>(reinterpret_cast<const void *>(fn));
  }
  ~StubSwap() { *slot_ = saved_; }
  StubSwap(const StubSwap &) = delete;
  StubSwap &operator=(const StubSwap &) = delete;

 private:
  uint64_t *slot_;
  uint64_t saved_;
};
