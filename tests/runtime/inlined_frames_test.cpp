// The lookup of the inlined frame recorded at a pc: exact positions only, over tables of each
// width and size, with everything between, before and after the recorded sites finding nothing.
#include <gtest/gtest.h>

#include <vector>

#include "cp2imf_tables.h"
#include "host/registry.h"
#include "runtime/inlined_frames.h"

namespace {

constexpr uint64_t kCodeStart = 0x10000000;

struct Layout {
  std::vector<uint64_t> offsets;
  std::vector<void *> frames;
};

// n ascending offsets from `first`, gaps of 2 or 3 words, so that the words next to a site are
// never sites themselves.
Layout layout(uint64_t first, int n) {
  static int frame_storage[200];
  Layout l;
  uint64_t o = first;
  for (int i = 0; i < n; i++) {
    l.offsets.push_back(o);
    l.frames.push_back(&frame_storage[i]);
    o += 2 + (i % 2);
  }
  return l;
}

uint64_t pc_of(uint64_t offset) { return kCodeStart + 4 * offset; }

void *find(const rt::HandTable &t, uint64_t pc) {
  cc_info record{};
  record.start = kCodeStart;
  return search_inlined_method_frame_info(t.data(), &record, pc);
}

struct WidthCase {
  int width;
  uint64_t first;  // the first offset: the largest ones need the full width
};

TEST(InlinedFrameLookup, EveryWidthAndSizeFindsExactSitesOnly) {
  const WidthCase widths[] = {{1, 0}, {2, 256}, {4, 65536}};
  for (const WidthCase &w : widths) {
    for (int n : {1, 2, 3, 7, 100}) {
      SCOPED_TRACE(testing::Message() << "width " << w.width << " n " << n);
      Layout l = layout(w.first, n);
      rt::HandTable t(w.width, w.width, l.offsets, l.frames);
      for (int i = 0; i < n; i++) {
        uint64_t pc = pc_of(l.offsets[i]);
        EXPECT_EQ(find(t, pc), l.frames[i]) << "entry " << i;
        EXPECT_EQ(find(t, pc - 4), nullptr) << "before entry " << i;
        EXPECT_EQ(find(t, pc + 4), nullptr) << "after entry " << i;
      }
      for (uint64_t o = l.offsets.front(); o <= l.offsets.back(); o++) {
        bool site = false;
        for (uint64_t s : l.offsets) site |= s == o;
        if (!site) {
          EXPECT_EQ(find(t, pc_of(o)), nullptr) << "gap at " << o;
        }
      }
      EXPECT_EQ(find(t, pc_of(l.offsets.back() + 1)), nullptr);
      EXPECT_EQ(find(t, pc_of(l.offsets.back()) + 4096), nullptr);
      if (l.offsets.front() > 0) {
        EXPECT_EQ(find(t, pc_of(l.offsets.front() - 1)), nullptr);
      }
      EXPECT_EQ(find(t, kCodeStart - 4), nullptr);
    }
  }
}

TEST(InlinedFrameLookup, KeysOutsideTheRecordedRangeFindNothing) {
  Layout l = layout(10, 3);
  rt::HandTable t(1, 1, l.offsets, l.frames);
  EXPECT_EQ(find(t, pc_of(9)), nullptr);
  EXPECT_EQ(find(t, pc_of(0)), nullptr);
  EXPECT_EQ(find(t, pc_of(l.offsets.back() + 3)), nullptr);
  EXPECT_EQ(find(t, pc_of(10)), l.frames[0]);
}

TEST(InlinedFrameLookup, PcBeforeTheCodeStartFindsNothing) {
  // A site at position 0: a pc one word before the code has key -1, not a huge unsigned value.
  Layout l = layout(0, 2);
  for (int w : {1, 2, 4}) {
    rt::HandTable t(w, w, l.offsets, l.frames);
    EXPECT_EQ(find(t, kCodeStart), l.frames[0]);
    EXPECT_EQ(find(t, kCodeStart - 4), nullptr);
    EXPECT_EQ(find(t, kCodeStart - 0x40000000), nullptr);
  }
}

TEST(InlinedFrameLookup, WidthsOtherThanOneTwoFourFindNothing) {
  Layout l = layout(300, 5);
  for (int w : {3, 8}) {
    rt::HandTable t(w, w, l.offsets, l.frames);
    for (uint64_t o : l.offsets) EXPECT_EQ(find(t, pc_of(o)), nullptr) << "width " << w;
  }
  rt::HandTable zero(0, 2, l.offsets, l.frames);
  EXPECT_EQ(find(zero, pc_of(l.offsets[0])), nullptr);
}

TEST(InlinedFrameLookup, OnlyTheWidthWordsLowByteCounts) {
  Layout l = layout(300, 4);
  rt::HandTable t(0x0102030405060702ull, 2, l.offsets, l.frames);
  EXPECT_EQ(find(t, pc_of(l.offsets[2])), l.frames[2]);
  rt::HandTable wide(0x0000000000000102ull, 2, l.offsets, l.frames);  // low byte 2
  EXPECT_EQ(find(wide, pc_of(l.offsets[1])), l.frames[1]);
  rt::HandTable none(0x0000000000000201ull, 2, l.offsets, l.frames);  // low byte 1, not 2
  EXPECT_NE(find(none, pc_of(l.offsets[1])), l.frames[1]);
}

TEST(InlinedFrameLookup, SiteOfTheCompiledMethodItselfFindsNoFrame) {
  // A site registered with frame 0 is found, and its frame is null.
  std::vector<uint64_t> offsets = {4, 8};
  int inlined = 0;
  std::vector<void *> frames = {nullptr, &inlined};
  rt::HandTable t(1, 1, offsets, frames);
  EXPECT_EQ(find(t, pc_of(4)), nullptr);
  EXPECT_EQ(find(t, pc_of(8)), &inlined);
}

}  // namespace
