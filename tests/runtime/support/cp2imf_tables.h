// Code-position-to-inlined-frame tables written by hand in their documented layout
// (include/cp2imf.h), independently of the code generator's writer.
#pragma once
#include <cstdint>
#include <vector>

namespace rt {

// A table of the given width (the header's width word is written as given; offsets are stored in
// their low `bytes` bytes, big-endian) with the frames and offsets given.
class HandTable {
 public:
  HandTable(uint64_t width_word, int bytes, const std::vector<uint64_t> &offsets,
            const std::vector<void *> &frames)
      : words_(3 + offsets.size() + (offsets.size() * bytes + 7) / 8, 0) {
    words_[0] = width_word;
    words_[1] = offsets.size();
    auto *column = reinterpret_cast<uint8_t *>(&words_[3 + offsets.size()]);
    words_[2] = reinterpret_cast<uint64_t>(column);
    for (size_t i = 0; i < offsets.size(); i++) {
      words_[3 + i] = reinterpret_cast<uint64_t>(frames[i]);
      for (int k = 0; k < bytes; k++) column[i * bytes + k] = uint8_t(offsets[i] >> (8 * (bytes - 1 - k)));
    }
  }
  const void *data() const { return words_.data(); }

 private:
  std::vector<uint64_t> words_;
};

}  // namespace rt
